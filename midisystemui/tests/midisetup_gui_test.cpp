// The MIDI Setup window on a real X server, in an application started in this process with the
// loopback MIDI driver's ports: shown by "midisetup" to nox, one row per port, the check box and
// the two menus driven through the window's peer, the rectangle kept from one opening to the
// next, and the picture.
#include <stdlib.h>

#include <string.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/tests/inprocess_app.h"
#include "core/files/path.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/charset.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "jpatcherlib/components/CheckBoxCustomComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/HierarchicalTableListBox.h"
#include "jpatcherlib/components/MenuCustomComponent.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "core/kernel/method.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/windowpatcher.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "internals/midiin.h"
#include "midisystem/midisetup_model.h"
#include "midisystem/sysmidi.h"
#include "midisystemui/midisetup.h"
#include "midisystemui/midisystemui.h"
#include "system/sysfolders.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/midi_loopback.h"
#include "tests/support/reference_picture.h"
#include "tests/support/scratch_folder.h"

namespace midisetup_gui_test {

using components_test::pump;
using components_test::pumpUntil;
using popupmenu_driver::centreOf;
using popupmenu_driver::menuWindow;
using popupmenu_driver::moveTo;
using popupmenu_driver::Script;

using inprocess_app::find_in;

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
        // The loopback driver keeps the preferences in its own scratch folder.
        ASSERT_NO_FATAL_FAILURE(app.start(root, true));
        started = true;
        ASSERT_NE(nox_midi_loopback_start(), nullptr);
    }
    void TearDown() override
    {
        app.stop([] { nox_midi_loopback_finish(); });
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
    // The screen centre of the item `index` (from 0) of the shown menu: its item components top
    // to bottom, separators (lower than the items) left out; (-1, -1) when there is none.
    static juce::Point<int> itemCentre(int index)
    {
        auto *w = menuWindow();
        if (!w)
            return {-1, -1};
        std::vector<juce::Component *> items;
        int tallest = 0;
        for (juce::Component *c : w->getChildren())
            if (c->isVisible() && c->getHeight() > 0) {
                items.push_back(c);
                tallest = std::max(tallest, c->getHeight());
            }
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](juce::Component *c) { return c->getHeight() * 4 < tallest * 3; }),
                    items.end());
        std::sort(items.begin(), items.end(), [](juce::Component *a, juce::Component *b) { return a->getY() < b->getY(); });
        if (index < 0 || index >= static_cast<int>(items.size()))
            return {-1, -1};
        return items[static_cast<size_t>(index)]->getScreenBounds().getCentre();
    }
    // Opens the menu cell and clicks its item `index` (from 0, separators not counted). The steps
    // run from a timer inside the menu's loop, once the menu window (not the setup window) shows.
    // The button stays down (the press that opened the menu) until the pointer has reached the
    // item: the menu polls the pointer itself, and a release while it still saw the old place
    // would choose the item there.
    struct Chooser : juce::Timer {
        juce::Component *owner = nullptr;
        int index = 0, step = 0, ticks = 0;
        void timerCallback() override
        {
            auto *w = menuWindow();
            const juce::Point<int> at = itemCentre(index);
            const bool shown = w && w != owner && at.x >= 0;
            if (++ticks > 100 || (step > 0 && !shown)) {
                juce::PopupMenu::dismissAllActiveMenus();
                stopTimer();
                return;
            }
            if (!shown)
                return;
            if (step == 0) {
                jmouse_setposition_global(at.x, at.y);
                step++;
            } else if (step == 1) {
                if (juce::Desktop::getMousePosition() == at)
                    step++;
            } else if (step < 5) {
                moveTo(w, at, true); // dragged onto the item, which the menu highlights
                step++;
            } else {
                // Released on the item; should the menu miss a release (it compares with its own
                // poll of the button), pressed and released again.
                moveTo(w, at, (step & 1) == 0);
                step++;
            }
        }
    };
    void chooseOnce(juce::Component *window, juce::Component *menucell, int index)
    {
        // A menu closes itself at once while the program has no focus (the X server's focus is
        // global, and without a window manager nothing hands it over): the window takes it first.
        for (int i = 0; i < 50 && !(juce::Process::isForegroundProcess() && juce::Component::getCurrentlyFocusedComponent());
             i++) {
            window->toFront(true);
            if (auto *f = find_in<DataViewComponent>(window))
                f->grabKeyboardFocus();
            pump(20);
        }
        Chooser c;
        c.owner = window;
        c.index = index;
        c.startTimer(100);
        click(window, menucell->getScreenBounds().getCentre());
        c.stopTimer();
        lastSteps = c.step;
        lastTicks = c.ticks;
        pump(50);
    }
    // As chooseOnce until `done` holds, three times at most: on a loaded machine the menu's own
    // poll of the pointer can miss the steps, and the menu then closes without a choice.
    void choose(juce::Component *window, juce::Component *menucell, int index, const std::function<bool()> &done)
    {
        for (int attempt = 0; attempt < 3 && !done(); attempt++)
            chooseOnce(window, menucell, index);
    }
    inprocess_app::App app;
    bool started = false;
    int lastSteps = 0, lastTicks = 0;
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
    choose(window, abbrev, 2, [&] { return in2->abbrev == 3; });
    EXPECT_EQ(in2->abbrev, 3) << lastSteps << " steps in " << lastTicks << " ticks";
    auto *offset = cell(comp, dv, 1, "offset");
    ASSERT_NE(offset, nullptr);
    choose(window, offset, 2, [&] { return in2->offset == 32; });
    EXPECT_EQ(in2->offset, 32) << lastSteps << " steps in " << lastTicks << " ticks";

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

    // The edits reach the settings file the MIDI system writes when it stops.
    view = jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(midisetup_getpatcher()));
    object_method(view, gensym("wclose"));
    ASSERT_TRUE(pumpUntil([] { return midisetup_getpatcher() == nullptr; }, 10000));
    nox_midi_loopback_finish(true);
    char prefs[MAX_PATH_CHARS];
    ASSERT_EQ(sysfolders_find(SYSFOLDER_PREFERENCES, 1, prefs, sizeof prefs), 0);
    std::ifstream f(std::string(prefs) + "/midi@loop.txt", std::ios::binary);
    std::stringstream settings;
    settings << f.rdbuf();
    for (const char *line : {"portenable \"loop in 2\" 0 0;", "portabbrev innum \"loop in 2\" 3;",
                             "portoffset innum \"loop in 2\" 32;"})
        EXPECT_NE(settings.str().find(line), std::string::npos) << line << " in\n" << settings.str();
}

