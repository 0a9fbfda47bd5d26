// The message-driven drawing object: creation sizes, the table dispatcher and its reports,
// relative coordinates (and a zero size), argument reading, autofill, bound objects drawing into
// their owner's context, and the direct messages.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/registry.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/mgraphics_internal.h"
#include "jpatcherlib/graphics/sketch/sketch_image.h"
#include "jpatcherlib/graphics/tests/mgraphics_test_fixture.h"
#include "jpatcherlib/model/jbox.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace mgraphics_test {

namespace {

using MgraphicsCreation = MgraphicsTest;

// Each case pairs creation arguments with the surface they must give. No arguments give 64 x 64,
// and one number gives a square. -5 and 0 are raised to 1. A float of 12.7 is cut to 12, not
// rounded up to 13.
TEST_F(MgraphicsCreation, SizesOfOffscreenObjects)
{
    const struct {
        std::vector<t_atom> args;
        long w, h;
    } cases[] = {
        {{}, 64, 64}, {{L(-5), L(0)}, 1, 1}, {{L(30)}, 30, 30}, {{L(20), L(10)}, 20, 10}, {{F(12.7), L(3)}, 12, 3},
    };
    for (const auto &c : cases) {
        t_mgraphics *x = offscreen(c.args);
        // The object must exist and hold a context, since every check below reads its target
        // surface.
        ASSERT_TRUE(x && x->jgraphics);
        EXPECT_EQ(jgraphics_image_surface_get_width(jgraphics_get_target(x->jgraphics)), c.w);
        EXPECT_EQ(jgraphics_image_surface_get_height(jgraphics_get_target(x->jgraphics)), c.h);
        // The size fields hold the same numbers as the surface, and an offscreen object is bound
        // to no box.
        EXPECT_EQ(x->size[0], c.w);
        EXPECT_EQ(x->size[1], c.h);
        EXPECT_EQ(x->box, nullptr);
        // Before "init" an offscreen object sketches automatically and does not paint
        // automatically; "init" swaps both flags.
        EXPECT_EQ(x->autosketch, 1);
        EXPECT_EQ(x->autopaint, 0);
        send(x, "init");
        EXPECT_EQ(x->autosketch, 0);
        EXPECT_EQ(x->autopaint, 1);
    }
}

// When the surface cannot be made, the object is still created but has no context. Each drawing
// message then reports the missing context instead of drawing.
TEST_F(MgraphicsCreation, ASizeTooLargeGivesNoContextAndAnError)
{
    t_mgraphics *x = offscreen({L(100000), L(100000)});
    ASSERT_TRUE(x);
    EXPECT_EQ(x->jgraphics, nullptr);
    EXPECT_TRUE(posted("error: mgraphics: no surface of 100000 x 100000"));
    send(x, "fill");
    EXPECT_TRUE(posted("error: mgraphics: no jgraphics context"));
}

TEST_F(MgraphicsCreation, ClassesAndTheMethodTable)
{
    // Every class this file uses must be registered in the nobox name space before any of its
    // objects is made.
    for (const char *cls : {"mgraphics", "mgraphics_pattern", "mgraphics_path", "mgraphics_svg"})
        EXPECT_NE(class_findbyname(gensym("nobox"), gensym(cls)), nullptr) << cls;
    // The names the dispatcher must find in its table. The count check on the next line catches a
    // name dropped from this list.
    const char *table[] = {"new_path", "close_path", "path_roundcorners", "move_to", "rel_move_to", "line_to",
                           "rel_line_to", "curve_to", "rel_curve_to", "arc", "arc_negative", "ovalarc", "rectangle",
                           "rectangle_rounded", "ellipse", "set_font_size", "show_text", "text_path", "translate",
                           "scale", "rotate", "transform", "set_matrix", "identity_matrix", "save", "restore",
                           "push_group", "pop_group_to_source", "set_source_rgba", "set_source_rgb", "set_source",
                           "set_source_surface", "scale_source_rgba", "translate_source_rgba", "set_line_width",
                           "set_line_cap", "set_line_join", "fill", "fill_preserve", "stroke", "stroke_preserve",
                           "paint", "fill_with_alpha", "fill_preserve_with_alpha", "stroke_with_alpha",
                           "stroke_preserve_with_alpha", "paint_with_alpha"};
    EXPECT_EQ(sizeof table / sizeof *table, 47u);
    for (const char *name : table) {
        t_jgraphics_method_info *info = mgraphics_lookup_jgraphics_method_info(gensym(name));
        ASSERT_NE(info, nullptr) << name;
        EXPECT_EQ(mgraphics_jgraphics_method_info_cmp(info, gensym(name)), 1);
        // Each table entry has exactly one way to be called: a plain function or a handler, never
        // both and never neither.
        EXPECT_TRUE((info->fn == nullptr) != (info->handler == nullptr)) << name;
        // Only the three shape messages are marked for autofill; each other entry must have the
        // flag off.
        EXPECT_EQ(info->autofill, std::string(name) == "rectangle" || std::string(name) == "rectangle_rounded" ||
                                      std::string(name) == "ellipse")
            << name;
    }
    // get_matrix answers a value, so the table does not hold it and the lookup gives null.
    EXPECT_EQ(mgraphics_lookup_jgraphics_method_info(gensym("get_matrix")), nullptr);
    // argcount is the least number of atoms the dispatcher accepts: two for move_to and six for
    // ovalarc.
    EXPECT_EQ(mgraphics_lookup_jgraphics_method_info(gensym("move_to"))->argcount, 2);
    EXPECT_EQ(mgraphics_lookup_jgraphics_method_info(gensym("ovalarc"))->argcount, 6);
}

// ---- the dispatcher ----

using MgraphicsDispatch = MgraphicsTest;

TEST_F(MgraphicsDispatch, ReportsUnknownShortAndContextless)
{
    t_mgraphics *x = offscreen({L(20)});
    // Calling the dispatcher directly with an unknown name gives a report, not a fault.
    mgraphics_call_jgraphics_method(x, gensym("bogus"), 0, nullptr);
    EXPECT_TRUE(posted("error: mgraphics: bogus is an unrecognized method"));

    t_atom three[3] = {L(1), L(2), L(3)};
    // arc needs five atoms. With three it reports the shortfall and adds nothing to the path.
    object_method_typed(x, gensym("arc"), 3, three, nullptr);
    EXPECT_TRUE(posted("error: mgraphics: not enough arguments for arc"));
    EXPECT_TRUE(x->jgraphics->path.isEmpty());

    // Six atoms: the sixth is ignored, the arc is the one of the first five.
    send(x, "arc", {L(10), L(10), L(5), L(0), F(M_PI), L(99)});
    // A second object receives exactly five atoms, as the reference for the six-atom call above.
    t_mgraphics *y = offscreen({L(20)});
    send(y, "arc", {L(10), L(10), L(5), L(0), F(M_PI)});
    EXPECT_FALSE(x->jgraphics->path.isEmpty());
    // Equal bounds show that the sixth atom changed nothing.
    EXPECT_EQ(x->jgraphics->path.getBounds(), y->jgraphics->path.getBounds());
}

TEST_F(MgraphicsDispatch, AutofillFillsAtOnceAndEmptiesThePath)
{
    // The same drawing runs with autofill on and then off, and the results are compared.
    for (long autofill : {1L, 0L}) {
        t_mgraphics *x = offscreen({L(20)});
        setLong(x, "autofill", autofill);
        send(x, "set_source_rgba", {L(1), L(0), L(0), L(1)});
        send(x, "rectangle", {L(0), L(0), L(10), L(10)});
        // With autofill on, "rectangle" fills at once with the red source and empties the path.
        // With it off, the path stays and nothing is drawn until "fill".
        EXPECT_EQ(x->jgraphics->path.isEmpty(), autofill == 1);
        EXPECT_EQ(pixel(x, 5, 5), autofill ? 0xffff0000u : 0u);
        EXPECT_EQ(pixel(x, 15, 15), 0u);
        if (!autofill) {
            send(x, "fill");
            EXPECT_EQ(pixel(x, 5, 5), 0xffff0000u);
        }
    }
    // The message that fails its count fills nothing either.
    t_mgraphics *x = offscreen({L(20)});
    setLong(x, "autofill", 1);
    // Three atoms are one short for "rectangle". The count check rejects the message before
    // autofill runs, so the pixel stays clear.
    send(x, "rectangle", {L(0), L(0), L(10)});
    EXPECT_EQ(pixel(x, 5, 5), 0u);
}

// Extreme and non-finite numbers read as 0; ordinary ones pass.
TEST_F(MgraphicsDispatch, ArgumentReading)
{
    // The cases show the range. Magnitudes up to 2.3e-308, and from 1.7e308 up, read as 0, as do
    // NaN and the infinities. 4.5e-308 and 8.9e307 pass unchanged.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in, out;
    } cases[] = {
        {std::nan(""), 0.},  {inf, 0.},         {-inf, 0.},         {4.9e-324, 0.},      {1e-308, 0.},
        {2.3e-308, 0.},      {1.7e308, 0.},     {-1.7e308, 0.},     {4.5e-308, 4.5e-308}, {0.5, 0.5},
        {-3.25, -3.25},      {8.9e307, 8.9e307},
    };
    for (const auto &c : cases) {
        t_atom a = F(c.in);
        EXPECT_EQ(mgraphics_double_from_atom(&a), c.out) << c.in;
    }
    // A long atom is read as the same value in double.
    t_atom a = L(7);
    EXPECT_EQ(mgraphics_double_from_atom(&a), 7.);

