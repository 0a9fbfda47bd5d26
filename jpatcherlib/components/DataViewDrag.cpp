// The drag description of a data view row. The drag record of the patcher's drag and drop (made,
// given its source object and turned into text) is not part of this library yet: until it is
// connected here, the description is a plain text of its own, "dataviewrow <class name> <object
// address>", which only says that a drag starts and from what. This is the one place to change.
#include "jpatcherlib/components/DataViewDrag.h"

#include <stdio.h>

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"

juce::String dataview_drag_description(t_object *rowobject)
{
    if (!rowobject)
        return {};
    if (method candrag = zgetfn(rowobject, gensym("candrag"))) {
        // The object decides: called directly with no arguments, as its method takes none.
        using Fn = t_ptr_int (*)(t_object *);
        if (!reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(candrag))(rowobject))
            return {};
    }
    t_symbol *cls = object_classname(rowobject);
    char text[256];
    snprintf(text, sizeof text, "dataviewrow %s %p", cls && cls->name ? cls->name : "?",
             static_cast<void *>(rowobject));
    return juce::String::fromUTF8(text);
}
