// The caption bubble: its placement, the cut of texts read from files, and its picture in the stock
// look (Xvfb).
#include <string>

#include "core/shell/preferences.h"
#include "jpatcherlib/ui/MouseHider.h"
#include "jpatcherlib/ui/ToolbarCaptionComponent.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"

using namespace pvtest;

namespace caption_gui_test {

// Each case traces `placement` with a 40-wide, 16-high text on an 800×600 monitor. The bubble is
// 45×20 (40 + 5 by 16 + 4) and sits 2 below the anchor: 100 + 20 + 2 = 122. An anchor at y 580
// would put it at 602, past the bottom, so it goes above instead: 538 with the status bar, 558
// without. x is clamped to 0 on the left and to 800 − 5 − 40 = 755 on the right. y = −60 + 22 =
// −38 is clamped to 0.
TEST(CaptionPlacement, BelowTheAnchorKeptOnTheMonitorAboveNearItsBottom)
{
    const juce::Rectangle<int> monitor(0, 0, 800, 600);
    struct Case {
        juce::Rectangle<int> anchor;
        bool statusBar;
        juce::Rectangle<int> want;
        const char *what;
    } cases[] = {
        {{100, 100, 50, 20}, true, {105, 122, 45, 20}, "centred below: sw + 5 by fh + 4"},
        {{100, 580, 50, 20}, true, {105, 580 - 16 - 26, 45, 20}, "near the bottom, status bar shown"},
        {{100, 580, 50, 20}, false, {105, 580 - 16 - 6, 45, 20}, "near the bottom, no status bar"},
        {{-30, 100, 20, 20}, true, {0, 122, 45, 20}, "past the left edge"},
        {{780, 100, 20, 20}, true, {800 - 5 - 40, 122, 45, 20}, "past the right edge"},
        {{100, -60, 50, 20}, true, {105, 0, 45, 20}, "above the top"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(ToolbarCaptionComponent::placement(k.anchor, 40, 16, monitor, k.statusBar), k.want) << k.what;
}

// `cutText` keeps at most 127 bytes and stops at the first byte that does not start a valid
// sequence. 126 'a's plus a two-byte é would end at byte 128, so the é is dropped whole rather
// than split. An encoded surrogate is rejected at the first byte, leaving nothing. A null pointer
// gives an empty string like an empty text.
TEST(CaptionText, LongAndInvalidTextIsCutOnACharacterBoundary)
{
    const std::string a1000(1000, 'a'), a126(126, 'a');
    struct Case {
        std::string in;
        std::string want;
        const char *what;
    } cases[] = {
        {a1000, std::string(127, 'a'), "1,000 bytes: 127 kept"},
        {a126 + "\xc3\xa9", a126, "a two-byte character that would end at byte 128 goes whole"},
        {"ab\xff" "cd", "ab", "an invalid byte ends the text"},
        {"ab\xc3", "ab", "a sequence cut short"},
        {"\xe2\x82\xac uro", "\xe2\x82\xac uro", "valid text stays"},
        {"\xed\xa0\x80x", "", "an encoded surrogate"},
        {"", "", "empty"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(ToolbarCaptionComponent::cutText(k.in.c_str(), 127), k.want) << k.what;
    EXPECT_EQ(ToolbarCaptionComponent::cutText(nullptr, 127), "");
}

// SetUp opens the display (or skips the test), saves and replaces the default look-and-feel, then
// saves and blanks the font preference. TearDown undoes these in reverse order and releases the
// toolkit last.
class CaptionGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        // Kept so TearDown can put back whatever look-and-feel the program had, since the default
        // is process-wide.
        previousLook = &juce::LookAndFeel::getDefaultLookAndFeel();
        juce::LookAndFeel::setDefaultLookAndFeel(&stock);
        // The pictures are drawn in the toolkit's default sans-serif face: no system font name.
        // The placeholder name of that face is resolved only by the application's look-and-feel;
        // under the stock one set here it finds no face and the text measures nothing (seen once
        // an earlier test of the program has made the preferences this set reaches).
        font = preferences_getsym("system_fontname");
        preferences_setsym("system_fontname", gensym(""));
    }
    void TearDown() override
    {
        // Restores the saved symbol so later tests see the font preference they had before this
        // one.
        preferences_setsym("system_fontname", font);
        juce::LookAndFeel::setDefaultLookAndFeel(previousLook);
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    juce::LookAndFeel_V4 stock;
    juce::LookAndFeel *previousLook = nullptr;
    t_symbol *font = nullptr;
};

TEST_F(CaptionGuiTest, ACaptionGoesOnTheDesktopBelowItsAnchorAndMatchesItsPicture)
{
    ToolbarCaptionComponent caption("Caption", true, false);
    // The global rectangle is the anchor; its y of 200 + 20 + 2 gives the 222 checked below, as in
    // the placement cases.
    caption.showBelowGlobalRect(200, 200, 60, 20);
    EXPECT_TRUE(caption.isOnDesktop());
    EXPECT_EQ(caption.getY(), 222);
    int x = 0, y = 0, w = 0, h = 0;
    caption.getShowBelowLocation(x, y, w, h);
    EXPECT_EQ(juce::Rectangle<int>(x, y, w, h), juce::Rectangle<int>(200, 200, 60, 20));
    // Cleared and then filled white, so the transparent parts of the bubble are compared against a
    // fixed background.
    juce::Image picture(juce::Image::ARGB, caption.getWidth(), caption.getHeight(), true);
    {
        juce::Graphics g(picture);
        g.fillAll(juce::Colours::white);
        caption.paintEntireComponent(g, true);
    }
    expect_picture(picture, "caption.png");
    // Changing the text must size and place the bubble again; the longer text gives a wider
    // component.
    const int before = caption.getWidth();
    caption.setText("A longer caption");
    EXPECT_GT(caption.getWidth(), before) << "a new text places it again";
}

} // namespace caption_gui_test

namespace caption_gui_test {

// (3,0) and (2,2) keep the cursor hidden while (4,0) and (3,3) show it. The distance is therefore
// straight-line (3,3 is about 4.24 away), not per axis.
TEST_F(CaptionGuiTest, TheHiddenCursorShowsAfterFourPixelsOrAPress)
{
    MouseHider &hider = MouseHider::getInstance();
    // The hider is a shared singleton, so it is brought to a known shown state first.
    hider.showCursor();
    // Each case moves relative to the pointer's current screen position.
    const juce::Point<int> at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    struct Case {
        juce::Point<int> move;
        bool hidden;
    } cases[] = {{{3, 0}, true}, {{2, 2}, true}, {{0, -3}, true}, {{4, 0}, false}, {{3, 3}, false}, {{-4, 0}, false}};
    for (const Case &k : cases) {
        hider.hideUntilMouseMoves();
        ASSERT_TRUE(hider.isCursorHidden());
        hider.showIfMoved(at + k.move);
        EXPECT_EQ(hider.isCursorHidden(), k.hidden) << k.move.toString();
        // Shown again so the next case starts from a fresh hide.
        hider.showCursor();
    }
    hider.hideUntilMouseMoves();
    hider.hideUntilMouseMoves(); // once
    // A synthetic single press with no event or originator component; it must show the cursor even
    // after two hides.
    hider.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.f, 0.f, 0.f, 0.f, 0.f,
                                     nullptr, nullptr, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_FALSE(hider.isCursorHidden()) << "a press shows it at once";
}

} // namespace caption_gui_test
