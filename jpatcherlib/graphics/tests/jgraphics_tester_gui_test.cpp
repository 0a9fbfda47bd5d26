// The drawing test box's cursors on a box's component, and its paint through a view's context.
#include <stdlib.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jgraphics_tester.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace jgraphics_tester_gui_test {

namespace {

// Casts any handler through a parameterless function type into the kernel's method type, so
// class_addmethod can take handlers whose parameter lists differ.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// A view with one box component and, while it paints, a context.
struct View {
    // Kept first: the static_cast of object_alloc's result to View * and the &view->ob handed to
    // the patcher both depend on the object header sitting at the start.
    t_object ob;
    juce::Component *boxcomp;
    // Set only around the paint in the drawing test and null otherwise, which that test's second
    // paint call uses to check that nothing is drawn.
    t_jgraphics *g;
};
// Made on the first SetUp and kept for the rest of the run, so the class is created and registered
// once.
t_noxclass *s_view = nullptr;
// Every box gets the same component back through out, whatever box is asked about.
void *view_boxcomponent(View *v, t_object *, juce::Component **out)
{
    *out = v->boxcomp;
    return nullptr;
}
void *view_getjgraphics(View *v) { return v->g; }

class TesterGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        // The patcher kernel and the tester class come up only after the display is open, and
        // before the view class and the patcher that use them.
        nox_test_boot_patcher();
        jgraphics_tester_initclass();
        if (!s_view) {
            s_view = class_new("testerguiview", nullptr, nullptr, sizeof(View), nullptr, 0);
            class_addmethod(s_view, M(view_boxcomponent), "boxcomponent", atomtype_private, 0);
            class_addmethod(s_view, M(view_getjgraphics), "getjgraphics", atomtype_private, 0);
            class_register(_sym_nobox, s_view);
        }
        p = nox_test_patcher_new();
        box = newobject_sprintf(&p->p_ob, "@noxclass jgraphics_tester @patching_rect 0 0 128 128");
        ASSERT_NE(box, nullptr);
        view = static_cast<View *>(object_alloc(s_view));
        comp = std::make_unique<juce::Component>();
        view->boxcomp = comp.get();
        // Linked so the view belongs to the patcher; TearDown unlinks it before freeing it.
        jpatcher_linkview(p, &view->ob);
    }
    // The view and the patcher are each checked first because a skipped SetUp leaves them null;
    // gui goes last so the toolkit outlives the component.
    void TearDown() override
    {
        if (view) {
            jpatcher_unlinkview(p, &view->ob);
            object_free(view);
        }
        comp.reset();
        if (p)
            object_free(p);
        gui.reset();
    }
    void send(const char *msg, long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        typedmess(box, gensym(msg), 1, &a);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
    t_object *box = nullptr;
    View *view = nullptr;
    std::unique_ptr<juce::Component> comp;
};

TEST_F(TesterGuiTest, EnteringSetsTheChosenCursor)
{
    using C = juce::MouseCursor;
    object_method(box, gensym("mouseenter"), view); // cursor -1: nothing
    EXPECT_TRUE(comp->getMouseCursor() == C::NormalCursor);
    // 3 picks the I-beam; -2 below sets some cursor that is neither the I-beam nor the normal one.
    send("setmouse", 3);
    object_method(box, gensym("mouseenter"), view);
    EXPECT_TRUE(comp->getMouseCursor() == C::IBeamCursor);
    send("setmouse", -2);
    object_method(box, gensym("mouseenter"), view);
    EXPECT_FALSE(comp->getMouseCursor() == C::IBeamCursor);
    EXPECT_FALSE(comp->getMouseCursor() == C::NormalCursor);
}

TEST_F(TesterGuiTest, PaintDrawsTheSnippetInTheViewsContext)
{
    // Picks snippet 29, the last index the box accepts.
    send("int", 29);
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 128, 128);
    view->g = jgraphics_create(s);
    object_method(box, gensym("paint"), view);
    jgraphics_destroy(view->g);
    view->g = nullptr;
    EXPECT_EQ(s->image.getPixelAt(32, 64).getARGB(), 0xffff0000u); // the red oval on the left
    object_method(box, gensym("paint"), view); // no context: nothing
    jgraphics_surface_destroy(s);
}

} // namespace

}  // namespace jgraphics_tester_gui_test
