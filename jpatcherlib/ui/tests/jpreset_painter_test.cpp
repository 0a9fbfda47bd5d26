// The preset box's painting into image surfaces: bubble fills by slot state, the hover ring, the
// hover label and where it goes, and the "paint" message reaching the painter through the hook.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpreset.h"
#include "jpatcherlib/ui/jpreset_painter.h"
#include "jpatcherlib/ui/textfield.h"
#include "jpatcherlib/ui/tests/paint_canvas.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/preset_test_classes.h"
#include "tests/support/test_kernel.h"

#define M(f) nox_kernel_internal::as_method(f)

namespace {

t_symbol *S(const char *s)
{
    return gensym(s);
}

using painttest::Canvas;

// A 100 x 40 preset box (margin 3, bubbles 9, spacing 3: 8 columns, 3 rows), a storage object
// named "ps" for the linked case.
const char *kPatch = R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40]}},
 {"box":{"id":"obj-2","noxclass":"newobj","text":"pattrstorage","varname":"ps","patching_rect":[0,120,60,20]}}]}})";

// The colour a fraction t of the way down a vertical gradient from c1 to c2 (opaque).
t_jrgba mix(const t_jrgba &c1, const t_jrgba &c2, double t)
{
    return {c1.red + (c2.red - c1.red) * t, c1.green + (c2.green - c1.green) * t,
            c1.blue + (c2.blue - c1.blue) * t, 1.};
}

::testing::AssertionResult near(const juce::Colour &got, const t_jrgba &want, double tol = 0.035)
{
    const double d[4] = {got.getFloatRed() - want.red, got.getFloatGreen() - want.green,
                         got.getFloatBlue() - want.blue, got.getFloatAlpha() - want.alpha};
    for (double v : d)
        if (std::fabs(v) > tol)
            return ::testing::AssertionFailure() << "got " << got.toString() << " want " << want.red << " "
                                                 << want.green << " " << want.blue << " " << want.alpha;
    return ::testing::AssertionSuccess();
}

class PresetPainterTest : public ::testing::Test
{
  protected:
    t_jpatcher *p = nullptr;
    t_jpreset *x = nullptr;

    void SetUp() override
    {
        nox_test_boot_patcher();
        textfield_initclass();
        jpreset_initclass();
        nox_test_preset_classes_init();
        jpreset_painter_init();
        p = nox_test_patcher_fromjson(kPatch);
        ASSERT_TRUE(p);
        x = reinterpret_cast<t_jpreset *>(jpatcher_getboxfromid(p, S("obj-1")));
    }
    void TearDown() override
    {
        if (p)
            object_free(p);
        nox_test_run_low();
    }
    void send(const char *sel, t_atom_long n)
    {
        t_atom a;
        atom_setlong(&a, n);
        object_method_typed(x, S(sel), 1, &a, nullptr);
    }
    // Top-left corner of slot n's bubble in the default grid.
    static double bx(int n) { return ((n - 1) % 8) * 12. + 3.; }
    static double by(int n) { return ((n - 1) / 8) * 12. + 3.; }
    // Pixels of the rectangle that carry ink near the colour c.
    static int inked(const Canvas &cv, const t_rect &r, const t_jrgba &c)
    {
        int n = 0;
        for (int py = static_cast<int>(r.y); py < static_cast<int>(r.y + r.height); py++)
            for (int px = static_cast<int>(r.x); px < static_cast<int>(r.x + r.width); px++) {
                juce::Colour k = cv.at(px, py);
                if (k.getFloatAlpha() > 0.5f && std::fabs(k.getFloatRed() - c.red) < 0.1)
                    n++;
            }
        return n;
    }
};

