// Transports and time units, driven by a controlled scheduler clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/clock.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "itmlib/itm.h"
#include "tests/support/test_kernel.h"

namespace {

// Scheduler time in milliseconds; the time source installed in SetUp returns it, so time moves
// only when a test changes it, mostly through advance_to.
double g_now = 0;

// Collects one entry per callback in each of the three vectors, so index i of each describes the
// same firing.
struct Fired {
    std::vector<double> times; // scheduler time at each firing
    std::vector<double> ticks; // transport position at each firing
    std::vector<int> ids;
    // Transport whose position record reads; SetUp sets it once the fixture's transport exists.
    t_itm *t = nullptr;
};

// Callback argument for one task: where to record and which id to log, so tests can check the
// order of firings by id.
struct Owner {
    Fired *f;
    int id;
};

// Task callback: logs the scheduler time, the transport position at that moment and the task's id.
void record(void *arg) {
    Owner *o = static_cast<Owner *>(arg);
    o->f->times.push_back(itm_gettime());
    o->f->ticks.push_back(itm_getticks(o->f->t));
    o->f->ids.push_back(o->id);
}

class Itm : public ::testing::Test {
protected:
    // Every test starts at 10000 ms, at resolution 480 and on a transport of its own.
    void SetUp() override {
        nox_test_boot();
        itm_initclass();
        // Resolution is global (it takes no transport), so it is reset here in case an earlier
        // test left it changed.
        itm_setresolution(480);
        g_now = 10000;
        sched_settimesource([] { return g_now; });
        // Aligns the global scheduler with the controlled clock before anything is scheduled, so
        // delays are measured from 10000.
        scheduler_settime(scheduler_getglobal(0), g_now);
        // The counter lives across tests, so each test gets a transport name no earlier test has
        // used and inherits no tasks, tempo or position.
        static int n = 0;
        name = gensym(("test transport " + std::to_string(++n)).c_str());
        // The final 1 lets the call create the transport; with 0 an unknown name gives nullptr, as
        // NamesSchedulersAndSources shows.
        t = itm_getnamed(name, nullptr, nullptr, 1);
        ASSERT_NE(t, nullptr);
        // Held until TearDown, which releases it with itm_dereference.
        itm_reference(t);
        fired.t = t;
    }
    void TearDown() override {
        // The tasks are freed while the transport they may sit on is still referenced, before
        // itm_dereference below.
        for (t_itmclock *c : clocks)
            object_free(c);
        itm_dereference(t);
        // Gives the time source back, so no later test reads this fixture's g_now.
        sched_settimesource(nullptr);
    }
    // Polls the global scheduler at every millisecond up to the given time.
    void advance_to(double when) {
        // Steps of at most 1 ms: a task due between two polls runs at the first poll at or after
        // its time, so a due time of 10510.42 is observed at 10511.
        while (g_now < when) {
            // fmin makes the last step land exactly on the target, even when it is fractional.
            g_now = std::fmin(when, g_now + 1);
            double x = g_now;
            sched_takepoll(0, &x);
        }
    }
    // Makes a task that logs under id; a nonzero permanent creates it as a permanent task (see
    // PermanentTasksStayAndRefire).
    t_itmclock *task(int id, t_atom_long permanent = 0) {
        // Owners are heap allocated so the pointer handed to the task stays valid as the vector
        // grows; the destructor deletes them.
        owners.push_back(new Owner{&fired, id});
        t_itmclock *c = itmclock_new(owners.back(), nullptr, record, nullptr, permanent);
        clocks.push_back(c);
        return c;
    }
    // Runs after TearDown, so the tasks using these owners are already freed.
    ~Itm() override {
        for (Owner *o : owners)
            delete o;
    }
    t_symbol *name = nullptr;
    t_itm *t = nullptr;
    Fired fired;
    std::vector<t_itmclock *> clocks;
    std::vector<Owner *> owners;
};

// Turns atoms into strings for comparison. Floats go through std::to_string, so 250.0 becomes
// "250.000000", which is why the expected strings in FormatsUnits are built with std::to_string
// too.
std::vector<std::string> atoms_text(long n, t_atom *a) {
    std::vector<std::string> out;
    for (long i = 0; i < n; i++) {
        if (a[i].type == atomtype_sym)
            out.push_back(a[i].value.w_sym->name);
        else if (a[i].type == atomtype_long)
            out.push_back(std::to_string(a[i].value.w_long));
        else
            out.push_back(std::to_string(a[i].value.w_float));
    }
    return out;
}

// Builds atoms from words: numbers become longs or floats, the rest symbols.
std::vector<t_atom> words(std::initializer_list<const char *> ws) {
    std::vector<t_atom> v;
    for (const char *w : ws) {
        t_atom a;
        char *end = nullptr;
        double d = strtod(w, &end);
        // end != w keeps the empty string from counting as the number 0.
        if (end && *end == 0 && end != w) {
            if (std::string(w).find('.') == std::string::npos)
                atom_setlong(&a, (t_atom_long)d);
            else
                atom_setfloat(&a, d);
        } else {
            atom_setsym(&a, gensym(w));
        }
        v.push_back(a);
    }
    return v;
}

} // namespace

