// Mouse, wheel, key, focus and file input of box views and the canvas in a locked view, without
// a display: events are made on the main mouse source and handed to the components.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/sysmem.h"
#include "core/shell/keyevent.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/PatcherComponentListener.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/tests/input_box.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace locked_input_test {

// ---- events ----

juce::MouseEvent event_at(juce::Component *c, float x, float y, juce::ModifierKeys mods = {}, int clicks = 1,
                          juce::Point<float> down = {-1.f, -1.f})
{
    // The event time and the press time are one moment. A negative down.x is the sign to use the
    // event's own point as the press point, so a drag built with the default has moved zero from
    // its press. Both the event component and the originator are c, so x and y are in c's
    // coordinates.
    const auto now = juce::Time::getCurrentTime();
    if (down.x < 0.f)
        down = {x, y};
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y}, mods, 0.f, 0.f, 0.f, 0.f, 0.f,
                            c, c, now, down, now, clicks, false);
}

// The left button alone; in the logged modifier word it shows as 16.
const juce::ModifierKeys kLeft(juce::ModifierKeys::leftButtonModifier);

// ---- the key objects' hooks and the keys held ----

std::vector<std::string> &key_events()
{
    static std::vector<std::string> v;
    return v;
}
void key_down_hook(t_atom_long character, t_atom_long, t_atom_long, t_atom_long code)
{
    key_events().push_back("down " + std::to_string(character) + " " + std::to_string(code));
}
void key_up_hook(t_atom_long character, t_atom_long, t_atom_long, t_atom_long code)
{
    key_events().push_back("up " + std::to_string(character) + " " + std::to_string(code));
}
// The key codes the tests treat as held. held_reader is installed as the canvas's key-down reader,
// so the tests, not the real keyboard, decide whether a key is still down.
std::set<int> &held()
{
    static std::set<int> keys;
    return keys;
}
bool held_reader(int code) { return held().count(code) != 0; }

// A listener that records the mouse-near changes and releases over boxes.
struct NearListener : PatcherComponentListener {
    std::vector<std::string> log;
    void mouseEnterLineLocked(PatcherComponent *) override { log.push_back("enterlinelocked"); }
    void mouseExitLineLocked(PatcherComponent *) override { log.push_back("exitlinelocked"); }
    void mouseUpOverBox(PatcherComponent *) override { log.push_back("upoverbox"); }
};

// The view's "updatecommand", added to the view class for these tests.
std::vector<std::string> &commands()
{
    static std::vector<std::string> v;
    return v;
}
// Records the command's name, or an empty string when the symbol is null.
void *view_updatecommand(t_object *, t_symbol *s)
{
    commands().push_back(s ? s->name : "");
    return nullptr;
}

// A client of the view that records the notifications it hears ("startdrag", "enddrag").
struct Watcher {
    // The object header comes first, so the allocation of sizeof(Watcher) from the class is usable
    // as a t_object.
    t_object ob;
};
std::vector<std::string> &heard()
{
    static std::vector<std::string> v;
    return v;
}
void *watcher_notify(Watcher *, t_symbol *, t_symbol *msg, void *, void *)
{
    // Every other notification is ignored, so heard() shows only drag starts and ends.
    if (msg == gensym("startdrag") || msg == gensym("enddrag"))
        heard().push_back(msg->name);
    return nullptr;
}
t_object *watcher_new()
{
    // The class is made and registered once, on the first call; later calls reuse it. heard() is
    // cleared on each call, so every watcher starts with an empty log.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("lockedinputwatcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(k, M(watcher_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, k);
        return k;
    }();
    heard().clear();
    return static_cast<t_object *>(object_alloc(c));
}

class LockedInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        p = input_test_begin();
        ASSERT_NE(p, nullptr);
        key_events().clear();
        commands().clear();
        held().clear();
        // From here on, every "is this key down" question the canvas asks is answered from held().
        PatcherComponent::setKeyDownReader(held_reader);
        // The repeat tracker is shared across views and tests, so a key left in it would change
        // the first key event of the next test.
        jkeyboard_repeattracker().clear();
        // Both hooks record into key_events(), so the tests can see what the key objects would
        // hear.
        gensym("##keylistener##")->thing = reinterpret_cast<t_object *>(key_down_hook);
        gensym("##keyuplistener##")->thing = reinterpret_cast<t_object *>(key_up_hook);
    }
    void TearDown() override
    {
        gensym("##keylistener##")->thing = nullptr;
        gensym("##keyuplistener##")->thing = nullptr;
        PatcherComponent::setKeyDownReader(nullptr);
        PatcherComponent::clearKeysDown();
        jkeyboard_repeattracker().clear();
        // The popup test changes this global option, so it is restored here.
        g_nox_options.helpinlockedpatchers = 0;
        if (v)
            object_free(v);
        object_free(p);
    }
    // A view of the patcher, its canvas laid out at 400 x 300.
    PatcherComponent *show()
    {
        v = make_view(p);
        EXPECT_NE(v, nullptr);
        // There is no window here; the bounds alone give the canvas its layout.
        canvas(v)->setBounds(0, 0, 400, 300);
        return canvas(v);
    }
    InputBox *box(const char *attrs, const char *cls = "pvinputbox")
    {
        // cls defaults to the input box class. A few tests pass other classes, such as
        // pvinputnohit.
        t_object *o = newobject_sprintf(&p->p_ob, "@noxclass %s %s", cls, attrs);
        EXPECT_NE(o, nullptr) << attrs;
        return reinterpret_cast<InputBox *>(o);
    }
    BoxComponent *view_of(InputBox *b) { return boxview(v, &b->base.box.b_ob); }
    // A press and release at a point of the box (canvas units from its top-left, zoom 1).
    void click(BoxComponent *bc, float x, float y, juce::ModifierKeys mods = kLeft)
    {
        // The box view reaches kMargin beyond the box on every side, so a point x, y into the box
        // is x + m, y + m in the view. With the margin of 3, click(bc, 5, 5) sends 8, 8 and the
        // box logs 5, 5.
        const float m = static_cast<float>(BoxComponent::kMargin);
        bc->mouseDown(event_at(bc, x + m, y + m, mods));
        // The press may free the box and its view, so the release is sent only while the view
        // still exists.
        if (juce::Component::SafePointer<BoxComponent>(bc))
            bc->mouseUp(event_at(bc, x + m, y + m, mods));
    }
    long unlocked() const { return object_attr_getlong(v, gensym("unlockedinteraction")); }

    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
};

// ---- presses and releases ----

TEST_F(LockedInputTest, AnAcceptedPressHoldsTheViewUntilItsRelease)
{
    InputBox *b = box("@patching_rect 20 20 60 30");
    PatcherComponent *c = show();
    BoxComponent *bc = view_of(b);
    ASSERT_NE(bc, nullptr);
    // The press at 8, 10 in the view is 5, 7 in the box once the margin of 3 is taken off.
    bc->mouseDown(event_at(bc, 8.f, 10.f, kLeft));
    EXPECT_EQ(unlocked(), 1);
    EXPECT_EQ(b->viewAtPress, 1);
    EXPECT_TRUE(b->gestureAtPress) << "mousedown follows usergesture_begin";
    // The box view holds the press, so later drags and the release go to it.
    EXPECT_EQ(c->getPressHolder(), bc);
    bc->mouseDrag(event_at(bc, 9.f, 12.f, kLeft));
    bc->mouseUp(event_at(bc, 9.f, 12.f, kLeft));
    EXPECT_EQ(unlocked(), 0);
    EXPECT_TRUE(b->gestureAtRelease) << "mouseup precedes usergesture_end";
    EXPECT_EQ(usergesture_get(), nullptr);
    EXPECT_EQ(c->getPressHolder(), nullptr);
    EXPECT_FALSE(c->isMouseDown());
    // Points relative to the box's rectangle: the view's margin of 3 is taken off.
    EXPECT_EQ(input_log(), (std::vector<std::string>{"mousedown 5 7 16", "mousedrag 6 9 16", "mouseup 6 9 16"}));
}

TEST_F(LockedInputTest, PointsAreRelativeToTheRectangleOfTheViewsMode)
{
    // The box has a second rectangle, at (200, 100), for presentation mode.
    InputBox *b = box("@patching_rect 20 20 60 30 @presentation 1 @presentation_rect 200 100 40 40");
    show();
    object_attr_setlong(v, gensym("presentation"), 1);
    // Switching to presentation at once puts the box view over the presentation rectangle, so the
    // logged point must be relative to that rectangle and not to the patching one.
    canvas(v)->updateVisibilityOfContent(false, true); // at once, not gliding
    BoxComponent *bc = view_of(b);
    ASSERT_NE(bc, nullptr);
    // The box view lies over the presentation rectangle: a point 4, 6 into it.
    click(bc, 4.f, 6.f);
    ASSERT_EQ(input_log().size(), 2u);
    EXPECT_EQ(input_log()[0], "mousedown 4 6 16");
}

TEST_F(LockedInputTest, TheModifierWordFollowsTheTable)
{
    using MK = juce::ModifierKeys;
    // For each modifier combination, want lists the bits the word must have and not_ the bits it
    // must lack. For example, shift with the left button must give 2 and 16 and not 128.
    const struct {
        int flags;
        long want; // bits that must be set
        long not_;  // bits that must be clear
    } cases[] = {
        {MK::leftButtonModifier, 16, 32 | 64 | 128 | 2 | 8},
        {MK::shiftModifier | MK::leftButtonModifier, 2 | 16, 128},
        {MK::altModifier | MK::middleButtonModifier, 8 | 64, 16 | 32},
        {MK::ctrlModifier | MK::rightButtonModifier, 4 | 32 | 128, 16},
    };
    InputBox *b = box("@patching_rect 20 20 60 30");
    show();
    for (const auto &k : cases) {
        input_log().clear();
        double x = 0., y = 0.;
        long mods = 0;
        // The event at 3, 3 in the view is the box's top-left corner once the margin is taken off,
        // so both coordinates must come out as 0.
        view_of(b)->getMouseCoordinatesAndModifiers(event_at(view_of(b), 3.f, 3.f, MK(k.flags)), x, y, mods);
        EXPECT_EQ(mods & k.want, k.want) << k.flags;
        EXPECT_EQ(mods & k.not_, 0) << k.flags;
        EXPECT_EQ(x, 0.);
        EXPECT_EQ(y, 0.);
    }
}

