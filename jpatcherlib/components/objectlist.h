/* Lists of inspected objects, and the questions and changes the inspector makes across one
 * attribute of every object in a list.
 *
 * An `objectlist` (class "objectlist", made directly, never by name) holds a count and an array of
 * object pointers; it does not own its objects. Changes through a list leave every object whose
 * attribute the user cannot set (`object_attr_usercanset`) unchanged, so the inspector never
 * writes a read-only attribute. A `symobj` (class "symobj") holds one symbol, so that a symbol can
 * be kept where the kernel keeps objects (an object's obex table). Main thread. C-compatible. */
#ifndef NOX_COMPONENTS_OBJECTLIST_H
#define NOX_COMPONENTS_OBJECTLIST_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _jpatchercontroller;

typedef struct _objectlist {
    t_object ob;
    long count;          /* number of objects */
    t_object **objects;  /* sysmem array of count objects in list order; null when count is 0 */
} t_objectlist;

typedef struct _symobj {
    t_object ob;
    t_symbol *sym;
} t_symobj;

/* Makes the classes "objectlist" and "symobj" (once; the list and symobj makers call it too). */
void objectlist_initclass(void);

/* ---- making and comparing lists ---- */

/* A list of count slots, filled from objects when given (else null slots). Null for a negative
 * count. */
t_objectlist *objectlist_new(long count, t_object **objects);
/* Filled from the atoms: with flag set each atom's long value is the object pointer, else each
 * atom's object. A long value that does not name a live object is left out with an error on the
 * console (such numbers can come from a file). */
t_objectlist *objectlist_new_fromatoms(long count, t_atom *atoms, long flag);
/* The objects the boxes of a list hold (jbox_get_object), in the same order. */
t_objectlist *objectlist_fromboxobjectlist(t_objectlist *boxes);
/* The free method: frees the array and sets count to 0. */
void objectlist_free(t_objectlist *x);
long objectlist_same(t_objectlist *a, t_objectlist *b);
/* 1 when the list has count objects and holds each given object, in any order. */
long objectlist_matchlist(t_objectlist *x, long count, t_object **objects);
/* 1 when the list exists, has count objects and each atom's object is the one at its position. */
long objectlist_atom_sameobjects(t_objectlist *x, long count, t_atom *atoms);
/* Removes the last position holding the object (see the design note for the one-object case). */
void objectlist_remove(t_objectlist *x, t_object *o);
/* One object atom per object, in an array the caller frees (count 0 and null for an empty list). */
t_noxerr objectlist_toatoms(t_objectlist *x, long *count, t_atom **atoms);
long objectlist_sameclass(t_objectlist *x);
t_symbol *objectlist_classname(t_objectlist *x);

/* ---- acting on every object ---- */

void objectlist_attach(t_objectlist *x, t_object *listener);
void objectlist_detach(t_objectlist *x, t_object *listener);
void objectlist_redraw(t_objectlist *boxes);
void objectlist_notify(t_objectlist *x, t_symbol *message, void *data);
void objectlist_freeze(t_objectlist *x, t_symbol *name, long flag);
void objectlist_deleteattr(t_objectlist *x, t_symbol *name);
/* Gives each object an instance attribute (own storage, "instanceattr" 1) of that name, type and
 * flags, set to the atoms; answers the first object's attribute. */
t_object *objectlist_addattr(t_objectlist *x, t_symbol *name, t_symbol *type, long flags, long ac, t_atom *av);
/* One undoable edit of the controller over every object that lets the user set the attribute;
 * -1 without controller or when no object does. */
t_noxerr objectlist_setattr(t_objectlist *x, t_symbol *name, struct _jpatchercontroller *controller, long ac,
                            t_atom *av);
/* Sets each object inside an event context of its top-level patcher; a patcher through its
 * controller's "patcherattrchange". */
void objectlist_attr_setvalueof(t_objectlist *x, t_symbol *name, long ac, t_atom *av);
/* Applies the dictionary's value of the attribute to every object, as one "pasteattr" transaction
 * of the first object's patcher when it has a controller. */
void objectlist_apply(t_objectlist *x, t_symbol *name, struct _dictionary *d);
/* Sends each object "setunitsym" (attribute name, units). */
void objectlist_attr_setunits(t_objectlist *x, t_symbol *name, t_symbol *units);
/* Remembers the view for the class of a one-class list and, for a one-object list, in the
 * object's obex under "inspector_tab". */
void objectlist_savetabpreference(t_objectlist *x, t_symbol *view);

/* ---- questions about one attribute over the list ("all" questions answer 0 when empty) ---- */

long objectlist_attr_allsaveable(t_objectlist *x, t_symbol *name);
long objectlist_attr_alljboxattr(t_objectlist *x, t_symbol *name);
long objectlist_attr_allbasic(t_objectlist *x, t_symbol *name);
long objectlist_attr_anyfrozen(t_objectlist *x, t_symbol *name);
long objectlist_attr_anyfrozen_deviating(t_objectlist *x, t_symbol *name);
long objectlist_attr_hasnameddefault_deviating(t_objectlist *x, t_symbol *name);
/* The first object's "enumenabled" values (a new array the caller frees). */
t_noxerr objectlist_attr_getenumenabled(t_objectlist *x, t_symbol *name, long *ac, t_atom **av);
/* The first object's value as text (object_attr_gettext, object_attr_gettext_frozen). */
t_noxerr objectlist_attr_gettext(t_objectlist *x, t_symbol *name, long *size, char **text);
t_noxerr objectlist_attr_gettext_frozen(t_objectlist *x, t_symbol *name, long frozen, long *size, char **text);
/* 1 when the attribute is purgeable (object_attr_params_purgeable) for every object of a
 * non-empty list. */
long objectlist_params_purgeable(t_objectlist *x, t_symbol *name);

/* 1 when the attribute has a frozen value and the current value equals it atom for atom. */
long frozen_comparevalue(t_object *x, t_symbol *name);

/* ---- symobj ---- */

t_symobj *symobj_new(t_symbol *s);
/* The symbol of the symobj kept in the object's obex under key: 0, or -1 (and null) when there is
 * none or the value there is no symobj. */
t_noxerr object_obex_lookup_symbol(t_object *x, t_symbol *key, t_symbol **s);

NOX_EXTERN_C_END

#endif
