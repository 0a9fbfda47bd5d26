// Drags inside the application on a real window (Xvfb), the mouse synthesized through the
// window's peer: a drag from a source component of the test onto a box view runs the action the
// box offered, the box shows the drag-over outline while the drag is over it (reference picture),
// and a colour dragged out of a colour selector's preview reaches a box as a colour drag and is
// offered the box's colour action (the action itself: jdrag_test.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/graphics/jcolourselector.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/jdrag_internal.h"
#include "jpatcherlib/ui/tests/input_box.h"
#include "jpatcherlib/ui/tests/jdrag_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/ui/x_settle.h"

namespace jdrag_gui_test {

using namespace pvtest;
using namespace jdrag_fixture;
using components_test::HostWindow;
using components_test::mouseAt;
using components_test::peerMouseAt;
using components_test::pump;
using components_test::pumpUntil;

// The window: a drag container holding the canvas and the test's drag sources.
struct DragWindow : HostWindow, juce::DragAndDropContainer {
    DragWindow() : HostWindow("drag", juce::Rectangle<int>(60, 60, 720, 440)) {}
};

// A source of one drag: a press and drag on it starts the drag with the drag object's image.
struct Source : juce::Component {
    t_object *drag = nullptr;
    bool started = false;
    void paint(juce::Graphics &g) override { g.fillAll(juce::Colours::darkorange); }
    void mouseDrag(const juce::MouseEvent &) override
    {
        if (started || !drag)
            return;
        started = true;
        jdrag_setsourcecomponent(drag, this);
        jdrag_start(drag, nullptr);
    }
};

// A drag item: a named object with the role "file".
struct Item {
    t_object ob;
    t_symbol *name;
    t_symbol *dragrole;
};
void *item_getname(Item *x) { return x->name; }
t_object *item_new(const char *name)
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("jdragguiitem", nullptr, nullptr, sizeof(Item), nullptr, 0);
        class_addmethod(c, M(item_getname), "getname", atomtype_private, 0);
        class_addattr(c, attr_offset_new("dragrole", _sym_symbol, 0, nullptr, nullptr, offsetof(Item, dragrole)));
        class_register(_sym_nobox, c);
    }
    auto *x = static_cast<Item *>(object_alloc(c));
    x->name = gensym(name);
    x->dragrole = gensym("file");
    return &x->ob;
}

ColourDisplayComp *find_preview(juce::Component *c)
{
    if (auto *d = dynamic_cast<ColourDisplayComp *>(c))
        return d;
    for (int i = 0; i < c->getNumChildComponents(); i++)
        if (ColourDisplayComp *d = find_preview(c->getChildComponent(i)))
            return d;
    return nullptr;
}

class JdragGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        p = input_test_begin();
        ASSERT_NE(p, nullptr);
        jdrag_initclass();
        dropbox_initclass();
        box_log().clear();
    }
    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        window.reset();
        source.reset();
        if (drag)
            object_free(drag);
        if (item)
            object_free(item);
        if (v)
            object_free(v);
        if (p)
            object_free(p);
    }
    // The canvas at (0, 0, 400, 300) of the window, a box at canvas (40, 40, 80, 40).
    BoxComponent *show()
    {
        box = newobject_sprintf(&p->p_ob, "@noxclass jdragtestbox @patching_rect 40 40 80 40");
        EXPECT_NE(box, nullptr);
        v = make_bare_view(p);
        EXPECT_NE(v, nullptr);
        window = std::make_unique<DragWindow>();
        canvas(v)->setBounds(0, 0, 400, 300);
        window->addAndMakeVisible(canvas(v));
        // Shown: the box's redraws reach its view (the model redraws only for visible views).
        pv(v)->visible = 1;
        EXPECT_TRUE(window->showActive());
        return boxview(v, box);
    }
    juce::Point<int> screen(double cx, double cy)
    {
        int sx = 0, sy = 0;
        canvas(v)->canvasToScreen(cx, cy, sx, sy);
        return {sx, sy};
    }
    // A press at `from` and a drag in steps to `to` (the toolkit's drag follows each step), through
    // the window's peer only, the display's pointer parked beside every window and its events
    // handled first. A drag that may leave the program (a colour's) asks
    // the display whether a button is really held once it is over no target; for a synthesized
    // drag none is, and a real pointer event after that question releases the drag half-way and
    // the next step presses again elsewhere. The drag image's window, shown under the display's
    // pointer, got such an event (a real enter); a move of the display's pointer is answered with
    // one too, late on a busy machine.
    void peerDragTo(juce::Point<int> from, juce::Point<int> to, int steps = 6)
    {
        jmouse_setposition_global(1270, 1010);
        ASSERT_TRUE(x_settle()) << "the X server's events were not handled within 5 s";
        peerMouseAt(window.get(), from, false);
        peerMouseAt(window.get(), from, true);
        for (int i = 1; i <= steps; i++) {
            peerMouseAt(window.get(), from + (to - from) * i / steps, true);
            pump(20);
        }
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<DragWindow> window;
    std::unique_ptr<Source> source;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    t_object *box = nullptr;
    t_object *drag = nullptr;
    t_object *item = nullptr;
};

