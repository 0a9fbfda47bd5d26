// The GL entry-point table loaded from Mesa's offscreen library, the offscreen platform contexts
// over client memory with their per-thread current context, the GLU helpers and the recording
// table.
#include "jpatcherlib/graphics/sketch/sketch_gl.h"

#include <GL/osmesa.h>
#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "core/shell/post.h"

namespace {

// Every entry of the table: its name, the number of values behind its pointer argument that a
// recording keeps (0: none), and its short recording kind (0: none). Loading, the recording table
// and the entry names are all made from this one list.
#define SKETCH_GL_ENTRIES(X)                                                                                   \
    X(Begin, 0, 'B') X(End, 0, 'E') X(Vertex3f, 0, 'V') X(Vertex3d, 0, 'V') X(Normal3f, 0, 'N')                \
    X(Normal3d, 0, 'N') X(TexCoord2d, 0, 'T') X(Color4f, 0, 0) X(Color4fv, 4, 0) X(Enable, 0, 0)               \
    X(Disable, 0, 0) X(IsEnabled, 0, 0) X(PolygonMode, 0, 0) X(PointSize, 0, 0) X(LineWidth, 0, 0)             \
    X(TexEnvf, 0, 0) X(TexParameteri, 0, 0) X(ShadeModel, 0, 0) X(LightModeli, 0, 0) X(Materialfv, 4, 0)       \
    X(MatrixMode, 0, 0) X(LoadIdentity, 0, 0) X(MultMatrixd, 16, 0) X(Ortho, 0, 0) X(Translated, 0, 0)         \
    X(Rotated, 0, 0) X(PushMatrix, 0, 0) X(PopMatrix, 0, 0) X(ClearColor, 0, 0) X(Clear, 0, 0)                 \
    X(BlendFunc, 0, 0) X(Finish, 0, 0) X(Flush, 0, 0) X(GetError, 0, 0) X(GetIntegerv, 0, 0)                   \
    X(GetDoublev, 0, 0) X(GetFloatv, 0, 0) X(ReadPixels, 0, 0) X(DeleteTextures, 0, 0) X(GetString, 0, 0)      \
    X(GenTextures, 0, 0) X(BindTexture, 0, 0) X(TexImage2D, 0, 0) X(Scaled, 0, 0) X(DrawPixels, 0, 0)          \
    X(WindowPos2i, 0, 0) X(PixelZoom, 0, 0) X(PixelStorei, 0, 0) X(PushAttrib, 0, 0) X(PopAttrib, 0, 0)        \
    X(PushClientAttrib, 0, 0) X(PopClientAttrib, 0, 0) X(ClearDepth, 0, 0) X(ClipPlane, 4, 0)                  \
    X(Color3fv, 3, 0) X(ColorMask, 0, 0) X(ColorMaterial, 0, 0) X(CullFace, 0, 0) X(DepthMask, 0, 0)           \
    X(DepthRange, 0, 0) X(EdgeFlag, 0, 0) X(Fogf, 0, 0) X(Fogi, 0, 0) X(Frustum, 0, 0) X(Hint, 0, 0)           \
    X(LightModelfv, 4, 0) X(Lightfv, 4, 0) X(LineStipple, 0, 0) X(LoadMatrixd, 16, 0) X(LogicOp, 0, 0)         \
    X(Normal3fv, 3, 'N') X(PolygonOffset, 0, 0) X(Rectf, 0, 0) X(Rotatef, 0, 0) X(Scalef, 0, 0)                \
    X(Scissor, 0, 0) X(TexCoord2fv, 2, 'T') X(TexEnvfv, 4, 0) X(TexGenfv, 4, 0) X(TexParameterfv, 4, 0)        \
    X(Translatef, 0, 0) X(Vertex3fv, 3, 'V') X(Viewport, 0, 0)

enum Entry {
#define SKETCH_GL_ENUM(n, p, k) e_##n,
    SKETCH_GL_ENTRIES(SKETCH_GL_ENUM)
#undef SKETCH_GL_ENUM
    e_count
};

const char *const kEntryNames[] = {
#define SKETCH_GL_NAME(n, p, k) #n,
    SKETCH_GL_ENTRIES(SKETCH_GL_NAME)
#undef SKETCH_GL_NAME
};

// The list names every entry of the table, and nothing else.
static_assert(sizeof(t_sketch_gl) == e_count * sizeof(void (*)()), "the entry list and the table differ");

using GetProc = void *(*)(const char *);
using CreateExt = OSMesaContext (*)(GLenum, GLint, GLint, GLint, OSMesaContext);
using MakeCurrent = GLboolean (*)(OSMesaContext, void *, GLenum, GLsizei, GLsizei);
using PixelStore = void (*)(GLint, GLint);
using Destroy = void (*)(OSMesaContext);

// Holds the loaded library and everything taken from it. load_mesa fills it once, and it is read
// only through mesa(), which hands it out only when ok is set.
struct Mesa {
    void *lib = nullptr;
    GetProc getproc = nullptr;
    CreateExt create = nullptr;
    MakeCurrent makecurrent = nullptr;
    PixelStore pixelstore = nullptr;
    Destroy destroy = nullptr;
    // The real entry points, one per list entry, each resolved under its name with "gl" put in
    // front.
    t_sketch_gl table{};
    // Set only when all five OSMesa functions and every table entry resolved. A single missing one
    // leaves it false, and mesa() then returns null for the life of the process.
    bool ok = false;
};

Mesa s_mesa;
// call_once runs load_mesa once even when several threads draw at the same moment. A failed load
// is not tried again.
std::once_flag s_mesa_once;
// The table sketch_gl hands out in place of the real one, or null for the real one. Its release
// store pairs with the acquire load in sketch_gl.
std::atomic<const t_sketch_gl *> s_swapped{nullptr};

// Tries OSMesaGetProcAddress first and falls back to dlsym on the library itself. It writes the
// result into out even when it is null, and returns whether the name was found.
template <typename F> bool resolve(F &out, const char *name)
{
    void *p = s_mesa.getproc ? s_mesa.getproc(name) : nullptr;
    if (!p)
        p = dlsym(s_mesa.lib, name);
    out = reinterpret_cast<F>(p);
    return p != nullptr;
}

void load_mesa()
{
    // RTLD_LOCAL keeps the library's gl* names out of the global scope, so the desktop GL library
    // the toolkit links and this one never answer for each other.
    for (const char *name : {"libOSMesa.so.8", "libOSMesa.so.6", "libOSMesa.so"}) {
        // The versioned names are tried first, then the unversioned one, and the first library
        // that opens is kept.
        s_mesa.lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (s_mesa.lib)
            break;
    }
    if (!s_mesa.lib) {
        error("sketch: could not load the offscreen OpenGL library");
        return;
    }
    // If OSMesaGetProcAddress is absent, getproc stays null and resolve falls back to dlsym alone.
    s_mesa.getproc = reinterpret_cast<GetProc>(dlsym(s_mesa.lib, "OSMesaGetProcAddress"));
    s_mesa.create = reinterpret_cast<CreateExt>(dlsym(s_mesa.lib, "OSMesaCreateContextExt"));
    s_mesa.makecurrent = reinterpret_cast<MakeCurrent>(dlsym(s_mesa.lib, "OSMesaMakeCurrent"));
    s_mesa.pixelstore = reinterpret_cast<PixelStore>(dlsym(s_mesa.lib, "OSMesaPixelStore"));
    s_mesa.destroy = reinterpret_cast<Destroy>(dlsym(s_mesa.lib, "OSMesaDestroyContext"));
    t_sketch_gl &t = s_mesa.table;
    bool ok = s_mesa.create && s_mesa.makecurrent && s_mesa.pixelstore && s_mesa.destroy;
// resolve comes before && ok, so it runs for every entry even after a failure. Every field is then
// filled, and one error message covers all the missing names.
#define SKETCH_GL_RESOLVE(n, p, k) ok = resolve(t.n, "gl" #n) && ok;
    SKETCH_GL_ENTRIES(SKETCH_GL_RESOLVE)
#undef SKETCH_GL_RESOLVE
    if (!ok)
        error("sketch: the offscreen OpenGL library lacks an entry point");
    s_mesa.ok = ok;
}

// Returns null when the library or any entry point is missing. Callers take null to mean no GL and
// do nothing.
const Mesa *mesa()
{
    std::call_once(s_mesa_once, load_mesa);
    return s_mesa.ok ? &s_mesa : nullptr;
}

// ---- recording ----

std::vector<t_sketch_gl_call> s_calls;
// s_calls keeps the short calls used for replay, s_entries keeps every entry call in full, and
// s_recording is the table of forwarding functions. All three are shared by every thread.
std::vector<t_sketch_gl_entrycall> s_entries;
t_sketch_gl s_recording{};

// One argument into a recorded call: numbers as they are; the first N values behind a pointer to
// constant floats or doubles; nothing for any other pointer.
template <long N, typename T> void put(t_sketch_gl_entrycall &e, T v)
{
    // Examples: Color4fv with N 4 keeps four doubles, and Vertex3f keeps its three floats as
    // values. Output pointers such as GetFloatv's, and null pointers, add nothing. Values past
    // SKETCH_GL_ENTRY_ARGS are dropped.
    if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_pointer_t<T>;
        using V = std::remove_cv_t<P>;
        if constexpr (std::is_const_v<P> && (std::is_same_v<V, GLfloat> || std::is_same_v<V, GLdouble>))
            for (long i = 0; v && i < N && e.count < SKETCH_GL_ENTRY_ARGS; i++)
                e.a[e.count++] = static_cast<double>(v[i]);
    } else if (e.count < SKETCH_GL_ENTRY_ARGS) {
        // Enums, integers and floats all become doubles. An enum such as Begin's mode therefore
        // survives and is cast back to GLenum in replay.
        e.a[e.count++] = static_cast<double>(v);
    }
}

