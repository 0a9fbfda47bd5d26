// The object explorer "explorer" (in "box"): a floating window, or a view in a patcher window's
// drawer, that lists the object classes of the lookup data by icon or by name, narrowed by six tag
// buttons, a named query and a filter field, with a details pane for the selected item. A
// double-click, the command "makeone" or a drag asks the active patcher view to make the class.
// Main thread only.
#ifndef NOX_JPATCHERLIB_BROWSERS_EXPLORER_EXPLORER_H
#define NOX_JPATCHERLIB_BROWSERS_EXPLORER_EXPLORER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

// The create-object-box option, read by the patcher view's explorer command.
extern char g_explorer_createobjectbox;

// Registers the class, defines its preferences and sets up the tags (once).
void explorer_initclass(void);

// The floating opener: makes the one floating explorer (bound to "##explorer##") on first use,
// sends it "settarget" with the view and the point, then "show" 0. Answers the explorer, or null
// when the class is not registered.
t_object *explorer_openfloating(t_object *view, double x, double y);

NOX_EXTERN_C_END

#endif
