// Legacy font numbers, the font map and legacy text encodings (fontinfo.h).
#include "core/graphics/fontinfo.h"

#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/kernel/charset.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/nox_app.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"

namespace {

// ---- font numbers ---------------------------------------------------------------------------------

struct FontRow {
    long number;
    const char *name;
};

// Built from the row list by the FONTROW macro; make_tables_locked(true) turns each row, in order,
// into a record in both tables.
const FontRow kRows[] = {
#define FONTROW(n, s) {n, s},
#include "core/graphics/fontinfo_rows.inc"
#undef FONTROW
};
// Breaks the build when the row list changes length, so a changed list needs this count changed
// with it.
static_assert(sizeof kRows / sizeof kRows[0] == 318, "316 numbered rows, 12077, and Geneva again for 3");

std::mutex s_tables_mutex; // guards making the tables and storing into them
// Every record made, under the tables' mutex: records live for the run (one replaced in the tables
// by a later record is still in use by whoever read it), and this keeps them reachable. The list
// itself is never destroyed, so it still holds them when the leak check runs after the program's
// static objects are gone.
std::vector<t_fontinfo *> &s_records = *new std::vector<t_fontinfo *>;
// Written only under s_tables_mutex but read without it by fontinfo_getname and
// fontinfo_getnumber, hence atomic pointers.
std::atomic<t_hashtab *> s_bynumber{nullptr};
std::atomic<t_hashtab *> s_byname{nullptr};

// The number itself is carried in the key pointer, so the number table uses the same hashtab
// interface as the name table.
t_symbol *number_key(long number) { return reinterpret_cast<t_symbol *>(static_cast<t_ptr_int>(number)); }

// Makes name keys case-blind by lowering a copy of the text; a null symbol or null text becomes
// the empty symbol.
t_symbol *lowered(t_symbol *name)
{
    std::string s = name && name->name ? name->name : "";
    lower_string(s.data());
    return gensym(s.c_str());
}

// Keeping the records (HASHTAB_FLAG_KEEP) means freeing a table, as fontinfo_testreset does,
// leaves every record allocated.
t_hashtab *new_table()
{
    t_hashtab *t = hashtab_new(0);
    // The records are shared by both tables and live for the run.
    if (t)
        hashtab_flags(t, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
    return t;
}

// The caller holds s_tables_mutex. A later store with the same number or name replaces the earlier
// entry in that table only. Storing number 3 under a new name makes fontinfo_getname(3) answer the
// new name, while the old name still finds the older record, whose number is 3.
void store_locked(long number, t_symbol *name)
{
    t_fontinfo *r = fontinfo_new();
    if (!r)
        return;
    r->name = name;
    r->number = number;
    s_records.push_back(r);
    hashtab_store(s_bynumber.load(), number_key(number), reinterpret_cast<t_object *>(r));
    hashtab_store(s_byname.load(), lowered(name), reinterpret_cast<t_object *>(r));
}

// Makes the tables when missing; with fill, stores the built-in rows into new ones.
void make_tables_locked(bool fill)
{
    if (s_bynumber.load() && s_byname.load())
        return;
    t_hashtab *n = new_table(), *l = new_table();
    // If either table cannot be made, both are freed and the pointers stay null, so the next call
    // tries again.
    if (!n || !l) {
        if (n)
            object_free(n);
        if (l)
            object_free(l);
        return;
    }
    s_bynumber.store(n);
    s_byname.store(l);
    // Rows are stored in list order, so where two rows share a number or a name, the later row
    // wins in that table.
    if (fill)
        for (const FontRow &row : kRows)
            store_locked(row.number, gensym(row.name));
}

// ---- font map ------------------------------------------------------------------------------------------

std::mutex s_map_mutex; // guards making the lists and changing entries
// Made lazily under s_map_mutex; read without the mutex by fontmap_getmapping,
// fontmap_getsavemapping and the test accessors.
std::atomic<t_linklist *> s_map{nullptr};
std::atomic<t_linklist *> s_savemap{nullptr};

t_linklist *new_list()
{
    t_linklist *l = linklist_new();
    // The flag keeps entries alive when fontmap_testreset frees a list.
    if (l)
        linklist_flags(l, LINKLIST_FLAG_KEEP); // entries live for the run
    return l;
}

// The caller holds s_map_mutex. Each list is made only if missing, and a failed make leaves it
// null for a later call to retry.
void make_lists_locked()
{
    if (!s_map.load())
        s_map.store(new_list());
    if (!s_savemap.load())
        s_savemap.store(new_list());
}

// A linear scan comparing symbol pointers; answers the first match, or null for a null list or no
// match.
t_fontmap *first_entry(t_linklist *l, t_symbol *from)
{
    if (!l)
        return nullptr;
    t_atom_long n = linklist_getsize(l);
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<t_fontmap *>(linklist_getindex(l, i));
        if (e && e->from == from)
            return e;
    }
    return nullptr;
}

// Keeps at most one entry per source name in the map. An existing entry gets only its target
// replaced (a release store, paired with the acquire in map_lookup); its generic flag stays as
// first set.
void map_set(t_symbol *from, t_symbol *to, long generic)
{
    std::lock_guard<std::mutex> g(s_map_mutex);
    make_lists_locked();
    if (t_fontmap *e = first_entry(s_map.load(), from)) {
        __atomic_store_n(&e->to, to, __ATOMIC_RELEASE);
        return;
    }
    if (t_fontmap *e = fontmap_new(from, to, generic))
        linklist_append(s_map.load(), e);
}

// Always appends, with no check for an existing entry. Lookups return the first match, so a later
// save entry for the same name is never answered.
void save_append(t_symbol *from, t_symbol *to, long generic)
{
    std::lock_guard<std::mutex> g(s_map_mutex);
    make_lists_locked();
    if (t_fontmap *e = fontmap_new(from, to, generic))
        linklist_append(s_savemap.load(), e);
}

// Answers the name unchanged when it has no entry, with *found 0; else the mapped target, with
// *found 1.
t_symbol *map_lookup(t_linklist *l, t_symbol *name, long *found)
{
    if (found)
        *found = 0;
    t_fontmap *e = first_entry(l, name);
    if (!e)
        return name;
    if (found)
        *found = 1;
    return __atomic_load_n(&e->to, __ATOMIC_ACQUIRE);
}

// ---- encodings -----------------------------------------------------------------------------------------

struct Encoding {
    long number;
    const char *symbol; // the kernel's encoding symbol
};

// Legacy encoding numbers of old files and the character sets the kernel knows them by.
const Encoding kEncodings[] = {
    {0x0000, "macroman"}, {0x0201, "iso-8859-1"}, {0x0500, "ms-ansi"}, {0x0600, "us-ascii"}, {0x0A01, "shift_jis"},
};

constexpr long kMemFull = -108; // no memory for the output

const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// Converts with iconv in loose mode: a byte that has no mapping (or starts an incomplete sequence)
// becomes U+FFFD and conversion goes on after it. Answers the status; *out owns the result.
long convert_loose(const char *service, const char *text, long length, char **out, long *outlength)
{
    // A character set that iconv cannot convert to UTF-8 ends the call with
    // FONTINFO_STATUS_UNKNOWN and makes nothing.
    iconv_t cd = iconv_open("UTF-8", service);
    if (cd == (iconv_t)-1)
        return FONTINFO_STATUS_UNKNOWN;
    // Room for the worst case of the single-byte sets (three bytes for every input byte) and more;
    // sized from the count of bytes converted, never from the text's first zero byte.
    size_t cap = static_cast<size_t>(length) * 4 + 4;
    char *buf = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(cap)));
    if (!buf) {
        iconv_close(cd);
        return kMemFull;
    }
    char *in = const_cast<char *>(text);
    size_t inleft = static_cast<size_t>(length);
    char *op = buf;
    size_t outleft = cap - 1; // one byte kept for the final zero
    bool fallback = false;
    long status = 0;
    // Doubles the buffer and re-bases op, since resizing can move it; with cap 44 and 43 bytes
    // used, the new cap is 88 and outleft 44, one byte still kept for the zero.
    auto grow = [&]() -> bool {
        size_t used = static_cast<size_t>(op - buf);
        size_t ncap = cap * 2;
        char *nb = static_cast<char *>(sysmem_resizeptr(buf, static_cast<t_ptr_size>(ncap)));
        if (!nb)
            return false;
        buf = nb;
        cap = ncap;
        op = buf + used;
        outleft = cap - 1 - used;
        return true;
    };
    // iconv converts until the input is used up or it meets a problem; success ends the loop, and
    // each error case below resumes from where it stopped.
    while (inleft > 0) {
        size_t r = iconv(cd, &in, &inleft, &op, &outleft);
        if (r != (size_t)-1)
            break;
        int e = errno;
        if (e == E2BIG) {
            if (!grow()) {
                status = kMemFull;
                break;
            }
            continue;
        }
        // Any error other than a bad or cut-off sequence ends the conversion with the negated
        // errno.
        if (e != EILSEQ && e != EINVAL) {
            status = -e;
            break;
        }
        // Makes room for the three bytes of the replacement before copying it.
        if (outleft < 3 && !grow()) {
            status = kMemFull;
            break;
        }
        memcpy(op, kReplacement, 3);
        op += 3;
        outleft -= 3;
        in++;
        inleft--;
        fallback = true;
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh state after the skipped byte
    }
    if (status == 0) {
        // A final call with no input writes out any pending shift state; it grows the buffer once
        // if that does not fit.
        size_t f = iconv(cd, nullptr, nullptr, &op, &outleft);
        if (f == (size_t)-1 && errno == E2BIG && grow())
            f = iconv(cd, nullptr, nullptr, &op, &outleft);
        if (f == (size_t)-1)
            status = -errno;
    }
    iconv_close(cd);
    // On failure the buffer is freed and *out is left untouched.
    if (status != 0) {
        sysmem_freeptr(buf);
        return status;
    }
    long produced = static_cast<long>(op - buf);
    // Trims to the bytes produced plus the zero; if the shrink fails, the larger buffer is kept
    // and is still valid.
    char *shrunk = static_cast<char *>(sysmem_resizeptr(buf, static_cast<t_ptr_size>(produced + 1)));
    if (shrunk)
        buf = shrunk;
    buf[produced] = 0;
    *out = buf;
    if (outlength)
        *outlength = produced;
    return fallback ? FONTINFO_STATUS_FALLBACK : 0;
}

} // namespace

