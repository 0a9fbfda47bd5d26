// menubar: a menu bar made from a script, shown in place of the application's own.
//
// The object keeps 64 menu slots; slot k serves menu number k + 1 and sends from outlet k. Slots 0
// to 3 are fixed (the application menu with About, File, Edit, Window); slots 4 and up are the
// patch's own menus, each made in the menu model under a unique name when its `menutitle` arrives.
// Installing builds commands for the items (target "menubar", so the menu model sends them to the
// receiver bound to that symbol), adds them to the custom File and Edit menus of the interface
// definition and to the patch's menus, collects those menus with the Window and Help menus in a new
// bar model and shows it; the bar that was showing is kept and shown again on removal.
#include "internals/menubar.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_make.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/sched/defer.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "core/shell/post.h"
#include "core/shell/sysmenu.h"
#include "internals/internals.h"

namespace {

using nox_kernel_internal::as_method;

constexpr long kSlots = 64;
constexpr long kFirstPatchMenu = 5; // menu numbers of the patch's own menus start here
constexpr long kMinMenus = 4;

t_symbol *S(const char *s) { return gensym(s); }

// One menu item of the script.
struct t_mbitem {
    t_atom_long slot;
    t_atom_long number;
    t_symbol *text;
    char key;     // shortcut character, 0 for none
    char enabled;
    t_jcommand *command; // made on first installation, reused afterwards (commands live for the run)
    t_jmenuitem *entry;  // the menu entry while installed
};

struct t_mbslot {
    std::vector<t_mbitem *> *items = nullptr; // null: the slot has no item list
    char inuse = 0;
    void *outlet = nullptr;
    std::vector<t_jcommand *> commands; // the commands added to the menu for the items
    t_symbol *menuname = nullptr;
    t_symbol *title = nullptr;
    t_jmenu *menu = nullptr; // the patch menus' own menu (slots 4 and up)
};

struct t_mbstate {
    t_mbslot slots[kSlots];
    std::unordered_map<t_jmenuitem *, t_mbitem *> itemtable;
};

struct t_menubar {
    t_object m_ob;
    t_symbol *m_about;
    t_atom_long m_openitem;
    t_atom_long m_newitem;
    t_atom_long m_saveasitem;
    char m_closeflag;
    long m_count;
    long m_flags;
    t_mbstate *m_state;
    char m_installed;
    t_jmenubar *m_barmodel;
    char m_readingscript;
};

t_noxclass *s_menubar_class = nullptr;
t_object *s_receiver = nullptr;

// The bar that was showing when a menubar was installed (valid while one is installed), and the
// menubar whose bar shows.
t_jm_bar *s_savedbar = nullptr;
bool s_havesaved = false;
t_menubar *s_showing = nullptr;
t_atom_long s_commandcounter = 0;

t_symbol *sym_x() { return gensym("#X"); }

bool is_long(const t_atom *a) { return atom_gettype(a) == atomtype_long; }

// The atoms as one text (symbols unquoted).
std::string atoms_text(long argc, const t_atom *argv)
{
    if (argc <= 0)
        return std::string();
    if (argc == 1 && atom_gettype(argv) == atomtype_sym)
        return atom_getsym(argv)->name;
    char *text = nullptr;
    long size = 0;
    if (atom_gettext(argc, argv, &size, &text, ATOM_GETTEXT_NOQUOTE) != NOX_ERR_NONE || !text)
        return std::string();
    std::string out(text);
    sysmem_freeptr(text);
    return out;
}

// ---- slots --------------------------------------------------------------------------------------

t_mbitem *item_new(t_atom_long slot, t_atom_long number, const std::string &given)
{
    auto *it = new t_mbitem{};
    it->slot = slot;
    it->number = number;
    menubar_parse(given.c_str(), &it->text, &it->key, &it->enabled);
    return it;
}

t_jmenu *slot_menu(t_menubar *x, long slot)
{
    if (slot == 1)
        return jmenu_lookup(S("customfilemenu"));
    if (slot == 2)
        return jmenu_lookup(S("customeditmenu"));
    if (slot >= kFirstPatchMenu - 1 && slot < x->m_count)
        return x->m_state->slots[slot].menu;
    return nullptr;
}

// Frees a patch menu with its native menu (the menu record leaves the native menu to its owner).
void free_patch_menu(t_mbslot &s)
{
    if (!s.menu)
        return;
    t_jm *native = s.menu->m_native;
    object_free(s.menu);
    if (native)
        sysmenu_dispose(native);
    s.menu = nullptr;
}

// Takes the commands made for a slot's items out of its menu.
void clear_slot_commands(t_menubar *x, long slot)
{
    t_mbslot &s = x->m_state->slots[slot];
    t_jmenu *m = slot_menu(x, slot);
    for (t_jcommand *c : s.commands)
        if (m)
            jmenu_clearcommands(m, c);
    s.commands.clear();
    if (s.items)
        for (t_mbitem *it : *s.items) {
            if (it->entry)
                x->m_state->itemtable.erase(it->entry);
            it->entry = nullptr;
        }
}

// Empties every slot: commands out of the menus, patch menus and item lists freed.
void menubar_destroy(t_menubar *x)
{
    for (long k = 0; k < kSlots; k++) {
        t_mbslot &s = x->m_state->slots[k];
        clear_slot_commands(x, k);
        free_patch_menu(s);
        if (s.items) {
            for (t_mbitem *it : *s.items)
                delete it;
            delete s.items;
            s.items = nullptr;
        }
        s.inuse = 0;
        s.title = nullptr;
    }
    x->m_state->itemtable.clear();
}

// Sets the slots up: the fixed ones, item lists for File, Edit and the patch's menus.
void menubar_init(t_menubar *x)
{
    static const char *fixed[] = {"Application", "File", "Edit", "Window"};
    for (long k = 0; k < kSlots; k++) {
        t_mbslot &s = x->m_state->slots[k];
        s.inuse = k < kMinMenus ? 1 : 0;
        s.title = k < kMinMenus ? S(fixed[k]) : nullptr;
        if ((k == 1 || k == 2 || (k >= kFirstPatchMenu - 1 && k < x->m_count)) && !s.items)
            s.items = new std::vector<t_mbitem *>();
    }
    x->m_state->itemtable.clear();
}

void menubar_defaults(t_menubar *x)
{
    x->m_about = S("About Nox");
    x->m_openitem = 0;
    x->m_newitem = 0;
    x->m_saveasitem = 0;
}

// Outlets from the last menu to the first, so that outlet k belongs to menu k + 1.
void menubar_makeoutlets(t_menubar *x)
{
    for (long k = x->m_count - 1; k >= 0; k--) {
        t_mbslot &s = x->m_state->slots[k];
        s.outlet = outlet_new(x, "int");
        if (k == 1)
            s.menuname = S("customfilemenu");
        else if (k == 2)
            s.menuname = S("customeditmenu");
        else
            s.menuname = symbol_unique();
    }
}

// ---- building the bar ---------------------------------------------------------------------------

t_symbol *shortcut_text(char key)
{
    if (!key)
        return gensym("");
    char text[2] = {key, 0};
    return gensym(text);
}

// The item's command (made once, label and shortcut brought up to date), added to the menu.
void add_item_entry(t_menubar *x, t_jmenu *m, t_mbitem *it)
{
    if (!m)
        return;
    t_jcommand *c = it->command;
    if (!c) {
        char name[64];
        snprintf(name, sizeof(name), "menubaritem%lld", static_cast<long long>(++s_commandcounter));
        c = jcommand_new(S(name), it->text, S("menubar"), nullptr, nullptr, nullptr, nullptr, shortcut_text(it->key),
                         0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        if (!c)
            return;
        it->command = c;
    } else {
        c->c_label = it->text;
        jcommand_setshortcut(c, shortcut_text(it->key));
    }
    x->m_state->slots[it->slot].commands.push_back(c);
    t_jmenuitem *e = jmenu_add(m, c);
    if (!e)
        return;
    if (!it->enabled)
        jmenuitem_enable(e, 0);
    it->entry = e;
    x->m_state->itemtable[e] = it;
}

// A slot's menu made again: earlier commands out, shortcuts of the fixed entries defined for the
// new bar, then an entry per item.
void build_slot(t_menubar *x, long slot, t_jmenu *m)
{
    if (!m)
        return;
    clear_slot_commands(x, slot);
    if (m->m_items)
        for (long i = 0; i < linklist_getsize(m->m_items); i++) {
            auto *e = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
            if (e && e->i_kind == JMENUITEM_COMMAND && e->i_shortcut.kind)
                jmenuitem_setshortcut(e);
        }
    t_mbslot &s = x->m_state->slots[slot];
    if (s.items)
        for (t_mbitem *it : *s.items)
            add_item_entry(x, m, it);
}

void menubar_build(t_menubar *x)
{
    // About: the script's text, else the application's About label.
    if (t_jcommand *about = jcommand_lookup(S("customabout"))) {
        t_symbol *label = x->m_about;
        if (!label || !label->name[0]) {
            t_jcommand *app = jcommand_lookup(S("about"));
            label = app ? app->c_label : gensym("");
        }
        about->c_label = label;
        jmenu_command_settext(S("customabout"), label->name);
    }

    if (x->m_barmodel) {
        object_free(x->m_barmodel);
        x->m_barmodel = nullptr;
    }
    t_object *bar = nullptr;
    t_dictionary *iface = jmenu_interface_getdictionary();
    if (iface && dictionary_getdictionary(iface, S("menubar"), &bar) == NOX_ERR_NONE && bar)
        x->m_barmodel = jmenubar_fromdictionary(reinterpret_cast<t_dictionary *>(bar), nullptr, S("menus_menubar"));
    if (!x->m_barmodel)
        x->m_barmodel = jmenubar_new(S("menus_menubar"), 0, 0, nullptr);
    x->m_state->itemtable.clear();

    // File.
    jmenu_command_enable(S("close"), x->m_closeflag);
    build_slot(x, 1, jmenu_lookup(S("customfilemenu")));
    // Edit, and the Overdrive and Resume commands as the flags say.
    build_slot(x, 2, jmenu_lookup(S("customeditmenu")));
    jmenu_command_enable(S("overdrive"), (x->m_flags & 1) ? 0 : 1);
    jmenu_command_enable(S("resume"), (x->m_flags & 2) ? 0 : 1);
    // The patch's own menus.
    for (long k = kFirstPatchMenu - 1; k < x->m_count; k++) {
        t_mbslot &s = x->m_state->slots[k];
        if (!s.inuse || !s.menu)
            continue;
        build_slot(x, k, s.menu);
        jmenubar_addmenu(x->m_barmodel, s.menu, 0);
    }
    // Window and Help.
    if (t_jmenu *window = jmenu_lookup(S("windowmenu"))) {
        if (!jmenu_getconsoleinwindowmenu())
            if (t_jcommand *console = jcommand_lookup(S("noxwindow")))
                jmenu_clearcommands(window, console);
        jmenubar_addmenu(x->m_barmodel, window, 0);
    }
    if (t_jmenu *help = jmenu_lookup(S("customhelpmenu")))
        jmenubar_addmenu(x->m_barmodel, help, 0);
}

void menubar_remove(t_menubar *x);

void menubar_insertmenus(t_menubar *x)
{
    if (x->m_installed)
        return;
    // One custom bar shows at a time: another one gives its place first.
    if (s_showing && s_showing != x)
        menubar_remove(s_showing);
    if (!s_havesaved) {
        s_savedbar = sysmenu_getbar();
        s_havesaved = true;
    }
    sysmenu_clearbar();
    menubar_build(x);
    sysmenu_setbar(jm_bar_current());
    x->m_installed = 1;
    s_showing = x;
    if (s_receiver)
        object_attach_byptr_register(x, s_receiver, S("nobox"));
}

// Puts back the bar that showed before the installation. A menubar that is not installed changes
// nothing (another one's bar may be showing).
void menubar_remove(t_menubar *x)
{
    if (!x->m_installed)
        return;
    if (s_receiver)
        object_detach_byptr(x, s_receiver);
    for (long k = 0; k < x->m_count; k++)
        clear_slot_commands(x, k);
    x->m_installed = 0;
    if (s_showing == x)
        s_showing = nullptr;
    if (!s_havesaved)
        return;
    jmenu_command_enable(S("overdrive"), 1);
    jmenu_command_enable(S("resume"), 1);
    t_jm_bar *current = sysmenu_getbar();
    if (current && current != s_savedbar)
        sysmenu_destroybar(current);
    if (s_savedbar)
        sysmenu_setbar(s_savedbar);
    else
        sysmenu_clearbar();
    s_savedbar = nullptr;
    s_havesaved = false;
}

// ---- messages -----------------------------------------------------------------------------------

void menubar_doint(t_menubar *x, t_symbol *, short argc, t_atom *argv)
{
    if (argc > 0 && atom_getlong(argv))
        menubar_insertmenus(x);
    else
        menubar_remove(x);
}

void menubar_int(t_menubar *x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n ? 1 : 0);
    defer_low(x, as_method(menubar_doint), nullptr, 1, &a);
}

void menubar_about(t_menubar *x, t_symbol *s, long argc, t_atom *argv)
{
    x->m_readingscript = 1;
    if (argc < 1) {
        object_error(&x->m_ob, "%s: bad or missing arguments", s->name);
        return;
    }
    x->m_about = gensym(atoms_text(argc, argv).c_str());
}

bool script_check(t_menubar *x, t_symbol *s, long argc, t_atom *argv, long needed, long integers)
{
    if (!x->m_readingscript) {
        object_error(&x->m_ob, "%s: not reading a script", s->name);
        return false;
    }
    bool ok = argc >= needed;
    for (long i = 0; ok && i < integers; i++)
        ok = is_long(argv + i);
    if (!ok)
        object_error(&x->m_ob, "%s: bad or missing arguments", s->name);
    return ok;
}

void add_fixed_item(t_menubar *x, long slot, long argc, t_atom *argv)
{
    t_mbslot &s = x->m_state->slots[slot];
    if (s.items)
        s.items->push_back(item_new(slot, atom_getlong(argv), atoms_text(argc - 1, argv + 1)));
}

void menubar_file(t_menubar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (script_check(x, s, argc, argv, 2, 1))
        add_fixed_item(x, 1, argc, argv);
}

void menubar_edit(t_menubar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (script_check(x, s, argc, argv, 2, 1))
        add_fixed_item(x, 2, argc, argv);
}

void menubar_menutitle(t_menubar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!script_check(x, s, argc, argv, 2, 1))
        return;
    const t_atom_long n = atom_getlong(argv);
    if (n < kFirstPatchMenu) {
        object_error(&x->m_ob, "menutitle: index must be >= %ld (was %ld)", kFirstPatchMenu, static_cast<long>(n));
        return;
    }
    if (n > x->m_count) {
        object_error(&x->m_ob, "menutitle: index must be <= %ld (was %ld)", x->m_count, static_cast<long>(n));
        return;
    }
    t_mbslot &slot = x->m_state->slots[n - 1];
    slot.inuse = 1;
    slot.title = gensym(atoms_text(argc - 1, argv + 1).c_str());
    // A second title for the menu makes it again under the new title.
    clear_slot_commands(x, n - 1);
    free_patch_menu(slot);
    slot.menu = jmenu_new(slot.menuname, slot.title, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                          nullptr);
    if (x->m_installed && slot.menu && x->m_barmodel)
        jmenubar_addmenu(x->m_barmodel, slot.menu, 0);
}

