// The message buffer: storage, appending, reading with cursors, the text writer and reader,
// files and evaluation.
#include "core/formats/binbuf.h"
#include "core/kernel/loadbang_queue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files/fileops.h"
#include "core/files/sysfile.h"
#include "core/formats/oldbinary.h"
#include "core/formats/patcher_limits.h"
#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"

// Set to 1 by binbuf_insq when the storage can't grow, and reset to 0 at the start of every text
// parse, so after a parse it tells whether any group failed to fit.
long g_binbuf_error = 0;
// When nonzero, float_display_form applies its display correction to runs of nines or zeros; when
// zero, only trailing zeros are trimmed.
long g_binbuf_floatfix = 1;

namespace {

// Made on first use by binbuf_initclass; binbuf_new returns null while it is still null.
t_noxclass *s_binbuf_class = nullptr;
// Incremented by pad_args on every binbuf_eval and binbuf_eval_dynamic, so each evaluation gets a
// fresh value (1 on the first) as argument 0.
long s_evalcounter = 0;

// Types whose atoms carry an 8-byte value in the storage.
inline bool has_value(long t)
{
    // Atoms of these types take an 8-byte slot in the value area after the type bytes; any other
    // storable type, such as a comma or semicolon, is only its type byte, and reads back with
    // value 0.
    return t == atomtype_long || t == atomtype_float || t == atomtype_sym || t == atomtype_obj ||
           t == atomtype_dollar || t == atomtype_dollsym;
}
// A type must fit in one nonzero byte, because a zero type byte marks the end of the atoms for
// binbuf_getatom.
inline bool storable(long t) { return t > 0 && t < 256; }

// The storage begins with one type byte per atom, padded with zeros up to b_valoffset; the 8-byte
// values follow from b_valoffset to b_size.
inline unsigned char *types_of(t_binbuf *x) { return reinterpret_cast<unsigned char *>(*x->b_text); }
inline long value_bytes(t_binbuf *x) { return x->b_size - x->b_valoffset; }

bool valid(t_binbuf *x) { return x && x->b_text && *x->b_text; }

// Casts a function to the class system's method pointer type, passing through a plain function
// pointer type on the way.
template <class F> inline method M(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f));
}

bool s_binbuf_registered = false;

// Two steps. The class is made once, but registration is tried again on each call until the
// registry exists, and a duplicate also counts as registered so it is not tried again.
void binbuf_initclass()
{
    if (!s_binbuf_class) {
        t_noxclass *c = class_new("binbuf", M(binbuf_new), M(binbuf_free), static_cast<t_atom_long>(sizeof(t_binbuf)),
                                  nullptr, 0);
        if (!c)
            return;
        class_addmethod(c, M(binbuf_set), "set", atomtype_gimme, 0);
        class_addmethod(c, M(binbuf_append), "append", atomtype_gimme, 0);
        s_binbuf_class = c;
    }
    // Registered once the class registry exists (buffers may be made before it).
    if (!s_binbuf_registered && g_nox_classregistry) {
        t_noxerr err = class_register(gensym("nobox"), s_binbuf_class);
        s_binbuf_registered = (err == 0 || err == NOX_ERR_DUPLICATE);
    }
}

// Drops backslashes from a name: each escapes the next character; a final lone one goes.
t_symbol *unbackslash(t_symbol *s)
{
    if (!s || !s->name || !std::strchr(s->name, '\\'))
        return s;
    std::string out;
    for (const char *p = s->name; *p; p++) {
        if (*p == '\\') {
            if (p[1])
                out += *++p;
            continue;
        }
        out += *p;
    }
    return gensym(out.c_str());
}

} // namespace