// The recording form of one entry: record the call, then make it on the real table.
template <Entry I, long N, char K, auto Field, typename F> struct Recorded;
// Splits the field's function-pointer type into its return and argument types. call then has
// exactly the entry's signature and can be stored in the recording table.
template <Entry I, long N, char K, auto Field, typename R, typename... A> struct Recorded<I, N, K, Field, R (*)(A...)> {
    static R call(A... args)
    {
        // count starts at 0. The fold applies put to the arguments from left to right, so the
        // values keep the call's order.
        t_sketch_gl_entrycall e{kEntryNames[I], 0, {}};
        (put<N>(e, args), ...);
        s_entries.push_back(e);
        // Only entries with a kind (Begin, End, vertex, normal, texture coordinate) enter s_calls,
        // with up to three leading values and zeros after them. Example: Vertex3fv(p) with p =
        // {1,2,3} records {'V', {1,2,3}}.
        if constexpr (K != 0)
            s_calls.push_back(t_sketch_gl_call{K, {e.count > 0 ? e.a[0] : 0, e.count > 1 ? e.a[1] : 0,
                                                   e.count > 2 ? e.a[2] : 0}});
        // Forwards to s_mesa.table, not to sketch_gl(), so the call never loops back into the
        // recording table.
        return (s_mesa.table.*Field)(args...);
    }
};

