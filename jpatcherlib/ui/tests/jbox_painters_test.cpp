// Painting of the placeholder box and of the inlet and outlet boxes, and the fitted text box,
// drawn into image surfaces through a small view that answers its drawing context.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/tests/paint_canvas.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

#define M(f) nox_kernel_internal::as_method(f)

namespace {

// A canvas of the box's size and a view whose drawing context it is.
struct Canvas : painttest::Canvas {
    painttest::PaintView *view;
    Canvas(int w, int h) : painttest::Canvas(w, h), view(painttest::paintview_new(g)) {}
    ~Canvas() { object_free(view); }
    // Pixels inside (x0, y0)-(x1, y1) (exclusive) that satisfy the test.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(juce::Colour)> &test) const
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += test(at(x, y)) ? 1 : 0;
        return n;
    }
};

bool near(juce::Colour c, int r, int g, int b, int tolerance = 6)
{
    return c.getAlpha() > 200 && std::abs(c.getRed() - r) <= tolerance && std::abs(c.getGreen() - g) <= tolerance
           && std::abs(c.getBlue() - b) <= tolerance;
}
// Text drawn in a neutral grey or white on a transparent ground stays neutral.
bool neutral(juce::Colour c)
{
    return c.getAlpha() > 60 && std::abs(c.getRed() - c.getGreen()) <= 3 && std::abs(c.getGreen() - c.getBlue()) <= 3;
}
// Lighter than the grey background (164): the white number, even where it is only partly inked.
bool whiteish(juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 180 && c.getGreen() > 180 && c.getBlue() > 180; }

class BoxPainters : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_inout_classes_init();
        jbox_painters_init();
        p = nox_test_patcher_new();
        ASSERT_TRUE(p);
    }
    void TearDown() override { object_free(p); }

    t_object *placeholder(double w, double h, const char *cls = "nosuchui")
    {
        std::string text = std::string("@noxclass ") + cls + " @patching_rect 0 0 " + std::to_string(w) + " "
                           + std::to_string(h);
        t_dictionary *d = dictionary_fromtext(text.c_str());
        t_object *o = newobject_fromdictionary(&p->p_ob, d);
        object_free(d);
        return o;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    t_jpatcher *p = nullptr;
};

} // namespace

TEST_F(BoxPainters, PlaceholderDrawsFrameStripesAndItsClassName)
{
    t_object *o = placeholder(300, 40);
    ASSERT_TRUE(o);
    ASSERT_EQ(object_classname(o), gensym("juibogus"));
    Canvas cv(300, 40);
    object_method(o, gensym("paint"), cv.view);
    // The frame: a one-unit grey line centred on the box's edge, half of it inside.
    juce::Colour edge = cv.at(80, 39);
    EXPECT_GT(edge.getAlpha(), 60);
    EXPECT_NEAR(edge.getRed(), 204, 8);
    EXPECT_NEAR(edge.getRed(), edge.getBlue(), 3);
    // The stripes, in the placeholder colour (0.73, 0.62, 0.52): reddish where inked, gaps between.
    const int stripes = cv.count(2, 2, 298, 38, [](juce::Colour c) { return c.getAlpha() > 0 && c.getRed() > c.getBlue() + 20; });
    const int empty = cv.count(2, 2, 298, 38, [](juce::Colour c) { return c.getAlpha() == 0; });
    EXPECT_GT(stripes, 200);
    EXPECT_GT(empty, 200);
    // The name "(nosuchui)" in neutral grey, in the top-left part of the box.
    EXPECT_GT(cv.count(2, 2, 298, 38, neutral), 20);
    EXPECT_EQ(cv.count(220, 2, 298, 38, neutral), 0) << "left-justified: the right end stays free of text";
    object_free(o);
}

TEST_F(BoxPainters, PlaceholderTooSmallForTheSmallestSizeDrawsNoText)
{
    t_object *o = placeholder(40, 14);
    ASSERT_TRUE(o);
    Canvas cv(40, 14);
    object_method(o, gensym("paint"), cv.view);
    EXPECT_EQ(cv.count(2, 2, 38, 12, neutral), 0);
    EXPECT_GT(cv.count(0, 0, 40, 14, [](juce::Colour c) { return c.getAlpha() > 0; }), 0) << "frame and stripes still";
    object_free(o);
}

