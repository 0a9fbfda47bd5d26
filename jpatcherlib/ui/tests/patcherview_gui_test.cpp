// The patcher view in a window (run under xvfb-run; without a display the tests skip themselves):
// components that boxes place in their views (the colour selector box and the native view host),
// the object under the pointer, the canvas in a window against its reference picture, a colour
// changed on another thread reaching the screen once the main-thread queue runs, and a box's
// "grabfocus" leaving focus already inside its component.
#include <functional>
#include <memory>
#include <thread>

#include "core/kernel/linklist.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/graphics/colorpanel.h"
#include "jpatcherlib/graphics/jglbox.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/ui/x_settle.h"

using namespace pvtest;

namespace {

void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// "pvbgbox": a painting box whose `bgcolor` is its fill; setting it asks for a redraw, as the
// interface objects do.
t_noxerr bgbox_setbgcolor(PaintBox *x, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    atoms_to_jrgba(ac, av, &x->fill);
    jbox_redraw(&x->box);
    return NOX_ERR_NONE;
}

void bgbox_initclass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *c = paintbox_class_new("pvbgbox");
    class_addattr(c, attr_offset_array_new("bgcolor", S("float64"), 4, 0, nullptr, M(bgbox_setbgcolor), 0,
                                           offsetof(PaintBox, fill)));
    class_addmethod(c, M(paintbox_paint), "paint", atomtype_private, 0);
    class_register(_sym_box, c);
}

// Runs the main-thread queue and the redraw queue, then lets the window paint.
void pump_and_paint()
{
    for (int i = 0; i < 20; i++) {
        sched_dequeue();
        sysqelem_dequeue();
        runloop(10);
    }
}

class PatcherViewGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        nox_test_inout_classes_init();
        // As the application's start-up does before the views (the font tables among it).
        static bool graphics = false;
        if (!graphics)
            jgraphics_init();
        graphics = true;
        patcherview_initclass();
        paintbox_initclass();
        bgbox_initclass();
        colorpanel_initclass();
        jglbox_initclass();
        jbox_layer_images_init();
        jbox_painters_init();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        if (window)
            window->removeAllChildren();
        window.reset();
        if (p) {
            object_free(p); // frees the views that are left
            EXPECT_EQ(patcherview_instancecount(), 0);
        }
        gui.reset();
    }
    // A view without holder, its canvas shown in a window at (x, y).
    t_object *shown_view(int x, int y, int w, int h)
    {
        t_object *v = make_view(p, "");
        window = window_showing(v, x, y, w, h);
        runloop(50);
        return v;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> window;
    t_jpatcher *p = nullptr;
};

TEST_F(PatcherViewGuiTest, TheViewOwnsTheColourSelectorsComponent)
{
    t_object *box = newobject_sprintf(&p->p_ob, "@noxclass colorselector @patching_rect 10 10 200 150");
    ASSERT_NE(box, nullptr);
    t_object *v = make_view(p, "");
    juce::Component *held = nullptr;
    object_method(v, S("getcontainedcomponent"), box, &held);
    ASSERT_NE(held, nullptr) << "the box hands its component to its view";
    EXPECT_EQ(held->getParentComponent(), boxview(v, box));
    juce::Component::SafePointer<juce::Component> watch(held);
    object_free(v); // the box view goes with the view, and its component with it
    EXPECT_EQ(watch.getComponent(), nullptr);

    // Freed while shown: the box deletes the component it still holds, the view drops the box view.
    t_object *again = make_view(p, "");
    object_method(again, S("getcontainedcomponent"), box, &held);
    ASSERT_NE(held, nullptr);
    juce::Component::SafePointer<juce::Component> second(held);
    object_free(box);
    EXPECT_EQ(second.getComponent(), nullptr);
    EXPECT_EQ(canvas(again)->getBoxComponents().size(), 0u);
    object_free(again);
}

