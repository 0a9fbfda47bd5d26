// The sketch object: creation, attributes, rebuild and freeing, the context records with the
// per-thread current one, the default states, the drawing bracket, coordinate conversion and the
// GL error report.
#include "jpatcherlib/graphics/sketch/sketch.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/sketch/sketch_gl.h"
#include "jpatcherlib/graphics/sketch/sketch_image.h"
#include "jpatcherlib/graphics/sketch/sketch_internal.h"
#include "jpatcherlib/graphics/sketch/sketch_stroke.h"

// Through void (*)(): methods of every signature are stored as one pointer type.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)()>(f))

namespace {

using nox_sketch::arg_float;
using nox_sketch::SavedContext;

// Set once by sketch_init; sketch_new returns null until it is set.
t_noxclass *s_class = nullptr;
bool s_sys_inited = false;

// The current context record of this thread: GL's own current context is per thread, so two
// threads drawing into two sketches never reach each other's image.
thread_local t_sketch_context *tl_current = nullptr;

// These symbols are interned by sketch_sym_init. A null ps_lines tells sketch_primitive_fromsym
// that the interning has not run yet.
t_symbol *ps_lines, *ps_points, *ps_line_strip, *ps_line_loop, *ps_triangles, *ps_tri_strip,
    *ps_triangle_strip, *ps_tri_fan, *ps_triangle_fan, *ps_quads, *ps_quad_strip, *ps_polygon, *ps_tri_grid,
    *ps_quad_grid, *ps_geneva, *ps_left, *ps_bottom;

// This takes t_atom_long and clamps before narrowing, so a very large atom value becomes
// SKETCH_MAX_SIZE instead of being cut down to long.
long clamp_size(t_atom_long v)
{
    if (v < SKETCH_MIN_SIZE)
        return SKETCH_MIN_SIZE;
    if (v > SKETCH_MAX_SIZE)
        return SKETCH_MAX_SIZE;
    return static_cast<long>(v);
}

void release_all(t_sketch *x)
{
    // The order matters. The texture is deleted while the context still exists and is made current
    // inside a SavedContext scope. The context is then destroyed before the image it renders into
    // is freed.
    if (x->stroke) {
        object_free(x->stroke);
        x->stroke = nullptr;
    }
    // If the context cannot be made current, the texture name is dropped without a GL delete.
    if (x->texmade) {
        SavedContext keep;
        if (sketch_enforcecontext(x)) {
            const t_sketch_gl *g = sketch_gl();
            GLuint name = x->texname;
            g->DeleteTextures(1, &name);
            sketch_gl_report_error(x, "glDeleteTextures");
        }
    }
    // The texture fields are reset whether or not the delete ran, so a rebuild always starts with
    // texmade 0.
    x->texmade = 0;
    x->texname = 0;
    x->texwidth = x->texheight = 0;
    if (x->texbuffer) {
        sysmem_freeptr(x->texbuffer);
        x->texbuffer = nullptr;
    }
    if (x->textctx) {
        jgraphics_destroy(x->textctx);
        x->textctx = nullptr;
    }
    if (x->textsurface) {
        jgraphics_surface_destroy(x->textsurface);
        x->textsurface = nullptr;
    }
    if (x->context) {
        sketch_destroy_context(x->context);
        x->context = nullptr;
    }
    if (x->image) {
        sketch_native_image_free(x->image);
        x->image = nullptr;
    }
    // An open glbegin bracket belonged to the context just destroyed, so inbracket is cleared with
    // it.
    x->memorywritten = 0;
    x->inbracket = 0;
}

// The three default states share one sequence; mode 0 two-dimensional, 1 perspective, 2 orthographic.
void apply_default(t_sketch *x, long mode)
{
    // With no usable context, nothing changes, not even defaultmode.
    if (!sketch_enforcecontext(x))
        return;
    const t_sketch_gl *g = sketch_gl();
    // The mode is stored so that sketch_rebuild reapplies the same default.
    x->defaultmode = mode;
    g->PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    sketch_gl_report_error(x, "sketch poly_mode");
    // When supersampling, the image is twice the logical size, so points and lines are 2 wide to
    // keep their width relative to it.
    float w = sketch_supersampling(x) ? 2.f : 1.f;
    g->PointSize(w);
    g->LineWidth(w);
    sketch_gl_report_error(x, "pointsize/linewidth");
    if (mode == 0)
        g->Disable(GL_DEPTH_TEST);
    else
        g->Enable(GL_DEPTH_TEST);
    sketch_gl_report_error(x, "depthtest");
    g->Disable(GL_FOG);
    sketch_gl_report_error(x, "fog");
    // Texturing is enabled only while the texture parameters are set, then disabled, so texturing
    // is off by default.
    g->Enable(GL_TEXTURE_2D);
    g->TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    g->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    g->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    g->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g->Disable(GL_TEXTURE_2D);
    sketch_gl_report_error(x, "texture");
    // The current colour comes from x->colour, which is opaque black at creation.
    g->Color4fv(x->colour);
    g->ShadeModel(GL_SMOOTH);
    if (mode == 0) {
        g->Disable(GL_LIGHTING);
        g->Disable(GL_LIGHT0);
        g->Disable(GL_NORMALIZE);
    } else {
        // The 3D modes light both faces, with the material taken from the current colour.
        g->LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
        g->Enable(GL_LIGHTING);
        g->Enable(GL_LIGHT0);
        g->Enable(GL_NORMALIZE);
        g->Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, x->colour);
        g->Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, x->colour);
    }
    sketch_gl_report_error(x, "lighting/shading");
    // The aspect uses the logical size, not the doubled image. Example: 64 by 32 gives 2, so the
    // orthographic view spans x -2..2 and y -1..1.
    double aspect = static_cast<double>(x->width) / static_cast<double>(x->height);
    g->MatrixMode(GL_PROJECTION);
    g->LoadIdentity();
    // Perspective uses a 53-degree view with near 0.1 and far 100. The camera sits at z 2, looks
    // at the origin, and has y up.
    if (mode == 1)
        sketch_glu_perspective(g, 53, aspect, 0.1, 100);
    else
        g->Ortho(-aspect, aspect, -1, 1, -1, 100);
    g->MatrixMode(GL_MODELVIEW);
    g->LoadIdentity();
    sketch_glu_lookat(g, 0, 0, 2, 0, 0, 0, 0, 1, 0);
    sketch_gl_report_error(x, "camera/view/lookat");
    // Both buffers are cleared, to opaque white and to the far depth.
    g->ClearColor(1, 1, 1, 1);
    g->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g->Enable(GL_BLEND);
    g->BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The renderer clears lazily; the memory shows the white canvas once this returns.
    g->Finish();
}

