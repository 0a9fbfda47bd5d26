// The image object: creation sizes, taking pictures over from sketches, resampling, chroma
// keying, channels, flips and transposes, reading files, the premultiplied surface, sizes too
// large to allocate, and the named-matrix exchange through a stand-in video extension.
#include <cstdint>
#include <cstdio>
#include <string>

#include <juce_graphics/juce_graphics.h>

#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "bitwrap/bitwrap.h"
#include "jpatcherlib/graphics/sketch/sketch_image.h"
#include "jpatcherlib/graphics/sketch/tests/sketch_fixture.h"
#include "tests/support/test_objects.h"

namespace {

// Collects what is posted while it lives.
struct Posted {
    // Clears the test console, so contains() sees only lines posted after this object was made.
    Posted() { nox_test_console_clear(); }
    // Searches the lines drained so far first, then drains whatever the console holds now. It
    // keeps each new line, so a later call still finds text that an earlier call already took from
    // the console.
    bool contains(const std::string &text)
    {
        for (const auto &l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        for (const auto &l : nox_test_console_take()) {
            lines.push_back(l);
            if (l.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};

// Fixture for image objects: every image made through image() is recorded in images and freed in
// TearDown, so a test that fails an assertion midway still leaves nothing behind.
class SketchImageTest : public SketchTest {
protected:
    void SetUp() override
    {
        SketchTest::SetUp();
        bitwrap_init(); // the resampler's kernel tables, made at start-up in the application
    }
    void TearDown() override
    {
        // Also frees objects pushed into images by hand, as the plain sketch_image made in
        // TakesPicturesOverFromSketches is.
        for (auto *x : images)
            object_free(x);
        SketchTest::TearDown();
    }

    // Creates a sketch_image in the nobox namespace with av as its creation arguments. A null
    // result is not recorded, so TearDown never frees null.
    t_sketch_image *image(std::vector<t_atom> av = {})
    {
        auto *x = static_cast<t_sketch_image *>(
            object_new_typed(gensym("nobox"), gensym("sketch_image"), static_cast<long>(av.size()), av.data()));
        if (x)
            images.push_back(x);
        return x;
    }
    static t_atom L(long v) { return nox_test::L(v); }
    static t_atom F(double v) { return nox_test::F(v); }
    static t_atom S(const char *s) { return nox_test::S(s); }
    static t_atom O(void *o) { return nox_test::O(o); }
    // The return atom starts at 0, so a method that sets no return value reads as 0.
    static long msg(void *x, const char *m, std::vector<t_atom> av = {})
    {
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed(x, gensym(m), static_cast<long>(av.size()), av.data(), &rv);
        return atom_getlong(&rv);
    }
    // The matrix messages answer 0 or -1 as their return value.
    static long mx(t_sketch_image *x, const char *m, const char *name)
    {
        // The method's answer comes back as a pointer and is turned back into an integer, which is
        // how 0 and -1 arrive.
        return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(x, gensym(m), gensym(name))));
    }
    // The bytes start at zero, so a read that writes nothing yields an all-zero pixel.
    // getpixelchar answers red, green, blue, alpha in that order.
    static SketchPx ipx(t_sketch_image *x, long i, long j)
    {
        unsigned char c[4] = {0, 0, 0, 0};
        sketch_native_image_getpixelchar(x->image, i, j, c);
        return {c[0], c[1], c[2], c[3]};
    }
    static void setpx(t_sketch_image *x, long i, long j, int r, int g, int b, int a)
    {
        const unsigned char c[4] = {(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a};
        sketch_native_image_setpixelchar(x->image, i, j, c);
    }
    std::vector<t_sketch_image *> images;
};

// Stepping by 31 visits only the four corners, 0 and 31 on each axis.
TEST_F(SketchImageTest, CreationSizesAndOpaqueBlack)
{
    t_sketch_image *x = image();
    ASSERT_TRUE(x && x->image);
    EXPECT_EQ(x->image->width, 32);
    EXPECT_EQ(x->image->height, 32);
    for (long j = 0; j < 32; j += 31)
        for (long i = 0; i < 32; i += 31) {
            SketchPx p = ipx(x, i, j);
            EXPECT_TRUE(p.r == 0 && p.g == 0 && p.b == 0 && p.a == 255);
        }
    // Zero and negative sizes at creation give a 1 x 1 image rather than none.
    t_sketch_image *y = image({L(0), L(-5)});
    ASSERT_TRUE(y && y->image);
    EXPECT_EQ(y->image->width, 1);
    EXPECT_EQ(y->image->height, 1);
    t_sketch_image *z = image({L(7)});
    // A single creation argument of 7 sets the height to 7.
    EXPECT_EQ(z->height, 7);
}

TEST_F(SketchImageTest, SizesThatOverflowPostAndLeaveNoImage)
{
    t_sketch_image *x = image();
    // Two sizes too large to allocate, then a zero and a negative side. Unlike creation, setting
    // these through the size attribute leaves no image at all.
    const long cases[][2] = {{1L << 30, 1}, {1L << 20, 1L << 20}, {0, 5}, {-1, -1}};
    for (const auto &c : cases) {
        // Made inside the loop so each case checks only what it posts itself.
        Posted cap;
        t_atom av[2] = {L(c[0]), L(c[1])};
        object_attr_setvalueof(x, gensym("size"), 2, av);
        EXPECT_EQ(x->image, nullptr) << c[0] << "x" << c[1];
        EXPECT_TRUE(cap.contains("sketch_image: could not create image"));
        // Every message leaves an object without an image alone.
        msg(x, "swapxy");
        msg(x, "scale", {L(8)});
        msg(x, "flip");
        msg(x, "alphachroma", {F(0), F(1), F(0)});
        EXPECT_EQ(x->image, nullptr);
    }
    // Creation with an impossible size still returns an object, only without an image.
    auto *huge = image({L(1L << 30), L(1L << 30)});
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->image, nullptr);
}

TEST_F(SketchImageTest, TakesPicturesOverFromSketches)
{
    t_sketch *s = red();
    send(s, "clear");
    // One 2x2 memory block with four different reds, and one pixel half transparent.
    const unsigned char r[4][4] = {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {41, 0, 0, 255}};
    for (int k = 0; k < 4; k++)
        sketch_native_image_setpixelchar(s->image, k & 1, k >> 1, r[k]);
    const unsigned char half[4] = {1, 2, 3, 100};
    sketch_native_image_setpixelchar(s->image, 4, 4, half);
    t_sketch_image *x = image({O(s)});
    ASSERT_TRUE(x && x->image);
    EXPECT_EQ(x->image->width, 32);
    EXPECT_EQ(x->image->height, 32);
    SketchPx p = ipx(x, 0, 0);
    // The 2 x 2 block becomes one pixel whose red is the truncated mean: 101 >> 2 = 25.
    EXPECT_EQ(p.r, (10 + 20 + 30 + 41) >> 2);
    for (long j = 0; j < 32; j += 7)
        for (long i = 0; i < 32; i += 5)
            EXPECT_EQ(ipx(x, i, j).a, 255);

    t_sketch *n = red();
    // After nofsaa with 1 the sketch's own image is 32 wide, so its pixels map one to one into the
    // new image.
    object_method(n, gensym("nofsaa"), 1L);
    ASSERT_EQ(n->image->width, 32);
    sketch_native_image_setpixelchar(n->image, 3, 2, half);
    t_sketch_image *y = image({O(n)});
    ASSERT_TRUE(y && y->image);
    EXPECT_EQ(y->image->width, 32);
    p = ipx(y, 3, 2);
    // The half-transparent source pixel arrives with its colour unchanged but alpha 255, so a
    // picture taken from a sketch is opaque.
    EXPECT_TRUE(p.r == 1 && p.g == 2 && p.b == 3 && p.a == 255);

    // From another image the pixel comes as it is; from anything else the result is -1.
    setpx(y, 0, 0, 9, 8, 7, 6);
    t_sketch_image *z = image({O(y)});
    p = ipx(z, 0, 0);
    EXPECT_TRUE(p.r == 9 && p.a == 6);
    // A null source answers -1.
    EXPECT_EQ(sketch_image_fromobject(z, nullptr), -1);
    // A second image, made without the fixture helper and pushed into images so TearDown frees it.
    t_object *other = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("sketch_image"), 0, nullptr));
    images.push_back(reinterpret_cast<t_sketch_image *>(other));
    EXPECT_EQ(sketch_image_fromobject(z, other), 0);
}

TEST_F(SketchImageTest, ScaleClampsAndResamplesCleanly)
{
    const struct {
        std::vector<t_atom> args;
        long w, h;
    } cases[] = {{{L(2)}, 4, 4}, {{L(100)}, 100, 100}, {{L(10), L(6), L(99)}, 10, 6}};
    for (const auto &c : cases) {
        t_sketch_image *x = image();
        msg(x, "clear", {F(0), F(1), F(0)});
        msg(x, "scale", c.args);
        ASSERT_TRUE(x->image);
        EXPECT_EQ(x->image->width, c.w);
        EXPECT_EQ(x->image->height, c.h);
        EXPECT_EQ(x->width, c.w);
        // The centre keeps pure green at every size, so resampling a flat colour adds no tint.
        SketchPx p = ipx(x, c.w / 2, c.h / 2);
        EXPECT_TRUE(p.g == 255 && p.r == 0 && p.a == 255);
    }
    // A single red pixel enlarged to 9 x 9 stays pure red at every sampled point.
    t_sketch_image *one = image({L(1)});
    msg(one, "clear", {F(1), F(0), F(0)});
    msg(one, "scale", {L(9)});
    for (long j = 0; j < 9; j += 4)
        for (long i = 0; i < 9; i += 4) {
            SketchPx p = ipx(one, i, j);
            EXPECT_TRUE(p.r == 255 && p.g == 0 && p.b == 0 && p.a == 255) << i << "," << j;
        }
    t_sketch_image *x = image();
    // scale with no arguments leaves the size unchanged.
    msg(x, "scale");
    EXPECT_EQ(x->image->width, 32);
}

TEST_F(SketchImageTest, AlphaChromaKeysByDistance)
{
    t_sketch_image *x = image({L(4), L(1)});
    // The distances in these comments are the sums of absolute channel differences from the key,
    // e.g. 19 + 19 + 0 = 38.
    setpx(x, 0, 0, 0, 255, 0, 255); // the key
    setpx(x, 1, 0, 255, 0, 0, 255); // d 510
    setpx(x, 2, 0, 19, 236, 0, 255); // d 38
    setpx(x, 3, 0, 10, 245, 0, 255); // d 20, inside the tolerance
    // Key green (0, 1, 0) with 0.1 and 0.1 for tolerance and fade. The key and the pixel at
    // distance 20 end fully transparent, the pixel at 510 stays opaque, and the one at 38 gets the
    // partial alpha 132.
    msg(x, "alphachroma", {F(0), F(1), F(0), F(0.1), F(0.1)});
    EXPECT_EQ(ipx(x, 0, 0).a, 0);
    EXPECT_EQ(ipx(x, 1, 0).a, 255);
    EXPECT_EQ(ipx(x, 2, 0).a, 132);
    EXPECT_EQ(ipx(x, 3, 0).a, 0);
    EXPECT_EQ(ipx(x, 2, 0).r, 19); // colours are left alone
    // Extreme parameters stay defined: no fade means a hard edge.
    msg(x, "alphachroma", {F(2), F(-1), F(1e300), F(-1e300), F(0), F(0.5), F(7)});
    for (long i = 0; i < 4; i++)
        EXPECT_EQ(ipx(x, i, 0).a, 127);
}

TEST_F(SketchImageTest, ChannelsFlipsAndTransposes)
{
    // Pixel (i, j) gets red 10i + j and alpha 100 + 10i + j, so each value names its position.
    t_sketch_image *x = image({L(3), L(2)});
    for (long j = 0; j < 2; j++)
        for (long i = 0; i < 3; i++)
            setpx(x, i, j, int(10 * i + j), 0, 0, int(100 + 10 * i + j));
    // Copies alpha into red within the same image: (2,1) has alpha 121 and (0,0) has 100.
    msg(x, "copychannel", {O(x), S("alpha"), S("red")});
    EXPECT_EQ(ipx(x, 2, 1).r, 121);
    EXPECT_EQ(ipx(x, 0, 0).r, 100);

    // Flags 0 and 1 flip only the rows, so (2,1) moves to (2,0).
    msg(x, "flip", {L(0), L(1)});
    EXPECT_EQ(ipx(x, 2, 0).a, 121);
    EXPECT_EQ(ipx(x, 0, 1).a, 100);

    // Transposes 3 x 2 into 2 x 3. Both the native image and the object's width follow.
    msg(x, "swapxy");
    ASSERT_EQ(x->image->width, 2);
    ASSERT_EQ(x->image->height, 3);
    EXPECT_EQ(x->width, 2);
    EXPECT_EQ(ipx(x, 0, 2).a, 121); // was (2, 0)
    EXPECT_EQ(ipx(x, 1, 0).a, 100); // was (0, 1)

    msg(x, "clearchannel", {S("green"), F(0.5)});
    // 0.5 of 255 truncates to 127.
    EXPECT_EQ(ipx(x, 1, 1).g, 127);
    // An unknown channel name leaves blue at 0.
    msg(x, "clearchannel", {S("purple"), F(1)});
    EXPECT_EQ(ipx(x, 1, 1).b, 0);
    msg(x, "adjustchannel", {S("green"), F(2)});
    // Scaling green by 2 doubles 127 to 254, which stays below the 255 limit.
    EXPECT_EQ(ipx(x, 1, 1).g, 254);
}

TEST_F(SketchImageTest, PixelsAndCopies)
{
    t_sketch_image *x = image({L(4), L(4)});
    // Float components clamp: 2 gives 255, -1 gives 0, and 0.5 truncates to 127.
    msg(x, "setpixel", {L(1), L(2), F(2), F(-1), F(0.5)});
    SketchPx p = ipx(x, 1, 2);
    EXPECT_TRUE(p.r == 255 && p.g == 0 && p.b == 127 && p.a == 255);
    bool answered = false;
    // A pixel outside the 4 x 4 image still answers four values, with alpha 1.0.
    const std::vector<t_atom> out = answer(x, "getpixel", {L(9), L(0)}, &answered);
    ASSERT_TRUE(answered);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(atom_getfloat(&out[3]), 1.0);

    t_sketch_image *y = image({L(4), L(4)});
    msg(y, "copypixels", {O(x)});
    p = ipx(y, 1, 2);
    EXPECT_EQ(p.b, 127);
    // Clearing y before the blend means any red found afterwards came from x.
    msg(y, "clear");
    setpx(x, 0, 0, 200, 0, 0, 0); // transparent: blending leaves the destination
    msg(y, "blendpixels", {O(x), F(1)});
    // The transparent source at (0,0) leaves the destination's 0, while the opaque red at (1,2)
    // comes through as 255.
    EXPECT_EQ(ipx(y, 0, 0).r, 0);
    EXPECT_EQ(ipx(y, 1, 2).r, 255);
    msg(y, "copypixels", {L(3)}); // no object: nothing
}

TEST_F(SketchImageTest, ImageSurfaceIsPremultipliedAndKept)
{
    t_sketch_image *x = image({L(2), L(1)});
    setpx(x, 0, 0, 200, 100, 255, 128);
    setpx(x, 1, 0, 255, 255, 255, 255);
    auto *s = static_cast<t_jsurface *>(object_method(x, gensym("get_image_surface")));
    ASSERT_NE(s, nullptr);
    long ls = 0, ps = 0;
    // Locks the 2 x 1 region for reading. The bytes come in blue, green, red, alpha order, and the
    // lock must be released with the matching unlock.
    const unsigned char *p = jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 2, 1, &ls, &ps);
    ASSERT_NE(p, nullptr);
    // Premultiplied by alpha 128: 200 * 128 >> 8 = 100.
    EXPECT_EQ(p[2], (200 * 128) >> 8);
    EXPECT_EQ(p[1], (100 * 128) >> 8);
    EXPECT_EQ(p[0], (255 * 128) >> 8);
    EXPECT_EQ(p[3], 128);
    // Even the opaque pixel loses one step: 255 * 255 >> 8 = 254.
    EXPECT_EQ(p[6], (255 * 255) >> 8);
    jgraphics_image_surface_unlockpixels_readonly(s, p);
    // The surface is kept through swapxy and answered again.
    msg(x, "swapxy");
    // The same surface pointer comes back after the transpose.
    EXPECT_EQ(object_method(x, gensym("get_image_surface")), s);
    // A rebuild releases it.
    t_atom av[1] = {L(3)};
    // A new size rebuilds the image, and the cached surface is dropped.
    object_attr_setvalueof(x, gensym("size"), 1, av);
    EXPECT_EQ(x->surface, nullptr);
}

