// Watchpoints: the class "wiretap", its number table and list, recording while tracing, the
// history ring, and the cord side (adding, changing, disabling, removing, saving).
//
// No locks: recording happens only while tracing is on, and the trace switch keeps overdrive off
// while it is on, so recording runs on the main thread like every other change made here.
#include "jpatcherlib/model/wiretap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/outlet.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/connection.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/shell/trace.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/tapwindow.h"

#define M(f) nox_kernel_internal::as_method(f)

using namespace nox_model;

namespace {

t_noxclass *s_class = nullptr;
t_noxclass *s_history_class = nullptr;
// One byte per number: slot n - 1 for number n.
unsigned char s_wiretap_ids[WIRETAP_MAXID];
// Every watchpoint in increasing number order.
std::vector<t_wiretap *> *s_wiretap_list = nullptr;

t_symbol *s_monitor_sym, *ps_lastmessage, *s_linechanged, *ps_addwiretap, *ps_removewiretap, *ps_gotmessage,
    *ps_wiretap_info, *ps_watchpoint_id, *ps_watchpoint_flags, *ps_setwiretapinfo;

t_symbol *S(const char *s) { return gensym(s); }

void linenotify(t_jpatchline *x, t_symbol *s)
{
    if (x && x->patcher)
        jpatcher_linenotify(x->patcher, &x->ob, s);
}

// The connection the watchpoint acts on: its cord's, while the cord is plugged and enabled.
// Kept in the watchpoint's fields as it was last found.
bool connection_of(t_wiretap *w)
{
    t_jpatchline *c = w->patchline;
    if (!c || !c->plugged || c->disabled || !c->outlet || !c->inlet)
        return false;
    w->outlet = c->outlet;
    w->inlet = c->inlet;
    return true;
}

void attach_monitor(t_wiretap *w, long flags)
{
    if (connection_of(w))
        outlet_addmonitor(w->outlet, &w->ob, w->inlet, s_monitor_sym, flags);
}

// ---- attributes ----

t_noxerr get_lastmessage(t_wiretap *x, void *, long *ac, t_atom **av)
{
    if (x->lastcount <= 0 || !x->lastatoms) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    if (!attr_room(x->lastcount, ac, av))
        return NOX_ERR_OUT_OF_MEM;
    memcpy(*av, x->lastatoms, sizeof(t_atom) * static_cast<size_t>(x->lastcount));
    *ac = x->lastcount;
    return NOX_ERR_NONE;
}

// Setting "lastmessage" changes nothing: the setting is there for the change notification.
t_noxerr set_lastmessage(t_wiretap *, void *, long, t_atom *) { return NOX_ERR_NONE; }

t_noxerr get_id(t_wiretap *x, void *, long *ac, t_atom **av) { return answer_long(ac, av, x->id); }
t_noxerr set_id(t_wiretap *, void *, long, t_atom *) { return NOX_ERR_GENERIC; } // given once, at making

t_noxerr get_flags(t_wiretap *x, void *, long *ac, t_atom **av) { return answer_long(ac, av, x->flags); }
t_noxerr set_flags(t_wiretap *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    wiretap_setflags(x, static_cast<long>(atom_getlong(av)));
    return NOX_ERR_NONE;
}

void *m_monitor(t_wiretap *x, t_symbol *s, t_ptr_int argc, t_atom *argv)
{
    wiretap_monitor(x, s, static_cast<long>(argc), argv);
    return nullptr;
}
void *m_remove(t_wiretap *x)
{
    wiretap_remove(x);
    return nullptr;
}

void history_free(t_history *h)
{
    if (h->atoms)
        sysmem_freeptr(h->atoms);
    h->atoms = nullptr;
}

// ---- the cord's messages ----

void *m_addwiretap(t_jpatchline *x, t_atom_long id, t_atom_long flags)
{
    jpatchline_addwiretap(x, static_cast<long>(id), static_cast<long>(flags));
    return nullptr;
}
void *m_removewiretap(t_jpatchline *x)
{
    jpatchline_removewiretap(x);
    return nullptr;
}
void *m_disablewiretap(t_jpatchline *x)
{
    jpatchline_disablewiretap(x);
    return nullptr;
}

// ---- the controller's record ----

t_jpatchercontroller *controller_of(t_jpatchline *cord)
{
    if (!cord || !cord->patcher)
        return nullptr;
    return reinterpret_cast<t_jpatchercontroller *>(jpatcher_get_controller(cord->patcher));
}

// Sets the cord's "wiretap_info" as an undoable attribute change of the controller, in a
// transaction named for the watchpoint edit.
t_noxerr set_info_recorded(t_jpatchercontroller *c, t_jpatchline *cord, long id, long flags)
{
    t_atom target, info[2];
    atom_setobj(&target, &cord->ob);
    atom_setlong(info, id);
    atom_setlong(info + 1, flags);
    jpatchercontroller_begintransaction_localized(c, S("Modify Watchpoint"));
    t_noxerr err = jpatchercontroller_setattr(c, 1, &target, ps_wiretap_info, 2, info);
    jpatchercontroller_endtransaction(c);
    return err;
}

// "setwiretapinfo" (cord moniker, number, flags): the record the watchpoint edits wrote before they
// went through "setattr"; still understood, as the same undoable change.
void *m_setwiretapinfo(t_jpatchercontroller *c, t_symbol *, long argc, t_atom *argv)
{
    if (!c || argc < 3 || !argv || atom_gettype(argv) != atomtype_obj)
        return reinterpret_cast<void *>(-1);
    t_object *o = jpatchercontroller_objectformoniker(c, static_cast<t_object *>(atom_getobj(argv)));
    if (!o || object_classname(o) != S("jpatchline"))
        return reinterpret_cast<void *>(-1);
    set_info_recorded(c, reinterpret_cast<t_jpatchline *>(o), static_cast<long>(atom_getlong(argv + 1)),
                      static_cast<long>(atom_getlong(argv + 2)));
    return nullptr;
}

t_history *history_of(t_history *h) { return h && h->atoms && h->capacity > 0 ? h : nullptr; }

} // namespace

