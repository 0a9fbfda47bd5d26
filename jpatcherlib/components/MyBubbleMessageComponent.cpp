/*
 * Shows text in a bubble that fades and removes itself. The text goes into a TextLayout whose size
 * getContentSize reports, so layoutText has to run before the base class places the bubble. Fades
 * run on the fade timer, which moves alpha a step at a time while paint draws a snapshot image at
 * that alpha. The expiry timer leads to deleteMe, and target events delete the bubble at once. A
 * keeper object, created at the first fade-out, lets toolkit shutdown delete a bubble that is
 * still fading.
 */
#include "jpatcherlib/components/MyBubbleMessageComponent.h"

#include <cmath>

#include "jpatcherlib/components/NoxLookAndFeel.h"

namespace {

// The widest a bubble's text is laid out, whatever it points at.
constexpr float kTextWidth = 250.f;
// The room the activity light takes left of the text.
constexpr int kIndicatorWidth = 11;

} // namespace

// The keeper joins the toolkit's shutdown list on construction; it and the bubble each clear the
// other's pointer before deleting, so neither is deleted twice.
class MyBubbleMessageComponent::FadeOutKeeper : public juce::DeletedAtShutdown {
public:
    explicit FadeOutKeeper(MyBubbleMessageComponent *b) : bubble(b) {}
    ~FadeOutKeeper() override
    {
        if (bubble) {
            bubble->fadeOutKeeper = nullptr;
            delete bubble;
        }
    }
    MyBubbleMessageComponent *bubble;
};

MyBubbleMessageComponent::MyBubbleMessageComponent()
    : textColour(bubble_assistance_text_colour()), font(NoxLookAndFeel::systemFont(13.))
{
}

MyBubbleMessageComponent::~MyBubbleMessageComponent()
{
    // This runs first so that a leftover keeper can no longer delete this bubble at shutdown.
    dropFadeOutKeeper();
    indicator.reset();
    // Removing the listener stops the target from calling back into a deleted bubble.
    if (auto *t = target.getComponent())
        t->removeComponentListener(this);
    target = nullptr;
    stopTimer(fadeTimer);
    stopTimer(expiryTimer);
}

void MyBubbleMessageComponent::setFadeTimes(int fadeInMs, int fadeOutMs)
{
    fadeInTime = fadeInMs;
    fadeOutTime = fadeOutMs;
}

void MyBubbleMessageComponent::setMessageDuration(int ms) { messageDuration = ms; }

void MyBubbleMessageComponent::layoutText(const juce::String &text)
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::centredLeft);
    s.append(text, font, textColour);
    // Lines are wrapped at 250 pixels with balanced lengths, and the layout's own width and height
    // then give the content size.
    layout.createLayoutWithBalancedLineLengths(s, kTextWidth);
}

void MyBubbleMessageComponent::restartIndicator()
{
    if (indicator)
        indicator->restart();
}

void MyBubbleMessageComponent::setText(const juce::String &text)
{
    layoutText(text);
    // Raises the bubble without taking keyboard focus; the new text is drawn centred in the old
    // content rectangle and clipped to it.
    toFront(false);
    repaint();
    restartIndicator();
}

void MyBubbleMessageComponent::showAt(const juce::Rectangle<int> &targetArea, const juce::String &text)
{
    // Layout comes before placement because setPosition asks getContentSize for the size the
    // layout now has.
    layoutText(text);
    setPosition(targetArea);
    fadeIn();
    restartIndicator();
}

void MyBubbleMessageComponent::showAt(int tipX, int tipY, const juce::Rectangle<int> &targetArea,
                                      const juce::String &text)
{
    layoutText(text);
    setPosition(tipX, tipY, targetArea);
    fadeIn();
    restartIndicator();
}

