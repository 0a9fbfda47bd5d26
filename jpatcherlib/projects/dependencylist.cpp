// The dependency list of a patcher and its records: walking a patcher, its subpatchers and the
// patcher files they reach, the file-usage handlers, the previous-list cache of a refresh, folder
// listing, and writing the patcher with its files into a collective.
#include "jpatcherlib/projects/dependencylist.h"
#include "jpatcherlib/projects/dependencies_window.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/xpcoll.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "system/systime.h"

using DependencyVector = std::vector<t_dependency *>;

// Where a dependency was named: the patcher file being walked, the source recorded for it (the file
// itself, or the class of the object that declared it, or the folder that listed it) and whether it
// came from a folder listing. A refresh copies a cached file's dependencies through these, so that
// what the file's objects declared comes back with the file.
struct Origin {
    t_symbol *file;
    t_symbol *source;
    bool listing;
};
using OriginVector = std::vector<Origin>;

// The previous list of a refresh in progress, indexed: its dependencies by name, what each patcher
// file named (dependency and origin, in list order), and whether a dependency's file kept its date
// (asked of the disk once per dependency).
struct PreviousIndex {
    std::unordered_map<t_symbol *, std::vector<t_dependency *>> byname;
    std::unordered_map<t_symbol *, std::vector<std::pair<t_dependency *, Origin>>> byfile;
    std::unordered_map<t_dependency *, bool> unchanged;
};

struct _dependencylist {
    t_object l_ob;
    t_object *l_patcher;
    DependencyVector *l_list;     // owned, in order of first finding
    std::unordered_map<t_symbol *, t_dependency *> *l_names; // l_list by name (the first of a name)
    // l_list by every stem of a name (the text before one of its dots): where a name given without
    // its suffix finds its candidates.
    std::unordered_map<t_symbol *, DependencyVector> *l_stems;
    t_symbol *l_source;           // the file under investigation: the source of what is found
    t_symbol *l_file;             // the patcher file being walked (the source, but for declared files)
    long l_listingfolder;         // adding the files of a folder dependency
    DependencyVector *l_previous; // the list before the refresh in progress (null otherwise)
    PreviousIndex *l_index;       // l_previous indexed (null otherwise)
    std::vector<t_object *> *l_walking; // the patchers being walked, outermost first
};

namespace {

t_noxclass *s_dependencyclass = nullptr;
t_noxclass *s_listclass = nullptr;
long s_loads = 0;

constexpr uint32_t kFold = NOX_FOURCC('f', 'o', 'l', 'd');
constexpr uint32_t kJSON = NOX_FOURCC('J', 'S', 'O', 'N');
constexpr uint32_t kTEXT = NOX_FOURCC('T', 'E', 'X', 'T');
constexpr uint32_t kNoxb = NOX_FOURCC('n', 'o', 'x', 'b');
constexpr uint32_t kAPPL = NOX_FOURCC('A', 'P', 'P', 'L');
constexpr long kMaxName = 512;

using nox_kernel_internal::as_method;

struct TypeList {
    uint32_t types[TYPELIST_MAX];
    short count = 0;
    explicit TypeList(long flags) { typelist_make(types, flags, &count); }
};

const TypeList &patcher_types()
{
    static const TypeList t(TYPELIST_PATCHERS);
    return t;
}
const TypeList &external_types()
{
    static const TypeList t(TYPELIST_EXTERNALS);
    return t;
}
const TypeList &patcher_and_external_types()
{
    static const TypeList t(TYPELIST_PATCHERS | TYPELIST_EXTERNALS);
    return t;
}

bool nonempty(t_symbol *s) { return s && s->name && s->name[0]; }

// Symbols asked for once per box or per file: looked up once.
struct Syms {
    t_symbol *empty = gensym("");
    t_symbol *patcher = gensym("patcher");
    t_symbol *makecollective = gensym("makecollective");
    t_symbol *fileusage = gensym("fileusage");
    t_symbol *cx = gensym("#CX");
};
const Syms &syms()
{
    static const Syms s;
    return s;
}

void free_all(DependencyVector *v)
{
    if (!v)
        return;
    for (t_dependency *d : *v)
        object_free(d);
    delete v;
}

// ---- the record ----------------------------------------------------------------------------------

void dependency_free(t_dependency *d)
{
    if (d->d_sources)
        sysmem_freeptr(d->d_sources);
    d->d_sources = nullptr;
    delete static_cast<OriginVector *>(d->d_origins);
    d->d_origins = nullptr;
}

// All sources; allocated when the caller passes no array, refused when the caller's is too short.
t_noxerr dependency_getsources(t_dependency *d, void *, long *ac, t_atom **av)
{
    // Two modes. If *ac and *av are both nonzero, the caller's array is filled, but only if it
    // holds at least d_nsources atoms: with *ac 3 and 5 sources the call fails. Otherwise a new
    // array of max(d_nsources, 1) atoms is allocated, so a record with no sources still gets a
    // valid pointer. The caller then owns that array.
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    if (*ac && *av) {
        if (*ac < d->d_nsources)
            return NOX_ERR_GENERIC;
    } else {
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * (d->d_nsources ? d->d_nsources : 1)));
        if (!*av)
            return NOX_ERR_GENERIC;
    }
    for (long i = 0; i < d->d_nsources; i++)
        atom_setsym(*av + i, d->d_sources[i]);
    *ac = d->d_nsources;
    return NOX_ERR_NONE;
}

