// The native menu layer, data side (see jm.h).
#include "core/shell/jm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <unicode/uchar.h>

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jcommand.h"

using nox_kernel_internal::as_method;

// Keeps native menus and one menu bar model in memory. Menus are kernel objects of class "_jm",
// and the m_items list of a menu holds item records of that same type. A bar model collects the
// menus inserted into it, the command ids found in their items and one key press per id.
// s_jm_current is the model that jm_insertmenu and define_keypress write to, and s_mainmenu is the
// model handed to the toolkit hook; jm_setbar, jm_destroybar and jm_free keep these two pointers
// and their contents in step. The interface layer installs its hooks with jm_settoolkithooks and
// reads models back through the jm_bar_* getters.
struct _jm_bar {
    // Kept in first-found order, so index i of jm_bar_getcommandid is the i-th distinct id met.
    // addid checks uniqueness with a linear search.
    std::vector<t_atom_long> cmdids; // no duplicates
    // Only the first count slots are in use. forget_menu sets the slots it vacates back to null.
    t_jm *menus[JM_MAXMENUS] = {};
    long count = 0;
    // The menu titled "<apple>". It is held apart from menus and never counts toward count or
    // JM_MAXMENUS.
    t_jm *appmenu = nullptr;
    // At most one key press per command id, because define_keypress keeps the first one it is
    // given.
    std::unordered_map<t_atom_long, t_jm_keypress> keypresses;
};

