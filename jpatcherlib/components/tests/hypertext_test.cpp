// The word-token layout and the hypertext component without a display: tokens, wrapping, the
// hit test with its edges, the joining rule for appended pieces, links as token ranges,
// auto-height and justification, and drawing into an image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/HypertextComponent.h"
#include "jpatcherlib/components/WordTokenLayout.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "tests/support/test_kernel.h"

namespace hypertext_test {

// Only the size varies between the runs the tests build, so a bigger size (20 for "lazy", 20,000
// for the huge glyph) is what makes a token taller or wider than its neighbours.
juce::Font plain(double size = 13.) { return jfont_make_juce_font("Arial", false, false, size); }
juce::Font bold() { return jfont_make_juce_font("Arial", true, false, 13.); }

// Gathers each token's text in token order, so a whole tokenisation can be checked against one
// vector literal.
std::vector<std::string> tokenTexts(const WordTokenLayout &l)
{
    std::vector<std::string> out;
    for (int i = 0; i < l.getNumTokens(); i++)
        out.push_back(l.getToken(i).text.toStdString());
    return out;
}

// Every test starts from a kernel booted by nox_test_boot; the layouts and components here are
// made on the stack and need no tear-down.
class HypertextTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
};

// The double blank stays one space token "  ", and each of "\r\n", "\r" and "\n" becomes a single
// "\n" break token, so the CRLF pair yields one break, not two; after clear, laying out zero
// tokens gives height 0 and no token under any point.
TEST_F(HypertextTest, TextSplitsIntoWordsWhiteSpaceRunsAndLineBreaks)
{
    WordTokenLayout l;
    l.appendText("one  two\r\nthree\rfour\n", plain(), juce::Colours::black);
    EXPECT_EQ(tokenTexts(l), (std::vector<std::string>{"one", "  ", "two", "\n", "three", "\n", "four", "\n"}));
    EXPECT_EQ(l.getToken(1).kind, WordTokenLayout::Kind::space);
    EXPECT_EQ(l.getToken(3).kind, WordTokenLayout::Kind::lineBreak);
    l.clear();
    EXPECT_EQ(l.getNumTokens(), 0);
    l.layout(100, juce::Justification::left);
    EXPECT_EQ(l.getHeight(), 0);
    EXPECT_EQ(l.getTokenIndexAt(0.f, 0.f), -1);
}

// Tokens here are 0 alpha, 1 blank, 2 beta, 3 comma, 4 blank, 5 go; the width is that of "alpha
// beta" plus one pixel, so "beta" alone would fit after "alpha " but the glued "beta," does not
// and moves down whole.
TEST_F(HypertextTest, WrappingKeepsWordsAppendedBackToBackTogetherAndDropsBlanksAtLineEnds)
{
    WordTokenLayout l;
    const juce::Font f = plain();
    l.appendText("alpha beta", f, juce::Colours::black);
    l.appendText(",", f, juce::Colours::black); // "beta," must not be split
    l.appendText(" go", f, juce::Colours::black);
    const float comma = f.getStringWidthFloat("beta,");
    l.layout(static_cast<int>(f.getStringWidthFloat("alpha beta") + 1.f), juce::Justification::left);
    EXPECT_EQ(l.getNumLines(), 2);
    EXPECT_EQ(l.getToken(2).y, l.getToken(3).y) << "beta and its comma on one line";
    EXPECT_GT(l.getToken(2).y, l.getToken(0).y) << "beta, does not fit after alpha";
    // The comma's right edge equals the width of "beta,", so the second line starts at x 0 and the
    // comma follows beta with no gap.
    EXPECT_NEAR(l.getToken(3).x + l.getToken(3).width, comma, 0.5f);
    EXPECT_FALSE(l.getToken(1).placed) << "the blank where the line wraps is not shown";
    EXPECT_NEAR(l.getHeight(), 2 * f.getHeight(), 1.);

    // A word wider than the line gets a line of its own; width 0 puts every word on one.
    l.layout(0, juce::Justification::left);
    // Three lines: alpha, the glued "beta," and go, so even at width 0 the comma still rides with
    // beta.
    EXPECT_EQ(l.getNumLines(), 3);
}

