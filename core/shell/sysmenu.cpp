// The older menu interface over the native menu layer (see sysmenu.h).
#include "core/shell/sysmenu.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/shell/jcommand.h"
#include "core/shell/post.h"

t_jm *sysmenu_new(long id, const char *title)
{
    return jm_new(id, title);
}
void sysmenu_dispose(t_jm *menu)
{
    jm_delete(menu);
}
void sysmenu_insert(t_jm *menu, long position)
{
    jm_insertmenu(menu, position);
}
void sysmenu_insertsubmenu(t_jm *menu)
{
    jm_insertmenu(menu, -1);
}
t_jm_bar *sysmenu_getbar(void)
{
    return jm_getbar();
}
void sysmenu_setbar(t_jm_bar *bar)
{
    jm_setbar(bar);
}
void sysmenu_clearbar(void)
{
    jm_setbar(nullptr);
}
void sysmenu_destroybar(t_jm_bar *bar)
{
    jm_destroybar(bar);
}
void sysmenu_appendrawitem(t_jm *menu, const char *text)
{
    jm_appenditem(menu, text);
}

void sysmenu_appenditem(t_jm *menu, const char *text)
{
    if (!menu) return;
    const char *t = text ? text : "";
    size_t n = strlen(t);
    // Texts like "Open/O" (second-to-last character "/", first not a digit) are appended
    // unchanged; "1/O" or "Quit" take the text rule.
    if (n >= 2 && t[n - 2] == '/' && !isdigit(static_cast<unsigned char>(t[0]))) {
        jm_appenditem(menu, t);
        return;
    }
    // A placeholder item is appended first, then renamed through the text rule. It is the last
    // item, so the item count after appending is its 1-based position.
    jm_appenditem(menu, "C");
    sysmenu_processitemtext(menu, jm_itemcount(menu), t);
}

void sysmenu_appendseparator(t_jm *menu)
{
    jm_appendseparator(menu);
}
void sysmenu_deleteitem(t_jm *menu, long position)
{
    jm_deleteitem(menu, position);
}
void sysmenu_deleteallitems(t_jm *menu)
{
    jm_deleteallitems(menu);
}
long sysmenu_itemcount(t_jm *menu)
{
    return jm_itemcount(menu);
}
void sysmenu_settext(t_jm *menu, long position, const char *text)
{
    jm_settext(menu, position, text);
}
void sysmenu_gettext(t_jm *menu, long position, char *text)
{
    jm_gettext(menu, position, text, SYSMENU_TEXTMAX);
}
void sysmenu_gettitle(t_jm *menu, char *text)
{
    jm_gettitle(menu, text, SYSMENU_TEXTMAX);
}
void sysmenu_setitem(t_jm *menu, long position, long enabled)
{
    jm_setitem(menu, position, enabled);
}
void sysmenu_checkitem(t_jm *menu, long position, long checked)
{
    jm_checkitem(menu, position, checked);
}
long sysmenu_getcheck(t_jm *menu, long position, long *checked)
{
    return jm_getcheck(menu, position, checked);
}
void sysmenu_setheader(t_jm *menu, long position, long flag)
{
    jm_setheader(menu, position, flag);
}
void sysmenu_cmdid_set(t_jm *menu, long position, t_atom_long id)
{
    jm_setcmdid(menu, position, id);
}
void sysmenu_assignsubmenu(t_jm *menu, long position, t_jm *submenu)
{
    jm_assignsubmenu(menu, position, submenu);
}
// The code is ignored: each menu holds one reference, whatever position is given.
void sysmenu_setreference(t_jm *menu, long, void *record)
{
    jm_setreference(menu, record);
}
void *sysmenu_getreference(t_jm *menu, long)
{
    return jm_getreference(menu);
}
short sysmenu_getid(t_jm *menu)
{
    // The native id is narrowed to short for the old interface.
    return static_cast<short>(jm_getid(menu));
}
short sysmenu_gethelp(void)
{
    // No help menu is offered: the answer is always -1.
    return -1;
}

