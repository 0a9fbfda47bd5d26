// Patterns and sources painted into image surfaces, surfaces over caller pixels, pixel access,
// scrolling, device offsets and drawing one surface into a context.
#include <cstring>
#include <vector>

#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"
#include "tests/support/test_kernel.h"

namespace jgraphics_pattern_test {

namespace {

using PatternTest = GraphicsTest;

// A context on a fresh cleared surface of w x h.
struct Canvas {
    // The surface is owned by the Canvas and destroyed after its context.
    t_jsurface *s;
    t_jgraphics *g;
    Canvas(int w, int h) : s(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, w, h)), g(jgraphics_create(s)) {}
    ~Canvas()
    {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    // Reads the packed ARGB value at a pixel, so colour and alpha are checked in one compare.
    juce::uint32 at(int x, int y) const { return argbAt(s, x, y); }
};

TEST_F(PatternTest, PatternTypesAndExtendModes)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 2, 2);
    // type and extend are the values each creator is expected to report.
    struct Case {
        t_jpattern *p;
        long type, extend;
    } cases[] = {
        {jgraphics_pattern_create_rgba(1, 0, 0, 1), 0, 0},
        {jgraphics_pattern_create_for_surface(s), 1, 0},
        {jgraphics_pattern_create_linear(0, 0, 10, 0), 2, 3},
        {jgraphics_pattern_create_radial(0, 0, 1, 0, 0, 5), 3, 3},
    };
    for (auto &c : cases) {
        EXPECT_EQ(jgraphics_pattern_get_type(c.p), c.type);
        EXPECT_EQ(jgraphics_pattern_get_extend(c.p), c.extend) << "type " << c.type;
        // Setting extend 1 must stick for every pattern type.
        jgraphics_pattern_set_extend(c.p, 1);
        EXPECT_EQ(jgraphics_pattern_get_extend(c.p), 1);
        // Only the surface pattern reports a surface; the others answer null.
        EXPECT_EQ(jgraphics_pattern_get_surface(c.p), c.type == 1 ? s : nullptr);
        // Referencing returns the same pointer and raises the count to 2, so one destroy leaves 1
        // and the second frees it.
        EXPECT_EQ(jgraphics_pattern_reference(c.p), c.p);
        jgraphics_pattern_destroy(c.p);
        EXPECT_EQ(c.p->refcount, 1);
        jgraphics_pattern_destroy(c.p);
    }
    // The surface pattern's hold on s was released when the pattern was destroyed, leaving only
    // the creator's reference.
    EXPECT_EQ(s->refcount, 1);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(jgraphics_pattern_get_surface(nullptr), nullptr);
    jgraphics_pattern_translate(nullptr, 1, 1); // ignored
}

TEST_F(PatternTest, PatternMatrixAppends)
{
    t_jpattern *p = jgraphics_pattern_create_rgba(0, 0, 0, 1);
    // Later operations apply before the earlier ones: scaling by 2 after a translate of 10 doubles
    // the translation to 20.
    jgraphics_pattern_translate(p, 10, 0);
    jgraphics_pattern_scale(p, 2, 2);
    t_jmatrix m;
    jgraphics_pattern_get_matrix(p, &m);
    EXPECT_EQ(m.x0, 20.);
    EXPECT_EQ(m.xx, 2.);
    jgraphics_pattern_identity_matrix(p);
    // A rotation of 0 must leave the identity unchanged, so the appended translate gives x0 1, y0
    // 2, xx 1.
    jgraphics_pattern_rotate(p, 0);
    t_jmatrix t;
    jgraphics_matrix_init_translate(&t, 1, 2);
    jgraphics_pattern_transform(p, &t);
    jgraphics_pattern_get_matrix(p, &m);
    EXPECT_EQ(m.x0, 1.);
    EXPECT_EQ(m.y0, 2.);
    EXPECT_EQ(m.xx, 1.);
    jgraphics_pattern_set_matrix(p, &t);
    jgraphics_pattern_destroy(p);
}

