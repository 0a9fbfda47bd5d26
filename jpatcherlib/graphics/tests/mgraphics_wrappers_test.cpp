// The wrapper objects: pattern messages and their answers (also when empty), SVG drawings from
// text and files with their error lines and read-only size, svg_render, and an image object
// taking its picture from a drawing object or a pattern.
#include <cstring>

#include "core/kernel/attr.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/sketch/sketch_image.h"
#include "jpatcherlib/graphics/tests/mgraphics_test_fixture.h"

namespace mgraphics_wrappers_test {

namespace {

using MgraphicsPattern = MgraphicsTest;

// Asks x for a linear gradient from (0,0) to (10,0) and reads the answer from rv as a pattern
// wrapper; the caller has to keep() it, because the fixture only frees what it has recorded.
t_mgraphics_pattern *linear(t_mgraphics *x, t_atom *rv)
{
    t_atom a[4] = {L(0), L(0), L(10), L(0)};
    object_method_typed(x, gensym("pattern_create_linear"), 4, a, rv);
    return reinterpret_cast<t_mgraphics_pattern *>(atom_getobj(rv));
}

TEST_F(MgraphicsPattern, MessagesOnAGradient)
{
    t_mgraphics *x = offscreen({L(10)});
    t_atom rv;
    t_mgraphics_pattern *p = linear(x, &rv);
    // Recorded after x, so TearDown's reverse walk frees the pattern before the drawing object
    // that made it.
    keep(p);
    ASSERT_TRUE(p && p->pattern);

    // Only offset and three colour values are sent; the expected ARGB of 0xffff0000 shows that a
    // missing alpha reads as opaque.
    send(p, "add_color_stop_rgba", {F(0.5), L(1), L(0), L(0)});
    // The linear wrapper's pattern must be the gradient type, which is the only way to see the
    // stop list directly.
    auto *g = dynamic_cast<t_jpattern_gradient *>(p->pattern);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->stops.size(), 1u);
    EXPECT_EQ(g->stops[0].offset, 0.5);
    EXPECT_EQ(g->stops[0].colour.getARGB(), 0xffff0000u);

    // Each extend name is set and then read back; an unknown name such as "bogus" leaves the
    // answer at "none".
    const struct {
        const char *arg, *answer;
    } extends[] = {{"repeat", "repeat"}, {"reflect", "reflect"}, {"pad", "pad"}, {"bogus", "none"}};
    for (const auto &e : extends) {
        send(p, "set_extend", {S(e.arg)});
        EXPECT_EQ(askSym(p, "get_extend"), e.answer) << e.arg;
    }

