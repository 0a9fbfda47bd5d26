// Parameter objects and the host device, through the stand-in host: finding the device, the
// automation states a swap asks for, automation points, the device's context-menu items (and the
// box's locked context menu that shows them), and everything staying quiet without a host.
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "parameter/tests/param_fixture.h"

namespace {

// Adds resets for the kernel device binding and the box popup hook, plus a helper that builds a
// hosted patcher.
struct ParamHostTest : ParamHostedTest {
    void TearDown() override
    {
        // The base teardown runs first: it uninstalls the host, frees the patchers, interface and
        // device. After that the kernel binding is dropped and the popup hook cleared, so later
        // tests see the default popup.
        ParamHostedTest::TearDown();
        param_fakehost_bind_kernel(false);
        jbox_setpopuphook(nullptr);
    }

    // A top-level patcher with the host's entries, made before its records load.
    t_jpatcher *hosted(const std::vector<std::string> &boxes, long capacity = 16, bool audio = true)
    {
        // Load tasks are held back because the host's entries must be installed before the records
        // load.
        t_jpatcher *p = make(boxes, false);
        // The audio buffer answers 12.5 as its schedule time, which later shows up as the time of
        // an automation point.
        install(p, capacity, audio, 12.5);
        nox_test_run_low();
        return p;
    }

