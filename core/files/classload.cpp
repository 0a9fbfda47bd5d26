// Object classes by name and external object bundles.
#include "core/files/classload.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/files/fileops.h"
#include "core/files/filetypes.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/files/xpcoll.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/legacy.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "system/sysbundle.h"

char g_nox_disablecfmobjects = 1;

namespace
{

using namespace nox_filetypes;

constexpr size_t kNameRoom = 512; // file and class names are cut to this (with the terminator)
constexpr size_t kLineRoom = 256; // a captured line: at most 255 bytes

bool is_external_type(uint32_t type) { return type == T_INOX || type == T_KZ64; }

void copy_cut(char *out, const char *in, size_t room)
{
    size_t n = in ? strnlen(in, room - 1) : 0;
    if (n) memmove(out, in, n);
    out[n] = 0;
}

t_symbol *sym_box() { return gensym("box"); }

// ---- the memory of bundles that failed ----

std::unordered_set<t_symbol *> *s_loadfail = nullptr;

t_symbol *fullpathname(short path, const char *filename)
{
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, filename, full)) return nullptr;
    return gensym(full);
}

// ---- the capture file ----

struct Capture {
    int fd = -1;        // the capture file, open for reading and writing
    int saved = -1;     // the standard-error descriptor while redirected, else -1
    std::string name;   // its name, while it exists
};
Capture s_capture;

// Makes the capture file with a name nobody can guess, in the temporary folder (else /tmp).
bool capture_make()
{
    if (s_capture.fd >= 0) return true;
    std::string folder;
    char full[MAX_PATH_CHARS];
    short temp = path_tempfolder();
    if (temp && !path_toabsolutesystempath(temp, "", full) && full[0]) folder = full;
    if (folder.empty()) folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    std::string templ = folder + "noxcapture-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    int fd = mkstemp(buf.data());
    if (fd < 0) return false;
    s_capture.fd = fd;
    s_capture.name = buf.data();
    return true;
}

void capture_remove()
{
    if (s_capture.fd >= 0) close(s_capture.fd);
    if (!s_capture.name.empty()) unlink(s_capture.name.c_str());
    s_capture.fd = -1;
    s_capture.name.clear();
}

// ---- bundles ----

// Bundles once loaded stay loaded until the application quits, by full path name. A bundle whose
// main defined no class of the name asked for is not loaded (nor its main run) a second time.
std::unordered_map<t_symbol *, t_sysbundle *> *s_bundles = nullptr;

// Binds a symbol's thing for a scope, putting back what was there.
struct Binding {
    t_symbol *s;
    t_object *previous;
    Binding(const char *name, t_object *thing) : s(gensym(name)), previous(s->thing) { s->thing = thing; }
    ~Binding() { s->thing = previous; }
};

// Puts a symbol's thing back to a value when the scope ends.
struct Restore {
    t_symbol *s;
    t_object *value;
    ~Restore() { s->thing = value; }
};

// The class-lookup hooks: the file search, the loader and the path conversion.
// Class lookup hands a name buffer of 512 bytes; the search needs room for a whole path.
long hook_locate(char *name, short *path, uint32_t *type, const uint32_t *types, long count)
{
    if (!name) return -1;
    char room[MAX_PATH_CHARS];
    copy_cut(room, name, sizeof(room));
    short err = locatefile_extended(room, path, type, types, static_cast<short>(count));
    if (!err) copy_cut(name, room, kNameRoom);
    return err;
}

long hook_load(const char *filename, short path, t_symbol *objectname)
{
    return external_load(filename, path, objectname);
}

long hook_topathname(short path, const char *name, char *out, long size)
{
    char full[MAX_PATH_CHARS];
    if (!out || size <= 0 || path_toabsolutesystempath(path, name, full)) return -1;
    if (static_cast<long>(strlen(full)) >= size) return -1;
    strcpy(out, full);
    return 0;
}

void *make_box(t_symbol *classname, long argc, t_atom *argv)
{
    return object_new_typed(sym_box(), classname, argc, argv);
}

} // namespace

/* ---- making an object of a class by name ---- */

void *auxtable_search(long *found, t_symbol *classname, long argc, t_atom *argv)
{
    *found = 0;
    if (g_nox_memislow) {
        *found = 1;
        return nullptr;
    }
    t_noxclass *c = class_getifloaded_casefree(sym_box(), classname);
    if (!c) return nullptr;
    *found = 1;
    return make_box(c->name, argc, argv);
}

void *auxtable_checkname(const char *name, long argc, t_atom *argv)
{
    if (!name) return nullptr;
    t_noxclass *c = class_findbyname_casefree(sym_box(), gensym(name));
    return c ? make_box(c->name, argc, argv) : nullptr;
}

t_symbol *auxtable_checksym(t_symbol *classname)
{
    t_noxclass *c = classname ? class_getifloaded_casefree(sym_box(), classname) : nullptr;
    return c ? c->name : nullptr;
}

