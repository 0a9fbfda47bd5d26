// The description of a row dragged out of a data view's table: the text of a drag record. Main thread.
#ifndef NOX_JPATCHERLIB_COMPONENTS_DATAVIEWDRAG_H
#define NOX_JPATCHERLIB_COMPONENTS_DATAVIEWDRAG_H

#include <juce_core/juce_core.h>

#include "core/kernel/kernel_types.h"

// The drag description of a row's object: empty (no drag starts) for a null object and for one
// whose "candrag" method answers 0; an object without "candrag" drags.
juce::String dataview_drag_description(t_object *rowobject);

#endif
