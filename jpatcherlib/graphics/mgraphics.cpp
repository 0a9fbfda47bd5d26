// The drawing object's class, creation, the table of drawing messages with its dispatcher, the
// argument reading and the relative-coordinate conversions.
#include "jpatcherlib/graphics/mgraphics.h"

#include <cstdint>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/mgraphics_internal.h"

// Interned once by intern_symbols when the class is first set up. Code such as named_index
// compares these pointers directly, so they hold the right values only after mgraphics_initclass
// has run.
MgraphicsSymbols g_mgsym;
// Stays null until mgraphics_initclass succeeds. mgraphics_new runs the setup on first use, and it
// returns null if this is still null afterwards.
t_noxclass *g_mgraphics_class = nullptr;

namespace {

// Created with 29 slots in mgraphics_initclass, before build_table runs.
// mgraphics_add_jgraphics_method does nothing while this is null.
t_hashtab *s_methods = nullptr; // jgraphics_methods: name -> t_jgraphics_method_info (never freed)

// Offscreen surfaces are limited like decoded images: 32,768 a side and 2^24 pixels (64 MB).
constexpr long kMaxSide = 32768;
// 2^24 is 16,777,216 pixels, which is 64 MB at four bytes per ARGB pixel. A 4096 x 4096 surface
// sits exactly at the limit and passes. An 8192 x 4096 surface is refused, although both its sides
// are well under 32,768.
constexpr long kMaxPixels = 1L << 24;

// ---- conversions of the table messages' arguments ----

void conv_L(t_mgraphics *x, double *a) { a[0] = mgraphics_length_to_absolute(x, a[0]); }
// Both lengths are scaled in place. In relative mode one unit is half the height, so at height 200
// a length of 1 becomes 100 pixels.
void conv_LL(t_mgraphics *x, double *a)
{
    a[0] = mgraphics_length_to_absolute(x, a[0]);
    a[1] = mgraphics_length_to_absolute(x, a[1]);
}
// Converts the point held at a[0], a[1] in place.
void conv_P(t_mgraphics *x, double *a) { mgraphics_position_to_absolute(x, a, a + 1); }
// A displacement is two lengths, with y negated because relative y grows upward while pixel y
// grows downward. At height 100, (0.5, 0.5) becomes (25, -25).
void conv_D(t_mgraphics *x, double *a)
{
    a[0] = mgraphics_length_to_absolute(x, a[0]);
    a[1] = mgraphics_length_to_absolute(x, -a[1]);
}
// The three control points of curve_to lie at a[0..5], two doubles each, hence the step of 2.
void conv_PPP(t_mgraphics *x, double *a)
{
    for (int i = 0; i < 6; i += 2)
        conv_P(x, a + i);
}
// The three displacements of rel_curve_to, laid out like the points of conv_PPP.
void conv_DDD(t_mgraphics *x, double *a)
{
    for (int i = 0; i < 6; i += 2)
        conv_D(x, a + i);
}
// Converts arc's centre and its radius at a[2]. The two angles at a[3] and a[4] are left as they
// are.
void conv_PL(t_mgraphics *x, double *a)
{
    conv_P(x, a);
    conv_L(x, a + 2);
}
// Converts a point and then two lengths, a[0..3]. For ovalarc's six values, a[4] and a[5] are left
// untouched.
void conv_PLL(t_mgraphics *x, double *a)
{
    conv_P(x, a);
    conv_LL(x, a + 2);
}
// Used for rectangle_rounded: the point, the width and height, and then the two lengths at a[4]
// and a[5].
void conv_PLLLL(t_mgraphics *x, double *a)
{
    conv_PLL(x, a);
    conv_LL(x, a + 4);
}

// ---- handlers of the table messages that read their own atoms ----

void h_show_text(t_mgraphics *x, t_symbol *, long, t_atom *av) { jgraphics_show_text(x->jgraphics, atom_getsym(av)->name); }
// The dispatcher has already checked that at least one atom exists. The first atom is read as a
// symbol, and its name is passed on as the UTF-8 text.
void h_text_path(t_mgraphics *x, t_symbol *, long, t_atom *av) { jgraphics_text_path(x->jgraphics, atom_getsym(av)->name); }

// The six matrix values; the translation counts as two lengths in relative mode.
t_jmatrix matrix_from_args(t_mgraphics *x, t_atom *av)
{
    // The values go through mgraphics_double_from_atom, so non-finite values and values of extreme
    // magnitude arrive as 0.
    double v[6];
    mgraphics_doubles_from_atoms(6, av, v);
    // Only the translation is converted, and it is converted as a length, not as a position. The
    // centre is therefore not taken as the origin: at height 100 a translation of 1 moves by 50
    // pixels.
    if (x->relative_coords) {
        v[4] = mgraphics_length_to_absolute(x, v[4]);
        v[5] = mgraphics_length_to_absolute(x, v[5]);
    }
    t_jmatrix m;
    jgraphics_matrix_init(&m, v[0], v[1], v[2], v[3], v[4], v[5]);
    return m;
}
void h_transform(t_mgraphics *x, t_symbol *, long, t_atom *av)
{
    const t_jmatrix m = matrix_from_args(x, av);
    jgraphics_transform(x->jgraphics, &m);
}
void h_set_matrix(t_mgraphics *x, t_symbol *, long, t_atom *av)
{
    const t_jmatrix m = matrix_from_args(x, av);
    jgraphics_set_matrix(x->jgraphics, &m);
}

void h_set_source(t_mgraphics *x, t_symbol *, long ac, t_atom *av)
{
    // If the atoms give no mgraphics_pattern, or the pattern holds none, the current source stays
    // as it was and no error is posted.
    auto *p = reinterpret_cast<t_mgraphics_pattern *>(mgraphics_atom_instance(ac, av, g_mgsym.mgraphics_pattern));
    if (p && p->pattern)
        jgraphics_set_source(x->jgraphics, p->pattern);
}

void h_set_source_surface(t_mgraphics *x, t_symbol *, long ac, t_atom *av)
{
    // image.used counts the atoms the image argument took up. The optional offsets are the atoms
    // after those.
    const MgraphicsImageArg image(ac, av);
    if (image.surface) {
        // The offsets are read plainly and never converted.
        const long used = image.used;
        // A missing offset is 0. With ac 3 and used 1, ox is av[1] and oy is av[2]. The offsets
        // are read with atom_getfloat directly, so they skip mgraphics_double_from_atom's
        // screening.
        const double ox = used < ac ? atom_getfloat(av + used) : 0.;
        const double oy = used + 1 < ac ? atom_getfloat(av + used + 1) : 0.;
        jgraphics_set_source_surface(x->jgraphics, image.surface, ox, oy);
    }
}

// "butt"/"miter" 0, "round" 1, "square"/"bevel" 2, any other symbol 0.
long named_index(t_symbol *s, t_symbol *one, t_symbol *two)
{
    // Compares interned symbol pointers. For set_line_join, "bevel" gives 2 and "round" gives 1,
    // while "miter" falls to the default 0.
    return s == one ? 1 : s == two ? 2 : 0;
}
void h_set_line_cap(t_mgraphics *x, t_symbol *, long, t_atom *av)
{
    jgraphics_set_line_cap(x->jgraphics, named_index(atom_getsym(av), g_mgsym.round, g_mgsym.square));
}
void h_set_line_join(t_mgraphics *x, t_symbol *, long, t_atom *av)
{
    jgraphics_set_line_join(x->jgraphics, named_index(atom_getsym(av), g_mgsym.round, g_mgsym.bevel));
}

// Calls the drawing function through the signature of its argument count.
void call_drawfn(t_mgraphics_drawfn fn, t_jgraphics *g, long k, const double *a)
{
    using F0 = void (*)(t_jgraphics *);
    using F1 = void (*)(t_jgraphics *, double);
    using F2 = void (*)(t_jgraphics *, double, double);
    using F3 = void (*)(t_jgraphics *, double, double, double);
    using F4 = void (*)(t_jgraphics *, double, double, double, double);
    using F5 = void (*)(t_jgraphics *, double, double, double, double, double);
    using F6 = void (*)(t_jgraphics *, double, double, double, double, double, double);
    // The dispatcher clamps k to 0..6. Each function is called back through the signature that
    // matches its row's count, so a row's count must equal the number of double parameters its
    // function takes after the context.
    switch (k) {
    case 0: reinterpret_cast<F0>(fn)(g); break;
    case 1: reinterpret_cast<F1>(fn)(g, a[0]); break;
    case 2: reinterpret_cast<F2>(fn)(g, a[0], a[1]); break;
    case 3: reinterpret_cast<F3>(fn)(g, a[0], a[1], a[2]); break;
    case 4: reinterpret_cast<F4>(fn)(g, a[0], a[1], a[2], a[3]); break;
    case 5: reinterpret_cast<F5>(fn)(g, a[0], a[1], a[2], a[3], a[4]); break;
    case 6: reinterpret_cast<F6>(fn)(g, a[0], a[1], a[2], a[3], a[4], a[5]); break;
    default: break;
    }
}

// Erases the function's type so that rows of differing signatures fit one array. call_drawfn
// restores the type from the row's count.
template <typename F> t_mgraphics_drawfn D(F f) { return reinterpret_cast<t_mgraphics_drawfn>(f); }

// The 47 table messages.
void build_table(t_noxclass *c)
{
    // Each row sets either fn or handler. convert goes only with fn, because handlers read and
    // convert their own atoms. count is the minimum number of atoms, and autofill asks the
    // dispatcher to fill after drawing.
    struct Row {
        const char *name;
        t_mgraphics_drawfn fn;
        t_mgraphics_convertfn convert;
        t_mgraphics_handlerfn handler;
        long count;
        long autofill;
    };
    // scale and rotate have no converter, so their values are used in relative mode as given.
    // set_source_surface needs one atom but may read more.
    const Row rows[] = {
        // path construction
        {"new_path", D(jgraphics_new_path), nullptr, nullptr, 0, 0},
        {"close_path", D(jgraphics_close_path), nullptr, nullptr, 0, 0},
        {"path_roundcorners", D(jgraphics_path_roundcorners), conv_L, nullptr, 1, 0},
        {"move_to", D(jgraphics_move_to), conv_P, nullptr, 2, 0},
        {"rel_move_to", D(jgraphics_rel_move_to), conv_D, nullptr, 2, 0},
        {"line_to", D(jgraphics_line_to), conv_P, nullptr, 2, 0},
        {"rel_line_to", D(jgraphics_rel_line_to), conv_D, nullptr, 2, 0},
        {"curve_to", D(jgraphics_curve_to), conv_PPP, nullptr, 6, 0},
        {"rel_curve_to", D(jgraphics_rel_curve_to), conv_DDD, nullptr, 6, 0},
        {"arc", D(jgraphics_arc), conv_PL, nullptr, 5, 0},
        {"arc_negative", D(jgraphics_arc_negative), conv_PL, nullptr, 5, 0},
        {"ovalarc", D(jgraphics_ovalarc), conv_PLL, nullptr, 6, 0},
        {"rectangle", D(jgraphics_rectangle), conv_PLL, nullptr, 4, 1},
        {"rectangle_rounded", D(jgraphics_rectangle_rounded), conv_PLLLL, nullptr, 6, 1},
        {"ellipse", D(jgraphics_ellipse), conv_PLL, nullptr, 4, 1},
        // text
        {"set_font_size", D(jgraphics_set_font_size), nullptr, nullptr, 1, 0},
        {"show_text", nullptr, nullptr, h_show_text, 1, 0},
        {"text_path", nullptr, nullptr, h_text_path, 1, 0},
        // transform and state
        {"translate", D(jgraphics_translate), conv_LL, nullptr, 2, 0},
        {"scale", D(jgraphics_scale), nullptr, nullptr, 2, 0},
        {"rotate", D(jgraphics_rotate), nullptr, nullptr, 1, 0},
        {"transform", nullptr, nullptr, h_transform, 6, 0},
        {"set_matrix", nullptr, nullptr, h_set_matrix, 6, 0},
        {"identity_matrix", D(jgraphics_identity_matrix), nullptr, nullptr, 0, 0},
        {"save", D(jgraphics_save), nullptr, nullptr, 0, 0},
        {"restore", D(jgraphics_restore), nullptr, nullptr, 0, 0},
        {"push_group", D(jgraphics_push_group), nullptr, nullptr, 0, 0},
        {"pop_group_to_source", D(jgraphics_pop_group_to_source), nullptr, nullptr, 0, 0},
        // source
        {"set_source_rgba", D(jgraphics_set_source_rgba), nullptr, nullptr, 4, 0},
        {"set_source_rgb", D(jgraphics_set_source_rgb), nullptr, nullptr, 3, 0},
        {"set_source", nullptr, nullptr, h_set_source, 1, 0},
        {"set_source_surface", nullptr, nullptr, h_set_source_surface, 1, 0},
        {"scale_source_rgba", D(jgraphics_scale_source_rgba), nullptr, nullptr, 4, 0},
        {"translate_source_rgba", D(jgraphics_translate_source_rgba), nullptr, nullptr, 4, 0},
        // lines
        {"set_line_width", D(jgraphics_set_line_width), conv_L, nullptr, 1, 0},
        {"set_line_cap", nullptr, nullptr, h_set_line_cap, 1, 0},
        {"set_line_join", nullptr, nullptr, h_set_line_join, 1, 0},
        // fill, stroke and paint
        {"fill", D(jgraphics_fill), nullptr, nullptr, 0, 0},
        {"fill_preserve", D(jgraphics_fill_preserve), nullptr, nullptr, 0, 0},
        {"stroke", D(jgraphics_stroke), nullptr, nullptr, 0, 0},
        {"stroke_preserve", D(jgraphics_stroke_preserve), nullptr, nullptr, 0, 0},
        {"paint", D(jgraphics_paint), nullptr, nullptr, 0, 0},
        {"fill_with_alpha", D(jgraphics_fill_with_alpha), nullptr, nullptr, 1, 0},
        {"fill_preserve_with_alpha", D(jgraphics_fill_preserve_with_alpha), nullptr, nullptr, 1, 0},
        {"stroke_with_alpha", D(jgraphics_stroke_with_alpha), nullptr, nullptr, 1, 0},
        {"stroke_preserve_with_alpha", D(jgraphics_stroke_preserve_with_alpha), nullptr, nullptr, 1, 0},
        {"paint_with_alpha", D(jgraphics_paint_with_alpha), nullptr, nullptr, 1, 0},
    };
    // Each row goes into s_methods and becomes a class method under its name. Every such method
    // routes to mgraphics_call_jgraphics_method, which looks the row up again by the message's
    // symbol.
    for (const Row &r : rows)
        mgraphics_add_jgraphics_method(c, r.fn, r.convert, r.handler, r.name, r.count, r.autofill);
}

// Any first atom that is not an object clears the pointer. The context held before is not
// destroyed here.
t_noxerr jgraphics_attr_set(t_mgraphics *x, void *, long ac, t_atom *av)
{
    // Set from code by the owner: a context pointer, or nothing.
    x->jgraphics = ac > 0 && av && atom_gettype(av) == atomtype_obj ? reinterpret_cast<t_jgraphics *>(atom_getobj(av))
                                                                   : nullptr;
    return NOX_ERR_NONE;
}

// The "init" message reverses mgraphics_new's defaults of autosketch 1 and autopaint 0.
void m_init(t_mgraphics *x)
{
    x->autosketch = 0;
    x->autopaint = 1;
}

void intern_symbols()
{
    const char *names[] = {"atomarray", "butt", "round", "square", "miter", "bevel", "bold", "italic",
                           "none", "repeat", "reflect", "pad", "solid", "surface", "linear", "radial",
                           "get_image_surface", "sketch_image", "mgraphics_pattern", "mgraphics_path",
                           "mgraphics_svg", "quiver", "nobox", "qvr_matrix"};
    // Names and slots pair up by position. The static_assert checks only that the counts match, so
    // the order of the two lists must be kept in step by hand.
    t_symbol **slots[] = {&g_mgsym.atomarray, &g_mgsym.butt, &g_mgsym.round, &g_mgsym.square, &g_mgsym.miter,
                          &g_mgsym.bevel, &g_mgsym.bold, &g_mgsym.italic, &g_mgsym.none, &g_mgsym.repeat,
                          &g_mgsym.reflect, &g_mgsym.pad, &g_mgsym.solid, &g_mgsym.surface, &g_mgsym.linear,
                          &g_mgsym.radial, &g_mgsym.get_image_surface, &g_mgsym.sketch_image,
                          &g_mgsym.mgraphics_pattern, &g_mgsym.mgraphics_path, &g_mgsym.mgraphics_svg,
                          &g_mgsym.quiver, &g_mgsym.nobox, &g_mgsym.qvr_matrix};
    static_assert(sizeof names / sizeof *names == sizeof slots / sizeof *slots, "one slot a name");
    for (size_t i = 0; i < sizeof names / sizeof *names; i++)
        *slots[i] = gensym(names[i]);
}

} // namespace

