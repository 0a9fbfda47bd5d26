// The model of a sectioned list box (HierarchicalListBox): it says which sections exist, how many
// rows each has and how to paint them, and hears clicks, keys and selection changes in terms of
// (section, row within the section; -1 the header). Sections are opaque pointers chosen by the
// model. Every operation has a default, so a model overrides only what it needs. Main thread.
// Decisions: docs/list-boxes.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALLISTBOXMODEL_H
#define NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALLISTBOXMODEL_H

#include <juce_gui_basics/juce_gui_basics.h>

class HierarchicalListBoxModel {
public:
    virtual ~HierarchicalListBoxModel();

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
    // "Show Less" while the section shows all, else "Show More", translated.
    virtual juce::String getSectionHeaderShowMoreText(void *section);
    // Whether the header's name is followed by " (n)", n the section's row count.
    virtual bool getSectionHeaderShowItemCount(void *section);
    virtual juce::Image getSectionHeaderIcon(void *section);
    // "Arial" 13 bold.
    virtual juce::Font getSectionHeaderFont(void *section);
    // The row's image, name and secondary text (by default none of them).
    virtual void getSectionItem(void *section, int row, juce::Image &image, juce::String &name,
                                juce::String &secondary);
    // "Arial" 13 plain.
    virtual juce::Font getSectionItemFont(void *section, int row);
    virtual void sectionOpeningChanged(void *section);
    virtual void sectionShowingAllChanged(void *section);
    virtual void sectionItemSelected(void *section, int row);
    virtual void sectionItemClicked(void *section, int row, const juce::MouseEvent &e);
    virtual void sectionItemDoubleClicked(void *section, int row, const juce::MouseEvent &e);
    virtual void sectionHeaderSelected(void *section);
    // True when the model handled the click; false lets the box open, close or toggle show-all.
    virtual bool sectionHeaderClicked(void *section, const juce::MouseEvent &e);
    virtual bool sectionHeaderDoubleClicked(void *section, const juce::MouseEvent &e);
    virtual void selectedRowsChangedInSection(void *section, int row);
    // True when the model painted the row (or header) itself.
    virtual bool paintSectionRowItem(void *section, int row, juce::Graphics &g, int width, int height,
                                     bool selected);
    virtual bool paintSectionHeader(void *section, juce::Graphics &g, int width, int height, bool selected);
    // The disclosure triangle centred on height / 2, pointing down when open, right when closed, in
    // the header text colour; with keepColour in the graphics' current colour.
    virtual void drawDisclosureTriangle(void *section, juce::Graphics &g, int width, int height, bool open,
                                        bool selected, bool keepColour);
    // The show-more text right-aligned in the graphics' current font and colour.
    virtual void drawMoreOrLess(void *section, juce::Graphics &g, int width, int height);
    // The component shown in an item row (the box owns what is returned); `existing` is the one
    // shown so far, which the model reuses, or deletes when it returns another or none.
    virtual juce::Component *refreshComponentForSectionRow(void *section, int row, bool selected,
                                                           juce::Component *existing);
    // Light grey, and dark grey for the text.
    virtual juce::Colour getSectionHeaderBackgroundColour(void *section, bool selected);
    virtual juce::Colour getSectionHeaderTextColour(void *section, bool selected);
    // Black.
    virtual juce::Colour getSectionItemTextColour(void *section, int row, bool selected);
    // Light blue when selected; else white for an odd row, white smoke for an even one.
    virtual juce::Colour getSectionItemBackgroundColour(void *section, int row, bool selected);
    // 20.
    virtual int getRowHeight();
    // A key the box offers first (navigation keys) or did not handle; true when handled.
    virtual bool otherKeyPressed(const juce::KeyPress &key, int lastRowSelected);
    // The arrow keys wrap round (true by default); the place above the first row may be chosen
    // (false by default).
    virtual bool getSelectionIsCircular();
    virtual bool getTopIsSelectable();
    virtual juce::String getSectionDragSourceDescription(void *section, const juce::SparseSet<int> &rows);

    // The rows the section hides while it does not show all: getNumRowsForSection minus the default
    // showing count when that count is not 0 and smaller; else 0.
    int getNumExtraRowsForSection(void *section);
};

// The default item background of both sectioned models: light blue when selected, otherwise white
// for an odd row and white smoke for an even one.
juce::Colour hierarchical_itembackgroundcolour(int row, bool selected);

#endif