// ---- start-up ------------------------------------------------------------------------------------

void wiretap_initclass(void)
{
    if (s_class)
        return;
    s_monitor_sym = S("monitor");
    ps_lastmessage = S("lastmessage");
    s_linechanged = S("linechanged");
    ps_addwiretap = S("addwiretap");
    ps_removewiretap = S("removewiretap");
    ps_gotmessage = S("watchpoint_gotmessage");
    ps_wiretap_info = S("wiretap_info");
    ps_watchpoint_id = S("watchpoint_id");
    ps_watchpoint_flags = S("watchpoint_flags");
    ps_setwiretapinfo = S("setwiretapinfo");

    t_noxclass *c = class_new("wiretap", nullptr, M(wiretap_free), sizeof(t_wiretap), nullptr, 0);
    if (!c)
        return;
    const long flags = ATTR_SET_OPAQUE_USER;
    if (t_object *a = attribute_new("lastmessage", S("atom"), flags, M(get_lastmessage), M(set_lastmessage)))
        class_addattr(c, a);
    if (t_object *a = attribute_new("id", S("long"), flags, M(get_id), M(set_id)))
        class_addattr(c, a);
    if (t_object *a = attribute_new("flags", S("int32"), flags, M(get_flags), M(set_flags)))
        class_addattr(c, a);
    class_addmethod(c, M(m_monitor), "monitor", atomtype_private, 0);
    class_addmethod(c, M(m_remove), "remove", atomtype_private, 0);
    class_register(_sym_nobox, c);

    t_noxclass *h = class_new("history", nullptr, M(history_free), sizeof(t_history), nullptr, 0);
    if (h)
        class_register(_sym_nobox, h);
    s_history_class = h;

    // The cord's watchpoint messages, and the record the watchpoint edits write in a controller:
    // both classes are made first when the start-up order has not made them yet.
    jpatchline_initclass();
    jpatchercontroller_initclass();
    if (t_noxclass *line = class_findbyname(_sym_nobox, S("jpatchline"))) {
        class_addmethod(line, M(m_addwiretap), "addwiretap", atomtype_long, atomtype_long, 0);
        class_addmethod(line, M(m_removewiretap), "removewiretap", 0);
        class_addmethod(line, M(m_disablewiretap), "disablewiretap", 0);
        class_addmethod(line, M(jpatchline_notify), "notify", atomtype_private, 0);
    }
    if (t_noxclass *ctl = class_findbyname(_sym_nobox, S("jpatchercontroller")))
        class_addmethod(ctl, M(m_setwiretapinfo), "setwiretapinfo", atomtype_gimme, 0);

    s_wiretap_list = new std::vector<t_wiretap *>();
    memset(s_wiretap_ids, 0, sizeof s_wiretap_ids);
    s_class = c;
    tapwindow_initclass();
}

