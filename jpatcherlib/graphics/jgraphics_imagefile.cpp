// Image surfaces from files, file data and bundle resources; the shared surface cache keyed by
// file; PNG and JPEG writing; the table of image file types offered to file dialogs.
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/stat.h>

#include "core/files/filekind.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/kernel/charset.h"
#include "core/kernel/atom.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "system/bundleinfo.h"

namespace {

t_hashtab *s_jgraphics_surftab = nullptr; // key symbol -> surface (no reference held)

constexpr t_jgraphics_filetype fourcc(const char (&c)[5])
{
    return ((t_jgraphics_filetype)(unsigned char)c[0] << 24) | ((t_jgraphics_filetype)(unsigned char)c[1] << 16) |
           ((t_jgraphics_filetype)(unsigned char)c[2] << 8) | (t_jgraphics_filetype)(unsigned char)c[3];
}

t_jgraphics_filetype s_jgraphics_image_filetypes[34] = {
    fourcc("MooV"), fourcc("sooV"), fourcc("TVex"), fourcc("MPG "), fourcc("MPEG"), fourcc("VfW "), fourcc("dvc!"),
    fourcc("FLI "), fourcc("GIFf"), fourcc("BINA"), fourcc("qmed"), fourcc("Cach"), fourcc("SWFL"), fourcc("RTSP"),
    fourcc("SDP "), fourcc("SwaT"), fourcc(".SMI"), fourcc("JPEG"), fourcc("3DMF"), fourcc("MPGv"), fourcc("MPGx"),
    fourcc("BMP "), fourcc("8BPS"), fourcc("PNGf"), fourcc("PNG "), fourcc("qdgx"), fourcc("qtif"), fourcc("SGI "),
    fourcc("TPIC"), fourcc("TIFF"), fourcc("FLI "), fourcc("PICS"), fourcc("PICT"), fourcc("svg "),
};

// The whole file in a block of the kernel's allocator; false when it cannot be read.
bool readWholeFile(const char *file, void **data, t_ptr_size *size)
{
    FILE *f = std::fopen(file, "rb");
    if (!f)
        return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    auto *block = static_cast<char *>(sysmem_newptr((t_ptr_size)st.st_size + 1));
    if (!block) {
        std::fclose(f);
        return false;
    }
    const size_t n = std::fread(block, 1, (size_t)st.st_size, f);
    std::fclose(f);
    *data = block;
    *size = (t_ptr_size)n;
    return true;
}

// Largest image decoded, in pixels (and per side): larger ones answer no image rather than
// allocating gigabytes for a few bytes of header.
constexpr png_uint_32 kMaxSide = 32768;
constexpr uint64_t kMaxPixels = 1ull << 24;
// Largest ancillary PNG chunk kept in memory (compressed text and profiles decompress to this at
// most; the pixels are not a chunk read whole).
constexpr png_alloc_size_t kMaxChunk = 8u << 20;

// PNG data decoded through libpng's reader over memory, which reports truncated or damaged data
// as an error (the toolkit's reader ignores short reads and can spin on a cut file). The pixels
// are the stored values: palette and grey expanded to RGB, a transparent colour to alpha, 16-bit
// samples reduced to their high byte, no gamma or colour-space conversion. ARGB (premultiplied)
// when the file has alpha or a transparent colour, else RGB, as the toolkit's reader gives.
// Truncated or damaged data, and sizes beyond the limits, answer no image.
struct PngSource {
    const unsigned char *data;
    size_t size, at;
};

// What the PNG decoder fills, owned by its caller, so that a jump out of libpng leaves nothing
// with a destructor behind in the decoding frame.
struct PngPixels {
    juce::Image image;
    std::vector<png_bytep> rows;
};

void pngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
    if (length > src->size - src->at)
        png_error(png, "data cut short");
    std::memcpy(out, src->data + src->at, length);
    src->at += length;
}

void pngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngSilent(png_structp, png_const_charp) {}