    // A NaN alpha paints with alpha 0.
    t_mgraphics *x = offscreen({L(10)});
    // The source keeps red at 1 but takes alpha 0, so "paint" leaves the pixel fully transparent.
    send(x, "set_source_rgba", {L(1), L(0), L(0), F(std::nan(""))});
    auto *solid = dynamic_cast<t_jpattern_solid *>(x->jgraphics->state->source);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->red, 1.);
    EXPECT_EQ(solid->alpha, 0.);
    send(x, "paint");
    EXPECT_EQ(pixel(x, 3, 3), 0u);
}

TEST_F(MgraphicsDispatch, LineCapJoinAndTheirNames)
{
    t_mgraphics *x = offscreen({L(10)});
    EXPECT_EQ(askSym(x, "get_line_cap"), "butt");
    EXPECT_EQ(askSym(x, "get_line_join"), "miter");
    // An unknown name does not keep the previous setting. "bogus" after "square" gives "butt", and
    // "nope" after "round" gives "miter", the defaults.
    const struct {
        const char *msg, *arg, *get, *answer;
    } cases[] = {
        {"set_line_cap", "round", "get_line_cap", "round"},   {"set_line_cap", "square", "get_line_cap", "square"},
        {"set_line_cap", "bogus", "get_line_cap", "butt"},    {"set_line_join", "bevel", "get_line_join", "bevel"},
        {"set_line_join", "round", "get_line_join", "round"}, {"set_line_join", "nope", "get_line_join", "miter"},
    };
    for (const auto &c : cases) {
        send(x, c.msg, {S(c.arg)});
        EXPECT_EQ(askSym(x, c.get), c.answer) << c.msg << " " << c.arg;
    }
    // Without a result atom only these two refuse.
    EXPECT_EQ(askWithoutResult(x, "get_line_cap"), NOX_ERR_GENERIC);
    EXPECT_EQ(askWithoutResult(x, "get_line_join"), NOX_ERR_GENERIC);
    EXPECT_EQ(askWithoutResult(x, "get_line_width"), NOX_ERR_NONE);
    EXPECT_EQ(askWithoutResult(x, "get_matrix"), NOX_ERR_NONE);
    // An answered object nobody receives is not left behind (the leak checker would see it).
    send(x, "push_group");
    EXPECT_EQ(askWithoutResult(x, "pop_group"), NOX_ERR_NONE);
    EXPECT_TRUE(x->jgraphics->saved.empty());
    EXPECT_EQ(askWithoutResult(x, "copy_path"), NOX_ERR_NONE);
}