    // A single scale argument scales x only, so y stays 1; the last two of the six entries hold
    // the translation, as the translate case below shows.
    send(p, "scale", {L(2)});
    EXPECT_EQ(askFloats(p, "get_matrix"), (std::vector<double>{2, 0, 0, 1, 0, 0}));
    // Reset first, so that the translation of 3 is not combined with the scale of 2.
    send(p, "identity_matrix");
    send(p, "translate", {L(3)});
    EXPECT_EQ(askFloats(p, "get_matrix"), (std::vector<double>{1, 0, 0, 1, 3, 0}));
    // Four values leave the translation entries at 0.
    send(p, "set_matrix", {L(2), L(0), L(0), L(3)});
    EXPECT_EQ(askFloats(p, "get_matrix"), (std::vector<double>{2, 0, 0, 3, 0, 0}));
    // The check below that |m[1]| is 1 holds only if this empty set_matrix leaves no scale of 2 or
    // 3 behind for the rotation to combine with.
    send(p, "set_matrix", {});
    send(p, "rotate", {F(M_PI / 2)});
    std::vector<double> m = askFloats(p, "get_matrix");
    ASSERT_EQ(m.size(), 6u);
    EXPECT_NEAR(m[0], 0, 1e-6);
    // The magnitude is compared because the sign of the off-diagonal entry depends on the
    // direction of rotation.
    EXPECT_NEAR(std::abs(m[1]), 1, 1e-6);
    // Non-finite values read as 0.
    send(p, "set_matrix", {F(std::nan("")), L(0), L(0), L(1)});
    EXPECT_EQ(askFloats(p, "get_matrix"), (std::vector<double>{0, 0, 0, 1, 0, 0}));
    // A gradient has no surface behind it, so the private surface query answers null.
    EXPECT_EQ(object_method(p, gensym("get_surface_private")), nullptr);
    // With a null result atom, get_type and get_extend report a generic error, while get_matrix
    // still returns no error.
    EXPECT_EQ(askWithoutResult(p, "get_type"), NOX_ERR_GENERIC);
    EXPECT_EQ(askWithoutResult(p, "get_extend"), NOX_ERR_GENERIC);
    EXPECT_EQ(askWithoutResult(p, "get_matrix"), NOX_ERR_NONE);
}

// A wrapper made directly by class name holds no pattern: every setter must do nothing, and the
// getters answer solid, none and the identity matrix.
TEST_F(MgraphicsPattern, EmptyWrapperAnswersDefaults)
{
    auto *p = make<t_mgraphics_pattern>("mgraphics_pattern");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pattern, nullptr);
    // The same two longs go to every message, whatever number of arguments it expects, to show
    // that none of them touches the missing pattern.
    for (const char *msg : {"add_color_stop_rgba", "set_extend", "set_matrix", "translate", "scale", "rotate",
                            "identity_matrix"})
        send(p, msg, {L(1), L(2)});
    EXPECT_EQ(askSym(p, "get_type"), "solid");
    EXPECT_EQ(askSym(p, "get_extend"), "none");
    EXPECT_EQ(askFloats(p, "get_matrix"), (std::vector<double>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(object_method(p, gensym("get_surface_private")), nullptr);

    // A path wrapper made alone likewise holds no path.
    auto *path = make<t_mgraphics_path>("mgraphics_path");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->path, nullptr);
}

// Each creation message must answer a wrapper object whose get_type names its kind; pop_group is
// sent here without any push_group and still answers a surface pattern.
TEST_F(MgraphicsPattern, TypesNamed)
{
    t_mgraphics *x = offscreen({L(10)});
    const struct {
        const char *msg;
        std::vector<t_atom> args;
        const char *type;
    } cases[] = {
        {"pattern_create_rgba", {L(1), L(0), L(0)}, "solid"},
        {"pattern_create_linear", {L(1)}, "linear"},
        {"pattern_create_radial", {L(1)}, "radial"},
        {"pop_group", {}, "surface"},
    };
    for (const auto &c : cases) {
        t_atom rv;
        // ask presets rv to a long, so if no object is answered, the type check fails instead of
        // reading stale data.
        ask(x, c.msg, c.args, &rv);
        ASSERT_EQ(atom_gettype(&rv), atomtype_obj) << c.msg;
        keep(atom_getobj(&rv));
        EXPECT_EQ(askSym(atom_getobj(&rv), "get_type"), c.type);
    }
}

// ---- SVG ----

const char *kSquare = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                      "<rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" fill=\"#0000ff\"/></svg>";

// Each test gets its own temporary directory for SVG files, so the file names cannot collide
// between tests.
class MgraphicsSvg : public MgraphicsTest {
protected:
    void SetUp() override
    {
        MgraphicsTest::SetUp();
        // createTempFile only picks an unused name; createDirectory then turns that name into a
        // directory.
        dir = juce::File::createTempFile("mgraphics_svg");
        ASSERT_TRUE(dir.createDirectory());
    }
    void TearDown() override
    {
        // The base TearDown frees the objects first, and only then is the directory with their
        // files removed.
        MgraphicsTest::TearDown();
        dir.deleteRecursively();
    }
    // Writes the text to a file in the directory and returns its full path, ready to be used as a
    // symbol argument.
    std::string file(const char *name, const char *text)
    {
        juce::File f = dir.getChildFile(name);
        f.replaceWithText(text);
        return f.getFullPathName().toStdString();
    }
    juce::File dir;
};

TEST_F(MgraphicsSvg, TextFilesAndTheirErrors)
{
    auto *ok = make<t_mgraphics_svg>("mgraphics_svg", {S(kSquare)});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->loaded, 1);
    EXPECT_NE(ok->svg, nullptr);

