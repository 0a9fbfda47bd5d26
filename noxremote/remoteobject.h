/* The remote-control client: proxies ("remoteobject") of objects in a peer process, and one call
 * for each request. Every call opens its own connection to the peer URL, sends one request,
 * reads one reply and closes. A call on the main thread keeps running this process's pending
 * server requests while it waits (noxserver.h), so two processes can call each other.
 * Freeing a proxy with object_free tells the peer "object_free". C-compatible. */
#ifndef NOX_NOXREMOTE_REMOTEOBJECT_H
#define NOX_NOXREMOTE_REMOTEOBJECT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _symbol;

/* A proxy, or null. */
t_object *remote_object_new_typed(const char *url, struct _symbol *name_space, struct _symbol *classname,
                                  long argc, t_atom *argv, long contentlength, const char *content);
t_object *remote_object_new_typed_flags(const char *url, struct _symbol *name_space,
                                        struct _symbol *classname, long argc, t_atom *argv, long flags,
                                        long contentlength, const char *content);
t_object *remote_object_get(const char *url, struct _symbol *name, long contentlength, const char *content);
t_object *remote_object_get_flags(const char *url, struct _symbol *name, long flags, long contentlength,
                                  const char *content);

/* The peer's error code; -1 for a proxy without an id, a failed connection or a bad reply. An
 * object result arrives as a new object (the caller's) rebuilt from the reply's blob. */
t_noxerr remote_object_method_typed(t_object *x, struct _symbol *s, long argc, t_atom *argv, t_atom *rv,
                                    long contentlength, const char *content);
t_noxerr remote_object_method_typed_flags(t_object *x, struct _symbol *s, long argc, t_atom *argv, t_atom *rv,
                                          long flags, long contentlength, const char *content);
t_noxerr remote_object_attr_setvalueof(t_object *x, struct _symbol *attrname, long argc, t_atom *argv,
                                       long contentlength, const char *content);
t_noxerr remote_object_attr_setvalueof_flags(t_object *x, struct _symbol *attrname, long argc, t_atom *argv,
                                             long flags, long contentlength, const char *content);
/* argc and argv receive a new atom array, the caller's (sysmem_freeptr). */
t_noxerr remote_object_attr_getvalueof(t_object *x, struct _symbol *attrname, long *argc, t_atom **argv,
                                       long contentlength, const char *content);
t_noxerr remote_object_attr_getvalueof_flags(t_object *x, struct _symbol *attrname, long *argc, t_atom **argv,
                                             long flags, long contentlength, const char *content);

/* The proxy's peer URL and remote id (0: none). */
struct _symbol *remoteobject_geturl(t_object *x);
t_atom_long remoteobject_getid(t_object *x);

/* Reads one frame like noxremote_doreadmessage. Off the main thread it reads directly; on the
 * main thread a reader thread reads while the main thread runs the server's pending requests;
 * -1 at once when that thread cannot be started. */
t_atom_long noxremote_readmessage(t_object *connection, struct _symbol **selector, long *argc, t_atom **argv,
                                  long *flags, long *contentlength, char **content);

/* The same for the server's reading of a request: token, when given, is the session token the
 * request must carry (noxremote_doreadrequest). */
t_atom_long noxremote_readrequest(t_object *connection, const char *token, struct _symbol **selector, long *argc,
                                  t_atom **argv, long *flags, long *contentlength, char **content);

/* Registers "remoteobject" once. */
void remoteobject_initclass(void);

NOX_EXTERN_C_END

#endif
