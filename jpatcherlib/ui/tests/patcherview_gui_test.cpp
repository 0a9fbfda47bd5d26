// The patcher view in a window (run under xvfb-run; without a display the tests skip themselves):
// components that boxes place in their views (the colour selector box and the native view host),
// the object under the pointer, and the canvas in a window against its reference picture.
#include "core/kernel/linklist.h"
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

using namespace pvtest;

namespace {

void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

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

} // namespace
