// The sectioned list box: the toolkit's row callbacks turned into model calls in section terms, and
// the painting of headers and item rows from what the model answers.
#include "jpatcherlib/components/HierarchicalListBox.h"

#include "jpatcherlib/components/NoxLookAndFeel.h"

HierarchicalListBox::HierarchicalListBox(const juce::String &name, HierarchicalListBoxModel *m)
    : HierarchicalBoxBase(name)
{
    // The section model is adopted before the box registers itself as the toolkit's list model, so
    // the row count the toolkit may ask for during registration already goes through it.
    adoptModel(m);
    juce::ListBox::setModel(this);
}

HierarchicalListBox::~HierarchicalListBox()
{
    // The toolkit's list lets go of this object (its model) before the model part is destroyed.
    forgetModel();
    juce::ListBox::setModel(nullptr);
}

// The box stays the toolkit's list model; only the section model behind it is swapped, through the
// base's replaceModel.
void HierarchicalListBox::setModel(HierarchicalListBoxModel *m) { replaceModel(m); }

bool HierarchicalListBox::isClickOnMoreOrLess(void *, const juce::MouseEvent &e) const
{
    // The section is not consulted, only the click's x. listBoxItemClicked tests the triangle
    // first, so this decides only header clicks at x 18 or more.
    return e.x > moreOrLessThreshold;
}

// Each count request rebuilds the row layout through rebuildRows, so the placeOf lookups that
// follow read the same layout this count came from.
int HierarchicalListBox::getNumRows() { return rebuildRows(); }

void HierarchicalListBox::paintListBoxItem(int row, juce::Graphics &g, int width, int height, bool selected)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    // A row the layout places in no section paints nothing.
    if (!place.inSection())
        return;
    if (place.isHeader)
        paintHeader(place.section, g, width, height, selected);
    else
        paintItem(place.section, place.rowInSection, g, width, height, selected);
}

void HierarchicalListBox::paintHeader(void *section, juce::Graphics &g, int width, int height, bool selected)
{
    // A model that paints the header itself returns true, and all of the default drawing below is
    // skipped.
    if (model->paintSectionHeader(section, g, width, height, selected))
        return;
    // A header counts as selected only when its section lets it be.
    selected = selected && model->sectionHeaderIsSelectable(section);
    g.setColour(model->getSectionHeaderBackgroundColour(section, selected));
    g.fillRect(0, 0, width, height);
    const bool open = model->isSectionOpen(section);
    model->drawDisclosureTriangle(section, g, width, height, open, selected, false);
    const juce::Font font = model->getSectionHeaderFont(section);
    g.setFont(font);
    g.setColour(model->getSectionHeaderTextColour(section, selected));
    juce::String text = model->getSectionHeaderName(section);
    if (model->getSectionHeaderShowItemCount(section))
        text << " (" << model->getNumRowsForSection(section) << ")";
    // The text starts at x 23, right of the 18-pixel triangle area, and gets an ellipsis when it
    // does not fit.
    g.drawText(text, 23, 0, width - 23, height, juce::Justification::centredLeft, true);
    if (open && model->sectionShowsMoreOrLess(section)) {
        const int moreWidth = font.getStringWidth(model->getSectionHeaderShowMoreText(section));
        // The show-more text is drawn only if it fits beside the header text, in the header font
        // still set on g. With width 200, header text 100 and show-more 60 wide, 60 < 177 - 100 =
        // 77, so it is drawn.
        if (moreWidth < (width - 23) - font.getStringWidth(text))
            model->drawMoreOrLess(section, g, width, height);
    }
}

void HierarchicalListBox::paintItem(void *section, int row, juce::Graphics &g, int width, int height, bool selected)
{
    // As with headers, true from the model skips the default row drawing.
    if (model->paintSectionRowItem(section, row, g, width, height, selected))
        return;
    g.setColour(model->getSectionItemBackgroundColour(section, row, selected));
    g.fillRect(0, 0, width, height);
    const juce::Font font = model->getSectionItemFont(section, row);
    g.setColour(model->getSectionItemTextColour(section, row, selected));
    juce::Image image;
    juce::String name, secondary;
    model->getSectionItem(section, row, image, name, secondary);
    if (image.isValid())
        g.drawImageAt(image, 16, 4);
    // The texts start at x 36, right of the image at x 16. A non-empty secondary text gets a
    // leading space before drawRowTexts receives it; an empty one passes an empty string.
    NoxLookAndFeel::drawRowTexts(g, font, name, secondary.isNotEmpty() ? " " + secondary : juce::String(), 36, width,
                                 height);
}

void HierarchicalListBox::listBoxItemClicked(int row, const juce::MouseEvent &e)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    if (!place.inSection())
        return;
    if (!place.isHeader) {
        // An item click goes to the model unchanged; the box adds no opening or show-all logic for
        // items.
        model->sectionItemClicked(place.section, place.rowInSection, e);
        return;
    }
    // The model may claim the header click; only when it returns false does the box open, close or
    // toggle show-all.
    if (model->sectionHeaderClicked(place.section, e))
        return;
    // The triangle wins: a click with x below 18 toggles opening even in a section that shows the
    // more-or-less text.
    if (isClickOnDisclosureTriangle(e))
        toggleHeaderOpen(place.section);
    else if (model->sectionShowsMoreOrLess(place.section) && isClickOnMoreOrLess(place.section, e))
        toggleMoreOrLess(place.section);
}

void HierarchicalListBox::listBoxItemDoubleClicked(int row, const juce::MouseEvent &e)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    if (!place.inSection())
        return;
    // Double-clicking a header toggles opening directly; sectionHeaderDoubleClicked is not asked.
    if (place.isHeader)
        toggleHeaderOpen(place.section);
    else
        model->sectionItemDoubleClicked(place.section, place.rowInSection, e);
}

bool HierarchicalListBox::otherKeyPressed(const juce::KeyPress &key, int lastRowSelected)
{
    // The base's arrow-key walk sees every key first; the model hears only the keys the walk did
    // not take.
    if (walkForArrowKey(key))
        return true;
    return model && model->otherKeyPressed(key, lastRowSelected);
}

juce::Component *HierarchicalListBox::refreshComponentForRow(int row, bool selected, juce::Component *existing)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    // For item rows the model decides whether to reuse, replace or delete `existing`.
    if (place.isItem())
        return model->refreshComponentForSectionRow(place.section, place.rowInSection, selected, existing);
    // A header, or a row past the last section: no component; the toolkit handed the one it showed
    // over to us, so it is deleted here.
    delete existing;
    return nullptr;
}

juce::var HierarchicalListBox::getDragSourceDescription(const juce::SparseSet<int> &selectedRows)
{
    // The base's dragDescriptionOf turns the selected box rows into section terms.
    return dragDescriptionOf(selectedRows);
}

void HierarchicalListBox::selectedRowsChanged(int lastRowSelected)
{
    const HierarchicalRowMap::Place place = placeOf(lastRowSelected);
    // Only a last selected row that lands on an item reaches the model; a header, or a row outside
    // every section, is not reported.
    if (place.isItem())
        model->selectedRowsChangedInSection(place.section, place.rowInSection);
}
