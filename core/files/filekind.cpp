// File kinds: the kind objects, the (suffix, type) table and the kind icons.
#include "core/files/filekind.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ctype.h>
#include <stddef.h>
#include <string.h>

#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/pathcache.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

namespace
{

// Keeps named file kinds as objects, ties each (suffix, four-char type) pair to one kind, and
// loads kind icons on demand. Kinds are made by filekind_define, filekind_add,
// filekind_iconfileforname or filekind_new and indexed by name; filekind_add also records its
// pair, and the first kind to claim a pair keeps it. A file's kind is found by typeandsuffix,
// which asks the file-format registry for the type (sniffing allowed) and suffix, then getobj
// looks up the pair key and may swap in a child kind whose defined folder name matches an
// enclosing folder. All state is global and has no lock.
t_noxclass *s_class = nullptr;
// The one table that holds every kind; filekind_freeall frees exactly the kinds found here.
std::unordered_map<t_symbol *, t_filekind *> s_byname;
// Pair key to kind; it only points at kinds owned by the name table.
std::unordered_map<t_symbol *, t_filekind *> s_bykey;
// unordered_map iteration order is unspecified, so this vector is what gives filekind_dump its
// creation order.
std::vector<t_symbol *> s_keys; // the pair keys in the order they were made
t_filekind_iconloader s_loadicon = nullptr;
t_filekind_iconfree s_freeicon = nullptr;
// Cached icon folder, 0 when not found; the flag below makes the lookup happen once until
// filekind_seticonloader clears it.
short s_iconfolder = 0;
bool s_iconfolderknown = false;

using nox_kernel_internal::as_method;

// For ".txt" and "TEXT" the key is "suff_.txt/type_TEXT"; the maps hash the symbol pointer, so
// lookups rely on gensym giving one symbol for equal text.
t_symbol *pair_key(const char *suffix, const char *typetext)
{
    std::string k = std::string("suff_") + suffix + "/type_" + typetext;
    return gensym(k.c_str());
}

// The children list was made with LINKLIST_FLAG_KEEP and the types list with LINKLIST_FLAG_MEMORY
// in filekind_new; the icon is released only when a free callback is installed.
void filekind_free(t_filekind *x)
{
    if (x->children) object_free(x->children);
    if (x->types) object_free(x->types);
    if (x->icon && s_freeicon) s_freeicon(x->icon);
}

// Answers one atom: the parent's name, or the empty symbol for a kind with no parent.
t_noxerr filekind_getparent_attr(t_filekind *x, void *attr, long *ac, t_atom **av)
{
    char alloc;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    atom_setsym(*av, x->parent ? x->parent->name : gensym(""));
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr filekind_getdefinedpath_attr(t_filekind *x, void *attr, long *ac, t_atom **av)
{
    char alloc;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    short id = 0;
    // id stays 0 when no folder name was defined.
    if (x->definedfoldername && x->definedfoldername->name[0]) path_sysnameinpath(x->definedfoldername->name, &id);
    atom_setlong(*av, id);
    *ac = 1;
    return NOX_ERR_NONE;
}

// The icon folder: "fileicons" inside the application's "interfaces" folder, found once.
short icon_folder()
{
    // When "interfaces" is not found the folder stays 0 and is not searched again until a new
    // loader is installed.
    if (!s_iconfolderknown) {
        s_iconfolderknown = true;
        short interfaces = 0;
        if (path_sysnameinpath("interfaces", &interfaces) == 0) path_getpath(interfaces, "fileicons", &s_iconfolder);
    }
    return s_iconfolder;
}

// Null when no loader is installed, the name is null, no icon folder exists, or the file is absent
// from it.
void *load_icon(t_symbol *file)
{
    if (!s_loadicon || !file) return nullptr;
    short folder = icon_folder();
    if (!folder || !path_exists(folder, file->name)) return nullptr;
    return s_loadicon(file, folder);
}

// The names of a folder and of up to four folders above it, innermost first.
std::vector<std::string> folder_names_up(short path)
{
    std::vector<std::string> out;
    t_pathobject f;
    if (pathobject_frompath(&f, path) != NOX_ERR_NONE) return out;
    std::string p = f.ref.path;
    // Example: "/a/b/c/d/e/f" gives "f","e","d","c","b" and stops at five; "/a" gives "a", then p
    // becomes "/" and the size test ends the loop.
    while (out.size() < 5 && p.size() > 1) {
        size_t s = p.rfind('/');
        if (s == std::string::npos) break;
        out.push_back(p.substr(s + 1));
        p = s == 0 ? "/" : p.substr(0, s);
    }
    return out;
}

} // namespace

extern "C" {

void filekind_initclass(void)
{
    // Idempotent; "parent" and "definedpath" are computed by getters and cannot be set.
    if (s_class) return;
    t_noxclass *c = class_new("filekind", nullptr, as_method(filekind_free), sizeof(t_filekind), nullptr, 0);
    class_addattr(c, attr_offset_new("name", _sym_symbol, ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     (long)offsetof(t_filekind, name)));
    class_addattr(c, attribute_new("parent", _sym_symbol, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   as_method(filekind_getparent_attr), nullptr));
    class_addattr(c, attr_offset_new("showextension", _sym_char, 0, nullptr, nullptr,
                                     (long)offsetof(t_filekind, showextension)));
    class_addattr(c, attr_offset_new("definedfoldername", _sym_symbol, 0, nullptr, nullptr,
                                     (long)offsetof(t_filekind, definedfoldername)));
    class_addattr(c, attribute_new("definedpath", _sym_long, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   as_method(filekind_getdefinedpath_attr), nullptr));
    class_addattr(c, attr_offset_new("iconfile", _sym_symbol, ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER, nullptr,
                                     nullptr, (long)offsetof(t_filekind, iconfile)));
    class_register(gensym("nobox"), c);
    s_class = c;
}

// Also enters the kind in the name table, replacing any entry with that name; the default icon
// file is the name plus "_icon.png".
t_filekind *filekind_new(t_symbol *name)
{
    filekind_initclass();
    if (!name) return nullptr;
    auto *x = (t_filekind *)object_alloc(s_class);
    if (!x) return nullptr;
    x->name = name;
    x->parent = nullptr;
    x->showextension = 0;
    x->definedfoldername = gensym("");
    x->children = linklist_new();
    if (x->children) linklist_flags(x->children, LINKLIST_FLAG_KEEP);
    x->types = linklist_new();
    if (x->types) linklist_flags(x->types, LINKLIST_FLAG_MEMORY);
    std::string icon = std::string(name->name) + "_icon.png";
    x->iconfile = gensym(icon.c_str());
    x->icon = nullptr;
    s_byname[name] = x;
    return x;
}

t_noxerr filekind_namelookup(t_symbol *name, t_filekind **kind)
{
    // A null name fails like an unknown one; kind may be null to test existence only.
    auto it = name ? s_byname.find(name) : s_byname.end();
    if (it == s_byname.end()) return NOX_ERR_GENERIC;
    if (kind) *kind = it->second;
    return NOX_ERR_NONE;
}

static t_filekind *findormake(t_symbol *name)
{
    t_filekind *k = nullptr;
    if (filekind_namelookup(name, &k) == NOX_ERR_NONE) return k;
    return filekind_new(name);
}

void filekind_add(t_symbol *kindname, t_symbol *suffix, t_symbol *type, t_symbol *description)
{
    if (!kindname || !suffix || !type) return;
    filekind_initclass();
    uint32_t t = 0;
    fileformat_symtofiletype(type, &t);
    char typetext[5];
    fileformat_typetostring(t, typetext);
    // Runs before the duplicate check, so the path cache sees every call, even for a pair another
    // kind already holds.
    pathcache_gettypekey(typetext, suffix->name, description ? description->name : "");
    t_symbol *key = pair_key(suffix->name, typetext);
    // Returning here also means a kind named only in a duplicate pair is never made.
    if (s_bykey.count(key)) return; // the first kind keeps the pair
    t_filekind *k = findormake(kindname);
    if (!k) return;
    s_bykey[key] = k;
    s_keys.push_back(key);
    // The pair is a two-symbol block: the suffix as given and the type as four-char text; if
    // allocation fails the pair stays mapped but is missing from the kind's type list.
    auto *pair = (t_symbol **)sysmem_newptr(2 * sizeof(t_symbol *));
    if (!pair) return;
    pair[0] = suffix;
    pair[1] = gensym(typetext);
    if (k->types) linklist_append(k->types, pair);
    else sysmem_freeptr(pair);
}

void filekind_addchild(t_filekind *parent, t_filekind *child)
{
    // A kind is never made its own parent; moving a child detaches it from its old parent's list
    // first.
    if (!parent || !child || parent == child) return;
    if (child->parent && child->parent != parent && child->parent->children)
        linklist_chuckobject(child->parent->children, child);
    // The index test keeps a child from appearing twice when re-parented to the same kind.
    if (parent->children && linklist_objptr2index(parent->children, child) < 0)
        linklist_append(parent->children, child);
    child->parent = parent;
}

long filekind_define(void *x, t_symbol *s, long argc, t_atom *argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_sym) return 0;
    t_symbol *name = atom_getsym(argv);
    if (!name || !name->name[0]) return 0;
    t_filekind *k = findormake(name);
    if (!k) return 0;
    // Options come as "@parent", "@showextension", "@folder" each with a value; other atoms are
    // skipped, and an option's value is consumed even when it is ignored.
    for (long i = 1; i < argc; ++i) {
        if (atom_gettype(argv + i) != atomtype_sym) continue;
        const char *a = atom_getsym(argv + i)->name;
        bool hasvalue = i + 1 < argc;
        if (!strcmp(a, "@parent") && hasvalue) {
            t_filekind *p = nullptr;
            // The parent must already exist; an unknown parent name leaves the kind where it was.
            if (atom_gettype(argv + i + 1) == atomtype_sym &&
                filekind_namelookup(atom_getsym(argv + i + 1), &p) == NOX_ERR_NONE)
                filekind_addchild(p, k);
            ++i;
        } else if (!strcmp(a, "@showextension") && hasvalue) {
            k->showextension = atom_getlong(argv + i + 1) ? 1 : 0;
            ++i;
        } else if (!strcmp(a, "@folder") && hasvalue) {
            if (atom_gettype(argv + i + 1) == atomtype_sym) k->definedfoldername = atom_getsym(argv + i + 1);
            ++i;
        }
    }
    // Called on every define, so a redefinition pushes the current showextension to the path
    // cache.
    pathcache_role_define(k->name->name, k->showextension);
    return 0;
}

namespace
{

// The type and suffix of a file, with or without first looking whether the name is a folder.
void typeandsuffix(const char *name, short path, bool foldertest, t_symbol **type, t_symbol **suffix)
{
    uint32_t t = 0;
    t_symbol *ts = gensym("");
    // No type list and sniffing on, so any registered type may be found; without a type the type
    // symbol is empty.
    if (fileformat_filetype_foldertest(name, path, &t, nullptr, 0, 1, foldertest ? 1 : 0) && t) {
        char text[5];
        fileformat_typetostring(t, text);
        ts = gensym(text);
    }
    if (type) *type = ts;
    if (suffix) {
        char buf[MAX_FILENAME_CHARS] = {0};
        // The type's own suffix is preferred; only the fallback plain suffix is lowercased.
        if (t) fileformat_typesuffix(name, buf, &t, 1);
        if (!buf[0]) {
            fileformat_suffix(name, buf);
            for (char *c = buf; *c; ++c)
                *c = (char)tolower((unsigned char)*c);
        }
        *suffix = gensym(buf);
    }
}

t_noxerr getobj(const char *name, short path, bool foldertest, t_filekind **kind)
{
    t_symbol *type = nullptr, *suffix = nullptr;
    typeandsuffix(name, path, foldertest, &type, &suffix);
    auto it = s_bykey.find(pair_key(suffix->name, type->name));
    if (it == s_bykey.end()) return NOX_ERR_GENERIC;
    t_filekind *k = it->second;
    // A path of -1 skips the child search and answers the pair's own kind.
    if (k->children && linklist_getsize(k->children) > 0 && path != -1) {
        // Folders are tried innermost first, and within each the first child in list order whose
        // folder name matches (case-sensitive) wins.
        for (const std::string &folder : folder_names_up(path)) {
            for (t_atom_long i = 0; i < linklist_getsize(k->children); ++i) {
                auto *c = (t_filekind *)linklist_getindex(k->children, i);
                if (c && c->definedfoldername && c->definedfoldername->name[0] &&
                    folder == c->definedfoldername->name) {
                    if (kind) *kind = c;
                    return NOX_ERR_NONE;
                }
            }
        }
    }
    if (kind) *kind = k;
    return NOX_ERR_NONE;
}

} // namespace

void filekind_gettypeandsuffix(const char *name, short path, t_symbol **type, t_symbol **suffix)
{
    typeandsuffix(name, path, true, type, suffix);
}

t_noxerr filekind_getobj(const char *name, short path, t_filekind **kind)
{
    return getobj(name, path, true, kind);
}

t_noxerr filekind_getname_forfile(const char *name, short path, t_symbol **kindname)
{
    t_filekind *k = nullptr;
    // Skips the folder test, unlike filekind_getname; any failure answers "file".
    if (getobj(name, path, false, &k) == NOX_ERR_NONE && k) {
        if (kindname) *kindname = k->name;
        return NOX_ERR_NONE;
    }
    if (kindname) *kindname = gensym("file");
    return NOX_ERR_GENERIC;
}

t_noxerr filekind_getname(const char *name, short path, t_symbol **kindname)
{
    t_filekind *k = nullptr;
    if (filekind_getobj(name, path, &k) == NOX_ERR_NONE && k) {
        if (kindname) *kindname = k->name;
        return NOX_ERR_NONE;
    }
    // On failure the fallback depends on whether the name is a folder.
    if (kindname) *kindname = gensym(path_namesfolder(path, name, 0) ? "folder" : "file");
    return NOX_ERR_GENERIC;
}

t_noxerr filekind_getname_fromfilename(const char *name, uint32_t type, t_symbol **kindname)
{
    char suffix[MAX_FILENAME_CHARS];
    fileformat_suffix(name, suffix);
    uint32_t t = 0;
    fileformat_type(name, &t);
    t_symbol *suf = gensym(suffix);
    // The type given is used only when the name's suffix is unregistered, and then with that
    // type's first registered suffix.
    if (!t && type) {
        t = type;
        fileformat_typetofirstsuffix(type, &suf);
    }
    if (!t) {
        // With no type from either source the answer is "file" and an error.
        if (kindname) *kindname = gensym("file");
        return NOX_ERR_GENERIC;
    }
    char text[5];
    fileformat_typetostring(t, text);
    t_symbol *k = nullptr;
    t_noxerr err = filekind_suffixtokindname(suf, gensym(text), &k);
    if (kindname) *kindname = k;
    return err;
}

t_noxerr filekind_suffixtokindname(t_symbol *suffix, t_symbol *type, t_symbol **kindname)
{
    // Set first so every failure leaves the empty symbol rather than a stale value.
    if (kindname) *kindname = gensym("");
    if (!suffix || !type) return NOX_ERR_GENERIC;
    auto it = s_bykey.find(pair_key(suffix->name, type->name));
    if (it == s_bykey.end()) return NOX_ERR_GENERIC;
    if (kindname) *kindname = it->second->name;
    return NOX_ERR_NONE;
}

t_noxerr filekind_getfiletypes(t_symbol *kindname, long *count, uint32_t **types, char *allocated)
{
    if (count) *count = 0;
    if (allocated) *allocated = 0;
    t_filekind *k = nullptr;
    if (filekind_namelookup(kindname, &k) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    long n = k->types ? (long)linklist_getsize(k->types) : 0;
    // No types, or a null types pointer, succeeds with count 0 and allocated 0.
    if (n <= 0 || !types) return NOX_ERR_NONE;
    auto *out = (uint32_t *)sysmem_newptr((t_ptr_size)n * sizeof(uint32_t));
    if (!out) return NOX_ERR_GENERIC;
    for (long i = 0; i < n; ++i) {
        auto *pair = (t_symbol **)linklist_getindex(k->types, i);
        fileformat_symtofiletype(pair ? pair[1] : gensym(""), out + i);
    }
    *types = out;
    if (count) *count = n;
    if (allocated) *allocated = 1;
    return NOX_ERR_NONE;
}

t_noxerr filekind_getproperty(t_symbol *kindname, t_symbol *attribute, long *argc, t_atom **argv)
{
    t_filekind *k = nullptr;
    if (filekind_namelookup(kindname, &k) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    return object_attr_getvalueof(k, attribute, argc, argv);
}

void *filekind_nametoicon(t_symbol *kindname)
{
    t_filekind *k = nullptr;
    if (kindname && filekind_namelookup(kindname, &k) == NOX_ERR_NONE) {
        // The icon is cached on the kind; a failed load stays null, so later calls try again.
        if (!k->icon) k->icon = load_icon(k->iconfile);
        return k->icon;
    }
    // Unknown kinds load "<name>_icon.png" each call without caching; a null or empty name asks
    // for "bogus_icon.png".
    std::string file = kindname && kindname->name[0] ? std::string(kindname->name) + "_icon.png" : "bogus_icon.png";
    return load_icon(gensym(file.c_str()));
}

void filekind_seticonfile(t_filekind *kind, t_symbol *file)
{
    if (kind && file) kind->iconfile = file;
}

void filekind_iconfileforname(t_symbol *kindname, t_symbol *file)
{
    filekind_initclass();
    // Makes the kind if no kind has that name.
    t_filekind *k = findormake(kindname);
    filekind_seticonfile(k, file);
}

void filekind_dump(void)
{
    post("current kind mappings:");
    // Walks the keys in creation order and prints each kind with its parent's name, or nothing.
    for (t_symbol *key : s_keys) {
        t_filekind *k = s_bykey[key];
        post(" %s -> %s", k->name->name, k->parent ? k->parent->name->name : "");
    }
}

void filekind_freeall(void)
{
    // Every kind is in the name table (the pair table only points at them); the kinds' lists of
    // children do not own them, so each is freed once, here.
    auto kinds = std::move(s_byname);
    // A moved-from map is valid but unspecified, so it is cleared to leave an empty table before
    // the kinds are freed.
    s_byname.clear();
    s_bykey.clear();
    s_keys.clear();
    for (auto &entry : kinds)
        object_free(entry.second);
}

void filekind_seticonloader(t_filekind_iconloader load, t_filekind_iconfree release)
{
    s_loadicon = load;
    s_freeicon = release;
    // Clearing the flag makes the next icon load look for the folder again.
    s_iconfolderknown = false;
}

} // extern "C"