TEST_F(BoxPainters, PaintWithoutADrawingContextDrawsNothing)
{
    t_object *o = placeholder(60, 20);
    ASSERT_TRUE(o);
    Canvas cv(60, 20);
    cv.view->g = nullptr;
    object_method(o, gensym("paint"), cv.view);
    object_method(o, gensym("paint"), nullptr);
    EXPECT_EQ(cv.count(0, 0, 60, 20, [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
    object_free(o);
}

TEST_F(BoxPainters, InletAndOutletBoxesDrawTheNumberedSquare)
{
    t_jpatcher *sub = nullptr;
    ASSERT_TRUE(nox_test_subpatcherbox_new(p, 10, 10, &sub));
    struct Case {
        const char *cls;
        bool top; // in the top-level patcher: number 0, drawn without a number
        int width;
        bool number;
    };
    const Case cases[] = {
        {"inlet", false, 25, true},  {"inlet", false, 14, true},  {"inlet", false, 13, false},
        {"outlet", false, 25, true}, {"outlet", false, 13, false}, {"inlet", true, 25, false},
    };
    for (const Case &k : cases) {
        const std::string what = std::string(k.cls) + (k.top ? " at top level" : "") + " width " + std::to_string(k.width);
        std::string text = "@patching_rect 10. 10. " + std::to_string(k.width) + " 25.";
        t_jbox *b = nox_test_box_new(k.top ? p : sub, k.cls, text.c_str());
        ASSERT_TRUE(b) << what;
        t_rect r;
        object_attr_get_rect(b, gensym("patching_rect"), &r);
        const int w = static_cast<int>(r.width), h = static_cast<int>(r.height);
        Canvas cv(w, h);
        object_method(b, gensym("paint"), cv.view);
        const bool outlet = k.cls[0] == 'o';
        // The rounded background: its corner is cut away, its side is the grey 164.
        EXPECT_LT(cv.at(0, 0).getAlpha(), 128) << what;
        EXPECT_TRUE(near(cv.at(1, h / 2), 164, 164, 164)) << what;
        // The stem: from the top edge to the centre for an inlet, from the centre down for an outlet.
        const juce::Colour inner = outlet ? juce::Colour(0, 116, 127) : juce::Colour(108, 95, 70);
        const juce::Colour stemend = cv.at(w / 2, outlet ? h - 1 : 0);
        EXPECT_TRUE(near(stemend, inner.getRed(), inner.getGreen(), inner.getBlue())) << what;
        const juce::Colour otherend = cv.at(w / 2, outlet ? 0 : h - 1);
        EXPECT_TRUE(near(otherend, 164, 164, 164)) << what;
        // The number, white, inside the inner square.
        const int white = cv.count(0, 0, w, h, whiteish);
        if (k.number)
            EXPECT_GT(white, 0) << what;
        else
            EXPECT_EQ(white, 0) << what;
        object_free(b);
    }
}

TEST_F(BoxPainters, TextBoxTakesTheLargestSizeThatFits)
{
    const t_jrgba black = {0., 0., 0., 1.};
    struct Case {
        int w, h;
        bool drawn;
    };
    // 10 % of each side is kept free; at size 10 "(abc)" is about 25 wide and 12 high.
    const Case cases[] = {{400, 100, true}, {60, 20, true}, {20, 20, false}, {60, 10, false}};
    double widest = 0.;
    for (const Case &k : cases) {
        Canvas cv(k.w, k.h);
        const t_rect r = {0., 0., static_cast<double>(k.w), static_cast<double>(k.h)};
        jgraphics_textbox(cv.g, "(abc)", &r, &black, 9, "Arial", 0.1, 10., 24., 0, 1);
        int left = k.w, right = -1;
        for (int y = 0; y < k.h; y++)
            for (int x = 0; x < k.w; x++)
                if (cv.at(x, y).getAlpha() > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_EQ(right >= 0, k.drawn) << k.w << "x" << k.h;
        if (k.drawn) {
            EXPECT_GE(left, static_cast<int>(0.1 * k.w) - 1) << "starts past the inset";
            if (k.w == 400)
                widest = right - left;
        }
    }
    // In the large box the text is at size 24: as wide as the font measures it at that size.
    t_jfont *f = jfont_create("Arial", 0, 1, 24.);
    double tw = 0., th = 0.;
    jfont_text_measure(f, "(abc)", &tw, &th);
    jfont_destroy(f);
    EXPECT_NEAR(widest, tw, 0.2 * tw);
}
