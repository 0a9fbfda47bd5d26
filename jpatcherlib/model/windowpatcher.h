/* The patcher of a tool window (Watchpoints, MIDI Setup, Parameters, Dependencies, the shell's
 * windows): made in "nobox" from its dictionary, locked, registered under a unique name when it is
 * not yet, and listened to by its owner. Main thread. */
#ifndef NOX_JPATCHERLIB_MODEL_WINDOWPATCHER_H
#define NOX_JPATCHERLIB_MODEL_WINDOWPATCHER_H

#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Takes the dictionary (freed here, whatever the outcome). The patcher, or null with nothing left
 * behind when there is no dictionary or it cannot be made. scroll: keep the scroll bars (0 turns
 * both off). owner may be null. */
t_object *windowpatcher_new(t_dictionary *d, t_object *owner, long scroll);

NOX_EXTERN_C_END

#endif