void sysmenu_setshortcut(t_jm *menu, t_atom_long id, long, long kind, long key, long modifiers, long function,
                         long glyph)
{
    // The "del" record keeps key 9 (as stored), but its glyph names the Delete key, which is the key
    // the user presses: key 9 alone would be Tab.
    if (kind == JSHORTCUT_CHAR && glyph == JSHORTCUT_DELGLYPH) key = JM_KEY_DELETE;
    // Only character and function shortcuts reach the native menu; the glyph matters only for the
    // Delete case above.
    if (kind == JSHORTCUT_CHAR || kind == JSHORTCUT_FUNCTION)
        jm_setshortcut(menu, id, kind, key, modifiers, function);
}

t_atom_long sysmenu_cmdid_popup(t_jm *menu, long top, long left, long item)
{
    // Both popups pass (top, left) in that order, though the two take their coordinates in
    // opposite order. The 1 here and the 0 below select whether the command id or the position is
    // answered.
    return jm_popup(menu, nullptr, top, left, 1, item);
}

long sysmenu_popup(t_jm *menu, long left, long top, long item)
{
    return jm_popup(menu, nullptr, top, left, 0, item);
}

void sysmenu_copyitems(void)
{
    jm_copyitems();
}
void sysmenu_setfont(void)
{
    // Font setting is reported as a program bug and otherwise ignored; sysmenu_getnew reports an
    // error and answers 0.
    bug("sysmenu_setfont: no longer supported");
}

long sysmenu_getnew(void)
{
    error("sysmenu_getnew: no longer supported");
    return 0;
}

void sysmenu_setrawtext(t_jm *menu, long position, const char *text)
{
    jm_settext(menu, position, text);
}

void sysmenu_insertitem(t_jm *menu, long position, const char *text)
{
    // Positions 0 through the item count are accepted: with 3 items, position 3 adds item 4 and
    // position 0 adds item 1. Any other position, or a null menu, does nothing.
    if (!menu || position < 0 || position > jm_itemcount(menu)) return;
    jm_insertitem(menu, "C", position);
    sysmenu_processitemtext(menu, position + 1, text);
}

long sysmenu_deleteitemsfrom(t_jm *menu, long position)
{
    // Below 1 the loop could never end, since the item count is never less than such a position.
    if (position < 1) return jm_itemcount(menu);
    // The same position is deleted again and again because later items move up: 5 items from
    // position 3 deletes three times and answers 2.
    while (jm_itemcount(menu) >= position)
        jm_deleteitem(menu, position);
    return jm_itemcount(menu);
}

void sysmenu_processitemtext(t_jm *menu, long position, const char *text)
{
    // The new text is built in a copy: the caller's buffer may have no room for one more byte.
    std::string t = text ? text : "";
    // An empty text becomes one blank; "-Mute" becomes " -Mute", while a lone "-" stays as it is.
    if (t.empty())
        t = " ";
    else if (t.size() > 1 && t[0] == '-')
        t.insert(t.begin(), ' ');
    jm_settext(menu, position, t.c_str());
}

// Marks and icon indexes are accepted and dropped, and no menu is ever found by id.
void sysmenu_setmark(t_jm *, long, long) {}
void sysmenu_cmdid_seticonindex(t_atom_long, long) {}
void *sysmenu_menufromid(void)
{
    return nullptr;
}

void sysmenu_init(void) {}
void sysmenu_setcmd(void) {}
void sysmenu_delete(void) {}
void sysmenu_deletemh(void) {}
void sysmenu_cmdid_settext(void) {}
void sysmenu_cmdid_check(void) {}
void sysmenu_cmdid_getcheck(void) {}
void sysmenu_seticon(void) {}
void *sysmenu_getnewbar(void)
{
    return nullptr;
}
long sysmenu_getmark(void)
{
    return 0;
}
void sysmenu_appendaccessories(void) {}
long sysmenu_getcmd(void)
{
    return 0;
}
void sysmenu_cmdid_enable(void) {}
void sysmenu_cmdid_setcmd(void) {}
void sysmenu_cmdid_gettext(void) {}
void sysmenu_cmdid_delete(void) {}
void sysmenu_setcmdmod(void) {}
void sysmenu_installupdatehandler(void) {}
