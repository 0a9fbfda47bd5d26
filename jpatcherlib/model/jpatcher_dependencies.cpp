// The explicit dependency list: files and folders a user added by hand, each a name and a
// four-character file type, read from and written to "dependencies".
#include <cstring>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "system/systime.h"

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

// One explicit dependency. Entries are allocated with sysmem_newptr, and the list holding them is
// flagged LINKLIST_FLAG_MEMORY when jpatcher_adddependency creates it.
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
    // Unpacks high byte first, the reverse of type_fromsym, so "abc" comes back as "abc" once the
    // padding blank is stripped.
    char s[5] = {static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8),
                 static_cast<char>(t), 0};
    // Blanks and zero bytes are cleared from the end backwards, stopping at the first other
    // character, so type 0 becomes the empty symbol.
    for (int i = 3; i >= 0 && (s[i] == ' ' || s[i] == 0); i--)
        s[i] = 0;
    for (int i = 0; i < 4; i++)
        if (!s[i]) {
            s[i] = 0;
            break;
        }
    return gensym(s);
}

// There is no bounds or null-list check here; callers pass an index below
// jpatcher_getnumdependencies.
DependencyEntry *entry_at(t_jpatcher *x, long i)
{
    return static_cast<DependencyEntry *>(linklist_getindex(x->p_dependencies, i));
}

// Called after each add and each remove by index. jpatcher_setdependencyat does not call it.
void tell_editor(t_jpatcher *x) { jpatcher_updatedependencies(x); }

constexpr uint32_t kFolderType = NOX_FOURCC('f', 'o', 'l', 'd');

// An entry read by a patcher in a project goes to the project: a folder of the search path by
// its name, a file by its full path name.
void hand_to_project(t_object *project, t_symbol *name, uint32_t type)
{
    // Folders are resolved with nameinpath and sent with "addfolder" as a path id. Other entries
    // are split by path_frompathname into a path id and a file name and sent with "add". When the
    // lookup fails, nothing is added and no error is posted.
    short path = 0;
    if (type == kFolderType) {
        if (nameinpath(name->name, &path) == 0)
            object_method(project, gensym("addfolder"), reinterpret_cast<void *>(static_cast<t_atom_long>(path)));
        return;
    }
    char file[MAX_PATH_CHARS] = "";
    if (path_frompathname(name->name, &path, file) == 0)
        object_method(project, gensym("add"), gensym(file), reinterpret_cast<void *>(static_cast<t_atom_long>(path)));
}

t_object *controller_of(t_jpatcher *x) { return x ? x->p_controller : nullptr; }

// The computed list's records ("dependency" objects) read through their attributes.
struct Record {
    t_symbol *name = nullptr;
    uint32_t type = 0;
    // Bit 1 marks an explicit dependency and bit 2 one found only by folder, as dump_computed
    // labels them.
    t_atom_long flags = 0;
    t_atom_long modtime = 0;
    t_atom_long size = 0;
    short path = 0;
    std::vector<t_symbol *> sources;
};

long list_size(t_object *list)
{
    // The computed list answers "getsize" with its count returned as the method's pointer result.
    return static_cast<long>(reinterpret_cast<t_atom_long>(object_method(list, gensym("getsize"))));
}

bool list_record(t_object *list, long i, Record *r)
{
    // Reads entry i through its attributes. It returns false when the index yields no object or
    // the record has no name, and callers skip such entries. The sources array is freed here once
    // its symbols are copied.
    auto *o = static_cast<t_object *>(
        object_method(list, gensym("getindex"), reinterpret_cast<void *>(static_cast<t_atom_long>(i))));
    if (!o)
        return false;
    r->name = object_attr_getsym(o, gensym("name"));
    r->type = static_cast<uint32_t>(object_attr_getlong(o, gensym("type")));
    r->flags = object_attr_getlong(o, gensym("flags"));
    r->modtime = object_attr_getlong(o, gensym("diskfilemodtime"));
    r->size = object_attr_getlong(o, gensym("diskfilesize"));
    r->path = static_cast<short>(object_attr_getlong(o, gensym("path")));
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(o, gensym("sources"), &ac, &av) == NOX_ERR_NONE) {
        for (long k = 0; k < ac; k++)
            if (atom_gettype(av + k) == atomtype_sym)
                r->sources.push_back(atom_getsym(av + k));
        if (av)
            sysmem_freeptr(av);
    }
    return r->name != nullptr;
}

