// Watchpoints: numbers, flags and the step debugger, recording while tracing, the history ring,
// the cord side (removing, saving, reading back), and the Watchpoints window's model driven
// through a recording data view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/shell/appcmds.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/trace.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/defer.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/tapwindow.h"
#include "jpatcherlib/model/wiretap.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace wiretap_test {

// Wraps a plain function so it can be registered with class_new or class_addmethod, whatever its
// parameter types; the macro is undefined at the end of the file.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// Shorthand for gensym, used wherever a selector, attribute, box id or class name is passed as a
// symbol.
t_symbol *S(const char *s) { return gensym(s); }

// ---- a recording data view ----

struct FakeView {
    // The object header comes first, and sizeof(FakeView) is the instance size given to class_new,
    // so each allocated data view is a plain kernel object.
    t_object ob;
};
// A function-local static, so the log exists before the first registered method writes to it;
// SetUp clears it. It records selectors in call order so tests can look for the setup messages and
// count redraws.
std::vector<std::string> &dv_log()
{
    static std::vector<std::string> log;
    return log;
}
// The rows currently added, in the order they were added; SetUp empties it because the view that
// held them is freed with its viewer.
std::vector<void *> &dv_rows()
{
    static std::vector<void *> rows;
    return rows;
}
// Ignores its arguments and allocates an instance of the registered "jdataview" class from the
// nobox namespace.
void *dv_new(t_symbol *, long, t_atom *)
{
    return object_alloc(class_findbyname(_sym_nobox, S("jdataview")));
}
void *dv_addrow(FakeView *, void *row)
{
    dv_rows().push_back(row);
    dv_log().push_back("addrow");
    return nullptr;
}
// std::erase removes every entry equal to row, so a row added twice is gone after one delete.
void *dv_deleterow(FakeView *, void *row)
{
    std::erase(dv_rows(), row);
    dv_log().push_back("deleterow");
    return nullptr;
}
void *dv_redrawrow(FakeView *, void *row)
{
    // A null row means the whole view is redrawn, so it is logged as "redrawall" rather than
    // "redrawrow"; tests count only the single-row redraws.
    dv_log().push_back(row ? "redrawrow" : "redrawall");
    return nullptr;
}
// Accepts "setclient" and "addcolumn" and logs nothing, so they never appear in the log.
void *dv_ignore(FakeView *) { return nullptr; }
// Logs only the selector of each typed setup message and drops its arguments.
void *dv_typed(FakeView *, t_symbol *s, long, t_atom *)
{
    dv_log().push_back(s->name);
    return nullptr;
}

// SetUp runs before every test, so this returns early once the class is found and the class is
// registered only once.
void register_dataview()
{
    if (class_findbyname(_sym_nobox, S("jdataview")))
        return;
    t_noxclass *c = class_new("jdataview", M(dv_new), nullptr, sizeof(FakeView), nullptr, 0);
    class_addmethod(c, M(dv_addrow), "addrow", atomtype_private, 0);
    class_addmethod(c, M(dv_deleterow), "deleterow", atomtype_private, 0);
    class_addmethod(c, M(dv_redrawrow), "redrawrow", atomtype_private, 0);
    class_addmethod(c, M(dv_ignore), "setclient", atomtype_private, 0);
    class_addmethod(c, M(dv_ignore), "addcolumn", atomtype_private, 0);
    // Each of these setup messages is registered with the gimme signature and logged by name;
    // TheWindowIsALockedPatcherTitledWatchpoints looks for several of them in the log.
    for (const char *m : {"setautosizeright", "setautosizebottom", "setheight", "setfontname", "setfontsize",
                          "setrowcolor1", "setrowcolor2", "setselectcolor", "setdragenabled", "setcolumnheadercluemsg"})
        class_addmethod(c, M(dv_typed), m, atomtype_gimme, 0);
    class_register(_sym_nobox, c);
}

// ---- the step debugger's loop ----

std::vector<t_atom_long> g_stops; // the watchpoint number of the top entry at each stop
// Run hook of the step debugger, called at each stop. It records the watchpoint number on the top
// message-stack entry, or -1 when the stack is empty, then continues at once so outlet_int returns
// without blocking the test.
void loop_run()
{
    t_msg_stack_node *top = msg_stack_top(msg_stack_current());
    g_stops.push_back(top ? top->n_watchpoint : -1);
    // The window's menu while stopped: removing is not offered.
    msg_debug_continue();
}
// Quit hook; a no-op, so a quit request changes nothing in the test.
void loop_quit() {}

// Builds one testcordbox entry, with extra keys appended after a comma. For example,
// box_json("obj-3", "\"numinlets\":2") gives
// {"box":{"noxclass":"testcordbox","id":"obj-3","patching_rect":[0,0,60,20],"numinlets":2}}.
std::string box_json(const std::string &id, const std::string &extra = "")
{
    return R"({"box":{"noxclass":"testcordbox","id":")" + id + R"(","patching_rect":[0,0,60,20])" +
           (extra.empty() ? "" : "," + extra) + "}}";
}

// The source outlet is always 0 and only the destination inlet varies. For example,
// line_json("obj-1","obj-2",0) gives
// {"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}, followed by any extra keys such
// as the watchpoint ones.
std::string line_json(const std::string &src, const std::string &dst, long inlet, const std::string &extra = "")
{
    return R"({"patchline":{"source":[")" + src + R"(",0],"destination":[")" + dst + "\"," + std::to_string(inlet) +
           "]" + (extra.empty() ? "" : "," + extra) + "}}";
}

