// Object defaults: the defaults class and its global instance bound to `defs`, registration of
// class defaults, the lookup that decides which default applies to an object, change
// notification, the definition files, the defaults file of the preferences folder and skins.
#include "core/shell/defaults.h"
#include "core/shell/jmenu.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/translation.h"
#include "core/formats/dictionary_io.h"
#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "system/sysalert.h"

namespace {

// Turns any function pointer into a `method` through nox_kernel_internal::as_method, so typed
// accessors and message handlers can be handed to attribute_new and class_addmethod.
template <class F> method M(F f) { return nox_kernel_internal::as_method(f); }

// Instance layout of the defaults class. `ob` comes first, so a t_defaults pointer is used as a
// t_object. `obex` is the slot that make_class registers with class_obexoffset_set, which
// object_obex_lookup needs to find entries such as "defaults" and "attributes".
struct t_defaults {
    t_object ob;
    void *obex;
};

// Shorthand for gensym, used for every fixed symbol in this file.
t_symbol *S(const char *s) { return gensym(s); }

// State of the global object; main thread only.
t_noxclass *s_class = nullptr;
// The one object that defaults_getinstance makes. It is also bound to the symbol "defs" and is the
// fallback when no local defaults object answers.
t_object *s_global = nullptr;
// Set only by defaults_set on the global object. defaults_shutdown writes the defaults file only
// when it is set.
bool s_dirty = false;
t_linklist *s_folders = nullptr;    // "default-definitions" folders (path ids), kept from start-up
short s_settingspath = 0;           // the "default-settings" folder, looked up on first use
t_dictionary *s_restored = nullptr; // the defaults file as read at start-up, freed at shut-down

// Builds the attribute name a default is stored under, "class_attr". For example, toggle and color
// give "toggle_color". A null class or attribute gives null, which callers treat as "no default".
t_symbol *default_name(t_symbol *classname, t_symbol *attrname)
{
    if (!classname || !attrname)
        return nullptr;
    // newex and newobj share one set of defaults, so newex with fontsize becomes
    // "newobj_fontsize".
    if (classname == S("newex"))
        classname = S("newobj");
    std::string n = classname->name;
    n += '_';
    n += attrname->name;
    return gensym(n.c_str());
}

// jpatcher's defaults belong to the "Patcher" category, which the common tab shows. Any other
// class is its own category; for example, "toggle" stays "toggle".
t_symbol *class_category(t_symbol *classname)
{
    return classname == S("jpatcher") ? S("Patcher") : classname;
}

// Reads the name straight out of the attribute object, taken as a t_attr. Null gives null.
t_symbol *attr_name_of(t_object *attr) { return attr ? reinterpret_cast<t_attr *>(attr)->name : nullptr; }

// An atom counts as an array value only if it holds a non-null object whose class name is
// "atomarray".
bool is_atomarray(const t_atom *a)
{
    return a && atom_gettype(a) == atomtype_obj && a->value.w_obj &&
           object_classname(a->value.w_obj) == S("atomarray");
}

t_atomarray *as_atomarray(const t_atom *a)
{
    return is_atomarray(a) ? reinterpret_cast<t_atomarray *>(a->value.w_obj) : nullptr;
}

// One value atom: a copy of a plain atom, or an object atom holding a clone of an atom array.
// Anything else (another object, none) is the integer 0.
t_atom value_copy(const t_atom *src)
{
    // Starts at integer 0, so every path that copies nothing returns 0. This covers a null source,
    // a failed clone and an object of another class.
    t_atom v;
    atom_setlong(&v, 0);
    if (!src)
        return v;
    // The array is cloned, so the caller owns the returned array and must free it or hand it to a
    // default.
    if (t_atomarray *arr = as_atomarray(src)) {
        if (t_atomarray *clone = atomarray_clone(arr))
            atom_setobj(&v, clone);
        return v;
    }
    switch (atom_gettype(src)) {
    case atomtype_long:
    case atomtype_float:
    case atomtype_sym:
        v = *src;
        break;
    default:
        break;
    }
    return v;
}

// The count a value has: 1, or the size of its atom array.
long value_count(const t_atom *v)
{
    // For example, a long atom counts 1 and a four-element color array counts 4. defaults_register
    // compares these counts.
    t_atomarray *arr = as_atomarray(v);
    return arr ? static_cast<long>(atomarray_getsize(arr)) : 1;
}

// ---- annotations --------------------------------------------------------------------------------

void annotate(t_object *attr, const char *name, long ac, t_atom *av)
{
    // Annotations are attributes of the attribute object itself. The first time a name is used, it
    // is created as an atom attribute with no accessors. If that creation fails, the value is not
    // recorded and nothing is reported.
    t_symbol *s = S(name);
    if (!object_attr_get(attr, s)) {
        t_object *a = attribute_new(name, _sym_atom, 0, nullptr, nullptr);
        if (!a || object_addattr(attr, a) != NOX_ERR_NONE)
            return;
    }
    object_attr_setvalueof(attr, s, ac, av);
}

void annotate_sym(t_object *attr, const char *name, t_symbol *value)
{
    t_atom a;
    // A null symbol is stored as _sym_nothing, so a symbol annotation always holds exactly one
    // symbol atom.
    atom_setsym(&a, value ? value : _sym_nothing);
    annotate(attr, name, 1, &a);
}

// The atoms of an annotation (a copy the caller frees), or none.
struct Atoms {
    // Number of atoms read by annotation(); 0 when nothing was read.
    long ac = 0;
    // Block filled by object_attr_getvalueof. It belongs to this holder and is freed by the
    // destructor.
    t_atom *av = nullptr;
    ~Atoms()
    {
        if (av)
            sysmem_freeptr(av);
    }
    Atoms() = default;
    // Copying is disabled so that two holders never free the same block.
    Atoms(const Atoms &) = delete;
    Atoms &operator=(const Atoms &) = delete;
};

bool annotation(t_object *attr, const char *name, Atoms &out)
{
    // False when the attribute or the annotation is missing. Whatever `out` received is still
    // freed by its destructor.
    if (!attr || !object_attr_get(attr, S(name)))
        return false;
    // True only for a successful read with at least one atom, so callers can use av[0] without
    // checking the count.
    return object_attr_getvalueof(attr, S(name), &out.ac, &out.av) == NOX_ERR_NONE && out.ac > 0;
}

t_symbol *annotation_sym(t_object *attr, const char *name)
{
    // Null unless the annotation's first atom is a symbol. The symbol is returned by pointer, not
    // as part of the copy freed here.
    Atoms a;
    if (!annotation(attr, name, a) || atom_gettype(a.av) != atomtype_sym)
        return nullptr;
    return atom_getsym(a.av);
}

// The default's own value atom ("value"), or false when it has none.
bool stored_value(t_object *attr, t_atom *out)
{
    // Copies the first atom of the "value" annotation. For an array value, this atom points at the
    // array the default still owns, so the caller only borrows it.
    Atoms a;
    if (!annotation(attr, "value", a))
        return false;
    *out = a.av[0];
    return true;
}

// The atoms a value stands for: an atom array's own atoms (not to be freed), or the value itself.
void value_atoms(t_atom *value, long *ac, t_atom **av)
{
    // For an array, ac and av describe the array's own storage. For a plain atom, av points at the
    // caller's atom, so it lives only as long as that atom does.
    if (t_atomarray *arr = as_atomarray(value)) {
        atomarray_getatoms(arr, ac, av);
        return;
    }
    *ac = 1;
    *av = value;
}

void free_value(t_object *attr)
{
    // Only array values need freeing. Plain atoms are left as they are.
    t_atom v;
    if (stored_value(attr, &v))
        if (t_atomarray *arr = as_atomarray(&v)) {
            t_atom none;
            atom_setlong(&none, 0);
            // The slot is reset to 0 before the array is freed, so the annotation never refers to
            // a freed array.
            annotate(attr, "value", 1, &none);
            object_free(arr);
        }
}

// ---- the accessors --------------------------------------------------------------------------------

t_noxerr defaults_get(t_object *x, t_object *attr, long *ac, t_atom **av)
{
    // Getter for every default attribute. A default that has no stored value reports zero atoms
    // and succeeds.
    t_atom v;
    if (!stored_value(attr, &v)) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    long n = 0;
    t_atom *src = nullptr;
    value_atoms(&v, &n, &src);
    char alloc = 0;
    // The value's atoms are copied into the buffer that atom_alloc_array provides. The loop copies
    // no more than the buffer holds, and then the full count n is reported.
    if (atom_alloc_array(n, ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    for (long i = 0; i < n && i < *ac; i++)
        (*av)[i] = src[i];
    *ac = n;
    return NOX_ERR_NONE;
}

// Setter for every default attribute. A default without a stored value ignores the set and still
// returns success.
t_noxerr defaults_set(t_object *x, t_object *attr, long ac, t_atom *av)
{
    t_atom v;
    if (!stored_value(attr, &v))
        return NOX_ERR_NONE;
    // The old atoms are copied: the notification may be answered by changes to this default.
    long oldn = 0;
    t_atom *olds = nullptr;
    value_atoms(&v, &oldn, &olds);
    std::vector<t_atom> old(olds, olds + oldn);

    // The notification goes out before the value changes, so listeners such as
    // defaults_setdefaultvalue can compare an object's current value with the old default.
    t_defaultvaluechanged change;
    change.defaults = x;
    change.oldac = oldn;
    change.oldav = old.data();
    change.attrname = annotation_sym(attr, "attrname");
    change.classname = annotation_sym(attr, "classname");
    change.newac = ac;
    change.newav = av;
    change.name = attr_name_of(attr);
    object_notify(x, S("defaultvaluechanged"), &change);

    // An array value is updated in place, so the default keeps the same array object. A plain
    // value has its "value" annotation replaced by the new atoms.
    if (t_atomarray *arr = as_atomarray(&v))
        atomarray_setatoms(arr, ac, av);
    else
        annotate(attr, "value", ac, av);
    // Only changes to the global object mark the defaults file for saving. Changes to an object's
    // or patcher's own defaults do not.
    if (x == s_global)
        s_dirty = true;
    return NOX_ERR_NONE;
}

// ---- defining ------------------------------------------------------------------------------------

struct Definition {
    // With attrname, this makes the stored name through default_name and is recorded as an
    // annotation.
    t_symbol *classname = nullptr;
    t_symbol *attrname = nullptr;
    t_symbol *label = nullptr;
    t_symbol *style = nullptr;
    // An empty or null category falls back to class_category in define.
    t_symbol *category = nullptr;
    std::vector<t_atom> enumvals;
    // Tells an absent enum list apart from one that was given.
    bool hasenum = false;
    t_atom value{}; // owned by the new default (an atom array object is taken over)
};

// Makes the default on a defaults object, replacing one of the same name; with proto, the value
// is also recorded as the factory value in the defaults class's prototype dictionary.
t_object *define(t_object *target, Definition &d, bool proto)
{
    // On every early return, an array value passed in is freed, because the caller handed its
    // ownership to define.
    t_symbol *name = default_name(d.classname, d.attrname);
    if (!name || !target) {
        if (t_atomarray *arr = as_atomarray(&d.value))
            object_free(arr);
        return nullptr;
    }
    // A redefinition replaces the old default: its array is freed and the attribute deleted. For
    // example, when two definition files both define "toggle_color", the one read last stays.
    if (t_object *old = object_attr_get(target, name)) {
        free_value(old);
        object_deleteattr(target, name);
    }
    // defaults_get and defaults_set make the value readable and writable through ordinary
    // attribute calls, and every set notifies.
    t_object *attr = attribute_new(name->name, _sym_atom, 0, M(defaults_get), M(defaults_set));
    if (!attr || object_addattr(target, attr) != NOX_ERR_NONE) {
        if (t_atomarray *arr = as_atomarray(&d.value))
            object_free(arr);
        return nullptr;
    }
    annotate(attr, "value", 1, &d.value);
    // A given label is translated through gensym_tr. A missing one is stored as _sym_nothing.
    annotate_sym(attr, "label", d.label ? gensym_tr(d.label->name) : _sym_nothing);
    if (d.style)
        annotate_sym(attr, "style", d.style);
    annotate_sym(attr, "classname", d.classname);
    annotate_sym(attr, "attrname", d.attrname);
    if (d.hasenum)
        annotate(attr, "enumvals", static_cast<long>(d.enumvals.size()), d.enumvals.data());
    // An explicit non-empty category wins. Otherwise jpatcher gives "Patcher" and any other class
    // gives its own name.
    t_symbol *category = d.category && *d.category->name ? d.category : class_category(d.classname);
    annotate_sym(attr, "category", category);
    // Defaults in the "Patcher" category also get category_first set to 1.
    if (category == S("Patcher")) {
        t_atom one;
        atom_setlong(&one, 1);
        annotate(attr, "category_first", 1, &one);
    }
    // The prototype dictionary holds one entry per default name: an old entry is removed first. It
    // receives its own copy made by value_copy, so it never shares the default's array.
    if (proto && s_class)
        if (t_dictionary *p = dictionary_prototypefromclass(s_class)) {
            if (dictionary_hasentry(p, name))
                dictionary_deleteentry(p, name);
            t_atom copy = value_copy(&d.value);
            if (t_atomarray *arr = as_atomarray(&copy))
                dictionary_appendatomarray(p, name, &arr->ob);
            else
                dictionary_appendatom(p, name, &copy);
        }
    return attr;
}

// The class prototype's entry for an attribute, as a new value (an atom array is cloned).
t_atom prototype_value(t_noxclass *c, t_symbol *attrname, bool *found)
{
    // The atom taken from the dictionary is only borrowed. value_copy gives the caller its own
    // value, and a name that is not found gives integer 0 with *found false.
    t_atom raw;
    t_dictionary *p = dictionary_prototypefromclass(c);
    *found = p && dictionary_getatom(p, attrname, &raw) == NOX_ERR_NONE;
    return value_copy(*found ? &raw : nullptr);
}

// ---- folders --------------------------------------------------------------------------------------

void gather_folders()
{
    // Any earlier list is freed, so gathering again replaces it rather than adding to it.
    if (s_folders)
        object_free(s_folders);
    s_folders = packages_getsubpathlist("default-definitions", 1);
}

// Path ids are stored in the list as pointer values. 0 means no folder, either because the list
// was never gathered or because it is empty.
short first_folder()
{
    if (!s_folders || linklist_getsize(s_folders) <= 0)
        return 0;
    return static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(s_folders, 0)));
}

short settings_folder()
{
    // The folder is cached only after a successful lookup. A failed lookup leaves 0, so the next
    // call tries again.
    if (!s_settingspath) {
        short p = 0;
        if (nameinpath("default-settings", &p) == 0)
            s_settingspath = p;
    }
    return s_settingspath;
}

void read_definition_entry(t_object *g, t_dictionary *e)
{
    Definition d;
    t_symbol *cls = nullptr, *attr = nullptr;
    // An entry needs a non-empty "class" and "attr" to make a default. Otherwise it is skipped
    // without notice.
    if (dictionary_getsym(e, S("class"), &cls) != NOX_ERR_NONE || !cls || !*cls->name)
        return;
    if (dictionary_getsym(e, S("attr"), &attr) != NOX_ERR_NONE || !attr || !*attr->name)
        return;
    d.classname = cls;
    d.attrname = attr;
    // "style" and "label" are optional and stay null when absent.
    dictionary_getsym(e, S("style"), &d.style);
    dictionary_getsym(e, S("label"), &d.label);
    t_atom raw;
    // A missing "default" gives integer 0. An array default is cloned, so the new default owns it.
    if (dictionary_getatom(e, S("default"), &raw) == NOX_ERR_NONE)
        d.value = value_copy(&raw);
    else
        atom_setlong(&d.value, 0);
    long n = 0;
    t_atom *av = nullptr;
    // The enum list is taken only when the entry has one and it can be read.
    if (dictionary_hasentry(e, S("enumvals")) && dictionary_getatoms(e, S("enumvals"), &n, &av) == NOX_ERR_NONE) {
        d.hasenum = true;
        d.enumvals.assign(av, av + n);
    }
    // With proto set, the value also becomes the class's factory value, which
    // defaults_defaultdefaults later restores.
    define(g, d, true);
}

void read_definition_file(t_object *g, const char *name, short path)
{
    t_dictionary *d = nullptr;
    // A dictionary that was returned is freed even when the read reports failure.
    if (dictionary_read(name, path, &d) != NOX_ERR_NONE || !d) {
        if (d)
            object_free(d);
        return;
    }
    t_atom defs;
    // "definitions" may hold one dictionary or an array of them. A single atom is treated as a
    // list of one.
    if (dictionary_getatom(d, S("definitions"), &defs) == NOX_ERR_NONE) {
        long n = 0;
        t_atom *av = nullptr;
        if (t_atomarray *arr = as_atomarray(&defs))
            atomarray_getatoms(arr, &n, &av);
        else {
            n = 1;
            av = &defs;
        }
        // Only dictionary atoms are read. Any other element is skipped.
        for (long i = 0; i < n; i++)
            if (atom_gettype(av + i) == atomtype_obj && av[i].value.w_obj &&
                object_classname(av[i].value.w_obj) == S("dictionary"))
                read_definition_entry(g, reinterpret_cast<t_dictionary *>(av[i].value.w_obj));
    }
    object_free(d);
}

bool is_definition_file(const char *name, uint32_t type)
{
    size_t len = strlen(name);
    const char *suffix = ".noxdefines";
    size_t sl = strlen(suffix);
    // A file counts if its type is JSON or its name ends in ".noxdefines". For example,
    // "toggle.noxdefines" has 17 characters and its last 11 match the suffix. The length check
    // keeps a name that is only the suffix from counting.
    return type == NOX_FOURCC('J', 'S', 'O', 'N') || (len > sl && strcmp(name + len - sl, suffix) == 0);
}

void read_definitions(t_object *g)
{
    gather_folders();
    if (!s_folders)
        return;
    long count = linklist_getsize(s_folders);
    for (long i = 0; i < count; i++) {
        short path = static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(s_folders, i)));
        t_folderstate *f = path_openfolder(path);
        if (!f)
            continue;
        // Names are collected first, and files are read only after the folder has been closed.
        std::vector<std::string> files;
        char name[MAX_FILENAME_CHARS];
        uint32_t type = 0;
        // Names starting with a dot are skipped.
        while (path_foldernextfile(f, &type, name, 0))
            if (name[0] != '.' && is_definition_file(name, type))
                files.emplace_back(name);
        path_closefolder(f);
        // Folders are read in list order and files in enumeration order. A later definition of the
        // same name replaces an earlier one.
        for (const std::string &n : files)
            read_definition_file(g, n.c_str(), path);
    }
}

