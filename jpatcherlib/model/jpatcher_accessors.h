/* The accessor interface: typed functions over the named attributes and a few methods of patchers,
 * boxes, patch cords, patcher views, text fields and watchpoints, which views, boxes and external
 * objects use instead of touching the records. Each one is one attribute call on a symbol
 * interned once at start-up (jpatcher_syms_init); the families below are generated from the
 * lists in jpatcher_accessor_lists.h. Also: rectangles, points, sizes and colours kept in
 * attributes and dictionaries, the box colour palette, and the help and query openers.
 *
 * Results: setters answer the kernel's error code; typed getters the value, or the empty value
 * (0, 0.0, the empty symbol, null) when the object lacks the attribute; the rectangle, point,
 * size and colour getters an error code, filling their out-parameters only on success.
 * Setters of rectangles, points, sizes, grid sizes, text margins and colours pass each component
 * through single precision. Every function takes the object first (any object pointer).
 * C-compatible. */
#ifndef NOX_MODEL_JPATCHER_ACCESSORS_H
#define NOX_MODEL_JPATCHER_ACCESSORS_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jpatcher_accessor_lists.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;

#define NOX_ACC_DECL_SYM_GET(fn, attr) t_symbol *fn(void *x);
#define NOX_ACC_DECL_SYM_SET(fn, attr) t_noxerr fn(void *x, t_symbol *s);
#define NOX_ACC_DECL_FLAG_GET(fn, attr) long fn(void *x);
#define NOX_ACC_DECL_FLAG_SET(fn, attr) t_noxerr fn(void *x, char v);
#define NOX_ACC_DECL_OBJ_GET(fn, attr) t_object *fn(void *x);
#define NOX_ACC_DECL_FLOAT_GET(fn, attr) double fn(void *x);
#define NOX_ACC_DECL_FLOAT_SET(fn, attr) t_noxerr fn(void *x, double v);
#define NOX_ACC_DECL_LONG_GET(fn, attr) t_atom_long fn(void *x);
#define NOX_ACC_DECL_LONG_SET(fn, attr) t_noxerr fn(void *x, t_atom_long v);
#define NOX_ACC_DECL_RECT(get, set, attr) t_noxerr get(void *x, t_rect *r); t_noxerr set(void *x, const t_rect *r);
#define NOX_ACC_DECL_PAIR(get, set, attr) t_noxerr get(void *x, double *a, double *b); t_noxerr set(void *x, double a, double b);
#define NOX_ACC_DECL_COLOR_GET(fn, attr) t_noxerr fn(void *x, t_jrgba *c);
#define NOX_ACC_DECL_COLOR_SET(fn, attr) t_noxerr fn(void *x, const t_jrgba *c);
NOX_ACC_SYM_GET(NOX_ACC_DECL_SYM_GET)
NOX_ACC_SYM_SET(NOX_ACC_DECL_SYM_SET)
NOX_ACC_FLAG_GET(NOX_ACC_DECL_FLAG_GET)
NOX_ACC_FLAG_SET(NOX_ACC_DECL_FLAG_SET)
NOX_ACC_OBJ_GET(NOX_ACC_DECL_OBJ_GET)
NOX_ACC_FLOAT_GET(NOX_ACC_DECL_FLOAT_GET)
NOX_ACC_FLOAT_SET(NOX_ACC_DECL_FLOAT_SET)
NOX_ACC_LONG_GET(NOX_ACC_DECL_LONG_GET)
NOX_ACC_LONG_SET(NOX_ACC_DECL_LONG_SET)
NOX_ACC_RECT(NOX_ACC_DECL_RECT)
NOX_ACC_PAIR(NOX_ACC_DECL_PAIR)
NOX_ACC_COLOR_GET(NOX_ACC_DECL_COLOR_GET)
NOX_ACC_COLOR_SET(NOX_ACC_DECL_COLOR_SET)

/* "fileversion" read as a long (interned on each call). */
long jpatcher_get_fileversion(void *x);
/* Always 1. */
long jpatcher_get_currentfileversion(void);
/* True when the patcher's "classnamespace" is null, empty or "box". */
long jpatcher_is_box_namespace(void *x);
/* The enclosing patcher, null at the top. */
t_object *jpatcher_get_parentpatcher(void *x);

/* Rectangles, points and sizes in attributes. The setters round each component to single
 * precision and set float atoms; the getters need exactly four (two) values. Null arguments -1. */
t_noxerr object_attr_set_rect(void *x, t_symbol *attr, const t_rect *r);
t_noxerr object_attr_setpt(void *x, t_symbol *attr, const t_pt *p);
t_noxerr object_attr_setsize(void *x, t_symbol *attr, const t_size *s);
t_noxerr object_attr_get_rect(void *x, t_symbol *attr, t_rect *r);
t_noxerr object_attr_getpt(void *x, t_symbol *attr, t_pt *p);
t_noxerr object_attr_getsize(void *x, t_symbol *attr, t_size *s);
t_noxerr object_attr_setcolor(void *x, t_symbol *attr, const t_jrgba *c);
t_noxerr object_attr_getcolor(void *x, t_symbol *attr, t_jrgba *c);

/* The box rectangle named by the symbol; the one a view shows ("presentation_rect" when the view's
 * "presentation" is non-zero, else "patching_rect"; a null view counts as patching). */
