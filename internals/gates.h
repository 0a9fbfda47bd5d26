/* Routing and event boxes: "gate", "grab", "switch", "swap" and "fswap" (old-style class "swap",
 * made through the creator's entries), "stripnote" (registered and a creator entry, one
 * constructor), the old-style "sustain", and the bang boxes "bangbang" (alias "b"), "active",
 * "closebang" and "freebang".
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_GATES_H
#define NOX_INTERNALS_GATES_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

void gate_initclass(void);
void grab_initclass(void);
void switch_initclass(void);
void stripnote_initclass(void);
void bangbang_initclass(void);
void active_initclass(void);
void closebang_initclass(void);
void freebang_initclass(void);

/* The constructors bound to the creator entries "swap", "fswap" and "stripnote". swap's class is
 * set up on its first instance. */
void *swap_new(t_symbol *s, long argc, t_atom *argv);
void *fswap_new(t_symbol *s, long argc, t_atom *argv);
void *stripnote_new(void);

/* sustain: no box name leads here; the class is set up on the first call. */
void *sustain_new(t_atom_long velocity, t_atom_long sustain);

NOX_EXTERN_C_END

#endif
