// The loadbang object and the loadbang queue.
//
// The queue is a chain through the patchers' own links, newest first. Serving takes the whole
// chain, reverses it and tells each patcher "loadbang" then "clean", oldest first. A patcher freed
// while queued is unlinked (loadbang_deleteobject), also from a chain being served, so a loadbang
// that frees a later patcher never reaches the freed one.
#include "internals/loadbang.h"

#include <atomic>

#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/loadbang_queue.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "system/event_state.h"

namespace {

using nox_kernel_internal::as_method;

t_noxclass *s_loadbang_class = nullptr;
t_loadbang_walker g_walker = nullptr;

// ---- the queue -------------------------------------------------------------------------------------

t_object *g_head = nullptr; // the most recently queued patcher

// One serving in progress (servings nest when a loadbang loads another patcher): the patcher
// being told now and the rest of the chain, oldest first.
struct Serving {
    t_object *current;
    t_object *next;
    Serving *outer;
};
Serving *g_serving = nullptr;

// The patcher answers its link through an out-pointer.
t_object *next_of(t_object *p)
{
    t_object *next = nullptr;
    object_method(p, gensym("getnextloadbang"), &next);
    return next;
}

void set_next(t_object *p, t_object *next)
{
    object_method(p, gensym("setnextloadbang"), next);
}

// Unlinks the first occurrence of p from the chain starting at *first.
bool unlink_from(t_object **first, t_object *p)
{
    if (!*first)
        return false;
    if (*first == p) {
        *first = next_of(p);
        return true;
    }
    for (t_object *q = *first; q;) {
        t_object *n = next_of(q);
        if (n == p) {
            set_next(q, next_of(p));
            return true;
        }
        q = n;
    }
    return false;
}

void queue_object(t_object *p)
{
    set_next(p, g_head);
    g_head = p;
}

void queue_delete(t_object *p)
{
    if (unlink_from(&g_head, p))
        return;
    for (Serving *s = g_serving; s; s = s->outer) {
        if (s->current == p) {
            s->current = nullptr;
            return;
        }
        if (unlink_from(&s->next, p))
            return;
    }
}

void queue_dequeue()
{
    // Take the chain and reverse it, so it runs from the first queued patcher to the last.
    t_object *list = g_head;
    g_head = nullptr;
    t_object *reversed = nullptr;
    while (list) {
        t_object *n = next_of(list);
        set_next(list, reversed);
        reversed = list;
        list = n;
    }
    Serving s{nullptr, reversed, g_serving};
    g_serving = &s;
    if (g_nox_debug)
        post("loadbang_dequeue...");
    while (s.next) {
        s.current = s.next;
        s.next = next_of(s.current);
        set_next(s.current, nullptr);
        object_method(s.current, gensym("loadbang"));
        // The loadbang may have freed the patcher (then s.current is null).
        if (s.current)
            object_method(s.current, gensym("clean"));
    }
    g_serving = s.outer;
}

void queue_clear()
{
    if (g_serving)
        return;
    if (g_nox_debug)
        post("loadbang_clearqueue");
    g_head = nullptr;
}

void queue_patcher(t_object *p)
{
    if (g_walker)
        g_walker(p, jpatcher_doloadbang);
    else
        jpatcher_doloadbang(p);
}

// ---- the object ----------------------------------------------------------------------------------

void loadbang_loadbang(t_object *x)
{
    if (CmdKeyDown() && ShiftKeyDown() && !noloadbangdisable_get())
        return;
    outlet_bang(x->o_outlet);
}

void loadbang_dblclick(t_object *x)
{
    outlet_bang(x->o_outlet);
}

void loadbang_assist(t_object *, void *, long, long, char *text)
{
    if (text)
        strncpy_zero(text, " Outputs bang When Patcher Window is Loaded", ASSIST_STRING_MAXSIZE);
}

void *loadbang_new(void)
{
    auto *x = static_cast<t_object *>(object_alloc(s_loadbang_class));
    if (x)
        outlet_new(x, "bang");
    return x;
}

} // namespace

void loadbang_setwalker(t_loadbang_walker walker)
{
    g_walker = walker;
}

void jpatcher_doloadbang(t_object *patcher)
{
    if (!patcher)
        return;
    object_method(patcher, gensym("loadbang"));
    object_method(patcher, gensym("clean"));
}


void loadbang_initclass(void)
{
    if (s_loadbang_class)
        return;
    t_noxclass *c = class_new("loadbang", as_method(loadbang_new), nullptr, sizeof(t_object), nullptr, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(loadbang_loadbang), "loadbang", 0);
    class_addmethod(c, as_method(loadbang_dblclick), "dblclick", atomtype_private, 0);
    class_addmethod(c, as_method(loadbang_dblclick), "bang", 0);
    // The double-click's menu label.
    if (t_object *mo = class_getmethod_object(c, gensym("dblclick")))
        object_addattr_parse(mo, "label", gensym("symbol"), 0, "Retrigger");
    class_addmethod(c, as_method(loadbang_assist), "assist", atomtype_private, 0);
    class_register(gensym("box"), c);
    s_loadbang_class = c;
    const t_loadbang_queuehooks hooks = {queue_object, queue_delete, queue_dequeue, queue_clear, queue_patcher};
    loadbang_setqueuehooks(&hooks);
}
