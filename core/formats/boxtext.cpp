// Box text: a counted atom array in one block, made from typed text and written back as text
// with the message buffer's text conventions.
#include "core/formats/boxtext.h"

#include <cstring>
#include <string>

#include "core/formats/binbuf.h"
#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"

namespace {

// Allocates one block holding the 64-bit count followed by the atoms. A negative count becomes 0,
// and room is kept for at least one atom so a_argv[0] always exists. For example, count 0 gives
// sizeof(t_atom_long) + one t_atom of bytes with a_argc 0, while count 3 gives room for exactly
// three atoms.
t_atombuf *alloc_atombuf(long count)
{
    if (count < 0)
        count = 0;
    long room = count > 0 ? count : 1;
    size_t bytes = sizeof(t_atom_long) + sizeof(t_atom) * static_cast<size_t>(room);
    t_atombuf *x = static_cast<t_atombuf *>(sysmem_newptrclear(static_cast<t_ptr_size>(bytes)));
    if (x)
        x->a_argc = count;
    return x;
}

// Replaces *holder with a new box text of `before` atoms of a, then n atoms of b (converted).
void rebuild(t_atombuf **holder, const t_atom *a, long na, t_atom *b, long nb, bool b_first)
{
    if (!holder)
        return;
    if (nb < 0 || !b)
        nb = 0;
    if (na < 0 || !a)
        na = 0;
    // Only b's symbols are converted, and they are converted in place in the caller's array before
    // copying; the atoms of a are taken as they stand.
    binbuf_convertsyms(nb, b);
    t_atombuf *y = alloc_atombuf(na + nb);
    if (!y) {
        error("atombuf: out of memory");
        return;
    }
    t_atom *out = y->a_argv;
    // With b_first the new atoms come before the kept ones, as a prepend needs; otherwise they
    // follow them, as an append needs.
    if (b_first) {
        if (nb)
            std::memcpy(out, b, sizeof(t_atom) * static_cast<size_t>(nb));
        if (na)
            std::memcpy(out + nb, a, sizeof(t_atom) * static_cast<size_t>(na));
    } else {
        if (na)
            std::memcpy(out, a, sizeof(t_atom) * static_cast<size_t>(na));
        if (nb)
            std::memcpy(out + na, b, sizeof(t_atom) * static_cast<size_t>(nb));
    }
    // The old block is freed only after the copy because a may point into it: append and prepend
    // pass (*holder)->a_argv. On out of memory the function returns earlier and *holder keeps its
    // old block.
    if (*holder)
        sysmem_freeptr(*holder);
    *holder = y;
}

} // namespace

