// Menus, menu bar, toolbars, the update rule, dispatch and dynamic menus (see jmenu.h).
#include "core/shell/jmenu.h"
#include "core/shell/jmenu_internal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/filewatcher.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "core/shell/jclue.h"
#include "core/shell/nox.h"
#include "core/shell/nox_groups.h"
#include "core/shell/post.h"
#include "core/shell/sysmenu.h"

using nox_kernel_internal::as_method;

// Builds command menus (class "menu") on top of the native menus of sysmenu, and keeps three
// tables: menu id to menu, entry id to entries, and toolbar id to toolbar. Each entry records its
// 1-based native position, and removals renumber the entries that follow. Before a menu shows,
// interface_setmenus_forwindow and update_entries ask each command's target whether it is enabled.
// A chosen id is turned into a message to its command's receiver by jmenu_command_process. Dynamic
// menus are refilled through jmenu_command_invalidate, from handlers, data callbacks, name arrays
// or folders. jmenu_install must run first so that popups from the native layer call back into
// nox_updatemenu.
char g_nox_inside_titleset = 0;

namespace
{

t_symbol *S(const char *s)
{
    return gensym(s);
}
t_symbol *empty()
{
    return gensym("");
}
// Treats a null symbol and the empty symbol the same way.
bool is_empty(t_symbol *s)
{
    return !s || !s->name[0];
}

t_noxclass *s_menu_class, *s_proxy_class, *s_bar_class, *s_toolbar_class, *s_toolbaritem_class,
    *s_watcher_class, *s_enum_class;

// Tables of references. The entry table holds every entry under its id; the editing commands'
// entries share theirs, so one id may hold several entries.
std::unordered_map<t_symbol *, t_jmenu *> s_jmenu_sym2menu;
std::unordered_multimap<t_atom_long, t_jmenuitem *> s_jmenu_id2menuitem;
std::unordered_map<t_symbol *, t_jtoolbar *> s_jmenu_sym2toolbar;

// Every separator made from "-" in a name list is this one record.
t_jmenuitem s_separator = {JMENUITEM_SEPARATOR, nullptr, nullptr, nullptr, 0, 1, {}, 0, 0, 0, 0};

// Set while a command is being dispatched or a popup is open. interface_setmenus_forwindow then
// uses this window instead of the one it was given.
t_object *s_targetwind = nullptr;
// The owner (getassoc) of the popup's window. While s_popup_inprogress is set, it is the update
// target for every level of submenu.
t_object *s_popuptarget = nullptr;
bool s_popup_inprogress = false;
std::vector<t_jmenu *> s_allmenus; // every live menu, replaced ones too
// When nonzero, interface_setmenus_forwindow does nothing except the default disabling and then
// re-enables the editing commands.
long s_editoverride = 0;
t_object *(*s_topwindowhook)(void) = nullptr; // the window module's front-most window

// ---- entries -------------------------------------------------------------------------------------

// A copy of a list's elements, so that the walk survives changes the visited code makes to it.
template <typename T> std::vector<T *> snapshot(t_linklist *list)
{
    std::vector<T *> out;
    if (!list) return out;
    long n = static_cast<long>(linklist_getsize(list));
    out.resize(static_cast<size_t>(n));
    // The vector is sized to the list length before the fill, so linklist_makearray writes exactly
    // n pointers.
    if (n) linklist_makearray(list, reinterpret_cast<void **>(out.data()), n);
    return out;
}

std::vector<t_jmenuitem *> items_of(t_jmenu *menu)
{
    return menu ? snapshot<t_jmenuitem>(menu->m_items) : std::vector<t_jmenuitem *>{};
}

// The menus a command has entries in.
std::vector<t_jmenu *> menus_of(t_jcommand *c)
{
    return c ? snapshot<t_jmenu>(c->c_menus) : std::vector<t_jmenu *>{};
}

void renumber(t_jmenu *menu)
{
    // Numbers every entry except the shared separator record, starting from 1.
    int16_t pos = 1;
    for (t_jmenuitem *e : items_of(menu))
        if (e != &s_separator) e->i_position = pos++;
}

void table_remove(t_jmenuitem *e)
{
    // Only the pair for this entry is erased. Other entries that share the id stay in the table.
    auto range = s_jmenu_id2menuitem.equal_range(e->i_id);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == e) {
            s_jmenu_id2menuitem.erase(it);
            return;
        }
}

// The entries of a command in every menu of its menu list (each menu once).
template <typename Fn> void for_command_entries(t_jcommand *c, Fn fn)
{
    // Reaches entries only through the command's own list of menus. An entry in a menu missing
    // from that list is not visited.
    for (t_jmenu *m : menus_of(c))
        for (t_jmenuitem *e : items_of(m))
            if (e->i_kind == JMENUITEM_COMMAND && e->i_command == c) fn(e);
}

template <typename Fn> void for_all_entries(Fn fn)
{
    // Works from a copy, so fn may add entries to the table or remove them while the walk goes on.
    std::vector<t_jmenuitem *> all;
    all.reserve(s_jmenu_id2menuitem.size());
    for (auto &kv : s_jmenu_id2menuitem)
        all.push_back(kv.second);
    for (t_jmenuitem *e : all)
        fn(e);
}

void item_settext(t_jmenuitem *e, const char *text)
{
    // An entry with no menu (never appended) is skipped. For the others, the native item at the
    // entry's recorded position is changed.
    if (e->i_menu) sysmenu_setrawtext(e->i_menu->m_native, e->i_position, text);
}

void item_setcheck(t_jmenuitem *e, long flag)
{
    if (e->i_menu) sysmenu_checkitem(e->i_menu->m_native, e->i_position, flag != 0);
}

void joinlist(t_jcommand *c, t_jmenu *menu)
{
    // The list stays free of duplicates, so a menu with many entries of one command is visited
    // once per command.
    if (c && c->c_menus && menu && linklist_objptr2index(c->c_menus, menu) < 0) linklist_append(c->c_menus, menu);
}

// Removes one entry from its menu: the tables, the native menu, the list; frees it.
void remove_entry(t_jmenu *menu, t_jmenuitem *e)
{
    if (e == &s_separator) {
        // The shared separator: only its native item and its place in the list go.
        return;
    }
    // The native item is deleted at the entry's old position before renumber, so the positions of
    // the following entries drop by one and match the native menu again.
    table_remove(e);
    sysmenu_deleteitem(menu->m_native, e->i_position);
    linklist_chuckobject(menu->m_items, e);
    delete e;
    renumber(menu);
}

void clear_command(t_jmenu *menu, t_jcommand *c, bool ignorekeep);

void detach_submenu(t_jmenu *menu, t_jmenuitem *anchor, t_jcommand *c)
{
    // The anchor's link is cleared first, so a nested clear that reaches this anchor again finds
    // no submenu.
    t_jmenu *sub = anchor->i_submenu;
    anchor->i_submenu = nullptr;
    // An invalid pointer or an object of another class only gets a console post; its entries are
    // left alone.
    if (!nox_object_isvalid(sub) || object_classname(sub) != S("menu")) {
        cpost("bad submenu\n");
    } else {
        // ignorekeep is true here, so kept entries of c in the submenu are removed as well.
        clear_command(sub, c, true);
        renumber(sub);
        auto found = s_jmenu_sym2menu.find(sub->m_id);
        // The name-table entry is removed only if it still maps to this menu. A newer menu
        // registered under the same id stays, and the submenu object itself is not freed here.
        if (found != s_jmenu_sym2menu.end() && found->second == sub) s_jmenu_sym2menu.erase(found);
    }
    // The native link is always dropped, even after a bad submenu.
    sysmenu_assignsubmenu(menu->m_native, anchor->i_position, nullptr);
}

