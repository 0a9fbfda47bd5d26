// Code libraries through the dynamic loader, and the system version from uname.
#include "system/syslibrary.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>

#include <new>

#include "core/shell/post.h"

// Wraps the loader handle, so callers never see <dlfcn.h> types.
struct _syslibrary {
    void *handle;
};

t_syslibrary *syslibrary_load(const char *path)
{
    if (!path || !*path)
        return nullptr;
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at first
    // call. RTLD_LOCAL keeps the library's symbols from resolving later loads.
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *why = dlerror();
        cpost("syslibrary_load: %s", why ? why : path);
        return nullptr;
    }
    auto *lib = new (std::nothrow) t_syslibrary{h};
    // If the wrapper cannot be allocated, the library is closed again and null is returned.
    if (!lib)
        dlclose(h);
    return lib;
}

void *syslibrary_symbol(t_syslibrary *lib, const char *name)
{
    if (!lib || !name)
        return nullptr;
    return dlsym(lib->handle, name);
}

void syslibrary_unload(t_syslibrary *lib)
{
    if (!lib)
        return;
    dlclose(lib->handle);
    delete lib;
}

long syslibrary_osversion(int *major, int *minor, int *patch, char *machine, long size)
{
    int v[3] = {0, 0, 0};
    struct utsname u;
    long err = uname(&u) == 0 ? 0 : -1;
    if (!err)
        sscanf(u.release, "%d.%d.%d", &v[0], &v[1], &v[2]);
    if (major) *major = v[0];
    if (minor) *minor = v[1];
    if (patch) *patch = v[2];
    if (machine && size > 0) {
        machine[0] = 0;
        if (!err) {
            // Copies at most size - 1 characters and always terminates.
            strncpy(machine, u.machine, static_cast<size_t>(size - 1));
            machine[size - 1] = 0;
        }
    }
    return err;
}