// ---- font numbers --------------------------------------------------------------------------------------

void fontinfo_init(void)
{
    // Makes and fills both tables on the first call only; later calls find them and return.
    std::lock_guard<std::mutex> g(s_tables_mutex);
    make_tables_locked(true);
}

// A null name is ignored, and the answer is always 0. The built-in rows are stored first, so an
// added record, stored after them, replaces any row with its number or lowered name.
long fontinfo_add(void *, long number, t_symbol *name)
{
    if (!name)
        return 0;
    std::lock_guard<std::mutex> g(s_tables_mutex);
    make_tables_locked(true);
    if (s_bynumber.load())
        store_locked(number, name);
    return 0;
}

t_symbol *fontinfo_getname(long number)
{
    t_object *r = nullptr;
    // Looked up as a short, so 65539 finds the entry for 3; a missing entry or a null name answers
    // Arial.
    long key = static_cast<short>(number);
    if (t_hashtab *t = s_bynumber.load(); t && hashtab_lookup(t, number_key(key), &r) == 0 && r) {
        t_symbol *name = reinterpret_cast<t_fontinfo *>(r)->name;
        if (name)
            return name;
    }
    // Linux has no font look-up by legacy number.
    return gensym("Arial");
}

// Case-blind through lowered(); -1 when the tables are not made, the name is null or it is not
// found.
long fontinfo_getnumber(t_symbol *name)
{
    t_hashtab *t = s_byname.load();
    if (!t || !name)
        return -1;
    t_object *r = nullptr;
    if (hashtab_lookup(t, lowered(name), &r) != 0 || !r)
        return -1;
    return reinterpret_cast<t_fontinfo *>(r)->number;
}