// ---- attributes ----

t_noxerr get_longs(long *ac, t_atom **av, long n, const long *values)
{
    // Fills an attribute getter's atom array with n longs and sets *ac to n. An allocation failure
    // returns NOX_ERR_OUT_OF_MEM.
    char alloc = 0;
    if (atom_alloc_array(n, ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; i++)
        atom_setlong(*av + i, values[i]);
    *ac = n;
    return NOX_ERR_NONE;
}

t_noxerr size_get(t_sketch *x, void *, long *ac, t_atom **av)
{
    const long v[2] = {x->width, x->height};
    return get_longs(ac, av, 2, v);
}

// Sizes are limited to the range creation allows, so no absurd image is ever requested.
t_noxerr size_set(t_sketch *x, void *, long ac, t_atom *av)
{
    // One value gives a square: "size 100" becomes 100 by 100. Each set rebuilds, so the drawn
    // image is discarded.
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    x->width = clamp_size(atom_getlong(av));
    x->height = ac > 1 ? clamp_size(atom_getlong(av + 1)) : x->width;
    sketch_rebuild(x);
    return NOX_ERR_NONE;
}

t_noxerr fsaa_get(t_sketch *x, void *, long *ac, t_atom **av)
{
    // This reports the effective supersampling, not the stored flag: with nofsaa 1 it reads 0 even
    // after fsaa was set to 1.
    const long v = sketch_supersampling(x);
    return get_longs(ac, av, 1, &v);
}

t_noxerr fsaa_set(t_sketch *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    x->fsaa = atom_getlong(av) != 0;
    // With nofsaa 1, supersampling stays off whatever fsaa holds, so a rebuild would give the same
    // image.
    if (x->nofsaa != 1)
        sketch_rebuild(x);
    return NOX_ERR_NONE;
}

// The flag attributes store value != 0 and rebuild; defaultmode stores the value as given.
template <long t_sketch::*F, bool Flag> t_noxerr flag_set(t_sketch *x, void *, long ac, t_atom *av)
{
    // Flag setters store 0 or 1; defaultmode stores the raw value. Example: defaultmode 5 makes
    // sketch_rebuild apply mode 0, and apply_default then overwrites the field with 0.
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    t_atom_long v = atom_getlong(av);
    x->*F = Flag ? (v != 0) : static_cast<long>(v);
    sketch_rebuild(x);
    return NOX_ERR_NONE;
}

template <long t_sketch::*F> t_noxerr flag_get(t_sketch *x, void *, long *ac, t_atom **av)
{
    const long v = x->*F;
    return get_longs(ac, av, 1, &v);
}

// ---- private messages ----

void *m_getoffscreen(t_sketch *x)
{
    {
        // Finish makes the platform image hold all rendered pixels before its handle is returned.
        // The previous context comes back when the scope ends.
        SavedContext keep;
        if (sketch_enforcecontext(x))
            sketch_gl()->Finish();
    }
    return x->image ? x->image->platform : nullptr;
}

// This is null when the last rebuild could not create the image.
void *m_getnative(t_sketch *x) { return x->image; }

void *m_nofsaa(t_sketch *x, long v)
{
    // Only a real change rebuilds, because a rebuild discards the image.
    long n = v != 0;
    if (n != x->nofsaa) {
        x->nofsaa = n;
        sketch_rebuild(x);
    }
    return nullptr;
}

void *m_getnativedata(t_sketch *x) { return sketch_native_image_getdata(x->image); }

// The row stride is returned in the pointer-sized result.
void *m_getnativerowbytes(t_sketch *x) { return reinterpret_cast<void *>(sketch_native_image_getrowstride(x->image)); }

// ---- gimme messages ----

// Without a context of its own the object leaves this thread with none.
void m_setcontext(t_sketch *x, t_symbol *, long, t_atom *)
{
    // Without a context, sketch_enforcecontext clears this thread's current context and returns 0.
    if (x->context)
        sketch_setcontext_sys(x->context);
    else
        sketch_enforcecontext(x);
}

// Restoring is a no-op.
void m_restorecontext(t_sketch *, t_symbol *, long, t_atom *) {}

void m_glbegin(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    if (!sketch_enforcecontext(x))
        return;
    // A missing or unknown primitive name gives GL_LINES. Long names such as triangle_strip are
    // accepted here.
    t_symbol *s = ac > 0 && av ? atom_getsym(av) : ps_lines;
    const t_sketch_gl *g = sketch_gl();
    // A glbegin inside an open bracket first ends it, so brackets never nest.
    if (x->inbracket)
        g->End();
    x->inbracket = 1;
    g->Begin(static_cast<GLenum>(sketch_primitive_fromsym(s, 1, GL_LINES)));
}

void m_glend(t_sketch *x, t_symbol *, long, t_atom *) { sketch_glend(x); }

void m_glfinish(t_sketch *x, t_symbol *, long, t_atom *)
{
    // sketch_glend has already ended the bracket and called Finish; this runs only when it
    // succeeded.
    if (sketch_glend(x))
        sketch_gl()->Finish();
}

void m_glflush(t_sketch *x, t_symbol *, long, t_atom *)
{
    if (sketch_glend(x))
        sketch_gl()->Flush();
}

// The result atom carries a new atom array of the values; the caller frees it.
void set_result(t_atom *rv, long n, const double *v)
{
    // Values are copied into a local array of three; the callers here pass 1 or 3.
    t_atom a[3];
    for (long i = 0; i < n && i < 3; i++)
        atom_setfloat(a + i, v[i]);
    atom_setobj(rv, reinterpret_cast<t_object *>(atomarray_new(n, a)));
}

t_noxerr m_worldtoscreen(t_sketch *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    // Missing arguments count as 0. On failure the result holds zeros and the return is -1.
    double w[3] = {arg_float(ac, av, 0, 0), arg_float(ac, av, 1, 0), arg_float(ac, av, 2, 0)}, s[3];
    long r = sketch_doworldtoscreen(x, w, s);
    set_result(rv, 3, s);
    return static_cast<t_noxerr>(r);
}

t_noxerr m_screentoworld(t_sketch *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    const double origin[3] = {0, 0, 0};
    double so[3];
    // The default depth comes from the world origin: "screentoworld 10 20" unprojects onto the
    // depth plane through the origin.
    sketch_doworldtoscreen(x, origin, so);
    double s[3] = {arg_float(ac, av, 0, 0), arg_float(ac, av, 1, 0), arg_float(ac, av, 2, so[2])}, w[3];
    long r = sketch_doscreentoworld(x, s, w);
    set_result(rv, 3, w);
    return static_cast<t_noxerr>(r);
}

t_noxerr m_depthatpixel(t_sketch *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    double d = 0;
    {
        SavedContext keep;
        if (sketch_enforcecontext(x)) {
            const t_sketch_gl *g = sketch_gl();
            GLint vp[4];
            g->GetIntegerv(GL_VIEWPORT, vp);
            double px = arg_float(ac, av, 0, 0), py = arg_float(ac, av, 1, 0);
            if (sketch_supersampling(x)) {
                px *= 2;
                py *= 2;
            }
            // GL counts rows from the bottom. Example: with a viewport 64 high and supersampling,
            // py 10 becomes 20 and then 44.
            py = vp[3] - py;
            GLfloat depth = 0;
            // Points outside the drawable read nothing; the depth stays 0.
            if (std::isfinite(px) && std::isfinite(py) && px >= 0 && py >= 0 && px < vp[2] && py < vp[3])
                g->ReadPixels(static_cast<GLint>(px), static_cast<GLint>(py), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                              &depth);
            d = depth;
        }
    }
    set_result(rv, 1, &d);
    return NOX_ERR_NONE;
}

} // namespace