// ---- numbers -------------------------------------------------------------------------------------

long wiretap_newid(long requested)
{
    if (requested >= 1 && requested <= WIRETAP_MAXID && !s_wiretap_ids[requested - 1]) {
        s_wiretap_ids[requested - 1] = 1;
        return requested;
    }
    for (long n = 1; n <= WIRETAP_MAXID; n++) {
        if (!s_wiretap_ids[n - 1]) {
            s_wiretap_ids[n - 1] = 1;
            return n;
        }
    }
    return 0;
}

void wiretap_freeid(long id)
{
    if (id >= 1 && id <= WIRETAP_MAXID)
        s_wiretap_ids[id - 1] = 0;
}

// ---- making and freeing --------------------------------------------------------------------------

t_wiretap *wiretap_new(t_outlet *outlet, t_object *source, t_object *dest, void *inlet, t_jpatcher *patcher,
                       t_jpatchline *cord, long id, long flags)
{
    if (!s_class)
        return nullptr;
    auto *w = static_cast<t_wiretap *>(object_alloc(s_class));
    if (!w)
        return nullptr;
    w->history = history_new(HISTORY_DEFAULTSIZE);
    if (!w->history) {
        object_free(w);
        return nullptr;
    }
    w->id = wiretap_newid(id);
    w->outlet = outlet;
    w->patcher = patcher;
    t_symbol *cls = source ? object_classname(source) : nullptr;
    w->classname = cls ? cls : _sym_nothing;
    w->sourceobject = source;
    w->destobject = dest;
    w->patchline = cord;
    w->historyon = 1;
    w->inlet = inlet;
    if (outlet && inlet)
        outlet_addmonitor(outlet, &w->ob, inlet, s_monitor_sym, flags);
    object_register(_sym_nobox, symbol_unique(), w);
    auto &list = *s_wiretap_list;
    auto at = std::find_if(list.begin(), list.end(), [w](t_wiretap *o) { return o->id > w->id; });
    list.insert(at, w);
    w->flags = static_cast<int32_t>(flags);
    tapviewer_addwiretap(w, nullptr);
    return w;
}

void wiretap_free(t_wiretap *x)
{
    // Freed other than by its cord (whose connection is gone by then): the connection must not
    // keep a monitor that no longer exists.
    if (x->patchline && x->patchline->wiretap == &x->ob) {
        if (connection_of(x))
            outlet_removemonitor(x->outlet, x->inlet, s_monitor_sym, WIRETAP_FLAG_WATCH | WIRETAP_FLAG_BREAK);
        x->patchline->wiretap = nullptr;
    }
    wiretap_freeid(x->id);
    if (x->lastatoms)
        sysmem_freeptr(x->lastatoms);
    x->lastatoms = nullptr;
    x->lastcount = 0;
    bool listed = false;
    if (s_wiretap_list) {
        auto &list = *s_wiretap_list;
        auto it = std::find(list.begin(), list.end(), x);
        if (it != list.end()) {
            list.erase(it);
            listed = true;
        }
    }
    if (x->history)
        object_free(x->history);
    x->history = nullptr;
    // The last watchpoint gone, tracing has nothing left to show. The user's switch turns it off
    // (releasing its overdrive lock, or letting a paused debugger run on); tracing switched on
    // without that switch is turned off directly.
    if (listed && s_wiretap_list->empty()) {
        trace_enable(0);
        if (!g_nox_trace)
            msg_debug_settracing(0);
    }
}

