/* The offscreen drawing worlds of the old external-object interface, no longer offered: each
 * function ignores its arguments and posts its name with ": not supported" as a bug line with no
 * object. off_new answers no world (null); off_free accepts anything. Any thread.
 * C-compatible. */
#ifndef NOX_INTERNALS_OFF_OBSOLETE_H
#define NOX_INTERNALS_OFF_OBSOLETE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _offscreen t_offscreen; /* never made */

t_offscreen *off_new(void *owner, void *rect);
void off_size(t_offscreen *off, void *rect);
void off_maxrect(t_offscreen *off, void *rect);
void off_tooff(t_offscreen *off);
void off_copyrect(t_offscreen *off, void *port, void *srcrect, void *dstrect);
void off_copy(t_offscreen *off);
void off_free(t_offscreen *off);

NOX_EXTERN_C_END

#endif
