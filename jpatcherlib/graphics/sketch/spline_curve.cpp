// B-spline curves: the curve and point records, gathering one dimension's control values from the
// point list, the knot vectors, de Boor sampling and the evaluation result.
#include "jpatcherlib/graphics/sketch/spline_curve.h"

#include <algorithm>
#include <climits>

#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"

namespace {

// Blocks of n doubles (or pointers): null when the size does not fit or memory runs out.
template <typename T>
T *newArray(long n, bool clear = false)
{
    // A negative count, a byte size that overflows size_t or a size above PTRDIFF_MAX gives null.
    size_t bytes = 0;
    if (n < 0 || __builtin_mul_overflow((size_t)n, sizeof(T), &bytes) || bytes > (size_t)PTRDIFF_MAX)
        return nullptr;
    // A count of 0 still allocates one element, so a null return always means failure.
    if (bytes == 0)
        bytes = sizeof(T);
    return static_cast<T *>(clear ? sysmem_newptrclear(bytes) : sysmem_newptr(bytes));
}

// a + b and a * b for the size computations; false on overflow.
bool add(long a, long b, long *out) { return !__builtin_add_overflow(a, b, out); }
bool mul(long a, long b, long *out) { return !__builtin_mul_overflow(a, b, out); }

t_spline_curve_dimresult *newDimResult(long capacity)
{
    auto *d = static_cast<t_spline_curve_dimresult *>(sysmem_newptrclear(sizeof(t_spline_curve_dimresult)));
    if (!d)
        return nullptr;
    // The capacity is the most samples bspl_to_points can write for this dimension.
    d->samples = newArray<double>(capacity);
    if (!d->samples) {
        sysmem_freeptr(d);
        return nullptr;
    }
    d->capacity = capacity;
    return d;
}

// One interpolated dimension of order k over the curve's s points (s >= 1); null when a size
// overflows or memory runs out.
t_spline_curve_dimresult *evaluateDimension(const t_spline_curve *x, long dim, long k, long s, long g)
{
    long ncontrol = 0, nknots = 0, capacity = 0, span = 0;
    // With s points and order k: there are s + k - 1 control values and 2k + s - 2 knots, and the
    // capacity is (2k + s + 2) × (g + 1). For example, s 4, k 3, g 20 gives 6 controls, 8 knots
    // and 252 samples.
    if (!add(s, k - 1, &ncontrol) || !mul(k, 2, &nknots) || !add(nknots, s - 2, &nknots) ||
        !add(nknots, 4, &span) || !mul(span, g + 1, &capacity))
        return nullptr;
    double *control = newArray<double>(ncontrol, true);
    double *knot = newArray<double>(nknots);
    t_spline_curve_dimresult *r = control && knot ? newDimResult(capacity) : nullptr;
    if (r) {
        // The gather fills control[0 .. s-1] with this dimension's value from each point, in list
        // order.
        t_spline_curve_gather gather = {dim, s, 0, control};
        linklist_funall(x->points, reinterpret_cast<method>(+[](void *p, void *arg) -> void * {
                            spline_curve_point_iter(static_cast<t_spline_curve_point *>(p),
                                                    static_cast<t_spline_curve_gather *>(arg));
                            return nullptr;
                        }),
                        &gather);
        // Order k needs k - 1 values beyond the last point: closed curves wrap around, open
        // curves repeat the last value.
        const bool closed = (x->flags & SPLINE_CURVE_CLOSED) != 0;
        // For example, with s 4 and k 3, a closed curve gets control[4] = control[3] and
        // control[5] = control[0], while an open one gets control[4] = control[5] = control[3].
        for (long j = 0; j + 2 <= k; ++j)
            control[s + j] = closed ? control[(s - 1 + j) % s] : control[s - 1];
        spline_curve_knots(closed, s, k, knot);
        // s - 1 intervals are sampled, which is at most (s - 1)(g + 1) values and so within the
        // capacity.
        bspl_to_points(k, s - 1, control, knot, g, r->samples, &r->count);
    }
    sysmem_freeptr(control);
    sysmem_freeptr(knot);
    return r;
}

} // namespace

