// Speech bubbles without a display: the placement rules over a chosen monitor area, the layout
// of the paths, the fade step, and the painting into images, probed at chosen pixels and compared
// with reference pictures in data/bubbles/ (NOX_WRITE_REFERENCE_PICTURES=1 writes them).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/MyBubbleComponent.h"
#include "jpatcherlib/components/MyBubbleMessageComponent.h"
#include "jpatcherlib/components/tests/bubble_pictures.h"
#include "tests/support/test_kernel.h"

namespace {

using juce::Point;
using juce::Rectangle;
using Placement = MyBubbleComponent::Placement;

const Rectangle<int> kArea(0, 0, 1000, 800);

// A bubble with a fixed content size that records what it was asked to paint.
class FixedBubble : public MyBubbleComponent {
public:
    FixedBubble(int w, int h) : w(w), h(h) {}
    void getContentSize(int &width, int &height) override { width = w, height = h; }
    void paintContent(juce::Graphics &g, int width, int height) override
    {
        paintedWidth = width, paintedHeight = height;
        g.setColour(juce::Colours::white);
        g.fillRect(width / 2 - 2, height / 2 - 2, 4, 4);
    }
    int w, h;
    int paintedWidth = -1, paintedHeight = -1;
};

// Places `b` as setPosition(target) does, over kArea instead of the monitor's.
void placeBesideInArea(MyBubbleComponent &b, const Rectangle<int> &target, int minWidth = 0, int extra = 0)
{
    int cw = 0, ch = 0;
    b.getContentSize(cw, ch);
    const Placement p = MyBubbleComponent::placeBeside(target, kArea, MyBubbleComponent::bodySize(cw, ch, 16, 16, minWidth), extra);
    b.updatePathAndBounds(p.tip.x, p.tip.y, p.body, p.side);
}

juce::Image paintToImage(juce::Component &c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

class BubbleTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
};

TEST(BubblePlacement, BesideARectangleTheSideWithMostRoomWins)
{
    const Point<int> size(100, 40);
    const struct {
        const char *what;
        Rectangle<int> target;
        int extra;
        Placement want;
    } cases[] = {
        // Room below too, but most on the left.
        {"left", {700, 100, 50, 20}, 0, {{700, 110}, {594, 90, 100, 40}, MyBubbleComponent::sideRight}},
        {"right", {100, 300, 50, 21}, 0, {{150, 310}, {156, 290, 100, 40}, MyBubbleComponent::sideLeft}},
        {"above", {300, 700, 400, 20}, 0, {{500, 700}, {450, 654, 100, 40}, MyBubbleComponent::sideBottom}},
        // Equal room above and below (and left and right): below.
        {"below", {300, 390, 400, 20}, 0, {{500, 410}, {450, 416, 100, 40}, MyBubbleComponent::sideTop}},
        // The bottom extra moves a side bubble up by half of it and an upper one by all of it.
        {"left, extra", {700, 100, 50, 20}, 10, {{700, 110}, {594, 85, 100, 40}, MyBubbleComponent::sideRight}},
        {"above, extra", {300, 700, 400, 20}, 10, {{500, 700}, {450, 644, 100, 40}, MyBubbleComponent::sideBottom}},
    };
    for (const auto &c : cases) {
        const Placement p = MyBubbleComponent::placeBeside(c.target, kArea, size, c.extra);
        EXPECT_EQ(p.tip, c.want.tip) << c.what;
        EXPECT_EQ(p.body, c.want.body) << c.what;
        EXPECT_EQ(p.side, c.want.side) << c.what;
    }
}

TEST(BubblePlacement, AtAPointLeftOnlyWhenItFitsElseRightElseLeft)
{
    const Rectangle<int> target(400, 300, 200, 100); // midX 500, midY 350
    const struct {
        const char *what;
        Rectangle<int> area;
        Point<int> tip;
        Point<int> size;
        Rectangle<int> body;
        int side;
    } cases[] = {
        {"left half, fits left", kArea, {450, 320}, {100, 40}, {275, 250, 100, 40}, MyBubbleComponent::sideRight},
        {"left half, no room left", kArea, {150, 320}, {100, 40}, {225, 250, 100, 40}, MyBubbleComponent::sideLeft},
        {"right half", kArea, {550, 380}, {100, 40}, {625, 410, 100, 40}, MyBubbleComponent::sideLeft},
        {"right half, no room right", kArea, {950, 380}, {100, 40}, {775, 410, 100, 40}, MyBubbleComponent::sideRight},
        {"no room either side", {0, 0, 300, 800}, {100, 380}, {200, 40}, {-175, 410, 200, 40}, MyBubbleComponent::sideRight},
        // Upper half but no room above: below; lower half near the bottom: above.
        {"no room above", {0, 260, 1000, 540}, {550, 320}, {100, 40}, {625, 410, 100, 40}, MyBubbleComponent::sideLeft},
        {"no room below", {0, 0, 1000, 420}, {550, 380}, {100, 40}, {625, 250, 100, 40}, MyBubbleComponent::sideLeft},
    };
    for (const auto &c : cases) {
        const Placement p = MyBubbleComponent::placeAtPoint(c.tip, target, c.area, c.size);
        EXPECT_EQ(p.tip, c.tip) << c.what;
        EXPECT_EQ(p.body, c.body) << c.what;
        EXPECT_EQ(p.side, c.side) << c.what;
    }
}

TEST(BubblePlacement, BodySizeAddsTheMarginsAndKeepsTheMinimumWidth)
{
    EXPECT_EQ(MyBubbleComponent::bodySize(40, 15, 16, 16, 0), Point<int>(56, 31));
    EXPECT_EQ(MyBubbleComponent::bodySize(40, 15, 16, 16, 120), Point<int>(120, 31));
    EXPECT_EQ(MyBubbleComponent::bodySize(140, 15, 16, 16, 120), Point<int>(156, 31));
}

// The fade step lands on the target in the last interval, where the intervals left count 0.
TEST(BubbleFade, TheStepDividesByAtLeastOneInterval)
{
    const struct {
        const char *what;
        double alpha, target;
        uint32_t end, now;
        double want;
    } cases[] = {
        {"ten intervals left", 0.0, 1.0, 1330, 1000, 0.1},
        {"one interval left", 0.4, 0.0, 1033, 1000, 0.0},
        {"last interval, fading out", 0.5, 0.0, 1020, 1000, 0.0},
        {"last interval, fading in", 0.5, 1.0, 1001, 1000, 1.0},
        {"last interval, already there", 0.0, 0.0, 1010, 1000, 0.0},
        {"counter wrapped", 0.0, 1.0, 320, 0xfffffff0u, 0.1},
    };
    for (const auto &c : cases) {
        const double got = MyBubbleMessageComponent::fadeStep(c.alpha, c.target, c.end, c.now, 33);
        EXPECT_FALSE(std::isnan(got)) << c.what;
        EXPECT_NEAR(got, c.want, 1e-9) << c.what;
    }
}

TEST_F(BubbleTest, ASecondLayoutWithTheCircleDrawsOneCircleAroundTheNewTip)
{
    FixedBubble b(60, 20);
    b.setUseCircle(true, 8.f, 3.f, MyBubbleComponent::circleAtTip, true);
    b.updatePathAndBounds(500, 300, {400, 320, 76, 36}, MyBubbleComponent::sideTop);
    b.updatePathAndBounds(200, 100, {100, 120, 76, 36}, MyBubbleComponent::sideTop);
    int subpaths = 0;
    for (juce::Path::Iterator it(b.getCirclePath()); it.next();)
        subpaths += it.elementType == juce::Path::Iterator::startNewSubPath;
    EXPECT_EQ(subpaths, 1);
    // The tip in component coordinates: the screen tip less the bounds' origin.
    const juce::Point<float> tip((float)(200 - b.getX()), (float)(100 - b.getY()));
    EXPECT_NEAR(b.getCirclePath().getBounds().getCentreX(), tip.x, 0.01);
    EXPECT_NEAR(b.getCirclePath().getBounds().getCentreY(), tip.y, 0.01);
    EXPECT_NEAR(b.getCirclePath().getBounds().getWidth(), 16.f, 0.5);
    // The bounds hold both paths, grown by the thickness.
    EXPECT_TRUE(b.getLocalBounds().contains(b.getCirclePath().getBounds().expanded(3.f).getSmallestIntegerContainer()));
    EXPECT_TRUE(b.getLocalBounds().contains(b.getBubblePath().getBounds().expanded(3.f).getSmallestIntegerContainer()));

    // Placing it next to a rectangle turns the circle off.
    b.setPosition(Rectangle<int>(100, 100, 40, 20));
    EXPECT_FALSE(b.isUsingCircle());
}

TEST_F(BubbleTest, BoundsAreTheOutlineGrownByTheThickness)
{
    FixedBubble b(60, 20);
    b.updatePathAndBounds(500, 300, {460, 306, 76, 36}, MyBubbleComponent::sideTop);
    // Outline: the body (460..536, 306..342) and the tip at y 300; grown by 3.
    EXPECT_EQ(b.getBounds(), Rectangle<int>(457, 297, 82, 48));
    EXPECT_EQ(b.getContentRectangle(), Rectangle<int>(3, 9, 76, 36));
}

TEST_F(BubbleTest, ContentIsPaintedInTheBodyAndNotWithoutTheBubble)
{
    FixedBubble b(40, 15);
    placeBesideInArea(b, {300, 390, 400, 20}, 120);
    EXPECT_EQ(b.getContentRectangle().getWidth(), 120);
    paintToImage(b);
    EXPECT_EQ(b.paintedWidth, 120);
    EXPECT_EQ(b.paintedHeight, 31);

    b.paintedWidth = -1;
    b.setShowBubble(false);
    const juce::Image image = paintToImage(b);
    EXPECT_EQ(b.paintedWidth, -1);
    EXPECT_EQ(image.getPixelAt(b.getWidth() / 2, b.getHeight() / 2).getAlpha(), 0);
}

TEST_F(BubbleTest, GradientStopsAndOutlineMatchTheirPicture)
{
    FixedBubble b(100, 40);
    placeBesideInArea(b, {300, 390, 400, 20});
    const juce::Image image = paintToImage(b);
    const Rectangle<int> content = b.getContentRectangle();
    const int x = content.getX() + 10; // away from the white content mark
    auto level = [&](int y) { return (int)image.getPixelAt(x, content.getY() + y).getRed(); };
    // Stops at 0 (151), 45 % (92), 55 % (56) and 100 % (18) of the content's height (56 here);
    // rows 2 inside the top and bottom edges, clear of the outline.
    const int h = content.getHeight();
    EXPECT_NEAR(level(2), 151 - (151 - 92) * 2 / 25, 6);
    EXPECT_NEAR(level(h / 2), (92 + 56) / 2, 6);
    EXPECT_NEAR(level(h - 3), 18 + (56 - 18) * 2 / 25, 6);
    EXPECT_GT(level(h / 4), level(3 * h / 4));
    // The outline, 1.33 wide in the tooltip text colour at 0.4: translucent where it leaves the body.
    const juce::Colour edge = image.getPixelAt(x, content.getY() - 1);
    EXPECT_GT(edge.getAlpha(), 30);
    EXPECT_LT(edge.getAlpha(), 140);
    expect_bubble_picture(image, "bubble_gradient");
}

TEST_F(BubbleTest, MinimumWidthKeepsTheTextCentred)
{
    auto bubble = std::make_unique<MyBubbleMessageComponent>();
    bubble->setMinimumWidth(120);
    bubble->setText("Hi");
    int cw = 0, ch = 0;
    bubble->getContentSize(cw, ch);
    ASSERT_LT(cw + 16, 120);
    placeBesideInArea(*bubble, {300, 390, 400, 20}, 120);
    const Rectangle<int> content = bubble->getContentRectangle();
    EXPECT_EQ(content.getWidth(), 120);
    // The text's pixels (bright, on the dark body) are centred in the body.
    const juce::Image image = paintToImage(*bubble);
    int left = image.getWidth(), right = -1;
    for (int y = content.getY(); y < content.getBottom(); ++y)
        for (int x = content.getX(); x < content.getRight(); ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.8f)
                left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, left) << "no text drawn";
    EXPECT_NEAR((left + right + 1) / 2.0, content.getCentreX(), 2.0);
    expect_bubble_picture(image, "bubble_text_min_width");
}

