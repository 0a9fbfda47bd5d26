// Object prototypes: an index from class name to the prototype files found in that class's folder,
// and the recording of class attribute defaults in the class's prototype dictionary.
#include "core/kernel/prototype.h"

#include "core/formats/dictionary_io.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/formats/binbuf.h"
#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_named.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/defaults.h"
#include "core/shell/post.h"
#include "system/sysfolders.h"

using nox_kernel_internal::as_method;
using nox_kernel_internal::is_live;

namespace
{

const char *const kPreferred = ".noxproto";
// File-name suffixes of prototype files (patcher files); the preferred suffix comes first so that
// "a.noxproto.json" and "a.noxproto" both name the prototype "a".
const char *const kSuffixes[] = {".noxproto", ".noxpat", ".json", ".noxb", ".txt"};
// Class folders nested deeper than this are not scanned (a folder link could loop for ever).
const int kMaxDepth = 32;

// A class of the index: a plain memory block holding the class's records and its folder.
struct ClassEntry {
    t_linklist *list; // t_protorec objects, owned by the list
    short path;       // the class folder's path id
};

std::recursive_mutex g_lock;
std::vector<short> g_folders; // prototype folders: the application's own first
bool g_foldersgiven = false;  // set by prototype_setfolders: the folders do not come from the packages
t_hashtab *g_index = nullptr; // class name -> ClassEntry (values kept, freed here)
bool g_ready = false;
t_noxclass *g_protorec_class = nullptr;
t_noxclass *g_protoxxx_class = nullptr;
t_prototype_menuservice g_menuservice = nullptr;

bool contains_preferred(const char *s)
{
    return s && std::strstr(s, kPreferred) != nullptr;
}

bool ends_with(const std::string &s, const char *suf)
{
    size_t n = std::strlen(suf);
    return s.size() > n && s.compare(s.size() - n, n, suf) == 0;
}

// The patcher file types: a file whose suffix the path layer gives one of these types is a
// prototype file too (".pat", ".noxhelp" ...), whatever the case of its suffix.
const uint32_t kPatcherTypes[] = {NOX_FOURCC('J', 'S', 'O', 'N'), NOX_FOURCC('n', 'o', 'x', 'b'),
                                  NOX_FOURCC('T', 'E', 'X', 'T'), NOX_FOURCC('L', 'u', 'x', 'X'),
                                  NOX_FOURCC('m', 'P', 'r', 'j'), NOX_FOURCC('m', 'Z', 'i', 'p')};

// A suffix that the file formats register for one of the patcher types.
bool has_patcher_suffix(const char *file)
{
    char suffix[MAX_FILENAME_CHARS];
    fileformat_typesuffix(file, suffix, kPatcherTypes, (long)(sizeof kPatcherTypes / sizeof kPatcherTypes[0]));
    return suffix[0] != 0;
}

// The prototype name of a file, or empty when the file is not a prototype file.
std::string proto_name(const char *file)
{
    std::string f = file ? file : "";
    size_t cut = 0;
    for (const char *suf : kSuffixes) {
        if (ends_with(f, suf)) {
            cut = std::strlen(suf);
            break;
        }
    }
    if (!cut && !f.empty() && f[0] != '.' &&
        has_patcher_suffix(f.c_str())) {
        size_t dot = f.rfind('.');
        if (dot != std::string::npos && dot > 0) cut = f.size() - dot;
    }
    if (!cut) return {};
    std::string n = f.substr(0, f.size() - cut);
    if (ends_with(n, kPreferred)) n.resize(n.size() - std::strlen(kPreferred));
    return n;
}

// ---- record and sink classes ---------------------------------------------------------------------

// The "#XXX" sink: an object that silently ignores every message sent to it.
void *protoxxx_anything(t_object *, t_symbol *, long, t_atom *)
{
    return nullptr;
}

void make_classes()
{
    if (!g_protorec_class) {
        t_noxclass *c = class_new("protorec", as_method(protorec_new), nullptr,
                                  (t_atom_long)sizeof(t_protorec), nullptr, atomtype_sym, atomtype_long, 0);
        if (c) {
            class_register(gensym("nobox"), c);
            g_protorec_class = c;
        }
    }
    if (!g_protoxxx_class) {
        t_noxclass *c = class_new("protoxxx", nullptr, nullptr, (t_atom_long)sizeof(t_object), nullptr, 0);
        if (c) {
            class_addmethod(c, as_method(protoxxx_anything), "anything", atomtype_gimme, 0);
            g_protoxxx_class = c;
        }
    }
}

void make_sink()
{
    t_symbol *s = gensym("#XXX");
    if (s->thing || !g_protoxxx_class) return;
    if (t_object *o = static_cast<t_object *>(object_alloc(g_protoxxx_class))) s->thing = o;
}

// ---- the index ------------------------------------------------------------------------------------

bool ensure_index()
{
    if (g_index) return true;
    g_index = hashtab_new(0);
    if (!g_index) return false;
    hashtab_flags(g_index, HASHTAB_FLAG_KEEP);
    return true;
}

ClassEntry *find_class(t_symbol *cls)
{
    t_object *v = nullptr;
    if (!g_index || !cls || hashtab_lookup(g_index, cls, &v) != 0) return nullptr;
    return reinterpret_cast<ClassEntry *>(v);
}

void free_entry(ClassEntry *e)
{
    if (!e) return;
    if (e->list) object_free(e->list);
    sysmem_freeptr(e);
}

ClassEntry *add_class(t_symbol *cls, short path)
{
    if (!ensure_index()) return nullptr;
    auto *e = static_cast<ClassEntry *>(sysmem_newptrclear(sizeof(ClassEntry)));
    if (!e) return nullptr;
    e->list = linklist_new();
    e->path = path;
    if (!e->list || hashtab_store(g_index, cls, reinterpret_cast<t_object *>(e)) != 0) {
        free_entry(e);
        return nullptr;
    }
    return e;
}

void remove_class(t_symbol *cls)
{
    ClassEntry *e = find_class(cls);
    if (!e) return;
    hashtab_chuckkey(g_index, cls);
    free_entry(e);
}

void free_index()
{
    if (!g_index) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(g_index, &n, &keys);
    for (t_atom_long i = 0; i < n; ++i)
        remove_class(keys[i]);
    if (keys) sysmem_freeptr(keys);
    object_free(g_index);
    g_index = nullptr;
}

long rec_hasname(void *item, void *name)
{
    return static_cast<t_protorec *>(item)->name == name ? 1 : 0;
}

t_protorec *find_rec(ClassEntry *e, t_symbol *name)
{
    if (!e || !name) return nullptr;
    void *found = nullptr;
    linklist_findfirst(e->list, &found, rec_hasname, name);
    return static_cast<t_protorec *>(found);
}

// The names of the entries of a folder, split into folders and other entries.
void list_folder(short path, std::vector<std::string> &folders, std::vector<std::string> *files)
{
    t_folderstate *st = path_openfolder(path);
    if (!st) return;
    uint32_t type = 0;
    char name[MAX_FILENAME_CHARS];
    while (path_foldernextfile(st, &type, name, 0)) {
        if (type == FILETYPE_FOLDER)
            folders.emplace_back(name);
        else if (files)
            files->emplace_back(name);
    }
    path_closefolder(st);
}

void findfiles(t_symbol *cls, short path, int depth)
{
    if (!cls || !*cls->name || depth > kMaxDepth) return;
    ClassEntry *e = find_class(cls);
    if (!e) e = add_class(cls, path);
    if (!e) return;
    std::vector<std::string> subs, files;
    list_folder(path, subs, &files);
    for (auto &f : files) {
        if (proto_name(f.c_str()).empty()) continue;
        if (t_protorec *r = protorec_new(gensym(f.c_str()), path)) prototype_addrec(e->list, r);
    }
    for (auto &s : subs) {
        short sub = 0;
        if (path_getpath(path, s.c_str(), &sub) == 0) findfiles(gensym(s.c_str()), sub, depth + 1);
    }
    // The recursion may have indexed (or removed) the same class name: look it up again.
    e = find_class(cls);
    if (e && linklist_getsize(e->list) == 0) remove_class(cls);
}

void gather(short path)
{
    std::vector<std::string> subs;
    list_folder(path, subs, nullptr);
    for (auto &s : subs) {
        short sub = 0;
        if (path_getpath(path, s.c_str(), &sub) == 0) findfiles(gensym(s.c_str()), sub, 0);
    }
}

// Reads a JSON file into a new dictionary (*out null first). Answers 0 (with a null *out when the
// file holds no dictionary at its top), the open or read error, or the parse error, which is also
// written to the system log.
long read_dictionary(const char *file, short path, t_object **out)
{
    t_dictionary *d = nullptr;
    long err = dictionary_read(file, path, &d);
    *out = reinterpret_cast<t_object *>(d);
    return err;
}

} // namespace

