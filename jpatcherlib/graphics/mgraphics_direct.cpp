// The drawing object's direct messages: those that read their own atoms, answer values, make
// patterns and paths, draw images and SVG drawings; and the image arguments they share.
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/mgraphics_internal.h"
#include "jpatcherlib/model/jbox.h"

namespace {

// The most font names getfontlist answers; a list of 700 installed fonts is cut to its first 512.
constexpr long kMaxFonts = 512;

// The font source shared by every drawing object in the process; tests swap it through
// mgraphics_set_fontlist_function.
t_mgraphics_fontlistfn s_fontlist = jfont_getfontlist;

// An answer that is a new object: handed over in the result atom, or freed when there is none
// (nobody else would ever free it).
void answer_object(t_atom *rv, t_object *o)
{
    // With no object there is nothing to hand over, and the result atom is left untouched.
    if (!o)
        return;
    if (rv)
        atom_setobj(rv, o);
    else
        object_free(o);
}

void m_redraw(t_mgraphics *x)
{
    // Only a box can be asked to repaint; any other bound object has nothing to redraw.
    if (x->box && class_is_ui(object_class(x->box)))
        jbox_redraw(reinterpret_cast<t_jbox *>(x->box));
}

// Reads the font name from the first atom and up to two style words after it; without a context or
// a name the message is ignored.
void m_select_font_face(t_mgraphics *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || !av || !x->jgraphics)
        return;
    long slant = 0, weight = 0;
    // The second atom sets at most one flag, because both flags are assigned from it: "italic"
    // gives slant 1, "bold" gives weight 1, and any other word leaves both at 0.
    if (ac > 1) {
        t_symbol *s = atom_getsym(av + 1);
        slant = s == g_mgsym.italic;
        weight = s == g_mgsym.bold;
    }
    // The third atom can only turn on the flag the second did not, so "italic bold" and "bold
    // italic" both give slant 1 and weight 1.
    if (ac > 2) {
        t_symbol *s = atom_getsym(av + 2);
        if (s == g_mgsym.italic)
            slant = 1;
        else if (s == g_mgsym.bold)
            weight = 1;
    }
    jgraphics_select_font_face(x->jgraphics, atom_getsym(av)->name, slant, weight);
}

t_noxerr m_font_extents(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    if (!x->jgraphics)
        return NOX_ERR_GENERIC;
    t_jgraphics_font_extents e;
    jgraphics_font_extents(x->jgraphics, &e);
    // Ascent, descent and height are answered in the context's units; they are not converted to
    // relative coordinates even in relative mode.
    const double v[3] = {e.ascent, e.descent, e.height};
    mgraphics_answer_floats(rv, 3, v);
    return NOX_ERR_NONE;
}

t_noxerr m_text_measure(t_mgraphics *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    if (ac < 1 || !av || !x->jgraphics)
        return NOX_ERR_GENERIC;
    double v[2] = {0., 0.};
    // The width and height of the first atom's text, answered in context units with no relative
    // conversion.
    jgraphics_text_measure(x->jgraphics, atom_getsym(av)->name, v, v + 1);
    mgraphics_answer_floats(rv, 2, v);
    return NOX_ERR_NONE;
}

t_noxerr m_getfontlist(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    long count = 0;
    t_symbol **names = nullptr;
    // A non-zero error from the font source is returned unchanged, after freeing any list it still
    // handed back.
    const long err = s_fontlist(&count, &names);
    if (err) {
        if (names)
            sysmem_freeptr(names);
        return err;
    }
    // A successful call that yields no names is still a failure: the list is freed and an error is
    // posted on the object.
    if (count <= 0 || !names) {
        if (names)
            sysmem_freeptr(names);
        object_error(x, "no fonts available");
        return NOX_ERR_GENERIC;
    }
    const long n = count < kMaxFonts ? count : kMaxFonts;
    // Without a result atom the names are only freed. If the atom buffer cannot be allocated,
    // nothing is answered and the call still returns success.
    if (rv) {
        auto *a = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
        if (a) {
            for (long i = 0; i < n; i++)
                atom_setsym(a + i, names[i] ? names[i] : gensym(""));
            atom_setobj(rv, atomarray_new(n, a));
            sysmem_freeptr(a);
        }
    }
    sysmem_freeptr(names);
    return NOX_ERR_NONE;
}

