// Cursors, the pointer, the object under the pointer and the displays on a real X server (run
// under xvfb-run; without a display the tests skip themselves). Views are reached by message
// name, so a small test view class answers the three view messages with real components.
#include <stdlib.h>

#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/method.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/nox_pointer.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "system/event_state.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace jinput_gui_test {

namespace {

// A view: a content component holding one component per box, placed on the screen at `origin`
// (its canvas point (0, 0)).
struct TestView {
    // Kept first, so the static_cast from object_alloc's result and &view->ob refer to the same
    // object.
    t_object ob;
    juce::Component *content;
    // Points at the map owned by the ViewFixture, which outlives the view object.
    std::map<t_object *, juce::Component *> *boxes;
    // Screen point of canvas (0, 0); canvastoscreen adds it to every point.
    int originx, originy;
};

// Set by view_initclass on its first call; later calls return at once.
t_noxclass *s_view_class = nullptr;

// The view's answers as a patcher view gives them: components through a pointer argument, screen
// points as longs.
void *view_boxcomponent(TestView *v, t_object *box, juce::Component **out)
{
    // A box the view has no component for answers null through out.
    auto it = v->boxes->find(box);
    *out = it == v->boxes->end() ? nullptr : it->second;
    return nullptr;
}
void *view_contentcomponent(TestView *v, juce::Component **out)
{
    *out = v->content;
    return nullptr;
}
// The canvas point is truncated to whole pixels before the origin is added: (10.7, 20) with origin
// (100, 150) gives (110, 170).
void view_canvastoscreen(TestView *v, double x, double y, long *sx, long *sy)
{
    *sx = v->originx + static_cast<long>(x);
    *sy = v->originy + static_cast<long>(y);
}

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

void view_initclass()
{
    if (s_view_class)
        return;
    // sizeof(TestView) so object_alloc reserves room for the fields after the header.
    t_noxclass *c = class_new("jinput_testview", nullptr, nullptr, sizeof(TestView), nullptr, 0);
    class_addmethod(c, M(view_boxcomponent), "boxcomponent", atomtype_private, 0);
    class_addmethod(c, M(view_contentcomponent), "patchercontentcomponent", atomtype_private, 0);
    class_addmethod(c, M(view_canvastoscreen), "canvastoscreen", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_view_class = c;
}

// One view's components and object.
struct ViewFixture {
    // content is the view's own component and boxcomp its one box component, added as content's
    // child in SetUp.
    juce::Component content;
    juce::Component boxcomp;
    std::map<t_object *, juce::Component *> boxes;
    TestView *view = nullptr;
};

class InputGuiTest : public ::testing::Test {
protected:
    // Two views of the same patcher, each with origin (100, 150) and its own component for the one
    // box at (30, 40).
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        view_initclass();
        jinput_init();
        patcher = nox_test_patcher_new();
        box = reinterpret_cast<t_object *>(nox_test_box_new(patcher, "testuibox", "@patching_rect 30 40 50 20"));
        ASSERT_NE(box, nullptr);
        for (auto &vp : views) {
            vp = std::make_unique<ViewFixture>();
            auto &v = *vp;
            v.view = static_cast<TestView *>(object_alloc(s_view_class));
            v.view->content = &v.content;
            v.view->boxes = &v.boxes;
            v.view->originx = 100;
            v.view->originy = 150;
            v.content.addAndMakeVisible(v.boxcomp);
            // The box maps to this view's own boxcomp, so a cursor set through one view can be
            // told from one set through both.
            v.boxes[box] = &v.boxcomp;
            jpatcher_linkview(patcher, &v.view->ob);
        }
    }
    void TearDown() override
    {
        // The components, and the toolkit cursors they hold, go before the toolkit shuts down.
        for (auto &v : views)
            if (v && v->view) {
                // Unlinked before it is freed, while the patcher still holds it.
                jpatcher_unlinkview(patcher, &v->view->ob);
                object_free(v->view);
            }
        for (auto &v : views)
            v.reset();
        if (patcher)
            object_free(patcher);
        // Hooks installed by jinput_init are cleared here, so no later test runs them once this
        // test's toolkit is gone.
        eventstate_setkeyhook(nullptr);
        nox_setpointerhooks(nullptr, nullptr);
        gui.reset();
    }

    static bool is(juce::Component &c, juce::MouseCursor::StandardCursorType t) { return c.getMouseCursor() == t; }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *patcher = nullptr;
    t_object *box = nullptr;
    // Two views so a test can tell a change to one view from a change to every view of the
    // patcher.
    std::unique_ptr<ViewFixture> views[2];
};

TEST_F(InputGuiTest, CursorsOfViewsAndBoxes)
{
    using C = juce::MouseCursor;
    // Set beforehand so the switch to the normal cursor shows that an unknown type (99) still sets
    // a cursor.
    views[0]->content.setMouseCursor(C::WaitCursor);
    jmouse_setcursor(&views[0]->view->ob, nullptr, (t_jmouse_cursortype)99);
    EXPECT_TRUE(is(views[0]->content, C::NormalCursor));

    jmouse_setcursor(&views[1]->view->ob, nullptr, JMOUSE_CURSOR_CROSSHAIR);
    EXPECT_TRUE(is(views[1]->content, C::CrosshairCursor));
    EXPECT_TRUE(is(views[0]->content, C::NormalCursor)); // the other view keeps its own

    jmouse_setcursor(nullptr, box, JMOUSE_CURSOR_IBEAM); // every view of the box's patcher
    EXPECT_TRUE(is(views[0]->boxcomp, C::IBeamCursor));
    EXPECT_TRUE(is(views[1]->boxcomp, C::IBeamCursor));

    jmouse_setcursor(&views[0]->view->ob, box, JMOUSE_CURSOR_POINTINGHAND); // that view only
    EXPECT_TRUE(is(views[0]->boxcomp, C::PointingHandCursor));
    EXPECT_TRUE(is(views[1]->boxcomp, C::IBeamCursor));

    jmouse_setcursor(nullptr, nullptr, JMOUSE_CURSOR_WAIT); // nothing to set
    EXPECT_TRUE(is(views[0]->boxcomp, C::PointingHandCursor));

    // The dragging hand is our own picture, not the toolkit's (whose X11 hand is decoded by a GIF
    // reader that reads out of its buffer): a hand of white inside a black outline.
    jmouse_setcursor(&views[0]->view->ob, box, JMOUSE_CURSOR_DRAGGINGHAND);
    // The standard dragging-hand type is not used, yet the earlier pointing hand was replaced; the
    // other view keeps its I-beam.
    EXPECT_FALSE(is(views[0]->boxcomp, C::DraggingHandCursor));
    EXPECT_FALSE(is(views[0]->boxcomp, C::PointingHandCursor)) << "it was set";
    EXPECT_TRUE(is(views[1]->boxcomp, C::IBeamCursor));
    const juce::Image hand = jmouse_dragginghand_image();
    ASSERT_EQ(hand.getBounds(), juce::Rectangle<int>(0, 0, 16, 16));
    EXPECT_EQ(hand.getPixelAt(0, 0).getAlpha(), 0) << "a clear corner";
    EXPECT_EQ(hand.getPixelAt(8, 10).getARGB(), 0xffffffffu) << "the palm";
    EXPECT_EQ(hand.getPixelAt(8, 14).getARGB(), 0xff000000u) << "its outline";
}

TEST_F(InputGuiTest, CursorFromASurface)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 16, 12);
    s->image.setPixelAt(3, 4, juce::Colours::red);
    juce::Image image;
    juce::Point<int> hot;
    // The image keeps the surface's size and pixels, and the hot spot is the point given when it
    // lies on the image.
    ASSERT_TRUE(jmouse_surfacecursor_image(s, 3, 4, image, hot));
    EXPECT_EQ(image.getWidth(), 16);
    EXPECT_EQ(image.getHeight(), 12);
    EXPECT_EQ(image.getPixelAt(3, 4).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ(hot, juce::Point<int>(3, 4));
    // Hot spot clamped onto the 16 x 12 image: x 40 becomes the last column, 15, and y -2 becomes
    // 0.
    ASSERT_TRUE(jmouse_surfacecursor_image(s, 40, -2, image, hot)); // kept on the image
    EXPECT_EQ(hot, juce::Point<int>(15, 0));

    // With no view, every view of the box's patcher gets a picture cursor, neither the normal nor
    // the empty one.
    jmouse_setcursor_surface(nullptr, box, s, 3, 4);
    for (auto &v : views) {
        EXPECT_FALSE(is(v->boxcomp, juce::MouseCursor::NormalCursor));
        EXPECT_FALSE(is(v->boxcomp, juce::MouseCursor::NoCursor));
    }
    jgraphics_surface_destroy(s);

    nox_test_console_clear();
    jmouse_setcursor(nullptr, box, JMOUSE_CURSOR_IBEAM);
    jmouse_setcursor_surface(nullptr, box, nullptr, 0, 0); // no surface: the cursor stays
    EXPECT_TRUE(is(views[0]->boxcomp, juce::MouseCursor::IBeamCursor));
    EXPECT_TRUE(nox_test_console_contains("jmouse: no image surface for the cursor"));
}

