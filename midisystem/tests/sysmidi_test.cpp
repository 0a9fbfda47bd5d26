// The MIDI system object: start-up with the loopback driver, driver loading from a folder, the
// fall-back driver, port creation and deletion, lookups, port arguments and the calls the system
// makes on its drivers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/sched/qelem.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_hooks.h"
#include "tests/support/model/midi_loopback.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace sysmidi_test {

namespace {

template <typename F>
method M(F f)
{
    // Goes through a plain `void (*)(void)` pointer so that a function pointer of any signature
    // converts to `method`; the tests pass captureless lambdas made into function pointers with
    // unary `+`.
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// `gensym` gives back one symbol per string, which is why the tests compare names by pointer, as
// in `sysmidi_indextoname(2, 1) == S("late")`.
t_symbol *S(const char *s) { return gensym(s); }

// ---- test drivers: each logs the calls it gets ------------------------------------------------

std::vector<std::string> g_calls;

// Holds only the system's driver record, so the system can read `d_name` and `d_available` from a
// test driver and `log_call` can prefix each entry with the driver's name.
struct t_testdriver {
    t_sysmididriver d;
};

// Entries read like "out1 setup"; the tests compare the whole ordered `g_calls` list, so a call in
// the wrong order or an extra call fails them.
void log_call(t_testdriver *x, const char *what) { g_calls.push_back(std::string(x->d.d_name->name) + " " + what); }

// Builds one logging driver class. `info` and `setup` leave out those methods, so the system's
// handling of a driver lacking `mididriverinfo` or `setup` can be watched. Every other message the
// system sends has a method here.
t_noxclass *make_driver_class(const char *name, method newfn, bool info, bool setup)
{
    // The free method logs "free", which is how the folder test sees a driver without
    // `mididriverinfo`, or one that is unavailable, being thrown away.
    t_noxclass *c = class_new(name, newfn, M(+[](t_testdriver *x) { log_call(x, "free"); }), sizeof(t_testdriver),
                              nullptr, 0);
    // Without this method the folder test expects "noinfo free" straight after the driver is made,
    // with no "info" entry.
    if (info)
        class_addmethod(c, M(+[](t_testdriver *x) { log_call(x, "info"); }), "mididriverinfo", 0);
    // Without this method the folder test expects the console line "doesn't understand "setup"".
    // The driver still counts among the three kept.
    if (setup)
        class_addmethod(c, M(+[](t_testdriver *x, t_sysmidi *s) {
                            log_call(x, "setup");
                            // "#SM_DI" names the system only while the driver is made.
                            EXPECT_EQ(S("#SM_DI")->thing, nullptr);
                            // The instance that setup gets must be the running system itself.
                            EXPECT_EQ(s, sysmidi_getinstance());
                            const char *n = x->d.d_name->name;
                            // Only "in1" and "out1" make a port. "in1" makes an input with
                            // reference 11 and flags 7, which sets enabled, dynamic and saved.
                            // "out1" makes an output with flags 1, so saved stays 0, as the folder
                            // test checks.
                            if (!strcmp(n, "in1"))
                                sysmidi_createport(sysmidi_uniqueid(), 11, S("port in1"), &x->d.d_ob, 1, 7);
                            if (!strcmp(n, "out1"))
                                sysmidi_createport(sysmidi_uniqueid(), 22, S("port out1"), &x->d.d_ob, 0, 1);
                        }),
                        "setup", atomtype_private, 0);
    class_addmethod(c, M(+[](t_testdriver *x) { log_call(x, "openports"); }), "openports", 0);
    class_addmethod(c, M(+[](t_testdriver *x) { log_call(x, "stop"); }), "stop", 0);
    class_addmethod(c, M(+[](t_testdriver *x) { log_call(x, "resume"); }), "resume", 0);
    class_addmethod(c, M(+[](t_testdriver *x) { log_call(x, "suspend"); }), "suspend", 0);
    // `portenable` and `saveprefs` do nothing; they exist so the system finds a method under each
    // name.
    class_addmethod(c, M(+[](t_testdriver *, t_sysmidiport *, long) {}), "portenable", atomtype_private, 0);
    class_addmethod(c, M(+[](t_testdriver *, t_symbol *, void *) {}), "saveprefs", atomtype_private, 0);
    // Registered under "box", the namespace in which the bundle test looks driver classes up with
    // `class_getifloaded`.
    class_register(S("box"), c);
    return c;
}

// Slot k holds the class whose constructor calls `new_driver(k, ...)`, so `object_alloc` inside
// `new_driver` makes an object of the right class.
t_noxclass *g_classes[5];

// Makes a driver of class k with the name and the available byte given.
void *new_driver(int k, const char *name, char available)
{
    // The system sets "#SM_DI" while it makes a driver. The open-ports test sets it by hand before
    // calling this directly, so that this check still holds.
    EXPECT_NE(S("#SM_DI")->thing, nullptr);
    auto *x = static_cast<t_testdriver *>(object_alloc(g_classes[k]));
    x->d.d_name = S(name);
    // 0 is given only to "unavailable", which the folder test expects to be freed after its "info"
    // entry.
    x->d.d_available = available;
    return x;
}

void register_test_drivers()
{
    // Several fixtures call this, and the static flag keeps the five classes from being made and
    // registered more than once.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Class names carry the "hmidi_" prefix that the bundle folders use; the driver names logged
    // in `g_calls` ("in1") do not.
    g_classes[0] = make_driver_class("hmidi_in1", M(+[] { return new_driver(0, "in1", 1); }), true, true);
    g_classes[1] = make_driver_class("hmidi_out1", M(+[] { return new_driver(1, "out1", 1); }), true, true);
    g_classes[2] = make_driver_class("hmidi_noinfo", M(+[] { return new_driver(2, "noinfo", 1); }), false, true);
    g_classes[3] = make_driver_class("hmidi_unavailable", M(+[] { return new_driver(3, "unavailable", 0); }), true,
                                     true);
    g_classes[4] = make_driver_class("hmidi_nosetup", M(+[] { return new_driver(4, "nosetup", 1); }), true, false);
}

// ---- objects told of deleted ports ----------------------------------------------------------------

struct t_listener {
    // `ob` comes first so a `t_listener *` can be handed around as a `t_object *`.
    t_object ob;
    // Points at the test's own vector, into which each deletion message is recorded as "in <name>"
    // or "out <name>".
    std::vector<std::string> *heard;
};

// The objects `walk_objects` visits, in this order; the test that installs the walker fills it.
std::vector<t_object *> g_objects;

// Installed with `sysmidi_setobjectwalker`; the system uses it to reach the objects it tells about
// a deleted port, passing each one with its own argument.
void walk_objects(t_sysmidi_objectvisitor visit, void *arg)
{
    for (t_object *o : g_objects)
        visit(o, arg);
}

// Returns one of two classes, both made on the first call. "hmidi_listener" answers both deletion
// messages. "hmidi_deaf" has no methods, so visiting it must pass without anything being recorded.
t_noxclass *listener_class(bool answers)
{
    static t_noxclass *with = nullptr, *without = nullptr;
    if (!with) {
        with = class_new("hmidi_listener", nullptr, nullptr, sizeof(t_listener), nullptr, 0);
        class_addmethod(with, M(+[](t_listener *x, t_sysmidiport *p) {
                            x->heard->push_back(std::string("in ") + p->name->name);
                            // By the time an object hears of the deletion, the port must already
                            // be gone from the name lookup.
                            EXPECT_EQ(sysmidi_nametoport(p->name, 1), nullptr); // already off the list
                        }),
                        "inportdeleted", atomtype_private, 0);
        class_addmethod(with, M(+[](t_listener *x, t_sysmidiport *p) {
                            x->heard->push_back(std::string("out ") + p->name->name);
                        }),
                        "outportdeleted", atomtype_private, 0);
        class_register(S("nobox"), with);
        without = class_new("hmidi_deaf", nullptr, nullptr, sizeof(t_listener), nullptr, 0);
        class_register(S("nobox"), without);
    }
    return answers ? with : without;
}

// ---- fixtures --------------------------------------------------------------------------------------

struct MidiSystemTest : ::testing::Test {
    t_sysmidiport *in1 = nullptr, *in2 = nullptr, *out = nullptr;

    // Starting the loopback makes the system with two inputs and one output; the three ports are
    // kept for the tests to mark, compare and change.
    void SetUp() override
    {
        ASSERT_NE(nox_midi_loopback_start(), nullptr);
        in1 = nox_midi_loopback_inport(0);
        in2 = nox_midi_loopback_inport(1);
        out = nox_midi_loopback_outport();
        ASSERT_TRUE(in1 && in2 && out);
    }
    void TearDown() override
    {
        // The walker and `g_objects` are cleared so that no later test walks listeners that a test
        // has already freed.
        nox_midi_loopback_finish();
        sysmidi_setobjectwalker(nullptr);
        g_objects.clear();
    }
};

// With no instance, each query answers its default: one port each way, 16 channels, null or 0 from
// lookups. The commands at the end must simply return.
TEST(MidiSystemAbsent, AnswersTheDefaultsWithoutAMidiSystem)
{
    nox_test_boot();
    // Drops any instance left by an earlier test so that `sysmidi_getinstance()` answers null.
    sysmidi_reset_for_tests();
    EXPECT_EQ(sysmidi_getinstance(), nullptr);
    EXPECT_EQ(sysmidi_usingdriver(), 0);
    EXPECT_EQ(sysmidi_hasdriver(), 0);
    EXPECT_EQ(sysmidi_numinports(), 1);
    EXPECT_EQ(sysmidi_numoutports(), 1);
    EXPECT_EQ(sysmidi_inchans(), 16);
    EXPECT_EQ(sysmidi_outchans(), 16);
    EXPECT_EQ(sysmidi_indextoport(0, 1), nullptr);
    EXPECT_EQ(sysmidi_indextoid(0, 1), 0);
    EXPECT_EQ(sysmidi_indextoname(0, 0), nullptr);
    EXPECT_EQ(sysmidi_idtoport(1, 1), nullptr);
    EXPECT_EQ(sysmidi_idtoindex(1, 1), 0);
    EXPECT_EQ(sysmidi_idtoname(1, 1), nullptr);
    EXPECT_EQ(sysmidi_idtooffset(1, 1), 0);
    EXPECT_EQ(sysmidi_idtodriver(nullptr, 1, 1), nullptr);
    EXPECT_EQ(sysmidi_nametoport(S("loop in 1"), 1), nullptr);
    EXPECT_EQ(sysmidi_abbrevtoport(1, 1), nullptr);
    EXPECT_EQ(sysmidi_offsettoport(0, 0), nullptr);
    EXPECT_EQ(sysmidi_chantoid(1, 1), 0);
    EXPECT_EQ(sysmidi_data1toport(0, 1), nullptr);
    EXPECT_EQ(sysmidi_porttoindex(nullptr, 1), 0);
    EXPECT_EQ(sysmidi_iterate([](t_sysmidiport *, void *) -> long { return 1; }, nullptr, 1), 0);
    EXPECT_EQ(sysmidi_createport(1, 0, S("x"), nullptr, 1, 1), nullptr);
    // Starting both at 9 shows that `sysmidi_parseport` writes 0 into each even though it finds
    // nothing.
    long abbrev = 9, found = 9;
    EXPECT_EQ(sysmidi_parseport(S("a"), 1, &abbrev, &found), 0);
    EXPECT_EQ(abbrev, 0);
    EXPECT_EQ(found, 0);
    sysmidi_openports();
    sysmidi_deletemarked(1);
    sysmidi_deleteport(S("x"), 1);
    sysmidi_stop();
}

TEST_F(MidiSystemTest, LoopbackStartsWithTwoInputsAndOneOutput)
{
    t_sysmidi *x = sysmidi_getinstance();
    ASSERT_NE(x, nullptr);
    // The "#SM" symbol's thing points at the instance's object.
    EXPECT_EQ(S("#SM")->thing, &x->s_ob);
    EXPECT_EQ(sysmidi_usingdriver(), 1);
    EXPECT_EQ(sysmidi_nodriver(x), 0);
    EXPECT_EQ(sysmidi_numinports(), 2);
    EXPECT_EQ(sysmidi_numoutports(), 1);
    // Each port brings 16 channels. Two inputs make 32 and one output makes 16, and with both
    // inputs deleted the deletion test expects 0.
    EXPECT_EQ(sysmidi_inchans(), 32);
    EXPECT_EQ(sysmidi_outchans(), 16);
    EXPECT_EQ(x->s_inchans, 32);
    EXPECT_EQ(x->s_outchans, 16);
    EXPECT_EQ(x->s_portsopened, 0);
    EXPECT_EQ(x->s_capacity, SYSMIDI_RING_CAPACITY);
    ASSERT_EQ(linklist_getsize(x->s_drivers), 1);
    auto *d = static_cast<t_sysmididriver *>(linklist_getindex(x->s_drivers, 0));
    EXPECT_EQ(d, nox_midi_loopback_driver());
    EXPECT_STREQ(d->d_name->name, "loop");

    struct Want {
        t_sysmidiport *port;
        const char *name;
        t_atom_long id;
    } want[] = {{in1, "loop in 1", 1}, {in2, "loop in 2", 2}, {out, "loop out", 3}};
    for (const Want &w : want) {
        EXPECT_STREQ(w.port->name->name, w.name);
        EXPECT_EQ(w.port->id, w.id) << w.name;
        EXPECT_EQ(w.port->driver, &d->d_ob);
        EXPECT_EQ(w.port->enabled, 1);
        EXPECT_EQ(w.port->saved, 1);
        EXPECT_EQ(w.port->dynamic, 0);
        EXPECT_EQ(w.port->marked, 0);
        EXPECT_FALSE(sysmidi_portisdead(w.port));
    }
    EXPECT_EQ(sysmidi_uniqueid(), 4);
    EXPECT_FALSE(nox_test_console_contains("error"));

    // A second start-up call keeps the system there is.
    sysmidi_init();
    EXPECT_EQ(sysmidi_getinstance(), x);
    EXPECT_EQ(sysmidi_numinports(), 2);
}

TEST_F(MidiSystemTest, CreatePortTakesItsFlagsAndRefusesANullName)
{
    t_object *d = &nox_midi_loopback_driver()->d_ob;
    struct Case {
        long flags;
        char enabled, dynamic, saved;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0}, {4, 0, 0, 1}, {7, 1, 1, 1}, {8, 0, 0, 0}};
    long n = 0;
    for (const Case &c : cases) {
        std::string name = "made " + std::to_string(n++);
        // `n` has already been incremented, so the ids are 41 to 46, each an output with reference
        // 5.
        t_sysmidiport *p = sysmidi_createport(40 + n, 5, S(name.c_str()), d, 0, c.flags);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->enabled, c.enabled) << c.flags;
        EXPECT_EQ(p->dynamic, c.dynamic) << c.flags;
        EXPECT_EQ(p->saved, c.saved) << c.flags;
        EXPECT_EQ(p->reference, 5);
        EXPECT_EQ(p->abbrev, 0);
        EXPECT_EQ(p->offset, 0);
        EXPECT_EQ(p->data1, 0);
        EXPECT_EQ(p->driverflags, 0u);
        EXPECT_EQ(p->state.kind, 0);
        // "loop out" holds output index 0. The first new port, made with n = 1, lands at index 1,
        // so index and n stay equal.
        EXPECT_EQ(sysmidi_indextoport(n, 0), p); // appended after "loop out"
    }
    // Names are not checked for duplicates here.
    EXPECT_NE(sysmidi_createport(60, 0, S("loop out"), d, 0, 1), nullptr);
    // One loopback output, six made in the loop and the duplicate make 8.
    EXPECT_EQ(sysmidi_numoutports(), 8);
    nox_test_console_clear();
    // A null name is refused with a console error, and the count stays at 8.
    EXPECT_EQ(sysmidi_createport(61, 0, nullptr, d, 0, 1), nullptr);
    EXPECT_TRUE(nox_test_console_contains("error: sysmidi_createport: no port name"));
    EXPECT_EQ(sysmidi_numoutports(), 8);
}

