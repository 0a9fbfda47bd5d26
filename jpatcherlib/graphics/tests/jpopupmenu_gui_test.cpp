// Popup menus shown on a real X server (run under xvfb-run; without a display the tests skip
// themselves). Each show runs the toolkit's modal loop; a script of steps, run from a timer inside
// that loop, delivers keys and mouse events to the menu window through its peer.
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/bus.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/graphics/jpopupmenu_item.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

using popupmenu_driver::centreOf;
using popupmenu_driver::itemIn;
using popupmenu_driver::menuWindow;
using popupmenu_driver::moveTo;
using popupmenu_driver::Script;

// Sends Escape to the open menu window through its peer. When no menu window is found, nothing is
// sent.
void pressEscape()
{
    if (auto *w = menuWindow())
        w->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
}

// One call of the item callback as `record` keeps it: the text, the id, and whether a component
// was passed.
struct Report {
    std::string text;
    long id;
    bool hascomponent;
};

// Item callback for `jpopupmenu_setitemcallback`; `u` must point to a `std::vector<Report>`, and
// the three unnamed longs are ignored. Setting the tooltip from inside the callback is what the
// tooltip test relies on: hovering item 2 gives it "Tip of two".
void record(void *u, const char *text, long id, long, long, long, void *component)
{
    static_cast<std::vector<Report> *>(u)->push_back({text, id, component != nullptr});
    if (component && id == 2)
        jpopupmenu_setitemtooltip(component, "Tip of two");
}

// Each test starts with a booted kernel, a focused anchor and a menu holding One, Two and Three.
// Three is added with both flags set, which the click test expects to make it impossible to
// choose.
class PopupMenuGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        anchor = popupmenu_driver::focusedAnchor();
        // A fatal failure here keeps the test body from running, so no modal loop starts that
        // would close at once.
        ASSERT_TRUE(juce::Process::isForegroundProcess()) << "the program never came to the front: menus would close at once";
        menu = jpopupmenu_create();
        jpopupmenu_additem(menu, 1, "One", nullptr, 0, 0, nullptr);
        jpopupmenu_additem(menu, 2, "Two", nullptr, 0, 0, nullptr);
        jpopupmenu_additem(menu, 3, "Three", nullptr, 1, 1, nullptr);
    }
    // The callback is cleared first because the report vectors it writes to are locals of the
    // tests. If SetUp skipped before creating the menu, `menu` is still nullptr and is passed to
    // `jpopupmenu_destroy` as it is.
    void TearDown() override
    {
        jpopupmenu_setitemcallback(nullptr, nullptr);
        jpopupmenu_destroy(menu);
        anchor.reset();
        gui.reset();
    }
    // Pops the menu at screen point (200, 150) and blocks in the modal loop until it closes. It
    // answers the chosen id, or 0 when nothing was chosen. A Script has to exist beforehand,
    // because only its steps move, click or close the menu.
    int show() { return jpopupmenu_popup(menu, {200, 150}, 0); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> anchor;
    t_jpopupmenu *menu = nullptr;
};

// The two empty steps give the menu time to open before item 1 is looked for.
// `jpopupmenu_closeall` is a backstop that ends the modal loop even if Escape was not handled.
TEST_F(PopupMenuGuiTest, EscapeAnswersZero)
{
    bool shown = false;
    Script s({[] {}, [] {}, [&] { shown = itemIn(menuWindow(), 1) != nullptr; }, pressEscape,
              [] { jpopupmenu_closeall(); }});
    EXPECT_EQ(show(), 0);
    EXPECT_TRUE(shown);
}

// Each block moves to an item's centre, presses, then moves again without the button. The inner
// braces end each Script before the next show. Item 2 answers 2. Item 3 answers 0, so the click
// chose nothing and only `closeall` ended the loop.
TEST_F(PopupMenuGuiTest, ClickChoosesItemButNotDisabledTickedOne)
{
    {
        Script s({[] {}, [] {}, [] { moveTo(menuWindow(), centreOf(2)); },
                  [] { moveTo(menuWindow(), centreOf(2), true); }, [] { moveTo(menuWindow(), centreOf(2)); },
                  [] { jpopupmenu_closeall(); }});
        EXPECT_EQ(show(), 2);
    }
    {
        Script s({[] {}, [] {}, [] { moveTo(menuWindow(), centreOf(3)); },
                  [] { moveTo(menuWindow(), centreOf(3), true); }, [] { moveTo(menuWindow(), centreOf(3)); },
                  [] { jpopupmenu_closeall(); }});
        EXPECT_EQ(show(), 0);
    }
}