// The checks shared by `item` and `append`: the menu number in 5 ... count. Answers the slot, or
// -1 after the report.
long patch_slot(t_menubar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (argc < 3 || !is_long(argv) || !is_long(argv + 1)) {
        object_error(&x->m_ob, "%s: bad or missing arguments", s->name);
        return -1;
    }
    const t_atom_long n = atom_getlong(argv);
    if (n < kFirstPatchMenu || n > x->m_count) {
        object_error(&x->m_ob, "%s: %ld illegal as item number", s->name, static_cast<long>(n));
        return -1;
    }
    return static_cast<long>(n - 1);
}

void menubar_item(t_menubar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!x->m_readingscript) {
        object_error(&x->m_ob, "%s: not reading a script", s->name);
        return;
    }
    const long slot = patch_slot(x, s, argc, argv);
    if (slot < 0)
        return;
    t_mbslot &ms = x->m_state->slots[slot];
    if (!ms.inuse || !ms.items) {
        object_error(&x->m_ob, "item: menu %ld not initialized with menutitle message", slot + 1);
        return;
    }
    ms.items->push_back(item_new(slot, atom_getlong(argv + 1), atoms_text(argc - 2, argv + 2)));
}

void menubar_append(t_menubar *x, t_symbol *s, long argc, t_atom *argv)
{
    const long slot = patch_slot(x, s, argc, argv);
    if (slot < 0)
        return;
    t_mbslot &ms = x->m_state->slots[slot];
    if (!ms.items || !ms.inuse) {
        object_error(&x->m_ob, "append: menu %ld not initialized", slot + 1);
        return;
    }
    t_mbitem *it = item_new(slot, atom_getlong(argv + 1), atoms_text(argc - 2, argv + 2));
    ms.items->push_back(it);
    if (x->m_installed)
        add_item_entry(x, ms.menu, it);
}

