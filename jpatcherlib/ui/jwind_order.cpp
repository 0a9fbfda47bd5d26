// The window list's order and application-wide switches (see jwind.h): the window object of a
// native window, the walk up and down the native order, sending a window to the back, and the
// activation, rendering-engine and lock changes passed to every window.
#include "jpatcherlib/ui/jwind.h"

#include <cstdio>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/appcmds.h"
#include "core/shell/nox.h"
#include "jpatcherlib/ui/DesktopHooks.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "system/cocoa_platform.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

void *arg(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

bool s_activelock = false;       // jwind_setactivelock
bool s_lockactivewindow = false; // jwind_setlockactivewindow
int s_restacking = 0;            // while the list reorders windows itself
long s_untitled = 0;

t_jwind *jw(t_object *o) { return reinterpret_cast<t_jwind *>(o); }

NoxTopLevelWindow *top_of(t_object *o) { return o ? jw(o)->topwindow : nullptr; }

void *handle_of(juce::Component *c)
{
    juce::ComponentPeer *peer = c ? c->getPeer() : nullptr;
    return peer ? peer->getNativeHandle() : nullptr;
}

// The desktop component whose peer has the handle.
juce::Component *component_of(void *handle)
{
    if (!handle)
        return nullptr;
    auto &desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); i++)
        if (juce::Component *c = desktop.getComponent(i); c && handle_of(c) == handle)
            return c;
    return nullptr;
}

// Steps from the window's native window until one belongs to a window object. The step up wraps
// from the front-most to the bottom-most window, so the walk also ends when it comes back to its
// start, and in any case after as many steps as there are windows.
t_object *walk(t_object *window, bool down)
{
    void *start = jwind_getsyswind(window);
    if (!start)
        return nullptr;
    void *h = start;
    for (long steps = juce::Desktop::getInstance().getNumComponents(); steps >= 0; steps--) {
        h = down ? syswind_getnext(h) : syswind_getprev(h);
        if (!h || h == start)
            return nullptr;
        if (t_object *o = jwind_fromsyswind(h))
            return o;
    }
    return nullptr;
}

// Every window object with an owner, last index first.
template <typename F> void each_owned(F f)
{
    for (long i = jwind_getcount() - 1; i >= 0; i--)
        if (t_object *o = jwind_getat(i); o && jw(o)->owner)
            f(jw(o));
}

bool nox_allwindowsactive()
{
    t_object *nox = nox_get();
    return nox && object_attr_get(nox, S("allwindowsactive")) && object_attr_getlong(nox, S("allwindowsactive"));
}

// Every document window takes the click setting the switches give now.
void apply_click_setting()
{
    for (long i = jwind_getcount() - 1; i >= 0; i--)
        if (NoxTopLevelWindow *w = top_of(jwind_getat(i)))
            w->setBroughtToFrontOnMouseClick(jwind_clickraises() != 0);
}

void bring_to_front(t_object *o) { object_method(o, S("bringtofront")); }

// The Window-menu entry a method was chosen through: reported to the menubar object.
void report_item(long argc, t_atom *argv)
{
    if (argc > 0 && argv)
        interface_menubar_process(atom_getlong(argv));
}

// ---- methods ----------------------------------------------------------------------------------------

void *m_previouswindow(t_jwind *x, t_symbol *, long, t_atom *)
{
    t_object *o = jwind_getprev(&x->ob);
    if (!o)
        o = jwind_getbottomwindow();
    if (o)
        bring_to_front(o);
    return nullptr;
}

void *m_nextwindow(t_jwind *x, t_symbol *, long, t_atom *)
{
    t_object *o = jwind_getnext(&x->ob);
    if (!o)
        o = jwind_gettopwindow();
    if (o) {
        jwind_sendtoback(x);
        bring_to_front(o);
    }
    return nullptr;
}

void *m_sendwindowtoback(t_jwind *x, t_symbol *, long argc, t_atom *argv)
{
    jwind_sendtoback(x);
    report_item(argc, argv);
    return nullptr;
}

void *m_sendtoback(t_jwind *x) { return jwind_sendtoback(x), nullptr; }

void *cm_withnativehandle(void *handle) { return jwind_withnativehandle(handle); }

void *cm_notifyprocessactive(void *flag)
{
    jwind_notifyprocessactive(static_cast<long>(reinterpret_cast<t_ptr_int>(flag)));
    return nullptr;
}

} // namespace

void *jwind_getsyswind(t_object *window) { return handle_of(top_of(window)); }

t_object *jwind_fromsyswind(void *handle)
{
    if (!handle)
        return nullptr;
    for (long i = jwind_getcount() - 1; i >= 0; i--)
        if (t_object *o = jwind_getat(i); o && jwind_getsyswind(o) == handle)
            return o;
    return nullptr;
}

t_object *jwind_gettopwindow(void) { return jwind_fromsyswind(handle_of(static_cast<juce::Component *>(cocoa_utils_topwindow()))); }

