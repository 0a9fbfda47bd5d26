// Drawing contexts: creation and reference counts, the state stack, the user and colour
// transforms, line settings and groups (sized from the painted area or the target image, and
// painted back where they were drawn).
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"

namespace {

using ContextTest = GraphicsTest;

// Null when the current source is not a solid pattern, because of the dynamic_cast.
const t_jpattern_solid *solidSource(t_jgraphics *g)
{
    return dynamic_cast<const t_jpattern_solid *>(g->state->source);
}

TEST_F(ContextTest, CreationAndReferences)
{
    // With no surface, the context makes its own 1 x 1 ARGB target.
    t_jgraphics *g = jgraphics_create(nullptr);
    t_jsurface *t = jgraphics_get_target(g);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(t), 1);
    EXPECT_EQ(jgraphics_image_surface_get_height(t), 1);
    EXPECT_EQ(t->image.getFormat(), juce::Image::ARGB);
    // With no group open, the group target is the target itself.
    EXPECT_EQ(jgraphics_get_group_target(g), t);
    EXPECT_EQ(jgraphics_reference(g), g);
    jgraphics_destroy(g);
    EXPECT_EQ(g->refcount, 1) << "referenced twice: the first destroy frees nothing";
    jgraphics_destroy(g); // freed here (the sanitizer pass watches this)

    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 10, 10);
    t_jgraphics *a = jgraphics_create(s);
    t_jgraphics *b = jgraphics_create_zoomed(s, 2);
    // 1 + 2 x 2: the creator's reference, plus a target reference and a state reference for each
    // of the two contexts.
    EXPECT_EQ(s->refcount, 5) << "maker, and a target and a state reference per context";
    EXPECT_EQ(a->state->surface->graphics, b->state->surface->graphics) << "one toolkit Graphics per surface";
    jgraphics_destroy(a);
    jgraphics_destroy(b);
    EXPECT_EQ(s->refcount, 1);
    jgraphics_surface_destroy(s);
}

TEST_F(ContextTest, UserTransformsAndTheirInverse)
{
    // Each case gives a transform, a user point and its expected device point. For "translate then
    // scale", (1, 0) is scaled first to (2, 0) and then moved by 5 to (7, 0). For "scale then
    // translate" it is moved first to (6, 0) and then scaled to (12, 0).
    struct Case {
        const char *why;
        void (*apply)(t_jgraphics *);
        double x, y, dx, dy;
    } cases[] = {
        {"translate then scale", [](t_jgraphics *g) { jgraphics_translate(g, 5, 0); jgraphics_scale(g, 2, 2); }, 1, 0, 7, 0},
        {"scale then translate", [](t_jgraphics *g) { jgraphics_scale(g, 2, 2); jgraphics_translate(g, 5, 0); }, 1, 0, 12, 0},
        {"rotate a quarter turn", [](t_jgraphics *g) { jgraphics_rotate(g, M_PI / 2); }, 1, 0, 0, 1},
        {"transform by a matrix",
         [](t_jgraphics *g) {
             // m scales by 2 and offsets by (1, 1): the user point (1, 1) goes through m to (3,
             // 3), then through the earlier translate to (13, 3).
             t_jmatrix m;
             jgraphics_matrix_init(&m, 2, 0, 0, 2, 1, 1);
             jgraphics_translate(g, 10, 0);
             jgraphics_transform(g, &m);
         },
         1, 1, 13, 3},
        {"set then identity", [](t_jgraphics *g) { t_jmatrix m; jgraphics_matrix_init_scale(&m, 4, 4); jgraphics_set_matrix(g, &m); jgraphics_identity_matrix(g); }, 3, 4, 3, 4},
        {"set matrix", [](t_jgraphics *g) { t_jmatrix m; jgraphics_matrix_init_scale(&m, 4, 2); jgraphics_set_matrix(g, &m); }, 3, 4, 12, 8},
    };
    // Each case uses a fresh context and is checked three ways: forward, back through the inverse,
    // and through the matrix read back.
    for (const auto &c : cases) {
        t_jgraphics *g = jgraphics_create(nullptr);
        c.apply(g);
        double x = c.x, y = c.y;
        jgraphics_user_to_device(g, &x, &y);
        EXPECT_NEAR(x, c.dx, 1e-5) << c.why;
        EXPECT_NEAR(y, c.dy, 1e-5) << c.why;
        jgraphics_device_to_user(g, &x, &y);
        EXPECT_NEAR(x, c.x, 1e-5) << c.why << " (back to user space)";
        EXPECT_NEAR(y, c.y, 1e-5) << c.why << " (back to user space)";
        t_jmatrix m;
        jgraphics_get_matrix(g, &m);
        x = c.x, y = c.y;
        jgraphics_matrix_transform_point(&m, &x, &y);
        EXPECT_NEAR(x, c.dx, 1e-5) << c.why << " (as a matrix)";
        jgraphics_destroy(g);
    }
}

