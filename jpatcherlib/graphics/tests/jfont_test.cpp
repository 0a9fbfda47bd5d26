// Fonts and text: the test font inks pixels, family stand-ins, sizes by character height, the
// installed-font list rule, one-line text on contexts, laid-out text blocks and the text settings.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/graphics/fontinfo.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"

namespace {

const char *const kFont = "DejaVu Sans"; // loaded from the system (fonts-dejavu-core)

// Each font test starts with the graphics layer set up on top of the shared fixture.
class FontTest : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        jgraphics_init();
    }
};

// A context on a fresh transparent surface of w x h.
struct Canvas {
    t_jsurface *s;
    t_jgraphics *g;
    // The surface is made before the context that draws on it; the destructor releases them in
    // reverse order.
    Canvas(int w, int h) : s(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, w, h)), g(jgraphics_create(s)) {}
    ~Canvas()
    {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    // Pixels with any alpha, and their bounding columns.
    int inked(int *left = nullptr, int *right = nullptr) const
    {
        // With no inked pixel, `left` reads 1 << 30 and `right` reads -1.
        int n = 0, l = 1 << 30, r = -1;
        for (int y = 0; y < s->image.getHeight(); y++)
            for (int x = 0; x < s->image.getWidth(); x++)
                if (s->image.getPixelAt(x, y).getAlpha() > 0) {
                    n++;
                    l = std::min(l, x);
                    r = std::max(r, x);
                }
        if (left)
            *left = l;
        if (right)
            *right = r;
        return n;
    }
    // Compares every pixel of this canvas with the same pixel of `o`, which must be at least as
    // large; the tests compare canvases of equal size.
    bool samePixels(const Canvas &o) const
    {
        for (int y = 0; y < s->image.getHeight(); y++)
            for (int x = 0; x < s->image.getWidth(); x++)
                if (s->image.getPixelAt(x, y) != o.s->image.getPixelAt(x, y))
                    return false;
        return true;
    }
};

// The family the font layer would load for `name`, copied through a 256-byte buffer.
std::string resolved(const char *name)
{
    char out[256];
    jfont_resolve_family(name, out, sizeof out);
    return out;
}

std::string typefaceOf(t_jfont *f) { return jfont_get_juce_font(f)->getTypefacePtr()->getName().toStdString(); }

TEST_F(FontTest, TheTestFontIsInstalledAndInks)
{
    // Every later test relies on this family being installed.
    ASSERT_EQ(resolved(kFont), kFont) << "the test font is missing: install fonts-dejavu-core";
    Canvas c(40, 40);
    t_jfont *f = jfont_create(kFont, 0, 0, 20);
    jgraphics_select_jfont(c.g, f);
    jgraphics_move_to(c.g, 5, 30);
    jgraphics_show_text(c.g, "H");
    // A 20-point "H" on its baseline at y 30 covers more than 20 pixels.
    EXPECT_GT(c.inked(), 20);
    jfont_destroy(f);
}

TEST_F(FontTest, MissingFamiliesResolveByTheStandInTable)
{
    // An empty name resolves to the default sans family; the fixed-width default must be another
    // family.
    const std::string sans = resolved(""), mono = jfont_get_default_fixedwidth_name();
    ASSERT_FALSE(sans.empty());
    ASSERT_FALSE(mono.empty());
    EXPECT_NE(sans, mono);
    EXPECT_EQ(resolved("DejaVu Sans Mono"), "DejaVu Sans Mono"); // installed: itself
    // Lookup ignores case and answers the installed spelling.
    EXPECT_EQ(resolved("dejavu sans"), kFont);                   // in its installed spelling
    struct Case {
        const char *family;
        std::string expected;
    } cases[] = {{"Arial", sans}, {"Geneva", sans}, {"Helvetica", sans}, {"Courier", mono},
                 {"Courier New", mono}, {"No Such Family", sans}};
    for (const auto &k : cases)
        EXPECT_EQ(resolved(k.family), k.expected) << k.family;
    // A serif family missing from the table must not fall to the fixed-width family.
    EXPECT_NE(resolved("Times New Roman"), mono);

    // An installed fallback name takes the families the table does not know.
    char saved[256];
    // The fallback name is saved and restored at the end, so later tests keep the one they started
    // with.
    jfont_copy_juce_fallback_fontname(saved, sizeof saved);
    jfont_set_juce_fallback_fontname("DejaVu Serif");
    EXPECT_EQ(resolved("No Such Family"), "DejaVu Serif");
    EXPECT_EQ(resolved("Arial"), sans); // the table first
    jfont_set_juce_fallback_fontname("Not Installed Either");
    // A fallback name that is not installed is ignored, leaving the default sans family.
    EXPECT_EQ(resolved("No Such Family"), sans);
    jfont_set_juce_fallback_fontname(saved);

    // Fonts of missing families are drawn with the stand-in, so they ink.
    t_jfont *arial = jfont_create("Arial", 0, 0, 12);
    EXPECT_EQ(typefaceOf(arial), sans);
    Canvas c(40, 40);
    jgraphics_select_jfont(c.g, arial);
    jgraphics_move_to(c.g, 5, 30);
    jgraphics_show_text(c.g, "H");
    EXPECT_GT(c.inked(), 10);
    jfont_destroy(arial);
}