// The clearing rule for one command in one menu.
void clear_command(t_jmenu *menu, t_jcommand *c, bool ignorekeep)
{
    if (!menu || !c) return;
    // With the submenu flag, a command entry marked i_keep survives an ordinary clear. Only
    // ignorekeep removes it.
    bool flag8 = (c->c_flags & JCOMMAND_FLAG_SUBMENU) != 0;
    // Works on a snapshot, so removing entries and renumbering during the loop do not disturb the
    // walk.
    for (t_jmenuitem *e : items_of(menu)) {
        if (e->i_kind == JMENUITEM_COMMAND && e->i_command == c) {
            // An anchor entry with a submenu loses its submenu every time, but is itself removed
            // only when ignorekeep is set. A command entry without a submenu is removed unless it
            // is kept under the submenu flag.
            if (e->i_submenu) {
                detach_submenu(menu, e, c);
                if (ignorekeep) remove_entry(menu, e);
            } else if (!flag8 || !e->i_keep || ignorekeep) {
                remove_entry(menu, e);
            }
        } else if (e->i_kind == JMENUITEM_SUBMENU && e->i_command == c) {
            // A submenu entry charged to c is emptied of c's entries recursively before the entry
            // itself is removed.
            if (e->i_submenu && nox_object_isvalid(e->i_submenu)) {
                clear_command(e->i_submenu, c, ignorekeep);
                renumber(e->i_submenu);
            }
            remove_entry(menu, e);
        }
    }
}

t_jmenuitem *new_entry(long kind, t_jcommand *c, t_atom_long id, long enabled)
{
    // The empty braces value-initialise the record, so every field not set below starts at zero or
    // null.
    auto *e = new t_jmenuitem{};
    e->i_kind = kind;
    e->i_command = c;
    e->i_id = id;
    e->i_enabled = enabled;
    return e;
}

// ---- the classes ---------------------------------------------------------------------------------

// Freeing a menu leaves its native menu alone. Its entries go with it, out of the entry table and
// out of their commands' menu lists, so that nothing reaches them through a freed menu afterwards.
void menu_free(t_jmenu *m)
{
    // The native menu keeps existing but no longer points back here, so sysmenu_getreference gives
    // null and interface_setmenus_forwindow returns early.
    if (m->m_native) sysmenu_setreference(m->m_native, 0, nullptr);
    auto found = s_jmenu_sym2menu.find(m->m_id);
    if (found != s_jmenu_sym2menu.end() && found->second == m) s_jmenu_sym2menu.erase(found);
    // The menu also leaves the menu list of its enabler command, if it has one.
    if (t_jcommand *en = is_empty(m->m_enabler) ? nullptr : jcommand_lookup(m->m_enabler))
        if (en->c_menus) linklist_chuckobject(en->c_menus, m);
    // The shared separator is skipped, because it is never freed.
    for (t_jmenuitem *e : items_of(m)) {
        if (e == &s_separator) continue;
        if (e->i_command && e->i_command->c_menus) linklist_chuckobject(e->i_command->c_menus, m);
        table_remove(e);
        delete e;
    }
    if (m->m_items) object_free(m->m_items);
    // Only the first occurrence is erased; jmenu_new adds each menu exactly once.
    for (auto it = s_allmenus.begin(); it != s_allmenus.end(); ++it)
        if (*it == m) {
            s_allmenus.erase(it);
            break;
        }
}

void bar_free(t_jmenubar *b)
{
    if (b->b_menus) object_free(b->b_menus);
}

void toolbar_free(t_jtoolbar *t)
{
    if (t->tb_items) object_free(t->tb_items);
    // Removed only if the table still maps the id to this toolbar, since a later toolbar with the
    // same id replaces the table entry.
    auto found = s_jmenu_sym2toolbar.find(t->tb_id);
    if (found != s_jmenu_sym2toolbar.end() && found->second == t) s_jmenu_sym2toolbar.erase(found);
}

t_linklist *keeping_list()
{
    t_linklist *l = linklist_new();
    if (l) linklist_flags(l, LINKLIST_FLAG_KEEP);
    return l;
}

// The proxy of the name-list popup.
struct t_menuproxy {
    t_object p_ob;
    // The number of entries in p_names.
    long p_count;
    // The caller's array, set in jmenu_proxy_popup. The proxy does not free it.
    t_symbol **p_names;
    // The 0-based index of the chosen name, or -1 when nothing was chosen.
    long p_chosen;
};

void proxy_enumerate(t_menuproxy *p, t_jmenu *menu, t_jcommand *c)
{
    // Null names are skipped. Example: "-" gives a separator, "(Off" gives a disabled entry
    // reading "Off", and "On" gives an enabled entry.
    for (long i = 0; i < p->p_count; i++) {
        t_symbol *n = p->p_names[i];
        if (!n) continue;
        if (!strcmp(n->name, "-"))
            jmenu_addseparator(menu);
        else if (n->name[0] == '(')
            jmenu_addenum3(menu, c, n->name + 1, nullptr, 0);
        else
            jmenu_addenum(menu, c, n->name);
    }
}

void proxy_invoke(t_menuproxy *p, t_symbol *text, t_atom_long, t_atom_long)
{
    // The first name whose text equals the chosen entry's text wins, so duplicate names always
    // report the lower index.
    for (long i = 0; i < p->p_count; i++)
        if (p->p_names[i] && text && !strcmp(p->p_names[i]->name, text->name)) {
            p->p_chosen = i;
            return;
        }
}

struct t_pathwatcher {
    t_object w_ob;
    t_jcommand *w_command;
    short w_folder;
    long w_flags;
    t_filewatcher *w_watch;
};

void pathwatcher_filechanged(t_pathwatcher *w, char *, short)
{
    // A change in the watched folder re-enumerates the command in every menu on its list.
    if (w->w_command) jmenu_command_invalidate(w->w_command->c_message, nullptr, nullptr);
}

void menu_update_method(t_jmenu *m, t_object *owner)
{
    jmenu_update(m, owner);
}

// ---- hooks ---------------------------------------------------------------------------------------

void *hook_menu(t_dictionary *d)
{
    return jmenu_fromdictionary(d);
}
void *hook_bar(t_dictionary *d, t_symbol *id, t_symbol *key)
{
    // The bar's menus were already inserted into the native bar by jmenubar_addmenu; only the bar
    // object is dropped.
    t_jmenubar *bar = jmenubar_fromdictionary(d, id, key);
    // At start-up only the native bar's content is kept.
    if (bar) object_free(bar);
    return nullptr;
}
void *hook_toolbar(t_dictionary *d)
{
    return jtoolbar_fromdictionary(d);
}

// The entries a marking attribute's value designates.
void mark_entries(t_jcommand *c, t_symbol *rule, const t_atom *value, long check)
{
    if (!c || !value) return;
    // The rule decides how value is compared against each of the command's entries. An unknown
    // rule marks nothing.
    for_command_entries(c, [&](t_jmenuitem *e) {
        bool hit = false;
        char text[JMENU_TEXTMAX + 1];
        if (rule == S("index")) {
            // Compares the entry's 0-based list index in its menu with the value.
            hit = linklist_objptr2index(e->i_menu->m_items, e) == atom_getlong(value);
        } else if (rule == S("name")) {
            t_symbol *s = atom_getsym(value);
            jmenuitem_gettext(e, text);
            hit = !is_empty(s) && !strcmp(s->name, text);
        } else if (rule == S("number")) {
            jmenuitem_gettext(e, text);
            long n = 0;
            // Reads a leading integer from the entry text. Example: text "12 fps" with value 12 is
            // a hit, and text "fps" is never a hit.
            hit = sscanf(text, "%ld", &n) == 1 && n == static_cast<long>(atom_getlong(value));
        }
        if (hit) item_setcheck(e, check);
    });
}

void update_before_popup(t_jm *native)
{
    // Installed as the update hook of jm, so a popup shown through jm_popup is updated for the
    // front window like a bar menu.
    nox_updatemenu(nullptr, native);
}

t_noxerr prototype_service(void *menu, void *arg, long flags, t_prototype_itemfn fn, void *list, void *extra)
{
    return jmenu_enumerate_data(menu, arg, flags, reinterpret_cast<t_jmenu_enumfn>(fn), list, extra);
}

t_symbol *dsym(t_dictionary *d, const char *key)
{
    t_symbol *s = nullptr;
    // Gives null both when the key is missing and when its value cannot be read as a symbol.
    return jmenu_dictionary_getsym(d, key, &s) == NOX_ERR_NONE ? s : nullptr;
}

t_object *call_getassoc(t_object *window)
{
    return window ? static_cast<t_object *>(object_method(window, S("getassoc"))) : nullptr;
}

typedef long (*t_updatefn)(t_object *, t_symbol *, long *);

