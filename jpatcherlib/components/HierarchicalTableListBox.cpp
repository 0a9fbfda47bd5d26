// The sectioned table list box: the toolkit's table callbacks turned into model calls in section
// terms, one header component per header row, and the mouse-over-cell notices.
#include "jpatcherlib/components/HierarchicalTableListBox.h"

#include <algorithm>

#include "jpatcherlib/components/NoxLookAndFeel.h"

// The model is adopted through the base before the box makes itself the toolkit's table model,
// because setting the table model refreshes the content, and that refresh asks getNumRows, which
// reads the model.
HierarchicalTableListBox::HierarchicalTableListBox(const juce::String &name, HierarchicalTableListBoxModel *m)
    : HierarchicalBoxBase(name)
{
    adoptModel(m);
    juce::TableListBox::setModel(this);
    // The true flag asks for the events of child components too, so the tracker follows the
    // pointer over cell and header components as well as the box itself.
    addMouseListener(&tracker, true);
}

HierarchicalTableListBox::~HierarchicalTableListBox()
{
    // The tracker is a member of this object, so it is taken off the box before it is destroyed.
    removeMouseListener(&tracker);
    // The toolkit's table lets go of this object (its model) before the model part is destroyed.
    forgetModel();
    juce::TableListBox::setModel(nullptr);
}

void HierarchicalTableListBox::setHierarchicalModel(HierarchicalTableListBoxModel *m) { replaceModel(m); }

// ---- section terms ------------------------------------------------------------------------------------

void HierarchicalTableListBox::getSelectedRowsAndSection(juce::SparseSet<int> &selectedRows, void **section)
{
    selectedRows = transformRows(getSelectedRows(), section);
}

bool HierarchicalTableListBox::isRowSelectedInSection(void *section, int row)
{
    // sectionAndRowToRow answers -1 for a section the layout does not list or a row it does not
    // show, so such rows answer false instead of asking the toolkit about row -1.
    const int listRow = rows.sectionAndRowToRow(section, row);
    return listRow >= 0 && isRowSelected(listRow);
}

void HierarchicalTableListBox::selectRowInSection(void *section, int row, bool dontScroll, bool deselectOthersFirst)
{
    // An unlisted section or a hidden row leaves the current selection as it was.
    const int listRow = rows.sectionAndRowToRow(section, row);
    if (listRow >= 0)
        selectRow(listRow, dontScroll, deselectOthersFirst);
}

void HierarchicalTableListBox::scrollToEnsureSectionRowIsOnscreen(void *section, int row)
{
    const int listRow = rows.sectionAndRowToRow(section, row);
    if (listRow >= 0)
        scrollToEnsureRowIsOnscreen(listRow);
}

juce::Component *HierarchicalTableListBox::getSectionRowComponent(void *section, int row)
{
    const int listRow = rows.sectionAndRowToRow(section, row);
    return listRow >= 0 ? getComponentForRowNumber(listRow) : nullptr;
}

juce::Rectangle<int> HierarchicalTableListBox::getSectionCellPosition(void *section, int columnId, int row,
                                                                      bool relativeToComponentTopLeft)
{
    // An empty rectangle stands for a row that is not on the layout.
    const int listRow = rows.sectionAndRowToRow(section, row);
    return listRow >= 0 ? getCellPosition(columnId, listRow, relativeToComponentTopLeft) : juce::Rectangle<int>();
}

juce::Component *HierarchicalTableListBox::getSectionCellComponent(void *section, int columnId, int row)
{
    const int listRow = rows.sectionAndRowToRow(section, row);
    return listRow >= 0 ? getCellComponent(columnId, listRow) : nullptr;
}

// Nothing is reported here; the call is accepted and ignored.
void HierarchicalTableListBox::reportRowInSection(void *, int) {}

// ---- the toolkit's table model ----------------------------------------------------------------------

int HierarchicalTableListBox::getNumRows() { return refreshingRow ? rows.getNumRows() : rebuildRows(); }

// refreshingRow is set for the length of the toolkit's row refresh, so the getNumRows calls made
// inside it answer the last layout instead of rebuilding it. The previous value is restored rather
// than false, so a nested refresh does not clear the flag while the outer one is still running.
juce::Component *HierarchicalTableListBox::refreshComponentForRow(int row, bool selected, juce::Component *existing)
{
    const bool was = refreshingRow;
    refreshingRow = true;
    juce::Component *c = juce::TableListBox::refreshComponentForRow(row, selected, existing);
    refreshingRow = was;
    return c;
}

