// The enumeration tables of the sketch object's OpenGL messages, their look-ups and the symbol-only
// and integer-only converters over the same rows.
#include "jpatcherlib/graphics/sketch/sketch_gltables.h"

#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"

namespace {

// Each overload yields the row count of a table array at compile time, so the table macros below
// never need a hand-kept length; there is one overload per row type, symbol rows and code rows.
template <long N> constexpr long count(const t_sketch_glenum_symbol (&)[N]) { return N; }
template <long N> constexpr long count(const t_sketch_glenum_code (&)[N]) { return N; }

// Symbol rows are scanned front to back by sketch_glenum_sym, so order would matter only if a name
// appeared twice; "zero" gives GL_ZERO, the same value as both defaults of the blend factor table.
const t_sketch_glenum_symbol kBlendSyms[] = {
    {"zero", GL_ZERO},
    {"one", GL_ONE},
    {"dst_color", GL_DST_COLOR},
    {"src_color", GL_SRC_COLOR},
    {"one_minus_dst_color", GL_ONE_MINUS_DST_COLOR},
    {"one_minus_src_color", GL_ONE_MINUS_SRC_COLOR},
    {"src_alpha", GL_SRC_ALPHA},
    {"one_minus_src_alpha", GL_ONE_MINUS_SRC_ALPHA},
    {"dst_alpha", GL_DST_ALPHA},
    {"one_minus_dst_alpha", GL_ONE_MINUS_DST_ALPHA},
    {"src_alpha_saturate", GL_SRC_ALPHA_SATURATE},
};
// 1..10 in the order of the symbols from "one" on.
const t_sketch_glenum_code kBlendCodes[] = {
    {1, GL_ONE},
    {2, GL_DST_COLOR},
    {3, GL_SRC_COLOR},
    {4, GL_ONE_MINUS_DST_COLOR},
    {5, GL_ONE_MINUS_SRC_COLOR},
    {6, GL_SRC_ALPHA},
    {7, GL_ONE_MINUS_SRC_ALPHA},
    {8, GL_DST_ALPHA},
    {9, GL_ONE_MINUS_DST_ALPHA},
    {10, GL_SRC_ALPHA_SATURATE},
};

// The clip plane and light rows repeat those of kClipPlaneSyms and kLightSyms as separate arrays,
// so a new plane or light must be added to both lists to be reachable from both tables.
const t_sketch_glenum_symbol kCapabilitySyms[] = {
    {"fog", GL_FOG},
    {"lighting", GL_LIGHTING},
    {"texture", GL_TEXTURE_2D},
    {"line_stipple", GL_LINE_STIPPLE},
    {"polygon_stipple", GL_POLYGON_STIPPLE},
    {"cull_face", GL_CULL_FACE},
    {"alpha_test", GL_ALPHA_TEST},
    {"blend", GL_BLEND},
    {"index_logic_op", GL_INDEX_LOGIC_OP},
    {"color_logic_op", GL_COLOR_LOGIC_OP},
    {"dither", GL_DITHER},
    {"stencil_test", GL_STENCIL_TEST},
    {"depth_test", GL_DEPTH_TEST},
    {"clip_plane0", GL_CLIP_PLANE0},
    {"clip_plane1", GL_CLIP_PLANE1},
    {"clip_plane2", GL_CLIP_PLANE2},
    {"clip_plane3", GL_CLIP_PLANE3},
    {"clip_plane4", GL_CLIP_PLANE4},
    {"clip_plane5", GL_CLIP_PLANE5},
    {"light0", GL_LIGHT0},
    {"light1", GL_LIGHT1},
    {"light2", GL_LIGHT2},
    {"light3", GL_LIGHT3},
    {"light4", GL_LIGHT4},
    {"light5", GL_LIGHT5},
    {"light6", GL_LIGHT6},
    {"light7", GL_LIGHT7},
    {"texture_gen_s", GL_TEXTURE_GEN_S},
    {"texture_gen_t", GL_TEXTURE_GEN_T},
    {"texture_gen_r", GL_TEXTURE_GEN_R},
    {"texture_gen_q", GL_TEXTURE_GEN_Q},
    {"point_smooth", GL_POINT_SMOOTH},
    {"line_smooth", GL_LINE_SMOOTH},
    {"polygon_smooth", GL_POLYGON_SMOOTH},
    {"scissor_test", GL_SCISSOR_TEST},
    {"color_material", GL_COLOR_MATERIAL},
    {"normalize", GL_NORMALIZE},
    {"auto_normal", GL_AUTO_NORMAL},
    {"polygon_offset_point", GL_POLYGON_OFFSET_POINT},
    {"polygon_offset_line", GL_POLYGON_OFFSET_LINE},
    {"polygon_offset_fill", GL_POLYGON_OFFSET_FILL},
};

const t_sketch_glenum_symbol kClipPlaneSyms[] = {
    {"clip_plane0", GL_CLIP_PLANE0}, {"clip_plane1", GL_CLIP_PLANE1}, {"clip_plane2", GL_CLIP_PLANE2},
    {"clip_plane3", GL_CLIP_PLANE3}, {"clip_plane4", GL_CLIP_PLANE4}, {"clip_plane5", GL_CLIP_PLANE5},
};
// Code 0 is not listed: it and any integer outside 1..5 reach the code default GL_CLIP_PLANE0, so
// 3 gives GL_CLIP_PLANE3 and 6 gives GL_CLIP_PLANE0.
const t_sketch_glenum_code kClipPlaneCodes[] = {
    {1, GL_CLIP_PLANE1}, {2, GL_CLIP_PLANE2}, {3, GL_CLIP_PLANE3}, {4, GL_CLIP_PLANE4}, {5, GL_CLIP_PLANE5},
};

const t_sketch_glenum_symbol kLightSyms[] = {
    {"light0", GL_LIGHT0}, {"light1", GL_LIGHT1}, {"light2", GL_LIGHT2}, {"light3", GL_LIGHT3},
    {"light4", GL_LIGHT4}, {"light5", GL_LIGHT5}, {"light6", GL_LIGHT6}, {"light7", GL_LIGHT7},
};
// Codes 1..7 only; 0, 8 and any other integer reach the code default GL_LIGHT0.
const t_sketch_glenum_code kLightCodes[] = {
    {1, GL_LIGHT1}, {2, GL_LIGHT2}, {3, GL_LIGHT3}, {4, GL_LIGHT4},
    {5, GL_LIGHT5}, {6, GL_LIGHT6}, {7, GL_LIGHT7},
};

const t_sketch_glenum_symbol kCullFaceSyms[] = {
    {"front", GL_FRONT}, {"back", GL_BACK}, {"front_and_back", GL_FRONT_AND_BACK},
};
// Code 2 is front and 3 front and back; 0, 1 and every other integer reach the code default
// GL_BACK.
const t_sketch_glenum_code kCullFaceCodes[] = {{2, GL_FRONT}, {3, GL_FRONT_AND_BACK}};

// "front_and_back" is no row here, yet the symbol default is GL_FRONT_AND_BACK, so that name and
// any unknown one both give it.
const t_sketch_glenum_symbol kMaterialFaceSyms[] = {{"front", GL_FRONT}, {"back", GL_BACK}};
// Code 1 is back and 2 front; 0, 3 and the rest give GL_FRONT_AND_BACK.
const t_sketch_glenum_code kMaterialFaceCodes[] = {{1, GL_BACK}, {2, GL_FRONT}};

// An unknown name gives GL_AMBIENT_AND_DIFFUSE, the table's default.
const t_sketch_glenum_symbol kMaterialParamSyms[] = {
    {"ambient", GL_AMBIENT},   {"diffuse", GL_DIFFUSE},
    {"specular", GL_SPECULAR}, {"emission", GL_EMISSION},
    {"ambient_and_diffuse", GL_AMBIENT_AND_DIFFUSE}, {"shininess", GL_SHININESS},
};

const t_sketch_glenum_symbol kLightParamSyms[] = {
    {"ambient", GL_AMBIENT},
    {"diffuse", GL_DIFFUSE},
    {"specular", GL_SPECULAR},
    {"position", GL_POSITION},
    {"spot_direction", GL_SPOT_DIRECTION},
    {"spot_exponent", GL_SPOT_EXPONENT},
    {"spot_cutoff", GL_SPOT_CUTOFF},
    {"constant_attenuation", GL_CONSTANT_ATTENUATION},
    {"linear_attenuation", GL_LINEAR_ATTENUATION},
    {"quadratic_attenuation", GL_QUADRATIC_ATTENUATION},
};

// "ambient" here maps to GL_LIGHT_MODEL_AMBIENT rather than GL_AMBIENT: one name stands for
// different enumerations in different tables, so the table passed decides the result.
const t_sketch_glenum_symbol kLightModelSyms[] = {
    {"ambient", GL_LIGHT_MODEL_AMBIENT},
    {"local_viewer", GL_LIGHT_MODEL_LOCAL_VIEWER},
    {"two_side", GL_LIGHT_MODEL_TWO_SIDE},
};

const t_sketch_glenum_symbol kMatrixModeSyms[] = {
    {"modelview", GL_MODELVIEW}, {"projection", GL_PROJECTION}, {"texture", GL_TEXTURE},
};
// Code 1 is projection and 2 texture; 0 and every unlisted integer reach GL_MODELVIEW.
const t_sketch_glenum_code kMatrixModeCodes[] = {{1, GL_PROJECTION}, {2, GL_TEXTURE}};

const t_sketch_glenum_symbol kPolygonModeSyms[] = {{"fill", GL_FILL}, {"line", GL_LINE}, {"point", GL_POINT}};
// Code 1 is line and 2 point; 0 and the rest reach GL_FILL.
const t_sketch_glenum_code kPolygonModeCodes[] = {{1, GL_LINE}, {2, GL_POINT}};

// Any non-zero code is smooth: 0 is the one code listed, smooth the default for codes.
const t_sketch_glenum_symbol kShadeModelSyms[] = {{"smooth", GL_SMOOTH}};
// The symbol default is GL_FLAT, so "flat" and every unknown name give flat although only "smooth"
// is listed.
const t_sketch_glenum_code kShadeModelCodes[] = {{0, GL_FLAT}};

// Names are matched exactly as written; any unknown name gives GL_COPY.
const t_sketch_glenum_symbol kLogicOpSyms[] = {
    {"clear", GL_CLEAR},
    {"and", GL_AND},
    {"and_inverse", GL_AND_REVERSE},
    {"copy", GL_COPY},
    {"noop", GL_NOOP},
    {"xor", GL_XOR},
    {"or", GL_OR},
    {"nor", GL_NOR},
    {"equiv", GL_EQUIV},
    {"invert", GL_INVERT},
    {"or_reverse", GL_OR_REVERSE},
    {"copy_inverted", GL_COPY_INVERTED},
    {"or_inverted", GL_OR_INVERTED},
    {"nand", GL_NAND},
    {"set", GL_SET},
};

const t_sketch_glenum_symbol kHintTargetSyms[] = {
    {"perspective_correction", GL_PERSPECTIVE_CORRECTION_HINT},
    {"point_smooth", GL_POINT_SMOOTH_HINT},
    {"line_smooth", GL_LINE_SMOOTH_HINT},
    {"polygon_smooth", GL_POLYGON_SMOOTH_HINT},
    {"fog", GL_FOG_HINT},
};

// An unknown hint mode gives GL_FASTEST.
const t_sketch_glenum_symbol kHintModeSyms[] = {
    {"dont_care", GL_DONT_CARE}, {"nicest", GL_NICEST}, {"fastest", GL_FASTEST},
};

const t_sketch_glenum_symbol kTexEnvParamSyms[] = {{"mode", GL_TEXTURE_ENV_MODE}, {"color", GL_TEXTURE_ENV_COLOR}};

const t_sketch_glenum_symbol kTexEnvModeSyms[] = {
    {"modulate", GL_MODULATE}, {"decal", GL_DECAL}, {"blend", GL_BLEND}, {"replace", GL_REPLACE},
};

const t_sketch_glenum_symbol kTexCoordSyms[] = {{"s", GL_S}, {"t", GL_T}, {"r", GL_R}, {"q", GL_Q}};
// Codes 0..3 follow the order s, t, r, q; any other integer gives the code default 0, while an
// unknown symbol gives GL_S.
const t_sketch_glenum_code kTexCoordCodes[] = {{0, GL_S}, {1, GL_T}, {2, GL_R}, {3, GL_Q}};

const t_sketch_glenum_symbol kTexGenParamSyms[] = {
    {"texture_gen_mode", GL_TEXTURE_GEN_MODE}, {"object_plane", GL_OBJECT_PLANE}, {"eye_plane", GL_EYE_PLANE},
};
// Code 1 is object plane and 2 eye plane; 0 and the rest reach GL_TEXTURE_GEN_MODE.
const t_sketch_glenum_code kTexGenParamCodes[] = {{1, GL_OBJECT_PLANE}, {2, GL_EYE_PLANE}};

const t_sketch_glenum_symbol kTexGenModeSyms[] = {
    {"object_linear", GL_OBJECT_LINEAR}, {"sphere_map", GL_SPHERE_MAP}, {"eye_linear", GL_EYE_LINEAR},
};
// Code 2 is sphere map and 3 eye linear; 0, 1 and the rest reach GL_OBJECT_LINEAR.
const t_sketch_glenum_code kTexGenModeCodes[] = {{2, GL_SPHERE_MAP}, {3, GL_EYE_LINEAR}};

const t_sketch_glenum_symbol kTexParamSyms[] = {
    {"mag_filter", GL_TEXTURE_MAG_FILTER}, {"min_filter", GL_TEXTURE_MIN_FILTER},
    {"wrap_s", GL_TEXTURE_WRAP_S},         {"wrap_t", GL_TEXTURE_WRAP_T},
    {"border_color", GL_TEXTURE_BORDER_COLOR},
};

// Filter and wrap values share this one table; an unknown name gives 0.
const t_sketch_glenum_symbol kTexParamValueSyms[] = {
    {"nearest", GL_NEAREST}, {"linear", GL_LINEAR}, {"clamp", GL_CLAMP}, {"repeat", GL_REPEAT},
};

// Each name gives one buffer bit; the default is the colour and depth bits together, so an unknown
// name yields both.
const t_sketch_glenum_symbol kClearMaskSyms[] = {
    {"color", GL_COLOR_BUFFER_BIT},
    {"depth", GL_DEPTH_BUFFER_BIT},
    {"stencil", GL_STENCIL_BUFFER_BIT},
    {"accum", GL_ACCUM_BUFFER_BIT},
};

// An unknown name gives GL_RED_BIAS.
const t_sketch_glenum_symbol kPixelTransferSyms[] = {
    {"red_scale", GL_RED_SCALE},     {"red_bias", GL_RED_BIAS},     {"green_scale", GL_GREEN_SCALE},
    {"green_bias", GL_GREEN_BIAS},   {"blue_scale", GL_BLUE_SCALE}, {"blue_bias", GL_BLUE_BIAS},
    {"alpha_scale", GL_ALPHA_SCALE}, {"alpha_bias", GL_ALPHA_BIAS},
};

const t_sketch_glenum_symbol kFogModeSyms[] = {{"linear", GL_LINEAR}, {"exp", GL_EXP}, {"exp2", GL_EXP2}};

} // namespace

