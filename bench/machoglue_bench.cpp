// The interface bundle binding: machoglue_init with the recording stand-in bundle (find, load,
// abi_set, 1,899 registrations) and machoglue_close, against a plain loop that opens the same
// shared object, makes the same 1,899 dlsym calls for the precomputed setter names, calls each
// setter found and closes it; then the 30 family steps alone with the bundle bound, against the
// plain dlsym loop alone. Prints the ratios (target: at most 1.2 for the whole binding).
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/shell/startup.h"
#include "system/macho/machoglue.h"
#include "system/macho/machoglue_table.h"

namespace
{

namespace fs = std::filesystem;

struct Setup {
    std::string bundle;                  // the shared object's path in the scratch application folder
    std::vector<std::string> setters;    // "fset_<name>" of each built registration, in order
    std::vector<void *> addresses;
};

Setup &setup()
{
    static Setup s = [] {
        Setup out;
        char tmpl[] = "/tmp/nox_machoglue_bench_XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        fs::path app = tmpl;
        fs::create_directories(app / "frameworks" / "NoxAPI.framework");
        out.bundle = (app / "frameworks" / "NoxAPI.framework" / "NoxAPI").string();
        fs::copy_file(NOX_TEST_RECORDING, out.bundle);
        nox_setappfolder(app.c_str());
        machoglue_setsystemframeworks((app / "none").c_str());
        for (const t_machoglue_reg &reg : machoglue_regs)
            if (reg.fn) {
                out.setters.push_back(std::string("fset_") + reg.name);
                out.addresses.push_back(reinterpret_cast<void *>(reg.fn));
            }
        return out;
    }();
    return s;
}

void plain_lookups(void *h)
{
    const Setup &s = setup();
    for (size_t i = 0; i < s.setters.size(); i++)
        if (void *fn = dlsym(h, s.setters[i].c_str()))
            reinterpret_cast<void (*)(void *)>(fn)(s.addresses[i]);
}

void plain_binding()
{
    void *h = dlopen(setup().bundle.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        abort();
    if (void *abi = dlsym(h, "abi_set"))
        reinterpret_cast<void (*)(int)>(abi)(1);
    plain_lookups(h);
    dlclose(h);
}

void binding()
{
    machoglue_init();
    machoglue_close();
}

void family_steps()
{
    machoglue_link1_basic(); machoglue_link2_scheduler(); machoglue_link3_binbuf(); machoglue_link4_loading();
    machoglue_link5_patcher(); machoglue_link6_windows(); machoglue_link7_path(); machoglue_link8_timeqtimage();
    machoglue_link9_systhread(); machoglue_link10_linklist(); machoglue_link11_sysmenu(); machoglue_link12_obex();
    machoglue_link13_attribute(); machoglue_link14_systhread(); machoglue_link15_bitwrap();
    machoglue_link16_timeline(); machoglue_link17_plugins(); machoglue_link18_menus();
    machoglue_link19_obex_utils(); machoglue_link20_xmltree(); machoglue_link21_miscdict();
    machoglue_link22_jpatcherlib1(); machoglue_link23_jpatcherlib2(); machoglue_link24_jgraphics();
    machoglue_link25_jpatcherlib_misc1(); machoglue_link26_jdataview(); machoglue_link27_itm();
    machoglue_link28_parameter(); machoglue_link29_usergesture(); machoglue_link30_obsolete();
}

void BM_Binding(benchmark::State &state)
{
    setup();
    for (auto _ : state)
        binding();
}
BENCHMARK(BM_Binding);

void BM_PlainBinding(benchmark::State &state)
{
    setup();
    for (auto _ : state)
        plain_binding();
}
BENCHMARK(BM_PlainBinding);

// Microseconds a call, best of several runs of n calls.
template <class F> double best_us(F f, int n)
{
    double best = 1e300;
    for (int run = 0; run < 7; run++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; i++)
            f();
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
        if (us < best)
            best = us;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const Setup &s = setup();
    const int n = 200;
    // Alternate the two so that both meet the same load.
    double whole = 1e300, plain = 1e300;
    for (int round = 0; round < 3; round++) {
        whole = std::min(whole, best_us(binding, n));
        plain = std::min(plain, best_us(plain_binding, n));
    }
    // The registrations alone: the bundle stays loaded.
    machoglue_init();
    void *h = dlopen(s.bundle.c_str(), RTLD_NOW | RTLD_NOLOAD);
    double steps = 1e300, lookups = 1e300;
    for (int round = 0; round < 3; round++) {
        steps = std::min(steps, best_us(family_steps, n));
        lookups = std::min(lookups, best_us([h] { plain_lookups(h); }, n));
    }
    if (h)
        dlclose(h);
    machoglue_close();
    printf("interface bundle binding, %zu setter calls, microseconds a binding (best of runs):\n", s.setters.size());
    printf("  machoglue_init + machoglue_close   %9.1f\n", whole);
    printf("  plain dlopen, dlsym loop, dlclose  %9.1f  (ratio %.3f, target <= 1.2)\n", plain, whole / plain);
    printf("  the 30 family steps, bundle bound  %9.1f\n", steps);
    printf("  plain dlsym loop, bundle bound     %9.1f  (ratio %.3f)\n", lookups, steps / lookups);
    return 0;
}
