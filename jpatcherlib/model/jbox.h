/* The box base: the record every user-interface class begins with, its flags word, its drawing
 * parameters, and the box functions of the patcher model (creation from a box dictionary, making
 * ready, freeing, writing back, rectangles, fonts, names, z-order and appearance).
 * C-compatible. */
#ifndef NOX_MODEL_JBOX_H
#define NOX_MODEL_JBOX_H

#include "core/formats/boxtext.h"
#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "core/kernel/systhread.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;
struct _noxclass;
struct _dictionary;

/* The flags word a box class hands to jbox_new and jbox_initclass. */
enum {
    JBOX_DRAWFIRSTIN = 0x1,         /* new: drawfirstin */
    JBOX_NODRAWBOX = 0x2,           /* new: no border (outline 0) */
    JBOX_DRAWINLAST = 0x4,          /* new: drawinlast */
    JBOX_NOGROW = 0x10,             /* new: nogrow */
    JBOX_GROWY = 0x20,              /* new: growy */
    JBOX_GROWBOTH = 0x40,           /* new: growboth */
    JBOX_IGNORELOCKCLICK = 0x80,    /* new: ignoreclick; initclass: ignoreclick default 1, hidden */
    JBOX_HILITE = 0x100,            /* new: canhilite */
    JBOX_BACKGROUND = 0x200,        /* new: background */
    JBOX_TEXTFIELD = 0x800,         /* new: makes the text field; initclass: font attrs, text methods */
    JBOX_MOUSEDRAGDELTA = 0x1000,   /* new: mousedragdelta */
    JBOX_COLOR = 0x2000,            /* initclass: the color attribute */
    JBOX_BINBUF = 0x4000,           /* new: makes the typed text */
    JBOX_DRAWIOLOCKED = 0x8000,     /* new: iowhenlocked */
    JBOX_DRAWBACKGROUND = 0x10000,  /* new: fillbackground */
    JBOX_INSPECTSELF = 0x20000,     /* new: inspectself */
    JBOX_FONTATTR = 0x40000,        /* initclass: fontname, fontface, fontsize, textcolor */
    JBOX_FIXWIDTH = 0x80000,        /* initclass: the message "bfixwidth" */
    JBOX_TEXTJUSTIFICATIONATTR = 0x200000 /* initclass: textjustification */
};

/* Bits of the box's boxstate. */
enum {
    JBOX_STATE_READY = 1,
    JBOX_STATE_LAYOUTPENDING = 2
};

/* jboxdrawparams: how a box's frame is drawn. */
typedef struct _jboxdrawparams {
    float d_inletheight;
    float d_inletvoffset;
    float d_outletheight;
    float d_outletvoffset;
    float d_cornersize;
    float d_bordersize;
    t_jrgba d_bordercolor;
    t_jrgba d_boxfillcolor;
} t_jboxdrawparams;

/* jbox: the box base. The obex slot follows the object header. */
typedef struct _jbox {
    t_object b_ob;
    struct _hashtab *b_obex;
    t_object *b_patcher;
    t_rect b_patching_rect;
    t_rect b_presentation_rect;
    t_symbol *b_name;            /* varname */
    t_symbol *b_id;
    t_object *b_firstin;         /* the held object */
    t_object *b_textfield;
    t_symbol *b_fontname;
    double b_fontsize;
    char *b_hint;
    t_jrgba b_color;
    t_atombuf *b_binbuf;         /* typed text */
    t_atom_long b_temp;          /* temporary mark bits (set through the patcher's marking functions) */
    char b_spooled;              /* redraw pending: 0 none, 1 contents, 2 full */
    char b_hidden;
    char b_hilitable;            /* canhilite */
    char b_background;
    char b_ignoreclick;
    char b_bogus;
    char b_drawfirstin;
    char b_outline;
    char b_growy;
    char b_growboth;
    char b_nogrow;
    char b_drawinlast;
    char b_paintoverchildren;
    char b_mousedragdelta;
    char b_presentation;
    char b_drawiolocked;         /* iowhenlocked */
    char b_draghover;
    char b_drawbackground;       /* fillbackground */
    char b_hinttrack;
    char b_fontface;
    char *b_annotation;
    char b_opaque;
    char b_useimagebuffer;
    char b_inspectself;
    char b_editactive;
    t_symbol *b_prototypename;
    char b_isnewobj;
    char b_boxstate;
    char b_textjustification;
    t_object *b_dropview;
} t_jbox;

