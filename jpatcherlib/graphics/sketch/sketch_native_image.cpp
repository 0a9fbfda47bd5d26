// The native image: the record and its platform image, single pixels, clears, the rectangle copy
// with its 2x scalings and blend, the channel operations, flips, the transpose, and conversion
// from the toolkit's images.
#include "jpatcherlib/graphics/sketch/sketch_native_image.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "bitwrap/bitwrap.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

// The record can be described to the resampler by copying its leading fields.
static_assert(offsetof(t_sketch_native_image, data) == offsetof(t_bitwrap, data));
static_assert(offsetof(t_sketch_native_image, width) == offsetof(t_bitwrap, width));
static_assert(offsetof(t_sketch_native_image, height) == offsetof(t_bitwrap, height));
// The three pairs here differ only in name (rowstride and rowbytes, planes and planecount, bits
// and bitdepth); the offsets must still match, or the resampler would read the stride as the plane
// count and so on.
static_assert(offsetof(t_sketch_native_image, rowstride) == offsetof(t_bitwrap, rowbytes));
static_assert(offsetof(t_sketch_native_image, planes) == offsetof(t_bitwrap, planecount));
static_assert(offsetof(t_sketch_native_image, bits) == offsetof(t_bitwrap, bitdepth));
static_assert(offsetof(t_sketch_native_image, reserved) == offsetof(t_bitwrap, reserved));

namespace {

using Image = t_sketch_native_image;

// A null record and a record whose pixel block is null count alike as no image; every public
// operation below begins with this test and returns -1 on it.
bool hasMemory(const Image *x) { return x && x->data; }

// Four bytes per pixel, rows rowstride apart, and the stride may exceed width * 4. Example: width
// 10 gives stride 48, so pixel (3, 2) starts at 2 * 48 + 3 * 4 = 108. There is no bounds check
// here; callers clip or test with inside first.
unsigned char *pixelAt(const Image *x, int64_t px, int64_t py)
{
    return x->data + (size_t)py * (size_t)x->rowstride + (size_t)px * 4;
}

// Half-open ranges: x from 0 to width - 1, y from 0 to height - 1.
bool inside(const Image *x, long px, long py) { return px >= 0 && py >= 0 && px < x->width && py < x->height; }

// The float rule: 255 above 1, 0 below 0 (and for NaN), else the integer part of v * 255.
unsigned char floatToByte(double v)
{
    if (v > 1.0)
        return 255;
    if (!(v >= 0.0))
        return 0;
    // Truncation, not rounding: 0.5 gives 127.5 and so 127, and 0.999 gives 254; only values of 1
    // or more give 255.
    return (unsigned char)(v * 255.0);
}

// The integer part of v, limited to +-2^40 (NaN gives 0), for factors that multiply bytes.
int64_t limitedInt(double v)
{
    // v == v fails only for NaN.
    if (!(v == v))
        return 0;
    // A factor within 2^40, multiplied by a byte below 256, stays below 2^48, far inside int64_t.
    return (int64_t)std::clamp(v, -1099511627776.0, 1099511627776.0);
}

// The rectangle copy's pixel rule for one flag set, so each set runs its own tight loop over row
// pointers.
template <bool Half, bool Double, bool Blend, bool Opaque>
void copyRect(Image *dst, const unsigned char *srcData, int32_t srcStride, int64_t dx, int64_t dy, int64_t w,
              int64_t h, int64_t sx, int64_t sy, int factor)
{
    // Half reads a 2x2 block per output pixel, so the source moves 8 bytes per step; Double writes
    // a 2x2 block, so the destination moves 8.
    constexpr int srcStep = Half ? 8 : 4, dstStep = Double ? 8 : 4;
    for (int64_t j = 0; j < h; ++j) {
        // With Half, sx, sy and j are in half-size units, so source row 2 * (sy + j) is read: sy 3
        // and j 1 read row 8 (and row 9 through b).
        const unsigned char *srow = srcData + (size_t)(Half ? 2 * (sy + j) : sy + j) * (size_t)srcStride +
                                    (size_t)(Half ? 2 * sx : sx) * 4;
        // With Double, dx and dy are in half-size destination units, so writing starts at pixel 2
        // * dx of row 2 * (dy + j).
        unsigned char *drow = Double ? pixelAt(dst, 2 * dx, 2 * (dy + j)) : pixelAt(dst, dx, dy + j);
        for (int64_t i = 0; i < w; ++i) {
            const unsigned char *a = srow + (size_t)i * srcStep;
            unsigned char s[4];
            if (Half) {
                const unsigned char *b = a + srcStride;
                for (int k = 0; k < 4; ++k)
                    s[k] = (unsigned char)((a[k] + a[k + 4] + b[k] + b[k + 4]) >> 2);
            } else {
                for (int k = 0; k < 4; ++k)
                    s[k] = a[k];
            }
            // Opaque blending uses factor (0..255) itself as the opacity; otherwise the source
            // alpha is scaled by factor (0..256). Example: alpha 128 and factor 256 give 128.
            const int opacity = Blend ? (Opaque ? factor : (s[3] * factor) >> 8) : 0;
            // 255 is raised to 256 so a fully opaque source lands exactly: (256 * s + 0 * d) >> 8
            // is s, while 255 would leave a trace of d.
            const int q = opacity == 255 ? 256 : opacity;
            for (int block = 0; block < (Double ? 4 : 1); ++block) {
                // Bit 0 of block picks the right-hand pixel of the 2x2 block, bit 1 the row below;
                // without Double only block 0 runs.
                unsigned char *d = drow + (size_t)i * dstStep + (block & 1) * 4 +
                                   (block & 2 ? (size_t)dst->rowstride : 0);
                if (Blend) {
                    // Blending writes only the three colour bytes; the destination's alpha stays
                    // as it was.
                    for (int k = 0; k < 3; ++k)
                        d[k] = (unsigned char)((q * s[k] + (256 - q) * d[k]) >> 8);
                } else {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                    // Opaque without blending stamps factor as every pixel's alpha; copypixels
                    // scales factor by 255 in that case, so alpha 1 writes 255.
                    d[3] = Opaque ? (unsigned char)factor : s[3];
                }
            }
        }
    }
}

// Picks one of four instantiations once per call, so the blend and opaque flags are not tested per
// pixel.
template <bool Half, bool Double>
void copyRectBlend(bool blend, bool opaque, Image *dst, const unsigned char *srcData, int32_t srcStride, int64_t dx,
                   int64_t dy, int64_t w, int64_t h, int64_t sx, int64_t sy, int factor)
{
    if (blend)
        (opaque ? copyRect<Half, Double, true, true> : copyRect<Half, Double, true, false>)(dst, srcData, srcStride, dx, dy, w, h, sx, sy, factor);
    else
        (opaque ? copyRect<Half, Double, false, true> : copyRect<Half, Double, false, false>)(dst, srcData, srcStride, dx, dy, w, h, sx, sy, factor);
}

} // namespace

