// The console's drain with its window shown, against the same drain without a window, in the same
// run: 100,000 posted lines (ten floods of 10,000, one ring's worth each) taken into rows. The
// posting itself is not timed; each drain is followed by one turn of the message loop, so the
// shown window's data view takes its new rows as it would in the application.
//
//  BM_DrainIntoShownConsole   the console window shown ("Nox", its data view in a real window)
//  BM_DrainWithoutWindow      the console without a window (its data view has no component)
//
// The ratio (shown / without a window) is printed at the end; the target is at most 3.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/noxwindow.h"
#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/console.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/patcherview.h"
#include "tests/support/model/patcher_test_boot.h"

namespace {

constexpr long kFloods = 10;
constexpr long kLinesEach = 10000;

void turn_loop() { juce::MessageManager::getInstance()->runDispatchLoopUntil(1); }

void clear_console()
{
    t_atom rv;
    object_method_typed(jnoxwindow_get(), gensym("noxclearall"), 0, nullptr, &rv);
    jnoxwindow_drain();
}

void drain_floods(benchmark::State &state)
{
    long shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clear_console();
        turn_loop();
        state.ResumeTiming();
        for (long f = 0; f < kFloods; f++) {
            state.PauseTiming();
            for (long i = 0; i < kLinesEach; i++)
                post("flood %ld line %ld", f, i);
            state.ResumeTiming();
            jnoxwindow_drain();
            turn_loop();
        }
        shown = noxviewer_rowcount(jnoxwindow_viewer());
    }
    state.counters["rows"] = static_cast<double>(shown);
    state.SetItemsProcessed(state.iterations() * kFloods * kLinesEach);
}

void BM_DrainIntoShownConsole(benchmark::State &state)
{
    jnoxwindow_show();
    for (int i = 0; i < 50 && !jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(jnoxwindow_getpatcher())); i++)
        turn_loop();
    drain_floods(state);
}
BENCHMARK(BM_DrainIntoShownConsole)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DrainWithoutWindow(benchmark::State &state)
{
    if (t_object *p = jnoxwindow_getpatcher())
        object_method(p, gensym("wclose"));
    turn_loop();
    jnoxwindow_getinstance();
    drain_floods(state);
}
BENCHMARK(BM_DrainWithoutWindow)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    nox_test_boot_patcher();
    patcherview_initclass();
    jwind_initclass();
    jdataview_initclass();
    DataViewComponent::installFactory();
    jbox_painters_init();
    noxwindow_initclass();
    const nox_bench::RatioPair pairs[] = {
        {"100,000 lines: shown / no window", "BM_DrainIntoShownConsole/iterations:3/real_time",
         "BM_DrainWithoutWindow/iterations:3/real_time", "console_window_ratio"},
    };
    const int result = nox_bench::run_and_print_ratios(argc, argv, pairs, 1, {"shown ns", "no window ns", 36, 12, 0, 2});
    jnoxwindow_shutdown();
    return result;
}
