// The drawing test box: its messages, the user and pattern matrices, the background pattern, reading
// an image or SVG file, and painting.
#include "jpatcherlib/graphics/jgraphics_tester.h"

#include <ctype.h>
#include <math.h>
#include <string.h>

#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

// Converts any function pointer to the kernel's method type through a plain function-pointer type,
// so each handler keeps its own signature and is called with the arguments its registration
// declares.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

using X = t_jgraphics_tester;

// The registered class; jgraphics_tester_initclass sets it once and returns early while it is
// non-null.
t_noxclass *s_class = nullptr;

constexpr long kBoxFlags = 329;
constexpr long kClassFlags = 0x100000;

// Reads argument i as a float, or gives missing when the message is shorter; setpattern and
// addcolorstop get their defaults this way, e.g. "setpattern 1 0 0" has alpha 1.
double arg(long ac, t_atom *av, long i, double missing) { return i < ac ? atom_getfloat(av + i) : missing; }

void redraw(X *x) { jbox_redraw(&x->box); }

void destroy_pattern(X *x)
{
    if (x->pattern)
        jgraphics_pattern_destroy(x->pattern);
    // Clearing the pointer lets rebuild_gradient and tester_free call this again without
    // destroying the same pattern twice.
    x->pattern = nullptr;
}

// Makes the gradient again from the stored values and stops; fewer than two stops leave none.
// Answers whether a pattern was made.
bool rebuild_gradient(X *x)
{
    destroy_pattern(x);
    if (x->nstops < 2)
        return false;
    x->pattern = x->radial ? jgraphics_pattern_create_radial(x->x1, x->y1, x->r1, x->x2, x->y2, x->r2)
                           : jgraphics_pattern_create_linear(x->x1, x->y1, x->x2, x->y2);
    if (!x->pattern)
        return false;
    // Stops are added in the order they arrived, each read as offset, then r, g, b, a.
    for (long i = 0; i < x->nstops; i++)
        jgraphics_pattern_add_color_stop_rgba(x->pattern, x->stops[i][0], x->stops[i][1], x->stops[i][2],
                                              x->stops[i][3], x->stops[i][4]);
    return true;
}

// ---- messages ----

void *m_int(X *x, t_atom_long n)
{
    // Indices outside 0..29 give null, so the current snippet stays and nothing is redrawn.
    if (t_jgraphics_tester_painter p = jgraphics_tester_snippet(static_cast<long>(n))) {
        x->snippet = p;
        redraw(x);
    }
    return nullptr;
}

void *m_paintmeth(X *x, t_symbol *s)
{
    // Any symbol other than "rectangle" clears the snippet, leaving only the background pattern to
    // paint.
    x->snippet = s == S("rectangle") ? jgraphics_tester_snippet(0) : nullptr;
    redraw(x);
    return nullptr;
}

void *m_settext(X *x, t_symbol *s)
{
    x->text = s;
    redraw(x);
    return nullptr;
}

template <int N> void *m_param(X *x, double v)
{
    // The value is only stored; this message does not redraw.
    x->param[N] = v;
    return nullptr;
}

void *m_autoscale(X *x, t_atom_long v)
{
    x->autoscale = v;
    redraw(x);
    return nullptr;
}

void *m_setmouse(X *x, t_atom_long v)
{
    x->cursor = static_cast<long>(v);
    return nullptr;
}

void *m_size(X *x, double w, double h)
{
    jbox_set_size(&x->box.b_ob, w, h);
    return nullptr;
}

// The user matrix (`matrix`) and the pattern matrix (`patternmatrix`) take the same messages.
template <t_jmatrix X::*Matrix> void *m_identity(X *x)
{
    // The member pointer picks the matrix at compile time, so one body serves both the user
    // messages and the pattern messages registered in jgraphics_tester_initclass.
    jgraphics_matrix_init_identity(&(x->*Matrix));
    redraw(x);
    return nullptr;
}

template <t_jmatrix X::*Matrix> void *m_translate(X *x, double tx, double ty)
{
    jgraphics_matrix_translate(&(x->*Matrix), tx, ty);
    redraw(x);
    return nullptr;
}

template <t_jmatrix X::*Matrix> void *m_scale(X *x, double sx, double sy)
{
    jgraphics_matrix_scale(&(x->*Matrix), sx, sy);
    redraw(x);
    return nullptr;
}

