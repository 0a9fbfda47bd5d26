// Image surfaces from files (through the shared cache), from file data and from bundle
// resources; PNG writing with and without a resolution; encoding to memory; the file-type table.
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"

#include <png.h>
#include <zlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "system/bundleinfo.h"
#include "system/sysfolders.h"
#include "tests/support/png_fixture.h"

namespace {

// Tests for image surfaces loaded from files, file data and bundle resources, for writing PNG
// files and for encoding to memory, plus a few text and PNG decoding helpers. The encoded() helper
// fills a w x h image with one colour and returns what the given toolkit encoder writes for it.
// Each fixture test gets a fresh temporary folder, registered as a path id in SetUp and deleted in
// TearDown, and builds its input files there with write(). Tests load those files through the
// jgraphics calls with that folder id and check sizes, formats and pixels. The ImageData tests
// build PNG files with PngFixture and compare every decoded pixel with the stored samples.
std::string encoded(juce::ImageFileFormat &&format, int w, int h, juce::Colour c, bool rgb = false)
{
    juce::Image image(rgb ? juce::Image::RGB : juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), c);
    juce::MemoryOutputStream out;
    format.writeImageToStream(image, out);
    return std::string((const char *)out.getData(), out.getDataSize());
}

std::string png(int w, int h) { return encoded(juce::PNGImageFormat(), w, h, juce::Colours::red); }
// Built as an RGB image, which the JPEG encoder is given without alpha; the test below uses this
// to tell the decoder's own format from the one that file loading gives.
std::string jpeg(int w, int h) { return encoded(juce::JPEGImageFormat(), w, h, juce::Colours::blue, true); }

class ImageFileTest : public GraphicsTest {
protected:
    // The directory with symlinks resolved by realpath, so the folder id and the paths built here
    // for fopen name the same place.
    std::string root;
    // Path id of root, set in SetUp; it is the folder argument that the jgraphics loaders and
    // writers take.
    short folder = 0;

