// Patch cords: making them from boxes and from their dictionary form, the kernel connection and
// the fan-out order it is sorted into, refusals, the connection protocol, disabling, colour and
// the written form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

// A box dictionary entry of a patcher's JSON text.
std::string box_json(const std::string &id, double x, double y, const std::string &extra = "")
{
    return R"({"box":{"noxclass":"testcordbox","id":")" + id + R"(","patching_rect":[)" + std::to_string(x) + "," +
           std::to_string(y) + ",60,20]" + (extra.empty() ? "" : "," + extra) + "}}";
}

std::string line_json(const std::string &src, long outlet, const std::string &dst, long inlet, const std::string &extra = "")
{
    return R"({"patchline":{"source":[")" + src + "\"," + std::to_string(outlet) + R"(],"destination":[")" + dst +
           "\"," + std::to_string(inlet) + "]" + (extra.empty() ? "" : "," + extra) + "}}";
}

std::string patcher_json(const std::vector<std::string> &boxes, const std::vector<std::string> &lines)
{
    std::string s = R"({"patcher":{"boxes":[)";
    for (size_t i = 0; i < boxes.size(); i++)
        s += (i ? "," : "") + boxes[i];
    s += R"(],"lines":[)";
    for (size_t i = 0; i < lines.size(); i++)
        s += (i ? "," : "") + lines[i];
    return s + "]}}";
}

std::vector<t_jpatchline *> cords(t_jpatcher *p)
{
    std::vector<t_jpatchline *> out;
    for (long i = 0, n = p->p_lines ? static_cast<long>(linklist_getsize(p->p_lines)) : 0; i < n; i++)
        out.push_back(static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, i)));
    return out;
}

class CordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        nox_test_console_clear();
        nox_test_cord_take();
    }
    void TearDown() override
    {
        if (p)
            object_free(p);
        nox_test_cord_take();
    }
    t_jpatcher *load(const std::vector<std::string> &boxes, const std::vector<std::string> &lines)
    {
        if (p)
            object_free(p);
        p = nox_test_patcher_fromjson(patcher_json(boxes, lines).c_str());
        return p;
    }
    t_jbox *box(const char *id) { return jpatcher_getboxfromid(p, gensym(id)); }
    // The ids of the boxes a bang through the box's outlet reaches, in delivery order.
    std::vector<std::string> fanout(const char *id, long outlet = 0)
    {
        nox_test_cord_take();
        outlet_bang(jbox_getoutlet(box(id), outlet));
        std::vector<std::string> order;
        for (const std::string &e : nox_test_cord_take())
            if (e.rfind("plu:", 0) != 0)
                order.push_back(e.substr(0, e.find(':')));
        return order;
    }
    t_jpatcher *p = nullptr;
};

// ---- making --------------------------------------------------------------------------------------

TEST_F(CordTest, CordsFromAFileConnectTheirObjects)
{
    load({box_json("obj-1", 0, 0, R"("numoutlets":2)"), box_json("obj-2", 0, 100, R"("numinlets":2)")},
         {line_json("obj-1", 1, "obj-2", 1)});
    ASSERT_EQ(cords(p).size(), 1u);
    t_jpatchline *c = cords(p)[0];
    EXPECT_EQ(c->box1, box("obj-1"));
    EXPECT_EQ(c->box2, box("obj-2"));
    EXPECT_TRUE(c->plugged);
    EXPECT_EQ(c->outlet, jbox_getoutlet(box("obj-1"), 1));
    EXPECT_EQ(c->inlet, jbox_getinlet(box("obj-2"), 1));
    EXPECT_EQ(c->straightthresh, 6.);
    // A message flows: outlet 1 of the first box reaches inlet 1 of the second.
    nox_test_cord_take();
    outlet_int(jbox_getoutlet(box("obj-1"), 1), 7);
    EXPECT_EQ(nox_test_cord_take(), std::vector<std::string>{"obj-2:1:7"});
    // Freeing the cord removes the connection.
    object_free(c);
    EXPECT_TRUE(cords(p).empty());
    nox_test_cord_take();
    outlet_int(jbox_getoutlet(box("obj-1"), 1), 7);
    EXPECT_TRUE(nox_test_cord_take().empty());
}

