/* The Window menu: the dynamic entries of the commands "window" and "subwindow", one per visible
 * listed window, sorted by title; choosing one brings its window to the front. The windows are
 * walked through the class method "iterate" of the window class "jwind", so the kernel needs no
 * window code: until that class exists the menu lists nothing.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_SHELL_WINDOWMENU_H
#define NOX_SHELL_WINDOWMENU_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _jmenu;
struct _jcommand;

/* A listed window (class "windowitem", name space "nobox"). */
typedef struct _windowitem {
    t_object w_ob;
    t_object *w_owner; /* the object that owns the window, usually its patcher view */
    t_atom_long w_data;
} t_windowitem;

/* The walk: fn(owner, arg) for the owner of every window that has one, from the last window to
 * the first, until fn answers non-zero. Nothing without the window class. */
typedef long (*t_windowlist_fn)(t_object *owner, void *arg);
void windowlist_traverse(t_windowlist_fn fn, void *arg);

/* "listwindows": the command's entries, afresh, one per window item in title order; each entry's
 * extra value is the item's owner. */
void interface_listwindows(struct _jmenu *menu, struct _jcommand *command);
/* Appends an item for the owner when its "listwindow" and "visible" attributes are non-zero.
 * Answers 0 (the walk goes on). */
long interface_addwindow(t_object *owner, void *arg);

t_windowitem *windowitem_new(t_object *owner, t_atom_long data);
void windowitem_setdata(t_windowitem *item, t_atom_long data);
/* The owner's "title", else "<untitled>"; text has room for 512 bytes. */
void windowitem_makemenutitle(t_windowitem *item, char *text);
/* Non-zero when a's title is not greater than b's, by bytes (a stable sort order). */
long windowitem_comparetitles(void *a, void *b);

/* "window" and "subwindow": brings the window of the entry with the id to the front (moving it to
 * the main screen first while the option key is down), then the menubar notification. An entry
 * whose window has closed since the listing does nothing. */
void interface_selectwindow_fromcmd(t_atom_long id);
/* "hidesubs": hides nothing. */
void windowlist_hidesubwindows(void);

/* The number of items of the last listing (tests). */
long windowlist_count_internal(void);

NOX_EXTERN_C_END

#endif