TEST_F(InputGuiTest, MovingAndReadingThePointer)
{
    jmouse_setposition_global(100, 200);
    int x = -1, y = -1;
    jmouse_getposition_global(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);

    jmouse_setposition_global(120, 130);
    y = -1;
    // A null output is skipped, so only y is written; with both null the call writes nothing.
    jmouse_getposition_global(nullptr, &y);
    EXPECT_EQ(y, 130);
    jmouse_getposition_global(nullptr, nullptr);

    // Canvas (10, 20) plus the view's origin (100, 150) is screen (110, 170).
    jmouse_setposition_view(&views[0]->view->ob, 10, 20); // canvas origin at (100, 150)
    jmouse_getposition_global(&x, &y);
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, 170);
    // Box offset (5, 6) plus the box at (30, 40) plus origin (100, 150): screen (135, 196).
    jmouse_setposition_box(&views[0]->view->ob, box, 5, 6); // box at (30, 40)
    jmouse_getposition_global(&x, &y);
    EXPECT_EQ(x, 135);
    EXPECT_EQ(y, 196);
    jmouse_setposition_view(box, 500, 500); // an object that is no view cannot convert: ignored
    jmouse_setposition_view(nullptr, 500, 500); // ignored
    jmouse_setposition_box(nullptr, box, 500, 500);
    jmouse_getposition_global(&x, &y);
    // Still 135: none of the three calls above moved the pointer.
    EXPECT_EQ(x, 135);
}