TEST_F(MidiSystemTest, LookupsAnswerTheFirstMatchingPortOrTheirDefault)
{
    t_sysmidi *x = sysmidi_getinstance();
    t_object *d = &nox_midi_loopback_driver()->d_ob;
    // Only `in2` gets data1 77. `in1` and "late" keep 0, so data1 0 finds `in1` as the first
    // match.
    in2->data1 = 77;
    // A second input with offset 16 comes after "loop in 2": lookups find the first.
    t_sysmidiport *late = sysmidi_createport(sysmidi_uniqueid(), 0, S("late"), d, 1, 1);
    late->offset = 16;
    late->abbrev = 2;

    EXPECT_EQ(sysmidi_indextoport(1, 1), in2);
    EXPECT_EQ(sysmidi_indextoport(3, 1), nullptr);
    EXPECT_EQ(sysmidi_indextoport(-1, 1), nullptr);
    EXPECT_EQ(sysmidi_indextoid(0, 0), out->id);
    // There is only one output, so index 1 gives id 0.
    EXPECT_EQ(sysmidi_indextoid(1, 0), 0);
    EXPECT_EQ(sysmidi_indextoname(2, 1), S("late"));
    EXPECT_EQ(sysmidi_idtoport(2, 1), in2);
    EXPECT_EQ(sysmidi_idtoport(2, 0), nullptr); // ids are looked up per direction
    EXPECT_EQ(sysmidi_idtoindex(late->id, 1), 2);
    // A missing id gives -1 from the index lookup, where the name and offset lookups give null and
    // 0.
    EXPECT_EQ(sysmidi_idtoindex(99, 1), -1);
    EXPECT_EQ(sysmidi_idtoname(3, 0), S("loop out"));
    EXPECT_EQ(sysmidi_idtoname(99, 0), nullptr);
    EXPECT_EQ(sysmidi_idtooffset(2, 1), 16);
    EXPECT_EQ(sysmidi_idtooffset(99, 1), 0);
    EXPECT_EQ(sysmidi_idtodriver(x, 3, 0), d);
    EXPECT_EQ(sysmidi_idtodriver(x, 3, 1), nullptr);
    EXPECT_EQ(sysmidi_nametoport(S("loop in 2"), 1), in2);
    EXPECT_EQ(sysmidi_nametoport(S("LOOP IN 2"), 1), nullptr); // exact, case-sensitive
    EXPECT_EQ(sysmidi_nametoid(S("loop out"), 0), 3);
    EXPECT_EQ(sysmidi_nametoid(S("nothing"), 0), 0);
    EXPECT_EQ(sysmidi_abbrevtoport(2, 1), in2);
    EXPECT_EQ(sysmidi_abbrevtoid(1, 0), 3);
    EXPECT_EQ(sysmidi_abbrevtoid(5, 0), 0);
    EXPECT_EQ(sysmidi_offsettoport(16, 1), in2);
    EXPECT_EQ(sysmidi_offsettoid(32, 1), 0);
    // `in1` covers channels 0–15 and `in2` covers 16–31 (offset 16), so channels 17 and 31 give id
    // 2 and channel 15 gives id 1.
    EXPECT_EQ(sysmidi_chantoid(17, 1), 2);
    EXPECT_EQ(sysmidi_chantoid(31, 1), 2);
    EXPECT_EQ(sysmidi_chantoid(15, 1), 1);
    // Port number k stands for channel offset 16 × k: k = 1 gives 16, the offset of `in2` (id 2).
    // k = 2 gives 32, which no input has, so the answer is 0.
    EXPECT_EQ(sysmidi_rawport(1, 1), 2);
    EXPECT_EQ(sysmidi_rawport(1, 2), 0);
    // A port number whose channel offset leaves the 16-bit range names no port, even where 16 k
    // would wrap around to the offset of a real port.
    for (long k : {-1L, 2048L, 1L << 60, (1L << 60) + 1, LONG_MAX, LONG_MIN})
        EXPECT_EQ(sysmidi_rawport(1, k), 0) << k;
    EXPECT_EQ(sysmidi_data1toport(77, 1), in2);
    EXPECT_EQ(sysmidi_data1toport(0, 1), in1);
    EXPECT_EQ(sysmidi_data1toport(5, 1), nullptr);
    EXPECT_EQ(sysmidi_porttoindex(late, 1), 2);
    EXPECT_EQ(sysmidi_porttoindex(late, 0), -1);
    // With an instance present a null port gives -1, but with no instance it gives 0.
    EXPECT_EQ(sysmidi_porttoindex(nullptr, 0), -1);
    // The loopback driver owns `in1`, `in2` and "late" among the inputs.
    EXPECT_EQ(sysmidi_numdriverports(x, d, 1), 3);
    EXPECT_EQ(sysmidi_numdriverports(x, nullptr, 1), 0);
    // The index counts only this driver's ports in the given direction: 2 is "late" and 3 is past
    // the end.
    EXPECT_EQ(sysmidi_indextodriverport(x, d, 2, 1), late);
    EXPECT_EQ(sysmidi_indextodriverport(x, d, 3, 1), nullptr);
    EXPECT_EQ(sysmidi_indextodriverport(x, d, 0, 0), out);

    std::vector<t_sysmidiport *> seen;
    // Returning 0 lets the walk go on, and the three inputs arrive in list order.
    sysmidi_iterate(
        [](t_sysmidiport *p, void *arg) -> long {
            static_cast<std::vector<t_sysmidiport *> *>(arg)->push_back(p);
            return 0;
        },
        &seen, 1);
    EXPECT_EQ(seen, (std::vector<t_sysmidiport *>{in1, in2, late}));
}