extern "C" {

t_atombuf *atombuf_new(long argc, const t_atom *argv)
{
    if (argc < 0)
        argc = 0;
    t_atombuf *x = alloc_atombuf(argc);
    if (x && argv && argc)
        std::memcpy(x->a_argv, argv, sizeof(t_atom) * static_cast<size_t>(argc));
    return x;
}

void atombuf_free(t_atombuf *x)
{
    if (x)
        sysmem_freeptr(x);
}

long atombuf_count(const t_atombuf *x) { return x ? static_cast<long>(x->a_argc) : 0; }

long atombuf_firstatom(const t_atombuf *x, t_atom *a)
{
    if (!x || x->a_argc <= 0 || !a)
        return 1;
    *a = x->a_argv[0];
    return 0;
}

// Cursor reading: *index starts at 0 and is advanced after each atom. It returns 1 once *index
// reaches the count, so with 3 atoms the call at index 3 returns 1 and leaves a untouched.
long atombuf_next(const t_atombuf *x, long *index, t_atom *a)
{
    if (!x || !index || !a || *index < 0 || *index >= x->a_argc)
        return 1;
    *a = x->a_argv[*index];
    (*index)++;
    return 0;
}

void atombuf_subst(t_atombuf *x, const t_atom *a, long index)
{
    if (x && a && index >= 0 && index < x->a_argc)
        x->a_argv[index] = *a;
}

// Bit 1 is set when the first atom is the symbol "patcher" or "p". Bit 2 is set when a semicolon
// or comma appears before the last atom; a trailing separator is not counted. So "a ; b" gives 2
// and "a b ;" gives 0.
long atombuf_misc(const t_atombuf *x)
{
    if (!x || x->a_argc <= 0)
        return 0;
    long r = 0;
    const t_atom *a = x->a_argv;
    if (a[0].type == atomtype_sym && (a[0].value.w_sym == gensym("patcher") || a[0].value.w_sym == gensym("p")))
        r |= 1;
    for (long i = 0; i + 1 < x->a_argc; i++)
        if (a[i].type == atomtype_semicolon || a[i].type == atomtype_comma) {
            r |= 2;
            break;
        }
    return r;
}

void atombuf_set(t_atombuf *x, long start, long count)
{
    if (!x)
        return;
    // The pair start 0, count 0 means the whole buffer. Otherwise count is clipped to the end, so
    // with 5 atoms, start 3 and count 10 converts 2 atoms.
    if (start == 0 && count == 0)
        count = static_cast<long>(x->a_argc);
    if (start < 0 || count <= 0 || start >= x->a_argc)
        return;
    if (count > x->a_argc - start)
        count = static_cast<long>(x->a_argc - start);
    binbuf_convertsyms(count, x->a_argv + start);
}

void atombuf_append(t_atombuf **x, t_symbol *, long argc, t_atom *argv)
{
    if (!x)
        return;
    // The current atoms are passed as the kept part, so the new block holds the old atoms followed
    // by argv converted. A null *x starts from nothing.
    rebuild(x, *x ? (*x)->a_argv : nullptr, *x ? static_cast<long>((*x)->a_argc) : 0, argv, argc, false);
}

void atombuf_prepend(t_atombuf **x, t_symbol *, long argc, t_atom *argv)
{
    if (!x)
        return;
    rebuild(x, *x ? (*x)->a_argv : nullptr, *x ? static_cast<long>((*x)->a_argc) : 0, argv, argc, true);
}

void atombuf_replace(t_atombuf **x, t_symbol *, long argc, t_atom *argv)
{
    // Nothing is kept: the block is rebuilt from argv alone and the old one is freed.
    rebuild(x, nullptr, 0, argv, argc, false);
}

void atombuf_text_flags(t_atombuf **x, char **text, long length, long flags)
{
    if (!x)
        return;
    // The old buffer is freed before parsing. On every path *x then receives a fresh block, or
    // null if that final allocation fails.
    if (*x) {
        sysmem_freeptr(*x);
        *x = nullptr;
    }
    // The atoms are gathered on the stack while they fit (a box text is a few words: every box
    // of a file read comes here), then in a block of the largest size; the token buffer is the
    // tokeniser's own for this thread (each token is made a symbol before the next is read).
    constexpr long kOnStack = 64;
    t_atom onstack[kOnStack];
    t_atom *local = onstack;
    long n = 0;
    bool failed = false;
    if (text && *text) {
        long pos = 0;
        t_atom a;
        while (readatom_flags(nullptr, text, &pos, length, &a, flags)) {
            // Tokens beyond ATOMBUF_MAXATOMS are dropped after a single warning, and the rest of
            // the text is not read.
            if (n == ATOMBUF_MAXATOMS) {
                warn("message too long");
                break;
            }
            // The 65th atom moves the atoms into a heap block sized for the cap. That block never
            // needs to grow again, because the check above stops at the cap first.
            if (n == kOnStack && local == onstack) {
                local = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * ATOMBUF_MAXATOMS));
                if (!local) {
                    failed = true;
                    break;
                }
                std::memcpy(local, onstack, sizeof onstack);
            }
            local[n++] = a;
        }
    }
    // Out of memory for a long text: an empty buffer, as before.
    *x = failed ? atombuf_new(0, nullptr) : atombuf_new(n, local);
    if (local != onstack)
        sysmem_freeptr(local);
}

void atombuf_text(t_atombuf **x, char **text, long length) { atombuf_text_flags(x, text, length, 0); }

