// SVG drawings from text, files and bundle resources: size, drawing through the context's
// transforms, and documents or files that give no drawing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_kernel.h"

#include "core/files/path.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"
#include "system/bundleinfo.h"
#include "system/sysfolders.h"
#include "tests/support/png_fixture.h"

namespace {

const char *const kRect = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                          "<rect x=\"5\" y=\"5\" width=\"10\" height=\"20\" fill=\"#ff0000\"/></svg>";

class SvgTest : public GraphicsTest {
protected:
    std::string root;
    void SetUp() override
    {
        GraphicsTest::SetUp();
        char tmpl[] = "/tmp/noxsvg-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        char *real = realpath(tmpl, nullptr);
        root = real;
        free(real);
        nox_test_console_clear();
    }
    void TearDown() override { sysfolders_deletetree(root.c_str()); }
    void write(const std::string &rel, const std::string &text)
    {
        FILE *f = std::fopen((root + "/" + rel).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    short folder()
    {
        short id = 0;
        char name[MAX_FILENAME_CHARS] = {};
        EXPECT_EQ(path_frompathname(root.c_str(), &id, name), 0);
        return id;
    }
};

void expectSize(t_jsvg *svg, double w, double h)
{
    double gw = -1, gh = -1;
    jsvg_get_size(svg, &gw, &gh);
    EXPECT_DOUBLE_EQ(gw, w);
    EXPECT_DOUBLE_EQ(gh, h);
}

TEST_F(SvgTest, SizeIsTheFarCornerAndRenderingFollowsTheTransform)
{
    t_jsvg *svg = jsvg_create_from_xmlstring(kRect);
    ASSERT_NE(svg, nullptr);
    expectSize(svg, 15, 25);
    jsvg_get_size(svg, nullptr, nullptr);

    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 60, 60);
    t_jgraphics *g = jgraphics_create(s);
    jgraphics_translate(g, 20, 10);
    jsvg_render(svg, g);
    EXPECT_EQ(argbAt(s, 30, 25), 0xffff0000u); // the rectangle (25..35, 15..35)
    EXPECT_EQ(argbAt(s, 10, 10), 0u);           // where it would be without the translation
    EXPECT_EQ(argbAt(s, 36, 25), 0u);
    jsvg_render(nullptr, g);
    jsvg_render(svg, nullptr);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
    jsvg_destroy(svg);
    jsvg_destroy(nullptr);
}

TEST_F(SvgTest, TextWithoutADrawingGivesNull)
{
    for (const char *text : {"", "no markup at all", "<?xml version=\"1.0\"?>", "<html/>"})
        EXPECT_EQ(jsvg_create_from_xmlstring(text), nullptr) << text;
    EXPECT_EQ(jsvg_create_from_xmlstring(nullptr), nullptr);
    expectSize(nullptr, 0, 0);
}

TEST_F(SvgTest, DocumentsTheToolkitCannotDrawSafely)
{
    // Numbers beyond the toolkit's integer bounds: refused with an error.
    for (const char *text : {"<svg><rect x=\"5\" width=\"99999999999\" height=\"2\"/></svg>",
                             "<svg><path d=\"M0 0 L1e40 5\"/></svg>",
                             "<svg><path d=\"M0 0 L0e+0038000000000 5\"/></svg>",
                             "<svg><g transform=\"scale(40000)\"><rect width=\"1\" height=\"1\"/></g></svg>"}) {
        nox_test_console_clear();
        EXPECT_EQ(jsvg_create_from_xmlstring(text), nullptr) << text;
        EXPECT_TRUE(nox_test_console_contains("jsvg: a number in the SVG document is beyond 32768")) << text;
    }
    // Digits that name things, and text that is shown, are not numbers.
    t_jsvg *named = jsvg_create_from_xmlstring(
        "<svg><rect id=\"r99999999\" class=\"c123456789\" width=\"4\" height=\"4\"/>"
        "<text x=\"1\" y=\"3\">order 123456789</text></svg>");
    EXPECT_NE(named, nullptr);
    jsvg_destroy(named);
    nox_test_console_clear();
    EXPECT_EQ(jsvg_create_from_xmlstring("<svg><style>rect { stroke-width: 999999 }</style><rect width=\"1\" "
                                         "height=\"1\"/></svg>"),
              nullptr);
    // Processing instructions inside the document are dropped (the toolkit's reader looped on
    // one followed by text); the declaration before it stays.
    t_jsvg *inner = jsvg_create_from_xmlstring(
        "<?xml version=\"1.0\"?><svg><?x y?>text<rect width=\"3\" height=\"4\"/></svg>");
    ASSERT_NE(inner, nullptr);
    expectSize(inner, 3, 4);
    jsvg_destroy(inner);
    // An unclosed one runs to the end of the text, closing tags and all.
    EXPECT_EQ(jsvg_create_from_xmlstring("<svg><rect width=\"3\" height=\"4\"/><?unclosed text</svg>"), nullptr);
    // Path data ending in a line command without its number: drawn without that command.
    for (const char *d : {"M0 0 L10 0 L10 20 v", "M0 0 L10 0 L10 20 h , ", "M0 0 L10 0 L10 20vHvh"}) {
        const std::string text = std::string("<svg><path d=\"") + d + "\" fill=\"red\"/></svg>";
        t_jsvg *svg = jsvg_create_from_xmlstring(text.c_str());
        ASSERT_NE(svg, nullptr) << d;
        expectSize(svg, 10, 20);
        jsvg_destroy(svg);
    }
    // A drawing scaled past the rasteriser's range is not drawn at all.
    t_jsvg *svg = jsvg_create_from_xmlstring(kRect);
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 8, 8);
    t_jgraphics *g = jgraphics_create(s);
    jgraphics_scale(g, 1e6, 1e6);
    jsvg_render(svg, g);
    EXPECT_EQ(argbAt(s, 4, 4), 0u);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
    jsvg_destroy(svg);
}

// The drawing rendered into a 40 x 40 surface (null when the document gives none).
t_jsurface *rendered(const std::string &text)
{
    t_jsvg *svg = jsvg_create_from_xmlstring(text.c_str());
    if (!svg)
        return nullptr;
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 40, 40);
    t_jgraphics *g = jgraphics_create(s);
    jsvg_render(svg, g);
    jgraphics_destroy(g);
    jsvg_destroy(svg);
    return s;
}