// "updatecommand" of an object looked up silently; a missing method answers missing.
long ask_update(t_object *o, t_symbol *message, long missing)
{
    // zgetfn is used so that an object without "updatecommand" gives the missing value and posts
    // no error.
    method fn = o ? zgetfn(o, S("updatecommand")) : nullptr;
    if (!fn) return missing;
    long extra = 0;
    // The method's return value is the answer, and the extra output is ignored. Example: 1 enables
    // and 0 disables.
    return reinterpret_cast<t_updatefn>(reinterpret_cast<void (*)(void)>(fn))(o, message, &extra);
}

} // namespace

// ---- install ---------------------------------------------------------------------------------------

void jmenu_initclasses(void)
{
    // Guarded by the menu class, so the constructors below may call it every time at no cost.
    if (s_menu_class) return;
    t_symbol *nobox = S("nobox");
    s_menu_class = class_new("menu", nullptr, as_method(menu_free), sizeof(t_jmenu), nullptr, 0);
    class_addmethod(s_menu_class, as_method(menu_update_method), "update", atomtype_private, 0);
    class_register(nobox, s_menu_class);
    s_proxy_class = class_new("menu_proxy", nullptr, nullptr, sizeof(t_menuproxy), nullptr, 0);
    class_addmethod(s_proxy_class, as_method(proxy_enumerate), "enumerate", atomtype_private, 0);
    class_addmethod(s_proxy_class, as_method(proxy_invoke), "invoke", atomtype_sym, atomtype_long, atomtype_long,
                    0);
    class_register(nobox, s_proxy_class);
    s_bar_class = class_new("jmenubar", nullptr, as_method(bar_free), sizeof(t_jmenubar), nullptr, 0);
    class_register(nobox, s_bar_class);
    s_toolbar_class = class_new("toolbar", nullptr, as_method(toolbar_free), sizeof(t_jtoolbar), nullptr, 0);
    class_register(nobox, s_toolbar_class);
    s_toolbaritem_class = class_new("toolbaritem", nullptr, nullptr, sizeof(t_jtoolbaritem), nullptr, 0);
    class_register(nobox, s_toolbaritem_class);
    s_watcher_class = class_new("jmenu_pathwatcher", nullptr, nullptr, sizeof(t_pathwatcher), nullptr, 0);
    class_addmethod(s_watcher_class, as_method(pathwatcher_filechanged), "filechanged", atomtype_private, 0);
    class_register(nobox, s_watcher_class);
    s_enum_class = class_new("jenum", nullptr, nullptr, sizeof(t_jenum), nullptr, 0);
    class_register(nobox, s_enum_class);
}

void jmenu_install(void)
{
    // Static, so the hook table outlives this call for as long as the interface layer keeps the
    // pointer.
    static const t_jmenu_interfacehooks hooks = {jmenu_initclasses, hook_menu, hook_bar, hook_toolbar};
    jmenu_interface_sethooks(&hooks);
    jcommand_setmarkhook(mark_entries);
    jm_setupdatehook(update_before_popup);
    prototype_setmenuservice(prototype_service);
}

// ---- building --------------------------------------------------------------------------------------

t_jmenu *jmenu_fromdictionary(t_dictionary *d)
{
    if (!d) return nullptr;
    t_symbol *e = empty();
    t_symbol *id = dsym(d, "id"), *label = dsym(d, "label"), *enabler = dsym(d, "enabler");
    t_symbol *caption = dsym(d, "caption"), *downcaption = dsym(d, "downcaption");
    t_symbol *nav = dsym(d, "navkey");
    long count = 0;
    t_atom *names = nullptr;
    jmenu_dictionary_getnamelist(d, "commands", &count, &names);
    // The label, caption and downcaption go through translation; id, enabler, icons and default
    // command are used as written. The navkey is the first byte of its text, for example "f" gives
    // 'f'.
    return jmenu_new(id ? id : e, label ? jmenu_translated(label) : e, enabler ? enabler : e, dsym(d, "icon"),
                     dsym(d, "downicon"), caption ? jmenu_translated(caption) : nullptr,
                     downcaption ? jmenu_translated(downcaption) : nullptr, dsym(d, "defaultcommand"),
                     nav && nav->name[0] ? static_cast<unsigned char>(nav->name[0]) : 0, count, names);
}

t_jmenu *jmenu_new(t_symbol *id, t_symbol *label, t_symbol *enabler, t_symbol *icon, t_symbol *downicon,
                   t_symbol *caption, t_symbol *downcaption, t_symbol *defaultcommand, long navkey, long count,
                   t_atom *names)
{
    jmenu_initclasses();
    auto *m = static_cast<t_jmenu *>(object_alloc(s_menu_class));
    if (!m) return nullptr;
    // Null id, label and enabler become the empty symbol, because later code reads their names.
    // Icons, captions and the default command may stay null.
    m->m_id = id ? id : empty();
    m->m_label = label ? label : empty();
    m->m_enabler = enabler ? enabler : empty();
    m->m_icon = icon;
    m->m_downicon = downicon;
    m->m_caption = caption;
    m->m_downcaption = downcaption;
    m->m_defaultcommand = defaultcommand;
    m->m_navkey = navkey;
    m->m_items = keeping_list();
    m->m_flags = 0;
    // A menu with an id already in the table replaces it there, but the earlier menu stays alive
    // in s_allmenus.
    s_jmenu_sym2menu[m->m_id] = m;
    s_allmenus.push_back(m);
    // The native menu and its back-reference exist before any item is added, because
    // jmenu_appenditem writes straight to m_native.
    m->m_native = sysmenu_new(0, m->m_label->name);
    if (m->m_native) sysmenu_setreference(m->m_native, 0, m);
    jmenu_addsymarray(m, count, names);
    return m;
}

void jmenu_addsymarray(t_jmenu *menu, long count, t_atom *names)
{
    if (!menu) return;
    // Names are resolved in this order: "-", then command, then menu. A name that is both a
    // command and a menu gives a command entry.
    for (long i = 0; names && i < count; i++) {
        t_symbol *n = jmenu_atom_getname(names + i);
        if (!n) continue;
        if (!strcmp(n->name, "-")) {
            jmenu_addseparator(menu);
        } else if (t_jcommand *c = jcommand_lookup(n)) {
            jmenu_add(menu, c);
        } else if (t_jmenu *sub = jmenu_lookup(n)) {
            jmenu_addsubmenu(menu, sub, is_empty(sub->m_enabler) ? nullptr : jcommand_lookup(sub->m_enabler));
        } else {
            error("jmenu: %s: reference to undefined command or submenu", n->name);
        }
    }
}

t_jmenuitem *jmenu_add(t_jmenu *menu, t_jcommand *c)
{
    if (!menu || !c) return nullptr;
    // The menu joins the command's list before any enumeration, so re-enumerating later through
    // menus_of finds it.
    joinlist(c, menu);
    // A command with an enumeration message adds no entry of its own. Its entries come from
    // jmenu_enumerate, and the call answers null.
    if (!is_empty(c->c_enummsg)) {
        jmenu_enumerate(menu, c);
        return nullptr;
    }
    // jmenu_id_new gives each entry its own id, which keys it in the entry table.
    t_jmenuitem *e = new_entry(JMENUITEM_COMMAND, c, jmenu_id_new(c), 1);
    e->i_shortcut = c->c_shortcut;
    // The first plain command added becomes the menu's default command; toolbars use it for menus.
    if (!menu->m_defaultcommand) menu->m_defaultcommand = c->c_message;
    jmenu_appenditem(menu, e, c->c_label->name);
    return e;
}

t_jmenuitem *jmenu_addsubmenu(t_jmenu *menu, t_jmenu *submenu, t_jcommand *c)
{
    if (!menu || !submenu) return nullptr;
    // A submenu entry has id 0 and is not entered in the entry table, because only command entries
    // are registered.
    t_jmenuitem *e = new_entry(JMENUITEM_SUBMENU, c, 0, 1);
    e->i_submenu = submenu;
    // The command joins the submenu's list, not the parent's, so its update and clear walks reach
    // the submenu's entries.
    if (c) joinlist(c, submenu);
    jmenu_appenditem(menu, e, submenu->m_label->name);
    return e;
}

void jmenu_addseparator(t_jmenu *menu)
{
    if (menu) jmenu_appenditem(menu, &s_separator, "-");
}