// Scales by the import font scale: 12 with a scale of 1.5 gives 18.0.
double fontinfo_getsize(long size) { return static_cast<double>(size) * nox_getimportfontscale(); }

long fontinfo_getencoding(void) { return 0; }

long fontinfo_prefcheckencoding(void)
{
    // Reads the option byte with a relaxed atomic load, without a lock.
    return std::atomic_ref<char>(g_nox_options.checkencoding).load(std::memory_order_relaxed);
}

long fontinfo_makefile(t_symbol *) { return 0; }

long fontinfo_makecode(t_symbol *) { return 0; }

// Starts with the empty name and number -1 until store_locked sets both.
t_fontinfo *fontinfo_new(void)
{
    auto *r = static_cast<t_fontinfo *>(sysmem_newptr(sizeof(t_fontinfo)));
    if (r) {
        r->name = gensym("");
        r->number = -1;
    }
    return r;
}

void fontinfo_free(t_fontinfo *x)
{
    if (x)
        sysmem_freeptr(x);
}

// ---- text encodings ------------------------------------------------------------------------------------

const char *fontinfo_encodingname(long encoding)
{
    // Answers null for any number not in kEncodings, which fontinfo_convert reports as unknown.
    for (const Encoding &e : kEncodings)
        if (e.number == encoding)
            return e.symbol;
    return nullptr;
}

