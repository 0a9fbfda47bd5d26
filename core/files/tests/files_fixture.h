// A scratch folder for file tests, with the user's folders pointed into it.
#ifndef NOX_FILES_TESTS_FILES_FIXTURE_H
#define NOX_FILES_TESTS_FILES_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "system/sysfolders.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

class FilesTest : public ScratchFolderTest
{
  protected:
    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/noxfiles-XXXXXX"));
        mkdir((root + "/home").c_str(), 0755);
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", (root + "/home/Desktop").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (root + "/home/Documents").c_str(), 1);
        nox_test_console_clear();
    }

    std::string mkdirs(const std::string &rel)
    {
        std::string p = root;
        std::stringstream ss(rel);
        std::string part;
        while (std::getline(ss, part, '/')) {
            p += "/" + part;
            mkdir(p.c_str(), 0755);
        }
        return p;
    }

    // The path id of a folder under the scratch folder.
    short folder(const std::string &rel)
    {
        std::string p = rel.empty() ? root : root + "/" + rel;
        t_sysref r;
        if (sysref_frompath(&r, p.c_str())) return 0;
        return path_fromfsref(&r);
    }

    // Whether a folder under the scratch folder is an entry of the list (the search list by default).
    bool listed(const std::string &rel, t_pathlink **list = path_getsearchlist())
    {
        short id = folder(rel);
        for (t_pathlink *e = list ? *list : nullptr; e; e = e->next)
            if (e->id == id) return true;
        return false;
    }
};

#endif
