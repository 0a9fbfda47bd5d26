// The interface file and commands: shortcut texts, platform variants, command records and ids,
// loading from the "interfaces" folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "core/shell/jcommand.h"
#include "core/shell/jcommand_internal.h"
#include "core/shell/post.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace interface_test {

namespace
{

// Exercises the shell's interface layer through a fixture that boots the test kernel, resets the
// command table, and captures log lines and console text, so each test starts with no commands.
// Shortcut texts are parsed into a kind, key, function number, modifier bits and glyph. Dictionary
// entries become commands registered by message name, with platform variants of keys, menu item
// ids and attribute mark hooks. Loading tests build a scratch application folder whose
// "interfaces" folder holds the given files, then run the start-up step or load single files and
// inspect the commands, the build hooks and the kept dictionary. The last tests read the shipped
// interface and clue files from the source tree.
t_symbol *S(const char *s)
{
    return gensym(s);
}

// Every line routed to the log tap during a test; SetUp empties it, so searches only see the
// current test's output.
std::vector<std::string> g_syslog;
// Installed by SetUp through post_setlogtap and removed first in TearDown, so it only records
// while a fixture test runs.
void logtap(const char *text)
{
    g_syslog.push_back(text);
}

// A substring search, so a test can match a message without its exact prefix or trailing text; an
// empty log gives false.
bool syslog_has(const std::string &fragment)
{
    for (const auto &line : g_syslog)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

// Each test gets a fresh scratch root under /tmp and an empty command table; TearDown removes the
// tap, the commands and the application folder before the scratch folder goes, so nothing of one
// test is seen by the next.
class InterfaceTest : public ScratchFolderTest
{
  protected:
    void SetUp() override
    {
        // The kernel is booted first; the menu reset and init that follow work on kernel symbols
        // and objects.
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/noxiface-XXXXXX"));
        // Reset then init gives each test an empty command table, whatever an earlier test
        // registered.
        jmenu_reset_internal();
        jmenu_init();
        // The patcher library registers ".json" at start-up; the kernel alone does not.
        fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
        // Emptied before the tap goes in, so only lines posted from here on are searched.
        g_syslog.clear();
        post_setlogtap(logtap);
        nox_test_console_clear();
    }

    void TearDown() override
    {
        // The tap is removed before the commands are torn down, so nothing posted during teardown
        // lands in the shared vector.
        post_setlogtap(nullptr);
        jmenu_reset_internal();
        // Clearing the application folder keeps the next test from finding this test's scratch
        // "interfaces" folder.
        path_setappfolder_internal(nullptr);
        ScratchFolderTest::TearDown();
    }

    // The application folder, with an "interfaces" folder holding the given files when with is set.
    short appfolder(bool with, const std::vector<std::pair<std::string, std::string>> &files = {})
    {
        // The mkdir results are ignored; a failure shows up later as a zero id or as no files
        // found.
        mkdir((root + "/app").c_str(), 0755);
        if (with) {
            mkdir((root + "/app/interfaces").c_str(), 0755);
            for (const auto &f : files)
                write("app/interfaces/" + f.first, f.second);
        }
        path_setappfolder_internal((root + "/app").c_str());
        short id = 0;
        // Returns the path id of "interfaces" found through the application folder, or 0 when no
        // such folder was made or the lookup does not return 0.
        return with && path_sysnameinpath("interfaces", &id) == 0 ? id : 0;
    }

    // One command entry from JSON text.
    t_jcommand *command(const char *json)
    {
        // EXPECT rather than ASSERT, so the helper can still return null; the JSON text is printed
        // on failure.
        t_dictionary *d = dictionary_fromtext(json);
        EXPECT_NE(d, nullptr) << json;
        t_jcommand *c = d ? jcommand_fromdictionary(d) : nullptr;
        // The dictionary is freed as soon as the command is built, and the tests go on reading the
        // command's fields afterwards.
        if (d) object_free(d);
        return c;
    }
};

// ---- shortcut texts ---------------------------------------------------------------------------

TEST(ShortcutText, ParsesModifiersCharactersAndFunctionKeys)
{
    // Kind 0 is a refused text, 1 a character key, 2 a function key; modifiers are bits, shift 1,
    // opt or alt 2, ctrl 4, so "ctrl shift alt z" gives 7 and "shift opt x" gives 3.
    struct Row {
        const char *text;
        int kind;
        long key;
        int function;
        int modifiers;
        int glyph;
    } rows[] = {
        {"shift opt x", 1, 'x', 0, 3, 0},
        {"alt x", 1, 'x', 0, 2, 0},
        {"ctrl shift alt z", 1, 'z', 0, 7, 0},
        {"F5", 2, 16, 5, 0, 0},
        {"ctrl F12", 2, 16, 12, 4, 0},
        {"shift F", 1, 'F', 0, 1, 0}, // the only F is the last character: the key F
        {"F", 1, 'F', 0, 0, 0},
        {"del", 1, 9, 0, 0, 23},
        {"shift del", 1, 9, 0, 1, 23},
        {"F0", 0, 0, 0, 0, 0},
        {"Fx", 0, 0, 0, 0, 0},  // an F followed by no number
        {"F-3", 0, 0, 0, 0, 0}, // function numbers start at 1
        {"F99999999999999999999", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
        {"q", 1, 'q', 0, 0, 0},
        {"Shift q", 1, 'q', 0, 0, 0}, // the modifier names are case-sensitive
        {"SHIFT q", 0, 0, 0, 0, 0},   // its F starts a function key without a number
    };
    // Fields other than kind are only compared for texts that were accepted.
    for (const Row &r : rows) {
        t_jshortcut sc;
        jmenu_parseshortcut(gensym(r.text), &sc);
        EXPECT_EQ(sc.kind, r.kind) << r.text;
        if (sc.kind == 0) continue;
        EXPECT_EQ(sc.key, r.key) << r.text;
        EXPECT_EQ(sc.function, r.function) << r.text;
        EXPECT_EQ(sc.modifiers, r.modifiers) << r.text;
        EXPECT_EQ(sc.glyph, r.glyph) << r.text;
    }
}

// The key is the text's final byte widened as a signed char, so the last byte of a two-byte
// character gives a negative key, not a code point.
TEST(ShortcutText, KeyIsTheLastCharacterAsASignedByte)
{
    t_jshortcut sc;
    jmenu_parseshortcut_text("shift \xc3\xa9", &sc); // é in UTF-8: the last byte
    EXPECT_EQ(sc.kind, 1);
    EXPECT_EQ(sc.key, static_cast<signed char>('\xa9'));
}

// ---- commands ---------------------------------------------------------------------------------

TEST_F(InterfaceTest, AnEntryWithOnlyAMessageTargetsNoxUnlabelledAndUnchecked)
{
    // An entry with nothing but a message gets the target nox, an empty label and enum message, no
    // shortcut, an unchecked state and no icon or caption, and it is registered under its message
    // name.
    t_jcommand *c = command("@message tile");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->c_message, S("tile"));
    EXPECT_EQ(c->c_target, S("nox"));
    EXPECT_EQ(c->c_label, S(""));
    EXPECT_EQ(c->c_shortcut.kind, 0);
    EXPECT_EQ(c->c_state, 0);
    EXPECT_EQ(c->c_enummsg, S(""));
    EXPECT_EQ(c->c_icon, nullptr);
    EXPECT_EQ(c->c_caption, nullptr);
    EXPECT_EQ(jcommand_lookup(S("tile")), c);
    // Seeded with 5 so the check shows that getstate writes 0 rather than leaving the value alone;
    // an unknown name returns -1.
    long state = 5;
    EXPECT_EQ(jmenu_command_getstate(S("tile"), &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(jmenu_command_getstate(S("nosuchcommand"), &state), -1);
}

// The plain key wins whenever it is present, even holding none or 0; the "_mac" form is read only
// in its absence.
TEST_F(InterfaceTest, PlatformVariantsOfKeys)
{
    // "label" wins over its "_mac" form, which is used when "label" is absent.
    EXPECT_EQ(command("@message a @label Plain @label_mac Mac")->c_label, S("Plain"));
    // With only the "_mac" label present, its value is taken.
    EXPECT_EQ(command("@message b @label_mac Mac")->c_label, S("Mac"));
    EXPECT_EQ(command("@message c @shortcut_mac \"shift x\"")->c_shortcut.modifiers, 1);
    EXPECT_EQ(command("@message d @flags_mac 16")->c_state, 1);
    // A plain flags of 0 blocks the "_mac" 16, so the command starts unchecked.
    EXPECT_EQ(command("@message e @flags 0 @flags_mac 16")->c_state, 0);
    EXPECT_EQ(command("@message f @flags none @flags_mac 16")->c_state,
              0); // present: the "_mac" form is not read
    // A plain label holding a number does not count as a symbol, so the "_mac" symbol is taken
    // instead.
    EXPECT_EQ(command("@message g @label 5 @label_mac Mac")->c_label,
              S("Mac"));                                               // a symbol key holding a number
    EXPECT_EQ(command("@message h @target \"\"")->c_target, S("nox")); // empty means not given

    // Name lists: the "_runtime" form wins, then "_runtime_mac", the key, "_mac".
    struct Row {
        const char *json;
        const char *first;
    } rows[] = {{"@commands plain @commands_runtime runtime @commands_mac mac", "runtime"},
                {"@commands plain @commands_runtime_mac rmac @commands_mac mac", "rmac"},
                {"@commands plain @commands_mac mac", "plain"},
                {"@commands_mac mac", "mac"}};
    // Each row checks the first name returned, which shows which variant of "commands" won.
    for (const Row &r : rows) {
        t_dictionary *d = dictionary_fromtext(r.json);
        long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(jmenu_dictionary_getnamelist(d, "commands", &ac, &av), NOX_ERR_NONE) << r.json;
        ASSERT_GE(ac, 1);
        EXPECT_EQ(jmenu_atom_getname(av), S(r.first)) << r.json;
        object_free(d);
    }
    // With none of the four variants present, the lookup reports an error.
    t_dictionary *none = dictionary_fromtext("@other x");
    long ac = 0;
    t_atom *av = nullptr;
    EXPECT_NE(jmenu_dictionary_getnamelist(none, "commands", &ac, &av), NOX_ERR_NONE);
    object_free(none);
}

// The starting check mark follows bit 16 of flags: 16 and 17 start checked, 1 does not.
TEST_F(InterfaceTest, FlagsSetTheStartingCheckMark)
{
    EXPECT_EQ(command("@message t16 @flags 16")->c_state, 1);
    EXPECT_EQ(command("@message t1 @flags 1")->c_state, 0);
    EXPECT_EQ(command("@message t17 @flags 17")->c_state, 1);
}

// A second command under an existing message name stays a separate object, takes over the lookup
// and is logged as a duplicate.
TEST_F(InterfaceTest, ASecondCommandOfANameIsLoggedAndWins)
{
    t_jcommand *first = command("@message dup @label One");
    t_jcommand *second = command("@message dup @label Two");
    ASSERT_NE(first, second);
    EXPECT_EQ(jcommand_lookup(S("dup")), second);
    EXPECT_TRUE(syslog_has("jcommand_new: duplicate command for dup"));
}

TEST_F(InterfaceTest, InvalidEntriesAreReported)
{
    // An entry without a message is refused with null and a console message.
    EXPECT_EQ(command("@label NoMessage"), nullptr);
    EXPECT_TRUE(nox_test_console_contains("without a message"));
    // An enum message with no enum target is dropped and reported, leaving a plain command.
    t_jcommand *c = command("@message half @enummsg fill");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->c_enummsg, S("")); // made a plain command
    EXPECT_TRUE(nox_test_console_contains("enummsg without enumtarget"));
}

// Each editing command has a fixed id, and every command of that name gets the same one; other
// commands draw fresh, increasing ids above 4352.
TEST_F(InterfaceTest, IdsEditingCommandsShareFixedOnesOthersCountUp)
{
    struct Row {
        const char *name;
        t_atom_long id;
    } rows[] = {{"cut", 4099},       {"copy", 4100}, {"paste", 4101},
                {"selectall", 4102}, {"undo", 4104}, {"redo", 4105}};
    for (const Row &r : rows) {
        // Built directly with only a name, so the id can depend on nothing but the name.
        t_jcommand *c = jcommand_new(S(r.name), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(jmenu_id_new(c), r.id) << r.name;
        EXPECT_EQ(jmenu_id_new(c), r.id) << r.name; // a second entry shares it
    }
    t_jcommand *other = command("@message other");
    // Two ids for one command: both stay mapped to it, and the later one becomes c_itemid.
    t_atom_long a = jmenu_id_new(other);
    t_atom_long b = jmenu_id_new(other);
    EXPECT_GT(a, 4352);
    EXPECT_GT(b, a);
    EXPECT_EQ(other->c_itemid, b);
    EXPECT_EQ(jcommand_fromid(a), other);
    // Ids are never reused, even once the commands are gone.
    jmenu_reset_internal();
    // The counter survives the reset, so the next command's id is above b.
    EXPECT_GT(jmenu_id_new(command("@message again")), b);
}

// setid returns nonzero on success; giving one command an id that another holds, or naming no
// command, returns 0 and changes nothing.
TEST_F(InterfaceTest, SetIdRefusesATakenIdOrAnUnknownName)
{
    t_jcommand *quit = command("@message quit");
    t_jcommand *about = command("@message about");
    // quit takes JMENU_ID_QUIT, which maps the id to it and stores the id on the command.
    EXPECT_NE(jmenu_command_setid(S("quit"), JMENU_ID_QUIT), 0);
    EXPECT_EQ(jcommand_fromid(JMENU_ID_QUIT), quit);
    EXPECT_EQ(quit->c_itemid, JMENU_ID_QUIT);
    t_atom_long before = about->c_itemid;
    EXPECT_EQ(jmenu_command_setid(S("about"), JMENU_ID_QUIT), 0);
    EXPECT_EQ(jcommand_fromid(JMENU_ID_QUIT), quit);
    EXPECT_EQ(about->c_itemid, before);
    EXPECT_EQ(jmenu_command_setid(S("nosuchcommand"), 12345), 0);
    EXPECT_EQ(jcommand_fromid(12345), nullptr);
}

TEST_F(InterfaceTest, SetShortcutReplacesTheCommandsShortcut)
{
    // Setting a new shortcut text reparses it: "x" is a character key, "F3" a function key
    // numbered 3, and an empty text clears it to kind 0.
    t_jcommand *c = command("@message s @shortcut x");
    EXPECT_EQ(c->c_shortcut.kind, 1);
    jcommand_setshortcut(c, S("F3"));
    EXPECT_EQ(c->c_shortcut.kind, 2);
    EXPECT_EQ(c->c_shortcut.function, 3);
    jcommand_setshortcut(c, S(""));
    EXPECT_EQ(c->c_shortcut.kind, 0);
}

// ---- command attributes -------------------------------------------------------------------------

struct MarkCall {
    // The marking rule, the attribute's value and the check flag of one hook call, kept in call
    // order.
    t_symbol *rule;
    t_atom_long value;
    long check;
};
std::vector<MarkCall> g_marks;
// Only the value's integer is kept; the checks do not need the command pointer.
void markhook(t_jcommand *, t_symbol *rule, const t_atom *value, long check)
{
    g_marks.push_back({rule, atom_getlong(value), check});
}

// Each dictionary in the attributes list becomes an attribute named by its name and starting at 0.
// Setting one of type index calls the mark hook twice, first unchecking the old value, then
// checking the new one: setting 2 gives (0, 0), (2, 1), and then setting 5 gives (2, 0), (5, 1).
// Type other calls nothing.
TEST_F(InterfaceTest, AttributesStartAtZeroAndTellTheMarkingRule)
{
    t_dictionary *d = dictionary_fromtext("@message enumerated");
    t_dictionary *a1 = dictionary_fromtext("@name current @type index");
    t_dictionary *a2 = dictionary_fromtext("@name plain @type other");
    t_atom attrs[3];
    atom_setobj(attrs, a1);
    atom_setobj(attrs + 1, a2);
    atom_setlong(attrs + 2, 7); // not a dictionary: skipped
    // Three atoms go under the attributes key, the long at the end among them.
    dictionary_appendatoms(d, S("attributes"), 3, attrs);
    t_jcommand *c = jcommand_fromdictionary(d);
    object_free(d);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(object_attr_getlong(c, S("current")), 0);
    EXPECT_EQ(object_attr_getlong(c, S("plain")), 0);

    g_marks.clear();
    // The hook is installed only around the three sets, so the building and the later reads record
    // nothing.
    jcommand_setmarkhook(markhook);
    object_attr_setlong(c, S("current"), 2);
    object_attr_setlong(c, S("current"), 5);
    object_attr_setlong(c, S("plain"), 9);
    jcommand_setmarkhook(nullptr);
    EXPECT_EQ(object_attr_getlong(c, S("current")), 5);
    EXPECT_EQ(object_attr_getlong(c, S("plain")), 9);
    ASSERT_EQ(g_marks.size(), 4u); // the plain attribute marks nothing
    EXPECT_EQ(g_marks[0].rule, S("index"));
    EXPECT_EQ(g_marks[0].value, 0);
    EXPECT_EQ(g_marks[0].check, 0);
    EXPECT_EQ(g_marks[1].value, 2);
    EXPECT_EQ(g_marks[1].check, 1);
    EXPECT_EQ(g_marks[2].value, 2);
    EXPECT_EQ(g_marks[2].check, 0);
    EXPECT_EQ(g_marks[3].value, 5);
    EXPECT_EQ(g_marks[3].check, 1);
}

// ---- loading --------------------------------------------------------------------------------------

const char *kInterface = R"({"interface": {
  "commands": [{"message": "quit", "label": "Quit", "shortcut": "q"},
               {"message": "about", "label": "About"},
               {"message": "preferences", "label": "Settings"},
               "not a dictionary",
               {"message": "copy", "label": "Copy", "shortcut": "c"}],
  "menus": [{"id": "file", "label": "File", "commands": ["quit"]}],
  "menubar": {"menus_runtime": ["file"]},
  "toolbars": [{"id": "tb", "commands": ["copy"]}]},
  "other": 1})";

// Names of the build hooks in the order they were called, so the test can check that menus come
// before the bar and toolbars.
std::vector<std::string> g_built;
// Each hook records what it was asked to build and returns null.
void *menu_built(t_dictionary *d)
{
    t_symbol *id = nullptr;
    dictionary_getsym(d, S("id"), &id);
    g_built.push_back(std::string("menu ") + (id ? id->name : "?"));
    return nullptr;
}
// The bar hook is given the list key that won, here menus_runtime.
void *bar_built(t_dictionary *, t_symbol *, t_symbol *listkey)
{
    g_built.push_back(std::string("bar ") + listkey->name);
    return nullptr;
}
void *toolbar_built(t_dictionary *)
{
    g_built.push_back("toolbar");
    return nullptr;
}

// The start-up step with hooks installed loads noxinterface.json: it registers the commands, skips
// the entry that is not a dictionary, gives quit, about and preferences further fixed ids, then
// builds the one menu, the bar and the toolbar.
TEST_F(InterfaceTest, StartupStepLoadsTheFileAndGivesTheExtraIds)
{
    appfolder(true, {{"noxinterface.json", kInterface}});
    g_built.clear();
    // The first hook slot is left null; the other three record the menus, the bar and the
    // toolbars.
    t_jmenu_interfacehooks hooks = {nullptr, menu_built, bar_built, toolbar_built};
    jmenu_interface_sethooks(&hooks);
    interface_init();
    jmenu_interface_sethooks(nullptr);

    ASSERT_NE(jcommand_lookup(S("quit")), nullptr);
    EXPECT_EQ(jcommand_lookup(S("quit"))->c_label, S("Quit"));
    // Besides their counted ids, these three commands are also found through fixed ids given at
    // start-up.
    EXPECT_EQ(jcommand_fromid(1903520116), jcommand_lookup(S("quit")));
    EXPECT_EQ(jcommand_fromid(1633841013), jcommand_lookup(S("about")));
    EXPECT_EQ(jcommand_fromid(1886545254), jcommand_lookup(S("preferences")));
    // Commands first, then menus, the bar with its list key, and toolbars.
    EXPECT_EQ(g_built, (std::vector<std::string>{"menu file", "bar menus_runtime", "toolbar"}));
    // The "interface" dictionary is kept; the rest of the file is not.
    t_dictionary *kept = jmenu_interface_getdictionary();
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(dictionary_hasentry(kept, S("commands")));
    EXPECT_FALSE(dictionary_hasentry(kept, S("other")));
}

TEST_F(InterfaceTest, WithoutAnInterfacesFolderThereAreNoCommands)
{
    // With no "interfaces" folder, start-up only logs, leaving no commands and no kept dictionary.
    appfolder(false);
    interface_init();
    EXPECT_TRUE(syslog_has("no interfaces folder, you are in serious trouble!"));
    EXPECT_EQ(jcommand_lookup(S("quit")), nullptr);
    EXPECT_EQ(jmenu_interface_getdictionary(), nullptr);
}

TEST_F(InterfaceTest, FilesOfOtherKindsOrWithoutInterfaceLoadNothing)
{
    // Only JSON is read: a .png returns 0 and loads nothing, a file with no interface key or whose
    // interface is not a dictionary returns nonzero, a missing file returns -1, and a .txt file is
    // parsed as JSON.
    short folder = appfolder(true, {{"noxinterface.png", kInterface},
                                    {"nointerface.json", R"({"commands": [{"message": "quit"}]})"},
                                    {"notdict.json", R"({"interface": [1, 2]})"},
                                    {"broken.json", R"({"interface": {"commands": [)"},
                                    {"plain.txt", kInterface}});
    ASSERT_NE(folder, 0);
    EXPECT_EQ(jmenu_interface_fromfile("noxinterface.png", folder), 0);
    EXPECT_EQ(jcommand_lookup(S("quit")), nullptr);
    EXPECT_NE(jmenu_interface_fromfile("nointerface.json", folder), 0);
    EXPECT_NE(jmenu_interface_fromfile("notdict.json", folder), 0);
    // The result for the truncated file is not checked, only that it loads no commands.
    jmenu_interface_fromfile("broken.json", folder);
    EXPECT_EQ(jmenu_interface_fromfile("missing.json", folder), -1);
    EXPECT_EQ(jcommand_lookup(S("quit")), nullptr);
    EXPECT_EQ(jmenu_interface_getdictionary(), nullptr);
    // A text file is read as JSON.
    EXPECT_EQ(jmenu_interface_fromfile("plain.txt", folder), 0);
    EXPECT_NE(jcommand_lookup(S("quit")), nullptr);
}

} // namespace