extern "C" {

// ---- creation ---------------------------------------------------------------------------------

t_binbuf *binbuf_new(void)
{
    binbuf_initclass();
    if (!s_binbuf_class)
        return nullptr;
    t_binbuf *x = static_cast<t_binbuf *>(object_alloc(s_binbuf_class));
    if (!x)
        return nullptr;
    // Eight zero bytes form an empty type area with no values, so b_valoffset and b_size are both
    // 8, the same layout binbuf_clear restores.
    x->b_text = sysmem_newhandleclear(8);
    if (!x->b_text) {
        object_free(x);
        return nullptr;
    }
    x->b_valoffset = 8;
    x->b_count = 0;
    x->b_size = 8;
    return x;
}

// Releases only the atom storage. The object memory itself is handled by the object system, which
// calls this as the class's free method.
void binbuf_free(t_binbuf *x)
{
    if (x && x->b_text) {
        sysmem_freehandle(x->b_text);
        x->b_text = nullptr;
    }
}

// Returns the buffer to the empty layout of binbuf_new, and makes new storage if the old storage
// was released.
void binbuf_clear(t_binbuf *x)
{
    if (!x)
        return;
    if (!x->b_text)
        x->b_text = sysmem_newhandleclear(8);
    else
        sysmem_resizehandle(x->b_text, 8);
    if (x->b_text && *x->b_text)
        std::memset(*x->b_text, 0, 8);
    x->b_valoffset = 8;
    x->b_count = 0;
    x->b_size = 8;
}

// ---- appending ----------------------------------------------------------------------------------

long binbuf_insq(t_binbuf *x, long argc, const t_atom *argv, long spare, long growonly)
{
    if (!valid(x))
        return -1;
    if (argc <= 0 || !argv)
        return 0;
    long n = 0, values = 0;
    for (long i = 0; i < argc; i++) {
        if (!storable(argv[i].type))
            continue;
        n++;
        if (has_value(argv[i].type))
            values++;
    }
    if (n == 0)
        return 0;
    // Caps the atom count; past it the append fails with a warning and the error flag set.
    const long kLimit = (1L << 40);
    if (x->b_count + n >= kLimit) {
        warn("couldn't grow binbuf to %ld", x->b_size + values * 8);
        g_binbuf_error = 1;
        return -1;
    }
    // Rounds up to a multiple of 8 that is strictly above the new count, so at least one zero type
    // byte always follows the last atom. For example, with 5 atoms plus 4 new ones, need is
    // ((9)/8+1)*8 = 16.
    long need = ((x->b_count + n) / 8 + 1) * 8;
    long newoff = x->b_valoffset;
    if (newoff < need) {
        newoff = need;
        // The spare room is (need/32)*8 bytes: nothing while need is below 32, and 16 extra when
        // need is 64, giving 80.
        if (spare)
            newoff += (need / 32) * 8;
    }
    long grow = newoff - x->b_valoffset;
    long newtotal = x->b_size + values * 8 + grow;
    long have = static_cast<long>(sysmem_handlesize(x->b_text));
    if (!growonly || newtotal >= have) {
        // With growonly it first asks for 25% above the exact size; if that fails it tries the
        // exact newtotal. Only a failure at the exact size is reported.
        long want = growonly ? newtotal + newtotal / 4 : newtotal;
        if (sysmem_resizehandle(x->b_text, static_cast<t_ptr_size>(want)) != 0 &&
            (want == newtotal || sysmem_resizehandle(x->b_text, static_cast<t_ptr_size>(newtotal)) != 0)) {
            warn("couldn't grow binbuf to %ld", newtotal);
            g_binbuf_error = 1;
            return -1;
        }
    }
    char *base = *x->b_text;
    // The values move up before any type byte is written, because the widened type area overlaps
    // where the old values began.
    if (grow > 0 && value_bytes(x) > 0)
        std::memmove(base + newoff, base + x->b_valoffset, static_cast<size_t>(value_bytes(x)));
    long vend = newoff + value_bytes(x);
    long ti = x->b_count;
    for (long i = 0; i < argc; i++) {
        long t = argv[i].type;
        if (!storable(t))
            continue;
        base[ti++] = static_cast<char>(t);
        if (has_value(t)) {
            // Copies the atom's 8-byte value unchanged, whatever its type.
            std::memcpy(base + vend, &argv[i].value, 8);
            vend += 8;
        }
    }
    // Zeroes the rest of the type area, so the padding reads as end-of-atoms.
    std::memset(base + ti, 0, static_cast<size_t>(newoff - ti));
    x->b_count = ti;
    x->b_valoffset = newoff;
    x->b_size = vend;
    return 0;
}

// Rewrites symbol atoms from text, in place. "$1" to "$9" alone become dollar atoms with that
// number. "$" followed by a digit from 1 to 9 and then a non-digit becomes a dollsym holding the
// name after the "$", for example "$1-x" gives "1-x". A name beginning with "," or ";" becomes a
// comma or semicolon atom. All other names, including "$12", only lose their backslashes.
void binbuf_convertsyms(long argc, t_atom *argv)
{
    if (!argv)
        return;
    for (long i = 0; i < argc; i++) {
        t_atom *a = argv + i;
        if (a->type != atomtype_sym || !a->value.w_sym || !a->value.w_sym->name)
            continue;
        const char *s = a->value.w_sym->name;
        if (s[0] == '$') {
            if (s[1] >= '1' && s[1] <= '9') {
                if (!s[2]) {
                    a->type = atomtype_dollar;
                    a->value.w_long = s[1] - '0';
                    continue;
                }
                if (!(s[2] >= '1' && s[2] <= '9')) {
                    a->type = atomtype_dollsym;
                    a->value.w_sym = unbackslash(gensym(s + 1));
                    continue;
                }
            }
            a->value.w_sym = unbackslash(a->value.w_sym);
        } else if (s[0] == ',' || s[0] == ';') {
            a->type = s[0] == ',' ? atomtype_comma : atomtype_semicolon;
            a->value.w_long = 0;
        } else {
            a->value.w_sym = unbackslash(a->value.w_sym);
        }
    }
}

// Replaces the contents. It converts argv in place (so the caller's atoms change) and appends
// without spare room. It always returns null.
void *binbuf_set(t_binbuf *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x)
        return nullptr;
    binbuf_clear(x);
    if (argc > 0 && argv) {
        binbuf_convertsyms(argc, argv);
        binbuf_insq(x, argc, argv, 0, 0);
    }
    return nullptr;
}

// Same conversion as binbuf_set, but it keeps the contents and asks binbuf_insq for spare room,
// since appends tend to repeat.
void *binbuf_append(t_binbuf *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc <= 0 || !argv)
        return nullptr;
    binbuf_convertsyms(argc, argv);
    binbuf_insq(x, argc, argv, 1, 0);
    return nullptr;
}

void binbuf_addsym(t_binbuf *x, t_symbol *s)
{
    t_atom a;
    // A null symbol is stored as the symbol with an empty name.
    atom_setsym(&a, s ? s : gensym(""));
    binbuf_append(x, nullptr, 1, &a);
}

// Appends one message followed by a semicolon, truncated to BINBUF_MAXMESSAGE atoms. Here "#"
// forms become dollar atoms, with 0 allowed: "#0" gives dollar 0, "#2x" gives dollsym "2x", and
// "#12" stays a symbol. Unlike binbuf_convertsyms, it removes no backslashes.
void *binbuf_insert(t_binbuf *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc <= 0 || !argv)
        return nullptr;
    if (argc > BINBUF_MAXMESSAGE) {
        warn("message too long");
        argc = BINBUF_MAXMESSAGE;
    }
    for (long i = 0; i < argc; i++) {
        t_atom *a = argv + i;
        if (a->type != atomtype_sym || !a->value.w_sym || !a->value.w_sym->name)
            continue;
        const char *s = a->value.w_sym->name;
        if (s[0] != '#' || !(s[1] >= '0' && s[1] <= '9'))
            continue;
        if (!s[2]) {
            a->type = atomtype_dollar;
            a->value.w_long = s[1] - '0';
        } else if (!(s[2] >= '0' && s[2] <= '9')) {
            a->type = atomtype_dollsym;
            a->value.w_sym = gensym(s + 1);
        }
    }
    // The semicolon is added only when the message itself was stored, so a failed append leaves no
    // stray separator.
    if (binbuf_insq(x, argc, argv, 1, 0) == 0) {
        t_atom semi;
        semi.type = atomtype_semicolon;
        semi.value.w_long = 0;
        binbuf_insq(x, 1, &semi, 1, 0);
    }
    return nullptr;
}

// Appends an array of t_atom_long stored in a handle as long atoms. count is clamped to what the
// handle holds, and the atoms are appended 128 at a time. On a failed group it stops, and the
// groups already appended stay.
void binbuf_inshandle(t_binbuf *x, t_handle h, long count)
{
    if (!x || !h || !*h || count <= 0)
        return;
    long have = static_cast<long>(sysmem_handlesize(h) / sizeof(t_atom_long));
    if (count > have)
        count = have;
    t_atom group[128];
    for (long i = 0; i < count; i += 128) {
        long n = count - i < 128 ? count - i : 128;
        const t_atom_long *v = reinterpret_cast<const t_atom_long *>(*h) + i;
        for (long k = 0; k < n; k++)
            atom_setlong(group + k, v[k]);
        if (binbuf_insq(x, n, group, 0, 0) != 0)
            return;
    }
}

