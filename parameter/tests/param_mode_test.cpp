// Parameter mode for user-interface objects: automatic parameter classes, the saved settings a
// box is made with, switching the mode off and on, the dummy attributes by type and host, the
// rules that enable and disable them, and the parameter path.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/sysmem.h"
#include "parameter/param_value_internal.h"
#include "parameter/tests/param_fixture.h"

namespace {

// Fixture for the parameter-mode tests: it makes param_tester boxes and reads both their dummy
// attributes and the sub-attributes of the record's value attribute, so each test can compare the
// two.
struct ParamModeTest : ParamTest {
    // Turns the version-9 host binding off before the base teardown, so a test that calls
    // param_fakehost_bind_stage9(true) does not leave the mapping-index dummy showing up for later
    // tests.
    void TearDown() override
    {
        param_fakehost_bind_stage9(false);
        ParamTest::TearDown();
    }
    // Each call makes a new patcher holding one param_tester box, built from the saved JSON plus
    // extra text appended after it, as at 446 where the extra text switches the mode off. It
    // returns nullptr when no param_tester is made, so callers ASSERT_TRUE on the result.
    t_object *tester(const std::string &saved, const std::string &more = "")
    {
        t_jpatcher *p = make({param_tester_json("obj-1", saved, more)});
        std::vector<t_object *> all = objects(p, "param_tester");
        return all.empty() ? nullptr : all[0];
    }
    // The names of the object's dummy attributes.
    static std::set<std::string> dummies(t_object *o)
    {
        std::set<std::string> out;
        t_object *table = nullptr;
        // An object with no obex attribute table yields an empty set. The test at 494 relies on
        // this after parameter mode is switched off.
        if (object_obex_lookup(o, gensym("attributes"), &table) != NOX_ERR_NONE || !table)
            return out;
        t_atom_long n = 0;
        t_symbol **keys = nullptr;
        hashtab_getkeys(reinterpret_cast<t_hashtab *>(table), &n, &keys);
        // rfind(prefix, 0) == 0 is a prefix test, so only keys that start with "_parameter_" count
        // as dummies. Any other attributes in the same table are skipped.
        for (t_atom_long i = 0; i < n; i++)
            if (std::string(keys[i]->name).rfind("_parameter_", 0) == 0)
                out.insert(keys[i]->name);
        // The key array returned by hashtab_getkeys belongs to the caller. It is freed only when
        // one came back.
        if (keys)
            sysmem_freeptr(keys);
        return out;
    }
    // Returns the record's value attribute, or null while parameter mode is off (checked at 448
    // and 493).
    static t_object *valueof(t_object *o) { return object_attr_get(o, gensym("valueof")); }
    static long aa(t_object *x, const char *attr, const char *key)
    {
        t_object *a = object_attr_get(x, gensym(attr));
        // The sub-attribute's presence is checked before it is read, so a missing attribute or key
        // gives -1 rather than a read of nothing.
        return a && object_attr_get(a, gensym(key)) ? static_cast<long>(object_attr_getlong(a, gensym(key))) : -1;
    }
    static std::string aatext(t_object *x, const char *attr, const char *key)
    {
        long ac = 0;
        t_atom *av = nullptr;
        std::string out;
        // Reads the sub-attribute as atoms and renders them as text. On an error or zero atoms it
        // returns the empty string. The text buffer and the atom array are separate allocations
        // and are freed separately.
        if (object_attr_attr_getvalueof(x, gensym(attr), gensym(key), &ac, &av) == NOX_ERR_NONE && ac > 0) {
            char *text = nullptr;
            long size = 0;
            atom_gettext(ac, av, &size, &text, 0);
            out = text ? text : "";
            if (text)
                sysmem_freeptr(text);
        }
        if (av)
            sysmem_freeptr(av);
        return out;
    }
    // Whether the sub-attribute and the dummy of it are disabled (-1 for a dummy not there).
    static std::pair<long, long> disabled(t_object *o, const char *sub)
    {
        // The dummy's name is the sub-attribute's name with a leading underscore, e.g.
        // "parameter_range" becomes "_parameter_range".
        std::string dummy = std::string("_") + sub;
        // std::max folds aa's -1 for an absent "disabled" key into 0, meaning enabled. A dummy
        // that does not exist at all reports -1 in the second member, so the test at 526 can tell
        // a missing dummy from an enabled one.
        return {std::max(0L, aa(valueof(o), sub, "disabled")),
                object_attr_get(o, gensym(dummy.c_str())) ? std::max(0L, aa(o, dummy.c_str(), "disabled")) : -1};
    }
};

// The 17 dummies a Float record shows by default, with type choices on and the version-9 binding
// off. There is no "_parameter_mapping_index" among them.
const std::set<std::string> kFloatDummies = {
    "_parameter_order",    "_parameter_linknames", "_parameter_longname",        "_parameter_shortname",
    "_parameter_range",    "_parameter_modmode",   "_parameter_modrange",        "_parameter_initial_enable",
    "_parameter_initial",  "_parameter_unitstyle", "_parameter_units",           "_parameter_exponent",
    "_parameter_steps",    "_parameter_speedlim",  "_parameter_defer",           "_parameter_invisible",
    "_parameter_type"};

TEST_F(ParamModeTest, ValueClassesBecomeParameterClassesAndStartAsBlob)
{
    t_noxclass *c = class_findbyname(gensym("box"), gensym("param_tester"));
    ASSERT_TRUE(c);
    // The class is flagged as a parameter class and its parameter_enable attribute is saved with
    // the patcher.
    EXPECT_NE(c->flags & CLASS_FLAG_PARAMETER, 0);
    EXPECT_TRUE(class_attr_get(c, gensym("parameter_enable")));
    EXPECT_EQ(object_attr_getlong(class_attr_get(c, gensym("parameter_enable")), gensym("save")), 1);
    t_object *o = tester("");
    ASSERT_TRUE(o);
    t_param_object *r = param_record_of(o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->parameter_type, PARAM_TYPE_BLOB);
    // A box made with no saved settings starts as a Blob with type_enable 2. The same value is
    // mirrored on the value attribute's parameter_type_enable.
    EXPECT_EQ(r->type_enable, 2);
    EXPECT_EQ(object_attr_getlong(valueof(o), gensym("parameter_type_enable")), 2);
    EXPECT_EQ(object_attr_getlong(o, gensym("parameter_enable")), 1);
    // Without the mode switched on there is a record to come but no value attribute.
    t_object *off = tester("", ",\"parameter_enable\":0");
    ASSERT_TRUE(off);
    EXPECT_FALSE(valueof(off));
    EXPECT_EQ(object_attr_getlong(off, gensym("parameter_enable")), 0);
}

TEST_F(ParamModeTest, SavedSpeedLimitZeroLoadsAsTheDefault)
{
    // The saved speed limit here is the integer 0, which loads as the default 1.0. The float 0.0
    // at 461 is kept as 0, so the outcome depends on the JSON kind, not the number.
    t_object *o = tester("\"parameter_longname\":\"s\",\"parameter_type\":0,\"parameter_speedlim\":0");
    ASSERT_TRUE(o);
    t_param_object *r = param_record_of(o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->parameter_speedlim, 1.0);
    EXPECT_EQ(object_attr_getfloat(valueof(o), gensym("parameter_speedlim")), 1.0);
    // A float 0 is a speed limit of 0, kept.
    t_object *z = tester("\"parameter_longname\":\"z\",\"parameter_type\":0,\"parameter_speedlim\":0.0");
    ASSERT_TRUE(z);
    EXPECT_EQ(param_record_of(z)->parameter_speedlim, 0.);
}

TEST_F(ParamModeTest, SavedValuesOfTheWrongKindAreSkippedWithAnError)
{
    t_object *o = tester("\"parameter_longname\":\"w\",\"parameter_type\":\"abc\",\"parameter_mmax\":\"high\","
                         "\"parameter_steps\":{\"a\":1},\"parameter_exponent\":2");
    ASSERT_TRUE(o) << "the box is made";
    t_param_object *r = param_record_of(o);
    ASSERT_TRUE(r);
    // The string given for parameter_mmax is skipped, so the default 127 stays. The object given
    // for steps leaves 0, while the valid exponent 2 is still applied.
    EXPECT_EQ(r->parameter_mmax, 127.);
    EXPECT_EQ(r->parameter_steps, 0);
    EXPECT_EQ(r->parameter_exponent, 2.);
    std::string console;
    for (const std::string &line : nox_test_console_take())
        console += line + "\n";
    EXPECT_NE(console.find("parameter_type: value of the wrong kind"), std::string::npos) << console;
    EXPECT_NE(console.find("parameter_steps: value of the wrong kind"), std::string::npos) << console;
}

TEST_F(ParamModeTest, SwitchingOffAndOnKeepsRecordNameAndIndex)
{
    t_jpatcher *p = make({param_tester_json("obj-1", "\"parameter_longname\":\"keep\",\"parameter_type\":0")});
    t_object *o = objects(p, "param_tester")[0];
    gather(p);
    t_param_object *r = param_record_of(o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->parameter_index, 0);
    // Switching the mode off marks the record bogus 1 and removes the value attribute and every
    // dummy, but the record stays with its object.
    object_attr_setlong(o, gensym("parameter_enable"), 0);
    EXPECT_EQ(r->parameter_bogus, 1);
    EXPECT_FALSE(valueof(o));
    EXPECT_TRUE(dummies(o).empty());
    EXPECT_EQ(param_record_of(o), r) << "the record stays with its object";
    object_attr_setlong(o, gensym("parameter_enable"), 1);
    // The reload after switching the mode back on runs in the low-priority queue. Only after it
    // has run is the record live again with its name and slot index 0.
    nox_test_run_low();
    EXPECT_EQ(param_record_of(o), r);
    EXPECT_EQ(r->parameter_bogus, 0);
    EXPECT_STREQ(r->parameter_longname->name, "keep");
    EXPECT_EQ(r->parameter_index, 0);
    EXPECT_TRUE(valueof(o));
    EXPECT_EQ(r->value_attribute, valueof(o));
}

TEST_F(ParamModeTest, DummyAttributesFollowTheTypeAndTheHost)
{
    t_object *f = tester("\"parameter_longname\":\"f\",\"parameter_type\":0");
    EXPECT_EQ(dummies(f), kFloatDummies);
    t_object *file = tester("\"parameter_longname\":\"file\",\"parameter_type\":4");
    // A File record with type choices shows five dummies. Turning type_enable to 0 drops only
    // "_parameter_type".
    EXPECT_EQ(dummies(file), (std::set<std::string>{"_parameter_order", "_parameter_longname", "_parameter_initial_enable",
                                                    "_parameter_initial", "_parameter_type"}));
    // Without type choices a File parameter has exactly the four marked for files.
    object_attr_setlong(valueof(file), gensym("parameter_type_enable"), 0);
    EXPECT_EQ(dummies(file), (std::set<std::string>{"_parameter_order", "_parameter_longname", "_parameter_initial_enable",
                                                    "_parameter_initial"}));
    t_object *blob = tester("\"parameter_longname\":\"blob\"");
    EXPECT_EQ(dummies(blob), (std::set<std::string>{"_parameter_order", "_parameter_longname", "_parameter_shortname",
                                                    "_parameter_initial_enable", "_parameter_initial",
                                                    "_parameter_invisible", "_parameter_type"}));
    // The automapping index only inside version 9 of the host, closed unless automated.
    EXPECT_EQ(dummies(f).count("_parameter_mapping_index"), 0u);
    param_fakehost_bind_stage9(true);
    t_object *s9 = tester("\"parameter_longname\":\"s9\",\"parameter_type\":0");
    EXPECT_EQ(dummies(s9).count("_parameter_mapping_index"), 1u);
    // The mapping-index sub-attribute and its dummy are both enabled, (0, 0), while the record is
    // automated. Setting parameter_invisible to 1 disables both.
    EXPECT_EQ(disabled(s9, "parameter_mapping_index"), std::make_pair(0L, 0L));
    object_attr_setlong(param_record_of(s9), gensym("parameter_invisible"), 1);
    EXPECT_EQ(disabled(s9, "parameter_mapping_index"), std::make_pair(1L, 1L));
    // The dummies carry the sub-attributes' inspector settings.
    EXPECT_EQ(aatext(f, "_parameter_longname", "label"), "\"Long Name\"");
    EXPECT_EQ(aa(f, "_parameter_longname", "nofreeze"), 1);
    // A dummy writes through to the record.
    t_atom a;
    atom_setlong(&a, 5);
    // Writing the dummy stores into the record's field, and the dummy then reads the same 5 back.
    object_attr_setvalueof(f, gensym("_parameter_steps"), 1, &a);
    EXPECT_EQ(param_record_of(f)->parameter_steps, 5);
    EXPECT_EQ(object_attr_getlong(f, gensym("_parameter_steps")), 5);
}

TEST_F(ParamModeTest, TypeAndModesEnableAndDisableTheSettings)
{
    t_object *o = tester("\"parameter_longname\":\"t\",\"parameter_type\":0");
    ASSERT_TRUE(o);
    t_param_object *r = param_record_of(o);
    struct Expect {
        const char *sub;
        long disabled;
    };
    // Each row checks that the sub-attribute and its dummy share the same disabled state.
    auto check = [&](const char *what, std::initializer_list<Expect> rows) {
        for (const Expect &e : rows)
            EXPECT_EQ(disabled(o, e.sub), std::make_pair(e.disabled, e.disabled)) << what << ": " << e.sub;
    };
    check("Float", {{"parameter_unitstyle", 0}, {"parameter_modmode", 0}, {"parameter_units", 1}, {"parameter_modrange", 1},
                    {"parameter_range", 0}, {"parameter_exponent", 0}});
    object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_ENUM);
    check("Enum", {{"parameter_unitstyle", 1}, {"parameter_modmode", 1}, {"parameter_units", 1}, {"parameter_modrange", 1},
                   {"parameter_range", 0}});
    // For an Enum, only the first of the five modulation modes is offered. For an Int, at 565, the
    // first and the last are offered, on both the value attribute and the dummy.
    EXPECT_EQ(aatext(valueof(o), "parameter_modmode", "enumenabled"), "1 0 0 0 0");
    object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    check("Float again", {{"parameter_unitstyle", 0}, {"parameter_modmode", 0}, {"parameter_units", 1}, {"parameter_modrange", 1}});
    // A unit style of 9 together with Absolute modulation enables the units and modulation-range
    // settings, which are disabled for a plain Float.
    object_attr_setlong(r, gensym("parameter_unitstyle"), 9);
    object_attr_setlong(r, gensym("parameter_modmode"), PARAM_MOD_ABSOLUTE);
    check("Custom and Absolute", {{"parameter_units", 0}, {"parameter_modrange", 0}});
    object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_INT);
    EXPECT_EQ(aatext(valueof(o), "parameter_modmode", "enumenabled"), "1 0 0 0 1");
    EXPECT_EQ(aatext(o, "_parameter_modmode", "enumenabled"), "1 0 0 0 1");
    EXPECT_EQ(aatext(valueof(o), "parameter_invisible", "enumenabled"), "1 1 1");
    object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_BLOB);
    check("Blob", {{"parameter_range", 1}, {"parameter_exponent", 1}, {"parameter_steps", 1}, {"parameter_speedlim", 1},
                   {"parameter_defer", 1}});
    // A Blob cannot take the first invisible choice, so enumenabled reads "0 1 1" against the
    // Int's "1 1 1".
    EXPECT_EQ(aatext(valueof(o), "parameter_invisible", "enumenabled"), "0 1 1");
}

