/* The parameter system's functions for the rest of the program and for external objects: the
 * record of a parameter object, the hub of a top-level patcher, the host device operations and
 * the small queries. Model layer. C-compatible. */
#ifndef NOX_PARAMETER_PARAMETER_H
#define NOX_PARAMETER_PARAMETER_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

/* Records. object_parameter_lookup: the record in the owner's obex under "_parameter"; with
 * create, a new one when there is none (saved attributes from "_parameter_dictionary"). */
void *object_parameter_lookup(t_object *owner, long create);
t_atom_long object_parameter_is_parameter(t_object *x);
t_atom_long object_parameter_is_automated(t_object *x);
t_atom_long object_parameter_is_initialized(t_object *x);
t_noxerr object_parameter_current_to_initial(t_object *x);
void *object_parameter_getparameter(t_object *valueof_attribute);

/* Hubs. */
void *parameter_get_hub_for_patcher(t_object *patcher, long create);
void *object_parameter_get_hub(t_object *x);
void object_parameter_print_hub(t_object *x);
void param_hub_summon(t_object *x);

/* The host device. */
t_atom_long param_host_is_stage9(void);
void object_parameter_getplugdevice(t_object *x, t_object **device);
t_atom_long object_parameter_is_plugged(t_object *x);
void object_parameter_stage_gesture_begin(t_object *device);
t_object *object_parameter_deviceundermouse(void);
void object_parameter_clue_writetext(void *first, void *second, void *third);
void object_parameter_clue_clear(void);
void object_parameter_box_selected(t_object *box);
/* Most items a host may give for a parameter's context menu. */
#define PARAM_CONTEXTMENU_MAXITEMS 256
void object_parameter_getcontextmenuitems(t_object *x, long *count, t_symbol **items, void *second,
                                          char *text);
void object_parameter_contextaction(t_object *x, long choice);

/* The object under the mouse comes from the ui layer, which sets this at its start-up. */
void parameter_setmousehook(t_object *(*getobject)(void));

/* The value path, for user-interface objects in parameter mode. Kinds of object_parameter_value_set:
 * 0 set from the normalised value, 1 from the real value, 2 read both, 3 and 4 as 0 and 1 without
 * output to the owner. Modes of object_parameter_value_get: 0 normalised, 2 real, other linear. */
t_noxerr object_parameter_value_set(t_object *x, long kind, double *normalised, double *real, long flag);
t_noxerr object_parameter_value_get(t_object *x, long kind, long mode, double *out);
t_noxerr object_parameter_value_getvalueof(t_object *x, long *count, t_atom **atoms);
t_noxerr object_parameter_value_setvalueof(t_object *x, long count, t_atom *atoms, long flag);
t_noxerr object_parameter_value_setvalueof_nonotify(t_object *x, long count, t_atom *atoms, long flag);
t_noxerr object_parameter_value_changed(t_object *x, long flag);
t_noxerr object_parameter_value_changed_nonotify(t_object *x, long flag);
/* The getter and setter of an object's "valueof" attribute. */
t_noxerr object_valueof_get(t_object *x, void *attr, long *count, t_atom **atoms);
t_noxerr object_valueof_set(t_object *x, void *attr, long count, t_atom *atoms);
/* True while the calling thread is inside the device's end of a preset restore. */
t_atom_long object_parameter_is_in_endrestorepreset(t_object *device);

/* Parameter mode for user-interface classes. */
void class_parameter_init(struct _noxclass *c);
void object_parameter_alloc(t_object *x);
t_noxerr object_parameter_init(t_object *x, long type);
t_noxerr object_parameter_enable_get(t_object *x, void *attr, long *count, t_atom **atoms);
t_noxerr object_parameter_enable_set(t_object *x, void *attr, long count, t_atom *atoms);
t_noxerr object_parameter_enable(t_object *x, void *record);
void object_parameter_free(t_object *x);
void object_parameter_add_dummy_attrs(t_object *x);
void object_parameter_add_dummy_attr(t_object *x, t_object *valueof, t_symbol *name);
void object_parameter_remove_dummy_attrs(t_object *x);
struct _dictionary *object_parameter_do_dictionary_process(t_object *x, struct _dictionary *box);
t_symbol *object_parameter_path_get(t_object *x);

/* The interface for external objects. Info codes 0 to 37 name record attributes
 * (object_parameter_type2symbol); 35 is the device state. */
#define PARAM_INFO_DEVICESTATE 35
typedef struct _param_notify_info {
    int32_t code;         /* -1 when none */
    t_atom_long count;
    t_atom *atoms;        /* allocated by object_parameter_notify, freed by the caller */
} t_param_notify_info;
t_symbol *object_parameter_type2symbol(long code);
t_noxerr object_parameter_getinfo(t_object *x, long code, long *count, t_atom **atoms);
t_noxerr object_parameter_setinfo(t_object *x, long code, long count, t_atom *atoms);
t_atom_long object_parameter_notify(t_object *x, t_symbol *sendername, t_symbol *msg, void *sender, void *data,
                                    t_param_notify_info *info);
t_noxerr object_parameter_dictionary_process(t_object *x, struct _dictionary *d);
t_noxerr object_parameter_wants_focus(t_object *x);
t_noxerr class_parameter_addmethod(struct _noxclass *c, method m, const char *name, long flags, ...);
void parameter_get_methods(t_object *x, t_symbol *selector, long with_pre_post, method *real, method *pre, method *post);
void parameter_default_bang(t_object *x);
void parameter_default_int(t_object *x, t_atom_long n);
void parameter_default_float(t_object *x, double f);
void parameter_default_anything(t_object *x, t_symbol *s, long count, t_atom *atoms);
t_atom_long parameter_default_int_pre(t_object *x, t_atom_long n);
double parameter_default_float_pre(t_object *x, double f);
void parameter_default_anything_pre(t_object *x, t_symbol *s, long count, t_atom *atoms);
void parameter_default_int_post(t_object *x, t_atom_long n);
void parameter_default_float_post(t_object *x, double f);
void parameter_default_anything_post(t_object *x, t_symbol *s, long count, t_atom *atoms);
void object_parameter_getnames(t_object *x);
void object_parameter_anything(t_object *x, t_symbol *s, long count, t_atom *atoms);

/* Value text of a user-interface object in parameter mode (the owner's `valuetostring` or
 * `stringtovalue` when its class has one, else its record's unit style). string_get: the text of
 * a linear value, a new 256-byte block in *text that the caller frees with sysmem_freeptr (the
 * record's own buffer, valid until the next call, when text is null); stringtovalue: typed text
 * read into *value. Both 0; -1 when the object's parameter mode is off; nothing is done for an
 * object without a parameter record. */
t_noxerr object_parameter_string_get(t_object *owner, char **text, double linear);
t_noxerr object_parameter_stringtovalue(t_object *owner, double *value, const char *text);

/* Named interface colours. color_get fills c with the named colour (the host's value when it sent
 * one, else the built-in one): 0; -1 for a name outside the list, with only alpha set (to 1); the
 * object is not read. register_default_color declares that the class's colour attribute defaults
 * to the named colour (a named default "<class>_<attribute>"): 0. */
struct _jrgba;
t_noxerr object_parameter_color_get(t_object *x, t_symbol *name, struct _jrgba *c);
t_noxerr class_parameter_register_default_color(struct _noxclass *c, t_symbol *attrname,
                                                t_symbol *colorname);

NOX_EXTERN_C_END

#endif