    void SetUp() override
    {
        GraphicsTest::SetUp();
        // mkdtemp replaces the XXXXXX in place and creates the directory, so each test starts from
        // an empty folder of its own.
        char tmpl[] = "/tmp/noximg-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        // realpath allocates its result with malloc, hence the free once it is copied into root.
        char *real = realpath(tmpl, nullptr);
        root = real;
        free(real);
        folder = folderId(root);
    }
    // Removes the whole tree, including the subfolders and files that tests create.
    void TearDown() override { sysfolders_deletetree(root.c_str()); }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void. path_frompathname on a folder gives its id and an empty file name.
    static short folderId(const std::string &posix)
    {
        short id = 0;
        char name[MAX_FILENAME_CHARS] = {};
        EXPECT_EQ(path_frompathname(posix.c_str(), &id, name), 0);
        EXPECT_STREQ(name, "") << "a folder names itself";
        return id;
    }
    // "wb" truncates, so writing an existing name replaces its bytes. A failed ASSERT here returns
    // only from this helper, not from the test.
    void write(const std::string &rel, const std::string &bytes)
    {
        FILE *f = std::fopen((root + "/" + rel).c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Returns an empty string when the file cannot be opened; reads in 4096-byte chunks until
    // fread returns 0.
    std::string read(const std::string &rel)
    {
        std::string out;
        if (FILE *f = std::fopen((root + "/" + rel).c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            std::fclose(f);
        }
        return out;
    }
};

// The cache entry is keyed by name and folder and holds a reference count; it is dropped once the
// last reference is released.
TEST_F(ImageFileTest, ReferencedLoadsShareOneSurfaceWhileItLives)
{
    mkdir((root + "/other").c_str(), 0755);
    write("a.png", png(2, 2));
    write("other/a.png", png(5, 5));
    const short other = folderId(root + "/other");

    t_jsurface *first = jgraphics_image_surface_create_referenced("a.png", folder);
    ASSERT_NE(first, nullptr);
    // The file now holds a 3 x 3 image, so a width of 2 on the second load proves it came from the
    // cache.
    write("a.png", png(3, 3)); // not read again while the cached surface lives
    t_jsurface *second = jgraphics_image_surface_create_referenced("a.png", folder);
    EXPECT_EQ(second, first);
    // Each referenced load adds one reference to the same surface, and each destroy removes one.
    EXPECT_EQ(first->refcount, 2);
    EXPECT_EQ(jgraphics_image_surface_get_width(second), 2);

    t_jsurface *elsewhere = jgraphics_image_surface_create_referenced("a.png", other);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_NE(elsewhere, first) << "one name in two folders: two entries";
    EXPECT_EQ(jgraphics_image_surface_get_width(elsewhere), 5);

    // Two destroys balance the two loads, so the entry is gone and the next load reads the 3 x 3
    // file from disk.
    jgraphics_surface_destroy(first);
    jgraphics_surface_destroy(second);
    t_jsurface *third = jgraphics_image_surface_create_referenced("a.png", folder);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(third), 3) << "decoded anew after the last release";
    EXPECT_EQ(third->refcount, 1);
    jgraphics_surface_destroy(third);
    jgraphics_surface_destroy(elsewhere);

    // A name too long for the cache key loads without the cache (and here finds no file).
    const std::string longname(600, 'x');
    // 600 characters is too long for the cache key; the load still goes to disk and returns null
    // because no such file exists.
    EXPECT_EQ(jgraphics_image_surface_create_referenced(longname.c_str(), folder), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_referenced("missing.png", folder), nullptr);
}

// Loading from a file converts to ARGB, while loading from the same bytes in memory keeps RGB for
// this JPEG.
TEST_F(ImageFileTest, FilesGiveAlphaFileDataKeepsTheDecodersFormat)
{
    const std::string bytes = jpeg(4, 3);
    write("b.jpg", bytes);
    t_jsurface *fromFile = jgraphics_image_surface_create_from_file("b.jpg", folder);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ(jgraphics_image_surface_get_height(fromFile), 3);
    t_jsurface *fromData = jgraphics_image_surface_create_from_filedata(bytes.data(), bytes.size());
    ASSERT_NE(fromData, nullptr);
    EXPECT_EQ(fromData->image.getFormat(), juce::Image::RGB);
    jgraphics_surface_destroy(fromFile);
    jgraphics_surface_destroy(fromData);

    // Cleared so that the check below sees only what the failed loads print.
    nox_test_console_clear();
    const char junk[] = "not an image at all";
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(junk, sizeof junk), nullptr);
    // A null pointer and a zero length are both refused without decoding.
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(nullptr, 10), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(junk, 0), nullptr);
    const std::string cut = png(16, 16).substr(0, 60); // header and a cut chunk
    // The message records that a truncated chunk makes the call return null rather than fail some
    // other way.
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(cut.data(), cut.size()), nullptr) << "and returns";
    write("cut.png", cut);
    EXPECT_EQ(jgraphics_image_surface_create_from_file("cut.png", folder), nullptr);
    // Damaged data the toolkit's readers would crash on: a GIF whose LZW code size overruns the
    // code table, one announcing an empty image, a JPEG header cut short.
    const auto gif = [](int w, int codesize) {
        std::string g = "GIF89a";
        g += std::string{(char)1, 0, (char)1, 0, 0, 0, 0}; // 1 x 1 screen, no palette
        g += std::string{',', 0, 0, 0, 0, (char)w, 0, 1, 0, 0, (char)codesize, 1, 0, 0, ';'};
        return g;
    };
    // gif(1, 14) gives a code size too large, gif(0, 2) gives a zero width, and the third is the
    // cut JPEG header.
    for (const std::string &bad : {gif(1, 14), gif(0, 2), std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10)})
        EXPECT_EQ(jgraphics_image_surface_create_from_filedata(bad.data(), bad.size()), nullptr);
    write("junk.png", junk);
    EXPECT_EQ(jgraphics_image_surface_create_from_file("junk.png", folder), nullptr);
    // Each decoding failure above returns null with no console message; only the failure below
    // prints one.
    EXPECT_TRUE(nox_test_console_take().empty()) << "undecodable data is not reported";

    // With folder id 5 and no file called x.png in it, the load fails and prints the message
    // checked next.
    EXPECT_EQ(jgraphics_image_surface_create_from_file("x.png", 5), nullptr);
    EXPECT_TRUE(nox_test_console_contains("jgraphics_image_surface_create_from_file: unable to write temp file"));
}

