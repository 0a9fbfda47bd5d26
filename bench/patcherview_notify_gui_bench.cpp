// The patcher view following its patcher:
// - 300 boxes each raising "redraw" at 100 Hz from another thread (standing in for the scheduler
//   thread) for 2 s, with two views open, the main thread running its queue meanwhile; the CPU
//   time per notification of the raising thread and of the main thread's runs of the queue (the
//   delivery up to the box views' repaint requests), against a deferred call of an empty function
//   made the same way in the same run (target ≤ 3 ×). With a display, each view's canvas is in a
//   window; the windows' painting is not timed, and the counters tell how many repaints of box
//   views were asked and how many paints of the boxes the windows made of them (the toolkit
//   coalesces repaints into its paints).
// - the view's routing of a notification name: the table keyed by the symbol against a chain of
//   symbol comparisons in the order of the rows, for the first and the last row (target ≤ 0.5 ×
//   for the last row).
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/SymbolDispatchTable.h"
#include "jpatcherlib/ui/patcherview.h"
#include "system/sysdisplay.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

constexpr int kBoxes = 300;
constexpr int kRateHz = 100;
constexpr double kSeconds = 2.;

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct Run {
    double cpu = 0.;        // both threads, seconds
    long raised = 0;        // notifications or calls raised
    long delivered = 0;     // calls that ran on the main thread (empty function only)
};

std::atomic<long> s_emptyRuns{0};
void empty_fn(t_object *, t_symbol *, short, t_atom *) { s_emptyRuns.fetch_add(1, std::memory_order_relaxed); }

// Raises `raise(i)` for every box at kRateHz for kSeconds on another thread while the main thread
// runs its queue (and the toolkit's messages); the CPU time of the raising thread and of the
// main thread's runs of the queue.
template <typename Raise> Run paced(Raise raise)
{
    std::atomic<bool> done{false};
    std::atomic<double> raiserCpu{0.};
    std::atomic<long> raised{0};
    std::thread raiser([&] {
        const double start = thread_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        const int ticks = static_cast<int>(kSeconds * kRateHz);
        for (int k = 0; k < ticks; k++) {
            for (int i = 0; i < kBoxes; i++)
                raise(i);
            raised.fetch_add(kBoxes);
            std::this_thread::sleep_until(t0 + std::chrono::microseconds((k + 1) * 1000000 / kRateHz));
        }
        raiserCpu = thread_cpu_seconds() - start;
        done = true;
    });
    // The main thread runs its queue until it is empty (the deliveries, timed), and the toolkit's
    // messages between (the windows' paints, not timed: they are counted apart); every call
    // raised has run when the run ends.
    auto *mm = juce::MessageManager::getInstance();
    double mainCpu = 0.;
    auto drain = [&mainCpu] {
        const double start = thread_cpu_seconds();
        while (sched_queuelength() > 0)
            sched_dequeue();
        mainCpu += thread_cpu_seconds() - start;
    };
    while (!done.load()) {
        drain();
        mm->runDispatchLoopUntil(1);
    }
    raiser.join();
    drain();
    mm->runDispatchLoopUntil(20);
    Run r;
    r.cpu = raiserCpu.load() + mainCpu;
    r.raised = raised.load();
    return r;
}

// "benchcountbox": a box that counts its paints.
std::atomic<long> s_paints{0};
struct CountBox {
    t_jbox box;
};
t_noxclass *s_countbox = nullptr;
void *countbox_new(t_symbol *, long argc, t_atom *argv)
{
    auto *d = reinterpret_cast<t_dictionary *>(object_dictionaryarg(argc, argv));
    auto *x = d ? static_cast<CountBox *>(object_alloc(s_countbox)) : nullptr;
    if (!x)
        return nullptr;
    if (jbox_new(&x->box, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.b_firstin = &x->box.b_ob;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}
void countbox_free(CountBox *x) { jbox_free(&x->box); }
void *countbox_paint(CountBox *, t_object *)
{
    s_paints.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}
void countbox_initclass()
{
    if (s_countbox)
        return;
    t_noxclass *c = class_new("benchcountbox", M(countbox_new),
                              M(countbox_free), sizeof(CountBox), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, M(countbox_paint), "paint", atomtype_private, 0);
    class_register(gensym("box"), c);
    s_countbox = c;
}

struct Scene {
    t_jpatcher *p = nullptr;
    std::vector<t_jbox *> boxes;
    std::vector<t_object *> views;
    std::vector<std::unique_ptr<juce::Component>> windows;
};

Scene make_scene(bool display)
{
    Scene s;
    s.p = nox_test_patcher_new();
    for (int i = 0; i < kBoxes; i++) {
        const std::string text = "@noxclass benchcountbox @patching_rect " + std::to_string(4 + (i % 20) * 24) + " "
                                 + std::to_string(4 + (i / 20) * 18) + " 20 14";
        t_object *o = newobject_sprintf(&s.p->p_ob, "%s", text.c_str());
        s.boxes.push_back(reinterpret_cast<t_jbox *>(o));
    }
    for (int k = 0; k < 2; k++) {
        t_atom a[2];
        atom_setobj(a, s.p);
        atom_setsym(a + 1, gensym(""));
        auto *v = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, a));
        s.views.push_back(v);
        if (display) {
            auto w = std::make_unique<juce::Component>();
            w->setBounds(40 + k * 520, 40, 500, 300);
            PatcherComponent *c = reinterpret_cast<t_patcherview *>(v)->canvas;
            c->setBounds(0, 0, 500, 300);
            w->addAndMakeVisible(c);
            w->addToDesktop(0);
            w->setVisible(true);
            s.windows.push_back(std::move(w));
        }
    }
    return s;
}