// Appends the message "nox v2;" through binbuf_insert.
void binbuf_version(t_binbuf *x)
{
    t_atom a[2];
    atom_setsym(a, gensym("nox"));
    atom_setsym(a + 1, gensym("v2"));
    binbuf_insert(x, nullptr, 2, a);
}

// ---- reading ------------------------------------------------------------------------------------

long binbuf_getatom(t_binbuf *x, long *typeoffset, long *valueoffset, t_atom *a)
{
    if (a) {
        a->type = atomtype_none;
        a->value.w_long = 0;
    }
    if (!valid(x) || !typeoffset || !valueoffset || !a)
        return 1;
    long ti = *typeoffset, vo = *valueoffset;
    if (ti < 0 || ti >= x->b_count || vo < 0)
        return 1;
    unsigned char t = types_of(x)[ti];
    if (t == 0)
        return 1;
    if (has_value(t)) {
        if (vo + 8 > value_bytes(x))
            return 1;
        std::memcpy(&a->value, *x->b_text + x->b_valoffset + vo, 8);
        *valueoffset = vo + 8;
    }
    a->type = t;
    *typeoffset = ti + 1;
    return 0;
}

// Uses its own cursor, starting at 0, so no caller cursor moves.
long binbuf_firstatom(t_binbuf *x, t_atom *a)
{
    long ti = 0, vo = 0;
    return binbuf_getatom(x, &ti, &vo, a);
}

// Keeps only the low 32 bits of the long. A non-long atom returns 1, but the cursors have already
// moved past it.
long binbuf_getint32(t_binbuf *x, long *typeoffset, long *valueoffset, int32_t *value)
{
    t_atom a;
    if (binbuf_getatom(x, typeoffset, valueoffset, &a) != 0 || a.type != atomtype_long)
        return 1;
    if (value)
        *value = static_cast<int32_t>(a.value.w_long);
    return 0;
}

// Like binbuf_getint32, it consumes the atom even when the atom is not a semicolon.
long binbuf_getsemi(t_binbuf *x, long *typeoffset, long *valueoffset)
{
    t_atom a;
    if (binbuf_getatom(x, typeoffset, valueoffset, &a) != 0)
        return 1;
    return a.type == atomtype_semicolon ? 0 : 1;
}

long binbuf_issym(t_binbuf *x, t_symbol *s)
{
    t_atom a;
    if (!x || binbuf_firstatom(x, &a) != 0)
        return 0;
    // Compares the symbol pointers, since gensym returns one symbol per name.
    return a.type == atomtype_sym && a.value.w_sym == s;
}

long binbuf_countatoms(t_binbuf *x) { return valid(x) ? x->b_count : 0; }

// Removes the atoms in [firsttype, lasttype). The value offsets must be exactly what a cursor
// would hold at those two type offsets; they are recomputed by a scan. For example, with long,
// comma, sym, long, deleting 1 to 3 needs firstvalue 8 and lastvalue 16, and removes the sym's 8
// bytes.
long binbuf_delete(t_binbuf *x, long firsttype, long lasttype, long firstvalue, long lastvalue)
{
    if (!valid(x))
        return -1;
    if (firsttype < 0 || lasttype < firsttype || lasttype > x->b_count) {
        error("binbuf_delete: bad range");
        return -1;
    }
    // The value offsets must be those of the two cursors.
    const unsigned char *t = types_of(x);
    long vf = 0, vl = 0;
    for (long i = 0; i < lasttype; i++)
        if (has_value(t[i])) {
            if (i < firsttype)
                vf += 8;
            vl += 8;
        }
    if (vf != firstvalue || vl != lastvalue) {
        error("binbuf_delete: bad range");
        return -1;
    }
    long removed = lasttype - firsttype;
    if (removed == 0)
        return 0;
    char *base = *x->b_text;
    // Shifts the later type bytes down, then the later values down within the value area.
    // b_valoffset stays put, so the values do not have to cross the type area.
    std::memmove(base + firsttype, base + lasttype, static_cast<size_t>(x->b_count - lasttype));
    long vb = value_bytes(x);
    std::memmove(base + x->b_valoffset + vf, base + x->b_valoffset + vl, static_cast<size_t>(vb - vl));
    x->b_count -= removed;
    std::memset(base + x->b_count, 0, static_cast<size_t>(x->b_valoffset - x->b_count));
    // The type area keeps its size: the values stay where they are, so the two areas always
    // agree.
    x->b_size -= (vl - vf);
    // The handle is cut to the used size (never under 8), which also drops any extra room a
    // growonly append left.
    sysmem_resizehandle(x->b_text, static_cast<t_ptr_size>(x->b_size < 8 ? 8 : x->b_size));
    return 0;
}

// Returns a new buffer holding every atom from the cursor to the end, or null on a bad cursor or
// failed growth; on failure it frees the partly filled copy. The atoms are copied unchanged, with
// no symbol conversion, 256 at a time in growonly mode.
t_binbuf *binbuf_copyfrom(t_binbuf *x, long typeoffset, long valueoffset, long before)
{
    (void)before;
    if (!valid(x) || typeoffset < 0 || typeoffset > x->b_count || valueoffset < 0 ||
        valueoffset > value_bytes(x))
        return nullptr;
    t_binbuf *y = binbuf_new();
    if (!y)
        return nullptr;
    // Read from the cursor: the count follows from what is there, whatever the caller says.
    long ti = typeoffset, vo = valueoffset;
    t_atom a;
    t_atom group[256];
    long n = 0;
    while (binbuf_getatom(x, &ti, &vo, &a) == 0) {
        group[n++] = a;
        if (n == 256) {
            if (binbuf_insq(y, n, group, 1, 1) != 0) {
                object_free(y);
                return nullptr;
            }
            n = 0;
        }
    }
    if (n && binbuf_insq(y, n, group, 1, 1) != 0) {
        object_free(y);
        return nullptr;
    }
    return y;
}

