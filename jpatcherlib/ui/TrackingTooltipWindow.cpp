// The application's tooltip window and the tracking functions of the box views.
#include "jpatcherlib/ui/TrackingTooltipWindow.h"

#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/DesktopHooks.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"

namespace {

// The application's single window, made by patcherview_tooltip_start and deleted by
// patcherview_tooltip_stop.
TrackingTooltipWindow *s_tooltipWindow = nullptr;

// update runs every 123 ms, so a tip appears up to one tick after its delay has passed.
constexpr int kTooltipTick = 123;
constexpr int kQuickMovePixels = 12;
// For 500 ms after a tip hides, the next tip shows without waiting for the delay.
constexpr juce::uint32 kReshowWindowMs = 500;
constexpr int kTooltipStyle = juce::ComponentPeer::windowHasDropShadow | juce::ComponentPeer::windowIsTemporary |
                              juce::ComponentPeer::windowIgnoresKeyPresses |
                              juce::ComponentPeer::windowIgnoresMouseClicks;

} // namespace

TrackingTooltipWindow::TrackingTooltipWindow(juce::Component *parent, int delayMs)
    : delay(delayMs), parentComponent(parent)
{
    setAlwaysOnTop(true);
    setOpaque(true);
    // With a parent the window is a hidden child of it; without one, displayTip puts it on the
    // desktop.
    if (parent)
        parent->addChildComponent(this);
    // The timer starts at construction, so update runs from then on, whether tracking is on or
    // off.
    startTimer(kTooltipTick);
}

TrackingTooltipWindow::~TrackingTooltipWindow() { hideTip(); }

void TrackingTooltipWindow::startTracking()
{
    if (isVisible())
        hideTip();
    tracking = true;
}

void TrackingTooltipWindow::stopTracking()
{
    if (isVisible())
        hideTip();
    tracking = false;
}

juce::String TrackingTooltipWindow::tipOf(juce::Component *c)
{
    auto *client = dynamic_cast<juce::TooltipClient *>(c);
    // Components that are not tooltip clients, or that a modal component blocks, give an empty
    // tip, which the lookup and update both treat as no tip.
    if (!client || c->isCurrentlyBlockedByAnotherModalComponent())
        return {};
    return client->getTooltip();
}

juce::Component *TrackingTooltipWindow::getTooltipComponent()
{
    // The special mode must be switched off again after the lookup, or box views would go on
    // answering their whole rectangle to ordinary hit tests.
    BoxComponent::setSpecialHitTestMode(true);
    const auto pos = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    juce::Component *found = DesktopHooks::findAcceptableComponentAt(pos, [](juce::Component &c) {
        return tipOf(&c).isNotEmpty();
    });
    BoxComponent::setSpecialHitTestMode(false);
    return found;
}

void TrackingTooltipWindow::trackMouse(juce::Component *component)
{
    if (component && dynamic_cast<juce::TooltipClient *>(component))
        showFor(*component);
}

void TrackingTooltipWindow::showFor(juce::Component &component)
{
    const juce::String tip = tipOf(&component);
    if (tip.isEmpty())
        return;
    // Recording the component and the tip lets the next update find no change, so it neither
    // redisplays the tip nor restarts the delay.
    lastComponentUnderMouse = &component;
    lastTipUnderMouse = tip;
    displayTip(juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt(), tip);
    repaint();
}

int TrackingTooltipWindow::getDelayFor(juce::Component *component) const
{
    if (auto *client = dynamic_cast<TooltipDelayClient *>(component))
        if (const int own = client->getDelayBeforeTipAppears(); own != 0)
            return own;
    return delay;
}

void TrackingTooltipWindow::displayTip(juce::Point<int> screenPosition, const juce::String &text)
{
    if (tipShowing != text) {
        tipShowing = text;
        repaint();
    }
    juce::Rectangle<int> area;
    // The tip is kept within the parent's local bounds, else within the work area of the display
    // under the pointer, else within a 4000-pixel square around the pointer.
    if (parentComponent) {
        area = parentComponent->getLocalBounds();
    } else if (const auto *display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(screenPosition)) {
        area = display->userArea;
    } else {
        area = {screenPosition.x - 2000, screenPosition.y - 2000, 4000, 4000};
    }
    setBounds(getLookAndFeel().getTooltipBounds(text, screenPosition, area));
    // Only a window without a parent goes on the desktop, and only when it is not already there.
    if (!parentComponent && !isOnDesktop())
        addToDesktop(kTooltipStyle);
    setVisible(true);
    toFront(false);
}

