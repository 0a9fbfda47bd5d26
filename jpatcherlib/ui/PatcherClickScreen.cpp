// The palette's input layer (see PatcherClickScreen.h).
#include "jpatcherlib/ui/PatcherClickScreen.h"

#include <cmath>

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/DesktopHooks.h"
#include "jpatcherlib/ui/JPatcherHolderComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PrototypeButtonComponent.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Rounds halves up.
int round_up(double v) { return static_cast<int>(std::floor(v + 0.5)); }

bool is_number(const t_atom &a) { return atom_gettype(&a) == atomtype_long || atom_gettype(&a) == atomtype_float; }

// Anything but a number counts as 0, so a symbol or object answer means no action where a number
// is expected.
t_atom_long number_of(const t_atom &a) { return is_number(a) ? atom_getlong(&a) : 0; }

} // namespace

PatcherClickScreen::PatcherClickScreen(JPatcherHolderComponent *h, t_object *tv, t_object *pv, t_object *po,
                                       PatcherComponent *pc)
    : targetView(tv), holder(h), paletteObject(po), paletteView(pv), patcherComponent(pc)
{
    // Kept in front of the canvas's other children, including any added after it, so this layer is
    // the first to see the mouse.
    setAlwaysOnTop(true);
    setInterceptsMouseClicks(true, true);
    // Keys reach the holder window, which passes them here: a click must not move the focus here.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    pc->addAndMakeVisible(this);
    // Covers the whole canvas; the listener added next keeps it covering as the canvas moves or
    // resizes.
    setBounds(0, 0, pc->getWidth(), pc->getHeight());
    pc->addComponentListener(this);
}

PatcherClickScreen::~PatcherClickScreen()
{
    // The button, a child of this layer, is deleted before the layer's own destruction begins.
    prototypeButton.reset();
    // The SafePointer is null when the canvas went first; there is no listener to remove then.
    if (patcherComponent)
        patcherComponent->removeComponentListener(this);
}

PatcherComponent *PatcherClickScreen::getPatcherComponent() const
{
    return static_cast<PatcherComponent *>(patcherComponent.getComponent());
}

t_atom PatcherClickScreen::ask(const char *message, t_object *box, const t_atom *extra)
{
    t_atom answer;
    atom_setlong(&answer, 0);
    if (!paletteObject)
        return answer;
    // Target view, palette view and box, plus room for the one optional extra atom.
    t_atom av[4];
    atom_setobj(av, targetView);
    atom_setobj(av + 1, paletteView);
    atom_setobj(av + 2, box);
    long ac = 3;
    if (extra)
        av[ac++] = *extra;
    t_atom got;
    atom_setlong(&got, 0);
    // Only a successful call replaces the default 0, so a failing or unanswered message reads as
    // 0.
    if (object_method_typed(paletteObject, S(message), ac, av, &got) == NOX_ERR_NONE)
        answer = got;
    return answer;
}

void PatcherClickScreen::reset()
{
    trackingBox = nullptr;
    caption = nullptr;
    trackedBox = nullptr;
    prototypeButton.reset();
    repaint();
}

void PatcherClickScreen::focusHolder()
{
    if (holder && !holder->hasKeyboardFocus(true))
        holder->grabKeyboardFocus();
}

BoxComponent *PatcherClickScreen::boxAt(const juce::MouseEvent &e)
{
    // Every hit test ends a window drag; only a background press that follows sets it again.
    windowDrag = false;
    juce::Component *top = getTopLevelComponent();
    if (!top)
        return nullptr;
    // This layer would find itself: it stops taking clicks for the one look-up, then takes them
    // again.
    setInterceptsMouseClicks(false, false);
    juce::Component *hit = top->getComponentAt(top->getLocalPoint(this, e.getPosition()));
    setInterceptsMouseClicks(true, true);
    lastHit = hit;
    // A box's own parts (its text, a component it holds) stand for the box.
    for (juce::Component *c = hit; c && c != patcherComponent.getComponent(); c = c->getParentComponent())
        if (auto *box = dynamic_cast<BoxComponent *>(c))
            return box;
    return nullptr;
}

juce::Component *PatcherClickScreen::passTarget(BoxComponent *box) const
{
    juce::Component *held = box->getContainedComponent();
    juce::Component *hit = lastHit.getComponent();
    // A click on the held component or any child of it goes to the component hit; a click
    // elsewhere on the box goes to the box view.
    if (held && hit && (hit == held || held->isParentOf(hit)))
        return hit;
    return box;
}

void PatcherClickScreen::assignTrackingBox(t_object *box)
{
    // Any old button goes first, so a null or unknown box leaves no button behind.
    prototypeButton.reset();
    trackingBox = box;
    PatcherComponent *pc = getPatcherComponent();
    BoxComponent *view = box && pc ? pc->boxComponentFromBox(box) : nullptr;
    if (!view)
        return;
    // No button when the palette counts none or cannot answer, which reads as 0.
    const t_atom_long count = number_of(ask("specialcount", box));
    if (!count)
        return;
    prototypeButton = std::make_unique<PrototypeButtonComponent>(view, this, static_cast<long>(count));
    addAndMakeVisible(prototypeButton.get());
    prototypeButton->updateComponentBounds();
}

