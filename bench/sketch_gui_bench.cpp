// The sketch object's solid shapes: a sphere and a torus at 40 x 40 slices drawn into a 256 x 256
// sketch, with and without supersampling, in shapes per second; against the same vertex stream
// (recorded once from the message) sent straight through the GL table with the same waits, without
// the message layer. The ratio (message time / table time) is the cost of the message layer.
// Times are wall-clock: the renderer draws on threads of its own.
#include <vector>

#include "bench/bench_support.h"
#include "bench/sketch_bench.h"
#include "core/kernel/method.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/graphics/sketch/sketch_gl.h"
#include "tests/support/test_kernel.h"

namespace {

t_sketch *make_sketch(bool fsaa) { return nox_bench::make_sketch(fsaa, "default3d"); }

const char *shape_args(const char *shape, t_atom *av, long *ac)
{
    atom_setfloat(av, 0.7);
    atom_setfloat(av + 1, 0.25);
    *ac = shape[0] == 't' ? 2 : 1;
    return shape;
}

void message(benchmark::State &state, const char *shape, bool fsaa)
{
    t_sketch *x = make_sketch(fsaa);
    if (!x || !x->context) {
        state.SkipWithError("no sketch");
        return;
    }
    t_atom av[2];
    long ac = 0;
    t_symbol *s = gensym(shape_args(shape, av, &ac));
    for (auto _ : state)
        object_method_typed(x, s, ac, av, nullptr);
    state.counters["shapes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    object_free(x);
}

void table(benchmark::State &state, const char *shape, bool fsaa)
{
    t_sketch *x = make_sketch(fsaa);
    if (!x || !x->context) {
        state.SkipWithError("no sketch");
        return;
    }
    t_atom av[2];
    long ac = 0;
    t_symbol *s = gensym(shape_args(shape, av, &ac));
    sketch_gl_record_start();
    object_method_typed(x, s, ac, av, nullptr);
    sketch_gl_record_stop();
    std::vector<t_sketch_gl_call> calls(sketch_gl_record_calls(), sketch_gl_record_calls() + sketch_gl_record_count());
    const t_sketch_gl *g = sketch_gl();
    for (auto _ : state) {
        // What the message does around its vertices: wait, transform, draw, restore, wait.
        g->Finish();
        g->MatrixMode(GL_MODELVIEW);
        g->PushMatrix();
        sketch_gl_replay(g, calls.data(), static_cast<long>(calls.size()));
        g->PopMatrix();
        g->Finish();
    }
    state.counters["shapes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    object_free(x);
}

void BM_Sketch_Sphere(benchmark::State &s) { message(s, "sphere", false); }
void BM_Sketch_Sphere_Fsaa(benchmark::State &s) { message(s, "sphere", true); }
void BM_Sketch_Torus(benchmark::State &s) { message(s, "torus", false); }
void BM_Sketch_Torus_Fsaa(benchmark::State &s) { message(s, "torus", true); }
void BM_Table_Sphere(benchmark::State &s) { table(s, "sphere", false); }
void BM_Table_Sphere_Fsaa(benchmark::State &s) { table(s, "sphere", true); }
void BM_Table_Torus(benchmark::State &s) { table(s, "torus", false); }
void BM_Table_Torus_Fsaa(benchmark::State &s) { table(s, "torus", true); }

BENCHMARK(BM_Sketch_Sphere)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sketch_Sphere_Fsaa)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sketch_Torus)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Sketch_Torus_Fsaa)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Table_Sphere)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Table_Sphere_Fsaa)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Table_Torus)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Table_Torus_Fsaa)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const nox_bench::RatioPair pairs[] = {
        {"sphere 40x40, 256x256", "BM_Sketch_Sphere/real_time", "BM_Table_Sphere/real_time", "sketch_sphere"},
        {"sphere 40x40, 256x256, fsaa", "BM_Sketch_Sphere_Fsaa/real_time", "BM_Table_Sphere_Fsaa/real_time", "sketch_sphere_fsaa"},
        {"torus 40x40, 256x256", "BM_Sketch_Torus/real_time", "BM_Table_Torus/real_time", "sketch_torus"},
        {"torus 40x40, 256x256, fsaa", "BM_Sketch_Torus_Fsaa/real_time", "BM_Table_Torus_Fsaa/real_time", "sketch_torus_fsaa"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"message ns", "table ns", 32, 14, 0, 2});
}