// ---- platform contexts ----

struct PixelFormat {
    int colour, alpha, depth;
};

// One offscreen Mesa context and the client memory it renders into. The memory belongs to the
// caller and is not freed here.
struct Context {
    OSMesaContext mesa = nullptr;
    void *memory = nullptr;
    long width = 0, height = 0, rowbytes = 0;
    long rect[4] = {0, 0, 0, 0};
};

// The context made current on this thread by sketch_nsglSetCurrentContext.
thread_local Context *tl_current = nullptr;

// Fails without changing anything until SetOffscreen has given the context memory and a positive
// size. A newly created context therefore cannot become current before that.
bool bind(Context *c)
{
    const Mesa *m = mesa();
    if (!m || !c || !c->mesa || !c->memory || c->width < 1 || c->height < 1)
        return false;
    if (!m->makecurrent(c->mesa, c->memory, GL_UNSIGNED_BYTE, static_cast<GLsizei>(c->width),
                        static_cast<GLsizei>(c->height)))
        return false;
    // Row length in pixels for the padded stride; row 0 of the memory is the top of the picture.
    m->pixelstore(OSMESA_ROW_LENGTH, static_cast<GLint>(c->rowbytes / 4));
    m->pixelstore(OSMESA_Y_UP, 0);
    return true;
}

