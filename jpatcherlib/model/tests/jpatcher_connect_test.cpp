// Connecting and removing by message: "connect" by box or legacy number, duplicates, colour and
// hidden cords, "fasten" bend points, "lcolor", "hidden", "disconnect", "remove", "deleteobj",
// cords from dictionaries, and the cords on a freed inlet or outlet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/console.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatchline.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace jpatcher_connect_test {

namespace {

class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_inout_classes_init();
        p = nox_test_patcher_new();
        a = nox_test_counterbox_new(p, 10, 10);  // made first: box 1 once b exists
        b = nox_test_counterbox_new(p, 10, 100); // box 0
    }
    void TearDown() override
    {
        msg_debug_settracing(0);
        object_free(p);
    }

    // Sends a message of numbers (and boxes) to the patcher; its answer.
    long send(const char *selector, std::vector<t_atom> atoms)
    {
        return static_cast<long>(reinterpret_cast<t_ptr_int>(
            typedmess(&p->p_ob, gensym(selector), static_cast<long>(atoms.size()), atoms.data())));
    }
    long nlines() { return static_cast<long>(linklist_getsize(p->p_lines)); }
    t_jpatchline *newest() { return reinterpret_cast<t_jpatchline *>(p->p_newestline); }

    t_jpatcher *p = nullptr;
    t_jbox *a = nullptr;
    t_jbox *b = nullptr;
};

t_atom L(t_atom_long n)
{
    t_atom x;
    atom_setlong(&x, n);
    return x;
}
t_atom F(double f)
{
    t_atom x;
    atom_setfloat(&x, f);
    return x;
}
t_atom S(const char *s)
{
    t_atom x;
    atom_setsym(&x, gensym(s));
    return x;
}
t_atom O(void *o)
{
    t_atom x;
    atom_setobj(&x, o);
    return x;
}

std::vector<double> midpoints(t_jpatchline *l)
{
    std::vector<double> v;
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(l, gensym("midpoints"), &ac, &av) == NOX_ERR_NONE)
        for (long i = 0; i < ac; i++)
            v.push_back(atom_getfloat(av + i));
    if (av)
        sysmem_freeptr(av);
    return v;
}

void expect_color(t_jpatchline *l, t_jrgba want, const char *what)
{
    t_jrgba c;
    jpatchline_getcolor(l, &c);
    EXPECT_NEAR(c.red, want.red, 1e-4) << what;
    EXPECT_NEAR(c.green, want.green, 1e-4) << what;
    EXPECT_NEAR(c.blue, want.blue, 1e-4) << what;
    EXPECT_NEAR(c.alpha, want.alpha, 1e-4) << what;
}

} // namespace

TEST_F(ConnectTest, ConnectByNumberAndRefuseDuplicates)
{
    // Box 0 is the newest box (b), box 1 the one before (a).
    EXPECT_EQ(send("connect", {L(0), L(0), L(1), L(0)}), 0);
    ASSERT_EQ(nlines(), 1);
    t_jpatchline *l = newest();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->box1, b);
    EXPECT_EQ(l->box2, a);
    EXPECT_FALSE(l->hidden);

    // The same four values again: no second cord, -1, and no newest cord.
    EXPECT_EQ(send("connect", {L(0), L(0), L(1), L(0)}), -1);
    EXPECT_EQ(nlines(), 1);
    EXPECT_EQ(newest(), nullptr);
    // Boxes given as objects name the same cord.
    EXPECT_EQ(jpatcher_connectobj(p, b, 0, a, 0, nullptr, 0, 0), -1);
    EXPECT_EQ(jpatcher_getpatchline(p, b, 0, a, 0), &l->ob);
    // Another inlet is another cord.
    EXPECT_EQ(send("connect", {O(b), L(0), O(a), L(1)}), 0);
    EXPECT_EQ(nlines(), 2);
    // A number beyond the box list is a missing box: -1 without a message.
    EXPECT_EQ(send("connect", {L(7), L(0), L(1), L(0)}), -1);
    // A cord the cord class refuses (an outlet the box lacks): -1 and no newest cord.
    EXPECT_EQ(send("connect", {O(b), L(0), O(a), L(2)}), 0);
    ASSERT_NE(newest(), nullptr);
    EXPECT_EQ(send("connect", {L(0), L(9), L(1), L(0)}), -1);
    EXPECT_EQ(newest(), nullptr);
    EXPECT_EQ(nlines(), 3);
}