// A symbol-only table: no code rows, a code count of 0, and the one default fills both default
// fields.
#define SYMBOLS(name, syms, dflt) {name, syms, count(syms), nullptr, 0, dflt, dflt}
// A table with code rows and separate defaults, the first for symbols and the second for integers.
#define CODED(name, syms, codes, sdflt, cdflt) {name, syms, count(syms), codes, count(codes), sdflt, cdflt}

// Code 0 is not in kBlendCodes and reaches the code default GL_ZERO, so codes 0..10 cover all
// eleven factors.
const t_sketch_glenum_table sketch_glenum_blendfactor =
    CODED("blend factor", kBlendSyms, kBlendCodes, GL_ZERO, GL_ZERO);
const t_sketch_glenum_table sketch_glenum_capability = SYMBOLS("capability", kCapabilitySyms, 0);
const t_sketch_glenum_table sketch_glenum_clipplane =
    CODED("clip plane", kClipPlaneSyms, kClipPlaneCodes, GL_CLIP_PLANE0, GL_CLIP_PLANE0);
const t_sketch_glenum_table sketch_glenum_light = CODED("light", kLightSyms, kLightCodes, GL_LIGHT0, GL_LIGHT0);
const t_sketch_glenum_table sketch_glenum_cullface =
    CODED("face (cull)", kCullFaceSyms, kCullFaceCodes, GL_BACK, GL_BACK);
