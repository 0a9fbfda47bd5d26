/* Object creation and destruction, the obex, reference counting.
 *
 * Every kernel object begins with the header `t_object` (kernel_types.h): method-list pointer
 * (entry 1 of its class's messlist), magic (OB_MAGIC while alive), and, unless the class has a
 * short header, the inlet and outlet chains.
 *
 * The obex of an object is a 7-slot hash table whose `extension` points at a `t_obex_record`.
 * Where the obex pointer lives:
 *   - at byte offset `obexoffset` inside the instance when the class's obexoffset is positive;
 *   - otherwise, for classes without a short header, in the obex slot of the record at the head
 *     of the inlet chain (an inlet, or an "obex_container" placeholder made for the purpose);
 *   - short-header classes without an obexoffset have none.
 *
 * Destruction (freeobject) runs in a fixed order: drop a reference; notify "willfree"; for box
 * classes enter the scheduler's timer lock; unregister; the class's free method and every
 * superclass's, nearest first; purge clocks/queue elements when marked; free the obex; leave the
 * lock; free an owned scheduler; free outlets, then inlets; clear the magic; free the memory.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_OBJECT_H
#define NOX_KERNEL_OBJECT_H

#include "core/kernel/class.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;
struct _dictionary;

/* Flags of the obex record. */
enum {
    OBEX_FLAG_AUTOSTIMULATE = 0x1,   /* notifications sent by the object reach its own notify */
    OBEX_FLAG_REGISTERED = 0x2,
    OBEX_FLAG_HAS_CLIENTS = 0x4,
    OBEX_FLAG_NEEDSSCHEDPURGE = 0x10, /* purge the object's clocks when it is freed */
    OBEX_FLAG_NEEDSQUEUEPURGE = 0x20  /* purge the object's queue elements when it is freed */
};

/* The cached notify method's "not yet looked up" value. */
#define OBEX_NOTIFYMETHOD_UNKNOWN 74

/* The obex record, kept in the `extension` of the obex hash table. `name_space` is the name
 * space the object is registered in (a plain C identifier, since the obvious word is reserved
 * in C++). `refcount` is changed only by atomic additions. */
typedef struct _obex_record {
    t_atom_long flags;          /* OBEX_FLAG_ bits */
    t_symbol *name_space;       /* name space the object is registered in */
    t_symbol *name;             /* name it is registered under */
    t_atom_long notifymethod;   /* 74 not yet looked up, 0 none, else the function */
    struct _hashtab *attributes;/* the object's own attributes (key "attributes") */
    t_object *patcher;          /* key "#P" */
    t_object *box;              /* key "#B" */
    t_object *time;             /* key "time" */
    int32_t refcount;           /* references; 1 when the obex is made */
    t_object *scheduler;        /* key "#S" */
    t_atom_long servercount;    /* registered objects this object is attached to as a client */
    void *servers;              /* the server (count 1) or a linked list of servers (2 or more) */
} t_obex_record;

/* obex_container: the placeholder at the head of an inlet chain that holds the obex of an object
 * without inlets. It has the field positions of an inlet record (short header, then receiver,
 * owner, accepted, method, next, connections, flags, obex); it uses only owner, next and obex. */
typedef struct _obex_container {
    t_messlist *o_messlist;
    t_ptr_int o_magic;
    t_object *receiver; /* unused */
    t_object *owner;
    t_symbol *accepted; /* unused */
    method fn;          /* unused */
    void *next;         /* the next record of the owner's inlet chain */
    void *connections;  /* unused */
    char flags;         /* unused */
    struct _hashtab *obex;
} t_obex_container;

/* Byte offset of the obex slot inside every inlet record (and the placeholder). */
#define NOX_INLET_OBEX_OFFSET 72
#define NOX_INLET_NEXT_OFFSET 48

/* object_reference: a kernel object that stands for another one. */
typedef struct _object_reference {
    t_object ob;
    t_object *ref;
} t_object_reference;

/* Hooks into modules that object creation and destruction reach but that sit elsewhere. Each is
 * null until its module starts and sets it; a null hook means "that module is not present" and
 * its step is skipped (or the documented fallback is taken). The object system never calls
 * through a null hook. */
