// Fuzz target: arbitrary message lists to a 32 x 32 sketch. The selectors are its shape, stroke and
// OpenGL messages; the atoms are of every type, their values taken from the input. Every message
// must return without fault. The run draws through a table of its own (the real entries, with
// those that take enumerations checked): every GL call must go into the sketch's own context, and
// only with enumerations the message tables give (a value read from the input never reaches GL as
// an enumeration).
//
// Input: messages one after another. A message: a selector byte (index into the selector list),
// a count byte (0 to 7 atoms), then per atom a type byte and its value bytes:
//   0 an integer of one byte, 1 an integer of four bytes, 2 a float of two bytes / 256,
//   3 a float of four raw bytes (NaN, infinities, huge values), 4 a symbol from the list below,
//   5 a symbol of up to 11 bytes of the input (a zero byte reads as 'x'), 6 an object (the sketch
//   itself), 7 a semicolon, comma, dollar or dollar-symbol atom.
// Slice counts take only one-byte integers: a huge slice count is slow by design, not wrong.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <vector>

#include "core/kernel/atom.h"
#include "fuzz/fuzz_reader.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/graphics/sketch/sketch_gl.h"
#include "jpatcherlib/graphics/sketch/sketch_gltables.h"
#include "tests/support/test_kernel.h"

// Mesa keeps per-thread state and drawables until exit; its allocations are its own, so leaks are
// suppressed by library (never by our frames).
extern "C" const char *__lsan_default_suppressions() { return "leak:libOSMesa.so\nleak:libLLVM\n"; }
// The renderer's own worker threads share its state in ways the race detector cannot see through.
extern "C" const char *__tsan_default_suppressions() { return "race:libOSMesa.so\nrace:libLLVM\n"; }