TEST_F(LockedInputTest, APopupClickAsksForTheContextMenuFirst)
{
    using MK = juce::ModifierKeys;
    // answer is what the box returns to the context-menu request, and help sets the locked-patcher
    // help option. A right press first asks for the menu: taking it stops there, while refusing it
    // lets the normal press and release follow. Control-left also asks for the menu.
    // Option-control with help on skips the menu and goes straight to the press, but with help off
    // it counts as a menu click.
    const struct {
        const char *what;
        int mods;
        long answer;
        int help;
        std::vector<std::string> log;
    } cases[] = {
        {"menu taken", MK::rightButtonModifier, 1, 0, {"boxcontextmenu 5 5 160"}},
        {"menu refused", MK::rightButtonModifier, 0, 0, {"boxcontextmenu 5 5 160", "mousedown 5 5 160", "mouseup 5 5 160"}},
        {"control-click", MK::ctrlModifier | MK::leftButtonModifier, 1, 0, {"boxcontextmenu 5 5 21"}},
        {"help: option-control", MK::ctrlModifier | MK::altModifier | MK::leftButtonModifier, 1, 1,
         {"mousedown 5 5 29", "mouseup 5 5 29"}},
        {"help off: option-control", MK::ctrlModifier | MK::altModifier | MK::leftButtonModifier, 1, 0,
         {"boxcontextmenu 5 5 29"}},
    };
    InputBox *b = box("@patching_rect 20 20 60 30");
    show();
    for (const auto &k : cases) {
        input_log().clear();
        b->contextAnswer = k.answer;
        // The option is a char field, hence the cast of the 0 or 1.
        g_nox_options.helpinlockedpatchers = static_cast<char>(k.help);
        click(view_of(b), 5.f, 5.f, MK(k.mods));
        EXPECT_EQ(input_log(), k.log) << k.what;
        // In every case the view is no longer held once the click is done.
        EXPECT_EQ(unlocked(), 0) << k.what;
    }
}

TEST_F(LockedInputTest, AnIgnoreclickBoxTakesNoClickAndGetsNoMessage)
{
    InputBox *b = box("@patching_rect 20 20 60 30 @ignoreclick 1");
    PatcherComponent *c = show();
    BoxComponent *bc = view_of(b);
    ASSERT_NE(bc, nullptr);
    // Refusing the hit test lets the toolkit pass the click to whatever lies below.
    EXPECT_FALSE(bc->hitTest(10, 10)) << "the click goes to what lies below";
    // The canvas's own press entry refuses the press for this box as well.
    EXPECT_FALSE(c->mouseDown(event_at(bc, 10.f, 10.f, kLeft), bc, PatcherComponent::HitNothing, 0, true));
    click(bc, 5.f, 5.f);
    EXPECT_TRUE(input_log().empty());
    EXPECT_EQ(unlocked(), 0);
}

TEST_F(LockedInputTest, ARefusedHitTestEndsEditingAndSelectsNothing)
{
    // This class answers the hit test with hitAnswer, which starts at 0.
    InputBox *b = box("@patching_rect 20 20 60 30", "pvinputnohit");
    PatcherComponent *c = show();
    BoxComponent *bc = view_of(b);
    ASSERT_NE(bc, nullptr);
    EXPECT_FALSE(bc->hitTest(10, 10));
    c->setEditedBox(bc);
    NearListener l;
    c->addPatcherComponentListener(&l);
    // The refused click still ends editing and clears the selection. Of this listener's three
    // events, only the release over a box is reported.
    click(bc, 5.f, 5.f);
    EXPECT_TRUE(input_log().empty());
    EXPECT_EQ(unlocked(), 0);
    EXPECT_EQ(c->getEditedBox(), nullptr) << "the edit ends";
    EXPECT_EQ(c->boxselectcount() + c->lineselectcount(), 0);
    EXPECT_EQ(l.log, std::vector<std::string>{"upoverbox"});
    // The box's own hit test decides: once it accepts, the press reaches it.
    b->hitAnswer = 1;
    EXPECT_TRUE(bc->hitTest(10, 10));
    click(bc, 5.f, 5.f);
    EXPECT_EQ(input_log().size(), 2u);
    c->removePatcherComponentListener(&l);
}

