// The application and system messages of nox: identity and re-dispatch, the version warning, the
// pointer, named sends and buses, jargon, the two settings, and web addresses and reference
// pages through a recording opener.
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/atom.h"
#include "core/kernel/bus.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/files/locatefile.h"
#include "core/files/searchpath.h"
#include "core/sched/qelem.h"
#include "core/shell/jclue.h"
#include "core/shell/nox.h"
#include "core/shell/nox_system.h"
#include "system/cocoa_platform.h"
#include "tests/support/test_kernel.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_objects.h"

namespace nox_system_test {

using nox_test::L;
using nox_test::M;

namespace {

t_symbol *S(const char *s) { return gensym(s); }
t_atom A(const char *s) { return nox_test::S(s); }

// Every message the recorder receives, as selector and atoms in one text; cleared in SetUp and
// before each case.
std::vector<std::string> g_heard;

// Registered as "anything" with gimme, so every message the recorder gets, whatever its selector,
// lands here.
void *rec_anything(t_object *, t_symbol *s, long ac, t_atom *av)
{
    g_heard.push_back(nox_test::message_text(s, ac, av));
    return nullptr;
}

// The class is made and registered once per program through the static; each call allocates a new
// instance, which the fixture frees in TearDown.
t_object *make_recorder()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("noxsystemrec", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, M(rec_anything), "anything", atomtype_gimme, 0);
        class_register(S("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

void send(const char *sel, std::vector<t_atom> atoms = {})
{
    typedmess(nox_get(), S(sel), static_cast<long>(atoms.size()), atoms.data());
}

// The pointer as the platform layer sees it.
std::vector<long> g_cursor;
// One entry per call from the platform layer: 0 hides the pointer, 1 shows it.
void record_cursor(long visible) { g_cursor.push_back(visible); }

std::vector<long> g_menubar;
void record_menubar(long flag) { g_menubar.push_back(flag); }

// The opener: every address it was given, and the error it answers.
std::vector<std::string> g_opened;
long g_openerror = 0;
// Answers g_openerror, so a test sets that before sending to make the opening fail with a known
// number, which nox then posts.
long record_open(const char *address)
{
    g_opened.push_back(address);
    return g_openerror;
}

class NoxSystemTest : public ::testing::Test {
protected:
    t_object *rec = nullptr;
    // Binds "r" to the recorder so replies naming "r" are heard, and installs the recording opener
    // so no real browser or file opener runs.
    void SetUp() override
    {
        nox_test_boot();
        rec = make_recorder();
        S("r")->thing = rec;
        g_heard.clear();
        g_opened.clear();
        g_openerror = 0;
        nox_seturlopener(record_open);
        nox_test_console_clear();
    }
    // "r" is unbound before the recorder is freed, so no later message reaches a freed object.
    void TearDown() override
    {
        S("r")->thing = nullptr;
        object_free(rec);
        nox_seturlopener(nullptr);
    }
};

TEST_F(NoxSystemTest, IdentityAndConditionalRedispatch)
{
    // One message: the atoms sent with the selector, and the texts the recorder must hear in
    // answer.
    struct Case {
        std::vector<t_atom> atoms;
        const char *selector;
        std::vector<std::string> heard;
    };
    // The version reply carries the value as a signed 16-bit number, so the expected text uses the
    // same conversion.
    const std::string version = "int " + std::to_string(static_cast<int16_t>(noxversion()));
    // "system" re-dispatches the rest only when the first word is this platform ("macintosh"), and
    // "runtime" only for the long 1; 0, a symbol, or a missing message after the condition give
    // nothing.
    const Case cases[] = {
        {{A("macintosh"), A("getruntime"), A("r")}, "system", {"int 1"}},
        {{A("windows"), A("getruntime"), A("r")}, "system", {}},
        {{A("macintosh")}, "system", {}},
        {{A("macintosh"), L(3)}, "system", {}},
        {{L(1), A("getversion"), A("r")}, "runtime", {version}},
        {{L(0), A("getversion"), A("r")}, "runtime", {}},
        {{A("yes"), A("getversion"), A("r")}, "runtime", {}},
        {{L(1)}, "runtime", {}},
        {{A("r")}, "getsystem", {"macintosh"}},
        {{A("r")}, "getruntime", {"int 1"}},
        {{A("r")}, "getversion", {version}},
        {{A("unbound-name")}, "getversion", {}},
    };
    for (const Case &c : cases) {
        // Each case starts empty so its expected list holds only that message's replies.
        g_heard.clear();
        send(c.selector, c.atoms);
        EXPECT_EQ(g_heard, c.heard) << c.selector << " " << (c.atoms.empty() ? "" : nox_test::atom_text(c.atoms[0]));
    }
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(NoxSystemTest, VersionIsSentAsASigned16BitValue)
{
    const short saved = noxversion();
    // 0xF123 as a short is negative: 61731 - 65536 = -3805, so the reply must read "int -3805".
    noxversion_set(static_cast<short>(0xF123));
    send("getversion", {A("r")});
    noxversion_set(saved);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"int " + std::to_string(static_cast<int16_t>(0xF123))}));
}

TEST_F(NoxSystemTest, PatcherVersionWarningOnlyForNewerFiles)
{
    const short saved = noxversion();
    // Major version 8; the argument of checkpatcherversion is a major version passed as a
    // pointer-sized integer.
    noxversion_set(0x0835); // 8.3.5
    // Files from version 8 or 7 are not newer than 8.3.5, so nothing is posted.
    object_method(nox_get(), S("checkpatcherversion"), reinterpret_cast<void *>(8));
    object_method(nox_get(), S("checkpatcherversion"), reinterpret_cast<void *>(7));
    EXPECT_TRUE(nox_test_console_take().empty());
    // 9 is newer and posts the five-line warning; the version is restored before the lines are
    // checked.
    object_method(nox_get(), S("checkpatcherversion"), reinterpret_cast<void *>(9));
    noxversion_set(saved);
    const std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "post: You are opening a patcher or device created with Nox 9 in an older");
    EXPECT_EQ(lines[1], "post: version of the software (8.3.5). It's possible that everything");
    EXPECT_EQ(lines[4].rfind("post: is available from https://", 0), 0u) << lines[4];
}

TEST_F(NoxSystemTest, CursorIsHiddenOnceAndShownOnce)
{
    // Zero-initialised, so setcursorvisible is the only platform function set.
    t_cocoa_windowfns fns = {};
    fns.setcursorvisible = record_cursor;
    cocoa_platform_setwindowfns(&fns);
    g_cursor.clear();
    // Show with nothing hidden makes no call; two hides give one 0 and two shows one 1, so the
    // record is {0, 1}.
    send("showcursor"); // nothing hidden yet
    send("hidecursor");
    send("hidecursor");
    EXPECT_EQ(nox_cursorhidden(), 1);
    send("showcursor");
    send("showcursor");
    EXPECT_EQ(g_cursor, (std::vector<long>{0, 1}));
    EXPECT_EQ(nox_cursorhidden(), 0);

    // From another thread the flag and the pointer are left to the main thread.
    g_cursor.clear();
    // From another thread the hide is queued: nothing reaches the platform until sched_dequeue
    // runs the queue on this thread.
    std::thread t([] { send("hidecursor"); });
    t.join();
    EXPECT_TRUE(g_cursor.empty());
    sched_dequeue();
    EXPECT_EQ(g_cursor, (std::vector<long>{0}));
    // Shows the pointer again so later tests start with it visible.
    send("showcursor");
    cocoa_platform_setwindowfns(nullptr);
}

TEST_F(NoxSystemTest, MenuBarTranslationAndEditMenuStatus)
{
    t_cocoa_windowfns fns = {};
    fns.showmenubar = record_menubar;
    cocoa_platform_setwindowfns(&fns);
    g_menubar.clear();
    send("hidemenubar");
    send("showmenubar");
    // fns is a local, so the platform is reset before it goes out of scope.
    cocoa_platform_setwindowfns(nullptr);
    EXPECT_EQ(g_menubar, (std::vector<long>{0, 1}));

    // An unknown translation posts one error; editmenustatus posts the menu mode, 0 here.
    send("settranslation", {A("no-such-language")});
    send("editmenustatus");
    send("refresh"); // no windows: nothing to repaint
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"error: no-such-language: no such translation",
                                                                 "post: menu mode 0"}));
}