// ---- the record ---------------------------------------------------------------------------------

t_sketch_native_image *sketch_native_image_new(long width, long height)
{
    // The stride and the whole block must fit the record's 32-bit fields.
    if (width < 1 || height < 1 || width > (INT32_MAX - 15) / 4)
        return nullptr;
    // The stride is rounded up to a multiple of 16 bytes: width 10 gives 40 + 15 = 55, masked to
    // 48. The width test above keeps 4 * width + 15 within INT32_MAX.
    const int64_t stride = (4 * (int64_t)width + 15) & ~(int64_t)15;
    // Keeps stride * height, the block size, within INT32_MAX.
    if (height > INT32_MAX / stride)
        return nullptr;
    // The record is cleared, so platform stays null when no surface can be made; the record is
    // still usable for every pixel operation.
    auto *x = static_cast<Image *>(sysmem_newptrclear(sizeof(Image)));
    if (!x)
        return nullptr;
    // The pixel block is not cleared; its content is undefined until a clear or a copy writes it.
    x->data = static_cast<unsigned char *>(sysmem_newptr((t_ptr_size)(stride * height)));
    if (!x->data) {
        sysmem_freeptr(x);
        return nullptr;
    }
    x->width = (int32_t)width;
    x->height = (int32_t)height;
    x->rowstride = (int32_t)stride;
    x->planes = 4;
    x->bits = 8;
    x->reserved = 0;
    // The toolkit's ARGB image has the same byte order (blue, green, red, alpha); the memory stays
    // the record's, so the image is given no free function.
    if (t_jsurface *s = jgraphics_image_surface_create_for_data(x->data, JGRAPHICS_FORMAT_ARGB, width, height,
                                                                stride, nullptr, nullptr)) {
        // A juce::Image copy refers to the same pixel data, so it outlives the surface destroyed
        // on the next line.
        x->platform = new juce::Image(*jgraphics_image_from_surface(s));
        jgraphics_surface_destroy(s);
    }
    return x;
}