TEST_F(PatcherViewGuiTest, TheViewOwnsTheNativeViewHostsComponent)
{
    PaintBox *owner = reinterpret_cast<PaintBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 20 20 120 90"));
    ASSERT_NE(owner, nullptr);
    t_object *v = shown_view(60, 60, 300, 200);
    t_jglbox *gl = jglbox_new(&owner->box.b_ob);
    ASSERT_NE(gl, nullptr);
    object_method(gl, S("newpatcherview"), v);
    auto *c = static_cast<juce::Component *>(gl->component);
    ASSERT_NE(c, nullptr);
    BoxComponent *bc = boxview(v, &owner->box.b_ob);
    EXPECT_EQ(c->getParentComponent(), bc);
    EXPECT_EQ(c->getBounds(), bc->getLocalBounds().reduced(3)) << "the box less its margin";
    juce::Component::SafePointer<juce::Component> watch(c);
    canvas(v)->boxnotify_free(&owner->box.b_ob);
    EXPECT_EQ(watch.getComponent(), nullptr) << "deleted with the box view";
    gl->component = nullptr;
    object_free(gl);
}

TEST_F(PatcherViewGuiTest, ThePointerFindsTheBoxOverItsViewAndThePatcherElsewhere)
{
    t_object *box = newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 20 30 60 40");
    ASSERT_NE(box, nullptr);
    shown_view(80, 90, 300, 200);
    jmouse_setposition_global(80 + 50, 90 + 50);
    runloop(20);
    EXPECT_EQ(jmouse_getobject(), box);
    jmouse_setposition_global(80 + 250, 90 + 150);
    runloop(20);
    EXPECT_EQ(jmouse_getobject(), &p->p_ob);
}

TEST_F(PatcherViewGuiTest, CanvasInAWindowMatchesItsPicture)
{
    newobject_sprintf(&p->p_ob, "@noxclass nosuchui @patching_rect 20 20 160 40");
    t_jpatcher *sub = nullptr;
    ASSERT_NE(nox_test_subpatcherbox_new(p, 300, 200, &sub), nullptr);
    ASSERT_NE(newobject_sprintf(&sub->p_ob, "@noxclass inlet @patching_rect 10 10 25 25"), nullptr);
    const t_jrgba paper = {0.93, 0.93, 0.9, 1.}, inner = {0.8, 0.85, 0.95, 1.};
    jpatcher_set_bgcolor(p, &paper);
    jpatcher_set_bgcolor(sub, &inner);
    PaintBox *bg = reinterpret_cast<PaintBox *>(
        newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @background 1 @patching_rect 60 120 200 100 @testflags 65536"));
    ASSERT_NE(bg, nullptr);
    bg->corner = 8.;
    bg->bordersize = 3.;
    t_object *v = shown_view(40, 40, 400, 300);
    t_atom a[2];
    atom_setobj(a, sub);
    atom_setsym(a + 1, _sym_nothing);
    auto *subview = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 2, a));
    ASSERT_NE(subview, nullptr);
    canvas(subview)->setBounds(260, 200, 120, 80);
    window->addAndMakeVisible(canvas(subview));
    runloop(50);
    ASSERT_NE(window->getPeer(), nullptr);
    // The window's pixels as its peer has them painted.
    const juce::Image picture = window->createComponentSnapshot(window->getLocalBounds(), true, 1.f);
    expect_picture(picture.convertedToFormat(juce::Image::ARGB), "patcherview_canvas.png");
    window->removeChildComponent(canvas(subview));
    object_free(subview);
    (void)v;
}

// ---- following the patcher ----

