// The file, path and file-database messages of `nox`: opening, fronting, highlighting, exporting
// and closing patchers by name, the listings of paths, externals and formats, the bindings of the
// file layer's handlers, the flags of the file services and the two URL conversions.
#include "core/shell/nox_files.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/files/classload.h"
#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/pathcache.h"
#include "core/files/searchpath.h"
#include "core/files/searchpath_slots.h"
#include "core/files/translation.h"
#include "core/files/xpcoll.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/refpages/finder.h"
#include "core/shell/console.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"

using nox_kernel_internal::as_method;

namespace {

// Shorthand for gensym. The class names and selectors below are compared with == against its
// result, which relies on gensym giving the same interned symbol for equal texts.
t_symbol *S(const char *s) { return gensym(s); }

// Gives the symbol's text, or an empty string when the symbol or its name is null, so the error
// lines below can print any name they were given.
const char *symtext(const t_symbol *s) { return s && s->name ? s->name : ""; }

// These are the file types the lookups below accept: three patcher formats, then two project types
// that openfile hands to dropload instead of fileload.
constexpr uint32_t kTypeJSON = NOX_FOURCC('J', 'S', 'O', 'N');
constexpr uint32_t kTypeNoxb = NOX_FOURCC('n', 'o', 'x', 'b');
constexpr uint32_t kTypeTEXT = NOX_FOURCC('T', 'E', 'X', 'T');
constexpr uint32_t kTypeProject = NOX_FOURCC('m', 'P', 'r', 'j');
constexpr uint32_t kTypeProjectArchive = NOX_FOURCC('m', 'Z', 'i', 'p');

// ---- module state ------------------------------------------------------------------------------------

// Guards the two tables below. Never held while a patcher is called or freed: freeing a patcher
// notifies `nox` ("free"), which takes the lock again.
std::mutex s_lock;
// Names bound by "openfile" to the patcher each opened (so the binding can be undone when the
// patcher goes).
std::map<t_symbol *, t_object *> s_bound;
// The open-by-name table of "openfilefront" (name -> patcher), made on first use.
t_hashtab *s_openfront = nullptr;

// The flags of the file services that only this module keeps.
std::atomic<char> s_lowprioritycollectives{0};
// Set by the "userprefcfminstall" message and read back through nox_userprefcfminstall; it is
// stored as 0 or 1 whatever the integer sent.
std::atomic<char> s_userprefcfminstall{0};

// These hooks are installed by nox_setrecentlisthooks and nox_setexportimagehook. Being atomic, a
// message on any thread reads either the old pointer or the new one. Null means the service is
// absent: sendlist does nothing, and exportimage reports an error.
std::atomic<t_nox_recentlist_fn> s_recentfiles{nullptr};
std::atomic<t_nox_recentlist_fn> s_recentprojects{nullptr};
std::atomic<t_nox_exportimage_fn> s_exportimage{nullptr};

// A live object of the patcher class.
bool is_patcher(t_object *p)
{
    // Validity is checked first, so object_classname is only asked of an object that
    // nox_object_isvalid accepts. The class is matched by symbol identity with "jpatcher".
    return p && nox_object_isvalid(p) && object_classname(p) == S("jpatcher");
}

// Forgets a patcher that is going: the names "openfile" bound to it (when they still are) and its
// entry in the open-by-name table.
void forget_patcher(t_object *p)
{
    // Read before the lock: the patcher's attribute getter is its own code.
    t_symbol *frontname = object_attr_getsym(p, S("openfrontname"));
    // The whole map is walked because one patcher can be bound under several names, one entry per
    // "openfile" call made with a different name.
    std::lock_guard<std::mutex> g(s_lock);
    for (auto it = s_bound.begin(); it != s_bound.end();) {
        if (it->second == p) {
            // The symbol is cleared only while it still points at this patcher, so a binding made
            // since by other code is left alone. The map entry goes either way.
            if (it->first->thing == p)
                it->first->thing = nullptr;
            // erase hands back the next iterator, so the loop goes on without touching the removed
            // element.
            it = s_bound.erase(it);
        } else {
            ++it;
        }
    }
    // The table entry is removed only when the stored patcher is this one, so another patcher
    // stored under the same front name keeps its entry. A null or empty front name skips the table
    // altogether.
    t_object *kept = nullptr;
    if (s_openfront && frontname && frontname != ps_ && hashtab_lookup(s_openfront, frontname, &kept) == 0 &&
        kept == p)
        hashtab_chuckkey(s_openfront, frontname);
}

// ---- opening by name ----------------------------------------------------------------------------------

// "openfile": answers the patcher it bound to the name, or null.
t_object *openfile(t_nox *x, t_symbol *name, t_symbol *file, long path)
{
    // Both symbols are required: the name to bind and the file to load.
    if (!name || !file)
        return nullptr;
    // A name that is already bound to any object is refused rather than overwritten.
    if (name->thing) {
        error("openfile: %s: symbol in use", symtext(name));
        return nullptr;
    }
    // A writable copy of the file name, bounded to MAX_PATH_CHARS, is used for the lookup and the
    // load.
    char buf[MAX_PATH_CHARS];
    strncpy_zero(buf, symtext(file), sizeof(buf));
    short folder = 0;
    uint32_t type = 0;
    // A non-zero path is used as the folder as given, with no search. The type then stays 0, so
    // the project branch below is never taken for a file opened this way.
    if (path) {
        // A path outside the range of a short cannot name a folder, so it is reported as not
        // found. For example, a path of 70000 gives "file not found".
        if (path < SHRT_MIN || path > SHRT_MAX) {
            error("openfile: %s: file not found", symtext(file));
            return nullptr;
        }
        folder = static_cast<short>(path);
    } else {
        // With no path, the search path is searched for the file among these five types.
        const uint32_t types[] = {kTypeNoxb, kTypeTEXT, kTypeJSON, kTypeProject, kTypeProjectArchive};
        if (locatefile_extended(buf, &folder, &type, types, 5)) {
            error("openfile: %s: file not found", symtext(file));
            return nullptr;
        }
    }
    // Projects and project archives go to dropload and nothing is bound, so openfile answers null
    // for them.
    if (type == kTypeProject || type == kTypeProjectArchive) {
        dropload(buf, folder);
        return nullptr;
    }
    // The loaded object is checked for validity before any message is sent to it.
    auto *p = static_cast<t_object *>(fileload(buf, folder));
    if (!p || !nox_object_isvalid(p))
        return nullptr;
    // "front" is sent only when the object has such a method; other objects are bound without it.
    if (zgetfn(p, S("front")))
        object_method(p, S("front"));
    // The name may have been taken while the file loaded (a receiver in the patcher itself).
    if (name->thing)
        return nullptr;
    {
        // The symbol and the map entry are set together under the lock, so forget_patcher, which
        // reads both under that lock, never sees one without the other.
        std::lock_guard<std::mutex> g(s_lock);
        name->thing = p;
        s_bound[name] = p;
    }
    // Heard when the patcher is freed, so neither the name nor the table outlives it.
    object_attach_byptr_register(x, p, S("nobox"));
    return p;
}

// This is the bound method for "openfile". The message has no reply, so the patcher that openfile
// answers is dropped. The path is a default long: it is 0 when omitted, which means search.
void *nox_openfile(t_nox *x, t_symbol *name, t_symbol *file, t_atom_long path)
{
    openfile(x, name, file, static_cast<long>(path));
    return nullptr;
}

// Handles "openfilefront name file [path]". When a patcher is already kept under the name, it gets
// "vis" instead of being loaded again. Otherwise the file is opened through openfile, and the
// patcher is moved from the symbol binding into the open-by-name table.
void *nox_openfilefront(t_nox *x, t_symbol *name, t_symbol *file, t_atom_long path)
{
    if (!name || !file)
        return nullptr;
    t_object *kept = nullptr;
    {
        std::lock_guard<std::mutex> g(s_lock);
        // The table is made on first use, under the lock, so two first calls on different threads
        // make only one. Its flags are set once, at creation.
        if (!s_openfront) {
            s_openfront = hashtab_new(0);
            if (s_openfront)
                hashtab_flags(s_openfront, HASHTAB_FLAG_NOMETHODS | HASHTAB_FLAG_SILENT);
        }
        // If the table cannot be made, the message does nothing.
        if (!s_openfront)
            return nullptr;
        // The lookup result is used only after the lock is released, because "vis" runs the
        // patcher's own code, and the lock must not be held then.
        hashtab_lookup(s_openfront, name, &kept);
    }
    if (kept) {
        object_method(kept, S("vis"));
        return nullptr;
    }
    // Only the patcher this call opened is kept: an object that held the name before ("symbol in
    // use") is left bound where it was.
    t_object *p = openfile(x, name, file, static_cast<long>(path));
    if (!p)
        return nullptr;
    t_atom a;
    atom_setsym(&a, name);
    // The "openfrontname" attribute is set when the patcher already has one, and is added as a
    // user-opaque attribute otherwise. forget_patcher reads it to find the table key when the
    // patcher is freed.
    if (object_attr_get(p, S("openfrontname")))
        object_attr_setsym(p, S("openfrontname"), name);
    else
        object_addattr_atoms(p, "openfrontname", _sym_symbol, ATTR_SET_OPAQUE_USER, 1, &a);
    // The store happens under the lock, taken only after the patcher's attribute code has run.
    std::lock_guard<std::mutex> g(s_lock);
    hashtab_store(s_openfront, name, p);
    // The table, not the symbol, keeps the patcher.
    s_bound.erase(name);
    if (name->thing == p)
        name->thing = nullptr;
    return nullptr;
}

// Handles "closefile name". Only a live patcher bound to the name is accepted; any other object
// gets an error. The binding is dropped before object_free, so the "free" notice finds nothing
// left for this name.
void *nox_closefile(t_nox *, t_symbol *name)
{
    t_object *p = name ? name->thing : nullptr;
    if (!is_patcher(p)) {
        error("closefile: no patcher associated with %s", symtext(name));
        return nullptr;
    }
    // "clean" is sent before the free, and only when the patcher has that method.
    if (zgetfn(p, S("clean")))
        object_method(p, S("clean"));
    {
        std::lock_guard<std::mutex> g(s_lock);
        s_bound.erase(name);
        name->thing = nullptr;
    }
    // The patcher is freed outside the lock, because freeing notifies `nox`, whose notify handler
    // takes that lock again.
    object_free(p);
    return nullptr;
}

// "notify": a patcher opened here is being freed.
void *nox_notify(t_nox *, t_symbol *, t_symbol *msg, void *sender, void *)
{
    // Only the "free" notice with a sender acts; any other notice from an attached patcher is
    // ignored.
    if (msg == S("free") && sender)
        forget_patcher(static_cast<t_object *>(sender));
    return nullptr;
}

// ---- highlighting and exporting -------------------------------------------------------------------------

void tinge(long ac, t_atom *av, bool show)
{
    // The first atom names a patcher in the open-by-name table, so only patchers opened with
    // "openfilefront" can be reached. The remaining atoms name boxes inside that patcher.
    if (ac < 2 || !av || atom_gettype(av) != atomtype_sym)
        return;
    t_object *p = nox_openfront_lookup(atom_getsym(av));
    if (!p)
        return;
    // At most 256 boxes are taken per message; names beyond that are ignored. Non-symbol atoms are
    // skipped without counting toward the limit.
    enum { kMaxBoxes = 256 };
    t_object *boxes[kMaxBoxes];
    long n = 0;
    for (long i = 1; i < ac && n < kMaxBoxes; i++) {
        if (atom_gettype(av + i) != atomtype_sym)
            continue;
        // A box name that the patcher does not know gives null and is left out.
        if (auto *box = static_cast<t_object *>(object_method(p, S("getnamedbox"), atom_getsym(av + i))))
            boxes[n++] = box;
    }
    // When no box was found, nothing is shown.
    if (!n)
        return;
    if (show)
        object_show(n, boxes, nullptr);
    else
        object_show_ifvisible(n, boxes, nullptr);
}

void *nox_tinge(t_nox *, t_symbol *s, long ac, t_atom *av)
{
    // "tinge" and "showtinge" share this method, and the selector decides: "showtinge" shows every
    // box, while "tinge" uses object_show_ifvisible.
    tinge(ac, av, s == S("showtinge"));
    return nullptr;
}

void *nox_exportimage(t_nox *, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || !av) {
        error("exportimage: missing arguments\n");
        return nullptr;
    }
    // A non-symbol first atom is replaced by ps_, so name is never null below.
    t_symbol *name = atom_gettype(av) == atomtype_sym ? atom_getsym(av) : ps_;
    t_object *p = name->thing;
    if (!is_patcher(p)) {
        error("exportimage: no patcher associated with %s", symtext(name));
        return nullptr;
    }
    // The image is taken of the patcher's first view; a patcher without one is refused.
    auto *view = static_cast<t_object *>(object_attr_getobj(p, S("firstview")));
    if (!view) {
        error("exportimage: no patcherview for patcher");
        return nullptr;
    }
    // The optional arguments are read in a fixed order, each only when its atom has the right
    // type: a symbol file name, then an integer dpi, then four numbers for the rectangle. An
    // integer in the dpi place is always taken as the dpi. So "exportimage p 0 0 200 100" sets dpi
    // 0, leaving three numbers, too few for a rectangle.
    long i = 1;
    t_symbol *file = nullptr;
    long dpi = 0;
    double rect[4] = {0, 0, 0, 0};
    if (i < ac && atom_gettype(av + i) == atomtype_sym)
        file = atom_getsym(av + i++);
    if (i < ac && atom_gettype(av + i) == atomtype_long)
        dpi = static_cast<long>(atom_getlong(av + i++));
    // The rectangle is read only when at least four atoms remain. With fewer, it stays all zero;
    // atoms past the four are ignored.
    if (ac - i >= 4)
        for (double &r : rect)
            r = atom_getfloat(av + i++);
    // Without an exporter hook, the message only reports an error.
    t_nox_exportimage_fn fn = s_exportimage.load();
    if (!fn) {
        error("exportimage: image export is not available");
        return nullptr;
    }
    fn(view, file, dpi, rect[0], rect[1], rect[2], rect[3]);
    return nullptr;
}

