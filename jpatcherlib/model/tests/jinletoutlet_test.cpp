// Inlet and outlet boxes (numbering by position, messages through the holding box, freeing, old
// text, drawing plan, parent opening) and the assistance texts of inlets and outlets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatchline.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

// Every test builds its own parent patcher, freed in TearDown; subpatchers, ports and counters are
// made inside it by the tests themselves.
class InletOutletTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        // c_qnew runs only while "#N" has nothing bound to it, so setting up a later test does not
        // run it again; the comlet handler installed next serves the old-text test.
        if (!gensym("#N")->thing)
            c_qnew();
        jinletoutlet_install_comlet();
        nox_test_inout_classes_init();
        parent = nox_test_patcher_new();
    }
    void TearDown() override
    {
        if (parent)
            object_free(parent);
    }

    // Makes an inlet or outlet box 25 by 25 at (x, 10); numbering goes by x alone, so tests choose
    // x to set the order. more is appended to the attribute text and must start with a space, as "
    // @comment hello".
    t_jbox *port_box(t_jpatcher *p, const char *cls, double x, const char *more = "")
    {
        std::string text = "@patching_rect " + std::to_string(x) + " 10. 25. 25." + more;
        return nox_test_box_new(p, cls, text.c_str());
    }

    t_jpatcher *parent = nullptr;
};

// The object the test view was last asked to tinge; a tinge with other than one atom records null.
t_object *g_tinged = nullptr;
void *tinge_view_tinge(t_object *, long count, t_atom *atoms, void *, long, long)
{
    g_tinged = count == 1 ? static_cast<t_object *>(atom_getobj(atoms)) : nullptr;
    return nullptr;
}

long number_of(t_jbox *b)
{
    // Picks the outlet or inlet index function by class name, so one helper reports the number of
    // either kind of port box.
    return object_classname(b) == gensym("outlet") ? joutlet_getindex(reinterpret_cast<t_joutlet *>(b))
                                                   : jinlet_getindex(reinterpret_cast<t_jinlet *>(b));
}


// binbuf_text takes the text through a pointer's address, so the string is first copied into a
// kernel pointer, freed after parsing; the length passed leaves out the terminator.
t_binbuf *text_of(const char *s)
{
    t_binbuf *b = binbuf_new();
    char *t = static_cast<char *>(sysmem_newptr(static_cast<long>(std::strlen(s)) + 1));
    std::strcpy(t, s);
    binbuf_text(b, &t, static_cast<long>(std::strlen(s)));
    sysmem_freeptr(t);
    return b;
}

} // namespace

// Inlets at x 200, 50 and 100 are numbered by rising x: b at 50 is 1, c at 100 is 2, a at 200 is
// 3.
TEST_F(InletOutletTest, InletBoxesNumberByPositionAndFollowMoves)
{
    t_jpatcher *sub = nullptr;
    t_jbox *holder = nox_test_subpatcherbox_new(parent, 10, 10, &sub);
    ASSERT_TRUE(holder && sub);
    ASSERT_EQ(sub->p_box, &holder->b_ob);
    t_jbox *a = port_box(sub, "inlet", 200);
    t_jbox *b = port_box(sub, "inlet", 50);
    t_jbox *c = port_box(sub, "inlet", 100);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(inlet_count(&holder->b_ob), 4); // the box itself counts as inlet 0 for the kernel
    EXPECT_EQ(number_of(b), 1);
    EXPECT_EQ(number_of(c), 2);
    EXPECT_EQ(number_of(a), 3);

    // A box made before its patcher is placed into a box registers when it is placed.
    t_jpatcher *sub2 = nox_test_patcher_new();
    // Outlets made in a patcher not yet held by a box report 0; once held they are numbered by x,
    // late2 at 30 first and late1 at 90 second.
    t_jbox *late1 = port_box(sub2, "outlet", 90);
    t_jbox *late2 = port_box(sub2, "outlet", 30);
    EXPECT_EQ(number_of(late1), 0);
    t_jbox *holder2 = nox_test_holder_new(parent, 100, 100);
    nox_test_holder_hold(holder2, &sub2->p_ob);
    EXPECT_EQ(number_of(late2), 1);
    EXPECT_EQ(number_of(late1), 2);
    EXPECT_EQ(outlet_count(&holder2->b_ob), 2);

    // Moving the rightmost to the far left renumbers all three and repaints the peers.
    jbox_setrect(a, ps_patching_rect, 0, 10, 25, 25);
    EXPECT_EQ(number_of(a), 1);
    EXPECT_EQ(number_of(b), 2);
    EXPECT_EQ(number_of(c), 3);
    EXPECT_EQ(b->b_spooled, 2);
    EXPECT_EQ(c->b_spooled, 2);

    // A box moved onto another's x goes before it.
    jbox_setrect(c, ps_patching_rect, 0, 10, 25, 25);
    EXPECT_EQ(number_of(c), 1);
    EXPECT_EQ(number_of(a), 2);
}

