// The in-cell editors of a data view's table in a real window (run under xvfb-run): clicks, drags
// and keys go through the window's peer; a recording client (cell_client.h) logs every notice and
// write. Menus are answered by a stand-in chooser that also records what the menu held and where
// it was attached, except one menu shown by the toolkit and driven by keys. Pictures of one row of
// each kind, enabled and disabled, are compared with their references.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/filedialog.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/CheckBoxCustomComponent.h"
#include "jpatcherlib/components/ColorCustomComponent.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/LabelCustomComponent.h"
#include "jpatcherlib/components/MenuCustomComponent.h"
#include "jpatcherlib/components/ModalEditorWindow.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/SliderCustomComponent.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/cell_client.h"
#include "jpatcherlib/components/tests/dataview_window.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/components/tests/holder_view.h"
#include "jpatcherlib/graphics/colorpanel.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/components/DataViewSamples.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/tapwindow.h"
#include "jpatcherlib/model/wiretap.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "system/cocoa_panels.h"
#include "system/event_state.h"
#include "system/sysfolders.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/reference_picture.h"

namespace cell_editors_gui_test {

using cell_client::atoms;
using cell_client::Cell;
using cell_client::cells;
using cell_client::log;
using components_test::HostWindow;
using components_test::pump;
using components_test::pumpUntil;

// Drives a data view table's in-cell editors in a real window, feeding mouse and key events to the
// window's peer, and compares what the recording client from cell_client.h logs with the expected
// lines. The fixture's SetUp installs hooks so menus, the colour panel, the left-button state and
// the file dialogs are answered from globals (s_choice, s_button, s_dialog) that also record what
// was asked; TearDown removes them and frees the view, data view and client. show builds the table
// through cell_client::dataview_new and places it with showDataView. took() returns the log and
// empties it, so each check sees only what happened since the previous call. Two subclasses add a
// scratch search-path folder for the file button and a patcher whose watchpoint viewer's table is
// shown instead.
t_symbol *S(const char *s) { return gensym(s); }

// ---- the stand-in menu chooser ----

struct MenuItemSeen {
    int id;
    std::string text;
    bool enabled, ticked, separator, header;
};
struct MenuSeen {
    // Incremented on every menu the table asks to show, so a test can tell whether a menu appeared
    // at all.
    int shown = 0;
    // The latest menu's items only; choose clears them on each call.
    std::vector<MenuItemSeen> items;
    // The rectangle the table attached the menu to, in screen coordinates.
    juce::Rectangle<int> area;
};
MenuSeen s_seen;
// The item id choose answers with; the tests use 0 for a dismissed menu, which writes nothing.
int s_choice = 0;

// Installed through DataTableComponent::setMenuShower. It records the menu's shape and returns
// s_choice at once, without opening a window.
int choose(juce::PopupMenu &menu, juce::Rectangle<int> area)
{
    s_seen.shown++;
    s_seen.items.clear();
    s_seen.area = area;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const juce::PopupMenu::Item &i = it.getItem();
        s_seen.items.push_back(
            {i.itemID, i.text.toStdString(), i.isEnabled, i.isTicked, i.isSeparator, i.isSectionHeader});
    }
    return s_choice;
}

// The ids and texts of the items that can be chosen, as "id text" lines.
std::vector<std::string> choosable()
{
    std::vector<std::string> out;
    for (const MenuItemSeen &i : s_seen.items)
        if (!i.separator && !i.header)
            out.push_back(std::to_string(i.id) + " " + i.text);
    return out;
}

// ---- the colour selector's platform window and the left button ----

long s_button = 0;
// Each colour the colour panel was asked to show with, in order.
std::vector<t_jrgba> s_panelShown;

// ---- the file dialogs ----

struct DialogAnswer {
    // When false, both dialogs return 1 and the editor sees a cancel.
    bool chosen = false;
    // The folder id returned as the chosen path; the tests take it from folderOf.
    short path = 0;
    std::string name;
    // Counts file dialogs, cancelled ones included.
    int asked = 0;
    // Counts folder dialogs separately, so a test can tell which dialog an editor chose.
    int foldersAsked = 0;
};
DialogAnswer s_dialog;

short dialog_getfile(char *name, short *path, uint32_t *type, const uint32_t *, short, short, const char *,
                     const char *)
{
    s_dialog.asked++;
    if (!s_dialog.chosen)
        return 1;
    // The name is bounded by MAX_FILENAME_CHARS, which the caller's buffer is expected to hold.
    snprintf(name, MAX_FILENAME_CHARS, "%s", s_dialog.name.c_str());
    *path = s_dialog.path;
    if (type)
        *type = 0;
    return 0;
}
short dialog_savefile(char *, short *, uint32_t *, const uint32_t *, short, short, const char *, const char *,
                      const char *, char)
{
    // Saving is always cancelled; no test here expects a save dialog.
    return 1;
}
short dialog_choosefolder(short *path, short)
{
    s_dialog.foldersAsked++;
    if (!s_dialog.chosen)
        return 1;
    *path = s_dialog.path;
    return 0;
}

// ---- an object whose drag role is "attribute" ----

struct RoleObject {
    // Comes first so the object pointer and &x->ob are the same address.
    t_object ob;
    t_symbol *dragrole;
};
t_object *role_object_new(const char *role)
{
    // Registered once, on first use, with a "dragrole" attribute so a drag built from the object
    // carries its role.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("celleditorsroleobject", nullptr, nullptr, sizeof(RoleObject), nullptr, 0);
        class_addattr(k, attr_offset_new("dragrole", _sym_symbol, 0, nullptr, nullptr, offsetof(RoleObject, dragrole)));
        class_register(_sym_nobox, k);
        return k;
    }();
    auto *x = static_cast<RoleObject *>(object_alloc(c));
    x->dragrole = S(role);
    return &x->ob;
}

// A mouse event at a screen point through the window's peer, with the modifiers given.
void mouse(juce::Component *window, juce::Point<int> screen, bool down, int mods = 0, juce::int64 time = 0)
{
    // The left-button flag is added only on a press. currentModifiers is set too, so code that
    // reads the global state sees the same buttons as the event.
    const juce::ModifierKeys m(mods | (down ? juce::ModifierKeys::leftButtonModifier : 0));
    juce::ModifierKeys::currentModifiers = m;
    // The screen point is converted to the window's local coordinates. A time of 0 means now;
    // explicit times let tests space clicks, for example 40 ms apart to make a double click.
    window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                        window->getLocalPoint(nullptr, screen).toFloat(), m,
                                        juce::MouseInputSource::defaultPressure, 0.f,
                                        time ? time : juce::Time::currentTimeMillis());
}

class CellEditorsGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the test when no display can be opened, before anything is booted or hooked.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        dataview_window::start(colorpanel_initclass);
        // From here on, every table menu goes to choose instead of a real popup.
        DataTableComponent::setMenuShower(choose);
        // The client's statics outlive each test, so they are emptied here.
        cells().clear();
        log().clear();
        cell_client::modalStates().clear();
        s_seen = MenuSeen();
        s_choice = 0;
        s_dialog = DialogAnswer();
        t_cocoa_panelfns fns{};
        // Showing the panel only records the colour; setting its colour does nothing.
        fns.colorpanel_show = [](const t_jrgba *c, long) { s_panelShown.push_back(*c); };
        fns.colorpanel_setcolor = [](const t_jrgba *) {};
        cocoa_panels_setfns(&fns);
        s_button = 0;
        s_panelShown.clear();
        // Left-button queries are answered from s_button, so the colour panel's tracking tick sees
        // a held button only while a test sets s_button to 1.
        eventstate_setkeyhook([](t_eventstate_key key) -> long { return key == EVENTSTATE_KEY_LEFTBUTTON ? s_button : 0; });
        t_filedialog_hooks hooks = {dialog_getfile, dialog_savefile, dialog_choosefolder};
        filedialog_sethooks(&hooks);
    }
    void TearDown() override
    {
        // The view is detached from the data view before either is freed.
        if (dv && view)
            jdataview_patcherinvis(dv, view);
        if (window)
            window->removeAllChildren();
        // XDG_CONFIG_HOME is restored (or unset if it had no value) before the scratch tree
        // holding the preferences is deleted.
        if (!root.empty()) {
            if (savedConfig.empty())
                unsetenv("XDG_CONFIG_HOME");
            else
                setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
            sysfolders_deletetree(root.c_str());
        }
        // The held component and the window go before the objects behind them are freed.
        components_test::held().reset();
        window.reset();
        if (dv)
            object_free(dv);
        if (view)
            object_free(view);
        if (client)
            object_free(client);
        // The hooks are removed in the reverse order of SetUp, and the menu shower last before the
        // display stops.
        filedialog_sethooks(nullptr);
        eventstate_setkeyhook(nullptr);
        t_cocoa_panelfns none{};
        cocoa_panels_setfns(&none);
        DataTableComponent::setMenuShower(nullptr);
        dataview_window::stop(gui);
    }

    // The cells of rows 1 to n shown in a window, the column `width` wide.
    void show(long rows, int width = 200, int height = 220, juce::Point<int> at = {200, 200})
    {
        dv = cell_client::dataview_new(&client, rows, width);
        // Rows are 24 pixels high, which fixes where each cell lands on screen.
        jdataview_setheight(dv, 24);
        showDataView(width, height, at);
    }
    // The data view `dv` in a window.
    void showDataView(int width, int height, juce::Point<int> at = {200, 200})
    {
        // Attaching the data view to a holder view creates its component, which the holder keeps
        // and held() returns.
        view = components_test::holder_new();
        jdataview_patchervis(dv, view, nullptr);
        comp = dynamic_cast<DataViewComponent *>(components_test::held().get());
        ASSERT_NE(comp, nullptr);
        // The window and component are 20 pixels wider than the column.
        window = std::make_unique<HostWindow>("cells", juce::Rectangle<int>(at.x, at.y, width + 20, height));
        comp->setBounds(0, 0, width + 20, height);
        window->addAndMakeVisible(comp);
        ASSERT_TRUE(window->showActive());
        // Gives the window time to appear and lay out before tests look up cells.
        pump(60);
    }
    juce::Component *cell(long row, const char *column = "c")
    {
        // Rows are 1-based here but 0-based in the list box, so row 1 is index 0 of the first
        // section.
        return comp->getListBox()->getSectionCellComponent(jdataview_getnthsection(dv, 0),
                                                           static_cast<int>(jdataview_colname2id(dv, S(column))),
                                                           static_cast<int>(row - 1));
    }
    // Gives null when the row has no editor of type T, which tests use to check an editor was
    // removed.
    template <typename T> T *editor(long row, const char *column = "c") { return dynamic_cast<T *>(cell(row, column)); }
    void click(juce::Point<int> at, int mods = 0)
    {
        // Moving to the point before pressing lets components see the pointer enter first.
        // Clearing the modifiers afterwards keeps the next event from looking held.
        mouse(window.get(), at, false, mods);
        mouse(window.get(), at, true, mods);
        mouse(window.get(), at, false, mods);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(20);
    }
    void key(const juce::KeyPress &k)
    {
        // Keys go through the peer, so they reach whichever component has keyboard focus.
        window->getPeer()->handleKeyPress(k);
        pump(10);
    }
    void type(const std::string &text)
    {
        for (char ch : text)
            key(juce::KeyPress(static_cast<int>(ch), 0, static_cast<juce::juce_wchar>(ch)));
    }
    // A vertical drag through the peer from `from` by the steps given (screen pixels, down positive).
    void dragBy(juce::Point<int> from, const std::vector<int> &steps)
    {
        mouse(window.get(), from, false);
        mouse(window.get(), from, true);
        juce::Point<int> at = from;
        for (int dy : steps) {
            at.y += dy;
            mouse(window.get(), at, true);
        }
        mouse(window.get(), at, false);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(20);
    }
    std::vector<std::string> took()
    {
        // Returns the log so far and empties it.
        std::vector<std::string> out = log();
        log().clear();
        return out;
    }
    static juce::Point<int> centre(juce::Component *c) { return c->getScreenBounds().getCentre(); }
    // A scratch folder (`root`, deleted with the test) that also holds the preferences.
    void makeScratch()
    {
        char tmpl[] = "/tmp/nox-celleditors-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // realpath resolves the temporary folder so paths match what the path functions report.
        char *real = realpath(tmpl, nullptr);
        root = real;
        free(real);
        // The old value is kept so TearDown can restore it; an unset variable leaves savedConfig
        // empty.
        if (const char *old = getenv("XDG_CONFIG_HOME"))
            savedConfig = old;
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    }
    std::string root, savedConfig;

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jdataview *dv = nullptr;
    t_object *client = nullptr;
    t_object *view = nullptr;
    DataViewComponent *comp = nullptr;
    std::unique_ptr<HostWindow> window;
};

using Log = std::vector<std::string>;

// ---- check box ----

TEST_F(CellEditorsGuiTest, CheckBoxWritesOnceThenReportsTheClickAndIsNotReadBack)
{
    // Kind 1 with value 0 is an unticked check box.
    cells()[1] = {1, 0, atoms("0")};
    ASSERT_NO_FATAL_FAILURE(show(1));
    auto *box = editor<CheckBoxCustomComponent>(1);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->getButton().getToggleState());
    took();
    click(centre(&box->getButton()));
    // One click is one bracketed write, followed by the selection notice.
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 1", "end 1", "selected 1"}));
    EXPECT_TRUE(box->getButton().getToggleState());

    // The client changes its value: the box keeps what it wrote until it is asked to read again.
    cells()[1].values = atoms("0");
    pump(30);
    EXPECT_TRUE(box->getButton().getToggleState());

    // Return on the selected row clicks it.
    comp->getListBox()->selectRowInSection(jdataview_getnthsection(dv, 0), 0, false, true);
    comp->getListBox()->grabKeyboardFocus();
    took();
    key(juce::KeyPress(juce::KeyPress::returnKey));
    pump(30);
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 0", "end 1", "selected 1"}));
    EXPECT_FALSE(box->getButton().getToggleState());
}

