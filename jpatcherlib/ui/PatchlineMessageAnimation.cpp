// The dot of the message debugger on a patch cord (see PatchlineMessageAnimation.h).
#include "jpatcherlib/ui/PatchlineMessageAnimation.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "jpatcherlib/ui/PatchlineBadgeComponent.h"
#include "jpatcherlib/ui/PatchlineComponent.h"

namespace {
// Shared by every animation. While it is null, now() reads the toolkit's millisecond counter.
PatchlineMessageAnimation::Clock s_clock = nullptr;
}

void PatchlineMessageAnimation::setClock(Clock clock) { s_clock = clock; }

uint32_t PatchlineMessageAnimation::now() { return s_clock ? s_clock() : juce::Time::getMillisecondCounter(); }

// The animation registers with the cord view so that changes to the cord reach
// changeListenerCallback and refresh the path.
PatchlineMessageAnimation::PatchlineMessageAnimation(PatchlineComponent *view, PatchlineBadgeComponent *b)
    : ZoomableComponent(view->getZoomController()), cordView(view), badge(b)
{
    setInterceptsMouseClicks(false, false);
    cordView->addChangeListener(this);
}

PatchlineMessageAnimation::~PatchlineMessageAnimation()
{
    // The timer is stopped first so that no frame can run while the animation is being torn down.
    // The listener registered in the constructor is then removed.
    stopTimer();
    cordView->removeChangeListener(this);
}

void PatchlineMessageAnimation::updatePath()
{
    // With no cord object, or no path for it, the path stays empty and its length is 0.
    path.clear();
    t_object *cord = cordView->getObject();
    if (auto *p = cord ? static_cast<t_jpath *>(jpatchline_getpath(reinterpret_cast<t_jpatchline *>(cord))) : nullptr)
        if (juce::Path *jp = jgraphics_juce_path_from_path(p))
            path = *jp;
}

float PatchlineMessageAnimation::getStopPoint() const
{
    // The SafePointer turns null once the badge component is deleted, and the dot then stops at
    // mid-cord.
    if (auto *b = badge.getComponent())
        return b->getDistanceAlongPath();
    return path.getLength() * 0.5f;
}

void PatchlineMessageAnimation::startRun(bool fromStart)
{
    updatePath();
    // For example, on a 200-unit cord with no badge, a breakpoint run goes from 0 to 100 and a
    // continue run goes from 100 to 200.
    startDistance = fromStart ? 0.f : getStopPoint();
    endDistance = fromStart ? getStopPoint() : path.getLength();
    startTime = now();
    distance = startDistance;
    looping = fromStart;
    holding = false;
    startTimer(frameInterval);
    // Places the dot at the start distance at once, before the first 20 ms frame.
    updateComponentBounds();
}

void PatchlineMessageAnimation::triggerBreakpointAnimation() { startRun(true); }

void PatchlineMessageAnimation::triggerContinueAnimation() { startRun(false); }

void PatchlineMessageAnimation::timerCallback()
{
    const uint32_t t = now();
    uint32_t elapsed = 0;
    // The 500 ms hold has ended. The run restarts at the start, elapsed stays 0, and the frame
    // rate goes back to 20 ms.
    if (holding) {
        distance = startDistance;
        startTime = t;
        holding = false;
        startTimer(frameInterval);
    } else {
        // Unsigned subtraction gives the right elapsed time even across a wrap of the counter.
        elapsed = t - startTime;
    }
    if (elapsed < static_cast<uint32_t>(runTime)) {
        // Linear interpolation. At 125 ms of 250, with start 0 and end 100, the distance is 50.
        distance = startDistance + (endDistance - startDistance) * static_cast<float>(elapsed) / runTime;
    } else if (!looping) {
        // Nothing of the object may be touched after this.
        delete this;
        return;
    } else {
        holding = true;
        distance = endDistance;
        // The next callback comes after the hold time rather than after a frame.
        startTimer(holdTime);
    }
    updateComponentBounds();
}

void PatchlineMessageAnimation::changeListenerCallback(juce::ChangeBroadcaster *)
{
    updatePath();
    // A looping run follows the badge's new stop point, and the dot jumps there if it is resting.
    // A continue run keeps going to the new end of the cord.
    if (looping) {
        endDistance = getStopPoint();
        if (holding) {
            distance = endDistance;
            updateComponentBounds();
        }
    } else {
        endDistance = path.getLength();
    }
}

void PatchlineMessageAnimation::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    const juce::Point<float> p = path.getPointAlongPath(distance);
    // The bounds are 16 units wide from p.x - 7, and paint fills 12 units from 1. The dot's centre
    // therefore sits at 1 + 6 = 7, which is exactly on the point.
    x = p.x - dotSize / 2.f;
    y = p.y - dotSize / 2.f;
    width = height = dotSize + 2.f;
}

void PatchlineMessageAnimation::paint(juce::Graphics &g, const juce::AffineTransform &transform)
{
    g.addTransform(transform);
    g.setColour(juce::Colour(36, 145, 64).withAlpha(0.7f));
    g.fillEllipse(1.f, 1.f, dotSize - 2.f, dotSize - 2.f);
}