/* Class set-up and lifecycle. */
void jbox_initclass(struct _noxclass *c, long flags);
t_atom_long jbox_new(t_jbox *b, long flags, long argc, t_atom *argv);
void jbox_ready(t_jbox *b);
/* The steps every box class's constructor shares. jbox_alloc: the box's dictionary must be among
 * the arguments; the object of class c, jbox_new with flags, the box as its own first inlet; null
 * (nothing left behind) when any step fails. The class then sets its own fields and ends with
 * jbox_endnew: the dictionary's attributes, then the box made ready; answers the box. */
t_jbox *jbox_alloc(struct _noxclass *c, long flags, long argc, t_atom *argv);
void *jbox_endnew(t_jbox *b, long argc, t_atom *argv);
void jbox_free(t_jbox *b);
void jbox_setinlet(t_jbox *b, t_object *o);
void jbox_io(t_jbox *b);
void jbox_iosetup(t_jbox *b, t_object *o);
t_object *jbox_getobject(t_jbox *b);
t_atom_long jbox_getdrawparams(t_jbox *b, t_object *view, t_jboxdrawparams *params);
void jbox_redraw(t_jbox *b);
void jbox_redrawcontents(t_jbox *b);
void jbox_redrawpeers(t_jbox *b);
long jbox_hiddenforview(t_jbox *b, t_object *view);
void jbox_dump(t_jbox *b);
void jbox_get_boguscolor(t_jbox *b, t_jrgba *c);
t_symbol *jbox_getclassname(t_jbox *b);
t_symbol *jbox_getclassfilename(t_jbox *b);
long jbox_get_bogus(t_jbox *b);
long jbox_isinlet(t_object *o);

/* Dictionary form. */
void jbox_appendtodictionary(t_jbox *b, struct _dictionary *d);
void jbox_appendattributes(t_jbox *b, struct _dictionary *d);
long jbox_isdefaultattribute(t_object *o, t_symbol *name);
void jbox_removedefaultattributes(t_object *o, struct _dictionary *d);
void jbox_appendparameters(t_jbox *b, struct _dictionary *d);
void jbox_appendattrattributes(t_jbox *b, struct _dictionary *d);
void jbox_getinstanceattributes(t_jbox *b, struct _dictionary *d);
void jbox_markfrozenattributes(t_jbox *b, struct _dictionary *d);
void jbox_cacheattrattributes(t_jbox *b, struct _dictionary *d);
void jbox_process_frozen_pendingattrs(t_jbox *b);
void jbox_getattrattributes(t_jbox *b);
void jbox_markattributefrozen(t_jbox *b, t_symbol *name);

/* Accessors. */
t_object *jbox_get_patcher(t_jbox *b);
t_symbol *jbox_get_id(t_jbox *b);
t_symbol *jbox_get_varname(t_jbox *b);
t_object *jbox_get_textfield(t_jbox *b);
t_jbox *jbox_get_nextobject(t_jbox *b);
t_jbox *jbox_get_prevobject(t_jbox *b);
/* The rectangles and the colour through the attributes: jpatcher_accessors.h. */

