// The MIDI output objects, run through the loopback driver: the bytes of every class, how the
// channel chooses the port, port choice by message, menu and context menu, deleted ports, the
// host interface of a hosted device, midiout's raw bytes and midiformat's bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "internals/midiout.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_hooks.h"
#include "midisystem/sysmidi_ui.h"
#include "tests/support/model/midi_loopback.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

using nox_test::F;
using nox_test::L;
using nox_test::M;
using nox_test::S;

namespace {

// Shorthand for gensym, which returns the one interned symbol for a string; every selector, class
// name and port name below goes through it.
t_symbol *sym(const char *s)
{
    return gensym(s);
}

// Each test registers the eight classes before it makes objects, both in the fixture's SetUp and
// in the test that runs without a MIDI system.
void register_classes()
{
    bendout_initclass();
    ctlout_initclass();
    midiformat_initclass();
    noteout_initclass();
    midiout_initclass();
    pgmout_initclass();
    polyout_initclass();
    touchout_initclass();
}

// "port name: b1 b2 b3" in hex, one line per call of the driver's send function.
std::vector<std::string> take_sent()
{
    // One line per record drained from the loopback driver, in the order sent; the tests rely on
    // each call returning only what was sent since the previous one.
    std::vector<std::string> lines;
    for (const NoxMidiSent &m : nox_midi_loopback_take_sent()) {
        // A record without a port, or a port without a name, prints as "(null)" so the line can
        // still be compared.
        std::string line = (m.port && m.port->name) ? m.port->name->name : "(null)";
        line += ":";
        for (unsigned char b : m.bytes) {
            char hex[4];
            // Each byte becomes a space and two lowercase hex digits; four chars hold " xx" plus
            // the terminator.
            std::snprintf(hex, sizeof hex, " %02x", b);
            line += hex;
        }
        lines.push_back(line);
    }
    return lines;
}

// One message: a selector and its atoms.
struct Msg {
    // Selector handed to typedmess, such as "int", "in1", "port" or a bare port letter.
    const char *sel;
    std::vector<t_atom> atoms;
};

// An int message: I("in2", 17) sets the channel inlet of a channel class to 17.
Msg I(const char *sel, t_atom_long v)
{
    return {sel, {L(v)}};
}

// A float message; the cases use it to show truncation, e.g. 5.9 reaching pgmout as program 5.
Msg Fl(const char *sel, double v)
{
    return {sel, {F(v)}};
}

void send(t_object *x, const Msg &m)
{
    // An empty atom list goes out as a null pointer with a count of 0; the const_cast is there
    // only because typedmess takes a non-const array.
    typedmess(x, sym(m.sel), static_cast<long>(m.atoms.size()),
              const_cast<t_atom *>(m.atoms.empty() ? nullptr : m.atoms.data()));
}

t_object *make(const char *cls, std::vector<t_atom> args = {})
{
    // Makes the object in the "box" namespace with the given creation arguments and returns null
    // when the class refuses them. Tests inside the fixture call obj instead, so that TearDown
    // frees the object.
    return static_cast<t_object *>(
        object_new_typed(sym("box"), sym(cls), static_cast<t_atom_long>(args.size()), args.empty() ? nullptr : args.data()));
}

// The loopback driver with two more output ports: "loop out" (a, offset 0), "out b" (b, 16) and
// "out c" (c, 32), so the output channels are 1 to 48.
class MidiOut : public ::testing::Test {
  protected:
    // Starts the loopback driver, registers the classes, then adds the two ports; the assert
    // checks that offsets 0, 16 and 32 give 48 output channels. The final take_sent and console
    // clear drop anything sent or posted during setup, so each test sees only its own output.
    void SetUp() override
    {
        driver = nox_midi_loopback_start();
        ASSERT_NE(driver, nullptr);
        register_classes();
        // The driver's own output port, "loop out", is port a at offset 0.
        out_a = nox_midi_loopback_outport();
        out_b = add_outport("out b", 2, 16);
        out_c = add_outport("out c", 3, 32);
        ASSERT_EQ(sysmidi_outchans(), 48);
        take_sent();
        nox_test_console_clear();
    }

    // Frees every object made through obj, then removes the pop-up hook and object walker some
    // tests install, so neither reaches into the next test; the driver is stopped last.
    void TearDown() override
    {
        for (t_object *o : objects)
            object_free(o);
        sysmidi_setpopuphook(nullptr, nullptr);
        sysmidi_setobjectwalker(nullptr);
        nox_midi_loopback_finish();
    }

    // Creates an enabled output port with a fresh id on the loopback driver. abbrev is the port
    // letter (2 for b, 3 for c) and offset is added to the port's channels 1..16, so "out b" at 16
    // covers global channels 17..32. A failed creation returns null and sets neither field.
    t_sysmidiport *add_outport(const char *name, short abbrev, short offset)
    {
        t_sysmidiport *p =
            sysmidi_createport(sysmidi_uniqueid(), 0, sym(name), &driver->d_ob, 0, SYSMIDI_PORT_ENABLED);
        if (p) {
            p->abbrev = abbrev;
            p->offset = offset;
        }
        return p;
    }

    // Like make, but records the object so TearDown frees it; a null result is not recorded.
    t_object *obj(const char *cls, std::vector<t_atom> args = {})
    {
        t_object *x = make(cls, std::move(args));
        if (x)
            objects.push_back(x);
        return x;
    }

