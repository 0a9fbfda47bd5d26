// Finding boxes by name paths through subpatchers: instance suffixes ("voices.3", instance 3 of a
// "poly~" box), splitting a path at runs of the separator, walking "parent" and "global" names and
// subpatchers, an attribute named by a path's last name, and box paths made of ids.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/nox_system.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_iterate.h"

using namespace nox_model;

namespace {

// The separator of name paths: the first character of the pattr separator text.
char separator()
{
    // Only the first character of the separator text is used, so with "::" the split in
    // jpatcher_namepath_symarray_new works on ':' and treats each run of colons as one break.
    return jpatcher_namepath_separator()[0];
}

t_jpatcher *as_patcher(t_object *o)
{
    // Yields null for a null object and for any object that is not a patcher, so callers can test
    // a single pointer.
    return o && jpatcher_is_patcher(o) ? reinterpret_cast<t_jpatcher *>(o) : nullptr;
}

// Subpatcher n (from 0) of an object answering "subpatcher".
t_object *nth_subpatcher(t_object *o, long n)
{
    // Calls object_subpatcher n + 1 times through one shared index and keeps the last answer. A
    // null answer on the way means there are fewer than n + 1 subpatchers, so the result is null.
    long index = 0;
    t_object *answer = nullptr;
    for (long i = 0; i <= n; i++) {
        answer = object_subpatcher(o, &index, nullptr);
        if (!answer)
            return nullptr;
    }
    return answer;
}

// A name or id with an instance suffix: the box found with the text before the last usable full
// stop, and the instance patcher when the box holds a "poly~".
template <class Find> t_jbox *find_ex(t_jpatcher *x, t_symbol *s, t_object **sub, bool idform, Find find)
{
    if (sub)
        *sub = nullptr;
    if (!x || !s || !s->name[0])
        return nullptr;
    // The whole text is tried first, so a box really named "voices.3" wins over instance 3 of
    // "voices".
    if (t_jbox *b = find(x, s))
        return b;
    const std::string text = s->name;
    // Scans full stops from the end down to position 1, so a leading stop never splits the text.
    // For "voices.3" the stop is at 6, n is 3, and the box "voices" is looked up with the instance
    // index 2.
    for (size_t i = text.size(); i-- > 1;) {
        if (text[i] != '.')
            continue;
        const long n = std::atol(text.c_str() + i + 1);
        // A suffix that is zero, negative or not a number (such as "a.0" or "a.x") is skipped, and
        // an earlier stop is tried.
        if (n <= 0)
            continue;
        t_jbox *b = find(x, gensym(text.substr(0, i).c_str()));
        // The first usable suffix decides: if its prefix names no box, earlier stops are not
        // tried.
        if (!b)
            return nullptr;
        t_object *o = jbox_getobject(b);
        if (o && object_classname(o) == gensym("poly~")) {
            t_object *inst = nth_subpatcher(o, n - 1);
            if (sub)
                *sub = inst;
            // Only the id form refuses a missing poly~ instance; the name form still returns the
            // box with *sub left null. A box that is not a poly~ is returned with *sub null.
            if (!inst && idform)
                return nullptr;
        }
        return b;
    }
    return nullptr;
}

t_jpatcher *parent_for_path(t_jpatcher *x)
{
    // A poly~ instance patcher may have no parent patcher. Its associated poly~ is then asked
    // through "parentpatcher" for the patcher it sits in.
    if (t_jpatcher *p = jpatcher_getparentpatcher(x))
        return p;
    t_object *assoc = nullptr;
    object_method(&x->p_ob, gensym("getassoc"), &assoc);
    if (assoc && object_classname(assoc) == gensym("poly~"))
        if (method m = zgetfn(assoc, gensym("parentpatcher"))) {
            t_object *p = nullptr;
            m(assoc, &p);
            return as_patcher(p);
        }
    return nullptr;
}

t_jpatcher *global_patcher(t_symbol *name)
{
    t_hashtab *t = globalname_table();
    t_object *p = nullptr;
    // Looks the name up in the table of global names; a hit that is not a patcher gives null.
    if (t && name && hashtab_lookup(t, name, &p) == NOX_ERR_NONE)
        return as_patcher(p);
    return nullptr;
}

t_jpatcher *subpatcher_of(t_jbox *b, t_object *instance)
{
    // An instance picked by a suffix takes precedence over the box's own subpatcher.
    if (instance)
        return as_patcher(instance);
    return as_patcher(jpatcher_subpatcherfrombox(b));
}

} // namespace

const char *jpatcher_namepath_separator(void)
{
    // The separator that "nox" keeps ("::", or "/" for OSC-style names).
    return nox_getpattr_separator();
}

