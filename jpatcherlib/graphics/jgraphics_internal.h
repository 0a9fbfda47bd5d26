// The drawing interface's records and its toolkit-facing helpers (C++ only): the context and its
// state, the pattern classes, the image surface, the image over caller pixels, and the
// conversions between the value records and the toolkit's types.
#ifndef NOX_JPATCHERLIB_GRAPHICS_JGRAPHICS_INTERNAL_H
#define NOX_JPATCHERLIB_GRAPHICS_JGRAPHICS_INTERNAL_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "jpatcherlib/graphics/jgraphics.h"

// A font record: its reference count and the toolkit font it stands for.
struct _jfont {
    int32_t refcount = 1;
    juce::Font font;
};

// A free-standing path: a toolkit path allocated on its own.
struct _jpath {
    juce::Path path;
};

// An image surface. The first field is the image, so the record's address is the image's.
struct _jsurface {
    juce::Image image;                           // empty for a component paint's surface
    juce::Graphics *graphics = nullptr;          // draws into the image, or the component's Graphics
    uint32_t ownsgraphics = 0;                   // the surface deletes the Graphics when it dies
    double width = 0., height = 0.;              // painted-area size of a component paint
    double offsetx = 0., offsety = 0.;           // device offset
    int32_t refcount = 1;
    t_symbol *cachekey = nullptr;                // name in the shared surface cache, or null
    juce::Image::BitmapData *locked = nullptr;   // pixels locked now, or null
};

// A source pattern: solid colour, surface, linear or radial gradient.
struct _jpattern {
    virtual ~_jpattern() = default;
    virtual long getType() const = 0;
    // The fill for one operation: t is the pattern transform followed by the device transform.
    virtual juce::FillType getFillType(const juce::AffineTransform &t, double alpha) = 0;

    int32_t refcount = 1;
    juce::AffineTransform matrix;   // user space to pattern space
    uint32_t extend = 0;            // kept for the getter; rendering does not read it
};

struct t_jpattern_solid : _jpattern {
    double red = 0., green = 0., blue = 0., alpha = 1.;
    long getType() const override { return JGRAPHICS_PATTERN_TYPE_SOLID; }
    juce::FillType getFillType(const juce::AffineTransform &t, double alpha) override;
};

struct t_jpattern_gradient : _jpattern {
    // The stops as added (offsets already mapped for radial gradients), in offset order; the
    // toolkit gradient is rebuilt from them, padded to run from 0 to 1.
    struct Stop {
        double offset;
        juce::Colour colour;
    };
    std::vector<Stop> stops;
    juce::ColourGradient gradient;
    double r0 = 0., r1 = 0.;
    long getType() const override { return gradient.isRadial ? JGRAPHICS_PATTERN_TYPE_RADIAL : JGRAPHICS_PATTERN_TYPE_LINEAR; }
    juce::FillType getFillType(const juce::AffineTransform &t, double alpha) override;
};

struct t_jpattern_image : _jpattern {
    t_jsurface *surface = nullptr;
    juce::Image image;
    double offsetx = 0., offsety = 0.;
    ~t_jpattern_image() override;
    long getType() const override { return JGRAPHICS_PATTERN_TYPE_SURFACE; }
    juce::FillType getFillType(const juce::AffineTransform &t, double alpha) override;
};

// One drawing state of a context.
struct t_jgraphics_state {
    t_jsurface *surface = nullptr;                // one reference
    juce::AffineTransform device;                 // device space to target space
    juce::AffineTransform user;                   // user space to device space
    juce::AffineTransform inverseuser;
    juce::AffineTransform patterntransform;       // the user transform when the source was set
    double colortransform[8] = {1., 0., 1., 0., 1., 0., 1., 0.}; // scale, offset per component
    uint32_t fillrule = 0;
    uint32_t linecap = 0;
    uint32_t linejoin = 0;
    double linewidth = 1.;
    int32_t dashcount = 0;
    float *dashes = nullptr;                      // dashcount entries, owned
    double dashoffset = 0.;
    t_jfont font;
    t_jpattern *source = nullptr;                 // one reference, or none
    juce::Colour currentcolour = juce::Colours::black;
};

