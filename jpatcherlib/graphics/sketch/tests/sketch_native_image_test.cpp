// The native image: sizes and strides, single pixels, clears, the rectangle copy under every flag
// set, the channel operations, flips, the transpose and conversion from the toolkit's images.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/sketch/sketch_native_image.h"
#include "tests/support/test_kernel.h"

namespace {

// Fields in the byte order of the image memory: blue, green, red, alpha.
struct Px {
    int b, g, r, a;
};

// Each image made through image() is recorded in made and freed in TearDown. A null from a failed
// new is recorded too, and freeing null does nothing.
class NativeImageTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
    void TearDown() override
    {
        for (auto *x : made)
            sketch_native_image_free(x);
    }

    // A w x h image with every pixel set to one colour (bytes blue, green, red, alpha).
    t_sketch_native_image *image(long w, long h, Px fill = {0, 0, 0, 0})
    {
        t_sketch_native_image *x = sketch_native_image_new(w, h);
        EXPECT_NE(x, nullptr);
        made.push_back(x);
        for (long y = 0; y < h; ++y)
            for (long i = 0; i < w; ++i)
                set(x, i, y, fill);
        return x;
    }
    static void set(t_sketch_native_image *x, long px, long py, Px p)
    {
        // Writes straight into memory at rowstride bytes per row and 4 per pixel, bypassing the
        // pixel functions under test.
        unsigned char *d = x->data + py * x->rowstride + px * 4;
        d[0] = (unsigned char)p.b;
        d[1] = (unsigned char)p.g;
        d[2] = (unsigned char)p.r;
        d[3] = (unsigned char)p.a;
    }
    static Px at(const t_sketch_native_image *x, long px, long py)
    {
        const unsigned char *d = x->data + py * x->rowstride + px * 4;
        return {d[0], d[1], d[2], d[3]};
    }
    static std::vector<unsigned char> bytes(const t_sketch_native_image *x)
    {
        // The whole buffer, row padding included, so an untouched image compares equal byte for
        // byte.
        return {x->data, x->data + (size_t)x->rowstride * (size_t)x->height};
    }

    std::vector<t_sketch_native_image *> made;
};

bool operator==(Px a, Px b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }
std::ostream &operator<<(std::ostream &os, Px p)
{
    return os << "(b " << p.b << " g " << p.g << " r " << p.r << " a " << p.a << ")";
}

TEST_F(NativeImageTest, SizesStridesAndRefusedSizes)
{
    struct Row {
        // The stride is w * 4 rounded up to a multiple of 16: width 5 gives 20, rounded to 32, and
        // width 9 gives 36, rounded to 48.
        long w, h, stride; // stride 0: refused (null)
    } rows[] = {
        {1, 1, 16}, {4, 1, 16}, {5, 1, 32}, {8, 3, 32}, {9, 2, 48},
        {0, 1, 0}, {1, 0, 0}, {-3, 2, 0},
        // The stride itself would pass 32 bits.
        {(INT32_MAX - 15) / 4 + 1, 1, 0}, {LONG_MAX, 1, 0},
        // height x stride would pass 32 bits (4096 x 2^20 = 2^32).
        {1024, 1L << 20, 0}, {1, INT32_MAX, 0},
    };
    for (const Row &r : rows) {
        t_sketch_native_image *x = sketch_native_image_new(r.w, r.h);
        if (!r.stride) {
            EXPECT_EQ(x, nullptr) << r.w << " x " << r.h;
            continue;
        }
        ASSERT_NE(x, nullptr) << r.w << " x " << r.h;
        EXPECT_EQ(sketch_native_image_getrowstride(x), r.stride) << r.w;
        EXPECT_EQ(sketch_native_image_getwidth(x), r.w);
        EXPECT_EQ(sketch_native_image_getheight(x), r.h);
        EXPECT_EQ(x->planes, 4);
        EXPECT_EQ(x->bits, 8);
        // The platform image lies over the same memory.
        juce::Image *img = sketch_native_image_getjuceimage(x);
        ASSERT_NE(img, nullptr);
        const juce::Image::BitmapData bits(*img, juce::Image::BitmapData::readOnly);
        EXPECT_EQ(bits.data, x->data);
        EXPECT_EQ(bits.lineStride, r.stride);
        EXPECT_EQ(img->getWidth(), r.w);
        sketch_native_image_free(x);
    }
    // Null answers -1 for both sides.
    EXPECT_EQ(sketch_native_image_getwidth(nullptr), -1);
    EXPECT_EQ(sketch_native_image_getheight(nullptr), -1);
    // Freeing null does nothing.
    sketch_native_image_free(nullptr);
}