// ---- relative coordinates ----

class MgraphicsRelative : public MgraphicsTest {
protected:
    // An offscreen object of 200 x 100 with relative coordinates turned on, shared by the tests
    // below.
    t_mgraphics *rel()
    {
        t_mgraphics *x = offscreen({L(200), L(100)});
        setLong(x, "relative_coords", 1);
        return x;
    }
};

TEST_F(MgraphicsRelative, PositionsCornersAndCentre)
{
    t_mgraphics *x = rel();
    // For 200 x 100, both axes are scaled by half the height, 50. x is centred at 100 and y points
    // up from 50. For example, (1, 0.5) maps to (100 + 50, 50 - 25) = (150, 25).
    const struct {
        const char *msg;
        double x, y, ex, ey;
    } cases[] = {
        {"move_to", 0, 0, 100, 50}, {"move_to", -2, 1, 0, 0}, {"line_to", 2, -1, 200, 100}, {"move_to", 1, 0.5, 150, 25},
    };
    for (const auto &c : cases) {
        send(x, c.msg, {F(c.x), F(c.y)});
        auto p = point(x);
        EXPECT_NEAR(p.first, c.ex, 1e-4) << c.msg << " " << c.x << " " << c.y;
        EXPECT_NEAR(p.second, c.ey, 1e-4) << c.msg << " " << c.x << " " << c.y;
    }
    // The point read back in absolute mode, then in relative mode.
    send(x, "line_to", {L(2), L(-1)});
    // get_current_point answers in the mode in force when it is asked. Absolute (200, 100) is
    // relative (2, -1).
    setLong(x, "relative_coords", 0);
    EXPECT_EQ(askFloats(x, "get_current_point"), (std::vector<double>{200, 100}));
    setLong(x, "relative_coords", 1);
    EXPECT_EQ(askFloats(x, "get_current_point"), (std::vector<double>{2, -1}));
}

TEST_F(MgraphicsRelative, OffsetsGoUpTranslationGoesDown)
{
    t_mgraphics *x = rel();
    send(x, "move_to", {L(0), L(0)});
    // An offset is a length, not a position. It is only scaled and flipped, so +1 moves the point
    // up 50 from the centre.
    send(x, "rel_line_to", {L(0), L(1)});
    auto p = point(x);
    EXPECT_NEAR(p.first, 100, 1e-4);
    EXPECT_NEAR(p.second, 0, 1e-4); // up by 50

    send(x, "new_path");
    send(x, "translate", {L(0), L(1)});
    setLong(x, "relative_coords", 0);
    // In absolute mode the matrix is answered in device units.
    std::vector<double> m = askFloats(x, "get_matrix");
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[4], 0.);
    EXPECT_EQ(m[5], 50.); // down by 50
    setLong(x, "relative_coords", 1);
    m = askFloats(x, "get_matrix");
    EXPECT_EQ(m[5], 1.); // converted back: 50 * 2 / 100
}

TEST_F(MgraphicsRelative, LengthsMatricesAndAnswers)
{
    t_mgraphics *x = rel();
    send(x, "set_line_width", {F(0.1)});
    // A line width is a length: 0.1 times half the height, 50, gives 5.
    EXPECT_NEAR(jgraphics_get_line_width(x->jgraphics), 5., 1e-9);

    // set_matrix converts only its translation (as lengths, signs kept).
    send(x, "set_matrix", {L(2), L(0), L(0), L(2), L(1), L(-1)});
    t_jmatrix m;
    jgraphics_get_matrix(x->jgraphics, &m);
    EXPECT_EQ(m.xx, 2.);
    // The relative translation (1, -1) becomes (50, -50). Each value is scaled but its sign is not
    // flipped.
    EXPECT_EQ(m.x0, 50.);
    EXPECT_EQ(m.y0, -50.);
    // The matrix is reset so that the rectangle below is not scaled by it.
    send(x, "identity_matrix");

    // The whole area as a rectangle: its extents converted back per corner, in_fill as a position.
    send(x, "rectangle", {L(-2), L(1), L(4), L(2)});
    std::vector<double> e = askFloats(x, "fill_extents");
    ASSERT_EQ(e.size(), 4u);
    EXPECT_NEAR(e[0], -2, 1e-6);
    EXPECT_NEAR(e[1], 1, 1e-6);
    EXPECT_NEAR(e[2], 2, 1e-6);
    EXPECT_NEAR(e[3], -1, 1e-6);
    t_atom rv;
    // (1.9, -0.9) is the device point (195, 95), which lies inside the rectangle, so in_fill
    // answers 1.
    EXPECT_EQ(ask(x, "in_fill", {F(1.9), F(-0.9)}, &rv), NOX_ERR_NONE);
    EXPECT_EQ(atom_getlong(&rv), 1);
}

