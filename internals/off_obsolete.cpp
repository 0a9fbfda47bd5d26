// The offscreen drawing worlds, no longer offered (see the header).
#include "internals/off_obsolete.h"

#include "core/shell/post.h"

// Posts the bug line before answering null, so a caller that gives up on a null world still leaves
// a posted trace of the attempt.
t_offscreen *off_new(void *, void *)
{
    bug("off_new: not supported");
    return nullptr;
}

// None of the remaining calls reads its pointer, so passing the null from off_new, or any other
// value, only posts the line.
void off_size(t_offscreen *, void *) { bug("off_size: not supported"); }

void off_maxrect(t_offscreen *, void *) { bug("off_maxrect: not supported"); }

void off_tooff(t_offscreen *) { bug("off_tooff: not supported"); }

void off_copyrect(t_offscreen *, void *, void *, void *) { bug("off_copyrect: not supported"); }

void off_copy(t_offscreen *) { bug("off_copy: not supported"); }

// Nothing is released here, so a second call, or a call with null, only posts the line again.
void off_free(t_offscreen *) { bug("off_free: not supported"); }
