// The defaults of the sectioned list model: an empty list, closed sections with hidden headers,
// the translated show-more texts, and the triangle and show-more painters the list box calls.
#include "jpatcherlib/components/HierarchicalListBoxModel.h"

#include "core/files/translation.h"
#include "jpatcherlib/components/HierarchicalRowMap.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"

HierarchicalListBoxModel::~HierarchicalListBoxModel() = default;

// With no sections, the box shows zero rows whatever the other defaults answer.
int HierarchicalListBoxModel::getNumSections() { return 0; }
void *HierarchicalListBoxModel::getSectionAtIndex(int) { return nullptr; }
bool HierarchicalListBoxModel::sectionHeaderIsSelectable(void *) { return false; }
// Sections start closed, and headers hidden, so a model that overrides only the section list and
// row counts still lays out zero rows until it also opens its sections.
bool HierarchicalListBoxModel::isSectionOpen(void *) { return false; }
void HierarchicalListBoxModel::sectionSetOpen(void *, bool) {}
bool HierarchicalListBoxModel::sectionShowsAll(void *) { return false; }
void HierarchicalListBoxModel::sectionSetShowsAll(void *, bool) {}
bool HierarchicalListBoxModel::isSectionHeaderVisible(void *) { return false; }
void HierarchicalListBoxModel::topWasSelected() {}
int HierarchicalListBoxModel::getNumRowsForSection(void *) { return 0; }

bool HierarchicalListBoxModel::sectionShowsMoreOrLess(void *section)
{
    // With the defaults, a section of 25 rows and a showing count of 20 has 5 extra rows, so its
    // header offers the more-or-less text.
    return getNumExtraRowsForSection(section) > 0;
}

juce::String HierarchicalListBoxModel::getSectionHeaderName(void *) { return {}; }
// An open section shows this many rows until it shows all.
int HierarchicalListBoxModel::getSectionDefaultShowingItemCount(void *) { return 20; }

juce::String HierarchicalListBoxModel::getSectionHeaderShowMoreText(void *section)
{
    // The wording follows the current sectionShowsAll answer at each call; the translated text is
    // read as UTF-8.
    return juce::String::fromUTF8(str_tr(sectionShowsAll(section) ? "Show Less" : "Show More"));
}

bool HierarchicalListBoxModel::getSectionHeaderShowItemCount(void *) { return true; }
juce::Image HierarchicalListBoxModel::getSectionHeaderIcon(void *) { return {}; }
juce::Font HierarchicalListBoxModel::getSectionHeaderFont(void *) { return juce::Font("Arial", 13.f, juce::Font::bold); }

void HierarchicalListBoxModel::getSectionItem(void *, int, juce::Image &image, juce::String &name,
                                              juce::String &secondary)
{
    // All three outputs are reset, so nothing the caller passed in is shown: paintItem then draws
    // no image and empty texts.
    image = juce::Image();
    name.clear();
    secondary.clear();
}

juce::Font HierarchicalListBoxModel::getSectionItemFont(void *, int) { return juce::Font("Arial", 13.f, juce::Font::plain); }
void HierarchicalListBoxModel::sectionOpeningChanged(void *) {}
void HierarchicalListBoxModel::sectionShowingAllChanged(void *) {}
void HierarchicalListBoxModel::sectionItemSelected(void *, int) {}
void HierarchicalListBoxModel::sectionItemClicked(void *, int, const juce::MouseEvent &) {}
void HierarchicalListBoxModel::sectionItemDoubleClicked(void *, int, const juce::MouseEvent &) {}
void HierarchicalListBoxModel::sectionHeaderSelected(void *) {}
bool HierarchicalListBoxModel::sectionHeaderClicked(void *, const juce::MouseEvent &) { return false; }
bool HierarchicalListBoxModel::sectionHeaderDoubleClicked(void *, const juce::MouseEvent &) { return false; }
void HierarchicalListBoxModel::selectedRowsChangedInSection(void *, int) {}
bool HierarchicalListBoxModel::paintSectionRowItem(void *, int, juce::Graphics &, int, int, bool) { return false; }
bool HierarchicalListBoxModel::paintSectionHeader(void *, juce::Graphics &, int, int, bool) { return false; }

void HierarchicalListBoxModel::drawDisclosureTriangle(void *section, juce::Graphics &g, int, int height, bool open,
                                                      bool selected, bool keepColour)
{
    // paintHeader passes keepColour false, so the triangle takes the header text colour for the
    // current selection state.
    if (!keepColour)
        g.setColour(getSectionHeaderTextColour(section, selected));
    g.fillPath(NoxLookAndFeel::disclosureTrianglePath(height, open));
}

void HierarchicalListBoxModel::drawMoreOrLess(void *section, juce::Graphics &g, int width, int height)
{
    const juce::String text = getSectionHeaderShowMoreText(section);
    // The width is measured in the graphics' current font; in paintHeader that is the header font
    // set just before, so measure and drawing agree.
    const int w = g.getCurrentFont().getStringWidth(text);
    // The box is w + 5 wide and ends exactly at width: with width 200 and text 60 wide it spans x
    // 135 to 200.
    g.drawText(text, width - w - 5, 0, w + 5, height, juce::Justification::centredLeft, true);
}

juce::Component *HierarchicalListBoxModel::refreshComponentForSectionRow(void *, int, bool, juce::Component *existing)
{
    // No component in the row: the one shown so far goes.
    delete existing;
    return nullptr;
}

juce::Colour HierarchicalListBoxModel::getSectionHeaderBackgroundColour(void *, bool) { return juce::Colours::lightgrey; }
juce::Colour HierarchicalListBoxModel::getSectionHeaderTextColour(void *, bool) { return juce::Colours::darkgrey; }
juce::Colour HierarchicalListBoxModel::getSectionItemTextColour(void *, int, bool) { return juce::Colours::black; }

juce::Colour HierarchicalListBoxModel::getSectionItemBackgroundColour(void *, int row, bool selected)
{
    // Both sectioned models share one striping function.
    return hierarchical_itembackgroundcolour(row, selected);
}

int HierarchicalListBoxModel::getRowHeight() { return 20; }
bool HierarchicalListBoxModel::otherKeyPressed(const juce::KeyPress &, int) { return false; }
// Arrow walking wraps from the last row to the first and back by default, and the top above the
// first row is no stop.
bool HierarchicalListBoxModel::getSelectionIsCircular() { return true; }
bool HierarchicalListBoxModel::getTopIsSelectable() { return false; }

juce::String HierarchicalListBoxModel::getSectionDragSourceDescription(void *, const juce::SparseSet<int> &)
{
    return {};
}

int HierarchicalListBoxModel::getNumExtraRowsForSection(void *section)
{
    // showsAll is passed as false, so the answer stays the same while the section is expanded.
    // With 25 rows and a showing count of 20 this is 25 - 20 = 5; with a count of 0, or of 30, it
    // is 0.
    return HierarchicalRowMap::extraRowCount(getNumRowsForSection(section), getSectionDefaultShowingItemCount(section));
}

juce::Colour hierarchical_itembackgroundcolour(int row, bool selected)
{
    if (selected)
        return juce::Colours::lightblue;
    // Row is the row within its section, so the striping restarts at each section: rows 0, 2 and 4
    // get white smoke, rows 1, 3 and 5 white.
    return (row & 1) ? juce::Colours::white : juce::Colours::whitesmoke;
}