TEST_F(MidiSystemTest, ParsePortByNameLetterOrFirstPort)
{
    struct Case {
        const char *name;
        long isinput;
        t_atom_long id;
        long abbrev, found;
    } cases[] = {
        {"loop in 2", 1, 2, 2, 1}, // by name: the port's abbreviation comes along
        {"b", 1, 2, 2, 1},         // by letter
        {"a", 0, 3, 1, 1},         {"zz", 1, 1, 0, 0}, // no such port: the first one
        {"c", 1, 1, 0, 0},         {"A", 1, 1, 0, 0},  {"loop in 2", 0, 3, 0, 0},
    };
    for (const Case &c : cases) {
        // Starting at -5 shows that every field is written.
        long abbrev = -5, found = -5;
        EXPECT_EQ(sysmidi_parseport(S(c.name), c.isinput, &abbrev, &found), c.id) << c.name << c.isinput;
        EXPECT_EQ(abbrev, c.abbrev) << c.name << c.isinput;
        EXPECT_EQ(found, c.found) << c.name << c.isinput;
    }
    // A name wins over a letter: a port named "b" is found by its name.
    t_sysmidiport *named = sysmidi_createport(sysmidi_uniqueid(), 0, S("b"), out->driver, 1, 1);
    named->abbrev = 3;
    long abbrev = 0, found = 0;
    EXPECT_EQ(sysmidi_parseport(S("b"), 1, &abbrev, &found), named->id);
    EXPECT_EQ(abbrev, 3);
    // No port in that direction: -1.
    sysmidi_deleteport(S("loop out"), 0);
    EXPECT_EQ(sysmidi_parseport(S("a"), 0, &abbrev, &found), -1);
    EXPECT_EQ(found, 0);
}