// The points are read from the atoms as positions, transformed, and converted back.
TEST_F(MgraphicsRelative, UserToDeviceAndBack)
{
    // In absolute mode the conversions are the plain translation: (1, 2) moves by (10, 20) to (11,
    // 22) and back.
    t_mgraphics *a = offscreen({L(50)});
    send(a, "translate", {L(10), L(20)});
    EXPECT_EQ(askFloats(a, "user_to_device", {L(1), L(2)}), (std::vector<double>{11, 22}));
    EXPECT_EQ(askFloats(a, "device_to_user", {L(11), L(22)}), (std::vector<double>{1, 2}));

    t_mgraphics *x = rel();
    send(x, "translate", {L(0), L(1)}); // down 50 device units
    // The user origin lands at device (100, 100), the bottom centre. In relative terms that is (0,
    // -1).
    std::vector<double> d = askFloats(x, "user_to_device", {L(0), L(0)});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0], 0, 1e-9);
    EXPECT_NEAR(d[1], -1, 1e-9); // (100, 100) is the bottom centre
    std::vector<double> u = askFloats(x, "device_to_user", {L(0), L(-1)});
    EXPECT_NEAR(u[0], 0, 1e-9);
    EXPECT_NEAR(u[1], 0, 1e-9);
}

// A zero side: nothing is divided by it, coordinates pass as they are.
TEST_F(MgraphicsRelative, ZeroSizePassesCoordinatesUnconverted)
{
    // Each case gives one side of zero, or both.
    for (auto size : {std::pair<long, long>{0, 0}, {200, 0}, {0, 100}}) {
        t_mgraphics *x = rel();
        setSize(x, size.first, size.second);
        send(x, "move_to", {L(3), L(4)});
        auto p = point(x);
        EXPECT_EQ(p.first, 3);
        EXPECT_EQ(p.second, 4);
        send(x, "translate", {L(5), L(6)});
        // The translation stays (5, 6), with no scaling and no flip.
        EXPECT_EQ(askFloats(x, "get_matrix"), (std::vector<double>{1, 0, 0, 1, 5, 6}));
        // The single-value conversions also return their input unchanged.
        EXPECT_EQ(mgraphics_convert_horz_to_absolute(x, 2.), 2.);
        EXPECT_EQ(mgraphics_convert_vert_to_relative(x, 2.), 2.);
    }
}

TEST_F(MgraphicsRelative, SingleValueConversions)
{
    t_mgraphics *x = rel();
    const struct {
        double (*fn)(t_mgraphics *, double);
        double in, out;
    } cases[] = {
        {mgraphics_convert_horz_to_absolute, 0, 100},      {mgraphics_convert_vert_to_absolute, 1, 0},
        {mgraphics_convert_scale_to_absolute, 1, 50},      {mgraphics_convert_vertscale_to_absolute, 1, -50},
        {mgraphics_convert_absolute_to_scale, 50, 1},      {mgraphics_convert_horz_to_relative, 200, 2},
        {mgraphics_convert_vert_to_relative, 100, -1},     {mgraphics_convert_scale_to_relative, 25, 0.5},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(c.fn(x, c.in), c.out) << c.in;
}

// ---- bound objects ----

class MgraphicsBound : public MgraphicsTest {
protected:
    // Boots the patcher model and makes a box of 40 x 20 to bind objects to.
    void SetUp() override
    {
        MgraphicsTest::SetUp();
        nox_test_boot_patcher();
        patcher = nox_test_patcher_new();
        box = nox_test_box_new(patcher, "testuibox", "@patching_rect 0 0 40 20");
        ASSERT_TRUE(box);
        // Clears the console so that messages from booting cannot satisfy later checks for posted
        // text.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // The base teardown runs before the patcher, which holds the box, is freed.
        MgraphicsTest::TearDown();
        object_free(patcher);
    }
    // The box's paint as an owner does it: hands over its context and size, draws, takes it back.
    template <typename F> void paint(t_mgraphics *x, t_jsurface *target, F draw)
    {
        t_jgraphics *g = jgraphics_create(target);
        // The owner's context is handed over as an object atom through the jgraphics attribute.
        t_atom a = O(g);
        object_attr_setvalueof(x, gensym("jgraphics"), 1, &a);
        // The size comes from the target surface, so relative coordinates are converted against
        // it.
        setSize(x, jgraphics_image_surface_get_width(target), jgraphics_image_surface_get_height(target));
        draw();
        // Setting the attribute with no atoms takes the context back, so the object holds none
        // after drawing.
        object_attr_setvalueof(x, gensym("jgraphics"), 0, nullptr);
        jgraphics_destroy(g);
    }
    t_jpatcher *patcher = nullptr;
    t_jbox *box = nullptr;
};

TEST_F(MgraphicsBound, DrawsIntoTheOwnersContextOnly)
{
    t_mgraphics *x = make("mgraphics", {O(box)});
    ASSERT_TRUE(x);
    // A bound object points at the box's object header. It has no context and a size of 0 x 0
    // until its owner paints.
    EXPECT_EQ(x->box, &box->b_ob);
    EXPECT_EQ(x->jgraphics, nullptr);
    EXPECT_EQ(x->size[0], 0);
    EXPECT_EQ(x->size[1], 0);
    // The jgraphics attribute is hidden from users, both for reading and for writing.
    EXPECT_FALSE(object_attr_usercanget(x, gensym("jgraphics")));
    EXPECT_FALSE(object_attr_usercanset(x, gensym("jgraphics")));

    send(x, "fill");
    EXPECT_TRUE(posted("error: mgraphics: no jgraphics context"));
    // A bound object has no surface of its own to answer.
    EXPECT_EQ(object_method(x, gensym("get_surface_private")), nullptr);

    t_jsurface *target = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 40, 20);
    paint(x, target, [&] {
        setLong(x, "relative_coords", 1);
        send(x, "set_source_rgb", {L(0), L(0), L(1)});
        // On 40 x 20 the scale is 10. x = 0 maps to 20, a width of 2 to 20, and y = 1 to the top,
        // so the rectangle spans 20..40 by 0..20.
        send(x, "rectangle", {L(0), L(1), L(2), L(2)}); // the right half
        send(x, "fill");
    });
    EXPECT_EQ(argbAt(target, 30, 10), 0xff0000ffu);
    EXPECT_EQ(argbAt(target, 10, 10), 0u);
    // After the owner's paint the object holds no context.
    EXPECT_EQ(x->jgraphics, nullptr);
    object_free(x);
    // The object was freed by hand here, so it is taken out of the fixture's list and not freed
    // twice.
    made.pop_back();
    // The context it was given is the owner's: still alive after the object went.
    EXPECT_EQ(argbAt(target, 30, 10), 0xff0000ffu);
    jgraphics_surface_destroy(target);
}

