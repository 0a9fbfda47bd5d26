// The dependencies and resolve-conflicts windows in real windows (run under xvfb-run; without a
// display the tests skip themselves): each window on a fixture patcher matches its picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/fileops.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/projects/dependencies_window.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"
#include "tests/support/test_kernel.h"

using components_test::pump;
using components_test::pumpUntil;
using pvtest::pv;

namespace dependencies_window_gui_test {

class DependenciesWindowGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        noxlookandfeel_install();
        patcherview_initclass();
        jwind_initclass();
        jdataview_initclass();
        DataViewComponent::installFactory();
        dependencies_initclass();
        juce::Typeface::clearTypefaceCache();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        p->p_name = gensym("fixture.noxpat");
    }
    void TearDown() override
    {
        if (p)
            object_free(p); // frees the records and their windows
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
    juce::Component *shown(t_object *record)
    {
        t_object *w = dependencieswindow_patcher(record);
        t_object *view = w ? jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(w)) : nullptr;
        juce::Component *c = nullptr;
        pumpUntil([&] { return (c = window(view)) && c->isShowing() && c->getPeer(); }, 5000);
        pump(150);
        return c;
    }
    void expectPicture(juce::Component *c, const char *file)
    {
        ASSERT_NE(c, nullptr);
        const juce::Image picture = c->createComponentSnapshot(c->getLocalBounds(), true, 1.f);
        expect_reference_picture(picture, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                              "/data/dependencieswindow/" + file);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
};

TEST_F(DependenciesWindowGuiTest, TheDependenciesWindowListsThePatchersOwnDependencies)
{
    jpatcher_adddependency(p, gensym("Dependency_1"), 0);
    jpatcher_adddependency(p, gensym("Folder_2"), NOX_FOURCC('f', 'o', 'l', 'd'));
    dependencies_show(&p->p_ob);
    t_object *r = dependencies_get(&p->p_ob);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(dependencieswindow_numrows(r), 2);
    juce::Component *c = shown(r);
    ASSERT_NE(c, nullptr);
    expectPicture(c, "dependencies.png");
}

TEST_F(DependenciesWindowGuiTest, TheConflictsWindowWithoutConflictsIsAnEmptyTable)
{
    resolveconflicts_show(&p->p_ob);
    t_object *r = resolveconflicts_get(&p->p_ob);
    ASSERT_NE(r, nullptr);
    juce::Component *c = shown(r);
    ASSERT_NE(c, nullptr);
    expectPicture(c, "conflicts_empty.png");
}

} // namespace dependencies_window_gui_test