typedef struct _nox_objecthooks {
    /* Scheduler: the global (0) or main-thread (1) scheduler, the scheduler that serves an
     * object, its timer lock, removal of an object's clocks, and the scheduler's owner. */
    t_object *(*scheduler_getglobal)(t_atom_long which);
    t_object *(*scheduler_fromobject)(t_object *x);
    void (*scheduler_timerlock_enter)(t_object *s);
    void (*scheduler_timerlock_leave)(t_object *s);
    void (*scheduler_purgeclocks)(t_object *s, t_object *x);
    t_object *(*scheduler_getowner)(t_object *s);
    /* Main-thread queue: removes the queue elements an object owns. */
    void (*sched_purgeqelems)(t_object *x);
    /* Inlets and outlets: free one record, which unlinks itself from its owner's chain.
     * Fallback when null: object_free of the record. */
    void (*outlet_free)(void *outlet);
    void (*inlet_free)(void *inlet);
    /* Parameters. */
    void (*class_parameter_init)(t_noxclass *c);
    void (*object_parameter_alloc)(t_object *x);
    /* Legacy class installation: registration of box classes (fallback: class_doregister in
     * "box") and the path id of the folder a legacy installation is loading from (0 none). */
    t_noxerr (*box_class_register)(t_noxclass *c);
    short (*legacy_install_path)(void);
    /* Attributes: add to a class / an object; an attribute of an attribute as a symbol (null
     * when absent); record an attribute's default in its class's prototype. */
    t_noxerr (*class_addattr)(t_noxclass *c, t_object *attr);
    t_noxerr (*object_addattr)(t_object *x, t_object *attr);
    t_symbol *(*attr_attrgetsym)(t_object *attr, t_symbol *attrname);
    void (*class_recorddefault)(t_noxclass *c, t_object *attr);
    /* The class information of a class name (documentation services): class registration asks
     * it for each new box class and each legacy class, and ignores the answer. */
    struct _dictionary *(*class_info_fromclassname)(t_symbol *classname);
    /* Applies a class's "sticky_method" settings to a method object just made for it. */
    void (*class_sticky_apply_method)(t_noxclass *c, t_object *methodobject);
    /* Gives an object a per-object attribute of the atom's type holding the atom's value. */
    t_noxerr (*object_addattr_value)(t_object *x, t_symbol *name, t_atom *value);
    /* Dictionaries and "@" arguments. */
    t_object *(*dictionary_new)(void);
    t_object *(*dictionary_clone)(t_object *d);
    t_noxerr (*dictionary_readonly)(t_object *d, t_atom_long on);
    t_noxerr (*dictionary_copyunique_defaults)(t_object *d, t_noxclass *c);
    t_noxerr (*dictionary_appendobject_flags)(t_object *d, t_symbol *key, t_object *value,
                                             t_atom_long flags);
    t_atom_long (*attr_args_offset)(short argc, t_atom *argv);
    void (*attr_args_dictionary)(t_object *d, short argc, t_atom *argv);
    /* Starting the classes and services that obex_init starts, in its order (each may be null;
     * obex_init itself starts method_object first, the registered-object classes after the
     * scheduler, object_reference before the string class, the quick map after the reference
     * pages and symobject after that): atom array, attribute classes, scheduler, string, dictionary,
     * self-test class, sketches, file objects, reference pages, pictures,
     * XML trees, parameters, multigraph, dict object, projects. */
    void (*init_atomarray)(void);
    void (*init_attributes)(void);
    void (*init_scheduler)(void);
    void (*init_string)(void);
    void (*init_dictionary)(void);
    void (*init_selftest)(void);
    void (*init_sketch)(void);
    void (*init_obfile)(void);
    void (*init_refpages)(void);
    void (*init_pictures)(void);
    void (*init_xmltree)(void);
    void (*init_parameters)(void);
    void (*init_multigraph)(void);
    void (*init_dictobj)(void);
    void (*init_projects)(void);
    /* Shut-down, in this order: reference pages, parameters, projects. */
    void (*shutdown_refpages)(void);
    void (*shutdown_parameters)(void);
    void (*shutdown_projects)(void);
} t_nox_objecthooks;

extern t_nox_objecthooks g_nox_objecthooks;

/* The fresh-box flag: raised by the object box just before it makes a box's object; read and
 * lowered by object_alloc. */
extern volatile char g_jnewobj_fresh_poundb;

/* Allocation and creation. */
void *object_alloc(t_noxclass *c);
/* object_new: makes an object of the class registered under the name in the name space,
 * calling its constructor with up to eight word-size arguments; null for an unknown class.
 * object_new_imp is its body with the arguments as fixed parameters. */
void *object_new(t_symbol *name_space, t_symbol *classname, ...);
void *object_new_imp(t_symbol *name_space, t_symbol *classname, void *p1, void *p2, void *p3,
                     void *p4, void *p5, void *p6, void *p7, void *p8);
void *object_new_typed(t_symbol *name_space, t_symbol *classname, t_atom_long argc, t_atom *argv);
void *object_new_typed_flags(t_symbol *name_space, t_symbol *classname, t_atom_long argc,
                             t_atom *argv, t_atom_long flags);