TEST_F(SketchImageTest, ReadsFilesWithStraightAlpha)
{
    {
        Posted cap;
        // A missing file posts a message and leaves the object without an image.
        t_sketch_image *x = image({S("no_such_picture_here.png")});
        ASSERT_NE(x, nullptr);
        EXPECT_TRUE(cap.contains("sketch_image: can't find file no_such_picture_here.png"));
        EXPECT_EQ(x->image, nullptr);
    }
    const std::string path = testing::TempDir() + "sketch_image_fixture.png";
    {
        // A 5 x 3 picture with half-transparent red at (0,0) and opaque blue at (4,2), written as
        // PNG through the toolkit.
        juce::Image img(juce::Image::ARGB, 5, 3, true);
        img.setPixelAt(0, 0, juce::Colour::fromRGBA(255, 0, 0, 128));
        img.setPixelAt(4, 2, juce::Colour::fromRGBA(0, 0, 255, 255));
        juce::File f(path);
        // Removes any file left at this path so the stream writes a fresh one.
        f.deleteFile();
        juce::FileOutputStream out(f);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE(png.writeImageToStream(img, out));
    }
    t_sketch_image *x = image();
    msg(x, "read", {S(path.c_str())});
    ASSERT_TRUE(x->image);
    EXPECT_EQ(x->width, 5);
    EXPECT_EQ(x->height, 3);
    SketchPx p = ipx(x, 0, 0);
    // Red may come back a few steps below 255, because the toolkit's ARGB images store
    // premultiplied colour and the conversion back to straight alpha rounds.
    EXPECT_TRUE(p.r >= 250 && p.g == 0 && p.a == 128) << p.r << " " << p.a;
    p = ipx(x, 4, 2);
    EXPECT_TRUE(p.b == 255 && p.a == 255);
    // Bytes that are no picture change nothing.
    const std::string junk = testing::TempDir() + "sketch_image_junk.png";
    juce::File(junk).replaceWithText("not a picture");
    // Unreadable bytes answer -1, and the earlier 5 x 3 picture stays in place.
    EXPECT_EQ(sketch_image_fromfile(x, gensym(junk.c_str())), -1);
    EXPECT_EQ(x->width, 5);
}