t_noxerr m_copy_path(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // The copied path goes into a new wrapper that the client then owns; without a result atom,
    // answer_object frees it at once. With no context nothing is answered, yet success is
    // returned.
    if (x->jgraphics)
        answer_object(rv, reinterpret_cast<t_object *>(mgraphics_path_wrap(jgraphics_copy_path(x->jgraphics))));
    return NOX_ERR_NONE;
}

void m_append_path(t_mgraphics *x, t_symbol *, long ac, t_atom *av)
{
    // Only a first atom that is an mgraphics_path wrapper holding a path is appended; any other
    // argument is ignored without an error.
    auto *p = reinterpret_cast<t_mgraphics_path *>(mgraphics_atom_instance(ac, av, g_mgsym.mgraphics_path));
    if (x->jgraphics && p && p->path)
        jgraphics_append_path(x->jgraphics, p->path);
}

t_noxerr m_get_current_point(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    if (!x->jgraphics)
        return NOX_ERR_GENERIC;
    double v[2] = {0., 0.};
    jgraphics_get_current_point(x->jgraphics, v, v + 1);
    // The context's point is converted back so the client reads it in the same system it draws in.
    mgraphics_point_to_relative(x, v, v + 1);
    mgraphics_answer_floats(rv, 2, v);
    return NOX_ERR_NONE;
}

t_noxerr m_get_matrix(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    if (!x->jgraphics)
        return NOX_ERR_GENERIC;
    t_jmatrix m;
    jgraphics_get_matrix(x->jgraphics, &m);
    // The four linear terms have no unit and are answered as they are; only the translation x0 y0
    // is converted to relative.
    const double v[6] = {m.xx, m.yx, m.xy, m.yy, mgraphics_translation_to_relative(x, m.x0),
                         mgraphics_translation_to_relative(x, m.y0)};
    mgraphics_answer_floats(rv, 6, v);
    return NOX_ERR_NONE;
}

// user_to_device and device_to_user: the point x y of the atoms (a position in relative mode,
// as in_fill reads it), transformed, then converted back.
t_noxerr transform_point(t_mgraphics *x, long ac, t_atom *av, t_atom *rv, void (*fn)(t_jgraphics *, double *, double *))
{
    if (!x->jgraphics)
        return NOX_ERR_GENERIC;
    double v[2] = {0., 0.};
    // Missing coordinates stay 0. In relative mode, 0 0 is the centre of the drawing area.
    mgraphics_doubles_over_defaults(ac, av, 2, v);
    mgraphics_position_to_absolute(x, v, v + 1);
    // The transform rewrites v in place before the result is converted back to relative.
    fn(x->jgraphics, v, v + 1);
    mgraphics_point_to_relative(x, v, v + 1);
    mgraphics_answer_floats(rv, 2, v);
    return NOX_ERR_NONE;
}

t_noxerr m_user_to_device(t_mgraphics *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return transform_point(x, ac, av, rv, jgraphics_user_to_device);
}

t_noxerr m_device_to_user(t_mgraphics *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return transform_point(x, ac, av, rv, jgraphics_device_to_user);
}

t_jsurface *m_get_surface_private(t_mgraphics *x)
{
    // Registered as private: it answers the context's target surface directly, or null when no
    // context is set.
    return x->jgraphics ? jgraphics_get_target(x->jgraphics) : nullptr;
}

// A new pattern answered in its wrapper (none: no answer).
t_noxerr answer_pattern(t_atom *rv, t_jpattern *p)
{
    // A null pattern answers nothing, and success is still returned.
    if (p)
        answer_object(rv, reinterpret_cast<t_object *>(mgraphics_pattern_wrap(p)));
    return NOX_ERR_NONE;
}

t_noxerr m_pop_group(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // Without a context the group is not popped, and nothing is answered.
    return answer_pattern(rv, x->jgraphics ? jgraphics_pop_group(x->jgraphics) : nullptr);
}

