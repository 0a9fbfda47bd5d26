/* Classes and the class registry.
 *
 * A class is a `t_noxclass` record made by class_new, given methods with class_addmethod (and
 * attributes by the attribute module), then published in a name space with class_register.
 * Name spaces are symbols: "box" for classes that can live in a patcher box, "nobox" for
 * everything else; a null name space means "nobox".
 *
 * The method list of a class is an array of `t_messlist` entries:
 *   entry 0: the class record pointer in `m_sym`, a null function, and the 64-bit tag word
 *            whose low 32 bits are 'obex' in the type bytes;
 *   entry 1: `classname` -> object_classname, private (code 9);
 *   then the methods in the order added, then an entry with a null selector.
 * An object's header points at entry 1, so the class and the tag word sit at fixed negative
 * distances from that pointer (see NOX_MESSLIST_CLASS / NOX_MESSLIST_TAG below).
 *
 * C-compatible. */
#ifndef NOX_KERNEL_CLASS_H
#define NOX_KERNEL_CLASS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;
struct _noxclass;

/* messlist: one method entry {selector, function, up to seven argument type codes then 0}. */
typedef struct _messlist {
    t_symbol *m_sym; /* selector (entry 0: the class record) */
    method m_fun;    /* the function (entry 0: null) */
    char m_type[8];  /* argument type codes, 0-terminated (entry 0: the tag word) */
} t_messlist;

/* The four-character tag of kernel classes, stored in the low 32 bits of entry 0's type bytes. */
#define NOX_OBEX_TAG ((t_atom_ulong)0x6f626578) /* 'obex' */
/* Maximum argument codes of a method entry and of a new entry. */
#define NOX_MESSLIST_MAXARGS 7
#define NOX_NEWENTRY_MAXARGS 6

/* From an object's method-list pointer (entry 1): the class record and the tag word. */
#define NOX_MESSLIST_CLASS(ml) ((struct _noxclass *)(((t_messlist *)(ml)) - 1)->m_sym)
#define NOX_MESSLIST_TAG(ml) (*(const t_atom_ulong *)(((const t_messlist *)(ml)) - 1)->m_type)

/* Argument type codes beyond those of e_atomtypes. */
#define NOX_ARGCODE_TYPED_FIRST 65 /* 65..68: called by typed calls exactly as gimme */
#define NOX_ARGCODE_TYPED_LAST 68

/* Class flags (`flags`). */
enum {
    CLASS_FLAG_BOX = 0x1,                /* registered in "box" */
    CLASS_FLAG_NEWDICTIONARY = 0x4,      /* the new method takes one dictionary of the arguments */
    CLASS_FLAG_METHODOBJECTSONLY = 0x8,  /* class_addmethod does not extend messlist */
    CLASS_FLAG_UIOBJECT = 0x10,          /* user-interface class */
    CLASS_FLAG_ALIAS = 0x20,             /* a copy of another class's record under another name */
    CLASS_FLAG_STDARGS_ALL = 0x80,       /* stdargs receives all creation arguments */
    CLASS_FLAG_DO_NOT_ZERO = 0x100,      /* object_alloc does not zero new instances */
    CLASS_FLAG_NOATTRIBUTES = 0x10000,   /* attributes cannot be reached by message name */
    CLASS_FLAG_PARAMETER = 0x40000       /* instances get parameter data at allocation */
};

/* noxclass: the class record. Field order and types are part of the external interface. */
typedef struct _noxclass {
    t_symbol *name;                /* class name; key under which the class is registered */
    method freemethod;             /* called with the instance when it is freed, or null */
    t_atom_long size;              /* instance size in bytes, header included */
    char shortheader;              /* nonzero: two-word header, no inlets/outlets, no obex
                                      unless obexoffset is set */
    char noinlet;                  /* boxes of this class have no leftmost inlet */
    t_symbol *filename;            /* file the class came from, without suffix */
    t_messlist *newentry;          /* the new method: selector = name, up to six codes */
    method menufun;                /* menu function, or null */
    t_atom_long flags;             /* CLASS_FLAG_ bits */
    t_atom_long messcount;         /* entries of messlist, the two leading and the terminator
                                      included */
    t_messlist *messlist;          /* the method list (see the top of this file) */
    struct _hashtab *attributes;   /* class attributes by name; null until the first */
    struct _hashtab *extras;       /* named per-class values; null until the first */
    t_atom_long obexoffset;        /* byte offset of the obex pointer inside instances; 0 none */
    struct _hashtab *methods;      /* the "methods" extra, cached by class_register */
    t_atom_long attrget_cache;     /* attr_get: 0 not looked up, -1 none, else the function */
    t_atom_long attrgettarget_cache;
    t_atom_long attrgetnames_cache;
    struct _noxclass *superclass;  /* superclass, or null */
} t_noxclass;

/* method_object: a kernel object (class "method_object", "nobox") wrapping one method entry. */
typedef struct _method_object {
    t_object ob;
    t_messlist messlist;
} t_method_object;

/* The built-in method entries made by obex_init. "nonmethod" answers 0 (method_false);
 * `free` frees the object; the two attribute entries stand in for methods when a message names
 * an attribute. The attribute module writes its functions into the attribute entries' m_fun when
 * it starts; until then they hold method_false. */
extern t_messlist g_mess_nonmethod;
extern t_messlist g_mess_free;
extern t_messlist g_mess_attr_getdump;
extern t_messlist g_mess_attr_set;

/* Class creation and methods. */
t_noxclass *class_new(const char *name, method newmethod, method freemethod, t_atom_long size,
                      method menufun, int type, ...);
