/* The Watchpoints window's model: one row per watchpoint of the program with its number badge,
 * action, sender class, patcher, last message, count and recent history.
 *
 * The window is a locked patcher (owner: "tapcontroller", "nobox") whose one box is the list
 * viewer ("tapviewer", box class in "box"), a client of a data view. The data view belongs to the
 * interface layer: the viewer makes it by class name ("jdataview", "nobox") when that class is
 * registered and talks to it by message (docs/watchpoints.md lists the messages); without one
 * the viewer keeps its rows all the same. Rows ("tapdisplay", "nobox") listen to their
 * watchpoints. Menu choices change watchpoints through the cord's patcher controller, so they
 * can be undone. The badge of the number cell is computed here and painted by the function the
 * interface layer sets (tapviewer_setbadgepainter).
 *
 * Main thread only. C-compatible. */
#ifndef NOX_MODEL_TAPWINDOW_H
#define NOX_MODEL_TAPWINDOW_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _wiretap;
struct _jpatcher;
struct _dictionary;
struct _tapviewer;

/* tapdisplay: one row. The row object is the data view's row id. */
typedef struct _tapdisplay {
    t_object ob;
    struct _wiretap *wiretap;
    struct _tapviewer *viewer;
    t_symbol *patchername; /* the patcher's title when the row was made */
} t_tapdisplay;

/* tapviewer: the list box; its object is the box itself. Owns its rows (rows: a C++ list). */
typedef struct _tapviewer {
    t_jbox box;
    double brgba[4];
    double frgba[4];
    double frgba2[4];
    t_object *dv;
    void *rows;
    double rowheight;
} t_tapviewer;

/* tapcontroller: the window's owner. Owns the width dictionary; the patcher while it lives. */
typedef struct _tapcontroller {
    t_object ob;
    t_tapviewer *viewer;
    struct _jpatcher *patcher;
    struct _dictionary *widths;
} t_tapcontroller;

/* What the number cell paints: a filled circle, with both flags an inner dot, and the number. */
typedef struct _tapbadge {
    t_jrgba fill;
    t_rect circle;
    long hasdot;
    t_jrgba dotcolor;
    t_rect dotrect;
    char text[24];
    t_jrgba textcolor;
    t_rect textrect;
    const char *fontname;
    double fontsize;
    long bold;
} t_tapbadge;
typedef void (*t_tapbadge_painter)(t_object *view, const t_tapbadge *badge);

/* Items of the number cell's menu. */
enum {
    TAPMENU_REMOVE = 0,
    TAPMENU_SHOW = 1,
    TAPMENU_RESETCOUNT = 2,
    TAPMENU_SEPARATOR = 3,
    TAPMENU_HISTORYONOFF = 4,
    TAPMENU_CLEARHISTORY = 5,
    TAPMENU_OPENHISTORY = 6,
    TAPMENU_COUNT = 7
};

/* Registers "tapcontroller", "tapviewer" and "tapdisplay", binds "tapcontroller_show" and defines
 * the preference "tapwindow_rect" (wiretap_initclass calls it). */
void tapwindow_initclass(void);

/* Makes the window when needed and shows it; the symbol "tapcontroller_show" is bound to it. */
void tapcontroller_show(void);
void tapcontroller_redraw(void);
t_tapcontroller *tapcontroller_get(void);
/* The window's rectangle when it is next made. */
void tapcontroller_getdefrect(t_rect *r);

t_tapviewer *tapviewer_get(void);
/* Adds a row for the watchpoint (viewer null: the current one; none: nothing). */
void tapviewer_addwiretap(struct _wiretap *w, t_tapviewer *v);
long tapviewer_rowcount(t_tapviewer *v);
t_tapdisplay *tapviewer_getrow(t_tapviewer *v, long index);
void tapviewer_initialize(t_tapviewer *v);
void tapviewer_notify_redraw(t_tapviewer *v, t_tapdisplay *row);

/* The data view's client messages. */
void tapviewer_getcelltext(t_tapviewer *v, t_symbol *column, t_tapdisplay *row, char *text, long size);
/* "action": one integer, the flags; other columns: none (*argc 0). argv has room for one atom. */
void tapviewer_getcellvalue(t_tapviewer *v, t_symbol *column, t_tapdisplay *row, long *argc, t_atom *argv);
/* The cell's menu, written into the caller's array: *argc holds its capacity on entry and the
 * number of labels (symbols) written on return; *enabled (when given) gets a new array of that
 * many bytes made with sysmem for the caller to free, 0 for a disabled item; *current the current
 * item (-1: none). 0, or -1 for a cell without a menu. */
t_noxerr tapviewer_getcellmenu(t_tapviewer *v, t_symbol *column, t_tapdisplay *row, long *argc, t_atom *argv,
                               char **enabled, long *current);
/* A menu item chosen in the number or action cell (argv: the item index). */
void tapviewer_number_setvalue(t_tapviewer *v, t_tapdisplay *row, long argc, t_atom *argv);
void tapviewer_action_setvalue(t_tapviewer *v, t_tapdisplay *row, long argc, t_atom *argv);

/* The number cell's badge for a cell of the given width. */
void tapviewer_badge(struct _wiretap *w, double width, long tracing, t_tapbadge *badge);
void tapviewer_setbadgepainter(t_tapbadge_painter fn);

NOX_EXTERN_C_END

#endif
