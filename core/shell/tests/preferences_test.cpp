// Preferences: restore and save on fixture files, the keys of nox, the preferences folder and text
// preference files, and the dictionary file reader and writer.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace preferences_test {

namespace {

// Interns a C string with gensym, so these tests compare symbols by pointer rather than by text.
t_symbol *S(const char *s) { return gensym(s); }

// Records every notification handed to the registered client as (code, data) pairs in call order;
// SetUp clears it before registering the client, so each test sees only its own calls.
std::vector<std::pair<long, long>> g_client;
// Stores the data pointer as an integer, so a test can compare it directly with the path id
// returned by folder().
void client(long code, void *data) { g_client.push_back({code, static_cast<long>(reinterpret_cast<t_ptr_int>(data))}); }

// Points the preferences folder into a scratch folder of each test.
class PreferencesTest : public ScratchFolderTest {
protected:
    // The absolute path where the tests expect the preferences folder: root plus "/Nox", once
    // use_as_config_home has pointed the config home at the scratch root.
    std::string prefs; // the preferences folder

    // The order matters: the scratch root must exist and be the config home before prefs is
    // derived from it. preferences_testforget drops anything restored by an earlier test, and the
    // client is registered only after g_client is emptied.
    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/nox-prefs-XXXXXX"));
        use_as_config_home();
        prefs = root + "/Nox";
        preferences_testforget();
        g_client.clear();
        preferences_addclient(client);
        nox_test_console_clear();
    }
    // Removes the client and forgets restored state before the base TearDown deletes the scratch
    // folder, so the next test starts without this test's client or values.
    void TearDown() override
    {
        preferences_removeclient(client);
        preferences_testforget();
        nox_test_console_clear();
        ScratchFolderTest::TearDown();
    }
    // Creates the Nox folder first; the result of mkdir is not checked, so a folder that already
    // exists is fine. The file is then written relative to root.
    void prefsfile(const std::string &text)
    {
        mkdir(prefs.c_str(), 0755);
        write("Nox/noxpreferences.noxpref", text);
    }
    // Asks for the preferences folder with a null name and create flag 1. EXPECT_EQ records a
    // failure without stopping the test, so p stays 0 when the call fails.
    short folder()
    {
        short p = 0;
        EXPECT_EQ(preferences_path(nullptr, 1, &p), 0);
        return p;
    }
};

// Value and call count seen by late_set, reset by the test before the preference is defined.
t_atom_long g_late_value = 0;
long g_late_calls = 0;
// Has the shape of an attribute setter (object, attribute, count, atoms). It counts each call and
// keeps the first atom as a long; an empty list leaves the stored value alone.
t_noxerr late_set(void *, void *, long ac, t_atom *av)
{
    g_late_calls++;
    if (ac > 0)
        g_late_value = atom_getlong(av);
    return NOX_ERR_NONE;
}

// Casts any function pointer to the kernel's method type through a plain void function pointer, so
// setters and handlers with other signatures can be passed to preferences_define and
// class_addmethod.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