TEST_F(ImageFileTest, AnEntryOfACollectiveLoadsAsAnImage)
{
    // A collective over named data: one entry, the PNG's bytes.
    const std::string bytes = png(5, 2);
    // The PNG bytes are placed in a handle, which xpcoll_fromnameddata turns into a collective
    // with one entry named incoll.png.
    t_handle h = sysmem_newhandle(bytes.size());
    memcpy(*h, bytes.data(), bytes.size());
    t_xpcoll *coll = xpcoll_fromnameddata(h, 1, "incoll.png");
    sysmem_freehandle(h);
    ASSERT_NE(coll, nullptr);
    // xpcoll_getvol gives an id that create_from_file accepts as a folder, so entries of a
    // collective load by name like ordinary files.
    t_jsurface *s = jgraphics_image_surface_create_from_file("incoll.png", xpcoll_getvol(coll));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 5);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 2);
    jgraphics_surface_destroy(s);
    // Freed only after the surface loaded from it is destroyed.
    xpcoll_free_internal(coll);
}

// A 2 x 2 GIF of palette indices 0 1 / 2 3 (red, green, blue, white), the codes packed by hand;
// with a graphic control extension naming index 1 transparent when asked.
std::string twoByTwoGif(bool transparent)
{
    std::string g("GIF89a\x02\x00\x02\x00\x81\x00\x00", 13);
    g += std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    if (transparent)
        g += std::string("\x21\xf9\x04\x01\x00\x00\x01\x00", 8);
    g += std::string(",\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
    g += std::string("\x02\x03\x44\x34\x05\x00;", 7); // clear 0 1 2 3 end
    return g;
}

TEST_F(ImageFileTest, GifImages)
{
    for (bool transparent : {false, true}) {
        const std::string g = twoByTwoGif(transparent);
        t_jsurface *s = jgraphics_image_surface_create_from_filedata(g.data(), g.size());
        ASSERT_NE(s, nullptr) << transparent;
        // A transparent index makes the decoder produce ARGB; without one the GIF decodes to RGB.
        EXPECT_EQ(s->image.getFormat(), transparent ? juce::Image::ARGB : juce::Image::RGB);
        EXPECT_EQ(argbAt(s, 0, 0), 0xffff0000u);
        // The transparent pixel reads as 0 in every channel, as a premultiplied ARGB pixel with
        // zero alpha does.
        EXPECT_EQ(argbAt(s, 1, 0), transparent ? 0u : 0xff00ff00u);
        EXPECT_EQ(argbAt(s, 0, 1), 0xff0000ffu);
        EXPECT_EQ(argbAt(s, 1, 1), 0xffffffffu);
        jgraphics_surface_destroy(s);
    }
    // Codes damaged after good ones keep the pixels decoded so far; a missing image gives none.
    std::string cut = twoByTwoGif(false);
    cut.replace(cut.size() - 5, 3, "\x44\x00\x00"); // clear 0 1, then zero codes
    t_jsurface *s = jgraphics_image_surface_create_from_filedata(cut.data(), cut.size());
    ASSERT_NE(s, nullptr);
    // Pixel (1, 0) was decoded before the damaged codes, so it keeps its green.
    EXPECT_EQ(argbAt(s, 1, 0), 0xff00ff00u);
    jgraphics_surface_destroy(s);
    // A header and trailer with no image descriptor give no surface at all.
    const std::string header("GIF89a\x02\x00\x02\x00\x00\x00\x00;", 14);
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(header.data(), header.size()), nullptr);
}

