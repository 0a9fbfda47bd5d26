/*
 * Paints the bookmarks bar by handing itself to a free helper that draws the look-and-feel's bar
 * background.
 */
#include "jpatcherlib/ui/BookmarksBarComponent.h"

#include "jpatcherlib/components/NoxLookAndFeel.h"

void nox_paint_frame_bar_background(juce::Component &c, juce::Graphics &g)
{
    // Under any other look-and-feel the cast yields null and nothing is painted; the active look
    // follows the component's own window.
    if (auto *laf = dynamic_cast<NoxLookAndFeel *>(&c.getLookAndFeel()))
        laf->paintBarBackground(g, c.getWidth(), c.getHeight(), false, NoxLookAndFeel::isInActiveWindow(&c));
}

BookmarksBarComponent::BookmarksBarComponent(PatcherFrameComponent *f) : frame(f) {}

BookmarksBarComponent::~BookmarksBarComponent() = default;

void BookmarksBarComponent::paint(juce::Graphics &g) { nox_paint_frame_bar_background(*this, g); }