// ---- listings ----------------------------------------------------------------------------------------------

void *nox_paths(t_nox *)
{
    path_printpaths();
    return nullptr;
}

void *nox_externs(t_nox *)
{
    post("%s", str_tr("Installed external objects"));
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    t_symbol *box = S("box");
    // Lists the class names of the "box" name space. On failure, or with no name array, only the
    // heading has been printed.
    if (class_namespace_getclassnames(box, &n, &names) != 0 || !names)
        return nullptr;
    for (t_atom_long i = 0; i < n; i++) {
        t_noxclass *c = class_getifloaded(box, names[i]);
        // A class that is not loaded, or that has path 0, is taken as built in and skipped.
        short path = c ? class_getpath(c) : 0;
        if (!path)
            continue; // built in
        std::string line;
        // A negative path is printed as folder/name; any other non-zero path is printed as
        // installed from a collective.
        if (path < 0) {
            char folder[MAX_PATH_CHARS];
            folder[0] = 0;
            // A folder whose path name cannot be made is left out of the listing.
            if (path_topathname(path, "", folder))
                continue;
            line = folder;
            // A slash is added only when the folder text lacks one at its end. For example, "/a/b"
            // and "x" give "/a/b/x".
            if (line.empty() || line.back() != '/')
                line += '/';
            line += symtext(names[i]);
        } else {
            line = std::string(symtext(names[i])) + " (" + str_tr("installed from a collective") + ")";
        }
        post(" %s", line.c_str());
    }
    // The name array is freed here; the symbols it held are not.
    sysmem_freeptr(names);
    return nullptr;
}

