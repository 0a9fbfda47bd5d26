/* The OpenGL side of the sketch object: the table of GL 1.x entry points every sketch call goes
 * through, the offscreen platform contexts (sketch_nsgl*) that render into client memory, the five
 * GLU helpers the object needs, and a recording table for tests and benchmarks.
 *
 * The renderer is Mesa's offscreen library, loaded on first use with dlopen(RTLD_LOCAL): the
 * toolkit's desktop GL library exports the same gl* names, and a call resolved to it would do
 * nothing here. Never call a gl* function directly in this folder; always through the table.
 *
 * The current platform context is per thread, as GL's own is. C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_GL_H
#define NOX_JPATCHERLIB_GRAPHICS_SKETCH_SKETCH_GL_H

#include <GL/gl.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _sketch_gl {
    void (*Begin)(GLenum mode);
    void (*End)(void);
    void (*Vertex3f)(GLfloat x, GLfloat y, GLfloat z);
    void (*Vertex3d)(GLdouble x, GLdouble y, GLdouble z);
    void (*Normal3f)(GLfloat x, GLfloat y, GLfloat z);
    void (*Normal3d)(GLdouble x, GLdouble y, GLdouble z);
    void (*TexCoord2d)(GLdouble s, GLdouble t);
    void (*Color4f)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void (*Color4fv)(const GLfloat *v);
    void (*Enable)(GLenum cap);
    void (*Disable)(GLenum cap);
    GLboolean (*IsEnabled)(GLenum cap);
    void (*PolygonMode)(GLenum face, GLenum mode);
    void (*PointSize)(GLfloat size);
    void (*LineWidth)(GLfloat width);
    void (*TexEnvf)(GLenum target, GLenum pname, GLfloat param);
    void (*TexParameteri)(GLenum target, GLenum pname, GLint param);
    void (*ShadeModel)(GLenum mode);
    void (*LightModeli)(GLenum pname, GLint param);
    void (*Materialfv)(GLenum face, GLenum pname, const GLfloat *params);
    void (*MatrixMode)(GLenum mode);
    void (*LoadIdentity)(void);
    void (*MultMatrixd)(const GLdouble *m);
    void (*Ortho)(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
    void (*Translated)(GLdouble x, GLdouble y, GLdouble z);
    void (*Rotated)(GLdouble angle, GLdouble x, GLdouble y, GLdouble z);
    void (*PushMatrix)(void);
    void (*PopMatrix)(void);
    void (*ClearColor)(GLclampf r, GLclampf g, GLclampf b, GLclampf a);
    void (*Clear)(GLbitfield mask);
    void (*BlendFunc)(GLenum sfactor, GLenum dfactor);
    void (*Finish)(void);
    void (*Flush)(void);
    GLenum (*GetError)(void);
    void (*GetIntegerv)(GLenum pname, GLint *params);
    void (*GetDoublev)(GLenum pname, GLdouble *params);
    void (*GetFloatv)(GLenum pname, GLfloat *params);
    void (*ReadPixels)(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void *pixels);
    void (*DeleteTextures)(GLsizei n, const GLuint *textures);
    const GLubyte *(*GetString)(GLenum name);
    void (*GenTextures)(GLsizei n, GLuint *textures);
    void (*BindTexture)(GLenum target, GLuint texture);
    void (*TexImage2D)(GLenum target, GLint level, GLint internalformat, GLsizei w, GLsizei h, GLint border,
                       GLenum format, GLenum type, const void *pixels);
    void (*Scaled)(GLdouble x, GLdouble y, GLdouble z);
    void (*DrawPixels)(GLsizei w, GLsizei h, GLenum format, GLenum type, const void *pixels);
    void (*WindowPos2i)(GLint x, GLint y);
    void (*PixelZoom)(GLfloat x, GLfloat y);
    void (*PixelStorei)(GLenum pname, GLint param);
    void (*PushAttrib)(GLbitfield mask);
    void (*PopAttrib)(void);
    void (*PushClientAttrib)(GLbitfield mask);
    void (*PopClientAttrib)(void);
    /* The state and immediate-mode calls of the OpenGL messages. */
    void (*ClearDepth)(GLclampd depth);
    void (*ClipPlane)(GLenum plane, const GLdouble *equation);
    void (*Color3fv)(const GLfloat *v);
    void (*ColorMask)(GLboolean r, GLboolean g, GLboolean b, GLboolean a);
    void (*ColorMaterial)(GLenum face, GLenum mode);
    void (*CullFace)(GLenum mode);
    void (*DepthMask)(GLboolean flag);
    void (*DepthRange)(GLclampd znear, GLclampd zfar);
    void (*EdgeFlag)(GLboolean flag);
    void (*Fogf)(GLenum pname, GLfloat param);
    void (*Fogi)(GLenum pname, GLint param);
    void (*Frustum)(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
    void (*Hint)(GLenum target, GLenum mode);
    void (*LightModelfv)(GLenum pname, const GLfloat *params);
    void (*Lightfv)(GLenum light, GLenum pname, const GLfloat *params);
    void (*LineStipple)(GLint factor, GLushort pattern);
    void (*LoadMatrixd)(const GLdouble *m);
    void (*LogicOp)(GLenum opcode);
    void (*Normal3fv)(const GLfloat *v);
    void (*PolygonOffset)(GLfloat factor, GLfloat units);
    void (*Rectf)(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2);
    void (*Rotatef)(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
    void (*Scalef)(GLfloat x, GLfloat y, GLfloat z);
    void (*Scissor)(GLint x, GLint y, GLsizei w, GLsizei h);
    void (*TexCoord2fv)(const GLfloat *v);
    void (*TexEnvfv)(GLenum target, GLenum pname, const GLfloat *params);
    void (*TexGenfv)(GLenum coord, GLenum pname, const GLfloat *params);
    void (*TexParameterfv)(GLenum target, GLenum pname, const GLfloat *params);
    void (*Translatef)(GLfloat x, GLfloat y, GLfloat z);
    void (*Vertex3fv)(const GLfloat *v);
    void (*Viewport)(GLint x, GLint y, GLsizei w, GLsizei h);
} t_sketch_gl;

/* The table in use: the one swapped in with sketch_gl_settable, else the real one (loaded on first
 * use; null, with "sketch: could not load the offscreen OpenGL library" posted once, when the
 * library cannot be had). */
const t_sketch_gl *sketch_gl(void);
/* The real table, loaded on first use; null when the library cannot be loaded. */
const t_sketch_gl *sketch_gl_real(void);
/* Swaps in another table for every later call (tests); null restores the real one. */
void sketch_gl_settable(const t_sketch_gl *table);

/* ---- recording, for tests and benchmarks ---------------------------------------------------- */

/* One recorded call: Begin (a[0] the mode), End, Vertex, Normal (a[0..2]), TexCoord (a[0..1]). */
typedef struct _sketch_gl_call {
    char op; /* 'B', 'E', 'V', 'N', 'T' */
    double a[3];
} t_sketch_gl_call;

/* Swaps in a table that forwards every call to the real one and records every call (below), and
 * the primitive, vertex, normal and texture-coordinate calls in short form; any previous
 * recording is dropped. */
void sketch_gl_record_start(void);
/* Restores the real table; the recording stays readable until the next start. */
void sketch_gl_record_stop(void);
long sketch_gl_record_count(void);
const t_sketch_gl_call *sketch_gl_record_calls(void);
/* One call of any entry while recording: the entry's name (as in the table, "Enable",
 * "Color4fv" ...) and its arguments as doubles in order, the values behind a pointer argument in
 * place of the pointer (4 for the vector calls, 16 for the matrices, 3 or 2 for the vertex,
 * normal and texture-coordinate vectors); pointers GL writes through or reads raw data from
 * (textures, pixels, queries) are left out. */
enum { SKETCH_GL_ENTRY_ARGS = 20 };
typedef struct _sketch_gl_entrycall {
    const char *name;
    long count;
    double a[SKETCH_GL_ENTRY_ARGS];
} t_sketch_gl_entrycall;

/* Every call made through the recording table since the start, in order. */
long sketch_gl_record_entrycount(void);
const t_sketch_gl_entrycall *sketch_gl_record_entries(void);
/* The number of entries of the table and the name of entry i (null outside 0 .. count - 1). */
long sketch_gl_entry_count(void);
const char *sketch_gl_entry_name(long i);

/* Sends recorded calls through a table. */
void sketch_gl_replay(const t_sketch_gl *g, const t_sketch_gl_call *calls, long count);

/* ---- GLU helpers over the table (column-major matrices, as GL's) ----------------------------- */

void sketch_glu_lookat(const t_sketch_gl *g, double ex, double ey, double ez, double cx, double cy, double cz,
                       double ux, double uy, double uz);
void sketch_glu_perspective(const t_sketch_gl *g, double fovy, double aspect, double znear, double zfar);
void sketch_glu_ortho2d(const t_sketch_gl *g, double left, double right, double bottom, double top);
/* Window coordinates of an object point; 1 on success, 0 when the point cannot be projected
 * (w = 0) or the combined matrix cannot be inverted (unproject). */
int sketch_glu_project(double ox, double oy, double oz, const double *model, const double *proj,
                       const GLint *viewport, double *wx, double *wy, double *wz);
int sketch_glu_unproject(double wx, double wy, double wz, const double *model, const double *proj,
                         const GLint *viewport, double *ox, double *oy, double *oz);

/* ---- offscreen platform contexts ------------------------------------------------------------- */

/* Always the same format: 24-bit colour, 8-bit alpha, 16-bit depth; the argument is ignored. */
void *sketch_nsglChoosePixelFormat(void *ignored);
void sketch_nsglDestroyPixelFormat(void *pixelformat);
/* A new context (sharing is not supported: share must be null); null on failure. */
void *sketch_nsglCreateContext(void *pixelformat, void *share);
/* Attaches the context to client memory: 32-bit blue, green, red, alpha pixels, rowbytes apart
 * (a multiple of 4), the first row the top of the picture. Rebinds it when current here. */
void sketch_nsglSetOffscreen(void *context, long width, long height, long rowbytes, void *memory);
/* Makes the context current on the calling thread; null releases this thread's context. */
void sketch_nsglSetCurrentContext(void *context);
void *sketch_nsglGetCurrentContext(void);
/* Flushes the context's drawing to its memory (when it is current on this thread). */
void sketch_nsglSwapBuffers(void *context);
/* Rebinds the context to its memory after that changed (when it is current on this thread). */
void sketch_nsglUpdateContext(void *context);
/* Stores the swap rectangle; nothing here reads it. */
void sketch_nsglSetRect(void *context, long x, long y, long w, long h);
/* Releases this thread's current context first when it is this one, then destroys it. */
void sketch_nsglDestroyContext(void *context);

NOX_EXTERN_C_END

#endif
