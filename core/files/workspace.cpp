// The "workspace" object: revealing a file's folder in the desktop's file manager. The folder goes
// to `xdg-open` as one argument vector (no shell), so no character of its name is interpreted.
#include "core/files/workspace.h"

#include <mutex>

#include "core/files/path.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "system/sysprocess.h"
#include "system/sysfolders.h"

using nox_kernel_internal::as_method;

namespace
{

struct Workspace {
    t_object ob;
};

t_noxclass *s_class = nullptr;

// Constructor given to class_new; it allocates from s_class, so it only works once
// workspace_initclass has stored the class.
void *workspace_new(t_symbol *)
{
    return object_alloc(s_class);
}

// Message handler: the path id is narrowed to short, and the opener's process id, or 0, is the
// message's result.
t_ptr_int workspace_reveal_msg(Workspace *, t_ptr_int path, const char *name)
{
    return (t_ptr_int)workspace_revealinfinder((short)path, name);
}

} // namespace

void workspace_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("workspace", as_method(workspace_new), nullptr, sizeof(Workspace), nullptr,
                                  atomtype_defsym, 0);
        class_addmethod(c, as_method(workspace_reveal_msg), "revealinfinder", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        s_class = c;
    });
}

long workspace_revealinfinder(short path, const char *name)
{
    char folder[SYSREF_PATH_MAX];
    // Only a negative path id is converted to a folder; zero, a positive id, or a nonzero return
    // from the conversion all give the error and 0.
    if (!path || path > 0 || path_toabsolutesystempath(path, "", folder)) {
        error("revealinfinder: no folder on disk for %s", name && name[0] ? name : "the item");
        return 0;
    }
    const char *args[] = {folder, nullptr};
    long pid = sysprocess_launchargv("xdg-open", args);
    // A process id of 0 means the launch failed; it is still returned as the result.
    if (!pid) error("revealinfinder: could not start the file manager for %s", folder);
    return pid;
}