TEST_F(MgraphicsBound, RedrawAsksTheBoxOnly)
{
    t_mgraphics *x = make("mgraphics", {O(box)});
    // The spool field is cleared first, so the value 2 afterwards can only come from this redraw.
    box->b_spooled = 0;
    send(x, "redraw");
    EXPECT_EQ(box->b_spooled, 2);

    // Offscreen, and bound to an object that is not a box: nothing.
    send(offscreen(), "redraw");
    // A path object serves as an owner that is not a box. keep hands it to the fixture for
    // freeing.
    t_object *notabox = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("mgraphics_path"), 0, nullptr));
    keep(notabox);
    // The redraw with that owner must leave everything untouched and not fault.
    send(make("mgraphics", {O(notabox)}), "redraw");
}

// ---- direct messages ----

using MgraphicsDirect = MgraphicsTest;

TEST_F(MgraphicsDirect, InFillNeedsAPoint)
{
    t_mgraphics *x = offscreen({L(20)});
    t_atom rv;
    // One atom is refused with the generic error and a report.
    EXPECT_EQ(ask(x, "in_fill", {L(1)}, &rv), NOX_ERR_GENERIC);
    EXPECT_TRUE(posted("error: mgraphics: in_fill needs x and y args"));
    send(x, "rectangle", {L(0), L(0), L(10), L(10)});
    EXPECT_EQ(ask(x, "in_fill", {L(5), L(5)}, &rv), NOX_ERR_NONE);
    EXPECT_EQ(atom_getlong(&rv), 1);
    // (15, 5) lies outside the 10 x 10 rectangle, so in_fill answers 0.
    ask(x, "in_fill", {L(15), L(5)}, &rv);
    EXPECT_EQ(atom_getlong(&rv), 0);
}

// How many names the fake font list function gives on its next call.
long s_fontcount = 0;
// Allocates one slot more than the count, so a count of zero still gets a block. Slot i is named
// "Font i".
long fakeFonts(long *count, t_symbol ***names)
{
    *count = s_fontcount;
    *names = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(s_fontcount + 1) * sizeof(t_symbol *)));
    for (long i = 0; i < s_fontcount; i++)
        (*names)[i] = gensym(("Font " + std::to_string(i)).c_str());
    return 0;
}
// Returns -4 so the test can check that getfontlist passes this result through.
long failingFonts(long *, t_symbol ***) { return -4; }

TEST_F(MgraphicsDirect, FontListIsCutAt512)
{
    t_mgraphics *x = offscreen({L(10)});
    mgraphics_set_fontlist_function(fakeFonts);
    s_fontcount = 600;
    t_atom rv;
    ASSERT_EQ(ask(x, "getfontlist", {}, &rv), NOX_ERR_NONE);
    auto *arr = reinterpret_cast<t_atomarray *>(atom_getobj(&rv));
    // 600 names are cut to the first 512, "Font 0" through "Font 511".
    ASSERT_EQ(arr->count, 512);
    EXPECT_STREQ(atom_getsym(arr->atoms)->name, "Font 0");
    EXPECT_STREQ(atom_getsym(arr->atoms + 511)->name, "Font 511");
    // The answered atom array is freed here by the test.
    object_free(arr);

    s_fontcount = 0;
    // With zero fonts the message fails, and its report is attributed to this object's header.
    EXPECT_EQ(ask(x, "getfontlist", {}, &rv), NOX_ERR_GENERIC);
    auto lines = nox_test_console_take_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().object, &x->header);
    EXPECT_NE(lines.back().text.find("no fonts available"), std::string::npos);

    mgraphics_set_fontlist_function(failingFonts);
    // The list function's own error code comes back as the message's result.
    EXPECT_EQ(ask(x, "getfontlist", {}, &rv), -4);
}

TEST_F(MgraphicsDirect, SelectFontFaceStyles)
{
    const struct {
        std::vector<const char *> args;
        bool bold, italic;
    } cases[] = {
        {{"Foo"}, false, false},          {{"Foo", "bold"}, true, false},          {{"Foo", "italic"}, false, true},
        {{"Foo", "bold", "italic"}, true, true}, {{"Foo", "italic", "bold"}, true, true},
        {{"Foo", "other", "italic"}, false, true}, {{"Foo", "bold", "other"}, true, false},
    };
    for (const auto &c : cases) {
        t_mgraphics *x = offscreen({L(10)});
        std::vector<t_atom> av;
        for (const char *s : c.args)
            av.push_back(S(s));
        send(x, "select_font_face", av);
        // The font is read from the context's state, where select_font_face puts it.
        const juce::Font &f = x->jgraphics->state->font.font;
        EXPECT_EQ(f.getTypefaceName(), "Foo");
        EXPECT_EQ(f.isBold(), c.bold) << av.size();
        EXPECT_EQ(f.isItalic(), c.italic) << av.size();
    }
}

