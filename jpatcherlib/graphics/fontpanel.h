/* The font panel: links the platform's font window to the objects whose font the user edits.
 *
 * One kernel object (class "fontpanel", name space "nobox"), made on first use and kept until
 * quit. It holds the targets (the objects whose fontname, fontsize, fontface and textcolor it
 * sets) and a watched view (a patcher view, or a window registered as a font panel client) whose
 * selection decides the targets. The platform window reports the user's choice as attributes of
 * `nox` (fontpanelfontname, fontpanelfontsize, fontpanelfontface, fontpanelfontcolor); the panel
 * hears those changes and writes them into every target, as one undoable "changefont" edit when
 * the targets are boxes. It also keeps two lists of font names, recent and favourite fonts, saved
 * as JSON dictionaries in the preferences folder ("recentfonts.noxfonts", "favoritefonts.noxfonts").
 *
 * Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_FONTPANEL_H
#define NOX_JPATCHERLIB_GRAPHICS_FONTPANEL_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _noxclass;

typedef struct _fontpanel {
    t_object ob;
    t_object **targets;             /* owned array; the objects are not the panel's */
    long count;
    t_object *view;                 /* the watched view or client window; attached */
    char dragging;                  /* between the view's "startdrag" and "enddrag" */
    struct _dictionary *recent;     /* font names chosen, in the order chosen */
    struct _dictionary *favorites;  /* font names marked as favourites */
} t_fontpanel;

#define FONTPANEL_RECENT_FILENAME "recentfonts.noxfonts"
#define FONTPANEL_FAVORITES_FILENAME "favoritefonts.noxfonts"

/* The program's panel, made (with its class) on first use. */
t_fontpanel *fontpanel_getinstance(void);
void fontpanel_initclass(void);
/* (target count, target atoms, view): the class's constructor. */
t_fontpanel *fontpanel_new(long count, t_atom *targets, t_object *view);
void fontpanel_free(t_fontpanel *x);

/* The target list: replaced by the objects of the atoms (count 0 empties it); with a target the
 * platform window shows its font. */
void fontpanel_settarget(t_fontpanel *x, long count, t_atom *targets);
/* Watches the object when it is a patcher view or a font panel client window (with check set,
 * its "fonttarget" becomes the targets); null stops watching and empties the targets. */
void fontpanel_setview(t_fontpanel *x, t_object *view, long check);
/* Reads the watched view's "fonttarget" and sets it as the targets. */
void fontpanel_checkselection(t_fontpanel *x);
/* Watches the object the window answers to "getassoc" (null without a window). */
void fontpanel_activewindow(t_fontpanel *x, t_object *window);
/* Writes the attribute into the targets; 1 when something was set. */
long fontpanel_setattr(t_fontpanel *x, t_symbol *attr, long ac, t_atom *av);

/* The font lists: a name is added once and never the empty symbol. The dictionaries are the
 * panel's own. */
void fontpanel_addrecent(t_symbol *name);
void fontpanel_addfavorite(t_symbol *name);
struct _dictionary *fontpanel_getrecent(void);
struct _dictionary *fontpanel_getfavorites(void);

/* Puts the targets' font into the platform window when it is visible. */
void fontpanel_refresh(void);
/* Writes both lists to the preferences folder (nothing when there is none). */
void fontpanel_shutdown(void);
long fontpanel_isvisible(void);
void fontpanel_hide(void);
void fontpanel_platform_makevisible(void *ignored, long flag);
/* The name itself when that font is fixed-width, else the default fixed-width family. */
t_symbol *fontpanel_enforce_fixedwidth(t_symbol *name);

/* ---- client windows ---- */
/* Gives a window class the font panel client attributes (fonttarget, fontname, fontface, fontsize,
 * fontcolor, fontpanel_isclientwindow, fontpanel_isfixedwidth) and the commands "showfontpanel"
 * and "hidefontpanel". */
void fontpanel_clientwindow_initclass(struct _noxclass *c, long flags);
void fontpanel_clientwindow_getfontinfo(t_object *window, t_symbol **name, double *size, long *face);
void fontpanel_clientwindow_setfontinfo(t_object *window, t_symbol *name, long face, double size);
void fontpanel_clientwindow_show(t_object *window);
void fontpanel_clientwindow_hide(t_object *window);

/* Forgets the panel (its lists unsaved) so that tests start afresh. */
void fontpanel_reset_internal(void);

NOX_EXTERN_C_END

#endif