void *extload(const char *filename, short path, t_symbol *classname, long argc, t_atom *argv)
{
    if (g_nox_memislow || !filename || !classname) return nullptr;
    char name[kNameRoom];
    copy_cut(name, filename, sizeof(name));
    if (external_load(name, path, classname)) return nullptr;
    void *x = make_box(classname, argc, argv);
    if (!x && strcmp(name, classname->name)) {
        char stripped[kNameRoom];
        copy_cut(stripped, name, sizeof(stripped));
        classname_stripexternalsuffix(stripped);
        x = make_box(gensym(stripped), argc, argv);
    }
    return x;
}

void *newload_internal(t_symbol *classname, long argc, t_atom *argv, long setclass)
{
    if (!classname) return nullptr;
    // Old-format text builds its patcher through "#P". A class made at once may set it on purpose
    // (a legacy patcher does); what a file search makes leaves it as it was.
    t_object *saved_p = gensym("#P")->thing;
    long found = 0;
    void *x = auxtable_search(&found, classname, argc, argv);
    if (found && !x) return nullptr;
    if (!found && class_load(classname) == 0) {
        x = auxtable_search(&found, classname, argc, argv);
        if (found && !x) return nullptr;
    }
    if (x) return x;

    Restore keep_p{gensym("#P"), saved_p};
    char filename[kNameRoom];
    long mapped = nametab_filename(filename, classname);
    filename[kNameRoom - 1] = 0;
    t_object *maker = g_nox_qnewobj;
    if (mapped && maker && class_fastmess(object_class(maker), gensym(filename)))
        return typedmess(maker, gensym(filename), argc, argv);

    uint32_t presettype = 0;
    short presetpath = 0;
    loader_getpath(&presettype, &presetpath);
    uint32_t type = presettype;
    short path = 0;
    if (!presetpath) {
        uint32_t types[TYPELIST_MAX];
        short ntypes = 0;
        typelist_make(types, TYPELIST_PATCHERS | TYPELIST_EXTERNALS, &ntypes);
        char located[MAX_PATH_CHARS];
        copy_cut(located, filename, sizeof(filename));
        if (locatefile_extended(located, &path, &type, types, ntypes) == 0) {
            copy_cut(filename, located, sizeof(filename));
            found = 1;
        } else {
            found = 0;
        }
    } else {
        found = 1;
    }
    if (found) {
        if (!mapped && is_external_type(type)) {
            if ((x = auxtable_checkname(filename, argc, argv))) return x;
        }
        if (presetpath) {
            path = presetpath;
            type = presettype;
            loader_setpath(0, 0);
        }
        if (is_external_type(type)) {
            x = extload(filename, path, classname, argc, argv);
        } else {
            t_symbol *kind = nullptr;
            bool reference = type == T_TEXT && filekind_getname(filename, path, &kind) == NOX_ERR_NONE &&
                             kind == gensym("reffile");
            if (!reference) x = intload_type(filename, path, type, classname, argc, argv, 0);
            if (x && setclass && object_classname(x) == gensym("jpatcher"))
                object_method(x, gensym("setclass"));
        }
    }
    if (!x) object_error(gensym("#B")->thing, "%s: %s", classname->name, str_tr("No such object"));
    return x;
}

void *newload(t_symbol *classname, long argc, t_atom *argv)
{
    void *x = newload_internal(classname, argc, argv, 1);
    loader_setpath(0, 0);
    return x;
}

/* ---- loading external files ---- */

short external_load(const char *filename, short path, t_symbol *classname)
{
    if (!filename) return -1;
    // A bundle held in a collective first: rebuilt into the temporary folder and loaded from there.
    if (path > 0 && xpcoll_extload(filename, classname, path) == 0) return 0;
    char suffix[MAX_FILENAME_CHARS];
    suffix[0] = 0;
    uint32_t pkgtype = 0;
    if (fileformat_ispkg(filename, path, suffix, &pkgtype)) {
        if (pkgtype == T_INOX || !strcasecmp(suffix, ".kzo"))
            return external_bundleload(nullptr, filename, classname, path);
        return -1;
    }
    // A plain file would be an old external with its code in a resource fork; there are no
    // resource forks here, so opening one fails and its error is the answer.
    t_sysfile *res = nullptr;
    short err = path_openresfile(filename, path, res, 1);
    if (err) return err;
    error(str_trformat("%s: unknown external object type"), filename);
    return -1;
}