TEST_F(PresetPainterTest, BubblesFilledByState)
{
    send("store", 3);
    send("store", 2);
    send("int", 2); // recalled: current
    // A shift-click on empty slot 4 arms it: painted in the clicked colours at once.
    jpreset_mousedown(x, nullptr, {bx(4) + 4., by(4) + 4.}, JPRESET_MOD_SHIFT);
    ASSERT_EQ(jpreset_getstate(x, 4), 0);
    Canvas cv(100, 40);
    jpreset_paint(x, cv.g);

    struct Case {
        int slot;
        t_jrgba top, bottom;
    } cases[] = {
        {1, x->j_emptycolor, x->j_emptycolor},  {2, x->j_active1, x->j_active2},
        {3, x->j_stored1, x->j_stored2},        {4, x->j_clicked1, x->j_clicked2},
        {24, x->j_emptycolor, x->j_emptycolor}, // the last bubble of the last row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        const int cx = static_cast<int>(bx(c.slot)) + 4, cy = static_cast<int>(by(c.slot));
        // Pixel rows 1 and 7 of the bubble: their centres are 1.5 and 7.5 of 9 down the gradient.
        EXPECT_TRUE(near(cv.at(cx, cy + 4), mix(c.top, c.bottom, 4.5 / 9.)));
        EXPECT_TRUE(near(cv.at(cx, cy + 1), mix(c.top, c.bottom, 1.5 / 9.), 0.05));
        EXPECT_TRUE(near(cv.at(cx, cy + 7), mix(c.top, c.bottom, 7.5 / 9.), 0.05));
    }
    // The spacing between bubbles, the margin and the strip under the last row stay bare.
    for (auto pt :
         {juce::Point<int>(13, 7), juce::Point<int>(1, 1), juce::Point<int>(50, 38), juce::Point<int>(98, 7)})
        EXPECT_EQ(cv.at(pt.x, pt.y).getAlpha(), 0) << pt.x << "," << pt.y;
    // No hover: no ring outside the bubbles.
    EXPECT_EQ(cv.at(7, 1).getAlpha(), 0);
}

TEST_F(PresetPainterTest, GridFollowsAttributesAndTinyBoxesPaintNothing)
{
    // Typed-text geometry (bubbles 8, margin 4, spacing 2): slot 2 starts at x 14.
    object_attr_setlong(x, S("bubblesize"), 8);
    object_attr_setlong(x, S("margin"), 4);
    object_attr_setlong(x, S("spacing"), 2);
    send("store", 2);
    send("int", 2);
    {
        Canvas cv(100, 40);
        jpreset_paint(x, cv.g);
        EXPECT_TRUE(near(cv.at(18, 8), mix(x->j_active1, x->j_active2, 4.5 / 8.)));
        EXPECT_EQ(cv.at(13, 8).getAlpha(), 0);
    }
    // A box smaller than one bubble and its margin draws no bubble at all.
    x->j_box.b_patching_rect.width = 10.;
    Canvas cv(100, 40);
    jpreset_paint(x, cv.g);
    for (int px = 0; px < 20; px++)
        EXPECT_EQ(cv.at(px, 8).getAlpha(), 0) << px;
}

