// File formats: the suffix registry, the sniffers and the package test.
#include "core/files/fileformat.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include "core/files/fileformat_doctypes.h"
#include "core/files/filekind.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "system/sysfolders.h"

namespace
{

// records owns every t_fileformat (fileformat_shutdown frees them). bytype holds the same pointers
// per type, in registration order, so a type's first suffix is the first one registered for it.
struct Registry {
    std::vector<t_fileformat *> records;                             // registration order
    std::unordered_map<uint32_t, std::vector<t_fileformat *>> bytype; // type -> its records
};

// Created by fileformat_init. While it is null, most queries answer 0 or nullptr.
Registry *s_registry = nullptr;
// At most one sniffer per type, because fileformat_installsniffer refuses a second. Without a type
// list, sniffers are tried in installation order.
std::vector<t_fileformat_sniffer> s_sniffers;

// The suffixes registered for package types, read by the file layer's package test on any thread.
std::mutex s_pkglock;
// Lower-cased suffix (with its dot) and its package type. The first type registered for a suffix
// is kept.
std::vector<std::pair<std::string, uint32_t>> s_pkgsuffixes;

std::string lower(const char *s)
{
    std::string r = s ? s : "";
    for (char &c : r)
        c = (char)tolower((unsigned char)c);
    return r;
}

// The first record whose suffix equals suffix, case ignored.
t_fileformat *first_record(const char *suffix)
{
    // The search runs in registration order, so a shared suffix gives its first record. For
    // example, ".pat" gives 'noxb' before 'TEXT'.
    if (!s_registry || !suffix || !*suffix) return nullptr;
    for (t_fileformat *r : s_registry->records)
        if (!strcasecmp(r->suffix->name, suffix)) return r;
    return nullptr;
}

bool listed(uint32_t type, const uint32_t *types, long count)
{
    // A null list or a count of 0 or less matches nothing.
    for (long i = 0; types && i < count; ++i)
        if (types[i] == type) return true;
    return false;
}

// A suffix registered for one of the types (case ignored).
bool registered_for(const std::string &suffix, const uint32_t *types, long count)
{
    if (!s_registry || suffix.empty()) return false;
    for (t_fileformat *r : s_registry->records)
        if (!strcasecmp(r->suffix->name, suffix.c_str()) && listed(r->type, types, count)) return true;
    return false;
}

uint32_t fourcc_of(const char *t)
{
    // Takes the first four characters and pads short text with blanks. For example, "ab" gives
    // 'a','b',' ',' ', "JPEGX" gives 'JPEG', and null gives four blanks.
    char b[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && t && t[i]; ++i)
        b[i] = t[i];
    return NOX_FOURCC(b[0], b[1], b[2], b[3]);
}

// ---- sniffers -------------------------------------------------------------------------------------

// Text: every byte is printable or white space in the "C" locale (0x09-0x0D, 0x20-0x7E). An empty
// file passes (no byte fails).
long sniff_text(t_sysfile *, const unsigned char *data, long, long available, long, void *)
{
    for (long i = 0; i < available; ++i) {
        unsigned char c = data[i];
        if (!((c >= 0x09 && c <= 0x0D) || (c >= 0x20 && c <= 0x7E))) return 0;
    }
    return 1;
}

// The old binary message format: 02 00 00 00 "pnox" or 03 00 00 00 "pnox", or their first 5 bytes,
// compared as bytes (a file starting 02 00 is not enough).
long sniff_noxb(t_sysfile *, const unsigned char *data, long, long available, long, void *)
{
    static const unsigned char h2[5] = {2, 0, 0, 0, 'p'}, h3[5] = {3, 0, 0, 0, 'p'};
    if (available < 5) return 0;
    return !memcmp(data, h2, 5) || !memcmp(data, h3, 5);
}

// A pattern of 16-bit values: 0-255 must equal the byte, -1 matches any byte. A pattern sniffer needs
// all its bytes: a file shorter than the pattern does not match.
struct Pattern {
    long length;
    // Only one element is declared. pattern_new allocates room for length values, so values must
    // stay the last member.
    int16_t values[1];
};

long sniff_pattern(t_sysfile *, const unsigned char *data, long, long available, long, void *userdata)
{
    auto *p = static_cast<Pattern *>(userdata);
    if (!p || available < p->length) return 0;
    for (long i = 0; i < p->length; ++i) {
        int16_t v = p->values[i];
        if (v == -1) continue;
        // Values outside -1..255, such as 0x7FFF from fileformat_definesniffer, never match.
        if (v < 0 || v > 255 || data[i] != (unsigned char)v) return 0;
    }
    return 1;
}

Pattern *pattern_new(const std::vector<int16_t> &values)
{
    auto *p = (Pattern *)sysmem_newptrclear((t_ptr_size)(sizeof(Pattern) + values.size() * sizeof(int16_t)));
    if (!p) return nullptr;
    p->length = (long)values.size();
    std::copy(values.begin(), values.end(), p->values);
    return p;
}

// A pattern from text: each character its byte, '?' any byte.
void install_pattern(const char *type, const char *text, long length)
{
    std::vector<int16_t> v;
    // The length is given explicitly, so text may hold any byte. A literal '?' cannot be matched,
    // since '?' always means any byte.
    for (long i = 0; i < length; ++i)
        v.push_back(text[i] == '?' ? (int16_t)-1 : (int16_t)(unsigned char)text[i]);
    // The sniffer list takes ownership of the pattern. fileformat_installsniffer frees it if it
    // refuses the sniffer.
    if (Pattern *p = pattern_new(v)) fileformat_installsniffer(fourcc_of(type), sniff_pattern, p->length, p);
}

bool has_sniffer(uint32_t type)
{
    for (const auto &s : s_sniffers)
        if (s.type == type) return true;
    return false;
}

// One sniff: the bytes come from a memory block, or are read from an open file as the sniffers
// need them.
struct SniffState {
    t_sysfile *file = nullptr;
    std::string posix; // the file to open on the first sniffer tried (empty for a memory block)
    bool opened = false;
    bool failed = false;
    unsigned char buf[FILEFORMAT_SNIFFBUFFER];
    // The number of bytes at the start of buf that are valid.
    long have = 0;
    // The file's size, or the full length of a memory block.
    long length = 0;

