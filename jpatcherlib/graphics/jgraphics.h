/* The 2-D drawing interface: drawing contexts with their state stack, groups and transforms,
 * source patterns (solid, surface, linear and radial gradient), image surfaces with pixel
 * access, the matrix operations and the placement of rectangles on the display.
 *
 * Contexts, patterns and surfaces are reference-counted: a maker returns one reference, the
 * family's reference call adds one and its destroy call drops one (the record dies at zero).
 * Main thread only. The value records (t_rect, t_pt, t_jrgba, t_jmatrix) and the operations that
 * need no toolkit live in core/graphics/jgraphics_types.h, included here. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_JGRAPHICS_H
#define NOX_JPATCHERLIB_GRAPHICS_JGRAPHICS_H

#include "core/graphics/jgraphics_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _jgraphics t_jgraphics;
typedef struct _jsurface t_jsurface;
typedef struct _jpattern t_jpattern;
typedef struct _jfont t_jfont;
typedef struct _jpath t_jpath;

/* Pixel formats: ARGB (32 bits, premultiplied, bytes blue green red alpha), RGB (24 bits, bytes
 * blue green red); any other value is a single alpha channel of 8 bits. */
typedef enum _jgraphics_format {
    JGRAPHICS_FORMAT_ARGB = 0,
    JGRAPHICS_FORMAT_RGB = 1,
    JGRAPHICS_FORMAT_A8 = 2
} t_jgraphics_format;

typedef enum _jgraphics_pattern_type {
    JGRAPHICS_PATTERN_TYPE_SOLID = 0,
    JGRAPHICS_PATTERN_TYPE_SURFACE = 1,
    JGRAPHICS_PATTERN_TYPE_LINEAR = 2,
    JGRAPHICS_PATTERN_TYPE_RADIAL = 3
} t_jgraphics_pattern_type;

typedef enum _jgraphics_extend {
    JGRAPHICS_EXTEND_NONE = 0,
    JGRAPHICS_EXTEND_REPEAT = 1,
    JGRAPHICS_EXTEND_REFLECT = 2,
    JGRAPHICS_EXTEND_PAD = 3
} t_jgraphics_extend;

typedef enum _jgraphics_fill_rule { JGRAPHICS_FILL_RULE_WINDING = 0, JGRAPHICS_FILL_RULE_EVEN_ODD = 1 } t_jgraphics_fill_rule;
typedef enum _jgraphics_line_cap { JGRAPHICS_LINE_CAP_BUTT = 0, JGRAPHICS_LINE_CAP_ROUND = 1, JGRAPHICS_LINE_CAP_SQUARE = 2 } t_jgraphics_line_cap;
typedef enum _jgraphics_line_join { JGRAPHICS_LINE_JOIN_MITER = 0, JGRAPHICS_LINE_JOIN_ROUND = 1, JGRAPHICS_LINE_JOIN_BEVEL = 2 } t_jgraphics_line_join;

/* ---- contexts ------------------------------------------------------------------------------- */

/* A context drawing onto the surface (a new 1 x 1 ARGB surface, living as long as the context,
 * when surface is null). The zoomed form scales its device transform by zoom. */
t_jgraphics *jgraphics_create(t_jsurface *target);
t_jgraphics *jgraphics_create_zoomed(t_jsurface *target, double zoom);
t_jgraphics *jgraphics_reference(t_jgraphics *g);
/* Drops a reference; the last one frees the context with its states and its target reference. */
void jgraphics_destroy(t_jgraphics *g);
t_jsurface *jgraphics_get_target(t_jgraphics *g);
/* The surface drawn into now: the group surface inside a group, the target otherwise. */
t_jsurface *jgraphics_get_group_target(t_jgraphics *g);

void jgraphics_save(t_jgraphics *g);
/* Nothing when nothing was saved. Ends an open group, dropping its surface. */
void jgraphics_restore(t_jgraphics *g);
/* Opens a group: a save, then drawing goes onto a fresh transparent surface the size of the
 * painted area (of the target image for a context made on an image surface). */
void jgraphics_push_group(t_jgraphics *g);
/* Close the group; the caller owns the answer. A group made the source under the same user
 * transform paints its pixels where they were drawn. */