// The largest difference of one channel between two surfaces of the same size.
int largestDifference(t_jsurface *a, t_jsurface *b)
{
    int worst = 0;
    for (int y = 0; y < a->image.getHeight(); y++)
        for (int x = 0; x < a->image.getWidth(); x++) {
            const juce::Colour p = a->image.getPixelAt(x, y), q = b->image.getPixelAt(x, y);
            worst = std::max({worst, std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                              std::abs(p.getBlue() - q.getBlue()), std::abs(p.getAlpha() - q.getAlpha())});
        }
    return worst;
}

// Colours written in hexadecimal (whose digits read as decimal numbers look like 2e3436 or
// 333333), references to elements with long numbered ids and the settings editors keep in their
// own namespaces are not numbers: such documents load and draw as the same drawing with rgb()
// colours, within the reference pictures' tolerance.
TEST_F(SvgTest, HexColoursReferencesAndNamesAreNotNumbers)
{
    constexpr int kTolerance = 24;
    const std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"40\" height=\"40\" "
                             "inkscape:cx=\"123456.78\" inkscape:version=\"1.2 (dc2aedaf03, 2022-05-15)\">";
    const std::string gradient =
        "<defs><linearGradient id=\"linearGradient53551\" x1=\"0\" y1=\"0\" x2=\"40\" y2=\"0\" "
        "gradientUnits=\"userSpaceOnUse\"><stop offset=\"0\" stop-color=\"{A}\"/>"
        "<stop offset=\"1\" style=\"stop-color:{B};stop-opacity:1\"/></linearGradient></defs>";
    struct Case {
        const char *name;
        std::string body; // {A} and {B} stand for the two colours
        const char *hexA, *hexB, *rgbA, *rgbB;
        int x, y;
        juce::uint32 inside; // the colour drawn at (x, y)
    };
    const Case cases[] = {
        {"fill and stroke attributes", "<rect x=\"4\" y=\"4\" width=\"32\" height=\"32\" fill=\"{A}\" stroke=\"{B}\" stroke-width=\"4\"/>",
         "#2e3436", "#333333", "rgb(46,52,54)", "rgb(51,51,51)", 20, 20, 0xff2e3436},
        {"style attribute, short form", "<rect x=\"4\" y=\"4\" width=\"32\" height=\"32\" style=\"fill:{A};stroke:{B};stroke-width:4\"/>",
         "#d8e5e5", "#333", "rgb(216,229,229)", "rgb(51,51,51)", 20, 20, 0xffd8e5e5},
        {"gradient referenced by a long id", gradient + "<rect width=\"40\" height=\"40\" fill=\"url(#linearGradient53551)\"/>",
         "#2e3436", "#d8e5e5", "rgb(46,52,54)", "rgb(216,229,229)", 1, 20, 0xff2f3537},
        {"style sheet", "<style>.cls-12345{fill:{A}} #rect99999{stroke:{B}}</style>"
                        "<rect id=\"rect99999\" class=\"cls-12345\" x=\"4\" y=\"4\" width=\"32\" height=\"32\"/>",
         "#8e5e5e", "#2e3436", "rgb(142,94,94)", "rgb(46,52,54)", 20, 20, 0xff8e5e5e},
        {"use of an element with a long id", "<defs><rect id=\"rect1234567\" width=\"20\" height=\"20\"/></defs>"
                                             "<use xlink:href=\"#rect1234567\" fill=\"{A}\" stroke=\"{B}\"/>",
         "#2e3436", "#333333", "rgb(46,52,54)", "rgb(51,51,51)", 10, 10, 0xff2e3436},
    };
    const auto document = [&](std::string body, const char *a, const char *b) {
        for (auto [key, value] : {std::pair{"{A}", a}, std::pair{"{B}", b}})
            for (size_t at; (at = body.find(key)) != std::string::npos;)
                body.replace(at, 3, value);
        return head + body + "</svg>";
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nox_test_console_clear();
        t_jsurface *hex = rendered(document(c.body, c.hexA, c.hexB));
        ASSERT_NE(hex, nullptr);
        EXPECT_TRUE(nox_test_console_take().empty());
        t_jsurface *rgb = rendered(document(c.body, c.rgbA, c.rgbB));
        ASSERT_NE(rgb, nullptr);
        EXPECT_LE(largestDifference(hex, rgb), kTolerance);
        const juce::Colour got = hex->image.getPixelAt(c.x, c.y), want(c.inside);
        const int off = std::max({std::abs(got.getRed() - want.getRed()),
                                  std::abs(got.getGreen() - want.getGreen()),
                                  std::abs(got.getBlue() - want.getBlue())});
        EXPECT_LE(off, kTolerance) << std::hex << got.getARGB();
        EXPECT_EQ(got.getAlpha(), 255);
        jgraphics_surface_destroy(hex);
        jgraphics_surface_destroy(rgb);
    }

    // What the guard is for is still refused: a huge coordinate or a long exponent, wherever the
    // toolkit would read it as a number (in path data a letter is a command, not a name).
    for (const char *text : {"<svg><rect x=\"5\" width=\"1e9\" height=\"2\" fill=\"#2e3436\"/></svg>",
                             "<svg><path d=\"M0 0 L1e1000 5\" fill=\"#333333\"/></svg>",
                             "<svg><path d=\"M0 0 L5.e-1000 5\"/></svg>",
                             "<svg><rect width=\"4\" height=\"4\" style=\"fill:#d8e5e5;stroke-width:2E+1234\"/></svg>",
                             "<svg><path d=\"M0 0L5 5zM99999 0\"/></svg>",
                             "<svg><path d=\"M0 0L#99999 0\"/></svg>",
                             "<svg><g transform=\"translate(10,-40000)\"><rect width=\"1\" height=\"1\"/></g></svg>"}) {
        nox_test_console_clear();
        EXPECT_EQ(jsvg_create_from_xmlstring(text), nullptr) << text;
        EXPECT_TRUE(nox_test_console_contains("jsvg: a number in the SVG document is beyond 32768")) << text;
    }
}