// get_line_cap and get_line_join: the first name, replaced by the name of the context's value.
t_noxerr answer_name(t_mgraphics *x, t_atom *rv, long (*get)(t_jgraphics *), t_symbol *const names[3])
{
    // Without a context the first name is answered: "butt" for cap, "miter" for join. A value
    // outside 0 to 2 also answers the first name.
    return mgraphics_answer_name(rv, x->jgraphics != nullptr, x->jgraphics ? get(x->jgraphics) : 0, names, 3);
}

t_noxerr m_get_line_cap(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // The index is the context's value: 0 butt, 1 round, 2 square.
    t_symbol *const names[3] = {g_mgsym.butt, g_mgsym.round, g_mgsym.square};
    return answer_name(x, rv, jgraphics_get_line_cap, names);
}

t_noxerr m_get_line_join(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    t_symbol *const names[3] = {g_mgsym.miter, g_mgsym.round, g_mgsym.bevel};
    return answer_name(x, rv, jgraphics_get_line_join, names);
}

t_noxerr m_get_line_width(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    if (!x->jgraphics)
        return NOX_ERR_GENERIC;
    // The width is answered in context units, unconverted even in relative mode.
    if (rv)
        atom_setfloat(rv, jgraphics_get_line_width(x->jgraphics));
    return NOX_ERR_NONE;
}

// ---- patterns ----

t_noxerr m_pattern_create_rgba(t_mgraphics *, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    // No atoms make no pattern. Alpha defaults to 1, so "1 0 0" answers an opaque red.
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    double v[4] = {0., 0., 0., 1.};
    mgraphics_doubles_over_defaults(ac, av, 4, v);
    return answer_pattern(rv, jgraphics_pattern_create_rgba(v[0], v[1], v[2], v[3]));
}

t_noxerr m_pattern_create_linear(t_mgraphics *, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    // The four numbers go to the pattern as given; the object is not used, so relative_coords does
    // not apply to them.
    double v[4] = {0., 0., 0., 0.};
    mgraphics_doubles_over_defaults(ac, av, 4, v);
    return answer_pattern(rv, jgraphics_pattern_create_linear(v[0], v[1], v[2], v[3]));
}

t_noxerr m_pattern_create_radial(t_mgraphics *, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    // Six numbers, each missing one read as 0, passed through without coordinate conversion.
    double v[6] = {0., 0., 0., 0., 0., 0.};
    mgraphics_doubles_over_defaults(ac, av, 6, v);
    return answer_pattern(rv, jgraphics_pattern_create_radial(v[0], v[1], v[2], v[3], v[4], v[5]));
}

t_noxerr m_pattern_create_for_surface(t_mgraphics *, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    // The image's temporary object, if any, lives until this function returns, which covers the
    // pattern's creation.
    const MgraphicsImageArg image(ac, av);
    if (image.surface)
        answer_pattern(rv, jgraphics_pattern_create_for_surface(image.surface)); // it holds its own reference
    return NOX_ERR_NONE;
}

// ---- images and SVG ----

void m_image_surface_draw(t_mgraphics *x, t_symbol *, long ac, t_atom *av)
{
    if (!x->jgraphics)
        return;
    const MgraphicsImageArg image(ac, av);
    if (t_jsurface *s = image.surface) {
        // Counted from the image: image sx sy sw sh dx dy dw dh.
        const long n = ac - image.used + 1;
        t_atom *rest = av + image.used;
        double src[4] = {0., 0., static_cast<double>(jgraphics_image_surface_get_width(s)),
                         static_cast<double>(jgraphics_image_surface_get_height(s))};
        // With fewer than four source numbers, the whole image at the origin is the source.
        if (n >= 5)
            mgraphics_doubles_from_atoms(4, rest, src);
        // The destination defaults to the source rectangle, so "img 0 0 10 10" draws that region
        // at the same place and size.
        double dst[4] = {src[0], src[1], src[2], src[3]};
        if (n >= 9)
            mgraphics_doubles_from_atoms(4, rest + 4, dst);
        // Only the destination is converted: its corner as a position and its width and height as
        // lengths. The source stays in image pixels.
        if (x->relative_coords) {
            mgraphics_position_to_absolute(x, dst, dst + 1);
            dst[2] = mgraphics_length_to_absolute(x, dst[2]);
            dst[3] = mgraphics_length_to_absolute(x, dst[3]);
        }
        const t_rect sr = {src[0], src[1], src[2], src[3]}, dr = {dst[0], dst[1], dst[2], dst[3]};
        jgraphics_image_surface_draw(x->jgraphics, s, sr, dr);
    }
}

