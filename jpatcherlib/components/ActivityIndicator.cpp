/*
 * Lights the indicator on each restart and repaints the owner; when the timer fires it goes dark
 * again. paint draws a 7-pixel circle, pale yellow while lit and grey otherwise.
 */
#include "jpatcherlib/components/ActivityIndicator.h"

ActivityIndicator::ActivityIndicator(juce::Component &o) : owner(o) {}

ActivityIndicator::~ActivityIndicator() { stopTimer(); }

void ActivityIndicator::restart()
{
    lit = 1;
    owner.repaint();
    startTimer(litMilliseconds);
}

void ActivityIndicator::timerCallback()
{
    lit = 0;
    owner.repaint();
}

void ActivityIndicator::paint(juce::Graphics &g, int, int height) const
{
    g.setColour(lit ? juce::Colour(255, 230, 128) : juce::Colour(153, 153, 153));
    g.fillEllipse(4.f, (float)(height / 2) - 3.5f, 7.f, 7.f);
}