TEST_F(PatternTest, SolidColoursAreLimitedWhenPainted)
{
    Canvas c(4, 4);
    // The pattern stores the channels unclamped (red 2, blue -1); painting clamps them to 255,
    // 0x80 and 0, giving 0xffff8000.
    jgraphics_set_source_rgba(c.g, 2, 0.5, -1, 1);
    auto *solid = dynamic_cast<t_jpattern_solid *>(c.g->state->source);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->red, 2.);
    EXPECT_EQ(solid->blue, -1.);
    jgraphics_paint(c.g);
    EXPECT_EQ(c.at(2, 2), 0xffff8000u);
    EXPECT_EQ(c.g->state->currentcolour.getARGB(), 0xffff8000u);
    // A colour stop on a solid pattern must not change what it paints.
    jgraphics_pattern_add_color_stop_rgba(solid, 0.5, 0, 0, 1, 1); // ignored by a solid pattern
    jgraphics_paint(c.g);
    EXPECT_EQ(c.at(2, 2), 0xffff8000u);
}

TEST_F(PatternTest, AlphaOfOneOperationDoesNotStick)
{
    Canvas c(4, 4);
    jgraphics_set_source_rgb(c.g, 0, 0, 1);
    // Half alpha on this one paint gives 128; the following full paint over the cleared surface
    // must be fully opaque.
    jgraphics_paint_with_alpha(c.g, 0.5);
    EXPECT_EQ(c.s->image.getPixelAt(1, 1).getAlpha(), 128);
    jgraphics_image_surface_clear(c.s, 0, 0, 4, 4);
    EXPECT_EQ(c.at(1, 1), 0u);
    jgraphics_paint(c.g);
    EXPECT_EQ(c.at(1, 1), 0xff0000ffu);
}

TEST_F(PatternTest, SettingTheSameSourceChangesNoCount)
{
    Canvas c(2, 2);
    t_jpattern *p = jgraphics_pattern_create_rgba(0, 1, 0, 1);
    // The count goes from 1, the creator's, to 2 with the context's reference; setting the same
    // pattern again must not add a third.
    jgraphics_set_source(c.g, p);
    EXPECT_EQ(p->refcount, 2);
    jgraphics_set_source(c.g, p);
    EXPECT_EQ(p->refcount, 2);
    // Setting null drops the context's reference and leaves no source.
    jgraphics_set_source(c.g, nullptr);
    EXPECT_EQ(p->refcount, 1);
    EXPECT_EQ(c.g->state->source, nullptr);
    jgraphics_paint(c.g); // no source: the Graphics' default fill (opaque black)
    EXPECT_EQ(c.at(0, 0), 0xff000000u);
    jgraphics_pattern_destroy(p);
    t_jrgba col = {1, 0, 0, 1};
    jgraphics_set_source_jrgba(c.g, &col);
    // A null colour pointer leaves the red source in place.
    jgraphics_set_source_jrgba(c.g, nullptr); // ignored
    jgraphics_paint(c.g);
    EXPECT_EQ(c.at(0, 0), 0xffff0000u);
}

// A 4 x 4 surface, red at pixel (0, 0) and blue elsewhere.
t_jsurface *markedSurface()
{
    // filledSurface comes from the test fixture.
    t_jsurface *s = filledSurface(4, 4, juce::Colours::blue);
    jgraphics_image_surface_set_pixel(s, 0, 0, {1, 0, 0, 1});
    return s;
}