TEST_F(LockedInputTest, ADragDeltaBoxGetsOnlyNonZeroDeltas)
{
    InputBox *b = box("@patching_rect 20 20 60 30");
    b->base.box.b_mousedragdelta = 1;
    show();
    BoxComponent *bc = view_of(b);
    bc->mouseDown(event_at(bc, 10.f, 10.f, kLeft));
    // The first drag is at the press point, which gives a zero delta, so nothing is sent.
    bc->mouseDrag(event_at(bc, 10.f, 10.f, kLeft, 1, {10.f, 10.f}));
    // The move from 10, 10 to 13, 8 gives a delta of 3, -2.
    bc->mouseDrag(event_at(bc, 13.f, 8.f, kLeft, 1, {10.f, 10.f}));
    // (Later deltas depend on where the pointer was put back, which the window test follows.)
    bc->mouseUp(event_at(bc, 13.f, 8.f, kLeft, 1, {10.f, 10.f}));
    // The release is logged at the press point, 7, 7, and not at 13, 8 less the margin.
    EXPECT_EQ(input_log(), (std::vector<std::string>{"mousedown 7 7 16", "mousedragdelta 3 -2 16", "mouseup 7 7 16"}));
}

TEST_F(LockedInputTest, ABoxFreedWhileItHoldsAPressGetsItsReleaseAtThePressPoint)
{
    InputBox *b = box("@patching_rect 20 20 60 30");
    PatcherComponent *c = show();
    BoxComponent *bc = view_of(b);
    bc->mouseDown(event_at(bc, 10.f, 12.f, kLeft));
    // The drag at 30, 20 is logged as 27, 17.
    bc->mouseDrag(event_at(bc, 30.f, 20.f, kLeft));
    // Freeing the box while it holds the press sends it a release at its press point, 7, 9. It
    // also drops the hold and the user gesture.
    object_free(b);
    EXPECT_EQ(input_log(), (std::vector<std::string>{"mousedown 7 9 16", "mousedrag 27 17 16", "mouseup 7 9 16"}));
    EXPECT_EQ(unlocked(), 0);
    EXPECT_EQ(c->getPressHolder(), nullptr);
    EXPECT_EQ(usergesture_get(), nullptr);
}

TEST_F(LockedInputTest, ABoxThatFreesItselfInItsPressStopsThePress)
{
    InputBox *b = box("@patching_rect 20 20 60 30");
    // Makes the box free itself inside its own mousedown handler.
    b->freeOnMouseDown = 1;
    PatcherComponent *c = show();
    juce::Component::SafePointer<BoxComponent> bc(view_of(b));
    bc->mouseDown(event_at(bc, 10.f, 12.f, kLeft));
    // The box view went with the box, which the safe pointer shows by turning null.
    EXPECT_EQ(bc.getComponent(), nullptr);
    // The freeing box is released at its press point, as any box freed while it holds a press.
    EXPECT_EQ(input_log(), (std::vector<std::string>{"mousedown 7 9 16", "mouseup 7 9 16"}));
    EXPECT_EQ(c->getPressHolder(), nullptr);
    EXPECT_EQ(unlocked(), 0);
    EXPECT_EQ(usergesture_get(), nullptr);
}

TEST_F(LockedInputTest, OtherMouseEventsReachTheBox)
{
    InputBox *b = box("@patching_rect 20 20 60 30");
    show();
    BoxComponent *bc = view_of(b);
    // Entry at 4, 4 is 1, 1 in the box. With no button held the modifier word is 0.
    bc->mouseEnter(event_at(bc, 4.f, 4.f));
    bc->mouseMove(event_at(bc, 5.f, 6.f));
    bc->mouseDoubleClick(event_at(bc, 5.f, 6.f, kLeft, 2));
    // The exit point lies beyond the box's width of 60, yet it is still sent in box coordinates,
    // as 67, 3.
    bc->mouseExit(event_at(bc, 70.f, 6.f));
    EXPECT_EQ(input_log(), (std::vector<std::string>{"mouseenter 1 1 0", "mousemove 2 3 0",
                                                     "mousedoubleclick 2 3 16", "mouseleave 67 3 0"}));
}

TEST_F(LockedInputTest, TheWheelGoesToTheBoxThatHasIt)
{
    InputBox *b = box("@patching_rect 20 20 60 30");
    // A painting box that has no "mousewheel" method.
    PaintBox *plain = reinterpret_cast<PaintBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 20 100 60 30"));
    show();
    // The wheel moves 0.25 sideways and -0.5 up or down, with no reversal, smoothing or inertia;
    // the log shows both deltas as given.
    juce::MouseWheelDetails wheel{0.25f, -0.5f, false, false, false};
    view_of(b)->mouseWheelMove(event_at(view_of(b), 5.f, 5.f), wheel);
    EXPECT_EQ(input_log(), std::vector<std::string>{"mousewheel 2 2 0 0.25 -0.5"});
    // Without "mousewheel" the event goes on to the viewport (nothing reaches the box).
    BoxComponent *pc = boxview(v, &plain->box.b_ob);
    ASSERT_NE(pc, nullptr);
    pc->mouseWheelMove(event_at(pc, 5.f, 5.f), wheel);
    EXPECT_EQ(input_log().size(), 1u);
}

