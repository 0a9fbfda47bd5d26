// The messages of the MIDI system object (requests, port settings with their range checks,
// autosetup, descriptions, forwarding to drivers) and the per-driver settings files, through the
// loopback driver and a second, recording driver added with "adddriver".
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/qelem.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_hooks.h"
#include "midisystem/sysmidi_ui.h"
#include "system/sysfolders.h"
#include "tests/support/model/midi_loopback.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace sysmidi_settings_test {

namespace {

// class_addmethod takes the generic method type, so each lambda pointer is cast through void
// (*)(void). The lambda's real parameters must match how the kernel calls a method of that
// argument type.
template <typename F> method M(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// Shorthand for gensym, used throughout for selectors and port names.
t_symbol *S(const char *s)
{
    return gensym(s);
}

// ---- a recording driver ---------------------------------------------------------------------------
// Makes "rec in" (saved), "rec quiet" (not saved) and "rec out" (saved); logs what it is asked.
// It takes no creation requests, has no "deleteinport", and refuses every "deleteoutport".

struct t_recdriver {
    // The object memory is sized as t_recdriver, and d.d_ob is used as the object header passed to
    // sysmidi_createport.
    t_sysmididriver d;
};

// Each driver method that records appends one line here. SetUp clears it.
std::vector<std::string> g_log;

// Joins the atoms' text with single spaces and no trailing space. An empty list gives an empty
// string.
std::string atoms_text(long argc, t_atom *argv)
{
    std::string t;
    for (long i = 0; i < argc; i++)
        t += std::string(i ? " " : "") + atom_string(argv + i);
    return t;
}

// The class is built once, kept in the static and registered under "nobox". Every recording driver
// made afterwards shares it.
t_noxclass *rec_class()
{
    static t_noxclass *c = nullptr;
    if (c)
        return c;
    c = class_new("hmset_rec", nullptr, nullptr, sizeof(t_recdriver), nullptr, 0);
    // Creates two inputs (last direction argument 1) and one output (0). Only "rec quiet" lacks
    // SYSMIDI_PORT_SAVED, so it is left out of the settings file.
    class_addmethod(c, M(+[](t_recdriver *x, t_sysmidi *) {
                        t_object *d = &x->d.d_ob;
                        sysmidi_createport(sysmidi_uniqueid(), 7, S("rec in"), d, 1, SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED);
                        sysmidi_createport(sysmidi_uniqueid(), 8, S("rec quiet"), d, 1, SYSMIDI_PORT_ENABLED);
                        sysmidi_createport(sysmidi_uniqueid(), 9, S("rec out"), d, 0, SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED);
                    }),
                    "setup", atomtype_private, 0);
    // Logs the port name and the enabled value it receives.
    class_addmethod(c, M(+[](t_recdriver *, t_sysmidiport *p, long old) {
                        g_log.push_back("portenable " + std::string(p->name->name) + " " + std::to_string(old));
                    }),
                    "portenable", atomtype_private, 0);
    // Appends the line md custom 7, which reaches the file as "#MD custom 7" after the driver's
    // port lines.
    class_addmethod(c, M(+[](t_recdriver *, t_symbol *md, t_binbuf *b) {
                        t_atom line[3];
                        atom_setsym(line, md);
                        atom_setsym(line + 1, S("custom"));
                        atom_setlong(line + 2, 7);
                        binbuf_insert(b, nullptr, 3, line);
                    }),
                    "saveprefs", atomtype_private, 0);
    // Logs the selector with its arguments, so a forwarded driver message can be checked word for
    // word.
    class_addmethod(c, M(+[](t_recdriver *, t_symbol *s, long argc, t_atom *argv) {
                        g_log.push_back(std::string(s->name) + (argc ? " " : "") + atoms_text(argc, argv));
                    }),
                    "hello", atomtype_gimme, 0);
    class_addmethod(c, M(+[](t_recdriver *, t_symbol *s, long argc, t_atom *argv) {
                        g_log.push_back(std::string(s->name) + (argc ? " " : "") + atoms_text(argc, argv));
                    }),
                    "custom", atomtype_gimme, 0);
    class_addmethod(c, M(+[](t_recdriver *) { g_log.push_back("setupdialog"); }), "setupdialog", 0);
    // Sets the answer to 0, which the system reports as "port rec out cannot be deleted".
    class_addmethod(c, M(+[](t_recdriver *, t_sysmidiport *, long, short *result) { *result = 0; }),
                    "deleteoutport", atomtype_private, 0);
    class_register(S("nobox"), c);
    return c;
}

// Adds a recording driver of that name to the running MIDI system (its settings file is read).
t_recdriver *add_rec_driver(const char *name)
{
    // Name and availability are set before "adddriver". The driver's settings file is read while
    // it is added, so ports and settings exist once this returns.
    auto *x = static_cast<t_recdriver *>(object_alloc(rec_class()));
    x->d.d_name = S(name);
    x->d.d_available = 1;
    object_method(sysmidi_getinstance(), S("adddriver"), S(name), x);
    return x;
}

// A receiver of "infolist".
struct t_receiver {
    t_object ob;
};

// Each "infolist" received adds its selector and arguments here.
std::vector<std::string> g_info;

// The receiver class is made once. Each call allocates a new receiver that the caller frees.
t_object *new_receiver()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("hmset_receiver", nullptr, nullptr, sizeof(t_receiver), nullptr, 0);
        class_addmethod(c, M(+[](t_receiver *, t_symbol *s, long argc, t_atom *argv) {
                            g_info.push_back(std::string(s->name) + " " + atoms_text(argc, argv));
                        }),
                        "infolist", atomtype_gimme, 0);
        class_register(S("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// Counts calls to the two MIDI setup hooks installed in SetUp: the first counts showings of the
// window, the second redraws.
int g_shown = 0, g_invalidated = 0;

// ---- fixture -----------------------------------------------------------------------------------------

struct MidiSettingsTest : ::testing::Test {
    std::string prefs; // the preferences folder the settings files go to
    t_sysmidi *x = nullptr;
    t_sysmidiport *in1 = nullptr, *in2 = nullptr, *out = nullptr;

    void SetUp() override
    {
        nox_test_boot();
        nox_midi_loopback_folder(); // points the preferences folder at a scratch folder
        char p[MAX_PATH_CHARS];
        ASSERT_EQ(sysfolders_find(SYSFOLDER_PREFERENCES, 1, p, sizeof p), 0);
        prefs = p;
        // The files are deleted only after the preferences folder is confirmed to be the scratch
        // folder.
        ASSERT_NE(prefs.find("nox-midiloop"), std::string::npos);
        // Removes settings left by earlier tests, so each test's driver starts without a file
        // unless the test writes one.
        for (const char *f : {"midi@loop.txt", "midi@hmset.txt", "midi@coremidi.txt", "noxmidiprefs.txt"})
            unlink((prefs + "/" + f).c_str());
        start();
        g_log.clear();
        g_info.clear();
        g_shown = g_invalidated = 0;
        // Installed after start(), so only showings and redraws caused by the test itself are
        // counted.
        midisetup_sethooks(+[] { g_shown++; }, +[] { g_invalidated++; });
    }

    void TearDown() override
    {
        midisetup_sethooks(nullptr, nullptr);
        // Queued messages run before the loopback is finished.
        drain_queue();
        nox_midi_loopback_finish();
    }

    void start()
    {
        ASSERT_NE(nox_midi_loopback_start(), nullptr);
        x = sysmidi_getinstance();
        in1 = nox_midi_loopback_inport(0);
        in2 = nox_midi_loopback_inport(1);
        out = nox_midi_loopback_outport();
        ASSERT_TRUE(x && in1 && in2 && out);
        nox_test_console_clear();
    }

    static void drain_queue()
    {
        // Running at most 20 rounds stops a queue that keeps refilling itself from hanging the
        // test.
        for (int i = 0; i < 20 && sched_queuelength() > 0; i++)
            sched_dequeue();
    }

    // Sends a message, written as message text, to the MIDI system ("#SM").
    static void send(const char *text)
    {
        long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(atom_setparse(&ac, &av, text), 0) << text;
        ASSERT_GT(ac, 0);
        ASSERT_EQ(av[0].type, atomtype_sym);
        // The object bound to "#SM" receives the first atom as the selector and the rest as
        // arguments. The parsed atoms are then freed with sysmem_freeptr.
        typedmess(S("#SM")->thing, av[0].value.w_sym, ac - 1, av + 1);
        sysmem_freeptr(av);
    }

    std::string read_prefs(const std::string &name)
    {
        // A missing file reads as an empty string.
        std::ifstream f(prefs + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    void write_prefs(const std::string &name, const std::string &text)
    {
        // The ofstream truncates, so an existing file is replaced whole.
        std::ofstream f(prefs + "/" + name, std::ios::binary);
        f << text;
    }
};

// ---- requests ----------------------------------------------------------------------------------------

// The application's "midisetup" command reaches the MIDI Setup window's hook once.
TEST_F(MidiSettingsTest, TheMidiSetupCommandOfNoxShowsTheSetupWindowOnce)
{
    t_object *nox = gensym("nox")->thing;
    ASSERT_NE(nox, nullptr);
    t_atom id;
    atom_setlong(&id, 4400);
    // The message goes to the object bound to "nox". The hook counter shows the window was asked
    // for exactly once.
    object_method_typed(nox, gensym("midisetup"), 1, &id, nullptr);
    EXPECT_EQ(g_shown, 1);
}

TEST_F(MidiSettingsTest, RequestsToCreateAndDeletePortsReportEachFault)
{
    add_rec_driver("hmset");
    nox_test_console_clear();
    // With no driver argument, or a non-symbol one like 3, "coremidi" is assumed, which does not
    // exist here. Each message must print exactly one line, or none when error is null.
    const struct {
        const char *message;
        const char *error; // null: no error
    } cases[] = {
        {"createinport", "error: sysmidi: createinport: missing arguments"},
        {"createinport 5", "error: sysmidi: createinport: bad arguments"},
        {"createinport \"loop in 1\" loop", "error: sysmidi: createinport: port loop in 1 already exists"},
        {"createoutport \"loop out\" loop", "error: sysmidi: createoutport: port loop out already exists"},
        {"createinport foo", "error: sysmidi: createinport: no driver coremidi"},
        {"createinport foo 3", "error: sysmidi: createinport: no driver coremidi"},
        {"createoutport foo nosuch", "error: sysmidi: createoutport: no driver nosuch"},
        {"createinport foo hmset", "error: sysmidi: createinport: hmset does not support dynamic port creation"},
        {"deleteinport", "error: sysmidi: deleteinport: missing arguments"},
        {"deleteoutport 2", "error: sysmidi: deleteoutport: bad arguments"},
        {"deleteinport nosuch", "error: sysmidi: deleteinport: no port nosuch"},
        {"deleteinport \"rec in\"", "error: sysmidi: deleteinport: driver doesn't delete ports"},
        {"deleteoutport \"rec out\"", "error: sysmidi: deleteoutport: port rec out cannot be deleted"},
        // The same name may exist in the other direction; the driver name ignores case.
        {"createoutport \"loop in 1\" LOOP", nullptr},
        {"createinport fresh Loop", nullptr},
        {"deleteinport \"loop in 2\"", nullptr},
    };
    for (const auto &c : cases) {
        send(c.message);
        std::vector<std::string> lines = nox_test_console_take();
        if (c.error) {
            EXPECT_EQ(lines, std::vector<std::string>{c.error}) << c.message;
        } else {
            EXPECT_TRUE(lines.empty()) << c.message << ": " << (lines.empty() ? "" : lines[0]);
        }
    }
    // The output made from the existing input name is looked up as an output and marked dynamic.
    t_sysmidiport *made = sysmidi_nametoport(S("loop in 1"), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->dynamic, 1);
    ASSERT_NE(sysmidi_nametoport(S("fresh"), 1), nullptr);
    EXPECT_EQ(sysmidi_nametoport(S("loop in 2"), 1), nullptr);
    EXPECT_NE(sysmidi_nametoport(S("rec in"), 1), nullptr);
    EXPECT_NE(sysmidi_nametoport(S("rec out"), 0), nullptr);
}

// ---- port settings -------------------------------------------------------------------------------

TEST_F(MidiSettingsTest, SettingMessagesChangeTheNamedPortWithinRange)
{
    add_rec_driver("hmset");
    nox_test_console_clear();
    const struct {
        const char *message;
        const char *port;
        long isinput;
        // The cases run in sequence on shared ports, so each expect holds the value left by the
        // cases before it. A failing case expects the field unchanged. Any direction word other
        // than "innum" selects an output, as "anything" shows.
        char field; // 'a' abbreviation, 'o' offset, 'e' enabled
        long expect;
        const char *error;
    } cases[] = {
        {"abbrev innum 0 3", "loop in 1", 1, 'a', 3, nullptr},
        {"abbrev outnum 0 4", "loop out", 0, 'a', 4, nullptr},
        {"abbrev anything 0 5", "loop out", 0, 'a', 5, nullptr},
        {"abbrev innum 0 0", "loop in 1", 1, 'a', 0, nullptr},
        {"offset innum 1 48", "loop in 2", 1, 'o', 48, nullptr},
        {"offset innum 1 2.5", "loop in 2", 1, 'o', 2, nullptr},
        {"portabbrev innum \"loop in 2\" 26", "loop in 2", 1, 'a', 26, nullptr},
        {"portoffset outnum \"loop out\" 32752", "loop out", 0, 'o', 32752, nullptr},
        {"abbrev innum 0 27", "loop in 1", 1, 'a', 0, "error: sysmidi: abbrev: abbreviation 27 out of range (0 to 26)"},
        {"portabbrev innum \"loop in 2\" -1", "loop in 2", 1, 'a', 26,
         "error: sysmidi: portabbrev: abbreviation -1 out of range (0 to 26)"},
        {"offset innum 1 32753", "loop in 2", 1, 'o', 2, "error: sysmidi: offset: offset 32753 out of range (0 to 32752)"},
        {"portoffset innum \"loop in 2\" -16", "loop in 2", 1, 'o', 2,
         "error: sysmidi: portoffset: offset -16 out of range (0 to 32752)"},
        {"portoffset innum \"loop in 2\" 4294967312", "loop in 2", 1, 'o', 2,
         "error: sysmidi: portoffset: offset 4294967312 out of range (0 to 32752)"},
        {"abbrev innum 0", "loop in 1", 1, 'a', 0, "error: sysmidi: abbrev: missing arguments"},
        {"abbrev 1 0 3", "loop in 1", 1, 'a', 0, "error: sysmidi: abbrev: bad arguments"},
        {"portoffset innum 7 16", "loop in 2", 1, 'o', 2, "error: sysmidi: portoffset: bad arguments"},
        // A port that does not exist is passed over without a message.
        {"abbrev innum 9 3", "loop in 1", 1, 'a', 0, nullptr},
        {"abbrev innum -1 3", "loop in 1", 1, 'a', 0, nullptr},
        {"portabbrev innum nosuch 3", "loop in 1", 1, 'a', 0, nullptr},
        {"portenable nosuch 0", "loop in 1", 1, 'e', 1, nullptr},
        // On / off: any non-zero value is on; "enable" and "outenable" take positions.
        {"enable 1 0", "loop in 2", 1, 'e', 0, nullptr},
        {"enable 1 -3", "loop in 2", 1, 'e', 1, nullptr},
        {"outenable 0 0", "loop out", 0, 'e', 0, nullptr},
        {"portenable \"loop out\" 7 1", "loop out", 0, 'e', 1, nullptr},
        {"portenable \"loop in 1\" 0.0", "loop in 1", 1, 'e', 0, nullptr},
        {"portenable \"loop in 1\"", "loop in 1", 1, 'e', 0, "error: sysmidi: portenable: missing arguments"},
        // Floats count as the integers they truncate to: 0.5 is off, -0.5 is position or value 0.
        {"portenable \"loop in 1\" 1", "loop in 1", 1, 'e', 1, nullptr},
        {"portenable \"loop in 1\" 0.5", "loop in 1", 1, 'e', 0, nullptr},
        {"abbrev innum -0.5 6", "loop in 1", 1, 'a', 6, nullptr},
        {"portabbrev innum \"loop in 1\" -0.5", "loop in 1", 1, 'a', 0, nullptr},
    };
    for (const auto &c : cases) {
        send(c.message);
        std::vector<std::string> lines = nox_test_console_take();
        if (c.error)
            EXPECT_EQ(lines, std::vector<std::string>{c.error}) << c.message;
        else
            EXPECT_TRUE(lines.empty()) << c.message << ": " << (lines.empty() ? "" : lines[0]);
        t_sysmidiport *p = sysmidi_nametoport(S(c.port), c.isinput);
        ASSERT_NE(p, nullptr) << c.message;
        // Reads the field named by the case's letter.
        long got = c.field == 'a' ? p->abbrev : c.field == 'o' ? p->offset : p->enabled;
        EXPECT_EQ(got, c.expect) << c.message;
    }
    // Floats that no 16-bit field can hold.
    const struct {
        double value;
        const char *error;
    } floats[] = {
        {1e30, "error: sysmidi: portoffset: offset 1e+30 out of range (0 to 32752)"},
        {-1e30, "error: sysmidi: portoffset: offset -1e+30 out of range (0 to 32752)"},
        {NAN, "error: sysmidi: portoffset: offset nan out of range (0 to 32752)"},
        {32752.5, nullptr},
    };
    for (const auto &f : floats) {
        t_atom av[3];
        atom_setsym(av, S("innum"));
        atom_setsym(av + 1, S("loop in 1"));
        atom_setfloat(av + 2, f.value);
        typedmess(&x->s_ob, S("portoffset"), 3, av);
        std::vector<std::string> lines = nox_test_console_take();
        if (f.error)
            EXPECT_EQ(lines, std::vector<std::string>{f.error}) << f.value;
        else
            EXPECT_TRUE(lines.empty()) << f.value;
        EXPECT_EQ(in1->offset, f.error ? 0 : 32752) << f.value;
    }
}

TEST_F(MidiSettingsTest, PortEnableTellsTheDriverTheValueBeforeTheChange)
{
    add_rec_driver("hmset");
    // Each log entry carries the enabled value from before the change. The second entry reads 1
    // after the 5 sent first, showing that a non-zero value is stored as 1.
    send("portenable \"rec in\" 5");
    send("portenable \"rec in\" 0");
    send("portenable \"rec out\" 0 1");
    send("enable 2 1");  // rec in, the third input port
    t_sysmidiport *recin = sysmidi_nametoport(S("rec in"), 1);
    ASSERT_NE(recin, nullptr);
    EXPECT_EQ(recin->enabled, 1);
    EXPECT_EQ(sysmidi_nametoport(S("rec out"), 0)->enabled, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"portenable rec in 1", "portenable rec in 1", "portenable rec out 1",
                                               "portenable rec in 0"}));
}

TEST_F(MidiSettingsTest, SettingMessagesDoNothingWithoutADriver)
{
    // Restarting with a fallback driver name that does not exist leaves the system running with no
    // driver. The fallback is reset right after so that later starts are unaffected.
    nox_midi_loopback_finish();
    sysmidi_setfallback_for_tests("hmset_no_such_driver");
    sysmidi_init();
    sysmidi_setfallback_for_tests(nullptr);
    nox_test_console_clear();
    ASSERT_NE(S("#SM")->thing, nullptr);
    for (const char *m : {"abbrev innum 0 3", "portoffset innum x 999999", "enable 0 1", "autosetup", "driverselect"})
        send(m);
    // Every console line printed by these messages counts as a failure.
    for (const auto &l : nox_test_console_take())
        ADD_FAILURE() << l;
}

TEST_F(MidiSettingsTest, AutosetupNumbersEveryListAndRedrawsTheSetupWindow)
{
    add_rec_driver("hmset");
    // Each direction is numbered on its own in list order: letters from a, stored as abbreviations
    // from 1, and offsets stepping by 16 from 0.
    send("autosetup");
    const struct {
        const char *port;
        long isinput;
        char letter;
        long offset;
    } expect[] = {
        {"loop in 1", 1, 'a', 0}, {"loop in 2", 1, 'b', 16}, {"rec in", 1, 'c', 32}, {"rec quiet", 1, 'd', 48},
        {"loop out", 0, 'a', 0},  {"rec out", 0, 'b', 16},
    };
    for (const auto &e : expect) {
        t_sysmidiport *p = sysmidi_nametoport(S(e.port), e.isinput);
        ASSERT_NE(p, nullptr) << e.port;
        EXPECT_EQ(p->abbrev, e.letter - 'a' + 1) << e.port;
        EXPECT_EQ(p->offset, e.offset) << e.port;
    }
    // Autosetup asks for the setup window to be redrawn exactly once.
    EXPECT_EQ(g_invalidated, 1);
}

// ---- other messages ----------------------------------------------------------------------------------

TEST_F(MidiSettingsTest, PortInfoSendsTheDescriptionToTheReceiver)
{
    t_object *r = new_receiver();
    // Binding the receiver to this symbol lets the message name it as the destination. It is
    // unbound again before it is freed.
    S("hmset_info")->thing = r;
    send("inportinfo \"loop in 2\" hmset_info");
    send("outportinfo \"loop out\" hmset_info");
    // Looking up an output name as an input is reported as a missing port. The unbound receiver on
    // the next line gets nothing and reports nothing.
    send("inportinfo \"loop out\" hmset_info");
    send("outportinfo \"loop out\" hmset_nobody");
    char expect0[128], expect1[128];
    snprintf(expect0, sizeof expect0, "infolist loop in 2 loop %lld 2 16 1 0", static_cast<long long>(in2->id));
    snprintf(expect1, sizeof expect1, "infolist loop out loop %lld 1 0 1 0", static_cast<long long>(out->id));
    EXPECT_EQ(g_info, (std::vector<std::string>{expect0, expect1}));
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: sysmidi: inportinfo: no port loop out"});
    S("hmset_info")->thing = nullptr;
    object_free(r);
}

TEST_F(MidiSettingsTest, DriverMessagesAreQueuedForTheDriversThatAnswerThem)
{
    add_rec_driver("hmset");
    // A bare "driver" prints nothing. "driver 5 hello" is refused because its selector is not a
    // symbol.
    send("driver");
    send("driver 5 hello");
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: sysmidi_driver: bad message"});
    EXPECT_EQ(x->s_portsopened, 0);
    send("driver hello 1 two");
    EXPECT_EQ(x->s_portsopened, 1);
    EXPECT_TRUE(g_log.empty()); // queued even on the main thread
    drain_queue();
    EXPECT_EQ(g_log, std::vector<std::string>{"hello 1 two"});
    EXPECT_TRUE(nox_test_console_take().empty()); // the loopback, which has no "hello", is skipped
}

TEST_F(MidiSettingsTest, SmallMessagesAndThePrivateOnes)
{
    add_rec_driver("hmset");
    // revert only posts a line. systemsetup reaches the driver's setupdialog at once, while open
    // waits for the queue.
    send("revert");
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"post: sysmidi: revert"});
    send("systemsetup");
    EXPECT_EQ(g_log, std::vector<std::string>{"setupdialog"});
    send("open");
    EXPECT_EQ(g_shown, 0); // from the low-priority queue
    drain_queue();
    EXPECT_EQ(g_shown, 1);
    sysmidi_setup();
    EXPECT_EQ(g_shown, 2);
    // Both driverselect forms run without printing anything.
    send("driverselect");
    send("driverselect coremidi");
    // The private queries answer directly: pclose gives null, and the two getters give the
    // system's own port lists.
    EXPECT_EQ(object_method(x, S("pclose")), nullptr);
    EXPECT_EQ(object_method(x, S("getinports")), x->s_inports);
    EXPECT_EQ(object_method(x, S("getoutports")), x->s_outports);
    EXPECT_TRUE(nox_test_console_take().empty());
}

// ---- settings files ----------------------------------------------------------------------------------

TEST_F(MidiSettingsTest, SettingsFileHoldsOnlyTheDriversOwnSavedPortsInputsFirst)
{
    add_rec_driver("hmset");
    send("createinport \"dyn in\" loop");
    send("portabbrev innum \"dyn in\" 3");
    send("portoffset outnum \"loop out\" 32");
    send("portenable \"loop in 2\" 0");
    char name[MAX_FILENAME_CHARS];
    sysmidi_driverprefname(&nox_midi_loopback_driver()->d_ob, name);
    EXPECT_STREQ(name, "midi@loop.txt");
    // The 5000 characters are longer than the new file, so any leftover of the old content would
    // show.
    write_prefs(name, std::string(5000, 'x')); // an older, longer file is replaced whole
    sysmidi_saveprefs(x);
    // Each file opens with the nox driverselect line, followed by inputs then outputs. Each port
    // gets its abbreviation, offset and enable lines, and a dynamic port is preceded by a
    // createport line.
    EXPECT_EQ(read_prefs("midi@loop.txt"), "nox midi driverselect \"\";\n"
                                           "#SM portabbrev innum \"loop in 1\" 1;\n"
                                           "#SM portoffset innum \"loop in 1\" 0;\n"
                                           "#SM portenable \"loop in 1\" 1 0;\n"
                                           "#SM portabbrev innum \"loop in 2\" 2;\n"
                                           "#SM portoffset innum \"loop in 2\" 16;\n"
                                           "#SM portenable \"loop in 2\" 0 0;\n"
                                           "#SM createport innum \"dyn in\";\n"
                                           "#SM portabbrev innum \"dyn in\" 3;\n"
                                           "#SM portoffset innum \"dyn in\" 0;\n"
                                           "#SM portenable \"dyn in\" 1 0;\n"
                                           "#SM portabbrev outnum \"loop out\" 1;\n"
                                           "#SM portoffset outnum \"loop out\" 32;\n"
                                           "#SM portenable \"loop out\" 1 1;\n");
    // "rec quiet" is not saved; the driver's own line comes last.
    EXPECT_EQ(read_prefs("midi@hmset.txt"), "nox midi driverselect \"\";\n"
                                            "#SM portabbrev innum \"rec in\" 0;\n"
                                            "#SM portoffset innum \"rec in\" 0;\n"
                                            "#SM portenable \"rec in\" 1 0;\n"
                                            "#SM portabbrev outnum \"rec out\" 0;\n"
                                            "#SM portoffset outnum \"rec out\" 0;\n"
                                            "#SM portenable \"rec out\" 1 1;\n"
                                            "#MD custom 7;\n");
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(MidiSettingsTest, StopAndStartRestoreSettingsAndDynamicPorts)
{
    send("portabbrev innum \"loop in 1\" 5");
    send("portoffset innum \"loop in 1\" 64");
    send("portenable \"loop in 2\" 0");
    send("portoffset outnum \"loop out\" 32");
    send("createinport \"dyn in\" loop");
    send("createoutport \"dyn out\" loop");
    send("portabbrev innum \"dyn in\" 7");
    send("portoffset outnum \"dyn out\" 48");
    send("outenable 1 0");
    // Finishing with true writes the loopback's settings file. The following start reads it back,
    // recreating the dynamic ports.
    nox_midi_loopback_finish(true); // writes midi@loop.txt
    ASSERT_NE(read_prefs("midi@loop.txt").find("createport innum \"dyn in\""), std::string::npos);
    start();
    EXPECT_EQ(in1->abbrev, 5);
    EXPECT_EQ(in1->offset, 64);
    EXPECT_EQ(in2->enabled, 0);
    EXPECT_EQ(out->offset, 32);
    t_sysmidiport *dynin = sysmidi_nametoport(S("dyn in"), 1);
    t_sysmidiport *dynout = sysmidi_nametoport(S("dyn out"), 0);
    ASSERT_NE(dynin, nullptr);
    ASSERT_NE(dynout, nullptr);
    EXPECT_EQ(dynin->dynamic, 1);
    EXPECT_EQ(dynin->abbrev, 7);
    EXPECT_EQ(dynout->offset, 48);
    EXPECT_EQ(dynout->enabled, 0);
    // The recreated dynamic input comes third, after the two loopback inputs.
    EXPECT_EQ(sysmidi_porttoindex(dynin, 1), 2);
    EXPECT_EQ(S("#MD")->thing, nullptr);
    EXPECT_TRUE(nox_test_console_take().empty()); // the line for "nox" is skipped quietly
}

TEST_F(MidiSettingsTest, ReadingAFileExecutesEveryLineAndChecksItsValues)
{
    // Lines addressed to nox reach the MIDI system through its "midi" message.
    write_prefs("midi@hmset.txt", "nox midi driverselect \"\";\n"
                                  "nox midi portabbrev innum \"rec in\" 4;\n"
                                  "#SM portoffset innum \"rec in\" 99999;\n"
                                  "#XX nothing here;\n"
                                  "#MD custom 1 2;\n"
                                  "#SM createport innum \"rec again\";\n"
                                  "#SM createport outnum \"rec out\";\n"
                                  "#SM createport innum;\n"
                                  "#SM portoffset innum \"rec in\" 16;\n");
    add_rec_driver("hmset");
    t_sysmidiport *p = sysmidi_nametoport(S("rec in"), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->abbrev, 4);
    EXPECT_EQ(p->offset, 16);
    EXPECT_EQ(g_log, std::vector<std::string>{"custom 1 2"}); // "#MD" is the driver being read
    // "#MD" is bound to the driver only while its file is being read.
    EXPECT_EQ(S("#MD")->thing, nullptr);
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"error: sysmidi: portoffset: offset 99999 out of range (0 to 32752)",
                                        "error: #XX: no such object",
                                        "error: sysmidi: createport: hmset does not support dynamic port creation",
                                        "error: sysmidi: createport: missing arguments"}));
}