// Pictures inside a drawing (image elements) are decoded by the project's decoders: a damaged
// PNG (which made the toolkit's reader fault) gives a drawing without the picture, a good one is
// drawn, and one scaled beyond 2^24 pixels is dropped with an error.
TEST_F(SvgTest, PicturesInsideADrawingAreDecodedByTheProject)
{
    const auto image = [](const std::string &png, const char *size) {
        return std::string("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"40\">"
                           "<rect width=\"40\" height=\"40\" fill=\"#ffffff\"/><image x=\"0\" y=\"0\" ") +
               size + " xlink:href=\"data:image/png;base64," +
               juce::Base64::toBase64(png.data(), png.size()).toStdString() + "\"/></svg>";
    };
    juce::Image navy(juce::Image::RGB, 4, 4, false);
    navy.clear(navy.getBounds(), juce::Colour(0xff000080));
    juce::MemoryOutputStream encoded;
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(navy, encoded));
    const std::string good((const char *)encoded.getData(), encoded.getDataSize());

    t_jsurface *s = rendered(image(good, "width=\"20\" height=\"20\""));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(argbAt(s, 10, 10), 0xff000080u);
    EXPECT_EQ(argbAt(s, 30, 30), 0xffffffffu);
    jgraphics_surface_destroy(s);

    const std::string damaged = nox_test::damagedPng();
    nox_test_console_clear();
    for (const std::string &bad : {damaged, good.substr(0, 40), std::string("junk")}) {
        s = rendered(image(bad, ""));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(argbAt(s, 2, 2), 0xffffffffu) << "no picture drawn";
        jgraphics_surface_destroy(s);
    }
    EXPECT_TRUE(nox_test_console_take().empty());

    // A PNG whose palette chunk is misnamed and fails its checksum: the toolkit's own reader
    // crashed on it. It must not reach that reader through a repeated link (the toolkit reads the
    // first; dropping only the first brought the next forward) nor through a "use" of an element
    // whose name differs in case (the toolkit matches that name in any case).
    const std::string crashing = "iVBORw0KGgoAAAANSUhEUgAAAAcAAAAFBAMAAAB7tOvrAAAAMFBMVEzhn6kG+rYrVcOvAv3nAAAABXRSTlMAKFB4oPph/8YA"
                                 "AAAiSURBVAiZY1j3gCeB4dj//gsMN7mcNbB0lt0/wOCzbOUHAJQWDB0ckOd7AAAAAElFTkSuQmCC";
    for (const std::string &text :
         {"<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image width=\"9\" height=\"9\" xlink:href=\"junk\" "
          "xlink:href=\"data:image/png;base64," + crashing + "\"/></svg>",
          "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><IMAGE id=\"pic12345\" width=\"9\" height=\"9\" "
          "xlink:href=\"data:image/png;base64," + crashing + "\"/></defs><use xlink:href=\"#pic12345\"/></svg>"}) {
        s = rendered(text);
        ASSERT_NE(s, nullptr) << text;
        EXPECT_EQ(argbAt(s, 3, 3), 0u) << text;
        jgraphics_surface_destroy(s);
    }

    // A file named by its path, read where the toolkit would read it, goes the same way.
    write("navy.png", good);
    write("damaged.png", damaged);
    for (const char *name : {"navy.png", "damaged.png"}) {
        const std::string text = "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><rect width=\"40\" height=\"40\" "
                                 "fill=\"#ffffff\"/><image width=\"20\" height=\"20\" xlink:href=\"" +
                                 root + "/" + name + "\"/></svg>";
        s = rendered(text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(argbAt(s, 10, 10), name[0] == 'n' ? 0xff000080u : 0xffffffffu) << name;
        jgraphics_surface_destroy(s);
    }

    s = rendered(image(good, "width=\"30000\" height=\"30000\""));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(argbAt(s, 2, 2), 0xffffffffu);
    EXPECT_TRUE(nox_test_console_contains("jsvg: an image in the SVG document is larger than 16777216 pixels"));
    jgraphics_surface_destroy(s);
}