namespace {

const char *const kSelectors[] = {
    // shapes
    "move", "moveto", "point", "line", "lineto", "linesegment", "quad", "framequad", "tri", "frametri",
    "shapeorient", "shapeslice", "shapeprim", "circle", "framecircle", "ellipse", "frameellipse", "sphere",
    "cylinder", "torus", "cube", "plane", "roundedplane",
    // strokes
    "beginstroke", "strokepoint", "strokeparam", "endstroke",
    // OpenGL messages and the bracket
    "glbegin", "glend", "glblendfunc", "glclear", "glclearcolor", "glcleardepth", "glclipplane", "glcolor",
    "glcolormask", "glcolormaterial", "glcullface", "gldepthmask", "gldepthrange", "gldisable", "gledgeflag",
    "glenable", "glfog", "glfrustum", "glhint", "gllight", "gllightmodel", "gllinestipple", "gllinewidth",
    "glloadidentity", "glloadmatrix", "gllogicop", "glmaterial", "glmatrixmode", "glmultmatrix", "glnormal",
    "glortho", "glpointsize", "glpolygonmode", "glpolygonoffset", "glpopattrib", "glpopmatrix", "glpushattrib",
    "glpushmatrix", "glrect", "glrotate", "glscale", "glscissor", "glshademodel", "gltexcoord", "gltexenv",
    "gltexgen", "gltexparameter", "gltranslate", "glvertex", "glviewport", "glulookat", "gluortho2d",
    "gluperspective",
};
constexpr size_t kSelectorCount = sizeof(kSelectors) / sizeof(kSelectors[0]);

std::vector<t_symbol *> s_symbols;
std::set<GLenum> s_capabilities, s_blend, s_hinttarget, s_hintmode, s_matrix, s_shade, s_logic, s_cull, s_face,
    s_polymode;

void values_of(const t_sketch_glenum_table &t, std::set<GLenum> &out)
{
    for (long i = 0; i < t.symbolcount; i++)
        out.insert(t.symbols[i].value);
    for (long i = 0; i < t.codecount; i++)
        out.insert(t.codes[i].value);
    out.insert(t.symboldefault);
    if (t.codes)
        out.insert(t.codedefault);
}

using nox_fuzz::Reader;

t_atom read_atom(Reader &r, t_object *self, bool small)
{
    t_atom a;
    atom_setlong(&a, 0);
    uint8_t type = r.byte() % 8;
    if (small)
        type = 0; // symbols would be read as numbers too
    switch (type) {
    case 0: atom_setlong(&a, static_cast<int8_t>(r.byte())); break;
    case 1: atom_setlong(&a, static_cast<int32_t>(r.word())); break;
    case 2: {
        int16_t v = static_cast<int16_t>(r.byte() | (r.byte() << 8));
        atom_setfloat(&a, v / 256.0);
        break;
    }
    case 3: {
        uint32_t bits = r.word();
        float f;
        memcpy(&f, &bits, sizeof f);
        atom_setfloat(&a, f);
        break;
    }
    case 4: atom_setsym(&a, s_symbols[r.byte() % s_symbols.size()]); break;
    case 5: {
        char text[12] = {0};
        size_t len = r.byte() % 12;
        for (size_t i = 0; i < len; i++) {
            const uint8_t b = r.byte();
            text[i] = static_cast<char>(b ? b : 'x');
        }
        atom_setsym(&a, gensym(text));
        break;
    }
    case 6: atom_setobj(&a, self); break;
    default: {
        static const short kinds[] = {atomtype_semicolon, atomtype_comma, atomtype_dollar, atomtype_dollsym};
        a.type = kinds[r.byte() % 4];
        a.value.w_long = r.byte() % 10;
        break;
    }
    }
    return a;
}

bool in(const std::set<GLenum> &s, GLenum v) { return s.count(v) > 0; }

t_sketch *s_sketch = nullptr;
const t_sketch_gl *s_real = nullptr;
t_sketch_gl s_checking;

// A call into a context other than the sketch's, or an enumeration no table gives, stops the run.
void check(bool ok)
{
    void *current = sketch_nsglGetCurrentContext();
    if (!ok || (s_sketch && s_sketch->context && current && current != s_sketch->context->platform))
        abort();
}

// The table every call of the run goes through: the real one, with the entries that take
// enumerations checked on the way.
void make_checking_table()
{
    s_real = sketch_gl_real();
    s_checking = *s_real;
    s_checking.Enable = [](GLenum cap) { check(in(s_capabilities, cap)); s_real->Enable(cap); };
    s_checking.Disable = [](GLenum cap) { check(in(s_capabilities, cap)); s_real->Disable(cap); };
    s_checking.BlendFunc = [](GLenum sf, GLenum df) {
        check(in(s_blend, sf) && in(s_blend, df));
        s_real->BlendFunc(sf, df);
    };
    s_checking.Hint = [](GLenum t, GLenum m) {
        check(in(s_hinttarget, t) && in(s_hintmode, m));
        s_real->Hint(t, m);
    };
    s_checking.MatrixMode = [](GLenum m) { check(in(s_matrix, m)); s_real->MatrixMode(m); };
    s_checking.ShadeModel = [](GLenum m) { check(in(s_shade, m)); s_real->ShadeModel(m); };
    s_checking.LogicOp = [](GLenum m) { check(in(s_logic, m)); s_real->LogicOp(m); };
    s_checking.CullFace = [](GLenum m) { check(in(s_cull, m)); s_real->CullFace(m); };
    s_checking.PolygonMode = [](GLenum f, GLenum m) {
        check(in(s_face, f) && in(s_polymode, m));
        s_real->PolygonMode(f, m);
    };
    s_checking.Clear = [](GLbitfield mask) {
        const GLbitfield all = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;
        check((mask & ~all) == 0);
        s_real->Clear(mask);
    };
    s_checking.Begin = [](GLenum mode) {
        check(mode <= GL_POLYGON);
        s_real->Begin(mode);
    };
    sketch_gl_settable(&s_checking);
}

// One sketch for the whole run (making a context takes far longer than a run), put back into
// the same state before every input so that an input does the same thing whenever it runs: no
// stroke, no open bracket, empty matrix and attribute stacks, no pending error, every capability
// of the tables off, full masks and viewport, then the default two-dimensional state and the
// object's own defaults.
t_sketch *sketch()
{
    t_sketch *&x = s_sketch;
    if (!x) {
        t_atom dims[2];
        atom_setlong(dims, 32);
        atom_setlong(dims + 1, 32);
        x = static_cast<t_sketch *>(object_new_typed(gensym("nobox"), gensym("sketch"), 2, dims));
        if (!x || !x->context)
            abort();
    }
    if (x->stroke) {
        object_free(x->stroke);
        x->stroke = nullptr;
    }
    sketch_glend(x);
    const t_sketch_gl *g = sketch_gl();
    const struct {
        GLenum mode, depth;
    } stacks[] = {{GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH},
                  {GL_PROJECTION, GL_PROJECTION_STACK_DEPTH},
                  {GL_TEXTURE, GL_TEXTURE_STACK_DEPTH}};
    for (const auto &st : stacks) {
        g->MatrixMode(st.mode);
        GLint depth = 1;
        g->GetIntegerv(st.depth, &depth);
        for (; depth > 1; depth--)
            g->PopMatrix();
    }
    GLint attribs = 0;
    g->GetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribs);
    for (; attribs > 0; attribs--)
        g->PopAttrib();
    for (GLenum cap : s_capabilities)
        g->Disable(cap);
    g->ColorMask(1, 1, 1, 1);
    g->DepthMask(1);
    g->DepthRange(0, 1);
    g->Viewport(0, 0, static_cast<GLsizei>(x->image->width), static_cast<GLsizei>(x->image->height));
    g->Scissor(0, 0, static_cast<GLsizei>(x->image->width), static_cast<GLsizei>(x->image->height));
    while (g->GetError() != GL_NO_ERROR) {
    }
    x->colour[0] = x->colour[1] = x->colour[2] = 0;
    x->colour[3] = 1;
    for (int i = 0; i < 3; i++)
        x->pen[i] = x->orient[i] = 0;
    for (long &sl : x->slices)
        sl = 40;
    x->prim = GL_QUAD_STRIP;
    object_method_typed(x, gensym("default2d"), 0, nullptr, nullptr);
    return x;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    sketch_init();
    if (!sketch_gl_real())
        abort();
    for (long t = 0; t < sketch_glenum_tablecount; t++)
        for (long i = 0; i < sketch_glenum_tables[t]->symbolcount; i++)
            s_symbols.push_back(gensym(sketch_glenum_tables[t]->symbols[i].name));
    for (const char *s : {"", "basic2d", "line", "segments", "slices", "order", "color", "alpha", "outcolor",
                          "scale", "texture", "closed", "outline", "points", "lines", "line_strip", "line_loop",
                          "triangles", "tri_strip", "triangle_strip", "tri_fan", "quads", "quad_strip", "polygon",
                          "tri_grid", "quad_grid"})
        s_symbols.push_back(gensym(s));
    values_of(sketch_glenum_capability, s_capabilities);
    s_capabilities.erase(0);
    values_of(sketch_glenum_blendfactor, s_blend);
    values_of(sketch_glenum_hinttarget, s_hinttarget);
    values_of(sketch_glenum_hintmode, s_hintmode);
    values_of(sketch_glenum_matrixmode, s_matrix);
    values_of(sketch_glenum_shademodel, s_shade);
    values_of(sketch_glenum_logicop, s_logic);
    values_of(sketch_glenum_cullface, s_cull);
    values_of(sketch_glenum_materialface, s_face);
    values_of(sketch_glenum_polygonmode, s_polymode);
    make_checking_table();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (s_symbols.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    t_sketch *x = sketch();
    Reader r{data, size};
    while (r.more()) {
        const char *sel = kSelectors[r.byte() % kSelectorCount];
        const bool small = strcmp(sel, "shapeslice") == 0;
        const long count = r.byte() % 8;
        t_atom av[8];
        for (long i = 0; i < count; i++)
            av[i] = read_atom(r, reinterpret_cast<t_object *>(x), small);
        object_method_typed(x, gensym(sel), count, av, nullptr);
        check(true);
    }
    nox_test_console_clear();
    return 0;
}