// Returns 1 when y's atoms appear as a contiguous run in x, trying each start in x. vstart keeps
// the value offset of each start. Floats are compared as doubles, longs and symbols by their raw 8
// bytes, and other types by type byte alone. An empty y matches any non-empty x, but nothing
// matches an empty x.
long binbuf_subset(t_binbuf *x, t_binbuf *y)
{
    if (!valid(x) || !valid(y))
        return 0;
    long n = x->b_count, m = y->b_count;
    if (n == 0 || m > n)
        return 0;
    const unsigned char *tx = types_of(x), *ty = types_of(y);
    const char *vx = *x->b_text + x->b_valoffset, *vy = *y->b_text + y->b_valoffset;
    long vstart = 0;
    for (long s = 0; s + m <= n; s++) {
        long vi = vstart, vj = 0;
        bool ok = true;
        for (long k = 0; k < m && ok; k++) {
            unsigned char a = tx[s + k], b = ty[k];
            if (a != b) {
                ok = false;
                break;
            }
            if (has_value(a)) {
                t_atom_long la, lb;
                std::memcpy(&la, vx + vi, 8);
                std::memcpy(&lb, vy + vj, 8);
                if (a == atomtype_float) {
                    double fa, fb;
                    std::memcpy(&fa, vx + vi, 8);
                    std::memcpy(&fb, vy + vj, 8);
                    ok = fa == fb;
                } else if (a == atomtype_long || a == atomtype_sym) {
                    ok = la == lb;
                }
                vi += 8;
                vj += 8;
            }
        }
        if (ok)
            return 1;
        // Moves the value cursor past the atom at the start just tried, so the next start reads
        // its own values.
        if (has_value(tx[s]))
            vstart += 8;
    }
    return 0;
}

long binbuf_chkload(t_binbuf *x)
{
    t_atom a;
    if (!x || binbuf_firstatom(x, &a) != 0 || a.type != atomtype_sym)
        return 0;
    t_symbol *s = a.value.w_sym;
    // Returns 1 when the first atom is one of these four symbols.
    return s == gensym("nox") || s == gensym("new") || s == gensym("#N") || s == gensym("table");
}

// Returns a bit set: 1 when the first atom is the symbol "patcher" or "p", and 2 when any comma or
// semicolon appears.
long binbuf_misc(t_binbuf *x)
{
    if (!valid(x))
        return 0;
    long r = 0;
    t_atom a;
    if (binbuf_firstatom(x, &a) == 0 && a.type == atomtype_sym &&
        (a.value.w_sym == gensym("patcher") || a.value.w_sym == gensym("p")))
        r |= 1;
    const unsigned char *t = types_of(x);
    for (long i = 0; i < x->b_count; i++)
        if (t[i] == atomtype_semicolon || t[i] == atomtype_comma) {
            r |= 2;
            break;
        }
    return r;
}

// For a buffer that begins with the symbol table, it copies the run of long atoms right after that
// symbol into a new handle of t_atom_long, which the caller then owns. For example, "table 3 4 5
// ;" gives count 3 and warns about the trailing semicolon. Returns 1 when the first symbol differs
// or memory fails.
long binbuf_gethandle(t_binbuf *x, t_handle *h, long *count, t_symbol *table)
{
    if (!binbuf_issym(x, table) || !h || !count)
        return 1;
    // The cursor starts after the first atom: one type byte and the symbol's 8-byte value.
    long ti = 1, vo = 8, n = 0;
    t_atom a;
    while (binbuf_getatom(x, &ti, &vo, &a) == 0 && a.type == atomtype_long)
        n++;
    if (1 + n < x->b_count)
        warn("extra baggage after table");
    // Even with no numbers it allocates one slot, so the handle is never zero-sized.
    t_handle out = sysmem_newhandle(static_cast<t_ptr_size>((n ? n : 1) * sizeof(t_atom_long)));
    if (!out) {
        cpost("no space for table\n");
        return 1;
    }
    ti = 1;
    vo = 8;
    t_atom_long *v = reinterpret_cast<t_atom_long *>(*out);
    for (long i = 0; i < n; i++) {
        binbuf_getatom(x, &ti, &vo, &a);
        v[i] = a.value.w_long;
    }
    *h = out;
    *count = n;
    return 0;
}

// ---- the text writer ----------------------------------------------------------------------------

namespace {

constexpr size_t kFloatTextRoom = 512;

// The display form of a float: "%f" with trailing zeros trimmed (the point kept) and, when on,
// the display correction that rounds away a run of nines or zeros left by single precision.
// Writes into buf (kFloatTextRoom bytes, terminated) and returns the length.
int float_display_form(double f, char *buf)
{
    const size_t room = kFloatTextRoom;
    int len = std::snprintf(buf, room, "%f", f);
    // When "%f" does not fit, the "%.17g" form is used as it stands, without trimming or
    // correction, and may have no point.
    if (len < 0 || len >= static_cast<int>(room)) { // huge values: keep the shortest exact form
        len = std::snprintf(buf, room, "%.17g", f);
        if (len < 0)
            len = 0;
        if (len >= static_cast<int>(room))
            len = static_cast<int>(room) - 1;
    } else {
        char *point = std::strchr(buf, '.');
        if (point) {
            while (len > 0 && buf[len - 1] == '0' && buf + len - 1 > point)
                buf[--len] = 0;
            long ipart_digits = point - buf - (buf[0] == '-' ? 1 : 0);
            double ip = std::trunc(f);
            const char *fr = point + 1;
            long nfrac = static_cast<long>(std::strlen(fr));
            // nfrac of at least 5 makes sure the four digits read below exist.
            if (g_binbuf_floatfix && ip != -1.0 && ip != 0.0 && ip != 1.0 && nfrac >= 5 && ipart_digits <= 18) {
                int d1 = fr[0] - '0', d2 = fr[1] - '0', d3 = fr[2] - '0', d4 = fr[3] - '0';
                long keep = -1; // fraction digits kept, or -1 for no change
                if (d2 == 9 && d3 == 9) {
                    if (d1 == 9) {
                        // After a run of three nines the integer part moves one away from zero:
                        // "-12.999998" becomes "-13.".
                        long long ipart = std::strtoll(buf, nullptr, 10);
                        ipart += (buf[0] == '-') ? -1 : 1;
                        len = std::snprintf(buf, room, "%lld.", ipart);
                    } else {
                        point[1] = static_cast<char>('0' + d1 + 1);
                        keep = 1;
                    }
                } else if (d3 == 9 && (d4 == 8 || d4 == 9)) {
                    point[2] = static_cast<char>('0' + d2 + 1);
                    keep = 2;
                } else if ((d3 == 0 && d4 == 0) || (d2 == 0 && d3 == 0)) {
                    if (d2 != 0)
                        keep = 2;
                    else if (d1 == 0)
                        keep = 0;
                    else
                        keep = 1;
                }
                if (keep >= 0) {
                    point[1 + keep] = 0;
                    len = static_cast<int>(point + 1 + keep - buf);
                }
            }
        }
    }
    return len;
}

// The shortest fixed-point text that reads back as exactly f, with its point (so that it reads
// as a float). Returns the length, or -1 when it does not fit.
int float_exact_form(double f, char *buf)
{
    auto r = std::to_chars(buf, buf + kFloatTextRoom - 2, f, std::chars_format::fixed);
    if (r.ec != std::errc())
        return -1;
    if (!std::memchr(buf, '.', static_cast<size_t>(r.ptr - buf)))
        *r.ptr++ = '.';
    *r.ptr = 0;
    return static_cast<int>(r.ptr - buf);
}

} // namespace

