/* The object palette: a small patcher of icons, one per object class or per prototype of a class,
 * grouped under category tabs ("All", "Recent", the categories of the palette files), from which
 * a user creates objects in the patcher view the palette was opened for.
 *
 * The palette object (class "objectpalette") is made once by objectpalette_startup, which reads
 * every JSON file of the folder "object-palettes" and the model file "models/palette-model.json",
 * sorts the entries into categories, builds a hidden prototype category per class and makes the
 * palette patcher with its tab strip ("tab") and its icon boxes ("fpic"). A palette holder window
 * ("jpatcherholder") asks the palette object about clicks, keys and hovering by message name
 * ("clickaction", "keyaction", ...; objectpalette_interaction.cpp).
 *
 * See docs/object-palette.md. Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_BROWSERS_PALETTE_OBJECTPALETTE_H
#define NOX_JPATCHERLIB_BROWSERS_PALETTE_OBJECTPALETTE_H

#include <stdint.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;

/* Bit 0 of a category's flags: hidden (a prototype category, never offered as a tab). */
#define PALETTECATEGORY_HIDDEN 1

/* The longest type-ahead search text, in characters. */
#define OBJECTPALETTE_SEARCH_MAX 128

/* One category: its name, its entry dictionaries in entry order (the list refers to them; it does
 * not own them) and its flags. */
typedef struct _palettecategory {
    t_object ob;
    t_symbol *name;
    struct _linklist *entries;
    long flags;
} t_palettecategory;

typedef struct _objectpalette {
    t_object ob;
    struct _linklist *categories;  /* every category in order of creation (the list owns them) */
    t_palettecategory *allcat;     /* "All" */
    t_palettecategory *recentcat;  /* "Recent" */
    struct _linklist *boxes;       /* the shown icon boxes in entry order, null while none are built */
    t_symbol *current;             /* name of the category shown */
    t_object *patcher;             /* the palette patcher */
    t_rect rect;                   /* palette window rect */
    t_rect icondim;
    t_rect iconspacing;            /* x: left margin and gap; y: top margin */
    t_rect labelmargin;            /* height: gap between an icon and its label */
    t_symbol *labelfont;
    double labelfontsize;
    t_jrgba labelcolor;
    t_jrgba labeltextcolor;
    t_jrgba palettecolor;
    t_object *tabstrip;            /* the tab box, null until made */
    double iconsize;
    long columns;
    double hstep;
    double vstep;
    char restartsearch;
    unsigned long lastkeytime;
    short searchlen;
    char searchtext[OBJECTPALETTE_SEARCH_MAX + 1];
    char protoview;
    t_symbol *savedcat;
} t_objectpalette;

/* ---- entry points ---- */

/* Builds everything once and answers the palette patcher (null when it cannot be made); the palette
 * object goes through *palette. A requested rect with a width or height other than 0 is the palette
 * rect; otherwise the model's (or the default) is. A later call answers the patcher made first. */
t_object *objectpalette_startup(t_objectpalette **palette, t_rect requested);
/* The step of the patcher library's start-up; defines nothing. */
void objectpalette_definepreferences(void);
/* Messages "getrect", "getcategories" (the list itself), "updateprototypes", called directly. */
void objectpalette_getrect(t_objectpalette *x, t_rect *r);
void objectpalette_getcategories(t_objectpalette *x, struct _linklist **out);
void objectpalette_updateprototypes(t_objectpalette *x, t_symbol *classname);
/* Lays the shown boxes and the tab strip out again for the palette rect. */
void objectpalette_resize(t_objectpalette *x);

/* ---- offered with no caller in this system ---- */
void objectpalette_calctabrect(t_objectpalette *x, t_rect *r);
void objectpalette_calcobjrect(t_objectpalette *x, long index, t_rect *r);
void objectpalette_calccattabrect(long index, t_rect *r);
void objectpalette_calclabelrect(t_objectpalette *x, t_object *box, t_rect *r);
long objectpalette_numcategories(t_objectpalette *x);
long objectpalette_objincategory(t_object *entry, t_symbol *category);
void palettecategory_append(t_palettecategory *c, t_object *entry);
void objectpalette_addprototypes(t_objectpalette *x);
void objectpalette_clearcategory(t_objectpalette *x, t_object *patcher);
t_palettecategory *palettecategory_new(t_symbol *name, long flags);
t_noxerr objectpalette_attr_setbgcolor(t_objectpalette *x, void *attr, long ac, t_atom *av);
t_noxerr objectpalette_attr_getbgcolor(t_objectpalette *x, void *attr, long *ac, t_atom **av);

/* ---- the model, the layout, the categories (shared with the interaction and the tests) ---- */

/* Finds the category by name; with `make`, a missing one is appended with the flags. */
t_palettecategory *objectpalette_findcategory(t_objectpalette *x, t_symbol *name, long make, long flags);
/* Order of two entries: non-zero when `newentry` goes before `existing`. */
long palettecategory_checkinsert(t_object *newentry, t_object *existing);
/* Moves the "All" entry of the action to the front of "Recent". */
void objectpalette_addrecent(t_objectpalette *x, t_symbol *action);
/* Computes icon size, columns and steps for n boxes. */
void objectpalette_calcspacing(t_objectpalette *x, long n);
/* Clears the view and shows the named category (nothing for a name no category has). */
void objectpalette_showcategory(t_objectpalette *x, t_symbol *name);

/* ---- for tests and the fuzz target ---- */

/* Frees the palette, its patcher, categories and entries, so that objectpalette_startup builds
 * anew. The holder views of the palette must be gone first. */
void objectpalette_release_internal(void);
/* The palette made by objectpalette_startup, or null. */
t_objectpalette *objectpalette_instance_internal(void);
/* The clock of the type-ahead rule (systime_ms by default; null restores it). */
void objectpalette_setclock_internal(uint32_t (*clock)(void));

NOX_EXTERN_C_END

#endif
