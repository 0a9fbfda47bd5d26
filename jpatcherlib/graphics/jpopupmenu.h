/* Popup menus: a thin record over the toolkit's popup menu with per-menu colours and font, one
 * standard dark style, and a report of the item under the mouse while a menu is shown. Showing
 * blocks in a nested loop on the main thread and answers the chosen item id, 0 for none. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_H
#define NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_H

#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _jpopupmenu t_jpopupmenu;
struct _jbox;
struct _object;

/* The hover callback: user data, item text (UTF-8, valid during the call), item id, active,
 * ticked, separator, and the item's toolkit component (null when no item is highlighted). */
typedef void (*t_jpopupmenu_itemcallback)(void *userdata, const char *text, long itemid, long isactive,
                                          long isticked, long isseparator, void *itemcomponent);

t_jpopupmenu *jpopupmenu_create(void);
void jpopupmenu_destroy(t_jpopupmenu *menu);
void jpopupmenu_clear(t_jpopupmenu *menu);
void jpopupmenu_additem(t_jpopupmenu *menu, int itemid, const char *utf8text, t_jrgba *textcolor, int checked,
                        int disabled, t_jsurface *icon);
void jpopupmenu_addsubmenu(t_jpopupmenu *menu, const char *utf8text, t_jpopupmenu *submenu, int disabled);
void jpopupmenu_addseperator(t_jpopupmenu *menu);
void jpopupmenu_addheader(t_jpopupmenu *menu, const char *utf8text);
void jpopupmenu_addownerdrawitem(t_jpopupmenu *menu, int itemid, struct _object *owner);

void jpopupmenu_setfont(t_jpopupmenu *menu, t_jfont *font);
void jpopupmenu_setcolors(t_jpopupmenu *menu, t_jrgba text, t_jrgba bg, t_jrgba highlightedtext,
                          t_jrgba highlightedbg);
void jpopupmenu_setheadercolor(t_jpopupmenu *menu, t_jrgba *headertext);
void jpopupmenu_setstandardstyle(t_jpopupmenu *menu, long style, long padding, double fontsize);

int jpopupmenu_popup(t_jpopupmenu *menu, t_pt screen, int defitemid);
int jpopupmenu_popup_nearbox(t_jpopupmenu *menu, struct _object *box, struct _object *view, int defitemid);
int jpopupmenu_popup_abovebox(t_jpopupmenu *menu, struct _object *box, struct _object *view, int offset,
                              int defitemid);
int jpopupmenu_popup_belowrect(t_jpopupmenu *menu, t_rect rect, int defitemid);
int jpopupmenu_popup_leftofpt(t_jpopupmenu *menu, t_pt pt, int defitemid, int compact);
void jpopupmenu_estimatesize(t_jpopupmenu *menu, int *width, int *height);
void jpopupmenu_closeall(void);

void jpopupmenu_setitemcallback(t_jpopupmenu_itemcallback fn, void *userdata);
void jpopupmenu_setitemtooltip(void *itemcomponent, const char *utf8text);

/* The menu of a bus's users: a standard-style menu of the texts (items 1 … count) at the mouse;
 * answers the chosen item, 0 for none. Installed as the bus layer's menu hook at start-up. */
long jpopupmenu_busmenu(long count, const char **texts);

/* A menu of the texts (items 1 … count) at the mouse in the given font (a null or empty name is
 * the system font); answers the chosen item, 0 for none. The dependencies window's pop-up of a
 * dependency's sources, installed at start-up. */
long jpopupmenu_textmenu(long count, const char **texts, const char *fontname, double fontsize);

/* The context menu of a box: the items (ids 1 … count, ticked where checked[i] is not 0) in the
 * given font and colours (text, background, highlighted text, highlighted background) near the
 * box as the view shows it; answers the chosen id, 0 for none. Installed as the box layer's popup
 * hook at start-up. */
long jpopupmenu_boxcontextmenu(struct _jbox *b, struct _object *view, long count, const char **items,
                               const char *checked, struct _symbol *fontname, double fontsize,
                               const t_jrgba colors[4]);

#ifdef __cplusplus
}
#endif

#endif