TEST_F(ConnectTest, InvalidArgumentsArePostedAndRefused)
{
    const std::vector<std::vector<t_atom>> bad = {
        {L(0), L(0), L(1)},                   // too few
        {L(0), F(0.5), L(1), L(0)},           // outlet not an integer
        {S("x"), L(0), L(1), L(0)},           // source neither box nor number
        {L(0), L(0), F(1.), L(0)},            // destination a float
        {L(0), L(0), L(1), S("in")},          // inlet not an integer
        {L(0), L(0), L(1), L(0), F(2.)},      // colour not an integer
    };
    for (size_t i = 0; i < bad.size(); i++) {
        nox_test_console_clear();
        EXPECT_EQ(send("connect", bad[i]), -1) << i;
        std::vector<std::string> rows = nox_test_console_take();
        ASSERT_EQ(rows.size(), 1u) << i;
        EXPECT_EQ(rows[0], "post: patcher: connect: invalid arguments") << i;
    }
    EXPECT_EQ(nlines(), 0);
}

TEST_F(ConnectTest, ColourAndHiddenCords)
{
    t_jrgba grey = {0.6667, 0.6667, 0.6667, 1.};
    t_jrgba white = {1., 1., 1., 1.};
    t_jrgba palette2, palette4, palette5;
    jbox_palettecolor(1, &palette2); // palette numbered from 1: colour 2
    jbox_palettecolor(3, &palette4);
    jbox_palettecolor(4, &palette5);
    t_jrgba deflt = {0., 0., 0., 0.};
    jpatcher_getdefaultcolor(p, gensym("default_plcolor"), &deflt);

    // A fifth value: negative hides without colour; n colours with palette colour n - 1.
    EXPECT_EQ(send("connect", {L(0), L(0), L(1), L(0), L(-1)}), 0);
    EXPECT_TRUE(newest()->hidden);
    EXPECT_FALSE(newest()->customcolor);
    EXPECT_EQ(send("connect", {L(0), L(0), L(1), L(1), L(3)}), 0);
    EXPECT_FALSE(newest()->hidden);
    expect_color(newest(), palette2, "connect 3");
    EXPECT_EQ(send("connect", {L(0), L(1), L(1), L(1), L(5)}), 0);
    expect_color(newest(), palette4, "connect 5");

    // "lcolor" recolours the newest cord.
    struct Case {
        long n;
        t_jrgba want;
    };
    const Case cases[] = {{1, grey}, {5, palette5}, {17, white}, {0, deflt}, {-3, deflt}};
    for (const Case &k : cases) {
        send("lcolor", {L(k.n)});
        expect_color(newest(), k.want, ("lcolor " + std::to_string(k.n)).c_str());
    }
    // Without a newest cord "lcolor" does nothing.
    send("connect", {L(0), L(1), L(1), L(1)});
    ASSERT_EQ(newest(), nullptr);
    send("lcolor", {L(1)});
}

TEST_F(ConnectTest, HiddenModeHidesCordsWithoutColour)
{
    p->p_hiddenmode = 1;
    EXPECT_EQ(send("connect", {L(0), L(0), L(1), L(0)}), 0);
    EXPECT_TRUE(newest()->hidden);
    EXPECT_EQ(send("connect", {L(0), L(0), L(1), L(1), L(2)}), 0);
    EXPECT_FALSE(newest()->hidden);
    p->p_hiddenmode = 0;

    // "hidden" sends the rest with hidden mode on and restores the mode.
    p->p_hiddenmode = 0;
    send("hidden", {S("connect"), L(0), L(1), L(1), L(0)});
    EXPECT_TRUE(newest()->hidden);
    EXPECT_EQ(p->p_hiddenmode, 0);
    // A first atom that is no symbol does nothing.
    EXPECT_EQ(send("hidden", {L(0), L(0), L(1), L(0)}), 0);
}

TEST_F(ConnectTest, HiddenMakesHiddenBoxes)
{
    p->p_hiddenmode = 0;
    auto *box = static_cast<t_jbox *>(
        jpatcher_hidden(p, gensym("hidden"), 4, std::vector<t_atom>{S("inlet"), L(5), L(5), L(20)}.data()));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->b_hidden);
    EXPECT_EQ(p->p_hiddenmode, 0);
    // An object box from an old "newobj" line.
    auto *objbox = reinterpret_cast<t_jbox *>(
        send("hidden", {S("newobj"), L(20), L(20), L(40), L(9), S("p"), S("sub")}));
    ASSERT_TRUE(objbox);
    EXPECT_EQ(object_classname(objbox), gensym("newobj"));
    EXPECT_TRUE(objbox->b_hidden);
    EXPECT_EQ(p->p_hiddenmode, 0);
    p->p_hiddenmode = 1;
    jpatcher_hidden(p, gensym("hidden"), 4, std::vector<t_atom>{S("outlet"), L(5), L(5), L(20)}.data());
    EXPECT_EQ(p->p_hiddenmode, 1);
    p->p_hiddenmode = 0;
}

