// Image surfaces: made empty, over caller pixels or from a toolkit image; pixel access, scrolling
// and drawing a surface into a context.
#include <cmath>
#include <cstring>

#include "core/shell/post.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

namespace {

// Bytes per pixel: 4 for ARGB, 3 for RGB and 1 for any other format.
int pixelStrideOf(juce::Image::PixelFormat f)
{
    return f == juce::Image::ARGB ? 4 : (f == juce::Image::RGB ? 3 : 1);
}

// An image whose pixels live in caller memory, drawn by the software renderer. The free function
// runs with its argument when the image dies.
class ExternalDataImage : public juce::ImagePixelData {
public:
    // The data is not copied. The pixels stay in caller memory, and freeFn (if any) runs only when
    // this object is destroyed.
    ExternalDataImage(juce::Image::PixelFormat format, int w, int h, int linestride, unsigned char *data,
                      t_jgraphics_freefn freefn, void *freearg)
        : juce::ImagePixelData(format, w, h), pixelStride(pixelStrideOf(format)), lineStride(linestride),
          pixels(data), freeFn(freefn), freeArg(freearg)
    {
    }
    ~ExternalDataImage() override
    {
        if (freeFn)
            freeFn(freeArg);
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        // A context is about to draw into the pixels, so listeners are told they may change.
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(juce::Image(this));
    }

    void initialiseBitmapData(juce::Image::BitmapData &bitmap, int x, int y,
                              juce::Image::BitmapData::ReadWriteMode mode) override
    {
        // Gives the byte offset of pixel (x,y). For ARGB with x=2, y=3 and lineStride 40, that is
        // 8 + 120 = 128.
        const auto offset = (size_t)x * (size_t)pixelStride + (size_t)y * (size_t)lineStride;
        bitmap.data = pixels + offset;
        // Counts bytes from the start pixel to the end of the last row's full stride, padding
        // included.
        bitmap.size = (size_t)height * (size_t)lineStride - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = pixelStride;
        // Only writable access signals a change; read-only access does not.
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    // A native image of the same format and size holding a copy of the pixels.
    Ptr clone() override
    {
        juce::Image copy(pixelFormat, width, height, false);
        juce::Image::BitmapData dest(copy, juce::Image::BitmapData::writeOnly);
        // Only pixel bytes are copied, not row padding. A 10-pixel ARGB row copies 40 bytes even
        // when lineStride is 48.
        const size_t rowBytes = (size_t)width * (size_t)pixelStride;
        for (int row = 0; row < height; ++row)
            std::memcpy(dest.getLinePointer(row), pixels + (size_t)row * (size_t)lineStride, rowBytes);
        return copy.getPixelData();
    }

    // Reports the software image type, so images made through this type are ordinary software
    // images rather than caller memory.
    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    const int pixelStride, lineStride;
    unsigned char *pixels;
    t_jgraphics_freefn freeFn;
    void *freeArg;
};

t_jsurface *surfaceWithImage(const juce::Image &image)
{
    auto *s = new t_jsurface;
    s->image = image;
    return s;
}

} // namespace

// Any format other than ARGB or RGB maps to single channel.
juce::Image::PixelFormat jgraphics_format_to_juce_pixelformat(long format)
{
    return format == JGRAPHICS_FORMAT_ARGB ? juce::Image::ARGB
                                           : (format == JGRAPHICS_FORMAT_RGB ? juce::Image::RGB : juce::Image::SingleChannel);
}

juce::Image *jgraphics_image_from_surface(t_jsurface *s)
{
    return s ? &s->image : nullptr;
}

t_jsurface *jgraphics_image_surface_create(long format, long width, long height)
{
    // A zero size is allowed and becomes 1. For example, 0 x 5 gives a 1 x 5 image with its pixels
    // cleared.
    if (width < 0 || height < 0) {
        error("jgraphics: image surface of negative size %ld x %ld", width, height);
        return nullptr;
    }
    return surfaceWithImage(juce::Image(jgraphics_format_to_juce_pixelformat(format), width ? (int)width : 1,
                                        height ? (int)height : 1, true, juce::NativeImageType()));
}

t_jsurface *jgraphics_image_surface_create_from_juce_image(const juce::Image &image)
{
    return surfaceWithImage(image);
}

t_jsurface *jgraphics_image_surface_create_for_data(unsigned char *data, long format, long width, long height,
                                                    long linestride, t_jgraphics_freefn freefn, void *freearg)
{
    const auto f = jgraphics_format_to_juce_pixelformat(format);
    // The stride must hold a full row of pixels, so width 10 in RGB needs at least 30 bytes.
    if (!data || width <= 0 || height <= 0 || linestride < width * pixelStrideOf(f)) {
        error("jgraphics: no surface over pixels of %ld x %ld with line stride %ld", width, height, linestride);
        return nullptr;
    }
    return surfaceWithImage(juce::Image(new ExternalDataImage(f, (int)width, (int)height, (int)linestride, data,
                                                              freefn, freearg)));
}

t_jsurface *jgraphics_image_surface_create_for_data_premult(unsigned char *data, long format, long width,
                                                            long height, long linestride,
                                                            t_jgraphics_freefn freefn, void *freearg)
{
    // Premultiplies in the caller's memory before wrapping it. Any other format or size skips this
    // step, and the checks in jgraphics_image_surface_create_for_data then report bad sizes.
    if (data && format == JGRAPHICS_FORMAT_ARGB && width > 0 && height > 0 && linestride >= width * 4) {
        for (long row = 0; row < height; ++row) {
            unsigned char *p = data + row * linestride;
            for (long i = 0; i < width; ++i, p += 4) {
                // Alpha is each pixel's fourth byte. Opaque pixels are skipped, and fully
                // transparent ones become zero.
                const unsigned a = p[3];
                if (a == 255)
                    continue;
                for (int c = 0; c < 3; ++c)
                    p[c] = a ? (unsigned char)((p[c] * a + 127) >> 8) : 0;
            }
        }
    }
    return jgraphics_image_surface_create_for_data(data, format, width, height, linestride, freefn, freearg);
}

t_jsurface *jgraphics_surface_reference(t_jsurface *s)
{
    if (s)
        ++s->refcount;
    return s;
}

void jgraphics_surface_destroy(t_jsurface *s)
{
    // Cleanup happens only when the count falls to 0. The cache entry, the lock and an owned
    // Graphics are then released before the surface itself.
    if (!s || --s->refcount > 0)
        return;
    jgraphics_surface_cache_forget(s);
    delete s->locked;
    if (s->ownsgraphics)
        delete s->graphics;
    delete s;
}

long jgraphics_image_surface_get_width(t_jsurface *s)
{
    return s && s->image.isValid() ? s->image.getWidth() : 0;
}

long jgraphics_image_surface_get_height(t_jsurface *s)
{
    return s && s->image.isValid() ? s->image.getHeight() : 0;
}

void jgraphics_surface_set_device_offset(t_jsurface *s, double x, double y)
{
    if (!s)
        return;
    const double ox = s->offsetx, oy = s->offsety;
    s->offsetx = x;
    s->offsety = y;
    // setOrigin moves relative to the current origin, so only the change is applied. Going from
    // (2,3) to (5,3) shifts by (3,0).
    if (s->graphics)
        s->graphics->setOrigin(jgraphics_round(x - ox), jgraphics_round(y - oy));
}

void jgraphics_surface_get_device_offset(t_jsurface *s, double *x, double *y)
{
    if (!s)
        return;
    if (x)
        *x = s->offsetx;
    if (y)
        *y = s->offsety;
}

static unsigned char *lock(t_jsurface *s, long x, long y, long w, long h, long *linestride, long *pixelstride,
                           juce::Image::BitmapData::ReadWriteMode mode)
{
    if (!s || !s->image.isValid())
        return nullptr;
    // Any earlier lock is ended first, so a surface holds at most one lock. Pointers from that
    // earlier lock stop being valid.
    delete s->locked;
    s->locked = nullptr;
    // Only a rectangle inside the image gives a pointer: anything else would reach outside the pixels.
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > s->image.getWidth() || y + h > s->image.getHeight() ||
        x >= s->image.getWidth() || y >= s->image.getHeight())
        return nullptr;
    s->locked = new juce::Image::BitmapData(s->image, (int)x, (int)y, (int)w, (int)h, mode);
    if (linestride)
        *linestride = s->locked->lineStride;
    if (pixelstride)
        *pixelstride = s->locked->pixelStride;
    // The pointer stays valid until the next lock or unlock on this surface, or until the surface
    // is destroyed.
    return s->locked->data;
}

