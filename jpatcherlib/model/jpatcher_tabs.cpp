// Patcher tabs: a patcher's window can show a tab for itself (the root tab) and one for each
// subpatcher that asks to be shown on its parent's tabs. The parent keeps the records sorted by
// the position of the boxes that hold the subpatchers; a box move re-sorts them.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"

using namespace nox_model;

#define M(f) nox_kernel_internal::as_method(f)

struct _patchertabimpl {
    t_object t_ob;
    // Whether the record wants to be listed. placeon lists it only when nonzero, and setshowontab
    // stores it as 0 or 1.
    char t_showontab;
    t_jpatcher *t_owner;      // the patcher whose list holds the record, or null
    t_object *t_tabpatcher;   // the patcher the tab shows
    t_object *t_box;          // the box holding the tab's patcher, once attached; null for a root tab
};

namespace {

t_noxclass *s_tabclass = nullptr;

// Casts the record's tab patcher, answering null for a null record or a record with no patcher.
t_jpatcher *tabpatcher(t_patchertabimpl *t)
{
    return t && t->t_tabpatcher ? reinterpret_cast<t_jpatcher *>(t->t_tabpatcher) : nullptr;
}

// A root tab: the owner's own record, or a patcher held by no box.
bool is_root(t_patchertabimpl *t)
{
    t_jpatcher *p = tabpatcher(t);
    return !p || !p->p_box || (t->t_owner && &t->t_owner->p_ob == t->t_tabpatcher);
}

// Root tabs first; then by the box's left edge, then its top edge.
bool comes_before(t_patchertabimpl *a, t_patchertabimpl *b)
{
    // Strict ordering for sorting. Two root tabs compare false both ways, so they count as equal.
    // Example: boxes at x 50 and x 20 put x 20 first; at equal x, the smaller y comes first.
    const bool aroot = is_root(a), broot = is_root(b);
    if (aroot)
        return !broot;
    if (broot)
        return false;
    const t_rect &ra = reinterpret_cast<t_jbox *>(tabpatcher(a)->p_box)->b_patching_rect;
    const t_rect &rb = reinterpret_cast<t_jbox *>(tabpatcher(b)->p_box)->b_patching_rect;
    if (ra.x != rb.x)
        return ra.x < rb.x;
    return ra.y < rb.y;
}

// The records are handled as a vector so that std algorithms can search and sort them; set_records
// writes the result back.
std::vector<t_patchertabimpl *> records(t_jpatcher *x)
{
    return list_snapshot<t_patchertabimpl>(x ? x->p_tabs : nullptr);
}

void set_records(t_jpatcher *x, const std::vector<t_patchertabimpl *> &v)
{
    // Empties p_tabs by removing index 0 repeatedly, then appends in vector order. x->p_tabs must
    // already exist.
    while (linklist_getsize(x->p_tabs) > 0)
        linklist_chuckindex(x->p_tabs, 0);
    for (t_patchertabimpl *t : v)
        linklist_append(x->p_tabs, t);
}

// An object as the first argument becomes the tab's patcher; otherwise the patcher stays null.
void *tab_new(t_symbol *, long argc, t_atom *argv)
{
    auto *t = static_cast<t_patchertabimpl *>(object_alloc(s_tabclass));
    if (!t)
        return nullptr;
    if (argc > 0 && atom_gettype(argv) == atomtype_obj)
        t->t_tabpatcher = static_cast<t_object *>(atom_getobj(argv));
    return t;
}

// Leaves the owner's list first, so the list never keeps a freed record, then drops the box
// attachment made in placeon.
void tab_free(t_patchertabimpl *t)
{
    if (t->t_owner)
        patchertabimpl_removetab(t->t_owner, t);
    if (t->t_box) {
        object_detach_byptr(t, t->t_box);
        t->t_box = nullptr;
    }
}

void *tab_notify(t_patchertabimpl *t, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // Reacts only to attribute changes sent by its own box while it is listed. A change to
    // patching_rect re-sorts the owner's tabs.
    if (msg != _sym_attr_modified || sender != t->t_box || !t->t_owner)
        return nullptr;
    t_symbol *name = data ? reinterpret_cast<t_attr *>(data)->name : nullptr;
    if (name == gensym("patching_rect"))
        jpatcher_resorttabs(t->t_owner);
    return nullptr;
}

t_noxerr tab_getname(t_patchertabimpl *t, void *, long *ac, t_atom **av)
{
    return answer_sym(ac, av, patchertabimpl_getname(t));
}

// The record of a patcher's own tab, made on demand.
t_patchertabimpl *own_tab(t_jpatcher *x)
{
    // May still answer null when the record cannot be made.
    if (!x->p_tab)
        x->p_tab = patchertabimpl_new(x);
    return static_cast<t_patchertabimpl *>(x->p_tab);
}

} // namespace

