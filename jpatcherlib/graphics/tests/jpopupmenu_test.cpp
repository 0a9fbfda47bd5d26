// Popup menu records without a display: looks (standard style, colours, font), the attach areas of
// the show calls, the size estimate, tooltip placement, items finished when shown and shared looks.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/graphics/jpopupmenu_item.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"

namespace {

using PopupMenuTest = GraphicsTest;

juce::uint32 rgb(juce::LookAndFeel &laf, int id) { return laf.findColour(id).getARGB(); }

TEST_F(PopupMenuTest, UnknownStyleWarnsAndChangesNothing)
{
    t_jpopupmenu *m = jpopupmenu_create();
    nox_test_console_clear();
    jpopupmenu_setstandardstyle(m, 2, 0, 0);
    EXPECT_TRUE(nox_test_console_contains("no menu style 2 defined"));
    EXPECT_EQ(m->lookandfeel, nullptr); // no look-and-feel was made, so nothing changed

    // Once styled, a later unknown style leaves colours and font as they were.
    jpopupmenu_setstandardstyle(m, 1, 0, 12);
    const auto before = rgb(*m->lookandfeel, juce::PopupMenu::backgroundColourId);
    const float height = m->lookandfeel->menuFont.getHeight();
    jpopupmenu_setstandardstyle(m, 7, 4, 20);
    EXPECT_EQ(rgb(*m->lookandfeel, juce::PopupMenu::backgroundColourId), before);
    EXPECT_EQ(m->lookandfeel->menuFont.getHeight(), height);
    EXPECT_EQ(m->lookandfeel->itemPadding, 0);
    jpopupmenu_destroy(m);
}

TEST_F(PopupMenuTest, DarkStyleWithPaddingSetsColoursFontAndSizing)
{
    t_jpopupmenu *m = jpopupmenu_create();
    jpopupmenu_setstandardstyle(m, 1, 3, 0);
    ASSERT_NE(m->lookandfeel, nullptr);
    JPopupMenuLookAndFeel &laf = *m->lookandfeel;
    struct { int id; juce::uint32 argb; } colours[] = {
        {0x1000600, 0xffe0e0e0}, {0x1000700, 0xff4d4d4d}, {0x1000800, 0xffffffff}, {0x1000900, 0xff666666}};
    for (const auto &c : colours)
        EXPECT_EQ(rgb(laf, c.id), c.argb) << std::hex << c.id;
    EXPECT_DOUBLE_EQ(laf.itemHeightFactor, 1.4);
    EXPECT_EQ(laf.itemPadding, 3);
    // The font: bold, the system font name, and the same size as a 10.5 jfont of it.
    t_jfont *expect = jfont_create(NoxLookAndFeel::systemFontName()->name, 0, 1, 10.5);
    EXPECT_TRUE(laf.menuFont.isBold());
    EXPECT_EQ(laf.menuFont.getTypefaceName(), jfont_get_juce_font(expect)->getTypefaceName());
    EXPECT_FLOAT_EQ(laf.menuFont.getHeight(), jfont_get_juce_font(expect)->getHeight());
    EXPECT_EQ(laf.getPopupMenuFont().getHeight(), laf.menuFont.getHeight());
    jfont_destroy(expect);

    // Without padding the sizing stays the base's.
    t_jpopupmenu *plain = jpopupmenu_create();
    jpopupmenu_setstandardstyle(plain, 1, 0, 0);
    EXPECT_DOUBLE_EQ(plain->lookandfeel->itemHeightFactor, 1.5);
    EXPECT_EQ(plain->lookandfeel->itemPadding, 0);
    jpopupmenu_destroy(plain);
    jpopupmenu_destroy(m);
}

TEST_F(PopupMenuTest, ToolkitMenuFormTakesHeaderColourOrTextColour)
{
    juce::PopupMenu menu;
    JPopupMenuLookAndFeel *laf = jpopupmenu_setstandardstyle_forjucemenu(&menu, 1, nullptr, 0);
    EXPECT_EQ(rgb(*laf, 0x1000601), 0xffe0e0e0u);
    t_jrgba red = {1, 0, 0, 1};
    menu.setLookAndFeel(nullptr);
    delete laf;
    laf = jpopupmenu_setstandardstyle_forjucemenu(&menu, 1, &red, 0);
    EXPECT_EQ(rgb(*laf, 0x1000601), 0xffff0000u);
    menu.setLookAndFeel(nullptr);
    delete laf;

    // Another style warns and still installs the plain look-and-feel.
    nox_test_console_clear();
    laf = jpopupmenu_setstandardstyle_forjucemenu(&menu, 3, nullptr, 0);
    EXPECT_TRUE(nox_test_console_contains("no menu style 3 defined"));
    EXPECT_EQ(rgb(*laf, 0x1000700), juce::Colour::fromRGBA(198, 198, 198, 242).getARGB());
    menu.setLookAndFeel(nullptr);
    delete laf;
}

TEST_F(PopupMenuTest, RecordBeginsWithToolkitMenuAndItemsCarryTheirState)
{
    t_jpopupmenu *m = jpopupmenu_create();
    EXPECT_EQ((void *)jpopupmenu_getjucemenu(m), (void *)m);
    EXPECT_TRUE(m->listeners.contains(JPopupMenuListener::theListener()));
    t_jrgba blue = {0, 0, 1, 1};
    jpopupmenu_additem(m, 5, "Five", nullptr, 1, 1, nullptr);
    jpopupmenu_additem(m, 6, "Six", &blue, 0, 0, nullptr);
    jpopupmenu_addseperator(m);
    jpopupmenu_addheader(m, "Head");
    juce::PopupMenu::MenuItemIterator it(m->menu);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().itemID, 5);
    EXPECT_TRUE(it.getItem().isTicked);
    EXPECT_FALSE(it.getItem().isEnabled);
    EXPECT_NE(dynamic_cast<JPopupMenuItemComponent *>(it.getItem().customComponent.get()), nullptr);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().colour.getARGB(), 0xff0000ffu);
    ASSERT_TRUE(it.next());
    EXPECT_TRUE(it.getItem().isSeparator);
    ASSERT_TRUE(it.next());
    EXPECT_TRUE(it.getItem().isSectionHeader);
    jpopupmenu_clear(m);
    EXPECT_EQ(m->menu.getNumItems(), 0);
    jpopupmenu_destroy(m);
    jpopupmenu_destroy(nullptr);
}