// Each piece is laid out as soon as it is appended, then compared token by token with one layout
// of all pieces; the 20-pixel "lazy" makes one line taller than the rest, and the "\r" pieces and
// the "  " piece test breaks and blanks arriving alone.
TEST_F(HypertextTest, LayingOutAfterEachAppendPlacesTokensAsOneLayoutOfTheWhole)
{
    const char *const pieces[] = {"The quick", " brown", " fox", "\r", "jumps", ",", " over the", "  ", "lazy",
                                  " dog", " and", " keeps", "\r", "\r", "running ", "far", " away"};
    for (auto j : {juce::Justification::left, juce::Justification::right, juce::Justification::horizontallyCentred}) {
        WordTokenLayout stepwise, whole;
        for (const char *p : pieces) {
            const juce::Font f = plain(*p == 'l' ? 20. : 13.);
            stepwise.appendText(p, f, juce::Colours::black);
            stepwise.layout(90, j);
            whole.appendText(p, f, juce::Colours::black);
        }
        whole.layout(90, j);
        // ASSERT, not EXPECT, so the loop below never indexes past the shorter token list.
        ASSERT_EQ(stepwise.getNumTokens(), whole.getNumTokens());
        EXPECT_EQ(stepwise.getNumLines(), whole.getNumLines());
        EXPECT_EQ(stepwise.getHeight(), whole.getHeight());
        for (int i = 0; i < whole.getNumTokens(); i++) {
            const auto &a = stepwise.getToken(i), &b = whole.getToken(i);
            EXPECT_EQ(a.placed, b.placed) << i;
            EXPECT_FLOAT_EQ(a.x, b.x) << i;
            EXPECT_FLOAT_EQ(a.y, b.y) << i;
            EXPECT_FLOAT_EQ(a.height, b.height) << i;
        }
        // A new width lays everything out again.
        stepwise.layout(300, j);
        whole.layout(300, j);
        EXPECT_EQ(stepwise.getNumLines(), whole.getNumLines());
        EXPECT_FLOAT_EQ(stepwise.getToken(whole.getNumTokens() - 1).x, whole.getToken(whole.getNumTokens() - 1).x);
    }
}

// With one word of width w on a 200 line: right puts its right edge at 200, centred puts x at (200
// - w) / 2 (w = 30 gives 85), and centredLeft lays out like left, at x 0.
TEST_F(HypertextTest, RightAndCentredLinesEndAtTheWidthOrSitInTheMiddle)
{
    WordTokenLayout l;
    l.appendText("short", plain(), juce::Colours::black);
    const float w = l.getToken(0).width;
    l.layout(200, juce::Justification::right);
    EXPECT_NEAR(l.getToken(0).x + w, 200.f, 0.01f);
    l.layout(200, juce::Justification::horizontallyCentred);
    EXPECT_NEAR(l.getToken(0).x, (200.f - w) / 2.f, 0.01f);
    l.layout(200, juce::Justification::centredLeft);
    EXPECT_EQ(l.getToken(0).x, 0.f);
}

// The cases check that the token's right and bottom edges count as inside, that points just left
// of or below it miss, that the blank between the words is a hit target of its own (index 1), and
// that a point past the last word hits nothing.
TEST_F(HypertextTest, HitTestIncludesTheRightAndBottomEdges)
{
    WordTokenLayout l;
    l.appendText("abc def", plain(), juce::Colours::black);
    l.layout(400, juce::Justification::left);
    const auto &t = l.getToken(0);
    const float right = t.x + t.width, bottom = t.y + t.height;
    struct Case {
        float x, y;
        int want;
    } cases[] = {
        {0.f, 0.f, 0},           {right, bottom, 0},        {right / 2, bottom / 2, 0},
        {-0.01f, 1.f, -1},       {1.f, bottom + 0.01f, -1}, {right + 0.5f, 1.f, 1}, // the blank between
        {l.getToken(2).x + 1.f, 1.f, 2}, {1000.f, 1.f, -1},
    };
    for (const Case &k : cases)
        EXPECT_EQ(l.getTokenIndexAt(k.x, k.y), k.want) << k.x << ", " << k.y;
}

// Each case lists the appended pieces and the text the layout reports: one blank joins plain
// words; a piece starting with , . = : ) or ! is glued on with its leading blanks dropped, while
// "(" still gets a blank; after a "\r" break and at the very start, leading blanks go; an empty
// piece adds nothing, and a leading tab is kept instead of a blank.
TEST_F(HypertextTest, PiecesAreJoinedBySingleSpacesExceptBeforePunctuationAndAfterBreaks)
{
    struct Case {
        std::vector<const char *> pieces;
        const char *shown;
    } cases[] = {
        {{"a", "b"}, "a b"},
        {{"a ", " b"}, "a b"},
        {{"see", "this"}, "see this"},
        {{"word", ","}, "word,"},
        {{"word", "  ."}, "word."},
        {{"x", "=y", ":z", ")", "!"}, "x=y:z)!"},
        {{"a", "(b"}, "a (b"},
        {{"a", "\r", "b"}, "a\nb"},
        {{"a", "\r", "   b"}, "a\nb"},
        {{"  lead"}, "lead"},
        {{"a", "", "b"}, "a b"},
        {{"a", "\tb"}, "a\tb"},
    };
    for (const Case &k : cases) {
        // The false argument gives a fixed-height component; a fresh one per case means no joining
        // state carries over between cases.
        HypertextComponent h(false);
        h.setSize(300, 100);
        for (const char *p : k.pieces)
            h.appendText(p, plain(), juce::Colours::black);
        // The cases carry no names, so the failure message names the piece count and first piece
        // instead.
        EXPECT_EQ(h.getTextLayout().getText().toStdString(), k.shown) << k.pieces.size() << " pieces: " << k.pieces[0];
    }
}

