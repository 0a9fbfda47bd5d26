/*
 * Shows clue text in a bar: the constructor sets a default 1000×20 size and makes a clue listener
 * for this component; setMessage keeps text only while the bar's window is active; paint draws the
 * look-and-feel's status background, then the text in black inset by the left margin.
 */
#include "jpatcherlib/components/StatusBarComponent.h"

#include "core/kernel/object.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jcluelistener.h"

StatusBarComponent::StatusBarComponent()
    : colour(juce::Colours::lightgrey), font(juce::String::fromUTF8(NoxLookAndFeel::systemFontName()->name), 14.f,
                                             juce::Font::plain)
{
    setBounds(0, 0, 1000, 20);
    clueListener = jcluelistener_new(this);
}

StatusBarComponent::~StatusBarComponent()
{
    if (clueListener)
        object_free(clueListener);
}

juce::String StatusBarComponent::getTooltip() { return text; }

// A 20-pixel bar gives a 14-pixel font; never below 1.
void StatusBarComponent::resized() { font.setHeight((float)juce::jmax(1, getHeight() - verticalMargin)); }

void StatusBarComponent::setMessage(const juce::String &newText)
{
    text = NoxLookAndFeel::isInActiveWindow(this) ? newText : juce::String();
    repaint();
}

void StatusBarComponent::paint(juce::Graphics &g)
{
    auto *laf = dynamic_cast<NoxLookAndFeel *>(&getLookAndFeel());
    // Another look-and-feel paints nothing.
    if (!laf)
        return;
    laf->paintStatusBarBackground(g, getWidth(), getHeight(), false, NoxLookAndFeel::isInActiveWindow(this));
    g.setColour(juce::Colours::black);
    g.setFont(font);
    g.drawText(text, leftMargin, 0, getWidth() - 2 * leftMargin, getHeight(), juce::Justification::centredLeft, true);
}
