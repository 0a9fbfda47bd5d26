// Speed of the kernel's containers on their hot paths, each next to the standard container that
// does the same job on the same data:
//   hash table lookups (hit and miss)            vs std::unordered_map
//   dictionary lookups with 100,000 keys           vs std::unordered_map on the same keys
//     (and, as context, each with 100,000 keys vs 40; a lookup in either
//     is a chain of dependent memory reads, which the small case finds in the first-level cache
//     and the large one in the last-level cache, so the ratio is bounded by memory latency)
//   linked list append, iterate and sort (100,000) vs std::vector
// After the runs it prints, for each pair, the kernel container's time over the standard one's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "bench/bench_support.h"
#include "core/shell/post.h"

namespace {

constexpr int kKeys = 1000;        // keys in the table
constexpr t_atom_long kSlots = 1009; // about one key per slot, as large tables are made
constexpr int kItems = 100000;     // items in the list

void boot() {
    static bool done = [] {
        nox_bench::start_objects();
        cpost_init();
        post_init();
        return true;
    }();
    (void)done;
}

using nox_bench::as_method;

// ---- hash table ---------------------------------------------------------------------------------

struct TableData {
    std::vector<t_symbol *> keys;   // stored
    std::vector<t_symbol *> absent; // never stored
    t_hashtab *table = nullptr;
    std::unordered_map<t_symbol *, t_object *> map;
    TableData() {
        boot();
        table = hashtab_new(kSlots);
        hashtab_flags(table, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
        for (int i = 0; i < kKeys; i++) {
            t_symbol *k = gensym(("key_" + std::to_string(i)).c_str());
            keys.push_back(k);
            hashtab_store(table, k, (t_object *)k);
            map.emplace(k, (t_object *)k);
            absent.push_back(gensym(("absent_" + std::to_string(i)).c_str()));
        }
        std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
    }
};

TableData &table_data() {
    static TableData d;
    return d;
}

void BM_Lookup_Hit_hashtab(benchmark::State &state) {
    TableData &d = table_data();
    size_t i = 0;
    for (auto _ : state) {
        t_object *v;
        hashtab_lookup(d.table, d.keys[i], &v);
        benchmark::DoNotOptimize(v);
        if (++i == d.keys.size())
            i = 0;
    }
}
BENCHMARK(BM_Lookup_Hit_hashtab);

void BM_Lookup_Hit_unordered_map(benchmark::State &state) {
    TableData &d = table_data();
    size_t i = 0;
    for (auto _ : state) {
        auto it = d.map.find(d.keys[i]);
        t_object *v = it != d.map.end() ? it->second : nullptr;
        benchmark::DoNotOptimize(v);
        if (++i == d.keys.size())
            i = 0;
    }
}
BENCHMARK(BM_Lookup_Hit_unordered_map);

void BM_Lookup_Miss_hashtab(benchmark::State &state) {
    TableData &d = table_data();
    size_t i = 0;
    for (auto _ : state) {
        t_object *v;
        benchmark::DoNotOptimize(hashtab_lookup(d.table, d.absent[i], &v));
        if (++i == d.absent.size())
            i = 0;
    }
}
BENCHMARK(BM_Lookup_Miss_hashtab);

void BM_Lookup_Miss_unordered_map(benchmark::State &state) {
    TableData &d = table_data();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.map.find(d.absent[i]) == d.map.end());
        if (++i == d.absent.size())
            i = 0;
    }
}
BENCHMARK(BM_Lookup_Miss_unordered_map);

// ---- dictionary ---------------------------------------------------------------------------------

// A dictionary of `n` integer entries and its keys in a shuffled order. A lookup's cost should
// not depend on how many keys the dictionary holds.
struct DictData {
    t_dictionary *dict = nullptr;
    std::vector<t_symbol *> keys;
    explicit DictData(int n) {
        boot();
        dict = dictionary_new();
        for (int i = 0; i < n; i++) {
            t_symbol *k = gensym(("dkey_" + std::to_string(i)).c_str());
            keys.push_back(k);
            dictionary_appendlong(dict, k, i);
        }
        std::shuffle(keys.begin(), keys.end(), std::mt19937(2));
    }
};

void dict_lookups(benchmark::State &state, DictData &d) {
    size_t i = 0;
    for (auto _ : state) {
        t_atom_long v = 0;
        dictionary_getlong(d.dict, d.keys[i], &v);
        benchmark::DoNotOptimize(v);
        if (++i == d.keys.size())
            i = 0;
    }
}

void BM_DictLookup_40(benchmark::State &state) {
    static DictData d(40);
    dict_lookups(state, d);
}
BENCHMARK(BM_DictLookup_40);

void BM_DictLookup_100k(benchmark::State &state) {
    static DictData d(100000);
    dict_lookups(state, d);
}
BENCHMARK(BM_DictLookup_100k);

// The same keys, in the same order, in a std::unordered_map holding the same integers.
void map_lookups(benchmark::State &state, int n) {
    DictData d(n);
    std::unordered_map<t_symbol *, t_atom_long> map;
    for (int i = 0; i < n; i++)
        map.emplace(gensym(("dkey_" + std::to_string(i)).c_str()), i);
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(d.keys[i]);
        t_atom_long v = it != map.end() ? it->second : 0;
        benchmark::DoNotOptimize(v);
        if (++i == d.keys.size())
            i = 0;
    }
    object_free(d.dict);
}

