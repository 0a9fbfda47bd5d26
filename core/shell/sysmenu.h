/* The older menu interface of the kernel, kept for external objects and used by the menu records:
 * each call works on native menus (core/shell/jm.h) and the menu bar model, most by forwarding,
 * some by applying the old item-text rules, the rest as entry points that do nothing. Items are
 * addressed by 1-based position.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_SHELL_SYSMENU_H
#define NOX_SHELL_SYSMENU_H

#include "core/kernel/kernel_types.h"
#include "core/shell/jm.h"

NOX_EXTERN_C_BEGIN

/* The most bytes sysmenu_gettext and sysmenu_gettitle write, the terminator included. */
enum { SYSMENU_TEXTMAX = 256 };

t_jm *sysmenu_new(long id, const char *title);
void sysmenu_dispose(t_jm *menu);
void sysmenu_insert(t_jm *menu, long position);
void sysmenu_insertsubmenu(t_jm *menu);
t_jm_bar *sysmenu_getbar(void);
void sysmenu_setbar(t_jm_bar *bar);
void sysmenu_clearbar(void);
void sysmenu_destroybar(t_jm_bar *bar);
void sysmenu_appendrawitem(t_jm *menu, const char *text);
/* A text of at least two characters whose second-to-last is "/" and whose first is not a digit is
 * appended as it is; any other goes through the text rule. */
void sysmenu_appenditem(t_jm *menu, const char *text);
void sysmenu_appendseparator(t_jm *menu);
void sysmenu_deleteitem(t_jm *menu, long position);
void sysmenu_deleteallitems(t_jm *menu);
long sysmenu_itemcount(t_jm *menu);
void sysmenu_settext(t_jm *menu, long position, const char *text);
/* Writes at most SYSMENU_TEXTMAX bytes, the terminator included. */
void sysmenu_gettext(t_jm *menu, long position, char *text);
void sysmenu_gettitle(t_jm *menu, char *text);
void sysmenu_setitem(t_jm *menu, long position, long enabled);
void sysmenu_checkitem(t_jm *menu, long position, long checked);
long sysmenu_getcheck(t_jm *menu, long position, long *checked);
void sysmenu_setheader(t_jm *menu, long position, long flag);
void sysmenu_cmdid_set(t_jm *menu, long position, t_atom_long id);
void sysmenu_assignsubmenu(t_jm *menu, long position, t_jm *submenu);
void sysmenu_setreference(t_jm *menu, long code, void *record);
void *sysmenu_getreference(t_jm *menu, long code);
short sysmenu_getid(t_jm *menu);
short sysmenu_gethelp(void);
/* Defines the key press of an id for kinds 1 and 2; other kinds do nothing. */
void sysmenu_setshortcut(t_jm *menu, t_atom_long id, long position, long kind, long key, long modifiers,
                         long function, long glyph);
/* Popups over the top window, shown at (top, left) in both: the chosen command id, and the chosen
 * position. */
t_atom_long sysmenu_cmdid_popup(t_jm *menu, long top, long left, long item);
long sysmenu_popup(t_jm *menu, long left, long top, long item);
void sysmenu_copyitems(void);
void sysmenu_setfont(void);
long sysmenu_getnew(void);
void sysmenu_setrawtext(t_jm *menu, long position, const char *text);
/* Inserts an item that becomes item position + 1, its text set through the text rule. */
void sysmenu_insertitem(t_jm *menu, long position, const char *text);
/* Deletes every item from the position on and answers the count left. A position below 1 deletes
 * nothing. */
long sysmenu_deleteitemsfrom(t_jm *menu, long position);
/* Sets the item's text: one blank in front of a text that begins with "-" and is longer than one
 * character, " " for an empty text. The caller's text is not changed. */
void sysmenu_processitemtext(t_jm *menu, long position, const char *text);
void sysmenu_setmark(t_jm *menu, long position, long mark);
void sysmenu_cmdid_seticonindex(t_atom_long id, long index);
void *sysmenu_menufromid(void);

/* Entry points that do nothing. */
void sysmenu_init(void);
void sysmenu_setcmd(void);
void sysmenu_delete(void);
void sysmenu_deletemh(void);
void sysmenu_cmdid_settext(void);
void sysmenu_cmdid_check(void);
void sysmenu_cmdid_getcheck(void);
void sysmenu_seticon(void);
void *sysmenu_getnewbar(void);
long sysmenu_getmark(void);
void sysmenu_appendaccessories(void);
long sysmenu_getcmd(void);
void sysmenu_cmdid_enable(void);
void sysmenu_cmdid_setcmd(void);
void sysmenu_cmdid_gettext(void);
void sysmenu_cmdid_delete(void);
void sysmenu_setcmdmod(void);
void sysmenu_installupdatehandler(void);

NOX_EXTERN_C_END

#endif
