// The desktop hooks on real windows (Xvfb): the event contexts a native paint, click and key of a
// patcher window give, the listener list, the component searches and the hiding of temporary
// windows.
#include <memory>
#include <string>
#include <vector>

#include "core/sched/eventcontext.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/DesktopHooks.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace desktophooks_gui_test {

// Records every announcement with the kernel context it opened (the application's listener is
// added before this one, so the kernel's context is already pushed when this one hears).
struct Recorder : EventContextListener {
    struct Entry {
        std::string what;
        long variant = -1, eclass = -1;
        t_atom_long data = 0;
        void *param = nullptr;
    };
    std::vector<Entry> log;
    void eventContextBegin(EventContextType type, void *param) override
    {
        Entry e;
        e.what = "begin";
        e.param = param;
        e.variant = eventContextVariant(type);
        if (t_eventcontext *c = eventcontext_get()) {
            e.eclass = static_cast<long>(c->ec_class);
            e.data = c->ec_data;
            if (c->ec_variant != e.variant)
                e.variant = -2; // the kernel's variant differs from the announced type's
        }
        log.push_back(e);
    }
    void eventContextEnd() override { log.push_back({"end"}); }
    // The begin/end pairs of one variant; -1 when the log is not made of whole pairs.
    int pairs(long variant) const
    {
        int n = 0, open = 0;
        for (const Entry &e : log) {
            if (e.what == "begin") {
                if (open++ != 0)
                    return -1;
                n += e.variant == variant;
            } else if (--open != 0) {
                return -1;
            }
        }
        return open == 0 ? n : -1;
    }
};

class DesktopHooksGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        paintbox_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        DesktopHooks::removeEventContextListener(&rec);
        if (p)
            object_free(p);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        gui.reset();
    }
    // A shown view in its own window, painted once; the recorder listens from here on.
    NoxTopLevelWindow *shownWindow()
    {
        v = make_view(p, "jwind");
        if (!v || !pv(v)->holder || object_classname(pv(v)->holder) != S("jwind"))
            return nullptr;
        object_method(v, S("vis"));
        // The window object's own window (a test's recording stand-in of the class has none).
        juce::ComponentPeer *peer = nullptr;
        object_method(pv(v)->holder, S("getcomponentpeer"), &peer);
        auto *w = peer ? dynamic_cast<NoxTopLevelWindow *>(&peer->getComponent()) : nullptr;
        if (!w)
            return nullptr;
        components_test::pumpUntil([&] { return w->isShowing() && w->getPeer(); }, 3000);
        if (w->getPeer())
            w->getPeer()->performAnyPendingRepaintsNow();
        components_test::pump(50);
        DesktopHooks::addEventContextListener(&rec);
        return w;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    Recorder rec;
};

TEST_F(DesktopHooksGuiTest, ANativePaintGivesOnePaintContextNamingTheWindowObject)
{
    NoxTopLevelWindow *w = shownWindow();
    ASSERT_TRUE(w && w->getPeer());
    rec.log.clear();
    w->repaint();
    w->getPeer()->performAnyPendingRepaintsNow();
    ASSERT_TRUE(components_test::pumpUntil([&] { return !rec.log.empty(); }, 3000)) << "the window painted";
    components_test::pump(30);
    // Each native paint, however many of our paint callbacks it reaches, gives one pair.
    const int pairs = rec.pairs(EVENTCONTEXT_VARIANT_PAINT);
    ASSERT_GE(pairs, 1) << "whole, unnested pairs";
    // (Other native events of the new window, activation and moves, may come while it paints.)
    for (const Recorder::Entry &e : rec.log) {
        if (e.what != "begin" || e.variant != EVENTCONTEXT_VARIANT_PAINT)
            continue;
        EXPECT_EQ(e.eclass, EVENTCONTEXT_CLASS_UI);
        EXPECT_EQ(e.param, pv(v)->holder);
        EXPECT_EQ(e.data, reinterpret_cast<t_atom_long>(pv(v)->holder));
    }
    EXPECT_EQ(eventcontext_get(), nullptr) << "the kernel's stack is empty again";
}