// The list box tracks the pointer over every cell and its editor's children, and an editor reports
// its own enter and exit too: the client hears of a cell once.
TEST_F(CellEditorsGuiTest, HoveringAnEditorsChildReportsItsCellOnce)
{
    // Kind 1 is a check box and kind 3 a slider.
    cells()[1] = {1, 0, atoms("0")};
    cells()[2] = {3, 0, atoms("1")};
    // Away from where the other screen tests work, with the real pointer elsewhere: tests running
    // at the same time share the display, and a real pointer over the window would add reports.
    ASSERT_NO_FATAL_FAILURE(show(2, 200, 120, {1000, 820}));
    // Parks the real pointer far from the window, at (5, 1000), so it adds no hover reports.
    jmouse_setposition_global(5, 1000);
    pump(20);
    // The clue message is set after the editors exist and before any pointer moves are counted.
    jcolumn_setcellcluemsg(jdataview_getnamedcolumn(dv, S("c")), S("clue"));
    auto *box = editor<CheckBoxCustomComponent>(1);
    auto *slider = editor<SliderCustomComponent>(2);
    ASSERT_TRUE(box && slider);
    // Starts inside the window but away from both cells; the log is then cleared, so only the
    // moves below count.
    mouse(window.get(), window->getScreenBounds().getBottomRight() - juce::Point<int>(3, 3), false);
    pump(20);
    took();
    mouse(window.get(), centre(&box->getButton()), false);
    // A second move one pixel over inside the same button must not report again.
    mouse(window.get(), centre(&box->getButton()) + juce::Point<int>(1, 0), false);
    pump(20);
    EXPECT_EQ(took(), (Log{"clue 1"}));
    mouse(window.get(), centre(&slider->getSlider()), false);
    pump(20);
    EXPECT_EQ(took(), (Log{"clue 2"}));
}

// ---- slider ----

TEST_F(CellEditorsGuiTest, SliderOptionsAndADragIsOneBracketedChange)
{
    // Options 0x2 are expected to give a 0 to 1 range; 0x1 is expected to hide the text box. Row 3
    // has neither.
    cells()[1] = {3, 0x2, atoms("0.5")};
    cells()[2] = {3, 0x1, atoms("3")};
    cells()[3] = {3, 0, atoms("4")};
    ASSERT_NO_FATAL_FAILURE(show(3));
    auto *unit = editor<SliderCustomComponent>(1), *bare = editor<SliderCustomComponent>(2);
    auto *plain = editor<SliderCustomComponent>(3);
    ASSERT_TRUE(unit && bare && plain);
    EXPECT_EQ(unit->getSlider().getMinimum(), 0.);
    EXPECT_EQ(unit->getSlider().getMaximum(), 1.);
    EXPECT_DOUBLE_EQ(unit->getSlider().getValue(), 0.5);
    EXPECT_EQ(bare->getSlider().getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_NE(plain->getSlider().getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ(plain->getSlider().getMaximum(), 10.); // the toolkit's own range without 0x2

    pump(50);
    took();
    juce::Slider &s = unit->getSlider();
    // The track bounds come from the look and feel's slider layout, so the press lands on the
    // track and not the text box.
    const juce::Rectangle<int> track =
        s.getLookAndFeel().getSliderLayout(s).sliderBounds + s.getScreenPosition();
    const juce::Point<int> from(track.getX() + track.getWidth() / 4, track.getCentreY());
    mouse(window.get(), from, false);
    mouse(window.get(), from, true);
    // Six 5-pixel moves with the button held, ending 30 pixels to the right.
    for (int dx = 5; dx <= 30; dx += 5)
        mouse(window.get(), from + juce::Point<int>(dx, 0), true);
    mouse(window.get(), from + juce::Point<int>(30, 0), false);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    pump(30);
    const Log got = took();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), "begin 1");
    EXPECT_EQ(got.back(), "end 1");
    long writes = 0;
    // Every line between the first and last must be a write to row 1: one begin, several sets, one
    // end.
    for (size_t i = 1; i + 1 < got.size(); i++) {
        EXPECT_EQ(got[i].rfind("set 1 ", 0), 0u) << got[i];
        writes++;
    }
    EXPECT_GE(writes, 2);
    // The stored value must match the slider's final value, so no write after the last set was
    // lost.
    EXPECT_NEAR(atom_getfloat(&cells()[1].values[0]), s.getValue(), 1e-9);
}

// ---- colour ----

TEST_F(CellEditorsGuiTest, ColourReadsThreeAtomsAsOpaqueAndASelectorGestureIsOneChange)
{
    // Kind 4 is a colour swatch. Three atoms read as opaque red; the second row's alpha 0.5
    // becomes 128 of 255.
    cells()[1] = {4, 0, atoms("1. 0. 0.")};
    cells()[2] = {4, 0, atoms("0. 0. 1. 0.5")};
    ASSERT_NO_FATAL_FAILURE(show(2));
    auto *swatch = editor<ColorCustomComponent>(1);
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->getColour(), juce::Colour(255, 0, 0));
    EXPECT_EQ(editor<ColorCustomComponent>(2)->getColour().getAlpha(), 128);

    took();
    click(centre(swatch));
    EXPECT_TRUE(swatch->isSelectorOpen());
    // Clicking opens the panel once, with the cell's colour.
    ASSERT_EQ(s_panelShown.size(), 1u);
    EXPECT_EQ(s_panelShown[0].red, 1.);
    EXPECT_EQ(took(), (Log{"selected 1"}));

    // A drag in the selector: colours while the button is held, then its release.
    s_button = 1;
    for (double g : {0.2, 0.4, 0.6}) {
        t_jrgba c = {0., g, 0., 1.};
        cocoa_colorpanel_changed(&c);
    }
    colorpanel_mousetrack_tick_internal();
    s_button = 0;
    colorpanel_mousetrack_tick_internal();
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 0. 0.2 0. 1.", "set 1 0. 0.4 0. 1.", "set 1 0. 0.6 0. 1.", "end 1"}));

    // A second gesture ended by the selector closing: one end, and the proxy is forgotten.
    s_button = 1;
    t_jrgba c = {0.1, 0.1, 0.1, 1.};
    cocoa_colorpanel_changed(&c);
    object_method(colorpanel_get(), S("panelclosing"), nullptr);
    pump(20);
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 0.1 0.1 0.1 1.", "end 1"}));
    EXPECT_FALSE(swatch->isSelectorOpen());
    EXPECT_EQ(swatch->getProxy(), nullptr);
    s_button = 0;

    // Return opens the selector again, with a new proxy.
    EXPECT_TRUE(swatch->returnKeyPressed());
    EXPECT_TRUE(swatch->isSelectorOpen());
    EXPECT_NE(swatch->getProxy(), nullptr);
    EXPECT_NE(colorpanel_get()->client, nullptr);

    // The swatch goes while the selector is open for it: the selector lets go, and nothing more
    // reaches the client.
    took();
    // Kind 0 takes the editor away on the next update. The panel must release its client with
    // nothing logged.
    cells()[1].kind = 0;
    comp->updateContent();
    pump(30);
    EXPECT_EQ(editor<ColorCustomComponent>(1), nullptr);
    EXPECT_EQ(colorpanel_get()->client, nullptr);
    EXPECT_TRUE(took().empty());
}