struct _jgraphics {
    t_jgraphics_state *state = nullptr;
    juce::Path path;                              // device space
    std::vector<t_jgraphics_state *> saved;       // most recent last
    t_jsurface *target = nullptr;                 // one reference
    int64_t refcount = 1;
};

// ---- internal functions ------------------------------------------------------------------------

// A context over a component's Graphics (not owned) for one paint of width x height device units.
t_jgraphics *jgraphics_create_internal(juce::Graphics &g, const juce::AffineTransform &device, double width,
                                       double height);
juce::AffineTransform jgraphics_get_user_to_screen_transform(t_jgraphics *g);
// Sets the current surface's fill from the source for one operation (nothing without a source).
void jgraphics_set_fill_from_source(t_jgraphics *g, double alpha);

t_jsurface *jgraphics_image_surface_create_from_juce_image(const juce::Image &image);
juce::Image *jgraphics_image_from_surface(t_jsurface *s);
// PNG, JPEG or GIF data decoded by our own readers, which refuse damaged or cut data (the
// toolkit's own readers can fault on it); an invalid image when the data is none of these.
juce::Image jgraphics_decode_imagedata(const void *data, size_t size);
juce::Image::PixelFormat jgraphics_format_to_juce_pixelformat(long format);
juce::Path *jgraphics_juce_path_from_path(t_jpath *path);

// The file-system path (MAX_PATH_CHARS) of a name in a folder, a possibly new file when potential
// is set; false when the folder or name does not give one.
bool jgraphics_native_path(short path, const char *name, bool potential, char *out);
// Hands the image loading to the layers below that wait for it (the file kinds' icons).
void jgraphics_imagefile_init();
// Removes a dying surface's entry from the shared surface cache.
void jgraphics_surface_cache_forget(t_jsurface *s);
// A toolkit image written to a file (beside it first, then renamed over it): 0 or -1.
long jgraphics_write_image_to_png(const juce::Image &image, const char *fullpath);
long jgraphics_write_image_to_jpeg(const juce::Image &image, const char *fullpath);
t_jsurface *jgraphics_image_surface_create_from_qtfile(const char *name, short path); // null
long jgraphics_unlock_and_free_gworld(void *gworld);                                  // 0
// The UTF-8 form of a handle's text (up to its first zero byte): kept when it is UTF-8 already,
// else read as Mac Roman. A new zero-ended block (sysmem_freeptr), or null; the handle is freed.
char *convert_utf8(t_handle h);

// Whether the toolkit's rasteriser can take a shape of these bounds in target pixels: it keeps
// coordinates as 24.8 fixed-point integers, so bounds reaching beyond 2^22 pixels (or not finite)
// would overflow them. Shapes that do not fit are not drawn.
bool jgraphics_fits_rasteriser(const juce::Rectangle<float> &bounds);
// The same for a rectangle mapped through t, bounded term by term (float rounding of huge terms
// that cancel is no longer small).
bool jgraphics_transformed_fits_rasteriser(const juce::Rectangle<float> &r, const juce::AffineTransform &t);
// The same for a path mapped through t, whose points must all be numbers.
bool jgraphics_path_fits_rasteriser(const juce::Path &path, const juce::AffineTransform &t);

// Fill and stroke with an alpha for the source.
void jgraphics_fill_with_alpha(t_jgraphics *g, double alpha);
void jgraphics_fill_preserve_with_alpha(t_jgraphics *g, double alpha);
void jgraphics_stroke_with_alpha(t_jgraphics *g, double alpha);
void jgraphics_stroke_preserve_with_alpha(t_jgraphics *g, double alpha);
// The toolkit's joint style and end cap for the line join and cap codes.
juce::PathStrokeType::JointStyle juce_jointstyle_from_linejoin(long join);
juce::PathStrokeType::EndCapStyle juce_endcapstyle_from_linecap(long cap);
// Free paths without a transform: the outline of the path stroked (extra accuracy 1), the hit
// tests, nearest point (either out-pointer may be null), point at a distance, length.
t_jpath *jgraphics_path_createstroked(t_jpath *path, double thickness, long join, long cap);
long jgraphics_path_contains(t_jpath *path, double x, double y);
long jgraphics_path_intersectsline(t_jpath *path, double x1, double y1, double x2, double y2);
double jgraphics_path_getnearestpoint(t_jpath *path, double x, double y, double *nearestx, double *nearesty);
void jgraphics_path_getpointalongpath(t_jpath *path, double distance, double *x, double *y);
double jgraphics_path_getlength(t_jpath *path);

