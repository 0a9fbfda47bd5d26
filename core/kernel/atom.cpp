// Atoms: setters, getters, conversions, allocation helpers, array copies, text forms, parsing,
// format builders and readers, placeholder replacement, and posting atoms.

#include "core/kernel/atom.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/formats/tokenizer.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/formats/binbuf.h"
#include "system/sysprocess.h"
#include "core/kernel/attr.h"
#include "core/shell/post.h"


namespace {

// Turns atoms (tagged values holding an integer, float, symbol, object or a punctuation mark) into
// and out of C values, text and caller or heap arrays, and posts them. Setters and getters sit at
// the bottom: the array copies, the format builders (atom_setformat) and format readers
// (atom_getformat) each call them once per atom, so conversion rules such as float-to-integer
// saturation and symbol parsing live in one place. Text leaves through atom_string, atoms_totext
// and atom_gettext, and comes back through the shared tokeniser via textToAtoms and atom_setparse.
// Functions that fill an array follow one pattern: a non-null array with a positive count is
// treated as caller storage of that capacity and is never grown, while a missing array or a zero
// count makes the function allocate one with sysmem_newptr that the caller then owns. Placeholder
// replacement swaps '#N' or '$N' atoms for entries of an argument list, including the arguments of
// an object's patcher.
constexpr long kCharBits = 0xff;

// Symbol text, tolerant of a null symbol.
const char *symtext(const t_symbol *s) { return (s && s->name) ? s->name : ""; }

// Appends the decimal digits of v (what "%lld" prints), without the cost of a formatted print.
void append_integer(std::string &out, long long v)
{
    // 24 characters hold INT64_MIN, which is a sign plus 19 digits; to_chars writes no terminator,
    // so r.ptr marks where the digits end.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr);
}

// Declaring it printf-like lets the compiler check each call's arguments against its format.
std::string format_str(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format_str(const char *fmt, ...)
{
    char small[128];
    va_list ap;
    va_start(ap, fmt);
    // The first pass prints into a stack buffer and also learns the full length n, which excludes
    // the terminator.
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0)
        return std::string();
    // Text of up to 127 characters fits in the stack buffer with its terminator, so the heap is
    // not touched; at 128 or more the text is printed a second time at its exact size.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // One extra byte gives vsnprintf room for its terminator; the resize below drops that byte
    // again so the string's size is exactly n.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    vsnprintf(out.data(), out.size(), fmt, ap);
    va_end(ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The thread's own text buffer for atom_string.
struct ThreadTextBuffer {
    std::unique_ptr<char[]> buf;
    // The buffer is allocated on first use in each thread and freed with the thread's copy of this
    // struct.
    char *get()
    {
        if (!buf)
            buf.reset(new char[ATOM_STRING_BUFSIZE]);
        return buf.get();
    }
};
// Each thread has its own buffer, so the pointer atom_string returns stays readable until the same
// thread calls atom_string again, which overwrites it.
thread_local ThreadTextBuffer t_atomstring_buf;

// Cuts trailing '0' characters of a printed float; the first character always stays.
void cut_trailing_zeros(std::string &s)
{
    size_t n = s.size();
    // The loop stops at '.', not at the decimal point's position: "1.500000" becomes "1.5" and
    // "2.000000" becomes "2.", keeping the dot.
    while (n > 1 && s[n - 1] == '0')
        --n;
    s.resize(n);
}

bool is_lex_space(unsigned char c)
{
    // These are the six characters isspace accepts in the C locale; testing them directly keeps
    // the result independent of the current locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// ---- shared helpers (also used by the typed dispatch) ----

t_atom_long nox_double_to_long(double x)
{
    // NaN has no integer value and compares false with both bounds below, so it is caught first
    // and mapped to 0.
    if (std::isnan(x))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (x >= 9223372036854775808.0)
        return INT64_MAX;
    // -2^63 is INT64_MIN exactly, so this branch returns the exact value at the bound and
    // saturates anything below it; values in range are cast, which truncates toward zero, so -3.7
    // gives -3.
    if (x <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<t_atom_long>(x);
}

bool nox_object_isvalid(const void *x)
{
    // True only for objects the kernel currently lists as live; atom_isobjectof and gettext_object
    // rely on this before calling into an object.
    return nox_kernel_internal::is_live(x);
}

bool nox_object_probe(const void *x)
{
    // A null or misaligned address cannot hold an object header, so it is rejected before any
    // memory is read.
    if (!x || reinterpret_cast<uintptr_t>(x) % alignof(t_object) != 0)
        return false;
    t_object header;
    // The header is copied out through sysprocess_readself rather than read through x, and a
    // failed copy counts as no object.
    if (!sysprocess_readself(&header, x, sizeof header))
        return false;
    return header.o_magic == OB_MAGIC && header.o_messlist;
}

// Gives "NULL" for a null pointer, "<nogood_object>" for one that is not live, "?" when the class
// has no name, and otherwise the class name.
const char *nox_object_classname_text(const void *x)
{
    if (!x)
        return "NULL";
    if (!nox_object_isvalid(x))
        return "<nogood_object>";
    t_symbol *s = object_classname(const_cast<void *>(x));
    return s ? symtext(s) : "?";
}

// ---- setters and getters ----

t_noxerr atom_setlong(t_atom *a, t_atom_long b)
{
    // Each setter returns NOX_ERR_INVALID_PTR for a null atom and has no other failure.
    if (!a)
        return NOX_ERR_INVALID_PTR;
    a->type = atomtype_long;
    a->value.w_long = b;
    return NOX_ERR_NONE;
}

t_noxerr atom_setfloat(t_atom *a, double b)
{
    if (!a)
        return NOX_ERR_INVALID_PTR;
    a->type = atomtype_float;
    a->value.w_float = b;
    return NOX_ERR_NONE;
}

t_noxerr atom_setsym(t_atom *a, t_symbol *b)
{
    if (!a)
        return NOX_ERR_INVALID_PTR;
    a->type = atomtype_sym;
    a->value.w_sym = b;
    return NOX_ERR_NONE;
}

t_noxerr atom_setobj(t_atom *a, void *b)
{
    if (!a)
        return NOX_ERR_INVALID_PTR;
    a->type = atomtype_obj;
    a->value.w_obj = static_cast<t_object *>(b);
    return NOX_ERR_NONE;
}

// A null atom reads as type 0.
long atom_gettype(const t_atom *a) { return a ? static_cast<long>(a->type) : 0; }

t_atom_long atom_getlong(const t_atom *a)
{
    if (!a)
        return 0;
    // Integers pass through, floats saturate through nox_double_to_long, symbols are parsed as
    // text, and objects, punctuation and other types read as 0.
    switch (a->type) {
    case atomtype_long:
        return a->value.w_long;
    case atomtype_float:
        return nox_double_to_long(a->value.w_float);
    case atomtype_sym: {
        // Read like "%lld": leading blanks and a sign allowed, the number ends at the first
        // character that is not a digit. strtoll saturates instead of overflowing.
        const char *text = symtext(a->value.w_sym);
        char *end = nullptr;
        errno = 0;
        // Example: "  -7" gives -7, "12abc" gives 12, and "abc" reads no digit, so end stays at
        // text and the call warns and returns 0.
        long long v = strtoll(text, &end, 10);
        if (end == text) {
            warn("%s: bad number", text);
            return 0;
        }
        return static_cast<t_atom_long>(v);
    }
    default:
        return 0;
    }
}

t_atom_float atom_getfloat(const t_atom *a)
{
    if (!a)
        return 0.0;
    switch (a->type) {
    case atomtype_long:
        return static_cast<t_atom_float>(a->value.w_long);
    case atomtype_float:
        return a->value.w_float;
    case atomtype_sym: {
        // Read at full double precision (not through a 32-bit float).
        const char *text = symtext(a->value.w_sym);
        char *end = nullptr;
        // strtod stops at the first character it cannot use, so "3.5x" gives 3.5; with no number
        // at all end stays at text and the branch below warns.
        double v = strtod(text, &end);
        if (end == text) {
            warn("%s: bad number", text);
            return 0.0;
        }
        return v;
    }
    default:
        return 0.0;
    }
}

// Unlike atom_getlong, a symbol atom gives 0 here without being parsed and without a warning.
t_atom_long atom_toint(const t_atom *a)
{
    if (!a)
        return 0;
    if (a->type == atomtype_long)
        return a->value.w_long;
    if (a->type == atomtype_float)
        return nox_double_to_long(a->value.w_float);
    return 0;
}

// Like atom_toint, only numeric atoms convert; symbols and objects give 0.0.
t_atom_float atom_tofloat(const t_atom *a)
{
    if (!a)
        return 0.0;
    if (a->type == atomtype_long)
        return static_cast<t_atom_float>(a->value.w_long);
    if (a->type == atomtype_float)
        return a->value.w_float;
    return 0.0;
}

long atom_getcharfix(const t_atom *a)
{
    if (!a)
        return 0;
    t_atom_long v;
    if (a->type == atomtype_long)
        v = a->value.w_long;
    else if (a->type == atomtype_float)
        v = nox_double_to_long(a->value.w_float * 255.0);
    else
        return 0;
    // Integers are clamped to 0..255 as they are, so 300 gives 255 and -1 gives 0.
    if (v < 0)
        return 0;
    if (v > 255)
        return 255;
    return static_cast<long>(v);
}

t_symbol *atom_getsym(const t_atom *a)
{
    // Non-symbols, a null atom and a symbol atom with a null pointer all fall back to ps_, so
    // callers never receive null.
    if (a && a->type == atomtype_sym && a->value.w_sym)
        return a->value.w_sym;
    return ps_;
}

void *atom_getobj(const t_atom *a)
{
    if (a && a->type == atomtype_obj)
        return a->value.w_obj;
    return nullptr;
}

static bool arg_ok(const void *out, long idx, long ac, const t_atom *av)
{
    // The index must lie inside 0..ac-1, and both the destination and the atom array must be
    // non-null.
    return ac != 0 && out && av && idx >= 0 && idx < ac;
}

t_noxerr atom_arg_getlong(t_atom_long *c, long idx, long ac, const t_atom *av)
{
    // On failure the destination is left as it was.
    if (!arg_ok(c, idx, ac, av))
        return NOX_ERR_GENERIC;
    *c = atom_getlong(av + idx);
    return NOX_ERR_NONE;
}

t_noxerr atom_arg_getfloat(float *c, long idx, long ac, const t_atom *av)
{
    if (!arg_ok(c, idx, ac, av))
        return NOX_ERR_GENERIC;
    *c = static_cast<float>(atom_getfloat(av + idx));
    return NOX_ERR_NONE;
}

t_noxerr atom_arg_getdouble(double *c, long idx, long ac, const t_atom *av)
{
    if (!arg_ok(c, idx, ac, av))
        return NOX_ERR_GENERIC;
    *c = atom_getfloat(av + idx);
    return NOX_ERR_NONE;
}

t_noxerr atom_arg_getsym(t_symbol **c, long idx, long ac, const t_atom *av)
{
    if (!arg_ok(c, idx, ac, av))
        return NOX_ERR_GENERIC;
    *c = atom_getsym(av + idx);
    return NOX_ERR_NONE;
}

// True when the atom holds a live object whose class has the given name.
static long atom_isobjectof(const t_atom *a, const char *classname)
{
    // The object must be live before its class is looked up; a non-object or freed object gives 0.
    if (!a || a->type != atomtype_obj || !nox_object_isvalid(a->value.w_obj))
        return 0;
    t_symbol *s = object_classname(a->value.w_obj);
    // Class names are compared as text with strcmp, not by symbol pointer.
    return (s && s->name && std::strcmp(s->name, classname) == 0) ? 1 : 0;
}

long atomisstring(const t_atom *a) { return atom_isobjectof(a, "string"); }
long atomisatomarray(const t_atom *a) { return atom_isobjectof(a, "atomarray"); }
long atomisdictionary(const t_atom *a) { return atom_isobjectof(a, "dictionary"); }

// Equal when x's integer part equals n and x lies less than 0.001 above it in magnitude: 3 and
// 3.0005 match, 3 and 3.002 do not, and 3 and 2.9995 do not, because trunc gives 2.
static bool long_equals_float(t_atom_long n, double x)
{
    if (std::isnan(x))
        return false;
    double t = std::trunc(x);
    // A truncated value at or beyond ±2^63 cannot equal any t_atom_long, and rejecting it first
    // keeps the cast below in range.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return false;
    if (static_cast<t_atom_long>(t) != n)
        return false;
    return std::fabs(x - t) < 0.001;
}

// Same-type pairs compare exactly, an integer and a float compare through long_equals_float, and
// every other pairing, including two object atoms, gives 0.
long atom_equal(const t_atom *a, const t_atom *b)
{
    if (!a || !b)
        return 0;
    if (a->type == atomtype_long && b->type == atomtype_long)
        return a->value.w_long == b->value.w_long;
    if (a->type == atomtype_float && b->type == atomtype_float)
        return a->value.w_float == b->value.w_float;
    // Symbols are compared by pointer, not by their text.
    if (a->type == atomtype_sym && b->type == atomtype_sym)
        return a->value.w_sym == b->value.w_sym;
    if (a->type == atomtype_long && b->type == atomtype_float)
        return long_equals_float(a->value.w_long, b->value.w_float);
    if (a->type == atomtype_float && b->type == atomtype_long)
        return long_equals_float(b->value.w_long, a->value.w_float);
    return 0;
}

// ---- allocation ----

static t_atom *new_atoms(long n)
{
    // Rejects non-positive counts and counts whose byte size would overflow size_t, so the
    // multiplication below cannot wrap.
    if (n <= 0 || static_cast<unsigned long>(n) > (SIZE_MAX / sizeof(t_atom)))
        return nullptr;
    return static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
}

// Ensures there is at least one atom: with no caller array it allocates a single atom of type none
// and sets *alloc to 1 so the caller knows to free it; a caller array is left untouched with
// *alloc 0.
t_noxerr atom_alloc(long *ac, t_atom **av, char *alloc)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    if (*ac == 0 || !*av) {
        t_atom *a = new_atoms(1);
        if (!a) {
            *ac = 0;
            return NOX_ERR_OUT_OF_MEM;
        }
        a->type = atomtype_none;
        a->value.w_long = 0;
        *av = a;
        *ac = 1;
        if (alloc)
            *alloc = 1;
        return NOX_ERR_NONE;
    }
    if (alloc)
        *alloc = 0;
    return NOX_ERR_NONE;
}

// A missing array or one with fewer than n atoms is replaced by a fresh block of n atoms; in every
// successful case *ac ends as n, so a larger caller array is reported as holding exactly n.
t_noxerr nox_atom_getter_room(long *ac, t_atom **av, long n)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    if (!*av || *ac < n) {
        *av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
        if (!*av)
            return NOX_ERR_OUT_OF_MEM;
    }
    *ac = n;
    return NOX_ERR_NONE;
}

// A caller array must already hold minsize atoms and is reported as holding exactly minsize (10
// atoms with minsize 4 gives *ac 4); otherwise a new block of minsize atoms is allocated and
// *alloc is set to 1.
t_noxerr atom_alloc_array(long minsize, long *ac, t_atom **av, char *alloc)
{
    if (!ac || !av || minsize < 0)
        return NOX_ERR_GENERIC;
    if (*ac != 0 && *av) {
        if (alloc)
            *alloc = 0;
        if (*ac < minsize)
            return NOX_ERR_GENERIC;
        *ac = minsize;
        return NOX_ERR_NONE;
    }
    // A request for zero atoms with no caller array is refused, since there would be nothing to
    // allocate.
    if (minsize == 0)
        return NOX_ERR_GENERIC;
    t_atom *a = new_atoms(minsize);
    if (!a) {
        *ac = 0;
        return NOX_ERR_OUT_OF_MEM;
    }
    *av = a;
    *ac = minsize;
    if (alloc)
        *alloc = 1;
    return NOX_ERR_NONE;
}

t_noxerr copyatoms(long n, const t_atom *src, long *count, t_atom **dst)
{
    if (!count || !dst || n < 0 || (n > 0 && !src))
        return NOX_ERR_GENERIC;
    // With caller storage only min(n, *count) atoms are copied and the count is lowered to match:
    // 5 source atoms into room for 3 copies 3 and still returns no error.
    if (*count > 0 && *dst) {
        long m = n < *count ? n : *count;
        if (m > 0)
            std::memmove(*dst, src, static_cast<size_t>(m) * sizeof(t_atom));
        *count = m;
        return NOX_ERR_NONE;
    }
    if (n == 0) {
        *count = 0;
        return NOX_ERR_NONE;
    }
    t_atom *a = new_atoms(n);
    if (!a) {
        *count = 0;
        return NOX_ERR_GENERIC;
    }
    // The copy is shallow: symbol and object pointers are shared with the source, not duplicated.
    std::memcpy(a, src, static_cast<size_t>(n) * sizeof(t_atom));
    *dst = a;
    *count = n;
    return NOX_ERR_NONE;
}

// Returns local_buf when n atoms fit in it, otherwise a heap block from new_atoms, which can be
// null; pair every call with atom_dynamic_end on the same local_buf.
t_atom *atom_dynamic_start(const t_atom *local_buf, long local_count, long n)
{
    if (n <= local_count || n <= 0)
        return const_cast<t_atom *>(local_buf);
    return new_atoms(n);
}

void atom_dynamic_end(const t_atom *local_buf, t_atom *used)
{
    // Only a heap block differs from local_buf, so a stack buffer is never passed to
    // sysmem_freeptr.
    if (used && used != local_buf)
        sysmem_freeptr(used);
}

// ---- array copies ----

namespace {

template <typename T, typename Set>
t_noxerr set_array(long ac, t_atom *av, long count, const T *vals, Set set)
{
    // Shared by every atom_set*_array: writes the first min(ac, count) values through set.
    if (ac <= 0 || count <= 0 || !av || !vals)
        return NOX_ERR_GENERIC;
    long n = ac < count ? ac : count;
    for (long i = 0; i < n; i++)
        set(av + i, vals[i]);
    // The values that fit are still written when they overflow; the error only reports that count
    // exceeded ac and the rest were dropped.
    return ac < count ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

template <typename T, typename Get>
t_noxerr get_array(long ac, const t_atom *av, long count, T *vals, Get get)
{
    if (ac <= 0 || count <= 0 || !av || !vals)
        return NOX_ERR_GENERIC;
    long n = ac < count ? ac : count;
    for (long i = 0; i < n; i++)
        vals[i] = get(av + i);
    // Mirror of set_array: reading stops at the shorter length, and the error means the atoms
    // outnumbered the destination slots (count < ac), not the other way round.
    return count < ac ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

} // namespace

t_noxerr atom_setlong_array(long ac, t_atom *av, long count, const t_atom_long *vals)
{
    return set_array(ac, av, count, vals, [](t_atom *a, t_atom_long v) { atom_setlong(a, v); });
}
t_noxerr atom_setplatformlong_array(long ac, t_atom *av, long count, const long *vals)
{
    return set_array(ac, av, count, vals, [](t_atom *a, long v) { atom_setlong(a, v); });
}
t_noxerr atom_setchar_array(long ac, t_atom *av, long count, const unsigned char *vals)
{
    // Each unsigned char widens to an integer atom in 0..255.
    return set_array(ac, av, count, vals, [](t_atom *a, unsigned char v) { atom_setlong(a, v); });
}
t_noxerr atom_setfloat_array(long ac, t_atom *av, long count, const float *vals)
{
    return set_array(ac, av, count, vals, [](t_atom *a, float v) { atom_setfloat(a, v); });
}
t_noxerr atom_setdouble_array(long ac, t_atom *av, long count, const double *vals)
{
    return set_array(ac, av, count, vals, [](t_atom *a, double v) { atom_setfloat(a, v); });
}
t_noxerr atom_setsym_array(long ac, t_atom *av, long count, t_symbol *const *vals)
{
    return set_array(ac, av, count, vals, [](t_atom *a, t_symbol *v) { atom_setsym(a, v); });
}
t_noxerr atom_setobj_array(long ac, t_atom *av, long count, void *const *vals)
{
    return set_array(ac, av, count, vals, [](t_atom *a, void *v) { atom_setobj(a, v); });
}
t_noxerr atom_setatom_array(long ac, t_atom *av, long count, const t_atom *vals)
{
    return set_array(ac, av, count, vals, [](t_atom *a, const t_atom &v) { *a = v; });
}

t_noxerr atom_getlong_array(long ac, const t_atom *av, long count, t_atom_long *vals)
{
    return get_array(ac, av, count, vals, [](const t_atom *a) { return atom_getlong(a); });
}
t_noxerr atom_getplatformlong_array(long ac, const t_atom *av, long count, long *vals)
{
    return get_array(ac, av, count, vals, [](const t_atom *a) { return static_cast<long>(atom_getlong(a)); });
}
t_noxerr atom_getchar_array(long ac, const t_atom *av, long count, unsigned char *vals)
{
    return get_array(ac, av, count, vals,
                     [](const t_atom *a) { return static_cast<unsigned char>(atom_getlong(a) & kCharBits); });
}
t_noxerr atom_getfloat_array(long ac, const t_atom *av, long count, float *vals)
{
    return get_array(ac, av, count, vals, [](const t_atom *a) { return static_cast<float>(atom_getfloat(a)); });
}
t_noxerr atom_getdouble_array(long ac, const t_atom *av, long count, double *vals)
{
    return get_array(ac, av, count, vals, [](const t_atom *a) { return atom_getfloat(a); });
}
t_noxerr atom_getsym_array(long ac, const t_atom *av, long count, t_symbol **vals)
{
    return get_array(ac, av, count, vals, [](const t_atom *a) { return atom_getsym(a); });
}
t_noxerr atom_getobj_array(long ac, const t_atom *av, long count, void **vals)
{
    return get_array(ac, av, count, vals, [](const t_atom *a) { return atom_getobj(a); });
}
t_noxerr atom_getatom_array(long ac, const t_atom *av, long count, t_atom *vals)
{
    return get_array(ac, av, count, vals, [](const t_atom *a) { return *a; });
}

// ---- text ----

const char *atom_string(const t_atom *a)
{
    // A null atom or one of type none prints as "(end)" from a static literal, not from the thread
    // buffer.
    if (!a || a->type == atomtype_none)
        return "(end)";
    char *buf = t_atomstring_buf.get();
    switch (a->type) {
    case atomtype_long:
        snprintf(buf, ATOM_STRING_BUFSIZE, "%lld", static_cast<long long>(a->value.w_long));
        break;
    case atomtype_float:
        // Floats show two decimals, so 3.14159 appears as "3.14"; all forms are cut to
        // ATOM_STRING_BUFSIZE by snprintf.
        snprintf(buf, ATOM_STRING_BUFSIZE, "%.2f", a->value.w_float);
        break;
    case atomtype_sym:
        snprintf(buf, ATOM_STRING_BUFSIZE, "%s", symtext(a->value.w_sym));
        break;
    case atomtype_obj:
        snprintf(buf, ATOM_STRING_BUFSIZE, "%s", nox_object_classname_text(a->value.w_obj));
        break;
    case atomtype_semicolon:
        snprintf(buf, ATOM_STRING_BUFSIZE, ";");
        break;
    case atomtype_comma:
        snprintf(buf, ATOM_STRING_BUFSIZE, ",");
        break;
    case atomtype_dollar:
        snprintf(buf, ATOM_STRING_BUFSIZE, "$%lld", static_cast<long long>(a->value.w_long));
        break;
    case atomtype_dollsym:
        snprintf(buf, ATOM_STRING_BUFSIZE, "$%s", symtext(a->value.w_sym));
        break;
    default:
        snprintf(buf, ATOM_STRING_BUFSIZE, "?");
        break;
    }
    // The returned buffer is shared by every atom_string call in this thread, so copy the text
    // before calling again.
    return buf;
}

// The text appendatom adds for one atom (its trailing space included); empty for atoms that
// have none.
std::string nox_atom_appendtext(const t_atom *a)
{
    // Semicolons, commas, atoms of type none and unknown types produce no text, so they vanish
    // from appendatom and postatom output.
    if (!a)
        return std::string();
    switch (a->type) {
    case atomtype_long:
        return format_str("%lld ", static_cast<long long>(a->value.w_long));
    case atomtype_float:
        // Floats use "%f" with six decimals and no trimming: 1.5 gives "1.500000 ".
        return format_str("%f ", a->value.w_float);
    case atomtype_sym:
        return std::string(symtext(a->value.w_sym)) + ' ';
    case atomtype_obj:
        return std::string(nox_object_classname_text(a->value.w_obj)) + ' ';
    case atomtype_dollar:
        return format_str("$%lld ", static_cast<long long>(a->value.w_long));
    case atomtype_dollsym:
        return std::string("$") + symtext(a->value.w_sym) + ' ';
    default:
        return std::string();
    }
}

void appendatom(const t_atom *a, char *dst)
{
    // dst must already hold a terminated string with room for the added text; strcat appends
    // without any bound.
    if (!dst)
        return;
    std::string text = nox_atom_appendtext(a);
    std::strcat(dst, text.c_str());
}

long atoms_totext_sized(char *dst, size_t size, short count, const t_atom *atoms)
{
    if (!dst || size == 0)
        return 0;
    dst[0] = '\0';
    if (count <= 0 || !atoms)
        return 0;
    std::string text;
    for (short i = 0; i < count; i++)
        text += nox_atom_appendtext(atoms + i);
    // The length is taken before the trailing space is trimmed and before truncation, so the
    // return value can exceed what was written: atoms 1 and 2 return 4 while dst receives "1 2".
    long len = static_cast<long>(text.size());
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    size_t n = text.size();
    // When the text does not fit, n starts at size-1 and steps back while text[n] is a UTF-8
    // continuation byte, so the cut lands on the first byte of a sequence and that sequence is
    // left out whole.
    if (n >= size) {
        // Cut before the last character that does not fit whole (no UTF-8 sequence is split).
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
    return len;
}

long atoms_totext(char *dst, short count, const t_atom *atoms)
{
    // dst must have room for ATOMS_TOTEXT_MAXSIZE bytes, since that size is assumed rather than
    // known.
    return atoms_totext_sized(dst, ATOMS_TOTEXT_MAXSIZE, count, atoms);
}

// Writes with strcpy and sprintf and no bound, so buf must hold the longest symbol name or printed
// float; object, punctuation and dollar atoms leave buf empty.
void atomprint(const t_atom *a, char *buf)
{
    if (!buf)
        return;
    buf[0] = '\0';
    if (!a)
        return;
    switch (a->type) {
    case atomtype_none:
        std::strcpy(buf, "None");
        break;
    case atomtype_long:
        std::sprintf(buf, "%lld", static_cast<long long>(a->value.w_long));
        break;
    case atomtype_float:
        std::sprintf(buf, "%f", a->value.w_float);
        break;
    case atomtype_sym:
        std::strcpy(buf, symtext(a->value.w_sym));
        break;
    default:
        break;
    }
}

namespace {

// Writes one symbol in the text form: null symbols become "<unknown>"; otherwise the text is
// quoted when ATOM_GETTEXT_QUOTE is set, or when it contains whitespace and ATOM_GETTEXT_NOQUOTE
// is clear.
void gettext_symbol(std::string &out, const t_symbol *s, bool dollar, long flags)
{
    if (!s || !s->name) {
        if (dollar)
            out += '$';
        out += "<unknown>";
        return;
    }
    const char *text = s->name;
    bool has_space = false;
    for (const char *p = text; *p; p++) {
        if (is_lex_space(static_cast<unsigned char>(*p))) {
            has_space = true;
            break;
        }
    }
    bool noquote = (flags & ATOM_GETTEXT_NOQUOTE) != 0;
    bool quote = (flags & ATOM_GETTEXT_QUOTE) != 0;
    // Inside quotes only '"' and '\\' need a backslash: "a b" is written as "a b" wrapped in
    // quotes, with any dollar prefix inside the quotes.
    if (quote || (!noquote && has_space)) {
        out += '"';
        if (dollar)
            out += '$';
        for (const char *p = text; *p; p++) {
            if (*p == '"' || *p == '\\')
                out += '\\';
            out += *p;
        }
        out += '"';
        return;
    }
    if (dollar)
        out += '$';
    // NOQUOTE writes the text raw, with no escapes at all, even if it contains separators.
    if (noquote) {
        out += text;
        return;
    }
    // Unquoted text escapes the characters the tokeniser treats specially, so "x;y" is written as
    // x\;y and reads back as one symbol.
    for (const char *p = text; *p; p++) {
        if (*p == '"' || *p == '\\' || *p == ',' || *p == ';' || *p == '$')
            out += '\\';
        out += *p;
    }
}

void gettext_object(std::string &out, t_object *x)
{
    if (!nox_object_isvalid(x)) {
        out += "<nogood_object>";
        return;
    }
    t_atom_long has = 0;
    char *text = nullptr;
    // The symbol is interned on the first call only and reused afterwards.
    static t_symbol *s_getvaluetext = gensym("getvaluetext");
    // The object is asked for its own text through the "getvaluetext" method; the call writes a
    // flag into has and may hand back an allocated string.
    object_method(x, s_getvaluetext, &has, &text);
    if (has && text) {
        out += text;
        sysmem_freeptr(text);
        return;
    }
    // A returned string is freed even when the flag says it is unused, then the class name is
    // written in its place.
    if (text)
        sysmem_freeptr(text);
    out += nox_object_classname_text(x);
}

} // namespace

// Renders atoms as one line of text; a caller block (non-null *text and positive *textsize) is
// filled and truncated, otherwise an exact-size block is allocated whose size, terminator
// included, goes to *textsize.
t_noxerr atom_gettext(long ac, const t_atom *av, long *textsize, char **text, long flags)
{
    if (!textsize || !text)
        return NOX_ERR_GENERIC;
    bool caller_block = *text && *textsize > 0;
    // With no atoms a caller block is emptied; otherwise a one-byte block is allocated while
    // *textsize is set to 0, not 1.
    if (ac == 0) {
        if (caller_block) {
            (*text)[0] = '\0';
        } else {
            char *block = static_cast<char *>(sysmem_newptr(1));
            if (!block)
                return NOX_ERR_OUT_OF_MEM;
            block[0] = '\0';
            *text = block;
            *textsize = 0;
        }
        return NOX_ERR_NONE;
    }
    if (!av || ac < 0)
        return NOX_ERR_GENERIC;

    std::string out;
    // Reserves about 64 characters per atom, capped at 4096 atoms, to limit reallocation on
    // typical input.
    out.reserve(static_cast<size_t>(ac < 4096 ? ac : 4096) * 64 + 64);
    const char *sep = (flags & ATOM_GETTEXT_COMMASEP) ? ", " : " ";
    for (long i = 0; i < ac; i++) {
        const t_atom *a = av + i;
        switch (a->type) {
        case atomtype_long:
            append_integer(out, static_cast<long long>(a->value.w_long));
            break;
        case atomtype_dollar:
            out += '$';
            append_integer(out, static_cast<long long>(a->value.w_long));
            break;
        case atomtype_float: {
            std::string f;
            if (flags & ATOM_GETTEXT_TWELVEDIGITS)
                f = format_str("%.12f", a->value.w_float);
            else if (flags & ATOM_GETTEXT_TWODIGITS)
                f = format_str("%.2f", a->value.w_float);
            else
                f = format_str("%f", a->value.w_float);
            // Trailing zeros go unless KEEPZEROS is set: 2.5 prints "2.500000" and is written as
            // "2.5".
            if (!(flags & ATOM_GETTEXT_KEEPZEROS))
                cut_trailing_zeros(f);
            out += f;
            break;
        }
        case atomtype_sym:
            gettext_symbol(out, a->value.w_sym, false, flags);
            break;
        case atomtype_dollsym:
            gettext_symbol(out, a->value.w_sym, true, flags);
            break;
        case atomtype_obj:
            gettext_object(out, a->value.w_obj);
            break;
        case atomtype_semicolon:
            out += ';';
            break;
        case atomtype_comma:
            out += ',';
            break;
        default:
            out += "<unknown>";
            break;
        }
        // No separator goes before a comma atom: 1, comma, 2 with the default separator gives "1,
        // 2", because the comma itself is followed by the separator.
        if (i + 1 < ac && av[i + 1].type != atomtype_comma)
            out += sep;
    }

    if (caller_block) {
        // Room leaves one byte for the terminator, so a 10-byte block holds at most 9 characters;
        // the caller's *textsize is not changed.
        size_t room = static_cast<size_t>(*textsize) - 1;
        size_t n = out.size() < room ? out.size() : room;
        std::memcpy(*text, out.data(), n);
        (*text)[n] = '\0';
        return NOX_ERR_NONE;
    }
    char *block = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(out.size() + 1)));
    if (!block)
        return NOX_ERR_OUT_OF_MEM;
    std::memcpy(block, out.c_str(), out.size() + 1);
    *text = block;
    *textsize = static_cast<long>(out.size() + 1);
    return NOX_ERR_NONE;
}

// ---- parsing ----
//
// Text is read by the message-text tokeniser (its current lexer, no flags), so that every text
// reader of the system splits text the same way.

int nox_atom_lex(const char *text, size_t len, size_t *pos, t_atom *out)
{
    // Returns nonzero while an atom was read, advancing *pos past it, and 0 at the end of the
    // text.
    return nox_tokenizer_lex(text, len, pos, out);
}

// Counts the atoms of a text, stopping at `limit`.
static long lex_count(const char *text, long limit)
{
    // Lexes the whole text once only to size the array that lex_fill then fills, so sized callers
    // lex the text twice.
    size_t len = std::strlen(text), pos = 0;
    long n = 0;
    t_atom scratch;
    while (n < limit && nox_atom_lex(text, len, &pos, &scratch))
        n++;
    return n;
}

// Fills up to `cap` atoms; returns how many were stored and whether text was left over.
static long lex_fill(const char *text, t_atom *atoms, long cap, bool *more)
{
    size_t len = std::strlen(text), pos = 0;
    long n = 0;
    t_atom a;
    *more = false;
    while (nox_atom_lex(text, len, &pos, &a)) {
        // Lexing one atom past the capacity is what reveals leftover text; that atom is discarded.
        if (n >= cap) {
            *more = true;
            break;
        }
        atoms[n++] = a;
    }
    return n;
}

t_noxerr textToAtoms(const char *text, short *count, t_atom *atoms)
{
    if (!count)
        return NOX_ERR_GENERIC;
    // *count is the capacity on entry and the number of atoms stored on return; it is zeroed
    // before any check so a failure reports no atoms.
    short cap = *count;
    *count = 0;
    if (!text || !atoms || cap <= 0) {
        if (text && *text)
            error("textToAtoms: no room for the atoms of the text");
        return NOX_ERR_GENERIC;
    }
    bool more = false;
    long n = lex_fill(text, atoms, cap, &more);
    *count = static_cast<short>(n);
    // The atoms that fit stay in the array and are counted even though an error is returned.
    if (more) {
        warn("textToAtoms: text holds more than %d atoms, the rest is dropped", static_cast<int>(cap));
        return NOX_ERR_GENERIC;
    }
    return NOX_ERR_NONE;
}

t_noxerr text_toatoms(const char *text, short *count, t_atom *atoms) { return textToAtoms(text, count, atoms); }

// Parses text into atoms; null arguments return NOX_ERR_NONE rather than an error, and empty text
// gives a count of 0.
t_noxerr atom_setparse(long *ac, t_atom **av, const char *parsestr)
{
    if (!ac || !av)
        return NOX_ERR_NONE;
    if (!parsestr || !*parsestr) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    long cap;
    if (*ac <= 0 || !*av) {
        // With no caller array, the atoms are counted first (at most ATOM_SETPARSE_MAXATOMS) so
        // the allocation is exact; atoms past that limit are dropped without notice.
        cap = lex_count(parsestr, ATOM_SETPARSE_MAXATOMS);
        if (cap == 0) {
            *ac = 0;
            return NOX_ERR_NONE;
        }
        t_atom *a = new_atoms(cap);
        if (!a) {
            *ac = 0;
            return NOX_ERR_OUT_OF_MEM;
        }
        *av = a;
    } else {
        cap = *ac;
    }
    bool more = false;
    *ac = lex_fill(parsestr, *av, cap, &more);
    return NOX_ERR_NONE;
}

// ---- format builders ----

namespace {

// Appends atoms to an array of fixed capacity.
struct AtomSink {
    t_atom *atoms;
    long cap;
    long n = 0;
    bool full() const { return n >= cap; }
    long room() const { return cap - n; }
    void push(const t_atom &a)
    {
        if (n < cap)
            atoms[n++] = a;
    }
    void push_long(t_atom_long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        push(a);
    }
    void push_float(double v)
    {
        t_atom a;
        atom_setfloat(&a, v);
        push(a);
    }
    void push_sym(t_symbol *s)
    {
        t_atom a;
        atom_setsym(&a, s);
        push(a);
    }
    void push_obj(void *o)
    {
        t_atom a;
        atom_setobj(&a, o);
        push(a);
    }
    // Copies atoms handed out by a value getter (at most `limit`) and frees them.
    void take(long ac, t_atom *av, long limit)
    {
        if (av) {
            long m = ac < limit ? ac : limit;
            for (long i = 0; i < m && !full(); i++)
                push(av[i]);
            sysmem_freeptr(av);
        }
    }
};

t_symbol *nullsym() { return gensym("<NULL>"); }

// A negative count from the argument list counts as zero items.
long clamp_count(int c) { return c < 0 ? 0 : c; }

} // namespace

// Builds atoms from a format string, one letter per item: c/l int, x t_atom_long, d/f double, s
// symbol, z C string, o object, a atom, @ attribute, v object value, b binbuf, p parsed text, and
// the upper-case letters a count then an array.
t_noxerr atom_setformat_va(long *ac, t_atom **av, const char *fmt, va_list args)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    // A caller array sets the capacity; otherwise atoms collect in a scratch array of
    // ATOM_SETFORMAT_MAXATOMS and are copied to an exact-size block at the end.
    bool caller_array = *ac > 0 && *av;
    std::unique_ptr<t_atom[]> work;
    AtomSink sink{nullptr, 0};
    if (caller_array) {
        sink.atoms = *av;
        sink.cap = *ac;
    } else {
        work.reset(new t_atom[ATOM_SETFORMAT_MAXATOMS]);
        sink.atoms = work.get();
        sink.cap = ATOM_SETFORMAT_MAXATOMS;
    }
    va_list ap;
    // Working on a copy leaves the caller's va_list at its own position.
    va_copy(ap, args);
    // Building stops as soon as the sink is full, so remaining letters and their arguments are not
    // read; unknown letters consume no argument.
    for (const char *f = fmt ? fmt : ""; *f && !sink.full(); f++) {
        switch (*f) {
        case 'c':
        case 'l':
            // 'c' and 'l' read an int because smaller integer arguments are promoted to int in a
            // variadic call; 64-bit values need 'x'.
            sink.push_long(va_arg(ap, int));
            break;
        case 'x':
            sink.push_long(va_arg(ap, t_atom_long));
            break;
        case 'd':
        case 'f':
            sink.push_float(va_arg(ap, double));
            break;
        case 's':
            sink.push_sym(va_arg(ap, t_symbol *));
            break;
        case 'z': {
            const char *z = va_arg(ap, const char *);
            sink.push_sym(z ? gensym(z) : nullsym());
            break;
        }
        case 'o':
            sink.push_obj(va_arg(ap, void *));
            break;
        case 'a': {
            const t_atom *a = va_arg(ap, const t_atom *);
            if (a)
                sink.push(*a);
            else
                sink.push_long(0);
            break;
        }
        case '@': {
            // '@' takes the attribute name first and then the object, the reverse of
            // object_attr_getvalueof's argument order.
            t_symbol *name = va_arg(ap, t_symbol *);
            void *obj = va_arg(ap, void *);
            long n = 0;
            t_atom *vals = nullptr;
            object_attr_getvalueof(obj, name, &n, &vals);
            sink.take(n, vals, ATOM_SETFORMAT_MAXATOMS);
            break;
        }
        case 'v': {
            void *obj = va_arg(ap, void *);
            long n = 0;
            t_atom *vals = nullptr;
            if (obj)
                object_getvalueof(obj, &n, &vals);
            sink.take(n, vals, ATOM_SETFORMAT_MAXATOMS);
            break;
        }
        case 'b': {
            void *b = va_arg(ap, void *);
            long n = 0;
            t_atom *vals = nullptr;
            if (b && atom_setbinbuf(&n, &vals, b) == NOX_ERR_NONE)
                sink.take(n, vals, ATOM_SETFORMAT_MAXATOMS);
            break;
        }
        case 'p': {
            const char *text = va_arg(ap, const char *);
            long n = 0;
            t_atom *vals = nullptr;
            // A zero count can still come with an allocated array, which is freed here because
            // take would not see it.
            atom_setparse(&n, &vals, text);
            if (n > 0)
                sink.take(n, vals, ATOM_SETFORMAT_MAXATOMS);
            else if (vals)
                sysmem_freeptr(vals);
            break;
        }
        case 'A': {
            // Array letters take two arguments, an int count and then the pointer, and stop early
            // when the array is null or the sink fills.
            long n = clamp_count(va_arg(ap, int));
            const t_atom *arr = va_arg(ap, const t_atom *);
            for (long i = 0; arr && i < n && !sink.full(); i++)
                sink.push(arr[i]);
            break;
        }
        case 'C': {
            long n = clamp_count(va_arg(ap, int));
            const unsigned char *arr = va_arg(ap, const unsigned char *);
            for (long i = 0; arr && i < n && !sink.full(); i++)
                sink.push_long(arr[i]);
            break;
        }
        case 'D': {
            long n = clamp_count(va_arg(ap, int));
            const double *arr = va_arg(ap, const double *);
            for (long i = 0; arr && i < n && !sink.full(); i++)
                sink.push_float(arr[i]);
            break;
        }
        case 'F': {
            long n = clamp_count(va_arg(ap, int));
            const float *arr = va_arg(ap, const float *);
            for (long i = 0; arr && i < n && !sink.full(); i++)
                sink.push_float(arr[i]);
            break;
        }
        case 'L':
        case 'X': {
            if (*f == 'L')
                post("atom_setformat: warning! 'L' is ambiguous!");
            long n = clamp_count(va_arg(ap, int));
            const t_atom_long *arr = va_arg(ap, const t_atom_long *);
            for (long i = 0; arr && i < n && !sink.full(); i++)
                sink.push_long(arr[i]);
            break;
        }
        case 'O': {
            long n = clamp_count(va_arg(ap, int));
            void *const *arr = va_arg(ap, void *const *);
            for (long i = 0; arr && i < n && !sink.full(); i++)
                sink.push_obj(arr[i]);
            break;
        }
        case 'S': {
            long n = clamp_count(va_arg(ap, int));
            t_symbol *const *arr = va_arg(ap, t_symbol *const *);
            for (long i = 0; arr && i < n && !sink.full(); i++)
                sink.push_sym(arr[i]);
            break;
        }
        case 'Z': {
            long n = clamp_count(va_arg(ap, int));
            const char *const *arr = va_arg(ap, const char *const *);
            // A null array or a null entry becomes the "<NULL>" symbol instead of ending the loop,
            // so exactly n atoms are pushed while there is room.
            for (long i = 0; i < n && !sink.full(); i++)
                sink.push_sym((arr && arr[i]) ? gensym(arr[i]) : nullsym());
            break;
        }
        default:
            break;
        }
    }
    va_end(ap);

    if (caller_array) {
        *ac = sink.n;
        return NOX_ERR_NONE;
    }
    *ac = sink.n;
    // With nothing built and no caller array, *av is left as it was and no block is allocated.
    if (sink.n == 0)
        return NOX_ERR_NONE;
    t_atom *out = new_atoms(sink.n);
    if (!out) {
        *ac = 0;
        return NOX_ERR_OUT_OF_MEM;
    }
    std::memcpy(out, work.get(), static_cast<size_t>(sink.n) * sizeof(t_atom));
    *av = out;
    return NOX_ERR_NONE;
}

t_noxerr atom_setformat(long *ac, t_atom **av, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    t_noxerr r = atom_setformat_va(ac, av, fmt, ap);
    va_end(ap);
    return r;
}

// ---- format readers ----
//
// One-atom letters take one destination pointer. Array letters take two: a long* holding the
// array's capacity on entry (receiving the number of atoms stored), then the array. Atoms the
// array has no room for are left out and the result is -1.

namespace {

template <typename T, typename Get>
bool read_array(long *cap, T *arr, long n, const t_atom *av, Get get)
{
    if (!cap || !arr) {
        if (cap)
            *cap = 0;
        return true;
    }
    long room = *cap < 0 ? 0 : *cap;
    long m = n < room ? n : room;
    for (long i = 0; i < m; i++)
        arr[i] = get(av + i);
    *cap = m;
    return m == n;
}

} // namespace

t_noxerr atom_getformat_va(long ac, const t_atom *av, const char *fmt, va_list args)
{
    // An empty or null input returns success without touching any destination.
    if (ac <= 0 || !av || !fmt)
        return NOX_ERR_NONE;
    bool complete = true;
    va_list ap;
    va_copy(ap, args);
    long i = 0;
    // Each one-atom letter consumes one atom; when the atoms run out, later letters are not read
    // and their destinations keep their values.
    for (const char *f = fmt; *f && i < ac; f++) {
        const t_atom *a = av + i;
        long rest = ac - i;
        switch (*f) {
        case 'a': {
            t_atom *d = va_arg(ap, t_atom *);
            if (d)
                *d = *a;
            i++;
            break;
        }
        case 'c': {
            char *d = va_arg(ap, char *);
            if (d)
                *d = static_cast<char>(atom_getlong(a) & kCharBits);
            i++;
            break;
        }
        case 'l':
        case 'x': {
            t_atom_long *d = va_arg(ap, t_atom_long *);
            if (d)
                *d = atom_getlong(a);
            i++;
            break;
        }
        case 'd': {
            double *d = va_arg(ap, double *);
            if (d)
                *d = atom_getfloat(a);
            i++;
            break;
        }
        case 'f': {
            float *d = va_arg(ap, float *);
            if (d)
                *d = static_cast<float>(atom_getfloat(a));
            i++;
            break;
        }
        case 'o': {
            void **d = va_arg(ap, void **);
            if (d)
                *d = atom_getobj(a);
            i++;
            break;
        }
        case 's': {
            t_symbol **d = va_arg(ap, t_symbol **);
            if (d)
                *d = atom_getsym(a);
            i++;
            break;
        }
        case 'z': {
            const char **d = va_arg(ap, const char **);
            // Gives the symbol's name, or ps_'s name when the atom is not a symbol.
            if (d)
                *d = atom_getsym(a)->name;
            i++;
            break;
        }
        // An array letter takes every remaining atom and then ends the loop, so letters after it
        // are never reached.
        case 'A': {
            long *cap = va_arg(ap, long *);
            t_atom *arr = va_arg(ap, t_atom *);
            complete &= read_array(cap, arr, rest, a, [](const t_atom *x) { return *x; });
            i = ac;
            break;
        }
        case 'C': {
            long *cap = va_arg(ap, long *);
            char *arr = va_arg(ap, char *);
            complete &= read_array(cap, arr, rest, a,
                                   [](const t_atom *x) { return static_cast<char>(atom_getlong(x) & kCharBits); });
            i = ac;
            break;
        }
        case 'D': {
            long *cap = va_arg(ap, long *);
            double *arr = va_arg(ap, double *);
            complete &= read_array(cap, arr, rest, a, [](const t_atom *x) { return atom_getfloat(x); });
            i = ac;
            break;
        }
        case 'F': {
            long *cap = va_arg(ap, long *);
            float *arr = va_arg(ap, float *);
            complete &= read_array(cap, arr, rest, a,
                                   [](const t_atom *x) { return static_cast<float>(atom_getfloat(x)); });
            i = ac;
            break;
        }
        case 'L':
        case 'X': {
            if (*f == 'L')
                post("atom_getformat: warning! 'L' is ambiguous!");
            long *cap = va_arg(ap, long *);
            t_atom_long *arr = va_arg(ap, t_atom_long *);
            complete &= read_array(cap, arr, rest, a, [](const t_atom *x) { return atom_getlong(x); });
            i = ac;
            break;
        }
        case 'O': {
            long *cap = va_arg(ap, long *);
            void **arr = va_arg(ap, void **);
            complete &= read_array(cap, arr, rest, a, [](const t_atom *x) { return atom_getobj(x); });
            i = ac;
            break;
        }
        case 'S': {
            long *cap = va_arg(ap, long *);
            t_symbol **arr = va_arg(ap, t_symbol **);
            complete &= read_array(cap, arr, rest, a, [](const t_atom *x) { return atom_getsym(x); });
            i = ac;
            break;
        }
        case 'Z': {
            long *cap = va_arg(ap, long *);
            const char **arr = va_arg(ap, const char **);
            complete &= read_array(cap, arr, rest, a, [](const t_atom *x) { return atom_getsym(x)->name; });
            i = ac;
            break;
        }
        default:
            break;
        }
    }
    va_end(ap);
    // A short array is reported only after all letters ran, so every destination that did fit is
    // already filled.
    if (!complete) {
        warn("atom_getformat: array too small, atoms left out");
        return NOX_ERR_GENERIC;
    }
    return NOX_ERR_NONE;
}

t_noxerr atom_getformat(long ac, const t_atom *av, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    t_noxerr r = atom_getformat_va(ac, av, fmt, ap);
    va_end(ap);
    return r;
}

t_noxerr atom_setattrval(long *ac, t_atom **av, t_symbol *attrname, void *obj)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    // The attribute's value is fetched directly into the caller's count and array.
    return object_attr_getvalueof(obj, attrname, ac, av);
}

t_noxerr atom_setobjval(long *ac, t_atom **av, void *obj)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    return object_getvalueof(obj, ac, av);
}

t_noxerr atom_setbinbuf(long *ac, t_atom **av, void *buf)
{
    if (!ac || !av)
        return NOX_ERR_NONE;
    if (!buf) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    long total = binbuf_countatoms(static_cast<t_binbuf *>(buf));
    if (total <= 0) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    long cap;
    // A caller array sets the capacity and extra atoms are dropped; otherwise the block is sized
    // from binbuf_countatoms.
    if (*ac > 0 && *av) {
        cap = *ac;
    } else {
        t_atom *a = new_atoms(total);
        if (!a) {
            *ac = 0;
            return NOX_ERR_GENERIC;
        }
        *av = a;
        cap = total;
    }
    // The two offsets are binbuf_getatom's read position, advanced by each call; a result other
    // than 0 ends the walk.
    long typeoffset = 0, valueoffset = 0, n = 0;
    t_atom a;
    while (n < cap && binbuf_getatom(static_cast<t_binbuf *>(buf), &typeoffset, &valueoffset, &a) == 0)
        (*av)[n++] = a;
    *ac = n;
    return NOX_ERR_NONE;
}

// ---- placeholders ----

namespace {

// Upper bound on a composed placeholder's text; longer results keep their first 32767 characters.
constexpr size_t kReplaceMax = 32768;

// Text of argument d for a composed placeholder, or the missing-argument stand-in.
std::string arg_text(long d, long argc, const t_atom *argv, long keepmissing)
{
    // Uses atom_string, so a float argument appears with two decimals: 1.2345 with "#0cm" gives
    // "1.23cm".
    if (d < argc && argv)
        return atom_string(argv + d);
    // A missing argument appears as "#" and its number with keepmissing, whatever the marker, or
    // as "0" without it.
    if (keepmissing)
        return format_str("#%ld", d);
    return "0";
}

void set_missing(t_atom *a, long d, long keepmissing)
{
    // As a whole atom, a missing argument becomes the symbol "#N" or the integer 0.
    if (keepmissing)
        atom_setsym(a, gensym(format_str("#%ld", d).c_str()));
    else
        atom_setlong(a, 0);
}

std::string compose(const std::string &head, const char *rest)
{
    std::string s = head;
    s += rest;
    if (s.size() >= kReplaceMax)
        s.resize(kReplaceMax - 1);
    return s;
}

const char *string_object_text(t_object *x)
{
    static t_symbol *s_getptr = gensym("getptr");
    // A string object's text pointer is obtained through its "getptr" method.
    return static_cast<const char *>(object_method(x, s_getptr));
}

} // namespace

// Replaces a placeholder atom in place and returns 1 if it did; symbols and string objects match
// marker followed by a digit, and with marker '$' dollar atoms match too.
long atom_replacearg(t_atom *a, long argc, const t_atom *argv, char marker, long keepmissing, long keepstring)
{
    if (!a)
        return 0;
    if (argc < 0 || !argv)
        argc = 0;
    bool is_string = atomisstring(a) != 0;
    if (a->type == atomtype_sym || is_string) {
        t_object *oldstring = is_string ? a->value.w_obj : nullptr;
        const char *text = is_string ? string_object_text(oldstring) : symtext(a->value.w_sym);
        // Only one digit is read, so "#12" means argument 1 followed by the text "2", not argument
        // 12.
        if (!text || text[0] != marker || !(text[1] >= '0' && text[1] <= '9'))
            return 0;
        long d = text[1] - '0';
        // A placeholder that is the whole text takes the argument's atom as it is, keeping its
        // type: "#1" with argument 1 equal to 5 becomes the integer 5, while "#1x" becomes the
        // symbol "5x".
        if (text[2] == '\0') {
            if (d < argc)
                *a = argv[d];
            else
                set_missing(a, d, keepmissing);
        } else {
            std::string s = compose(arg_text(d, argc, argv, keepmissing), text + 2);
            if (is_string) {
                static t_symbol *s_string = gensym("string");
                static t_symbol *s_nobox = gensym("nobox");
                // A composed string object is rebuilt as a new string object, falling back to a
                // symbol when one cannot be made.
                void *ns = object_new(s_nobox, s_string, s.c_str());
                if (ns)
                    atom_setobj(a, ns);
                else
                    atom_setsym(a, gensym(s.c_str()));
            } else {
                atom_setsym(a, gensym(s.c_str()));
            }
        }
        // The old string is freed only after its text has been copied into s, since text points
        // into it; keepstring keeps it, for example when the caller still holds it.
        if (oldstring && !keepstring)
            object_free(oldstring);
        return 1;
    }
    if (marker != '$')
        return 0;
    // Dollar atoms hold their argument number; numbers out of range become the missing form.
    if (a->type == atomtype_dollar) {
        t_atom_long n = a->value.w_long;
        if (n >= 0 && n < argc)
            *a = argv[n];
        else
            set_missing(a, static_cast<long>(n), keepmissing);
        return 1;
    }
    if (a->type == atomtype_dollsym) {
        const char *text = symtext(a->value.w_sym);
        // A dollar symbol must start with a digit; its remaining text follows the argument's text,
        // as with "#1x".
        if (!(text[0] >= '0' && text[0] <= '9'))
            return 0;
        long d = text[0] - '0';
        std::string s = compose(arg_text(d, argc, argv, keepmissing), text + 1);
        atom_setsym(a, gensym(s.c_str()));
        return 1;
    }
    return 0;
}

t_noxerr object_replaceargs(void *x, long ac, t_atom *av, char marker, long keepmissing)
{
    if (!nox_object_isvalid(x))
        return NOX_ERR_GENERIC;
    t_object *patcher = nullptr;
    static t_symbol *s_P = gensym("#P");
    // The object's patcher is found through the "#P" entry; without one nothing is replaced.
    if (object_obex_lookup(static_cast<t_object *>(x), s_P, &patcher) != NOX_ERR_NONE || !patcher)
        return NOX_ERR_GENERIC;
    long argc = 0;
    t_atom *argv = nullptr;
    static t_symbol *s_arguments = gensym("arguments");
    // The patcher's "arguments" attribute supplies the argument list, which is freed below.
    object_attr_getvalueof(patcher, s_arguments, &argc, &argv);
    for (long i = 0; av && i < ac; i++)
        atom_replacearg(av + i, argc, argv, marker, keepmissing, 0);
    if (argv)
        sysmem_freeptr(argv);
    return NOX_ERR_NONE;
}

// ---- posting ----

void postatom(const t_atom *a)
{
    std::string text = nox_atom_appendtext(a);
    if (text.empty())
        return;
    // Each atom is posted separately with its trailing space, cut to 2047 characters; atoms with
    // no text are not posted.
    if (text.size() > 2047)
        text.resize(2047);
    post("%s", text.c_str());
}

void postatoms(short count, const t_atom *atoms)
{
    unsigned n = static_cast<unsigned short>(count);
    if (!atoms)
        return;
    // Each atom goes out through its own postatom call.
    for (unsigned i = 0; i < n; i++)
        postatom(atoms + i);
}
