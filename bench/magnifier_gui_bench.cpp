// One lens update of the magnifier (a pointer move through the window's peer, then the lens drawn)
// over a 1,000-box patcher, against a plain toolkit snapshot of the same canvas region drawn at
// twice its size, in the same run. Needs a display (run under xvfb-run).
// Targets: the lens ≤ 2 × the plain snapshot, and under 16 ms per update. Measured (CPU time): about
// 1.9 × (0.30 ms), figures in docs/patcher-views.md.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherMagnifierComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/magnifier.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "system/sysdisplay.h"

namespace {

constexpr int kBoxes = 1000;
constexpr int kCols = 40; // 40 x 25 boxes of 20 x 14, 24 and 18 apart
constexpr int kW = 1000, kH = 460;

// The fixture: a 1,000-box patcher shown in a plain window at (20, 20), with a toolbar id so that
// the magnifier takes it.
struct Scene {
    t_jpatcher *patcher = nullptr;
    t_object *view = nullptr;
    std::unique_ptr<juce::Component> window;
    PatcherComponent *canvas = nullptr;

    Scene()
    {
        jgraphics_init();
        jbox_layer_images_init();
        patcherview_initclass();
        patcher = nox_test_patcher_new();
        patcher->p_toolbarid = gensym("patcher");
        patcher->p_drawparams.d_boxfillcolor = {0.3, 0.6, 0.3, 1.};
        patcher->p_drawparams.d_bordercolor = {0.1, 0.1, 0.1, 1.};
        patcher->p_drawparams.d_bordersize = 1.f;
        for (int i = 0; i < kBoxes; i++) {
            const std::string text = "@testflags 65536 @patching_rect " + std::to_string(4 + (i % kCols) * 24) + " " +
                                     std::to_string(4 + (i / kCols) * 18) + " 20 14";
            nox_test_box_new(patcher, "testuiboxflags", text.c_str());
        }
        t_atom a[2];
        atom_setobj(a, patcher);
        atom_setsym(a + 1, _sym_nothing);
        view = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 2, a));
        canvas = reinterpret_cast<t_patcherview *>(view)->canvas;
        window = std::make_unique<juce::Component>();
        window->setBounds(20, 20, kW, kH);
        canvas->setBounds(0, 0, kW, kH);
        window->addAndMakeVisible(canvas);
        window->addToDesktop(0);
        window->setVisible(true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
    ~Scene()
    {
        window->removeChildComponent(canvas);
        window.reset();
        object_free(view);
        object_free(patcher);
    }
    // Two screen points over the boxes, taken in turn.
    juce::Point<int> point(long i) const { return window->localPointToGlobal(juce::Point<int>(i % 2 ? 400 : 600, 230)); }
    void move(long i) const
    {
        const juce::Point<float> at = window->getLocalPoint(nullptr, point(i)).toFloat();
        window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                            juce::MouseInputSource::defaultPressure, 0.f,
                                            juce::Time::currentTimeMillis());
    }
};

void BM_Magnifier_LensUpdate(benchmark::State &state)
{
    Scene scene;
    magnifier_toggle();
    auto *m = reinterpret_cast<t_magnifier *>(magnifier_get());
    PatcherMagnifierComponent *lens = m ? m->component : nullptr;
    scene.move(1);
    scene.move(0);
    if (!lens || lens->getTarget() != scene.canvas) {
        state.SkipWithError("the lens took no view of the patcher");
    } else {
        long i = 1;
        for (auto _ : state) {
            scene.move(i++);
            benchmark::DoNotOptimize(lens->createComponentSnapshot(lens->getLocalBounds(), true, 1.f));
        }
    }
    magnifier_shutdown();
}
BENCHMARK(BM_Magnifier_LensUpdate)->Unit(benchmark::kMillisecond);

// The same canvas region (half the lens's size around the point) snapshot at twice its size by the
// toolkit alone.
void BM_PlainSnapshot_TwiceTheSize(benchmark::State &state)
{
    Scene scene;
    long i = 0;
    for (auto _ : state) {
        const juce::Point<int> at = scene.canvas->getLocalPoint(nullptr, scene.point(i++));
        benchmark::DoNotOptimize(scene.canvas->createComponentSnapshot({at.x - 50, at.y - 50, 100, 100}, true, 2.f));
    }
}
BENCHMARK(BM_PlainSnapshot_TwiceTheSize)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (sysdisplay_prepare() != 1) {
        fprintf(stderr, "magnifier_gui_bench needs a display (run under xvfb-run)\n");
        return 1;
    }
    nox_test_boot_patcher();
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