TEST_F(PopupMenuTest, AttachAreas)
{
    EXPECT_EQ(jpopupmenu_pointarea({10.4, 20.6}), juce::Rectangle<int>(10, 21, 1, 1));
    EXPECT_EQ(jpopupmenu_rectarea({1.5, 2.4, 30.6, 9.5}),
              juce::Rectangle<int>(jgraphics_round(1.5), 2, 31, jgraphics_round(9.5)));

    // Above a box at canvas (100, 50) on a view whose canvas origin is the screen's (0, 0), zoom 1:
    // moving the box's x by -60 gives screen x 40; the offset counts again, so 120 px left.
    t_rect box = {100, 50, 80, 20};
    t_rect display = {0, 0, 1024, 768};
    const auto a = jpopupmenu_aboveboxarea(box, box.x - 60, box.y, -60, display);
    EXPECT_EQ(a.getX(), 100 - 120);
    EXPECT_EQ(a.getY(), 50);
    EXPECT_EQ(a.getWidth(), 80);
    EXPECT_EQ(a.getBottom(), 768); // reaches the display's bottom: the toolkit puts the menu above

    // Left of a point: (x - w, y - h/2 - 15, w/2, 15), halves truncated.
    EXPECT_EQ(jpopupmenu_leftofptarea({300, 200}, 101, 61), juce::Rectangle<int>(199, 200 - 30 - 15, 50, 15));
}

TEST_F(PopupMenuTest, CompactLeftOfPointNeedsOwnLookAndFeelAndEstimateGrows)
{
    t_jpopupmenu *m = jpopupmenu_create();
    int w = -1, h = -1;
    jpopupmenu_estimatesize(m, &w, &h);
    const int emptyh = h;
    jpopupmenu_additem(m, 1, "An item", nullptr, 0, 0, nullptr);
    jpopupmenu_additem(m, 2, "A much longer item text", nullptr, 0, 0, nullptr);
    int w2 = 0, h2 = 0;
    jpopupmenu_estimatesize(m, &w2, &h2);
    EXPECT_GT(h2, emptyh);
    EXPECT_GT(w2, w);

    jpopupmenu_setstandardstyle(m, 1, 0, 0);
    JPopupMenuLookAndFeel &laf = *m->lookandfeel;
    int iw = 0, ih = 0;
    laf.getIdealPopupMenuItemSize("Text", false, 0, iw, ih);
    EXPECT_EQ(ih, juce::roundToInt(laf.menuFont.getHeight() * 1.5));
    EXPECT_EQ(iw, laf.menuFont.getStringWidth("Text") + 2 * ih); // no padding: twice the height
    laf.getIdealPopupMenuItemSize("", true, 0, iw, ih);
    EXPECT_EQ(iw, 50);
    EXPECT_EQ(ih, 10);
    laf.itemPadding = 5;
    laf.getIdealPopupMenuItemSize("Text", false, 0, iw, ih);
    EXPECT_EQ(iw, laf.menuFont.getStringWidth("Text") + 10);
    jpopupmenu_destroy(m);
}