TEST_F(MgraphicsDirect, TextAnswers)
{
    t_mgraphics *x = offscreen({L(40)});
    send(x, "select_font_face", {S("DejaVu Sans")});
    send(x, "set_font_size", {L(12)});
    // font_extents gives three values; the first is positive and the third is larger than the
    // first.
    std::vector<double> e = askFloats(x, "font_extents");
    ASSERT_EQ(e.size(), 3u);
    EXPECT_GT(e[0], 0);
    EXPECT_GT(e[2], e[0]);
    std::vector<double> m = askFloats(x, "text_measure", {S("Hello")});
    ASSERT_EQ(m.size(), 2u);
    EXPECT_GT(m[0], 10);
    t_atom rv;
    // text_measure without any text is refused.
    EXPECT_EQ(ask(x, "text_measure", {}, &rv), NOX_ERR_GENERIC);
    send(x, "move_to", {L(2), L(30)});
    send(x, "show_text", {S("Hi")});
    // show_text moves the current point to the right of where the text started.
    EXPECT_GT(point(x).first, 2);

    // Glyphs far larger than any display are not drawn (they took seconds each), but the current
    // point still moves past them.
    t_mgraphics *big = offscreen({L(40)});
    send(big, "set_font_size", {F(1e5)});
    // At size 1e5 the text starts far outside the 40 x 40 surface, yet the current point must
    // still advance past x = 1000.
    send(big, "move_to", {L(-1000), L(30000)});
    send(big, "show_text", {S("H")});
    EXPECT_EQ(pixel(big, 20, 20), 0u);
    EXPECT_GT(point(big).first, 1000);
}

// A glyph crossing the surface's edge is filled as its outline, as text_path and fill draw it (the
// toolkit's own cut of a glyph at the clip copied overlapping memory on some rows: glyphs squashed
// into a few rows, tilted, across the bottom edge reached it). Glyphs inside are drawn as glyphs.
TEST_F(MgraphicsDirect, TextCrossingTheEdgeIsFilledAsItsOutline)
{
    const struct {
        // Each case gives the font size, the scale, a rotation in radians, the starting point and
        // the text.
        double size, sx, sy, angle, x, y;
        const char *text;
    } cases[] = {
        {40., 1., 1., 0., 44., 40., "H"},   // across the right edge
        {40., 1., 1., 0., 10., 78., "g"},   // across the bottom edge
        {40., 1., 1., 0.3, -12., 40., "W"}, // tilted, across the left edge
        {48.2, 3.94, 0.0087, -0.157, -57.8, 86.3, "<g></g>"}, // squashed to a few rows, tilted
    };
    for (const auto &c : cases) {
        // Both objects get identical state. One draws with show_text, the other with text_path
        // followed by fill.
        t_mgraphics *shown = offscreen({L(64)}), *filled = offscreen({L(64)});
        for (t_mgraphics *x : {shown, filled}) {
            send(x, "select_font_face", {S("DejaVu Sans")});
            send(x, "set_font_size", {F(c.size)});
            send(x, "scale", {F(c.sx), F(c.sy)});
            send(x, "rotate", {F(c.angle)});
            send(x, "move_to", {F(c.x), F(c.y)});
        }
        send(shown, "show_text", {S(c.text)});
        send(filled, "text_path", {S(c.text)});
        send(filled, "fill");
        int drawn = 0, apart = 0;
        for (int py = 0; py < 64; py++)
            for (int px = 0; px < 64; px++) {
                // Only the alpha bytes are compared, since both draw with the same source.
                const juce::uint32 a = pixel(shown, px, py) >> 24, b = pixel(filled, px, py) >> 24;
                drawn += a > 0;
                // Any pixel whose alpha differs by more than 8 between the two drawings counts as
                // apart.
                apart += (a > b ? a - b : b - a) > 8;
            }
        if (c.sy == 1.) { // glyphs of a usual size cover pixels whole
            EXPECT_GT(drawn, 20) << c.text;
        }
        // The two drawings must agree on every pixel, including the squashed case.
        EXPECT_EQ(apart, 0) << c.text;
    }
}

TEST_F(MgraphicsDirect, PathsPassAsObjects)
{
    t_mgraphics *x = offscreen({L(20)});
    send(x, "rectangle", {L(2), L(2), L(5), L(5)});
    t_atom rv;
    // copy_path answers a new mgraphics_path object; keep lets the fixture free it.
    ask(x, "copy_path", {}, &rv);
    auto *p = reinterpret_cast<t_mgraphics_path *>(atom_getobj(&rv));
    keep(p);
    ASSERT_TRUE(p && p->path);
    EXPECT_EQ(object_classname(p), gensym("mgraphics_path"));

    t_mgraphics *y = offscreen({L(20)});
    // Appending the copied path gives the second object the same bounds as the first.
    send(y, "append_path", {O(p)});
    EXPECT_EQ(y->jgraphics->path.getBounds(), x->jgraphics->path.getBounds());
    send(y, "append_path", {L(3)}); // not a path: nothing
    send(y, "new_path");
    // An mgraphics object that is not a path is ignored, so the path stays empty after new_path.
    send(y, "append_path", {O(offscreen())});
    EXPECT_TRUE(y->jgraphics->path.isEmpty());
}

