// What the drag-and-drop tests share: a box class "jdragtestbox" whose drag target (the box
// itself) takes "file" drags in a locked view with the action "dropped" (logged), and colour drags
// with the box's own colour action for "bgcolor", a colour attribute besides "color".
#ifndef NOX_JPATCHERLIB_UI_TESTS_JDRAG_FIXTURE_H
#define NOX_JPATCHERLIB_UI_TESTS_JDRAG_FIXTURE_H

#include <string>
#include <vector>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"

namespace jdrag_fixture {

using pvtest::PaintBox;

inline std::vector<std::string> &box_log()
{
    static std::vector<std::string> v;
    return v;
}
inline void *dropbox_acceptsdrag_locked(PaintBox *x, t_object *drag, t_object *)
{
    if (jdrag_matchdragrole(drag, gensym("color"), 0)) {
        jdrag_add(drag, &x->box.b_ob, gensym("drag_applycolor"), "Set Fill Colour", gensym("bgcolor"));
        return reinterpret_cast<void *>(1);
    }
    if (!jdrag_matchdragrole(drag, gensym("file"), 0))
        return nullptr;
    jdrag_add(drag, &x->box.b_ob, gensym("dropped"), "Drop %s here", nullptr);
    return reinterpret_cast<void *>(1);
}
inline void *dropbox_dropped(PaintBox *, t_object *drag, t_ptr_int item, t_object *view)
{
    box_log().push_back(std::string("dropped ") + jdrag_getitemstring(drag, static_cast<long>(item), 0) +
                        (view ? " with view" : ""));
    return nullptr;
}
inline void dropbox_initclass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *c = pvtest::paintbox_class_new("jdragtestbox");
    class_addmethod(c, pvtest::M(pvtest::paintbox_paint), "paint", atomtype_private, 0);
    class_addmethod(c, pvtest::M(dropbox_acceptsdrag_locked), "acceptsdrag_locked", atomtype_private, 0);
    class_addmethod(c, pvtest::M(dropbox_dropped), "dropped", atomtype_private, 0);
    class_addattr(c, attr_offset_array_new("bgcolor", _sym_float64, 4, 0, nullptr, nullptr, 0,
                                           static_cast<long>(offsetof(PaintBox, fill))));
    class_attr_addattr_parse(c, gensym("bgcolor"), "style", _sym_symbol, 0, "rgba");
    class_attr_addattr_parse(c, gensym("bgcolor"), "label", _sym_symbol, 0, "\"Fill Colour\"");
    class_register(_sym_box, c);
}

} // namespace jdrag_fixture

#endif