    // Makes want bytes (at most the buffer) available when the file holds them.
    void need(long want)
    {
        // need() opens the file lazily, on the first sniffer tried. It reads only the missing
        // range from offset have and never shrinks the buffer. For example, a 4-byte sniffer
        // followed by a 16-byte one reads bytes 0-3 and then 4-15. For a memory block the bytes
        // are already in buf.
        if (want > FILEFORMAT_SNIFFBUFFER) want = FILEFORMAT_SNIFFBUFFER;
        if (posix.empty()) return;
        if (!opened) {
            opened = true;
            if (sysfile_openpath(posix.c_str(), 1, 0, &file) != NOX_ERR_NONE || !file) {
                file = nullptr;
                // Setting failed makes run_sniffers give up at once and return 0.
                failed = true;
                return;
            }
            sysfile_geteof(file, &length);
        }
        if (!file || have >= want || length <= have) return;
        if (want > length) want = length;
        t_ptr_size n = (t_ptr_size)(want - have);
        sysfile_setpos(file, SYSFILE_FROMSTART, have);
        sysfile_read(file, &n, buf + have); // a short read (the end of the file) still counts
        have += (long)n;
    }
    ~SniffState()
    {
        if (file) sysfile_close(file);
    }
};

long run_sniffers(SniffState &st, uint32_t *type, const uint32_t *typelist, long count)
{
    bool haslist = count > 0 && typelist;
    // With a list, there is one pass per listed type, trying only that type's sniffer, so list
    // order is priority order. Without a list, one pass tries every sniffer in installation order.
    // The first match wins.
    long passes = haslist ? count : 1;
    for (long p = 0; p < passes; ++p) {
        uint32_t wanted = haslist ? typelist[p] : 0;
        for (size_t i = 0; i < s_sniffers.size(); ++i) {
            // The sniffer is copied, and s_sniffers.size() is read again on each loop, because a
            // test that installs a sniffer can reallocate the vector.
            const t_fileformat_sniffer s = s_sniffers[i]; // a test may install sniffers
            if (haslist && s.type != wanted) continue;
            st.need(s.length);
            if (st.failed) return 0;
            // A sniffer sees at most the length it declared, and fewer bytes when the file is
            // shorter.
            long avail = st.have < s.length ? st.have : s.length;
            if (s.test && s.test(st.file, st.buf, 0, avail, st.length, s.userdata)) {
                if (type) *type = s.type;
                return 1;
            }
        }
    }
    return 0;
}

bool folder_posix(short path, std::string &out)
{
    t_pathobject f;
    // Only path ids of 0 or below are resolved. Any other id, or a failed lookup, gives false.
    if (path > 0 || pathobject_frompath(&f, path) != NOX_ERR_NONE) return false;
    out = f.ref.path;
    return true;
}

std::string child(const std::string &folder, const char *name)
{
    return folder + (folder.size() && folder.back() == '/' ? "" : "/") + name;
}

long sniff_posix(const std::string &posix, uint32_t *type, const uint32_t *typelist, long count)
{
    SniffState st;
    st.posix = posix;
    return run_sniffers(st, type, typelist, count);
}

void add_package_suffix(const t_fileformat *r)
{
    // Only types listed by fileformat_typeisfolder are package types.
    if (!fileformat_typeisfolder(r->type)) return;
    std::lock_guard<std::mutex> g(s_pkglock);
    std::string suf = lower(r->suffix->name);
    for (const auto &e : s_pkgsuffixes)
        if (e.first == suf) return;
    s_pkgsuffixes.emplace_back(suf, r->type);
}

long package_test(const char *name)
{
    return fileformat_packagesuffix(name, nullptr);
}

} // namespace