// ---- symbols and start-up ----

void sketch_sym_init(void)
{
    ps_lines = gensym("lines");
    ps_points = gensym("points");
    ps_line_strip = gensym("line_strip");
    ps_line_loop = gensym("line_loop");
    ps_triangles = gensym("triangles");
    ps_tri_strip = gensym("tri_strip");
    ps_triangle_strip = gensym("triangle_strip");
    ps_tri_fan = gensym("tri_fan");
    ps_triangle_fan = gensym("triangle_fan");
    ps_quads = gensym("quads");
    ps_quad_strip = gensym("quad_strip");
    ps_polygon = gensym("polygon");
    ps_tri_grid = gensym("tri_grid");
    ps_quad_grid = gensym("quad_grid");
    ps_geneva = gensym("Geneva");
    ps_left = gensym("left");
    ps_bottom = gensym("bottom");
}

void sketch_sys_init(void) { s_sys_inited = true; }

long sketch_primitive_fromsym(t_symbol *s, long longnames, long fallback)
{
    // The symbols are interned here if this runs before sketch_init.
    if (!ps_lines)
        sketch_sym_init();
    const struct {
        t_symbol *name;
        long prim;
        bool longname;
    } table[] = {
        {ps_points, GL_POINTS, false},          {ps_lines, GL_LINES, false},
        {ps_line_strip, GL_LINE_STRIP, false},  {ps_line_loop, GL_LINE_LOOP, false},
        {ps_triangles, GL_TRIANGLES, false},    {ps_tri_strip, GL_TRIANGLE_STRIP, false},
        {ps_triangle_strip, GL_TRIANGLE_STRIP, true}, {ps_tri_fan, GL_TRIANGLE_FAN, false},
        {ps_triangle_fan, GL_TRIANGLE_FAN, true}, {ps_quads, GL_QUADS, false},
        {ps_quad_strip, GL_QUAD_STRIP, false},  {ps_polygon, GL_POLYGON, false},
        {ps_tri_grid, GL_TRIANGLE_STRIP, false}, {ps_quad_grid, GL_QUAD_STRIP, false},
    };
    // Short names always match. triangle_strip and triangle_fan match only when longnames is
    // nonzero. tri_grid and quad_grid map to the strip primitives. A null or unmatched symbol
    // gives fallback.
    for (const auto &e : table)
        if (s && s == e.name && (longnames || !e.longname))
            return e.prim;
    return fallback;
}

