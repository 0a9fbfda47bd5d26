// The Parameters window: the nobox class "param_hub_window" that ties a hub, its locked window
// patcher and the table box together, and the box class "param_hub_windata", a data view client
// whose rows are the hub's parameter records. The hub makes both by name ("show_window").
#ifndef NOX_COMPONENTS_PARAMSWINDOW_H
#define NOX_COMPONENTS_PARAMSWINDOW_H

#include "core/graphics/jgraphics_types.h"

void paramswindow_initclass(void);
// The rectangle the next window opens at (the last closed window's).
t_rect paramswindow_saved_rect(void);

#endif