TEST_F(PatternTest, SourceSurfaceIsPlacedAndTiles)
{
    Canvas c(40, 40);
    t_jsurface *src = markedSurface();
    // The surface is placed at (10, 20) and repeats every 4 pixels, so red appears wherever x is
    // 10 plus a multiple of 4 and y is 20 plus a multiple of 4: (14, 24), (6, 16), (2, 36).
    jgraphics_set_source_surface(c.g, src, 10, 20);
    jgraphics_paint(c.g);
    struct Case {
        int x, y;
        juce::uint32 argb;
    } cases[] = {{10, 20, 0xffff0000}, {11, 20, 0xff0000ff}, {14, 24, 0xffff0000},
                 {6, 16, 0xffff0000},  {13, 23, 0xff0000ff}, {2, 36, 0xffff0000}};
    for (const auto &k : cases)
        EXPECT_EQ(c.at(k.x, k.y), k.argb) << k.x << ", " << k.y;
    jgraphics_surface_destroy(src);
    // The context's source pattern still refers to the surface, so its count stays at 1 after the
    // creator lets go.
    EXPECT_EQ(src->refcount, 1) << "the source pattern still holds it";
}

TEST_F(PatternTest, ChangedPatternMatrixShowsOnTheNextUse)
{
    Canvas c(8, 8);
    t_jsurface *src = markedSurface();
    t_jpattern *p = jgraphics_pattern_create_for_surface(src);
    jgraphics_set_source(c.g, p);
    jgraphics_paint(c.g);
    EXPECT_EQ(c.at(0, 0), 0xffff0000u);
    // The pattern is read again at each paint, so the changed matrix shows on the next paint
    // without setting the source again.
    jgraphics_pattern_translate(p, -1, -1); // user (1, 1) is now the pattern's origin
    jgraphics_paint(c.g);
    EXPECT_EQ(c.at(1, 1), 0xffff0000u);
    EXPECT_EQ(c.at(0, 0), 0xff0000ffu);
    jgraphics_pattern_destroy(p);
    jgraphics_surface_destroy(src);
}

TEST_F(PatternTest, SharedCheckerboard)
{
    Canvas c(8, 8);
    // Must run before asking for a shared pattern.
    jgraphics_init();
    jgraphics_set_source_shared(c.g, 0);
    jgraphics_paint(c.g);
    // Shared pattern 0 alternates black and white per pixel: x + y even is black, so (0, 0) and
    // (7, 7) are black and (1, 0) and (0, 1) are white.
    EXPECT_EQ(c.at(1, 0), 0xffffffffu);
    EXPECT_EQ(c.at(0, 1), 0xffffffffu);
    EXPECT_EQ(c.at(0, 0), 0xff000000u);
    EXPECT_EQ(c.at(7, 7), 0xff000000u);
    nox_test_console_clear();
    // An index that does not exist leaves a message on the console.
    jgraphics_set_source_shared(c.g, 1); // only pattern 0 exists
    EXPECT_TRUE(nox_test_console_contains("no shared pattern 1"));
}