// Every external bundle below the folder, subfolders included; each folder once (a link back to
// a folder above would otherwise never end).
void report_nonfactory(short folder, std::set<short> &seen)
{
    // insert answers false as its second value for a folder already seen, so a loop of links ends
    // there.
    if (!seen.insert(folder).second)
        return;
    t_folderstate *st = path_openfolder(folder);
    if (!st)
        return;
    // The external types are listed again for each folder; when there are none, no file is tested.
    uint32_t types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, TYPELIST_EXTERNALS, &ntypes);
    char name[MAX_PATH_CHARS];
    uint32_t type = 0;
    std::set<short> subfolders;
    // Subfolders are gathered first and visited only after this folder is closed, so only one
    // folder is open at any time.
    while (path_foldernextfile(st, &type, name, 0)) {
        if (type == FILETYPE_FOLDER) {
            short sub = 0;
            // A subfolder whose path cannot be got is skipped.
            if (!path_getpath(folder, name, &sub))
                subfolders.insert(sub);
        } else if (ntypes && typelist_included(type, types, ntypes)) {
            // A bundle counts as factory only when its class-file property "q51factoryexternal" is
            // exactly "yes"; any other answer prints it as non-factory.
            if (classfilename_getproperty(S(name), S("q51factoryexternal")) != S("yes"))
                post("%s: non-factory external\n", name);
        }
    }
    path_closefolder(st);
    for (short sub : subfolders)
        report_nonfactory(sub, seen);
}