TEST_F(PresetPainterTest, HoverRingAndLabel)
{
    // Slot 10: second row, second column.
    jpreset_mousemove(x, nullptr, {bx(10) + 4., by(10) + 4.}, 0);
    ASSERT_EQ(x->j_hover, 10);
    Canvas cv(100, 40);
    jpreset_paint(x, cv.g);
    // The ring: radius 5.5 about the bubble's centre, 3 wide (the spacing), in "circlecolor".
    const int rx = static_cast<int>(bx(10)) + 4, ry = static_cast<int>(by(10)) - 2;
    EXPECT_TRUE(near(cv.at(rx, ry), x->j_circlecolor, 0.05));
    // The label "10" is too big for the bubble: one line beside it, on the right, inked in
    // "textcolor" and nowhere on the left.
    double tw = 0., th = 0.;
    t_jfont *font = jbox_createfont(&x->j_box);
    jfont_text_measure(font, "10", &tw, &th);
    jfont_destroy(font);
    const t_jpreset_labelplace place = jpreset_label_place(bx(10), by(10), tw, th, 9., 3., 100., 40.);
    EXPECT_EQ(place.flags, JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
    EXPECT_DOUBLE_EQ(place.rect.x, bx(10) + 12.);
    EXPECT_GT(inked(cv, place.rect, x->j_textcolor), 0);

    // "showtrack" off: the ring stays, the label goes.
    object_attr_setlong(x, S("showtrack"), 0);
    Canvas off(100, 40);
    jpreset_paint(x, off.g);
    EXPECT_TRUE(near(off.at(rx, ry), x->j_circlecolor, 0.05));
    EXPECT_EQ(inked(off, place.rect, x->j_textcolor), 0);

    // Leaving the box drops the ring.
    jpreset_mouseleave(x, nullptr, {0., 0.}, 0);
    Canvas gone(100, 40);
    jpreset_paint(x, gone.g);
    EXPECT_EQ(gone.at(rx, ry).getAlpha(), 0);
}

TEST(PresetLabelPlace, Cases)
{
    // Bubble at (bx, by), label tw x th, bubble b, spacing s, box W x H.
    struct Case {
        const char *what;
        double bx, by, tw, th, b, s, W, H;
        t_rect rect;
        long flags;
    } cases[] = {
        {"fits in the bubble", 10, 10, 5, 8, 20, 3, 200, 100, {10, 10, 20, 20}, 0},
        {"square on the right", 10, 10, 19.5, 8, 20, 3, 200, 100, {33, 10, 20, 20}, 0},
        {"square on the left near the right edge", 170, 10, 19.5, 8, 20, 3, 200, 100, {147, 10, 20, 20}, 0},
        {"square raised to the bottom", 10, 95, 19.5, 8, 20, 3, 200, 100, {33, 92, 20, 20}, 0},
        {"line on the right, height at least b", 10, 10, 30, 12, 20, 3, 200, 100, {33, 10, 30, 20}, 3},
        {"line on the left", 150, 10, 30, 12, 9, 3, 170, 100, {117, 10, 30, 12}, 3},
        {"line pushed past the left edge: the wider right side",
         20,
         10,
         40,
         12,
         9,
         3,
         70,
         100,
         {32, 10, 36, 12},
         3},
        {"line pushed past the left edge: the left side", 30, 10, 40, 12, 9, 3, 60, 100, {2, 10, 25, 12}, 3},
        {"line raised to the bottom", 10, 95, 30, 12, 9, 3, 200, 100, {22, 88, 30, 12}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const t_jpreset_labelplace r = jpreset_label_place(c.bx, c.by, c.tw, c.th, c.b, c.s, c.W, c.H);
        EXPECT_DOUBLE_EQ(r.rect.x, c.rect.x);
        EXPECT_DOUBLE_EQ(r.rect.y, c.rect.y);
        EXPECT_DOUBLE_EQ(r.rect.width, c.rect.width);
        EXPECT_DOUBLE_EQ(r.rect.height, c.rect.height);
        EXPECT_EQ(r.flags, c.flags);
    }
}

TEST_F(PresetPainterTest, LabelTextNamesLinkedSlots)
{
    char buf[256];
    jpreset_label_text(x, 3, buf, sizeof buf);
    EXPECT_STREQ(buf, "3");
    jpreset_label_text(x, 12345, buf, 3); // cut to the buffer
    EXPECT_STREQ(buf, "12");
    object_attr_setsym(x, S("pattrstorage"), S("ps"));
    nox_test_run_low();
    ASSERT_TRUE(x->j_storage);
    jpreset_label_text(x, 3, buf, sizeof buf);
    EXPECT_STREQ(buf, "3: name3");
}

// A storage stand-in whose slot names hold two-byte characters.
void *namer_slotname(t_object *, t_atom_long)
{
    return gensym("\xC3\xA9\xC3\xA9\xC3\xA9");
} // three e-acute

TEST_F(PresetPainterTest, LabelCutNeverSplitsACharacter)
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("testslotnamer", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, M(namer_slotname), "slotname_get", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    auto *namer = static_cast<t_object *>(object_alloc(c));
    x->j_storagename = S("namer");
    x->j_storage = namer;
    // "7: " then the name: a cut after 3 + 3 bytes would end inside the second character.
    struct Case {
        long size;
        const char *want;
    } cases[] = {{7, "7: \xC3\xA9"}, {8, "7: \xC3\xA9\xC3\xA9"}, {256, "7: \xC3\xA9\xC3\xA9\xC3\xA9"}};
    for (const Case &k : cases) {
        char buf[256];
        jpreset_label_text(x, 7, buf, k.size);
        EXPECT_STREQ(buf, k.want) << k.size;
    }
    x->j_storagename = _sym_nothing;
    x->j_storage = nullptr;
    object_free(namer);
}

TEST_F(PresetPainterTest, PaintMessageDrawsIntoTheViewsContext)
{
    send("store", 1);
    send("int", 1);
    Canvas cv(100, 40);
    painttest::PaintView *v = painttest::paintview_new(cv.g);
    object_method(x, S("paint"), v);
    EXPECT_TRUE(near(cv.at(7, 7), mix(x->j_active1, x->j_active2, 4.5 / 9.)));
    // A view with no context (not painting): nothing drawn, no crash.
    v->g = nullptr;
    object_method(x, S("paint"), v);
    object_free(v);
}

} // namespace
