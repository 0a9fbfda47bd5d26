// The embedded patcher box in its parent views (components, zoom, hit test, drag-scrolling), the
// holder's window queries, and module mode (layout, tags, lighting, connecting, closing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/model/jbpatcher.h"
#include "jpatcherlib/model/jbpatcher_views.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher.h"
#include "system/event_state.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace jbpatcher_views_test {

namespace {

// Wraps gensym; the tests compare the returned pointers directly (for example tags[0] against
// S("audio")), so the same name must give the same symbol.
t_symbol *S(const char *s) { return gensym(s); }
using Log = std::vector<std::string>;

// A component that records what the box tells it.
struct FakeComponent : JBPatcherComponent {
    // The view the component was made for, set by make_fake rather than by the box, so a test can
    // match each component to its view.
    t_object *parent = nullptr;
    t_object *patcher = nullptr;
    double offset[2] = {0., 0.};
    double zoom = 1.;
    int resizes = 0;
    // The box calls this with its adopted patcher and with nullptr when that patcher is dropped;
    // the first test checks both.
    void attachToPatcher(t_object *p) override { patcher = p; }
    void updateOffset(double x, double y) override { offset[0] = x; offset[1] = y; }
    void zoomTo(double z) override { zoom = z; }
    // Counted rather than flagged, because the first test only requires at least one resize after
    // the component is attached.
    void resized() override { resizes++; }
};
// Components in creation order: g_made[0] belongs to the first view handed to the box. TearDown
// deletes them after the patchers are freed.
std::vector<FakeComponent *> g_made;
// Installed as the box's component factory in SetUp. The box argument is unused, and the parent
// view is stored so a test can see which view asked.
JBPatcherComponent *make_fake(t_jbpatcher *, t_object *parentview)
{
    auto *c = new FakeComponent;
    c->parent = parentview;
    g_made.push_back(c);
    return c;
}

// Tag objects are outside classes: the tests register boxes of those names with a "tags" list.
struct TagBox {
    // Must stay the first member: tag_new casts the allocated object to TagBox, and the box code
    // works on &x->box.
    t_jbox box;
    // Count and storage behind the "tags" array attribute, which holds at most 8 symbols.
    long ntags;
    t_symbol *tags[8];
};
// Serves both tagin and tagout by looking up the class under the requested name. The first atom is
// read as the box dictionary, and its "tags" entry fills the array, so ["audio"] gives ntags 1 and
// tags[0] audio.
void *tag_new(t_symbol *s, long argc, t_atom *argv)
{
    t_noxclass *c = class_findbyname(_sym_box, s);
    auto *x = c ? static_cast<TagBox *>(object_alloc(c)) : nullptr;
    if (!x)
        return nullptr;
    // If jbox_new fails, the half-built object is freed and nullptr is returned, so the patcher
    // gets no box.
    if (jbox_new(&x->box, JBOX_DRAWFIRSTIN, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    // The object itself serves as its first inlet.
    x->box.b_firstin = &x->box.b_ob;
    // One outlet: module_json connects a tagout's outlet 0 to the module's outlet port.
    outlet_new(x, nullptr);
    attr_dictionary_process(x, static_cast<t_dictionary *>(atom_getobj(argv)));
    // Called last, once the tags from the dictionary are in place.
    jbox_ready(&x->box);
    return x;
}
void tag_free(TagBox *x) { jbox_free(&x->box); }
// SetUp runs before every test, so this returns early once the name is already registered as a box
// class.
void tag_initclass(const char *name)
{
    if (class_findbyname(_sym_box, S(name)))
        return;
    t_noxclass *c = class_new(name, reinterpret_cast<method>(tag_new), nox_kernel_internal::as_method(tag_free),
                              sizeof(TagBox), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    // An 8-entry symbol array whose length is kept at offsetof(ntags) and whose items are kept at
    // offsetof(tags).
    class_addattr(c, attr_offset_array_new("tags", S("symbol"), 8, 0, nullptr, nullptr, offsetof(TagBox, ntags),
                                           offsetof(TagBox, tags)));
    class_register(_sym_box, c);
}

long g_keys = 0; // bit 1 command, bit 2 shift
// Reports a modifier as held from g_keys instead of a real keyboard. For example, g_keys 3 makes
// both command and shift read 1, and g_keys 0 makes both read 0.
long key_hook(t_eventstate_key k)
{
    return (k == EVENTSTATE_KEY_COMMAND && (g_keys & 1)) || (k == EVENTSTATE_KEY_SHIFT && (g_keys & 2));
}

// Receives what leaves a test outlet.
struct Recorder {
    // Must come first so the kernel can treat a Recorder as an object.
    t_object ob;
    // Points at the calling test's vector; it is set after allocation, before anything is sent.
    Log *log;
};
// Created on first use and kept for the rest of the run, because the class is registered only
// once.
t_noxclass *s_recorder = nullptr;
// Stores each incoming message as text, for example "window size 10 20 310 120".
void rec_anything(Recorder *x, t_symbol *s, long argc, t_atom *argv)
{
    x->log->push_back(nox_test::message_text(s, argc, argv));
}

// A module: inlets carry the tags of the tagin objects they feed, outlets those of the tagout
// objects feeding them. `ins` and `outs` are lists of tag lists, one per port.
std::string module_json(const char *name, double x, const std::vector<std::string> &ins,
                        const std::vector<std::string> &outs, bool panel = false)
{
    // Boxes and patchlines are built as comma-terminated JSON entries; the last comma of each is
    // trimmed below.
    std::string boxes, lines;
    int id = 0;
    // Ids are o1, o2 and so on within one module, two per port. For ins {"a","b"}, o1 is inlet 0,
    // o2 its tagin, o3 inlet 1 and o4 its tagin.
    auto next = [&] { return "o" + std::to_string(++id); };
    for (size_t i = 0; i < ins.size(); i++) {
        const std::string port = next(), tag = next();
        // Ports sit 30 apart from x 10: 10, 40, 70.
        boxes += R"({"box":{"id":")" + port + R"(","noxclass":"inlet","patching_rect":[)" + std::to_string(10 + 30 * i) + R"(,10,20,20]}},)";
        // Tags are spliced in raw, so callers pass already-quoted JSON such as "\"audio\"".
        boxes += R"({"box":{"id":")" + tag + R"(","noxclass":"tagin","tags":[)" + ins[i] + R"(],"patching_rect":[10,50,20,20]}},)";
        lines += R"({"patchline":{"source":[")" + port + R"(",0],"destination":[")" + tag + R"(",0]}},)";
    }
    for (size_t i = 0; i < outs.size(); i++) {
        const std::string port = next(), tag = next();
        boxes += R"({"box":{"id":")" + port + R"(","noxclass":"outlet","patching_rect":[)" + std::to_string(10 + 30 * i) + R"(,200,20,20]}},)";
        boxes += R"({"box":{"id":")" + tag + R"(","noxclass":"tagout","tags":[)" + outs[i] + R"(],"patching_rect":[10,150,20,20]}},)";
        lines += R"({"patchline":{"source":[")" + tag + R"(",0],"destination":[")" + port + R"(",0]}},)";
    }
    // The optional panel is a testuibox with varname editorpanel; ExpandBoxOnlyWithAnEditorPanel
    // expects haspanel to follow from it.
    if (panel)
        boxes += R"({"box":{"id":"panel","noxclass":"testuibox","varname":"editorpanel","patching_rect":[0,0,50,40]}},)";
    // Drops the trailing comma; a module with no ports and no panel leaves an empty list.
    if (!boxes.empty())
        boxes.pop_back();
    if (!lines.empty())
        lines.pop_back();
    // The varname equals the id so box(p, name) finds it. Every module is 100 by 60 at (x, 100),
    // and the close-box, expand-box and port coordinates in the tests rely on that.
    return R"({"box":{"id":")" + std::string(name) + R"(","varname":")" + name +
           R"(","noxclass":"bpatcher","embed":1,"modulemode":1,"patching_rect":[)" + std::to_string(x) +
           R"(,100,100,60],"patcher":{"boxes":[)" + boxes + R"(],"lines":[)" + lines + R"(]}}})";
}

class BPatcherViewsTest : public ::testing::Test {
protected:
    // Only patchers that parsed are kept; TearDown frees each of them.
    std::vector<t_jpatcher *> patchers;

    // The component factory and key hook are global, so they are installed afresh here and g_keys
    // and g_made are reset, keeping state from one test out of the next.
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_box_classes_init();
        nox_test_patcherview_init();
        jinlet_initclass();
        joutlet_initclass();
        jbpatcher_initclass();
        tag_initclass("tagin");
        tag_initclass("tagout");
        jbpatcher_setcomponentfactory(make_fake);
        eventstate_setkeyhook(key_hook);
        g_keys = 0;
        g_made.clear();
    }
    void TearDown() override
    {
        // Patchers are freed before the fake components are deleted. Clearing the factory and key
        // hook afterwards leaves no global pointing into this file.
        for (t_jpatcher *p : patchers)
            object_free(p);
        for (FakeComponent *c : g_made)
            delete c;
        g_made.clear();
        jbpatcher_setcomponentfactory(nullptr);
        eventstate_setkeyhook(nullptr);
    }
    t_jpatcher *patcher(const std::string &json)
    {
        // Returns nullptr for JSON that does not parse, and callers assert on the boxes they fetch
        // from it.
        t_jpatcher *p = nox_test_patcher_fromjson(json.c_str());
        if (p)
            patchers.push_back(p);
        return p;
    }
    static t_jbpatcher *box(t_jpatcher *p, const char *name)
    {
        // Looks the box up by varname; nullptr after the box is freed, which the close-box test
        // relies on.
        return reinterpret_cast<t_jbpatcher *>(jpatcher_getnamedbox(p, S(name)));
    }
    // A parent with one embedded box "bp" whose patcher holds one box at (50, 50, 20, 20).
    t_jpatcher *simple(const char *attrs)
    {
        // attrs is spliced in right after patching_rect, so it must be empty or start with a
        // comma, for example ,"clickthrough":1. The inner box covers 50 to 70 on both axes.
        return patcher(std::string(R"({"patcher":{"boxes":[{"box":{"id":"bp","varname":"bp","noxclass":"bpatcher",)"
                                   R"("embed":1,"patching_rect":[10,10,200,200])") +
                       attrs + R"(,"patcher":{"boxes":[{"box":{"id":"in","noxclass":"testuibox","patching_rect":[50,50,20,20]}}]}}}]}})");
    }
    // The patcher's patchline count, used to detect whether a module drag connected anything.
    static long lines(t_jpatcher *p) { return static_cast<long>(linklist_getsize(p->p_lines)); }
};

// ---- components ----

TEST_F(BPatcherViewsTest, ComponentsFollowParentViews)
{
    t_jpatcher *p = simple("");
    ASSERT_NE(p, nullptr);
    t_jbpatcher *b = box(p, "bp");
    ASSERT_NE(b, nullptr);
    // Two views of the same parent, each to be given its own component.
    t_object *v1 = jpatcher_makeview(p, nullptr), *v2 = jpatcher_makeview(p, nullptr);
    ASSERT_TRUE(v1 && v2);
    object_method(b, S("newpatcherview"), v1);
    object_method(b, S("newpatcherview"), v2);
    // Repeating a view must not add a second component, so two views give exactly two.
    object_method(b, S("newpatcherview"), v2); // a view shows a box once
    ASSERT_EQ(jbpatcher_componentcount(b), 2);
    ASSERT_EQ(g_made.size(), 2u);
    for (FakeComponent *c : g_made) {
        EXPECT_EQ(c->patcher, jbpatcher_getpatcher(b)) << "attached to the adopted patcher";
        EXPECT_GE(c->resizes, 1);
    }

    // Changing the offset scrolls every inner view.
    object_attr_setdouble_array(b, S("offset"), 2, std::vector<double>{-5., 7.}.data());
    for (FakeComponent *c : g_made) {
        EXPECT_EQ(c->offset[0], -5.);
        EXPECT_EQ(c->offset[1], 7.);
    }

    // A view's zoom reaches that view's component only.
    object_attr_setfloat(v2, S("zoomfactor"), 2.);
    jbpatcher_notifyzoom(b, v2);
    EXPECT_EQ(g_made[0]->zoom, 1.);
    EXPECT_EQ(g_made[1]->zoom, 2.);
    // The same through the view's attribute notice, as a listener gets it.
    object_attr_setfloat(v1, S("zoomfactor"), 3.);
    // The notify path carries the sender view v1 and the attribute object as data, and only v1's
    // component takes 3.
    object_method(b, S("notify"), S("nobox"), _sym_attr_modified, v1, object_attr_get(v1, S("zoomfactor")));
    EXPECT_EQ(g_made[0]->zoom, 3.);
    EXPECT_EQ(g_made[1]->zoom, 2.);

    // A view that stops showing the box drops its component; the other stays.
    object_method(b, S("freepatcherview"), v1);
    EXPECT_EQ(jbpatcher_componentcount(b), 1);
    jbpatcher_setoffset(b, 3., 3.);
    // The dropped component keeps the -5 it last received, showing that setoffset skipped it.
    EXPECT_EQ(g_made[0]->offset[0], -5.) << "a dropped component is no longer told";
    EXPECT_EQ(g_made[1]->offset[0], 3.);

    // Dropping the patcher detaches the remaining component.
    jbpatcher_setpatcher(b, nullptr);
    EXPECT_EQ(g_made[1]->patcher, nullptr);
    object_method(b, S("freepatcherview"), v2);
    object_free(v1);
    object_free(v2);
}

TEST_F(BPatcherViewsTest, NoFactoryMakesNoComponent)
{
    // SetUp installed a factory; clearing it shows a view is still accepted without making a
    // component.
    jbpatcher_setcomponentfactory(nullptr);
    t_jpatcher *p = simple("");
    t_jbpatcher *b = box(p, "bp");
    t_object *v = nox_test_view_new(p);
    jbpatcher_newpatcherview(b, v);
    EXPECT_EQ(jbpatcher_componentcount(b), 0);
    jbpatcher_freepatcherview(b, v); // nothing to drop: no harm
    nox_test_view_free(p, v);
}

// ---- hit test and drag-scrolling ----

TEST_F(BPatcherViewsTest, HitTestFollowsClickthroughAndModifiers)
{
    // patcher false removes the inner patcher before the test, keys is loaded into g_keys, and hit
    // is the expected result. (5, 5) lies on the empty part, while (55, 55) falls on the inner box
    // at 50..70 with zero offset.
    struct Case {
        const char *what;
        const char *attrs;
        bool patcher;
        long keys;
        double x, y;
        long hit;
    } cases[] = {
        {"plain box takes every click", "", true, 0, 5, 5, 1},
        {"clickthrough, empty part", R"(,"clickthrough":1)", true, 0, 5, 5, 0},
        {"clickthrough, on an inner box", R"(,"clickthrough":1)", true, 0, 55, 55, 1},
        {"clickthrough, no patcher", R"(,"clickthrough":1)", false, 0, 55, 55, 0},
        {"clickthrough, no patcher, modifiers held", R"(,"clickthrough":1,"lockeddragscroll":1)", false, 3, 5, 5, 0},
        {"lockeddragscroll with command", R"(,"clickthrough":1,"lockeddragscroll":1)", true, 1, 5, 5, 1},
        {"lockeddragscroll with shift", R"(,"clickthrough":1,"lockeddragscroll":1)", true, 2, 5, 5, 1},
    };
    // Each case builds its own patcher and view, so attributes and key state do not carry between
    // cases.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t_jpatcher *p = simple(c.attrs);
        t_jbpatcher *b = box(p, "bp");
        ASSERT_NE(b, nullptr);
        t_object *v = nox_test_view_new(p);
        jbpatcher_newpatcherview(b, v);
        // Without a patcher a clickthrough box takes no click, even with both modifiers held.
        if (!c.patcher)
            jbpatcher_setpatcher(b, nullptr);
        g_keys = c.keys;
        EXPECT_EQ(jbpatcher_hittest(b, v, c.x, c.y), c.hit);
        jbpatcher_freepatcherview(b, v);
        nox_test_view_free(p, v);
    }
}

TEST_F(BPatcherViewsTest, CommandShiftDragScrollsWhereAllowed)
{
    // mods 3 means command and shift, and 1 means command alone. locked is set on the view before
    // the press.
    struct Case {
        const char *what;
        const char *attrs;
        long locked;
        long mods;
        bool scrolls;
    } cases[] = {
        {"unlocked view", "", 0, 3, true},
        {"locked view without lockeddragscroll", "", 1, 3, false},
        {"locked view with lockeddragscroll", R"(,"lockeddragscroll":1)", 1, 3, true},
        {"command alone", "", 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t_jpatcher *p = simple(c.attrs);
        t_jbpatcher *b = box(p, "bp");
        t_object *v = jpatcher_makeview(p, nullptr);
        object_attr_setlong(v, S("locked"), c.locked);
        // Clears the clue window so the headline and text checked below come only from this drag.
        jclue_writetext(0, "", "");
        // Press at (20, 20) and finish at (30, 14): the net movement of (10, -6) becomes the
        // offset, reported as "X Offset 10, Y Offset -6".
        jbpatcher_mousedown(b, v, 20, 20, c.mods);
        jbpatcher_mousedrag(b, v, 25, 17, c.mods);
        jbpatcher_mousedrag(b, v, 30, 14, c.mods);
        jbpatcher_mouseup(b, v, 30, 14, c.mods);
        if (c.scrolls) {
            EXPECT_EQ(b->j_offset[0], 10.);
            EXPECT_EQ(b->j_offset[1], -6.);
            EXPECT_STREQ(jclue_getheadline(), "Move bpatcher Contents");
            EXPECT_STREQ(jclue_gettext(), "X Offset 10, Y Offset -6");
        } else {
            EXPECT_EQ(b->j_offset[0], 0.);
            EXPECT_EQ(b->j_offset[1], 0.);
        }
        // In every case, including those that did not scroll, the release leaves j_dragging at 0.
        EXPECT_EQ(b->j_dragging, 0) << "the release ends the drag";
    }
}

// ---- the holder ----

TEST_F(BPatcherViewsTest, HolderWindowQueriesAnswerThroughTheSharedOutlet)
{
    Log got;
    // Registered once under the nobox namespace and reused by later runs of this test.
    if (!s_recorder) {
        s_recorder = class_new("bpviews_test_recorder", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
        class_addmethod(s_recorder, nox_kernel_internal::as_method(rec_anything), "anything", atomtype_gimme, 0);
        class_register(_sym_nobox, s_recorder);
    }
    auto *r = static_cast<Recorder *>(object_alloc(s_recorder));
    r->log = &got;
    // An outlet with no owner, connected to the recorder so that whatever the holder sends lands
    // in got.
    auto *out = static_cast<t_outlet *>(outlet_new(nullptr, nullptr));
    outlet_add(out, r);
    // The holder answers through the outlet stored on this symbol. The old value is saved here and
    // restored at the end of the test.
    t_object *was = S("g_thispatcher_out")->thing;
    S("g_thispatcher_out")->thing = reinterpret_cast<t_object *>(out);

    t_jpatcher *p = nox_test_patcher_new();
    patchers.push_back(p);
    t_object *inner = jpatcher_makeview(p, nullptr);
    ASSERT_NE(inner, nullptr);
    // Fractional rect: the answer truncates each value and adds size to position, so 10.7, 20.2,
    // 300.9 and 100.5 become 10, 20, 10+300=310 and 20+100=120.
    const double rect[4] = {10.7, 20.2, 300.9, 100.5};
    object_attr_setdouble_array(inner, S("rect"), 4, const_cast<double *>(rect));

    t_atom a[2];
    atom_setobj(a, inner);
    atom_setobj(a + 1, inner); // any object serves as the host here
    // Both atoms must be objects; getassoc later returns the first one.
    auto *h = static_cast<t_object *>(object_new_typed(_sym_nobox, S("bpatcher_holder"), 2, a));
    ASSERT_NE(h, nullptr);
    // Only getsize gives an answer. getvisiblecanvasrect, an unknown word and an empty window
    // message add nothing, so got has exactly one entry.
    t_atom q[2];
    atom_setsym(q, S("getsize"));
    object_method_typed(h, S("window"), 1, q, nullptr);
    atom_setsym(q, S("getvisiblecanvasrect"));
    object_method_typed(h, S("window"), 1, q, nullptr);
    atom_setsym(q, S("nonsense"));
    object_method_typed(h, S("window"), 1, q, nullptr);
    object_method_typed(h, S("window"), 0, nullptr, nullptr);
    EXPECT_EQ(got, (Log{"window size 10 20 310 120"}));
    EXPECT_EQ(object_method(h, S("getassoc")), inner);
    EXPECT_EQ(object_method(h, S("parentpatcherview")), nullptr);

    // Too few atoms, or atoms that are not objects: no holder.
    EXPECT_EQ(object_new_typed(_sym_nobox, S("bpatcher_holder"), 1, a), nullptr);
    atom_setlong(a + 1, 3);
    EXPECT_EQ(object_new_typed(_sym_nobox, S("bpatcher_holder"), 2, a), nullptr);

    object_free(h);
    S("g_thispatcher_out")->thing = was;
    outlet_rm(out, r);
    object_free(out);
    object_free(r);
}

// ---- module mode ----

TEST_F(BPatcherViewsTest, ModuleLayout)
{
    // n ports across a box of width w, with the expected x of each port.
    struct Case {
        long n;
        double w;
        std::vector<double> xs;
    } cases[] = {
        {1, 100, {4}},
        {2, 100, {4, 86}},
        {3, 100, {4, 45, 86}},
    };
    for (const Case &c : cases)
        for (long i = 0; i < c.n; i++)
            EXPECT_DOUBLE_EQ(jbpatcher_module_portx(i, c.n, c.w), c.xs[static_cast<size_t>(i)]) << c.n << " " << i;

    // Module m has inlets tagged a and b and one outlet tagged a.
    t_jpatcher *p = patcher(std::string(R"({"patcher":{"boxes":[)") +
                            module_json("m", 0, {"\"a\"", "\"b\""}, {"\"a\""}) + "]}}");
    t_jbpatcher *m = box(p, "m");
    ASSERT_NE(m, nullptr);
    // Filled through the object method, which matches the direct call used in the next test.
    t_jbpatcher_modulepositions pos;
    object_method(m, S("module_calcpositions"), &pos);
    // Inlets sit 4 below the top edge, and outlets at 60-4-10=46.
    EXPECT_EQ(pos.headerheight, 18.f);
    EXPECT_EQ(pos.numinlets, 2);
    EXPECT_EQ(pos.numoutlets, 1);
    EXPECT_EQ(pos.inlets[0].rect.x, 4.);
    EXPECT_EQ(pos.inlets[0].rect.y, 4.);
    EXPECT_EQ(pos.inlets[1].rect.x, 86.);
    EXPECT_EQ(pos.inlets[1].rect.width, 10.);
    EXPECT_EQ(pos.outlets[0].rect.x, 4.);
    EXPECT_EQ(pos.outlets[0].rect.y, 46.);
    // With no drag in progress, no inlet is offered.
    EXPECT_EQ(pos.inlets[0].offered, 0);
    EXPECT_EQ(pos.outlets[0].color.red, 0.69) << "outlets start in state 1";
    EXPECT_EQ(m->j_module.haspanel, 0);

    // The close box is at (w - 16, 3): a release there frees the module at a later low turn.
    t_object *v = nox_test_view_new(p);
    jbpatcher_mousedown(m, v, 90, 8, 0);
    jbpatcher_mouseup(m, v, 90, 8, 0);
    // The module still exists after the release; only running the low-priority queue frees it.
    EXPECT_NE(box(p, "m"), nullptr) << "not freed inside its own mouse handler";
    nox_test_run_low();
    EXPECT_EQ(box(p, "m"), nullptr);
    nox_test_view_free(p, v);
}

TEST_F(BPatcherViewsTest, ManyPortsFillOnlySixteenEntries)
{
    // Twenty ports each way; positions count all 20, but lighting fills at most 16 entries.
    std::vector<std::string> ins(20, "\"a\"");
    t_jpatcher *p = patcher(std::string(R"({"patcher":{"boxes":[)") + module_json("big", 0, ins, ins) + "," +
                            module_json("src", 300, {}, {"\"a\""}) + "]}}");
    t_jbpatcher *big = box(p, "big"), *src = box(p, "src");
    ASSERT_TRUE(big && src);
    t_jbpatcher_modulepositions pos;
    jbpatcher_module_calcpositions(big, &pos);
    EXPECT_EQ(pos.numinlets, 20);
    EXPECT_EQ(pos.numoutlets, 20);
    // Dragging onto the big module lights only its first 16 inlets and writes nothing past them.
    t_object *v = nox_test_view_new(p);
    // src sits at x 300, so the press at (5, 50) is on its outlet, and the drag end (-280, -80) is
    // parent point (20, 20).
    jbpatcher_mousedown(src, v, 5, 50, 0);
    jbpatcher_mousedrag(src, v, -280, -80, 0);
    jbpatcher_mouseup(src, v, -280, -80, 0);
    // No expectations follow: these calls pass if hovering the big module lights no entry past the
    // sixteenth.
    jbpatcher_module_mousemove(big, v, 95, 50, 0);
    jbpatcher_module_mouseleave(big, v, 95, 50, 0);
    nox_test_view_free(p, v);
}

TEST_F(BPatcherViewsTest, OutletDragLightsTaggedInletsAndConnects)
{
    // src's outlet sends "audio"; a has an "audio" inlet and a "midi" one; b has "audio".
    t_jpatcher *p = patcher(std::string(R"({"patcher":{"boxes":[)") + module_json("src", 0, {}, {"\"audio\""}) + "," +
                            module_json("a", 200, {"\"audio\"", "\"midi\""}, {}) + "," +
                            module_json("b", 400, {"\"audio\""}, {}) + "]}}");
    t_jbpatcher *src = box(p, "src"), *a = box(p, "a"), *b = box(p, "b");
    ASSERT_TRUE(src && a && b);

    // The tag array is allocated for the caller, which frees it with sysmem_freeptr after each
    // query.
    long n = 0;
    t_symbol **tags = nullptr;
    jbpatcher_module_gettagsforoutlet(src, 0, &n, &tags);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(tags[0], S("audio"));
    sysmem_freeptr(tags);
    jbpatcher_module_gettagsforinlet(a, 1, &n, &tags);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(tags[0], S("midi"));
    sysmem_freeptr(tags);

    t_object *v = nox_test_view_new(p);
    const long before = lines(p);
    // Press the outlet (4..14, 46..56 in the box): offered inlets light with 1, others stay 0.
    jbpatcher_mousedown(src, v, 8, 50, 0);
    ASSERT_NE(src->j_modulehelper, nullptr);
    EXPECT_EQ(src->j_module.outletstate[0], 2);
    EXPECT_EQ(a->j_module.inletstate[0], 1);
    EXPECT_EQ(a->j_module.inletstate[1], 0) << "midi shares no tag with audio";
    EXPECT_EQ(b->j_module.inletstate[0], 1);

    // Near a's first inlet (parent 209, 109): it becomes the nearest (state 2).
    jbpatcher_mousedrag(src, v, 210, 10, 0);
    long inlet = -1;
    // The nearest module is kept globally for the drag, so it is read without naming the source.
    EXPECT_EQ(jbpatcher_module_nearest(&inlet), a);
    EXPECT_EQ(inlet, 0);
    EXPECT_EQ(a->j_module.inletstate[0], 2);
    EXPECT_EQ(b->j_module.inletstate[0], 1);

    // The release connects through the patcher, adding one patchline, frees the helper and clears
    // every light.
    jbpatcher_mouseup(src, v, 210, 10, 0);
    EXPECT_EQ(src->j_modulehelper, nullptr);
    EXPECT_EQ(lines(p), before + 1) << "connected through the patcher";
    EXPECT_EQ(a->j_module.inletstate[0], 0) << "un-lit on release";
    EXPECT_EQ(jbpatcher_module_nearest(nullptr), nullptr);
    nox_test_view_free(p, v);
}

TEST_F(BPatcherViewsTest, EqualDistanceFirstVisitedWins)
{
    // The inlet centres of a and b are at x 209 and 409 (y 109): x 309 is equally far from both.
    t_jpatcher *p = patcher(std::string(R"({"patcher":{"boxes":[)") + module_json("src", 0, {}, {"\"x\""}) + "," +
                            module_json("a", 200, {"\"x\""}, {}) + "," + module_json("b", 400, {"\"x\""}, {}) + "]}}");
    t_jbpatcher *src = box(p, "src"), *a = box(p, "a");
    t_object *v = nox_test_view_new(p);
    jbpatcher_mousedown(src, v, 8, 50, 0);
    // This point is 100 from each inlet centre, so a tie that leaves the earlier-visited module in
    // place must keep it.
    jbpatcher_module_find_nearest(src, v, 309, 109); // 100 from each inlet centre
    // The first of the two in the patcher's box list is visited first.
    t_jbpatcher *first = nullptr;
    // Walks the patcher's box list to find which of a and b comes first, whatever order the JSON
    // loader gave them.
    for (t_jbox *x = jpatcher_getfirstobject(p); x && !first; x = jbox_get_nextobject(x))
        if (x == &a->j_box || x == &box(p, "b")->j_box)
            first = reinterpret_cast<t_jbpatcher *>(x);
    EXPECT_EQ(jbpatcher_module_nearest(nullptr), first);
    // Moving b one pixel nearer makes it win whatever the order.
    jbpatcher_module_find_nearest(src, v, 310, 109);
    EXPECT_EQ(jbpatcher_module_nearest(nullptr), box(p, "b"));
    jbpatcher_module_find_nearest(src, v, 308, 109);
    EXPECT_EQ(jbpatcher_module_nearest(nullptr), a);
    jbpatcher_mouseup(src, v, 8, 50, 0);
    nox_test_view_free(p, v);
}

TEST_F(BPatcherViewsTest, ReleaseWithoutDestinationConnectsNothing)
{
    t_jpatcher *p = patcher(std::string(R"({"patcher":{"boxes":[)") + module_json("src", 0, {}, {"\"x\""}) + "," +
                            module_json("a", 200, {"\"x\""}, {}) + "]}}");
    t_jbpatcher *src = box(p, "src"), *a = box(p, "a");
    t_object *v = nox_test_view_new(p);
    const long before = lines(p);

    // Dragged but released inside the module itself: no search, nothing connected.
    jbpatcher_mousedown(src, v, 8, 50, 0);
    jbpatcher_mousedrag(src, v, 20, 30, 0);
    jbpatcher_mouseup(src, v, 20, 30, 0);
    EXPECT_EQ(lines(p), before);

    // An earlier drag found a, which is then freed; a press and release without movement must
    // not connect to it.
    jbpatcher_mousedown(src, v, 8, 50, 0);
    jbpatcher_mousedrag(src, v, 210, 10, 0);
    ASSERT_EQ(jbpatcher_module_nearest(nullptr), a);
    jbpatcher_module_find_nearest(src, v, 210, 10);
    // Freeing a while it is the nearest must clear the stored nearest module, as the next line
    // checks.
    object_free(a);
    EXPECT_EQ(jbpatcher_module_nearest(nullptr), nullptr) << "a freed module is forgotten";
    jbpatcher_mouseup(src, v, 210, 10, 0);
    // A press and release with no drag in between must not reuse a stale nearest module; the line
    // count stays unchanged.
    jbpatcher_mousedown(src, v, 8, 50, 0);
    jbpatcher_mouseup(src, v, 8, 50, 0);
    EXPECT_EQ(lines(p), before);
    nox_test_view_free(p, v);
}

TEST_F(BPatcherViewsTest, ExpandBoxOnlyWithAnEditorPanel)
{
    t_jpatcher *p = patcher(std::string(R"({"patcher":{"boxes":[)") + module_json("plain", 0, {}, {}) + "," +
                            module_json("withpanel", 200, {}, {}, true) + "]}}");
    t_jbpatcher *plain = box(p, "plain"), *wp = box(p, "withpanel");
    ASSERT_TRUE(plain && wp);
    // haspanel follows from the presence of a box named editorpanel inside the module.
    EXPECT_EQ(plain->j_module.haspanel, 0);
    EXPECT_EQ(wp->j_module.haspanel, 1);
    t_object *v = nox_test_view_new(p);
    // The expand box is at (w - 30, 3), 12 by 12.
    jbpatcher_mousedown(plain, v, 75, 8, 0);
    jbpatcher_mouseup(plain, v, 75, 8, 0);
    EXPECT_EQ(plain->j_module.expanded, 0);
    jbpatcher_mousedown(wp, v, 75, 8, 0);
    jbpatcher_mouseup(wp, v, 75, 8, 0);
    // Only the module with a panel expands, and expanding makes its panel view.
    EXPECT_EQ(wp->j_module.expanded, 1);
    EXPECT_NE(wp->j_module.panel, nullptr) << "the panel view is made by name";
    // Freeing the module closes its panel first (checked under the address sanitizer).
    object_free(wp);
    nox_test_view_free(p, v);
}

TEST_F(BPatcherViewsTest, HeaderBandMovesTheModule)
{
    t_jpatcher *p = patcher(std::string(R"({"patcher":{"boxes":[)") + module_json("m", 0, {}, {}) + "]}}");
    t_jbpatcher *m = box(p, "m");
    t_object *v = nox_test_view_new(p);
    // (20, 5) lies in the 18-high header band and away from the close and expand boxes, so the
    // press starts a move.
    jbpatcher_mousedown(m, v, 20, 5, 0);
    // A drag of (10, 10) in box coordinates moves the rect from (0, 100) to (10, 110).
    jbpatcher_mousedrag(m, v, 30, 15, 0);
    EXPECT_EQ(m->j_box.b_patching_rect.x, 10.);
    EXPECT_EQ(m->j_box.b_patching_rect.y, 110.);
    jbpatcher_mouseup(m, v, 30, 15, 0); // in box coordinates, now 10 further
    // The release at the same box point moves x by another 10, to 20, and clears the moving flag.
    EXPECT_EQ(m->j_box.b_patching_rect.x, 20.);
    EXPECT_EQ(m->j_module.moving, 0);
    nox_test_view_free(p, v);
}

} // namespace

}  // namespace jbpatcher_views_test
