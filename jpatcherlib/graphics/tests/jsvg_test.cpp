// SVG drawings from text, files and bundle resources: size, drawing through the context's
// transforms, and documents or files that give no drawing.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/support/test_kernel.h"

#include "core/files/path.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"
#include "system/bundleinfo.h"
#include "system/sysfolders.h"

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