bool MyBubbleMessageComponent::isUncovered(juce::Component &c)
{
    // The last pixel inside each corner: the far corners of the bounds themselves lie outside the
    // target, where a target flush with its window's edge would find nothing of its window.
    const juce::Rectangle<int> r = c.getScreenBounds();
    if (r.isEmpty())
        return false;
    bool clicks = false, childClicks = false;
    getInterceptsMouseClicks(clicks, childClicks);
    // While the bubble takes no clicks, findComponentAt passes over it, so a corner it covers
    // still finds what lies beneath; the old setting is restored afterwards.
    setInterceptsMouseClicks(false, false);
    auto &desktop = juce::Desktop::getInstance();
    // Starts true only for a component on a window; a single corner showing nothing or another
    // window makes it false.
    bool uncovered = c.getPeer() != nullptr;
    for (const juce::Point<int> corner : {r.getTopLeft(), juce::Point<int>(r.getRight() - 1, r.getY()),
                                          juce::Point<int>(r.getX(), r.getBottom() - 1),
                                          juce::Point<int>(r.getRight() - 1, r.getBottom() - 1)}) {
        juce::Component *found = desktop.findComponentAt(corner);
        if (!found || found->getPeer() != c.getPeer())
            uncovered = false;
    }
    setInterceptsMouseClicks(clicks, childClicks);
    return uncovered;
}

void MyBubbleMessageComponent::showAt(juce::Component *newTarget, const juce::String &text)
{
    // The old target is released first so it no longer moves or deletes this bubble.
    if (auto *old = target.getComponent())
        old->removeComponentListener(this);
    target = nullptr;
    // The text changes even when there is no target, and then nothing else happens.
    setText(text);
    if (!newTarget)
        return;
    setPosition(newTarget->getScreenBounds());
    target = newTarget;
    newTarget->addComponentListener(this);
    // The bubble is placed and follows the target either way, but it fades in and starts its
    // countdown only when the program is in front and the target is uncovered.
    if (!juce::Process::isForegroundProcess() || !isUncovered(*newTarget))
        return;
    fadeIn();
    restartIndicator();
    // No countdown starts while the pointer is over the bubble; mouseExit starts it instead.
    if (messageDuration > 0 && !mouseOver)
        startTimer(expiryTimer, messageDuration);
}

void MyBubbleMessageComponent::setUseActivityIndicator(bool on)
{
    // The content width changes with the light, but the bubble is not placed again here.
    if (on && !indicator)
        indicator = std::make_unique<ActivityIndicator>(*this);
    else if (!on && indicator)
        indicator.reset();
}

juce::Image MyBubbleMessageComponent::takeSnapshot()
{
    float scale = 1.f;
    // Taking the snapshot at the window's scale makes it match the window's pixels when drawn
    // back; the scale is 1 without a window.
    if (auto *peer = getPeer())
        scale = (float)peer->getPlatformScaleFactor();
    return createComponentSnapshot(getLocalBounds(), true, scale);
}

void MyBubbleMessageComponent::fadeIn()
{
    if (isVisible() && alpha == 1.0 && targetAlpha == 1.0)
        return;
    // Dropping the snapshot and the delete flag cancels a running fade-out, but the keeper stays.
    snapshot = juce::Image();
    deleteAfterFade = 0;
    if (fadeInTime > 0) {
        // Painted at full strength first (no snapshot held yet), then faded in from nothing.
        alpha = 1.0;
        snapshot = takeSnapshot();
        alpha = 0.0;
        targetAlpha = 1.0;
        // The millisecond counter may wrap, so timerCallback compares the difference rather than
        // the values.
        fadeEnd = juce::Time::getMillisecondCounter() + (uint32_t)fadeInTime;
        startTimer(fadeTimer, fadeInterval);
        setVisible(true);
    } else {
        alpha = targetAlpha = 1.0;
        stopTimer(fadeTimer);
        setVisible(true);
        repaint();
    }
}

void MyBubbleMessageComponent::deleteMe()
{
    if (fadeOutTime > 0 && isVisible()) {
        if (targetAlpha == 0.0)
            return;
        // A fade-in cut short keeps its snapshot and fades down from its current alpha; otherwise
        // a full-strength snapshot is taken without changing the alpha.
        if (!snapshot.isValid()) {
            const double keep = alpha;
            alpha = 1.0;
            snapshot = takeSnapshot();
            alpha = keep;
        }
        targetAlpha = 0.0;
        fadeEnd = juce::Time::getMillisecondCounter() + (uint32_t)fadeOutTime;
        deleteAfterFade = 1;
        if (!fadeOutKeeper)
            fadeOutKeeper = new FadeOutKeeper(this);
        startTimer(fadeTimer, fadeInterval);
        return;
    }
    // Without a fade time, or when hidden, the bubble is already gone on return, and callers must
    // not touch it afterwards.
    delete this;
}

void MyBubbleMessageComponent::dropFadeOutKeeper()
{
    if (fadeOutKeeper) {
        fadeOutKeeper->bubble = nullptr;
        delete fadeOutKeeper;
        fadeOutKeeper = nullptr;
    }
}

