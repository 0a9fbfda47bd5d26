// send, receive and value on the named buses: delivery by name, moving a receive, the shared
// stored value, the preset records collected through a send, the hosting device's report and the
// errors of names held by other objects.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/bus.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "internals/buses.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

using nox_kernel_internal::as_method;
using nox_test::OutletRecorder;
using nox_test::assist;
using nox_test::box_new;
using nox_test::send;

namespace {

using Log = std::vector<std::string>;

// Boots the built-ins and clears the console, so each test's console checks see only its own
// posts.
class BusesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
    }
};

// Null entries are skipped, so the results of failed creations can be passed in as they are.
void free_all(std::initializer_list<t_object *> objects)
{
    for (t_object *x : objects)
        if (x)
            object_free(x);
}

} // namespace

TEST_F(BusesTest, SendReachesEveryReceiveOfItsName)
{
    // One send and two receives of the same name, using both the short and the long class name.
    t_object *r1 = box_new("r buses_foo"), *r2 = box_new("receive buses_foo"), *s = box_new("s buses_foo");
    ASSERT_TRUE(r1 && r2 && s);
    OutletRecorder rec;
    rec.attach(r1);
    rec.attach(r2);
    for (const char *m : {"5", "2.5", "bang", "1 2", "foo 3", "symbol x"})
        send(s, m);
    Log got = rec.take();
    // Six messages sent to two receives give twelve entries. The order across the receives is not
    // fixed, so each entry is looked up rather than compared in sequence.
    EXPECT_EQ(got.size(), 12u);
    for (const char *m : {"0: 5", "1: 5", "0: 2.5", "1: 2.5", "0: bang", "1: bang", "0: list 1 2", "1: list 1 2",
                          "0: foo 3", "1: foo 3", "0: symbol x", "1: symbol x"})
        EXPECT_NE(std::find(got.begin(), got.end(), m), got.end()) << m;
    EXPECT_EQ(inlet_count(r1), 0) << "a named receive has no inlet";
    EXPECT_EQ(assist(s, 1, 0), "Message to Send to receive buses_foo");
    EXPECT_EQ(assist(r1, 2, 0), "Message Received from send buses_foo");
    free_all({s, r1, r2});
    // Freeing the last of the three objects clears the symbol's thing.
    EXPECT_EQ(gensym("buses_foo")->thing, nullptr) << "the last user releases the bus";
    for (const char *cls : {"send", "receive"}) {
        // Both the send class and the receive class have a dblclick method labelled "Show Others".
        t_object *mo = class_getmethod_object(class_findbyname(gensym("box"), gensym(cls)), gensym("dblclick"));
        ASSERT_NE(mo, nullptr) << cls;
        EXPECT_EQ(object_attr_getsym(mo, gensym("label")), gensym("Show Others")) << cls;
    }
}