// ---- lookup ----------------------------------------------------------------------------------------

t_object *store_defaults(t_object *x)
{
    // A defaults object of an object is stored in its obex under "defaults". Null when it has
    // none.
    t_object *d = nullptr;
    if (x && object_obex_lookup(x, S("defaults"), &d) == NOX_ERR_NONE && d)
        return d;
    return nullptr;
}

// The defaults object whose default applies to x's attribute of that name: x's own, its
// patcher's, else the global one; null when none defines it.
// The object's own defaults object, else its patcher's; null when neither has one.
t_object *local_defaults(t_object *x)
{
    // An object's own defaults object hides its patcher's completely, even for names that the own
    // object does not define.
    if (t_object *own = store_defaults(x))
        return own;
    t_object *patcher = nullptr;
    // The patcher is found in the object's obex under "#P".
    if (object_obex_lookup(x, S("#P"), &patcher) == NOX_ERR_NONE && patcher)
        return store_defaults(patcher);
    return nullptr;
}

t_object *applying_defaults(t_object *x, t_symbol *name)
{
    // The local object is used only if it defines the name; otherwise the global one is used if it
    // does. For example, an object whose own defaults lack "toggle_color" falls through to the
    // global object.
    t_object *local = local_defaults(x);
    if (local && object_attr_get(local, name))
        return local;
    t_object *g = defaults_getinstance();
    return g && object_attr_get(g, name) ? g : nullptr;
}

