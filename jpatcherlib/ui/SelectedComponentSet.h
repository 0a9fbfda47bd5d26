// One selection of a canvas: an ordered set of box views or of cord views. Items keep the order
// in which they were selected. Entering or leaving the set sets the item's "selected" property,
// repaints it and tells the view object's listeners that its "selectedboxes" or "selectedlines"
// attribute changed. The set is read and written as atoms by the view's attributes: any object
// may select boxes of a locked view by program (no mouse selection exists). Main thread.
#ifndef NOX_JPATCHERLIB_UI_SELECTED_COMPONENT_SET_H
#define NOX_JPATCHERLIB_UI_SELECTED_COMPONENT_SET_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"

class PatcherComponent;
class SelectableComponent;

class SelectedComponentSet : public juce::SelectedItemSet<SelectableComponent *> {
public:
    explicit SelectedComponentSet(PatcherComponent *owner) : canvas(owner) {}
    ~SelectedComponentSet() override;

    // The selecting and deselecting steps, run by the set right after it added or removed the item.
    void itemSelected(SelectableComponent *item) override;
    void itemDeselected(SelectableComponent *item) override;

    // Reports a change of the item's state: the view's listeners hear "attr_modified" of
    // "selectedboxes" (a box view) or "selectedlines" (a cord view, also brought to the front).
    void notifySelectionChanged(SelectableComponent *item);
    // The sizing handles of a box view: eight on the overlay layer while it is selected and the
    // view presents (made in the order right, left, top, bottom, then the corners, each enabled by
    // the box's growth flags), none otherwise.
    void updateComponent(SelectableComponent *item);
    // Every view is locked: the set is emptied (the view switched between patching and
    // presentation, or was set up).
    void updateSelectionForView();

    // The selection as atoms: `leading` empty atoms, one object atom per item in selection order,
    // `trailing` empty atoms. *count 0: allocates the array (none for nothing to give) and sets
    // *count; otherwise *count is the size of the caller's array, kept as it is. -1, with nothing
    // changed, for a null pointer or a caller array too small; else 0.
    long getSelectedObjects(long *count, t_atom **atoms, long leading, long trailing) const;
    // Empties the set, then selects the view of each atom's box or cord (see the canvas's
    // resolving rules); atoms naming nothing are skipped. Returns 0.
    long setSelectedObjects(long count, t_atom *atoms);

private:
    PatcherComponent *canvas;
};

#endif
