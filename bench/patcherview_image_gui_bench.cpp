// The patcher view's picture ("getimage", "getzoomedimage") of a patcher of 1,000 filled boxes with
// a border, at zoom 1 and 2, against the toolkit's own snapshot (Component::createComponentSnapshot)
// of the same canvas's content over the same area at the same zoom, in the same run. The view's
// picture sets the zoom asked for and back (at zoom 2 both changes lay the 1,000 box views out
// again), empties and restores the selection, and wraps the picture in an image surface.
// Target: the view's picture ≤ 1.5 × the toolkit's snapshot. Measured (CPU time): about 1.0 × at
// zoom 1 and at zoom 2: the box views keep their layers and pictures of the zoom they left, so the
// zoom there and back draws nothing again (docs/patcher-views.md). Before they did, zoom 2 took
// about 3 × (BM_Toolkit_SnapshotWithZoomChanges shows the same work done the view's way).
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/patcherview_commands.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "bench/patcherview_grid_scene.h"

namespace {

constexpr int kBoxes = 1000;
constexpr int kCols = 40; // 40 x 25 boxes of 20 x 14, 24 and 18 apart
const t_rect kArea = {0., 0., 4. + kCols * 24., 4. + 25 * 18.};

// The view's record under the names this file reads.
struct Fixture : nox_bench::GridScene {
    t_object *&v = view;
    PatcherComponent *&c = canvas;
    Fixture() : GridScene(kBoxes, kCols) {}
};

void BM_PatcherView_GetImage(benchmark::State &state)
{
    Fixture f;
    const double zoom = static_cast<double>(state.range(0));
    for (auto _ : state) {
        t_jsurface *s = patcherview_dogetimage(f.v, &kArea, zoom);
        benchmark::DoNotOptimize(s);
        jgraphics_surface_destroy(s);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_PatcherView_GetImage)->Arg(1)->Arg(2)->ArgNames({"zoom"})->Unit(benchmark::kMillisecond);

void BM_Toolkit_Snapshot(benchmark::State &state)
{
    Fixture f;
    f.c->ZoomTo(static_cast<double>(state.range(0)));
    juce::Component *content = f.c->getContentComponent();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    f.c->canvasToComponentPosition(content, kArea.x, kArea.y, x0, y0);
    f.c->canvasToComponentPosition(content, kArea.x + kArea.width, kArea.y + kArea.height, x1, y1);
    const juce::Rectangle<int> area(x0, y0, x1 - x0, y1 - y0);
    for (auto _ : state) {
        juce::Image picture = content->createComponentSnapshot(area, true, 1.f);
        benchmark::DoNotOptimize(picture);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_Toolkit_Snapshot)->Arg(1)->Arg(2)->ArgNames({"zoom"})->Unit(benchmark::kMillisecond);

// For reading the zoom 2 figure: the toolkit's snapshot with the same two zoom changes around it
// (the view shown at zoom 1). A zoom change drops every box view's cached layers, which the
// snapshot then draws again; that, not the picture itself, is the cost at another zoom.
void BM_Toolkit_SnapshotWithZoomChanges(benchmark::State &state)
{
    Fixture f;
    const double zoom = static_cast<double>(state.range(0));
    juce::Component *content = f.c->getContentComponent();
    for (auto _ : state) {
        f.c->ZoomTo(zoom);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        f.c->canvasToComponentPosition(content, kArea.x, kArea.y, x0, y0);
        f.c->canvasToComponentPosition(content, kArea.x + kArea.width, kArea.y + kArea.height, x1, y1);
        juce::Image picture = content->createComponentSnapshot(juce::Rectangle<int>(x0, y0, x1 - x0, y1 - y0), true, 1.f);
        benchmark::DoNotOptimize(picture);
        f.c->ZoomTo(1.);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_Toolkit_SnapshotWithZoomChanges)->Arg(2)->ArgNames({"zoom"})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