void wiretap_remove(t_wiretap *x)
{
    if (x && connection_of(x))
        outlet_removemonitor(x->outlet, x->inlet, s_monitor_sym, WIRETAP_FLAG_WATCH | WIRETAP_FLAG_BREAK);
}

void wiretap_setflags(t_wiretap *x, long flags)
{
    if (!x)
        return;
    attach_monitor(x, flags);
    x->flags = static_cast<int32_t>(flags);
    object_attr_touch(x, S("flags")); // the window's row redraws
    if (x->patchline)
        jpatchline_notifychanged(x->patchline);
}

long wiretap_count(void) { return s_wiretap_list ? static_cast<long>(s_wiretap_list->size()) : 0; }

t_wiretap *wiretap_getindex(long i)
{
    if (!s_wiretap_list || i < 0 || i >= static_cast<long>(s_wiretap_list->size()))
        return nullptr;
    return (*s_wiretap_list)[static_cast<size_t>(i)];
}

void wiretap_redraw(void)
{
    if (s_wiretap_list)
        for (t_wiretap *w : std::vector<t_wiretap *>(*s_wiretap_list))
            linenotify(w->patchline, s_linechanged);
    tapcontroller_redraw();
}

char *wiretap_lastmessagetext(t_wiretap *x)
{
    if (!x)
        return nullptr;
    char *text = nullptr;
    long size = 0;
    if (atom_gettext(x->lastcount, x->lastatoms, &size, &text, ATOM_GETTEXT_NOQUOTE) != NOX_ERR_NONE)
        return nullptr;
    return text;
}

// ---- recording -----------------------------------------------------------------------------------

void wiretap_monitor(t_wiretap *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!x || !msg_debug_tracing())
        return;
    // A count beyond what memory could hold is as bad as a negative one (and would overflow below).
    if (argc < 0 || (argc > 0 && !argv) || argc > LONG_MAX / (long)sizeof(t_atom))
        argc = 0;
    // The message as it is kept: a bare number or a list that starts with one as its atoms, any
    // other message with its selector first.
    t_atom head;
    long total = 0;
    const t_atom *rest = argv;
    bool with_selector = false;
    if (s == _sym_bang) {
        atom_setsym(&head, _sym_bang);
        with_selector = true;
        rest = nullptr;
        argc = 0;
        total = 1;
    } else if (s == _sym_int || s == _sym_float) {
        total = argc > 0 ? 1 : 0;
        argc = total;
    } else if ((s == _sym_list || !s || s == _sym_nothing) && argc > 0 &&
               (atom_gettype(argv) == atomtype_long || atom_gettype(argv) == atomtype_float)) {
        total = argc;
    } else {
        atom_setsym(&head, s ? s : _sym_nothing);
        with_selector = true;
        total = argc + 1;
    }
    if (total != x->lastcount || !x->lastatoms) {
        t_atom *fresh = total > 0 ? static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * static_cast<size_t>(total)))
                                  : nullptr;
        if (total > 0 && !fresh)
            return;
        if (x->lastatoms)
            sysmem_freeptr(x->lastatoms);
        x->lastatoms = fresh;
        x->lastcount = total;
    }
    // The copy stays within the total the array was made for.
    long k = 0;
    if (with_selector && k < total)
        x->lastatoms[k++] = head;
    for (long i = 0; i < argc && rest && k < total; i++)
        x->lastatoms[k++] = rest[i];
    x->count++;
    if (x->historyon && x->history)
        history_append(x->history, x->lastcount, x->lastatoms);
    // Tells the cord (which tells its views) and the window's row.
    object_attr_setvalueof(x, ps_lastmessage, x->lastcount, x->lastatoms);
}

// ---- history -------------------------------------------------------------------------------------

t_history *history_new(long capacity)
{
    if (!s_history_class)
        return nullptr;
    if (capacity <= 0)
        capacity = HISTORY_DEFAULTSIZE;
    auto *h = static_cast<t_history *>(object_alloc(s_history_class));
    if (!h)
        return nullptr;
    h->atoms = static_cast<t_atom *>(sysmem_newptrclear(sizeof(t_atom) * static_cast<size_t>(capacity)));
    if (!h->atoms) {
        object_free(h);
        return nullptr;
    }
    h->capacity = capacity;
    return h;
}

