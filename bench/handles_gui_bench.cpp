// Dragging a sizing handle in a large patcher: a view in presentation mode of 5,000 boxes (a grid
// of 100 columns), 50 of them selected, snapping to objects on. Each step is one drag event of the
// first selected box's right handle (what the window hands the handle at 60 Hz): the canvas sizes
// the 50 boxes, the snapping listener corrects them against the other boxes and places the guide,
// and the box views follow. Baseline, in the same run: moving the same 50 box views by setBounds
// alone, as many times. Counters: "us_per_step", "baseline_us_per_step" and "ratio". Targets:
// ratio ≤ 3 and a step under 16 ms.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/BoxSizingComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherWorldComponent.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "jpatcherlib/ui/patcherview.h"
#include "bench/patcherview_grid_scene.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kBoxes = 5000;
constexpr int kSelected = 50;
constexpr int kSteps = 60; // one second of drag at 60 Hz per iteration

void BM_HandleDrag_5000Boxes_50Selected(benchmark::State &state)
{
    nox_test_boot_patcher();
    nox_test_cord_classes_init();
    jgraphics_init();
    jpatchline_painter_init();
    patcherview_initclass();
    g_nox_options.layoutbubbles = 0;
    std::string json = "{\"patcher\":{\"boxanimatetime\":0,\"boxes\":[";
    for (int i = 0; i < kBoxes; i++) {
        if (i)
            json += ",";
        const std::string r = std::to_string((i % 100) * 60) + "," + std::to_string((i / 100) * 40) + ",50,22";
        json += "{\"box\":{\"id\":\"obj-" + std::to_string(i + 1) +
                "\",\"noxclass\":\"testcordbox\",\"presentation\":1,\"patching_rect\":[" + r +
                "],\"presentation_rect\":[" + r + "]}}";
    }
    json += "]}}";
    t_jpatcher *p = nox_test_patcher_fromjson(json.c_str());
    t_object *view = nox_bench::new_patcher_view(p);
    PatcherComponent *c = reinterpret_cast<t_patcherview *>(view)->canvas;
    c->setBounds(0, 0, 1200, 800);
    object_attr_setlong(view, gensym("presentation"), 1);
    c->updateVisibilityOfContent(false, true);
    reinterpret_cast<t_patcherview *>(view)->snaptoobjects = 1;
    // Fifty boxes of the visible rows, every other column of the first rows.
    std::vector<t_atom> sel(kSelected);
    for (int i = 0; i < kSelected; i++)
        atom_setsym(&sel[static_cast<size_t>(i)], gensym(("obj-" + std::to_string((i / 10) * 100 + (i % 10) * 2 + 1)).c_str()));
    c->setSelectedBoxes(kSelected, sel.data());
    BoxComponent *first = c->boxComponentFromBox(&jpatcher_getboxfromid(p, gensym("obj-1"))->b_ob);
    BoxSizingComponent *handle = nullptr;
    PatcherLayerComponent *overlay = c->getLayer(PatcherComponent::Overlay);
    for (int i = 0; i < overlay->getNumChildComponents(); i++)
        if (auto *h = dynamic_cast<BoxSizingComponent *>(overlay->getChildComponent(i)))
            if (h->getBoxComponent() == first && h->getMode() == SizingRight)
                handle = h;
    std::vector<BoxComponent *> views;
    for (int i = 0; i < c->boxselectcount(); i++)
        views.push_back(dynamic_cast<BoxComponent *>(c->getBoxSelection().getSelectedItem(i)));
    if (!handle || views.size() != kSelected) {
        state.SkipWithError("no handle or selection");
        return;
    }
    // Events in world pixels, given to the handle relative to where it is at each step.
    auto event = [&](juce::Point<int> world) {
        const auto local = handle->getLocalPoint(c->getWorldComponent(), world).toFloat();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), local,
                                juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.f, 0.f, 0.f, 0.f, 0.f,
                                handle, handle, now, local, now, 1, false);
    };
    int px = 0, py = 0;
    c->canvasToWorld(50., 11., px, py);
    const juce::Point<int> press(px, py);

    double dragSeconds = 0., baseSeconds = 0.;
    long steps = 0;
    for (auto _ : state) {
        handle->mouseDown(event(press));
        const auto t0 = std::chrono::steady_clock::now();
        for (int s = 1; s <= kSteps; s++)
            handle->mouseDrag(event(press.translated(s % 2 ? s % 7 + 1 : -(s % 5) - 1, 0)));
        const auto t1 = std::chrono::steady_clock::now();
        handle->mouseUp(event(press));
        jpatchercontroller_undo(c->getController());
        // The baseline: the same views moved by setBounds alone, as many times.
        const auto t2 = std::chrono::steady_clock::now();
        for (int s = 1; s <= kSteps; s++) {
            const int d = s % 2 ? 1 : -1;
            for (BoxComponent *bc : views)
                bc->setBounds(bc->getBounds().translated(d, 0));
        }
        const auto t3 = std::chrono::steady_clock::now();
        for (BoxComponent *bc : views)
            bc->updateComponentBounds();
        dragSeconds += std::chrono::duration<double>(t1 - t0).count();
        baseSeconds += std::chrono::duration<double>(t3 - t2).count();
        steps += kSteps;
    }
    state.counters["us_per_step"] = dragSeconds * 1e6 / static_cast<double>(steps);
    state.counters["baseline_us_per_step"] = baseSeconds * 1e6 / static_cast<double>(steps);
    state.counters["ratio"] = baseSeconds > 0. ? dragSeconds / baseSeconds : 0.;
    object_free(view);
    object_free(p);
}
BENCHMARK(BM_HandleDrag_5000Boxes_50Selected)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
