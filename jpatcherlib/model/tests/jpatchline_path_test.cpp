// The drawn path's operations, the curve segment, the curved-cords switch and its animation, and
// value probes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/eventcontext.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "system/event_state.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "timing/systimer.h"

namespace jpatchline_path_test {

namespace {

// Two testcordbox boxes joined by one cord from outlet 0 to inlet 0; only obj-1 carries
// "bangout":1, and the Probes test builds on that source.
const char *kPatch = R"({"patcher":{"boxes":[
  {"box":{"noxclass":"testcordbox","id":"obj-1","patching_rect":[100,100,60,20],"bangout":1}},
  {"box":{"noxclass":"testcordbox","id":"obj-2","patching_rect":[300,300,60,20]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
// S (109.5, 119), E (309.5, 300).

long s_shift = 0;
// Only the shift key can read as held, and only through s_shift; every other key reads 0, so each
// test sets s_shift to choose the animation length.
long key_hook(t_eventstate_key key) { return key == EVENTSTATE_KEY_SHIFT ? s_shift : 0; }

// Runs the animator to its end so that later paths are not animated.
void finish_animation()
{
    double duration = 0.;
    // When the animator runs, it reports its duration; moving the clock 10 past that and ticking
    // once takes it past its end. When nothing runs, the clock is left alone.
    if (jpatchline_animating(nullptr, &duration)) {
        systimer_settime(systimer_gettime() + duration + 10.);
        jpatchline_animatortick();
    }
}

// Each test starts from a freshly loaded kPatch; c is its only cord and p owns it.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the patcher is booted and the cord test classes are registered before
        // the JSON is read, since its boxes name testcordbox.
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        p = nox_test_patcher_fromjson(kPatch);
        ASSERT_TRUE(p);
        c = reinterpret_cast<t_jpatchline *>(jpatcher_getfirstline(p));
        ASSERT_TRUE(c);
        // The hook is installed and shift released before every test, so a shift set in one case
        // cannot leak into the next test.
        eventstate_setkeyhook(key_hook);
        s_shift = 0;
    }
    void TearDown() override
    {
        // The curved switch takes no cord and is shared by all tests, so it is put back to on at
        // rest; the first call ends any running animation, and the second ends the one the switch
        // itself may start.
        finish_animation();
        jpatchline_setcurved(1);
        finish_animation();
        eventstate_setkeyhook(nullptr);
        if (p)
            object_free(p);
    }
    std::vector<t_jpatchline_pathop> ops(double *radius = nullptr)
    {
        // With n bend points the path is one move plus n+1 segments, so n+2 entries always
        // suffice; for example, 2 bend points give 4, as PathOperations expects.
        std::vector<t_jpatchline_pathop> v(static_cast<size_t>(jpatchline_nummidpoints(c) + 2));
        double r = 0.;
        // jpatchline_pathops returns how many entries it wrote, and the vector is cut to that
        // count; an empty result means there is no path.
        v.resize(static_cast<size_t>(jpatchline_pathops(c, v.data(), &r)));
        if (radius)
            *radius = r;
        return v;
    }
    void set_points(const std::vector<double> &v)
    {
        std::vector<t_atom> a(v.size());
        for (size_t i = 0; i < v.size(); i++)
            atom_setfloat(&a[i], v[i]);
        // Values go in as a flat x, y list of floats; an empty list removes every bend point.
        jpatchline_settrail(c, static_cast<long>(a.size()), a.data());
    }
    t_jpatcher *p = nullptr;
    t_jpatchline *c = nullptr;
};

TEST_F(PathTest, CurveSegment)
{
    t_jpatchline_pathop op;
    // Comparing with the cases below, which pass 0 as the second argument, the 0.5 here shows up
    // as +0.5 on every coordinate, the end point included: (300, 50) becomes (300.5, 50.5).
    jpatchline_curveto(0.3, 0.5, 100, 100, 300, 50, &op);
    EXPECT_EQ(op.kind, JPATCHLINE_PATH_CURVE);
    // k 0.3 x (50 x 0.01 + 0.25) = 0.225; m = min(30, 90, 50) = 30.
    EXPECT_EQ(op.x1, 130.5);
    EXPECT_EQ(op.y1, 122.5);
    EXPECT_EQ(op.x2, 270.5);
    EXPECT_EQ(op.y2, 27.5);
    EXPECT_EQ(op.x3, 300.5);
    EXPECT_EQ(op.y3, 50.5);

    // want holds the whole expected operation; for a line only its end point is compared.
    struct Case {
        double x0, y0, x1, y1;
        t_jpatchline_pathop want;
        const char *what;
    } cases[] = {
        {100.7, 100, 100.7, 300, {JPATCHLINE_PATH_LINE, 100.7, 300, 0, 0, 0, 0}, "vertical: a line, not rounded"},
        {100, 100.2, 250, 100.2, {JPATCHLINE_PATH_LINE, 250, 100.2, 0, 0, 0, 0}, "horizontal: a line"},
        {300, 100, 100, 50, {JPATCHLINE_PATH_CURVE, 270, 122, 130, 27, 100, 50}, "leftward: the control points move the other way"},
        {100, 100, 110, 50, {JPATCHLINE_PATH_CURVE, 104, 122, 106, 27, 110, 50}, "m limited by 2 dx k"},
        {100, 100, 300, 400, {JPATCHLINE_PATH_CURVE, 100, 130, 300, 370, 300, 400}, "downward, dy 300: k as given, no m"},
    };
    for (const Case &k : cases) {
        // The second argument is 0 here, so the expected values carry no half-pixel offset.
        jpatchline_curveto(0.3, 0., k.x0, k.y0, k.x1, k.y1, &op);
        EXPECT_EQ(op.kind, k.want.kind) << k.what;
        const double got[6] = {op.x1, op.y1, op.x2, op.y2, op.x3, op.y3};
        const double want[6] = {k.want.x1, k.want.y1, k.want.x2, k.want.y2, k.want.x3, k.want.y3};
        // A line's x1, y1 is its end point; the other four values are only checked for curves.
        for (int i = 0; i < (op.kind == JPATCHLINE_PATH_LINE ? 2 : 6); i++)
            EXPECT_DOUBLE_EQ(got[i], want[i]) << k.what << " value " << i;
    }
}

TEST_F(PathTest, PathOperations)
{
    // The switch is set on and any animation is finished first, so the path below is built at rest
    // with the plain curvature.
    jpatchline_setcurved(1);
    finish_animation();
    double radius = 0.;
    auto v = ops(&radius);
    ASSERT_EQ(v.size(), 2u) << "a connected cord without bend points is one curve";
    EXPECT_EQ(v[0].kind, JPATCHLINE_PATH_MOVE);
    EXPECT_EQ(v[0].x1, 109.5) << "width 3, outlined: integer + 0.5";
    EXPECT_EQ(v[0].y1, 119.5);
    EXPECT_EQ(v[1].kind, JPATCHLINE_PATH_CURVE);
    EXPECT_EQ(v[1].x3, 309.5);
    EXPECT_EQ(v[1].y3, 300.5);
    // 15 is the corner radius while curves are on; 3 is the radius once they are off, further
    // down.
    EXPECT_DOUBLE_EQ(radius, 15.);
    EXPECT_EQ(c->pathcurved, 1);
    EXPECT_DOUBLE_EQ(c->pathcurvature, 0.3);
    // Building the path clears the stale mark until something that shapes it changes.
    EXPECT_FALSE(jpatchline_pathstale(c));

    // An even cord width puts points on integers.
    p->p_displayvalues[9] = 2.;
    // With width 2 the start x is 109 rather than 109.5; the width goes back to 3 straight after,
    // so the later checks again see the half-pixel positions.
    EXPECT_EQ(ops()[0].x1, 109.);
    p->p_displayvalues[9] = 3.;

    // With bend points: straight segments, corners of 15 (curved) or 3.
    set_points({109.5, 200, 309.5, 200});
    v = ops(&radius);
    // Two bend points give a move and three straight segments; bend points never produce curve
    // segments.
    ASSERT_EQ(v.size(), 4u);
    for (size_t i = 1; i < v.size(); i++)
        EXPECT_EQ(v[i].kind, JPATCHLINE_PATH_LINE);
    EXPECT_DOUBLE_EQ(radius, 15.);
    jpatchline_setcurved(0);
    finish_animation();
    // Flipping the global switch marks a path built under the old setting as stale, even though
    // the cord itself did not change.
    EXPECT_TRUE(jpatchline_pathstale(c)) << "built with the other switch";
    v = ops(&radius);
    EXPECT_DOUBLE_EQ(radius, 3.);
    set_points({});
    v = ops();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].kind, JPATCHLINE_PATH_LINE) << "curves off: straight";
}

