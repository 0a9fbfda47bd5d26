// The sketch object's OpenGL messages: one message per GL 1.x or GLU call a client needs for
// immediate-mode drawing and state. Each reads its atoms, converts symbols through the enumeration
// tables (sketch_gltables.h), makes the object's context current and makes the call through the
// GL table. They switch the context without putting the previous one back and never touch the
// drawing bracket: colour, normal, texture-coordinate and vertex messages between glbegin and glend
// feed the open primitive (glnormal, gltexcoord and glvertex do not even make the context current).
#include <algorithm>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/graphics/sketch/sketch_gl.h"
#include "jpatcherlib/graphics/sketch/sketch_gltables.h"
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

// Through void (*)(): methods of every signature are stored as one pointer type.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)()>(f))

namespace {

// Numbers: atom i read as a float, a double or an integer; an absent atom gives the default.
float f(long ac, t_atom *av, long i, float dflt = 0)
{
    return static_cast<float>(nox_sketch::arg_float(ac, av, i, dflt));
}
double d(long ac, t_atom *av, long i, double dflt = 0) { return nox_sketch::arg_float(ac, av, i, dflt); }
t_atom_long n(long ac, t_atom *av, long i, t_atom_long dflt = 0) { return nox_sketch::arg_long(ac, av, i, dflt); }

// Four floats from atoms first .. first + 3.
void four(float *v, long ac, t_atom *av, long first)
{
    for (long k = 0; k < 4; k++)
        v[k] = f(ac, av, first + k);
}

// An integer for GL's int and size arguments, limited to GL's range.
GLint gli(t_atom_long v) { return static_cast<GLint>(std::clamp<t_atom_long>(v, INT32_MIN, INT32_MAX)); }

// The table, after making the object's context current; null when the object has none to draw with.
const t_sketch_gl *gl(t_sketch *x) { return sketch_enforcecontext(x) ? sketch_gl() : nullptr; }

// The table for the calls that feed an open primitive without making the context current; null
// when the object has no context at all (it never draws into another object's image).
const t_sketch_gl *feed(t_sketch *x) { return x->context ? sketch_gl() : nullptr; }

float doubled(t_sketch *x, float v) { return sketch_supersampling(x) ? v * 2 : v; }

#define GL_OR_RETURN(x)               \
    const t_sketch_gl *g = gl(x);     \
    if (!g)                           \
    return

void m_glblendfunc(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->BlendFunc(sketch_glenum_arg(&sketch_glenum_blendfactor, ac, av, 0, GL_SRC_ALPHA),
                 sketch_glenum_arg(&sketch_glenum_blendfactor, ac, av, 1, GL_ONE_MINUS_SRC_ALPHA));
}

// A call of one enumeration: the first atom through its table, the given value when there is none.
template <const t_sketch_glenum_table &table, GLenum absent, void (*t_sketch_gl::*call)(GLenum)>
void one_enum(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    (g->*call)(sketch_glenum_arg(&table, ac, av, 0, absent));
}

void m_glclearcolor(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->ClearColor(f(ac, av, 0), f(ac, av, 1), f(ac, av, 2), f(ac, av, 3));
}

void m_glcleardepth(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->ClearDepth(d(ac, av, 0));
}

void m_glclipplane(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    const GLdouble eq[4] = {d(ac, av, 1), d(ac, av, 2), d(ac, av, 3), d(ac, av, 4)};
    g->ClipPlane(sketch_glenum_arg(&sketch_glenum_clipplane, ac, av, 0, GL_CLIP_PLANE0), eq);
}

// Fewer than four values keep the colour opaque; the material follows the colour either way.
void m_glcolor(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    float c[4] = {f(ac, av, 0), f(ac, av, 1), f(ac, av, 2), 1};
    if (ac < 4) {
        g->Color3fv(c);
    } else {
        c[3] = f(ac, av, 3);
        g->Color4fv(c);
    }
    std::copy(c, c + 4, x->colour);
    g->Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, x->colour);
    g->Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, x->colour);
}

void m_glcolormask(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->ColorMask(f(ac, av, 0) != 0, f(ac, av, 1) != 0, f(ac, av, 2) != 0, f(ac, av, 3) != 0);
}

void m_glcolormaterial(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->ColorMaterial(sketch_glenum_arg(&sketch_glenum_materialface, ac, av, 0, GL_FRONT_AND_BACK),
                     sketch_glenum_arg(&sketch_glenum_materialparam, ac, av, 1, GL_AMBIENT_AND_DIFFUSE));
}

void m_gldepthmask(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->DepthMask(n(ac, av, 0) != 0);
}