TEST_F(MidiSystemTest, DeletingPortsTellsTheObjectsAndNeverReusesIds)
{
    std::vector<std::string> heard;
    auto *listener = static_cast<t_listener *>(object_alloc(listener_class(true)));
    listener->heard = &heard;
    auto *deaf = static_cast<t_listener *>(object_alloc(listener_class(false)));
    // `deaf` is visited first, so an object without the deletion methods is passed before the
    // listener hears anything.
    g_objects = {&deaf->ob, &listener->ob};
    sysmidi_setobjectwalker(walk_objects);

    in1->marked = 1;
    in2->marked = 1;
    // `sysmidi_deletemarked(1)` deletes only marked inputs, so `out` keeps its place despite its
    // mark.
    out->marked = 1; // another direction: untouched by the input deletion
    sysmidi_deletemarked(1);
    EXPECT_EQ(heard, (std::vector<std::string>{"in loop in 1", "in loop in 2"}));
    EXPECT_EQ(sysmidi_numinports(), 0);
    EXPECT_EQ(sysmidi_inchans(), 0);
    EXPECT_EQ(sysmidi_numoutports(), 1);
    for (t_sysmidiport *p : {in1, in2}) {
        EXPECT_TRUE(sysmidi_portisdead(p));
        // Deletion drops the driver link but keeps the port record, which `sysmidi_portisdead`
        // then reports as dead.
        EXPECT_EQ(p->driver, nullptr);
        EXPECT_EQ(sysmidi_idtoport(p->id, 1), nullptr);
        EXPECT_EQ(sysmidi_nametoport(p->name, 1), nullptr);
    }
    EXPECT_STREQ(in1->name->name, "loop in 1"); // the record stays readable

    // Ids go on from where they were.
    t_sysmidiport *again = sysmidi_createport(sysmidi_uniqueid(), 0, S("loop in 1"), out->driver, 1, 1);
    // Ids 1 and 2 were freed, but the counter goes on from 4.
    EXPECT_EQ(again->id, 4);
    EXPECT_EQ(sysmidi_nametoport(S("loop in 1"), 1), again);

    // By name, without asking the driver; then without a walker nobody is told.
    heard.clear();
    // Deleting by name also tells the listeners, this time with an "out" entry.
    sysmidi_deleteport(S("loop out"), 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"out loop out"}));
    // A name that matches no port deletes nothing and tells no one.
    sysmidi_deleteport(S("no such port"), 0);
    sysmidi_setobjectwalker(nullptr);
    sysmidi_deleteport(S("loop in 1"), 1);
    // With the walker removed, deleting "loop in 1" adds nothing to `heard`.
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_TRUE(sysmidi_portisdead(again));
    // Both listeners are freed here, and TearDown then clears the walker and `g_objects`.
    object_free(listener);
    object_free(deaf);
}