    // Returns a copy of the device's message log, so callers can compare it or take its last
    // entry.
    std::vector<std::string> log() { return *device->log; }
};

TEST_F(ParamHostTest, RecordOwnerAndDeepOwnerFindOneDevice)
{
    // One owner sits at the top level and one is nested two subpatchers deep.
    t_jpatcher *p = hosted({param_owner_json("obj-1", param_float("a")),
                            param_sub_json("s1", {param_sub_json("s2", {param_owner_json("obj-2", param_float("deep"))})})});
    auto o = owners();
    ASSERT_EQ(o.size(), 2u);
    // Both each owner box and its record's object must lead to the same single device and report
    // being plugged.
    for (t_object *x : {o[0], &rec(o[0])->ob, o[1], &rec(o[1])->ob}) {
        t_object *found = nullptr;
        object_parameter_getplugdevice(x, &found);
        EXPECT_EQ(found, &device->ob);
        EXPECT_EQ(object_parameter_is_plugged(x), 1);
    }
    (void)p;
}

TEST_F(ParamHostTest, WithoutAHostNothingIsFoundOrSent)
{
    make({param_owner_json("obj-1", param_float("a"))});
    t_jpatcher *p = patchers.back();
    gather(p);
    t_object *owner = owners()[0];
    t_object *found = nullptr;
    object_parameter_getplugdevice(owner, &found);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(object_parameter_is_plugged(owner), 0);
    // count starts at 99 so the test shows the call writes 0.
    long count = 99;
    std::vector<t_symbol *> items(PARAM_CONTEXTMENU_MAXITEMS, nullptr);
    std::vector<t_atom_long> marks(PARAM_CONTEXTMENU_MAXITEMS, 0);
    char text[256] = "";
    object_parameter_getcontextmenuitems(owner, &count, items.data(), marks.data(), text);
    EXPECT_EQ(count, 0);
    // These calls have no host to reach; the test only requires that they return.
    object_parameter_contextaction(owner, 0);
    object_parameter_stage_gesture_begin(nullptr);
    object_parameter_clue_writetext(owner, nullptr, nullptr);
    object_parameter_clue_clear();
    EXPECT_EQ(object_parameter_deviceundermouse(), nullptr);
    EXPECT_EQ(param_host_is_stage9(), 0);
    // Without a host interface, writing automation fails with the generic error.
    EXPECT_EQ(param_hub_create_param_automation(hub(p), rec(owner)), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_getlong(rec(owner), gensym("parameter_learning_mode")), 0);
}

TEST_F(ParamHostTest, SwapAsksTheDeviceForAutomationStates)
{
    t_jpatcher *p = hosted({param_owner_json("obj-1", param_float("a")), param_owner_json("obj-2", param_float("b"))});
    (*device->states)[0] = 5;
    (*device->states)[1] = 7;
    gather(p);
    nox_test_run_low(); // the pass is queued by the swap
    auto o = owners();
    EXPECT_EQ(rec(o[0])->parameter_automation_state, 5);
    EXPECT_EQ(rec(o[1])->parameter_automation_state, 7);
    std::vector<std::string> asked;
    // rfind with position 0 is a prefix test, so only getparameterstate messages are kept.
    for (const std::string &s : log())
        if (s.rfind("getparameterstate", 0) == 0)
            asked.push_back(s);
    // The device is asked once for each slot, in slot order. Its answers 5 and 7 land on the first
    // and second records.
    EXPECT_EQ(asked, (std::vector<std::string>{"getparameterstate 0", "getparameterstate 1"}));
}

TEST_F(ParamHostTest, LinearValueChangesWriteAutomationPointsUntilTheBufferIsFull)
{
    // Capacity 2 means the third write finds the buffer full.
    t_jpatcher *p = hosted({param_owner_json("obj-1", param_float("a")), param_owner_json("obj-2", param_float("b"))}, 2);
    gather(p);
    auto o = owners();
    t_param_object *b = rec(o[1]);
    b->parameter_automation_value = 0.25;
    // Touching parameter_lval writes a point holding the automation value, the record's slot 1 and
    // the buffer time 12.5.
    object_attr_touch(b, gensym("parameter_lval"));
    std::vector<FakeHostPoint> points = param_fakehost_points(iface);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].time, 12.5);
    EXPECT_EQ(points[0].index, 1);
    // Point values are compared as float, so 0.25 is checked in that width.
    EXPECT_EQ(points[0].value, 0.25f);
    EXPECT_EQ(points[0].reserved1, 0);
    EXPECT_EQ(points[0].reserved2, 0);
    // The second point fills the buffer. The third touch logs the full message and adds no point.
    object_attr_touch(b, gensym("parameter_lval"));
    nox_test_console_clear();
    object_attr_touch(b, gensym("parameter_lval"));
    EXPECT_TRUE(nox_test_console_contains("create_param_automation: parambuffer is full!"));
    EXPECT_EQ(param_fakehost_points(iface).size(), 2u);
    // A record the record itself is writing writes nothing; one without a slot fails.
    b->setting_count = 1;
    EXPECT_EQ(param_hub_create_param_automation(hub(p), nullptr), NOX_ERR_GENERIC);
    b->setting_count = 0;
    b->parameter_index = -1;
    EXPECT_EQ(param_hub_create_param_automation(hub(p), b), NOX_ERR_GENERIC);
}

TEST_F(ParamHostTest, ContextMenuItemsAreCutToTheArrays)
{
    t_jpatcher *p = hosted({param_owner_json("obj-1", param_float("a"))});
    gather(p);
    t_object *owner = owners()[0];
    std::vector<t_symbol *> items(PARAM_CONTEXTMENU_MAXITEMS, nullptr);
    std::vector<t_atom_long> marks(PARAM_CONTEXTMENU_MAXITEMS, 0);
    char text[256] = "";
    // Each row pairs the item count the host claims with the count the caller should see. A claim
    // of 300 is cut to PARAM_CONTEXTMENU_MAXITEMS, 3 passes through, and a negative claim gives 0.
    struct {
        long host;
        long seen;
    } rows[] = {{300, PARAM_CONTEXTMENU_MAXITEMS}, {3, 3}, {-4, 0}};
    for (auto row : rows) {
        device->menucount = row.host;
        long count = 0;
        object_parameter_getcontextmenuitems(owner, &count, items.data(), marks.data(), text);
        EXPECT_EQ(count, row.seen) << row.host;
    }
    // The negative row writes no items, so items[0] still holds the first host item from the
    // earlier rows.
    EXPECT_EQ(items[0], gensym("host1"));
    // Not automated (no slot): no items are asked for.
    rec(owner)->parameter_index = -1;
    device->log->clear();
    long count = 5;
    object_parameter_getcontextmenuitems(owner, &count, items.data(), marks.data(), text);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(log().empty());
}