TEST_F(NoxSystemTest, DspStatusAsksTheAudioObject)
{
    // The binding of "dsp" is saved and restored; dspstatus sends a bare "status" to whatever is
    // bound there, without its own argument.
    t_object *saved = S("dsp")->thing;
    S("dsp")->thing = rec;
    send("dspstatus", {L(1)});
    EXPECT_EQ(g_heard, (std::vector<std::string>{"status"}));
    S("dsp")->thing = saved;
}

// The last five messages bound are documented; the others of these groups are not.
TEST_F(NoxSystemTest, OnlyTheLastBoundMessagesAreDocumented)
{
    // The class keeps its method table as the extra "methods"; each entry is a method object that
    // can carry attributes such as "undocumented".
    auto *methods = static_cast<t_hashtab *>(class_extra_lookup(nox_class(), S("methods")));
    ASSERT_NE(methods, nullptr);
    for (const char *n : {"getversion", "system", "hidecursor", "jargon", "launchbrowser", "getpattr_separator",
                          "debug", "membench", "testdialog", "beginevent", "dspstatus", "sendtonamed",
                          "copysupportinfotoclipboard"}) {
        t_object *mo = nullptr;
        ASSERT_EQ(hashtab_lookup(methods, S(n), &mo), 0) << n;
        // Only these four are documented; the other nine must carry "undocumented".
        const bool documented = !strcmp(n, "beginevent") || !strcmp(n, "dspstatus") || !strcmp(n, "sendtonamed") ||
                                !strcmp(n, "copysupportinfotoclipboard");
        EXPECT_EQ(object_attr_get(mo, S("undocumented")) == nullptr, documented) << n;
    }
}