// ---- records ------------------------------------------------------------------------------------------

t_protorec *protorec_new(t_symbol *filename, short path)
{
    if (!filename || !*filename->name) return nullptr;
    std::string name = proto_name(filename->name);
    if (name.empty()) return nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(g_lock);
        make_classes();
    }
    auto *x = static_cast<t_protorec *>(object_alloc(g_protorec_class));
    if (!x) return nullptr;
    x->file = filename;
    x->name = gensym(name.c_str());
    x->path = path;
    return x;
}

// A record of the same name is kept unless the newcomer is a ".noxproto" file and the existing one
// is not; then the existing record takes the newcomer's file. The record is consumed either way.
void prototype_addrec(t_linklist *list, t_protorec *record)
{
    if (!record) return;
    if (!list) {
        object_free(record);
        return;
    }
    void *found = nullptr;
    linklist_findfirst(list, &found, rec_hasname, record->name);
    auto *old = static_cast<t_protorec *>(found);
    if (!old) {
        linklist_append(list, record);
        return;
    }
    if (contains_preferred(record->file->name) && !contains_preferred(old->file->name)) {
        // The folder goes with the file: a preferred file found in another folder (a package's
        // folder of the same class) must be read from there.
        old->file = record->file;
        old->path = record->path;
    }
    object_free(record);
}