TEST_F(MidiSetupGuiTest, RowsOfFlaggedPortsAreItalicAndOddNamesShowCutAndValid)
{
    if (!started)
        return;
    // A driver's port flagged for the italic style, and a port whose name is 300 bytes that are
    // no UTF-8 at all.
    nox_midi_loopback_inport(1)->driverflags |= 4;
    const std::string bad(300, '\xfe');
    t_sysmididriver *drv = nox_midi_loopback_driver();
    ASSERT_NE(sysmidi_createport(sysmidi_uniqueid(), 0, gensym(bad.c_str()), &drv->d_ob, 1, 0), nullptr);
    juce::TopLevelWindow *window = show();
    ASSERT_NE(window, nullptr);
    auto *dv = reinterpret_cast<t_jdataview *>(object_attr_getobj(midisetup_getviewer(), gensym("dv")));
    ASSERT_NE(dv, nullptr);
    ASSERT_EQ(jdataview_getnumrows(dv), 4);
    for (int i = 0; i < 4; i++) {
        void *row = jdataview_id2row(dv, nullptr, i);
        for (const char *column : {"kind", "name", "abbrev", "offset"}) {
            long style = 0, second = 0;
            jdataview_getcelltextstyle(dv, gensym(column), row, &style, &second);
            EXPECT_EQ(style, i == 1 ? 2 : 0) << "row " << i << " " << column;
        }
    }
    char text[1024];
    jdataview_getcelltext(dv, gensym("name"), jdataview_id2row(dv, nullptr, 2), text, sizeof text);
    EXPECT_EQ(std::string(text), midisystemui_displayname(bad.c_str()));
    EXPECT_EQ(charset_isvalidutf8(text, static_cast<long>(strlen(text)), nullptr), 1);
    pump(200); // painted without harm
    auto *comp = find_in<DataViewComponent>(window);
    ASSERT_NE(comp, nullptr);
    const juce::Image picture = comp->createComponentSnapshot(comp->getLocalBounds(), true, 1.f);
    EXPECT_TRUE(picture.isValid());
}