TEST_F(ImageFileTest, BundleResources)
{
    // The loader looks for resources in this folder inside the bundle.
    const std::string res = "Thing.kzo/Contents/Resources";
    ASSERT_TRUE(juce::File(root + "/" + res).createDirectory().wasOk());
    const std::string jpg = jpeg(6, 6);
    write(res + "/icon.jpg", jpg);
    write(res + "/plain", "raw bytes");
    t_bundleinfo *b = bundleinfo_new((root + "/Thing.kzo").c_str());
    ASSERT_NE(b, nullptr);

    // The name has no extension; the message records that png is tried first and jpg found next.
    t_jsurface *s = jgraphics_image_surface_create_from_resource(b, "icon");
    ASSERT_NE(s, nullptr) << "found as jpg after png was tried";
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 6);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(jgraphics_image_surface_create_from_resource(b, "nothing"), nullptr);

    t_atom types[2];
    atom_setsym(types, gensym("png"));
    atom_setsym(types + 1, gensym("jpg"));
    void *data = nullptr;
    t_ptr_size size = 0;
    // Returns 0 and gives a copy of the file's bytes in memory the caller frees with
    // sysmem_freeptr.
    EXPECT_EQ(jgraphics_get_resource_data(b, "icon", 2, types, &data, &size), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string((const char *)data, size), jpg);
    sysmem_freeptr(data);
    data = nullptr;
    // Neither "plain.png" nor "plain.jpg" exists, so the lookup falls back to the file named
    // "plain" exactly.
    jgraphics_get_resource_data(b, "plain", 2, types, &data, &size);
    ASSERT_NE(data, nullptr) << "no extension matched: the bare name";
    EXPECT_EQ(std::string((const char *)data, size), "raw bytes");
    sysmem_freeptr(data);

    // Set to a non-null address of the test's own so that any write by the call would show.
    void *untouched = &size;
    size = 77;
    EXPECT_EQ(jgraphics_get_resource_data(nullptr, "icon", 2, types, &untouched, &size), 0);
    EXPECT_EQ(untouched, (void *)&size);
    EXPECT_EQ(size, 77u) << "a null bundle writes nothing";
    // A name climbing out with ".." is refused and both outputs keep their values. The return is 0
    // as in the successful calls, so only the unchanged outputs show the refusal.
    EXPECT_EQ(jgraphics_get_resource_data(b, "../../x", 2, types, &untouched, &size), 0);
    EXPECT_EQ(untouched, (void *)&size) << "names do not leave the resources folder";
    bundleinfo_free(b);
}

// The pHYs chunk of a PNG file: pixels per metre in x and y and the unit, or false without one.
bool readResolution(const std::string &file, png_uint_32 *x, png_uint_32 *y, int *unit)
{
    FILE *f = std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool found = false;
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_read_info(png, info);
        // png_get_pHYs returns nonzero only when the file has a pHYs chunk, and only then fills x,
        // y and unit.
        found = png_get_pHYs(png, info, x, y, unit) != 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return found;
}

