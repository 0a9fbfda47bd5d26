// What the scheduler pays on each pass for asking whether Command-period is held, with the
// application's real key hook under an X server: the question asked of the server on every pass
// (a round trip for the pointer's modifier state), the bounded
// question (asked at most once per 50 ms, the last answer in between) that the scheduler calls,
// and, for scale, reading the toolkit's modifier state as the last event left it (no round trip).
// Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/bench_support.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/ui/toolkit_platform.h"
#include "system/event_state.h"
#include "system/sysdisplay.h"
#include "system/event_state_internal.h"

namespace {

void BM_CmdPeriod_AskEveryPass(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(eventstate_cmdperiod_ask());
}
BENCHMARK(BM_CmdPeriod_AskEveryPass)->Unit(benchmark::kMicrosecond);

// One scheduler pass per iteration; the average holds the passes that asked the server.
void BM_CmdPeriodDown(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CmdPeriodDown());
}
BENCHMARK(BM_CmdPeriodDown)->Unit(benchmark::kMicrosecond);

void BM_Toolkit_CurrentModifiers(benchmark::State &state)
{
    for (auto _ : state) {
        const juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers;
        benchmark::DoNotOptimize(mods.isCommandDown());
    }
}
BENCHMARK(BM_Toolkit_CurrentModifiers)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (sysdisplay_prepare() != 1) {
        std::fprintf(stderr, "needs a display (run under xvfb-run)\n");
        return 1;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    // A window on the desktop, as the application has: the toolkit asks the server for the
    // real-time modifiers only once a window of it exists (before, it answers its own record).
    juce::Component window;
    window.setSize(200, 100);
    window.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window.setVisible(true);
    // The hooks as the application installs them: the input layer's key hook and the platform's
    // foreground question.
    jinput_init();
    toolkit_platform_install();
    const nox_bench::RatioPair pairs[] = {
        {"Command-period asked every pass", "BM_CmdPeriod_AskEveryPass", "BM_Toolkit_CurrentModifiers",
         "cmdperiod_ask"},
        {"Command-period per scheduler pass", "BM_CmdPeriodDown", "BM_Toolkit_CurrentModifiers", "cmdperiod_pass"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"us", "modifiers us", 34, 14, 4, 1});
}
