// The colour panel singleton, its mouse-track timer, colour proxies and the hidden colour patcher.
#include "jpatcherlib/graphics/colorpanel.h"

#include <juce_events/juce_events.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/attr_owner.h"
#include "jpatcherlib/graphics/colorpanel_internal.h"
#include "system/cocoa_panels.h"
#include "system/cocoa_platform.h"
#include "system/event_state.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

t_noxclass *s_panel_class = nullptr, *s_proxy_class = nullptr;
t_colorpanel *s_panel = nullptr;
// These four symbols are filled in only at the end of colorpanel_initclass. Proxies compare each
// incoming notification with them, so the state machine in proxy_notify only works once that
// function has run.
t_symbol *s_colorchanged, *s_paneldetaching, *s_panelattaching, *s_colormouseup;

// Watches the left button while a gesture may be open; the platform window reports no release.
class ColorPanelMouseTrackTimer : public juce::Timer {
public:
    // This is the panel whose "colormouseup" this timer sends. It is set on each start by
    // colorpanel_startmousetracktimer.
    t_colorpanel *panel = nullptr;
    // Each start sets this flag, and the first tick that finds the button up clears it, so one
    // gesture gives exactly one mouse-up.
    long armed = 0;
    // The toolkit calls this every 100 ms while the timer runs. After disarming, the timer keeps
    // ticking until colorpanel_stopmousetracktimer, but those ticks do nothing because armed is
    // zero.
    void timerCallback() override
    {
        if (armed && !IsLeftMouseButtonDown()) {
            armed = 0;
            colorpanel_mouseup(panel);
        }
    }
};

ColorPanelMouseTrackTimer *timer_of(t_colorpanel *x) { return static_cast<ColorPanelMouseTrackTimer *>(x->timer); }

// ---- the panel's messages ----

void *panel_colorchanged(t_colorpanel *x, t_jrgba *color)
{
    // The colour pointer goes out as notification data to the objects attached to the panel, which
    // include the client attached in colorpanel_enable.
    object_notify(x, s_colorchanged, color);
    return nullptr;
}

// The platform window closed (or an object the panel watches went away).
void *panel_closing(t_colorpanel *x, void *)
{
    // The open flag makes a second close do nothing, for example when both the patcher and its
    // selector box report "free".
    if (!x->open)
        return nullptr;
    // Passing null hands no panel object to the platform layer before the client is let go.
    cocoa_utils_colorpanel_init(nullptr);
    // The client leaves through colorpanel_enable with null. For a proxy this sends phase 3 if a
    // gesture was open, then phase 4.
    if (x->client)
        colorpanel_enable(x->client, nullptr);
    x->open = 0;
    return nullptr;
}

// The hidden patcher and its selector box are attached in colorpanel_makepatcher, so their "free"
// arrives here. When the patcher goes, both pointers are cleared. Any "free" also closes the panel
// for its client.
void *panel_notify(t_colorpanel *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg == _sym_free) {
        if (sender == x->patcher)
            x->patcher = x->selector = nullptr;
        else if (sender == x->selector)
            x->selector = nullptr;
        panel_closing(x, nullptr);
    }
    return nullptr;
}

void panel_free(t_colorpanel *) {}

t_colorpanel *panel_new()
{
    auto *x = static_cast<t_colorpanel *>(object_alloc(s_panel_class));
    if (!x)
        return nullptr;
    // The panel is registered under a fresh unique name in nobox before any client or patcher
    // attaches to it.
    object_register(_sym_nobox, symbol_unique(), x);
    // The colour starts as opaque black until a client gives one.
    x->color = {0, 0, 0, 1};
    return x;
}

// ---- proxies ----

void proxy_call(t_colorproxy *x, long phase, t_jrgba *color)
{
    // A proxy without a callback swallows every phase.
    if (x->callback)
        x->callback(x->owner, phase, color);
}

// This is the proxy's gesture state machine. From state 1, the first "colorchanged" sends phase 1,
// moves to state 2 and arms the mouse timer. Later changes send phase 2. "colormouseup" in state 1
// or 2 sends phase 3 and moves to state 3. A further change from state 3 starts again: phase 1
// with the new colour. Leaving the panel ends an open gesture with phase 3, then always sends
// phase 4.
void *proxy_notify(t_colorproxy *x, t_symbol *, t_symbol *msg, void *, void *data)
{
    if (msg == s_panelattaching) {
        x->state = 1;
    } else if (msg == s_colorchanged) {
        auto *c = static_cast<t_jrgba *>(data);
        if (x->state == 3)
            x->state = 1;
        if (x->state == 1) {
            x->state = 2;
            proxy_call(x, 1, c);
            if (s_panel)
                colorpanel_startmousetracktimer(s_panel);
        } else if (x->state == 2) {
            proxy_call(x, 2, c);
        }
    } else if (msg == s_paneldetaching) {
        if (x->state == 2) {
            x->state = 3;
            proxy_call(x, 3, nullptr);
        }
        proxy_call(x, 4, nullptr);
    } else if (msg == s_colormouseup) {
        if (x->state == 1 || x->state == 2) {
            x->state = 3;
            proxy_call(x, 3, nullptr);
        }
    }
    return nullptr;
}

