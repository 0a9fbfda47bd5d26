// Shared internals of the MIDI system files (object, ring, fall-back driver). Not part of the
// MIDI system's interface.
#ifndef NOX_MIDISYSTEM_SYSMIDI_INTERNAL_H
#define NOX_MIDISYSTEM_SYSMIDI_INTERNAL_H

#include "midisystem/sysmidi.h"

namespace nox_sysmidi {

// The poll hooks of the scheduler: installed when the system has a driver, removed by the reset.
void ring_sethooks(bool on);
// The reset's part of the ring: the dropped-packet count back to 0, the buffer freed.
void ring_reset(t_sysmidi *x);
// The fall-back driver's class ("coremidi", name space "nobox"), registered once.
void alsadriver_initclass();

} // namespace nox_sysmidi

#endif
