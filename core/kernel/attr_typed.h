/* Typed access to attributes, "@" arguments, and the typed-call convenience families.
 *
 * One-value and array access to an object's attribute (built on object_attr_getvalueof and
 * object_attr_setvalueof), the short-hands that attach clip and procedure filters, the
 * processing of "@name values..." groups in creation arguments and dictionaries, the families
 * that turn a value (number, symbol, array, format, text, message buffer, another object's value
 * or attribute) into atoms for a sink (a method by name, a function, an attribute, a new object,
 * a new attribute), attributes of attributes, freezing/hiding/disabling, and class commands.
 *
 * Names are sink then source: object_method_long, call_method_sym_array, object_attr_setparse.
 * Array sources convert into a stack list of up to 2,048 atoms and use the heap above that;
 * format, parse, binbuf, objval and attrval sources allocate once and free after the call.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_ATTR_TYPED_H
#define NOX_KERNEL_ATTR_TYPED_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
struct _hashtab;

/* ---- one attribute as a plain value ------------------------------------------------------------ */

/* Setters: object_attr_setvalueof's result; -1 for a null object or name. */
t_noxerr object_attr_setlong(void *x, t_symbol *name, t_atom_long v);
t_noxerr object_attr_setchar(void *x, t_symbol *name, char v);
t_noxerr object_attr_setfloat(void *x, t_symbol *name, double v);
t_noxerr object_attr_setsym(void *x, t_symbol *name, t_symbol *v);
t_noxerr object_attr_setobj(void *x, t_symbol *name, void *v);
/* Getters read the first element only; 0 or null when the attribute cannot be read. */
t_atom_long object_attr_getlong(void *x, t_symbol *name);
char object_attr_getchar(void *x, t_symbol *name);
double object_attr_getfloat(void *x, t_symbol *name);
t_symbol *object_attr_getsym(void *x, t_symbol *name);
void *object_attr_getobj(void *x, t_symbol *name);

/* Array setters take at most 256 values; -1 for a null object, name or array. */
t_noxerr object_attr_setlong_array(void *x, t_symbol *name, long count, t_atom_long *vals);
t_noxerr object_attr_setchar_array(void *x, t_symbol *name, long count, unsigned char *vals);
t_noxerr object_attr_setfloat_array(void *x, t_symbol *name, long count, float *vals);
t_noxerr object_attr_setdouble_array(void *x, t_symbol *name, long count, double *vals);
t_noxerr object_attr_setsym_array(void *x, t_symbol *name, long count, t_symbol **vals);
/* Array getters store min(limit, count) values and return the attribute's full count. */
long object_attr_getlong_array(void *x, t_symbol *name, long limit, t_atom_long *vals);
long object_attr_getchar_array(void *x, t_symbol *name, long limit, unsigned char *vals);
long object_attr_getfloat_array(void *x, t_symbol *name, long limit, float *vals);
long object_attr_getdouble_array(void *x, t_symbol *name, long limit, double *vals);
long object_attr_getsym_array(void *x, t_symbol *name, long limit, t_symbol **vals);

/* ---- filters -------------------------------------------------------------------------------- */

t_noxerr attr_addfilterset_clip(void *attr, long usemin, long usemax, double min, double max);
t_noxerr attr_addfilterget_clip(void *attr, long usemin, long usemax, double min, double max);
t_noxerr attr_addfilter_clip(void *attr, long usemin, long usemax, double min, double max);
t_noxerr attr_addfilterset_clip_scale(void *attr, long usemin, long usemax, double scale, double min, double max);
t_noxerr attr_addfilterget_clip_scale(void *attr, long usemin, long usemax, double scale, double min, double max);
t_noxerr attr_addfilter_clip_scale(void *attr, long usemin, long usemax, double scale, double min, double max);
t_noxerr attr_addfilterset_proc(void *attr, method proc);
t_noxerr attr_addfilterget_proc(void *attr, method proc);

/* ---- "@" arguments -------------------------------------------------------------------------- */

/* Index of the first symbol beginning with '@' (count when none). */
t_atom_long attr_args_offset(short ac, t_atom *av);
/* Applies each "@name values..." group to the object's user-settable attribute of that name;
 * others are reported with "<class>: \"<name>\" is not a valid attribute argument". */
void attr_args_process(void *x, short ac, t_atom *av);
/* Stores each group in a dictionary (one value as an atom, several as atoms, none not at all). */
void attr_args_dictionary(void *d, short ac, t_atom *av);
/* Sets the object's attributes from a dictionary's entries of the same names. */
void attr_dictionary_process(void *x, void *d);

/* ---- typed-call families ----------------------------------------------------------------------- */