namespace
{

t_noxclass *s_jm_class = nullptr;
// Created on demand by ensure_model and set to null by jm_setbar(nullptr) or jm_destroybar.
// Callers must expect null.
t_jm_bar *s_jm_current = nullptr; // the current model
// Either equal to s_jm_current or a model the caller kept after clearing. jm_getbar prefers it.
t_jm_bar *s_mainmenu = nullptr;   // the model the toolkit shows as its main menu
// All null until jm_settoolkithooks runs, so every use checks the hook it needs before calling it.
t_jm_toolkithooks s_toolkit = {};

// A freed menu leaves the bar models that show it, so that they never hold a freed menu.
void forget_menu(t_jm_bar *bar, t_jm *x)
{
    // Models are created lazily, so either of the two bar pointers may still be null when a menu
    // is freed.
    if (!bar) return;
    if (bar->appmenu == x) bar->appmenu = nullptr;
    // Compacts the array in place while keeping order. Example: menus [A, X, B] with count 3
    // become [A, B, null] with count 2.
    long k = 0;
    for (long i = 0; i < bar->count; i++)
        if (bar->menus[i] != x) bar->menus[k++] = bar->menus[i];
    // Clears the slots left behind so that jm_bar_getmenu never returns a stale pointer past
    // count.
    for (long i = k; i < bar->count; i++)
        bar->menus[i] = nullptr;
    bar->count = k;
}

void jm_free(t_jm *x)
{
    // Only the current model and the main-menu model are searched for the menu.
    forget_menu(s_jm_current, x);
    // Skipped when both pointers name the same model, because that model was already cleaned by
    // the line above.
    if (s_mainmenu != s_jm_current) forget_menu(s_mainmenu, x);
    if (x->m_items) object_free(x->m_items); // frees the items
}

t_noxclass *jm_class()
{
    // The class is built once on first use. Both jm_initclass and jm_make reach it through this
    // function.
    if (!s_jm_class) {
        t_noxclass *c = class_new("_jm", nullptr, as_method(jm_free), sizeof(t_jm), nullptr, 0);
        class_register(gensym("nobox"), c);
        s_jm_class = c;
    }
    return s_jm_class;
}

t_symbol *textsym(const char *text)
{
    // A null text becomes the empty symbol, so m_text is never null for records made here.
    return gensym(text ? text : "");
}

// A bare record: enabled, unchecked, no submenu, no reference.
t_jm *jm_make(const char *text, bool withitems)
{
    t_noxclass *c = jm_class();
    // Returns null when the class could not be built or the allocation fails. Every caller checks
    // the result.
    auto *x = c ? static_cast<t_jm *>(object_alloc(c)) : nullptr;
    if (!x) return nullptr;
    // Only menus own an item list. Items get null, and every list operation in this file rejects a
    // record without one.
    x->m_items = withitems ? linklist_new() : nullptr;
    x->m_text = textsym(text);
    x->m_enabled = 1;
    return x;
}

t_jm *item_at(t_jm *menu, long position)
{
    // Positions are 1-based. Example: with 3 items, position 1 reads list index 0, and positions 0
    // and 4 give null.
    if (!menu || !menu->m_items || position < 1 || position > linklist_getsize(menu->m_items)) return nullptr;
    return static_cast<t_jm *>(linklist_getindex(menu->m_items, position - 1));
}

void copytext(t_symbol *s, char *text, long size)
{
    // A null buffer or a size of 0 or less leaves the buffer untouched. Any other size always ends
    // the copy with a terminating 0.
    if (!text || size <= 0) return;
    const char *src = s ? s->name : "";
    // Truncates so the terminator still fits. Example: with size 4 and text "hello", the copy is
    // "hel" followed by 0.
    size_t n = std::min(strlen(src), static_cast<size_t>(size - 1));
    memcpy(text, src, n);
    text[n] = 0;
}

void ensure_model()
{
    // Creates the model the first time a native menu or a bar menu needs one.
    if (!s_jm_current) s_jm_current = new _jm_bar;
}

void addid(t_jm_bar *bar, t_atom_long id)
{
    // Duplicate ids are dropped, so a command reached through several menus is listed once.
    if (std::find(bar->cmdids.begin(), bar->cmdids.end(), id) == bar->cmdids.end()) bar->cmdids.push_back(id);
}

// The ids of a menu's items; an item without an id brings those of its submenu. A menu met twice
// on one descent (a submenu that leads back up) is not walked again.
void collect_ids(t_jm_bar *bar, t_jm *menu, std::unordered_set<t_jm *> &seen)
{
    // Only the menus on the current descent path are kept in seen. A menu reached by two separate
    // paths is walked on each path, and addid removes the duplicate ids.
    if (!menu || !menu->m_items || !seen.insert(menu).second) return;
    long n = linklist_getsize(menu->m_items);
    for (long i = 0; i < n; i++) {
        auto *item = static_cast<t_jm *>(linklist_getindex(menu->m_items, i));
        if (!item) continue;
        if (item->m_cmdid)
            addid(bar, item->m_cmdid);
        else if (item->m_submenu)
            collect_ids(bar, item->m_submenu, seen);
    }
    // Taken out again on return, so the set only ever holds the chain that leads to the current
    // menu.
    seen.erase(menu);
}

long lowered(long key)
{
    // ASCII letters are lowered with the C library. Example: 'A' (65) becomes 'a' (97), and a
    // digit stays as it is.
    if (key >= 0 && key <= 127)
        return std::isalpha(static_cast<int>(key)) ? std::tolower(static_cast<int>(key)) : key;
    // Above ASCII, Unicode's own case mapping (through ICU), whatever the process's locale.
    if (key > 127 && key <= 0x10FFFF && u_isalpha(static_cast<UChar32>(key)))
        return static_cast<long>(u_tolower(static_cast<UChar32>(key)));
    // Values that are negative, above U+10FFFF or not letters come back unchanged.
    return key;
}

void define_keypress(t_atom_long id, long kind, long key, long modifiers, long function)
{
    t_jm_bar *bar = s_jm_current;
    if (!bar) return;
    // Lowered first, so a shortcut given as 'S' and one given as 's' map to the same key code.
    key = lowered(key);
    // A later definition for the same id is ignored entirely, even when its key or modifiers
    // differ.
    if (bar->keypresses.count(id)) return; // the first definition wins
    long code = key;
    // Function keys get their own code range. Example: function 3 gives JM_KEY_F1 + 2.
    if (kind == JSHORTCUT_FUNCTION) code = JM_KEY_F1 + function - 1;
    long mods = 0;
    if (modifiers & JSHORTCUT_SHIFT) mods |= JM_KEYMOD_SHIFT;
    if (modifiers & JSHORTCUT_CONTROL) mods |= JM_KEYMOD_CONTROL;
    if (modifiers & JSHORTCUT_ALT) mods |= JM_KEYMOD_ALT;
    // A character shortcut always carries the command modifier, in addition to any shift, control
    // or alt it was given.
    if (kind == JSHORTCUT_CHAR) mods |= JM_KEYMOD_COMMAND;
    // textchar takes the same value as the key code.
    bar->keypresses[id] = t_jm_keypress{code, mods, code};
}

} // namespace

void jm_initclass(void)
{
    jm_class();
}

// ---- native menus ----------------------------------------------------------------------------------

t_jm *jm_new(long, const char *text)
{
    // Creating any native menu makes sure a current model exists, even before any menu is inserted
    // into a bar.
    ensure_model();
    return jm_make(text, true);
}

void jm_delete(t_jm *menu)
{
    if (menu) object_free(menu);
}

