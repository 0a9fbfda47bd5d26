// Fuzz target: relative names as project files store them. The input's first line is resolved with
// path_fromrelativepath from a project folder of a small scratch tree; the rest (or the whole input)
// names a file below the tree's root, made relative to the project folder with path_torelativepath.
// A refused name must answer -1 with empty outputs; an answer names a folder that has a path id.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "core/files/path.h"
#include "jpatcherlib/projects/project.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace
{

short s_project = 0;
std::string s_root; // the tree's root as a full name
std::string s_tree; // the tree's root as a POSIX path, deleted at exit

void remove_tree()
{
    sysfolders_deletetree(s_tree.c_str());
}

void make(const std::string &path, bool folder)
{
    if (folder)
        mkdir(path.c_str(), 0755);
    else if (FILE *f = fopen(path.c_str(), "w"))
        fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    char tmpl[] = "/tmp/nox-relfuzz-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    std::string base = tmpl;
    s_tree = base;
    atexit(remove_tree);
    make(base + "/proj", true);
    make(base + "/proj/patchers", true);
    make(base + "/proj/patchers/x.noxpat", false);
    make(base + "/sibling", true);
    make(base + "/sibling/x.noxpat", false);
    t_sysref r;
    if (sysref_frompath(&r, (base + "/proj").c_str())) abort();
    s_project = path_fromfsref(&r);
    char full[MAX_PATH_CHARS];
    if (!s_project || path_topathname(s_project, "", full)) abort();
    std::string proj = full;
    s_root = proj.substr(0, proj.find_last_of('/', proj.size() - 2));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4 * MAX_PATH_CHARS) return 0;
    std::string text((const char *)data, size);
    size_t nl = text.find('\n');
    std::string first = text.substr(0, nl), rest = nl == std::string::npos ? text : text.substr(nl + 1);

    char name[MAX_PATH_CHARS];
    short path = 1;
    memset(name, 'x', sizeof name);
    short r = path_fromrelativepath(s_project, first.c_str(), name, &path);
    if (r != 0 && (name[0] || path)) __builtin_trap(); // a refused name leaves empty outputs
    if (r == 0 && (!path || strnlen(name, MAX_FILENAME_CHARS) >= MAX_FILENAME_CHARS)) __builtin_trap();

    char full[MAX_PATH_CHARS];
    if (path_topathname(s_project, "", full)) return 0;
    std::string file = s_root + "/" + rest;
    char out[MAX_PATH_CHARS];
    memset(out, 'x', sizeof out);
    if (path_torelativepath(full, file.c_str(), out) == 0) {
        if (strnlen(out, MAX_PATH_CHARS) >= MAX_PATH_CHARS) __builtin_trap();
        // What it wrote resolves again without reading outside.
        char again[MAX_PATH_CHARS];
        short p = 0;
        path_fromrelativepath(s_project, out, again, &p);
    } else if (out[0]) {
        __builtin_trap();
    }
    return 0;
}