TEST_F(BusesTest, UnnamedReceiveWaitsForSet)
{
    // A receive with no name gets one inlet, which takes "set".
    t_object *r = box_new("r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(inlet_count(r), 1);
    EXPECT_EQ(assist(r, 1, 0), "set Changes Receive Source (currently not assigned)");
    EXPECT_EQ(assist(r, 2, 0), "Message Received from send ");
    t_object *s = box_new("s buses_set");
    OutletRecorder rec(r);
    send(s, "1");
    EXPECT_TRUE(rec.take().empty());

    send(r, "set buses_set");
    // Queued work is run after each set and before the next send.
    sched_dequeue();
    send(s, "2");
    EXPECT_EQ(rec.take(), (Log{"0: 2"}));
    EXPECT_EQ(assist(r, 1, 0), "set Changes Receive Source (currently buses_set)");

    // Setting the same name changes nothing; another name moves the receive.
    send(r, "set buses_set");
    sched_dequeue();
    send(s, "3");
    EXPECT_EQ(rec.take(), (Log{"0: 3"}));
    t_object *s2 = box_new("s buses_other");
    send(r, "set buses_other");
    sched_dequeue();
    send(s, "4");
    send(s2, "5");
    EXPECT_EQ(rec.take(), (Log{"0: 5"}));

    // A name held by another kind of object: the receive stays where it is.
    t_object *holder = box_new("int");
    gensym("buses_taken")->thing = holder;
    send(r, "set buses_taken");
    sched_dequeue();
    EXPECT_TRUE(nox_test_console_contains("buses_taken: already exists"));
    // The refused set leaves the receive on buses_other, so 6 still arrives.
    send(s2, "6");
    EXPECT_EQ(rec.take(), (Log{"0: 6"}));
    gensym("buses_taken")->thing = nullptr;

    // "set" with no name detaches the receive, and nothing from any send reaches it.
    send(r, "set");
    sched_dequeue();
    send(s2, "7");
    EXPECT_TRUE(rec.take().empty());
    EXPECT_EQ(assist(r, 1, 0), "set Changes Receive Source (currently not assigned)");
    free_all({s, s2, r, holder});
}

// Creation fails for each of the three classes while the name's thing is another object. A value
// also fails with no name, or with a number where the name should be.
TEST_F(BusesTest, NamesHeldByOtherObjectsAreRefused)
{
    t_object *holder = box_new("int");
    gensym("buses_held")->thing = holder;
    EXPECT_EQ(box_new("s buses_held"), nullptr);
    EXPECT_EQ(box_new("r buses_held"), nullptr);
    EXPECT_EQ(box_new("v buses_held"), nullptr);
    EXPECT_TRUE(nox_test_console_contains("buses_held: already exists"));
    gensym("buses_held")->thing = nullptr;
    object_free(holder);

    nox_test_console_clear();
    EXPECT_EQ(box_new("value"), nullptr);
    EXPECT_EQ(box_new("v 5"), nullptr);
    EXPECT_TRUE(nox_test_console_contains("value: new: missing or bad arguments"));
}

TEST_F(BusesTest, ValueSharesOneStoredMessage)
{
    struct Case {
        const char *store;
        Log out;
    };
    // Each stored message, including a bare selector such as "foo", comes back unchanged on a bang
    // from the other value.
    const std::vector<Case> cases = {
        {"7", {"0: 7"}},
        {"2.5", {"0: 2.5"}},
        {"symbol abc", {"0: symbol abc"}},
        {"foo 3", {"0: foo 3"}},
        {"foo", {"0: foo"}},
        {"1 2 3", {"0: list 1 2 3"}},
    };
    // The first value's extra arguments, 1 2, become the stored message of the name.
    t_object *a = box_new("v buses_x 1 2"), *b = box_new("value buses_x");
    ASSERT_TRUE(a && b);
    OutletRecorder rb(b);
    send(b, "bang");
    EXPECT_EQ(rb.take(), (Log{"0: list 1 2"})) << "the first value's arguments are shared";
    for (const Case &c : cases) {
        send(a, c.store);
        EXPECT_TRUE(rb.take().empty()) << "storing sends nothing";
        send(b, "bang");
        EXPECT_EQ(rb.take(), c.out) << c.store;
    }
    // An empty list stores nothing to send.
    object_method_typed(a, gensym("list"), 0, nullptr, nullptr);
    send(b, "bang");
    EXPECT_TRUE(rb.take().empty());
    // A later value with arguments replaces what the others stored.
    t_object *c = box_new("v buses_x 9");
    send(b, "bang");
    EXPECT_EQ(rb.take(), (Log{"0: 9"}));
    EXPECT_EQ(assist(a, 1, 0), "int or float Sets Value, bang Causes Output");
    EXPECT_EQ(assist(a, 2, 0), "Value Shared by All value buses_x Objects");
    free_all({a, c});
    send(b, "bang");
    // b still holds the bus, so the stored 9 outlives a and c.
    EXPECT_EQ(rb.take(), (Log{"0: 9"})) << "the value outlives the objects while one holds the bus";
    EXPECT_EQ(value_getclass(), object_class(b));
    object_free(b);
}

// A value whose output stores a new message into the same name while the old one is being sent.
TEST_F(BusesTest, ValueOutputThatStoresBackIsSafe)
{
    // A long list of eighteen atoms. a's outlet is then wired into b, so sending it also stores it
    // into the same shared value mid-send.
    t_object *a = box_new("v buses_loop 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18");
    t_object *b = box_new("v buses_loop");
    ASSERT_TRUE(a && b);
    outlet_add(outlet_nth(a, 0), b); // a's output is stored by b
    OutletRecorder rec(b);
    send(a, "bang");
    send(b, "bang");
    EXPECT_EQ(rec.take(), (Log{"0: list 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18"}));
    send(a, "4 5");
    send(a, "bang");
    send(b, "bang");
    // The same loop with a short list: storing 4 5 and banging a leaves 4 5 in place.
    EXPECT_EQ(rec.take(), (Log{"0: list 4 5"}));
    outlet_rm(outlet_nth(a, 0), b);
    free_all({a, b});
}

namespace {

// An object that records a preset message for itself and records what it is sent.
struct PresetProbe {
    // How many numbers the preset record carries.
    t_object ob;
    long atoms;
    // The messages the probe received, one entry per list, giving its atom count.
    Log seen;
};

t_noxclass *s_probe_class = nullptr;

void probe_preset(PresetProbe *x)
{
    // During collection, _preset's thing holds the binbuf that records are added to. Without one,
    // the probe records nothing.
    auto *b = reinterpret_cast<t_binbuf *>(gensym("_preset")->thing);
    if (!b)
        return;
    // Record layout: the object, the class name, the selector, then the numbers 0 to atoms-1. With
    // 300 numbers that is 303 atoms.
    std::vector<t_atom> av(static_cast<size_t>(x->atoms) + 3);
    atom_setobj(&av[0], x);
    atom_setsym(&av[1], gensym("buses_probe"));
    atom_setsym(&av[2], gensym("list"));
    for (long i = 0; i < x->atoms; ++i)
        atom_setlong(&av[static_cast<size_t>(i) + 3], i);
    binbuf_insert(b, nullptr, static_cast<long>(av.size()), av.data());
}

void probe_list(PresetProbe *x, t_symbol *, long argc, t_atom *)
{
    x->seen.push_back("list " + std::to_string(argc));
}

PresetProbe *probe_new(long atoms)
{
    // The class is made on first use and registered in nobox, since it is never made from box
    // text.
    if (!s_probe_class) {
        t_noxclass *c = class_new("buses_probe", nullptr, nullptr, sizeof(PresetProbe), nullptr, 0);
        class_addmethod(c, as_method(probe_preset), "preset", 0);
        class_addmethod(c, as_method(probe_list), "list", atomtype_gimme, 0);
        class_register(gensym("nobox"), c);
        s_probe_class = c;
    }
    auto *x = static_cast<PresetProbe *>(object_alloc(s_probe_class));
    // object_alloc gives the memory without running C++ constructors, so the vector is built in
    // place here. probe_free destroys it before object_free.
    new (&x->seen) Log();
    x->atoms = atoms;
    return x;
}

void probe_free(PresetProbe *x)
{
    x->seen.~Log();
    object_free(x);
}

} // namespace

// The records of the objects behind the receives are stored as messages to the send; a long
// record is kept whole.
TEST_F(BusesTest, PresetRecordsBecomeMessagesToTheSend)
{
    t_object *s = box_new("s buses_preset"), *r = box_new("r buses_preset");
    // A 300-number record checks that a long record is carried whole.
    PresetProbe *p = probe_new(300);
    outlet_add(outlet_nth(r, 0), p);
    t_binbuf *outer = binbuf_new();
    // Binds an outer buffer as _preset. The send collects the receive side's records and must
    // rebind this buffer when done.
    gensym("_preset")->thing = reinterpret_cast<t_object *>(outer);
    object_method(s, gensym("preset"));
    EXPECT_EQ(gensym("_preset")->thing, reinterpret_cast<t_object *>(outer)) << "the outer buffer is bound again";
    gensym("_preset")->thing = nullptr;

    // The send's record is expected to hold 303 + 1 atoms: the three head atoms and the 300
    // numbers, plus one more.
    EXPECT_EQ(binbuf_countatoms(outer), 303 + 1);
    long ti = 0, vi = 0;
    t_atom a[3];
    for (t_atom &x : a)
        binbuf_getatom(outer, &ti, &vi, &x);
    EXPECT_EQ(a[0].type, atomtype_obj);
    EXPECT_EQ(a[0].value.w_obj, s);
    EXPECT_EQ(a[1].value.w_sym, gensym("send"));
    EXPECT_EQ(a[2].value.w_sym, gensym("list"));

    // Restoring sends the message to the send, which passes it on.
    std::vector<t_atom> list(300);
    for (size_t i = 0; i < list.size(); ++i)
        atom_setlong(&list[i], static_cast<t_atom_long>(i));
    // Replaying the stored message to the send reaches the probe as one 300-atom list.
    object_method_typed(s, gensym("list"), static_cast<long>(list.size()), list.data(), nullptr);
    EXPECT_EQ(p->seen, (Log{"list 300"}));

    outlet_rm(outlet_nth(r, 0), p);
    object_free(outer);
    probe_free(p);
    free_all({s, r});
}

namespace {

struct Device {
    t_object ob;
    // Points at the test's own log, so the device object holds no C++ members.
    Log *seen;
};

void device_handlesend(Device *x, t_symbol *name, t_symbol *sel, void *argc, t_atom *argv)
{
    // The atom count arrives as an integer carried in a pointer slot. Each log line is name,
    // selector, count, then the first atom or "-".
    long n = static_cast<long>(reinterpret_cast<t_ptr_int>(argc));
    x->seen->push_back(std::string(name->name) + " " + sel->name + " " + std::to_string(n) + " " +
                       (n ? std::to_string(atom_getlong(argv)) : std::string("-")));
}

} // namespace

// A send made in a patcher hosted by a device reports each message to the device.
TEST_F(BusesTest, HostingDeviceIsToldOfEachSend)
{
    // The class is made once for the whole run through a static initialiser.
    static t_noxclass *dc = [] {
        t_noxclass *c = class_new("buses_device", nullptr, nullptr, sizeof(Device), nullptr, 0);
        class_addmethod(c, as_method(device_handlesend), "handlesend", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    Log seen;
    auto *device = static_cast<Device *>(object_alloc(dc));
    device->seen = &seen;
    t_object *patcher = box_new("int"); // any object can hold the obex entries of a patcher
    object_obex_store(patcher, gensym("##plugdevice##"), &device->ob);
    t_object *was = gensym("#P")->thing;
    // #P is set only while the send is made, so the send takes it as its patcher. The receive is
    // made outside it.
    gensym("#P")->thing = patcher;
    t_object *s = box_new("s buses_dev");
    gensym("#P")->thing = was;
    t_object *r = box_new("r buses_dev");
    OutletRecorder rec(r);
    send(s, "5");
    send(s, "bang");
    // The device sees the message with its selector and count, and the receive still gets it.
    EXPECT_EQ(seen, (Log{"buses_dev int 1 5", "buses_dev bang 0 -"}));
    EXPECT_EQ(rec.take(), (Log{"0: 5", "0: bang"}));
    free_all({s, r, patcher, &device->ob});
}

// A send whose patcher runs on another scheduler, sending from that scheduler's thread: the
// receive on the main scheduler gets the message when its time reaches the sender's.
TEST_F(BusesTest, SendFromAnotherSchedulerArrivesAtTheSendersTime)
{
    t_scheduler *other = scheduler_new();
    ASSERT_NE(other, nullptr);
    // The other scheduler runs 1000 ms ahead of the main one.
    scheduler_settime(other, 5000);
    scheduler_settime(g_global_scheduler, 4000);
    t_object *patcher = box_new("int");
    object_obex_store(patcher, gensym("#S"), reinterpret_cast<t_object *>(other));
    t_object *was = gensym("#P")->thing;
    gensym("#P")->thing = patcher;
    t_object *s = box_new("s buses_cross");
    gensym("#P")->thing = was;
    t_object *r = box_new("r buses_cross");
    OutletRecorder rec(r);
    std::thread t([&] {
        // The sending thread makes the other scheduler its current one for this send only.
        scheduler_set(other);
        send(s, "8");
        scheduler_set(nullptr);
    });
    t.join();
    EXPECT_TRUE(rec.take().empty()) << "queued for the main scheduler";
    // At 4999 the message is still held back. At 5000, the sender's time, it is delivered.
    scheduler_run(g_global_scheduler, 4999);
    EXPECT_TRUE(rec.take().empty()) << "not before the sender's time";
    scheduler_run(g_global_scheduler, 5000);
    EXPECT_EQ(rec.take(), (Log{"0: 8"}));
    free_all({s, r, patcher});
    object_free(reinterpret_cast<t_object *>(other));
    // Runs work still queued after the objects and the other scheduler are freed.
    sched_dequeue();
}

// grab with a bus name: the objects behind every receive of the name answer into grab's outlet.
TEST_F(BusesTest, GrabReachesTheObjectsBehindEachReceive)
{
    t_object *r1 = box_new("r buses_grab"), *r2 = box_new("r buses_grab");
    t_object *i1 = box_new("+ 1"), *i2 = box_new("+ 10");
    // A named grab has one result outlet and no connect outlet.
    t_object *g = box_new("grab 1 buses_grab");
    ASSERT_TRUE(r1 && r2 && i1 && i2 && g);
    outlet_add(outlet_nth(r1, 0), i1);
    outlet_add(outlet_nth(r2, 0), i2);
    OutletRecorder mine(g), behind;
    behind.attach(i1);
    behind.attach(i2);
    send(g, "5");
    Log got = mine.take();
    std::sort(got.begin(), got.end());
    // 5 goes to both adders, giving 6 and 15. The lines are sorted as strings, so "0: 15" comes
    // before "0: 6".
    EXPECT_EQ(got, (Log{"0: 15", "0: 6"}));
    EXPECT_TRUE(behind.take().empty()) << "the answers went to grab, not the objects' own cords";
    outlet_rm(outlet_nth(r1, 0), i1);
    outlet_rm(outlet_nth(r2, 0), i2);
    free_all({g, r1, r2, i1, i2});
}

// ---- the menu of a bus's users ----

namespace {

// Shared state for the menu hook: the item texts shown, the choice to answer, and the patchers to
// walk.
struct MenuRun {
    std::vector<std::string> texts;
    long answer = 0;
    std::vector<t_object *> patchers;
} g_menu;

// Records every text and answers the chosen item from g_menu.answer.
long record_menu(long count, const char **texts)
{
    for (long i = 0; i < count; i++)
        g_menu.texts.emplace_back(texts[i]);
    return g_menu.answer;
}

// The open patchers: each patcher listed, the second time too (a patcher in two windows is walked
// once by the window layer; the list must still not show a user twice).
void walk_patchers(method fn, void *arg)
{
    for (t_object *p : g_menu.patchers)
        reinterpret_cast<void (*)(t_object *, void *)>(reinterpret_cast<void (*)(void)>(fn))(p, arg);
}

} // namespace

TEST_F(BusesTest, DoubleClickListsTheBusUsersOfTheOpenPatchers)
{
    nox_test_inout_classes_init();
    t_jpatcher *p = nox_test_patcher_new();
    t_jpatcher *sub = nullptr;
    ASSERT_NE(nox_test_subpatcherbox_new(p, 300, 20, &sub), nullptr);
    // Besides the send and receive of buses_menu, a receive on another bus and a print that merely
    // has the name as an argument. Neither of those two may be listed.
    for (const char *text : {"s buses_menu", "r buses_menu", "r buses_other", "print buses_menu"})
        ASSERT_NE(newobject_sprintf(&p->p_ob, "@noxclass newobj @text \"%s\" @patching_rect 20 20 80 20", text), nullptr)
            << text;
    // The value sits inside the subpatcher, so the walk must reach nested patchers.
    ASSERT_NE(newobject_sprintf(&sub->p_ob, "@noxclass newobj @text \"v buses_menu\" @patching_rect 20 20 80 20"), nullptr);
    // The bus is bound as the name's thing while its users exist.
    auto *bus = reinterpret_cast<t_through *>(gensym("buses_menu")->thing);
    ASSERT_NE(bus, nullptr);

    g_menu = {};
    // Hooks replace the window layer's patcher walk and the menu display.
    through_seteachdohook(walk_patchers);
    through_setmenuhook(record_menu);
    through_dblclick(bus);
    EXPECT_TRUE(g_menu.texts.empty()) << "no open patcher, no menu";

    // The same patcher twice, as a patcher shown in two windows would be.
    g_menu.patchers = {&p->p_ob, &p->p_ob};
    through_dblclick(bus);
    // Three entries: one each for the send, the receive and the value, despite the double walk.
    ASSERT_EQ(g_menu.texts.size(), 3u);
    const std::string title = object_attr_getsym(&p->p_ob, gensym("fulltitle"))->name;
    int sends = 0, receives = 0, values = 0;
    for (const std::string &t : g_menu.texts) {
        sends += t == "send buses_menu (" + title + ")";
        receives += t == "receive buses_menu (" + title + ")";
        // The value lives in the subpatcher, whose title differs, so only the prefix is checked.
        values += t.rfind("value buses_menu (", 0) == 0;
    }
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(receives, 1);
    EXPECT_EQ(values, 1) << "the users inside a subpatcher are listed too";

    // Clears the hooks so later tests use the defaults.
    through_seteachdohook(nullptr);
    through_setmenuhook(nullptr);
    object_free(p);
}