void patchertabimpl_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The class is made once, even when called from several places. tabname is computed
        // through tab_getname, and tabpatcher maps straight onto the field.
        t_noxclass *c = class_new("patchertabimpl", M(tab_new), M(tab_free), sizeof(t_patchertabimpl), nullptr,
                                  atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, M(tab_notify), "notify", atomtype_private, 0);
        t_object *name = attr_offset_new("tabname", gensym("symbol"), ATTR_SET_OPAQUE_USER, M(tab_getname), nullptr, 0);
        if (name)
            class_addattr(c, name);
        class_addattr(c, attr_offset_new("tabpatcher", gensym("object"), 0, nullptr, nullptr,
                                         offsetof(t_patchertabimpl, t_tabpatcher)));
        class_register(_sym_nobox, c);
        s_tabclass = c;
    });
}

t_patchertabimpl *patchertabimpl_new(t_jpatcher *tabpatcher)
{
    // Ensures the class exists before the record is created by name.
    patchertabimpl_initclass();
    t_atom a;
    atom_setobj(&a, tabpatcher ? &tabpatcher->p_ob : nullptr);
    return static_cast<t_patchertabimpl *>(object_new_typed(_sym_nobox, gensym("patchertabimpl"), 1, &a));
}

// The name is the window title, or "unnamed" when the title is empty. The owner's own record gets
// a suffix, so the title "main" becomes "main (root)".
t_symbol *patchertabimpl_getname(t_patchertabimpl *t)
{
    t_jpatcher *p = tabpatcher(t);
    if (!p)
        return gensym("unnamed");
    long fromtitle = 0;
    t_symbol *title = jpatcher_get_windowtitle(p, &fromtitle);
    const char *text = title && title->name[0] ? title->name : "unnamed";
    if (t->t_owner && &t->t_owner->p_ob == t->t_tabpatcher) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%s (root)", text);
        return gensym(buf);
    }
    return gensym(text);
}

t_jpatcher *patchertabimpl_getowner(t_patchertabimpl *t)
{
    return t ? t->t_owner : nullptr;
}

long patchertabimpl_getshowontab(t_patchertabimpl *t)
{
    return t ? t->t_showontab : 0;
}

void patchertabimpl_placeon(t_patchertabimpl *t, t_jpatcher *x)
{
    if (!t)
        return;
    // Leaves any current owner first. The record is then listed on x only when t_showontab is set
    // and x is non-null; otherwise it stays unlisted.
    if (t->t_owner)
        patchertabimpl_removetab(t->t_owner, t);
    if (!t->t_showontab || !x)
        return;
    t_jpatcher *p = tabpatcher(t);
    // Attaches once to the box holding the tab's patcher, so tab_notify sees box moves. This is
    // skipped for a patcher on its own tabs or one held by no box.
    if (!t->t_box && p && p->p_box && p != x) {
        t->t_box = p->p_box;
        object_attach_byptr_register(t, t->t_box, gensym("box"));
    }
    t->t_owner = x;
    jpatcher_addtab(x, t);
}

void patchertabimpl_setshowontab(t_patchertabimpl *t, long flag)
{
    if (!t)
        return;
    const char f = flag ? 1 : 0;
    if (f == t->t_showontab)
        return;
    // A listed record is removed, then placed back on the same owner. A flag going to 0 therefore
    // ends unlisted, because removal clears t_owner and placeon then stops at the flag.
    if (t_jpatcher *owner = t->t_owner) {
        patchertabimpl_removetab(owner, t);
        t->t_showontab = f;
        patchertabimpl_placeon(t, owner);
    } else {
        t->t_showontab = f;
    }
}

void patchertabimpl_removetab(t_jpatcher *x, t_patchertabimpl *t)
{
    if (x && t)
        jpatcher_removetab(x, t);
}

void jpatcher_addtab(t_jpatcher *x, t_patchertabimpl *t)
{
    if (!x || !t)
        return;
    // The first tab sets up the list. The patcher's own record stops showing on its parent, and
    // the showontab attribute is disabled.
    if (!x->p_tabs) {
        x->p_tabs = linklist_new();
        if (!x->p_tabs)
            return;
        linklist_flags(x->p_tabs, LINKLIST_FLAG_KEEP);
        // A patcher with tabs is not shown on its parent's tabs.
        if (x->p_tab && t != x->p_tab)
            patchertabimpl_setshowontab(static_cast<t_patchertabimpl *>(x->p_tab), 0);
        x->p_showontab = 0;
        object_attr_setdisabled(&x->p_ob, gensym("showontab"), 1);
        // The root record is appended directly, before the sorted insert below, so comes_before
        // puts every later tab after it.
        if (x->p_showrootpatcherontab && t->t_tabpatcher != &x->p_ob) {
            t_patchertabimpl *root = own_tab(x);
            if (root) {
                root->t_showontab = 1;
                root->t_owner = x;
                linklist_append(x->p_tabs, root);
            }
        }
    }
    std::vector<t_patchertabimpl *> v = records(x);
    // A record already listed is not added again, but tabschanged is still sent. upper_bound keeps
    // equal-ranked tabs in insertion order.
    if (std::find(v.begin(), v.end(), t) == v.end()) {
        t->t_owner = x;
        v.insert(std::upper_bound(v.begin(), v.end(), t, comes_before), t);
        set_records(x, v);
    }
    jpatcher_patchernotify(x, gensym("tabschanged"));
}