TEST_F(MidiSettingsTest, TheOldSettingsFileServesOnlyTheFallBackDriverWithoutAFile)
{
    const struct {
        const char *driver;
        bool ownfile;
        long expect; // abbreviation of "rec in" afterwards
    } cases[] = {
        {"coremidi", false, 9}, // the old file is read
        {"coremidi", true, 3},  // its own file wins; the old one is not read
        {"hmset", false, 0},    // only "coremidi" falls back
    };
    // Each case restarts the system, removes both driver files and writes the old file again. The
    // driver's own file is then written if the case asks for one.
    for (const auto &c : cases) {
        nox_midi_loopback_finish();
        for (const char *f : {"midi@hmset.txt", "midi@coremidi.txt"})
            unlink((prefs + "/" + f).c_str());
        write_prefs("noxmidiprefs.txt", "#SM portabbrev innum \"rec in\" 9;\n");
        if (c.ownfile)
            write_prefs(std::string("midi@") + c.driver + ".txt", "#SM portabbrev innum \"rec in\" 3;\n");
        start();
        add_rec_driver(c.driver);
        t_sysmidiport *p = sysmidi_nametoport(S("rec in"), 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->abbrev, c.expect) << c.driver << " " << c.ownfile;
    }
    // The old file is removed so that later tests do not read it.
    unlink((prefs + "/noxmidiprefs.txt").c_str());
}

