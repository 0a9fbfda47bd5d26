// Edit history: 10,000 dependency transactions (adding an entry, then removing it again) through a
// patcher's controller, then undoing all of them and redoing all of them. The program ends with
// `summary:` lines giving transactions per second for the edits, the undos and the redos.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

constexpr int kTransactions = 10000;
constexpr long kText = 0x54455854; // 'TEXT'

std::vector<t_symbol *> &names()
{
    static std::vector<t_symbol *> v;
    if (v.empty())
        for (int i = 0; i < kTransactions / 2; i++)
            v.push_back(gensym(("file" + std::to_string(i) + ".txt").c_str()));
    return v;
}

// The benchmark links the tests' start-up without the model layer's step bindings: the controller
// class is registered here, before the first patcher is made.
void boot()
{
    nox_test_boot_patcher();
    jpatchercontroller_initclass();
    names();
}

t_jpatchercontroller *controller_of(t_jpatcher *p)
{
    auto *c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    if (!c) {
        std::fprintf(stderr, "no controller: the patcher was made before its class\n");
        std::exit(1);
    }
    return c;
}

// Half the transactions add an entry, the other half remove it again.
void edits(t_jpatchercontroller *c)
{
    for (t_symbol *n : names()) {
        jpatchercontroller_adddependency(c, n, kText);
        jpatchercontroller_removedependencyat(c, 0);
    }
}

void BM_EditUndoRedo(benchmark::State &state)
{
    boot();
    for (auto _ : state) {
        t_jpatcher *p = nox_test_patcher_new();
        t_jpatchercontroller *c = controller_of(p);
        edits(c);
        while (jpatchercontroller_undo(c) == NOX_ERR_NONE) {
        }
        while (jpatchercontroller_redo(c) == NOX_ERR_NONE) {
        }
        object_free(p);
    }
    state.SetItemsProcessed(state.iterations() * 3 * kTransactions);
}
BENCHMARK(BM_EditUndoRedo)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    boot();
    benchmark::RunSpecifiedBenchmarks();

    // Best of five runs of each phase, each run on a fresh patcher.
    constexpr int kRuns = 5;
    double edit_s = 1e30, undo_s = 1e30, redo_s = 1e30;
    long undone = 0, redone = 0;
    for (int r = 0; r < kRuns; r++) {
        t_jpatcher *p = nox_test_patcher_new();
        t_jpatchercontroller *c = controller_of(p);
        auto t0 = std::chrono::steady_clock::now();
        edits(c);
        edit_s = std::min(edit_s, seconds_since(t0));
        undone = redone = 0;
        t0 = std::chrono::steady_clock::now();
        while (jpatchercontroller_undo(c) == NOX_ERR_NONE)
            undone++;
        undo_s = std::min(undo_s, seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        while (jpatchercontroller_redo(c) == NOX_ERR_NONE)
            redone++;
        redo_s = std::min(redo_s, seconds_since(t0));
        object_free(p);
    }
    std::printf("\n%d transactions (of them %ld undone, %ld redone); best of %d: edits %.1f ms, undo all %.1f ms, "
                "redo all %.1f ms\n",
                kTransactions, undone, redone, kRuns, edit_s * 1e3, undo_s * 1e3, redo_s * 1e3);
    std::printf("summary: undo_edit_transactions_per_s=%.0f\n", kTransactions / edit_s);
    std::printf("summary: undo_undo_transactions_per_s=%.0f\n", undone / undo_s);
    std::printf("summary: undo_redo_transactions_per_s=%.0f\n", redone / redo_s);
    std::printf("summary: undo_all_transactions_per_s=%.0f\n", (kTransactions + undone + redone) / (edit_s + undo_s + redo_s));
    benchmark::Shutdown();
    return 0;
}
