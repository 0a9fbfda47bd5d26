/* The native menu layer, data side: native menus and items (class "_jm", name space "nobox") and
 * the menu bar model that collects the bar's menus, their command ids and the key presses of the
 * ids. The interface layer shows the model as the toolkit's main menu and builds popups from it;
 * it installs itself through jm_settoolkithooks. Items are addressed by 1-based position; a call
 * with a position outside 1 … count does nothing (a getter then reports nothing or 0).
 *
 * Main thread only. C-compatible. */
#ifndef NOX_SHELL_JM_H
#define NOX_SHELL_JM_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;

typedef struct _jm {
    t_object m_ob;
    struct _linklist *m_items; /* the items of a menu, owned */
    t_symbol *m_text;          /* a menu's title, an item's text */
    char m_separator;
    char m_enabled;
    char m_checked;
    char m_header;
    t_atom_long m_cmdid;
    struct _jm *m_submenu; /* not owned */
    void *m_reference;     /* the menu record that owns a menu */
} t_jm;

/* The most menus a bar holds. */
enum { JM_MAXMENUS = 100 };

/* Key presses in the kernel's terms: a key code (a lowered character, or JM_KEY_F1 + n - 1 for
 * function key n) and modifier bits; the interface layer maps both to the toolkit's. */
enum { JM_KEY_F1 = 0x100000 };
/* The Delete key (the "del" shortcut: key 9 with glyph 23). */
enum { JM_KEY_DELETE = 0x200000 };
enum { JM_KEYMOD_SHIFT = 1, JM_KEYMOD_CONTROL = 2, JM_KEYMOD_ALT = 4, JM_KEYMOD_COMMAND = 8 };
typedef struct _jm_keypress {
    long keycode;
    long modifiers;
    long textchar; /* the key code as a text character */
} t_jm_keypress;

/* The menu bar model (opaque; read it through the jm_bar_* calls). */
typedef struct _jm_bar t_jm_bar;

void jm_initclass(void);

/* ---- native menus ----------------------------------------------------------------------------- */

t_jm *jm_new(long id, const char *text);
void jm_delete(t_jm *menu);
void jm_appenditem(t_jm *menu, const char *text);
void jm_appendseparator(t_jm *menu);
/* The new item becomes item position + 1. */
void jm_insertitem(t_jm *menu, const char *text, long position);
void jm_deleteitem(t_jm *menu, long position);
void jm_deleteallitems(t_jm *menu);
long jm_itemcount(t_jm *menu);
/* The item at a position, or null. */
t_jm *jm_getitem(t_jm *menu, long position);
void jm_settext(t_jm *menu, long position, const char *text);
/* Copies the text (at most size - 1 bytes); an empty text when there is no such item. */
void jm_gettext(t_jm *menu, long position, char *text, long size);
void jm_gettitle(t_jm *menu, char *text, long size);
void jm_setitem(t_jm *menu, long position, long enabled);
void jm_checkitem(t_jm *menu, long position, long checked);
long jm_getcheck(t_jm *menu, long position, long *checked);
void jm_setheader(t_jm *menu, long position, long flag);
void jm_setcmdid(t_jm *menu, long position, t_atom_long id);
void jm_assignsubmenu(t_jm *menu, long position, t_jm *submenu);
void jm_setreference(t_jm *menu, void *record);
void *jm_getreference(t_jm *menu);
t_atom_long jm_getid(t_jm *menu);
long jm_gethelp(void);
void jm_copyitems(void);
void jm_sethelptext(void);
void jm_dump(void);

/* ---- the menu bar ------------------------------------------------------------------------------ */

/* Position -1 does nothing. A menu titled "<apple>" becomes the application menu; any other is
 * appended (at most JM_MAXMENUS). The command ids of its items join the bar's ids. */
void jm_insertmenu(t_jm *menu, long position);
/* Shows the model as the main menu and makes it the current one. Null clears the main menu and
 * leaves no current model: the next menu inserted starts a new one (the cleared model stays its
 * keeper's). */
void jm_setbar(t_jm_bar *bar);
t_jm_bar *jm_getbar(void);
void jm_destroybar(t_jm_bar *bar);
void jm_shutdown(void);
/* Defines the key press of an id (the menu is not used): the first definition wins. */
void jm_setshortcut(t_jm *menu, t_atom_long id, long kind, long key, long modifiers, long function);
/* Shows a popup through the interface layer: the chosen command id when want_id is set, else the
 * chosen position; 0 when nothing was chosen or there is no interface layer. */
long jm_popup(t_jm *menu, void *window, long first, long second, long want_id, long ignored);
/* Run by jm_popup before the menu is shown: the menu module's update rule. Null removes it. */
void jm_setupdatehook(void (*fn)(t_jm *menu));

/* The current model (made by the first native menu or the first menu inserted), or null. */
t_jm_bar *jm_bar_current(void);
long jm_bar_menucount(t_jm_bar *bar);
t_jm *jm_bar_getmenu(t_jm_bar *bar, long index);
t_jm *jm_bar_getappmenu(t_jm_bar *bar);
long jm_bar_commandcount(t_jm_bar *bar);
t_atom_long jm_bar_getcommandid(t_jm_bar *bar, long index);
/* 1 and the key press of an id, or 0. */
long jm_bar_getkeypress(t_jm_bar *bar, t_atom_long id, t_jm_keypress *out);

/* What the interface layer does for the model: show it as the main menu (null clears the main
 * menu), and show popups. */
typedef struct _jm_toolkithooks {
    void (*setmainmenu)(t_jm_bar *bar);
    long (*popup)(t_jm *menu, void *window, long first, long second, long want_id);
    /* Told just before a bar model is deleted (optional). */
    void (*destroyed)(t_jm_bar *bar);
} t_jm_toolkithooks;
void jm_settoolkithooks(const t_jm_toolkithooks *hooks);

NOX_EXTERN_C_END

#endif