extern "C" {

// ---- registration ------------------------------------------------------------------------------------

void fileformat_init(void)
{
    // Calling again does nothing. fileformat_add also calls this, so registering before init
    // installs the built-in formats first.
    if (s_registry) return;
    s_registry = new Registry;
    // The file layer's package flag is decided here, from the registry.
    sysfolders_setpackagetest(package_test);
    struct Builtin {
        const char *suffix, *type;
        long nosub;
        const char *description, *kind;
    };
    // Order matters. ".pat" registered as 'noxb' before 'TEXT' makes 'noxb' its first record, and
    // the shared suffix marks both records ambiguous, as with ".help".
    static const Builtin builtins[] = {
        {".txt", "TEXT", 0, nullptr, "textfile"},
        {".kzo", "iNoX", 0, nullptr, "object"},
        {".app", "APPL", 0, "Application", "application"},
        {".pat", "noxb", 0, nullptr, "patcher"},
        {".kzb", "noxb", 0, nullptr, "patcher"},
        {".pat", "TEXT", 0, nullptr, "patcher"},
        {".kzf", "kz@c", 0, "Collective", "collective"},
        {".help", "noxb", 1, nullptr, "helpfile"},
        {".help", "TEXT", 1, nullptr, "helpfile"},
        {".noxpat", "JSON", 0, "Nox 5 patcher", "patcher"},
        {".noxhelp", "JSON", 1, "Nox 5 help file", "helpfile"},
        {".strings", "TEXT", 0, nullptr, "stringsfile"},
        {".mid", "Midi", 0, "MIDI file", "midifile"},
        {".midi", "Midi", 0, "MIDI file", "midifile"},
        {".rawmid", "n8n9", 0, "MIDI track without header", "midifile"},
        {".noxproj", "mPrj", 0, "Nox Project", "project"},
        {".noxzip", "mZip", 0, "Nox Project Archive", "project"},
    };
    for (const Builtin &b : builtins) {
        fileformat_add(gensym(b.suffix), gensym(b.type), b.nosub, b.description ? gensym(b.description) : nullptr,
                       gensym(b.kind));
        // The "object" kind gets its icon file once, when the ".app" row is processed.
        if (!strcmp(b.suffix, ".app")) filekind_iconfileforname(gensym("object"), gensym("object_icon.png"));
    }
    // Each of these sniffers is offered up to 16 bytes, so sniff_text judges only the start of a
    // file.
    fileformat_installsniffer(fourcc_of("TEXT"), sniff_text, 16, nullptr);
    fileformat_installsniffer(fourcc_of("noxb"), sniff_noxb, 16, nullptr);
    install_pattern("kz@c", "kz@c", 4);
    install_pattern("AIFF", "FORM????AIF", 11);
    install_pattern("NxTS", ".snd", 4);
    install_pattern("WAVE", "RIFF????WAVE", 12);
    install_pattern("Midi", "MThd", 4);
    install_pattern("GIFf", "GIF", 3);
    // JPEG: the start-of-image marker and a JFIF header: FF D8 FF E0, two bytes of length, "JFIF".
    install_pattern("JPEG", "\xFF\xD8\xFF\xE0??JFIF", 10);
    // Any four bytes followed by "moov".
    install_pattern("MooV", "????moov", 8);
}

void fileformat_shutdown(void)
{
    // The package test is removed first, so the file layer stops calling into a registry that is
    // being freed.
    sysfolders_setpackagetest(nullptr);
    if (s_registry) {
        for (t_fileformat *r : s_registry->records) {
            sysmem_freeptr(r->description);
            sysmem_freeptr(r);
        }
        delete s_registry;
        s_registry = nullptr;
    }
    for (auto &s : s_sniffers)
        if (s.test == sniff_pattern) sysmem_freeptr(s.userdata);
    s_sniffers.clear();
    {
        std::lock_guard<std::mutex> g(s_pkglock);
        s_pkgsuffixes.clear();
    }
    // The kinds were made by the registrations above.
    filekind_freeall();
}

void fileformat_add(t_symbol *suffix, t_symbol *type, long nosub, t_symbol *description, t_symbol *kind)
{
    if (!suffix || !type) return;
    if (!s_registry) fileformat_init();
    uint32_t t = 0;
    // The type text becomes its four-char code, padded with blanks.
    fileformat_symtofiletype(type, &t);
    const char *desc = description ? description->name : "";
    t_fileformat *same = nullptr;
    for (t_fileformat *r : s_registry->records)
        if (r->type == t && !strcasecmp(r->suffix->name, suffix->name)) {
            same = r;
            break;
        }
    // A repeat of suffix and type (case ignored in the suffix) keeps the record. If the new
    // description cannot be allocated, the old one stays.
    if (same) {
        // The same suffix and type again: only the description changes.
        char *d = (char *)sysmem_newptr((t_ptr_size)strlen(desc) + 1);
        if (d) {
            strcpy(d, desc);
            sysmem_freeptr(same->description);
            same->description = d;
        }
    } else {
        auto *r = (t_fileformat *)sysmem_newptrclear(sizeof(t_fileformat));
        char *d = (char *)sysmem_newptr((t_ptr_size)strlen(desc) + 1);
        // If either allocation fails, nothing is registered and the function returns before the
        // kind is added.
        if (!r || !d) {
            sysmem_freeptr(r);
            sysmem_freeptr(d);
            return;
        }
        strcpy(d, desc);
        r->suffix = suffix;
        r->type = t;
        r->nosub = nosub;
        r->description = d;
        s_registry->records.push_back(r);
        s_registry->bytype[t].push_back(r);
        add_package_suffix(r);
    }
    // Every record of a shared suffix is ambiguous; a mark is never removed.
    std::vector<t_fileformat *> shared;
    // For example, ".help" added as 'noxb' and then as 'TEXT' leaves both records marked.
    // fileformat_filetype sniffs such suffixes when asked to.
    for (t_fileformat *r : s_registry->records)
        if (!strcasecmp(r->suffix->name, suffix->name)) shared.push_back(r);
    if (shared.size() > 1)
        for (t_fileformat *r : shared)
            r->ambiguous = 1;
    // The kind is registered again even for a repeated suffix and type.
    if (kind && kind->name[0]) filekind_add(kind, suffix, type, description);
}

void fileformat_installsniffer(uint32_t type, t_fileformat_snifffn test, long length, void *userdata)
{
    // A test is refused when it is null, when its length is negative, or when its type already has
    // a sniffer. A refused pattern is freed here because nothing else owns it. A later definition
    // therefore cannot replace a built-in sniffer.
    if (!test || length < 0 || has_sniffer(type)) {
        if (test == sniff_pattern) sysmem_freeptr(userdata);
        return;
    }
    s_sniffers.push_back({type, length, test, userdata});
}

long fileformat_definesniffer(void *x, t_symbol *s, long argc, t_atom *argv)
{
    // The message is a type followed by byte values. For example, "ABCD 1 2 * 3" gives the pattern
    // [1, 2, -1, 3], four bytes long. Atoms that are neither integers nor symbols count as any
    // byte.
    if (argc <= 0 || !argv || atom_gettype(argv) != atomtype_sym) return 0;
    uint32_t type = 0;
    fileformat_symtofiletype(atom_getsym(argv), &type);
    if (has_sniffer(type)) return 0;
    std::vector<int16_t> values;
    for (long i = 1; i < argc; ++i) {
        const t_atom *a = argv + i;
        long v = -1;
        if (atom_gettype(a) == atomtype_long) {
            t_atom_long l = atom_getlong(a);
            // A value no byte can have never matches.
            v = l >= -1 && l <= 255 ? (long)l : 0x7FFF;
        } else if (atom_gettype(a) == atomtype_sym) {
            t_symbol *sym = atom_getsym(a);
            const char *n = sym ? sym->name : "";
            // "*" matches any byte. Any other symbol stands for the byte of its first character.
            v = !strcmp(n, "*") ? -1 : (long)(unsigned char)n[0];
        }
        values.push_back((int16_t)v);
    }
    if (Pattern *p = pattern_new(values)) fileformat_installsniffer(type, sniff_pattern, p->length, p);
    return 0;
}

long fileformat_message(void *x, t_symbol *s, long argc, t_atom *argv)
{
    if (argc < 2 || !argv || atom_gettype(argv) != atomtype_sym || atom_gettype(argv + 1) != atomtype_sym) {
        error("fileformat: expects a suffix and a type");
        return 0;
    }
    // The optional arguments are nosub (default 0), a description symbol and a kind symbol. The
    // default empty kind registers no kind.
    long nosub = argc > 2 && atom_gettype(argv + 2) == atomtype_long ? (long)atom_getlong(argv + 2) : 0;
    t_symbol *desc = argc > 3 && atom_gettype(argv + 3) == atomtype_sym ? atom_getsym(argv + 3) : nullptr;
    t_symbol *kind = argc > 4 && atom_gettype(argv + 4) == atomtype_sym ? atom_getsym(argv + 4) : gensym("");
    fileformat_add(atom_getsym(argv), atom_getsym(argv + 1), nosub, desc, kind);
    return 0;
}

void fileformat_printlist(void)
{
    if (!s_registry) return;
    char t[5];
    for (t_fileformat *r : s_registry->records) {
        fileformat_typetostring(r->type, t);
        post("%s -> %s, nosub %ld, ambiguous %d", r->suffix->name, t, r->nosub, (int)r->ambiguous);
    }
}

long fileformat_count(void)
{
    return s_registry ? (long)s_registry->records.size() : 0;
}

t_fileformat *fileformat_getindex(long index)
{
    // Indexes follow registration order, 0 to fileformat_count() - 1.
    if (!s_registry || index < 0 || index >= (long)s_registry->records.size()) return nullptr;
    return s_registry->records[(size_t)index];
}

// ---- the type of a file -------------------------------------------------------------------------------

long fileformat_filetype(const char *name, short path, uint32_t *type, const uint32_t *typelist, long count,
                         long sniff)
{
    return fileformat_filetype_foldertest(name, path, type, typelist, count, sniff, 1);
}

long fileformat_filetype_foldertest(const char *name, short path, uint32_t *type, const uint32_t *typelist,
                                    long count, long sniff, long foldertest)
{
    if (!s_registry || !name) return 0;
    char suffix[MAX_FILENAME_CHARS] = {0};
    uint32_t pkgtype = 0;
    bool ispkg = false;
    if (foldertest) {
        // A package folder is typed by its suffix and never sniffed. Any other folder answers
        // FILETYPE_FOLDER.
        if (fileformat_ispkg(name, path, suffix, &pkgtype)) {
            ispkg = true;
            sniff = 0;
        } else if (path_namesfolder(path, name, 0)) {
            if (type) *type = FILETYPE_FOLDER;
            return 1;
        }
    }
    if (!ispkg) fileformat_suffix(name, suffix);
    std::string folder;
    if (suffix[0]) {
        std::string suf = lower(suffix);
        t_fileformat *r = first_record(suf.c_str());
        if (r) {
            // A registered suffix gives its first record's type. Sniffing happens only for an
            // ambiguous suffix when sniff is on.
            if (!r->ambiguous || !sniff) {
                if (type) *type = r->type;
                return 1;
            }
            uint32_t t = 0;
            // For example, "a.pat" with sniff on tries 'noxb' and then 'TEXT'. A file starting 02
            // 00 00 00 'p' gives 'noxb', a printable file gives 'TEXT', and with no match the
            // first record's 'noxb' is used.
            if (!fileformat_sniffambiguous(name, path, r, &t)) t = r->type;
            if (type) *type = t;
            return 1;
        }
        if (!sniff) {
            // An unregistered suffix with sniffing off still answers 1, with the package type or
            // 0.
            if (type) *type = ispkg ? pkgtype : 0;
            return 1;
        }
        return fileformat_sniff(name, path, type, typelist, count);
    }
    // A name without a suffix can only be typed by its contents.
    if (!sniff) return 0;
    return fileformat_sniff(name, path, type, typelist, count);
}

long fileformat_type(const char *name, uint32_t *type)
{
    if (!s_registry || !name) return 0;
    char suffix[MAX_FILENAME_CHARS];
    fileformat_suffix(name, suffix);
    if (!suffix[0]) return 0;
    t_fileformat *r = first_record(suffix);
    // An unregistered suffix answers 1 with type 0. Only a name without a suffix answers 0.
    if (type) *type = r ? r->type : 0;
    return 1;
}

long fileformat_sniff(const char *name, short path, uint32_t *type, const uint32_t *typelist, long count)
{
    std::string folder;
    // The name must be a plain name inside the folder, so any '/' makes the call answer 0.
    if (!name || !*name || strchr(name, '/') || !folder_posix(path, folder)) return 0;
    return sniff_posix(child(folder, name), type, typelist, count);
}

long fileformat_sniffdata(const void *data, long length, uint32_t *type, const uint32_t *typelist, long count)
{
    if (!data || length < 0) return 0;
    SniffState st;
    // At most FILEFORMAT_SNIFFBUFFER bytes are copied, but the full length is what the sniffers
    // see as the size.
    st.have = length < FILEFORMAT_SNIFFBUFFER ? length : FILEFORMAT_SNIFFBUFFER;
    st.length = length;
    memcpy(st.buf, data, (size_t)st.have);
    return run_sniffers(st, type, typelist, count);
}

long fileformat_sniffambiguous(const char *name, short path, t_fileformat *record, uint32_t *type)
{
    if (!record || !s_registry) return 0;
    std::vector<uint32_t> types;
    // The list holds the types of every record sharing the suffix, in registration order, so
    // earlier registrations are sniffed first.
    for (t_fileformat *r : s_registry->records)
        if (!strcasecmp(r->suffix->name, record->suffix->name)) types.push_back(r->type);
    return fileformat_sniff(name, path, type, types.data(), (long)types.size());
}

long fileformat_typeisfolder(uint32_t type)
{
    for (uint32_t t : nox_files::k_package_document_types)
        if (t == type) return 1;
    return 0;
}

long fileformat_packagesuffix(const char *name, uint32_t *type)
{
    if (!name) return 0;
    const char *dot = strrchr(name, '.');
    if (!dot) return 0;
    // The suffix runs from the last dot, lower-cased, so "a.B.X" is looked up as ".x".
    std::string suf = lower(dot);
    std::lock_guard<std::mutex> g(s_pkglock);
    for (const auto &e : s_pkgsuffixes)
        if (e.first == suf) {
            if (type) *type = e.second;
            return 1;
        }
    return 0;
}

long fileformat_ispackage(struct _fileref *ref, char *extension, uint32_t *type)
{
    if (!ref || !(ref->flags & FILEREF_FOLDER)) return 0;
    const char *base = strrchr(ref->ref.path, '/');
    base = base ? base + 1 : ref->ref.path;
    uint32_t t = 0;
    if (!fileformat_packagesuffix(base, &t)) return 0;
    // The extension is written without its dot, unlike in fileformat_ispkg. The dot is present
    // because fileformat_packagesuffix matched.
    if (extension) strncpy_zero(extension, strrchr(base, '.') + 1, MAX_FILENAME_CHARS);
    if (type) *type = t;
    return 1;
}

long fileformat_ispkg(const char *name, short path, char *suffix, uint32_t *type)
{
    if (!name) return 0;
    uint32_t t = 0;
    // The name needs both a package suffix and a folder of that name in path. The suffix is
    // written with its dot.
    if (!fileformat_packagesuffix(name, &t) || !path_namesfolder(path, name, 0)) return 0;
    if (suffix) strncpy_zero(suffix, strrchr(name, '.'), MAX_FILENAME_CHARS);
    if (type) *type = t;
    return 1;
}

// ---- suffixes ----------------------------------------------------------------------------------------

void fileformat_suffix(const char *name, char *out)
{
    if (!out) return;
    const char *dot = name ? strrchr(name, '.') : nullptr;
    // The suffix starts at the last dot and keeps it. For example, "a.tar.gz" gives ".gz", and a
    // name without a dot gives "".
    strncpy_zero(out, dot ? dot : "", MAX_FILENAME_CHARS);
}

long fileformat_suffix2(const char *name, char *out)
{
    if (out) out[0] = 0;
    if (!name) return 0;
    const char *last = strrchr(name, '.');
    if (!last) return 0;
    const char *second = nullptr;
    // second ends up at the last dot before the final one. For example, "a.b.xml" gives ".b.xml",
    // and "a.xml" gives nothing (returns 0).
    for (const char *c = name; c < last; ++c)
        if (*c == '.') second = c;
    if (!second) return 0;
    if (out) strncpy_zero(out, second, MAX_FILENAME_CHARS);
    return 1;
}

void fileformat_divide(const char *name, char *suffix, char *base)
{
    std::string n = name ? name : "";
    size_t dot = n.rfind('.');
    // A leading dot does not start a suffix, so ".hidden" stays whole as the base.
    if (dot == std::string::npos || dot == 0) {
        if (suffix) suffix[0] = 0;
        if (base) strncpy_zero(base, n.c_str(), MAX_FILENAME_CHARS);
        return;
    }
    if (suffix) strncpy_zero(suffix, n.c_str() + dot, MAX_FILENAME_CHARS);
    if (base) strncpy_zero(base, n.substr(0, dot).c_str(), MAX_FILENAME_CHARS);
}

long fileformat_match(const char *name, const uint32_t *types, long count, char *base, uint32_t *type)
{
    char suffix[MAX_FILENAME_CHARS];
    fileformat_divide(name, suffix, base);
    t_fileformat *r = first_record(suffix);
    if (!r || !listed(r->type, types, count)) return 0;
    if (type) *type = r->type;
    return 1;
}

uint32_t fileformat_suffixtotype(const char *suffix)
{
    t_fileformat *r = first_record(suffix);
    return r ? r->type : 0;
}

const char *fileformat_suffixtodesc(const char *suffix)
{
    t_fileformat *r = first_record(suffix);
    return r ? r->description : nullptr;
}

long fileformat_subok(const char *suffix)
{
    t_fileformat *r = first_record(suffix);
    return r && !r->nosub ? 1 : 0;
}

void fileformat_typetosuffix_description(uint32_t type, t_symbol **suffixes, const char **descriptions,
                                         long *count)
{
    if (!count) return;
    *count = 0;
    if (!s_registry) return;
    auto it = s_registry->bytype.find(type);
    if (it == s_registry->bytype.end()) return;
    for (t_fileformat *r : it->second) {
        // At most FILEFORMAT_MAXSUFFIXES entries are returned, in registration order.
        if (*count >= FILEFORMAT_MAXSUFFIXES) break;
        if (suffixes) suffixes[*count] = r->suffix;
        if (descriptions) descriptions[*count] = r->description;
        ++*count;
    }
}

void fileformat_typetosuffix(uint32_t type, t_symbol **suffixes, long *count)
{
    fileformat_typetosuffix_description(type, suffixes, nullptr, count);
}

void fileformat_typetofirstsuffix(uint32_t type, t_symbol **suffix)
{
    if (!suffix) return;
    *suffix = gensym("");
    if (!s_registry) return;
    auto it = s_registry->bytype.find(type);
    if (it != s_registry->bytype.end() && !it->second.empty()) *suffix = it->second.front()->suffix;
}

long fileformat_suffixcouldmap(const char *name, uint32_t type)
{
    char suffix[MAX_FILENAME_CHARS];
    fileformat_suffix(name, suffix);
    // A name without a suffix could take any type.
    if (!suffix[0]) return 1;
    return registered_for(lower(suffix), &type, 1) ? 1 : 0;
}

void fileformat_typesuffix(const char *name, char *out, const uint32_t *types, long count)
{
    if (!out) return;
    out[0] = 0;
    char suffix[MAX_FILENAME_CHARS];
    fileformat_suffix(name, suffix);
    std::string suf = lower(suffix);
    if (suf.empty()) return;
    // For ".xml" names with two dots, only the double suffix (for example ".foo.xml") is tried,
    // never ".xml" alone. The result is lower-cased.
    if (suf == ".xml") {
        char dbl[MAX_FILENAME_CHARS];
        if (fileformat_suffix2(name, dbl)) {
            std::string d = lower(dbl);
            if (registered_for(d, types, count)) strncpy_zero(out, d.c_str(), MAX_FILENAME_CHARS);
            return;
        }
    }
    if (registered_for(suf, types, count)) strncpy_zero(out, suf.c_str(), MAX_FILENAME_CHARS);
}

void fileformat_stripsuffixnosub(char *name, const uint32_t *types, long count, long force)
{
    if (!name || count <= 0 || !types) return;
    char suffix[MAX_FILENAME_CHARS];
    fileformat_typesuffix(name, suffix, types, count);
    if (!suffix[0]) return;
    t_fileformat *r = first_record(suffix);
    // A nosub suffix such as ".help" is kept unless force is set. A plain ".pat" with a 'noxb'
    // list is stripped, so "x.pat" becomes "x".
    if (r && r->nosub && !force) return;
    size_t n = strlen(name), s = strlen(suffix);
    if (s <= n) name[n - s] = 0;
}

void fileformat_stripsuffix(char *name, const uint32_t *types, long count)
{
    fileformat_stripsuffixnosub(name, types, count, 0);
}

long fileformat_strcmp(const char *a, const char *b, const uint32_t *types, long count)
{
    // Two null pointers compare equal, and a null pointer sorts first.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    long c = strcmp(a, b);
    if (c == 0 || count <= 0) return c;
    char copy[256];
    strncpy_zero(copy, a, sizeof(copy));
    // Only a's copy loses its suffix (a is cut to 255 characters). For example, "foo.pat" and
    // "foo" with the list ['noxb'] compare equal.
    fileformat_stripsuffix(copy, types, count);
    return strcmp(copy, b);
}

// ---- four-char codes -----------------------------------------------------------------------------------

void fileformat_typetostring(uint32_t type, char *out)
{
    if (!out) return;
    // The most significant byte comes first, the same order key_text reads.
    out[0] = (char)(type >> 24);
    out[1] = (char)(type >> 16);
    out[2] = (char)(type >> 8);
    out[3] = (char)type;
    out[4] = 0;
}

void fileformat_filetypetosym(uint32_t type, t_symbol **s)
{
    if (!s) return;
    char t[5];
    fileformat_typetostring(type, t);
    int n = 4;
    // Trailing blanks are trimmed, which undoes the padding of fourcc_of. For example, 'a','b','
    // ',' ' gives "ab".
    while (n > 0 && t[n - 1] == ' ')
        t[--n] = 0;
    *s = gensym(t);
}

void fileformat_symtofiletype(t_symbol *s, uint32_t *type)
{
    if (type) *type = fourcc_of(s ? s->name : "");
}

} // extern "C"
