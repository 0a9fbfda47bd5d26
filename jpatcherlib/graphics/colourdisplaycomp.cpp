// The preview of the selector's colour; dragging it drags the colour to other windows.
#include "jpatcherlib/graphics/jcolourselector.h"

namespace {
// This callback turns a colour's four float components into the drag description. It stays null
// until colourselector_setdragdescriber is called, and mouseDrag starts no drag while it is null.
ColourDragDescriber s_describer = nullptr;
}

void colourselector_setdragdescriber(ColourDragDescriber fn) { s_describer = fn; }
ColourDragDescriber colourselector_getdragdescriber() { return s_describer; }

ColourDisplayComp::ColourDisplayComp(JColourSelector &o) : owner(o) {}

void ColourDisplayComp::paint(juce::Graphics &g)
{
    const juce::Colour c = owner.getCurrentColour();
    // Both checker colours have the current colour laid over them, with 10-pixel cells. A
    // translucent colour lets the pattern show through; an opaque one covers it.
    g.fillCheckerBoard(getLocalBounds().toFloat(), 10.0f, 10.0f, juce::Colour(0xffdddddd).overlaidWith(c),
                       juce::Colours::white.overlaidWith(c));
}

void ColourDisplayComp::mouseDrag(const juce::MouseEvent &e)
{
    // Reset first so that every early return below leaves dragStarted false.
    dragStarted = false;
    auto *container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    // No drag starts without a drag-container ancestor or a describer, and none starts while
    // another drag is still active.
    if (!container || !s_describer || container->isDragAndDropActive())
        return;
    const juce::Colour c = owner.getCurrentColour();
    juce::Image image(juce::Image::ARGB, 16, 16, true);
    {
        juce::Graphics g(image);
        g.fillAll(c);
        g.setColour(juce::Colours::black);
        g.drawRect(0, 0, 16, 16, 1);
    }
    image.multiplyAllAlphas(0.9f);
    // This is the offset from the current mouse position back to the press point, so the drag
    // image keeps its place relative to where the press began.
    const juce::Point<int> offset = e.getMouseDownPosition() - e.getPosition();
    container->startDragging(s_describer(c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()), this,
                             juce::ScaledImage(image), true, &offset);
    dragStarted = true;
}
