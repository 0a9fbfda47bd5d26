// The defaults of the sectioned table model: an empty table, closed sections with hidden headers,
// the show-more texts with their counts, and the header colours and outline.
#include "jpatcherlib/components/HierarchicalTableListBoxModel.h"

#include "jpatcherlib/components/HierarchicalListBoxModel.h"
#include "jpatcherlib/components/HierarchicalRowMap.h"

HierarchicalTableListBoxModel::~HierarchicalTableListBoxModel() = default;

// With the default counts the table has no sections and so no rows; a model overrides these to
// list its own.
int HierarchicalTableListBoxModel::getNumSections() { return 0; }
void *HierarchicalTableListBoxModel::getSectionAtIndex(int) { return nullptr; }
bool HierarchicalTableListBoxModel::sectionHeaderIsSelectable(void *) { return false; }
bool HierarchicalTableListBoxModel::isSectionOpen(void *) { return false; }
void HierarchicalTableListBoxModel::sectionSetOpen(void *, bool) {}
bool HierarchicalTableListBoxModel::sectionShowsAll(void *) { return false; }
void HierarchicalTableListBoxModel::sectionSetShowsAll(void *, bool) {}
bool HierarchicalTableListBoxModel::isSectionHeaderVisible(void *) { return false; }
void HierarchicalTableListBoxModel::topWasSelected() {}
int HierarchicalTableListBoxModel::getNumRowsForSection(void *) { return 0; }

bool HierarchicalTableListBoxModel::sectionShowsMoreOrLess(void *section)
{
    // Show-more is offered only when a section has rows beyond its default count. With the default
    // 20, a section of 25 rows has 5 extra and offers it; one of 20 or fewer does not.
    return getNumExtraRowsForSection(section) > 0;
}

juce::String HierarchicalTableListBoxModel::getSectionHeaderName(void *) { return {}; }
// Twenty item rows show until show-all is chosen; 0 means no limit, by extraRowCount's rule.
int HierarchicalTableListBoxModel::getSectionDefaultShowingItemCount(void *) { return 20; }

// The text names what the toggle would do next. While all rows show, it offers going back to the
// first k rows; otherwise it offers the n − k hidden ones. For example, with 25 rows and k 20, the
// text is "Show 5 More", and after expanding it is "Show First 20 Results".
juce::String HierarchicalTableListBoxModel::getSectionHeaderShowMoreText(void *section)
{
    char text[64];
    if (sectionShowsAll(section))
        snprintf(text, sizeof(text), "Show First %d Results", getSectionDefaultShowingItemCount(section));
    else
        snprintf(text, sizeof(text), "Show %d More", getNumExtraRowsForSection(section));
    return juce::String(text);
}

juce::Image HierarchicalTableListBoxModel::getSectionHeaderIcon(void *) { return {}; }

juce::Font HierarchicalTableListBoxModel::getSectionHeaderFont(void *)
{
    return juce::Font("Arial", 13.f, juce::Font::bold);
}

void HierarchicalTableListBoxModel::paintSectionCell(juce::Graphics &, void *, int, int, int, int, bool) {}
void HierarchicalTableListBoxModel::paintSectionRowBackground(juce::Graphics &, void *, int, int, int, bool) {}

juce::Component *HierarchicalTableListBoxModel::refreshComponentForSectionCell(void *, int, int, bool,
                                                                             juce::Component *existing)
{
    // No component in the cell: the one shown so far goes.
    delete existing;
    return nullptr;
}

void HierarchicalTableListBoxModel::sectionOpeningChanged(void *) {}
void HierarchicalTableListBoxModel::sectionShowsAllChanged(void *) {}
void HierarchicalTableListBoxModel::sectionHeaderSelected(void *) {}
bool HierarchicalTableListBoxModel::sectionHeaderClicked(void *, const juce::MouseEvent &) { return false; }
bool HierarchicalTableListBoxModel::sectionHeaderDoubleClicked(void *, const juce::MouseEvent &) { return false; }
void HierarchicalTableListBoxModel::sectionCellClicked(void *, int, int, const juce::MouseEvent &) {}
void HierarchicalTableListBoxModel::sectionCellDoubleClicked(void *, int, int, const juce::MouseEvent &) {}
void HierarchicalTableListBoxModel::backgroundClicked() {}
void HierarchicalTableListBoxModel::sortOrderChanged(int, bool) {}
juce::String HierarchicalTableListBoxModel::getSectionCellTooltip(void *, int, int) { return {}; }

juce::String HierarchicalTableListBoxModel::getSectionDragSourceDescription(void *, const juce::SparseSet<int> &)
{
    return {};
}

void HierarchicalTableListBoxModel::mouseEnteredSectionCell(void *, int, int, const juce::MouseEvent &) {}
void HierarchicalTableListBoxModel::mouseExitedSectionCell(void *, int, int, const juce::MouseEvent &) {}
void HierarchicalTableListBoxModel::mouseMovedInSectionCell(void *, int, int, const juce::MouseEvent &) {}
void HierarchicalTableListBoxModel::paintBackground(juce::Graphics &, int, int, int, int) {}
void HierarchicalTableListBoxModel::returnKeyPressedInSection(void *, int) {}
void HierarchicalTableListBoxModel::deleteKeyPressedInSection(void *, int) {}
bool HierarchicalTableListBoxModel::otherKeyPressedInSection(const juce::KeyPress &, void *, int) { return false; }
bool HierarchicalTableListBoxModel::keyPressedWhenNothingSelected(const juce::KeyPress &) { return false; }
bool HierarchicalTableListBoxModel::ignoreAllKeyPresses() { return false; }
// This is the middle colour of the header gradient and of its outline lines; the selected flag is
// ignored by default.
juce::Colour HierarchicalTableListBoxModel::getSectionHeaderBackgroundColour(void *, bool) { return juce::Colour(0xffe0e0e0); }
juce::Colour HierarchicalTableListBoxModel::getSectionHeaderTextColour(void *, bool) { return juce::Colour(0xff444444); }
juce::Colour HierarchicalTableListBoxModel::getSectionItemTextColour(void *, int, bool) { return juce::Colours::black; }

juce::Colour HierarchicalTableListBoxModel::getSectionItemBackgroundColour(void *, int row, bool selected)
{
    // The section is ignored; the colour depends only on the row and the selected state, through
    // the list box model's hierarchical_itembackgroundcolour.
    return hierarchical_itembackgroundcolour(row, selected);
}

void HierarchicalTableListBoxModel::getSectionHeaderOutline(bool &top, bool &bottom)
{
    // Both outline lines are on by default.
    top = true;
    bottom = true;
}

// The box takes this as its row height when the model is set.
int HierarchicalTableListBoxModel::getRowHeight() { return 20; }
void HierarchicalTableListBoxModel::selectedRowsChangedInSection(void *, int) {}
// Zero for every section makes the table's auto-size width 0.
int HierarchicalTableListBoxModel::getColumnAutoSizeWidthForSection(void *, int) { return 0; }

// This counts the rows hidden beyond the default count whether or not the section currently shows
// all. So after expanding, sectionShowsMoreOrLess stays true and the header keeps offering the way
// back.
int HierarchicalTableListBoxModel::getNumExtraRowsForSection(void *section)
{
    return HierarchicalRowMap::extraRowCount(getNumRowsForSection(section), getSectionDefaultShowingItemCount(section));
}