// ---- the class --------------------------------------------------------------------------------------

void *defaults_new(t_symbol *, long, t_atom *)
{
    // Creation arguments are ignored. Every instance starts without defaults.
    return object_alloc(s_class);
}

void defaults_free(t_defaults *x)
{
    // Each default's array value is released. Plain atoms need nothing.
    long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(&x->ob, &n, &names) == NOX_ERR_NONE)
        for (long i = 0; i < n; i++)
            if (t_object *attr = object_attr_get(&x->ob, names[i]))
                free_value(attr);
    if (names)
        sysmem_freeptr(names);
}

void *defaults_dumpclass(t_object *x, t_symbol *classname, t_symbol *ns)
{
    // A missing or empty namespace means the "box" namespace.
    if (!ns || ns == _sym_nothing)
        ns = S("box");
    t_noxclass *c = classname && *classname->name ? class_findbyname(ns, classname) : nullptr;
    if (!c) {
        error("defaults dump: unknown class %s", classname ? classname->name : "");
        return nullptr;
    }
    // Folders are gathered here if start-up found none.
    if (!first_folder())
        gather_folders();
    short folder = first_folder();
    if (!folder) {
        error("defaults dump: no default-definitions folder");
        return nullptr;
    }
    long count = 0;
    t_symbol **names = nullptr;
    if (class_attr_getnames_ordered(c, &count, &names) != NOX_ERR_NONE)
        return nullptr;
    std::vector<t_atom> entries;
    for (long i = 0; i < count; i++) {
        t_object *attr = class_attr_get(c, names[i]);
        Atoms dn;
        // Only attributes with a non-empty "defaultname" annotation are written. That annotation's
        // atoms become the entry's "default".
        if (!annotation(attr, "defaultname", dn))
            continue;
        if (atom_gettype(dn.av) == atomtype_sym && !*atom_getsym(dn.av)->name)
            continue;
        t_dictionary *e = dictionary_new();
        if (!e)
            continue;
        // A single atom is stored as an atom and several atoms as a list, matching how
        // read_definition_entry reads "default".
        if (dn.ac == 1)
            dictionary_appendatom(e, S("default"), dn.av);
        else
            dictionary_appendatoms(e, S("default"), dn.ac, dn.av);
        dictionary_appendsym(e, S("class"), classname);
        dictionary_appendsym(e, S("attr"), names[i]);
        if (t_symbol *label = annotation_sym(attr, "label"))
            dictionary_appendsym(e, S("label"), label);
        if (t_symbol *style = annotation_sym(attr, "style"))
            dictionary_appendsym(e, S("style"), style);
        Atoms ev;
        if (annotation(attr, "enumvals", ev))
            dictionary_appendatoms(e, S("enumvals"), ev.ac, ev.av);
        t_atom a;
        atom_setobj(&a, e);
        entries.push_back(a);
    }
    if (names)
        sysmem_freeptr(names);
    if (entries.empty())
        return nullptr;
    t_dictionary *top = dictionary_new();
    // The entry dictionaries are gathered into one array under "definitions" in a new top
    // dictionary.
    t_atomarray *arr = atomarray_new(static_cast<long>(entries.size()), entries.data());
    if (!top || !arr) {
        // On failure, each entry dictionary is freed one by one, and the array's flags are set to
        // 0 before it is freed. The success path instead sets ATOMARRAY_FLAG_FREECHILDREN.
        for (t_atom &a : entries)
            object_free(a.value.w_obj);
        if (top)
            object_free(top);
        if (arr) {
            atomarray_flags(arr, 0);
            object_free(arr);
        }
        return nullptr;
    }
    atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
    dictionary_appendatomarray(top, S("definitions"), &arr->ob);
    // For example, class "toggle" is written as "toggle.noxdefines" in the first definitions
    // folder, a name that is_definition_file accepts at the next start-up.
    std::string file = std::string(classname->name) + ".noxdefines";
    t_noxerr err = dictionary_write(top, file.c_str(), folder);
    if (err != NOX_ERR_NONE)
        error("error %d writing %s", static_cast<int>(err), file.c_str());
    object_free(top);
    // Always returns null. A write error is only posted.
    return nullptr;
}

