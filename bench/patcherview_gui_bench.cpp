// The patcher view against plain toolkit components doing the same work:
// - making a view of a patcher of 5,000 boxes (all foreground, or background and foreground
//   alternating), against making 5,000 plain components with their bounds inside one parent;
// - making a view of 5,000 boxes joined by 10,000 cords (each box to the next and to the seventh
//   after it), whose bounds take the cords;
// - repainting 1,000 boxes (filled, with a border) at zoom 1 and 1.5 with their cached layers warm,
//   against drawing the same rounded rectangles with the toolkit's Graphics. The counter
//   "cache_hit_rate" is the share of box background paints served from the cached layer.
// Targets: making ≤ 4 × the plain components, repainting ≤ 1.5 × the plain drawing.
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
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kViewBoxes = 5000;
constexpr int kPaintBoxes = 1000;
constexpr int kCols = 40; // boxes per row: 40 x 25 boxes of 20 x 14, 24 and 18 apart

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_test_boot_patcher();
    nox_test_cord_classes_init();
    jgraphics_init();
    jbox_layer_images_init();
    patcherview_initclass();
}

t_rect box_rect(int i) { return {4. + (i % kCols) * 24., 4. + (i / kCols) * 18., 20., 14.}; }

// The box text giving the i-th box its place (the grid repeats after 1,000 boxes).
std::string rect_attrs(int i)
{
    const t_rect r = box_rect(i % (kCols * 25));
    return "@patching_rect " + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " "
           + std::to_string(r.height);
}

// A patcher of n filled boxes with a border; every other one a background box when asked.
t_jpatcher *make_patcher(int n, bool alternate)
{
    t_jpatcher *p = nox_test_patcher_new();
    p->p_drawparams.d_boxfillcolor = {0.3, 0.6, 0.3, 1.};
    p->p_drawparams.d_bordercolor = {0.1, 0.1, 0.1, 1.};
    p->p_drawparams.d_bordersize = 1.f;
    p->p_drawparams.d_cornersize = 4.f;
    for (int i = 0; i < n; i++) {
        std::string text = "@testflags 65536 " + rect_attrs(i);
        if (alternate && (i & 1))
            text += " @background 1";
        nox_test_box_new(p, "testuiboxflags", text.c_str());
    }
    return p;
}

t_object *make_view(t_jpatcher *p)
{
    t_atom a[2];
    atom_setobj(a, p);
    atom_setsym(a + 1, _sym_nothing);
    return static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 2, a));
}

// Makes and frees a view of the patcher for each iteration, then frees the patcher.
void time_views(benchmark::State &state, t_jpatcher *p)
{
    for (auto _ : state) {
        t_object *v = make_view(p);
        benchmark::DoNotOptimize(v);
        object_free(v);
    }
    object_free(p);
    state.SetItemsProcessed(state.iterations() * kViewBoxes);
}

void BM_PatcherView_Make(benchmark::State &state)
{
    boot();
    time_views(state, make_patcher(kViewBoxes, state.range(0) != 0));
}
BENCHMARK(BM_PatcherView_Make)->Arg(0)->Arg(1)->ArgNames({"alternating"})->Unit(benchmark::kMillisecond);

void BM_PatcherView_MakeWithCords(benchmark::State &state)
{
    boot();
    t_jpatcher *p = nox_test_patcher_new();
    std::vector<t_jbox *> boxes;
    for (int i = 0; i < kViewBoxes; i++)
        boxes.push_back(nox_test_box_new(p, "testcordbox", ("@numinlets 2 @numoutlets 2 " + rect_attrs(i)).c_str()));
    for (int i = 0; i < kViewBoxes; i++)
        for (int step : {1, 7})
            jpatcher_connectobj(p, boxes[i], step == 1 ? 0 : 1, boxes[(i + step) % kViewBoxes], step == 1 ? 0 : 1,
                                nullptr, 0, 0);
    time_views(state, p);
}
BENCHMARK(BM_PatcherView_MakeWithCords)->Unit(benchmark::kMillisecond);

void BM_Toolkit_MakeComponents(benchmark::State &state)
{
    boot();
    for (auto _ : state) {
        auto parent = std::make_unique<juce::Component>();
        parent->setBounds(0, 0, 1000, 800);
        for (int i = 0; i < kViewBoxes; i++) {
            auto *c = new juce::Component();
            const t_rect r = box_rect(i % (kCols * 25));
            c->setBounds(static_cast<int>(r.x) - 3, static_cast<int>(r.y) - 3, static_cast<int>(r.width) + 6,
                         static_cast<int>(r.height) + 6);
            parent->addAndMakeVisible(c);
        }
        parent->deleteAllChildren();
    }
    state.SetItemsProcessed(state.iterations() * kViewBoxes);
}
BENCHMARK(BM_Toolkit_MakeComponents)->Unit(benchmark::kMillisecond);

void BM_PatcherView_Repaint(benchmark::State &state)
{
    boot();
    const double zoom = state.range(0) / 10.;
    t_jpatcher *p = make_patcher(kPaintBoxes, false);
    t_object *v = make_view(p);
    PatcherComponent *c = reinterpret_cast<t_patcherview *>(v)->canvas;
    c->setBounds(0, 0, 1000, 800);
    c->ZoomTo(zoom);
    juce::Image image(juce::Image::ARGB, 1000, 800, true);
    auto draws = [&]() {
        long n = 0;
        for (BoxComponent *b : c->getBoxComponents())
            n += b->getBackgroundLayerDraws();
        return n;
    };
    {
        juce::Graphics g(image);
        c->paintEntireComponent(g, true); // warms the layers
    }
    const long before = draws();
    long paints = 0;
    for (auto _ : state) {
        juce::Graphics g(image);
        c->paintEntireComponent(g, true);
        paints += kPaintBoxes;
    }
    state.counters["cache_hit_rate"] = paints ? 1. - static_cast<double>(draws() - before) / static_cast<double>(paints) : 0.;
    object_free(v);
    object_free(p);
    state.SetItemsProcessed(state.iterations() * kPaintBoxes);
}
BENCHMARK(BM_PatcherView_Repaint)->Arg(10)->Arg(15)->ArgNames({"zoom_x10"})->Unit(benchmark::kMillisecond);

void BM_Toolkit_Repaint(benchmark::State &state)
{
    boot();
    const float zoom = static_cast<float>(state.range(0) / 10.);
    juce::Image image(juce::Image::ARGB, 1000, 800, true);
    for (auto _ : state) {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        g.addTransform(juce::AffineTransform::scale(zoom));
        for (int i = 0; i < kPaintBoxes; i++) {
            const t_rect r = box_rect(i);
            const juce::Rectangle<float> box(static_cast<float>(r.x), static_cast<float>(r.y),
                                             static_cast<float>(r.width), static_cast<float>(r.height));
            g.setColour(juce::Colour::fromFloatRGBA(0.3f, 0.6f, 0.3f, 1.f));
            g.fillRoundedRectangle(box.reduced(0.5f), 4.f);
            g.setColour(juce::Colour::fromFloatRGBA(0.1f, 0.1f, 0.1f, 1.f));
            g.drawRoundedRectangle(box.reduced(0.5f), 4.f, 1.f);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPaintBoxes);
}
BENCHMARK(BM_Toolkit_Repaint)->Arg(10)->Arg(15)->ArgNames({"zoom_x10"})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
