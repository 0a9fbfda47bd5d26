// The row layout of the sectioned list and table boxes, without a component: which list row is
// which section's header or item, the way back, the runs' lengths, selections turned into rows
// within a section, and the arrow-key selection walks. Both boxes keep one and ask their model
// through the small Model interface below. Main thread only. Decisions: docs/list-boxes.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALROWMAP_H
#define NOX_JPATCHERLIB_COMPONENTS_HIERARCHICALROWMAP_H

#include <juce_core/juce_core.h>

#include <limits>
#include <unordered_map>
#include <vector>

class HierarchicalRowMap {
public:
    // What the layout and the walks ask of a sectioned model. A null section pointer is no
    // section: it gets no rows and is never handed back to the model.
    class Model {
    public:
        virtual ~Model() = default;
        virtual int getNumSections() = 0;
        virtual void *getSectionAtIndex(int index) = 0;
        virtual bool isSectionHeaderVisible(void *section) = 0;
        virtual bool isSectionOpen(void *section) = 0;
        virtual int getNumRowsForSection(void *section) = 0;
        virtual int getSectionDefaultShowingItemCount(void *section) = 0;
        virtual bool sectionShowsAll(void *section) = 0;
        virtual bool sectionHeaderIsSelectable(void *section) = 0;
        // The two selection flags and the call made when the place above the first row is chosen.
        virtual bool selectionIsCircular() = 0;
        virtual bool topIsSelectable() = 0;
        virtual void topWasSelected() = 0;
    };

    // What the walks do to the box's selection.
    class Selection {
    public:
        virtual ~Selection() = default;
        // The current row (the last one selected), -1 with none.
        virtual int selectedRow() = 0;
        // Selects `row` alone and scrolls it into view.
        virtual void selectRow(int row) = 0;
        virtual void deselectAllRows() = 0;
    };

    // One list row in section terms. Outside every section: section null, header false, row -1.
    struct Place {
        void *section = nullptr;
        int rowInSection = -1;
        bool isHeader = false;
        bool inSection() const { return section != nullptr; }
        bool isItem() const { return section != nullptr && !isHeader; }
    };

    // The item rows an open section shows: all n of them, or its default showing count k when k is
    // not 0, the section does not show all and k < n. Never negative.
    static int shownItemCount(int n, int k, bool showsAll);
    // The rows a section hides while it does not show all: n - d when d is not 0 and d < n, else 0.
    static int extraRowCount(int n, int d);

    // Asks the model for every section's run again. At most `maxRows` rows are listed (the toolkit
    // multiplies the row count by the row height in an int): later rows are left out.
    void rebuild(Model *model, int maxRows = std::numeric_limits<int>::max());
    // The number of rows as of the last rebuild.
    int getNumRows() const { return total; }

    // The place of list row `row`. The section found is checked against the model first (it must
    // still be the model's section at the same index): when the model no longer lists it there, the
    // layout is rebuilt before answering, so a section the model dropped is never handed out.
    Place rowToSectionAndRow(Model *model, int row);
    // The list row of a section's row (-1 its header). -1, "not found", when the model does not list
    // the section or the row is not one of the rows the section shows.
    int sectionAndRowToRow(void *section, int rowInSection) const;
    // The length of the section's run of rows (0 when it is not listed).
    int sectionRowCount(void *section) const;
    // The first row of the section's run (-1 when it is not listed or its run is empty).
    int firstRowOfSection(void *section) const;

    // Each range [start, end) of `rows` becomes [r, r + (end - start)) with r the start's row within
    // its section (-1 for a header); `section` becomes the section of the last range's start (null
    // when there is none).
    juce::SparseSet<int> transformRows(Model *model, const juce::SparseSet<int> &rows, void **section);

    // The up and down arrows' walks: the previous or next selectable row, wrapping round when the
    // selection is circular, or the place above the first row when that is selectable.
    void selectPrevious(Model *model, Selection &selection);
    void selectNext(Model *model, Selection &selection);

private:
    struct Run {
        void *section;
        int index;  // the section's index in the model
        int first;  // the first list row of the run
        int length; // header (when visible) plus the item rows shown
        bool header;
    };
    // The place of `row` in the runs as they stand; `runIndex` gets its run.
    Place placeOf(int row, size_t *runIndex) const;
    // The row a walk starts from: the selected one, or -1 with none (or one beyond the rows).
    int walkStart(Selection &selection) const;
    // The place above the first row is chosen: no row stays selected and the model is told.
    static void chooseTop(Model *model, Selection &selection);
    // A list row that may be selected: an item, or a header whose section says it may be.
    bool isSelectableRow(Model *model, int row);

    std::vector<Run> runs;                     // in list order; empty runs kept (for the lookups)
    std::vector<int> ends;                     // first + length of each run, for the binary search
    std::unordered_map<void *, size_t> bySection; // the first run of each section
    int total = 0;
    int limit = std::numeric_limits<int>::max(); // the row limit of the last rebuild
};

#endif