    t_sysmididriver *driver = nullptr;
    // Ports by letter: out_a is the driver's built-in port, the other two are added in SetUp.
    t_sysmidiport *out_a = nullptr, *out_b = nullptr, *out_c = nullptr;
    // Every object made through obj, freed in TearDown; tests that free objects themselves clear
    // this list first.
    std::vector<t_object *> objects;
};

// ---- the bytes of the channel classes ---------------------------------------------------------

struct ByteCase {
    // Shown by SCOPED_TRACE when an expectation fails.
    const char *name;
    const char *cls;
    std::vector<t_atom> args;
    // Messages sent to the new object, in order.
    std::vector<Msg> msgs;
    // The expected lines of take_sent, in order.
    std::vector<std::string> sent;
};

TEST_F(MidiOut, ChannelClassesSendTheirBytes)
{
    // Worked channels: 17 falls in out b's range and becomes local channel 17 - 16 = 1, status
    // 0x90; on the named port b, channel 20 still gives 0x93 (local 4); 1000 clips to the count
    // 48, which is out c's channel 16, status 0x9f. pgmout behaves as if clipped to 1..128 and
    // lowered by one, so 0 and 1 both send 0 and 5.9 sends 4. Any nonzero enable, such as 7, turns
    // sending back on.
    const std::vector<ByteCase> cases = {
        {"noteout velocity then pitch", "noteout", {}, {I("in1", 100), I("int", 60)}, {"loop out: 90 3c 64"}},
        {"noteout channel 17 goes to the port at offset 16",
         "noteout",
         {},
         {I("in1", 100), I("in2", 17), I("int", 60)},
         {"out b: 90 3c 64"}},
        {"noteout named port keeps it when the channel changes",
         "noteout",
         {S("b"), L(3)},
         {I("int", 60), I("in2", 20), I("int", 61)},
         {"out b: 92 3c 00", "out b: 93 3d 00"}},
        {"noteout channel 0 is channel 1, above the count is the count",
         "noteout",
         {},
         {I("in2", 0), I("int", 1), I("in2", 1000), I("int", 2)},
         {"loop out: 90 01 00", "out c: 9f 02 00"}},
        {"noteout values are clipped to 0..127",
         "noteout",
         {},
         {I("in1", 500), I("int", -3), I("in1", -1), I("int", 128)},
         {"loop out: 90 00 7f", "loop out: 90 7f 00"}},
        {"polyout key then pressure", "polyout", {}, {I("in1", 60), I("int", 30)}, {"loop out: a0 3c 1e"}},
        {"polyout key and channel arguments", "polyout", {L(5), L(18)}, {I("int", 30)}, {"out b: a1 05 1e"}},
        {"ctlout without numbers sends controller 1", "ctlout", {}, {I("int", 64)}, {"loop out: b0 01 40"}},
        {"ctlout controller argument", "ctlout", {L(7)}, {I("int", 64)}, {"loop out: b0 07 40"}},
        {"ctlout controller 0 is kept", "ctlout", {L(0)}, {I("int", 64)}, {"loop out: b0 00 40"}},
        {"ctlout controller argument is clipped", "ctlout", {L(300)}, {I("int", 1)}, {"loop out: b0 7f 01"}},
        {"ctlout after a port letter still defaults to 1", "ctlout", {S("c")}, {I("int", 2)}, {"out c: b0 01 02"}},
        {"pgmout programs 1..128 go out as 0..127",
         "pgmout",
         {},
         {I("int", 1), I("int", 0), I("int", 200), I("int", 128), Fl("float", 5.9)},
         {"loop out: c0 00", "loop out: c0 00", "loop out: c0 7f", "loop out: c0 7f", "loop out: c0 04"}},
        {"pgmout channel inlet", "pgmout", {}, {I("in1", 33), I("int", 10)}, {"out c: c0 09"}},
        {"touchout clips", "touchout", {}, {I("int", -5), I("int", 300)}, {"loop out: d0 00", "loop out: d0 7f"}},
        {"touchout channel argument", "touchout", {L(2)}, {I("int", 9)}, {"loop out: d1 09"}},
        {"bendout sends 0 then the amount",
         "bendout",
         {},
         {I("int", 64), Fl("float", 64.7), I("in1", 2), I("int", 127)},
         {"loop out: e0 00 40", "loop out: e0 00 40", "loop out: e1 00 7f"}},
        {"enable 0 stops sending, enable 1 resumes",
         "noteout",
         {},
         {I("enable", 0), I("int", 60), I("enable", 7), I("int", 61)},
         {"loop out: 90 3d 00"}},
    };
    // Each case makes a fresh object, and only that object receives messages, so take_sent after
    // the case returns just that case's lines.
    for (const ByteCase &c : cases) {
        SCOPED_TRACE(c.name);
        t_object *x = obj(c.cls, c.args);
        ASSERT_NE(x, nullptr);
        for (const Msg &m : c.msgs)
            send(x, m);
        EXPECT_EQ(take_sent(), c.sent);
    }
}

// Patch cords reach the data and channel through the extra inlets, "in1" left of "in2".
TEST_F(MidiOut, ExtraInletsMapToIn1AndIn2)
{
    struct Case {
        const char *cls;
        long inlets;
    };
    // Three inlets for the classes with a data inlet and a channel inlet after the left one, two
    // for the classes with only a channel inlet; none of them has an outlet.
    for (Case c : {Case{"noteout", 3}, Case{"polyout", 3}, Case{"ctlout", 3}, Case{"pgmout", 2}, Case{"touchout", 2},
                   Case{"bendout", 2}}) {
        SCOPED_TRACE(c.cls);
        t_object *x = obj(c.cls);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(inlet_count(x), c.inlets);
        EXPECT_EQ(outlet_count(x), 0);
        // Every inlet after the first is cold.
        for (long i = 0; i < c.inlets; ++i) {
            char cold = 0;
            // inletinfo writes a nonzero flag into cold for a cold inlet; the inlet index travels
            // in a pointer-sized argument.
            object_method(x, sym("inletinfo"), nullptr, reinterpret_cast<void *>(i), &cold);
            EXPECT_EQ(cold != 0, i != 0);
        }
    }
    t_object *x = obj("noteout");
    // Record 1 is the velocity and record 2 the channel. The float 17.9 truncates to channel 17
    // and replaces the 40, so the note goes to out b as local channel 1 with velocity 100 (0x64).
    inlet_int(static_cast<t_inlet *>(inlet_nth(x, 1)), 100);
    inlet_int(static_cast<t_inlet *>(inlet_nth(x, 2)), 40);
    inlet_float(static_cast<t_inlet *>(inlet_nth(x, 2)), 17.9);
    send(x, I("int", 60));
    EXPECT_EQ(take_sent(), std::vector<std::string>{"out b: 90 3c 64"});

    // pgmout's only extra inlet is its channel: 34 lies in out c's range and gives local channel
    // 2, status 0xc1, and program 1 goes out as 0.
    t_object *p = obj("pgmout");
    inlet_int(static_cast<t_inlet *>(inlet_nth(p, 1)), 34);
    send(p, I("int", 1));
    EXPECT_EQ(take_sent(), std::vector<std::string>{"out c: c1 00"});
}

// ---- choosing the port -------------------------------------------------------------------------

TEST_F(MidiOut, PortMessagesChooseByNameOrLetter)
{
    t_object *x = obj("noteout");
    // The object's memory is read as t_stdout to check the chosen port, its letter and whether it
    // was named.
    auto *r = reinterpret_cast<t_stdout *>(x);
    // "port" with a full name picks that port and also stores its letter, 3 for c.
    send(x, {"port", {S("out c")}});
    EXPECT_EQ(r->s_port, out_c);
    EXPECT_EQ(r->s_abbrev, 3);
    // A named port no longer follows the channel.
    send(x, I("in2", 17));
    // By range, channel 17 would pick out b; the named port keeps out c, and 17 becomes local
    // channel 1.
    send(x, I("int", 60));
    EXPECT_EQ(take_sent(), std::vector<std::string>{"out c: 90 3c 00"});
    // A letter as the selector chooses too; a name that matches nothing changes nothing.
    send(x, {"b", {}});
    EXPECT_EQ(r->s_port, out_b);
    EXPECT_EQ(r->s_abbrev, 2);
    send(x, {"port", {S("no such port")}});
    // "zz" is neither a letter of an existing port nor a port name, so, like the unknown name
    // before it, it leaves out b in place.
    send(x, {"zz", {}});
    EXPECT_EQ(r->s_port, out_b);

    t_object *m = obj("midiout");
    // midiout keeps its state in a t_midiout and starts on the first port.
    auto *mr = reinterpret_cast<t_midiout *>(m);
    EXPECT_EQ(mr->m_port, out_a);
    send(m, {"port", {S("c")}});
    EXPECT_EQ(mr->m_port, out_c);
    EXPECT_EQ(mr->m_abbrev, 3);
    // A full port name used as the selector also chooses the port for midiout.
    send(m, {"out b", {}});
    EXPECT_EQ(mr->m_port, out_b);
    send(m, {"port", {S("q")}});
    EXPECT_EQ(mr->m_port, out_b);
}

TEST_F(MidiOut, MidioutPortFromArguments)
{
    struct Case {
        std::vector<t_atom> args;
        t_sysmidiport *port;
    };
    // Each case makes a fresh midiout with the arguments and checks which port it holds.
    const std::vector<Case> cases = {
        {{}, out_a},
        {{S("b")}, out_b},
        {{S("out c")}, out_c},
        {{S("nothing like it")}, out_a}, // an unknown name parses to the first port
        {{S("c"), L(5)}, out_c},         // numbers after the port are read but unused
    };
    for (const Case &c : cases) {
        t_object *m = obj("midiout", c.args);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(reinterpret_cast<t_midiout *>(m)->m_port, c.port);
    }
}

// The pop-up menu: channel objects offer "All Devices by Channel" (id 1), a separator and the
// ports from id 3; midiout offers the ports from id 1.
long g_choice = 0;
// The item texts of the last menu shown, with a null text recorded as "-" for a separator;
// g_choice is the id the hook answers, and 0 means cancelled.
std::vector<std::string> g_menu;

// The pop-up hook: it records the menu and answers with g_choice, as if the user had picked that
// item.
long choose(const t_sysmidi_popupmenu *menu)
{
    g_menu.clear();
    for (long i = 0; i < menu->count; ++i)
        g_menu.push_back(menu->items[i].text ? menu->items[i].text->name : "-");
    return g_choice;
}

TEST_F(MidiOut, DoubleClickOpensThePortMenu)
{
    // With the hook installed, dblclick shows its menu through choose; TearDown removes the hook.
    sysmidi_setpopuphook(choose, nullptr);
    t_object *x = obj("noteout");
    auto *r = reinterpret_cast<t_stdout *>(x);

    // Ids count from 1: 1 is All Devices by Channel, 2 the separator, 3 to 5 the ports, so 4 is
    // out b and the object becomes named.
    g_choice = 4; // the second port
    object_method(x, sym("dblclick"));
    EXPECT_EQ(g_menu, (std::vector<std::string>{"All Devices by Channel", "-", "loop out", "out b", "out c"}));
    EXPECT_EQ(r->s_port, out_b);
    EXPECT_EQ(r->s_named, 1);
    // Channel 33 would pick out c by range; the port stays out b while it is named.
    send(x, I("in2", 33));
    EXPECT_EQ(r->s_port, out_b);

    g_choice = 0; // cancelled: nothing changes
    object_method(x, sym("dblclick"));
    EXPECT_EQ(r->s_port, out_b);

    // Id 1 unnames the port; the channel 33 set earlier then picks out c at the send and gives
    // local channel 1, status 0x90.
    g_choice = 1; // every port: the channel chooses again at the next send
    object_method(x, sym("dblclick"));
    EXPECT_EQ(r->s_named, 0);
    send(x, I("int", 5));
    EXPECT_EQ(take_sent(), std::vector<std::string>{"out c: 90 05 00"});

    t_object *m = obj("midiout");
    // midiout has no All Devices entry or separator, so its ids 1 to 3 are the ports and 3 is out
    // c.
    g_choice = 3;
    object_method(m, sym("dblclick"));
    EXPECT_EQ(g_menu, (std::vector<std::string>{"loop out", "out b", "out c"}));
    EXPECT_EQ(reinterpret_cast<t_midiout *>(m)->m_port, out_c);
}

// Asks the object for its context-menu items; the object allocates the array and the caller frees
// it with sysmem_freeptr. If the object fills in nothing, items stays null and the result is
// empty.
std::vector<std::string> enumerate(t_object *x)
{
    long count = 0;
    t_symbol **items = nullptr;
    object_method(x, sym("objectspecific_enumerate"), &count, &items);
    std::vector<std::string> out;
    for (long i = 0; items && i < count; ++i)
        out.push_back(items[i]->name);
    if (items)
        sysmem_freeptr(items);
    return out;
}

TEST_F(MidiOut, ContextMenuItems)
{
    // A ctlout named to out b: its list opens with a separator, and the current choice carries a
    // leading "!", here out b.
    t_object *x = obj("ctlout", {S("b")});
    auto *r = reinterpret_cast<t_stdout *>(x);
    EXPECT_EQ(enumerate(x), (std::vector<std::string>{"-", "All Devices by Channel", "-", "loop out", "!out b", "out c"}));
    // Item indexes are positions in that list, so 5 is out c.
    object_method(x, sym("objectspecific_itemchosen"), reinterpret_cast<void *>(5L));
    EXPECT_EQ(r->s_port, out_c);
    EXPECT_EQ(r->s_named, 1);
    // Separators and items past the list change nothing.
    for (long item : {0L, 2L, 6L, 99L}) {
        object_method(x, sym("objectspecific_itemchosen"), reinterpret_cast<void *>(item));
        EXPECT_EQ(r->s_port, out_c);
    }
    // Item 1 goes back to choosing by channel: no port is held until the next send, and the "!"
    // moves to All Devices by Channel.
    object_method(x, sym("objectspecific_itemchosen"), reinterpret_cast<void *>(1L));
    EXPECT_EQ(r->s_named, 0);
    EXPECT_EQ(r->s_port, nullptr);
    EXPECT_EQ(enumerate(x)[1], "!All Devices by Channel");

    t_object *m = obj("midiout");
    // midiout's list is a separator followed by the ports, with the current port, the first one,
    // marked; index 2 is out b, and index 0, the separator, changes nothing.
    EXPECT_EQ(enumerate(m), (std::vector<std::string>{"-", "!loop out", "out b", "out c"}));
    object_method(m, sym("objectspecific_itemchosen"), reinterpret_cast<void *>(2L));
    EXPECT_EQ(reinterpret_cast<t_midiout *>(m)->m_port, out_b);
    object_method(m, sym("objectspecific_itemchosen"), reinterpret_cast<void *>(0L));
    EXPECT_EQ(reinterpret_cast<t_midiout *>(m)->m_port, out_b);
}

// ---- deleted ports -----------------------------------------------------------------------------

std::vector<t_object *> *g_walked = nullptr;

// The object walker given to the MIDI system. It visits each object in g_walked, and through it a
// port deletion reaches the objects that must be told.
void walk(t_sysmidi_objectvisitor visit, void *arg)
{
    for (t_object *o : *g_walked)
        visit(o, arg);
}

TEST_F(MidiOut, DeletedPortFallsBackToItsLetterOrTheFirstPort)
{
    // A second port with the letter c stands behind "out c".
    t_sysmidiport *out_d = add_outport("out d", 3, 48);
    // Chosen by the letter c, so it is named and carries letter 3, which out d also has.
    t_object *byletter = obj("noteout", {S("c")});
    t_object *bychannel = obj("noteout", {L(20)});   // "out b", not named, no letter
    t_object *raw = obj("midiout", {S("out c")});     // a name takes the port's letter too
    t_object *rawnoletter = obj("midiout");
    t_object *other = obj("bendout", {S("a")});
    // Index 2 of midiout's context menu is out b; this object got its port only through that menu.
    object_method(rawnoletter, sym("objectspecific_itemchosen"), reinterpret_cast<void *>(2L)); // "out b"
    ASSERT_EQ(reinterpret_cast<t_midiout *>(rawnoletter)->m_port, out_b);
    // The walker visits every object the fixture made, including those holding other ports; each
    // must leave its port alone when the deleted port is not the one it holds.
    g_walked = &objects;
    sysmidi_setobjectwalker(walk);

    auto port = [](t_object *x) { return reinterpret_cast<t_stdout *>(x)->s_port; };
    auto rawport = [](t_object *x) { return reinterpret_cast<t_midiout *>(x)->m_port; };

    // out d shares letter 3, so both objects that got out c by letter or by name move to out d,
    // and the noteout stays named; the bendout on out a is untouched.
    sysmidi_deleteport(sym("out c"), 0);
    EXPECT_EQ(port(byletter), out_d);
    EXPECT_EQ(reinterpret_cast<t_stdout *>(byletter)->s_named, 1);
    EXPECT_EQ(rawport(raw), out_d);
    EXPECT_EQ(port(other), out_a);

    // The unnamed channel object on out b has no letter to fall back on and goes to the first
    // port, still choosing by channel afterwards.
    sysmidi_deleteport(sym("out b"), 0);
    EXPECT_EQ(port(bychannel), out_a);
    EXPECT_EQ(reinterpret_cast<t_stdout *>(bychannel)->s_named, 0);
    EXPECT_EQ(rawport(rawnoletter), out_a);

    // Told directly of a port it does not hold: nothing changes.
    object_method(other, sym("outportdeleted"), out_d);
    EXPECT_EQ(port(other), out_a);

    // The letter names no port any more: the first port.
    sysmidi_deleteport(sym("out d"), 0);
    EXPECT_EQ(port(byletter), out_a);
    EXPECT_EQ(rawport(raw), out_a);

    // With no output port left the objects hold none and drop their messages.
    sysmidi_deleteport(sym("loop out"), 0);
    for (t_object *x : {byletter, bychannel, other})
        EXPECT_EQ(port(x), nullptr);
    for (t_object *x : {raw, rawnoletter})
        EXPECT_EQ(rawport(x), nullptr);
    // Every object, each now holding no port, is sent an int, and none of them reaches the driver.
    for (t_object *x : objects)
        send(x, I("int", 1));
    EXPECT_TRUE(take_sent().empty());
}

// Without a walker the objects keep the deleted record, which the MIDI system keeps too: sending
// to it does nothing.
TEST_F(MidiOut, UntoldObjectsSendNothingToADeletedPort)
{
    // Named to out b, and never told of the deletion because no walker is set, so it still holds
    // the deleted record.
    t_object *x = obj("noteout", {S("b")});
    sysmidi_deleteport(sym("out b"), 0);
    send(x, I("int", 60));
    EXPECT_TRUE(take_sent().empty());
}

// ---- the host interface of a hosted device -----------------------------------------------------

struct t_plugif {
    t_object ob;
    // Read through the "plugcontext" attribute; with 0 the interface gives no port, as the end of
    // the hosted test shows.
    t_atom_long context;
    // The port handed out by midioutport; it may be null.
    t_sysmidiport *port;
    // Counts the midioutport calls, so the test can see when the host is asked.
    long asked;
};

// Made once by make_host_classes and reused if the test runs again in the same process.
t_noxclass *g_plugif_class = nullptr;
t_noxclass *g_patcher_class = nullptr;

// The "midioutport" method: it counts the call and returns the stored port.
t_sysmidiport *plugif_outport(t_plugif *x)
{
    ++x->asked;
    return x->port;
}

// Registers the interface class, with its attribute and method, and a bare class for the host
// patcher, both in the "nobox" namespace; the early return keeps a second call from registering
// them again.
void make_host_classes()
{
    if (g_plugif_class)
        return;
    t_noxclass *c = class_new("nox_test_plugif", nullptr, nullptr, sizeof(t_plugif), nullptr, 0);
    class_addattr(c, attr_offset_new("plugcontext", sym("long"), 0, nullptr, nullptr, offsetof(t_plugif, context)));
    class_addmethod(c, M(plugif_outport), "midioutport", atomtype_private, 0);
    class_register(sym("nobox"), c);
    g_plugif_class = c;
    g_patcher_class = class_new("nox_test_hostpatcher", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_register(sym("nobox"), g_patcher_class);
}

TEST_F(MidiOut, HostedDeviceTakesItsPortFromTheHost)
{
    make_host_classes();
    // The interface is in a plug-in context and offers out c.
    auto *iface = static_cast<t_plugif *>(object_alloc(g_plugif_class));
    iface->context = 1;
    iface->port = out_c;
    auto *patcher = static_cast<t_object *>(object_alloc(g_patcher_class));
    // The patcher carries the interface in its obex under "##pluginterface##".
    object_obex_storeflags(patcher, sym("##pluginterface##"), &iface->ob, HASHTAB_FLAG_KEEP);

    // The two objects made while "#P" points at the host patcher belong to it; the previous value
    // is restored right after, so later objects are unaffected.
    t_symbol *p = sym("#P");
    t_object *saved = p->thing;
    p->thing = patcher;
    t_object *x = obj("noteout", {S("b")});
    t_object *m = obj("midiout");
    p->thing = saved;
    ASSERT_NE(x, nullptr);
    ASSERT_NE(m, nullptr);
    auto *r = reinterpret_cast<t_stdout *>(x);
    auto *mr = reinterpret_cast<t_midiout *>(m);
    EXPECT_EQ(r->s_port, nullptr); // the named port is not taken
    EXPECT_EQ(mr->m_port, nullptr);

    // The first send of each object asks the host, so two sends give two questions, and both go to
    // out c; midiout passes 0xf8 through as a single byte.
    send(x, I("int", 60));
    send(m, I("int", 0xF8));
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"out c: 90 3c 00", "out c: f8"}));
    EXPECT_EQ(iface->asked, 2);
    send(x, I("int", 61)); // the port is kept: no second question
    EXPECT_EQ(iface->asked, 2);
    // Drops the note 61 so the checks below start empty.
    take_sent();

    // Port messages, letters, double-clicks and midiout's context menu are ignored.
    sysmidi_setpopuphook(choose, nullptr);
    // Had a menu been shown, id 3 would be loop out for the noteout and out c for the midiout.
    g_choice = 3;
    send(x, {"port", {S("a")}});
    send(x, {"b", {}});
    object_method(x, sym("dblclick"));
    send(m, {"port", {S("a")}});
    object_method(m, sym("dblclick"));
    EXPECT_EQ(r->s_port, out_c);
    EXPECT_EQ(mr->m_port, out_c);
    // A hosted midiout offers no context-menu items.
    EXPECT_TRUE(enumerate(m).empty());

    // A deleted port leaves no fall-back: the host is asked again at the next send.
    iface->port = out_b;
    object_method(x, sym("outportdeleted"), out_c);
    object_method(m, sym("outportdeleted"), out_c);
    EXPECT_EQ(r->s_port, nullptr);
    EXPECT_EQ(mr->m_port, nullptr);
    send(x, I("int", 62));
    EXPECT_EQ(take_sent(), std::vector<std::string>{"out b: 90 3e 00"});

    // An interface that has left its plug-in context gives no port.
    iface->context = 0;
    // The host is asked but gives no port, so nothing is sent.
    send(m, I("int", 1));
    EXPECT_EQ(take_sent(), std::vector<std::string>{});

    // The objects are freed before the patcher and interface they were made under, and the list is
    // cleared so TearDown does not free them again.
    for (t_object *o : objects)
        object_free(o);
    objects.clear();
    object_free(patcher);
    object_free(iface);
}

