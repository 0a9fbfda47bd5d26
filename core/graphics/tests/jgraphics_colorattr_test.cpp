// Colour attributes: reading and writing them as colour records, the setter that stores four
// doubles at the attribute's offset, and the legacy three-integer setter with its alias.
#include <gtest/gtest.h>

#include <cstddef>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace jgraphics_colorattr_test {

namespace {

using nox_test::M;

// The instance layout the attributes are registered against: each attribute is found by `offsetof`
// into this struct, and `class_new` is given `sizeof(Painted)`, so a new field changes nothing
// until an attribute names its offset.
struct Painted {
    t_object ob;
    double bgcolor[4];
    double rgb[4];     // legacy attribute with an alias naming "bgcolor"
    double ownrgb[4];  // legacy attribute without alias: stores at its own offset
    // Registered with `offsetof(Painted, nthree)` in the size position, so `nthree` holds how many
    // of the three doubles are set. Reading it back as a colour shows how a three-value attribute
    // fills alpha.
    double three[3];
    t_atom_long nthree;
};

// Set once in `SetUpTestSuite` and read by `painted_new` and `SetUp`, so no instance can be made
// before the suite has run its setup.
t_noxclass *g_class = nullptr;

void *painted_new(t_symbol *, long, t_atom *)
{
    return object_alloc(g_class);
}

class ColourAttributeTest : public ::testing::Test {
protected:
    // Runs once for the whole fixture, so the class is registered under "nobox" a single time,
    // before any test allocates an instance.
    static void SetUpTestSuite()
    {
        nox_test_boot();
        t_noxclass *c = class_new("jrgbatest_painted", M(painted_new), nullptr, sizeof(Painted), nullptr,
                                  atomtype_gimme, 0);
        // A zero in the size-offset position gives a fixed count of four, unlike "three" below,
        // which passes the offset of `nthree` there.
        class_addattr(c, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr,
                                               M(jgraphics_attr_setrgba), 0, offsetof(Painted, bgcolor)));
        class_addattr(c, attr_offset_array_new("rgb", gensym("float64"), 4, 0, nullptr,
                                               M(jgraphics_attr_setrgb_alias), 0, offsetof(Painted, rgb)));
        // Gives "rgb" an alias naming "bgcolor". `LegacySetterFollowsItsAlias` shows that writes
        // through "rgb" land in `bgcolor` while `rgb` keeps 0.
        class_attr_addattr_parse(c, gensym("rgb"), "alias", gensym("symbol"), 0, "bgcolor");
        // The same legacy setter with no alias, so its values stay in `ownrgb`.
        class_addattr(c, attr_offset_array_new("ownrgb", gensym("float64"), 4, 0, nullptr,
                                               M(jgraphics_attr_setrgb_alias), 0, offsetof(Painted, ownrgb)));
        class_addattr(c, attr_offset_array_new("three", gensym("float64"), 3, 0, nullptr, nullptr,
                                               offsetof(Painted, nthree), offsetof(Painted, three)));
        class_register(gensym("nobox"), c);
        g_class = c;
    }
    // Each test gets a fresh instance. The checks that untouched fields read 0 (`rgb[0]`,
    // `ownrgb[1]`) depend on that.
    void SetUp() override { x = static_cast<Painted *>(object_alloc(g_class)); }
    void TearDown() override { object_free(x); }
    Painted *x = nullptr;
};

TEST_F(ColourAttributeTest, SetterStoresFourDoublesAtTheOffset)
{
    // Only two atoms: 0.25 and the integer 2, which is stored as 2.0 without clamping. Missing
    // blue becomes 0 and missing alpha becomes 1.
    t_atom a[2];
    atom_setfloat(a, 0.25);
    atom_setlong(a + 1, 2); // not limited
    EXPECT_EQ(jgraphics_attr_setrgba(x, object_attr_get(x, gensym("bgcolor")), 2, a), 0);
    EXPECT_EQ(x->bgcolor[0], 0.25);
    EXPECT_EQ(x->bgcolor[1], 2.);
    EXPECT_EQ(x->bgcolor[2], 0.);
    EXPECT_EQ(x->bgcolor[3], 1.);
    // With a null object the setter still answers 0.
    EXPECT_EQ(jgraphics_attr_setrgba(nullptr, object_attr_get(x, gensym("bgcolor")), 2, a), 0);

    // A round trip through the colour-record setter and getter. `jrgba_compare` answers 1 when all
    // four components are equal.
    t_jrgba c = {0.1, 0.2, 0.3, 0.4}, back = {0, 0, 0, 0};
    EXPECT_EQ(object_attr_setjrgba(x, gensym("bgcolor"), &c), 0);
    EXPECT_EQ(object_attr_getjrgba(x, gensym("bgcolor"), &back), 0);
    EXPECT_EQ(jrgba_compare(&c, &back), 1);
}

TEST_F(ColourAttributeTest, LegacySetterFollowsItsAlias)
{
    // Integers are scaled by 1/255: 255 gives 1.0, 128 gives about 0.502, 0 gives 0, and alpha is
    // set to 1.
    t_atom a[3];
    atom_setlong(a, 255);
    atom_setlong(a + 1, 128);
    atom_setlong(a + 2, 0);
    object_attr_setvalueof(x, gensym("rgb"), 3, a);
    EXPECT_EQ(x->bgcolor[0], 1.);
    EXPECT_DOUBLE_EQ(x->bgcolor[1], 128. / 255.);
    EXPECT_EQ(x->bgcolor[2], 0.);
    EXPECT_EQ(x->bgcolor[3], 1.);
    EXPECT_EQ(x->rgb[0], 0.); // the alias took it

    // 300/255 is above 1, so red is limited to 1. With a single atom, green stays 0 and alpha
    // becomes 1.
    atom_setlong(a, 300); // limited to 1
    object_attr_setvalueof(x, gensym("ownrgb"), 1, a);
    EXPECT_EQ(x->ownrgb[0], 1.);
    EXPECT_EQ(x->ownrgb[1], 0.);
    EXPECT_EQ(x->ownrgb[3], 1.);
}

TEST_F(ColourAttributeTest, ReadingThreeValuesGivesOpaque)
{
    double v[3] = {0.5, 0.25, 0.125};
    object_attr_setdouble_array(x, gensym("three"), 3, v);
    // The alpha of 0.2 is overwritten: three stored values read back as opaque.
    t_jrgba c = {9, 9, 9, 0.2};
    EXPECT_EQ(object_attr_getjrgba(x, gensym("three"), &c), 0);
    EXPECT_TRUE(c.red == 0.5 && c.green == 0.25 && c.blue == 0.125 && c.alpha == 1.);
    t_jrgba d = {9, 9, 9, 9};
    // An unknown attribute answers 1 and leaves the record as it was.
    EXPECT_EQ(object_attr_getjrgba(x, gensym("nosuchattr"), &d), 1);
    EXPECT_EQ(d.red, 9.);
}

} // namespace

}  // namespace jgraphics_colorattr_test
