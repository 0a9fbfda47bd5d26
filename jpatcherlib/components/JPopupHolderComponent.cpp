// The pop-up holder's window component (see JPopupHolderComponent.h).
#include "jpatcherlib/components/JPopupHolderComponent.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "system/childwindow.h"

namespace {

// A pop-up that keeps this much of itself on the usable area is left where it is.
constexpr int kOnScreenMargin = 20;
// The gap between an anchor and a pop-up pushed beside it.
constexpr int kAnchorGap = 5;

// The message gets the address of c to fill in. When the view is null, nothing is sent and the
// result is null; when nothing fills c, the result stays null.
juce::Component *askComponent(t_object *view, const char *message)
{
    juce::Component *c = nullptr;
    if (view)
        object_method(view, gensym(message), &c);
    return c;
}

} // namespace

JPopupHolderComponent::JPopupHolderComponent(t_object *view) : ownerView(view)
{
    setOpaque(false);
    // clipToPath is still 0 here, so the first content is added directly. Clipping only takes
    // effect on a later setPatcherComponent.
    setPatcherComponent(askComponent(ownerView, "patchercomponent"));
    setWantsKeyboardFocus(false);
    contentArea = askComponent(ownerView, "patchercontentcomponent");
    // Presses on the patcher's background reach mouseDown and mouseDrag, which is how the
    // background drag works.
    if (contentArea)
        contentArea->addMouseListener(this, false);
}

JPopupHolderComponent::~JPopupHolderComponent()
{
    // Modal state is left before teardown. The SafePointers are null if the view already deleted
    // those components.
    if (isCurrentlyModal(false))
        exitModalState(0);
    if (contentArea)
        contentArea->removeMouseListener(this);
    if (clickScreen)
        clickScreen->removeMouseListener(this);
    clickScreen.reset();
    follower.reset();
    if (content && content->getParentComponent() == this)
        removeChildComponent(content);
    if (clipped)
        clipped->setContentComponent(nullptr);
    clipped.reset();
}

void JPopupHolderComponent::setPatcherComponent(juce::Component *component)
{
    // The old content is only unparented, not deleted. The clipped wrapper is rebuilt on every
    // call, so a clipToPath change applies from the next call.
    if (content && content->getParentComponent() == this)
        removeChildComponent(content);
    if (clipped) {
        clipped->setContentComponent(nullptr);
        clipped.reset();
    }
    if (component) {
        if (clipToPath) {
            clipped = std::make_unique<ClippedToPathComponent>();
            clipped->setContentComponent(component);
            addAndMakeVisible(clipped.get());
        } else {
            addAndMakeVisible(component);
        }
        // The click screen stays over the content.
        if (clickScreen)
            clickScreen->toFront(false);
    }
    // With a null component, content becomes null and resized then lays out only the click screen.
    content = component;
    resized();
}

void JPopupHolderComponent::followComponent(juce::Component *component)
{
    // Any previous follower is destroyed before the new one is made.
    follower.reset();
    if (component)
        follower = std::make_unique<WindowFollower>(this, component, WindowFollower::left | WindowFollower::bottom);
}

void JPopupHolderComponent::vis(bool m)
{
    setVisible(true);
    addToDesktop(juce::ComponentPeer::windowIgnoresKeyPresses);
    if (follower && follower->getFollowed())
        AssociateWithParent(this, follower->getFollowed());
    modal = m ? 1 : 0;
    // The modal state is entered only once, however often vis is called.
    if (modal && !isCurrentlyModal(false))
        enterModalState(true);
}

void JPopupHolderComponent::invis()
{
    // hiding makes a nested call during this sequence return at once.
    if (hiding)
        return;
    hiding = true;
    // Hidden by a message while modal: the modal state would otherwise block all other input.
    if (isCurrentlyModal(false))
        exitModalState(0);
    modal = 0;
    if (ownerView)
        patcherview_set_visible(ownerView, 0);
    DisassociateFromParent(this);
    removeFromDesktop();
    setVisible(false);
    hiding = false;
}

