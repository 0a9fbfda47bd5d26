/* Inlets and proxy inlets.
 *
 * Inlet 0 of an object is the object itself. Every further inlet is an inlet record in the
 * object's inlet chain (the header's o_inlet), which names the receiver of what arrives there,
 * the selector it accepts and the receiver's method that selector is mapped to. A proxy is a
 * small object behind an inlet that passes any message on to its owner's methods while telling
 * the owner (per thread) through which inlet the message came.
 *
 * The record layout is fixed: the placeholder "obex_container" (object.h) shares the positions
 * of owner, next and obex.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_INLET_H
#define NOX_KERNEL_INLET_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;
struct _dll;
struct _noxclass;
struct _messlist;

enum {
    INLET_FLAG_RELAY = 0x01,     /* connections made on it are applied to its outlet's receivers */
    INLET_FLAG_EXCLUSIVE = 0x04  /* set by inlet_exclusive; delivery does not look at it */
};

/* inlet: an instance of the class "inlet" (short header). */
typedef struct _inlet {
    struct _messlist *i_messlist;
    t_ptr_int i_magic;
    t_object *i_receiver;       /* gets the messages arriving here */
    t_object *i_owner;          /* whose chain holds the record; may be null */
    t_symbol *i_accepted;       /* the selector accepted, null for any */
    method i_fn;                /* receiver's method for the mapped selector, or nullfn */
    struct _inlet *i_next;      /* next record of the owner's chain */
    struct _dll *i_connections; /* connections leading here (inlet side) */
    char i_flags;               /* INLET_FLAG_ bits */
    short i_xpos;               /* x relative to the owner's box, patching mode (the box sets it) */
    struct _hashtab *i_obex;    /* the owner's obex, held by the head record only */
} t_inlet;

/* proxy: an instance of the class "proxy" ("nobox"). */
typedef struct _proxy {
    t_object p_ob;
    long *p_location;           /* a long inside the owner that shows the inlet number, or null */
    t_object *p_owner;
    t_atom_long p_number;       /* the inlet number the proxy stands for */
    method p_int;               /* the owner's methods, looked up when the proxy is made */
    method p_bang;
    method p_float;
    method p_list;
    t_symbol *p_anythingmap;    /* set by "anythingmap", or null */
    t_inlet *p_inlet;           /* the inlet record whose receiver is this proxy, or null */
} t_proxy;

/* Making and freeing inlet records. */
t_inlet *c_inlet_new(void *owner, void *receiver, t_symbol *accepted, t_symbol *mapped);
t_inlet *inlet_append(void *owner, void *receiver, t_symbol *accepted, t_symbol *mapped);
void *inlet_new(void *owner, const char *name);
t_inlet *inlet4(void *owner, void *receiver, const char *accepted, const char *mapped);
t_inlet *intin(void *owner, short n);
t_inlet *floatin(void *owner, short n);
void inlet_free(t_inlet *x);
void inlet_delete(t_inlet *x);
void inlet_to(t_inlet *x, void *receiver);
void inlet_chain(t_inlet *x);
void inlet_exclusive(t_inlet *x);

/* Queries. */
void *inlet_nth(void *object, t_atom_long n);
t_atom_long inlet_count(void *object);
t_atom_long inlet_ordinal(void *inlet);
struct _noxclass *inlet_getclass(void);
/* 1 when x is a live inlet record. */
t_atom_long inlet_isinlet(void *x);

/* The methods of the class "inlet". */
void inlet_bang(t_inlet *x);
void inlet_int(t_inlet *x, t_atom_long n);
void inlet_float(t_inlet *x, double f);
void inlet_fixfix(t_inlet *x, t_atom_long a, t_atom_long b);
void inlet_list(t_inlet *x, t_symbol *s, short argc, t_atom *argv);
void inlet_anything(t_inlet *x, t_symbol *s, short argc, t_atom *argv);
t_atom_long inlet_checkin(t_inlet *x, t_symbol *type);

/* Proxies. */
void *proxy_new(void *owner, t_atom_long number, long *location);
void *proxy_append(void *owner, t_atom_long number, long *location);
void *proxy_new_forinlet(void *owner, t_atom_long number, long *location, t_inlet *inlet);
void proxy_setinletptr(t_proxy *x, t_inlet *inlet);
t_inlet *proxy_getinletptr(t_proxy *x);
void proxy_delete(t_proxy *x);
t_atom_long proxy_getinlet(t_object *owner);
void noentenderr(void *object, t_symbol *selector);
/* Start-up: the proxy class and its per-thread state; also defines the inlet class and
 * installs the inlet and outlet hooks of the object system. Calling it again does nothing. */
void proxy_initclass(void);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <cstddef>
static_assert(offsetof(t_inlet, i_owner) == 24 && offsetof(t_inlet, i_next) == 48 &&
                  offsetof(t_inlet, i_connections) == 56 && offsetof(t_inlet, i_flags) == 64 &&
                  offsetof(t_inlet, i_xpos) == 66 && offsetof(t_inlet, i_obex) == 72,
              "inlet record layout");
#endif

#endif
