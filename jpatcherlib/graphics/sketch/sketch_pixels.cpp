// The sketch messages that work on the pixel memory rather than through GL geometry: text drawn
// with the 2-D drawing interface straight into the memory GL renders into, single pixels, copies
// of rectangles from another sketch or an image object, and an image object as the texture.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/graphics/sketch/sketch_gl.h"
#include "jpatcherlib/graphics/sketch/sketch_image.h"
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

// Casting through void (*)() lets methods of every signature be stored as the one method pointer
// type that class_addmethod takes.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)()>(f))

namespace {

using nox_sketch::arg_float;
using nox_sketch::arg_long;
using nox_sketch::arg_sym;
using nox_sketch::is_class;
using nox_sketch::SavedContext;

// Message arguments are compared with these by pointer, which works because gensym hands back one
// symbol per name.
t_symbol *ps_sketch, *ps_sketch_image, *ps_getnative, *ps_geneva, *ps_sans_serif, *ps_right, *ps_center,
    *ps_top, *ps_empty;

// Interned once, when the messages are bound: no message reaches an object before that.
void syms()
{
    ps_sketch = gensym("sketch");
    ps_sketch_image = gensym("sketch_image");
    ps_getnative = gensym("getnative");
    ps_geneva = gensym("Geneva");
    ps_sans_serif = gensym("Sans Serif");
    ps_right = gensym("right");
    ps_center = gensym("center");
    ps_top = gensym("top");
    ps_empty = gensym("");
}

// Wraps the atoms in a new atomarray and stores it as the object in rv; when the caller gave no
// rv, nothing is made.
void answer(t_atom *rv, long n, const t_atom *out)
{
    if (rv)
        atom_setobj(rv, atomarray_new(n, const_cast<t_atom *>(out)));
}

// ---- text ----

void m_font(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // With no argument the default is "Sans Serif", and that name is mapped to Geneva. So "font"
    // alone and "font Sans Serif" both select Geneva, while any other symbol is kept as given.
    t_symbol *s = arg_sym(ac, av, 0, ps_sans_serif);
    x->font = s == ps_sans_serif ? ps_geneva : s;
}

void m_fontsize(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // The default size is 9. !(v > 1) catches values of 1 or less and also NaN, so each of those
    // becomes 1. For example, 0.5 gives 1 and 12 gives 12.
    const double v = arg_float(ac, av, 0, 9);
    x->fontsize = !(v > 1) ? 1.0f : static_cast<float>(v);
}

void m_textalign(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // An alignment is changed only when arg_sym yields a symbol at that position, so "textalign
    // right" changes halign and leaves valign as it was.
    if (t_symbol *h = arg_sym(ac, av, 0, nullptr))
        x->halign = h;
    if (t_symbol *v = arg_sym(ac, av, 1, nullptr))
        x->valign = v;
}

// The drawing context over the pixel memory: the surface premultiplies the memory once, in place.
bool build_text_context(t_sketch *x)
{
    // The context is built once and reused by every later text or measure call. It lasts until
    // something else clears textctx.
    if (x->textctx)
        return true;
    if (!x->image || !x->image->data)
        return false;
    // The surface takes the width, height and row stride of the native image, so it walks the same
    // rows that GL and the pixel messages use.
    x->textsurface = jgraphics_image_surface_create_for_data_premult(
        x->image->data, JGRAPHICS_FORMAT_ARGB, x->image->width, x->image->height, x->image->rowstride, nullptr,
        nullptr);
    if (!x->textsurface)
        return false;
    x->textctx = jgraphics_create(x->textsurface);
    // On failure the surface is destroyed and its field nulled, so the fields never hold a surface
    // without a context, and the next call tries again from scratch.
    if (!x->textctx) {
        jgraphics_surface_destroy(x->textsurface);
        x->textsurface = nullptr;
        return false;
    }
    // "Geneva" is the face used while no font has been set.
    jgraphics_select_font_face(x->textctx, x->font ? x->font->name : "Geneva", 0, 0);
    return true;
}

void m_text(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    t_symbol *str = arg_sym(ac, av, 0, ps_empty);
    SavedContext keep;
    // When the bracket cannot be closed, nothing is drawn and the pen stays where it is.
    if (!sketch_glend(x))
        return;
    const double world[3] = {x->pen[0], x->pen[1], x->pen[2]};
    double screen[3];
    sketch_doworldtoscreen(x, world, screen);
    const bool ss = sketch_supersampling(x) != 0;
    // A supersampled sketch holds memory at twice its size, so the screen point is doubled. For
    // example, screen (10, 20) becomes (20, 40) in the memory.
    double sx = ss ? screen[0] * 2 : screen[0], sy = ss ? screen[1] * 2 : screen[1];
    if (!build_text_context(x))
        return;
    sketch_enforcecontext(x);
    const t_sketch_gl *g = sketch_gl();
    // With blending off, the text is drawn opaque (alpha 1), whatever alpha the current GL colour
    // has.
    const bool blend = g->IsEnabled(GL_BLEND) != 0;
    GLfloat c[4] = {0, 0, 0, 1};
    g->GetFloatv(GL_CURRENT_COLOR, c);
    t_jgraphics *j = x->textctx;
    // The face is selected again on every call because "font" may have changed since the context
    // was built. The size is doubled together with the coordinates under supersampling.
    jgraphics_select_font_face(j, x->font ? x->font->name : "Geneva", 0, 0);
    jgraphics_set_font_size(j, ss ? x->fontsize * 2.0 : x->fontsize);
    jgraphics_set_source_rgba(j, c[0], c[1], c[2], blend ? c[3] : 1.0);
    double w = 0, h = 0;
    jgraphics_text_measure(j, str->name, &w, &h);
    t_jgraphics_font_extents e{};
    jgraphics_font_extents(j, &e);
    double voff = 0;
    // The move-to point is the baseline. "top" moves it down by the ascent so the glyph tops sit
    // at the pen. "center" moves it by (ascent + descent) / 2 - descent; for example, ascent 10
    // and descent 4 give 3. Any other value leaves the baseline at the pen.
    if (x->valign == ps_top)
        voff = e.ascent;
    else if (x->valign == ps_center)
        voff = (e.ascent + e.descent) / 2 - e.descent;
    double tx, newx;
    // With "right" the text ends at the pen, and with "center" it is centred on the pen; in both
    // cases the pen does not move. Otherwise the text starts at the pen and the pen advances by
    // its width. For example, "center" with width 40 at x 100 gives 100 - 40.25 = 59.75.
    if (x->halign == ps_right)
        tx = sx - w, newx = sx;
    else if (x->halign == ps_center)
        tx = sx - (w + 0.5) / 2, newx = sx;
    else
        tx = sx, newx = sx + w;
    // std::trunc rounds toward zero, so the x of 59.75 above starts the text at pixel 59.
    jgraphics_move_to(j, std::trunc(tx), std::trunc(sy + voff));
    jgraphics_show_text(j, str->name);
    // The flag makes sketch_pixels_sync draw the memory back into GL's framebuffer before GL draws
    // again, so the text is not overwritten.
    x->memorywritten = 1;
    // The new pen point is halved back out of memory coordinates under supersampling and keeps the
    // original screen depth.
    const double back[3] = {ss ? newx / 2 : newx, ss ? sy / 2 : sy, screen[2]};
    double pen[3] = {0, 0, 0};
    if (sketch_doscreentoworld(x, back, pen) != 0)
        pen[0] = pen[1] = pen[2] = 0;
    x->pen[0] = static_cast<float>(pen[0]);
    x->pen[1] = static_cast<float>(pen[1]);
    x->pen[2] = static_cast<float>(pen[2]);
}

t_noxerr m_gettextinfo(t_sketch *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    t_symbol *str = arg_sym(ac, av, 0, ps_empty);
    // If no context can be built, the call still reports no error, and rv is left untouched.
    if (!build_text_context(x))
        return NOX_ERR_NONE;
    double w = 0, h = 0;
    // The font size is not set here, so the measure uses whatever size the last "text" message
    // gave the context, or the context's own size if none has.
    jgraphics_text_measure(x->textctx, str->name, &w, &h);
    t_atom out[2];
    // Width and height are truncated to integers.
    atom_setlong(out, static_cast<t_atom_long>(w));
    atom_setlong(out + 1, static_cast<t_atom_long>(h));
    answer(rv, 2, out);
    return NOX_ERR_NONE;
}

// ---- pixels ----

t_noxerr m_getpixel(t_sketch *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    const long px = arg_long(ac, av, 0, 0), py = arg_long(ac, av, 1, 0);
    // Opaque black is the answer whenever a pixel cannot be read.
    float sum[4] = {0, 0, 0, 1};
    // In a supersampled sketch, pixel (px, py) is the average of the 2x2 block at (2px, 2py). For
    // k = 0, 1, 2, 3 the offsets are (0,0), (1,0), (0,1) and (1,1). If any read of the block
    // fails, the loop stops and the answer stays opaque black.
    if (sketch_supersampling(x)) {
        float acc[4] = {0, 0, 0, 0};
        bool all = true;
        for (long k = 0; k < 4 && all; k++) {
            float c[4];
            all = sketch_native_image_getpixelfloat(x->image, 2 * px + (k & 1), 2 * py + (k >> 1), c) == 0;
            for (int i = 0; i < 4; i++)
                acc[i] += c[i];
        }
        if (all)
            for (int i = 0; i < 4; i++)
                sum[i] = acc[i] / 4;
    } else if (sketch_native_image_getpixelfloat(x->image, px, py, sum) != 0) {
        sum[0] = sum[1] = sum[2] = 0, sum[3] = 1;
    }
    t_atom out[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(out + i, sum[i]);
    answer(rv, 4, out);
    return NOX_ERR_NONE;
}

void m_setpixel(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    const long px = arg_long(ac, av, 0, 0), py = arg_long(ac, av, 1, 0);
    // Missing colour arguments give opaque black: red, green and blue default to 0 and alpha to 1.
    const float c[4] = {float(arg_float(ac, av, 2, 0)), float(arg_float(ac, av, 3, 0)), float(arg_float(ac, av, 4, 0)),
                        float(arg_float(ac, av, 5, 1))};
    // In a supersampled sketch the whole 2x2 block under the pixel is written, so that "getpixel"
    // reads back the same colour.
    if (sketch_supersampling(x))
        for (long k = 0; k < 4; k++)
            sketch_native_image_setpixelfloat(x->image, 2 * px + (k & 1), 2 * py + (k >> 1), c);
    else
        sketch_native_image_setpixelfloat(x->image, px, py, c);
    // The flag is set even when the pixel was outside the image and nothing changed.
    x->memorywritten = 1;
}

t_object *first_object(long ac, t_atom *av)
{
    // Returns the object in the first atom, or null when there is no first atom or it does not
    // hold an object.
    return (av && ac > 0 && atom_gettype(av) == atomtype_obj) ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
}

void m_copypixels(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    t_object *src = first_object(ac, av);
    // Only another sketch or an image object is accepted as a source; any other first argument
    // does nothing.
    const bool fromsketch = is_class(src, ps_sketch), fromimage = is_class(src, ps_sketch_image);
    if (!fromsketch && !fromimage)
        return;
    // A null result is not checked here, because copypixels answers -1 for a missing image, and
    // then memorywritten stays unset.
    auto *si = static_cast<t_sketch_native_image *>(object_method(src, ps_getnative));
    SavedContext keep;
    bool blend = false;
    if (sketch_enforcecontext(x))
        blend = sketch_gl()->IsEnabled(GL_BLEND) != 0;
    // After the source object come dx, dy, sx, sy, width and height. A width or height of 0 asks
    // copypixels for the whole source.
    long dx = arg_long(ac, av, 1, 0), dy = arg_long(ac, av, 2, 0), sx = arg_long(ac, av, 3, 0),
         sy = arg_long(ac, av, 4, 0), w = arg_long(ac, av, 5, 0), h = arg_long(ac, av, 6, 0);
    const bool mine = sketch_supersampling(x) != 0;
    long flags = 0;
    if (fromsketch) {
        const bool theirs = sketch_supersampling(reinterpret_cast<t_sketch *>(src)) != 0;
        // When both sketches are supersampled, the copy runs in doubled memory coordinates, so dx
        // 5 becomes 10. A width of 0 stays 0, which still means the whole source. When only the
        // source is supersampled it is read at half size; when only the destination is, the copy
        // is written in 2x2 blocks.
        if (mine && theirs) {
            dx *= 2, dy *= 2, sx *= 2, sy *= 2, w *= 2, h *= 2;
        } else if (theirs) {
            flags |= SKETCH_NATIVE_COPY_SRC_HALF;
        } else if (mine) {
            flags |= SKETCH_NATIVE_COPY_DST_DOUBLE;
        }
        // A sketch source is blended as if it were opaque, so its alpha does not weaken the copy.
        // An image source blends with its own alpha.
        if (blend)
            flags |= SKETCH_NATIVE_COPY_BLEND | SKETCH_NATIVE_COPY_OPAQUE;
    } else {
        if (mine)
            flags |= SKETCH_NATIVE_COPY_DST_DOUBLE;
        if (blend)
            flags |= SKETCH_NATIVE_COPY_BLEND;
    }
    // Alpha 1 blends at full strength. The memory is marked as written only when the copy
    // succeeds.
    if (sketch_native_image_copypixels(x->image, si, flags, dx, dy, w, 1.0, h, sx, sy) == 0)
        x->memorywritten = 1;
}

// ---- texture ----

long pow2_at_least(long v)
{
    // Returns the smallest power of two that is at least v, and never below 4. For example, 100
    // gives 128, 1 gives 4 and 4 gives 4.
    long p = 4;
    while (p < v)
        p <<= 1;
    return p;
}

void m_glbindtexture(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    t_object *src = first_object(ac, av);
    if (!is_class(src, ps_sketch_image))
        return;
    auto *im = static_cast<t_sketch_native_image *>(object_method(src, ps_getnative));
    // Nothing is bound for a missing image, missing pixels or an empty image.
    if (!im || !im->data || im->width < 1 || im->height < 1)
        return;
    if (!sketch_enforcecontext(x))
        return;
    const t_sketch_gl *g = sketch_gl();
    const long w = im->width, h = im->height;
    // The texture is padded out to power-of-two sides; for example, a 100x30 image becomes 128x32.
    const long tw = pow2_at_least(w), th = pow2_at_least(h);
    // The staging size in 64 bits: a size GL could not be given, or memory could not hold, is
    // refused before anything is allocated.
    const uint64_t bytes = static_cast<uint64_t>(tw) * static_cast<uint64_t>(th) * 4u;
    g->Enable(GL_TEXTURE_2D);
    // A texture name is generated once per sketch, and every later bind reuses it.
    if (!x->texmade) {
        GLuint name = 0;
        g->GenTextures(1, &name);
        sketch_gl_report_error(x, "bindtexture: glGenTextures");
        x->texname = name;
        x->texmade = 1;
    }
    // The staging buffer is freed and reallocated only when the padded size changes. Images of the
    // same padded size reuse it.
    if (tw != x->texwidth || th != x->texheight) {
        sysmem_freeptr(x->texbuffer);
        x->texbuffer = nullptr;
        x->texwidth = tw;
        x->texheight = th;
    }
    if (!x->texbuffer) {
        if (bytes <= static_cast<uint64_t>(INT32_MAX) && tw <= INT32_MAX && th <= INT32_MAX)
            x->texbuffer = sysmem_newptr(static_cast<long>(bytes));
        if (!x->texbuffer) {
            error("sketch: could not allocate memory for texture");
            return;
        }
    }
    auto *buf = static_cast<unsigned char *>(x->texbuffer);
    const size_t trow = static_cast<size_t>(tw) * 4;
    // Each padding column repeats the last pixel of its row, and each padding row repeats the last
    // row. Linear filtering at the image's edge then blends with edge colours rather than with
    // whatever the buffer held before.
    for (long y = 0; y < h; y++) {
        unsigned char *d = buf + y * trow;
        std::memcpy(d, im->data + static_cast<size_t>(y) * im->rowstride, static_cast<size_t>(w) * 4);
        for (long i = w; i < tw; i++)
            std::memcpy(d + i * 4, d + (w - 1) * 4, 4);
    }
    for (long y = h; y < th; y++)
        std::memcpy(buf + y * trow, buf + (y - 1) * trow, trow);
    g->BindTexture(GL_TEXTURE_2D, x->texname);
    sketch_gl_report_error(x, "bindtexture: glBindTexture");
    // Modulate multiplies the texture by the current GL colour.
    g->TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    g->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    g->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    g->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    sketch_gl_report_error(x, "bindtexture: glTexParameteri");
    // GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV reads each pixel as the bytes blue, green, red,
    // alpha, which is the native image's byte order, so no conversion pass is needed.
    g->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(tw), static_cast<GLsizei>(th), 0, GL_BGRA,
                  GL_UNSIGNED_INT_8_8_8_8_REV, buf);
    sketch_gl_report_error(x, "bindtexture: glTexImage2D");
    g->MatrixMode(GL_TEXTURE);
    g->LoadIdentity();
    // The texture matrix shrinks texture coordinates so that 0..1 covers only the image and not
    // the padding. For example, width 100 in 128 gives a scale of 0.78125.
    g->Scaled(static_cast<double>(w) / tw, static_cast<double>(h) / th, 1.0);
    // The matrix mode is put back to modelview for the geometry drawn next.
    g->MatrixMode(GL_MODELVIEW);
}

} // namespace