void history_appendatom(t_history *h, const t_atom *a)
{
    if (!history_of(h) || !a)
        return;
    if (h->start + h->count < h->capacity) {
        h->atoms[h->count++] = *a;
        return;
    }
    // Full: the newest overwrites the oldest.
    h->atoms[h->start] = *a;
    if (++h->start >= h->capacity)
        h->start = 0;
}

void history_append(t_history *h, long n, const t_atom *atoms)
{
    for (long i = 0; i < n && atoms; i++)
        history_appendatom(h, atoms + i);
}

long history_getatom(t_history *h, long i, t_atom *a)
{
    if (!history_of(h) || !a || i < 0 || i >= h->count)
        return -1;
    *a = h->atoms[(h->start + i) % h->capacity];
    return 0;
}

long history_getcount(t_history *h) { return h ? h->count : 0; }

void history_clear(t_history *h)
{
    if (h) {
        h->count = 0;
        h->start = 0;
    }
}

long history_wrapping(t_history *h, long n) { return h && h->start + n >= h->capacity ? 1 : 0; }

void history_textrecent(t_history *h, long n, long size, char *text)
{
    if (!text || size <= 0)
        return;
    text[0] = '\0';
    if (!h || h->count <= 1)
        return;
    if (n <= 0)
        n = 3;
    n = std::min({n, static_cast<long>(HISTORY_MAXRECENT), h->count - 1});
    t_atom recent[HISTORY_MAXRECENT];
    for (long i = 0; i < n; i++)
        history_getatom(h, h->count - 2 - i, recent + i);
    long len = size;
    atom_gettext(n, recent, &len, &text, 0);
}

void history_totext_count(t_history *h, long n, long flags, long *size, char **text)
{
    if (!size || !text)
        return;
    if (!h)
        n = 0;
    n = std::max(0L, std::min(n, h ? h->count : 0L));
    // Oldest first, whether or not the ring has wrapped.
    std::vector<t_atom> atoms(static_cast<size_t>(n));
    for (long i = 0; i < n; i++)
        history_getatom(h, i, &atoms[static_cast<size_t>(i)]);
    if (*size > 0 && *text) {
        long len = *size;
        atom_gettext(n, atoms.data(), &len, text, flags + 1);
        return;
    }
    char *made = nullptr;
    long len = 0;
    if (atom_gettext(n, atoms.data(), &len, &made, flags + 1) != NOX_ERR_NONE || !made)
        return;
    *text = made;
    *size = static_cast<long>(strlen(made));
}

void history_totext(t_history *h, long flags, long *size, char **text)
{
    history_totext_count(h, h ? h->count : 0, flags, size, text);
}

void history_open(t_history *h, t_symbol *name)
{
    long size = 0;
    char *text = nullptr;
    history_totext(h, 0, &size, &text);
    if (!text)
        return;
    if (*text && class_getifloaded(_sym_nobox, S("jed"))) {
        // The text editor window comes with the interface layer: reached by name.
        if (auto *ed = static_cast<t_object *>(object_new(_sym_nobox, S("jed"), nullptr, nullptr))) {
            object_method(ed, S("settext"), text, S("utf-8"));
            std::string title = std::string(str_tr("Wiretap History")) + " (" +
                                (name && name->name ? name->name : "") + ")";
            object_attr_setsym(ed, S("title"), gensym(title.c_str()));
        }
    }
    sysmem_freeptr(text);
}

// ---- the cord side ---------------------------------------------------------------------------------