TEST_F(FontTest, ItalicFontsGetTheFamilysSlantedFaceByEitherName)
{
    struct StyleCase {
        juce::StringArray styles;
        const char *asked, *expected;
    } styleCases[] = {
        {{"Book", "Bold", "Oblique", "Bold Oblique"}, "Italic", "Oblique"},
        {{"Book", "Bold", "Oblique", "Bold Oblique"}, "Bold Italic", "Bold Oblique"},
        {{"Regular", "Italic"}, "Italic", "Italic"},
        {{"Regular", "Italic"}, "Oblique", "Italic"},
        {{"Regular", "Bold"}, "Italic", ""},
        {{"Regular", "Oblique"}, "Bold Italic", ""},
    };
    // The slanted face is picked from the family's style list by either name: among Book, Bold,
    // Oblique and Bold Oblique, "Italic" gives "Oblique"; among Regular and Italic, "Oblique"
    // gives "Italic"; with no slanted face, the answer is empty.
    for (const auto &k : styleCases)
        EXPECT_EQ(jfont_slanted_style(k.styles, k.asked), k.expected) << k.asked << " among " << k.styles.joinIntoString(",");

    // The desktop's families (fonts-dejavu-core): the sans families name their slanted faces
    // "Oblique", the serif one "Italic".
    struct FontCase {
        const char *family;
        long italic, bold;
        const char *style;
    } fontCases[] = {
        {"DejaVu Sans", 1, 0, "Oblique"},       {"DejaVu Sans", 1, 1, "Bold Oblique"},
        {"DejaVu Sans Mono", 1, 0, "Oblique"},  {"DejaVu Serif", 1, 0, "Italic"},
        {"DejaVu Serif", 1, 1, "Bold Italic"},  {"DejaVu Sans", 0, 0, "Book"},
        {"DejaVu Sans", 0, 1, "Bold"},
    };
    // Each font keeps its family and loads the face the style list offers for its weight and
    // slant.
    for (const auto &k : fontCases) {
        t_jfont *f = jfont_create(k.family, k.italic, k.bold, 12);
        auto face = jfont_get_juce_font(f)->getTypefacePtr();
        ASSERT_TRUE(face) << k.family;
        EXPECT_EQ(face->getName().toStdString(), k.family);
        EXPECT_EQ(face->getStyle().toStdString(), k.style) << k.family << " italic " << k.italic << " bold " << k.bold;
        jfont_destroy(f);
    }

    // A family reached through a stand-in or the default name gets its slanted face too, and
    // the slanted letter inks other pixels than the upright one.
    for (const char *family : {"Arial", ""}) {
        t_jfont *f = jfont_create(family, 1, 0, 20);
        const auto style = jfont_get_juce_font(f)->getTypefacePtr()->getStyle();
        EXPECT_TRUE(style.contains("Oblique") || style.contains("Italic")) << "'" << family << "': " << style;
        jfont_destroy(f);
    }
    Canvas upright(40, 40), slanted(40, 40);
    // The same letter at the same origin, once upright and once slanted, to compare inked columns.
    for (auto [c, italic] : {std::pair<Canvas *, long>{&upright, 0}, {&slanted, 1}}) {
        t_jfont *f = jfont_create(kFont, italic, 0, 24);
        jgraphics_select_jfont(c->g, f);
        jgraphics_move_to(c->g, 10, 32);
        jgraphics_show_text(c->g, "l");
        jfont_destroy(f);
    }
    int ul, ur, sl, sr;
    ASSERT_GT(upright.inked(&ul, &ur), 10);
    ASSERT_GT(slanted.inked(&sl, &sr), 10);
    EXPECT_GT(sr - sl, ur - ul + 2) << "a slanted stroke spans more columns than an upright one";
}