TEST_F(CellEditorsGuiTest, ColourTakesAColourRecordAndRefusesAnAttributeRecordOnDrop)
{
    cells()[1] = {4, 0, atoms("1. 1. 1.")};
    ASSERT_NO_FATAL_FAILURE(show(1));
    auto *swatch = editor<ColorCustomComponent>(1);
    ASSERT_NE(swatch, nullptr);
    took();

    // A colour drag string is accepted and written as one bracketed change of four atoms.
    const juce::String colour = jdrag_color_tostring(0., 0., 1., 1.);
    const juce::DragAndDropTarget::SourceDetails colourDrag(colour, nullptr, {5, 5});
    EXPECT_TRUE(swatch->isInterestedInDragSource(colourDrag));
    swatch->itemDragEnter(colourDrag);
    EXPECT_TRUE(swatch->isDragOver());
    swatch->itemDropped(colourDrag);
    EXPECT_FALSE(swatch->isDragOver());
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 0. 0. 1. 1.", "end 1"}));
    EXPECT_EQ(swatch->getColour(), juce::Colour(0, 0, 255));

    // A drag of an object whose dragrole is "attribute" is accepted as a drag source, but dropping
    // it writes nothing.
    t_object *item = role_object_new("attribute");
    t_object *drag = jdrag_new();
    jdrag_addsource(drag, item, nullptr);
    const juce::String attribute = jdrag_tostring(drag);
    const juce::DragAndDropTarget::SourceDetails attributeDrag(attribute, nullptr, {5, 5});
    EXPECT_TRUE(swatch->isInterestedInDragSource(attributeDrag));
    swatch->itemDragEnter(attributeDrag);
    swatch->itemDropped(attributeDrag);
    EXPECT_FALSE(swatch->isDragOver());
    EXPECT_TRUE(took().empty());

    // Text that is not a drag record is refused outright.
    const juce::DragAndDropTarget::SourceDetails other(juce::String("not a drag"), nullptr, {5, 5});
    EXPECT_FALSE(swatch->isInterestedInDragSource(other));
    object_free(drag);
    object_free(item);
}

// ---- menu ----

TEST_F(CellEditorsGuiTest, MenuShowsTheCurrentItemAndWritesTheChosenIndex)
{
    // Kind 5 is a menu. With 0x1 the value is an index, so 2 shows the third item. The test's
    // chooser ids are one more than the index written: id 1 writes 0.
    cells()[1] = {5, 0x1, atoms("2"), atoms("first second third")};
    // Fields after values: the menu, enabled flags (the third off) and current item 2. So "pear"
    // is both disabled and ticked, and id 4 chooses "plum".
    cells()[2] = {5, 0, atoms("apple"), atoms("apple - pear plum"), {1, 1, 0, 1}, 2};
    cells()[3] = {5, 0, atoms("alone"), atoms("alone")};
    ASSERT_NO_FATAL_FAILURE(show(3));
    auto *indexed = editor<MenuCustomComponent>(1), *named = editor<MenuCustomComponent>(2);
    ASSERT_TRUE(indexed && named);
    EXPECT_EQ(indexed->getDisplayText(), "third");
    EXPECT_EQ(named->getDisplayText(), "apple");

    took();
    s_choice = 1;
    click(centre(indexed));
    EXPECT_EQ(s_seen.shown, 1);
    EXPECT_EQ(choosable(), (std::vector<std::string>{"1 first", "2 second", "3 third"}));
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 0", "end 1"}));
    EXPECT_EQ(indexed->getDisplayText(), "first");
    // No current item: attached at the editor's lower left corner.
    const juce::Rectangle<int> r = indexed->getScreenBounds();
    EXPECT_EQ(s_seen.area, juce::Rectangle<int>(r.getX(), r.getBottom(), 1, 1));

    // "-" is a separator, the enabled flags hold, the current item is ticked and placed over the cell.
    s_choice = 4;
    click(centre(named));
    ASSERT_EQ(s_seen.items.size(), 4u);
    EXPECT_TRUE(s_seen.items[1].separator);
    EXPECT_FALSE(s_seen.items[2].enabled);
    EXPECT_TRUE(s_seen.items[2].ticked);
    int itemW = 0, itemH = 0;
    juce::LookAndFeel::getDefaultLookAndFeel().getIdealPopupMenuItemSize("Foo", false, -1, itemW, itemH);
    const juce::Rectangle<int> n = named->getScreenBounds();
    // With current item 2, two item heights plus 2 pixels above the cell put that item over it.
    // Without a current item the menu is a 1-pixel line at the lower left.
    EXPECT_EQ(s_seen.area, juce::Rectangle<int>(n.getX(), n.getY() - (2 * itemH + 2), n.getWidth(), 1));
    EXPECT_EQ(took(), (Log{"begin 2", "set 2 plum", "end 2"}));

    // Dismissed: nothing. Fewer than two items: no menu.
    s_choice = 0;
    click(centre(named));
    EXPECT_TRUE(took().empty());
    const int shown = s_seen.shown;
    s_choice = 1;
    // Row 3's menu has one item, so no menu is shown and the count stays the same.
    click(centre(editor<MenuCustomComponent>(3)));
    EXPECT_EQ(s_seen.shown, shown);
    EXPECT_TRUE(took().empty());
}

TEST_F(CellEditorsGuiTest, FontMenuNumbersRecentFontsAndDecodesEveryResult)
{
    // Clears recent fonts left by other tests, then adds two. Options 0x22 and 0x32 make these
    // cells font menus.
    fontpanel_reset_internal();
    fontpanel_addrecent(S("Times"));
    fontpanel_addrecent(S("Arial"));
    cells()[1] = {5, 0x22, {}};
    cells()[2] = {5, 0x32, atoms("Courier")};
    ASSERT_NO_FATAL_FAILURE(show(2));
    auto *fonts = editor<MenuCustomComponent>(1);
    ASSERT_NE(fonts, nullptr);
    took();

    s_choice = 4;
    // The Return key opens the menu as a click would; s_choice 4 chooses "Times".
    fonts->returnKeyPressed();
    EXPECT_EQ(choosable(), (std::vector<std::string>{"1 Show Fonts", "2 Clear", "3 Arial", "4 Times"}));
    EXPECT_TRUE(s_seen.items[0].enabled);
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 Times", "end 1"}));

    // With a current font: it joins the recent ones and is ticked; the menu sits over it; adding it
    // to the favourites writes nothing, but still brackets.
    s_choice = 2000;
    editor<MenuCustomComponent>(2)->returnKeyPressed();
    EXPECT_EQ(choosable(), (std::vector<std::string>{"1 Show Fonts", "2 Clear", "3 Arial", "4 Courier", "5 Times",
                                                     "2000 Add Courier to Favorites"}));
    EXPECT_FALSE(s_seen.items[0].enabled); // 0x10: "Show Fonts" disabled
    EXPECT_EQ(took(), (Log{"begin 2", "end 2"}));

    // Now a favourite: listed from 1000, and no "Add" item.
    s_choice = 1000;
    editor<MenuCustomComponent>(2)->returnKeyPressed();
    const std::vector<std::string> items = choosable();
    EXPECT_EQ(items.back(), "1000 Courier");
    EXPECT_EQ(took(), (Log{"begin 2", "set 2 Courier", "end 2"}));

    // Show Fonts writes nothing; Clear writes the empty symbol.
    s_choice = 1;
    fonts->returnKeyPressed();
    EXPECT_EQ(took(), (Log{"begin 1", "end 1"}));
    s_choice = 2;
    fonts->returnKeyPressed();
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 ", "end 1"}));
    // Clears the recent fonts again so later tests start without them.
    fontpanel_reset_internal();
}

