// The application look-and-feel without a display: installing, the scroll-bar modes, and its
// painters drawn into images, probed at chosen pixels or compared with reference pictures in
// data/lookandfeel/ (NOX_WRITE_REFERENCE_PICTURES=1 writes them). Without a window every widget
// is in an inactive window here; the active look is shown by the screen test.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/tests/lookandfeel_pictures.h"
#include "jpatcherlib/graphics/jpopupmenu_lookandfeel.h"
#include "tests/support/test_kernel.h"

namespace {

using juce::Colour;

// The casts pick the byte constructor, so the level is a 0 to 255 channel value for red, green and
// blue alike.
Colour grey(int level) { return Colour((juce::uint8)level, (juce::uint8)level, (juce::uint8)level); }

// Each channel of `got` within `tolerance` levels of `want`.
::testing::AssertionResult near(Colour got, Colour want, int tolerance = 2)
{
    auto d = [](int a, int b) { return std::abs(a - b); };
    // Unlike the message bar test, alpha is compared too, so half-transparent overlay thumbs can
    // be checked.
    if (d(got.getRed(), want.getRed()) <= tolerance && d(got.getGreen(), want.getGreen()) <= tolerance &&
        d(got.getBlue(), want.getBlue()) <= tolerance && d(got.getAlpha(), want.getAlpha()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.toString() << ", want " << want.toString();
}

// JUCE's GUI initialiser is a member, so it is built before SetUp runs and destroyed after
// TearDown. Every test begins with the look-and-feel installed and scroll-bar mode 1 (classic, 15
// pixels).
class LookAndFeelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        noxlookandfeel_install();
        laf = NoxLookAndFeel::installed();
        ASSERT_NE(laf, nullptr);
        preferences_setlong("setscrollbarmode", 1);
    }
    void TearDown() override
    {
        preferences_setlong("setscrollbarmode", 2);
        // Mode 2 is restored first, while the look-and-feel still exists.
        noxlookandfeel_uninstall();
    }
    // A w x h image cleared to `background`, painted by `paint`.
    template <typename F>
    juce::Image paint(int w, int h, F paint, Colour background = juce::Colours::transparentBlack)
    {
        // The third argument clears the new image to transparent black; clear() then paints the
        // chosen background over it.
        juce::Image image(juce::Image::ARGB, w, h, true);
        image.clear(image.getBounds(), background);
        juce::Graphics g(image);
        paint(g);
        return image;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    NoxLookAndFeel *laf = nullptr;
};

TEST_F(LookAndFeelTest, InstallIsOnceAndUninstallGivesTheStockDefaultBack)
{
    noxlookandfeel_install();
    // Installing again keeps the existing instance instead of making a second one.
    EXPECT_EQ(NoxLookAndFeel::installed(), laf); // one process-wide instance
    EXPECT_EQ(laf->getMenuWindowFlags(),
              juce::ComponentPeer::windowHasDropShadow | juce::ComponentPeer::windowIsSemiTransparent);
    // The menu background is light grey at alpha 242, which goes with the semi-transparent window
    // flag above.
    EXPECT_EQ(laf->findColour(juce::PopupMenu::backgroundColourId), Colour::fromRGBA(198, 198, 198, 242));
    EXPECT_EQ(laf->findColour(juce::PopupMenu::headerTextColourId), juce::Colours::grey);
    noxlookandfeel_uninstall();
    EXPECT_EQ(NoxLookAndFeel::installed(), nullptr);
    noxlookandfeel_uninstall(); // a second call changes nothing
    noxlookandfeel_install();
    EXPECT_NE(NoxLookAndFeel::installed(), nullptr);
    // The fixture's pointer is refreshed because the reinstall may have created a new object;
    // TearDown uninstalls this one.
    laf = NoxLookAndFeel::installed();
}

TEST_F(LookAndFeelTest, SystemFontNameFallsBackToArial)
{
    t_symbol *before = preferences_getsym("system_fontname");
    // An empty font name preference falls back to "Arial".
    preferences_setsym("system_fontname", gensym(""));
    EXPECT_STREQ(NoxLookAndFeel::systemFontName()->name, "Arial");
    preferences_setsym("system_fontname", gensym("DejaVu Sans"));
    EXPECT_STREQ(NoxLookAndFeel::systemFontName()->name, "DejaVu Sans");
    // The popup menu font takes the family from the preference, in bold at 14 pixels.
    const juce::Font font = laf->getPopupMenuFont();
    EXPECT_EQ(font.getTypefaceName(), "DejaVu Sans");
    EXPECT_TRUE(font.isBold());
    EXPECT_FLOAT_EQ(font.getHeight(), 14.f);
    // The earlier preference is restored, or an empty name when none was set, so later tests see
    // the fallback.
    preferences_setsym("system_fontname", before ? before : gensym(""));
}

TEST_F(LookAndFeelTest, SansSerifNameIsTheDefaultSansSerifFace)
{
    const juce::Font named("Sans Serif", 12.f, juce::Font::plain);
    const juce::Font placeholder(juce::Font::getDefaultSansSerifFontName(), 12.f, juce::Font::plain);
    // The literal name "Sans Serif" must resolve to the same typeface as JUCE's default sans-serif
    // placeholder.
    auto a = laf->getTypefaceForFont(named), b = laf->getTypefaceForFont(placeholder);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->getName(), b->getName());
}

TEST_F(LookAndFeelTest, ScrollBarWidthFollowsTheModePreference)
{
    struct Case {
        long mode;
        bool overlay;
        int width;
    };
    // 2 follows the system, whose scroll bars are always shown here.
    for (const Case &c : {Case{0, true, 11}, Case{1, false, 15}, Case{2, false, 15}, Case{7, false, 15}}) {
        preferences_setlong("setscrollbarmode", c.mode);
        EXPECT_EQ(laf->getViewportMouseoverScrollMode(), c.overlay) << c.mode;
        EXPECT_EQ(laf->getDefaultScrollbarWidth(), c.width) << c.mode;
    }
    juce::ScrollBar bar(true);
    // Both return values are checked on a freshly made vertical bar: it gets no arrow buttons and
    // no effect.
    EXPECT_EQ(laf->getScrollbarButtonSize(bar), 0); // no arrow buttons
    EXPECT_EQ(laf->getScrollbarEffect(), nullptr);
}

// A vertical bar of 100 whose visible range is `visible` of 100.
std::unique_ptr<juce::ScrollBar> verticalBar(double visible)
{
    auto bar = std::make_unique<juce::ScrollBar>(true);
    bar->setRangeLimits(0., 100.);
    // The range is 0 to `visible`, so 50 shows half the content and 100 shows all of it.
    bar->setCurrentRange(0., visible);
    return bar;
}

TEST_F(LookAndFeelTest, ClassicScrollBarTrackAndThumb)
{
    auto bar = verticalBar(50.);
    const juce::Image image = paint(15, 100, [&](juce::Graphics &g) {
        // The thumb starts at 10 and is 50 long on a 15 by 100 vertical bar, neither hovered nor
        // pressed.
        laf->drawScrollbar(g, *bar, 0, 0, 15, 100, true, 10, 50, false, false);
    });
    // The track: 242 at the left, 253 at 0.7 of the width, 239 at the right; the edge line at x 0.
    EXPECT_TRUE(near(image.getPixelAt(1, 5), grey(242), 5));
    EXPECT_TRUE(near(image.getPixelAt(10, 5), grey(253), 3));
    EXPECT_TRUE(near(image.getPixelAt(14, 5), grey(240), 3));
    EXPECT_LT(image.getPixelAt(0, 5).getRed(), 240);
    // The thumb: x 4 to 12, from thumbStart + 4 for thumbSize - 8, grey 195.
    EXPECT_TRUE(near(image.getPixelAt(8, 35), grey(195), 1));
    EXPECT_FALSE(near(image.getPixelAt(8, 62), grey(195), 10));

    // Content that fits: the track only.
    auto fits = verticalBar(100.);
    const juce::Image empty = paint(15, 100, [&](juce::Graphics &g) {
        laf->drawScrollbar(g, *fits, 0, 0, 15, 100, true, 0, 100, false, false);
    });
    // With all content visible no thumb is drawn, so mid-bar matches the track near the top.
    EXPECT_TRUE(near(empty.getPixelAt(8, 35), empty.getPixelAt(8, 5), 1));
}

TEST_F(LookAndFeelTest, OverlayScrollBarThumbOnlyUnlessClassicFlagged)
{
    // Mode 0 switches this test to overlay bars 11 wide; TearDown restores mode 2.
    preferences_setlong("setscrollbarmode", 0);
    auto bar = verticalBar(50.);
    auto draw = [&](bool down) {
        return paint(11, 100, [&](juce::Graphics &g) {
            laf->drawScrollbar(g, *bar, 0, 0, 11, 100, true, 10, 50, false, down);
        });
    };
    const juce::Image up = draw(false), down = draw(true);
    // Alpha 0 at x 1, below the thumb, shows that no track is painted.
    EXPECT_EQ(up.getPixelAt(1, 80).getAlpha(), 0); // no track
    // Thumb x 2 to 9: (115,115,115) at 0.6, 0.67 while down.
    EXPECT_TRUE(near(up.getPixelAt(5, 35), Colour((juce::uint8)115, 115, 115, 0.6f), 2));
    EXPECT_TRUE(near(down.getPixelAt(5, 35), Colour((juce::uint8)115, 115, 115, 0.67f), 2));
    // The white outline lightens the thumb's edge.
    EXPECT_GT(up.getPixelAt(2, 35).getRed(), 115);

    // The classic flag is stored on this bar only; the default width still follows the mode (11),
    // while this bar draws with a track.
    NoxLookAndFeel::setScrollBarClassicLook(*bar, true);
    EXPECT_TRUE(NoxLookAndFeel::scrollBarClassicLook(*bar));
    EXPECT_EQ(laf->getDefaultScrollbarWidth(), 11);
    const juce::Image classic = draw(false);
    EXPECT_TRUE(near(classic.getPixelAt(3, 80), grey(245), 6)); // the track is painted
    // The classic thumb on the narrower bar is sampled at x 6 and keeps the classic grey 195.
    EXPECT_TRUE(near(classic.getPixelAt(6, 35), grey(195), 1));
}

TEST_F(LookAndFeelTest, ScrollBarsAndCornerPicture)
{
    // Classic vertical, horizontal and corner; a fitting bar; overlay bars over a dark ground.
    auto v = verticalBar(40.), fits = verticalBar(100.);
    juce::ScrollBar h(false);
    h.setRangeLimits(0., 100.);
    h.setCurrentRange(30., 50.);
    const juce::Image image = paint(
        120, 100,
        [&](juce::Graphics &g) {
            // The vertical bar shows 40 of 100: its thumb starts at 20 and is 34 long within 85
            // pixels.
            laf->drawScrollbar(g, *v, 0, 0, 15, 85, true, 20, 34, false, false);
            // setOrigin shifts the origin relative to its current value: +85 here and -85 below
            // bring it back to 0, so the corner lands at (15, 85).
            g.setOrigin(0, 85);
            laf->drawScrollbar(g, h, 0, 0, 85, 15, false, 25, 42, false, false);
            g.setOrigin(0, -85);
            laf->drawViewportCorner(g, 15, 85, 15, 15);
            // The origin shifts add up: the fitting bar is drawn at x 35, the overlay bars at x 60
            // (35 + 25) and x 80 (60 + 20).
            g.setOrigin(35, 0);
            laf->drawScrollbar(g, *fits, 0, 0, 15, 85, true, 0, 85, false, false);
            // The mode changes in the middle of painting, so only the last two bars are drawn as
            // overlays, over the dark ground.
            preferences_setlong("setscrollbarmode", 0);
            g.setOrigin(25, 0);
            laf->drawScrollbar(g, *v, 0, 0, 11, 85, true, 20, 34, false, false);
            g.setOrigin(20, 0);
            laf->drawScrollbar(g, *v, 0, 0, 11, 85, true, 20, 34, false, true);
        },
        Colour(60, 90, 120));
    // The corner: the upper-right triangle runs across (light at 0.7 of the width), the lower-left down.
    EXPECT_TRUE(near(image.getPixelAt(15 + 11, 85 + 1), grey(253), 3));
    EXPECT_TRUE(near(image.getPixelAt(15 + 1, 85 + 11), grey(253), 3));
    expect_matches_picture(image, "scrollbars");
}

TEST_F(LookAndFeelTest, ViewportCornerShowsOnlyWhereBothBarsShow)
{
    juce::Viewport viewport;
    juce::Component content;
    viewport.setViewedComponent(&content, false);
    viewport.setBounds(0, 0, 200, 150);
    NoxViewportCorner corner;
    content.setSize(500, 500);
    // The corner goes to the bottom-right square of the viewport: (200 - 15, 150 - 15), 15 by 15.
    corner.layoutIn(viewport);
    EXPECT_TRUE(corner.isVisible());
    EXPECT_EQ(corner.getBounds(), juce::Rectangle<int>(185, 135, 15, 15));
    // Content 100 wide fits in the 200-wide viewport, so only the vertical bar remains and the
    // corner hides.
    content.setSize(100, 500); // the horizontal bar goes
    corner.layoutIn(viewport);
    EXPECT_FALSE(corner.isVisible());
    // The corner is declared after the viewport, so it is destroyed first; it is taken out of the
    // viewport before that happens.
    viewport.removeChildComponent(&corner);
}

// A tab bar of `names` with tabs at `orientation`; `front` is the front tab.
std::unique_ptr<juce::TabbedButtonBar> tabBar(juce::TabbedButtonBar::Orientation orientation,
                                             std::initializer_list<const char *> names, int front)
{
    auto bar = std::make_unique<juce::TabbedButtonBar>(orientation);
    for (const char *n : names)
        bar->addTab(n, juce::Colours::white, -1);
    bar->setCurrentTabIndex(front);
    return bar;
}

TEST_F(LookAndFeelTest, TabWidthsAndOverlap)
{
    auto bar = tabBar(juce::TabbedButtonBar::TabsAtTop, {"A", "?", "A much longer tab name"}, 0);
    const juce::Font font("Lucida Grande", 13.6f, juce::Font::bold);
    // A short name gets a width of 60. Other names get their width in bold 13.6 Lucida Grande plus
    // 38, and "?" still comes out under 60.
    EXPECT_EQ(laf->getTabButtonBestWidth(*bar->getTabButton(0), 24), 60);
    EXPECT_EQ(laf->getTabButtonBestWidth(*bar->getTabButton(1), 24), font.getStringWidth("?") + 38);
    EXPECT_LT(laf->getTabButtonBestWidth(*bar->getTabButton(1), 24), 60);
    EXPECT_EQ(laf->getTabButtonBestWidth(*bar->getTabButton(2), 24), font.getStringWidth("A much longer tab name") + 38);
    for (int depth : {0, 24, 100})
        EXPECT_EQ(laf->getTabButtonOverlap(depth), 4);
    EXPECT_EQ(laf->getTabButtonSpaceAroundImage(), 4);
}

TEST_F(LookAndFeelTest, TabBarsPicture)
{
    // Tabs at top and at left (inactive window), the second tab in front, and the extras button.
    auto top = tabBar(juce::TabbedButtonBar::TabsAtTop, {"One", "Two", "?"}, 1);
    top->setBounds(0, 0, 200, 26);
    auto left = tabBar(juce::TabbedButtonBar::TabsAtLeft, {"Left", "Side"}, 1);
    left->setBounds(0, 0, 26, 150);
    const juce::Image image = paint(
        230, 180,
        [&](juce::Graphics &g) {
            // Painted straight into an image with no window, both bars show the inactive look.
            top->paintEntireComponent(g, false);
            g.setOrigin(0, 28);
            left->paintEntireComponent(g, false);
        },
        juce::Colours::white);
    expect_matches_picture(image, "tabs");

    // The caller owns the returned button, hence the unique_ptr.
    std::unique_ptr<juce::Button> extras(laf->createTabBarExtrasButton());
    ASSERT_NE(dynamic_cast<juce::DrawableButton *>(extras.get()), nullptr);
    EXPECT_EQ(extras->getName(), "tabs");
}

TEST_F(LookAndFeelTest, PopupMenuSizesAndBackground)
{
    int w = 0, h = 0;
    // A separator is 50 by 10 when no standard height is given, and half of a given standard
    // height: 30 gives 15.
    laf->getIdealPopupMenuItemSize("", true, 0, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 10);
    laf->getIdealPopupMenuItemSize("", true, 30, w, h);
    EXPECT_EQ(h, 15);
    const juce::Font font = laf->getPopupMenuFont();
    laf->getIdealPopupMenuItemSize("Item", false, 0, w, h);
    // A text item is 1.5 font heights high, rounded, and as wide as its text plus twice that
    // height. A standard height of 12 replaces the computed height.
    EXPECT_EQ(h, juce::roundToInt(font.getHeight() * 1.5));
    EXPECT_EQ(w, font.getStringWidth("Item") + 2 * h);
    laf->getIdealPopupMenuItemSize("Item", false, 12, w, h);
    EXPECT_EQ(h, 12);

    // The popup menu look of single menus gives the same sizes with its own (default) font.
    JPopupMenuLookAndFeel popup;
    // The sizes must match for both separators and items, with standard heights 0, 12 and 40.
    for (bool separator : {true, false})
        for (int standard : {0, 12, 40}) {
            int pw = 0, ph = 0;
            laf->getIdealPopupMenuItemSize("Some text", separator, standard, w, h);
            popup.getIdealPopupMenuItemSize("Some text", separator, standard, pw, ph);
            EXPECT_EQ(pw, w);
            EXPECT_EQ(ph, h);
        }

    const juce::Image plain = paint(60, 40, [&](juce::Graphics &g) { laf->drawPopupMenuBackground(g, 60, 40); });
    // The plain background is the grey 198 at alpha 242 from the colour table, with a low alpha at
    // (0, 0) where the corner is rounded.
    EXPECT_TRUE(near(plain.getPixelAt(30, 20), Colour::fromRGBA(198, 198, 198, 242), 1));
    EXPECT_LT(plain.getPixelAt(0, 0).getAlpha(), 120); // the rounded corner
    // The toolbar flag changes how the background is painted, so it is reset straight after use
    // and the later paints in this test see the plain look.
    laf->setDrawPopupMenuBackgroundIsInToolbar(true);
    const juce::Image toolbar = paint(60, 40, [&](juce::Graphics &g) { laf->drawPopupMenuBackground(g, 60, 40); });
    laf->setDrawPopupMenuBackgroundIsInToolbar(false);
    EXPECT_TRUE(near(toolbar.getPixelAt(0, 0), grey(202), 1));
    // The toolbar background is square, grey 202 at (0, 0), running to grey 202 darkened by 0.3 at
    // the bottom-right.
    EXPECT_TRUE(near(toolbar.getPixelAt(59, 39), grey(202).darker(0.3f), 2));
}

TEST_F(LookAndFeelTest, PopupMenuItemsPicture)
{
    laf->setColour(juce::PopupMenu::highlightedBackgroundColourId, Colour(70, 110, 200));
    laf->setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    laf->setColour(juce::PopupMenu::textColourId, juce::Colours::black);
    const int w = 180, h = 21;
    // The image is 10 + 5 × 21 = 115 high: a 10-pixel separator, then five 21-pixel items.
    const juce::Image image = paint(w, 10 + 5 * h, [&](juce::Graphics &g) {
        laf->drawPopupMenuBackground(g, w, 10 + 5 * h);
        // The flags follow JUCE's order: separator, active, highlighted, ticked, has submenu. The
        // last argument is an optional text colour, used only for the final row.
        laf->drawPopupMenuItem(g, {0, 0, w, 10}, true, true, false, false, false, "", "", nullptr, nullptr);
        laf->drawPopupMenuItem(g, {0, 10, w, h}, false, true, false, true, false, "Ticked", "", nullptr, nullptr);
        laf->drawPopupMenuItem(g, {0, 10 + h, w, h}, false, true, true, false, false, "Highlighted", "Ctrl+S",
                               nullptr, nullptr);
        laf->drawPopupMenuItem(g, {0, 10 + 2 * h, w, h}, false, true, false, false, true, "Submenu", "", nullptr,
                               nullptr);
        laf->drawPopupMenuItem(g, {0, 10 + 3 * h, w, h}, false, false, false, false, false, "Inactive", "", nullptr,
                               nullptr);
        const Colour red = juce::Colours::red;
        laf->drawPopupMenuItem(g, {0, 10 + 4 * h, w, h}, false, true, false, false, false, "Coloured", "", nullptr,
                               &red);
    });
    // The separator's dark line at the middle row, the light one below it.
    EXPECT_LT(image.getPixelAt(90, 5).getRed(), 198);
    EXPECT_GT(image.getPixelAt(90, 6).getRed(), 198);
    // The highlight: the given colour at its top, darker at its bottom, one pixel in from the edges.
    EXPECT_TRUE(near(image.getPixelAt(100, 10 + h + 1), Colour(70, 110, 200), 5));
    EXPECT_LT(image.getPixelAt(100, 10 + 2 * h - 2).getBlue(), 170);
    // The submenu arrow at width - 0.6 height.
    const int arrowX = w - (int)(0.6 * h) + 1, arrowY = 10 + 2 * h + h / 2;
    EXPECT_LT(image.getPixelAt(arrowX, arrowY).getRed(), 100);
    expect_matches_picture(image, "popup_items");
}

TEST_F(LookAndFeelTest, ButtonColoursSwapWhenDownAndBrightenWhenInactive)
{
    juce::TextButton button("B");
    button.setSize(60, 25);
    auto draw = [&](bool on, bool down) {
        button.setToggleState(on, juce::dontSendNotification);
        return paint(60, 25, [&](juce::Graphics &g) { laf->drawButtonBackground(g, button, {}, false, down); });
    };
    // Not in an active window: top and bottom colours brightened by 0.4.
    struct Case {
        bool on, down;
        Colour up; // the top colour while up; the bottom is it darkened by 0.3, the two swap while down
    };
    // The off colour is grey 202 brightened by 0.5; the on colour is grey 250.
    const Colour off = grey(202).brighter(0.5f), on = grey(250);
    for (const Case &c : {Case{false, false, off}, Case{true, false, on}, Case{false, true, off}, Case{true, true, on}}) {
        const juce::Image image = draw(c.on, c.down);
        // A vertical gradient from y 0 to y 19, both colours brightened by 0.4 (no active window).
        Colour top = c.up, bottom = c.up.darker(0.3f);
        if (c.down)
            std::swap(top, bottom);
        top = top.brighter(0.4f);
        bottom = bottom.brighter(0.4f);
        // The gradient runs from y 0 to y 19, and the pixel centre at y 3 sits 3.5 / 19 of the
        // way.
        EXPECT_TRUE(near(image.getPixelAt(30, 3), top.interpolatedWith(bottom, 3.5f / 19.f), 3)) << c.on << c.down;
        // The outline darkens the top edge.
        EXPECT_LT(image.getPixelAt(30, 2).getRed(), image.getPixelAt(30, 3).getRed() - 40) << c.on << c.down;
    }
    expect_matches_picture(draw(false, false), "button_off");

    // Connected on the right: square right corners and the full width.
    button.setConnectedEdges(juce::Button::ConnectedOnRight);
    const juce::Image joined = draw(false, false);
    button.setConnectedEdges(0);
    // Joined on the right, x 59 is inside a square corner and is more than 100 alpha levels above
    // the rounded one.
    EXPECT_GT(joined.getPixelAt(59, 3).getAlpha(), draw(false, false).getPixelAt(59, 3).getAlpha() + 100);
}

TEST_F(LookAndFeelTest, RoundedPathCurvesOnlyTheFlaggedCorners)
{
    juce::Path path;
    // The rectangle is 40 by 30 at (10, 20) with radius 8. Only the second corner flag is set, and
    // only the top-right corner curves.
    createRoundedPath(path, 10.f, 20.f, 40.f, 30.f, 8.f, false, true, false, false);
    EXPECT_EQ(path.getBounds(), juce::Rectangle<float>(10.f, 20.f, 40.f, 30.f));
    EXPECT_TRUE(path.contains(10.5f, 20.5f));  // square top-left
    EXPECT_FALSE(path.contains(49.5f, 20.5f)); // curved top-right
    EXPECT_TRUE(path.contains(49.5f, 49.5f));  // square bottom-right
    EXPECT_TRUE(path.contains(10.5f, 49.5f));  // square bottom-left
    // The point (45, 25) lies 3 pixels left of and 3 below the arc's centre (42, 28), so it is
    // well inside the radius of 8.
    EXPECT_TRUE(path.contains(45.f, 25.f));    // inside the arc

    juce::Path all;
    createRoundedPath(all, 0.f, 0.f, 20.f, 20.f, 5.f, true, true, true, true);
    // With every flag set, the pixel at each corner falls outside the curve; the middle of the top
    // edge stays inside.
    for (auto corner : {juce::Point<float>(0.5f, 0.5f), {19.5f, 0.5f}, {19.5f, 19.5f}, {0.5f, 19.5f}})
        EXPECT_FALSE(all.contains(corner));
    EXPECT_TRUE(all.contains(10.f, 0.5f));
}

TEST_F(LookAndFeelTest, TableHeaderPicture)
{
    juce::TableHeaderComponent header;
    header.addColumn("Name", 1, 120);
    header.addColumn("Size", 2, 80);
    header.setSortColumnId(2, true);
    header.setSize(220, 22);
    const juce::Image image = paint(220, 22, [&](juce::Graphics &g) { header.paintEntireComponent(g, false); });
    // The background gradient: 0xededed at the top, 0xd4d4d4 at the bottom; the column lines.
    EXPECT_TRUE(near(image.getPixelAt(210, 0), Colour(0xffededed), 3));
    EXPECT_TRUE(near(image.getPixelAt(210, 20), Colour(0xffd6d6d6), 4));
    // Column 1 is 120 wide, so its dividing line near x 119 is more than 20 levels darker than x
    // 117.
    EXPECT_LT(image.getPixelAt(119, 10).getRed(), image.getPixelAt(117, 10).getRed() - 20);
    // The sort arrow points up: narrow at its top (0.4 h), wide at its base (0.6 h).
    const float a = 0.3f * 22.f, x = 120.f + 80.f - 6.f - 1.25f * a;
    EXPECT_LT(image.getPixelAt((int)(x + a / 2.f), 12).getRed(), 150);
    EXPECT_GT(image.getPixelAt((int)x + 1, 9).getRed(), 180);
    expect_matches_picture(image, "table_header");

    // The column under the mouse and under a press.
    for (bool down : {false, true}) {
        const juce::Image column = paint(20, 10, [&](juce::Graphics &g) {
            // Column 1 is painted 20 by 10 while hovered, once not pressed and once pressed.
            laf->drawTableHeaderColumn(g, header, "", 1, 20, 10, true, down, 0);
        });
        // Both states use the colour 99aadd: alpha 0x55 on hover and 0x88 while pressed.
        EXPECT_TRUE(near(column.getPixelAt(5, 5), Colour(down ? 0x8899aadd : 0x5599aadd), 2)) << down;
    }
}

TEST_F(LookAndFeelTest, HeaderBackgroundDarkensWhenSelected)
{
    for (bool selected : {false, true}) {
        const juce::Image image = paint(50, 20, [&](juce::Graphics &g) {
            // Rows 0 and 19 are grey 153 border lines, and the fill runs from (236, 237, 250) to
            // (189, 192, 212); selection darkens everything by 0.4.
            laf->fillHeaderBackground(g, 50, 20, selected, true);
        });
        auto shade = [selected](Colour c) { return selected ? c.darker(0.4f) : c; };
        EXPECT_TRUE(near(image.getPixelAt(10, 0), shade(grey(153)), 1));
        EXPECT_TRUE(near(image.getPixelAt(10, 19), shade(grey(153)), 1));
        EXPECT_TRUE(near(image.getPixelAt(10, 1), shade(Colour(236, 237, 250)), 4));
        EXPECT_TRUE(near(image.getPixelAt(10, 18), shade(Colour(189, 192, 212)), 5));
    }
    const juce::Image open = paint(50, 20, [&](juce::Graphics &g) { laf->fillHeaderBackground(g, 50, 20, false, false); });
    // With the last argument false, the bottom row is no longer the grey 153 line.
    EXPECT_FALSE(near(open.getPixelAt(10, 19), grey(153), 10));
}

TEST_F(LookAndFeelTest, DisclosureTriangleVertices)
{
    const juce::Image image = paint(60, 20, [&](juce::Graphics &g) {
        // Each triangle is drawn in a 20-pixel square, the second shifted 30 to the right; 20 / 2
        // = 10 gives m - 4 = 6 as the base row.
        laf->drawDisclosureTriangle(g, juce::Colours::black, 0, 20, true, false);
        g.setOrigin(30, 0);
        laf->drawDisclosureTriangle(g, juce::Colours::black, 0, 20, false, false);
    });
    // Open points down: wide at m - 4 (y 6), its tip at (13.5, 14).
    EXPECT_GT(image.getPixelAt(10, 6).getAlpha(), 128);
    EXPECT_GT(image.getPixelAt(16, 6).getAlpha(), 128);
    EXPECT_GT(image.getPixelAt(13, 12).getAlpha(), 128);
    // At (10, 12) the downward triangle has already narrowed past x 10, so that pixel stays empty.
    EXPECT_EQ(image.getPixelAt(10, 12).getAlpha(), 0);
    // Closed points right: wide at x 10, its tip at (17, 10).
    EXPECT_GT(image.getPixelAt(30 + 11, 6).getAlpha(), 128);
    EXPECT_GT(image.getPixelAt(30 + 15, 10).getAlpha(), 128);
    // At (45, 6) the right-pointing triangle is already narrowing toward its tip at y 10.
    EXPECT_EQ(image.getPixelAt(30 + 15, 6).getAlpha(), 0);
}

TEST_F(LookAndFeelTest, SectionHeadersAndRowsPicture)
{
    const juce::Font font("Arial", 12.f, juce::Font::plain);
    juce::Image icon(juce::Image::ARGB, 16, 16, true);
    icon.clear(icon.getBounds(), juce::Colours::orange);
    const int w = 240, h = 22;
    // Each painter fills its whole clip region: every band is clipped to its own rows.
    auto band = [&](juce::Graphics &g, int row, auto painter) {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(0, row * h, w, h);
        g.setOrigin(0, row * h);
        painter();
    };
    const juce::Image image = paint(w, 7 * h, [&](juce::Graphics &g) {
        band(g, 0, [&] { laf->paintSectionHeader(g, w, h, false, "Section", true, true, font, "12 items", true); });
        band(g, 1, [&] {
            laf->paintSectionHeader(g, w, h, true, "Selected closed", true, false, font, "12 items", false);
        });
        // The right text would not fit next to this name: it is left out.
        band(g, 2, [&] {
            laf->paintSectionHeader(g, w, h, false, "A name long enough to reach the right", false, true, font,
                                    "right text", true);
        });
        band(g, 3, [&] { laf->paintRowItem(g, w, h, false, false, font, icon, "Even row", "secondary"); });
        band(g, 4, [&] { laf->paintRowItem(g, w, h, false, true, font, {}, "Odd row", ""); });
        band(g, 5, [&] { laf->paintRowItem(g, w, h, true, false, font, icon, "Selected row", "more"); });
        // The last band is an inactive status bar, drawn so the reference picture shows it under
        // the rows.
        band(g, 6, [&] { laf->paintStatusBarBackground(g, w, h, false, false); });
    });
    // Rows: (243,246,249) even, white odd, (70,136,197) selected; the icon at (12, 4).
    EXPECT_EQ(image.getPixelAt(5, 3 * h + 10), Colour(243, 246, 249));
    EXPECT_EQ(image.getPixelAt(5, 4 * h + 10), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(5, 5 * h + 10), Colour(70, 136, 197));
    // The 16-pixel icon at (12, 4) covers (14, 6) of the even row.
    EXPECT_EQ(image.getPixelAt(14, 3 * h + 6), juce::Colours::orange);
    // The right text shows next to a short name, and is left out where it would not fit.
    for (const char *name : {"Section", "A name long enough to reach the right"}) {
        auto header = [&](const char *right) {
            return paint(w, h, [&](juce::Graphics &g) {
                laf->paintSectionHeader(g, w, h, false, name, false, true, font, right, true);
            });
        };
        const juce::Image with = header("right text"), without = header("");
        // The images are compared pixel by pixel: with the short name the right text changes some
        // pixels, with the long name none at all.
        bool same = true;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                same &= with.getPixelAt(x, y) == without.getPixelAt(x, y);
        EXPECT_EQ(same, name[0] == 'A') << name;
    }
    expect_matches_picture(image, "sections_and_rows");
}

TEST_F(LookAndFeelTest, BarBackgrounds)
{
    struct Case {
        bool vertical, active;
        Colour base, end;
    };
    // Horizontal bars run top to bottom, vertical ones left to right. Active bars go from 202 to
    // 202 darkened by 0.25; the inactive bar goes from 232 to 232 darkened by 0.1.
    for (const Case &c : {Case{false, true, grey(202), grey(202).darker(0.25f)},
                          Case{false, false, grey(232), grey(232).darker(0.1f)},
                          Case{true, true, grey(202), grey(202).darker(0.25f)}}) {
        const juce::Image image = paint(40, 30, [&](juce::Graphics &g) {
            laf->paintBarBackground(g, 40, 30, c.vertical, c.active);
        });
        EXPECT_TRUE(near(image.getPixelAt(0, 0), c.base, 1)) << c.vertical << c.active;
        EXPECT_TRUE(near(c.vertical ? image.getPixelAt(39, 0) : image.getPixelAt(0, 29), c.end, 2))
            << c.vertical << c.active;
        // The corner across the gradient keeps the base colour, so the gradient runs along one
        // axis only.
        EXPECT_TRUE(near(c.vertical ? image.getPixelAt(0, 29) : image.getPixelAt(39, 0), c.base, 1))
            << c.vertical << c.active;
    }
    // The status bar: a flat fill (no gradient), hairlines at the top and the bottom.
    for (bool active : {true, false}) {
        const juce::Image image = paint(40, 20, [&](juce::Graphics &g) {
            laf->paintStatusBarBackground(g, 40, 20, false, active);
        });
        const Colour fill = grey(active ? 202 : 232);
        // Rows 2 to 17 equal the fill exactly (202 active, 232 inactive); rows 0 and 19 are darker
        // hairlines.
        for (int y = 2; y < 18; y++)
            EXPECT_EQ(image.getPixelAt(20, y), fill) << y;
        EXPECT_LT(image.getPixelAt(20, 0).getRed(), fill.getRed());
        EXPECT_LT(image.getPixelAt(20, 19).getRed(), fill.getRed());
    }
}

TEST_F(LookAndFeelTest, TooltipSizeWrapAndPaint)
{
    juce::AttributedString s;
    // The layout uses the system font at 13 plain, so its size can be compared with
    // getTooltipSize.
    s.append("A tip", juce::Font(juce::String::fromUTF8(NoxLookAndFeel::systemFontName()->name), 13.f,
                                 juce::Font::plain));
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths(s, 400.f);
    const juce::Point<int> size = laf->getTooltipSize("A tip");
    // The tooltip adds 8 pixels of width and 4 of height to the laid-out text, rounded up.
    EXPECT_EQ(size.x, (int)std::ceil(layout.getWidth()) + 8);
    EXPECT_EQ(size.y, (int)std::ceil(layout.getHeight()) + 4);

    juce::String longTip;
    for (int i = 0; i < 40; i++)
        longTip << "word" << i << " ";
    const juce::Point<int> wrapped = laf->getTooltipSize(longTip);
    // Wrapped at 400, the width stays within 400 + 8, and the height shows at least two lines.
    EXPECT_LE(wrapped.x, 408);
    EXPECT_GT(wrapped.y, 2 * size.y - 8); // several lines

    // Placed beside the mouse within the parent area, right of and below it in the upper left.
    const auto r = laf->getTooltipBounds("A tip", {100, 100}, {0, 0, 1000, 800});
    // With the mouse at (100, 100) in a large parent area, the tip goes 24 right and 6 below the
    // mouse.
    EXPECT_EQ(r, juce::Rectangle<int>(124, 106, size.x, size.y));

    laf->setColour(juce::TooltipWindow::backgroundColourId, Colour(255, 255, 200));
    laf->setColour(juce::TooltipWindow::textColourId, juce::Colours::black);
    const juce::Image image = paint(size.x, size.y, [&](juce::Graphics &g) { laf->drawTooltip(g, "A tip", size.x, size.y); });
    // The corner pixel is the background colour, and a dark pixel in the middle row shows the text
    // was drawn.
    EXPECT_EQ(image.getPixelAt(0, 0), Colour(255, 255, 200));
    bool ink = false;
    for (int x = 0; x < size.x; x++)
        ink |= image.getPixelAt(x, size.y / 2).getRed() < 100;
    EXPECT_TRUE(ink);
}

TEST_F(LookAndFeelTest, SliderTextBoxTakesTheSliderColours)
{
    for (auto style : {juce::Slider::LinearHorizontal, juce::Slider::LinearBar}) {
        juce::Slider slider(style, juce::Slider::TextBoxLeft);
        slider.setColour(juce::Slider::textBoxTextColourId, juce::Colours::red);
        slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::blue);
        slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::green);
        std::unique_ptr<juce::Label> label(laf->createSliderTextBox(slider));
        const bool bar = style == juce::Slider::LinearBar;
        // Both slider styles give a centred label, with the slider's text and outline colours
        // copied into the label and the editor.
        EXPECT_EQ(label->getJustificationType(), juce::Justification::centred);
        EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colours::red);
        EXPECT_EQ(label->findColour(juce::TextEditor::textColourId), juce::Colours::red);
        // The bar style gets a transparent label background and an editor background of blue at
        // alpha 0.7; the plain style keeps the blue opaque.
        EXPECT_EQ(label->findColour(juce::Label::backgroundColourId),
                  bar ? juce::Colours::transparentBlack : juce::Colours::blue);
        EXPECT_EQ(label->findColour(juce::Label::outlineColourId), juce::Colours::green);
        EXPECT_EQ(label->findColour(juce::TextEditor::outlineColourId), juce::Colours::green);
        EXPECT_EQ(label->findColour(juce::TextEditor::backgroundColourId),
                  juce::Colours::blue.withAlpha(bar ? 0.7f : 1.f));
        // The text box font is Arial at 14.
        EXPECT_EQ(label->getFont().getTypefaceName(), "Arial");
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 14.f);
    }
}

} // namespace
