// The dictionary window object in real windows (run under xvfb-run; without a display the tests
// skip themselves): double clicks on its object box in a locked patcher window, synthesized
// through that window's peer, open the dictionary window once and bring it forward the next time.
#include <gtest/gtest.h>

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/jdatatree.h"
#include "jpatcherlib/components/jdictview.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

using components_test::mouseAt;
using components_test::pump;
using components_test::pumpUntil;
using pvtest::canvas;
using pvtest::make_view;
using pvtest::pv;

namespace dvwindow_gui_test {

class DvWindowGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        jdatatree_initclass();
        dictionaryview_initclass();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        box = reinterpret_cast<t_jbox *>(
            newobject_sprintf(&p->p_ob, "@noxclass newobj @text dvwindow @patching_rect 40 40 80 22"));
        ASSERT_NE(box, nullptr);
        x = reinterpret_cast<t_dvwindow *>(jbox_get_object(&box->b_ob));
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(object_classname(x), gensym("dvwindow"));
        v = make_view(p);
        ASSERT_NE(v, nullptr);
        object_attr_setlong(v, gensym("locked"), 1);
        object_method(v, gensym("vis"));
        ASSERT_TRUE(pumpUntil([&] { return window(v) && window(v)->isShowing() && window(v)->getPeer(); }, 5000));
    }
    void TearDown() override
    {
        if (p)
            object_free(p); // frees the box, whose window object closes its own patcher
        pump(10);
        gui.reset();
    }
    static juce::Component *window(t_object *view)
    {
        t_object *holder = view ? pv(view)->holder : nullptr;
        return holder && object_classname(holder) == gensym("jwind")
                   ? reinterpret_cast<t_jwind *>(holder)->topwindow
                   : nullptr;
    }
    // Whether desktop window a is in front of b (the desktop keeps its windows back to front).
    static bool inFront(juce::Component *a, juce::Component *b)
    {
        juce::Desktop &d = juce::Desktop::getInstance();
        int ia = -1, ib = -1;
        for (int i = 0; i < d.getNumComponents(); i++) {
            if (d.getComponent(i) == a)
                ia = i;
            if (d.getComponent(i) == b)
                ib = i;
        }
        return ia >= 0 && ib >= 0 && ia > ib;
    }
    // Two clicks at the box's centre through the patcher window's peer.
    void doubleClickTheBox()
    {
        BoxComponent *bc = canvas(v)->boxComponentFromBox(&box->b_ob);
        ASSERT_NE(bc, nullptr);
        const auto at = bc->getScreenBounds().getCentre();
        juce::Component *w = window(v);
        mouseAt(w, at, false);
        for (int i = 0; i < 2; i++) {
            mouseAt(w, at, true);
            mouseAt(w, at, false);
        }
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(20);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
    t_jbox *box = nullptr;
    t_dvwindow *x = nullptr;
    t_object *v = nullptr;
};

TEST_F(DvWindowGuiTest, TwoDoubleClicksThroughThePeerOpenOneWindowAndBringItForward)
{
    ASSERT_EQ(x->patcher, nullptr);
    doubleClickTheBox();
    ASSERT_NE(x->patcher, nullptr) << "the double click reached the dictionary window object";
    ASSERT_NE(x->view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return window(x->view) && window(x->view)->isShowing(); }, 5000));
    t_rect r;
    ASSERT_EQ(object_attr_get_rect(x->patcher, gensym("defrect"), &r), NOX_ERR_NONE);
    EXPECT_EQ(r.x, 200);
    EXPECT_EQ(r.y, 200);
    EXPECT_EQ(r.width, 600);
    EXPECT_EQ(r.height, 400);
    EXPECT_EQ(object_classname(x->box), gensym("dict.view"));

    // The patcher's window comes to the front; the next double click brings the dictionary window
    // back in front of it without opening a second one.
    t_object *opened = x->patcher;
    juce::Component *dictwindow = window(x->view);
    window(v)->toFront(false);
    ASSERT_TRUE(pumpUntil([&] { return inFront(window(v), dictwindow); }, 5000));
    doubleClickTheBox();
    EXPECT_EQ(x->patcher, opened);
    EXPECT_EQ(window(x->view), dictwindow);
    // "front" is deferred to the low-priority queue, which the test runs.
    EXPECT_TRUE(pumpUntil([&] { return nox_test_run_low(), inFront(dictwindow, window(v)); }, 5000))
        << "the dictionary window is in front again";
}

} // namespace dvwindow_gui_test
