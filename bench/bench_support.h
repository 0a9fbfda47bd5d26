// Set-up and reporting shared by the benchmark programs.
#ifndef NOX_BENCH_BENCH_SUPPORT_H
#define NOX_BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/shell/post.h"
#include "core/formats/jsonwriter.h"
#include "core/formats/jsonreader.h"
#include "core/kernel/attr.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/connection.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/kernel/typedmess.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "internals/internals.h"
#include "internals/operators.h"

namespace nox_bench {

// A new scratch folder made from a mkdtemp pattern ("/tmp/name-XXXXXX"); ends the program when
// none can be made, since no measurement could follow.
inline std::string scratch_folder(const char *pattern)
{
    std::string tmpl = pattern;
    if (!mkdtemp(tmpl.data()))
        std::abort();
    return tmpl;
}

// The generated patcher file of about 5 MB (2,000 boxes, 3,000 patch cords, nested
// dictionaries) shared by the JSON, loader and patch-cord benchmarks. The dictionary and JSON
// classes must be started before big_patcher_text is first called. Each box names its class under
// "noxclass": every third one `classes[0]`, the others `classes[1]`; a benchmark that makes a
// patcher of it passes classes it registers (each box has 2 inlets and 2 outlets).
inline t_symbol *big_patcher_sym(const char *s) { return gensym(s); }

inline void big_patcher_floats(t_dictionary *d, const char *key, std::initializer_list<double> v)
{
    std::vector<t_atom> a(v.size());
    size_t i = 0;
    for (double x : v) atom_setfloat(&a[i++], x);
    dictionary_appendatoms(d, big_patcher_sym(key), (long)a.size(), a.data());
}

inline t_dictionary *big_patcher_box(int i, const char *const classes[2])
{
    t_dictionary *box = dictionary_new();
    char id[32];
    snprintf(id, sizeof(id), "obj-%d", i + 1);
    dictionary_appendsym(box, big_patcher_sym("id"), big_patcher_sym(id));
    dictionary_appendsym(box, big_patcher_sym("noxclass"), big_patcher_sym(i % 3 ? classes[1] : classes[0]));
    dictionary_appendlong(box, big_patcher_sym("numinlets"), 2);
    dictionary_appendlong(box, big_patcher_sym("numoutlets"), 2);
    t_atom ot[2];
    atom_setsym(ot, big_patcher_sym("signal"));
    atom_setsym(ot + 1, big_patcher_sym(""));
    dictionary_appendatoms(box, big_patcher_sym("outlettype"), 2, ot);
    big_patcher_floats(box, "patching_rect", {10.0 + i, 20.5 + i, 120.0, 22.0});
    std::string text = "route " + std::to_string(i) + " \"quoted\\text\" $1 ;";
    dictionary_appendstring(box, big_patcher_sym("text"), text.c_str());
    // Nested attributes, two levels deep.
    t_dictionary *saved = dictionary_new();
    t_dictionary *valueof = dictionary_new();
    dictionary_appendsym(valueof, big_patcher_sym("parameter_longname"), big_patcher_sym(id));
    dictionary_appendsym(valueof, big_patcher_sym("parameter_shortname"), big_patcher_sym("p"));
    dictionary_appendlong(valueof, big_patcher_sym("parameter_type"), 0);
    big_patcher_floats(valueof, "parameter_mmax", {127.0});
    dictionary_appenddictionary(saved, big_patcher_sym("valueof"), &valueof->ob);
    dictionary_appenddictionary(box, big_patcher_sym("saved_attribute_attributes"), &saved->ob);
    // A run of data, as tables and presets keep.
    std::vector<t_atom> data(250);
    for (size_t k = 0; k < data.size(); k++) {
        if (k % 2) atom_setlong(&data[k], (t_atom_long)(k * 7 + i));
        else atom_setfloat(&data[k], 0.125 * (double)k + i);
    }
    dictionary_appendatoms(box, big_patcher_sym("data"), (long)data.size(), data.data());
    t_dictionary *outer = dictionary_new();
    dictionary_appenddictionary(outer, big_patcher_sym("box"), &box->ob);
    return outer;
}

inline t_dictionary *big_patcher_line(int i)
{
    t_dictionary *line = dictionary_new();
    t_atom src[2], dst[2];
    char a[32], b[32];
    snprintf(a, sizeof(a), "obj-%d", i % 2000 + 1);
    snprintf(b, sizeof(b), "obj-%d", (i * 7 + 3) % 2000 + 1);
    atom_setsym(src, big_patcher_sym(a));
    atom_setlong(src + 1, i % 2);
    atom_setsym(dst, big_patcher_sym(b));
    atom_setlong(dst + 1, 0);
    dictionary_appendatoms(line, big_patcher_sym("source"), 2, src);
    dictionary_appendatoms(line, big_patcher_sym("destination"), 2, dst);
    big_patcher_floats(line, "midpoints", {100.0 + i, 200.0, 300.0, 400.5});
    t_dictionary *outer = dictionary_new();
    dictionary_appenddictionary(outer, big_patcher_sym("patchline"), &line->ob);
    return outer;
}

inline const char *const *big_patcher_default_classes()
{
    static const char *const c[2] = {"message", "newobj"};
    return c;
}

inline t_dictionary *big_patcher_dictionary(const char *const classes[2] = big_patcher_default_classes())
{
    t_dictionary *root = dictionary_new();
    t_dictionary *p = dictionary_new();
    dictionary_appendlong(p, big_patcher_sym("fileversion"), 1);
    big_patcher_floats(p, "rect", {34.0, 79.0, 1200.0, 800.0});
    std::vector<t_atom> boxes(2000), lines(3000);
    for (int i = 0; i < 2000; i++) atom_setobj(&boxes[i], big_patcher_box(i, classes));
    for (int i = 0; i < 3000; i++) atom_setobj(&lines[i], big_patcher_line(i));
    dictionary_appendatoms(p, big_patcher_sym("boxes"), 2000, boxes.data());
    dictionary_appendatoms(p, big_patcher_sym("lines"), 3000, lines.data());
    dictionary_appenddictionary(root, big_patcher_sym("patcher"), &p->ob);
    return root;
}

// The generated patcher as JSON text (made once).
inline const std::string &big_patcher_text()
{
    static std::string text = [] {
        t_dictionary *d = big_patcher_dictionary();
        t_handle h = nullptr;
        dictionary_serializeblob(d, &h);
        std::string s = *h;
        sysmem_freehandle(h);
        object_free(d);
        return s;
    }();
    return text;
}

// The kernel's start-up as far as the JSON reader and writer need it (once), for the benchmarks
// that read and write the generated patcher without the whole start-up.
inline void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    systhread_init();
    mess_init();
    utils_init();
    dictionary_install_hooks();
    obex_init();
    jsonreader_initclass();
    jsonwriter_initclass();
    cpost_init();
    post_init();
}