// ---- empty canvas area ----

TEST_F(LockedInputTest, CommandClickOnEmptyCanvasAsksTheViewForEditAtTheRelease)
{
    PatcherComponent *c = show();
    // The method is added to the view's class so that the commands the view sends can be recorded.
    class_addmethod(object_class(v), M(view_updatecommand), "updatecommand", atomtype_private, 0);
    // The watcher is attached to the view so that any drag start or end would be heard.
    t_object *watcher = watcher_new();
    object_attach_byptr(watcher, v);
    PatcherContentComponent *content = c->getContentComponent();
    const juce::ModifierKeys cmd(juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier);
    // The point 40000, 40000 is far beyond every box, so the press lands on empty canvas.
    content->mouseDown(event_at(content, 40000.f, 40000.f, cmd));
    EXPECT_TRUE(c->isMouseDown());
    EXPECT_TRUE(heard().empty()) << "a press on empty area starts no drag";
    EXPECT_TRUE(commands().empty()) << "nothing at the press";
    content->mouseUp(event_at(content, 40000.f, 40000.f, cmd));
    // The command-click asks the view for "edit" only at the release, and only once.
    EXPECT_EQ(commands(), std::vector<std::string>{"edit"});
    EXPECT_FALSE(c->isMouseDown());
    EXPECT_TRUE(c->getLocked()) << "the view stays locked";
    content->mouseDown(event_at(content, 40000.f, 40000.f, kLeft));
    content->mouseUp(event_at(content, 40000.f, 40000.f, kLeft));
    EXPECT_EQ(commands().size(), 1u) << "a plain click asks nothing";
    EXPECT_TRUE(heard().empty());
    // The watcher is detached before it is freed, so the view no longer sends it anything.
    object_detach_byptr(watcher, v);
    object_free(watcher);
}

TEST_F(LockedInputTest, MovingOverACordAndOnIntoABoxTellsTheListeners)
{
    // Two cord boxes, one above the other, with the input box off to the right at (250, 200).
    t_object *a = newobject_sprintf(&p->p_ob, "@noxclass testcordbox @patching_rect 100 100 60 20");
    t_object *d = newobject_sprintf(&p->p_ob, "@noxclass testcordbox @patching_rect 100 300 60 20");
    InputBox *b = box("@patching_rect 250 200 60 30");
    ASSERT_TRUE(a && d);
    ASSERT_EQ(jpatcher_connectobj(p, reinterpret_cast<t_jbox *>(a), 0, reinterpret_cast<t_jbox *>(d), 0, nullptr, 0, 0), 0);
    PatcherComponent *c = show();
    ASSERT_EQ(c->getPatchlineComponents().size(), 1u);
    PatchlineComponent *lc = c->getPatchlineComponents()[0];
    double x1 = 0., y1 = 0., x2 = 0., y2 = 0.;
    lc->getLongestSegmentCanvasRelative(x1, y1, x2, y2);
    int cx = 0, cy = 0;
    // The middle of the cord's longest segment, turned into the content component's coordinates.
    c->canvasToComponentPosition(c->getContentComponent(), (x1 + x2) / 2., (y1 + y2) / 2., cx, cy);
    NearListener l;
    c->addPatcherComponentListener(&l);
    PatcherContentComponent *content = c->getContentComponent();
    // Away from the cord nothing; over it the locked cord hover; into a box it ends.
    content->mouseMove(event_at(content, static_cast<float>(cx + 60), static_cast<float>(cy)));
    EXPECT_TRUE(l.log.empty());
    content->mouseMove(event_at(content, static_cast<float>(cx), static_cast<float>(cy)));
    EXPECT_EQ(c->getMouseNearKind(), PatcherComponent::HitLineLocked);
    EXPECT_EQ(c->getMouseNearComponent(), lc);
    // One pixel lower adds nothing to the log, which holds a single entry. The move into the box
    // view then ends the cord hover, and its exit is the second entry.
    content->mouseMove(event_at(content, static_cast<float>(cx), static_cast<float>(cy + 1)));
    view_of(b)->mouseMove(event_at(view_of(b), 5.f, 5.f));
    EXPECT_EQ(l.log, (std::vector<std::string>{"enterlinelocked", "exitlinelocked"}));
    // A cord view that goes takes the state with it.
    content->mouseMove(event_at(content, static_cast<float>(cx), static_cast<float>(cy)));
    // Freeing a connected box takes its cord and the cord's view with it. The hover state is
    // cleared and the listener hears the exit.
    object_free(d);
    EXPECT_EQ(c->getMouseNearComponent(), nullptr);
    EXPECT_EQ(l.log.back(), "exitlinelocked");
    c->removePatcherComponentListener(&l);
}

