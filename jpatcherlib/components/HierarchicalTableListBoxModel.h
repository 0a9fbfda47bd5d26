// The model of a sectioned table list box (HierarchicalTableListBox): the sections and their rows,
// the cells' painting and components, and the clicks, keys, tooltips and drags in terms of
// (section, row within the section; -1 the header, column id). Sections are opaque pointers chosen
// by the model. Every operation has a default. Main thread. Decisions: docs/list-boxes.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALTABLELISTBOXMODEL_H
#define NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALTABLELISTBOXMODEL_H

#include <juce_gui_basics/juce_gui_basics.h>

class HierarchicalTableListBoxModel {
public:
    virtual ~HierarchicalTableListBoxModel();

    virtual int getNumSections();
    virtual void *getSectionAtIndex(int index);
    virtual bool sectionHeaderIsSelectable(void *section);
    virtual bool isSectionOpen(void *section);
    virtual void sectionSetOpen(void *section, bool open);
    virtual bool sectionShowsAll(void *section);
    virtual void sectionSetShowsAll(void *section, bool showsAll);
    virtual bool isSectionHeaderVisible(void *section);
    virtual void topWasSelected();
    virtual int getNumRowsForSection(void *section);
    // True when getNumExtraRowsForSection is more than 0.
    virtual bool sectionShowsMoreOrLess(void *section);
    virtual juce::String getSectionHeaderName(void *section);
    // 20; 0 shows every row.
    virtual int getSectionDefaultShowingItemCount(void *section);
    // "Show First %d Results" with the default showing count while the section shows all, else
    // "Show %d More" with the rows beyond it; not translated.
    virtual juce::String getSectionHeaderShowMoreText(void *section);
    virtual juce::Image getSectionHeaderIcon(void *section);
    // "Arial" 13 bold.
    virtual juce::Font getSectionHeaderFont(void *section);
    virtual void paintSectionCell(juce::Graphics &g, void *section, int row, int columnId, int width, int height,
                                  bool selected);
    virtual void paintSectionRowBackground(juce::Graphics &g, void *section, int row, int width, int height,
                                           bool selected);
    // The component shown in a cell (the box owns what is returned); `existing` is the one shown so
    // far, which the model reuses, or deletes when it returns another or none.
    virtual juce::Component *refreshComponentForSectionCell(void *section, int row, int columnId, bool selected,
                                                            juce::Component *existing);
    virtual void sectionOpeningChanged(void *section);
    virtual void sectionShowsAllChanged(void *section);
    virtual void sectionHeaderSelected(void *section);
    virtual bool sectionHeaderClicked(void *section, const juce::MouseEvent &e);
    virtual bool sectionHeaderDoubleClicked(void *section, const juce::MouseEvent &e);
    virtual void sectionCellClicked(void *section, int row, int columnId, const juce::MouseEvent &e);
    virtual void sectionCellDoubleClicked(void *section, int row, int columnId, const juce::MouseEvent &e);
    virtual void backgroundClicked();
    virtual void sortOrderChanged(int columnId, bool forwards);
    virtual juce::String getSectionCellTooltip(void *section, int row, int columnId);
    virtual juce::String getSectionDragSourceDescription(void *section, const juce::SparseSet<int> &rows);
    virtual void mouseEnteredSectionCell(void *section, int row, int columnId, const juce::MouseEvent &e);
    virtual void mouseExitedSectionCell(void *section, int row, int columnId, const juce::MouseEvent &e);
    virtual void mouseMovedInSectionCell(void *section, int row, int columnId, const juce::MouseEvent &e);
    // Paints the box's area below its last row.
    virtual void paintBackground(juce::Graphics &g, int x, int y, int width, int height);
    virtual void returnKeyPressedInSection(void *section, int row);
    virtual void deleteKeyPressedInSection(void *section, int row);
    // True when handled.
    virtual bool otherKeyPressedInSection(const juce::KeyPress &key, void *section, int row);
    virtual bool keyPressedWhenNothingSelected(const juce::KeyPress &key);
    virtual bool ignoreAllKeyPresses();
    // 0xffe0e0e0, and 0xff444444 for the text.
    virtual juce::Colour getSectionHeaderBackgroundColour(void *section, bool selected);
    virtual juce::Colour getSectionHeaderTextColour(void *section, bool selected);
    // Black.
    virtual juce::Colour getSectionItemTextColour(void *section, int row, bool selected);
    // Light blue when selected; else white for an odd row, white smoke for an even one.
    virtual juce::Colour getSectionItemBackgroundColour(void *section, int row, bool selected);
    // Whether a header has a line above and below it (both by default).
    virtual void getSectionHeaderOutline(bool &top, bool &bottom);
    // 20.
    virtual int getRowHeight();
    virtual void selectedRowsChangedInSection(void *section, int row);
    virtual int getColumnAutoSizeWidthForSection(void *section, int columnId);

    // The rows the section hides while it does not show all: getNumRowsForSection minus the default
    // showing count when that count is not 0 and smaller; else 0.
    int getNumExtraRowsForSection(void *section);

    // Read by the box's arrow-key walks: the selection wraps round; the place above the first row
    // may be chosen (moving there deselects every row and calls topWasSelected).
    bool selectionIsCircular = false;
    bool topIsSelectable = false;
};

#endif