TEST_F(CordTest, MadeFromFourAtomsByObjectOrId)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100)}, {});
    t_atom a[5];
    atom_setobj(a, p);
    atom_setobj(a + 1, box("obj-1"));
    atom_setlong(a + 2, 0);
    atom_setsym(a + 3, gensym("obj-2"));
    atom_setlong(a + 4, 0);
    auto *c = static_cast<t_jpatchline *>(object_new_typed(_sym_nobox, gensym("jpatchline"), 5, a));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->box2, box("obj-2"));
    EXPECT_EQ(jpatcher_getfirstline(p), &c->ob);
    // One end only: a pending cord, not plugged.
    atom_setsym(a + 3, gensym("nothing-here"));
    auto *pending = static_cast<t_jpatchline *>(object_new_typed(_sym_nobox, gensym("jpatchline"), 5, a));
    ASSERT_TRUE(pending);
    EXPECT_FALSE(pending->plugged);
    EXPECT_EQ(object_attr_getlong(pending, gensym("pending")), 1);
    nox_test_console_clear();
    EXPECT_EQ(jpatchline_completeconnection(pending, nullptr, 0), -1);
    EXPECT_TRUE(nox_test_console_contains("jpatchline_completeeconnection: not enough information."));
    // completeconnection attaches the free end and plugs in; a second time is refused.
    object_free(c);
    EXPECT_EQ(jpatchline_completeconnection(pending, box("obj-2"), 0), 0);
    EXPECT_TRUE(pending->plugged);
    EXPECT_EQ(jpatchline_completeconnection(pending, box("obj-2"), 0), -1);
    EXPECT_TRUE(nox_test_console_contains("jpatchline_completeconnection: connection already completed."));
}

TEST_F(CordTest, RefusedCordsAreNotMadeAndSayWhy)
{
    struct Case {
        const char *what;
        std::string srcextra, dstextra;
        long outlet, inlet;
        const char *posted; // null: nothing asked of the console
    };
    const Case cases[] = {
        {"outlet past the end", R"("numoutlets":2)", "", 3, 0, "patchcord outlet out of range: deleting patchcord"},
        {"inlet past the end", "", R"("numinlets":2)", 0, 2, "patchcord inlet out of range: deleting patchcord"},
        {"bang into an int-only inlet", R"("bangout":1)", R"("numinlets":2,"intonly":1)", 0, 1,
         "error connecting outlet 1 to testcordbox inlet 2"},
        {"negative outlet", "", "", -1, 0, nullptr},
        {"negative inlet", "", "", 0, -1, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        nox_test_console_clear();
        load({box_json("obj-1", 0, 0, k.srcextra), box_json("obj-2", 0, 100, k.dstextra)},
             {line_json("obj-1", k.outlet, "obj-2", k.inlet)});
        EXPECT_TRUE(cords(p).empty());
        if (k.posted)
            EXPECT_TRUE(nox_test_console_contains(k.posted));
    }
    // Without a patcher nothing is made.
    nox_test_console_clear();
    t_atom a;
    atom_setobj(&a, nullptr);
    EXPECT_FALSE(object_new_typed(_sym_nobox, gensym("jpatchline"), 1, &a));
    EXPECT_TRUE(nox_test_console_contains("jpatchline_new: missing patcher"));
}

TEST_F(CordTest, EndsFoundThroughPasteRenamingAndScriptingNames)
{
    load({box_json("obj-1", 0, 0, R"("varname":"named")"), box_json("obj-2", 0, 100)},
         {line_json("named", 0, "obj-2", 0)});
    ASSERT_EQ(cords(p).size(), 1u);
    EXPECT_EQ(cords(p)[0]->box1, box("obj-1"));

    // Pasting the same two boxes and their cord twice: the second paste renames the ids and its
    // cord follows the renaming, so there are two connected pairs.
    t_jpatcher *q = nox_test_patcher_new();
    t_dictionary *d = dictionary_new();
    std::string json = patcher_json({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100)}, {line_json("obj-1", 0, "obj-2", 0)});
    t_jpatcher *src = nox_test_patcher_fromjson(json.c_str());
    jpatcher_appendtodictionary(src, d);
    jpatcher_pastefromdictionary(q, d);
    jpatcher_pastefromdictionary(q, d);
    std::vector<t_jpatchline *> made = cords(q);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0]->box1, made[1]->box1);
    EXPECT_NE(made[0]->box2, made[1]->box2);
    for (t_jpatchline *c : made) {
        EXPECT_TRUE(c->plugged);
        // Each cord joins the two boxes of one paste: ids obj-N and obj-(N+1).
        int a = std::stoi(c->box1->b_id->name + 4), b = std::stoi(c->box2->b_id->name + 4);
        EXPECT_EQ(b, a + 1);
    }
    object_free(src);
    object_free(q);
    object_free(d);
}