const t_sketch_glenum_table sketch_glenum_materialface =
    CODED("face (material, polygon mode)", kMaterialFaceSyms, kMaterialFaceCodes, GL_FRONT_AND_BACK,
          GL_FRONT_AND_BACK);
const t_sketch_glenum_table sketch_glenum_materialparam =
    SYMBOLS("material parameter", kMaterialParamSyms, GL_AMBIENT_AND_DIFFUSE);
const t_sketch_glenum_table sketch_glenum_lightparam = SYMBOLS("light parameter", kLightParamSyms, GL_AMBIENT);
const t_sketch_glenum_table sketch_glenum_lightmodel =
    SYMBOLS("light model", kLightModelSyms, GL_LIGHT_MODEL_AMBIENT);
const t_sketch_glenum_table sketch_glenum_matrixmode =
    CODED("matrix mode", kMatrixModeSyms, kMatrixModeCodes, GL_MODELVIEW, GL_MODELVIEW);
const t_sketch_glenum_table sketch_glenum_polygonmode =
    CODED("polygon mode", kPolygonModeSyms, kPolygonModeCodes, GL_FILL, GL_FILL);
// The two defaults differ here: unknown symbols give GL_FLAT, unlisted integers GL_SMOOTH.
const t_sketch_glenum_table sketch_glenum_shademodel =
    CODED("shade model", kShadeModelSyms, kShadeModelCodes, GL_FLAT, GL_SMOOTH);