t_jpattern *jgraphics_pop_group(t_jgraphics *g);
t_jsurface *jgraphics_pop_group_surface(t_jgraphics *g);
void jgraphics_pop_group_to_source(t_jgraphics *g);

/* The user transform: each operation acts before the existing one (in user space). */
void jgraphics_translate(t_jgraphics *g, double tx, double ty);
void jgraphics_scale(t_jgraphics *g, double sx, double sy);
void jgraphics_rotate(t_jgraphics *g, double angle);
void jgraphics_transform(t_jgraphics *g, const t_jmatrix *matrix);
void jgraphics_set_matrix(t_jgraphics *g, const t_jmatrix *matrix);
void jgraphics_identity_matrix(t_jgraphics *g);
void jgraphics_get_matrix(t_jgraphics *g, t_jmatrix *matrix);
void jgraphics_user_to_device(t_jgraphics *g, double *x, double *y);
void jgraphics_device_to_user(t_jgraphics *g, double *x, double *y);
/* The user transform followed by the device transform (and the point mapped through it). */
void jgraphics_user_to_screen(t_jgraphics *g, double *x, double *y);
void jgraphics_screen_to_user(t_jgraphics *g, double *x, double *y);

/* The colour transform, applied to colours set afterwards: component * scale + offset. */
void jgraphics_scale_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha);
void jgraphics_translate_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha);
void jgraphics_apply_color_transform(t_jgraphics *g, double *red, double *green, double *blue, double *alpha);

/* Line and fill settings: stored as given. */
void jgraphics_set_fill_rule(t_jgraphics *g, long rule);
long jgraphics_get_fill_rule(t_jgraphics *g);
void jgraphics_set_line_cap(t_jgraphics *g, long cap);
long jgraphics_get_line_cap(t_jgraphics *g);
void jgraphics_set_line_join(t_jgraphics *g, long join);
long jgraphics_get_line_join(t_jgraphics *g);
void jgraphics_set_line_width(t_jgraphics *g, double width);
double jgraphics_get_line_width(t_jgraphics *g);
/* count lengths (a count of 0 turns dashing off); the offset is kept with the state. */
void jgraphics_set_dash(t_jgraphics *g, double *lengths, long count, double offset);
/* Copies the font's toolkit font into the state (no reference is taken). */
void jgraphics_select_jfont(t_jgraphics *g, t_jfont *font);

/* Builds the shared patterns and starts the text layer (jfont.h); the patcher library's start-up
 * runs it once. */
void jgraphics_init(void);

/* ---- sources and painting ------------------------------------------------------------------- */

void jgraphics_set_source(t_jgraphics *g, t_jpattern *pattern);
void jgraphics_set_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha);
void jgraphics_set_source_rgb(t_jgraphics *g, double red, double green, double blue);
void jgraphics_set_source_jrgba(t_jgraphics *g, const t_jrgba *colour);
/* The surface's top-left pixel lands on user point (x, y); the image repeats beyond it. */
void jgraphics_set_source_surface(t_jgraphics *g, t_jsurface *surface, double x, double y);
/* Shared pattern 0: a one-pixel black and white checkerboard (white where x + y is odd). */
void jgraphics_set_source_shared(t_jgraphics *g, long index);
/* Fills the whole clip of the current surface with the source. */
void jgraphics_paint(t_jgraphics *g);
void jgraphics_paint_with_alpha(t_jgraphics *g, double alpha);

/* ---- patterns ------------------------------------------------------------------------------- */