// ---- walking ---------------------------------------------------------------------------------------

// Restores the list's current source and the default path when a step ends, however it ends.
struct SourceScope {
    t_dependencylist *x;
    t_symbol *source;
    t_symbol *file;
    short defaultpath;
    explicit SourceScope(t_dependencylist *l)
        : x(l), source(l->l_source), file(l->l_file), defaultpath(path_getdefault())
    {
    }
    ~SourceScope()
    {
        x->l_source = source;
        x->l_file = file;
        // The default path is put back only when one was set on entry and it has since changed.
        if (defaultpath && path_getdefault() != defaultpath)
            path_restoredefault(defaultpath);
    }
    SourceScope(const SourceScope &) = delete;
    SourceScope &operator=(const SourceScope &) = delete;
};

// Answers the empty symbol rather than null, so a dependency's source and origin are never null.
t_symbol *current_source(t_dependencylist *x) { return x->l_source ? x->l_source : syms().empty; }

bool has_source(const t_dependency *d, t_symbol *s)
{
    for (long i = 0; i < d->d_nsources; i++)
        if (d->d_sources[i] == s)
            return true;
    return false;
}

void investigate(t_dependencylist *x, t_dependency *d);

// Asks the disk once per previous record per refresh; later calls read the cached answer. Folders
// and records without a path leave now at 0. A stored modtime of 0 always counts as changed, so
// such records never count as unchanged.
bool kept_its_date(PreviousIndex *index, t_dependency *p)
{
    auto known = index->unchanged.find(p);
    if (known != index->unchanged.end())
        return known->second;
    t_atom_long now = 0;
    if (p->d_path && static_cast<uint32_t>(p->d_type) != kFold)
        path_getfilemoddate(p->d_name->name, p->d_path, &now);
    const bool unchanged = p->d_modtime != 0 && now == p->d_modtime;
    index->unchanged.emplace(p, unchanged);
    return unchanged;
}

// The dependencies of a patcher file whose date did not change are copied from the previous list:
// every previous dependency named in that file is added again with the source it had there,
// investigated only when its own date changed; an unchanged patcher among them has its own
// dependencies copied the same way.
void copy_from_previous(t_dependencylist *x, t_symbol *file, std::vector<t_symbol *> *seen)
{
    // seen stops cycles: if A names B and B names A, A's dependencies are copied once and the walk
    // ends when it meets A again.
    for (t_symbol *s : *seen)
        if (s == file)
            return;
    seen->push_back(file);
    auto named = x->l_index->byfile.find(file);
    if (named == x->l_index->byfile.end())
        return;
    // The index does not change while a refresh reads it.
    for (const auto &[p, o] : named->second) {
        // Each copy sets l_file and l_listingfolder to the values saved in the origin, so
        // adddependency records the same Origin and the same folder flag as before. The walker's
        // own values are restored after each copy.
        const bool unchanged = kept_its_date(x->l_index, p);
        uint32_t type = static_cast<uint32_t>(p->d_type);
        t_symbol *walked = x->l_file;
        const long listing = x->l_listingfolder;
        x->l_file = file;
        x->l_listingfolder = o.listing;
        // An unchanged record is added with investigation skipped. A changed one is investigated
        // again, which may load its file.
        dependencylist_adddependency(x, p->d_name, p->d_path, type ? &type : nullptr, type ? 1 : 0, 0, o.source,
                                     unchanged ? 1 : 0);
        x->l_file = walked;
        x->l_listingfolder = listing;
        // Only unchanged JSON-typed records recurse here. A changed patcher was already walked by
        // the investigation that adddependency started.
        if (unchanged && type == kJSON)
            copy_from_previous(x, p->d_name, seen);
    }
}

// Used only during a refresh, and only for a record that has a date. The first previous record
// with the same name and type decides: a different date means the file is loaded again.
bool answered_by_previous(t_dependencylist *x, t_dependency *d)
{
    if (!x->l_index || !d->d_modtime)
        return false;
    auto same = x->l_index->byname.find(d->d_name);
    if (same == x->l_index->byname.end())
        return false;
    for (t_dependency *p : same->second) {
        if (p->d_type != d->d_type)
            continue;
        if (p->d_modtime != d->d_modtime)
            return false;
        std::vector<t_symbol *> seen;
        copy_from_previous(x, d->d_name, &seen);
        return true;
    }
    return false;
}