// A space goes between atoms except after a semicolon and before a semicolon or comma. For
// example, the atoms a , b ; c are written as "a, b;c".
long atombuf_totext_flags(const t_atombuf *x, t_handle h, long *length, long flags)
{
    if (length)
        *length = 0;
    if (!h)
        return 1;
    char *buf = nullptr;
    long len = 0, cap = 0;
    long count = x ? static_cast<long>(x->a_argc) : 0;
    long fail = 0;
    if (count > 0) {
        // The starting room guesses 4 bytes per atom plus one byte; binbuf_atomtext grows the
        // block when an atom's text needs more.
        cap = count * 4 + 1;
        buf = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(cap)));
        if (!buf)
            fail = 1;
    }
    for (long i = 0; i < count && !fail; i++) {
        const t_atom *a = x->a_argv + i;
        if (i > 0 && x->a_argv[i - 1].type != atomtype_semicolon && a->type != atomtype_semicolon &&
            a->type != atomtype_comma) {
            // The test keeps at least one byte free beyond the space, and on growth the capacity
            // becomes twice the old one plus 64 bytes.
            if (len + 1 >= cap) {
                long ns = cap * 2 + 64;
                char *nb = static_cast<char *>(sysmem_resizeptr(buf, static_cast<t_ptr_size>(ns)));
                if (!nb) {
                    fail = 1;
                    break;
                }
                buf = nb;
                cap = ns;
            }
            buf[len++] = ' ';
        }
        if (binbuf_atomtext(a, &buf, &len, &cap, flags) != 0)
            fail = 1;
    }
    if (!fail && sysmem_resizehandle(h, static_cast<t_ptr_size>(len)) != 0)
        fail = 1;
    // On any failure the handle is cut to 1 byte, 1 is returned, and *length stays 0.
    if (fail) {
        sysmem_freeptr(buf);
        sysmem_resizehandle(h, 1);
        return 1;
    }
    // The handle receives the text without a terminating zero; its size equals the returned
    // length.
    if (len)
        std::memcpy(*h, buf, static_cast<size_t>(len));
    sysmem_freeptr(buf);
    if (length)
        *length = len;
    return 0;
}

long atombuf_totext(const t_atombuf *x, t_handle h, long *length) { return atombuf_totext_flags(x, h, length, 0); }

long atombuf_replaceargs(t_atombuf *x, long argc, const t_atom *argv, char marker, long flag)
{
    if (!x)
        return 0;
    long any = 0;
    // Every atom is visited even after a replacement, and 1 is returned when at least one atom was
    // replaced.
    for (long i = 0; i < x->a_argc; i++)
        if (atom_replacearg(x->a_argv + i, argc, argv, marker, flag, 0))
            any = 1;
    return any;
}

long atombuf_replacepoundargs(t_atombuf *x, long argc, const t_atom *argv)
{
    return atombuf_replaceargs(x, argc, argv, '#', 0);
}

void *atombuf_eval(const t_atombuf *x, long argc, const t_atom *argv, t_object *receiver)
{
    if (!x)
        return nullptr;
    if (argc <= 0 || !argv)
        return aeval(static_cast<long>(x->a_argc), x->a_argv, 0, nullptr, receiver);
    // Argument n of the evaluation is the caller's argument n; argument 0 is the integer 0.
    t_atom local[20];
    t_atom *args = argc + 1 <= 20 ? local : static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * (argc + 1)));
    if (!args) {
        error("atombuf_eval: out of memory");
        return nullptr;
    }
    atom_setlong(args, 0);
    std::memcpy(args + 1, argv, sizeof(t_atom) * static_cast<size_t>(argc));
    void *r = aeval(static_cast<long>(x->a_argc), x->a_argv, argc, args, receiver);
    if (args != local)
        sysmem_freeptr(args);
    return r;
}

