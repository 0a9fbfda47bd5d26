// Driving a popup menu shown on a real X server from a test: the menu window, its items, and mouse
// events delivered through the window's peer at screen points.
#ifndef NOX_JPATCHERLIB_GRAPHICS_TESTS_POPUPMENU_DRIVER_H
#define NOX_JPATCHERLIB_GRAPHICS_TESTS_POPUPMENU_DRIVER_H

#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu_item.h"

namespace popupmenu_driver {

// The newest showing menu window, or null while no menu shows. A menu window is temporary and
// takes no keys of its own; the focused anchor below is temporary too but takes keys, so a script
// waiting for the menu does not start on the anchor before the menu is there.
inline juce::Component *menuWindow()
{
    constexpr int menuFlags = juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses;
    auto &desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto *c = desktop.getComponent(i); c && c->isShowing() && c->getPeer() &&
                                               (c->getPeer()->getStyleFlags() & menuFlags) == menuFlags &&
                                               !dynamic_cast<juce::TooltipWindow *>(c))
            return c;
    return nullptr;
}

// The item component of `itemid` in the shown menu window, or null.
inline JPopupMenuItemComponent *itemIn(juce::Component *window, int itemid)
{
    if (!window)
        return nullptr;
    for (auto *wrapper : window->getChildren())
        if (auto *item = dynamic_cast<JPopupMenuItemComponent *>(wrapper->getChildComponent(0)))
            if (item->getItem() && item->getItem()->itemID == itemid)
                return item;
    return nullptr;
}

// The mouse at a screen point over the window, the left button down or up.
inline void moveTo(juce::Component *window, juce::Point<int> screen, bool down = false)
{
    if (!window || !window->getPeer())
        return;
    jmouse_setposition_global(screen.x, screen.y);
    auto local = window->getLocalPoint(nullptr, screen).toFloat();
    // The menu reads the button from the toolkit's current state, which a real event would set.
    const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
    juce::ModifierKeys::currentModifiers = mods;
    window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, local, mods,
                                        juce::MouseInputSource::defaultPressure, 0.f, juce::Time::currentTimeMillis());
}

// The screen centre of an item of the shown menu, (-1, -1) when it is not shown.
inline juce::Point<int> centreOf(int itemid)
{
    auto *item = itemIn(menuWindow(), itemid);
    return item ? item->getScreenBounds().getCentre() : juce::Point<int>(-1, -1);
}

// Runs steps one after another, `gap` ms apart, inside whatever loop is running. Given with
// `Waiting{}`, the steps answer bool: a step answering false is run again at the next tick
// (waiting for something the toolkit does later, such as a repaint), some 6 seconds at most.
struct Waiting {};
class Script : private juce::Timer {
public:
    using Step = std::function<bool()>;
    explicit Script(std::vector<std::function<void()>> s, int gap = 150)
    {
        for (auto &f : s)
            steps.push_back([f] {
                f();
                return true;
            });
        startTimer(gap);
    }
    Script(Waiting, std::vector<Step> s, int gap = 150) : steps(std::move(s)) { startTimer(gap); }
    ~Script() override { stopTimer(); }

private:
    void timerCallback() override
    {
        // The steps start once the menu shows (a loaded machine may take longer than a step's
        // gap to open it), or after some 6 seconds in any case.
        if (next == 0 && !menuWindow() && ++waited < 40)
            return;
        if (next < steps.size()) {
            if (steps[next]() || ++tries >= 40) {
                next++;
                tries = 0;
            }
        } else {
            stopTimer();
        }
    }
    std::vector<Step> steps;
    size_t next = 0;
    int waited = 0;
    int tries = 0;
};

// A step that does `f` and goes on at once.
template <typename F> Script::Step step(F f)
{
    return [f] {
        f();
        return true;
    };
}

// A small window of the program's own that has the keyboard focus. The toolkit closes a menu at
// once while none of the program's windows has the focus (it takes that for a switch to another
// program); a bare X server has no window manager to give focus, so this one stands for the
// program's. The focus comes with an event of the X server, late on a busy machine: the wait is
// bounded by time, not by a count of short slices; the caller checks that the program is in front.
inline std::unique_ptr<juce::Component> focusedAnchor()
{
    auto anchor = std::make_unique<juce::Component>();
    anchor->setWantsKeyboardFocus(true);
    anchor->setBounds(20, 20, 60, 40);
    anchor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    anchor->setVisible(true);
    const juce::uint32 end = juce::Time::getMillisecondCounter() + 10000;
    while (!juce::Process::isForegroundProcess() && (juce::int32)(end - juce::Time::getMillisecondCounter()) > 0) {
        anchor->grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return anchor;
}

} // namespace popupmenu_driver

#endif