void sketch_native_image_free(t_sketch_native_image *x)
{
    if (!x)
        return;
    // Deleting a null platform pointer does nothing. The platform image goes before the block it
    // draws on is freed.
    delete static_cast<juce::Image *>(x->platform);
    sysmem_freeptr(x->data);
    sysmem_freeptr(x);
}

juce::Image *sketch_native_image_getjuceimage(t_sketch_native_image *x)
{
    return x ? static_cast<juce::Image *>(x->platform) : nullptr;
}

// A null record reports -1 for width and height but 0 for the stride.
long sketch_native_image_getwidth(const t_sketch_native_image *x) { return x ? x->width : -1; }
long sketch_native_image_getheight(const t_sketch_native_image *x) { return x ? x->height : -1; }
long sketch_native_image_getrowstride(const t_sketch_native_image *x) { return x ? x->rowstride : 0; }
unsigned char *sketch_native_image_getdata(const t_sketch_native_image *x) { return x ? x->data : nullptr; }
long sketch_native_image_getformat(void) { return 0; }

// ---- single pixels and clears -------------------------------------------------------------------

long sketch_native_image_getpixelchar(const t_sketch_native_image *x, long px, long py, unsigned char *rgba)
{
    if (!hasMemory(x) || !inside(x, px, py) || !rgba)
        return -1;
    const unsigned char *p = pixelAt(x, px, py);
    // The record stores blue, green, red, alpha; the caller's array is red, green, blue, alpha, so
    // bytes 0 and 2 swap.
    rgba[0] = p[2];
    rgba[1] = p[1];
    rgba[2] = p[0];
    rgba[3] = p[3];
    return 0;
}

long sketch_native_image_setpixelchar(t_sketch_native_image *x, long px, long py, const unsigned char *rgba)
{
    if (!hasMemory(x) || !inside(x, px, py) || !rgba)
        return -1;
    unsigned char *p = pixelAt(x, px, py);
    // The same swap as in getpixelchar, in the other direction.
    p[0] = rgba[2];
    p[1] = rgba[1];
    p[2] = rgba[0];
    p[3] = rgba[3];
    return 0;
}

long sketch_native_image_getpixelfloat(const t_sketch_native_image *x, long px, long py, float *rgba)
{
    unsigned char c[4];
    if (!rgba || sketch_native_image_getpixelchar(x, px, py, c) != 0)
        return -1;
    for (int k = 0; k < 4; ++k)
        rgba[k] = (float)c[k] / 255.0f;
    return 0;
}

long sketch_native_image_setpixelfloat(t_sketch_native_image *x, long px, long py, const float *rgba)
{
    if (!rgba)
        return -1;
    const unsigned char c[4] = {floatToByte(rgba[0]), floatToByte(rgba[1]), floatToByte(rgba[2]),
                                floatToByte(rgba[3])};
    return sketch_native_image_setpixelchar(x, px, py, c);
}

long sketch_native_image_clearchar(t_sketch_native_image *x, unsigned char r, unsigned char g, unsigned char b,
                                   unsigned char a)
{
    if (!hasMemory(x))
        return -1;
    // The fill pixel is built in storage order (blue first) once and copied into each pixel.
    const unsigned char pixel[4] = {b, g, r, a};
    for (int32_t y = 0; y < x->height; ++y) {
        // Each row starts at its own stride offset; the padding bytes past width * 4 are left
        // untouched.
        unsigned char *p = pixelAt(x, 0, y);
        for (int32_t i = 0; i < x->width; ++i)
            std::memcpy(p + (size_t)i * 4, pixel, 4);
    }
    return 0;
}

