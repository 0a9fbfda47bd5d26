// The colour selector, headless: its layout, colour state and change messages, the slider text
// modes, the button row, the swatch grid, mouse handling and painting into images.
#include "jpatcherlib/graphics/jcolourselector.h"
#include "jpatcherlib/graphics/tests/colourselector_test_fixture.h"

namespace {

// Counts change callbacks so tests can tell whether a colour update was broadcast or kept silent.
class CountingListener : public juce::ChangeListener {
public:
    int count = 0;
    void changeListenerCallback(juce::ChangeBroadcaster *) override { count++; }
};

// What a click on a button does: toggling ones flip, then the listeners hear of it.
void click(JColourSelector &sel, int id)
{
    // The ASSERT returns early from this helper only, not from the calling test.
    juce::Button *b = sel.getButton(id);
    ASSERT_NE(b, nullptr);
    // Flips toggling buttons by hand without notification, the way a real click would, before the
    // selector reacts through buttonClicked.
    if (b->getClickingTogglesState())
        b->setToggleState(!b->getToggleState(), juce::dontSendNotification);
    sel.buttonClicked(b);
}

// Builds a single-click event at (x, y) in c's own coordinates, with the down position equal to
// the current position.
juce::MouseEvent mouseAt(juce::Component &c, int x, int y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> p(static_cast<float>(x), static_cast<float>(y));
    return juce::MouseEvent(source, p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), p,
                            juce::Time::getCurrentTime(), 1, false);
}

class ColourSelectorTest : public SwatchesTest {
protected:
    void SetUp() override
    {
        SwatchesTest::SetUp();
        // The chosen display mode carries over to the next selector made, so each test starts from
        // mode 2 whatever an earlier test picked.
        JColourSelector::setLastDisplayMode(2);
    }
};

TEST_F(ColourSelectorTest, LayoutOfTheSystemSelector)
{
    ColourSelectorWithSwatches sel(31, 4, 4);
    EXPECT_EQ(sel.getWidth(), 300);
    EXPECT_EQ(sel.getHeight(), 420);
    EXPECT_EQ(sel.getName(), "Colour");
    EXPECT_TRUE(sel.isOpaque());
    // The preview runs from y 8 to 30, and 8 more gives 38, where the colour square and the hue
    // strip begin.
    EXPECT_EQ(sel.getTopSpace(), 38);
    EXPECT_EQ(sel.getChild(JColourSelector::preview)->getBounds(), juce::Rectangle<int>(8, 8, 284, 22));
    EXPECT_EQ(sel.getChild(JColourSelector::colourSpace)->getBounds(), juce::Rectangle<int>(4, 38, 247, 100));
    // The strip starts at 255, which is 4 + 247 + 4, and with width 41 it ends 4 short of the
    // 300-wide selector.
    EXPECT_EQ(sel.getChild(JColourSelector::hueStrip)->getBounds(), juce::Rectangle<int>(255, 38, 41, 100));
    // The sliders start just under the 100-high square and step by 23, that is a height of 21 plus
    // a gap of 2.
    const int sy[4] = {138, 161, 184, 207};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(sel.getSlider(i)->getBounds(), juce::Rectangle<int>(60, sy[i], 216, 21)) << i;
    EXPECT_TRUE(sel.getSlider(3)->isVisible());
    const int bx[6] = {8, 58, 98, 142, 192, 242}, bw[6] = {47, 37, 37, 47, 47, 47};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(sel.getButton(i + 1)->getBounds(), juce::Rectangle<int>(bx[i], 234, bw[i], 20)) << i;
    ASSERT_EQ(sel.getNumSwatchComponents(), 56);
    EXPECT_EQ(sel.getSwatchComponent(0)->getBounds(), juce::Rectangle<int>(10, 264, 31, 18));
    // Seven rows of eight, 35 apart across and 22 down.
    for (int i = 0; i < 56; i++)
        EXPECT_EQ(sel.getSwatchComponent(i)->getPosition(), juce::Point<int>(10 + 35 * (i % 8), 264 + 22 * (i / 8))) << i;
    // A second layout keeps the same swatch components.
    SwatchComponent *first = sel.getSwatchComponent(0);
    // Resizing lays the grid out again, but it moves the existing swatch components instead of
    // creating new ones.
    sel.setSize(320, 420);
    EXPECT_EQ(sel.getSwatchComponent(0), first);
}

