// What the box files share: symbols, the class test for a "nobox" class that exists without
// loading anything, and the box's hooks for text layout.
#ifndef NOX_MODEL_JBOX_INTERNAL_H
#define NOX_MODEL_JBOX_INTERNAL_H

#include <string>

#include "core/kernel/class.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"

namespace nox_model {

// The class registered under the name in the name space, without any loading; null when none.
t_noxclass *registered_class(t_symbol *name_space, t_symbol *name);

// Registers the box attributes of jbox_initclass (jbox_attrs.cpp) and the box messages.
void register_box_attributes(t_noxclass *c, long flags);
void register_box_messages(t_noxclass *c, long flags);

// The text of a box's typed text ("" when none).
// The typed text as text; flags as the box-text writer takes them (1: commas, 2: semicolons
// inside symbols written without a backslash).
std::string typedtext_string(t_jbox *b, long flags = 0);

// The text field's layout at a width: needed width and height, lines, smallest width and height.
struct TextLayout {
    double width = 0, height = 0, minwidth = 0, minheight = 0;
    long lines = 0;
    bool ok = false;
};
TextLayout textfield_layout(t_jbox *b, double width, double height);
std::string textfield_text(t_jbox *b);
// The text buffer of a text field ("gettextptr"), or null without a field or an answer. The
// pointer holds until the text changes.
const char *textfield_textptr(t_object *textfield);

inline bool is_rectname(t_symbol *s) { return s == ps_patching_rect || s == ps_presentation_rect; }
inline t_rect *rect_field(t_jbox *b, t_symbol *which)
{
    return which == ps_presentation_rect ? &b->b_presentation_rect : &b->b_patching_rect;
}

} // namespace nox_model

#endif