// Joins the box and line entries with commas, putting no comma before the first entry of each
// array.
std::string patcher_json(const std::vector<std::string> &boxes, const std::vector<std::string> &lines)
{
    std::string s = R"({"patcher":{"boxes":[)";
    for (size_t i = 0; i < boxes.size(); i++)
        s += (i ? "," : "") + boxes[i];
    s += R"(],"lines":[)";
    for (size_t i = 0; i < lines.size(); i++)
        s += (i ? "," : "") + lines[i];
    return s + "]}}";
}

// atom_gettext allocates the text, so it is freed here after being copied; a null result becomes
// an empty string.
std::string text_of(long ac, t_atom *av)
{
    char *t = nullptr;
    long n = 0;
    atom_gettext(ac, av, &n, &t, ATOM_GETTEXT_NOQUOTE);
    std::string s = t ? t : "";
    if (t)
        sysmem_freeptr(t);
    return s;
}

// Fixture that boots the patcher kernel, loads small three-box patchers and reaches their cords
// and watchpoints. Every patcher it loads is freed in TearDown.
class WiretapTest : public ::testing::Test {
protected:
    // The patcher classes are booted before the cord classes, the patcher controller, the data
    // view and the wiretap class are set up. The per-test records (console, stops, log) are then
    // emptied.
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        jpatchercontroller_initclass();
        register_dataview();
        wiretap_initclass();
        nox_test_console_clear();
        g_stops.clear();
        dv_log().clear();
        dv_rows().clear(); // a data view is freed with its viewer, rows and all
    }
    void TearDown() override
    {
        // Tracing and the debugger hooks are global, so they are reset here to keep one test's
        // state from reaching the next.
        msg_debug_settracing(0);
        msg_debug_sethooks(nullptr);
        // The window controller is freed before the patchers.
        if (t_tapcontroller *c = tapcontroller_get())
            object_free(c);
        for (t_jpatcher *x : patchers)
            object_free(x);
        // After all patchers are freed no watchpoint may remain: freeing a cord's patcher must
        // also free the watchpoint it holds.
        EXPECT_EQ(wiretap_count(), 0);
    }
    // obj-1 -> obj-2 (inlet 0) and obj-1 -> obj-3 (inlet 1), with the cords' extra keys.
    t_jpatcher *load(const std::string &first = "", const std::string &second = "")
    {
        // Builds three boxes and two cords from obj-1's outlet 0. Each cord takes its own extra
        // keys, so a test can place watchpoint_id and watchpoint_flags on one or both cords.
        t_jpatcher *p = nox_test_patcher_fromjson(
            patcher_json({box_json("obj-1"), box_json("obj-2"), box_json("obj-3", R"("numinlets":2)")},
                         {line_json("obj-1", "obj-2", 0, first), line_json("obj-1", "obj-3", 1, second)})
                .c_str());
        patchers.push_back(p);
        return p;
    }
    // Cord 0 leads to obj-2, cord 1 to obj-3.
    static t_jpatchline *cord(t_jpatcher *p, long i)
    {
        t_jbox *to = jpatcher_getboxfromid(p, S(i ? "obj-3" : "obj-2"));
        for (long k = 0, n = static_cast<long>(linklist_getsize(p->p_lines)); k < n; k++) {
            auto *c = static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, k));
            if (c->box2 == to)
                return c;
        }
        return nullptr;
    }
    // Reads the cord's wiretap field as a watchpoint; it is null when the cord has none.
    static t_wiretap *tap(t_jpatchline *c) { return reinterpret_cast<t_wiretap *>(c->wiretap); }
    // Sets the cord's "wiretap_info" attribute to (number, flags). In these tests flags 0 removes
    // the watchpoint, and number 0 with nonzero flags adds one with the lowest free number.
    static void info(t_jpatchline *c, long id, long flags)
    {
        t_atom a[2];
        atom_setlong(a, id);
        atom_setlong(a + 1, flags);
        object_attr_setvalueof(c, S("wiretap_info"), 2, a);
    }
    // Outlet 0 of obj-1, which feeds both cords, so one send reaches both watchpoints.
    static t_outlet *out(t_jpatcher *p) { return jbox_getoutlet(jpatcher_getboxfromid(p, S("obj-1")), 0); }
    // A test that frees a patcher itself must also remove it here, or TearDown would free it a
    // second time.
    std::vector<t_jpatcher *> patchers;
};

// ---- numbers ---------------------------------------------------------------------------------------