// A "use" that refers back to itself, directly or through others, or ends a chain of more than
// 64: the toolkit followed such references until the stack ran out. Those uses draw nothing, the
// rest of the drawing stays, and an error says why.
TEST_F(SvgTest, UsesThatReferToThemselvesAreCut)
{
    std::string chain = "<rect id=\"u0\" width=\"4\" height=\"4\"/>";
    for (int i = 1; i <= 70; i++)
        chain += "<use id=\"u" + std::to_string(i) + "\" xlink:href=\"#u" + std::to_string(i - 1) + "\"/>";
    for (const std::string &uses : {std::string("<use id=\"u\" xlink:href=\"#u\"/>"),
                                    std::string("<use id=\"a\" xlink:href=\"#b\"/><USE id=\"b\" xlink:href=\"#a\"/>"),
                                    "<defs>" + chain + "</defs>"}) {
        nox_test_console_clear();
        t_jsurface *s = rendered("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\">" + uses +
                                 "<rect x=\"20\" y=\"20\" width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>");
        ASSERT_NE(s, nullptr) << uses.substr(0, 80);
        EXPECT_EQ(argbAt(s, 25, 25), 0xffff0000u);
        EXPECT_TRUE(nox_test_console_contains(
            "jsvg: a use element in the SVG document refers to itself or to more than 64 others"));
        jgraphics_surface_destroy(s);
    }
    // A chain within the limit is drawn.
    nox_test_console_clear();
    t_jsurface *s = rendered("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><rect id=\"r\" width=\"10\" "
                             "height=\"10\"/><use id=\"m\" xlink:href=\"#r\"/></defs><use xlink:href=\"#m\" "
                             "fill=\"#0000ff\"/></svg>");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(argbAt(s, 5, 5), 0xff0000ffu);
    EXPECT_TRUE(nox_test_console_take().empty());
    jgraphics_surface_destroy(s);
}