juce::AffineTransform juce_matrix_from_matrix(const t_jmatrix *m);
void matrix_from_juce_matrix(const juce::AffineTransform &t, t_jmatrix *m);
void rect_from_juce_rectangle(const juce::Rectangle<int> *r, t_rect *out);
void juce_rectangle_from_rect(const t_rect *r, juce::Rectangle<int> *out);

juce::Colour juce_color_from_doubles(double red, double green, double blue, double alpha);
juce::Colour juce_color_from_jrgba(const t_jrgba *c);
t_jrgba jrgba_from_juce_color(juce::Colour c);
juce::Colour object_attr_juce_color(void *x, t_symbol *name);

// The speech-bubble outline, appended to `shape`: a rounded body traced clockwise from its
// top-left corner, the arrow on side `whichside` (0 top, 1 left, 2 bottom, 3 right) reaching out
// to the tip, placed at `arrowedgeproportion` along the edge's straight part and `arrowwidth`
// wide where it meets the edge. The corner size is limited to half the body's width and height.
// Shared by the drawing interface's bubble and the bubble components, which must look alike.
inline void jgraphics_bubble_path(juce::Path &shape, float bx, float by, float bw, float bh, float cornersize,
                                  juce::Point<float> tip, float arrowedgeproportion, float arrowwidth,
                                  long whichside)
{
    const float aw = arrowwidth, prop = arrowedgeproportion;
    const float cw = juce::jmax(0.f, juce::jmin(cornersize, bw / 2.f));
    const float chh = juce::jmax(0.f, juce::jmin(cornersize, bh / 2.f));
    const float cw2 = 2.f * cw, ch2 = 2.f * chh;
    const float pi = juce::MathConstants<float>::pi;
    const float alongX = bx + cw + (bw - cw2 - aw) * prop;
    const float alongY = by + chh + (bh - ch2 - aw) * prop;
    const bool round = cw > 0.f && chh > 0.f;
    shape.startNewSubPath(bx + cw, by);
    if (whichside == 0) {
        shape.lineTo(alongX, by);
        shape.lineTo(tip);
        shape.lineTo(alongX + aw, by);
    }
    shape.lineTo(bx + bw - cw, by);
    if (round)
        shape.addArc(bx + bw - cw2, by, cw2, ch2, 0.f, pi * 0.5f, false);
    if (whichside == 3) {
        shape.lineTo(bx + bw, alongY);
        shape.lineTo(tip);
        shape.lineTo(bx + bw, alongY + aw);
    }
    shape.lineTo(bx + bw, by + bh - chh);
    if (round)
        shape.addArc(bx + bw - cw2, by + bh - ch2, cw2, ch2, pi * 0.5f, pi, false);
    if (whichside == 2) {
        shape.lineTo(alongX + aw, by + bh);
        shape.lineTo(tip);
        shape.lineTo(alongX, by + bh);
    }
    shape.lineTo(bx + cw, by + bh);
    if (round)
        shape.addArc(bx, by + bh - ch2, cw2, ch2, pi, pi * 1.5f, false);
    if (whichside == 1) {
        shape.lineTo(bx, alongY + aw);
        shape.lineTo(tip);
        shape.lineTo(bx, alongY);
    }
    shape.lineTo(bx, by + chh);
    if (round)
        shape.addArc(bx, by, cw2, ch2, pi * 1.5f, pi * 2.f, false);
    shape.closeSubPath();
}

#endif