double MyBubbleMessageComponent::fadeStep(double from, double to, uint32_t end, uint32_t now, int interval)
{
    // For example, 0 toward 1 with 330 ms left at 33 ms gives 10 steps and 0.1; on the next tick,
    // 297 ms left gives 9 steps and 0.2, so the fade is linear. An interval under 1 counts as 1.
    const uint32_t left = end - now;
    const uint32_t steps = juce::jmax<uint32_t>(1u, left / (uint32_t)juce::jmax(1, interval));
    return juce::jlimit(0.0, 1.0, from + (to - from) / (double)steps);
}

void MyBubbleMessageComponent::timerCallback(int timerId)
{
    if (timerId == expiryTimer) {
        // Once is enough: a bubble kept by a new text gets a new countdown from showAt.
        stopTimer(expiryTimer);
        deleteMe();
        return;
    }
    if (timerId != fadeTimer)
        return;
    const uint32_t now = juce::Time::getMillisecondCounter();
    // Wrap-safe "now is before the fade end".
    if ((int32_t)(fadeEnd - now) > 0) {
        alpha = fadeStep(alpha, targetAlpha, fadeEnd, now, fadeInterval);
        repaint();
        return;
    }
    // At or past the end, alpha lands on the target; a fade-out then deletes the bubble, which
    // must be the last thing done.
    alpha = targetAlpha;
    stopTimer(fadeTimer);
    if (deleteAfterFade) {
        delete this;
        return;
    }
    repaint();
}

void MyBubbleMessageComponent::mouseEnter(const juce::MouseEvent &)
{
    mouseOver = 1;
    // The pointer pauses the countdown, and leaving restarts the whole duration, not just what was
    // left.
    if (messageDuration > 0)
        stopTimer(expiryTimer);
}

void MyBubbleMessageComponent::mouseExit(const juce::MouseEvent &)
{
    mouseOver = 0;
    if (messageDuration > 0)
        startTimer(expiryTimer, messageDuration);
}

void MyBubbleMessageComponent::getContentSize(int &width, int &height)
{
    // Rounding up keeps any fraction of the text from being cut: a width of 123.2 becomes 124, or
    // 135 with the light.
    width = (int)std::ceil(layout.getWidth());
    height = (int)std::ceil(layout.getHeight());
    if (indicator)
        width += kIndicatorWidth;
}

void MyBubbleMessageComponent::paintContent(juce::Graphics &g, int width, int height)
{
    juce::Rectangle<float> area(0.f, 0.f, (float)width, (float)height);
    if (indicator) {
        // The light gets the whole content area, and the text is centred in what is left to its
        // right.
        indicator->paint(g, width, height);
        area = area.withTrimmedLeft((float)kIndicatorWidth);
    }
    layout.draw(g, juce::Rectangle<float>(layout.getWidth(), layout.getHeight()).withCentre(area.getCentre()));
}

void MyBubbleMessageComponent::paint(juce::Graphics &g)
{
    // During a fade the snapshot stands in for live painting; at alpha 1 the bubble and the
    // subclass marks are painted live.
    if (alpha != 1.0 && snapshot.isValid()) {
        g.setOpacity((float)alpha);
        g.drawImage(snapshot, getLocalBounds().toFloat());
        return;
    }
    MyBubbleComponent::paint(g);
    paintExtraContent(g);
}

void MyBubbleMessageComponent::paintExtraContent(juce::Graphics &) {}

void MyBubbleMessageComponent::updatePosition()
{
    if (auto *t = target.getComponent())
        setPosition(t->getScreenBounds());
}

void MyBubbleMessageComponent::componentMovedOrResized(juce::Component &, bool, bool) { updatePosition(); }

void MyBubbleMessageComponent::componentBeingDeleted(juce::Component &c)
{
    // This is also reached when the target is hidden or leaves the screen; the bubble is then
    // deleted at once, without a fade, and nothing may use it afterwards.
    c.removeComponentListener(this);
    target = nullptr;
    delete this;
}

void MyBubbleMessageComponent::componentVisibilityChanged(juce::Component &c)
{
    if (!c.isVisible())
        componentBeingDeleted(c);
}

void MyBubbleMessageComponent::componentParentHierarchyChanged(juce::Component &c)
{
    if (!c.isShowing())
        componentBeingDeleted(c);
}