TEST_F(ImageFileTest, WritePng)
{
    t_jsurface *s = filledSurface(8, 4, juce::Colours::green);
    // 100000 bytes, far more than an 8 x 4 PNG needs, so a short file afterwards shows the old
    // content was truncated.
    write("out.png", std::string(100000, 'z'));
    EXPECT_EQ(jgraphics_image_surface_writepng(s, "out.png", folder, 0), 0);
    const std::string written = read("out.png");
    EXPECT_LT(written.size(), 1000u) << "the old file is replaced, not appended to";
    t_jsurface *back = jgraphics_image_surface_create_from_filedata(written.data(), written.size());
    ASSERT_NE(back, nullptr);
    // Colours::green is (0, 128, 0), hence 0xff008000 at the last pixel.
    EXPECT_EQ(argbAt(back, 7, 3), 0xff008000u);
    jgraphics_surface_destroy(back);
    png_uint_32 x = 0, y = 0;
    int unit = -1;
    EXPECT_FALSE(readResolution(root + "/out.png", &x, &y, &unit)) << "dpi 0 records no resolution";

    // 72 dots per inch is 72 / 0.0254 = 2834.6 per metre, stored rounded as 2835 in both
    // directions with the metre unit.
    EXPECT_EQ(jgraphics_image_surface_writepng(s, "out.png", folder, 72), 0);
    ASSERT_TRUE(readResolution(root + "/out.png", &x, &y, &unit));
    EXPECT_EQ(x, 2835u);
    EXPECT_EQ(y, 2835u);
    EXPECT_EQ(unit, PNG_RESOLUTION_METER);
    back = jgraphics_image_surface_create_from_file("out.png", folder);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(argbAt(back, 0, 0), 0xff008000u);
    jgraphics_surface_destroy(back);

    // After two writes the folder holds only out.png.
    EXPECT_EQ(juce::File(root).getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1)
        << "no temporary file is left beside it";

    // A null surface and a folder id with no folder both give -1.
    EXPECT_EQ(jgraphics_image_surface_writepng(nullptr, "n.png", folder, 0), -1);
    EXPECT_EQ(jgraphics_image_surface_writepng(s, "n.png", -12345, 0), -1) << "no such folder";
    jgraphics_surface_destroy(s);
}

TEST_F(ImageFileTest, EncodingToMemoryAndFileTypes)
{
    t_jsurface *s = filledSurface(5, 5, juce::Colours::white);
    // Types 0 and 1 both give data that create_from_filedata decodes back to a 5 x 5 surface.
    for (long type : {0L, 1L}) {
        void *data = nullptr;
        t_ptr_size size = 0;
        jgraphics_write_image_surface_to_filedata(s, type, &data, &size);
        ASSERT_NE(data, nullptr);
        t_jsurface *back = jgraphics_image_surface_create_from_filedata(data, size);
        ASSERT_NE(back, nullptr) << type;
        EXPECT_EQ(jgraphics_image_surface_get_width(back), 5);
        jgraphics_surface_destroy(back);
        sysmem_freeptr(data);
    }
    void *data = nullptr;
    t_ptr_size size = 99;
    // Type 2 gives no encoding; size is set to 0 from 99. data is freed only if the call set it.
    jgraphics_write_image_surface_to_filedata(s, 2, &data, &size);
    EXPECT_EQ(size, 0u);
    if (data)
        sysmem_freeptr(data);
    jgraphics_surface_destroy(s);

    long count = 0;
    t_jgraphics_filetype *types = nullptr;
    char allocated = 1;
    // With a null first argument the call gives the built-in table of 34 types and reports it as
    // not allocated, so the test does not free it.
    jgraphics_getfiletypes(nullptr, &count, &types, &allocated);
    ASSERT_EQ(count, 34);
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(types[0], 0x4D6F6F56u) << "MooV";
    EXPECT_EQ(types[24], 0x504E4720u) << "PNG followed by a space";
    EXPECT_EQ(types[30], types[7]) << "FLI twice";
    EXPECT_EQ(types[33], 0x73766720u) << "svg followed by a space";
}

} // namespace