long atombuf_save(const t_atombuf *x, t_atom *out, long room)
{
    if (!x || !out || room <= 0)
        return 0;
    // At most room atoms are written, and the number written is returned.
    long n = x->a_argc < room ? static_cast<long>(x->a_argc) : room;
    for (long i = 0; i < n; i++) {
        const t_atom *a = x->a_argv + i;
        t_atom *o = out + i;
        switch (a->type) {
        case atomtype_long:
        case atomtype_float:
            *o = *a;
            break;
        case atomtype_sym: {
            const char *name = a->value.w_sym ? a->value.w_sym->name : "";
            // The first binbuf_escape call, with no output, only measures the escaped length; the
            // second call fills a string one byte larger. When escaping changes nothing, the
            // original symbol is kept rather than a new one being made.
            std::string e(static_cast<size_t>(binbuf_escape(name, nullptr, 0, 0)) + 1, '\0');
            long len = binbuf_escape(name, e.data(), static_cast<long>(e.size()), 0);
            e.resize(static_cast<size_t>(len));
            atom_setsym(o, e == name ? a->value.w_sym : gensym(e.c_str()));
            break;
        }
        case atomtype_semicolon:
            atom_setsym(o, gensym(";"));
            break;
        case atomtype_comma:
            atom_setsym(o, gensym(","));
            break;
        case atomtype_dollar: {
            char buf[32];
            snprintf(buf, sizeof buf, "$%lld", static_cast<long long>(a->value.w_long));
            atom_setsym(o, gensym(buf));
            break;
        }
        case atomtype_dollsym: {
            std::string s = "$";
            s += a->value.w_sym ? a->value.w_sym->name : "";
            std::string e(static_cast<size_t>(binbuf_escape(s.c_str(), nullptr, 0, 0)) + 1, '\0');
            long len = binbuf_escape(s.c_str(), e.data(), static_cast<long>(e.size()), 0);
            e.resize(static_cast<size_t>(len));
            // The "$" that starts it is meant; only the name is escaped.
            if (e.size() > 1 && e[0] == '\\' && e[1] == '$')
                e.erase(0, 1);
            atom_setsym(o, gensym(e.c_str()));
            break;
        }
        default: {
            // Objects and kinds without a text form: the atom's text, as the atom text writes it.
            long size = 0;
            char *text = nullptr;
            if (atom_gettext(1, a, &size, &text, 0) == 0 && text) {
                atom_setsym(o, gensym(text));
                sysmem_freeptr(text);
            } else {
                atom_setsym(o, gensym("???"));
            }
            break;
        }
        }
    }
    return n;
}

long atombuf_gethandle(long argc, const t_atom *argv, t_handle *h, long *count, t_symbol *table)
{
    // The first atom must be the table symbol itself. It returns 1 on a mismatch or a null out
    // pointer, and -1 when no handle can be had.
    if (argc <= 0 || !argv || argv[0].type != atomtype_sym || argv[0].value.w_sym != table || !h || !count)
        return 1;
    long n = 0;
    // Only the leading run of integers after the table symbol is taken. For "table 3 4 x" the
    // count is 2 and the trailing x draws a warning.
    while (1 + n < argc && argv[1 + n].type == atomtype_long)
        n++;
    if (1 + n < argc)
        warn("extra baggage after %s", table && table->name ? table->name : "");
    // The handle always has room for at least one value, even when the count is 0.
    t_handle out = sysmem_newhandle(static_cast<t_ptr_size>((n ? n : 1) * sizeof(t_atom_long)));
    if (!out)
        return -1;
    t_atom_long *v = reinterpret_cast<t_atom_long *>(*out);
    for (long i = 0; i < n; i++)
        v[i] = argv[1 + i].value.w_long;
    *h = out;
    *count = n;
    return 0;
}

t_atombuf *atombuf_frombinbuf(struct _binbuf *b, long typeoffset, long valueoffset, long before)
{
    (void)before;
    long total = binbuf_countatoms(b);
    if (!b || typeoffset < 0 || typeoffset > total)
        return nullptr;
    // Room covers every atom from the type index to the end. a_argc is then set to the number
    // actually read, which can be less if binbuf_getatom stops early.
    long room = total - typeoffset;
    t_atombuf *x = alloc_atombuf(room);
    if (!x)
        return nullptr;
    long n = 0;
    t_atom a;
    while (n < room && binbuf_getatom(b, &typeoffset, &valueoffset, &a) == 0)
        x->a_argv[n++] = a;
    x->a_argc = n;
    return x;
}

} // extern "C"
