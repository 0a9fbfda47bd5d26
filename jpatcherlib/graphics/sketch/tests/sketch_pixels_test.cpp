// The sketch messages on the pixel memory: font settings, text and the pen, pixel reads and
// writes with and without supersampling, copies from sketches, an image object as the texture,
// and text and GL drawing landing in one picture in the order they were sent.
#include <cmath>
#include <cstring>

#include "jpatcherlib/graphics/sketch/sketch_image.h"
#include "jpatcherlib/graphics/sketch/tests/sketch_fixture.h"

namespace {

using SketchPixelsTest = SketchTest;

// Makes this sketch's GL context current before switching blending, so the change reaches that
// sketch's context; a failed ASSERT_TRUE here returns only from this helper, as gtest's fatal
// assertions do in a void function.
void gl_blend(t_sketch *x, bool on)
{
    ASSERT_TRUE(sketch_enforcecontext(x));
    if (on)
        sketch_gl()->Enable(GL_BLEND);
    else
        sketch_gl()->Disable(GL_BLEND);
}

// A named font is taken as sent, the font message with no arguments gives "Geneva", and "Sans
// Serif" leaves the name at "Geneva"; sizes below 1 come out as 1 (0.5 and -3 both give 1) while
// 12.5 stays 12.5.
TEST_F(SketchPixelsTest, FontSettings)
{
    t_sketch *x = make();
    sendsym(x, "font", "Courier");
    EXPECT_STREQ(x->font->name, "Courier");
    // Zero atoms: the font message without arguments.
    object_method_typed(x, gensym("font"), 0, nullptr, nullptr);
    EXPECT_STREQ(x->font->name, "Geneva");
    sendsym(x, "font", "Sans Serif");
    EXPECT_STREQ(x->font->name, "Geneva");
    const struct {
        double in, out;
    } sizes[] = {{0.5, 1}, {-3, 1}, {12.5, 12.5}};
    for (const auto &c : sizes) {
        send(x, "fontsize", {c.in});
        EXPECT_FLOAT_EQ(x->fontsize, c.out);
    }
    t_atom av[2];
    atom_setsym(av, gensym("right"));
    atom_setsym(av + 1, gensym("top"));
    // The first symbol sets the horizontal alignment and the second the vertical one.
    object_method_typed(x, gensym("textalign"), 2, av, nullptr);
    EXPECT_STREQ(x->halign->name, "right");
    EXPECT_STREQ(x->valign->name, "top");
}

// Starting at x = -0.5, left-aligned text leaves the pen right of -0.4, while right and centre
// alignment leave it within 0.05 of -0.5; y stays at 0 in every case.
TEST_F(SketchPixelsTest, TextMovesThePenByItsAlignment)
{
    const struct {
        const char *align;
        bool moves;
    } cases[] = {{"left", true}, {"right", false}, {"center", false}};
    for (const auto &c : cases) {
        // A fresh sketch per case, so the pen and alignment of the previous case don't carry over.
        t_sketch *x = red();
        send(x, "moveto", {-0.5, 0, 0});
        sendsym(x, "textalign", c.align);
        sendsym(x, "text", "abc");
        if (c.moves)
            EXPECT_GT(x->pen[0], -0.4) << c.align;
        else
            EXPECT_NEAR(x->pen[0], -0.5, 0.05) << c.align;
        EXPECT_NEAR(x->pen[1], 0, 0.05) << c.align;
    }
    t_sketch *x = red();
    t_atom a;
    atom_setsym(&a, gensym("abc"));
    bool answered = false;
    // answered tells whether the sketch replied at all; gettextinfo for "abc" gives two positive
    // integers, the first typed as a long.
    const std::vector<t_atom> out = answer(x, "gettextinfo", {a}, &answered);
    ASSERT_TRUE(answered);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(atom_gettype(&out[0]), atomtype_long);
    EXPECT_GT(atom_getlong(&out[0]), 0);
    EXPECT_GT(atom_getlong(&out[1]), 0);
}

TEST_F(SketchPixelsTest, PixelsReadAndWriteTheMemory)
{
    t_sketch *x = red(); // supersampled 32 x 32: 64 x 64 memory
    send(x, "clear");
    send(x, "setpixel", {0, 0, 1, 0, 0});
    // Logical pixel (0, 0) is the memory pixels (0, 0), (1, 0), (0, 1) and (1, 1); k & 1 and k >>
    // 1 walk them for k = 0..3, while memory (2, 0), part of logical (1, 0), stays unset.
    for (long k = 0; k < 4; k++) {
        SketchPx p = px(x, k & 1, k >> 1);
        EXPECT_TRUE(is_red(p) && p.a == 255) << k;
    }
    EXPECT_FALSE(is_red(px(x, 2, 0)));
    // getpixel answers four components in 0..1: the red set at (0, 0), and opaque black at x = 40.
    auto v = ask(x, "getpixel", {0, 0});
    ASSERT_EQ(v.size(), 4u);
    EXPECT_DOUBLE_EQ(v[0], 1);
    EXPECT_DOUBLE_EQ(v[1], 0);
    EXPECT_DOUBLE_EQ(v[3], 1);
    v = ask(x, "getpixel", {40, 0});
    EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 1}));

    t_sketch *y = red();
    // Without supersampling logical and memory coordinates coincide, so px(y, 3, 4) reads the
    // pixel set at (3, 4).
    object_method(y, gensym("nofsaa"), 1L);
    // Components are held to 0..1 and scaled to bytes: 2 gives 255, -1 gives 0, and 0.5 gives 127
    // from 127.5.
    send(y, "setpixel", {3, 4, 2, -1, 0.5, 1});
    SketchPx p = px(y, 3, 4);
    EXPECT_TRUE(p.r == 255 && p.g == 0 && p.b == 127);
    send(y, "setpixel", {-1, 99, 1, 1, 1}); // outside: nothing
    // x = 32 is one past the last of the 32 columns and reads opaque black.
    v = ask(y, "getpixel", {32, 0});
    EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 1}));
}