// `script` returns a fresh copy of the steps so the same path runs twice: first without a
// callback, then with `record`. The fifth step moves 60 px below and right of the window's
// bottom-right corner, so no item stays highlighted.
TEST_F(PopupMenuGuiTest, HoverReportsOnlyWithCallbackAndLeavingReportsNothingHighlighted)
{
    std::vector<Report> reports;
    auto script = [] {
        return std::vector<std::function<void()>>{
            [] {}, [] {}, [] { moveTo(menuWindow(), centreOf(1)); }, [] { moveTo(menuWindow(), centreOf(2)); },
            [] {
                auto *w = menuWindow();
                moveTo(w, w->getScreenBounds().getBottomRight() + juce::Point<int>(60, 60));
            },
            [] {}, [] { jpopupmenu_closeall(); }};
    };
    {
        Script s(script());
        EXPECT_EQ(show(), 0);
    }
    EXPECT_TRUE(reports.empty());

    jpopupmenu_setitemcallback(record, &reports);
    {
        Script s(script());
        EXPECT_EQ(show(), 0);
    }
    // The test's X server is shared with other screen tests run at the same time, so the pointer
    // may rest over an item when the menu opens and add a report before the script's first move:
    // the script's own reports start at its first item.
    auto one = std::find_if(reports.begin(), reports.end(), [](const Report &r) { return r.text == "One"; });
    // This guards the dereferences below. If "One" is missing, `one` is `end()`, so the left side
    // equals size + 2 and the assertion fails. For example, with "One" at index 0 of three
    // reports, 0 + 2 < 3 passes.
    ASSERT_LT(one - reports.begin() + 2, (long)reports.size()) << "no \"One\" followed by two more reports";
    EXPECT_EQ(one->text, "One");
    EXPECT_EQ(one->id, 1);
    EXPECT_TRUE(one->hascomponent);
    EXPECT_EQ((one + 1)->text, "Two");
    EXPECT_EQ((one + 1)->id, 2);
    // The last report, sent when the pointer left the menu, carries empty text, id 0 and no
    // component.
    EXPECT_EQ(reports.back().text, "");
    EXPECT_EQ(reports.back().id, 0);
    EXPECT_FALSE(reports.back().hascomponent);
}

TEST_F(PopupMenuGuiTest, SubmenuItemsReportNothing)
{
    t_jpopupmenu *sub = jpopupmenu_create();
    jpopupmenu_additem(sub, 11, "Inner", nullptr, 0, 0, nullptr);
    // `sub` is destroyed only at the end of the test, after the menu that holds it has been shown.
    jpopupmenu_addsubmenu(menu, "More", sub, 0);
    std::vector<Report> reports;
    jpopupmenu_setitemcallback(record, &reports);
    juce::Component *outer = nullptr;
    bool hoveredinner = false;
    // Step three hovers the submenu entry, and two empty steps wait for the submenu to open. Item
    // 11 is only hovered when a window other than the outer one is found.
    Script s({[] {}, [] {}, [&] {
                  outer = menuWindow();
                  // The submenu entry is the last child of the menu window.
                  auto *entry = outer->getChildren().getLast();
                  moveTo(outer, entry->getScreenBounds().getCentre());
              },
              [] {}, [] {}, [&] {
                  auto *inner = menuWindow();
                  if (inner != outer)
                      if (auto *item = itemIn(inner, 11))
                          moveTo(inner, item->getScreenBounds().getCentre());
              },
              [&] { hoveredinner = itemIn(menuWindow(), 11) != nullptr && menuWindow() != outer; },
              [] { jpopupmenu_closeall(); }});
    EXPECT_EQ(show(), 0);
    EXPECT_TRUE(hoveredinner);
    // Item 11 was hovered, yet no report may carry its id, because the callback is only fed by the
    // outer menu's items.
    for (const auto &r : reports)
        EXPECT_NE(r.id, 11);
    jpopupmenu_destroy(sub);
}