// ---- fan-out order ---------------------------------------------------------------------------------

TEST_F(CordTest, OneOutletServesRightToLeftThenLowerFirstThenInListOrder)
{
    struct Dest {
        const char *id;
        double x, y;
    };
    struct Case {
        const char *what;
        std::vector<Dest> dests; // cords made in this order
        std::vector<std::string> served;
    };
    const Case cases[] = {
        {"further right first", {{"obj-2", 50, 100}, {"obj-3", 100, 100}}, {"obj-3", "obj-2"}},
        {"made right first, still right first", {{"obj-2", 100, 100}, {"obj-3", 50, 100}}, {"obj-2", "obj-3"}},
        {"same x: the lower first", {{"obj-2", 80, 100}, {"obj-3", 80, 150}}, {"obj-3", "obj-2"}},
        // Ties keep the order of the cord list, which a file's "lines" is written in.
        {"same place: in the order of the lines", {{"obj-2", 80, 100}, {"obj-3", 80, 100}, {"obj-4", 80, 100}},
         {"obj-2", "obj-3", "obj-4"}},
        {"less than a pixel apart counts as the same", {{"obj-2", 80.2, 100}, {"obj-3", 80.9, 100}}, {"obj-2", "obj-3"}},
        {"three spread", {{"obj-2", 10, 100}, {"obj-3", 300, 100}, {"obj-4", 150, 100}}, {"obj-3", "obj-4", "obj-2"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> boxes{box_json("obj-1", 0, 0)}, lines;
        for (const Dest &d : k.dests) {
            boxes.push_back(box_json(d.id, d.x, d.y));
            lines.push_back(line_json("obj-1", 0, d.id, 0));
        }
        load(boxes, lines);
        EXPECT_EQ(fanout("obj-1"), k.served);
    }
}

TEST_F(CordTest, ProxyInletsSortByTheirOwnPosition)
{
    // Inlet 1 of a wide box at x 0 lies further right than inlet 0 of a box at x 50.
    load({box_json("obj-1", 0, 0), R"({"box":{"noxclass":"testcordbox","id":"obj-2","patching_rect":[0,100,200,20],"numinlets":2}})",
          box_json("obj-3", 50, 100)},
         {line_json("obj-1", 0, "obj-3", 0), line_json("obj-1", 0, "obj-2", 1)});
    EXPECT_EQ(fanout("obj-1"), (std::vector<std::string>{"obj-2", "obj-3"}));
}

TEST_F(CordTest, ReEnablingACordKeepsTheFanOutOrder)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 50, 100), box_json("obj-3", 100, 100)},
         {line_json("obj-1", 0, "obj-2", 0), line_json("obj-1", 0, "obj-3", 0)});
    t_jpatchline *right = nullptr;
    for (t_jpatchline *c : cords(p))
        if (c->box2 == box("obj-3"))
            right = c;
    ASSERT_TRUE(right);
    object_attr_setlong(right, gensym("disabled"), 1);
    EXPECT_TRUE(right->plugged);
    EXPECT_EQ(fanout("obj-1"), std::vector<std::string>{"obj-2"});
    // Re-enabled, the connection is not simply put first: the outlet is sorted again.
    t_jpatchline *left = cords(p)[0] == right ? cords(p)[1] : cords(p)[0];
    object_attr_setlong(left, gensym("disabled"), 1);
    object_attr_setlong(right, gensym("disabled"), 0);
    object_attr_setlong(left, gensym("disabled"), 0);
    EXPECT_EQ(fanout("obj-1"), (std::vector<std::string>{"obj-3", "obj-2"}));
}