// ---- the support copier ------------------------------------------------------------------------------

struct MidiSupportCopierTest : MidiSettingsTest {
    std::string dest;
    short destid = 0;
    // Written inside the loopback's bundle before each test, so its copy can be checked by
    // content.
    std::string bundlefile; // a file inside the loopback's bundle

    void SetUp() override
    {
        MidiSettingsTest::SetUp();
        char tmpl[] = "/tmp/nox-hmset-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dest = tmpl;
        t_sysref ref;
        ASSERT_EQ(sysref_frompath(&ref, dest.c_str()), 0);
        // The scratch destination is turned into the path id that sysmidi_copysupport takes.
        destid = path_fromfsref(&ref);
        ASSERT_NE(destid, 0);
        bundlefile = nox_midi_loopback_folder() + "/mididrivers/loop.kzo/Info.txt";
        std::ofstream(bundlefile) << "loop";
    }

    void TearDown() override
    {
        unlink(bundlefile.c_str());
        sysfolders_deletetree(dest.c_str());
        // The builder hook is cleared before the base TearDown, so a failed test cannot leave it
        // installed.
        sysmidi_setbuilderhook(nullptr);
        MidiSettingsTest::TearDown();
    }
};

std::vector<std::string> g_keywords;

TEST_F(MidiSupportCopierTest, CopiesEveryDriverBundleThatIsInTheDriverFolder)
{
    add_rec_driver("hmset"); // its class has no bundle there: passed over
    sysmidi_copysupport(destid);
    EXPECT_TRUE(nox_test_console_take().empty());
    // The copy records the support folder it used.
    EXPECT_NE(x->s_supportfolder, 0);
    std::ifstream copied(dest + "/mididrivers/loop.kzo/Info.txt");
    std::string text;
    copied >> text;
    EXPECT_EQ(text, "loop");

    // A file where the bundle's copy must go: the copy fails and says so.
    sysfolders_deletetree((dest + "/mididrivers").c_str());
    ASSERT_EQ(mkdir((dest + "/mididrivers").c_str(), 0755), 0);
    std::ofstream(dest + "/mididrivers/loop.kzo") << "in the way";
    sysmidi_copysupport(destid);
    EXPECT_EQ(nox_test_console_take(),
              std::vector<std::string>{"error: sysmidi_copysupport: unable to copy midi driver loop.kzo."});

    // Once the loopback is finished there is no system, and the copier says so.
    nox_midi_loopback_finish();
    sysmidi_copysupport(destid);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: sysmidi_copysupport: sysmidi not initialized."});
}