TEST_F(CellEditorsGuiTest, AToolkitMenuIsChosenByKeysInItsWindow)
{
    // With no menu shower the toolkit shows a real popup, and the script's key presses drive it.
    DataTableComponent::setMenuShower(nullptr);
    cells()[1] = {5, 0x1, atoms("-1"), atoms("zero one two")};
    ASSERT_NO_FATAL_FAILURE(show(1));
    auto *menu = editor<MenuCustomComponent>(1);
    ASSERT_NE(menu, nullptr);
    took();
    // Keys go to the popup's own window, found through popupmenu_driver, and not to the table.
    auto keyToMenu = [](int code) {
        if (auto *w = popupmenu_driver::menuWindow())
            w->getPeer()->handleKeyPress(juce::KeyPress(code));
    };
    bool flagged = false;
    popupmenu_driver::Script script({[] {}, [&] { flagged = comp->isMenuShowing(); },
                                     [&] { keyToMenu(juce::KeyPress::downKey); },
                                     [&] { keyToMenu(juce::KeyPress::downKey); },
                                     [&] { keyToMenu(juce::KeyPress::returnKey); }});
    click(centre(menu));
    EXPECT_TRUE(flagged);
    EXPECT_FALSE(comp->isMenuShowing());
    // The value -1 is not a valid index; after two Down presses and Return, index 1 ("one") is
    // written, and the table no longer reports a menu.
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 1", "end 1"}));
}

// ---- text label ----