// The generated patcher's JSON text, the kernel booted first.
inline const std::string &patcher_text()
{
    boot();
    return big_patcher_text();
}

// CPU time of the calling thread, in seconds.
inline double thread_cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}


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

// start_messaging, then the built-in box classes as the application registers them: the
// operators, the old-style creator "#N" and the others. Once per process.
inline void start_builtins()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    start_messaging();
    obj2_init();
    c_qnew();
    internals_initclass();
}

// An object from box text, through the old-style creator as a patcher makes it; null when refused.
inline t_object *builtin_box(const char *text)
{
    long argc = 0;
    t_atom *argv = nullptr;
    if (atom_setparse(&argc, &argv, text) != 0 || argc < 1 || argv[0].type != atomtype_sym) {
        sysmem_freeptr(argv);
        return nullptr;
    }
    auto *x = static_cast<t_object *>(typedmess(g_nox_qnewobj, argv[0].value.w_sym, argc - 1, argv + 1));
    sysmem_freeptr(argv);
    return x;
}

// Keeps each benchmark's time per iteration (nanoseconds, whatever unit the run reports in) so
// that pairs of benchmarks can be compared once all have run. With --benchmark_repetitions it is
// the median of the repetitions, not the last one (the mean, deviation and other aggregates are
// not times to compare); with --benchmark_report_aggregates_only the median is all there is.
// Wall-clock time, or with `cpu` the processor time of the benchmark's thread.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    explicit TimesReporter(bool cpu = false) : cpu_(cpu) {}
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median)
                continue;
            const std::string name = r.run_name.str();
            if (!median && from_median_[name])
                continue;
            from_median_[name] = median;
            times[name] = (cpu_ ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime()) *
                          (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    bool cpu_;
    std::map<std::string, bool> from_median_;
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