TEST_F(PreferencesTest, RestoreAndSaveKeepUnknownKeysDropObsoleteOnesAndTellClients)
{
    t_atom a;
    // Nothing has been restored yet, so a lookup fails even for a key that the file below
    // contains.
    EXPECT_EQ(preferences_getatomforkey("pt_unknown", &a), NOX_ERR_GENERIC); // nothing restored yet
    // The file mixes a key expected to be dropped (fallback_fontname), keys that nothing has
    // defined yet (pt_unknown, pt_late, pt_option) and keys of nox's own preferences.
    prefsfile(R"({"preferences": {"fallback_fontname": "Helvetica", "pt_unknown": 5, "pt_late": 7,
                 "pt_option": 1, "default_fontsize": 14.0, "setslop": 30.0}})");
    preferences_startup();
    // Startup notifies the client exactly once, with code 1 and the folder's path id as data.
    ASSERT_EQ(g_client.size(), 1u);
    EXPECT_EQ(g_client[0], (std::pair<long, long>{1, folder()}));

    t_object *x = nox_get();
    t_noxclass *c = nox_class();
    // fallback_fontname does not become an attribute of nox, while the undefined pt_unknown does.
    // It keeps the file's 5 and can also be read by key.
    EXPECT_EQ(class_attr_get(c, S("fallback_fontname")), nullptr);
    ASSERT_NE(class_attr_get(c, S("pt_unknown")), nullptr);
    EXPECT_EQ(object_attr_getlong(x, S("pt_unknown")), 5);
    EXPECT_EQ(preferences_getatomforkey("pt_unknown", &a), NOX_ERR_NONE);
    EXPECT_EQ(atom_getlong(&a), 5);
    EXPECT_EQ(preferences_getatomforkey("pt_missing", &a), NOX_ERR_GENERIC);
    EXPECT_FLOAT_EQ(preferences_getfloat("default_fontsize"), 14.0f);
    double old = 0;
    // A negative argument makes sched_setslop act as a read: it returns the current slop, which
    // the restore set to 30 from the file.
    EXPECT_DOUBLE_EQ(sched_setslop(&old, -1), 30.0); // through the scheduler's accessor

    // Defined after the restore: the stored value reaches the setter.
    g_late_calls = 0;
    // The key already holds 7 from the file, so defining it calls the setter once, straight away,
    // with that value.
    preferences_define("pt_late", "long", "Late", nullptr, "Test", 0, nullptr, M(late_set), 0);
    EXPECT_EQ(g_late_calls, 1);
    EXPECT_EQ(g_late_value, 7);

    // An option whose attribute came from the file keeps that value; its flag byte stays.
    char flag = 0;
    // The attribute keeps the file's 1, but the byte handed in as the flag is not written and
    // stays 0.
    preferences_defineoption("pt_option", "Option", "Test", &flag, nullptr, 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(object_attr_getlong(x, S("pt_option")), 1);

    // Invisible preferences are saved; those with bit 1 are not.
    preferences_define("pt_invisible", "long", "Invisible", nullptr, "Test", 0, nullptr, nullptr,
                       PREFERENCES_FLAG_INVISIBLE);
    preferences_setlong("pt_invisible", 3);
    preferences_define("pt_unsaved", "long", "Unsaved", nullptr, "Test", 0, nullptr, nullptr,
                       PREFERENCES_FLAG_NOSAVE);
    preferences_setlong("pt_unsaved", 4);

    // Shutdown writes the file, sends the second notification with code 2 and drops the restored
    // keys, so pt_unknown is no longer found by key.
    preferences_shutdown();
    ASSERT_EQ(g_client.size(), 2u);
    EXPECT_EQ(g_client[1].first, 2);
    EXPECT_EQ(preferences_getatomforkey("pt_unknown", &a), NOX_ERR_GENERIC);

    t_dictionary *d = nullptr;
    // Reads the file back from the same folder; the saved keys sit under a "preferences"
    // subdictionary.
    ASSERT_EQ(dictionary_read("noxpreferences.noxpref", folder(), &d), 0);
    ASSERT_NE(d, nullptr);
    t_object *sub = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("preferences"), &sub), 0);
    // dictionary_getdictionary hands out a t_object, so it is cast back to the dictionary type for
    // the lookups.
    auto *p = reinterpret_cast<t_dictionary *>(sub);
    EXPECT_EQ(dictionary_hasentry(p, S("fallback_fontname")), 0);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(p, S("pt_unknown"), &v), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(dictionary_getlong(p, S("pt_invisible"), &v), 0);
    EXPECT_EQ(v, 3);
    // pt_unsaved carries PREFERENCES_FLAG_NOSAVE and is left out, while pt_invisible, which is
    // only invisible, was written with 3. The unknown key keeps 5 through the round trip.
    EXPECT_EQ(dictionary_hasentry(p, S("pt_unsaved")), 0);
    EXPECT_NE(dictionary_hasentry(p, S("noxatstartup")), 0); // hidden from the window, in the file
    EXPECT_NE(dictionary_hasentry(p, S("gridsizedefault")), 0);
    // These settings outlive the test, so slop 25 and font size 12 are put back; other tests
    // expect them as the loaded values.
    object_free(d);
    sched_setslop(&old, 25.0);
    preferences_setfloat("default_fontsize", 12.0f);
}