void jmenu_appenditem(t_jmenu *menu, t_jmenuitem *e, const char *text)
{
    if (!menu || !e) return;
    linklist_append(menu->m_items, e);
    // The shared separator and separator-kind entries both add a native separator. Only a
    // separator that has its own record gets a position.
    if (e == &s_separator || e->i_kind == JMENUITEM_SEPARATOR) {
        sysmenu_appendseparator(menu->m_native);
        // The position is the native count after appending, which assumes the entry goes at the
        // end of the menu.
        if (e != &s_separator) e->i_position = static_cast<int16_t>(sysmenu_itemcount(menu->m_native));
        return;
    }
    e->i_menu = menu;
    char buf[JMENU_TEXTMAX + 1];
    snprintf(buf, sizeof(buf), "%s", text ? text : "");
    // A non-separator entry with the text "-" shows as a native separator but keeps its kind, id
    // and table slot.
    if (!strcmp(buf, "-"))
        sysmenu_appendseparator(menu->m_native);
    else
        sysmenu_appendrawitem(menu->m_native, buf);
    e->i_position = static_cast<int16_t>(sysmenu_itemcount(menu->m_native));
    if (e->i_kind == JMENUITEM_SUBMENU && e->i_submenu)
        sysmenu_assignsubmenu(menu->m_native, e->i_position, e->i_submenu->m_native);
    if (e->i_kind == JMENUITEM_COMMAND && e->i_command) {
        t_jcommand *c = e->i_command;
        // The native item carries the entry's id, so a native choice or popup result leads back
        // here through jmenuitem_fromid.
        sysmenu_cmdid_set(menu->m_native, e->i_position, e->i_id);
        if (e->i_shortcut.kind) jmenuitem_setshortcut(e);
        if (c->c_state == 1) sysmenu_checkitem(menu->m_native, e->i_position, 1);
        if (c->c_flags & JCOMMAND_FLAG_HEADERS) sysmenu_setheader(menu->m_native, e->i_position, 1);
        // The command's own record of its id and c_itemid both follow the most recently appended
        // entry.
        jmenu_command_setid(c->c_message, e->i_id);
        s_jmenu_id2menuitem.emplace(e->i_id, e);
        c->c_itemid = e->i_id;
    }
    if (!e->i_enabled) sysmenu_setitem(menu->m_native, e->i_position, 0);
}

t_jmenubar *jmenubar_fromdictionary(t_dictionary *d, t_symbol *id, t_symbol *listkey)
{
    if (!d) return nullptr;
    if (!id) id = dsym(d, "id");
    long count = 0;
    t_atom *names = nullptr;
    const char *key = listkey ? listkey->name : "menus_runtime";
    jmenu_dictionary_getnamelist(d, key, &count, &names);
    // A key starting with '_' gives insert position -1 for every menu; the default key
    // "menus_runtime" gives 0.
    return jmenubar_new(id ? id : empty(), key[0] == '_' ? -1 : 0, count, names);
}

t_jmenubar *jmenubar_new(t_symbol *id, long position, long count, t_atom *names)
{
    jmenu_initclasses();
    auto *b = static_cast<t_jmenubar *>(object_alloc(s_bar_class));
    if (!b) return nullptr;
    b->b_id = id ? id : empty();
    b->b_menus = keeping_list();
    for (long i = 0; names && i < count; i++) {
        t_symbol *n = jmenu_atom_getname(names + i);
        // Names that are not registered menus are skipped with no error.
        if (t_jmenu *m = n ? jmenu_lookup(n) : nullptr) jmenubar_addmenu(b, m, position);
    }
    return b;
}

void jmenubar_addmenu(t_jmenubar *bar, t_jmenu *menu, long position)
{
    if (!bar || !menu) return;
    // Appended to the bar object, and inserted into the native menu bar at the given position.
    linklist_append(bar->b_menus, menu);
    sysmenu_insert(menu->m_native, position);
}

t_jtoolbar *jtoolbar_fromdictionary(t_dictionary *d)
{
    if (!d) return nullptr;
    long count = 0;
    t_atom *names = nullptr;
    // A toolbar is made only when the dictionary has a non-empty "commands" list; otherwise the
    // answer is null.
    if (jmenu_dictionary_getnamelist(d, "commands", &count, &names) != NOX_ERR_NONE || count <= 0) return nullptr;
    t_symbol *id = dsym(d, "id");
    t_jtoolbar *t = jtoolbar_new(id ? id : empty(), count, names);
    t_atom_long flags = 0;
    // Flags are optional and stay 0 when the key is missing.
    if (t && jmenu_dictionary_getlong(d, "flags", &flags) == NOX_ERR_NONE) t->tb_flags = static_cast<long>(flags);
    return t;
}

t_jtoolbar *jtoolbar_new(t_symbol *id, long count, t_atom *names)
{
    jmenu_initclasses();
    auto *t = static_cast<t_jtoolbar *>(object_alloc(s_toolbar_class));
    if (!t) return nullptr;
    t->tb_id = id ? id : empty();
    t->tb_items = linklist_new();
    t->tb_flags = 0;
    for (long i = 0; names && i < count; i++) {
        auto *item = static_cast<t_jtoolbaritem *>(object_alloc(s_toolbaritem_class));
        if (!item) continue;
        // Non-symbol atoms give an item with the empty name, whose command and menu lookups then
        // fail.
        t_symbol *n = atom_gettype(names + i) == atomtype_sym ? atom_getsym(names + i) : empty();
        item->t_name = n;
        item->t_command = jcommand_lookup(n);
        // A name that is not a command may name a menu. The item then clicks through that menu's
        // default command and can pop the menu up.
        if (!item->t_command) {
            item->t_menu = jmenu_lookup(n);
            if (item->t_menu && item->t_menu->m_defaultcommand)
                item->t_command = jcommand_lookup(item->t_menu->m_defaultcommand);
        }
        linklist_append(t->tb_items, item);
    }
    // A toolbar of the same id leaves the table; windows that show it keep it.
    s_jmenu_sym2toolbar[t->tb_id] = t;
    return t;
}

// ---- lookup and toolbars ---------------------------------------------------------------------------

t_jmenu *jmenu_lookup(t_symbol *name)
{
    auto found = name ? s_jmenu_sym2menu.find(name) : s_jmenu_sym2menu.end();
    return found == s_jmenu_sym2menu.end() ? nullptr : found->second;
}

t_jmenuitem *jmenuitem_fromid(t_atom_long id)
{
    // When several entries share an id, any one of them may be returned.
    auto found = s_jmenu_id2menuitem.find(id);
    return found == s_jmenu_id2menuitem.end() ? nullptr : found->second;
}

t_jtoolbar *jtoolbar_lookup(t_symbol *name)
{
    auto found = name ? s_jmenu_sym2toolbar.find(name) : s_jmenu_sym2toolbar.end();
    return found == s_jmenu_sym2toolbar.end() ? nullptr : found->second;
}

void jtoolbar_funall(t_jtoolbar *toolbar, void (*fn)(t_jtoolbaritem *, void *), void *arg)
{
    if (!toolbar || !fn) return;
    long n = static_cast<long>(linklist_getsize(toolbar->tb_items));
    for (long i = 0; i < n; i++)
        fn(static_cast<t_jtoolbaritem *>(linklist_getindex(toolbar->tb_items, i)), arg);
}

long jtoolbaritem_getstatus(t_jtoolbaritem *item, t_object *target, long *checked, long *enabled)
{
    if (!item || !item->t_command) return 0;
    long r = jcommand_getenable(item->t_command, target);
    // enabled is left untouched when the command gives no answer (-1). The call answers 0 in every
    // case.
    if (r != -1 && enabled) *enabled = r != 0;
    if (checked) *checked = item->t_command->c_state;
    return 0;
}

void jtoolbaritem_processclick(t_jtoolbaritem *item, t_object *window, long maypopup, long x, long y)
{
    if (!item) return;
    // With a menu and permission to pop, the menu opens and preselects the entry whose command is
    // named like the item. Otherwise the command runs with its most recent entry id.
    if (item->t_menu && maypopup)
        jmenu_popup(item->t_menu, window, x, y, item->t_name);
    else if (item->t_command)
        jmenu_command_process(item->t_command, item->t_command->c_itemid, window);
}

// ---- entry and command state -------------------------------------------------------------------------

long jmenu_command_setstate(t_symbol *name, long state)
{
    t_jcommand *c = jcommand_lookup(name);
    if (!c) return -1;
    // The state is stored on the command, so entries appended later start checked when it is 1.
    c->c_state = state;
    for_command_entries(c, [&](t_jmenuitem *e) { item_setcheck(e, state); });
    return 0;
}

