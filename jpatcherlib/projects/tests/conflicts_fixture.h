// A collective for the conflicts window's tests, in a scratch folder of its own: "same.txt" matches
// its disk file; "newer.txt" is newer in the collective; "sizes.txt" has the disk file's date and
// another size (4 bytes in the collective, 9 on disk). The disk folder is the default path, and the
// collective is prepared for merging and held by a reference.
#ifndef NOX_PROJECTS_TESTS_CONFLICTS_FIXTURE_H
#define NOX_PROJECTS_TESTS_CONFLICTS_FIXTURE_H

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "core/kernel/sysmem.h"

struct ConflictsFixture {
    std::string root;
    t_xpcoll *c = nullptr;

    // The collective, or null when a step failed.
    t_xpcoll *make()
    {
        constexpr t_atom_long D = 3900000000LL; // a date in 2027
        char tmpl[] = "/tmp/noxconflicts-XXXXXX";
        if (!mkdtemp(tmpl)) return nullptr;
        root = std::filesystem::canonical(tmpl).string();
        std::filesystem::create_directories(root + "/disk");
        std::filesystem::create_directories(root + "/coll");
        short disk = 0, at = 0;
        char name[MAX_PATH_CHARS] = "";
        if (path_frompathname((root + "/disk").c_str(), &disk, name) || path_frompathname((root + "/coll").c_str(), &at, name))
            return nullptr;
        path_setdefault(disk, 0);
        const struct {
            const char *name, *ondisk, *incoll;
            t_atom_long entrydate;
        } files[] = {{"same.txt", "same", "same", D}, {"newer.txt", "old", "new in coll", D + 100},
                     {"sizes.txt", "disk size", "size", D}};
        t_xpcoll *w = nullptr;
        if (xpcoll_beginwrite("c.kzc", at, &w)) return nullptr;
        for (const auto &f : files) {
            std::ofstream(root + "/disk/" + f.name) << f.ondisk;
            path_setfilemoddate(f.name, disk, D);
            size_t n = strlen(f.incoll);
            t_handle h = sysmem_newhandle(static_cast<long>(n));
            memcpy(*h, f.incoll, n);
            xpcoll_addhandle(w, h, f.name, NOX_FOURCC('T', 'E', 'X', 'T'), 0, 0, 0, f.entrydate);
            sysmem_freehandle(h);
        }
        if (xpcoll_endwrite(w)) return nullptr;
        xpcoll_free_internal(w);
        c = xpcoll_open("c.kzc", at, NOX_FOURCC('k', 'z', '@', 'c'), 0, 0, nullptr);
        if (!c) return nullptr;
        xpcoll_reference(c);
        xpcoll_initmerge(c, 0);
        return c;
    }
    void release()
    {
        if (c) xpcoll_dereference(c);
        c = nullptr;
        xpcoll_freeall_internal();
        if (!root.empty()) std::filesystem::remove_all(root);
        root.clear();
    }
};

#endif