// The cord lookup keeps a grid of the cords' bounds; it must answer what trying every cord view in
// the order made answers, for cords that overlap (several from one outlet), a long diagonal one
// listed apart from the grid and one far away, and again after a box has moved.
TEST_F(LockedInputTest, TheCordLookupAnswersTheFirstMadeCordUnderThePoint)
{
    // Box 0 is the source of every cord. Box 3 sits close to it, so its cord overlaps the others.
    // Box 2 at (1900, 1900) gives the long diagonal cord, and box 4 at x 9000 the far one.
    const char *rects[] = {"100 100 60 20", "100 400 60 20", "1900 1900 60 20", "130 160 60 20", "9000 200 60 20"};
    std::vector<t_jbox *> b;
    for (const char *r : rects) {
        b.push_back(reinterpret_cast<t_jbox *>(
            newobject_sprintf(&p->p_ob, "@noxclass testcordbox @patching_rect %s", r)));
        ASSERT_NE(b.back(), nullptr);
    }
    // Four cords, each from outlet 0 of box 0 into one of the other boxes.
    for (int to : {1, 2, 3, 4})
        ASSERT_EQ(jpatcher_connectobj(p, b[0], 0, b[static_cast<size_t>(to)], 0, nullptr, 0, 0), 0);
    PatcherComponent *c = show();
    ASSERT_EQ(c->getPatchlineComponents().size(), 4u);
    // Lookup used as the standard to match. It tries each visible cord view in the order they were
    // made against a 3 x 3 square centred on the point, checking the bounds first and then the
    // cord's own shape.
    auto firstInOrder = [&](juce::Point<int> pt) -> PatchlineComponent * {
        const juce::Rectangle<int> square(pt.x - 1, pt.y - 1, 3, 3);
        for (PatchlineComponent *lc : c->getPatchlineComponents())
            if (lc->isVisible() && square.intersects(lc->getBounds()) && lc->intersects(square, nullptr))
                return lc;
        return nullptr;
    };
    // Samples a 41 x 41 grid across each cord's bounds, widened by 4 on every side. Each point
    // must give the same cord, or null, from both lookups.
    auto compare = [&] {
        long hits = 0;
        for (PatchlineComponent *lc : c->getPatchlineComponents()) {
            // Points across each cord's bounds and just beyond them.
            const juce::Rectangle<int> r = lc->getBounds().expanded(4);
            for (int i = 0; i <= 40; i++)
                for (int j = 0; j <= 40; j++) {
                    // Integer division spreads the points evenly. For a width of 48, point i = 1
                    // is 48 * 1 / 40 = 1 to the right.
                    const juce::Point<int> pt(r.getX() + r.getWidth() * i / 40, r.getY() + r.getHeight() * j / 40);
                    PatchlineComponent *expected = firstInOrder(pt);
                    hits += expected != nullptr;
                    ASSERT_EQ(c->getPatchLineAt(pt, nullptr), expected) << pt.toString();
                }
        }
        // More than 40 hits shows that the grid really crosses cords, so the test cannot pass on
        // null answers alone.
        EXPECT_GT(hits, 40);
    };
    compare();
    // A box that moves takes its cord along: the lookup reads the bounds again.
    t_atom r[4];
    atom_setfloat(r, 600.);
    atom_setfloat(r + 1, 900.);
    atom_setfloat(r + 2, 60.);
    atom_setfloat(r + 3, 20.);
    // Box 1 moves to (600, 900), and its cord moves with it.
    object_attr_setvalueof(b[1], gensym("patching_rect"), 4, r);
    compare();
}

// ---- keys ----

class LockedKeyTest : public LockedInputTest {
protected:
    juce::KeyPress a{'a', juce::ModifierKeys(), 'a'};
    // A press of the key as the canvas hears it: the state change, then the press.
    void press(PatcherComponent *c, const juce::KeyPress &k)
    {
        // The key goes into held() before the state change, so the reader already sees it down
        // when the canvas asks.
        held().insert(k.getKeyCode());
        c->keyStateChangedFromContentComponent(true);
        c->keyPressedFromContentComponent(k);
    }
    // A release sends no press: the state change alone, with the key gone from held(), ends it.
    void release(PatcherComponent *c, const juce::KeyPress &k)
    {
        held().erase(k.getKeyCode());
        c->keyStateChangedFromContentComponent(false);
    }
};

TEST_F(LockedKeyTest, AHeldKeyGivesOneKeyDownAndOneKeyUp)
{
    PatcherComponent *c = show();
    press(c, a);
    // With no state change between them, these presses are repeats and add no key-down.
    c->keyPressedFromContentComponent(a); // auto-repeats: the key stays down
    c->keyPressedFromContentComponent(a);
    EXPECT_EQ(key_events(), std::vector<std::string>{"down 97 97"});
    EXPECT_EQ(PatcherComponent::keysDownCount(), 1u);
    release(c, a);
    EXPECT_EQ(key_events(), (std::vector<std::string>{"down 97 97", "up 97 97"}));
    EXPECT_EQ(PatcherComponent::keysDownCount(), 0u);
    // A further state change with nothing held adds no second key-up.
    c->keyStateChangedFromContentComponent(false);
    EXPECT_EQ(key_events().size(), 2u) << "one key-up only";
}

