/*
 * Connects a transparent JUCE component to its owner object. Painting, hit-testing and each mouse
 * event are forwarded by looking up a method of the owner by name and calling it with the
 * component as a t_jdesktopui handle. During the owner's paint call only, the JUCE Graphics is
 * wrapped in a t_jgraphics held in context. Fading runs on the component's own timer, which ticks
 * every 33 ms and works out opacity from the time left until fadeend. The owner's DesktopUITimers
 * are separate: they are only stopped and cut loose here when the component is destroyed.
 */
#include "jpatcherlib/graphics/desktopuicomponent.h"

#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/desktopuitimer.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"

namespace {

const int kFadeTickMs = 33;

// The component's own address is the t_jdesktopui handle given to the owner. It is reinterpreted,
// not converted, so the owner has to pass it back unchanged for it to mean this component.
t_jdesktopui *handle(DesktopUIComponent *c) { return reinterpret_cast<t_jdesktopui *>(c); }

// The owner's method of that name, found directly (no "anything" fallback), or null.
method ownermethod(t_object *owner, const char *name)
{
    return owner ? zgetfn(owner, gensym(name)) : nullptr;
}

} // namespace

DesktopUIComponent::DesktopUIComponent(t_object *o, long f)
    : owner(o), flags((int32_t)f)
{
    setOpaque(false);
}

DesktopUIComponent::~DesktopUIComponent()
{
    stopTimer();
    for (auto *t : timers) {
        t->stopTimer();
        // Clearing the back pointer makes a timer that still ticks stop itself rather than reach a
        // destroyed component. The timers are not freed here.
        t->component = nullptr;
    }
}

void DesktopUIComponent::sendMouse(const char *message, const juce::MouseEvent &e)
{
    using mousefn = void (*)(t_object *, t_jdesktopui *, t_pt, long);
    if (auto m = ownermethod(owner, message)) {
        const t_pt pt = {(double)e.position.x, (double)e.position.y};
        // Mouse methods take (owner, handle, point, modifiers). When the owner has no method of
        // that name, the event is simply not forwarded.
        reinterpret_cast<mousefn>(reinterpret_cast<void (*)(void)>(m))(owner, handle(this), pt, nox_modifiers_from_juce_modifier_keys(e.mods, 0));
    }
}

void DesktopUIComponent::mouseMove(const juce::MouseEvent &e) { sendMouse("mousemove", e); }
void DesktopUIComponent::mouseEnter(const juce::MouseEvent &e) { sendMouse("mouseenter", e); }
void DesktopUIComponent::mouseExit(const juce::MouseEvent &e) { sendMouse("mouseleave", e); }
void DesktopUIComponent::mouseDown(const juce::MouseEvent &e) { sendMouse("mousedown", e); }
void DesktopUIComponent::mouseDrag(const juce::MouseEvent &e) { sendMouse("mousedrag", e); }
void DesktopUIComponent::mouseUp(const juce::MouseEvent &e) { sendMouse("mouseup", e); }
void DesktopUIComponent::mouseDoubleClick(const juce::MouseEvent &e) { sendMouse("mousedoubleclick", e); }

void DesktopUIComponent::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel)
{
    using wheelfn = void (*)(t_object *, t_jdesktopui *, t_pt, long, double, double);
    if (auto m = ownermethod(owner, "mousewheel")) {
        const t_pt pt = {(double)e.position.x, (double)e.position.y};
        reinterpret_cast<wheelfn>(reinterpret_cast<void (*)(void)>(m))(owner, handle(this), pt, nox_modifiers_from_juce_modifier_keys(e.mods, 0),
                                     (double)wheel.deltaX, (double)wheel.deltaY);
    }
}

bool DesktopUIComponent::hitTest(int x, int y)
{
    using hitfn = long (*)(t_object *, t_jdesktopui *, long, long);
    if (auto m = ownermethod(owner, "hittest"))
        return reinterpret_cast<hitfn>(reinterpret_cast<void (*)(void)>(m))(owner, handle(this), x, y) != 0;
    return juce::Component::hitTest(x, y);
}

void DesktopUIComponent::paint(juce::Graphics &g)
{
    using paintfn = void (*)(t_object *, t_jdesktopui *);
    // context is valid only while the owner's paint method runs. It is destroyed and cleared
    // afterwards, even when the owner has no paint method.
    context = jgraphics_create_internal(g, juce::AffineTransform(), getWidth(), getHeight());
    if (auto m = ownermethod(owner, "paint")) {
        // The opacity set on g also applies to what the owner draws through context, and that is
        // how the fade becomes visible.
        g.setOpacity(opacity);
        reinterpret_cast<paintfn>(reinterpret_cast<void (*)(void)>(m))(owner, handle(this));
    }
    jgraphics_destroy(context);
    context = nullptr;
}

void DesktopUIComponent::setVisibleFaded(bool visible)
{
    // A fade length of zero means an instant change. The timer stops, visibility is set directly,
    // and opacity returns to 1 when the component is shown.
    if (visible && fadein != 0)
        fadeIn();
    else if (!visible && fadeout != 0)
        fadeOut();
    else {
        stopTimer();
        if (visible)
            opacity = 1.f;
        setVisible(visible);
    }
}

void DesktopUIComponent::fadeIn()
{
    fadedirection = 1.f;
    double part = 1.;
    if (isVisible()) {
        if (opacity == 1.f)
            return;
        // A fade-in that is partly done runs only for its remaining share of fadein. For example,
        // with fadein 300 and opacity 0.4, the part is 0.6, so the fade ends in 180 ms.
        part = (opacity > 0.f && opacity < 1.f) ? 1. - opacity : 1.;
        repaint();
    } else {
        opacity = 0.f;
        setVisible(true);
    }
    fadeend = juce::Time::getMillisecondCounter() + (uint32_t)(fadein * part);
    startTimer(kFadeTickMs);
}

void DesktopUIComponent::fadeOut()
{
    fadedirection = 0.f;
    // The fade-out always runs for the full fadeout length from now. timerCallback works out
    // opacity as the remaining fraction, so the first tick gives nearly 1 whatever the opacity
    // was.
    fadeend = juce::Time::getMillisecondCounter() + (uint32_t)fadeout;
    startTimer(kFadeTickMs);
    repaint();
}

void DesktopUIComponent::timerCallback()
{
    const uint32_t now = juce::Time::getMillisecondCounter();
    // The signed difference still gives the right answer when the millisecond counter wraps. Once
    // fadeend has passed, remaining is 0.
    const double remaining = (int32_t)(fadeend - now) > 0 ? (double)(fadeend - now) : 0.;
    if (fadedirection == 1.f)
        opacity = fadein > 0 ? (float)(1. - remaining / fadein) : 1.f;
    else
        opacity = fadeout > 0 ? (float)(remaining / fadeout) : 0.f;
    // A fade-out that reaches zero hides the component and stops ticking. A fade-in stops below,
    // once opacity reaches 1.
    if (opacity == 0.f) {
        setVisible(false);
        stopTimer();
        return;
    }
    repaint();
    if (fadedirection == 1.f && opacity >= 1.f)
        stopTimer();
}
