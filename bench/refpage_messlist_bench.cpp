// The documentable message list of a class of 300 methods, as the box quick reference builds it
// (object_refpage_messlist with flags 9, then linklist_sort with object_refpage_messlist_sort),
// next to the same selectors copied into a std::vector, filtered through a std::unordered_set
// and ordered with std::stable_sort. The message list reads three attributes of each method's
// method object ("undocumented", "obsolete", "undocumentedfor"), which the standard run does
// not; that is what the ratio measures. After the runs it prints the time per call and the ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_support.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/refpages/refpage.h"

namespace {

constexpr int kMethods = 300;

void *bench_nothing(t_object *) { return nullptr; }

struct Fixture {
    t_noxclass *c = nullptr;
    t_object *x = nullptr;
};

// A class of 300 callable methods in scrambled name order; every tenth is marked undocumented and
// every seventh undocumented for another help name, as documented classes mark some of theirs.
const Fixture &fixture()
{
    static Fixture f = [] {
        nox_bench::start_messaging();
        Fixture r;
        r.c = class_new("refpagebench", nox_bench::as_method(bench_nothing), nullptr, sizeof(t_object), nullptr, 0);
        for (int i = 0; i < kMethods; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "msg%03d", (i * 7919) % kMethods);
            class_addmethod(r.c, nox_bench::as_method(bench_nothing), name, atomtype_gimme, 0);
            t_object *mo = class_getmethod_object(r.c, gensym(name));
            if (!mo)
                continue;
            t_atom a;
            if (i % 10 == 0) {
                atom_setlong(&a, 1);
                object_addattr(mo, attribute_new_atoms("undocumented", _sym_long, 0, 1, &a));
            } else if (i % 7 == 0) {
                atom_setsym(&a, gensym("someotherhelp"));
                object_addattr(mo, attribute_new_atoms("undocumentedfor", _sym_symbol, 0, 1, &a));
            }
        }
        class_register(gensym("nobox"), r.c);
        r.x = static_cast<t_object *>(object_alloc(r.c));
        return r;
    }();
    return f;
}

void BM_Messlist_refpage(benchmark::State &state)
{
    const Fixture &f = fixture();
    long listed = 0;
    for (auto _ : state) {
        t_linklist *l = nullptr;
        object_refpage_messlist(f.c, f.x, f.c->messlist, static_cast<long>(f.c->messcount), &l,
                                messlist_ui | messlist_state);
        if (l) {
            linklist_sort(l, object_refpage_messlist_sort);
            listed = static_cast<long>(linklist_getsize(l));
            object_free(l);
        }
        benchmark::DoNotOptimize(listed);
    }
    state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_Messlist_refpage)->Unit(benchmark::kMicrosecond);

void BM_Messlist_std(benchmark::State &state)
{
    const Fixture &f = fixture();
    auto before = [](const t_messlist *a, const t_messlist *b) {
        return !object_refpage_messlist_sort(const_cast<t_messlist *>(b), const_cast<t_messlist *>(a));
    };
    long listed = 0;
    for (auto _ : state) {
        std::vector<const t_messlist *> v;
        std::unordered_set<t_symbol *> seen;
        for (long i = 1; i < f.c->messcount && f.c->messlist[i].m_sym; i++) {
            const t_messlist *e = &f.c->messlist[i];
            if (e->m_type[0] != atomtype_private && seen.insert(e->m_sym).second)
                v.push_back(e);
        }
        std::stable_sort(v.begin(), v.end(), before);
        listed = static_cast<long>(v.size());
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_Messlist_std)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    const nox_bench::RatioPair pairs[] = {
        {"message list of 300 methods, sorted", "BM_Messlist_refpage", "BM_Messlist_std", "refpage_messlist_vs_std"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, std::size(pairs),
                                           {"nox (us)", "std (us)", 38, 10, 2, 1});
}