void *defaults_saveskin(t_object *x)
{
    // Returns null when there is no settings folder or the dialog gives no name.
    short folder = settings_folder();
    if (!folder)
        return nullptr;
    char *name = nullptr;
    if (!cocoa_utils_textdialog("Settings Filename", "untitled", 0, &name) || !name)
        return nullptr;
    // For example, the name "dark" is saved as "dark.noxdefaults" in the default-settings folder.
    std::string file = std::string(name) + ".noxdefaults";
    sysmem_freeptr(name);
    preferences_savefile(x, S("defaults"), file.c_str(), folder, 1);
    // The menu of saved settings lists the new file.
    jmenu_command_invalidate(S("loadskin"), nullptr, nullptr);
    // Returns 1 once the save has been attempted, whatever its result.
    return reinterpret_cast<void *>(1);
}

void *defaults_loadskin(t_object *x, t_symbol *name)
{
    short folder = settings_folder();
    // Returns null for no folder or an empty name. Otherwise it looks for "<name>.noxdefaults" in
    // the settings folder.
    if (!folder || !name || !*name->name)
        return nullptr;
    std::string file = std::string(name->name) + ".noxdefaults";
    t_dictionary *read = nullptr;
    t_noxerr err = preferences_restore(x, file.c_str(), S("defaults"), folder, &read, nullptr);
    // The dictionary read from the file is not kept.
    if (read)
        object_free(read);
    // Answers 1 when the restore succeeded and 0 otherwise.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(err == NOX_ERR_NONE));
}

