// Object prototypes: an index from class name to the prototype files found in that class's folder.
#include "core/kernel/prototype.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

namespace fs = std::filesystem;

namespace {

const char *const kPreferred = ".noxproto";
// File-name suffixes of prototype files (patcher files); the preferred suffix comes first so that
// "a.noxproto.json" and "a.noxproto" both name the prototype "a".
const char *const kSuffixes[] = {".noxproto", ".noxpat", ".json", ".noxb", ".txt"};

struct ProtoRec {
    std::string file;  // file name
    std::string name;  // prototype name
    std::string folder;
};

struct ClassEntry {
    std::string cls;
    std::string folder;
    std::vector<ProtoRec> recs;
};

std::recursive_mutex g_lock;
std::vector<std::string> g_folders;
std::vector<ClassEntry> g_index;  // kept in the order classes were indexed
bool g_ready = false;
t_prototype_dictreader g_dictreader = nullptr;
std::map<short, std::string> g_idfolders;

bool contains_preferred(const std::string &s) { return s.find(kPreferred) != std::string::npos; }

bool ends_with(const std::string &s, const char *suf) {
    size_t n = std::strlen(suf);
    return s.size() > n && s.compare(s.size() - n, n, suf) == 0;
}

// The prototype name of a file, or empty when the file is not a prototype file.
std::string proto_name(const std::string &file) {
    for (const char *suf : kSuffixes) {
        if (ends_with(file, suf)) {
            std::string n = file.substr(0, file.size() - std::strlen(suf));
            if (ends_with(n, kPreferred)) n = n.substr(0, n.size() - std::strlen(kPreferred));
            return n;
        }
    }
    return {};
}

short id_of(const std::string &folder) {
    if (folder.size() >= MAX_PATH_CHARS) return 0;
    short id = 0;
    char name[MAX_FILENAME_CHARS] = {0};
    std::string p = folder;
    if (!p.empty() && p.back() != '/') p += '/';
    if (path_frompathname(p.c_str(), &id, name) != 0) return 0;
    g_idfolders[id] = folder;
    return id;
}

std::string folder_of(short id) {
    auto it = g_idfolders.find(id);
    if (it != g_idfolders.end()) return it->second;
    char out[MAX_PATH_CHARS] = {0};
    if (id && path_topathname(id, "", out) == 0) return out;
    return {};
}

ClassEntry *find_class(const std::string &cls) {
    for (auto &e : g_index)
        if (e.cls == cls) return &e;
    return nullptr;
}

const ProtoRec *find_rec(const ClassEntry *e, const char *name) {
    if (!e || !name) return nullptr;
    for (auto &r : e->recs)
        if (r.name == name) return &r;
    return nullptr;
}

// A record of the same name is kept unless the newcomer is a preferred file and the existing one is not.
void addrec(std::vector<ProtoRec> &list, ProtoRec rec) {
    for (auto &r : list) {
        if (r.name != rec.name) continue;
        if (contains_preferred(rec.file) && !contains_preferred(r.file)) {
            r.file = rec.file;
            r.folder = rec.folder;
        }
        return;
    }
    list.push_back(std::move(rec));
}

void findfiles(const std::string &cls, const std::string &folder, int depth) {
    if (cls.empty() || depth > 32) return;
    if (!find_class(cls)) g_index.push_back(ClassEntry{cls, folder, {}});
    std::vector<std::string> subfolders;
    std::vector<ProtoRec> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string fname = it->path().filename().string();
        if (fname.empty() || fname[0] == '.') continue;
        std::error_code ec2;
        if (it->is_directory(ec2)) {
            subfolders.push_back(fname);
        } else if (fname.size() < MAX_FILENAME_CHARS) {
            std::string n = proto_name(fname);
            if (!n.empty()) found.push_back(ProtoRec{fname, n, folder});
        }
    }
    ClassEntry *e = find_class(cls);
    for (auto &r : found) addrec(e->recs, r);
    for (auto &s : subfolders) findfiles(s, folder + "/" + s, depth + 1);
    e = find_class(cls);  // the recursion may have grown the index
    if (e && e->recs.empty()) {
        for (size_t i = 0; i < g_index.size(); ++i)
            if (g_index[i].cls == cls) {
                g_index.erase(g_index.begin() + (long)i);
                break;
            }
    }
}

