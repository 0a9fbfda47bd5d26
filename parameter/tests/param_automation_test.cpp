// The hub's host side: queries by table index, ramps and ticks, restores meeting automation,
// defaults, modulation modes, automapping, focus, gestures, device state, and a host's device
// thread ramping and ticking while the main thread saves and restores.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/method.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "core/sched/scheduler.h"
#include "parameter/param_value_internal.h"
#include "parameter/tests/param_fixture.h"

namespace {

struct ParamAutomationTest : ParamHostedTest {
    static std::string tester(const char *id, const std::string &saved) { return param_tester_json(id, saved); }
    // The record's current time, read from its scheduler.
    static double now(t_param_object *r)
    {
        double t = 0.;
        object_getftime(&r->ob, &t);
        return t;
    }
    // Sets the record's scheduler to its current time plus ms; ramps and ticks measure elapsed
    // time against this.
    static void advance(t_param_object *r, double ms) { scheduler_settime(scheduler_fromobject(&r->ob), now(r) + ms); }
    // Checks the hub's list of pending records under the hub's pending lock, as the tick itself
    // does.
    bool pending(t_jpatcher *p, t_param_object *r)
    {
        t_param_hub *h = hub(p);
        std::lock_guard<std::mutex> hold(*h->pending_lock);
        return std::find(h->pending->begin(), h->pending->end(), r) != h->pending->end();
    }
};

// Saved JSON for a parameter with a long name, a type and mmax 10, plus whatever extra fields are
// given.
std::string param(const char *name, int type, const std::string &more = "")
{
    return std::string("\"parameter_longname\":\"") + name + "\",\"parameter_type\":" + std::to_string(type) +
           ",\"parameter_mmax\":10" + more;
}

TEST_F(ParamAutomationTest, QueriesAnswerTheTableAndDefaultsForBadIndices)
{
    t_jpatcher *p = testers({tester("obj-1", param("cut", 0, ",\"parameter_shortname\":\"c\",\"parameter_mmin\":2,"
                                                             "\"parameter_modmode\":2,\"parameter_modmin\":-1,\"parameter_modmax\":1")),
                             tester("obj-2", param("mode", 2, ",\"parameter_enum\":[\"a\",\"b\",\"c\"],\"parameter_order\":1"))});
    t_param_hub *h = hub(p);
    t_atom_long count = 0;
    ASSERT_EQ(param_hub_getparamcount(h, &count), NOX_ERR_NONE);
    EXPECT_EQ(count, 2);
    // A null count pointer is refused.
    EXPECT_EQ(param_hub_getparamcount(h, nullptr), NOX_ERR_GENERIC);

    const char *text = nullptr;
    int32_t i32 = 0;
    float a = 0.f, b = 0.f;
    EXPECT_EQ(param_hub_getparamname(h, 0, &text), NOX_ERR_NONE);
    EXPECT_STREQ(text, "cut");
    EXPECT_EQ(param_hub_getparamshortname(h, 0, &text), NOX_ERR_NONE);
    EXPECT_STREQ(text, "c");
    EXPECT_EQ(param_hub_getparamtype(h, 1, &i32), NOX_ERR_NONE);
    EXPECT_EQ(i32, PARAM_TYPE_ENUM);
    // Float range: mmin 2 and the shared mmax 10.
    param_hub_getparamvaluerange(h, 0, &a, &b);
    EXPECT_EQ(a, 2.f);
    EXPECT_EQ(b, 10.f);
    param_hub_getparamvaluerange(h, 1, &a, &b);
    EXPECT_EQ(a, 0.f);
    EXPECT_EQ(b, 2.f);
    // A saved modmode of 2 reads back as bipolar, with the -1 to 1 range it was saved with.
    param_hub_getparammodmode(h, 0, &i32);
    EXPECT_EQ(i32, PARAM_MOD_BIPOLAR);
    param_hub_getparammodrange(h, 0, &a, &b);
    EXPECT_EQ(a, -1.f);
    EXPECT_EQ(b, 1.f);
    t_param_object *found = nullptr;
    param_hub_getnamedparameter(h, gensym("mode"), &found);
    EXPECT_EQ(found, named(p, "mode"));
    param_hub_getnamedparameter(h, gensym("none"), &found);
    EXPECT_EQ(found, nullptr);

    // Every bad index answers -1 and the stated default.
    for (t_atom_long bad : {static_cast<t_atom_long>(-1), static_cast<t_atom_long>(2), static_cast<t_atom_long>(1000)}) {
        text = "x";
        EXPECT_EQ(param_hub_getparamname(h, bad, &text), NOX_ERR_GENERIC);
        EXPECT_EQ(text, nullptr);
        text = "x";
        EXPECT_EQ(param_hub_getparamshortname(h, bad, &text), NOX_ERR_GENERIC);
        EXPECT_EQ(text, nullptr);
        i32 = 7;
        EXPECT_EQ(param_hub_getparamtype(h, bad, &i32), NOX_ERR_GENERIC);
        EXPECT_EQ(i32, -1);
        a = b = 7.f;
        EXPECT_EQ(param_hub_getparamvaluerange(h, bad, &a, &b), NOX_ERR_GENERIC);
        // Checking the sum catches either output left at 7.
        EXPECT_EQ(a + b, 0.f);
        i32 = 7;
        EXPECT_EQ(param_hub_getparammodmode(h, bad, &i32), NOX_ERR_GENERIC);
        EXPECT_EQ(i32, 0);
        a = b = 7.f;
        EXPECT_EQ(param_hub_getparammodrange(h, bad, &a, &b), NOX_ERR_GENERIC);
        EXPECT_EQ(a + b, 0.f);
        a = 7.f;
        i32 = 7;
        EXPECT_EQ(param_hub_getparamdefault(h, bad, &a, &i32), NOX_ERR_GENERIC);
        EXPECT_EQ(a, 0.f);
        EXPECT_EQ(i32, 0);
        a = 7.f;
        EXPECT_EQ(param_hub_getparamvalue(h, bad, &a), NOX_ERR_GENERIC);
        // The value getter is the one query that leaves its output untouched on a bad index.
        EXPECT_EQ(a, 7.f);
        text = nullptr;
        EXPECT_EQ(param_hub_getparamvaluestring(h, bad, &text, 1.), NOX_ERR_GENERIC);
        EXPECT_STREQ(text, "");
        a = 7.f;
        EXPECT_EQ(param_hub_getstringparamvalue(h, bad, &a, "3"), NOX_ERR_GENERIC);
        EXPECT_EQ(a, 0.f);
    }
}

TEST_F(ParamAutomationTest, CountGathersOnlyWhenThereIsNoSet)
{
    // Records added one by one make a current set that was never gathered: its count is -1.
    t_jpatcher *p = testers({tester("obj-1", param("a", 0))}, false, false);
    ASSERT_TRUE(param_hub_current(hub(p)));
    t_atom_long count = 0;
    param_hub_getparamcount(hub(p), &count);
    EXPECT_EQ(count, -1);
    gather(p);
    param_hub_getparamcount(hub(p), &count);
    EXPECT_EQ(count, 1);
}

TEST_F(ParamAutomationTest, RampAdvancesByTheElapsedTimeAndStopsAtItsTarget)
{
    t_jpatcher *p = testers({tester("obj-1", param("a", 0))});
    t_param_object *r = named(p, "a");
    // Starts from 0. A target of 1 over 100 ms gives a step of 1/100 = 0.01 per millisecond.
    param_object_apply_automation_value(r, 0.);
    param_hub_set_automation_value(hub(p), 0, 1., now(r), 100., 0.);
    EXPECT_DOUBLE_EQ(r->automation_ramp[0], 0.01);
    EXPECT_TRUE(pending(p, r));
    // After 30 ms at 0.01 per ms the tick lands on 0.3, and the record stays pending for the rest
    // of the ramp.
    advance(r, 30.);
    param_hub_tick(hub(p));
    EXPECT_NEAR(param_object_automation_value(r), 0.3, 1e-12);
    EXPECT_TRUE(pending(p, r));
    // 230 ms in total runs past the 100 ms ramp: the value is clamped to 1, the step becomes 0 and
    // the record leaves the pending list.
    advance(r, 200.); // past the end: the ramp stops at its target
    param_hub_tick(hub(p));
    EXPECT_NEAR(param_object_automation_value(r), 1., 1e-12);
    EXPECT_EQ(r->automation_ramp[0], 0.);
    EXPECT_FALSE(pending(p, r));
    // The same value again: no movement.
    param_hub_set_automation_value(hub(p), 0, 1., now(r), 100., 0.);
    EXPECT_EQ(r->automation_ramp[0], 0.);
}

// A record is left pending once however often values reach it, and a record the hub forgets
// can be left pending again (the hub's set of pending records follows its list).
TEST_F(ParamAutomationTest, RecordIsPendingOnceAndForgottenWhenItGoes)
{
    t_jpatcher *p = testers({tester("obj-1", param("a", 0)), tester("obj-2", param("b", 0))});
    t_param_hub *h = hub(p);
    t_param_object *a = named(p, "a"), *b = named(p, "b");
    // Counts the record's entries in the pending list under the pending lock.
    auto times = [&](t_param_object *r) {
        std::lock_guard<std::mutex> hold(*h->pending_lock);
        return std::count(h->pending->begin(), h->pending->end(), r);
    };
    param_hub_set_automation_value(h, a->parameter_index, 1., now(a), 100., 0.);
    param_hub_set_automation_value(h, b->parameter_index, 1., now(b), 100., 0.);
    // A second value for a while it is already pending does not add a second entry.
    param_hub_set_automation_value(h, a->parameter_index, 0.5, now(a), 100., 0.);
    EXPECT_EQ(times(a), 1);
    EXPECT_EQ(times(b), 1);
    advance(a, 10.);
    // Both ramps are still short of their end after 10 ms, so the tick puts each back once.
    param_hub_tick(h); // both ramps go on: both are put back, once each
    EXPECT_EQ(times(a), 1);
    EXPECT_EQ(times(b), 1);
    // Forgetting a removes its entry and leaves b's.
    param_hub_forget(h, a);
    EXPECT_EQ(times(a), 0);
    EXPECT_EQ(times(b), 1);
    // After gathering and swapping, a is found again by index, and one new value leaves it pending
    // once.
    param_hub_gather(h, 0);
    param_hub_swap(h);
    param_hub_set_automation_value(h, a->parameter_index, 0., now(a), 100., 0.);
    EXPECT_EQ(times(a), 1);
}

TEST_F(ParamAutomationTest, UnrampedValueLandsAtOnceUnlessItIsEarlierThanNow)
{
    t_jpatcher *p = testers({tester("obj-1", param("a", 0))});
    t_param_object *r = named(p, "a");
    // Moves time off zero so that the negative offset below still names a real time.
    advance(r, 100.);
    struct Case {
        double offset; // time given, against the record's current time
        bool at_once;
    } cases[] = {{0., true}, {5., true}, {-5., false}};
    double v = 1.;
    for (const Case &c : cases) {
        advance(r, 10.);
        // Ramp time 0 means no ramp: a time now or later lands at once, while one 5 ms before now
        // does not.
        param_hub_set_automation_value(hub(p), 0, v, now(r) + c.offset, 0., 0.);
        EXPECT_EQ(param_object_automation_value(r) == v, c.at_once) << c.offset;
        EXPECT_TRUE(pending(p, r));
        // Whether it landed at once or not, the next tick applies the value and clears the pending
        // entry.
        advance(r, 10.);
        param_hub_tick(hub(p));
        EXPECT_DOUBLE_EQ(param_object_automation_value(r), v) << c.offset;
        EXPECT_FALSE(pending(p, r)) << c.offset; // pending only until the next tick
        // A fresh value for each case, so an earlier case cannot satisfy the check.
        v += 1.;
    }
    // A bad index does nothing.
    param_hub_set_automation_value(hub(p), 9, 5., 0., 0., 0.);
    param_hub_set_modulation_value(hub(p), -1, 5., 0., 0., 0.);
    EXPECT_FALSE(pending(p, r));
}

TEST_F(ParamAutomationTest, DefaultIsTheLinearValueAsItIsOrTheInitialValueMadeLinear)
{
    t_jpatcher *p = testers({tester("obj-1", param("plain", 0, ",\"parameter_exponent\":2")),
                             tester("obj-2", param("init", 0, ",\"parameter_exponent\":2,\"parameter_initial_enable\":1,"
                                                              "\"parameter_initial\":[2.5],\"parameter_order\":1"))});
    t_param_object *plain = named(p, "plain"), *init = named(p, "init");
    // With no initial value, the default is the current linear value of 4, handed back unchanged.
    param_object_apply_automation_value(plain, 4.);
    float v = 0.f;
    int32_t flag = 0;
    ASSERT_EQ(param_hub_getparamdefault(hub(p), plain->parameter_index, &v, &flag), NOX_ERR_NONE);
    EXPECT_EQ(flag, 1);
    EXPECT_FLOAT_EQ(v, static_cast<float>(param_object_linear_value(plain))); // not converted again
    EXPECT_FLOAT_EQ(v, 4.f);
    ASSERT_EQ(param_hub_getparamdefault(hub(p), init->parameter_index, &v, &flag), NOX_ERR_NONE);
    EXPECT_EQ(flag, 1);
    // With an initial value of 2.5 and exponent 2, the default is 2.5 made linear.
    EXPECT_FLOAT_EQ(v, static_cast<float>(param_object_real2linear(init, 2.5)));
    EXPECT_NE(v, 2.5f); // the exponent makes the linear value differ from the real one
}

TEST_F(ParamAutomationTest, ModulationModeOfIntsIsAbsoluteOrNone)
{
    struct Case {
        int type, mode, answer;
    } cases[] = {{0, PARAM_MOD_ADDITIVE, PARAM_MOD_ADDITIVE}, {1, PARAM_MOD_ADDITIVE, 0}, {1, PARAM_MOD_ABSOLUTE, PARAM_MOD_ABSOLUTE},
                 {1, PARAM_MOD_UNIPOLAR, 0}, {2, PARAM_MOD_ABSOLUTE, 0}};
    std::vector<std::string> boxes;
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string name = "p" + std::to_string(i);
        // Order i gives case i table index i; the enum case needs items to be valid.
        boxes.push_back(param_tester_json(("obj-" + std::to_string(i)).c_str(),
                                          param(name.c_str(), cases[i].type,
                                                ",\"parameter_modmode\":" + std::to_string(cases[i].mode) +
                                                    ",\"parameter_order\":" + std::to_string(i) +
                                                    (cases[i].type == 2 ? ",\"parameter_enum\":[\"a\",\"b\"]" : ""))));
    }
    t_jpatcher *p = testers(boxes);
    for (size_t i = 0; i < std::size(cases); i++) {
        int32_t mode = -5;
        ASSERT_EQ(param_hub_getparammodmode(hub(p), static_cast<t_atom_long>(i), &mode), NOX_ERR_NONE);
        EXPECT_EQ(mode, cases[i].answer) << i;
    }
}