void menubar_open(t_menubar *x, t_atom_long n) { x->m_openitem = n; }
void menubar_newitem(t_menubar *x, t_atom_long n) { x->m_newitem = n; }
void menubar_saveas(t_menubar *x, t_atom_long n) { x->m_saveasitem = n; }
void menubar_closeitem(t_menubar *x) { x->m_closeflag = 1; }

void menubar_end(t_menubar *x)
{
    if (sym_x()->thing == &x->m_ob)
        sym_x()->thing = nullptr;
    x->m_readingscript = 0;
}

// The entry of item `number` of menu `menu` while installed, or null. Here menu 1 is File and
// menu 2 Edit; 5 ... count are the patch's menus.
t_jmenuitem *state_entry(t_menubar *x, t_atom_long menu, t_atom_long number, t_jmenu **m)
{
    if (menu != 1 && menu != 2 && (menu < kFirstPatchMenu || menu > x->m_count))
        return nullptr;
    const long slot = static_cast<long>(menu <= 2 ? menu : menu - 1);
    *m = slot_menu(x, slot);
    t_mbslot &s = x->m_state->slots[slot];
    if (!*m || !s.items)
        return nullptr;
    for (t_mbitem *it : *s.items)
        if (it->number == number)
            return it->entry;
    return nullptr;
}

