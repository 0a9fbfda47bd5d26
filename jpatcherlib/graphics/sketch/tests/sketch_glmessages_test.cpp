// The sketch object's OpenGL messages: every row of the enumeration tables, every message against
// the recording table (entry and arguments), and the GL state and pixels behind a few of them.
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "jpatcherlib/graphics/sketch/sketch_gltables.h"
#include "jpatcherlib/graphics/sketch/tests/sketch_fixture.h"

namespace {

using SketchGLTablesTest = ::testing::Test;
using SketchGLMessagesTest = SketchTest;

// One symbol a table must accept and the GL enum it must turn into.
struct Sym {
    const char *name;
    GLenum value;
};
// One integer code a table must accept and the GL enum it must turn into; codes outside a table's
// range appear here too, paired with the table's fallback.
struct Code {
    long code;
    GLenum value;
};

// Each table written out from the conversions it must make: its symbols, its integer codes, and
// what an unknown symbol, an unknown code and an integer on a symbols-only table become.
struct TableRow {
    // The table under test, as exported by the tables header; its name labels every failure
    // through SCOPED_TRACE.
    const t_sketch_glenum_table *table;
    std::vector<Sym> syms;
    // Empty for a symbols-only table; the test then checks that the table has no code list and
    // that number atoms fall back to symdefault.
    std::vector<Code> codes;
    // symdefault is what an unknown, empty or null symbol yields; codedefault is what an unlisted
    // integer (the test uses 1000000) yields. The two differ on some tables, e.g. shademodel gives
    // GL_FLAT for an unknown symbol but GL_SMOOTH for an unknown code.
    GLenum symdefault, codedefault;
    // The table's own symbol converter, called alongside the generic lookup and expected to agree
    // with it; null where the table has none (fogmode).
    GLenum (*symview)(t_symbol *);
    // The table's own integer converter; null on every symbols-only table.
    GLenum (*intview)(t_atom_long);
};

// The clear mask's fallback is colour and depth together, so "glclear" without arguments clears
// both buffers.
const GLenum kColourDepth = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;

// The rows may come in any order; only their count is checked against sketch_glenum_tablecount.
// Code lists mix valid codes with out-of-range ones, e.g. blendfactor's 11 and -1 both fall back
// to GL_ZERO, and cullface numbers 1 as back and 2 as front rather than following the symbol
// order.
std::vector<TableRow> expected_tables()
{
    // Texcoord is one case where the defaults differ: an unknown symbol gives GL_S, while codes 4
    // and -1 give 0.
    return {
        {&sketch_glenum_blendfactor,
         {{"zero", GL_ZERO}, {"one", GL_ONE}, {"dst_color", GL_DST_COLOR}, {"src_color", GL_SRC_COLOR},
          {"one_minus_dst_color", GL_ONE_MINUS_DST_COLOR}, {"one_minus_src_color", GL_ONE_MINUS_SRC_COLOR},
          {"src_alpha", GL_SRC_ALPHA}, {"one_minus_src_alpha", GL_ONE_MINUS_SRC_ALPHA}, {"dst_alpha", GL_DST_ALPHA},
          {"one_minus_dst_alpha", GL_ONE_MINUS_DST_ALPHA}, {"src_alpha_saturate", GL_SRC_ALPHA_SATURATE}},
         {{0, GL_ZERO}, {1, GL_ONE}, {2, GL_DST_COLOR}, {3, GL_SRC_COLOR}, {4, GL_ONE_MINUS_DST_COLOR},
          {5, GL_ONE_MINUS_SRC_COLOR}, {6, GL_SRC_ALPHA}, {7, GL_ONE_MINUS_SRC_ALPHA}, {8, GL_DST_ALPHA},
          {9, GL_ONE_MINUS_DST_ALPHA}, {10, GL_SRC_ALPHA_SATURATE}, {11, GL_ZERO}, {-1, GL_ZERO}},
         GL_ZERO, GL_ZERO, sketch_blendfunc_sym, sketch_blendfunc_int},
        {&sketch_glenum_capability,
         {{"fog", GL_FOG}, {"lighting", GL_LIGHTING}, {"texture", GL_TEXTURE_2D}, {"line_stipple", GL_LINE_STIPPLE},
          {"polygon_stipple", GL_POLYGON_STIPPLE}, {"cull_face", GL_CULL_FACE}, {"alpha_test", GL_ALPHA_TEST},
          {"blend", GL_BLEND}, {"index_logic_op", GL_INDEX_LOGIC_OP}, {"color_logic_op", GL_COLOR_LOGIC_OP},
          {"dither", GL_DITHER}, {"stencil_test", GL_STENCIL_TEST}, {"depth_test", GL_DEPTH_TEST},
          {"clip_plane0", GL_CLIP_PLANE0}, {"clip_plane1", GL_CLIP_PLANE1}, {"clip_plane2", GL_CLIP_PLANE2},
          {"clip_plane3", GL_CLIP_PLANE3}, {"clip_plane4", GL_CLIP_PLANE4}, {"clip_plane5", GL_CLIP_PLANE5},
          {"light0", GL_LIGHT0}, {"light1", GL_LIGHT1}, {"light2", GL_LIGHT2}, {"light3", GL_LIGHT3},
          {"light4", GL_LIGHT4}, {"light5", GL_LIGHT5}, {"light6", GL_LIGHT6}, {"light7", GL_LIGHT7},
          {"texture_gen_s", GL_TEXTURE_GEN_S}, {"texture_gen_t", GL_TEXTURE_GEN_T},
          {"texture_gen_r", GL_TEXTURE_GEN_R}, {"texture_gen_q", GL_TEXTURE_GEN_Q},
          {"point_smooth", GL_POINT_SMOOTH}, {"line_smooth", GL_LINE_SMOOTH}, {"polygon_smooth", GL_POLYGON_SMOOTH},
          {"scissor_test", GL_SCISSOR_TEST}, {"color_material", GL_COLOR_MATERIAL}, {"normalize", GL_NORMALIZE},
          {"auto_normal", GL_AUTO_NORMAL}, {"polygon_offset_point", GL_POLYGON_OFFSET_POINT},
          {"polygon_offset_line", GL_POLYGON_OFFSET_LINE}, {"polygon_offset_fill", GL_POLYGON_OFFSET_FILL}},
         {},
         0, 0, sketch_capability_sym, nullptr},
        {&sketch_glenum_clipplane,
         {{"clip_plane0", GL_CLIP_PLANE0}, {"clip_plane1", GL_CLIP_PLANE1}, {"clip_plane2", GL_CLIP_PLANE2},
          {"clip_plane3", GL_CLIP_PLANE3}, {"clip_plane4", GL_CLIP_PLANE4}, {"clip_plane5", GL_CLIP_PLANE5}},
         {{0, GL_CLIP_PLANE0}, {1, GL_CLIP_PLANE1}, {2, GL_CLIP_PLANE2}, {3, GL_CLIP_PLANE3}, {4, GL_CLIP_PLANE4},
          {5, GL_CLIP_PLANE5}, {6, GL_CLIP_PLANE0}},
         GL_CLIP_PLANE0, GL_CLIP_PLANE0, sketch_clipplane_sym, sketch_clipplane_int},
        {&sketch_glenum_light,
         {{"light0", GL_LIGHT0}, {"light1", GL_LIGHT1}, {"light2", GL_LIGHT2}, {"light3", GL_LIGHT3},
          {"light4", GL_LIGHT4}, {"light5", GL_LIGHT5}, {"light6", GL_LIGHT6}, {"light7", GL_LIGHT7}},
         {{0, GL_LIGHT0}, {1, GL_LIGHT1}, {2, GL_LIGHT2}, {3, GL_LIGHT3}, {4, GL_LIGHT4}, {5, GL_LIGHT5},
          {6, GL_LIGHT6}, {7, GL_LIGHT7}, {8, GL_LIGHT0}},
         GL_LIGHT0, GL_LIGHT0, sketch_light_sym, sketch_light_int},
        {&sketch_glenum_cullface,
         {{"front", GL_FRONT}, {"back", GL_BACK}, {"front_and_back", GL_FRONT_AND_BACK}},
         {{1, GL_BACK}, {2, GL_FRONT}, {3, GL_FRONT_AND_BACK}, {0, GL_BACK}},
         GL_BACK, GL_BACK, sketch_cullface_sym, sketch_cullface_int},
        {&sketch_glenum_materialface,
         {{"front", GL_FRONT}, {"back", GL_BACK}, {"front_and_back", GL_FRONT_AND_BACK}},
         {{1, GL_BACK}, {2, GL_FRONT}, {0, GL_FRONT_AND_BACK}, {3, GL_FRONT_AND_BACK}},
         GL_FRONT_AND_BACK, GL_FRONT_AND_BACK, sketch_materialface_sym, sketch_materialface_int},
        {&sketch_glenum_materialparam,
         {{"ambient", GL_AMBIENT}, {"diffuse", GL_DIFFUSE}, {"specular", GL_SPECULAR}, {"emission", GL_EMISSION},
          {"ambient_and_diffuse", GL_AMBIENT_AND_DIFFUSE}, {"shininess", GL_SHININESS}},
         {},
         GL_AMBIENT_AND_DIFFUSE, GL_AMBIENT_AND_DIFFUSE, sketch_materialparam_sym, nullptr},
        {&sketch_glenum_lightparam,
         {{"ambient", GL_AMBIENT}, {"diffuse", GL_DIFFUSE}, {"specular", GL_SPECULAR}, {"position", GL_POSITION},
          {"spot_direction", GL_SPOT_DIRECTION}, {"spot_exponent", GL_SPOT_EXPONENT},
          {"spot_cutoff", GL_SPOT_CUTOFF}, {"constant_attenuation", GL_CONSTANT_ATTENUATION},
          {"linear_attenuation", GL_LINEAR_ATTENUATION}, {"quadratic_attenuation", GL_QUADRATIC_ATTENUATION}},
         {},
         GL_AMBIENT, GL_AMBIENT, sketch_lightparam_sym, nullptr},
        {&sketch_glenum_lightmodel,
         {{"ambient", GL_LIGHT_MODEL_AMBIENT}, {"local_viewer", GL_LIGHT_MODEL_LOCAL_VIEWER},
          {"two_side", GL_LIGHT_MODEL_TWO_SIDE}},
         {},
         GL_LIGHT_MODEL_AMBIENT, GL_LIGHT_MODEL_AMBIENT, sketch_lightmodel_sym, nullptr},
        {&sketch_glenum_matrixmode,
         {{"modelview", GL_MODELVIEW}, {"projection", GL_PROJECTION}, {"texture", GL_TEXTURE}},
         {{0, GL_MODELVIEW}, {1, GL_PROJECTION}, {2, GL_TEXTURE}, {3, GL_MODELVIEW}},
         GL_MODELVIEW, GL_MODELVIEW, sketch_matrixmode_sym, sketch_matrixmode_int},
        {&sketch_glenum_polygonmode,
         {{"fill", GL_FILL}, {"line", GL_LINE}, {"point", GL_POINT}},
         {{0, GL_FILL}, {1, GL_LINE}, {2, GL_POINT}, {3, GL_FILL}},
         GL_FILL, GL_FILL, sketch_polygonmode_sym, sketch_polygonmode_int},
        {&sketch_glenum_shademodel,
         {{"smooth", GL_SMOOTH}, {"flat", GL_FLAT}},
         {{0, GL_FLAT}, {1, GL_SMOOTH}, {-3, GL_SMOOTH}, {99, GL_SMOOTH}},
         GL_FLAT, GL_SMOOTH, sketch_shademodel_sym, sketch_shademodel_int},
        {&sketch_glenum_logicop,
         {{"clear", GL_CLEAR}, {"and", GL_AND}, {"and_inverse", GL_AND_REVERSE}, {"copy", GL_COPY},
          {"noop", GL_NOOP}, {"xor", GL_XOR}, {"or", GL_OR}, {"nor", GL_NOR}, {"equiv", GL_EQUIV},
          {"invert", GL_INVERT}, {"or_reverse", GL_OR_REVERSE}, {"copy_inverted", GL_COPY_INVERTED},
          {"or_inverted", GL_OR_INVERTED}, {"nand", GL_NAND}, {"set", GL_SET}},
         {},
         GL_COPY, GL_COPY, sketch_logicop_sym, nullptr},
        {&sketch_glenum_hinttarget,
         {{"perspective_correction", GL_PERSPECTIVE_CORRECTION_HINT}, {"point_smooth", GL_POINT_SMOOTH_HINT},
          {"line_smooth", GL_LINE_SMOOTH_HINT}, {"polygon_smooth", GL_POLYGON_SMOOTH_HINT}, {"fog", GL_FOG_HINT}},
         {},
         0, 0, sketch_hinttarget_sym, nullptr},
        {&sketch_glenum_hintmode,
         {{"dont_care", GL_DONT_CARE}, {"nicest", GL_NICEST}, {"fastest", GL_FASTEST}},
         {},
         GL_FASTEST, GL_FASTEST, sketch_hintmode_sym, nullptr},
        {&sketch_glenum_texenvparam,
         {{"mode", GL_TEXTURE_ENV_MODE}, {"color", GL_TEXTURE_ENV_COLOR}},
         {},
         GL_TEXTURE_ENV_MODE, GL_TEXTURE_ENV_MODE, sketch_texenvparam_sym, nullptr},
        {&sketch_glenum_texenvmode,
         {{"modulate", GL_MODULATE}, {"decal", GL_DECAL}, {"blend", GL_BLEND}, {"replace", GL_REPLACE}},
         {},
         GL_MODULATE, GL_MODULATE, sketch_texenvmode_sym, nullptr},
        {&sketch_glenum_texcoord,
         {{"s", GL_S}, {"t", GL_T}, {"r", GL_R}, {"q", GL_Q}},
         {{0, GL_S}, {1, GL_T}, {2, GL_R}, {3, GL_Q}, {4, 0}, {-1, 0}},
         GL_S, 0, sketch_texcoord_sym, sketch_texcoord_int},
        {&sketch_glenum_texgenparam,
         {{"texture_gen_mode", GL_TEXTURE_GEN_MODE}, {"object_plane", GL_OBJECT_PLANE}, {"eye_plane", GL_EYE_PLANE}},
         {{0, GL_TEXTURE_GEN_MODE}, {1, GL_OBJECT_PLANE}, {2, GL_EYE_PLANE}, {3, GL_TEXTURE_GEN_MODE}},
         GL_TEXTURE_GEN_MODE, GL_TEXTURE_GEN_MODE, sketch_texgenparam_sym, sketch_texgenparam_int},
        {&sketch_glenum_texgenmode,
         {{"object_linear", GL_OBJECT_LINEAR}, {"sphere_map", GL_SPHERE_MAP}, {"eye_linear", GL_EYE_LINEAR}},
         {{0, GL_OBJECT_LINEAR}, {1, GL_OBJECT_LINEAR}, {2, GL_SPHERE_MAP}, {3, GL_EYE_LINEAR}, {4, GL_OBJECT_LINEAR}},
         GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, sketch_texgenmode_sym, sketch_texgenmode_int},
        {&sketch_glenum_texparam,
         {{"mag_filter", GL_TEXTURE_MAG_FILTER}, {"min_filter", GL_TEXTURE_MIN_FILTER}, {"wrap_s", GL_TEXTURE_WRAP_S},
          {"wrap_t", GL_TEXTURE_WRAP_T}, {"border_color", GL_TEXTURE_BORDER_COLOR}},
         {},
         0, 0, sketch_texparam_sym, nullptr},
        {&sketch_glenum_texparamvalue,
         {{"nearest", GL_NEAREST}, {"linear", GL_LINEAR}, {"clamp", GL_CLAMP}, {"repeat", GL_REPEAT}},
         {},
         0, 0, sketch_texparamvalue_sym, nullptr},
        {&sketch_glenum_clearmask,
         {{"color", GL_COLOR_BUFFER_BIT}, {"depth", GL_DEPTH_BUFFER_BIT}, {"stencil", GL_STENCIL_BUFFER_BIT},
          {"accum", GL_ACCUM_BUFFER_BIT}},
         {},
         kColourDepth, kColourDepth, sketch_clearmask_sym, nullptr},
        {&sketch_glenum_pixeltransfer,
         {{"red_scale", GL_RED_SCALE}, {"red_bias", GL_RED_BIAS}, {"green_scale", GL_GREEN_SCALE},
          {"green_bias", GL_GREEN_BIAS}, {"blue_scale", GL_BLUE_SCALE}, {"blue_bias", GL_BLUE_BIAS},
          {"alpha_scale", GL_ALPHA_SCALE}, {"alpha_bias", GL_ALPHA_BIAS}},
         {},
         GL_RED_BIAS, GL_RED_BIAS, sketch_pixeltransfer_sym, nullptr},
        {&sketch_glenum_fogmode,
         {{"linear", GL_LINEAR}, {"exp", GL_EXP}, {"exp2", GL_EXP2}},
         {},
         GL_LINEAR, GL_LINEAR, nullptr, nullptr},
    };
}

TEST_F(SketchGLTablesTest, EveryRowConvertsAsWritten)
{
    // This test uses the plain gtest fixture rather than SketchTest, so it boots the kernel itself
    // before any symbol or atom is made.
    nox_test_boot();
    auto rows = expected_tables();
    // Comparing counts makes a table added to the library without a row here fail at once, before
    // any per-row check runs.
    ASSERT_EQ(static_cast<long>(rows.size()), sketch_glenum_tablecount) << "a table is missing from the test";
    for (const auto &row : rows) {
        const t_sketch_glenum_table *t = row.table;
        SCOPED_TRACE(t->name);
        // Each listed symbol is checked three ways: the generic symbol lookup, the generic atom
        // lookup with a symbol atom, and the table's own converter when there is one.
        for (const auto &s : row.syms) {
            EXPECT_EQ(sketch_glenum_sym(t, gensym(s.name)), s.value) << s.name;
            t_atom a;
            atom_setsym(&a, gensym(s.name));
            EXPECT_EQ(sketch_glenum_atom(t, &a), s.value) << s.name;
            if (row.symview) {
                EXPECT_EQ(row.symview(gensym(s.name)), s.value) << s.name;
            }
        }
        // These cover an unknown word, the empty string, an upper-case form of a listed name (so
        // matching is case-sensitive) and a trailing space (so names are not trimmed).
        for (const char *bogus : {"bogus", "", "FRONT", "blend "}) {
            bool listed = false;
            for (const auto &s : row.syms)
                listed = listed || std::string(s.name) == bogus;
            // Skips a probe only if a table really lists that string, so the probes stay valid if
            // a table gains such a name.
            if (listed)
                continue;
            EXPECT_EQ(sketch_glenum_sym(t, gensym(bogus)), row.symdefault) << '"' << bogus << '"';
            if (row.symview) {
                EXPECT_EQ(row.symview(gensym(bogus)), row.symdefault) << '"' << bogus << '"';
            }
        }
        // A null symbol and a null atom give the same fallback as an unknown name, not a crash or
        // zero.
        EXPECT_EQ(sketch_glenum_sym(t, nullptr), row.symdefault);
        EXPECT_EQ(sketch_glenum_atom(t, nullptr), row.symdefault);
        // With no atoms to read, the argument reader hands back the caller's own fallback (12345
        // here) unchanged rather than the table's default.
        EXPECT_EQ(sketch_glenum_arg(t, 0, nullptr, 0, 12345), 12345u) << "an absent atom gives the caller's value";
        if (row.codes.empty()) {
            // Numbers on a symbols-only table are the empty symbol: the default.
            t_atom a[2];
            // On a symbols-only table an integer 1 and a float 2.0 must both fall back to
            // symdefault, whatever GL enum their values might happen to equal.
            atom_setlong(a, 1);
            atom_setfloat(a + 1, 2.0);
            EXPECT_EQ(sketch_glenum_atom(t, a), row.symdefault);
            EXPECT_EQ(sketch_glenum_atom(t, a + 1), row.symdefault);
            // A symbols-only table keeps a null code list; the continue then skips the code
            // checks, including the out-of-range one below.
            EXPECT_EQ(t->codes, nullptr);
            continue;
        }
        for (const auto &c : row.codes) {
            EXPECT_EQ(sketch_glenum_int(t, c.code), c.value) << c.code;
            t_atom a[2];
            atom_setlong(a, c.code);
            // The float lies 0.25 further from zero than its code, e.g. 3 becomes 3.25 and -1
            // becomes -1.25, and must still convert to the same enum as the integer.
            atom_setfloat(a + 1, static_cast<double>(c.code) + (c.code < 0 ? -0.25 : 0.25));
            EXPECT_EQ(sketch_glenum_atom(t, a), c.value) << c.code;
            EXPECT_EQ(sketch_glenum_atom(t, a + 1), c.value) << c.code << " as a float";
            if (row.intview) {
                EXPECT_EQ(row.intview(c.code), c.value) << c.code;
            }
        }
        // A code far beyond every listed one must give the code fallback, which may differ from
        // the symbol fallback.
        EXPECT_EQ(sketch_glenum_int(t, 1000000), row.codedefault);
    }
}

// One expected call: the entry and its arguments; nullopt arguments are not compared.
struct Call {
    // The entry's name as the recording table reports it, compared with strcmp.
    const char *name;
    // When absent, only the entry's name is checked; used where the matrix is computed, as for
    // glulookat's MultMatrixd.
    std::optional<std::vector<double>> args;
};

// A message as written by hand and the exact entry calls it must make, in order; an empty list
// means it must make no call at all.
struct MessageRow {
    const char *text;
    std::vector<Call> calls;
};

// Kept as a double because recorded arguments are compared as doubles.
const double kFAB = GL_FRONT_AND_BACK;

std::vector<MessageRow> message_rows()
{
    // The 4 x 4 identity matrix, written as 16 consecutive values.
    const double I[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Expected from "glmultmatrix" without arguments, which multiplies by the identity.
    std::vector<double> identity(I, I + 16);
    // The rows pin down the fallbacks as well as the mapping. Bare glblendfunc uses src_alpha and
    // one_minus_src_alpha. Missing values become 0, e.g. "glscale 2" gives 2, 0, 0. Twelve matrix
    // values are completed by identity's last four. "gldepthmask 7" becomes 1. 65537 is reduced to
    // 1 in LineStipple, its low 16 bits. An integer or bogus glenable, and a gltexparameter
    // without a value, make no call. Widths and the viewport come out doubled because the sketch
    // supersamples.
    return {
        {"glblendfunc", {{"BlendFunc", {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}}}}},
        {"glblendfunc 1 0", {{"BlendFunc", {{GL_ONE, GL_ZERO}}}}},
        {"glblendfunc dst_color bogus", {{"BlendFunc", {{GL_DST_COLOR, GL_ZERO}}}}},
        {"glclear", {{"Clear", {{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}}}}},
        {"glclear stencil", {{"Clear", {{GL_STENCIL_BUFFER_BIT}}}}},
        {"glclearcolor 0.5 0.25", {{"ClearColor", {{0.5, 0.25, 0, 0}}}}},
        {"glcleardepth 0.5", {{"ClearDepth", {{0.5}}}}},
        {"glclipplane clip_plane2 1 2 3 4", {{"ClipPlane", {{GL_CLIP_PLANE2, 1, 2, 3, 4}}}}},
        {"glclipplane 3 1", {{"ClipPlane", {{GL_CLIP_PLANE3, 1, 0, 0, 0}}}}},
        {"glcolor 1 0 0",
         {{"Color3fv", {{1, 0, 0}}},
          {"Materialfv", {{kFAB, GL_DIFFUSE, 1, 0, 0, 1}}},
          {"Materialfv", {{kFAB, GL_AMBIENT, 1, 0, 0, 1}}}}},
        {"glcolor 1 0 0 0.5",
         {{"Color4fv", {{1, 0, 0, 0.5}}},
          {"Materialfv", {{kFAB, GL_DIFFUSE, 1, 0, 0, 0.5}}},
          {"Materialfv", {{kFAB, GL_AMBIENT, 1, 0, 0, 0.5}}}}},
        {"glcolormask 1 0 1 0", {{"ColorMask", {{1, 0, 1, 0}}}}},
        {"glcolormask", {{"ColorMask", {{0, 0, 0, 0}}}}},
        {"glcolormaterial front", {{"ColorMaterial", {{GL_FRONT, GL_AMBIENT_AND_DIFFUSE}}}}},
        {"glcolormaterial 1 emission", {{"ColorMaterial", {{GL_BACK, GL_EMISSION}}}}},
        {"glcullface", {{"CullFace", {{GL_BACK}}}}},
        {"glcullface 3", {{"CullFace", {{GL_FRONT_AND_BACK}}}}},
        {"glcullface front", {{"CullFace", {{GL_FRONT}}}}},
        {"gldepthmask 0", {{"DepthMask", {{0}}}}},
        {"gldepthmask 7", {{"DepthMask", {{1}}}}},
        {"gldepthrange 0.25 0.75", {{"DepthRange", {{0.25, 0.75}}}}},
        {"glenable blend", {{"Enable", {{GL_BLEND}}}}},
        {"glenable bogus", {}},
        {"glenable 3042", {}},
        {"glenable", {}},
        {"gldisable texture", {{"Disable", {{GL_TEXTURE_2D}}}}},
        {"gledgeflag 1", {{"EdgeFlag", {{1}}}}},
        {"glfog exp 0.5", {{"Fogi", {{GL_FOG_MODE, GL_EXP}}}, {"Fogf", {{GL_FOG_DENSITY, 0.5}}}}},
        {"glfog exp2 2", {{"Fogi", {{GL_FOG_MODE, GL_EXP2}}}, {"Fogf", {{GL_FOG_DENSITY, 2}}}}},
        {"glfog", {{"Fogi", {{GL_FOG_MODE, GL_LINEAR}}}, {"Fogf", {{GL_FOG_END, 0}}}}},
        {"glfog bogus 3", {{"Fogi", {{GL_FOG_MODE, GL_LINEAR}}}, {"Fogf", {{GL_FOG_END, 3}}}}},
        {"glfrustum -1 1 -1 1 1 10", {{"Frustum", {{-1, 1, -1, 1, 1, 10}}}}},
        {"glhint fog nicest", {{"Hint", {{GL_FOG_HINT, GL_NICEST}}}}},
        {"glhint fog bogus", {{"Hint", {{GL_FOG_HINT, GL_FASTEST}}}}},
        {"glhint line_smooth", {{"Hint", {{GL_LINE_SMOOTH_HINT, GL_FASTEST}}}}},
        {"gllight light1 diffuse 1 2 3 4", {{"Lightfv", {{GL_LIGHT1, GL_DIFFUSE, 1, 2, 3, 4}}}}},
        {"gllight 9", {{"Lightfv", {{GL_LIGHT0, GL_AMBIENT, 0, 0, 0, 0}}}}},
        {"gllightmodel two_side 1", {{"LightModelfv", {{GL_LIGHT_MODEL_TWO_SIDE, 1, 0, 0, 0}}}}},
        {"gllinestipple", {{"LineStipple", {{1, 240}}}}},
        {"gllinestipple 2 65537", {{"LineStipple", {{2, 1}}}}},
        {"gllinewidth 3", {{"LineWidth", {{6}}}}},
        {"glpointsize 2.5", {{"PointSize", {{5}}}}},
        {"glloadidentity", {{"LoadIdentity", {{}}}}},
        {"glloadmatrix 2 0 0 0 0 2 0 0 0 0 2 0",
         {{"LoadMatrixd", {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}}}}},
        {"glmultmatrix", {{"MultMatrixd", identity}}},
        {"gllogicop xor", {{"LogicOp", {{GL_XOR}}}}},
        {"gllogicop 5", {{"LogicOp", {{GL_COPY}}}}},
        {"glmaterial back specular 1 1 1 1", {{"Materialfv", {{GL_BACK, GL_SPECULAR, 1, 1, 1, 1}}}}},
        {"glmaterial 2", {{"Materialfv", {{GL_FRONT, GL_AMBIENT_AND_DIFFUSE, 0, 0, 0, 0}}}}},
        {"glmatrixmode projection", {{"MatrixMode", {{GL_PROJECTION}}}}},
        {"glmatrixmode 2", {{"MatrixMode", {{GL_TEXTURE}}}}},
        {"glmatrixmode", {{"MatrixMode", {{GL_MODELVIEW}}}}},
        {"glnormal 0 0 1", {{"Normal3fv", {{0, 0, 1}}}}},
        {"glortho -1 1 -1 1 -1 1", {{"Ortho", {{-1, 1, -1, 1, -1, 1}}}}},
        {"glpolygonmode front line", {{"PolygonMode", {{GL_FRONT, GL_LINE}}}}},
        {"glpolygonmode", {{"PolygonMode", {{kFAB, GL_FILL}}}}},
        {"glpolygonoffset 1 2", {{"PolygonOffset", {{1, 2}}}}},
        {"glpushattrib", {{"PushAttrib", {{static_cast<double>(GL_ALL_ATTRIB_BITS)}}}}},
        {"glpopattrib", {{"PopAttrib", {{}}}}},
        {"glpushmatrix", {{"PushMatrix", {{}}}}},
        {"glpopmatrix", {{"PopMatrix", {{}}}}},
        {"glrect 0 0 1 0.5", {{"Rectf", {{0, 0, 1, 0.5}}}}},
        {"glrotate 90 0 0 1", {{"Rotatef", {{90, 0, 0, 1}}}}},
        {"glscale 2", {{"Scalef", {{2, 0, 0}}}}},
        {"glscale 2 2 2", {{"Scalef", {{2, 2, 2}}}}},
        {"glscissor 0 0 32 32", {{"Scissor", {{0, 0, 32, 32}}}}},
        {"glshademodel smooth", {{"ShadeModel", {{GL_SMOOTH}}}}},
        {"glshademodel", {{"ShadeModel", {{GL_FLAT}}}}},
        {"glshademodel 0", {{"ShadeModel", {{GL_FLAT}}}}},
        {"glshademodel 5", {{"ShadeModel", {{GL_SMOOTH}}}}},
        {"gltexcoord 0.5 1", {{"TexCoord2fv", {{0.5, 1}}}}},
        {"gltexenv mode replace", {{"TexEnvfv", {{GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE, 0, 0, 0}}}}},
        {"gltexenv", {{"TexEnvfv", {{GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE, 0, 0, 0}}}}},
        {"gltexenv color 1 0 0 1", {{"TexEnvfv", {{GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1, 0, 0, 1}}}}},
        {"gltexgen s texture_gen_mode sphere_map", {{"TexGenfv", {{GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP, 0, 0, 0}}}}},
        {"gltexgen t object_plane 1 2 3 4", {{"TexGenfv", {{GL_T, GL_OBJECT_PLANE, 1, 2, 3, 4}}}}},
        {"gltexgen 2 1 1", {{"TexGenfv", {{GL_R, GL_OBJECT_PLANE, 1, 0, 0, 0}}}}},
        {"gltexparameter wrap_s", {}},
        {"gltexparameter wrap_s clamp", {{"TexParameteri", {{GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP}}}}},
        {"gltexparameter border_color 1 0 0 1",
         {{"TexParameterfv", {{GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 1, 0, 0, 1}}}}},
        {"gltranslate 1 2 3", {{"Translatef", {{1, 2, 3}}}}},
        {"glvertex 1 2 3", {{"Vertex3fv", {{1, 2, 3}}}}},
        {"glviewport 0 0 32 32", {{"Viewport", {{0, 0, 64, 64}}}}},
        {"glulookat 0 0 2 0 0 0 0 1 0", {{"MultMatrixd", std::nullopt}, {"Translated", {{0, 0, -2}}}}},
        {"gluortho2d -1 1 -2 2", {{"Ortho", {{-1, 1, -2, 2, -1, 1}}}}},
        {"gluperspective 60 1 0.1 10", {{"MultMatrixd", std::nullopt}}},
    };
}