unsigned char *jgraphics_image_surface_lockpixels(t_jsurface *s, long x, long y, long w, long h, long *linestride,
                                                  long *pixelstride)
{
    return lock(s, x, y, w, h, linestride, pixelstride, juce::Image::BitmapData::readWrite);
}

const unsigned char *jgraphics_image_surface_lockpixels_readonly(t_jsurface *s, long x, long y, long w, long h,
                                                                 long *linestride, long *pixelstride)
{
    return lock(s, x, y, w, h, linestride, pixelstride, juce::Image::BitmapData::readOnly);
}

void jgraphics_image_surface_unlockpixels(t_jsurface *s, unsigned char *)
{
    // The pointer argument is ignored; whatever lock the surface holds is ended.
    if (!s || !s->image.isValid())
        return;
    delete s->locked;
    s->locked = nullptr;
}

void jgraphics_image_surface_unlockpixels_readonly(t_jsurface *s, const unsigned char *data)
{
    jgraphics_image_surface_unlockpixels(s, const_cast<unsigned char *>(data));
}

void jgraphics_image_surface_get_pixel(t_jsurface *s, long x, long y, t_jrgba *colour)
{
    if (!colour)
        return;
    if (!s || !s->image.isValid()) {
        *colour = {0., 0., 0., 0.};
        return;
    }
    *colour = jrgba_from_juce_color(s->image.getPixelAt((int)x, (int)y));
}

