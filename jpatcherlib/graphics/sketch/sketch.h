/* The sketch object: an offscreen OpenGL 1.x drawing surface in the "nobox" name space, driven by
 * messages and rendering into a native image whose memory clients read. This header holds the
 * record, the context record, the operations the other sketch files share and the shapes.
 *
 * The current context record is per thread (as GL's current context is): two threads may each
 * drive their own sketches at once; one sketch is driven by one thread at a time. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_H
#define NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/sketch/sketch_native_image.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

enum {
    SKETCH_MIN_SIZE = 8,
    SKETCH_MAX_SIZE = 2048,
    SKETCH_REQUEST_DEPTH = 2,
    SKETCH_REQUEST_QUALITY = 16
};

/* The context record: the platform context and the image it draws into. */
typedef struct _sketch_context {
    void *platform;                   /* sketch_nsgl context */
    t_sketch_native_image *target;
    t_sketch_native_image *drawable;  /* the same image again */
    void *opaque;                     /* taken over from the request */
} t_sketch_context;

/* What the caller asks of sketch_create_context. */
typedef struct _sketch_context_request {
    long flags;   /* SKETCH_REQUEST_DEPTH, SKETCH_REQUEST_QUALITY */
    void *opaque;
    long status;  /* set to 0 by the maker */
} t_sketch_context_request;

typedef struct _sketch {
    t_object header;
    void *obex;
    t_sketch_native_image *image;
    t_sketch_context *context;
    long width, height;
    long defaultmode;  /* 0 two-dimensional, 1 perspective, 2 orthographic */
    long depthbuffer;
    long fsaa;
    long nofsaa;
    long quality;
    float colour[4];
    float pen[3];
    float orient[3];
    long slices[4];
    long prim;
    char colourmaterial;
    char shapenormals;
    char inbracket;
    t_symbol *font;
    float fontsize;
    t_symbol *halign, *valign;
    long texmade;
    uint32_t texname;
    long texwidth, texheight;
    void *texbuffer;
    t_object *stroke;
    t_jgraphics *textctx;
    t_jsurface *textsurface;
    long memorywritten; /* the memory was written directly since GL last saw it */
} t_sketch;

/* Registers the class (once); the kernel's object-system start-up calls it through its hook. */
void sketch_init(void);
/* Interns the symbols the messages compare against. */
void sketch_sym_init(void);
/* Marks the platform layer initialised (a flag only). */
void sketch_sys_init(void);

/* Creation from an atom list (width, height, each clamped to 8..2048). */
t_sketch *sketch_new(t_symbol *s, long ac, t_atom *av);
void sketch_free(t_sketch *x);
void sketch_rebuild(t_sketch *x);
/* 1 while supersampling is in effect (fsaa 1, nofsaa 0). */
long sketch_supersampling(const t_sketch *x);

/* Contexts. The current record is the calling thread's. */
t_sketch_context *sketch_create_context(t_sketch_native_image *image, t_sketch_context_request *request);
void sketch_destroy_context(t_sketch_context *c);
t_sketch_context *sketch_getcontext_sys(void);
void sketch_setcontext_sys(t_sketch_context *c);
long sketch_swap_buffers(t_sketch_context *c);
long sketch_update_context(t_sketch_context *c);

/* Makes the object's context current unless it already is; 1 when the object has one to draw
 * with, else 0 (no context is then current on this thread, and callers draw nothing). */
long sketch_enforcecontext(t_sketch *x);
/* sketch_enforcecontext, ends an open bracket and waits for GL; the same answer. */
long sketch_glend(t_sketch *x);
void sketch_gl_report_error(t_sketch *x, const char *label);
long sketch_doworldtoscreen(t_sketch *x, const double *world, double *screen);
long sketch_doscreentoworld(t_sketch *x, const double *screen, double *world);

/* Default states (the messages default2d, default3d, ortho3d). */
void sketch_default2d(t_sketch *x, t_symbol *s, long ac, t_atom *av);
void sketch_default3d(t_sketch *x, t_symbol *s, long ac, t_atom *av);
void sketch_ortho3d(t_sketch *x, t_symbol *s, long ac, t_atom *av);

/* The GL primitive a symbol names; the long triangle names count only when longnames is set;
 * anything else gives the fallback. */
long sketch_primitive_fromsym(t_symbol *s, long longnames, long fallback);

/* ---- shapes ---- */

void point_3d_atom_read(float *p, long start, long ac, t_atom *av);
void point_4d_atom_read(float *p, long start, long ac, t_atom *av);
void point_2d_atom_read(float *p, long start, long ac, t_atom *av);
void vector_3d_normalize(float *v);
void point_3d_calc_normal(float *out, const float *p, const float *q, const float *r);

/* Binds the shape messages to the class. */
void sketch_shapes_initclass(struct _noxclass *c);
/* Binds the text, pixel, copy and texture messages to the class. */
void sketch_pixels_initclass(struct _noxclass *c);
/* Binds the OpenGL messages (glenable, glcolor, glvertex ...) to the class. */
void sketch_glmessages_initclass(struct _noxclass *c);
/* Hands the pixel memory to GL's own framebuffer when it was written directly (text, pixels,
 * copies) since GL last drew, so the next GL drawing lands over it instead of replacing it. */
void sketch_pixels_sync(t_sketch *x);

NOX_EXTERN_C_END

#endif