void HierarchicalTableListBox::paintRowBackground(juce::Graphics &g, int row, int width, int height, bool selected)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    if (place.isItem())
        model->paintSectionRowBackground(g, place.section, place.rowInSection, width, height, selected);
}

void HierarchicalTableListBox::paintCell(juce::Graphics &g, int row, int columnId, int width, int height, bool selected)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    if (place.isItem())
        model->paintSectionCell(g, place.section, place.rowInSection, columnId, width, height, selected);
}

juce::Component *HierarchicalTableListBox::refreshComponentForCell(int row, int columnId, bool selected,
                                                                   juce::Component *existing)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    // Item rows and rows outside every section take this branch.
    if (!place.isHeader) {
        // A header's component never stays in an item row: it goes before the model is asked.
        if (dynamic_cast<HTLBSectionHeaderComponent *>(existing)) {
            delete existing;
            existing = nullptr;
        }
        if (place.inSection())
            return model->refreshComponentForSectionCell(place.section, place.rowInSection, columnId, selected,
                                                         existing);
        // A row outside every section has no component (the model is never handed a null section).
        delete existing;
        return nullptr;
    }
    // On a header row, whatever the cell held is dropped. Only the first visible column gets a
    // header component, which then widens itself to the whole box in resized. For example, with
    // visible column ids in the order 3, 1, 2, only column 3 gets it; columns 1 and 2 get null.
    delete existing;
    if (columnId != getHeader().getColumnIdOfIndex(0, true))
        return nullptr;
    // A fresh component is made on each refresh. It carries the row's selected state of that
    // moment, which its paint reads.
    return new HTLBSectionHeaderComponent(row, *this, model, place.section, selected);
}

void HierarchicalTableListBox::cellClicked(int row, int columnId, const juce::MouseEvent &e)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    if (place.isItem())
        model->sectionCellClicked(place.section, place.rowInSection, columnId, e);
}

void HierarchicalTableListBox::cellDoubleClicked(int row, int columnId, const juce::MouseEvent &e)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    if (place.isItem())
        model->sectionCellDoubleClicked(place.section, place.rowInSection, columnId, e);
}

void HierarchicalTableListBox::selectedRowsChanged(int lastRowSelected)
{
    // Only item selections are reported, so selecting a header leaves the model without this
    // notice.
    const HierarchicalRowMap::Place place = placeOf(lastRowSelected);
    if (place.isItem())
        model->selectedRowsChangedInSection(place.section, place.rowInSection);
}

void HierarchicalTableListBox::returnKeyPressed(int lastRowSelected)
{
    const HierarchicalRowMap::Place place = placeOf(lastRowSelected);
    // Unlike clicks, Return also reaches the model for a header, with rowInSection -1.
    if (place.inSection())
        model->returnKeyPressedInSection(place.section, place.rowInSection);
}

void HierarchicalTableListBox::deleteKeyPressed(int lastRowSelected)
{
    const HierarchicalRowMap::Place place = placeOf(lastRowSelected);
    // Delete on a header row also reaches the model, with row -1. With no row in a section, it
    // becomes keyPressedWhenNothingSelected carrying the delete key.
    if (place.inSection())
        model->deleteKeyPressedInSection(place.section, place.rowInSection);
    else if (model)
        model->keyPressedWhenNothingSelected(juce::KeyPress(juce::KeyPress::deleteKey));
}

void HierarchicalTableListBox::backgroundClicked(const juce::MouseEvent &)
{
    if (model)
        model->backgroundClicked();
}

void HierarchicalTableListBox::sortOrderChanged(int columnId, bool forwards)
{
    if (model)
        model->sortOrderChanged(columnId, forwards);
}

int HierarchicalTableListBox::getColumnAutoSizeWidth(int columnId)
{
    // This is the widest of the sections' own widths for the column, and 0 with no model or no
    // sections. For example, sections answering 80 and 120 give 120. Null sections are skipped,
    // since the model is never handed one.
    int widest = 0;
    if (!model)
        return widest;
    const int count = model->getNumSections();
    for (int i = 0; i < count; i++)
        if (void *section = model->getSectionAtIndex(i))
            widest = std::max(widest, model->getColumnAutoSizeWidthForSection(section, columnId));
    return widest;
}