void sketch_init(void)
{
    // Repeat calls do nothing once the class exists.
    if (s_class)
        return;
    sketch_sym_init();
    sketch_sys_init();
    t_noxclass *c = class_new("sketch", M(sketch_new), M(sketch_free), sizeof(t_sketch), nullptr, atomtype_gimme, 0);
    // If class_new fails, s_class stays null, so a later call tries again.
    if (!c)
        return;
    class_obexoffset_set(c, offsetof(t_sketch, obex));
    t_symbol *type = gensym("long");
    // size is an array of two longs starting at width; the others are single longs. All are typed
    // long.
    struct {
        const char *name;
        long size;
        method get, set;
        long offset;
    } attrs[] = {
        {"size", 2, M(size_get), M(size_set), static_cast<long>(offsetof(t_sketch, width))},
        {"fsaa", 0, M(fsaa_get), M(fsaa_set), static_cast<long>(offsetof(t_sketch, fsaa))},
        {"depthbuffer", 0, M((flag_get<&t_sketch::depthbuffer>)), M((flag_set<&t_sketch::depthbuffer, true>)),
         static_cast<long>(offsetof(t_sketch, depthbuffer))},
        {"quality", 0, M((flag_get<&t_sketch::quality>)), M((flag_set<&t_sketch::quality, true>)),
         static_cast<long>(offsetof(t_sketch, quality))},
        {"defaultmode", 0, M((flag_get<&t_sketch::defaultmode>)), M((flag_set<&t_sketch::defaultmode, false>)),
         static_cast<long>(offsetof(t_sketch, defaultmode))},
    };
    for (const auto &a : attrs) {
        t_object *attr = a.size ? attr_offset_array_new(a.name, type, a.size, 0, a.get, a.set, 0, a.offset)
                                : attr_offset_new(a.name, type, 0, a.get, a.set, a.offset);
        // An attribute that could not be created is skipped, and the class is still built.
        if (attr)
            class_addattr(c, attr);
    }
    class_addmethod(c, M(m_getoffscreen), "getoffscreen", atomtype_private, 0);
    class_addmethod(c, M(m_getnative), "getnative", atomtype_private, 0);
    class_addmethod(c, M(m_nofsaa), "nofsaa", atomtype_private, 0);
    class_addmethod(c, M(m_getnativedata), "getnativedata", atomtype_private, 0);
    class_addmethod(c, M(m_getnativerowbytes), "getnativerowbytes", atomtype_private, 0);
    class_addmethod(c, M(sketch_default2d), "default2d", atomtype_gimme, 0);
    class_addmethod(c, M(sketch_default3d), "default3d", atomtype_gimme, 0);
    class_addmethod(c, M(sketch_ortho3d), "ortho3d", atomtype_gimme, 0);
    class_addmethod(c, M(m_setcontext), "setcontext", atomtype_gimme, 0);
    class_addmethod(c, M(m_restorecontext), "restorecontext", atomtype_gimme, 0);
    class_addmethod(c, M(m_glbegin), "glbegin", atomtype_gimme, 0);
    class_addmethod(c, M(m_glend), "glend", atomtype_gimme, 0);
    class_addmethod(c, M(m_glfinish), "glfinish", atomtype_gimme, 0);
    class_addmethod(c, M(m_glflush), "glflush", atomtype_gimme, 0);
    // These gimmeback messages put their result in the return atom, as built by set_result.
    class_addmethod(c, M(m_worldtoscreen), "worldtoscreen", atomtype_gimmeback, 0);
    class_addmethod(c, M(m_screentoworld), "screentoworld", atomtype_gimmeback, 0);
    class_addmethod(c, M(m_depthatpixel), "depthatpixel", atomtype_gimmeback, 0);
    sketch_shapes_initclass(c);
    sketch_pixels_initclass(c);
    sketch_glmessages_initclass(c);
    sketch_stroke_initclass(c);
    // s_class is set only after registration; the image and stroke setup run after that.
    class_register(gensym("nobox"), c);
    s_class = c;
    sketch_image_init();
    sketch_stroke_init();
}

