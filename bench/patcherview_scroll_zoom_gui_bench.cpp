// The canvas's bounds and zoom against plain toolkit components doing comparable work, in the
// same run:
// - `doUpdateBounds` of a canvas holding 10,000 boxes (the span of every box, the content's size
//   and the world's place, the view position kept), with nothing heard since the last run and
//   with a change of the model heard before each;
// - `ZoomTo` between 1 and 1.5, which lays out all 10,000 box views again (and runs the bounds
//   rule and drops each box view's cached layers);
// - against `setBounds` on 10,000 plain toolkit components inside one parent, each given a new
//   rectangle every iteration (the same rectangle again would cost the toolkit nothing).
// Target: each of the two ≤ 2 × the plain components. Measured (CPU time): `ZoomTo` about 1.9 ×,
// figures in docs/patcher-views.md.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "bench/patcherview_grid_scene.h"

namespace {

constexpr int kBoxes = 10000;
constexpr int kCols = 100; // 100 x 100 boxes of 20 x 14, 24 and 18 apart

void boot() { nox_bench::boot_views(); }

t_rect box_rect(int i) { return nox_bench::grid_box_rect(i, kCols); }

// A patcher of 10,000 filled boxes with a border and a view of it on a 1000 x 800 canvas.
struct Scene : nox_bench::GridScene {
    Scene() : GridScene(kBoxes, kCols) {}
};

// changed 0: nothing heard between two runs (a resize, a scroll into view); 1: a change of the
// model heard before each run, so that the boxes are read again.
void BM_Canvas_UpdateBounds(benchmark::State &state)
{
    boot();
    Scene s;
    const bool changed = state.range(0) != 0;
    for (auto _ : state) {
        if (changed)
            s.canvas->modelChanged();
        s.canvas->doUpdateBounds();
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_Canvas_UpdateBounds)->Arg(0)->Arg(1)->ArgNames({"changed"})->Unit(benchmark::kMillisecond);

void BM_Canvas_ZoomTo(benchmark::State &state)
{
    boot();
    Scene s;
    bool up = false;
    for (auto _ : state) {
        up = !up;
        s.canvas->ZoomTo(up ? 1.5 : 1.);
    }
    if (s.canvas->getZoomFactor() != 1. && s.canvas->getZoomFactor() != 1.5)
        state.SkipWithError("the zoom did not change");
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_Canvas_ZoomTo)->Unit(benchmark::kMillisecond);

void BM_Toolkit_SetBounds(benchmark::State &state)
{
    boot();
    auto parent = std::make_unique<juce::Component>();
    parent->setBounds(0, 0, 1000, 800);
    std::vector<juce::Component *> children;
    for (int i = 0; i < kBoxes; i++) {
        auto *c = new juce::Component();
        parent->addAndMakeVisible(c);
        children.push_back(c);
    }
    int shift = 0;
    for (auto _ : state) {
        shift ^= 1;
        for (int i = 0; i < kBoxes; i++) {
            const t_rect r = box_rect(i);
            children[static_cast<size_t>(i)]->setBounds(static_cast<int>(r.x) - 3 + shift, static_cast<int>(r.y) - 3,
                                                        static_cast<int>(r.width) + 6, static_cast<int>(r.height) + 6);
        }
    }
    parent->deleteAllChildren();
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_Toolkit_SetBounds)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
