// The row layout of the sectioned boxes without a component: sections to rows and back, the runs'
// lengths, selections turned into rows within a section, a model that dropped a section, and the
// arrow-key walks, each over a small fake model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/components/HierarchicalRowMap.h"

namespace hierarchical_rowmap_test {

// Field order matters: the cases build sections positionally as {header, open, rows, showing,
// showsAll}, so reordering fields changes every case. The defaults give an open section with a
// visible header, no rows and a showing count of 20.
struct Section {
    bool header = true;
    bool open = true;
    int rows = 0;
    // A showing count of 0 means no limit, as the cases below expect.
    int showing = 20;
    bool showsAll = false;
    bool selectable = false;
};

// Answers every Model query from the sections vector. A section pointer is the address of its
// vector entry, so pop_back or a reallocation leaves earlier pointers pointing at nothing the
// model lists.
class FakeModel : public HierarchicalRowMap::Model {
public:
    explicit FakeModel(std::vector<Section> s = {}) : sections(std::move(s)) {}
    // The index is unchecked; callers pass listed indexes only.
    void *at(int i) { return &sections[(size_t)i]; }
    Section &of(void *s) { return *static_cast<Section *>(s); }

    int getNumSections() override { return (int)sections.size(); }
    // Out-of-range indexes give nullptr, so after a pop_back the lookup at the dropped index gets
    // no section.
    void *getSectionAtIndex(int i) override { return i >= 0 && i < (int)sections.size() ? at(i) : nullptr; }
    bool isSectionHeaderVisible(void *s) override { return of(s).header; }
    bool isSectionOpen(void *s) override { return of(s).open; }
    int getNumRowsForSection(void *s) override { return of(s).rows; }
    int getSectionDefaultShowingItemCount(void *s) override { return of(s).showing; }
    bool sectionShowsAll(void *s) override { return of(s).showsAll; }
    bool sectionHeaderIsSelectable(void *s) override { return of(s).selectable; }
    // The circular and top flags and the topCalls counter let SelectionWalks choose wrapping and
    // the top row per case and count topWasSelected calls.
    bool selectionIsCircular() override { return circular; }
    bool topIsSelectable() override { return top; }
    void topWasSelected() override { topCalls++; }

