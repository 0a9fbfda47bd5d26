// The tab action menu (see tabmenu_popup.h).
#include "jpatcherlib/components/tabmenu_popup.h"

#include <memory>
#include <vector>

#include "core/files/filekind.h"
#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "jpatcherlib/components/boxmenus.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jpopupmenu.h"

namespace {

// An entry at index k answers menu item id k + 1. Separators and headers get an empty entry (no
// command) so that later ids stay aligned, and choosing one does nothing. The record points into
// an array held in TabMenu::arrays, so it stays valid until the popup's TabMenu goes.
struct Entry {
    t_jcommand *command = nullptr;
    t_tabmenu_record *record = nullptr;
};

// A null symbol, a null name and "" all count as empty.
bool isEmptySym(t_symbol *s) { return !s || !s->name || !*s->name; }

// The field is read as a symbol pointer unchecked; callers test it for null before using its name.
t_symbol *recordSym(const t_tabmenu_record *r, int field) { return static_cast<t_symbol *>(r->fields[field]); }

// What one popup holds while it is shown: its entries, the record arrays the view handed over and
// the icons loaded for it alone; all freed when it goes.
struct TabMenu {
    t_jpopupmenu *menu = nullptr;
    std::vector<Entry> entries;
    std::vector<t_tabmenu_record *> arrays;
    std::vector<t_jsurface *> icons;
    // The popup is destroyed first. Then the view's record arrays are released with
    // sysmem_freeptr. Only the icons collected by iconFor are destroyed; icons of registered kinds
    // are left alone.
    ~TabMenu()
    {
        if (menu)
            jpopupmenu_destroy(menu);
        for (t_tabmenu_record *a : arrays)
            sysmem_freeptr(a);
        for (t_jsurface *s : icons)
            jgraphics_surface_destroy(s);
    }
    // Every push is checked against this first (separators and plain commands in tabmenu_popup,
    // headers and records in addEnumerated), so the table never grows past kTabMenuEntries.
    bool full() const { return entries.size() >= boxmenus::kTabMenuEntries; }
};

// The file-kind icon of a kind; an icon loaded for an unknown kind belongs to the menu.
t_jsurface *iconFor(TabMenu &t, t_symbol *kind)
{
    if (isEmptySym(kind))
        return nullptr;
    auto *icon = static_cast<t_jsurface *>(filekind_nametoicon(kind));
    t_filekind *known = nullptr;
    // The icon is kept for destruction only when filekind_namelookup fails, that is, when the kind
    // is not a registered file kind.
    if (icon && filekind_namelookup(kind, &known) != NOX_ERR_NONE)
        t.icons.push_back(icon);
    return icon;
}

void addEnumerated(TabMenu &t, t_object *view, t_jcommand *command)
{
    long count = 0;
    t_tabmenu_record *records = nullptr;
    t_symbol *header = nullptr;
    // The view fills in the count, the record array and an optional header. The array is taken
    // over even when count is 0, so it is always freed with the menu.
    object_method(view, command->c_enummsg, &count, &records, &header);
    if (records)
        t.arrays.push_back(records);
    // A header takes an id of its own, so it gets an empty entry like a separator.
    if (!isEmptySym(header) && !t.full()) {
        jpopupmenu_addheader(t.menu, header->name);
        t.entries.push_back({});
    }
    for (long k = 0; records && k < count && !t.full(); ++k) {
        t_tabmenu_record *r = records + k;
        t_symbol *name = recordSym(r, TABMENU_RECORD_NAME);
        t_symbol *kind = recordSym(r, TABMENU_RECORD_KIND);
        t_symbol *desc = recordSym(r, TABMENU_RECORD_DESCRIPTION);
        char text[boxmenus::kItemTextBytes];
        // A missing name becomes "", while a missing kind or description is passed on as null.
        boxmenus::tabMenuItemText(text, sizeof text, name ? name->name : "", kind ? kind->name : nullptr,
                                  desc ? desc->name : nullptr);
        t.entries.push_back({command, r});
        // The item id is the entry's 1-based position: the table's size just after the push.
        jpopupmenu_additem(t.menu, static_cast<int>(t.entries.size()), text, nullptr, 0, 0, iconFor(t, kind));
    }
}

} // namespace

void tabmenu_popup(t_object *view, t_symbol *, long x, long y)
{
    t_jmenu *m = jmenu_lookup(gensym("tab_actionmenu"));
    if (!m || !view)
        return;
    TabMenu t;
    t.entries.reserve(boxmenus::kTabMenuEntries);
    t.menu = jpopupmenu_create();
    jpopupmenu_setstandardstyle(t.menu, 1, 24, 10.5);
    // A menu without an item list gives zero items, and the popup opens empty.
    const long n = m->m_items ? static_cast<long>(linklist_getsize(m->m_items)) : 0;
    // Past a full table nothing more is added: ids past it could not find their entry.
    for (long i = 0; i < n && !t.full(); ++i) {
        auto *item = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        if (!item)
            continue;
        if (item->i_kind == JMENUITEM_SEPARATOR) {
            jpopupmenu_addseperator(t.menu);
            t.entries.push_back({});
            continue;
        }
        t_jcommand *command = item->i_command;
        if (!command)
            continue;
        if (isEmptySym(command->c_enummsg)) {
            char text[boxmenus::kItemTextBytes];
            boxmenus::copyText(text, sizeof text, command->c_label ? command->c_label->name : "");
            t.entries.push_back({command, nullptr});
            jpopupmenu_additem(t.menu, static_cast<int>(t.entries.size()), text, nullptr, 0, 0, nullptr);
            continue;
        }
        // Example: a separator and a plain command fill entries 0 and 1, so i_extra is 2. A header
        // then sits at entries[2] (id 3) and the first record at entries[3] (id 4); without a
        // header the first record takes entries[2].
        item->i_extra = static_cast<t_atom_long>(t.entries.size()); // the entries' base index
        addEnumerated(t, view, command);
    }
    const int chosen = jpopupmenu_popup(t.menu, {static_cast<double>(x), static_cast<double>(y)}, 0);
    // Anything below 1 or past the table does nothing.
    if (chosen < 1 || static_cast<size_t>(chosen) > t.entries.size())
        return;
    // Id n maps to entries[n - 1], mirroring the push-then-size ids above.
    const Entry &e = t.entries[static_cast<size_t>(chosen) - 1];
    if (!e.command)
        return;
    // A record sends its name and kind as two symbols, with the empty symbol for a null field, so
    // the view always gets two arguments. This runs before t goes out of scope, so e.record is
    // still valid.
    if (e.record) {
        t_atom a[2];
        t_symbol *name = recordSym(e.record, TABMENU_RECORD_NAME);
        t_symbol *kind = recordSym(e.record, TABMENU_RECORD_KIND);
        atom_setsym(a, name ? name : gensym(""));
        atom_setsym(a + 1, kind ? kind : gensym(""));
        object_method_typed(view, e.command->c_message, 2, a, nullptr);
    } else {
        object_method_typed(view, e.command->c_message, 0, nullptr, nullptr);
    }
}