TEST_F(BubbleTest, ActivityLightIsLitAfterSetTextThenDark)
{
    auto bubble = std::make_unique<MyBubbleMessageComponent>();
    bubble->setUseActivityIndicator(true);
    ActivityIndicator *light = bubble->getActivityIndicator();
    ASSERT_NE(light, nullptr);
    EXPECT_FALSE(light->isLit());
    bubble->setText("value 12");
    placeBesideInArea(*bubble, {300, 390, 400, 20});
    EXPECT_TRUE(light->isLit());
    EXPECT_EQ(light->getTimerInterval(), ActivityIndicator::litMilliseconds);
    const Rectangle<int> content = bubble->getContentRectangle();
    // The light: 7 across at x 4..11 of the content, centred vertically.
    const Point<int> centre(content.getX() + 7, content.getY() + content.getHeight() / 2);
    juce::Image lit = paintToImage(*bubble);
    EXPECT_EQ(lit.getPixelAt(centre.x, centre.y), juce::Colour(255, 230, 128));
    expect_bubble_picture(lit, "bubble_light_lit");

    light->timerCallback(); // the 175 ms are up
    EXPECT_FALSE(light->isLit());
    juce::Image dark = paintToImage(*bubble);
    EXPECT_EQ(dark.getPixelAt(centre.x, centre.y), juce::Colour(153, 153, 153));
    expect_bubble_picture(dark, "bubble_light_dark");

    // The light takes 11 pixels of width; without it the content is narrower.
    int withLight = 0, h = 0, without = 0;
    bubble->getContentSize(withLight, h);
    bubble->setUseActivityIndicator(false);
    EXPECT_EQ(bubble->getActivityIndicator(), nullptr);
    bubble->getContentSize(without, h);
    EXPECT_EQ(withLight - without, 11);
}

} // namespace