TEST_F(MidiSetupGuiTest, AutosetupRedrawsTheCellsAndADeletedPortLeavesTheTable)
{
    if (!started)
        return;
    t_sysmidiport *in1 = nox_midi_loopback_inport(0), *in2 = nox_midi_loopback_inport(1);
    in2->abbrev = 0;
    in2->offset = 0;
    juce::TopLevelWindow *window = show();
    ASSERT_NE(window, nullptr);
    auto *dv = reinterpret_cast<t_jdataview *>(object_attr_getobj(midisetup_getviewer(), gensym("dv")));
    ASSERT_NE(dv, nullptr);
    auto *comp = find_in<DataViewComponent>(window);
    ASSERT_NE(comp, nullptr);
    auto menu = [&](int row, const char *column) { return dynamic_cast<MenuCustomComponent *>(cell(comp, dv, row, column)); };
    ASSERT_NE(menu(1, "abbrev"), nullptr);
    EXPECT_EQ(menu(1, "abbrev")->getCurrentIndex(), 0);
    EXPECT_EQ(menu(1, "abbrev")->getDisplayText(), "-");

    // "autosetup" gives the ports a, b ... and 0, 16 ...: the open table shows them at once.
    typedmess(reinterpret_cast<t_object *>(sysmidi_getinstance()), gensym("autosetup"), 0, nullptr);
    ASSERT_EQ(in2->abbrev, 2);
    ASSERT_EQ(in2->offset, 16);
    EXPECT_TRUE(pumpUntil([&] { return menu(1, "abbrev") && menu(1, "abbrev")->getCurrentIndex() == 2; }, 5000));
    EXPECT_EQ(menu(1, "abbrev")->getDisplayText(), "b");
    ASSERT_NE(menu(1, "offset"), nullptr);
    EXPECT_EQ(menu(1, "offset")->getCurrentIndex(), 1);
    EXPECT_EQ(menu(1, "offset")->getDisplayText(), "16");

    // A port deleted while the window is open takes its row with it; the others stay and still
    // take edits.
    sysmidi_deleteport(in1->name, 1);
    ASSERT_NE(sysmidi_portisdead(in1), 0);
    EXPECT_TRUE(pumpUntil([&] { return jdataview_getnumrows(dv) == 2; }, 5000));
    const char *names[] = {"loop in 2", "loop out"};
    for (int i = 0; i < 2; i++) {
        auto *row = static_cast<t_devdisplay *>(jdataview_id2row(dv, nullptr, i));
        ASSERT_NE(row, nullptr);
        EXPECT_NE(row->d_port, in1);
        char text[256];
        jdataview_getcelltext(dv, gensym("name"), row, text, sizeof text);
        EXPECT_STREQ(text, names[i]);
    }
    pump(100); // painted and redrawn with the row gone
    typedmess(reinterpret_cast<t_object *>(sysmidi_getinstance()), gensym("autosetup"), 0, nullptr);
    pump(100);
    auto *box = dynamic_cast<CheckBoxCustomComponent *>(cell(comp, dv, 0, "enable"));
    ASSERT_NE(box, nullptr);
    click(window, box->getButton().getScreenBounds().getCentre());
    pump(50);
    EXPECT_EQ(in2->enabled, 0);
    EXPECT_EQ(in1->enabled, 1);
}

