// Named options of nox, the onecopy loader, the legacy cursor calls and the trace switch.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/jcommand.h"
#include "core/shell/jm.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/options.h"
#include "core/shell/trace.h"
#include "tests/support/test_kernel.h"

namespace options_test {

namespace {

// Packs the option name as a symbol and the value as a long into two atoms, then sends them as a
// "setoption" message to the object bound to the symbol "nox", so each test reaches the option
// through the same typed-message path a patcher would use.
void setoption(const char *name, long value)
{
    t_atom av[2];
    atom_setsym(av, gensym(name));
    atom_setlong(av + 1, value);
    typedmess(gensym("nox")->thing, gensym("setoption"), 2, av);
}

// Reads a char-typed attribute of the nox object by name and widens it to long, so the table below
// can compare it with the same expected values it uses for the globals.
long nox_char(const char *name) { return object_attr_getchar(nox_get(), gensym(name)); }

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from a booted kernel and an empty console capture, so console
        // assertions see only the lines that test posted.
        nox_test_boot();
        nox_test_console_clear();
    }
};

TEST_F(OptionsTest, SetOptionSetsFlagsAndAttributes)
{
    // Each case pairs an option message with a reader for the state it should change; want can
    // differ from value, e.g. searchformissingfiles 0 must set g_collective_exclusive to 1, since
    // that flag is the inverse of the option.
    struct Case {
        const char *option;
        long value;
        long (*read)();
        long want;
    };
    // Cases run in order and each on/off pair leaves the option off again; noxwindowvisible is
    // read three ways, through the noxatstartup attribute and through the start-up global.
    const Case cases[] = {
        {"cantclosetoplevelpatchers", 1, [] { return (long)g_nox_nopclose; }, 1},
        {"cantclosetoplevelpatchers", 0, [] { return (long)g_nox_nopclose; }, 0},
        {"searchformissingfiles", 0, [] { return (long)g_collective_exclusive; }, 1},
        {"searchformissingfiles", 1, [] { return (long)g_collective_exclusive; }, 0},
        {"noloadbangdisable", 1, [] { return noloadbangdisable_get(); }, 1},
        {"noloadbangdisable", 0, [] { return noloadbangdisable_get(); }, 0},
        {"allwindowsactive", 1, [] { return nox_char("allwindowsactive"); }, 1},
        {"allwindowsactive", 0, [] { return nox_char("allwindowsactive"); }, 0},
        {"noxwindowvisible", 1, [] { return nox_char("noxatstartup"); }, 1},
        {"noxwindowvisible", 0, [] { return nox_char("noxatstartup"); }, 0},
        // The preference is the flag the start-up reads before showing the console.
        {"noxwindowvisible", 1, [] { return (long)g_nox_startupwind; }, 1},
        {"noxwindowvisible", 0, [] { return (long)g_nox_startupwind; }, 0},
        {"overdrive", 1, [] { return nox_char("overdrive"); }, 1},
        {"overdrive", 0, [] { return nox_char("overdrive"); }, 0},
    };
    // Stops the test early if the nox object has no allwindowsactive attribute, because the char
    // reads in the table depend on it existing.
    ASSERT_NE(object_attr_get(nox_get(), gensym("allwindowsactive")), nullptr);
    // The console's start-up flag is read by later tests of this program: it is put back.
    const long startupwind = g_nox_startupwind;
    for (const Case &c : cases) {
        setoption(c.option, c.value);
        // The streamed name and value identify which row failed, since every row shares the same
        // two assertions.
        EXPECT_EQ(c.read(), c.want) << c.option << " " << c.value;
    }
    // Restores the saved start-up flag through the option itself, so the attribute and the global
    // stay in step.
    setoption("noxwindowvisible", startupwind);
}

TEST_F(OptionsTest, UnknownOptionAndBadArgumentsChangeNothing)
{
    // Sets a known value first, so the check below can tell whether any malformed message
    // overwrote it.
    setoption("cantclosetoplevelpatchers", 1);
    // An unknown name, an empty argument list and a lone number with no name follow; each must be
    // ignored without touching any flag.
    setoption("nosuchoption", 0);
    typedmess(gensym("nox")->thing, gensym("setoption"), 0, nullptr);
    t_atom num;
    atom_setlong(&num, 3);
    typedmess(gensym("nox")->thing, gensym("setoption"), 1, &num);
    // Still 1 after all three bad messages, which shows none of them reached this flag.
    EXPECT_EQ(g_nox_nopclose, 1);
    // Clears the flag again so later tests start with top-level patchers closable.
    setoption("cantclosetoplevelpatchers", 0);
}