void *nox_reportnonfactoryexternals(t_nox *)
{
    // The walk starts at the support folder; a zero path ends the message quietly.
    short support = path_getsupportpath();
    if (!support)
        return nullptr;
    std::set<short> seen;
    report_nonfactory(support, seen);
    return nullptr;
}

// ---- file formats, kinds, search paths and dialogs --------------------------------------------------------

void *nox_fileformat(t_nox *x, t_symbol *s, long ac, t_atom *av)
{
    // This handler and the format and kind handlers below pass their arguments unchanged to the
    // file-format and file-kind services and answer nothing.
    fileformat_message(x, s, ac, av);
    return nullptr;
}

void *nox_definesniffer(t_nox *x, t_symbol *s, long ac, t_atom *av)
{
    fileformat_definesniffer(x, s, ac, av);
    return nullptr;
}

void *nox_objectfile(t_nox *, t_symbol *classname, t_symbol *file, t_symbol *help)
{
    nametab_add(classname, file, help);
    return nullptr;
}

void *nox_formats(t_nox *)
{
    fileformat_printlist();
    return nullptr;
}

void *nox_definekind(t_nox *x, t_symbol *s, long ac, t_atom *av)
{
    filekind_define(x, s, ac, av);
    return nullptr;
}

void *nox_dumpkinds(t_nox *)
{
    filekind_dump();
    return nullptr;
}

