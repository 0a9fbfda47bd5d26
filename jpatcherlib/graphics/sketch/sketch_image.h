/* The image object sketch_image: one picture in a native image buffer, in the "nobox" name
 * space. It reads image files, takes pictures over from a sketch, an image object or a drawing
 * object, exchanges pictures with named matrices of the video extension, and offers the pixel,
 * channel, chroma-key, resampling, flip and transpose operations. Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_IMAGE_H
#define NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_IMAGE_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/sketch/sketch_native_image.h"

NOX_EXTERN_C_BEGIN

typedef struct _sketch_image {
    t_object header;
    void *obex;
    long width, height;
    t_sketch_native_image *image;
    t_jsurface *surface; /* premultiplied copy for get_image_surface, kept until the next rebuild */
} t_sketch_image;

/* The words of a named matrix's information record this object reads and writes. */
enum {
    SKETCH_IMAGE_MINFO_TYPE = 1,
    SKETCH_IMAGE_MINFO_DIMCOUNT = 3,
    SKETCH_IMAGE_MINFO_DIM0 = 4,
    SKETCH_IMAGE_MINFO_DIM1 = 5,
    SKETCH_IMAGE_MINFO_STRIDE1 = 37,
    SKETCH_IMAGE_MINFO_PLANES = 68,
    SKETCH_IMAGE_MINFO_WORDS = 80
};

/* Registers the class (once) and interns its symbols; sketch_init calls it. */
void sketch_image_init(void);
t_sketch_image *sketch_image_new(t_symbol *s, long ac, t_atom *av);
void sketch_image_free(t_sketch_image *x);
/* Releases the surface and the image and makes a new opaque black one of width x height. */
void sketch_image_rebuild(t_sketch_image *x);
/* 0 when the file was read, else -1 (nothing changed). */
long sketch_image_fromfile(t_sketch_image *x, t_symbol *name);
/* 0 when the picture was taken over, else -1. */
long sketch_image_fromobject(t_sketch_image *x, t_object *source);
/* The native image of a file in a folder (path id), decoded with the toolkit's image formats;
 * null when it cannot be read. */
t_sketch_native_image *sketch_native_image_from_file(const char *name, short path);

NOX_EXTERN_C_END

#endif
