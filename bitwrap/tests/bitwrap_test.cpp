// The resampler: its kernels and start-up tables, exact reproduction and exact positions, refusals
// that leave the destination alone, clamping, kernels of the caller's, edge mirroring for sources
// smaller than the kernel, and the descriptor accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bitwrap/bitwrap.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

namespace {

// A bitmap of 4 planes of bytes with rows padded to `pad` extra bytes.
struct Bitmap {
    std::vector<unsigned char> bytes;
    t_bitwrap desc{};

    // The descriptor gets rowbytes w * 4 + pad, planecount 4 and bitdepth 8. For example,
    // Bitmap(5, 4, 12) gives rows of 32 bytes and 129 bytes in all.
    Bitmap(int w, int h, int pad = 0, unsigned char fill = 0)
        : bytes((size_t)(w * 4 + pad) * (size_t)h + 1, fill)
    {
        bitwrap_set(&desc, bytes.data(), w, h, w * 4 + pad, 4, 8);
    }
    unsigned char &at(int x, int y, int plane = 0)
    {
        // Indexes by desc.rowbytes, so changing the descriptor's stride also moves where at reads.
        // The flip test changes a copy so that at keeps the top-down layout.
        return bytes[(size_t)y * (size_t)desc.rowbytes + (size_t)x * 4 + (size_t)plane];
    }
    // Every plane of pixel (x, y) := v.
    void set(int x, int y, unsigned char v)
    {
        for (int p = 0; p < 4; ++p)
            at(x, y, p) = v;
    }
};

class BitwrapTest : public ::testing::Test {
protected:
    // Runs before every test, so the tables that KernelsAndTheirStartUpTables frees with
    // bitwrap_quit are made again for the tests after it.
    void SetUp() override
    {
        nox_test_boot();
        bitwrap_init();
    }
};

// Takes the entry count from the allocator's block size. The box kernel's support of 0.5 gives n =
// 8192, so 8193 doubles.
size_t entries(const double *table) { return sysmem_ptrsize((void *)table) / sizeof(double); }

TEST_F(BitwrapTest, KernelsAndTheirStartUpTables)
{
    struct Row {
        t_bitwrap_kernel fn;
        double support;
        size_t entries;
        double at0, atHalf, at1;
    } rows[] = {
        {bitwrap_box_filter, 0.5, 8193, 1, 1, 0},
        {bitwrap_triangle_filter, 1, 16385, 1, 0.5, 0},
        {bitwrap_bell_filter, 1.5, 24577, 0.75, 0.5, 0.125},
        {bitwrap_bspline_filter, 2, 32769, 2.0 / 3, 23.0 / 48, 1.0 / 6},
        {bitwrap_mitchell_filter, 2, 32769, 16.0 / 18, 0.5347222222222222, 1.0 / 18},
        {bitwrap_lanczos3_filter, 3, 49153, 1, 0.6079271018540267, 0},
        {bitwrap_filter_filter, 1, 16385, 1, 0.5, 0},
    };
    // For each kernel, the lookup answers 0 with its support. The table's first entry is the
    // kernel at 0 and its last (index n) the kernel at the full support. The at1 column is checked
    // at -1, and values just past the support or NaN must weigh 0.
    for (const Row &r : rows) {
        double support = -1, *table = nullptr;
        EXPECT_EQ(bitwrap_filter_support(r.fn, &support, &table), 0);
        EXPECT_EQ(support, r.support);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(entries(table), r.entries);
        EXPECT_DOUBLE_EQ(table[0], r.fn(0));
        EXPECT_DOUBLE_EQ(table[r.entries - 1], r.fn(r.support));
        EXPECT_NEAR(r.fn(0), r.at0, 1e-12);
        EXPECT_NEAR(r.fn(0.5), r.atHalf, 1e-12) << r.support;
        EXPECT_NEAR(r.fn(-1), r.at1, 1e-12) << r.support;
        EXPECT_EQ(r.fn(r.support + 0.01), 0.0);
        EXPECT_EQ(r.fn(NAN), 0.0);
    }
    // Together with the box row's fn(0.5) = 1, this shows the box kernel counts +0.5 inside and
    // -0.5 outside.
    EXPECT_EQ(bitwrap_box_filter(-0.5), 0.0);
    EXPECT_EQ(bitwrap_filter_default(), bitwrap_mitchell_filter);
    EXPECT_EQ(bitwrap_sinc(0), 1.0);
    EXPECT_NEAR(bitwrap_sinc(0.5), 2 / M_PI, 1e-12);

    // Shut-down frees the tables; the resampler then refuses the seven kernels.
    bitwrap_quit();
    // Preset to a non-null value so the check below sees the lookup write null.
    double support = 0, *table = (double *)1;
    bitwrap_filter_support(bitwrap_lanczos3_filter, &support, &table);
    EXPECT_EQ(table, nullptr);
    Bitmap src(2, 2, 0, 9), dst(2, 2, 0, 1);
    // A known kernel ignores the support argument of 0. With its table freed, the call answers -1
    // and the destination keeps its fill of 1.
    EXPECT_EQ(bitwrap_interp(&src.desc, &dst.desc, bitwrap_triangle_filter, 0), -1);
    EXPECT_EQ(dst.at(0, 0), 1);
    bitwrap_quit(); // twice is harmless
}

TEST_F(BitwrapTest, TablesOfOtherKernels)
{
    // A lambda without captures converts to t_bitwrap_kernel. Support 0.25 gives n = 16384 * 0.25
    // = 4096, so 4097 entries, the last being the kernel at 0.25.
    auto half = [](double) { return 0.5; };
    double *t = bitwrap_kernelgen(half, 0.25);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(entries(t), 4097u);
    EXPECT_EQ(t[4096], 0.5);
    // Tables of other kernels belong to the caller, who frees them.
    sysmem_freeptr(t);
    // Zero, negative, NaN, infinite and 128 (twice the maximum) supports all give no table.
    for (double bad : {0.0, -1.0, (double)NAN, (double)INFINITY, BITWRAP_MAX_SUPPORT * 2})
        EXPECT_EQ(bitwrap_kernelgen(half, bad), nullptr) << bad;
    EXPECT_EQ(bitwrap_kernelgen(nullptr, 1), nullptr);
    // An unknown kernel leaves the preset support of 7 alone and nulls the table.
    double support = 7, *table = (double *)1;
    EXPECT_EQ(bitwrap_filter_support(half, &support, &table), 1);
    EXPECT_EQ(support, 7);
    EXPECT_EQ(table, nullptr);
}

TEST_F(BitwrapTest, SameSizeTriangleReproducesTheSource)
{
    // Padded rows, and a bottom-up destination (negative row stride), still reproduce exactly.
    Bitmap src(5, 4, 12);
    // Values wrap at 256 on the cast. Every plane holds a different value, so a mixed-up plane
    // shows.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int p = 0; p < 4; ++p)
                src.at(x, y, p) = (unsigned char)(x * 53 + y * 31 + p * 17);
    Bitmap dst(5, 4, 4);
    // At the same size under the triangle, each destination pixel falls on a source pixel, where
    // the kernel is 1, and neighbours one pixel away weigh 0. The bytes therefore copy exactly
    // despite strides of 32 and 24.
    ASSERT_EQ(bitwrap_interp(&src.desc, &dst.desc, bitwrap_triangle_filter, 0), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int p = 0; p < 4; ++p)
                ASSERT_EQ(dst.at(x, y, p), src.at(x, y, p)) << x << "," << y << " plane " << p;

    Bitmap flipped(5, 4);
    t_bitwrap up = flipped.desc;
    // The copy points at the last of the 4 rows of 20 bytes (offset 60) with stride -20.
    // Destination row y thus lands in flipped row 3 - y, while flipped.at still reads top-down.
    up.data = flipped.bytes.data() + 3 * 20;
    up.rowbytes = -20;
    ASSERT_EQ(bitwrap_interp(&src.desc, &up, bitwrap_triangle_filter, 0), 0);
    EXPECT_EQ(flipped.at(2, 3, 1), src.at(2, 0, 1));
    EXPECT_EQ(flipped.at(4, 0, 3), src.at(4, 3, 3));
}

TEST_F(BitwrapTest, RefusalsLeaveTheDestinationAlone)
{
    // Each row changes one thing from an otherwise valid 2 x 2 to 3 x 3 call.
    auto flat = [](double) { return 1.0; };
    struct Row {
        const char *what;
        int srcPlanes, dstPlanes, srcDepth, dstDepth;
        t_bitwrap_kernel kernel;
        double support;
        int dstWidth, dstRowbytes;
        bool nullData;
    } rows[] = {
        {"plane count 3", 3, 3, 8, 8, bitwrap_mitchell_filter, 0, 3, 12, false},
        {"plane counts differ", 4, 3, 8, 8, bitwrap_mitchell_filter, 0, 3, 12, false},
        {"bit depths differ", 4, 4, 8, 16, bitwrap_mitchell_filter, 0, 3, 12, false},
        {"no kernel", 4, 4, 8, 8, nullptr, 0, 3, 12, false},
        {"other kernel, no support", 4, 4, 8, 8, flat, 0, 3, 12, false},
        {"other kernel, NaN support", 4, 4, 8, 8, flat, NAN, 3, 12, false},
        {"other kernel, support too wide", 4, 4, 8, 8, flat, 1e9, 3, 12, false},
        {"rows shorter than the width", 4, 4, 8, 8, bitwrap_mitchell_filter, 0, 3, 8, false},
        {"width 0", 4, 4, 8, 8, bitwrap_mitchell_filter, 0, 0, 12, false},
        {"no memory", 4, 4, 8, 8, bitwrap_mitchell_filter, 0, 3, 12, true},
    };
    for (const Row &r : rows) {
        Bitmap src(2, 2, 0, 200), dst(3, 3, 0, 7);
        src.desc.planecount = r.srcPlanes;
        src.desc.bitdepth = r.srcDepth;
        dst.desc.planecount = r.dstPlanes;
        dst.desc.bitdepth = r.dstDepth;
        dst.desc.width = r.dstWidth;
        // In the short-rows case, rowbytes of 8 is below 3 * 4 = 12.
        dst.desc.rowbytes = r.dstRowbytes;
        // The row named for memory nulls the destination's data pointer, which is refused as a
        // descriptor with no data.
        if (r.nullData)
            dst.desc.data = nullptr;
        const std::vector<unsigned char> before = dst.bytes;
        EXPECT_EQ(bitwrap_interp(&src.desc, &dst.desc, r.kernel, r.support), -1) << r.what;
        EXPECT_EQ(dst.bytes, before) << r.what;
    }
    Bitmap any(1, 1);
    EXPECT_EQ(bitwrap_interp(nullptr, &any.desc, bitwrap_box_filter, 0), -1);
    EXPECT_EQ(bitwrap_interp(&any.desc, nullptr, bitwrap_box_filter, 0), -1);
}

TEST_F(BitwrapTest, EnlargingFourToSevenPlacesColumnsExactly)
{
    // Columns 0, 255, 90, 10 in every row; the rows alike, so rows and columns can be read apart.
    const unsigned char cols[4] = {0, 255, 90, 10};
    // Destination column i reads source position i * 3 / 6 = i / 2. Column 2 is source 1; column 1
    // is 0.5, giving 127.5, rounded to 128; column 3 is 1.5, giving 172.5, rounded to 173; column
    // 6 is source 3. The rows are alike and the triangle's weights here sum to 1, so the vertical
    // pass keeps these values.
    Bitmap src(4, 4), dst(7, 7);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.set(x, y, cols[x]);
    ASSERT_EQ(bitwrap_interp(&src.desc, &dst.desc, bitwrap_triangle_filter, 0), 0);
    for (int y = 0; y < 7; ++y) {
        EXPECT_EQ(dst.at(0, y), 0);
        EXPECT_EQ(dst.at(2, y), 255) << "column 2 sits on source column 1";
        EXPECT_EQ(dst.at(1, y), 128) << "column 1 halfway between 0 and 255, rounded";
        EXPECT_EQ(dst.at(3, y), 173) << "halfway between 255 and 90, rounded";
        EXPECT_EQ(dst.at(6, y), 10);
    }
}

// The 1-D value Lanczos3 gives before clamping, for a one-row source enlarged by two.
double lanczosRaw(const std::vector<int> &row, int i)
{
    // Destination i of 15 maps to source i * 7 / 14 = i / 2. The loop takes every integer tap
    // within 3 of that position: i = 1 gives c = 0.5 and taps -2 to 3, with -2 and -1 mirrored to
    // 2 and 1.
    const double c = i / 2.0;
    double sum = 0;
    for (int j = (int)std::ceil(c - 3); j <= (int)std::floor(c + 3); ++j)
        sum += row[(size_t)bitwrap_mirror(j, (int64_t)row.size())] * bitwrap_lanczos3_filter(c - j);
    return sum;
}

TEST_F(BitwrapTest, LanczosOvershootIsClampedToTheByteRange)
{
    const std::vector<int> row = {0, 0, 0, 255, 255, 255, 0, 0};
    Bitmap src(8, 1), dst(15, 1);
    for (int x = 0; x < 8; ++x)
        src.set(x, 0, (unsigned char)row[(size_t)x]);
    ASSERT_EQ(bitwrap_interp(&src.desc, &dst.desc, bitwrap_lanczos3_filter, 0), 0);
    int below = 0, above = 0;
    for (int i = 0; i < 15; ++i) {
        const double raw = lanczosRaw(row, i);
        // Below -0.5 the rounded value would go negative, so 0 is expected; at 255 or more, 255 is
        // expected. Otherwise the value rounds half up, e.g. 127.5 to 128.
        if (raw < -0.5) {
            ++below;
            EXPECT_EQ(dst.at(i, 0), 0) << i << " raw " << raw;
        } else if (raw >= 255) {
            ++above;
            EXPECT_EQ(dst.at(i, 0), 255) << i << " raw " << raw;
        } else {
            EXPECT_EQ(dst.at(i, 0), (int)(raw + 0.5)) << i;
        }
    }
    // Both clamps must have been hit, proving the row's step edges overshoot in both directions.
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
}

TEST_F(BitwrapTest, OtherKernelsUseTheCallersSupport)
{
    // A kernel of 0.25 everywhere: the support alone decides how many taps it gets (3 or 5).
    auto quarter = [](double) { return 0.25; };
    struct Row {
        double support;
        int expect; // a uniform 100 after both passes: 100 * (taps / 4)^2
    } rows[] = {{1, 56}, {2, 156}, {0.4, 6}};
    // Support 1 gives taps at -1, 0 and 1, so 100 * (3/4)^2 = 56.25, rounded to 56. Support 2
    // gives 5 taps, 156.25 rounded to 156. Support 0.4 reaches only the centre tap, 6.25 rounded
    // to 6. Pixel (2, 2) keeps every tap inside the 5 x 5 source.
    for (const Row &r : rows) {
        Bitmap src(5, 5, 0, 100), dst(5, 5);
        ASSERT_EQ(bitwrap_interp(&src.desc, &dst.desc, quarter, r.support), 0) << r.support;
        EXPECT_EQ(dst.at(2, 2), r.expect) << r.support;
    }
}

TEST_F(BitwrapTest, SourcesSmallerThanTheKernel)
{
    // One pixel: every destination pixel reads it with weight 1, under any kernel.
    for (t_bitwrap_kernel k : {bitwrap_lanczos3_filter, bitwrap_mitchell_filter, bitwrap_box_filter}) {
        // Mirroring in a row of 1 sends every tap to index 0, the one pixel of value 77.
        Bitmap one(1, 1, 0, 77), big(5, 3);
        ASSERT_EQ(bitwrap_interp(&one.desc, &big.desc, k, 0), 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(big.at(x, y, 2), 77);
    }
    // Two pixels wide under Lanczos3: the taps reach past one mirroring and are mirrored again.
    Bitmap two(2, 2), wide(5, 9), narrow(1, 2);
    // Columns 0 and 200 in both rows.
    two.set(0, 0, 0);
    two.set(1, 0, 200);
    two.set(0, 1, 0);
    two.set(1, 1, 200);
    ASSERT_EQ(bitwrap_interp(&two.desc, &wide.desc, bitwrap_lanczos3_filter, 0), 0);
    // The corners of the 5 x 9 destination fall on the source corners. They take the source values
    // exactly, though Lanczos3's taps reach three pixels on each side of a row of two.
    EXPECT_EQ(wide.at(0, 0), 0);
    EXPECT_EQ(wide.at(4, 8), 200);
    // Shrinking to one pixel averages the row: centred on its middle with scale 1 / width.
    ASSERT_EQ(bitwrap_interp(&two.desc, &narrow.desc, bitwrap_box_filter, 0), 0);
    // (0 + 200) / 2 = 100.
    EXPECT_EQ(narrow.at(0, 0), 100);
    Bitmap four(4, 1), single(1, 1);
    const unsigned char v[4] = {0, 100, 200, 100};
    for (int x = 0; x < 4; ++x)
        four.set(x, 0, v[x]);
    ASSERT_EQ(bitwrap_interp(&four.desc, &single.desc, bitwrap_box_filter, 0), 0);
    // (0 + 100 + 200 + 100) / 4 = 100.
    EXPECT_EQ(single.at(0, 0), 100);
}

TEST_F(BitwrapTest, MirroringRepeatsUntilInside)
{
    // The stated rule applied until the index is inside, against the module's shortcut.
    for (int64_t n = 1; n <= 5; ++n)
        for (int64_t j = -40; j <= 40; ++j) {
            // For n = 3, j = 7 goes to 2 * 3 - 7 - 1 = -2, then to 2; j = -4 goes to 4, then to 1.
            int64_t m = j;
            while (n > 1 && (m < 0 || m >= n))
                m = m < 0 ? -m : 2 * n - m - 1;
            // In a row of one, every index reads pixel 0.
            if (n == 1)
                m = 0;
            EXPECT_EQ(bitwrap_mirror(j, n), m) << j << " in " << n;
        }
}

TEST_F(BitwrapTest, OldGraphicsWorldsAreNotSupported)
{
    // Emptied first so the call's post is the only line taken; that post carries a "bug: " prefix.
    nox_test_console_clear();
    EXPECT_EQ(bitwrap_wrap_gworld(nullptr, 1, 2), -1);
    const std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "bug: bitwrap_wrap_gworld: not yet supported on x64");
}

TEST_F(BitwrapTest, DescriptorAccessors)
{
    t_bitwrap b{};
    // Preset so the check below sees bitwrap_set zero it.
    b.reserved[0] = 5;
    unsigned char bytes[4];
    EXPECT_EQ(bitwrap_set(&b, bytes, 1, 2, 16, 4, 8), 0);
    EXPECT_EQ(b.reserved[0], 0);
    EXPECT_EQ(bitwrap_data_get(&b), bytes);
    EXPECT_EQ(bitwrap_rowbytes_get(&b), 16);
    EXPECT_EQ(bitwrap_width_set(&b, 3), 0);
    EXPECT_EQ(bitwrap_height_set(&b, 4), 0);
    EXPECT_EQ(bitwrap_rowbytes_set(&b, 32), 0);
    EXPECT_EQ(bitwrap_planecount_set(&b, 1), 0);
    EXPECT_EQ(bitwrap_bitdepth_set(&b, 16), 0);
    // A null data pointer is accepted; only a null descriptor answers 1.
    EXPECT_EQ(bitwrap_data_set(&b, nullptr), 0);
    EXPECT_EQ(bitwrap_width_get(&b), 3);
    EXPECT_EQ(bitwrap_height_get(&b), 4);
    EXPECT_EQ(bitwrap_rowbytes_get(&b), 32);
    EXPECT_EQ(bitwrap_planecount_get(&b), 1);
    EXPECT_EQ(bitwrap_bitdepth_get(&b), 16);
    EXPECT_EQ(bitwrap_data_get(&b), nullptr);
    // For null descriptors the setters answer 1 and the getters 0 or null.
    EXPECT_EQ(bitwrap_set(nullptr, bytes, 1, 1, 4, 4, 8), 1);
    EXPECT_EQ(bitwrap_width_set(nullptr, 1), 1);
    EXPECT_EQ(bitwrap_bitdepth_set(nullptr, 1), 1);
    EXPECT_EQ(bitwrap_width_get(nullptr), 0);
    EXPECT_EQ(bitwrap_data_get(nullptr), nullptr);
}

} // namespace
