// The sectioned boxes over 100,000 rows in 1,000 sections (each with a visible header):
// - finding a row's section and row: the row layout's table (rebuilt when the box updates its
//   content, binary search) beside a walk over the sections asking the model each time, which is
//   linear in the sections;
// - scrolling a HierarchicalTableListBox (20 visible rows, 5 painted columns) one row a frame and
//   painting it into an image, against a plain juce::TableListBox with the same number of rows and
//   the same cell painting; the two are scrolled and painted in turn, frame by frame, in the same run.
// The program ends with `summary: NAME=VALUE` lines: lookups per second of each, nanoseconds per
// frame of each box, and the frame ratio (sectioned / plain; the target is at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/HierarchicalRowMap.h"
#include "jpatcherlib/components/HierarchicalTableListBox.h"

namespace {

constexpr int kSections = 1000;
constexpr int kRowsPerSection = 100;
constexpr int kColumns = 5;
constexpr int kVisibleRows = 20;
constexpr int kRowHeight = 20;

std::map<std::string, double> g_summary;

// The sections of both the layout's model and the table's model: open, headers shown, all rows.
struct BenchSections {
    std::vector<int> sections = std::vector<int>(kSections, kRowsPerSection);
    void *at(int i) { return i >= 0 && i < kSections ? &sections[(size_t)i] : nullptr; }
};

class LayoutModel : public HierarchicalRowMap::Model, public BenchSections {
public:
    int getNumSections() override { return kSections; }
    void *getSectionAtIndex(int i) override { return at(i); }
    bool isSectionHeaderVisible(void *) override { return true; }
    bool isSectionOpen(void *) override { return true; }
    int getNumRowsForSection(void *s) override { return *static_cast<int *>(s); }
    int getSectionDefaultShowingItemCount(void *) override { return 0; }
    bool sectionShowsAll(void *) override { return true; }
    bool sectionHeaderIsSelectable(void *) override { return false; }
    bool selectionIsCircular() override { return false; }
    bool topIsSelectable() override { return false; }
    void topWasSelected() override {}
};

// The plain reading of the row layout: walk the sections from the first, asking the model.
HierarchicalRowMap::Place linearRowToSectionAndRow(HierarchicalRowMap::Model &model, int row)
{
    HierarchicalRowMap::Place place;
    int first = 0;
    const int count = model.getNumSections();
    for (int i = 0; i < count; i++) {
        void *s = model.getSectionAtIndex(i);
        const bool header = model.isSectionHeaderVisible(s);
        int length = header ? 1 : 0;
        if (model.isSectionOpen(s))
            length += HierarchicalRowMap::shownItemCount(model.getNumRowsForSection(s),
                                                         model.getSectionDefaultShowingItemCount(s),
                                                         model.sectionShowsAll(s));
        if (row < first + length) {
            place.section = s;
            place.isHeader = header && row == first;
            place.rowInSection = row - first - (header ? 1 : 0);
            return place;
        }
        first += length;
    }
    return place;
}

// Runs `lookup` over random rows of the layout, one call an iteration.
template <typename Lookup>
void runLookups(benchmark::State &state, Lookup lookup)
{
    LayoutModel model;
    HierarchicalRowMap map;
    map.rebuild(&model);
    std::mt19937 rng(4242);
    std::vector<int> rows(4096);
    for (int &r : rows)
        r = (int)(rng() % (unsigned)map.getNumRows());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(model, map, rows[i]));
        i = (i + 1) & (rows.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RowToSectionAndRow_Table(benchmark::State &state)
{
    runLookups(state, [](LayoutModel &model, HierarchicalRowMap &map, int row) {
        return map.rowToSectionAndRow(&model, row);
    });
}

void BM_RowToSectionAndRow_LinearWalk(benchmark::State &state)
{
    runLookups(state, [](LayoutModel &model, HierarchicalRowMap &, int row) {
        return linearRowToSectionAndRow(model, row);
    });
}

void BM_RebuildLayout(benchmark::State &state)
{
    LayoutModel model;
    HierarchicalRowMap map;
    for (auto _ : state) {
        map.rebuild(&model);
        benchmark::DoNotOptimize(map.getNumRows());
    }
}

// The cell painting both tables share: the row's background, then each cell's text.
void paintBackgroundOf(juce::Graphics &g, int row, int width, int height, bool selected)
{
    g.setColour(selected ? juce::Colours::lightblue : (row & 1) ? juce::Colours::white : juce::Colours::whitesmoke);
    g.fillRect(0, 0, width, height);
}

void paintCellOf(juce::Graphics &g, int row, int columnId, int width, int height)
{
    g.setColour(juce::Colours::black);
    g.setFont(13.f);
    g.drawText(juce::String(row) + ":" + juce::String(columnId), 2, 0, width - 4, height,
               juce::Justification::centredLeft, true);
}

class SectionedModel : public HierarchicalTableListBoxModel, public BenchSections {
public:
    int getNumSections() override { return kSections; }
    void *getSectionAtIndex(int i) override { return at(i); }
    bool isSectionOpen(void *) override { return true; }
    bool isSectionHeaderVisible(void *) override { return true; }
    bool sectionShowsAll(void *) override { return true; }
    int getNumRowsForSection(void *s) override { return *static_cast<int *>(s); }
    juce::String getSectionHeaderName(void *) override { return "Section"; }
    void paintSectionRowBackground(juce::Graphics &g, void *, int row, int width, int height, bool selected) override
    {
        paintBackgroundOf(g, row, width, height, selected);
    }
    void paintSectionCell(juce::Graphics &g, void *, int row, int columnId, int width, int height, bool) override
    {
        paintCellOf(g, row, columnId, width, height);
    }
};

class PlainModel : public juce::TableListBoxModel {
public:
    int getNumRows() override { return kSections * (kRowsPerSection + 1); }
    void paintRowBackground(juce::Graphics &g, int row, int width, int height, bool selected) override
    {
        paintBackgroundOf(g, row, width, height, selected);
    }
    void paintCell(juce::Graphics &g, int row, int columnId, int width, int height, bool) override
    {
        paintCellOf(g, row, columnId, width, height);
    }
};

void setUpTable(juce::TableListBox &box)
{
    for (int c = 1; c <= kColumns; c++)
        box.getHeader().addColumn("Column " + juce::String(c), c, 100);
    box.setRowHeight(kRowHeight);
    box.setBounds(0, 0, kColumns * 100 + 20, box.getHeaderHeight() + kVisibleRows * kRowHeight);
    box.setVisible(true);
    box.updateContent();
}

// Scrolls one row further (back to the top at the end) and paints the whole box into `image`.
void scrollAndPaint(juce::TableListBox &box, juce::Image &image, int &row)
{
    row = (row + 1) % (box.getViewport()->getViewedComponent()->getHeight() / kRowHeight - kVisibleRows);
    box.getViewport()->setViewPosition(0, row * kRowHeight);
    juce::Graphics g(image);
    box.paintEntireComponent(g, true);
}

void BM_ScrollFrame_SectionedVersusPlain(benchmark::State &state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SectionedModel sectionedModel;
    PlainModel plainModel;
    HierarchicalTableListBox sectioned("sectioned", &sectionedModel);
    juce::TableListBox plain("plain", &plainModel);
    setUpTable(sectioned);
    setUpTable(plain);
    juce::Image image(juce::Image::ARGB, sectioned.getWidth(), sectioned.getHeight(), true);
    int sectionedRow = 0, plainRow = 0;
    for (int i = 0; i < 50; i++) { // warm the glyph caches
        scrollAndPaint(sectioned, image, sectionedRow);
        scrollAndPaint(plain, image, plainRow);
    }
    using clock = std::chrono::steady_clock;
    double sectionedNs = 0., plainNs = 0.;
    for (auto _ : state) {
        const auto t0 = clock::now();
        scrollAndPaint(plain, image, plainRow);
        const auto t1 = clock::now();
        scrollAndPaint(sectioned, image, sectionedRow);
        const auto t2 = clock::now();
        plainNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sectionedNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double frames = (double)state.iterations();
    state.counters["sectioned_ns"] = sectionedNs / frames;
    state.counters["plain_ns"] = plainNs / frames;
    state.counters["ratio"] = plainNs > 0. ? sectionedNs / plainNs : 0.;
    g_summary["frame_sectioned_ns"] = sectionedNs / frames;
    g_summary["frame_plain_ns"] = plainNs / frames;
    g_summary["frame_ratio"] = plainNs > 0. ? sectionedNs / plainNs : 0.;
}

} // namespace

BENCHMARK(BM_RowToSectionAndRow_Table);
BENCHMARK(BM_RowToSectionAndRow_LinearWalk);
BENCHMARK(BM_RebuildLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollFrame_SectionedVersusPlain)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Lookups per second from each lookup benchmark's own time per call, then the summary lines.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string name = run.benchmark_name();
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (name.find("RowToSectionAndRow_Table") != std::string::npos && seconds > 0.)
                g_summary["lookups_per_second_table"] = 1. / seconds;
            if (name.find("RowToSectionAndRow_LinearWalk") != std::string::npos && seconds > 0.)
                g_summary["lookups_per_second_linear"] = 1. / seconds;
            if (name.find("RebuildLayout") != std::string::npos)
                g_summary["rebuild_us"] = seconds * 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto &[name, value] : g_summary)
        printf("summary: %s=%.3f\n", name.c_str(), value);
    return 0;
}