TEST_F(PathTest, ACordWithoutItsStartHasNoPath)
{
    // A pending cord held only by its destination box: no start point without bend points.
    c->box1 = nullptr;
    // With box1 cleared and no bend points there is nothing to start from, so no operations are
    // written.
    EXPECT_TRUE(ops().empty());
    c->box1 = reinterpret_cast<t_jbox *>(jpatcher_getfirstobject(p));
    // r is preset to ones, so a zero width proves getbounds wrote to it.
    t_rect r = {1, 1, 1, 1};
    jpatchline_getbounds(c, &r);
    EXPECT_EQ(r.width, 0.) << "no drawing layer: no path, bounds all zero";
    EXPECT_EQ(jpatchline_getpath(c), nullptr);
}

TEST_F(PathTest, SwitchingCurvedCordsAnimates)
{
    // Switching on takes 1000 and switching off takes 500; with shift held, either direction takes
    // 2500.
    struct Case {
        long from, to, shift;
        double duration;
    } cases[] = {{0, 1, 0, 1000.}, {1, 0, 0, 500.}, {0, 1, 1, 2500.}, {1, 0, 1, 2500.}};
    for (const Case &k : cases) {
        // The from state is reached at rest first, so every case times a fresh animation rather
        // than one already running.
        jpatchline_setcurved(k.from);
        finish_animation();
        s_shift = k.shift;
        jpatchline_setcurved(k.to);
        // phase starts at -1, so reading 0 proves the animator wrote it.
        double phase = -1., duration = 0.;
        EXPECT_TRUE(jpatchline_animating(&phase, &duration));
        EXPECT_EQ(duration, k.duration) << k.from << "->" << k.to << " shift " << k.shift;
        EXPECT_EQ(phase, 0.);
        // The switch reports its target at once, even while the animation is still running.
        EXPECT_EQ(jpatchline_getcurved(), k.to);
        EXPECT_TRUE(jpatchline_pathstale(c)) << "every paint rebuilds while it runs";
        // Animated paths are always curved, with the damped curvature.
        auto v = ops();
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[1].kind, JPATCHLINE_PATH_CURVE);
        s_shift = 0;
    }
    // A tick halfway: the phase follows the time; past the duration the animator stops.
    jpatchline_setcurved(0);
    finish_animation();
    jpatchline_setcurved(1);
    systimer_settime(systimer_gettime() + 500.);
    jpatchline_animatortick();
    double phase = 0.;
    EXPECT_TRUE(jpatchline_animating(&phase, nullptr));
    EXPECT_NEAR(phase, 0.5, 0.05);
    // The path is built here on purpose, so the check further down can show it goes stale once the
    // animation ends.
    ops(); // built while animating
    finish_animation();
    EXPECT_FALSE(jpatchline_animating(&phase, nullptr));
    EXPECT_EQ(phase, 1.);
    EXPECT_TRUE(jpatchline_pathstale(c)) << "a path built during the animation is built again at rest";
    ops();
    EXPECT_FALSE(jpatchline_pathstale(c));

    // f(t) swings about its target: 0 at the start switching on, 1 at the start switching off.
    EXPECT_DOUBLE_EQ(jpatchline_animationcurvature(0., 1), 0.);
    // At t 0.2 switching on, the value is 1 + e^-0.4, about 1.67, which lies above 1; switching
    // off, it is -e^-0.6, about -0.55, which lies below 0.
    EXPECT_DOUBLE_EQ(jpatchline_animationcurvature(0., 0), 1.);
    EXPECT_NEAR(jpatchline_animationcurvature(0.2, 1), 1. + std::exp(-0.4), 1e-12);
    EXPECT_NEAR(jpatchline_animationcurvature(0.2, 0), -std::exp(-0.6), 1e-12);

    // During start-up (event context class 1) the switch does not animate.
    eventcontext_begin(1, 0, 0, nullptr);
    // Inside the begin/end bracket the switch takes effect at once and no animator is started.
    jpatchline_setcurved(0);
    eventcontext_end();
    EXPECT_FALSE(jpatchline_animating(nullptr, nullptr));
    EXPECT_EQ(jpatchline_getcurved(), 0);
}

