/* The palette holder: class "jpatcherholder" in "nobox". A patcher view shown as a palette (the
 * object palette, the navigator) is made with this class name, the target view (the view the
 * palette works for) and the palette object (which answers the input layer's questions); the view
 * is the holder's owner and talks to it through the window object's message names ("vis", "invis",
 * "getrect", "setrect", "getdefaultfocuscomponent", "paintsbackground", "getcomponentpeer",
 * "settitle"). The holder owns a JPatcherHolderComponent. Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_UI_JPATCHERHOLDER_H
#define NOX_JPATCHERLIB_UI_JPATCHERHOLDER_H

#include "core/kernel/kernel_types.h"

#ifdef __cplusplus
class JPatcherHolderComponent;
#else
typedef struct JPatcherHolderComponent JPatcherHolderComponent;
#endif

typedef struct _jpatcherholder {
    t_object ob;
    void *obex;
    t_object *paletteview;
    t_object *targetview;
    JPatcherHolderComponent *window;
} t_jpatcherholder;

NOX_EXTERN_C_BEGIN

/* Registers the class (once). */
void jpatcherholder_initclass(void);

NOX_EXTERN_C_END

#endif
