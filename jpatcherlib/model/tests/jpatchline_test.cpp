// Patch cords: making them from boxes and from their dictionary form, the kernel connection and
// the fan-out order it is sorted into, refusals, the connection protocol, disabling, colour and
// the written form.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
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
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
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

// The writer's JSON without its layout white space (none of these texts holds a blank).
std::string compact(const std::string &json)
{
    std::string out;
    for (char ch : json)
        if (ch != ' ' && ch != '\n' && ch != '\t')
            out += ch;
    return out;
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
        if (k.posted) {
            EXPECT_TRUE(nox_test_console_contains(k.posted));
        }
    }
    // Without a patcher nothing is made.
    nox_test_console_clear();
    t_atom a;
    atom_setobj(&a, nullptr);
    EXPECT_FALSE(object_new_typed(_sym_nobox, gensym("jpatchline"), 1, &a));
    EXPECT_TRUE(nox_test_console_contains("jpatchline_new: missing patcher"));
}

TEST_F(CordTest, PlaceholderGrowsThePortsACordNeeds)
{
    // "nosuch" makes no object: its box holds a placeholder with no ports, which grows them for
    // the cords of the file, so the cords survive a save.
    const std::string placeholder =
        R"({"box":{"noxclass":"newobj","id":"obj-1","text":"nosuch 1 2","patching_rect":[0,0,60,20]}})";
    nox_test_console_clear();
    load({placeholder, box_json("obj-2", 0, 100)}, {line_json("obj-1", 3, "obj-2", 0), line_json("obj-2", 0, "obj-1", 2)});
    ASSERT_EQ(cords(p).size(), 2u);
    t_object *held = jbox_getobject(box("obj-1"));
    EXPECT_EQ(outlet_count(held), 4);
    EXPECT_EQ(inlet_count(held), 3);
    EXPECT_TRUE(nox_test_console_contains("nosuch: No such object"));
    for (t_jpatchline *c : cords(p))
        EXPECT_TRUE(c->plugged);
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
        {"positions too far apart for a long", {{"obj-2", -1e300, 100}, {"obj-3", 1e300, 100}}, {"obj-3", "obj-2"}},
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

// The sort against a plain model of it: each cord's connection goes to the head of the list and
// the list is then insertion-sorted (before the first one it compares above, else at the end).
// Positions crowd around unit steps so that ties and near-ties are common.
TEST_F(CordTest, FanOutOrderMatchesThePlainInsertionSort)
{
    std::mt19937 rng(7);
    const double xs[] = {0, 0.5, 0.99, 1, 1.5, 2, 40};
    const double ys[] = {100, 100.5, 101, 101.7, 150};
    auto above = [](const std::pair<double, double> &q, const std::pair<double, double> &k) {
        if (std::trunc(q.first) == std::trunc(k.first))
            return std::trunc(k.second - q.second) > 0;
        return std::trunc(k.first - q.first) > 0;
    };
    for (int round = 0; round < 25; round++) {
        SCOPED_TRACE(round);
        const int n = 2 + static_cast<int>(rng() % 11);
        std::vector<std::string> boxes{box_json("obj-1", 0, 0)}, lines;
        std::vector<std::pair<double, double>> at;
        for (int i = 0; i < n; i++) {
            double x = xs[rng() % 7], y = ys[rng() % 5];
            std::string id = "obj-" + std::to_string(i + 2);
            boxes.push_back(box_json(id, x, y));
            lines.push_back(line_json("obj-1", 0, id, 0));
            at.emplace_back(x, y);
        }
        load(boxes, lines);
        // Lines are made last to first.
        std::vector<int> list;
        for (int i = n - 1; i >= 0; i--) {
            list.insert(list.begin(), i);
            std::vector<int> sorted;
            for (int k : list) {
                size_t pos = sorted.size();
                for (size_t q = 0; q < sorted.size(); q++)
                    if (above(at[static_cast<size_t>(sorted[q])], at[static_cast<size_t>(k)])) {
                        pos = q;
                        break;
                    }
                sorted.insert(sorted.begin() + static_cast<long>(pos), k);
            }
            list = sorted;
        }
        std::vector<std::string> expected;
        for (int k : list)
            expected.push_back("obj-" + std::to_string(k + 2));
        EXPECT_EQ(fanout("obj-1"), expected);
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

void move_box(t_jbox *b, double x, double y)
{
    t_atom a[4];
    atom_setfloat(a, x);
    atom_setfloat(a + 1, y);
    atom_setfloat(a + 2, b->b_patching_rect.width);
    atom_setfloat(a + 3, b->b_patching_rect.height);
    object_attr_setvalueof(b, gensym("patching_rect"), 4, a);
}

TEST_F(CordTest, MovingADestinationReSortsItsOutlet)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 50, 100), box_json("obj-3", 100, 100)},
         {line_json("obj-1", 0, "obj-2", 0), line_json("obj-1", 0, "obj-3", 0)});
    EXPECT_EQ(fanout("obj-1"), (std::vector<std::string>{"obj-3", "obj-2"}));
    nox_test_cord_take();
    move_box(box("obj-2"), 200, 100);
    EXPECT_EQ(nox_test_cord_take(), (std::vector<std::string>{"plu:obj-1:2", "plu:obj-2:2"}));
    EXPECT_EQ(fanout("obj-1"), (std::vector<std::string>{"obj-2", "obj-3"}));
    // Moving the source does not re-sort (nor tell the objects of a new order).
    move_box(box("obj-1"), 500, 0);
    EXPECT_TRUE(nox_test_cord_take().empty());
}