TEST_F(WiretapTest, NumbersAskedForAreKeptWhenFreeElseTheLowestFreeOne)
{
    // The patcher makes its cords from the last line to the first: the cord to obj-3 comes first.
    t_jpatcher *p = load(R"("watchpoint_id":5,"watchpoint_flags":1)", R"("watchpoint_id":5,"watchpoint_flags":1)");
    // Both cords asked for number 5. The cord to obj-3 is made first and keeps 5; the cord to
    // obj-2 falls back to the lowest free number, 1.
    ASSERT_TRUE(tap(cord(p, 0)) && tap(cord(p, 1)));
    EXPECT_EQ(tap(cord(p, 1))->id, 5);
    EXPECT_EQ(tap(cord(p, 0))->id, 1);
    EXPECT_EQ(cord(p, 0)->watchpoint_id, 1); // the number given, not the one asked for
    EXPECT_EQ(wiretap_get_id(tap(cord(p, 1))), 5);
    EXPECT_EQ(wiretap_count(), 2);
    // Index 0 is the watchpoint numbered 1, even though it was made second.
    EXPECT_EQ(wiretap_getindex(0), tap(cord(p, 0))); // the list runs in number order

    // With every number taken a new watchpoint gets 0 and frees nothing when it goes.
    std::vector<long> taken;
    // Takes numbers until wiretap_newid answers 0, which means none is free; the two numbers the
    // cords hold are not counted.
    for (long n = wiretap_newid(0); n != 0; n = wiretap_newid(0))
        taken.push_back(n);
    EXPECT_EQ(taken.size(), static_cast<size_t>(WIRETAP_MAXID - 2));
    // Removes cord 1's watchpoint and adds one back with no number asked for; 5 is the only free
    // number, so it gets 5 again.
    info(cord(p, 1), 0, 0);
    info(cord(p, 1), 0, 1); // only the number just freed (5) is free
    EXPECT_EQ(tap(cord(p, 1))->id, 5);
    t_jpatcher *q = load(R"("watchpoint_id":7,"watchpoint_flags":1)");
    // The watchpoint asked for 7, but no number is free, so it gets 0.
    EXPECT_EQ(tap(cord(q, 0))->id, 0);
    object_free(q);
    patchers.pop_back();
    // Freeing q released number 0, which returns nothing to the pool, so the pool stays empty.
    EXPECT_EQ(wiretap_newid(0), 0); // nothing was freed
    for (long n : taken)
        wiretap_freeid(n);
    wiretap_freeid(0); // frees nothing
    // With every taken number returned, the lowest free one is 2, because cord 0 still holds 1 and
    // cord 1 holds 5.
    EXPECT_EQ(wiretap_newid(0), 2);
    wiretap_freeid(2);
}

// ---- flags and the step debugger --------------------------------------------------------------------

TEST_F(WiretapTest, WatchChangedToBreakStopsRecordingAndBreaks)
{
    // Only cord 1 carries a watchpoint: number 4, flags 1 (watch).
    t_jpatcher *p = load("", R"("watchpoint_id":4,"watchpoint_flags":1)");
    t_jpatchline *c = cord(p, 1); // into the second inlet of obj-3
    t_wiretap *w = tap(c);
    ASSERT_TRUE(w);
    // The hooks start zeroed, and only run and quit are set.
    t_msg_debug_hooks h = {};
    h.run = loop_run;
    h.quit = loop_quit;
    msg_debug_sethooks(&h);
    // Nothing is recorded or stopped while tracing is off.
    msg_debug_settracing(1);
    // With the watch flag set, a message is counted but no stop is made.
    outlet_int(out(p), 1);
    EXPECT_EQ(w->count, 1);
    EXPECT_TRUE(g_stops.empty());

    // Break alone replaces watch: the next message stops but is not counted.
    wiretap_set_flags(w, WIRETAP_FLAG_BREAK);
    EXPECT_EQ(w->flags, WIRETAP_FLAG_BREAK);
    outlet_int(out(p), 2);
    EXPECT_EQ(w->count, 1); // no longer recorded
    ASSERT_EQ(g_stops.size(), 1u);
    EXPECT_EQ(g_stops[0], 4); // the stop carries the number, read through the cord's "wiretap"

    // Disabling keeps number, count and history; with tracing off nothing stops.
    object_method(c, S("disablewiretap"));
    EXPECT_EQ(w, tap(c));
    EXPECT_EQ(w->flags, 0);
    EXPECT_EQ(c->watchpoint_flags, 0);
    EXPECT_EQ(w->id, 4);
    EXPECT_EQ(w->count, 1);
    EXPECT_EQ(history_getcount(w->history), 1);
    // The flags are now 0, so sending again adds no stop even though tracing is still on.
    outlet_int(out(p), 3);
    EXPECT_EQ(g_stops.size(), 1u);
    // Re-enabling the cord itself makes a new connection: the watchpoint is attached to it again.
    wiretap_set_flags(w, WIRETAP_FLAG_WATCH);
    jpatchline_setdisabled(c, 1);
    jpatchline_setdisabled(c, 0);
    outlet_int(out(p), 4);
    EXPECT_EQ(w->count, 2);
}

// ---- recording ---------------------------------------------------------------------------------------