// Three rounds: no file, text that fails to parse, and valid JSON without a "preferences" entry.
// Each round must apply the defaults (12 and Arial) and notify the client once with code 1.
TEST_F(PreferencesTest, MissingOrMalformedFilesApplyTheDefaultsAndStillTellClients)
{
    for (const char *text : {(const char *)nullptr, "{ this is not json", "{\"other\": {}}"}) {
        // A null text means no file: prefsfile is skipped, so the folder holds no preferences file
        // in that round.
        if (text)
            prefsfile(text);
        // Values other than the defaults are set first, so the checks show that startup puts the
        // defaults back rather than keeping what was current.
        preferences_setfloat("default_fontsize", 20.0f);
        preferences_setsym("default_fontname", S("Courier"));
        g_client.clear();
        testing::internal::CaptureStderr();
        preferences_startup();
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FLOAT_EQ(preferences_getfloat("default_fontsize"), 12.0f) << (text ? text : "no file");
        EXPECT_EQ(preferences_getsym("default_fontname"), S("Arial"));
        ASSERT_EQ(g_client.size(), 1u);
        EXPECT_EQ(g_client[0].first, 1);
        // Only "{ this is not json" has 't' as its third character, so only the malformed round
        // must log the read error; the other rounds do not check the log.
        if (text && text[2] == 't') {
            EXPECT_NE(log.find("dictionary_read error in noxpreferences.noxpref:"), std::string::npos) << log;
        }
        t_atom a;
        // Defaults are not stored as restored keys, so looking one up by key still fails.
        EXPECT_EQ(preferences_getatomforkey("default_fontsize", &a), NOX_ERR_GENERIC);
        // Forgetting between rounds keeps one round's state out of the next; each round's file
        // replaces the previous one.
        preferences_testforget();
    }
}

TEST_F(PreferencesTest, AFileThatCannotBeCreatedIsReportedAndTheOldOneKept)
{
    // Resolves the folder id before the directory is created, so the same id can be used for the
    // dictionary writer later.
    short p = folder();
    // What stands at the file's place cannot be replaced by a file: it stays as it was.
    ASSERT_EQ(mkdir((prefs + "/noxpreferences.noxpref").c_str(), 0755), 0);
    write("Nox/noxpreferences.noxpref/inside", "old text");
    preferences_shutdown();
    std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 1u);
    // Exactly one console line is expected, of the form "error: error N writing
    // noxpreferences.noxpref", where N may be negative.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("error: error -?[0-9]+ writing noxpreferences.noxpref")))
        << lines[0];
    // The directory and its contents are left exactly as they were.
    EXPECT_EQ(read("Nox/noxpreferences.noxpref/inside"), "old text");
    // The shutdown notification with code 2 is sent even though the write failed.
    ASSERT_EQ(g_client.size(), 1u); // clients are told all the same
    EXPECT_EQ(g_client[0].first, 2);

    // The dictionary writer reports the same way.
    t_dictionary *d = dictionary_new();
    // Writing to the same blocked name through dictionary_write returns non-zero and posts one
    // console line of its own.
    EXPECT_NE(dictionary_write(d, "noxpreferences.noxpref", p), 0);
    EXPECT_EQ(nox_test_console_take().size(), 1u);
    object_free(d);
}

// ---- the keys of nox ----------------------------------------------------------------------------

