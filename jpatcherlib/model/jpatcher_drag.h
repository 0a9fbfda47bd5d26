/* Drag and drop onto patchers and boxes: what a patcher or a box offers when something is dragged
 * over one of its views, and what each drop action makes.
 *
 * The drag object itself (its items, roles, drop menu, the drop point and the three box makers)
 * belongs to the interface layer. The model reaches it only through the table of functions below,
 * which the interface layer installs at start-up with jpatcher_setdragservices; while no table is
 * installed nothing is offered ("acceptsdrag" answers 0) and no drop action makes anything.
 * Main thread only. C-compatible. */
#ifndef NOX_MODEL_JPATCHER_DRAG_H
#define NOX_MODEL_JPATCHER_DRAG_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _linklist;

/* One record of an inquiry list: a drag role the object accepts and the message it wants to
 * receive for an item of that role (null when it added no action for it). */
typedef struct _jdrag_inquiry {
    t_symbol *role;
    t_symbol *message;
} t_jdrag_inquiry;

/* The drag services. Every drag and item argument is the interface layer's drag object and an
 * item index from 0. */
typedef struct _jpatcher_dragservices {
    /* Adds a drop action: the receiver gets `message` with (drag, item, view, data) on a drop. */
    void (*add)(t_object *drag, t_object *receiver, t_symbol *message, const char *text, void *data);
    /* Non-zero when the items carry the role (all of them, or with `any` at least one). */
    long (*matchdragrole)(t_object *drag, t_symbol *role, long any);
    /* The item's name ("getname" of its object), quoted as message text when asked; an empty
     * text (never null) when the item or its name is missing. The text lives until the next call. */
    const char *(*getitemstring)(t_object *drag, long item, long quote);
    /* The item's name reduced to a file name without a patcher suffix; null without an item. */
    t_symbol *(*getitemsymbol)(t_object *drag, long item);
    /* The item's object, or null. */
    t_object *(*getobject)(t_object *drag, long item);
    /* The drop point in the view. */
    void (*getlocation)(t_object *drag, long item, double *x, double *y);
    /* New boxes are placed relative to this box (40 above its top-left corner). */
    void (*setboxlocation)(t_object *drag, t_object *box);
    /* The names of all items as symbol atoms, in a new array the caller frees (sysmem_freeptr). */
    void (*attribute_getnames)(t_object *drag, long *count, t_atom **atoms);
    /* The three box makers. Each makes the box through the controller of the view's patcher (an
     * undoable edit) and answers it, or null. createobject takes over the dictionary. */
    t_object *(*createobject)(t_object *drag, t_object *view, struct _dictionary *box, long item);
    t_object *(*createnewobj)(t_object *drag, t_object *view, t_symbol *classname, const char *argtext);
    t_object *(*createmessage)(t_object *drag, t_object *view, t_symbol *message, long count, t_atom *atoms);
    /* Chooses a drop action and sends it to the receiver once per item. */
    void (*process_drop)(t_object *drag, t_object *receiver, t_object *view, t_symbol *selector, double x,
                         double y);
    /* The drag roles an object accepts: a new list of t_jdrag_inquiry records into *list (left
     * alone when the object accepts none); freeinquirylist frees it. */
    void (*inquire)(t_object *object, struct _linklist **list);
    void (*freeinquirylist)(struct _linklist *list);
} t_jpatcher_dragservices;

/* Installs the drag services (copied); null removes them. */
void jpatcher_setdragservices(const t_jpatcher_dragservices *services);
/* The installed services, or null. */
const t_jpatcher_dragservices *jpatcher_getdragservices(void);

/* A dragged name reduced to its file name (the part after the last path separator) without the
 * suffix of a patcher file type, or of a prototype file (".noxproto"); `out` has room for
 * MAX_PATH_CHARS. */
void jpatcher_drag_reducename(const char *name, char *out);

/* ---- the patcher ---- */
/* Non-zero when a drag over the view counts as locked: the view's "locked", or with no view (or a
 * view without that attribute) the patcher's. */
long jpatcher_dragislocked(t_jpatcher *p, t_object *view);
/* Clears the flag when the view is unlocked. */
void jpatcher_clearifunlocked(t_object *view, long *flag);
/* The locked rule: the module table for the role "module", else the patchermodule table for
 * "patchermodule"; 1 when a table was added, else 0. */
long jpatcher_acceptsdrag_locked(t_jpatcher *p, t_object *drag, t_object *view);
/* Adds the actions of the table of a role (its first column) to the drag, the menu texts
 * formatted with `name`; 1 when the role has a table. */
long jpatcher_dragadd(t_jpatcher *p, t_object *drag, t_symbol *role, const char *name);
/* Sets `bgcolor` or `editing_bgcolor` from the colour of the drag's first item, through the
 * controller; 0 when set. */