// At 120 bpm a quarter lasts 500 ms, and at 480 ticks a quarter 480 ticks are 500 ms, or 22050
// samples at 44100 Hz.
TEST_F(Itm, ConversionsAt120Bpm) {
    EXPECT_DOUBLE_EQ(itm_gettempo(t), 120.0);
    EXPECT_DOUBLE_EQ(itm_tickstoms(t, 480), 500.0);
    EXPECT_DOUBLE_EQ(itm_mstoticks(t, 500), 480.0);
    EXPECT_DOUBLE_EQ(itm_getsr(t), 44100.0); // no audio: the fallback rate
    EXPECT_DOUBLE_EQ(itm_mstosamps(t, 1000), 44100.0);
    EXPECT_DOUBLE_EQ(itm_sampstoms(t, 22050), 500.0);
    EXPECT_DOUBLE_EQ(itm_tickstosamps(t, 480), 22050.0);
    EXPECT_DOUBLE_EQ(itm_tickstosamps(t, 0), 0.0);
    EXPECT_DOUBLE_EQ(itm_sampstoticks(t, 22050), 480.0);
    EXPECT_DOUBLE_EQ(itm_sampstoticks(t, 0), 0.0);
    // At 60 bpm a quarter of 480 ticks lasts one second, which is 48000 samples at 48000 Hz.
    EXPECT_DOUBLE_EQ(itm_tickstosamples_tempo(48000, 60, 480), 48000.0);
    EXPECT_DOUBLE_EQ(itm_samplestoticks_tempo(48000, 48000, 60), 480.0);
    EXPECT_TRUE(itm_isunitfixed(gensym("ms")) && itm_isunitfixed(gensym("hz")) &&
                itm_isunitfixed(gensym("hh:mm:ss")) && itm_isunitfixed(gensym("samples")));
    // ticks and bbu scale with the tempo, so they are not fixed units.
    EXPECT_FALSE(itm_isunitfixed(gensym("ticks")) || itm_isunitfixed(gensym("bbu")));
    for (const char *u : {"ms", "ticks", "bars.beats.units", "bbu", "notevalues", "hh:mm:ss", "hz", "samples"})
        EXPECT_TRUE(itm_validunit(gensym(u))) << u;
    EXPECT_FALSE(itm_validunit(gensym("beats")));
}