// ---- set-up -----------------------------------------------------------------------------------------

void prototype_setfolders(const char **folders, long count)
{
    std::lock_guard<std::recursive_mutex> g(g_lock);
    free_index();
    g_folders.clear();
    g_ready = false;
    g_foldersgiven = count >= 0;
    for (long i = 0; folders && i < count; ++i) {
        if (!folders[i] || !*folders[i]) continue;
        std::string p = folders[i];
        if (p.back() != '/') p += '/';
        if (p.size() >= MAX_PATH_CHARS) continue;
        short id = 0;
        char name[MAX_FILENAME_CHARS] = {0};
        if (path_frompathname(p.c_str(), &id, name) == 0 && id) g_folders.push_back(id);
    }
}

void prototype_setmenuservice(t_prototype_menuservice fn)
{
    std::lock_guard<std::recursive_mutex> g(g_lock);
    g_menuservice = fn;
}

void prototype_init5(void)
{
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (g_ready) return;
    bool fromsearchpath = false;
    if (!g_foldersgiven && g_folders.empty()) {
        if (t_linklist *l = packages_getsubpathlist("object-prototypes", 1)) {
            for (t_atom_long i = 0; i < linklist_getsize(l); ++i)
                g_folders.push_back((short)(t_ptr_int)linklist_getindex(l, i));
            object_free(l);
        }
        fromsearchpath = true;
    }
    if (g_folders.empty()) return;
    make_classes();
    make_sink();
    g_ready = true;
    if (!ensure_index()) return;
    for (size_t i = 0; i < g_folders.size(); ++i) {
        gather(g_folders[i]);
        // The application's prototype folder leaves the search path: its files are no objects.
        if (i == 0 && fromsearchpath) path_remove(path_getsearchlist(), g_folders[0], 0);
    }
}