// "dumpxpcolls 1": every collective's directory read is printed (0 ends it).
void *nox_dumpxpcolls(t_nox *, t_atom_long flag)
{
    xpcoll_setdebug((long)flag);
    return nullptr;
}

void *nox_setsearchpath(t_nox *x, t_symbol *s, long ac, t_atom *av)
{
    // Both "setsearchpath" and "setsearchpath_nonrecursive" arrive here. The selector s is passed
    // along, so the path layer can tell them apart.
    path_setsearchpath(&x->n_ob, s, ac, av);
    return nullptr;
}

void *nox_sethelppath(t_nox *x, t_symbol *name)
{
    path_sethelppath(&x->n_ob, name);
    return nullptr;
}

void *nox_pathtest(t_nox *, t_symbol *s, t_atom_long n)
{
    path_test(s, static_cast<long>(n));
    return nullptr;
}

void *nox_sendapppath(t_nox *, t_symbol *s)
{
    path_sendapppath(s);
    return nullptr;
}

void *nox_dumppathcache(t_nox *)
{
    path_dumppathcache();
    return nullptr;
}

// Asks the hook for a list and sends each symbol in it, as a message with no arguments, to the
// object bound to the reply name; other atom types are skipped. Without a hook or a bound
// receiver, the hook is never asked.
void sendlist(t_nox_recentlist_fn fn, t_symbol *reply)
{
    if (!fn || !reply || !reply->thing)
        return;
    long n = 0;
    t_atom *av = nullptr;
    // The hook fills in the count and an atom array, which this function then frees.
    fn(&n, &av);
    for (long i = 0; i < n && av; i++) {
        if (atom_gettype(av + i) != atomtype_sym)
            continue;
        // The receiver may go while it hears the list.
        if (!reply->thing)
            break;
        // Each symbol is used as the selector, so a list holding a and b sends the message "a" and
        // then "b".
        typedmess(reply->thing, atom_getsym(av + i), 0, nullptr);
    }
    // The array is freed even when the loop stopped early.
    if (av)
        sysmem_freeptr(av);
}

// The two recent lists share one sender and differ only in the hook they read.
void *nox_sendrecentlist(t_nox *, t_symbol *reply)
{
    sendlist(s_recentfiles.load(), reply);
    return nullptr;
}

void *nox_sendrecentprojectlist(t_nox *, t_symbol *reply)
{
    sendlist(s_recentprojects.load(), reply);
    return nullptr;
}

void *nox_setdialogpath(t_nox *, t_symbol *key, t_symbol *path)
{
    fileutils_setdialogpath(&key, &path);
    return nullptr;
}

// The flag is the preference "savedialogshowsfilelocation": both are set together.
void *nox_setdlgtofilepath(t_nox *, t_atom_long on)
{
    g_nox_options.savedialogshowsfilelocation = on ? 1 : 0;
    fileutils_setdlgtofilepath(on ? 1 : 0);
    return nullptr;
}

void *nox_getsetdlgtofilepath(t_nox *, t_symbol *reply)
{
    fileutils_getsetdlgtofilepath(reply);
    return nullptr;
}

// ---- flags of the file services ------------------------------------------------------------------------------

void *nox_lowprioritycollectives_set(t_nox *, t_atom_long on)
{
    // The flag is stored as 0 or 1 whatever the integer, so 5 is kept as 1.
    s_lowprioritycollectives.store(on ? 1 : 0);
    return nullptr;
}

void *nox_notypeinfo(t_nox *, t_atom_long on)
{
    path_setnotypeinfo(on ? 1 : 0);
    return nullptr;
}

void *nox_useslowbutcompletesearching(t_nox *, t_atom_long on)
{
    locatefile_useslowbutcompletesearching(on ? 1 : 0);
    return nullptr;
}

void *nox_disablecfmobjects(t_nox *, t_atom_long on)
{
    g_nox_disablecfmobjects = on ? 1 : 0;
    return nullptr;
}

void *nox_userprefcfminstall_set(t_nox *, t_atom_long on)
{
    s_userprefcfminstall.store(on ? 1 : 0);
    return nullptr;
}

void *nox_getenablepathcache(t_nox *, t_symbol *reply)
{
    path_getenablepathcache(reply);
    return nullptr;
}

// ---- the file database ------------------------------------------------------------------------------------------

void *nox_db_enable(t_nox *, t_atom_long on)
{
    pathcache_db_enable(on ? 1 : 0);
    return nullptr;
}