// The offscreen renderer keeps a framebuffer of its own and copies it into the memory when it
// finishes: memory written directly would be overwritten by the next drawing. So before GL draws
// again, the memory is drawn into its framebuffer as it is (no blending, depth or texturing),
// row 0 at the top, and every state touched is put back.
void sketch_pixels_sync(t_sketch *x)
{
    // Inside a bracket the flag is left set, so the sync happens on a later call.
    if (!x->memorywritten || x->inbracket || !x->image || !x->image->data)
        return;
    const t_sketch_gl *g = sketch_gl();
    if (!g)
        return;
    // The flag is cleared before drawing, so each write is synced once.
    x->memorywritten = 0;
    g->PushAttrib(GL_ALL_ATTRIB_BITS);
    g->PushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    const GLenum off[] = {GL_BLEND, GL_DEPTH_TEST, GL_TEXTURE_2D, GL_LIGHTING, GL_ALPHA_TEST, GL_FOG,
                          GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_COLOR_LOGIC_OP};
    for (GLenum cap : off)
        g->Disable(cap);
    // The row length is given in pixels, as rowstride / 4. For example, width 101 gives a 404-byte
    // row rounded up to 416, so GL reads 104 pixels per row and skips the padding.
    g->PixelStorei(GL_UNPACK_ROW_LENGTH, x->image->rowstride / 4);
    g->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g->PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    g->PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // The raster starts at the top edge, and the -1 zoom draws each next row one line lower, so
    // row 0 of the memory ends up at the top.
    g->WindowPos2i(0, x->image->height);
    g->PixelZoom(1, -1);
    g->DrawPixels(x->image->width, x->image->height, GL_BGRA, GL_UNSIGNED_BYTE, x->image->data);
    // The pops come in the reverse order of the pushes.
    g->PopClientAttrib();
    g->PopAttrib();
}

void sketch_pixels_initclass(t_noxclass *c)
{
    // The symbols must exist before any bound message can compare against them.
    syms();
    class_addmethod(c, M(m_font), "font", atomtype_gimme, 0);
    class_addmethod(c, M(m_fontsize), "fontsize", atomtype_gimme, 0);
    class_addmethod(c, M(m_textalign), "textalign", atomtype_gimme, 0);
    class_addmethod(c, M(m_text), "text", atomtype_gimme, 0);
    // The gimmeback messages hand their answer back through rv, as built by answer.
    class_addmethod(c, M(m_gettextinfo), "gettextinfo", atomtype_gimmeback, 0);
    class_addmethod(c, M(m_getpixel), "getpixel", atomtype_gimmeback, 0);
    class_addmethod(c, M(m_setpixel), "setpixel", atomtype_gimme, 0);
    class_addmethod(c, M(m_copypixels), "copypixels", atomtype_gimme, 0);
    class_addmethod(c, M(m_glbindtexture), "glbindtexture", atomtype_gimme, 0);
}