TEST_F(MgraphicsDirect, PopGroupAnswersAPatternItsFreeDestroys)
{
    t_mgraphics *x = offscreen({L(10)});
    send(x, "push_group");
    send(x, "set_source_rgb", {L(0), L(1), L(0)});
    send(x, "paint");
    t_atom rv;
    ask(x, "pop_group", {}, &rv);
    auto *w = reinterpret_cast<t_mgraphics_pattern *>(atom_getobj(&rv));
    ASSERT_TRUE(w && w->pattern);
    EXPECT_EQ(object_classname(w), gensym("mgraphics_pattern"));
    // Taking a reference of its own lets the test watch the count. At this point it is 2: the
    // wrapper's and the test's.
    t_jpattern *pattern = jgraphics_pattern_reference(w->pattern);
    EXPECT_EQ(pattern->refcount, 2);
    send(x, "set_source", {O(w)});
    send(x, "paint");
    EXPECT_EQ(pixel(x, 5, 5), 0xff00ff00u);
    // The count is read after set_source and paint, so references held elsewhere do not matter for
    // the check below.
    const int32_t before = pattern->refcount;
    object_free(w);
    // Freeing the wrapper drops exactly one reference. The test then releases its own.
    EXPECT_EQ(pattern->refcount, before - 1);
    jgraphics_pattern_destroy(pattern);
}

TEST_F(MgraphicsDirect, PatternCreation)
{
    t_mgraphics *x = offscreen({L(10)});
    const struct {
        const char *msg;
        std::vector<t_atom> args;
        const char *type;
    } cases[] = {
        {"pattern_create_rgba", {L(1)}, "solid"},
        {"pattern_create_linear", {L(0), L(0), L(10), L(0)}, "linear"},
        {"pattern_create_radial", {L(5), L(5), L(0), L(5), L(5), L(5)}, "radial"},
    };
    for (const auto &c : cases) {
        t_atom rv;
        ask(x, c.msg, c.args, &rv);
        ASSERT_EQ(atom_gettype(&rv), atomtype_obj) << c.msg;
        keep(atom_getobj(&rv));
        EXPECT_EQ(askSym(atom_getobj(&rv), "get_type"), c.type);
        // At least one atom is needed.
        atom_setlong(&rv, 0);
        ask(x, c.msg, {}, &rv);
        EXPECT_NE(atom_gettype(&rv), atomtype_obj) << c.msg;
    }
    // Missing colour values are 0 0 0 1.
    t_atom rv;
    // Only red is given. Green and blue default to 0 and alpha to 1.
    ask(x, "pattern_create_rgba", {F(0.5)}, &rv);
    auto *w = reinterpret_cast<t_mgraphics_pattern *>(atom_getobj(&rv));
    keep(w);
    auto *solid = dynamic_cast<t_jpattern_solid *>(w->pattern);
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->red, 0.5);
    EXPECT_EQ(solid->green, 0.);
    EXPECT_EQ(solid->alpha, 1.);
}

// ---- images ----

// A stand-in matrix of the video extension: answers get_image_surface with a 4 x 3 red surface.
struct TestMatrix {
    // The object header comes first, so the memory from object_alloc can be used as a TestMatrix.
    t_object ob;
    // Owned by the matrix and destroyed in matrix_free.
    t_jsurface *surface;
};
// Created on the first SetUp and kept for all later tests.
t_noxclass *s_matrixclass = nullptr;
void *matrix_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<TestMatrix *>(object_alloc(s_matrixclass));
    // A 4 x 3 surface filled red.
    x->surface = filledSurface(4, 3, juce::Colours::red);
    return x;
}
void matrix_free(TestMatrix *x) { jgraphics_surface_destroy(x->surface); }
// Hands back the matrix's own surface; the matrix keeps it.
t_jsurface *matrix_surface(TestMatrix *x) { return x->surface; }

class MgraphicsImages : public MgraphicsTest {
protected:
    void SetUp() override
    {
        MgraphicsTest::SetUp();
        // The class is built and registered only once, since the pointer outlives each test.
        if (!s_matrixclass) {
            s_matrixclass = class_new("mgtestmatrix", MG_METHOD(matrix_new), MG_METHOD(matrix_free), sizeof(TestMatrix),
                                      nullptr, atomtype_gimme, 0);
            class_addmethod(s_matrixclass, MG_METHOD(matrix_surface), "get_image_surface", atomtype_private, 0);
            class_register(gensym("nobox"), s_matrixclass);
        }
        matrix = make<t_object>("mgtestmatrix");
        // Registered under "redmatrix" in the quiver name space, so image messages can find it by
        // name.
        object_register(gensym("quiver"), gensym("redmatrix"), matrix);
    }
    void TearDown() override
    {
        // Unregistered before the base teardown frees the fixture's objects.
        object_unregister(matrix);
        MgraphicsTest::TearDown();
    }
    t_object *matrix = nullptr;
};

