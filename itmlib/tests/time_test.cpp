// Time objects: values in any unit, scheduling on the scheduler or the transport, quantizing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "itmlib/itm.h"
#include "itmlib/itm_time.h"
#include "tests/support/scoped_translation.h"
#include "tests/support/test_kernel.h"

namespace time_test {

namespace {

// Scheduler time in milliseconds read by the time source installed in SetUp; only tests move it.
double g_now = 0;

// The t_object comes first and the class is sized from sizeof(Owner), so the kernel's object
// pointer and this struct share one address.
struct Owner {
    t_object ob;
    t_timeobject *time;
    // Points at the fixture's vector, so callbacks record straight into the test.
    std::vector<double> *calls; // scheduler time of each callback
    // Float storage for the "mirrored" attribute, found by offsetof; time_listen writes the value
    // into it in milliseconds.
    double mirrored;
};

// Built once, on first use, by the static initializer; later tests reuse the same registered
// class.
t_noxclass *owner_class() {
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("itm test owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        // Adds the "interval" time attribute; the flags also bring the companion attributes
        // "transport" and "eventlist" read elsewhere in these tests.
        class_time_addattr(k, "interval", "Interval", TIME_FLAGS_TRANSPORT | TIME_FLAGS_USEQELEM | TIME_FLAGS_EVENTLIST);
        class_addattr(k, attr_offset_new("mirrored", gensym("float64"), 0, nullptr, nullptr,
                                         (long)offsetof(Owner, mirrored)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Called when a time object fires; records the scheduler time so tests can check when.
void owner_fn(Owner *o, long) { o->calls->push_back(itm_gettime()); }

// Turns a typed function into the kernel's method type by passing it through a plain function
// pointer type.
template <class F> method as_method(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

class Time : public ::testing::Test {
protected:
    // All these tests use the global transport, which outlives a test, so each one resets its
    // tempo to 120, stops it and seeks it back to tick 0.
    void SetUp() override {
        nox_test_boot();
        itm_initclass();
        itm_setresolution(480);
        g_now = 50000;
        sched_settimesource([] { return g_now; });
        scheduler_settime(scheduler_getglobal(0), g_now);
        t = itm_getglobal();
        itm_settempo(t, 120);
        itm_pause(t);
        itm_seek(t, 0, itm_getticks(t), 0);
        owner = static_cast<Owner *>(object_alloc(owner_class()));
        ASSERT_NE(owner, nullptr);
        owner->calls = &calls;
    }
    // Time objects are gathered first and freed afterwards, so none is freed while
    // itm_interface_forall is still walking them.
    void TearDown() override {
        itm_pause(t);
        t_itm_interface *i = itm_interface_getnamed(&owner->ob);
        std::vector<t_timeobject *> all;
        if (i)
            itm_interface_forall(i, [](t_timeobject *x, void *a) { static_cast<std::vector<t_timeobject *> *>(a)->push_back(x); }, &all);
        for (t_timeobject *x : all)
            object_free(x);
        if (i) {
            // The owner's "time" entry is cleared before the interface it points to is freed.
            object_obex_store(&owner->ob, gensym("time"), nullptr);
            object_free(i);
        }
        object_free(owner);
        sched_settimesource(nullptr);
    }
    // Polls every millisecond up to when, with the last step landing exactly on it, so tasks run
    // at the first poll at or after their time.
    void advance_to(double when) {
        while (g_now < when) {
            g_now = std::fmin(when, g_now + 1);
            double x = g_now;
            sched_takepoll(0, &x);
        }
    }
    // Creates a time object for the owner's attribute named name, which calls owner_fn when it
    // fires.
    t_timeobject *make(t_atom_long flags, const char *name = "interval") {
        return time_new(&owner->ob, gensym(name), as_method(owner_fn), flags);
    }
    void set(t_timeobject *x, std::vector<t_atom> v) { ASSERT_EQ(time_setvalue(x, nullptr, (long)v.size(), v.data()), 0); }
    static t_atom num(double d) {
        t_atom a;
        atom_setfloat(&a, d);
        return a;
    }
    static t_atom sym(const char *s) {
        t_atom a;
        atom_setsym(&a, gensym(s));
        return a;
    }
    t_itm *t = nullptr;
    Owner *owner = nullptr;
    std::vector<double> calls;
};

} // namespace

TEST_F(Time, DefaultsAndUnits) {
    t_timeobject *x = make(0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(time_getitm(x), t);
    EXPECT_EQ(time_getnamed(&owner->ob, gensym("interval")), x);
    // Without TIME_FLAGS_TICKSONLY a new object starts in ms; with it, in ticks.
    EXPECT_EQ(x->tm_unit, gensym("ms"));
    set(x, {num(500), sym("ms")});
    EXPECT_DOUBLE_EQ(time_getms(x), 500);
    EXPECT_TRUE(time_isfixedunit(x));

    t_timeobject *y = make(TIME_FLAGS_TICKSONLY, "other");
    EXPECT_EQ(y->tm_unit, gensym("ticks"));
    set(y, {num(500), sym("ms")});
    // 500 ms at 120 bpm is 480 ticks; a ticks-only object converts the value and keeps ticks as
    // its unit.
    EXPECT_DOUBLE_EQ(time_getticks(y), 480);
    EXPECT_EQ(y->tm_unit, gensym("ticks"));
    EXPECT_FALSE(time_isfixedunit(y));
    EXPECT_DOUBLE_EQ(time_getms(y), 500);

    // a selector in front of the atoms is part of the value; garbage changes nothing
    ASSERT_EQ(time_setvalue(y, gensym("8n"), 0, nullptr), 0);
    EXPECT_DOUBLE_EQ(time_getticks(y), 240);
    EXPECT_NE(time_setvalue(y, gensym("bogus"), 0, nullptr), 0); // "nonsense" would read as an unknown note value
    EXPECT_DOUBLE_EQ(time_getticks(y), 240);
}

TEST_F(Time, OwnerFindsItsTransport) {
    EXPECT_EQ(itm_getfromarg(&owner->ob, gensym("")), itm_getglobal());
    t_itm *named = itm_getfromarg(&owner->ob, gensym("itm test owner transport"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(itm_getname(named), gensym("itm test owner transport"));
    EXPECT_EQ(itm_getfromarg(&owner->ob, gensym("itm test owner transport")), named);

    // switching the owner's transport moves its interface to the new one and releases the old
    t_timeobject *x = make(TIME_FLAGS_TICKSONLY);
    object_attr_setsym(owner, gensym("transport"), gensym("itm test owner transport"));
    EXPECT_EQ(time_getitm(x), named);
    EXPECT_EQ(object_attr_getsym(owner, gensym("transport")), gensym("itm test owner transport"));
    object_attr_setsym(owner, gensym("transport"), gensym(""));
    EXPECT_EQ(time_getitm(x), itm_getglobal());
}

TEST_F(Time, AttributeReadsBackInItsUnit) {
    t_timeobject *x = make(0);
    std::vector<t_atom> v = {sym("4n")};
    // Setting the attribute through the owner reaches the time object: 4n is 480 ticks.
    ASSERT_EQ(object_attr_setvalueof(owner, gensym("interval"), 1, v.data()), 0);
    EXPECT_DOUBLE_EQ(time_getticks(x), 480);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(owner, gensym("interval"), &ac, &av), 0);
    // Reading it back gives the value and the unit name as two atoms, freed by the caller.
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), gensym("4n"));
    EXPECT_EQ(atom_getsym(av + 1), gensym("notevalues"));
    sysmem_freeptr(av);

    // companions: the transport's name, the event list
    EXPECT_EQ(object_attr_getsym(owner, gensym("transport")), gensym("internal"));
    object_attr_setsym(owner, gensym("eventlist"), gensym("chorus"));
    EXPECT_EQ(x->tm_eventlist, gensym("chorus"));
}

TEST_F(Time, QuantizeLandsOnTheBoundary) {
    t_timeobject *x = make(TIME_FLAGS_TICKSONLY);
    t_timeobject *q = make(TIME_FLAGS_TICKSONLY, "quantize");
    set(x, {num(100), sym("ticks")});
    set(q, {num(480), sym("ticks")});
    // From 470, 100 ticks give 570, and the result makes the event fall on 960, the next multiple
    // of 480.
    itm_seek(t, 0, 0, 470);
    EXPECT_DOUBLE_EQ(time_calcquantize(x, t, q), 490); // lands on 960
    struct Case {
        double pos, interval, quant, expect;
    };
    for (const Case &c : {Case{0, 480, 480, 480}, Case{0, 100, 0, 100}, Case{100, 480, 240, 380}, Case{10, 480, 480, 470}}) {
        // Each case seeks from wherever the last one left the transport, and writes interval and
        // quantum straight into the tick fields.
        itm_seek(t, 0, itm_getticks(t), c.pos);
        x->tm_ticks = c.interval;
        q->tm_ticks = c.quant;
        EXPECT_DOUBLE_EQ(time_calcquantize(x, t, q), c.expect) << c.pos << " " << c.interval << " " << c.quant;
    }
}

TEST_F(Time, SchedulesOnTransportOrScheduler) {
    t_timeobject *x = make(TIME_FLAGS_USECLOCK);
    ASSERT_NE(x->tm_clock, nullptr);
    ASSERT_NE(x->tm_tclock, nullptr);
    itm_resume(t);
    set(x, {sym("4n")}); // tempo-relative: 480 ticks = 500 ms
    time_schedule(x, nullptr);
    advance_to(50499);
    EXPECT_TRUE(calls.empty());
    advance_to(50500);
    ASSERT_EQ(calls.size(), 1u);

    set(x, {num(250), sym("ms")}); // fixed: the scheduler clock
    time_schedule(x, nullptr);
    advance_to(50750);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_DOUBLE_EQ(calls[1], 50750);

    // time_stop cancels the pending call, so none arrives by 51100.
    time_schedule(x, nullptr);
    time_stop(x);
    advance_to(51100);
    EXPECT_EQ(calls.size(), 2u);
}

// A call comes at once when due; otherwise it waits until one interval, here 100 ms, after the
// last call, and a call already waiting ignores further requests.
TEST_F(Time, ScheduleLimitKeepsOneIntervalApart) {
    t_timeobject *x = make(TIME_FLAGS_USECLOCK | TIME_FLAGS_USEQELEM);
    set(x, {num(100), sym("ms")});
    time_schedule_limit(x, nullptr); // due: runs at once
    ASSERT_EQ(calls.size(), 1u);
    advance_to(50040);
    time_schedule_limit(x, nullptr); // too soon: waits for 50100
    time_schedule_limit(x, nullptr); // pending: ignored
    EXPECT_EQ(calls.size(), 1u);
    advance_to(50100);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_DOUBLE_EQ(calls[1], 50100);
}

// 1.0.0 is one bar: 1920 ticks in 4/4; after time_updatetimesignature it is derived again as 1440
// in 3/4.
TEST_F(Time, TimeSignatureRederivesBarsBeatsUnits) {
    t_timeobject *x = make(TIME_FLAGS_TICKSONLY);
    set(x, {sym("1.0.0")});
    EXPECT_DOUBLE_EQ(time_getticks(x), 1920);
    EXPECT_TRUE(x->tm_flags & TIME_FLAGS_BBUSOURCE);
    itm_settimesignature(t, 3, 4);
    time_updatetimesignature(x);
    EXPECT_DOUBLE_EQ(time_getticks(x), 1440);
    // The global transport outlives the test, so 4/4 is put back.
    itm_settimesignature(t, 4, 4);
    set(x, {sym("4n")});
    EXPECT_FALSE(x->tm_flags & TIME_FLAGS_BBUSOURCE);
}

// time_listen keeps the owner's mirrored attribute in step: 4n is 500 ms, and after a new value of
// 2n it is 1000.
TEST_F(Time, MirroredAttributeAndPhase) {
    t_timeobject *x = make(TIME_FLAGS_TICKSONLY);
    set(x, {sym("4n")});
    time_listen(x, gensym("mirrored"), 0);
    EXPECT_DOUBLE_EQ(owner->mirrored, 500);
    set(x, {sym("2n")});
    EXPECT_DOUBLE_EQ(owner->mirrored, 1000);

    itm_seek(t, 0, 0, 1200);
    double phase = -1, step = -1, ticks = -1;
    // With the 960-tick interval, 1200 is 240 ticks into a period: a phase of 240 / 960 = 0.25.
    time_getphase(x, &phase, &step, &ticks);
    EXPECT_DOUBLE_EQ(ticks, 1200);
    EXPECT_DOUBLE_EQ(phase, 0.25);
    EXPECT_DOUBLE_EQ(step, 0); // stopped
}

namespace {

// Gives the attribute's named property as text, or "(none)" when it cannot be read or is not a
// symbol; the atoms are freed either way.
std::string attr_attr(t_noxclass *c, const char *attr, const char *which) {
    long ac = 0;
    t_atom *av = nullptr;
    std::string out = "(none)";
    if (class_attr_attr_getvalueof(c, gensym(attr), gensym(which), &ac, &av) == NOX_ERR_NONE && ac > 0 &&
        atom_gettype(av) == atomtype_sym)
        out = atom_getsym(av)->name;
    if (av)
        sysmem_freeptr(av);
    return out;
}

} // namespace

TEST(TimeLabels, LabelsAndCategoriesComeOutInTheActiveTranslation) {
    nox_test_boot();
    // The translation covers Interval, Timing and Event List, but not Transport, so that label
    // must come out untranslated.
    ScopedTranslation fr("\"Interval\" \"Intervalle\" \"Timing\" \"Minutage\" \"Event List\" \"Liste\"\n");
    ASSERT_TRUE(fr.active());
    t_noxclass *k = class_new("itm test translated owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
    ASSERT_EQ(class_time_addattr(k, "interval", "Interval", TIME_FLAGS_TRANSPORT | TIME_FLAGS_EVENTLIST),
              NOX_ERR_NONE);
    EXPECT_EQ(attr_attr(k, "interval", "label"), "Intervalle");
    EXPECT_EQ(attr_attr(k, "interval", "category"), "Minutage");
    EXPECT_EQ(attr_attr(k, "eventlist", "label"), "Liste");
    EXPECT_EQ(attr_attr(k, "eventlist", "category"), "Minutage");
    EXPECT_EQ(attr_attr(k, "transport", "label"), "Transport"); // not in the translation
    // The class was never registered, so the test frees it itself.
    class_free(k);
}

}  // namespace time_test
