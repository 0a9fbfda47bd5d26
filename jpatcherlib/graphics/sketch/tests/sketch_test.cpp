// The sketch object: creation sizes and supersampling, the attributes and their rebuild, the
// default states read back through GL, the drawing bracket, coordinate conversion, GL error
// reports, objects without a context, and two threads drawing at once.
#include <atomic>
#include <cmath>
#include <thread>

#include "core/kernel/attr_typed.h"
#include "core/kernel/classlookup.h"
#include "jpatcherlib/graphics/sketch/tests/sketch_fixture.h"

// Mesa keeps allocations of its own until the process ends (per-thread state, its drawables):
// leaks and races inside the renderer's library are its own, suppressed by library only. The
// renderer compiles its shaders through LLVM on the drawing thread; that library is not built for
// the race checker either, so races reported inside it are its own.
extern "C" const char *__lsan_default_suppressions() { return "leak:libOSMesa.so\nleak:libLLVM\n"; }
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libOSMesa.so\nrace:libLLVM\n";
}

namespace {

using SketchObjectTest = SketchTest;

TEST_F(SketchObjectTest, CreationClampsTheSizeAndSupersamplesByDefault)
{
    const struct {
        std::initializer_list<long> args;
        long w, h;
    } cases[] = {
        {{}, 32, 32}, {{4, 5000}, 8, 2048}, {{100}, 100, 32}, {{-3, 8}, 8, 8},
    };
    for (const auto &c : cases) {
        t_sketch *x = make(c.args);
        ASSERT_NE(x, nullptr);
        t_atom_long size[2] = {0, 0};
        EXPECT_EQ(object_attr_getlong_array(x, gensym("size"), 2, size), 2);
        EXPECT_EQ(size[0], c.w);
        EXPECT_EQ(size[1], c.h);
        EXPECT_EQ(x->image->width, 2 * c.w);
        EXPECT_EQ(x->image->height, 2 * c.h);
        EXPECT_EQ(object_attr_getlong(x, gensym("fsaa")), 1);
        EXPECT_EQ(object_method(x, gensym("getnative")), x->image);
        EXPECT_EQ(object_method(x, gensym("getnativedata")), x->image->data);
        EXPECT_EQ(reinterpret_cast<long>(object_method(x, gensym("getnativerowbytes"))), x->image->rowstride);
        EXPECT_EQ(object_method(x, gensym("getoffscreen")), x->image->platform);
        // A fresh canvas is white.
        EXPECT_TRUE(is_white(centre(x)));
    }
}

// The size attribute keeps creation's range, so no absurd image is requested.
TEST_F(SketchObjectTest, SizeIsClampedAndRebuildsAWhiteCanvasInTheDefaultState)
{
    t_sketch *x = red();
    send(x, "circle", {0.5});
    ASSERT_TRUE(is_red(centre(x)));
    send(x, "default3d");
    const struct {
        std::vector<t_atom_long> set;
        long w, h;
    } cases[] = {
        {{16, 20}, 16, 20}, {{24}, 24, 24}, {{0, -5}, 8, 8}, {{100000, 9}, 2048, 9},
    };
    for (const auto &c : cases) {
        object_attr_setlong_array(x, gensym("size"), static_cast<long>(c.set.size()),
                                  const_cast<t_atom_long *>(c.set.data()));
        EXPECT_EQ(x->width, c.w);
        EXPECT_EQ(x->height, c.h);
        ASSERT_NE(x->image, nullptr);
        EXPECT_EQ(x->image->width, 2 * c.w);
        EXPECT_TRUE(is_white(centre(x)));
        EXPECT_EQ(x->defaultmode, 1) << "the rebuild applies the chosen default state again";
    }
    // Back to two dimensions, then a size change: the 2-D state read back through the table.
    send(x, "default2d");
    object_attr_setlong(x, gensym("size"), 32);
    send(x, "setcontext");
    const t_sketch_gl *g = sketch_gl();
    GLint mode = 0, poly[2] = {0, 0};
    g->GetIntegerv(GL_MATRIX_MODE, &mode);
    g->GetIntegerv(GL_POLYGON_MODE, poly);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(poly[0], GL_FILL);
    EXPECT_TRUE(g->IsEnabled(GL_BLEND));
    EXPECT_FALSE(g->IsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(g->IsEnabled(GL_LIGHTING));
    EXPECT_FALSE(g->IsEnabled(GL_TEXTURE_2D));
    GLfloat width = 0, clear[4] = {0, 0, 0, 0};
    g->GetFloatv(GL_LINE_WIDTH, &width);
    g->GetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(width, 2.f) << "supersampled lines are two pixels wide";
    EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 4.f);
    GLdouble mv[16];
    g->GetDoublev(GL_MODELVIEW_MATRIX, mv);
    EXPECT_DOUBLE_EQ(mv[14], -2.0) << "the camera sits at z = 2";
}

TEST_F(SketchObjectTest, NofsaaSuppressesSupersamplingWithoutForgettingTheFlag)
{
    t_sketch *x = red();
    object_method(x, gensym("nofsaa"), reinterpret_cast<void *>(1));
    EXPECT_EQ(x->image->width, 32);
    EXPECT_EQ(x->image->height, 32);
    EXPECT_EQ(object_attr_getlong(x, gensym("fsaa")), 0);
    EXPECT_EQ(x->fsaa, 1);
    send(x, "circle", {0.5});
    t_sketch_native_image *before = x->image;
    ASSERT_TRUE(is_red(centre(x)));
    // Setting fsaa while suppressed does not rebuild: the drawing stays.
    object_attr_setlong(x, gensym("fsaa"), 1);
    EXPECT_EQ(x->image, before);
    EXPECT_TRUE(is_red(centre(x)));
    // Lifting the suppression rebuilds at double size.
    object_method(x, gensym("nofsaa"), reinterpret_cast<void *>(0));
    EXPECT_EQ(x->image->width, 64);
    EXPECT_EQ(object_attr_getlong(x, gensym("fsaa")), 1);
    EXPECT_TRUE(is_white(centre(x)));
}

TEST_F(SketchObjectTest, DefaultModeChoosesTheDefaultState)
{
    const struct {
        long set, reads;
        bool depthtest, lighting;
    } cases[] = {{7, 0, false, false}, {1, 1, true, true}, {2, 2, true, true}, {0, 0, false, false}};
    t_sketch *x = make();
    for (const auto &c : cases) {
        object_attr_setlong(x, gensym("defaultmode"), c.set);
        EXPECT_EQ(object_attr_getlong(x, gensym("defaultmode")), c.reads);
        send(x, "setcontext");
        EXPECT_EQ(sketch_gl()->IsEnabled(GL_DEPTH_TEST) != 0, c.depthtest) << c.set;
        EXPECT_EQ(sketch_gl()->IsEnabled(GL_LIGHTING) != 0, c.lighting) << c.set;
    }
    // The flags store value != 0.
    object_attr_setlong(x, gensym("quality"), 5);
    object_attr_setlong(x, gensym("depthbuffer"), 0);
    EXPECT_EQ(object_attr_getlong(x, gensym("quality")), 1);
    EXPECT_EQ(object_attr_getlong(x, gensym("depthbuffer")), 0);
    EXPECT_NE(x->context, nullptr);
}

TEST_F(SketchObjectTest, GlbeginOpensOnePrimitiveAtATime)
{
    t_sketch *x = make();
    SketchRecording rec;
    sendsym(x, "glbegin", "nonsense");
    EXPECT_EQ(x->inbracket, 1);
    sendsym(x, "glbegin", "triangle_strip");
    send(x, "glbegin");
    send(x, "glend");
    EXPECT_EQ(x->inbracket, 0);
    send(x, "glend");
    auto calls = rec.calls();
    ASSERT_EQ(calls.size(), 6u);
    const char ops[] = {'B', 'E', 'B', 'E', 'B', 'E'};
    const double modes[] = {GL_LINES, 0, GL_TRIANGLE_STRIP, 0, GL_LINES, 0};
    for (size_t i = 0; i < calls.size(); i++) {
        EXPECT_EQ(calls[i].op, ops[i]) << i;
        if (ops[i] == 'B') {
            EXPECT_EQ(calls[i].a[0], modes[i]) << i;
        }
    }
    EXPECT_EQ(sketch_gl()->GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SketchObjectTest, CoordinateConversionsRoundTrip)
{
    for (long nofsaa : {0L, 1L}) {
        t_sketch *x = make();
        object_method(x, gensym("nofsaa"), reinterpret_cast<void *>(nofsaa));
        long code = 1;
        auto s = ask(x, "worldtoscreen", {0, 0, 0}, &code);
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(code, 0);
        EXPECT_DOUBLE_EQ(s[0], 16);
        EXPECT_DOUBLE_EQ(s[1], 16);
        EXPECT_GT(s[2], 0);
        EXPECT_LT(s[2], 1);
        // Up is up in the world and down on the screen.
        auto up = ask(x, "worldtoscreen", {0, 0.5, 0});
        EXPECT_NEAR(up[1], 8, 0.5);
        auto w = ask(x, "screentoworld", {16, 8}, &code);
        ASSERT_EQ(w.size(), 3u);
        EXPECT_EQ(code, 0);
        EXPECT_NEAR(w[0], 0, 1e-6);
        EXPECT_NEAR(w[1], 0.5, 1e-6);
        EXPECT_NEAR(w[2], 0, 1e-6) << "the default screen depth is the origin's";
    }
}

TEST_F(SketchObjectTest, DepthAtPixelReadsTheDepthBuffer)
{
    t_sketch *x = make();
    send(x, "default3d");
    send(x, "circle", {0.5});
    auto s = ask(x, "worldtoscreen", {0, 0, 0});
    auto d = ask(x, "depthatpixel", {16, 16});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(d[0], s[2], 1e-4);
    EXPECT_EQ(ask(x, "depthatpixel", {1, 1})[0], 1.0) << "outside the disc the cleared depth";
    EXPECT_EQ(ask(x, "depthatpixel", {-5, 1e9})[0], 0.0) << "outside the drawable nothing is read";
}

TEST_F(SketchObjectTest, GlErrorsArePostedWithAndWithoutALabel)
{
    t_sketch *x = make();
    const struct {
        const char *label;
        const char *text;
    } cases[] = {
        {"x", "error: sketch - x:: GL Error: Invalid enumeration"},
        {nullptr, "error: sketch: : GL Error: Invalid enumeration"},
    };
    for (const auto &c : cases) {
        send(x, "setcontext");
        sketch_gl()->Enable(0xFFFF);
        nox_test_console_clear();
        sketch_gl_report_error(x, c.label);
        auto lines = nox_test_console_take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.text);
    }
    // No pending error: nothing is posted.
    sketch_gl_report_error(x, "x");
    EXPECT_TRUE(nox_test_console_take().empty());
}

// An object left without a context draws nothing, and never into another object's image.
TEST_F(SketchObjectTest, WithoutAContextNothingIsDrawn)
{
    t_sketch *other = red();
    t_sketch *x = red();
    sketch_destroy_context(x->context);
    x->context = nullptr;
    send(other, "setcontext");
    send(x, "setcontext");
    EXPECT_EQ(sketch_nsglGetCurrentContext(), nullptr);
    send(other, "setcontext");
    SketchRecording rec;
    sendsym(x, "glbegin", "quads");
    const char *shapes[] = {"circle", "sphere", "cube", "torus", "plane", "roundedplane", "glend", "glfinish", "default2d"};
    for (const char *s : shapes)
        send(x, s);
    send(x, "linesegment", {-1, -1, 0, 1, 1, 0});
    EXPECT_TRUE(rec.calls().empty());
    EXPECT_EQ(sketch_getcontext_sys(), nullptr);
    EXPECT_EQ(sketch_nsglGetCurrentContext(), nullptr);
    EXPECT_TRUE(is_white(centre(x)));
    EXPECT_TRUE(is_white(centre(other)));
    long code = 0;
    auto s = ask(x, "worldtoscreen", {0, 0, 0}, &code);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(s, (std::vector<double>{0, 0, 0}));
}

TEST_F(SketchObjectTest, ConversionsRestoreTheCallersContext)
{
    t_sketch *a = make(), *b = make();
    send(a, "setcontext");
    ask(b, "worldtoscreen", {0, 0, 0});
    ask(b, "depthatpixel", {1, 1});
    object_method(b, gensym("getoffscreen"));
    EXPECT_EQ(sketch_getcontext_sys(), a->context);
    send(b, "setcontext");
    EXPECT_EQ(sketch_getcontext_sys(), b->context);
    send(a, "restorecontext");
    EXPECT_EQ(sketch_getcontext_sys(), b->context) << "restorecontext does nothing";
}

// Each thread has its own current context: two threads drawing into two sketches at once never
// draw into each other's image.
TEST_F(SketchObjectTest, EachThreadHasItsOwnCurrentContext)
{
    t_sketch *x[2] = {make(), make()};
    const float colours[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 4; k++)
            x[i]->colour[k] = colours[i][k];
    // This thread keeps a third sketch current, so the workers can take theirs.
    t_sketch *mine = make();
    send(mine, "setcontext");
    std::atomic<int> wrong{0};
    auto work = [&](int i) {
        for (int round = 0; round < 40; round++) {
            sketch_default2d(x[i], nullptr, 0, nullptr);
            if (sketch_getcontext_sys() != x[i]->context)
                wrong++;
            t_atom r;
            atom_setfloat(&r, 0.5);
            object_method_typed(x[i], gensym("circle"), 1, &r, nullptr);
            SketchPx c = centre(x[i]);
            bool ok = i == 0 ? (c.r == 255 && c.b == 0) : (c.b == 255 && c.r == 0);
            if (!ok || !is_white(px(x[i], 0, 0)))
                wrong++;
        }
        // Let go of the GL context before the thread ends; the record stays this thread's.
        sketch_nsglSetCurrentContext(nullptr);
    };
    std::thread t0(work, 0), t1(work, 1);
    t0.join();
    t1.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(sketch_getcontext_sys(), mine->context) << "the workers' choices are not this thread's";
    EXPECT_EQ(sketch_nsglGetCurrentContext(), mine->context->platform);
}

TEST_F(SketchObjectTest, TheClassIsRegisteredInNobox)
{
    EXPECT_NE(class_getifloaded(gensym("nobox"), gensym("sketch")), nullptr);
    sketch_init(); // again: nothing changes
    EXPECT_NE(make(), nullptr);
}

TEST(SketchGluTest, ProjectAndUnprojectAreInverse)
{
    // An arbitrary perspective camera, built with the helpers over a recorded identity.
    const double model[16] = {1, 0, 0, 0, 0, 0.8, 0.6, 0, 0, -0.6, 0.8, 0, 0.5, -1, -4, 1};
    const double f = 1 / std::tan(0.4), n = 0.1, fr = 50;
    const double proj[16] = {f / 1.5, 0, 0, 0, 0, f, 0, 0, 0, 0, -(fr + n) / (fr - n), -1, 0, 0, -2 * fr * n / (fr - n), 0};
    const GLint vp[4] = {3, 5, 200, 120};
    const double pts[][3] = {{0, 0, 0}, {1, 2, -3}, {-0.5, 0.25, 1}};
    for (const auto &p : pts) {
        double w[3], o[3];
        ASSERT_TRUE(sketch_glu_project(p[0], p[1], p[2], model, proj, vp, w, w + 1, w + 2));
        ASSERT_TRUE(sketch_glu_unproject(w[0], w[1], w[2], model, proj, vp, o, o + 1, o + 2));
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(o[k], p[k], 1e-9);
    }
    const double zero[16] = {};
    double a, b, c;
    EXPECT_FALSE(sketch_glu_project(0, 0, 0, model, zero, vp, &a, &b, &c));
    EXPECT_FALSE(sketch_glu_unproject(0, 0, 0, model, zero, vp, &a, &b, &c));
}

} // namespace
