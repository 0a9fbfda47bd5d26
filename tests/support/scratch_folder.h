// A test fixture with a scratch folder of its own under /tmp, deleted with all it holds after
// each test, and small helpers to write, read and look for files in it.
#ifndef NOX_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define NOX_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "system/sysfolders.h"

class ScratchFolderTest : public ::testing::Test
{
  protected:
    std::string root; // canonical path of the scratch folder

    // Makes the scratch folder from a mkdtemp template ("/tmp/name-XXXXXX"); false on failure.
    bool make_root(const char *pattern)
    {
        std::vector<char> tmpl(pattern, pattern + std::char_traits<char>::length(pattern) + 1);
        if (!mkdtemp(tmpl.data()))
            return false;
        char *real = realpath(tmpl.data(), nullptr);
        if (!real)
            return false;
        root = real;
        free(real);
        return true;
    }

    void TearDown() override { sysfolders_deletetree(root.c_str()); }

    void write(const std::string &rel, const std::string &content)
    {
        std::ofstream f(root + "/" + rel, std::ios::binary);
        f << content;
    }

    std::string read(const std::string &rel)
    {
        std::ifstream f(root + "/" + rel, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    bool exists(const std::string &rel)
    {
        struct stat st;
        return lstat((root + "/" + rel).c_str(), &st) == 0;
    }
};

#endif