// Loads a patcher file and walks it, unless the previous list can answer for it. s_loads counts
// every load attempt, including those that fail.
void investigate_patcher(t_dependencylist *x, t_dependency *d)
{
    if (answered_by_previous(x, d))
        return;
    // Restores the list's source, file and default path after whatever the load and the walk
    // change.
    SourceScope scope(x);
    s_loads++;
    auto *p = static_cast<t_object *>(primload_type(d->d_name->name, d->d_path, static_cast<uint32_t>(d->d_type)));
    if (!p)
        return; // a file that cannot be loaded contributes nothing further
    // Only a loaded patcher is walked, with the file's name as source. What it names is therefore
    // attributed to that file. The loaded object is freed right after.
    if (jpatcher_is_patcher(p))
        dependencylist_appendpatcher(x, p, d->d_name);
    object_free(p);
}

// The files of a folder dependency (not recursing), each with its own type, the folder as source.
void list_folder(t_dependencylist *x, t_dependency *d)
{
    // Inside the folder where it was found; else a full path name; else a folder of the search path.
    short folder = 0;
    char file[MAX_PATH_CHARS] = "";
    // With a path, the folder is looked up inside it. Without one, a full path name with no file
    // part gives the folder directly; otherwise the name is searched for with nameinpath. If every
    // lookup fails, nothing is listed.
    if (d->d_path) {
        if (path_getpath(d->d_path, d->d_name->name, &folder) != 0)
            return;
    } else if (!(path_frompathname(d->d_name->name, &folder, file) == 0 && !file[0]) &&
               nameinpath(d->d_name->name, &folder) != 0) {
        return;
    }
    t_folderstate *st = path_openfolder(folder);
    if (!st)
        return;
    std::vector<std::pair<std::string, uint32_t>> files;
    char name[MAX_PATH_CHARS];
    uint32_t type = 0;
    // All names are gathered and the folder is closed before any file is added.
    while (path_foldernextfile(st, &type, name, 0)) {
        // Applications, subfolders and names starting with a dot are skipped. This is why the
        // listing does not recurse.
        if (type == kAPPL || type == kFold || name[0] == '.')
            continue;
        files.emplace_back(name, type);
    }
    path_closefolder(st);
    const long listing = x->l_listingfolder;
    // With l_listingfolder set, each file gets DEPENDENCY_FLAG_FROMONLYFOLDER and the folder as
    // its source. Each file is investigated, so a patcher inside the folder is walked too.
    x->l_listingfolder = 1;
    for (auto &f : files) {
        uint32_t t = f.second;
        dependencylist_adddependency(x, gensym(f.first.c_str()), folder, t ? &t : nullptr, t ? 1 : 0, 0, d->d_name,
                                     0);
    }
    x->l_listingfolder = listing;
}

void investigate(t_dependencylist *x, t_dependency *d)
{
    const auto type = static_cast<uint32_t>(d->d_type);
    if (type == kFold) {
        list_folder(x, d);
        return;
    }
    // Records that were not found (no path) and records whose type is not JSON, TEXT or noxb are
    // not opened.
    if (!d->d_path || (type != kJSON && type != kTEXT && type != kNoxb))
        return;
    t_symbol *kind = nullptr;
    // The kind by name and type: the file was just looked at.
    if (filekind_getname_fromfilename(d->d_name->name, type, &kind) == NOX_ERR_NONE && kind == syms().patcher)
        investigate_patcher(x, d);
}

// The name of a class's file, the class name when it has none.
t_symbol *class_filename(t_symbol *classname)
{
    // nametab_filename writes the class's file name into buf. If it writes nothing, the class name
    // is used.
    char buf[kMaxName] = "";
    nametab_filename(buf, classname);
    return buf[0] ? gensym(buf) : classname;
}