void *defaults_defaultdefaults(t_object *x)
{
    // The factory values are the prototype dictionary entries recorded by define with proto set.
    t_dictionary *p = s_class ? dictionary_prototypefromclass(s_class) : nullptr;
    if (!p)
        return nullptr;
    long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(x, &n, &names) == NOX_ERR_NONE)
        for (long i = 0; i < n; i++) {
            long ac = 0;
            t_atom *av = nullptr;
            // A default with no prototype entry keeps its current value.
            if (dictionary_getatoms(p, names[i], &ac, &av) != NOX_ERR_NONE)
                continue;
            std::vector<t_atom> factory(av, av + ac); // the setter may change the dictionary
            // The value goes through the setter, so each reset notifies and, on the global object,
            // marks the file dirty.
            object_attr_setvalueof(x, names[i], static_cast<long>(factory.size()), factory.data());
        }
    if (names)
        sysmem_freeptr(names);
    return nullptr;
}

void defaults_initnameddefault(t_object *x, t_symbol *name)
{
    // Copies a global default into the local defaults object x. Nothing happens for the global
    // object itself, for a name x already has, or for a name the global object lacks.
    t_object *g = defaults_getinstance();
    if (!name || !g || x == g || object_attr_get(x, name))
        return;
    t_object *src = object_attr_get(g, name);
    if (!src)
        return;
    Definition d;
    d.classname = annotation_sym(src, "classname");
    d.attrname = annotation_sym(src, "attrname");
    // The name must be exactly the one built from the recorded class and attribute, so
    // "toggle_color" must come from classname toggle and attrname color.
    if (!d.classname || !d.attrname || default_name(d.classname, d.attrname) != name)
        return;
    d.label = annotation_sym(src, "label");
    d.style = annotation_sym(src, "style");
    d.category = annotation_sym(src, "category");
    Atoms ev;
    if (annotation(src, "enumvals", ev)) {
        d.hasenum = true;
        d.enumvals.assign(ev.av, ev.av + ev.ac);
    }
    t_atom v;
    if (!stored_value(src, &v))
        return;
    // The value is cloned, so the local default owns its own array.
    d.value = value_copy(&v);
    // proto is false, so the class's factory values are not changed.
    if (t_object *attr = define(x, d, false))
        if (d.label) // the label is already translated
            annotate_sym(attr, "label", d.label);
}

void *defaults_createoverridenprototype(t_object *x, t_noxclass *c)
{
    // Returns a clone of class c's prototype in which x's defaults for that class replace the
    // factory values. The caller owns the clone.
    t_dictionary *p = c ? dictionary_prototypefromclass(c) : nullptr;
    if (!p)
        return nullptr;
    t_dictionary *copy = dictionary_clone(p);
    if (!copy)
        return nullptr;
    t_symbol *cname = class_nameget(c);
    long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(x, &n, &names) == NOX_ERR_NONE)
        for (long i = 0; i < n; i++) {
            t_object *attr = object_attr_get(x, names[i]);
            t_symbol *attrname = annotation_sym(attr, "attrname");
            // Only defaults recorded for this class count. For example, "toggle_color" with
            // classname toggle overrides the clone's "color" entry.
            if (!attrname || annotation_sym(attr, "classname") != cname)
                continue;
            t_atom v;
            if (!stored_value(attr, &v))
                continue;
            long ac = 0;
            t_atom *av = nullptr;
            value_atoms(&v, &ac, &av);
            if (dictionary_hasentry(copy, attrname))
                dictionary_deleteentry(copy, attrname);
            // One atom replaces the entry as an atom and several replace it as a list.
            if (ac == 1)
                dictionary_appendatom(copy, attrname, av);
            else
                dictionary_appendatoms(copy, attrname, ac, av);
        }
    if (names)
        sysmem_freeptr(names);
    return copy;
}

