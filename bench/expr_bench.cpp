// Speed of the expression evaluator: evaluations per second of four typical expressions, each
// against the same expression written as a C++ function with the same number rules (64-bit
// wrapping integers, single-precision floats, the table's index rules), and parses per second
// over 10,000 distinct texts.
//
//  BM_Eval/k      evaluates expression k (ex_eval over the node array made once by ex_new)
//  BM_Cpp/k       the same expression compiled as C++
//  BM_Parse       ex_new and ex_free over 10,000 distinct texts (items: parses)
//  BM_Chain/k     an int through 100 boxes joined by patch cords: k = 0 [+ 1], k = 1 [expr $i1 + 1]
//                 (items: messages delivered)
//
// Expressions: 0 "$i1 * 2 + sin($f2)", 1 "($f1 - $f2) * ($f1 + $f2) / 3.5",
// 2 "($i1 >> 2) & 255 ^ $i2", 3 "t[$i1] + t[$i1 + 1]" over a table of 1,024 elements.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/outlet.h"
#include "core/kernel/typedmess.h"
#include "internals/expr.h"
#include "internals/internals.h"
#include "internals/operators.h"
#include "tests/support/model/table_fixture.h"

namespace {

const char *const kTexts[] = {"$i1 * 2 + sin($f2)", "($f1 - $f2) * ($f1 + $f2) / 3.5",
                              "($i1 >> 2) & 255 ^ $i2", "t[$i1] + t[$i1 + 1]"};

std::vector<t_atom_long> &table_values()
{
    static std::vector<t_atom_long> v = [] {
        std::vector<t_atom_long> x(1024);
        for (size_t i = 0; i < x.size(); i++)
            x[i] = (t_atom_long)(i * 7 % 1000);
        return x;
    }();
    return v;
}

nox_test::TestTable *g_table = nullptr;

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_bench::start_builtins();
    g_table = new nox_test::TestTable("t", table_values());
}

// $i inlets get i (and i + 3), $f inlets f (and f / 2).
void set_inlets(t_expr *x, t_atom_long i, float f)
{
    for (int k = 0; k < 2; k++) {
        t_ex_ex &v = x->exp_var[k];
        if (v.ex_type == ET_FI) {
            v.ex_cont.v_int = 0;
            v.ex_cont.v_flt = k ? f * 0.5f : f;
        } else {
            v.ex_cont.v_int = k ? i + 3 : i;
        }
    }
}

void BM_Eval(benchmark::State &state)
{
    boot();
    t_expr x{};
    if (ex_new(&x, kTexts[state.range(0)]) != 0) {
        state.SkipWithError("parse failed");
        return;
    }
    t_atom_long i = 0;
    t_ex_ex r{};
    for (auto _ : state) {
        set_inlets(&x, i & 1023, (float)(i & 255) * 0.01f);
        benchmark::DoNotOptimize(ex_eval(&x, x.exp_stack, &r));
        benchmark::DoNotOptimize(r);
        i++;
    }
    ex_free(&x);
    state.SetItemsProcessed(state.iterations());
}

// The same expressions in C++, with the evaluator's rules: integers wrap, floats are single
// precision, a float's sine is the single-precision one, table indices wrap at the size.
float cpp0(t_atom_long i1, float f2) { return (float)(t_atom_long)((uint64_t)i1 * 2) + std::sin(f2); }
float cpp1(float f1, float f2) { return (f1 - f2) * (f1 + f2) / 3.5f; }
t_atom_long cpp2(t_atom_long i1, t_atom_long i2) { return ((i1 >> 2) & 255) ^ i2; }
t_atom_long cpp3(const t_atom_long *t, t_atom_long n, t_atom_long i1)
{
    auto at = [&](t_atom_long i) { return i == -1 ? 0 : t[i < 0 ? 0 : i % n]; };
    return (t_atom_long)((uint64_t)at(i1) + (uint64_t)at((t_atom_long)((uint64_t)i1 + 1)));
}