// Writes at most room-1 characters plus a terminator and returns how many it wrote. Non-finite
// values keep the display form unchanged.
long binbuf_floattext(double f, char *out, long room)
{
    if (!out || room <= 0)
        return 0;
    char buf[kFloatTextRoom];
    int len = float_display_form(f, buf);
    // Saving must not change a value again and again: the display form is kept only when the
    // float it reads back as writes the same text. Otherwise (a corrected form that lands on a
    // float whose own form differs, as happens with many integer digits) the shortest text
    // that reads back as exactly f is written, which repeats itself from then on.
    if (std::isfinite(f)) {
        t_atom back;
        size_t pos = 0;
        char again[kFloatTextRoom];
        // Reads the text back with the tokeniser and writes the float it yields in display form.
        // Only when that differs from buf is the exact form used.
        if (nox_tokenizer_lex(buf, static_cast<size_t>(len), &pos, &back) == 1 && back.type == atomtype_float &&
            (float_display_form(back.value.w_float, again) != len || std::memcmp(again, buf, static_cast<size_t>(len)) != 0)) {
            int exact = float_exact_form(f, again);
            if (exact > 0) {
                std::memcpy(buf, again, static_cast<size_t>(exact) + 1);
                len = exact;
            }
        }
    }
    long n = len < room ? len : room - 1;
    std::memcpy(out, buf, static_cast<size_t>(n));
    out[n] = 0;
    return n;
}

// Returns the full escaped length even when out is null or too small, so a call with no buffer
// measures the space needed. For example, "a;b" gives "a\;b" and "$1x" gives "\$1x". The flags
// stop commas or semicolons from being escaped.
long binbuf_escape(const char *name, char *out, long room, long escflags)
{
    std::string e;
    if (!name)
        name = "";
    // A leading "$" and digit gets one backslash in front, so that it does not read back as a
    // dollar form; separators, quotes and backslashes in the rest are escaped all the same.
    if (name[0] == '$' && name[1] >= '0' && name[1] <= '9')
        e = "\\";
    for (const char *p = name; *p; p++) {
        char c = *p;
        if ((c == ';' && !(escflags & BINBUF_ESC_NOSEMI)) || (c == ',' && !(escflags & BINBUF_ESC_NOCOMMA)) ||
            c == '"' || c == '\\')
            e += '\\';
        e += c;
    }
    if (out && room > 0) {
        size_t n = e.size() < static_cast<size_t>(room - 1) ? e.size() : static_cast<size_t>(room - 1);
        std::memcpy(out, e.data(), n);
        out[n] = 0;
    }
    return static_cast<long>(e.size());
}

namespace {

inline bool is_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Text the tokeniser would read as a number, were it not quoted.
bool looks_numeric(const char *s)
{
    return nox_tokenizer_isnumber(s, std::strlen(s)) != 0;
}

// Writes a symbol's text. A dollsym gets "$" and its name, with separators, quotes, backslashes
// and blanks escaped so it stays one token. A plain symbol is escaped and then quoted by requote
// when needed; q has room for two quotes, a terminator and one spare byte.
void escape_sym(std::string &out, t_symbol *s, long escflags, bool dollsym)
{
    const char *name = (s && s->name) ? s->name : "";
    std::string e;
    e.resize(static_cast<size_t>(binbuf_escape(name, nullptr, 0, escflags)) + 1);
    long n = binbuf_escape(name, e.data(), static_cast<long>(e.size()), escflags);
    e.resize(static_cast<size_t>(n));
    if (dollsym) {
        out += '$';
        // The name itself needs no "$" escape; blanks in it are escaped so it stays one token.
        const char *p = name;
        for (; *p; p++) {
            char c = *p;
            if ((c == ';' && !(escflags & BINBUF_ESC_NOSEMI)) || (c == ',' && !(escflags & BINBUF_ESC_NOCOMMA)) ||
                c == '"' || c == '\\' || is_space(static_cast<unsigned char>(c)))
                out += '\\';
            out += c;
        }
        return;
    }
    std::string q;
    q.resize(e.size() + 4);
    long qn = requote(e.c_str(), q.data(), static_cast<long>(q.size()));
    out.append(q.data(), static_cast<size_t>(qn));
}

} // namespace

// Copies the escaped text unchanged when it is non-empty, has no whitespace and would not read as
// a number. Otherwise it wraps the text in double quotes. Inside the quotes only escaped quotes
// and backslashes keep their backslash, so "a b\;c" becomes "a b;c" with quotes around it, and
// "12" becomes "12" in quotes. Returns the length written.
long requote(const char *escaped, char *out, long room)
{
    if (!out || room <= 0)
        return 0;
    out[0] = 0;
    if (!escaped)
        return 0;
    bool need = escaped[0] == 0; // an empty symbol is written as two quotes, so it is not lost
    for (const char *p = escaped; *p && !need; p++)
        if (is_space(static_cast<unsigned char>(*p)))
            need = true;
    if (!need)
        need = looks_numeric(escaped);
    long n = 0;
    if (!need) {
        size_t len = std::strlen(escaped);
        n = static_cast<long>(len) < room - 1 ? static_cast<long>(len) : room - 1;
        std::memcpy(out, escaped, static_cast<size_t>(n));
        out[n] = 0;
        return n;
    }
    if (room < 3)
        return 0;
    out[n++] = '"';
    long inside = 0;
    // The quoted body is capped at 32765 characters and at room-2 bytes, which leaves space for
    // the closing quote and the terminator.
    for (const char *p = escaped; *p && inside < 32765 && n < room - 2; p++) {
        if (*p == '\\') {
            if (p[1] == '"' || p[1] == '\\') {
                if (inside + 2 > 32765 || n + 2 > room - 2)
                    break;
                out[n++] = '\\';
                out[n++] = *++p;
                inside += 2;
            }
            continue;
        }
        out[n++] = *p;
        inside++;
    }
    out[n++] = '"';
    out[n] = 0;
    return n;
}