// ---- the object ----

t_sketch *sketch_new(t_symbol *, long ac, t_atom *av)
{
    // This requires sketch_init to have run first.
    if (!s_class)
        return nullptr;
    auto *x = static_cast<t_sketch *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    // Missing arguments give 32 by 32; all values are clamped.
    x->width = clamp_size(ac > 0 && av ? atom_getlong(av) : 32);
    x->height = clamp_size(ac > 1 && av ? atom_getlong(av + 1) : 32);
    x->image = nullptr;
    x->context = nullptr;
    x->defaultmode = 0;
    x->depthbuffer = 1;
    // fsaa starts on, so the image is twice the size unless nofsaa is set.
    x->fsaa = 1;
    x->nofsaa = 0;
    x->quality = 0;
    x->colour[0] = x->colour[1] = x->colour[2] = 0;
    x->colour[3] = 1;
    for (int i = 0; i < 3; i++)
        x->pen[i] = x->orient[i] = 0;
    for (long &s : x->slices)
        s = 40;
    x->prim = GL_QUAD_STRIP;
    x->colourmaterial = 1;
    x->shapenormals = 1;
    x->inbracket = 0;
    x->font = ps_geneva;
    x->fontsize = 9;
    x->halign = ps_left;
    x->valign = ps_bottom;
    // Every resource pointer must be null before the rebuild, since release_all frees whatever is
    // non-null.
    x->texmade = 0;
    x->texname = 0;
    x->texwidth = x->texheight = 0;
    x->texbuffer = nullptr;
    x->stroke = nullptr;
    x->textctx = nullptr;
    x->textsurface = nullptr;
    x->memorywritten = 0;
    // The object is returned even if the rebuild failed. Handlers then see a null context through
    // sketch_enforcecontext.
    sketch_rebuild(x);
    return x;
}