TEST_F(WiretapTest, RecordingKeepsNumbersBareAndOtherMessagesWithTheirSelector)
{
    // Only cord 0 (to obj-2) carries a watchpoint here.
    t_jpatcher *p = load(R"("watchpoint_id":1,"watchpoint_flags":1)");
    t_wiretap *w = tap(cord(p, 0));
    ASSERT_TRUE(w);
    struct Case {
        const char *selector;
        std::vector<t_atom> atoms;
        const char *kept;
    };
    t_atom one, two, sym, f;
    atom_setlong(&one, 1);
    atom_setlong(&two, 2);
    atom_setsym(&sym, S("foo"));
    atom_setfloat(&f, 0.5);
    // Each case is a selector, its atoms and the text kept as the last message. A list of numbers,
    // int, float and an empty selector keep only the atoms ("1 2", "2"). A list that starts with a
    // symbol, "set", "bang" and any other selector keep the selector ("list foo 2", "set 1").
    const Case cases[] = {
        {"list", {one, two}, "1 2"},
        {"list", {sym, two}, "list foo 2"},
        {"", {f, one}, "0.5 1"},
        {"set", {one}, "set 1"},
        {"bang", {}, "bang"},
        {"int", {two}, "2"},
        {"float", {f}, "0.5"},
        {"foo", {}, "foo"},
    };
    msg_debug_settracing(1);
    long count = 0;
    for (const Case &k : cases) {
        // The atoms are copied into a vector because wiretap_monitor takes a non-const atom
        // pointer.
        std::vector<t_atom> a = k.atoms;
        // Calls the recorder directly with the case's selector, atom count and atoms; tracing is
        // on, so each call counts.
        wiretap_monitor(w, S(k.selector), static_cast<long>(a.size()), a.data());
        EXPECT_EQ(text_of(w->lastcount, w->lastatoms), k.kept) << k.selector;
        EXPECT_EQ(w->count, ++count);
        // "lastmessage" answers a copy of the last message.
        long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(w, S("lastmessage"), &ac, &av);
        EXPECT_EQ(text_of(ac, av), k.kept);
        // The attribute getter allocated the returned copy, so it is freed here.
        if (av)
            sysmem_freeptr(av);
    }
    // Through the outlet, as a cord delivers it.
    t_atom l[2] = {one, two};
    // A null selector with two numbers is kept bare, like the "list" case.
    outlet_list(out(p), nullptr, 2, l);
    EXPECT_EQ(text_of(w->lastcount, w->lastatoms), "1 2");

    // History off: last message and count change, the history does not.
    long held = history_getcount(w->history);
    w->historyon = 0;
    outlet_int(out(p), 9);
    EXPECT_EQ(text_of(w->lastcount, w->lastatoms), "9");
    // Both the list and the int sent through the outlet were counted, so the count is 2 more than
    // after the cases.
    EXPECT_EQ(w->count, count + 2);
    EXPECT_EQ(history_getcount(w->history), held);

    // Tracing off: nothing at all.
    msg_debug_settracing(0);
    // History is switched back on, so the unchanged count and last message below come from tracing
    // being off alone.
    w->historyon = 1;
    outlet_int(out(p), 10);
    EXPECT_EQ(text_of(w->lastcount, w->lastatoms), "9");
    EXPECT_EQ(w->count, count + 2);
}

TEST_F(WiretapTest, TheHistoryKeepsTheNewest2048Atoms)
{
    t_jpatcher *p = load(R"("watchpoint_id":1,"watchpoint_flags":1)");
    t_wiretap *w = tap(cord(p, 0));
    ASSERT_TRUE(w);
    msg_debug_settracing(1);
    // Large enough for the at most 16 recent numbers this test reads.
    char recent[256];
    history_textrecent(w->history, 0, sizeof recent, recent);
    // An empty history gives an empty recent text.
    EXPECT_STREQ(recent, "");
    outlet_int(out(p), 1);
    history_textrecent(w->history, 0, sizeof recent, recent);
    EXPECT_STREQ(recent, ""); // the newest atom alone is left out
    // Sends 2 through 2049, making 2049 messages in all, so the oldest one (1) falls out of the
    // 2048-atom ring.
    for (long i = 2; i <= 2049; i++)
        outlet_int(out(p), i);
    EXPECT_EQ(history_getcount(w->history), 2048);
    t_atom a;
    // Index 0 is the oldest atom kept and 2047 the newest; index 2048 is out of range and answers
    // -1.
    ASSERT_EQ(history_getatom(w->history, 0, &a), 0);
    EXPECT_EQ(atom_getlong(&a), 2);
    ASSERT_EQ(history_getatom(w->history, 2047, &a), 0);
    EXPECT_EQ(atom_getlong(&a), 2049);
    EXPECT_EQ(history_getatom(w->history, 2048, &a), -1);
    history_textrecent(w->history, 0, sizeof recent, recent);
    // A count of 0 gives the three atoms before the newest, newest first: 2049 is left out, then
    // 2048, 2047, 2046.
    EXPECT_STREQ(recent, "2048 2047 2046");
    history_textrecent(w->history, 100, sizeof recent, recent); // at most 16
    // The 16 atoms run from 2048 down to 2033.
    EXPECT_EQ(std::string(recent).rfind("2048 2047 ", 0), 0u);
    EXPECT_EQ(std::string(recent).substr(std::string(recent).rfind(' ') + 1), "2033");

    long size = 0;
    char *all = nullptr;
    // A size of 0 and a null pointer make history_totext allocate the text, oldest first; it is
    // freed below.
    history_totext(w->history, 0, &size, &all);
    ASSERT_TRUE(all);
    EXPECT_EQ(std::string(all).rfind("2 3 4 ", 0), 0u);
    EXPECT_EQ(std::string(all).substr(std::string(all).size() - 9), "2048 2049");
    // The size reported back is the length of the text without its terminator.
    EXPECT_EQ(size, static_cast<long>(strlen(all)));
    sysmem_freeptr(all);
    // Into the caller's buffer, cut to fit.
    char small[8];
    char *into = small;
    size = sizeof small;
    history_totext(w->history, 0, &size, &into);
    EXPECT_STREQ(small, "2 3 4 5");

    history_clear(w->history);
    EXPECT_EQ(history_getcount(w->history), 0);
    // Once cleared, the ring reports 0 from history_wrapping.
    EXPECT_EQ(history_wrapping(w->history, 1), 0);
}

// ---- the cord side -----------------------------------------------------------------------------------