t_noxerr class_addmethod(t_noxclass *c, method fn, const char *selector, ...);
t_noxerr class_addtypedwrapper(t_noxclass *c, method fn, const char *selector, ...);
t_noxerr class_addadornment(t_noxclass *c, t_object *adornment);
t_noxerr class_register(t_symbol *name_space, t_noxclass *c);
t_noxerr class_doregister(t_symbol *name_space, t_noxclass *c);
t_noxerr class_subclass(t_noxclass *superclass, t_noxclass *subclass);
/* Makes an instance of c through its superclass's constructor, with up to seven word-size
 * arguments; null without a superclass. class_super_construct_imp is its body with fixed
 * arguments. */
t_object *class_super_construct(t_noxclass *c, ...);
t_object *class_super_construct_imp(t_noxclass *c, void *p1, void *p2, void *p3, void *p4, void *p5,
                                    void *p6, void *p7);
t_noxerr class_free(t_noxclass *c);
void class_buildprototype(t_noxclass *c);

/* Per-class tables. */
t_noxerr class_sticky(t_noxclass *c, t_symbol *kind, t_symbol *name, t_object *value);
t_noxerr class_sticky_clear(t_noxclass *c, t_symbol *kind, t_symbol *name);
t_noxerr class_extra_store(t_noxclass *c, t_symbol *key, t_object *value);
t_noxerr class_extra_storeflags(t_noxclass *c, t_symbol *key, t_object *value, t_atom_long flags);
void *class_extra_lookup(t_noxclass *c, t_symbol *key);

/* Accessors. */
t_symbol *class_nameget(t_noxclass *c);
t_atom_long class_is_box(t_noxclass *c);
t_atom_long class_is_ui(t_noxclass *c);
void class_set_ui(t_noxclass *c);
t_atom_long class_obexoffset_get(t_noxclass *c);
void class_obexoffset_set(t_noxclass *c, t_atom_long offset);
method class_menufun_get(t_noxclass *c);
void class_setnoinlet(t_noxclass *c);
t_noxerr class_setpath(t_noxclass *c, short pathid);
short class_getpath(t_noxclass *c);
t_atom_long class_isexternal(t_noxclass *c);
t_symbol *class_namespace(t_noxclass *c);
t_symbol *object_namespace(t_object *x);
t_noxerr class_namespace_getclassnames(t_symbol *name_space, t_atom_long *count,
                                       t_symbol ***names);
struct _hashtab *class_namespace_fromsym(t_symbol *name_space);
/* A count that moves each time a class enters or leaves a name space (class_register, the class
 * being freed): whoever keeps a name space's class names makes them again only when it moved. */
t_atom_long class_namespace_changecount(void);
t_messlist *class_typedwrapper_get(t_noxclass *c, t_symbol *selector);
t_object *class_adornment_get(t_noxclass *c, t_symbol *classname);
t_object *class_getmethod_object(t_noxclass *c, t_symbol *selector);

/* Method objects. */
t_method_object *method_object_new(method fn, const char *selector, ...);
t_method_object *method_object_new_messlist(t_messlist *entry);
t_symbol *method_object_getname(t_method_object *m);
void method_object_setname(t_method_object *m, t_symbol *selector);
method method_object_getmethod(t_method_object *m);
void method_object_setmethod(t_method_object *m, method fn);
t_messlist *method_object_getmesslist(t_method_object *m);
void method_object_setmesslist(t_method_object *m, t_messlist *entry);
/* The class's free method: it does nothing (an instance owns no other memory). */
void method_object_free(t_method_object *m);

/* Start-up and shut-down of the object system. */
t_noxerr obex_init(void);
void obex_shutdown(void);
/* Nonzero once obex_init has run. */
t_atom_long obex_initialized(void);

/* The class registry (name space -> table of class name -> class), null before obex_init. */
extern struct _hashtab *g_nox_classregistry;

NOX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(t_messlist) == 24, "messlist entry is {selector, function, 8 type bytes}");
static_assert(offsetof(t_messlist, m_fun) == 8 && offsetof(t_messlist, m_type) == 16,
              "messlist entry layout");
static_assert(offsetof(t_noxclass, name) == 0 && offsetof(t_noxclass, freemethod) == 8 &&
                  offsetof(t_noxclass, size) == 16 && offsetof(t_noxclass, shortheader) == 24 &&
                  offsetof(t_noxclass, noinlet) == 25 && offsetof(t_noxclass, filename) == 32 &&
                  offsetof(t_noxclass, newentry) == 40 && offsetof(t_noxclass, menufun) == 48 &&
                  offsetof(t_noxclass, flags) == 56 && offsetof(t_noxclass, messcount) == 64 &&
                  offsetof(t_noxclass, messlist) == 72 && offsetof(t_noxclass, attributes) == 80 &&
                  offsetof(t_noxclass, extras) == 88 && offsetof(t_noxclass, obexoffset) == 96 &&
                  offsetof(t_noxclass, methods) == 104 &&
                  offsetof(t_noxclass, attrget_cache) == 112 &&
                  offsetof(t_noxclass, attrgettarget_cache) == 120 &&
                  offsetof(t_noxclass, attrgetnames_cache) == 128 &&
                  offsetof(t_noxclass, superclass) == 136,
              "class record layout");
static_assert(sizeof(t_noxclass) == 144, "class record size");
static_assert(offsetof(t_method_object, messlist) == sizeof(t_object),
              "method object: header, then the entry");
#endif

#endif