TEST_F(OptionsTest, CursorCallsPostTheirOwnText)
{
    // Kinds 11 and 0 fall outside the numbered cursor kinds and post nothing, while kind 2 posts
    // the waitcursor line.
    wind_setcursor(11, nullptr);
    wind_setcursor(0, nullptr);
    EXPECT_TRUE(nox_test_console_take().empty());
    wind_setcursor(2, nullptr);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"bug: waitcursor: not supported"});

    struct Case {
        void (*call)();
        const char *text;
    };
    const Case cases[] = {
        {arrowcursor, "arrowcursor"},       {waitcursor, "waitcursor"},       {editcursor, "editcursor"},
        {handcursor, "handcursor"},         {crosscursor, "crosscursor"},     {pencilcursor, "pencilcursor"},
        {blankcursor, "blankcursor"},       {fourgrowcursor, "fourgrowcursor"}, {twogrowcursor, "twogrowcursor"},
        {diaggrowcursor, "diaggrowcursor"}, {nocursor, "nocursor"},
    };
    // kind follows the table order, so row n is checked against wind_setcursor(n): 1 is
    // arrowcursor, 2 waitcursor, up to 10 diaggrowcursor; nocursor, the eleventh row, is only
    // called directly.
    long kind = 1;
    for (const Case &c : cases) {
        // For example the handcursor row expects "bug: handcursor: not supported".
        std::string want = std::string("bug: ") + c.text + ": not supported";
        c.call();
        EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{want});
        if (kind <= 10) { // every named kind but "nocursor" has its wind_setcursor number
            wind_setcursor(kind++, nullptr);
            EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{want});
        }
    }
}

TEST_F(OptionsTest, InspectorOpenNamesTheObject)
{
    t_object *o = onecopy_new();
    ASSERT_NE(o, nullptr);
    // The single console line must carry the object pointer, so the console can point back to the
    // object that asked.
    inspector_open(o, nullptr);
    auto lines = nox_test_console_take_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].object, o);
    EXPECT_EQ(lines[0].str(), "post: inspector_open() no longer supported");
    // With null arguments these two calls post nothing at all.
    collective_load(nullptr);
    notify_free(nullptr);
    EXPECT_TRUE(nox_test_console_take().empty());
    object_free(o);
}

// A window already showing the file: onecopy_fileload takes its patcher, shows it and loads nothing.
long g_vis = 0;
// Full path that the findwindow hook was asked about.
std::string g_asked;
// Patcher that the findwindow hook returns as the window already showing the file.
t_object *g_shown = nullptr;

// vis method of the test patcher class; it counts calls so the test can check the window was shown
// exactly once.
void *stand_vis(t_object *) { ++g_vis; return nullptr; }

TEST_F(OptionsTest, OnecopyBringsAnOpenWindowUpInsteadOfLoading)
{
    // Static, so the class is created and registered in the "nobox" namespace only once even when
    // the test runs repeatedly in one process.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("onecopytestpatcher", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(stand_vis), "vis", 0);
        class_register(gensym("nobox"), c);
    }
    g_shown = static_cast<t_object *>(object_alloc(c));
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char dir[] = "/tmp/onecopyXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/shown.noxpat";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // A minimal patcher document; the file only has to exist so it can be located.
    fputs("{ \"patcher\" : { \"boxes\" : [ ] } }\n", f);
    fclose(f);
    short folder = 0;
    char name[512] = "";
    // Splits the full path into a folder number and a file name; 0 means it was found.
    ASSERT_EQ(path_frompathname(file.c_str(), &folder, name), 0);

    // Value-initialised so every hook but findwindow stays null; the lambda captures nothing so it
    // converts to a function pointer, which is why it talks to globals.
    t_loader_hooks hooks{};
    hooks.findwindow = [](const char *full) -> t_object * {
        g_asked = full;
        return g_shown;
    };
    loader_sethooks(&hooks);
    g_vis = 0;
    void *r = onecopy_fileload(name, folder);
    // Hooks are removed straight after the call so later tests use the loader's own behaviour.
    loader_sethooks(nullptr);
    EXPECT_EQ(r, g_shown);
    EXPECT_EQ(g_vis, 1);
    // The hook received a full path ending in the file, not just its name.
    EXPECT_NE(g_asked.find("shown.noxpat"), std::string::npos);
    object_free(g_shown);
    unlink(file.c_str());
    rmdir(dir);
}