void *nox_db_filter(t_nox *, t_symbol *, long ac, t_atom *av)
{
    pathcache_db_filter(ac, av);
    return nullptr;
}

void *nox_db_object_typed(t_nox *x, t_symbol *name)
{
    // The one symbol is wrapped in a one-atom list because the database handler takes atoms.
    t_atom a;
    atom_setsym(&a, name);
    pathcache_db_object_typed(&x->n_ob, 1, &a);
    return nullptr;
}

void *nox_db_updatemetadata(t_nox *x, t_atom_long id)
{
    // The id is wrapped the same way, as a one-atom list.
    t_atom a;
    atom_setlong(&a, id);
    pathcache_db_updatemetadata(&x->n_ob, 1, &a);
    return nullptr;
}

void *nox_db_log(t_nox *, t_symbol *, long ac, t_atom *av)
{
    // The second argument is the first atom read as an integer, or 1 when no atom is given. So
    // "db.log" alone passes 1, and "db.log 3" passes 3.
    pathcache_db_log(ac, ac > 0 && av ? atom_getlong(av) : 1);
    return nullptr;
}

// The database handlers that take the receiver and the atoms as they came.
typedef void (*t_dbhandler)(t_object *x, long argc, t_atom *argv);

// One instance is made per handler. The selector is dropped and the object header is passed, so
// each "db." message that takes atoms needs no wrapper of its own.
template <t_dbhandler H> void *db_list(t_nox *x, t_symbol *, long ac, t_atom *av)
{
    H(&x->n_ob, ac, av);
    return nullptr;
}

// The same as db_list for messages without arguments: the handler gets a count of 0 and no atoms.
template <t_dbhandler H> void *db_none(t_nox *x)
{
    H(&x->n_ob, 0, nullptr);
    return nullptr;
}

} // namespace

// ---- the group -------------------------------------------------------------------------------------------------