// ---- midiout -----------------------------------------------------------------------------------

TEST_F(MidiOut, MidioutSendsRawBytesUnclipped)
{
    t_object *m = obj("midiout");
    send(m, I("int", 0x90));
    // 60.8 truncates to 60, sent as 0x3c.
    send(m, Fl("float", 60.8));
    send(m, I("int", 300)); // not clipped: the driver gets 300 (its low byte recorded)
    // From a list, only the int atoms go out, each as its own send: the symbol and the float 2.5
    // are skipped, giving 90, 3c and 40.
    send(m, {"list", {L(0x90), L(60), S("x"), F(2.5), L(64)}});
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"loop out: 90", "loop out: 3c", "loop out: 2c", "loop out: 90",
                                                     "loop out: 3c", "loop out: 40"}));
    // While disabled, neither single ints nor lists reach the driver.
    send(m, I("enable", 0));
    send(m, I("int", 1));
    send(m, {"list", {L(1), L(2)}});
    EXPECT_TRUE(take_sent().empty());

    // A patch cord's list reaches "list" too.
    send(m, I("enable", 1));
    t_atom l[2] = {L(0xB0), L(7)};
    // Called directly with the "list" selector, stdlist sends the two ints just as the list
    // message does.
    stdlist(m, sym("list"), 2, l);
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"loop out: b0", "loop out: 07"}));

    // "info" posts the port listing while a driver is loaded.
    nox_test_console_clear();
    send(m, {"info", {}});
    EXPECT_TRUE(nox_test_console_contains("output ports"));
}

