// Clues: the clue table read from the clue file, the kept texts and the clue window's preferences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jclue.h"
#include "core/shell/nox.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace clue_test {

namespace
{

// Shorthand for gensym, used for every class, id and attribute name the tests pass.
t_symbol *S(const char *s)
{
    return gensym(s);
}

// The clue file's text. Besides two ordinary entries, it holds an element without "id", an element
// that is not a dictionary, an entry without "class" and a class listed twice. ReadsTheClueFile
// checks each of these against the table.
const char *kClues = R"({"clues": [
  {"class": "commands", "elements": [{"id": "quit", "head": "Quit", "text": "Leaves the program"},
                                     {"id": "copy", "text": "Copies the selection"},
                                     {"head": "No id", "text": "skipped"},
                                     "not a dictionary"]},
  {"elements": [{"id": "orphan", "text": "a class without a name"}]},
  {"class": "noxwindow", "elements": [{"id": "first", "text": "first"}]},
  {"class": "noxwindow", "elements": [{"id": "second", "text": "second"}]}]})";

class ClueTest : public ScratchFolderTest
{
  protected:
    // Boots the test kernel, makes a scratch root and registers the ".json" extension under the
    // JSON type. The app folder exists but stays empty until install() fills it.
    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/noxclue-XXXXXX"));
        fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
        mkdir((root + "/app").c_str(), 0755);
    }

    void TearDown() override
    {
        // Unhooks the recorder and empties the table first, so a later test neither writes into
        // g_written nor sees this test's clues. The app folder is reset before the scratch root is
        // removed.
        jclue_setwritehook(nullptr);
        jclue_cleartable();
        path_setappfolder_internal(nullptr);
        ScratchFolderTest::TearDown();
    }

    // The two flags give the three setups the tests use: no interfaces folder, a folder without
    // the file, or both. The app folder is set before jclue_initclass, which reads the table from
    // it.
    void install(bool folder, bool file)
    {
        if (folder) mkdir((root + "/app/interfaces").c_str(), 0755);
        if (file) write("app/interfaces/noxclues.json", kClues);
        path_setappfolder_internal((root + "/app").c_str());
        jclue_initclass();
    }

    static std::pair<std::string, std::string> lookup(const char *cls, const char *id)
    {
        // Both outputs start as "untouched", so a lookup that does not write them shows that text
        // instead of a value.
        t_symbol *head = S("untouched"), *text = S("untouched");
        jclue_getmessage(S(cls), S(id), &head, &text);
        return {head->name, text->name};
    }
};

TEST_F(ClueTest, ReadsTheClueFile)
{
    install(true, true);
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(lookup("commands", "quit"), P("Quit", "Leaves the program"));
    EXPECT_EQ(lookup("commands", "copy"), P("", "Copies the selection")); // no "head": an empty headline
    EXPECT_EQ(lookup("commands", "No id"), P("untouched", "untouched"));  // elements without "id" are skipped
    EXPECT_EQ(lookup("commands", "nosuch"), P("untouched", "untouched"));
    EXPECT_EQ(lookup("nosuchclass", "quit"), P("untouched", "untouched"));
    // A class listed twice keeps its later entry, whole.
    EXPECT_EQ(lookup("noxwindow", "second"), P("", "second"));
    EXPECT_EQ(lookup("noxwindow", "first"), P("untouched", "untouched"));
    // With null output pointers, only the return tells the cases apart: 0 when found, -1 when not.
    EXPECT_EQ(jclue_getmessage(S("commands"), S("quit"), nullptr, nullptr), 0);
    EXPECT_EQ(jclue_getmessage(S("commands"), S("nosuch"), nullptr, nullptr), -1);
}

TEST_F(ClueTest, NoFolderOrNoFileLeavesAnEmptyTable)
{
    // The first pass has no interfaces folder and the second has a folder without the file. The
    // app folder is reset at the end of each pass, so the next install starts with none set.
    for (bool folder : {false, true}) {
        install(folder, false);
        EXPECT_EQ(lookup("commands", "quit").first, "untouched") << folder;
        path_setappfolder_internal(nullptr);
    }
}

std::vector<std::string> g_written;
// Records each write the clue window is handed as "flag|head|text", in order.
void written(long flag, const char *head, const char *text)
{
    g_written.push_back(std::to_string(flag) + "|" + head + "|" + text);
}

