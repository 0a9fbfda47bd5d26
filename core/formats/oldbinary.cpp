// The old binary message format: per-call readers and writers, atom-list helpers, fast loaders.
#include "core/formats/oldbinary.h"
#include "core/formats/patcher_limits.h"

#include <string.h>

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/files/fileops.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"

// Global flag read by write_header: when nonzero, each writer opened afterwards (to a file or to a
// handle) starts its data with BF_HEADER_PROTECTED instead of BF_HEADER.
char g_nox_protected_write = 0;

// Maps each symbol one writer has already written to its index, numbered in order of first
// appearance. The reader rebuilds its own table in the order the names arrive, so the indices on
// both sides match.
struct _bfsymtab {
    std::unordered_map<t_symbol *, long> index;
};

namespace
{

// High nibble of each code byte. The low nibble is either a byte count for the tagged forms (1, 2
// or 4) or the value itself for the short forms. For example, short int 7 is 0x57, and tagged int
// 300 is 0x12 followed by the bytes 0x2C 0x01.
enum : unsigned {
    H_INT = 1,
    H_FLOAT = 2,
    H_SYM = 3,
    H_SHORTINT = 5,
    H_SHORTSYM = 7,
    H_SHORTDOLLSYM = 9,
    H_SEMI = 10,
    H_COMMA = 11,
    H_DOLLAR = 12,
    H_DOLLSYM = 13
};

// Process-wide counter that gives each bf_opentowrite its own temporary-name suffix. Because it is
// atomic, concurrent openers draw distinct numbers.
std::atomic<long> g_serial{0};

// ---- writing helpers -------------------------------------------------------------------------------

void emit(t_bfwriter *w, const void *bytes, t_ptr_size n)
{
    // Once an error is recorded, every later emit is skipped, so a failure surfaces only at
    // bf_closewrite and not per atom.
    if (w->error) return;
    if (w->handle) {
        if (sysmem_ptrandhand(bytes, w->handle, n) != NOX_ERR_NONE) w->error = NOX_ERR_GENERIC;
        return;
    }
    t_ptr_size c = n;
    // A short write counts as a failure, just like an error code from sysfile_write.
    if (sysfile_write(w->file, &c, bytes) != NOX_ERR_NONE || c != n) w->error = NOX_ERR_GENERIC;
}

// A 32-bit value with the short form (H short) for 0..15, else the tagged form (H tagged).
void put_number(t_bfwriter *w, unsigned hshort, unsigned htagged, int32_t v)
{
    unsigned char b[5];
    // The short form needs a nonzero hshort. With H_SHORTINT, the value 9 becomes the single byte
    // 0x59.
    if (v >= 0 && v <= 15 && hshort) {
        b[0] = (unsigned char)((hshort << 4) | (unsigned)v);
        emit(w, b, 1);
    } else if (v >= 16 && v <= 255) {
        b[0] = (unsigned char)((htagged << 4) | 1);
        b[1] = (unsigned char)v;
        emit(w, b, 2);
    } else if (v >= -32768 && v <= 32767) {
        b[0] = (unsigned char)((htagged << 4) | 2);
        b[1] = (unsigned char)(v & 0xFF);
        b[2] = (unsigned char)((v >> 8) & 0xFF);
        emit(w, b, 3);
    } else {
        // Larger values go out little-endian through the unsigned bit pattern, so -40000 survives
        // the round trip through get_long's signed four-byte read.
        uint32_t u = (uint32_t)v;
        b[0] = (unsigned char)((htagged << 4) | 4);
        b[1] = (unsigned char)(u & 0xFF);
        b[2] = (unsigned char)((u >> 8) & 0xFF);
        b[3] = (unsigned char)((u >> 16) & 0xFF);
        b[4] = (unsigned char)((u >> 24) & 0xFF);
        emit(w, b, 5);
    }
}

void put_symbol(t_bfwriter *w, t_symbol *s, bool dollar)
{
    // A null symbol or name is reported and writes nothing, leaving the stream one atom short.
    if (!s || !s->name) {
        bug("bf_putatom");
        return;
    }
    // The table is created on the first symbol. If allocation fails, the error stops all later
    // emits.
    if (!w->symbols) w->symbols = new (std::nothrow) _bfsymtab;
    if (!w->symbols) {
        w->error = NOX_ERR_OUT_OF_MEM;
        return;
    }
    auto it = w->symbols->index.find(s);
    bool isnew = it == w->symbols->index.end();
    // A new symbol takes the current table size as its index. Writing foo, bar, foo gives indices
    // 0, 1, 0, and only the first two carry names.
    long idx = isnew ? (long)w->symbols->index.size() : it->second;
    if (isnew) w->symbols->index.emplace(s, idx);
    if (dollar)
        put_number(w, H_SHORTDOLLSYM, H_DOLLSYM, (int32_t)idx);
    else
        put_number(w, H_SHORTSYM, H_SYM, (int32_t)idx);
    // The name, with its terminating zero, follows the index only on first use; get_symbol reads
    // it up to that zero. Plain and dollar symbols share one index sequence.
    if (isnew) emit(w, s->name, strlen(s->name) + 1);
}

void write_header(t_bfwriter *w)
{
    // Four bytes: the first is chosen by g_nox_protected_write and the other three are zero.
    // check_header reads them back as one little-endian value.
    unsigned char h[4] = {(unsigned char)(g_nox_protected_write ? BF_HEADER_PROTECTED : BF_HEADER), 0, 0, 0};
    emit(w, h, 4);
}

bool has_separator(const char *s)
{
    // Names with a path separator skip the temporary-file route in bf_opentowrite.
    return strchr(s, '/') || strchr(s, ':') || strchr(s, '\\');
}

// ---- reading helpers -------------------------------------------------------------------------------

bool get_bytes(t_bfreader *r, void *out, t_ptr_size n)
{
    // Compares against the remaining byte count, so a request past the end fails and leaves pos
    // unchanged.
    if (r->size - r->pos < n) return false;
    memcpy(out, r->data + r->pos, n);
    r->pos += n;
    return true;
}

// A tagged value of n bytes: one byte unsigned, two and four bytes signed. False at the end of
// the data; a size other than 1, 2 or 4 reads nothing and gives 0 (after a message).
bool get_long(t_bfreader *r, unsigned n, int32_t *v)
{
    unsigned char b[4];
    switch (n) {
    case 1:
        if (!get_bytes(r, b, 1)) return false;
        *v = b[0];
        return true;
    case 2:
        if (!get_bytes(r, b, 2)) return false;
        *v = (int16_t)(uint16_t)(b[0] | (b[1] << 8));
        return true;
    case 4:
        if (!get_bytes(r, b, 4)) return false;
        *v = (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) |
                       ((uint32_t)b[3] << 24));
        return true;
    default:
        error("bf_getlong: data size error %d", (int)n);
        *v = 0;
        // Returning true lets the caller go on with the value 0, and the next byte is then read as
        // a new code.
        return true;
    }
}