void jpatcher_removetab(t_jpatcher *x, t_patchertabimpl *t)
{
    if (!x || !x->p_tabs || !t)
        return;
    linklist_chuckobject(x->p_tabs, t);
    if (t->t_owner == x)
        t->t_owner = nullptr;
    // When only the root record is left, the tab set is torn down and showontab is enabled again.
    // root->t_owner is cleared first, so the root's tab_free does not call back into removetab.
    if (linklist_getsize(x->p_tabs) == 1 && linklist_getindex(x->p_tabs, 0) == x->p_tab) {
        auto *root = static_cast<t_patchertabimpl *>(x->p_tab);
        linklist_chuckindex(x->p_tabs, 0);
        root->t_owner = nullptr;
        x->p_tab = nullptr;
        object_free(root);
        object_free(x->p_tabs);
        x->p_tabs = nullptr;
        object_attr_setdisabled(&x->p_ob, gensym("showontab"), 0);
    }
    jpatcher_patchernotify(x, gensym("tabschanged"));
}

void jpatcher_resorttabs(t_jpatcher *x)
{
    std::vector<t_patchertabimpl *> v = records(x);
    // When the order is already right, there is no write-back and no tabschanged notification.
    // stable_sort keeps ties in their current order.
    if (std::is_sorted(v.begin(), v.end(), comes_before))
        return;
    std::stable_sort(v.begin(), v.end(), comes_before);
    set_records(x, v);
    jpatcher_patchernotify(x, gensym("tabschanged"));
}

long jpatcher_gettabcount(t_jpatcher *x)
{
    // Answers -1 when the patcher has no tab list, which is distinct from an empty list's 0.
    return x && x->p_tabs ? static_cast<long>(linklist_getsize(x->p_tabs)) : -1;
}

t_patchertabimpl *jpatcher_gettab(t_jpatcher *x, long index)
{
    std::vector<t_patchertabimpl *> v = records(x);
    // An index outside the list answers null.
    return index >= 0 && index < static_cast<long>(v.size()) ? v[static_cast<size_t>(index)] : nullptr;
}

long jpatcher_attrget_showontab(t_jpatcher *x)
{
    // Reports the flag only for a patcher that has its own record and no tabs of its own;
    // otherwise 0.
    return x && x->p_tab && !x->p_tabs ? patchertabimpl_getshowontab(static_cast<t_patchertabimpl *>(x->p_tab)) : 0;
}

void jpatcher_attrset_showontab(t_jpatcher *x, long flag)
{
    // A patcher with tabs of its own is not shown on its parent's: its record is its root tab.
    if (!x || x->p_tabs)
        return;
    // For a top-level patcher, only the flag is stored; a boxed patcher is also placed on, or
    // removed from, its parent's tabs.
    t_patchertabimpl *t = own_tab(x);
    if (!t)
        return;
    patchertabimpl_setshowontab(t, flag);
    x->p_showontab = t->t_showontab;
    if (x->p_box)
        patchertabimpl_placeon(t, jpatcher_getparentpatcher(x));
}

void jpatcher_set_showrootpatcherontab(t_jpatcher *x, long flag)
{
    if (!x)
        return;
    x->p_showrootpatcherontab = flag ? 1 : 0;
    if (!x->p_tabs)
        return;
    t_patchertabimpl *t = own_tab(x);
    if (!t)
        return;
    // Placing the root record on its own patcher re-lists it when the flag is 1 and leaves it
    // unlisted when the flag is 0.
    t->t_showontab = x->p_showrootpatcherontab;
    patchertabimpl_placeon(t, x);
}

void jpatcher_freetabs(t_jpatcher *x)
{
    if (!x)
        return;
    if (x->p_tabs) {
        // Records still pointing at x lose their owner before the list is freed, so freeing a
        // record later does not call removetab on this patcher.
        for (t_patchertabimpl *t : records(x))
            if (t->t_owner == x)
                t->t_owner = nullptr;
        object_free(x->p_tabs);
        x->p_tabs = nullptr;
    }
    if (x->p_tab) {
        auto *t = static_cast<t_patchertabimpl *>(x->p_tab);
        // p_tab is cleared before the record is freed.
        x->p_tab = nullptr;
        object_free(t);
    }
}