// One box's object: its external, "makecollective", what it declares through "fileusage", and the
// subpatchers it holds.
long box_step(void *data, t_object *o)
{
    // Called by jpatcher_iterate once per box object, with the list as data.
    auto *x = static_cast<t_dependencylist *>(data);
    t_noxclass *c = object_class(o);
    t_symbol *classname = object_classname(o);
    const TypeList &ext = external_types();
    // An external's class file is added with path 0, so adddependency searches for it among the
    // external types.
    if (c && class_isexternal(c))
        dependencylist_adddependency(x, class_filename(classname), 0, ext.types, ext.count, 0, current_source(x), 0);
    if (zgetfn(o, syms().makecollective))
        object_method(o, syms().makecollective);
    // The object writes its file usage into a binbuf as messages. The binbuf is then evaluated
    // with "#CX" bound to this list, so messages such as addfile, addfilename and addfiletype
    // reach the list's methods. Their source is the external's file, using the name of its record
    // when it is already listed.
    if (zgetfn(o, syms().fileusage)) {
        t_binbuf *b = binbuf_new();
        if (b) {
            object_method(o, syms().fileusage, b);
            t_symbol *source = class_filename(classname);
            if (t_dependency *known = dependencylist_getnamed(x, source, ext.types, ext.count))
                source = known->d_name;
            // "#CX" names this list only while this buffer is evaluated.
            t_symbol *cx = syms().cx;
            // The previous binding of "#CX" and the list's source are saved and put back after
            // evaluation.
            t_object *bound = cx->thing;
            t_symbol *saved = x->l_source;
            cx->thing = &x->l_ob;
            x->l_source = source;
            binbuf_eval(b, 0, nullptr, nullptr);
            cx->thing = bound;
            x->l_source = saved;
            object_free(b);
        }
    }
    long index = 0;
    // At most 4096 subpatchers are asked of one object.
    for (int guard = 0; guard < 4096; guard++) {
        t_object *sub = object_subpatcher(o, &index, nullptr);
        if (!sub)
            break;
        // An object may answer its own patcher, or one that holds it: each is walked once at a time.
        if (!jpatcher_is_patcher(sub) ||
            std::find(x->l_walking->begin(), x->l_walking->end(), sub) != x->l_walking->end())
            continue;
        auto *sp = reinterpret_cast<t_jpatcher *>(sub);
        // The file name is p_filename, falling back to p_sourcefilename. An unnamed (embedded)
        // subpatcher adds no record and is walked under the current source.
        t_symbol *file = nonempty(sp->p_filename) ? sp->p_filename : sp->p_sourcefilename;
        if (nonempty(file)) {
            // Only a negative p_vol is passed on as the path; any other value gives 0, so the file
            // is searched for. Investigation is skipped because the subpatcher is walked directly
            // on the next line.
            const short path = sp->p_vol < 0 ? static_cast<short>(sp->p_vol) : 0;
            const TypeList &pt = patcher_types();
            dependencylist_adddependency(x, file, path, pt.types, pt.count, 0, current_source(x), 1);
        }
        dependencylist_appendpatcher(x, sub, nonempty(file) ? file : current_source(x));
    }
    return 0;
}

// ---- messages --------------------------------------------------------------------------------------

void *list_new(t_symbol *, long argc, t_atom *argv)
{
    // The first argument, if it is an object atom, is taken as the patcher. The list is refreshed
    // right away, so a new list is already filled.
    auto *x = static_cast<t_dependencylist *>(object_alloc(s_listclass));
    if (!x)
        return nullptr;
    x->l_list = new DependencyVector;
    x->l_names = new std::unordered_map<t_symbol *, t_dependency *>;
    x->l_stems = new std::unordered_map<t_symbol *, DependencyVector>;
    x->l_walking = new std::vector<t_object *>;
    x->l_patcher = argc > 0 && argv && atom_gettype(argv) == atomtype_obj ? static_cast<t_object *>(atom_getobj(argv))
                                                                          : nullptr;
    x->l_source = x->l_file = gensym("");
    dependencylist_refresh(x);
    return x;
}

// l_patcher is not freed here; the list only refers to the patcher.
void list_free(t_dependencylist *x)
{
    free_all(x->l_list);
    free_all(x->l_previous);
    x->l_list = x->l_previous = nullptr;
    delete x->l_names;
    x->l_names = nullptr;
    delete x->l_stems;
    x->l_stems = nullptr;
    delete x->l_walking;
    x->l_walking = nullptr;
    delete x->l_index;
    x->l_index = nullptr;
}

// Integers pass through these private methods as pointer-sized values, both as arguments and as
// results.
void *m_getsize(t_dependencylist *x) { return reinterpret_cast<void *>(static_cast<t_atom_long>(dependencylist_getsize(x))); }
void *m_getfilteredsize(t_dependencylist *x, void *flags)
{
    long n = dependencylist_getfilteredsize(x, static_cast<long>(reinterpret_cast<t_atom_long>(flags)));
    return reinterpret_cast<void *>(static_cast<t_atom_long>(n));
}
void *m_getindex(t_dependencylist *x, void *i)
{
    return dependencylist_getindex(x, static_cast<long>(reinterpret_cast<t_atom_long>(i)));
}
void *m_getnamed(t_dependencylist *x, t_symbol *name, const uint32_t *types, void *ntypes)
{
    return dependencylist_getnamed(x, name, types, static_cast<long>(reinterpret_cast<t_atom_long>(ntypes)));
}
void *m_buildcollective(t_dependencylist *x, t_object *collective, void *flags)
{
    return reinterpret_cast<void *>(static_cast<t_atom_long>(
        dependencylist_buildcollective(x, collective, static_cast<long>(reinterpret_cast<t_atom_long>(flags)))));
}
void m_addfile(t_dependencylist *x, t_atom_long flags, t_symbol *name, t_atom_long path)
{
    dependencylist_addfile(x, static_cast<long>(flags), name, static_cast<short>(path));
}
void m_addfilename(t_dependencylist *x, t_atom_long flags, t_symbol *name)
{
    dependencylist_addfilename(x, static_cast<long>(flags), name);
}
void m_addfiletype(t_dependencylist *x, t_atom_long flags, t_symbol *name, t_atom_long path, t_symbol *type)
{
    dependencylist_addfiletype(x, static_cast<long>(flags), name, static_cast<short>(path), type);
}
// Folders to make or copy in a standalone: a dependency list has nothing to do with them.
void m_copyfolder(t_dependencylist *, t_symbol *, t_atom_long) {}
void m_makefolder(t_dependencylist *, t_symbol *) {}