void m_image_surface_draw_fast(t_mgraphics *x, t_symbol *, long ac, t_atom *av)
{
    if (!x->jgraphics)
        return;
    const MgraphicsImageArg image(ac, av);
    // Only the image is read; any numbers after it are ignored.
    if (image.surface)
        jgraphics_image_surface_draw_fast(x->jgraphics, image.surface);
}

void m_svg_render(t_mgraphics *x, t_symbol *, long ac, t_atom *av)
{
    if (!x->jgraphics || ac < 1 || !av)
        return;
    // An object atom must be an mgraphics_svg wrapper holding a drawing; any other object draws
    // nothing.
    if (atom_gettype(av) == atomtype_obj) {
        auto *svg = reinterpret_cast<t_mgraphics_svg *>(mgraphics_atom_instance(ac, av, g_mgsym.mgraphics_svg));
        if (svg && svg->svg)
            jsvg_render(svg->svg, x->jgraphics);
        return;
    }
    // SVG text or a file name: a temporary wrapper made as its creation does.
    auto *svg = static_cast<t_mgraphics_svg *>(mgraphics_svg_new(g_mgsym.mgraphics_svg, ac, av));
    if (!svg)
        return;
    if (svg->svg)
        jsvg_render(svg->svg, x->jgraphics);
    object_free(svg);
}

t_noxerr m_in_fill(t_mgraphics *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    // Fewer than two atoms post an error even when there is no context.
    if (ac < 2 || !av) {
        error("mgraphics: in_fill needs x and y args");
        return NOX_ERR_GENERIC;
    }
    if (!x->jgraphics)
        return NOX_ERR_GENERIC;
    double v[2];
    // Both values come straight from the atoms, because two are guaranteed here; transform_point
    // instead reads over defaults.
    mgraphics_doubles_from_atoms(2, av, v);
    mgraphics_position_to_absolute(x, v, v + 1);
    // The point is tested in context units after conversion, and the result is answered as a long.
    const long in = jgraphics_in_fill(x->jgraphics, v[0], v[1]);
    if (rv)
        atom_setlong(rv, in);
    return NOX_ERR_NONE;
}

t_noxerr m_fill_extents(t_mgraphics *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    if (!x->jgraphics)
        return NOX_ERR_GENERIC;
    double v[4] = {0., 0., 0., 0.};
    // Both corners are converted to relative as separate points.
    jgraphics_fill_extents(x->jgraphics, v, v + 1, v + 2, v + 3);
    mgraphics_point_to_relative(x, v, v + 1);
    mgraphics_point_to_relative(x, v + 2, v + 3);
    mgraphics_answer_floats(rv, 4, v);
    return NOX_ERR_NONE;
}

} // namespace

void mgraphics_set_fontlist_function(t_mgraphics_fontlistfn fn)
{
    // Null restores the library font list, so a test can undo its replacement.
    s_fontlist = fn ? fn : jfont_getfontlist;
}

t_object *mgraphics_atom_instance(long ac, const t_atom *av, t_symbol *classname)
{
    // Only the first atom is examined, and it must hold an object.
    if (ac < 1 || !av || atom_gettype(av) != atomtype_obj)
        return nullptr;
    t_object *o = static_cast<t_object *>(atom_getobj(av));
    // The class is checked by its name symbol; an object of any other class yields null.
    return o && object_classname(o) == classname ? o : nullptr;
}