TEST_F(PathTest, CurvedPreference)
{
    // Read at start-up (event context class 1): switched without animating.
    eventcontext_begin(1, 0, 0, nullptr);
    // Setting the preference drives the curved switch; inside a start-up context it switches
    // without animating.
    preferences_setlong("patchline_curved", 0);
    eventcontext_end();
    EXPECT_EQ(jpatchline_getcurved(), 0);
    EXPECT_EQ(preferences_getlong("patchline_curved"), 0);
    EXPECT_FALSE(jpatchline_animating(nullptr, nullptr));
    preferences_setlong("patchline_curved", 1);
    EXPECT_EQ(preferences_getlong("patchline_curved"), 1);
    // Outside start-up the same preference change starts the animation.
    EXPECT_TRUE(jpatchline_animating(nullptr, nullptr));
}

// ---- probes ----------------------------------------------------------------------------------------

std::vector<std::string> s_probe_log;
// The probe methods only log their calls, so the test can check the order the cord calls them in.
void probe_start(t_object *) { s_probe_log.push_back("start"); }
void probe_end(t_object *) { s_probe_log.push_back("end"); }
// The answer is two atoms, 7 and 0.5, with status 0; values may be null, in which case only the
// count is given.
void probe_value(t_object *, long minus1, long ordinal, long *status, long *count, t_atom **values)
{
    s_probe_log.push_back("value " + std::to_string(minus1) + " " + std::to_string(ordinal));
    // The array is static because the pointer handed back through values has to stay valid after
    // this function returns.
    static t_atom answer[2];
    atom_setlong(answer, 7);
    atom_setfloat(answer + 1, 0.5);
    *status = 0;
    *count = 2;
    if (values)
        *values = answer;
}