t_handle placeholder_block()
{
    // Made once and kept: sixteen zero bytes.
    static t_handle h = [] {
        // Made on first use and never freed; every collective that needs it gets the same handle.
        t_handle b = sysmem_newhandleclear(16);
        return b;
    }();
    return h;
}

} // namespace

// ---- the record ------------------------------------------------------------------------------------

void dependency_initclass(void)
{
    // Registration runs once; later calls return at once.
    if (s_dependencyclass)
        return;
    // The class has no new method; records are made only by dependency_new.
    t_noxclass *c = class_new("dependency", nullptr, as_method(dependency_free),
                              static_cast<t_atom_long>(sizeof(t_dependency)), nullptr, 0);
    class_addattr(c, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_dependency, d_name))));
    class_addattr(c, attr_offset_new("type", gensym("int32"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_dependency, d_type))));
    // "sources" is read through dependency_getsources and cannot be set through the attribute.
    class_addattr(c, attribute_new("sources", gensym("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   as_method(dependency_getsources), nullptr));
    class_addattr(c, attr_offset_new("flags", gensym("long"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_dependency, d_flags))));
    class_addattr(c, attr_offset_new("path", gensym("filepath"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_dependency, d_path))));
    class_addattr(c, attr_offset_new("diskfilemodtime", gensym("long"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_dependency, d_modtime))));
    class_addattr(c, attr_offset_new("diskfilesize", gensym("long"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_dependency, d_size))));
    class_register(_sym_nobox, c);
    s_dependencyclass = c;
}

t_dependency *dependency_new(t_symbol *name, uint32_t type, t_atom_long modtime, t_atom_long size, short path)
{
    if (!s_dependencyclass)
        dependency_initclass();
    auto *d = static_cast<t_dependency *>(object_alloc(s_dependencyclass));
    if (!d)
        return nullptr;
    // A null name becomes the empty symbol, so d_name is never null.
    d->d_name = name ? name : gensym("");
    d->d_type = static_cast<int32_t>(type);
    d->d_modtime = modtime;
    d->d_size = size;
    d->d_path = path;
    return d;
}

void dependency_addsource(t_dependency *d, t_symbol *source)
{
    // Null records and sources are ignored, and a source already present is not added twice.
    if (!d || !source || has_source(d, source))
        return;
    if (d->d_nsources == d->d_sourcesroom) {
        // Capacity grows 4, 8, 16 and so on. If allocation fails, the source is dropped and the
        // record keeps its old array.
        long room = d->d_sourcesroom ? d->d_sourcesroom * 2 : 4;
        void *p = d->d_sources ? sysmem_resizeptr(d->d_sources, sizeof(t_symbol *) * room)
                               : sysmem_newptr(sizeof(t_symbol *) * room);
        if (!p)
            return;
        d->d_sources = static_cast<t_symbol **>(p);
        d->d_sourcesroom = room;
    }
    d->d_sources[d->d_nsources++] = source;
}

long dependency_isfactoryexternal(t_symbol *name)
{
    // True only when the class file's named property is the symbol "yes". A null name answers 0.
    return name && classfilename_getproperty(name, gensym("q51factoryexternal")) == gensym("yes");
}

// ---- the list ----------------------------------------------------------------------------------------

void dependencylist_initclass(void)
{
    // The record class is registered first, even when the list class already exists.
    dependency_initclass();
    if (s_listclass)
        return;
    t_noxclass *c = class_new("dependencylist", as_method(list_new), as_method(list_free),
                              static_cast<t_atom_long>(sizeof(t_dependencylist)), nullptr, atomtype_gimme, 0);
    // These private methods are reached through object_method with raw C arguments.
    class_addmethod(c, as_method(dependencylist_refresh), "refresh", atomtype_private, 0);
    class_addmethod(c, as_method(m_getsize), "getsize", atomtype_private, 0);
    class_addmethod(c, as_method(m_getfilteredsize), "getfilteredsize", atomtype_private, 0);
    class_addmethod(c, as_method(m_getindex), "getindex", atomtype_private, 0);
    class_addmethod(c, as_method(m_getnamed), "getnamed", atomtype_private, 0);
    class_addmethod(c, as_method(dependencylist_funall), "funall", atomtype_private, 0);
    class_addmethod(c, as_method(m_buildcollective), "buildcollective", atomtype_private, 0);
    // These typed messages are what an object's "fileusage" buffer sends to "#CX". "addpathname"
    // shares the addfilename handler.
    class_addmethod(c, as_method(m_addfile), "addfile", atomtype_long, atomtype_sym, atomtype_long, 0);
    class_addmethod(c, as_method(m_addfilename), "addfilename", atomtype_long, atomtype_sym, 0);
    class_addmethod(c, as_method(m_addfilename), "addpathname", atomtype_long, atomtype_sym, 0);
    class_addmethod(c, as_method(m_addfiletype), "addfiletype", atomtype_long, atomtype_sym, atomtype_long,
                    atomtype_sym, 0);
    class_addmethod(c, as_method(m_copyfolder), "copyfolder", atomtype_sym, atomtype_long, 0);
    class_addmethod(c, as_method(m_makefolder), "makefolder", atomtype_sym, 0);
    class_register(_sym_nobox, c);
    s_listclass = c;
    // The windows that show a list and a collective's conflicts are registered with it, so that
    // the patcher's "resolveconflicts" finds its class.
    dependencies_initclass();
}

