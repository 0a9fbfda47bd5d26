/* The name-space registry and notification: objects registered under a name in a name space,
 * clients attached to registered objects, subscriptions to names not yet registered, delivery of
 * notifications, and unique names. C-compatible. */
#ifndef NOX_KERNEL_REGISTRY_H
#define NOX_KERNEL_REGISTRY_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;

/* reg_object: one registration (class "reg_object", in "nobox"). */
typedef struct _reg_object {
    t_object ob;
    t_symbol *name;           /* the registered name */
    void *object;             /* the registered object (the server) */
    t_atom_long refcount;     /* registrations of the object under this name */
    struct _hashtab *clients; /* client -> client, 13 slots; null until the first attach */
} t_reg_object;

/* reg_object_pmap: pointer-map record (object -> its name and name space). */
typedef struct _reg_object_pmap {
    t_object ob;
    void *object;
    t_symbol *name;
    t_symbol *name_space;
} t_reg_object_pmap;

/* reg_object_subscription_entry: subscribers waiting for (name space, name). */
typedef struct _reg_object_subscription_entry {
    t_object ob;
    t_symbol *name_space;
    t_symbol *name;
    struct _hashtab *subscribers; /* client -> reg_object_subscriber, 13 slots */
} t_reg_object_subscription_entry;

/* reg_object_subscriber: one client waiting for a name, with an optional class-name filter. */
typedef struct _reg_object_subscriber {
    t_object ob;
    t_symbol *name_space;
    t_symbol *name;
    t_symbol *classname; /* null or the empty symbol: any class */
    void *client;
} t_reg_object_subscriber;

/* Start-up, called by obex_init: reg_object_namespace_init makes the registry of name spaces
 * and the pointer map (0 or -1); reg_object_init makes the four record classes. */
t_noxerr reg_object_namespace_init(void);
void reg_object_init(void);

/* Registration. A null name space means "nobox"; a null name means a new unique name; the empty
 * symbol as name unregisters. Answers the registered object (maybe another one), or null. */
void *object_register(t_symbol *name_space, t_symbol *s, void *x);
t_symbol *object_register_unique(t_symbol *name_space, t_symbol *s, void *x);
t_noxerr object_unregister(void *x);
void *object_findregistered(t_symbol *name_space, t_symbol *s);
t_noxerr object_findregisteredbyptr(t_symbol **name_space, t_symbol **s, void *x);
t_noxerr object_register_getnames(t_symbol *name_space, long *namecount, t_symbol ***names);

/* Name tables. */
struct _hashtab *reg_object_namespace_lookup(t_symbol *name_space);
t_noxerr reg_object_namespace_delete(t_symbol *name_space);
t_noxerr reg_object_namespace_chuck(t_symbol *name_space);

/* Attaching clients to registered objects. */
void *object_attach(t_symbol *name_space, t_symbol *s, void *x);
t_noxerr object_detach(t_symbol *name_space, t_symbol *s, void *x);
t_noxerr object_attach_byptr(void *x, void *registeredobject);
t_noxerr object_detach_byptr(void *x, void *registeredobject);
t_noxerr object_attach_byptr_register(void *x, void *object_to_attach, t_symbol *reg_name_space);

/* Subscriptions: attach now when registered, else at registration time. */
void *object_subscribe(t_symbol *name_space, t_symbol *s, t_symbol *classname, void *x);
t_noxerr object_unsubscribe(t_symbol *name_space, t_symbol *s, t_symbol *classname, void *x);

/* Notification: notify(client, sender name, message, sender, data) on the sender itself (when
 * self-notifying), on every client, then on the sender's box. */
t_noxerr object_notify(void *x, t_symbol *s, void *data);
t_noxerr object_notify_specific(void *x, t_symbol *s, void *data, void *client);

/* Unique names "u" + nine digits; released ones are pooled and reused. */
t_symbol *symbol_unique(void);
long symbol_is_unique(t_symbol *s);

NOX_EXTERN_C_END

#endif
