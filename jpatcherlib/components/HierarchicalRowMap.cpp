// The row layout of the sectioned boxes: a table of runs, one per listed section, rebuilt when the
// box updates its content, and searched by binary search, so that finding a row's section costs
// the same with a thousand sections as with one.
#include "jpatcherlib/components/HierarchicalRowMap.h"

#include <algorithm>

int HierarchicalRowMap::shownItemCount(int n, int k, bool showsAll)
{
    // A negative row count counts as 0.
    n = std::max(0, n);
    // The showing count limits the rows only when it is non-zero, the section does not show all,
    // and it is below n. With n 25 and k 20 the result is 20; with n 10 and k 20 it is 10; with
    // showsAll it is 25. A negative k shows none.
    if (k != 0 && !showsAll && k < n)
        return std::max(0, k);
    return n;
}

int HierarchicalRowMap::extraRowCount(int n, int d)
{
    return std::max(0, n) - shownItemCount(n, d, false);
}

void HierarchicalRowMap::rebuild(Model *model, int maxRows)
{
    // Everything is cleared first, so a null model leaves an empty layout with total 0, never the
    // previous runs.
    runs.clear();
    ends.clear();
    bySection.clear();
    total = 0;
    limit = std::max(0, maxRows);
    if (!model)
        return;
    const int count = model->getNumSections();
    // The running row is long long, so summing many long sections cannot overflow before the limit
    // cuts them.
    long long row = 0;
    for (int i = 0; i < count; i++) {
        void *section = model->getSectionAtIndex(i);
        // A null section gets no run and no bySection entry; later runs keep the model's own index
        // i.
        if (!section)
            continue;
        const bool header = model->isSectionHeaderVisible(section);
        long long length = header ? 1 : 0;
        if (model->isSectionOpen(section))
            length += shownItemCount(model->getNumRowsForSection(section),
                                     model->getSectionDefaultShowingItemCount(section),
                                     model->sectionShowsAll(section));
        // Each run is cut to what is left under the limit, so total never exceeds maxRows. With
        // limit 30, two sections of 21 rows give runs of 21 and 9, and any later section gets a
        // run of length 0.
        length = std::min(length, (long long)limit - row);
        runs.push_back({section, i, (int)row, (int)length, header});
        ends.push_back((int)(row + length));
        bySection.emplace(section, runs.size() - 1);
        row += length;
    }
    total = (int)row;
}

HierarchicalRowMap::Place HierarchicalRowMap::placeOf(int row, size_t *runIndex) const
{
    Place place;
    // Rows outside 0 to total - 1 give an empty place.
    if (row < 0 || row >= total)
        return place;
    // The first run ending after the row: empty runs end where they start, so they are passed over.
    const size_t k = (size_t)(std::upper_bound(ends.begin(), ends.end(), row) - ends.begin());
    const Run &run = runs[k];
    place.section = run.section;
    // Only the first row of a run with a visible header is the header, and its rowInSection comes
    // out -1, the model's header value. With a run starting at 10 and a header, row 10 is the
    // header and row 11 is item 0.
    place.isHeader = run.header && row == run.first;
    place.rowInSection = row - run.first - (run.header ? 1 : 0);
    *runIndex = k;
    return place;
}

HierarchicalRowMap::Place HierarchicalRowMap::rowToSectionAndRow(Model *model, int row)
{
    size_t k = 0;
    const Place place = placeOf(row, &k);
    if (!place.inSection())
        return place;
    const Run &run = runs[k];
    // The stored run is kept only while the model still has a section at its index and it is the
    // same pointer.
    if (model && run.index < model->getNumSections() && model->getSectionAtIndex(run.index) == run.section)
        return place;
    // The model changed its sections since the last rebuild: ask it again.
    rebuild(model, limit);
    // After the rebuild the row may lie past the new total, and then the place is empty.
    return placeOf(row, &k);
}