namespace {

// Grows the writer's block so that `extra` more bytes (and a spare one) fit.
bool reserve(char **text, long *len, long *size, long extra)
{
    long need = *len + extra + 1;
    if (*text && need <= *size)
        return true;
    long ns = need > *size * 2 ? need : *size * 2;
    if (ns < 64)
        ns = 64;
    char *nb = static_cast<char *>(*text ? sysmem_resizeptr(*text, static_cast<t_ptr_size>(ns))
                                         : sysmem_newptr(static_cast<t_ptr_size>(ns)));
    if (!nb)
        return false;
    *text = nb;
    *size = ns;
    return true;
}

// Appends raw bytes without a terminator; *len counts only the text.
bool put(char **text, long *len, long *size, const char *p, size_t n)
{
    if (!reserve(text, len, size, static_cast<long>(n)))
        return false;
    std::memcpy(*text + *len, p, n);
    *len += static_cast<long>(n);
    return true;
}

// A symbol that is written as it is: not empty, no leading "$" and digit, nothing to escape,
// no whitespace, not number-like.
bool plain_symbol(const char *name, size_t *n)
{
    if (!name[0] || (name[0] == '$' && name[1] >= '0' && name[1] <= '9'))
        return false;
    size_t i = 0;
    for (; name[i]; i++) {
        char c = name[i];
        if (c == ';' || c == ',' || c == '"' || c == '\\' || is_space(static_cast<unsigned char>(c)))
            return false;
    }
    *n = i;
    return !nox_tokenizer_isnumber(name, i);
}

} // namespace

long binbuf_atomtext(const t_atom *a, char **text, long *len, long *size, long escflags)
{
    if (!a || !text || !len || !size)
        return -1;
    // Larger than kFloatTextRoom, so any float text from binbuf_floattext fits.
    char num[600];
    size_t n = 0;
    switch (a->type) {
    case atomtype_long: {
        auto r = std::to_chars(num, num + sizeof num, static_cast<long long>(a->value.w_long));
        return put(text, len, size, num, static_cast<size_t>(r.ptr - num)) ? 0 : -1;
    }
    case atomtype_float:
        n = static_cast<size_t>(binbuf_floattext(a->value.w_float, num, sizeof num));
        return put(text, len, size, num, n) ? 0 : -1;
    case atomtype_sym: {
        const char *name = (a->value.w_sym && a->value.w_sym->name) ? a->value.w_sym->name : "";
        if (plain_symbol(name, &n))
            return put(text, len, size, name, n) ? 0 : -1;
        std::string s;
        escape_sym(s, a->value.w_sym, escflags, false);
        return put(text, len, size, s.data(), s.size()) ? 0 : -1;
    }
    case atomtype_obj: {
        std::string s = "(";
        s += nox_object_classname_text(a->value.w_obj);
        s += ")";
        return put(text, len, size, s.data(), s.size()) ? 0 : -1;
    }
    case atomtype_semicolon:
        return put(text, len, size, ";\r", 2) ? 0 : -1;
    case atomtype_comma:
        return put(text, len, size, ",", 1) ? 0 : -1;
    case atomtype_dollar: {
        num[0] = '$';
        auto r = std::to_chars(num + 1, num + sizeof num, static_cast<long long>(a->value.w_long));
        return put(text, len, size, num, static_cast<size_t>(r.ptr - num)) ? 0 : -1;
    }
    case atomtype_dollsym: {
        std::string s;
        escape_sym(s, a->value.w_sym, escflags, true);
        return put(text, len, size, s.data(), s.size()) ? 0 : -1;
    }
    default:
        return put(text, len, size, "???", 3) ? 0 : -1;
    }
}

// Puts the whole buffer as text into h, sized exactly and with no terminator, and sets *size. It
// returns 1 on failure, leaving *size 0. For example, the atoms a, 1, semicolon, b give "a 1;"
// then a carriage return and "b".
long binbuf_totext(t_binbuf *x, t_handle h, long *size)
{
    if (size)
        *size = 0;
    if (!valid(x) || !h)
        return 1;
    char *buf = nullptr;
    long len = 0, cap = 0;
    long ti = 0, vo = 0;
    t_atom a;
    long prev = atomtype_none;
    bool first = true;
    while (binbuf_getatom(x, &ti, &vo, &a) == 0) {
        // No space goes before a comma or semicolon, and none after a semicolon, whose carriage
        // return already separates; so a comma is followed by a space, as in "a, b".
        bool space = !first && prev != atomtype_semicolon && a.type != atomtype_semicolon && a.type != atomtype_comma;
        if (space) {
            if (len + 1 >= cap) {
                long ns = cap * 2 + 64;
                char *nb = static_cast<char *>(buf ? sysmem_resizeptr(buf, static_cast<t_ptr_size>(ns))
                                                   : sysmem_newptr(static_cast<t_ptr_size>(ns)));
                if (!nb) {
                    sysmem_freeptr(buf);
                    return 1;
                }
                buf = nb;
                cap = ns;
            }
            buf[len++] = ' ';
        }
        if (binbuf_atomtext(&a, &buf, &len, &cap, 0) != 0) {
            sysmem_freeptr(buf);
            return 1;
        }
        prev = a.type;
        first = false;
    }
    if (sysmem_resizehandle(h, static_cast<t_ptr_size>(len)) != 0) {
        sysmem_freeptr(buf);
        return 1;
    }
    if (len)
        std::memcpy(*h, buf, static_cast<size_t>(len));
    sysmem_freeptr(buf);
    if (size)
        *size = len;
    return 0;
}

// ---- the text reader ----------------------------------------------------------------------------