t_rect JPopupHolderComponent::getrect() const
{
    // Example: screen bounds (100,100,200,150) with thickness 3 give (103,103,194,144).
    const juce::Rectangle<int> b = getScreenBounds();
    const double t = borderThickness;
    return {b.getX() + t, b.getY() + t, b.getWidth() - 2. * t, b.getHeight() - 2. * t};
}

void JPopupHolderComponent::setrect(const t_rect &r)
{
    // Non-finite input is ignored entirely.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return;
    // Values are clamped to ±1e7 before the int conversion. floor(v + 0.5) rounds halves up: 2.5
    // becomes 3 and -2.5 becomes -2.
    const auto round = [](double v) { return static_cast<int>(std::floor(juce::jlimit(-1e7, 1e7, v) + 0.5)); };
    const double t = borderThickness;
    // Example: (103,103,194,144) with t 3 gives (100,100,200,150). A negative size ends up as 0.
    setBounds(round(r.x - t), round(r.y - t), std::max(0, round(r.width + 2. * t)), std::max(0, round(r.height + 2. * t)));
}

void JPopupHolderComponent::setupClickScreenComponent()
{
    // The screen is created only when blocking is wanted and is never destroyed here. Turning
    // blocking off only stops it from taking clicks.
    if (!clickScreen && clickScreenBlocksMouse) {
        clickScreen = std::make_unique<juce::Component>();
        addAndMakeVisible(clickScreen.get());
        clickScreen->addMouseListener(this, false);
    }
    if (clickScreen) {
        clickScreen->setInterceptsMouseClicks(clickScreenBlocksMouse != 0, false);
        resized();
    }
}

void JPopupHolderComponent::setClickScreenShouldBlockMouse(bool on)
{
    clickScreenBlocksMouse = on ? 1 : 0;
    setupClickScreenComponent();
}

void JPopupHolderComponent::setBorderThickness(float t)
{
    borderThickness = t;
    // The content inset is derived from the thickness, so the children are laid out again.
    resized();
    repaint();
}

void JPopupHolderComponent::setBorderCornerSize(float size)
{
    cornerSize = size;
    repaint();
}

void JPopupHolderComponent::setBorderColour(juce::Colour c)
{
    borderColour = c;
    repaint();
}

