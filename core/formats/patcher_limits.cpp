// Bounds on what one patcher file may ask for: the nesting of its subpatchers and the values its
// JSON text makes. The readers measure before they build, so a refused file makes nothing.
#include "core/formats/patcher_limits.h"

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"

namespace {

// Old patcher text, one atom at a time: the first two atoms of each line decide whether the line
// opens ("#N vpatcher") or closes ("#P pop") a subpatcher.
class TextNesting {
public:
    TextNesting() : open_(gensym("#N")), close_(gensym("#P")), vpatcher_(gensym("vpatcher")), pop_(gensym("pop")) {}

    // False once the deepest level is past the bound (nothing more needs reading).
    bool atom(const t_atom &a)
    {
        if (a.type == atomtype_semicolon) {
            pos_ = 0;
            first_ = nullptr;
            return true;
        }
        t_symbol *s = a.type == atomtype_sym ? a.value.w_sym : nullptr;
        if (pos_ == 0) {
            first_ = s;
        } else if (pos_ == 1) {
            if (first_ == open_ && s == vpatcher_) {
                if (++depth_ > deepest_)
                    deepest_ = depth_;
            } else if (first_ == close_ && s == pop_ && depth_ > 0) {
                --depth_;
            }
        }
        ++pos_;
        return deepest() <= PATCHER_MAXNESTING;
    }
    // The first "#N vpatcher" makes the top-level patcher, level 0.
    long deepest() const { return deepest_ > 0 ? deepest_ - 1 : 0; }

private:
    t_symbol *open_, *close_, *vpatcher_, *pop_;
    t_symbol *first_ = nullptr;
    long pos_ = 0, depth_ = 0, deepest_ = 0;
};

t_dictionary *as_dictionary(const t_atom &a)
{
    if (a.type != atomtype_obj || !a.value.w_obj || object_classname(a.value.w_obj) != gensym("dictionary"))
        return nullptr;
    return reinterpret_cast<t_dictionary *>(a.value.w_obj);
}

// The subpatcher a box dictionary's "box" holds, or null.
t_dictionary *held_patcher(const t_atom &element)
{
    t_dictionary *wrapper = as_dictionary(element);
    t_object *box = nullptr, *patcher = nullptr;
    if (!wrapper || dictionary_getdictionary(wrapper, gensym("box"), &box) != NOX_ERR_NONE || !box)
        return nullptr;
    if (dictionary_getdictionary(reinterpret_cast<t_dictionary *>(box), gensym("patcher"), &patcher) != NOX_ERR_NONE ||
        !patcher || object_classname(patcher) != gensym("dictionary"))
        return nullptr;
    return reinterpret_cast<t_dictionary *>(patcher);
}

// The recursion is bounded by the bound itself (it stops one level past it).
long dict_nesting(t_dictionary *patcher, long level)
{
    if (level > PATCHER_MAXNESTING)
        return level;
    t_object *boxes = nullptr;
    if (dictionary_getatomarray(patcher, gensym("boxes"), &boxes) != NOX_ERR_NONE || !boxes ||
        object_classname(boxes) != gensym("atomarray"))
        return level;
    auto *arr = reinterpret_cast<t_atomarray *>(boxes);
    long deepest = level;
    for (t_atom_long i = 0; i < arr->count && deepest <= PATCHER_MAXNESTING; i++) {
        if (t_dictionary *sub = held_patcher(arr->atoms[i])) {
            long d = dict_nesting(sub, level + 1);
            if (d > deepest)
                deepest = d;
        }
    }
    return deepest;
}

} // namespace

long patchertext_nesting(long count, const t_atom *atoms)
{
    TextNesting scan;
    for (long i = 0; atoms && i < count; i++)
        if (!scan.atom(atoms[i]))
            break;
    return scan.deepest();
}

long binbuf_patchernesting(t_binbuf *x)
{
    TextNesting scan;
    long ti = 0, vo = 0;
    t_atom a;
    while (x && binbuf_getatom(x, &ti, &vo, &a) == 0)
        if (!scan.atom(a))
            break;
    return scan.deepest();
}

long patcherdict_nesting(t_dictionary *patcher)
{
    return patcher ? dict_nesting(patcher, 0) : 0;
}

t_atom_long json_countvalues(const char *text, t_atom_long length, t_atom_long limit)
{
    if (!text || length <= 0)
        return 0;
    t_atom_long n = 1;
    bool instring = false;
    for (t_atom_long i = 0; i < length && n <= limit; i++) {
        char c = text[i];
        if (instring) {
            if (c == '\\')
                i++;
            else if (c == '"')
                instring = false;
        } else if (c == '"') {
            instring = true;
        } else if (c == ',' || c == ':' || c == '[') {
            n++;
        } else if (c == 0) {
            break;
        }
    }
    return n;
}

long patcher_refusenesting(long deepest, const char *what)
{
    if (deepest <= PATCHER_MAXNESTING)
        return 0;
    error("%s: subpatchers nested deeper than %d levels", what && *what ? what : "patcher text", PATCHER_MAXNESTING);
    return 1;
}