short external_bundleload(void *memory, const char *filename, t_symbol *classname, short path)
{
    const char *cname = classname && classname->name ? classname->name : "";
    if (memory) {
        error(str_trformat("can't load extern %s from memory"), filename ? filename : "");
        return -1;
    }
    if (!filename) return -1;
    if (external_loadfailcheck(path, filename)) return -1;
    t_symbol *full = fullpathname(path, filename);
    if (full && s_bundles && s_bundles->count(full)) return 0;
    t_sysref ref;
    short err = path_tofsref(path, filename, &ref);
    if (err) return err;
    char folder[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, filename, folder)) return -1;

    t_sysbundle *bundle = nullptr;
    char exename[MAX_PATH_CHARS];
    short exepath = 0;
    char executable[MAX_PATH_CHARS];
    if (!path_getbundleexecutable(filename, path, exename, &exepath) &&
        !path_toabsolutesystempath(exepath, exename, executable))
        bundle = sysbundle_new(folder, executable);
    if (!bundle) {
        error(str_trformat("%s: unable to create object bundle"), cname);
        external_loadfailset(path, filename);
        return -1;
    }

    install_openredirect();
    bool captured = s_capture.saved >= 0;
    char why[kLineRoom * 4];
    t_noxerr loaderr = sysbundle_loadexecutable(bundle, why, sizeof(why));
    // The dynamic loader's reason is one more line of what the load wrote.
    if (loaderr && why[0] && captured) fprintf(stderr, "%s\n", why);
    install_closeredirect();
    if (loaderr) {
        sysbundle_release(bundle);
        error(str_trformat("%s: unable to load object bundle executable"), cname);
        install_postredirect();
        if (why[0] && !captured) {
            why[kLineRoom - 1] = 0;
            error(" %s", why); // no capture file could be made: the reason alone
        }
        external_loadfailset(path, filename);
        return -1;
    }
    capture_remove(); // a successful load's output is not shown

    auto entry = reinterpret_cast<t_legacy_entryfn>(sysbundle_function(bundle, "main"));
    if (!entry) {
        sysbundle_release(bundle);
        error(str_trformat("%s: unable to load extern, object has no 'main' function"), cname);
        external_loadfailset(path, filename);
        return -1;
    }
    if (!s_bundles) s_bundles = new std::unordered_map<t_symbol *, t_sysbundle *>;
    if (full) (*s_bundles)[full] = bundle;
    {
        // While main runs, "#I" names the class being loaded.
        Binding loading("#I", reinterpret_cast<t_object *>(classname));
        legacy_loadexternal(entry, classname, path, filename, bundle);
    }
    return 0;
}

short external_fragload(const char *filename, short path)
{
    if (!g_nox_disablecfmobjects) return 0;
    char full[MAX_PATH_CHARS];
    const char *shown = filename ? filename : "";
    if (path > 0 || path_toabsolutesystempath(path, shown, full)) {
        // A collective's entries have no file-system name: the name itself is shown.
    } else {
        shown = full;
    }
    error(str_trformat("%s: loading old CFM externals disabled"), shown);
    return 0;
}

long external_loadfailcheck(short path, const char *filename)
{
    if (!s_loadfail) return 0;
    t_symbol *full = fullpathname(path, filename);
    return full && s_loadfail->count(full) ? 1 : 0;
}

void external_loadfailset(short path, const char *filename)
{
    t_symbol *full = fullpathname(path, filename);
    if (!full) return;
    if (!s_loadfail) s_loadfail = new std::unordered_set<t_symbol *>;
    s_loadfail->insert(full);
    defer_low(nullptr, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(external_loadfailclear)), nullptr,
              0, nullptr);
}

void external_loadfailclear(void)
{
    if (s_loadfail) s_loadfail->clear();
}

void external_close(short) {}

short external_vol(t_symbol *classname) { return classname_getpath(classname); }

long IsExternal(t_symbol *classname) { return classname_isexternal(classname); }

/* ---- the capture ---- */

void install_openredirect(void)
{
    if (s_capture.saved >= 0 || !capture_make()) return;
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    if (saved < 0) return;
    if (dup2(s_capture.fd, STDERR_FILENO) < 0) {
        close(saved);
        return;
    }
    s_capture.saved = saved;
}

void install_closeredirect(void)
{
    if (s_capture.saved < 0) return;
    fflush(stderr);
    dup2(s_capture.saved, STDERR_FILENO);
    close(s_capture.saved);
    s_capture.saved = -1;
}

void install_postredirect(void)
{
    if (s_capture.fd < 0) return;
    // Read back through the descriptor: the file may have lost its name meanwhile.
    std::string text;
    if (lseek(s_capture.fd, 0, SEEK_SET) == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(s_capture.fd, buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
    capture_remove();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, std::min(end - start, kLineRoom - 1));
        if (!line.empty()) error(" %s", line.c_str());
        start = end + 1;
    }
}

/* ---- old entry points ---- */

long force_install(void)
{
    bug("%s", str_tr("force_install: no longer supported"));
    return 0;
}

void Install(void) {}

void newobject_reset(void) {}

void classload_init(void)
{
    t_class_loader_hooks h = {hook_locate, hook_load, hook_topathname};
    class_loader_sethooks(&h);
}