TEST_F(InputGuiTest, NoxMessagesMoveThePointer)
{
    t_atom av[2];
    atom_setlong(av, 100);
    atom_setlong(av + 1, 200);
    jmouse_setposition_global(0, 0);
    // Both messages move the pointer to the two longs they carry; it is reset to (0, 0) before
    // each so the move can be seen.
    object_method_typed(nox_get(), gensym("movecursor"), 2, av, nullptr);
    int x = -1, y = -1;
    jmouse_getposition_global(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);

    jmouse_setposition_global(0, 0);
    object_method_typed(nox_get(), gensym("pupdate"), 2, av, nullptr);
    jmouse_getposition_global(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
}

TEST_F(InputGuiTest, ObjectUnderThePointer)
{
    juce::Component window;
    juce::Component boxview;
    // The window's top-left is screen (50, 60); the box view inside it at (20, 20) spans screen
    // (70, 80) to (110, 110).
    window.setBounds(50, 60, 300, 200);
    boxview.setBounds(20, 20, 40, 30);
    window.addAndMakeVisible(boxview);
    window.addToDesktop(0);
    window.setVisible(true);
    jmouse_setobjectforcomponent(&window, &patcher->p_ob);
    jmouse_setobjectforcomponent(&boxview, box);

    // (75, 85) is within the box view, so its object, the box, wins over the window's.
    jmouse_setposition_global(50 + 25, 60 + 25);
    EXPECT_EQ(jmouse_getobject(), box);
    // (250, 160) is in the window but outside the box view: the patcher.
    jmouse_setposition_global(50 + 200, 60 + 100);
    EXPECT_EQ(jmouse_getobject(), &patcher->p_ob);
    jmouse_setobjectforcomponent(&window, nullptr);
    // With the window's object cleared, the point over the window now has none.
    EXPECT_EQ(jmouse_getobject(), nullptr);
    jmouse_setobjectforcomponent(&boxview, nullptr);
    window.removeFromDesktop();
}

TEST_F(InputGuiTest, Displays)
{
    const auto *primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // One display is assumed, as under xvfb-run; a kind argument of 0 gives the whole area, 1 the
    // usable area.
    EXPECT_EQ(jmonitor_getnumdisplays(), 1);
    t_rect whole, usable, all, none;
    jmonitor_getdisplayrect(0, 0, &whole);
    jmonitor_getdisplayrect(1, 0, &usable);
    EXPECT_EQ(whole.width, primary->totalArea.getWidth());
    EXPECT_EQ(whole.height, primary->totalArea.getHeight());
    EXPECT_EQ(usable.x, primary->userArea.getX());
    EXPECT_EQ(usable.width, primary->userArea.getWidth());
    EXPECT_EQ(usable.height, primary->userArea.getHeight());
    jmonitor_getdisplayrect_foralldisplays(0, &all);
    EXPECT_EQ(all.width, whole.width);
    EXPECT_EQ(all.height, whole.height);
    // Filled first so the zeros below show the call wrote the rect for display 5, which does not
    // exist.
    none = {1, 2, 3, 4};
    jmonitor_getdisplayrect(1, 5, &none);
    EXPECT_EQ(none.width, 0.);
    EXPECT_EQ(none.height, 0.);
    EXPECT_EQ(none.x, 0.);
    t_rect far;
    jmonitor_getdisplayrect_forpoint(0, &far, -5000, -5000); // the nearest display
    EXPECT_EQ(far.width, whole.width);
}

} // namespace

}  // namespace jinput_gui_test