TEST_F(MidiSetupGuiTest, AMidiBoxChoosesItsPortFromThePopUpAtTheMouse)
{
    if (!started)
        return;
    // Away from where the other window tests of this folder work: tests running at the same time
    // share the display and its pointer.
    t_object *p = windowpatcher_new(dictionary_sprintf("@defrect 820 600 300 160 @title \"ports\""), nullptr, 0);
    ASSERT_NE(p, nullptr);
    t_object *box = newobject_sprintf(p, "@noxclass newobj @text midiin @patching_rect 30 30 110 22");
    ASSERT_NE(box, nullptr);
    auto *in = reinterpret_cast<t_midiin *>(jbox_get_object(box));
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(in->m_port, nox_midi_loopback_inport(0));
    object_method(p, gensym("front"));
    juce::TopLevelWindow *window = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (window = window_of(p)) != nullptr; }, 20000));
    pump(200);
    PatcherComponent *canvas = find_in<PatcherComponent>(window);
    ASSERT_NE(canvas, nullptr);
    BoxComponent *view = canvas->boxComponentFromBox(box);
    ASSERT_NE(view, nullptr);

    // A double-click on the locked box shows the port menu at the mouse: its items are the input
    // ports with the box's own ticked; a click on "loop in 2" selects that port on the object.
    // Tried three times at most: a pointer moved meanwhile by a test beside this one breaks the
    // double-click, and no menu shows.
    juce::Rectangle<int> where;
    juce::Point<int> at;
    std::vector<std::string> texts;
    bool ticked = false;
    for (int attempt = 0; attempt < 3 && texts.empty(); attempt++) {
        at = view->getScreenBounds().getCentre();
        jmouse_setposition_global(at.x, at.y);
        pump(50);
        // Item 1 is "loop in 1", item 2 "loop in 2" (no "all" item for this class).
        Script s({[] {}, [] {}, [&] {
                      if (auto *w = menuWindow())
                          where = w->getScreenBounds();
                      for (int i = 1; i <= 4; i++)
                          if (auto *item = popupmenu_driver::itemIn(menuWindow(), i)) {
                              texts.push_back(item->getItem()->text.toStdString());
                              ticked = ticked || (i == 1 && item->getItem()->isTicked);
                          }
                      moveTo(menuWindow(), centreOf(2));
                  },
                  [] { moveTo(menuWindow(), centreOf(2), true); }, [] { moveTo(menuWindow(), centreOf(2)); },
                  [] { jpopupmenu_closeall(); }});
        const juce::int64 t = juce::Time::currentTimeMillis();
        const juce::ModifierKeys down(juce::ModifierKeys::leftButtonModifier);
        for (int i = 0; i < 2; i++)
            for (bool press : {true, false}) {
                juce::ModifierKeys::currentModifiers = press ? down : juce::ModifierKeys();
                window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                                    window->getLocalPoint(nullptr, at).toFloat(),
                                                    juce::ModifierKeys::currentModifiers,
                                                    juce::MouseInputSource::defaultPressure, 0.f, t + 40 * i + (press ? 0 : 20));
            }
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(300); // a double-click that was not one leaves the box's next click apart from it
    }
    pump(50);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "loop in 1");
    EXPECT_EQ(texts[1], "loop in 2");
    EXPECT_TRUE(ticked);
    // The model places the menu 50 pixels left of the mouse.
    EXPECT_LE(std::abs(where.getX() - (at.x - 50)), 8) << where.getX() << " for a mouse at " << at.x;
    EXPECT_EQ(in->m_port, nox_midi_loopback_inport(1));
    object_free(p);
    pump(50);
}

} // namespace midisetup_gui_test