// Turns by the angle in degrees about (cx, cy).
void *m_rotate(X *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1)
        return nullptr;
    // Degrees become radians, e.g. 90 gives pi/2; a missing centre defaults to (0, 0), a plain
    // turn about the origin.
    const double a = arg(ac, av, 0, 0) * M_PI / 180., cx = arg(ac, av, 1, 0), cy = arg(ac, av, 2, 0);
    // The two opposite translations around the rotation move the pivot to (cx, cy); without them
    // the turn would be about the box's origin.
    jgraphics_matrix_translate(&x->matrix, -cx, -cy);
    jgraphics_matrix_rotate(&x->matrix, a);
    jgraphics_matrix_translate(&x->matrix, cx, cy);
    redraw(x);
    return nullptr;
}

void *m_patternrotate(X *x, double degrees)
{
    // Unlike rotate, this takes no centre and turns the pattern about its origin.
    jgraphics_matrix_rotate(&x->patternmatrix, degrees * M_PI / 180.);
    redraw(x);
    return nullptr;
}

void *m_setpattern(X *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return nullptr;
    // The old pattern goes before the first atom is examined, so an unknown kind leaves the box
    // with no background at all.
    destroy_pattern(x);
    const long type = atom_gettype(av);
    // A number first means a solid colour: missing components are 0 and a missing alpha is 1; the
    // stored gradient geometry and stops are untouched.
    if (type == atomtype_float || type == atomtype_long) {
        x->pattern = jgraphics_pattern_create_rgba(arg(ac, av, 0, 0), arg(ac, av, 1, 0), arg(ac, av, 2, 0),
                                                   arg(ac, av, 3, 1));
        redraw(x);
        return nullptr;
    }
    t_symbol *kind = atom_getsym(av);
    if (kind == S("linear")) {
        x->radial = 0;
        x->x1 = arg(ac, av, 1, 0);
        x->y1 = arg(ac, av, 2, 0);
        x->x2 = arg(ac, av, 3, 0);
        x->y2 = arg(ac, av, 4, 0);
    } else if (kind == S("radial")) {
        x->radial = 1;
        x->x1 = arg(ac, av, 1, 0);
        x->y1 = arg(ac, av, 2, 0);
        // A missing radius defaults to 1, not 0.
        x->r1 = arg(ac, av, 3, 1);
        x->x2 = arg(ac, av, 4, 0);
        x->y2 = arg(ac, av, 5, 0);
        x->r2 = arg(ac, av, 6, 1);
    } else {
        redraw(x);
        return nullptr;
    }
    // The geometry stays stored even with fewer than two stops; a later addcolorstop that brings
    // the count to two builds the gradient from it.
    if (rebuild_gradient(x))
        redraw(x);
    return nullptr;
}

void *m_addcolorstop(X *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return nullptr;
    // The array grows by one row of five doubles per stop; if the resize fails, the old array and
    // count are kept and the message does nothing.
    auto *grown = static_cast<double(*)[5]>(
        sysmem_resizeptr(x->stops, (x->nstops + 1) * static_cast<long>(sizeof(double[5]))));
    if (!grown)
        return nullptr;
    x->stops = grown;
    double *s = x->stops[x->nstops++];
    s[0] = arg(ac, av, 0, 0);
    s[1] = arg(ac, av, 1, 0);
    s[2] = arg(ac, av, 2, 0);
    s[3] = arg(ac, av, 3, 0);
    // Offset and colour default to 0 and alpha to 1, so "addcolorstop 0.5" adds opaque black at
    // the middle.
    s[4] = arg(ac, av, 4, 1);
    if (rebuild_gradient(x))
        redraw(x);
    return nullptr;
}

void *m_clearcolorstops(X *x)
{
    if (x->stops)
        sysmem_freeptr(x->stops);
    x->stops = nullptr;
    x->nstops = 0;
    // With the count now zero this only removes the pattern; the box is not redrawn here.
    rebuild_gradient(x);
    return nullptr;
}

void *read_deferred(X *x, t_symbol *, short ac, t_atom *av)
{
    // The deferred call carries at most the one symbol atom; with none, doread opens the dialog.
    jgraphics_tester_doread(x, ac > 0 ? atom_getsym(av) : nullptr);
    return nullptr;
}

void *m_read(X *x, t_symbol *, long ac, t_atom *av)
{
    t_atom a;
    // Only a leading symbol is passed on; a number or an empty message defers with no arguments,
    // which leads to the open dialog.
    if (ac > 0 && atom_gettype(av) == atomtype_sym) {
        atom_setsym(&a, atom_getsym(av));
        defer_low(x, M(read_deferred), nullptr, 1, &a);
    } else {
        defer_low(x, M(read_deferred), nullptr, 0, nullptr);
    }
    return nullptr;
}

// Adapters that give the public painters the snippet signature, so doread can store them in
// x->snippet.
void svg_painter(X *x, t_jgraphics *g, double w, double h) { jgraphics_tester_svg(x, g, w, h); }
void image_painter(X *x, t_jgraphics *g, double w, double h) { jgraphics_tester_image(x, g, w, h); }