TEST_F(PathTest, Probes)
{
    // The source sends "bang": its probe methods are "bang_startprobe" and so on. None yet.
    long result = 5, count = 9;
    // result and count start nonzero and values starts null, so a zero or -1 read back proves the
    // cord wrote it.
    t_atom *values = nullptr;
    EXPECT_EQ(jpatchline_endprobe(c), 0) << "without startprobe: nothing";
    EXPECT_EQ(c->probing, 0);
    jpatchline_startprobe(c, &result);
    // A source without probe methods gives -1, yet the cord still marks itself as probing.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(c->probing, 1);
    jpatchline_getprobevalue(c, nullptr, &count, &values);
    EXPECT_EQ(count, 0);
    jpatchline_endprobe(c);
    EXPECT_EQ(c->probing, 0);

    t_noxclass *box = class_findbyname(_sym_box, gensym("testcordbox"));
    ASSERT_TRUE(box);
    // The methods are added to the class at run time, under the names built from the source's
    // message.
    class_addmethod(box, nox_kernel_internal::as_method(probe_start), "bang_startprobe", 0);
    class_addmethod(box, nox_kernel_internal::as_method(probe_end), "bang_endprobe", 0);
    class_addmethod(box, nox_kernel_internal::as_method(probe_value), "bang_probevalue", 0);
    s_probe_log.clear();
    object_method(c, gensym("startprobe"), &result);
    // Through the message interface, the same start now succeeds and reports 0.
    EXPECT_EQ(result, 0);
    object_method(c, gensym("getprobevalue"), nullptr, &count, &values);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(atom_getlong(values), 7);
    // c is cleared after freeing so no later code can use the freed cord.
    object_free(c); // freeing a probing cord ends the probe
    c = nullptr;
    // The logged "-1 0" are the first two long arguments the cord passed to the value method.
    EXPECT_EQ(s_probe_log, (std::vector<std::string>{"start", "value -1 0", "end"}));
}

} // namespace

}  // namespace jpatchline_path_test
