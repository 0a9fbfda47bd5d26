/* The pop-up holder: class "jpopupholder" in "nobox", the window class of small borderless
 * pop-up windows that show a whole patcher view (the module panel of an embedded patcher box, the
 * help popover). A patcher view made with this class name makes its holder with itself and the
 * rest of its arguments (an attribute dictionary). The holder opens the pop-up under a toolbar
 * item of its owner view ("ownerview", "toolbarcmd"), keeps it on screen, closes it on a click
 * elsewhere ("autodismiss"), follows the owner's window ("followownerview"), clips its content to
 * an ellipse ("cliptopath") and draws its border ("borderthickness", "bordercornersize",
 * "bordercolor"); "candragbackground" and "clickscreenshouldblockmouse" shape the mouse. It owns a
 * JPopupHolderComponent; its view owns the holder. Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_COMPONENTS_JPOPUPHOLDER_H
#define NOX_JPATCHERLIB_COMPONENTS_JPOPUPHOLDER_H

#include "core/kernel/kernel_types.h"

#ifdef __cplusplus
class JPopupHolderComponent;
#else
typedef struct JPopupHolderComponent JPopupHolderComponent;
#endif

typedef struct _jpopupholder {
    t_object ob;
    void *obex;
    t_object *view;                   /* the patcher view whose window this is (not owned) */
    JPopupHolderComponent *component; /* owned */
    t_object *ownerview;              /* the view that opened the pop-up (not owned) */
    t_symbol *toolbarcmd;             /* the toolbar item of the owner view it opens under */
    char autodismiss;
    char followownerview;
    char cliptopath;
    long shown; /* 0 until the first "vis" */
} t_jpopupholder;

NOX_EXTERN_C_BEGIN

/* Registers the class (once). */
void jpopupholder_initclass(void);

NOX_EXTERN_C_END

#endif
