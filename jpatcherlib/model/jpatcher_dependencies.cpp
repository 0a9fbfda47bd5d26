// The explicit dependency list: files and folders a user added by hand, each a name and a
// four-character file type, read from and written to "dependencies".
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"

using namespace nox_model;

namespace {

struct DependencyEntry {
    t_symbol *name;
    uint32_t type;
};

// A type given as a symbol: its first four characters, blanks for missing ones ("" is 0).
uint32_t type_fromsym(t_symbol *s)
{
    if (!s || !*s->name)
        return 0;
    uint32_t t = 0;
    size_t n = std::strlen(s->name);
    for (size_t i = 0; i < 4; i++)
        t = (t << 8) | static_cast<unsigned char>(i < n ? s->name[i] : ' ');
    return t;
}

// A type as a symbol, trailing blanks removed (0 is "").
t_symbol *type_tosym(uint32_t t)
{
    char s[5] = {static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8),
                 static_cast<char>(t), 0};
    for (int i = 3; i >= 0 && (s[i] == ' ' || s[i] == 0); i--)
        s[i] = 0;
    for (int i = 0; i < 4; i++)
        if (!s[i]) {
            s[i] = 0;
            break;
        }
    return gensym(s);
}

DependencyEntry *entry_at(t_jpatcher *x, long i)
{
    return static_cast<DependencyEntry *>(linklist_getindex(x->p_dependencies, i));
}

void tell_editor(t_jpatcher *x) { jpatcher_updatedependencies(x); }

} // namespace

long jpatcher_getnumdependencies(t_jpatcher *x)
{
    return x && x->p_dependencies ? static_cast<long>(linklist_getsize(x->p_dependencies)) : 0;
}

long jpatcher_getdependencyindex(t_jpatcher *x, t_symbol *name, uint32_t type)
{
    for (long i = 0, n = jpatcher_getnumdependencies(x); i < n; i++) {
        DependencyEntry *e = entry_at(x, i);
        // Type 0 in the probe matches any type.
        if (e && e->name == name && (type == 0 || e->type == type))
            return i;
    }
    return -1;
}

t_noxerr jpatcher_adddependency(t_jpatcher *x, t_symbol *name, uint32_t type)
{
    if (!x || !name || jpatcher_getdependencyindex(x, name, type) >= 0)
        return NOX_ERR_GENERIC;
    if (!x->p_dependencies) {
        x->p_dependencies = linklist_new();
        if (!x->p_dependencies)
            return NOX_ERR_GENERIC;
        linklist_flags(x->p_dependencies, LINKLIST_FLAG_MEMORY);
    }
    auto *e = static_cast<DependencyEntry *>(sysmem_newptr(sizeof(DependencyEntry)));
    if (!e)
        return NOX_ERR_GENERIC;
    e->name = name;
    e->type = type;
    linklist_append(x->p_dependencies, e);
    tell_editor(x);
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_removedependencyat(t_jpatcher *x, long index)
{
    if (!x || !x->p_dependencies || index < 0 || index >= jpatcher_getnumdependencies(x))
        return NOX_ERR_GENERIC;
    linklist_deleteindex(x->p_dependencies, index);
    tell_editor(x);
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_removedependency(t_jpatcher *x, t_symbol *name, uint32_t type)
{
    long i = jpatcher_getdependencyindex(x, name, type);
    return i < 0 ? NOX_ERR_GENERIC : jpatcher_removedependencyat(x, i);
}

t_noxerr jpatcher_getdependencyat(t_jpatcher *x, long index, t_symbol **name, uint32_t *type)
{
    if (name)
        *name = nullptr;
    if (type)
        *type = 0;
    if (!x || index < 0 || index >= jpatcher_getnumdependencies(x))
        return NOX_ERR_GENERIC;
    DependencyEntry *e = entry_at(x, index);
    if (name)
        *name = e->name;
    if (type)
        *type = e->type;
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_setdependencyat(t_jpatcher *x, long index, t_symbol *name, uint32_t type)
{
    if (!x || !name || index < 0 || index >= jpatcher_getnumdependencies(x))
        return NOX_ERR_GENERIC;
    DependencyEntry *e = entry_at(x, index);
    e->name = name;
    e->type = type;
    return NOX_ERR_NONE;
}

void jpatcher_cleardependencies(t_jpatcher *x)
{
    if (x && x->p_dependencies) {
        object_free(x->p_dependencies);
        x->p_dependencies = nullptr;
    }
}

void *jpatcher_updatedependencies(t_jpatcher *x)
{
    t_object *editor = nullptr;
    if (x && object_obex_lookup(&x->p_ob, gensym("dependencies_editor"), &editor) == NOX_ERR_NONE && editor)
        return object_method(editor, gensym("updatedependencies"));
    return nullptr;
}

void jpatcher_restoredependencies(t_jpatcher *x, t_dictionary *d)
{
    if (!x)
        return;
    long ac = 0;
    t_atom *av = nullptr;
    if (!d || !dictionary_entryisatomarray(d, gensym("dependencies")) ||
        dictionary_getatoms(d, gensym("dependencies"), &ac, &av) != NOX_ERR_NONE) {
        jpatcher_cleardependencies(x);
        return;
    }
    for (long i = 0; i < ac; i++) {
        if (atom_gettype(av + i) != atomtype_obj || !object_classname_compare(atom_getobj(av + i), gensym("dictionary")))
            continue;
        auto *e = static_cast<t_dictionary *>(atom_getobj(av + i));
        t_symbol *name = nullptr, *type = nullptr;
        if (dictionary_getsym(e, gensym("name"), &name) != NOX_ERR_NONE || !name)
            continue;
        dictionary_getsym(e, gensym("type"), &type);
        // Entries of a patcher in a project go to the project; projects are not built yet.
        if (!x->p_project)
            jpatcher_adddependency(x, name, type_fromsym(type));
    }
}

void jpatcher_savedependencies(t_jpatcher *x, t_dictionary *d)
{
    long n = jpatcher_getnumdependencies(x);
    if (!x || !d || x->p_project || n == 0)
        return;
    t_atom *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * n));
    if (!av)
        return;
    long k = 0;
    for (long i = 0; i < n; i++) {
        DependencyEntry *e = entry_at(x, i);
        t_dictionary *ed = dictionary_new();
        if (!ed)
            continue;
        dictionary_readonly(ed, 1);
        dictionary_appendsym(ed, gensym("name"), e->name);
        dictionary_appendsym(ed, gensym("type"), type_tosym(e->type));
        atom_setobj(av + k++, ed);
    }
    dictionary_appendatoms(d, gensym("dependencies"), k, av);
    sysmem_freeptr(av);
}
