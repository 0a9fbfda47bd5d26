// The filtered image resampler: the seven kernels and their start-up tables, the tap lists of one
// dimension, the two passes of bitwrap_interp, and the descriptor accessors.
#include "bitwrap/bitwrap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSamplesPerUnit = 16384.0;
// The most taps one dimension may need (each 12 bytes); beyond it bitwrap_interp refuses.
constexpr double kMaxTaps = 64.0 * 1024 * 1024;

// The seven kernels with their supports, in the order of their tables.
struct KnownKernel {
    t_bitwrap_kernel fn;
    double support;
};
const KnownKernel kKnown[7] = {
    {bitwrap_box_filter, 0.5},     {bitwrap_triangle_filter, 1.0}, {bitwrap_bell_filter, 1.5},
    {bitwrap_bspline_filter, 2.0}, {bitwrap_mitchell_filter, 2.0}, {bitwrap_lanczos3_filter, 3.0},
    {bitwrap_filter_filter, 1.0},
};

// The start-up tables. Written by bitwrap_init and bitwrap_quit only (start-up and shut-down);
// read by bitwrap_interp in between.
double *s_tables[7] = {};

// The taps of one dimension: for destination position i, count[i] taps starting at start[i] in
// index/weight. Computed once per destination column (or row), not per pixel.
struct Taps {
    std::vector<size_t> start;
    std::vector<int32_t> count;
    std::vector<int32_t> index;  // source position, already mirrored into the row
    std::vector<double> weight;
};

// Builds the taps mapping a source dimension of sn pixels onto dn destination pixels. The first
// and last destination pixels map onto the first and last source pixels (scale (dn-1)/(sn-1)). A
// source of one pixel gives every position one tap of weight 1 on it; a destination of one pixel
// (scale 0 by that rule) is centred on the middle of the source with scale 1/sn, so it averages
// the whole source. Answers false when the lists cannot be had.
bool makeTaps(Taps &t, int64_t sn, int64_t dn, t_bitwrap_kernel kernel, double support)
{
    t.start.resize((size_t)dn);
    t.count.resize((size_t)dn);
    if (sn == 1) {
        t.index.assign((size_t)dn, 0);
        t.weight.assign((size_t)dn, 1.0);
        for (int64_t i = 0; i < dn; ++i) {
            t.start[(size_t)i] = (size_t)i;
            t.count[(size_t)i] = 1;
        }
        return true;
    }
    const bool single = dn == 1;
    const double scale = single ? 1.0 / (double)sn : (double)(dn - 1) / (double)(sn - 1);
    const bool shrink = scale < 1.0;
    const double halfwidth = shrink ? support / scale : support;
    // Room for (2 * halfwidth + 1) taps per position; the exact count is taken per position.
    const double room = std::floor(2.0 * halfwidth + 1.0);
    if (!(room * (double)dn <= kMaxTaps))
        return false;
    t.index.reserve((size_t)(room * (double)dn) + (size_t)dn);
    t.weight.reserve(t.index.capacity());
    for (int64_t i = 0; i < dn; ++i) {
        const double centre = single ? (double)(sn - 1) / 2.0 : (double)i / scale;
        const int64_t lo = (int64_t)std::ceil(centre - halfwidth);
        const int64_t hi = (int64_t)std::floor(centre + halfwidth);
        t.start[(size_t)i] = t.index.size();
        for (int64_t j = lo; j <= hi; ++j) {
            const double w = shrink ? kernel((centre - (double)j) * scale) * scale : kernel(centre - (double)j);
            t.index.push_back((int32_t)bitwrap_mirror(j, sn));
            t.weight.push_back(w);
        }
        t.count[(size_t)i] = (int32_t)(t.index.size() - t.start[(size_t)i]);
    }
    return true;
}

// A descriptor that can be read or written as described: data, sizes of at least 1, and rows of
// at least width * 4 bytes.
bool usable(const t_bitwrap *b)
{
    return b && b->data && b->width >= 1 && b->height >= 1 &&
           std::llabs((long long)b->rowbytes) >= 4LL * (long long)b->width;
}

// A float of the sum; sums beyond the float range saturate (they end as 0 or 255 all the same).
inline float toFloat(double v)
{
    return (float)std::clamp(v, -(double)FLT_MAX, (double)FLT_MAX);
}

inline unsigned char toByte(double sum)
{
    const double v = sum + 0.5;
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return (unsigned char)v;
}

} // namespace

// ---- kernels ------------------------------------------------------------------------------------