    const std::string good = file("good.svg", kSquare), bad = file("bad.svg", "not a drawing");
    // A path inside the directory that is never written, so the locate error names this exact
    // path.
    const std::string missing = dir.getChildFile("missing.svg").getFullPathName().toStdString();
    const struct {
        std::string arg;
        long loaded;
        std::string line;
    } cases[] = {
        {good, 1, ""},
        // "</" without "<svg": SVG text, not a file name.
        {"<g></g>", 0, "error: could not create svg object from XML string"},
        {missing, 0, "error: could not locate svg file: " + missing},
        {bad, 0, "error: could not create svg object for file: " + bad},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so posted() can only match the line produced by this object.
        nox_test_console_clear();
        auto *s = make<t_mgraphics_svg>("mgraphics_svg", {S(c.arg.c_str())});
        ASSERT_TRUE(s) << c.arg;
        EXPECT_EQ(s->loaded, c.loaded) << c.arg;
        // The drawing pointer is set exactly when loaded is 1.
        EXPECT_EQ(s->svg != nullptr, c.loaded == 1) << c.arg;
        if (!c.line.empty()) {
            EXPECT_TRUE(posted(c.line)) << c.arg;
        }
    }
    auto *empty = make<t_mgraphics_svg>("mgraphics_svg");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->loaded, 0);
}