// Wraps the patcher in one object atom, as list_new expects.
t_dependencylist *dependencylist_new(t_object *patcher)
{
    if (!s_listclass)
        dependencylist_initclass();
    t_atom a;
    atom_setobj(&a, patcher);
    return static_cast<t_dependencylist *>(list_new(gensym("dependencylist"), 1, &a));
}

void dependencylist_refresh(t_dependencylist *x)
{
    if (!x || !x->l_patcher)
        return;
    // The old list becomes l_previous, and the name and stem maps are cleared because they pointed
    // into it.
    free_all(x->l_previous);
    x->l_previous = x->l_list;
    x->l_list = new DependencyVector;
    x->l_names->clear();
    x->l_stems->clear();
    // Indexes every previous record by name, and by each origin's file, keeping list order.
    auto *index = new PreviousIndex;
    for (t_dependency *p : *x->l_previous) {
        index->byname[p->d_name].push_back(p);
        if (auto *origins = static_cast<OriginVector *>(p->d_origins))
            for (const Origin &o : *origins)
                index->byfile[o.file].emplace_back(p, o);
    }
    x->l_index = index;
    x->l_source = x->l_file = syms().empty;
    // The walk starts from the owner patcher with an empty source.
    dependencylist_appendpatcher(x, x->l_patcher, syms().empty);
    // The index is deleted before the previous records are freed. Copies made from them are new
    // records built by adddependency, so every previous record is freed here.
    delete x->l_index;
    x->l_index = nullptr;
    free_all(x->l_previous);
    x->l_previous = nullptr;
}

long dependencylist_getsize(t_dependencylist *x)
{
    return x && x->l_list ? static_cast<long>(x->l_list->size()) : 0;
}

// Counts the records that have not been filtered out. Folders that were found (with a path) are
// never counted. With DEPENDENCYLIST_NOFACTORY, factory externals are not counted either. Folders
// without a path are still counted.
long dependencylist_getfilteredsize(t_dependencylist *x, long flags)
{
    long n = 0;
    if (!x || !x->l_list)
        return 0;
    const TypeList &ext = external_types();
    for (t_dependency *d : *x->l_list) {
        const auto type = static_cast<uint32_t>(d->d_type);
        if (type == kFold && d->d_path)
            continue;
        if ((flags & DEPENDENCYLIST_NOFACTORY) && typelist_included(type, ext.types, ext.count) &&
            dependency_isfactoryexternal(d->d_name))
            continue;
        n++;
    }
    return n;
}

t_dependency *dependencylist_getindex(t_dependencylist *x, long index)
{
    // Indices start at 0. Out-of-range indices and a null list answer null.
    if (!x || !x->l_list || index < 0 || index >= static_cast<long>(x->l_list->size()))
        return nullptr;
    return (*x->l_list)[static_cast<size_t>(index)];
}

t_dependency *dependencylist_getnamed(t_dependencylist *x, t_symbol *name, const uint32_t *types, long ntypes)
{
    if (!x || !x->l_list || !name)
        return nullptr;
    // An exact name match wins, whatever types are asked for.
    auto same = x->l_names->find(name);
    if (same != x->l_names->end())
        return same->second;
    if (!types || ntypes <= 0)
        return nullptr;
    // Otherwise the name is treated as a stem. If fileformat_typetosuffix gives ".x" for one of
    // the types, "foo" finds a record named "foo.x". Candidates are tried in list order, and the
    // first match is returned.
    auto candidates = x->l_stems->find(name);
    if (candidates == x->l_stems->end())
        return nullptr;
    // The names name + suffix of the given types.
    std::vector<t_symbol *> suffixed;
    for (long t = 0; t < ntypes; t++) {
        t_symbol *suffixes[FILEFORMAT_MAXSUFFIXES];
        long count = 0;
        fileformat_typetosuffix(types[t], suffixes, &count);
        for (long k = 0; k < count && k < FILEFORMAT_MAXSUFFIXES; k++)
            if (suffixes[k])
                suffixed.push_back(gensym((std::string(name->name) + suffixes[k]->name).c_str()));
    }
    for (t_dependency *d : candidates->second)
        for (t_symbol *s : suffixed)
            if (s == d->d_name)
                return d;
    return nullptr;
}