t_jsurface *mgraphics_image_surface_from_args(long ac, t_atom *av, t_object **temp, long *used)
{
    *temp = nullptr;
    *used = 0;
    if (ac < 1 || !av)
        return nullptr;
    long skip = 0;
    t_object *o = nullptr;
    if (atom_gettype(av) == atomtype_sym) {
        // A "qvr_matrix" prefix is skipped and the next atom names the image. On its own, the
        // prefix yields null with used left at 0.
        if (atom_getsym(av) == g_mgsym.qvr_matrix) {
            skip = 1;
            if (ac < 2)
                return nullptr;
        }
        t_symbol *name = atom_getsym(av + skip);
        // A matrix registered under the name in the "quiver" space is used directly and is not
        // owned here.
        o = static_cast<t_object *>(object_findregistered(g_mgsym.quiver, name));
        if (!o) {
            t_atom a;
            atom_setsym(&a, name);
            // Otherwise a sketch_image is made to load a file of that name. It is recorded in temp
            // even if it fails to give a surface, so the caller can always free it.
            o = static_cast<t_object *>(object_new_typed(g_mgsym.nobox, g_mgsym.sketch_image, 1, &a));
            *temp = o;
        }
    } else if (atom_gettype(av) == atomtype_obj) {
        o = static_cast<t_object *>(atom_getobj(av));
    }
    *used = skip + 1;
    if (!o)
        return nullptr;
    // The surface is asked of the object, so one from a temporary is used only while temp lives,
    // as MgraphicsImageArg arranges.
    return static_cast<t_jsurface *>(object_method(o, g_mgsym.get_image_surface));
}

void mgraphics_direct_addmethods(t_noxclass *c)
{
    class_addmethod(c, MG_METHOD(m_redraw), "redraw", 0);
    class_addmethod(c, MG_METHOD(m_select_font_face), "select_font_face", atomtype_gimme, 0);
    const struct {
        const char *name;
        method fn;
    } answers[] = {
        {"font_extents", MG_METHOD(m_font_extents)},
        {"text_measure", MG_METHOD(m_text_measure)},
        {"getfontlist", MG_METHOD(m_getfontlist)},
        {"copy_path", MG_METHOD(m_copy_path)},
        {"get_current_point", MG_METHOD(m_get_current_point)},
        {"get_matrix", MG_METHOD(m_get_matrix)},
        {"user_to_device", MG_METHOD(m_user_to_device)},
        {"device_to_user", MG_METHOD(m_device_to_user)},
        {"pop_group", MG_METHOD(m_pop_group)},
        {"get_line_cap", MG_METHOD(m_get_line_cap)},
        {"get_line_join", MG_METHOD(m_get_line_join)},
        {"get_line_width", MG_METHOD(m_get_line_width)},
        {"pattern_create_rgba", MG_METHOD(m_pattern_create_rgba)},
        {"pattern_create_linear", MG_METHOD(m_pattern_create_linear)},
        {"pattern_create_radial", MG_METHOD(m_pattern_create_radial)},
        {"pattern_create_for_surface", MG_METHOD(m_pattern_create_for_surface)},
        {"in_fill", MG_METHOD(m_in_fill)},
        {"fill_extents", MG_METHOD(m_fill_extents)},
    };
    // Every answering message is bound as gimmeback, so the dispatcher passes a result atom as the
    // last argument.
    for (const auto &a : answers)
        class_addmethod(c, a.fn, a.name, atomtype_gimmeback, 0);
    class_addmethod(c, MG_METHOD(m_append_path), "append_path", atomtype_gimme, 0);
    class_addmethod(c, MG_METHOD(m_image_surface_draw), "image_surface_draw", atomtype_gimme, 0);
    class_addmethod(c, MG_METHOD(m_image_surface_draw_fast), "image_surface_draw_fast", atomtype_gimme, 0);
    class_addmethod(c, MG_METHOD(m_svg_render), "svg_render", atomtype_gimme, 0);
    // Bound as private, so it is reached through object_method rather than sent as a client
    // message.
    class_addmethod(c, MG_METHOD(m_get_surface_private), "get_surface_private", atomtype_private, 0);
}