void BM_DictLookup_40_unordered_map(benchmark::State &state) {
    map_lookups(state, 40);
}
BENCHMARK(BM_DictLookup_40_unordered_map);

void BM_DictLookup_100k_unordered_map(benchmark::State &state) {
    map_lookups(state, 100000);
}
BENCHMARK(BM_DictLookup_100k_unordered_map);

// ---- linked list --------------------------------------------------------------------------------

std::vector<int> &values() {
    static std::vector<int> v = [] {
        std::vector<int> r(kItems);
        std::mt19937 rng(2);
        for (int &x : r)
            x = (int)(rng() % 1000000);
        return r;
    }();
    return v;
}

long le_int(void *a, void *b) {
    return *(int *)a <= *(int *)b;
}

long lt_int(void *a, void *b) {
    return *(int *)a < *(int *)b;
}

void *sum_item(void *item, void *acc) {
    *(long *)acc += *(int *)item;
    return nullptr;
}

void BM_Append_linklist(benchmark::State &state) {
    boot();
    std::vector<int> &v = values();
    for (auto _ : state) {
        t_linklist *l = linklist_new();
        linklist_flags(l, LINKLIST_FLAG_KEEP);
        for (int &x : v)
            linklist_append(l, &x);
        state.PauseTiming();
        object_free(l);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Append_linklist)->Unit(benchmark::kMillisecond);

void BM_Append_vector(benchmark::State &state) {
    std::vector<int> &v = values();
    for (auto _ : state) {
        std::vector<void *> l;
        for (int &x : v)
            l.push_back(&x);
        benchmark::DoNotOptimize(l.data());
        state.PauseTiming();
        l = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Append_vector)->Unit(benchmark::kMillisecond);

void BM_Iterate_linklist(benchmark::State &state) {
    boot();
    t_linklist *l = linklist_new();
    linklist_flags(l, LINKLIST_FLAG_KEEP);
    for (int &x : values())
        linklist_append(l, &x);
    for (auto _ : state) {
        long acc = 0;
        linklist_funall(l, as_method(sum_item), &acc);
        benchmark::DoNotOptimize(acc);
    }
    object_free(l);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Iterate_linklist)->Unit(benchmark::kMillisecond);

void BM_Iterate_vector(benchmark::State &state) {
    std::vector<void *> l;
    for (int &x : values())
        l.push_back(&x);
    void *(*volatile fn)(void *, void *) = sum_item; // called through a pointer, as the list does
    for (auto _ : state) {
        long acc = 0;
        for (void *p : l)
            fn(p, &acc);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Iterate_vector)->Unit(benchmark::kMillisecond);

void BM_Sort_linklist(benchmark::State &state) {
    boot();
    for (auto _ : state) {
        state.PauseTiming();
        t_linklist *l = linklist_new();
        linklist_flags(l, LINKLIST_FLAG_KEEP);
        for (int &x : values())
            linklist_append(l, &x);
        state.ResumeTiming();
        linklist_sort(l, le_int);
        state.PauseTiming();
        object_free(l);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Sort_linklist)->Unit(benchmark::kMillisecond);

void BM_Sort_vector(benchmark::State &state) {
    long (*volatile cmp)(void *, void *) = lt_int; // one call per comparison, through a pointer
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<void *> l;
        for (int &x : values())
            l.push_back(&x);
        state.ResumeTiming();
        // A stable sort, as the list's merge sort is with a less-or-equal comparator.
        std::stable_sort(l.begin(), l.end(), [cmp](void *a, void *b) { return cmp(a, b) != 0; });
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Sort_vector)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char **argv) {
    const nox_bench::RatioPair pairs[] = {
        {"hashtab_lookup hit (1000 keys)", "BM_Lookup_Hit_hashtab", "BM_Lookup_Hit_unordered_map",
         "hashtab_hit_vs_unordered_map"},
        {"hashtab_lookup miss (1000 keys)", "BM_Lookup_Miss_hashtab",
         "BM_Lookup_Miss_unordered_map"},
        {"dictionary vs unordered_map, 100000 keys", "BM_DictLookup_100k",
         "BM_DictLookup_100k_unordered_map", "dict_lookup_100k_vs_unordered_map"},
        {"dictionary lookup 100000 keys / 40", "BM_DictLookup_100k", "BM_DictLookup_40"},
        {"unordered_map lookup 100000 keys / 40", "BM_DictLookup_100k_unordered_map",
         "BM_DictLookup_40_unordered_map"},
        {"linklist append x100000", "BM_Append_linklist", "BM_Append_vector"},
        {"linklist iterate x100000", "BM_Iterate_linklist", "BM_Iterate_vector"},
        {"linklist sort x100000", "BM_Sort_linklist", "BM_Sort_vector"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, std::size(pairs),
                                           {"kernel (ns)", "std (ns)", 42, 14, 1, 2});
}
