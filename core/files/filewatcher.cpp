// File watchers over the outside watcher class or the system's notifications.
#include "core/files/filewatcher.h"

#include <atomic>
#include <mutex>
#include <string>

#include <stddef.h>
#include <string.h>
#include <sys/stat.h>

#include "core/files/filelook.h"
#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/path_internal.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/sched/clock.h"
#include "core/sched/scheduler.h"
#include "core/shell/post.h"
#include "system/sysfilewatch.h"
#include "system/sysfolders.h"

namespace
{

t_noxclass *s_class = nullptr;
std::once_flag s_classonce;
bool s_initialised = false;
bool s_outsideunavailable = false;

using nox_kernel_internal::as_method;

void update_tramp(void *x)
{
    filewatcher_update(static_cast<t_filewatcher *>(x));
}

void define_class()
{
    std::call_once(s_classonce, [] {
        t_noxclass *c = class_new("filewatcher", nullptr, as_method(filewatcher_free), sizeof(t_filewatcher), nullptr, 0);
        class_addmethod(c, as_method(filewatcher_start), "start", 0);
        class_addmethod(c, as_method(filewatcher_stop), "stop", 0);
        class_addattr(c, attr_offset_new("path", _sym_long, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                         (long)offsetof(t_filewatcher, path)));
        class_addattr(c, attr_offset_new("moddate", _sym_long, 0, nullptr, nullptr,
                                         (long)offsetof(t_filewatcher, moddate)));
        class_addattr(c, attr_offset_new("started", _sym_char, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                         (long)offsetof(t_filewatcher, started)));
        class_register(gensym("nobox"), c);
        s_class = c;
    });
}

bool exists(const std::string &posix)
{
    struct stat st;
    return !posix.empty() && stat(posix.c_str(), &st) == 0;
}

// The folder of a path id as the system names it (the path table's own record: nothing to convert).
std::string folder_posix(short id)
{
    // The table's records never move once made, so the record itself is read, not a copy of it.
    const t_pathobject *f = id < 0 ? path_indexlookup(id) : nullptr;
    return f ? std::string(f->ref.path) : std::string();
}

// One look at a named item of a folder: whether it is a folder (a package counts as a file) and its
// modification date. False when the folder is unknown, the name is not one file name or nothing is
// there.
bool stat_child(short path, const char *name, bool *isfolder, t_atom_long *date)
{
    if (path > 0 || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) return false;
    // Through the path layer, so a look the caller has just taken in a look scope answers.
    t_fileref ref;
    if (nox_files::filelook_child(path, name, &ref) != NOX_ERR_NONE) return false;
    if (!(ref.flags & FILEREF_LINK)) {
        *isfolder = (ref.flags & FILEREF_FOLDER) && !fileformat_packagesuffix(name, nullptr);
        *date = ref.modified;
        return true;
    }
    // A link is looked at through (a dangling one counts as nothing there).
    std::string folder = folder_posix(path);
    if (folder.empty()) return false;
    if (folder.back() != '/') folder += '/';
    t_sysstat st;
    if (sysfolders_stat((folder + name).c_str(), 1, &st) != 0) return false;
    *isfolder = st.isfolder && !st.ispackage;
    *date = st.modified;
    return true;
}

// The outside watcher's bundle: in the maker's folder of the application, then in its support folder.
// Loading a found bundle belongs to the bundle loader; until it is installed, a class of that name
// registered by other means is used, and the system's notifications otherwise.
void filewatcher_init()
{
    if (s_initialised) return;
    s_initialised = true;
    std::string app = folder_posix(path_getapppath()), contents = folder_posix(path_contentspath());
    bool found = (!app.empty() && exists(app + "/Orrery/extensions/fseventwatcher.kzo")) ||
                 (!contents.empty() && exists(contents + "/support/extensions/fseventwatcher.kzo"));
    s_outsideunavailable = !found;
}

// The watched item's modification date: the file's, or the folder's.
bool read_date(t_filewatcher *x, t_atom_long *date)
{
    if (x->name[0]) return path_getfilemoddate(x->name, x->path, date) == 0;
    return path_getmoddate(x->path, date) == 0;
}

} // namespace

