// The content component of a canvas (see patcher_content_component.h).
#include "jpatcherlib/ui/PatcherContentComponent.h"

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherKeyboardFocusTraverser.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/DesktopHooks.h"

namespace {

// Narrows each double channel to float; juce::Colour::fromFloatRGBA expects every channel in the
// 0..1 range.
juce::Colour to_colour(const t_jrgba &c)
{
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

// The object that shows the view on screen: the view's "getholder" answer when it has that
// method, else the holder it keeps.
t_object *holder_of(t_object *view)
{
    // A null view gives a null holder, which holder_paints treats as a holder that does not paint,
    // so the canvas fills itself.
    if (!view)
        return nullptr;
    // zgetfn checks that the method exists before calling it; a view without "getholder" is read
    // through the t_patcherview layout instead.
    if (zgetfn(view, gensym("getholder")))
        return static_cast<t_object *>(object_method(view, gensym("getholder")));
    return reinterpret_cast<t_patcherview *>(view)->holder;
}

// True when the window behind the canvas already shows the colour.
bool holder_paints(t_object *view, const t_jrgba &colour)
{
    t_object *holder = holder_of(view);
    // All three must hold (a holder exists, it answers "paintsbackground", and the answer is
    // non-zero); otherwise the canvas paints its own background.
    if (!holder || !zgetfn(holder, gensym("paintsbackground"))
        || !object_method(holder, gensym("paintsbackground")))
        return false;
    auto *assoc = zgetfn(holder, gensym("getassoc")) ? static_cast<t_object *>(object_method(holder, gensym("getassoc")))
                                                      : nullptr;
    // A painting holder with no associated object counts as already showing the colour, so paint
    // skips its fill.
    if (!assoc)
        return true;
    t_jrgba c = {0., 0., 0., 0.};
    // When the associated object's "bgcolor" cannot be read, the canvas paints rather than risk
    // showing nothing.
    if (object_attr_getjrgba(assoc, gensym("bgcolor"), &c) != NOX_ERR_NONE)
        return false;
    // The comparison is exact on all four channels; for example, a red of 1.0 against 0.999 counts
    // as different, so the canvas fills.
    return c.red == colour.red && c.green == colour.green && c.blue == colour.blue && c.alpha == colour.alpha;
}

} // namespace

PatcherContentComponent::PatcherContentComponent(PatcherComponent *owner) : canvas(owner)
{
    // Taking keyboard focus lets keyPressed and keyStateChanged reach the canvas, and being a
    // keyboard focus container makes JUCE ask createKeyboardFocusTraverser for the focus order
    // among children.
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
}

// Every child component is deleted here, so whatever is added as a child becomes owned by this
// component.
PatcherContentComponent::~PatcherContentComponent() { deleteAllChildren(); }

void PatcherContentComponent::mouseMove(const juce::MouseEvent &e)
{
    // Each mouse handler holds a mouse event context naming this component for the length of the
    // call, then passes the event on unchanged, so its positions stay relative to this component.
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    canvas->mouseMove(e);
}
void PatcherContentComponent::mouseEnter(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    canvas->mouseEnter(e);
}
void PatcherContentComponent::mouseExit(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    canvas->mouseExit(e);
}
void PatcherContentComponent::mouseDown(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    canvas->mouseDown(e);
}
void PatcherContentComponent::mouseDrag(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    canvas->mouseDrag(e);
}
void PatcherContentComponent::mouseUp(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    canvas->mouseUp(e);
}
void PatcherContentComponent::mouseDoubleClick(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    canvas->mouseDoubleClick(e);
}

std::unique_ptr<juce::ComponentTraverser> PatcherContentComponent::createKeyboardFocusTraverser()
{
    // The traverser is built on the canvas, not on this component, so the canvas's boxes decide
    // the focus order.
    return std::make_unique<PatcherKeyboardFocusTraverser>(canvas);
}

void PatcherContentComponent::paint(juce::Graphics &g)
{
    const ScopedPaintContext nox_ec(this);
    // Opaque white is the starting value, which jpatcher_get_bgcolor may overwrite with the
    // patcher's own colour.
    t_jrgba colour = {1., 1., 1., 1.};
    jpatcher_get_bgcolor(canvas->getPatcher(), &colour);
    // While a snapshot is taken the fill always happens, whatever the holder paints.
    if (!canvas->isTakingSnapshot() && holder_paints(canvas->getView(), colour))
        return;
    g.fillAll(to_colour(colour));
}

void PatcherContentComponent::paintOverChildren(juce::Graphics &g)
{
    if (!canvas->isDragAndDropActive())
        return;
    juce::Rectangle<int> visible = getLocalBounds();
    // Inside a viewport the highlight frames only the scrolled-to area, so it stays on screen
    // however far the content is scrolled.
    if (auto *vp = findParentComponentOfClass<juce::Viewport>())
        visible = vp->getViewArea();
    // A blue frame at 25% opacity and 6 pixels thick, drawn just inside the visible rectangle.
    g.setColour(juce::Colour(0, 0, 205).withAlpha(0.25f));
    g.drawRect(visible, 6);
}

bool PatcherContentComponent::keyPressed(const juce::KeyPress &key)
{
    const ScopedEventContext nox_ec(EventContextType::keyboard, this);
    // The canvas's answer tells JUCE whether the key was used, so an unused key can go on to other
    // components.
    return canvas->keyPressedFromContentComponent(key);
}

bool PatcherContentComponent::keyStateChanged(bool isKeyDown)
{
    const ScopedEventContext nox_ec(EventContextType::keyboard, this);
    return canvas->keyStateChangedFromContentComponent(isKeyDown);
}