void dump_explicit(t_jpatcher *x)
{
    post("patcher dependencies:");
    for (long i = 0, n = jpatcher_getnumdependencies(x); i < n; i++) {
        DependencyEntry *e = entry_at(x, i);
        post("  %s (%s)", e->name->name, type_tosym(e->type)->name);
    }
}

void dump_computed(t_jpatcher *x)
{
    // The list may be refreshed first if the patcher is dirty. Nothing is posted when the list
    // class is not loaded.
    t_object *list = jpatcher_getdependencylist(x);
    if (!list)
        return;
    long n = list_size(list);
    post("dependencies: %d total\n", static_cast<int>(n));
    for (long i = 0; i < n; i++) {
        Record r;
        if (!list_record(list, i, &r))
            continue;
        post("  name=%s\n", r.name->name);
        post("    type=%lld\n", static_cast<long long>(r.type));
        post("    flags=%s%s%s%s\n", (r.flags & 1) ? "DEPENDENCY_FLAG_EXPLICIT" : "",
             (r.flags & 2) ? ", DEPENDENCY_FLAG_FROMONLYFOLDER" : "", "", "");
        t_datetime dt = {};
        // modtime is in seconds and is turned into a calendar date for display.
        systime_secondstodate(r.modtime, &dt);
        post("    diskfilemodtime=%.4d-%.2d-%.2d %.2d:%.2d:%.2d\n", dt.year, dt.month, dt.day, dt.hour, dt.minute,
             dt.second);
        post("    diskfilesize=%ld\n", static_cast<long>(r.size));
        std::string sources = "    sources=[";
        for (size_t k = 0; k < r.sources.size(); k++)
            sources += std::string(k ? ", " : "") + r.sources[k]->name;
        post("%s]\n", sources.c_str());
    }
}

// Set through jpatcher_setcollectivehooks and zeroed by default, in which case a build reports
// that it cannot write the collective.
t_jpatcher_collectivehooks s_collectivehooks = {};

// Writes the patcher and everything it needs into a collective the user names.
void build_collective(t_jpatcher *x)
{
    // The computed list is cleared beforehand so it is rebuilt from the current patcher. It is
    // cleared again at the end whether or not the dialog was confirmed.
    jpatcher_cleardependencylist(x);
    t_object *list = jpatcher_getdependencylist(x);
    if (!list)
        return;
    // The dialog offers two file types with the first preselected, and the suggested name starts
    // as the patcher's name.
    uint32_t types[2] = {NOX_FOURCC('k', 'z', '@', 'c'), NOX_FOURCC('A', 'P', 'P', 'L')};
    char name[MAX_PATH_CHARS] = "";
    strncpy_zero(name, x->p_name ? x->p_name->name : "", MAX_PATH_CHARS);
    short path = 0;
    uint32_t type = 0;
    saveas_setselectedtype(types[0]);
    saveas_autoextension(1);
    dialog_setkey(NOX_FOURCC('c', 'b', 'l', 'd'));
    // A zero result means the user confirmed; cancelling skips writing.
    if (saveasdialog_extended(name, &path, &type, types, 2) == 0) {
        t_object *coll = nullptr;
        // Writing needs beginwrite to succeed and hand back a collective object; endwrite is
        // optional.
        if (!s_collectivehooks.beginwrite || s_collectivehooks.beginwrite(name, path, &coll) != NOX_ERR_NONE || !coll) {
            error("dependency build: cannot write the collective %s", name);
        } else {
            object_method(list, gensym("buildcollective"), coll, nullptr);
            if (s_collectivehooks.endwrite)
                s_collectivehooks.endwrite(coll);
        }
    }
    jpatcher_cleardependencylist(x);
}

} // namespace

