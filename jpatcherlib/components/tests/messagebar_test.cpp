// The message bar without a display: its heights, its hyperlink and the link's width, and its
// painting with and without a title and a link against reference pictures in data/bubbles/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/MessageBarComponent.h"
#include "jpatcherlib/components/tests/bubble_pictures.h"
#include "tests/support/test_kernel.h"

namespace {

class MessageBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        bar = std::make_unique<MessageBarComponent>();
        // The height starts at 0 so that each height the tests read comes from setMessage. The
        // width of 400 sets the link's cap at 400 - 36 = 364.
        bar->setSize(400, 0);
    }
    // The snapshot covers the whole bar, children included, at scale 1, so its pixels match the
    // bar's own coordinates.
    juce::Image picture() { return bar->createComponentSnapshot(bar->getLocalBounds(), true, 1.f); }

    std::unique_ptr<MessageBarComponent> bar;
};

TEST_F(MessageBarTest, HeightFollowsTheMessage)
{
    // A bar that was never sized has empty bounds, so the 0 height below is the fixture's, not a
    // default.
    EXPECT_EQ(MessageBarComponent().getBounds(), juce::Rectangle<int>());
    EXPECT_EQ(bar->getHeight(), 0);
    bar->setMessage("coll", "can't open file", "");
    // One message row is 26 pixels high and keeps the width it was given; the tooltip carries the
    // message text, not the title.
    EXPECT_EQ(bar->getHeight(), 26);
    EXPECT_EQ(bar->getWidth(), 400);
    EXPECT_EQ(bar->getTooltip(), "can't open file");
    bar->setMessage("", "", "");
    EXPECT_EQ(bar->getHeight(), 0);
}

TEST_F(MessageBarTest, HyperlinkComesAndGoesWithTheLink)
{
    bar->setMessage("coll", "can't open file", "https://example.org/coll");
    juce::HyperlinkButton *link = bar->getHyperlinkButton();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->getURL().toString(false), "https://example.org/coll");
    // The button starts 16 pixels in, spans the full 26-pixel height, and is as wide as
    // hyperLinkWidth() reports.
    EXPECT_EQ(link->getBounds(), juce::Rectangle<int>(16, 0, bar->hyperLinkWidth(), 26));
    EXPECT_TRUE(link->isVisible());

    // A message without a link must not keep the old one, which leads to the wrong place.
    bar->setMessage("", "another error", "");
    EXPECT_EQ(bar->getHyperlinkButton(), nullptr);
    EXPECT_EQ(bar->getLinkURL(), nullptr);
    // No child is left, so the old button is removed rather than only hidden.
    EXPECT_EQ(bar->getNumChildComponents(), 0);

    bar->setMessage("", "third", "https://example.org/third");
    ASSERT_NE(bar->getHyperlinkButton(), nullptr);
    bar->setMessage("", "", "");
    // Clearing the message also drops a link that was set, not only a link replaced by a message
    // without one.
    EXPECT_EQ(bar->getHyperlinkButton(), nullptr);
    EXPECT_EQ(bar->getNumChildComponents(), 0);
}

TEST_F(MessageBarTest, LinkWidthIsCappedAtTheBarWidthLessThirtySix)
{
    bar->setMessage("", "short", "https://example.org");
    const int shortWidth = bar->hyperLinkWidth();
    EXPECT_GT(shortWidth, 0);
    EXPECT_LT(shortWidth, 364);
    bar->setMessage("title", "short", "https://example.org");
    // With the title "title", the width grows past the untitled one.
    EXPECT_GT(bar->hyperLinkWidth(), shortWidth); // the title and ":" count too

    bar->setMessage("", juce::String::repeatedString("a long message ", 20), "https://example.org");
    // Twenty repeats are wider than the bar, so the width stops at the cap: 400 - 36 = 364.
    EXPECT_EQ(bar->hyperLinkWidth(), 364);
    EXPECT_EQ(bar->getHyperlinkButton()->getWidth(), 364);
    bar->setSize(300, 26); // resized() places the button again
    // After the resize the cap follows the new width: 300 - 36 = 264.
    EXPECT_EQ(bar->getHyperlinkButton()->getWidth(), 264);
}

TEST_F(MessageBarTest, PaintingMatchesItsPictures)
{
    bar->setMessage("coll", "can't open file", "");
    const juce::Image titled = picture();
    // The gradient's ends and the bottom line.
    auto near = [](juce::Colour got, juce::Colour want) {
        // Each of red, green and blue may differ by up to 2 levels; alpha is not compared.
        return std::abs(got.getRed() - want.getRed()) <= 2 && std::abs(got.getGreen() - want.getGreen()) <= 2 &&
               std::abs(got.getBlue() - want.getBlue()) <= 2;
    };
    // On the 26-pixel bar, row 0 is the gradient's top, row 24 its bottom and row 25 the
    // separating line, all sampled mid-width.
    EXPECT_TRUE(near(titled.getPixelAt(200, 0), juce::Colour(255, 242, 182)));
    EXPECT_TRUE(near(titled.getPixelAt(200, 24), juce::Colour(250, 231, 147)));
    EXPECT_TRUE(near(titled.getPixelAt(200, 25), juce::Colour(182, 186, 192)));
    // The titled bar without a link is checked against the stored picture of that name.
    expect_bubble_picture(titled, "messagebar_title");

    bar->setMessage("", "no such object", "https://example.org/help");
    // The link variant has no title, so the picture also shows the layout with the button as a
    // child.
    expect_bubble_picture(picture(), "messagebar_link");
}

} // namespace