t_spline_curve *spline_curve_new(long dimcount, long defaultorder)
{
    // A curve always has at least one dimension.
    const long n = std::max(dimcount, 1L);
    auto *x = static_cast<t_spline_curve *>(sysmem_newptrclear(sizeof(t_spline_curve)));
    if (!x)
        return nullptr;
    x->dimcount = n;
    x->orders = newArray<long>(n);
    x->points = x->orders ? linklist_new() : nullptr;
    if (!x->points) {
        sysmem_freeptr(x->orders);
        sysmem_freeptr(x);
        return nullptr;
    }
    // The list refers to the points; the curve frees them.
    linklist_flags(x->points, LINKLIST_FLAG_KEEP);
    // An order below 1 falls back to 3.
    std::fill(x->orders, x->orders + n, defaultorder < 1 ? 3 : defaultorder);
    return x;
}

void spline_curve_free(t_spline_curve *x)
{
    if (!x)
        return;
    if (x->points) {
        while (linklist_getsize(x->points) > 0) {
            // Each point is detached from the list before it is freed, and the list, which keeps
            // its entries, is then freed empty.
            auto *p = static_cast<t_spline_curve_point *>(linklist_getindex(x->points, 0));
            linklist_chuckindex(x->points, 0);
            spline_curve_point_free(p);
        }
        object_free(x->points);
    }
    sysmem_freeptr(x->orders);
    sysmem_freeptr(x);
}

t_spline_curve_point *spline_curve_point_new(long count, const t_spline_curve_point *templ)
{
    const long n = std::max(count, 1L);
    auto *p = static_cast<t_spline_curve_point *>(sysmem_newptrclear(sizeof(t_spline_curve_point)));
    if (!p)
        return nullptr;
    p->values = newArray<double>(n, true);
    if (!p->values) {
        sysmem_freeptr(p);
        return nullptr;
    }
    p->count = n;
    // The template is copied only when it has at least n values; otherwise the new point stays all
    // zeros.
    if (templ && templ->values && templ->count >= n)
        std::copy(templ->values, templ->values + n, p->values);
    return p;
}

void spline_curve_point_free(t_spline_curve_point *p)
{
    if (!p)
        return;
    sysmem_freeptr(p->values);
    sysmem_freeptr(p);
}

void spline_curve_point_iter(t_spline_curve_point *p, t_spline_curve_gather *g)
{
    // Points beyond the expected count are skipped, so control never receives more than expected
    // values.
    if (g->gathered >= g->expected)
        return;
    // A null point or a dimension it lacks contributes 0.
    const bool has = p && p->values && g->dimension >= 0 && g->dimension < p->count;
    g->control[g->gathered++] = has ? p->values[g->dimension] : 0.0;
}

void spline_curve_knots(long closed, long s, long k, double *knot)
{
    // The knot count is the same s + 2k - 2 that evaluateDimension allocates.
    const long n = s + 2 * k - 2;
    if (closed) {
        // For example, s 4 and k 3 give f 2 and knots 2,3,0,1,2,3,0,1. For s 2 and k 5, f is -2
        // and is raised to 0.
        long f = s + 1 - k;
        if (f < 0)
            f += ((-f + s - 1) / s) * s; // raised by s until not negative
        for (long m = 0; m < n; ++m)
            knot[m] = (double)((f + m) % s);
        return;
    }
    long v = 0;
    for (long m = 0; m < n; ++m) {
        // The first k knots are 0, then the knots rise by one until they reach s - 1. For example,
        // s 4 and k 3 give 0,0,0,1,2,3,3,3, so intervals a = 0, 1 and 2 span 0–1, 1–2 and 2–3.
        if (m >= k && v < s - 1)
            ++v;
        knot[m] = (double)v;
    }
}