TEST_F(CordTest, BulkUpdateRefreshesEachCordOnceAtTheFinish)
{
    // 50 boxes in a chain, each feeding the next, and a fan-out from the first to two of them.
    std::vector<std::string> boxes, lines;
    for (int i = 1; i <= 50; i++) {
        boxes.push_back(box_json("obj-" + std::to_string(i), 10. * i, 30. * i));
        if (i > 1)
            lines.push_back(line_json("obj-" + std::to_string(i - 1), 0, "obj-" + std::to_string(i), 0));
    }
    lines.push_back(line_json("obj-1", 0, "obj-50", 0));
    load(boxes, lines);
    ASSERT_EQ(cords(p).size(), 50u);
    t_object *view = nox_test_view_new(p);
    jpatcher_beginbulkupdate(p);
    for (int i = 1; i <= 50; i++) {
        t_jbox *b = box(("obj-" + std::to_string(i)).c_str());
        move_box(b, b->b_patching_rect.x + 1000 - 20 * i, b->b_patching_rect.y);
    }
    // Only box notifications so far.
    for (const std::string &e : nox_test_view_take(view))
        EXPECT_EQ(e, "box:patching_rect");
    jpatcher_finishbulkupdate(p);
    std::vector<std::string> events = nox_test_view_take(view);
    std::vector<t_object *> objects = nox_test_view_objects(view);
    std::map<t_object *, int> changed;
    for (size_t i = 0; i < events.size(); i++)
        if (events[i] == "line:linechanged")
            changed[objects[i]]++;
    EXPECT_EQ(changed.size(), 50u);
    for (auto &kv : changed)
        EXPECT_EQ(kv.second, 1);
    EXPECT_EQ(p->p_bulkupdate, 0);
    // The outlet of obj-1 follows the new places: obj-2 now lies right of obj-50.
    EXPECT_EQ(fanout("obj-1"), (std::vector<std::string>{"obj-2", "obj-50"}));
    // A second bulk update starts with no box marked: moving obj-25 alone refreshes its two cords.
    jpatcher_beginbulkupdate(p);
    move_box(box("obj-25"), 0, 0);
    jpatcher_finishbulkupdate(p);
    int refreshed = 0;
    for (const std::string &e : nox_test_view_take(view))
        refreshed += e == "line:linechanged";
    EXPECT_EQ(refreshed, 2);
    nox_test_view_free(p, view);
}

// ---- the written form ------------------------------------------------------------------------------

TEST_F(CordTest, WrittenForm)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100)}, {line_json("obj-1", 0, "obj-2", 0)});
    t_jpatchline *c = cords(p)[0];
    auto written = [&]() {
        t_dictionary *d = dictionary_new();
        jpatchline_appendtodictionary(c, d);
        std::string s = compact(nox_test_json(d));
        object_free(d);
        return s;
    };
    // Keys in their fixed order; no colour while it is the patcher's, no bend points.
    EXPECT_EQ(written(), R"({"source":["obj-1",0],"destination":["obj-2",0],"hidden":0,"disabled":0})");
    t_jrgba def = p->p_default_plcolor;
    t_jrgba red = {1, 0, 0, 1};
    jpatchline_setcolor(c, &red);
    EXPECT_TRUE(c->customcolor);
    jpatchline_setcolor(c, &def); // the patcher's own colour again: not custom
    EXPECT_FALSE(c->customcolor);
    EXPECT_EQ(written().find("color"), std::string::npos);
    object_attr_setlong(p, gensym("imprint"), 1);
    EXPECT_NE(written().find("\"color\""), std::string::npos);
    object_attr_setlong(p, gensym("imprint"), 0);
    jpatchline_setcolor(c, &red);
    t_atom pts[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(pts + i, 40. + 10 * i);
    object_attr_setvalueof(c, gensym("midpoints"), 4, pts);
    object_attr_setlong(c, gensym("hidden"), 1);
    object_attr_setlong(c, gensym("disabled"), 1);
    EXPECT_EQ(written(), R"({"source":["obj-1",0],"destination":["obj-2",0],"hidden":1,"color":[1.0,0.0,0.0,1.0],)"
                         R"("midpoints":[40.0,50.0,60.0,70.0],"disabled":1})");
}