double bitwrap_sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = kPi * x;
    return std::sin(px) / px;
}

double bitwrap_box_filter(double x)
{
    return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
}

double bitwrap_triangle_filter(double x)
{
    const double a = std::fabs(x);
    return a < 1.0 ? 1.0 - a : 0.0;
}

double bitwrap_bell_filter(double x)
{
    const double a = std::fabs(x);
    if (a < 0.5)
        return 0.75 - a * a;
    if (a < 1.5)
        return 0.5 * (a - 1.5) * (a - 1.5);
    return 0.0;
}

double bitwrap_bspline_filter(double x)
{
    const double a = std::fabs(x);
    if (a < 1.0)
        return 0.5 * a * a * a - a * a + 2.0 / 3.0;
    if (a < 2.0) {
        const double b = 2.0 - a;
        return b * b * b / 6.0;
    }
    return 0.0;
}

double bitwrap_mitchell_filter(double x)
{
    const double a = std::fabs(x);
    if (a < 1.0)
        return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
    if (a < 2.0)
        return (-7.0 / 3.0 * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0;
    return 0.0;
}

double bitwrap_lanczos3_filter(double x)
{
    return std::fabs(x) < 3.0 ? bitwrap_sinc(x) * bitwrap_sinc(x / 3.0) : 0.0;
}

double bitwrap_filter_filter(double x)
{
    const double a = std::fabs(x);
    return a < 1.0 ? 2.0 * a * a * a - 3.0 * a * a + 1.0 : 0.0;
}

t_bitwrap_kernel bitwrap_filter_default(void)
{
    return bitwrap_mitchell_filter;
}

// ---- tables -------------------------------------------------------------------------------------

double *bitwrap_kernelgen(t_bitwrap_kernel kernel, double support)
{
    if (!kernel || !(support > 0.0 && support <= BITWRAP_MAX_SUPPORT))
        return nullptr;
    const long n = (long)(kSamplesPerUnit * support);
    auto *table = static_cast<double *>(sysmem_newptr((t_ptr_size)(n + 1) * sizeof(double)));
    if (!table)
        return nullptr;
    for (long i = 0; i <= n; ++i)
        table[i] = kernel(n ? (double)i * support / (double)n : 0.0);
    return table;
}

long bitwrap_filter_support(t_bitwrap_kernel kernel, double *support, double **table)
{
    for (int k = 0; k < 7; ++k)
        if (kKnown[k].fn == kernel) {
            *support = kKnown[k].support;
            *table = s_tables[k];
            return 0;
        }
    *table = nullptr;
    return 1;
}

void bitwrap_init(void)
{
    for (int k = 0; k < 7; ++k) {
        sysmem_freeptr(s_tables[k]);
        s_tables[k] = bitwrap_kernelgen(kKnown[k].fn, kKnown[k].support);
    }
}

void bitwrap_quit(void)
{
    for (double *&t : s_tables) {
        sysmem_freeptr(t);
        t = nullptr;
    }
}

int64_t bitwrap_mirror(int64_t j, int64_t n)
{
    if (j >= 0 && j < n)
        return j;
    if (n <= 1)
        return 0;
    // The two mirrors (at 0 and at n - 1/2) together repeat with period 2n - 1: reduce into
    // one period, then mirror once.
    const int64_t period = 2 * n - 1;
    int64_t r = j % period;
    if (r < 0)
        r += period;
    return r < n ? r : period - r;
}

// ---- resampling ---------------------------------------------------------------------------------

long bitwrap_interp(const t_bitwrap *src, t_bitwrap *dst, t_bitwrap_kernel kernel, double support)
{
    if (!src || !dst || !kernel || src->planecount != dst->planecount || src->bitdepth != dst->bitdepth ||
        src->planecount != 4)
        return -1;
    if (!usable(src) || !usable(dst))
        return -1;

    double s = support;
    double *table = nullptr;
    double *owned = nullptr; // the table made for a kernel of the caller's, freed on every way out
    if (bitwrap_filter_support(kernel, &s, &table) != 0)
        table = owned = bitwrap_kernelgen(kernel, s);
    if (!table)
        return -1;

    const int64_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
    // The float buffer holds sh * dw * 4 values; a size that does not fit is refused.
    size_t cells = 0;
    if (__builtin_mul_overflow((size_t)sh, (size_t)dw * 4, &cells) || cells > PTRDIFF_MAX / sizeof(float)) {
        sysmem_freeptr(owned);
        return -1;
    }
    long result = -1;
    try {
        Taps across, down;
        if (makeTaps(across, sw, dw, kernel, s) && makeTaps(down, sh, dh, kernel, s)) {
            // Row pass: every source row resampled to dw columns, kept as floats.
            // Each source row is widened to doubles once; every tap then reads four of them.
            std::vector<float> buffer(cells);
            std::vector<double> wide((size_t)sw * 4);
            for (int64_t y = 0; y < sh; ++y) {
                const unsigned char *row = src->data + (ptrdiff_t)y * src->rowbytes;
                for (size_t v = 0; v < wide.size(); ++v)
                    wide[v] = row[v];
                float *out = buffer.data() + (size_t)y * (size_t)dw * 4;
                for (int64_t i = 0; i < dw; ++i) {
                    const size_t first = across.start[(size_t)i];
                    const int32_t n = across.count[(size_t)i];
                    double acc[4] = {0, 0, 0, 0};
                    for (int32_t k = 0; k < n; ++k) {
                        const double *p = wide.data() + (size_t)across.index[first + (size_t)k] * 4;
                        const double w = across.weight[first + (size_t)k];
                        acc[0] += p[0] * w;
                        acc[1] += p[1] * w;
                        acc[2] += p[2] * w;
                        acc[3] += p[3] * w;
                    }
                    for (int p = 0; p < 4; ++p)
                        out[i * 4 + p] = toFloat(acc[p]);
                }
            }
            // Column pass, one destination row at a time: each of its taps adds a weighted
            // buffer row, so every sum runs over the taps in order as a plain sum would.
            std::vector<double> acc((size_t)dw * 4);
            for (int64_t y = 0; y < dh; ++y) {
                std::fill(acc.begin(), acc.end(), 0.0);
                const size_t first = down.start[(size_t)y];
                for (int32_t k = 0; k < down.count[(size_t)y]; ++k) {
                    const float *in = buffer.data() + (size_t)down.index[first + (size_t)k] * (size_t)dw * 4;
                    const double w = down.weight[first + (size_t)k];
                    for (size_t v = 0; v < acc.size(); ++v)
                        acc[v] += in[v] * w;
                }
                unsigned char *out = dst->data + (ptrdiff_t)y * dst->rowbytes;
                for (size_t v = 0; v < acc.size(); ++v)
                    out[v] = toByte(acc[v]);
            }
            result = 0;
        }
    } catch (const std::bad_alloc &) {
        result = -1;
    } catch (const std::length_error &) {
        result = -1;
    }
    sysmem_freeptr(owned);
    return result;
}

long bitwrap_wrap_gworld(void *, ...)
{
    bug("bitwrap_wrap_gworld: not yet supported on x64");
    return -1;
}

// ---- descriptor accessors -----------------------------------------------------------------------

long bitwrap_set(t_bitwrap *b, unsigned char *data, long width, long height, long rowbytes, long planecount,
                 long bitdepth)
{
    if (!b)
        return 1;
    b->data = data;
    b->width = (int32_t)width;
    b->height = (int32_t)height;
    b->rowbytes = (int32_t)rowbytes;
    b->planecount = (int32_t)planecount;
    b->bitdepth = (int32_t)bitdepth;
    b->reserved[0] = 0;
    return 0;
}

#define NOX_BITWRAP_FIELD(name, type)                                                                       \
    long bitwrap_##name##_set(t_bitwrap *b, type v)                                                       \
    {                                                                                                     \
        if (!b)                                                                                           \
            return 1;                                                                                     \
        b->name = (decltype(b->name))v;                                                                   \
        return 0;                                                                                         \
    }

NOX_BITWRAP_FIELD(data, unsigned char *)
NOX_BITWRAP_FIELD(width, long)
NOX_BITWRAP_FIELD(height, long)
NOX_BITWRAP_FIELD(rowbytes, long)
NOX_BITWRAP_FIELD(planecount, long)
NOX_BITWRAP_FIELD(bitdepth, long)
#undef NOX_BITWRAP_FIELD

unsigned char *bitwrap_data_get(const t_bitwrap *b) { return b ? b->data : nullptr; }
long bitwrap_width_get(const t_bitwrap *b) { return b ? b->width : 0; }
long bitwrap_height_get(const t_bitwrap *b) { return b ? b->height : 0; }
long bitwrap_rowbytes_get(const t_bitwrap *b) { return b ? b->rowbytes : 0; }
long bitwrap_planecount_get(const t_bitwrap *b) { return b ? b->planecount : 0; }
long bitwrap_bitdepth_get(const t_bitwrap *b) { return b ? b->bitdepth : 0; }