void jgraphics_image_surface_set_pixel(t_jsurface *s, long x, long y, t_jrgba colour)
{
    if (s && s->image.isValid())
        s->image.setPixelAt((int)x, (int)y, juce_color_from_jrgba(&colour));
}

void jgraphics_image_surface_clear(t_jsurface *s, long x, long y, long w, long h)
{
    if (s && s->image.isValid())
        s->image.clear({(int)x, (int)y, (int)w, (int)h});
}

void jgraphics_image_surface_scroll(t_jsurface *s, long x, long y, long w, long h, long dx, long dy,
                                    t_jpath **exposed)
{
    if (!s || !s->image.isValid())
        return;
    if (exposed) {
        // The exposed area is the old rectangle minus its new place. A 10x10 area scrolled by dx=3
        // leaves a 3-wide strip on the left. The caller owns the path and frees it with
        // jgraphics_path_destroy.
        juce::RectangleList<int> left(juce::Rectangle<int>((int)x, (int)y, (int)w, (int)h));
        left.subtract(juce::Rectangle<int>((int)(x + dx), (int)(y + dy), (int)w, (int)h));
        auto *path = new t_jpath;
        path->path = left.toPath();
        *exposed = path;
    }
    // Copies the w x h block at (x,y) to (x+dx, y+dy).
    s->image.moveImageSection((int)(x + dx), (int)(y + dy), (int)x, (int)y, (int)w, (int)h);
}

namespace {
// A coordinate the rasteriser can place: a number within 2^22 pixels.
bool placeable(double v)
{
    // 2^22 is 4194304 pixels.
    return std::isfinite(v) && std::fabs(v) <= (double)(1 << 22);
}
} // namespace

void jgraphics_image_surface_draw(t_jgraphics *g, t_jsurface *s, t_rect src, t_rect dst)
{
    if (!s || !s->image.isValid())
        return;
    auto *gr = g->state->surface->graphics;
    if (!gr)
        return;
    // Only the destination corners go through the user-to-screen transform; src is in image
    // pixels.
    const auto t = jgraphics_get_user_to_screen_transform(g);
    float x0 = (float)dst.x, y0 = (float)dst.y, x1 = (float)(dst.x + dst.width), y1 = (float)(dst.y + dst.height);
    t.transformPoint(x0, y0);
    t.transformPoint(x1, y1);
    // Corners the rasteriser cannot place (beyond 2^22 pixels or not numbers) draw nothing, as
    // for shapes; they would not even round to integers.
    const double corners[8] = {x0, y0, x1, y1, src.x, src.y, src.x + src.width, src.y + src.height};
    for (double v : corners)
        if (!placeable(v))
            return;
    // Width and height come from the difference of the rounded-from corners, so reversed corners
    // give a negative dw or dh.
    const int dx = jgraphics_round(x0), dy = jgraphics_round(y0), dw = jgraphics_round(x1 - x0),
              dh = jgraphics_round(y1 - y0);
    const int sx = jgraphics_round(src.x), sy = jgraphics_round(src.y), sw = jgraphics_round(src.width),
              sh = jgraphics_round(src.height);
    // Also keeps the scale factors below from dividing by zero.
    if (sw == 0 || sh == 0)
        return;
    // Image drawing takes its opacity from the context's current colour, so the last solid
    // source's alpha affects it.
    gr->setColour(g->state->currentcolour);
    // The source rectangle stretched from corner p0 to corner p1. A transform that reverses the
    // corners (a turn, a mirror) gives a negative width or height: the image is then drawn
    // mirrored between them, where the toolkit's rectangle call would draw nothing.
    gr->drawImageTransformed(s->image.getClippedImage({sx, sy, sw, sh}),
                             juce::AffineTransform::scale((float)dw / (float)sw, (float)dh / (float)sh)
                                 .translated((float)dx, (float)dy),
                             false);
}

void jgraphics_image_surface_draw_fast(t_jgraphics *g, t_jsurface *s)
{
    if (!s || !s->image.isValid())
        return;
    auto *gr = g->state->surface->graphics;
    if (!gr)
        return;
    float x = 0.f, y = 0.f;
    // Only the origin is transformed. Any scale or rotation is ignored, and the image is drawn at
    // its own size.
    jgraphics_get_user_to_screen_transform(g).transformPoint(x, y);
    if (!placeable(x) || !placeable(y))
        return;
    gr->setColour(g->state->currentcolour);
    // nearbyint uses the current rounding mode, not jgraphics_round as
    // jgraphics_image_surface_draw does.
    gr->drawImageAt(s->image, (int)std::nearbyint(x), (int)std::nearbyint(y));
}

juce::Path *jgraphics_juce_path_from_path(t_jpath *path)
{
    return path ? &path->path : nullptr;
}

// Frees paths handed out by this code, such as the exposed area from
// jgraphics_image_surface_scroll.
void jgraphics_path_destroy(t_jpath *path)
{
    delete path;
}
