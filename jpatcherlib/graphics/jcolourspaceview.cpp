// The saturation/value square. It paints only inside the clip area, in 2 by 2 pixel blocks, and
// repaints only when the hue changed; saturation and value changes only move the marker.
#include "jpatcherlib/graphics/jcolourselector.h"

// The view reads the owner's h, s and v through references, and changes them only by calling the
// owner's setSV.
JColourSpaceView::JColourSpaceView(JColourSelector &o, float &hue, float &sat, float &val, int e)
    : owner(o), h(hue), s(sat), v(val), edge(e)
{
    addAndMakeVisible(marker);
    setMouseCursor(juce::MouseCursor::CrosshairCursor);
}

void JColourSpaceView::paint(juce::Graphics &g)
{
    const int W = getWidth(), H = getHeight(), E = edge;
    const float iw = static_cast<float>(W - 2 * E), ih = static_cast<float>(H - 2 * E);
    if (iw <= 0 || ih <= 0)
        return;
    const auto clip = g.getClipBounds();
    // Starts are rounded down to even and ends are ORed with 1, so 2-by-2 blocks cover the whole
    // clip. For example, a clip from x 5 to 9 draws blocks at 4, 6 and 8.
    const int yEnd = juce::jmin(H - E, clip.getBottom()) | 1;
    const int xEnd = juce::jmin(W - E, clip.getRight()) | 1;
    for (int y = juce::jmax(E, clip.getY()) & ~1; y < yEnd; y += 2) {
        // Value falls from 1 at the top to 0 at the bottom; saturation rises from left to right.
        const float val = juce::jlimit(0.0f, 1.0f, 1.0f - static_cast<float>(y - E) / ih);
        for (int x = juce::jmax(E, clip.getX()) & ~1; x < xEnd; x += 2) {
            const float sat = juce::jlimit(0.0f, 1.0f, static_cast<float>(x - E) / iw);
            g.setColour(juce::Colour(h, sat, val, 1.0f));
            g.fillRect(x, y, 2, 2);
        }
    }
}

void JColourSpaceView::mouseDown(const juce::MouseEvent &e) { mouseDrag(e); }

void JColourSpaceView::mouseDrag(const juce::MouseEvent &e)
{
    const float iw = static_cast<float>(getWidth() - 2 * edge), ih = static_cast<float>(getHeight() - 2 * edge);
    if (iw <= 0 || ih <= 0)
        return;
    // setSV clamps the values, so a drag outside the square pins the marker to the nearest side.
    owner.setSV(static_cast<float>(e.x - edge) / iw, 1.0f - static_cast<float>(e.y - edge) / ih);
}

void JColourSpaceView::resized() { placeMarker(); }

void JColourSpaceView::updateIfNeeded()
{
    // lastHue starts at -1, so the first call always repaints.
    if (lastHue != h) {
        lastHue = h;
        repaint();
    }
    placeMarker();
}

void JColourSpaceView::placeMarker()
{
    const float iw = static_cast<float>(getWidth() - 2 * edge), ih = static_cast<float>(getHeight() - 2 * edge);
    // The marker is 2E wide, so its centre lands at E plus the position, the same mapping that
    // paint uses.
    marker.setBounds(juce::roundToInt(s * iw), juce::roundToInt((1.0f - v) * ih), edge * 2, edge * 2);
}