TEST_F(NoxSystemTest, SendToNamedCallsTheMethodOnTheBoundObject)
{
    // Name, selector, then arguments: only the first reaches the recorder; a name with no
    // selector, an unbound name or a long in place of a name do nothing.
    send("sendtonamed", {A("r"), A("foo"), L(1), L(2)});
    send("sendtonamed", {A("r")});
    send("sendtonamed", {A("unbound-name"), A("foo")});
    send("sendtonamed", {L(4), A("foo")});
    EXPECT_EQ(g_heard, (std::vector<std::string>{"foo 1 2"}));
}

TEST_F(NoxSystemTest, SendAttrRepliesWithTheAttributeValue)
{
    // Attribute name, then reply name: eventinterval starts at 2, so the reply is "eventinterval
    // 2"; an unbound reply name drops it.
    send("sendattr", {A("eventinterval"), A("r")});
    send("sendattr", {A("eventinterval"), A("unbound-name")});
    EXPECT_EQ(g_heard, (std::vector<std::string>{"eventinterval 2"}));
}

TEST_F(NoxSystemTest, RemoteSendReachesTheReceiversOfABusOnly)
{
    // A bus with the recorder as its only receiver; handleremotesend passes a message to a bus's
    // receivers and not to an object merely bound to the name.
    t_through *bus = through_new(S("noxsystem_bus"));
    ASSERT_NE(bus, nullptr);
    through_add(bus, nullptr, rec);
    send("handleremotesend", {A("noxsystem_bus"), A("foo"), L(1), L(2)});
    send("handleremotesend", {A("noxsystem_bus")});
    send("handleremotesend", {A("r"), A("foo"), L(3)}); // bound, but to no bus
    send("handleremotesend", {A("unbound-name"), A("foo")});
    EXPECT_EQ(g_heard, (std::vector<std::string>{"foo 1 2"}));
    // The recorder is removed and the bus detached so no later send reaches the freed recorder.
    through_rm(bus, nullptr, rec);
    through_detach(bus);
}