void PatcherClickScreen::prototypeClicked(t_object *box)
{
    trackingBox = nullptr;
    caption = nullptr;
    prototypeButton.reset(); // the button calls this from its own mouse-up and returns at once
    const t_atom r = ask("specialclick", box);
    // An integer 0 leaves the screen as it is; 2, or a symbol or object answer, repaints.
    if (number_of(r) != 0 || !is_number(r))
        repaint();
}

// ---- mouse ---------------------------------------------------------------------------------------------

void PatcherClickScreen::mouseMove(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    // Repeated moves at one point do nothing, so the palette is asked once per position.
    if (e.x == lastMouseX && e.y == lastMouseY)
        return;
    lastMouseX = e.x;
    lastMouseY = e.y;
    // A move soon after a key keeps the box the key chose: with a key at 1000 ms, a move at 1050
    // ms is ignored and one at 1100 ms is handled.
    if (keySeen && juce::Time::getMillisecondCounter() - lastKeyTime < keyQuietMs)
        return;
    // The calls below run palette and box code; each is followed by a check that this layer still
    // exists.
    SafePointer<juce::Component> alive(this);
    BoxComponent *box = boxAt(e);
    BoxComponent *wasTracked = trackedBox.getComponent();
    t_symbol *cap = nullptr;
    if (box) {
        const t_atom r = ask("trackaction", box->getObject());
        if (!alive)
            return;
        cap = atom_gettype(&r) == atomtype_sym ? atom_getsym(&r) : nullptr;
        // The box follows the mouse itself: it gets the move and becomes the tracked box, and with
        // no caption it gets no outline or prototype button.
        if (cap == S("__track__")) {
            SafePointer<BoxComponent> safe(box);
            box->mouseMove(e.getEventRelativeTo(box));
            if (!alive || !safe)
                return;
            cap = nullptr;
            trackedBox = box;
        }
        setMouseCursor(box->getMouseCursor());
    } else {
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }
    // The mouse left the box it tracked: the box hears the exit and the clue is cleared.
    if (wasTracked && wasTracked != box) {
        wasTracked->mouseExit(e.getEventRelativeTo(wasTracked));
        if (!alive)
            return;
        // Left alone when this move made another box the tracked one.
        if (trackedBox.getComponent() == wasTracked)
            trackedBox = nullptr;
        jclue_clear();
    }
    caption = cap;
    t_object *tracking = cap && box ? box->getObject() : nullptr;
    // Only a change of box rebuilds the prototype button and repaints the outline.
    if (tracking != trackingBox) {
        assignTrackingBox(tracking);
        repaint();
    }
}

void PatcherClickScreen::press(const juce::MouseEvent &e, bool twice)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    SafePointer<juce::Component> alive(this);
    BoxComponent *box = boxAt(e);
    if (!box) {
        // The background: the palette takes the focus; a single press starts moving it.
        focusHolder();
        // A double click on the background only focuses the holder; it starts no drag.
        if (!twice && alive && holder) {
            dragger.startDraggingComponent(holder, e.getEventRelativeTo(holder));
            windowDrag = true;
        }
        return;
    }
    SafePointer<BoxComponent> safe(box);
    // Answers: -1 passes the press on to the box, 1 dismisses the holder, anything else (0
    // included) swallows it.
    const t_atom_long r = number_of(ask(twice ? "doubleclickaction" : "clickaction", box->getObject()));
    if (!alive)
        return;
    if (r == -1 && safe) {
        juce::Component *to = passTarget(box);
        SafePointer<juce::Component> target(to);
        if (twice)
            to->mouseDoubleClick(e.getEventRelativeTo(to));
        else
            to->mouseDown(e.getEventRelativeTo(to));
        if (!alive)
            return;
        // Later drags and the release go to this component, as long as it still exists.
        mouseBox = target.getComponent();
        focusHolder();
    } else if (r == 1 && holder) {
        holder->dismiss();
    }
}

void PatcherClickScreen::mouseDown(const juce::MouseEvent &e) { press(e, false); }

void PatcherClickScreen::mouseDoubleClick(const juce::MouseEvent &e) { press(e, true); }

void PatcherClickScreen::mouseDrag(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    if (juce::Component *box = mouseBox.getComponent()) {
        SafePointer<juce::Component> alive(this);
        box->mouseDrag(e.getEventRelativeTo(box));
        if (alive && mouseBox)
            setMouseCursor(mouseBox->getMouseCursor());
    } else if (windowDrag && holder) {
        // A background press: the holder window follows the mouse.
        dragger.dragComponent(holder, e.getEventRelativeTo(holder), nullptr);
    }
}

void PatcherClickScreen::mouseUp(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    if (juce::Component *box = mouseBox.getComponent()) {
        // Cleared first, so the next press must choose a target anew.
        mouseBox = nullptr;
        box->mouseUp(e.getEventRelativeTo(box));
    }
}