TEST_F(SketchPixelsTest, CopyPixelsFromSketches)
{
    t_sketch *src = red();
    send(src, "circle", {0.5});
    t_sketch *dst = red();
    // Blending off so the copy replaces the destination's pixels instead of mixing with them.
    gl_blend(dst, false);
    t_atom a;
    atom_setobj(&a, src);
    object_method_typed(dst, gensym("copypixels"), 1, &a, nullptr);
    ASSERT_EQ(dst->image->height, src->image->height);
    // Rows are compared one at a time through each image's rowstride, over width * 4 bytes, so
    // padding at the end of a row is never compared.
    for (long y = 0; y < dst->image->height; y++)
        ASSERT_EQ(std::memcmp(dst->image->data + y * dst->image->rowstride,
                              src->image->data + y * src->image->rowstride, dst->image->width * 4u),
                  0)
            << "row " << y;

    // Both supersampled: logical (1, 1) of 4 x 4 is the memory rectangle (2, 2) of 8 x 8.
    t_sketch *s2 = red();
    // Fills the whole source memory with opaque red directly, without drawing.
    sketch_native_image_clearchar(s2->image, 255, 0, 0, 255);
    t_sketch *d2 = red();
    send(d2, "clear");
    gl_blend(d2, false);
    t_atom av[7];
    atom_setobj(av, s2);
    const long rect[6] = {1, 1, 0, 0, 4, 4};
    for (int i = 0; i < 6; i++)
        atom_setlong(av + 1 + i, rect[i]);
    object_method_typed(d2, gensym("copypixels"), 7, av, nullptr);
    // The red block spans memory 2 to 2 + 8 - 1 = 9 in both directions; (1, 1), (10, 10) and (10,
    // 2) each sit one step outside an edge.
    EXPECT_TRUE(is_red(px(d2, 2, 2)));
    EXPECT_TRUE(is_red(px(d2, 9, 9)));
    EXPECT_FALSE(is_red(px(d2, 1, 1)));
    EXPECT_FALSE(is_red(px(d2, 10, 10)));
    EXPECT_FALSE(is_red(px(d2, 10, 2)));

    // Anything but a sketch or an image object is ignored.
    atom_setlong(&a, 5);
    object_method_typed(d2, gensym("copypixels"), 1, &a, nullptr);
}