TEST_F(ColourSelectorTest, FlagsChooseTheParts)
{
    // With no flag bits set, no child part is made and the top space drops to the edge gap of 4.
    JColourSelector bare(0, 4, 4);
    for (int i = 0; i < JColourSelector::childCount; i++)
        EXPECT_EQ(bare.getChild(i), nullptr);
    EXPECT_EQ(bare.getSlider(0), nullptr);
    bare.setSize(200, 200);
    EXPECT_EQ(bare.getNumSwatchComponents(), 0);
    EXPECT_EQ(bare.getTopSpace(), 4);

    // Without flag 1 the alpha slider still exists but is hidden, and the first slider is named
    // "red".
    JColourSelector noAlpha(4 | 8, 4, 4);
    EXPECT_FALSE(noAlpha.getSlider(3)->isVisible());
    EXPECT_EQ(noAlpha.getSlider(0)->getName(), "red");
}

TEST_F(ColourSelectorTest, ChangeMessagesAndSilentSets)
{
    ColourSelectorWithSwatches sel(31, 4, 4);
    CountingListener l;
    sel.addChangeListener(&l);
    sel.dispatchPendingMessages();
    l.count = 0;
    sel.setCurrentColour(juce::Colour(0xff336699), 0);
    sel.dispatchPendingMessages();
    // Setting the same colour again after dispatch adds no broadcast, so after both sets the count
    // is 1, not 2.
    sel.setCurrentColour(juce::Colour(0xff336699), 0);
    sel.dispatchPendingMessages();
    EXPECT_EQ(l.count, 1);
    // A second argument of 1 updates the colour silently.
    sel.setCurrentColour(juce::Colour(0xff112233), 1);
    sel.dispatchPendingMessages();
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(sel.getCurrentColour(), juce::Colour(0xff112233));
    // The silent flag lasts one update only.
    sel.setCurrentColour(juce::Colour(0xff445566), 0);
    sel.dispatchPendingMessages();
    EXPECT_EQ(l.count, 2);
    // The sliders follow the colour.
    EXPECT_EQ(sel.getSlider(0)->getValue(), 0x44);
    EXPECT_EQ(sel.getSlider(2)->getValue(), 0x66);
    sel.removeChangeListener(&l);
}

TEST_F(ColourSelectorTest, AlphaIsKeptOnlyWithFlag1)
{
    JColourSelector without(2 | 4 | 8, 4, 4);
    // Without flag 1, alpha 0x80 is replaced by 255, both in the colour and on the alpha slider.
    without.setCurrentColour(juce::Colour(0x80102030), 0);
    EXPECT_EQ(without.getCurrentColour().getAlpha(), 255);
    EXPECT_EQ(without.getSlider(3)->getValue(), 255); // stored as 255
    JColourSelector with(1 | 2 | 4 | 8, 4, 4);
    with.setCurrentColour(juce::Colour(0x80102030), 0);
    // With flag 1, the alpha 0x80 survives, which is 128 on the slider.
    EXPECT_EQ(with.getCurrentColour().getARGB(), 0x80102030u);
    EXPECT_EQ(with.getSlider(3)->getValue(), 128);
}

