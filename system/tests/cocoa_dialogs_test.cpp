// The document-type table and its lookups, wildcard patterns and the open dialog's entry filter,
// and the open, save and folder dialogs answered by the scripted file responder.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/kernel/symbol.h"
#include "core/shell/jmenu.h"
#include "system/cocoa_dialogs.h"
#include "system/cocoa_doctypes.h"
#include "system/cocoa_platform.h"
#include "system/sysalert.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace
{

using nox_system::fourcc;

// Copies each symbol's name text out of the array, in order, so it can be compared with expected
// vectors.
std::vector<std::string> names_of(t_symbol **names, long count)
{
    std::vector<std::string> out;
    for (long i = 0; i < count; i++)
        out.push_back(names[i]->name);
    return out;
}

// Takes the question lines the scripted responder recorded, at most 32. The count is clamped in
// case the take answers more than the array holds.
std::vector<std::string> asked()
{
    const char *lines[32];
    long n = sysalert_script_take(lines, 32);
    return std::vector<std::string>(lines, lines + (n < 32 ? n : 32));
}

// Fixture that boots the test kernel, makes a scratch folder, and clears the script and any file
// responder before and after each test. TearDown also passes an empty table to
// set_document_types_internal, because one test installs its own table.
class DocumentTypesTest : public ScratchFolderTest
{
  protected:
    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/noxdialogs-XXXXXX"));
        sysalert_script_reset();
        sysalert_setfileresponder(nullptr, nullptr);
    }
    void TearDown() override
    {
        nox_system::set_document_types_internal({});
        sysalert_setfileresponder(nullptr, nullptr);
        sysalert_script_reset();
        ScratchFolderTest::TearDown();
    }
    // Answers the path id of a full folder path. path_frompathname must answer 0, and the name it
    // fills is discarded.
    short folder_id(const std::string &full)
    {
        short id = 0;
        char name[MAX_FILENAME_CHARS] = "";
        EXPECT_EQ(path_frompathname(full.c_str(), &id, name), 0) << full;
        return id;
    }
    void mkdir_(const std::string &rel) { ASSERT_EQ(mkdir((root + "/" + rel).c_str(), 0755), 0) << rel; }
    void link_(const std::string &target, const std::string &rel)
    {
        ASSERT_EQ(symlink(target.c_str(), (root + "/" + rel).c_str()), 0) << rel;
    }
};

TEST_F(DocumentTypesTest, LookupsReadTheOneTable)
{
    char ext[COCOA_DOCTYPES_EXTMAX];
    // An unknown type name gives an empty extension.
    cocoa_utils_cfbundletype_extension("Nox Patcher", ext);
    EXPECT_STREQ(ext, "noxpat");
    cocoa_utils_cfbundletype_extension("No Such Type", ext);
    EXPECT_STREQ(ext, "");

    t_symbol *names[COCOA_DOCTYPES_MAXNAMES];
    long n = 0;
    cocoa_utils_extension_to_cfbundletypes("json", names, &n);
    EXPECT_EQ(names_of(names, n), std::vector<std::string>{"JSON File"});
    // Extensions are compared case-sensitively. "json" gives one name, while "JSON" matches
    // nothing and gives a single empty name.
    cocoa_utils_extension_to_cfbundletypes("JSON", names, &n); // compared exactly
    EXPECT_EQ(names_of(names, n), std::vector<std::string>{""});
    cocoa_utils_ostype_to_cfbundletypes(fourcc("JSON"), names, &n);
    // A four-char code maps to every table entry that lists it, in table order. A code with no
    // entry gives one name made of its own four characters.
    EXPECT_EQ(names_of(names, n), (std::vector<std::string>{"Nox Patcher", "Nox Help File", "JSON File"}));
    cocoa_utils_ostype_to_cfbundletypes(fourcc("ABCD"), names, &n);
    EXPECT_EQ(names_of(names, n), std::vector<std::string>{"ABCD"});

    EXPECT_EQ(cocoa_utils_cfbundletype_to_ostype("MIDI File"), fourcc("Midi"));
    EXPECT_EQ(cocoa_utils_cfbundletype_to_ostype("No Such Type"), 0u);

    struct Row {
        const char *text;
        uint32_t code;
    } rows[] = {{"abc", fourcc("abc ")}, {"abcd", fourcc("abcd")}, {"abcdef", fourcc("abcd")}, {"", fourcc("    ")}};
    for (const Row &r : rows)
        EXPECT_EQ(cocoa_utils_string_to_ostype(r.text), r.code) << r.text;
    EXPECT_EQ(cocoa_utils_string_to_ostype(nullptr), fourcc("    "));
}