TEST_F(MgraphicsSvg, SizeIsTheDrawingsAndReadOnly)
{
    auto *s = make<t_mgraphics_svg>("mgraphics_svg", {S(kSquare)});
    long ac = 0;
    t_atom *av = nullptr;
    // With ac 0 and av null the getter allocates the atoms, which is why they are freed
    // afterwards.
    ASSERT_EQ(object_attr_getvalueof(s, gensym("size"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 2);
    // Width 20 and height 10 come from the drawing's own width and height attributes.
    EXPECT_EQ(atom_getfloat(av), 20.);
    EXPECT_EQ(atom_getfloat(av + 1), 10.);
    sysmem_freeptr(av);

    // Handed atoms: never more reported than there are.
    t_atom one[1];
    // Given a caller's array of one atom, the getter fills only the width and reports a count of
    // 1.
    ac = 1;
    av = one;
    ASSERT_EQ(mgraphics_svg_size_get(s, nullptr, &ac, &av), NOX_ERR_NONE);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(atom_getfloat(one), 20.);

    t_atom set[2] = {L(1), L(2)};
    // The set is refused: the attribute is not user-settable, and the width still reads 20.
    object_attr_setvalueof(s, gensym("size"), 2, set);
    EXPECT_FALSE(object_attr_usercanset(s, gensym("size")));
    ac = 0;
    av = nullptr;
    object_attr_getvalueof(s, gensym("size"), &ac, &av);
    EXPECT_EQ(atom_getfloat(av), 20.);
    sysmem_freeptr(av);

    // A drawing object with nothing loaded still reports two values, both 0.
    auto *empty = make<t_mgraphics_svg>("mgraphics_svg");
    ac = 0;
    av = nullptr;
    object_attr_getvalueof(empty, gensym("size"), &ac, &av);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getfloat(av), 0.);
    sysmem_freeptr(av);
}

TEST_F(MgraphicsSvg, RenderFromObjectTextOrFile)
{
    auto *s = make<t_mgraphics_svg>("mgraphics_svg", {S(kSquare)});
    const std::string good = file("good.svg", kSquare);
    // The same square is drawn from an SVG object, from SVG text, and from a file path.
    const std::vector<t_atom> forms[] = {{O(s)}, {S(kSquare)}, {S(good.c_str())}};
    for (const auto &av : forms) {
        t_mgraphics *x = offscreen({L(30), L(20)});
        send(x, "svg_render", av);
        // (5,5) lies inside the 20x10 square and must be opaque blue, while (25,15) lies outside
        // it and stays transparent.
        EXPECT_EQ(pixel(x, 5, 5), 0xff0000ffu);
        EXPECT_EQ(pixel(x, 25, 15), 0u);
    }
    // All three failing forms go to one context; the final pixel check shows that none of them
    // drew anything.
    t_mgraphics *x = offscreen({L(30), L(20)});
    send(x, "svg_render", {S("nowhere.svg")});
    EXPECT_TRUE(posted("error: could not locate svg file: nowhere.svg"));
    send(x, "svg_render", {O(offscreen())}); // not an SVG object: nothing
    send(x, "svg_render", {});
    EXPECT_EQ(pixel(x, 5, 5), 0u);

    // Through a singular or nearly singular transform nothing is drawn (the toolkit maps the clip
    // back through the inverse).
    for (double k : {0., 1e-9}) {
        t_mgraphics *t = offscreen({L(30), L(20)});
        send(t, "scale", {F(k), F(k)});
        send(t, "svg_render", {O(s)});
        EXPECT_EQ(pixel(t, 0, 0), 0u) << k;
    }
}

// ---- the image object taking the picture over ----

using MgraphicsImageObject = MgraphicsTest;

TEST_F(MgraphicsImageObject, CopiesPixelsUnchanged)
{
    // Registers the image class so that make can create it by name.
    sketch_image_init();
    t_mgraphics *x = offscreen({L(6), L(5)});
    // Half-transparent colour over the left 3 of 6 columns, so the copy has to preserve alpha as
    // it is.
    send(x, "set_source_rgba", {L(1), F(0.5), L(0), F(0.5)});
    send(x, "rectangle", {L(0), L(0), L(3), L(5)});
    send(x, "fill");
    t_atom rv;
    ask(x, "pattern_create_for_surface", {O(x)}, &rv); // x answers no image surface: nothing
    EXPECT_NE(atom_gettype(&rv), atomtype_obj);

    // The private surface query answers the context's own target, the same surface that is locked
    // below.
    t_jsurface *s = static_cast<t_jsurface *>(object_method(x, gensym("get_surface_private")));
    ASSERT_EQ(s, jgraphics_get_target(x->jgraphics));
    auto *img = make<t_sketch_image>("sketch_image", {O(x)});
    ASSERT_TRUE(img && img->image);
    ASSERT_EQ(img->width, 6);
    ASSERT_EQ(img->height, 5);
    long ls = 0, ps = 0;
    // Compared row by row because the image's rowstride and the surface's line stride may differ;
    // 24 bytes is 6 pixels of 4 bytes each.
    const unsigned char *p = jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 6, 5, &ls, &ps);
    ASSERT_TRUE(p);
    for (int y = 0; y < 5; y++)
        EXPECT_EQ(std::memcmp(img->image->data + y * img->image->rowstride, p + y * ls, 24), 0) << y;
    EXPECT_NE(p[3], 0); // a half-transparent pixel, premultiplied, taken as it is
    EXPECT_NE(p[3], 255);
    // Unlocked with the same pointer that the lock returned.
    jgraphics_image_surface_unlockpixels_readonly(s, p);

    // From a pattern made on a surface: its surface's pixels.
    t_mgraphics *y = offscreen({L(3), L(2)});
    send(y, "push_group");
    send(y, "set_source_rgb", {L(0), L(1), L(0)});
    send(y, "paint");
    // The popped group answers a surface pattern that holds the green fill of the 3x2 group.
    ask(y, "pop_group", {}, &rv);
    keep(atom_getobj(&rv));
    // Made after the pattern was kept, so the image is freed first and the pattern only
    // afterwards.
    auto *fromp = make<t_sketch_image>("sketch_image", {O(atom_getobj(&rv))});
    ASSERT_TRUE(fromp && fromp->image);
    EXPECT_EQ(fromp->width, 3);
    EXPECT_EQ(std::memcmp(fromp->image->data, "\x00\xff\x00\xff", 4), 0);
}

} // namespace

}  // namespace mgraphics_wrappers_test