TEST_F(CellEditorsGuiTest, LabelOpensItsEditorOnADoubleClickOnlyAndWritesTypedText)
{
    // Kind 2 is a text label. Row 2's 0x400 is expected to refuse a double click, and row 3's 0x1
    // stores text as one symbol. Row 4 is filled in later.
    cells()[1] = {2, 0, atoms("hello")};
    cells()[2] = {2, 0x400, atoms("fixed")};
    cells()[3] = {2, 0x1, atoms("one")};
    ASSERT_NO_FATAL_FAILURE(show(4));
    auto *label = editor<LabelCustomComponent>(1), *fixed = editor<LabelCustomComponent>(2);
    ASSERT_TRUE(label && fixed);
    EXPECT_EQ(label->getLabel()->getText(), "hello");

    click(centre(label->getLabel()));
    // A single click followed by 300 ms must not start editing.
    pump(300);
    EXPECT_FALSE(label->isEditing());
    const juce::Point<int> at = centre(fixed->getLabel());
    const juce::int64 t = juce::Time::currentTimeMillis();
    // Two press-release pairs 40 ms apart make a double click on the 0x400 label, which must stay
    // closed.
    for (int i = 0; i < 2; i++) {
        mouse(window.get(), at, true, 0, t + 40 * i);
        mouse(window.get(), at, false, 0, t + 40 * i + 10);
    }
    pump(30);
    EXPECT_FALSE(fixed->isEditing());

    const juce::Point<int> at1 = centre(label->getLabel());
    // The same double click 400 ms later, on the plain label, opens its editor.
    for (int i = 0; i < 2; i++) {
        mouse(window.get(), at1, true, 0, t + 400 + 40 * i);
        mouse(window.get(), at1, false, 0, t + 400 + 40 * i + 10);
    }
    pump(30);
    ASSERT_TRUE(label->isEditing());
    took();
    // Select everything so the typed text replaces "hello".
    if (auto *ed = label->getLabel()->getCurrentTextEditor())
        ed->selectAll();
    type("two words");
    key(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_FALSE(label->isEditing());
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 two words", "end 1"}));

    // A client text that is not UTF-8 is shown byte by byte (Latin-1), in the label and its editor.
    cells()[4] = {2, 0, {}};
    cells()[4].values.resize(1);
    atom_setsym(&cells()[4].values[0], S("caf\xe9"));
    comp->updateContent();
    pump(20);
    auto *latin = editor<LabelCustomComponent>(4);
    ASSERT_NE(latin, nullptr);
    EXPECT_EQ(latin->getLabel()->getText(), juce::String(juce::CharPointer_UTF8("caf\xc3\xa9")));
    latin->edit();
    ASSERT_TRUE(latin->isEditing());
    EXPECT_EQ(latin->getLabel()->getCurrentTextEditor()->getText(), latin->getLabel()->getText());
    key(juce::KeyPress(juce::KeyPress::escapeKey));

    // Option 0x1: stored as one symbol.
    auto *symbol = editor<LabelCustomComponent>(3);
    symbol->edit();
    ASSERT_TRUE(symbol->isEditing());
    symbol->getLabel()->getCurrentTextEditor()->selectAll();
    type("a b");
    key(juce::KeyPress(juce::KeyPress::returnKey));
    // With 0x1, "a b" is stored as a single symbol, not as two atoms.
    ASSERT_EQ(cells()[3].values.size(), 1u);
    EXPECT_EQ(atom_getsym(&cells()[3].values[0]), S("a b"));
}

TEST_F(CellEditorsGuiTest, LabelWithAUnitShowsTheNumberAndKeepsTheUnitAndAtMostFifteenAtoms)
{
    // Fields: kind 2 with option 0x80, the value "440 Hz", no menu or flags, no current item, and
    // the units Hz and kHz.
    cells()[1] = {2, 0x80, atoms("440 Hz"), {}, {}, -1, atoms("Hz kHz")};
    ASSERT_NO_FATAL_FAILURE(show(1));
    auto *label = editor<LabelCustomComponent>(1);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabel()->getText(), "440");
    // The number part is 60% of the editor's width, at most 60 pixels: a 200-pixel editor gives
    // min(120, 60) = 60.
    EXPECT_EQ(label->getLabel()->getWidth(), std::min(static_cast<int>(0.6 * label->getWidth()), 60) );

    took();
    label->edit();
    ASSERT_TRUE(label->isEditing());
    label->getLabel()->getCurrentTextEditor()->selectAll();
    type("220");
    key(juce::KeyPress(juce::KeyPress::returnKey));
    // Only the number is edited; the unit is appended again when writing.
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 220 Hz", "end 1"}));
    EXPECT_EQ(label->getLabel()->getText(), "220");

    // Twenty numbers: the first fifteen and the unit.
    label->edit();
    label->getLabel()->getCurrentTextEditor()->setText("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20");
    key(juce::KeyPress(juce::KeyPress::returnKey));
    // Of twenty numbers, only the first fifteen are written, followed by the unit.
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 Hz", "end 1"}));

    // A text of no atoms writes nothing but is still bracketed.
    label->edit();
    label->getLabel()->getCurrentTextEditor()->setText("  ");
    key(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(took(), (Log{"begin 1", "end 1"}));

    // The unit menu: a click right of the number; the current unit is ticked; a choice replaces it.
    cells()[1].values = atoms("440 Hz");
    label->setState();
    s_choice = 2;
    click(label->getScreenBounds().getCentre().withX(label->getScreenX() + label->getWidth() - 10));
    EXPECT_EQ(choosable(), (std::vector<std::string>{"1 Hz", "2 kHz"}));
    EXPECT_TRUE(s_seen.items[0].ticked);
    EXPECT_EQ(took(), (Log{"selected 1", "begin 1", "set 1 440 kHz", "end 1"}));
}

TEST_F(CellEditorsGuiTest, LabelValueMenuOffersOtherAndItOpensTheEditor)
{
    // Option 0x800 adds "Other..." after the values. The value "x" is not in the list, so item 4
    // ("Other...") is ticked when the menu opens.
    cells()[1] = {2, 0x800, atoms("x"), atoms("small medium large")};
    ASSERT_NO_FATAL_FAILURE(show(1));
    auto *label = editor<LabelCustomComponent>(1);
    ASSERT_NE(label, nullptr);
    took();
    s_choice = 3;
    // A click 4 pixels inside the left edge opens the value menu; choice 3 writes "large".
    click(label->getScreenBounds().getCentre().withX(label->getScreenX() + 4));
    EXPECT_EQ(choosable(), (std::vector<std::string>{"1 small", "2 medium", "3 large", "4 Other..."}));
    EXPECT_TRUE(s_seen.items[3].ticked);
    EXPECT_EQ(took(), (Log{"selected 1", "begin 1", "set 1 large", "end 1"}));
    EXPECT_EQ(label->getLabel()->getText(), "large");

    // "Other..." opens the text editor instead of writing; only the selection is logged.
    s_choice = 4;
    click(label->getScreenBounds().getCentre().withX(label->getScreenX() + 4));
    EXPECT_TRUE(label->isEditing());
    EXPECT_EQ(took(), (Log{"selected 1"}));
    key(juce::KeyPress(juce::KeyPress::escapeKey));

    // A press held on the label opens the same menu.
    s_choice = 1;
    const int shownBefore = s_seen.shown;
    mouse(window.get(), centre(label->getLabel()), false);
    mouse(window.get(), centre(label->getLabel()), true);
    pump(BoxyLabel::kHoldMs + 150);
    mouse(window.get(), centre(label->getLabel()), false);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    pump(20);
    EXPECT_EQ(s_seen.shown, shownBefore + 1);
    EXPECT_EQ(took(), (Log{"selected 1", "selected 1", "begin 1", "set 1 small", "end 1"}));

    // A client that refuses editing keeps "Other..." from opening the editor.
    cells()[1].editable = false;
    click(label->getScreenBounds().getCentre().withX(label->getScreenX() + 4));
    EXPECT_FALSE(label->isEditing());
}

TEST_F(CellEditorsGuiTest, LabelDragsChangeNumbersStepByStepThroughTheClient)
{
    // With 0x100 the value moves by 0.01 per pixel: 25 pixels up takes 1.0 to 1.25. With 0x200 it
    // moves by 1 per pixel and downward lowers it: three pixels down takes 10 to 7.
    cells()[1] = {2, 0x100, atoms("1.")};
    cells()[2] = {2, 0x200, atoms("10")};
    cells()[3] = {2, 0x200, atoms("3")};
    cells()[3].clip = true;
    cells()[3].high = 5.;
    ASSERT_NO_FATAL_FAILURE(show(3));
    auto *f = editor<LabelCustomComponent>(1), *i = editor<LabelCustomComponent>(2);
    auto *clipped = editor<LabelCustomComponent>(3);
    ASSERT_TRUE(f && i && clipped);
    took();

    dragBy(centre(f->getLabel()), {-5, -5, -5, -5, -5});
    EXPECT_NEAR(atom_getfloat(&cells()[1].values[0]), 1.25, 1e-9);
    Log got = took();
    // One write per move step, between the selection and the bracket.
    ASSERT_EQ(got.size(), 8u); // selected, begin, five writes, end
    EXPECT_EQ(got[0], "selected 1");
    EXPECT_EQ(got[1], "begin 1");
    EXPECT_EQ(got.back(), "end 1");

    dragBy(centre(i->getLabel()), {1, 1, 1});
    EXPECT_EQ(atom_getlong(&cells()[2].values[0]), 7);
    took();

    // A press with the control key is also a contextual click.
    mouse(window.get(), centre(i->getLabel()), false);
    mouse(window.get(), centre(i->getLabel()), true, juce::ModifierKeys::ctrlModifier);
    mouse(window.get(), centre(i->getLabel()), false);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    pump(20);
    EXPECT_EQ(took(), (Log{"selected 2", "begin 2", "contextual 2", "end 2"}));

    // Up by 4 is clipped at 5; then down by 1 counts from the clipped value.
    dragBy(centre(clipped->getLabel()), {-4, 1});
    EXPECT_EQ(atom_getlong(&cells()[3].values[0]), 4);
    got = took();
    EXPECT_EQ(got, (Log{"selected 3", "begin 3", "set 3 5", "set 3 4", "end 3"}));
}

TEST_F(CellEditorsGuiTest, LabelDragAtTheScreenEdgeRecentresAndEndsAtThePressPoint)
{
    cells()[1] = {2, 0x200, atoms("0")};
    ASSERT_NO_FATAL_FAILURE(show(1));
    auto *label = editor<LabelCustomComponent>(1);
    ASSERT_NE(label, nullptr);
    // Shrinking the monitor by 10 on each side gives the centre; for a 1080-pixel-high monitor at
    // y 0 that is 10 + 530 = 540.
    t_rect monitor = {0., 0., 0., 0.};
    const juce::Point<int> press = centre(label->getLabel());
    jmonitor_getdisplayrect_forpoint(0, &monitor, press.x, press.y);
    const int centreY = static_cast<int>(monitor.y + 10 + (monitor.height - 20) / 2);
    took();
    mouse(window.get(), press, false);
    mouse(window.get(), press, true);
    EXPECT_TRUE(label->getLabel()->isDragging());
    // y 3 is outside the shrunk rectangle, so the pointer is warped to its centre. The drag so far
    // counts press.y - 3 pixels upward.
    mouse(window.get(), {press.x, 3}, true); // outside the monitor shrunk by 10: re-centred
    EXPECT_EQ(juce::Desktop::getMousePosition().y, centreY);
    // Five pixels down from the centre take 5 off, giving press.y - 3 - 5. On release the pointer
    // goes back to the press point.
    mouse(window.get(), {press.x, centreY + 5}, true); // counting goes on from the centre
    mouse(window.get(), {press.x, centreY + 5}, false);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    pump(30);
    EXPECT_EQ(atom_getlong(&cells()[1].values[0]), press.y - 3 - 5);
    EXPECT_EQ(juce::Desktop::getMousePosition(), press);
    EXPECT_FALSE(label->getLabel()->isDragging());
}

TEST_F(CellEditorsGuiTest, LabelFilterRestrictsTypingAndADestroyedLabelStillWritesItsText)
{
    // Option 0x2000 with a filter of digits: typing "a1b2" keeps only "12".
    cells()[1] = {2, 0x2000, atoms("5")};
    cells()[1].filter = "0123456789";
    cells()[2] = {2, 0, atoms("keep")};
    ASSERT_NO_FATAL_FAILURE(show(2));
    auto *digits = editor<LabelCustomComponent>(1);
    ASSERT_NE(digits, nullptr);
    digits->edit();
    ASSERT_TRUE(digits->isEditing());
    digits->getLabel()->getCurrentTextEditor()->selectAll();
    type("a1b2");
    EXPECT_EQ(digits->getLabel()->getCurrentTextEditor()->getText(), "12");
    key(juce::KeyPress(juce::KeyPress::escapeKey));

    auto *keep = editor<LabelCustomComponent>(2);
    keep->edit();
    ASSERT_TRUE(keep->isEditing());
    keep->getLabel()->getCurrentTextEditor()->selectAll();
    type("changed");
    took();
    // The client takes the editor away (kind 0) and the table's content is updated: the text typed
    // so far is still written.
    cells()[2].kind = 0;
    comp->updateContent();
    pump(50);
    EXPECT_EQ(editor<LabelCustomComponent>(2), nullptr);
    EXPECT_EQ(took(), (Log{"begin 2", "set 2 changed", "end 2"}));
}

class CellEditorsFileTest : public CellEditorsGuiTest {
protected:
    // A skipped base SetUp returns early, so no scratch folder or search path is made without a
    // display.
    void SetUp() override
    {
        CellEditorsGuiTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(makeScratch());
        // Two folders with one file each. Only "onpath" is joined to the search path below.
        ASSERT_EQ(system(("mkdir -p " + root + "/onpath " + root + "/elsewhere && touch " + root +
                          "/onpath/found.txt " + root + "/elsewhere/lost.txt")
                             .c_str()),
                  0);
        ASSERT_TRUE(joined = nox_test_searchpath_join(root + "/onpath", &searchFolder, &slow));
    }
    void TearDown() override
    {
        // Leaves the search path only if it was joined, before the base tears down the scratch
        // folder.
        if (joined)
            nox_test_searchpath_leave(searchFolder, slow);
        CellEditorsGuiTest::TearDown();
    }
    // The path id of the folder that holds pathname, as the file dialog would return it.
    short folderOf(const std::string &pathname)
    {
        short id = 0;
        char name[MAX_FILENAME_CHARS] = "";
        EXPECT_EQ(path_frompathname(pathname.c_str(), &id, name), 0);
        return id;
    }
    short searchFolder = 0;
    long slow = 0;
    bool joined = false;
};

TEST_F(CellEditorsFileTest, TheChooseButtonStoresBareNamesFromTheSearchPathAndFullPathsOtherwise)
{
    // Option 0x18 is expected to give a "choose" button 60 pixels wide. Row 2 has exactly one file
    // type, which is expected to make it choose folders.
    cells()[1] = {2, 0x18, atoms("none")};
    cells()[2] = {2, 0x18, atoms("none")};
    cells()[2].fileTypes = {0x666f6c64};
    ASSERT_NO_FATAL_FAILURE(show(2));
    auto *file = editor<LabelCustomComponent>(1);
    ASSERT_TRUE(file && file->getButton());
    EXPECT_EQ(file->getButton()->getButtonText(), "choose");
    EXPECT_EQ(file->getButtonWidth(), 60);
    took();

    s_dialog.chosen = true;
    s_dialog.path = folderOf(root + "/onpath/found.txt");
    s_dialog.name = "found.txt";
    click(centre(file->getButton()));
    // A file in a search-path folder is stored by its bare name.
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 found.txt", "end 1"}));

    s_dialog.path = folderOf(root + "/elsewhere/lost.txt");
    s_dialog.name = "lost.txt";
    click(centre(file->getButton()));
    char full[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(s_dialog.path, "lost.txt", full), 0);
    // A file elsewhere is stored by its full path name.
    EXPECT_EQ(took(), (Log{"begin 1", std::string("set 1 ") + full, "end 1"}));

    s_dialog.chosen = false;
    click(centre(file->getButton()));
    EXPECT_TRUE(took().empty());
    // A cancelled dialog writes nothing but is still counted, making three.
    EXPECT_EQ(s_dialog.asked, 3);

    // The single type 'fold' chooses a folder.
    s_dialog.chosen = true;
    s_dialog.path = folderOf(root + "/elsewhere/lost.txt");
    click(centre(editor<LabelCustomComponent>(2)->getButton()));
    // The folder dialog is used and the file dialog is not asked again.
    EXPECT_EQ(s_dialog.foldersAsked, 1);
    EXPECT_EQ(s_dialog.asked, 3);
    // Only the log's middle line, the write, is compared.
    ASSERT_EQ(log().size(), 3u);
    ASSERT_EQ(path_topathname(s_dialog.path, "", full), 0);
    EXPECT_EQ(log()[1], std::string("set 2 ") + full);
}

TEST_F(CellEditorsGuiTest, TheEditButtonRunsTheModalEditorWhileTheClientIsModal)
{
    // Option 0x48 is expected to give an "edit" button 35 pixels wide, and 0x68 a "view" button.
    cells()[1] = {2, 0x48, atoms("short")};
    cells()[1].description = "What it is";
    cells()[2] = {2, 0x68, atoms("viewed")};
    ASSERT_NO_FATAL_FAILURE(show(2));
    auto *label = editor<LabelCustomComponent>(1);
    ASSERT_TRUE(label && label->getButton());
    EXPECT_EQ(label->getButton()->getButtonText(), "edit");
    EXPECT_EQ(label->getButtonWidth(), 35);
    took();

    std::string caption;
    int modalInside = -1;
    // Finds the modal editor window, if one is open, among the desktop's top-level components.
    auto finder = [] {
        auto &d = juce::Desktop::getInstance();
        for (int i = 0; i < d.getNumComponents(); i++)
            if (auto *w = dynamic_cast<ModalEditorWindow *>(d.getComponent(i)))
                return w;
        return static_cast<ModalEditorWindow *>(nullptr);
    };
    popupmenu_driver::Script script(
        {[] {}, [&] {
             ModalEditorWindow *w = finder();
             if (!w)
                 return;
             // Reads the client's modal flag while the editor is open; Client starts with its
             // t_object, so the cast is direct.
             modalInside = reinterpret_cast<cell_client::Client *>(client)->modal;
             caption = w->getEditorComponent()->getCaption().getText().toStdString();
             w->getEditorComponent()->getEditor().setText("a longer text");
         },
         [&] {
             if (ModalEditorWindow *w = finder()) {
                 // Presses the OK button through the editor window's own peer.
                 const juce::Point<int> ok = w->getEditorComponent()->getOkButton().getScreenBounds().getCentre();
                 mouse(w, ok, false);
                 mouse(w, ok, true);
                 mouse(w, ok, false);
             }
         }});
    click(centre(label->getButton()));
    // The editor runs on its own; waits up to 3000 ms for the write to reach the log.
    pumpUntil([&] { return !log().empty(); }, 3000);
    EXPECT_EQ(modalInside, 1);
    EXPECT_EQ(caption, "What it is");
    // The client is made modal while the editor runs and released after, in that order.
    EXPECT_EQ(cell_client::modalStates(), (std::vector<int>{1, 0}));
    EXPECT_EQ(took(), (Log{"begin 1", "set 1 a longer text", "end 1"}));
    EXPECT_EQ(finder(), nullptr);

    // A "view" button does nothing.
    EXPECT_EQ(editor<LabelCustomComponent>(2)->getButton()->getButtonText(), "view");
    click(centre(editor<LabelCustomComponent>(2)->getButton()));
    EXPECT_TRUE(took().empty());
}

// ---- a real client: the Watchpoints window ----

class WatchpointsCellTest : public CellEditorsGuiTest {
protected:
    void SetUp() override
    {
        CellEditorsGuiTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(makeScratch());
        nox_test_cord_classes_init();
        jpatchercontroller_initclass();
        wiretap_initclass();
    }
    void TearDown() override
    {
        if (dv && view)
            jdataview_patcherinvis(dv, view);
        // The viewer owns this data view, so it is cleared to keep the base TearDown from freeing
        // it.
        dv = nullptr; // the viewer's own
        // The controller is freed before the patcher whose watchpoint it shows.
        if (t_tapcontroller *c = tapcontroller_get())
            object_free(c);
        if (patcher)
            object_free(patcher);
        CellEditorsGuiTest::TearDown();
    }
    t_jpatcher *patcher = nullptr;
};

TEST_F(WatchpointsCellTest, ResetCountFromANumberCellSetsTheCountToZero)
{
    // Two boxes joined by one patch line that carries watchpoint id 1.
    const std::string box = R"({"box":{"noxclass":"testcordbox","id":"obj-%d","patching_rect":[0,0,60,20]}})";
    std::string json = R"({"patcher":{"boxes":[)";
    for (int i = 1; i <= 2; i++) {
        char b[200];
        snprintf(b, sizeof b, box.c_str(), i);
        json += std::string(i > 1 ? "," : "") + b;
    }
    json += R"(],"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0],)"
            R"("watchpoint_id":1,"watchpoint_flags":1}}]}})";
    patcher = nox_test_patcher_fromjson(json.c_str());
    ASSERT_NE(patcher, nullptr);
    ASSERT_EQ(wiretap_count(), 1);
    // The viewer's own window is made without a table, and the factory is restored so showDataView
    // builds the one tested here.
    DataViewComponent::installFactory(false); // the viewer's own window stays without a table
    tapcontroller_show();
    DataViewComponent::installFactory();
    t_tapviewer *viewer = tapviewer_get();
    ASSERT_TRUE(viewer && viewer->dv);
    dv = reinterpret_cast<t_jdataview *>(viewer->dv);
    ASSERT_NO_FATAL_FAILURE(showDataView(500, 120));
    t_tapdisplay *row = tapviewer_getrow(viewer, 0);
    ASSERT_TRUE(row && row->wiretap);
    // A non-zero count makes the reset visible.
    row->wiretap->count = 7;

    auto *number = editor<MenuCustomComponent>(1, "number");
    ASSERT_NE(number, nullptr);
    // Item 3 of the number cell's menu is "Reset Count", which must set the count to 0.
    s_choice = 3;
    click(centre(number));
    ASSERT_GE(choosable().size(), 3u);
    EXPECT_EQ(choosable()[2], "3 Reset Count");
    EXPECT_EQ(row->wiretap->count, 0);
}