TEST_F(MidiSystemTest, OpenPortsOnceAndStopReachEveryDriver)
{
    t_sysmidi *x = sysmidi_getinstance();
    // The loopback answers quietly; a logging driver added by the private path shows the calls.
    register_test_drivers();
    // "#SM_DI" is set around `new_driver` only, so its check passes, and it is null again before
    // `sysmidi_adddriver` runs setup, whose check wants it null.
    S("#SM_DI")->thing = &x->s_ob;
    auto *d = static_cast<t_object *>(new_driver(1, "out1", 1));
    S("#SM_DI")->thing = nullptr;
    g_calls.clear();
    // Adding the driver runs its setup, which makes "port out1" as output index 1. The second add
    // of the same object leaves the list at two entries and logs no second setup.
    sysmidi_adddriver(x, S("hmidi_out1"), d);
    sysmidi_adddriver(x, S("hmidi_out1"), d); // once only
    EXPECT_EQ(linklist_getsize(x->s_drivers), 2);
    EXPECT_EQ(sysmidi_indextoname(1, 0), S("port out1"));

    sysmidi_openports();
    sysmidi_openports();
    // Opening twice sends "openports" once, as the log below shows.
    EXPECT_EQ(x->s_portsopened, 1);
    sysmidi_suspend();
    sysmidi_resume();
    sysmidi_stop();
    // The loopback driver logs nothing, so every entry comes from "out1", in the order the calls
    // were made.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"out1 setup", "out1 openports", "out1 suspend", "out1 resume",
                                                 "out1 stop"}));
    EXPECT_EQ(sysmidi_deleted(), 1);
    sysmidi_changed();
    sysmidi_dochanged();
}