long sketch_native_image_clearfloat(t_sketch_native_image *x, float r, float g, float b, float a)
{
    return sketch_native_image_clearchar(x, floatToByte(r), floatToByte(g), floatToByte(b), floatToByte(a));
}

long sketch_native_image_clearchannelchar(t_sketch_native_image *x, long channel, unsigned char value)
{
    // Channels are storage offsets: 0 blue, 1 green, 2 red, 3 alpha, as channel_sym2int maps them.
    if (!hasMemory(x) || channel < 0 || channel > 3)
        return -1;
    for (int32_t y = 0; y < x->height; ++y) {
        unsigned char *p = pixelAt(x, 0, y) + channel;
        for (int32_t i = 0; i < x->width; ++i)
            p[(size_t)i * 4] = value;
    }
    return 0;
}

long sketch_native_image_clearchannelfloat(t_sketch_native_image *x, long channel, float value)
{
    return sketch_native_image_clearchannelchar(x, channel, floatToByte(value));
}

// ---- rectangles ---------------------------------------------------------------------------------

long sketch_native_image_copypixels(t_sketch_native_image *dst, const t_sketch_native_image *src, long flags,
                                    long dx, long dy, long width, double alpha, long height, long sx, long sy)
{
    if (!hasMemory(dst) || !hasMemory(src))
        return -1;
    const bool half = (flags & SKETCH_NATIVE_COPY_SRC_HALF) != 0;
    // Half takes precedence: with both scaling flags set, only the source is halved.
    const bool dbl = !half && (flags & SKETCH_NATIVE_COPY_DST_DOUBLE) != 0;
    const bool blend = (flags & SKETCH_NATIVE_COPY_BLEND) != 0;
    const bool opaque = (flags & SKETCH_NATIVE_COPY_OPAQUE) != 0;

    // Logical sizes, in the units the positions are given in.
    const int64_t sw = half ? src->width >> 1 : src->width, sh = half ? src->height >> 1 : src->height;
    // With doubling the destination is addressed in half units: a destination 100 wide holds 50
    // logical columns.
    const int64_t dw = dbl ? dst->width >> 1 : dst->width, dh = dbl ? dst->height >> 1 : dst->height;
    // Sizes beyond any image are cut to one (the clip below cuts them further).
    int64_t w = width < 1 ? sw : std::min<int64_t>(width, INT32_MAX);
    int64_t h = height < 1 ? sh : std::min<int64_t>(height, INT32_MAX);
    // A negative source position is raised to 0 rather than shifting the destination.
    int64_t x0 = dx, y0 = dy, x1 = std::max<long>(sx, 0), y1 = std::max<long>(sy, 0);
    // A rectangle wholly outside either image copies nothing and still returns 0.
    if (x0 >= dw || y0 >= dh || x1 >= sw || y1 >= sh || x0 + w <= 0 || y0 + h <= 0)
        return 0;
    // A negative destination position cuts off the part left of the image and moves the source
    // start by the same amount: dx -3, w 10, sx 2 become x0 0, w 7, x1 5.
    if (x0 < 0) {
        w += x0;
        x1 -= x0;
        x0 = 0;
    }
    if (y0 < 0) {
        h += y0;
        y1 -= y0;
        y0 = 0;
    }
    // Cuts the width to what remains in both images: dw 50, x0 45, sw 100, x1 5 and w 20 give
    // min(20, 5, 95) = 5.
    w = std::min({w, dw - x0, sw - x1});
    h = std::min({h, dh - y0, sh - y1});
    if (w <= 0 || h <= 0)
        return 0;

    double level = std::clamp(alpha, 0.0, 1.0);
    // std::clamp passes NaN through unchanged, so NaN needs its own test.
    if (!(level == level))
        level = 0.0;
    // Opaque gives an alpha byte 0..255, otherwise a multiplier 0..256 for the source alpha: alpha
    // 0.5 gives 127 and 128.
    const int factor = (int)(level * (opaque ? 255.0 : 256.0));

    // A copy within one image reads a snapshot of it, so the result does not depend on the order
    // in which overlapping pixels are visited.
    const unsigned char *srcData = src->data;
    std::vector<unsigned char> snapshot;
    // The data-pointer test also catches two records that share one pixel block.
    if (src == dst || src->data == dst->data) {
        snapshot.assign(src->data, src->data + (size_t)src->rowstride * (size_t)src->height);
        srcData = snapshot.data();
    }
    // With no flags each row is a straight memcpy.
    if (!half && !dbl && !blend && !opaque) {
        for (int64_t j = 0; j < h; ++j)
            std::memcpy(pixelAt(dst, x0, y0 + j), srcData + (size_t)(y1 + j) * (size_t)src->rowstride + (size_t)x1 * 4,
                        (size_t)w * 4);
        return 0;
    }
    if (half)
        copyRectBlend<true, false>(blend, opaque, dst, srcData, src->rowstride, x0, y0, w, h, x1, y1, factor);
    else if (dbl)
        copyRectBlend<false, true>(blend, opaque, dst, srcData, src->rowstride, x0, y0, w, h, x1, y1, factor);
    else
        copyRectBlend<false, false>(blend, opaque, dst, srcData, src->rowstride, x0, y0, w, h, x1, y1, factor);
    return 0;
}