void dependencylist_funall(t_dependencylist *x, t_dependency_fn fn, void *arg)
{
    if (!x || !x->l_list || !fn)
        return;
    for (t_dependency *d : *x->l_list)
        fn(d, arg);
}

t_dependency *dependencylist_adddependency(t_dependencylist *x, t_symbol *name, short path, const uint32_t *types,
                                           long ntypes, long flags, t_symbol *source, long skipinvestigation)
{
    // Null or empty names are refused and answer null.
    if (!x || !x->l_list || !nonempty(name))
        return nullptr;
    // A name already listed, or a stem that reaches a listed record of the given types, reuses
    // that record. Only new records cost a disk lookup.
    t_dependency *d = dependencylist_getnamed(x, name, types, ntypes);
    if (!d) {
        char buf[kMaxName];
        strncpy_zero(buf, name->name, kMaxName);
        uint32_t type = 0;
        bool folder = false;
        for (long i = 0; types && i < ntypes; i++)
            folder = folder || types[i] == kFold;
        // With a path, path_extendedfileinfo gives the type; if that fails, the type stays 0 and
        // the path is kept. A folder type without a path becomes a folder record with path 0.
        // Otherwise locatefile_extended searches for the file, may rewrite buf to the name it
        // found, and sets the path and type. If the search fails, the original name is restored.
        if (path) {
            t_fileinfo info = {};
            if (path_extendedfileinfo(buf, path, &info, types, static_cast<short>(ntypes), 1) == 0)
                type = info.type;
        } else if (folder) {
            type = kFold;
        } else {
            short found = 0;
            uint32_t t = 0;
            if (locatefile_extended(buf, &found, &t, types, static_cast<short>(ntypes)) == 0) {
                path = found;
                type = t;
            } else {
                strncpy_zero(buf, name->name, kMaxName);
            }
        }
        t_atom_long modtime = 0;
        t_ptr_size size = 0;
        // Date and size from one look at the file (each separate query reads the file's
        // record afresh).
        if (path && type != kFold)
            path_getfiledatesandsize(buf, path, nullptr, &modtime, nullptr, &size);
        // The record is named from buf, so it may differ from the name it was asked for, for
        // example when the search found the file under a suffixed name.
        d = dependency_new(gensym(buf), type, modtime, static_cast<t_atom_long>(size), path);
        if (!d)
            return nullptr;
        if (x->l_listingfolder)
            d->d_flags = DEPENDENCY_FLAG_FROMONLYFOLDER;
        x->l_list->push_back(d);
        x->l_names->emplace(d->d_name, d);
        // Each dot except a leading one adds a stem. "a.b.c" is filed under "a" and "a.b"; ".x"
        // gets no stem.
        for (const char *dot = std::strchr(d->d_name->name, '.'); dot; dot = std::strchr(dot + 1, '.'))
            if (dot != d->d_name->name)
                (*x->l_stems)[gensym(std::string(d->d_name->name, dot).c_str())].push_back(d);
        // Bit 0 skips investigation. The record is registered before investigating it, so a file
        // that names itself, directly or through others, finds the existing record and is not
        // walked twice.
        if (!(skipinvestigation & 1))
            investigate(x, d);
    }
    d->d_flags |= flags;
    // Any add outside a folder listing clears FROMONLYFOLDER. The flag stays only on files found
    // solely through folder listings.
    if (!x->l_listingfolder)
        d->d_flags &= ~static_cast<t_atom_long>(DEPENDENCY_FLAG_FROMONLYFOLDER);
    if (!source)
        source = syms().empty;
    dependency_addsource(d, source);
    auto *origins = static_cast<OriginVector *>(d->d_origins);
    if (!origins)
        d->d_origins = origins = new OriginVector;
    t_symbol *file = x->l_file ? x->l_file : syms().empty;
    bool known = false;
    // Origins are kept unique by file, source and listing state.
    for (const Origin &o : *origins)
        known = known || (o.file == file && o.source == source && o.listing == (x->l_listingfolder != 0));
    if (!known)
        origins->push_back({file, source, x->l_listingfolder != 0});
    return d;
}

void dependencylist_addfile(t_dependencylist *x, long flags, t_symbol *name, short path)
{
    // Bit 0 of flags makes the call do nothing. Otherwise the file is looked up among patcher and
    // external types.
    if (!x || (flags & 1))
        return;
    const TypeList &t = patcher_and_external_types();
    dependencylist_adddependency(x, name, path, t.types, t.count, flags, current_source(x), 0);
}

void dependencylist_addfilename(t_dependencylist *x, long flags, t_symbol *name)
{
    dependencylist_addfile(x, flags, name, 0);
}

void dependencylist_addfiletype(t_dependencylist *x, long flags, t_symbol *name, short path, t_symbol *type)
{
    if (!x || (flags & 1))
        return;
    uint32_t t = 0;
    // If the type symbol does not convert, t stays 0 and the lookup gets the one type 0.
    fileformat_symtofiletype(type, &t);
    dependencylist_adddependency(x, name, path, &t, 1, flags, current_source(x), 0);
}

