/* The global receiver's remote-control messages ("startnoxserver", "stopnoxserver", "debugipc").
 * The server lives in a layer above; it installs these hooks at start-up. Without them the
 * messages do nothing. C-compatible. */
#ifndef NOX_SHELL_NOX_REMOTE_H
#define NOX_SHELL_NOX_REMOTE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

typedef struct _nox_remotehooks {
    /* Makes and starts the server when none runs (only the first atom counts). */
    void (*startserver)(long argc, t_atom *argv);
    /* Frees the running server, if any. */
    void (*stopserver)(void);
    /* Turns the remote-control log on or off. */
    void (*debug)(long on);
} t_nox_remotehooks;

/* Sets (or, with null, clears) the hooks. */
void nox_setremotehooks(const t_nox_remotehooks *hooks);
/* Binds "startnoxserver", "stopnoxserver" and "debugipc". */
void nox_bind_remote(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