void menubar_checkitem(t_menubar *x, t_atom_long menu, t_atom_long number, t_atom_long state)
{
    t_jmenu *m = nullptr;
    if (t_jmenuitem *e = state_entry(x, menu, number, &m))
        jmenu_checkitem(m, e->i_position, state);
}

void menubar_markitem(t_menubar *x, t_atom_long menu, t_atom_long number, t_atom_long state)
{
    t_jmenu *m = nullptr;
    if (t_jmenuitem *e = state_entry(x, menu, number, &m))
        jmenu_markitem(m, e->i_position, state);
}

void menubar_enableitem(t_menubar *x, t_atom_long menu, t_atom_long number, t_atom_long state)
{
    t_jmenu *m = nullptr;
    if (t_jmenuitem *e = state_entry(x, menu, number, &m))
        jmenu_enableitem(m, e->i_position, state);
}

// One line of the script. Lines are built as atoms, never with binbuf_vinsert, whose numbers are
// only int wide (item numbers and flags above 2^31 were saved wrong).
void insert_line(t_binbuf *b, std::initializer_list<t_atom> atoms)
{
    std::vector<t_atom> line(atoms);
    binbuf_insert(b, nullptr, static_cast<long>(line.size()), line.data());
}

void insert_item(t_binbuf *b, const char *selector, const t_mbitem *it, bool withmenu)
{
    char text[1024];
    menubar_format(it->text, it->key, it->enabled, text, sizeof(text));
    if (withmenu)
        insert_line(b, {nox_atom_sym(sym_x()), nox_atom_sym(S(selector)), nox_atom_long(it->slot + 1), nox_atom_long(it->number),
                        nox_atom_sym(gensym(text))});
    else
        insert_line(b, {nox_atom_sym(sym_x()), nox_atom_sym(S(selector)), nox_atom_long(it->number), nox_atom_sym(gensym(text))});
}