long jpatcher_getnumdependencies(t_jpatcher *x)
{
    return x && x->p_dependencies ? static_cast<long>(linklist_getsize(x->p_dependencies)) : 0;
}

// A linear search in list order that returns the first match's index, or -1. A null patcher has a
// count of 0, so it gives -1.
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
    // Refuses a null name and a duplicate. The duplicate test uses the type-0 wildcard, so adding
    // a name with type 0 fails if that name is stored with any type.
    if (!x || !name || jpatcher_getdependencyindex(x, name, type) >= 0)
        return NOX_ERR_GENERIC;
    // The list is made on the first add.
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
    // An out-of-range index, including the -1 from a failed lookup, returns an error without
    // touching the list.
    if (!x || !x->p_dependencies || index < 0 || index >= jpatcher_getnumdependencies(x))
        return NOX_ERR_GENERIC;
    linklist_deleteindex(x->p_dependencies, index);
    tell_editor(x);
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_removedependency(t_jpatcher *x, t_symbol *name, uint32_t type)
{
    long i = jpatcher_getdependencyindex(x, name, type);
    return i < 0 ? t_noxerr(NOX_ERR_GENERIC) : jpatcher_removedependencyat(x, i);
}

t_noxerr jpatcher_getdependencyat(t_jpatcher *x, long index, t_symbol **name, uint32_t *type)
{
    // Outputs are cleared first so callers see null and 0 on failure.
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

// Replaces an entry in place, without notifying the editor and without a duplicate check.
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
        // p_dependencies is reset to null so the next add makes a fresh list.
        x->p_dependencies = nullptr;
    }
}

// Returns whatever the editor's "updatedependencies" returns, or null when no editor is stored in
// the obex.
void *jpatcher_updatedependencies(t_jpatcher *x)
{
    t_object *editor = nullptr;
    if (x && object_obex_lookup(&x->p_ob, gensym("dependencies_editor"), &editor) == NOX_ERR_NONE && editor)
        return object_method(editor, gensym("updatedependencies"));
    return nullptr;
}

// Reads the "dependencies" array of entry dictionaries; a missing or non-array entry clears the
// explicit list. Entries are added to the existing list, so duplicates are refused by
// jpatcher_adddependency. In a project they go to the project instead, and the project is told to
// update once at the end.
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
        // Atoms that are not dictionaries, and entries without a name, are skipped. A missing type
        // becomes 0.
        if (atom_gettype(av + i) != atomtype_obj || !object_classname_compare(atom_getobj(av + i), gensym("dictionary")))
            continue;
        auto *e = static_cast<t_dictionary *>(atom_getobj(av + i));
        t_symbol *name = nullptr, *type = nullptr;
        if (dictionary_getsym(e, gensym("name"), &name) != NOX_ERR_NONE || !name)
            continue;
        dictionary_getsym(e, gensym("type"), &type);
        uint32_t t = type_fromsym(type);
        if (!x->p_project)
            jpatcher_adddependency(x, name, t);
        else
            hand_to_project(x->p_project, name, t);
    }
    if (x->p_project)
        object_method(x->p_project, gensym("update"));
}

void jpatcher_savedependencies(t_jpatcher *x, t_dictionary *d)
{
    long n = jpatcher_getnumdependencies(x);
    // Nothing is written inside a project or with an empty list.
    if (!x || !d || x->p_project || n == 0)
        return;
    t_atom *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * n));
    if (!av)
        return;
    // k counts only the dictionaries actually made, so a failed allocation shortens the written
    // array instead of leaving a gap.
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

// ---- the computed list ------------------------------------------------------------------------------

void jpatcher_cleardependencylist(t_jpatcher *x)
{
    if (x && x->p_dependencylist) {
        object_free(x->p_dependencylist);
        x->p_dependencylist = nullptr;
    }
}