TEST_F(ParamAutomationTest, AutomappingIndicesFillAWindow)
{
    t_jpatcher *p = testers({tester("obj-1", param("a", 0)), tester("obj-2", param("b", 0)), tester("obj-3", param("c", 0))});
    t_param_object *a = named(p, "a"), *b = named(p, "b"), *c = named(p, "c");
    a->parameter_mapping_index = 11;
    a->parameter_index = 0;
    b->parameter_mapping_index = 13;
    b->parameter_index = 5;
    c->parameter_mapping_index = 20; // outside the window
    int32_t out[4] = {9, 9, 9, 9};
    // The window starts at mapping index 10 and has 4 slots (10 to 13): a at 11 puts its index 0
    // in slot 1, b at 13 puts its index 5 in slot 3, the other slots read -1, and c at 20 is left
    // out.
    ASSERT_EQ(param_hub_getautomappingindices(hub(p), 10, 4, -1, out), NOX_ERR_NONE);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{-1, 0, -1, 5}));
    t_atom_long max = 0, exists = 0;
    param_hub_getmaxautomappingindex(hub(p), &max);
    // c lies outside the window but still counts toward the maximum.
    EXPECT_EQ(max, 20);
    param_hub_automappingindexexists(hub(p), 13, &exists);
    EXPECT_EQ(exists, 1);
    param_hub_automappingindexexists(hub(p), 12, &exists);
    EXPECT_EQ(exists, 0);
}

