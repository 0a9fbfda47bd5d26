/* The native view host for boxes: an outside box object that draws its content in a native window
 * (for example with OpenGL) makes a "jglbox" with itself as argument. For each patcher view the
 * jglbox makes a GLBoxComponent, a toolkit component hosting a native X window (XEmbed, host side),
 * hands it to the box's view in that patcher view and tells the owner, through its
 * "boxscreenrectchanged" method, whenever the component moves or changes size.
 *
 * Private methods, called by name from code: "newpatcherview" (view), "freepatcherview" (view),
 * "patcherview_notify_locked" (view), "nativewindow" (unsigned long *: the X window to draw into),
 * "setvisible" (flag), "setrect" (t_rect *). Main thread only. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_JGLBOX_H
#define NOX_JPATCHERLIB_GRAPHICS_JGLBOX_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _jglbox {
    t_object ob;
    t_object *owner;
    void *component; /* the GLBoxComponent of the last "newpatcherview", or null; the box's view owns it */
} t_jglbox;

void jglbox_initclass(void);
t_jglbox *jglbox_new(t_object *owner);
void jglbox_free(t_jglbox *x);

NOX_EXTERN_C_END

#endif
