// The clipped-to-path component, its hidden holder and the holder's window-less peer (see
// ClippedToPathComponent.h).
#include "jpatcherlib/components/ClippedToPathComponent.h"

#include <algorithm>

#ifdef NOX_UBSAN_SUPPRESSIONS
// Builds checked for undefined behaviour read the suppressions file (cmake/ubsan.supp) that names
// this file's peer class: the toolkit's X11 peer views every visible desktop peer above its own
// window as an X11 peer, this one included (see ClippedToPathPeer::beyond). Only programs holding
// the clipped component get it; UBSAN_OPTIONS given at run time still comes after and wins.
extern "C" const char *__ubsan_default_options() { return "suppressions=" NOX_UBSAN_SUPPRESSIONS; }
#endif

// ---- the holder ----

PeerHolderComp::PeerHolderComp(ClippedToPathComponent &o) : owner(o) { setVisible(true); }

PeerHolderComp::~PeerHolderComp() = default;

void PeerHolderComp::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel)
{
    if (juce::Component *parent = owner.getParentComponent())
        parent->mouseWheelMove(e.getEventRelativeTo(parent), wheel);
}

juce::ComponentPeer *PeerHolderComp::createNewPeer(int, void *) { return new ClippedToPathPeer(*this, owner); }

// ---- the peer ----

ClippedToPathPeer::ClippedToPathPeer(juce::Component &holder, ClippedToPathComponent &o)
    : juce::ComponentPeer(holder, 0), owner(o)
{
}

ClippedToPathPeer::~ClippedToPathPeer() = default;

juce::Rectangle<int> ClippedToPathPeer::getBounds() const
{
    return owner.getScreenBounds();
}

juce::Point<float> ClippedToPathPeer::localToGlobal(juce::Point<float> relativePosition)
{
    return owner.localPointToGlobal(relativePosition);
}

juce::Point<float> ClippedToPathPeer::globalToLocal(juce::Point<float> screenPosition)
{
    return owner.getLocalPoint(nullptr, screenPosition);
}

// The path decides: the toolkit's search of windows under the mouse sees the path's shape.
bool ClippedToPathPeer::contains(juce::Point<int> localPos, bool) const
{
    return owner.hitTest(localPos.x, localPos.y);
}

bool ClippedToPathPeer::isFocused() const { return owner.hasKeyboardFocus(true); }

void ClippedToPathPeer::grabFocus()
{
    if (juce::ComponentPeer *real = owner.getPeer())
        real->grabFocus();
}

// The toolkit keeps this call to peers themselves, and the X11 peer has no text input panel to
// show: nothing to pass on.
void ClippedToPathPeer::textInputRequired(juce::Point<int>, juce::TextInputTarget &) {}

void ClippedToPathPeer::repaint(const juce::Rectangle<int> &area) { owner.repaint(area); }

// ---- the clipped component ----

ClippedToPathComponent::ClippedToPathComponent() : holder(std::make_unique<PeerHolderComp>(*this))
{
    holder->addToDesktop(0, nullptr);
    peer = holder->getPeer();
    resized();
}

ClippedToPathComponent::~ClippedToPathComponent()
{
    if (content && content->getParentComponent() == holder.get())
        holder->removeChildComponent(content);
    peer = nullptr;
    holder.reset();
}

void ClippedToPathComponent::setClippingPath(const juce::Path &path)
{
    clippingPath = path;
    rim.clear();
    juce::PathStrokeType(rimThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath(rim, clippingPath);
    repaint();
}

void ClippedToPathComponent::setContentComponent(juce::Component *component)
{
    if (content && content->getParentComponent() == holder.get())
        holder->removeChildComponent(content);
    content = component;
    if (content) {
        holder->addAndMakeVisible(content);
        resized();
    }
}

bool ClippedToPathComponent::isComponentContentComponentOrHolderComponent(const juce::Component *component) const
{
    return component && (component == content.getComponent() || component == holder.get());
}

void ClippedToPathComponent::forward(const juce::MouseEvent &e)
{
    if (!peer)
        return;
    // The holder has this component's size and screen place, so a point here is the same there.
    const juce::Point<float> at = e.getEventRelativeTo(this).position;
    peer->handleMouseEvent(forwardedSourceType, at, juce::ModifierKeys::currentModifiers,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           e.eventTime.toMilliseconds());
}

void ClippedToPathComponent::mouseMove(const juce::MouseEvent &e) { forward(e); }
void ClippedToPathComponent::mouseEnter(const juce::MouseEvent &e) { forward(e); }
void ClippedToPathComponent::mouseExit(const juce::MouseEvent &e) { forward(e); }
void ClippedToPathComponent::mouseDown(const juce::MouseEvent &e) { forward(e); }
void ClippedToPathComponent::mouseDrag(const juce::MouseEvent &e) { forward(e); }
void ClippedToPathComponent::mouseUp(const juce::MouseEvent &e) { forward(e); }

void ClippedToPathComponent::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel)
{
    if (!peer) {
        juce::Component::mouseWheelMove(e, wheel);
        return;
    }
    peer->handleMouseWheel(forwardedSourceType, e.getEventRelativeTo(this).position, e.eventTime.toMilliseconds(),
                           wheel);
}

bool ClippedToPathComponent::hitTest(int x, int y)
{
    return juce::Component::hitTest(x, y) && clippingPath.contains(static_cast<float>(x), static_cast<float>(y), 1.f);
}

void ClippedToPathComponent::paint(juce::Graphics &g)
{
    if (holder->getWidth() <= 0 || holder->getHeight() <= 0)
        return;
    // The holder paints straight into the path's clip region (antialiased at its edge): no image
    // to make, clear and fill the path with on every paint.
    {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(clippingPath);
        holder->paintEntireComponent(g, true);
    }
    g.setColour(juce::Colours::grey);
    g.fillPath(rim);
}

void ClippedToPathComponent::resized()
{
    holder->setSize(getWidth(), getHeight());
    if (content)
        content->setBounds(holder->getLocalBounds());
}
