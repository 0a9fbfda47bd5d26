// The wrapper objects mgraphics_pattern, mgraphics_path and mgraphics_svg: one drawing-interface
// value each, owned and destroyed with the wrapper, so that message-only clients can keep them,
// pass them back and free them.
#include <cstring>

#include "core/files/locatefile.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/mgraphics_internal.h"

// Each class pointer stays null until mgraphics_wrappers_initclass registers its class; until then
// the creation functions return null.
t_noxclass *g_mgraphics_pattern_class = nullptr;
t_noxclass *g_mgraphics_path_class = nullptr;
t_noxclass *g_mgraphics_svg_class = nullptr;

namespace {

// The file name is copied into this buffer, and a longer name is cut to 2047 characters.
constexpr size_t kNameBuffer = 2048;

// ---- pattern messages ----

void p_add_color_stop_rgba(t_mgraphics_pattern *x, t_symbol *, long ac, t_atom *av)
{
    // An empty wrapper or no atoms add no stop. The fifth number defaults to 1, so four numbers
    // give an opaque stop.
    if (!x->pattern || ac < 1 || !av)
        return;
    double v[5] = {0., 0., 0., 0., 1.};
    mgraphics_doubles_over_defaults(ac, av, 5, v);
    jgraphics_pattern_add_color_stop_rgba(x->pattern, v[0], v[1], v[2], v[3], v[4]);
}

// get_type and get_extend: the first name, replaced by the name of the pattern's value.
t_noxerr answer_name(t_mgraphics_pattern *x, t_atom *rv, long (*get)(t_jpattern *), t_symbol *const names[4])
{
    // An empty wrapper answers the first name: "solid" for type, "none" for extend.
    return mgraphics_answer_name(rv, x->pattern != nullptr, x->pattern ? get(x->pattern) : 0, names, 4);
}

t_noxerr p_get_type(t_mgraphics_pattern *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // The index is the pattern's type value: 0 solid, 1 surface, 2 linear, 3 radial.
    t_symbol *const names[4] = {g_mgsym.solid, g_mgsym.surface, g_mgsym.linear, g_mgsym.radial};
    return answer_name(x, rv, jgraphics_pattern_get_type, names);
}

t_noxerr p_get_extend(t_mgraphics_pattern *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    t_symbol *const names[4] = {g_mgsym.none, g_mgsym.repeat, g_mgsym.reflect, g_mgsym.pad};
    return answer_name(x, rv, jgraphics_pattern_get_extend, names);
}

void p_set_extend(t_mgraphics_pattern *x, t_symbol *, long ac, t_atom *av)
{
    if (!x->pattern || ac < 1 || !av)
        return;
    t_symbol *s = atom_getsym(av);
    // The codes follow p_get_extend's table, so get_extend answers the word that set_extend was
    // given. "none" and any unknown word give 0; "reflect" gives 2.
    const long e = s == g_mgsym.repeat ? 1 : s == g_mgsym.reflect ? 2 : s == g_mgsym.pad ? 3 : 0;
    jgraphics_pattern_set_extend(x->pattern, e);
}

void p_set_matrix(t_mgraphics_pattern *x, t_symbol *, long ac, t_atom *av)
{
    if (!x->pattern)
        return;
    // Missing numbers keep the identity, in the order get_matrix answers; "set_matrix 2" only sets
    // xx to 2.
    double v[6] = {1., 0., 0., 1., 0., 0.};
    mgraphics_doubles_over_defaults(ac, av, 6, v);
    t_jmatrix m;
    jgraphics_matrix_init(&m, v[0], v[1], v[2], v[3], v[4], v[5]);
    jgraphics_pattern_set_matrix(x->pattern, &m);
}

t_noxerr p_get_matrix(t_mgraphics_pattern *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // An empty wrapper answers the identity.
    t_jmatrix m;
    // The identity is set first, so an empty wrapper answers 1 0 0 1 0 0.
    jgraphics_matrix_init_identity(&m);
    if (x->pattern)
        jgraphics_pattern_get_matrix(x->pattern, &m);
    // Answered unconverted: a pattern has no drawing object whose size relative coordinates could
    // use.
    const double v[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    mgraphics_answer_floats(rv, 6, v);
    return NOX_ERR_NONE;
}

void p_translate(t_mgraphics_pattern *x, t_symbol *, long ac, t_atom *av)
{
    double v[2] = {0., 0.};
    mgraphics_doubles_over_defaults(ac, av, 2, v);
    if (x->pattern)
        jgraphics_pattern_translate(x->pattern, v[0], v[1]);
}

void p_scale(t_mgraphics_pattern *x, t_symbol *, long ac, t_atom *av)
{
    // Defaults of 1 leave a missing axis unchanged, so "scale 2" stretches only x.
    double v[2] = {1., 1.};
    mgraphics_doubles_over_defaults(ac, av, 2, v);
    if (x->pattern)
        jgraphics_pattern_scale(x->pattern, v[0], v[1]);
}

void p_rotate(t_mgraphics_pattern *x, t_symbol *, long ac, t_atom *av)
{
    double v[1] = {0.};
    mgraphics_doubles_over_defaults(ac, av, 1, v);
    if (x->pattern)
        jgraphics_pattern_rotate(x->pattern, v[0]);
}

void p_identity_matrix(t_mgraphics_pattern *x, t_symbol *, long, t_atom *)
{
    if (x->pattern)
        jgraphics_pattern_identity_matrix(x->pattern);
}

t_jsurface *p_get_surface_private(t_mgraphics_pattern *x)
{
    // Private accessor for the surface of a surface pattern, or null for an empty wrapper.
    return x->pattern ? jgraphics_pattern_get_surface(x->pattern) : nullptr;
}

// ---- SVG ----

// The size is the drawing's: no one sets it.
t_noxerr svg_size_set(t_mgraphics_svg *, void *, long, t_atom *)
{
    // Rejects every write to the size attribute.
    return NOX_ERR_GENERIC;
}

bool is_svg_text(const char *text)
{
    // Any of these three substrings marks the argument as XML text; any other string is taken as a
    // file name.
    return std::strstr(text, "<svg") || std::strstr(text, "<SVG") || std::strstr(text, "</");
}

} // namespace

// ---- creation and freeing ----

void *mgraphics_pattern_new(t_symbol *, long, t_atom *)
{
    // Arguments are ignored, and the result is an empty wrapper.
    return g_mgraphics_pattern_class ? mgraphics_pattern_new_cant(nullptr) : nullptr;
}

void *mgraphics_pattern_new_cant(t_jpattern *pattern)
{
    return mgraphics_pattern_wrap(pattern);
}

t_mgraphics_pattern *mgraphics_pattern_wrap(t_jpattern *pattern)
{
    // object_alloc makes the object without running the creation function, so the wrapper's field
    // is set here.
    auto *x = g_mgraphics_pattern_class ? static_cast<t_mgraphics_pattern *>(object_alloc(g_mgraphics_pattern_class))
                                        : nullptr;
    if (!x) {
        // When no wrapper can be made, the pattern is destroyed here, so a caller never has to
        // clean up after a failed wrap.
        if (pattern)
            jgraphics_pattern_destroy(pattern);
        return nullptr;
    }
    x->pattern = pattern;
    return x;
}

void mgraphics_pattern_free(t_mgraphics_pattern *x)
{
    if (x->pattern)
        jgraphics_pattern_destroy(x->pattern);
    // Cleared after destroying so the freed pattern is not reachable through the wrapper.
    x->pattern = nullptr;
}

void *mgraphics_path_new(t_symbol *, long, t_atom *)
{
    return g_mgraphics_path_class ? mgraphics_path_new_cant(nullptr) : nullptr;
}

void *mgraphics_path_new_cant(t_jpath *path)
{
    return mgraphics_path_wrap(path);
}

t_mgraphics_path *mgraphics_path_wrap(t_jpath *path)
{
    auto *x = g_mgraphics_path_class ? static_cast<t_mgraphics_path *>(object_alloc(g_mgraphics_path_class)) : nullptr;
    if (!x) {
        jgraphics_path_destroy(path);
        return nullptr;
    }
    x->path = path;
    return x;
}

void mgraphics_path_free(t_mgraphics_path *x)
{
    if (x->path)
        jgraphics_path_destroy(x->path);
    x->path = nullptr;
}

void *mgraphics_svg_new(t_symbol *, long ac, t_atom *av)
{
    if (!g_mgraphics_svg_class)
        return nullptr;
    auto *x = static_cast<t_mgraphics_svg *>(object_alloc(g_mgraphics_svg_class));
    if (!x)
        return nullptr;
    x->svg = nullptr;
    x->loaded = 0;
    // Without atoms the wrapper stays empty, with loaded at 0.
    if (ac < 1 || !av)
        return x;
    // Only the first atom is read, as a symbol; later atoms are ignored.
    const char *text = atom_getsym(av)->name;
    if (is_svg_text(text)) {
        x->svg = jsvg_create_from_xmlstring(text);
        if (!x->svg)
            error("could not create svg object from XML string");
    } else {
        char name[kNameBuffer];
        // strncpy does not terminate a string that fills the buffer, so the last byte is set to 0
        // explicitly.
        std::strncpy(name, text, sizeof name - 1);
        name[sizeof name - 1] = 0;
        short path = 0;
        uint32_t type = 0;
        // A non-zero result means the file was not found. Otherwise path and type were filled in,
        // and the drawing is loaded from name in that path.
        if (locatefile_extended(name, &path, &type, nullptr, 0)) {
            error("could not locate svg file: %s", text);
        } else {
            x->svg = jsvg_create_from_file(name, path);
            if (!x->svg)
                error("could not create svg object for file: %s", text);
        }
    }
    // loaded mirrors whether a drawing exists, for text and file loads alike; the "loaded"
    // attribute reads this field.
    x->loaded = x->svg ? 1 : 0;
    return x;
}

void mgraphics_svg_free(t_mgraphics_svg *x)
{
    if (x->svg)
        jsvg_destroy(x->svg);
    x->svg = nullptr;
}

t_noxerr mgraphics_svg_size_get(t_mgraphics_svg *x, void *, long *ac, t_atom **av)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    double w = 0., h = 0.;
    if (x->svg)
        jsvg_get_size(x->svg, &w, &h);
    // When the caller supplies atoms, at most two are filled and *ac is reduced to the count
    // written, so a one-atom buffer receives only the width.
    if (*ac > 0 && *av) {
        // The caller's atoms: never more reported than were handed over.
        atom_setfloat(*av, w);
        if (*ac >= 2) {
            atom_setfloat(*av + 1, h);
            *ac = 2;
        } else {
            *ac = 1;
        }
        return NOX_ERR_NONE;
    }
    char alloc = 0;
    // Otherwise two atoms are allocated through atom_alloc_array, and any failure is reported as
    // out of memory.
    if (atom_alloc_array(2, ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    atom_setfloat(*av, w);
    atom_setfloat(*av + 1, h);
    *ac = 2;
    return NOX_ERR_NONE;
}

void mgraphics_wrappers_initclass()
{
    // Registration runs once; the pattern class pointer is the guard.
    if (g_mgraphics_pattern_class)
        return;
    t_symbol *nobox = gensym("nobox");
    t_noxclass *c = class_new("mgraphics_pattern", MG_METHOD(mgraphics_pattern_new), MG_METHOD(mgraphics_pattern_free),
                              sizeof(t_mgraphics_pattern), nullptr, atomtype_gimme, 0);
    if (c) {
        class_addmethod(c, MG_METHOD(p_add_color_stop_rgba), "add_color_stop_rgba", atomtype_gimme, 0);
        class_addmethod(c, MG_METHOD(p_get_type), "get_type", atomtype_gimmeback, 0);
        class_addmethod(c, MG_METHOD(p_set_extend), "set_extend", atomtype_gimme, 0);
        class_addmethod(c, MG_METHOD(p_get_extend), "get_extend", atomtype_gimmeback, 0);
        class_addmethod(c, MG_METHOD(p_set_matrix), "set_matrix", atomtype_gimme, 0);
        class_addmethod(c, MG_METHOD(p_get_matrix), "get_matrix", atomtype_gimmeback, 0);
        class_addmethod(c, MG_METHOD(p_translate), "translate", atomtype_gimme, 0);
        class_addmethod(c, MG_METHOD(p_scale), "scale", atomtype_gimme, 0);
        class_addmethod(c, MG_METHOD(p_rotate), "rotate", atomtype_gimme, 0);
        class_addmethod(c, MG_METHOD(p_identity_matrix), "identity_matrix", atomtype_gimme, 0);
        class_addmethod(c, MG_METHOD(p_get_surface_private), "get_surface_private", atomtype_private, 0);
        class_register(nobox, c);
        g_mgraphics_pattern_class = c;
    }
    // The path class has no messages; its wrappers only carry paths between copy_path and
    // append_path.
    c = class_new("mgraphics_path", MG_METHOD(mgraphics_path_new), MG_METHOD(mgraphics_path_free),
                  sizeof(t_mgraphics_path), nullptr, atomtype_gimme, 0);
    if (c) {
        class_register(nobox, c);
        g_mgraphics_path_class = c;
    }
    c = class_new("mgraphics_svg", MG_METHOD(mgraphics_svg_new), MG_METHOD(mgraphics_svg_free),
                  sizeof(t_mgraphics_svg), nullptr, atomtype_gimme, 0);
    if (c) {
        // "loaded" is read straight from the struct field at its offset.
        if (t_object *a = attr_offset_new("loaded", gensym("long"), 0, nullptr, nullptr,
                                          static_cast<long>(offsetof(t_mgraphics_svg, loaded))))
            class_addattr(c, a);
        // "size" reports two float64 values through the getter; its setter rejects every write.
        if (t_object *a = attr_offset_array_new("size", gensym("float64"), 2, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                                MG_METHOD(mgraphics_svg_size_get), MG_METHOD(svg_size_set), 0, 0))
            class_addattr(c, a);
        class_register(nobox, c);
        g_mgraphics_svg_class = c;
    }
}
