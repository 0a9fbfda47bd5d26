// Set-up and reporting shared by the benchmark programs.
#ifndef NOX_BENCH_BENCH_SUPPORT_H
#define NOX_BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"

namespace nox_bench {

using nox_kernel_internal::as_method;

// Starts threads, symbols and the utilities: what every kernel call needs.
inline void start_basics()
{
    systhread_init();
    mess_init();
    utils_init();
}

// start_basics, then the object system.
inline void start_objects()
{
    start_basics();
    obex_init();
}

// start_basics, then what objects joined by patch cords need: deferral, attribute hooks, the
// object system, paths, inlets and proxies, connections, the message stack and the scheduler.
inline void start_messaging()
{
    start_basics();
    defer_init();
    attr_install_hooks();
    obex_init();
    path_init();
    proxy_initclass();
    dll_initclass();
    msg_stack_init();
    sched_init();
}

// Keeps each run's time per iteration (nanoseconds, whatever unit the run reports in) so that
// pairs of benchmarks can be compared once all have run.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            times[r.benchmark_name()] =
                r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
        ConsoleReporter::ReportRuns(runs);
    }
};

// One line of the ratio table: the benchmark measured and the one it is compared with. A pair
// with a summary name also gives a machine-readable line "summary: NAME=RATIO" at the end.
struct RatioPair {
    const char *what, *measured, *reference;
    const char *summary;
};

// The look of the ratio table: column headings, widths and digits after the point.
struct RatioTable {
    const char *measured_heading, *reference_heading;
    int name_width, time_width, time_digits, ratio_digits;
};

// Runs the benchmarks given on the command line, then `after` (a program's closing measurement).
inline int run_then(int argc, char **argv, void (*after)())
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    after();
    return 0;
}

// Runs the benchmarks given on the command line, then prints for each pair whose two runs both
// took place the two times and their ratio (measured / reference).
inline int run_and_print_ratios(int argc, char **argv, const RatioPair *pairs, std::size_t count,
                                 const RatioTable &t)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TimesReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    std::printf("\n%-*s %*s %*s %8s\n", t.name_width, "operation", t.time_width, t.measured_heading,
                t.time_width, t.reference_heading, "ratio");
    for (std::size_t i = 0; i < count; i++) {
        const RatioPair &p = pairs[i];
        auto a = rep.times.find(p.measured), b = rep.times.find(p.reference);
        if (a == rep.times.end() || b == rep.times.end() || b->second <= 0)
            continue;
        std::printf("%-*s %*.*f %*.*f %8.*f\n", t.name_width, p.what, t.time_width, t.time_digits,
                    a->second, t.time_width, t.time_digits, b->second, t.ratio_digits,
                    a->second / b->second);
    }
    for (std::size_t i = 0; i < count; i++) {
        const RatioPair &p = pairs[i];
        auto a = rep.times.find(p.measured), b = rep.times.find(p.reference);
        if (p.summary && a != rep.times.end() && b != rep.times.end() && b->second > 0)
            std::printf("summary: %s=%.3f\n", p.summary, a->second / b->second);
    }
    return 0;
}

} // namespace nox_bench

#endif
