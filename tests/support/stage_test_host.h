// The Stage host's part in the device tests: nothing on Linux plays it, so a plain toolkit
// top-level window stands for the host's window, and the test does what the host would: makes
// the device's patcher view with the window class "stagewind", gives that object the window's
// native handle as "windowhandle" and the device's place as "devicerects", and sends "vis",
// "invis" and the other calls. Header only; needs the toolkit and the interface layer.
#ifndef NOX_TESTS_SUPPORT_STAGE_TEST_HOST_H
#define NOX_TESTS_SUPPORT_STAGE_TEST_HOST_H

#include <array>
#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/StageDeviceComponent.h"
#include "jpatcherlib/ui/stagewind.h"
#include "system/sysxwindow.h"

namespace stagehost {

using components_test::pumpUntil;

// The host's window: the screen tests' plain top-level window, with the native handle the host
// gives its devices.
class HostWindow : public components_test::HostWindow {
public:
    explicit HostWindow(juce::Rectangle<int> bounds) : components_test::HostWindow("stage host", bounds) {}
    void *handle() const { return getPeer() ? getPeer()->getNativeHandle() : nullptr; }
};

// A device view of the patcher: a patcher view with the window class "stagewind"; null when
// none could be made.
inline t_object *device_view(t_object *patcher)
{
    t_atom a[2];
    atom_setobj(a, patcher);
    atom_setsym(a + 1, gensym("stagewind"));
    return static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 2, a));
}

// The view's "stagewind" object.
inline t_stagewind *device_of(t_object *view)
{
    return view ? static_cast<t_stagewind *>(object_method(view, gensym("getholder"))) : nullptr;
}

inline StageDeviceComponent *component_of(t_stagewind *w)
{
    return w ? static_cast<StageDeviceComponent *>(w->component) : nullptr;
}

// Sets "devicerects" as the host does, with any number of values.
template <size_t N> inline t_noxerr set_rects(t_stagewind *w, const std::array<long, N> &v)
{
    t_atom a[N > 0 ? N : 1];
    for (size_t i = 0; i < N; i++)
        atom_setlong(a + i, v[i]);
    return object_attr_setvalueof(w, gensym("devicerects"), static_cast<long>(N), a);
}

inline void set_window(t_stagewind *w, void *handle)
{
    object_attr_setobj(w, gensym("windowhandle"), static_cast<t_object *>(handle));
}

// Where the component's top-left lies in the host window, in screen terms (a child window's
// parent position comes from the window system).
inline juce::Point<int> place_in(const HostWindow &host, juce::Component *c)
{
    return stagedevice_localtoscreen(c, {}) - host.getScreenPosition();
}

// Where the window system has the child window of the component's holder, relative to the host
// window's; (-1, -1) when either window is unknown to it.
inline juce::Point<int> native_place_in(const HostWindow &host, juce::Component *c)
{
    juce::Component *top = c ? c->getTopLevelComponent() : nullptr;
    if (!top || !top->getPeer() || !host.getPeer())
        return {-1, -1};
    auto id = [](juce::ComponentPeer *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p->getNativeHandle())); };
    long cx = 0, cy = 0, hx = 0, hy = 0;
    if (!sysxwindow_rootposition(id(top->getPeer()), &cx, &cy) || !sysxwindow_rootposition(id(host.getPeer()), &hx, &hy))
        return {-1, -1};
    return juce::Point<int>(static_cast<int>(cx - hx), static_cast<int>(cy - hy)) + top->getLocalPoint(c, juce::Point<int>());
}

} // namespace stagehost

#endif