// ---- a stand-in for the video extension ----

struct FakeMatrix {
    // Matrix description words indexed by the SKETCH_IMAGE_MINFO_* constants, copied out whole on
    // getinfo.
    int64_t info[SKETCH_IMAGE_MINFO_WORDS] = {};
    std::vector<unsigned char> data;
    long lock = 0;
    // Each row is padded by 8 bytes beyond 4 bytes per pixel, so code that assumes a stride of w *
    // 4 reads the wrong bytes. The data is zeroed to stride * h bytes.
    void shape(const char *type, long w, long h, long planes)
    {
        info[SKETCH_IMAGE_MINFO_TYPE] = reinterpret_cast<int64_t>(gensym(type));
        info[SKETCH_IMAGE_MINFO_DIM0] = w;
        info[SKETCH_IMAGE_MINFO_DIM1] = h;
        info[SKETCH_IMAGE_MINFO_PLANES] = planes;
        info[SKETCH_IMAGE_MINFO_STRIDE1] = w * 4 + 8;
        data.assign(static_cast<size_t>(info[SKETCH_IMAGE_MINFO_STRIDE1] * h), 0);
    }
};
// The only matrix q_find knows, reachable under the name m1.
FakeMatrix *g_matrix = nullptr;

void *q_find(t_symbol *name) { return name == gensym("m1") ? g_matrix : nullptr; }
// Dispatches on the message name. lock stores the new state and returns the previous one, getinfo
// copies the description out, setinfo reshapes from the incoming type and words 4 and 5 as width
// and height while keeping the plane count, and getdata hands out the buffer or null.
void *q_method(void *m, t_symbol *msg, void *arg)
{
    auto *fm = static_cast<FakeMatrix *>(m);
    const std::string s = msg->name;
    if (s == "lock") {
        long prev = fm->lock;
        fm->lock = static_cast<long>(reinterpret_cast<intptr_t>(arg));
        return reinterpret_cast<void *>(static_cast<intptr_t>(prev));
    }
    if (s == "getinfo")
        std::memcpy(arg, fm->info, sizeof fm->info);
    if (s == "setinfo") {
        auto *in = static_cast<int64_t *>(arg);
        fm->shape(reinterpret_cast<t_symbol *>(in[SKETCH_IMAGE_MINFO_TYPE])->name, static_cast<long>(in[4]),
                  static_cast<long>(in[5]), static_cast<long>(fm->info[SKETCH_IMAGE_MINFO_PLANES]));
    }
    if (s == "getdata")
        *static_cast<unsigned char **>(arg) = fm->data.empty() ? nullptr : fm->data.data();
    return nullptr;
}
// Installed under every other name the fake class registers; each returns null.
void *q_nothing() { return nullptr; }