void jpatchline_addwiretap(t_jpatchline *x, long id, long flags)
{
    if (!x)
        return;
    x->watchpoint_id = id;
    x->watchpoint_flags = flags;
    if (x->wiretap) {
        auto *w = reinterpret_cast<t_wiretap *>(x->wiretap);
        wiretap_setflags(w, flags); // tells the cord "linechanged"
        x->watchpoint_id = w->id;   // the number it has, not another one asked for
        return;
    }
    if (!x->outlet || !x->box1 || !x->box2)
        return; // made when the cord plugs in
    t_wiretap *w = wiretap_new(x->outlet, jbox_getobject(x->box1), jbox_getobject(x->box2),
                               x->disabled ? nullptr : x->inlet, x->patcher, x, id, flags);
    if (!w)
        return;
    w->inlet = x->inlet;
    x->wiretap = &w->ob;
    x->watchpoint_id = w->id;
    object_attach_byptr(x, w);
    linenotify(x, ps_addwiretap);
}

void jpatchline_removewiretap(t_jpatchline *x)
{
    if (!x)
        return;
    x->watchpoint_flags = 0;
    x->watchpoint_id = 0;
    if (x->wiretap) {
        auto *w = reinterpret_cast<t_wiretap *>(x->wiretap);
        object_detach_byptr(x, w);
        wiretap_remove(w);
        x->wiretap = nullptr;
        w->patchline = nullptr;
        object_free(w);
    }
    linenotify(x, ps_removewiretap);
}

void jpatchline_disablewiretap(t_jpatchline *x)
{
    if (!x)
        return;
    if (x->wiretap) {
        wiretap_setflags(reinterpret_cast<t_wiretap *>(x->wiretap), 0);
        x->watchpoint_flags = 0;
    }
    linenotify(x, s_linechanged);
}

void jpatchline_setwiretapinfo(t_jpatchline *x, long id, long flags)
{
    if (id == 0 && flags == 0)
        jpatchline_removewiretap(x);
    else
        jpatchline_addwiretap(x, id, flags);
}

void jpatchline_appendwiretap(t_jpatchline *x, t_dictionary *d)
{
    if (!x || !d)
        return;
    long id = x->watchpoint_id, flags = x->watchpoint_flags;
    if (auto *w = reinterpret_cast<t_wiretap *>(x->wiretap)) {
        id = w->id;
        flags = w->flags;
    }
    // A cord not yet connected writes back the watchpoint it asks for.
    if (x->wiretap || id || flags) {
        dictionary_appendlong(d, ps_watchpoint_id, id);
        dictionary_appendlong(d, ps_watchpoint_flags, flags);
    }
}

void jpatchline_wiretapplugged(t_jpatchline *x)
{
    if (!x)
        return;
    if (auto *w = reinterpret_cast<t_wiretap *>(x->wiretap)) {
        // A new connection (plugged in again, or enabled again) carries no monitor yet; the
        // objects at its ends may be new ones.
        w->sourceobject = x->box1 ? jbox_getobject(x->box1) : nullptr;
        w->destobject = x->box2 ? jbox_getobject(x->box2) : nullptr;
        t_symbol *cls = w->sourceobject ? object_classname(w->sourceobject) : nullptr;
        w->classname = cls ? cls : _sym_nothing;
        attach_monitor(w, w->flags);
        return;
    }
    if (x->watchpoint_flags)
        jpatchline_addwiretap(x, x->watchpoint_id, x->watchpoint_flags);
}

void jpatchline_freewiretap(t_jpatchline *x)
{
    if (!x || !x->wiretap)
        return;
    auto *w = reinterpret_cast<t_wiretap *>(x->wiretap);
    object_detach_byptr(x, w);
    wiretap_remove(w);
    x->wiretap = nullptr;
    w->patchline = nullptr;
    object_free(w);
}

void *jpatchline_notify(t_jpatchline *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    if (!x || !sender || sender != x->wiretap || msg != _sym_attr_modified || !data)
        return nullptr;
    if (reinterpret_cast<t_attr *>(data)->name == ps_lastmessage)
        linenotify(x, ps_gotmessage);
    return nullptr;
}

t_noxerr wiretap_edit(t_jpatchline *cord, const char *key, long id, long flags)
{
    t_jpatchercontroller *c = controller_of(cord);
    if (!c)
        return NOX_ERR_GENERIC;
    jpatchercontroller_begintransaction_localized(c, S(key ? key : ""));
    t_noxerr err = set_info_recorded(c, cord, id, flags);
    jpatchercontroller_endtransaction(c);
    return err;
}