namespace {

// Accepts well-formed UTF-8 only. It rejects truncated sequences, stray continuation bytes,
// overlong forms, surrogates, values above U+10FFFF and lead bytes of five or more bytes.
bool valid_utf8(const unsigned char *s, long n)
{
    long i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        long k;
        unsigned long cp;
        if ((c & 0xE0) == 0xC0) {
            k = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            k = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            k = 3;
            cp = c & 0x07;
        } else
            return false;
        for (long j = 1; j <= k; j++) {
            if (i + j >= n || (s[i + j] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        if ((k == 1 && cp < 0x80) || (k == 2 && cp < 0x800) || (k == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += k + 1;
    }
    return true;
}

// Curly single quotation marks of converted text become ASCII double quotes, in place.
long straighten_quotes(char *s, long n)
{
    long r = 0, w = 0;
    while (r < n) {
        unsigned char c = static_cast<unsigned char>(s[r]);
        if (c == 0xE2 && r + 2 < n && static_cast<unsigned char>(s[r + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[r + 2]) == 0x98 || static_cast<unsigned char>(s[r + 2]) == 0x99)) {
            s[w++] = '"';
            r += 3;
            continue;
        }
        s[w++] = s[r++];
    }
    return w;
}

// Tokenises text and appends the atoms to x, BINBUF_MAXMESSAGE at a time, with spare room in
// growonly mode. Text that is not valid UTF-8 is first converted from "macroman" into a temporary
// copy. Any failure clears the whole buffer and returns 1. Null or empty text returns 0 and leaves
// x as it was.
long parse_into(t_binbuf *x, char **text, long length, bool separators_as_symbols)
{
    g_binbuf_error = 0;
    if (!text || !*text || length <= 0)
        return 0;
    char *src = *text;
    char *converted = nullptr;
    long len = length;
    if (!valid_utf8(reinterpret_cast<const unsigned char *>(src), length)) {
        long outlen = 0;
        if (sysfile_converttoutf8("macroman", src, length, &converted, &outlen) != 0 || !converted) {
            error("binbuf: can't convert text, out of memory");
            binbuf_clear(x);
            return 1;
        }
        len = straighten_quotes(converted, outlen);
        src = converted;
    }
    t_atom *group = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * BINBUF_MAXMESSAGE));
    char *tok = static_cast<char *>(sysmem_newptr(TOKEN_BUFSIZE));
    long result = 0;
    if (!group || !tok) {
        result = 1;
    } else {
        long pos = 0, n = 0;
        t_atom a;
        // Made once and kept across calls, so each separator turned into a symbol reuses the same
        // two symbols.
        static t_symbol *s_comma = gensym(",");
        static t_symbol *s_semi = gensym(";");
        while (readatom(tok, &src, &pos, len, &a)) {
            // In this mode a comma or semicolon is stored as a symbol named "," or ";" and no
            // longer separates messages.
            if (separators_as_symbols && (a.type == atomtype_comma || a.type == atomtype_semicolon))
                atom_setsym(&a, a.type == atomtype_comma ? s_comma : s_semi);
            group[n++] = a;
            if (n == BINBUF_MAXMESSAGE) {
                if (binbuf_insq(x, n, group, 1, 1) != 0) {
                    result = 1;
                    break;
                }
                n = 0;
            }
        }
        if (!result && n && binbuf_insq(x, n, group, 1, 1) != 0)
            result = 1;
    }
    if (result)
        binbuf_clear(x);
    sysmem_freeptr(group);
    sysmem_freeptr(tok);
    sysmem_freeptr(converted);
    return result;
}

} // namespace

// Replaces the contents with the parsed text; on failure the buffer ends empty.
long binbuf_text(t_binbuf *x, char **text, long length)
{
    if (!valid(x))
        return 1;
    binbuf_clear(x);
    return parse_into(x, text, length, false);
}

// Keeps the contents and adds the parsed atoms, with separators stored as symbols.
long binbuf_addtext(t_binbuf *x, char **text, long length)
{
    if (!valid(x))
        return 1;
    return parse_into(x, text, length, true);
}

// ---- files --------------------------------------------------------------------------------------

long readtohandle(const char *name, short path, t_handle *h, long *size)
{
    if (!name || !h || !size)
        return 1;
    t_sysfile *f = nullptr;
    if (path_opensysfile(name, path, &f, 1) != 0 || !f) {
        error("%s: can't open", name);
        return 1;
    }
    t_handle text = sysmem_newhandle(0);
    if (!text) {
        sysfile_close(f);
        error("Not enough memory to open %s", name);
        return 1;
    }
    if (sysfile_readtextfile(f, text, 0, TEXT_LB_NATIVE) != 0) {
        sysfile_close(f);
        sysmem_freehandle(text);
        error("%s: error reading file", name);
        return 1;
    }
    sysfile_close(f);
    t_ptr_size n = sysmem_handlesize(text);
    if (n > static_cast<t_ptr_size>(INT64_MAX)) {
        error("readtohandle: size is being truncated reading %s", name);
        n = static_cast<t_ptr_size>(INT64_MAX);
    }
    *h = text;
    *size = static_cast<long>(n);
    return 0;
}

// Always reports an error and returns 1.
long binbuf_binread(const char *name)
{
    error("%s: can't read old format files", name ? name : "");
    return 1;
}

// Clears x first, so any failure leaves it empty. It returns -1 when the file can't be opened or
// read in text mode, on a bad header, or when text parsing fails. It returns 1 on a read failure
// in binary mode, for an old-format file, or when decoding or storing fails.
long binbuf_read(t_binbuf *x, const char *name, short path, long binary)
{
    if (!valid(x) || !name)
        return 1;
    binbuf_clear(x);
    t_sysfile *f = nullptr;
    t_noxerr err = path_opensysfile(name, path, &f, 1);
    if (err != 0 || !f) {
        error("%s: can't load, error %d", name, static_cast<int>(err ? err : -1));
        return -1;
    }
    t_handle h = nullptr;
    err = sysfile_readtohandle(f, &h);
    sysfile_close(f);
    if (err != 0 || !h) {
        if (binary) {
            error("%s: error reading file", name);
            return 1;
        }
        error("%s: can't load, error %d", name, static_cast<int>(err ? err : -1));
        return -1;
    }
    long size = static_cast<long>(sysmem_handlesize(h));
    long result = 0;
    if (binary) {
        const unsigned char *d = reinterpret_cast<const unsigned char *>(*h);
        // A fourth byte of 1 marks an old-format file and is rejected before the header is
        // checked.
        if (size >= 4 && d[3] == 1) {
            error("%s: can't read old format files", name);
            result = 1;
        } else {
            // The header is the first four bytes taken as a little-endian number.
            long header = size >= 4 ? static_cast<long>(d[0] | (d[1] << 8) | (d[2] << 16) | (d[3] << 24)) : -1;
            if (header != BF_HEADER && header != BF_HEADER_PROTECTED) {
                error("%s: bad magic number", name);
                result = -1;
            } else {
                long count = 0;
                t_atom *atoms = nullptr;
                if (oldbinary_decode(d, static_cast<t_ptr_size>(size), &count, &atoms) != 0) {
                    result = 1;
                } else {
                    // Enlarges the handle up front without changing b_size, so the growonly
                    // inserts below resize only once the atoms outgrow it.
                    sysmem_resizehandle(x->b_text, 4096);
                    for (long i = 0; i < count && !result; i += BINBUF_MAXMESSAGE) {
                        long n = count - i < BINBUF_MAXMESSAGE ? count - i : BINBUF_MAXMESSAGE;
                        if (binbuf_insq(x, n, atoms + i, 1, 1) != 0)
                            result = 1;
                    }
                    sysmem_freeptr(atoms);
                    if (result)
                        binbuf_clear(x);
                }
            }
        }
    } else {
        char *p = *h;
        if (parse_into(x, &p, size, false) != 0) {
            error("%s: can't load, out of memory", name);
            result = -1;
        }
    }
    sysmem_freehandle(h);
    return result;
}

// In binary mode each atom goes to the bf writer in turn. In text mode the text from binbuf_totext
// is written to a new file of type TEXT with native line breaks. Returns 0 on success, otherwise 1
// after reporting the error.
long binbuf_write(t_binbuf *x, const char *name, short path, long binary)
{
    if (!valid(x) || !name)
        return 1;
    if (binary) {
        t_bfwriter w;
        std::memset(&w, 0, sizeof w);
        if (bf_opentowrite(&w, name, path, 1) != 0)
            return 1;
        long ti = 0, vo = 0;
        t_atom a;
        while (binbuf_getatom(x, &ti, &vo, &a) == 0)
            bf_putatom(&w, &a);
        t_noxerr err = bf_closewrite(&w);
        if (err != 0) {
            error("%s: error %d writing file", name, static_cast<int>(err));
            return 1;
        }
        return 0;
    }
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    if (!h || binbuf_totext(x, h, &size) != 0) {
        if (h)
            sysmem_freehandle(h);
        error("%s: out of memory before writing file", name);
        return 1;
    }
    t_sysfile *f = nullptr;
    t_noxerr err = path_createsysfile(name, path, 0x54455854u /* TEXT */, &f);
    if (err != 0 || !f) {
        sysmem_freehandle(h);
        error("%s: error %d creating file", name, static_cast<int>(err ? err : -1));
        return 1;
    }
    err = sysfile_writetextfile(f, h, TEXT_LB_NATIVE);
    t_noxerr cerr = sysfile_close(f);
    sysmem_freehandle(h);
    if (err != 0 || cerr != 0) {
        error("%s: error %d writing file", name, static_cast<int>(err ? err : cerr));
        return 1;
    }
    return 0;
}

// The file type argument is ignored; this is binbuf_write.
long binbuf_writefiletype(t_binbuf *x, const char *name, short path, long binary, uint32_t)
{
    return binbuf_write(x, name, path, binary);
}

// ---- evaluation ---------------------------------------------------------------------------------

namespace {

// Fills BINBUF_EVAL_ARGS slots. Slot 0 holds the next counter value, slots 1 onward come from argv
// in order, and unused slots are long 0. Atoms past BINBUF_EVAL_ARGS-1 are dropped; with argc 2,
// slots 1 and 2 are argv[0] and argv[1].
void pad_args(long argc, const t_atom *argv, t_atom *out)
{
    atom_setlong(out, ++s_evalcounter);
    for (long i = 1; i < BINBUF_EVAL_ARGS; i++) {
        if (argv && i - 1 < argc)
            out[i] = argv[i - 1];
        else
            atom_setlong(out + i, 0);
    }
}

} // namespace

void *binbuf_eval(t_binbuf *x, long argc, const t_atom *argv, t_object *receiver)
{
    if (!valid(x))
        return nullptr;
    t_atom args[BINBUF_EVAL_ARGS];
    pad_args(argc, argv, args);
    // Passes the raw storage and b_valoffset, from which eval finds the type bytes and the values.
    return eval(*x->b_text, x->b_valoffset, BINBUF_EVAL_ARGS - 1, args, receiver);
}

// Same as binbuf_eval, but with a working area of stacksize atoms handed to eval_internal. When
// stacksize is not given it is b_size+20, which counts bytes and so exceeds the atom count. Up to
// 256 atoms come from the stack; beyond that the area is allocated and freed here.
void *binbuf_eval_dynamic(t_binbuf *x, long argc, const t_atom *argv, t_object *receiver, long stacksize)
{
    if (!valid(x))
        return nullptr;
    t_atom args[BINBUF_EVAL_ARGS];
    pad_args(argc, argv, args);
    if (stacksize <= 0)
        stacksize = x->b_size + 20;
    t_atom local[256];
    t_atom *work = stacksize <= 256 ? local : static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * stacksize));
    if (!work) {
        error("binbuf_eval_dynamic: out of memory");
        return nullptr;
    }
    void *r = eval_internal(*x->b_text, x->b_valoffset, BINBUF_EVAL_ARGS - 1, args, receiver, work, stacksize);
    if (work != local)
        sysmem_freeptr(work);
    return r;
}

