// The port menus of the MIDI objects and the port listing: the pop-up port menu (built here,
// shown through the menu hook of sysmidi_ui.h), the port items of a box's context menu, and the
// "midilist" listing posted to the console.
#include <stdio.h>

#include <string>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/linklist.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_ui.h"

namespace {

t_sysmidi_popupfn g_popup = nullptr;
t_sysmidi_mousefn g_mouse = nullptr;

// Text of the item that stands for no particular port. There is no translation table yet: the
// text is used as it stands.
const char *const k_allports = "All Devices by Channel";

// Pixels between the tops of two menu items, and how far left of the mouse the menu opens.
const long k_itemheight = 12;
const long k_leftshift = 50;

long port_count(long isinput)
{
    t_sysmidi *x = sysmidi_getinstance();
    t_linklist *list = x ? (isinput ? x->s_inports : x->s_outports) : nullptr;
    return list ? static_cast<long>(linklist_getsize(list)) : 0;
}

// The position of a port in its list, or -1 when there is no port or it is not in the list.
long port_position(t_sysmidiport *port, long isinput)
{
    if (!port)
        return -1;
    long n = port_count(isinput);
    for (long i = 0; i < n; i++)
        if (sysmidi_indextoport(i, isinput) == port)
            return i;
    return -1;
}

// Builds the menu, shows it through the hook and hands the choice back (see sysmidi_inputdialog).
long port_dialog(long flags, t_sysmidiport **port, long isinput)
{
    long n = port_count(isinput);
    if (n <= 0 || !port || !g_popup)
        return 0;
    long mx = 0, my = 0;
    if (g_mouse)
        g_mouse(&mx, &my);

    bool withall = !(flags & 1);
    std::vector<t_sysmidi_menuitem> items;
    items.reserve(static_cast<size_t>(n) + 2);
    if (withall) {
        items.push_back({gensym_tr(k_allports), 1});
        items.push_back({nullptr, 0});
    }
    long first = static_cast<long>(items.size()) + 1; // item number of the first port
    // The ports as shown: while the menu is up the lists may change (a deferred request deleting
    // or making a port), so the choice is taken from what the user saw, not from the list as it
    // stands afterwards.
    std::vector<t_sysmidiport *> shown(static_cast<size_t>(n));
    for (long i = 0; i < n; i++) {
        t_sysmidiport *p = sysmidi_indextoport(i, isinput);
        shown[static_cast<size_t>(i)] = p;
        items.push_back({p ? p->name : gensym(""), first + i});
    }

    long p = port_position(*port, isinput);
    t_sysmidi_popupmenu menu;
    menu.id = SYSMIDI_POPUPMENU_ID;
    menu.title = "";
    menu.count = static_cast<long>(items.size());
    menu.items = items.data();
    menu.checked = p < 0 ? 1 : first + p;
    menu.x = mx - k_leftshift;
    // The checked item opens under the mouse. Without the "all" item and without a current port
    // the checked item is the first one, at the top.
    if (!withall)
        menu.y = my - k_itemheight * (p < 0 ? 0 : p);
    else
        menu.y = *port ? my - k_itemheight * (p + 1) : my;

    long chosen = g_popup(&menu) & 0x7fff;
    if (chosen == 0)
        return 0;
    if (withall && chosen == 1) {
        *port = nullptr;
        return 1;
    }
    long index = chosen - first;
    t_sysmidiport *pick = index >= 0 && index < n ? shown[static_cast<size_t>(index)] : nullptr;
    // An id the menu never had, or a port deleted while the menu was up: treated as cancelled.
    if (!pick || sysmidi_portisdead(pick))
        return 0;
    *port = pick;
    return 1;
}

// "!" in front of a checked item's text.
t_symbol *checked_text(t_symbol *s)
{
    std::string t = "!";
    t += (s && s->name) ? s->name : "";
    return gensym(t.c_str());
}

void list_ports(long isinput)
{
    post(isinput ? "input ports" : "output ports");
    long n = port_count(isinput);
    for (long i = 0; i < n; i++) {
        t_sysmidiport *p = sysmidi_indextoport(i, isinput);
        if (!p)
            continue;
        const t_sysmididriver *d = reinterpret_cast<const t_sysmididriver *>(p->driver);
        const char *dname = (d && d->d_name && d->d_name->name) ? d->d_name->name : "";
        char letter = p->abbrev >= 1 && p->abbrev <= 26 ? static_cast<char>('a' + p->abbrev - 1) : '-';
        post(" %ld -- %s (%s) %c %ld %ld %ld", i + 1, p->name ? p->name->name : "", dname, letter,
             static_cast<long>(p->reference), static_cast<long>(p->id), static_cast<long>(p->offset));
    }
}

} // namespace

extern "C" {

void sysmidi_setpopuphook(t_sysmidi_popupfn show, t_sysmidi_mousefn mouse)
{
    g_popup = show;
    g_mouse = mouse;
}

long sysmidi_inputdialog(t_symbol *, long flags, t_sysmidiport **port)
{
    return port_dialog(flags, port, 1);
}

long sysmidi_outputdialog(t_symbol *, long flags, t_sysmidiport **port)
{
    return port_dialog(flags, port, 0);
}

t_symbol **sysmidi_listportitems(long flags, t_sysmidiport *current, long isinput, long *count,
                                 t_symbol ***items)
{
    long n = port_count(isinput);
    if (n <= 0)
        return nullptr;
    bool withall = !(flags & 1);
    long total = 1 + (withall ? 2 : 0) + n;
    auto **list = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(total) * sizeof(t_symbol *)));
    if (!list)
        return nullptr;
    long k = 0;
    t_symbol *separator = gensym("-");
    list[k++] = separator;
    long currentpos = port_position(current, isinput);
    if (withall) {
        t_symbol *all = gensym_tr(k_allports);
        list[k++] = currentpos < 0 ? checked_text(all) : all;
        list[k++] = separator;
    }
    for (long i = 0; i < n; i++) {
        t_sysmidiport *p = sysmidi_indextoport(i, isinput);
        t_symbol *name = p && p->name ? p->name : gensym("");
        list[k++] = i == currentpos ? checked_text(name) : name;
    }
    if (count)
        *count = k;
    if (items)
        *items = list;
    return list;
}

void sysmidi_listinfo(void)
{
    if (!sysmidi_getinstance())
        return;
    list_ports(1);
    list_ports(0);
}

} // extern "C"