// ---- argument reading ----

double mgraphics_double_from_atom(const t_atom *a)
{
    const double v = atom_getfloat(a);
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // e is the 11-bit biased exponent. Zero, subnormals, NaN and infinities all have e of 0 or
    // 2047, and so does anything below 2^-1021 or at least 2^1023 in magnitude; all of these
    // become 0. For example, 1e308 has e 2046 and becomes 0, while 1e300 passes. Any value that
    // passes still has a finite double.
    const unsigned e = static_cast<unsigned>((bits >> 52) & 0x7ff);
    return e <= 1 || e >= 2046 ? 0. : v;
}

// The caller must supply count atoms and room for count doubles in out.
void mgraphics_doubles_from_atoms(long count, const t_atom *av, double *out)
{
    for (long i = 0; i < count; i++)
        out[i] = mgraphics_double_from_atom(av + i);
}

// v holds defaults, and only the first min(ac, n) are overwritten. With n 4 and ac 2, v[2] and
// v[3] keep their defaults.
void mgraphics_doubles_over_defaults(long ac, const t_atom *av, long n, double *v)
{
    if (av && ac > 0)
        mgraphics_doubles_from_atoms(ac < n ? ac : n, av, v);
}

t_noxerr mgraphics_answer_name(t_atom *rv, bool has, long value, t_symbol *const *names, long count)
{
    if (!rv)
        return NOX_ERR_GENERIC;
    // names[0] is the answer whenever has is false or value falls outside 0..count-1, so count
    // must be at least 1.
    atom_setsym(rv, names[has && value >= 0 && value < count ? value : 0]);
    return NOX_ERR_NONE;
}

