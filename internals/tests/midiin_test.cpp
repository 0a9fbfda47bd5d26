// MIDI input objects and the shared creation-argument parsing, driven through the loopback MIDI
// driver ("loop in 1": abbreviation a, channel offset 0; "loop in 2": b, offset 16).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/bus.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/connection.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/eventcontext.h"
#include "internals/midiargs.h"
#include "internals/midiin.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_hooks.h"
#include "midisystem/sysmidi_ui.h"
#include "tests/support/model/midi_loopback.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace midiin_test {

using nox_test::F;
using nox_test::L;
using nox_test::M;
using nox_test::O;
using nox_test::S;

namespace {

// ---- a recorder per outlet: every value lands in one log as "<outlet>:<values>" ----------------

std::vector<std::string> g_log;
// The class of the event context open when a recorder last received an int (-1: none).
t_atom_long g_context_class = -1;

// A recorder object that gets connected to one outlet of the object under test. Its header comes
// first so object_alloc can build it, and outlet holds the index of the outlet it listens to,
// which prefixes each log entry.
struct t_rec {
    t_object ob;
    long outlet;
};

// Logs an int as "<outlet>:<value>". It first notes the class of whatever event context is open at
// that moment, or -1 if none is, so a test can check that an outlet fired inside a MIDI context.
void rec_int(t_rec *x, t_atom_long v)
{
    t_eventcontext *c = eventcontext_get();
    g_context_class = c ? c->ec_class : -1;
    g_log.push_back(std::to_string(x->outlet) + ":" + std::to_string(v));
}

// Logs a list as "<outlet>:" followed by every atom as atom_getlong reads it, separated by spaces.
// For example, 60 and 64 from outlet 0 give "0:60 64", the form the midiparse cases expect.
void rec_list(t_rec *x, t_symbol *, long argc, t_atom *argv)
{
    std::string s = std::to_string(x->outlet) + ":";
    for (long i = 0; i < argc; i++) {
        // A space goes before every atom except the first, so the log has no leading or trailing
        // space.
        if (i)
            s += ' ';
        s += std::to_string(atom_getlong(argv + i));
    }
    g_log.push_back(s);
}

// Builds the recorder class once, on the first call, through a static local. It has no new or free
// routine, handles only "int" and "list", and is registered under "nobox" so object_alloc can make
// it.
t_noxclass *rec_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("midiin_test_rec", nullptr, nullptr, sizeof(t_rec), nullptr, 0);
        class_addmethod(k, M(rec_int), "int", atomtype_long, 0);
        class_addmethod(k, M(rec_list), "list", atomtype_gimme, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// ---- a stand-in for the host's plug-in interface and the patcher that holds it ---------------

struct t_host {
    t_object ob;
    // Read by the objects under test through the "plugcontext" attribute below. Once the test sets
    // it to 0, a hosted object gets no port.
    t_atom_long plugcontext;
    // The port the host hands out through "midiinport".
    t_sysmidiport *port;
    // Counts how many times "midiinport" has been asked.
    long asked;
};

// Answers "midiinport" with the stored port and counts the request.
void *host_inport(t_host *x)
{
    x->asked++;
    return x->port;
}

t_noxclass *host_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("midiin_test_host", nullptr, nullptr, sizeof(t_host), nullptr, 0);
        class_addmethod(k, M(host_inport), "midiinport", 0);
        // The attribute reads and writes the plugcontext field directly at its offset in t_host,
        // so setting the field in the test is enough.
        class_addattr(k, attr_offset_new("plugcontext", _sym_long, 0, nullptr, nullptr,
                                         static_cast<long>(offsetof(t_host, plugcontext))));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A bare object class. It exists only to carry the plug-in interface in its obex while objects are
// created.
t_noxclass *patcher_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("midiin_test_patcher", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Initialises each MIDI input class under test. The bus test relies on the bus symbols already
// having objects after these calls.
void register_classes()
{
    notein_initclass();
    polyin_initclass();
    ctlin_initclass();
    pgmin_initclass();
    touchin_initclass();
    bendin_initclass();
    midiin_initclass();
    sysexin_initclass();
    rtin_initclass();
    midiparse_initclass();
}

// The objects a test made, told of deleted ports by the walker.
std::vector<t_object *> g_made;

// The object walker handed to sysmidi, so port deletions reach the objects a test made. It visits
// whatever is in g_made, which is why tests clear g_made right after freeing an object by hand.
void walk_made(t_sysmidi_objectvisitor visit, void *arg)
{
    for (t_object *x : g_made)
        visit(x, arg);
}

class MidiIn : public ::testing::Test
{
  protected:
    // One recorder per outlet of every object made. They are freed in TearDown after the objects.
    std::vector<t_object *> recorders;

    void SetUp() override
    {
        // The loopback driver must be running before any object is made. in() and every feed
        // depend on its ports.
        ASSERT_NE(nox_midi_loopback_start(), nullptr);
        register_classes();
        sysmidi_setobjectwalker(walk_made);
        nox_test_console_clear();
        g_log.clear();
    }

    // Frees the made objects before the recorders, so no outlet is left connected to a freed
    // recorder. It then removes the walker and popup hook so later tests start without them, and
    // only then finishes the loopback driver.
    void TearDown() override
    {
        for (t_object *x : g_made)
            object_free(x);
        g_made.clear();
        for (t_object *r : recorders)
            object_free(r);
        sysmidi_setobjectwalker(nullptr);
        sysmidi_setpopuphook(nullptr, nullptr);
        nox_midi_loopback_finish();
    }

    // Makes a box object from atoms and records each of its outlets.
    t_object *make(const char *cls, std::vector<t_atom> args = {})
    {
        // Creates in the "box" namespace with the given atoms. A bad argument gives null, which
        // make passes on without recording anything.
        auto *x = static_cast<t_object *>(
            object_new_typed(gensym("box"), gensym(cls), static_cast<long>(args.size()), args.data()));
        if (!x)
            return nullptr;
        // Kept in g_made so TearDown frees it and the walker tells it about deleted ports.
        g_made.push_back(x);
        // Connects a fresh recorder to each outlet, numbered from 0. The log prefix is therefore
        // the outlet index, e.g. "2:" for notein's channel outlet.
        for (t_atom_long i = 0; i < outlet_count(x); i++) {
            auto *r = static_cast<t_rec *>(object_alloc(rec_class()));
            r->outlet = static_cast<long>(i);
            outlet_add(outlet_nth(x, i), r);
            recorders.push_back(&r->ob);
        }
        return x;
    }

    // A loopback input port by index, as created by nox_midi_loopback_start.
    static t_sysmidiport *in(int k) { return nox_midi_loopback_inport(k); }

    // One packet from the driver through the ring and the dispatch.
    static std::vector<std::string> feed(t_sysmidiport *port, std::vector<unsigned char> bytes)
    {
        // Clears the log first, so only output caused by this packet is returned.
        g_log.clear();
        nox_midi_loopback_enqueue(port, bytes);
        // The drain must deliver exactly one packet. Otherwise the returned log would mix packets.
        EXPECT_EQ(nox_midi_loopback_drain(), 1);
        std::vector<std::string> out;
        // Swapping moves the log out and leaves g_log empty for the next step.
        out.swap(g_log);
        return out;
    }

    // Sends a message straight to the object, without going through the driver, and returns what
    // the recorders logged in response.
    static std::vector<std::string> send(t_object *x, const char *sel, std::vector<t_atom> args)
    {
        g_log.clear();
        typedmess(x, gensym(sel), static_cast<long>(args.size()), args.data());
        std::vector<std::string> out;
        out.swap(g_log);
        return out;
    }
};

using Log = std::vector<std::string>;

// ---- argument parsing ----------------------------------------------------------------------------

struct Parsed {
    // These fields mirror parse_creator's parameters, so a whole parse can be compared field by
    // field.
    t_atom_long portid, first, second;
    long count, abbrev, found;
};
// Holds the last values parse_creator was called with.
Parsed g_parsed;
// Only its address matters. getmidiargs returning it shows that the creator's result was passed
// back.
int g_marker;

// Stands in for an object's creator: it stores its arguments and returns the marker.
void *parse_creator(t_atom_long portid, t_atom_long first, t_atom_long second, long count, long abbrev, long found)
{
    g_parsed = {portid, first, second, count, abbrev, found};
    return &g_marker;
}

TEST_F(MidiIn, ArgumentsGiveThePortTheNumbersAndTheCount)
{
    // The ids of the two loopback input ports. A letter or name argument must resolve to one of
    // these.
    const t_atom_long a = in(0)->id, b = in(1)->id;
    struct Case {
        const char *what;
        std::vector<t_atom> args;
        Parsed want;
    } cases[] = {
        {"nothing", {}, {0, 0, 0, 0, 0, 0}},
        {"one number", {L(5)}, {0, 5, 0, 1, 0, 0}},
        {"two numbers", {L(5), L(7)}, {0, 5, 7, 2, 0, 0}},
        {"a third atom is not read", {L(5), L(7), F(1.5)}, {0, 5, 7, 3, 0, 0}},
        {"letter", {S("b"), L(3)}, {b, 3, 0, 1, 2, 1}},
        {"name", {S("loop in 1"), L(2), L(9)}, {a, 2, 9, 2, 1, 1}},
        {"unknown name: first port, not found", {S("zz"), L(4)}, {a, 4, 0, 1, 0, 0}},
        {"placeholder alone is a number", {S("#1")}, {0, 1, 0, 1, 0, 0}},
        {"placeholder of two atoms is a number", {S("#2"), L(6)}, {0, 1, 6, 2, 0, 0}},
        {"placeholder of three atoms is the port", {S("#1"), L(6), L(8)}, {1, 6, 8, 2, 0, 0}},
        {"placeholder after the port counts 1", {S("b"), S("#3")}, {b, 1, 0, 1, 2, 1}},
    };
    // Each case starts from -9 in every field, so a field the creator did not set, or a creator
    // that was never called, shows up as a mismatch.
    for (auto &c : cases) {
        g_parsed = {-9, -9, -9, -9, -9, -9};
        // Direction 1 searches the input ports. For example, "b 3" gives port b's id, first 3,
        // count 1 (numbers after the port only), abbreviation 2 and found 1.
        EXPECT_EQ(getmidiargs(parse_creator, 1, gensym("notein"), static_cast<long>(c.args.size()), c.args.data()),
                  &g_marker)
            << c.what;
        EXPECT_EQ(g_parsed.portid, c.want.portid) << c.what;
        EXPECT_EQ(g_parsed.first, c.want.first) << c.what;
        EXPECT_EQ(g_parsed.second, c.want.second) << c.what;
        EXPECT_EQ(g_parsed.count, c.want.count) << c.what;
        EXPECT_EQ(g_parsed.abbrev, c.want.abbrev) << c.what;
        EXPECT_EQ(g_parsed.found, c.want.found) << c.what;
    }
    // The output direction looks among the output ports.
    std::vector<t_atom> out = {S("a")};
    // Direction 0 searches the output ports, so letter a resolves to the loopback output port's
    // id.
    getmidiargs(parse_creator, 0, gensym("noteout"), 1, out.data());
    EXPECT_EQ(g_parsed.portid, nox_midi_loopback_outport()->id);
    EXPECT_EQ(g_parsed.found, 1);
}

TEST_F(MidiIn, ABadArgumentMakesNoObject)
{
    // A float where a number belongs, or a symbol after a port or after a number, is rejected.
    const std::vector<std::vector<t_atom>> bad = {{F(1.5)}, {L(2), F(1.5)}, {S("b"), S("x")}, {L(1), S("x")}};
    for (auto args : bad) {
        // This sentinel stays at -9 only if parse_creator was never called.
        g_parsed.portid = -9;
        nox_test_console_clear();
        EXPECT_EQ(getmidiargs(parse_creator, 1, gensym("ctlin"), static_cast<long>(args.size()), args.data()),
                  nullptr);
        EXPECT_EQ(g_parsed.portid, -9); // the creator was not called
        // The error names the class passed to getmidiargs, here "ctlin".
        EXPECT_EQ(nox_test_console_take(), (Log{"error: ctlin: bad argument"}));
    }
    nox_test_console_clear();
    // The same rejection through real object creation: no object is made, and make returns null.
    EXPECT_EQ(make("notein", {F(1.5)}), nullptr);
    EXPECT_TRUE(nox_test_console_contains("notein: bad argument"));
}

// ---- channel objects -----------------------------------------------------------------------------

TEST_F(MidiIn, NoteinSendsChannelVelocityPitchAndFollowsRunningStatus)
{
    t_object *x = make("notein");
    ASSERT_NE(x, nullptr);
    // With no arguments notein has three outlets: pitch, velocity and channel.
    EXPECT_EQ(outlet_count(x), 3);
    // On the second port, channel 1 is reported as 17 (the port's offset of 16 plus 1). Outlets
    // fire right to left: channel, then velocity, then pitch.
    EXPECT_EQ(feed(in(1), {0x90, 0x3C, 0x40}), (Log{"2:17", "1:64", "0:60"}));
    // Running status: data bytes without a status byte reuse the last note-on.
    EXPECT_EQ(feed(in(1), {0x3E, 0x00}), (Log{"2:17", "1:0", "0:62"}));
    EXPECT_EQ(feed(in(0), {0x80, 0x3C, 0x40}), (Log{"2:1", "1:0", "0:60"})); // note-off: velocity 0
    // A control change is not a note, so notein sends nothing.
    EXPECT_EQ(feed(in(0), {0xB0, 7, 100}), Log{});                            // not a note
    // Disabled, nothing goes out.
    send(x, "enable", {L(0)});
    EXPECT_EQ(feed(in(0), {0x90, 60, 100}), Log{});
    send(x, "enable", {L(1)});
    EXPECT_EQ(feed(in(0), {0x90, 60, 100}), (Log{"2:1", "1:100", "0:60"}));
}

TEST_F(MidiIn, AChannelArgumentFiltersWithinThePortOrGlobally)
{
    t_object *b2 = make("notein", {S("b"), L(2)});
    ASSERT_NE(b2, nullptr);
    // A fixed channel removes the channel outlet, leaving two.
    EXPECT_EQ(outlet_count(b2), 2);
    // Port b with channel 2 is stored as 16 + 2 = 18.
    EXPECT_EQ(reinterpret_cast<t_stdin *>(b2)->s_fixedchannel, 18);
    EXPECT_EQ(feed(in(1), {0x91, 60, 100}), (Log{"1:100", "0:60"}));
    // 0x92 is channel 3 of the same port, so it does not match.
    EXPECT_EQ(feed(in(1), {0x92, 60, 100}), Log{});
    // The same channel on port a does not match, because the channel is tied to port b.
    EXPECT_EQ(feed(in(0), {0x91, 60, 100}), Log{});
    // Freed by hand, so g_made is cleared to keep TearDown and the walker from touching it again.
    object_free(b2);
    g_made.clear();

    // Without a port the channel is global: 18 is channel 2 of the second port.
    t_object *g18 = make("notein", {L(18)});
    ASSERT_NE(g18, nullptr);
    EXPECT_EQ(outlet_count(g18), 2);
    // No port means every port is listened to.
    EXPECT_EQ(reinterpret_cast<t_stdin *>(g18)->s_port, nullptr);
    EXPECT_EQ(feed(in(1), {0x91, 61, 90}), (Log{"1:90", "0:61"}));
    EXPECT_EQ(feed(in(0), {0x91, 61, 90}), Log{});
    EXPECT_EQ(feed(in(1), {0x92, 61, 90}), Log{});
}

TEST_F(MidiIn, APortOnlyPassesItsOwnMessagesWithChannelsWithinIt)
{
    t_object *x = make("notein", {S("loop in 2")});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(outlet_count(x), 3);
    // With a named port, the channel is reported within that port: 0x93 gives 4, not 20.
    EXPECT_EQ(feed(in(1), {0x93, 60, 1}), (Log{"2:4", "1:1", "0:60"}));
    EXPECT_EQ(feed(in(0), {0x93, 60, 1}), Log{});
    // "port" by letter, and any other selector taken as a name; an unknown name changes nothing.
    send(x, "port", {S("a")});
    EXPECT_EQ(reinterpret_cast<t_stdin *>(x)->s_port, in(0));
    EXPECT_EQ(reinterpret_cast<t_stdin *>(x)->s_abbrev, 1);
    // A selector that is not a known message is taken as a port name, and the abbreviation follows
    // that port (b is 2).
    send(x, "loop in 2", {});
    EXPECT_EQ(reinterpret_cast<t_stdin *>(x)->s_port, in(1));
    EXPECT_EQ(reinterpret_cast<t_stdin *>(x)->s_abbrev, 2);
    // An unknown name leaves the port as it was and, as the next check shows, prints no error.
    send(x, "port", {S("nowhere")});
    EXPECT_EQ(reinterpret_cast<t_stdin *>(x)->s_port, in(1));
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(MidiIn, CtlinAndPolyinPickTheirNumber)
{
    struct Case {
        const char *cls;
        std::vector<t_atom> args;
        long outlets;
        std::vector<unsigned char> packet;
        Log want;
    } cases[] = {
        {"ctlin", {}, 3, {0xB1, 7, 100}, {"2:2", "1:7", "0:100"}},
        {"ctlin", {L(7)}, 2, {0xB1, 7, 100}, {"1:2", "0:100"}},
        {"ctlin", {L(7)}, 2, {0xB1, 8, 100}, {}},
        {"ctlin", {L(128), L(3)}, 1, {0xB2, 0, 55}, {"0:55"}},
        {"ctlin", {L(0), L(3)}, 1, {0xB2, 0, 55}, {"0:55"}},
        {"ctlin", {L(128), L(3)}, 1, {0xB1, 0, 55}, {}},
        {"ctlin", {L(128), L(3)}, 1, {0xB2, 1, 55}, {}},
        {"ctlin", {L(200)}, 3, {0xB0, 9, 1}, {"2:1", "1:9", "0:1"}},
        {"ctlin", {L(-4)}, 3, {0xB0, 9, 1}, {"2:1", "1:9", "0:1"}},
        {"polyin", {}, 3, {0xA0, 60, 33}, {"2:1", "1:60", "0:33"}},
        {"polyin", {L(60), L(1)}, 1, {0xA0, 60, 33}, {"0:33"}},
        {"polyin", {L(60), L(1)}, 1, {0xA0, 61, 33}, {}},
    };
    for (auto &c : cases) {
        std::string what = std::string(c.cls) + " with " + std::to_string(c.args.size()) + " arguments";
        t_object *x = make(c.cls, c.args);
        ASSERT_NE(x, nullptr) << what;
        EXPECT_EQ(outlet_count(x), c.outlets) << what;
        EXPECT_EQ(feed(in(0), c.packet), c.want) << what;
        // Each case frees its object and clears g_made, so the next case's recorders are the only
        // ones logging.
        object_free(x);
        g_made.clear();
    }
}

TEST_F(MidiIn, CtlinSetChangesOnlyTheMatch)
{
    t_object *x = make("ctlin");
    ASSERT_NE(x, nullptr);
    // "set" on a ctlin made without a controller filters to controller 7 but keeps the outlet
    // count. The controller outlet then stays silent when the controller matches.
    send(x, "set", {L(7)});
    EXPECT_EQ(feed(in(0), {0xB0, 7, 99}), (Log{"2:1", "0:99"})); // the middle outlet stays silent
    EXPECT_EQ(feed(in(0), {0xB0, 8, 99}), Log{});
    // -1 removes the filter, and the controller number is sent again.
    send(x, "set", {L(-1)});
    EXPECT_EQ(feed(in(0), {0xB0, 8, 99}), (Log{"2:1", "1:8", "0:99"}));

    // A ctlin made with a controller has no middle outlet; every number then goes out without it.
    object_free(x);
    g_made.clear();
    t_object *y = make("ctlin", {L(7), L(1)});
    ASSERT_NE(y, nullptr);
    send(y, "set", {L(-1)});
    // A ctlin made with a controller and channel has only the value outlet, even after "set -1"
    // opens it to every controller.
    EXPECT_EQ(feed(in(0), {0xB0, 8, 99}), (Log{"0:99"}));
}

TEST_F(MidiIn, SingleValueClasses)
{
    struct Case {
        const char *cls;
        std::vector<unsigned char> packet;
        Log want;
    } cases[] = {
        {"pgmin", {0xC0, 0}, {"1:1", "0:1"}}, // programs go out as 1 to 128
        {"pgmin", {0xC3, 127}, {"1:4", "0:128"}},
        {"bendin", {0xE0, 0x7F, 0x40}, {"1:1", "0:64"}},
        {"touchin", {0xD5, 20}, {"1:6", "0:20"}},
        {"pgmin", {0x90, 60, 1}, {}},
    };
    for (auto &c : cases) {
        t_object *x = make(c.cls);
        ASSERT_NE(x, nullptr) << c.cls;
        EXPECT_EQ(outlet_count(x), 2) << c.cls;
        EXPECT_EQ(feed(in(0), c.packet), c.want) << c.cls;
        object_free(x);
        g_made.clear();
    }
    // With port and channel given, pgmin has one outlet, and channel 1 of port b passes.
    t_object *p = make("pgmin", {S("b"), L(1)});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(outlet_count(p), 1);
    EXPECT_EQ(feed(in(1), {0xC0, 0}), (Log{"0:1"}));
}

TEST_F(MidiIn, BusMessagesOfTheWrongShapeAreIgnored)
{
    t_object *x = make("notein");
    t_object *p = make("pgmin");
    ASSERT_TRUE(x && p);
    // The "input" bus message needs a port and three numbers. Too few sends nothing.
    EXPECT_EQ(send(x, "input", {O(in(0)), L(60)}), Log{});
    // Three numbers are the shape of a note message, which pgmin does not take.
    EXPECT_EQ(send(p, "input", {O(in(0)), L(1), L(2), L(3)}), Log{}); // pgmin has no "input2"
    // The numbers are pitch, velocity and channel, and they are sent out right to left.
    EXPECT_EQ(send(x, "input", {O(in(0)), L(60), L(5), L(1)}), (Log{"2:1", "1:5", "0:60"}));
}

TEST_F(MidiIn, OutletsFireInsideAMidiEventContextThatIsClosedAfterwards)
{
    t_object *ch = make("notein");
    ASSERT_NE(ch, nullptr);
    g_context_class = -1;
    EXPECT_EQ(feed(in(0), {0x90, 60, 1}), (Log{"2:1", "1:1", "0:60"}));
    // The int reached the recorder while a MIDI event context was open.
    EXPECT_EQ(g_context_class, EVENTCONTEXT_CLASS_MIDI);
    // The context is closed again once the packet has been dispatched.
    EXPECT_EQ(eventcontext_get(), nullptr);
    object_free(ch);
    g_made.clear();

    t_object *raw = make("midiin");
    ASSERT_NE(raw, nullptr);
    g_context_class = -1;
    // midiin sends every byte of the packet, one int each, from outlet 0.
    EXPECT_EQ(feed(in(0), {0xC0, 5}), (Log{"0:192", "0:5"}));
    EXPECT_EQ(g_context_class, EVENTCONTEXT_CLASS_MIDI);
    EXPECT_EQ(eventcontext_get(), nullptr);
}

TEST_F(MidiIn, AGlobalChannelIsReadWithinAPortChosenLater)
{
    // Made without a port, channel 18 is global (channel 2 of the second port). Once a port is
    // chosen it stands for channel 2 within that port, whichever port it is.
    t_object *x = make("notein", {L(18)});
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(outlet_count(x), 2);
    // Once port a is chosen, 18 is read as channel 2 within it, so 0x91 on port a passes. The same
    // byte on port b does not, until port b is chosen.
    send(x, "port", {S("a")});
    EXPECT_EQ(feed(in(0), {0x91, 60, 9}), (Log{"1:9", "0:60"}));
    EXPECT_EQ(feed(in(0), {0x92, 60, 9}), Log{});
    EXPECT_EQ(feed(in(1), {0x91, 60, 9}), Log{});
    send(x, "port", {S("b")});
    EXPECT_EQ(feed(in(1), {0x91, 61, 9}), (Log{"1:9", "0:61"}));
    EXPECT_EQ(feed(in(0), {0x91, 61, 9}), Log{});
}

// ---- byte objects --------------------------------------------------------------------------------

TEST_F(MidiIn, ByteObjectsGetTheirBytesFromTheirPort)
{
    t_object *raw = make("midiin");      // offset 0: "loop in 1"
    t_object *raw1 = make("midiin", {L(1)}); // offset 16: "loop in 2"
    t_object *sx = make("sysexin", {S("a")});
    t_object *rt = make("rtin");
    ASSERT_TRUE(raw && raw1 && sx && rt);
    // With no argument, midiin takes the port at offset 0. The number 1 selects offset 16.
    EXPECT_EQ(reinterpret_cast<t_midiin *>(raw)->m_port, in(0));
    EXPECT_EQ(reinterpret_cast<t_midiin *>(raw1)->m_port, in(1));
    // Records whether the port was given as a number (1) or, as for "sysexin a", otherwise (0).
    EXPECT_EQ(reinterpret_cast<t_midiin *>(raw1)->m_bynumber, 1);
    EXPECT_EQ(reinterpret_cast<t_midiin *>(sx)->m_bynumber, 0);

    // The recorders of the four objects all log outlet 0: check them one at a time.
    auto only = [&](t_object *keep) {
        for (t_object *o : {raw, raw1, sx, rt})
            typedmess(o, gensym("enable"), 1, std::vector<t_atom>{L(o == keep)}.data());
    };
    only(raw);
    // Bytes arrive unparsed, including a system-exclusive start.
    EXPECT_EQ(feed(in(0), {0x90, 60, 64}), (Log{"0:144", "0:60", "0:64"}));
    EXPECT_EQ(feed(in(0), {0xF0, 0x7E, 0x01}), (Log{"0:240", "0:126", "0:1"}));
    EXPECT_EQ(feed(in(1), {0x90, 60, 64}), Log{});
    only(raw1);
    EXPECT_EQ(feed(in(1), {0x90, 60, 64}), (Log{"0:144", "0:60", "0:64"}));
    only(sx);
    // sysexin passes system-exclusive bytes and their continuation up to 0xF7, but not a note.
    EXPECT_EQ(feed(in(0), {0xF0, 0x7E, 0x01}), (Log{"0:240", "0:126", "0:1"}));
    EXPECT_EQ(feed(in(0), {0x02, 0xF7}), (Log{"0:2", "0:247"}));
    EXPECT_EQ(feed(in(0), {0x90, 60, 64}), Log{});
    only(rt);
    // rtin passes the clock byte 0xF8 only from its own port, and does not pass notes.
    EXPECT_EQ(feed(in(0), {0xF8}), (Log{"0:248"}));
    EXPECT_EQ(feed(in(1), {0xF8}), Log{});
    EXPECT_EQ(feed(in(0), {0x90, 60, 64}), Log{});
}

TEST_F(MidiIn, AByteObjectsPortNumberNamesThePortAtSixteenTimesIt)
{
    struct Case {
        t_atom_long number;
        t_sysmidiport *want;
    } cases[] = {
        {0, in(0)}, {1, in(1)}, {2, nullptr}, {-1, nullptr}, {2048, nullptr},
        {t_atom_long(1) << 40, nullptr}, {-(t_atom_long(1) << 40), nullptr},
    };
    for (auto &c : cases) {
        t_object *x = make("sysexin", {L(c.number)});
        ASSERT_NE(x, nullptr) << c.number;
        auto *m = reinterpret_cast<t_midiin *>(x);
        EXPECT_EQ(m->m_port, c.want) << c.number;
        // Any number marks the object as numbered, even when no port exists.
        EXPECT_EQ(m->m_bynumber, 1) << c.number;
        EXPECT_EQ(m->m_portnumber, static_cast<short>(c.number)) << c.number;
    }
    // A bus message whose port or bytes are not pointers sends nothing.
    t_object *x = make("midiin");
    ASSERT_NE(x, nullptr);
    // A non-pointer port is rejected.
    EXPECT_EQ(send(x, "input", {L(1), L(2), L(3)}), Log{});
    // A non-pointer byte block is rejected.
    EXPECT_EQ(send(x, "input", {O(in(0)), L(2), L(3)}), Log{});
}

TEST_F(MidiIn, AByteObjectWithoutAPortReceivesNothing)
{
    // Number 5 would be offset 80, so the port stays null and nothing arrives from either port.
    t_object *x = make("midiin", {L(5)}); // no port has offset 80
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(reinterpret_cast<t_midiin *>(x)->m_port, nullptr);
    EXPECT_EQ(feed(in(0), {0x90, 60, 64}), Log{});
    EXPECT_EQ(feed(in(1), {0x90, 60, 64}), Log{});
    // "port b" gives the numbered object a port afterwards.
    send(x, "port", {S("b")});
    EXPECT_EQ(feed(in(1), {0xC0, 1}), (Log{"0:192", "0:1"}));
    // A count of 0 (as a 16-bit number) sends nothing.
    unsigned char bytes[2] = {0xC0, 1};
    // 65536 taken as 16 bits is 0, so no bytes are sent.
    EXPECT_EQ(send(x, "input", {O(in(1)), O(bytes), L(65536)}), Log{});
}

// ---- port deletion, menus, host interface --------------------------------------------------------

TEST_F(MidiIn, ADeletedPortIsReplacedByAbbreviationElseByTheFirstPort)
{
    // Port b chosen three ways (letter, name, bytes), plus a pgmin with no port, which listens
    // everywhere.
    t_object *byletter = make("notein", {S("b")});
    t_object *byname = make("ctlin", {S("loop in 2")});
    t_object *bytes = make("midiin", {S("b")});
    t_object *every = make("pgmin");
    ASSERT_TRUE(byletter && byname && bytes && every);
    // A port made on request takes abbreviation b as well; then "loop in 2" goes.
    t_object *sm = gensym("#SM")->thing;
    std::vector<t_atom> create = {S("extra"), S("loop")};
    typedmess(sm, gensym("createinport"), 2, create.data());
    t_sysmidiport *extra = sysmidi_nametoport(gensym("extra"), 1);
    ASSERT_NE(extra, nullptr);
    // Set by hand so the new port shares abbreviation b with "loop in 2".
    extra->abbrev = 2;
    // Kept so a packet can still be queued under the deleted port's pointer below.
    t_sysmidiport *gone = in(1);
    std::vector<t_atom> del = {S("loop in 2")};
    typedmess(sm, gensym("deleteinport"), 1, del.data());
    EXPECT_EQ(sysmidi_nametoport(gensym("loop in 2"), 1), nullptr);

    auto port_of = [](t_object *o) { return reinterpret_cast<t_stdin *>(o)->s_port; };
    EXPECT_EQ(port_of(byletter), extra);
    // An object chosen by name also recorded b, so it moves to another b port instead of the first
    // port.
    EXPECT_EQ(port_of(byname), extra); // its name gave abbreviation b too
    EXPECT_EQ(reinterpret_cast<t_midiin *>(bytes)->m_port, extra);
    // An object with no port stays on every port and is not reassigned.
    EXPECT_EQ(port_of(every), nullptr); // not its port: still every port

    // Without a port of its abbreviation an object falls back to the first input port.
    std::vector<t_atom> del2 = {S("extra")};
    typedmess(sm, gensym("deleteinport"), 1, del2.data());
    // With no port of abbreviation b left, both fall back to the first input port.
    EXPECT_EQ(port_of(byletter), in(0));
    EXPECT_EQ(reinterpret_cast<t_midiin *>(bytes)->m_port, in(0));
    // Packets of the deleted port that were still queued reach nobody.
    g_log.clear();
    // A packet for the deleted port, drained after the deletion, reaches no recorder.
    nox_midi_loopback_enqueue(gone, {0x90, 1, 2});
    nox_midi_loopback_drain();
    EXPECT_EQ(g_log, Log{});
    // With no input port left the port becomes null.
    std::vector<t_atom> del3 = {S("loop in 1")};
    // Deleting the last input port leaves objects with a null port.
    typedmess(sm, gensym("deleteinport"), 1, del3.data());
    EXPECT_EQ(port_of(byletter), nullptr);
    EXPECT_EQ(reinterpret_cast<t_midiin *>(bytes)->m_port, nullptr);
}

long g_menu_choice;
long g_menu_checked;
long g_menu_count;

// The popup hook: it records the checked item and the item count, then returns the chosen item,
// where 0 means cancelled.
long choose_from_menu(const t_sysmidi_popupmenu *menu)
{
    g_menu_checked = menu->checked;
    g_menu_count = menu->count;
    return g_menu_choice;
}

TEST_F(MidiIn, MenusChooseThePort)
{
    t_object *ch = make("notein", {S("b")});
    t_object *by = make("rtin");
    ASSERT_TRUE(ch && by);
    auto *c = reinterpret_cast<t_stdin *>(ch);
    auto *b = reinterpret_cast<t_midiin *>(by);

    // No menu shown: nothing changes.
    object_method(ch, gensym("dblclick"));
    EXPECT_EQ(c->s_port, in(1));

    sysmidi_setpopuphook(choose_from_menu, nullptr);
    g_menu_choice = 1; // "All Devices by Channel"
    object_method(ch, gensym("dblclick"));
    // Channel objects list "All Devices by Channel", a separator and each port. The current port b
    // is item 4.
    EXPECT_EQ(g_menu_count, 4); // the item, a separator, two ports
    EXPECT_EQ(g_menu_checked, 4);
    EXPECT_EQ(c->s_port, nullptr);
    g_menu_choice = 0; // cancelled
    object_method(ch, gensym("dblclick"));
    EXPECT_EQ(c->s_port, nullptr);
    // Byte objects list only the ports, so their menu has 2 items.
    g_menu_choice = 2; // byte objects have no "All Devices" item: item 2 is the second port
    object_method(by, gensym("dblclick"));
    EXPECT_EQ(g_menu_count, 2);
    EXPECT_EQ(b->m_port, in(1));

    // Context-menu items.
    long count = 0;
    t_symbol **items = nullptr;
    // The caller receives the item array and frees it with sysmem_freeptr.
    object_method(ch, gensym("objectspecific_enumerate"), &count, &items);
    ASSERT_NE(items, nullptr);
    std::vector<std::string> names;
    for (long i = 0; i < count; i++)
        names.push_back(items[i]->name);
    // A leading "!" marks the current entry. Here it is "All Devices by Channel", because the port
    // is null.
    EXPECT_EQ(names, (std::vector<std::string>{"-", "!All Devices by Channel", "-", "loop in 1", "loop in 2"}));
    sysmem_freeptr(items);
    // Chosen items are indexed from 0 in this list, so 4 is "loop in 2".
    object_method(ch, gensym("objectspecific_itemchosen"), reinterpret_cast<void *>(4L));
    EXPECT_EQ(c->s_port, in(1));
    // Choosing a separator changes nothing.
    object_method(ch, gensym("objectspecific_itemchosen"), reinterpret_cast<void *>(2L)); // a separator
    EXPECT_EQ(c->s_port, in(1));
    object_method(ch, gensym("objectspecific_itemchosen"), reinterpret_cast<void *>(1L));
    EXPECT_EQ(c->s_port, nullptr);

    count = 0;
    items = nullptr;
    object_method(by, gensym("objectspecific_enumerate"), &count, &items);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(count, 3);
    // For a byte object the list is "-" and then the ports, with the current port marked.
    EXPECT_STREQ(items[2]->name, "!loop in 2");
    sysmem_freeptr(items);
    // Index 1 is "loop in 1".
    object_method(by, gensym("objectspecific_itemchosen"), reinterpret_cast<void *>(1L));
    EXPECT_EQ(b->m_port, in(0));
}

TEST_F(MidiIn, AHostedObjectTakesItsPortFromTheHost)
{
    auto *host = static_cast<t_host *>(object_alloc(host_class()));
    t_object *patcher = static_cast<t_object *>(object_alloc(patcher_class()));
    ASSERT_TRUE(host && patcher);
    host->plugcontext = 1;
    host->port = in(1);
    // The host is stored in the patcher's obex under "##pluginterface##", where hosted objects
    // look for it.
    object_obex_store(patcher, gensym("##pluginterface##"), &host->ob);

    // The patcher is reachable through "#P" only while these objects are created. The host is
    // therefore found at creation.
    gensym("#P")->thing = patcher;
    t_object *ch = make("notein", {S("a"), L(1)});
    t_object *by = make("midiin");
    t_object *other = make("sysexin"); // sysexin and rtin do not look for the host
    gensym("#P")->thing = nullptr;
    ASSERT_TRUE(ch && by && other);
    auto *c = reinterpret_cast<t_stdin *>(ch);
    auto *b = reinterpret_cast<t_midiin *>(by);
    EXPECT_EQ(c->s_hostinterface, &host->ob);
    // A hosted channel object asks the host for its port at the first message, not at creation.
    EXPECT_EQ(c->s_port, nullptr);          // asked for at the first message
    EXPECT_EQ(c->s_fixedchannel, 1);        // the channel stays global
    EXPECT_EQ(b->m_port, in(1));            // asked for at creation
    EXPECT_EQ(reinterpret_cast<t_midiin *>(other)->m_hostinterface, nullptr);

    // Channel 17 passes for "notein a 1" with the host's port b. The port is now set from the
    // host.
    EXPECT_EQ(send(ch, "input", {O(in(1)), L(60), L(5), L(17)}), (Log{"1:5", "0:60"}));
    EXPECT_EQ(c->s_port, in(1));
    // "port" and double-clicks are ignored; a deleted port is not replaced.
    send(ch, "port", {S("a")});
    EXPECT_EQ(c->s_port, in(1));
    object_method(ch, gensym("inportdeleted"), in(1));
    EXPECT_EQ(c->s_port, nullptr);
    long count = 0;
    t_symbol **items = nullptr;
    object_method(by, gensym("objectspecific_enumerate"), &count, &items);
    // Hosted objects offer no context-menu items.
    EXPECT_EQ(items, nullptr);

    // An interface that left its plug-in context gives no port.
    host->plugcontext = 0;
    // With plugcontext at 0 the host gives no port, so the message is dropped and the port stays
    // null.
    EXPECT_EQ(send(ch, "input", {O(in(1)), L(60), L(5), L(17)}), Log{});
    EXPECT_EQ(c->s_port, nullptr);

    // The objects are freed before the patcher and host they point to, and g_made is cleared so
    // TearDown does not free them again.
    for (t_object *o : g_made)
        object_free(o);
    g_made.clear();
    object_free(patcher);
    object_free(&host->ob);
}

TEST_F(MidiIn, AssistanceTexts)
{
    struct Case {
        const char *cls;
        std::vector<t_atom> args;
        long kind, index;
        const char *want;
    } cases[] = {
        {"notein", {}, 1, 0, " port Message Sets MIDI Input Port/Device"},
        {"notein", {}, 2, 1, " Velocity"},
        {"notein", {}, 2, 2, " MIDI Channel"},
        {"polyin", {}, 2, 1, " Key Number"},
        {"polyin", {L(60)}, 2, 1, " MIDI Channel"},
        {"ctlin", {}, 2, 0, " Controller Value"},
        {"ctlin", {L(7)}, 2, 1, " MIDI Channel"},
        {"pgmin", {}, 2, 0, " Program Change"},
        {"touchin", {}, 2, 0, " After Touch"},
        {"bendin", {}, 2, 0, " Pitch Bend Amount"},
        {"midiin", {}, 2, 0, " Raw MIDI Messages"},
        {"sysexin", {}, 2, 0, " System-Exclusive Messages"},
        {"rtin", {}, 1, 0, " port Message Sets MIDI Input Port/Device"},
        {"rtin", {}, 2, 0, " Incoming MIDI Clock Messages"},
        {"midiparse", {}, 1, 0, " MIDI Message Input"},
        {"midiparse", {}, 2, 2, "Control Change (list: Controller Number, Value)"},
        {"midiparse", {}, 2, 6, "MIDI Channel"},
    };
    for (auto &c : cases) {
        t_object *x = make(c.cls, c.args);
        ASSERT_NE(x, nullptr) << c.cls;
        // Filled in advance, so an assist method that wrote nothing would show as "unset".
        char text[512] = "unset";
        // Kind 1 asks about an inlet and kind 2 about an outlet, at the given index. For example,
        // polyin made with a key has "MIDI Channel" at outlet 1.
        object_method(x, gensym("assist"), nullptr, reinterpret_cast<void *>(c.kind),
                      reinterpret_cast<void *>(c.index), text);
        EXPECT_STREQ(text, c.want) << c.cls << " " << c.kind << " " << c.index;
    }
}

// ---- buses ---------------------------------------------------------------------------------------

TEST_F(MidiIn, ObjectsJoinTheirBusAndLeaveItWhenFreed)
{
    // The bus object for touchin, reached through its symbol. Its t_refcount counts the objects
    // listening on it.
    t_object *bus = gensym("##stdin_touchin##")->thing;
    ASSERT_NE(bus, nullptr); // made at the first registration, kept for the dispatch
    ASSERT_NE(gensym("##midiin_rtin##")->thing, nullptr);
    const int32_t before = reinterpret_cast<t_through *>(bus)->t_refcount;
    t_object *x = make("touchin");
    ASSERT_NE(x, nullptr);
    // Creating a touchin joins the bus once.
    EXPECT_EQ(reinterpret_cast<t_through *>(bus)->t_refcount, before + 1);
    object_free(x);
    g_made.clear();
    // Freeing the touchin leaves the bus, restoring the count, and later packets reach none of its
    // recorders.
    EXPECT_EQ(reinterpret_cast<t_through *>(bus)->t_refcount, before);
    EXPECT_EQ(feed(in(0), {0xD0, 5}), Log{}); // the freed object's recorders hear nothing
}

// ---- midiparse -----------------------------------------------------------------------------------

TEST_F(MidiIn, MidiparseDecodesByteSequences)
{
    struct Case {
        const char *what;
        std::vector<t_atom_long> bytes;
        Log want;
    } cases[] = {
        {"note on", {0x90, 60, 64}, {"6:1", "0:60 64"}},
        {"running status", {0x91, 60, 64, 62, 0}, {"6:2", "0:60 64", "6:2", "0:62 0"}},
        {"note off gives velocity 0", {0x80, 60, 64}, {"6:1", "0:60 0"}},
        {"pending survives a new status", {0x90, 60, 0x80, 61}, {"6:1", "0:60 0"}},
        {"poly pressure", {0xA2, 60, 10}, {"6:3", "1:60 10"}},
        {"control", {0xBF, 7, 127}, {"6:16", "2:7 127"}},
        {"program", {0xC0, 5, 6}, {"6:1", "3:5", "6:1", "3:6"}},
        {"aftertouch", {0xD1, 9}, {"6:2", "4:9"}},
        {"pitch bend keeps the high byte", {0xE0, 0x10, 0x40}, {"6:1", "5:64"}},
        {"no status yet", {60, 64}, {}},
        {"system status", {0xF0, 1, 2, 0xF7}, {}},
        {"data bytes are masked", {0xC0, -1}, {"6:1", "3:127"}},
        {"a large byte keeps its low 8 bits as status", {0x1C0, 60}, {"6:1", "3:60"}},
    };
    for (auto &c : cases) {
        t_object *x = make("midiparse");
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(outlet_count(x), 7);
        g_log.clear();
        for (t_atom_long b : c.bytes)
            typedmess(x, gensym("int"), 1, std::vector<t_atom>{L(b)}.data());
        EXPECT_EQ(g_log, c.want) << c.what;
        object_free(x);
        g_made.clear();
    }
    t_object *x = make("midiparse");
    ASSERT_NE(x, nullptr);
    // A float is truncated: 144.7 becomes status 0x90 and 60.2 becomes 60, so int 64 completes the
    // note.
    EXPECT_EQ(send(x, "float", {F(144.7)}), Log{});
    EXPECT_EQ(send(x, "float", {F(60.2)}), Log{});
    EXPECT_EQ(send(x, "int", {L(64)}), (Log{"6:1", "0:60 64"}));
    send(x, "int", {L(0x90)});
    send(x, "int", {L(60)});
    // "bang" clears the pending bytes, so the next 60 has no status to complete.
    send(x, "bang", {});
    EXPECT_EQ(send(x, "int", {L(60)}), Log{});
}

// ---- time code ---------------------------------------------------------------------------------

TEST(MidiInTimeCode, BitsFromQuarterFrameNibbles)
{
    // Not a fixture test, so it boots the kernel itself.
    nox_test_boot();
    // 01:02:03, frame 4, at 25 frames per second; the high bits of each nibble pair are masked.
    const t_atom_long q[8] = {4, 0, 3, 0, 2, 0, 1, 0};
    // Bits are (((hours*60 + minutes)*60 + seconds)*rate + frames)*80. For 01:02:03 frame 4 at 25:
    // (3723*25 + 4)*80 = 7446320.
    EXPECT_EQ(tcin_bits(q, 25), ((((1 * 60 + 2) * 60 + 3) * 25) + 4) * 80);
    const t_atom_long high[8] = {0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};
    // With every nibble at 0xF, each field keeps its own width: frames and hours 31, minutes and
    // seconds 63.
    EXPECT_EQ(tcin_bits(high, 30), ((((31 * 60 + 63) * 60 + 63) * 30) + 31) * 80);
    // Nibbles beyond 4 bits and negative ones keep only the bits of each field: frames
    // (0x...F0 | 0x24) & 0x1F = 20, seconds 0x13, minutes 0x12, hours 0x11.
    const t_atom_long wide[8] = {0x24, -1, 0x13, 0, 0x12, 0, 0x11, 0};
    EXPECT_EQ(tcin_bits(wide, 25), ((((17 * 60 + 18) * 60 + 19) * 25) + 20) * 80);
    // A frame rate too large for the result wraps instead of overflowing (no undefined result).
    const t_atom_long huge = t_atom_long(1) << 60;
    // The expected value is computed in unsigned arithmetic, which wraps, and then converted to
    // signed.
    EXPECT_EQ(tcin_bits(q, huge),
              static_cast<t_atom_long>((t_atom_ulong(3723) * t_atom_ulong(huge) + 4) * 80));
    // Creation gives no object, and class registration leaves no "tcin" class in the box
    // namespace.
    EXPECT_EQ(xtcin_new(gensym("tcin"), 0, nullptr), nullptr);
    c_tcin();
    EXPECT_EQ(class_getifloaded(gensym("box"), gensym("tcin")), nullptr);

    t_tcin x{};
    for (int i = 0; i < 8; i++)
        x.t_nibbles[i] = i + 1;
    x.t_lastframe = 7;
    x.t_lastbits = 9;
    // Unlocking clears every nibble to 0 and resets the last frame and bits to -1.
    tcin_unlock(&x);
    for (t_atom_long n : x.t_nibbles)
        EXPECT_EQ(n, 0);
    EXPECT_EQ(x.t_lastframe, -1);
    EXPECT_EQ(x.t_lastbits, -1);
    char text[256];
    // Kind 1 asks about an inlet and kind 2 about an outlet, each at index 0.
    tcin_assist(&x, nullptr, 1, 0, text);
    EXPECT_STREQ(text, " Time Code (Bits Format)");
    tcin_assist(&x, nullptr, 2, 0, text);
    EXPECT_STREQ(text, " Time Code Lock Flag");
}

} // namespace

}  // namespace midiin_test
