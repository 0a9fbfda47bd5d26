// The components a patcher view hands out: its canvas ("patchercomponent") and a box's view in it
// ("boxcomponent"), each answered through a component pointer. C++ only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_VIEWCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_VIEWCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/method.h"
#include "core/kernel/symbol.h"

// The component the view answers to message (with the box, when given); null when it does not.
inline juce::Component *view_component(t_object *view, const char *message, t_object *box)
{
    juce::Component *c = nullptr;
    if (box)
        object_method(view, gensym(message), box, &c);
    else
        object_method(view, gensym(message), &c);
    return c;
}

#endif
