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

    // Points XDG_CONFIG_HOME (where the preferences folder lives) at the scratch folder, or at a
    // folder inside it, until the test ends: TearDown puts the former value back.
    void use_as_config_home(const std::string &rel = "")
    {
        if (!config_home_taken) {
            const char *old = getenv("XDG_CONFIG_HOME");
            had_config_home = old != nullptr;
            saved_config_home = old ? old : "";
            config_home_taken = true;
        }
        setenv("XDG_CONFIG_HOME", (rel.empty() ? root : root + "/" + rel).c_str(), 1);
    }

    void TearDown() override
    {
        if (config_home_taken) {
            if (had_config_home)
                setenv("XDG_CONFIG_HOME", saved_config_home.c_str(), 1);
            else
                unsetenv("XDG_CONFIG_HOME");
            config_home_taken = false;
        }
        sysfolders_deletetree(root.c_str());
    }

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

  private:
    std::string saved_config_home;
    bool had_config_home = false;
    bool config_home_taken = false;
};

#endif