void TrackingTooltipWindow::hideTip()
{
    tipShowing.clear();
    // Taking the window off the desktop means the next displayTip adds it again.
    if (isOnDesktop())
        removeFromDesktop();
    setVisible(false);
}

void TrackingTooltipWindow::update(juce::uint32 now)
{
    auto &desktop = juce::Desktop::getInstance();
    const auto source = desktop.getMainMouseSource();
    // Touch input never gives a component, so no tip follows a finger.
    juce::Component *newComp = source.isTouch() ? nullptr : getTooltipComponent();
    juce::String newTip = newComp ? tipOf(newComp) : juce::String();
    if (hideWhenMouseIsClicked() && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        newTip.clear();
    const bool tipChanged = newTip != lastTipUnderMouse || newComp != lastComponentUnderMouse;
    lastComponentUnderMouse = newComp;
    lastTipUnderMouse = newTip;
    const int clicks = desktop.getMouseButtonClickCounter();
    // A click counts only when hideWhenMouseIsClicked(), that is, while not tracking.
    const bool clicked = clicks > mouseClicks && hideWhenMouseIsClicked();
    mouseClicks = clicks;
    const juce::Point<float> pos = source.getScreenPosition();
    // A move of more than 12 pixels between ticks counts as quick and restarts the delay, like a
    // change of tip.
    const bool movedQuickly = pos.getDistanceFrom(lastMousePos) > kQuickMovePixels;
    lastMousePos = pos;
    if (tipChanged || clicked || movedQuickly)
        lastCompChangeTime = now;

    // Example: with a tip hidden at 1000, a new tip found at 1400 shows at once, because 1400 <
    // 1500.
    if (isVisible() || now < lastHideTime + kReshowWindowMs) {
        if (!newComp || clicked || newTip.isEmpty()) {
            if (isVisible()) {
                lastHideTime = now;
                hideTip();
            }
        } else if (tipChanged) {
            displayTip(pos.roundToInt(), newTip);
        }
    } else if (newTip.isNotEmpty() && newTip != tipShowing &&
               now > lastCompChangeTime + static_cast<juce::uint32>(getDelayFor(newComp))) {
        displayTip(pos.roundToInt(), newTip);
    }
}

void TrackingTooltipWindow::paint(juce::Graphics &g) { getLookAndFeel().drawTooltip(g, tipShowing, getWidth(), getHeight()); }

// ---- the application's window ------------------------------------------------------------------------

void patcherview_tooltip_start()
{
    // Without a display nothing can show a tip.
    if (!s_tooltipWindow && NoxTopLevelWindow::desktopAvailable())
        s_tooltipWindow = new TrackingTooltipWindow(nullptr, 700);
}

void patcherview_tooltip_stop()
{
    // The destructor hides the tip first; while no window exists, the other functions do nothing.
    delete s_tooltipWindow;
    s_tooltipWindow = nullptr;
}

TrackingTooltipWindow *patcherview_tooltip_window() { return s_tooltipWindow; }

void patcherview_start_tooltip_tracking()
{
    if (s_tooltipWindow)
        s_tooltipWindow->startTracking();
}

void patcherview_stop_tooltip_tracking()
{
    if (s_tooltipWindow)
        s_tooltipWindow->stopTracking();
}

void patcherview_set_tooltip_tracking(long flag)
{
    // Unlike startTracking and stopTracking, this leaves a visible tip showing.
    if (s_tooltipWindow)
        s_tooltipWindow->setTracking(flag != 0);
}

long patcherview_get_tooltip_tracking() { return s_tooltipWindow && s_tooltipWindow->isTracking() ? 1 : 0; }

void patcherview_track_tooltip_for_component(juce::Component *component)
{
    if (s_tooltipWindow)
        s_tooltipWindow->trackMouse(component);
}
