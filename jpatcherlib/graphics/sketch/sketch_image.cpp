// The image object: creation, the size attribute, file reading, taking pictures over from other
// objects and named matrices, the pixel and channel messages, chroma keying, resampling and the
// premultiplied surface handed to the drawing interface.
#include "jpatcherlib/graphics/sketch/sketch_image.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include <juce_graphics/juce_graphics.h>

#include "bitwrap/bitwrap.h"
#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

// Casts a handler of any signature to the registry's method type through a plain function pointer
// type, so class_new and class_addmethod accept the differently typed functions below.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)()>(f))

namespace {

using nox_sketch::arg_float;
using nox_sketch::arg_long;
using nox_sketch::arg_sym;
using nox_sketch::is_class;

// Set by sketch_image_init once the class is complete; sketch_image_new returns null while it is
// null, and a second init returns early.
t_noxclass *s_class = nullptr;
// Interned once in sketch_image_init; the handlers compare class names or send messages with
// these, so none of them may run before init.
t_symbol *ps_sketch_image, *ps_sketch, *ps_fsaa, *ps_getnative, *ps_red,
    *ps_mgraphics, *ps_mgraphics_pattern, *ps_get_surface_private, *ps_char, *ps_quiver;

t_object *arg_obj(long ac, t_atom *av, long i)
{
    // Null unless atom i exists and holds an object, so a missing or non-object source makes the
    // copy handlers return at once.
    return (av && i < ac && atom_gettype(av + i) == atomtype_obj) ? static_cast<t_object *>(atom_getobj(av + i)) : nullptr;
}

void release_surface(t_sketch_image *x)
{
    // This is the cached premultiplied surface from m_get_image_surface; destroying and nulling it
    // makes the next request build one from the current pixels.
    if (x->surface) {
        jgraphics_surface_destroy(x->surface);
        x->surface = nullptr;
    }
}

void set_image(t_sketch_image *x, t_sketch_native_image *img)
{
    // Takes ownership of img and frees the previous image; img is dereferenced at once, so it must
    // not be null, and width and height follow it.
    sketch_native_image_free(x->image);
    x->image = img;
    x->width = img->width;
    x->height = img->height;
}

// The native image of another object through its private "getnative"; null when it has none.
t_sketch_native_image *native_of(t_object *o)
{
    // The pointer returned is the other object's own image, not a copy, so it is never freed here.
    return static_cast<t_sketch_native_image *>(object_method(o, ps_getnative));
}

// ---- attribute ----

t_noxerr size_get(t_sketch_image *x, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    // Provides at least two atoms, either the caller's array or a new one (alloc tells which),
    // then reports width and height.
    if (atom_alloc_array(2, ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(*av, x->width);
    atom_setlong(*av + 1, x->height);
    *ac = 2;
    return NOX_ERR_NONE;
}

t_noxerr size_set(t_sketch_image *x, void *, long ac, t_atom *av)
{
    // No value leaves the size and the pixels unchanged.
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    x->width = atom_getlong(av);
    // One value gives a square: size 64 becomes 64 x 64. Values are not raised to 1 here as the
    // creation arguments are.
    x->height = ac > 1 ? atom_getlong(av + 1) : x->width;
    // Rebuilding drops the old pixels; the image restarts as opaque black at the new size.
    sketch_image_rebuild(x);
    return NOX_ERR_NONE;
}

// ---- messages ----

void m_read(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    // Only a symbol first atom is taken as a file name; anything else is ignored.
    if (t_symbol *name = arg_sym(ac, av, 0, nullptr))
        sketch_image_fromfile(x, name);
}

void m_setpixel(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    // Atoms are x, y, then four colour components defaulting to 0, 0, 0 and alpha 1; the colour is
    // gathered before the image check.
    const float c[4] = {float(arg_float(ac, av, 2, 0)), float(arg_float(ac, av, 3, 0)), float(arg_float(ac, av, 4, 0)),
                        float(arg_float(ac, av, 5, 1))};
    if (x->image)
        sketch_native_image_setpixelfloat(x->image, arg_long(ac, av, 0, 0), arg_long(ac, av, 1, 0), c);
}

t_noxerr m_getpixel(t_sketch_image *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    float c[4] = {0, 0, 0, 1};
    // A non-zero return from the native read discards whatever it wrote and answers opaque black;
    // without an image the answer is the same.
    if (x->image && sketch_native_image_getpixelfloat(x->image, arg_long(ac, av, 0, 0), arg_long(ac, av, 1, 0), c))
        c[0] = c[1] = c[2] = 0, c[3] = 1;
    t_atom out[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(out + i, c[i]);
    // The four floats go back to the caller as a new atom array object in rv; with no rv nothing
    // is built.
    if (rv)
        atom_setobj(rv, atomarray_new(4, out));
    return NOX_ERR_NONE;
}

void m_clear(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    // Four components, defaulting to opaque black.
    if (x->image)
        sketch_native_image_clearfloat(x->image, float(arg_float(ac, av, 0, 0)), float(arg_float(ac, av, 1, 0)),
                                       float(arg_float(ac, av, 2, 0)), float(arg_float(ac, av, 3, 1)));
}

void m_clearchannel(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    // An unknown channel name converts to a negative index and the message is ignored; with no
    // name, red is used.
    const long ch = sketch_native_image_channel_sym2int(arg_sym(ac, av, 0, ps_red));
    if (x->image && ch >= 0)
        sketch_native_image_clearchannelfloat(x->image, ch, float(arg_float(ac, av, 1, 1)));
}

// Truncates rather than rounds: 0.5 gives 127 and 1.0 gives 255.
long byte_of(double v) { return static_cast<long>(v * 255); }

void m_alphachroma(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    // Atoms: key red, green and blue (0..1), tolerance, fade, then the alpha inside and outside
    // the key, defaulting to 0 and 1.
    if (!x->image)
        return;
    // Clamps to 0..1 and turns NaN into 0, so byte_of stays within 0..255.
    auto unit = [](double v) { return std::isnan(v) ? 0.0 : v < 0 ? 0.0 : v > 1 ? 1.0 : v; };
    // Tolerance and fade are limited to 4 (beyond what a distance of three bytes can reach), so
    // the integer products below stay small whatever the caller sends.
    auto span = [](double v) {
        v = std::fabs(v);
        return std::isnan(v) ? 0.0 : v > 4.0 ? 4.0 : v;
    };
    const long kr = byte_of(unit(arg_float(ac, av, 0, 0))), kg = byte_of(unit(arg_float(ac, av, 1, 0))),
               kb = byte_of(unit(arg_float(ac, av, 2, 0)));
    // Tolerance and fade become distance units times 256: tolerance 0.5 gives T = 128, a summed
    // byte difference of 128.
    const int T = static_cast<int>(span(arg_float(ac, av, 3, 0)) * 256);
    const int F = static_cast<int>(span(arg_float(ac, av, 4, 0)) * 256);
    const int amin = static_cast<int>(byte_of(unit(arg_float(ac, av, 5, 0))));
    const int amax = static_cast<int>(byte_of(unit(arg_float(ac, av, 6, 1))));
    const int r = static_cast<int>(kr), g = static_cast<int>(kg), b = static_cast<int>(kb);
    // The sizes are read once: the byte stores below could alias the record for the compiler.
    t_sketch_native_image *im = x->image;
    unsigned char *data = im->data;
    const long w = im->width, h = im->height, stride = im->rowstride;
    for (long y = 0; y < h; y++) {
        // Row starts come from rowstride, which may exceed width times four.
        unsigned char *p = data + static_cast<size_t>(y) * stride;
        for (long i = 0; i < w; i++, p += 4) {
            // Pixels are stored blue, green, red, alpha, so p[2] is compared with the red key; d
            // is the summed absolute difference, 0..765.
            const int d = std::abs(p[2] - r) + std::abs(p[1] - g) + std::abs(p[0] - b);
            int a;
            // With F = 0 the ramp branch is never reached, since no d lies strictly between T and
            // T + F, so the division never sees zero.
            if (d <= T)
                a = amin;
            else if (d >= T + F)
                a = amax;
            else
                a = amin + ((((d - T) * 256) / F) * (amax - amin)) / 256;
            // Only alpha is written and the colours stay. Ramp example: T 0, F 256, amin 0, amax
            // 255 and d 128 give (128*256/256)*255/256 = 127.
            p[3] = static_cast<unsigned char>(a);
        }
    }
}

void copy_common(t_sketch_image *x, long ac, t_atom *av, bool blend)
{
    // Source is atom 0; only a sketch or a sketch_image is taken, and anything else returns
    // without change.
    t_object *src = arg_obj(ac, av, 0);
    if (!x->image || !src)
        return;
    long flags = 0;
    if (is_class(src, ps_sketch)) {
        // A sketch source is copied opaque, and with fsaa equal to 1 it is read at half size, as
        // sketch_image_fromobject also does.
        flags = SKETCH_NATIVE_COPY_OPAQUE;
        if (object_attr_getlong(src, ps_fsaa) == 1)
            flags |= SKETCH_NATIVE_COPY_SRC_HALF;
    } else if (!is_class(src, ps_sketch_image)) {
        return;
    }
    t_sketch_native_image *si = native_of(src);
    if (!si)
        return;
    // For blendpixels, atom 1 is the blend alpha (default 1) and the positional atoms shift by
    // one.
    double alpha = 1;
    long k = 1;
    if (blend) {
        flags |= SKETCH_NATIVE_COPY_BLEND;
        alpha = arg_float(ac, av, 1, 1);
        k = 2;
    }
    // The six positional atoms from k are passed in the order k, k+1, k+4, alpha, k+5, k+2, k+3;
    // each missing atom counts as 0.
    sketch_native_image_copypixels(x->image, si, flags, arg_long(ac, av, k, 0), arg_long(ac, av, k + 1, 0),
                                   arg_long(ac, av, k + 4, 0), alpha, arg_long(ac, av, k + 5, 0),
                                   arg_long(ac, av, k + 2, 0), arg_long(ac, av, k + 3, 0));
}

void m_copypixels(t_sketch_image *x, t_symbol *, long ac, t_atom *av) { copy_common(x, ac, av, false); }
void m_blendpixels(t_sketch_image *x, t_symbol *, long ac, t_atom *av) { copy_common(x, ac, av, true); }

void channel_common(t_sketch_image *x, long ac, t_atom *av, bool blend)
{
    t_object *src = arg_obj(ac, av, 0);
    // Only sketch_image sources are taken for channel copies; a null or other object returns.
    if (!x->image || !is_class(src, ps_sketch_image))
        return;
    t_sketch_native_image *si = native_of(src);
    long k = 1;
    double alpha = 1;
    if (blend) {
        alpha = arg_float(ac, av, 1, 1);
        k = 2;
    }
    // Source channel name at k, destination at k+1, both defaulting to red; a non-zero atom at k+2
    // sets the invert flag. The native call takes the destination channel before the source.
    const long sc = sketch_native_image_channel_sym2int(arg_sym(ac, av, k, ps_red));
    const long dc = sketch_native_image_channel_sym2int(arg_sym(ac, av, k + 1, ps_red));
    long flags = (blend ? SKETCH_NATIVE_CHANNEL_BLEND : 0) | (arg_long(ac, av, k + 2, 0) ? SKETCH_NATIVE_CHANNEL_INVERT : 0);
    // A source without a native image is skipped without a message.
    if (si)
        sketch_native_image_copychannel(x->image, si, flags, dc, sc, alpha);
}

void m_copychannel(t_sketch_image *x, t_symbol *, long ac, t_atom *av) { channel_common(x, ac, av, false); }
void m_blendchannel(t_sketch_image *x, t_symbol *, long ac, t_atom *av) { channel_common(x, ac, av, true); }

void m_flip(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    // Two flags, both defaulting to 1, passed on as they are.
    if (x->image)
        sketch_native_image_flip(x->image, arg_long(ac, av, 0, 1), arg_long(ac, av, 1, 1));
}

void m_adjustchannel(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    const long ch = sketch_native_image_channel_sym2int(arg_sym(ac, av, 0, ps_red));
    // The channel name defaults to red; the two numbers default to 1 and 0 and are passed on
    // unchanged.
    if (x->image)
        sketch_native_image_adjustchannel(x->image, ch, arg_float(ac, av, 1, 1), arg_float(ac, av, 2, 0));
}

void m_swapxy(t_sketch_image *x, t_symbol *, long, t_atom *)
{
    if (!x->image)
        return;
    // Allocates an image with width and height exchanged, fills it from the old one and then
    // replaces it; on failure the old image stays.
    t_sketch_native_image *n = sketch_native_image_new(x->image->height, x->image->width);
    if (!n) {
        error("sketch_image: could not create image");
        return;
    }
    sketch_native_image_swapxy(n, x->image);
    set_image(x, n);
}

void m_scale(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    // At least one atom is needed; scale with no arguments does nothing.
    if (!x->image || ac < 1 || !av)
        return;
    long w = arg_long(ac, av, 0, 4);
    long h = arg_long(ac, av, 1, w);
    // Both sides are raised to at least 4: scale 2 gives 4 x 4, and scale 100 3 gives 100 x 4.
    w = w < 4 ? 4 : w;
    h = h < 4 ? 4 : h;
    t_sketch_native_image *n = sketch_native_image_new(w, h);
    if (!n) {
        error("sketch_image: could not create image");
        return;
    }
    t_bitwrap src{}, dst{};
    // Both images are described as four 8-bit planes with their own row stride, so the resampler
    // reads and writes their pixels in place.
    auto describe = [](t_bitwrap &b, t_sketch_native_image *im) {
        b.data = im->data;
        b.width = im->width;
        b.height = im->height;
        b.rowbytes = im->rowstride;
        b.planecount = 4;
        b.bitdepth = 8;
    };
    describe(src, x->image);
    describe(dst, n);
    // On failure the new image is freed and the old one kept at its old size.
    if (bitwrap_interp(&src, &dst, bitwrap_filter_default(), 0) != 0) {
        sketch_native_image_free(n);
        return;
    }
    set_image(x, n);
}

// ---- named matrices ----

typedef void *(*qvr_find_fn)(t_symbol *name);
typedef void *(*qvr_method_fn)(void *matrix, t_symbol *msg, void *arg);

// Entry points of the named-matrix extension; both must be found before either is called.
struct Quiver {
    qvr_find_fn find = nullptr;
    qvr_method_fn call = nullptr;
};

// The extension's entry points by name, once obex_qvr_init has found all twelve.
bool quiver(Quiver *q)
{
    // ps_quiver's thing is the extension object; after a failed init, or without that object,
    // nothing is looked up.
    if (!obex_qvr_init() || !ps_quiver->thing)
        return false;
    auto *ext = static_cast<t_object *>(ps_quiver->thing);
    q->find = reinterpret_cast<qvr_find_fn>(zgetfn(ext, gensym("qvr_object_findregistered")));
    q->call = reinterpret_cast<qvr_method_fn>(zgetfn(ext, gensym("qvr_object_method")));
    // Succeeds only if both functions were found.
    return q->find && q->call;
}

// Interns the message name on each call and forwards it with one pointer argument.
void *qcall(const Quiver &q, void *m, const char *msg, void *arg) { return q.call(m, gensym(msg), arg); }

bool matrix_ok(const int64_t *info, const unsigned char *data)
{
    // Accepts only a char matrix with four planes, positive dimensions and a row stride of at
    // least four bytes per column, so copy_reversed never runs past a matrix row.
    return data && reinterpret_cast<t_symbol *>(info[SKETCH_IMAGE_MINFO_TYPE]) == ps_char &&
           info[SKETCH_IMAGE_MINFO_PLANES] == 4 && info[SKETCH_IMAGE_MINFO_DIM0] > 0 &&
           info[SKETCH_IMAGE_MINFO_DIM1] > 0 && info[SKETCH_IMAGE_MINFO_STRIDE1] >= info[SKETCH_IMAGE_MINFO_DIM0] * 4;
}

// Copies w x h pixels, each pixel's four bytes in reverse order: the matrix holds alpha, red,
// green, blue where the image holds blue, green, red, alpha, so the one copy serves both ways.
void copy_reversed(const unsigned char *src, int64_t srcstride, unsigned char *dst, int64_t dststride, long w, long h)
{
    for (long y = 0; y < h; y++) {
        // Each row starts at its own stride; the two buffers' strides may differ.
        const unsigned char *s = src + y * srcstride;
        unsigned char *d = dst + y * dststride;
        for (long i = 0; i < w; i++, s += 4, d += 4) {
            d[0] = s[3];
            d[1] = s[2];
            d[2] = s[1];
            d[3] = s[0];
        }
    }
}

long m_fromnamedmatrix(t_sketch_image *x, t_symbol *name)
{
    Quiver q;
    void *m = nullptr;
    // Returns -1 when the name is null, the extension is absent or no matrix has that name.
    if (!name || !quiver(&q) || !(m = q.find(name)))
        return -1;
    // Locks the matrix and keeps its previous lock state, which the last call restores on every
    // path after this one.
    void *saved = qcall(q, m, "lock", reinterpret_cast<void *>(static_cast<t_ptr_int>(1)));
    int64_t info[SKETCH_IMAGE_MINFO_WORDS] = {};
    unsigned char *data = nullptr;
    qcall(q, m, "getinfo", info);
    qcall(q, m, "getdata", &data);
    long r = -1;
    // The image takes the matrix's size, is rebuilt and then filled; if the matrix fails the
    // checks, the image is left as it was.
    if (matrix_ok(info, data)) {
        x->width = static_cast<long>(info[SKETCH_IMAGE_MINFO_DIM0]);
        x->height = static_cast<long>(info[SKETCH_IMAGE_MINFO_DIM1]);
        sketch_image_rebuild(x);
        if (x->image) {
            // Copies with x->width and x->height, which now equal the matrix dimensions, so no row
            // is overrun.
            copy_reversed(data, info[SKETCH_IMAGE_MINFO_STRIDE1], x->image->data, x->image->rowstride, x->width,
                          x->height);
            r = 0;
        }
    }
    qcall(q, m, "lock", saved);
    return r;
}

long m_tonamedmatrix(t_sketch_image *x, t_symbol *name)
{
    Quiver q;
    void *m = nullptr;
    // Fails when there is no image as well as when no matrix is found.
    if (!name || !x->image || !quiver(&q) || !(m = q.find(name)))
        return -1;
    int64_t info[SKETCH_IMAGE_MINFO_WORDS] = {};
    qcall(q, m, "getinfo", info);
    // The matrix is asked to become two-dimensional char data of the image's size before it is
    // locked.
    info[SKETCH_IMAGE_MINFO_DIMCOUNT] = 2;
    info[SKETCH_IMAGE_MINFO_DIM0] = x->image->width;
    info[SKETCH_IMAGE_MINFO_DIM1] = x->image->height;
    info[SKETCH_IMAGE_MINFO_TYPE] = reinterpret_cast<int64_t>(ps_char);
    qcall(q, m, "setinfo", info);
    void *saved = qcall(q, m, "lock", reinterpret_cast<void *>(static_cast<t_ptr_int>(1)));
    // Read again under the lock so the checks and the copy use the matrix as it now is.
    qcall(q, m, "getinfo", info);
    unsigned char *data = nullptr;
    qcall(q, m, "getdata", &data);
    long r = -1;
    // The matrix may have refused the size: only the rows and columns both have are copied.
    if (matrix_ok(info, data)) {
        // Example: a 64 x 48 image into a matrix left at 32 x 32 copies the top-left 32 x 32
        // block.
        const long w = std::min<long>(x->image->width, static_cast<long>(info[SKETCH_IMAGE_MINFO_DIM0]));
        const long h = std::min<long>(x->image->height, static_cast<long>(info[SKETCH_IMAGE_MINFO_DIM1]));
        copy_reversed(x->image->data, x->image->rowstride, data, info[SKETCH_IMAGE_MINFO_STRIDE1], w, h);
        r = 0;
    }
    qcall(q, m, "lock", saved);
    return r;
}

// Returns the image itself; the pointer stays valid until the image is replaced or freed.
void *m_getnative(t_sketch_image *x) { return x->image; }

// Given to the surface with buf as its argument, so the surface owns the pixel copy and frees it.
void freesurfacememory(void *mem) { sysmem_freeptr(mem); }

void *m_get_image_surface(t_sketch_image *x)
{
    // Built once and cached until release_surface; null when there is no image.
    if (x->surface || !x->image)
        return x->surface;
    t_sketch_native_image *im = x->image;
    // The copy is laid out with the absolute stride, one row after another.
    const size_t stride = static_cast<size_t>(std::labs(im->rowstride));
    auto *buf = static_cast<unsigned char *>(sysmem_newptr(static_cast<long>(stride * im->height)));
    if (!buf)
        return nullptr;
    for (long y = 0; y < im->height; y++) {
        const unsigned char *s = im->data + static_cast<size_t>(y) * im->rowstride;
        unsigned char *d = buf + y * stride;
        for (long i = 0; i < im->width; i++, s += 4, d += 4) {
            // Premultiplies each colour by alpha with a shift of 8: 200 at alpha 128 gives 100,
            // and 255 at alpha 255 gives 254.
            d[0] = static_cast<unsigned char>((s[0] * s[3]) >> 8);
            d[1] = static_cast<unsigned char>((s[1] * s[3]) >> 8);
            d[2] = static_cast<unsigned char>((s[2] * s[3]) >> 8);
            d[3] = s[3];
        }
    }
    x->surface = jgraphics_image_surface_create_for_data(buf, JGRAPHICS_FORMAT_ARGB, im->width, im->height,
                                                         static_cast<long>(stride), freesurfacememory, buf);
    // If the surface cannot be made, the buffer is freed here, since no surface took it.
    if (!x->surface)
        sysmem_freeptr(buf);
    return x->surface;
}

} // namespace

// ---- the object ----

void sketch_image_rebuild(t_sketch_image *x)
{
    // The old surface is released first because it was built from the pixels about to be replaced.
    release_surface(x);
    sketch_native_image_free(x->image);
    // Cleared to opaque black; on failure the image stays null, which the handlers check before
    // touching pixels.
    x->image = sketch_native_image_new(x->width, x->height);
    if (x->image)
        sketch_native_image_clearchar(x->image, 0, 0, 0, 255);
    else
        error("sketch_image: could not create image");
}

t_sketch_native_image *sketch_native_image_from_file(const char *name, short path)
{
    char tempname[MAX_FILENAME_CHARS] = {};
    short temppath = path;
    const char *use = name;
    // A file in a search path is copied to a temporary file, read from there and deleted
    // afterwards; path 0 uses the name as given.
    if (path > 0) {
        if (path_copytotempfile(path, name, &temppath, tempname) != 0) {
            error("jgraphics_image_surface_create_from_file: unable to write temp file");
            return nullptr;
        }
        use = tempname;
    }
    char full[MAX_PATH_CHARS] = {}, conformed[MAX_PATH_CHARS] = {};
    t_sketch_native_image *out = nullptr;
    // Both the path lookup and the name conforming must succeed; an empty or unreadable file gives
    // null.
    if (path_topathname(temppath, use, full) == 0 && path_nameconform(full, conformed, 3, 3) == 0) {
        // The drawing interface's decoder: it refuses damaged or cut data and absurd sizes, where
        // the toolkit's own readers can fault.
        juce::MemoryBlock bytes;
        if (juce::File(juce::String::fromUTF8(conformed)).loadFileAsData(bytes) && bytes.getSize() > 0) {
            if (t_jsurface *s = jgraphics_image_surface_create_from_filedata(bytes.getData(), bytes.getSize())) {
                // The decoded surface is converted to a native image and then destroyed, so only
                // the native copy survives.
                out = sketch_native_image_newfromjsurface(s);
                jgraphics_surface_destroy(s);
            }
        }
    }
    // The temporary copy is deleted whether or not decoding succeeded.
    if (path > 0)
        path_deletefile(tempname, temppath);
    return out;
}

long sketch_image_fromfile(t_sketch_image *x, t_symbol *name)
{
    if (!name)
        return -1;
    char buf[MAX_PATH_CHARS];
    // Copied into a bounded buffer because locatefile_extended receives a writable name; over-long
    // names are cut.
    std::strncpy(buf, name->name, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    short path = 0;
    uint32_t type = 0;
    // A name that cannot be located leaves the current image unchanged and returns -1.
    if (locatefile_extended(buf, &path, &type, nullptr, 0) != 0) {
        error("sketch_image: can't find file %s", name->name);
        return -1;
    }
    t_sketch_native_image *img = sketch_native_image_from_file(buf, path);
    if (!img)
        return -1;
    // Success replaces the image and takes the file's size.
    set_image(x, img);
    return 0;
}

long sketch_image_fromobject(t_sketch_image *x, t_object *o)
{
    if (!o)
        return -1;
    // Sources are sketch, sketch_image, mgraphics and mgraphics_pattern; any other non-null object
    // clears the image at its current size and returns -1.
    const bool isketch = is_class(o, ps_sketch);
    if (isketch || is_class(o, ps_sketch_image)) {
        t_sketch_native_image *src = native_of(o);
        // Half size applies only to a sketch with fsaa 1.
        const bool half = isketch && object_attr_getlong(o, ps_fsaa) == 1;
        // A source without pixels leaves this image rebuilt blank and returns -1.
        if (!src || !src->data) {
            sketch_image_rebuild(x);
            return -1;
        }
        // Halving truncates: a 641 x 481 source becomes 320 x 240, dropping the last row and
        // column.
        x->width = half ? src->width / 2 : src->width;
        x->height = half ? src->height / 2 : src->height;
        sketch_image_rebuild(x);
        if (!x->image)
            return -1;
        for (long y = 0; y < x->height; y++) {
            unsigned char *d = x->image->data + static_cast<size_t>(y) * x->image->rowstride;
            for (long i = 0; i < x->width; i++, d += 4) {
                if (half) {
                    // Each destination pixel averages the 2 x 2 block at columns 2i, 2i+1 of rows
                    // 2y, 2y+1: values 10, 20, 30, 40 give 100 >> 2 = 25; alpha is set to 255.
                    const unsigned char *a = src->data + static_cast<size_t>(2 * y) * src->rowstride + 8 * i;
                    const unsigned char *b = a + src->rowstride;
                    for (int k = 0; k < 3; k++)
                        d[k] = static_cast<unsigned char>((a[k] + a[k + 4] + b[k] + b[k + 4]) >> 2);
                    d[3] = 255;
                } else {
                    std::memcpy(d, src->data + static_cast<size_t>(y) * src->rowstride + 4 * i, 4);
                    // Pixels from a sketch are made opaque; those from a sketch_image keep their
                    // alpha.
                    if (isketch)
                        d[3] = 255;
                }
            }
        }
        return 0;
    }
    if (is_class(o, ps_mgraphics) || is_class(o, ps_mgraphics_pattern)) {
        // The surface is read through the private message; its rows are copied only when each
        // pixel is four bytes.
        auto *s = static_cast<t_jsurface *>(object_method(o, ps_get_surface_private));
        if (s) {
            const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
            long ls = 0, ps = 0;
            const unsigned char *p = jgraphics_image_surface_lockpixels_readonly(s, 0, 0, w, h, &ls, &ps);
            if (p && ps == 4) {
                x->width = w;
                x->height = h;
                sketch_image_rebuild(x);
                if (x->image)
                    for (long y = 0; y < h; y++)
                        std::memcpy(x->image->data + static_cast<size_t>(y) * x->image->rowstride, p + y * ls,
                                    static_cast<size_t>(w) * 4);
            }
            // Unlocked whenever it was locked, copied or not.
            if (p)
                jgraphics_image_surface_unlockpixels_readonly(s, p);
        }
        // Returns 0 for these classes whether or not pixels were copied.
        return 0;
    }
    sketch_image_rebuild(x);
    return -1;
}

t_sketch_image *sketch_image_new(t_symbol *, long ac, t_atom *av)
{
    if (!s_class)
        return nullptr;
    auto *x = static_cast<t_sketch_image *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    // Default size 32 x 32; image and surface start null so rebuild and free can run on them.
    x->width = x->height = 32;
    x->image = nullptr;
    x->surface = nullptr;
    if (ac < 1 || !av) {
        sketch_image_rebuild(x);
        return x;
    }
    t_symbol *file = nullptr;
    t_object *source = nullptr;
    // A symbol first atom is a file name and an object first atom a source to copy; the remaining
    // atoms set the size.
    if (atom_gettype(av) == atomtype_sym) {
        file = atom_getsym(av);
        ac--, av++;
    } else if (atom_gettype(av) == atomtype_obj) {
        source = static_cast<t_object *>(atom_getobj(av));
        ac--, av++;
    }
    if (ac > 0) {
        x->width = atom_getlong(av);
        // One number gives a square, and each side is raised to at least 1: arguments 0 10 give 1
        // x 10.
        x->height = ac > 1 ? atom_getlong(av + 1) : x->width;
        x->width = x->width < 1 ? 1 : x->width;
        x->height = x->height < 1 ? 1 : x->height;
    }
    // A source or file that loads replaces this size with its own; if the file cannot be read, no
    // image is made and the handlers that need one do nothing.
    if (source)
        sketch_image_fromobject(x, source);
    else if (file)
        sketch_image_fromfile(x, file);
    else
        sketch_image_rebuild(x);
    return x;
}

void sketch_image_free(t_sketch_image *x)
{
    // Surface first, then image, which is nulled.
    release_surface(x);
    sketch_native_image_free(x->image);
    x->image = nullptr;
}

void sketch_image_init(void)
{
    // Once the class is registered, repeated calls return at once.
    if (s_class)
        return;
    ps_sketch_image = gensym("sketch_image");
    ps_sketch = gensym("sketch");
    ps_fsaa = gensym("fsaa");
    ps_getnative = gensym("getnative");
    ps_red = gensym("red");
    gensym("green");
    gensym("blue");
    gensym("alpha");
    ps_mgraphics = gensym("mgraphics");
    ps_mgraphics_pattern = gensym("mgraphics_pattern");
    ps_get_surface_private = gensym("get_surface_private");
    ps_char = gensym("char");
    ps_quiver = gensym("quiver");
    t_noxclass *c = class_new("sketch_image", M(sketch_image_new), M(sketch_image_free), sizeof(t_sketch_image),
                              nullptr, atomtype_gimme, 0);
    // If the class cannot be made, s_class stays null and sketch_image_new returns null.
    if (!c)
        return;
    class_obexoffset_set(c, offsetof(t_sketch_image, obex));
    // size is a two-long array attribute whose getter and setter are the handlers above; setting
    // it rebuilds the image.
    if (t_object *attr = attr_offset_array_new("size", gensym("long"), 2, 0, M(size_get), M(size_set), 0,
                                               static_cast<long>(offsetof(t_sketch_image, width))))
        class_addattr(c, attr);
    class_addmethod(c, M(m_read), "read", atomtype_gimme, 0);
    class_addmethod(c, M(m_setpixel), "setpixel", atomtype_gimme, 0);
    class_addmethod(c, M(m_getpixel), "getpixel", atomtype_gimmeback, 0);
    class_addmethod(c, M(m_clear), "clear", atomtype_gimme, 0);
    class_addmethod(c, M(m_clearchannel), "clearchannel", atomtype_gimme, 0);
    class_addmethod(c, M(m_alphachroma), "alphachroma", atomtype_gimme, 0);
    class_addmethod(c, M(m_copypixels), "copypixels", atomtype_gimme, 0);
    class_addmethod(c, M(m_blendpixels), "blendpixels", atomtype_gimme, 0);
    class_addmethod(c, M(m_copychannel), "copychannel", atomtype_gimme, 0);
    class_addmethod(c, M(m_blendchannel), "blendchannel", atomtype_gimme, 0);
    class_addmethod(c, M(m_flip), "flip", atomtype_gimme, 0);
    class_addmethod(c, M(m_adjustchannel), "adjustchannel", atomtype_gimme, 0);
    class_addmethod(c, M(m_swapxy), "swapxy", atomtype_gimme, 0);
    class_addmethod(c, M(m_scale), "scale", atomtype_gimme, 0);
    // These two take one symbol and return 0 or -1.
    class_addmethod(c, M(m_fromnamedmatrix), "fromnamedmatrix", atomtype_sym, 0);
    class_addmethod(c, M(m_tonamedmatrix), "tonamedmatrix", atomtype_sym, 0);
    // Private methods are reached by object_method with their names, as native_of does for
    // getnative.
    class_addmethod(c, M(m_getnative), "getnative", atomtype_private, 0);
    class_addmethod(c, M(m_get_image_surface), "get_image_surface", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    // Set last, so sketch_image_new makes objects only after every method is added.
    s_class = c;
}