void sketch_free(t_sketch *x)
{
    if (x)
        release_all(x);
}

// Supersampling needs fsaa exactly 1 and nofsaa 0; a null object gives 0.
long sketch_supersampling(const t_sketch *x) { return x && x->fsaa == 1 && x->nofsaa == 0; }

void sketch_rebuild(t_sketch *x)
{
    release_all(x);
    // Example: 100 by 50 with supersampling gives a 200 by 100 image.
    long k = sketch_supersampling(x) ? 2 : 1;
    x->image = sketch_native_image_new(x->width * k, x->height * k);
    if (!x->image) {
        x->context = nullptr;
        error("sketch: could not create offscreen");
        return;
    }
    t_sketch_context_request req = {0, nullptr, 0};
    // The depth and quality flags are requested only when the fields equal exactly 1.
    req.flags = (x->depthbuffer == 1 ? SKETCH_REQUEST_DEPTH : 0) | (x->quality == 1 ? SKETCH_REQUEST_QUALITY : 0);
    x->context = sketch_create_context(x->image, &req);
    if (!x->context) {
        error("sketch: could not create context");
        return;
    }
    // A defaultmode other than 1 or 2 falls back to 0.
    apply_default(x, x->defaultmode == 1 || x->defaultmode == 2 ? x->defaultmode : 0);
}

// ---- contexts ----

