// The viewport of a canvas (see patcher_viewport.h).
#include "jpatcherlib/ui/PatcherViewport.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/DesktopHooks.h"

namespace {
PatcherViewport::Clock s_clock = nullptr;
} // namespace

void PatcherViewport::setClock(Clock clock) { s_clock = clock; }

juce::uint32 PatcherViewport::now() { return s_clock ? s_clock() : juce::Time::getMillisecondCounter(); }

PatcherViewport::PatcherViewport(PatcherComponent *canvas) : juce::Viewport(juce::String()), owner(canvas)
{
    setWantsKeyboardFocus(false);
}

PatcherViewport::~PatcherViewport()
{
    // Clears the viewed component, which the viewport owns and so deletes.
    setViewedComponent(nullptr);
    stopTimer();
}

void PatcherViewport::setViewPosition(int x, int y)
{
    if (animationEnd != 0) {
        targetX = x;
        targetY = y;
        return;
    }
    juce::Viewport::setViewPosition(x, y);
}

void PatcherViewport::setViewPosition(int x, int y, int ms)
{
    stopTimer();
    animationEnd = 0;
    if (ms <= 0) {
        juce::Viewport::setViewPosition(x, y);
        return;
    }
    // 0 stands for "no animation": a counter that wrapped to 0 is taken one later.
    animationEnd = now() + static_cast<juce::uint32>(ms);
    if (animationEnd == 0)
        animationEnd = 1;
    targetX = x;
    targetY = y;
    startTimer(kTimerInterval);
}

int PatcherViewport::getViewPositionX() const { return animationEnd != 0 ? targetX : juce::Viewport::getViewPositionX(); }

int PatcherViewport::getViewPositionY() const { return animationEnd != 0 ? targetY : juce::Viewport::getViewPositionY(); }

void PatcherViewport::constrainVisibleArea()
{
    if (!keep)
        return;
    const int x = getViewPositionX(), y = getViewPositionY();
    juce::Component *c = getViewedComponent();
    const int cw = c ? c->getWidth() : 0, ch = c ? c->getHeight() : 0;
    const int nx = std::min(std::max(x, 0), std::max(0, cw - getMaximumVisibleWidth()));
    const int ny = std::min(std::max(y, 0), std::max(0, ch - getMaximumVisibleHeight()));
    if (nx != x || ny != y)
        setViewPosition(nx, ny);
}

void PatcherViewport::visibleAreaChanged(const juce::Rectangle<int> &)
{
    if (owner && owner->getView())
        object_method(owner->getView(), gensym("visiblecanvasrectnotify"));
}

void PatcherViewport::timerCallback()
{
    if (animationEnd == 0) { // a tick left over after a jump ended the animation
        stopTimer();
        return;
    }
    // The counter's difference taken as a signed 32-bit value, so that a counter that wrapped
    // between the start and now still gives the time left.
    const auto left = static_cast<juce::int32>(animationEnd - now());
    const long steps = static_cast<long>(left) / kTimerInterval;
    if (steps > 0) {
        const int px = juce::Viewport::getViewPositionX(), py = juce::Viewport::getViewPositionY();
        const double dx = std::nearbyint(static_cast<double>(targetX - px) / static_cast<double>(steps) + 1.5e-8);
        const double dy = std::nearbyint(static_cast<double>(targetY - py) / static_cast<double>(steps) + 1.5e-8);
        if (dx != 0. || dy != 0.) {
            juce::Viewport::setViewPosition(px + static_cast<int>(dx), py + static_cast<int>(dy));
            return;
        }
    }
    juce::Viewport::setViewPosition(targetX, targetY);
    stopTimer();
    animationEnd = 0;
}

void PatcherViewport::paint(juce::Graphics &g)
{
    const ScopedPaintContext nox_ec(this);
    const int w = getMaximumVisibleWidth(), h = getMaximumVisibleHeight();
    if (getWidth() - w < 1 || getHeight() - h < 1)
        return;
    if (auto *lf = dynamic_cast<NoxLookAndFeel *>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        lf->drawViewportCorner(g, w, h, getWidth() - w, getHeight() - h);
}

void PatcherViewport::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    juce::MouseWheelDetails scaled = wheel;
    const float m = jgraphics_getscrollmultiplier();
    // A multiplier that is not a finite number leaves the step as the toolkit makes it, and one
    // beyond +-100 counts as +-100: the toolkit turns the scaled distance into an integer, which
    // an infinite, undefined or huge distance would overflow.
    if (std::isfinite(m)) {
        const float k = std::clamp(m, -100.f, 100.f);
        scaled.deltaX *= k;
        scaled.deltaY *= k;
    }
    juce::Viewport::mouseWheelMove(e, scaled);
}