TEST_F(ColourSelectorTest, SliderTextInEachDisplayMode)
{
    ColourSelectorWithSwatches sel(31, 4, 4);
    JColourComponentSlider *red = sel.getSlider(0);
    struct Case {
        int mode;
        const char *typed;
        double value;
        double shown;
        const char *text;
    } cases[] = {
        {2, "1.5", 255, 255, "1.00"}, {2, "0.5", 127.5, 51, "0.20"},  {2, "-3", 0, 0, "0.00"},
        {3, "1ff", 255, 171, "AB"},   {3, "0a", 10, 10, "A"},         {1, "-4", 0, 200, "200"},
        {1, "300", 255, 7, "7"},      {1, "junk", 0, 0, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        sel.setDisplayMode(c.mode);
        EXPECT_DOUBLE_EQ(red->getValueFromText(c.typed), c.value);
        EXPECT_EQ(red->getTextFromValue(c.shown), c.text);
    }
    // A typed value moves the colour.
    sel.setDisplayMode(3);
    // Setting the slider value with synchronous notification pushes it straight into the current
    // colour.
    red->setValue(red->getValueFromText("1ff"), juce::sendNotificationSync);
    EXPECT_EQ(sel.getCurrentColour().getRed(), 255);
    // An out-of-range mode is refused, so the previous mode 3 stays.
    sel.setDisplayMode(9);
    EXPECT_EQ(sel.getDisplayMode(), 3);
}

TEST_F(ColourSelectorTest, ModeButtonsKeepOneOnAndTheLastChoiceCarriesOver)
{
    ColourSelectorWithSwatches sel(31, 4, 4);
    EXPECT_EQ(sel.getDisplayMode(), 2);
    EXPECT_TRUE(sel.getButton(2)->getToggleState());
    // Clicking the button of the active mode leaves it on, so exactly one mode button is always
    // lit.
    click(sel, 2); // the active one: stays on
    EXPECT_TRUE(sel.getButton(2)->getToggleState());
    EXPECT_EQ(sel.getDisplayMode(), 2);
    click(sel, 3);
    EXPECT_EQ(sel.getDisplayMode(), 3);
    EXPECT_TRUE(sel.getButton(3)->getToggleState());
    EXPECT_FALSE(sel.getButton(2)->getToggleState());
    EXPECT_FALSE(sel.getButton(1)->getToggleState());
    ColourSelectorWithSwatches second(31, 4, 4);
    // A new selector opens in the mode last chosen on any selector.
    EXPECT_EQ(second.getDisplayMode(), 3);
    EXPECT_TRUE(second.getButton(3)->getToggleState());
    EXPECT_FALSE(second.getButton(2)->getToggleState());
}

TEST_F(ColourSelectorTest, StoreThenSwatchReplacesItAndAClickPicksASwatch)
{
    ColourSelectorWithSwatches sel(31, 4, 4);
    sel.setCurrentColour(juce::Colour(0xff204080), 0);
    // Button 4 switches storing mode on.
    click(sel, 4);
    EXPECT_EQ(sel.getStoringMode(), 1);
    SwatchComponent *five = sel.getSwatchComponent(4);
    // Swatch index 4 is the fifth. Clicking it stores the current colour there, ends storing and
    // unlights button 4.
    five->mouseDown(mouseAt(*five, 3, 3));
    EXPECT_EQ(sel.getStoringMode(), 0);
    EXPECT_FALSE(sel.getButton(4)->getToggleState());
    EXPECT_EQ(sel.getSwatchColour(4), juce::Colour(0xff204080));
    // Storing goes through the shared list, so the list is marked changed for writing at
    // shut-down.
    EXPECT_TRUE(swatches_changed());
    // Without storing, a click makes the swatch current.
    SwatchComponent *two = sel.getSwatchComponent(1);
    two->mouseDown(mouseAt(*two, 3, 3));
    // Index 1 holds white in the default list, and the swatch stored earlier is left unchanged.
    EXPECT_EQ(sel.getCurrentColour(), juce::Colours::white);
    EXPECT_EQ(sel.getSwatchColour(4), juce::Colour(0xff204080));
}

TEST_F(ColourSelectorTest, SquareAndStripMouse)
{
    ColourSelectorWithSwatches sel(31, 4, 4);
    sel.setCurrentColour(juce::Colour(0xffff0000), 0);
    auto *square = sel.getChild(JColourSelector::colourSpace);
    struct Case {
        int x, y;
        float s, v;
    } cases[] = {{-50, -50, 0, 1}, {500, 500, 1, 0}, {4, 96, 0, 0}, {243, 4, 1, 1}};
    for (const Case &c : cases) {
        square->mouseDrag(mouseAt(*square, c.x, c.y));
        EXPECT_FLOAT_EQ(sel.getSaturation(), c.s) << c.x;
        EXPECT_FLOAT_EQ(sel.getValue(), c.v) << c.x;
    }
    // Here x = 123 gives a saturation of 119 / 239, and y = 50 gives a value of 1 - 46 / 92, that
    // is 0.5.
    square->mouseDown(mouseAt(*square, 4 + 239 / 2, 50));
    EXPECT_NEAR(sel.getSaturation(), (119.0f) / 239.0f, 1e-6);
    EXPECT_NEAR(sel.getValue(), 1.0f - 46.0f / 92.0f, 1e-6);
    // The strip: hue (y - E) / (H - 2E), clamped.
    auto *strip = sel.getChild(JColourSelector::hueStrip);
    strip->mouseDrag(mouseAt(*strip, 10, 50));
    // The hue is (50 - 4) / 92, that is 0.5. The y values -9 and 999 clamp to 0 and 1.
    EXPECT_NEAR(sel.getHue(), 46.0f / 92.0f, 1e-6);
    strip->mouseDrag(mouseAt(*strip, 10, -9));
    EXPECT_FLOAT_EQ(sel.getHue(), 0.0f);
    strip->mouseDrag(mouseAt(*strip, 10, 999));
    EXPECT_FLOAT_EQ(sel.getHue(), 1.0f);
    // Markers follow.
    sel.setSV(1.0f, 0.0f);
    auto &view = *static_cast<JColourSpaceView *>(square);
    // The 8 by 8 marker is centred on the point: saturation 1 puts it at 4 + 239 - 4 = 239, and
    // value 0 puts it at 4 + 92 - 4 = 92.
    EXPECT_EQ(view.getMarker().getBounds(), juce::Rectangle<int>(239, 92, 8, 8));
}

TEST_F(ColourSelectorTest, WindowDragMovesUnlessInABox)
{
    ColourSelectorWithSwatches sel(31, 4, 4);
    sel.setTopLeftPosition(100, 100);
    sel.mouseDown(mouseAt(sel, 5, 5));
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // The mouse goes down at (5, 5) and is dragged to (25, 15), a move of (20, 10).
    juce::MouseEvent drag(source, {25.0f, 15.0f}, {}, 0, 0, 0, 0, 0, &sel, &sel, juce::Time::getCurrentTime(),
                          {5.0f, 5.0f}, juce::Time::getCurrentTime(), 1, false);
    sel.mouseDrag(drag);
    // The window moves by the drag distance, from (100, 100) to (120, 110).
    EXPECT_EQ(sel.getPosition(), juce::Point<int>(120, 110));
    sel.setBoxMode(1);
    sel.mouseDown(mouseAt(sel, 5, 5));
    sel.mouseDrag(drag);
    // In box mode the drag is ignored, so the position stays where the first drag left it.
    EXPECT_EQ(sel.getPosition(), juce::Point<int>(120, 110));
}

TEST_F(ColourSelectorTest, ReturnIsConsumedOtherKeysAreNot)
{
    ColourSelectorWithSwatches sel(31, 4, 4);
    // Return is reported as handled, which is what ends the modal loop of showAt. Other keys are
    // passed on.
    EXPECT_TRUE(sel.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_FALSE(sel.keyPressed(juce::KeyPress('a')));
}

TEST_F(ColourSelectorTest, PaintingTheSquareStripSwatchesAndFrame)
{
    ColourSelectorWithSwatches sel(31, 4, 4);
    sel.setCurrentColour(juce::Colour(0xffff0000), 0);
    juce::Image img = sel.createComponentSnapshot(sel.getLocalBounds(), true, 1.0f);
    auto at = [&](int x, int y) { return img.getPixelAt(x, y); };
    // Frame and background.
    EXPECT_EQ(at(0, 0).getARGB(), 0xff000000u);
    EXPECT_EQ(at(150, 33), juce::Colour::greyLevel(0.9f));
    // The square: 2 by 2 blocks, saturation across and value down, for hue 0. Block (x, y) of the
    // square is painted from its top-left even pixel.
    const int sx = 4, sy = 38, E = 4, W = 247, H = 100;
    for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{30, 60}, {31, 61}, {120, 20}, {200, 80}}) {
        // Clearing the low bit rounds each coordinate down to an even number, so (31, 61) is read
        // from the same block as (30, 60).
        const int bx = x & ~1, by = y & ~1;
        const float sat = juce::jlimit(0.0f, 1.0f, float(bx - E) / float(W - 2 * E));
        const float val = juce::jlimit(0.0f, 1.0f, 1.0f - float(by - E) / float(H - 2 * E));
        // This constructor takes hue, saturation, brightness and alpha. For (30, 60) that is hue
        // 0, saturation 26 / 239 and brightness 1 - 56 / 92.
        const juce::Colour want(0.0f, sat, val, 1.0f);
        const juce::Colour got = at(sx + x, sy + y);
        SCOPED_TRACE(juce::String(x) + "," + juce::String(y));
        // Away from the marker (which sits at the top right for pure red).
        EXPECT_NEAR(got.getRed(), want.getRed(), 1);
        EXPECT_NEAR(got.getGreen(), want.getGreen(), 1);
        EXPECT_NEAR(got.getBlue(), want.getBlue(), 1);
    }
    EXPECT_EQ(at(sx + 30, sy + 60), at(sx + 31, sy + 61));
    // The strip: a row's hue is (y - E) / (H - 2E).
    const juce::Colour hue = at(255 + 20, 38 + 50);
    // Row 50 of the strip has hue (50 - 4) / 92, that is 0.5. The tolerance of 0.02 allows for the
    // 8-bit pixel.
    EXPECT_NEAR(hue.getHue(), 46.0f / 92.0f, 0.02f);
    // Swatch 2 is white, swatch 1 black, drawn as checkerboards over grey and white.
    EXPECT_EQ(at(10 + 35 + 3, 264 + 3).getARGB(), 0xffffffffu);
    EXPECT_EQ(at(10 + 3, 264 + 3).getARGB(), 0xff000000u);
    // The preview shows the colour.
    EXPECT_EQ(at(20, 15).getARGB(), 0xffff0000u);
}