TEST_F(WiretapTest, RemovingClearsTheNumberAndTheLastOneSwitchesTracingOff)
{
    // Two watchpoints: 1 (watch) on cord 0 and 2 (flags 3) on cord 1.
    t_jpatcher *p = load(R"("watchpoint_id":1,"watchpoint_flags":1)", R"("watchpoint_id":2,"watchpoint_flags":3)");
    msg_debug_settracing(1);
    // Flags 0 removes the watchpoint and sets the cord's stored number back to 0.
    info(cord(p, 0), 0, 0);
    EXPECT_FALSE(tap(cord(p, 0)));
    EXPECT_EQ(cord(p, 0)->watchpoint_id, 0);
    EXPECT_EQ(msg_debug_tracing(), 1); // one is left
    // Added again without a number: the lowest free one, here the old one.
    object_method(cord(p, 0), S("addwiretap"), reinterpret_cast<void *>(0), reinterpret_cast<void *>(1));
    ASSERT_TRUE(tap(cord(p, 0)));
    EXPECT_EQ(tap(cord(p, 0))->id, 1);
    object_method(cord(p, 0), S("removewiretap"));
    object_method(cord(p, 1), S("removewiretap"));
    // Removing the last watchpoint switches tracing off.
    EXPECT_EQ(msg_debug_tracing(), 0);
    EXPECT_EQ(wiretap_count(), 0);
    // A removed watchpoint's connection no longer reports.
    msg_debug_settracing(1);
    outlet_int(out(p), 1);
    msg_debug_settracing(0);
}

// The application's "Remove All Watchpoints" command is enabled by the number of watchpoints, which
// the update handler of nox asks the model layer for.
TEST_F(WiretapTest, TheRemoveAllCommandAnswersTheWatchpointCount)
{
    // The application object is reached through the "thing" of the symbol "nox".
    auto *nox = reinterpret_cast<t_nox *>(S("nox")->thing);
    ASSERT_NE(nox, nullptr);
    // With no watchpoints the command answers 0, which leaves it disabled.
    EXPECT_EQ(nox_updatecommand(nox, S("removeallwiretaps"), nullptr), 0);
    t_jpatcher *p = load(R"("watchpoint_id":1,"watchpoint_flags":1)", R"("watchpoint_id":2,"watchpoint_flags":1)");
    ASSERT_EQ(wiretap_count(), 2);
    EXPECT_EQ(nox_updatecommand(nox, S("removeallwiretaps"), nullptr), 2);
    object_method(cord(p, 0), S("removewiretap"));
    EXPECT_EQ(nox_updatecommand(nox, S("removeallwiretaps"), nullptr), 1);
    object_method(cord(p, 1), S("removewiretap"));
    EXPECT_EQ(nox_updatecommand(nox, S("removeallwiretaps"), nullptr), 0);
}

TEST_F(WiretapTest, TheLastOneGoneTurnsTheUsersTraceSwitchOffAndReleasesItsLock)
{
    t_jpatcher *p = load(R"("watchpoint_id":1,"watchpoint_flags":1)", R"("watchpoint_id":2,"watchpoint_flags":1)");
    // Records the current lock count so the change can be measured against it.
    long locks = nox_overdrivelockcount();
    // Switching the user's trace on takes one more lock.
    trace_enable(1);
    ASSERT_EQ(g_nox_trace, 1);
    EXPECT_EQ(nox_overdrivelockcount(), locks + 1);
    object_method(cord(p, 0), S("removewiretap"));
    EXPECT_EQ(g_nox_trace, 1); // one is left
    object_method(cord(p, 1), S("removewiretap"));
    EXPECT_EQ(g_nox_trace, 0);
    EXPECT_EQ(msg_debug_tracing(), 0);
    // Removing the last watchpoint releases that lock and brings the count back to the baseline.
    EXPECT_EQ(nox_overdrivelockcount(), locks);
}

TEST_F(WiretapTest, SavedPatchersWriteAndReadBackTheKeys)
{
    t_jpatcher *p = load(R"("watchpoint_id":12,"watchpoint_flags":3)");
    info(cord(p, 1), 0, 2); // a new one, the lowest free number: 1
    t_dictionary *d = dictionary_new();
    // Serialises the patcher with its cords' watchpoint keys, then turns the dictionary into JSON
    // text so it can be loaded again.
    jpatcher_appendtodictionary(p, d);
    std::string text = nox_test_json(d);
    object_free(d);
    object_free(p);
    // The patcher is freed here, so it is dropped from the list that TearDown frees.
    patchers.clear();
    EXPECT_EQ(wiretap_count(), 0);
    // Loading the saved text makes the cords again, and each one asks for its saved number and
    // flags.
    t_jpatcher *q = nox_test_patcher_fromjson(text.c_str());
    patchers.push_back(q);
    ASSERT_TRUE(tap(cord(q, 0)) && tap(cord(q, 1)));
    EXPECT_EQ(tap(cord(q, 0))->id, 12);
    EXPECT_EQ(tap(cord(q, 0))->flags, 3);
    EXPECT_EQ(tap(cord(q, 1))->id, 1);
    EXPECT_EQ(tap(cord(q, 1))->flags, 2);
    // A cord without a watchpoint writes no keys.
    info(cord(q, 1), 0, 0);
    t_dictionary *ld = dictionary_new();
    // Serialises only this cord, now without a watchpoint, to check which keys it writes.
    jpatchline_appendtodictionary(cord(q, 1), ld);
    EXPECT_FALSE(dictionary_hasentry(ld, S("watchpoint_id")));
    object_free(ld);
}

