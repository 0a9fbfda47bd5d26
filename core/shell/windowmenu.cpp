// The Window menu: listing the open windows as dynamic entries of "window"/"subwindow", and
// choosing one. The window list is remade at every listing; choosing checks that the window is
// still open before it touches it.
#include "core/shell/windowmenu.h"

#include <stdio.h>
#include <string.h>

#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/appcmds.h"
#include "core/shell/jmenu.h"
#include "system/cocoa_platform.h"
#include "system/event_state.h"

namespace
{

t_symbol *S(const char *s) { return gensym(s); }

// Made by the first windowitem_new; the class has no new or free method of its own.
t_noxclass *s_item_class;
t_linklist *s_windowlist; // owns its items; remade at each listing

// Used when the item or its owner is missing, or the title is absent or empty.
const char kUntitled[] = "<untitled>";

void item_initclass()
{
    if (s_item_class)
        return;
    t_noxclass *c = class_new("windowitem", nullptr, nullptr, sizeof(t_windowitem), nullptr, 0);
    if (!c)
        return;
    class_register(S("nobox"), c);
    s_item_class = c;
}

// Carries the owner sought and the result through the walk's untyped argument.
struct Finder {
    t_object *owner;
    bool found;
};

// Answering 1 on a match ends the walk early.
long find_owner(t_object *owner, void *arg)
{
    auto *f = static_cast<Finder *>(arg);
    if (owner != f->owner)
        return 0;
    f->found = true;
    return 1;
}

} // namespace

// The class and its "iterate" method are looked up on every call, so the walk starts working as
// soon as "jwind" is loaded, and does nothing before that.
void windowlist_traverse(t_windowlist_fn fn, void *arg)
{
    if (!fn)
        return;
    t_noxclass *c = class_getifloaded(S("nobox"), S("jwind"));
    method iterate = c ? class_method(c, S("iterate")) : nullptr;
    if (iterate)
        iterate(reinterpret_cast<void *>(fn), arg);
}

// Answers null when the class cannot be made; the item only points at its owner.
t_windowitem *windowitem_new(t_object *owner, t_atom_long data)
{
    item_initclass();
    if (!s_item_class)
        return nullptr;
    auto *x = static_cast<t_windowitem *>(object_alloc(s_item_class));
    if (!x)
        return nullptr;
    x->w_owner = owner;
    x->w_data = data;
    return x;
}

void windowitem_setdata(t_windowitem *item, t_atom_long data)
{
    if (item)
        item->w_data = data;
}

void windowitem_makemenutitle(t_windowitem *item, char *text)
{
    if (!text)
        return;
    t_symbol *title = item && item->w_owner ? object_attr_getsym(item->w_owner, S("title")) : nullptr;
    // Longer titles are cut to fit the 512 bytes the caller must provide.
    snprintf(text, 512, "%s", title && title->name[0] ? title->name : kUntitled);
}

long windowitem_comparetitles(void *a, void *b)
{
    char ta[512], tb[512];
    windowitem_makemenutitle(static_cast<t_windowitem *>(a), ta);
    windowitem_makemenutitle(static_cast<t_windowitem *>(b), tb);
    // Equal titles also give 1; for example "Alpha" against "Beta" gives 1, and "Beta" against
    // "Alpha" gives 0.
    return strcmp(ta, tb) <= 0;
}

long interface_addwindow(t_object *owner, void *)
{
    // Without a list (outside a listing) nothing is added. The answer is 0 in every case, so the
    // walk visits every window.
    if (!owner || !s_windowlist)
        return 0;
    if (!object_attr_getlong(owner, S("listwindow")) || !object_attr_getlong(owner, S("visible")))
        return 0;
    if (t_windowitem *item = windowitem_new(owner, 0))
        linklist_append(s_windowlist, item);
    return 0;
}

void interface_listwindows(t_jmenu *menu, t_jcommand *command)
{
    // Freeing the old list frees its items; menu entries keep owner pointers, not items, so they
    // are unaffected.
    if (s_windowlist)
        object_free(s_windowlist);
    s_windowlist = linklist_new();
    // The old entries are cleared even when the new list could not be made, leaving the menu
    // empty.
    jmenu_clearenums(menu, command);
    if (!s_windowlist)
        return;
    windowlist_traverse(interface_addwindow, nullptr);
    linklist_sort(s_windowlist, windowitem_comparetitles);
    for (t_atom_long i = 0, n = linklist_getsize(s_windowlist); i < n; i++) {
        auto *item = static_cast<t_windowitem *>(linklist_getindex(s_windowlist, i));
        char title[512];
        windowitem_makemenutitle(item, title);
        t_jmenuitem *entry = nullptr;
        jmenu_addenum2(menu, command, title, &entry);
        if (entry)
            entry->i_extra = reinterpret_cast<t_atom_long>(item->w_owner);
    }
    cocoa_utils_updatewindowsmenu();
}

void interface_selectwindow_fromcmd(t_atom_long id)
{
    t_jmenuitem *entry = jmenuitem_fromid(id);
    if (entry && entry->i_extra) {
        auto *owner = reinterpret_cast<t_object *>(entry->i_extra);
        // The entry keeps the owner it was listed with; a window closed since then is not there
        // any more, and its owner may be freed: touch it only when the walk still finds it.
        Finder f{owner, false};
        windowlist_traverse(find_owner, &f);
        // A stale entry returns here, before the menubar notification; an entry without an owner
        // still gets it.
        if (!f.found)
            return;
        auto *window = static_cast<t_object *>(object_method(owner, S("getwind")));
        if (!window)
            return;
        // Moved first so that it comes to the front on the main screen.
        if (OptionKeyDown())
            object_method(window, S("movetomainscreen"));
        object_method(window, S("bringtofront"));
    }
    interface_menubar_process(id);
}

void windowlist_hidesubwindows(void) {}

// 0 before the first listing.
long windowlist_count_internal(void) { return s_windowlist ? static_cast<long>(linklist_getsize(s_windowlist)) : 0; }
