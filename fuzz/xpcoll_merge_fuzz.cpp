// Fuzz target: a merge of an arbitrary collective into a scratch folder. The collective is read from
// the input (after one byte of merge flags); the default folder holds disk twins of a few names, so
// entries meet every merge state. The merge must write nothing outside the scratch folder: it lies
// alone in a folder of its own, which must hold nothing else afterwards. Everything made is removed
// after each input.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/sysfile.h"
#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace
{

std::string s_outer; // holds only "scratch"
std::string s_scratch;

short folder_id(const std::string &p)
{
    t_sysref r;
    if (sysref_frompath(&r, p.c_str())) return 0;
    return path_fromfsref(&r);
}

void put(const std::string &p, const char *text)
{
    if (FILE *f = fopen(p.c_str(), "wb")) {
        fputs(text, f);
        fclose(f);
    }
}

// Only "scratch" in the outer folder.
bool outer_is_clean()
{
    DIR *d = opendir(s_outer.c_str());
    if (!d) return false;
    bool clean = true;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != "scratch") clean = false;
    }
    closedir(d);
    return clean;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    char tmpl[] = "/tmp/noxmergefuzz-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    s_outer = tmpl;
    s_scratch = s_outer + "/scratch";
    atexit([] { sysfolders_deletetree(s_outer.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    long flags = data[0] & 3;
    mkdir(s_scratch.c_str(), 0755);
    mkdir((s_scratch + "/disk").c_str(), 0755);
    mkdir((s_scratch + "/dest").c_str(), 0755);
    put(s_scratch + "/disk/a.txt", "disk a");
    put(s_scratch + "/disk/main.json", "{}");
    put(s_scratch + "/disk/b.noxpat", "disk b");
    short disk = folder_id(s_scratch + "/disk"), dest = folder_id(s_scratch + "/dest");
    if (!disk || !dest) abort();
    path_setdefault(disk, 0);
    long before = xpcoll_count_internal();
    xpcoll_setnextvolid_internal(10);
    t_sysfile *f = nullptr;
    if (sysfile_openptrsize((char *)data + 1, size - 1, 0, &f) || !f) return 0;
    t_xpcoll *x = xpcoll_opensysfile("fuzz.kzc", NOX_FOURCC('k', 'z', '@', 'c'), f, 0, 0, nullptr);
    if (!x) {
        sysfile_close(f);
    } else {
        // Decryptors are outside classes made by name: not made from fuzzed names.
        bool decrypts = false;
        for (long i = 0; i < xpcoll_getnumentries(x); ++i)
            if (!nox_xpcoll::details(x, xpcoll_getentry(x, i)).decryptor.empty()) decrypts = true;
        if (!decrypts) {
            xpcoll_initmerge(x, flags);
            xpcoll_numconflicts(x);
            if (xpcoll_getnumentries(x) > 0) xpcentry_setmergeaction(xpcoll_getentry(x, 0), data[0] >> 4 & 3);
            xpcoll_numunresolvedconflicts(x);
            xpcoll_merge(x, nullptr, dest, (data[0] & 4) ? "" : "devfiles", flags);
        }
        xpcoll_free_internal(x);
    }
    if (xpcoll_count_internal() != before) __builtin_trap();
    if (!outer_is_clean()) __builtin_trap(); // the merge wrote outside its folder
    // The device folder a merge added to the search path goes with the scratch folder.
    for (t_pathlink **l = path_getsearchlist(); l && *l;) {
        t_pathlink *e = *l;
        char full[MAX_PATH_CHARS];
        if (!path_toabsolutesystempath(e->id, "", full) && !strncmp(full, s_outer.c_str(), s_outer.size())) {
            path_remove(path_getsearchlist(), e->id, 1);
            continue;
        }
        l = &e->next;
    }
    path_setdefault(0, 0);
    sysfolders_deletetree(s_scratch.c_str());
    nox_test_console_clear();
    return 0;
}
