// Tests of the message trace stack and the step debugger, with the nested loop driven by a hook.
#include <gtest/gtest.h>

#include <functional>

#include "core/kernel/attr.h"
#include "core/kernel/method.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/tests/outlet_test_probe.h"

namespace msgstack_test {

using namespace ioprobe;
using ioprobe::Probe;  // not the Probe of another test file merged into the same unity compile

namespace {

// What the nested loop does when it runs: the test's choice (step, continue, abort).
std::function<void()> g_in_loop;
// Counts entries into the run hook, which is the number of times the debugger stopped; tests
// compare it with the stops they expect.
int g_loops = 0;
// One item per stop: the destination of the top stack entry at that moment, or null when the stack
// is empty.
std::vector<t_object *> g_stopped_at;

// Run hook installed by SetUp: it counts the stop, records where it stopped, then lets the test's
// g_in_loop decide how the stop ends. The default set in SetUp calls msg_debug_continue.
void loop_run()
{
    ++g_loops;
    t_msg_stack_node *top = msg_stack_top(msg_stack_current());
    g_stopped_at.push_back(top ? top->n_destination : nullptr);
    if (g_in_loop)
        g_in_loop();
}
// Quit hook that does nothing; the autostep test installs a counting one in its place.
void loop_quit() {}

class MsgStackTest : public ::testing::Test {
protected:
    // Hooks are installed before tracing is switched on. g_in_loop defaults to continuing, so a
    // stop a test did not plan for still returns instead of hanging the send.
    void SetUp() override
    {
        reset();
        // Zero-initialised, so every hook not assigned here, such as tracing_ended, is null.
        t_msg_debug_hooks h = {};
        h.run = loop_run;
        h.quit = loop_quit;
        msg_debug_sethooks(&h);
        g_in_loop = [] { msg_debug_continue(); };
        g_loops = 0;
        g_stopped_at.clear();
        msg_debug_settracing(1);
    }
    void TearDown() override
    {
        // Undoes each global the tests touch: tracing, hooks, the int handler and the three
        // debugger flags. A test that fails midway therefore leaves no state behind for the next
        // one.
        msg_debug_settracing(0);
        msg_debug_sethooks(nullptr);
        on_int() = nullptr;
        g_msg_debug_stepping = 0;
        g_msg_debug_wantabort = 0;
        g_msg_debug_ignorebreaks = 0;
        // Every send has returned by now, so every entry it pushed must have been popped.
        EXPECT_EQ(msg_stack_objectcount(), 0);
    }
};

// One traced send to two connections: a single entry serves both receivers and is retargeted for
// each one.
TEST_F(MsgStackTest, ATracedSendPushesOneEntryAndTargetsEachReceiver)
{
    Probe *src = make(0);
    Probe *a = make(1), *b = make(2);
    outlet_add(src->out, a);
    outlet_add(src->out, b);
    std::vector<t_object *> dest;
    std::vector<t_atom_long> sizes;
    // Runs inside each delivery, so the top entry it reads is the one for the send in progress.
    on_int() = [&](Probe *, t_atom_long) {
        t_msg_stack_node *top = msg_stack_top(msg_stack_current());
        dest.push_back(top ? top->n_destination : nullptr);
        sizes.push_back(msg_stack_objectcount());
        EXPECT_EQ(top->n_source, &src->ob);
        EXPECT_EQ(top->n_selector, gensym("int"));
        ASSERT_EQ(top->n_count, 1);
        EXPECT_EQ(top->n_args[0].value.w_long, 5);
    };
    // outlet_int answers (void *)1 for a delivery that ran to completion.
    EXPECT_EQ(outlet_int(src->out, 5), (void *)1);
    // b is served before a: connections are served last-added first, an order the later tests rely
    // on as well.
    EXPECT_EQ(dest, (std::vector<t_object *>{&b->ob, &a->ob}));
    // The count is 1 at both receivers. The one send holds one entry rather than pushing a new one
    // per receiver.
    EXPECT_EQ(sizes, (std::vector<t_atom_long>{1, 1}));
    EXPECT_EQ(msg_stack_objectcount(), 0);
    EXPECT_EQ(g_msg_debug_stepping, 0);
    // With no watchpoint and no pause, the nested loop never runs.
    EXPECT_EQ(g_loops, 0);
    // An outlet without connections still pushes and pops.
    Probe *lone = make(3);
    EXPECT_EQ(outlet_int(lone->out, 1), (void *)1);
    for (Probe *x : {src, a, b, lone})
        object_free(x);
}

// Deliveries nested in an untraced one take the trace switch as it is when they are made: switched
// on inside a receiver, the next nested send is traced (its entry is on the stack while its
// receiver runs); switched off again, the one after is not.
TEST_F(MsgStackTest, TheSwitchTurnedInsideADeliveryActsOnTheNextNestedSend)
{
    // Tracing is off for the outer send, so delivering to starter pushes nothing.
    msg_debug_settracing(0);
    Probe *starter = make(0), *src = make(1), *sink = make(2);
    // A free-standing outlet with no owner; it is freed on its own at the end.
    t_outlet *outer = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    outlet_add(outer, starter);
    outlet_add(src->out, sink);
    std::vector<t_atom_long> seen; // stack entries seen by the sink, one per send
    on_int() = [&](Probe *x, t_atom_long) {
        if (x == starter) {
            // Switch on, send, then switch off, send. The sink records 1 for the first nested send
            // and 0 for the second.
            for (long on : {1, 0}) {
                msg_debug_settracing(on);
                outlet_int(src->out, on);
            }
        } else if (x == sink) {
            seen.push_back(msg_stack_objectcount());
        }
    };
    outlet_int(outer, 7);
    EXPECT_EQ(seen, (std::vector<t_atom_long>{1, 0}));
    // The last setting made inside the receiver is still in force after the outer send returns.
    EXPECT_EQ(msg_debug_tracing(), 0);
    on_int() = nullptr;
    object_free(outer);
    for (Probe *x : {starter, src, sink})
        object_free(x);
}

// With three connections and a watchpoint on only one, the send stops exactly once, at that
// connection.
TEST_F(MsgStackTest, AWatchpointStopsOnlyAtItsOwnConnection)
{
    Probe *src = make(0);
    Probe *a = make(1), *b = make(2), *c = make(3);
    for (Probe *x : {a, b, c})
        outlet_add(src->out, x); // served c, b, a
    // The watchpoint sits on the connection to b, the second one served.
    outlet_addmonitor(src->out, nullptr, b, gensym("monitor"), DLL_FLAG_WATCHPOINT);
    // After the stop continues, delivery goes on to the remaining connection.
    outlet_int(src->out, 1);
    EXPECT_EQ(g_loops, 1);
    // The recorded destination is b, so the entry is retargeted to the receiver before the loop
    // runs.
    EXPECT_EQ(g_stopped_at, std::vector<t_object *>{&b->ob});
    // Every receiver still got the message. Each log item is prefixed with the number the probe
    // was made with.
    EXPECT_EQ(log(), (std::vector<std::string>{"3:int 1", "2:int 1", "1:int 1"}));
    for (Probe *x : {src, a, b, c})
        object_free(x);
}

// Pausing before a send makes every hand-over stop, and each stop can read the inlet the message
// enters by.
TEST_F(MsgStackTest, SteppingStopsAtEveryHandOverAndRecordsInlets)
{
    Probe *src = make(0);
    Probe *a = make(1), *b = make(2);
    // b gets an inlet numbered 1; the connection goes to that inlet instead of to b itself.
    t_inlet *bi = intin(b, 1);
    outlet_add(src->out, a);
    outlet_add(src->out, bi);
    std::vector<t_atom_long> inlets;
    // Each stop records the entry's inlet, checks that stepping is allowed, and steps on to the
    // next hand-over.
    g_in_loop = [&] {
        inlets.push_back(msg_stack_top(msg_stack_current())->n_inlet);
        EXPECT_EQ(msg_debug_canstep(), 1);
        msg_debug_step();
    };
    // Paused before the send, so the first hand-over stops even without a watchpoint.
    msg_debug_pause();
    outlet_int(src->out, 1);
    // bi was added last, so it is served first and its entry shows inlet 1; a follows through
    // inlet 0.
    EXPECT_EQ(g_stopped_at, (std::vector<t_object *>{&b->ob, &a->ob}));
    EXPECT_EQ(inlets, (std::vector<t_atom_long>{1, 0}));
    EXPECT_EQ(g_msg_debug_stepping, 0); // cleared when the stack emptied
    for (Probe *x : {src, a, b})
        object_free(x);
}

// Serving order: src serves relay before z (relay was added last), and relay serves y before x.
// The watchpoint on relay's connection to x therefore stops after y already has the message.
TEST_F(MsgStackTest, AbortSilencesTheThreadUntilTheOutermostCallReturns)
{
    // src -> relay -> (x, y); src -> z. The stop is before y; abort there.
    Probe *src = make(0), *relay = make(1), *x = make(2), *y = make(3), *z = make(4);
    outlet_add(src->out, z);
    outlet_add(src->out, relay);
    outlet_add(relay->out, x);
    outlet_add(relay->out, y); // served first
    on_int() = [&](Probe *p, t_atom_long n) {
        if (p == relay)
            outlet_int(relay->out, n);
    };
    outlet_addmonitor(relay->out, nullptr, x, gensym("monitor"), DLL_FLAG_WATCHPOINT);
    // Starts at -1 so the test can tell that the send inside the loop ran and returned null.
    void *inner = reinterpret_cast<void *>(-1);
    g_in_loop = [&] {
        // Asking to abort raises the flag at once; delivery stops when the loop returns.
        msg_debug_abort();
        EXPECT_EQ(g_msg_debug_wantabort, 1);
        // A traced send from the main thread while the abort is pending does nothing.
        inner = outlet_int(z->out, 9);
    };
    outlet_int(src->out, 1);
    EXPECT_EQ(inner, nullptr);
    // relay ("1") and y ("3") received the message before the stop; everything after it was
    // dropped.
    EXPECT_EQ(log(), (std::vector<std::string>{"1:int 1", "3:int 1"})); // x and z never got it
    // The abort flag is cleared once the outermost outlet_int has returned.
    EXPECT_EQ(g_msg_debug_wantabort, 0);
    log().clear();
    on_int() = nullptr;
    // With the handler cleared, relay no longer forwards, so only relay and z log. relay comes
    // first because it was added to src last.
    EXPECT_EQ(outlet_int(src->out, 2), (void *)1); // delivery works again
    EXPECT_EQ(log(), (std::vector<std::string>{"1:int 2", "4:int 2"}));
    for (Probe *p : {src, relay, x, y, z})
        object_free(p);
}

// Two watchpoints on one send: autocontinue ends the first stop, skips the second, and ends
// tracing when the send is over.
TEST_F(MsgStackTest, AutoContinuePassesWatchpointsAndThenSwitchesTracingOff)
{
    Probe *src = make(0);
    Probe *a = make(1), *b = make(2);
    outlet_add(src->out, a);
    outlet_add(src->out, b);
    outlet_addmonitor(src->out, nullptr, a, gensym("monitor"), DLL_FLAG_WATCHPOINT);
    outlet_addmonitor(src->out, nullptr, b, gensym("monitor"), DLL_FLAG_WATCHPOINT);
    // Static so that the captureless lambda, used as a plain function-pointer hook, can reach it;
    // it is reset on every run.
    static int ended = 0;
    ended = 0;
    // The SetUp hooks are replaced by the same run and quit hooks plus tracing_ended.
    t_msg_debug_hooks h = {};
    h.run = loop_run;
    h.quit = loop_quit;
    h.tracing_ended = [] { ++ended; };
    msg_debug_sethooks(&h);
    // autocontinue answers 0 here and the loop then returns.
    g_in_loop = [] { EXPECT_EQ(msg_debug_autocontinue(), 0); };
    outlet_int(src->out, 1);
    EXPECT_EQ(g_loops, 1); // the second watchpoint was passed over
    // Tracing is switched off and the ignore-breaks flag cleared after the send, with exactly one
    // tracing_ended call.
    EXPECT_EQ(msg_debug_tracing(), 0);
    EXPECT_EQ(g_msg_debug_ignorebreaks, 0);
    EXPECT_EQ(ended, 1);
    for (Probe *x : {src, a, b})
        object_free(x);
}

// While stopped two levels deep, each sender and receiver on the stack is found, and a long
// argument list is copied only up to the stack's limit.
TEST_F(MsgStackTest, ContainsObjectAndCopiedArguments)
{
    Probe *src = make(0, 0, nullptr);
    Probe *a = make(1), *b = make(2);
    // A second outlet, owned by a and made with a null type; it carries a's list on to b.
    auto *mid = static_cast<t_outlet *>(outlet_new(a, nullptr));
    outlet_add(src->out, a);
    outlet_add(mid, b);
    long containsrc = -1, containsa = -1, containsb = -1, containsmid = -1;
    t_atom_long count = -1;
    on_int() = [&](Probe *p, t_atom_long) {
        if (p == a) {
            // 300 atoms are sent, but the entry's count equals MSG_STACK_MAXARGS, so the entry
            // copies at most that many.
            std::vector<t_atom> many(300);
            for (auto &at : many)
                atom_setlong(&at, 7);
            outlet_list(mid, gensym("list"), 300, many.data());
        }
    };
    // Static so that the captureless g_in_loop lambda can call it. It captures this test's locals
    // by reference and runs only during the send below.
    static std::function<void()> probe_stack;
    probe_stack = [&] {
        containsrc = msg_stack_contains_object(&src->ob);
        containsa = msg_stack_contains_object(&a->ob);
        containsb = msg_stack_contains_object(&b->ob);
        // A null object is not on the stack (0).
        containsmid = msg_stack_contains_object(nullptr);
        count = msg_stack_top(msg_stack_current())->n_count;
    };
    g_in_loop = [] {
        probe_stack();
        msg_debug_continue();
    };
    // The watchpoint is on mid's connection to b, so at the stop both src's entry (to a) and a's
    // entry (to b) are on the stack.
    outlet_addmonitor(mid, nullptr, b, gensym("monitor"), DLL_FLAG_WATCHPOINT);
    outlet_int(src->out, 1);
    EXPECT_EQ(containsrc, 1);
    EXPECT_EQ(containsa, 1);
    EXPECT_EQ(containsb, 1);
    EXPECT_EQ(containsmid, 0);
    EXPECT_EQ(count, MSG_STACK_MAXARGS);
    for (Probe *x : {src, a, b})
        object_free(x);
}

} // namespace

namespace {

// The entry's read-only attributes, as the debugger window lists them.
TEST_F(MsgStackTest, EntriesShowTheirFieldsAsAttributes)
{
    Probe *src = make(0), *dst = make(1);
    outlet_add(src->out, dst);
    t_msg_stack *stack = msg_stack_current();
    // The entry attributes are read between addclient and removeclient on the current stack.
    object_method(stack, gensym("addclient"));
    std::vector<std::string> seen;
    on_int() = [&](Probe *, t_atom_long) {
        t_msg_stack_node *top = msg_stack_top(msg_stack_current());
        for (const char *name : {"classsym", "messagesym", "patchersym", "breakpoint", "senderclasssym"}) {
            long ac = 0;
            t_atom *av = nullptr;
            // Each read returns one atom in a block that this call allocates; the block is freed
            // with sysmem_freeptr after reading.
            ASSERT_EQ(object_attr_getvalueof(top, gensym(name), &ac, &av), NOX_ERR_NONE) << name;
            ASSERT_EQ(ac, 1) << name;
            // Values that are not symbols are written as "?", so a wrong atom type shows in the
            // comparison.
            seen.push_back(std::string(name) + "=" + (av[0].type == atomtype_sym ? av[0].value.w_sym->name : "?"));
            sysmem_freeptr(av);
        }
        long ac = 0;
        t_atom *av = nullptr;
        // "arguments" holds the sent value, 3, as a single long.
        ASSERT_EQ(object_attr_getvalueof(top, gensym("arguments"), &ac, &av), NOX_ERR_NONE);
        ASSERT_EQ(ac, 1);
        EXPECT_EQ(av[0].value.w_long, 3);
        sysmem_freeptr(av);
    };
    outlet_int(src->out, 3);
    object_method(stack, gensym("removeclient"));
    // Both classsym and senderclasssym are ioprobe, because both ends of the connection are
    // probes.
    EXPECT_EQ(seen, (std::vector<std::string>{"classsym=ioprobe", "messagesym=int", "patchersym=<none>", "breakpoint=",
                                              "senderclasssym=ioprobe"}));
    for (Probe *x : {src, dst})
        object_free(x);
}

} // namespace

namespace {

// Counts calls of the quit hook, the way autostep ends the nested loop.
int g_quits = 0;

TEST_F(MsgStackTest, AutostepEndsTheNestedLoopOnceTheIntervalHasPassed)
{
    Probe *src = make(0), *dst = make(1);
    outlet_add(src->out, dst);
    outlet_addmonitor(src->out, nullptr, dst, gensym("monitor"), DLL_FLAG_WATCHPOINT);
    t_msg_debug_hooks h = {};
    h.run = loop_run;
    // A counting quit hook replaces loop_quit, so the test can see when the poll ends the loop.
    h.quit = [] { ++g_quits; };
    msg_debug_sethooks(&h);
    g_quits = 0;
    // Autostep is on, so the stop at the watchpoint is subject to the interval check.
    msg_debug_setautostep(1);
    int before = -1, after = -1;
    g_in_loop = [&] {
        // The poll runs twice in the same stop: once before the interval is due and once after
        // forcing it due. Only the second calls quit.
        msg_debug_pollautostep(); // the interval (2000 ms) has not passed
        before = g_quits;
        g_msg_debug_nextsteptime = 0; // as if it had
        msg_debug_pollautostep();
        after = g_quits;
    };
    outlet_int(src->out, 1);
    // Switched off before the checks so that no later test starts with autostep on.
    msg_debug_setautostep(0);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
    for (Probe *x : {src, dst})
        object_free(x);
}

} // namespace

}  // namespace msgstack_test