// Straight blue, green, red, alpha bytes to the toolkit's premultiplied ARGB, exactly as
// juce::PixelARGB::premultiply does it ((c * a + 127) >> 8, alpha 255 leaving c as it is), without
// a branch: alpha 255 multiplies by 256.
void premultiplyRow(unsigned char *p, png_uint_32 width)
{
    for (png_uint_32 x = 0; x < width; ++x, p += 4) {
        const unsigned a = p[3] + (p[3] == 255);
        p[0] = (unsigned char)((p[0] * a + 0x7f) >> 8);
        p[1] = (unsigned char)((p[1] * a + 0x7f) >> 8);
        p[2] = (unsigned char)((p[2] * a + 0x7f) >> 8);
    }
}

bool decodePngPixels(png_structp png, png_infop info, PngSource *src, PngPixels *out)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, src, pngRead);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunk);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        (uint64_t)width * height > kMaxPixels)
        return false;
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    png_set_bgr(png); // the toolkit's pixels lie blue, green, red (, alpha) in memory
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t)width * (alpha ? 4 : 3))
        return false; // not a layout the transformations above can give: refuse, don't overrun
    out->image = juce::Image(alpha ? juce::Image::ARGB : juce::Image::RGB, (int)width, (int)height, false);
    {
        juce::Image::BitmapData bits(out->image, juce::Image::BitmapData::writeOnly);
        if (bits.pixelStride != (alpha ? 4 : 3))
            return false;
        out->rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            out->rows[y] = bits.getLinePointer((int)y);
    }
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_read_image(png, out->rows.data()); // every pass over every row
        if (alpha)
            for (png_uint_32 y = 0; y < height; ++y)
                premultiplyRow(out->rows[y], width);
    } else {
        for (png_uint_32 y = 0; y < height; ++y) { // each row premultiplied while in the cache
            png_read_row(png, out->rows[y], nullptr);
            if (alpha)
                premultiplyRow(out->rows[y], width);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

juce::Image decodePng(const void *data, size_t size)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngSilent);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    PngSource src{static_cast<const unsigned char *>(data), size, 0};
    PngPixels pixels;
    const bool ok = decodePngPixels(png, info, &src, &pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok ? pixels.image : juce::Image();
}

// libjpeg reports errors through error_exit, which must not return: it jumps back to the decoder.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(c->err)->jump, 1);
}

void jpegSilent(j_common_ptr) {}
void jpegSilentLevel(j_common_ptr, int) {}

// What the JPEG decoder fills: packed RGB rows. Made before the jump point, so nothing with a
// destructor is created or left behind between it and a jump.
struct JpegPixels {
    std::vector<unsigned char> rgb;
    JDIMENSION width = 0, height = 0;
};