void *m_paint(X *x, t_object *view)
{
    // The view answers "getjgraphics" with its context while it paints.
    auto *g = view ? static_cast<t_jgraphics *>(object_method(view, S("getjgraphics"))) : nullptr;
    if (!g)
        return nullptr;
    // Zeroed so that a view that fills in no rectangle gives a 0 x 0 drawing.
    t_rect r = {0, 0, 0, 0};
    jbox_get_rect_for_view(&x->box.b_ob, view, &r);
    jgraphics_tester_draw(x, g, r.width, r.height);
    return nullptr;
}

void *m_mouseenter(X *x, t_object *view)
{
    // A cursor of 0 or more is a standard cursor type and -2 builds a custom one; any other
    // negative value, including the -1 from tester_new, leaves the cursor alone.
    if (x->cursor >= 0) {
        jmouse_setcursor(view, &x->box.b_ob, static_cast<t_jmouse_cursortype>(x->cursor));
    } else if (x->cursor == -2) {
        // A 32 x 32 half-transparent red disc of radius 15 outlined in black; the hotspot (16, 16)
        // is its centre.
        t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 32, 32);
        if (!s)
            return nullptr;
        t_jgraphics *g = jgraphics_create(s);
        jgraphics_arc(g, 16, 16, 15, 0, 2 * M_PI);
        jgraphics_set_source_rgba(g, 0.8, 0.1, 0.1, 0.5);
        jgraphics_fill_preserve(g);
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        jgraphics_set_line_width(g, 1);
        jgraphics_stroke(g);
        jgraphics_destroy(g);
        jmouse_setcursor_surface(view, &x->box.b_ob, s, 16, 16);
        // The surface is destroyed here, right after it is handed to jmouse_setcursor_surface.
        jgraphics_surface_destroy(s);
    }
    return nullptr;
}

void *tester_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<X *>(jbox_alloc(s_class, kBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    // -1 makes mouseenter do nothing until setmouse gives another value.
    x->cursor = -1;
    x->snippet = nullptr;
    jgraphics_matrix_init_identity(&x->matrix);
    jgraphics_matrix_init_identity(&x->patternmatrix);
    // The same text text_of falls back to when a box has none.
    x->text = S("testing the textlayout stuff");
    return jbox_endnew(&x->box, argc, argv);
}

void tester_free(X *x)
{
    jbox_free(&x->box);
    destroy_pattern(x);
    if (x->image)
        jgraphics_surface_destroy(x->image);
    if (x->svg)
        jsvg_destroy(x->svg);
    if (x->stops)
        sysmem_freeptr(x->stops);
    x->image = nullptr;
    x->svg = nullptr;
    x->stops = nullptr;
}

bool ends_with_svg(const char *name)
{
    const size_t n = strlen(name);
    // A name needs at least one character before ".svg": "a.svg" matches, ".svg" does not.
    if (n < 5)
        return false;
    const char *e = name + n - 4;
    // Letters compare case-insensitively, so "MAP.SVG" also matches.
    return e[0] == '.' && tolower(e[1]) == 's' && tolower(e[2]) == 'v' && tolower(e[3]) == 'g';
}

} // namespace