// ---- channels -----------------------------------------------------------------------------------

long sketch_native_image_copychannel(t_sketch_native_image *dst, const t_sketch_native_image *src, long flags,
                                     long dstchannel, long srcchannel, double alpha)
{
    // Here a channel out of 0..3 is an error (-1); adjustchannel instead returns 0 for it.
    if (!hasMemory(dst) || !hasMemory(src) || dstchannel < 0 || dstchannel > 3 || srcchannel < 0 || srcchannel > 3)
        return -1;
    const bool blend = (flags & SKETCH_NATIVE_CHANNEL_BLEND) != 0;
    const bool invert = (flags & SKETCH_NATIVE_CHANNEL_INVERT) != 0;
    // The blend factor's alpha is limited to 0..1: beyond it the sum leaves the byte range.
    double level = std::clamp(alpha, 0.0, 1.0);
    if (!(level == level))
        level = 0.0;
    // m runs 0..256, so alpha 1 gives 256 and blending then writes v exactly.
    const int m = (int)(level * 256.0);
    // Only the top-left area both images cover is processed, so images of different sizes are
    // accepted.
    const int32_t w = std::min(dst->width, src->width), h = std::min(dst->height, src->height);
    for (int32_t y = 0; y < h; ++y) {
        const unsigned char *s = pixelAt(src, 0, y) + srcchannel;
        unsigned char *d = pixelAt(dst, 0, y) + dstchannel;
        for (int32_t i = 0; i < w; ++i) {
            // Inversion happens before blending, so the blend mixes the inverted value.
            const int v = invert ? 255 - s[(size_t)i * 4] : s[(size_t)i * 4];
            unsigned char &out = d[(size_t)i * 4];
            // Example: m 128, v 200 and out 100 give (25600 + 12800) >> 8 = 150.
            out = blend ? (unsigned char)((m * v + (256 - m) * out) >> 8) : (unsigned char)v;
        }
    }
    return 0;
}

long sketch_native_image_adjustchannel(t_sketch_native_image *x, long channel, double scale, double offset)
{
    if (!hasMemory(x))
        return -1;
    // A channel out of 0..3 leaves the image unchanged yet returns 0.
    if (channel < 0 || channel > 3)
        return 0;
    // k is the scale in fixed point with 8 fraction bits and add the offset in bytes: scale 0.5
    // and offset 0.1 give k 128 and add 25 (25.5 truncated).
    const int64_t k = limitedInt(scale * 256.0), add = limitedInt(offset * 255.0);
    for (int32_t y = 0; y < x->height; ++y) {
        unsigned char *p = pixelAt(x, 0, y) + channel;
        for (int32_t i = 0; i < x->width; ++i) {
            unsigned char &v = p[(size_t)i * 4];
            // Continuing the example, byte 200 becomes (128 * 200 >> 8) + 25 = 125; results are
            // clamped to 0..255.
            v = (unsigned char)std::clamp<int64_t>(((k * v) >> 8) + add, 0, 255);
        }
    }
    return 0;
}

// ---- flips and transpose ------------------------------------------------------------------------