// ---- midiformat --------------------------------------------------------------------------------

struct t_collector {
    t_object ob;
    // Points at the fixture's got vector; every int the collector receives is appended there.
    std::vector<t_atom_long> *got;
};

// Registered on the first MidiFormat SetUp and reused afterwards.
t_noxclass *g_collector_class = nullptr;

void collector_int(t_collector *x, t_atom_long v)
{
    x->got->push_back(v);
}

// Adds a collector behind midiformat's outlet, so each byte midiformat sends arrives as one int in
// got.
class MidiFormat : public MidiOut {
  protected:
    void SetUp() override
    {
        MidiOut::SetUp();
        if (!g_collector_class) {
            g_collector_class = class_new("nox_test_collector", nullptr, nullptr, sizeof(t_collector), nullptr, 0);
            class_addmethod(g_collector_class, M(collector_int), "int", atomtype_long, 0);
            class_register(sym("nobox"), g_collector_class);
        }
        // A fresh collector for each test, pointed at this test's got.
        collector = static_cast<t_collector *>(object_alloc(g_collector_class));
        collector->got = &got;
    }
    void TearDown() override
    {
        // The midiformat objects are freed first and the list cleared, so the base TearDown does
        // not free them again; then the collector, then the base teardown stops the driver.
        for (t_object *o : objects)
            object_free(o);
        objects.clear();
        object_free(collector);
        MidiOut::TearDown();
    }