juce::String HierarchicalTableListBox::getCellTooltip(int row, int columnId)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    return place.isItem() ? model->getSectionCellTooltip(place.section, place.rowInSection, columnId) : juce::String();
}

juce::var HierarchicalTableListBox::getDragSourceDescription(const juce::SparseSet<int> &selectedRows)
{
    return dragDescriptionOf(selectedRows);
}

bool HierarchicalTableListBox::otherKeyPressed(const juce::KeyPress &key, int lastRowSelected)
{
    // Without a model no key is handled, so the toolkit's own handling goes on.
    if (!model)
        return false;
    const HierarchicalRowMap::Place place = placeOf(lastRowSelected);
    // With no row in a section selected, every key, arrows included, goes to
    // keyPressedWhenNothingSelected and no walk happens.
    if (!place.inSection())
        return model->keyPressedWhenNothingSelected(key);
    // Up and down are taken by the walk before the model sees them; every other key goes to the
    // model with the row's section place.
    if (walkForArrowKey(key))
        return true;
    return model->otherKeyPressedInSection(key, place.section, place.rowInSection);
}

bool HierarchicalTableListBox::ignoreAllKeyPresses() { return model && model->ignoreAllKeyPresses(); }

void HierarchicalTableListBox::paintBackground(juce::Graphics &g, int x, int y, int width, int height)
{
    if (model)
        model->paintBackground(g, x, y, width, height);
}

void HierarchicalTableListBox::mouseEnteredCell(int row, int columnId, const juce::MouseEvent &e)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    if (place.isItem())
        model->mouseEnteredSectionCell(place.section, place.rowInSection, columnId, e);
}

void HierarchicalTableListBox::mouseExitedCell(int row, int columnId, const juce::MouseEvent &e)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    if (place.isItem())
        model->mouseExitedSectionCell(place.section, place.rowInSection, columnId, e);
}

void HierarchicalTableListBox::mouseMovedInCell(int row, int columnId, const juce::MouseEvent &e)
{
    const HierarchicalRowMap::Place place = placeOf(row);
    if (place.isItem())
        model->mouseMovedInSectionCell(place.section, place.rowInSection, columnId, e);
}

// ---- the pointer over cells -----------------------------------------------------------------------------

void HierarchicalTableListBox::cellAt(juce::Point<int> p, int &row, int &columnId)
{
    // The "no cell" values are set first, so every early return reports none.
    row = -1;
    columnId = 0;
    const juce::Viewport *viewport = getViewport();
    // p is in box coordinates. Taking away the viewport's position puts it in the viewport's
    // frame, whose visible rows area starts at 0,0.
    const juce::Point<int> inView = p - viewport->getPosition();
    // Only the rows' area counts: not the column header above it, nor the scroll bars.
    if (inView.x < 0 || inView.y < 0 || inView.x >= viewport->getMaximumVisibleWidth() ||
        inView.y >= viewport->getMaximumVisibleHeight())
        return;
    const int r = getRowContainingPosition(p.x, p.y);
    // Column positions are measured from the header's left edge, hence p.x less the header's x.
    // Column id 0 means no column, for example right of the last column, and then the row is not
    // reported either.
    const int c = r >= 0 ? getHeader().getColumnIdAtX(p.x - getHeader().getX()) : 0;
    if (r >= 0 && c != 0) {
        row = r;
        columnId = c;
    }
}

// The cell under the pointer is compared with the last one reported. On the same cell, only a move
// is reported, and only over a cell. On a new cell, the stored cell is updated first, then the old
// cell's exit precedes the new cell's entry. For example, going from row 2 column 1 to row 2
// column 3 gives exit(2,1) then enter(2,3). Leaving the rows area, including mouseExit off the
// box, gives an exit only.
void HierarchicalTableListBox::CellMouseTracker::follow(const juce::MouseEvent &e, bool moved)
{
    // Events may come from child components; converting to the box's coordinates lets cellAt work
    // in one frame.
    const juce::MouseEvent local = e.getEventRelativeTo(&box);
    int r = -1, c = 0;
    box.cellAt(local.getPosition(), r, c);
    if (r == row && c == columnId) {
        if (moved && r >= 0)
            box.mouseMovedInCell(r, c, local);
        return;
    }
    const int oldRow = row, oldColumn = columnId;
    row = r;
    columnId = c;
    if (oldRow >= 0)
        box.mouseExitedCell(oldRow, oldColumn, local);
    if (r >= 0)
        box.mouseEnteredCell(r, c, local);
}