// Every message, on a supersampled sketch: exactly the calls written, with their arguments.
TEST_F(SketchGLMessagesTest, EveryMessageMakesItsCall)
{
    // A sketch made with no arguments; the assertion below shows it supersamples, which the
    // doubled widths and viewport in the rows depend on.
    t_sketch *x = make();
    ASSERT_TRUE(sketch_supersampling(x));
    for (const auto &row : message_rows()) {
        SCOPED_TRACE(row.text);
        // Sent before the recording starts, so its own calls never count against the row being
        // checked.
        send(x, "default2d");
        std::vector<t_sketch_gl_entrycall> got;
        {
            // The recording lives only in this block; its destructor stops recording before the
            // comparison, so only the row's own calls are captured.
            SketchRecording rec;
            say(x, row.text);
            got = rec.entries();
        }
        // ASSERT rather than EXPECT: a count mismatch ends the whole test, since pairing calls by
        // index would be meaningless.
        ASSERT_EQ(got.size(), row.calls.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_STREQ(got[i].name, row.calls[i].name) << i;
            // Rows with nullopt arguments check the entry name only.
            if (!row.calls[i].args)
                continue;
            const auto &want = *row.calls[i].args;
            // The argument count must match before indexing, so a short recording never reads past
            // the recorded arguments.
            ASSERT_EQ(got[i].count, static_cast<long>(want.size())) << got[i].name;
            for (size_t k = 0; k < want.size(); k++)
                EXPECT_NEAR(got[i].a[k], want[k], 1e-6) << got[i].name << " argument " << k;
        }
    }
}

