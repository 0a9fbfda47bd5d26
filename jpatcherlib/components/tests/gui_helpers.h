// Shared pieces of the screen tests of the components: a pumped message loop, mouse events through
// a window's peer, a focused host window, and stand-in kernel classes.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_GUI_HELPERS_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_GUI_HELPERS_H

#include <functional>
#include <map>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jinput.h"
#include "tests/support/ui/x_settle.h"

namespace components_test {

inline void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Runs the message loop in 10 ms slices until `done` holds, `limitMs` at most; answers `done`.
inline bool pumpUntil(const std::function<bool()> &done, int limitMs = 10000)
{
    const juce::uint32 end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
    while (!done()) {
        if ((juce::int32)(end - juce::Time::getMillisecondCounter()) <= 0)
            return done();
        pump(10);
    }
    return true;
}

// A mouse event at `screen` delivered through the peer of `window` only (a move, or a drag while
// `down`; a change of `down` presses or releases); the display's pointer stays where it is.
inline void peerMouseAt(juce::Component *window, juce::Point<int> screen, bool down)
{
    if (!window || !window->getPeer())
        return;
    const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
    juce::ModifierKeys::currentModifiers = mods;
    window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                        window->getLocalPoint(nullptr, screen).toFloat(), mods,
                                        juce::MouseInputSource::defaultPressure, 0.f, juce::Time::currentTimeMillis());
}

// The same event with the display's pointer put at `screen` first, for code that reads the
// pointer itself. The server answers the move with a real motion event, handled later.
inline void mouseAt(juce::Component *window, juce::Point<int> screen, bool down)
{
    if (!window || !window->getPeer())
        return;
    jmouse_setposition_global(screen.x, screen.y);
    peerMouseAt(window, screen, down);
}

// A plain top-level window on the desktop, white, without a shadow.
class HostWindow : public juce::TopLevelWindow {
public:
    HostWindow(const juce::String &name, juce::Rectangle<int> bounds) : juce::TopLevelWindow(name, false)
    {
        setOpaque(true);
        setDropShadowEnabled(false);
        setWantsKeyboardFocus(true);
        setBounds(bounds);
    }
    void paint(juce::Graphics &g) override { g.fillAll(juce::Colours::white); }

    // Shows the window and waits until it is the active window, and still is once every X event
    // sent meanwhile has been handled: each request for the focus is answered by focus events of
    // the server, and on a busy machine a late one took the focus away again after the wait.
    bool showActive()
    {
        if (!isOnDesktop())
            addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible(true);
        return pumpUntil([this] {
            grabKeyboardFocus();
            return isActiveWindow() && x_settle() && isActiveWindow();
        }, 5000);
    }
};

// A new nobox class of `size` bytes with one attribute `attr` of `type` at `offset`; call it once
// per name and keep the class.
inline t_noxclass *stand_in_class(const char *name, long size, const char *attr, const char *type, long offset)
{
    t_noxclass *c = class_new(name, nullptr, nullptr, size, nullptr, 0);
    class_addattr(c, attr_offset_new(attr, gensym(type), 0, nullptr, nullptr, offset));
    class_register(_sym_nobox, c);
    return c;
}

// A stand-in patcher view: answers "patchercomponent" with its canvas and "boxcomponent" with
// the component mapped to a box (null when none), both through the pointer argument.
struct StandInView {
    t_object ob;
    juce::Component *canvas;
    std::map<t_object *, juce::Component *> *boxes;
};

inline t_noxclass *stand_in_view_class()
{
    static t_noxclass *c = nullptr;
    if (c)
        return c;
    auto as_method = [](auto f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); };
    c = class_new("components_test_view", nullptr, nullptr, sizeof(StandInView), nullptr, 0);
    class_addmethod(c, as_method(+[](StandInView *x, juce::Component **out) -> void * {
                        if (out)
                            *out = x->canvas;
                        return nullptr;
                    }),
                    "patchercomponent", atomtype_private, 0);
    class_addmethod(c, as_method(+[](StandInView *x, t_object *box, juce::Component **out) -> void * {
                        if (!out)
                            return nullptr;
                        *out = nullptr;
                        if (x->boxes)
                            if (auto it = x->boxes->find(box); it != x->boxes->end())
                                *out = it->second;
                        return nullptr;
                    }),
                    "boxcomponent", atomtype_private, 0);
    class_register(_sym_nobox, c);
    return c;
}

// The top-left `width` x `height` of a component drawn over white, for a reference picture.
inline juce::Image snapshotOnWhite(juce::Component *c, int width, int height)
{
    const juce::Image snapshot = c->createComponentSnapshot({0, 0, width, height}, true, 1.f);
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);
    g.drawImageAt(snapshot, 0, 0);
    return image;
}

} // namespace components_test

#endif
