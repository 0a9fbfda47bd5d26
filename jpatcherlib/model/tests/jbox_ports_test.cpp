// A box's inlets and outlets: numbering, placement along the edges, the stored x positions, the
// box's hit test, and whether a connection may be made.
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/inlet.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Each test gets a fresh patcher with the cord test classes loaded, and that patcher is freed
// afterwards.
class PortsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        p = nox_test_patcher_new();
    }
    void TearDown() override { object_free(p); }
    // Makes a box at 10,20 of the given width, 20 high, with the given counts of inlets and
    // outlets. Any `extra` attribute text is appended to the box text.
    t_jbox *make(double w, long ins, long outs, const std::string &extra = "")
    {
        std::string text = "@patching_rect 10 20 " + std::to_string(w) + " 20 @numinlets " + std::to_string(ins) +
                           " @numoutlets " + std::to_string(outs) + " " + extra;
        return nox_test_box_new(p, "testcordbox", text.c_str());
    }
    t_jpatcher *p = nullptr;
};

TEST_F(PortsTest, Numbering)
{
    t_jbox *b = make(100, 3, 2);
    ASSERT_TRUE(b);
    EXPECT_EQ(jbox_numinlets(b), 3);
    EXPECT_EQ(jbox_numoutlets(b), 2);
    // Inlet 0 is the box itself, and inlet 1 is the first inlet in the object's own list.
    EXPECT_EQ(jbox_getinlet(b, 0), static_cast<void *>(b)); // the box draws its first inlet: itself
    EXPECT_EQ(jbox_getinlet(b, 1), static_cast<void *>(b->b_ob.o_inlet));
    EXPECT_EQ(jbox_getinletindex(b, jbox_getinlet(b, 2)), 2);
    // Indices past the last inlet, and negative ones, give null.
    EXPECT_EQ(jbox_getinlet(b, 3), nullptr);
    EXPECT_EQ(jbox_getinlet(b, -1), nullptr);
    EXPECT_EQ(jbox_getoutlet(b, 1), b->b_ob.o_outlet->o_next);
    EXPECT_EQ(jbox_getoutletindex(b, jbox_getoutlet(b, 1)), 2);
    EXPECT_EQ(jbox_getoutlet(b, 2), nullptr);
}