TEST_F(LockedKeyTest, AMissedReleaseGivesKeyUpThenKeyDown)
{
    PatcherComponent *c = show();
    press(c, a);
    // The release reached the shared tracker (a box view saw it) but not this canvas.
    held().erase('a');
    jkeyboard_repeattracker().statechanged(false, held_reader);
    // The canvas finds its key already released, so it first sends the missed key-up and then the
    // new key-down.
    press(c, a);
    EXPECT_EQ(key_events(), (std::vector<std::string>{"down 97 97", "up 97 97", "down 97 97"}));
    EXPECT_EQ(PatcherComponent::keysDownCount(), 1u);
}

TEST_F(LockedKeyTest, AnEmbeddedCanvasTellsTheKeyObjectsNothing)
{
    PatcherComponent *outer = show();
    t_jpatcher *sub = nox_test_patcher_new();
    t_object *inner = make_view(sub);
    ASSERT_NE(inner, nullptr);
    outer->getContentComponent()->addAndMakeVisible(canvas(inner));
    // The inner canvas sits inside the outer one's content, so the outer canvas is its top level.
    EXPECT_EQ(canvas(inner)->getTopLevelPatcherComponent(), outer);
    // A key pressed on an embedded canvas is not passed to the key objects.
    press(canvas(inner), a);
    EXPECT_TRUE(key_events().empty());
    // The inner canvas is removed from the outer one's children before its view is freed.
    outer->getContentComponent()->removeChildComponent(canvas(inner));
    object_free(inner);
    object_free(sub);
}

TEST_F(LockedKeyTest, TheKeyDelegateIsAskedFirstAndEscapeWithoutOneEndsTheFind)
{
    InputBox *delegate = box("@patching_rect 20 20 60 30");
    // With keyAnswer at 1 the delegate consumes its keys.
    delegate->keyAnswer = 1;
    PatcherComponent *c = show();
    pv(v)->keydelegate = &delegate->base.box.b_ob;
    const juce::KeyPress shiftB('B', juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 'B');
    press(c, shiftB);
    release(c, shiftB);
    // The delegate gets the key and its key-up, with 2 in the modifier word for shift, as in the
    // modifier table.
    EXPECT_EQ(input_log(), (std::vector<std::string>{"key 98 2 66", "keyup 98 2 66"}));
    // The key objects hear the key as well.
    EXPECT_EQ(key_events().size(), 2u);
    pv(v)->keydelegate = nullptr;
    // Escape with no delegate: "finddoneclicked" (the view has no find bar here; nothing fails).
    const juce::KeyPress esc(juce::KeyPress::escapeKey);
    // With no delegate, Escape is not consumed.
    EXPECT_FALSE(c->keyPressedFromContentComponent(esc));
}

TEST_F(LockedKeyTest, ABoxGetsItsKeysAndOneKeyUpWhenItLosesTheFocus)
{
    InputBox *b = box("@patching_rect 20 20 60 30");
    show();
    BoxComponent *bc = view_of(b);
    held().insert('a');
    // The key goes to the box, but with keyAnswer at 0 the box does not consume it.
    EXPECT_FALSE(bc->keyPressed(a)) << "not consumed";
    PatcherComponent::endKeyEvent();
    bc->keyPressed(a); // a repeat
    PatcherComponent::endKeyEvent();
    // The second press is sent as a repeat, with 512 in the modifier word.
    EXPECT_EQ(input_log(), (std::vector<std::string>{"key 97 0 97", "key 97 512 97"}));
    bc->focusLost(juce::Component::focusChangedDirectly);
    held().erase('a');
    bc->keyStateChanged(false);
    // Two keys were sent, so losing the focus gives two key-ups. The later state change adds none.
    EXPECT_EQ(input_log(), (std::vector<std::string>{"key 97 0 97", "key 97 512 97", "keyup 97 0 97",
                                                     "keyup 97 0 97"}))
        << "each key the box was sent, released once when the focus goes";
    input_log().clear();
    // A consumed key, released by the key state: one key-up.
    b->keyAnswer = 1;
    held().insert('z');
    EXPECT_TRUE(bc->keyPressed(juce::KeyPress('z', {}, 'z')));
    held().erase('z');
    bc->keyStateChanged(false);
    // The second state change finds no key left to release.
    bc->keyStateChanged(false);
    EXPECT_EQ(input_log(), (std::vector<std::string>{"key 122 0 122", "keyup 122 0 122"}));
}

// ---- files, tooltip, focus ----

