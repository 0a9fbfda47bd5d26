/* Attributes: named, typed properties of classes and objects.
 *
 * An attribute is a kernel object of one of four classes that differ in where the value lives:
 *   attr_offset              inside the target object at a byte offset;
 *   attr_offset_array        an array inside the target, with an optional element-count field;
 *   attribute                in the attribute's own storage (guarded by its own mutex);
 *   attribute_threadspecific one pointer-sized integer per thread, under a thread key.
 * Each carries a getter and a setter, flags, and optional filter objects (attr_filter_clip,
 * attr_filter_proc) applied on the way out (get filter) or in (set filter).
 *
 * A getter is called as get(target, attr, long *count, t_atom **atoms): when both *count and
 * *atoms are non-zero on entry the caller's array is filled with at most *count atoms, otherwise
 * an array of exactly the atoms returned is allocated (sysmem) and the caller frees it. A setter
 * is called as set(target, attr, long count, t_atom *atoms). Both answer 0 or an error code.
 *
 * Classes hold their attributes in their `attributes` table; one object may have attributes of
 * its own, kept in its obex under "attributes". Attribute names also answer as messages: "name"
 * (with values) sets, "getname" reads (unless the class carries CLASS_FLAG_NOATTRIBUTES).
 *
 * C-compatible. */
#ifndef NOX_KERNEL_ATTR_H
#define NOX_KERNEL_ATTR_H

#include "core/kernel/kernel_types.h"
#include "core/kernel/systhread.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;
struct _noxclass;

/* Attribute flags. */
enum {
    ATTR_GET_OPAQUE = 0x1,           /* no getter: canget answers 0 */
    ATTR_SET_OPAQUE = 0x2,           /* no setter: canset answers 0 */
    ATTR_GET_OPAQUE_USER = 0x100,    /* users may not read it (no "getname" message) */
    ATTR_SET_OPAQUE_USER = 0x200,    /* users may not write it (no "name" message, no "@") */
    ATTR_GET_DEFER = 0x10000,        /* getter call type 65 */
    ATTR_GET_USURP = 0x20000,        /* 66 */
    ATTR_GET_DEFER_LOW = 0x40000,    /* 67 */
    ATTR_GET_USURP_LOW = 0x80000,    /* 68 */
    ATTR_SET_DEFER = 0x1000000,      /* setter call type 65 */
    ATTR_SET_USURP = 0x2000000,      /* 66 */
    ATTR_SET_DEFER_LOW = 0x4000000,  /* 67 */
    ATTR_SET_USURP_LOW = 0x8000000,  /* 68 */
    ATTR_DICTIONARY_NOTRESTORED = 0x10000000 /* not applied by attr_dictionary_process */
};

/* Accessor signatures (stored in the record as `method`). */
typedef t_noxerr (*t_attr_getfn)(void *target, void *attr, long *ac, t_atom **av);
typedef t_noxerr (*t_attr_setfn)(void *target, void *attr, long ac, t_atom *av);
typedef t_noxerr (*t_attr_filterproc)(void *target, void *attr, long ac, t_atom *av);

/* The record every attribute kind starts with. */
typedef struct _attr {
    t_object ob;
    t_symbol *name;     /* the empty symbol when set to null */
    t_symbol *type;     /* value type: char long int32 atom_long float32 float64 symbol object
                           pointer atom filepath */
    t_atom_long flags;  /* ATTR_ flags */
    method get;         /* getter */
    method set;         /* setter */
    void *filterget;    /* filter applied after the getter, owned by the attribute, or null */
    void *filterset;    /* filter applied before the setter, owned by the attribute, or null */
    void *reserved;     /* always null */
} t_attr;

typedef struct _attr_offset {
    t_attr attr;
    t_atom_long offset; /* byte offset of the value inside the target */
} t_attr_offset;

typedef struct _attr_offset_array {
    t_attr attr;
    t_atom_long offset;      /* byte offset of element 0 inside the target */
    t_atom_long size;        /* maximum number of elements */
    t_atom_long offsetcount; /* byte offset of a t_atom_long element count, or 0 (always size) */
} t_attr_offset_array;

typedef struct _attribute {
    t_attr attr;
    char *data;              /* size elements of the type (sysmem block), or null */
    t_atom_long size;        /* element count */
    t_systhread_mutex lock;  /* guards data and size */
} t_attribute;

typedef struct _attribute_threadspecific {
    t_attr attr;
    t_object *atoms;         /* an empty atom array made with the attribute, or null */
    t_systhread_key key;     /* one pointer-sized integer per thread */
} t_attribute_threadspecific;

typedef struct _attr_filter_proc {
    t_object ob;
    method proc;             /* proc(target, attr, count, atoms) -> long */
} t_attr_filter_proc;

typedef struct _attr_filter_clip {
    t_object ob;
    t_symbol *type;          /* default float64 */
    double scale;            /* default 1.0 */
    double min;              /* default 0.0 */
    double zaz;              /* default 1.0 (the maximum) */
    char usescale;           /* default 0 */
    char usemin;             /* default 1 */
    char usemax;             /* default 1 */
} t_attr_filter_clip;

/* ---- the attribute classes ------------------------------------------------------------------ */