TEST_F(PatternTest, GradientsPaintBetweenTheirStops)
{
    Canvas c(21, 21);
    t_jpattern *lin = jgraphics_pattern_create_linear(0, 0, 20, 0);
    jgraphics_set_source(c.g, lin);
    // A gradient with no stops leaves the surface untouched.
    jgraphics_paint(c.g); // no stops: nothing painted
    EXPECT_EQ(c.at(10, 10), 0u);
    jgraphics_pattern_add_color_stop_rgba(lin, 0, 1, 0, 0, 1);
    jgraphics_paint(c.g); // one stop: that colour
    EXPECT_EQ(c.at(10, 10), 0xffff0000u);
    // Red at x = 0 to blue at x = 20: the ends are nearly pure, as checked by the colour
    // thresholds below.
    jgraphics_pattern_add_color_stop_rgba(lin, 1, 0, 0, 1, 1);
    jgraphics_paint(c.g);
    EXPECT_GT(c.s->image.getPixelAt(0, 5).getRed(), 240);
    EXPECT_GT(c.s->image.getPixelAt(20, 5).getBlue(), 240);
    EXPECT_LT(c.s->image.getPixelAt(20, 5).getRed(), 15);
    jgraphics_pattern_destroy(lin);

    // Concentric circles of radius 5 and 10: inside the inner circle is the first stop's colour.
    t_jpattern *rad = jgraphics_pattern_create_radial(10, 10, 5, 10, 10, 10);
    jgraphics_pattern_add_color_stop_rgba(rad, 0, 1, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(rad, 1, 0, 0, 1, 1);
    jgraphics_set_source(c.g, rad);
    jgraphics_paint(c.g);
    EXPECT_EQ(c.at(10, 10), 0xffff0000u);
    EXPECT_EQ(c.at(13, 10), 0xffff0000u);
    const auto mid = c.s->image.getPixelAt(17, 10); // 7.5 from the centre: half way from 5 to 10
    EXPECT_NEAR(mid.getBlue(), 128, 16);
    EXPECT_GT(c.s->image.getPixelAt(20, 10).getBlue(), 230);
    jgraphics_pattern_destroy(rad);

    // Stops inside the range: the colours before the first and after the last are theirs.
    t_jpattern *mid2 = jgraphics_pattern_create_linear(0, 0, 20, 0);
    // The stops are added out of order; the colour before 0.2 is red and after 0.8 is blue, so x =
    // 1 (about 0.08) is red and x = 19 (about 0.98) is blue.
    jgraphics_pattern_add_color_stop_rgba(mid2, 0.8, 0, 0, 1, 1);
    jgraphics_pattern_add_color_stop_rgba(mid2, 0.2, 1, 0, 0, 1);
    jgraphics_set_source(c.g, mid2);
    jgraphics_paint(c.g);
    EXPECT_EQ(c.at(1, 1), 0xffff0000u);
    EXPECT_EQ(c.at(19, 1), 0xff0000ffu);
    jgraphics_pattern_destroy(mid2);
}

TEST_F(PatternTest, SurfacesInMemory)
{
    // A 0 x 0 request comes back as a 1 x 1 ARGB surface rather than null.
    t_jsurface *s = jgraphics_image_surface_create(0, 0, 0);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 1);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 1);
    EXPECT_EQ(s->image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ(jgraphics_surface_reference(s), s);
    // The reference raised the count to 2, so two destroys are needed.
    jgraphics_surface_destroy(s);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(jgraphics_surface_reference(nullptr), nullptr);
    jgraphics_surface_destroy(nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(nullptr), 0);

    struct Case {
        long format;
        juce::Image::PixelFormat juce;
    } formats[] = {{0, juce::Image::ARGB}, {1, juce::Image::RGB}, {2, juce::Image::SingleChannel}, {7, juce::Image::SingleChannel}};
    for (const auto &f : formats) {
        t_jsurface *t = jgraphics_image_surface_create(f.format, 3, 2);
        EXPECT_EQ(t->image.getFormat(), f.juce) << f.format;
        jgraphics_surface_destroy(t);
    }
    nox_test_console_clear();
    // A negative width gives null and a console message.
    EXPECT_EQ(jgraphics_image_surface_create(0, -1, 4), nullptr);
    EXPECT_TRUE(nox_test_console_contains("negative size"));
}

// Sum of the values passed to the free function, reset before each surface.
int g_freed = 0;
void countFree(void *arg)
{
    // arg points at the test's int of 1, so g_freed counts the calls.
    g_freed += *static_cast<int *>(arg);
}