TEST_F(CordTest, FileKeysComeBackAndSaveReloadKeepsTheOrder)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 80, 100), box_json("obj-3", 80, 100), box_json("obj-4", 80, 100)},
         {line_json("obj-1", 0, "obj-2", 0, R"("hidden":1,"color":[0.5,0.5,0.5,1.0],"midpoints":[30.0,60.0,90.0,60.0],"watchpoint_id":3,"watchpoint_flags":2)"),
          line_json("obj-1", 0, "obj-3", 0, R"("disabled":1)"), line_json("obj-1", 0, "obj-4", 0)});
    ASSERT_EQ(cords(p).size(), 3u);
    t_jpatchline *first = cords(p)[0], *second = cords(p)[1];
    EXPECT_EQ(first->box2, box("obj-2")); // the cord list in the order of the lines
    EXPECT_TRUE(first->hidden);
    EXPECT_TRUE(first->customcolor);
    EXPECT_EQ(jpatchline_nummidpoints(first), 2);
    EXPECT_EQ(first->watchpoint_id, 3);
    EXPECT_EQ(first->watchpoint_flags, 2);
    EXPECT_TRUE(second->disabled);
    EXPECT_TRUE(second->plugged);
    std::vector<std::string> served = fanout("obj-1");
    EXPECT_EQ(served, (std::vector<std::string>{"obj-2", "obj-4"})); // ties in the order of the lines
    // Written and read again (twice): the same lines in the same order, the same fan-out order.
    for (int round = 0; round < 2; round++) {
        t_dictionary *d = dictionary_new();
        jpatcher_appendtodictionary(p, d);
        std::string text = nox_test_json(d);
        object_free(d);
        object_free(p);
        p = nox_test_patcher_fromjson(text.c_str());
        ASSERT_TRUE(p);
        t_dictionary *again = dictionary_new();
        jpatcher_appendtodictionary(p, again);
        EXPECT_EQ(nox_test_json(again), text);
        object_free(again);
        EXPECT_EQ(fanout("obj-1"), served);
    }
}

TEST_F(CordTest, FourAtomCordsTakeNothingFromAFile)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100)}, {});
    t_atom a[5];
    atom_setobj(a, p);
    atom_setsym(a + 1, gensym("obj-1"));
    atom_setlong(a + 2, 0);
    atom_setsym(a + 3, gensym("obj-2"));
    atom_setlong(a + 4, 0);
    auto *c = static_cast<t_jpatchline *>(object_new_typed(_sym_nobox, gensym("jpatchline"), 5, a));
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->hidden);
    EXPECT_FALSE(c->customcolor);
    EXPECT_EQ(jpatchline_nummidpoints(c), 0);
    EXPECT_EQ(c->watchpoint_flags, 0);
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

// ---- inlets and outlets changing under plugged cords -------------------------------------------------

TEST_F(CordTest, InletsChangedAtRunTime)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100, R"("numinlets":4)")},
         {line_json("obj-1", 0, "obj-2", 2), line_json("obj-1", 0, "obj-2", 3)});
    t_jbox *b = box("obj-2");
    auto inlet_of = [&](long n) { return static_cast<t_inlet *>(jbox_getinlet(b, n)); };
    t_jpatchline *to2 = nullptr, *to3 = nullptr;
    for (t_jpatchline *c : cords(p))
        (c->inletnum == 2 ? to2 : to3) = c;
    ASSERT_TRUE(to2 && to3);
    // Inlet 1 goes: the cords' inlets are renumbered, their connections untouched.
    object_method(b, gensym("dynlet_begin"));
    proxy_delete(reinterpret_cast<t_proxy *>(inlet_of(1)->i_receiver));
    object_method(b, gensym("dynlet_end"));
    EXPECT_EQ(to2->inletnum, 1);
    EXPECT_EQ(to3->inletnum, 2);
    nox_test_cord_take();
    outlet_int(jbox_getoutlet(box("obj-1"), 0), 5);
    EXPECT_EQ(nox_test_cord_take().size(), 2u);
    // The inlet a cord holds goes: deleting it has the patcher free the cords on it
    // ("freelinesconnectedto"), so no cord is left looking for it.
    nox_test_console_clear();
    object_method(b, gensym("dynlet_begin"));
    proxy_delete(reinterpret_cast<t_proxy *>(inlet_of(2)->i_receiver));
    object_method(b, gensym("dynlet_end"));
    EXPECT_FALSE(nox_test_console_contains("jpatchline_updateinletnum: inlet not found"));
    ASSERT_EQ(cords(p).size(), 1u);
    EXPECT_EQ(cords(p)[0], to2);
    EXPECT_EQ(to2->inlet, inlet_of(1));
}