    // Makes a midiformat with the arguments and connects its first outlet to the collector.
    t_object *format(std::vector<t_atom> args)
    {
        t_object *x = obj("midiformat", std::move(args));
        if (x)
            outlet_add(outlet_nth(x, 0), collector);
        return x;
    }

    // Returns the ints received so far and leaves got empty, so each case sees only its own bytes.
    std::vector<t_atom_long> take()
    {
        std::vector<t_atom_long> v;
        v.swap(got);
        return v;
    }

    t_collector *collector = nullptr;
    std::vector<t_atom_long> got;
};

TEST_F(MidiFormat, BuildsTheBytesOfEachInlet)
{
    struct Case {
        const char *name;
        std::vector<t_atom> args;
        const char *sel;
        std::vector<t_atom> atoms;
        std::vector<t_atom_long> out;
    };
    // The creation argument is the channel, so 2 gives 0xe1 and 16 gives 0xbf. List data truncates
    // (64.5 to 64) and a symbol reads as 0; program and aftertouch values pass unclipped (300,
    // -2); channel 17 wraps to nibble 0; a list of fewer than two atoms sends nothing; bend's
    // first data byte is 0 at 64 and 65 and 4 at 66.
    const std::vector<Case> cases = {
        {"bend above 65", {L(2)}, "in6", {L(66)}, {0xE1, 4, 66}},
        {"bend at 64", {L(2)}, "in6", {L(64)}, {0xE1, 0, 64}},
        {"bend at 65", {}, "in6", {L(65)}, {0xE0, 0, 65}},
        {"note list with a float", {L(2)}, "in1", {L(60), F(64.5)}, {0x91, 60, 64}},
        {"poly list with a symbol", {}, "in2", {L(60), S("x")}, {0xA0, 60, 0}},
        {"control list, extra atoms ignored", {L(16)}, "in3", {L(7), L(100), L(5)}, {0xBF, 7, 100}},
        {"short list does nothing", {}, "in1", {L(60)}, {}},
        {"program unclipped", {}, "in4", {L(300)}, {0xC0, 300}},
        {"aftertouch", {L(3)}, "in5", {L(-2)}, {0xD2, -2}},
        {"channel 17 wraps to nibble 0", {L(17)}, "in4", {L(1)}, {0xC0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        t_object *x = format(c.args);
        ASSERT_NE(x, nullptr);
        send(x, {c.sel, c.atoms});
        EXPECT_EQ(take(), c.out);
    }
}

TEST_F(MidiFormat, ChannelInletSetsEveryStatus)
{
    t_object *x = format({L(2)});
    for (t_atom_long v : {16L, 0L, -16L}) { // (v - 1) mod 16 is 15 for all three
        SCOPED_TRACE(v);
        // The channel inlet changes the status of all six message kinds: with each of the three
        // values, every status ends in nibble 0xf, and bend 1 gives 0xef, 0, 1.
        send(x, I("in7", v));
        send(x, {"in1", {L(1), L(2)}});
        send(x, {"in2", {L(1), L(2)}});
        send(x, {"in3", {L(1), L(2)}});
        send(x, I("in4", 1));
        send(x, I("in5", 1));
        send(x, I("in6", 1));
        EXPECT_EQ(take(), (std::vector<t_atom_long>{0x9F, 1, 2, 0xAF, 1, 2, 0xBF, 1, 2, 0xCF, 1, 0xDF, 1, 0xEF, 0, 1}));
    }
}

// Seven inlets, "in1" leftmost (the class has no inlet of its own, so the box's inlet k is inlet
// record k + 1); lists reach the first three, ints (and floats) the others. Only the channel inlet
// is cold. With a midiout behind it the bytes reach the port.
TEST_F(MidiFormat, InletsAndMidiout)
{
    t_object *x = format({});
    ASSERT_EQ(inlet_count(x), 7);
    auto inlet = [x](long k) { return static_cast<t_inlet *>(inlet_nth(x, k + 1)); };
    t_atom pair[2] = {L(60), L(100)};
    // The same pair sent to inlet 0 and to inlet 2 gives a note, 0x90 60 100, and a control
    // change, 0xb0 60 100.
    inlet_list(inlet(0), sym("list"), 2, pair);
    inlet_list(inlet(2), sym("list"), 2, pair);
    // Channel 5 set through the cold inlet sends nothing by itself but makes the following program
    // change 0xc4; the float 9.7 reaches the program inlet as 9.
    inlet_int(inlet(6), 5);
    inlet_float(inlet(3), 9.7);
    EXPECT_EQ(take(), (std::vector<t_atom_long>{0x90, 60, 100, 0xB0, 60, 100, 0xC4, 9}));
    for (long i = 0; i < 7; ++i) {
        char cold = 0;
        object_method(x, sym("inletinfo"), nullptr, reinterpret_cast<void *>(i), &cold);
        EXPECT_EQ(cold != 0, i == 6);
    }

    // A midiout on out b joins the collector on the outlet and receives each byte as its own int,
    // so a bend of 70 arrives as three single-byte sends; 0x46 is 70, and the channel 5 set above
    // still gives 0xe4.
    t_object *m = obj("midiout", {S("b")});
    outlet_add(outlet_nth(x, 0), m);
    send(x, I("in6", 70));
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"out b: e4", "out b: 0c", "out b: 46"}));
}

