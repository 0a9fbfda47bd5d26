// The canvas's side of the clipboard commands, the reference lookup, the edited box of a window,
// and the overlays of a locked view (see PatcherComponent.h). Main thread.
#include <algorithm>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PaletteTargetComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherComponentDisableScreen.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/TingeComponent.h"

namespace {

// Sends the focused box of the canvas a clipboard message with the view; a box without that
// method ignores it.
void tell_focused_box(const PatcherComponent *canvas, const char *msg)
{
    // Climbs from the focused component to the nearest box view; the result is null unless this
    // canvas maps that view's object back to the same view.
    BoxComponent *bc = canvas->getFocusedChildBoxComponent();
    t_object *box = bc ? bc->getObject() : nullptr;
    if (!box)
        return;
    // zgetfn checks that the box's class has the method before sending, so a box without "bcut",
    // "bcopy", "bpaste" or "bclear" gets no message at all.
    if (zgetfn(box, gensym(msg)))
        object_method(box, gensym(msg), canvas->getView());
}

} // namespace

// The box whose text is being edited takes the command, so a cut acts on its text. Only when no
// box is in editing does the focused box get "bcut". Copy, paste and clear below follow the same
// rule.
void PatcherComponent::menu_cut()
{
    if (editedBox)
        editedBox->menu_cut();
    else
        tell_focused_box(this, "bcut");
}

void PatcherComponent::menu_copy(bool)
{
    if (editedBox)
        editedBox->menu_copy();
    else
        tell_focused_box(this, "bcopy");
}

void PatcherComponent::menu_paste(bool)
{
    if (editedBox)
        editedBox->menu_paste();
    else
        tell_focused_box(this, "bpaste");
}

void PatcherComponent::menu_clear()
{
    if (editedBox)
        editedBox->menu_clear();
    else
        tell_focused_box(this, "bclear");
}

// A selection wins: each selected box gets "reference". Only with no boxes selected does the text
// of the edited box open a reference page.
void PatcherComponent::menu_reference()
{
    long ac = 0;
    t_atom *av = nullptr;
    // getSelectedBoxes hands back an array that this method owns, so it is freed on both the
    // selection path and the fall-through path.
    getSelectedBoxes(&ac, &av, 0, 0);
    if (ac > 0 && av) {
        for (long i = 0; i < ac; ++i)
            if (t_object *box = static_cast<t_object *>(atom_getobj(av + i)))
                object_method_typed(box, gensym("reference"), 0, nullptr, nullptr);
        sysmem_freeptr(av);
        return;
    }
    // An array may come back even when the count is zero, so it is still freed here.
    if (av)
        sysmem_freeptr(av);
    if (!editedBox || !editedBox->getObject())
        return;
    // The edited box's text is read from its text field through "getptr". The page string that
    // classname_openrefpage returns is freed right away; only the call's effect is used.
    t_object *tf = jbox_get_textfield(reinterpret_cast<t_jbox *>(editedBox->getObject()));
    const char *text = tf ? static_cast<const char *>(object_method(tf, gensym("getptr"))) : nullptr;
    if (text)
        if (char *page = classname_openrefpage(text))
            sysmem_freeptr(page);
}

BoxComponent *PatcherComponent::getFocusedChildBoxComponent() const
{
    juce::Component *c = juce::Component::getCurrentlyFocusedComponent();
    while (c && !dynamic_cast<BoxComponent *>(c))
        c = c->getParentComponent();
    auto *bc = static_cast<BoxComponent *>(c);
    // A focused component inside a box view this canvas doesn't own, or inside no box view at all,
    // gives null.
    return bc && boxComponentFromBox(bc->getObject()) == bc ? bc : nullptr;
}

// The top-level canvas's editHolder records which canvas of the window holds the edit, so at most
// one box per window is in editing.
void PatcherComponent::setCurrentEditBox(BoxComponent *bc)
{
    PatcherComponent *top = getTopLevelPatcherComponent();
    // Another canvas of the window has a box in editing: that edit ends first (its text field
    // gives the box up through setCurrentEditBox(none)), so that one box per window is edited.
    if (juce::Component::SafePointer<PatcherComponent> holder = top->editHolder.getComponent(); holder && holder != this) {
        if (BoxComponent *other = holder->editedBox)
            other->endEdit();
        // Checked again after endEdit, because the holder may already have given up its box or
        // been deleted, which the SafePointer catches.
        if (holder && holder->editedBox)
            holder->setCurrentEditBox(nullptr);
    }
    // The box leaving the edit is redrawn so that its edit frame goes away.
    if (editedBox && editedBox != bc) {
        editedBox->invalidateFrame();
        editedBox->repaint();
    }
    const bool changed = editedBox != bc;
    editedBox = bc;
    // A box in editing is taken out of the selection.
    if (bc)
        boxSelection->deselect(bc);
    // This canvas becomes the holder even when bc is null.
    top->editHolder = this;
    // The "editbox" attribute is notified only on a real change, so setting the same box again
    // sends nothing.
    if (changed)
        notifyViewAttribute(gensym("editbox"));
}

void PatcherComponent::showTarget(int x, int y)
{
    // Any earlier target is destroyed first, so there is at most one target on the Overlay layer.
    paletteTarget.reset();
    paletteTarget = std::make_unique<PaletteTargetComponent>(this, x, y);
    getLayer(Overlay)->addAndMakeVisible(paletteTarget.get());
    paletteTarget->updateComponentBounds();
}

void PatcherComponent::hideTarget() { paletteTarget.reset(); }

void PatcherComponent::setPatcherDisabled(bool disabled)
{
    // The old screen always goes first: passing false only removes it, and passing true twice
    // replaces it.
    disableScreen.reset();
    if (!disabled)
        return;
    disableScreen = std::make_unique<PatcherComponentDisableScreen>(this);
    addAndMakeVisible(disableScreen.get());
    // Raised above the canvas's other children without taking keyboard focus.
    disableScreen->toFront(false);
}

void PatcherComponent::fadeTinge(TingeComponent *t)
{
    if (t)
        t->fade();
}

void PatcherComponent::freeCachedImages()
{
    for (BoxComponent *bc : boxViews) {
        t_object *box = bc->getObject();
        // Only boxes whose useimagebuffer attribute is non-zero are told to release their images.
        if (box && object_attr_getlong(box, gensym("useimagebuffer")))
            bc->releaseCachedImages();
    }
}

// While the canvas isn't showing, the cached box images are given up.
void PatcherComponent::visibilityChanged()
{
    if (!isShowing())
        freeCachedImages();
}
