// What the drawing object's files share (C++ only): the classes, the interned symbols, the
// relative-coordinate conversions and the wrapper start-up.
#ifndef NOX_JPATCHERLIB_GRAPHICS_MGRAPHICS_INTERNAL_H
#define NOX_JPATCHERLIB_GRAPHICS_MGRAPHICS_INTERNAL_H

#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "jpatcherlib/graphics/mgraphics.h"

#define MG_METHOD(f) reinterpret_cast<method>(reinterpret_cast<void (*)()>(f))

struct MgraphicsSymbols {
    t_symbol *atomarray, *butt, *round, *square, *miter, *bevel, *bold, *italic, *none, *repeat, *reflect, *pad,
        *solid, *surface, *linear, *radial, *get_image_surface, *sketch_image, *mgraphics_pattern, *mgraphics_path,
        *mgraphics_svg, *quiver, *nobox, *qvr_matrix;
};
extern MgraphicsSymbols g_mgsym;

extern t_noxclass *g_mgraphics_class;
extern t_noxclass *g_mgraphics_pattern_class;
extern t_noxclass *g_mgraphics_path_class;
extern t_noxclass *g_mgraphics_svg_class;

// Registers the three wrapper classes (after mgraphics).
void mgraphics_wrappers_initclass();
// Binds the direct messages on the class.
void mgraphics_direct_addmethods(t_noxclass *c);

// True when relative coordinates apply: relative_coords on and both sides of size positive (a
// zero side would divide by zero, so coordinates then pass unconverted).
bool mgraphics_converts(const t_mgraphics *x);
// Relative to absolute, in place: a position, a length, an offset (y negated).
void mgraphics_position_to_absolute(const t_mgraphics *x, double *px, double *py);
double mgraphics_length_to_absolute(const t_mgraphics *x, double l);
// Absolute to relative, in place: a point; the translation of a matrix.
void mgraphics_point_to_relative(const t_mgraphics *x, double *px, double *py);
double mgraphics_translation_to_relative(const t_mgraphics *x, double t);

// A wrapper made directly around a value (its creation function is not run); null (and the value
// destroyed) when the object cannot be made.
t_mgraphics_pattern *mgraphics_pattern_wrap(t_jpattern *pattern);
t_mgraphics_path *mgraphics_path_wrap(t_jpath *path);
// Up to n numbers read from the atoms over the defaults already in v.
void mgraphics_doubles_over_defaults(long ac, const t_atom *av, long n, double *v);
// Answers a name: the first of the count names, replaced by names[value] when there is a value
// (has) in 0 .. count - 1. -1 without a result atom, else 0.
t_noxerr mgraphics_answer_name(t_atom *rv, bool has, long value, t_symbol *const *names, long count);
// Answers n floats (at most 6) as a new atom array; nothing without a result atom.
void mgraphics_answer_floats(t_atom *rv, long n, const double *v);

// The image surface of an image argument (mgraphics_image_surface_from_args) for one scope: the
// temporary image object it may make is freed when the scope ends.
struct MgraphicsImageArg {
    t_object *temp = nullptr;
    long used = 0; // the atoms the image took
    t_jsurface *surface;
    MgraphicsImageArg(long ac, t_atom *av) : surface(mgraphics_image_surface_from_args(ac, av, &temp, &used)) {}
    ~MgraphicsImageArg()
    {
        if (temp)
            object_free(temp);
    }
    MgraphicsImageArg(const MgraphicsImageArg &) = delete;
    MgraphicsImageArg &operator=(const MgraphicsImageArg &) = delete;
};

// The object of the first atom when it is an instance of that class, else null.
t_object *mgraphics_atom_instance(long ac, const t_atom *av, t_symbol *classname);

#endif