// The script as messages: with the "#N" line that makes the object when it is saved in a patcher,
// without it for the editor.
void write_script(t_menubar *x, t_binbuf *b, bool header)
{
    if (header)
        insert_line(b, {nox_atom_sym(gensym("#N")), nox_atom_sym(S("menubar")), nox_atom_long(x->m_count), nox_atom_long(x->m_flags)});
    insert_line(b, {nox_atom_sym(sym_x()), nox_atom_sym(S("about")), nox_atom_sym(x->m_about)});
    if (x->m_openitem)
        insert_line(b, {nox_atom_sym(sym_x()), nox_atom_sym(S("open")), nox_atom_long(x->m_openitem)});
    if (x->m_newitem)
        insert_line(b, {nox_atom_sym(sym_x()), nox_atom_sym(S("newitem")), nox_atom_long(x->m_newitem)});
    if (x->m_saveasitem)
        insert_line(b, {nox_atom_sym(sym_x()), nox_atom_sym(S("saveas")), nox_atom_long(x->m_saveasitem)});
    if (x->m_closeflag)
        insert_line(b, {nox_atom_sym(sym_x()), nox_atom_sym(S("closeitem"))});
    for (long slot : {1L, 2L})
        if (auto *items = x->m_state->slots[slot].items)
            for (const t_mbitem *it : *items)
                insert_item(b, slot == 1 ? "file" : "edit", it, false);
    for (long k = kFirstPatchMenu - 1; k < x->m_count; k++) {
        const t_mbslot &s = x->m_state->slots[k];
        if (!s.inuse)
            continue;
        insert_line(b, {nox_atom_sym(sym_x()), nox_atom_sym(S("menutitle")), nox_atom_long(k + 1), nox_atom_sym(s.title)});
        if (s.items)
            for (const t_mbitem *it : *s.items)
                insert_item(b, "item", it, true);
    }
    insert_line(b, {nox_atom_sym(sym_x()), nox_atom_sym(S("end"))});
}