// Every port is 3 high with a corner of 3. Inlets sit at y 0 and outlets at 20 - 3 = 17. For
// example, on a 100-wide box with two inlets the first is at the inset of 5 and is 9 wide, while
// the last is at 100 - 5 - 9 = 86.
TEST_F(PortsTest, PlacementTable)
{
    struct Case {
        double width;
        long count;
        long outlet;
        long index;
        double x, w;
        const char *why;
    } cases[] = {
        {100, 2, 0, 0, 5, 9, "two inlets: the first at the inset, capped at the target width"},
        {100, 2, 0, 1, 86, 9, "two inlets: the last centred at w - o"},
        {100, 1, 1, 0, 5, 9, "one outlet on a wide box"},
        {17, 1, 1, 0, 5, 9, "one outlet on a box just wide enough"},
        {16, 1, 0, 0, 6, 7, "one inlet narrowed to the room left"},
        {12, 1, 0, 0, 3, 6, "one inlet on a narrow box: 9 from the right"},
        {8, 1, 0, 0, 0.8, 6, "one inlet on a very narrow box"},
        {60, 20, 0, 0, 0, 4, "twenty inlets: 4 wide from x 0"},
        {60, 20, 0, 19, 58, 4, "twenty inlets: the last at the right edge"},
        {40, 3, 0, 1, 15.85, 8.30, "three inlets below the target width"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Outlet cases get one inlet and `count` outlets; inlet cases get `count` inlets and one
        // outlet.
        t_jbox *b = c.outlet ? make(c.width, 1, c.count) : make(c.width, c.count, 1);
        ASSERT_TRUE(b);
        // All fields start at -1, so any field that is not written fails its check.
        t_rect r = {-1, -1, -1, -1};
        double corner = -1;
        ASSERT_EQ(jbox_ioplacement(b, nullptr, c.index, &r, &corner, c.outlet), 0);
        EXPECT_NEAR(r.x, c.x, 0.01);
        EXPECT_NEAR(r.width, c.w, 0.01);
        EXPECT_EQ(corner, 3.);
        EXPECT_EQ(r.height, 3.);
        EXPECT_EQ(r.y, c.outlet ? 17. : 0.);
    }
    t_jbox *b = make(100, 2, 1);
    t_rect r;
    // Each of these returns -1: an index past the count (two inlets, one outlet), a null rect, or
    // a null box.
    EXPECT_EQ(jbox_ioplacement(b, nullptr, 2, &r, nullptr, 0), -1);
    EXPECT_EQ(jbox_ioplacement(b, nullptr, 1, &r, nullptr, 1), -1);
    EXPECT_EQ(jbox_ioplacement(b, nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(jbox_ioplacement(nullptr, nullptr, 0, &r, nullptr, 0), -1);
    // The width that fits: 2 x inset + n x 9 + (n - 1) x 4.5.
    EXPECT_EQ(jbox_iowidth(b, nullptr), 10 + 18 + 4.5);
}

TEST_F(PortsTest, StoredXPositionsFollowTheBox)
{
    t_jbox *b = make(100, 3, 2);
    auto *in1 = static_cast<t_inlet *>(jbox_getinlet(b, 1));
    auto *in2 = static_cast<t_inlet *>(jbox_getinlet(b, 2));
    // Inlet 2 is at 100 - 5 - 9 = 86, and outlet 0 is at the inset of 5.
    EXPECT_EQ(in1->i_xpos, 45); // centre 50, width 9
    EXPECT_EQ(in2->i_xpos, 86);
    EXPECT_EQ(jbox_getoutlet(b, 0)->o_xpos, 5);
    EXPECT_EQ(jbox_getoutlet(b, 1)->o_xpos, 86);
    // Resizing the box moves them.
    t_atom a[4];
    atom_setfloat(a, 10);
    atom_setfloat(a + 1, 20);
    atom_setfloat(a + 2, 200);
    atom_setfloat(a + 3, 20);
    object_attr_setvalueof(b, gensym("patching_rect"), 4, a);
    // The stored positions move with the width: 45 becomes 95, and 86 becomes 200 - 5 - 9 = 186.
    EXPECT_EQ(in1->i_xpos, 95);
    EXPECT_EQ(in2->i_xpos, 186);
}

TEST_F(PortsTest, HitTest)
{
    // A locked view is made by giving a test view a `locked` char attribute of 1.
    t_jbox *b = make(100, 2, 2); // at 10, 20; 100 x 20
    t_object *lockedview = nox_test_view_new(p);
    object_addattr_parse(lockedview, "locked", gensym("char"), 0, "1");
    struct Case {
        double x, y;
        bool locked;
        long code, part;
        const char *why;
    } cases[] = {
        {10 + 5 + 4, 20 + 1, false, JBOX_HIT_INLET, 0, "inlet 0"},
        {10 + 86 + 4, 20 + 1, false, JBOX_HIT_INLET, 1, "inlet 1"},
        {10 + 50, 20 + 1, false, JBOX_HIT_BODY, -1, "between the inlets: the body"},
        {10 + 86 + 4, 20 + 18, false, JBOX_HIT_OUTLET, 1, "outlet 1"},
        {10 + 86 + 4, 20 + 21.5, false, JBOX_HIT_OUTLET, 1, "up to 2 below the drawn outlet, below the box"},
        {10 + 86 + 4, 20 + 22.5, false, JBOX_HIT_NOTHING, -1, "more than 2 below"},
        {10 + 50, 20 + 10, false, JBOX_HIT_BODY, -1, "the body"},
        {5, 25, false, JBOX_HIT_NOTHING, -1, "left of the box"},
        {10 + 5 + 4, 20 + 1, true, JBOX_HIT_BODY, -1, "locked: no inlets"},
        {10 + 86 + 4, 20 + 21.5, true, JBOX_HIT_NOTHING, -1, "locked: no outlet below the box"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // `code` starts at -9, so an unwritten code cannot match any expected value.
        long code = -9, part = -1;
        jbox_hittest(b, c.locked ? lockedview : nullptr, &code, &part, c.x, c.y);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(part, c.part);
    }
    nox_test_view_free(p, lockedview);
}

TEST_F(PortsTest, MayAConnectionBeMade)
{
    // `b` has `@intonly 1` and `bang` has `@bangout 1`. Together they show that a bang outlet is
    // refused by inlet 1 of `b`, while its inlet 0 accepts.
    t_jbox *a = make(60, 2, 2);
    t_jbox *b = make(60, 2, 1, "@intonly 1");
    t_jbox *bang = make(60, 1, 1, "@bangout 1");
    t_jbox *refusing = make(60, 1, 1, "@refuse 1");
    // `to` is the receiving box and `from` is the sending box. An outlet or inlet of -1 means any.
    struct Case {
        t_jbox *to, *from;
        long outlet, inlet;
        long can;
        const char *why;
    } cases[] = {
        {b, a, 0, 0, 1, "plain"},
        {a, a, 0, 0, 0, "one box at both ends"},
        {b, a, 2, 0, 0, "no such outlet"},
        {b, a, 0, 2, 0, "no such inlet"},
        {b, bang, 0, 1, 0, "bang into an int-only inlet"},
        {b, bang, 0, -1, 1, "any inlet: inlet 0 takes bang"},
        {b, bang, -1, 1, 0, "any outlet into the int-only inlet"},
        {b, refusing, 0, 0, 0, "the source's class refuses"},
        {b, refusing, 0, -1, 1, "with any inlet the class is not asked"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jbox_outletcanconnecttoinlet(c.to, c.from, c.outlet, c.inlet), c.can) << c.why;
    EXPECT_EQ(jbox_outletcanconnect(b, a, 1), 1);
    EXPECT_EQ(jbox_inletcanconnect(bang, b, 1), 0);
}

// A box without an `inlet` attribute returns -1 from `jinlet_get_inlet`. Once an `outlet`
// attribute holding the patcher is added, `joutlet_get_outlet` returns 0 and hands back that
// patcher.
TEST_F(PortsTest, InletAndOutletBoxObjects)
{
    t_jbox *b = make(60, 1, 1);
    t_object *o = nullptr;
    EXPECT_EQ(jinlet_get_inlet(b, &o), -1);
    t_atom a;
    atom_setobj(&a, p);
    object_addattr_atoms(&b->b_ob, "outlet", gensym("object"), 0, 1, &a);
    EXPECT_EQ(joutlet_get_outlet(b, &o), 0);
    EXPECT_EQ(o, &p->p_ob);
}

} // namespace