// A handle's text comes back as UTF-8: kept when it is UTF-8, read as Mac Roman otherwise.
TEST(ConvertUtf8, KeepsUtf8AndReadsOtherTextAsMacRoman)
{
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    // Plain ASCII, valid UTF-8 that is kept, a lone byte that is not valid UTF-8 and comes out as
    // the same two bytes as the UTF-8 case, and empty text.
    for (const Case &c : std::vector<Case>{{"plain", "plain"}, {"caf\xc3\xa9", "caf\xc3\xa9"}, {"caf\x8e", "caf\xc3\xa9"}, {"", ""}}) {
        // One byte longer than the text so the terminating zero is copied and the handle holds a C
        // string.
        t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(c.bytes.size() + 1));
        std::memcpy(*h, c.bytes.c_str(), c.bytes.size() + 1);
        char *out = convert_utf8(h);
        ASSERT_NE(out, nullptr) << c.bytes;
        EXPECT_EQ(std::string(out), c.utf8);
        // The result is a new allocation, freed with sysmem_freeptr.
        sysmem_freeptr(out);
    }
    EXPECT_EQ(convert_utf8(nullptr), nullptr);
}

TEST(ImageData, DamagedPngIsRefusedByOurOwnReader)
{
    const std::string damaged = nox_test::damagedPng();
    // nox_test::damagedPng gives bytes that jgraphics_decode_imagedata must refuse with an invalid
    // image. A good PNG with a length of 0 is refused too.
    EXPECT_FALSE(jgraphics_decode_imagedata(damaged.data(), damaged.size()).isValid());
    const std::string good = png(5, 3);
    juce::Image image = jgraphics_decode_imagedata(good.data(), good.size());
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 5);
    EXPECT_EQ(image.getHeight(), 3);
    EXPECT_FALSE(jgraphics_decode_imagedata(good.data(), 0).isValid());
}

