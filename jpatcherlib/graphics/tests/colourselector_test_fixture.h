// A scratch preferences folder for each test (XDG_CONFIG_HOME in a temporary folder) and the
// shared swatch list back at its defaults.
#ifndef NOX_JPATCHERLIB_GRAPHICS_TESTS_COLOURSELECTOR_TEST_FIXTURE_H
#define NOX_JPATCHERLIB_GRAPHICS_TESTS_COLOURSELECTOR_TEST_FIXTURE_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/files/filedialog.h"
#include "core/files/path.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "jpatcherlib/graphics/swatches.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"
#include "system/sysfolders.h"

class SwatchesTest : public GraphicsTest {
protected:
    std::string root, saved_xdg;
    bool had_xdg = false;
    void SetUp() override
    {
        GraphicsTest::SetUp();
        char tmpl[] = "/tmp/noxswatches-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        char *real = realpath(tmpl, nullptr);
        root = real;
        free(real);
        if (const char *x = getenv("XDG_CONFIG_HOME")) {
            had_xdg = true;
            saved_xdg = x;
        }
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        preferences_testforget();
        swatches_reset_internal();
    }
    void TearDown() override
    {
        if (root.empty())
            return; // skipped before the scratch folder was made
        filedialog_sethooks(nullptr);
        swatches_reset_internal();
        preferences_testforget();
        if (had_xdg)
            setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        sysfolders_deletetree(root.c_str());
    }
    // The preferences folder's id and its name on disk.
    short prefs(std::string *dir = nullptr)
    {
        short path = 0;
        EXPECT_EQ(preferences_path(nullptr, 1, &path), 0);
        if (dir) {
            char out[MAX_PATH_CHARS] = "";
            path_toabsolutesystempath(path, "", out);
            *dir = out;
            if (!dir->empty() && dir->back() == '/')
                dir->pop_back();
        }
        return path;
    }
    void writeFile(const std::string &file, const std::string &text)
    {
        std::ofstream(file) << text;
    }
    static std::string readFile(const std::string &file)
    {
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool exists(const std::string &file) { return std::ifstream(file).good(); }
};

#endif
