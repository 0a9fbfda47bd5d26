// The multi-column sibling of the sectioned list box: a toolkit table list box whose rows are
// grouped into sections with optional header rows (each shown by one HTLBSectionHeaderComponent
// spanning the row), open and closed sections and show-more/show-less toggles. Cell painting,
// cell components, clicks, keys, tooltips, drags and the mouse over cells reach its
// HierarchicalTableListBoxModel in section terms. The box is its own toolkit table model. Main
// thread. Decisions: docs/list-boxes.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALTABLELISTBOX_H
#define NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALTABLELISTBOX_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/HierarchicalBoxBase.h"
#include "jpatcherlib/components/HierarchicalTableListBoxModel.h"

class HierarchicalTableListBox : public HierarchicalBoxBase<juce::TableListBox, HierarchicalTableListBoxModel>,
                                 public juce::TableListBoxModel {
public:
    // The model is not owned and may be null; when set, the row height is its getRowHeight().
    HierarchicalTableListBox(const juce::String &name, HierarchicalTableListBoxModel *model);
    ~HierarchicalTableListBox() override;

    // When different: stores it, takes its row height, repaints and updates the content.
    void setHierarchicalModel(HierarchicalTableListBoxModel *model);
    HierarchicalTableListBoxModel *getHierarchicalModel() const { return model; }


    // ---- section terms for the model's client --------------------------------------------------------
    // The selected rows within the section of the last selected range.
    void getSelectedRowsAndSection(juce::SparseSet<int> &selectedRows, void **section);
    // Rows the model does not list are never selected; selecting one does nothing.
    bool isRowSelectedInSection(void *section, int row);
    void selectRowInSection(void *section, int row, bool dontScroll, bool deselectOthersFirst);
    void scrollToEnsureSectionRowIsOnscreen(void *section, int row);
    juce::Component *getSectionRowComponent(void *section, int row);
    juce::Rectangle<int> getSectionCellPosition(void *section, int columnId, int row, bool relativeToComponentTopLeft);
    juce::Component *getSectionCellComponent(void *section, int columnId, int row);
    void reportRowInSection(void *section, int row);

    // ---- the toolkit's table model -------------------------------------------------------------------
    int getNumRows() override;
    void paintRowBackground(juce::Graphics &g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics &g, int row, int columnId, int width, int height, bool selected) override;
    juce::Component *refreshComponentForCell(int row, int columnId, bool selected, juce::Component *existing) override;
    void cellClicked(int row, int columnId, const juce::MouseEvent &e) override;
    void cellDoubleClicked(int row, int columnId, const juce::MouseEvent &e) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void returnKeyPressed(int lastRowSelected) override;
    void deleteKeyPressed(int lastRowSelected) override;
    void backgroundClicked(const juce::MouseEvent &e) override;
    void sortOrderChanged(int columnId, bool forwards) override;
    int getColumnAutoSizeWidth(int columnId) override;
    juce::String getCellTooltip(int row, int columnId) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int> &rows) override;
    // Up and down walk the selection; with no row in a section, keyPressedWhenNothingSelected; other
    // keys go to the model's otherKeyPressedInSection.
    bool otherKeyPressed(const juce::KeyPress &key, int lastRowSelected) override;
    bool ignoreAllKeyPresses() override;
    void paintBackground(juce::Graphics &g, int x, int y, int width, int height) override;
    // The mouse entering, leaving and moving within a cell (made by a mouse listener on the box).
    virtual void mouseEnteredCell(int row, int columnId, const juce::MouseEvent &e);
    virtual void mouseExitedCell(int row, int columnId, const juce::MouseEvent &e);
    virtual void mouseMovedInCell(int row, int columnId, const juce::MouseEvent &e);

    // The toolkit's row refresh asks for the row count of every row it refreshes: those calls answer
    // the layout as it stands instead of asking the model again.
    juce::Component *refreshComponentForRow(int row, bool selected, juce::Component *existing) override;

private:
    // Follows the pointer over the box's cells and makes the entered, exited and moved notices.
    class CellMouseTracker final : public juce::MouseListener {
    public:
        explicit CellMouseTracker(HierarchicalTableListBox &b) : box(b) {}
        void mouseEnter(const juce::MouseEvent &e) override { follow(e, false); }
        void mouseExit(const juce::MouseEvent &e) override { follow(e, false); }
        void mouseMove(const juce::MouseEvent &e) override { follow(e, true); }

    private:
        void follow(const juce::MouseEvent &e, bool moved);
        HierarchicalTableListBox &box;
        int row = -1, columnId = 0;
    };
    // The row and column under a point of the box (row -1 and column 0 for none).
    void cellAt(juce::Point<int> p, int &row, int &columnId);

    CellMouseTracker tracker{*this};
    bool refreshingRow = false;
};

// The component that shows one header row of a HierarchicalTableListBox: as wide as the box, with
// the header's gradient, outline, disclosure triangle, icon, name and show-more text. A click left
// of x 18 opens or closes the section, one right of the painted show-more threshold toggles
// show-all; a double-click opens or closes it.
class HTLBSectionHeaderComponent : public juce::Component {
public:
    HTLBSectionHeaderComponent(int row, HierarchicalTableListBox &owner, HierarchicalTableListBoxModel *model,
                               void *section, bool selected);
    ~HTLBSectionHeaderComponent() override;

    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &e) override;
    void paint(juce::Graphics &g) override;
    void resized() override;

    int getRow() const { return row; }
    void *getSection() const { return section; }
    // Where the show-more text began at the last paint (0 before the first).
    int getMoreOrLessThreshold() const { return moreOrLessThreshold; }

private:
    int row;
    HierarchicalTableListBox &owner;
    HierarchicalTableListBoxModel *model;
    void *section;
    bool selected;
    bool resizeGuard = false;
    int moreOrLessThreshold = 0;
};

#endif