TEST_F(ParamModeTest, PathRunsThroughTheSubpatcherBoxes)
{
    t_jpatcher *p = make({param_sub_json("a", {param_sub_json("b", {param_owner_json("c", param_float("deep"))})})});
    t_jbox *outer = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(p));
    ASSERT_TRUE(outer);
    ASSERT_FALSE(owners().empty());
    t_object *inner = owners().back();
    // The path joins the ids of the enclosing subpatcher boxes and the owner's own id with "::".
    EXPECT_STREQ(object_parameter_path_get(inner)->name, "a::b::c");
    // A subpatcher box without an id ends the walk with an error and the path built so far.
    object_attr_setsym(outer, gensym("id"), _sym_nothing);
    nox_test_console_clear();
    EXPECT_STREQ(object_parameter_path_get(inner)->name, "b::c");
    EXPECT_TRUE(nox_test_console_contains("error constructing path for parameter object"));
}

TEST_F(ParamModeTest, PathRunsThroughTheObjectAPatcherIsAssociatedWith)
{
    // A patcher without a box of its own (as an embedded one) is placed by the box of the object
    // it is associated with ("getassoc", which answers through its argument).
    t_jpatcher *outer = make({param_owner_json("host", "")});
    t_object *host = owners().back();
    t_jpatcher *inner = make({param_owner_json("c", param_float("assoc"))});
    t_object *o = owners().back();
    // The inner patcher has no box, so the path is placed through the box of the object it is
    // associated with, giving "host::c" and no error.
    object_method(inner, gensym("setassoc"), host);
    nox_test_console_clear();
    EXPECT_STREQ(object_parameter_path_get(o)->name, "host::c");
    EXPECT_STREQ(object_parameter_path_get(host)->name, "host");
    EXPECT_FALSE(nox_test_console_contains("error constructing path"));
    // Undoes the association set at 597.
    object_method(inner, gensym("setassoc"), nullptr);
    (void)outer;
}

} // namespace