TEST_F(ClueTest, WritingKeepsTextsAndTheUserTextFlag)
{
    install(true, true);
    g_written.clear();
    jclue_setwritehook(written);
    jclue_writetext(1, "Note", "a box annotation");
    EXPECT_STREQ(jclue_getheadline(), "Note");
    EXPECT_EQ(jclue_getusertext(), 1);
    jclue_clear(); // keeps the user-text flag of the text it clears
    // This clear reaches the hook as "1||": the kept flag with empty texts.
    EXPECT_STREQ(jclue_gettext(), "");
    EXPECT_EQ(jclue_getusertext(), 1);
    // The hook receives 1 here, not -5: a negative flag is replaced by the kept one.
    jclue_writetext(-5, "Again", "negative keeps the flag");
    EXPECT_EQ(jclue_getusertext(), 1);
    jclue_writemessage(S("commands"), S("quit")); // a clue from the table is system text
    EXPECT_EQ(jclue_getusertext(), 0);
    EXPECT_STREQ(jclue_gettext(), "Leaves the program");
    jclue_writemessage(S("commands"), S("nosuch")); // not found: nothing written
    // The kept texts may be passed back.
    jclue_writetext(0, jclue_getheadline(), jclue_gettext());
    jclue_writetext(0, nullptr, nullptr);
    // The failed lookup adds no entry. The two "0|Quit|Leaves the program" entries are the table's
    // clue and the same kept texts passed back. The null texts arrive as empty strings.
    EXPECT_EQ(g_written,
              (std::vector<std::string>{"1|Note|a box annotation", "1||", "1|Again|negative keeps the flag",
                                        "0|Quit|Leaves the program", "0|Quit|Leaves the program", "0||"}));
}

// Sets a preference of nox from numbers and reads it back.
std::vector<double> roundtrip(const char *name, std::vector<double> values)
{
    // The values go in as float atoms. getvalueof allocates the returned array, which is freed
    // here, and an ac left at 0 gives an empty vector.
    t_object *nox = nox_get();
    std::vector<t_atom> av(values.size());
    for (size_t i = 0; i < values.size(); i++)
        atom_setfloat(&av[i], values[i]);
    object_attr_setvalueof(nox, S(name), static_cast<long>(av.size()), av.data());
    long ac = 0;
    t_atom *out = nullptr;
    object_attr_getvalueof(nox, S(name), &ac, &out);
    std::vector<double> got;
    for (long i = 0; i < ac; i++)
        got.push_back(atom_getfloat(out + i));
    if (out) sysmem_freeptr(out);
    return got;
}

TEST_F(ClueTest, PreferencesOfTheClueWindow)
{
    // A folder without a clue file, so only the preferences held on the nox object are exercised.
    install(true, false);
    ASSERT_NE(nox_get(), nullptr);
    // Width and height are at least 50.
    EXPECT_EQ(roundtrip("cluewindow_rect", {10, 20, 20, 300}), (std::vector<double>{10, 20, 50, 300}));
    // The negative height -3 is raised to 50 like the width 20 above; the 400 width is kept as
    // given.
    EXPECT_EQ(roundtrip("cluewindow_rect", {1, 2, 400, -3}), (std::vector<double>{1, 2, 400, 50}));
    EXPECT_EQ(roundtrip("cluewindow_rect", {5}), (std::vector<double>{1, 2, 400, 50})); // too few: unchanged
    // jclue_getrect reads the stored rectangle, so its width is the 400 that the rejected
    // one-value call left in place.
    double rect[4];
    jclue_getrect(rect);
    EXPECT_EQ(rect[2], 400);
    // Colour components are held to at most 1: the third value 2 comes back as 1.
    EXPECT_EQ(roundtrip("cluewindow_textcolor", {0.5, 0.25, 2, 1}), (std::vector<double>{0.5, 0.25, 1, 1}));
    EXPECT_EQ(roundtrip("cluewindow_anncolor", {1, 0.5, 0.5, 1}), (std::vector<double>{1, 0.5, 0.5, 1}));
    double bg[4];
    jclue_getcolor("bgcolor", bg);
    // This test sets no background colour, so the getter reports the kept value, whose third
    // component is 206 of 255.
    EXPECT_NEAR(bg[2], 206. / 255., 1e-9);
    // The start-up flag is the option byte.
    t_atom one;
    atom_setlong(&one, 1);
    // Saves the global byte and restores it afterwards, so the attribute change does not carry
    // into other tests.
    char saved = g_clue_startupwind;
    object_attr_setvalueof(nox_get(), S("cluewindow_startup"), 1, &one);
    EXPECT_EQ(g_clue_startupwind, 1);
    g_clue_startupwind = saved;
}

} // namespace

}  // namespace clue_test
