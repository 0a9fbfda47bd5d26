// Fuzz target: the file search and URLs by name (locatefile_extended, path_tourl) over a fixture
// tree on the search path with the fast cache built. The first byte chooses the standard type list;
// the rest is the name. A miss must give the name back as it was; a URL must start with "file://".
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/path_internal.h"
#include "core/files/searchpath.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    char tmpl[] = "/tmp/noxfuzz-locate-XXXXXX";
    if (!mkdtemp(tmpl)) return 0;
    namespace fs = std::filesystem;
    fs::path root = tmpl;
    for (const char *d : {"lib", "lib/sub", "other"})
        fs::create_directories(root / d);
    for (const char *f : {"a.noxpat", "lib/b.noxpat", "lib/b.txt", "lib/sub/c.pat", "lib/page.html", "other/d.js",
                          "lib/x y.html", "lib/.hidden"})
        std::ofstream(root / f) << "{}";
    path_setappfolder_internal(root.c_str());
    path_buildcache();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    uint32_t types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, data[0] & 7, &ntypes);
    std::string name(reinterpret_cast<const char *>(data + 1), size - 1);
    name = name.substr(0, strnlen(name.c_str(), name.size()));
    if (name.size() >= MAX_FILENAME_CHARS) name.resize(MAX_FILENAME_CHARS - 1);
    char buf[MAX_PATH_CHARS];
    memcpy(buf, name.c_str(), name.size() + 1);
    short path = 0;
    uint32_t type = 0;
    if (locatefile_extended(buf, &path, &type, types, ntypes) != 0 && name != buf) __builtin_trap();
    char url[MAX_PATH_CHARS];
    if (path_tourl(name.c_str(), url) == 0 && (strncmp(url, "file://", 7) != 0 || strlen(url) >= MAX_PATH_CHARS))
        __builtin_trap();
    return 0;
}