// ---- loading drivers from a folder --------------------------------------------------------------

struct MidiDriverFolderTest : ScratchFolderTest {
    // Static because `search` is handed over as a plain function pointer and can reach no fixture
    // state.
    static std::string s_root;
    // The folder-search hook: it turns a folder name under the scratch root into a path id in
    // `folder`, answering 0 when found and -1 when not.
    static short search(const char *name, short *folder)
    {
        char file[MAX_FILENAME_CHARS];
        return path_frompathname((s_root + "/" + name).c_str(), folder, file) == 0 ? 0 : -1;
    }
    // The classes and the loopback must be registered before the reset, so that `sysmidi_init` in
    // each test starts from no instance.
    void SetUp() override
    {
        nox_test_boot();
        register_test_drivers();
        nox_midi_loopback_register();
        nox_midi_loopback_folder(); // the preferences folder of the tests
        sysmidi_reset_for_tests();
        ASSERT_TRUE(make_root("/tmp/hmidi-drivers-XXXXXX"));
        s_root = root;
        g_calls.clear();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Resetting the search hook and the fall-back class keeps these settings from reaching
        // later tests.
        sysmidi_reset_for_tests();
        sysmidi_setfoldersearch(nullptr);
        sysmidi_setfallback_for_tests(nullptr);
        ScratchFolderTest::TearDown();
    }
    // A bundle is just an empty folder whose name matches a registered class.
    void bundle(const char *name) { ASSERT_EQ(mkdir((root + "/mididrivers/" + name).c_str(), 0755), 0); }
};
std::string MidiDriverFolderTest::s_root;

