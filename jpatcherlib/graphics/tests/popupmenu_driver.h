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

// The newest showing desktop window: the menu window while a menu is shown.
inline juce::Component *menuWindow()
{
    auto &desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto *c = desktop.getComponent(i);
            c && c->isShowing() && c->getPeer() && !dynamic_cast<juce::TooltipWindow *>(c))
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

// Runs steps one after another, `gap` ms apart, inside whatever loop is running.
class Script : private juce::Timer {
public:
    explicit Script(std::vector<std::function<void()>> s, int gap = 150) : steps(std::move(s)) { startTimer(gap); }
    ~Script() override { stopTimer(); }

private:
    void timerCallback() override
    {
        // The steps start once the menu shows (a loaded machine may take longer than a step's
        // gap to open it), or after some 6 seconds in any case.
        if (next == 0 && !menuWindow() && ++waited < 40)
            return;
        if (next < steps.size())
            steps[next++]();
        else
            stopTimer();
    }
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    int waited = 0;
};

// A small window of the program's own that has the keyboard focus. The toolkit closes a menu at
// once while none of the program's windows has the focus (it takes that for a switch to another
// program); a bare X server has no window manager to give focus, so this one stands for the
// program's.
inline std::unique_ptr<juce::Component> focusedAnchor()
{
    auto anchor = std::make_unique<juce::Component>();
    anchor->setWantsKeyboardFocus(true);
    anchor->setBounds(20, 20, 60, 40);
    anchor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    anchor->setVisible(true);
    for (int i = 0; i < 50 && !juce::Process::isForegroundProcess(); ++i) {
        anchor->grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return anchor;
}

} // namespace popupmenu_driver

#endif