void dependencylist_appendpatcher(t_dependencylist *x, t_object *patcher, t_symbol *source)
{
    if (!x || !patcher || !jpatcher_is_patcher(patcher))
        return;
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    // Patchers with a class namespace other than box are not walked.
    if (p->p_classnamespace && p->p_classnamespace != _sym_box)
        return;
    SourceScope scope(x);
    // A patcher with a nonzero p_vol is named by its own file, if it has one, and the default path
    // is set to its volume while it is walked. The scope restores both afterwards.
    if (p->p_vol) {
        if (nonempty(p->p_filename))
            source = p->p_filename;
        if (path_getdefault() != p->p_vol)
            path_setdefault(static_cast<short>(p->p_vol), 0);
    }
    if (!nonempty(source))
        source = current_source(x);
    x->l_source = source;
    x->l_file = source;
    // Only the owner patcher's declared dependencies are marked explicit.
    const long flags = patcher == x->l_patcher ? DEPENDENCY_FLAG_EXPLICIT : 0;
    for (long i = 0, n = jpatcher_getnumdependencies(p); i < n; i++) {
        t_symbol *name = nullptr;
        uint32_t type = 0;
        if (jpatcher_getdependencyat(p, i, &name, &type) != NOX_ERR_NONE || !name)
            continue;
        // An undeclared type is derived from the name with fileformat_type; if that gives none, no
        // types are passed.
        if (!type)
            fileformat_type(name->name, &type);
        dependencylist_adddependency(x, name, 0, type ? &type : nullptr, type ? 1 : 0, flags, x->l_source, 0);
    }
    // The patcher stays on the walking stack for the duration of its boxes' walk, so box_step
    // skips it if it appears again below itself.
    x->l_walking->push_back(patcher);
    jpatcher_iterate(p, box_step, x, JPATCHER_ITERATE_SKIPEMPTY, nullptr);
    x->l_walking->pop_back();
}

long dependencylist_buildcollective(t_dependencylist *x, t_object *collective, long flags)
{
    // Answers -1 only for a null list or collective. Otherwise it answers 0, even if some files
    // could not be added.
    if (!x || !collective)
        return -1;
    auto *coll = reinterpret_cast<t_xpcoll *>(collective);
    if (x->l_patcher && jpatcher_is_patcher(x->l_patcher)) {
        auto *p = reinterpret_cast<t_jpatcher *>(x->l_patcher);
        t_handle h = nullptr;
        // The owner patcher is saved and added as the JSON main load entry. Its name is the file
        // name, else its name, else its title, else "Untitled".
        if (jpatcher_savetohandle(p, &h) == NOX_ERR_NONE && h) {
            t_symbol *name = nonempty(p->p_filename) ? p->p_filename
                             : nonempty(p->p_name)   ? p->p_name
                             : nonempty(p->p_title)  ? p->p_title
                                                     : gensym("Untitled");
            xpcoll_addhandle(coll, h, name->name, kJSON, 0, 0, XPCENTRY_FLAG_LOAD | XPCENTRY_FLAG_MAIN,
                             systime_seconds());
            sysmem_freehandle(h);
        }
    }
    const TypeList &ext = external_types();
    const long entryflags = (flags & DEPENDENCYLIST_LOWPRIORITY) ? XPCENTRY_FLAG_LOWPRIORITY : 0;
    for (t_dependency *d : *x->l_list) {
        const auto type = static_cast<uint32_t>(d->d_type);
        if ((flags & DEPENDENCYLIST_NOFACTORY) && typelist_included(type, ext.types, ext.count) &&
            dependency_isfactoryexternal(d->d_name))
            continue;
        // Records without a path were never found; they are reported and skipped.
        if (!d->d_path) {
            post("Unable to add %s!\n", d->d_name->name);
            continue;
        }
        // Folders add no entry of their own; their listed files are separate records.
        if (type == kFold)
            continue;
        post("Adding file %s\n", d->d_name->name);
        if (xpcoll_addfile(coll, d->d_name->name, d->d_name->name, d->d_path, type, d->d_modtime, entryflags) != 0)
            post("Unable to add %s!\n", d->d_name->name);
    }
    // With DEPENDENCYLIST_LOWPRIORITY, if the collective answers 0 or null to "haslowpriority",
    // the sixteen-byte block is added as a low-priority entry.
    if ((flags & DEPENDENCYLIST_LOWPRIORITY) && !object_method(collective, gensym("haslowpriority"))) {
        post("adding the fake data thingie\n");
        if (t_handle h = placeholder_block())
            xpcoll_addhandle(coll, h, "fff888aaakkkeee", NOX_FOURCC('b', 'J', 'A', 'M'), 0, 0,
                             XPCENTRY_FLAG_LOWPRIORITY, systime_seconds());
    }
    return 0;
}

// The running total of load attempts by investigate_patcher for all lists; it is never reset.
long dependencylist_loadcount(void) { return s_loads; }
