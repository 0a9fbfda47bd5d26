// The sample data source of the project view: four fixed categories with a role each and a few
// items, answering the view's data-source messages as a project would, posting what a project
// would do. The project view makes one when it is given no model. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_PV_FAKEDATA_H
#define NOX_JPATCHERLIB_COMPONENTS_PV_FAKEDATA_H

#include "core/kernel/kernel_types.h"

// Registers the class "pv_fakedata" (namespace "nobox"). Once.
void pv_fakedata_initclass(void);

// A new sample source; `owner` (the box it serves, may be null) is sent "refresh" and
// "restoreselection". Free it with object_free.
t_object *pv_fakedata_new(t_object *owner);

#endif