t_sketch_context *sketch_create_context(t_sketch_native_image *image, t_sketch_context_request *request)
{
    // status is cleared before any failure can return.
    if (request)
        request->status = 0;
    if (!image) {
        error("sketch_create_context: NULL target");
        return nullptr;
    }
    // An image with no pixel data returns null without a message.
    if (!image->data)
        return nullptr;
    // The pixel format is needed only to create the context; it is destroyed on the failure and
    // the success path alike.
    void *pf = sketch_nsglChoosePixelFormat(nullptr);
    void *ctx = pf ? sketch_nsglCreateContext(pf, nullptr) : nullptr;
    if (!ctx)
        error("sketch_create_context: nsglCreateContext failed");
    else {
        sketch_nsglSetOffscreen(ctx, image->width, image->height, image->rowstride, image->data);
        sketch_nsglSetCurrentContext(ctx);
        sketch_nsglUpdateContext(ctx);
        // A context that cannot be made current is destroyed and treated as a failure.
        if (sketch_nsglGetCurrentContext() != ctx) {
            sketch_nsglDestroyContext(ctx);
            ctx = nullptr;
        }
    }
    if (pf)
        sketch_nsglDestroyPixelFormat(pf);
    if (!ctx)
        return nullptr;
    auto *c = static_cast<t_sketch_context *>(sysmem_newptrclear(sizeof(t_sketch_context)));
    // If the record cannot be allocated, the platform context is destroyed so it is not leaked.
    if (!c) {
        sketch_nsglDestroyContext(ctx);
        return nullptr;
    }
    c->platform = ctx;
    c->target = image;
    c->drawable = image;
    c->opaque = request ? request->opaque : nullptr;
    // The new record becomes this thread's current one, matching the platform context made current
    // above.
    tl_current = c;
    return c;
}

void sketch_destroy_context(t_sketch_context *c)
{
    if (!c)
        return;
    // Only this thread's record is cleared; other threads keep their own thread_local pointer.
    if (tl_current == c)
        tl_current = nullptr;
    sketch_nsglDestroyContext(c->platform);
    sysmem_freeptr(c);
}

t_sketch_context *sketch_getcontext_sys(void) { return tl_current; }

void sketch_setcontext_sys(t_sketch_context *c)
{
    // A null c clears the record but leaves the platform's current context as it was.
    tl_current = c;
    if (c && c->platform)
        sketch_nsglSetCurrentContext(c->platform);
}

long sketch_swap_buffers(t_sketch_context *c)
{
    // Returns 1 when the swap was issued, and 0 without a platform context.
    if (!c || !c->platform)
        return 0;
    sketch_nsglSwapBuffers(c->platform);
    return 1;
}

long sketch_update_context(t_sketch_context *c)
{
    if (!c || !c->platform)
        return 0;
    sketch_nsglUpdateContext(c->platform);
    return 1;
}

long sketch_enforcecontext(t_sketch *x)
{
    if (!x->context) {
        // Nothing may draw into another object's image: this thread is left with no context.
        tl_current = nullptr;
        sketch_nsglSetCurrentContext(nullptr);
        return 0;
    }
    // It switches only when the thread record or the platform's current context differs from this
    // object's.
    if (tl_current != x->context || sketch_nsglGetCurrentContext() != x->context->platform)
        sketch_setcontext_sys(x->context);
    // With no GL function table it returns 0, even though the context was made current.
    if (!sketch_gl())
        return 0;
    // Pixel state is synced on every successful enforce, before any GL call from the caller.
    sketch_pixels_sync(x);
    return 1;
}

long sketch_glend(t_sketch *x)
{
    // Even when no context is available, the bracket is marked closed.
    if (!sketch_enforcecontext(x)) {
        x->inbracket = 0;
        return 0;
    }
    const t_sketch_gl *g = sketch_gl();
    if (x->inbracket)
        g->End();
    g->Finish();
    x->inbracket = 0;
    return 1;
}