void mgraphics_answer_floats(t_atom *rv, long n, const double *v)
{
    if (!rv)
        return;
    // Room for six values only, so n must not exceed 6. The answer is a new atomarray object
    // placed in rv.
    t_atom a[6];
    for (long i = 0; i < n; i++)
        atom_setfloat(a + i, v[i]);
    atom_setobj(rv, atomarray_new(n, a));
}

// ---- relative coordinates ----

bool mgraphics_converts(const t_mgraphics *x)
{
    // Both sides must be positive. With a zero side, for instance a box-bound object whose size
    // has not been set, every conversion passes values through unchanged.
    return x->relative_coords && x->size[0] > 0 && x->size[1] > 0;
}

void mgraphics_position_to_absolute(const t_mgraphics *x, double *px, double *py)
{
    if (!mgraphics_converts(x))
        return;
    // Relative y runs from 1 at the top to -1 at the bottom, and x runs from -a to a. Take w 200
    // and h 100, so a is 2. Then x -2, 0 and 2 map to 0, 100 and 200, and y 1 and -1 map to 0 and
    // 100.
    const double w = static_cast<double>(x->size[0]), h = static_cast<double>(x->size[1]), a = w / h;
    *px = (a + *px) * w / (2. * a);
    *py = h * (1. - *py) * 0.5;
}