TEST_F(ContextTest, ZoomActsOnlyWhenRendering)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 10, 10);
    t_jgraphics *g = jgraphics_create_zoomed(s, 2);
    double x = 3, y = 4;
    // Zoom 2 is absent from the user-to-device transform and applied only by user_to_screen: (3,
    // 4) becomes (6, 8).
    jgraphics_user_to_device(g, &x, &y);
    EXPECT_EQ(x, 3.);
    EXPECT_EQ(y, 4.);
    jgraphics_user_to_screen(g, &x, &y);
    EXPECT_EQ(x, 6.);
    EXPECT_EQ(y, 8.);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
}

TEST_F(ContextTest, SaveAndRestore)
{
    t_jgraphics *g = jgraphics_create(nullptr);
    // Restoring with nothing saved is a no-op.
    jgraphics_restore(g); // nothing saved: nothing happens
    EXPECT_TRUE(g->state->user.isIdentity());
    double dashes[2] = {4, 2};
    jgraphics_set_dash(g, dashes, 2, 1.5);
    jgraphics_set_line_width(g, 3);
    jgraphics_save(g);
    // The saved state owns its own dash copy, so later dash changes on the current state leave it
    // intact.
    EXPECT_NE(g->saved.back()->dashes, g->state->dashes) << "the dash array is duplicated";
    jgraphics_translate(g, 10, 0);
    jgraphics_set_line_width(g, 7);
    jgraphics_set_line_cap(g, 9); // stored without validation
    jgraphics_set_dash(g, dashes, 0, 3.);
    EXPECT_EQ(g->state->dashcount, 0) << "count 0 turns dashing off whatever the offset";
    EXPECT_EQ(g->state->dashes, nullptr);
    EXPECT_EQ(jgraphics_get_line_cap(g), 9);
    // Restore brings back translation 0, width 3, the default cap 0, and the dashes {4, 2} at
    // offset 1.5.
    jgraphics_restore(g);
    t_jmatrix m;
    jgraphics_get_matrix(g, &m);
    EXPECT_EQ(m.x0, 0.);
    EXPECT_EQ(jgraphics_get_line_width(g), 3.);
    EXPECT_EQ(jgraphics_get_line_cap(g), 0);
    EXPECT_EQ(g->state->dashcount, 2);
    EXPECT_EQ(g->state->dashes[0], 4.f);
    EXPECT_EQ(g->state->dashoffset, 1.5);
    jgraphics_set_fill_rule(g, 1);
    jgraphics_set_line_join(g, 2);
    EXPECT_EQ(jgraphics_get_fill_rule(g), 1);
    EXPECT_EQ(jgraphics_get_line_join(g), 2);
    jgraphics_destroy(g);
}

TEST_F(ContextTest, ColourTransformScalesThenOffsets)
{
    t_jgraphics *g = jgraphics_create(nullptr);
    // The offset is set before the scale, yet colours are scaled first and offset after: red 1
    // becomes 1 x 0.5 + 0.5 = 1, and 2 becomes 1.5, while alpha stays 1 x 1 + 0.
    jgraphics_translate_source_rgba(g, 0.5, 0, 0, 0);
    jgraphics_scale_source_rgba(g, 0.5, 1, 1, 1);
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    ASSERT_NE(solidSource(g), nullptr);
    EXPECT_EQ(solidSource(g)->red, 1.) << "1 x 0.5 + 0.5; the later scale leaves the offset alone";
    double r = 2, gr = 1, b = 1, a = 1;
    jgraphics_apply_color_transform(g, &r, &gr, &b, &a);
    EXPECT_EQ(r, 1.5);
    EXPECT_EQ(a, 1.);
    jgraphics_destroy(g);
}

TEST_F(ContextTest, PushGroupSizedFromThePaintedArea)
{
    juce::Image image(juce::Image::ARGB, 300, 200, true);
    juce::Graphics target(image);
    // The painted area is 100 x 50 under scale 2, so the group is sized to the device area, 200 x
    // 100.
    t_jgraphics *g = jgraphics_create_internal(target, juce::AffineTransform::scale(2.f), 100, 50);
    jgraphics_push_group(g);
    t_jsurface *group = jgraphics_get_group_target(g);
    EXPECT_NE(group, jgraphics_get_target(g));
    EXPECT_EQ(jgraphics_image_surface_get_width(group), 200);
    EXPECT_EQ(jgraphics_image_surface_get_height(group), 100);
    t_jsurface *popped = jgraphics_pop_group_surface(g);
    EXPECT_EQ(popped, group);
    EXPECT_EQ(popped->refcount, 1) << "the caller owns the popped surface";
    EXPECT_EQ(jgraphics_get_group_target(g), jgraphics_get_target(g));
    jgraphics_surface_destroy(popped);
    jgraphics_destroy(g);
}