juce::Colour JPopupHolderComponent::getBackgroundColor() const
{
    t_object *patcher = ownerView ? patcherview_get_patcher(ownerView) : nullptr;
    t_jrgba c = {0., 0., 0., 0.5};
    // On failure, or with no patcher, the colour is black at alpha 0.5.
    if (!patcher || jpatcher_get_bgcolor(patcher, &c) != NOX_ERR_NONE)
        return juce::Colours::black.withAlpha(0.5f);
    // Channels are clamped to 0..1, and non-finite channels become 0.
    auto unit = [](double v) { return static_cast<float>(std::isfinite(v) ? juce::jlimit(0., 1., v) : 0.); };
    return juce::Colour::fromFloatRGBA(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

juce::Rectangle<int> JPopupHolderComponent::placeUnder(juce::Rectangle<int> bounds, juce::Rectangle<int> anchor)
{
    // Example: anchor (100,20,40,30) with a width of 200 gives x = 100 + 20 - 100 = 20 and y = 50.
    return bounds.withPosition(anchor.getX() + anchor.getWidth() / 2 - bounds.getWidth() / 2, anchor.getBottom());
}

juce::Rectangle<int> JPopupHolderComponent::keepOnScreen(juce::Rectangle<int> area, juce::Rectangle<int> bounds,
                                                         const juce::Rectangle<int> *anchor)
{
    // Example: with area (0,0,1000,800), bounds (990,100,200,100) shrink to (1010,120,160,60),
    // which misses the area, so x becomes 1000 - 200 = 800.
    if (area.intersects(bounds.reduced(kOnScreenMargin)))
        return bounds;
    int x = bounds.getX(), y = bounds.getY();
    const int w = bounds.getWidth(), h = bounds.getHeight();
    if (x + w > area.getRight())
        x = area.getRight() - w;
    // The left and top clamps run after the right and bottom ones, so a pop-up larger than the
    // area keeps its top-left on the area.
    if (x < area.getX())
        x = area.getX();
    if (y + h > area.getBottom())
        y = area.getBottom() - h;
    if (y < area.getY())
        y = area.getY();
    juce::Rectangle<int> moved(x, y, w, h);
    if (anchor && anchor->intersects(moved))
        moved.setX(anchor->getRight() + kAnchorGap + w < area.getRight() ? anchor->getRight() + kAnchorGap
                                                                           : anchor->getX() - kAnchorGap - w);
    return moved;
}

juce::Rectangle<int> JPopupHolderComponent::usableAreaAt(juce::Point<int> screen)
{
    const juce::Displays::Display *d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(screen);
    // With no display, the result is an empty rectangle.
    if (!d)
        return {};
    return d->totalArea.getIntersection(d->userArea);
}

void JPopupHolderComponent::mouseDown(const juce::MouseEvent &)
{
    if (follower)
        if (juce::Component *followed = follower->getFollowed())
            followed->toFront(true);
    // The window position at the press is the base for the drag offset. This runs for presses on
    // the background and the click screen too, through the mouse listeners.
    dragOriginX = getX();
    dragOriginY = getY();
}

// Measured on the screen: the pop-up moving under the pointer does not change the offset.
void JPopupHolderComponent::mouseDrag(const juce::MouseEvent &e)
{
    if (!canDragBackground)
        return;
    const juce::Point<int> offset = (e.getScreenPosition() - e.getMouseDownScreenPosition());
    setTopLeftPosition(dragOriginX + offset.x, dragOriginY + offset.y);
}

bool JPopupHolderComponent::hitTest(int x, int y)
{
    if (!juce::Component::hitTest(x, y))
        return false;
    // With a clipped content, only points inside its clip count, tested in its own coordinates.
    return !clipped || clipped->hitTest(x - clipped->getX(), y - clipped->getY());
}

void JPopupHolderComponent::paint(juce::Graphics &g)
{
    // With a clipped content nothing is painted, so only the ellipse shows.
    if (clipped)
        return;
    const juce::Colour bg = getBackgroundColor();
    const juce::Rectangle<float> all = getLocalBounds().toFloat();
    if (bg.getAlpha() != 0) {
        g.setColour(bg);
        g.fillRoundedRectangle(all, cornerSize);
    }
    const float t = borderThickness;
    if (t > 0.f && borderColour.getAlpha() != 0) {
        g.setColour(borderColour);
        // The stroke is centred t/2 inside the edge so all of it lies within the bounds: with t 3,
        // it runs at 1.5 and spans width - 3.
        g.drawRoundedRectangle(t / 2.f, t / 2.f, all.getWidth() - t, all.getHeight() - t, cornerSize, t);
    }
}

void JPopupHolderComponent::resized()
{
    // Example: a thickness of 3 with bounds 200x150 gives inner (3,3,194,144).
    const int inset = juce::roundToInt(borderThickness);
    const juce::Rectangle<int> inner = getLocalBounds().reduced(inset);
    if (clipped) {
        // The ellipse fits the clipped component, which lies inside the border, so that the
        // whole rim shows.
        juce::Path ellipse;
        // Example: an inner area of 194x144 gives an ellipse of 187x137 at (3,3).
        ellipse.addEllipse(3.f, 3.f, static_cast<float>(std::max(0, inner.getWidth() - 7)),
                          static_cast<float>(std::max(0, inner.getHeight() - 7)));
        clipped->setClippingPath(ellipse);
        clipped->setBounds(inner);
    } else if (content) {
        content->setBounds(inner);
    }
    if (clickScreen)
        clickScreen->setBounds(inner);
}

void JPopupHolderComponent::inputAttemptWhenModal()
{
    if (!modal)
        return;
    // modal is cleared first, so a repeated attempt does nothing; invis then sees no modal state
    // and hides the window.
    modal = 0;
    exitModalState(0);
    invis();
}

bool JPopupHolderComponent::canModalEventBeSentToComponent(const juce::Component *target)
{
    // Without a clipped content, every event outside goes to inputAttemptWhenModal.
    if (!clipped || !target)
        return false;
    const juce::Component *holder = clipped->getHolderComponent();
    return target == holder || (holder && holder->isParentOf(target));
}
