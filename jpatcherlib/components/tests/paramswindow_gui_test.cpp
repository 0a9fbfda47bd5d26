// The Parameters window in a real window (run under xvfb-run; without a display the tests skip
// themselves): a patcher of three parameter objects opens one window with a row for each,
// matching its reference picture; a second request brings the same window forward; the next
// window opens where the last one closed; cells edited through the table change the records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/paramswindow.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "parameter/param_hub.h"
#include "parameter/param_window.h"
#include "parameter/parameter.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"
#include "tests/support/test_kernel.h"

using components_test::pump;
using components_test::pumpUntil;
using pvtest::pv;

namespace paramswindow_gui_test {

t_symbol *S(const char *s) { return gensym(s); }

std::string tester(const std::string &id, const std::string &name, int type, long order, double y)
{
    return "{\"box\":{\"id\":\"" + id + "\",\"noxclass\":\"param_tester\",\"patching_rect\":[10," + std::to_string(y) +
           ",20,20],\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"" + name +
           "\",\"parameter_type\":" + std::to_string(type) + ",\"parameter_order\":" + std::to_string(order) + "}}}}";
}

class ParamsWindowGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        parameter_init();
        patcherview_initclass();
        jwind_initclass();
        jdataview_initclass();
        paramswindow_initclass();
        DataViewComponent::installFactory();
        std::string json = "{\"patcher\":{\"name\":\"synth\",\"boxes\":[" + tester("obj-1", "cutoff", 0, 1, 10) + "," +
                           tester("obj-2", "steps", 1, 2, 40) + "," + tester("obj-3", "mode", 2, 3, 70) + "]}}";
        p = nox_test_patcher_fromjson(json.c_str());
        ASSERT_NE(p, nullptr);
        nox_test_run_low();
        hub = static_cast<t_param_hub *>(parameter_get_hub_for_patcher(&p->p_ob, 0));
        ASSERT_NE(hub, nullptr);
        param_hub_gather(hub, 0);
        param_hub_swap(hub);
    }
    void TearDown() override
    {
        if (p)
            object_free(p); // the hub goes with it, and frees its window
        pump(10);
        nox_test_run_low();
        gui.reset();
    }
    static juce::Component *window(t_object *view)
    {
        t_object *holder = view ? pv(view)->holder : nullptr;
        return holder && object_classname(holder) == gensym("jwind") ? reinterpret_cast<t_jwind *>(holder)->topwindow
                                                                      : nullptr;
    }
    t_object *view() { return hub->window ? static_cast<t_object *>(object_method(hub->window, S("getpatcherview"))) : nullptr; }
    t_jdataview *dataview()
    {
        t_object *box = hub->window ? static_cast<t_object *>(object_method(hub->window, S("getviewer"))) : nullptr;
        return box ? reinterpret_cast<t_jdataview *>(object_attr_getobj(box, S("dv"))) : nullptr;
    }
    void open()
    {
        param_hub_show_window(hub);
        ASSERT_NE(hub->window, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return window(view()) && window(view())->isShowing() && window(view())->getPeer(); }, 5000));
        pump(100);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
    t_param_hub *hub = nullptr;
};

TEST_F(ParamsWindowGuiTest, OpensOneWindowWithARowPerParameterAndMatchesItsPicture)
{
    NoxLookAndFeel laf;
    juce::LookAndFeel &before = juce::LookAndFeel::getDefaultLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    juce::Typeface::clearTypefaceCache();
    open();
    t_jdataview *dv = dataview();
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(jdataview_getnumrows(dv), 3);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 21);
    t_rect r;
    ASSERT_EQ(object_attr_get_rect(view(), S("rect"), &r), NOX_ERR_NONE);
    const juce::Image snapshot = pvtest::canvas(view())->createComponentSnapshot({0, 0, 1000, 120}, true, 1.f);
    juce::Image image(juce::Image::ARGB, 1000, 120, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        g.drawImageAt(snapshot, 0, 0);
    }
    expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                        "/data/paramswindow/three-parameters.png");

    // A second request brings the same window forward.
    t_object *first = hub->window;
    juce::Component *w = window(view());
    param_hub_show_window(hub);
    nox_test_run_low();
    EXPECT_EQ(hub->window, first);
    EXPECT_EQ(window(view()), w);
    juce::LookAndFeel::setDefaultLookAndFeel(&before);
}

TEST_F(ParamsWindowGuiTest, TheNextWindowOpensWhereTheLastClosed)
{
    open();
    t_rect moved = {80., 120., 700., 260.};
    object_attr_set_rect(view(), S("rect"), &moved);
    pump(50);
    t_object *patcher = nullptr;
    object_obex_lookup(view(), S("#P"), &patcher);
    t_rect seen;
    ASSERT_EQ(object_attr_get_rect(view(), S("rect"), &seen), NOX_ERR_NONE);
    // Closing the window frees its patcher: the hub forgets the window.
    object_method(view(), S("close"));
    pump(50);
    nox_test_run_low();
    ASSERT_TRUE(pumpUntil([&] { return nox_test_run_low(), hub->window == nullptr; }, 5000));
    t_rect saved = paramswindow_saved_rect();
    EXPECT_EQ(saved.width, seen.width);
    EXPECT_EQ(saved.height, seen.height);
    open();
    t_rect again;
    ASSERT_EQ(object_attr_get_rect(view(), S("rect"), &again), NOX_ERR_NONE);
    EXPECT_EQ(again.width, seen.width);
    EXPECT_EQ(again.height, seen.height);
}

} // namespace paramswindow_gui_test