// The kernel-level "enable" message does the same as colorproxy_enable: a colour makes the proxy
// the client, and null lets it go.
void *proxy_enable(t_colorproxy *x, t_jrgba *color)
{
    colorpanel_enable(&x->ob, color);
    return nullptr;
}

} // namespace

// ---- classes --------------------------------------------------------------------------------------------

void colorpanel_initclass(void)
{
    if (s_panel_class)
        return;
    // The panel class has no constructor. Its single instance comes from panel_new at the end of
    // this function.
    t_noxclass *c = class_new("colorpanel", nullptr, M(panel_free), sizeof(t_colorpanel), nullptr, 0);
    class_addmethod(c, M(panel_colorchanged), "colorchanged", atomtype_private, 0);
    class_addmethod(c, M(panel_closing), "panelclosing", atomtype_private, 0);
    class_addmethod(c, M(panel_notify), "notify", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_panel_class = c;

    c = class_new("colorproxy", nullptr, M(colorproxy_free), sizeof(t_colorproxy), nullptr, 0);
    class_addmethod(c, M(proxy_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(proxy_enable), "enable", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_proxy_class = c;

    // The popup class is made after the proxy class, because its constructor calls colorproxy_new,
    // which answers null while s_proxy_class is unset.
    colorselector_initclass_internal();
    colorpopup_initclass_internal();

    // The panel is made before the notification symbols are set. panel_new sends no notification,
    // so nothing reads them in between.
    s_panel = panel_new();
    s_colorchanged = S("colorchanged");
    s_paneldetaching = S("paneldetaching");
    s_panelattaching = S("panelattaching");
    s_colormouseup = S("colormouseup");
}

t_colorpanel *colorpanel_get(void) { return s_panel; }

// ---- clients --------------------------------------------------------------------------------------------

void colorpanel_enable(t_object *client, const t_jrgba *color)
{
    // Example: proxy A is the client and proxy B enables with a colour. A gets "paneldetaching"
    // (phase 3 if it was in a gesture, then 4) and is detached. B is attached and gets
    // "panelattaching" (state 1). The colour is stored and the window is shown again.
    t_colorpanel *x = s_panel;
    if (!x || !client)
        return;
    if (!color) {
        // The timer is stopped for any null call, even one from an object that is not the client.
        colorpanel_stopmousetracktimer(x);
        if (x->client != client)
            return;
        object_notify(x, s_paneldetaching, nullptr);
        // The client may have let go of the panel from inside that notification (a popup freeing
        // itself): then nothing is left to detach here.
        if (x->client == client) {
            object_detach_byptr(client, x);
            x->client = nullptr;
        }
        return;
    }
    // The same client calling again only stores the colour and reopens the window. No attach
    // notification is sent, so an open gesture goes on.
    if (x->client != client) {
        if (t_object *old = x->client) {
            object_notify(x, s_paneldetaching, nullptr);
            // This is the same check as above: the old client may have already let go during
            // "paneldetaching".
            if (x->client == old) {
                object_detach_byptr(old, x);
                x->client = nullptr;
            }
        }
        x->client = client;
        object_attach_byptr(client, x);
        object_notify(x, s_panelattaching, nullptr);
    }
    x->color = *color;
    colorpanel_open(x);
}

long colorpanel_client_setcolor(t_object *client, const t_jrgba *color)
{
    t_colorpanel *x = s_panel;
    // Any caller other than the current client changes nothing, and the answer is 0 in every case.
    if (!x || !client || !color || x->client != client)
        return 0;
    x->color = *color;
    cocoa_utils_colorpanel_setcolor(&x->color);
    return 0;
}

// ---- mouse tracking ------------------------------------------------------------------------------------

void colorpanel_startmousetracktimer(t_colorpanel *x)
{
    if (!x)
        return;
    // The timer is made on the first gesture and kept for later ones.
    if (!x->timer)
        x->timer = new ColorPanelMouseTrackTimer();
    ColorPanelMouseTrackTimer *t = timer_of(x);
    t->panel = x;
    t->armed = 1;
    // Calling startTimer on a running timer restarts its 100 ms interval. Each gesture re-arms it.
    t->startTimer(100);
    // This flag lets colorpanel_stopmousetracktimer return at once when no timer was started.
    x->tracking = 1;
}

void colorpanel_stopmousetracktimer(t_colorpanel *x)
{
    if (!x || !x->tracking)
        return;
    if (ColorPanelMouseTrackTimer *t = timer_of(x))
        t->stopTimer();
    x->tracking = 0;
}

// The client argument is ignored. The singleton's timer serves whichever client asks.
void colorpanel_clientwantsmousetracktimer(t_object *) { colorpanel_startmousetracktimer(s_panel); }

// This runs one tick directly. With the timer armed and the button up, it sends "colormouseup" at
// once.
void colorpanel_mousetrack_tick_internal(void)
{
    if (s_panel && s_panel->timer)
        timer_of(s_panel)->timerCallback();
}

long colorpanel_mousetrack_armed_internal(void)
{
    // The answer is 0 when no panel exists or no timer was ever made.
    return s_panel && s_panel->timer ? timer_of(s_panel)->armed : 0;
}

void colorpanel_open(t_colorpanel *x)
{
    if (!x)
        return;
    // The panel is handed to the platform layer before the window shows the stored colour.
    cocoa_utils_colorpanel_init(&x->ob);
    cocoa_utils_colorpanel_show(&x->color, 1);
    x->open = 1;
}

void colorpanel_setcolor(t_colorpanel *x)
{
    if (x)
        cocoa_utils_colorpanel_setcolor(&x->color);
}

void colorpanel_mouseup(t_colorpanel *x)
{
    // Attached proxies in state 1 or 2 take this as the end of their gesture (phase 3).
    if (x)
        object_notify(x, s_colormouseup, nullptr);
}

// ---- the hidden colour patcher -----------------------------------------------------------------------------

t_object *colorpanel_makepatcher(t_colorpanel *x)
{
    if (!x)
        return nullptr;
    // A 300 x 400 window at (100, 100); the selector box fills it.
    t_dictionary *d =
        dictionary_sprintf("@defrect 100.0 100.0 300.0 400.0 @title Colors @presentation 0 @toolbarid \"\"");
    if (!d)
        return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    auto *p = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jpatcher"), 1, &a));
    // The dictionary is freed whether or not the patcher was made.
    object_free(d);
    if (!p)
        return nullptr;
    object_attr_setlong_internal(p, S("locked"), 1);
    object_attr_setlong(p, S("enablehscroll"), 0);
    object_attr_setlong(p, S("enablevscroll"), 0);
    // The panel attaches to the patcher so that the patcher's "free" reaches panel_notify.
    object_attach_byptr_register(x, p, _sym_nobox);
    // Each row becomes one "window" message. A null second entry sends a single atom, so the rows
    // give "window flags float", "window flags nozoom", then "window exec".
    const char *window[][2] = {{"flags", "float"}, {"flags", "nozoom"}, {"exec", nullptr}};
    for (const auto &w : window) {
        t_atom av[2];
        atom_setsym(av, S(w[0]));
        long n = 1;
        if (w[1]) {
            atom_setsym(av + 1, S(w[1]));
            n = 2;
        }
        typedmess(p, S("window"), n, av);
    }
    object_method(p, S("noedit"));
    t_object *box = newobject_sprintf(p, "@noxclass colorselector @patching_rect 0 0 300.0 400.0");
    if (box) {
        // "setpanel" lets the box forward its colour changes here as "colorchanged". The attach
        // lets its "free" reach panel_notify.
        object_method(box, S("setpanel"), x);
        object_attach_byptr_register(x, box, _sym_box);
    }
    // This pushes the colour stored last into the platform window.
    colorpanel_setcolor(x);
    object_obex_storeflags(p, S("colorpanel"), &x->ob, 1);
    // If making the box failed, the patcher is still answered, with selector null.
    x->patcher = p;
    x->selector = box;
    return p;
}

// ---- proxies ------------------------------------------------------------------------------------------------

t_colorproxy *colorproxy_new(t_colorproxy_fn callback, void *owner)
{
    // The answer is null without a callback or before colorpanel_initclass has made the proxy
    // class.
    if (!callback || !s_proxy_class)
        return nullptr;
    auto *x = static_cast<t_colorproxy *>(object_alloc(s_proxy_class));
    if (!x)
        return nullptr;
    object_register(_sym_nobox, symbol_unique(), x);
    x->callback = callback;
    x->owner = owner;
    // The proxy starts in state 1, so the first "colorchanged" opens a gesture even before
    // "panelattaching".
    x->state = 1;
    return x;
}

void colorproxy_enable(t_colorproxy *x, const t_jrgba *color)
{
    if (x)
        colorpanel_enable(&x->ob, color);
}

// Only a proxy that is the current client changes the panel's colour.
void colorproxy_setcolor(t_colorproxy *x, const t_jrgba *color)
{
    if (x)
        colorpanel_client_setcolor(&x->ob, color);
}

// This is the proxy class's free method. Leaving the panel sends "paneldetaching", so the owner
// still gets phase 3 for an open gesture, then phase 4, while the proxy is being freed.
void colorproxy_free(t_colorproxy *x)
{
    if (x)
        colorpanel_enable(&x->ob, nullptr);
}