void m_gldepthrange(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->DepthRange(d(ac, av, 0), d(ac, av, 1));
}

// An unknown capability makes no call at all (GL would refuse it).
void enable(t_sketch *x, long ac, t_atom *av, bool on)
{
    GLenum cap = sketch_glenum_arg(&sketch_glenum_capability, ac, av, 0, 0);
    if (cap == 0)
        return;
    GL_OR_RETURN(x);
    (on ? g->Enable : g->Disable)(cap);
}
void m_glenable(t_sketch *x, t_symbol *, long ac, t_atom *av) { enable(x, ac, av, true); }
void m_gldisable(t_sketch *x, t_symbol *, long ac, t_atom *av) { enable(x, ac, av, false); }

void m_gledgeflag(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->EdgeFlag(n(ac, av, 0) != 0);
}

// The mode goes to the fog mode; the value to the density for the exponential modes and to the
// end of the linear ramp.
void m_glfog(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum mode = sketch_glenum_sym(&sketch_glenum_fogmode, ac > 0 && av ? atom_getsym(av) : nullptr);
    float v = f(ac, av, 1);
    GL_OR_RETURN(x);
    g->Fogi(GL_FOG_MODE, static_cast<GLint>(mode));
    g->Fogf(mode == GL_LINEAR ? GL_FOG_END : GL_FOG_DENSITY, v);
}

void m_glfrustum(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    const double v[6] = {d(ac, av, 0), d(ac, av, 1), d(ac, av, 2), d(ac, av, 3), d(ac, av, 4), d(ac, av, 5)};
    GL_OR_RETURN(x);
    g->Frustum(v[0], v[1], v[2], v[3], v[4], v[5]);
}

void m_glhint(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->Hint(sketch_glenum_arg(&sketch_glenum_hinttarget, ac, av, 0, 0),
            sketch_glenum_arg(&sketch_glenum_hintmode, ac, av, 1, GL_FASTEST));
}

void m_gllightmodel(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    float v[4];
    four(v, ac, av, 1);
    g->LightModelfv(sketch_glenum_arg(&sketch_glenum_lightmodel, ac, av, 0, GL_LIGHT_MODEL_AMBIENT), v);
}

// A parameter call of two enumerations (atoms 1 and 2, from their tables) and four values (atoms 3
// to 6): lights and materials.
void parameter4(t_sketch *x, long ac, t_atom *av, const t_sketch_glenum_table &first, GLenum firstdflt,
                const t_sketch_glenum_table &param, GLenum paramdflt,
                void (*t_sketch_gl::*call)(GLenum, GLenum, const GLfloat *))
{
    GL_OR_RETURN(x);
    float v[4];
    four(v, ac, av, 2);
    (g->*call)(sketch_glenum_arg(&first, ac, av, 0, firstdflt), sketch_glenum_arg(&param, ac, av, 1, paramdflt), v);
}

void m_gllight(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    parameter4(x, ac, av, sketch_glenum_light, GL_LIGHT0, sketch_glenum_lightparam, GL_AMBIENT, &t_sketch_gl::Lightfv);
}

void m_gllinestipple(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->LineStipple(gli(n(ac, av, 0, 1)), static_cast<GLushort>(n(ac, av, 1, 240) & 0xffff));
}

void m_gllinewidth(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->LineWidth(doubled(x, f(ac, av, 0)));
}

void m_glpointsize(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->PointSize(doubled(x, f(ac, av, 0)));
}

void m_glloadidentity(t_sketch *x, t_symbol *, long, t_atom *)
{
    GL_OR_RETURN(x);
    g->LoadIdentity();
}

// Up to 16 values in GL's column order; the identity's value where none is given.
void matrix(long ac, t_atom *av, GLdouble *m)
{
    for (long i = 0; i < 16; i++)
        m[i] = d(ac, av, i, i % 5 == 0 ? 1 : 0);
}

void m_glloadmatrix(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    GLdouble m[16];
    matrix(ac, av, m);
    g->LoadMatrixd(m);
}

void m_glmultmatrix(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    GLdouble m[16];
    matrix(ac, av, m);
    g->MultMatrixd(m);
}

void m_glmaterial(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    parameter4(x, ac, av, sketch_glenum_materialface, GL_FRONT_AND_BACK, sketch_glenum_materialparam,
               GL_AMBIENT_AND_DIFFUSE, &t_sketch_gl::Materialfv);
}

void m_glnormal(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    const GLfloat v[3] = {f(ac, av, 0), f(ac, av, 1), f(ac, av, 2)};
    if (const t_sketch_gl *g = feed(x))
        g->Normal3fv(v);
}

