// Objects following the mouse over a view's canvas ("addmouselistener", "removemouselistener"),
// with events through a window's peer (Xvfb).
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/classlookup.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/PatcherviewMouseListener.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace patcherview_mouselistener_gui_test {

// A log of what every target receives, kept across tests in one static; SetUp clears it once the
// window is shown, so events from showing it are not counted.
std::vector<std::string> &heard()
{
    static std::vector<std::string> v;
    return v;
}

// Records canvas coordinates cut to whole numbers, e.g. a move at 40.0, 30.0 logs "mousemove 40
// 30".
void *target_move(t_object *, t_object *, double x, double y, long)
{
    heard().push_back("mousemove " + std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y)));
    return nullptr;
}
void *target_down(t_object *, t_object *, double, double, long)
{
    heard().push_back("mousedown");
    return nullptr;
}
// Only the sign of dy is logged: std::to_string of the bool gives "1" for a positive dy, "0"
// otherwise.
void *target_wheel(t_object *, t_object *, double, double, long, double, double dy)
{
    heard().push_back("mousewheel " + std::to_string(dy > 0));
    return nullptr;
}

// "pvmlplain" answers mousemove and mousedown; "pvmlwheel" also mousewheel.
t_object *new_target(const char *name)
{
    // Each class is made and registered under nobox once per name; later calls find it and only
    // allocate another instance, which the fixture frees in TearDown.
    t_noxclass *c = class_findbyname(_sym_nobox, gensym(name));
    if (!c) {
        c = class_new(name, nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(target_move), "mousemove", atomtype_private, 0);
        class_addmethod(c, reinterpret_cast<method>(target_down), "mousedown", atomtype_private, 0);
        // Only "pvmlwheel" answers the wheel, so the wheel test can tell which target hears it.
        if (std::string(name) == "pvmlwheel")
            class_addmethod(c, reinterpret_cast<method>(target_wheel), "mousewheel", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

class MouseListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        // Not cordview_boot: its recording holder would take the window class's name.
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        patcherview_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        v = make_view(p);
        ASSERT_NE(v, nullptr);
        window = std::make_unique<components_test::HostWindow>("mouse listeners", juce::Rectangle<int>(100, 100, 300, 200));
        canvas(v)->setBounds(0, 0, 300, 200);
        window->addAndMakeVisible(canvas(v));
        // Asserted so that events sent through the window's peer reach the canvas.
        ASSERT_TRUE(window->showActive());
        heard().clear();
    }
    void TearDown() override
    {
        // Resets the shared modifier state, so a button left down by a simulated press does not
        // carry into the next test.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        // The window goes before the view that owns the canvas placed in it.
        window.reset();
        for (t_object *t : targets)
            object_free(t);
        if (v)
            object_free(v);
        if (p)
            object_free(p);
        gui.reset();
    }
    t_object *target(const char *name)
    {
        targets.push_back(new_target(name));
        return targets.back();
    }
    // Returns the method's pointer result as a number; the tests expect 0 when a listener was
    // added or removed, and -1 otherwise.
    long send(const char *msg, t_object *object)
    {
        return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(v, gensym(msg), object)));
    }
    // Converts canvas coordinates to the screen pixels that mouseAt expects, wherever the window
    // lies.
    juce::Point<int> screen(double cx, double cy)
    {
        int sx = 0, sy = 0;
        canvas(v)->canvasToScreen(cx, cy, sx, sy);
        return {sx, sy};
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<components_test::HostWindow> window;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    std::vector<t_object *> targets;
};

// Adding a twice makes two listeners, so 3 are counted with b; one remove of a then takes both of
// a's.
TEST_F(MouseListenerTest, EachListenerRelaysAndOneRemoveTakesEveryListenerOfTheObject)
{
    t_object *a = target("pvmlplain");
    t_object *b = target("pvmlplain");
    EXPECT_EQ(send("addmouselistener", a), 0);
    EXPECT_EQ(send("addmouselistener", a), 0);
    EXPECT_EQ(send("addmouselistener", b), 0);
    EXPECT_EQ(patcherview_countmouselisteners(v), 3);
    components_test::mouseAt(window.get(), screen(40., 30.), false);
    // Three entries: a is listed twice and b once, each getting the move.
    EXPECT_EQ(heard(), (std::vector<std::string>(3, "mousemove 40 30"))) << "in canvas coordinates, once per listener";

    EXPECT_EQ(send("removemouselistener", a), 0);
    EXPECT_EQ(patcherview_countmouselisteners(v), 1) << "both of a's listeners went, b's stays";
    EXPECT_EQ(send("removemouselistener", a), -1) << "none left for a";
    EXPECT_EQ(send("removemouselistener", target("pvmlplain")), -1) << "an object that never listened";
    // A null object is refused on both removing and adding.
    EXPECT_EQ(send("removemouselistener", nullptr), -1);
    EXPECT_EQ(send("addmouselistener", nullptr), -1);

    heard().clear();
    components_test::mouseAt(window.get(), screen(50., 30.), false);
    // The press reaches b alone; the release that follows logs nothing, since the target has no
    // mouseup method.
    components_test::mouseAt(window.get(), screen(50., 30.), true);
    components_test::mouseAt(window.get(), screen(50., 30.), false);
    EXPECT_EQ(heard(), (std::vector<std::string>{"mousemove 50 30", "mousedown"}))
        << "only b hears; mouseup is not a method of the target";
}

TEST_F(MouseListenerTest, TheWheelReachesOnlyATargetWithAWheelMethod)
{
    send("addmouselistener", target("pvmlplain"));
    send("addmouselistener", target("pvmlwheel"));
    const auto at = screen(60., 40.);
    // The pointer is first moved over the canvas so the wheel lands there; the log is then cleared
    // to drop that move.
    components_test::mouseAt(window.get(), at, false);
    heard().clear();
    // A vertical delta of 0.5 with no horizontal delta, so target_wheel gets a positive dy and
    // logs "mousewheel 1".
    juce::MouseWheelDetails wheel{0.f, 0.5f, false, false, false};
    // The wheel goes straight to the peer, at the point converted from screen to window
    // coordinates.
    window->getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse,
                                        window->getLocalPoint(nullptr, at).toFloat(), juce::Time::currentTimeMillis(), wheel);
    EXPECT_EQ(heard(), (std::vector<std::string>{"mousewheel 1"}));
}

} // namespace patcherview_mouselistener_gui_test