void menubar_save(t_menubar *x, t_binbuf *b)
{
    if (b)
        write_script(x, b, true);
}

// The script as the editor shows it: without the "#N" line.
std::string script_text(t_menubar *x)
{
    t_binbuf *b = binbuf_new();
    if (!b)
        return std::string();
    write_script(x, b, false);
    std::string out;
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    if (h && binbuf_totext(b, h, &size) == 0)
        out.assign(*h, static_cast<size_t>(size));
    if (h)
        sysmem_freehandle(h);
    object_free(b);
    return out;
}

typedef long (*t_editfn)(t_object *editor, t_object *box, const char *title, const char *text, char **result);

void menubar_dblclick(t_menubar *x)
{
    t_noxclass *c = class_getifloaded(S("nobox"), S(MENUBAR_EDITOR_CLASS));
    if (!c)
        return;
    auto *editor = static_cast<t_object *>(object_new(S("nobox"), S(MENUBAR_EDITOR_CLASS)));
    if (!editor)
        return;
    t_object *box = nullptr;
    object_obex_lookup(&x->m_ob, gensym("#B"), &box);
    const std::string text = script_text(x);
    char *result = nullptr;
    auto fn = reinterpret_cast<t_editfn>(reinterpret_cast<void (*)(void)>(zgetfn(editor, S("edit"))));
    if (fn && fn(editor, box, "menubar script", text.c_str(), &result) == 0 && result)
        menubar_edited(&x->m_ob, result);
    if (result)
        sysmem_freeptr(result);
    object_free(editor);
}

void menubar_stop(t_menubar *x) { menubar_remove(x); }

void menubar_dorestore(t_menubar *x, t_symbol *, short, t_atom *) { menubar_remove(x); }

void send_to(t_object *to, const char *message)
{
    if (to && zgetfn(to, S(message)))
        object_method_typed(to, S(message), 0, nullptr, nullptr);
}

// The window object's document, to which the default Save and Save As go.
void send_to_target(const char *message)
{
    t_object *window = jmenu_gettargetwind();
    if (!window || !zgetfn(window, S("getassoc")))
        return;
    send_to(static_cast<t_object *>(object_method(window, S("getassoc"))), message);
}

void menubar_out(t_menubar *x, long slot, t_atom_long n)
{
    if (slot < x->m_count && x->m_state->slots[slot].outlet)
        outlet_int(x->m_state->slots[slot].outlet, n);
}

void menubar_notify(t_menubar *x, t_symbol *, t_symbol *msg, void *, void *data)
{
    if (msg == S("itemchosen")) {
        auto found = x->m_state->itemtable.find(static_cast<t_jmenuitem *>(data));
        if (found == x->m_state->itemtable.end())
            return;
        t_mbitem *it = found->second;
        if (it->slot < kSlots && x->m_state->slots[it->slot].inuse)
            menubar_out(x, static_cast<long>(it->slot), it->number);
    } else if (msg == S("customabout")) {
        menubar_out(x, 0, 1);
    } else if (msg == S("customnew")) {
        if (x->m_newitem)
            menubar_out(x, 1, x->m_newitem);
        else
            send_to(S("nox")->thing, "newjpatcher");
    } else if (msg == S("customopen")) {
        if (x->m_openitem)
            menubar_out(x, 1, x->m_openitem);
        else
            send_to(S("nox")->thing, "jopen");
    } else if (msg == S("customsaveas")) {
        if (x->m_saveasitem)
            menubar_out(x, 1, x->m_saveasitem);
        else
            send_to_target("windsaveas");
    } else if (msg == S("customsave")) {
        if (x->m_saveasitem)
            menubar_out(x, 1, x->m_saveasitem - 1);
        else
            send_to_target("windsave");
    } else if (msg == S("backtonox")) {
        defer_low(x, as_method(menubar_dorestore), nullptr, 0, nullptr);
    } else if (msg == S("windowmenuindex")) {
        menubar_out(x, 3, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(data)));
    }
}