TEST_F(ConnectTest, FastenSetsMidpointsInPairs)
{
    struct Case {
        std::vector<t_atom> atoms;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {{L(0), L(0), L(1), L(0), L(5), L(10), L(20)}, {5, 10}},
        {{L(0), L(0), L(1), L(1), L(5), L(10), L(20), L(30)}, {5, 10, 20, 30}},
        {{L(0), L(1), L(1), L(0), L(5)}, {}},
        {{L(0), L(1), L(1), L(1), L(10), L(20), L(30), L(40)}, {10, 20, 30, 40}},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        std::vector<t_atom> atoms = cases[i].atoms;
        EXPECT_EQ(send("fasten", atoms), 0) << i;
        ASSERT_TRUE(newest()) << i;
        EXPECT_EQ(midpoints(newest()), cases[i].want) << i;
        EXPECT_FALSE(newest()->customcolor) << i;
    }
    // A refused connection takes no bend points and leaves no newest cord.
    EXPECT_EQ(send("fasten", {L(0), L(1), L(1), L(1), L(1), L(2)}), -1);
    EXPECT_EQ(newest(), nullptr);
}

TEST_F(ConnectTest, DisconnectFindsTheCordAndIsRefusedWhileTracing)
{
    ASSERT_EQ(jpatcher_connectobj(p, b, 0, a, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, b, 0, a, 1, nullptr, 0, 0), 0);
    msg_debug_settracing(1);
    EXPECT_EQ(send("disconnect", {O(b), L(0), O(a), L(1)}), -1);
    EXPECT_EQ(nlines(), 2);
    msg_debug_settracing(0);
    EXPECT_EQ(send("disconnect", {O(b), L(0), O(a)}), -1);
    EXPECT_EQ(send("disconnect", {O(b), L(0), O(a), L(2)}), -1);
    EXPECT_EQ(send("disconnect", {O(b), L(0), O(a), L(1)}), 0);
    EXPECT_EQ(nlines(), 1);
    EXPECT_EQ(jpatcher_getpatchline(p, b, 0, a, 1), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, b, 0, a, 0), nullptr);
}

TEST_F(ConnectTest, LineFromObjects)
{
    ASSERT_EQ(jpatcher_connectobj(p, b, 1, a, 2, nullptr, 0, 0), 0);
    t_object *l = p->p_newestline;
    t_object *ob = jbox_getobject(b), *oa = jbox_getobject(a);
    EXPECT_EQ(object_method(p, gensym("linefromobjects"), ob, oa, reinterpret_cast<void *>(1), nullptr), l);
    EXPECT_EQ(jpatcher_linefromobjects(p, ob, oa, 0, nullptr), nullptr);
    EXPECT_EQ(jpatcher_linefromobjects(p, oa, ob, 1, nullptr), nullptr);
}

TEST_F(ConnectTest, RemoveFreesBoxesWithTheirCordsAfterTheViewsHeard)
{
    ASSERT_EQ(jpatcher_connectobj(p, b, 0, a, 0, nullptr, 0, 0), 0);
    t_jbox *c = nox_test_counterbox_new(p, 200, 10);
    ASSERT_EQ(jpatcher_connectobj(p, c, 0, a, 1, nullptr, 0, 0), 0);
    t_object *view = nox_test_view_new(p);
    nox_test_view_take(view);

    // An unknown id: nothing removed, answer 0.
    EXPECT_EQ(send("remove", {S("obj-999")}), 0);
    EXPECT_EQ(jpatcher_getcount(p), 3);
    // While tracing: refused.
    msg_debug_settracing(1);
    EXPECT_EQ(send("remove", {O(b)}), -1);
    msg_debug_settracing(0);
    EXPECT_EQ(send("remove", {}), -1);
    EXPECT_EQ(jpatcher_getcount(p), 3);

    // By id, once even when named twice; its cord goes after the views heard "free".
    EXPECT_EQ(send("remove", {S(b->b_id->name), O(b), L(99)}), 0);
    EXPECT_EQ(jpatcher_getcount(p), 2);
    EXPECT_EQ(nlines(), 1);
    std::vector<std::string> events = nox_test_view_take(view);
    auto freed = std::find(events.begin(), events.end(), "box:free");
    auto cordgone = std::find(events.begin(), events.end(), "line:free");
    ASSERT_NE(freed, events.end());
    ASSERT_NE(cordgone, events.end());
    EXPECT_LT(freed - events.begin(), cordgone - events.begin());

    // "deleteobj" the same way.
    object_method(p, gensym("deleteobj"), c);
    EXPECT_EQ(jpatcher_getcount(p), 1);
    EXPECT_EQ(nlines(), 0);
    nox_test_view_free(p, view);
}