/* object_method_<source>(object, selector, value..., result): object_method_typed. */
t_noxerr object_method_long(void *x, t_symbol *s, t_atom_long v, t_atom *rv);
t_noxerr object_method_char(void *x, t_symbol *s, char v, t_atom *rv);
t_noxerr object_method_float(void *x, t_symbol *s, float v, t_atom *rv);
t_noxerr object_method_double(void *x, t_symbol *s, double v, t_atom *rv);
t_noxerr object_method_sym(void *x, t_symbol *s, t_symbol *v, t_atom *rv);
t_noxerr object_method_obj(void *x, t_symbol *s, void *v, t_atom *rv);
t_noxerr object_method_long_array(void *x, t_symbol *s, long count, t_atom_long *vals, t_atom *rv);
t_noxerr object_method_char_array(void *x, t_symbol *s, long count, unsigned char *vals, t_atom *rv);
t_noxerr object_method_float_array(void *x, t_symbol *s, long count, float *vals, t_atom *rv);
t_noxerr object_method_double_array(void *x, t_symbol *s, long count, double *vals, t_atom *rv);
t_noxerr object_method_sym_array(void *x, t_symbol *s, long count, t_symbol **vals, t_atom *rv);
t_noxerr object_method_obj_array(void *x, t_symbol *s, long count, void **vals, t_atom *rv);
t_noxerr object_method_parse(void *x, t_symbol *s, const char *text, t_atom *rv);
t_noxerr object_method_binbuf(void *x, t_symbol *s, void *buf, t_atom *rv);
t_noxerr object_method_objval(void *x, t_symbol *s, void *source, t_atom *rv);
t_noxerr object_method_attrval(void *x, t_symbol *s, t_symbol *sourcename, void *source, t_atom *rv);
t_noxerr object_method_format(void *x, t_symbol *s, t_atom *rv, const char *fmt, ...);