TEST_F(ParamAutomationTest, FocusGesturesAndDeviceStateReachTheHost)
{
    // Built with a device (the last argument true), so focus, gestures and device state reach a
    // host.
    t_jpatcher *p = testers({tester("obj-1", param("a", 0)), tester("obj-2", param("stored", 0, ",\"parameter_invisible\":1"))},
                            true);
    t_param_object *a = named(p, "a"), *s = named(p, "stored");
    device->log->clear();
    param_hub_wantsfocus(hub(p), a);
    EXPECT_EQ(a->parameter_focus, 1);
    // Focus moves from a to the stored record; the device log records "focus 0" and then
    // "deviceselected".
    param_hub_wantsfocus(hub(p), s); // no slot: the device as a whole is selected
    EXPECT_EQ(a->parameter_focus, 0);
    EXPECT_EQ(s->parameter_focus, 1);
    param_hub_unselectdevice(hub(p));
    EXPECT_EQ(s->parameter_focus, 0);
    EXPECT_EQ(*device->log, (std::vector<std::string>{"focus 0", "deviceselected"}));

    // Gestures write their point only under host version 9.
    param_hub_begingesture(hub(p));
    EXPECT_TRUE(param_fakehost_points(iface).empty());
    param_fakehost_bind_stage9(true);
    param_hub_begingesture(hub(p));
    param_hub_endgesture(hub(p));
    auto points = param_fakehost_points(iface);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].index, 999999);
    EXPECT_EQ(points[0].value, 1.f);
    EXPECT_EQ(points[1].value, 0.f);

    // Device state: the device's answer wins when there is a device.
    EXPECT_EQ(param_hub_devicestate(hub(p), 6, 1), NOX_ERR_NONE);
    EXPECT_EQ(hub(p)->device_state, 6u);
    param_hub_devicestate(hub(p), 2, 0);
    EXPECT_EQ(hub(p)->device_state, 4u);
    // With a device present, its own state of 9 is what the query answers, not the hub's 4.
    device->devicestate = 9;
    EXPECT_EQ(param_hub_getdevicestate(hub(p)), 9);

    // At 48000 samples per second one sample lasts 1000 / 48000 = 1/48 ms.
    EXPECT_EQ(param_hub_setsr(hub(p), 48000.), NOX_ERR_NONE);
    EXPECT_DOUBLE_EQ(hub(p)->ms_per_sample, 1. / 48.);
}