int HierarchicalRowMap::sectionAndRowToRow(void *section, int rowInSection) const
{
    const auto found = bySection.find(section);
    if (found == bySection.end())
        return -1;
    const Run &run = runs[found->second];
    const int header = run.header ? 1 : 0;
    if (rowInSection == -1)
        return run.header && run.length > 0 ? run.first : -1;
    // Rows hidden by closing, by show-more or by the limit give -1: a run of length 21 with a
    // header holds items 0 to 19.
    if (rowInSection < 0 || header + rowInSection >= run.length)
        return -1;
    return run.first + header + rowInSection;
}

int HierarchicalRowMap::sectionRowCount(void *section) const
{
    const auto found = bySection.find(section);
    // The result is the rows the section takes in the box, header included, not the model's row
    // count.
    return found == bySection.end() ? 0 : runs[found->second].length;
}

int HierarchicalRowMap::firstRowOfSection(void *section) const
{
    const auto found = bySection.find(section);
    if (found == bySection.end() || runs[found->second].length == 0)
        return -1;
    return runs[found->second].first;
}

juce::SparseSet<int> HierarchicalRowMap::transformRows(Model *model, const juce::SparseSet<int> &rows, void **section)
{
    juce::SparseSet<int> result;
    void *last = nullptr;
    for (int i = 0; i < rows.getNumRanges(); i++) {
        const juce::Range<int> range = rows.getRange(i);
        const Place place = rowToSectionAndRow(model, range.getStart());
        // Each range is mapped by its start row and keeps its length; a range that starts on a
        // header begins at -1.
        result.addRange({place.rowInSection, place.rowInSection + range.getLength()});
        // The reported section is the one of the last range.
        last = place.section;
    }
    if (section)
        *section = last;
    return result;
}

bool HierarchicalRowMap::isSelectableRow(Model *model, int row)
{
    const Place place = rowToSectionAndRow(model, row);
    if (!place.inSection())
        return false;
    // A header is a stop only when its section allows header selection.
    return !place.isHeader || model->sectionHeaderIsSelectable(place.section);
}

int HierarchicalRowMap::walkStart(Selection &selection) const
{
    const int cur = selection.selectedRow();
    // A selected row at or past total counts as no selection, so the walk starts from -1.
    return cur < total ? cur : -1;
}

void HierarchicalRowMap::chooseTop(Model *model, Selection &selection)
{
    selection.deselectAllRows();
    model->topWasSelected();
}

void HierarchicalRowMap::selectPrevious(Model *model, Selection &selection)
{
    const int n = total;
    if (!model || n == 0)
        return;
    const int cur = walkStart(selection);
    bool wrapped = false;
    int c = cur;
    for (;;) {
        int d;
        if (c < 0) {
            // From no selection, Up goes to the last row, but only in a circular list.
            if (!model->selectionIsCircular())
                return;
            d = n - 1;
        } else {
            d = c - 1;
            // The top: above the first row, or on a first row that may not be selected.
            if (d < 0 || (d == 0 && !isSelectableRow(model, 0))) {
                if (model->topIsSelectable())
                    return chooseTop(model, selection);
                if (!model->selectionIsCircular() || wrapped)
                    return;
                // wrapped allows one pass round the end; reaching the top a second time stops, so
                // a list with no selectable row ends the loop.
                wrapped = true;
                d = n - 1;
            }
        }
        if (isSelectableRow(model, d)) {
            selection.selectRow(d);
            return;
        }
        // Coming back to the starting row means every row was tried.
        if (d == cur)
            return;
        c = d;
    }
}

void HierarchicalRowMap::selectNext(Model *model, Selection &selection)
{
    const int n = total;
    if (!model || n == 0)
        return;
    const int cur = walkStart(selection);
    bool wrapped = false;
    int i = cur;
    for (;;) {
        // Past the last row, the walk stops in a non-circular list, chooses the top when allowed,
        // or else wraps once to row 0. With 5 rows and row 4 selected, i becomes 5 and then 0.
        if (++i >= n) {
            if (!model->selectionIsCircular())
                return;
            if (model->topIsSelectable())
                return chooseTop(model, selection);
            if (wrapped)
                return;
            i = 0;
            wrapped = true;
        }
        if (isSelectableRow(model, i)) {
            selection.selectRow(i);
            return;
        }
        // Coming back to the starting row means no other row is selectable.
        if (i == cur)
            return;
    }
}