// ---- lookups ------------------------------------------------------------------------------------------

long prototype_count(t_symbol *classname)
{
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ClassEntry *e = find_class(classname);
    return e ? (long)linklist_getsize(e->list) : 0;
}

long prototype_contains(t_symbol *classname, t_symbol *name)
{
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return find_rec(find_class(classname), name) ? 1 : 0;
}

t_noxerr prototype_getlist(t_symbol *classname, short *path, long *count, t_atom **atoms)
{
    if (!count || !atoms) return NOX_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ClassEntry *e = find_class(classname);
    long n = e ? (long)linklist_getsize(e->list) : 0;
    if (n <= 0) return NOX_ERR_GENERIC;
    if (atom_alloc_array(n, count, atoms, nullptr) != NOX_ERR_NONE || !*atoms) return NOX_ERR_GENERIC;
    for (long i = 0; i < n; ++i) {
        auto *r = static_cast<t_protorec *>(linklist_getindex(e->list, i));
        atom_setsym(*atoms + i, r ? r->name : gensym(""));
    }
    if (path) *path = e->path;
    return NOX_ERR_NONE;
}

long prototype_build(long index, void *list, char *buffer, void **out)
{
    if (out) *out = nullptr;
    if (!buffer || index < 0 || !is_live(list) || object_classname(list) != gensym("linklist")) return 0;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    auto *r = static_cast<t_protorec *>(linklist_getindex(static_cast<t_linklist *>(list), index));
    if (!r) return 0;
    strncpy_zero(buffer, r->name->name, MAX_FILENAME_CHARS);
    return 1;
}

t_noxerr prototype_enumerate(t_symbol *classname, void *menu, void *arg)
{
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ClassEntry *e = find_class(classname);
    if (!e || linklist_getsize(e->list) <= 0 || !g_menuservice) return NOX_ERR_GENERIC;
    return g_menuservice(menu, arg, 0, prototype_build, e->list, nullptr) == NOX_ERR_NONE ? NOX_ERR_NONE
                                                                                          : NOX_ERR_GENERIC;
}

t_noxerr prototype_pathlookup(t_symbol *classname, t_symbol *name, char *filename, short *path)
{
    if (!path) return NOX_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ClassEntry *e = find_class(classname);
    if (!e) return NOX_ERR_GENERIC;
    if (!name) {
        *path = e->path;
        return NOX_ERR_NONE;
    }
    t_protorec *r = find_rec(e, name);
    if (!r) return NOX_ERR_GENERIC;
    if (filename) strncpy_zero(filename, r->file->name, MAX_FILENAME_CHARS);
    *path = r->path;
    return NOX_ERR_NONE;
}

// ---- reading -----------------------------------------------------------------------------------------

short prototype_getbinbuf(t_symbol *classname, t_symbol *name, void **binbuf)
{
    if (!binbuf) return -1;
    *binbuf = nullptr;
    t_symbol *file;
    short path;
    {
        std::lock_guard<std::recursive_mutex> g(g_lock);
        t_protorec *r = find_rec(find_class(classname), name);
        if (!r) return -1;
        file = r->file;
        path = r->path;
    }
    t_binbuf *b = binbuf_new();
    if (!b) return -1;
    short result = (short)binbuf_read(b, file->name, path, 1);
    if (result != 0) {
        // A buffer that could not be read is not handed out (the caller would have to free it).
        object_free(b);
        return result;
    }
    *binbuf = b;
    return result;
}