TEST_F(ParamAutomationTest, WithoutAHostEveryHostMessageAnswersItsDefaults)
{
    // No host: every message is answered from the hub's defaults without failing.
    t_jpatcher *p = testers({tester("obj-1", param("a", 0))});
    t_param_hub *h = hub(p);
    param_hub_wantsfocus(h, named(p, "a"));
    param_hub_boxclicked(h, nullptr);
    param_hub_begingesture(h);
    EXPECT_EQ(param_hub_getdevicestate(h), 0);
    t_atom_long n = -5;
    param_hub_getremotecount(h, &n);
    EXPECT_EQ(n, 0);
    param_hub_getfilerefcount(h, &n);
    EXPECT_EQ(n, 0);
    t_atom_long index = 0;
    param_hub_getremoteindex(h, gensym("obj-1"), &index);
    EXPECT_EQ(index, -1);
    // Even without a host, the automation state and the assignment key are still written to the
    // record.
    param_hub_paramautomationstate(h, 0, 3, 1);
    EXPECT_EQ(named(p, "a")->parameter_automation_state, 3);
    param_hub_assignment_changed(h, 0, 2, "K");
    EXPECT_STREQ(named(p, "a")->parameter_assignment_text_key->name, "K");
}

// A client of a hub that notes the long name of every record whose linear value it hears of.
struct LvalOrder {
    t_object ob;
    std::vector<std::string> *heard;
};

