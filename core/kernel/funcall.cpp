// Calling functions with atoms as real arguments.
//
// Each callable argument shape is a C function type: word-size arguments (integers, symbol and
// object pointers) as t_ptr_int, floats as double. The shapes are generated at compile time:
// up to four arguments in any mix, five to eight words only. Anything else is refused.

#include "core/kernel/funcall.h"

#include <utility>

#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"

namespace {

constexpr long kMaxMixed = 4;
constexpr long kMaxWords = 8;

using nox_kernel_internal::symname;

template <typename... Args>
void *call_as(method fn, Args... args)
{
    using F = void *(*)(Args...);
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(fn))(args...);
}

inline t_ptr_int word_of(const t_atom &a) { return static_cast<t_ptr_int>(a.value.w_long); }

// Builds the argument list of one mixed shape atom by atom, then calls.
template <long Remaining, typename... Done>
void *call_mixed(method fn, const t_atom *next, Done... done)
{
    if constexpr (Remaining == 0) {
        return call_as(fn, done...);
    } else {
        if (next->type == atomtype_float)
            return call_mixed<Remaining - 1>(fn, next + 1, done..., next->value.w_float);
        return call_mixed<Remaining - 1>(fn, next + 1, done..., word_of(*next));
    }
}

// Calls with `count` word arguments (all atoms non-float) after the prefix.
template <long N, typename... Prefix, size_t... I>
void *call_words_n(method fn, const t_atom *av, std::index_sequence<I...>, Prefix... prefix)
{
    return call_as(fn, prefix..., word_of(av[I])...);
}

template <typename... Prefix>
void *call_words(method fn, long count, const t_atom *av, Prefix... prefix)
{
    switch (count) {
    case 5:
        return call_words_n<5>(fn, av, std::make_index_sequence<5>{}, prefix...);
    case 6:
        return call_words_n<6>(fn, av, std::make_index_sequence<6>{}, prefix...);
    case 7:
        return call_words_n<7>(fn, av, std::make_index_sequence<7>{}, prefix...);
    default:
        return call_words_n<8>(fn, av, std::make_index_sequence<8>{}, prefix...);
    }
}

template <typename... Prefix>
void *call_mixed_any(method fn, long count, const t_atom *av, Prefix... prefix)
{
    switch (count) {
    case 1:
        return call_mixed<1>(fn, av, prefix...);
    case 2:
        return call_mixed<2>(fn, av, prefix...);
    case 3:
        return call_mixed<3>(fn, av, prefix...);
    default:
        return call_mixed<4>(fn, av, prefix...);
    }
}

// Whether a shape can be called: up to four arguments of any kind, or five to eight words.
bool shape_callable(long count, const t_atom *av)
{
    if (count <= kMaxMixed)
        return true;
    if (count > kMaxWords)
        return false;
    for (long i = 0; i < count; i++)
        if (av[i].type == atomtype_float)
            return false;
    return true;
}

void refuse(t_symbol *s, t_atom_ulong code)
{
    error("%s: %lld: unknown argument combination", symname(s), static_cast<long long>(code));
}

} // namespace

t_atom_ulong funcall_shape(long count, const t_atom *atoms)
{
    t_atom_ulong code = 0;
    if (count <= 0 || !atoms)
        return 0;
    // Digits beyond the sixteenth no longer fit; the code then wraps, which no callable shape
    // does.
    for (long k = count - 1; k >= 0; k--)
        code = code * 16 + (atoms[k].type == atomtype_float ? 2 : 1);
    return code;
}

namespace {
// Checks the atoms, then calls fn with the prefix arguments followed by the atoms' values. With
// no atoms and no prefix, fn gets one null argument.
template <typename... Prefix>
void *checked_call(method fn, t_symbol *s, long count, const t_atom *atoms, Prefix... prefix)
{
    if (!fn)
        return nullptr;
    if (count < 0 || (count > 0 && !atoms)) {
        refuse(s, 0);
        return nullptr;
    }
    if (count == 0) {
        if constexpr (sizeof...(Prefix) == 0)
            return call_as(fn, static_cast<void *>(nullptr));
        else
            return call_as(fn, prefix...);
    }
    if (!shape_callable(count, atoms)) {
        refuse(s, funcall_shape(count, atoms));
        return nullptr;
    }
    if (count <= kMaxMixed)
        return call_mixed_any(fn, count, atoms, prefix...);
    return call_words(fn, count, atoms, prefix...);
}
} // namespace

void *ob_funcall(method fn, void *obj, t_symbol *s, long count, const t_atom *atoms)
{
    return checked_call(fn, s, count, atoms, obj);
}

void *funcall(method fn, t_symbol *s, long count, const t_atom *atoms)
{
    return checked_call(fn, s, count, atoms);
}