void *newinstance(t_symbol *classname, short argc, t_atom *argv);
void *object_new_menufun(t_symbol *name_space, t_symbol *classname, void *a, void *b, void *c,
                         void *d);

/* Destruction and references. */
t_noxerr object_free(void *x);
/* One process-wide watcher, called with every object about to be freed (before its free methods
 * run), so that a module keeping plain pointers to objects it does not own can forget them. Null
 * removes it. */
typedef void (*t_object_freewatcher)(t_object *x);
void object_setfreewatcher(t_object_freewatcher fn);
t_noxerr object_release(t_object *x);
void freeobject(t_object *x);
void obj_free(t_object *x);
t_noxerr object_retain(t_object *x);
t_atom_long object_canfree(t_object *x);
t_atom_long object_release_canfree(t_object *x);
t_atom_long within_freeobject(void);

/* Cloning. */
t_object *object_clone(t_object *x);
t_object *object_clone_generic(t_object *x);
t_atom_long class_clonable(t_noxclass *c);
t_atom_long object_clonable(t_object *x);

/* Zeroing. */
/* Clears an instance's own fields, as allocation does for a class that zeroes its instances:
 * every byte from the end of the header to the class's instance size, except the obex pointer
 * of a class that keeps one inside its instances. The header (class, liveness mark, inlets,
 * outlets) is kept. 0, or -2 for a pointer that is not a live object. */
t_noxerr object_zero(void *x);

/* Class of an object. */
t_noxclass *object_class(void *x);
t_noxclass *object_class_internal(void *x);
t_symbol *object_classname(void *x);
t_atom_long object_classname_compare(void *x, t_symbol *name);

/* Obex access. */
struct _hashtab *object_obex_get(t_object *x);
t_noxerr object_obex_set(t_object *x, struct _hashtab *obex);
struct _hashtab *object_obex_enforce(t_object *x);
t_obex_record *object_obex_record(t_object *x);
t_noxerr object_obex_lookup(t_object *x, t_symbol *key, t_object **value);
t_noxerr object_obex_lookupsym(t_object *x, t_symbol *key, t_symbol **value);
t_noxerr object_obex_lookuplong(t_object *x, t_symbol *key, t_atom_long *value);
t_noxerr object_obex_store(t_object *x, t_symbol *key, t_object *value);
t_noxerr object_obex_storesym(t_object *x, t_symbol *key, t_symbol *value);
t_noxerr object_obex_storelong(t_object *x, t_symbol *key, t_atom_long value);
t_noxerr object_obex_storeflags(t_object *x, t_symbol *key, t_object *value, t_atom_long flags);
t_noxerr object_obex_chuck(t_object *x, t_symbol *key);
void object_obex_free(t_object *x);

t_atom_long object_obex_flags_get(t_object *x);
t_noxerr object_obex_flags_set(t_object *x, t_atom_long flags);
t_atom_long object_obex_registered_get(t_object *x);
t_noxerr object_obex_registered_set(t_object *x, t_atom_long on);
t_noxerr object_obex_has_clients_set(t_object *x, t_atom_long on);
t_noxerr object_obex_autostimulate_set(t_object *x, t_atom_long on);
t_noxerr object_obex_needsschedpurge_set(t_object *x, t_atom_long on);
t_noxerr object_obex_needsqueuepurge_set(t_object *x, t_atom_long on);

/* Per-object sticky settings. */
t_noxerr object_sticky(t_object *x, t_symbol *kind, t_symbol *name, t_object *value);
t_noxerr object_sticky_clear(t_object *x, t_symbol *kind, t_symbol *name);

/* Creation arguments as a dictionary. */
t_object *object_dictionaryarg(t_atom_long argc, t_atom *argv);
t_object *object_dictionary_fromnewargs(t_object *patcher, t_noxclass *c, t_atom_long argc,
                                        t_atom *argv, t_atom_long flags, t_atom_long *made);
t_object *class_cloneprototype(t_noxclass *c);

/* References. */
t_object *object_reference_new(t_object *x);

/* Start-up of this module's classes (method_object is started by obex_init itself). */
void object_reference_init(void);
void obex_container_init(void);

NOX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(t_obex_record, refcount) == 64 && offsetof(t_obex_record, scheduler) == 72 &&
                  offsetof(t_obex_record, servers) == 88 && sizeof(t_obex_record) == 96,
              "obex record layout");
static_assert(offsetof(t_obex_container, owner) == 24 &&
                  offsetof(t_obex_container, next) == NOX_INLET_NEXT_OFFSET &&
                  offsetof(t_obex_container, obex) == NOX_INLET_OBEX_OFFSET,
              "placeholder has the field positions of an inlet record");
static_assert(offsetof(t_object_reference, ref) == sizeof(t_object), "reference layout");
#endif

#endif
