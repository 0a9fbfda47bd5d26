// Repainting a patcher of 1,000 boxes (filled, with a border) shown inside a bpatcher box of a
// parent view, against the same patcher shown in a plain top-level view, in the same run. The
// bpatcher's picture holds the parent canvas, the box, its embedded view and the outline over it.
// Target: the bpatcher ≤ 1.3 × the plain view (compare the two times per iteration).
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbpatcher.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BPatcherComponent.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kBoxes = 1000;
constexpr int kCols = 40; // 40 x 25 boxes of 20 x 14, 24 and 18 apart
constexpr int kW = 1000, kH = 460;

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_test_boot_patcher();
    jgraphics_init();
    jbox_layer_images_init();
    patcherview_initclass();
    jinlet_initclass();
    joutlet_initclass();
    jbpatcher_initclass();
    BPatcherComponent::installHooks();
}

// Fills a patcher with the boxes.
void fill(t_jpatcher *p)
{
    p->p_drawparams.d_boxfillcolor = {0.3, 0.6, 0.3, 1.};
    p->p_drawparams.d_bordercolor = {0.1, 0.1, 0.1, 1.};
    p->p_drawparams.d_bordersize = 1.f;
    p->p_drawparams.d_cornersize = 4.f;
    for (int i = 0; i < kBoxes; i++) {
        const std::string text = "@testflags 65536 @patching_rect " + std::to_string(4 + (i % kCols) * 24) + " " +
                                 std::to_string(4 + (i / kCols) * 18) + " 20 14";
        nox_test_box_new(p, "testuiboxflags", text.c_str());
    }
}

// A view without holder: its canvas alone, the size of the picture.
t_object *plain_view(t_jpatcher *p)
{
    t_atom a[2];
    atom_setobj(a, p);
    atom_setsym(a + 1, _sym_nothing);
    auto *v = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 2, a));
    reinterpret_cast<t_patcherview *>(v)->canvas->setBounds(0, 0, kW, kH);
    return v;
}

void repaint(benchmark::State &state, PatcherComponent *c)
{
    juce::Image image(juce::Image::ARGB, kW, kH, true);
    {
        juce::Graphics g(image);
        c->paintEntireComponent(g, true); // warms the layers
    }
    for (auto _ : state) {
        juce::Graphics g(image);
        c->paintEntireComponent(g, true);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void BM_BPatcher_Repaint(benchmark::State &state)
{
    boot();
    const std::string json = R"({"patcher":{"boxes":[{"box":{"id":"bp","varname":"bp","noxclass":"bpatcher",)"
                             R"("embed":1,"border":1,"patching_rect":[0,0,)" + std::to_string(kW) + "," +
                             std::to_string(kH) + R"(],"patcher":{"boxes":[]}}}]}})";
    t_jpatcher *parent = nox_test_patcher_fromjson(json.c_str());
    auto *b = reinterpret_cast<t_jbpatcher *>(jpatcher_getnamedbox(parent, gensym("bp")));
    fill(reinterpret_cast<t_jpatcher *>(jbpatcher_getpatcher(b)));
    t_object *v = plain_view(parent);
    PatcherComponent *c = reinterpret_cast<t_patcherview *>(v)->canvas;
    BoxComponent *bc = c->boxComponentFromBox(&b->j_box.b_ob);
    auto *bp = bc ? dynamic_cast<BPatcherComponent *>(bc->getContainedComponent()) : nullptr;
    if (!bp || !bp->getEmbeddedCanvas() || bp->getEmbeddedCanvas()->getBoxComponents().size() != kBoxes) {
        state.SkipWithError("the bpatcher shows no embedded view of the boxes");
    } else {
        repaint(state, c);
    }
    object_free(v);
    object_free(parent);
}
BENCHMARK(BM_BPatcher_Repaint)->Unit(benchmark::kMillisecond);

void BM_PlainView_Repaint(benchmark::State &state)
{
    boot();
    t_jpatcher *p = nox_test_patcher_new();
    fill(p);
    t_object *v = plain_view(p);
    repaint(state, reinterpret_cast<t_patcherview *>(v)->canvas);
    object_free(v);
    object_free(p);
}
BENCHMARK(BM_PlainView_Repaint)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