long fontinfo_convert(t_object *x, const char *text, long length, long encoding, char **result)
{
    // Starting at UNKNOWN covers every case that never converts: an unlisted encoding, an unknown
    // character set, a negative length, or null text with a non-zero length.
    long status = FONTINFO_STATUS_UNKNOWN;
    char *out = nullptr;
    const char *service = nullptr;
    if (const char *sym = fontinfo_encodingname(encoding))
        service = charset_encoding_sym2enc(gensym(sym));
    if (service && length >= 0 && (text || length == 0))
        status = convert_loose(service, text ? text : "", length, &out, nullptr);
    // Only 0 and FALLBACK hand over a result; with result null the converted text is freed
    // instead.
    if (status != 0 && status != FONTINFO_STATUS_FALLBACK) {
        object_error(x, "error %ld converting text", status);
        return status;
    }
    if (result)
        *result = out;
    else
        sysmem_freeptr(out);
    return status;
}

// Takes the text as UTF-8, turns it into Mac Roman bytes, then converts those from the given
// encoding. Null text, a negative length or a failed first step gives -1; an empty text goes
// straight to fontinfo_convert.
long fontinfo_reconvert(t_object *x, const char *text, long length, long encoding, char **result)
{
    if (!text || length < 0)
        return -1;
    if (length == 0)
        return fontinfo_convert(x, "", 0, encoding, result);
    long macromanlength = 0;
    char *macroman = charset_utf8tomacroman(text, length, &macromanlength);
    if (!macroman)
        return -1;
    long status = fontinfo_convert(x, macroman, macromanlength, encoding, result);
    sysmem_freeptr(macroman);
    return status;
}