t_object *jwind_getbottomwindow(void)
{
    return jwind_fromsyswind(handle_of(static_cast<juce::Component *>(cocoa_utils_bottomwindow())));
}

void *syswind_getprev(void *handle)
{
    juce::Component *c = component_of(handle);
    return c ? handle_of(static_cast<juce::Component *>(cocoa_utils_prevwindow(c))) : nullptr;
}

void *syswind_getnext(void *handle)
{
    juce::Component *c = component_of(handle);
    return c ? handle_of(static_cast<juce::Component *>(cocoa_utils_nextwindow(c))) : nullptr;
}

t_object *jwind_getprev(t_object *window) { return walk(window, false); }

t_object *jwind_getnext(t_object *window) { return walk(window, true); }

t_object *jwind_withnativehandle(void *handle)
{
    if (!handle)
        return nullptr;
    for (long i = 0, n = jwind_getcount(); i < n; i++) {
        t_object *o = jwind_getat(i);
        if (!o)
            continue;
        void *mine = nullptr;
        t_object *owner = jw(o)->owner;
        if (owner && zgetfn(owner, S("getnativewind"))) {
            void **answer = nullptr;
            object_method(owner, S("getnativewind"), &answer);
            mine = answer ? *answer : nullptr;
        } else {
            mine = jwind_getsyswind(o);
        }
        if (mine == handle)
            return o;
    }
    return nullptr;
}

void jwind_notifyprocessactive(long active)
{
    each_owned([active](t_jwind *x) { object_method(x->owner, S("processactive"), arg(active)); });
}

void jwind_setrenderingengine(long engine)
{
    each_owned([engine](t_jwind *x) {
        juce::ComponentPeer *peer = x->topwindow ? x->topwindow->getPeer() : nullptr;
        if (peer && engine >= 0 && engine < peer->getAvailableRenderingEngines().size())
            peer->setCurrentRenderingEngine(static_cast<int>(engine));
    });
}

void jwind_setactivelock(long flag)
{
    s_activelock = flag != 0;
    apply_click_setting();
    each_owned([](t_jwind *x) { object_method(x->owner, S("invalidatetoolbar")); });
}

long jwind_getactivelock(void) { return s_activelock ? 1 : 0; }

void jwind_setlockactivewindow(long flag)
{
    s_lockactivewindow = flag != 0;
    apply_click_setting();
}

long jwind_getlockactivewindow(void) { return s_lockactivewindow ? 1 : 0; }

long jwind_activationheld(void) { return s_lockactivewindow || s_restacking > 0 ? 1 : 0; }

long jwind_clickraises(void) { return !s_activelock && !s_lockactivewindow && !nox_allwindowsactive() ? 1 : 0; }

void jwind_close_temporaries(void) { DesktopHooks::removeTemporaryWindows(); }

t_symbol *jwind_nextuntitled(void)
{
    char name[32];
    std::snprintf(name, sizeof name, "Untitled%ld", ++s_untitled);
    return gensym(name);
}

void jwind_checkactive(t_object *window)
{
    t_object *nox = nox_get();
    if (nox && window && object_attr_getobj(nox, S("activewindow")) == window)
        object_attr_setobj(nox, S("activewindow"), nullptr);
}

void jwind_sendtoback(t_jwind *x)
{
    NoxTopLevelWindow *w = x ? x->topwindow : nullptr;
    t_object *bottom = jwind_getbottomwindow();
    if (!w || !bottom || bottom == &x->ob || !w->isOnDesktop())
        return;
    // The desktop's order is the native order, and only bringing a window to front changes it: the
    // bottom-most window object and every window in front of it, except this one, come to front in
    // their order, which leaves this window directly behind the bottom-most. Meanwhile no window
    // takes activation by itself.
    std::vector<juce::Component::SafePointer<juce::Component>> raise;
    bool from_bottom = false;
    auto &desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); i++) {
        juce::Component *c = desktop.getComponent(i);
        if (c == top_of(bottom))
            from_bottom = true;
        juce::ComponentPeer *peer = c ? c->getPeer() : nullptr;
        if (from_bottom && c != w && peer && c->isVisible() &&
            !(peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary))
            raise.emplace_back(c);
    }
    s_restacking++;
    for (auto &c : raise)
        if (c)
            c->toFront(false);
    s_restacking--;
}

void jwind_order_addmethods(struct _noxclass *c)
{
    const char P = atomtype_private, G = atomtype_gimme;
    class_addmethod(c, M(m_previouswindow), "previouswindow", G, 0);
    class_addmethod(c, M(m_nextwindow), "nextwindow", G, 0);
    class_addmethod(c, M(m_sendwindowtoback), "sendwindowtoback", G, 0);
    class_addmethod(c, M(m_sendtoback), "sendtoback", P, 0);
    class_addmethod(c, M(cm_withnativehandle), "withnativehandle", P, 0);
    class_addmethod(c, M(cm_notifyprocessactive), "notifyprocessactive", P, 0);
}