TEST_F(PopupMenuGuiTest, TooltipSetFromTheCallbackAppearsBesideItsItem)
{
    JPopupMenuLookAndFeel tiplook;
    // The tooltip window uses a 100 ms delay and the menu's own look, so placement follows the
    // menu item's rules.
    juce::TooltipWindow tips(nullptr, 100);
    tips.setLookAndFeel(&tiplook);
    std::vector<Report> reports;
    jpopupmenu_setitemcallback(record, &reports); // gives item 2 a tooltip when it is hovered
    juce::Rectangle<int> item, tip;
    bool tipshown = false;
    // The tooltip window polls the mouse on a timer of its own: on a loaded machine it may show
    // some steps later, so the look is repeated until it has shown (for up to about 3 seconds).
    auto look = [&] {
        if (tipshown)
            return;
        tipshown = tips.isVisible();
        tip = tips.getScreenBounds();
        if (auto *c = itemIn(menuWindow(), 2))
            item = c->getScreenBounds();
    };
    std::vector<std::function<void()>> steps{[] {}, [] {}, [] { moveTo(menuWindow(), centreOf(2)); }, [] {},
                                             [] {}, [] {}};
    // Twenty copies of `look` follow the hover. Each one returns at once after the tip has shown,
    // so `tip` and `item` keep the first bounds seen while visible.
    steps.insert(steps.end(), 20, look);
    steps.push_back([] { jpopupmenu_closeall(); });
    Script s(std::move(steps));
    EXPECT_EQ(show(), 0);
    tips.setLookAndFeel(nullptr);
    ASSERT_TRUE(tipshown);
    // The tip sits 4 px right of the item and is vertically centred with integer halves. For an
    // item at y 50 with height 17 and a tip 20 high: 50 + 8 − 10 = 48.
    EXPECT_EQ(tip.getX(), item.getRight() + 4);
    EXPECT_EQ(tip.getY(), item.getY() + item.getHeight() / 2 - tip.getHeight() / 2);
}

TEST_F(PopupMenuGuiTest, BusMenuShowsStandardStyleAtTheMouseAndAnswersTheClickedItem)
{
    const char *texts[] = {"send a (p1)", "receive a (p1)", "value a (p2)"};
    // The bus menu opens at the mouse, so the pointer is placed at (300, 200) first; its x must
    // land within 8 px of it.
    jmouse_setposition_global(300, 200);
    juce::Rectangle<int> where;
    juce::uint32 background = 0;
    Script s({[] {}, [] {}, [&] {
                  auto *w = menuWindow();
                  where = w->getScreenBounds();
                  background = w->findColour(juce::PopupMenu::backgroundColourId).getARGB();
                  moveTo(w, centreOf(3));
              },
              [] { moveTo(menuWindow(), centreOf(3), true); }, [] { moveTo(menuWindow(), centreOf(3)); },
              [] { jpopupmenu_closeall(); }});
    EXPECT_EQ(jpopupmenu_busmenu(3, texts), 3);
    // This dark background is the colour the standard style 1 sets, which shows the bus menu uses
    // that style.
    EXPECT_EQ(background, 0xff4d4d4du);
    EXPECT_LE(std::abs(where.getX() - 300), 8);
    // With no texts the call answers 0.
    EXPECT_EQ(jpopupmenu_busmenu(0, texts), 0);
}

TEST_F(PopupMenuGuiTest, BusDoubleClickWithoutHookDoesNothing)
{
    // The current hook is saved and restored so other tests keep whatever menu hook they expect.
    t_through_menuhook saved = through_getmenuhook();
    through_setmenuhook(nullptr);
    t_through *bus = through_new(gensym("popupmenu_testbus"));
    ASSERT_NE(bus, nullptr);
    through_dblclick(bus);
    EXPECT_EQ(menuWindow(), nullptr) << "no menu shows";
    through_detach(bus);
    through_setmenuhook(saved);
}

// A view whose canvas point (0, 0) is the screen's (100, 150); enough for placement near a box.
struct OffsetView {
    // The kernel object header is the only member, sized for `class_new` through
    // `sizeof(OffsetView)`.
    t_object ob;
};
// As a patcher view answers: whole screen pixels through pointers to longs.
void offsetview_canvastoscreen(OffsetView *, double x, double y, long *sx, long *sy)
{
    *sx = 100 + static_cast<long>(x);
    *sy = 150 + static_cast<long>(y);
}

