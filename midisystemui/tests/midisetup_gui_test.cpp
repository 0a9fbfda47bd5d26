// The MIDI Setup window on a real X server, in an application started in this process with the
// loopback MIDI driver's ports: shown by "midisetup" to nox, one row per port, the check box and
// the two menus driven through the window's peer, the rectangle kept from one opening to the
// next, and the picture.
#include <libgen.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/NoxMenuModel.h"
#include "appshell/noxapplication.h"
#include "core/files/path_internal.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/startup.h"
#include "jpatcherlib/components/CheckBoxCustomComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/HierarchicalTableListBox.h"
#include "jpatcherlib/components/MenuCustomComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "core/kernel/method.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "midisystem/midisetup_model.h"
#include "midisystem/sysmidi.h"
#include "midisystemui/midisetup.h"
#include "system/sysalert.h"
#include "system/sysdisplay.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/midi_loopback.h"
#include "tests/support/reference_picture.h"
#include "tests/support/scratch_folder.h"

namespace midisetup_gui_test {

using components_test::pump;
using components_test::pumpUntil;
using popupmenu_driver::menuWindow;
using popupmenu_driver::moveTo;
using popupmenu_driver::Script;

template <class T> T *find_in(juce::Component *c)
{
    if (!c)
        return nullptr;
    if (auto *t = dynamic_cast<T *>(c))
        return t;
    for (juce::Component *child : c->getChildren())
        if (T *t = find_in<T>(child))
            return t;
    return nullptr;
}

// The top-level window showing this patcher, or null.
juce::TopLevelWindow *window_of(t_object *patcher)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); i++) {
        juce::TopLevelWindow *w = juce::TopLevelWindow::getTopLevelWindow(i);
        PatcherComponent *canvas = find_in<PatcherComponent>(w);
        if (canvas && w->isShowing() && patcher && canvas->getPatcher() == patcher)
            return w;
    }
    return nullptr;
}

int windows_of(t_object *patcher)
{
    int n = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); i++) {
        PatcherComponent *canvas = find_in<PatcherComponent>(juce::TopLevelWindow::getTopLevelWindow(i));
        n += canvas && patcher && canvas->getPatcher() == patcher;
    }
    return n;
}

void mouse(juce::Component *window, juce::Point<int> screen, bool down)
{
    const juce::ModifierKeys m(down ? juce::ModifierKeys::leftButtonModifier : 0);
    juce::ModifierKeys::currentModifiers = m;
    window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                        window->getLocalPoint(nullptr, screen).toFloat(), m,
                                        juce::MouseInputSource::defaultPressure, 0.f, juce::Time::currentTimeMillis());
}

void click(juce::Component *window, juce::Point<int> at)
{
    mouse(window, at, false);
    mouse(window, at, true);
    mouse(window, at, false);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
}

class MidiSetupGuiTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(make_root("/tmp/noxmidisetup-XXXXXX"));
        for (const auto &[folder, variable] :
             {std::pair<const char *, const char *>{"/data", "XDG_DATA_HOME"}, {"/cache", "XDG_CACHE_HOME"}}) {
            ASSERT_EQ(mkdir((root + folder).c_str(), 0755), 0);
            setenv(variable, (root + folder).c_str(), 1);
        }
        ASSERT_EQ(sysdisplay_prepare(), 1);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
        noxapplication_installhooks();
        sysalert_setresponder(nullptr, nullptr, nullptr);
        sysalert_script_reset();
        noxlookandfeel_install();
        std::string app = NOX_APP_PATH;
        path_setappfolder_internal(dirname(app.data()));
        ASSERT_EQ(nox_startup(), 0);
        started = true;
        noxapplication_init(nullptr);
        // The loopback driver's ports (it points the preferences at its own scratch folder).
        ASSERT_NE(nox_midi_loopback_start(), nullptr);
    }
    void TearDown() override
    {
        if (started) {
            typedmess(nox_get(), gensym("quit"), 0, nullptr);
            EXPECT_TRUE(pumpUntil([] { return juce::TopLevelWindow::getNumTopLevelWindows() == 0; }, 10000));
            nox_midi_loopback_finish();
            nox_shutdown();
            noxmenumodel_shutdown();
            noxlookandfeel_uninstall();
        }
        gui.reset();
        path_setappfolder_internal(nullptr);
        ScratchFolderTest::TearDown();
    }
    // "midisetup" to nox, then the window showing the setup patcher.
    juce::TopLevelWindow *show()
    {
        typedmess(nox_get(), gensym("midisetup"), 0, nullptr);
        juce::TopLevelWindow *w = nullptr;
        pumpUntil([&] { return (w = window_of(midisetup_getpatcher())) != nullptr; }, 20000);
        pump(200);
        return w;
    }
    juce::Component *cell(DataViewComponent *comp, t_jdataview *dv, int row, const char *column)
    {
        return comp->getListBox()->getSectionCellComponent(
            jdataview_getnthsection(dv, 0), static_cast<int>(jdataview_colname2id(dv, gensym(column))), row);
    }
    // Opens the menu cell and clicks its item `index` (counted from 0, separators included).
    void choose(juce::Component *window, juce::Component *menucell, int index)
    {
        Script s({[] {}, [] {}, [index] {
                      auto *w = menuWindow();
                      if (!w || index >= w->getNumChildComponents())
                          return;
                      moveTo(w, w->getChildComponent(index)->getScreenBounds().getCentre());
                  },
                  [index] {
                      if (auto *w = menuWindow(); w && index < w->getNumChildComponents())
                          moveTo(w, w->getChildComponent(index)->getScreenBounds().getCentre(), true);
                  },
                  [index] {
                      if (auto *w = menuWindow(); w && index < w->getNumChildComponents())
                          moveTo(w, w->getChildComponent(index)->getScreenBounds().getCentre());
                  },
                  [] { juce::PopupMenu::dismissAllActiveMenus(); }});
        click(window, menucell->getScreenBounds().getCentre());
        pump(50);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    bool started = false;
};