TEST_F(PreferencesTest, TheFiftyKeysOfNoxInDefinitionOrder)
{
    // nox's own keys in the order they are expected to be defined.
    const char *keys[] = {
        "default_fontname", "default_fontsize", "system_fontname", "export_dpi", "twobytesourcemode",
        "overdrive", "autofixwidth", "segpatchcords", "assistance", "layoutbubbles", "noxatstartup",
        "filebrowseratstartup", "helpinlockedpatchers", "savedialogshowsfilelocation", "autocompletion",
        "autoboxedit_patching", "autoboxedit_presentation", "selecttextonclick_patching",
        "selecttextonclick_presentation", "probeenable", "gridsnapdefault", "gridshowdefault",
        "snaptoobjectsdefault", "disableschedstop", "showwelcome", "bigwheel", "buttonfirst", "checkencoding",
        "fixwidthonfontchange", "nativetextrendering", "maxcharheightforsubpixelantialiasing", "gridsizedefault",
        "fixwidthratio", "refreshrate", "enablerefresh", "setinterval", "seteventinterval", "setslop",
        "setpollthrottle", "setqueuethrottle", "setsysqelemthrottle", "setmixergbitmode", "setmixerlatency",
        "setmixerramptime", "setmixerparallel", "setusedynamicdocs", "setopennoxzip", "defaultprojectsfolder",
        "defaultstagedevicesfolder", "setscrollbarmode"};
    // Guards the list itself, so a missing or extra entry in the array is caught before the
    // comparison.
    ASSERT_EQ(sizeof(keys) / sizeof(keys[0]), 50u);
    t_noxclass *c = nox_class();
    std::vector<std::string> got;
    for (t_symbol *s : preferences_testdefined()) got.push_back(s->name);
    // Only the first 50 defined keys are compared, because keys defined later, such as those from
    // other tests, may follow nox's own.
    got.resize(std::min<size_t>(got.size(), 50));
    EXPECT_EQ(got, std::vector<std::string>(keys, keys + 50));

    t_object *x = nox_get();
    for (const char *k : keys) {
        long ac = 0;
        t_atom *av = nullptr;
        // Every key must carry a "save" attribute on its attribute. The getter allocates av, so it
        // is freed here.
        EXPECT_EQ(object_attr_attr_getvalueof(x, S(k), S("save"), &ac, &av), 0) << k;
        if (av) sysmem_freeptr(av);
    }
    // noxatstartup and filebrowseratstartup are hidden from the window; autofixwidth, like the
    // others, is not.
    EXPECT_NE(class_attr_attr_get(c, S("noxatstartup"), S("invisible")), nullptr);
    EXPECT_NE(class_attr_attr_get(c, S("filebrowseratstartup"), S("invisible")), nullptr);
    EXPECT_EQ(class_attr_attr_get(c, S("autofixwidth"), S("invisible")), nullptr);
}

TEST_F(PreferencesTest, KeyAccessorsForwardAndClampAsTheirComponentsDo)
{
    t_object *x = nox_get();
    // Defaults.
    EXPECT_FLOAT_EQ(preferences_getfloat("default_fontsize"), 12.0f);
    EXPECT_EQ(preferences_getsym("twobytesourcemode"), S("Autodetect"));
    EXPECT_EQ(preferences_getlong("export_dpi"), 72);
    EXPECT_EQ(preferences_getlong("autofixwidth"), 1);

    // Event interval: 0 or less becomes 1.
    for (t_atom_long v : {0L, -5L}) {
        // Both 0 and -5 end up as an eventinterval attribute of 1.
        preferences_setlong("seteventinterval", v);
        EXPECT_EQ(object_attr_getlong(x, S("eventinterval")), 1) << v;
    }
    // Restores 2, which is also the value read back through the preference.
    preferences_setlong("seteventinterval", 2);
    EXPECT_EQ(preferences_getlong("seteventinterval"), 2);

    // Forwarded mixer settings.
    preferences_setfloat("setmixerlatency", 44.0f);
    // The preference is forwarded to nox's mixerlatency attribute. The following lines put back
    // latency 30 and scrollbar mode 2 after checking the forwarding.
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, S("mixerlatency")), 44.0);
    preferences_setfloat("setmixerlatency", 30.0f);
    preferences_setlong("setscrollbarmode", 1);
    EXPECT_EQ(object_attr_getlong(x, S("scrollbarmode")), 1);
    preferences_setlong("setscrollbarmode", 2);

    // Grid: values of 1 or less are ignored; one value is not enough.
    preferences_setatoms("gridsizedefault", 2, std::vector<t_atom>{nox_test::F(1), nox_test::F(30)}.data());
    double gx = 0, gy = 0;
    // Sent (1, 30): the x of 1 is ignored and keeps its earlier 15, while y takes 30.
    preferences_getgridsizedefault(&gx, &gy);
    EXPECT_EQ(gx, 15.0);
    EXPECT_EQ(gy, 30.0);
    t_atom one = nox_test::F(40);
    // A single atom changes neither value, so x is still 15. The next call restores the grid to 15
    // by 15.
    preferences_setatoms("gridsizedefault", 1, &one);
    preferences_getgridsizedefault(&gx, &gy);
    EXPECT_EQ(gx, 15.0);
    preferences_setatoms("gridsizedefault", 2, std::vector<t_atom>{nox_test::F(15), nox_test::F(15)}.data());

    // Throttles: -1 changes nothing.
    t_atom_long before = preferences_getlong("setpollthrottle");
    // -1 is treated as "no change" and leaves the poll throttle where it was.
    preferences_setlong("setpollthrottle", -1);
    EXPECT_EQ(preferences_getlong("setpollthrottle"), before);
    preferences_setlong("setqueuethrottle", 7);
    t_atom_long old = 0;
    // Passing -1 to sched_setqueuethrottle reads the current value, 7, without changing it.
    EXPECT_EQ(sched_setqueuethrottle(-1, &old), 7);
    preferences_setlong("setqueuethrottle", 10);

    // Options store one byte and the scheduler reads its own flag.
    preferences_setlong("autofixwidth", 256);
    EXPECT_EQ(g_nox_options.autofixwidth, 0);
    preferences_setlong("autofixwidth", 1);
    EXPECT_EQ(g_nox_options.autofixwidth, 1);
    // The overdrive option sets the scheduler's own flag, g_nox_overdrive; it is set back to 0
    // afterwards.
    preferences_setlong("overdrive", 1);
    EXPECT_EQ(g_nox_overdrive, 1);
    preferences_setlong("overdrive", 0);
}