double mgraphics_length_to_absolute(const t_mgraphics *x, double l)
{
    // A length is scaled by half the height on both axes, so circles stay round. At h 100, 0.5
    // becomes 25.
    return mgraphics_converts(x) ? static_cast<double>(x->size[1]) * l * 0.5 : l;
}

void mgraphics_point_to_relative(const t_mgraphics *x, double *px, double *py)
{
    if (!mgraphics_converts(x))
        return;
    // The inverse of mgraphics_position_to_absolute. At w 200 and h 100, the point (100, 0)
    // becomes (0, 1).
    const double w = static_cast<double>(x->size[0]), h = static_cast<double>(x->size[1]), a = w / h;
    *px = *px * (2. * a) / w - a;
    *py = -(*py * 2. / h - 1.);
}

double mgraphics_translation_to_relative(const t_mgraphics *x, double t)
{
    // The inverse of mgraphics_length_to_absolute. At h 100, 25 becomes 0.5.
    return mgraphics_converts(x) ? t * 2. / static_cast<double>(x->size[1]) : t;
}

// The free conversions of one value. They share the guard: with a zero side the value passes.
double mgraphics_convert_horz_to_absolute(t_mgraphics *x, double v)
{
    // The position conversion works on both coordinates, so a dummy y is passed and only x is
    // returned.
    double y = 0.;
    mgraphics_position_to_absolute(x, &v, &y);
    return v;
}
double mgraphics_convert_vert_to_absolute(t_mgraphics *x, double v)
{
    double h = 0.;
    mgraphics_position_to_absolute(x, &h, &v);
    return v;
}
double mgraphics_convert_scale_to_absolute(t_mgraphics *x, double v) { return mgraphics_length_to_absolute(x, v); }
double mgraphics_convert_vertscale_to_absolute(t_mgraphics *x, double v)
{
    // Unlike the scale conversion, this one flips the sign, because relative y points up. At h
    // 100, 1 becomes -50.
    return mgraphics_converts(x) ? v * static_cast<double>(x->size[1]) * -0.5 : v;
}
double mgraphics_convert_absolute_to_scale(t_mgraphics *x, double v) { return mgraphics_translation_to_relative(x, v); }
double mgraphics_convert_horz_to_relative(t_mgraphics *x, double v)
{
    double y = 0.;
    mgraphics_point_to_relative(x, &v, &y);
    return v;
}
double mgraphics_convert_vert_to_relative(t_mgraphics *x, double v)
{
    double h = 0.;
    mgraphics_point_to_relative(x, &h, &v);
    return v;
}
double mgraphics_convert_scale_to_relative(t_mgraphics *x, double v) { return mgraphics_translation_to_relative(x, v); }