TEST_F(NoxSystemTest, JargonTermsShowInTheClueWindow)
{
    // The clue window is preset to "head"/"text" so each step shows whether jargon changed it;
    // "clear" empties both.
    jclue_writetext(0, "head", "text");
    send("definejargon", {A("clear"), A("never"), A("stored")});
    send("jargon", {A("clear")});
    EXPECT_STREQ(jclue_getheadline(), "");
    EXPECT_STREQ(jclue_gettext(), "");

    jclue_writetext(0, "head", "text");
    // An undefined term and a missing term leave the window as it was.
    send("jargon", {A("undefined-term")});
    send("jargon", {});
    EXPECT_STREQ(jclue_getheadline(), "head");

    // The definition joins the remaining atoms with spaces, the long 3 becoming "3"; a term with
    // no text defines nothing.
    send("definejargon", {A("patcher"), A("a"), A("window"), L(3)});
    send("definejargon", {A("lonely")}); // no text: nothing
    send("jargon", {A("patcher")});
    EXPECT_STREQ(jclue_getheadline(), "patcher");
    EXPECT_STREQ(jclue_gettext(), "a window 3");
    // Defining a term again replaces its text.
    send("definejargon", {A("patcher"), A("replaced")});
    send("jargon", {A("patcher")});
    EXPECT_STREQ(jclue_gettext(), "replaced");

    jclue_writetext(0, "head", "text");
    // "lonely" was never defined, so nothing changes; killjargon then removes every definition, so
    // "patcher" also leaves "head".
    send("jargon", {A("lonely")});
    send("killjargon");
    send("jargon", {A("patcher")});
    EXPECT_STREQ(jclue_getheadline(), "head");
    EXPECT_TRUE(nox_test_console_take().empty());

    // From another thread the dictionary is touched only on the main thread.
    std::thread t([] { send("definejargon", {A("late"), A("word")}); });
    t.join();
    sched_dequeue();
    send("jargon", {A("late")});
    EXPECT_STREQ(jclue_gettext(), "word");
    // Removes "late" so other tests find no definitions.
    send("killjargon");
}

TEST_F(NoxSystemTest, SeparatorAndConsoleCommandFlag)
{
    // "osc" selects "/", any other name or null "::"; the getter and the message both answer "/"
    // here.
    EXPECT_STREQ(nox_pattr_separator(nullptr, S("osc")), "/");
    EXPECT_STREQ(nox_getpattr_separator(), "/");
    EXPECT_STREQ(static_cast<const char *>(object_method(nox_get(), S("getpattr_separator"))), "/");
    EXPECT_STREQ(nox_pattr_separator(nullptr, S("anything")), "::");
    EXPECT_STREQ(nox_pattr_separator(nullptr, S("osc")), "/");
    EXPECT_STREQ(nox_pattr_separator(nullptr, nullptr), "::");

    // An argument of 0 sets the no-console-command flag to 1; any non-zero value, 5 or -1, clears
    // it.
    send("noxinwmenu", {L(0)});
    EXPECT_EQ(nox_noconsolecommand(), 1);
    send("noxinwmenu", {L(5)});
    EXPECT_EQ(nox_noconsolecommand(), 0);
    send("noxinwmenu", {L(0)});
    send("noxinwmenu", {L(-1)});
    EXPECT_EQ(nox_noconsolecommand(), 0);

    EXPECT_EQ(object_method(nox_get(), S("within_freeobject")), nullptr);
}

TEST_F(NoxSystemTest, WebAddressesArriveWholeAndErrorsArePosted)
{
    // Quotes, spaces and shell characters must reach the opener unchanged, as one string.
    const char *address = "https://example.invalid/?q=\"a b\"&x=$(rm -rf ~);echo 'hi'";
    send("launchbrowser", {A(address)});
    // A long in place of an address, or no address at all, opens nothing and posts nothing.
    send("launch_browser", {L(3)});
    send("launchbrowser", {});
    EXPECT_EQ(g_opened, (std::vector<std::string>{address}));
    EXPECT_TRUE(nox_test_console_take().empty());

    // A failing opener's error number is posted.
    g_openerror = 7;
    send("launch_browser", {A("https://example.invalid/")});
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post: Nox could not launch URL. err = 7"}));

    // From another thread the page opens on the main thread.
    g_opened.clear();
    g_openerror = 0;
    // From another thread the opening is queued and happens only at sched_dequeue.
    std::thread t([] { send("launchbrowser", {A("https://example.invalid/later")}); });
    t.join();
    EXPECT_TRUE(g_opened.empty());
    sched_dequeue();
    EXPECT_EQ(g_opened, (std::vector<std::string>{"https://example.invalid/later"}));
}