TEST_F(ColourSelectorTest, AHoveredSwatchShowsItsNumberInTheContrastingColour)
{
    ColourSelectorWithSwatches sel(31, 4, 4);
    SwatchComponent *black = sel.getSwatchComponent(0);
    // Counts pixels exactly equal to c, so blended edge pixels are not counted.
    auto countOf = [](const juce::Image &img, juce::Colour c) {
        int n = 0;
        for (int y = 0; y < img.getHeight(); y++)
            for (int x = 0; x < img.getWidth(); x++)
                n += img.getPixelAt(x, y) == c;
        return n;
    };
    const juce::Colour ink = juce::Colours::black.contrasting(1.0f);
    EXPECT_EQ(countOf(black->createComponentSnapshot(black->getLocalBounds(), true, 1.0f), ink), 0);
    black->setHovered(true);
    // Once hovered, the number is drawn in the contrasting ink, and more than 3 pixels take that
    // exact colour.
    EXPECT_GT(countOf(black->createComponentSnapshot(black->getLocalBounds(), true, 1.0f), ink), 3);
    // Storing mode frames the hovered swatch.
    click(sel, 4);
    juce::Image framed = black->createComponentSnapshot(black->getLocalBounds(), true, 1.0f);
    EXPECT_EQ(framed.getPixelAt(0, 0).getARGB(), 0xff000000u);
    // Pixel (1, 1) lies between the 1-pixel frame and the fill, which was shrunk by 2, so nothing
    // is painted there.
    EXPECT_EQ(framed.getPixelAt(1, 1).getARGB(), 0x00000000u); // the gap inside the frame
}