t_jbox *jpatcher_getboxfromid_ex(t_jpatcher *x, t_symbol *id, t_object **sub)
{
    // The id form needs somewhere to store the instance and gives null when sub is null.
    if (!sub)
        return nullptr;
    return find_ex(x, id, sub, true, [](t_jpatcher *p, t_symbol *s) { return jpatcher_getboxfromid(p, s); });
}

t_jbox *jpatcher_getnamedbox_ex(t_jpatcher *x, t_symbol *name, t_object **sub)
{
    return find_ex(x, name, sub, false, [](t_jpatcher *p, t_symbol *s) { return jpatcher_getnamedbox(p, s); });
}

long jpatcher_namepath_symarray_new(const char *path, t_symbol ***out)
{
    if (out)
        *out = nullptr;
    if (!path || !out)
        return 0;
    const char sep = separator();
    std::vector<t_symbol *> names;
    const size_t len = std::strlen(path);
    size_t i = 0;
    // A leading separator makes "global" the first name. With "/" as separator, "/main/osc" gives
    // global, main, osc.
    if (len > 0 && path[0] == sep)
        names.push_back(gensym("global"));
    while (i < len) {
        // Leading, repeated and trailing separators yield no empty names: "a//b/" gives a and b.
        while (i < len && path[i] == sep)
            i++;
        const size_t start = i;
        while (i < len && path[i] != sep)
            i++;
        if (i > start) {
            // The array holds 255 names of fewer than 512 characters: a longer path is refused.
            if (i - start >= JPATCHER_NAMEPATH_MAXNAME || names.size() >= JPATCHER_NAMEPATH_MAXNAMES)
                return 0;
            names.push_back(gensym(std::string(path + start, i - start).c_str()));
        }
    }
    // One extra zeroed slot leaves a null after the last name; the resolvers walk the array until
    // they reach it.
    auto *a = static_cast<t_symbol **>(sysmem_newptrclear(static_cast<t_ptr_size>((names.size() + 1) * sizeof(t_symbol *))));
    if (!a)
        return 0;
    for (size_t k = 0; k < names.size(); k++)
        a[k] = names[k];
    *out = a;
    return static_cast<long>(names.size());
}

void jpatcher_namepath_symarray_free(t_symbol **names)
{
    sysmem_freeptr(names);
}

t_object *jpatcher_subpatcherfrombox(t_jbox *b)
{
    t_object *o = b ? jbox_getobject(b) : nullptr;
    if (!o)
        return nullptr;
    if (jpatcher_is_patcher(o))
        return o;
    if (object_classname(o) == gensym("poly~"))
        return nth_subpatcher(o, 0);
    return nullptr;
}

t_jbox *jpatcher_resolvebox_symarray_ex(t_jpatcher *x, t_symbol **names, t_symbol **attr, t_jpatcher **patcher)
{
    if (attr)
        *attr = nullptr;
    if (patcher)
        *patcher = nullptr;
    if (!x || !names || !names[0])
        return nullptr;
    t_jpatcher *cur = x;
    long i = 0;
    // The loop covers every name but the last; each one must lead somewhere before the last name
    // is resolved.
    for (; names[i + 1]; i++) {
        t_symbol *name = names[i];
        if (name == gensym("parent")) {
            cur = parent_for_path(cur);
            if (!cur)
                return nullptr;
            continue;
        }
        // "global" counts only as the first name, where it takes the next name from the global
        // table and consumes it.
        if (name == gensym("global") && i == 0) {
            t_jpatcher *g = global_patcher(names[i + 1]);
            if (!g)
                return nullptr;
            // A path naming only a global patcher ("global", "main") returns no box but reports
            // that patcher through *patcher.
            if (!names[i + 2]) {
                if (patcher)
                    *patcher = g;
                return nullptr;
            }
            cur = g;
            i++;
            continue;
        }
        t_object *instance = nullptr;
        t_jbox *b = jpatcher_getnamedbox_ex(cur, name, &instance);
        if (!b)
            return nullptr;
        t_jpatcher *sub = subpatcher_of(b, instance);
        if (!sub) {
            t_object *o = jbox_getobject(b);
            // A box that is not a patcher may still be followed by exactly one last name naming
            // one of its attributes. For "osc", "freq" the box osc is returned, with *attr set to
            // freq.
            if (!names[i + 2] && o && object_attr_get(o, names[i + 1])) {
                if (attr)
                    *attr = names[i + 1];
                if (patcher)
                    *patcher = cur;
                return b;
            }
            return nullptr;
        }
        cur = sub;
    }
    t_object *instance = nullptr;
    t_jbox *b = jpatcher_getnamedbox_ex(cur, names[i], &instance);
    if (b) {
        // A suffix on the last name reports the poly~ instance as the patcher; otherwise it is the
        // patcher holding the box.
        if (patcher)
            *patcher = instance ? as_patcher(instance) : cur;
        return b;
    }
    // A path ending in "parent" finds no box but reports the parent patcher;
    // jpatcher_resolvepatcher uses that answer.
    if (names[i] == gensym("parent") && patcher)
        *patcher = parent_for_path(cur);
    return nullptr;
}