TEST_F(NoxSystemTest, MissingReferencePageIsReported)
{
    // The name gets ".html" and is searched for; a missing page posts three lines, and an empty
    // html_ref posts nothing.
    send("htmlref", {A("no-such-reference-page")});
    send("html_ref", {});
    EXPECT_TRUE(g_opened.empty());
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"post: Nox could not locate no-such-reference-page.html",
                                        "post: Please make sure that the html object ",
                                        "post: reference is in the Nox search path."}));
}

// Each test gets a fresh folder under /tmp; TearDown takes it off the search path before the base
// class removes it.
class NoxReferencePageTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/noxsystem-XXXXXX"));
        g_opened.clear();
        g_openerror = 0;
        nox_seturlopener(record_open);
        nox_test_console_clear();
    }
    void TearDown() override
    {
        nox_seturlopener(nullptr);
        path_removenamed(0, root.c_str());
        ScratchFolderTest::TearDown();
    }
};

TEST_F(NoxReferencePageTest, FoundPageOpensAsAFileAddress)
{
    write("noxsystem page.html", "<html></html>");
    // Adds the folder to the search list so htmlref can find the page.
    ASSERT_EQ(path_addnamed(PATHLIST_SEARCH, root.c_str(), 0), 0);
    // The new folder is not in the fast file cache yet: search the path itself.
    const long slow = g_nox_use_slow_but_complete_searching;
    g_nox_use_slow_but_complete_searching = 1;
    send("htmlref", {A("noxsystem page")});
    char expected[1024];
    // The file address of the page found; the space in its name is escaped, so no space remains.
    nox_fileaddress((root + "/noxsystem page.html").c_str(), expected, sizeof expected);
    ASSERT_EQ(g_opened, (std::vector<std::string>{expected}));
    EXPECT_EQ(g_opened[0].find(' '), std::string::npos);

    // The page is found but the opener fails with 3, which is posted.
    g_openerror = 3;
    send("html_ref", {A("noxsystem page")});
    g_nox_use_slow_but_complete_searching = slow;
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post: Nox could not launch URL. err = 3"}));
}

TEST(NoxFileAddress, EscapesEverythingButPlainPathCharacters)
{
    char out[256];
    // Every byte outside plain path characters becomes %XX in upper case; ü is the two UTF-8 bytes
    // C3 BC.
    nox_fileaddress("/tmp/a b/ü;$(x)'.html", out, sizeof out);
    EXPECT_STREQ(out, "file:///tmp/a%20b/%C3%BC%3B%24%28x%29%27.html");
    nox_fileaddress("/tmp/long", out, 10);
    EXPECT_STREQ(out, "file:///t");
}

// The real opener: a program that cannot be started answers -1; otherwise xdg-open gets the
// address as its one argument, and its exit status is posted as the error when it comes.
TEST_F(NoxReferencePageTest, XdgOpenGetsTheAddressWholeAndItsStatusIsTheError)
{
    // PATH is saved and restored; a folder that does not exist leaves xdg-open unstartable, which
    // answers -1.
    const char *saved = getenv("PATH");
    const std::string keep = saved ? saved : "";
    setenv("PATH", "/nonexistent-folder", 1);
    EXPECT_EQ(nox_openurl_xdg("https://example.invalid/"), -1);

    // The script writes its argument count and first argument to "heard" beside itself, then exits
    // with 4.
    write("xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"${0%/*}/heard\"\nexit 4\n");
    ASSERT_EQ(chmod((root + "/xdg-open").c_str(), 0755), 0);
    setenv("PATH", root.c_str(), 1);
    const char *address = "https://example.invalid/?q=\"a b\"&x=$(touch nope);echo 'hi'";
    // 0 once the program started; its exit status arrives later as the posted error.
    EXPECT_EQ(nox_openurl_xdg(address), 0);
    setenv("PATH", keep.c_str(), 1);
    std::vector<std::string> lines;
    // Polls up to 500 times 10 ms, 5 s, for the post from the finished program.
    for (int i = 0; i < 500 && lines.empty(); i++) {
        usleep(10000);
        lines = nox_test_console_take();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"post: Nox could not launch URL. err = 4"}));
    // "1|" plus the address proves one whole argument, and a missing "nope" shows $(touch nope)
    // never ran.
    EXPECT_EQ(read("heard"), std::string("1|") + address);
    EXPECT_FALSE(exists("nope"));
}

} // namespace

}  // namespace nox_system_test