TEST_F(SketchImageTest, NamedMatricesNeedTheExtensionAndFourCharPlanes)
{
    t_sketch_image *x = image({L(2), L(2)});
    // Before the fake extension is installed, both matrix messages answer -1 whenever
    // initialisation fails.
    if (!obex_qvr_init()) {
        EXPECT_EQ(mx(x, "fromnamedmatrix", "m1"), -1);
        EXPECT_EQ(mx(x, "tonamedmatrix", "m1"), -1);
    }
    // A class named fake_quiver whose methods carry the qvr_object_* names. Its instance is put on
    // the quiver symbol's thing for the rest of the test.
    t_noxclass *c = class_new("fake_quiver", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    ASSERT_NE(c, nullptr);
    const char *names[] = {"qvr_object_getmethod", "qvr_object_register", "qvr_object_unregister",
                           "qvr_object_attach", "qvr_object_detach", "qvr_object_notify", "qvr_object_attr_get",
                           "qvr_object_attr_getvalueof", "qvr_object_attr_setvalueof", "qvr_object_free"};
    for (const char *n : names)
        class_addmethod(c, nox_kernel_internal::as_method(q_nothing), n, atomtype_private, 0);
    class_addmethod(c, reinterpret_cast<method>(q_find), "qvr_object_findregistered", atomtype_private, 0);
    class_addmethod(c, reinterpret_cast<method>(q_method), "qvr_object_method", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    auto *ext = static_cast<t_object *>(object_alloc(c));
    ASSERT_NE(ext, nullptr);
    gensym("quiver")->thing = ext;
    FakeMatrix fm;
    g_matrix = &fm;

    // A 3-plane matrix and a float matrix are refused, the picture unchanged.
    setpx(x, 0, 0, 1, 2, 3, 4);
    fm.shape("char", 3, 3, 3);
    // Three planes are refused.
    EXPECT_EQ(mx(x, "fromnamedmatrix", "m1"), -1);
    fm.shape("float32", 3, 3, 4);
    // Four planes of float32 are refused too. Neither attempt changes the image or leaves the lock
    // set.
    EXPECT_EQ(mx(x, "fromnamedmatrix", "m1"), -1);
    EXPECT_EQ(x->image->width, 2);
    EXPECT_EQ(ipx(x, 0, 0).a, 4);
    EXPECT_EQ(fm.lock, 0); // the lock state is restored
    EXPECT_EQ(mx(x, "fromnamedmatrix", "nothere"), -1);

    // The picture goes out as alpha, red, green, blue and comes back the same.
    fm.shape("char", 1, 1, 4);
    setpx(x, 1, 1, 50, 60, 70, 80);
    EXPECT_EQ(mx(x, "tonamedmatrix", "m1"), 0);
    ASSERT_EQ(fm.info[SKETCH_IMAGE_MINFO_DIM0], 2);
    // Row 1 begins one padded stride in, and pixel 1 starts at byte 4: alpha 80, then red 50,
    // green 60, blue 70.
    const unsigned char *row1 = fm.data.data() + fm.info[SKETCH_IMAGE_MINFO_STRIDE1];
    EXPECT_EQ(row1[4], 80);
    EXPECT_EQ(row1[5], 50);
    EXPECT_EQ(row1[6], 60);
    EXPECT_EQ(row1[7], 70);
    // A 9 x 9 image takes the matrix's 2 x 2 shape.
    t_sketch_image *y = image({L(9), L(9)});
    EXPECT_EQ(mx(y, "fromnamedmatrix", "m1"), 0);
    ASSERT_EQ(y->image->width, 2);
    SketchPx p = ipx(y, 1, 1);
    EXPECT_TRUE(p.r == 50 && p.g == 60 && p.b == 70 && p.a == 80);
    // (0,0) still carries alpha 4, set on x before the export.
    EXPECT_EQ(ipx(y, 0, 0).a, 4);

    // Unhooks the symbol and the matrix before freeing the extension object, so nothing later
    // reaches the freed object.
    gensym("quiver")->thing = nullptr;
    g_matrix = nullptr;
    object_free(ext);
}

} // namespace