bool fail_atom(t_bfreader *r, t_atom *a)
{
    // Open state 2 makes bf_getatom refuse further reads and makes bf_readfailed report failure.
    // Callers turn the false into -1 with the comma operator.
    r->open = 2; // stopped at bad data
    a->type = atomtype_none;
    a->value.w_long = 0;
    return false;
}

// The symbol of an index: an earlier one, or a new one whose name follows.
bool get_symbol(t_bfreader *r, int32_t idx, t_symbol **out)
{
    // An index equal to count introduces the next new symbol; anything higher would skip an index.
    // After three symbols have been read, index 3 brings a new name and index 4 is an error.
    if (idx < 0 || idx > r->count) {
        error("%s: bad symbol index %d", r->name, (int)idx);
        return false;
    }
    if (idx < r->count) {
        *out = r->symbols[idx];
        return true;
    }
    // A new symbol: its name up to a zero byte, at most BF_NAME_MAX characters kept.
    const unsigned char *start = r->data + r->pos;
    // The search is bounded by the bytes that remain, so a missing terminator is caught instead of
    // being read past the data.
    const void *z = memchr(start, 0, r->size - r->pos);
    if (!z) {
        error("%s: symbol name runs past the end of the data", r->name);
        return false;
    }
    t_ptr_size len = (t_ptr_size)((const unsigned char *)z - start);
    // pos moves past the whole name, so bytes beyond BF_NAME_MAX are consumed even though the
    // symbol drops them.
    r->pos += len + 1;
    std::string name((const char *)start, len > BF_NAME_MAX ? BF_NAME_MAX : len);
    t_symbol *s = gensym(name.c_str());
    if (!s) return false;
    // The table grows 1024 entries at a time. If that fails, the name is already consumed but not
    // recorded, and the atom fails.
    if (r->count >= r->capacity) {
        long ncap = r->capacity + 1024;
        auto **n = (t_symbol **)sysmem_resizeptr(r->symbols, (t_ptr_size)ncap * sizeof(t_symbol *));
        if (!n) return false;
        r->symbols = n;
        r->capacity = ncap;
    }
    r->symbols[r->count++] = s;
    *out = s;
    return true;
}

} // namespace

