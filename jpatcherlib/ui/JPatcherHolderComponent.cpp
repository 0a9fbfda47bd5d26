// The palette holder's window (see JPatcherHolderComponent.h).
#include "jpatcherlib/ui/JPatcherHolderComponent.h"

#include <cmath>

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/PatcherClickScreen.h"
#include "jpatcherlib/ui/PatcherComponent.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// True only for a non-null object whose class has a method for the message; each optional message
// below is guarded this way, so an object without it is skipped.
bool answers(t_object *o, const char *message) { return o && zgetfn(o, S(message)); }

} // namespace

JPatcherHolderComponent::JPatcherHolderComponent(t_object *pv, t_object *tv, t_object *po)
    : RoundedResizableWindow("PatcherHolder", false), paletteView(pv), targetView(tv), paletteObject(po)
{
    setLookAndFeel(nullptr); // the application's look-and-feel, the toolkit's default
    juce::Component *pc = nullptr;
    if (answers(paletteView, "patchercomponent"))
        object_method(paletteView, S("patchercomponent"), &pc);
    // Without a patcher component from the view, the window has no content and no click screen, so
    // keyPressed returns false.
    if (auto *canvas = dynamic_cast<PatcherComponent *>(pc)) {
        clickScreen = new PatcherClickScreen(this, targetView, paletteView, paletteObject, canvas);
        setContentNonOwned(canvas, false);
    }
    setAlwaysOnTop(true);
    setWantsKeyboardFocus(true);
    if (NoxTopLevelWindow::desktopAvailable())
        addToDesktop(getDesktopWindowStyleFlags());

    char options = 0;
    if (answers(paletteObject, "holderoptions"))
        object_method(paletteObject, S("holderoptions"), &options);
    // The options are bits: 1 makes the window resizable and 4 gives it its own constrainer; for
    // example, 5 does both.
    if (options & 1)
        setResizable(true, true);
    if (options & 4) {
        ownConstrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
        setConstrainer(ownConstrainer.get());
    }
    // The first entry stays -1 unless the palette object fills it, so -1 there means no limits are
    // applied.
    double limits[4] = {-1., 0., 0., 0.};
    if (answers(paletteObject, "resizelimits"))
        object_method(paletteObject, S("resizelimits"), limits);
    if (limits[0] != -1.) {
        int l[4];
        // Non-finite values become 0, and the others are clamped to ±1e7 and rounded half up:
        // 199.5 gives 200 and -2.5 gives -2.
        for (int i = 0; i < 4; i++)
            l[i] = std::isfinite(limits[i]) ? static_cast<int>(std::floor(juce::jlimit(-1e7, 1e7, limits[i]) + 0.5)) : 0;
        if (ownConstrainer)
            ownConstrainer->setSizeLimits(l[0], l[1], l[2], l[3]);
        else
            setResizeLimits(l[0], l[1], l[2], l[3]);
    }
}

JPatcherHolderComponent::~JPatcherHolderComponent()
{
    dismissing = true; // nothing is told while the window goes
    if (isCurrentlyModal(false))
        exitModalState(0);
    releasePatcherComponent();
    // The constrainer pointer is cleared before the owned constrainer member is destroyed after
    // this body.
    setConstrainer(nullptr);
    removeFromDesktop();
}

void JPatcherHolderComponent::releasePatcherComponent()
{
    // A click screen already deleted with the patcher component leaves the pointer null, and
    // deleting null does nothing.
    delete clickScreen.getComponent();
    clickScreen = nullptr;
    if (getContentComponent())
        clearContentComponent(); // not owned: the view keeps its patcher component
}

// ---- showing, hiding, dismissing ------------------------------------------------------------------------

void JPatcherHolderComponent::showPalette()
{
    if (clickScreen)
        clickScreen->reset();
    setVisible(true);
    // Without a desktop the window is only marked visible, with no peer, focus or modal state.
    if (!NoxTopLevelWindow::desktopAvailable())
        return;
    addToDesktop(getDesktopWindowStyleFlags());
    toFront(true);
    grabKeyboardFocus();
    // Modal with keyboard focus, no callback, and not deleted when the modal state ends.
    enterModalState(true, nullptr, false);
}

void JPatcherHolderComponent::hidePalette()
{
    if (paletteView)
        patcherview_set_visible(paletteView, 0);
    setVisible(false);
    removeFromDesktop();
}

void JPatcherHolderComponent::tellTarget()
{
    if (answers(targetView, "showtarget"))
        object_method(targetView, S("showtarget"));
}

void JPatcherHolderComponent::dismiss()
{
    // A handler of invisaction may delete this window, so each later step runs only while the
    // window still exists.
    juce::Component::SafePointer<juce::Component> alive(this);
    if (answers(paletteObject, "invisaction"))
        object_method(paletteObject, S("invisaction"));
    if (alive && paletteView)
        patcherview_set_visible(paletteView, 0);
    if (alive)
        tellTarget();
}

void JPatcherHolderComponent::inputAttemptWhenModal()
{
    juce::Component::SafePointer<juce::Component> alive(this);
    // Raised so that the focus loss from hiding does not reach focusOfChildComponentChanged and
    // send invisaction; it is put back only if the window survived.
    dismissing = true;
    exitModalState(0);
    hidePalette();
    if (!alive)
        return;
    tellTarget();
    if (alive)
        dismissing = false;
}

void JPatcherHolderComponent::focusOfChildComponentChanged(FocusChangeType)
{
    // Nothing happens while dismissing, while hidden, or while the focus is still in this window
    // or one of its children.
    if (dismissing || !isVisible() || hasKeyboardFocus(true))
        return;
    juce::Component::SafePointer<juce::Component> alive(this);
    if (isCurrentlyModal(false))
        exitModalState(0);
    if (answers(paletteObject, "invisaction"))
        object_method(paletteObject, S("invisaction"));
    if (alive)
        hidePalette();
    if (alive)
        tellTarget();
}

void JPatcherHolderComponent::focusGained(FocusChangeType) {}

void JPatcherHolderComponent::focusLost(FocusChangeType cause) { focusOfChildComponentChanged(cause); }

bool JPatcherHolderComponent::keyPressed(const juce::KeyPress &key)
{
    return clickScreen ? clickScreen->keyPressed(key) : false;
}

int JPatcherHolderComponent::getDesktopWindowStyleFlags() const
{
    return RoundedResizableWindow::getDesktopWindowStyleFlags() &
           ~(juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow);
}

juce::Colour JPatcherHolderComponent::getBackgroundColor()
{
    t_object *patcher = paletteView ? patcherview_get_patcher(paletteView) : nullptr;
    // Starts at the same half-transparent black that is returned when there is no patcher or the
    // colour cannot be read.
    t_jrgba c = {0., 0., 0., 0.5};
    if (!patcher || jpatcher_get_bgcolor(patcher, &c) != NOX_ERR_NONE)
        return juce::Colours::black.withAlpha(0.5f);
    // Each channel is clamped to 0..1, and a non-finite value is read as 0; for example, 1.3 gives
    // 1.
    auto unit = [](double v) { return static_cast<float>(std::isfinite(v) ? juce::jlimit(0., 1., v) : 0.); };
    return juce::Colour::fromFloatRGBA(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}
