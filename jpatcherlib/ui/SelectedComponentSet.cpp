// One selection of a canvas (see SelectedComponentSet.h).
#include "jpatcherlib/ui/SelectedComponentSet.h"

#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/BoxSizingComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/SelectableComponent.h"

namespace {

// The property is set before the item is told, so isSelected already gives the new state inside
// selectionStatusChanged.
void set_selected(SelectableComponent *item, bool on)
{
    item->getProperties().set(PatcherComponent::PROP_SELECTED, on);
    item->selectionStatusChanged(on);
    item->repaint();
}

} // namespace

SelectedComponentSet::~SelectedComponentSet() = default;

void SelectedComponentSet::itemSelected(SelectableComponent *item)
{
    // An item that refuses (a box whose text is being edited) leaves at once; its removal runs
    // the deselecting steps.
    if (!item->canSelect()) {
        deselect(item);
        return;
    }
    // Reached only for items that accept selection. The set has already added the item when this
    // runs.
    set_selected(item, true);
    notifySelectionChanged(item);
}

void SelectedComponentSet::itemDeselected(SelectableComponent *item)
{
    set_selected(item, false);
    notifySelectionChanged(item);
}

void SelectedComponentSet::notifySelectionChanged(SelectableComponent *item)
{
    // Items other than boxes are cord views. They are raised above the boxes without taking
    // keyboard focus.
    static t_symbol *const box = gensym("box");
    t_symbol *type = item->getType();
    if (type != box)
        item->toFront(false);
    canvas->notifyViewAttribute(type == box ? gensym("selectedboxes") : gensym("selectedlines"));
    // The sizing handles are rebuilt before the canvas hears of the change, so it sees the new
    // handles.
    updateComponent(item);
    canvas->notifySelectionChanged(type);
}

void SelectedComponentSet::updateComponent(SelectableComponent *item)
{
    static t_symbol *const box = gensym("box");
    // Only box views have sizing handles; null and cord views return at once.
    auto *bc = item && item->getType() == box ? dynamic_cast<BoxComponent *>(item) : nullptr;
    if (!bc)
        return;
    // The handles this box has now go first: a box selected again gets one set, not two.
    PatcherLayerComponent *overlay = canvas->getLayer(PatcherComponent::Overlay);
    // Gathered first: a handle going mid-drag ends the gesture, which takes the guides off the
    // same layer.
    std::vector<juce::Component::SafePointer<BoxSizingComponent>> old;
    // The loop runs backwards over the overlay's children while gathering handles that belong to
    // this box view.
    for (int i = overlay->getNumChildComponents(); --i >= 0;)
        if (auto *h = dynamic_cast<BoxSizingComponent *>(overlay->getChildComponent(i)); h && h->getBoxComponent() == bc)
            old.emplace_back(h);
    // The SafePointer yields null for a handle already deleted by an earlier deletion, and
    // deleting null does nothing.
    for (auto &h : old)
        delete h.getComponent();
    const bool selected = static_cast<bool>(bc->getProperties()[PatcherComponent::PROP_SELECTED]);
    // Handles are made only while the view presents; in patching mode a selected box gets none.
    if (!selected || !canvas->getPresentation())
        return;
    const BoxGrowth g = BoxGrowth::of(bc->getObject());
    for (SizingMode mode : {SizingRight, SizingLeft, SizingTop, SizingBottom, SizingTopLeft, SizingTopRight,
                            SizingBottomRight, SizingBottomLeft}) {
        // Each handle's enabled state comes from the box's growth flags, so a box that cannot grow
        // gets all eight handles, possibly disabled.
        auto *h = new BoxSizingComponent(bc, mode, BoxSizingComponent::enabledFor(mode, g.growy, g.growboth, g.nogrow));
        overlay->addAndMakeVisible(h);
        // Placed at once, without waiting for the box view to move.
        h->updateComponentBounds();
    }
}

void SelectedComponentSet::updateSelectionForView()
{
    // An unlocked view keeps its selection.
    if (canvas->getLocked())
        deselectAll();
}

long SelectedComponentSet::getSelectedObjects(long *count, t_atom **atoms, long leading, long trailing) const
{
    if (!count || !atoms || leading < 0 || trailing < 0)
        return -1;
    const long n = getNumSelected();
    const long total = leading + n + trailing;
    // Example: with leading 1, two selected items and trailing 0, the total is 3. A *count of 0
    // allocates three zeroed atoms and sets *count to 3. A *count of 5 fills the first three atoms
    // and keeps 5. A *count of 2 returns -1.
    if (*count != 0) {
        if (*count < total || !*atoms)
            return -1;
    } else {
        *count = total;
        *atoms = nullptr;
        if (total == 0)
            return 0;
        *atoms = static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_size>(total) * sizeof(t_atom)));
        // On a failed allocation the outputs go back to no array and a count of 0.
        if (!*atoms) {
            *count = 0;
            return -1;
        }
    }
    t_atom *a = *atoms;
    auto empty = [](t_atom *e) {
        // Padding atoms carry no type and a zero value.
        e->type = atomtype_none;
        e->value.w_long = 0;
    };
    for (long i = 0; i < leading; i++)
        empty(a + i);
    for (long i = 0; i < n; i++)
        atom_setobj(a + leading + i, getSelectedItem(static_cast<int>(i))->getObject());
    for (long i = 0; i < trailing; i++)
        empty(a + leading + n + i);
    return 0;
}

long SelectedComponentSet::setSelectedObjects(long count, t_atom *atoms)
{
    deselectAll();
    // Null atoms just leave the set empty. The set's addToSelection skips an item already
    // selected, so duplicate atoms select it once.
    for (long i = 0; atoms && i < count; i++)
        if (SelectableComponent *item = canvas->selectableFromAtom(atoms + i))
            addToSelection(item);
    return 0;
}