TEST_F(PatcherViewGuiTest, AColourSetOnAnotherThreadShowsOnceTheQueueRuns)
{
    auto *b = reinterpret_cast<PaintBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvbgbox @patching_rect 40 30 120 80 @testflags 65536"));
    ASSERT_NE(b, nullptr);
    b->bordersize = 0.;
    t_object *v = shown_view(60, 60, 240, 160);
    object_attr_setlong(v, S("visible"), 1); // the model asks its views to redraw only when one is shown
    pump_and_paint();
    ASSERT_NE(window->getPeer(), nullptr);
    const long painted = b->paints;
    ASSERT_GT(painted, 0);

    std::thread([b] {
        t_atom c[4];
        atom_setfloat(c, 0.1);
        atom_setfloat(c + 1, 0.3);
        atom_setfloat(c + 2, 0.8);
        atom_setfloat(c + 3, 1.);
        object_attr_setvalueof(b, S("bgcolor"), 4, c);
    }).join();
    // Nothing repaints the box before the main thread runs its queues.
    runloop(50);
    EXPECT_EQ(b->paints, painted);
    pump_and_paint();
    EXPECT_GT(b->paints, painted);

    const juce::Image picture = window->createComponentSnapshot(window->getLocalBounds(), true, 1.f);
    const juce::Colour inside = picture.getPixelAt(100, 70);
    EXPECT_LT(inside.getRed(), 60);
    EXPECT_GT(inside.getBlue(), 180);
    expect_picture(picture.convertedToFormat(juce::Image::ARGB), "patcherview_worker_bgcolor.png");
}

TEST_F(PatcherViewGuiTest, GrabFocusLeavesFocusAlreadyInsideTheBox)
{
    auto *b = reinterpret_cast<PaintBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 20 20 120 60"));
    auto *other = reinterpret_cast<PaintBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 20 100 120 60"));
    ASSERT_TRUE(b && other);
    t_object *v = shown_view(80, 80, 300, 200);
    BoxComponent *bc = boxview(v, &b->box.b_ob);
    ASSERT_NE(bc, nullptr);
    // The test owns both components: the box view holds its contained component only by a safe
    // pointer, which empties when the component goes.
    auto held = std::make_unique<juce::Component>();
    auto inner = std::make_unique<juce::Component>();
    held->addAndMakeVisible(inner.get());
    inner->setBounds(0, 0, 10, 10);
    held->setWantsKeyboardFocus(true);
    inner->setWantsKeyboardFocus(true);
    bc->setContainedComponent(held.get());
    window->setWantsKeyboardFocus(true);
    // Each starting point of the test is asked for until it holds once every X event sent
    // meanwhile has been handled: the display's focus is shared with the other programs on it, and
    // a focus report of the server arriving late (or another program's window taking the focus)
    // moves the keyboard focus. Only the notice's own move is read at once.
    auto settled = [](const std::function<void()> &ask, const std::function<bool()> &holds) {
        const juce::uint32 end = juce::Time::getMillisecondCounter() + 10000;
        while (!(holds() && x_settle() && holds())) {
            if (static_cast<juce::int32>(end - juce::Time::getMillisecondCounter()) <= 0)
                return false;
            if (!holds())
                ask();
            runloop(10);
        }
        return true;
    };
    auto grab = [](juce::Component *c) { return [c] { c->grabKeyboardFocus(); }; };
    // The window is brought to the front and made active: a component that already holds the
    // toolkit's focus does not ask the server for it again.
    ASSERT_TRUE(settled([&] { window->toFront(true); }, [&] {
        return window->hasKeyboardFocus(true) && window->getPeer() && window->getPeer()->isFocused();
    })) << "the test window did not take the focus";

    // Focus elsewhere: the box's component takes it.
    BoxComponent *oc = boxview(v, &other->box.b_ob);
    oc->setWantsKeyboardFocus(true);
    ASSERT_TRUE(settled(grab(oc), [&] { return oc->hasKeyboardFocus(false); }));
    // The notice moves the focus at once; it is read before the loop runs again, where a focus
    // report of the X server arriving late could move it on.
    jpatcher_boxnotify(p, &b->box, S("grabfocus"));
    EXPECT_TRUE(held->hasKeyboardFocus(false));
    runloop(20);

    // Focus on a child of it: it stays there.
    ASSERT_TRUE(settled(grab(inner.get()), [&] { return inner->hasKeyboardFocus(false); }));
    jpatcher_boxnotify(p, &b->box, S("grabfocus"));
    EXPECT_TRUE(inner->hasKeyboardFocus(false));
}

} // namespace