extern "C" {

void filewatcher_resetservice_internal(void)
{
    s_initialised = false;
    s_outsideunavailable = false;
}

t_filewatcher *filewatcher_new(t_object *owner, short path, const char *name)
{
    define_class();
    auto *x = (t_filewatcher *)object_alloc(s_class);
    if (!x) return nullptr;
    x->owner = owner;
    x->path = path;
    x->name[0] = 0;
    x->moddate = 0;
    x->subscription = nullptr;
    x->watcher = nullptr;
    x->started = 0;
    x->datefresh = 0;
    short sub = 0;
    if (name && *name) {
        // A folder is watched as itself; a file by its name in its folder. The look that tells them
        // apart also gives the file's date, which a start right after takes instead of a second look.
        bool isfolder = false;
        t_atom_long date = 0;
        bool seen = stat_child(path, name, &isfolder, &date);
        if (seen && isfolder && path_getpath(path, name, &sub) == 0 && sub) {
            x->path = sub;
        } else {
            strncpy_zero(x->name, name, sizeof(x->name));
            if (seen && !isfolder) {
                x->moddate = date;
                x->datefresh = 1;
            }
        }
    }
    x->clock = clock_new_withscheduler(x, update_tramp, scheduler_getglobal(1));
    filewatcher_init();
    return x;
}

void filewatcher_start(t_filewatcher *x)
{
    if (!x || x->path > 0) return;
    if (x->started) filewatcher_stop(x);
    t_atom_long date = x->moddate;
    const bool fresh = x->datefresh;
    x->datefresh = 0;
    if (!fresh && !read_date(x, &date)) {
        char full[MAX_PATH_CHARS];
        if (path_topotentialname(x->path, x->name, full, 0) != 0) strncpy_zero(full, x->name, sizeof(full));
        cpost("filewatcher_start: file [%s] doesn't appear to exist\n", full);
        return;
    }
    x->moddate = date;
    if (!s_outsideunavailable) {
        auto *w = (t_object *)object_new(gensym("nobox"), gensym("fseventwatcher"));
        if (w) {
            x->watcher = w;
            object_method(w, gensym("setcallback"), (void *)&filewatcher_callback_fsevents, (void *)x);
            object_method(w, gensym("setpath"), (t_atom_long)x->path, (t_atom_long)(unsigned char)x->name[0]);
            x->started = 1;
            return;
        }
    }
    std::string folder = folder_posix(x->path);
    const char *shown = x->name[0] ? x->name : folder.c_str();
    if (folder.empty()) {
        error("filewatcher: %s: can't reference file, error %d", shown, -43);
        return;
    }
    long err = 0;
    x->subscription = sysfilewatch_subscribe(folder.c_str(), filewatcher_callback, x, &err);
    if (!x->subscription) {
        // Without a subscription nothing will be told: the watcher does not count as started.
        error("filewatcher: %s: can't subscribe to file, error %ld", shown, err);
        return;
    }
    x->started = 1;
}

void filewatcher_stop(t_filewatcher *x)
{
    if (!x) return;
    if (x->watcher) {
        object_free(x->watcher);
        x->watcher = nullptr;
    } else if (x->subscription) {
        sysfilewatch_unsubscribe(x->subscription);
        x->subscription = nullptr;
    }
    x->started = 0;
    x->datefresh = 0;
    if (x->clock) clock_unset(x->clock);
}

void filewatcher_free(t_filewatcher *x)
{
    if (!x) return;
    filewatcher_stop(x);
    if (x->clock) {
        clock_free(x->clock);
        x->clock = nullptr;
    }
}

void filewatcher_update(t_filewatcher *x)
{
    if (!x || x->path > 0) return;
    t_atom_long date = 0;
    bool known = read_date(x, &date);
    if (x->name[0] && known && date == x->moddate) return;
    if (known) x->moddate = date;
    // The owner may free this watcher: nothing of it is used after the call.
    t_object *owner = x->owner;
    short path = x->path;
    std::string name = x->name;
    if (owner) object_method(owner, gensym("filechanged"), (char *)name.c_str(), (t_atom_long)path);
}

void filewatcher_triggerupdate(t_filewatcher *x)
{
    if (x && x->clock) clock_delay(x->clock, 1000);
}

void filewatcher_callback_fsevents(t_filewatcher *x)
{
    filewatcher_triggerupdate(x);
}

void filewatcher_callback(long message, void *x)
{
    if (message == SYSFILEWATCH_DIRECTORY_MODIFIED) filewatcher_triggerupdate(static_cast<t_filewatcher *>(x));
}

} // extern "C"
