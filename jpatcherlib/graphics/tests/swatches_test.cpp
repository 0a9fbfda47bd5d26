// The shared swatch list: defaults, reading with its fallbacks, writing at shut-down, and the
// selector's save and load through the dialog service.
#include <cmath>
#include <sys/stat.h>

#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jcolourselector.h"
#include "jpatcherlib/graphics/tests/colourselector_test_fixture.h"

namespace {

// Reads swatch i from the shared list into a local copy.
t_jrgba swatch(long i)
{
    t_jrgba c;
    swatches_get(i, &c);
    return c;
}

void expectColour(const t_jrgba &c, double r, double g, double b, double a)
{
    // The tolerance covers colours given as n / 255.
    EXPECT_NEAR(c.red, r, 1e-6);
    EXPECT_NEAR(c.green, g, 1e-6);
    EXPECT_NEAR(c.blue, b, 1e-6);
    EXPECT_NEAR(c.alpha, a, 1e-6);
}

// Swatch entries as JSON, each colour given as its four numbers.
std::string entries(int count, double base)
{
    std::string s;
    for (int i = 0; i < count; i++) {
        char e[96];
        // Each entry's red is base + i * 0.001, so entries(2, 0.1) gives reds 0.1 and 0.101, with
        // a comma before every entry but the first.
        std::snprintf(e, sizeof e, "%s{\"color\":[%g,0.5,0.25,1]}", i ? "," : "", base + i * 0.001);
        s += e;
    }
    return s;
}

TEST_F(SwatchesTest, WithoutAFileTheDefaultListIsShown)
{
    swatches_ensureloaded();
    expectColour(swatch(0), 0, 0, 0, 1);
    expectColour(swatch(1), 1, 1, 1, 1);
    // Indices 52 and 53 hold colours given as decimals; the other defaults checked here are given
    // in 255ths.
    expectColour(swatch(52), 0.96, 0.44, 0.48, 1);
    expectColour(swatch(53), 0.28, 0.92, 0.64, 1);
    expectColour(swatch(55), 189 / 255.0, 47 / 255.0, 193 / 255.0, 1);
    // All 56, spot-checked across the table's columns.
    expectColour(swatch(14), 37 / 255.0, 19 / 255.0, 96 / 255.0, 1);
    expectColour(swatch(28), 172 / 255.0, 209 / 255.0, 146 / 255.0, 1);
    expectColour(swatch(42), 95 / 255.0, 112 / 255.0, 90 / 255.0, 1);
    for (long i = 0; i < SWATCHES_COUNT; i++)
        EXPECT_EQ(swatch(i).alpha, 1.0) << i;
    // Loading the defaults does not count as a change.
    EXPECT_FALSE(swatches_changed());
    // Out of range answers black and stores nothing.
    t_jrgba red = {1, 0, 0, 1};
    // Indices 56 and -1 are out of range and are refused.
    swatches_set(56, &red);
    swatches_set(-1, &red);
    EXPECT_FALSE(swatches_changed());
    expectColour(swatch(99), 0, 0, 0, 1);
}

TEST_F(SwatchesTest, ReadingTakesWhatTheFileGivesAndFallsBack)
{
    std::string dir;
    short path = prefs(&dir);
    struct Case {
        const char *what;
        std::string main, old; // file texts; empty: no file
        // Swatch 0's red tells the source: 0.1 from the main file, 0.6 from the old file, 0 from
        // the defaults, whose first colour is black.
        int expect_first;      // which file's colours swatch 1 shows: 0 defaults, 1 main, 2 old
    } cases[] = {
        {"the main file", "{\"swatches\":[" + entries(2, 0.1) + "]}", "{\"swatches\":[" + entries(2, 0.6) + "]}", 1},
        {"empty array falls back", "{\"swatches\":[]}", "{\"swatches\":[" + entries(2, 0.6) + "]}", 2},
        {"missing key falls back", "{\"other\":1}", "{\"swatches\":[" + entries(2, 0.6) + "]}", 2},
        {"not JSON falls back", "{\"swatches\":[", "{\"swatches\":[" + entries(2, 0.6) + "]}", 2},
        {"no main file", "", "{\"swatches\":[" + entries(2, 0.6) + "]}", 2},
        {"neither usable", "{\"swatches\":[]}", "[1,2", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed and the list is reset, so no case sees the previous case's list
        // or files.
        swatches_reset_internal();
        std::remove((dir + "/" SWATCHES_FILENAME).c_str());
        std::remove((dir + "/" SWATCHES_OLDFILENAME).c_str());
        if (!c.main.empty())
            writeFile(dir + "/" SWATCHES_FILENAME, c.main);
        if (!c.old.empty())
            writeFile(dir + "/" SWATCHES_OLDFILENAME, c.old);
        swatches_ensureloaded();
        const double want = c.expect_first == 1 ? 0.1 : c.expect_first == 2 ? 0.6 : 0.0;
        EXPECT_NEAR(swatch(0).red, want, 1e-6);
        // Every file gives two entries, so swatch 2 keeps its default grey.
        expectColour(swatch(2), 219 / 255.0, 219 / 255.0, 219 / 255.0, 1); // beyond the file's entries
        // Reading from a file does not mark the list changed either.
        EXPECT_FALSE(swatches_changed());
    }
    (void)path;
}

TEST_F(SwatchesTest, ShortEntriesAreSkippedAndLongFilesGiveTheirFirst56)
{
    std::string dir;
    short path = prefs(&dir);
    writeFile(dir + "/short.json", "{\"swatches\":[{\"color\":[0.1,0.2,0.3,0.4]},{\"color\":[0.5,0.5,0.5,0.5]},"
                                   "{\"color\":[0.9,0.9,0.9]},7,{\"nocolor\":[1,1,1,1]},{\"color\":[0,0,1,1,9]}]}");
    // The read succeeds with 0 although some entries are unusable.
    EXPECT_EQ(swatches_read("short.json", path), 0);
    expectColour(swatch(0), 0.1, 0.2, 0.3, 0.4);
    expectColour(swatch(1), 0.5, 0.5, 0.5, 0.5);
    // A skipped entry still uses up its index: entry 3 (the bare 7) leaves swatch 3 alone rather
    // than shifting later entries down.
    expectColour(swatch(2), 219 / 255.0, 219 / 255.0, 219 / 255.0, 1); // three numbers: kept
    expectColour(swatch(3), 211 / 255.0, 211 / 255.0, 211 / 255.0, 1); // not a dictionary: kept
    expectColour(swatch(4), 177 / 255.0, 177 / 255.0, 177 / 255.0, 1); // no "color": kept
    // A colour of five numbers uses its first four.
    expectColour(swatch(5), 0, 0, 1, 1);                               // extra numbers ignored

    swatches_reset_internal();
    writeFile(dir + "/long.json", "{\"swatches\":[" + entries(60, 0.2) + "]}");
    EXPECT_EQ(swatches_read("long.json", path), 0);
    // Of 60 entries only the first 56 are taken: the last, index 55, has red 0.2 + 0.055 = 0.255.
    EXPECT_NEAR(swatch(55).red, 0.2 + 55 * 0.001, 1e-6);
    // A missing file answers -1.
    EXPECT_EQ(swatches_read("missing.json", path), -1);
    EXPECT_NEAR(swatch(0).red, 0.2, 1e-6); // a failed read keeps the list
}

TEST_F(SwatchesTest, ShutDownWritesOnlyAChangedList)
{
    std::string dir;
    prefs(&dir);
    const std::string file = dir + "/" SWATCHES_FILENAME;
    swatches_ensureloaded();
    // The list is unchanged after loading the defaults, so no file appears.
    swatches_shutdown();
    EXPECT_FALSE(exists(file));

    t_jrgba c = {0.25, 0.5, 0.75, 0.125};
    swatches_set(4, &c);
    EXPECT_TRUE(swatches_changed());
    swatches_shutdown();
    ASSERT_TRUE(exists(file));

    // The file holds {"swatches":[{"color":[r,g,b,a]}, ...]} with 56 entries, and reads back.
    t_dictionary *d = nullptr;
    // Called without an argument, prefs() gives the same path as the one the shut-down wrote to.
    ASSERT_EQ(dictionary_read(SWATCHES_FILENAME, prefs(), &d), NOX_ERR_NONE);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dictionary_getentrycount(d), 1);
    long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("swatches"), &n, &av), NOX_ERR_NONE);
    EXPECT_EQ(n, 56);
    long cn = 0;
    t_atom *cv = nullptr;
    // Entry 4 is a dictionary whose "color" holds four numbers; alpha 0.125 is exact in binary, so
    // DOUBLE_EQ holds.
    ASSERT_EQ(dictionary_getatoms(reinterpret_cast<t_dictionary *>(atom_getobj(av + 4)), gensym("color"), &cn, &cv),
              NOX_ERR_NONE);
    ASSERT_EQ(cn, 4);
    EXPECT_DOUBLE_EQ(atom_getfloat(cv + 3), 0.125);
    object_free(d);
    EXPECT_NE(readFile(file).find("\"color\""), std::string::npos);

    swatches_reset_internal();
    swatches_ensureloaded();
    // A fresh load reads the written file back.
    expectColour(swatch(4), 0.25, 0.5, 0.75, 0.125);
}