void BM_Cpp(benchmark::State &state)
{
    boot();
    const int k = (int)state.range(0);
    const std::vector<t_atom_long> &t = table_values();
    t_atom_long i = 0;
    for (auto _ : state) {
        const t_atom_long i1 = i & 1023;
        const float f = (float)(i & 255) * 0.01f;
        benchmark::DoNotOptimize(i1);
        benchmark::DoNotOptimize(f);
        switch (k) {
        case 0: benchmark::DoNotOptimize(cpp0(i1, f * 0.5f)); break;
        case 1: benchmark::DoNotOptimize(cpp1(f, f * 0.5f)); break;
        case 2: benchmark::DoNotOptimize(cpp2(i1, i1 + 3)); break;
        default: benchmark::DoNotOptimize(cpp3(t.data(), (t_atom_long)t.size(), i1)); break;
        }
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Parse(benchmark::State &state)
{
    boot();
    std::vector<std::string> texts;
    texts.reserve(10000);
    for (int n = 0; n < 10000; n++) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "($i1 * %d + sin($f2 * %d.%d)) / (t[$i1 %% %d] + %d) - pow(2, %d) & %d",
                      n, n % 97, n % 10, n % 31 + 1, n, n % 13, n * 3);
        texts.emplace_back(buf);
    }
    t_expr x{};
    size_t n = 0;
    for (auto _ : state) {
        if (ex_new(&x, texts[n].c_str()) != 0) {
            state.SkipWithError("parse failed");
            break;
        }
        ex_free(&x);
        for (t_ex_ex &v : x.exp_var)
            v = t_ex_ex{};
        n = (n + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// The chain's last value lands here.
struct t_sink {
    t_object ob;
    t_atom_long last;
};
void sink_int(t_sink *x, t_atom_long v) { x->last = v; }

t_object *make_box(const char *cls, const char *args)
{
    long argc = 0;
    t_atom *argv = nullptr;
    atom_setparse(&argc, &argv, args);
    auto *x = static_cast<t_object *>(object_new_typed(gensym("box"), gensym(cls), argc, argv));
    sysmem_freeptr(argv);
    return x;
}

void BM_Chain(benchmark::State &state)
{
    boot();
    static t_noxclass *sc = [] {
        t_noxclass *c = class_new("expr_bench_sink", nullptr, nullptr, sizeof(t_sink), nullptr, 0);
        class_addmethod(c, nox_bench::as_method(sink_int), "int", atomtype_long, 0);
        return c;
    }();
    const int n = 100;
    std::vector<t_object *> stages;
    for (int i = 0; i < n; i++)
        stages.push_back(state.range(0) ? make_box("expr", "$i1 + 1") : make_box("+", "1"));
    for (int i = 0; i + 1 < n; i++)
        outlet_add(outlet_nth(stages[i], 0), stages[i + 1]);
    auto *end = static_cast<t_sink *>(object_alloc(sc));
    outlet_add(outlet_nth(stages.back(), 0), end);
    auto *head = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    outlet_add(head, stages[0]);
    for (auto _ : state)
        outlet_int(head, 1);
    if (end->last != n + 1)
        state.SkipWithError("wrong result");
    object_free(head);
    for (t_object *x : stages)
        object_free(x);
    object_free(end);
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_Chain)->Arg(0)->Arg(1);
BENCHMARK(BM_Eval)->DenseRange(0, 3);
BENCHMARK(BM_Cpp)->DenseRange(0, 3);
BENCHMARK(BM_Parse);

int main(int argc, char **argv)
{
    static const nox_bench::RatioPair pairs[] = {
        {"$i1 * 2 + sin($f2)", "BM_Eval/0", "BM_Cpp/0", "expr_sin_vs_cpp"},
        {"($f1 - $f2) * ($f1 + $f2) / 3.5", "BM_Eval/1", "BM_Cpp/1", "expr_float_vs_cpp"},
        {"($i1 >> 2) & 255 ^ $i2", "BM_Eval/2", "BM_Cpp/2", "expr_bits_vs_cpp"},
        {"t[$i1] + t[$i1 + 1]", "BM_Eval/3", "BM_Cpp/3", "expr_table_vs_cpp"},
        {"100 [expr $i1 + 1] / 100 [+ 1]", "BM_Chain/1", "BM_Chain/0", "expr_chain_vs_plus"},
    };
    const nox_bench::RatioTable table = {"expr ns", "C++ ns", 34, 10, 2, 1};
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0], table);
}