void jcommand_enable(t_jcommand *c, long flag)
{
    for_command_entries(c, [&](t_jmenuitem *e) { jmenuitem_enable(e, flag); });
}

long jmenu_command_enable(t_symbol *name, long flag)
{
    t_jcommand *c = jcommand_lookup(name);
    if (!c) return -1;
    jcommand_enable(c, flag);
    return 0;
}

long jmenu_command_enableall_fortarget(t_symbol *target, long flag)
{
    for_all_entries([&](t_jmenuitem *e) {
        if (e->i_command && e->i_command->c_target == target) jmenuitem_enable(e, flag);
    });
    return 0;
}

long jmenu_command_invert(t_symbol *name, long flag)
{
    t_jcommand *c = jcommand_lookup(name);
    if (!c) return -1;
    for_command_entries(c, [&](t_jmenuitem *e) {
        item_settext(e, (flag ? c->c_invlabel : c->c_label)->name);
        // Marked so that the next update sets the command's normal label again.
        e->i_textchanged = 1;
    });
    return 0;
}

long jmenu_command_settext(t_symbol *name, const char *text)
{
    t_jcommand *c = jcommand_lookup(name);
    if (!c) return -1;
    for_command_entries(c, [&](t_jmenuitem *e) {
        item_settext(e, text ? text : "");
        e->i_textchanged = 1;
    });
    return 0;
}

template <typename Fn> void at_position(t_jmenu *menu, long position, Fn fn)
{
    // Finds the first entry with that position, skipping the shared separator.
    for (t_jmenuitem *e : items_of(menu))
        if (e != &s_separator && e->i_position == position) {
            fn(e);
            return;
        }
}

void jmenu_enableitem(t_jmenu *menu, long position, long flag)
{
    at_position(menu, position, [&](t_jmenuitem *e) { jmenuitem_enable(e, flag); });
}

void jmenu_checkitem(t_jmenu *menu, long position, long flag)
{
    at_position(menu, position, [&](t_jmenuitem *e) { item_setcheck(e, flag); });
}

void jmenu_markitem(t_jmenu *menu, long position, long mark)
{
    at_position(menu, position, [&](t_jmenuitem *e) { sysmenu_setmark(menu->m_native, e->i_position, mark); });
}

void jmenuitem_enable(t_jmenuitem *e, long flag)
{
    if (!e || e == &s_separator) return;
    // Any nonzero flag is stored as 1 before it reaches the native item.
    e->i_enabled = flag != 0;
    if (e->i_menu) sysmenu_setitem(e->i_menu->m_native, e->i_position, e->i_enabled);
}

void jmenuitem_getcheck(t_jmenuitem *e, long *flag)
{
    if (!e || !flag || !e->i_menu) return;
    sysmenu_getcheck(e->i_menu->m_native, e->i_position, flag);
}

void jmenuitem_setshortcut(t_jmenuitem *e)
{
    if (!e || !e->i_menu) return;
    const t_jshortcut &k = e->i_shortcut;
    sysmenu_setshortcut(e->i_menu->m_native, e->i_id, e->i_position, k.kind, static_cast<long>(k.key),
                        k.modifiers, k.function, k.glyph);
}

void jmenuitem_gettext(t_jmenuitem *e, char *text)
{
    if (!text) return;
    text[0] = 0;
    // The text is read from the native menu, so it reflects settext and invert. A null or
    // unattached entry gives an empty text.
    if (e && e->i_menu) jm_gettext(e->i_menu->m_native, e->i_position, text, JMENU_TEXTMAX + 1);
}

// ---- updating --------------------------------------------------------------------------------------

t_object *interface_gettopwindow(void)
{
    auto *n = reinterpret_cast<t_nox *>(nox_get());
    // The front window is nox's activewindow; when there is no nox object the answer is null.
    return n ? n->activewindow : nullptr;
}

long nox_updatemenu(t_object *, t_jm *native)
{
    // Does nothing while a title is being set. Otherwise the native menu is updated for the front
    // window; the first argument is not used.
    if (!g_nox_inside_titleset) interface_setmenus_forwindow(interface_gettopwindow(), native);
    return 0;
}

void interface_editmenuoverride_enable(long flag)
{
    s_editoverride = flag;
}

long interface_editmenuoverride_get(void)
{
    return s_editoverride ? 1 : 0;
}

void interface_setmenus_default(void)
{
    t_symbol *owner = S("owner"), *window = S("window");
    // Every entry whose command targets "owner" or "window" is disabled.
    for_all_entries([&](t_jmenuitem *e) {
        if (e->i_command && (e->i_command->c_target == owner || e->i_command->c_target == window))
            jmenuitem_enable(e, 0);
    });
    // With the edit override on, only the six editing commands are enabled again afterwards.
    if (!s_editoverride) return;
    for (const char *n : {"cut", "copy", "paste", "undo", "redo", "selectall"})
        jmenu_command_enable(S(n), 1);
}

void jmenu_settopwindowhook(t_object *(*topwindow)(void))
{
    s_topwindowhook = topwindow;
}

void interface_setmenus_forwindow(t_object *window, t_jm *native)
{
    // With the edit override on, no window-specific state is applied at all.
    if (s_editoverride) {
        interface_setmenus_default();
        return;
    }
    // During dispatch or a popup, the window that started it takes the place of the one passed in.
    if (s_targetwind) window = s_targetwind;
    t_jmenu *menu = nullptr;
    // A native menu that does not belong to a menu object, or whose menu object was freed, stops
    // the update here.
    if (native) {
        menu = static_cast<t_jmenu *>(sysmenu_getreference(native, 0));
        if (!menu) return;
    }
    t_object *owner = nullptr;
    if (window) {
        // An object of class "jwind" enables all window-targeted entries; any other window gets
        // the default disabling.
        if (object_classname(window) == S("jwind"))
            jmenu_command_enableall_fortarget(S("window"), 1);
        else
            interface_setmenus_default();
        owner = call_getassoc(window);
        // "close" is enabled only when the window's "canclose" method gives a non-null result.
        jmenu_command_enable(S("close"), object_method(window, S("canclose")) != nullptr);
        // "selectwindow" is disabled for the window that is already in front. Without a top-window
        // hook it is left as it was.
        if (s_topwindowhook) jmenu_command_enable(S("selectwindow"), s_topwindowhook() != window);
    } else {
        interface_setmenus_default();
    }
    if (!menu) return;
    // Runs menu_update_method, which updates the entries with the window's owner as target.
    object_method(menu, S("update"), owner);
    // The window menus are re-enumerated every time they are about to show, so their list of
    // windows is current.
    if (menu->m_id == S("windowmenu") || menu->m_id == S("windowsubmenu"))
        jmenu_command_invalidate(S("window"), nullptr, nullptr);
}

long jcommand_getenable(t_jcommand *c, t_object *target)
{
    if (!c) return -1;
    // An "owner" command asks the given target. Any other asks the object bound to its target
    // symbol, which may be null.
    t_object *o = c->c_target == S("owner") ? target : c->c_target->thing;
    // Answers -1 when there is no object or no "updatecommand" method, and callers then leave the
    // entry as it is.
    return ask_update(o, c->c_message, -1);
}

namespace
{

void update_entries(t_jmenu *menu, t_object *target, int depth)
{
    if (depth > 32) return; // a submenu that leads back up is not walked forever
    t_symbol *owner = S("owner");
    for (t_jmenuitem *e : items_of(menu)) {
        // An update may list a command afresh ("openrecent", "subwindow"), which frees entries of
        // this very menu: an entry of the snapshot that is no longer in the menu is gone.
        if (linklist_objptr2index(menu->m_items, e) < 0) continue;
        if (e == &s_separator || e->i_kind == JMENUITEM_SEPARATOR) continue;
        t_jcommand *c = e->i_command;
        if (e->i_kind == JMENUITEM_COMMAND) {
            // Entries of generated menus are not updated here; their state comes from the
            // enumeration that made them.
            if (!c || (menu->m_flags & JMENU_FLAG_GENERATED)) continue;
            if (e->i_textchanged) {
                item_settext(e, c->c_label->name);
                e->i_textchanged = 0;
            }
            // Membership is checked again after the query, because the query may have removed this
            // entry from the menu.
            long r = jcommand_getenable(c, target);
            if (r != -1 && linklist_objptr2index(menu->m_items, e) >= 0) jmenuitem_enable(e, r);
        } else if (e->i_kind == JMENUITEM_SUBMENU) {
            t_jmenu *sub = e->i_submenu;
            if (c && c->c_target == owner && target) {
                // Looked up silently: a target without the method disables the entry.
                jmenuitem_enable(e, ask_update(target, c->c_message, 0) != 0);
            } else if (sub && is_empty(sub->m_enabler)) {
                // A submenu without an enabler is updated recursively, with the popup target while
                // a popup is open.
                update_entries(sub, s_popup_inprogress ? s_popuptarget : target, depth + 1);
            } else if (sub) {
                t_jcommand *en = jcommand_lookup(sub->m_enabler);
                if (en && en->c_target == owner && target)
                    jmenuitem_enable(e, ask_update(target, en->c_message, 0) != 0);
            }
        }
    }
}

} // namespace