TEST_F(CordTest, SettingDisabledToItsValueDoesNothing)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100)}, {line_json("obj-1", 0, "obj-2", 0)});
    t_object *view = nox_test_view_new(p);
    t_jpatchline *c = cords(p)[0];
    object_attr_setlong(c, gensym("disabled"), 0);
    EXPECT_TRUE(nox_test_view_take(view).empty());
    EXPECT_EQ(fanout("obj-1"), std::vector<std::string>{"obj-2"});
    nox_test_view_free(p, view);
}

// ---- the connection protocol ---------------------------------------------------------------------

TEST_F(CordTest, PatchlineupdateReachesBothEnds)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100)}, {});
    nox_test_cord_take();
    t_atom a[5];
    atom_setobj(a, p);
    atom_setsym(a + 1, gensym("obj-1"));
    atom_setlong(a + 2, 0);
    atom_setsym(a + 3, gensym("obj-2"));
    atom_setlong(a + 4, 0);
    auto *c = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("jpatchline"), 5, a));
    ASSERT_TRUE(c);
    EXPECT_EQ(nox_test_cord_take(), (std::vector<std::string>{"plu:obj-1:1", "plu:obj-2:1"}));
    object_free(c);
    EXPECT_EQ(nox_test_cord_take(), (std::vector<std::string>{"plu:obj-1:0", "plu:obj-2:0"}));
    // A cord from an object to itself reaches it twice.
    atom_setsym(a + 3, gensym("obj-1"));
    c = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("jpatchline"), 5, a));
    ASSERT_TRUE(c);
    EXPECT_EQ(nox_test_cord_take(), (std::vector<std::string>{"plu:obj-1:1", "plu:obj-1:1"}));
    EXPECT_FALSE(jbox_outletcanconnecttoinlet(box("obj-1"), box("obj-1"), 0, 0));
    object_free(c);
}

TEST_F(CordTest, ViewsHearOfCordsMadeAndFreed)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100)}, {});
    t_object *view = nox_test_view_new(p);
    t_atom a[5];
    atom_setobj(a, p);
    atom_setsym(a + 1, gensym("obj-1"));
    atom_setlong(a + 2, 0);
    atom_setsym(a + 3, gensym("obj-2"));
    atom_setlong(a + 4, 5); // refused: no such inlet
    EXPECT_FALSE(object_new_typed(_sym_nobox, gensym("jpatchline"), 5, a));
    EXPECT_TRUE(nox_test_view_take(view).empty()); // a refused cord was never shown
    atom_setlong(a + 4, 0);
    auto *c = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("jpatchline"), 5, a));
    EXPECT_EQ(nox_test_view_take(view), (std::vector<std::string>{"line:linechanged", "line:newobject"}));
    object_free(c);
    EXPECT_EQ(nox_test_view_take(view), (std::vector<std::string>{"line:linechanged", "line:free"}));
    nox_test_view_free(p, view);
}

// ---- box removal -----------------------------------------------------------------------------------

TEST_F(CordTest, FreeingABoxFreesItsCords)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100), box_json("obj-3", 0, 200)},
         {line_json("obj-1", 0, "obj-2", 0), line_json("obj-2", 0, "obj-3", 0)});
    ASSERT_EQ(cords(p).size(), 2u);
    object_free(box("obj-2"));
    EXPECT_TRUE(cords(p).empty());
    EXPECT_TRUE(fanout("obj-1").empty());
}

} // namespace