// PNG files of every kind the decoder must expand, made here with libpng: each decoded pixel is
// the stored value reduced to 8 bits (16-bit samples to their high byte, 1-, 2- and 4-bit grey
// scaled up as libpng does), with no gamma conversion whatever the file's gAMA chunk says, and
// alpha (from an alpha channel or a tRNS chunk) premultiplied as the toolkit's ARGB pixels are.
TEST(ImageData, PngPixelsAreTheStoredValues)
{
    struct Case {
        const char *name;
        int type, depth;
        bool interlaced;
        double gamma;
        bool transparency; // tRNS: a palette's alphas, or one transparent grey
    };
    // Covers each colour type at low and 16-bit depths, palettes with and without alphas, a
    // transparent grey, interlacing, and gAMA values that must not change the result.
    const Case cases[] = {
        {"16-bit grey", PNG_COLOR_TYPE_GRAY, 16, false, 0, false},
        {"16-bit grey, linear gAMA", PNG_COLOR_TYPE_GRAY, 16, false, 1.0, false},
        {"16-bit colour", PNG_COLOR_TYPE_RGB, 16, false, 0, false},
        {"16-bit colour, gAMA 1/2.2", PNG_COLOR_TYPE_RGB, 16, false, 1 / 2.2, false},
        {"16-bit colour and alpha, gAMA 1/1.8", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 1 / 1.8, false},
        {"8-bit colour, gAMA 1/1.8", PNG_COLOR_TYPE_RGB, 8, false, 1 / 1.8, false},
        {"8-bit palette", PNG_COLOR_TYPE_PALETTE, 8, false, 0, false},
        {"4-bit palette with alphas", PNG_COLOR_TYPE_PALETTE, 4, false, 0, true},
        {"8-bit grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 0, false},
        {"16-bit grey and alpha, gAMA 1/2.2", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 1 / 2.2, false},
        {"4-bit grey", PNG_COLOR_TYPE_GRAY, 4, false, 0, false},
        {"1-bit grey", PNG_COLOR_TYPE_GRAY, 1, false, 0, false},
        {"8-bit grey, one grey transparent", PNG_COLOR_TYPE_GRAY, 8, false, 0, true},
        {"interlaced 8-bit colour", PNG_COLOR_TYPE_RGB, 8, true, 0, false},
        {"interlaced 16-bit grey, gAMA 1/2.2", PNG_COLOR_TYPE_GRAY, 16, true, 1 / 2.2, false},
        {"interlaced 2-bit grey", PNG_COLOR_TYPE_GRAY, 2, true, 0, false},
        {"interlaced 16-bit colour and alpha", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nox_test::PngFixture f;
        f.width = 13; // odd sizes leave every interlace pass partial
        f.height = 11;
        f.colourType = c.type;
        f.depth = c.depth;
        f.interlaced = c.interlaced;
        f.gamma = c.gamma;
        // The largest sample value: 15 for depth 4, 1 for depth 1, 65535 for depth 16.
        const uint32_t top = (1u << c.depth) - 1;
        const int channels = f.channels();
        uint32_t seed = 12345;
        for (int i = 0; i < f.width * f.height * channels; ++i) {
            // A fixed seed and linear congruential step give the same samples on every run; taking
            // (seed >> 8) % (top + 1) keeps each sample in range for the depth.
            seed = seed * 1664525u + 1013904223u;
            f.samples.push_back((uint16_t)((seed >> 8) % (top + 1)));
        }
        // 128 * 257 = 32896 = 0x8080, whose high byte is 0x80, so the first pixel should decode to
        // (0, 0, 128).
        if (c.depth == 16 && (c.type & PNG_COLOR_MASK_COLOR)) { // the first pixel navy: (0, 0, 128)
            f.samples[0] = f.samples[1] = 0;
            f.samples[2] = 128 * 257;
        }
        if (c.type == PNG_COLOR_TYPE_PALETTE) {
            for (uint32_t i = 0; i <= top; ++i)
                f.palette.push_back({(png_byte)(i * 37 + 5), (png_byte)(i * 91), (png_byte)(255 - i * 13)});
            if (c.transparency)
                for (uint32_t i = 0; i < top; ++i)
                    f.paletteAlpha.push_back((png_byte)(i * 17)); // the last entry left opaque
        } else if (c.transparency) {
            // The first pixel's value is made the transparent grey, so at least one pixel is
            // transparent.
            f.transparentGrey = f.samples[0];
        }
        const std::string bytes = nox_test::pngFixtureBytes(f);
        ASSERT_FALSE(bytes.empty());

        juce::Image image = jgraphics_decode_imagedata(bytes.data(), bytes.size());
        ASSERT_TRUE(image.isValid());
        ASSERT_EQ(image.getWidth(), f.width);
        ASSERT_EQ(image.getHeight(), f.height);
        const bool alpha = (c.type & PNG_COLOR_MASK_ALPHA) || c.transparency;
        EXPECT_EQ(image.getFormat(), alpha ? juce::Image::ARGB : juce::Image::RGB);
        const auto eight = [&](uint16_t v) {
            // For example 7 at depth 4 gives 7 * 255 / 15 = 119, 1 at depth 1 gives 255, and
            // 0x8080 at depth 16 gives 0x80.
            return (uint8_t)(c.depth == 16 ? v >> 8 : v * 255 / top); // the high byte, or scaled up
        };
        const juce::Image::BitmapData bits(image, juce::Image::BitmapData::readOnly);
        int wrong = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const uint16_t *s = f.samples.data() + ((size_t)y * f.width + x) * channels;
                uint8_t r, g, b, a = 255;
                if (c.type == PNG_COLOR_TYPE_PALETTE) {
                    const png_color &p = f.palette[s[0]];
                    r = p.red, g = p.green, b = p.blue;
                    // Indices past the end of the alpha list keep a = 255.
                    if (s[0] < f.paletteAlpha.size())
                        a = f.paletteAlpha[s[0]];
                } else if (c.type & PNG_COLOR_MASK_COLOR) {
                    r = eight(s[0]), g = eight(s[1]), b = eight(s[2]);
                    if (c.type & PNG_COLOR_MASK_ALPHA)
                        a = eight(s[3]);
                } else {
                    r = g = b = eight(s[0]);
                    if (c.type & PNG_COLOR_MASK_ALPHA)
                        a = eight(s[1]);
                    if (c.transparency && s[0] == f.transparentGrey)
                        a = 0;
                }
                juce::PixelARGB want(a, r, g, b), got;
                if (alpha) {
                    // The decoder's ARGB pixels are premultiplied, so the expected pixel is
                    // premultiplied before comparing.
                    want.premultiply();
                    got = *reinterpret_cast<const juce::PixelARGB *>(bits.getPixelPointer(x, y));
                } else {
                    // RGB images store three-byte pixels, read as PixelRGB and widened to opaque
                    // ARGB for the comparison.
                    got.set(*reinterpret_cast<const juce::PixelRGB *>(bits.getPixelPointer(x, y)));
                }
                // Every mismatch is counted, but only the first three per case are printed.
                if (got.getNativeARGB() != want.getNativeARGB() && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got.getNativeARGB()
                                  << " instead of " << want.getNativeARGB();
            }
        EXPECT_EQ(wrong, 0);
        if (c.depth == 16 && (c.type & PNG_COLOR_MASK_COLOR) && !alpha) {
            // getPixelAt reads the pixel through the toolkit rather than through raw bitmap data,
            // checking the same first pixel a second way.
            EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), 0xff000080u) << "stored navy stays navy";
        }
    }
}