void jm_appenditem(t_jm *menu, const char *text)
{
    if (!menu || !menu->m_items) return;
    if (t_jm *item = jm_make(text, false)) linklist_append(menu->m_items, item);
}

void jm_appendseparator(t_jm *menu)
{
    if (!menu || !menu->m_items) return;
    // A separator is an ordinary item record with empty text and m_separator set to 1.
    if (t_jm *item = jm_make("", false)) {
        item->m_separator = 1;
        linklist_append(menu->m_items, item);
    }
}

void jm_insertitem(t_jm *menu, const char *text, long position)
{
    // Unlike the other position calls, this one accepts 0 through count, because it names the slot
    // before which the item goes. Example: position 0 puts the item first, as item 1.
    if (!menu || !menu->m_items || position < 0 || position > linklist_getsize(menu->m_items)) return;
    if (t_jm *item = jm_make(text, false)) linklist_insertindex(menu->m_items, item, position);
}

void jm_deleteitem(t_jm *menu, long position)
{
    // Checks the 1-based position with item_at, then deletes at the matching 0-based list index.
    if (item_at(menu, position)) linklist_deleteindex(menu->m_items, position - 1);
}

void jm_deleteallitems(t_jm *menu)
{
    if (menu && menu->m_items) linklist_clear(menu->m_items);
}

long jm_itemcount(t_jm *menu)
{
    // Answers 0 for null, and for an item record, which has no list of its own.
    return menu && menu->m_items ? static_cast<long>(linklist_getsize(menu->m_items)) : 0;
}

t_jm *jm_getitem(t_jm *menu, long position)
{
    return item_at(menu, position);
}

void jm_settext(t_jm *menu, long position, const char *text)
{
    if (t_jm *item = item_at(menu, position)) item->m_text = textsym(text);
}

void jm_gettext(t_jm *menu, long position, char *text, long size)
{
    t_jm *item = item_at(menu, position);
    copytext(item ? item->m_text : nullptr, text, size);
}

void jm_gettitle(t_jm *menu, char *text, long size)
{
    copytext(menu ? menu->m_text : nullptr, text, size);
}

void jm_setitem(t_jm *menu, long position, long enabled)
{
    if (t_jm *item = item_at(menu, position)) item->m_enabled = enabled ? 1 : 0;
}

void jm_checkitem(t_jm *menu, long position, long checked)
{
    if (t_jm *item = item_at(menu, position)) item->m_checked = checked ? 1 : 0;
}

long jm_getcheck(t_jm *menu, long position, long *checked)
{
    t_jm *item = item_at(menu, position);
    // Answers 0 both for an unchecked item and for a missing one. The out-parameter is written
    // only when the item exists.
    long value = item ? item->m_checked : 0;
    if (checked && item) *checked = value;
    return value;
}

void jm_setheader(t_jm *menu, long position, long flag)
{
    if (t_jm *item = item_at(menu, position)) item->m_header = flag ? 1 : 0;
}

void jm_setcmdid(t_jm *menu, long position, t_atom_long id)
{
    if (t_jm *item = item_at(menu, position)) item->m_cmdid = id;
}

void jm_assignsubmenu(t_jm *menu, long position, t_jm *submenu)
{
    if (t_jm *item = item_at(menu, position)) item->m_submenu = submenu;
}

void jm_setreference(t_jm *menu, void *record)
{
    if (menu) menu->m_reference = record;
}

void *jm_getreference(t_jm *menu)
{
    return menu ? menu->m_reference : nullptr;
}
t_atom_long jm_getid(t_jm *menu)
{
    return menu ? menu->m_cmdid : 0;
}
long jm_gethelp(void)
{
    return -1;
}
void jm_copyitems(void) {}
void jm_sethelptext(void) {}
void jm_dump(void) {}

// ---- the menu bar ------------------------------------------------------------------------------------

void jm_insertmenu(t_jm *menu, long position)
{
    // Apart from the -1 check, the position value plays no part: the menu is always appended or
    // made the app menu.
    if (!menu || position == -1) return;
    ensure_model();
    t_jm_bar *bar = s_jm_current;
    // The title is compared as an interned symbol, so only the exact text "<apple>" matches.
    if (menu->m_text == gensym("<apple>")) {
        bar->appmenu = menu;
    } else {
        // Once the bar is full, the menu is neither stored nor scanned for command ids.
        if (bar->count >= JM_MAXMENUS) return; // a full bar takes no more
        bar->menus[bar->count++] = menu;
    }
    // A new seen set is used for each insertion, so ids are gathered from the full submenu tree of
    // this menu.
    std::unordered_set<t_jm *> seen;
    collect_ids(bar, menu, seen);
}