TEST_F(MidiSetupGuiTest, ListsThePortsAndItsCellsChangeThem)
{
    if (!started)
        return;
    juce::TopLevelWindow *window = show();
    ASSERT_NE(window, nullptr);
    t_object *patcher = midisetup_getpatcher();
    // A second show brings the same window to the front.
    typedmess(nox_get(), gensym("midisetup"), 0, nullptr);
    pump(100);
    EXPECT_EQ(windows_of(patcher), 1);
    EXPECT_EQ(midisetup_getpatcher(), patcher);
    t_rect r = {};
    t_object *view = jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(patcher));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(jpatcher_get_defrect(reinterpret_cast<t_jpatcher *>(patcher), &r), NOX_ERR_NONE);
    EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}), (std::vector<double>{300, 100, 400, 400}));
    EXPECT_EQ(object_attr_getlong(view, gensym("locked")), 1);

    t_object *viewer = midisetup_getviewer();
    ASSERT_NE(viewer, nullptr);
    auto *dv = reinterpret_cast<t_jdataview *>(object_attr_getobj(viewer, gensym("dv")));
    ASSERT_NE(dv, nullptr);
    auto *comp = find_in<DataViewComponent>(window);
    ASSERT_NE(comp, nullptr);
    // Inputs first, then the output.
    ASSERT_EQ(jdataview_getnumrows(dv), 3);
    const char *names[] = {"loop in 1", "loop in 2", "loop out"};
    const char *kinds[] = {"input", "input", "output"};
    for (int i = 0; i < 3; i++) {
        auto *row = static_cast<t_devdisplay *>(jdataview_id2row(dv, nullptr, i));
        ASSERT_NE(row, nullptr);
        char text[256];
        jdataview_getcelltext(dv, gensym("name"), row, text, sizeof text);
        EXPECT_STREQ(text, names[i]);
        jdataview_getcelltext(dv, gensym("kind"), row, text, sizeof text);
        EXPECT_STREQ(text, kinds[i]);
    }

    const juce::Image picture = comp->createComponentSnapshot(comp->getLocalBounds(), true, 1.f);
    expect_reference_picture(picture, NOX_SOURCE_DIR "/midisystemui/tests/data/midisetup_window.png");

    // Unticking "On" of the second input turns that port off in the MIDI system.
    t_sysmidiport *in2 = nox_midi_loopback_inport(1);
    ASSERT_EQ(in2->enabled, 1);
    auto *box = dynamic_cast<CheckBoxCustomComponent *>(cell(comp, dv, 1, "enable"));
    ASSERT_NE(box, nullptr);
    click(window, box->getButton().getScreenBounds().getCentre());
    pump(50);
    EXPECT_EQ(in2->enabled, 0);

    // "c" in Abbrev and "32" in Offset, through the menus on screen. The table's menus show an
    // item "-" as a separator, which the toolkit leaves out at the top: "c" is the third item.
    auto *abbrev = cell(comp, dv, 1, "abbrev");
    ASSERT_NE(abbrev, nullptr);
    choose(window, abbrev, 2);
    EXPECT_EQ(in2->abbrev, 3);
    auto *offset = cell(comp, dv, 1, "offset");
    ASSERT_NE(offset, nullptr);
    choose(window, offset, 2);
    EXPECT_EQ(in2->offset, 32);

    // Moved and closed, the next window opens where this one was.
    const t_rect moved = {340., 140., 420., 380.};
    object_attr_set_rect(view, gensym("rect"), &moved);
    pump(100);
    const juce::Rectangle<int> before = window->getBounds();
    object_method(view, gensym("wclose"));
    EXPECT_TRUE(pumpUntil([] { return midisetup_getpatcher() == nullptr; }, 10000));
    window = show();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getBounds(), before);
    EXPECT_EQ(before.getX(), 340);
}

} // namespace midisetup_gui_test