TEST_F(PopupMenuTest, TooltipGoesRightOfItemUnlessItWouldPassTheDisplayEdge)
{
    const juce::Rectangle<int> display(0, 0, 800, 600);
    const juce::Rectangle<int> tip(0, 0, 100, 20);
    // Room on the right: x = item right + 4; centred vertically (integer halves).
    EXPECT_EQ(JPopupMenuItemComponent::placeTooltip({100, 50, 200, 17}, tip, display),
              juce::Rectangle<int>(304, 50 + 8 - 10, 100, 20));
    // The tip would pass the right edge: left of the item.
    EXPECT_EQ(JPopupMenuItemComponent::placeTooltip({600, 50, 150, 16}, tip, display),
              juce::Rectangle<int>(496, 48, 100, 20));
}

TEST_F(PopupMenuTest, ListenerListAndCallback)
{
    t_jpopupmenu *m = jpopupmenu_create();
    const int before = m->listeners.size();
    jpopupmenu_addlistener(m, nullptr);
    jpopupmenu_addlistener(m, JPopupMenuListener::theListener());
    EXPECT_EQ(m->listeners.size(), before);
    struct Seen { std::string text; long id = -1; };
    Seen seen;
    jpopupmenu_setitemcallback(
        [](void *u, const char *text, long id, long, long, long, void *) {
            static_cast<Seen *>(u)->text = text;
            static_cast<Seen *>(u)->id = id;
        },
        &seen);
    JPopupMenuListener::theListener()->mouseOverMenuItem("Hi", 4, true, false, false, nullptr);
    EXPECT_EQ(seen.text, "Hi");
    EXPECT_EQ(seen.id, 4);
    jpopupmenu_setitemcallback(nullptr, nullptr);
    JPopupMenuListener::theListener()->mouseOverMenuItem("Other", 9, true, false, false, nullptr);
    EXPECT_EQ(seen.id, 4);
    jpopupmenu_removelistener(m, JPopupMenuListener::theListener());
    EXPECT_EQ(m->listeners.size(), before - 1);
    jpopupmenu_destroy(m);
}