TEST_F(SvgTest, FilesAndResources)
{
    write("shape.svg", kRect);
    t_jsvg *svg = jsvg_create_from_file("shape.svg", folder());
    ASSERT_NE(svg, nullptr);
    expectSize(svg, 15, 25);
    jsvg_destroy(svg);
    EXPECT_EQ(jsvg_create_from_file("missing.svg", folder()), nullptr);

    // A collective's member goes through a temporary copy, which cannot be made yet.
    EXPECT_EQ(jsvg_create_from_file("shape.svg", 7), nullptr);
    EXPECT_TRUE(nox_test_console_contains("jsvg_create_from_file: unable to write temp file"));

    const std::string res = "Thing.kzo/Contents/Resources";
    ASSERT_TRUE(juce::File(root + "/" + res).createDirectory().wasOk());
    write(res + "/icon.svg", kRect);
    write(res + "/empty.svg", "");
    t_bundleinfo *b = bundleinfo_new((root + "/Thing.kzo").c_str());
    ASSERT_NE(b, nullptr);
    svg = jsvg_create_from_resource(b, "icon");
    ASSERT_NE(svg, nullptr);
    expectSize(svg, 15, 25);
    jsvg_destroy(svg);
    EXPECT_EQ(jsvg_create_from_resource(b, "empty"), nullptr);
    EXPECT_EQ(jsvg_create_from_resource(b, "nothing"), nullptr);
    EXPECT_EQ(jsvg_create_from_resource(nullptr, "icon"), nullptr);
    bundleinfo_free(b);
}

} // namespace