void menubar_assist(t_menubar *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1) {
        strncpy_zero(text, "1 Enables Menus, 0 Disables Menus", ASSIST_STRING_MAXSIZE);
        return;
    }
    if (index < 0 || index >= x->m_count)
        return;
    t_symbol *title = x->m_state->slots[index].title;
    if (title && title->name[0])
        snprintf(text, ASSIST_STRING_MAXSIZE, "%s Menu Item Index Chosen", title->name);
    else
        snprintf(text, ASSIST_STRING_MAXSIZE, "Menu %ld Item Index Chosen", index + 1);
}

void *menubar_new(t_atom_long count, t_atom_long flags)
{
    auto *x = static_cast<t_menubar *>(object_alloc(s_menubar_class));
    if (!x)
        return nullptr;
    x->m_count = static_cast<long>(count < kMinMenus ? kMinMenus : internals_capcount(&x->m_ob, "menu count", count, kSlots));
    x->m_flags = static_cast<long>(flags);
    menubar_defaults(x);
    x->m_closeflag = 1;
    x->m_state = new t_mbstate();
    menubar_makeoutlets(x);
    menubar_init(x);
    // The script lines that follow in a patcher file reach the new menubar.
    sym_x()->thing = &x->m_ob;
    return x;
}

void menubar_free(t_menubar *x)
{
    // A later "#X" line must not reach a menubar freed before its script's end.
    if (sym_x()->thing == &x->m_ob)
        sym_x()->thing = nullptr;
    menubar_remove(x);
    if (x->m_barmodel)
        object_free(x->m_barmodel);
    x->m_barmodel = nullptr;
    menubar_destroy(x);
    delete x->m_state;
    x->m_state = nullptr;
}

// ---- the receiver -------------------------------------------------------------------------------

struct t_mbreceiver {
    t_object r_ob;
};

void mbreceiver_anything(t_mbreceiver *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1)
        return;
    object_notify(x, S("itemchosen"), jmenuitem_fromid(atom_getlong(argv)));
}

void mbreceiver_customitem(t_mbreceiver *x, t_symbol *s, long argc, t_atom *)
{
    if (argc < 1)
        return;
    object_notify(x, s, nullptr);
}

void mbreceiver_windowmenuindex(t_mbreceiver *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1)
        return;
    object_notify(x, S("windowmenuindex"), reinterpret_cast<void *>(static_cast<t_ptr_int>(atom_getlong(argv))));
}

} // namespace

// ---- item texts ---------------------------------------------------------------------------------

void menubar_parse(const char *given, t_symbol **text, char *key, char *enabled)
{
    std::string t = given ? given : "";
    char on = 1;
    if (!t.empty() && t[0] == '(') {
        on = 0;
        t.erase(0, 1);
    }
    char k = 0;
    const size_t n = t.size();
    if (n > 2 && t[n - 2] == '/' && std::isgraph(static_cast<unsigned char>(t[n - 1]))) {
        k = t[n - 1];
        t.erase(n - 2);
    }
    if (text)
        *text = gensym(t.c_str());
    if (key)
        *key = k;
    if (enabled)
        *enabled = on;
}

void menubar_format(t_symbol *text, char key, char enabled, char *out, long size)
{
    if (!out || size <= 0)
        return;
    std::string t = enabled ? "" : "(";
    t += text ? text->name : "";
    if (key) {
        t += '/';
        t += key;
    }
    strncpy_zero(out, t.c_str(), size);
}

void menubar_edited(t_object *ob, const char *text)
{
    if (!ob || object_classname(ob) != S("menubar"))
        return;
    auto *x = reinterpret_cast<t_menubar *>(ob);
    const bool was = x->m_installed != 0;
    if (was)
        menubar_remove(x);
    t_object *saved = sym_x()->thing;
    sym_x()->thing = &x->m_ob;
    menubar_destroy(x);
    menubar_defaults(x);
    menubar_init(x);
    x->m_readingscript = 0;
    if (text && *text) {
        if (t_binbuf *b = binbuf_new()) {
            std::string copy(text); // binbuf_text reads through a handle to writable text
            char *p = copy.data();
            binbuf_text(b, &p, static_cast<long>(copy.size()));
            binbuf_eval(b, 0, nullptr, nullptr);
            object_free(b);
        }
    }
    if (sym_x()->thing == &x->m_ob)
        sym_x()->thing = saved == &x->m_ob ? nullptr : saved;
    x->m_readingscript = 0;
    if (was)
        menubar_insertmenus(x);
}