void nox_bind_files(t_noxclass *c)
{
    // "openfile" and "openfilefront" take a name, a file and an optional path that defaults to 0,
    // meaning search.
    class_addmethod(c, as_method(nox_openfile), "openfile", atomtype_sym, atomtype_sym, atomtype_deflong, 0);
    class_addmethod(c, as_method(nox_openfilefront), "openfilefront", atomtype_sym, atomtype_sym,
                    atomtype_deflong, 0);
    class_addmethod(c, as_method(nox_closefile), "closefile", atomtype_sym, 0);
    class_addmethod(c, as_method(nox_tinge), "tinge", atomtype_gimme, 0);
    class_addmethod(c, as_method(nox_tinge), "showtinge", atomtype_gimme, 0);
    // "notify" is bound private, as the entry the attachment registered by openfile reaches.
    class_addmethod(c, as_method(nox_notify), "notify", atomtype_private, 0);
    class_addmethod(c, as_method(nox_exportimage), "exportimage", atomtype_gimme, 0);
    class_addmethod(c, as_method(nox_paths), "paths", 0);
    class_addmethod(c, as_method(nox_externs), "externs", 0);
    class_addmethod(c, as_method(nox_reportnonfactoryexternals), "reportnonfactoryexternals", 0);
    class_addmethod(c, as_method(nox_fileformat), "fileformat", atomtype_gimme, 0);
    class_addmethod(c, as_method(nox_definesniffer), "definesniffer", atomtype_gimme, 0);
    class_addmethod(c, as_method(nox_objectfile), "objectfile", atomtype_sym, atomtype_sym, atomtype_defsym,
                    0);
    class_addmethod(c, as_method(nox_formats), "formats", 0);
    class_addmethod(c, as_method(nox_definekind), "definekind", atomtype_gimme, 0);
    class_addmethod(c, as_method(nox_dumpkinds), "dumpkinds", 0);
    class_addmethod(c, as_method(nox_dumpxpcolls), "dumpxpcolls", atomtype_deflong, 0);
    class_addmethod(c, as_method(nox_setsearchpath), "setsearchpath", atomtype_gimme, 0);
    // The non-recursive variant shares the handler, which receives the selector.
    class_addmethod(c, as_method(nox_setsearchpath), "setsearchpath_nonrecursive", atomtype_gimme, 0);
    class_addmethod(c, as_method(nox_sethelppath), "sethelppath", atomtype_defsym, 0);
    class_addmethod(c, as_method(nox_pathtest), "pathtest", atomtype_defsym, atomtype_deflong, 0);
    class_addmethod(c, as_method(nox_sendapppath), "sendapppath", atomtype_sym, 0);
    class_addmethod(c, as_method(nox_dumppathcache), "dumppathcache", 0);
    class_addmethod(c, as_method(nox_sendrecentlist), "sendrecentlist", atomtype_sym, 0);
    class_addmethod(c, as_method(nox_sendrecentprojectlist), "sendrecentprojectlist", atomtype_sym, 0);
    class_addmethod(c, as_method(nox_setdialogpath), "setdialogpath", atomtype_sym, atomtype_sym, 0);
    class_addmethod(c, as_method(nox_setdlgtofilepath), "setdlgtofilepath", atomtype_long, 0);
    class_addmethod(c, as_method(nox_getsetdlgtofilepath), "getsetdlgtofilepath", atomtype_sym, 0);
    // The category registry's messages, at their place in the order.
    class_addmethod(c, as_method(finder_symaddclass), "oblist", atomtype_sym, atomtype_sym, atomtype_defsym, 0);
    class_addmethod(c, as_method(finder_test), "findertest", 0);
    class_addmethod(c, as_method(nox_lowprioritycollectives_set), "lowprioritycollectives", atomtype_long, 0);
    class_addmethod(c, as_method(nox_notypeinfo), "notypeinfo", atomtype_long, 0);
    class_addmethod(c, as_method(nox_useslowbutcompletesearching), "useslowbutcompletesearching",
                    atomtype_long, 0);
    class_addmethod(c, as_method(nox_disablecfmobjects), "disablecfmobjects", atomtype_long, 0);
    class_addmethod(c, as_method(nox_userprefcfminstall_set), "userprefcfminstall", atomtype_long, 0);
    class_addmethod(c, as_method(nox_getenablepathcache), "getenablepathcache", atomtype_sym, 0);
    class_addmethod(c, as_method(nox_db_enable), "db.enable", atomtype_long, 0);
    class_addmethod(c, as_method(nox_db_filter), "db.filter", atomtype_gimme, 0);
    // The "db." messages without a wrapper of their own go through one db_none or db_list instance
    // each.
    class_addmethod(c, as_method(db_none<pathcache_db_flushorphans>), "db.flushorphans", 0);
    class_addmethod(c, as_method(db_none<pathcache_db_reset>), "db.reset", 0);
    class_addmethod(c, as_method(db_list<pathcache_db_object_addinternal>), "db.object_addinternal",
                    atomtype_gimme, 0);
    class_addmethod(c, as_method(db_list<pathcache_db_addvirtual>), "db.addvirtual", atomtype_gimme, 0);
    class_addmethod(c, as_method(nox_db_object_typed), "db.object_typed", atomtype_sym, 0);
    class_addmethod(c, as_method(db_list<pathcache_db_addobjectmetadata>), "db.addobjectmetadata",
                    atomtype_gimme, 0);
    class_addmethod(c, as_method(db_list<pathcache_db_addmetadata>), "db.addmetadata", atomtype_gimme, 0);
    class_addmethod(c, as_method(nox_db_updatemetadata), "db.updatemetadata", atomtype_long, 0);
    class_addmethod(c, as_method(db_list<pathcache_db_exportmetadata>), "db.exportmetadata", atomtype_gimme,
                    0);
    class_addmethod(c, as_method(db_list<pathcache_db_importmetadata>), "db.importmetadata", atomtype_gimme,
                    0);
    class_addmethod(c, as_method(nox_db_log), "db.log", atomtype_gimme, 0);
    class_addmethod(c, as_method(db_list<pathcache_db_dump>), "db.dump", atomtype_gimme, 0);
    class_addmethod(c, as_method(db_list<pathcache_db_searchmsg>), "db.search", atomtype_gimme, 0);
    class_addmethod(c, as_method(db_list<pathcache_db_simpledocsearchmsg>), "db.simpledocsearch",
                    atomtype_gimme, 0);
}

// ---- functions ----------------------------------------------------------------------------------------------------

void nox_savefileas(t_nox *, t_symbol *name, t_symbol *path)
{
    // Only a live patcher bound to the name can be saved.
    t_object *p = name ? name->thing : nullptr;
    if (!is_patcher(p)) {
        error("savefile: no patcher associated with %s", symtext(name));
        return;
    }
    // The patcher's "saveto" takes a file name and a folder; a path text is split into both.
    t_symbol *full = path && path != ps_ ? path : object_attr_getsym(p, S("filepath"));
    char file[MAX_PATH_CHARS];
    short folder = 0;
    file[0] = 0;
    // Saving fails when there is no path text, when the text cannot be split, or when it yields an
    // empty file part.
    if (!full || full == ps_ || path_frompotentialpathname(full->name, &folder, file) || !file[0]) {
        error("savefile: %s: no file to save to", symtext(name));
        return;
    }
    // The folder, a short, is passed in a pointer-sized argument alongside the file name.
    object_method(p, S("saveto"), file, reinterpret_cast<void *>(static_cast<t_ptr_int>(folder)));
}