TEST_F(MidiDriverFolderTest, DriversLoadInNameOrderAndBadBundlesAreSkipped)
{
    ASSERT_EQ(mkdir((root + "/mididrivers").c_str(), 0755), 0);
    // Loaded in name order: in1, noinfo, nosetup, nosuchclass, out1, unavailable. "nosuchclass"
    // has no class and logs nothing, and the .txt file is not a bundle and is skipped.
    for (const char *b : {"hmidi_out1.kzo", "hmidi_unavailable.kzo", "hmidi_in1.kzo", "hmidi_noinfo.kzo",
                          "hmidi_nosuchclass.kzo", "hmidi_nosetup.kzo"})
        bundle(b);
    write("mididrivers/hmidi_in1.txt", "not a bundle");
    sysmidi_setfoldersearch(search);
    sysmidi_init();

    t_sysmidi *x = sysmidi_getinstance();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"in1 info", "in1 setup", "noinfo free", "nosetup info",
                                                 "out1 info", "out1 setup", "unavailable info", "unavailable free"}));
    // "in1", "nosetup" and "out1" stay. "noinfo" and "unavailable" were freed.
    ASSERT_EQ(linklist_getsize(x->s_drivers), 3);
    EXPECT_TRUE(nox_test_console_contains("doesn't understand \"setup\""));
    // One port per driver, numbered in creation order whatever the direction.
    ASSERT_EQ(sysmidi_numinports(), 1);
    ASSERT_EQ(sysmidi_numoutports(), 1);
    t_sysmidiport *in = sysmidi_indextoport(0, 1);
    t_sysmidiport *out = sysmidi_indextoport(0, 0);
    // "in1" runs setup before "out1", so its input takes id 1 and the output takes id 2.
    EXPECT_EQ(in->id, 1);
    EXPECT_EQ(out->id, 2);
    EXPECT_EQ(in->reference, 11);
    // Flags 7 make the input dynamic; flags 1 leave the output unsaved.
    EXPECT_EQ(in->dynamic, 1);
    EXPECT_EQ(out->saved, 0);
    EXPECT_EQ(sysmidi_numdriverports(x, in->driver, 1), 1);
    EXPECT_EQ(sysmidi_numdriverports(x, in->driver, 0), 0);
    EXPECT_EQ(x->s_inchans, 16);
    EXPECT_EQ(x->s_outchans, 16);

    // A path id that leads to no folder gives -1.
    EXPECT_EQ(sysmidi_tryfolder(x, 12345), -1);
}

TEST_F(MidiDriverFolderTest, AFolderOnlyTheSearchPathHoldsIsFound)
{
    ASSERT_EQ(mkdir((root + "/lib").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/lib/mididrivers").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/lib/mididrivers/hmidi_in1.kzo").c_str(), 0755), 0);
    short lib = 0;
    char file[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname((root + "/lib").c_str(), &lib, file), 0);
    // No search hook is installed, so the "mididrivers" folder can only be found through this
    // added search path. It is removed right after start-up.
    path_addpath(lib, 1, 0);
    sysmidi_init();
    path_removepath(lib);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"in1 info", "in1 setup"}));
    EXPECT_EQ(sysmidi_numinports(), 1);
}