void jgraphics_tester_initclass(void)
{
    // Calls after the first return here, so the class is registered once.
    if (s_class)
        return;
    t_noxclass *c = class_new("jgraphics_tester", M(tester_new), M(tester_free), sizeof(X), nullptr,
                              atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, kClassFlags);
    // The default 128 x 128 matches the size the header gives for the reference pictures.
    class_attr_addattr_parse(c, S("patching_rect"), "default", _sym_float64, 0, "0. 0. 128. 128.");
    class_addmethod(c, M(m_int), "int", atomtype_long, 0);
    class_addmethod(c, M(m_paintmeth), "paintmeth", atomtype_sym, 0);
    class_addmethod(c, M(m_settext), "settext", atomtype_sym, 0);
    class_addmethod(c, M(m_param<0>), "param1", atomtype_float, 0);
    class_addmethod(c, M(m_param<1>), "param2", atomtype_float, 0);
    class_addmethod(c, M(m_param<2>), "param3", atomtype_float, 0);
    class_addmethod(c, M(m_param<3>), "param4", atomtype_float, 0);
    class_addmethod(c, M(m_autoscale), "autoscale", atomtype_long, 0);
    class_addmethod(c, M(m_setmouse), "setmouse", atomtype_long, 0);
    class_addmethod(c, M(m_size), "size", atomtype_float, atomtype_float, 0);
    class_addmethod(c, M(m_identity<&X::matrix>), "identity", 0);
    class_addmethod(c, M(m_translate<&X::matrix>), "translate", atomtype_float, atomtype_float, 0);
    class_addmethod(c, M(m_scale<&X::matrix>), "scale", atomtype_float, atomtype_float, 0);
    class_addmethod(c, M(m_rotate), "rotate", atomtype_gimme, 0);
    class_addmethod(c, M(m_identity<&X::patternmatrix>), "patternidentity", 0);
    class_addmethod(c, M(m_translate<&X::patternmatrix>), "patterntranslate", atomtype_float, atomtype_float, 0);
    class_addmethod(c, M(m_scale<&X::patternmatrix>), "patternscale", atomtype_float, atomtype_float, 0);
    class_addmethod(c, M(m_patternrotate), "patternrotate", atomtype_float, 0);
    class_addmethod(c, M(m_setpattern), "setpattern", atomtype_gimme, 0);
    class_addmethod(c, M(m_addcolorstop), "addcolorstop", atomtype_gimme, 0);
    class_addmethod(c, M(m_clearcolorstops), "clearcolorstops", 0);
    class_addmethod(c, M(m_read), "read", atomtype_gimme, 0);
    // Both are private: the view sends them while painting and on mouse entry, not a patch
    // message.
    class_addmethod(c, M(m_paint), "paint", atomtype_private, 0);
    class_addmethod(c, M(m_mouseenter), "mouseenter", atomtype_private, 0);
    class_register(_sym_box, c);
    s_class = c;
}

void jgraphics_tester_draw(t_jgraphics_tester *x, t_jgraphics *g, double w, double h)
{
    if (!x || !g)
        return;
    jgraphics_save(g);
    // The user matrix (after a scale to the box with autoscale), in the box's own space.
    t_jmatrix m = x->matrix, current;
    // With autoscale the user matrix is combined with a scale by the box's size and the snippet is
    // told the box is 1 x 1, so snippets that call unit add no second scale.
    if (x->autoscale) {
        t_jmatrix s;
        jgraphics_matrix_init_scale(&s, w, h);
        jgraphics_matrix_multiply(&m, &s, &x->matrix);
    }
    jgraphics_get_matrix(g, &current);
    // Combining with the context's current matrix keeps the box's placement in the view; setting m
    // alone would discard it.
    jgraphics_matrix_multiply(&m, &m, &current);
    jgraphics_set_matrix(g, &m);
    // The pattern fills the whole clip under the user matrix, and patternmatrix is applied again
    // on every paint, so pattern messages show at the next redraw.
    if (x->pattern) {
        jgraphics_pattern_set_matrix(x->pattern, &x->patternmatrix);
        jgraphics_set_source(g, x->pattern);
        jgraphics_paint(g);
    }
    if (x->snippet) {
        // Every snippet starts from opaque black; the save and restore around all of this keep its
        // matrix, source and line settings out of the view's later drawing.
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        if (x->autoscale)
            x->snippet(x, g, 1, 1);
        else
            x->snippet(x, g, w, h);
    }
    jgraphics_restore(g);
}

void jgraphics_tester_doread(t_jgraphics_tester *x, t_symbol *name)
{
    if (!x)
        return;
    char file[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    // _sym_nothing counts as no name, so it also opens the dialog.
    if (name && name != _sym_nothing) {
        // The buffer starts zeroed and strncpy never writes its last byte, so a too-long name
        // still leaves a terminated copy.
        strncpy(file, name->name, sizeof(file) - 1);
        if (locatefile_extended(file, &path, &type, nullptr, 0) != 0) {
            object_error(&x->box.b_ob, "%s: can't find file", name->name);
            return;
        }
    } else if (open_dialog(file, &path, &type, nullptr, 0) != 0) {
        return;
    }
    if (ends_with_svg(file)) {
        // The new drawing is made before the old one is destroyed, so a failed read keeps the
        // box's current drawing and painter.
        t_jsvg *svg = jsvg_create_from_file(file, path);
        if (!svg) {
            object_error(&x->box.b_ob, "%s: can't read the drawing", file);
            return;
        }
        if (x->svg)
            jsvg_destroy(x->svg);
        x->svg = svg;
        // Reading an SVG keeps any earlier image and vice versa; only the stored painter decides
        // which one shows.
        x->snippet = svg_painter;
    } else {
        t_jsurface *image = jgraphics_image_surface_create_from_file(file, path);
        if (!image) {
            object_error(&x->box.b_ob, "%s: can't read the picture", file);
            return;
        }
        if (x->image)
            jgraphics_surface_destroy(x->image);
        x->image = image;
        x->snippet = image_painter;
    }
    redraw(x);
}