/* call_method_<source>(fn, object, selector, value..., result): fn(x, s, ac, av, rv); -2 without fn. */
t_noxerr call_method_typed(method fn, void *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
t_noxerr call_method_long(method fn, void *x, t_symbol *s, t_atom_long v, t_atom *rv);
t_noxerr call_method_char(method fn, void *x, t_symbol *s, char v, t_atom *rv);
t_noxerr call_method_float(method fn, void *x, t_symbol *s, float v, t_atom *rv);
t_noxerr call_method_double(method fn, void *x, t_symbol *s, double v, t_atom *rv);
t_noxerr call_method_sym(method fn, void *x, t_symbol *s, t_symbol *v, t_atom *rv);
t_noxerr call_method_obj(method fn, void *x, t_symbol *s, void *v, t_atom *rv);
t_noxerr call_method_long_array(method fn, void *x, t_symbol *s, long count, t_atom_long *vals, t_atom *rv);
t_noxerr call_method_char_array(method fn, void *x, t_symbol *s, long count, unsigned char *vals, t_atom *rv);
t_noxerr call_method_float_array(method fn, void *x, t_symbol *s, long count, float *vals, t_atom *rv);
t_noxerr call_method_double_array(method fn, void *x, t_symbol *s, long count, double *vals, t_atom *rv);
t_noxerr call_method_sym_array(method fn, void *x, t_symbol *s, long count, t_symbol **vals, t_atom *rv);
t_noxerr call_method_obj_array(method fn, void *x, t_symbol *s, long count, void **vals, t_atom *rv);
t_noxerr call_method_parse(method fn, void *x, t_symbol *s, const char *text, t_atom *rv);
t_noxerr call_method_binbuf(method fn, void *x, t_symbol *s, void *buf, t_atom *rv);
t_noxerr call_method_objval(method fn, void *x, t_symbol *s, void *source, t_atom *rv);
t_noxerr call_method_attrval(method fn, void *x, t_symbol *s, t_symbol *sourcename, void *source, t_atom *rv);
t_noxerr call_method_format(method fn, void *x, t_symbol *s, t_atom *rv, const char *fmt, ...);

/* object_attr_set<source>(object, name, value...): object_attr_setvalueof. */
t_noxerr object_attr_setformat(void *x, t_symbol *name, const char *fmt, ...);
t_noxerr object_attr_setparse(void *x, t_symbol *name, const char *text);
t_noxerr object_attr_setbinbuf(void *x, t_symbol *name, void *buf);
t_noxerr object_attr_setobjval(void *x, t_symbol *name, void *source);
t_noxerr object_attr_setattrval(void *x, t_symbol *name, t_symbol *sourcename, void *source);

/* object_new_<source>(name space, class name, value...): object_new_typed; null on failure. */
void *object_new_format(t_symbol *name_space, t_symbol *classname, const char *fmt, ...);
void *object_new_parse(t_symbol *name_space, t_symbol *classname, const char *text);
void *object_new_binbuf(t_symbol *name_space, t_symbol *classname, void *buf);
void *object_new_objval(t_symbol *name_space, t_symbol *classname, void *source);
void *object_new_attrval(t_symbol *name_space, t_symbol *classname, t_symbol *sourcename, void *source);

/* attribute_new_<source>(name, type, flags, value...): an own-storage attribute holding the value. */
t_object *attribute_new_atoms(const char *name, t_symbol *type, long flags, long ac, t_atom *av);
t_object *attribute_new_format(const char *name, t_symbol *type, long flags, const char *fmt, ...);
t_object *attribute_new_parse(const char *name, t_symbol *type, long flags, const char *text);
t_object *attribute_new_binbuf(const char *name, t_symbol *type, long flags, void *buf);
t_object *attribute_new_objval(const char *name, t_symbol *type, long flags, void *source);
t_object *attribute_new_attrval(const char *name, t_symbol *type, long flags, t_symbol *sourcename, void *source);

/* A new attribute holding the value, added to the object or class (-1 when it cannot be made). */
t_noxerr object_addattr_atoms(t_object *x, const char *name, t_symbol *type, long flags, long ac, t_atom *av);
t_noxerr object_addattr_format(t_object *x, const char *name, t_symbol *type, long flags, const char *fmt, ...);
t_noxerr object_addattr_parse(t_object *x, const char *name, t_symbol *type, long flags, const char *text);
t_noxerr class_addattr_atoms(struct _noxclass *c, const char *name, t_symbol *type, long flags, long ac, t_atom *av);
t_noxerr class_addattr_format(struct _noxclass *c, const char *name, t_symbol *type, long flags, const char *fmt, ...);
t_noxerr class_addattr_parse(struct _noxclass *c, const char *name, t_symbol *type, long flags, const char *text);
t_noxerr object_attr_addattr_atoms(t_object *x, t_symbol *name, const char *attrattrname, t_symbol *type, long flags, long ac, t_atom *av);
t_noxerr object_attr_addattr_format(t_object *x, t_symbol *name, const char *attrattrname, t_symbol *type, long flags, const char *fmt, ...);
t_noxerr object_attr_addattr_parse(t_object *x, t_symbol *name, const char *attrattrname, t_symbol *type, long flags, const char *text);
t_noxerr class_attr_addattr_atoms(struct _noxclass *c, t_symbol *name, const char *attrattrname, t_symbol *type, long flags, long ac, t_atom *av);
t_noxerr class_attr_addattr_format(struct _noxclass *c, t_symbol *name, const char *attrattrname, t_symbol *type, long flags, const char *fmt, ...);
t_noxerr class_attr_addattr_parse(struct _noxclass *c, t_symbol *name, const char *attrattrname, t_symbol *type, long flags, const char *text);
/* object_method_parse(object, selector, text, result) is the parse member above. */

/* ---- attributes of attributes ---------------------------------------------------------------- */

t_object *object_attr_attr_get(void *x, t_symbol *name, t_symbol *attrname);
t_object *class_attr_attr_get(struct _noxclass *c, t_symbol *name, t_symbol *attrname);
t_noxerr object_attr_attr_getvalueof(void *x, t_symbol *name, t_symbol *attrname, long *ac, t_atom **av);
t_noxerr object_attr_attr_setvalueof(void *x, t_symbol *name, t_symbol *attrname, long ac, t_atom *av);
t_noxerr class_attr_attr_getvalueof(struct _noxclass *c, t_symbol *name, t_symbol *attrname, long *ac, t_atom **av);
t_noxerr class_attr_attr_setvalueof(struct _noxclass *c, t_symbol *name, t_symbol *attrname, long ac, t_atom *av);
t_atom_long object_attr_attr_getlong(void *x, t_symbol *name, t_symbol *attrname);
t_noxerr object_attr_enforcelocal(void *x, t_symbol *name);
t_noxerr object_attr_addattr(void *x, t_symbol *name, t_object *attr);
t_noxerr class_attr_addattr(struct _noxclass *c, t_symbol *name, t_object *attr);

/* ---- freezing, hiding, disabling ----------------------------------------------------------- */

t_noxerr object_attr_freeze(void *x, t_symbol *name, long flag);
t_noxerr object_attr_getvalueof_frozen(void *x, t_symbol *name, long frozenonly, long *ac, t_atom **av);
t_noxerr object_attr_copyfrozenvalue(void *x, t_symbol *name);
t_noxerr object_attr_setinvisible(void *x, t_symbol *name, long flag);
t_noxerr object_attr_setdisabled(void *x, t_symbol *name, long flag);

/* ---- commands ---------------------------------------------------------------------------------- */

/* A command function is called as fn(x, name, ac, av, result atom); an enabler as fn(x, name). */
t_noxerr class_addcommand(struct _noxclass *c, method fn, method enabler, method wrapper, const char *name);
t_noxerr object_getcommand(void *x, t_symbol *name, method *out);
t_noxerr object_handlecommand(void *x, t_symbol *name, long ac, t_atom *av, t_atom *rv);
t_noxerr object_getenabler(void *x, t_symbol *name, method *out);
long object_commandenabled(void *x, t_symbol *name);

NOX_EXTERN_C_END

#endif