/* Rectangles, text layout and fonts. */
void jbox_setrect(t_jbox *b, t_symbol *which, double x, double y, double w, double h);
void jbox_checksize(t_jbox *b, t_symbol *which, t_rect *r);
void jbox_validaterects(t_jbox *b);
void jbox_setrect_fromatoms(t_jbox *b, t_symbol *which, long argc, t_atom *argv);
void jbox_setpresentation(t_jbox *b, long on);
t_symbol *jbox_whichviewrect(t_jbox *b, long argc, t_atom *argv, t_object **view);
void jbox_bfixwidth(t_jbox *b, t_symbol *s, long argc, t_atom *argv);
void jbox_reline(t_jbox *b, t_symbol *which, long lines);
void jbox_fontfixwidth(t_jbox *b, t_symbol *which, long lines, double ratio);
void jbox_measuretext(t_jbox *b, t_symbol *which, long *lines, double *ratio);
void jbox_setrect_scalefontsize(t_jbox *b, t_symbol *which, t_rect *r);
void jbox_set_to_defaultsize(t_jbox *b, t_symbol *s, long argc, t_atom *argv);
void jbox_updatefont(t_jbox *b, t_symbol *name, long face, double size);
void jbox_setfontsize(t_jbox *b, double size);
void jbox_setfontface(t_jbox *b, long face);
void jbox_setfontname(t_jbox *b, t_symbol *name);
void jbox_fontchanged(t_jbox *b);
void jbox_bfont(t_jbox *b, long size, long fontnumber);
void jbox_settext(t_jbox *b, const char *text);
void jbox_settextjustification(t_jbox *b, long value);
/* The text field shows the box's typed text. The _safe form (lock non-zero) reads the typed text
 * inside the timer lock of the box's scheduler, the _lockmutex form inside the given mutex (none
 * for null); both set the text field after the lock is released, for objects that change their
 * typed text from a scheduler thread. */
void jbox_updatetextfield(t_jbox *b);
void jbox_updatetextfield_safe(t_jbox *b, long lock);
void jbox_updatetextfield_lockmutex(t_jbox *b, t_systhread_mutex mutex);
long jbox_is_empty_newobj(t_jbox *b);
/* The first paint of a box view: clears layout-pending and applies the saved text layout. */
void jbox_firstlayout(t_jbox *b);

/* Names, messages, z-order and appearance. */
void jbox_setname(t_jbox *b, t_symbol *name);
void jbox_setbackground(t_jbox *b, long on);
void jbox_setignoreclick(t_jbox *b, long on);
void jbox_sethidden(t_jbox *b, long on);
void jbox_setopaque(t_jbox *b, long on);
void jbox_setuseimagebuffer(t_jbox *b, long on);
void jbox_setcolor(t_jbox *b, const t_jrgba *c);
t_symbol *jbox_getdescription(t_jbox *b);
t_symbol *jbox_uniqueboxname(t_jbox *b);
t_symbol *jbox_get_boxpath(t_jbox *b);
void jbox_hide_caption(t_jbox *b);
void jbox_show_caption(t_jbox *b);
void jbox_grabfocus(t_jbox *b);
void jbox_swapme(t_jbox *b, t_object *o);
t_atom_long jbox_bringtofront(t_jbox *b);
t_atom_long jbox_sendtoback(t_jbox *b);
t_atom_long jbox_bringforward(t_jbox *b);
t_atom_long jbox_sendbackward(t_jbox *b);
t_atom_long jbox_orderbefore(t_jbox *b, t_jbox *other);
t_atom_long jbox_orderafter(t_jbox *b, t_jbox *other);
t_atom_long jbox_orderincrement(t_jbox *b);
t_atom_long jbox_orderdecrement(t_jbox *b);
t_atom_long jbox_canmoveforward(t_jbox *b);
t_atom_long jbox_canmovebackward(t_jbox *b);
t_atom_long jbox_boxcontextmenu(t_jbox *b, t_object *view);
void *jbox_notify(t_jbox *b, t_symbol *s, t_symbol *msg, void *sender, void *data);
/* The box palette: index 0 to 15; any other index gives colour 0. */
void jbox_palettecolor(long index, t_jrgba *c);

/* The popup-menu service the graphics layer installs: shows the items near the box and answers
 * the chosen id (0 for none). Null: nothing is shown. */
typedef long (*t_jbox_popupfn)(t_jbox *b, t_object *view, long count, const char **items,
                               const char *checked, t_symbol *fontname, double fontsize,
                               const t_jrgba colors[4]);
void jbox_setpopuphook(t_jbox_popupfn fn);

NOX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(t_jbox, b_obex) == sizeof(t_object), "the box's obex slot follows the header");
static_assert(offsetof(t_jbox, b_patcher) == sizeof(t_object) + sizeof(void *), "patcher follows the obex");
static_assert(sizeof(t_jboxdrawparams) == 88, "drawing parameters: six floats and two colours");
#endif

#endif