TEST_F(DesktopHooksGuiTest, AClickAndAKeyThroughThePeerGiveOneContextEach)
{
    NoxTopLevelWindow *w = shownWindow();
    ASSERT_TRUE(w && w->getPeer());
    PatcherComponent *c = canvas(v);
    const juce::Point<int> at = c->getScreenPosition() + juce::Point<int>(30, 30);
    components_test::mouseAt(w, at, false);
    rec.log.clear();
    components_test::mouseAt(w, at, true);
    EXPECT_EQ(rec.pairs(EVENTCONTEXT_VARIANT_MOUSE), 1) << "the press";
    ASSERT_FALSE(rec.log.empty());
    EXPECT_EQ(rec.log[0].eclass, EVENTCONTEXT_CLASS_UI);
    EXPECT_EQ(rec.log[0].param, pv(v)->holder);
    rec.log.clear();
    components_test::mouseAt(w, at, false);
    EXPECT_EQ(rec.pairs(EVENTCONTEXT_VARIANT_MOUSE), 1) << "the release";

    c->getContentComponent()->grabKeyboardFocus();
    rec.log.clear();
    w->getPeer()->handleKeyPress(juce::KeyPress('k', juce::ModifierKeys(), 'k'));
    EXPECT_EQ(rec.pairs(EVENTCONTEXT_VARIANT_KEYBOARD), 1);
    EXPECT_EQ(rec.log.size(), 2u);
    EXPECT_EQ(eventcontext_get(), nullptr);
}

TEST_F(DesktopHooksGuiTest, AListenerAddedTwiceIsHeardOnce)
{
    const int before = DesktopHooks::getNumEventContextListeners();
    DesktopHooks::addEventContextListener(&rec);
    DesktopHooks::addEventContextListener(&rec);
    DesktopHooks::addEventContextListener(nullptr);
    EXPECT_EQ(DesktopHooks::getNumEventContextListeners(), before + 1);
    DesktopHooks::notifyBeginEventContext(EventContextType::command, nullptr);
    DesktopHooks::notifyEndEventContext();
    EXPECT_EQ(rec.log.size(), 2u);
    EXPECT_EQ(rec.pairs(EVENTCONTEXT_VARIANT_COMMAND), 1);
    DesktopHooks::removeEventContextListener(&rec);
    EXPECT_EQ(DesktopHooks::getNumEventContextListeners(), before);
}

// A top-level window holding one child at (10, 10, 50, 50), on the desktop with `style`.
struct Plain : juce::Component {
    Plain(juce::Rectangle<int> r, int style, const char *name) : child(name)
    {
        setName(name);
        child.setBounds(10, 10, 50, 50);
        addAndMakeVisible(child);
        setBounds(r);
        setOpaque(true);
        addToDesktop(style);
        setVisible(true);
    }
    void paint(juce::Graphics &g) override { g.fillAll(juce::Colours::white); }
    juce::Component child;
};

TEST_F(DesktopHooksGuiTest, TheSearchAsksOnlyTheFrontWindowAndHidesOnlyTemporaryOnes)
{
    Plain back({200, 200, 200, 200}, juce::ComponentPeer::windowIsTemporary, "back");
    Plain front({200, 200, 100, 100}, 0, "front");
    front.toFront(false);
    components_test::pump(20);
    // The back window's child sits at screen (210, 210), under the front window.
    auto named = [](const char *n) {
        return [n](juce::Component &c) { return c.getName() == n; };
    };
    EXPECT_EQ(DesktopHooks::findAcceptableComponentAt({215, 215}, named("front")), &front.child);
    EXPECT_EQ(DesktopHooks::findAcceptableComponentAt({215, 215}, named("back")), nullptr)
        << "the window behind is not asked";
    EXPECT_EQ(DesktopHooks::findAcceptableComponentAt({350, 350}, named("back")), &back);
    EXPECT_EQ(DesktopHooks::findAcceptableComponentAt({2000, 2000}, named("back")), nullptr);
    front.child.setVisible(false);
    EXPECT_EQ(DesktopHooks::findAcceptableComponentAt({215, 215}, named("front")), &front)
        << "a hidden child is skipped";
    EXPECT_EQ(DesktopHooks::findDragAndDropComponentAt({215, 215}), nullptr);

    DesktopHooks::removeTemporaryWindows();
    EXPECT_FALSE(back.isVisible()) << "the temporary window is hidden";
    EXPECT_TRUE(front.isVisible()) << "a document window stays";
}

} // namespace desktophooks_gui_test