TEST_F(InletOutletTest, MessagesPassThroughTheHoldingBox)
{
    t_jpatcher *sub = nullptr;
    t_jbox *holder = nox_test_subpatcherbox_new(parent, 10, 10, &sub);
    t_jbox *right = port_box(sub, "inlet", 200);
    t_jbox *left = port_box(sub, "inlet", 50);
    t_jbox *out = port_box(sub, "outlet", 80);
    ASSERT_TRUE(right && left && out);

    nox_test::OutletRecorder fromleft(&left->b_ob), fromright(&right->b_ob), fromholder(&holder->b_ob);
    // The holding box's second inlet (its chain's second record) leads out of the inlet box numbered 2.
    auto *second = static_cast<t_inlet *>(inlet_nth(&holder->b_ob, 2));
    ASSERT_TRUE(second);
    inlet_int(second, 5);
    EXPECT_TRUE(fromleft.take().empty());
    EXPECT_EQ(fromright.take(), std::vector<std::string>({"0: 5"}));

    // What enters the outlet box leaves through the holding box's outlet.
    auto *in = static_cast<t_inlet *>(inlet_nth(&out->b_ob, 1));
    ASSERT_TRUE(in);
    inlet_anything(in, gensym("foo"), 0, nullptr);
    EXPECT_EQ(fromholder.take(), std::vector<std::string>({"0: foo"}));
}

