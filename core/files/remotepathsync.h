/* Keeps a peer's search path like this one: the peer (a host talking to the kernel through the
 * remote-control protocol) makes one "remotenoxpathsync" object here; from then on every top
 * folder that joins or leaves the search path is sent to it as "addpath" or "removepath", and it
 * can add, remove and list top folders here with the same messages ("addpath", "removepath",
 * "getallpaths", "addpaths"), which are not sent back.
 *
 * The remote-control server and its remote objects are reached through hooks (none: nothing is
 * sent). Main thread. C-compatible. */
#ifndef NOX_FILES_REMOTEPATHSYNC_H
#define NOX_FILES_REMOTEPATHSYNC_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _symbol;

typedef struct _remotepathsync_hooks {
    /* The remote-control server's peer address. */
    struct _symbol *(*getremoteurl)(void);
    /* The peer's object of that id at that address, or null. */
    void *(*object_get)(struct _symbol *url, struct _symbol *objectid);
    /* Sends a message to a peer's object. */
    t_noxerr (*object_method_typed)(void *remote, struct _symbol *s, long argc, t_atom *argv, t_atom *rv);
} t_remotepathsync_hooks;

/* Sets (or, with null, clears) the hooks; the remote-control server sets them. */
void remotenoxpathsync_sethooks(const t_remotepathsync_hooks *hooks);
/* Registers the class in "nobox" and becomes the search list's remote client (from path_init). */
void remotenoxpathsync_initclass(void);

NOX_EXTERN_C_END

#endif
