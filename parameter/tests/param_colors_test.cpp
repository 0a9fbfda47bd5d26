// Parameter colours: built-in values, the name list, host colours reaching the named defaults of
// registered classes, the console message for a missing colour, and the release at shut-down.
#include <stdlib.h>

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "core/shell/defaults.h"
#include "parameter/param_colors.h"
#include "parameter/tests/param_fixture.h"

namespace param_colors_test
{

// Adds two helpers to the parameter fixture: one builds the host's colour dictionary and one reads
// back a named default.
struct ParamColorsTest : ParamTest {
    // Each entry becomes four float atoms under its name, in red, green, blue, alpha order. The
    // caller owns the returned dictionary and frees it with object_free.
    static t_dictionary *colors(std::initializer_list<std::pair<const char *, t_jrgba>> entries)
    {
        t_dictionary *d = dictionary_new();
        for (const auto &[name, c] : entries) {
            t_atom av[4];
            atom_setfloat(av, c.red);
            atom_setfloat(av + 1, c.green);
            atom_setfloat(av + 2, c.blue);
            atom_setfloat(av + 3, c.alpha);
            dictionary_appendatoms(d, gensym(name), 4, av);
        }
        return d;
    }
    // The first four values of a default of a defaults object.
    static std::vector<double> values(t_object *defaults, const char *name)
    {
        long ac = 0;
        t_atom *av = nullptr;
        std::vector<double> out;
        // A zero result means the default was found; any values past the fourth are ignored. An
        // empty vector means the lookup failed or had no values.
        if (object_attr_getvalueof(defaults, gensym(name), &ac, &av) == 0)
            for (long i = 0; i < ac && i < 4; ++i)
                out.push_back(atom_getfloat(av + i));
        // The buffer is freed whenever one came back, whether or not the lookup succeeded.
        if (av) sysmem_freeptr(av);
        return out;
    }
};

TEST_F(ParamColorsTest, BuiltInValuesAndTheNameList)
{
    // The colour starts at half grey, so each assertion proves that the built-in value was written
    // over it.
    t_jrgba c = {0.5, 0.5, 0.5, 0.5};
    ASSERT_EQ(object_parameter_color_get(nullptr, gensym("value_bar"), &c), 0);
    EXPECT_NEAR(c.red, 0.949020, 1e-6);
    EXPECT_NEAR(c.green, 0.756863, 1e-6);
    EXPECT_NEAR(c.blue, 0.309804, 1e-6);
    EXPECT_EQ(c.alpha, 1);
    // Distinct starting channels let the test see which fields a failed lookup touches.
    t_jrgba u = {0.25, 0.25, 0.25, 0.5};
    EXPECT_EQ(object_parameter_color_get(nullptr, gensym("no_such_colour"), &u), -1);
    EXPECT_EQ(u.red, 0.25) << "only alpha is set for an unknown name";
    EXPECT_EQ(u.alpha, 1);
    t_object *g = param_global_get();
    ASSERT_NE(g, nullptr);
    // The index travels as the pointer argument. Index 23 still names a colour and index 24 gives
    // nullptr, so the test pins the end of the list there.
    EXPECT_EQ(object_method(g, gensym("index_to_colorname"), (void *)23), gensym("led_bg"));
    EXPECT_EQ(object_method(g, gensym("index_to_colorname"), (void *)24), nullptr);
    EXPECT_EQ((long)(t_ptr_int)object_method(g, gensym("colorname_to_index"), gensym("surface_bg")), 0);
    EXPECT_EQ((long)(t_ptr_int)object_method(g, gensym("colorname_to_index"), gensym("nope")), -1);
    // The global object, the current colour table and the name list are bound to symbols. The
    // shut-down test checks these same bindings.
    EXPECT_EQ(gensym("param_global_instance")->thing, g);
    EXPECT_NE(gensym("stage_current_colors")->thing, nullptr);
    EXPECT_NE(gensym("stage_color_list")->thing, nullptr);
}

TEST_F(ParamColorsTest, HostColoursReachTheNamedDefaults)
{
    t_object *g = param_global_get();
    auto *defaults = static_cast<t_object *>(object_method(g, gensym("getdefaults")));
    ASSERT_NE(defaults, nullptr);
    // Two registered names are sent red, and "other" is not a registered name. Registered names
    // left out of the dictionary are reported at the end.
    t_dictionary *d = colors({{"surface_bg", {1, 0, 0, 1}}, {"control_text_bg", {1, 0, 0, 1}}, {"other", {0, 1, 0, 1}}});
    // The console is cleared here so the final check sees only messages from colors_changed.
    nox_test_console_clear();
    object_method(g, gensym("colors_changed"), d);
    // The dictionary is freed straight after the call, so the later checks rely only on what
    // colors_changed already took from it.
    object_free(d);
    EXPECT_EQ(values(defaults, "jpatcher_bgcolor"), (std::vector<double>{1, 0, 0, 1}));
    t_jrgba c = {};
    ASSERT_EQ(object_parameter_color_get(nullptr, gensym("surface_bg"), &c), 0);
    EXPECT_EQ(c.red, 1);
    EXPECT_EQ(c.green, 0);
    // A patcher whose own defaults are the parameter defaults (a host device's) takes the colour.
    t_jpatcher *p = make({});
    ASSERT_NE(p, nullptr);
    // The patcher's "defaults" entry points at the parameter defaults, so defaults_attr_getvalueof
    // reads bgcolor from them. The entry is cleared before teardown frees the patcher.
    object_obex_store(&p->p_ob, gensym("defaults"), defaults);
    long ac = 0;
    t_atom *av = nullptr;
    char alloc = 0;
    // alloc reports whether av was allocated for us and must be freed.
    ASSERT_EQ(defaults_attr_getvalueof(&p->p_ob, gensym("bgcolor"), &ac, &av, &alloc), 0);
    ASSERT_GE(ac, 4);
    EXPECT_EQ(atom_getfloat(av), 1);
    EXPECT_EQ(atom_getfloat(av + 1), 0);
    if (alloc) sysmem_freeptr(av);
    object_obex_store(&p->p_ob, gensym("defaults"), nullptr);
    // Registered colours the host left out are named on the console.
    EXPECT_TRUE(nox_test_console_contains("missing colorname in ColorsChanged(): control_fg"));
}

TEST_F(ParamColorsTest, ShutDownUnbindsTheTableAndTheList)
{
    // The block runs in a child process, so parameter_free leaves the fixture's state intact. The
    // exit code is 0 only when both colour bindings are gone and the global instance binding
    // remains.
    EXPECT_EXIT(
        {
            parameter_free();
            const bool unbound = !gensym("stage_current_colors")->thing && !gensym("stage_color_list")->thing;
            exit(unbound && gensym("param_global_instance")->thing ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace param_colors_test
