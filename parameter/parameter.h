/* The parameter system's functions for the rest of the program and for external objects: the
 * record of a parameter object, the hub of a top-level patcher, the host device operations and
 * the small queries. Model layer. C-compatible. */
#ifndef NOX_PARAMETER_PARAMETER_H
#define NOX_PARAMETER_PARAMETER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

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

NOX_EXTERN_C_END

#endif
