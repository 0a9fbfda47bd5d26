/* The native image: a block of 32-bit pixels (bytes blue, green, red, alpha: one little-endian
 * word 0xAARRGGBB, straight alpha) with a row stride of 4 * width rounded up to 16 bytes, a
 * platform image over the same memory, and the pixel operations of the drawing objects: read and
 * write a pixel, clear, clear a channel, copy or blend a rectangle with optional 2x scaling, copy
 * or blend a channel, scale and offset a channel, flip and transpose.
 *
 * Channel numbers are byte indexes: 0 blue, 1 green, 2 red, 3 alpha. Float colours are 0..1; the
 * float rule stores 255 above 1, 0 below 0 (and for NaN), else the integer part of value * 255;
 * a byte reads back as byte / 255.
 *
 * Main thread only, like every graphics object. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_NATIVE_IMAGE_H
#define NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_NATIVE_IMAGE_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/graphics/jgraphics.h"

#ifdef __cplusplus
namespace juce {
class Image;
}
#endif

NOX_EXTERN_C_BEGIN

/* The record. Its leading fields are laid out as the resampler's descriptor (t_bitwrap), so it
 * can be described to the resampler by copying them. */
typedef struct _sketch_native_image {
    unsigned char *data; /* height rows of rowstride bytes, owned by the record */
    int32_t width;
    int32_t height;
    int32_t rowstride;   /* 4 * width rounded up to a multiple of 16 */
    int32_t planes;      /* 4 */
    int32_t bits;        /* 8 */
    int32_t reserved;    /* 0 */
    void *platform;      /* a juce::Image over data (ARGB, the same byte order), owned */
} t_sketch_native_image;

/* Flags of sketch_native_image_copypixels. */
enum {
    SKETCH_NATIVE_COPY_SRC_HALF = 1,   /* source read at half size (2x2 averages) */
    SKETCH_NATIVE_COPY_DST_DOUBLE = 2, /* destination written at double size (2x2 blocks) */
    SKETCH_NATIVE_COPY_BLEND = 4,      /* blend the colour, keep the destination's alpha */
    SKETCH_NATIVE_COPY_OPAQUE = 8      /* the source's alpha is not used */
};
/* Flags of sketch_native_image_copychannel. */
enum {
    SKETCH_NATIVE_CHANNEL_BLEND = 4,
    SKETCH_NATIVE_CHANNEL_INVERT = 16
};

/* A new image; its memory is not cleared. Null (nothing allocated) for a width or height below 1,
 * or when the row stride or the whole block would not fit in 32 bits. */
t_sketch_native_image *sketch_native_image_new(long width, long height);
/* Releases the platform image, then the memory and the record. Null is allowed. */
void sketch_native_image_free(t_sketch_native_image *x);

long sketch_native_image_getwidth(const t_sketch_native_image *x);  /* -1 for null */
long sketch_native_image_getheight(const t_sketch_native_image *x); /* -1 for null */
long sketch_native_image_getrowstride(const t_sketch_native_image *x);   /* 0 for null */
unsigned char *sketch_native_image_getdata(const t_sketch_native_image *x); /* null for null */

/* One pixel as red, green, blue, alpha. 0, or -1 without memory or outside the image (the
 * colour is then left as it was and nothing changes). */
long sketch_native_image_getpixelfloat(const t_sketch_native_image *x, long px, long py, float *rgba);
long sketch_native_image_setpixelfloat(t_sketch_native_image *x, long px, long py, const float *rgba);
long sketch_native_image_getpixelchar(const t_sketch_native_image *x, long px, long py, unsigned char *rgba);
long sketch_native_image_setpixelchar(t_sketch_native_image *x, long px, long py, const unsigned char *rgba);

/* Every pixel := the colour. -1 without memory, else 0. */
long sketch_native_image_clearchar(t_sketch_native_image *x, unsigned char r, unsigned char g, unsigned char b,
                                   unsigned char a);
long sketch_native_image_clearfloat(t_sketch_native_image *x, float r, float g, float b, float a);
/* One byte of every pixel := the value. -1 without memory or for a channel outside 0..3. */
long sketch_native_image_clearchannelchar(t_sketch_native_image *x, long channel, unsigned char value);
long sketch_native_image_clearchannelfloat(t_sketch_native_image *x, long channel, float value);

/* Copies or blends a rectangle of src into dst (flags above; 1 wins over 2). A width or height
 * below 1 means the whole source; the rectangle is clipped to both images. -1 when an image or
 * its memory is missing, else 0. */
long sketch_native_image_copypixels(t_sketch_native_image *dst, const t_sketch_native_image *src, long flags,
                                    long dx, long dy, long width, double alpha, long height, long sx, long sy);
/* Copies (or, with flag 4, blends at alpha limited to 0..1) one channel of src into one channel
 * of dst, inverted with flag 16, over the smaller of the two widths and heights. -1 for a missing
 * image or memory or a channel outside 0..3, else 0. */
long sketch_native_image_copychannel(t_sketch_native_image *dst, const t_sketch_native_image *src, long flags,
                                     long dstchannel, long srcchannel, double alpha);
/* v := ((int(scale * 256) * v) >> 8) + int(offset * 255), limited to 0..255. -1 without memory;
 * a channel outside 0..3 changes nothing (0). */
long sketch_native_image_adjustchannel(t_sketch_native_image *x, long channel, double scale, double offset);
/* Horizontal: every row reversed; vertical: the rows in reverse order. -1 without memory. */
long sketch_native_image_flip(t_sketch_native_image *x, long horizontal, long vertical);
/* dst pixel (y, x) := src pixel (x, y) where both exist. -1 when an image or its memory is
 * missing. src may be dst. */
long sketch_native_image_swapxy(t_sketch_native_image *dst, const t_sketch_native_image *src);

/* "red" 2, "green" 1, "blue" 0, "alpha" 3, anything else -1. */
long sketch_native_image_channel_sym2int(t_symbol *s);

/* The native image of an image surface of the drawing interface, made as from its toolkit image
 * (below); null when there is none. The caller owns the result. */
t_sketch_native_image *sketch_native_image_newfromjsurface(t_jsurface *surface);

/* 0: the only pixel format. */
long sketch_native_image_getformat(void);

NOX_EXTERN_C_END

#ifdef __cplusplus
/* A new native image of a toolkit image's size. RGB sources get alpha 255; ARGB sources
 * (premultiplied in the toolkit) are unpremultiplied, as the native image holds straight alpha;
 * single-channel sources are white with their value as alpha. Null for an invalid image. */
t_sketch_native_image *sketch_native_image_newfromjuceimage(const juce::Image &image);
/* The platform image over the pixels (null for null). */
juce::Image *sketch_native_image_getjuceimage(t_sketch_native_image *x);
#endif

#endif
