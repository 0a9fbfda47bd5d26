/* The message-driven drawing object mgraphics and its wrapper objects mgraphics_pattern,
 * mgraphics_path and mgraphics_svg, all in the "nobox" name space.
 *
 * mgraphics lets a client that only sends messages by name draw through the drawing interface:
 * each drawing operation is a message of the same name whose arguments are numbers, answers come
 * back in a result atom, and with relative_coords on the coordinates are read in a system centred
 * on the drawing area (x from -width/height to +width/height, y from +1 at the top to -1 at the
 * bottom, lengths in half heights). The object is bound (made with a box: it draws into the
 * context its owner sets in its jgraphics attribute) or offscreen (made with a size: it owns an
 * ARGB surface and a context on it).
 *
 * The wrappers hand patterns, paths and SVG drawings to clients as kernel objects; each owns its
 * value and destroys it when freed. Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_MGRAPHICS_H
#define NOX_JPATCHERLIB_GRAPHICS_MGRAPHICS_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/graphics/jgraphics.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

typedef struct _mgraphics {
    t_object header;
    void *obex;
    t_atom_long autosketch;      /* kept for the client */
    t_atom_long autopaint;       /* kept for the client */
    t_atom_long autofill;        /* fill right after the shapes flagged autofill */
    t_atom_long relative_coords; /* non-zero: arguments are relative coordinates */
    t_jgraphics *jgraphics;      /* the context drawn into, or null */
    t_object *box;               /* the object bound at creation; null when offscreen */
    t_atom_long size[2];         /* width, height: what relative coordinates are relative to */
} t_mgraphics;

typedef struct _mgraphics_pattern {
    t_object header;
    t_jpattern *pattern; /* owned; null when empty */
} t_mgraphics_pattern;

typedef struct _mgraphics_path {
    t_object header;
    t_jpath *path; /* owned; null when empty */
} t_mgraphics_path;

typedef struct _mgraphics_svg {
    t_object header;
    t_jsvg *svg;        /* owned; null when none was loaded */
    t_atom_long loaded; /* 1 when a drawing was made */
} t_mgraphics_svg;

/* A drawing-interface operation taking the context and `argcount` doubles; stored untyped and
 * called through the signature its count gives. */
typedef void (*t_mgraphics_drawfn)(void);
/* Rewrites the relative argument values in place into the context's units. */
typedef void (*t_mgraphics_convertfn)(t_mgraphics *x, double *args);
typedef void (*t_mgraphics_handlerfn)(t_mgraphics *x, t_symbol *s, long ac, t_atom *av);

/* One table message: a drawing function (with an optional converter) or a handler. */
typedef struct _jgraphics_method_info {
    t_symbol *name;
    t_mgraphics_drawfn fn;
    t_mgraphics_convertfn convert;
    t_mgraphics_handlerfn handler;
    long argcount; /* 0 to 6: the atoms the message needs at least */
    long autofill; /* 1: fill right after drawing when the object's autofill is on */
} t_jgraphics_method_info;

/* Registers mgraphics, mgraphics_pattern, mgraphics_path and mgraphics_svg in "nobox" (once),
 * builds the method table and interns the symbols the messages compare against. */
void mgraphics_initclass(void);

t_mgraphics *mgraphics_new(t_symbol *s, long ac, t_atom *av);
void mgraphics_free(t_mgraphics *x);

/* Makes a table record, stores it under its name and binds the name on the class to the table
 * dispatcher. */
void mgraphics_add_jgraphics_method(struct _noxclass *c, t_mgraphics_drawfn fn, t_mgraphics_convertfn convert,
                                    t_mgraphics_handlerfn handler, const char *name, long argcount, long autofill);
/* The table dispatcher every table message is bound to. */
void mgraphics_call_jgraphics_method(t_mgraphics *x, t_symbol *s, long ac, t_atom *av);
t_jgraphics_method_info *mgraphics_lookup_jgraphics_method_info(t_symbol *name);
/* 1 when the record's name is the symbol. */
long mgraphics_jgraphics_method_info_cmp(t_jgraphics_method_info *info, t_symbol *name);

/* Reads count atoms as doubles: atom_getfloat, then values whose biased exponent is 0, 1, 2046
 * or 2047 (zero, subnormals, the smallest and largest binades, infinities, NaN) become 0. */
void mgraphics_doubles_from_atoms(long count, const t_atom *av, double *out);
double mgraphics_double_from_atom(const t_atom *a);

/* The conversions of single values for an object's size (nothing calls them). */
double mgraphics_convert_horz_to_absolute(t_mgraphics *x, double v);
double mgraphics_convert_vert_to_absolute(t_mgraphics *x, double v);
double mgraphics_convert_scale_to_absolute(t_mgraphics *x, double v);
double mgraphics_convert_vertscale_to_absolute(t_mgraphics *x, double v);
double mgraphics_convert_absolute_to_scale(t_mgraphics *x, double v);
double mgraphics_convert_horz_to_relative(t_mgraphics *x, double v);
double mgraphics_convert_vert_to_relative(t_mgraphics *x, double v);
double mgraphics_convert_scale_to_relative(t_mgraphics *x, double v);

/* The image surface named by the atoms of an image argument (a leading "qvr_matrix" dropped):
 * a matrix registered in "quiver", else a temporary sketch_image loading the file of that name,
 * or an object given directly; null when there is none. *temp receives a temporary object to
 * free once the surface has been used (or null); *used receives the atoms taken. */
t_jsurface *mgraphics_image_surface_from_args(long ac, t_atom *av, t_object **temp, long *used);

/* Where getfontlist reads the installed fonts (jfont_getfontlist unless a test sets another);
 * null puts jfont_getfontlist back. */
typedef long (*t_mgraphics_fontlistfn)(long *count, t_symbol ***names);
void mgraphics_set_fontlist_function(t_mgraphics_fontlistfn fn);

/* ---- wrappers ---- */

void *mgraphics_pattern_new(t_symbol *s, long ac, t_atom *av);
void *mgraphics_pattern_new_cant(t_jpattern *pattern);
void mgraphics_pattern_free(t_mgraphics_pattern *x);
void *mgraphics_path_new(t_symbol *s, long ac, t_atom *av);
void *mgraphics_path_new_cant(t_jpath *path);
void mgraphics_path_free(t_mgraphics_path *x);
void *mgraphics_svg_new(t_symbol *s, long ac, t_atom *av);
void mgraphics_svg_free(t_mgraphics_svg *x);
t_noxerr mgraphics_svg_size_get(t_mgraphics_svg *x, void *attr, long *ac, t_atom **av);

NOX_EXTERN_C_END

#endif
