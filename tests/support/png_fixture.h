// PNG files made with libpng's writer for tests and benchmarks: any colour type, bit depth,
// interlacing, gamma chunk, palette and transparency, from samples given as 16-bit numbers (only
// the low bits of the depth are written); and one damaged file.
#ifndef NOX_TESTS_SUPPORT_PNG_FIXTURE_H
#define NOX_TESTS_SUPPORT_PNG_FIXTURE_H

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nox_test
{

struct PngFixture {
    int width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_RGB; // PNG_COLOR_TYPE_*
    int depth = 8;                       // bits per sample: 1, 2, 4, 8 or 16
    bool interlaced = false;
    double gamma = 0;                   // the gAMA chunk's file gamma; 0 writes none
    std::vector<png_color> palette;     // for PNG_COLOR_TYPE_PALETTE
    std::vector<png_byte> paletteAlpha; // tRNS of a palette file (empty: none)
    int transparentGrey = -1;           // tRNS of a grey file (-1: none)
    int compression = -1;               // zlib level; -1 the library's default
    std::vector<uint16_t> samples;      // width x height x channels, row by row

    int channels() const
    {
        switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
        }
    }
};

// The file's bytes; empty when libpng refuses the description.
inline std::string pngFixtureBytes(const PngFixture &f)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    const int channels = f.channels();
    const size_t rowBytes = (size_t)f.width * (size_t)channels * (f.depth == 16 ? 2 : 1);
    std::vector<png_byte> pixels(rowBytes * (size_t)f.height);
    for (size_t i = 0; i < (size_t)f.width * f.height * channels && i < f.samples.size(); ++i) {
        if (f.depth == 16) {
            pixels[2 * i] = (png_byte)(f.samples[i] >> 8);
            pixels[2 * i + 1] = (png_byte)(f.samples[i] & 0xff);
        } else {
            pixels[i] = (png_byte)(f.samples[i] & ((1u << f.depth) - 1));
        }
    }
    std::vector<png_bytep> rows((size_t)f.height);
    for (int y = 0; y < f.height; ++y)
        rows[(size_t)y] = pixels.data() + (size_t)y * rowBytes;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string *>(png_get_io_ptr(p))->append((const char *)data, length);
        },
        nullptr);
    if (f.compression >= 0) png_set_compression_level(png, f.compression);
    png_set_IHDR(png, info, (png_uint_32)f.width, (png_uint_32)f.height, f.depth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (f.gamma > 0) png_set_gAMA(png, info, f.gamma);
    if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), (int)f.palette.size());
    if (!f.paletteAlpha.empty())
        png_set_tRNS(png, info, f.paletteAlpha.data(), (int)f.paletteAlpha.size(), nullptr);
    if (f.transparentGrey >= 0) {
        png_color_16 grey{};
        grey.gray = (png_uint_16)f.transparentGrey;
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    png_write_info(png, info);
    if (f.depth < 8) png_set_packing(png); // one sample a byte in the rows, packed on writing
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A 5 x 3 RGBA PNG whose compressed pixel data is damaged (the toolkit's own reader faulted on it).
inline std::string damagedPng()
{
    static const char bytes[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00"
                                "\x00\x05\x00\x00\x00\x03\x08\x06\x00\x00\x00\x5b\x36\xc5\xf8\x00\x00\x00"
                                "\x1c\x49\x44\x41\x54\x78\x9c\x63\x60\xf8\xcf\xf0\xff\x3f\x07\x03\x43\x20"
                                "\xd7\x03\x0b\x88\x38\x81\x80\x81\x68\x41\x00\x9d\x21\x13\xcc\xe4\x66\xdf"
                                "\x52\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    return std::string(bytes, sizeof bytes - 1);
}

} // namespace nox_test

#endif