TEST_F(FontTest, SizesAreCharacterHeightsAndLineHeightsFollowTheRatio)
{
    t_jfont *f = jfont_create(kFont, 0, 0, 12);
    // The line height per unit of character height; for this font it lies between 1 and 2.
    const double ratio = jfont_get_heighttocharheightratio(f);
    EXPECT_GT(ratio, 1.0);
    EXPECT_LT(ratio, 2.0);
    double w = -1, h = -1;
    // Without text the width is left untouched at -1, while the height is still the line height,
    // 12 * ratio.
    jfont_text_measure(f, nullptr, &w, &h);
    EXPECT_EQ(w, -1); // no text: no width
    EXPECT_NEAR(h, 12 * ratio, 1e-3);
    // Widths add up: "HH" measures twice "H".
    jfont_text_measure(f, "HH", &w, nullptr);
    double w1 = 0;
    jfont_text_measure(f, "H", &w1, nullptr);
    EXPECT_NEAR(w, 2 * w1, 1e-3);
    t_jgraphics_font_extents e{};
    jfont_extents(f, &e);
    // Ascent plus descent equals the height, which equals the measured line height; no maximum
    // advance is reported.
    EXPECT_NEAR(e.ascent + e.descent, e.height, 1e-3);
    EXPECT_NEAR(e.height, h, 1e-6);
    EXPECT_EQ(e.max_x_advance, 0.);

    // The font scale multiplies sizes.
    jgraphics_setfontscale(2.0);
    t_jfont *big = jfont_create(kFont, 0, 0, 12);
    jgraphics_setfontscale(1.0);
    EXPECT_NEAR(jfont_get_juce_font(big)->getHeightInPoints(), 24., 1e-3);
    jfont_set_font_size(big, 10);
    EXPECT_NEAR(jfont_get_juce_font(big)->getHeightInPoints(), 10., 1e-3);

    // Reference counts, equality, null fonts.
    EXPECT_EQ(jfont_isequalto(f, big), 0);
    jfont_set_font_size(big, 12);
    EXPECT_EQ(jfont_isequalto(f, big), 1);
    EXPECT_EQ(jfont_isequalto(f, nullptr), 0);
    // The reference raises the count to 2: the first destroy answers 1 left, the second 0.
    EXPECT_EQ(jfont_reference(f), f);
    EXPECT_EQ(jfont_destroy(f), 1);
    EXPECT_EQ(jfont_destroy(f), 0);
    EXPECT_EQ(jfont_destroy(big), 0);
    // Null fonts are ignored; a null font's ratio reads 1.
    EXPECT_EQ(jfont_destroy(nullptr), 0);
    EXPECT_EQ(jfont_get_heighttocharheightratio(nullptr), 1.0);
    jfont_set_font_size(nullptr, 3);
    jfont_set_underline(nullptr, 1);

    // Sizes that are not numbers give the smallest font rather than none.
    t_jfont *odd = jfont_create(kFont, 0, 0, NAN);
    EXPECT_TRUE(std::isfinite(jfont_get_juce_font(odd)->getHeight()));
    jfont_destroy(odd);
}

