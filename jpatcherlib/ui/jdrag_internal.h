// What the drop targets of this layer read from a drag beyond its C functions. Main thread.
#ifndef NOX_JPATCHERLIB_UI_JDRAG_INTERNAL_H
#define NOX_JPATCHERLIB_UI_JDRAG_INTERNAL_H

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/ui/jdrag.h"

// The action's menu text: its text with the first "%s" replaced by the first item's name as
// plain text; empty without such an action.
std::string jdrag_menutext(t_object *drag, long index);
// The item's "dragrole", or null when it has none.
t_symbol *jdrag_itemdragrole(t_object *drag, long index);
// Whether the object is a live drag.
bool jdrag_islive(t_object *drag);
// The component a drag starts from (kept for jdrag_start).
void jdrag_setsourcecomponent(t_object *drag, juce::Component *c);
// The colour selector's drag describer: the description of the colour's drag.
juce::var jdrag_describecolour(float red, float green, float blue, float alpha);

#endif
