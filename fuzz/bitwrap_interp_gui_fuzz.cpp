// Fuzz target: the resampler. The input chooses the kernel (one of the seven, or a kernel of the
// caller's that answers NaN, infinities and huge weights, with its support), the source and
// destination sizes (1 to 48 a side), row padding and direction, descriptor faults that must be
// refused, and the source pixels. A refusal must leave the destination untouched, the padding
// after each destination row is never written, and the same size under the triangle kernel must
// reproduce the source.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <vector>

#include "bitwrap/bitwrap.h"
#include "tests/support/test_kernel.h"

namespace {

double wild(double x)
{
    const double a = std::fabs(x);
    if (a < 0.05)
        return NAN;
    if (a > 2.5)
        return -INFINITY;
    return 1e300 / x;
}

const t_bitwrap_kernel kKernels[8] = {bitwrap_box_filter,      bitwrap_triangle_filter, bitwrap_bell_filter,
                                      bitwrap_bspline_filter,  bitwrap_mitchell_filter, bitwrap_lanczos3_filter,
                                      bitwrap_filter_filter,   wild};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    bitwrap_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    const t_bitwrap_kernel kernel = kKernels[data[0] % 8];
    const int sw = 1 + data[1] % 48, sh = 1 + data[2] % 48, dw = 1 + data[3] % 48, dh = 1 + data[4] % 48;
    const double support = data[5] / 16.0;
    const int pad = 4 * (data[6] & 3);
    const uint8_t faults = data[7];
    const uint8_t *pixels = data + 8;
    const size_t npixels = size - 8;

    std::vector<unsigned char> src((size_t)(sw * 4 + pad) * (size_t)sh);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = npixels ? pixels[i % npixels] : (unsigned char)i;
    const int dstride = dw * 4 + pad;
    std::vector<unsigned char> dst((size_t)dstride * (size_t)dh, 0xA5);

    t_bitwrap s{}, d{};
    bitwrap_set(&s, src.data(), sw, sh, sw * 4 + pad, 4, 8);
    bitwrap_set(&d, dst.data(), dw, dh, dstride, 4, 8);
    if (faults & 0x10) { // a bottom-up destination
        d.data = dst.data() + (size_t)(dh - 1) * (size_t)dstride;
        d.rowbytes = -dstride;
    }
    bool refuse = false;
    if (faults & 1) {
        s.planecount = d.planecount = 3;
        refuse = true;
    }
    if (faults & 2) {
        d.bitdepth = 16;
        refuse = true;
    }
    if (faults & 4) {
        d.rowbytes = d.rowbytes > 0 ? dw * 4 - 1 : -(dw * 4 - 1);
        refuse = true;
    }
    if (kernel == wild && !(support > 0))
        refuse = true;

    const std::vector<unsigned char> before = dst;
    const long r = bitwrap_interp(&s, &d, kernel, support);
    if (refuse) {
        if (r != -1 || dst != before)
            abort();
        return 0;
    }
    if (r != 0)
        abort();
    for (int y = 0; y < dh; ++y)
        for (int k = dw * 4; k < dstride; ++k)
            if (dst[(size_t)y * (size_t)dstride + (size_t)k] != 0xA5)
                abort();
    if (kernel == bitwrap_triangle_filter && sw == dw && sh == dh && !(faults & 0x10))
        for (int y = 0; y < sh; ++y)
            if (memcmp(&dst[(size_t)y * (size_t)dstride], &src[(size_t)y * (size_t)(sw * 4 + pad)], (size_t)sw * 4) != 0)
                abort();
    return 0;
}