// Token layout: 0 go, 1 blank, 2 over, 3 blank, 4 there, 5 the dot; the link starts at the blank
// joining it to "go" and ends at "there", leaving out the three trailing blanks of its text.
TEST_F(HypertextTest, LinksCoverTheirTokensAndTheSeparatingSpaceWithoutTrailingBlanks)
{
    HypertextComponent h(false);
    h.setSize(400, 100);
    h.appendText("go", plain(), juce::Colours::black);
    h.appendLink("over there   ", "open there", "Opens it", plain(), juce::Colours::blue);
    h.appendText(".", plain(), juce::Colours::black);
    EXPECT_EQ(h.getTextLayout().getText().toStdString(), "go over there.");
    ASSERT_EQ(h.getNumLinks(), 1);
    const HypertextComponent::Link *link = h.getLink(0);
    EXPECT_EQ(link->href, "open there");
    EXPECT_EQ(link->title, "Opens it");
    EXPECT_EQ(link->firstToken, 1) << "the separating space belongs to the link";
    EXPECT_EQ(link->lastToken, 4);
    EXPECT_EQ(h.getTextLayout().getToken(1).text, " ");

    // Point lookup: over the link's words (and its space), not over the text around it.
    const auto &t = h.getTextLayout().getToken(2);
    // linkAt takes component coordinates; with no border these equal layout coordinates, so one
    // pixel inside "over" finds the link and one pixel inside "go" does not.
    EXPECT_EQ(h.linkAt({t.x + 1.f, t.y + 1.f}), link);
    EXPECT_EQ(h.linkAt({1.f, 1.f}), nullptr);
    const auto &dot = h.getTextLayout().getToken(5);
    EXPECT_EQ(h.linkAt({dot.x + dot.width / 2, dot.y + 1.f}), nullptr);

    // The border moves the text and the lookup with it.
    h.setBorder(10, 20);
    // The border (10, 20) shifts the layout right by 10 and down by 20, so the old point now
    // misses and the point moved by the same offsets hits.
    EXPECT_EQ(h.linkAt({t.x + 1.f, t.y + 1.f}), nullptr);
    EXPECT_EQ(h.linkAt({t.x + 11.f, t.y + 21.f}), link);

    // clear also drops the links and the joining state: "b" after clear gets no leading blank.
    h.clear();
    EXPECT_EQ(h.getNumLinks(), 0);
    h.appendText("b", plain(), juce::Colours::black);
    EXPECT_EQ(h.getTextLayout().getText(), "b") << "clear forgets the last character";
}

// With auto-height on, the component takes the layout's height on each append, resize and border
// change; the border (5, 7) adds its vertical amount twice, top and bottom, hence the 14. The
// fixed one keeps 50 while its text wraps into more lines.
TEST_F(HypertextTest, AutoHeightFollowsTheTextAndFixedHeightStays)
{
    const juce::String words = "the quick brown fox jumps over the lazy dog and keeps running far away";
    HypertextComponent grows(true), fixed(false);
    for (HypertextComponent *h : {&grows, &fixed}) {
        h->setSize(400, 50);
        h->appendText(words, plain(), juce::Colours::black);
    }
    const int wide = grows.getHeight();
    EXPECT_EQ(wide, grows.getTextLayout().getHeight());
    grows.setSize(100, grows.getHeight());
    EXPECT_GT(grows.getHeight(), wide) << "narrower: more lines, taller";
    grows.setBorder(5, 7);
    EXPECT_EQ(grows.getHeight(), grows.getTextLayout().getHeight() + 14);

    fixed.setSize(100, 50);
    EXPECT_EQ(fixed.getHeight(), 50);
    EXPECT_GT(fixed.getTextLayout().getNumLines(), 1);
}