TEST_F(ContextTest, PushGroupOnImageContextsCoversTheImage)
{
    struct Case {
        double zoom;
        int w, h;
    } cases[] = {{1, 30, 20}, {2, 30, 20}, {0, 30, 20}};
    for (const auto &c : cases) {
        t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, c.w, c.h);
        t_jgraphics *g = c.zoom ? jgraphics_create_zoomed(s, c.zoom) : jgraphics_create(s);
        jgraphics_push_group(g);
        EXPECT_EQ(jgraphics_image_surface_get_width(jgraphics_get_group_target(g)), c.w) << c.zoom;
        EXPECT_EQ(jgraphics_image_surface_get_height(jgraphics_get_group_target(g)), c.h) << c.zoom;
        jgraphics_destroy(g); // with the group still open
        // Destroying the context with the group open still returns every reference it took on `s`.
        EXPECT_EQ(s->refcount, 1);
        jgraphics_surface_destroy(s);
    }
}

// Draws a 4 x 4 red square at user (5, 5) into a group, pops the group to the source under the
// same user transform and paints it: the square lands where it was drawn, at any zoom.
void groupRoundTrip(double zoom, double tx)
{
    SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", translation " << tx);
    t_jsurface *target = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 40, 40);
    t_jsurface *red = filledSurface(4, 4, juce::Colours::red);
    t_jgraphics *g = jgraphics_create_zoomed(target, zoom);
    jgraphics_translate(g, tx, tx);
    jgraphics_push_group(g);
    jgraphics_image_surface_draw(g, red, {0, 0, 4, 4}, {5, 5, 4, 4});
    jgraphics_pop_group_to_source(g);
    jgraphics_paint(g);
    // For zoom 2 and translation 3: lo = 8 x 2 = 16 and hi = 12 x 2 - 1 = 23. The pixels at 15 and
    // 24 must stay empty.
    const int lo = (int)((5 + tx) * zoom), hi = (int)((9 + tx) * zoom) - 1;
    EXPECT_EQ(argbAt(target, lo, lo), 0xffff0000u);
    EXPECT_EQ(argbAt(target, hi, hi), 0xffff0000u);
    EXPECT_EQ(argbAt(target, lo - 1, lo), 0u);
    EXPECT_EQ(argbAt(target, hi + 1, hi), 0u);
    EXPECT_EQ(argbAt(target, 0, 0), 0u);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(red);
    EXPECT_EQ(target->refcount, 1);
    jgraphics_surface_destroy(target);
}

TEST_F(ContextTest, GroupOnImageSurfaceKeepsItsDrawing)
{
    groupRoundTrip(1, 0);
    groupRoundTrip(1, 3);
    groupRoundTrip(2, 0);
    groupRoundTrip(2, 3);
}

TEST_F(ContextTest, PopGroupAnswersAPatternTheCallerOwns)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 8, 8);
    t_jgraphics *g = jgraphics_create(s);
    jgraphics_scale(g, 2, 2);
    jgraphics_push_group(g);
    t_jsurface *group = jgraphics_get_group_target(g);
    // The pattern's matrix is the user transform in force once the group's save is undone, here
    // scale 2.
    t_jpattern *p = jgraphics_pop_group(g);
    EXPECT_EQ(jgraphics_pattern_get_type(p), JGRAPHICS_PATTERN_TYPE_SURFACE);
    EXPECT_EQ(jgraphics_pattern_get_surface(p), group);
    EXPECT_EQ(p->refcount, 1);
    t_jmatrix m;
    jgraphics_pattern_get_matrix(p, &m);
    EXPECT_EQ(m.xx, 2.) << "the user transform in force after the restore";
    jgraphics_pattern_destroy(p);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
}

TEST_F(ContextTest, RestoreInsideAGroupEndsIt)
{
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    juce::Graphics target(image);
    t_jgraphics *g = jgraphics_create_internal(target, {}, 20, 20);
    // push_group acts as a save: an inner save/restore leaves the group open, and the next restore
    // closes it.
    jgraphics_push_group(g);
    jgraphics_save(g);
    jgraphics_restore(g);
    EXPECT_NE(jgraphics_get_group_target(g), jgraphics_get_target(g)) << "an inner save/restore keeps the group";
    jgraphics_restore(g);
    EXPECT_EQ(jgraphics_get_group_target(g), jgraphics_get_target(g));
    jgraphics_destroy(g);
}

TEST_F(ContextTest, SelectFontCopiesTheToolkitFont)
{
    t_jgraphics *g = jgraphics_create(nullptr);
    t_jfont f;
    f.font = juce::Font(31.f);
    jgraphics_select_jfont(g, &f);
    EXPECT_EQ(g->state->font.font.getHeight(), 31.f);
    EXPECT_EQ(f.refcount, 1) << "no reference is taken";
    jgraphics_select_jfont(g, nullptr);
    jgraphics_destroy(g);
}