// ---- the window's model ---------------------------------------------------------------------------------

class TapWindowTest : public WiretapTest {
protected:
    // Opens the window before each test, so every test starts with a controller and a viewer.
    void SetUp() override
    {
        WiretapTest::SetUp();
        tapcontroller_show();
        ASSERT_TRUE(tapcontroller_get());
        viewer = tapviewer_get();
        ASSERT_TRUE(viewer);
    }
    // Runs the system queue until it is empty (its runs are at least its flush period apart).
    static void run_system_queue()
    {
        for (int i = 0; i < 20; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            sysqelem_dequeue();
        }
    }
    // Asks the viewer for a cell's menu into a buffer of at most 16 labels; ac goes in as the
    // capacity and comes back as the count. The per-item enabled flags come back in an allocated
    // array, which is freed here. An error answers an empty list.
    std::vector<std::string> menu(t_tapdisplay *row, const char *column, std::vector<char> *enabled = nullptr,
                                  long *current = nullptr)
    {
        t_atom av[16];
        long ac = 16;
        char *on = nullptr;
        std::vector<std::string> labels;
        if (tapviewer_getcellmenu(viewer, S(column), row, &ac, av, &on, current) != NOX_ERR_NONE)
            return labels;
        for (long i = 0; i < ac; i++) {
            labels.push_back(atom_getsym(av + i)->name);
            if (enabled)
                enabled->push_back(on[i]);
        }
        sysmem_freeptr(on);
        return labels;
    }
    // Calls a setvalue handler with one long atom holding the chosen item's index, as picking that
    // menu item would.
    static void choose(void (*fn)(t_tapviewer *, t_tapdisplay *, long, t_atom *), t_tapviewer *v, t_tapdisplay *r,
                       long item)
    {
        t_atom a;
        atom_setlong(&a, item);
        fn(v, r, 1, &a);
    }
    // Fills a 300-byte buffer with the cell's text for the given column and row.
    std::string cell(t_tapdisplay *row, const char *column)
    {
        char text[300];
        tapviewer_getcelltext(viewer, S(column), row, text, sizeof text);
        return text;
    }
    t_tapviewer *viewer = nullptr;
};

TEST_F(TapWindowTest, TheWindowIsALockedPatcherTitledWatchpoints)
{
    t_tapcontroller *c = tapcontroller_get();
    ASSERT_TRUE(c->patcher);
    EXPECT_EQ(jpatcher_get_title(c->patcher), S("Watchpoints"));
    t_rect r;
    ASSERT_EQ(jpatcher_get_defrect(c->patcher, &r), NOX_ERR_NONE);
    // The default rectangle is 300, 100, 380 by 400.
    EXPECT_EQ(r.x, 300.);
    EXPECT_EQ(r.y, 100.);
    EXPECT_EQ(r.width, 380.);
    EXPECT_EQ(r.height, 400.);
    // No watchpoints exist yet, so the viewer has no rows.
    EXPECT_EQ(tapviewer_rowcount(viewer), 0);
    EXPECT_EQ(object_classname(object_attr_getobj(viewer, S("dv"))), S("jdataview"));
    EXPECT_EQ(object_attr_getfloat(viewer, S("rowheight")), 21.);
    // The data view was set up through its messages.
    for (const char *m : {"setautosizeright", "setheight", "setrowcolor1", "setselectcolor", "setcolumnheadercluemsg"})
        EXPECT_NE(std::find(dv_log().begin(), dv_log().end(), m), dv_log().end()) << m;
    // Showing again keeps the one window.
    tapcontroller_show();
    EXPECT_EQ(tapcontroller_get(), c);
    // The show function can also be reached by name through the symbol's "thing".
    auto show = reinterpret_cast<void (*)(void)>(S("tapcontroller_show")->thing);
    EXPECT_EQ(show, &tapcontroller_show);
}

TEST_F(TapWindowTest, ClosingTheWindowAndShowingItAgain)
{
    // A break-only watchpoint numbered 6 on cord 0; it is made while the window is open, so it
    // gets a row at once.
    t_jpatcher *p = load(R"("watchpoint_id":6,"watchpoint_flags":2)");
    EXPECT_EQ(tapviewer_rowcount(viewer), 1);
    // The box fills its window and names its columns for the clue window.
    // Called directly: (out width, out height, auto size right, auto size bottom, container size).
    using SizeFn = void *(*)(t_object *, double *, double *, long, long, double, double);
    // Looks up the viewer's size handler by name and calls it through the signature the comment
    // above gives.
    auto sizefn = reinterpret_cast<SizeFn>(zgetfn(&viewer->box.b_ob, S("containersizechange")));
    ASSERT_TRUE(sizefn);
    double w = 0., h = 0.;
    // The handler answers 1 and takes the whole 500 by 320 container, for its out-parameters and
    // its patching rectangle alike.
    EXPECT_EQ(sizefn(&viewer->box.b_ob, &w, &h, 1, 1, 500., 320.), reinterpret_cast<void *>(1));
    EXPECT_EQ(w, 500.);
    EXPECT_EQ(h, 320.);
    EXPECT_EQ(viewer->box.b_patching_rect.width, 500.);
    EXPECT_EQ(viewer->box.b_patching_rect.height, 320.);
    t_symbol *cls = nullptr, *name = nullptr;
    // The column clue answers the class name "tapwindow" and the column's name through the two
    // symbol pointers.
    object_method(viewer, S("columnclue"), S("count"), &cls, &name);
    EXPECT_EQ(cls, S("tapwindow"));
    EXPECT_EQ(name, S("count"));
    long enabled = 1;
    // The controller handles "updatecommand", answers 1 and disables "cut".
    EXPECT_EQ(object_method(tapcontroller_get(), S("updatecommand"), S("cut"), &enabled), reinterpret_cast<void *>(1));
    EXPECT_EQ(enabled, 0);
    // Closing frees the window patcher: controller and viewer go; the watchpoints stay.
    object_free(tapcontroller_get()->patcher);
    EXPECT_FALSE(tapcontroller_get());
    EXPECT_FALSE(tapviewer_get());
    EXPECT_TRUE(tap(cord(p, 0)));
    // A new watchpoint while the window is closed has no row to go to.
    info(cord(p, 1), 0, 1);
    tapcontroller_show();
    ASSERT_TRUE(tapviewer_get());
    viewer = tapviewer_get();
    ASSERT_EQ(tapviewer_rowcount(viewer), 2);
    // Reopening builds the rows from the existing watchpoints in number order, so 1 comes before
    // 6.
    EXPECT_EQ(tapviewer_getrow(viewer, 0)->wiretap, tap(cord(p, 1))); // number 1 first
    EXPECT_EQ(tapviewer_getrow(viewer, 1)->wiretap, tap(cord(p, 0)));
    t_rect r;
    // The default rectangle is the same after the window is reopened.
    tapcontroller_getdefrect(&r);
    EXPECT_EQ(r.x, 300.);
}

