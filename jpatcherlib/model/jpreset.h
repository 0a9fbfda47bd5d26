/* The preset box (class "preset", name space "box"): numbered slots 1 to 2,048 holding the states
 * of other objects of its patcher, stored and recalled by messages and clicks; the capture
 * functions objects call from their "preset" method; the records kept in a slot, their saved form
 * in the patcher and in preset files; the legacy holder "vpreset" of old-format patchers.
 *
 * A slot's atom array holds records back to back: [length, object, class name, selector,
 * arguments...], the length counting every atom of the record. Saved records hold the box id of
 * the object's box in place of the object. Everything runs on the main thread. C-compatible. */
#ifndef NOX_MODEL_JPRESET_H
#define NOX_MODEL_JPRESET_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _atomarray;
struct _binbuf;
struct _dictionary;

/* Highest slot number. */
#define JPRESET_MAXSLOTS 2048
/* The box flags of the preset box. */
#define JPRESET_BOXFLAGS 0x1004F
/* Modifier bits of mouse events that the preset box reads. */
enum { JPRESET_MOD_SHIFT = 2, JPRESET_MOD_OPTION = 8 };

/* One slot: the stored flag and the slot's records. */
typedef struct _preobj {
    char p_stored;
    struct _atomarray *p_data;
} t_preobj;

/* The slot list, shared by the preset box and the legacy holder. */
typedef struct _preset_slots t_preset_slots;

typedef struct _jpreset {
    t_jbox j_box;
    t_preset_slots *j_slots;
    t_atom_long j_current;
    t_atom_long j_clicked;
    t_atom_long j_hover;
    char j_armed;
    char j_busy;
    char j_convertpending;
    char j_resolvepending;
    t_symbol *j_filetype;     /* "name"; empty at creation */
    t_atom_long j_writeslot;  /* while writing: the one slot saved (0 = all) */
    t_symbol *j_storagename;  /* scripting name of the linked storage box (empty: not linked) */
    t_object *j_storage;      /* that box's object */
    void *j_outlets[4];       /* 0 include, 1 recalled number, 2 exclude, 3 stored number */
    char j_embed;
    char j_showtrack;
    t_atom_long j_bubblesize;
    t_atom_long j_margin;
    t_atom_long j_spacing;
    t_jrgba j_bgcolor, j_bordercolor, j_textcolor, j_circlecolor, j_emptycolor;
    t_jrgba j_stored1, j_stored2, j_active1, j_active2, j_clicked1, j_clicked2;
} t_jpreset;

/* The legacy holder: a slot list bound to "#X" while it exists. */
typedef struct _vpreset {
    t_object v_ob;
    t_preset_slots *v_slots;
} t_vpreset;

void jpreset_initclass(void);

/* What "paint" calls: the interface layer installs its painter at start-up; until then (and with
 * null) the box draws nothing. */
typedef void (*t_jpreset_painthook)(t_jpreset *x, t_object *view);
void jpreset_setpainthook(t_jpreset_painthook hook);
t_jpreset_painthook jpreset_getpainthook(void);

/* ---- capture functions, called from an object's "preset" method ---- */
void preset_int(t_object *x, t_atom_long value);
void preset_set(t_object *x, t_atom_long value);
/* Format characters: 'o' object, 's' symbol, 'l' long, 'f' float (a double); others skipped. */
void preset_store(const char *format, ...);

/* ---- the box ---- */
void *jpreset_new(t_symbol *s, long argc, t_atom *argv);
void jpreset_free(t_jpreset *x);
/* 0 clicked, 1 current, 2 stored, 3 empty (see the source for the armed case). */
long jpreset_getstate(t_jpreset *x, t_atom_long slot);
/* The slot under a point of the box (its own coordinates). */
t_atom_long jpreset_pt2index(t_jpreset *x, t_pt pt);
void jpreset_execute(t_jpreset *x, t_atom_long n);
void jpreset_store(t_jpreset *x, t_atom_long n);
void jpreset_clear(t_jpreset *x, t_atom_long n);
void jpreset_int(t_jpreset *x, t_atom_long n);
void jpreset_mousedown(t_jpreset *x, t_object *view, t_pt pt, long modifiers);
void jpreset_mouseup(t_jpreset *x, t_object *view, t_pt pt, long modifiers);
void jpreset_mousemove(t_jpreset *x, t_object *view, t_pt pt, long modifiers);
void jpreset_mouseleave(t_jpreset *x, t_object *view, t_pt pt, long modifiers);
/* Slots in the list (grows on demand, never shrinks); the slot record, or null beyond the list. */
t_atom_long jpreset_slotcount(t_jpreset *x);
t_preobj *jpreset_getslot(t_jpreset *x, t_atom_long n);

/* ---- data ---- */
/* The records of a capture buffer (object, class, selector, args, semicolon...) as a new array. */
struct _atomarray *jpreset_convertbinbuf(struct _binbuf *b);
void jpreset_jsave(t_jpreset *x, struct _dictionary *d);
t_noxerr jpreset_attr_setpresetdata(t_jpreset *x, void *attr, long argc, t_atom *argv);
void jpreset_loadbang(t_jpreset *x);
/* Runs a pending legacy conversion or, else, a pending resolution of saved records. */
void jpreset_pending(t_jpreset *x);
void jpreset_read(t_jpreset *x, t_symbol *s, long argc, t_atom *argv);
void jpreset_write(t_jpreset *x, t_symbol *s, long argc, t_atom *argv);

/* ---- the legacy holder ---- */
void *vpreset_new(t_symbol *s, long argc, t_atom *argv);
void vpreset_free(t_vpreset *x);
void vpreset_append(t_vpreset *x, t_symbol *s, long argc, t_atom *argv);

NOX_EXTERN_C_END

#endif