TEST_F(PopupMenuGuiTest, BoxContextMenuShowsTickedItemsBelowTheBoxAndAnswersTheChoice)
{
    nox_test_boot_patcher();
    // The class is kept in a static because registering it is done once per process, while the
    // test body can run again.
    static t_noxclass *viewclass = nullptr;
    if (!viewclass) {
        viewclass = class_new("jpopupmenu_testview", nullptr, nullptr, sizeof(OffsetView), nullptr, 0);
        // The handler is cast through `void (*)(void)` before becoming a `method`. It is
        // registered as the private `canvastoscreen` message.
        class_addmethod(viewclass, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(offsetview_canvastoscreen)),
                        "canvastoscreen", atomtype_private, 0);
        class_register(_sym_nobox, viewclass);
    }
    t_jpatcher *patcher = nox_test_patcher_new();
    t_jbox *box = nox_test_box_new(patcher, "testuibox", "@patching_rect 30 40 50 20");
    ASSERT_NE(box, nullptr);
    t_object *view = static_cast<t_object *>(object_alloc(viewclass));
    const char *items[] = {"Open", "Inspect", "Help"};
    // Only the second entry, "Inspect", is checked, and it is the one `itemIn(w, 2)` finds ticked.
    const char checked[] = {0, 1, 0};
    const t_jrgba colors[4] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {1, 1, 0, 1}};
    juce::Rectangle<int> where;
    bool ticked = false;
    Script s({[] {}, [] {}, [&] {
                  auto *w = menuWindow();
                  where = w->getScreenBounds();
                  if (auto *item = itemIn(w, 2))
                      ticked = item->getItem()->isTicked;
                  moveTo(w, centreOf(2));
              },
              [] { moveTo(menuWindow(), centreOf(2), true); }, [] { moveTo(menuWindow(), centreOf(2)); },
              [] { jpopupmenu_closeall(); }});
    EXPECT_EQ(jpopupmenu_boxcontextmenu(box, view, 3, items, checked, gensym("Arial"), 12, colors), 2);
    EXPECT_TRUE(ticked);
    // Attached to the box's area on the screen, (130, 190, 50, 20): below it, from its left edge.
    EXPECT_LE(std::abs(where.getX() - 130), 8);
    // The box's screen area is (130, 190, 50, 20), so its bottom is at 210. The menu top is
    // allowed from 5 px above that to 8 px below.
    EXPECT_GE(where.getY(), 205);
    EXPECT_LE(where.getY(), 218);
    object_free(view);
    object_free(patcher);
}

TEST_F(PopupMenuGuiTest, TextMenuListsItsTextsInTheGivenFontAtTheMouse)
{
    struct Seen {
        std::vector<std::string> texts;
        juce::Font font;
        juce::Rectangle<int> area;
    };
    static Seen seen;
    // `seen` is reset because, being static, it keeps values from any earlier run.
    seen = {};
    // The chooser replaces the real show, records what it was given and answers 2 as if item 2
    // were clicked. It captures nothing, so it converts to a function pointer, which is why `seen`
    // is static.
    auto chooser = [](t_jpopupmenu *m, juce::Rectangle<int> area, int) -> int {
        for (juce::PopupMenu::MenuItemIterator it(*jpopupmenu_getjucemenu(m)); it.next();)
            seen.texts.push_back(it.getItem().text.toStdString());
        if (m->lookandfeel)
            seen.font = m->lookandfeel->getPopupMenuFont();
        seen.area = area;
        return 2;
    };
    // The previous chooser is saved and put back at the end, so later tests show menus for real.
    t_jpopupmenu_chooser before = jpopupmenu_setchooser(chooser);
    jmouse_setposition_global(310, 220);
    const char *texts[] = {"song", "elsewhere"};
    EXPECT_EQ(jpopupmenu_textmenu(2, texts, "DejaVu Sans", 11.5), 2);
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"song", "elsewhere"}));
    EXPECT_EQ(seen.font.getTypefaceName(), "DejaVu Sans");
    // 11.5 points as every font of the graphics layer is made.
    EXPECT_FLOAT_EQ(seen.font.getHeight(), jfont_make_juce_font("DejaVu Sans", false, false, 11.5).getHeight());
    // The attach area must lie within 2 px of the mouse set at (310, 220).
    EXPECT_LE(std::abs(seen.area.getX() - 310), 2);
    EXPECT_LE(std::abs(seen.area.getY() - 220), 2);
    // Nothing to list: no menu.
    seen = {};
    EXPECT_EQ(jpopupmenu_textmenu(0, texts, "DejaVu Sans", 11.5), 0);
    EXPECT_TRUE(seen.texts.empty());
    jpopupmenu_setchooser(before);
}

} // namespace