// A component painting through a context made for its paint, as box views do, taken as a
// snapshot off the desktop: the right half goes through a group.
class ContextPaintedBox : public juce::Component {
public:
    void paint(juce::Graphics &gr) override
    {
        // Blue fills the whole box; the red drawn into the group covers the right half. For 40 x
        // 20, that is columns 0 to 19 blue and 20 to 39 red.
        t_jgraphics *g = jgraphics_create_internal(gr, {}, getWidth(), getHeight());
        jgraphics_set_source_rgb(g, 0, 0, 1);
        jgraphics_paint(g);
        jgraphics_push_group(g);
        t_jsurface *red = filledSurface(getWidth() / 2, getHeight(), juce::Colours::red);
        jgraphics_image_surface_draw(g, red, {0, 0, getWidth() / 2., (double)getHeight()},
                                     {getWidth() / 2., 0, getWidth() / 2., (double)getHeight()});
        // Freed before the pop: the group's surface already holds the drawing.
        jgraphics_surface_destroy(red);
        jgraphics_pop_group_to_source(g);
        jgraphics_paint(g);
        jgraphics_destroy(g);
    }
};

TEST_F(ContextTest, ComponentPaintDrawsThroughAContext)
{
    ContextPaintedBox box;
    box.setBounds(0, 0, 40, 20);
    const juce::Image shot = box.createComponentSnapshot(box.getLocalBounds(), true, 1.f);
    EXPECT_EQ(shot.getPixelAt(5, 10).getARGB(), 0xff0000ffu);
    EXPECT_EQ(shot.getPixelAt(19, 19).getARGB(), 0xff0000ffu);
    EXPECT_EQ(shot.getPixelAt(20, 0).getARGB(), 0xffff0000u);
    EXPECT_EQ(shot.getPixelAt(39, 19).getARGB(), 0xffff0000u);
}

// Many contexts, each with open saves and open groups, on a shared surface and on component
// paints: every reference comes back and the toolkit Graphics' save stack is balanced. The
// sanitizer build checks the memory.
TEST_F(ContextTest, TenThousandContextsLeakNothing)
{
    t_jsurface *shared = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 16, 16);
    juce::Image image(juce::Image::ARGB, 16, 16, true);
    juce::Graphics paint(image);
    double dashes[3] = {1, 2, 3};
    for (int i = 0; i < 10000; ++i) {
        // i % 3 rotates among a shared-surface context, a component-paint context and a zoomed
        // context with its own target.
        t_jgraphics *g = (i % 3 == 0)   ? jgraphics_create(shared)
                         : (i % 3 == 1) ? jgraphics_create_internal(paint, juce::AffineTransform::scale(1.5f), 10, 10)
                                        : jgraphics_create_zoomed(nullptr, 2);
        jgraphics_set_dash(g, dashes, 3, 0);
        jgraphics_save(g);
        jgraphics_set_source_rgba(g, 1, 0, 0, 1);
        jgraphics_push_group(g);
        jgraphics_save(g);
        jgraphics_translate(g, 1, 1);
        jgraphics_push_group(g);
        jgraphics_set_source_shared(g, 0);
        // Odd i pops one group, leaving one open, and takes and drops an extra reference before
        // the final destroy. Even i destroys with both groups open.
        if (i % 2) {
            jgraphics_pattern_destroy(jgraphics_pop_group(g));
            jgraphics_reference(g);
            jgraphics_destroy(g);
        }
        jgraphics_destroy(g);
    }
    EXPECT_EQ(shared->refcount, 1);
    jgraphics_surface_destroy(shared);
}

// A context destroyed with saves still open gives the toolkit Graphics it painted through back
// the states it saved there: a clip narrowed inside the save does not outlive the context.
TEST_F(ContextTest, OpenSavesAreUnwoundOnTheComponentGraphics)
{
    juce::Image image(juce::Image::ARGB, 16, 16, true);
    juce::Graphics paint(image);
    t_jgraphics *g = jgraphics_create_internal(paint, {}, 16, 16);
    jgraphics_save(g);
    jgraphics_push_group(g);
    jgraphics_destroy(g);
    t_jgraphics *h = jgraphics_create_internal(paint, {}, 16, 16);
    jgraphics_save(h);
    // The 1 x 1 clip is set inside h's open save; destroying h unwinds that save, so the clip
    // returns to 16 x 16.
    paint.reduceClipRegion(0, 0, 1, 1); // drawing code narrowing the clip inside the save
    jgraphics_destroy(h);
    EXPECT_EQ(paint.getClipBounds(), juce::Rectangle<int>(0, 0, 16, 16));
}

} // namespace