void gather(const std::string &folder) {
    std::error_code ec;
    std::vector<std::string> subs;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        std::string fname = it->path().filename().string();
        if (!fname.empty() && fname[0] != '.' && it->is_directory(ec2)) subs.push_back(fname);
    }
    for (auto &s : subs) findfiles(s, folder + "/" + s, 0);
}

// The "#XXX" sink: an object that silently ignores every message sent to it.
void *protoxxx_anything(t_object *, t_symbol *, long, t_atom *) { return nullptr; }

void make_sink() {
    t_symbol *s = gensym("#XXX");
    if (s->thing) return;
    static t_noxclass *cls = nullptr;
    if (!cls) {
        cls = class_new("protoxxx", nullptr, nullptr, (t_atom_long)sizeof(t_object), nullptr, 0, 0);
        if (!cls) return;
        class_addmethod(cls, (method)protoxxx_anything, "anything", atomtype_gimme, 0);
    }
    if (t_object *o = static_cast<t_object *>(object_alloc(cls))) s->thing = o;
}

}  // namespace

void prototype_setfolders(const char **folders, long count) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    g_folders.clear();
    g_index.clear();
    g_ready = false;
    for (long i = 0; folders && i < count; ++i)
        if (folders[i] && *folders[i]) g_folders.emplace_back(folders[i]);
}

void prototype_setdictionaryreader(t_prototype_dictreader fn) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    g_dictreader = fn;
}

void prototype_init5(void) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (g_ready || g_folders.empty()) return;
    g_ready = true;
    make_sink();
    g_index.clear();
    for (auto &f : g_folders) gather(f);
}

long prototype_count(t_symbol *classname) {
    if (!classname) return 0;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ClassEntry *e = find_class(classname->name);
    return e ? (long)e->recs.size() : 0;
}

long prototype_contains(t_symbol *classname, t_symbol *name) {
    if (!classname || !name) return 0;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return find_rec(find_class(classname->name), name->name) ? 1 : 0;
}

t_noxerr prototype_getlist(t_symbol *classname, short *path, long *count, t_atom **atoms) {
    if (!classname || !count || !atoms) return NOX_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ClassEntry *e = find_class(classname->name);
    if (!e || e->recs.empty()) return NOX_ERR_GENERIC;
    *count = 0;
    *atoms = nullptr;
    char alloc = 0;
    if (atom_alloc_array((long)e->recs.size(), count, atoms, &alloc) != 0 || !*atoms) return NOX_ERR_GENERIC;
    for (size_t i = 0; i < e->recs.size(); ++i) atom_setsym(*atoms + i, gensym(e->recs[i].name.c_str()));
    *count = (long)e->recs.size();
    if (path) *path = id_of(e->folder);
    return NOX_ERR_NONE;
}

// Menu item function: list is the class name symbol.
long prototype_build(long index, void *list, char *buffer, void **out) {
    if (out) *out = nullptr;
    if (!list || !buffer || index < 0) return 0;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ClassEntry *e = find_class(static_cast<t_symbol *>(list)->name);
    if (!e || index >= (long)e->recs.size()) return 0;
    strncpy_zero(buffer, e->recs[(size_t)index].name.c_str(), MAX_FILENAME_CHARS);
    return 1;
}

