// The box colour table and the legacy palette: look-ups, `nox`'s "boxcolor" and "getboxcolor",
// and the table's round trip through "noxboxcolors.txt".
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/graphics/boxcolor.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_atom L(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

t_atom Sym(const char *s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

void send(const char *sel, std::vector<t_atom> atoms)
{
    typedmess(S("nox")->thing, S(sel), static_cast<long>(atoms.size()), atoms.data());
}

std::vector<std::string> g_heard;

void *heard(t_object *, t_symbol *s, long ac, t_atom *av)
{
    std::string line = s->name;
    for (long i = 0; i < ac; i++)
        line += " " + std::to_string(atom_getlong(av + i));
    g_heard.push_back(line);
    return nullptr;
}

t_rgbcolor16 entry(long i)
{
    // Read without the bug line: the first index whose colour is this entry's is the entry when
    // the table has no duplicates; here a plain copy through box_getcolor, console cleared after.
    t_rgbcolor16 c = {1, 2, 3};
    box_getcolor(nullptr, i, &c);
    nox_test_console_take();
    return c;
}

bool same(t_rgbcolor16 a, t_rgbcolor16 b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Points the preferences folder into a scratch folder, and starts each test with the defaults.
class BoxColorTest : public ScratchFolderTest {
protected:
    t_object *rec = nullptr;

    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/nox-boxcolor-XXXXXX"));
        use_as_config_home();
        preferences_testforget();
        boxcolor_testreset();
        static t_noxclass *c = nullptr;
        if (!c) {
            c = class_new("boxcolortestrec", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_addmethod(c, M(heard), "anything", atomtype_gimme, 0);
            class_register(S("nobox"), c);
        }
        rec = static_cast<t_object *>(object_alloc(c));
        S("boxcolor_reply")->thing = rec;
        g_heard.clear();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        S("boxcolor_reply")->thing = nullptr;
        object_free(rec);
        boxcolor_testreset();
        preferences_testforget();
        nox_test_console_clear();
        ScratchFolderTest::TearDown();
    }
    bool file_exists(const std::string &rel) { return access((root + "/" + rel).c_str(), F_OK) == 0; }
};

TEST(BoxColorTables, PaletteAndBoxColourLookUps)
{
    nox_test_boot();
    boxcolor_testreset();
    struct P {
        long index;
        t_rgbcolor16 want;
    } palette[] = {{0, {0xffff, 0xffff, 0xffff}}, {1, {0, 0, 0}},          {24, {0xaaaa, 0xaaaa, 0xaaaa}},
                   {16, {0xffff, 0x5d00, 0xd700}}, {39, {0x7000, 0x1c69, 0x4d6b}}, {47, {0x5eb3, 0xcddd, 0xcddd}}};
    for (const P &k : palette) {
        t_rgbcolor16 c = {1, 2, 3}, d = {1, 2, 3};
        palette_getcolor(nullptr, k.index, &c);
        patcher_getcolor(nullptr, k.index, &d);
        EXPECT_TRUE(same(c, k.want)) << k.index;
        EXPECT_TRUE(same(d, k.want)) << k.index;
    }
    // Outside the tables nothing is copied (and box_getcolor posts nothing).
    nox_test_console_clear();
    for (long i : {-1L, 48L, 1000L}) {
        t_rgbcolor16 c = {1, 2, 3};
        palette_getcolor(nullptr, i, &c);
        EXPECT_TRUE(same(c, {1, 2, 3})) << i;
    }
    for (long i : {-1L, 16L}) {
        t_rgbcolor16 c = {1, 2, 3};
        box_getcolor(nullptr, i, &c);
        EXPECT_TRUE(same(c, {1, 2, 3})) << i;
    }
    EXPECT_TRUE(nox_test_console_take().empty());

    struct R {
        long r, g, b, want;
    } lookups[] = {{0xaaaa, 0xaaaa, 0xaaaa, 0}, {0xaa00, 0xaa00, 0xaa00, -1}, {0xcccc, 0x9c28, 0x6147, 1},
                   {0x9999, 0x9999, 0xffff, 11}, {0xffff, 0x8a3c, 0xd709, 15}, {0xffff, 0x8a3c, 0xd708, -1},
                   {0xffff, 0xffff, 0xffff, -1}, {-1, -1, -1, -1}};
    for (const R &k : lookups)
        EXPECT_EQ(boxcolor_rgb2index(k.r, k.g, k.b), k.want) << k.r << " " << k.g << " " << k.b;
    // Every default entry is found at its own index (no two are equal).
    for (long i = 0; i < BOXCOLOR_COUNT; i++) {
        t_rgbcolor16 c = entry(i);
        EXPECT_EQ(boxcolor_rgb2index(c.red, c.green, c.blue), i);
    }
}

TEST_F(BoxColorTest, BoxcolorSetsTheEntryAndSavesSixteenMessages)
{
    send("boxcolor", {L(3), L(255), L(0), L(0), L(1)});
    EXPECT_TRUE(same(entry(3), {0xffff, 0, 0}));
    std::string text = read("Nox/noxboxcolors.txt");
    std::vector<std::string> lines;
    for (size_t p = 0, nl; (nl = text.find('\n', p)) != std::string::npos; p = nl + 1)
        lines.push_back(text.substr(p, nl - p));
    ASSERT_EQ(lines.size(), 16u) << text;
    EXPECT_EQ(lines[0], "nox boxcolor 0 170 170 170 0;");
    EXPECT_EQ(lines[1], "nox boxcolor 1 204 156 97 0;");
    EXPECT_EQ(lines[3], "nox boxcolor 3 255 0 0 0;");
    EXPECT_EQ(lines[15], "nox boxcolor 15 255 138 215 0;");
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(BoxColorTest, IgnoredIndexesAndTheSaveFlag)
{
    // Entry 0 and indexes outside 1 to 15 change nothing and write nothing, whatever the flag.
    struct Case {
        long index, save;
    } cases[] = {{0, 1}, {16, 1}, {-1, 1}, {100, 0}, {5, 0}};
    for (const Case &k : cases)
        send("boxcolor", {L(k.index), L(1), L(2), L(3), L(k.save)});
    EXPECT_FALSE(file_exists("Nox/noxboxcolors.txt"));
    EXPECT_TRUE(same(entry(0), {0xaaaa, 0xaaaa, 0xaaaa}));
    // With the flag 0 the entry changes all the same; components count modulo 256.
    EXPECT_TRUE(same(entry(5), {0x0101, 0x0202, 0x0303}));
    send("boxcolor", {L(6), L(256 + 12), L(34), L(-200), L(0)});
    EXPECT_TRUE(same(entry(6), {0x0c0c, 0x2222, 0x3838}));
    // A non-zero flag of any value saves.
    send("boxcolor", {L(7), L(1), L(2), L(3), L(-4)});
    EXPECT_TRUE(file_exists("Nox/noxboxcolors.txt"));
}

TEST_F(BoxColorTest, EveryEightBitColourSurvivesASaveAndAStartUp)
{
    send("boxcolor", {L(5), L(12), L(34), L(56), L(1)});
    // Start again: the defaults, then the file.
    boxcolor_testreset();
    EXPECT_EQ(boxcolor_init(), 0);
    EXPECT_TRUE(same(entry(5), {0x0c0c, 0x2222, 0x3838}));
    // Entry 11 went through the file as 153 153 255 and is still 0x9999 0x9999 0xffff.
    EXPECT_TRUE(same(entry(11), {0x9999, 0x9999, 0xffff}));
    EXPECT_EQ(boxcolor_rgb2index(0x9999, 0x9999, 0xffff), 11);
    // Defaults with a low byte of their own come back from the file expanded from the high byte.
    EXPECT_TRUE(same(entry(1), {0xcccc, 0x9c9c, 0x6161}));

    // Lines for entry 0 or outside the table are ignored, and reading never writes the file back
    // (the save flag of a line counts for nothing).
    const std::string lines = "nox boxcolor 0 1 2 3 0;\nnox boxcolor 16 1 2 3 0;\nnox boxcolor 2 1 2 3 1;\n";
    write("Nox/noxboxcolors.txt", lines);
    boxcolor_testreset();
    EXPECT_EQ(boxcolor_init(), 0);
    EXPECT_TRUE(same(entry(0), {0xaaaa, 0xaaaa, 0xaaaa}));
    EXPECT_TRUE(same(entry(2), {0x0101, 0x0202, 0x0303}));
    EXPECT_EQ(read("Nox/noxboxcolors.txt"), lines);
}

TEST_F(BoxColorTest, WithoutAPreferencesFolderNothingIsSavedAndTheDefaultsStay)
{
    // A file where the configuration folder should be: no preferences folder can be made.
    write("blocker", "x");
    setenv("XDG_CONFIG_HOME", (root + "/blocker").c_str(), 1);
    preferences_testforget();
    short p = 0;
    ASSERT_NE(preferences_path(nullptr, 1, &p), 0);
    send("boxcolor", {L(4), L(1), L(2), L(3), L(1)});
    EXPECT_TRUE(same(entry(4), {0x0101, 0x0202, 0x0303}));
    boxcolor_testreset();
    EXPECT_NE(boxcolor_init(), 0);
    EXPECT_TRUE(same(entry(4), {0xffff, 0x9c28, 0x9c28}));
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(BoxColorTest, GetboxcolorRepliesForIndexesZeroToFifteen)
{
    send("getboxcolor", {L(16), Sym("boxcolor_reply")});
    send("getboxcolor", {L(-1), Sym("boxcolor_reply")});
    EXPECT_TRUE(g_heard.empty());
    EXPECT_TRUE(nox_test_console_take().empty());

    send("getboxcolor", {L(0), Sym("boxcolor_reply")});
    EXPECT_EQ(g_heard, (std::vector<std::string>{"list 170 170 170"}));
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"bug: box_getcolor: we need a simple way to do this."}));

    g_heard.clear();
    send("boxcolor", {L(3), L(255), L(0), L(0), L(0)});
    send("getboxcolor", {L(3), Sym("boxcolor_reply")});
    send("getboxcolor", {L(15), Sym("nobody_bound_here")});
    EXPECT_EQ(g_heard, (std::vector<std::string>{"list 255 0 0"}));
}

} // namespace