TEST_F(FontTest, LegacyNumbersAndTheContextsFontKeepTheirSize)
{
    // A number whose name is empty gives "Courier", drawn monospaced; only 16 bits of size count.
    fontinfo_add(nullptr, 4321, gensym(""));
    // Only the low 16 bits count: 0x10000 + 14 gives 14 points.
    t_jfont *f = jfont_create_from_noxfont(4321, 0x10000 + 14);
    EXPECT_EQ(jfont_get_juce_font(f)->getTypefaceName(), "Courier");
    // "Courier" is kept as the name, while the typeface loaded is the default fixed-width family.
    EXPECT_EQ(typefaceOf(f), jfont_get_default_fixedwidth_name());
    EXPECT_NEAR(jfont_get_juce_font(f)->getHeightInPoints(), 14., 1e-3);
    EXPECT_FALSE(jfont_get_juce_font(f)->isBold());
    EXPECT_EQ(jfont_isfixedwidth("Courier"), 1);
    EXPECT_EQ(jfont_isfixedwidth(kFont), 0);
    jfont_destroy(f);

    Canvas c(10, 10);
    // The context keeps the selected font's size after the font object is destroyed.
    t_jfont *sized = jfont_create(kFont, 0, 0, 17);
    jgraphics_select_jfont(c.g, sized);
    jfont_destroy(sized);
    // Changing the face keeps the 17-point size; the last argument 1 makes it bold.
    jgraphics_select_font_face(c.g, "Courier", 0, 1);
    // A reference into the context's state, so the size change below is seen through it.
    const juce::Font &now = c.g->state->font.font;
    EXPECT_NEAR(now.getHeightInPoints(), 17., 1e-3);
    EXPECT_TRUE(now.isBold());
    EXPECT_EQ(now.getTypefaceName(), "Courier");
    jgraphics_set_font_size(c.g, 9);
    EXPECT_NEAR(now.getHeightInPoints(), 9., 1e-3);
    double h = 0;
    jgraphics_text_measure(c.g, "x", nullptr, &h);
    // The context measures text with its current font: the height equals that font's height.
    EXPECT_NEAR(h, now.getHeight(), 1e-6);
}

TEST_F(FontTest, BoxFontsComeFromTheFontFace)
{
    // fontface 0 plain, 1 bold, 2 italic, 3 bold italic; a null box reads as plain.
    long weight = 5, slant = 5;
    // The 5s are overwritten with 0s: a null box reads as plain.
    jbox_fontface_to_weight_slant(nullptr, &weight, &slant);
    EXPECT_EQ(weight, 0);
    EXPECT_EQ(slant, 0);
    // A null box gives no font.
    EXPECT_EQ(jbox_createfont(nullptr), nullptr);
}

TEST_F(FontTest, TheFontListDropsStyleNamesOfListedFamilies)
{
    using V = std::vector<std::string>;
    struct Case {
        V in, out;
    } cases[] = {
        {{"F", "F bold"}, {"F"}},
        {{"F plain", "F italic"}, {"F plain"}},
        {{"F", "F oblique"}, {"F"}},
        {{"F", "F Bold Italic", "F boldoblique"}, {"F"}},
        {{"F bold", "G"}, {"F bold", "G"}},          // no family F: kept
        {{"F bold", "F"}, {"F"}},                     // the family may come later
        {{"f", "F bold"}, {"f", "F bold"}},           // the family's case must match
        {{"F  bold", "F"}, {"F"}},                    // whitespace before the ending goes
        {{"F", "F", "F bold"}, {"F", "F"}},           // duplicates stay
    };
    for (const auto &k : cases)
        EXPECT_EQ(jfont_filter_fontnames(k.in), k.out) << k.in.front() << " ...";

    long count = 0;
    t_symbol **names = nullptr;
    // Answers 0 with an array of symbols that the caller frees with `sysmem_freeptr`.
    EXPECT_EQ(jfont_getfontlist(&count, &names), 0);
    ASSERT_NE(names, nullptr);
    bool found = false;
    for (long i = 0; i < count; i++)
        found = found || !std::strcmp(names[i]->name, kFont);
    EXPECT_TRUE(found);
    sysmem_freeptr(names);
}

// ---- one-line text ---------------------------------------------------------------------------------