/* Makes and registers (in "nobox") attribute, attribute_threadspecific, attr_offset,
 * attr_offset_array, attr_filter_clip and attr_filter_proc, writes the attribute entries of the
 * typed dispatch, and sets the object system's attribute hooks. Runs once. */
void attr_init(void);
/* Sets the object system's attribute hooks (init_attributes among them) so that obex_init starts
 * the attribute classes at their place; call before obex_init. */
void attr_install_hooks(void);

/* Size in bytes of one element of the type; 0 (with "attribute: unknown type '%s'") otherwise. */
long attribute_sizeof(t_symbol *type);

t_object *attribute_new(const char *name, t_symbol *type, long flags, method get, method set);
t_object *attr_offset_new(const char *name, t_symbol *type, long flags, method get, method set,
                          long offset);
t_object *attr_offset_array_new(const char *name, t_symbol *type, long size, long flags,
                                method get, method set, long offsetcount, long offset);
t_object *attribute_threadspecific_new(const char *name, t_symbol *type, long flags, method get,
                                       method set);
t_object *attr_filter_proc_new(method proc);
t_object *attr_filter_clip_new(void);

/* Default accessors of each kind. */
t_noxerr attr_offset_get(void *target, void *attr, long *ac, t_atom **av);
t_noxerr attr_offset_set(void *target, void *attr, long ac, t_atom *av);
t_noxerr attr_offset_array_get(void *target, void *attr, long *ac, t_atom **av);
t_noxerr attr_offset_array_set(void *target, void *attr, long ac, t_atom *av);
t_noxerr attribute_method_get(void *target, void *attr, long *ac, t_atom **av);
t_noxerr attribute_method_set(void *target, void *attr, long ac, t_atom *av);
t_noxerr attribute_threadspecific_method_get(void *target, void *attr, long *ac, t_atom **av);
t_noxerr attribute_threadspecific_method_set(void *target, void *attr, long ac, t_atom *av);
/* Frees the object given when it is non-null. */
void attribute_threadspecific_key_delete(void *value);

/* Nonzero when the object is an attribute (answers class_attribute). */
long attr_isattribute(void *x);

/* ---- lookup and access by name ------------------------------------------------------------ */

t_noxerr class_addattr(struct _noxclass *c, t_object *attr);
t_noxerr object_addattr(t_object *x, t_object *attr);
t_noxerr object_deleteattr(t_object *x, t_symbol *name);
t_noxerr object_chuckattr(t_object *x, t_symbol *name);

t_object *class_attr_get(struct _noxclass *c, t_symbol *name);
/* The names of a class's attributes in the order they were first added (caller frees the
 * array with sysmem_freeptr). */
t_noxerr class_attr_getnames_ordered(struct _noxclass *c, long *count, t_symbol ***names);
t_object *object_attr_get(void *x, t_symbol *name);
void *object_attr_gettarget(void *x, t_symbol *name);

method class_attr_method(struct _noxclass *c, t_symbol *methodname, void **attr, long *get);
method object_attr_method(t_object *x, t_symbol *methodname, void **attr, long *get);

t_noxerr object_attr_getvalueof(void *x, t_symbol *name, long *ac, t_atom **av);
t_noxerr object_attr_setvalueof(void *x, t_symbol *name, long ac, t_atom *av);
long object_attr_usercanget(void *x, t_symbol *name);
long object_attr_usercanset(void *x, t_symbol *name);
t_noxerr object_attr_touch(void *x, t_symbol *name);
t_noxerr object_attr_touch_parse(void *x, const char *text);
t_noxerr object_attr_getnames(void *x, long *count, t_symbol ***names);
/* A count that moves each time an attribute is added to or deleted from a class or an object
 * (attributes of attributes included), an attribute record is freed, renamed, given a filter or
 * an accessor or has its flags changed, or a value kept inside an attribute record is set or
 * resized (an attribute's own attributes are kept that way): whoever keeps what attribute tables
 * and attributes of attributes said makes it again only when it moved. */
t_atom_long attr_changecount(void);
t_noxerr object_attr_getdump(void *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr object_attr_dumpout(void *x, t_symbol *s);
t_noxerr class_dumpout_wrap(struct _noxclass *c);
t_noxerr object_attrhash_apply(t_object *x, struct _hashtab *attrhash);
t_noxerr attr_typedfun_set(void *x, void *attr, long ac, t_atom *av);
long attr_symcompare(void *attr, t_symbol *name);
void object_print_attrs(void *x);
void class_print_attrs(struct _noxclass *c);

/* Object boxes belong to the patcher model, above the kernel: it hands over, at start-up, the
 * test for an object box and the accessor of the object the box holds, so that attribute access
 * on a box reaches its object. */
void object_attr_setboxhooks(long (*isnewex)(void *x), void *(*jbox_get_object)(void *box));

NOX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(t_attr, name) == sizeof(t_object) &&
                  offsetof(t_attr, reserved) == sizeof(t_object) + 56 &&
                  sizeof(t_attr) == sizeof(t_object) + 64,
              "attribute record: header, name, type, flags, get, set, filterget, filterset, reserved");
#endif

#endif