// ---- the method table ----

void mgraphics_add_jgraphics_method(t_noxclass *c, t_mgraphics_drawfn fn, t_mgraphics_convertfn convert,
                                    t_mgraphics_handlerfn handler, const char *name, long argcount, long autofill)
{
    // Before mgraphics_initclass has created the table, nothing is stored.
    if (!s_methods || !name)
        return;
    // The info is allocated here and kept by the table. It is a plain struct stored behind a
    // t_object pointer.
    auto *info = new t_jgraphics_method_info{gensym(name), fn, convert, handler, argcount, autofill};
    hashtab_storeflags(s_methods, info->name, reinterpret_cast<t_object *>(info), HASHTAB_FLAG_NOMETHODS);
    // With no class, the row is only entered in the table and gets no message of its own.
    if (c)
        class_addmethod(c, MG_METHOD(mgraphics_call_jgraphics_method), name, atomtype_gimme, 0);
}

t_jgraphics_method_info *mgraphics_lookup_jgraphics_method_info(t_symbol *name)
{
    t_object *o = nullptr;
    // Answers null for a null name, before the table exists, or for a name that was never added.
    if (!s_methods || !name || hashtab_lookup(s_methods, name, &o) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_jgraphics_method_info *>(o);
}

long mgraphics_jgraphics_method_info_cmp(t_jgraphics_method_info *info, t_symbol *name)
{
    // Answers 1 only when the info's interned symbol is the very same pointer as name.
    return info && info->name == name ? 1 : 0;
}

void mgraphics_call_jgraphics_method(t_mgraphics *x, t_symbol *s, long ac, t_atom *av)
{
    t_jgraphics_method_info *info = mgraphics_lookup_jgraphics_method_info(s);
    if (!info) {
        error("mgraphics: %s is an unrecognized method", s ? s->name : "");
        return;
    }
    // argcount is a minimum. The fn path ignores extra atoms, so "move_to 1 2 3" moves to (1, 2).
    if (ac < info->argcount || (info->argcount > 0 && !av)) {
        error("mgraphics: not enough arguments for %s", s->name);
        return;
    }
    if (!x->jgraphics) {
        error("mgraphics: no jgraphics context");
        return;
    }
    if (info->handler) {
        info->handler(x, s, ac, av);
    } else if (info->fn) {
        double a[6];
        // The clamp keeps the read inside the six-slot buffer whatever count a row was given.
        const long k = info->argcount < 0 ? 0 : info->argcount > 6 ? 6 : info->argcount;
        mgraphics_doubles_from_atoms(k, av, a);
        // Converters run only in relative mode. Each one also passes values through unchanged
        // while a side is zero.
        if (info->convert && x->relative_coords)
            info->convert(x, a);
        call_drawfn(info->fn, x->jgraphics, k, a);
    }
    // Needs both the row's flag and the object's attribute. Only rectangle, rectangle_rounded and
    // ellipse set the flag, and the fill follows their path.
    if (info->autofill && x->autofill)
        jgraphics_fill(x->jgraphics);
}

// ---- creation ----

t_mgraphics *mgraphics_new(t_symbol *, long ac, t_atom *av)
{
    if (!g_mgraphics_class)
        mgraphics_initclass();
    if (!g_mgraphics_class)
        return nullptr;
    auto *x = static_cast<t_mgraphics *>(object_alloc(g_mgraphics_class));
    if (!x)
        return nullptr;
    // The reverse of the defaults that the "init" message sets.
    x->autosketch = 1;
    x->autopaint = 0;
    x->autofill = 0;
    x->relative_coords = 0;
    x->jgraphics = nullptr;
    x->box = nullptr;
    x->size[0] = x->size[1] = 0;
    // An object argument makes the object box-bound. It gets no surface, its size stays 0 until
    // the size attribute is set, and its context comes later through the jgraphics attribute.
    if (ac > 0 && av && atom_gettype(av) == atomtype_obj) {
        x->box = static_cast<t_object *>(atom_getobj(av));
        return x;
    }
    // The default is 64 x 64. One number gives a square, and sides below 1 become 1: "300" gives
    // 300 x 300, and "0 -5" gives 1 x 1.
    long w = 64, h = 64;
    if (ac > 0 && av) {
        w = static_cast<long>(atom_getlong(av));
        h = ac > 1 ? static_cast<long>(atom_getlong(av + 1)) : w;
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
    }
    // The side checks come first, so the product is taken only when both sides are at most 32,768
    // and it fits in 2^30. A refused object is still returned but has no context, so each drawing
    // message reports that.
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        error("mgraphics: no surface of %ld x %ld (at most %ld a side and %ld pixels)", w, h, kMaxSide, kMaxPixels);
        return x;
    }
    // If surface creation fails, the object keeps no context and a size of 0.
    if (t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, w, h)) {
        x->jgraphics = jgraphics_create(s);
        jgraphics_surface_destroy(s); // the context holds its own reference
        x->size[0] = w;
        x->size[1] = h;
    }
    return x;
}