t_object *jpatcher_getdependencylist(t_jpatcher *x)
{
    if (!x)
        return nullptr;
    if (!x->p_dependencylist) {
        // Made by name: without the class there is no computed list (and no file is searched
        // for it on every save).
        if (!class_getifloaded(_sym_nobox, gensym("dependencylist")))
            return nullptr;
        t_atom a;
        atom_setobj(&a, &x->p_ob);
        x->p_dependencylist = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("dependencylist"), 1, &a));
    } else if (jpatcher_getdirty(x)) {
        object_method(x->p_dependencylist, gensym("refresh"));
    }
    return x->p_dependencylist;
}

// A match function with the same rule as jpatcher_getdependencyindex: the same name symbol, and
// the same type unless the probe's type is 0.
long jpatcher_finddependency(void *entry, void *probe)
{
    auto *e = static_cast<DependencyEntry *>(entry);
    auto *p = static_cast<DependencyEntry *>(probe);
    return e && p && e->name == p->name && (p->type == 0 || e->type == p->type);
}

void jpatcher_setcollectivehooks(const t_jpatcher_collectivehooks *hooks)
{
    // The hooks are copied; null resets all of them to null.
    s_collectivehooks = hooks ? *hooks : t_jpatcher_collectivehooks{};
}

// add, addfolder, remove, removeat and clear go through the patcher's controller and are ignored
// without one. dump, dumpall, cleardependencylist and build act on the patcher directly, and
// unknown commands are ignored.
void jpatcher_dependency(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 1 || !argv || atom_gettype(argv) != atomtype_sym)
        return;
    t_symbol *cmd = atom_getsym(argv);
    auto *controller = reinterpret_cast<t_jpatchercontroller *>(controller_of(x));
    const bool hasarg = argc >= 2;
    if (cmd == gensym("add") || cmd == gensym("addfolder")) {
        if (!hasarg || atom_gettype(argv + 1) != atomtype_sym || !controller)
            return;
        t_symbol *name = atom_getsym(argv + 1);
        uint32_t type = kFolderType;
        // A file's type comes from fileformat_type on its name, starting from 0. addfolder always
        // uses the folder type.
        if (cmd == gensym("add")) {
            type = 0;
            fileformat_type(name->name, &type);
        }
        jpatchercontroller_adddependency(controller, name, static_cast<long>(type));
    } else if (cmd == gensym("remove")) {
        if (!hasarg || atom_gettype(argv + 1) != atomtype_sym || !controller)
            return;
        // Removal by name matches any type, and a name not in the list passes -1 to the
        // controller.
        jpatchercontroller_removedependencyat(controller, jpatcher_getdependencyindex(x, atom_getsym(argv + 1), 0));
    } else if (cmd == gensym("removeat")) {
        if (!hasarg || !controller ||
            (atom_gettype(argv + 1) != atomtype_long && atom_gettype(argv + 1) != atomtype_float))
            return;
        // A float index is accepted and converted with atom_getlong.
        jpatchercontroller_removedependencyat(controller, static_cast<long>(atom_getlong(argv + 1)));
    } else if (cmd == gensym("clear")) {
        if (controller)
            jpatchercontroller_cleardependencies(controller);
    } else if (cmd == gensym("dump")) {
        dump_explicit(x);
    } else if (cmd == gensym("dumpall")) {
        dump_computed(x);
    } else if (cmd == gensym("cleardependencylist")) {
        jpatcher_cleardependencylist(x);
    } else if (cmd == gensym("build")) {
        build_collective(x);
    }
}

// Makes the conflicts object with the patcher as its argument. The object is not kept here, and
// the function returns null in every case.
void *jpatcher_resolveconflicts(t_jpatcher *x)
{
    if (!x)
        return nullptr;
    // The conflicts window is made by name; without its class nothing is shown.
    if (!class_getifloaded(_sym_nobox, gensym("resolveconflicts")))
        return nullptr;
    t_atom a;
    atom_setobj(&a, &x->p_ob);
    object_new_typed(_sym_nobox, gensym("resolveconflicts"), 1, &a);
    return nullptr;
}

