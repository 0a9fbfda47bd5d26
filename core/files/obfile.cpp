// The scriptable file object: opening by name (search, open or create), the typed reads and writes
// with their byte order and line breaks, the attributes, and the class with its one-character
// symbol table.
#include "core/files/obfile.h"

#include <stdint.h>
#include <string.h>

#include <bit>
#include <string>

#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"

namespace
{

using nox_kernel_internal::as_method;

// Stays null until obfile_init has added every method and attribute, so a non-null value marks a
// finished class; obfile_init returns early on it and obfile_new fails without it.
t_noxclass *s_class = nullptr;
// One interned one-character symbol per byte value, filled by obfile_init; byte2symchar reads it
// and fills it on demand.
t_symbol *s_chars[256];

// The symbol that unset name attributes start as and that first_sym falls back to.
t_symbol *empty() { return gensym(""); }

// A word from a fixed list; anything else is the fallback.
t_symbol *pick(t_symbol *s, std::initializer_list<const char *> words, const char *fallback)
{
    // A null symbol or one without a name takes the fallback. A match answers the interned symbol
    // of the list's own word, so later strcmp tests see exactly that spelling.
    if (s && s->name)
        for (const char *w : words)
            if (!strcmp(s->name, w)) return gensym(w);
    return gensym(fallback);
}

// Each fallback here matches the default that obfile_new stores, so an unknown word behaves like
// no word.
t_symbol *pick_byteorder(t_symbol *s) { return pick(s, {"big", "little", "native"}, "native"); }
t_symbol *pick_linebreak(t_symbol *s) { return pick(s, {"dos", "mac", "unix", "native"}, "native"); }
t_symbol *pick_access(t_symbol *s) { return pick(s, {"read", "write", "readwrite"}, "read"); }

// The first four characters of a symbol's name as a four-char code, padded with blanks.
uint32_t code_of(t_symbol *s)
{
    // A null symbol or null name reads as an empty name and becomes four blanks.
    const char *n = (s && s->name) ? s->name : "";
    uint32_t c = 0;
    bool ended = false;
    // Once the terminator is seen, no later byte of the name is read. For example, "ab" packs 'a',
    // 'b', ' ', ' ' with 'a' in the top byte, and "abcdef" keeps only "abcd".
    for (int i = 0; i < 4; ++i) {
        if (!n[i]) ended = true;
        c = (c << 8) | (unsigned char)(ended ? ' ' : n[i]);
    }
    return c;
}

t_symbol *symbol_of_code(uint32_t c)
{
    // Unpacks the top byte first, which is the order code_of packs in. A zero byte inside the code
    // ends the symbol's name at that point.
    char s[5] = {(char)(c >> 24), (char)(c >> 16), (char)(c >> 8), (char)c, 0};
    return gensym(s);
}

uint32_t filetype_code(t_obfile *x)
{
    // A missing or empty file type is treated as "TEXT".
    if (!x->filetype || !x->filetype->name || !*x->filetype->name) return code_of(gensym("TEXT"));
    return code_of(x->filetype);
}

// Whether values go to the file byte-swapped from the processor's order.
bool swapped(t_obfile *x)
{
    // A null byte order counts as native. On a little-endian processor "big" swaps and "little"
    // does not; "native" and any other word never swap.
    const char *o = x->byteorder ? x->byteorder->name : "native";
    bool host_big = std::endian::native == std::endian::big;
    if (!strcmp(o, "big")) return !host_big;
    if (!strcmp(o, "little")) return host_big;
    return false;
}

void swap_bytes(unsigned char *p, int width)
{
    // Reverses the bytes in place. Width 1 runs no iterations, and width 4 exchanges bytes 0 with
    // 3 and 1 with 2.
    for (int i = 0; i < width / 2; ++i) {
        unsigned char t = p[i];
        p[i] = p[width - 1 - i];
        p[width - 1 - i] = t;
    }
}

void close_handle(t_obfile *x)
{
    // Also clears the fields when there is no handle, so close can run on an object that never
    // opened and can run twice.
    if (x->handle) sysfile_close(x->handle);
    x->handle = nullptr;
    x->isopen = 0;
}

// ---- reading ------------------------------------------------------------------------------------

// Reads up to `want` bytes at the position, never more than the file still holds, into a new
// block (sysmem_freeptr). Answers the count read; 0 with no block when closed, at the end, out of
// memory or on a read error.
t_ptr_size read_block(t_obfile *x, int64_t want, unsigned char **out)
{
    *out = nullptr;
    // A closed object or a non-positive request reads nothing and allocates nothing.
    if (!x->handle || want <= 0) return 0;
    int64_t pos = 0, eof = 0;
    // Either position query failing answers 0.
    if (sysfile_getpos_64(x->handle, &pos) || sysfile_geteof_64(x->handle, &eof)) return 0;
    int64_t left = eof - pos;
    if (left <= 0) return 0;
    // Capping before the allocation keeps the block no larger than the rest of the file. For
    // example, at position 90 of 100 bytes, a request for 50 gets 10.
    if (want > left) want = left;
    auto *buf = (unsigned char *)sysmem_newptr((t_ptr_size)want);
    if (!buf) return 0;
    t_ptr_size n = (t_ptr_size)want;
    t_noxerr e = sysfile_read(x->handle, &n, buf);
    // An end-of-file error that still delivered bytes counts as success. Zero bytes frees the
    // block so that *out stays null.
    if ((e && e != SYSFILE_ERR_EOF) || n == 0) {
        sysmem_freeptr(buf);
        return 0;
    }
    *out = buf;
    return n;
}

// Hands an array of atoms back through the return atom; nothing for none.
void answer_atoms(t_atom *rv, t_atom *atoms, long n)
{
    // A zero count or no return atom leaves rv untouched, so the caller gets no answer at all
    // rather than an empty array.
    if (n > 0 && rv) atom_setobj(rv, atomarray_new(n, atoms));
}

long count_arg(long argc, t_atom *argv)
{
    // The first argument is the count. No arguments gives 0, which every reader treats as nothing
    // to read.
    return argc > 0 && argv ? (long)atom_getlong(argv) : 0;
}

// byte answers integers 0..255; chr answers one-character symbols; the rest are read at 2, 4 or 8
// bytes in the object's byte order.
enum class Kind { byte, chr, int16, int32, float32, float64 };

int width_of(Kind k)
{
    // byte and chr fall to the default width of 1.
    switch (k) {
    case Kind::int16: return 2;
    case Kind::int32:
    case Kind::float32: return 4;
    case Kind::float64: return 8;
    default: return 1;
    }
}

// The shared read of counted values: count × width bytes at most, whole values only.
void read_values(t_obfile *x, long argc, t_atom *argv, t_atom *rv, Kind kind)
{
    long count = count_arg(argc, argv);
    int width = width_of(kind);
    // A non-positive count or a closed file returns without touching rv.
    if (count <= 0 || !x->handle) return;
    // Capped by what the file holds before it is multiplied, so a huge count cannot overflow.
    int64_t eof = 0;
    if (sysfile_geteof_64(x->handle, &eof)) return;
    // For example, with eof 10, width 4 and count 1000, 1000 > 10/4+1 = 3, so want = 14, and
    // read_block then caps that at the bytes left. With count 2 the test fails, so want = 8.
    int64_t want = (int64_t)count > eof / width + 1 ? eof + width : (int64_t)count * width;
    unsigned char *buf = nullptr;
    t_ptr_size got = read_block(x, want, &buf);
    // A trailing partial value is dropped: 10 bytes at width 4 gives 2 values.
    long n = (long)(got / (t_ptr_size)width);
    if (n > count) n = count;
    if (!buf) return;
    // When not even one whole value was read, n is 0 and no atoms are made, so the block is freed
    // and nothing is answered.
    auto *atoms = n > 0 ? (t_atom *)sysmem_newptr(sizeof(t_atom) * (t_ptr_size)n) : nullptr;
    if (!atoms) {
        sysmem_freeptr(buf);
        return;
    }
    // The byte order is looked up once per call, not once per value.
    bool swap = swapped(x);
    for (long i = 0; i < n; ++i) {
        unsigned char v[8];
        // Copying into the local array before decoding avoids reading a multi-byte type at an
        // unaligned address inside buf.
        memcpy(v, buf + i * width, (size_t)width);
        if (swap) swap_bytes(v, width);
        switch (kind) {
        // v is unsigned, so the byte's value stays in 0..255.
        case Kind::byte: atom_setlong(atoms + i, v[0]); break;
        case Kind::chr: atom_setsym(atoms + i, byte2symchar(v[0])); break;
        // The value is signed after any swap: the bytes FF FF answer -1.
        case Kind::int16: { int16_t a; memcpy(&a, v, 2); atom_setlong(atoms + i, a); break; }
        case Kind::int32: { int32_t a; memcpy(&a, v, 4); atom_setlong(atoms + i, a); break; }
        case Kind::float32: { float a; memcpy(&a, v, 4); atom_setfloat(atoms + i, a); break; }
        case Kind::float64: { double a; memcpy(&a, v, 8); atom_setfloat(atoms + i, a); break; }
        }
    }
    answer_atoms(rv, atoms, n);
    sysmem_freeptr(atoms);
    sysmem_freeptr(buf);
}

// ---- writing ------------------------------------------------------------------------------------

// Writes the bytes at the position; answers the count written.
t_ptr_size write_block(t_obfile *x, const void *bytes, t_ptr_size n)
{
    // Writing nothing answers 0 without calling sysfile_write.
    if (!x->handle || !n) return 0;
    t_ptr_size done = n;
    // Any write error answers 0, whatever the done count holds.
    if (sysfile_write(x->handle, &done, bytes)) return 0;
    return done;
}

void answer_long(t_atom *rv, t_atom_long v)
{
    if (rv) atom_setlong(rv, v);
}

void write_values(t_obfile *x, long argc, t_atom *argv, t_atom *rv, Kind kind)
{
    // Bad input still answers 0 in rv, so the caller always gets a count.
    if (!x->handle || argc <= 0 || !argv) {
        answer_long(rv, 0);
        return;
    }
    int width = width_of(kind);
    // argc values of width bytes each, laid out in argument order.
    auto *buf = (unsigned char *)sysmem_newptr((t_ptr_size)argc * (t_ptr_size)width);
    if (!buf) {
        answer_long(rv, 0);
        return;
    }
    bool swap = swapped(x);
    for (long i = 0; i < argc; ++i) {
        unsigned char *v = buf + i * width;
        t_atom *a = argv + i;
        switch (kind) {
        // Only the low 8 bits survive: 300 writes 44.
        case Kind::byte: v[0] = (unsigned char)atom_getlong(a); break;
        // A non-symbol atom writes a zero byte; a symbol writes the first byte of its name.
        case Kind::chr: v[0] = atom_gettype(a) == atomtype_sym ? symchar2byte(atom_getsym(a)) : 0; break;
        // The cast keeps the low 16 bits: 70000 writes 4464.
        case Kind::int16: { int16_t n = (int16_t)atom_getlong(a); memcpy(v, &n, 2); break; }
        case Kind::int32: { int32_t n = (int32_t)atom_getlong(a); memcpy(v, &n, 4); break; }
        case Kind::float32: { float n = (float)atom_getfloat(a); memcpy(v, &n, 4); break; }
        case Kind::float64: { double n = atom_getfloat(a); memcpy(v, &n, 8); break; }
        }
        // Swapping after encoding leaves each slot in the file's byte order before the single
        // write.
        if (swap) swap_bytes(v, width);
    }
    t_ptr_size done = write_block(x, buf, (t_ptr_size)argc * (t_ptr_size)width);
    sysmem_freeptr(buf);
    // Only whole values count: 7 bytes written at width 4 answer 1.
    answer_long(rv, (t_atom_long)(done / (t_ptr_size)width));
}

// Writes a symbol's characters, then the line break when asked; answers the characters written.
void write_text(t_obfile *x, long argc, t_atom *argv, t_atom *rv, bool line)
{
    if (!x->handle || argc <= 0 || !argv) {
        answer_long(rv, 0);
        return;
    }
    // A non-symbol first argument writes no characters, though writeline still writes the break.
    const char *text = atom_gettype(argv) == atomtype_sym ? atom_getsym(argv)->name : "";
    std::string bytes = text;
    size_t chars = bytes.size();
    if (line) {
        // A null line break counts as native. Everything other than "dos" and "mac", including
        // "unix" and "native", writes a single LF.
        const char *lb = x->linebreak ? x->linebreak->name : "native";
        bytes += !strcmp(lb, "dos") ? "\r\n" : !strcmp(lb, "mac") ? "\r" : "\n";
    }
    t_ptr_size done = write_block(x, bytes.data(), (t_ptr_size)bytes.size());
    // The answer never counts the line break. "abc" with CRLF writes 5 bytes and answers 3, and a
    // short write of 2 bytes answers 2.
    answer_long(rv, (t_atom_long)(done < chars ? done : chars));
}

// ---- opening ------------------------------------------------------------------------------------

// Creates a file that was not found: in the folder named before the name's last separator; a name
// without one goes into the folder already known, else into the default path.
short create_file(t_obfile *x, const char *name, short known, uint32_t type, short *usedpath,
                  std::string *usedname)
{
    std::string n = name;
    // The three separators of every path style: slash, colon and backslash.
    size_t cut = n.find_last_of("/:\\");
    short folder = 0;
    std::string file = n;
    if (cut == std::string::npos) {
        // known is 0 when the search found nothing, so a bare name goes into the default folder.
        folder = known ? known : path_getdefault();
    } else {
        std::string before = n.substr(0, cut);
        file = n.substr(cut + 1);
        // "/name" has nothing before the cut; the root "/" is used instead of an empty folder
        // name.
        if (before.empty() && n[cut] == '/') before = "/";
        char rest[MAX_PATH_CHARS] = "";
        // An empty file name ("dir/") fails. So does a folder part that cannot be resolved to an
        // existing folder; a non-empty rest means it resolved to a file in a folder instead.
        if (file.empty() || path_frompathname(before.c_str(), &folder, rest) || rest[0]) return -1;
    }
    t_sysfile *h = nullptr;
    // The four-char file type goes to the new file.
    short err = path_createsysfile(file.c_str(), folder, type, &h);
    // An error code is passed on as is; no error but no handle still fails with -1.
    if (err || !h) return err ? err : -1;
    x->handle = h;
    *usedpath = folder;
    *usedname = file;
    return 0;
}

short obfile_doopen(t_obfile *x)
{
    // Taken before the close: an empty filetype yields the code of "TEXT", and a search may
    // replace it below.
    uint32_t type = filetype_code(x);
    // Any open handle is closed first, so a failed reopen leaves the object closed, with isopen 0.
    close_handle(x);
    const char *given = x->filename && x->filename->name ? x->filename->name : "";
    // No name: -1, and nothing is opened.
    if (!*given) return -1;

    char name[MAX_PATH_CHARS];
    // The search may rewrite name, so it works on a bounded copy of the given name.
    strncpy_zero(name, given, sizeof(name));
    short path = x->path;
    bool found;
    short searcherr = -1;
    // Path 0 means "not found yet": search with the type list. A known path is only checked for
    // the name.
    if (!path) {
        uint32_t types[OBFILE_MAXTYPES];
        // numtypes can be set through the typelist attribute, so it is clamped to
        // 0..OBFILE_MAXTYPES before it indexes typelist.
        long nt = x->numtypes < 0 ? 0 : x->numtypes > OBFILE_MAXTYPES ? OBFILE_MAXTYPES : (long)x->numtypes;
        for (long i = 0; i < nt; ++i) types[i] = code_of(x->typelist[i]);
        uint32_t foundtype = 0;
        searcherr = locatefile_extended(name, &path, &foundtype, types, (short)nt);
        found = searcherr == 0;
        // A found type replaces the requested one and becomes filetype below.
        if (found && foundtype) type = foundtype;
        if (!found) {
            // After a failed search, create_file starts from the given name and the default folder
            // rather than anything the search left behind.
            path = 0;
            strncpy_zero(name, given, sizeof(name));
        }
    } else {
        found = path_exists(path, name) != 0;
    }

    // A null access counts as "read".
    const char *access = x->access ? x->access->name : "read";
    std::string usedname = name;
    short usedpath = path;
    short err;
    if (!strcmp(access, "read")) {
        // Read access never creates. It answers the search's error, or -1 when a known path lacked
        // the file.
        if (!found) return searcherr ? searcherr : -1;
        err = path_opensysfile(name, path, &x->handle, 1);
    } else if (found) {
        // An existing file opens with 2 for "write" and 3 for any other non-read access word.
        err = path_opensysfile(name, path, &x->handle, !strcmp(access, "write") ? 2 : 3);
    } else {
        // The given name is passed, not the searched copy, so a folder part in it chooses where
        // the file is created.
        err = create_file(x, given, path, type, &usedpath, &usedname);
    }
    // A failure must leave no handle behind, since close_handle and every reader test it.
    if (err || !x->handle) {
        x->handle = nullptr;
        return err ? err : -1;
    }
    x->isopen = 1;
    x->filetype = symbol_of_code(type);
    // Only the last component is kept as filename, with the folder in path. For example, a created
    // "notes/a.txt" stores "a.txt" and the id of notes.
    size_t cut = usedname.find_last_of("/:\\");
    x->filename = gensym(cut == std::string::npos ? usedname.c_str() : usedname.c_str() + cut + 1);
    x->path = usedpath;
    return 0;
}

// ---- methods (each answers in its return atom) ----------------------------------------------------

#define OBFILE_METHOD(fn) \
    t_noxerr fn(t_obfile *x, t_symbol *, [[maybe_unused]] long argc, [[maybe_unused]] t_atom *argv, \
                [[maybe_unused]] t_atom *rv)

OBFILE_METHOD(obfile_open)
{
    // Answers 0 on success, else the error code from the search, open or create.
    answer_long(rv, obfile_doopen(x));
    return 0;
}

OBFILE_METHOD(obfile_close)
{
    close_handle(x);
    return 0;
}

OBFILE_METHOD(obfile_readbytes) { read_values(x, argc, argv, rv, Kind::byte); return 0; }
OBFILE_METHOD(obfile_readchars) { read_values(x, argc, argv, rv, Kind::chr); return 0; }
OBFILE_METHOD(obfile_readint16) { read_values(x, argc, argv, rv, Kind::int16); return 0; }
OBFILE_METHOD(obfile_readint32) { read_values(x, argc, argv, rv, Kind::int32); return 0; }
OBFILE_METHOD(obfile_readfloat32) { read_values(x, argc, argv, rv, Kind::float32); return 0; }
OBFILE_METHOD(obfile_readfloat64) { read_values(x, argc, argv, rv, Kind::float64); return 0; }

OBFILE_METHOD(obfile_readstring)
{
    unsigned char *buf = nullptr;
    // A missing or non-positive count reads nothing, and rv is not set.
    t_ptr_size n = read_block(x, count_arg(argc, argv), &buf);
    if (!buf) return 0;
    std::string s((const char *)buf, n);
    sysmem_freeptr(buf);
    if (rv) atom_setsym(rv, gensym(s.c_str())); // up to the first zero byte
    return 0;
}

OBFILE_METHOD(obfile_readline)
{
    // Without an argument at most 512 bytes are scanned for the line's end.
    long max = argc > 0 && argv ? (long)atom_getlong(argv) : 512;
    if (!x->handle || max <= 0) return 0;
    int64_t start = 0;
    // The start is kept so that the position can be put just past the line break afterwards.
    if (sysfile_getpos_64(x->handle, &start)) return 0;
    unsigned char *buf = nullptr;
    t_ptr_size n = read_block(x, max, &buf);
    if (!buf) return 0;
    t_ptr_size end = 0;
    while (end < n && buf[end] != '\r' && buf[end] != '\n') ++end;
    // With no CR or LF among the bytes read, the position stays after everything read and the
    // whole block is answered as the line.
    if (end < n) {
        // For example, "ab\r\ncd" gives end 2 and next 4, so the position moves to start+4 and
        // "ab" is answered.
        t_ptr_size next = end + 1;
        if (buf[end] == '\r') {
            if (next < n) {
                if (buf[next] == '\n') ++next;
            } else {
                // The CR ended what was read: an LF right after it belongs to this break too.
                unsigned char lf = 0;
                t_ptr_size one = 1;
                // When the extra byte is not LF, the setpos below still moves the position back to
                // start+next, so that byte is read again later.
                if (!sysfile_read(x->handle, &one, &lf) && one == 1 && lf == '\n') ++next;
            }
        }
        sysfile_setpos_64(x->handle, SYSFILE_FROMSTART, start + (int64_t)next);
    }
    std::string line((const char *)buf, end);
    sysmem_freeptr(buf);
    if (rv) atom_setsym(rv, gensym(line.c_str()));
    return 0;
}

OBFILE_METHOD(obfile_writebytes) { write_values(x, argc, argv, rv, Kind::byte); return 0; }
OBFILE_METHOD(obfile_writechars) { write_values(x, argc, argv, rv, Kind::chr); return 0; }
OBFILE_METHOD(obfile_writeint16) { write_values(x, argc, argv, rv, Kind::int16); return 0; }
OBFILE_METHOD(obfile_writeint32) { write_values(x, argc, argv, rv, Kind::int32); return 0; }
OBFILE_METHOD(obfile_writefloat32) { write_values(x, argc, argv, rv, Kind::float32); return 0; }
OBFILE_METHOD(obfile_writefloat64) { write_values(x, argc, argv, rv, Kind::float64); return 0; }
OBFILE_METHOD(obfile_writestring) { write_text(x, argc, argv, rv, false); return 0; }
OBFILE_METHOD(obfile_writeline) { write_text(x, argc, argv, rv, true); return 0; }

// ---- attributes ---------------------------------------------------------------------------------

t_noxerr answer_attr_long(long *ac, t_atom **av, t_atom_long v)
{
    char alloc;
    // atom_alloc supplies the storage for the single answer atom; a failure answers
    // NOX_ERR_GENERIC.
    if (atom_alloc(ac, av, &alloc)) return NOX_ERR_GENERIC;
    atom_setlong(*av, v);
    *ac = 1;
    return NOX_ERR_NONE;
}

t_symbol *first_sym(long ac, t_atom *av)
{
    // No arguments or a non-symbol first atom gives the empty symbol.
    return ac > 0 && av && atom_gettype(av) == atomtype_sym ? atom_getsym(av) : empty();
}

t_noxerr obfile_setfilename(t_obfile *x, void *, long ac, t_atom *av)
{
    t_symbol *s = first_sym(ac, av);
    // A new name is looked for afresh, not in the folder of the old one.
    if (s != x->filename) x->path = 0;
    // Setting the same symbol again keeps the known folder, so a reopen goes straight to it.
    x->filename = s;
    return NOX_ERR_NONE;
}

t_noxerr obfile_setbyteorder(t_obfile *x, void *, long ac, t_atom *av)
{
    // A word outside the list is stored as "native", as for linebreak below; access falls back to
    // "read".
    x->byteorder = pick_byteorder(first_sym(ac, av));
    return NOX_ERR_NONE;
}

t_noxerr obfile_setlinebreak(t_obfile *x, void *, long ac, t_atom *av)
{
    x->linebreak = pick_linebreak(first_sym(ac, av));
    return NOX_ERR_NONE;
}

t_noxerr obfile_setaccess(t_obfile *x, void *, long ac, t_atom *av)
{
    x->access = pick_access(first_sym(ac, av));
    return NOX_ERR_NONE;
}

// Read-only attributes keep their value whoever sets them.
t_noxerr obfile_setnothing(t_obfile *, void *, long, t_atom *)
{
    return NOX_ERR_NONE;
}

t_noxerr obfile_getfoldername(t_obfile *x, void *, long *ac, t_atom **av)
{
    char alloc;
    if (atom_alloc(ac, av, &alloc)) return NOX_ERR_GENERIC;
    char full[MAX_PATH_CHARS] = "";
    // No folder yet, or a failed conversion, answers an empty name.
    if (!x->path || path_toabsolutesystempath(x->path, "", full)) full[0] = 0;
    atom_setsym(*av, gensym(full));
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr obfile_getposition(t_obfile *x, void *, long *ac, t_atom **av)
{
    int64_t pos = 0;
    // A closed file or a failed query reports position 0.
    if (!x->handle || sysfile_getpos_64(x->handle, &pos)) pos = 0;
    return answer_attr_long(ac, av, pos);
}

t_noxerr obfile_setposition(t_obfile *x, void *, long ac, t_atom *av)
{
    // The value is an absolute offset from the start of the file; a closed file ignores it.
    if (x->handle && ac > 0 && av) sysfile_setpos_64(x->handle, SYSFILE_FROMSTART, atom_getlong(av));
    return NOX_ERR_NONE;
}

t_noxerr obfile_geteof(t_obfile *x, void *, long *ac, t_atom **av)
{
    int64_t len = 0;
    // A closed file or a failed query reports length 0.
    if (!x->handle || sysfile_geteof_64(x->handle, &len)) len = 0;
    return answer_attr_long(ac, av, len);
}

t_noxerr obfile_seteof(t_obfile *x, void *, long ac, t_atom *av)
{
    // A negative length or a closed file leaves the file unchanged.
    if (x->handle && ac > 0 && av && atom_getlong(av) >= 0) sysfile_seteof_64(x->handle, atom_getlong(av));
    return NOX_ERR_NONE;
}

} // namespace

extern "C" {

t_symbol *byte2symchar(unsigned char c)
{
    // A table slot still empty means the table was never built, as before the first object, so
    // init runs here.
    if (!s_chars[c]) obfile_init();
    // If init still filled nothing, the empty symbol is answered instead of null.
    return s_chars[c] ? s_chars[c] : empty();
}

unsigned char symchar2byte(t_symbol *s)
{
    // Only the first byte counts: "xyz" gives 'x'; a null symbol or name gives 0.
    return s && s->name ? (unsigned char)s->name[0] : 0;
}

t_obfile *obfile_new(t_symbol *, long argc, t_atom *argv)
{
    obfile_init();
    // No class, because class creation failed, means no object.
    if (!s_class) return nullptr;
    auto *x = (t_obfile *)object_alloc(s_class);
    if (!x) return nullptr;
    // Defaults first, so that any argument missing below leaves a defined value.
    x->filename = empty();
    x->path = 0;
    x->numtypes = 0;
    x->filetype = empty();
    x->byteorder = gensym("native");
    x->linebreak = gensym("native");
    x->access = gensym("read");
    x->isopen = 0;
    x->handle = nullptr;
    // Arguments are positional: the file name, the access word, then the file types.
    if (argc > 0 && argv) x->filename = first_sym(1, argv);
    if (argc > 1 && argv) x->access = pick_access(first_sym(1, argv + 1));
    // Non-symbol type arguments are skipped, and no more than OBFILE_MAXTYPES are kept.
    for (long i = 2; i < argc && x->numtypes < OBFILE_MAXTYPES; ++i)
        if (atom_gettype(argv + i) == atomtype_sym) x->typelist[x->numtypes++] = atom_getsym(argv + i);
    if (x->numtypes) x->filetype = x->typelist[0];
    // The open's result is dropped; the object is returned either way, and isopen shows whether
    // the file opened.
    obfile_doopen(x);
    return x;
}

void obfile_free(t_obfile *x)
{
    // Freeing closes the handle; a null object is ignored.
    if (x) close_handle(x);
}

void obfile_init(void)
{
    if (s_class) return;
    // The symbol table is filled before the class is made, so byte2symchar works even if class_new
    // fails.
    for (int i = 0; i < 256; ++i) {
        char s[2] = {(char)i, 0};
        s_chars[i] = gensym(s);
    }
    t_noxclass *c = class_new("obfile", as_method(obfile_new), as_method(obfile_free), sizeof(t_obfile),
                              nullptr, atomtype_gimme, 0);
    if (!c) return;
    const struct {
        const char *name;
        method fn;
    } methods[] = {
        {"open", as_method(obfile_open)},           {"close", as_method(obfile_close)},
        {"readbytes", as_method(obfile_readbytes)}, {"readchars", as_method(obfile_readchars)},
        {"readstring", as_method(obfile_readstring)}, {"readline", as_method(obfile_readline)},
        {"readint16", as_method(obfile_readint16)}, {"readint32", as_method(obfile_readint32)},
        {"readfloat32", as_method(obfile_readfloat32)}, {"readfloat64", as_method(obfile_readfloat64)},
        {"writebytes", as_method(obfile_writebytes)}, {"writechars", as_method(obfile_writechars)},
        {"writestring", as_method(obfile_writestring)}, {"writeline", as_method(obfile_writeline)},
        {"writeint16", as_method(obfile_writeint16)}, {"writeint32", as_method(obfile_writeint32)},
        {"writefloat32", as_method(obfile_writefloat32)}, {"writefloat64", as_method(obfile_writefloat64)},
    };
    // Each method is called with the typed arguments and a return atom for its answer.
    for (const auto &m : methods) class_addmethod(c, m.fn, m.name, atomtype_gimmeback, 0);

    t_symbol *sym = gensym("symbol"), *lng = gensym("long");
    // Both flags are used together to mark foldername and isopen as read-only.
    const long readonly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    // filename has its own setter so that changing the name also clears the known folder.
    class_addattr(c, attr_offset_new("filename", sym, 0, nullptr, as_method(obfile_setfilename),
                                     (long)offsetof(t_obfile, filename)));
    class_addattr(c, attribute_new("foldername", sym, readonly, as_method(obfile_getfoldername),
                                   as_method(obfile_setnothing)));
    // typelist has no custom setter: the count is written to numtypes and the symbols to typelist
    // directly.
    class_addattr(c, attr_offset_array_new("typelist", sym, OBFILE_MAXTYPES, 0, nullptr, nullptr,
                                           (long)offsetof(t_obfile, numtypes), (long)offsetof(t_obfile, typelist)));
    class_addattr(c, attr_offset_new("filetype", sym, 0, nullptr, nullptr, (long)offsetof(t_obfile, filetype)));
    class_addattr(c, attr_offset_new("byteorder", sym, 0, nullptr, as_method(obfile_setbyteorder),
                                     (long)offsetof(t_obfile, byteorder)));
    class_addattr(c, attr_offset_new("linebreak", sym, 0, nullptr, as_method(obfile_setlinebreak),
                                     (long)offsetof(t_obfile, linebreak)));
    class_addattr(c, attr_offset_new("access", sym, 0, nullptr, as_method(obfile_setaccess),
                                     (long)offsetof(t_obfile, access)));
    // isopen reads the field directly, while its setter ignores every value.
    class_addattr(c, attr_offset_new("isopen", lng, readonly, nullptr, as_method(obfile_setnothing),
                                     (long)offsetof(t_obfile, isopen)));
    // position and eof hold no field; their getters and setters go straight to the open handle.
    class_addattr(c, attribute_new("position", lng, 0, as_method(obfile_getposition), as_method(obfile_setposition)));
    class_addattr(c, attribute_new("eof", lng, 0, as_method(obfile_geteof), as_method(obfile_seteof)));
    class_register(gensym("nobox"), c);
    // Set last, after registration, so a class missing any part is never published.
    s_class = c;
}

} // extern "C"