TEST_F(NativeImageTest, PixelsByTheFloatRuleAndOutsideThePicture)
{
    t_sketch_native_image *x = image(3, 2);
    const float colour[4] = {1, 0.5f, 0, 2};
    ASSERT_EQ(sketch_native_image_setpixelfloat(x, 1, 1, colour), 0);
    // The float rule truncates 0.5 * 255 to 127 and clamps 2 to 255, stored as blue, green, red,
    // alpha.
    EXPECT_EQ(at(x, 1, 1), (Px{0, 127, 255, 255}));
    float back[4] = {};
    ASSERT_EQ(sketch_native_image_getpixelfloat(x, 1, 1, back), 0);
    EXPECT_NEAR(back[0], 1.0, 1e-3);
    // 127 / 255 gives about 0.498.
    EXPECT_NEAR(back[1], 0.498, 1e-3);
    EXPECT_NEAR(back[2], 0.0, 1e-3);
    EXPECT_NEAR(back[3], 1.0, 1e-3);

    // Below 0 and NaN store 0.
    const float odd[4] = {-0.5f, NAN, 0.25f, 1};
    ASSERT_EQ(sketch_native_image_setpixelfloat(x, 0, 0, odd), 0);
    // 0.25 * 255 = 63.75 truncates to 63 in blue, while -0.5 and NaN store 0.
    EXPECT_EQ(at(x, 0, 0), (Px{63, 0, 0, 255}));

    unsigned char rgba[4] = {9, 8, 7, 6};
    ASSERT_EQ(sketch_native_image_setpixelchar(x, 2, 0, rgba), 0);
    // setpixelchar takes red, green, blue, alpha and stores the reverse colour order.
    EXPECT_EQ(at(x, 2, 0), (Px{7, 8, 9, 6}));
    unsigned char got[4] = {};
    ASSERT_EQ(sketch_native_image_getpixelchar(x, 2, 0, got), 0);
    EXPECT_EQ(std::memcmp(got, rgba, 4), 0);

    const std::vector<unsigned char> before = bytes(x);
    // Past the right edge, above, left of, below, and a width that cannot be reached. Each is
    // refused, and neither the image nor the output array changes.
    const long outside[][2] = {{3, 0}, {0, -1}, {-1, 0}, {0, 2}, {LONG_MAX, 0}};
    for (const auto &p : outside) {
        float kept[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        EXPECT_EQ(sketch_native_image_setpixelfloat(x, p[0], p[1], colour), -1) << p[0] << "," << p[1];
        EXPECT_EQ(sketch_native_image_getpixelfloat(x, p[0], p[1], kept), -1);
        EXPECT_EQ(kept[0], 0.1f);
        EXPECT_EQ(kept[3], 0.4f);
    }
    EXPECT_EQ(bytes(x), before);
    EXPECT_EQ(sketch_native_image_setpixelfloat(nullptr, 0, 0, colour), -1);
}

TEST_F(NativeImageTest, ClearsAndChannelClears)
{
    t_sketch_native_image *x = image(5, 2);
    ASSERT_EQ(sketch_native_image_clearfloat(x, 1, 0.5f, 0, 1), 0);
    EXPECT_EQ(at(x, 4, 1), (Px{0, 127, 255, 255}));
    ASSERT_EQ(sketch_native_image_clearchannelfloat(x, 3, 0.2f), 0);
    // 0.2 * 255 = 51 in alpha, and the other channels are kept.
    EXPECT_EQ(at(x, 0, 0), (Px{0, 127, 255, 51}));
    ASSERT_EQ(sketch_native_image_clearchannelchar(x, 0, 9), 0);
    EXPECT_EQ(at(x, 4, 1), (Px{9, 127, 255, 51}));
    const std::vector<unsigned char> before = bytes(x);
    // Channel numbers outside 0..3 answer -1 and change nothing.
    EXPECT_EQ(sketch_native_image_clearchannelchar(x, -1, 1), -1);
    EXPECT_EQ(sketch_native_image_clearchannelchar(x, 4, 1), -1);
    EXPECT_EQ(bytes(x), before);
    EXPECT_EQ(sketch_native_image_clearchar(nullptr, 1, 2, 3, 4), -1);
}

TEST_F(NativeImageTest, CopyToANegativePositionTakesTheColumnsThatStayInside)
{
    t_sketch_native_image *src = image(4, 1);
    for (int i = 0; i < 4; ++i)
        set(src, i, 0, {i * 10, i * 10, i * 10, 255});
    t_sketch_native_image *dst = image(8, 3, {1, 1, 1, 1});
    // The whole source placed at x = -2: source columns 0 and 1 fall off, and columns 2 and 3 land
    // at 0 and 1. The rest of the destination, and every row below the one-row source, keeps its
    // fill.
    ASSERT_EQ(sketch_native_image_copypixels(dst, src, 0, -2, 0, 0, 1.0, 0, 0, 0), 0);
    EXPECT_EQ(at(dst, 0, 0), (Px{20, 20, 20, 255}));
    EXPECT_EQ(at(dst, 1, 0), (Px{30, 30, 30, 255}));
    EXPECT_EQ(at(dst, 2, 0), (Px{1, 1, 1, 1}));
    EXPECT_EQ(at(dst, 0, 1), (Px{1, 1, 1, 1}));
}

// Source 2 x 2 with colours 0, 255 / 255, 255 (all three bytes alike) and alpha 128 over a 4 x 4
// destination of colour 100, alpha 50; the whole source at (0, 0) with alpha 1.
TEST_F(NativeImageTest, CopyUnderEveryFlagSet)
{
    // Each flag bit acts on its own in the table. Bit 1 halves the source, so (0,0) gets the
    // truncated mean (0 + 255 + 255 + 255) / 4 = 191. Bit 2 doubles it. Bit 4 blends while the
    // destination keeps alpha 50: colour 0 at alpha 128 over 100 gives 50, 255 gives 177, and the
    // halved 191 gives 145.
    struct Row {
        long flags;
        Px expect[5]; // at (0,0), (1,0), (1,1), (2,0), (3,3)
    };
    const Px old{100, 100, 100, 50};
    auto c = [](int v, int a) { return Px{v, v, v, a}; };
    const Row rows[] = {
        {0, {c(0, 128), c(255, 128), c(255, 128), old, old}},
        {1, {c(191, 128), old, old, old, old}},
        {2, {c(0, 128), c(0, 128), c(0, 128), c(255, 128), c(255, 128)}},
        {3, {c(191, 128), old, old, old, old}}, // both scalings: the half-size source wins
        {4, {c(50, 50), c(177, 50), c(177, 50), old, old}},
        {5, {c(145, 50), old, old, old, old}},
        {6, {c(50, 50), c(50, 50), c(50, 50), c(177, 50), c(177, 50)}},
        {8, {c(0, 255), c(255, 255), c(255, 255), old, old}},
        {9, {c(191, 255), old, old, old, old}},
        {10, {c(0, 255), c(0, 255), c(0, 255), c(255, 255), c(255, 255)}},
        {12, {c(0, 50), c(255, 50), c(255, 50), old, old}},
        {13, {c(191, 50), old, old, old, old}},
        {14, {c(0, 50), c(0, 50), c(0, 50), c(255, 50), c(255, 50)}},
    };
    const long probes[5][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 3}};
    for (const Row &r : rows) {
        t_sketch_native_image *src = image(2, 2, c(255, 128));
        set(src, 0, 0, c(0, 128));
        t_sketch_native_image *dst = image(4, 4, old);
        ASSERT_EQ(sketch_native_image_copypixels(dst, src, r.flags, 0, 0, 0, 1.0, 0, 0, 0), 0);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(at(dst, probes[k][0], probes[k][1]), r.expect[k]) << "flags " << r.flags << " probe " << k;
    }
}