TEST_F(LockedInputTest, FilesOverABox)
{
    InputBox *b = box("@patching_rect 20 20 60 30");
    show();
    BoxComponent *bc = view_of(b);
    const juce::StringArray none;
    const juce::String decomposed = juce::String::fromUTF8("/tmp/cafe\xcc\x81.wav");
    // One name is given in decomposed form.
    const juce::StringArray files{"/tmp/a.wav", decomposed};
    EXPECT_FALSE(bc->isInterestedInFileDrag(none));
    // With an empty list the box is not even asked.
    EXPECT_TRUE(input_log().empty()) << "an empty list is never offered";
    // The box's dropAnswer is still 0 at this point, so it refuses the files.
    EXPECT_FALSE(bc->isInterestedInFileDrag(files));
    b->dropAnswer = 1;
    EXPECT_TRUE(bc->isInterestedInFileDrag(files));
    const std::string composed = "/tmp/caf\xc3\xa9.wav";
    // The box receives the decomposed name in composed form. The log holds two requests because
    // both calls with the list asked the box.
    EXPECT_EQ(input_log().back(), "candropfiles 2 /tmp/a.wav " + composed);
    // The light-blue outline shows while hovering, and only then.
    auto picture = [bc] {
        // Paints the whole view, outline included, into a transparent image and samples one pixel.
        juce::Image shown(juce::Image::ARGB, bc->getWidth(), bc->getHeight(), true);
        juce::Graphics g(shown);
        bc->paintEntireComponent(g, true);
        return shown.getPixelAt(5, bc->getHeight() / 2);
    };
    const juce::Colour before = picture();
    bc->fileDragEnter(files, 10, 12);
    EXPECT_TRUE(bc->isFileDragHover());
    const juce::Colour hovering = picture();
    EXPECT_GT(hovering.getBlue(), before.getBlue());
    EXPECT_LT(hovering.getGreen(), before.getGreen() + 1);
    bc->fileDragMove(files, 11, 12);
    // The drop ends the hover, so the outline goes and the picture is back to what it was before.
    bc->filesDropped(files, 11, 13);
    EXPECT_FALSE(bc->isFileDragHover());
    EXPECT_EQ(picture(), before);
    EXPECT_EQ(input_log(), (std::vector<std::string>{"candropfiles 2 /tmp/a.wav " + composed,
                                                     "candropfiles 2 /tmp/a.wav " + composed, "filedragenter",
                                                     "filedragmove", "dropfiles 2 /tmp/a.wav " + composed + " 11 13",
                                                     "filedragexit"}));
    input_log().clear();
    // An empty drop still ends the hover.
    bc->filesDropped(none, 1, 1);
    EXPECT_EQ(input_log(), std::vector<std::string>{"filedragexit"}) << "an empty drop sends only the drag-exit";
    // A name longer than any path is left out; a list of nothing else is never offered.
    input_log().clear();
    // A name of 5001 characters is longer than any path the box accepts.
    const juce::String tooLong = "/" + juce::String::repeatedString("x", 5000);
    EXPECT_FALSE(bc->isInterestedInFileDrag(juce::StringArray{tooLong}));
    // The long name is dropped, so the box is offered a list with only /tmp/b.aif in it.
    EXPECT_TRUE(bc->isInterestedInFileDrag(juce::StringArray{tooLong, "/tmp/b.aif"}));
    EXPECT_EQ(input_log(), std::vector<std::string>{"candropfiles 1 /tmp/b.aif"});
}

TEST_F(LockedInputTest, TheTooltipIsTheHintAndItsDelayTheClasssAnswer)
{
    InputBox *b = box("@patching_rect 20 20 60 30 @hint press_me");
    PaintBox *plain = reinterpret_cast<PaintBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 20 100 60 30"));
    show();
    BoxComponent *bc = view_of(b);
    // The tooltip is the box's "hint" attribute.
    EXPECT_EQ(bc->getTooltip(), "press_me");
    // The delay is the class's answer, 0 until hintDelay is set.
    EXPECT_EQ(bc->getDelayBeforeTipAppears(), 0);
    b->hintDelay = 750;
    EXPECT_EQ(bc->getDelayBeforeTipAppears(), 750);
    // A class without "gethintdelay" gets a delay of 0, and with no hint its tooltip is empty.
    EXPECT_EQ(boxview(v, &plain->box.b_ob)->getDelayBeforeTipAppears(), 0) << "no gethintdelay";
    EXPECT_EQ(boxview(v, &plain->box.b_ob)->getTooltip(), "");
}

TEST_F(LockedInputTest, FocusMessagesComeInPairs)
{
    InputBox *b = box("@patching_rect 20 20 60 30");
    show();
    BoxComponent *bc = view_of(b);
    // A focus loss before any focus gain sends nothing.
    bc->handleFocusLost(juce::Component::focusChangedDirectly);
    EXPECT_TRUE(input_log().empty()) << "no focuslost before a focusgained";
    bc->handleFocusGained(juce::Component::focusChangedDirectly);
    bc->handleFocusLost(juce::Component::focusChangedDirectly);
    // The second loss adds nothing, so one gain gives exactly one loss.
    bc->handleFocusLost(juce::Component::focusChangedDirectly);
    EXPECT_EQ(input_log(), (std::vector<std::string>{"focusgained", "focuslost"}));
}

} // namespace locked_input_test
