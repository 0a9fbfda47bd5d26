/* The messages of the MIDI system object: port settings, requests to create and delete ports,
 * port descriptions, forwarding to drivers, and the private "getinports", "getoutports",
 * "adddriver". */
#ifndef NOX_MIDISYSTEM_SYSMIDI_MESSAGES_H
#define NOX_MIDISYSTEM_SYSMIDI_MESSAGES_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
/* Binds every message of the "sysmidi" class; called once by sysmidi_init. */
void sysmidi_addmessages(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