TEST_F(FontTest, ShowTextTwiceContinuesOnTheSameBaseline)
{
    // One font for both canvases, so their pixels can match exactly.
    t_jfont *f = jfont_create(kFont, 0, 0, 16);
    Canvas twice(120, 40), once(120, 40);
    // Both canvases get the same font, blue source and start point.
    for (Canvas *c : {&twice, &once}) {
        jgraphics_select_jfont(c->g, f);
        jgraphics_set_source_rgba(c->g, 0, 0, 1, 1);
        jgraphics_move_to(c->g, 10, 30);
    }
    jgraphics_show_text(twice.g, "HI");
    double x = 0, y = 0;
    // After drawing, the current point has moved by the text's width on the same baseline.
    jgraphics_get_current_point(twice.g, &x, &y);
    double w = 0;
    jfont_text_measure(f, "HI", &w, nullptr);
    EXPECT_NEAR(x, 10 + w, 0.5);
    EXPECT_DOUBLE_EQ(y, 30);
    jgraphics_show_text(twice.g, "HI");
    jgraphics_show_text(once.g, "HIHI");
    EXPECT_GT(twice.inked(), 50);
    // Two calls draw exactly what one call with "HIHI" draws: the second starts where the first
    // ended.
    EXPECT_TRUE(twice.samePixels(once));
    // The corner far from the text stays transparent.
    EXPECT_EQ(twice.s->image.getPixelAt(0, 0).getAlpha(), 0);

    // The source colour is used.
    int l = 0, r = 0;
    twice.inked(&l, &r);
    EXPECT_GE(l, 10);
    bool blue = false;
    // Looks for one fully opaque pure blue pixel.
    for (int yy = 0; yy < 40 && !blue; yy++)
        for (int xx = 0; xx < 120 && !blue; xx++) {
            auto p = twice.s->image.getPixelAt(xx, yy);
            blue = p.getAlpha() == 255 && p.getBlue() == 255 && p.getRed() == 0;
        }
    EXPECT_TRUE(blue);
    jfont_destroy(f);
}

TEST_F(FontTest, TextPathAddsOutlinesAndDrawsNothing)
{
    Canvas c(80, 40);
    t_jfont *f = jfont_create(kFont, 0, 0, 16);
    jgraphics_select_jfont(c.g, f);
    // The translation of 5 and the start point of 5 put the outline at about x 10 in device space.
    jgraphics_translate(c.g, 5, 0);
    jgraphics_move_to(c.g, 5, 30);
    jgraphics_text_path(c.g, "Hi");
    // Adding the outline inks nothing until the path is filled.
    EXPECT_EQ(c.inked(), 0);
    const auto bounds = c.g->path.getBounds();
    EXPECT_GE(bounds.getX(), 9.f); // through the user transform
    EXPECT_GT(bounds.getWidth(), 5.f);
    double x = 0, y = 0, w = 0;
    jgraphics_get_current_point(c.g, &x, &y);
    jfont_text_measure(f, "Hi", &w, nullptr);
    // The current point is in user space: the start 5 plus the text width.
    EXPECT_NEAR(x, 5 + w, 0.5);
    jgraphics_fill(c.g);
    EXPECT_GT(c.inked(), 20);
    jfont_destroy(f);
}

// A text box tries whole sizes from the largest down until the text fits. Sizes so large that
// subtracting 1 changes nothing, or a range of any width, still end after at most 1,001 tries.
TEST_F(FontTest, TextBoxFitsTheLargestSizeAndEndsForAnySizeRange)
{
    const t_rect rect = {0, 0, 60, 30};
    const t_jrgba black = {0, 0, 0, 1};
    Canvas fitted(60, 30);
    // With sizes 4 to 40 some size fits the 60 by 30 box.
    jgraphics_textbox(fitted.g, "Hi", &rect, &black, 0, kFont, 0., 4., 40., 0, 0);
    EXPECT_GT(fitted.inked(), 10);
    // Ranges up to a huge size, a huge lowest size, a range over every value and a reversed range:
    // each must end and draw nothing.
    for (const auto &range : {std::pair<double, double>{0., 1e300}, {1e300, 1e300}, {-1e300, 1e300}, {5., 1.}}) {
        Canvas c(60, 30);
        jgraphics_textbox(c.g, "Hi", &rect, &black, 0, kFont, 0., range.first, range.second, 0, 0);
        EXPECT_EQ(c.inked(), 0) << range.first << " .. " << range.second; // nothing fits, nothing drawn
    }
}

// ---- text layouts -----------------------------------------------------------------------------------