TEST_F(InletOutletTest, FreeingAnInletBoxFreesItsOutsideCordsAndRelaysTheInlets)
{
    t_jpatcher *sub = nullptr;
    t_jbox *holder = nox_test_subpatcherbox_new(parent, 100, 100, &sub);
    t_jbox *first = port_box(sub, "inlet", 10);
    t_jbox *second = port_box(sub, "inlet", 60);
    t_jbox *src = nox_test_counterbox_new(parent, 10, 10);
    // The counter's outlets 0 and 1 go to the holder's ports 0 and 1, that is into first and
    // second; the newest line, into second, is the one expected to survive.
    ASSERT_EQ(jpatcher_connectobj(parent, src, 0, holder, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(parent, src, 1, holder, 1, nullptr, 0, 0), 0);
    auto *kept = reinterpret_cast<t_jpatchline *>(parent->p_newestline);
    ASSERT_EQ(linklist_getsize(parent->p_lines), 2);

    // Freeing first takes its cord; second becomes number 1, and both the holder's and the
    // subpatcher's kernel inlet counts drop from 3 to 2.
    object_free(first);
    EXPECT_EQ(linklist_getsize(parent->p_lines), 1);
    EXPECT_EQ(linklist_getindex(parent->p_lines, 0), kept);
    EXPECT_EQ(kept->inletnum, 0); // the cord stays on its inlet, now the first
    EXPECT_EQ(number_of(second), 1);
    EXPECT_EQ(inlet_count(&holder->b_ob), 2);
    EXPECT_EQ(inlet_count(&sub->p_ob), 2);
}

TEST_F(InletOutletTest, MovingAnInletBoxKeepsTheOutsideCordsOnTheirInlets)
{
    t_jpatcher *sub = nullptr;
    t_jbox *holder = nox_test_subpatcherbox_new(parent, 100, 100, &sub);
    t_jbox *a = port_box(sub, "inlet", 10);
    t_jbox *b = port_box(sub, "inlet", 60);
    t_jbox *src = nox_test_counterbox_new(parent, 10, 10);
    // Port 1 is b, at x 60 the second inlet box.
    ASSERT_EQ(jpatcher_connectobj(parent, src, 0, holder, 1, nullptr, 0, 0), 0); // into b
    auto *cord = reinterpret_cast<t_jpatchline *>(parent->p_newestline);
    nox_test::OutletRecorder froma(&a->b_ob), fromb(&b->b_ob);

    // Moved to x 0, b becomes number 1 and the cord's inlet number follows it to 0, so the 3 sent
    // from outlet 0 still arrives at b and not at a.
    jbox_setrect(b, ps_patching_rect, 0, 10, 25, 25);
    EXPECT_EQ(cord->inletnum, 0);
    outlet_int(outlet_nth(jbox_getobject(src), 0), 3);
    EXPECT_TRUE(froma.take().empty());
    EXPECT_EQ(fromb.take(), std::vector<std::string>({"0: 3"}));
}

TEST_F(InletOutletTest, TopLevelBoxHasNumberZeroAndIgnoresDoubleClick)
{
    // Outside any holding box an inlet box has number 0.
    t_jbox *b = port_box(parent, "inlet", 10);
    ASSERT_TRUE(b);
    EXPECT_EQ(number_of(b), 0);
    t_object *view = nox_test_view_new(parent);
    // The first take drains what the view collected before, so the second shows only what the
    // double click caused.
    nox_test_view_take(view);
    object_method(b, gensym("dblclick"));
    EXPECT_TRUE(nox_test_view_take(view).empty());
    t_jinlet_paintplan plan;
    // At top level the paint plan draws no number.
    jinletoutlet_paintplan(b, nullptr, &plan);
    EXPECT_STREQ(plan.number, "");
    nox_test_view_free(parent, view);
    // Freed at top level, the patcher's inlet goes with it.
    EXPECT_EQ(inlet_count(&parent->p_ob), 2);
    object_free(b);
    EXPECT_EQ(inlet_count(&parent->p_ob), 1);
}

TEST_F(InletOutletTest, PaintPlanDrawsTheNumberOnlyWhenWideEnough)
{
    t_jpatcher *sub = nullptr;
    nox_test_subpatcherbox_new(parent, 10, 10, &sub);
    struct Case {
        const char *cls;
        double width;
        const char *number;
    };
    // Each box is made and freed inside the loop, so it is the subpatcher's only port and numbered
    // 1; the number is drawn at width 14 but not at 13.
    const Case cases[] = {{"inlet", 25, "1"}, {"inlet", 14, "1"}, {"inlet", 13, ""}, {"outlet", 20, "1"}};
    for (const Case &k : cases) {
        std::string text = "@patching_rect 10. 10. " + std::to_string(k.width) + " 25.";
        t_jbox *b = nox_test_box_new(sub, k.cls, text.c_str());
        ASSERT_TRUE(b) << k.cls;
        t_jinlet_paintplan plan;
        jinletoutlet_paintplan(b, nullptr, &plan);
        EXPECT_STREQ(plan.number, k.number) << k.cls << " " << k.width;
        // The font size is 0.45 of the width: 25 gives 11.25, 14 gives 6.3.
        EXPECT_DOUBLE_EQ(plan.fontsize, 0.45 * k.width);
        if (!std::strcmp(k.cls, "outlet")) {
            // An outlet's stem starts halfway down the 25-high box, at 12.5, and its text
            // background matches its inner colour; an inlet's stem starts at 0.
            EXPECT_DOUBLE_EQ(plan.stem.y, 0.5 * 25);
            EXPECT_DOUBLE_EQ(plan.innercolor.green, 0.4549019607843137);
            EXPECT_DOUBLE_EQ(plan.textbackground.green, plan.innercolor.green);
        } else {
            EXPECT_DOUBLE_EQ(plan.stem.y, 0);
            EXPECT_DOUBLE_EQ(plan.textbackground.red, 0.6431372549019608);
        }
        object_free(b);
    }
}

TEST_F(InletOutletTest, NewNumberAtPaintRedrawsThePeers)
{
    t_jpatcher *sub = nullptr;
    nox_test_subpatcherbox_new(parent, 10, 10, &sub);
    t_jbox *a = port_box(sub, "inlet", 100);
    t_jbox *b = port_box(sub, "inlet", 200);
    t_jbox *o = port_box(sub, "outlet", 10);
    t_jinlet_paintplan plan;
    // The first paint records the current number, which is why it comes before the spooled marks
    // are cleared.
    jinletoutlet_paintplan(a, nullptr, &plan);
    a->b_spooled = b->b_spooled = o->b_spooled = 0;
    jinletoutlet_paintplan(a, nullptr, &plan); // same number: nothing
    EXPECT_EQ(b->b_spooled, 0);
    // Moving b to x 0 makes a number 2; the marks are cleared after the move so only the paint's
    // effect is counted.
    jbox_setrect(b, ps_patching_rect, 0, 10, 25, 25);
    a->b_spooled = b->b_spooled = o->b_spooled = 0;
    jinletoutlet_paintplan(a, nullptr, &plan); // now number 2
    EXPECT_STREQ(plan.number, "2");
    // The new number marks the inlet peer b with 2, while the outlet o stays unmarked.
    EXPECT_EQ(b->b_spooled, 2);
    EXPECT_EQ(o->b_spooled, 0); // an outlet box is no peer of an inlet box
}

TEST_F(InletOutletTest, DoubleClickOpensTheParentAndTingesTheHolder)
{
    t_jpatcher *sub = nullptr;
    t_jbox *holder = nox_test_subpatcherbox_new(parent, 10, 10, &sub);
    t_jbox *b = port_box(sub, "outlet", 10);
    // The test view class is registered once by name and reused if already there.
    t_noxclass *c = class_findbyname(_sym_nobox, gensym("nox_testtingeview"));
    if (!c) {
        c = class_new("nox_testtingeview", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(tinge_view_tinge), "tinge", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    // A view of the parent is linked so that double-clicking a port box inside the subpatcher
    // reaches it, and the holding box is what it is asked to tinge.
    t_object *view = static_cast<t_object *>(object_alloc(c));
    jpatcher_linkview(parent, view);
    object_method(b, gensym("mousedoubleclick"));
    EXPECT_EQ(g_tinged, &holder->b_ob);
    // The view is unlinked from the patcher before it is freed.
    jpatcher_unlinkview(parent, view);
    object_free(view);
}

TEST_F(InletOutletTest, CommentAndAssistance)
{
    struct Case {
        const char *cls;
        const char *comment;
        const char *expected;
    };
    // With an empty comment the kind-1 query gives a fixed text per class; with one, the comment
    // comes back inside double quotes.
    const Case cases[] = {
        {"inlet", "", "Outputs Incoming Messages to Patcher"},
        {"outlet", "", "Sends Messages Out Patcher's Outlet"},
        {"inlet", "freq", "\"freq\""},
        {"outlet", "left signal", "\"left signal\""},
    };
    for (const Case &k : cases) {
        t_jbox *b = port_box(parent, k.cls, 10);
        ASSERT_TRUE(b);
        object_attr_setsym(b, gensym("comment"), gensym(k.comment));
        EXPECT_EQ(object_attr_getsym(b, gensym("comment")), gensym(k.comment));
        char text[ASSIST_STRING_MAXSIZE];
        object_method(b, gensym("assist"), b, reinterpret_cast<void *>(1), nullptr, text);
        EXPECT_STREQ(text, k.expected) << k.cls << " " << k.comment;
        object_free(b);
    }
    // A long comment is cut to the buffer, closing quote included.
    t_jbox *b = port_box(parent, "inlet", 10);
    // A 700-character comment in quotes overflows ASSIST_STRING_MAXSIZE, so the text is cut to one
    // less than that, with the closing quote as the last character; the guard bytes after the
    // buffer stay 'G', so nothing is written past it.
    std::string big(700, 'x');
    object_attr_setsym(b, gensym("comment"), gensym(big.c_str()));
    struct {
        char text[ASSIST_STRING_MAXSIZE];
        char guard[16];
    } buf;
    std::memset(buf.guard, 'G', sizeof buf.guard);
    object_method(b, gensym("assist"), b, reinterpret_cast<void *>(1), nullptr, buf.text);
    EXPECT_EQ(std::strlen(buf.text), ASSIST_STRING_MAXSIZE - 1u);
    EXPECT_EQ(buf.text[ASSIST_STRING_MAXSIZE - 2], '"');
    EXPECT_EQ(buf.guard[0], 'G');
    object_free(b);
}

TEST_F(InletOutletTest, SavesItsCommentAndReadsItBack)
{
    t_jbox *b = port_box(parent, "outlet", 10, " @comment hello");
    ASSERT_TRUE(b);
    EXPECT_EQ(object_attr_getsym(b, gensym("comment")), gensym("hello"));
    t_dictionary *d = dictionary_new();
    // The comment is saved under "comment", and no "outlet" key appears for the port itself.
    jbox_appendtodictionary(b, d);
    std::string json = nox_test_json(d);
    EXPECT_NE(json.find("\"comment\" : \"hello\""), std::string::npos) << json;
    EXPECT_EQ(json.find("\"outlet\" :"), std::string::npos) << json; // the port itself is never saved
    object_free(d);
    object_free(b);
}

TEST_F(InletOutletTest, OldTextCommentAndInletLine)
{
    // The "#N comlet" line leaves "a b" pending and the next "#P inlet" line takes it as its
    // comment, after which nothing is pending; its three numbers give x, y and one size used for
    // both width and height.
    t_binbuf *text = text_of("#N comlet a b; #P inlet 40 30 15;");
    ASSERT_EQ(jpatcher_pastefrombinbuf(parent, text, 0), NOX_ERR_NONE);
    object_free(text);
    auto *b = jpatcher_getfirstobject(parent);
    ASSERT_TRUE(b);
    EXPECT_EQ(object_classname(b), gensym("inlet"));
    EXPECT_EQ(b->b_patching_rect.x, 40);
    EXPECT_EQ(b->b_patching_rect.y, 30);
    EXPECT_EQ(b->b_patching_rect.width, 15);
    EXPECT_EQ(b->b_patching_rect.height, 15);
    EXPECT_EQ(object_attr_getsym(b, gensym("comment")), gensym("a b"));
    EXPECT_EQ(jinletoutlet_comletbuffer(), nullptr);

    // Without a pending comment the next line gets none.
    text = text_of("#P outlet 10 20 18;");
    ASSERT_EQ(jpatcher_pastefrombinbuf(parent, text, 0), NOX_ERR_NONE);
    object_free(text);
    b = jpatcher_getfirstobject(parent);
    EXPECT_EQ(object_classname(b), gensym("outlet"));
    EXPECT_EQ(object_attr_getsym(b, gensym("comment")), gensym(""));
    EXPECT_EQ(b->b_patching_rect.height, 18);
}

// ---- assistance texts ----

namespace {

// The smallest object that can answer assist and inletinfo.
struct Helper {
    t_object ob;
};
// The text helper_assist hands back; the test that sets it resets it to "" at its end.
const char *g_helper_text = "";

// Copies at most one less than the buffer size and always terminates.
void helper_assist(Helper *, void *, long, long, char *text) { strncpy(text, g_helper_text, ASSIST_STRING_MAXSIZE - 1); text[ASSIST_STRING_MAXSIZE - 1] = 0; }
// Writes info byte 0 for index 0 and 1 for any other, whatever the kind.
void helper_inletinfo(Helper *, void *, long index, char *info) { info[0] = static_cast<char>(index == 0 ? 0 : 1); }

// The helper class is registered once by name and reused if already there.
t_object *helper_new()
{
    t_noxclass *c = class_findbyname(_sym_nobox, gensym("assisthelper"));
    if (!c) {
        c = class_new("assisthelper", nullptr, nullptr, sizeof(Helper), nullptr, 0);
        class_addmethod(c, nox_kernel_internal::as_method(helper_assist), "assist", atomtype_private, 0);
        class_addmethod(c, nox_kernel_internal::as_method(helper_inletinfo), "inletinfo", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// Fills both buffers with '?' and terminates them, so text the query leaves alone shows as
// question marks; info, when asked for, gets a copy of the info buffer.
std::string assist(t_jbox *b, long kind, long index, std::string *info = nullptr)
{
    char text[ASSIST_STRING_MAXSIZE];
    char inf[ASSIST_STRING_MAXSIZE];
    std::memset(text, '?', sizeof text);
    text[sizeof text - 1] = 0;
    std::memset(inf, '?', sizeof inf);
    inf[sizeof inf - 1] = 0;
    assist_getstring(b, kind, index, text, inf);
    if (info)
        *info = inf;
    return text;
}

} // namespace

TEST_F(InletOutletTest, AssistanceBuiltFromTheBox)
{
    t_jbox *plain = nox_test_counterbox_new(parent, 10, 10);
    // The same counter class given the scripting name c1, which appears in parentheses after the
    // class name.
    t_jbox *named = nox_test_counterbox_new(parent, 10, 60, "c1");
    struct Case {
        t_jbox *box;
        long kind;
        long index;
        const char *expected;
    };
    // Kind 1 is inlets and 2 outlets, numbered from 1 in the text; the accepted types follow in
    // parentheses, a port with none keeps a trailing space, and kind 3 gives an empty string.
    const Case cases[] = {
        {plain, 1, 0, "counter inlet 1 (bang,int,float,list...)"},
        {plain, 1, 1, "counter inlet 2 (int)"},
        {named, 1, 1, "counter (c1) inlet 2 (int)"},
        {plain, 1, 2, "counter inlet 3 "},
        {plain, 2, 0, "counter outlet 1 (int)"},
        {named, 2, 1, "counter (c1) outlet 2 "},
        {plain, 3, 0, ""},
    };
    for (const Case &k : cases) {
        std::string info;
        EXPECT_EQ(assist(k.box, k.kind, k.index, &info), k.expected) << k.kind << " " << k.index;
        // The info buffer is emptied for every case.
        EXPECT_EQ(info, "");
    }

    // A box holding nothing gets nothing written.
    t_jbox *empty = nox_test_holder_new(parent, 300, 10);
    char text[ASSIST_STRING_MAXSIZE] = "untouched";
    char info[ASSIST_STRING_MAXSIZE] = "untouched";
    assist_getstring(empty, 1, 0, text, info);
    EXPECT_STREQ(text, "untouched");
    EXPECT_STREQ(info, "untouched");
}

TEST_F(InletOutletTest, AssistanceFromTheObjectsOwnMethod)
{
    t_jbox *b = nox_test_holder_new(parent, 10, 10, "h1");
    nox_test_holder_hold(b, helper_new());
    g_helper_text = "does things";
    // The prefix comes from the description and the scripting name.
    std::string info = "x";
    // The prefix is the class name, the scripting name in parentheses and a colon; info gets the
    // helper's byte 1 for index 1, and the outlet query gives the same text.
    EXPECT_EQ(assist(b, 1, 1, &info), "assisthelper (h1): does things");
    EXPECT_EQ(info, "\x01");
    EXPECT_EQ(assist(b, 2, 0, &info), "assisthelper (h1): does things");

    // The object's full text after a prefix is cut at the caller's 512 bytes.
    std::string big(ASSIST_STRING_MAXSIZE - 1, 'y');
    g_helper_text = big.c_str();
    struct {
        char text[ASSIST_STRING_MAXSIZE];
        char guard[16];
    } out;
    char inf[ASSIST_STRING_MAXSIZE];
    std::memset(out.guard, 'G', sizeof out.guard);
    assist_getstring(b, 1, 0, out.text, inf);
    EXPECT_EQ(std::strlen(out.text), ASSIST_STRING_MAXSIZE - 1u);
    EXPECT_EQ(std::string(out.text).rfind("assisthelper (h1): yyy", 0), 0u);
    EXPECT_EQ(out.guard[0], 'G');
    g_helper_text = "";
}

// The same through an object box "p": the subpatcher it makes takes the inlet and outlet boxes.
TEST_F(InletOutletTest, ObjectBoxSubpatcherTakesItsInletsFromTheBoxesInside)
{
    // A newobj box with the text "p sub" makes a subpatcher held by that box.
    t_dictionary *d = dictionary_fromtext("@noxclass newobj @text \"p sub\" @patching_rect 10. 10. 60. 20.");
    auto *holder = reinterpret_cast<t_jbox *>(newobject_fromdictionary(&parent->p_ob, d));
    object_free(d);
    ASSERT_TRUE(holder);
    auto *sub = reinterpret_cast<t_jpatcher *>(jbox_getobject(holder));
    ASSERT_TRUE(sub && ispatcher(&sub->p_ob));
    ASSERT_EQ(sub->p_box, &holder->b_ob);
    t_jbox *a = port_box(sub, "inlet", 200);
    t_jbox *b = port_box(sub, "inlet", 50);
    t_jbox *c = port_box(sub, "inlet", 100);
    t_jbox *o = port_box(sub, "outlet", 10);
    // jbox_numinlets counts only the ports, 3, unlike inlet_count, which adds the holder's own
    // inlet.
    EXPECT_EQ(jbox_numinlets(holder), 3);
    EXPECT_EQ(jbox_numoutlets(holder), 1);
    EXPECT_EQ(number_of(b), 1);
    EXPECT_EQ(number_of(c), 2);
    EXPECT_EQ(number_of(a), 3);

    nox_test::OutletRecorder fromc(&c->b_ob), fromholder(&holder->b_ob);
    // jbox_getinlet counts ports from 0, so index 1 is the inlet box numbered 2, c at x 100.
    inlet_int(static_cast<t_inlet *>(jbox_getinlet(holder, 1)), 9);
    EXPECT_EQ(fromc.take(), std::vector<std::string>({"0: 9"}));
    inlet_anything(static_cast<t_inlet *>(inlet_nth(&o->b_ob, 1)), gensym("out"), 0, nullptr);
    EXPECT_EQ(fromholder.take(), std::vector<std::string>({"0: out"}));

    // Freeing the object box takes the subpatcher and its ports with it.
    object_free(holder);
    EXPECT_EQ(jpatcher_getcount(parent), 0);
}

// Placing a patcher into a box leaves the subpatchers of its own object boxes in their boxes.
TEST_F(InletOutletTest, NestedSubpatcherKeepsItsBoxWhenTheOuterIsPlaced)
{
    t_jpatcher *outer = nox_test_patcher_new();
    t_dictionary *d = dictionary_fromtext("@noxclass newobj @text \"p inner\" @patching_rect 10. 10. 60. 20.");
    auto *innerbox = reinterpret_cast<t_jbox *>(newobject_fromdictionary(&outer->p_ob, d));
    object_free(d);
    ASSERT_TRUE(innerbox);
    auto *inner = reinterpret_cast<t_jpatcher *>(jbox_getobject(innerbox));
    ASSERT_EQ(inner->p_box, &innerbox->b_ob);
    t_jbox *port = port_box(inner, "inlet", 10);
    // The console is cleared so only messages from placing outer are checked.
    nox_test_console_clear();
    t_jbox *holder = nox_test_holder_new(parent, 10, 10);
    // Holding outer sets outer's box and leaves inner's alone; the port stays number 1 within
    // inner, and the holder has no inlets because the port belongs to inner.
    nox_test_holder_hold(holder, &outer->p_ob);
    EXPECT_EQ(outer->p_box, &holder->b_ob);
    EXPECT_EQ(inner->p_box, &innerbox->b_ob);
    EXPECT_FALSE(nox_test_console_contains("already in a box"));
    EXPECT_EQ(number_of(port), 1);
    EXPECT_EQ(jbox_numinlets(holder), 0);
}

// The box holding a subpatcher shows, for each inlet and outlet, the comment of the inlet or
// outlet box inside that made it (through the patcher's own "assist"); nothing without one.
TEST_F(InletOutletTest, HoldingBoxShowsTheCommentsOfThePortBoxesInside)
{
    t_dictionary *d = dictionary_fromtext("@noxclass newobj @text \"p sub\" @patching_rect 10. 10. 60. 20.");
    auto *holder = reinterpret_cast<t_jbox *>(newobject_fromdictionary(&parent->p_ob, d));
    object_free(d);
    ASSERT_TRUE(holder);
    auto *sub = reinterpret_cast<t_jpatcher *>(jbox_getobject(holder));
    // Ports at 200 and 50 and the outlet get comments; the inlet at 100, numbered 2, gets none.
    port_box(sub, "inlet", 200, " @comment \"right in\"");
    port_box(sub, "inlet", 50, " @comment \"left in\"");
    port_box(sub, "inlet", 100);
    port_box(sub, "outlet", 10, " @comment result");
    ASSERT_EQ(jbox_numinlets(holder), 3);
    // The uncommented port's text holds no quote and serves as the shared prefix: each other
    // port's text is this prefix plus its comment, outlets included, and the out-of-range outlet 5
    // and inlet 9 give the prefix alone.
    const std::string bare = assist(holder, 1, 1); // the middle inlet's box has no comment
    EXPECT_EQ(bare.find('"'), std::string::npos) << bare;
    const struct {
        long kind, index;
        const char *comment;
    } cases[] = {{1, 0, "left in"}, {1, 2, "right in"}, {2, 0, "result"}, {2, 5, ""}, {1, 9, ""}};
    for (const auto &k : cases)
        EXPECT_EQ(assist(holder, k.kind, k.index), bare + k.comment) << k.kind << " " << k.index;
    object_free(holder);
}