void jm_setbar(t_jm_bar *bar)
{
    // If the main menu was the current model and a different model takes over, the toolkit's main
    // menu is cleared first so it never keeps showing the old model.
    if (s_jm_current && s_jm_current != bar && s_mainmenu == s_jm_current) {
        s_mainmenu = nullptr;
        if (s_toolkit.setmainmenu) s_toolkit.setmainmenu(nullptr);
    }
    if (!bar) {
        // Clearing the bar: the next menu inserted starts a new model, so that a bar kept by the
        // caller (sysmenu_getbar before sysmenu_clearbar) is never added to.
        s_jm_current = nullptr;
        return;
    }
    // The same model becomes both the main menu and the current model, then is handed to the
    // toolkit.
    s_mainmenu = bar;
    s_jm_current = bar;
    if (s_toolkit.setmainmenu) s_toolkit.setmainmenu(bar);
}

t_jm_bar *jm_getbar(void)
{
    // Falls back to the current model when no main menu is shown, for example before the first
    // jm_setbar.
    return s_mainmenu ? s_mainmenu : s_jm_current;
}

void jm_destroybar(t_jm_bar *bar)
{
    if (!bar) return;
    // The toolkit stops showing the model before it is deleted.
    if (s_mainmenu == bar) {
        s_mainmenu = nullptr;
        if (s_toolkit.setmainmenu) s_toolkit.setmainmenu(nullptr);
    }
    if (s_jm_current == bar) s_jm_current = nullptr;
    // The destroyed hook runs while the model is still valid, so it may read the model through the
    // jm_bar_* getters.
    if (s_toolkit.destroyed) s_toolkit.destroyed(bar);
    delete bar;
}

void jm_shutdown(void)
{
    // Only the current model is deleted here.
    if (s_jm_current) jm_destroybar(s_jm_current);
}

void jm_setshortcut(t_jm *, t_atom_long id, long kind, long key, long modifiers, long function)
{
    // The menu argument is not used; the key press is stored in the current model, if there is
    // one.
    define_keypress(id, kind, key, modifiers, function);
}

namespace
{
// Set by the menu module through jm_setupdatehook. Null means popups are shown without an update
// pass.
void (*s_updatehook)(t_jm *) = nullptr;
}

void jm_setupdatehook(void (*fn)(t_jm *menu))
{
    s_updatehook = fn;
}

long jm_popup(t_jm *menu, void *window, long first, long second, long want_id, long)
{
    // Without a popup hook the call answers 0, the same value as "nothing chosen".
    if (!menu || !s_toolkit.popup) return 0;
    // The entries are brought in step before the menu shows, as for the menu bar's menus.
    if (s_updatehook) s_updatehook(menu);
    return s_toolkit.popup(menu, window, first, second, want_id);
}

void jm_settoolkithooks(const t_jm_toolkithooks *hooks)
{
    // A null pointer resets every hook to null, so later calls fall back to their no-hook
    // behaviour.
    s_toolkit = hooks ? *hooks : t_jm_toolkithooks{};
}

t_jm_bar *jm_bar_current(void)
{
    return s_jm_current;
}
long jm_bar_menucount(t_jm_bar *bar)
{
    return bar ? bar->count : 0;
}
t_jm *jm_bar_getmenu(t_jm_bar *bar, long index)
{
    // Bar indices are 0-based, unlike item positions. An index outside 0 through count - 1 gives
    // null.
    return bar && index >= 0 && index < bar->count ? bar->menus[index] : nullptr;
}
t_jm *jm_bar_getappmenu(t_jm_bar *bar)
{
    return bar ? bar->appmenu : nullptr;
}
long jm_bar_commandcount(t_jm_bar *bar)
{
    return bar ? static_cast<long>(bar->cmdids.size()) : 0;
}

t_atom_long jm_bar_getcommandid(t_jm_bar *bar, long index)
{
    // Answers 0 for a bad index, so a real id of 0 cannot be told apart from a miss.
    return bar && index >= 0 && index < static_cast<long>(bar->cmdids.size()) ? bar->cmdids[index] : 0;
}

long jm_bar_getkeypress(t_jm_bar *bar, t_atom_long id, t_jm_keypress *out)
{
    if (!bar) return 0;
    auto found = bar->keypresses.find(id);
    if (found == bar->keypresses.end()) return 0;
    // out may be null when the caller only wants to know whether a key press exists.
    if (out) *out = found->second;
    return 1;
}