class LayoutTest : public FontTest {
protected:
    // A fresh 12-point font and layout for each test, freed in TearDown with the layout first.
    t_jfont *font = nullptr;
    t_jtextlayout *layout = nullptr;
    void SetUp() override
    {
        FontTest::SetUp();
        font = jfont_create(kFont, 0, 0, 12);
        layout = jtextlayout_create();
    }
    void TearDown() override
    {
        jtextlayout_destroy(layout);
        jfont_destroy(font);
    }
    // Rebuilds the layout's text one character at a time; the cast to char holds only for
    // single-byte characters.
    std::string text()
    {
        std::string s;
        for (long i = 0, n = jtextlayout_getnumchars(layout); i < n; i++) {
            long ch = 0;
            EXPECT_EQ(jtextlayout_getchar(layout, i, &ch), 0);
            s += (char)ch;
        }
        return s;
    }
    // The box of character `i`; the read must succeed.
    t_rect box(long i)
    {
        t_rect r{};
        EXPECT_EQ(jtextlayout_getcharbox(layout, i, &r), 0);
        return r;
    }
    // Measuring the whole range (0, -1) reports the line count in the last argument.
    long lines()
    {
        long n = 0;
        jtextlayout_measuretext(layout, 0, -1, 0, nullptr, nullptr, &n);
        return n;
    }
};

const char *const kWords = "the quick brown fox jumps over the lazy dog again and again";

TEST_F(LayoutTest, BoxesOfNoSizeHoldNoText)
{
    // A zero, undefined or infinite width or height gives an empty layout.
    for (auto [w, h] : {std::pair<double, double>{0., 50.}, {100., 0.}, {NAN, 50.}, {100., INFINITY}}) {
        jtextlayout_set(layout, "text", font, 10, 20, w, h, 9, 0);
        EXPECT_EQ(jtextlayout_getnumchars(layout), 0) << w << " x " << h;
    }
    // A null layout reads as empty, and setting one is ignored.
    EXPECT_EQ(jtextlayout_getnumchars(nullptr), 0);
    jtextlayout_set(nullptr, "text", font, 0, 0, 10, 10, 9, 0);
}

TEST_F(LayoutTest, TopLeftTextWrapsAtTheWidthAndStaysInPlace)
{
    // A 100 by 50 box at (10, 20).
    jtextlayout_set(layout, kWords, font, 10, 20, 100, 50, 9, 0);
    ASSERT_GT(jtextlayout_getnumchars(layout), 0);
    const double ascent = jfont_get_juce_font(font)->getAscent();
    const t_rect first = box(0);
    EXPECT_DOUBLE_EQ(first.x, 10);
    // The first glyph's top plus the ascent lands on the rounded baseline 20 + ascent.
    EXPECT_NEAR(first.y + ascent, jgraphics_round(20 + ascent), 1e-3); // the baseline
    EXPECT_GT(lines(), 2);
    for (long i = 0, n = jtextlayout_getnumchars(layout); i < n; i++) {
        const t_rect r = box(i);
        // Spaces at a line's end may run past the box; every other glyph ends by x 110.5.
        if (text()[(size_t)i] != ' ') {
            EXPECT_LE(r.x + r.width, 110.5) << i;
        }
        EXPECT_GE(r.x, 10 - 1e-3);
    }
    // The block may run below the box: the height only places other justifications.
    EXPECT_EQ(text(), kWords);
}

TEST_F(LayoutTest, CentredTextIsCentredInTheBox)
{
    // "two words" in the 100 by 50 box at (10, 20), justified with 36.
    jtextlayout_set(layout, "two words", font, 10, 20, 100, 50, 36, 0);
    double w = 0, h = 0;
    jtextlayout_measuretext(layout, 0, -1, 0, &w, &h, nullptr);
    double left = 1e9, top = 1e9;
    for (long i = 0, n = jtextlayout_getnumchars(layout); i < n; i++) {
        left = std::min(left, box(i).x);
        top = std::min(top, box(i).y);
    }
    // The text's centre lands on the box centre, (60, 45), within a pixel.
    EXPECT_NEAR(left + w / 2, 10 + 50, 1.0);
    EXPECT_NEAR(top + h / 2, 20 + 25, 1.0);
}

TEST_F(LayoutTest, OneLineTextIsCutWithOrWithoutAnEllipsis)
{
    // A 60-wide line with 3 as the last argument ends in "...", with 1 it is cut bare.
    jtextlayout_set(layout, kWords, font, 0, 0, 60, 20, 9, 3);
    std::string with = text();
    EXPECT_EQ(lines(), 1);
    ASSERT_GE(with.size(), 4u);
    EXPECT_EQ(with.substr(with.size() - 3), "...");
    EXPECT_LT(with.size(), std::strlen(kWords));

    jtextlayout_set(layout, kWords, font, 0, 0, 60, 20, 9, 1);
    std::string cut = text();
    EXPECT_EQ(lines(), 1);
    EXPECT_LT(cut.size(), std::strlen(kWords));
    // The bare cut keeps a prefix of the text that ends inside the width.
    EXPECT_EQ(std::string(kWords).substr(0, cut.size()), cut);
    const t_rect last = box((long)cut.size() - 1);
    EXPECT_LE(last.x + last.width, 60.5);
}

