// The rounded borderless window (see RoundedResizableWindow.h).
#include "jpatcherlib/ui/RoundedResizableWindow.h"

#include "jpatcherlib/ui/DesktopHooks.h"

RoundedResizableWindow::RoundedResizableWindow(const juce::String &name, bool addToDesktop)
    : juce::ResizableWindow(name, juce::Colours::white.withAlpha(0.4f), addToDesktop)
{
    // The window is not opaque, so whatever lies outside the rounded rectangle shows through.
    setOpaque(false);
}

RoundedResizableWindow::~RoundedResizableWindow() = default;

void RoundedResizableWindow::paint(juce::Graphics &g)
{
    const ScopedPaintContext nox_ec(this);
    // The fill uses the subclass's colour rather than the toolkit background given to the base.
    g.setColour(getBackgroundColor());
    g.fillRoundedRectangle(getLocalBounds().toFloat(), cornerSize);
    if (!isFullScreen())
        getLookAndFeel().drawResizableWindowBorder(g, getWidth(), getHeight(), getBorderThickness(), *this);
}

void RoundedResizableWindow::resized()
{
    // The base lays out its parts first; the corner is moved afterwards. In a 400 by 300 window
    // the 18-unit corner goes to (376, 276).
    juce::ResizableWindow::resized();
    // Inside the rounded corner rather than on it.
    if (resizableCorner)
        resizableCorner->setBounds(getWidth() - 24, getHeight() - 24, 18, 18);
}