extern "C" {

// ---- writing ---------------------------------------------------------------------------------------

long bf_opentowrite(t_bfwriter *w, const char *name, short path, long binary)
{
    // Returns 0 on success and 1 on failure. The memset clears any error, handle or state left
    // from earlier use of the struct.
    if (!w || !name || !*name) return 1;
    memset(w, 0, sizeof(*w));
    w->binary = binary;
    w->path = path;
    strncpy_zero(w->target, name, sizeof(w->target));
    char temp[64];
    // Serials start at 1, so the name "patch" drawing serial 7 gives the temporary name "patch7".
    long serial = g_serial.fetch_add(1) + 1;
    int n = snprintf_zero(temp, sizeof(temp), "%s%ld", name, serial);
    // The temporary route is used only when the name has no separator and snprintf_zero reports a
    // length from 1 to 31. Otherwise the target file is created directly.
    w->usetemp = !has_separator(name) && n > 0 && n < 32;
    strncpy_zero(w->tempname, w->usetemp ? temp : "", sizeof(w->tempname));
    uint32_t type = binary ? NOX_FOURCC('n', 'o', 'x', 'b') : NOX_FOURCC('T', 'E', 'X', 'T');
    const char *create = w->usetemp ? w->tempname : name;
    // The target's name and path are set around the create call, then reset with a null name.
    path_setexistingfile(name, path);
    short e = path_createsysfile(create, path, type, &w->file);
    path_setexistingfile(nullptr, 0);
    if (e || !w->file) {
        error("%s: error %d creating file", name, (int)e);
        w->file = nullptr;
        return 1;
    }
    // A leftover temporary file of that name is written over from its start.
    sysfile_seteof(w->file, 0);
    // Writing starts at offset zero, after the end of file has been cut to zero.
    sysfile_setpos(w->file, SYSFILE_FROMSTART, 0);
    w->writing = 1;
    // Text writers report a bug here, and bf_putatom refuses them, so they write no atoms.
    if (binary)
        write_header(w);
    else
        bug("bf_opentowrite");
    return 0;
}

long bf_writetohandle(t_bfwriter *w, t_handle h)
{
    // Writes to the handle instead of a file; emit goes through sysmem_ptrandhand. The header is
    // written at once, and its failure is returned.
    if (!w || !h) return 1;
    memset(w, 0, sizeof(*w));
    w->handle = h;
    w->binary = 1;
    w->writing = 1;
    write_header(w);
    return w->error ? 1 : 0;
}

void bf_putatom(t_bfwriter *w, const t_atom *a)
{
    if (!w || !w->writing || !w->binary) {
        bug("no text yet");
        return;
    }
    if (!a) return;
    unsigned char b[5];
    switch (a->type) {
    case atomtype_long: {
        t_atom_long v = a->value.w_long;
        // Longs outside 32 bits are warned about, then cut to their low 32 bits. For example,
        // 4294967296 becomes 0 and is written as the short form 0x50.
        if (v > 2147483647LL || v < -2147483648LL)
            warn("bf_putatom: atom contains value too big for binbuf!");
        put_number(w, H_SHORTINT, H_INT, (int32_t)(uint32_t)(uint64_t)v);
        break;
    }
    case atomtype_float: {
        // Doubles are narrowed to float and always take the four-byte tagged form, with code byte
        // 0x24.
        float f = (float)a->value.w_float;
        uint32_t u;
        memcpy(&u, &f, 4);
        b[0] = (unsigned char)((H_FLOAT << 4) | 4);
        b[1] = (unsigned char)(u & 0xFF);
        b[2] = (unsigned char)((u >> 8) & 0xFF);
        b[3] = (unsigned char)((u >> 16) & 0xFF);
        b[4] = (unsigned char)((u >> 24) & 0xFF);
        emit(w, b, 5);
        break;
    }
    case atomtype_sym:
        put_symbol(w, a->value.w_sym, false);
        break;
    case atomtype_dollsym:
        put_symbol(w, a->value.w_sym, true);
        break;
    case atomtype_semicolon:
        // 0xA0 is H_SEMI in the high nibble with a zero low nibble; 0xB0 and 0xC0 likewise carry
        // H_COMMA and H_DOLLAR.
        b[0] = 0xA0;
        emit(w, b, 1);
        break;
    case atomtype_comma:
        b[0] = 0xB0;
        emit(w, b, 1);
        break;
    case atomtype_dollar:
        // Only the low nibble of the dollar number is kept, so $17 is written as 0xC1.
        b[0] = (unsigned char)(0xC0 | (a->value.w_long & 0x0F));
        emit(w, b, 1);
        break;
    default:
        bug("bf_putatom");
        break;
    }
}

t_noxerr bf_closewrite(t_bfwriter *w)
{
    if (!w) return NOX_ERR_GENERIC;
    // The error is captured before cleanup. The symbol table is freed for handle and file writers
    // alike.
    t_noxerr err = w->error;
    delete w->symbols;
    w->symbols = nullptr;
    w->writing = 0;
    // A handle writer leaves the handle with the caller and only reports the recorded error.
    if (w->handle) {
        w->handle = nullptr;
        return err;
    }
    if (!w->file) return NOX_ERR_GENERIC;
    // The file is flagged failed before closing when any emit failed. A close error is returned
    // only if no write error came first.
    if (err) w->file->failed = 1;
    t_noxerr ce = sysfile_close(w->file);
    w->file = nullptr;
    if (!err) err = ce;
    // The temporary file replaces the target only when every write and the close succeeded. It is
    // deleted either way, so a failed write never reaches the target.
    if (w->usetemp) {
        if (!err) {
            uint32_t type = w->binary ? NOX_FOURCC('n', 'o', 'x', 'b') : NOX_FOURCC('T', 'E', 'X', 'T');
            err = path_overwritefile(w->tempname, w->path, w->target, type);
        }
        path_deletefile(w->tempname, w->path);
    }
    return err;
}

// ---- reading ---------------------------------------------------------------------------------------

t_sysfile *bf_chktype(const char *name, short path, long *isnew)
{
    t_sysfile *f = nullptr;
    // On success, returns the open file rewound to its start; the caller closes it.
    if (path_opensysfile(name, path, &f, 1) || !f) return nullptr;
    unsigned char h[4];
    t_ptr_size n = 4;
    // The read result is not checked. n holds the bytes actually read, so a file shorter than four
    // bytes reports isnew as true.
    sysfile_read(f, &n, h);
    sysfile_setpos(f, SYSFILE_FROMSTART, 0);
    if (isnew) *isnew = !(n == 4 && h[3] == 1);
    return f;
}

long bf_newformat(const char *name, short path, long *isnew)
{
    // Only checks that the file opens and sets isnew, then closes it.
    t_sysfile *f = bf_chktype(name, path, isnew);
    if (!f) {
        error("%s: error %d opening file", name ? name : "", -1);
        return 1;
    }
    sysfile_close(f);
    return 0;
}

long bin_chktype(t_handle h, long *isnew)
{
    if (!h || !*h) return 1;
    t_ptr_size n = sysmem_handlesize(h);
    // A handle shorter than four bytes, or one whose fourth byte is not 1, counts as new.
    if (isnew) *isnew = !(n >= 4 && (unsigned char)(*h)[3] == 1);
    return 0;
}

static long check_header(t_bfreader *r, long binary)
{
    r->binary = binary;
    r->open = 0;
    // Too little data, or an unknown header, leaves open at 0. bf_getatom then reports "no text
    // yet" for every read.
    if (r->size < 4) return 1;
    uint32_t h = (uint32_t)r->data[0] | ((uint32_t)r->data[1] << 8) | ((uint32_t)r->data[2] << 16) |
                 ((uint32_t)r->data[3] << 24);
    if (h != BF_HEADER && h != BF_HEADER_PROTECTED) return 1;
    r->header = (long)h;
    // Atoms start right after the four header bytes. The binary argument is only stored.
    r->pos = 4;
    r->open = 1;
    return 0;
}

long bf_openfrommemory(t_bfreader *r, const void *data, t_ptr_size size)
{
    if (!r) return 1;
    memset(r, 0, sizeof(*r));
    strncpy_zero(r->name, "buffer", sizeof(r->name));
    // The reader borrows the data without copying or owning it, so the data must outlive the
    // reader. Null data gives size 0 and fails the header check.
    r->data = (const unsigned char *)data;
    r->size = data ? size : 0;
    return check_header(r, 1);
}

long bf_openfromtoolfile(t_bfreader *r, t_sysfile *f, long binary)
{
    if (!r || !f) return 1;
    char name[256];
    // The caller's name is saved before the memset wipes it. This lets bf_opentoread and
    // bf_fastload preset the name used in messages.
    strncpy_zero(name, r->name[0] ? r->name : "file", sizeof(name));
    memset(r, 0, sizeof(*r));
    strncpy_zero(r->name, name, sizeof(r->name));
    char *p = nullptr;
    int64_t len = 0;
    sysfile_geteof_64(f, &len);
    sysfile_setpos(f, SYSFILE_FROMSTART, 0);
    if (sysfile_readtoptr(f, &p) != NOX_ERR_NONE) {
        sysmem_freeptr(p);
        return 1;
    }
    // The whole file is read into memory, which the reader owns until bf_closeread. Its size comes
    // from the end-of-file position.
    r->owned = p;
    r->data = (const unsigned char *)p;
    r->size = (t_ptr_size)len;
    long bad = check_header(r, binary);
    // Overwrites g_nox_no_unlock on every call: 1 only for a good protected header, otherwise 0.
    g_nox_no_unlock = !bad && r->header == BF_HEADER_PROTECTED;
    return bad;
}

long bf_opentoread(t_bfreader *r, const char *name, short path, long binary)
{
    if (!r) return 1;
    t_sysfile *f = nullptr;
    if (path_opensysfile(name, path, &f, 1) || !f) return 1;
    memset(r, 0, sizeof(*r));
    strncpy_zero(r->name, name ? name : "", sizeof(r->name));
    long bad = bf_openfromtoolfile(r, f, binary);
    // The file can close at once because the reader works from its own copy.
    sysfile_close(f);
    return bad;
}

long bf_getatom(t_bfreader *r, t_atom *a)
{
    if (!a) return -1;
    // After bad data (open 2) reads return -1 silently; an unopened reader (open 0) also reports a
    // bug.
    if (!r || r->open != 1) {
        if (!r || !r->open) bug("no text yet");
        a->type = atomtype_none;
        a->value.w_long = 0;
        return -1;
    }
    // The end of data returns -1 without setting open to 2, so bf_readfailed separates a clean end
    // from bad data.
    if (r->pos >= r->size) {
        a->type = atomtype_none;
        a->value.w_long = 0;
        return -1;
    }
    unsigned char code = r->data[r->pos++];
    unsigned h = code >> 4, n = code & 0x0F;
    int32_t v = 0;
    t_symbol *s = nullptr;
    switch (h) {
    case H_INT:
        if (!get_long(r, n, &v)) return fail_atom(r, a), -1;
        a->type = atomtype_long;
        a->value.w_long = v;
        return 0;
    case H_SHORTINT:
        a->type = atomtype_long;
        a->value.w_long = (t_atom_long)n;
        return 0;
    case H_FLOAT: {
        // A size other than 4 is only reported; four bytes are read anyway.
        if (n != 4) error("unknown floating-point size");
        unsigned char b[4];
        if (!get_bytes(r, b, 4)) return fail_atom(r, a), -1;
        uint32_t u = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
        float f;
        memcpy(&f, &u, 4);
        a->type = atomtype_float;
        a->value.w_float = (t_atom_float)f;
        return 0;
    }
    case H_SYM:
    case H_DOLLSYM:
        // A tagged index comes first: code 0x31 followed by byte 20 reads symbol index 20.
        if (!get_long(r, n, &v) || !get_symbol(r, v, &s)) return fail_atom(r, a), -1;
        a->type = h == H_SYM ? atomtype_sym : atomtype_dollsym;
        a->value.w_sym = s;
        return 0;
    case H_SHORTSYM:
    case H_SHORTDOLLSYM:
        // The short form's index is the low nibble, so 0x72 reads symbol index 2.
        if (!get_symbol(r, (int32_t)n, &s)) return fail_atom(r, a), -1;
        a->type = h == H_SHORTSYM ? atomtype_sym : atomtype_dollsym;
        a->value.w_sym = s;
        return 0;
    case H_SEMI:
        a->type = atomtype_semicolon;
        a->value.w_long = 0;
        return 0;
    case H_COMMA:
        a->type = atomtype_comma;
        a->value.w_long = 0;
        return 0;
    case H_DOLLAR:
        a->type = atomtype_dollar;
        a->value.w_long = (t_atom_long)n;
        return 0;
    // High nibbles 0, 4, 6, 8, 14 and 15 stop the reader.
    default:
        error("bad file byte %d", (int)code);
        return fail_atom(r, a), -1;
    }
}

long bf_readfailed(const t_bfreader *r)
{
    return r && r->open == 2;
}

void bf_closeread(t_bfreader *r)
{
    if (!r) return;
    // Frees the symbol table and the owned file copy. Because every open starts with a memset,
    // this also works after a failed open.
    sysmem_freeptr(r->symbols);
    sysmem_freeptr(r->owned);
    r->symbols = nullptr;
    r->owned = nullptr;
    r->data = nullptr;
    r->count = r->capacity = 0;
    r->open = 0;
}

// ---- whole atom lists ---------------------------------------------------------------------------------

t_noxerr oldbinary_encode(long count, const t_atom *atoms, t_handle *out)
{
    // A count of 0 gives a handle holding only the header.
    if (!out || count < 0 || (count && !atoms)) return NOX_ERR_GENERIC;
    t_handle h = sysmem_newhandle(0);
    if (!h) return NOX_ERR_OUT_OF_MEM;
    t_bfwriter w;
    if (bf_writetohandle(&w, h)) {
        sysmem_freehandle(h);
        return NOX_ERR_GENERIC;
    }
    for (long i = 0; i < count; ++i)
        bf_putatom(&w, atoms + i);
    // Errors from bf_putatom surface only here. The handle is freed on failure, and *out is left
    // unset.
    if (bf_closewrite(&w)) {
        sysmem_freehandle(h);
        return NOX_ERR_GENERIC;
    }
    *out = h;
    return NOX_ERR_NONE;
}

// Reads every atom; false after a message when the data is bad. The atom array starts with room
// for 1024 atoms and grows by 2048.
static bool read_all(t_bfreader *r, std::vector<t_atom> &atoms, const char *name)
{
    t_atom a;
    // Stops at the first -1, which is either a clean end or bad data; bf_readfailed tells which.
    while (bf_getatom(r, &a) == 0) {
        if (atoms.size() == atoms.capacity()) {
            try {
                // Capacity grows 1024, 3072, 5120 and so on. An allocation failure ends the read
                // with a message.
                atoms.reserve(atoms.capacity() ? atoms.capacity() + 2048 : 1024);
            } catch (...) {
                error("%s: can't read, out of memory", name);
                return false;
            }
        }
        atoms.push_back(a);
    }
    if (bf_readfailed(r)) {
        error("%s: error reading file", name);
        return false;
    }
    return true;
}

t_noxerr oldbinary_decode(const void *data, t_ptr_size size, long *count, t_atom **atoms)
{
    if (!count || !atoms) return NOX_ERR_GENERIC;
    t_bfreader r;
    if (bf_openfrommemory(&r, data, size)) {
        // Messages from in-memory data always name "buffer".
        error("%s: bad magic number", "buffer");
        bf_closeread(&r);
        return NOX_ERR_GENERIC;
    }
    std::vector<t_atom> v;
    bool ok = read_all(&r, v, "buffer");
    bf_closeread(&r);
    if (!ok) return NOX_ERR_GENERIC;
    // At least one atom is allocated, so an empty list still yields a pointer to free with sysmem.
    auto *out = (t_atom *)sysmem_newptr((v.size() ? v.size() : 1) * sizeof(t_atom));
    if (!out) return NOX_ERR_OUT_OF_MEM;
    if (!v.empty()) memcpy(out, v.data(), v.size() * sizeof(t_atom));
    *count = (long)v.size();
    *atoms = out;
    return NOX_ERR_NONE;
}

// ---- fast loading ---------------------------------------------------------------------------------------

// Symbols (not dollar symbols) whose names are not UTF-8 are taken as Mac Roman.
static bool valid_utf8(const char *text, long len)
{
    // Plain ASCII is UTF-8; otherwise ask the text layer (which needs two bytes or more).
    bool ascii = true;
    for (long i = 0; i < len && ascii; ++i)
        if ((unsigned char)text[i] >= 0x80) ascii = false;
    if (ascii) return true;
    // A single non-ASCII byte never counts as UTF-8, since the text layer is asked only for two
    // bytes or more.
    return len > 1 && !strcmp(sysfile_textencoding(text, len), "utf-8");
}

static void conform_symbols(std::vector<t_atom> &atoms)
{
    for (auto &a : atoms) {
        // Only plain symbols are checked; dollar symbols keep their names.
        if (a.type != atomtype_sym || !a.value.w_sym) continue;
        const char *n = a.value.w_sym->name;
        long len = (long)strlen(n);
        if (valid_utf8(n, len)) continue;
        char *conv = nullptr;
        long cl = 0;
        // On a successful conversion, the symbol is replaced by the converted name. If conversion
        // fails, the original stays.
        if (sysfile_converttoutf8("macroman", n, len, &conv, &cl) == NOX_ERR_NONE) {
            if (t_symbol *s = gensym(conv)) a.value.w_sym = s;
            sysmem_freeptr(conv);
        }
    }
}

static bool is_table(const std::vector<t_atom> &atoms)
{
    // Matches "table" followed only by longs, and also "table" alone.
    if (atoms.empty() || atoms[0].type != atomtype_sym || !atoms[0].value.w_sym ||
        strcmp(atoms[0].value.w_sym->name, "table"))
        return false;
    for (size_t i = 1; i < atoms.size(); ++i)
        if (atoms[i].type != atomtype_long) return false;
    return true;
}

void *bf_fastload(const char *name, short path, long binary, long argc, const t_atom *argv)
{
    const char *n = name ? name : "";
    t_sysfile *f = nullptr;
    short e = path_opensysfile(n, path, &f, 1);
    if (e || !f) {
        error("%s: can't open, error %d", n, (int)(e ? e : -1));
        return nullptr;
    }
    t_bfreader r;
    memset(&r, 0, sizeof(r));
    strncpy_zero(r.name, n, sizeof(r.name));
    // The flag is saved first because bf_openfromtoolfile overwrites it.
    char prev_no_unlock = g_nox_no_unlock;
    long bad = bf_openfromtoolfile(&r, f, binary);
    sysfile_close(f);
    if (bad) {
        g_nox_no_unlock = prev_no_unlock;
        error("%s: can't open, bad header.", n);
        bf_closeread(&r);
        return nullptr;
    }
    // A header of 3 sets the flag; a header of 2 leaves it as it was.
    g_nox_no_unlock = r.header == BF_HEADER_PROTECTED ? 1 : prev_no_unlock;
    std::vector<t_atom> atoms;
    bool ok = read_all(&r, atoms, n);
    bf_closeread(&r);
    if (!ok) return nullptr;
    conform_symbols(atoms);
    if (is_table(atoms)) return nullptr; // the kernel's table maker makes nothing in this system
    // Over-deep nesting is refused before anything is evaluated.
    if (patcher_refusenesting(patchertext_nesting((long)atoms.size(), atoms.data()), n)) return nullptr;
    // The atoms are evaluated with the caller's arguments, and the result is returned.
    return aeval((long)atoms.size(), atoms.data(), argc, argv, nullptr);
}

void *bf_singlefast(t_handle h, long count, long argc, const t_atom *argv)
{
    if (!h || !*h || count < 0) return nullptr;
    t_ptr_size size = sysmem_handlesize(h);
    // count caps the bytes read: a 100-byte handle with count 40 reads only the first 40.
    if ((t_ptr_size)count < size) size = (t_ptr_size)count;
    t_bfreader r;
    if (bf_openfrommemory(&r, *h, size)) {
        error("%s: can't open, bad header.", "buffer");
        bf_closeread(&r);
        return nullptr;
    }
    std::vector<t_atom> atoms;
    bool ok = read_all(&r, atoms, "buffer");
    bf_closeread(&r);
    if (!ok) return nullptr;
    if (patcher_refusenesting(patchertext_nesting((long)atoms.size(), atoms.data()), "buffer")) return nullptr;
    // The flag is set only around aeval, then reset to 0 whatever it was before.
    g_nox_no_unlock = 1;
    void *result = aeval((long)atoms.size(), atoms.data(), argc, argv, nullptr);
    g_nox_no_unlock = 0;
    return result;
}

} // extern "C"
