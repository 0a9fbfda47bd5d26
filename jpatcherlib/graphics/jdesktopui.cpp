// The desktop UI component operations: thin calls onto DesktopUIComponent and DesktopUITimer.
#include "jpatcherlib/graphics/jdesktopui.h"

#include "jpatcherlib/graphics/desktopuicomponent.h"
#include "jpatcherlib/graphics/desktopuitimer.h"

namespace {

// Each handle is the object's own pointer cast to the opaque type, so no lookup is needed.
DesktopUIComponent *comp(t_jdesktopui *x) { return reinterpret_cast<DesktopUIComponent *>(x); }
DesktopUITimer *timer(t_jdesktopui_timer *t) { return reinterpret_cast<DesktopUITimer *>(t); }

// Each field is rounded on its own, the width and height included.
juce::Rectangle<int> rounded(const t_rect &r)
{
    return {jgraphics_round(r.x), jgraphics_round(r.y), jgraphics_round(r.width), jgraphics_round(r.height)};
}

// A temporary window that ignores key presses: no taskbar entry, no focus.
const int kDesktopStyle = juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses;

} // namespace

extern "C" {

t_jdesktopui *jdesktopui_new(t_object *owner, long flags, t_rect *rect)
{
    // The component is added to the desktop first, so a null rect leaves its default bounds.
    auto *c = new DesktopUIComponent(owner, flags);
    c->addToDesktop(kDesktopStyle);
    if (rect)
        c->setBounds(rounded(*rect));
    return reinterpret_cast<t_jdesktopui *>(c);
}

// Deletes the component. A null handle is allowed, since deleting null does nothing.
void jdesktopui_destroy(t_jdesktopui *x) { delete comp(x); }

void jdesktopui_setvisible(t_jdesktopui *x, long way)
{
    if (x)
        comp(x)->setVisibleFaded(way != 0);
}

void jdesktopui_setalwaysontop(t_jdesktopui *x, long way)
{
    if (x)
        comp(x)->setAlwaysOnTop(way != 0);
}

void jdesktopui_setrect(t_jdesktopui *x, t_rect *rect)
{
    if (x && rect)
        comp(x)->setBounds(rounded(*rect));
}

void jdesktopui_getrect(t_jdesktopui *x, t_rect *rect)
{
    if (!rect)
        return;
    *rect = {0., 0., 0., 0.};
    if (!x)
        return;
    const auto b = comp(x)->getScreenBounds();
    *rect = {(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
}

void jdesktopui_setposition(t_jdesktopui *x, double px, double py)
{
    if (x)
        comp(x)->setTopLeftPosition(jgraphics_round(px), jgraphics_round(py));
}

void jdesktopui_setfadetimes(t_jdesktopui *x, int fade_in_ms, int fade_out_ms)
{
    if (!x)
        return;
    comp(x)->fadein = fade_in_ms;
    comp(x)->fadeout = fade_out_ms;
}

t_jgraphics *jdesktopui_get_jgraphics(t_jdesktopui *x) { return x ? comp(x)->context : nullptr; }

void jdesktopui_redraw(t_jdesktopui *x)
{
    if (x)
        comp(x)->repaint();
}

void jdesktopui_redrawrect(t_jdesktopui *x, t_rect *rect)
{
    if (x && rect)
        comp(x)->repaint(rounded(*rect));
}

// A null handle reports full opacity.
double jdesktopui_getopacity(t_jdesktopui *x) { return x ? comp(x)->opacity : 1.; }

t_jdesktopui_timer *jdesktopui_createtimer(t_jdesktopui *x, t_symbol *msg, void *data)
{
    if (!x)
        return nullptr;
    auto *t = new DesktopUITimer(comp(x), msg, data);
    // The component's timers list keeps each timer until destroytimer removes it.
    comp(x)->timers.add(t);
    return reinterpret_cast<t_jdesktopui_timer *>(t);
}

void jdesktopui_starttimer(t_jdesktopui_timer *t, int interval)
{
    if (t)
        timer(t)->startTimer(interval);
}

void jdesktopui_stoptimer(t_jdesktopui_timer *t, int destroy)
{
    if (!t)
        return;
    timer(t)->stopTimer();
    // A non-zero destroy value also deletes the timer after stopping it.
    if (destroy)
        jdesktopui_destroytimer(t);
}

void jdesktopui_destroytimer(t_jdesktopui_timer *t)
{
    if (!t)
        return;
    // The timer is unlinked before it is deleted, so the component's list never holds a freed
    // timer. A timer with no component is simply deleted.
    if (auto *c = timer(t)->component)
        c->timers.removeFirstMatchingValue(timer(t));
    delete timer(t);
}

} // extern "C"