// Unlike binbuf_eval, no counter is added and nothing is padded or cut.
void *binbuf_make(t_binbuf *x, long argc, const t_atom *argv, t_object *receiver)
{
    if (!valid(x))
        return nullptr;
    // As given: the caller's argv[0] is argument 0, argv[1] .. argv[argc - 1] are $1 onwards.
    return eval(*x->b_text, x->b_valoffset, argc > 0 ? argc - 1 : 0, argv, receiver);
}

// A buffer that begins with table and the numbers after it becomes a table. Otherwise it is
// evaluated as given through binbuf_make.
void *binbuf_loadeval(t_binbuf *x, long argc, const t_atom *argv, t_object *receiver)
{
    t_handle h = nullptr;
    long count = 0;
    if (binbuf_gethandle(x, &h, &count, gensym("table")) == 0) {
        void *r = tabfromhandle(h, count);
        sysmem_freehandle(h); // the table maker does not take the handle over
        return r;
    }
    return binbuf_make(x, argc, argv, receiver);
}

// Takes ownership of x: once x passes the validity check it is freed on every path, including a
// refusal over nesting depth.
void *binbuf_binload(const char *name, t_binbuf *x, long argc, const t_atom *argv)
{
    if (!valid(x))
        return nullptr;
    if (patcher_refusenesting(binbuf_patchernesting(x), name)) {
        object_free(x);
        return nullptr;
    }
    // Reset before loading, so a low-memory state seen afterwards comes from this load. A value of
    // 1 is reported as an error; the load's result is freed for any nonzero value.
    g_nox_memislow = 0;
    // Loads nest (a patcher's text can load another); the outermost one serves the loadbang
    // queue that the loaded patchers filled, or clears it when memory ran out.
    static int s_depth = 0;
    ++s_depth;
    void *r = binbuf_loadeval(x, argc, argv, nullptr);
    object_free(x);
    if (--s_depth == 0) {
        if (g_nox_memislow)
            loadbang_clearqueue();
        else
            loadbang_dequeue();
    }
    if (g_nox_memislow) {
        // The result is freed only if it is still a live object, since the load may already have
        // disposed of it.
        if (r && nox_object_isvalid(r))
            object_free(r);
        if (g_nox_memislow == 1)
            error("%s: can't load, out of memory", name ? name : "");
        return nullptr;
    }
    return r;
}

} // extern "C"
