// The hue strip: hue 0 at the top to 1 at the bottom, painted one pixel row at a time inside the
// clip area.
#include "jpatcherlib/graphics/jcolourselector.h"

JHueSelectorComp::JHueSelectorComp(JColourSelector &o, float &hue, float &sat, float &val, int e)
    : owner(o), h(hue), s(sat), v(val), edge(e)
{
    addAndMakeVisible(marker);
}

void JHueSelectorComp::paint(juce::Graphics &g)
{
    const int W = getWidth(), H = getHeight(), E = edge;
    // Inner height of the strip between the two edge margins; rows map linearly onto hue over it.
    const float ih = static_cast<float>(H - 2 * E);
    if (ih <= 0 || W - 2 * E <= 0)
        return;
    const auto clip = g.getClipBounds();
    const int top = juce::jmax(E, clip.getY());
    // Only rows inside both the clip and the margins are painted, from the lower bound up; E=5,
    // H=100 paints rows 5…95.
    for (int y = juce::jmin(clip.getBottom(), H - E); y >= top; --y) {
        // Row y gets hue (y−E)/ih: with E=5 and H=100 (ih=90), row 50 gets 45/90 = 0.5.
        g.setColour(juce::Colour(static_cast<float>(y - E) / ih, 1.0f, 1.0f, 1.0f));
        g.fillRect(E, y, W - 2 * E, 1);
    }
}

// A press sets the hue at once, as a drag does.
void JHueSelectorComp::mouseDown(const juce::MouseEvent &e) { mouseDrag(e); }

void JHueSelectorComp::mouseDrag(const juce::MouseEvent &e)
{
    const float ih = static_cast<float>(getHeight() - 2 * edge);
    // The same mapping as paint, not clamped here, so a drag above or below the strip passes a
    // value outside 0…1.
    if (ih > 0)
        owner.setHue(static_cast<float>(e.y - edge) / ih);
}

void JHueSelectorComp::resized() { updateMarker(); }

void JHueSelectorComp::updateMarker()
{
    // The marker is 2·edge high, so its centre is row edge + h·ih, the row painted with hue h;
    // h=0.5, ih=90, edge=5 gives top 45, centre 50.
    marker.setBounds(0, juce::roundToInt(h * static_cast<float>(getHeight() - 2 * edge)), getWidth(), edge * 2);
}