TEST_F(JdragGuiTest, ADragFromASourceOntoABoxShowsTheOutlineAndRunsTheOfferedAction)
{
    BoxComponent *bc = show();
    ASSERT_NE(bc, nullptr);
    item = item_new("loop.wav");
    drag = jdrag_new();
    jdrag_addsource(drag, item, nullptr);
    source = std::make_unique<Source>();
    source->drag = drag;
    source->setBounds(440, 20, 60, 40);
    window->addAndMakeVisible(source.get());
    pump(50);
    const juce::Point<int> from = source->localPointToGlobal(juce::Point<int>(30, 20));
    const juce::Point<int> over = screen(80., 60.);
    // Through the peer only: the display's pointer, warped step by step, was answered with real
    // pointer events that ended the drag half-way whenever an earlier test of the program had
    // left the pointer elsewhere.
    peerDragTo(from, over);
    ASSERT_TRUE(source->started);
    ASSERT_TRUE(pumpUntil([&] { return reinterpret_cast<t_jbox *>(box)->b_draghover == 1; }, 10000))
        << "the box heard the drag enter";
    pump(100);
    // The box view less its margin, with the outline drawn over it (the drag image is a child of
    // the window, not of the canvas).
    const juce::Image picture = canvas(v)->createComponentSnapshot(juce::Rectangle<int>(30, 30, 100, 60), true, 1.f);
    expect_picture(picture.convertedToFormat(juce::Image::ARGB), "jdrag_dragover.png");
    peerMouseAt(window.get(), over, false);
    ASSERT_TRUE(pumpUntil([&] { return !box_log().empty(); }, 10000));
    EXPECT_EQ(box_log(), std::vector<std::string>{"dropped loop.wav with view"});
    EXPECT_EQ(reinterpret_cast<t_jbox *>(box)->b_draghover, 0) << "the drop ends the outline";
    long gx = 0, gy = 0;
    jdrag_getglobalcoords(drag, &gx, &gy);
    EXPECT_EQ(juce::Point<int>(static_cast<int>(gx), static_cast<int>(gy)), over) << "the drop's screen point";
}

TEST_F(JdragGuiTest, AColourDraggedFromASelectorPreviewReachesABoxAsAColourDrag)
{
    BoxComponent *bc = show();
    ASSERT_NE(bc, nullptr);
    colourselector_setdragdescriber(jdrag_describecolour);
    auto selector = std::make_unique<ColourSelectorWithSwatches>(31, 4, 4);
    selector->setCurrentColour(juce::Colour::fromFloatRGBA(0.f, 0.5f, 1.f, 1.f));
    selector->setBounds(410, 0, 300, 420);
    window->addAndMakeVisible(selector.get());
    pump(50);
    ColourDisplayComp *preview = find_preview(selector.get());
    ASSERT_NE(preview, nullptr);
    const juce::Point<int> from = preview->localPointToGlobal(preview->getLocalBounds().getCentre());
    const juce::Point<int> over = screen(80., 60.);
    const int desktopWindows = juce::Desktop::getInstance().getNumComponents();
    peerDragTo(from, over);
    // Waits bounded generously: under the thread checker, with other tests busy beside it, the
    // drag took more than 2 s to reach the box.
    ASSERT_TRUE(pumpUntil([&] { return reinterpret_cast<t_jbox *>(box)->b_draghover == 1; }, 10000)) << "the colour drag never reached the box";
    const juce::String text = jdrag_color_tostring(0., 0.5, 1., 1.);
    t_object *colour = jdrag_fromstring(text.toRawUTF8());
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(jdrag_actioncount(colour), 1);
    EXPECT_EQ(jdrag_menutext(colour, 0), "Set Fill Colour");
    peerMouseAt(window.get(), over, false);
    EXPECT_TRUE(pumpUntil([&] { return reinterpret_cast<t_jbox *>(box)->b_draghover == 0; }, 10000));
    // The drag's image window goes once its closing animation ends: a window still on the
    // desktop at the program's end was freed after the display connection (an X error at exit).
    EXPECT_TRUE(pumpUntil([&] { return juce::Desktop::getInstance().getNumComponents() <= desktopWindows; }, 10000));
    selector.reset();
}

} // namespace jdrag_gui_test
