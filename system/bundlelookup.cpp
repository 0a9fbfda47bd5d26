// Bundle look-ups over the dynamic loader and the file system (see the header). Paths are built
// in strings of their own length: nothing is cut to a fixed buffer but the one line the caller's
// 512-byte buffer of pluginlib_getlocation receives.
#include "system/bundlelookup.h"
#include "system/bundlelookup_internal.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>
#include <string>

#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

#ifndef NOX_FRAMEWORKS_FOLDER
#define NOX_FRAMEWORKS_FOLDER "/usr/lib/nox/frameworks"
#endif

namespace {

constexpr const char *kLocationFile = "/Q51PlugInLibraryLocation.txt";
constexpr const char *kDefaultPluginFolder = "/Library/Application Support/Q51 Plug-in Support";
constexpr long kCallerBufferSize = 512; // what pluginlib_getlocation's caller gives

std::mutex s_lock; // guards the two settings below
std::string s_frameworks = NOX_FRAMEWORKS_FOLDER;
std::string s_root; // "" is the file-system root

std::string frameworks_folder()
{
    std::lock_guard<std::mutex> g(s_lock);
    return s_frameworks;
}

std::string root()
{
    std::lock_guard<std::mutex> g(s_lock);
    return s_root;
}

bool is_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder of a bundle whose shared object is at the path: the path before its first
// component "Contents" (a whole component: "MyContents" is none), else the object's folder when
// it holds an Info.plist; "" for neither.
std::string bundle_folder(const std::string &image)
{
    size_t start = 0;
    while (start < image.size()) {
        size_t slash = image.find('/', start);
        const size_t end = slash == std::string::npos ? image.size() : slash;
        if (end - start == 8 && image.compare(start, 8, "Contents") == 0) {
            // The folder before it, without the slash; "/Contents/…" has none.
            return start > 1 ? image.substr(0, start - 1) : std::string();
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    const size_t last = image.rfind('/');
    if (last == std::string::npos || last == 0)
        return std::string();
    std::string folder = image.substr(0, last);
    return is_file(folder + "/Info.plist") ? folder : std::string();
}

// The bundle of a plug-in folder: its shared object where external objects keep theirs.
t_sysbundle *bundle_in_folder(const std::string &folder)
{
    const size_t slash = folder.rfind('/');
    std::string stem = folder.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0)
        stem.erase(dot);
    if (stem.empty())
        return nullptr;
    for (const std::string &exe : {folder + "/Contents/Linux/" + stem + ".so", folder + "/Contents/Linux/" + stem,
                                   folder + "/Contents/" + stem + ".so"})
        if (t_sysbundle *b = sysbundle_new(folder.c_str(), exe.c_str()))
            return b;
    return nullptr;
}

// The first line of the location file, its line feed removed (a NUL ends it early, as in a C
// string). 1 with the line; 0 when the file cannot be read; -1 when the line is longer than max.
int read_location(std::string &line, long max)
{
    line.clear();
    FILE *f = fopen((root() + kLocationFile).c_str(), "rb");
    if (!f)
        return 0;
    int c;
    bool toolong = false;
    bool ended = false; // a NUL was read: the rest of the line is not part of the name
    while ((c = fgetc(f)) != EOF && c != '\n') {
        if (c == 0)
            ended = true;
        if (ended)
            continue;
        if (static_cast<long>(line.size()) >= max) {
            toolong = true;
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    fclose(f);
    if (toolong) {
        line.clear();
        error("pluginlib: the folder named in %s is longer than %ld bytes", kLocationFile, max);
        return -1;
    }
    return 1;
}

} // namespace

void bundlelookup_setframeworksfolder(const char *folder)
{
    std::lock_guard<std::mutex> g(s_lock);
    s_frameworks = folder ? folder : NOX_FRAMEWORKS_FOLDER;
}

void pluginlib_setroot(const char *prefix)
{
    std::lock_guard<std::mutex> g(s_lock);
    s_root = prefix ? prefix : "";
    while (!s_root.empty() && s_root.back() == '/')
        s_root.pop_back();
}

int32_t LoadFrameworkBundle(const char *frameworkName, t_sysbundle **bundlePtr)
{
    if (!bundlePtr)
        return BUNDLELOOKUP_ERR_FAILED;
    *bundlePtr = nullptr;
    if (!frameworkName || !*frameworkName || strchr(frameworkName, '/') || !strcmp(frameworkName, ".") ||
        !strcmp(frameworkName, ".."))
        return BUNDLELOOKUP_ERR_FAILED;
    std::string name = frameworkName;
    const std::string folder = frameworks_folder() + "/" + name;
    static const std::string suffix = ".framework";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    t_sysbundle *b = sysbundle_new(folder.c_str(), (folder + "/" + name).c_str());
    if (!b)
        return BUNDLELOOKUP_ERR_FAILED;
    if (sysbundle_loadexecutable(b, nullptr, 0) != 0) {
        sysbundle_release(b);
        return BUNDLELOOKUP_ERR_FAILED;
    }
    *bundlePtr = b;
    return 0;
}

t_sysbundle *bundlelookup_imagebundle(const char *imagepath)
{
    if (!imagepath || !*imagepath)
        return nullptr;
    const std::string image = imagepath;
    const std::string folder = bundle_folder(image);
    return folder.empty() ? nullptr : sysbundle_new(folder.c_str(), image.c_str());
}

t_sysbundle *GetCurrentlyExecutingBundleOfFunction(void *fn)
{
    Dl_info info;
    if (!fn || !dladdr(fn, &info) || !info.dli_fname)
        return nullptr;
    std::string image = info.dli_fname;
    // The main program may be named as it was started (a path relative to the folder it was
    // started in); the process's own link names it whole.
    if (image.empty() || image[0] != '/') {
        char *real = image.empty() ? nullptr : realpath(image.c_str(), nullptr);
        if (!real)
            real = realpath("/proc/self/exe", nullptr);
        if (!real)
            return nullptr;
        image = real;
        free(real);
    }
    return bundlelookup_imagebundle(image.c_str());
}

t_sysbundle *GetCurrentlyExecutingBundle(void)
{
    return GetCurrentlyExecutingBundleOfFunction(reinterpret_cast<void *>(&GetCurrentlyExecutingBundle));
}

long pluginlib_getlocation(char *buf)
{
    if (!buf)
        return 0;
    buf[0] = 0;
    std::string line;
    if (read_location(line, kCallerBufferSize - 1) != 1)
        return 0;
    memcpy(buf, line.c_str(), line.size() + 1);
    return 1;
}

t_sysbundle *pluginlib_find(const char *name)
{
    if (!name || !*name)
        return nullptr;
    const std::string fallback = root() + kDefaultPluginFolder;
    std::string folder;
    // An empty first line names no folder.
    if (read_location(folder, PLUGINLIB_LOCATION_MAX) != 1 || folder.empty())
        folder = fallback;
    // The location file's folder first, the default folder second, at most once each.
    for (;;) {
        if (t_sysbundle *b = bundle_in_folder(folder + "/" + name))
            return b;
        if (folder == fallback)
            return nullptr;
        folder = fallback;
    }
}

void *CFMFunctionPointerForMachOFunctionPointer(void *fn)
{
    auto *record = static_cast<unsigned char *>(sysmem_newptr(16));
    if (!record)
        return nullptr;
    memcpy(record, &fn, sizeof fn);
    memset(record + sizeof fn, 0, 16 - sizeof fn);
    return record;
}
