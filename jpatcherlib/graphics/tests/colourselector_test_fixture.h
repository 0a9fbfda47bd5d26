// A scratch preferences folder for each test (XDG_CONFIG_HOME in a temporary folder) and the
// shared swatch list back at its defaults.
#ifndef NOX_JPATCHERLIB_GRAPHICS_TESTS_COLOURSELECTOR_TEST_FIXTURE_H
#define NOX_JPATCHERLIB_GRAPHICS_TESTS_COLOURSELECTOR_TEST_FIXTURE_H

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/files/filedialog.h"
#include "core/files/path.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "jpatcherlib/graphics/swatches.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"
#include "system/sysfolders.h"
#include "tests/support/scratch_preferences.h"

class SwatchesTest : public GraphicsTest {
protected:
    std::unique_ptr<ScratchPreferences> scratch;
    std::string root;
    void SetUp() override
    {
        GraphicsTest::SetUp();
        scratch = std::make_unique<ScratchPreferences>("/tmp/noxswatches-XXXXXX");
        ASSERT_TRUE(scratch->ok());
        root = scratch->root();
        swatches_reset_internal();
    }
    void TearDown() override
    {
        if (!scratch)
            return; // skipped before the scratch folder was made
        filedialog_sethooks(nullptr);
        swatches_reset_internal();
        scratch.reset();
    }
    // The preferences folder's id and its name on disk.
    short prefs(std::string *dir = nullptr)
    {
        const short path = scratch->folder(dir);
        EXPECT_NE(path, 0);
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
