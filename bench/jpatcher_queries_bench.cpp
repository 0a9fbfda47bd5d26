// Box queries in a large patcher: hit testing and the nearest box at random points of a patcher of
// 5,000 boxes (a 100 x 50 grid of boxes of a test class with two inlets and two outlets), and the
// connected boxes from one box over 5,000 boxes and 10,000 cords (each box to the next and to the
// seventh after it).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "bench/bench_support.h"
#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kBoxes = 5000;

t_jpatcher *big()
{
    static t_jpatcher *p = [] {
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        std::string json = "{\"patcher\":{\"boxes\":[";
        for (int i = 0; i < kBoxes; i++) {
            if (i)
                json += ",";
            json += "{\"box\":{\"id\":\"obj-" + std::to_string(i + 1) + "\",\"noxclass\":\"testcordbox\",\"patching_rect\":[" +
                    std::to_string((i % 100) * 60) + "," + std::to_string((i / 100) * 40) + ",50,22]}}";
        }
        json += "],\"lines\":[";
        bool first = true;
        for (int i = 0; i < kBoxes; i++)
            for (int step : {1, 7}) {
                if (!first)
                    json += ",";
                first = false;
                const int port = step == 1 ? 0 : 1;
                json += "{\"patchline\":{\"source\":[\"obj-" + std::to_string(i + 1) + "\"," + std::to_string(port) +
                        "],\"destination\":[\"obj-" + std::to_string((i + step) % kBoxes + 1) + "\"," +
                        std::to_string(port) + "]}}";
            }
        json += "]}}";
        return nox_test_patcher_fromjson(json.c_str());
    }();
    return p;
}

void BM_HitTest(benchmark::State &state)
{
    t_jpatcher *p = big();
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> xs(0, 6000), ys(0, 2000);
    for (auto _ : state) {
        long code = 0, part = 0;
        t_jbox *box = nullptr;
        jpatcher_hittest(p, nullptr, &code, &box, &part, xs(rng), ys(rng));
        benchmark::DoNotOptimize(box);
    }
}

void BM_NearestBox(benchmark::State &state)
{
    t_jpatcher *p = big();
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> xs(0, 6000), ys(0, 2000);
    for (auto _ : state) {
        t_jbox *box = nullptr;
        jpatcher_nearestbox(p, nullptr, 0, nullptr, &box, xs(rng), ys(rng));
        benchmark::DoNotOptimize(box);
    }
}

void BM_FindConnected(benchmark::State &state)
{
    t_jpatcher *p = big();
    t_atom start;
    atom_setobj(&start, jpatcher_getfirstobject(p));
    for (auto _ : state) {
        long n = 0;
        t_atom *out = nullptr;
        jpatcher_findconnected(p, 1, &start, &n, &out);
        benchmark::DoNotOptimize(n);
        sysmem_freeptr(out);
    }
}

} // namespace

BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindConnected)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