t_jbox *jpatcher_resolvebox_symarray(t_jpatcher *x, t_symbol **names, t_symbol **attr)
{
    return jpatcher_resolvebox_symarray_ex(x, names, attr, nullptr);
}

t_jbox *jpatcher_resolvebox_ex(t_jpatcher *x, t_symbol *path, t_symbol **attr, t_jpatcher **patcher)
{
    if (attr)
        *attr = nullptr;
    if (patcher)
        *patcher = nullptr;
    if (!x || !path)
        return nullptr;
    // The whole path is first tried as a plain box name, so a name that contains the separator is
    // still found.
    if (t_jbox *b = jpatcher_getnamedbox(x, path)) {
        if (patcher)
            *patcher = x;
        return b;
    }
    t_symbol **names = nullptr;
    if (jpatcher_namepath_symarray_new(path->name, &names) <= 0)
        return nullptr;
    t_jbox *b = jpatcher_resolvebox_symarray_ex(x, names, attr, patcher);
    jpatcher_namepath_symarray_free(names);
    return b;
}

t_jbox *jpatcher_resolvebox(t_jpatcher *x, t_symbol *path, t_symbol **attr)
{
    return jpatcher_resolvebox_ex(x, path, attr, nullptr);
}

t_object *jpatcher_resolveobj(t_jpatcher *x, t_symbol *path, t_symbol **attr)
{
    t_jbox *b = jpatcher_resolvebox(x, path, attr);
    return b ? jbox_getobject(b) : nullptr;
}

t_jpatcher *jpatcher_resolvepatcher(t_jpatcher *x, t_symbol *path)
{
    if (!x || !path)
        return nullptr;
    t_object *instance = nullptr;
    if (t_jbox *b = jpatcher_getnamedbox_ex(x, path, &instance))
        return instance ? as_patcher(instance) : as_patcher(jpatcher_subpatcherfrombox(b));
    t_symbol **names = nullptr;
    if (jpatcher_namepath_symarray_new(path->name, &names) <= 0)
        return nullptr;
    t_jpatcher *walked = nullptr;
    t_jbox *b = jpatcher_resolvebox_symarray_ex(x, names, nullptr, &walked);
    jpatcher_namepath_symarray_free(names);
    // With no box found, the patcher reported by the walk covers paths such as "global::main" or
    // "a::parent".
    return b ? as_patcher(jpatcher_subpatcherfrombox(b)) : walked;
}

t_jbox *jpatcher_resolvebox_boxpath_symarray(t_jpatcher *x, t_symbol **ids)
{
    if (!x || !ids || !ids[0])
        return nullptr;
    t_jpatcher *cur = x;
    long i = 0;
    // Every id but the last, suffixed or not, must lead into a patcher. The last id is looked up
    // plainly, without an instance suffix.
    for (; ids[i + 1]; i++) {
        t_object *instance = nullptr;
        t_jbox *b = jpatcher_getboxfromid_ex(cur, ids[i], &instance);
        if (!b)
            return nullptr;
        cur = subpatcher_of(b, instance);
        if (!cur)
            return nullptr;
    }
    return jpatcher_getboxfromid(cur, ids[i]);
}

t_jbox *jpatcher_resolvebox_boxpath(t_jpatcher *x, t_symbol *path)
{
    if (!x || !path)
        return nullptr;
    // The whole path is first tried as one id before it is split.
    if (t_jbox *b = jpatcher_getboxfromid(x, path))
        return b;
    t_symbol **ids = nullptr;
    if (jpatcher_namepath_symarray_new(path->name, &ids) <= 0)
        return nullptr;
    t_jbox *b = jpatcher_resolvebox_boxpath_symarray(x, ids);
    jpatcher_namepath_symarray_free(ids);
    return b;
}

t_object *jpatcher_resolveobj_boxpath(t_jpatcher *x, t_symbol *path)
{
    t_jbox *b = jpatcher_resolvebox_boxpath(x, path);
    return b ? jbox_getobject(b) : nullptr;
}

t_object *jpatcher_findnamedsubpatcher(t_jpatcher *x, t_symbol *filename, void *)
{
    struct Find {
        t_symbol *name;
        t_object *found;
    } f{filename, nullptr};
    jpatcher_iterate(
        x,
        [](void *data, t_object *o) -> long {
            auto *f = static_cast<Find *>(data);
            if (o && jpatcher_is_patcher(o) && object_attr_getsym(o, gensym("filename")) == f->name) {
                f->found = o;
                return 1;
            }
            return 0;
        },
        &f, JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_SKIPEMPTY, nullptr);
    return f.found;
}
