// The patcher view following its patcher in a window (run under xvfb-run; without a display the
// tests skip themselves): a colour changed on another thread reaches the screen once the
// main-thread queue runs, and a box's "grabfocus" leaves focus already inside its component.
#include <thread>

#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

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

class PatcherViewNotifyGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        static bool graphics = false;
        if (!graphics)
            jgraphics_init();
        graphics = true;
        patcherview_initclass();
        paintbox_initclass();
        bgbox_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        if (window)
            window->removeAllChildren();
        window.reset();
        if (p) {
            object_free(p);
            EXPECT_EQ(patcherview_instancecount(), 0);
        }
        gui.reset();
    }
    t_object *shown_view(int x, int y, int w, int h)
    {
        t_object *v = make_view(p, "");
        window = window_showing(v, x, y, w, h);
        object_attr_setlong(v, S("visible"), 1);
        runloop(50);
        return v;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> window;
    t_jpatcher *p = nullptr;
};

TEST_F(PatcherViewNotifyGuiTest, AColourSetOnAnotherThreadShowsOnceTheQueueRuns)
{
    auto *b = reinterpret_cast<PaintBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvbgbox @patching_rect 40 30 120 80 @testflags 65536"));
    ASSERT_NE(b, nullptr);
    b->bordersize = 0.;
    shown_view(60, 60, 240, 160);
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

TEST_F(PatcherViewNotifyGuiTest, GrabFocusLeavesFocusAlreadyInsideTheBox)
{
    auto *b = reinterpret_cast<PaintBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 20 20 120 60"));
    auto *other = reinterpret_cast<PaintBox *>(newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 20 100 120 60"));
    ASSERT_TRUE(b && other);
    t_object *v = shown_view(80, 80, 300, 200);
    BoxComponent *bc = boxview(v, &b->box.b_ob);
    ASSERT_NE(bc, nullptr);
    auto *held = new juce::Component();
    auto *inner = new juce::Component();
    held->addAndMakeVisible(inner);
    inner->setBounds(0, 0, 10, 10);
    held->setWantsKeyboardFocus(true);
    inner->setWantsKeyboardFocus(true);
    bc->setContainedComponent(held);
    window->setWantsKeyboardFocus(true);
    for (int i = 0; i < 100 && !window->hasKeyboardFocus(true); i++) {
        window->grabKeyboardFocus();
        runloop(10);
    }
    ASSERT_TRUE(window->hasKeyboardFocus(true)) << "the test window did not take the focus";

    // Focus elsewhere: the box's component takes it.
    BoxComponent *oc = boxview(v, &other->box.b_ob);
    oc->setWantsKeyboardFocus(true);
    oc->grabKeyboardFocus();
    runloop(20);
    jpatcher_boxnotify(p, &b->box, S("grabfocus"));
    runloop(20);
    EXPECT_TRUE(held->hasKeyboardFocus(false));

    // Focus on a child of it: it stays there.
    inner->grabKeyboardFocus();
    runloop(20);
    ASSERT_TRUE(inner->hasKeyboardFocus(false));
    jpatcher_boxnotify(p, &b->box, S("grabfocus"));
    runloop(20);
    EXPECT_TRUE(inner->hasKeyboardFocus(false));
}

} // namespace