void jmenu_update(t_jmenu *menu, t_object *owner)
{
    if (!menu) return;
    // While a popup is in progress, its window's owner replaces the given owner.
    update_entries(menu, s_popup_inprogress ? s_popuptarget : owner, 0);
}

// ---- dispatch --------------------------------------------------------------------------------------

long jmenu_command_process(t_jcommand *c, t_atom_long id, t_object *window)
{
    if (!c) return -1;
    t_jmenuitem *e = jmenuitem_fromid(id);
    char text[JMENU_TEXTMAX + 1] = "";
    jmenuitem_gettext(e, text);
    t_object *receiver = nullptr;
    // The receiver is the window for "window" commands and the window's owner for "owner"
    // commands. Otherwise it is the object bound to the target symbol; if there is none, the call
    // answers -1 and sends nothing.
    if (c->c_target == S("window"))
        receiver = window;
    else if (c->c_target == S("owner") && window)
        receiver = call_getassoc(window);
    else
        receiver = c->c_target->thing;
    if (!receiver) return -1;
    // Set for the length of the handler, so menu updates it triggers use this window. It is reset
    // to null afterwards.
    s_targetwind = window;
    t_atom av[3];
    // Handlers that fill a result ("window", "extra") are called only when there is one to fill.
    t_atom rv;
    // A toggle without an entry for the id sends nothing.
    if (c->c_flags & JCOMMAND_FLAG_TOGGLE) {
        if (e) {
            long checked = 0;
            jmenuitem_getcheck(e, &checked);
            // The inverse of the entry's current check mark is sent: a checked entry sends 0, an
            // unchecked one sends 1.
            atom_setlong(av, checked ? 0 : 1);
            object_method_typed(receiver, c->c_message, 1, av, &rv);
            t_object *nox = S("nox")->thing;
            // Options are marked dirty after the toggle, unless the command has the
            // no-options-dirty flag.
            if (!(c->c_flags & JCOMMAND_FLAG_NOOPTIONSDIRTY) && nox)
                object_method_typed(nox, S("optionsdirty"), 0, nullptr, nullptr);
        }
    } else if (!is_empty(c->c_enummsg)) {
        // An enumerated command receives the entry text, its id and its extra value (0 when there
        // is no entry).
        atom_setsym(av, gensym(text));
        atom_setlong(av + 1, id);
        atom_setlong(av + 2, e ? e->i_extra : 0);
        object_method_typed(receiver, c->c_message, 3, av, &rv);
    } else {
        t_symbol *msg = c->c_message;
        // The inverse message is chosen when the entry currently shows the inverted label.
        if (!is_empty(c->c_invmsg) && !strcmp(text, c->c_invlabel->name)) msg = c->c_invmsg;
        atom_setlong(av, id);
        object_method_typed(receiver, msg, 1, av, &rv);
    }
    s_targetwind = nullptr;
    return 0;
}

long jmenu_process(t_atom_long id, t_object *window)
{
    t_jcommand *c = jcommand_fromid(id);
    if (!c) return -1;
    // The command runs inside an event context that carries the window; the context is closed
    // whatever the command returns.
    eventcontext_begin(2, 256, reinterpret_cast<t_atom_long>(window), nullptr);
    long r = jmenu_command_process(c, id, window);
    eventcontext_end();
    return r;
}

short interface_process(t_atom_long id, t_object *window)
{
    return static_cast<short>(jmenu_process(id, window));
}

void jmenu_popup(t_jmenu *menu, t_object *window, long x, long y, t_symbol *commandname)
{
    if (!menu) return;
    long preselect = 0;
    // The first entry of the named command is preselected. With no such command, nothing is
    // preselected.
    if (t_jcommand *c = jcommand_lookup(commandname))
        for (t_jmenuitem *e : items_of(menu))
            if (e != &s_separator && e->i_command == c) {
                preselect = e->i_position;
                break;
            }
    // The earlier in-progress flag is saved and restored, so a popup opened from within another
    // leaves the outer popup's flag as it was.
    bool was = s_popup_inprogress;
    s_popup_inprogress = true;
    if (window) {
        s_targetwind = window;
        s_popuptarget = call_getassoc(window);
    }
    // The native popup gives the chosen command id, or 0 when nothing was chosen, and 0 runs
    // nothing.
    t_atom_long id = sysmenu_cmdid_popup(menu->m_native, y, x, preselect);
    if (id) jmenu_process(id, window);
    // The window and its owner are cleared rather than restored, so after a nested popup the outer
    // popup has no target window.
    s_popuptarget = nullptr;
    s_targetwind = nullptr;
    s_popup_inprogress = was;
}

t_object *jmenu_gettargetwind(void)
{
    return s_targetwind;
}

void jmenu_cleartargetwind(t_object *window)
{
    if (s_targetwind == window) s_targetwind = nullptr;
}

void jmenu_showcmdclue(t_atom_long id)
{
    if (t_jcommand *c = jcommand_fromid(id)) jcommand_showclue(c, nullptr);
}

void jcommand_showclue(t_jcommand *c, t_symbol *headline)
{
    if (!c) {
        jclue_clear();
        return;
    }
    t_symbol *head = nullptr, *text = nullptr;
    // The clue is looked up under the command's clue name when it has one, and under its message
    // otherwise.
    t_symbol *element = is_empty(c->c_cluename) ? c->c_message : c->c_cluename;
    if (jclue_getmessage(S("commands"), element, &head, &text) != 0 || is_empty(text)) {
        jclue_clear();
        return;
    }
    // The headline shown is the clue's own head if present, then the given headline, then the
    // translated label.
    t_symbol *shown = !is_empty(head) ? head : !is_empty(headline) ? headline : jmenu_translated(c->c_label);
    jclue_writetext(0, shown ? shown->name : "", text->name);
}

// ---- dynamic menus --------------------------------------------------------------------------------

namespace
{

// The generated submenu under an id: the one made before, emptied, or a new one; marked generated
// (and with flags).
t_jmenu *generated_submenu(t_symbol *id, t_symbol *label, long navkey, long flags)
{
    // Reusing the menu registered under the id keeps its native menu, so anchors already pointing
    // at it stay valid.
    t_jmenu *sub = jmenu_lookup(id);
    if (sub)
        jmenu_clearitems(sub);
    else
        sub = jmenu_new(id, label, empty(), nullptr, nullptr, nullptr, nullptr, nullptr, navkey, 0, nullptr);
    // The generated flag stops jmenu_enumerate from filling this menu directly and stops
    // update_entries from touching its command entries.
    if (sub) sub->m_flags |= JMENU_FLAG_GENERATED | flags;
    return sub;
}

} // namespace