TEST_F(CordTest, UnplugAndPlugInTheCordsOfABox)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100)}, {line_json("obj-1", 0, "obj-2", 0)});
    jbox_unpluglines(box("obj-2"));
    t_jpatchline *c = cords(p)[0];
    EXPECT_FALSE(c->plugged);
    EXPECT_TRUE(fanout("obj-1").empty());
    jbox_pluginlines(box("obj-2"));
    EXPECT_TRUE(c->plugged);
    EXPECT_EQ(fanout("obj-1"), std::vector<std::string>{"obj-2"});
}

TEST_F(CordTest, ReadOnlyAttributes)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100)}, {line_json("obj-1", 0, "obj-2", 0)});
    ASSERT_EQ(cords(p).size(), 1u);
    t_jpatchline *c = cords(p)[0];
    EXPECT_EQ(object_attr_getobj(c, gensym("box1")), static_cast<void *>(box("obj-1")));
    EXPECT_EQ(object_attr_getlong(c, gensym("pending")), 0);
    EXPECT_EQ(object_attr_getobj(c, gensym("nextline")), nullptr);
    EXPECT_EQ(object_attr_getobj(c, gensym("outlet")), static_cast<void *>(jbox_getoutlet(box("obj-1"), 0)));
    EXPECT_NE(object_attr_setlong(c, gensym("outletnum"), 3), NOX_ERR_NONE);
    EXPECT_EQ(c->outletnum, 0);
    t_object *view = nox_test_view_new(p);
    object_attr_setlong(c, gensym("hidden"), 5);
    EXPECT_EQ(c->hidden, 1);
    object_attr_setlong(c, gensym("editactive"), 1);
    object_attr_setlong(c, gensym("editactive"), 1); // no change, no notice
    EXPECT_EQ(nox_test_view_take(view), (std::vector<std::string>{"line:hidden", "line:color"}));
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

// While boxes and cords are made in one batch (a paste or a load), a cord given twice is still
// found, whether it joins old boxes, new ones, or got its new end late; a cord freed in the batch
// may be made again.
TEST_F(CordTest, DuplicateCordsFoundWhileABatchRuns)
{
    load({box_json("obj-1", 0, 0), box_json("obj-2", 0, 100)}, {line_json("obj-1", 0, "obj-2", 0)});
    auto cord = [&](t_object *from, t_object *to) {
        t_atom a[5];
        atom_setobj(a, p);
        atom_setobj(a + 1, from);
        atom_setlong(a + 2, 0);
        atom_setobj(a + 3, to);
        atom_setlong(a + 4, 0);
        return static_cast<t_jpatchline *>(object_new_typed(_sym_nobox, gensym("jpatchline"), 5, a));
    };
    nox_model::LineBatch batch(p);
    t_dictionary *d = dictionary_fromtext("@noxclass testcordbox @id obj-3 @patching_rect 0. 200. 60. 20.");
    auto *b3 = reinterpret_cast<t_jbox *>(newobject_fromdictionary(&p->p_ob, d));
    dictionary_appendsym(d, gensym("id"), gensym("obj-4"));
    auto *b4 = reinterpret_cast<t_jbox *>(newobject_fromdictionary(&p->p_ob, d));
    object_free(d);
    ASSERT_TRUE(b3 && b4);
    t_object *o1 = &box("obj-1")->b_ob, *o2 = &box("obj-2")->b_ob, *o3 = &b3->b_ob, *o4 = &b4->b_ob;

    EXPECT_FALSE(cord(o1, o2)) << "old to old, made before the batch";
    ASSERT_TRUE(cord(o3, o4));
    EXPECT_FALSE(cord(o3, o4)) << "new to new";
    t_jpatchline *late = cord(o1, o3);
    ASSERT_TRUE(late);
    EXPECT_FALSE(cord(o1, o3)) << "old to new";
    object_free(late);
    EXPECT_TRUE(cord(o1, o3)) << "freed in the batch, made again";
    // A pending cord that gets a new box as its end late.
    t_atom a[5];
    atom_setobj(a, p);
    atom_setobj(a + 1, o2);
    atom_setlong(a + 2, 0);
    atom_setsym(a + 3, gensym("nothing-here"));
    atom_setlong(a + 4, 0);
    auto *pending = static_cast<t_jpatchline *>(object_new_typed(_sym_nobox, gensym("jpatchline"), 5, a));
    ASSERT_TRUE(pending);
    ASSERT_EQ(jpatchline_completeconnection(pending, b4, 0), 0);
    EXPECT_FALSE(cord(o2, o4)) << "end given late";
    EXPECT_EQ(cords(p).size(), 4u);
}

} // namespace