t_jpattern *jgraphics_pattern_create_rgba(double red, double green, double blue, double alpha);
t_jpattern *jgraphics_pattern_create_for_surface(t_jsurface *surface);
t_jpattern *jgraphics_pattern_create_linear(double x1, double y1, double x2, double y2);
/* Drawn as the outer circle (cx1, cy1, r1); stop offsets map into [r0 / r1, 1]. */
t_jpattern *jgraphics_pattern_create_radial(double cx0, double cy0, double r0, double cx1, double cy1, double r1);
/* Gradients only; ignored by other patterns. */
void jgraphics_pattern_add_color_stop_rgba(t_jpattern *p, double offset, double red, double green, double blue, double alpha);
t_jpattern *jgraphics_pattern_reference(t_jpattern *p);
void jgraphics_pattern_destroy(t_jpattern *p);
long jgraphics_pattern_get_type(t_jpattern *p);
void jgraphics_pattern_set_extend(t_jpattern *p, long extend);
long jgraphics_pattern_get_extend(t_jpattern *p);
void jgraphics_pattern_set_matrix(t_jpattern *p, const t_jmatrix *matrix);
void jgraphics_pattern_get_matrix(t_jpattern *p, t_jmatrix *matrix);
/* These append to the pattern matrix; a null pattern is ignored. */
void jgraphics_pattern_identity_matrix(t_jpattern *p);
void jgraphics_pattern_translate(t_jpattern *p, double tx, double ty);
void jgraphics_pattern_scale(t_jpattern *p, double sx, double sy);
void jgraphics_pattern_rotate(t_jpattern *p, double angle);
void jgraphics_pattern_transform(t_jpattern *p, const t_jmatrix *matrix);
t_jsurface *jgraphics_pattern_get_surface(t_jpattern *p);

/* ---- surfaces ------------------------------------------------------------------------------- */

/* A cleared image; 0 sizes become 1, negative sizes give null. */
t_jsurface *jgraphics_image_surface_create(long format, long width, long height);
typedef void (*t_jgraphics_freefn)(void *arg);
/* A surface over the caller's pixels (pixel stride 4 ARGB, 3 RGB, 1 single channel; rows
 * linestride bytes apart); freefn(freearg) runs when the image dies. Null for null pixels or a
 * line stride too short for a row. */
t_jsurface *jgraphics_image_surface_create_for_data(unsigned char *data, long format, long width, long height,
                                                    long linestride, t_jgraphics_freefn freefn, void *freearg);
/* The same after premultiplying ARGB pixels in place. */
t_jsurface *jgraphics_image_surface_create_for_data_premult(unsigned char *data, long format, long width,
                                                            long height, long linestride,
                                                            t_jgraphics_freefn freefn, void *freearg);
t_jsurface *jgraphics_surface_reference(t_jsurface *s);
void jgraphics_surface_destroy(t_jsurface *s);
long jgraphics_image_surface_get_width(t_jsurface *s);
long jgraphics_image_surface_get_height(t_jsurface *s);
void jgraphics_surface_set_device_offset(t_jsurface *s, double x, double y);
void jgraphics_surface_get_device_offset(t_jsurface *s, double *x, double *y);

/* The rectangle's top-left pixel, or null when the rectangle is not inside the image. One lock
 * at a time: a lock still held is released first. */
unsigned char *jgraphics_image_surface_lockpixels(t_jsurface *s, long x, long y, long width, long height,
                                                  long *linestride, long *pixelstride);
const unsigned char *jgraphics_image_surface_lockpixels_readonly(t_jsurface *s, long x, long y, long width,
                                                                 long height, long *linestride, long *pixelstride);
void jgraphics_image_surface_unlockpixels(t_jsurface *s, unsigned char *data);
void jgraphics_image_surface_unlockpixels_readonly(t_jsurface *s, const unsigned char *data);
void jgraphics_image_surface_get_pixel(t_jsurface *s, long x, long y, t_jrgba *colour);
void jgraphics_image_surface_set_pixel(t_jsurface *s, long x, long y, t_jrgba colour);
void jgraphics_image_surface_clear(t_jsurface *s, long x, long y, long width, long height);
/* Copies the rectangle's pixels moved by (dx, dy); *exposed (when given) receives a new path of
 * the part of the rectangle left uncovered, freed with jgraphics_path_destroy. */
void jgraphics_image_surface_scroll(t_jsurface *s, long x, long y, long width, long height, long dx, long dy,
                                    t_jpath **exposed);
void jgraphics_image_surface_draw(t_jgraphics *g, t_jsurface *s, t_rect srcRect, t_rect destRect);
void jgraphics_image_surface_draw_fast(t_jgraphics *g, t_jsurface *s);

/* ---- paths, fill and stroke ------------------------------------------------------------------ */

/* The current path is kept in device space: each point passes through the user transform as it
 * is added. Angles are in radians from 3 o'clock, growing towards positive y (clockwise). */