namespace
{

// The repository's application folder, which holds the shipped "interfaces" folder.
std::string repo_app() { return std::string(NOX_SOURCE_DIR) + "/app"; }

// True when some dictionary in the menus list holds the given symbol under key; entries that are
// not dictionaries, and a missing menus list, give false.
bool has_menu(t_dictionary *iface, const char *key, const char *value)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(iface, S("menus"), &ac, &av) != NOX_ERR_NONE) return false;
    for (long i = 0; i < ac; i++) {
        t_symbol *s = nullptr;
        if (atom_gettype(av + i) == atomtype_obj &&
            dictionary_getsym(static_cast<t_dictionary *>(atom_getobj(av + i)), S(key), &s) == NOX_ERR_NONE &&
            s == S(value))
            return true;
    }
    return false;
}

// Loads the shipped interface file from the source tree and checks the commands, ids, shortcuts
// and menus that other code looks up by name, with no error on the console.
TEST_F(InterfaceTest, TheShippedInterfaceFileDefinesWhatTheProgramLooksUp)
{
    path_setappfolder_internal(repo_app().c_str());
    interface_init();
    for (const char *name : {"quit", "about", "preferences", "close", "selectwindow", "window", "subwindow",
                             "openrecent", "openrecentproject", "snaptogrid", "overdrive", "cut", "copy",
                             "paste", "undo", "redo", "selectall"})
        EXPECT_NE(jcommand_lookup(S(name)), nullptr) << name;
    EXPECT_EQ(jcommand_fromid(JMENU_ID_QUIT), jcommand_lookup(S("quit")));
    ASSERT_NE(jcommand_lookup(S("copy")), nullptr);
    EXPECT_EQ(jcommand_lookup(S("copy"))->c_shortcut.key, 'c');
    ASSERT_NE(jcommand_lookup(S("window")), nullptr);
    EXPECT_NE(jcommand_lookup(S("window"))->c_enummsg, S(""));
    t_dictionary *iface = jmenu_interface_getdictionary();
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(has_menu(iface, "label", "<apple>"));
    EXPECT_TRUE(has_menu(iface, "id", "windowmenu"));
    EXPECT_TRUE(has_menu(iface, "id", "windowsubmenu"));
    t_object *bar = nullptr;
    ASSERT_EQ(dictionary_getdictionary(iface, S("menubar"), &bar), NOX_ERR_NONE);
    long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(jmenu_dictionary_getnamelist(reinterpret_cast<t_dictionary *>(bar), "menus", &ac, &av),
              NOX_ERR_NONE);
    // The menubar's menus list resolves through the same variant order as commands, and it must
    // name at least four menus.
    EXPECT_GE(ac, 4);
    EXPECT_FALSE(nox_test_console_contains("error"));
}

// jclue_initclass reads the shipped clue table; each listed class and id must have a message, and
// the table is cleared at the end so later tests start without it.
TEST_F(InterfaceTest, TheShippedClueFileCoversTheClassesLookedUp)
{
    path_setappfolder_internal(repo_app().c_str());
    jclue_initclass();
    struct Row {
        const char *cls, *id;
    } rows[] = {{"commands", "quit"},   {"commands", "copy"},
                {"noxwindow", "clear"}, {"filepreferenceswindow", "addpath"},
                {"nox", "overdrive"},   {"defaults", "loadskin"}};
    for (const Row &r : rows) {
        t_symbol *head = nullptr, *text = nullptr;
        EXPECT_EQ(jclue_getmessage(S(r.cls), S(r.id), &head, &text), 0) << r.cls << " " << r.id;
    }
    jclue_cleartable();
}

} // namespace

}  // namespace interface_test