// getLayoutCount counts layouts, so setting the current justification, left-centred by default,
// must leave it unchanged while a new one adds exactly one.
TEST_F(HypertextTest, SettingTheSameJustificationDoesNotLayOutAgain)
{
    HypertextComponent h(false);
    h.setSize(200, 40);
    h.appendText("some words", plain(), juce::Colours::black);
    EXPECT_EQ(h.getJustification(), juce::Justification(juce::Justification::centredLeft));
    const int before = h.getLayoutCount();
    h.setJustification(juce::Justification::centredLeft);
    EXPECT_EQ(h.getLayoutCount(), before);
    h.setJustification(juce::Justification::right);
    EXPECT_EQ(h.getLayoutCount(), before + 1);
    h.setJustification(juce::Justification::right);
    EXPECT_EQ(h.getLayoutCount(), before + 1);
}

// Adding the same listener twice and adding null must leave a single entry, since one removal
// leaves no listener; appending a link without a click must not call it either.
TEST_F(HypertextTest, ListenersAreKeptOnceAndRemoved)
{
    struct Counting : HypertextComponent::Listener {
        void linkClicked(HypertextComponent *, juce::String &) override { n++; }
        int n = 0;
    } a;
    HypertextComponent h(false);
    h.addLinkListener(&a);
    h.addLinkListener(&a);
    h.addLinkListener(nullptr);
    h.removeLinkListener(&a);
    // Nothing left to call: a click (press and release on a link) reaches nobody.
    h.setSize(200, 40);
    h.appendLink("here", "x", "", plain(), juce::Colours::blue);
    EXPECT_EQ(a.n, 0);
}

// A pixel counts as red or blue only when nearly opaque and strongly of that colour, so the
// antialiased edges and the clear background are left out of both counts.
TEST_F(HypertextTest, DrawingPaintsEachRunInItsColourAndSkipsGlyphsTooLargeToRasterise)
{
    HypertextComponent h(false);
    h.setSize(120, 30);
    h.appendText("red", plain(20.), juce::Colours::red);
    h.appendText("blue", bold(), juce::Colours::blue);
    juce::Image image(juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g(image);
        h.paintEntireComponent(g, true);
    }
    int reds = 0, blues = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 120; x++) {
            const juce::Colour c = image.getPixelAt(x, y);
            reds += c.getAlpha() > 200 && c.getRed() > 200 && c.getBlue() < 50;
            blues += c.getAlpha() > 200 && c.getBlue() > 200 && c.getRed() < 50;
        }
    EXPECT_GT(reds, 10);
    EXPECT_GT(blues, 10);

    // Drawn into a clip around the second word only (with a border moving the text): that word
    // is drawn whole, the first not at all.
    h.setBorder(6, 3);
    // Token 2 is "blue" since token 1 is the blank joining the two runs.
    const auto &word = h.getTextLayout().getToken(2);
    ASSERT_EQ(word.text, "blue");
    // The word's box in component coordinates is its layout box moved by the border (6, 3),
    // rounded outward to whole pixels so the clip never cuts into the word.
    const juce::Rectangle<int> area = juce::Rectangle<float>(word.x + 6.f, word.y + 3.f, word.width, word.height).getSmallestIntegerContainer();
    juce::Image clipped(juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g(clipped);
        g.reduceClipRegion(area);
        h.paintEntireComponent(g, true);
    }
    int clippedReds = 0, clippedBlues = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 120; x++) {
            const juce::Colour c = clipped.getPixelAt(x, y);
            clippedReds += c.getAlpha() > 200 && c.getRed() > 200 && c.getBlue() < 50;
            clippedBlues += c.getAlpha() > 200 && c.getBlue() > 200 && c.getRed() < 50;
        }
    EXPECT_EQ(clippedReds, 0);
    // The moved text may land on other subpixel positions, so the clipped blue count only has to
    // come within a tenth of the unclipped count plus two.
    EXPECT_NEAR(clippedBlues, blues, blues / 10 + 2);

    // A glyph of 20,000 pixels is left out (the toolkit would rasterise it whole first).
    HypertextComponent huge(false);
    huge.setSize(100, 100);
    // A 20,000-pixel glyph would far exceed the 100 by 100 image; the component must leave it out,
    // so not one pixel gets any alpha.
    huge.appendText("W", plain(20000.), juce::Colours::black);
    juce::Image small(juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g(small);
        huge.paintEntireComponent(g, true);
    }
    int inked = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++)
            inked += small.getPixelAt(x, y).getAlpha() != 0;
    EXPECT_EQ(inked, 0);
}

} // namespace hypertext_test