t_noxerr prototype_enumerate(t_symbol *classname, void *menu, void *arg) {
    (void)menu;
    (void)arg;
    // The menu service is not available in the kernel: this only tells whether there is anything to list.
    return prototype_count(classname) > 0 ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

t_noxerr prototype_pathlookup(t_symbol *classname, t_symbol *name, char *filename, short *path) {
    if (!classname || !path) return NOX_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ClassEntry *e = find_class(classname->name);
    if (!e) return NOX_ERR_GENERIC;
    if (!name) {
        *path = id_of(e->folder);
        return NOX_ERR_NONE;
    }
    const ProtoRec *r = find_rec(e, name->name);
    if (!r) return NOX_ERR_GENERIC;
    if (filename) strncpy_zero(filename, r->file.c_str(), MAX_FILENAME_CHARS);
    *path = id_of(r->folder);
    return NOX_ERR_NONE;
}

short prototype_getbinbuf(t_symbol *classname, t_symbol *name, void **binbuf) {
    if (!classname || !name || !binbuf) return -1;
    std::string file, folder;
    {
        std::lock_guard<std::recursive_mutex> g(g_lock);
        const ProtoRec *r = find_rec(find_class(classname->name), name->name);
        if (!r) return -1;
        file = r->file;
        folder = r->folder;
    }
    t_binbuf *b = binbuf_new();
    *binbuf = b;
    if (!b) return -1;
    short id;
    {
        std::lock_guard<std::recursive_mutex> g(g_lock);
        id = id_of(folder);
    }
    return (short)binbuf_read(b, file.c_str(), id, 1);
}

long prototype_getdictionary(t_symbol *classname, t_symbol *name, t_object **dictionary) {
    if (!name || !dictionary) return -1;
    std::unique_lock<std::recursive_mutex> g(g_lock);
    const ProtoRec *r = nullptr;
    std::string cls;
    if (classname) {
        r = find_rec(find_class(classname->name), name->name);
        cls = classname->name;
    } else {
        for (auto &e : g_index)
            if ((r = find_rec(&e, name->name))) {
                cls = e.cls;
                break;
            }
    }
    if (!r) return -1;
    if (!contains_preferred(r->file)) {
        *dictionary = nullptr;
        return -1;
    }
    std::string file = r->file;
    std::string folder = find_class(cls) ? find_class(cls)->folder : r->folder;
    std::error_code ec;
    std::string where;
    if (fs::is_regular_file(fs::path(folder) / file, ec)) {
        where = folder;
    } else if (classname) {
        for (size_t i = 1; i < g_folders.size() && where.empty(); ++i) {
            fs::path cand = fs::path(g_folders[i]) / cls;
            if (fs::is_regular_file(cand / file, ec)) where = cand.string();
        }
    }
    if (where.empty()) return 0;
    short id = id_of(where);
    t_prototype_dictreader reader = g_dictreader;
    g.unlock();
    if (!reader) {
        error("prototype: no dictionary reader for %s", file.c_str());
        return -1;
    }
    return reader(file.c_str(), id, dictionary);
}

short prototype_getpath(t_symbol *classname, long create) {
    if (!classname || !*classname->name) return 0;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (ClassEntry *e = find_class(classname->name)) return id_of(e->folder);
    if (!create || g_folders.empty()) return 0;
    std::string cls = classname->name;
    if (cls.find('/') != std::string::npos || cls == "." || cls == ".." || cls.size() >= MAX_FILENAME_CHARS) {
        error("prototype: bad class folder name %s", cls.c_str());
        return 0;
    }
    fs::path p = fs::path(g_folders[0]) / cls;
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) return 0;
    g_index.push_back(ClassEntry{cls, p.string(), {}});
    return id_of(p.string());
}

void prototype_updatelist(t_symbol *classname) {
    if (!classname) return;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (!prototype_getpath(classname, 1)) return;
    ClassEntry *e = find_class(classname->name);
    if (e) findfiles(e->cls, e->folder, 0);
}

void prototype_findfiles(t_symbol *classname, short path) {
    if (!classname) return;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    std::string f = folder_of(path);
    if (!f.empty()) findfiles(classname->name, f, 0);
}

void prototype_gather(short path) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    std::string f = folder_of(path);
    if (!f.empty()) gather(f);
}