long prototype_getdictionary(t_symbol *classname, t_symbol *name, t_object **dictionary)
{
    if (!name || !dictionary) return -1;
    t_symbol *file = nullptr;
    std::vector<short> where; // folders that may hold the file, in the order they are tried
    {
        std::lock_guard<std::recursive_mutex> g(g_lock);
        ClassEntry *e = nullptr;
        t_protorec *r = nullptr;
        if (classname) {
            e = find_class(classname);
            r = find_rec(e, name);
        } else if (g_index) {
            t_atom_long n = 0;
            t_symbol **keys = nullptr;
            hashtab_getkeys(g_index, &n, &keys);
            for (t_atom_long i = 0; i < n && !r; ++i) {
                e = find_class(keys[i]);
                r = find_rec(e, name);
            }
            if (keys) sysmem_freeptr(keys);
        }
        if (!r) return -1;
        if (!contains_preferred(r->file->name)) {
            *dictionary = nullptr;
            return -1;
        }
        file = r->file;
        where.push_back(e->path);
        if (r->path != e->path) where.push_back(r->path);
        if (classname) {
            // The packages' prototype folders (all but the application's own) may hold the class
            // folder with the file.
            for (size_t i = 1; i < g_folders.size(); ++i) {
                short sub = 0;
                if (path_getpath(g_folders[i], classname->name, &sub) == 0) where.push_back(sub);
            }
        }
    }
    for (short p : where)
        if (path_exists(p, file->name)) return read_dictionary(file->name, p, dictionary);
    *dictionary = nullptr;
    return 0;
}

// ---- class folders -----------------------------------------------------------------------------------

short prototype_getpath(t_symbol *classname, long create)
{
    if (!classname || !*classname->name) return 0;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (ClassEntry *e = find_class(classname)) return e->path;
    if (!create || g_folders.empty()) return 0;
    const char *cls = classname->name;
    if (std::strchr(cls, '/') || !std::strcmp(cls, ".") || !std::strcmp(cls, "..") ||
        std::strlen(cls) >= MAX_FILENAME_CHARS) {
        error("prototype: bad class folder name %s", cls);
        return 0;
    }
    short id = 0;
    if (path_createfolder(g_folders[0], cls, &id) != 0 || !id) return 0;
    return add_class(classname, id) ? id : 0;
}

void prototype_updatelist(t_symbol *classname)
{
    std::lock_guard<std::recursive_mutex> g(g_lock);
    short path = prototype_getpath(classname, 1);
    if (path) findfiles(classname, path, 0);
}

void prototype_findfiles(t_symbol *classname, short path)
{
    std::lock_guard<std::recursive_mutex> g(g_lock);
    findfiles(classname, path, 0);
}

void prototype_gather(short path)
{
    std::lock_guard<std::recursive_mutex> g(g_lock);
    gather(path);
}

// ---- class attribute defaults --------------------------------------------------------------------------

void class_recorddefault(t_noxclass *c, t_object *attr)
{
    if (!c || !is_live(attr) || !attr_isattribute(attr)) return;
    t_symbol *key = reinterpret_cast<t_attr *>(attr)->name;
    if (!key || !*key->name) return;
    static t_symbol *const s_default = gensym("default");
    static t_symbol *const s_defaultname = gensym("defaultname");
    t_symbol *which = object_attr_get(attr, s_default)       ? s_default
                      : object_attr_get(attr, s_defaultname) ? s_defaultname
                                                             : nullptr;
    if (!which) return;
    t_dictionary *proto = dictionary_prototypefromclass(c);
    if (!proto) return;
    dictionary_appendattribute(proto, key, which, attr);
    if (which == s_defaultname) defaults_register(c, attr);
}

void prototype_install_hooks(void)
{
    g_nox_objecthooks.class_recorddefault = class_recorddefault;
}