t_noxerr jbox_get_rect_for_sym(void *box, t_symbol *which, t_rect *r);
t_noxerr jbox_set_rect_for_sym(void *box, t_symbol *which, const t_rect *r);
t_noxerr jbox_get_rect_for_view(void *box, t_object *view, t_rect *r);
/* The box's patching rectangle (or presentation rectangle) as its attribute answers it: read from
 * the box itself when the attribute is the plain field (the class's attribute reads four floats at
 * the field with the default getter, no filter, no other target, and the object has no attribute
 * of that name of its own), through the attribute otherwise. For code that reads many boxes. */
t_noxerr jbox_get_rect_direct(void *box, long presentation, t_rect *r);
t_noxerr jbox_set_rect_for_view(void *box, t_object *view, const t_rect *r);
/* "presentation_rect", then, when that succeeded, "patching_rect"; the first failure. */
t_noxerr jbox_set_rect(void *box, const t_rect *r);
/* Sizes and positions as two doubles, unrounded: presentation, then patching. */
t_noxerr jbox_set_size(void *box, double w, double h);
t_noxerr jbox_set_position(void *box, double x, double y);
/* "gridsize": the getter fills only the out-pointers that are not null. */
t_noxerr jpatcher_get_gridsize(void *x, double *gx, double *gy);
t_noxerr jpatcher_set_gridsize(void *x, double gx, double gy);
/* "textmargins" left, top, right, bottom. */
t_noxerr textfield_get_textmargins(void *x, double *left, double *top, double *right, double *bottom);
t_noxerr textfield_set_textmargins(void *x, double left, double top, double right, double bottom);
t_noxerr jpatchline_get_startpoint(void *x, double *px, double *py);
t_noxerr jpatchline_get_endpoint(void *x, double *px, double *py);

/* Text fields of the box record: an empty text (never null) when unset; the setters keep a copy. */
const char *jbox_get_hintstring(void *box);
void jbox_set_hintstring(void *box, const char *s);
const char *jbox_get_annotation(void *box);
void jbox_set_annotation(void *box, const char *s);
t_symbol *jbox_get_prototypename(void *box);
void jbox_set_prototypename(void *box, t_symbol *s);

/* The object a box holds (the box itself for a box that is its own object). */
t_object *jbox_get_object(void *box);
/* The class's "dragtarget" answer for the box and the flag, else jbox_get_object. */
t_object *jbox_get_dragtarget(void *box, long flag);
/* The object the box's "autocompletion" method fills in, when auto-completion is on; else null. */
t_object *jbox_get_autocompletion(void *box);
/* 1 when the box understands the selector ("understands" answers non-zero), else 0. */
long jbox_get_understanding(void *box, t_symbol *selector);
/* Calls the view's "canvastoscreen" (x, y, pointers to two longs: whole screen pixels) and stores
 * what it answers in the out-pointers as doubles; an output the view leaves alone (a view without a
 * canvas, or without the method) keeps the caller's value. */
void patcherview_canvas_to_screen(void *view, double x, double y, double *sx, double *sy);

/* Colour conversions and the box colour palette (16 colours numbered 1 to 16). */
void jrgbatoatoms(const t_jrgba *c, t_atom *av);
t_noxerr jrgba_attr_set(t_jrgba *c, long argc, t_atom *argv);
t_noxerr jrgba_attr_get(t_jrgba *c, long *argc, t_atom **argv);
/* The palette colour of index 1 to 16; any other index gives colour 1 (white). */
void set_jrgba_from_boxcolor_index(long index, t_jrgba *c);
/* The legacy palette's colour of index 0 to 47 (components / 65535, alpha 1); any other index
 * leaves c as it was. */
void set_jrgba_from_palette_index(long index, t_jrgba *c);
/* The index 0 to 15 of the legacy box colour table entry equal to the colour (16-bit), or -1. */
long get_boxcolor_index_from_jrgba(const t_jrgba *c);

/* Points, rectangles and colours in dictionaries as float atoms. */
t_noxerr dictionary_appendtpt(struct _dictionary *d, t_symbol *key, const t_pt *p);
t_noxerr dictionary_appendtrect(struct _dictionary *d, t_symbol *key, const t_rect *r);
t_noxerr dictionary_appendjrgba(struct _dictionary *d, t_symbol *key, const t_jrgba *c);
t_noxerr dictionary_gettpt(struct _dictionary *d, t_symbol *key, t_pt *p);
t_noxerr dictionary_gettrect(struct _dictionary *d, t_symbol *key, t_rect *r);
t_noxerr dictionary_getdefjrgba(struct _dictionary *d, t_symbol *key, t_jrgba *c, const t_jrgba *def);

/* Help, reference and query openers: this edition opens nothing. */
void openhelp(void);
void openrefpage(void);
void openrefbar(void);
void object_openquery(void *x);
void object_openhelp(void *x);
void object_openrefpage(void *x);
void classname_openhelp(const char *classname);
/* The reference-page name of the class (a 512-byte buffer of the calling thread, valid until
 * its next call); nothing is opened. */
char *classname_openrefpage(const char *classname);
/* The reference-page file name of an object: the buffer is handed to object_gethelpfilename,
 * which writes nothing in this edition, so it stays as the caller set it; answers 0. */
long object_getrefpagefilename(void *x, char *buffer, long size);
/* Sends `nox` "newfilebrowser" with a default query that finds the class name. */
void classname_openquery(const char *classname);
/* The kinds the clipboard holds (1 text, 2 old text patch, 4 JSON patch, 8 image, 16 JSON
 * attributes); 0 while no clipboard class is registered. */
long jclipboard_datatypes(void);

NOX_EXTERN_C_END

#endif