t_noxclass *s_lvalorder = nullptr;

// Notes the long name of each record that sends a param_modify for parameter_lval, ignoring every
// other message.
void *lvalorder_notify(LvalOrder *x, t_symbol *, t_symbol *msg, void *, void *data)
{
    auto *info = static_cast<t_param_modify_info *>(data);
    if (msg == gensym("param_modify") && info && info->name == gensym("parameter_lval"))
        x->heard->push_back(info->record->parameter_longname->name);
    return nullptr;
}

// The tick hands the ramping records their values in order of order, then long name; an order
// changed between two ticks reorders the next one (the tick must not keep the order it found
// before), and no setting state of the value path is left open on the thread.
TEST_F(ParamAutomationTest, TickOutputsInOrderOfOrderThenNameAcrossOrderChanges)
{
    t_jpatcher *p = testers({tester("obj-1", param("b", 0)), tester("obj-2", param("a", 0)), tester("obj-3", param("c", 0))});
    t_param_hub *h = hub(p);
    if (!s_lvalorder) {
        s_lvalorder = class_new("paramlvalorder", nullptr, nullptr, sizeof(LvalOrder), nullptr, 0, 0);
        class_addmethod(s_lvalorder, reinterpret_cast<method>(lvalorder_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, s_lvalorder);
    }
    std::vector<std::string> heard;
    auto *watch = static_cast<LvalOrder *>(object_alloc(s_lvalorder));
    watch->heard = &heard;
    object_attach_byptr_register(watch, h, _sym_nobox);
    t_param_object *a = named(p, "a"), *b = named(p, "b"), *c = named(p, "c");
    // Three 100 ms ramps started in the order b, a, c; the five 10 ms steps below stay inside
    // them, so each tick outputs all three.
    for (t_param_object *r : {b, a, c})
        param_hub_set_automation_value(h, r->parameter_index, 1., now(r), 100., 0.);
    // The event context at the start, which must be back in place after every tick.
    t_eventcontext *outside = eventcontext_get();
    struct Step {
        t_param_object *record;
        t_atom_long order; // set before the tick
        std::vector<std::string> expected;
    };
    // Equal orders fall back to name order a, b, c; order -1 moves c first; order 5 moves a last;
    // c back at 0 sorts by name ahead of a.
    const Step steps[] = {
        {nullptr, 0, {"a", "b", "c"}},
        {nullptr, 0, {"a", "b", "c"}}, // the same records again
        {c, -1, {"c", "a", "b"}},
        {a, 5, {"c", "b", "a"}},
        {c, 0, {"b", "c", "a"}},
    };
    for (const Step &step : steps) {
        if (step.record)
            object_attr_setlong(&step.record->ob, gensym("parameter_order"), step.order);
        heard.clear();
        // Advancing through a is enough for all three records to be heard at the tick.
        advance(a, 10.);
        param_hub_tick(h);
        EXPECT_EQ(heard, step.expected);
        EXPECT_EQ(eventcontext_get(), outside);
    }
    object_free(watch);
}

TEST_F(ParamAutomationTest, DeviceThreadRampsAndTicksWhileTheMainThreadRestores)
{
    std::vector<std::string> boxes;
    for (int i = 0; i < 8; i++)
        boxes.push_back(tester(("obj-" + std::to_string(i)).c_str(),
                               param(("p" + std::to_string(i)).c_str(), 0, ",\"parameter_defer\":1,\"parameter_speedlim\":0")));
    boxes.push_back(tester("obj-s", param("stored", 1, ",\"parameter_invisible\":1")));
    t_jpatcher *p = testers(boxes);
    t_param_hub *h = hub(p);
    FakeHostThread *host = param_fakehost_thread_start(&h->ob, 8, 5.);
    // At least 40 restores, and on until the host has run 20 rounds beside them (10 s at most).
    for (int i = 0; i < 40 || (param_fakehost_thread_rounds(host) < 20 && i < 20000); i++) {
        t_handle text = nullptr;
        ASSERT_EQ(param_hub_saveparamstojson(h, &text), NOX_ERR_NONE);
        param_hub_restoreparamsfromjson(h, *text);
        sysmem_freehandle(text);
        void *block = nullptr;
        t_atom_long length = 0;
        param_hub_getblob(h, &block, &length);
        float v = 0.f;
        param_hub_getparamvalue(h, i % 8, &v);
        // Runs the queued low-priority work, which includes the deferred outputs.
        nox_test_run_low();
    }
    long rounds = param_fakehost_thread_stop(host);
    EXPECT_GT(rounds, 0);
    nox_test_run_low();
    // Once the thread has stopped and the queue has run, no restore is left open.
    EXPECT_FALSE(param_hub_restoring(h));
}

// Without deferral every tick writes the owners on the host's own threads, and the records keep
// what their outputs notified through; two device threads at once on one hub leave each owner
// holding a value of its own range (run under ThreadSanitizer too).
TEST_F(ParamAutomationTest, TwoDeviceThreadsTickRecordsThatDoNotDefer)
{
    std::vector<std::string> boxes;
    for (int i = 0; i < 8; i++)
        boxes.push_back(tester(("obj-" + std::to_string(i)).c_str(),
                               param(("p" + std::to_string(i)).c_str(), 0, ",\"parameter_defer\":0,\"parameter_speedlim\":0")));
    t_jpatcher *p = testers(boxes);
    t_param_hub *h = hub(p);
    // Runs the records' load steps and gathers, so both threads see a complete table.
    nox_test_run_low(); // the records' load steps
    gather(p);
    // Time moves once before the threads start: each record's first tick is an output.
    for (int i = 0; i < 8; i++)
        advance(named(p, ("p" + std::to_string(i)).c_str()), 10.);
    FakeHostThread *one = param_fakehost_thread_start(&h->ob, 8, 5.);
    FakeHostThread *two = param_fakehost_thread_start(&h->ob, 8, 5.);
    // Sleeps 1 ms at a time until both threads have run 20 rounds, for at most 20000 iterations.
    for (int i = 0; i < 20000 && (param_fakehost_thread_rounds(one) < 20 || param_fakehost_thread_rounds(two) < 20); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(param_fakehost_thread_stop(one), 0);
    EXPECT_GT(param_fakehost_thread_stop(two), 0);
    for (int i = 0; i < 8; i++) {
        float v = -1.f;
        param_hub_getparamvalue(h, i, &v);
        EXPECT_GE(v, 0.f);
        // A normalised value outside 0 to 1 would show that two threads wrote one owner at the
        // same time.
        EXPECT_LE(v, 1.f);
        // Its outputs left the lines they notified through for the next tick to fetch ahead.
        t_param_object *r = named(p, ("p" + std::to_string(i)).c_str());
        ASSERT_NE(r, nullptr);
        // A tick that reached this record's output left its notification line in ahead[0].
        EXPECT_NE(r->ahead[0], nullptr);
    }
}

} // namespace
