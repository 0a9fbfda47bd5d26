/*
 * Draws the divider and turns horizontal drags into drawer widths. mouseDown takes a snapshot of
 * the drawer's bounds, and each mouseDrag works out a new width from that snapshot and the whole
 * distance dragged since the press, so the drawer's height stays as it was at the press.
 */
#include "jpatcherlib/ui/DividerComponent.h"

#include <algorithm>

#include "jpatcherlib/ui/DrawerComponent.h"
#include "jpatcherlib/ui/DesktopHooks.h"

DividerComponent::DividerComponent(DrawerComponent *d) : drawer(d)
{
    // The height starts at 0; only the width is fixed here, and whoever lays out the frame sets
    // the height.
    setSize(dividerWidth, 0);
    // Neither a click nor a focus pass lands on the divider, so dragging it leaves keyboard focus
    // where it was.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

DividerComponent::~DividerComponent() = default;

void DividerComponent::mouseEnter(const juce::MouseEvent &) { setMouseCursor(juce::MouseCursor::LeftRightResizeCursor); }

void DividerComponent::mouseExit(const juce::MouseEvent &) { setMouseCursor(juce::MouseCursor::NormalCursor); }

void DividerComponent::mouseDown(const juce::MouseEvent &)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    // Without a drawer no snapshot is taken, and mouseDrag returns early anyway.
    if (drawer)
        drawerAtMouseDown = drawer->getBounds();
}

int DividerComponent::drawerWidthForDrag(int startWidth, int dx, int frameWidth)
{
    // The width is the press-time width minus dx, between 0 and frameWidth minus 6. For example,
    // with start 200 in a frame 300 wide, dx −50 gives 250, dx −150 gives 294 (capped), and dx 250
    // gives 0.
    return std::max(0, std::min(startWidth - dx, frameWidth - dividerWidth));
}

void DividerComponent::mouseDrag(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    juce::Component *frame = getParentComponent();
    if (!drawer || !frame)
        return;
    // Measuring from the press-time snapshot, not the current size, means a drag that runs past a
    // limit and comes back returns to the same width.
    drawer->setSize(drawerWidthForDrag(drawerAtMouseDown.getWidth(), e.getDistanceFromDragStartX(), frame->getWidth()),
                    drawerAtMouseDown.getHeight());
}

void DividerComponent::paint(juce::Graphics &g)
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const juce::Colour grey(202, 202, 202);
    g.setGradientFill(juce::ColourGradient(grey, 0.f, 0.f, grey.darker(0.3f), w - 1.f, 0.f, false));
    g.fillAll();
    // The knob is a circle centred in the bar, its radius 40% of the smaller side, filled with a
    // radial gradient from just below the centre.
    const float cx = w * 0.5f, cy = h * 0.5f, r = 0.4f * std::min(w, h);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white, cx + 0.1f * r, cy + r, juce::Colours::black, cx,
                                           cy - 4.f * r, true));
    g.fillEllipse(cx - r, cy - r, 2.f * r, 2.f * r);
}
