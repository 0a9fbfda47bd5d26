// B-spline curves: samples of open and closed curves, constant dimensions, the knot vectors, the
// defaults of new curves and points, and failures that leave no result.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/sketch/spline_curve.h"
#include "tests/support/test_kernel.h"

namespace {

// Each test boots the test kernel first through SetUp, so symbols, the points list's "append"
// message and the list size query are available before any curve is made.
class SplineCurveTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }

    // Appends a point of the given values the way strokes do: the list's "append" message.
    static void addPoint(t_spline_curve *c, std::initializer_list<double> values)
    {
        // The point is created with no template and then filled in argument order, so values[i]
        // holds the i-th number given.
        t_spline_curve_point *p = spline_curve_point_new((long)values.size(), nullptr);
        ASSERT_NE(p, nullptr);
        long i = 0;
        for (double v : values)
            p->values[i++] = v;
        // p is handed to the curve's points list through its "append" message and is not freed
        // here; the curves made in these tests are released only through spline_curve_free.
        object_method(c->points, gensym("append"), p);
    }
    // Copies the first count samples of one dimension, after checking that count never exceeds
    // capacity.
    static std::vector<double> samples(const t_spline_curve_eval *r, long dim)
    {
        const t_spline_curve_dimresult *d = r->dims[dim];
        EXPECT_LE(d->count, d->capacity);
        return {d->samples, d->samples + d->count};
    }
};

TEST_F(SplineCurveTest, SamplesOfOneDimension)
{
    // Each row gives an order for the only dimension, flags, the point values, segments per
    // interval and the expected samples. With order 1, values 0, 1, 2 and 2 segments, each of the
    // two intervals yields three samples, so the shared point 1 appears twice.
    struct Row {
        long order, flags;
        std::vector<double> values;
        long segments;
        std::vector<double> expect;
    } rows[] = {
        {1, 0, {0, 1, 2}, 2, {0, 0.5, 1, 1, 1.5, 2}},
        {3, 0, {0, 1}, 2, {0, 0.875, 1}},
        {2, 0, {0, 2, 4}, 1, {0, 3, 3, 4}},  // degree 2: the inner knot at the middle of 2 and 4
        {1, 0, {0, 2}, 0, {0, 2}},           // no segments count as one
        {1, 0, {5}, 2, {}},                  // one point: no interval
        {1, SPLINE_CURVE_CLOSED, {0, 1, 2}, 2, {0, 0.5, 1, 1, 1.5, 2}},
    };
    // Each row gets a fresh one-dimension curve that is evaluated, compared within 1e-12 and
    // freed, so no state passes between rows.
    for (const Row &r : rows) {
        t_spline_curve *c = spline_curve_new(1, r.order);
        ASSERT_NE(c, nullptr);
        c->flags = r.flags;
        for (double v : r.values)
            addPoint(c, {v});
        t_spline_curve_eval *result = nullptr;
        spline_curve_evaluate(c, r.segments, &result);
        ASSERT_NE(result, nullptr) << "order " << r.order;
        const std::vector<double> got = samples(result, 0);
        ASSERT_EQ(got.size(), r.expect.size()) << "order " << r.order << " flags " << r.flags;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], r.expect[i], 1e-12) << "order " << r.order << " sample " << i;
        spline_curve_eval_free(result);
        spline_curve_free(c);
    }
}

