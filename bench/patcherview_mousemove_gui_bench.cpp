// Mouse moves over empty canvas area in a locked view: 10,000 moves among 5,000 cords (boxes in a
// grid of 100 columns, each joined to the next), each move asking the cord views under it until
// one is hit (the locked cord hover), against testing the cord views' bounding boxes alone for the
// same points in the same run. Counters: "us_per_move" (the canvas), "bbox_us_per_move" (bounding
// boxes alone) and "ratio". Target: ratio ≤ 3.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherWorldComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kCords = 5000;
constexpr int kMoves = 10000;
constexpr int kCols = 100;

t_rect box_rect(int i) { return {10. + (i % kCols) * 60., 10. + (i / kCols) * 40., 20., 14.}; }

void BM_LockedMouseMove_AmongCords(benchmark::State &state)
{
    nox_test_boot_patcher();
    nox_test_cord_classes_init();
    jgraphics_init();
    jpatchline_painter_init();
    patcherview_initclass();
    t_jpatcher *p = nox_test_patcher_new();
    std::vector<t_jbox *> boxes;
    for (int i = 0; i <= kCords; i++) {
        const t_rect r = box_rect(i);
        const std::string text = "@patching_rect " + std::to_string(r.x) + " " + std::to_string(r.y) + " 20 14";
        boxes.push_back(nox_test_box_new(p, "testcordbox", text.c_str()));
    }
    for (int i = 0; i < kCords; i++)
        jpatcher_connectobj(p, boxes[i], 0, boxes[i + 1], 0, nullptr, 0, 0);
    t_atom a[2];
    atom_setobj(a, p);
    atom_setsym(a + 1, _sym_nothing);
    auto *view = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 2, a));
    PatcherComponent *c = reinterpret_cast<t_patcherview *>(view)->canvas;
    c->setBounds(0, 0, 1200, 800);
    PatcherContentComponent *content = c->getContentComponent();
    const std::vector<PatchlineComponent *> &cords = c->getPatchlineComponents();

    // Points over empty canvas area (outside every box), spread over the grid, as events on the
    // content component.
    juce::Random rng(42);
    std::vector<juce::MouseEvent> moves;
    std::vector<juce::Point<int>> worldPoints;
    const auto now = juce::Time::getCurrentTime();
    while (static_cast<int>(moves.size()) < kMoves) {
        const double cx = rng.nextDouble() * kCols * 60., cy = rng.nextDouble() * (kCords / kCols + 1) * 40.;
        const int i = static_cast<int>(cx / 60.) + kCols * static_cast<int>(cy / 40.);
        const t_rect r = box_rect(i);
        if (i <= kCords && cx >= r.x - 4 && cx <= r.x + r.width + 4 && cy >= r.y - 4 && cy <= r.y + r.height + 4)
            continue;
        int px = 0, py = 0, wx = 0, wy = 0;
        c->canvasToComponentPosition(content, cx, cy, px, py);
        c->canvasToComponentPosition(c->getWorldComponent(), cx, cy, wx, wy);
        const juce::Point<float> pos(static_cast<float>(px), static_cast<float>(py));
        moves.emplace_back(juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys(), 0.f, 0.f, 0.f,
                           0.f, 0.f, content, content, now, pos, now, 0, false);
        worldPoints.emplace_back(wx, wy);
    }

    double canvasSeconds = 0., bboxSeconds = 0.;
    long hovers = 0, inside = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const juce::MouseEvent &e : moves) {
            content->mouseMove(e);
            hovers += c->getMouseNearKind() == PatcherComponent::HitLineLocked;
        }
        const auto t1 = std::chrono::steady_clock::now();
        // The bounding boxes alone: every cord view's bounds against the point, until one holds it.
        for (const juce::Point<int> &pt : worldPoints) {
            for (PatchlineComponent *lc : cords)
                if (lc->getBounds().contains(pt)) {
                    inside++;
                    break;
                }
        }
        const auto t2 = std::chrono::steady_clock::now();
        canvasSeconds += std::chrono::duration<double>(t1 - t0).count();
        bboxSeconds += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(hovers);
        benchmark::DoNotOptimize(inside);
    }
    const double n = static_cast<double>(state.iterations()) * kMoves;
    state.counters["us_per_move"] = canvasSeconds * 1e6 / n;
    state.counters["bbox_us_per_move"] = bboxSeconds * 1e6 / n;
    state.counters["ratio"] = bboxSeconds > 0. ? canvasSeconds / bboxSeconds : 0.;
    state.counters["hover_share"] = static_cast<double>(hovers) / n;
    object_free(view);
    object_free(p);
}
BENCHMARK(BM_LockedMouseMove_AmongCords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