const t_sketch_glenum_table sketch_glenum_logicop = SYMBOLS("logic operation", kLogicOpSyms, GL_COPY);
const t_sketch_glenum_table sketch_glenum_hinttarget = SYMBOLS("hint target", kHintTargetSyms, 0);
const t_sketch_glenum_table sketch_glenum_hintmode = SYMBOLS("hint mode", kHintModeSyms, GL_FASTEST);
const t_sketch_glenum_table sketch_glenum_texenvparam =
    SYMBOLS("texture environment parameter", kTexEnvParamSyms, GL_TEXTURE_ENV_MODE);
const t_sketch_glenum_table sketch_glenum_texenvmode =
    SYMBOLS("texture environment mode", kTexEnvModeSyms, GL_MODULATE);
// The code default 0 is what any integer outside 0..3 becomes.
const t_sketch_glenum_table sketch_glenum_texcoord =
    CODED("texture coordinate", kTexCoordSyms, kTexCoordCodes, GL_S, 0);
const t_sketch_glenum_table sketch_glenum_texgenparam =
    CODED("texture generation parameter", kTexGenParamSyms, kTexGenParamCodes, GL_TEXTURE_GEN_MODE,
          GL_TEXTURE_GEN_MODE);
const t_sketch_glenum_table sketch_glenum_texgenmode =
    CODED("texture generation mode", kTexGenModeSyms, kTexGenModeCodes, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR);