TEST_F(DocumentTypesTest, ThePackageTypesOfTheFileLayerComeFromTheTable)
{
    // APPL and iNoX are package types, folders that the file layer treats as files; JSON is not
    // one.
    EXPECT_EQ(fileformat_typeisfolder(fourcc("APPL")), 1);
    EXPECT_EQ(fileformat_typeisfolder(fourcc("iNoX")), 1);
    EXPECT_EQ(fileformat_typeisfolder(fourcc("JSON")), 0);
}

TEST_F(DocumentTypesTest, TypesBecomeWildcardListsAndPatterns)
{
    fileformat_add(gensym(".a"), gensym("tyA "), 0, nullptr, nullptr);
    fileformat_add(gensym(".b"), gensym("tyB "), 0, nullptr, nullptr);
    const uint32_t types[] = {fourcc("tyA "), fourcc("zzzz"), fourcc("tyB ")};
    char list[256];
    // Each type's suffixes become "*.suffix", joined by commas. "zzzz" has no registered suffix,
    // so it adds nothing.
    cocoa_utils_typestopatterns(types, 3, list, sizeof list);
    EXPECT_STREQ(list, "*.a,*.b"); // a type without suffixes adds nothing
    // With 4 bytes, "*.a" plus its terminator fits exactly, and ",*.b" is dropped whole rather
    // than cut.
    cocoa_utils_typestopatterns(types, 3, list, 4);
    EXPECT_STREQ(list, "*.a");

    struct Split {
        const char *list;
        std::vector<std::string> patterns;
    } splits[] = {{"*.a,*.b", {"*.a", "*.b"}},
                  {" *.a : *.b ;; ,", {"*.a", "*.b"}},
                  {"", {}},
                  {"*.x y", {"*.x y"}}};
    for (const Split &s : splits)
        EXPECT_EQ(nox_system::split_patterns(s.list), s.patterns) << s.list;

    struct Match {
        const char *pattern, *name;
        bool match;
    } matches[] = {{"*.a", "X.A", true},       {"*.a", "x.ab", false}, {"?.a", "x.a", true},  {"?.a", "xy.a", false},
                   {"*", "", true},            {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
                   {"**.a", "q.a", true},      {"", "", true},           {"", "x", false}};
    for (const Match &m : matches)
        EXPECT_EQ(nox_system::pattern_match(m.pattern, m.name), m.match) << m.pattern << " " << m.name;
}

TEST_F(DocumentTypesTest, TheEntryFilterAdmitsMatchesFoldersAndLinks)
{
    write("x.a", "");
    write("y.b", "");
    mkdir_("plain");
    mkdir_("Tool.app");
    mkdir_("Match.a.app");
    link_(root + "/x.a", "link-to-a");
    link_(root + "/y.b", "link-to-b");
    link_(root + "/plain", "link-to-folder");
    link_(root + "/gone", "dangling");
    const std::vector<std::string> a = {"*.a"};
    const std::vector<std::string> app = {"*.app"};
    struct Row {
        const char *entry;
        const std::vector<std::string> &patterns;
        bool shown;
    } rows[] = {{"x.a", a, true},           {"y.b", a, false},         {"plain", a, true},
                {"Tool.app", a, false},     {"Tool.app", app, true},   {"link-to-a", a, true},
                {"link-to-b", a, false},    {"link-to-folder", a, true}, {"dangling", a, false},
                {"missing", a, false}};
    for (const Row &r : rows)
        EXPECT_EQ(nox_system::dialog_shows_entry(r.patterns, root + "/" + r.entry), r.shown) << r.entry;
    // An empty pattern list shows every entry, even a dangling link.
    for (const char *entry : {"y.b", "Tool.app", "dangling", "link-to-b"})
        EXPECT_TRUE(nox_system::dialog_shows_entry({}, root + "/" + entry)) << entry;
}

// Records the flags while the question is asked, then answers from the script.
long g_override_during = -1, g_menumode_during = -1;
// Responder that notes the edit-menu override and the menu mode while the dialog is up. It then
// unregisters itself so sysalert_askfile answers from the script instead of calling back into it,
// and registers itself again afterwards.
long flag_spy(void *, const t_sysalert_filequestion *q, t_sysalert_fileanswer *a)
{
    g_override_during = interface_editmenuoverride_get();
    g_menumode_during = cocoa_platform_getmenumode();
    sysalert_setfileresponder(nullptr, nullptr);
    long r = sysalert_askfile(q, a);
    sysalert_setfileresponder(flag_spy, nullptr);
    return r;
}

TEST_F(DocumentTypesTest, OpenDialogAnswersPathIdNameAndType)
{
    fileformat_add(gensym(".a"), gensym("tyA "), 0, nullptr, nullptr);
    write("song.a", "");
    mkdir_("sub");
    const uint32_t types[] = {fourcc("tyA ")};
    short start = folder_id(root);

    sysalert_setfileresponder(flag_spy, nullptr);
    sysalert_script_pushfile((root + "/song.a").c_str(), nullptr, -1);
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    // Answers 0 on a choice, filling in the file's name, its folder's path id, and the type its
    // suffix maps to.
    EXPECT_EQ(cocoa_utils_openfiledialog("Pick one", start, name, &path, &type, types, 1, 0), 0);
    EXPECT_STREQ(name, "song.a");
    EXPECT_EQ(path, start);
    EXPECT_EQ(type, fourcc("tyA "));
    // Both flags are 1 during the dialog and back to 0 once it returns.
    EXPECT_EQ(g_override_during, 1);
    EXPECT_EQ(g_menumode_during, 1);
    EXPECT_EQ(interface_editmenuoverride_get(), 0);
    EXPECT_EQ(cocoa_platform_getmenumode(), 0);
    // The recorded question holds kind, prompt, start folder, start name, patterns and formats,
    // separated by bars.
    EXPECT_EQ(asked(), std::vector<std::string>{"file:open|Pick one|" + root + "||*.a|"});

    // Cancelled: the folder the user was in is still reported; the name is not written.
    sysalert_script_pushfile(nullptr, (root + "/sub").c_str(), -1);
    strcpy(name, "kept");
    path = 0;
    // Cancel answers 1, still sets path to the folder scripted as the current one, and leaves name
    // as it was.
    EXPECT_EQ(cocoa_utils_openfiledialog(nullptr, start, name, &path, nullptr, types, 1, 0), 1);
    EXPECT_EQ(path, folder_id(root + "/sub"));
    EXPECT_STREQ(name, "kept");
    EXPECT_EQ(cocoa_platform_getmenumode(), 0);

    // A chosen link gives its target.
    mkdir_("elsewhere");
    write("elsewhere/real.a", "");
    link_(root + "/elsewhere/real.a", "shortcut.a");
    sysalert_script_pushfile((root + "/shortcut.a").c_str(), nullptr, -1);
    EXPECT_EQ(cocoa_utils_openfiledialog(nullptr, start, name, &path, nullptr, types, 1, 0), 0);
    // A chosen link is resolved, so the name and folder are those of its target.
    EXPECT_STREQ(name, "real.a");
    EXPECT_EQ(path, folder_id(root + "/elsewhere"));

    // Nothing scripted: cancelled where it started.
    path = 0;
    // With nothing scripted, the dialog counts as cancelled in the start folder.
    EXPECT_EQ(cocoa_utils_openfiledialog(nullptr, start, name, &path, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(path, start);
    sysalert_setfileresponder(nullptr, nullptr);
}

TEST_F(DocumentTypesTest, SaveDialogOffersTheFormatsOfTheTypes)
{
    short start = folder_id(root);
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    uint32_t type = 0;

    // A single "TEXT" offers no formats and answers "TEXT"; the file need not exist.
    const uint32_t text[] = {fourcc("TEXT")};
    sysalert_script_pushfile((root + "/notes.txt").c_str(), nullptr, -1);
    // Save answers 0 with the name and folder of the chosen path.
    EXPECT_EQ(cocoa_utils_savedialog(nullptr, name, &path, &type, text, 1, start, "notes.txt"), 0);
    EXPECT_STREQ(name, "notes.txt");
    EXPECT_EQ(path, start);
    EXPECT_EQ(type, fourcc("TEXT"));
    EXPECT_EQ(asked(), std::vector<std::string>{"file:save||" + root + "|notes.txt||"});

    // The start name's suffix puts its format first; the chosen format gives the type.
    const uint32_t json[] = {fourcc("JSON")};
    // The start name's .json suffix puts "JSON File" first among the offered formats. All three
    // offered names are those fourcc("JSON") maps to, so the scripted choice gives JSON whichever
    // of them it picks.
    sysalert_script_pushfile((root + "/patch.json").c_str(), nullptr, 1);
    type = 0;
    EXPECT_EQ(cocoa_utils_savedialog(nullptr, name, &path, &type, json, 1, start, "patch.json"), 0);
    EXPECT_EQ(asked(), std::vector<std::string>{"file:save||" + root +
                                                "|patch.json||JSON File;Nox Help File;Nox Patcher"});
    EXPECT_EQ(type, fourcc("JSON"));

    // A format that was not offered leaves the type as it was; a cancel answers -1.
    sysalert_script_pushfile((root + "/x.noxpat").c_str(), nullptr, 7);
    type = fourcc("kept");
    EXPECT_EQ(cocoa_utils_savedialog(nullptr, name, &path, &type, json, 1, 0, nullptr), 0);
    EXPECT_EQ(type, fourcc("kept"));
    asked();
    sysalert_script_pushfile(nullptr, nullptr, -1);
    // Cancel answers -1, and menu mode and the override are reset afterwards in this case too.
    EXPECT_EQ(cocoa_utils_savedialog(nullptr, name, &path, &type, json, 1, 0, nullptr), -1);
    EXPECT_EQ(cocoa_platform_getmenumode(), 0);
    EXPECT_EQ(interface_editmenuoverride_get(), 0);
}

TEST_F(DocumentTypesTest, SaveDialogTakesAtMost24NamesPerTypeAnd64InAll)
{
    // Thirty types, all under code MANY, each with its own suffix.
    static const nox_system::DocumentType many[] = {
#define D(n) {"T" #n, {"x" #n}, {nox_system::fourcc("MANY")}, false}
        D(1),  D(2),  D(3),  D(4),  D(5),  D(6),  D(7),  D(8),  D(9),  D(10), D(11), D(12),
        D(13), D(14), D(15), D(16), D(17), D(18), D(19), D(20), D(21), D(22), D(23), D(24),
        D(25), D(26), D(27), D(28), D(29), D(30),
#undef D
    };
    nox_system::set_document_types_internal(many);
    struct Row {
        std::vector<uint32_t> types;
        size_t offered;
    } rows[] = {{{fourcc("MANY")}, 24}, {{fourcc("MANY"), fourcc("MANY")}, 48},
                {{fourcc("MANY"), fourcc("MANY"), fourcc("MANY")}, 64}};
    for (const Row &r : rows) {
        char name[MAX_FILENAME_CHARS];
        short path = 0;
        uint32_t type = 0;
        // Nothing is scripted, so each dialog asks once and is cancelled with -1.
        EXPECT_EQ(cocoa_utils_savedialog(nullptr, name, &path, &type, r.types.data(), (long)r.types.size(), 0,
                                         nullptr),
                  -1);
        std::vector<std::string> q = asked();
        ASSERT_EQ(q.size(), 1u);
        // The formats are the last bar-separated field, and n names are joined by n-1 semicolons.
        std::string formats = q[0].substr(q[0].rfind('|') + 1);
        EXPECT_EQ(static_cast<size_t>(std::count(formats.begin(), formats.end(), ';')) + 1, r.offered);
    }
}

} // namespace