void fontinfo_reconverthandle(t_object *x, t_handle h, long encoding)
{
    if (!h || !*h)
        return;
    // The handle stays locked while its bytes are read, then goes back to its earlier lock state.
    short waslocked = sysmem_lockhandle(h, 1);
    long size = static_cast<long>(sysmem_handlesize(h));
    // Bounded by the handle size, so contents with no zero byte work. For a 10-byte handle holding
    // "abc" and a zero, length is 3 and terminated is true.
    long length = static_cast<long>(strnlen(*h, static_cast<size_t>(size)));
    bool terminated = length < size;
    char *out = nullptr;
    long status = fontinfo_reconvert(x, *h, length, encoding, &out);
    sysmem_lockhandle(h, waslocked);
    // Any status other than 0 leaves the handle unchanged.
    if (status != 0 || !out)
        return;
    long outlength = static_cast<long>(strlen(out));
    // The zero byte is written back only when the original held one.
    long newsize = outlength + (terminated ? 1 : 0);
    // When the resize fails, the handle keeps its old contents.
    if (sysmem_resizehandle(h, static_cast<t_ptr_size>(newsize)) == 0) {
        memcpy(*h, out, static_cast<size_t>(newsize));
    }
    sysmem_freeptr(out);
}

// ---- the font map --------------------------------------------------------------------------------------

void fontmap_init(void)
{
    // Makes both lists if missing; the add functions also make them, so calling this first is not
    // required.
    std::lock_guard<std::mutex> g(s_map_mutex);
    make_lists_locked();
}

long fontmap_add(void *, t_symbol *from, t_symbol *to)
{
    // Adds or retargets a plain (non-generic) entry; always answers 0.
    map_set(from, to, 0);
    return 0;
}

long fontmap_addgeneric(void *, t_symbol *from, t_symbol *to)
{
    // Same as fontmap_add, but a new entry is marked generic.
    map_set(from, to, 1);
    return 0;
}

long fontmap_addsave(void *, t_symbol *from, t_symbol *to)
{
    // Appends to the save map, which fontmap_getsavemapping reads; always 0.
    save_append(from, to, 0);
    return 0;
}

long fontmap_addsavegeneric(void *, t_symbol *from, t_symbol *to)
{
    save_append(from, to, 1);
    return 0;
}

t_symbol *fontmap_getmapping(t_symbol *name, long *found) { return map_lookup(s_map.load(), name, found); }

t_symbol *fontmap_getsavemapping(t_symbol *name) { return map_lookup(s_savemap.load(), name, nullptr); }

// Only allocates and fills an entry; map_set and save_append put it in a list.
t_fontmap *fontmap_new(t_symbol *from, t_symbol *to, long generic)
{
    auto *e = static_cast<t_fontmap *>(sysmem_newptr(sizeof(t_fontmap)));
    if (e) {
        e->from = from;
        e->to = to;
        e->generic = generic;
    }
    return e;
}

// ---- tests ---------------------------------------------------------------------------------------------

void fontinfo_testreset(void)
{
    // The next fontinfo_init or fontinfo_add makes new tables and fills them again from the rows.
    std::lock_guard<std::mutex> g(s_tables_mutex);
    // The records stay allocated, as they would for the run.
    if (t_hashtab *t = s_bynumber.exchange(nullptr))
        object_free(t);
    if (t_hashtab *t = s_byname.exchange(nullptr))
        object_free(t);
}

void fontmap_testreset(void)
{
    std::lock_guard<std::mutex> g(s_map_mutex);
    // Freeing a list leaves its entries allocated (LINKLIST_FLAG_KEEP); the next add makes a new,
    // empty list.
    if (t_linklist *l = s_map.exchange(nullptr))
        object_free(l);
    if (t_linklist *l = s_savemap.exchange(nullptr))
        object_free(l);
}

long fontmap_testcount(long save)
{
    // A non-zero save picks the save map; with no list the count is 0.
    t_linklist *l = save ? s_savemap.load() : s_map.load();
    return l ? static_cast<long>(linklist_getsize(l)) : 0;
}

t_fontmap *fontmap_testentry(long save, long index)
{
    t_linklist *l = save ? s_savemap.load() : s_map.load();
    // Answers null when the list has not been made.
    return l ? static_cast<t_fontmap *>(linklist_getindex(l, index)) : nullptr;
}