// With neither a folder nor a search hook, the fall-back class is made. It must post no error.
TEST_F(MidiDriverFolderTest, WithoutAFolderTheFallBackDriverIsMadeQuietly)
{
    sysmidi_init();
    t_sysmidi *x = sysmidi_getinstance();
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(linklist_getsize(x->s_drivers), 1);
    auto *d = static_cast<t_sysmididriver *>(linklist_getindex(x->s_drivers, 0));
    EXPECT_STREQ(d->d_name->name, "coremidi");
    EXPECT_EQ(sysmidi_usingdriver(), 1);
    for (const std::string &line : nox_test_console_take())
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
    struct stat st;
    // The port count depends on whether the sequencer device exists. Without it the driver is
    // still in use, but has no ports.
    if (stat("/dev/snd/seq", &st) != 0) {
        // No sequencer: available, with no ports.
        EXPECT_EQ(sysmidi_numinports(), 0);
        EXPECT_EQ(sysmidi_numoutports(), 0);
    } else {
        EXPECT_EQ(sysmidi_nametoid(S("Nox In"), 1) > 0, true);
    }
    sysmidi_openports();
    sysmidi_stop();
}

TEST_F(MidiDriverFolderTest, NoDriverAtAllPostsTheErrorAndKeepsTheDefaults)
{
    ASSERT_EQ(mkdir((root + "/mididrivers").c_str(), 0755), 0);
    bundle("hmidi_unavailable.kzo");
    sysmidi_setfoldersearch(search);
    // Naming a class that was never registered means the fall-back can't be made either, since the
    // only bundle is unavailable.
    sysmidi_setfallback_for_tests("hmidi_no_such_driver_class");
    sysmidi_init();
    t_sysmidi *x = sysmidi_getinstance();
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(nox_test_console_contains("error: No midi driver folder or default driver"));
    EXPECT_EQ(sysmidi_usingdriver(), 0);
    EXPECT_EQ(sysmidi_nodriver(x), 1);
    // With no driver, the channel counts keep their default of 16 each way.
    EXPECT_EQ(x->s_inchans, 16);
    EXPECT_EQ(x->s_outchans, 16);
    EXPECT_EQ(sysmidi_indextoport(0, 1), nullptr);
    long abbrev = 0, found = 0;
    EXPECT_EQ(sysmidi_parseport(S("a"), 1, &abbrev, &found), -1);

    // The poll never reads the ring without a driver.
    unsigned char note[] = {0x90, 1, 2};
    t_sysmidiport fake = {};
    sysmidi_enqbigpacket(&fake, note, 3, 0, 0);
    double now = 5;
    sched_takepoll(0, &now);
    EXPECT_NE(x->s_read, x->s_write);
}

// The test driver bundle's notes (it calls this function of the program that loads it).
std::vector<std::string> g_bundle_notes;

TEST_F(MidiDriverFolderTest, DriverBundleIsLoadedByTheClassLoader)
{
    // "hmidi_bundled.kzo" holds the shared object of tests/bundles/mididriver.c, whose main
    // defines the driver class: nothing defines it before the folder is searched.
    ASSERT_EQ(class_getifloaded(S("box"), S("hmidi_bundled")), nullptr);
    // Bundle layout: the shared object sits under Contents/Linux, named after the bundle.
    std::string code = root + "/mididrivers/hmidi_bundled.kzo/Contents/Linux";
    std::error_code ec;
    std::filesystem::create_directories(code, ec);
    std::filesystem::copy_file(NOX_TEST_BUNDLE_MIDIDRIVER, code + "/hmidi_bundled.so", ec);
    ASSERT_FALSE(ec) << ec.message();
    g_bundle_notes.clear();
    sysmidi_setfoldersearch(search);
    sysmidi_init();

    t_sysmidi *x = sysmidi_getinstance();
    ASSERT_NE(x, nullptr);
    // The bundle records "main" when its code is loaded, then "info" and "setup" when the system
    // makes its driver.
    EXPECT_EQ(g_bundle_notes, (std::vector<std::string>{"main", "info", "setup"}));
    EXPECT_NE(class_getifloaded(S("box"), S("hmidi_bundled")), nullptr);
    ASSERT_EQ(linklist_getsize(x->s_drivers), 1);
    auto *d = static_cast<t_sysmididriver *>(linklist_getindex(x->s_drivers, 0));
    EXPECT_STREQ(d->d_name->name, "hmidi_bundled");
    ASSERT_EQ(sysmidi_numinports(), 1);
    EXPECT_EQ(sysmidi_indextoport(0, 1)->name, S("bundled in"));
    // The folder given to the class loader was used for this driver only.
    uint32_t type = 1;
    short path = 1;
    loader_getpath(&type, &path);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(path, 0);
    for (const std::string &line : nox_test_console_take())
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
}

} // namespace

// Declared with C linkage so the loaded bundle can call it by its unmangled name; it records each
// note for the bundle test.
extern "C" void nox_test_mididriver_note(const char *what) { g_bundle_notes.push_back(what); }

}  // namespace sysmidi_test