TEST_F(PatternTest, SurfaceOverCallerPixels)
{
    struct Case {
        long format;
        int pixelstride;
    } cases[] = {{0, 4}, {1, 3}, {2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const int w = 3, h = 2, stride = w * c.pixelstride; // rows packed tight: no slack to read into
        std::vector<unsigned char> pixels((size_t)(stride * h), 0);
        pixels.back() = 0xff; // the last byte: blue of an RGB pixel, alpha otherwise
        int one = 1;
        g_freed = 0;
        // The surface wraps the vector's bytes; countFree with &one is called when the image
        // releases them.
        t_jsurface *s = jgraphics_image_surface_create_for_data(pixels.data(), c.format, w, h, stride, countFree, &one);
        ASSERT_NE(s, nullptr);
        long ls = 0, ps = 0;
        // Locking the 2 x 1 area at (1, 1) returns a pointer one row plus one pixel into the
        // buffer, and reports the caller's line and pixel strides.
        unsigned char *p = jgraphics_image_surface_lockpixels(s, 1, 1, 2, 1, &ls, &ps);
        EXPECT_EQ(ps, c.pixelstride);
        EXPECT_EQ(ls, stride);
        EXPECT_EQ(p, pixels.data() + stride + c.pixelstride);
        jgraphics_image_surface_unlockpixels(s, p);
        t_jrgba last;
        // (2, 1) is the last pixel, whose last byte was set to 0xff.
        jgraphics_image_surface_get_pixel(s, 2, 1, &last);
        EXPECT_EQ(c.format == 1 ? last.red : last.alpha, 1.); // RGB bytes are blue, green, red
        // Drawing into it writes the caller's memory.
        t_jgraphics *g = jgraphics_create(s);
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        jgraphics_paint(g);
        jgraphics_destroy(g);
        // Painting opaque white over the whole surface writes 0xff into the caller's first byte.
        EXPECT_EQ(pixels[0], 0xff);
        jgraphics_surface_destroy(s);
        EXPECT_EQ(g_freed, 1) << "the free function runs when the image dies";
    }
    unsigned char px[8] = {};
    nox_test_console_clear();
    // A width of 2 ARGB pixels needs a line stride of 8; 4 is refused, as is a null data pointer,
    // and both report on the console.
    EXPECT_EQ(jgraphics_image_surface_create_for_data(px, 0, 2, 1, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_for_data(nullptr, 0, 1, 1, 4, nullptr, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("line stride"));
    t_jsurface *s = jgraphics_image_surface_create_for_data(px, 0, 2, 1, 8, nullptr, nullptr); // no free function
    // Copying must work when the surface has no free function.
    juce::Image copy = s->image.createCopy();
    EXPECT_EQ(copy.getWidth(), 2);
    jgraphics_surface_destroy(s);
}

TEST_F(PatternTest, PremultiplyingCallerPixels)
{
    unsigned char px[3 * 4] = {200, 100, 50, 128, 200, 100, 50, 0, 200, 100, 50, 255};
    t_jsurface *s = jgraphics_image_surface_create_for_data_premult(px, 0, 3, 1, 12, nullptr, nullptr);
    // Each ARGB channel is scaled by alpha / 255: 200 x 128 / 255 rounds to 100; alpha 0 zeroes
    // the pixel and alpha 255 leaves it as it was.
    const unsigned char want[12] = {100, 50, 25, 128, 0, 0, 0, 0, 200, 100, 50, 255};
    EXPECT_EQ(std::memcmp(px, want, 12), 0);
    jgraphics_surface_destroy(s);
    unsigned char rgb[3] = {200, 100, 50};
    s = jgraphics_image_surface_create_for_data_premult(rgb, 1, 1, 1, 3, nullptr, nullptr);
    EXPECT_EQ(rgb[0], 200) << "only ARGB is premultiplied";
    jgraphics_surface_destroy(s);
}

TEST_F(PatternTest, LockingOnlyInsideTheImage)
{
    t_jsurface *s = jgraphics_image_surface_create(0, 10, 10);
    struct Case {
        long x, y, w, h;
        bool ok;
    } cases[] = {{0, 0, 10, 10, true}, {9, 9, 1, 1, true},   {5, 5, 6, 1, false}, {-1, 0, 2, 2, false},
                 {0, 10, 1, 1, false}, {0, 0, 11, 1, false}, {3, 3, 0, 0, true},  {0, 0, -1, 2, false}};
    for (const auto &c : cases) {
        const unsigned char *p = jgraphics_image_surface_lockpixels_readonly(s, c.x, c.y, c.w, c.h, nullptr, nullptr);
        EXPECT_EQ(p != nullptr, c.ok) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        // Unlocking is called even when the lock failed and returned null.
        jgraphics_image_surface_unlockpixels_readonly(s, p);
    }
    // A second lock releases the first.
    unsigned char *a = jgraphics_image_surface_lockpixels(s, 0, 0, 2, 2, nullptr, nullptr);
    unsigned char *b = jgraphics_image_surface_lockpixels(s, 1, 0, 2, 2, nullptr, nullptr);
    // Both locks start on row 0, one pixel apart, 4 bytes in ARGB.
    EXPECT_EQ(b, a + 4);
    b[0] = 7;
    jgraphics_image_surface_unlockpixels(s, b);
    jgraphics_image_surface_unlockpixels(s, b); // nothing locked: nothing happens
    EXPECT_EQ(jgraphics_image_surface_lockpixels(nullptr, 0, 0, 1, 1, nullptr, nullptr), nullptr);
    // This lock is left held, so the surface is destroyed while locked.
    jgraphics_image_surface_lockpixels(s, 0, 0, 1, 1, nullptr, nullptr);
    jgraphics_surface_destroy(s); // destroyed while locked
}

TEST_F(PatternTest, PixelsReadWriteAndClear)
{
    t_jsurface *s = jgraphics_image_surface_create(0, 4, 4);
    // Channels are clamped to bytes: 1.2 reads back 1, 0.5 becomes 128 / 255, -0.3 becomes 0.
    jgraphics_image_surface_set_pixel(s, 1, 2, {1.2, 0.5, -0.3, 1});
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, 1, 2, &c);
    EXPECT_EQ(c.red, 1.);
    EXPECT_EQ(c.green, 128. / 255.);
    EXPECT_EQ(c.blue, 0.);
    // A pixel outside the surface reads as transparent black.
    jgraphics_image_surface_get_pixel(s, 9, 9, &c); // outside: transparent black
    EXPECT_EQ(c.alpha, 0.);
    jgraphics_image_surface_set_pixel(s, -1, 0, {1, 1, 1, 1}); // outside: ignored
    jgraphics_image_surface_clear(s, 0, 0, 4, 4);
    jgraphics_image_surface_get_pixel(s, 1, 2, &c);
    EXPECT_EQ(c.alpha, 0.);
    jgraphics_image_surface_clear(nullptr, 0, 0, 1, 1);
    jgraphics_surface_destroy(s);
}

TEST_F(PatternTest, ScrollingAnswersTheExposedStrip)
{
    t_jsurface *s = jgraphics_image_surface_create(0, 100, 100);
    jgraphics_image_surface_set_pixel(s, 3, 0, {1, 0, 0, 1});
    jgraphics_image_surface_set_pixel(s, 3, 89, {0, 0, 1, 1});
    t_jpath *exposed = nullptr;
    // Scrolling down by 10 moves (3, 0) to (3, 10) and (3, 89) to (3, 99), and the exposed path
    // covers the top 10 rows.
    jgraphics_image_surface_scroll(s, 0, 0, 100, 100, 0, 10, &exposed);
    ASSERT_NE(exposed, nullptr);
    EXPECT_EQ(jgraphics_juce_path_from_path(exposed)->getBounds(), juce::Rectangle<float>(0, 0, 100, 10));
    EXPECT_EQ(argbAt(s, 3, 10), 0xffff0000u);
    EXPECT_EQ(argbAt(s, 3, 99), 0xff0000ffu);
    jgraphics_path_destroy(exposed);
    // Scrolling right by 5 moves the red pixel from (3, 10) to (8, 10).
    jgraphics_image_surface_scroll(s, 0, 0, 100, 100, 5, 0, nullptr); // no path asked for
    EXPECT_EQ(argbAt(s, 8, 10), 0xffff0000u);
    // A null surface is ignored.
    jgraphics_image_surface_scroll(nullptr, 0, 0, 1, 1, 1, 1, &exposed);
    jgraphics_surface_destroy(s);
}

TEST_F(PatternTest, DeviceOffsetMovesTheOriginOnce)
{
    Canvas c(20, 20);
    t_jsurface *dot = filledSurface(1, 1, juce::Colours::red);
    jgraphics_surface_set_device_offset(c.s, 5, 5);
    // Setting the same offset twice leaves 5, not 10.
    jgraphics_surface_set_device_offset(c.s, 5, 5);
    double x = 0, y = 0;
    jgraphics_surface_get_device_offset(c.s, &x, &y);
    EXPECT_EQ(x, 5.);
    // Either out-pointer may be null, and a null surface is ignored.
    jgraphics_surface_get_device_offset(c.s, nullptr, &y);
    jgraphics_surface_get_device_offset(nullptr, &x, &y);
    // The 1 x 1 dot lands at (5, 5), so the offset is applied once, not twice.
    jgraphics_image_surface_draw_fast(c.g, dot);
    EXPECT_EQ(c.at(5, 5), 0xffff0000u);
    EXPECT_EQ(c.at(10, 10), 0u);
    jgraphics_surface_destroy(dot);
}

TEST_F(PatternTest, DrawingASurfaceUsesOnlyTheCorners)
{
    t_jsurface *src = filledSurface(4, 4, juce::Colours::red);
    struct Case {
        // Each case applies a transform, draws the whole 4 x 4 red source into dest, and checks
        // one pixel inside the result and one just outside.
        const char *why;
        void (*apply)(t_jgraphics *);
        t_rect dest;
        int inX, inY, outX, outY;
    } cases[] = {
        {"plain", [](t_jgraphics *) {}, {2, 2, 4, 4}, 5, 5, 6, 6},
        {"stretched", [](t_jgraphics *) {}, {2, 2, 8, 4}, 9, 5, 10, 5},
        {"translated", [](t_jgraphics *g) { jgraphics_translate(g, 10, 0); }, {2, 2, 4, 4}, 12, 2, 11, 2},
        // A quarter turn maps the corners to (-2, 2) and (-6, 6): an axis-aligned image between them.
        {"rotated", [](t_jgraphics *g) { jgraphics_translate(g, 20, 0); jgraphics_rotate(g, M_PI / 2); }, {2, 2, 4, 4}, 15, 3, 13, 3},
    };
    for (const auto &c : cases) {
        Canvas k(30, 30);
        c.apply(k.g);
        // Alpha 1 draws the image opaque; the half-alpha colour below gives alpha about 128.
        jgraphics_set_source_rgba(k.g, 0, 0, 0, 1); // the current colour carries the opacity
        jgraphics_image_surface_draw(k.g, src, {0, 0, 4, 4}, c.dest);
        EXPECT_EQ(k.at(c.inX, c.inY), 0xffff0000u) << c.why;
        EXPECT_EQ(k.at(c.outX, c.outY), 0u) << c.why;
    }
    Canvas half(8, 8);
    jgraphics_set_source_rgba(half.g, 0, 0, 0, 0.5);
    jgraphics_image_surface_draw(half.g, src, {0, 0, 4, 4}, {0, 0, 4, 4});
    EXPECT_NEAR(half.s->image.getPixelAt(1, 1).getAlpha(), 128, 1);
    // A null surface is ignored.
    jgraphics_image_surface_draw(half.g, nullptr, {0, 0, 4, 4}, {0, 0, 4, 4});
    jgraphics_surface_destroy(src);
}

} // namespace

}  // namespace jgraphics_pattern_test