// Clears the thread's record even when the library did not load, so tl_current never outlives the
// unbinding.
void release_current()
{
    if (const Mesa *m = mesa())
        m->makecurrent(nullptr, nullptr, 0, 0, 0);
    tl_current = nullptr;
}

// Row-major 4x4 helpers over GL's column-major storage: m[col * 4 + row].
void mult_vec(const double *m, const double *in, double *out)
{
    // Example: the identity matrix with m[12] = 5 maps (1,0,0,1) to (6,0,0,1), because m[12..14]
    // is the translation column.
    for (int r = 0; r < 4; r++)
        out[r] = m[0 * 4 + r] * in[0] + m[1 * 4 + r] * in[1] + m[2 * 4 + r] * in[2] + m[3 * 4 + r] * in[3];
}

void mult_mat(const double *a, const double *b, double *out)
{
    // Computes out = a·b in GL's order. mult_mat(proj, model) thus gives the matrix that applies
    // model first and proj second.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            double s = 0;
            for (int k = 0; k < 4; k++)
                s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

// Gauss-Jordan with partial pivoting; false for a singular matrix.
bool invert(const double *m, double *out)
{
    // Builds the augmented [m | I] row by row. Once the left half is reduced to the identity, the
    // right half holds the inverse.
    double a[4][8];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            a[r][c] = m[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; c++) {
        // Picks the largest magnitude in the column as the pivot to limit rounding. A zero or
        // non-finite pivot returns false and leaves out untouched.
        int p = c;
        for (int r = c + 1; r < 4; r++)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        if (a[p][c] == 0.0 || !std::isfinite(a[p][c]))
            return false;
        if (p != c)
            for (int k = 0; k < 8; k++)
                std::swap(a[p][k], a[c][k]);
        double d = a[c][c];
        for (int k = 0; k < 8; k++)
            a[c][k] /= d;
        // Clears column c from every other row, above as well as below, so no back-substitution
        // step is needed.
        for (int r = 0; r < 4; r++)
            if (r != c && a[r][c] != 0.0) {
                double f = a[r][c];
                for (int k = 0; k < 8; k++)
                    a[r][k] -= f * a[c][k];
            }
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out[c * 4 + r] = a[r][c + 4];
    return true;
}

} // namespace

// Returns the loaded table whatever recording is in force, or null when loading failed.
const t_sketch_gl *sketch_gl_real(void)
{
    const Mesa *m = mesa();
    return m ? &m->table : nullptr;
}

const t_sketch_gl *sketch_gl(void)
{
    // While a recording is running, every caller that draws through sketch_gl goes through the
    // forwarding functions.
    const t_sketch_gl *t = s_swapped.load(std::memory_order_acquire);
    return t ? t : sketch_gl_real();
}

void sketch_gl_settable(const t_sketch_gl *table) { s_swapped.store(table, std::memory_order_release); }

// Does nothing when the library did not load. Otherwise it drops earlier recordings, points each
// recording field at its forwarding function, and only then publishes the table.
void sketch_gl_record_start(void)
{
    if (!sketch_gl_real())
        return;
    s_calls.clear();
    s_entries.clear();
#define SKETCH_GL_RECORD(n, p, k)                                                                              \
    s_recording.n = &Recorded<e_##n, p, k, &t_sketch_gl::n, decltype(t_sketch_gl::n)>::call;
    SKETCH_GL_ENTRIES(SKETCH_GL_RECORD)
#undef SKETCH_GL_RECORD
    sketch_gl_settable(&s_recording);
}

// Restores the real table. The recorded calls stay readable until the next start.
void sketch_gl_record_stop(void) { sketch_gl_settable(nullptr); }

long sketch_gl_record_count(void) { return static_cast<long>(s_calls.size()); }

// The pointer stays valid only until the next recorded call or the next start, because push_back
// may reallocate and clear empties the vector.
const t_sketch_gl_call *sketch_gl_record_calls(void) { return s_calls.data(); }

long sketch_gl_record_entrycount(void) { return static_cast<long>(s_entries.size()); }

const t_sketch_gl_entrycall *sketch_gl_record_entries(void) { return s_entries.data(); }

long sketch_gl_entry_count(void) { return e_count; }

// Indices outside 0..e_count-1 return null.
const char *sketch_gl_entry_name(long i) { return i >= 0 && i < e_count ? kEntryNames[i] : nullptr; }

void sketch_gl_replay(const t_sketch_gl *g, const t_sketch_gl_call *calls, long count)
{
    if (!g || !calls)
        return;
    for (long i = 0; i < count; i++) {
        const t_sketch_gl_call &c = calls[i];
        // Each kind is replayed through the double-precision entry of the same meaning. Example:
        // both Vertex3f and Vertex3fv recordings replay as Vertex3d. Unknown kinds are skipped.
        switch (c.op) {
        case 'B': g->Begin(static_cast<GLenum>(c.a[0])); break;
        case 'E': g->End(); break;
        case 'V': g->Vertex3d(c.a[0], c.a[1], c.a[2]); break;
        case 'N': g->Normal3d(c.a[0], c.a[1], c.a[2]); break;
        case 'T': g->TexCoord2d(c.a[0], c.a[1]); break;
        default: break;
        }
    }
}

// ---- GLU helpers ----

void sketch_glu_lookat(const t_sketch_gl *g, double ex, double ey, double ez, double cx, double cy, double cz,
                       double ux, double uy, double uz)
{
    // Builds f as the forward direction, s = f × up and u = s × f. A zero-length vector is left
    // unnormalised rather than divided by zero.
    double f[3] = {cx - ex, cy - ey, cz - ez};
    double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (fl > 0)
        for (double &v : f)
            v /= fl;
    double s[3] = {f[1] * uz - f[2] * uy, f[2] * ux - f[0] * uz, f[0] * uy - f[1] * ux};
    double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (sl > 0)
        for (double &v : s)
            v /= sl;
    double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    // Stored column-major, so the rotation's rows are s, u and -f and the camera looks down -z.
    // The following translation by the negated eye moves the eye to the origin.
    const double m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
    g->MultMatrixd(m);
    g->Translated(-ex, -ey, -ez);
}

void sketch_glu_perspective(const t_sketch_gl *g, double fovy, double aspect, double znear, double zfar)
{
    // Example: fovy 90 gives rad π/4 and cot 1, so x is scaled by 1/aspect and y by 1. If depth
    // range, sine or aspect is zero, the current matrix is left untouched.
    double rad = fovy / 2 * M_PI / 180;
    double dz = zfar - znear, sine = std::sin(rad);
    if (dz == 0 || sine == 0 || aspect == 0)
        return;
    double cot = std::cos(rad) / sine;
    // The -1 in the third column puts -z into w, which produces the perspective divide.
    const double m[16] = {cot / aspect, 0, 0, 0, 0, cot, 0, 0, 0, 0, -(zfar + znear) / dz, -1,
                          0, 0, -2 * znear * zfar / dz, 0};
    g->MultMatrixd(m);
}

void sketch_glu_ortho2d(const t_sketch_gl *g, double left, double right, double bottom, double top)
{
    // Fixes near and far at -1 and 1.
    g->Ortho(left, right, bottom, top, -1, 1);
}

int sketch_glu_project(double ox, double oy, double oz, const double *model, const double *proj,
                       const GLint *viewport, double *wx, double *wy, double *wz)
{
    double in[4] = {ox, oy, oz, 1}, eye[4], clip[4];
    mult_vec(model, in, eye);
    mult_vec(proj, eye, clip);
    // A point whose w is 0 lies in the eye's plane and cannot be divided through. Nothing is
    // written and 0 is returned.
    if (clip[3] == 0.0)
        return 0;
    // Maps normalised coordinates -1..1 to 0..1. Example: clip x 0 with viewport {0,0,200,100}
    // gives wx 100.
    for (int i = 0; i < 3; i++)
        clip[i] = clip[i] / clip[3] * 0.5 + 0.5;
    *wx = viewport[0] + clip[0] * viewport[2];
    *wy = viewport[1] + clip[1] * viewport[3];
    *wz = clip[2];
    return 1;
}

int sketch_glu_unproject(double wx, double wy, double wz, const double *model, const double *proj,
                         const GLint *viewport, double *ox, double *oy, double *oz)
{
    double pm[16], inv[16];
    mult_mat(proj, model, pm);
    // Reverses project by passing window coordinates through the inverse of proj·model. A singular
    // matrix or an empty viewport returns 0 without writing.
    if (!invert(pm, inv) || viewport[2] == 0 || viewport[3] == 0)
        return 0;
    // Example: wx 100 in viewport {0,0,200,100} maps back to 0, and wz 0.5 maps to 0.
    double in[4] = {(wx - viewport[0]) / viewport[2] * 2 - 1, (wy - viewport[1]) / viewport[3] * 2 - 1,
                    wz * 2 - 1, 1};
    double out[4];
    mult_vec(inv, in, out);
    if (out[3] == 0.0)
        return 0;
    *ox = out[0] / out[3];
    *oy = out[1] / out[3];
    *oz = out[2] / out[3];
    return 1;
}

// ---- platform contexts ----

void *sketch_nsglChoosePixelFormat(void *)
{
    // The argument is ignored. The format holds 24 colour, 8 alpha and 16 depth bits, but only the
    // depth bits are used, in CreateContext.
    return new (std::nothrow) PixelFormat{24, 8, 16};
}

void sketch_nsglDestroyPixelFormat(void *pixelformat) { delete static_cast<PixelFormat *>(pixelformat); }

void *sketch_nsglCreateContext(void *pixelformat, void *share)
{
    const Mesa *m = mesa();
    auto *pf = static_cast<PixelFormat *>(pixelformat);
    // A share context is refused, and null is returned.
    if (!m || !pf || share)
        return nullptr;
    // Creates a BGRA context with the format's depth bits and no stencil or accumulation buffer.
    OSMesaContext mc = m->create(OSMESA_BGRA, pf->depth, 0, 0, nullptr);
    if (!mc)
        return nullptr;
    auto *c = new (std::nothrow) Context;
    if (!c) {
        m->destroy(mc);
        return nullptr;
    }
    c->mesa = mc;
    return c;
}

// Memory and size may change while the context is current, so binding again here keeps GL drawing
// into the new memory. The memory must remain valid for as long as it is set.
void sketch_nsglSetOffscreen(void *context, long width, long height, long rowbytes, void *memory)
{
    auto *c = static_cast<Context *>(context);
    if (!c)
        return;
    c->memory = memory;
    c->width = width;
    c->height = height;
    c->rowbytes = rowbytes;
    if (tl_current == c)
        bind(c);
}

// A null context unbinds this thread. A context that fails to bind leaves the previous one current
// and tl_current unchanged.
void sketch_nsglSetCurrentContext(void *context)
{
    auto *c = static_cast<Context *>(context);
    if (!c) {
        if (tl_current)
            release_current();
        return;
    }
    if (bind(c))
        tl_current = c;
}

void *sketch_nsglGetCurrentContext(void) { return tl_current; }

// The offscreen context has a single buffer, so a swap is only a Flush on the real table. For any
// context not current on this thread it does nothing.
void sketch_nsglSwapBuffers(void *context)
{
    if (context && tl_current == context)
        if (const Mesa *m = mesa())
            m->table.Flush();
}

void sketch_nsglUpdateContext(void *context)
{
    // Binds again, re-applying the memory, size and row length.
    if (context && tl_current == context)
        bind(tl_current);
}

void sketch_nsglSetRect(void *context, long x, long y, long w, long h)
{
    // Stores the rectangle only. Nothing in this file reads it.
    if (auto *c = static_cast<Context *>(context)) {
        c->rect[0] = x;
        c->rect[1] = y;
        c->rect[2] = w;
        c->rect[3] = h;
    }
}

void sketch_nsglDestroyContext(void *context)
{
    auto *c = static_cast<Context *>(context);
    if (!c)
        return;
    // Unbinds first when this is the calling thread's current context, so tl_current never points
    // at freed memory.
    if (tl_current == c)
        release_current();
    if (const Mesa *m = mesa())
        if (c->mesa)
            m->destroy(c->mesa);
    delete c;
}