// The popup hook records the items it was shown here and returns g_menuchoice as the picked index.
std::vector<std::string> g_menu;
long g_menuchoice = 0;

// Stands in for the popup menu: it copies the items it is given and answers with the preset
// choice.
long record_popup(t_jbox *, t_object *, long count, const char **items, const char *, t_symbol *, double, const t_jrgba *)
{
    g_menu.assign(items, items + count);
    return g_menuchoice;
}

TEST_F(ParamHostTest, LockedContextMenuPutsTheHostsItemsFirst)
{
    t_jpatcher *p = hosted({param_owner_json("obj-1", param_float("a"))});
    gather(p);
    auto *box = reinterpret_cast<t_jbox *>(owners()[0]);
    device->menucount = 2;
    jbox_setpopuphook(record_popup);
    g_menuchoice = 1;
    // The result is the number of menu items, two from the host and two of the object's own.
    // Choice 1 falls on a host item, so the device receives a contextmenu_action message.
    EXPECT_EQ(jbox_boxcontextmenu(box, nullptr), 4);
    EXPECT_EQ(g_menu, (std::vector<std::string>{"host1", "host2", "own1", "own2"}));
    EXPECT_EQ(log().back(), "contextmenu_action 0 0");
    // A choice past the host's items goes to the object's own handler, numbered in the menu.
    g_menuchoice = 3;
    jbox_boxcontextmenu(box, nullptr);
    t_atom_long chosen = 0;
    // The object's own handler stores the number it was given under "lastchoice".
    object_obex_lookuplong(&box->b_ob, gensym("lastchoice"), &chosen);
    EXPECT_EQ(chosen, 3);
    // For this choice the last device message is only the item request, with no action sent.
    EXPECT_EQ(log().back(), "contextmenu_items 0");
    // With parameter mode off only the object's items show.
    object_attr_setchar(box, gensym("parameter_enable"), 0);
    g_menuchoice = 0;
    // With parameter mode off, the menu holds only the object's own two items.
    EXPECT_EQ(jbox_boxcontextmenu(box, nullptr), 2);
    EXPECT_EQ(g_menu, (std::vector<std::string>{"own1", "own2"}));
}

TEST_F(ParamHostTest, DeviceMessagesForGesturesSelectionHelpAndLearning)
{
    t_jpatcher *p = hosted({param_owner_json("obj-1", param_float("a")), param_owner_json("obj-2", param_float("b") + ",\"parameter_invisible\":1")});
    gather(p);
    auto o = owners();
    // Starting a gesture sends begingesture to the device.
    object_parameter_stage_gesture_begin(&device->ob);
    object_parameter_box_selected(o[0]); // automated: nothing
    object_parameter_box_selected(o[1]); // stored only: the device is selected
    device->learning = 6;
    // Reading the learning mode asks the device, which logs getlearningcolor and answers 6.
    EXPECT_EQ(object_attr_getlong(rec(o[0]), gensym("parameter_learning_mode")), 6);
    EXPECT_EQ(log(), (std::vector<std::string>{"begingesture", "deviceselected", "getlearningcolor"}));
    // Once a kernel device is bound, help text goes to it. A call with a nullptr owner clears that
    // text.
    FakeHostDevice *kernel = param_fakehost_bind_kernel(true);
    object_parameter_clue_writetext(o[0], gensym("t"), gensym("u"));
    object_parameter_clue_writetext(nullptr, nullptr, nullptr);
    EXPECT_EQ(*kernel->log, (std::vector<std::string>{"showhelptext", "clearhelptext"}));
    // Binding stage9 makes the host check report 1. The fixture teardown unbinds it again.
    param_fakehost_bind_stage9(true);
    EXPECT_EQ(param_host_is_stage9(), 1);
}

} // namespace