// Formats the four components as one space-separated string, used as the drag description.
juce::var describe(float r, float g, float b, float a) { return juce::String(r) + " " + juce::String(g) + " " + juce::String(b) + " " + juce::String(a); }

TEST_F(ColourSelectorTest, ThePreviewStartsNoDragWithoutADescriberOrAContainer)
{
    struct Holder : juce::Component, juce::DragAndDropContainer {};
    Holder holder;
    holder.setSize(300, 420);
    auto *sel = new ColourSelectorWithSwatches(31, 4, 4);
    holder.addAndMakeVisible(sel);
    auto *preview = static_cast<ColourDisplayComp *>(sel->getChild(JColourSelector::preview));
    colourselector_setdragdescriber(nullptr);
    // Without a describer, a drag on the preview starts nothing, even inside a drag container.
    preview->mouseDrag(mouseAt(*preview, 5, 5));
    EXPECT_FALSE(preview->startedDrag());
    // A describer but no drag container among the parents.
    colourselector_setdragdescriber(describe);
    // This selector has no parent, so there is no drag container to start a drag in.
    ColourSelectorWithSwatches alone(31, 4, 4);
    auto *p2 = static_cast<ColourDisplayComp *>(alone.getChild(JColourSelector::preview));
    p2->mouseDrag(mouseAt(*p2, 5, 5));
    EXPECT_FALSE(p2->startedDrag());
    // The describer is global, so it is cleared before the next test runs.
    colourselector_setdragdescriber(nullptr);
    // The holder does not delete its children, so the heap-allocated selector is deleted here.
    delete sel;
}

} // namespace