TEST_F(PopupMenuTest, CompleterFinishesPlainItemsOnceAndGivesThemComponents)
{
    t_jpopupmenu *m = jpopupmenu_create();
    std::vector<int> finished;
    jpopupmenu_setcompleter(
        m,
        [](void *data, juce::PopupMenu::Item &item) {
            static_cast<std::vector<int> *>(data)->push_back(item.itemID);
            item.text = "Item " + juce::String(item.itemID);
            item.isEnabled = item.itemID != 2;
        },
        &finished);
    jpopupmenu_additem(m, 1, "", nullptr, 0, 0, nullptr);
    jpopupmenu_addheader(m, "Head");
    jpopupmenu_additem(m, 2, "", nullptr, 0, 0, nullptr);
    jpopupmenu_addseperator(m);
    t_jpopupmenu *sub = jpopupmenu_create();
    jpopupmenu_additem(sub, 7, "Inner", nullptr, 0, 0, nullptr);
    jpopupmenu_addsubmenu(m, "Sub", sub, 0);
    jpopupmenu_destroy(sub);

    // Built: plain items without components, nothing finished yet.
    for (juce::PopupMenu::MenuItemIterator it(m->menu); it.next();) {
        if (!it.getItem().subMenu) {
            EXPECT_EQ(it.getItem().customComponent, nullptr) << it.getItem().text;
        }
    }
    EXPECT_TRUE(finished.empty());

    // The size estimate measures the items as shown, so it finishes them first; once only.
    int w = 0, h = 0;
    jpopupmenu_estimatesize(m, &w, &h);
    jpopupmenu_complete(m);
    EXPECT_EQ(finished, (std::vector<int>{1, 2}));
    std::vector<std::string> texts;
    for (juce::PopupMenu::MenuItemIterator it(m->menu); it.next();) {
        const auto &item = it.getItem();
        texts.push_back(item.text.toStdString());
        if (item.itemID == 1 || item.itemID == 2) {
            EXPECT_NE(dynamic_cast<JPopupMenuItemComponent *>(item.customComponent.get()), nullptr);
            EXPECT_EQ(item.isEnabled, item.itemID == 1);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Item 1", "Head", "Item 2", "", "Sub"}));

    // Cleared and filled again, the new items are finished at the next completion.
    jpopupmenu_clear(m);
    jpopupmenu_additem(m, 3, "", nullptr, 0, 0, nullptr);
    jpopupmenu_complete(m);
    EXPECT_EQ(finished.back(), 3);
    jpopupmenu_destroy(m);

    // Without a completer, completing changes nothing and items have their components at once.
    t_jpopupmenu *plain = jpopupmenu_create();
    jpopupmenu_additem(plain, 1, "One", nullptr, 0, 0, nullptr);
    jpopupmenu_complete(plain);
    juce::PopupMenu::MenuItemIterator it(plain->menu);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, "One");
    EXPECT_NE(it.getItem().customComponent, nullptr);
    jpopupmenu_destroy(plain);
    jpopupmenu_complete(nullptr);
}

// Item components are reused once no menu holds them: a reused one belongs to its new menu and
// carries nothing of the last one (tooltip, highlight); one a live menu holds is never handed out.
TEST_F(PopupMenuTest, ItemComponentsAreReusedCleanAndNeverShared)
{
    const auto components = [](t_jpopupmenu *m) {
        std::vector<JPopupMenuItemComponent *> out;
        for (juce::PopupMenu::MenuItemIterator it(m->menu); it.next();)
            out.push_back(dynamic_cast<JPopupMenuItemComponent *>(it.getItem().customComponent.get()));
        return out;
    };
    const auto fill = [](t_jpopupmenu *m, int n) {
        for (int i = 1; i <= n; i++)
            jpopupmenu_additem(m, i, "Item", nullptr, 0, 0, nullptr);
    };
    t_jpopupmenu *a = jpopupmenu_create();
    fill(a, 3);
    const auto first = components(a);
    for (auto *c : first) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->menu, a);
        c->setTooltip("left from before");
        c->setHighlighted(true);
    }
    // While the first menu lives, a second one gets components of its own.
    t_jpopupmenu *b = jpopupmenu_create();
    fill(b, 3);
    for (auto *c : components(b))
        EXPECT_EQ(std::find(first.begin(), first.end(), c), first.end());
    jpopupmenu_destroy(b);
    jpopupmenu_destroy(a);

    // Let go of, they serve the next menus, clean: a menu as large as the most that are kept takes
    // every kept one, those three among them.
    t_jpopupmenu *next = jpopupmenu_create();
    fill(next, 1024);
    int reused = 0;
    for (auto *c : components(next)) {
        ASSERT_NE(c, nullptr);
        reused += std::find(first.begin(), first.end(), c) != first.end();
        EXPECT_EQ(c->menu, next);
        EXPECT_TRUE(c->getTooltip().isEmpty());
        EXPECT_FALSE(c->isItemHighlighted());
    }
    EXPECT_EQ(reused, 3);
    jpopupmenu_destroy(next);
}

TEST_F(PopupMenuTest, SharedLookAndFeelOutlivesTheMenusThatUseIt)
{
    JPopupMenuLookAndFeel shared;
    t_jpopupmenu *a = jpopupmenu_create();
    jpopupmenu_setstandardstyle(a, 1, 0, 0); // an own one first: let go of when sharing
    jpopupmenu_sharelookandfeel(a, &shared);
    t_jpopupmenu *b = jpopupmenu_create();
    jpopupmenu_sharelookandfeel(b, &shared);
    EXPECT_EQ(a->lookandfeel, &shared);
    t_jrgba red = {1, 0, 0, 1};
    jpopupmenu_setheadercolor(b, &red); // set through one menu, seen by both
    EXPECT_EQ(rgb(*a->lookandfeel, juce::PopupMenu::headerTextColourId), 0xffff0000u);
    jpopupmenu_destroy(a);
    jpopupmenu_destroy(b);
    EXPECT_EQ(rgb(shared, juce::PopupMenu::headerTextColourId), 0xffff0000u); // still there
}

} // namespace
