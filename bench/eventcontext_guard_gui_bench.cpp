// What the event-context guard at the top of our toolkit callbacks costs (it runs on every mouse
// move and every paint): an empty callback with the guard, outermost (it announces: the
// application's listener opens and closes a kernel event context, with the window's parameter
// looked up) and nested (it only counts), against bare eventcontext_begin/eventcontext_end calls
// in the same run. The targets: outermost at most 1.5 times the bare calls, nested under 5 ns.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/sched/eventcontext.h"
#include "jpatcherlib/ui/DesktopHooks.h"

namespace {

struct Setup {
    Setup()
    {
        patcherview_eventcontext_start();
        window.addChildComponent(child);
    }
    juce::Component window, child;
};

Setup &setup()
{
    static Setup s;
    return s;
}

// The callback the guard sits in; kept out of line so that the loop calls something.
__attribute__((noinline)) void emptyCallback(const juce::Component *c)
{
    const ScopedEventContext guard(EventContextType::mouse, c);
    benchmark::ClobberMemory();
}

void BM_BareBeginEnd(benchmark::State &state)
{
    for (auto _ : state) {
        eventcontext_begin(EVENTCONTEXT_CLASS_UI, EVENTCONTEXT_VARIANT_MOUSE, 0, nullptr);
        benchmark::ClobberMemory();
        eventcontext_end();
    }
}
BENCHMARK(BM_BareBeginEnd);

void BM_GuardOutermost(benchmark::State &state)
{
    const juce::Component *c = &setup().child;
    for (auto _ : state)
        emptyCallback(c);
}
BENCHMARK(BM_GuardOutermost);

void BM_GuardNested(benchmark::State &state)
{
    const juce::Component *c = &setup().child;
    const ScopedEventContext outer(EventContextType::paint, c);
    for (auto _ : state)
        emptyCallback(c);
}
BENCHMARK(BM_GuardNested);

} // namespace

BENCHMARK_MAIN();