void mgraphics_free(t_mgraphics *x)
{
    // A box-bound object leaves its context to the box. Otherwise the context it holds is
    // destroyed.
    if (!x->box && x->jgraphics)
        jgraphics_destroy(x->jgraphics);
    x->jgraphics = nullptr;
}

void mgraphics_initclass(void)
{
    // Also reached from mgraphics_new, so a second call returns at once.
    if (g_mgraphics_class)
        return;
    // Symbols are interned first, because the table handlers compare against them.
    intern_symbols();
    t_noxclass *c = class_new("mgraphics", MG_METHOD(mgraphics_new), MG_METHOD(mgraphics_free), sizeof(t_mgraphics),
                              nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    class_obexoffset_set(c, offsetof(t_mgraphics, obex));
    t_symbol *longsym = gensym("long");
    const struct {
        const char *name;
        size_t offset;
    } longs[] = {{"autosketch", offsetof(t_mgraphics, autosketch)},
                 {"autopaint", offsetof(t_mgraphics, autopaint)},
                 {"autofill", offsetof(t_mgraphics, autofill)},
                 {"relative_coords", offsetof(t_mgraphics, relative_coords)}};
    // These attributes read and write the struct fields directly, so the dispatcher sees changes
    // at once.
    for (const auto &l : longs)
        if (t_object *a = attr_offset_new(l.name, longsym, 0, nullptr, nullptr, static_cast<long>(l.offset)))
            class_addattr(c, a);
    // Setting the size turns on relative conversion for a box-bound object.
    if (t_object *a = attr_offset_array_new("size", longsym, 2, 0, nullptr, nullptr, 0,
                                            static_cast<long>(offsetof(t_mgraphics, size))))
        class_addattr(c, a);
    // The context pointer is hidden from the user's get and set, and it is written through
    // jgraphics_attr_set.
    if (t_object *a = attr_offset_new("jgraphics", gensym("object"), ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER,
                                      nullptr, MG_METHOD(jgraphics_attr_set),
                                      static_cast<long>(offsetof(t_mgraphics, jgraphics))))
        class_addattr(c, a);
    class_addmethod(c, MG_METHOD(m_init), "init", 0);
    // The table must exist before build_table adds rows to it.
    s_methods = hashtab_new(29);
    build_table(c);
    mgraphics_direct_addmethods(c);
    class_register(g_mgsym.nobox, c);
    g_mgraphics_class = c;
    mgraphics_wrappers_initclass();
}