    std::vector<Section> sections;
    bool circular = true, top = false;
    int topCalls = 0;
};

// Holds a single selected row (-1 for none) and counts selectRow and deselectAllRows calls, so a
// walk can be checked both by its result and by which calls it made.
class FakeSelection : public HierarchicalRowMap::Selection {
public:
    int selectedRow() override { return current; }
    void selectRow(int row) override
    {
        current = row;
        selects++;
    }
    void deselectAllRows() override
    {
        current = -1;
        deselects++;
    }
    int current = -1, selects = 0, deselects = 0;
};

// A row as "s<index>:<row>" (-1 the header), or "-" outside every section.
std::string describe(FakeModel &model, HierarchicalRowMap::Place p)
{
    // A header flag without a section gets its own text, so the case fails visibly instead of
    // reading as "-".
    if (!p.inSection())
        return p.isHeader ? "header without section" : "-";
    // A linear search by pointer identity turns the section back into its index.
    for (int i = 0; i < model.getNumSections(); i++)
        if (model.at(i) == p.section) {
            // A header place must carry rowInSection -1 and an item place any other row; a
            // mismatch becomes a distinct string.
            if (p.isHeader != (p.rowInSection == -1))
                return "header flag and row disagree";
            return "s" + std::to_string(i) + ":" + std::to_string(p.rowInSection);
        }
    // The section pointer is not one the model lists.
    return "unknown section";
}

TEST(HierarchicalRowMap, SectionsToRowsAndBack)
{
    // With a visible header but closed, this section takes one row, the header, whatever its 5
    // rows.
    Section closedHeader{true, false, 5};
    Section closedHidden{false, false, 5};
    Section longOpen{true, true, 25};
    // Same as longOpen, but showsAll lifts the limit of 20.
    Section longAll{true, true, 25, 20, true};
    // A showing count of 0 shows all 25 rows without showsAll.
    Section neverLimits{true, true, 25, 0};
    Section hiddenOpen{false, true, 3};
    struct Case {
        const char *what;
        std::vector<Section> sections;
        std::vector<std::string> rows; // every list row, in order
    };
    // Builds prefix+i for i in [from, to); for example run("s0:", 0, 3) gives s0:0, s0:1, s0:2.
    auto run = [](const char *prefix, int from, int to) {
        std::vector<std::string> r;
        for (int i = from; i < to; i++)
            r.push_back(std::string(prefix) + std::to_string(i));
        return r;
    };
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // In the last case s1 contributes nothing, s2 contributes only items, and s3 contributes a
    // header and one item, six rows in all.
    const Case cases[] = {
        {"no sections", {}, {}},
        {"a closed section with a visible header is its header", {closedHeader}, {"s0:-1"}},
        {"a closed section without a header takes no row", {closedHidden}, {}},
        {"25 rows with showing count 20 show 20", {longOpen}, join({{"s0:-1"}, run("s0:", 0, 20)})},
        {"showing all shows 25", {longAll}, join({{"s0:-1"}, run("s0:", 0, 25)})},
        {"a showing count of 0 never limits", {neverLimits}, join({{"s0:-1"}, run("s0:", 0, 25)})},
        {"a hidden header leaves the items", {hiddenOpen}, {"s0:0", "s0:1", "s0:2"}},
        {"runs follow each other, empty ones skipped",
         {closedHeader, closedHidden, hiddenOpen, Section{true, true, 1}},
         {"s0:-1", "s2:0", "s2:1", "s2:2", "s3:-1", "s3:0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeModel model(c.sections);
        HierarchicalRowMap map;
        map.rebuild(&model);
        // ASSERT leaves the whole test on a count mismatch, so later cases are not run and the
        // indexing below stays in range.
        ASSERT_EQ(map.getNumRows(), (int)c.rows.size());
        for (int row = 0; row < (int)c.rows.size(); row++) {
            // Every row is mapped to a place and back, so the two lookups must be inverses of each
            // other.
            const HierarchicalRowMap::Place p = map.rowToSectionAndRow(&model, row);
            EXPECT_EQ(describe(model, p), c.rows[(size_t)row]) << "row " << row;
            EXPECT_EQ(map.sectionAndRowToRow(p.section, p.rowInSection), row) << "back from row " << row;
        }
        // Row -1, one past the end and seven beyond it must all fall outside every section.
        for (int outside : {-1, (int)c.rows.size(), (int)c.rows.size() + 7})
            EXPECT_EQ(describe(model, map.rowToSectionAndRow(&model, outside)), "-") << outside;
        // sectionRowCount includes the header row (closedHeader counts 1), so the per-section
        // counts must add up to the total.
        int sum = 0;
        for (int i = 0; i < model.getNumSections(); i++)
            sum += map.sectionRowCount(model.at(i));
        EXPECT_EQ(sum, map.getNumRows());
    }
}

TEST(HierarchicalRowMap, ExtraRowsAndShownCounts)
{
    struct Case {
        int rows, showing;
        bool showsAll;
        int shown, extra;
    } const cases[] = {
        {25, 20, false, 20, 5}, {20, 20, false, 20, 0}, {25, 0, false, 25, 0},
        {25, 20, true, 25, 5},  {0, 20, false, 0, 0},   {-3, 20, false, 0, 0},
    };
    // The extra count does not depend on showsAll: 25 rows at a showing count of 20 give 5 extra
    // whether 20 or 25 are shown. A negative row count clamps to 0.
    for (const Case &c : cases) {
        EXPECT_EQ(HierarchicalRowMap::shownItemCount(c.rows, c.showing, c.showsAll), c.shown)
            << c.rows << "/" << c.showing << (c.showsAll ? " all" : "");
        EXPECT_EQ(HierarchicalRowMap::extraRowCount(c.rows, c.showing), c.extra) << c.rows << "/" << c.showing;
    }
}

// A section the model does not list, a row the section does not show and the header of a section
// without one are "not found", never row 0 (a real row of another section).
TEST(HierarchicalRowMap, RowsThatAreNotShownAreNotFound)
{
    // Layout: s0 items at rows 0-2, the s1 header at 3 and its first 20 items at 4-23, and the
    // closed s2 header at 24.
    FakeModel model({Section{false, true, 3}, Section{true, true, 25}, Section{true, false, 4}});
    HierarchicalRowMap map;
    map.rebuild(&model);
    // An equal-looking Section that is not in the model's vector, so only pointer identity can
    // tell.
    Section stranger;
    EXPECT_EQ(map.sectionAndRowToRow(&stranger, 0), -1);
    EXPECT_EQ(map.sectionAndRowToRow(&stranger, -1), -1);
    EXPECT_EQ(map.sectionRowCount(&stranger), 0);
    EXPECT_EQ(map.firstRowOfSection(&stranger), -1);
    EXPECT_EQ(map.sectionAndRowToRow(nullptr, 0), -1);
    EXPECT_EQ(map.sectionAndRowToRow(model.at(0), -1), -1); // no header shown
    EXPECT_EQ(map.sectionAndRowToRow(model.at(0), 3), -1);
    EXPECT_EQ(map.sectionAndRowToRow(model.at(1), 20), -1); // hidden until it shows all
    // 3 items of s0, plus the s1 header, plus 19 gives row 23, the last shown item of s1.
    EXPECT_EQ(map.sectionAndRowToRow(model.at(1), 19), 3 + 1 + 19);
    EXPECT_EQ(map.sectionAndRowToRow(model.at(2), 0), -1); // closed
    EXPECT_EQ(map.sectionAndRowToRow(model.at(2), -1), 24);
    // Row -2 is neither a header nor an item.
    EXPECT_EQ(map.sectionAndRowToRow(model.at(1), -2), -1);
}

TEST(HierarchicalRowMap, TransformRowsStartsHeadersAtMinusOneAndReportsTheLastSection)
{
    FakeModel model({Section{true, true, 3}, Section{true, true, 4}});
    HierarchicalRowMap map;
    map.rebuild(&model); // rows: 0 h0, 1-3 s0, 4 h1, 5-8 s1
    juce::SparseSet<int> rows;
    // The range [0, 2) covers rows 0 and 1, the s0 header and item 0. These become the section
    // rows [-1, 1).
    rows.addRange({0, 2});
    // Seeded with a non-null value that is not a section, so the test sees the out-parameter
    // overwritten.
    void *section = &model;
    juce::SparseSet<int> out = map.transformRows(&model, rows, &section);
    EXPECT_EQ(section, model.at(0));
    ASSERT_EQ(out.getNumRanges(), 1);
    EXPECT_EQ(out.getRange(0), juce::Range<int>(-1, 1));

    // Rows 6 and 7 are s1 items 1 and 2. The reported section is the last one, s1, while the
    // output keeps s0's rows beside them as section rows.
    rows.addRange({6, 8});
    out = map.transformRows(&model, rows, &section);
    EXPECT_EQ(section, model.at(1));
    EXPECT_TRUE(out.containsRange({-1, 1}));
    EXPECT_TRUE(out.containsRange({1, 3}));

    // An empty selection reports no section and an empty set.
    out = map.transformRows(&model, juce::SparseSet<int>(), &section);
    EXPECT_EQ(section, nullptr);
    EXPECT_TRUE(out.isEmpty());
}

// Sections the model drops between two rebuilds are never handed out again: the lookup notices the
// change at the section's index and asks the model afresh.
TEST(HierarchicalRowMap, ADroppedSectionIsNotHandedOut)
{
    FakeModel model({Section{true, true, 2}, Section{true, true, 2}});
    HierarchicalRowMap map;
    map.rebuild(&model);
    // Two headers and two items each gives 6 rows.
    ASSERT_EQ(map.getNumRows(), 6);
    model.sections.pop_back();
    // There is no rebuild in between. Row 4 was s1 item 0, and the lookup alone is expected to
    // find it gone and bring the count down to 3.
    EXPECT_EQ(describe(model, map.rowToSectionAndRow(&model, 4)), "-");
    EXPECT_EQ(map.getNumRows(), 3);
    EXPECT_EQ(describe(model, map.rowToSectionAndRow(&model, 1)), "s0:0");
}

TEST(HierarchicalRowMap, RowLimitLeavesLaterRowsOut)
{
    // A showing count of 0 makes each section 101 rows: the header plus 100 items.
    FakeModel model({Section{true, true, 100, 0}, Section{true, true, 100, 0}});
    HierarchicalRowMap map;
    // s0 fills rows 0-100 and the s1 header takes 101, leaving items 0-47 at rows 102-149 under
    // the limit of 150.
    map.rebuild(&model, 150);
    EXPECT_EQ(map.getNumRows(), 150);
    EXPECT_EQ(map.sectionRowCount(model.at(1)), 49);
    EXPECT_EQ(map.sectionAndRowToRow(model.at(1), 47), 149); // after its header
    EXPECT_EQ(map.sectionAndRowToRow(model.at(1), 48), -1);
}

TEST(HierarchicalRowMap, SelectionWalks)
{
    // Rows of the standard layout: 0 h0, 1 a0, 2 a1, 3 h1, 4 b0, 5 b1.
    const std::vector<Section> standard{Section{true, true, 2}, Section{true, true, 2}};
    // Only the second header can take the selection.
    std::vector<Section> selectableSecond = standard;
    selectableSecond[1].selectable = true;
    // All closed, so the rows are the three headers, none of them selectable, and no row can be
    // selected.
    const std::vector<Section> onlyHeaders{Section{true, false, 3}, Section{true, false, 3}, Section{true, false, 0}};
    enum Walk { Previous, Next };
    struct Case {
        const char *what;
        std::vector<Section> sections;
        bool circular, top;
        int from;
        Walk walk;
        int to;        // the selected row afterwards (-1 none)
        int topCalls;  // topWasSelected calls
        int deselects; // deselect-all calls
    };
    // Row 0 is a header that cannot be selected. Walking up from row 1 therefore wraps, deselects
    // via topWasSelected, or stays put, depending on the circular and top flags.
    const Case cases[] = {
        {"no sections: previous does nothing", {}, true, true, -1, Previous, -1, 0, 0},
        {"no sections: next does nothing", {}, true, true, -1, Next, -1, 0, 0},
        {"circular previous from row 1 wraps to the last row", standard, true, false, 1, Previous, 5, 0, 0},
        {"top selectable: previous from row 1 deselects", standard, true, true, 1, Previous, -1, 1, 1},
        {"not circular: previous from row 1 stays", standard, false, false, 1, Previous, 1, 0, 0},
        {"previous skips a header that is not selectable", standard, true, false, 4, Previous, 2, 0, 0},
        {"previous stops on a selectable header", selectableSecond, true, false, 4, Previous, 3, 0, 0},
        {"previous with nothing selected takes the last row", standard, true, false, -1, Previous, 5, 0, 0},
        {"previous with nothing selected, not circular", standard, false, false, -1, Previous, -1, 0, 0},
        {"next skips a header that is not selectable", standard, true, false, 2, Next, 4, 0, 0},
        {"circular next from the last row wraps past the first header", standard, true, false, 5, Next, 1, 0, 0},
        {"not circular: next from the last row stays", standard, false, false, 5, Next, 5, 0, 0},
        {"circular next below the last row with top selectable", standard, true, true, 5, Next, -1, 1, 1},
        {"next with nothing selected takes the first item", standard, false, false, -1, Next, 1, 0, 0},
        {"only headers: next stops after one turn", onlyHeaders, true, false, -1, Next, -1, 0, 0},
        {"only headers: previous stops after one turn", onlyHeaders, true, false, -1, Previous, -1, 0, 0},
        {"only headers: next from a selected header stops there", onlyHeaders, true, false, 1, Next, 1, 0, 0},
    };
    // Each case uses a fresh model, map and selection, so counters start at zero and exactly one
    // walk is measured.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeModel model(c.sections);
        model.circular = c.circular;
        model.top = c.top;
        HierarchicalRowMap map;
        map.rebuild(&model);
        FakeSelection selection;
        selection.current = c.from;
        if (c.walk == Previous)
            map.selectPrevious(&model, selection);
        else
            map.selectNext(&model, selection);
        EXPECT_EQ(selection.current, c.to);
        EXPECT_EQ(model.topCalls, c.topCalls);
        EXPECT_EQ(selection.deselects, c.deselects);
    }
}

} // namespace hierarchical_rowmap_test