TEST_F(NativeImageTest, BlendKeepsTransparentSourcesOutAndClipsAtTheEdges)
{
    // Flag 8 clear: a source of alpha 0 changes nothing.
    t_sketch_native_image *src = image(3, 3, {200, 10, 30, 0});
    t_sketch_native_image *dst = image(4, 4, {1, 2, 3, 4});
    std::vector<unsigned char> before = bytes(dst);
    ASSERT_EQ(sketch_native_image_copypixels(dst, src, 4, 0, 0, 0, 1.0, 0, 0, 0), 0);
    EXPECT_EQ(bytes(dst), before);
    // Alpha beyond 1 counts as 1, NaN as 0.
    ASSERT_EQ(sketch_native_image_copypixels(dst, src, 12, 0, 0, 0, NAN, 0, 0, 0), 0);
    EXPECT_EQ(bytes(dst), before);
    ASSERT_EQ(sketch_native_image_copypixels(dst, src, 12, 0, 0, 0, 7.0, 0, 0, 0), 0);
    // Alpha 7 counts as 1: the colour comes over while the destination keeps its alpha of 4.
    EXPECT_EQ(at(dst, 0, 0), (Px{200, 10, 30, 4}));

    // Rectangles that reach past an edge are cut there; those wholly outside copy nothing.
    t_sketch_native_image *small = image(4, 2, {0, 0, 0, 0});
    for (int i = 0; i < 4; ++i)
        set(src, i % 3, i / 3, {i + 1, 0, 0, 255});
    before = bytes(small);
    // Each row gives the destination and source positions: at the destination's width, at its
    // height, from the source's width, far enough left that a 3-wide source misses, and LONG_MIN.
    const long nothing[][4] = {{4, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {-3, 0, 0, 0}, {0, -3, 0, 0},
                               {LONG_MIN, 0, 0, 0}};
    for (const auto &n : nothing) {
        EXPECT_EQ(sketch_native_image_copypixels(small, src, 0, n[0], n[1], 0, 1.0, 0, n[2], n[3]), 0);
        EXPECT_EQ(bytes(small), before) << n[0] << "," << n[1] << " from " << n[2] << "," << n[3];
    }
    // An oversized rectangle from source x = -5 to destination (2,1) is cut down. Source column 0
    // lands at column 2, column 1 at column 3, and column 1 of the destination is untouched.
    ASSERT_EQ(sketch_native_image_copypixels(small, src, 0, 2, 1, LONG_MAX, 1.0, 100, -5, 0), 0);
    EXPECT_EQ(at(small, 2, 1), (Px{1, 0, 0, 255}));
    EXPECT_EQ(at(small, 3, 1), (Px{2, 0, 0, 255}));
    EXPECT_EQ(at(small, 1, 1), (Px{0, 0, 0, 0}));
    EXPECT_EQ(sketch_native_image_copypixels(nullptr, src, 0, 0, 0, 0, 1, 0, 0, 0), -1);
    EXPECT_EQ(sketch_native_image_copypixels(small, nullptr, 0, 0, 0, 0, 1, 0, 0, 0), -1);
}

TEST_F(NativeImageTest, CopyWithinOneImageReadsTheImageAsItWas)
{
    t_sketch_native_image *x = image(4, 1);
    for (int i = 0; i < 4; ++i)
        set(x, i, 0, {i, 0, 0, 255});
    // Shifts three pixels right by one within the same image. Values 0,1,2,3 become 0,0,1,2 rather
    // than smearing 0 across the row.
    ASSERT_EQ(sketch_native_image_copypixels(x, x, 0, 1, 0, 3, 1.0, 1, 0, 0), 0);
    EXPECT_EQ(at(x, 1, 0).b, 0);
    EXPECT_EQ(at(x, 2, 0).b, 1);
    EXPECT_EQ(at(x, 3, 0).b, 2);
}

TEST_F(NativeImageTest, ChannelCopyBlendInvertAndAdjust)
{
    struct Row {
        long flags;
        double alpha;
        int expect; // destination red after copying source blue 200 over red 100
    } rows[] = {
        {0, 1.0, 200}, {16, 1.0, 55}, {4, 0.5, 150}, {4 | 16, 0.5, 77}, {4, 2.0, 200}, {4, -1.0, 100},
    };
    for (const Row &r : rows) {
        t_sketch_native_image *src = image(2, 3, {200, 0, 0, 0});
        t_sketch_native_image *dst = image(3, 2, {0, 0, 100, 7});
        ASSERT_EQ(sketch_native_image_copychannel(dst, src, r.flags, 2, 0, r.alpha), 0);
        EXPECT_EQ(at(dst, 1, 1).r, r.expect) << "flags " << r.flags << " alpha " << r.alpha;
        // The source is 2 wide and the destination 3 wide, so only the overlap is written.
        EXPECT_EQ(at(dst, 2, 1).r, 100) << "outside the smaller width";
        EXPECT_EQ(at(dst, 1, 1).a, 7);
    }
    t_sketch_native_image *x = image(2, 2, {200, 0, 0, 0});
    // Channel 4 or -1, or a null source, answers -1.
    EXPECT_EQ(sketch_native_image_copychannel(x, x, 0, 4, 0, 1), -1);
    EXPECT_EQ(sketch_native_image_copychannel(x, x, 0, 0, -1, 1), -1);
    EXPECT_EQ(sketch_native_image_copychannel(x, nullptr, 0, 0, 0, 1), -1);

    struct Adjust {
        long channel;
        double scale, offset;
        int expect; // blue, from 200
    } adjust[] = {
        {0, 0.5, 0.1, 125}, {0, 2.0, 0.0, 255}, {0, 1.0, -1.0, 0}, {0, -1.0, 0.0, 0},
        {0, 1e300, 0.0, 255}, {0, NAN, 0.0, 0}, {5, 0.0, 0.0, 200}, {-1, 0.0, 0.0, 200},
    };
    for (const Adjust &a : adjust) {
        set(x, 1, 1, {200, 0, 0, 0});
        EXPECT_EQ(sketch_native_image_adjustchannel(x, a.channel, a.scale, a.offset), 0);
        EXPECT_EQ(at(x, 1, 1).b, a.expect) << a.scale << " " << a.offset << " channel " << a.channel;
    }
    EXPECT_EQ(sketch_native_image_adjustchannel(nullptr, 0, 1, 0), -1);
}

TEST_F(NativeImageTest, FlipsAndTranspose)
{
    t_sketch_native_image *x = image(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 3; ++i)
            set(x, i, y, {i, y, 0, 0});
    // Flags 1 and 0 mirror the columns only, so (0,0) takes what (2,0) held.
    ASSERT_EQ(sketch_native_image_flip(x, 1, 0), 0);
    EXPECT_EQ(at(x, 0, 0), (Px{2, 0, 0, 0}));
    EXPECT_EQ(at(x, 1, 0), (Px{1, 0, 0, 0}));
    EXPECT_EQ(at(x, 2, 2), (Px{0, 2, 0, 0}));
    // Flags 0 and 1 then mirror the rows.
    ASSERT_EQ(sketch_native_image_flip(x, 0, 1), 0);
    EXPECT_EQ(at(x, 0, 0), (Px{2, 2, 0, 0}));
    EXPECT_EQ(at(x, 0, 1), (Px{2, 1, 0, 0}));
    EXPECT_EQ(sketch_native_image_flip(nullptr, 1, 1), -1);

    // 3 wide, 2 high into 2 wide, 3 high: every pixel lands mirrored on the diagonal.
    t_sketch_native_image *src = image(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 3; ++i)
            set(src, i, y, {i, y, 9, 9});
    t_sketch_native_image *dst = image(2, 3);
    ASSERT_EQ(sketch_native_image_swapxy(dst, src), 0);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(at(dst, y, i), at(src, i, y));
    // Into a smaller destination only the part both hold; into itself as if from a copy.
    t_sketch_native_image *tiny = image(1, 1);
    ASSERT_EQ(sketch_native_image_swapxy(tiny, src), 0);
    EXPECT_EQ(at(tiny, 0, 0), at(src, 0, 0));
    t_sketch_native_image *sq = image(2, 2);
    set(sq, 1, 0, {1, 0, 0, 0});
    set(sq, 0, 1, {2, 0, 0, 0});
    // Transposing in place swaps (1,0) and (0,1) without losing either value.
    ASSERT_EQ(sketch_native_image_swapxy(sq, sq), 0);
    EXPECT_EQ(at(sq, 1, 0).b, 2);
    EXPECT_EQ(at(sq, 0, 1).b, 1);
    EXPECT_EQ(sketch_native_image_swapxy(sq, nullptr), -1);
}

TEST_F(NativeImageTest, ChannelNames)
{
    const std::pair<const char *, long> names[] = {
        {"red", 2}, {"green", 1}, {"blue", 0}, {"alpha", 3}, {"luminance", -1}, {"", -1}, {"Red", -1}};
    for (const auto &n : names)
        EXPECT_EQ(sketch_native_image_channel_sym2int(gensym(n.first)), n.second) << n.first;
}

TEST_F(NativeImageTest, FromToolkitImagesWithStraightAlpha)
{
    juce::Image argb(juce::Image::ARGB, 2, 1, true);
    argb.setPixelAt(0, 0, juce::Colour::fromRGBA(200, 100, 0, 128));
    argb.setPixelAt(1, 0, juce::Colour::fromRGBA(10, 20, 30, 0));
    // The toolkit's ARGB images are premultiplied, so the conversion back to straight alpha may be
    // off by one in colour.
    t_sketch_native_image *x = sketch_native_image_newfromjuceimage(argb);
    ASSERT_NE(x, nullptr);
    made.push_back(x);
    const Px p = at(x, 0, 0);
    EXPECT_NEAR(p.r, 200, 1);
    EXPECT_NEAR(p.g, 100, 1);
    EXPECT_EQ(p.b, 0);
    EXPECT_EQ(p.a, 128);
    // A fully transparent pixel keeps alpha 0.
    EXPECT_EQ(at(x, 1, 0).a, 0);

    juce::Image rgb(juce::Image::RGB, 1, 2, true);
    rgb.setPixelAt(0, 1, juce::Colour::fromRGB(1, 2, 3));
    t_sketch_native_image *y = sketch_native_image_newfromjuceimage(rgb);
    ASSERT_NE(y, nullptr);
    made.push_back(y);
    // An RGB image without alpha comes over opaque, with its colour bytes in blue, green, red
    // order.
    EXPECT_EQ(at(y, 0, 1), (Px{3, 2, 1, 255}));
    // An empty toolkit image gives null.
    EXPECT_EQ(sketch_native_image_newfromjuceimage(juce::Image()), nullptr);

    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB, 3, 2);
    t_sketch_native_image *z = sketch_native_image_newfromjsurface(s);
    ASSERT_NE(z, nullptr);
    made.push_back(z);
    EXPECT_EQ(sketch_native_image_getwidth(z), 3);
    // A surface in RGB format also comes over opaque.
    EXPECT_EQ(at(z, 2, 1).a, 255);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(sketch_native_image_newfromjsurface(nullptr), nullptr);
}

} // namespace
