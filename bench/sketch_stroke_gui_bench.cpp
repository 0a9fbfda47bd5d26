// The sketch object's ribbon stroke: 1,000 points along a wave with the fill colour and the width
// changed after every point (so both vary, and the segment mode draws it), 20 segments per
// interval, into a 256 x 256 sketch; in strokes per second, from beginstroke to the end of
// endstroke. Against the same GL calls (recorded once from the message) sent straight through the
// GL table with the same waits: the ratio (message time / table time) is the cost of the stroke
// object, its curve evaluation and the message layer. Times are wall-clock: the renderer draws on
// threads of its own.
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/sketch_bench.h"
#include "core/kernel/method.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/graphics/sketch/sketch_gl.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace {

using nox_test::F;
using nox_test::S;

constexpr int kPoints = 1000;

t_sketch *make_sketch() { return nox_bench::make_sketch(false, "default2d"); }

void say(t_sketch *x, t_symbol *s, std::initializer_list<t_atom> atoms)
{
    std::vector<t_atom> av(atoms);
    object_method_typed(x, s, static_cast<long>(av.size()), av.data(), nullptr);
}

// One whole stroke through the messages.
void stroke(t_sketch *x)
{
    static t_symbol *begin = gensym("beginstroke"), *point = gensym("strokepoint"), *param = gensym("strokeparam"),
                    *end = gensym("endstroke");
    say(x, begin, {S("basic2d")});
    for (int i = 0; i < kPoints; i++) {
        const double t = static_cast<double>(i) / (kPoints - 1);
        say(x, point, {F(-0.9 + 1.8 * t), F(0.5 * std::sin(t * 12.0))});
        say(x, param, {S("color"), F(t), F(0.5), F(1 - t), F(1)});
        say(x, param, {S("scale"), F(0.02 + 0.08 * t)});
    }
    say(x, end, {});
}

void message(benchmark::State &state)
{
    t_sketch *x = make_sketch();
    if (!x || !x->context) {
        state.SkipWithError("no sketch");
        return;
    }
    for (auto _ : state)
        stroke(x);
    state.counters["strokes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    object_free(x);
}

// The drawing calls of a recording, decoded once so the timed loop only makes the calls.
struct Op {
    char kind; // 'B' begin, 'E' end, 'V' vertex, 'T' texture coordinate, 'C' colour, 'I' texturing query
    double a[4];
};

std::vector<Op> decode(const std::vector<t_sketch_gl_entrycall> &calls)
{
    const struct {
        const char *name;
        char kind;
    } kinds[] = {{"Begin", 'B'}, {"End", 'E'}, {"Vertex3d", 'V'}, {"TexCoord2d", 'T'}, {"Color4fv", 'C'},
                 {"IsEnabled", 'I'}};
    std::vector<Op> ops;
    for (const auto &c : calls)
        for (const auto &k : kinds)
            if (!std::strcmp(c.name, k.name)) {
                Op op{k.kind, {0, 0, 0, 0}};
                for (long i = 0; i < c.count && i < 4; i++)
                    op.a[i] = c.a[i];
                ops.push_back(op);
            }
    return ops;
}

void replay(const t_sketch_gl *g, const std::vector<Op> &ops)
{
    for (const Op &op : ops) {
        switch (op.kind) {
        case 'B': g->Begin(static_cast<GLenum>(op.a[0])); break;
        case 'E': g->End(); break;
        case 'V': g->Vertex3d(op.a[0], op.a[1], op.a[2]); break;
        case 'T': g->TexCoord2d(op.a[0], op.a[1]); break;
        case 'C': {
            const GLfloat v[4] = {static_cast<GLfloat>(op.a[0]), static_cast<GLfloat>(op.a[1]),
                                  static_cast<GLfloat>(op.a[2]), static_cast<GLfloat>(op.a[3])};
            g->Color4fv(v);
            break;
        }
        default: g->IsEnabled(static_cast<GLenum>(op.a[0])); break;
        }
    }
}

void table(benchmark::State &state)
{
    t_sketch *x = make_sketch();
    if (!x || !x->context) {
        state.SkipWithError("no sketch");
        return;
    }
    sketch_gl_record_start();
    stroke(x);
    sketch_gl_record_stop();
    const std::vector<Op> ops = decode(std::vector<t_sketch_gl_entrycall>(
        sketch_gl_record_entries(), sketch_gl_record_entries() + sketch_gl_record_entrycount()));
    long vertices = 0;
    for (const Op &op : ops)
        vertices += op.kind == 'V';
    const t_sketch_gl *g = sketch_gl();
    for (auto _ : state) {
        // What the message does around its calls: wait, draw, wait.
        g->Finish();
        replay(g, ops);
        g->Finish();
    }
    state.counters["strokes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["vertices"] = static_cast<double>(vertices);
    object_free(x);
}

BENCHMARK(message)->Name("BM_Stroke_Ribbon1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(table)->Name("BM_Table_Ribbon1000")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const nox_bench::RatioPair pairs[] = {
        {"ribbon, 1000 points, colour and width varying", "BM_Stroke_Ribbon1000/real_time",
         "BM_Table_Ribbon1000/real_time", "sketch_stroke_ribbon"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0],
                                           {"message ns", "table ns", 48, 14, 0, 2});
}