TEST_F(LayoutTest, MeasuringCountsLinesAndTheGivenGlyphs)
{
    double one = 0;
    jfont_text_measure(font, "word", &one, nullptr);
    double w = 0, h = 0;
    long n = 0;
    // Two words that fit only on two lines.
    jfont_text_measuretext_wrapped(font, "word word", one * 1.5, 0, &w, &h, &n);
    EXPECT_EQ(n, 2);
    EXPECT_NEAR(w, one, 1.0);
    // At three word widths both words fit on one line one line height tall.
    jfont_text_measuretext_wrapped(font, "word word", one * 3, 0, &w, &h, &n);
    EXPECT_EQ(n, 1);
    double lineheight = 0;
    jfont_text_measure(font, nullptr, nullptr, &lineheight);
    EXPECT_NEAR(h, lineheight, 1.0);

    // Trailing whitespace, partial ranges, ranges beyond the glyphs.
    jtextlayout_set(layout, "ab  ", font, 0, 0, 200, 20, 9, 0);
    double without = 0, with = 0, part = 0;
    // The fourth argument 0 leaves trailing whitespace out, 1 counts it.
    jtextlayout_measuretext(layout, 0, -1, 0, &without, nullptr, nullptr);
    jtextlayout_measuretext(layout, 0, -1, 1, &with, nullptr, nullptr);
    // The range starting at 1 with length 1 covers only "b".
    jtextlayout_measuretext(layout, 1, 1, 0, &part, nullptr, nullptr);
    EXPECT_GT(with, without);
    EXPECT_LT(part, without);
    double beyond = -1;
    // A start past the four glyphs gives width 0.
    jtextlayout_measuretext(layout, 100, 5, 0, &beyond, nullptr, nullptr);
    EXPECT_EQ(beyond, 0);
    // A negative start with a long length is clamped to the whole text: the same width as
    // including the spaces.
    jtextlayout_measuretext(layout, -3, 100, 1, &beyond, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(beyond, with);
}

TEST_F(LayoutTest, TextThatIsNotUtf8IsReadAsMacRoman)
{
    // A three-byte lead with bad continuation bytes: the toolkit's reader wrote past its buffer.
    const char *bad[] = {"\xe0\xcd\xcf\xdc", "ab\xff", "\xc3", "\xed\xa0\x80"};
    // Each of these bytes strings gives one character per byte, for example "ab\xff" gives 3.
    const long count[] = {4, 3, 1, 3};
    for (int i = 0; i < 4; i++) {
        jtextlayout_set(layout, bad[i], font, 0, 0, 200, 20, 9, 0);
        EXPECT_EQ(jtextlayout_getnumchars(layout), count[i]) << i;
    }
    long ch = 0;
    jtextlayout_set(layout, "\x8a", font, 0, 0, 200, 20, 9, 0); // Mac Roman a-umlaut
    EXPECT_EQ(jtextlayout_getchar(layout, 0, &ch), 0);
    // The layout stores the Unicode code point 0xe4.
    EXPECT_EQ(ch, 0xe4);
    jtextlayout_set(layout, "\xc3\xa4", font, 0, 0, 200, 20, 9, 0); // the same as UTF-8
    EXPECT_EQ(jtextlayout_getnumchars(layout), 1);
    EXPECT_EQ(jtextlayout_getchar(layout, 0, &ch), 0);
    EXPECT_EQ(ch, 0xe4);
    double w = 0;
    // Bytes that are not UTF-8 still measure with a width.
    jfont_text_measure(font, "\xe0\xcd", &w, nullptr);
    EXPECT_GT(w, 0);
}

TEST_F(LayoutTest, CharactersOutsideTheLayoutAnswerMinusOne)
{
    // "Hi" placed at (3, 4).
    jtextlayout_set(layout, "Hi", font, 3, 4, 100, 20, 9, 0);
    long ch = 0;
    t_rect r{};
    // Before the first character, just past the last one, and far beyond: each answers -1.
    for (long i : {-1L, 2L, 1000000L}) {
        EXPECT_EQ(jtextlayout_getchar(layout, i, &ch), -1) << i;
        EXPECT_EQ(jtextlayout_getcharbox(layout, i, &r), -1) << i;
    }
    EXPECT_EQ(jtextlayout_getchar(nullptr, 0, &ch), -1);
    // Missing output pointers also answer -1.
    EXPECT_EQ(jtextlayout_getchar(layout, 0, nullptr), -1);
    EXPECT_EQ(jtextlayout_getcharbox(layout, 0, nullptr), -1);
    EXPECT_EQ(jtextlayout_getchar(layout, 1, &ch), 0);
    EXPECT_EQ(ch, 'i');
    const t_rect h = box(0);
    double lineheight = 0;
    jfont_text_measure(font, nullptr, nullptr, &lineheight);
    EXPECT_DOUBLE_EQ(h.x, 3);
    EXPECT_NEAR(h.height, lineheight, 1e-3);
    // The second box starts where the first one ends.
    EXPECT_NEAR(box(1).x, h.x + h.width, 1e-3);
}

TEST_F(LayoutTest, DrawingUsesTheTextColourAndTheTransforms)
{
    Canvas moved(100, 60), plain(100, 60);
    jtextlayout_set(layout, "Hello", font, 0, 0, 100, 20, 9, 0);
    const t_jrgba red = {1, 0, 0, 1};
    // The layout's red replaces the context's green source while it draws.
    jtextlayout_settextcolor(layout, &red);
    jgraphics_set_source_rgba(moved.g, 0, 1, 0, 1);
    jgraphics_translate(moved.g, 20, 30);
    jtextlayout_draw(layout, moved.g);
    jtextlayout_draw(layout, plain.g);
    int ml = 0, pl = 0;
    ASSERT_GT(moved.inked(&ml), 20);
    ASSERT_GT(plain.inked(&pl), 20);
    // The translation of 20 moves the leftmost inked column by 20.
    EXPECT_EQ(ml, pl + 20);
    // The text colour; the context's source comes back after the draw.
    bool red_seen = false;
    for (int y = 0; y < 60 && !red_seen; y++)
        for (int x = 0; x < 100 && !red_seen; x++) {
            auto p = moved.s->image.getPixelAt(x, y);
            red_seen = p.getAlpha() == 255 && p.getRed() == 255 && p.getGreen() == 0;
        }
    EXPECT_TRUE(red_seen);
    // After the draw the context's source is green again.
    EXPECT_EQ(moved.g->state->currentcolour, juce::Colour(0xff00ff00));
    // A null layout or context is ignored.
    jtextlayout_draw(nullptr, moved.g);
    jtextlayout_draw(layout, nullptr);
}

// ---- settings -----------------------------------------------------------------------------------------

TEST_F(FontTest, TextSettingsAndNames)
{
    EXPECT_EQ(jgraphics_system_canantialiastexttotransparentbg(), 1);
    // Filled with "x" so a copy that writes nothing would fail the comparison.
    char name[128] = "x";
    jfont_copy_juce_default_fontname(name, sizeof name);
    EXPECT_EQ(std::string(name), resolved(""));
    // A null buffer of size 0 is ignored.
    jfont_copy_juce_platform_fontname(nullptr, 0);
    char platform[128] = "";
    jfont_copy_juce_platform_fontname(platform, sizeof platform);
    EXPECT_STREQ(platform, name);
    char tiny[4];
    jfont_copy_juce_default_fontname(tiny, sizeof tiny); // cut, still ended
    // A 4-byte buffer keeps 3 characters and the terminator.
    EXPECT_EQ(std::strlen(tiny), 3u);
    double w = 0, h = 0;
    t_jfont *f = jfont_create(kFont, 0, 0, 12);
    jfont_get_em_dimensions(f, &w, &h);
    double mw = 0;
    jfont_text_measure(f, "M", &mw, nullptr);
    // The em width equals the width of "M".
    EXPECT_NEAR(w, mw, 0.01);
    jfont_destroy(f);
}

} // namespace