void jgraphics_new_path(t_jgraphics *g);
void jgraphics_close_path(t_jgraphics *g);
void jgraphics_move_to(t_jgraphics *g, double x, double y);
void jgraphics_line_to(t_jgraphics *g, double x, double y);
void jgraphics_curve_to(t_jgraphics *g, double x1, double y1, double x2, double y2, double x3, double y3);
void jgraphics_rel_move_to(t_jgraphics *g, double dx, double dy);
void jgraphics_rel_line_to(t_jgraphics *g, double dx, double dy);
void jgraphics_rel_curve_to(t_jgraphics *g, double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
/* Arcs start their own subpath on a path without segments, else join the current point. A sweep
 * beyond a full turn is cut to one circle. */
void jgraphics_arc(t_jgraphics *g, double xc, double yc, double radius, double angle1, double angle2);
void jgraphics_arc_negative(t_jgraphics *g, double xc, double yc, double radius, double angle1, double angle2);
void jgraphics_ovalarc(t_jgraphics *g, double xc, double yc, double radiusx, double radiusy, double angle1,
                       double angle2);
void jgraphics_rectangle(t_jgraphics *g, double x, double y, double width, double height);
void jgraphics_ellipse(t_jgraphics *g, double x, double y, double width, double height);
/* The ellipse as one full clockwise arc from the top centre. */
void jgraphics_oval(t_jgraphics *g, double x, double y, double width, double height);
/* ovalwidth and ovalheight are the full sizes of the corner ellipses (limited to the sides). */
void jgraphics_rectangle_rounded(t_jgraphics *g, double x, double y, double width, double height,
                                 double ovalwidth, double ovalheight);
/* A rounded body with a triangular arrow to (arrowtipx, arrowtipy) on side whichside (0 top,
 * 1 left, 2 bottom, 3 right), arrowedgeproportion along the edge, arrowwidth wide at its base. */
void jgraphics_bubble(t_jgraphics *g, double bodyx, double bodyy, double bodywidth, double bodyheight,
                      double cornersize, double arrowtipx, double arrowtipy, double arrowedgeproportion,
                      double arrowwidth, long whichside);
void jgraphics_append_path(t_jgraphics *g, t_jpath *path);
/* Rounds the corners of the current path by radius device units. */
void jgraphics_path_roundcorners(t_jgraphics *g, double radius);

/* Both pointers are required. */
void jgraphics_get_current_point(t_jgraphics *g, double *x, double *y);
long jgraphics_in_fill(t_jgraphics *g, double x, double y);
long jgraphics_path_intersects_line(t_jgraphics *g, double x1, double y1, double x2, double y2);
/* The bounds of the flattened path in user space; an empty path gives (1e9, 1e9, -1e9, -1e9)
 * mapped through the inverse user transform. All pointers required. */
void jgraphics_fill_extents(t_jgraphics *g, double *x1, double *y1, double *x2, double *y2);

/* A copy of the current path (device coordinates). */
t_jpath *jgraphics_copy_path(t_jgraphics *g);
/* Frees a free-standing path; null is allowed. */
void jgraphics_path_destroy(t_jpath *path);

/* Render the current path with the source; the forms without preserve empty it afterwards. */
void jgraphics_fill(t_jgraphics *g);
void jgraphics_fill_preserve(t_jgraphics *g);
void jgraphics_stroke(t_jgraphics *g);
void jgraphics_stroke_preserve(t_jgraphics *g);

/* Whole-pixel drawing in the current colour, leaving the path alone. */
void jgraphics_line_draw_fast(t_jgraphics *g, double x1, double y1, double x2, double y2, double linewidth);
void jgraphics_rectangle_draw_fast(t_jgraphics *g, double x, double y, double width, double height,
                                   double linewidth);
void jgraphics_rectangle_fill_fast(t_jgraphics *g, double x, double y, double width, double height);
/* 45-degree stripes spacing wide and 2.5 x spacing apart, over width x height. */
void jgraphics_diagonal_line_fill(t_jgraphics *g, double spacing, double x, double y, double width, double height);

/* ---- image files and bundle resources -------------------------------------------------------- */

/* A four-character file-type code, the first character in the most significant byte. */
typedef uint32_t t_jgraphics_filetype;

/* Decodes the file (PNG, JPEG, GIF); an RGB image becomes ARGB. Positive path ids (collective
 * members) go through a temporary copy. Null when the file cannot be read or decoded. */
t_jsurface *jgraphics_image_surface_create_from_file(const char *name, short path);
/* The same through a cache keyed by name and path: while a surface for the file lives, the
 * cached one is answered with a new reference. */
t_jsurface *jgraphics_image_surface_create_referenced(const char *name, short path);
/* Decodes bytes in memory (in the decoder's own pixel format); null for null, empty or
 * undecodable data. */
t_jsurface *jgraphics_image_surface_create_from_filedata(const void *data, unsigned long datasize);
/* A bundle resource "name.png", else "name.jpg", else "name"; bundle is a t_bundleinfo. */
t_jsurface *jgraphics_image_surface_create_from_resource(const void *bundle, const char *name);
/* Reads the first of name.type (types are symbol atoms of extensions), else name, from the bundle's
 * resources into a new block of the kernel's allocator (*data, *datasize; the caller frees it).
 * Writes nothing when no resource is found or bundle is null. Answers 0. */
long jgraphics_get_resource_data(void *bundle, const char *name, long numtypes, t_atom *types, void **data,
                                 t_ptr_size *datasize);
/* Writes the surface as a PNG file, replacing any old file only once the new one is complete;
 * dpi > 0 records the resolution. 0 on success, -1 on failure. */
long jgraphics_image_surface_writepng(t_jsurface *surface, const char *filename, short path, long dpi);
/* The PNG bytes of a surface (passed as an object, the prototype writer's form) in a new block of
 * the kernel's allocator, recording 72 dots per inch: the patcher's prototype preview writer. */
t_noxerr jgraphics_image_surface_pngbytes(t_object *image, char **data, t_atom_long *size);
enum { JGRAPHICS_FILEDATA_PNG = 0, JGRAPHICS_FILEDATA_JPEG = 1 };
/* The encoded image in a new block of the kernel's allocator (size 0 for other types). */
void jgraphics_write_image_surface_to_filedata(t_jsurface *surface, long type, void **data, t_ptr_size *datasize);
/* The image file types for file dialogs: 34 codes in a table the caller must not free. */
void jgraphics_getfiletypes(void *dummy, long *count, t_jgraphics_filetype **filetypes, char *alloc);

/* ---- matrices ------------------------------------------------------------------------------- */

void jgraphics_matrix_init(t_jmatrix *m, double xx, double yx, double xy, double yy, double x0, double y0);
void jgraphics_matrix_init_identity(t_jmatrix *m);
void jgraphics_matrix_init_translate(t_jmatrix *m, double tx, double ty);
void jgraphics_matrix_init_scale(t_jmatrix *m, double sx, double sy);
void jgraphics_matrix_init_rotate(t_jmatrix *m, double angle);
/* These append: the matrix, then the operation. */
void jgraphics_matrix_translate(t_jmatrix *m, double tx, double ty);
void jgraphics_matrix_scale(t_jmatrix *m, double sx, double sy);
void jgraphics_matrix_rotate(t_jmatrix *m, double angle);
/* result := a, then b; result may be a or b. */
void jgraphics_matrix_multiply(t_jmatrix *result, const t_jmatrix *a, const t_jmatrix *b);
/* A singular matrix is left unchanged. */
void jgraphics_matrix_invert(t_jmatrix *m);
void jgraphics_matrix_transform_point(const t_jmatrix *m, double *x, double *y);

/* ---- placement and displays ----------------------------------------------------------------- */

/* Puts placed below, above, right or left of near (the first that fits), kept inside inside. */
void jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(t_rect *placed, const t_rect *near,
                                                                                const t_rect *inside);
/* Places r at the point (x, y) (the centre of anchor when both are -1) as the flags say, then keeps
 * it 10 pixels inside the usable area of the display holding the point. */
void rect_positionrect(const t_rect *anchor, t_rect *r, long flags, long gap, double x, double y);
/* The display holding the point (the nearest one when none does); its usable area when usable
 * is not 0. */
void jmonitor_getdisplayrect_forpoint(long usable, t_rect *rect, double x, double y);

NOX_EXTERN_C_END

#include "jpatcherlib/graphics/jfont.h"

#endif