// At resolution 960 a quarter note is 960 ticks, so everything measured in ticks doubles while
// milliseconds stay the same.
TEST_F(Itm, ConversionsFollowTheResolution) {
    itm_setresolution(960);
    EXPECT_DOUBLE_EQ(itm_tickstoms(t, 960), 500.0);
    EXPECT_DOUBLE_EQ(itm_mstoticks(t, 500), 960.0);
    double ticks = 0;
    auto a = words({"4n"});
    ASSERT_EQ(itm_parse(t, 1, a.data(), 0, &ticks, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(ticks, 960.0);
    itm_barbeatunitstoticks(t, 1, 0, &ticks, 0, 0);
    EXPECT_DOUBLE_EQ(ticks, 3840.0); // a 4/4 bar at 960 per quarter
    itm_setresolution(0);            // refused
    EXPECT_DOUBLE_EQ(itm_getresolution(), 960.0);
    // Restores the default, since the resolution is shared by every transport.
    itm_setresolution(480);
}

// Each case pairs words and flags with the ticks, milliseconds and unit name the parse should give
// at 120 bpm and 480 ticks a quarter.
TEST_F(Itm, ParsesUnits) {
    struct Case {
        std::initializer_list<const char *> in;
        t_atom_long flags;
        double ticks, ms;
        const char *unit;
    };
    // Sample numbers: 8nt is two thirds of 240 (160), 1nd is 1920 × 1.5 (2880), 2.2.100 as a
    // position is 1920 + 480 + 100 (2500), 1 2 3 4 is 3600000 + 120000 + 3000 + 4 ms (3723004),
    // and as a duration 1 2 100 is 1920 + 960 + 100 (2980).
    const Case cases[] = {
        {{"4n"}, 0, 480, 0, "notevalues"},
        {{"8nt"}, 0, 160, 0, "notevalues"},
        {{"1nd"}, 0, 2880, 0, "notevalues"},
        {{"7n"}, 0, 0, 0, "notevalues"},      // not a note value: 0 ticks
        {{"1:30"}, 0x4, 0, 5400000, "hh:mm:ss"}, // hours and minutes
        {{"0:1:30"}, 0x4, 0, 90000, "hh:mm:ss"},
        {{"0:0:1.250"}, 0x4, 0, 1250, "hh:mm:ss"},
        {{"0:0:1"}, 0x2, 960, 0, "ticks"},     // a clock time through the tempo
        {{"0:0:1"}, 0, 960, 1000, "hh:mm:ss"}, // both values
        {{"4n"}, 0x4, 0, 500, "ms"},
        {{"1.0.0"}, 0, 1920, 0, "bars.beats.units"},
        {{"1.1.0"}, 0x1, 0, 0, "bars.beats.units"},
        {{"2.2.100"}, 0x1, 2500, 0, "bars.beats.units"},
        {{"500"}, 0, 0, 500, "ms"},
        {{"500"}, 0x2, 500, 0, "ticks"},
        {{"500", "ms"}, 0, 0, 500, "ms"},
        {{"500", "ms"}, 0x2, 480, 0, "ticks"},
        {{"10", "hz"}, 0, 0, 100, "hz"},
        {{"0", "hz"}, 0, 0, 0, "hz"},
        {{"22050", "samples"}, 0, 0, 500, "samples"},
        {{"480", "ticks"}, 0x4, 0, 500, "ms"},
        {{"480", "ticks"}, 0, 480, 0, "ticks"},
        {{"3", "bbu"}, 0x4, 0, 0, "ms"},
        {{"1", "30", "ms"}, 0, 0, 90000, "ms"},       // minutes, seconds with a fixed hint
        {{"1", "2", "3", "4"}, 0x4, 0, 3723004, "hh:mm:ss"},
        {{"1", "2", "100"}, 0, 2980, 0, "bars.beats.units"}, // a duration: 1 bar, 2 beats, 100
        {{"2", "100"}, 0, 1060, 0, "bars.beats.units"},
        {{"4n", "ms"}, 0, 0, 500, "ms"},            // a fixed hint gives milliseconds
        {{"4n", "ticks"}, 0, 480, 0, "ticks"},      // a tempo-relative hint is only the unit
        {{"-500"}, 0x4000, 0, 0, "ms"},             // negatives become 0
    };
    for (const Case &c : cases) {
        auto a = words(c.in);
        // Starting at -1 means an output the parse never writes fails the check, because every
        // expected value is 0 or more.
        double ticks = -1, ms = -1;
        t_symbol *unit = nullptr;
        ASSERT_EQ(itm_parse(t, (long)a.size(), a.data(), c.flags, &ticks, &ms, &unit, nullptr, nullptr), 0)
            << *c.in.begin();
        EXPECT_DOUBLE_EQ(ticks, c.ticks) << *c.in.begin() << " flags " << c.flags;
        EXPECT_DOUBLE_EQ(ms, c.ms) << *c.in.begin() << " flags " << c.flags;
        ASSERT_NE(unit, nullptr);
        EXPECT_STREQ(unit->name, c.unit) << *c.in.begin();
    }
}

// As a position 3.2.10 is two full 4/4 bars, one beat and 10 units: 3840 + 480 + 10 = 4330 ticks.
TEST_F(Itm, ParseRecordsBarsBeatsUnitsAndRefusesGarbage) {
    auto a = words({"3.2.10"});
    t_atom_long bbu[3] = {0, 0, 0};
    char isbbu = 0;
    double ticks = 0;
    // Flags 1 reads bars from bar 1; the bbu array and isbbu receive the three parsed parts.
    ASSERT_EQ(itm_parse(t, 1, a.data(), 1, &ticks, nullptr, nullptr, bbu, &isbbu), 0);
    EXPECT_EQ(isbbu, 1);
    EXPECT_EQ(bbu[0], 3);
    EXPECT_EQ(bbu[1], 2);
    EXPECT_EQ(bbu[2], 10);
    EXPECT_DOUBLE_EQ(ticks, 2 * 1920 + 480 + 10);

    // A refused parse returns -1 and must leave every output alone, so each starts at a marker
    // value (7, "kept") that is checked afterwards.
    for (auto in : {words({"foo"}), words({"foo", "bar"}), words({"1", "foo"}), words({"4n", "x", "ms"})}) {
        double tk = 7, ms = 7;
        t_symbol *unit = gensym("kept");
        EXPECT_EQ(itm_parse(t, (long)in.size(), in.data(), 0, &tk, &ms, &unit, nullptr, nullptr), -1);
        EXPECT_EQ(tk, 7);
        EXPECT_EQ(ms, 7);
        EXPECT_EQ(unit, gensym("kept"));
    }
    // An empty list with null outputs is refused as well and touches nothing.
    EXPECT_EQ(itm_parse(t, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

// Each case formats one value in one unit and gives the atoms expected as text; in the cases with
// flags 0x1000 the unit symbol is missing from the expected output.
TEST_F(Itm, FormatsUnits) {
    struct Case {
        const char *unit;
        t_atom_long flags;
        double ms, ticks;
        std::vector<std::string> out;
    };
    // Samples: 2500 ticks as a position is bar 2, beat 2, 100 and as a duration 1 bar, 1 beat,
    // 100; 22.5 ticks is a dotted 128th (15 × 1.5); 481 ticks matches no note value and gives 0;
    // 250 ms is 4 Hz; 500 ms is 22050 samples.
    const Case cases[] = {
        {"bars.beats.units", 1, 0, 2500, {"2", "2", "100", "bars.beats.units"}},
        {"bbu", 0, 0, 2500, {"1", "1", "100", "bbu"}},
        {"hh:mm:ss", 0, 3723004, 0, {"1", "2", "3", "4", "hh:mm:ss"}},
        {"hh:mm:ss", 0x1000, 3723004, 0, {"1", "2", "3", "4"}},
        {"notevalues", 0, 0, 480, {"4n", "notevalues"}},
        {"notevalues", 0, 0, 22.5, {"128nd", "notevalues"}},
        {"notevalues", 0, 0, 481, {std::to_string(0.0), "notevalues"}},
        {"ms", 0, 250, 0, {std::to_string(250.0), "ms"}},
        {"ticks", 0x1000, 0, 96, {std::to_string(96.0)}},
        {"hz", 0, 250, 0, {std::to_string(4.0), "hz"}},
        {"samples", 0, 500, 0, {std::to_string(22050.0), "samples"}},
    };
    for (const Case &c : cases) {
        long n = 0;
        t_atom *a = nullptr;
        // With a in as nullptr the function allocates the atoms, which the loop then frees with
        // sysmem_freeptr.
        itm_format(t, c.flags, gensym(c.unit), &n, &a, c.ms, c.ticks);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(atoms_text(n, a), c.out) << c.unit;
        sysmem_freeptr(a);
    }
    // a caller's array is filled in place
    t_atom buf[5];
    // n gives the capacity of the caller's array on the way in and the number of atoms written on
    // the way out.
    long n = 5;
    t_atom *p = buf;
    itm_format(t, 0, gensym("ms"), &n, &p, 10, 0);
    EXPECT_EQ(p, buf);
    EXPECT_EQ(n, 2);
}

// The last-but-one argument chooses the reading: 0 is a duration, 1 a position counted from bar 1,
// beat 1.
TEST_F(Itm, BarsBeatsUnitsBothWays) {
    double ticks = 0;
    itm_barbeatunitstoticks(t, 1, 0, &ticks, 0, 0);
    EXPECT_DOUBLE_EQ(ticks, 1920);
    itm_barbeatunitstoticks(t, 1, 1, &ticks, 1, 0);
    EXPECT_DOUBLE_EQ(ticks, 0);
    itm_barbeatunitstoticks(t, 0, 0, &ticks, 1, 0); // before the origin: counted from tick 0
    EXPECT_DOUBLE_EQ(ticks, 0);
    // positions round trip
    for (double tk : {0.0, 1.0, 479.0, 480.0, 1919.0, 1920.0, 2500.0, 100000.0}) {
        t_atom_long bars, beats;
        double units;
        itm_tickstobarbeatunits(t, &bars, &beats, &units, 1, tk);
        double back = -1;
        itm_barbeatunitstoticks(t, bars, beats, &back, 1, units);
        EXPECT_DOUBLE_EQ(back, tk) << bars << " " << beats << " " << units;
    }
    // negative durations count back from the bar
    t_atom_long bars, beats;
    double units;
    // -100 as a duration comes out as 0 bars, 3 beats, 380 units: 3 × 480 + 380 = 1820, which is
    // 1920 - 100.
    itm_tickstobarbeatunits(t, &bars, &beats, &units, 0, -100);
    EXPECT_EQ(bars, 0);
    EXPECT_EQ(beats, 3);
    EXPECT_DOUBLE_EQ(units, 380);
}

// The _timesig forms take a signature as arguments and leave the transport's own signature alone,
// which the end of the test checks.
TEST_F(Itm, BarsBeatsUnitsInAGivenTimeSignature) {
    // In the transport's own signature (4/4) the two forms agree with the transport's conversions.
    for (double tk : {0.0, 479.0, 1920.0, 2500.0, 100000.0}) {
        for (t_atom_long position : {0, 1}) {
            t_atom_long bars[2], beats[2];
            double units[2];
            itm_tickstobarbeatunits(t, &bars[0], &beats[0], &units[0], position, tk);
            itm_tickstobarbeatunits_timesig(t, 4, 4, &bars[1], &beats[1], &units[1], position, tk);
            EXPECT_EQ(bars[0], bars[1]);
            EXPECT_EQ(beats[0], beats[1]);
            EXPECT_DOUBLE_EQ(units[0], units[1]);
            double back[2] = {-1, -1};
            itm_barbeatunitstoticks(t, bars[0], beats[0], &back[0], position, units[0]);
            itm_barbeatunitstoticks_timesig(t, 4, 4, bars[0], beats[0], &back[1], position, units[0]);
            EXPECT_DOUBLE_EQ(back[0], back[1]);
        }
    }

    // Durations (position 0) and positions (1) in other signatures; the transport keeps 4/4.
    struct Case {
        t_atom_long num, den, bars, beats;
        double units;
        t_atom_long position;
        double ticks;
    } cases[] = {
        {3, 4, 1, 0, 0, 0, 1440},   // a bar of three quarters
        {6, 8, 2, 1, 0, 0, 3120},   // two bars of six eighths and an eighth
        {7, 8, 0, 3, 10, 0, 730},   // three eighths and ten ticks
        {3, 4, 2, 1, 0, 1, 1440},   // bar 2 starts after one bar of 3/4
        {5, 16, 3, 2, 5, 1, 1325},  // bar 3, beat 2: two bars of 600 and a sixteenth of 120, plus 5
        {0, 4, 1, 0, 0, 0, 480},    // a numerator below 1 counts as 1
        {4, 0, 0, 1, 0, 0, 1920},   // a denominator of 0 counts as 1: a whole note a beat
        {3, -4, 1, 0, 0, 0, 1440},  // a negative denominator counts as its size
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den) + " " + std::to_string(c.bars) + "." +
                     std::to_string(c.beats) + "." + std::to_string(c.units) + " position " +
                     std::to_string(c.position));
        double ticks = -1;
        itm_barbeatunitstoticks_timesig(t, c.num, c.den, c.bars, c.beats, &ticks, c.position, c.units);
        EXPECT_DOUBLE_EQ(ticks, c.ticks);
        t_atom_long bars = -1, beats = -1;
        double units = -1;
        // Each case is also read back from ticks, so both directions are checked against the same
        // row.
        itm_tickstobarbeatunits_timesig(t, c.num, c.den, &bars, &beats, &units, c.position, c.ticks);
        EXPECT_EQ(bars, c.bars);
        EXPECT_EQ(beats, c.beats);
        EXPECT_DOUBLE_EQ(units, c.units);
    }
    t_atom_long num = 0, den = 0;
    itm_gettimesignature(t, &num, &den);
    EXPECT_EQ(num, 4);
    EXPECT_EQ(den, 4);

    // Without a transport a position counts from bar 1, beat 1 at tick 0; a null result is skipped.
    double ticks = -1;
    // With no transport, bar 3, beat 1 in 3/4 is two bars of 1440, 2880 ticks.
    itm_barbeatunitstoticks_timesig(nullptr, 3, 4, 3, 1, &ticks, 1, 0);
    EXPECT_DOUBLE_EQ(ticks, 2880);
    itm_barbeatunitstoticks_timesig(nullptr, 3, 4, 3, 1, nullptr, 1, 0);
    t_atom_long bars = 0;
    itm_tickstobarbeatunits_timesig(nullptr, 3, 4, &bars, nullptr, nullptr, 1, 2880);
    EXPECT_EQ(bars, 3);
}

// t_tickclock is the transport's own scheduler clock; the test reads its state and wake time
// directly.
TEST_F(Itm, PokeSetsTheTickClockForATickOnlyWhileRunning) {
    // Stopped: the tick clock stays unset.
    itm_poke(t, 960);
    EXPECT_EQ(clock_isset(t->t_tickclock), 0);

    // Running at 120 bpm and 480 ticks a quarter: a tick is 1/960 s. 960 ticks ahead is 1000 ms.
    itm_resume(t);
    itm_poke(t, 960);
    ASSERT_EQ(clock_isset(t->t_tickclock), 1);
    EXPECT_NEAR(t->t_tickclock->c_wake, g_now + 1000, 1e-6);
    // A tick already passed: at once.
    advance_to(10100);
    // Poking tick 0 when the position is already past it sets the clock for the current time,
    // 10100.
    itm_poke(t, 0);
    ASSERT_EQ(clock_isset(t->t_tickclock), 1);
    EXPECT_NEAR(t->t_tickclock->c_wake, 10100, 1e-6);
    // The clock fires with no task due and sets nothing further; a task set later is still run.
    advance_to(10101);
    EXPECT_EQ(clock_isset(t->t_tickclock), 0);
    // Tick 480 is reached at 10500, so the task runs there although the tick clock had gone idle
    // at 10101.
    itmclock_set(task(1), t, nullptr, 480);
    advance_to(10500);
    EXPECT_EQ(fired.ids, std::vector<int>{1});
    // A null transport is accepted and does nothing.
    itm_poke(nullptr, 0); // no transport: nothing
}

// itm_resume at 10000 starts the position at 0, so tick 480 is reached 500 ms later, at 10500.
TEST_F(Itm, TaskFiresAtTheTempo) {
    itm_resume(t);
    EXPECT_EQ(itm_getstate(t), 1);
    t_itmclock *c = task(1);
    itmclock_delay(c, t, nullptr, 0, 480);
    // 10499 is one poll early: the task must not run before its tick.
    advance_to(10499);
    EXPECT_TRUE(fired.times.empty());
    advance_to(10500);
    ASSERT_EQ(fired.times.size(), 1u);
    EXPECT_DOUBLE_EQ(fired.times[0], 10500);
    EXPECT_DOUBLE_EQ(fired.ticks[0], 480); // the position reads the task's tick while it runs
    EXPECT_EQ(c->c_transport, nullptr);   // a fired task leaves the list
    EXPECT_NEAR(itm_getticks(t), 480, 1e-9);
}

// 480 ticks fall at 10500. Task 2 at 482 joins that batch after the two tasks at exactly 480; task
// 4 at 490 is due at 10000 + 490 × 500 / 480 ≈ 10510.42 and so runs at the 10511 poll.
TEST_F(Itm, EqualTicksFireInSetOrderAndNearTasksJoinTheBatch) {
    itm_resume(t);
    itmclock_set(task(1), t, nullptr, 480);
    itmclock_set(task(2), t, nullptr, 482); // within 3 ticks: runs with the batch
    itmclock_set(task(3), t, nullptr, 480);
    itmclock_set(task(4), t, nullptr, 490);
    advance_to(10500);
    EXPECT_EQ(fired.ids, (std::vector<int>{1, 3, 2}));
    advance_to(10511);
    EXPECT_EQ(fired.ids, (std::vector<int>{1, 3, 2, 4}));
}

// While stopped the position stays at 0 and tasks wait however far the clock moves.
TEST_F(Itm, StoppedTransportHoldsItsTasks) {
    itmclock_set(task(1), t, nullptr, 10);
    advance_to(11000);
    EXPECT_TRUE(fired.ids.empty());
    EXPECT_DOUBLE_EQ(itm_getticks(t), 0);
    itm_resume(t);
    // Resumed at 11000, tick 10 falls about 10.42 ms later, caught by the 11011 poll.
    advance_to(11011);
    EXPECT_EQ(fired.ids.size(), 1u);
    itm_pause(t);
    // After pausing the position is frozen, so a later read must match exactly.
    double frozen = itm_getticks(t);
    advance_to(12000);
    EXPECT_DOUBLE_EQ(itm_getticks(t), frozen);
}

// Seeking from 1000 to 200 shifts the plain task by -800, from 1500 to 700; the periodic task ends
// at 480.
TEST_F(Itm, SeekMovesTasks) {
    itm_resume(t);
    t_itmclock *plain = task(1), *periodic = task(2);
    itmclock_set(plain, t, nullptr, 1500);
    // Setting c_period before itmclock_set makes this task periodic with a 480-tick period for the
    // seek.
    periodic->c_period = 480;
    itmclock_set(periodic, t, nullptr, 1440);
    itm_seek(t, 0, 1000, 200);
    EXPECT_DOUBLE_EQ(plain->c_tick, 700);
    EXPECT_DOUBLE_EQ(periodic->c_tick, 480);
    EXPECT_DOUBLE_EQ(itm_getticks(t), 200);
    // fired in tick order after the seek: 480 at +291.67 ms, 700 at +520.83 ms
    advance_to(10292);
    EXPECT_EQ(fired.ids, (std::vector<int>{2}));
    advance_to(10521);
    EXPECT_EQ(fired.ids, (std::vector<int>{2, 1}));
}

// Each row is tick, period, old position, new position and expected tick. For the two periodic
// rows that seek to 200 and to 960 the expected tick is 480 and 960, and 958 is kept; the plain
// task at 1500 moves with the seek by +1000 to 2500.
TEST_F(Itm, SeekAlignsPeriodicTasksAndKeepsNearOnes) {
    struct Case {
        double tick, period, oldt, newt, expect;
    };
    const Case cases[] = {
        {1440, 480, 1000, 200, 480},  {1440, 480, 0, 960, 960}, {958, 480, 0, 960, 958},
        {100, 0, 1000, 200, 200},     // set while stopped, before old: moves to new
        {1500, 0, 1000, 2000, 2500},
    };
    for (const Case &c : cases) {
        // A fresh task per row, unset at the end of the row so it does not sit in the list during
        // later seeks; TearDown frees them.
        t_itmclock *k = task(9);
        k->c_period = (t_atom_long)c.period;
        itmclock_set(k, t, nullptr, c.tick);
        itm_seek(t, 0, c.oldt, c.newt);
        EXPECT_DOUBLE_EQ(k->c_tick, c.expect) << c.tick << " " << c.oldt << "->" << c.newt;
        itmclock_unset(k);
    }
}

// After 500 ms at 120 bpm the position is 480 ticks when the tempo changes.
TEST_F(Itm, TempoChanges) {
    itm_resume(t);
    advance_to(10500); // 480 ticks
    nox_test_console_clear();
    // A zero tempo is refused with a nonzero result and a console error; the tempo attribute
    // refuses -5 in the same way.
    EXPECT_NE(itm_settempo(t, 0), 0);
    EXPECT_TRUE(nox_test_console_contains("error: cannot set master clock tempo negative or zero"));
    EXPECT_NE(object_attr_setfloat(t, gensym("tempo"), -5), 0);
    EXPECT_DOUBLE_EQ(itm_gettempo(t), 120);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(t, gensym("tempo")), 120);

    // The task at 960 is 480 ticks ahead of the position, which is 500 ms at the old tempo but
    // 1000 ms at the new one.
    itmclock_set(task(1), t, nullptr, 960);
    EXPECT_EQ(object_attr_setfloat(t, gensym("tempo"), 60), 0);
    EXPECT_DOUBLE_EQ(itm_gettempo(t), 60);
    EXPECT_NEAR(itm_getticks(t), 480, 1e-9); // the position is continuous
    // Had the old tempo still applied the task would already have run at 11000; it must wait for
    // 11500.
    advance_to(11499);
    EXPECT_TRUE(fired.ids.empty());
    advance_to(11500); // 480 more ticks at 60 bpm take a second
    EXPECT_EQ(fired.ids.size(), 1u);
}

// 48 ticks at 120 bpm is 50 ms, so all five tasks are due at 10050.
TEST_F(Itm, TaskLimitLeavesNoDueTaskBehind) {
    itm_resume(t);
    // t_tasklimit caps how many tasks one firing of the transport clock runs.
    t->t_tasklimit = 2;
    for (int i = 0; i < 5; i++)
        itmclock_set(task(i), t, nullptr, 48);
    // Each firing runs two; the clock is set again for the rest, which the same poll runs.
    advance_to(10049);
    EXPECT_TRUE(fired.ids.empty());
    advance_to(10050);
    EXPECT_EQ(fired.ids, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(fired.times, std::vector<double>(5, 10050.0));
}

// Seeking to 2000 in 4/4 lands in bar 2 (bar 1 is ticks 0 to 1919), beat 1, 80 units; the change
// to 3/4 records that spot as the origin.
TEST_F(Itm, TimeSignatureChangeContinuesBars) {
    itm_resume(t);
    itm_seek(t, 0, 0, 2000);
    itm_settimesignature(t, 3, 4);
    t_atom_long n, d;
    itm_gettimesignature(t, &n, &d);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, 4);
    EXPECT_DOUBLE_EQ(t->t_origintick, 2000);
    EXPECT_EQ(t->t_originbar, 2);
    EXPECT_EQ(t->t_originbeat, 1);
    EXPECT_DOUBLE_EQ(t->t_originunits, 80);
    struct Case {
        double ticks;
        t_atom_long bar, beat;
        double units;
    };
    // Bar 2 is counted as starting at 1920, so with 3/4 bars of 1440 bar 3 starts at 3360, bar 4
    // at 4800, and its beat 2 at 5280.
    for (const Case &c : {Case{2000, 2, 1, 80}, Case{3360, 3, 1, 0}, Case{4800, 4, 1, 0}, Case{5280, 4, 2, 0}}) {
        t_atom_long bar, beat;
        double units;
        itm_tickstobarbeatunits(t, &bar, &beat, &units, 1, c.ticks);
        EXPECT_EQ(bar, c.bar) << c.ticks;
        EXPECT_EQ(beat, c.beat) << c.ticks;
        EXPECT_DOUBLE_EQ(units, c.units) << c.ticks;
    }
}

// With resetbarcount set, a change starts a new bar at the current tick: 2500 becomes bar 3, beat
// 1 with no units, and one 3/4 bar later, at 3940, bar 4 starts.
TEST_F(Itm, TimeSignatureChangeWithResetBarCount) {
    itm_resume(t);
    object_attr_setchar(t, gensym("resetbarcount"), 1);
    EXPECT_EQ(t->t_resetbarcount, 1);
    itm_seek(t, 0, 0, 2500); // bar 2, beat 2, 100
    itm_settimesignature(t, 3, 4);
    EXPECT_DOUBLE_EQ(t->t_origintick, 2500);
    EXPECT_EQ(t->t_originbar, 3);
    EXPECT_EQ(t->t_originbeat, 1);
    EXPECT_DOUBLE_EQ(t->t_originunits, 0);
    t_atom_long bar, beat;
    double units;
    itm_tickstobarbeatunits(t, &bar, &beat, &units, 1, 2500 + 1440);
    EXPECT_EQ(bar, 4);
    EXPECT_EQ(beat, 1);
}

// A permanent task stays in its transport's list after firing, so seeking back to 0 lets it fire
// again when tick 480 comes round, 500 ms after the seek at 10500.
TEST_F(Itm, PermanentTasksStayAndRefire) {
    itm_resume(t);
    t_itmclock *p = task(7, 1);
    itmclock_set(p, t, nullptr, 480);
    advance_to(10500);
    ASSERT_EQ(fired.ids.size(), 1u);
    EXPECT_DOUBLE_EQ(fired.ticks[0], 480);
    EXPECT_EQ(p->c_transport, t); // stays in its list
    itm_seek(t, 0, itm_getticks(t), 0);
    advance_to(11000);
    EXPECT_EQ(fired.ids.size(), 2u);
}

TEST_F(Itm, EventListsKeepTheirTasks) {
    t_itmclock *p = task(1, 1);
    // A named event list is made by the first task set on it, which itm_geteventlistnames then
    // lists.
    itmclock_set(p, t, gensym("verse"), 100);
    EXPECT_EQ(p->c_eventlist, gensym("verse"));
    long n = 0;
    t_symbol **names = nullptr;
    itm_geteventlistnames(t, &n, &names);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(names[0], gensym("verse"));
    // The names array is allocated by the call and freed by the test.
    sysmem_freeptr(names);

    // moving it to the default list takes it out of the named one
    itmclock_set(p, t, nullptr, 200);
    EXPECT_EQ(p->c_eventlist, nullptr);
    itmclock_set(p, t, gensym("verse"), 300);
    itmclock_unset(p);
    EXPECT_EQ(p->c_transport, nullptr);
    nox_test_console_clear();
    itm_switcheventlist(t, gensym("verse"));
    EXPECT_EQ(t->t_eventlistseek, 1);
    // itm_dump writes the transport's lists to the console; the lines are taken and checked for
    // the unset task's tick.
    itm_dump(t);
    auto lines = nox_test_console_take();
    // the unset task is gone from every list
    for (const std::string &l : lines)
        EXPECT_EQ(l.find("300"), std::string::npos) << l;

    itmclock_set(p, t, gensym("verse"), 300);
    // Deleting the list takes the task out of it, and the list no longer appears among the names.
    itm_deleteeventlist(t, gensym("verse"));
    EXPECT_EQ(p->c_transport, nullptr);
    itmclock_unset(p); // harmless after the list is gone
    itm_geteventlistnames(t, &n, &names);
    EXPECT_EQ(n, 0);
    sysmem_freeptr(names);
}

TEST_F(Itm, NamesSchedulersAndSources) {
    // "<default>" and the empty name both give the global transport, whose name is "internal".
    EXPECT_EQ(itm_getnamed(gensym("<default>"), nullptr, nullptr, 0), itm_getglobal());
    EXPECT_EQ(itm_getnamed(gensym(""), nullptr, nullptr, 0), itm_getglobal());
    EXPECT_EQ(itm_getname(itm_getglobal()), gensym("internal"));
    EXPECT_EQ(itm_getnamed(name, nullptr, nullptr, 0), t);

    // A transport name is kept per scheduler: the same name on another scheduler is absent until
    // created, and a different object once it is.
    t_scheduler *other = scheduler_new();
    EXPECT_EQ(itm_getnamed(name, other, nullptr, 0), nullptr);
    t_itm *o = itm_getnamed(name, other, nullptr, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_NE(o, t);
    EXPECT_EQ(o->t_scheduler, other);
    EXPECT_EQ(itm_getnamed(name, other, nullptr, 1), o);
    itm_reference(o);
    // After its only reference is released the transport on the other scheduler is gone, while the
    // one on the global scheduler is still found.
    itm_dereference(o);
    EXPECT_EQ(itm_getnamed(name, other, nullptr, 0), nullptr);
    EXPECT_EQ(itm_getnamed(name, nullptr, nullptr, 0), t);
    object_free(other);

    // The final 1 creates the named clock source, which does not count as internal; the default
    // source does and is named "internal".
    t_itm_clocksource *src = itm_clocksource_getnamed(gensym("test host sync"), 1);
    ASSERT_NE(src, nullptr);
    EXPECT_FALSE(itm_clocksource_isinternal(src));
    t_symbol *dn = nullptr;
    EXPECT_TRUE(itm_clocksource_isinternal(itm_clocksource_getdefault(&dn)));
    EXPECT_EQ(dn, gensym("internal"));
    // A transport created with this source reports tempo 127 and externalsync 1, while the
    // fixture's transport on the default source reports 0.
    t_itm *h = itm_getnamed(gensym("test hosted"), nullptr, gensym("test host sync"), 1);
    itm_reference(h);
    EXPECT_DOUBLE_EQ(itm_gettempo(h), 127.0);
    t_atom_long ext = 0;
    ext = object_attr_getlong(h, gensym("externalsync"));
    EXPECT_EQ(ext, 1);
    EXPECT_EQ(object_attr_getlong(t, gensym("externalsync")), 0);
    itm_dereference(h);

    long n = 0;
    t_symbol **names = nullptr;
    itm_getclocksources(&n, &names);
    EXPECT_GE(n, 2);
    sysmem_freeptr(names);
}

TEST_F(Itm, NextUnitAndPlugSync) {
    // At 2500 the next multiple of 480 is 2880, 380 ticks away; at 960 the position is already on
    // a boundary, so 0.
    itm_seek(t, 0, 0, 2500);
    EXPECT_DOUBLE_EQ(itm_nextunit(t, 480), 380);
    EXPECT_DOUBLE_EQ(itm_nextbeat(t), 380);
    itm_seek(t, 0, 2500, 960);
    EXPECT_DOUBLE_EQ(itm_nextunit(t, 480), 0);

    // The record is the thing stored under this symbol; itm_syncproc fills it.
    unsigned char *rec = reinterpret_cast<unsigned char *>(gensym("##plugsync_host##")->thing);
    ASSERT_NE(rec, nullptr);
    itm_syncproc(rec);
    double tempo = 0, spb = 0;
    t_atom_long flags = 0, bar = 0;
    // Each value is copied out with memcpy, so reading a double or long from a byte offset needs
    // no aligned cast.
    memcpy(&tempo, rec + 120, 8);
    memcpy(&spb, rec + 80, 8);
    memcpy(&flags, rec + 96, 8);
    memcpy(&bar, rec + 64, 8);
    EXPECT_DOUBLE_EQ(tempo, itm_gettempo(itm_getglobal()));
    EXPECT_DOUBLE_EQ(spb, 2646000.0 / tempo);
    EXPECT_EQ(flags, 0x1e);
    EXPECT_GE(bar, 1);
}

// Notifications from a source go to transports that use it: a seek payload holds the old and new
// positions, and 1000 to 200 moves the task from 1500 to 700.
TEST_F(Itm, SourceNotificationsReachItsTransports) {
    t_itm_clocksource *src = itm_clocksource_getnamed(gensym("test notifying source"), 1);
    ASSERT_NE(src, nullptr);
    t_itm *h = itm_getnamed(gensym("test notified"), nullptr, gensym("test notifying source"), 1);
    ASSERT_NE(h, nullptr);
    itm_reference(h);
    t_itmclock *c = task(1);
    itmclock_set(c, h, nullptr, 1500);
    double seek[2] = {1000, 200};
    object_notify(src, gensym("seek"), seek);
    EXPECT_DOUBLE_EQ(c->c_tick, 700);

    // The change payload is expected to give the transport an origin at tick 960 and bar 2.
    t_itm_timesigchange sig = {3, 4, 960.0, 2};
    object_notify(src, gensym("timesigchanged"), &sig);
    EXPECT_DOUBLE_EQ(h->t_origintick, 960);
    EXPECT_EQ(h->t_originbar, 2);

    // switching to the internal source detaches: later notifications are not received
    EXPECT_EQ(object_attr_setsym(h, gensym("clocksource"), gensym("internal")), 0);
    EXPECT_EQ(object_attr_getsym(h, gensym("clocksource")), gensym("internal"));
    // (the switch itself seeks from the old source's position, 0, to the internal one's, 200)
    EXPECT_DOUBLE_EQ(c->c_tick, 900);
    // The task keeps 900 because the transport no longer listens to this source.
    double again[2] = {900, 0};
    object_notify(src, gensym("seek"), again);
    EXPECT_DOUBLE_EQ(c->c_tick, 900);
    // Unset before the transport's last reference is released; TearDown then frees the task.
    itmclock_unset(c);
    itm_dereference(h);
}