void jmenu_enumerate(t_jmenu *menu, t_jcommand *c)
{
    // A generated menu is never the menu an enumeration fills directly, because such a menu is
    // only filled as fill through its parent.
    if (!menu || !c || (menu->m_flags & JMENU_FLAG_GENERATED)) return;
    t_jmenu *fill = menu, *parent = nullptr;
    if (c->c_flags & JCOMMAND_FLAG_SUBMENU) {
        char name[600];
        // The submenu id comes from the message. Example: message "openrecent" gives
        // "openrecent_submenu".
        snprintf(name, sizeof(name), "%s_submenu", c->c_message->name);
        t_jmenu *sub = generated_submenu(S(name), c->c_label, c->c_navkey, 0);
        if (!sub) return;
        fill = sub;
        parent = menu;
    }
    // Without a bound target, a single "standin" entry is added and marked kept, so an ordinary
    // clear leaves it in place.
    t_object *target = c->c_enumtarget->thing;
    if (target) {
        object_method_imp(target, c->c_enummsg, fill, c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    } else {
        t_jmenuitem *e = nullptr;
        jmenu_addenum2(fill, c, "standin", &e);
        if (e) e->i_keep = 1;
    }
    if (!parent) return;
    // Looks for the parent's first command entry of c, which serves as the anchor.
    t_jmenuitem *first = nullptr;
    for (t_jmenuitem *e : items_of(parent))
        if (e != &s_separator && e->i_kind == JMENUITEM_COMMAND && e->i_command == c) {
            first = e;
            break;
        }
    if (!first) {
        t_jmenuitem *a = jmenu_addsubmenu(parent, fill, c);
        if (a) {
            // The new anchor becomes a command-kind entry that is kept, so clear_command detaches
            // its submenu but keeps the entry unless ignorekeep is set.
            a->i_kind = JMENUITEM_COMMAND;
            a->i_keep = 1;
        }
    } else {
        // An existing anchor drops its previous submenu before pointing at the freshly filled one.
        if (first->i_submenu) detach_submenu(parent, first, c);
        first->i_submenu = fill;
        sysmenu_assignsubmenu(parent->m_native, first->i_position, fill->m_native);
    }
}

long jmenu_command_invalidate(t_symbol *name, t_jmenu *menu, t_object *owner)
{
    t_jcommand *c = jcommand_lookup(name);
    if (!c || is_empty(c->c_enummsg)) return 0;
    t_symbol *ownersym = S("owner");
    // For an owner-targeted enumeration, the "owner" symbol is bound to the given owner for the
    // duration of the refill.
    bool swap = owner && c->c_enumtarget == ownersym;
    t_object *saved = ownersym->thing;
    if (swap) ownersym->thing = owner;
    // A null menu clears and refills every menu on the command's list.
    jmenu_clearenums(menu, c);
    if (menu) {
        jmenu_enumerate(menu, c);
    } else {
        for (t_jmenu *m : menus_of(c))
            jmenu_enumerate(m, c);
    }
    // The earlier binding of "owner" is restored, so the swap never outlives this call.
    if (swap) ownersym->thing = saved;
    return 0;
}

t_atom_long jmenu_addenum3(t_jmenu *menu, t_jcommand *c, const char *text, t_jmenuitem **entry, long enabled)
{
    if (entry) *entry = nullptr;
    if (!menu || !c) return 0;
    // Answers 0 for a null menu or command. Otherwise it answers the new entry's id.
    t_jmenuitem *e = new_entry(JMENUITEM_COMMAND, c, jmenu_id_new(c), enabled != 0);
    jmenu_appenditem(menu, e, text);
    if (entry) *entry = e;
    return e->i_id;
}

t_atom_long jmenu_addenum2(t_jmenu *menu, t_jcommand *c, const char *text, t_jmenuitem **entry)
{
    return jmenu_addenum3(menu, c, text, entry, 1);
}

t_atom_long jmenu_addenum(t_jmenu *menu, t_jcommand *c, const char *text)
{
    return jmenu_addenum3(menu, c, text, nullptr, 1);
}

void jmenu_enumerate_symbolarray(t_jmenu *menu, t_jcommand *c, long count, t_symbol **names, t_atom_long *ids)
{
    for (long i = 0; names && i < count; i++) {
        const char *n = names[i] ? names[i]->name : "";
        t_atom_long id = jmenu_addenum(menu, c, n);
        // Separator names report id 0, though an entry with its own id was still created for them.
        if (ids) ids[i] = strcmp(n, "-") ? id : 0;
    }
}

namespace
{
t_symbol *idkey(t_atom_long id)
{
    char buf[32];
    // The id as decimal text is the hash-table key. Example: id 42 gives the symbol "42".
    snprintf(buf, sizeof(buf), "%ld", static_cast<long>(id));
    return gensym(buf);
}
} // namespace

t_noxerr jmenu_enumerate_data(void *menuv, void *commandv, long, t_jmenu_enumfn fn, void *data, void *table)
{
    auto *menu = static_cast<t_jmenu *>(menuv);
    auto *c = static_cast<t_jcommand *>(commandv);
    if (!menu || !c || !fn) return NOX_ERR_GENERIC;
    // Entries of c from earlier calls are cleared first, so repeated calls refill instead of
    // adding.
    jmenu_clearcommands(menu, c);
    char text[JMENU_TEXTMAX + 1];
    for (long i = 0;; i++) {
        text[0] = 0;
        void *extra = nullptr;
        // The callback is asked with index 0, 1, 2 and so on until it answers 0. Example: three
        // items means the fourth call answers 0.
        if (!fn(i, data, text, &extra)) break;
        // Truncates any text the callback wrote past the end of the buffer.
        text[JMENU_TEXTMAX] = 0;
        t_atom_long id = jmenu_addenum(menu, c, text);
        // An extra value is stored only when both the table and the extra value exist.
        if (table && extra) hashtab_store(static_cast<t_hashtab *>(table), idkey(id), static_cast<t_object *>(extra));
    }
    return NOX_ERR_NONE;
}

void jmenu_enumerate_path(t_jmenu *menu, t_jcommand *c, short folder, long flags, t_jmenu_pathfilter filter,
                          long typemask, t_hashtab *table)
{
    if (!menu || !c) return;
    // Without the append flag, the command's earlier entries in this menu are cleared first.
    if (!(flags & JMENU_PATH_APPEND)) jmenu_clearcommands(menu, c);
    uint32_t types[TYPELIST_MAX] = {};
    short ntypes = 0;
    if (typemask) typelist_make(types, typemask, &ntypes);
    t_folderstate *st = path_openfolder(folder);
    if (!st) return;
    const uint32_t FOLD = NOX_FOURCC('f', 'o', 'l', 'd');
    char name[MAX_PATH_CHARS];
    uint32_t type = 0;
    while (path_foldernextfile(st, &type, name, 0)) {
        // Names starting with '.' are always skipped.
        if (name[0] == '.') continue;
        // With a type mask, files outside the list are skipped. Only folders, when subfolders are
        // requested, become generated submenus that are filled recursively.
        if (typemask && !typelist_included(type, types, ntypes)) {
            if (type != FOLD || !(flags & JMENU_PATH_SUBFOLDERS)) continue;
            char subname[600];
            // The folder name is cut to 585 bytes, so the 14-byte prefix, the name and the
            // terminator fit in 600 bytes.
            snprintf(subname, sizeof(subname), "enumeratepath_%.*s", static_cast<int>(sizeof(subname) - 15), name);
            t_jmenu *sub = generated_submenu(S(subname), S(name), 0, JMENU_FLAG_FOLDER);
            if (!sub) continue;
            short subfolder = 0;
            if (path_getpath(folder, name, &subfolder) == 0)
                jmenu_enumerate_path(sub, c, subfolder, flags, filter, typemask, table);
            jmenu_addsubmenu(menu, sub, c);
            continue;
        }
        // A filter that answers nonzero drops the file.
        if (filter && filter(type, name, folder)) continue;
        char text[JMENU_TEXTMAX + 1];
        snprintf(text, sizeof(text), "%.*s", static_cast<int>(sizeof(text) - 1), name);
        if (flags & JMENU_PATH_STRIPSUFFIX) fileformat_stripsuffix(text, &type, 1);
        // The suffix "..." is appended within the buffer, so a long name loses part of the dots
        // rather than overflowing.
        if (flags & JMENU_PATH_ELLIPSIS) strncat(text, "...", sizeof(text) - strlen(text) - 1);
        t_atom_long id = jmenu_addenum(menu, c, text);
        // Each file entry gets a "jenum" record under its id, read back later by the getfile
        // calls.
        if (table && s_enum_class) {
            auto *rec = static_cast<t_jenum *>(object_alloc(s_enum_class));
            if (rec) {
                rec->e_name = S(name);
                rec->e_folder = folder;
                rec->e_type = type;
                rec->e_extra = nullptr;
                hashtab_store(table, idkey(id), &rec->e_ob);
            }
        }
    }
    path_closefolder(st);
}

namespace
{
long report_file(t_jenum *rec, uint32_t *type, char *name, short *folder, void **extra)
{
    if (type) *type = rec->e_type;
    // The name is copied and cut to MAX_FILENAME_CHARS - 1 bytes, always ending with 0.
    if (name) strncpy(name, rec->e_name->name, MAX_FILENAME_CHARS - 1), name[MAX_FILENAME_CHARS - 1] = 0;
    if (folder) *folder = rec->e_folder;
    if (extra) *extra = rec->e_extra;
    return 0;
}
} // namespace

long jmenu_enumerate_getfile(t_hashtab *table, t_atom_long id, uint32_t *type, char *name, short *folder, void **extra)
{
    t_object *o = nullptr;
    t_noxerr err = hashtab_lookup(table, idkey(id), &o);
    // A failed lookup passes its own error through; a found but null object gives the generic
    // error.
    if (err != NOX_ERR_NONE || !o) return err != NOX_ERR_NONE ? err : t_noxerr(NOX_ERR_GENERIC);
    // Values stored by jmenu_enumerate_data are not "jenum" records and are refused here.
    if (object_classname(o) != S("jenum")) return NOX_ERR_GENERIC;
    return report_file(reinterpret_cast<t_jenum *>(o), type, name, folder, extra);
}

long jmenu_enumerate_getfilebyname(t_hashtab *table, const char *name, uint32_t *type, char *outname, short *folder,
                                   void **extra)
{
    if (!table || !name) return -1;
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    if (hashtab_getkeys(table, &kc, &kv) != NOX_ERR_NONE) return -1;
    long result = -1;
    // The loop stops at the first record whose name matches, since report_file answers 0. No match
    // leaves -1.
    for (t_atom_long i = 0; i < kc && result; i++) {
        t_object *o = nullptr;
        if (hashtab_lookup(table, kv[i], &o) != NOX_ERR_NONE || !o || object_classname(o) != S("jenum")) continue;
        auto *rec = reinterpret_cast<t_jenum *>(o);
        if (!strcmp(rec->e_name->name, name)) result = report_file(rec, type, outname, folder, extra);
    }
    // The key array from hashtab_getkeys is freed by the caller, here.
    if (kv) sysmem_freeptr(kv);
    return result;
}

void jmenu_clearcommands(t_jmenu *menu, t_jcommand *c)
{
    if (!menu) return;
    // This is the ordinary clear, so kept entries under the submenu flag survive, and the menu is
    // renumbered afterwards.
    clear_command(menu, c, false);
    renumber(menu);
}

void jmenu_clearenums(t_jmenu *menu, t_jcommand *c)
{
    if (!c) return;
    if (menu) {
        jmenu_clearcommands(menu, c);
        return;
    }
    // Every menu on the command's list is cleared; menus made for folders also leave the list.
    for (t_jmenu *m : menus_of(c)) {
        jmenu_clearcommands(m, c);
        if (m->m_flags & JMENU_FLAG_FOLDER) linklist_chuckobject(c->c_menus, m);
    }
}

void jmenu_clearitems(t_jmenu *menu)
{
    if (!menu) return;
    for (t_jmenuitem *e : items_of(menu)) {
        // Entries already removed by an earlier pass of clear_command are skipped.
        if (!linklist_getsize(menu->m_items) || linklist_objptr2index(menu->m_items, e) < 0) continue;
        if (e != &s_separator && e->i_command) clear_command(menu, e->i_command, true);
    }
    // Whatever the rule kept (separators included) goes as well.
    for (t_jmenuitem *e : items_of(menu)) {
        if (e != &s_separator) {
            table_remove(e);
            delete e;
        }
    }
    // The list and the native menu are both emptied at the end, whatever the two passes left
    // behind.
    linklist_clear(menu->m_items);
    sysmenu_deleteallitems(menu->m_native);
}

t_object *jcommand_watchpath(t_jcommand *c, short folder, long flags)
{
    jmenu_initclasses();
    auto *w = static_cast<t_pathwatcher *>(object_alloc(s_watcher_class));
    if (!w) return nullptr;
    w->w_command = c;
    w->w_folder = folder;
    w->w_flags = flags;
    // The watcher object is the owner of the file watcher. Its "filechanged" method re-enumerates
    // the command.
    w->w_watch = filewatcher_new(&w->w_ob, folder, "");
    if (w->w_watch) filewatcher_start(w->w_watch);
    return &w->w_ob;
}

long jmenu_proxy_popup(long count, t_symbol **names, t_object *object, long x, long y)
{
    // The object must answer "getwind" with a window; otherwise nothing is shown and the call
    // answers -1.
    t_object *window = object ? static_cast<t_object *>(object_method(object, S("getwind"))) : nullptr;
    if (!window) return -1;
    jmenu_initclasses();
    auto *p = static_cast<t_menuproxy *>(object_alloc(s_proxy_class));
    if (!p) return -1;
    p->p_count = count;
    p->p_names = names;
    p->p_chosen = -1;
    // The proxy is bound to this symbol for the popup, and the earlier binding is restored at the
    // end.
    t_symbol *bound = S("__jmenu_proxy__");
    t_object *saved = bound->thing;
    bound->thing = &p->p_ob;
    // One "invoke" command serves every popup.
    static t_jcommand *s_invoke = nullptr;
    // The shared "invoke" command is made again whenever the registered command named "invoke" is
    // no longer this one.
    if (!s_invoke || jcommand_lookup(S("invoke")) != s_invoke)
        s_invoke = jcommand_new(S("invoke"), S("Inv"), bound, bound, S("enumerate"), nullptr, nullptr, nullptr, 0, 0,
                                nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    t_jmenu *menu = jmenu_new(S("proxypop"), S("proxypop"), empty(), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                              0, nullptr);
    long chosen = -1;
    if (menu && s_invoke) {
        jmenu_add(menu, s_invoke);
        p->p_chosen = -1;
        // The popup enumerates the names through proxy_enumerate, and a choice reaches
        // proxy_invoke, which sets p_chosen.
        jmenu_popup(menu, window, x, y, nullptr);
        chosen = p->p_chosen;
        // The temporary menu goes with its entries, so that no id leads to it afterwards.
        jmenu_clearitems(menu);
        // The menu leaves the command's list, so later enumerations of "invoke" do not reach a
        // freed menu.
        linklist_chuckobject(s_invoke->c_menus, menu);
    }
    if (menu) {
        // The native menu is read before the free and disposed of afterwards, because menu_free
        // leaves it in place.
        t_jm *native = menu->m_native;
        object_free(menu);
        if (native) sysmenu_dispose(native);
    }
    bound->thing = saved;
    object_free(p);
    return chosen;
}

// ---- "updatemenu" of `nox` ------------------------------------------------------------------------

namespace
{

// Defaults to 1. The setter stores only 0 or 1.
std::atomic<long> s_consoleinwindowmenu{1};

} // namespace

void jmenu_setconsoleinwindowmenu(long flag)
{
    s_consoleinwindowmenu.store(flag != 0 ? 1 : 0);
}

long jmenu_getconsoleinwindowmenu(void)
{
    return s_consoleinwindowmenu.load();
}

// Makes "updatemenu" a method of the class it is given, pointing at nox_updatemenu.
void nox_bind_menus(t_noxclass *c)
{
    class_addmethod(c, as_method(nox_updatemenu), "updatemenu", atomtype_private, 0);
}

void jmenu_reset_menus_internal()
{
    // Works from a copy because each menu_free erases its menu from s_allmenus. Native menus are
    // disposed of after their menu objects are freed.
    std::vector<t_jmenu *> all = s_allmenus;
    for (t_jmenu *m : all) {
        t_jm *native = m->m_native;
        object_free(m);
        if (native) sysmenu_dispose(native);
    }
    // The toolbars are gathered first, because toolbar_free erases from the table being walked.
    std::vector<t_jtoolbar *> bars;
    for (auto &kv : s_jmenu_sym2toolbar)
        bars.push_back(kv.second);
    for (t_jtoolbar *t : bars)
        object_free(t);
    // The tables are cleared, the popup and target state is reset and the title-set flag is set
    // back to 0, so the next menus start from a known state.
    s_jmenu_sym2menu.clear();
    s_jmenu_id2menuitem.clear();
    s_jmenu_sym2toolbar.clear();
    s_targetwind = s_popuptarget = nullptr;
    s_popup_inprogress = false;
    s_editoverride = 0;
    g_nox_inside_titleset = 0;
}
