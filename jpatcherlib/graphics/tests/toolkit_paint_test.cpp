// The toolkit's GUI library as the drawing layer links it: a component painted into an image,
// with no desktop and no window, gives the pixels it drew.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace {

class TwoColourBox : public juce::Component {
public:
    void paint(juce::Graphics &g) override
    {
        g.fillAll(juce::Colour(0xff102030));
        g.setColour(juce::Colour(0xffff8000));
        g.fillRect(getLocalBounds().removeFromRight(getWidth() / 2));
    }
};

} // namespace

TEST(ToolkitPaint, ComponentPaintsIntoImageWithoutDesktop)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TwoColourBox box;
    box.setBounds(0, 0, 40, 20);

    juce::Image image(juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g(image);
        box.paintEntireComponent(g, true);
    }
    EXPECT_EQ(image.getPixelAt(5, 10).getARGB(), 0xff102030u);
    EXPECT_EQ(image.getPixelAt(35, 10).getARGB(), 0xffff8000u);
    EXPECT_EQ(image.getPixelAt(19, 0).getARGB(), 0xff102030u);
    EXPECT_EQ(image.getPixelAt(20, 19).getARGB(), 0xffff8000u);
}
