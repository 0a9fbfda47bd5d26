// The drawing object's message layer: 100,000 move_to / line_to messages sent by name to an
// offscreen 400 x 200 drawing object in relative coordinates, then one stroke; against the same
// path built by calling the drawing interface directly with the absolute coordinates and stroked
// the same way. The ratio (messages / direct) is the cost of sending by name, the table lookup,
// the argument reading and the coordinate conversion. A second pair leaves the stroke out, so the
// message layer is measured alone.
#include <cmath>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/bench_support.h"
#include "core/kernel/method.h"
#include "jpatcherlib/graphics/mgraphics.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr int kMessages = 100000; // half move_to, half line_to
constexpr long kWidth = 400, kHeight = 200;

struct Points {
    std::vector<t_atom> relative; // x y pairs, atoms as a client sends them
    std::vector<double> absolute; // the same points in the context's units
};

const Points &points()
{
    static Points p = [] {
        Points out;
        const double a = static_cast<double>(kWidth) / kHeight;
        for (int i = 0; i < kMessages; i++) {
            const double x = -a + 2. * a * ((i * 37) % 1000) / 1000.;
            const double y = std::sin(i * 0.01) * 0.9;
            t_atom at[2];
            atom_setfloat(at, x);
            atom_setfloat(at + 1, y);
            out.relative.insert(out.relative.end(), at, at + 2);
            out.absolute.push_back((x + a) * kHeight / 2.);
            out.absolute.push_back(kHeight * (1. - y) * 0.5);
        }
        return out;
    }();
    return p;
}

t_mgraphics *make_drawer()
{
    nox_test_boot();
    mgraphics_initclass();
    t_atom av[2];
    atom_setlong(av, kWidth);
    atom_setlong(av + 1, kHeight);
    auto *x = static_cast<t_mgraphics *>(object_new_typed(gensym("nobox"), gensym("mgraphics"), 2, av));
    if (x) {
        atom_setlong(av, 1);
        object_attr_setvalueof(x, gensym("relative_coords"), 1, av);
    }
    return x;
}

void messages(benchmark::State &state, bool stroke)
{
    t_mgraphics *x = make_drawer();
    if (!x || !x->jgraphics) {
        state.SkipWithError("no drawing object");
        return;
    }
    const Points &p = points();
    t_symbol *move = gensym("move_to"), *line = gensym("line_to"), *strokesym = gensym("stroke"),
             *newpath = gensym("new_path");
    t_atom *av = const_cast<t_atom *>(p.relative.data());
    for (auto _ : state) {
        for (int i = 0; i < kMessages; i++)
            object_method_typed(x, (i & 1) ? line : move, 2, av + 2 * i, nullptr);
        object_method_typed(x, stroke ? strokesym : newpath, 0, nullptr, nullptr);
    }
    object_free(x);
}

void direct(benchmark::State &state, bool stroke)
{
    t_mgraphics *x = make_drawer();
    if (!x || !x->jgraphics) {
        state.SkipWithError("no drawing object");
        return;
    }
    const Points &p = points();
    t_jgraphics *g = x->jgraphics;
    const double *v = p.absolute.data();
    for (auto _ : state) {
        for (int i = 0; i < kMessages; i++) {
            if (i & 1)
                jgraphics_line_to(g, v[2 * i], v[2 * i + 1]);
            else
                jgraphics_move_to(g, v[2 * i], v[2 * i + 1]);
        }
        if (stroke)
            jgraphics_stroke(g);
        else
            jgraphics_new_path(g);
    }
    object_free(x);
}

void BM_Messages_Stroke(benchmark::State &s) { messages(s, true); }
void BM_Direct_Stroke(benchmark::State &s) { direct(s, true); }
void BM_Messages_PathOnly(benchmark::State &s) { messages(s, false); }
void BM_Direct_PathOnly(benchmark::State &s) { direct(s, false); }

BENCHMARK(BM_Messages_Stroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_Stroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Messages_PathOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_PathOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The toolkit lives for the run and is shut down before the program's static objects go.
    juce::ScopedJuceInitialiser_GUI gui;
    const nox_bench::RatioPair pairs[] = {
        {"100,000 move_to/line_to by name + stroke", "BM_Messages_Stroke", "BM_Direct_Stroke", "mgraphics_stroke"},
        {"100,000 move_to/line_to by name, no stroke", "BM_Messages_PathOnly", "BM_Direct_PathOnly",
         "mgraphics_path_only"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"messages ns", "direct ns", 44, 14, 0, 2});
}