// ---- descriptions and errors -------------------------------------------------------------------

TEST_F(MidiOut, AssistTexts)
{
    struct Case {
        const char *cls;
        long kind; // 1 inlet, 2 outlet
        long index;
        const char *text; // "" for none
    };
    // Each text starts with a space; an index past the last inlet, or an outlet of a class without
    // one, leaves the buffer empty.
    const std::vector<Case> cases = {
        {"noteout", 1, 0, " Pitch"},
        {"noteout", 1, 1, " Velocity (0 for Note-off)"},
        {"noteout", 1, 2, " MIDI Channel"},
        {"noteout", 1, 3, ""},
        {"polyout", 1, 0, " Key Pressure"},
        {"polyout", 1, 1, " Key Number"},
        {"ctlout", 1, 0, " Controller Value"},
        {"ctlout", 1, 1, " Controller Number"},
        {"ctlout", 1, 2, " MIDI Channel"},
        {"pgmout", 1, 0, " Program Change"},
        {"pgmout", 1, 1, " MIDI Channel"},
        {"pgmout", 1, 2, ""},
        {"touchout", 1, 0, " After Touch"},
        {"bendout", 1, 0, " Pitch Bend Amount"},
        {"bendout", 1, 1, " MIDI Channel"},
        {"bendout", 2, 0, ""},
        {"midiout", 1, 0, " Raw MIDI Messages"},
        {"midiformat", 1, 0, " Note-on or Note-off (list: Pitch, Velocity)"},
        {"midiformat", 1, 1, " Poly Key Pressure (list: Key, Value)"},
        {"midiformat", 1, 2, " Control Change (list: Controller Number, Value)"},
        {"midiformat", 1, 3, " Program Change"},
        {"midiformat", 1, 4, " After Touch"},
        {"midiformat", 1, 5, " Pitch Bend"},
        {"midiformat", 1, 6, " Set MIDI Channel"},
        {"midiformat", 2, 0, " MIDI Message Output"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(c.kind) + " " + std::to_string(c.index));
        t_object *x = obj(c.cls);
        ASSERT_NE(x, nullptr);
        // The buffer starts as an empty string, so a class that writes nothing compares equal to
        // "".
        char text[256] = "";
        // assist gets the kind and the index as pointer-sized values and writes into the text
        // buffer.
        object_method(x, sym("assist"), nullptr, reinterpret_cast<void *>(c.kind), reinterpret_cast<void *>(c.index),
                      text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(MidiOut, BadArgumentMakesNoObject)
{
    // For each class, a symbol followed by a float is refused: no object is made, and the console
    // carries "<class>: bad argument".
    for (const char *cls : {"noteout", "ctlout", "midiout"}) {
        SCOPED_TRACE(cls);
        nox_test_console_clear();
        // make rather than obj, since a null result has nothing to free.
        EXPECT_EQ(make(cls, {S("a"), F(1.5)}), nullptr);
        EXPECT_TRUE(nox_test_console_contains(std::string(cls) + ": bad argument"));
    }
}

// Without a MIDI system the objects are made and drop what they get.
TEST(MidiOutNoSystem, ObjectsWorkWithoutPorts)
{
    // Boots the test kernel, then finishes the loopback driver so that no MIDI system instance
    // exists when the classes are registered.
    nox_test_boot();
    nox_midi_loopback_finish();
    register_classes();
    ASSERT_EQ(sysmidi_getinstance(), nullptr);
    for (const char *cls : {"noteout", "polyout", "ctlout", "pgmout", "touchout", "bendout", "midiout"}) {
        SCOPED_TRACE(cls);
        // Port letter b and channel 3 name no existing port here; creation still succeeds.
        t_object *x = make(cls, {S("b"), L(3)});
        ASSERT_NE(x, nullptr);
        // Each object gets data, a note, a port message and a double-click; none of these reaches
        // the driver, and the context menu is empty.
        send(x, I("in1", 1000));
        send(x, I("int", 60));
        send(x, {"port", {S("a")}});
        object_method(x, sym("dblclick"));
        EXPECT_TRUE(enumerate(x).empty());
        // Freed in the loop, since a plain TEST has no fixture list for TearDown.
        object_free(x);
    }
    EXPECT_TRUE(nox_midi_loopback_take_sent().empty());
}

// A MIDI system whose output ports are all gone answers a channel count of 0; channels still clip
// to 1..16, never to channel 0 (which would give status channel 15 and a negative port offset).
TEST_F(MidiOut, ChannelsClipToSixteenWithoutOutputPorts)
{
    // Deleting all three output ports leaves a channel count of 0.
    for (const char *name : {"loop out", "out b", "out c"})
        sysmidi_deleteport(sym(name), 0);
    ASSERT_EQ(sysmidi_outchans(), 0);
    struct Case {
        const char *cls;
        std::vector<t_atom> args;
        std::vector<Msg> msgs;
        unsigned short chan;
        unsigned short status;
    };
    // chan is the channel clipped to 1..16 and status its byte: 20 clips to 16 (0x9f) and 0 to 1
    // (0x90). ctlout's second argument, 40, is the channel and becomes 16; bendout's channel inlet
    // at 100 gives 16, and pgmout's at -4 gives 1. No object holds a port.
    const std::vector<Case> cases = {
        {"noteout", {}, {}, 1, 0x90},
        {"noteout", {L(3)}, {}, 3, 0x92},
        {"noteout", {L(20)}, {}, 16, 0x9F},
        {"noteout", {L(5)}, {I("in2", 0)}, 1, 0x90},
        {"ctlout", {L(7), L(40)}, {}, 16, 0xBF},
        {"bendout", {}, {I("in1", 100)}, 16, 0xEF},
        {"pgmout", {}, {I("in1", -4)}, 1, 0xC0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cls);
        // make rather than obj, so each object is freed at the end of its case.
        t_object *x = make(c.cls, c.args);
        ASSERT_NE(x, nullptr);
        for (const Msg &m : c.msgs)
            send(x, m);
        auto *r = reinterpret_cast<t_stdout *>(x);
        EXPECT_EQ(r->s_chan, c.chan);
        EXPECT_EQ(r->s_status, c.status);
        EXPECT_EQ(r->s_port, nullptr);
        object_free(x);
    }
}

} // namespace