// ---- the box editor class -------------------------------------------------------------------------

namespace {

t_menubar_editfn s_editor = nullptr;
t_noxclass *s_editor_class = nullptr;

void *editor_new(void) { return s_editor_class ? object_alloc(s_editor_class) : nullptr; }

long editor_edit(t_object *, t_object *box, const char *title, const char *text, char **result)
{
    return s_editor ? s_editor(box, title, text, result) : -1;
}

void register_editor()
{
    if (s_editor_class || !s_editor || !s_menubar_class)
        return;
    t_noxclass *c = class_new(MENUBAR_EDITOR_CLASS, as_method(editor_new), nullptr, sizeof(t_object), nullptr, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(editor_edit), "edit", atomtype_private, 0);
    class_register(S("nobox"), c);
    s_editor_class = c;
}

} // namespace

void menubar_seteditor(t_menubar_editfn fn)
{
    s_editor = fn;
    register_editor();
}

void menubar_initclass(void)
{
    if (s_menubar_class)
        return;
    t_noxclass *c = class_new("menubar", as_method(menubar_new), as_method(menubar_free), sizeof(t_menubar), nullptr,
                              atomtype_deflong, atomtype_deflong, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(menubar_int), "int", atomtype_long, 0);
    class_addmethod(c, as_method(menubar_about), "about", atomtype_gimme, 0);
    class_addmethod(c, as_method(menubar_about), "apple", atomtype_gimme, 0);
    class_addmethod(c, as_method(menubar_file), "file", atomtype_gimme, 0);
    class_addmethod(c, as_method(menubar_edit), "edit", atomtype_gimme, 0);
    class_addmethod(c, as_method(menubar_menutitle), "menutitle", atomtype_gimme, 0);
    class_addmethod(c, as_method(menubar_item), "item", atomtype_gimme, 0);
    class_addmethod(c, as_method(menubar_append), "append", atomtype_gimme, 0);
    class_addmethod(c, as_method(menubar_open), "open", atomtype_long, 0);
    class_addmethod(c, as_method(menubar_newitem), "newitem", atomtype_long, 0);
    class_addmethod(c, as_method(menubar_saveas), "saveas", atomtype_long, 0);
    class_addmethod(c, as_method(menubar_closeitem), "closeitem", 0);
    class_addmethod(c, as_method(menubar_end), "end", 0);
    class_addmethod(c, as_method(menubar_checkitem), "checkitem", atomtype_long, atomtype_long, atomtype_long, 0);
    class_addmethod(c, as_method(menubar_markitem), "markitem", atomtype_long, atomtype_long, atomtype_long, 0);
    class_addmethod(c, as_method(menubar_enableitem), "enableitem", atomtype_long, atomtype_long, atomtype_long, 0);
    class_addmethod(c, as_method(menubar_save), "save", atomtype_private, 0);
    class_addmethod(c, as_method(menubar_dblclick), "dblclick", atomtype_private, 0);
    class_addmethod(c, as_method(menubar_stop), "stop", atomtype_private, 0);
    class_addmethod(c, as_method(menubar_notify), "notify", atomtype_private, 0);
    class_addmethod(c, as_method(menubar_assist), "assist", atomtype_private, 0);
    class_register(S("box"), c);
    s_menubar_class = c;

    t_noxclass *r = class_new("mbreceiver", nullptr, nullptr, sizeof(t_mbreceiver), nullptr, 0);
    if (!r)
        return;
    class_addmethod(r, as_method(mbreceiver_anything), "anything", atomtype_gimme, 0);
    for (const char *n : {"customabout", "customnew", "customopen", "customclose", "customsaveas", "customsave",
                          "backtonox"})
        class_addmethod(r, as_method(mbreceiver_customitem), n, atomtype_gimme, 0);
    class_addmethod(r, as_method(mbreceiver_windowmenuindex), "windowmenuindex", atomtype_gimme, 0);
    class_register(S("nobox"), r);
    s_receiver = static_cast<t_object *>(object_alloc(r));
    if (s_receiver)
        S("menubar")->thing = s_receiver;
    register_editor();
}