// ---- keys -----------------------------------------------------------------------------------------------

bool PatcherClickScreen::keyPressed(const juce::KeyPress &key)
{
    const ScopedEventContext nox_ec(EventContextType::keyboard, this);
    // Starts the quiet time during which mouse moves keep the key's choice.
    lastKeyTime = juce::Time::getMillisecondCounter();
    keySeen = true;
    const bool tab = key.getKeyCode() == juce::KeyPress::tabKey;
    // Tab drops the prototype button before the palette is asked.
    if (tab)
        prototypeButton.reset();
    t_atom code;
    atom_setlong(&code, nox_keycode_from_juce_keycode(key.getKeyCode()));
    SafePointer<juce::Component> alive(this);
    // Asked even with no tracking box, which goes as a null object.
    const t_atom r = ask("keyaction", trackingBox, &code);
    if (!alive)
        return true;
    if (atom_gettype(&r) == atomtype_obj) {
        auto *box = static_cast<t_object *>(atom_getobj(&r));
        // The same box again: the key is left unused for other handlers.
        if (box == trackingBox)
            return false;
        assignTrackingBox(box);
        trackedBox = nullptr;
        caption = nullptr;
        // A null box clears the choice; a real one has its caption asked separately.
        if (box) {
            const t_atom c = ask("caption", box);
            if (!alive)
                return true;
            caption = atom_gettype(&c) == atomtype_sym ? atom_getsym(&c) : nullptr;
        }
        repaint();
        return true;
    }
    if (atom_gettype(&r) == atomtype_long) {
        // An integer 1 dismisses the holder; any other integer only clears the choice, and only
        // for tab.
        if (atom_getlong(&r) == 1) {
            if (holder)
                holder->dismiss();
            return true;
        }
        if (tab) {
            assignTrackingBox(nullptr);
            trackedBox = nullptr;
            caption = nullptr;
            repaint();
        }
    }
    // Unhandled here: the key goes on to other handlers.
    return false;
}

// ---- paint and layout -----------------------------------------------------------------------------------

void PatcherClickScreen::paint(juce::Graphics &g)
{
    const ScopedPaintContext nox_ec(this);
    PatcherComponent *pc = getPatcherComponent();
    // Nothing is drawn without a tracking box that has a view on this canvas.
    BoxComponent *view = trackingBox && pc ? pc->boxComponentFromBox(trackingBox) : nullptr;
    if (!view)
        return;
    double bx = 0., by = 0., bw = 0., bh = 0.;
    view->getBoundsCanvasRelative(bx, by, bw, bh);
    const double m = view->getMargin();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The box rectangle, less its margin on every side, in this layer's coordinates, then grown by
    // 4 pixels each way for the outline.
    pc->canvasToComponentPosition(this, bx + m, by + m, x0, y0);
    pc->canvasToComponentPosition(this, bx + bw - m, by + bh - m, x1, y1);
    const juce::Rectangle<float> grown(static_cast<float>(x0 - 4), static_cast<float>(y0 - 4),
                                       static_cast<float>(x1 - x0 + 8), static_cast<float>(y1 - y0 + 8));
    g.setColour(juce::Colours::white);
    g.drawRoundedRectangle(grown, 4.f, 2.f);
    // A missing or empty caption leaves only the outline.
    if (!caption || !caption->name[0])
        return;
    const juce::Font font("Arial", 14.f, juce::Font::bold);
    const juce::String text = juce::String::fromUTF8(caption->name);
    const double tw = font.getStringWidthFloat(text), fh = font.getHeight();
    // The caption is centred under the outline: its black backdrop starts 2 pixels below the
    // outline and the text 4 pixels below, 5 pixels in from the backdrop's left edge.
    const double left = grown.getCentreX() - tw / 2., bottom = grown.getBottom();
    g.setColour(juce::Colours::black.withAlpha(0.75f));
    g.fillRoundedRectangle(static_cast<float>(left - 3.), static_cast<float>(bottom + 2.), static_cast<float>(tw + 10.),
                           static_cast<float>(fh + 3.), 4.f);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    // Halves round up: 12.5 becomes 13 and -2.5 becomes -2.
    g.drawText(text, round_up(left + 2.), round_up(bottom + 4.), round_up(tw + 4.), round_up(fh),
               juce::Justification::left, false);
}

void PatcherClickScreen::resized()
{
    if (prototypeButton)
        prototypeButton->updateComponentBounds();
}

void PatcherClickScreen::componentMovedOrResized(juce::Component &c, bool, bool wasResized)
{
    // Events from any other component are ignored.
    if (&c != patcherComponent.getComponent())
        return;
    setBounds(0, 0, c.getWidth(), c.getHeight());
    // Only a size change is told to the palette, as width and height floats; its answer is not
    // used.
    if (wasResized && paletteObject) {
        t_atom size[2];
        atom_setfloat(size, c.getWidth());
        atom_setfloat(size + 1, c.getHeight());
        t_atom r;
        object_method_typed(paletteObject, S("resizeaction"), 2, size, &r);
    }
}
