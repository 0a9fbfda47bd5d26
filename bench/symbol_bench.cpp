// Speed of gensym against std::unordered_map<std::string, …> doing the same job on the same
// texts: looking up existing names, interning 1,000,000 new names, and interning 100,000 names
// that share a 40-byte prefix. The map looks texts up by string_view (no std::string built per
// look-up), so the comparison is with the map at its best. After the runs, the ratio map time /
// gensym time is printed for each pair (CPU time, which a busy machine disturbs least).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "core/kernel/systhread.h"

namespace {

struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using Map = std::unordered_map<std::string, t_symbol *, Hash, std::equal_to<>>;

// The names of the common-symbol table: what the kernel really looks up again and again.
std::vector<std::string> common_names()
{
    std::vector<std::string> v;
#define NOX_COMMON_SYMBOL(field, text) v.emplace_back(text);
#include "core/kernel/common_symbols.inc"
#undef NOX_COMMON_SYMBOL
    return v;
}

// A map holding the same texts the symbol table holds at start-up.
Map &startup_map()
{
    static Map m = [] {
        Map r;
        for (const std::string &s : common_names())
            r.emplace(s, nullptr);
        for (const char *s : {"int", "bang", "float", "list", "dictionary"})
            r.emplace(s, nullptr);
        return r;
    }();
    return m;
}

t_symbol *map_intern(Map &m, const char *text)
{
    std::string_view key(text);
    auto it = m.find(key);
    if (it != m.end())
        return it->second;
    return m.emplace(std::string(key), nullptr).first->second;
}

// ---- existing names ------------------------------------------------------------------------------

void lookup_one(benchmark::State &state, const char *text, bool use_map)
{
    Map &m = startup_map();
    gensym(text);
    map_intern(m, text);
    for (auto _ : state) {
        const char *t = text;
        benchmark::DoNotOptimize(t);
        if (use_map)
            benchmark::DoNotOptimize(map_intern(m, t));
        else
            benchmark::DoNotOptimize(gensym(t));
    }
}

void BM_gensym_existing_builtin(benchmark::State &s) { lookup_one(s, "int", false); }
void BM_map_existing_builtin(benchmark::State &s) { lookup_one(s, "int", true); }
void BM_gensym_existing_common(benchmark::State &s) { lookup_one(s, "dictionary", false); }
void BM_map_existing_common(benchmark::State &s) { lookup_one(s, "dictionary", true); }

// Every name of the common-symbol table in turn (built-in and chained, short and long).
void lookup_all(benchmark::State &state, bool use_map)
{
    static const std::vector<std::string> names = common_names();
    std::vector<const char *> texts;
    for (const std::string &n : names)
        texts.push_back(n.c_str());
    Map &m = startup_map();
    size_t i = 0;
    for (auto _ : state) {
        const char *t = texts[i];
        i = (i + 1 == texts.size()) ? 0 : i + 1;
        if (use_map)
            benchmark::DoNotOptimize(map_intern(m, t));
        else
            benchmark::DoNotOptimize(gensym(t));
    }
}
void BM_gensym_existing_mix(benchmark::State &s) { lookup_all(s, false); }
void BM_map_existing_mix(benchmark::State &s) { lookup_all(s, true); }

// ---- new names -----------------------------------------------------------------------------------

// Interns `count` new texts per iteration; every iteration uses texts never seen before. Like the
// symbol table, which keeps every symbol for the whole run, the map is one map that keeps
// growing over the iterations (it is never cleared or freed).
void intern_new(benchmark::State &state, size_t count, const std::string &prefix, bool use_map)
{
    static int round = 0;
    static Map *persistent = new Map(); // lives, like symbols, to the end of the run
    std::vector<std::string> texts(count);
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (size_t i = 0; i < count; ++i)
            texts[i] = prefix + std::to_string(round) + "_" + std::to_string(i);
        state.ResumeTiming();
        if (use_map) {
            for (const std::string &t : texts)
                benchmark::DoNotOptimize(map_intern(*persistent, t.c_str()));
        } else {
            for (const std::string &t : texts)
                benchmark::DoNotOptimize(gensym(t.c_str()));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}

const std::string kPrefix40 = "a_forty_byte_prefix_shared_by_all_names_"; // 40 bytes

void BM_gensym_prefix40_100k(benchmark::State &s) { intern_new(s, 100000, kPrefix40, false); }
void BM_map_prefix40_100k(benchmark::State &s) { intern_new(s, 100000, kPrefix40, true); }
void BM_gensym_new_1M(benchmark::State &s) { intern_new(s, 1000000, "n", false); }
void BM_map_new_1M(benchmark::State &s) { intern_new(s, 1000000, "n", true); }

// Registration order is run order: look-ups first, while the table holds only the start-up
// names; the million new names come last.
BENCHMARK(BM_gensym_existing_builtin);
BENCHMARK(BM_map_existing_builtin);
BENCHMARK(BM_gensym_existing_common);
BENCHMARK(BM_map_existing_common);
BENCHMARK(BM_gensym_existing_mix);
BENCHMARK(BM_map_existing_mix);
BENCHMARK(BM_gensym_prefix40_100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_map_prefix40_100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_gensym_new_1M)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_map_new_1M)->Unit(benchmark::kMillisecond)->Iterations(2);

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times; // name -> CPU nanoseconds per iteration

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                std::string name = r.benchmark_name();
                name = name.substr(0, name.find('/')); // drop "/iterations:N"
                times[name] = r.cpu_accumulated_time / double(r.iterations) * 1e9;
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    systhread_init();
    mess_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nunordered_map CPU time / gensym CPU time (above 1: gensym is faster)\n");
    const char *pairs[] = {"existing_builtin", "existing_common", "existing_mix", "prefix40_100k",
                           "new_1M"};
    for (const char *p : pairs) {
        auto g = reporter.times.find(std::string("BM_gensym_") + p);
        auto m = reporter.times.find(std::string("BM_map_") + p);
        if (g == reporter.times.end() || m == reporter.times.end() || g->second <= 0)
            continue;
        const bool ms = g->second > 1e6;
        const double scale = ms ? 1e-6 : 1.0;
        std::printf("  %-18s gensym %10.1f %s   map %10.1f %s   ratio %.2f\n", p, g->second * scale,
                    ms ? "ms" : "ns", m->second * scale, ms ? "ms" : "ns", m->second / g->second);
    }
    return 0;
}