TEST_F(TapWindowTest, RowsFollowTheWatchpoints)
{
    t_jpatcher *p = load(R"("watchpoint_id":3,"watchpoint_flags":1)");
    ASSERT_EQ(tapviewer_rowcount(viewer), 1);
    // Each row the viewer adds is also added to the data view.
    EXPECT_EQ(dv_rows().size(), 1u);
    t_tapdisplay *row = tapviewer_getrow(viewer, 0);
    EXPECT_EQ(row->wiretap, tap(cord(p, 0)));
    EXPECT_EQ(cell(row, "classname"), "testcordbox");
    EXPECT_EQ(cell(row, "count"), "0");
    msg_debug_settracing(1);
    for (long i = 1; i <= 5; i++)
        outlet_int(out(p), i);
    EXPECT_EQ(cell(row, "value"), "5");
    EXPECT_EQ(cell(row, "count"), "5");
    // The history cell shows recent atoms newest first and leaves out the newest (5), which the
    // value cell shows.
    EXPECT_EQ(cell(row, "history"), "4 3 2");
    long ac = 0;
    t_atom v;
    // The action cell's value is the watchpoint's flags, here 1 (watch).
    tapviewer_getcellvalue(viewer, S("action"), row, &ac, &v);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(&v), 1);
    EXPECT_GE(std::count(dv_log().begin(), dv_log().end(), "redrawrow"), 5); // each recording redraws
    // Removing the watchpoint deletes its row from both the viewer and the data view.
    info(cord(p, 0), 0, 0);
    EXPECT_EQ(tapviewer_rowcount(viewer), 0);
    EXPECT_TRUE(dv_rows().empty());
}

TEST_F(TapWindowTest, RemoveIsDeferredUndoableAndOffWhileStopped)
{
    t_jpatcher *p = load(R"("watchpoint_id":9,"watchpoint_flags":1)");
    t_tapdisplay *row = tapviewer_getrow(viewer, 0);
    ASSERT_TRUE(row);
    std::vector<char> on;
    // The "number" column's menu lists the row's commands; "-" is a separator and is never
    // enabled.
    std::vector<std::string> labels = menu(row, "number", &on);
    EXPECT_EQ(labels, (std::vector<std::string>{"Remove Watchpoint", "Show in Patcher", "Reset Count", "-",
                                                "Disable History", "Clear History", "Open History in Text Window"}));
    EXPECT_EQ(on, (std::vector<char>{1, 1, 1, 0, 1, 0, 0})); // an empty history: no clearing or opening
    // Marks the debugger as stopped, as if inside the trace loop; the Remove item is then
    // disabled. The mark is cleared again before the rest of the test.
    g_msg_debug_intraceloop = 1;
    on.clear();
    menu(row, "number", &on);
    EXPECT_EQ(on[TAPMENU_REMOVE], 0);
    g_msg_debug_intraceloop = 0;

    // Choosing Remove only queues the removal, so the watchpoint is still there until the system
    // queue runs.
    choose(tapviewer_number_setvalue, viewer, row, TAPMENU_REMOVE);
    EXPECT_TRUE(tap(cord(p, 0))); // not inside the menu's handling
    run_system_queue();
    EXPECT_FALSE(tap(cord(p, 0)));
    EXPECT_EQ(tapviewer_rowcount(viewer), 0);
    auto *ctl = reinterpret_cast<t_jpatchercontroller *>(jpatcher_get_controller(p));
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "Remove Watchpoint");
    // Undo puts back the watchpoint with its old number and flags, and its row with it.
    ASSERT_EQ(jpatchercontroller_undo(ctl), NOX_ERR_NONE);
    ASSERT_TRUE(tap(cord(p, 0)));
    EXPECT_EQ(tap(cord(p, 0))->id, 9);
    EXPECT_EQ(tap(cord(p, 0))->flags, 1);
    EXPECT_EQ(tapviewer_rowcount(viewer), 1);
    ASSERT_EQ(jpatchercontroller_redo(ctl), NOX_ERR_NONE);
    EXPECT_FALSE(tap(cord(p, 0)));
}