// The same messages without supersampling must keep their values exactly, so the doubling belongs
// to supersampling alone.
TEST_F(SketchGLMessagesTest, SupersamplingDoublesOnlyWidthsAndTheViewport)
{
    t_sketch *x = make();
    // nofsaa with 1 turns supersampling off; the assertion confirms it took effect before any row
    // runs.
    object_method(x, gensym("nofsaa"), reinterpret_cast<void *>(1L));
    ASSERT_FALSE(sketch_supersampling(x));
    // Each row names the entry to look for, so calls to other entries made by the same message do
    // not matter.
    const struct {
        const char *text, *name;
        std::vector<double> args;
    } rows[] = {
        {"gllinewidth 3", "LineWidth", {3}},
        {"glpointsize 2", "PointSize", {2}},
        {"glviewport 0 0 32 32", "Viewport", {0, 0, 32, 32}},
        {"glscissor 1 2 3 4", "Scissor", {1, 2, 3, 4}},
        {"glviewport -5 0 9999999999 1", "Viewport", {-5, 0, 2147483647, 1}},
    };
    // A fresh recording per row keeps each row's calls apart.
    for (const auto &r : rows) {
        SketchRecording rec;
        say(x, r.text);
        // Exactly one call to the named entry is required for each message.
        auto got = rec.named(r.name);
        ASSERT_EQ(got.size(), 1u) << r.text;
        for (size_t k = 0; k < r.args.size(); k++)
            EXPECT_EQ(got[0].a[k], r.args[k]) << r.text << " " << k;
    }
}