TEST_F(MidiSupportCopierTest, CopyPatcherHandsTheFullPathToTheBuilder)
{
    std::string patcher = dest + "/song.noxpat";
    std::ofstream(patcher) << "{}";
    sysmidi_copypatcher(patcher.c_str()); // no builder: nothing else happens
    EXPECT_TRUE(nox_test_console_take().empty());
    // The hook records its key and path, so each call to the builder can be checked.
    sysmidi_setbuilderhook(+[](t_symbol *key, const char *path) {
        g_keywords.push_back(std::string(key->name) + " " + path);
    });
    g_keywords.clear();
    sysmidi_copypatcher(patcher.c_str());
    // A path that does not exist prints an error and does not reach the builder.
    sysmidi_copypatcher((dest + "/nosuch.noxpat").c_str());
    char real[PATH_MAX];
    // The builder receives the fully resolved path, so the expected value comes from realpath.
    ASSERT_NE(realpath(patcher.c_str(), real), nullptr);
    EXPECT_EQ(g_keywords, std::vector<std::string>{std::string("patcher ") + real});
    EXPECT_EQ(nox_test_console_take(),
              std::vector<std::string>{"error: sysmidi_copypatcher: can't find " + dest + "/nosuch.noxpat"});

    // A bare name is found on the search path, with the patcher types.
    short destfolder = 0;
    char file[MAX_FILENAME_CHARS];
    // The destination folder is put on the search path and the cache rebuilt, so the bare name
    // "song" can be found.
    ASSERT_EQ(path_frompathname((dest + "/").c_str(), &destfolder, file), 0);
    path_addpath(destfolder, 0, 0);
    path_buildcache(); // the fast cache answers for the search path
    g_keywords.clear();
    sysmidi_copypatcher("song");
    // The folder is removed from the search path before the checks, so a failed expectation does
    // not leave it there.
    path_removepath(destfolder);
    EXPECT_EQ(g_keywords, std::vector<std::string>{std::string("patcher ") + real});
    sysmidi_setbuilderhook(nullptr);
}

} // namespace

}  // namespace sysmidi_settings_test
