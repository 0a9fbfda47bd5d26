// A one-column list box whose rows are grouped into sections, each with an optional header row, open
// or closed, showing all its rows or only its first ones. The box keeps no rows of its own: its
// HierarchicalListBoxModel says what there is and is told of clicks, keys and selection changes in
// section terms. The box is its own toolkit list model. Main thread. Decisions: docs/list-boxes.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALLISTBOX_H
#define NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALLISTBOX_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/HierarchicalBoxBase.h"
#include "jpatcherlib/components/HierarchicalListBoxModel.h"

class HierarchicalListBox : public HierarchicalBoxBase<juce::ListBox, HierarchicalListBoxModel>,
                            public juce::ListBoxModel {
public:
    // The model is not owned and may be null; when set, the row height is its getRowHeight().
    HierarchicalListBox(const juce::String &name, HierarchicalListBoxModel *model);
    ~HierarchicalListBox() override;

    // When different: stores it, takes its row height, repaints and updates the content.
    void setModel(HierarchicalListBoxModel *model);
    HierarchicalListBoxModel *getHierarchicalModel() const { return model; }

    // A click on a header at x below 18 opens or closes the section.
    static bool isClickOnDisclosureTriangle(const juce::MouseEvent &e) { return e.x < 18; }
    // A click on a header right of the more-or-less threshold toggles show-all.
    bool isClickOnMoreOrLess(void *section, const juce::MouseEvent &e) const;

    // ---- the toolkit's list model --------------------------------------------------------------------
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics &g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent &e) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent &e) override;
    // Up and down walk the selection; other keys go to the model's otherKeyPressed.
    bool otherKeyPressed(const juce::KeyPress &key, int lastRowSelected) override;
    juce::Component *refreshComponentForRow(int row, bool selected, juce::Component *existing) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int> &rows) override;
    void selectedRowsChanged(int lastRowSelected) override;

private:
    void paintHeader(void *section, juce::Graphics &g, int width, int height, bool selected);
    void paintItem(void *section, int row, juce::Graphics &g, int width, int height, bool selected);

    // A click on a header right of this x toggles show-all; 0, and nothing sets it.
    int moreOrLessThreshold = 0;
};

#endif