TEST_F(PreferencesTest, WindowHooksOnTheClassOfNox)
{
    t_object *x = nox_get();
    // command_enable answers non-null for showprefsfolder and null for open.
    EXPECT_NE(object_method(x, S("command_enable"), S("showprefsfolder")), nullptr);
    EXPECT_EQ(object_method(x, S("command_enable"), S("open")), nullptr);
    // The rectangle is asked with four pointers; only the size is written.
    double rx = 20, ry = 0, w = 0, h = 0;
    // rx and ry are passed with 20 and 0 and come back unchanged, while the width and height are
    // written as 640 and 360.
    object_method(x, S("inspector_rect"), &rx, &ry, &w, &h);
    EXPECT_EQ(rx, 20);
    EXPECT_EQ(ry, 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    // The symbol hooks answer through an out symbol (always handed: a missing one would be read
    // from whatever the caller left).
    const struct { const char *hook, *answer; } outs[] = {
        {"inspector_title", "Preferences"}, {"inspector_toolbarid", "preferenceswindow"}, {"inspector_clueclass", "nox"}};
    // Each symbol hook writes its answer into out. out starts as null, so a hook that writes
    // nothing fails the comparison.
    for (const auto &o : outs) {
        t_symbol *out = nullptr;
        object_method(x, S(o.hook), &out);
        EXPECT_EQ(out, S(o.answer)) << o.hook;
    }
}

TEST_F(PreferencesTest, ShowPrefsFolderHandsTheFolderAsOneArgument)
{
    // A recording opener first on the search path.
    std::string bin = root + "/bin";
    mkdir(bin.c_str(), 0755);
    std::string out = root + "/opened.txt";
    write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + out + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    std::string oldpath = getenv("PATH") ? getenv("PATH") : "";
    // The bin folder goes first on PATH, so this script is found before any real opener.
    setenv("PATH", (bin + ":" + oldpath).c_str(), 1);
    // Quotes, $( ) and ; in the config home name: if the path were split or expanded on the way,
    // the count or the text would differ from what is expected.
    use_as_config_home("a \"b\" $(c);");
    mkdir((root + "/a \"b\" $(c);").c_str(), 0755);
    // The hook returns the process id of the opener it started; it must be positive.
    long pid = reinterpret_cast<long>(object_method(nox_get(), S("showprefsfolder")));
    // PATH is restored right after the launch, whatever the outcome.
    setenv("PATH", oldpath.c_str(), 1);
    ASSERT_GT(pid, 0);
    // "1\n" puts its newline at index 1, so searching from index 2 finds the newline that ends the
    // second line. The loop polls up to 200 times at 10 ms, then waits 20 ms more.
    for (int i = 0; i < 200 && read("opened.txt").find('\n', 2) == std::string::npos; i++)
        usleep(10000);
    usleep(20000);
    // One argument, exactly the preferences folder inside the oddly named config home.
    EXPECT_EQ(read("opened.txt"), "1\n" + root + "/a \"b\" $(c);/Nox\n");
}

// ---- the folder and text preferences --------------------------------------------------------------

TEST_F(PreferencesTest, OneFolderForEveryCallerAndTheFallbackName)
{
    short a = 0, b = 0;
    // A null name and an empty name both resolve to the same folder.
    EXPECT_EQ(preferences_path(nullptr, 1, &a), 0);
    EXPECT_EQ(preferences_path("", 1, &b), 0);
    EXPECT_EQ(a, b);
    // With 0, preferences_testnamelookups reads the lookup count. A further preferences_path call
    // leaves it unchanged.
    long looked = preferences_testnamelookups(0);
    EXPECT_EQ(preferences_path(nullptr, 1, &b), 0);
    EXPECT_EQ(preferences_testnamelookups(0), looked); // the name is looked up once per run
    char posix[SYSREF_PATH_MAX];
    // The path id resolves to prefs, and the system preferences folder lookup answers the same
    // path.
    ASSERT_EQ(path_toabsolutesystempath(a, "", posix), 0);
    EXPECT_EQ(std::string(posix), prefs);
    char midi[SYSREF_PATH_MAX];
    ASSERT_EQ(sysfolders_find(SYSFOLDER_PREFERENCES, 0, midi, sizeof midi), 0);
    EXPECT_EQ(std::string(midi), prefs);

    short o = 0;
    // This name resolves to root plus "/Orrery" rather than to the Nox folder.
    EXPECT_EQ(preferences_path("Nox 6 Preferences", 1, &o), 0);
    ASSERT_EQ(path_toabsolutesystempath(o, "", posix), 0);
    EXPECT_EQ(std::string(posix), root + "/Orrery");
    short missing = 0;
    // With create flag 0, a name that does not exist fails; preferences_oldpath also fails for an
    // absent name.
    EXPECT_NE(preferences_path("Not There", 0, &missing), 0);
    EXPECT_NE(preferences_oldpath("Not There Either", &missing), 0);

    short sub = 0;
    // Without creating, the missing subfolder gives -1. With create flag 1 it gives 0 and a
    // non-zero id, and the folder now exists under Nox.
    EXPECT_EQ(preferences_subpath("sub", a, 0, &sub), -1);
    EXPECT_EQ(preferences_subpath("sub", a, 1, &sub), 0);
    EXPECT_NE(sub, 0);
    EXPECT_TRUE(exists("Nox/sub"));
}

// Messages heard by the test receiver, each as "selector arg arg".
std::vector<std::string> g_heard;
// Rebuilds the message as text. Symbols are written by name and any other atom through
// atom_getlong, so a float argument would show as its integer part.
void *heard_anything(t_object *, t_symbol *s, long ac, t_atom *av)
{
    std::string line = s->name;
    for (long i = 0; i < ac; i++)
        line += " " + std::string(av[i].type == atomtype_sym ? av[i].value.w_sym->name
                                                              : std::to_string(atom_getlong(&av[i])));
    g_heard.push_back(line);
    return nullptr;
}

TEST_F(PreferencesTest, TextPreferencesWriteMessageLinesAndReadingSendsThem)
{
    short p = folder();
    t_binbuf *b = textpreferences_open();
    // Each addition becomes one line ended by ";". addrect, addoption and add prefix "nox", while
    // addraw names its own receiver (#PT here) with no prefix.
    textpreferences_addrect(b, "win", 10, 20, 300, 200);
    textpreferences_addoption(b, "sl", S("autofixwidth"), 1);
    // The 'x' letter takes no value, so only the long 3 follows the receiver in the line.
    textpreferences_addraw(b, "sxl", S("#PT"), 3); // 'x' takes no value
    textpreferences_add(b, "f", 1.5);
    EXPECT_EQ(textpreferences_close(b, "pt.txt", p), 0);
    EXPECT_EQ(read("Nox/pt.txt"), "nox win 10 20 300 200;\nnox setoption autofixwidth 1;\n#PT 3;\nnox 1.5;\n");

    b = textpreferences_open();
    textpreferences_addraw(b, "sl", S("#PT"), 9);
    t_handle h = nullptr;
    long len = 0;
    // closetohandle hands out the text as a handle and length instead of a file; only the first 6
    // characters are compared.
    EXPECT_EQ(textpreferences_closetohandle(b, &h, &len), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(*h, len).substr(0, 6), "#PT 9;");
    sysmem_freehandle(h);

    // Reading sends each line to its receiver.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("prefstestrec", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, M(heard_anything), "anything", atomtype_gimme, 0);
        class_register(S("nobox"), c);
    }
    t_object *rec = static_cast<t_object *>(object_alloc(c));
    // Binding the object to #PT through the symbol's thing is how lines that start with #PT reach
    // it.
    S("#PT")->thing = rec;
    g_heard.clear();
    write("Nox/read.txt", "#PT one 1;\n#PT two 2;\n");
    // With 0 as the second argument the file is found in the folder written above. Each line
    // arrives without its receiver name, in file order.
    EXPECT_EQ(textpreferences_read("read.txt", 0, 0), 0);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"one 1", "two 2"}));
    g_heard.clear();
    // With 3 as the second argument the same name reads nothing, yet the call still returns 0.
    EXPECT_EQ(textpreferences_read("read.txt", 3, 0), 0); // another folder: nothing read
    EXPECT_TRUE(g_heard.empty());
    // A missing file returns -1 and, with 0 as the third argument, posts nothing. With 1, and with
    // textpreferences_default, two identical console lines are expected.
    EXPECT_EQ(textpreferences_read("missing.txt", 0, 0), -1);
    EXPECT_TRUE(nox_test_console_take().empty());
    EXPECT_EQ(textpreferences_read("missing.txt", 0, 1), -1);
    EXPECT_EQ(textpreferences_default(nullptr), -1);
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"bug: textprefernces_default: not longer supported",
                                                                 "bug: textprefernces_default: not longer supported"}));
    // Unbinds #PT before freeing the receiver, so no later lookup of #PT reaches a freed object.
    S("#PT")->thing = nullptr;
    object_free(rec);

    // A line for nox goes to nox: here it sets a preference by its attribute.
    write("Nox/nox.txt", "nox setpollthrottle 33;\n");
    t_atom_long old = 0;
    // -1 reads the current poll throttle, so it can be restored after the file sets it to 33.
    t_atom_long before = sched_setpollthrottle(-1, &old);
    EXPECT_EQ(textpreferences_read("nox.txt", 0, 0), 0);
    EXPECT_EQ(sched_setpollthrottle(-1, &old), 33);
    sched_setpollthrottle(before, &old);
}