void free_scene(Scene &s)
{
    for (auto &w : s.windows)
        w->removeAllChildren();
    s.windows.clear();
    object_free(s.p); // its views go with it
}

// Whether a display was found at start (before the toolkit starts, as the application does).
bool s_display = false;

void notification_run()
{
    const bool display = s_display && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    Scene s = make_scene(display);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    const long paintsBefore = s_paints.load();

    // Both measured twice, alternating, so that both see the same load.
    Run notify, empty;
    for (int round = 0; round < 2; round++) {
        const Run n = paced([&s](int i) { jpatcher_boxnotify(s.p, s.boxes[static_cast<size_t>(i)], gensym("redraw")); });
        notify.cpu += n.cpu;
        notify.raised += n.raised;
        const Run e = paced([&s](int) { defer(s.p, M(empty_fn), nullptr, 0, nullptr); });
        empty.cpu += e.cpu;
        empty.raised += e.raised;
    }
    const long paints = s_paints.load() - paintsBefore;
    long passed = 0;
    for (t_object *v : s.views)
        for (BoxComponent *bc : reinterpret_cast<t_patcherview *>(v)->canvas->getBoxComponents())
            passed += bc->getInsetRepaintsPassed();
    const double perNotify = notify.cpu / static_cast<double>(notify.raised) * 1e9;
    const double perEmpty = empty.cpu / static_cast<double>(empty.raised) * 1e9;
    std::printf("redraw notifications: %ld raised (%d boxes at %d Hz, %.0f s, twice), two views%s\n", notify.raised,
                kBoxes, kRateHz, kSeconds, display ? " in windows" : " without a display");
    std::printf("  CPU per notification (raise + delivery): %.0f ns\n", perNotify);
    std::printf("  CPU per deferred empty call:         %.0f ns (%ld raised, %ld run)\n", perEmpty, empty.raised,
                s_emptyRuns.load());
    std::printf("  ratio: %.2f x (target <= 3)\n", perNotify / perEmpty);
    std::printf("  box view repaints asked: %ld; passed to the toolkit: %ld; box paints made by the windows: %ld\n",
                notify.raised * 2, passed, display ? paints : 0L);
    free_scene(s);
}

// ---- routing a name ----

const char *const kRows[] = {"patching_rect", "hidden",         "varname_set",  "varname_unset", "canhilite",
                             "background",    "ignoreclick",    "newobject",    "free",          "redraw",
                             "redrawcontents", "color",         "textmargins",  "grabfocus",     "zorder",
                             "outline",       "fontchanged",    "inletoutlet",  "presentation_rect",
                             "presentation",  "opaque",         "useimagebuffer", "annotation",  "textchanged",
                             "textcolor",     "readonly",       "wordwrap",     "useellipsis",   "autoscroll",
                             "wantsreturn",   "wantstab",       "showcaption",  "hidecaption",   "editonclick"};
constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));

const SymbolDispatchTable<int> &table()
{
    static const SymbolDispatchTable<int> t = [] {
        return SymbolDispatchTable<int>{
            {kRows[0], 0},   {kRows[1], 1},   {kRows[2], 2},   {kRows[3], 3},   {kRows[4], 4},   {kRows[5], 5},
            {kRows[6], 6},   {kRows[7], 7},   {kRows[8], 8},   {kRows[9], 9},   {kRows[10], 10}, {kRows[11], 11},
            {kRows[12], 12}, {kRows[13], 13}, {kRows[14], 14}, {kRows[15], 15}, {kRows[16], 16}, {kRows[17], 17},
            {kRows[18], 18}, {kRows[19], 19}, {kRows[20], 20}, {kRows[21], 21}, {kRows[22], 22}, {kRows[23], 23},
            {kRows[24], 24}, {kRows[25], 25}, {kRows[26], 26}, {kRows[27], 27}, {kRows[28], 28}, {kRows[29], 29},
            {kRows[30], 30}, {kRows[31], 31}, {kRows[32], 32}, {kRows[33], 33}};
    }();
    return t;
}

// The interned symbols compared one by one, as a chain of `if (s == ...)` does.
struct Chain {
    t_symbol *syms[kRowCount];
    Chain()
    {
        for (int i = 0; i < kRowCount; i++)
            syms[i] = gensym(kRows[i]);
    }
    int find(const t_symbol *s) const
    {
        for (int i = 0; i < kRowCount; i++)
            if (s == syms[i])
                return i;
        return -1;
    }
};

void BM_NameTable(benchmark::State &state)
{
    t_symbol *name = gensym(kRows[state.range(0)]);
    const auto &t = table();
    for (auto _ : state) {
        benchmark::DoNotOptimize(name);
        const int *row = t.find(name);
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_NameTable)->Arg(0)->Arg(kRowCount - 1);

void BM_NameChain(benchmark::State &state)
{
    t_symbol *name = gensym(kRows[state.range(0)]);
    static const Chain chain;
    for (auto _ : state) {
        benchmark::DoNotOptimize(name);
        int row = chain.find(name);
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_NameChain)->Arg(0)->Arg(kRowCount - 1);

} // namespace

int main(int argc, char **argv)
{
    s_display = sysdisplay_prepare() == 1;
    nox_test_boot_patcher();
    juce::ScopedJuceInitialiser_GUI gui;
    jgraphics_init();
    patcherview_initclass();
    countbox_initclass();
    notification_run();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
