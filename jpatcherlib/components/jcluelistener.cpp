/*
 * Relays the clue window's text into a status bar. jcluelistener_new registers the class if
 * needed, asks the installed lookup for the clue window once and attaches to it. The kernel then
 * calls the private notify method: on each change of the window's text attribute it copies that
 * text to the bar, and when the window is freed it drops the window pointer. The free method
 * detaches only if the window is still held.
 */
#include "jpatcherlib/components/jcluelistener.h"

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/StatusBarComponent.h"

struct _jcluelistener {
    t_object ob;
    t_object *clue;          // the clue window, attached to; null when there is none
    StatusBarComponent *bar; // not owned: the bar owns the listener
};

namespace {

t_noxclass *s_class = nullptr;
t_jclue_instancefn s_lookup = nullptr;

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

} // namespace

void jcluelistener_setinstancelookup(t_jclue_instancefn fn) { s_lookup = fn; }

void jcluelistener_initclass(void)
{
    if (s_class)
        return;
    t_noxclass *c = class_new("jcluelistener", nullptr, M(jcluelistener_free), sizeof(t_jcluelistener), nullptr, 0);
    class_addmethod(c, M(jcluelistener_notify), "notify", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_class = c;
}

t_jcluelistener *jcluelistener_new(StatusBarComponent *bar)
{
    jcluelistener_initclass();
    auto *x = static_cast<t_jcluelistener *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->bar = bar;
    // The lookup is asked only here, so a listener made before a clue window exists never hears
    // that window.
    x->clue = s_lookup ? s_lookup() : nullptr;
    if (x->clue)
        object_attach_byptr_register(x, x->clue, _sym_nobox);
    return x;
}

void *jcluelistener_notify(t_jcluelistener *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // Once the window has been freed, clue is null, so every later notification is ignored here.
    if (!x || !x->clue || sender != x->clue)
        return nullptr;
    if (msg == _sym_attr_modified && data) {
        if (static_cast<t_attr *>(data)->name != gensym("text"))
            return nullptr;
        t_symbol *text = object_attr_getsym(x->clue, gensym("text"));
        if (text && x->bar)
            x->bar->setMessage(juce::String::fromUTF8(text->name));
    } else if (msg == _sym_free) {
        // The clue window goes: let go of it so that nothing reaches it afterwards.
        object_detach_byptr(x, x->clue);
        x->clue = nullptr;
    }
    return nullptr;
}

void jcluelistener_free(t_jcluelistener *x)
{
    if (x && x->clue) {
        object_detach_byptr(x, x->clue);
        x->clue = nullptr;
    }
}