TEST_F(MgraphicsImages, DrawWholeImageAtTheOrigin)
{
    const std::vector<std::vector<t_atom>> forms = {
        {S("redmatrix")}, {S("qvr_matrix"), S("redmatrix")}, {O(nullptr)}};
    for (size_t i = 0; i < forms.size(); i++) {
        t_mgraphics *x = offscreen({L(10)});
        std::vector<t_atom> av = forms[i];
        // The object slot is filled with the fixture's matrix, which does not exist yet when the
        // list is built.
        if (atom_gettype(&av[0]) == atomtype_obj)
            av[0] = O(matrix);
        send(x, "image_surface_draw", av);
        EXPECT_EQ(pixel(x, 0, 0), 0xffff0000u) << i;
        // The 4 x 3 image lands at the origin. (3, 2) is its last pixel, while (4, 0) and (0, 3)
        // lie just outside it.
        EXPECT_EQ(pixel(x, 3, 2), 0xffff0000u) << i;
        EXPECT_EQ(pixel(x, 4, 0), 0u) << i;
        EXPECT_EQ(pixel(x, 0, 3), 0u) << i;
    }
    // Source and destination rectangles, counted after the image; the destination converted in
    // relative mode. A leading qvr_matrix alone gives no image.
    t_mgraphics *x = offscreen({L(20), L(10)});
    send(x, "image_surface_draw", {S("qvr_matrix")});
    // The 2 x 2 source corner is stretched into the 4 x 4 destination at (10, 5). (11, 6) is
    // inside it and (9, 6) is to its left.
    send(x, "image_surface_draw", {S("qvr_matrix"), S("redmatrix"), L(0), L(0), L(2), L(2), L(10), L(5), L(4), L(4)});
    EXPECT_EQ(pixel(x, 11, 6), 0xffff0000u);
    EXPECT_EQ(pixel(x, 9, 6), 0u);
    t_mgraphics *r = offscreen({L(20), L(10)});
    setLong(r, "relative_coords", 1);
    // On 20 x 10 the scale is 5. x = 0 maps to 10, y = 1 to the top, and 2 x 2 to 10 x 10, so the
    // image covers 10..20 by 0..10.
    send(r, "image_surface_draw", {S("redmatrix"), L(0), L(0), L(4), L(3), L(0), L(1), L(2), L(2)});
    EXPECT_EQ(pixel(r, 15, 5), 0xffff0000u); // the right half
    EXPECT_EQ(pixel(r, 5, 5), 0u);

    t_mgraphics *f = offscreen({L(10)});
    send(f, "image_surface_draw_fast", {S("redmatrix")});
    EXPECT_EQ(pixel(f, 1, 1), 0xffff0000u);
    // The source surface is placed at (5, 5), so the filled rectangle shows red at (6, 6).
    send(f, "set_source_surface", {S("redmatrix"), L(5), L(5)});
    send(f, "rectangle", {L(5), L(5), L(5), L(5)});
    send(f, "fill");
    EXPECT_EQ(pixel(f, 6, 6), 0xffff0000u);
    // A destination the rasteriser cannot place draws nothing.
    t_mgraphics *far = offscreen({L(10)});
    // One destination lies at x = 1e30 and the other is 8e6 wide.
    send(far, "image_surface_draw", {S("redmatrix"), L(0), L(0), L(4), L(3), F(1e30), L(0), L(4), L(3)});
    send(far, "image_surface_draw", {S("redmatrix"), L(0), L(0), L(4), L(3), L(0), L(0), F(8e6), L(3)});
    EXPECT_EQ(pixel(far, 1, 1), 0u);
    // Offsets are read as they come: ones the rasteriser cannot place paint nothing.
    for (double off : {std::nan(""), 1e30}) {
        t_mgraphics *o = offscreen({L(10)});
        send(o, "set_source_surface", {S("redmatrix"), F(off), L(0)});
        send(o, "paint");
        EXPECT_EQ(pixel(o, 1, 1), 0u) << off;
    }
    t_atom rv;
    // A pattern made from a surface name answers the type "surface".
    ask(f, "pattern_create_for_surface", {S("redmatrix")}, &rv);
    ASSERT_EQ(atom_gettype(&rv), atomtype_obj);
    keep(atom_getobj(&rv));
    EXPECT_EQ(askSym(atom_getobj(&rv), "get_type"), "surface");
}

// Class names of the objects freed while the watcher is set.
std::vector<std::string> s_freed;
void watchFrees(t_object *o) { s_freed.push_back(object_classname(o)->name); }

// A name no matrix has is an image file, loaded by a temporary image object freed after use.
TEST_F(MgraphicsImages, UnregisteredNameLoadsAFileThroughATemporaryImage)
{
    // createTempFile gives a name that does not exist yet, and a directory is made under it.
    const juce::File dir = juce::File::createTempFile("mgraphics_images");
    ASSERT_TRUE(dir.createDirectory());
    const juce::File png = dir.getChildFile("blue.png");
    {
        juce::Image img(juce::Image::ARGB, 5, 4, true);
        img.clear(img.getBounds(), juce::Colours::blue);
        // The stream closes at the end of the block, so the file is complete before it is read.
        juce::FileOutputStream out(png);
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(img, out));
    }
    // Initialised before the draw, since the temporary object counted below is a sketch_image.
    sketch_image_init();
    t_mgraphics *x = offscreen({L(10)});
    s_freed.clear();
    // The watcher is set only around the draw, so it records just the frees that the draw causes.
    object_setfreewatcher(watchFrees);
    send(x, "image_surface_draw", {S(png.getFullPathName().toRawUTF8())});
    object_setfreewatcher(nullptr);
    // (4, 3) is the image's last pixel: opaque, with no red and no green.
    EXPECT_EQ(pixel(x, 4, 3) & 0xffffff00u, 0xff000000u);
    EXPECT_GE(pixel(x, 4, 3) & 0xffu, 0xf8u); // blue, through straight and premultiplied alpha
    // (5, 3) lies just right of the 5 x 4 image.
    EXPECT_EQ(pixel(x, 5, 3), 0u);
    // Exactly one temporary image object was freed.
    EXPECT_EQ(std::count(s_freed.begin(), s_freed.end(), "sketch_image"), 1);
    // Removes the directory and the file written into it.
    dir.deleteRecursively();
}

} // namespace

}  // namespace mgraphics_test
