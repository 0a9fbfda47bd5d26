/* Object defaults: the value an attribute of a box class has in newly made boxes, changed by the
 * user. A class marks such an attribute with a "defaultname" annotation; one defaults object (class
 * "defaults", bound to `defs`) keeps one default per class and attribute as an object attribute
 * named "<class>_<attribute>", applies it to new boxes, tells attached patchers when it changes
 * and saves changed defaults in "defaults.noxdefaults" in the preferences folder. Definition files
 * (".noxdefines" in "default-definitions" folders) add or re-describe defaults; named sets of
 * defaults ("skins", in the "default-settings" folder) can be saved and loaded.
 *
 * A patcher or an object may hold a defaults object of its own in its object store under
 * "defaults": lookups prefer it to the global one. Main thread only; the global object's attribute
 * table is read-only (lock-free lookups) once the start-up has run. C-compatible. */
#ifndef NOX_SHELL_DEFAULTS_H
#define NOX_SHELL_DEFAULTS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
struct _jrgba;

/* What "defaultvaluechanged" carries, in this order. The atoms belong to the sender and are valid
 * only during the notification. */
typedef struct _defaultvaluechanged {
    t_object *defaults;   /* the defaults object whose default changed */
    long oldac;
    t_atom *oldav;
    t_symbol *attrname;
    t_symbol *classname;
    long newac;
    t_atom *newav;
    t_symbol *name;       /* "<class>_<attribute>" */
} t_defaultvaluechanged;

/* The global defaults object, made (with its class) on first use. */
t_object *defaults_getinstance(void);
/* Registers or updates the default for a class attribute with a "defaultname" annotation; class
 * registration calls it. */
void defaults_register(struct _noxclass *c, t_object *attr);
/* 0 and the default that applies to the object's attribute (its own defaults object, its
 * patcher's, then the global one), or -1. *alloc is 1 when the caller must free *av. */
t_noxerr defaults_attr_getvalueof(t_object *x, t_symbol *attrname, long *ac, t_atom **av, char *alloc);
/* 0 and the first atom of that default of the given defaults object, or -1. */
t_noxerr defaults_getatom(t_object *defaults, t_symbol *classname, t_symbol *attrname, t_atom *a);
/* 1 when the object's current value equals the default that applies, else 0. */
long defaults_comparevalue(t_object *x, t_symbol *attrname);
/* 1 when the default that applies has exactly four values equal to the colour, else 0. */
long defaults_comparecolor(t_object *x, t_symbol *attrname, struct _jrgba *c);
/* Sets the object's attribute to the new default when it still holds the old one. */
void defaults_setdefaultvalue(t_object *x, t_defaultvaluechanged *change);
/* Makes a default from text (two or more atoms become an atom array). */
t_noxerr defaults_define_parse(t_symbol *classname, t_symbol *attrname, t_symbol *label, t_symbol *style,
                               t_symbol *category, const char *valuetext);

void defaults_startup(void);
void defaults_shutdown(void);

/* For tests: whether the global object's defaults changed since the restore, and a fresh start
 * (frees the global object and forgets the folders; classes keep their registration). */
long defaults_isdirty(void);
void defaults_reset_for_tests(void);

NOX_EXTERN_C_END

#endif