TEST_F(ConnectTest, FreeconnectedlinesAndCordsOnAPort)
{
    ASSERT_EQ(jpatcher_connectobj(p, b, 0, a, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, b, 1, a, 1, nullptr, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, a, 0, b, 0, nullptr, 0, 0), 0);
    // outlet_delete of the held object's outlet frees the cords drawn from it.
    t_object *ob = jbox_getobject(b);
    object_obex_store(ob, gensym("#P"), &p->p_ob);
    object_obex_store(ob, gensym("#B"), &b->b_ob);
    outlet_delete(outlet_nth(ob, 1));
    EXPECT_EQ(nlines(), 2);
    EXPECT_EQ(jpatcher_getpatchline(p, b, 1, a, 1), nullptr);
    EXPECT_EQ(outlet_count(ob), 1);

    jpatcher_freeconnectedlines(p, a);
    EXPECT_EQ(nlines(), 0);
}

TEST_F(ConnectTest, FreeingAPortWithTheFlagRenumbersTheRemainingCords)
{
    t_jpatcher *sub = nullptr;
    t_jbox *holder = nox_test_subpatcherbox_new(p, 300, 300, &sub);
    t_jbox *left = nox_test_box_new(sub, "outlet", "@patching_rect 10. 10. 25. 25.");
    t_jbox *right = nox_test_box_new(sub, "outlet", "@patching_rect 90. 10. 25. 25.");
    ASSERT_TRUE(left && right);
    ASSERT_EQ(jpatcher_connectobj(p, holder, 0, a, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, holder, 1, a, 1, nullptr, 0, 0), 0);
    auto *kept = reinterpret_cast<t_jpatchline *>(p->p_newestline);
    t_object *view = nox_test_view_new(p);
    nox_test_view_take(view);
    t_object *port = nullptr;
    ASSERT_EQ(joutlet_get_outlet(left, &port), 0);
    EXPECT_EQ(object_method(p, gensym("freelinesconnectedto"), holder, reinterpret_cast<void *>(1), port), nullptr);
    EXPECT_EQ(nlines(), 1);
    EXPECT_EQ(kept->outletnum, 0);
    EXPECT_EQ(outlet_count(&holder->b_ob), 1);
    std::vector<std::string> events = nox_test_view_take(view);
    EXPECT_NE(std::find(events.begin(), events.end(), "box:inletoutlet"), events.end());
    nox_test_view_free(p, view);
    // The outlet box no longer has a port; freeing it frees nothing more.
    object_free(left);
    EXPECT_EQ(outlet_count(&holder->b_ob), 1);
    (void)right;
}

TEST_F(ConnectTest, CordsFromDictionaries)
{
    ASSERT_EQ(jpatcher_connectobj(p, b, 0, a, 1, nullptr, 0, 0), 0);
    t_atom *dicts = nullptr;
    t_atom line = O(p->p_newestline);
    ASSERT_EQ(jpatcher_linestodictionaries(p, 1, &line, &dicts), NOX_ERR_NONE);
    ASSERT_TRUE(dicts);
    object_free(p->p_newestline);
    ASSERT_EQ(nlines(), 0);

    EXPECT_EQ(object_method(p, gensym("restorelines"), reinterpret_cast<void *>(1), dicts), nullptr);
    EXPECT_EQ(nlines(), 1);
    EXPECT_NE(jpatcher_getpatchline(p, b, 0, a, 1), nullptr);
    EXPECT_EQ(jpatcher_restorelines(p, 0, dicts), -1);
    EXPECT_EQ(jpatcher_restorelines(nullptr, 1, dicts), -1);

    // "newpatchline" answers the cord, or none for a dictionary without "patchline".
    t_atom rv;
    t_dictionary *nothing = dictionary_new();
    t_atom arg = O(nothing);
    EXPECT_EQ(jpatcher_newpatchline(p, gensym("newpatchline"), 1, &arg, &rv), 0);
    EXPECT_EQ(atom_getobj(&rv), nullptr);
    object_free(nothing);
    object_free(atom_getobj(dicts));
    sysmem_freeptr(dicts);
}

}  // namespace jpatcher_connect_test