void m_glortho(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->Ortho(d(ac, av, 0), d(ac, av, 1), d(ac, av, 2), d(ac, av, 3), d(ac, av, 4), d(ac, av, 5));
}

void m_glpolygonmode(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->PolygonMode(sketch_glenum_arg(&sketch_glenum_materialface, ac, av, 0, GL_FRONT_AND_BACK),
                   sketch_glenum_arg(&sketch_glenum_polygonmode, ac, av, 1, GL_FILL));
}

void m_glpolygonoffset(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->PolygonOffset(f(ac, av, 0), f(ac, av, 1));
}

void m_glpopattrib(t_sketch *x, t_symbol *, long, t_atom *)
{
    GL_OR_RETURN(x);
    g->PopAttrib();
}

void m_glpopmatrix(t_sketch *x, t_symbol *, long, t_atom *)
{
    GL_OR_RETURN(x);
    g->PopMatrix();
}

void m_glpushattrib(t_sketch *x, t_symbol *, long, t_atom *)
{
    GL_OR_RETURN(x);
    g->PushAttrib(GL_ALL_ATTRIB_BITS);
}

void m_glpushmatrix(t_sketch *x, t_symbol *, long, t_atom *)
{
    GL_OR_RETURN(x);
    g->PushMatrix();
}

void m_glrect(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->Rectf(f(ac, av, 0), f(ac, av, 1), f(ac, av, 2), f(ac, av, 3));
}

void m_glrotate(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->Rotatef(f(ac, av, 0), f(ac, av, 1), f(ac, av, 2), f(ac, av, 3));
}

// Absent factors are 0, as every absent number is.
void m_glscale(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->Scalef(f(ac, av, 0), f(ac, av, 1), f(ac, av, 2));
}

void m_glscissor(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->Scissor(gli(n(ac, av, 0)), gli(n(ac, av, 1)), gli(n(ac, av, 2)), gli(n(ac, av, 3)));
}

void m_gltexcoord(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    const GLfloat v[2] = {f(ac, av, 0), f(ac, av, 1)};
    if (const t_sketch_gl *g = feed(x))
        g->TexCoord2fv(v);
}

// "color" takes four values; any other parameter a mode, handed over as the first of four values.
void m_gltexenv(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    GLenum param = sketch_glenum_arg(&sketch_glenum_texenvparam, ac, av, 0, GL_TEXTURE_ENV_MODE);
    float v[4] = {0, 0, 0, 0};
    if (param == GL_TEXTURE_ENV_COLOR)
        four(v, ac, av, 1);
    else
        v[0] = static_cast<float>(sketch_glenum_arg(&sketch_glenum_texenvmode, ac, av, 1, GL_MODULATE));
    g->TexEnvfv(GL_TEXTURE_ENV, param, v);
}

// The mode parameter with a third atom takes a mode; everything else four values.
void m_gltexgen(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    GLenum coord = sketch_glenum_arg(&sketch_glenum_texcoord, ac, av, 0, GL_S);
    GLenum param = sketch_glenum_arg(&sketch_glenum_texgenparam, ac, av, 1, GL_TEXTURE_GEN_MODE);
    float v[4] = {0, 0, 0, 0};
    if (param == GL_TEXTURE_GEN_MODE && ac > 2)
        v[0] = static_cast<float>(sketch_glenum_arg(&sketch_glenum_texgenmode, ac, av, 2, GL_OBJECT_LINEAR));
    else
        four(v, ac, av, 2);
    g->TexGenfv(coord, param, v);
}

// "border_color" takes four values; any other parameter a value symbol, and without one nothing
// is called.
void m_gltexparameter(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum param = sketch_glenum_arg(&sketch_glenum_texparam, ac, av, 0, 0);
    if (param != GL_TEXTURE_BORDER_COLOR && ac < 2)
        return;
    GL_OR_RETURN(x);
    if (param == GL_TEXTURE_BORDER_COLOR) {
        float v[4];
        four(v, ac, av, 1);
        g->TexParameterfv(GL_TEXTURE_2D, param, v);
    } else {
        g->TexParameteri(GL_TEXTURE_2D, param,
                         static_cast<GLint>(sketch_glenum_arg(&sketch_glenum_texparamvalue, ac, av, 1, 0)));
    }
}

void m_gltranslate(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    g->Translatef(f(ac, av, 0), f(ac, av, 1), f(ac, av, 2));
}

// The vertex also becomes the pen.
void m_glvertex(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    const GLfloat v[3] = {f(ac, av, 0), f(ac, av, 1), f(ac, av, 2)};
    std::copy(v, v + 3, x->pen);
    if (const t_sketch_gl *g = feed(x))
        g->Vertex3fv(v);
}