void sketch_gl_report_error(t_sketch *, const char *label)
{
    const t_sketch_gl *g = sketch_gl();
    if (!g || !sketch_nsglGetCurrentContext())
        return;
    // One error is read per call, so any further recorded errors wait for the next report.
    // Example: label "fog" prints "sketch - fog:: GL Error: Invalid enumeration".
    GLenum e = g->GetError();
    if (e == GL_NO_ERROR)
        return;
    char prefix[256];
    if (label)
        snprintf(prefix, sizeof(prefix), "sketch - %s:", label);
    else
        snprintf(prefix, sizeof(prefix), "sketch: ");
    switch (e) {
    case GL_INVALID_ENUM: error("%s: GL Error: Invalid enumeration", prefix); break;
    case GL_INVALID_VALUE: error("%s: GL Error: Invalid value", prefix); break;
    case GL_INVALID_OPERATION: error("%s: GL Error: Invalid operation", prefix); break;
    case GL_STACK_OVERFLOW: error("%s: GL Error: Stack overflow", prefix); break;
    case GL_STACK_UNDERFLOW: error("%s: GL Error: Stack underflow", prefix); break;
    case GL_OUT_OF_MEMORY: error("%s: GL Error: Out of memory", prefix); break;
    default: error("%s: GL Error: %d, hex %x", prefix, static_cast<int>(e), static_cast<unsigned>(e)); break;
    }
}

namespace {

// Reads the viewport and both matrices of the object's context (made current by the caller).
void read_transform(GLint *vp, double *model, double *proj)
{
    const t_sketch_gl *g = sketch_gl();
    // Both matrices come back as 16 doubles in GL's column order.
    g->GetIntegerv(GL_VIEWPORT, vp);
    g->GetDoublev(GL_MODELVIEW_MATRIX, model);
    g->GetDoublev(GL_PROJECTION_MATRIX, proj);
}

} // namespace

long sketch_doworldtoscreen(t_sketch *x, const double *world, double *screen)
{
    SavedContext keep;
    // The output is zeroed first, so failures leave zeros and return -1.
    screen[0] = screen[1] = screen[2] = 0;
    if (!sketch_enforcecontext(x))
        return -1;
    GLint vp[4];
    double model[16], proj[16], wx, wy, wz;
    read_transform(vp, model, proj);
    if (!sketch_glu_project(world[0], world[1], world[2], model, proj, vp, &wx, &wy, &wz))
        return -1;
    double vh = vp[3];
    // Supersampled results are rounded to whole image pixels and then halved into logical units:
    // wx 101.3 gives trunc(101.8) = 101 and then 50.5.
    if (sketch_supersampling(x)) {
        screen[0] = std::trunc(wx + 0.5) * 0.5;
        screen[1] = std::trunc(vh - wy + 0.5) * 0.5;
    } else {
        screen[0] = wx;
        screen[1] = vh - wy;
    }
    screen[2] = wz;
    return 0;
}

long sketch_doscreentoworld(t_sketch *x, const double *screen, double *world)
{
    SavedContext keep;
    world[0] = world[1] = world[2] = 0;
    if (!sketch_enforcecontext(x))
        return -1;
    GLint vp[4];
    double model[16], proj[16];
    read_transform(vp, model, proj);
    // This is the inverse of sketch_doworldtoscreen: x and y are scaled to image pixels and y is
    // flipped, while z passes through unchanged.
    double k = sketch_supersampling(x) ? 2 : 1, vh = vp[3];
    if (!sketch_glu_unproject(k * screen[0], vh - k * screen[1], screen[2], model, proj, vp, world, world + 1,
                              world + 2)) {
        world[0] = world[1] = world[2] = 0;
        return -1;
    }
    return 0;
}

// The three default messages share apply_default, with modes 0, 1 and 2.
void sketch_default2d(t_sketch *x, t_symbol *, long, t_atom *) { apply_default(x, 0); }
void sketch_default3d(t_sketch *x, t_symbol *, long, t_atom *) { apply_default(x, 1); }
void sketch_ortho3d(t_sketch *x, t_symbol *, long, t_atom *) { apply_default(x, 2); }