TEST_F(SplineCurveTest, ConstantDimensionsAndMissingPoints)
{
    t_spline_curve *c = spline_curve_new(3, 1);
    // Orders 0 and -4 make dimensions 1 and 2 constant: they yield one sample each, while
    // dimension 0 stays interpolated.
    c->orders[1] = 0;
    c->orders[2] = -4;
    t_spline_curve_eval *result = nullptr;
    // No points: an interpolated dimension cannot be evaluated, so nothing comes back.
    spline_curve_evaluate(c, 4, &result);
    EXPECT_EQ(result, nullptr);

    addPoint(c, {3, 7}); // no third value: the constant reads 0
    spline_curve_evaluate(c, 4, &result);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->dimcount, 3);
    // A single point gives no interval, so the interpolated dimension is empty even though a
    // result is returned.
    EXPECT_TRUE(samples(result, 0).empty());
    EXPECT_EQ(samples(result, 1), std::vector<double>{7});
    EXPECT_EQ(samples(result, 2), std::vector<double>{0});
    spline_curve_eval_free(result);

    addPoint(c, {5, 9, 1});
    // With two points and 2 segments, dimension 0 runs 3, 4, 5, while the constant dimension keeps
    // the first point's 7 rather than the second's 9.
    spline_curve_evaluate(c, 2, &result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(samples(result, 0), (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(samples(result, 1), std::vector<double>{7});
    spline_curve_eval_free(result);

    // Only constant dimensions and no points: one sample of 0 each.
    t_spline_curve *flat = spline_curve_new(1, 1);
    flat->orders[0] = 0;
    spline_curve_evaluate(flat, 2, &result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(samples(result, 0), std::vector<double>{0});
    spline_curve_eval_free(result);

    // Null curves, a null result pointer and null frees must all return without crashing.
    spline_curve_evaluate(nullptr, 2, &result);
    spline_curve_evaluate(c, 2, nullptr);
    spline_curve_free(flat);
    spline_curve_free(c);
    spline_curve_free(nullptr);
    spline_curve_eval_free(nullptr);
}

TEST_F(SplineCurveTest, NewCurvesAndPoints)
{
    struct Row {
        long dims, order, expectDims, expectOrder;
    } rows[] = {{0, 0, 1, 3}, {2, -1, 2, 3}, {2, 4, 2, 4}, {-5, 1, 1, 1}};
    for (const Row &r : rows) {
        t_spline_curve *c = spline_curve_new(r.dims, r.order);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->dimcount, r.expectDims);
        for (long i = 0; i < c->dimcount; ++i)
            EXPECT_EQ(c->orders[i], r.expectOrder);
        EXPECT_EQ(linklist_getsize(c->points), 0);
        spline_curve_free(c);
    }

    t_spline_curve_point *two = spline_curve_point_new(2, nullptr);
    two->values[0] = 4;
    two->values[1] = 5;
    t_spline_curve_point *four = spline_curve_point_new(4, nullptr);
    for (long i = 0; i < 4; ++i)
        four->values[i] = (double)(i + 1);
    // A template with fewer values than requested is ignored and every value starts at 0; one with
    // enough values has its first values copied, so fromFour gets 3 at index 2.
    t_spline_curve_point *shortTemplate = spline_curve_point_new(3, two);
    EXPECT_EQ(shortTemplate->count, 3);
    for (long i = 0; i < 3; ++i)
        EXPECT_EQ(shortTemplate->values[i], 0.0);
    t_spline_curve_point *fromFour = spline_curve_point_new(3, four);
    EXPECT_EQ(fromFour->values[2], 3.0);
    t_spline_curve_point *none = spline_curve_point_new(0, nullptr);
    EXPECT_EQ(none->count, 1);
    EXPECT_EQ(none->values[0], 0.0);
    for (t_spline_curve_point *p : {two, four, shortTemplate, fromFour, none})
        spline_curve_point_free(p);
    spline_curve_point_free(nullptr);
}

TEST_F(SplineCurveTest, KnotVectors)
{
    // Rows give the closed flag, point count s, order k and expected knots. Closed knots count
    // cyclically through 0..s-1, starting k-1 steps before 0; for example, s 3 and k 2 give 2, 0,
    // 1, 2, 0.
    struct Row {
        long closed, s, k;
        std::vector<double> expect;
    } rows[] = {
        {0, 3, 1, {0, 1, 2}},
        {0, 2, 3, {0, 0, 0, 1, 1, 1}},
        {0, 4, 2, {0, 0, 1, 2, 3, 3}},
        {1, 3, 2, {2, 0, 1, 2, 0}},
        {1, 2, 4, {1, 0, 1, 0, 1, 0, 1, 0}},  // start -1 raised by 2
        {1, 4, 3, {2, 3, 0, 1, 2, 3, 0, 1}},
        {1, 2, 7, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}}, // start -4 raised twice
    };
    for (const Row &r : rows) {
        // The buffer holds s + 2k - 2 entries prefilled with -1, so any entry the function leaves
        // unwritten makes the comparison fail.
        std::vector<double> knot((size_t)(r.s + 2 * r.k - 2), -1);
        spline_curve_knots(r.closed, r.s, r.k, knot.data());
        EXPECT_EQ(knot, r.expect) << (r.closed ? "closed" : "open") << " s " << r.s << " k " << r.k;
    }
}

TEST_F(SplineCurveTest, GatheringStopsAtTheExpectedCount)
{
    double control[2] = {-1, -1};
    t_spline_curve_gather g = {1, 2, 0, control};
    t_spline_curve_point *p = spline_curve_point_new(2, nullptr);
    p->values[1] = 6;
    t_spline_curve_point *lacking = spline_curve_point_new(1, nullptr);
    // Trace: lacking has no value at index 1 and contributes 0, p contributes its 6, and the third
    // call adds nothing once two values have been gathered.
    spline_curve_point_iter(lacking, &g);
    spline_curve_point_iter(p, &g);
    spline_curve_point_iter(p, &g);
    EXPECT_EQ(g.gathered, 2);
    EXPECT_EQ(control[0], 0.0);
    EXPECT_EQ(control[1], 6.0);
    spline_curve_point_free(p);
    spline_curve_point_free(lacking);
}

} // namespace