long sketch_native_image_flip(t_sketch_native_image *x, long horizontal, long vertical)
{
    if (!hasMemory(x))
        return -1;
    const size_t rowBytes = (size_t)x->width * 4;
    if (horizontal)
        for (int32_t y = 0; y < x->height; ++y) {
            unsigned char *row = pixelAt(x, 0, y);
            // The loop stops when a meets b, so the middle pixel of an odd width stays in place
            // and a width of 1 swaps nothing.
            for (int32_t a = 0, b = x->width - 1; a < b; ++a, --b) {
                unsigned char t[4];
                std::memcpy(t, row + (size_t)a * 4, 4);
                std::memcpy(row + (size_t)a * 4, row + (size_t)b * 4, 4);
                std::memcpy(row + (size_t)b * 4, t, 4);
            }
        }
    if (vertical) {
        // One row-sized buffer serves every vertical swap.
        std::vector<unsigned char> t(rowBytes);
        for (int32_t a = 0, b = x->height - 1; a < b; ++a, --b) {
            std::memcpy(t.data(), pixelAt(x, 0, a), rowBytes);
            std::memcpy(pixelAt(x, 0, a), pixelAt(x, 0, b), rowBytes);
            std::memcpy(pixelAt(x, 0, b), t.data(), rowBytes);
        }
    }
    return 0;
}

long sketch_native_image_swapxy(t_sketch_native_image *dst, const t_sketch_native_image *src)
{
    if (!hasMemory(dst) || !hasMemory(src))
        return -1;
    // Transposing an image into itself reads a snapshot of it.
    const unsigned char *srcData = src->data;
    std::vector<unsigned char> snapshot;
    if (src == dst || src->data == dst->data) {
        snapshot.assign(src->data, src->data + (size_t)src->rowstride * (size_t)src->height);
        srcData = snapshot.data();
    }
    // Source column sx becomes destination row sx, so only the part that fits both images is
    // copied: a 10x4 source into a 3x8 destination copies 8 columns by 3 rows.
    const int32_t xs = std::min(src->width, dst->height), ys = std::min(src->height, dst->width);
    for (int32_t sy = 0; sy < ys; ++sy)
        for (int32_t sx = 0; sx < xs; ++sx)
            std::memcpy(pixelAt(dst, sy, sx), srcData + (size_t)sy * (size_t)src->rowstride + (size_t)sx * 4, 4);
    return 0;
}

long sketch_native_image_channel_sym2int(t_symbol *s)
{
    if (s == gensym("red"))
        return 2;
    if (s == gensym("green"))
        return 1;
    if (s == gensym("blue"))
        return 0;
    if (s == gensym("alpha"))
        return 3;
    // Any other symbol, including a null one, gives -1, the value the channel operations reject or
    // ignore.
    return -1;
}

// ---- from the toolkit's images ------------------------------------------------------------------

t_sketch_native_image *sketch_native_image_newfromjuceimage(const juce::Image &image)
{
    // An invalid (null) image yields no record.
    if (!image.isValid())
        return nullptr;
    t_sketch_native_image *x = sketch_native_image_new(image.getWidth(), image.getHeight());
    if (!x)
        return nullptr;
    const juce::Image::BitmapData bits(image, juce::Image::BitmapData::readOnly);
    const auto format = bits.pixelFormat;
    for (int y = 0; y < x->height; ++y) {
        const unsigned char *s = bits.getLinePointer(y);
        unsigned char *d = pixelAt(x, 0, y);
        for (int i = 0; i < x->width; ++i, s += bits.pixelStride, d += 4) {
            // The toolkit's ARGB images hold premultiplied colours.
            if (format == juce::Image::ARGB) {
                // Premultiplied blue, green, red, alpha: each colour back to straight alpha.
                const unsigned a = s[3];
                for (int k = 0; k < 3; ++k)
                    d[k] = a ? (unsigned char)std::min(255u, (s[k] * 255u + a / 2) / a) : 0;
                d[3] = (unsigned char)a;
            } else if (format == juce::Image::RGB) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            } else {
                d[0] = d[1] = d[2] = 255;
                d[3] = s[0];
            }
        }
    }
    return x;
}

t_sketch_native_image *sketch_native_image_newfromjsurface(t_jsurface *surface)
{
    // A surface with no image yields a null record.
    const juce::Image *image = jgraphics_image_from_surface(surface);
    return image ? sketch_native_image_newfromjuceimage(*image) : nullptr;
}
