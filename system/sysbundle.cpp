// Object bundles over the dynamic loader.
#include "system/sysbundle.h"

#include <dlfcn.h>
#include <string.h>
#include <sys/stat.h>

#include <new>
#include <string>

// handle stays null until sysbundle_loadexecutable succeeds and is the only mark of a loaded
// bundle.
struct _sysbundle {
    std::string folder;
    std::string executable;
    void *handle = nullptr;
};

namespace
{

// Null, empty and unreachable paths count as absent; stat follows symbolic links.
bool is_folder(const char *path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const char *path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

t_sysbundle *sysbundle_new(const char *folder, const char *executable)
{
    if (!is_folder(folder) || !is_file(executable))
        return nullptr;
    auto *b = new (std::nothrow) t_sysbundle;
    if (!b)
        return nullptr;
    b->folder = folder;
    b->executable = executable;
    return b;
}

t_noxerr sysbundle_loadexecutable(t_sysbundle *b, char *why, long size)
{
    if (why && size > 0)
        why[0] = 0;
    if (!b)
        return -1;
    // An already loaded bundle answers 0 without calling dlopen again.
    if (b->handle)
        return 0;
    dlerror(); // forget an older reason
    b->handle = dlopen(b->executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (b->handle)
        return 0;
    if (why && size > 0) {
        const char *reason = dlerror();
        // Copies at most size - 1 bytes and terminates; with size 1, why stays empty.
        strncpy(why, reason ? reason : "unknown reason", static_cast<size_t>(size - 1));
        why[size - 1] = 0;
        // One line: the console shows captured output line by line.
        if (char *nl = strchr(why, '\n'))
            *nl = 0;
    }
    return -1;
}

long sysbundle_isloaded(const t_sysbundle *b) { return b && b->handle ? 1 : 0; }

void *sysbundle_function(t_sysbundle *b, const char *name)
{
    // Before a successful load this answers null without calling dlsym.
    if (!b || !b->handle || !name)
        return nullptr;
    return dlsym(b->handle, name);
}

const char *sysbundle_folder(const t_sysbundle *b) { return b ? b->folder.c_str() : ""; }

const char *sysbundle_executable(const t_sysbundle *b) { return b ? b->executable.c_str() : ""; }

void sysbundle_release(t_sysbundle *b)
{
    if (!b)
        return;
    // The handle is closed before the record is freed, so addresses found through it must not be
    // used afterwards.
    if (b->handle)
        dlclose(b->handle);
    delete b;
}
