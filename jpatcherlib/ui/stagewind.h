/* The window of a device in the Stage host: class "stagewind" in "nobox". A patcher view made
 * with this window class shows inside a window of the host instead of a window of its own; the
 * host sets "windowhandle" to its native window and "devicerects" to the device's place, and
 * calls the window methods (rectangles, visibility, coordinates, the native handle). Main thread.
 * C-compatible. */
#ifndef NOX_JPATCHERLIB_UI_STAGEWIND_H
#define NOX_JPATCHERLIB_UI_STAGEWIND_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The eight values of "devicerects": the device's x, y, width and height in the host window,
 * then the offset x and y, width and height of its visible part. */
#define STAGEWIND_DEVICERECTS 8

typedef struct _stagewind {
    t_object ob;
    void *obex;
    void *component;        /* the StageDeviceComponent, owned */
    t_object *assoc;        /* "assoc": the patcher view served (read only) */
    t_atom_long devicerectcount;
    t_atom_long devicerects[STAGEWIND_DEVICERECTS];
    t_object *windowhandle; /* "windowhandle": the host's native window */
} t_stagewind;

/* The iterate callback: called with each device's view and the data; non-zero stops the walk. */
typedef long (*t_stagewind_iteratefn)(t_object *view, void *data);

/* Registers the class (start-up step "stagewind_initclass"); once. */
void stagewind_initclass(void);
/* Live objects of the class. */
long stagewind_count(void);

NOX_EXTERN_C_END

#endif