// The GL state behind the messages, read back from the real context.
TEST_F(SketchGLMessagesTest, StateReachesTheContext)
{
    // These checks query the real GL context, not the recording, so they prove the calls actually
    // changed state.
    t_sketch *x = make();
    const t_sketch_gl *g = sketch_gl();
    // An unknown capability makes no call, so it must leave no GL error behind.
    say(x, "glenable bogus");
    EXPECT_EQ(g->GetError(), static_cast<GLenum>(GL_NO_ERROR));
    say(x, "glenable blend");
    EXPECT_TRUE(g->IsEnabled(GL_BLEND));
    say(x, "gldisable blend");
    EXPECT_FALSE(g->IsEnabled(GL_BLEND));

    // Fog with mode exp sets the mode and the density; with linear the number goes to the fog end
    // instead (7 below).
    say(x, "glfog exp 0.5");
    EXPECT_EQ(g->GetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint mode = 0;
    GLfloat density = 0, end = 0;
    g->GetIntegerv(GL_FOG_MODE, &mode);
    g->GetFloatv(GL_FOG_DENSITY, &density);
    EXPECT_EQ(mode, GL_EXP);
    EXPECT_FLOAT_EQ(density, 0.5f);
    say(x, "glfog linear 7");
    EXPECT_EQ(g->GetError(), static_cast<GLenum>(GL_NO_ERROR));
    g->GetIntegerv(GL_FOG_MODE, &mode);
    g->GetFloatv(GL_FOG_END, &end);
    EXPECT_EQ(mode, GL_LINEAR);
    EXPECT_FLOAT_EQ(end, 7);

    // The hint target and mode are both looked up by symbol and must reach the context unchanged.
    say(x, "glhint fog nicest");
    GLint hint = 0;
    g->GetIntegerv(GL_FOG_HINT, &hint);
    EXPECT_EQ(hint, GL_NICEST);

    // Twelve values are given; the last four come from the identity, giving scales of 2, 3 and 4
    // on the diagonal. It is read back from the modelview matrix, so the matrix mode must still be
    // modelview at this point.
    say(x, "glloadmatrix 2 0 0 0 0 3 0 0 0 0 4 0");
    double m[16];
    g->GetDoublev(GL_MODELVIEW_MATRIX, m);
    const double want[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m[i], want[i]) << i;

    // This sketch supersamples, so a 16-pixel viewport is set as 32 in the context.
    say(x, "glviewport 0 0 16 16");
    GLint vp[4];
    g->GetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 32);
    // Line width is doubled the same way: 3 becomes 6 in the context.
    say(x, "gllinewidth 3");
    GLfloat lw = 0;
    g->GetFloatv(GL_LINE_WIDTH, &lw);
    EXPECT_FLOAT_EQ(lw, 6);
    // A final error check shows none of the messages above left a GL error behind.
    EXPECT_EQ(g->GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// glcolor writes the colour field; glvertex the pen and the open primitive, even while another
// context is current; the messages leave the bracket alone and the context switched.
TEST_F(SketchGLMessagesTest, ColourVertexAndBracket)
{
    // Made and set to default2d, so the quad below is drawn over the white 2D default.
    t_sketch *x = make();
    send(x, "default2d");
    // Three values set the colour and make alpha 1.
    say(x, "glcolor 0 0 1");
    EXPECT_EQ(x->colour[2], 1);
    EXPECT_EQ(x->colour[3], 1);
    // Four values set alpha explicitly.
    say(x, "glcolor 0 1 0 0.25");
    EXPECT_FLOAT_EQ(x->colour[3], 0.25f);
    say(x, "glcolor 0 0 1");
    EXPECT_EQ(x->colour[3], 1) << "three values make the colour opaque again";

    // glbegin opens a bracket; the glcolor inside it must not close or reset the bracket.
    sendsym(x, "glbegin", "quads");
    say(x, "glcolor 0 0 1");
    EXPECT_EQ(x->inbracket, 1);
    // The last vertex carries a z of 0.25, so the pen records all three coordinates of the most
    // recent vertex.
    for (const char *v : {"glvertex -0.5 -0.5", "glvertex 0.5 -0.5", "glvertex 0.5 0.5", "glvertex -0.5 0.5 0.25"})
        say(x, v);
    EXPECT_FLOAT_EQ(x->pen[0], -0.5f);
    EXPECT_FLOAT_EQ(x->pen[2], 0.25f);
    // Closing the bracket draws the quad: the centre pixel lies inside the ±0.5 square and turns
    // blue, while the corner pixel lies outside and stays white.
    send(x, "glend");
    SketchPx c = centre(x);
    EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 255) << c.r << " " << c.g << " " << c.b;
    EXPECT_TRUE(is_white(px(x, 0, 0)));

    // A second sketch with its own context, used to see which context stays current.
    t_sketch *other = make();
    say(x, "glenable blend");
    // A GL message makes its sketch's context current and leaves it current afterwards.
    EXPECT_EQ(sketch_getcontext_sys(), x->context) << "the message made its context current";
    say(other, "glloadidentity");
    // Messages to the other sketch switch to its context, and nothing switches back to x's.
    EXPECT_EQ(sketch_getcontext_sys(), other->context) << "and nothing put the other one back";
    {
        // Normal, texcoord and vertex must make exactly one call each, without switching to x's
        // context, even though another context is current.
        SketchRecording rec;
        say(x, "glnormal 0 0 1");
        say(x, "gltexcoord 1 1");
        say(x, "glvertex 0 0 0");
        EXPECT_EQ(sketch_getcontext_sys(), other->context) << "vertex data does not switch contexts";
        EXPECT_EQ(rec.entries().size(), 3u);
    }
}

// A sketch without a context calls nothing at all, whatever the message.
TEST_F(SketchGLMessagesTest, NoContextNoCalls)
{
    // The context is destroyed and cleared, so each message sees a sketch with no context.
    t_sketch *x = make();
    sketch_destroy_context(x->context);
    x->context = nullptr;
    SketchRecording rec;
    // Every message row is sent with no default2d between them, and together they must record
    // nothing.
    for (const auto &row : message_rows())
        say(x, row.text);
    EXPECT_TRUE(rec.entries().empty());
    // The only glvertex row is "glvertex 1 2 3", so the pen's x ends at 1; the pen moves even
    // without a context.
    EXPECT_FLOAT_EQ(x->pen[0], 1) << "glvertex still moves the pen";
}

// Checks the name table that the recording reports entries by.
TEST_F(SketchGLMessagesTest, RecordingListsEveryEntry)
{
    // Every entry of the table has a name, and names are unique.
    std::set<std::string> names;
    // Every index from 0 up to the entry count must have a name, and no name may repeat, so that
    // recorded calls can be told apart by name.
    for (long i = 0; i < sketch_gl_entry_count(); i++) {
        ASSERT_NE(sketch_gl_entry_name(i), nullptr);
        EXPECT_TRUE(names.insert(sketch_gl_entry_name(i)).second) << sketch_gl_entry_name(i);
    }
    // One past the end and -1 both give null, so out-of-range indices are rejected rather than
    // read.
    EXPECT_EQ(sketch_gl_entry_name(sketch_gl_entry_count()), nullptr);
    EXPECT_EQ(sketch_gl_entry_name(-1), nullptr);
    // The vertex entry that the other tests look for by name is listed exactly once.
    EXPECT_EQ(names.count("Vertex3fv"), 1u);
}

} // namespace