const t_sketch_glenum_table sketch_glenum_texparam = SYMBOLS("texture parameter", kTexParamSyms, 0);
const t_sketch_glenum_table sketch_glenum_texparamvalue = SYMBOLS("texture parameter value", kTexParamValueSyms, 0);
const t_sketch_glenum_table sketch_glenum_clearmask =
    SYMBOLS("clear mask", kClearMaskSyms, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
const t_sketch_glenum_table sketch_glenum_pixeltransfer = SYMBOLS("pixel transfer", kPixelTransferSyms, GL_RED_BIAS);
const t_sketch_glenum_table sketch_glenum_fogmode = SYMBOLS("fog mode", kFogModeSyms, GL_LINEAR);

#undef SYMBOLS
#undef CODED

// A table reaches sketch_glenum_tablecount and the users of this list only once it has an entry
// here.
const t_sketch_glenum_table *const sketch_glenum_tables[] = {
    &sketch_glenum_blendfactor,   &sketch_glenum_capability,  &sketch_glenum_clipplane,
    &sketch_glenum_light,         &sketch_glenum_cullface,    &sketch_glenum_materialface,
    &sketch_glenum_materialparam, &sketch_glenum_lightparam,  &sketch_glenum_lightmodel,
    &sketch_glenum_matrixmode,    &sketch_glenum_polygonmode, &sketch_glenum_shademodel,
    &sketch_glenum_logicop,       &sketch_glenum_hinttarget,  &sketch_glenum_hintmode,
    &sketch_glenum_texenvparam,   &sketch_glenum_texenvmode,  &sketch_glenum_texcoord,
    &sketch_glenum_texgenparam,   &sketch_glenum_texgenmode,  &sketch_glenum_texparam,
    &sketch_glenum_texparamvalue, &sketch_glenum_clearmask,   &sketch_glenum_pixeltransfer,
    &sketch_glenum_fogmode,
};
// Pointer count by sizeof division, 25 with the entries above; it follows the array when entries
// are added.
const long sketch_glenum_tablecount = sizeof(sketch_glenum_tables) / sizeof(sketch_glenum_tables[0]);

GLenum sketch_glenum_sym(const t_sketch_glenum_table *t, t_symbol *s)
{
    // A null symbol or one with a null name is compared as the empty string; no row here has an
    // empty name, so it falls to the symbol default.
    const char *name = s && s->name ? s->name : "";
    // Linear scan with an exact, case-sensitive strcmp; the first matching row wins, so "Blend"
    // does not match "blend".
    for (long i = 0; i < t->symbolcount; i++)
        if (std::strcmp(t->symbols[i].name, name) == 0)
            return t->symbols[i].value;
    return t->symboldefault;
}

GLenum sketch_glenum_int(const t_sketch_glenum_table *t, t_atom_long code)
{
    // A symbol-only table answers its symbol default; for SYMBOLS tables the two defaults are
    // equal anyway.
    if (!t->codes)
        return t->symboldefault;
    // Exact integer compare, first match wins: code 3 in the light table gives GL_LIGHT3.
    for (long i = 0; i < t->codecount; i++)
        if (t->codes[i].code == code)
            return t->codes[i].value;
    return t->codedefault;
}

GLenum sketch_glenum_atom(const t_sketch_glenum_table *t, const t_atom *a)
{
    // Numbers take the code path only when the table has code rows, read through atom_getlong;
    // with the cull face table the number 2 gives GL_FRONT.
    if (a && t->codes && (atom_gettype(a) == atomtype_long || atom_gettype(a) == atomtype_float))
        return sketch_glenum_int(t, atom_getlong(a));
    // A null atom passes a null symbol on, which sketch_glenum_sym treats as the empty name.
    return sketch_glenum_sym(t, a ? atom_getsym(a) : nullptr);
}

GLenum sketch_glenum_arg(const t_sketch_glenum_table *t, long ac, const t_atom *av, long i, GLenum absent)
{
    // When av is null, i is negative or i is at least ac, the caller's absent value is returned
    // rather than any table default: with ac 2, i 2 gives absent.
    return av && i >= 0 && i < ac ? sketch_glenum_atom(t, av + i) : absent;
}

// Pastes a function sketch_<fn>_sym bound to sketch_glenum_<table>; fn and table differ only for
// blendfunc, which reads the blend factor table.
#define SYM_VIEW(fn, table) \
    GLenum sketch_##fn##_sym(t_symbol *s) { return sketch_glenum_sym(&sketch_glenum_##table, s); }
// Bound only to tables built with CODED; on a symbol-only table every integer would answer the
// symbol default.
#define INT_VIEW(fn, table) \
    GLenum sketch_##fn##_int(t_atom_long n) { return sketch_glenum_int(&sketch_glenum_##table, n); }

// The eleven CODED tables get both views and the other tables a symbol view, except fog mode,
// which is reached only through the sketch_glenum_ functions.
SYM_VIEW(blendfunc, blendfactor)
INT_VIEW(blendfunc, blendfactor)
SYM_VIEW(capability, capability)
SYM_VIEW(clipplane, clipplane)
INT_VIEW(clipplane, clipplane)
SYM_VIEW(light, light)
INT_VIEW(light, light)
SYM_VIEW(cullface, cullface)
INT_VIEW(cullface, cullface)
SYM_VIEW(materialface, materialface)
INT_VIEW(materialface, materialface)
SYM_VIEW(materialparam, materialparam)
SYM_VIEW(lightparam, lightparam)
SYM_VIEW(lightmodel, lightmodel)
SYM_VIEW(matrixmode, matrixmode)
INT_VIEW(matrixmode, matrixmode)
SYM_VIEW(polygonmode, polygonmode)
INT_VIEW(polygonmode, polygonmode)
SYM_VIEW(shademodel, shademodel)
INT_VIEW(shademodel, shademodel)
SYM_VIEW(logicop, logicop)
SYM_VIEW(hinttarget, hinttarget)
SYM_VIEW(hintmode, hintmode)
SYM_VIEW(texenvparam, texenvparam)
SYM_VIEW(texenvmode, texenvmode)
SYM_VIEW(texcoord, texcoord)
INT_VIEW(texcoord, texcoord)
SYM_VIEW(texgenparam, texgenparam)
INT_VIEW(texgenparam, texgenparam)
SYM_VIEW(texgenmode, texgenmode)
INT_VIEW(texgenmode, texgenmode)
SYM_VIEW(texparam, texparam)
SYM_VIEW(texparamvalue, texparamvalue)
SYM_VIEW(clearmask, clearmask)
SYM_VIEW(pixeltransfer, pixeltransfer)

#undef SYM_VIEW
#undef INT_VIEW
