// A locked patcher view in a window of its own under Xvfb, driven by mouse events given to the
// window's peer, as the browser boxes' window tests drive it.
#ifndef NOX_JPATCHERLIB_BROWSERS_LISTS_TESTS_PEER_WINDOW_H
#define NOX_JPATCHERLIB_BROWSERS_LISTS_TESTS_PEER_WINDOW_H

#include <memory>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr_typed.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"

namespace browser_gui_test {

inline void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// The window: a drag container, as the application's patcher windows are.
struct DragWindow : juce::Component, juce::DragAndDropContainer {};

struct PeerWindow {
    // Shows the patcher view v, locked, in its own window at (x, y).
    void show(t_object *v, int x, int y, int w, int h)
    {
        object_attr_setlong(v, pvtest::S("locked"), 1);
        window = std::make_unique<DragWindow>();
        window->setBounds(x, y, w, h);
        pvtest::canvas(v)->setBounds(0, 0, w, h);
        window->addAndMakeVisible(pvtest::canvas(v));
        window->addToDesktop(0);
        window->setVisible(true);
        runloop(50);
    }
    void close()
    {
        if (window)
            window->removeAllChildren();
        window.reset();
    }
    void mouse(juce::Point<float> at, bool down, bool alt = false)
    {
        auto *peer = window->getPeer();
        ASSERT_NE(peer, nullptr);
        t += 20;
        // The toolkit takes the keys held from its current modifiers, the buttons from the event.
        juce::ModifierKeys::currentModifiers = alt ? juce::ModifierKeys(juce::ModifierKeys::altModifier) : juce::ModifierKeys();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                               down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, 0.f, t);
        runloop(5);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }
    void click(juce::Point<float> at, bool alt = false)
    {
        mouse(at, false, alt);
        mouse(at, true, alt);
        mouse(at, false, alt);
    }
    juce::Image picture()
    {
        runloop(30);
        return window->createComponentSnapshot(window->getLocalBounds(), true, 1.f).convertedToFormat(juce::Image::ARGB);
    }

    std::unique_ptr<DragWindow> window;
    juce::int64 t = juce::Time::currentTimeMillis();
};

} // namespace browser_gui_test

#endif