// Integers, each doubled while supersampling (the drawable is twice the object's size then).
void m_glviewport(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    const t_atom_long k = sketch_supersampling(x) ? 2 : 1;
    auto v = [&](long i) { return gli(std::clamp<t_atom_long>(n(ac, av, i), INT32_MIN, INT32_MAX) * k); };
    g->Viewport(v(0), v(1), v(2), v(3));
}

void m_glulookat(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    sketch_glu_lookat(g, d(ac, av, 0), d(ac, av, 1), d(ac, av, 2), d(ac, av, 3), d(ac, av, 4), d(ac, av, 5),
                      d(ac, av, 6), d(ac, av, 7), d(ac, av, 8));
}

void m_gluortho2d(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    sketch_glu_ortho2d(g, d(ac, av, 0), d(ac, av, 1), d(ac, av, 2), d(ac, av, 3));
}

void m_gluperspective(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GL_OR_RETURN(x);
    sketch_glu_perspective(g, d(ac, av, 0), d(ac, av, 1), d(ac, av, 2), d(ac, av, 3));
}

#undef GL_OR_RETURN

} // namespace

void sketch_glmessages_initclass(t_noxclass *c)
{
    const struct {
        const char *name;
        void (*fn)(t_sketch *, t_symbol *, long, t_atom *);
    } messages[] = {
        {"glblendfunc", m_glblendfunc},
        {"glclear", one_enum<sketch_glenum_clearmask, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, &t_sketch_gl::Clear>},
        {"glclearcolor", m_glclearcolor},
        {"glcleardepth", m_glcleardepth},
        {"glclipplane", m_glclipplane},
        {"glcolor", m_glcolor},
        {"glcolormask", m_glcolormask},
        {"glcolormaterial", m_glcolormaterial},
        {"glcullface", one_enum<sketch_glenum_cullface, GL_BACK, &t_sketch_gl::CullFace>},
        {"gldepthmask", m_gldepthmask},
        {"gldepthrange", m_gldepthrange},
        {"gldisable", m_gldisable},
        {"gledgeflag", m_gledgeflag},
        {"glenable", m_glenable},
        {"glfog", m_glfog},
        {"glfrustum", m_glfrustum},
        {"glhint", m_glhint},
        {"gllight", m_gllight},
        {"gllightmodel", m_gllightmodel},
        {"gllinestipple", m_gllinestipple},
        {"gllinewidth", m_gllinewidth},
        {"glloadidentity", m_glloadidentity},
        {"glloadmatrix", m_glloadmatrix},
        {"gllogicop", one_enum<sketch_glenum_logicop, GL_COPY, &t_sketch_gl::LogicOp>},
        {"glmaterial", m_glmaterial},
        {"glmatrixmode", one_enum<sketch_glenum_matrixmode, GL_MODELVIEW, &t_sketch_gl::MatrixMode>},
        {"glmultmatrix", m_glmultmatrix},
        {"glnormal", m_glnormal},
        {"glortho", m_glortho},
        {"glpointsize", m_glpointsize},
        {"glpolygonmode", m_glpolygonmode},
        {"glpolygonoffset", m_glpolygonoffset},
        {"glpopattrib", m_glpopattrib},
        {"glpopmatrix", m_glpopmatrix},
        {"glpushattrib", m_glpushattrib},
        {"glpushmatrix", m_glpushmatrix},
        {"glrect", m_glrect},
        {"glrotate", m_glrotate},
        {"glscale", m_glscale},
        {"glscissor", m_glscissor},
        {"glshademodel", one_enum<sketch_glenum_shademodel, GL_FLAT, &t_sketch_gl::ShadeModel>},
        {"gltexcoord", m_gltexcoord},
        {"gltexenv", m_gltexenv},
        {"gltexgen", m_gltexgen},
        {"gltexparameter", m_gltexparameter},
        {"gltranslate", m_gltranslate},
        {"glvertex", m_glvertex},
        {"glviewport", m_glviewport},
        {"glulookat", m_glulookat},
        {"gluortho2d", m_gluortho2d},
        {"gluperspective", m_gluperspective},
    };
    for (const auto &m : messages)
        class_addmethod(c, M(m.fn), m.name, atomtype_gimme, 0);
    // Names of pixel handlers that are not messages of the class; interned all the same.
    for (const char *name : {"gldrawpixels", "glpixeltransfer", "glpixelzoom", "glrasterpos", "glreadpixels"})
        gensym(name);
}
