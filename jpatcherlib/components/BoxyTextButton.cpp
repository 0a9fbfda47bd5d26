// The label cell's button: the toolkit's background with the caption in its own font.
#include "jpatcherlib/components/BoxyTextButton.h"

#include <algorithm>

juce::Font BoxyTextButton::getFont() const
{
    // For example, a button 20 pixels high gets a 12-point font, and one 30 pixels high is capped
    // at 15 (0.6 × 30 would be 18).
    return juce::Font("Arial", std::min(0.6f * static_cast<float>(getHeight()), 15.f), juce::Font::bold);
}

void BoxyTextButton::paintButton(juce::Graphics &g, bool highlighted, bool down)
{
    juce::LookAndFeel &lf = getLookAndFeel();
    // The toggle state chooses both the background colour and the text colour.
    const juce::Colour back =
        findColour(getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    lf.drawButtonBackground(g, *this, back, highlighted, down);
    g.setFont(getFont());
    g.setColour(findColour(getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                    .withMultipliedAlpha(isEnabled() ? 1.f : 0.5f));
    // The caption is fitted on one line, centred in the bounds inset by 2 pixels horizontally and
    // 1 vertically; a disabled button draws it at half alpha.
    g.drawFittedText(getButtonText(), getLocalBounds().reduced(2, 1), juce::Justification::centred, 1);
}