// ---- pictures ----

TEST_F(CellEditorsGuiTest, OneRowOfEachKindEnabledAndDisabledMatchesItsPicture)
{
    // One row of each kind 1 to 5. Rows 6 to 10 repeat them with 0x1000 added, which is expected
    // to disable them.
    const Cell enabled[] = {
        {1, 0, atoms("1")},
        {2, 0x80, atoms("440 Hz")},
        {3, 0x2, atoms("0.25")},
        {4, 0, atoms("0.2 0.6 0.9 0.5")},
        {5, 0x1, atoms("1"), atoms("low middle high")},
    };
    for (long r = 0; r < 5; r++) {
        cells()[r + 1] = enabled[r];
        cells()[r + 6] = enabled[r];
        cells()[r + 6].options |= 0x1000;
    }
    ASSERT_NO_FATAL_FAILURE(show(10, 200, 280));
    pump(100);
    EXPECT_FALSE(cell(6)->isEnabled());
    const juce::Image picture = comp->createComponentSnapshot(comp->getLocalBounds(), true, 1.f);
    // The reference picture sits in data/celleditors next to this source file.
    expect_reference_picture(picture, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                          "/data/celleditors/rows.png");
}

// The sample box "jdatatest" in a patcher window: its column five holds a check box, a text label,
// a slider and a colour swatch in rows 1 to 4.
TEST_F(CellEditorsGuiTest, TheSampleTableShowsItsEditorsInAPatcherWindow)
{
    pvtest::cordview_boot();
    jdatatest_initclass();
    juce::Typeface::clearTypefaceCache();
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    t_object *test = newobject_sprintf(&p->p_ob, "@noxclass jdatatest @patching_rect 10 10 560 200");
    ASSERT_NE(test, nullptr);
    t_object *v = pvtest::make_view(p);
    ASSERT_NE(v, nullptr);
    {
        // The window lives only in this block, so it goes before the view and patcher are freed.
        auto shown = dataview_window::show_locked(v, 60, 60, 580, 220);
        DataViewComponent *tcomp = dataview_window::component_of(v, test);
        ASSERT_NE(tcomp, nullptr);
        t_jdataview *tdv = tcomp->getDataView();
        const int five = static_cast<int>(jdataview_colname2id(tdv, S("five")));
        // The editors sit in sections 1 and 2, two rows each.
        void *first = jdataview_getnthsection(tdv, 1), *second = jdataview_getnthsection(tdv, 2);
        HierarchicalTableListBox *box = tcomp->getListBox();
        EXPECT_NE(dynamic_cast<CheckBoxCustomComponent *>(box->getSectionCellComponent(first, five, 0)), nullptr);
        EXPECT_NE(dynamic_cast<LabelCustomComponent *>(box->getSectionCellComponent(first, five, 1)), nullptr);
        EXPECT_NE(dynamic_cast<SliderCustomComponent *>(box->getSectionCellComponent(second, five, 0)), nullptr);
        EXPECT_NE(dynamic_cast<ColorCustomComponent *>(box->getSectionCellComponent(second, five, 1)), nullptr);
        // Moves the pointer to the window's far corner, away from the cells, before the snapshot.
        components_test::mouseAt(shown.get(), shown->localPointToGlobal(juce::Point<int>(575, 215)), false);
        pump(100);
        const juce::Image image = components_test::snapshotOnWhite(pvtest::canvas(v), 580, 220);
        expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                            "/data/celleditors/jdatatest.png");
    }
    object_free(v);
    object_free(p);
}

} // namespace cell_editors_gui_test