// Decodes into out; false on any error the library reports (the toolkit's reader carries on
// after errors with inconsistent state, which can divide by zero on a damaged header).
bool decodeJpegPixels(const void *data, size_t size, JpegPixels *out)
{
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegFail;
    errors.mgr.output_message = jpegSilent;
    errors.mgr.emit_message = jpegSilentLevel;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, static_cast<const unsigned char *>(data), (unsigned long)size);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width < 1 || cinfo.output_height < 1 || cinfo.output_width > kMaxSide ||
        cinfo.output_height > kMaxSide || (uint64_t)cinfo.output_width * cinfo.output_height > kMaxPixels ||
        cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    out->width = cinfo.output_width;
    out->height = cinfo.output_height;
    out->rgb.resize((size_t)out->width * out->height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->rgb.data() + (size_t)cinfo.output_scanline * out->width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// JPEG data as an RGB image, as the toolkit's reader gives.
juce::Image decodeJpeg(const void *data, size_t size)
{
    JpegPixels pixels;
    if (!decodeJpegPixels(data, size, &pixels))
        return {};
    juce::Image image(juce::Image::RGB, (int)pixels.width, (int)pixels.height, false);
    juce::Image::BitmapData bits(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < bits.height; ++y) {
        const unsigned char *src = pixels.rgb.data() + (size_t)y * pixels.width * 3;
        for (int x = 0; x < bits.width; ++x, src += 3)
            reinterpret_cast<juce::PixelRGB *>(bits.getPixelPointer(x, y))->setARGB(255, src[0], src[1], src[2]);
    }
    return image;
}

// The first image of GIF data, decoded here: the toolkit's GIF reader trusts the sizes and codes
// it reads (an empty or enormous image, a code size beyond its table or a long code chain made it
// write out of bounds). As that reader gives: ARGB (transparent pixels clear) when a graphic
// control extension names a transparent index, else RGB; the image descriptor's size; indices
// beyond the palette are black.
juce::Image decodeGif(const unsigned char *p, size_t size)
{
    if (size < 13 || (std::memcmp(p, "GIF87a", 6) != 0 && std::memcmp(p, "GIF89a", 6) != 0))
        return {};
    unsigned char global[768] = {}, local[768] = {};
    int globalcount = 0;
    size_t at = 13;
    auto readPalette = [&](unsigned char *into, int count) {
        if (at + 3u * (size_t)count > size)
            return false;
        std::memcpy(into, p + at, 3u * (size_t)count);
        at += 3u * (size_t)count;
        return true;
    };
    if (p[10] & 0x80) {
        globalcount = 2 << (p[10] & 7);
        if (!readPalette(global, globalcount))
            return {};
    }
    int transparent = -1;
    while (at < size) {
        const unsigned char c = p[at++];
        if (c == ';')
            return {};
        if (c == '!') { // extension: label, then data blocks up to an empty one
            if (at >= size)
                return {};
            const unsigned char label = p[at++];
            bool first = true;
            while (at < size && p[at] != 0) {
                const size_t n = p[at];
                if (at + 1 + n > size)
                    return {};
                if (label == 0xf9 && first && n >= 4 && (p[at + 1] & 1))
                    transparent = p[at + 4];
                first = false;
                at += 1 + n;
            }
            if (at >= size)
                return {};
            ++at;
            continue;
        }
        if (c != ',')
            continue; // the toolkit's reader skips stray bytes too
        if (at + 9 > size)
            return {};
        const int w = p[at + 4] | (p[at + 5] << 8), h = p[at + 6] | (p[at + 7] << 8);
        const unsigned char flags = p[at + 8];
        at += 9;
        const unsigned char *palette = global;
        int colours = globalcount;
        if (flags & 0x80) {
            colours = 2 << (flags & 7);
            if (!readPalette(local, colours))
                return {};
            palette = local;
        }
        if (w < 1 || h < 1 || (uint64_t)w * (uint64_t)h > kMaxPixels || at >= size)
            return {};
        const int mincode = p[at++];
        if (mincode < 1 || mincode > 11)
            return {};
        std::vector<unsigned char> data; // the image's data blocks joined
        while (at < size && p[at] != 0) {
            const size_t n = p[at];
            const size_t avail = std::min(n, size - at - 1);
            data.insert(data.end(), p + at + 1, p + at + 1 + avail);
            at += 1 + n;
        }

        // Rows in the order the data gives them (four passes when interlaced).
        std::vector<int> rows;
        rows.reserve((size_t)h);
        if (flags & 0x40) {
            const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = starts[pass]; y < h; y += steps[pass])
                    rows.push_back(y);
        } else {
            for (int y = 0; y < h; ++y)
                rows.push_back(y);
        }

        const bool alpha = transparent >= 0;
        juce::Image image(alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, true);
        juce::Image::BitmapData bits(image, juce::Image::BitmapData::writeOnly);
        const uint64_t total = (uint64_t)w * (uint64_t)h;
        uint64_t written = 0;
        auto put = [&](int index) {
            if (written >= total)
                return;
            const int x = (int)(written % (uint64_t)w), y = rows[(size_t)(written / (uint64_t)w)];
            ++written;
            if (index == transparent)
                return; // left clear
            unsigned char r = 0, g = 0, b = 0;
            if (index < colours) {
                r = palette[3 * index];
                g = palette[3 * index + 1];
                b = palette[3 * index + 2];
            }
            if (alpha)
                reinterpret_cast<juce::PixelARGB *>(bits.getPixelPointer(x, y))->setARGB(255, r, g, b);
            else
                reinterpret_cast<juce::PixelRGB *>(bits.getPixelPointer(x, y))->setARGB(255, r, g, b);
        };

        // LZW: codes grow from mincode + 1 bits to 12; each table entry is a prefix code and a
        // final index, and a prefix always precedes its entry, so chains end.
        const int clear = 1 << mincode, end = clear + 1;
        std::vector<int> prefix(4096, 0), suffix(4096, 0), stack;
        stack.reserve(4096);
        int codesize = mincode + 1, next = clear + 2, prev = -1;
        size_t bitpos = 0;
        auto readCode = [&]() {
            if (bitpos + (size_t)codesize > data.size() * 8)
                return -1;
            int code = 0;
            for (int i = 0; i < codesize; ++i, ++bitpos)
                code |= ((data[bitpos >> 3] >> (bitpos & 7)) & 1) << i;
            return code;
        };
        auto root = [&](int code) {
            while (code >= clear)
                code = prefix[(size_t)code];
            return code;
        };
        auto emit = [&](int code) {
            stack.clear();
            while (code >= clear) {
                stack.push_back(suffix[(size_t)code]);
                code = prefix[(size_t)code];
            }
            stack.push_back(code);
            for (auto it = stack.rbegin(); it != stack.rend(); ++it)
                put(*it);
        };
        while (written < total) {
            const int code = readCode();
            if (code < 0 || code == end)
                break;
            if (code == clear) {
                codesize = mincode + 1;
                next = clear + 2;
                prev = -1;
                continue;
            }
            if (prev < 0) {
                if (code >= clear)
                    break; // the first code after a clear must be an index
                put(code);
                prev = code;
                continue;
            }
            int k;
            if (code < next) {
                emit(code);
                k = root(code);
            } else if (code == next && next < 4096) {
                k = root(prev);
                emit(prev);
                put(k);
            } else {
                break; // a code not yet defined: damaged data
            }
            if (next < 4096) {
                prefix[(size_t)next] = prev;
                suffix[(size_t)next] = k;
                ++next;
                if (next == (1 << codesize) && codesize < 12)
                    ++codesize;
            }
            prev = code;
        }
        return image;
    }
    return {};
}