// With a null path, nox_savefileas falls back to the patcher's own "filepath" attribute.
void nox_savefile(t_nox *x, t_symbol *name) { nox_savefileas(x, name, nullptr); }

namespace {

// Returns true for the characters to be percent-encoded: codes below 33, codes of 127 and above,
// and the listed punctuation. '/' and ':' are not in that list.
bool url_encoded(unsigned char c)
{
    return c < 33 || c >= 127 || strchr("#%()<>[\\]^{|}~", c) != nullptr;
}

// Writes the source encoded into destination (size bytes, terminator included); slashes stay
// when keepslash, and a colon is then encoded. false, with an empty destination, when it would
// not fit.
bool url_encode(const char *source, bool keepslash, char *destination, long size)
{
    // These are upper-case hex digits for the two nibbles after '%'. For example, a space, 32 or
    // 0x20, gives "%20".
    static const char hex[] = "0123456789ABCDEF";
    long at = 0;
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(source); *s; s++) {
        // With keepslash, '/' is always plain and ':' always encoded. Without it, url_encoded
        // alone decides, so "a:b" stays "a:b" there but becomes "a%3Ab" with keepslash.
        bool plain = keepslash ? (*s == '/' || (*s != ':' && !url_encoded(*s))) : !url_encoded(*s);
        long need = plain ? 1 : 3;
        // need is the number of bytes this character adds, and at + need must stay below size so
        // the terminator still fits. For example, size 4 holds "abc", but "ab " fails at the
        // space, because 2 + 3 = 5 is not below 4; the destination is then emptied.
        if (at + need >= size) {
            destination[0] = 0;
            return false;
        }
        if (plain) {
            destination[at++] = static_cast<char>(*s);
        } else {
            destination[at++] = '%';
            destination[at++] = hex[*s >> 4];
            destination[at++] = hex[*s & 15];
        }
    }
    destination[at] = 0;
    return true;
}

} // namespace

// Encodes the whole text with keepslash off. It returns 0 on success, or -1 for a null pointer, a
// size below 1, or a result that would not fit.
long nox_urlencode(const char *source, char *destination, long size)
{
    if (!source || !destination || size < 1)
        return -1;
    return url_encode(source, false, destination, size) ? 0 : -1;
}

long nox_localpath2url(const char *source, char *destination, long size)
{
    static const char prefix[] = "file:///";
    const long plen = sizeof(prefix) - 1;
    if (!source || !destination || size < 1)
        return -1;
    // The 8-byte prefix needs room for a terminator, so a size of 8 or less fails with an empty
    // destination.
    if (size <= plen) {
        destination[0] = 0;
        return -1;
    }
    memcpy(destination, prefix, plen);
    // "file:///" already stands for the root: the path's own leading slash is not repeated.
    const char *rest = source[0] == '/' ? source + 1 : source;
    // Encoding starts after the prefix with only the space that remains, so the whole result,
    // terminator included, fits within size.
    if (!url_encode(rest, true, destination + plen, size - plen)) {
        // On overflow the prefix already written is cut off too, so a failed call leaves an empty
        // string.
        destination[0] = 0;
        return -1;
    }
    return 0;
}

// Replies "int" with the database's enabled state, through nox_reply, to the object bound to the
// reply name.
void nox_getenabledatabase(t_nox *, t_symbol *reply)
{
    t_atom a;
    atom_setlong(&a, pathcache_db_enabled());
    nox_reply(reply, S("int"), 1, &a);
}

// Both hooks are replaced together. Either may be null, which turns its list message into a no-op.
void nox_setrecentlisthooks(t_nox_recentlist_fn files, t_nox_recentlist_fn projects)
{
    s_recentfiles.store(files);
    s_recentprojects.store(projects);
}

void nox_setexportimagehook(t_nox_exportimage_fn fn) { s_exportimage.store(fn); }

long nox_lowprioritycollectives(void) { return s_lowprioritycollectives.load(); }

long nox_userprefcfminstall(void) { return s_userprefcfminstall.load(); }

// The lookup runs under the same lock as the stores. It answers null for an unknown name, or
// before the first "openfilefront" has made the table. The caller uses the patcher after the lock
// is released.
t_object *nox_openfront_lookup(t_symbol *name)
{
    std::lock_guard<std::mutex> g(s_lock);
    t_object *p = nullptr;
    if (!s_openfront || !name || hashtab_lookup(s_openfront, name, &p) != 0)
        return nullptr;
    return p;
}