TEST_F(SketchPixelsTest, ImageObjectBecomesTheTexture)
{
    t_sketch *x = red();
    t_atom sz[2];
    atom_setlong(sz, 5);
    atom_setlong(sz + 1, 3);
    // A 5 x 3 image object; pixel (i, j) gets red i * 10, green j * 10, blue 7 and full alpha.
    auto *img = static_cast<t_sketch_image *>(object_new_typed(gensym("nobox"), gensym("sketch_image"), 2, sz));
    ASSERT_TRUE(img && img->image);
    for (long j = 0; j < 3; j++)
        for (long i = 0; i < 5; i++) {
            const unsigned char c[4] = {(unsigned char)(i * 10), (unsigned char)(j * 10), 7, 255};
            sketch_native_image_setpixelchar(img->image, i, j, c);
        }
    // Another sketch is no texture.
    t_atom a;
    atom_setobj(&a, make());
    // Another sketch as the argument leaves no texture made and no buffer.
    object_method_typed(x, gensym("glbindtexture"), 1, &a, nullptr);
    EXPECT_EQ(x->texmade, 0);
    EXPECT_EQ(x->texbuffer, nullptr);

    atom_setobj(&a, img);
    object_method_typed(x, gensym("glbindtexture"), 1, &a, nullptr);
    EXPECT_EQ(x->texmade, 1);
    // The texture is padded to powers of two: 5 x 3 becomes 8 x 4.
    ASSERT_EQ(x->texwidth, 8);
    ASSERT_EQ(x->texheight, 4);
    auto *t = static_cast<const unsigned char *>(x->texbuffer);
    ASSERT_NE(t, nullptr);
    auto texel = [&](long i, long j) { return t + (j * 8 + i) * 4; };
    for (long j = 0; j < 4; j++)
        for (long i = 0; i < 8; i++) {
            // Texels past the image repeat its last column and row, so column 7 carries the red of
            // column 4 and row 3 the green of row 2.
            const long si = i < 5 ? i : 4, sj = j < 3 ? j : 2;
            EXPECT_EQ(texel(i, j)[2], si * 10) << i << "," << j; // red byte
            EXPECT_EQ(texel(i, j)[1], sj * 10) << i << "," << j;
        }
    ASSERT_TRUE(sketch_enforcecontext(x));
    double m[16];
    sketch_gl()->GetDoublev(GL_TEXTURE_MATRIX, m);
    // The texture matrix scales coordinates to the image's share of the padded texture: 5 / 8 =
    // 0.625 and 3 / 4 = 0.75.
    EXPECT_DOUBLE_EQ(m[0], 0.625);
    EXPECT_DOUBLE_EQ(m[5], 0.75);
    EXPECT_DOUBLE_EQ(m[10], 1);
    GLint mode = 0;
    sketch_gl()->GetIntegerv(GL_MATRIX_MODE, &mode);
    // The matrix mode is back to modelview after the texture matrix was set.
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_TRUE(sketch_gl()->IsEnabled(GL_TEXTURE_2D));
    object_free(img);
}

TEST_F(SketchPixelsTest, TextAndGLLandInOnePictureInOrder)
{
    // A 64 x 64 sketch without supersampling, so px reads logical pixels; the full-size quad makes
    // the whole picture red.
    t_sketch *x = red({64, 64});
    object_method(x, gensym("nofsaa"), 1L);
    send(x, "clear");
    send(x, "quad", {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
    ASSERT_TRUE(is_red(px(x, 10, 32)));
    // Text in green across the middle.
    ASSERT_TRUE(sketch_enforcecontext(x));
    // The colour is set straight on the GL context, and the text is expected to draw in it.
    sketch_gl()->Color4f(0, 1, 0, 1);
    send(x, "moveto", {-0.95, -0.3, 0});
    send(x, "fontsize", {40});
    sendsym(x, "text", "MMMM");
    auto green = [](SketchPx p) { return p.g > 200 && p.r < 60 && p.b < 60; };
    auto blue = [](SketchPx p) { return p.b > 200 && p.r < 60 && p.g < 60; };
    long left_green = 0, right_green = 0;
    // Green text pixels are counted per half so that the later quad's effect on each half can be
    // told apart.
    for (long j = 0; j < 64; j++)
        for (long i = 0; i < 64; i++)
            if (green(px(x, i, j)))
                (i < 32 ? left_green : right_green)++;
    ASSERT_GT(left_green, 0);
    ASSERT_GT(right_green, 0);
    // A blue quad over the right half covers the text there and nothing on the left.
    ASSERT_TRUE(sketch_enforcecontext(x));
    sketch_gl()->Color4f(0, 0, 1, 1);
    // Blue quad from x = 0 to 1, which is columns 32 to 63.
    send(x, "quad", {0, -1, 0, 1, -1, 0, 1, 1, 0, 0, 1, 0});
    long left_green2 = 0, right_green2 = 0, right_blue = 0;
    for (long j = 0; j < 64; j++)
        for (long i = 0; i < 64; i++) {
            SketchPx p = px(x, i, j);
            if (green(p))
                (i < 32 ? left_green2 : right_green2)++;
            if (i > 40 && blue(p))
                right_blue++;
        }
    EXPECT_EQ(left_green2, left_green);
    EXPECT_EQ(right_green2, 0);
    // Columns 41 to 63 are 23 columns, each blue on all 64 rows: 1472 pixels.
    EXPECT_EQ(right_blue, 23 * 64);
    // The corner keeps the red of the first quad.
    EXPECT_TRUE(is_red(px(x, 2, 2)));
}

} // namespace