TEST_F(SwatchesTest, NoPreferencesFolderMeansNoReadingAndNoWriting)
{
    // The configuration home is a plain file: no preferences folder can be made under it.
    const std::string blocker = root + "/blocked";
    writeFile(blocker, "x");
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    // Runs after each change of XDG_CONFIG_HOME, before the preferences path is asked for again.
    preferences_testforget();
    short path = 0;
    // A non-zero answer means no preferences folder could be had.
    ASSERT_NE(preferences_path(nullptr, 1, &path), 0);
    swatches_ensureloaded();
    t_jrgba c = {0.25, 0.5, 0.75, 1};
    swatches_set(0, &c);
    swatches_shutdown(); // must neither crash nor write anywhere
    struct stat st;
    // The blocker is still a plain file: the shut-down neither removed it nor made a folder in its
    // place.
    EXPECT_EQ(stat(blocker.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Restores the test root for the tests that follow.
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    preferences_testforget();
}

// ---- the selector's save and load through scripted dialogs ----------------------------------

short g_folder = 0;
// Shared with the scripted dialogs: the name they answer with, and the default name the save
// dialog was offered.
std::string g_chosen, g_proposed;
// Answers as if the user picked g_chosen in g_folder, with a fixed type code; 0 means chosen.
short scripted_get(char *name, short *path, uint32_t *type, const uint32_t *, short, short, const char *, const char *)
{
    std::snprintf(name, MAX_PATH_CHARS, "%s", g_chosen.c_str());
    *path = g_folder;
    *type = 0x4A534F4E;
    return 0;
}
// Records the offered default name, or the incoming name when none or an empty one is offered,
// then answers like scripted_get.
short scripted_save(char *name, short *path, uint32_t *type, const uint32_t *, short, short, const char *defaultname,
                    const char *, const char *, char)
{
    g_proposed = defaultname ? defaultname : name;
    if (g_proposed.empty())
        g_proposed = name;
    std::snprintf(name, MAX_PATH_CHARS, "%s", g_chosen.c_str());
    *path = g_folder;
    *type = 0x4A534F4E;
    return 0;
}
// Answers 1 without filling anything, which the test below treats as a cancel.
short cancelled_get(char *, short *, uint32_t *, const uint32_t *, short, short, const char *, const char *) { return 1; }

TEST_F(SwatchesTest, SaveWritesTheChosenFileAndLoadMarksTheListChangedEvenWhenUnreadable)
{
    std::string dir;
    g_folder = prefs(&dir);
    ColourSelectorWithSwatches sel(31, 4, 7);
    // No third hook is set.
    t_filedialog_hooks hooks{scripted_get, scripted_save, nullptr};
    filedialog_sethooks(&hooks);

    t_jrgba c = {0.1, 0.2, 0.3, 1};
    swatches_set(10, &c);
    g_chosen = "mine.noxswatches";
    // Button 6 saves: the dialog is offered SWATCHES_UNTITLED, and the file lands under the chosen
    // name.
    sel.buttonClicked(sel.getButton(6));
    EXPECT_EQ(g_proposed, SWATCHES_UNTITLED);
    ASSERT_TRUE(exists(dir + "/mine.noxswatches"));

    // Loading the saved file brings its colours back.
    swatches_reset_internal();
    // Button 5 loads. Unlike swatches_ensureloaded, a load through the selector marks the list
    // changed.
    sel.buttonClicked(sel.getButton(5));
    expectColour(swatch(10), 0.1, 0.2, 0.3, 1);
    EXPECT_TRUE(swatches_changed());

    // An unreadable choice keeps the colours and still marks the list changed.
    swatches_reset_internal();
    swatches_ensureloaded();
    writeFile(dir + "/broken.noxswatches", "{\"swatches\": [");
    g_chosen = "broken.noxswatches";
    sel.loadFile();
    EXPECT_TRUE(swatches_changed());
    // Swatch 10 keeps its default colour.
    expectColour(swatch(10), 151 / 255.0, 71 / 255.0, 124 / 255.0, 1);

    // A cancelled dialog changes nothing.
    swatches_reset_internal();
    swatches_ensureloaded();
    t_filedialog_hooks cancel{cancelled_get, nullptr, nullptr};
    // Only the get hook is set for the cancelled load.
    filedialog_sethooks(&cancel);
    sel.loadFile();
    EXPECT_FALSE(swatches_changed());
}

} // namespace