t_noxerr jpatcher_setdragcolor(t_jpatcher *p, t_object *drag, t_symbol *attr);

/* "acceptsdrag": 1 after adding the actions of the table the drag's roles select, else 0. */
long jpatcher_acceptsdrag(t_jpatcher *p, t_object *drag, t_object *view);
/* "dragenter" and "dragexit" send the view "dragactive" 1 and 0; "dragmove" does nothing;
 * "dragdrop" hands the drop to the services' process_drop, then sends "dragactive" 0. */
void jpatcher_dragenter(t_jpatcher *p, t_object *drag, t_object *view);
void jpatcher_dragexit(t_jpatcher *p, t_object *drag, t_object *view);
void jpatcher_dragmove(t_jpatcher *p, t_object *drag, t_object *view);
void jpatcher_dragdrop(t_jpatcher *p, t_object *drag, t_object *view, double x, double y);

/* ---- boxes ---- */
/* "acceptsdrag": non-zero when an action was offered; "dragenter" / "dragexit" set and clear
 * `draghover`; "dragdrop" processes the drop with `dropview` set for its length. */
long jbox_acceptsdrag(t_jbox *b, t_object *drag, t_object *view);
void jbox_dragenter(t_jbox *b);
void jbox_dragexit(t_jbox *b);
void jbox_dragmove(t_jbox *b);
void jbox_dragdrop(t_jbox *b, t_object *drag, t_object *view, void *ignored, double x, double y);
/* The name of the circle-menu bar of the box. */
t_symbol *jbox_wonderwheel_barname(t_jbox *b);

/* The drop actions of the patcher, each bound as a message of the patcher under its name and
 * called with (drag, item, view, message); each answers the box it made, or null. */
#define NOX_PATCHER_DRAG_ACTIONS(X) \
    X(drag_attr_dollarargs) \
    X(drag_attr_noargs) \
    X(drag_attr_values) \
    X(drag_attr_attrui) \
    X(drag_message) \
    X(drag_patcher_abstraction) \
    X(drag_patcher_subpatcher) \
    X(drag_patcher_insert) \
    X(drag_clipping_patcher) \
    X(drag_patcher_bpatcher) \
    X(drag_clipping_bpatcher) \
    X(drag_patcher_open) \
    X(drag_clipping_open) \
    X(drag_object_new) \
    X(drag_prototype) \
    X(drag_file_message) \
    X(drag_image_fpic) \
    X(drag_image_embedded) \
    X(drag_audiofile_sfplay) \
    X(drag_audiofile_buffer) \
    X(drag_patcher_pfft) \
    X(drag_patcher_poly) \
    X(drag_audioplugin_vst) \
    X(drag_movie_imovie) \
    X(drag_movie_qtmovie) \
    X(drag_javascript_jsui) \
    X(drag_javascript_js) \
    X(drag_text_text) \
    X(drag_shader_shader) \
    X(drag_shader_slab) \
    X(drag_luxdsp) \
    X(drag_luxqvr) \
    X(drag_webpage_jweb) \
    X(drag_folder_umenu) \
    X(drag_folder_folder) \
    X(drag_color_bg) \
    X(drag_color_editingbg) \
    X(drag_module) \
    X(drag_patchermodule)

#define NOX_PATCHER_DRAG_DECL(name) void *jpatcher_##name(t_jpatcher *p, t_object *drag, long item, t_object *view, \
                                                   t_symbol *message);
NOX_PATCHER_DRAG_ACTIONS(NOX_PATCHER_DRAG_DECL)
#undef NOX_PATCHER_DRAG_DECL

NOX_EXTERN_C_END

#ifdef __cplusplus
namespace nox_model::dragmsg {
/* The patcher's drag messages as the message table binds them. */
void *m_acceptsdrag(t_jpatcher *p, t_object *drag, t_object *view);
/* The locked rule, for a box whose drop target is this patcher (an embedded patcher box). */
void *m_acceptsdrag_locked(t_jpatcher *p, t_object *drag, t_object *view);
void *m_dragenter(t_jpatcher *p, t_object *drag, t_object *view);
void *m_dragexit(t_jpatcher *p, t_object *drag, t_object *view);
void *m_dragmove(t_jpatcher *p);
void *m_dragdrop(t_jpatcher *p, t_object *drag, t_object *view, void *source, double x, double y);
/* Binds the box drag messages on a box class (jbox_initclass calls it). */
void register_box_drag_messages(struct _noxclass *c);
/* The getter of the box attribute `droprole`. */
t_noxerr get_droprole(t_jbox *b, void *attr, long *ac, t_atom **av);
} // namespace nox_model::dragmsg
#endif

#endif