// Notifications, including the object's own "defaultvaluechanged", are ignored.
void *defaults_notify(t_object *, t_symbol *, t_symbol *, void *, void *) { return nullptr; }
// Every menu command of the defaults object is enabled (1).
void *defaults_command_enable(t_object *, t_symbol *) { return reinterpret_cast<void *>(1); }
// The symbol hooks write their answer through the out pointer when one is given and also return it.
void *defaults_answer(t_symbol **out, t_symbol *s)
{
    // Writes through out only when one is given. The same symbol is also returned.
    if (out)
        *out = s;
    return s;
}
// The inspector's title, translated.
void *defaults_inspector_title(t_object *, t_symbol **out) { return defaults_answer(out, gensym_tr("Object Defaults")); }
void *defaults_inspector_color(t_object *, t_jrgba *c)
{
    // A light grey, fully opaque.
    if (c)
        *c = t_jrgba{0.9, 0.9, 0.9, 1.0};
    return nullptr;
}
// The window's size; x and y are left to the asker.
void *defaults_inspector_rect(t_object *, double *, double *, double *width, double *height)
{
    // Only the size is set: 500 by 400.
    if (width)
        *width = 500;
    if (height)
        *height = 400;
    return nullptr;
}
// Answers the symbol "defaults".
void *defaults_inspector_clueclass(t_object *, t_symbol **out) { return defaults_answer(out, S("defaults")); }
// The tab height, 30, is returned as the pointer's value.
void *defaults_inspector_tabheight(t_object *) { return reinterpret_cast<void *>(30); }
// Extra tab settings are returned as one symbol holding attribute text.
void *defaults_inspector_tabextras(t_object *) { return S("@scrollmode 1 @tabcolor 0.9 0.9 0.9 1."); }
void *defaults_inspector_toolbarid(t_object *, t_symbol **out) { return defaults_answer(out, S("defaultswindow")); }
void *defaults_inspector_customize(t_object *, t_object *inspector)
{
    // Gives the name column a width of 240.
    if (inspector)
        object_attr_setlong(inspector, S("name_width"), 240);
    return nullptr;
}
// The common tab's name, translated. defaults_commontabfilter chooses its contents.
void *defaults_inspector_getcommontabname(t_object *) { return gensym_tr("Patcher"); }

// The common tab shows the defaults of the "Patcher" category.
long defaults_commontabfilter(t_object *, t_object *attr)
{
    return annotation_sym(attr, "category") == S("Patcher");
}
// Returns the filter function itself as the answer.
void *defaults_inspector_getcommontabfiltermethod(t_object *)
{
    return reinterpret_cast<void *>(defaults_commontabfilter);
}