TEST_F(TapWindowTest, ActionsAndHistoryItems)
{
    t_jpatcher *p = load(R"("watchpoint_id":2,"watchpoint_flags":1)");
    t_tapdisplay *row = tapviewer_getrow(viewer, 0);
    auto *ctl = reinterpret_cast<t_jpatchercontroller *>(jpatcher_get_controller(p));
    long current = -1;
    EXPECT_EQ(menu(row, "action", nullptr, &current),
              (std::vector<std::string>{"none", "watch", "break", "break/watch"}));
    EXPECT_EQ(current, 1);
    t_atom_long serial = jpatchercontroller_topserialnumber(ctl);
    // Choosing the value already set adds no undo step: the top serial number is unchanged and
    // nothing can be undone.
    choose(tapviewer_action_setvalue, viewer, row, 1); // what it has already
    EXPECT_EQ(jpatchercontroller_topserialnumber(ctl), serial);
    EXPECT_EQ(jpatchercontroller_canundo(ctl), 0);
    // Item 3 sets flags 3 (break and watch) and records "Modify Watchpoint".
    choose(tapviewer_action_setvalue, viewer, row, 3);
    EXPECT_EQ(tap(cord(p, 0))->flags, 3);
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "Modify Watchpoint");
    ASSERT_EQ(jpatchercontroller_undo(ctl), NOX_ERR_NONE);
    EXPECT_EQ(tap(cord(p, 0))->flags, 1);
    EXPECT_EQ(tap(cord(p, 0))->id, 2);

    msg_debug_settracing(1);
    // Two recorded messages make the history non-empty, which enables Clear History and Open
    // History.
    outlet_int(out(p), 1);
    outlet_int(out(p), 2);
    std::vector<char> on;
    menu(row, "number", &on);
    EXPECT_EQ(on[TAPMENU_CLEARHISTORY], 1);
    EXPECT_EQ(on[TAPMENU_OPENHISTORY], 1);
    choose(tapviewer_number_setvalue, viewer, row, TAPMENU_RESETCOUNT);
    EXPECT_EQ(cell(row, "count"), "0");
    // Switching history off renames the menu item to "Enable History".
    choose(tapviewer_number_setvalue, viewer, row, TAPMENU_HISTORYONOFF);
    EXPECT_EQ(menu(row, "number")[TAPMENU_HISTORYONOFF], "Enable History");
    choose(tapviewer_number_setvalue, viewer, row, TAPMENU_CLEARHISTORY);
    EXPECT_EQ(history_getcount(tap(cord(p, 0))->history), 0);
    choose(tapviewer_number_setvalue, viewer, row, TAPMENU_OPENHISTORY); // empty: nothing opens
}

TEST_F(TapWindowTest, BadgesFollowTheFlagsAndTheTraceState)
{
    t_jpatcher *p = load(R"("watchpoint_id":42,"watchpoint_flags":1)");
    t_wiretap *w = tap(cord(p, 0));
    struct Case {
        long flags;
        long tracing;
        double r, g, b;
        long dot;
        double dotalpha;
        double text;
    };
    // Fill colours are given as 0–255 values and compared after dividing by 255. Flags 1 and 3 are
    // orange and 2 is red; flags 0 is grey with dark text. Only flags 3 has a red dot, fully
    // opaque while tracing and 0.68 alpha when not.
    const Case cases[] = {
        {1, 1, 235, 161, 88, 0, 0., 1.}, {2, 1, 221, 70, 82, 0, 0., 1.},  {0, 1, 204, 219, 204, 0, 0., 0.},
        {3, 1, 235, 161, 88, 1, 1., 1.}, {3, 0, 235, 161, 88, 1, 0.68, 1.},
    };
    for (const Case &k : cases) {
        w->flags = static_cast<int32_t>(k.flags);
        t_tapbadge b;
        // Builds the badge for a size of 22 with the case's tracing state; the text, geometry and
        // font stay the same in every case.
        tapviewer_badge(w, 22., k.tracing, &b);
        EXPECT_DOUBLE_EQ(b.fill.red, k.r / 255.) << k.flags;
        EXPECT_DOUBLE_EQ(b.fill.green, k.g / 255.) << k.flags;
        EXPECT_DOUBLE_EQ(b.fill.blue, k.b / 255.) << k.flags;
        EXPECT_EQ(b.hasdot, k.dot) << k.flags;
        if (k.dot) {
            EXPECT_DOUBLE_EQ(b.dotcolor.red, 221. / 255.);
            EXPECT_DOUBLE_EQ(b.dotcolor.alpha, k.dotalpha);
            EXPECT_EQ(b.dotrect.x, 6.);
            EXPECT_EQ(b.dotrect.width, 9.);
        }
        EXPECT_EQ(b.textcolor.red, k.text) << k.flags;
        EXPECT_STREQ(b.text, "42");
        EXPECT_EQ(b.circle.x, 3.);
        EXPECT_EQ(b.circle.width, 16.);
        EXPECT_EQ(b.textrect.x, 7.);
        EXPECT_EQ(b.textrect.y, 4.);
        EXPECT_STREQ(b.fontname, "Arial");
        EXPECT_TRUE(b.bold);
    }
    // Puts back flags 1, the value the watchpoint was loaded with.
    w->flags = 1;
}

} // namespace

}  // namespace wiretap_test
#undef M