// ---- the header component -----------------------------------------------------------------------------

HTLBSectionHeaderComponent::HTLBSectionHeaderComponent(int r, HierarchicalTableListBox &o,
                                                       HierarchicalTableListBoxModel *m, void *s, bool sel)
    : row(r), owner(o), model(m), section(s), selected(sel)
{
}

HTLBSectionHeaderComponent::~HTLBSectionHeaderComponent() = default;

void HTLBSectionHeaderComponent::resized()
{
    // The toolkit places the component in the first column; it spans every column instead.
    if (resizeGuard)
        return;
    resizeGuard = true;
    setSize(owner.getWidth(), getHeight());
    resizeGuard = false;
}

void HTLBSectionHeaderComponent::paint(juce::Graphics &g)
{
    const int w = getWidth(), h = getHeight();
    // The threshold starts at the full width, so when no show-more text is drawn no click on the
    // component can pass it.
    moreOrLessThreshold = w;
    if (!model)
        return;
    // A header looks selected only when its section allows header selection.
    const bool sel = selected && model->sectionHeaderIsSelectable(section);
    const juce::Colour c = model->getSectionHeaderBackgroundColour(section, sel);
    const juce::Colour edge(0xfff4f4f4);
    // This vertical gradient runs from a light edge colour at the top and bottom to the model's
    // colour at the middle.
    juce::ColourGradient gradient(edge, 0.f, 0.f, edge, 0.f, (float)h, false);
    gradient.addColour(0.5, c);
    g.setGradientFill(gradient);
    g.fillAll();

    bool top = true, bottom = true;
    // The model may switch off either 1-pixel line at the top or bottom; both lines use the
    // model's colour.
    model->getSectionHeaderOutline(top, bottom);
    g.setColour(c);
    if (top)
        g.fillRect(0, 0, w, 1);
    if (bottom)
        g.fillRect(0, h - 1, w, 1);

    const juce::Colour text = model->getSectionHeaderTextColour(section, sel);
    const bool open = model->isSectionOpen(section);
    g.setColour(text);
    g.fillPath(NoxLookAndFeel::disclosureTrianglePath(h, open));

    const juce::Font font = model->getSectionHeaderFont(section);
    g.setFont(font);
    // The name starts at x 23. An icon, drawn square at x 26 with 2 pixels spare above and below,
    // pushes the name right by the row height plus 6. For example, with h 20 the icon is 16 by 16
    // at (26,2) and the name starts at x 49.
    int offset = 0;
    const juce::Image icon = model->getSectionHeaderIcon(section);
    if (icon.isValid()) {
        g.drawImage(icon, 26, 2, h - 4, h - 4, 0, 0, icon.getWidth(), icon.getHeight());
        offset = h + 6;
    }
    g.drawText(model->getSectionHeaderName(section), 23 + offset, 0, w - 23 - offset, h,
               juce::Justification::centredLeft, true);
    if (open && model->sectionShowsMoreOrLess(section)) {
        const juce::String more = model->getSectionHeaderShowMoreText(section);
        // The show-more text ends at the right edge; its start, text width plus 5 from the right,
        // becomes the click threshold. For example, with w 300 and a text 80 wide, the threshold
        // is 215.
        moreOrLessThreshold = w - font.getStringWidth(more) - 5;
        g.drawText(more, moreOrLessThreshold, 0, w - moreOrLessThreshold, h, juce::Justification::centredLeft, true);
    }
}

void HTLBSectionHeaderComponent::mouseDown(const juce::MouseEvent &e)
{
    // A toggle updates the table, which deletes this component: nothing of it is used afterwards.
    HierarchicalTableListBox &box = owner;
    void *s = section;
    // Clicks in the leftmost 18 pixels open or close the section. Clicks past the show-more
    // threshold toggle show-all, and only while the section offers it. Any other click does
    // nothing here.
    if (e.x < 18)
        box.toggleHeaderOpen(s);
    else if (model && model->sectionShowsMoreOrLess(s) && e.x > moreOrLessThreshold)
        box.toggleMoreOrLess(s);
}

void HTLBSectionHeaderComponent::mouseDoubleClick(const juce::MouseEvent &)
{
    owner.toggleHeaderOpen(section);
}