// Damaged PNG data is refused, whichever part is damaged, and a file too large is refused before
// its pixels are allocated.
TEST(ImageData, DamagedAndOversizedPngIsRefused)
{
    nox_test::PngFixture f;
    f.width = 40;
    f.height = 30;
    // Interlaced, so damage can fall in any of the passes.
    f.interlaced = true;
    for (int i = 0; i < f.width * f.height * 3; ++i)
        f.samples.push_back((uint16_t)(i * 7));
    const std::string good = nox_test::pngFixtureBytes(f);
    ASSERT_TRUE(jgraphics_decode_imagedata(good.data(), good.size()).isValid());
    const size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    std::string flipped = good;
    flipped[idat + 20] ^= 0x55; // pixel data whose checksum no longer matches
    // Drops the last 12 bytes, which is the IEND chunk: 4 bytes of length, 4 of type and 4 of CRC.
    std::string noend = good.substr(0, good.size() - 12);
    // Cut inside IDAT, cut after 33 bytes (the 8-byte signature and the 25-byte IHDR chunk, so
    // nothing but the header), bad IDAT checksum, and no IEND.
    for (const std::string &bad : {good.substr(0, idat + 30), good.substr(0, 33), flipped, noend})
        EXPECT_FALSE(jgraphics_decode_imagedata(bad.data(), bad.size()).isValid()) << bad.size();

    // 5000 x 5000 (25 million pixels, beyond the 2^24 allowed) and 40000 x 1: refused from the header.
    for (auto [w, h] : {std::pair{5000, 5000}, std::pair{40000, 1}}) {
        std::string big = good;
        for (int i = 0; i < 4; ++i) {
            // IHDR's width and height are big-endian at offsets 16 and 20, after the signature and
            // the chunk's length and type.
            big[16 + i] = (char)((unsigned)w >> (24 - 8 * i));
            big[20 + i] = (char)((unsigned)h >> (24 - 8 * i));
        }
        // The CRC covers IHDR's type and 13 data bytes, 17 bytes from offset 12, and is stored at
        // offset 29, so the changed header is otherwise valid and only its size can cause the
        // refusal. 40000 x 1 has few pixels, so its refusal rests on the width.
        const uLong crc = crc32(crc32(0, nullptr, 0), (const Bytef *)big.data() + 12, 17);
        for (int i = 0; i < 4; ++i)
            big[29 + i] = (char)(crc >> (24 - 8 * i));
        EXPECT_FALSE(jgraphics_decode_imagedata(big.data(), big.size()).isValid()) << w << " x " << h;
    }
}