void make_class()
{
    // The class is made only once, and s_class is set only after registration. A failed class_new
    // leaves it null, so a later call tries again.
    if (s_class)
        return;
    t_noxclass *c = class_new("defaults", M(defaults_new), M(defaults_free), sizeof(t_defaults), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    // The obex offset is needed for the obex lookups used on defaults objects: "defaults", "#P"
    // and "attributes".
    class_obexoffset_set(c, offsetof(t_defaults, obex));
    // The namespace argument is a defsym, so it may be left out. dumpclass then uses "box".
    class_addmethod(c, M(defaults_dumpclass), "dumpclass", atomtype_sym, atomtype_defsym, 0);
    class_addmethod(c, M(defaults_loadskin), "loadskin", atomtype_sym, 0);
    class_addmethod(c, M(defaults_saveskin), "saveskin", 0);
    class_addmethod(c, M(defaults_defaultdefaults), "defaultdefaults", 0);
    class_addmethod(c, M(defaults_initnameddefault), "initnameddefault", atomtype_sym, 0);
    class_addmethod(c, M(defaults_createoverridenprototype), "createoverridenprototype", atomtype_private, 0);
    class_addmethod(c, M(defaults_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(defaults_command_enable), "command_enable", atomtype_private, 0);
    class_addmethod(c, M(defaults_inspector_title), "inspector_title", atomtype_private, 0);
    class_addmethod(c, M(defaults_inspector_color), "inspector_color", atomtype_private, 0);
    class_addmethod(c, M(defaults_inspector_rect), "inspector_rect", atomtype_private, 0);
    class_addmethod(c, M(defaults_inspector_clueclass), "inspector_clueclass", atomtype_private, 0);
    class_addmethod(c, M(defaults_inspector_tabheight), "inspector_tabheight", atomtype_private, 0);
    class_addmethod(c, M(defaults_inspector_tabextras), "inspector_tabextras", atomtype_private, 0);
    class_addmethod(c, M(defaults_inspector_toolbarid), "inspector_toolbarid", atomtype_private, 0);
    class_addmethod(c, M(defaults_inspector_customize), "inspector_customize", atomtype_private, 0);
    class_addmethod(c, M(defaults_inspector_getcommontabname), "inspector_getcommontabname", atomtype_private, 0);
    class_addmethod(c, M(defaults_inspector_getcommontabfiltermethod), "inspector_getcommontabfiltermethod",
                    atomtype_private, 0);
    // Registering in the nobox namespace lets defaults_getinstance make the instance with
    // object_new(_sym_nobox, "defaults").
    class_register(_sym_nobox, c);
    s_class = c;
}

} // namespace

// ---- the global object -----------------------------------------------------------------------------

t_object *defaults_getinstance(void)
{
    // Makes the class and the global object on first call. Later calls return the same object.
    if (s_global)
        return s_global;
    make_class();
    if (!s_class)
        return nullptr;
    t_object *x = static_cast<t_object *>(object_new(_sym_nobox, S("defaults")));
    if (!x)
        return nullptr;
    // Registered under a unique name, so it can be attached to by pointer.
    object_register(_sym_nobox, symbol_unique(), x);
    // The object attaches to itself, so the notifications it sends from defaults_set also reach it
    // as a client.
    object_attach_byptr(x, x);
    // Binds "defs" to the global object, so messages sent to "defs" reach it.
    S("defs")->thing = x;
    s_global = x;
    return x;
}

long defaults_isdirty(void) { return s_dirty; }

void defaults_reset_for_tests(void)
{
    // Undoes defaults_getinstance in reverse order, so the next call makes a fresh global object.
    if (s_global) {
        // "defs" is unbound only while it still refers to this object.
        if (S("defs")->thing == s_global)
            S("defs")->thing = nullptr;
        object_detach_byptr(s_global, s_global);
        object_unregister(s_global);
        object_free(s_global);
        s_global = nullptr;
    }
    // The class is kept, but its factory values are cleared.
    if (s_class)
        if (t_dictionary *p = dictionary_prototypefromclass(s_class))
            dictionary_clear(p);
    // Folder and settings lookups are forgotten, so they are looked up again.
    if (s_folders)
        object_free(s_folders);
    s_folders = nullptr;
    s_settingspath = 0;
    s_dirty = false;
    if (s_restored)
        object_free(s_restored);
    s_restored = nullptr;
}

// ---- registration -----------------------------------------------------------------------------------

void defaults_register(t_noxclass *c, t_object *attr)
{
    // Called for a class attribute. It makes the global default for it or completes one that
    // already exists.
    if (!c || !attr)
        return;
    t_symbol *classname = class_nameget(c);
    t_symbol *attrname = attr_name_of(attr);
    // For example, class toggle and attribute color give "toggle_color".
    t_symbol *name = default_name(classname, attrname);
    t_object *g = defaults_getinstance();
    if (!name || !g)
        return;
    t_object *existing = object_attr_get(g, name);
    if (!existing) {
        Atoms no;
        // An attribute whose "nodefaultname" annotation is non-zero gets no default.
        if (annotation(attr, "nodefaultname", no) && atom_getlong(no.av) != 0)
            return;
        Definition d;
        d.classname = classname;
        d.attrname = attrname;
        d.label = annotation_sym(attr, "label");
        d.style = annotation_sym(attr, "style");
        Atoms ev;
        if (annotation(attr, "enumvals", ev)) {
            d.hasenum = true;
            d.enumvals.assign(ev.av, ev.av + ev.ac);
        }
        bool found = false;
        // The starting value is the class prototype's entry for the attribute, or 0 when the
        // prototype has none.
        d.value = prototype_value(c, attrname, &found);
        define(g, d, true);
        return;
    }
    // Known already (a definition file or the defaults file): complete its description.
    t_symbol *label = annotation_sym(existing, "label");
    // A missing or empty label becomes "<attribute label> (<class>)", for example "Color
    // (toggle)". It is not translated.
    if (!label || !*label->name) {
        t_symbol *cl = annotation_sym(attr, "label");
        std::string text = std::string(cl ? cl->name : "") + " (" + classname->name + ")";
        annotate_sym(existing, "label", gensym(text.c_str()));
    }
    if (t_symbol *style = annotation_sym(attr, "style"))
        annotate_sym(existing, "style", style);
    // The category always follows the class, replacing any category the definition gave.
    annotate_sym(existing, "category", class_category(classname));
    // A stored value whose count no longer matches the class's is reset to the class's value. A
    // plain attribute restored before the class existed has no value and stays so.
    t_atom v;
    if (!stored_value(existing, &v))
        return;
    bool found = false;
    t_atom pv = prototype_value(c, attrname, &found);
    // For example, a restored long (count 1) against a prototype color of four atoms (count 4) is
    // reset to the prototype's value. With equal counts, the stored value stays and the unused
    // clone is freed.
    if (value_count(&pv) != value_count(&v)) {
        free_value(existing);
        // The prototype clone becomes the default's value and is owned by it.
        annotate(existing, "value", 1, &pv);
    } else if (t_atomarray *arr = as_atomarray(&pv)) {
        object_free(arr);
    }
}

t_noxerr defaults_define_parse(t_symbol *classname, t_symbol *attrname, t_symbol *label, t_symbol *style,
                               t_symbol *category, const char *valuetext)
{
    t_object *g = defaults_getinstance();
    // Any attribute name is accepted, together with the text of its value.
    if (!g || !classname || !attrname)
        return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    // A null text parses like an empty one, which gives no atoms.
    atom_setparse(&ac, &av, valuetext ? valuetext : "");
    Definition d;
    d.classname = classname;
    d.attrname = attrname;
    d.label = label;
    d.style = style;
    d.category = category;
    // Two or more atoms become an array, one atom is copied, and none gives 0. For example, "0.5
    // 0.5 0.5 1." gives a four-element array.
    if (ac >= 2) {
        t_atomarray *arr = atomarray_new(ac, av);
        if (arr)
            atom_setobj(&d.value, arr);
        else
            atom_setlong(&d.value, 0);
    } else if (ac == 1) {
        d.value = value_copy(av);
    } else {
        atom_setlong(&d.value, 0);
    }
    // The parsed atoms are freed once the value has been built from them.
    if (av)
        sysmem_freeptr(av);
    return define(g, d, true) ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

// ---- lookups ------------------------------------------------------------------------------------------

t_noxerr defaults_attr_getvalueof(t_object *x, t_symbol *attrname, long *ac, t_atom **av, char *alloc)
{
    if (alloc)
        *alloc = 0;
    // Needs an object, a name and both out pointers. *alloc is cleared first, so failures never
    // ask the caller to free.
    if (!x || !attrname || !ac || !av)
        return NOX_ERR_GENERIC;
    t_symbol *name = default_name(object_classname(x), attrname);
    if (!name)
        return NOX_ERR_GENERIC;
    // A local default is tried first. A local attribute without a stored value falls back to the
    // global one as well.
    t_object *local = local_defaults(x);
    t_atom v;
    t_object *attr = local ? object_attr_get(local, name) : nullptr;
    if (!attr || !stored_value(attr, &v)) {
        t_object *g = defaults_getinstance();
        attr = g ? object_attr_get(g, name) : nullptr;
        if (!attr || !stored_value(attr, &v))
            return NOX_ERR_GENERIC;
    }
    // For an array, the array's own atoms are returned and *alloc stays 0, so the caller must not
    // free them.
    if (t_atomarray *arr = as_atomarray(&v))
        return atomarray_getatoms(arr, ac, av);
    *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
    if (!*av)
        return NOX_ERR_OUT_OF_MEM;
    (*av)[0] = v;
    *ac = 1;
    if (alloc)
        *alloc = 1;
    return NOX_ERR_NONE;
}

t_noxerr defaults_getatom(t_object *defaults, t_symbol *classname, t_symbol *attrname, t_atom *a)
{
    // Reads a named default of one given defaults object, with no local-to-global fallback.
    t_symbol *name = default_name(classname, attrname);
    t_object *attr = defaults && name ? object_attr_get(defaults, name) : nullptr;
    t_atom v;
    if (!attr || !a || !stored_value(attr, &v))
        return NOX_ERR_GENERIC;
    long n = 0;
    t_atom *atoms = nullptr;
    // Only the first atom is returned; a color array gives its red component.
    value_atoms(&v, &n, &atoms);
    if (n < 1)
        return NOX_ERR_GENERIC;
    *a = atoms[0];
    return NOX_ERR_NONE;
}

namespace {

// Compares the default that applies with n atoms.
template <class Compare> long compare_default(t_object *x, t_symbol *attrname, Compare cmp)
{
    // Gives 0 when no default applies. Otherwise it returns the comparison's answer and frees the
    // default's atoms only when defaults_attr_getvalueof allocated them.
    long ac = 0;
    t_atom *av = nullptr;
    char alloc = 0;
    if (defaults_attr_getvalueof(x, attrname, &ac, &av, &alloc) != NOX_ERR_NONE)
        return 0;
    long r = cmp(ac, av);
    if (alloc)
        sysmem_freeptr(av);
    return r;
}

bool same_atoms(long ac, const t_atom *av, long bc, const t_atom *bv)
{
    // Different counts never match. Equal counts are compared pair by pair with atom_equal.
    if (ac != bc)
        return false;
    for (long i = 0; i < ac; i++)
        if (!atom_equal(av + i, bv + i))
            return false;
    return true;
}

} // namespace

long defaults_comparevalue(t_object *x, t_symbol *attrname)
{
    // Answers 1 only when the object's current value has the same atoms as the default that
    // applies to it.
    return compare_default(x, attrname, [&](long ac, t_atom *av) -> long {
        long cc = 0;
        t_atom *cv = nullptr;
        if (object_attr_getvalueof(x, attrname, &cc, &cv) != NOX_ERR_NONE)
            return 0;
        bool same = same_atoms(ac, av, cc, cv);
        if (cv)
            sysmem_freeptr(cv);
        return same;
    });
}

long defaults_comparecolor(t_object *x, t_symbol *attrname, t_jrgba *c)
{
    if (!c)
        return 0;
    return compare_default(x, attrname, [&](long ac, t_atom *av) -> long {
        // The default must have exactly four atoms, compared as red, green, blue and alpha by
        // exact floating-point equality.
        if (ac != 4)
            return 0;
        const double want[4] = {c->red, c->green, c->blue, c->alpha};
        for (int i = 0; i < 4; i++)
            if (atom_getfloat(av + i) != want[i])
                return 0;
        return 1;
    });
}

void defaults_setdefaultvalue(t_object *x, t_defaultvaluechanged *change)
{
    // An object follows a changed default only while its value still equals the old default. For
    // example, with an old default of 12 and a new one of 14, an object at 12 becomes 14 and an
    // object at 10 stays at 10.
    if (!x || !change || !change->attrname)
        return;
    // A change in one defaults object does not reach an object that another one (its own or its
    // patcher's) answers for.
    t_symbol *name = change->name ? change->name : default_name(object_classname(x), change->attrname);
    t_object *applies = applying_defaults(x, name);
    // The check is skipped when no defaults object applies or the notification names none.
    if (applies && change->defaults && applies != change->defaults)
        return;
    long cc = 0;
    t_atom *cv = nullptr;
    if (object_attr_getvalueof(x, change->attrname, &cc, &cv) != NOX_ERR_NONE)
        return;
    bool same = same_atoms(change->oldac, change->oldav, cc, cv);
    if (cv)
        sysmem_freeptr(cv);
    if (same)
        object_attr_setvalueof(x, change->attrname, change->newac, change->newav);
}

// ---- start-up and shut-down ----------------------------------------------------------------------

void defaults_startup(void)
{
    // Definition files are read before the defaults file is restored, so the definitions come
    // first.
    t_object *g = defaults_getinstance();
    if (!g)
        return;
    read_definitions(g);
    // The global object's attribute table, found through its obex under "attributes", gets
    // hashtab_readonly set once the definitions are in.
    if (t_hashtab *own = nullptr; object_obex_lookup(g, S("attributes"), reinterpret_cast<t_object **>(&own)) ==
                                      NOX_ERR_NONE &&
                                  own)
        hashtab_readonly(own, 1);
    short prefs = 0;
    // The defaults file is restored only when preferences_path answers 0.
    if (preferences_path(nullptr, 1, &prefs) == 0) {
        // An earlier restored dictionary is freed before the new restore fills s_restored.
        if (s_restored)
            object_free(s_restored);
        s_restored = nullptr;
        preferences_restore(g, "defaults.noxdefaults", S("defaults"), prefs, &s_restored, nullptr);
    }
}

void defaults_shutdown(void)
{
    short prefs = 0;
    // The file is written only when the global defaults changed. The flag is cleared afterwards,
    // so a second call does not write again.
    if (s_global && s_dirty && preferences_path(nullptr, 1, &prefs) == 0) {
        preferences_savefile(s_global, S("defaults"), "defaults.noxdefaults", prefs, 3);
        s_dirty = false;
    }
    // The dictionary restored at start-up is freed whether or not anything was saved.
    if (s_restored)
        object_free(s_restored);
    s_restored = nullptr;
}
