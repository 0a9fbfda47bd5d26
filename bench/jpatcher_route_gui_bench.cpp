// Patch-cord layout and drawing: "route" for 100 cords in a patcher of 300 boxes (each cord skips
// a row and a column of boxes, so the search has boxes to go around), and building the drawn paths
// of 5,000 cords (half of them with the four bend points of "lineup", half one curve) through the
// interface layer's path building.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_test_boot_patcher();
    nox_test_cord_classes_init();
    jpatchline_painter_init();
}

// cols x rows boxes 60 x 20, 120 apart across and 80 down; cords from box a to box b.
std::string patch(int cols, int rows, const std::vector<std::pair<int, int>> &cords)
{
    std::string s = R"({"patcher":{"boxes":[)";
    for (int i = 0; i < cols * rows; i++) {
        if (i)
            s += ",";
        s += R"({"box":{"noxclass":"testcordbox","id":"obj-)" + std::to_string(i) + R"(","patching_rect":[)" +
             std::to_string(20 + (i % cols) * 120) + "," + std::to_string(20 + (i / cols) * 80) + ",60,20]}}";
    }
    s += R"(],"lines":[)";
    for (size_t i = 0; i < cords.size(); i++) {
        if (i)
            s += ",";
        s += R"({"patchline":{"source":["obj-)" + std::to_string(cords[i].first) + R"(",0],"destination":["obj-)" +
             std::to_string(cords[i].second) + R"(",0]}})";
    }
    return s + "]}}";
}

std::vector<t_jpatchline *> cords_of(t_jpatcher *p)
{
    std::vector<t_jpatchline *> v;
    for (t_object *c = jpatcher_getfirstline(p); c; c = reinterpret_cast<t_object *>(jpatchline_nextline(reinterpret_cast<t_jpatchline *>(c))))
        v.push_back(reinterpret_cast<t_jpatchline *>(c));
    return v;
}

void BM_Route100CordsIn300Boxes(benchmark::State &state)
{
    boot();
    // 20 columns x 15 rows; each cord from a box to the one two rows down and two columns across.
    std::vector<std::pair<int, int>> cords;
    for (int i = 0; (int)cords.size() < 100; i++) {
        int col = i % 18, row = i / 18;
        cords.emplace_back(row * 20 + col, (row + 2) * 20 + col + 2);
    }
    t_jpatcher *p = nox_test_patcher_fromjson(patch(20, 15, cords).c_str());
    std::vector<t_jpatchline *> v = cords_of(p);
    long failed = 0;
    for (auto _ : state)
        for (t_jpatchline *c : v)
            failed += jpatchline_route(c) != 0;
    state.counters["cords"] = static_cast<double>(v.size());
    state.counters["fallbacks"] = static_cast<double>(failed) / static_cast<double>(state.iterations());
    object_free(p);
}
BENCHMARK(BM_Route100CordsIn300Boxes)->Unit(benchmark::kMillisecond);

void BM_BuildPaths5000Cords(benchmark::State &state)
{
    boot();
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<std::pair<int, int>> cords;
    for (int k = 1; k <= 25; k++)
        for (int i = 0; i < 200; i++)
            cords.emplace_back(i, (i + k * 7) % 200);
    t_jpatcher *p = nox_test_patcher_fromjson(patch(20, 10, cords).c_str());
    std::vector<t_jpatchline *> v = cords_of(p);
    for (size_t i = 0; i < v.size(); i += 2)
        jpatchline_lineup(v[i]);
    for (auto _ : state)
        for (t_jpatchline *c : v) {
            jpatchline_freepath(c);
            benchmark::DoNotOptimize(jpatchline_getpath(c));
        }
    state.counters["cords"] = static_cast<double>(v.size());
    object_free(p);
}
BENCHMARK(BM_BuildPaths5000Cords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