// Writes "dependency_cache" as an array of read-only entry dictionaries. It holds the computed
// list's records that have a path, then, in the box namespace only, one entry per class loaded
// from a file. With filtered set, implicit records of type 0 or of an external type are left out.
t_noxerr jpatcher_doappenddependencycachetodictionary(t_jpatcher *x, t_dictionary *d, long filtered)
{
    if (!x || !d)
        return NOX_ERR_GENERIC;
    std::vector<t_atom> entries;
    auto add_entry = [&](t_dictionary *e) {
        t_atom a;
        atom_setobj(&a, e);
        entries.push_back(a);
    };
    if (t_object *list = jpatcher_getdependencylist(x)) {
        uint32_t externals[TYPELIST_MAX];
        short nexternals = 0;
        typelist_make(externals, TYPELIST_EXTERNALS, &nexternals);
        for (long i = 0, n = list_size(list); i < n; i++) {
            Record r;
            if (!list_record(list, i, &r))
                continue;
            const bool expl = (r.flags & 1) != 0;
            if (filtered && !expl && (r.type == 0 || typelist_included(r.type, externals, nexternals)))
                continue;
            // Records with path 0 are skipped.
            if (!r.path)
                continue;
            t_dictionary *e = dictionary_new();
            if (!e)
                continue;
            dictionary_readonly(e, 1);
            dictionary_appendsym(e, gensym("name"), r.name);
            char folder[MAX_PATH_CHARS], conformed[MAX_PATH_CHARS];
            // Only negative path ids get a "bootpath", which is the folder's conformed path name.
            if (r.path < 0 && path_topathname(r.path, "", folder) == 0 &&
                path_nameconform(folder, conformed, 0, 3) == 0)
                dictionary_appendstring(e, gensym("bootpath"), conformed);
            dictionary_appendsym(e, gensym("type"), type_tosym(r.type));
            // "implicit" marks records that are neither explicit nor folder-only.
            if (!expl && !(r.flags & 2))
                dictionary_appendlong(e, gensym("implicit"), 1);
            add_entry(e);
        }
    }
    if (x->p_classnamespace == _sym_box || !x->p_classnamespace) {
        // Classes loaded from files, each once, in the order first met.
        std::vector<t_symbol *> seen;
        // Walk carries the seen list into the lambda, which captures nothing so it can convert to
        // the plain function pointer jpatcher_iterate takes.
        struct Walk {
            std::vector<t_symbol *> *seen;
        } walk{&seen};
        jpatcher_iterate(x, [](void *data, t_object *o) -> long {
            auto *w = static_cast<Walk *>(data);
            t_noxclass *c = o ? object_class(o) : nullptr;
            // Objects whose class has no file path are skipped, and so are classes whose
            // "q51factoryexternal" property is "yes".
            if (!c || !class_getpath(c))
                return 0;
            t_symbol *factory = class_getproperty(c, gensym("q51factoryexternal"));
            if (factory == gensym("yes"))
                return 0;
            t_symbol *name = object_classname(o);
            // The linear duplicate check keeps the classes in the order first met.
            for (t_symbol *s : *w->seen)
                if (s == name)
                    return 0;
            w->seen->push_back(name);
            return 0;
        }, &walk, JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_BOXONLY | JPATCHER_ITERATE_SKIPEMPTY, nullptr);
        for (t_symbol *name : seen) {
            t_dictionary *e = dictionary_new();
            if (!e)
                continue;
            dictionary_readonly(e, 1);
            // Each class is written as its name with ".kzo" appended and type "iNoX".
            dictionary_appendsym(e, gensym("name"), gensym((std::string(name->name) + ".kzo").c_str()));
            dictionary_appendsym(e, gensym("type"), gensym("iNoX"));
            add_entry(e);
        }
    }
    // The key is appended even when there are no entries, so a successful call always writes it.
    dictionary_appendatoms(d, gensym("dependency_cache"), static_cast<long>(entries.size()), entries.data());
    return NOX_ERR_NONE;
}