// Image data: PNG through libpng, JPEG through libjpeg, GIF decoded here.
juce::Image decodeImage(const void *data, size_t size)
{
    // Sniffed as loosely as the toolkit's formats do, so no PNG or JPEG data reaches its readers.
    if (size >= 4 && std::memcmp(static_cast<const char *>(data) + 1, "PNG", 3) == 0)
        return decodePng(data, size);
    if (size >= 2 && std::memcmp(data, "\xff\xd8", 2) == 0)
        return decodeJpeg(data, size);
    if (size >= 3 && std::memcmp(data, "GIF", 3) == 0)
        return decodeGif(static_cast<const unsigned char *>(data), size);
    return {}; // the toolkit reads no other format
}

// PNG through libpng, recording the resolution (pixels per metre) in a pHYs chunk. The image is
// written as 8-bit RGBA (straight alpha), or RGB when it has no alpha channel.
bool writePngWithResolution(const juce::Image &source, juce::OutputStream &out, png_uint_32 pixelsPerMetre)
{
    const bool rgb = source.getFormat() == juce::Image::RGB;
    const juce::Image image = rgb ? source : source.convertedToFormat(juce::Image::ARGB);
    const int w = image.getWidth(), h = image.getHeight(), channels = rgb ? 3 : 4;
    std::vector<unsigned char> pixels((size_t)w * (size_t)h * (size_t)channels);
    {
        const juce::Image::BitmapData bits(image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y) {
            unsigned char *row = pixels.data() + (size_t)y * (size_t)w * (size_t)channels;
            for (int x = 0; x < w; ++x, row += channels) {
                const juce::Colour c = bits.getPixelColour(x, y); // unpremultiplied
                row[0] = c.getRed();
                row[1] = c.getGreen();
                row[2] = c.getBlue();
                if (!rgb)
                    row[3] = c.getAlpha();
            }
        }
    }
    std::vector<png_bytep> rows((size_t)h);
    for (int y = 0; y < h; ++y)
        rows[(size_t)y] = pixels.data() + (size_t)y * (size_t)w * (size_t)channels;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto *o = static_cast<juce::OutputStream *>(png_get_io_ptr(p));
            if (!o->write(data, length))
                png_error(p, "write failed");
        },
        [](png_structp p) { static_cast<juce::OutputStream *>(png_get_io_ptr(p))->flush(); });
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writeImageToFile(const juce::Image &image, const char *fullpath, juce::ImageFileFormat &format)
{
    if (!image.isValid() || !fullpath || !*fullpath)
        return false;
    juce::File file(juce::String::fromUTF8(fullpath));
    juce::TemporaryFile temp(file);
    {
        juce::FileOutputStream out(temp.getFile(), 32768);
        if (out.failedToOpen() || !format.writeImageToStream(image, out))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace

juce::Image jgraphics_decode_imagedata(const void *data, size_t size)
{
    return data && size ? decodeImage(data, size) : juce::Image();
}

bool jgraphics_native_path(short path, const char *name, bool potential, char *out)
{
    char abs[MAX_PATH_CHARS];
    const short err = potential ? path_topotentialname(path, name, abs, 0) : path_topathname(path, name, abs);
    return err == 0 && path_nameconform(abs, out, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM) == 0 && *out;
}

// ---- loading and the cache -----------------------------------------------------------------------

t_jsurface *jgraphics_image_surface_create_from_file(const char *name, short path)
{
    char filename[MAX_PATH_CHARS];
    std::snprintf(filename, sizeof filename, "%s", name ? name : ""); // longer names are cut
    short folder = path;
    bool temporary = false;
    if (path > 0) {
        char tempname[MAX_PATH_CHARS];
        short temppath = 0;
        if (path_copytotempfile(path, filename, &temppath, tempname) != 0) {
            post("jgraphics_image_surface_create_from_file: unable to write temp file");
            return nullptr;
        }
        folder = temppath;
        std::snprintf(filename, sizeof filename, "%s", tempname);
        temporary = true;
    }
    t_jsurface *s = nullptr;
    char native[MAX_PATH_CHARS];
    if (jgraphics_native_path(folder, filename, false, native)) {
        juce::MemoryBlock bytes;
        juce::Image image;
        if (juce::File(juce::String::fromUTF8(native)).loadFileAsData(bytes) && bytes.getSize() > 0)
            image = decodeImage(bytes.getData(), bytes.getSize());
        if (image.isValid()) {
            // Surfaces loaded from files always carry alpha.
            if (image.getFormat() == juce::Image::RGB)
                image = image.convertedToFormat(juce::Image::ARGB);
            s = jgraphics_image_surface_create_from_juce_image(image);
        }
    }
    if (temporary)
        path_deletefile(filename, folder);
    return s;
}

t_jsurface *jgraphics_image_surface_create_referenced(const char *name, short path)
{
    char key[512];
    const int n = std::snprintf(key, sizeof key, "%s_%d", name ? name : "", (int)path);
    if (n < 0 || (size_t)n >= sizeof key)
        return jgraphics_image_surface_create_from_file(name, path); // no room for its key: uncached
    t_symbol *sym = gensym(key);
    if (!s_jgraphics_surftab) {
        s_jgraphics_surftab = hashtab_new(0);
        hashtab_flags(s_jgraphics_surftab, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
    } else {
        t_object *found = nullptr;
        if (hashtab_lookup(s_jgraphics_surftab, sym, &found) == NOX_ERR_NONE && found)
            return jgraphics_surface_reference(reinterpret_cast<t_jsurface *>(found));
    }
    t_jsurface *s = jgraphics_image_surface_create_from_file(name, path);
    if (s) {
        s->cachekey = sym;
        hashtab_store(s_jgraphics_surftab, sym, reinterpret_cast<t_object *>(s));
    }
    return s;
}

void jgraphics_surface_cache_forget(t_jsurface *s)
{
    if (s && s->cachekey && s_jgraphics_surftab)
        hashtab_chuckkey(s_jgraphics_surftab, s->cachekey);
    if (s)
        s->cachekey = nullptr;
}

t_jsurface *jgraphics_image_surface_create_from_filedata(const void *data, unsigned long datasize)
{
    if (!data || datasize == 0)
        return nullptr;
    juce::Image image = decodeImage(data, (size_t)datasize);
    return image.isValid() ? jgraphics_image_surface_create_from_juce_image(image) : nullptr;
}

void jgraphics_imagefile_init()
{
    // File kinds' icons are shared through the cache; each kind keeps one reference.
    filekind_seticonloader(
        [](t_symbol *file, short path) -> void * {
            return file ? jgraphics_image_surface_create_referenced(file->name, path) : nullptr;
        },
        [](void *image) { jgraphics_surface_destroy(static_cast<t_jsurface *>(image)); });
}

// ---- bundle resources ------------------------------------------------------------------------------

long jgraphics_get_resource_data(void *bundle, const char *name, long numtypes, t_atom *types, void **data,
                                 t_ptr_size *datasize)
{
    auto *b = static_cast<const t_bundleinfo *>(bundle);
    if (!b || !name)
        return 0;
    char file[MAX_PATH_CHARS];
    bool found = false;
    for (long i = 0; types && i < numtypes && !found; ++i) {
        t_symbol *ext = atom_getsym(types + i);
        found = ext && bundleinfo_resourcepath(b, name, ext->name, file, sizeof file);
    }
    if (!found)
        found = bundleinfo_resourcepath(b, name, nullptr, file, sizeof file);
    void *block = nullptr;
    t_ptr_size size = 0;
    if (found && data && datasize && readWholeFile(file, &block, &size)) {
        *data = block;
        *datasize = size;
    }
    return 0;
}

t_jsurface *jgraphics_image_surface_create_from_resource(const void *bundle, const char *name)
{
    t_atom types[2];
    atom_setsym(types, gensym("png"));
    atom_setsym(types + 1, gensym("jpg"));
    void *data = nullptr;
    t_ptr_size size = 0;
    jgraphics_get_resource_data(const_cast<void *>(bundle), name, 2, types, &data, &size);
    t_jsurface *s = nullptr;
    if (data && size > 0)
        s = jgraphics_image_surface_create_from_filedata(data, (unsigned long)size);
    if (data)
        sysmem_freeptr(data);
    return s;
}

// ---- writing ---------------------------------------------------------------------------------------

long jgraphics_image_surface_writepng(t_jsurface *surface, const char *filename, short path, long dpi)
{
    if (!surface || !surface->image.isValid() || !filename)
        return -1;
    char native[MAX_PATH_CHARS];
    if (!jgraphics_native_path(path, filename, true, native))
        return -1;
    if (dpi <= 0) {
        juce::PNGImageFormat png;
        return writeImageToFile(surface->image, native, png) ? 0 : -1;
    }
    // Written beside the old file and renamed over it, so a failed encode leaves it as it was.
    juce::File file(juce::String::fromUTF8(native));
    juce::TemporaryFile temp(file);
    {
        juce::FileOutputStream out(temp.getFile(), 32768);
        if (out.failedToOpen())
            return -1;
        const double ppm = std::nearbyint((double)dpi * 39.3700787); // halves to even
        if (!writePngWithResolution(surface->image, out, (png_uint_32)juce::jlimit(0., 4294967295., ppm)))
            return -1;
        out.flush();
        if (out.getStatus().failed())
            return -1;
    }
    return temp.overwriteTargetFileWithTemporary() ? 0 : -1;
}

t_noxerr jgraphics_image_surface_pngbytes(t_object *image, char **data, t_atom_long *size)
{
    auto *surface = reinterpret_cast<t_jsurface *>(image);
    if (!surface || !surface->image.isValid() || !data || !size)
        return NOX_ERR_GENERIC;
    *data = nullptr;
    *size = 0;
    juce::MemoryOutputStream out;
    if (!writePngWithResolution(surface->image, out, 2835)) // 72 dots per inch
        return NOX_ERR_GENERIC;
    auto *bytes = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(out.getDataSize())));
    if (!bytes)
        return NOX_ERR_OUT_OF_MEM;
    std::memcpy(bytes, out.getData(), out.getDataSize());
    *data = bytes;
    *size = static_cast<t_atom_long>(out.getDataSize());
    return NOX_ERR_NONE;
}

long jgraphics_write_image_to_png(const juce::Image &image, const char *fullpath)
{
    juce::PNGImageFormat png;
    return writeImageToFile(image, fullpath, png) ? 0 : -1;
}

long jgraphics_write_image_to_jpeg(const juce::Image &image, const char *fullpath)
{
    juce::JPEGImageFormat jpeg;
    return writeImageToFile(image, fullpath, jpeg) ? 0 : -1;
}

void jgraphics_write_image_surface_to_filedata(t_jsurface *surface, long type, void **data, t_ptr_size *datasize)
{
    juce::MemoryOutputStream out(1024);
    if (surface && surface->image.isValid()) {
        if (type == JGRAPHICS_FILEDATA_PNG) {
            juce::PNGImageFormat png;
            if (!png.writeImageToStream(surface->image, out))
                out.reset();
        } else if (type == JGRAPHICS_FILEDATA_JPEG) {
            juce::JPEGImageFormat jpeg;
            if (!jpeg.writeImageToStream(surface->image, out))
                out.reset();
        }
    }
    const size_t n = out.getDataSize();
    void *block = sysmem_newptr((t_ptr_size)n + 1);
    if (block && n)
        std::memcpy(block, out.getData(), n);
    if (data)
        *data = block;
    else if (block)
        sysmem_freeptr(block);
    if (datasize)
        *datasize = block ? (t_ptr_size)n : 0;
}

void jgraphics_getfiletypes(void *, long *count, t_jgraphics_filetype **filetypes, char *alloc)
{
    if (count)
        *count = (long)(sizeof s_jgraphics_image_filetypes / sizeof s_jgraphics_image_filetypes[0]);
    if (filetypes)
        *filetypes = s_jgraphics_image_filetypes;
    if (alloc)
        *alloc = 0;
}

t_jsurface *jgraphics_image_surface_create_from_qtfile(const char *, short)
{
    return nullptr;
}

char *convert_utf8(t_handle h)
{
    if (!h)
        return nullptr;
    const char *text = *h ? *h : "";
    const t_ptr_size size = sysmem_handlesize(h);
    long length = 0;
    while (static_cast<t_ptr_size>(length) < size && text[length])
        length++;
    char *out = nullptr;
    if (charset_isvalidutf8(text, length, nullptr)) {
        out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(length) + 1));
        if (out) {
            std::memcpy(out, text, static_cast<size_t>(length));
            out[length] = 0;
        }
    } else {
        long outlength = 0;
        char *converted = charset_macromantoutf8(text, length, &outlength);
        if (converted) {
            out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(outlength) + 1));
            if (out) {
                std::memcpy(out, converted, static_cast<size_t>(outlength));
                out[outlength] = 0;
            }
            sysmem_freeptr(converted);
        }
    }
    sysmem_freehandle(h);
    return out;
}

long jgraphics_unlock_and_free_gworld(void *)
{
    return 0;
}