void bspl_to_points(long k, long n, const double *control, const double *knot, long segments, double *samples,
                    long *count)
{
    *count = 0;
    // k == LONG_MAX is refused because k + 1 elements are allocated below.
    if (n < 1 || k < 1 || k == LONG_MAX)
        return;
    double *d = newArray<double>(k + 1);
    if (!d)
        return;
    const long g = std::max(segments, 1L);
    for (long a = 0; a < n; ++a) {
        const double lo = knot[k + a - 1], hi = knot[k + a];
        // Empty or descending intervals, such as a closed curve's wrap from s - 1 back to 0,
        // produce no samples.
        if (!(hi > lo))
            continue;
        // Each interval gives g + 1 samples, including both of its ends, so neighbouring intervals
        // repeat their shared knot.
        for (long i = 0; i <= g; ++i) {
            const double t = lo + (double)i * (hi - lo) / (double)g;
            // d starts from the k + 1 control values beginning at a, and the de Boor passes narrow
            // them in place until d[k] holds the value at t.
            std::copy(control + a, control + a + k + 1, d);
            for (long r = 1; r <= k; ++r)
                for (long idx = k; idx >= r; --idx) {
                    const double left = knot[a + idx - 1], right = knot[k + a + idx - r];
                    const double alpha = (right - t) / (right - left);
                    d[idx] = (1.0 - alpha) * d[idx] + alpha * d[idx - 1];
                }
            samples[(*count)++] = d[k];
        }
    }
    sysmem_freeptr(d);
}

void spline_curve_evaluate(const t_spline_curve *x, long segments, t_spline_curve_eval **result)
{
    if (!x || !result)
        return;
    *result = nullptr;
    const long g = std::max(segments, 1L);
    // g == LONG_MAX is refused because g + 1 would overflow in the size computations.
    if (g == LONG_MAX)
        return;
    auto *r = static_cast<t_spline_curve_eval *>(sysmem_newptrclear(sizeof(t_spline_curve_eval)));
    if (!r)
        return;
    r->dims = newArray<t_spline_curve_dimresult *>(x->dimcount, true);
    if (!r->dims) {
        sysmem_freeptr(r);
        return;
    }
    r->dimcount = x->dimcount;
    // The same point count is used for every dimension, so all interpolated dimensions gather the
    // same points.
    const long s = (long)linklist_getsize(x->points);
    for (long i = 0; i < x->dimcount; ++i) {
        const long k = x->orders[i];
        t_spline_curve_dimresult *dim = nullptr;
        if (k >= 1) {
            // An interpolated dimension with no points stays null, which fails the whole
            // evaluation and leaves *result null.
            if (s > 0)
                dim = evaluateDimension(x, i, k, s, g);
        } else if ((dim = newDimResult(1))) {
            // A constant dimension: the first point's value.
            double first = 0.0;
            if (s > 0) {
                auto *p = static_cast<t_spline_curve_point *>(linklist_getindex(x->points, 0));
                t_spline_curve_gather gather = {i, 1, 0, &first};
                spline_curve_point_iter(p, &gather);
            }
            dim->samples[0] = first;
            dim->count = 1;
        }
        // Any failure frees the partial result; spline_curve_eval_free skips the entries not yet
        // filled, since dims was cleared on allocation.
        if (!dim) {
            spline_curve_eval_free(r);
            return;
        }
        r->dims[i] = dim;
    }
    *result = r;
}

void spline_curve_eval_free(t_spline_curve_eval *r)
{
    if (!r)
        return;
    // Null entries are skipped, which lets the function free a result abandoned part way through.
    for (long i = 0; i < r->dimcount; ++i)
        if (r->dims[i]) {
            sysmem_freeptr(r->dims[i]->samples);
            sysmem_freeptr(r->dims[i]);
        }
    sysmem_freeptr(r->dims);
    sysmem_freeptr(r);
}
