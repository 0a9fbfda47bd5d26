// The scene of the text field pictures, shared by the test without a display and the one in a
// window: an object box, a text box whose text wraps over several lines, and an empty text box
// that shows its placeholder, on a light canvas.
#ifndef NOX_JPATCHERLIB_UI_TESTS_TEXTFIELD_SCENE_H
#define NOX_JPATCHERLIB_UI_TESTS_TEXTFIELD_SCENE_H

#include <gtest/gtest.h>

#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/textfield.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace tfscene {

// The model, the font tables (as the application starts them), the text field, the test boxes
// and the patcher view.
inline void boot()
{
    nox_test_boot_patcher();
    static bool graphics = false;
    if (!graphics)
        jgraphics_init();
    graphics = true;
    textfield_initclass();
    nox_test_box_classes_init();
    patcherview_initclass();
}

constexpr int kWidth = 300;
constexpr int kHeight = 170;

inline t_jbox *text_box(t_jpatcher *p, const char *cls, const char *attrs, const char *text)
{
    t_dictionary *d = dictionary_fromtext(attrs);
    dictionary_appendstring(d, gensym("text"), text);
    if (cls == std::string("newobj"))
        dictionary_appendsym(d, gensym("noxclass"), gensym("newobj"));
    t_object *o = cls == std::string("newobj") ? newobject_fromdictionary(&p->p_ob, d)
                                               : &nox_test_box_fromdictionary(p, cls, d)->b_ob;
    object_free(d);
    return reinterpret_cast<t_jbox *>(o);
}

// Fills the patcher; every box made has a text field.
inline void build(t_jpatcher *p)
{
    const t_jrgba paper = {0.95, 0.95, 0.92, 1.};
    jpatcher_set_bgcolor(p, &paper);
    t_jbox *object = text_box(p, "newobj", "@patching_rect 20 20 120 22", "pack 1 2");
    t_jbox *wrapped = text_box(p, "testtextbox", "@patching_rect 20 60 120 60",
                               "a text box whose words wrap over more than one line");
    t_jbox *empty = text_box(p, "testtextbox", "@patching_rect 160 20 110 22", "");
    for (t_jbox *b : {object, wrapped, empty})
        ASSERT_TRUE(b && jbox_get_textfield(b));
    const t_jrgba ink = {0.1, 0.1, 0.4, 1.};
    textfield_set_textcolor(jbox_get_textfield(wrapped), &ink);
    object_attr_setsym(jbox_get_textfield(empty), gensym("emptytext"), gensym("nothing typed"));
}

} // namespace tfscene

#endif