// ---- the trace switch -------------------------------------------------------------------------------

class TraceTest : public OptionsTest {
protected:
    void TearDown() override
    {
        // Clears any simulated pause, turns tracing off and releases every overdrive lock still
        // held, so a failed test leaves no lock behind for the next one.
        g_msg_debug_stepping = 0;
        g_msg_debug_intraceloop = 0;
        trace_enable(0);
        while (nox_overdrivelockcount() > 0)
            nox_unlockoverdrive(nullptr, 0);
    }
};

TEST_F(TraceTest, OffWhileOffLeavesOverdriveAlone)
{
    // Counts are compared with the value before the call, since other code may already hold locks.
    long before = nox_overdrivelockcount();
    trace_enable(0);
    EXPECT_EQ(nox_overdrivelockcount(), before);
    EXPECT_EQ(g_nox_trace, 0);
}

TEST_F(TraceTest, OnTwiceTakesOneLockAndOffReleasesIt)
{
    long before = nox_overdrivelockcount();
    trace_enable(1);
    // A second enable while already on must not take a second lock.
    trace_enable(1);
    EXPECT_EQ(g_nox_trace, 1);
    EXPECT_EQ(msg_debug_tracing(), 1);
    EXPECT_EQ(nox_overdrivelockcount(), before + 1);
    trace_enable(0);
    EXPECT_EQ(g_nox_trace, 0);
    EXPECT_EQ(msg_debug_tracing(), 0);
    EXPECT_EQ(nox_overdrivelockcount(), before);
}

TEST_F(TraceTest, CheckMarkFollowsTheSwitch)
{
    t_jcommand *c = jcommand_new(gensym("traceenable"), gensym("Enable Tracing"), gensym("nox"), nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                 nullptr);
    t_jmenu *m = jmenu_new(gensym("tracemenu"), gensym("Debug"), gensym(""), nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    t_jmenuitem *e = jmenu_add(m, c);
    ASSERT_NE(e, nullptr);
    // The check mark lives on the native menu entry at the item's position, so it is read there
    // rather than from the command.
    auto checked = [e] { return jm_getitem(e->i_menu->m_native, e->i_position)->m_checked; };
    trace_enable(1);
    EXPECT_EQ(checked(), 1);
    trace_enable(0);
    EXPECT_EQ(checked(), 0);
    trace_enable(1);
    // The debugger's own end report must clear the mark just as switching off does.
    tracing_ended();
    EXPECT_EQ(checked(), 0);
}

TEST_F(TraceTest, OffWhilePausedAtAStepContinuesAndKeepsTracing)
{
    long before = nox_overdrivelockcount();
    trace_enable(1);
    // Simulates a pause at a step inside the trace loop.
    g_msg_debug_stepping = 1;
    g_msg_debug_intraceloop = 1;
    // Switching off while paused cannot end tracing at once: it only clears stepping so the run
    // goes on, and tracing and its lock stay.
    trace_enable(0);
    EXPECT_EQ(g_nox_trace, 1);
    EXPECT_EQ(g_msg_debug_stepping, 0); // let run on
    EXPECT_EQ(nox_overdrivelockcount(), before + 1);
    // Leaves the trace loop before the end is reported.
    g_msg_debug_intraceloop = 0;
    // The debugger ends tracing itself: the lock goes once, a second report changes nothing.
    tracing_ended();
    EXPECT_EQ(g_nox_trace, 0);
    EXPECT_EQ(nox_overdrivelockcount(), before);
    // A repeated end report must not release a lock that is no longer held.
    tracing_ended();
    EXPECT_EQ(nox_overdrivelockcount(), before);
}

TEST_F(TraceTest, DebugRecordsStayInertWithoutTheirClass)
{
    // With no noxdebug class bound, setformat and setparse return 0, setatoms returns -1 and
    // debugging stays disabled.
    EXPECT_EQ(noxdebug_setformat(gensym("boxes"), "l", 3L), 0);
    EXPECT_EQ(noxdebug_setparse(gensym("boxes"), "1 2 3"), 0);
    EXPECT_EQ(noxdebug_setatoms(gensym("boxes"), 0, nullptr), -1);
    EXPECT_EQ(noxdebug_isenabled(), 0);
    EXPECT_EQ(gensym("noxdebug")->thing, nullptr);
}

} // namespace

}  // namespace options_test