// ---- the dictionary file reader and writer ----------------------------------------------------------

TEST_F(PreferencesTest, DictionaryFilesRoundTripByteForByte)
{
    short p = folder();
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("a"), 1);
    dictionary_appendfloat(d, S("b"), 2.5);
    dictionary_appendsym(d, S("c"), S("three words here"));
    t_dictionary *inner = dictionary_new();
    dictionary_appendlong(inner, S("x"), -4);
    // A nested dictionary, so the round trip also covers a subdictionary.
    dictionary_appenddictionary(d, S("d"), reinterpret_cast<t_object *>(inner));
    ASSERT_EQ(dictionary_write(d, "one.json", p), 0);
    object_free(d);
    t_dictionary *back = nullptr;
    ASSERT_EQ(dictionary_read("one.json", p, &back), 0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(dictionary_write(back, "two.json", p), 0);
    object_free(back);
    // Writing, reading back and writing again gives identical bytes, and the file is not empty.
    EXPECT_EQ(read("Nox/one.json"), read("Nox/two.json"));
    EXPECT_FALSE(read("Nox/one.json").empty());

    // Not a dictionary: no answer, no error; a parse error goes to the system log.
    write("Nox/list.json", "[1, 2, 3]");
    // back starts as a non-null value, to prove that reading a top-level array sets it to nullptr
    // while still returning 0.
    back = reinterpret_cast<t_dictionary *>(1);
    EXPECT_EQ(dictionary_read("list.json", p, &back), 0);
    EXPECT_EQ(back, nullptr);
    write("Nox/bad.json", "{\"a\": ");
    testing::internal::CaptureStderr();
    // Truncated JSON: the read fails, back is null and stderr starts with the read error line for
    // the file.
    EXPECT_NE(dictionary_read("bad.json", p, &back), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(log.rfind("dictionary_read error in bad.json:\n", 0), 0u) << log;
    EXPECT_NE(dictionary_read("absent.json", p, &back), 0);
    // With a null out pointer, an absent file still returns NOX_ERR_GENERIC.
    EXPECT_EQ(dictionary_read("absent.json", p, nullptr), NOX_ERR_GENERIC);
}

} // namespace

}  // namespace preferences_test
