// The controller's undoable edits of boxes, cords and attributes: geometry (moves folding into a
// gesture, lining up, distributing, avoiding collisions), making, deleting, replacing and retyping
// boxes and the new-box step, cords and bend points, attributes and the drawing order, and a
// scripted session undone to the start and redone to the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/prototype.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_editutil.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jundo.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace jpatchercontroller_edits_test {

// Runs the patcher controller's editing calls on patchers loaded from JSON text built by small
// string helpers. It then checks the box rects, drawing order, cords, attributes and the undo
// stack that result. Each test loads a patcher through the Edits fixture, which holds the patcher,
// its controller and any views it made, and frees them in TearDown. Edits go either through the
// controller's C calls or through a handler called directly, which hands back the handler's own
// error code. Results are read back as id lists, cord strings, undo record selectors and a sorted
// JSON dump, and the dump is compared before an edit and after its undo.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

using Strings = std::vector<std::string>;
// Interns a C string as a symbol; selectors, attribute names and box ids in these tests pass
// through it.
t_symbol *S(const char *s) { return gensym(s); }

// An object class for object boxes: one inlet (itself), one outlet.
struct EditObj {
    t_object ob;
};
// Shared constructor for both edit classes: it allocates from the box class named by the creation
// symbol, so edit_one and edit_two differ only by name, and a retype can be checked by class name
// alone.
void *editobj_new(t_symbol *s, long, t_atom *)
{
    auto *x = static_cast<EditObj *>(object_alloc(class_findbyname(_sym_box, s)));
    // A failed allocation is returned as null and gets no outlet.
    if (x)
        outlet_new(x, nullptr);
    return x;
}
void edit_classes_init()
{
    for (const char *name : {"edit_one", "edit_two"}) {
        // SetUp calls this before every test, so a name already registered is skipped rather than
        // registered again.
        if (class_findbyname(_sym_box, S(name)))
            continue;
        // Both names share editobj_new and the EditObj size; atomtype_gimme hands the creation
        // symbol to the constructor.
        t_noxclass *c = class_new(name, M(editobj_new), nullptr, sizeof(EditObj), nullptr, atomtype_gimme, 0);
        class_register(_sym_box, c);
    }
}

// Builds one testcordbox dictionary text with the given id and patching_rect, width and height
// defaulting to 10; more, when not empty, is spliced in as extra members, as in box("a", 0, 0, 60,
// 20, R"("numoutlets":2)").
std::string box(const std::string &id, double x, double y, double w = 10., double h = 10., const std::string &more = "")
{
    char r[128];
    // %g keeps whole numbers short, so box("a", 10, 10) gives [10,10,10,10].
    std::snprintf(r, sizeof(r), "[%g,%g,%g,%g]", x, y, w, h);
    return R"({"box":{"noxclass":"testcordbox","id":")" + id + R"(","patching_rect":)" + r +
           (more.empty() ? "" : "," + more) + "}}";
}

// Builds one patchline text; cord("a", 0, "b", 1) joins outlet 0 of box a to inlet 1 of box b.
std::string cord(const std::string &src, long out, const std::string &dst, long in)
{
    return R"({"patchline":{"source":[")" + src + "\"," + std::to_string(out) + R"(],"destination":[")" + dst +
           "\"," + std::to_string(in) + "]}}";
}

// Wraps box and line texts into one patcher text with a fixed 600 by 400 rect, putting a comma
// only between items.
std::string patcher(const Strings &boxes, const Strings &lines = {})
{
    std::string s = R"({"patcher":{"rect":[0,0,600,400],"boxes":[)";
    for (size_t i = 0; i < boxes.size(); i++)
        s += (i ? "," : "") + boxes[i];
    s += R"(],"lines":[)";
    for (size_t i = 0; i < lines.size(); i++)
        s += (i ? "," : "") + lines[i];
    return s + "]}}";
}

// Besides the views, p is the only thing TearDown frees, so a test that frees p itself either sets
// it to null or loads again at once.
class Edits : public ::testing::Test {
protected:
    t_jpatcher *p = nullptr;
    t_jpatchercontroller *c = nullptr;
    std::vector<t_object *> views;

    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        nox_test_patcherview_init();
        if (!class_getifloaded(_sym_nobox, S("textfield")))
            nox_test_textfield_init();
        edit_classes_init();
        // Clearing the console last lets a test look for its own console lines, as the debugger
        // test does.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Views are freed before the patcher they were made for.
        for (t_object *v : views)
            object_free(v);
        if (p)
            object_free(p);
    }
    void load(const Strings &boxes, const Strings &lines = {})
    {
        // ASSERT_TRUE in this helper returns from load only, so a test goes on past a failed load
        // with p or c left null.
        p = nox_test_patcher_fromjson(patcher(boxes, lines).c_str());
        ASSERT_TRUE(p);
        c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
        ASSERT_TRUE(c);
    }
    // A view of the patcher showing (0, 0, 400, 300), set as the controller's view.
    t_object *view()
    {
        t_atom a;
        atom_setobj(&a, p);
        // The view is made with the patcher as its one argument, then given a 400 by 300 rect at
        // the origin, which the paste and scroll tests measure against.
        auto *v = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 1, &a));
        double r[4] = {0., 0., 400., 300.};
        t_atom av[4];
        for (int i = 0; i < 4; i++)
            atom_setfloat(av + i, r[i]);
        object_attr_setvalueof(v, S("rect"), 4, av);
        views.push_back(v);
        jpatchercontroller_setpatcherview(c, v);
        // Taking the view's log here drops what making and attaching the view produced, so later
        // takes hold only what the tests' own edits caused.
        nox_test_view_take(v);
        return v;
    }
    t_jbox *B(const char *id) { return jpatcher_getboxfromid(p, S(id)); }
    // Wraps any pointer as an object atom, the form the controller's box, cord and dictionary
    // lists take.
    static t_atom A(void *o)
    {
        t_atom a;
        atom_setobj(&a, o);
        return a;
    }
    // Makes an atom list of the named boxes in the given order; an unknown id gives a null object
    // atom.
    std::vector<t_atom> boxes(std::initializer_list<const char *> ids)
    {
        std::vector<t_atom> v;
        for (const char *id : ids)
            v.push_back(A(B(id)));
        return v;
    }
    t_rect rect(const char *id)
    {
        // Preset to -1 so a box without a readable patching_rect shows up as -1 and fails the
        // comparisons.
        t_rect r = {-1, -1, -1, -1};
        jbox_get_rect_for_sym(B(id), S("patching_rect"), &r);
        return r;
    }
    double X(const char *id) { return rect(id).x; }
    double Y(const char *id) { return rect(id).y; }
    // Box ids from the back to the front. A patcher read from a dictionary lists its boxes front
    // first, and a box made without a place in the drawing order goes to the back.
    Strings order()
    {
        Strings v;
        for (long i = 0, n = linklist_getsize(p->p_boxes); i < n; i++)
            v.push_back(jbox_get_id(static_cast<t_jbox *>(linklist_getindex(p->p_boxes, i)))->name);
        return v;
    }
    // "src:out>dst:in" per cord, in the patcher's order.
    Strings lines()
    {
        Strings v;
        for (long i = 0, n = linklist_getsize(p->p_lines); i < n; i++) {
            auto *l = static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, i));
            v.push_back(std::string(jbox_get_id(l->box1)->name) + ":" + std::to_string(l->outletnum) + ">" +
                        jbox_get_id(l->box2)->name + ":" + std::to_string(l->inletnum));
        }
        return v;
    }
    t_jpatchline *line(long i) { return static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, i)); }
    // The patcher's dictionary in its canonical order (cords sorted: their list order is not part
    // of the patch).
    std::string json()
    {
        // Sorting after appending puts the dump in canonical order, so two dumps of the same patch
        // compare equal; the dictionary is freed once it has been turned to text.
        t_dictionary *d = dictionary_new();
        jpatcher_appendtodictionary(p, d);
        jpatcher_sortdictionary(d);
        std::string s = nox_test_json(d);
        object_free(d);
        return s;
    }
    // Counts the entries of the undo stack, one per undoable step.
    long undos() { return jundo_commandgroup_getsize(jundo_getundostack(c->c_undo, JUNDO_UNDOSTACK)); }
    std::string topname()
    {
        // A null name is shown as (none) so it can be compared as a string.
        const char *n = jpatchercontroller_topundoname(c);
        return n ? n : "(none)";
    }
    // The selectors of the records of the top undo step, walking nested groups.
    Strings records()
    {
        Strings v;
        // Starts at the top item of the undo stack; collect adds nothing for a null item.
        collect(jundo_topcommand(c->c_undo, JUNDO_UNDOSTACK), v);
        return v;
    }
    static void collect(t_object *item, Strings &v)
    {
        if (!item)
            return;
        // A plain command adds its selector; any other item is walked as a group in index order,
        // so nested groups flatten depth first, e.g. a group of newobjects then a group of
        // newlines gives {newobjects, newlines}.
        if (object_classname(item) == S("jundo_command")) {
            v.push_back(reinterpret_cast<t_jundo_command *>(item)->c_message->name);
            return;
        }
        auto *g = reinterpret_cast<t_jundo_commandgroup *>(item);
        for (long i = 0, n = jundo_commandgroup_getsize(g); i < n; i++) {
            t_object *sub = nullptr;
            jundo_commandgroup_getindex(g, i, &sub);
            collect(sub, v);
        }
    }
    // A handler's own result (a message sent by name does not carry it back).
    t_noxerr call(nox_model::controller::t_edit_handler fn, std::vector<t_atom> atoms)
    {
        // The handler gets the controller, a null selector and the atoms, and its error code is
        // returned unchanged; atoms is taken by value so the temporary lists built in the tests
        // outlive the call.
        return fn(c, nullptr, static_cast<long>(atoms.size()), atoms.data());
    }
    static t_atom sym(const char *s)
    {
        t_atom a;
        atom_setsym(&a, S(s));
        return a;
    }
    static t_atom fl(double f)
    {
        t_atom a;
        atom_setfloat(&a, f);
        return a;
    }
    static t_atom num(long n)
    {
        t_atom a;
        atom_setlong(&a, n);
        return a;
    }
    // A box dictionary {"box": ...} from JSON text (the caller hands it over or frees it).
    static t_dictionary *dict(const std::string &text)
    {
        // Parses into out, which starts as a null object, so text that does not parse gives null;
        // the reader is freed once parsing is done.
        t_jsonreader *r = jsonreader_new();
        t_atom out;
        atom_setobj(&out, nullptr);
        jsonreader_parse(r, text.c_str(), &out);
        object_free(r);
        return static_cast<t_dictionary *>(atom_getobj(&out));
    }
};

// ---- geometry ---------------------------------------------------------------------------------------

TEST_F(Edits, MovesRefuseBadListsAndFoldIntoAnOpenGesture)
{
    // Two boxes 40 apart on one row, so each move and size can be read off one box.
    load({box("a", 10, 10), box("b", 50, 10)});
    t_symbol *kind = S("patching_rect");
    // The handler is told 5 boxes but given one atom, so the list is refused before anything is
    // recorded.
    EXPECT_EQ(call(nox_model::controller::m_moveboxes, {sym("patching_rect"), num(5), fl(0.), A(B("a"))}),
              NOX_ERR_GENERIC);
    EXPECT_EQ(undos(), 0);

    auto ab = boxes({"a", "b"});
    // Inside the open transaction both moves of 5 by 1 join one step: a's x goes 10 to 20 and b's
    // y 10 to 12.
    jpatchercontroller_begintransaction(c, "drag");
    EXPECT_EQ(jpatchercontroller_moveboxes(c, 2, ab.data(), kind, 5., 1.), NOX_ERR_NONE);
    EXPECT_EQ(jpatchercontroller_moveboxes(c, 2, ab.data(), kind, 5., 1.), NOX_ERR_NONE);
    EXPECT_EQ(jpatchercontroller_toptransactioncount(c), 1); // the first step's nested transaction only
    jpatchercontroller_endtransaction(c);
    EXPECT_EQ(X("a"), 20.);
    EXPECT_EQ(Y("b"), 12.);
    // One undo reverts both moves of both boxes together.
    EXPECT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(X("a"), 10.);
    EXPECT_EQ(X("b"), 50.);
    EXPECT_EQ(Y("b"), 10.);
    EXPECT_EQ(jpatchercontroller_redo(c), NOX_ERR_NONE);
    EXPECT_EQ(X("a"), 20.);

    // Without a bracket every call is its own step.
    jpatchercontroller_sizeboxes(c, 1, ab.data(), kind, 5., 5.);
    jpatchercontroller_sizeboxes(c, 1, ab.data(), kind, 5., 5.);
    EXPECT_EQ(rect("a").width, 20.);
    jpatchercontroller_undo(c);
    EXPECT_EQ(rect("a").width, 15.);
}

TEST_F(Edits, LiningUpFollowsTheLargerSpread)
{
    // Each case loads its own patcher, aligns a and b, checks all four coordinates, then undoes
    // and checks that b is back.
    struct Case {
        double ax, ay, bx, by;
        double wantax, wantay, wantbx, wantby;
    } cases[] = {
        {0, 0, 100, 10, 0, 0, 100, 0},   // a row: the y of the box at the smallest x
        {0, 0, 10, 100, 0, 0, 0, 100},   // a column: the x of the box at the smallest y
        {20, 0, 0, 20, 20, 0, 20, 20},   // equal spreads: a column
    };
    for (const Case &k : cases) {
        load({box("a", k.ax, k.ay), box("b", k.bx, k.by)});
        auto ab = boxes({"a", "b"});
        EXPECT_EQ(jpatchercontroller_alignboxes(c, S("patching_rect"), 2, ab.data()), NOX_ERR_NONE);
        EXPECT_EQ(X("a"), k.wantax);
        EXPECT_EQ(Y("a"), k.wantay);
        EXPECT_EQ(X("b"), k.wantbx);
        EXPECT_EQ(Y("b"), k.wantby);
        jpatchercontroller_undo(c);
        EXPECT_EQ(X("b"), k.bx);
        EXPECT_EQ(Y("b"), k.by);
        // Freed and nulled so the next case's load and TearDown do not meet a freed patcher.
        object_free(p);
        p = nullptr;
    }
}

TEST_F(Edits, AligningToEdgesAndCentres)
{
    // a spans x 0..10 and y 0..10; b spans x 40..60 and y 30..60.
    load({box("a", 0, 0, 10, 10), box("b", 40, 30, 20, 30)});
    auto ab = boxes({"a", "b"});
    // Right edges line up on the rightmost, 60: a moves to 60 - 10 = 50 and b stays at 40.
    jpatchercontroller_alignboxes_specific(c, S("patching_rect"), S("align_right"), 2, ab.data());
    EXPECT_EQ(X("a"), 50.);
    EXPECT_EQ(X("b"), 40.);
    // Both centres move to 30, the middle of the joint span 0..60: a to 30 - 5 = 25, b to 30 - 15
    // = 15.
    jpatchercontroller_alignboxes_specific(c, S("patching_rect"), S("align_middle"), 2, ab.data());
    EXPECT_EQ(Y("a"), 25.);
    EXPECT_EQ(Y("b"), 15.);
    // An unknown alignment name fails and records nothing, so the two undos that follow revert
    // exactly the right and middle steps.
    EXPECT_EQ(jpatchercontroller_alignboxes_specific(c, S("patching_rect"), S("align_sideways"), 2, ab.data()),
              NOX_ERR_GENERIC);
    jpatchercontroller_undo(c);
    jpatchercontroller_undo(c);
    EXPECT_EQ(X("a"), 0.);
    EXPECT_EQ(Y("b"), 30.);
}

TEST_F(Edits, DistributingSpreadsEvenlyAndStacksOverlaps)
{
    // Left edges 0, 15 and 100; the outer two stay and b goes halfway, to 50.
    load({box("a", 0, 0), box("b", 15, 0), box("c", 100, 0)});
    auto v = boxes({"c", "a", "b"}); // given out of order: sorted by the left edge
    jpatchercontroller_distribute(c, S("patching_rect"), S("distribute_horizontally"), 3, v.data());
    EXPECT_EQ(X("a"), 0.);
    EXPECT_EQ(X("b"), 50.);
    EXPECT_EQ(X("c"), 100.);
    jpatchercontroller_undo(c);
    EXPECT_EQ(X("b"), 15.);
    // p is freed without nulling because load replaces it straight away.
    object_free(p);

    // Three 40 high boxes at y 0, 5 and 10: the span 0..50 is shorter than their 120 of total
    // height, so the even gap would be negative.
    load({box("a", 0, 0, 10, 40), box("b", 0, 5, 10, 40), box("c", 0, 10, 10, 40)});
    v = boxes({"a", "b", "c"});
    jpatchercontroller_distribute(c, S("patching_rect"), S("distribute_vertically"), 3, v.data());
    EXPECT_EQ(Y("a"), 0.);
    EXPECT_EQ(Y("b"), 40.); // the gap is clamped to 0: edge to edge
    EXPECT_EQ(Y("c"), 80.);
}

TEST_F(Edits, NewBoxesSlideClearOfOthersWithin500)
{
    // Each case places box n at 100,100 (10 by 10) among the given others and checks the x it is
    // left at.
    struct Case {
        Strings others;
        double want;
    } cases[] = {
        {{box("o", 200, 200)}, 100.},                                   // touches nothing
        {{box("o", 95, 95, 30, 30)}, 100. + (125. - 97.)},              // one jump past it
        {{box("o", 95, 95, 600, 30)}, 100.},                            // more than 500: stays
    };
    for (const Case &k : cases) {
        Strings all = k.others;
        all.push_back(box("n", 100, 100));
        load(all);
        auto n = boxes({"n"});
        jpatchercontroller_movetoavoidcollision(c, 1, n.data(), nullptr);
        // EXPECT_DOUBLE_EQ allows for rounding in the computed jump.
        EXPECT_DOUBLE_EQ(X("n"), k.want);
        object_free(p);
        p = nullptr;
    }
}

// ---- boxes ------------------------------------------------------------------------------------------

TEST_F(Edits, MakingBoxesNamesByCountAndUndoDeletesThem)
{
    // An empty patcher, so every box in the order comes from the calls below.
    load({});
    t_atom one = A(dict(box("x", 10, 10)));
    // With flags 0, the step for one box is named insertobject and holds a single removeobjects
    // record.
    EXPECT_EQ(jpatchercontroller_newobjects(c, 0, 1, &one), NOX_ERR_NONE);
    // The dictionary stays the test's to free after the call.
    object_free(atom_getobj(&one));
    EXPECT_EQ(topname(), "insertobject");
    EXPECT_EQ(records(), (Strings{"removeobjects"}));
    t_atom two[2] = {A(dict(box("y", 30, 10))), A(dict(box("z", 50, 10)))};
    jpatchercontroller_newobjects(c, 0, 2, two);
    object_free(atom_getobj(two));
    object_free(atom_getobj(two + 1));
    // Two boxes in one call give one step with the plural name.
    EXPECT_EQ(topname(), "insertobjects");
    // x, then y, then z each go to the back, so from the back the order reads z, y, x.
    EXPECT_EQ(order(), (Strings{"z", "y", "x"}));
    // One undo removes y and z together, leaving x.
    jpatchercontroller_undo(c);
    EXPECT_EQ(order(), (Strings{"x"}));
    jpatchercontroller_redo(c);
    EXPECT_EQ(order(), (Strings{"z", "y", "x"}));
}

TEST_F(Edits, UndoingADeletionRestoresOrderNeighboursThenCords)
{
    // Five boxes joined a-b, b-d, d-e; deleting b, c and d takes all three cords, since each
    // touches b or d.
    load({box("a", 0, 0), box("b", 20, 0), box("c", 40, 0), box("d", 60, 0), box("e", 80, 0)},
         {cord("a", 0, "b", 0), cord("b", 0, "d", 0), cord("d", 0, "e", 0)});
    // The dump and the order from before the deletion are kept to compare after the undo.
    std::string before = json();
    Strings start = order();
    // Read from the dictionary front first, a..e come out with e at the back.
    EXPECT_EQ(start, (Strings{"e", "d", "c", "b", "a"}));
    // Given out of order, so the undo has to put each box back between its own neighbours.
    auto v = boxes({"d", "b", "c"});
    EXPECT_EQ(jpatchercontroller_removeobjects(c, 3, v.data()), NOX_ERR_NONE);
    EXPECT_EQ(order(), (Strings{"e", "a"}));
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(topname(), "removeobjects");
    EXPECT_EQ(records(), (Strings{"newobjects", "newlines"})); // boxes first, then their cords
    jpatchercontroller_undo(c);
    EXPECT_EQ(order(), start);
    EXPECT_EQ(lines().size(), 3u);
    // The sorted dumps match, so rects, cords and attributes came back, not only the ids.
    EXPECT_EQ(json(), before);
}

TEST_F(Edits, AutoEditOpensOneTextBoxAndTwoClearTheFlag)
{
    load({});
    t_object *v = view();
    // A newobj box given inline, because box() only makes testcordbox boxes.
    const std::string textbox = R"({"box":{"noxclass":"newobj","id":"t","text":"","patching_rect":[0,0,50,20]}})";
    jpatchercontroller_setautoeditnextbox(c);
    t_atom one = A(dict(textbox));
    // With auto-edit set, a single new box made with JPC_NEW_SELECT makes the view hear
    // begineditbox and no message naming selectedboxes, and the flag is cleared.
    jpatchercontroller_newobjects(c, JPC_NEW_SELECT, 1, &one);
    object_free(atom_getobj(&one));
    Strings heard = nox_test_view_take(v);
    EXPECT_NE(std::find(heard.begin(), heard.end(), "msg:begineditbox"), heard.end());
    for (const std::string &e : heard)
        EXPECT_EQ(e.find("selectedboxes"), std::string::npos) << e;
    EXPECT_EQ(c->c_autoeditnextbox, 0);

    // With two boxes the flag is cleared too, but no box is opened for editing.
    jpatchercontroller_setautoeditnextbox(c);
    t_atom two[2] = {A(dict(box("y", 30, 10))), A(dict(box("z", 50, 10)))};
    jpatchercontroller_newobjects(c, 0, 2, two);
    object_free(atom_getobj(two));
    object_free(atom_getobj(two + 1));
    heard = nox_test_view_take(v);
    EXPECT_EQ(std::find(heard.begin(), heard.end(), "msg:begineditbox"), heard.end());
    EXPECT_EQ(c->c_autoeditnextbox, 0);
}

TEST_F(Edits, KeepingPastedBoxesVisibleAndTheOffsetFallsBack)
{
    load({});
    view();
    // The paste offset is set by hand; a box at 1000,900 lies outside the view's 400 by 300.
    c->c_pasteoffset[0] = c->c_pasteoffset[1] = 30.;
    t_atom one = A(dict(box("far", 1000, 900)));
    jpatchercontroller_newobjects(c, JPC_NEW_KEEPVISIBLE, 1, &one);
    object_free(atom_getobj(&one));
    EXPECT_EQ(X("far"), 30.); // visible corner + the controller's offset
    EXPECT_EQ(Y("far"), 30.);
    EXPECT_EQ(records(), (Strings{"removeobjects"})); // the move records nothing of its own

    c->c_pasteoffset[0] = 360.; // past the right edge - 50
    c->c_pasteoffset[1] = 20.;
    one = A(dict(box("far2", 2000, 10)));
    jpatchercontroller_newobjects(c, JPC_NEW_KEEPVISIBLE, 1, &one);
    object_free(atom_getobj(&one));
    // With 360 > 400 - 50 the offset no longer fits, so both parts fall back to 15 and the box
    // lands at 15,15.
    EXPECT_EQ(c->c_pasteoffset[0], 15.);
    EXPECT_EQ(c->c_pasteoffset[1], 15.);
    EXPECT_EQ(X("far2"), 15.);
    EXPECT_EQ(Y("far2"), 15.);
}

TEST_F(Edits, UndoOfADeletionScrollsToTheBoxesWithoutBringingThemForward)
{
    load({box("a", 0, 0), box("b", 20, 0), box("c", 40, 0)});
    t_object *v = view();
    auto a = boxes({"a"});
    // The deletion's view messages are taken and dropped, so only the undo's are checked.
    jpatchercontroller_removeobjects(c, 1, a.data());
    nox_test_view_take(v);
    jpatchercontroller_undo(c);
    EXPECT_EQ(order(), (Strings{"c", "b", "a"})); // back in its place, not brought to the front
    Strings heard = nox_test_view_take(v);
    bool scrolled = false;
    for (const std::string &e : heard)
        scrolled = scrolled || e.rfind("msg:scrollviewtoshow", 0) == 0;
    EXPECT_TRUE(scrolled);
}

TEST_F(Edits, ADeletionRefusedWhileTheDebuggerHoldsTheObject)
{
    load({box("a", 0, 0)});
    t_object *o = jbox_get_object(B("a"));
    ASSERT_TRUE(o);
    t_msg_stack *stack = msg_stack_current();
    ASSERT_TRUE(stack);
    // While a frame for a's object is on the current message stack the deletion is refused; the
    // frame is popped right after, leaving the stack as it was found.
    msg_stack_push(stack, o, S("bang"), 0, nullptr);
    auto a = boxes({"a"});
    EXPECT_EQ(jpatchercontroller_removeobjects(c, 1, a.data()), NOX_ERR_GENERIC);
    msg_stack_pop(stack);
    EXPECT_EQ(order(), (Strings{"a"}));
    EXPECT_EQ(undos(), 0);
    // The refusal leaves the box, records no step and prints its reason to the console that SetUp
    // cleared.
    EXPECT_TRUE(nox_test_console_contains("removeobject: object in use by debugger"));
}

TEST_F(Edits, ApplyingAPrototypeAnswers0AndUndoRestoresTheBox)
{
    // A fresh temp folder holding testcordbox/wide.noxproto, an 80 by 30 prototype with two
    // outlets, so nothing depends on prototypes already on disk.
    char tmpl[] = "/tmp/nox-protos-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string root = tmpl;
    std::filesystem::create_directory(root + "/testcordbox");
    {
        // The stream is closed at the end of this block, before the prototype folders are read.
        std::ofstream f(root + "/testcordbox/wide.noxproto");
        f << R"({"box":{"noxclass":"testcordbox","patching_rect":[0,0,80,30],"numoutlets":2}})";
    }
    const char *folders[] = {root.c_str()};
    // The folder list points into root, which lives until the end of the test.
    prototype_setfolders(folders, 1);
    prototype_init5();
    load({box("a", 10, 10), box("b", 60, 60)}, {cord("a", 0, "b", 0)});
    std::string before = json();
    // Applying takes the prototype's width 80, keeps a's position at 10 and names the step after
    // the prototype.
    EXPECT_EQ(jpatchercontroller_applyboxprototype(c, &B("a")->b_ob, S("wide"), 0), NOX_ERR_NONE);
    EXPECT_EQ(topname(), "applyprototype (wide)");
    EXPECT_EQ(rect("a").width, 80.);
    EXPECT_EQ(X("a"), 10.);
    // An unknown prototype name fails; the undo then reverts the wide step, so the dump matches,
    // cord from a included.
    EXPECT_EQ(jpatchercontroller_applyboxprototype(c, &B("a")->b_ob, S("missing"), 0), NOX_ERR_GENERIC);
    jpatchercontroller_undo(c);
    EXPECT_EQ(json(), before);
    // Resets the prototype folders and removes the temp folder so later tests do not see them.
    prototype_setfolders(nullptr, -1);
    std::filesystem::remove_all(root);
}

// ---- typing -----------------------------------------------------------------------------------------

TEST_F(Edits, TypingIntoABoxThatKeepsItselfRestoresTextAndRects)
{
    // A text box that takes its text without being made again, as a message box does.
    load({R"({"box":{"noxclass":"testtextbox","id":"m","text":"hello","patching_rect":[0,0,60,20]}})"});
    t_jbox *b = B("m");
    ASSERT_TRUE(b && jbox_get_textfield(b));
    t_atom a = A(b);
    // beginentertext comes before the rect change, so the widened rect belongs to the typing step
    // and is undone with the text.
    jpatchercontroller_beginentertext(c, &a);
    t_rect wide = {5, 5, 120, 20};
    jbox_set_rect_for_sym(b, S("patching_rect"), &wide);
    // The text goes in as a string object; the box is kept, and the step holds the text record and
    // two rect records.
    EXPECT_EQ(jpatchercontroller_entertext(c, &a, 0, reinterpret_cast<t_object *>(string_new("hello again"))),
              NOX_ERR_NONE);
    EXPECT_EQ(B("m"), b); // kept
    EXPECT_EQ(topname(), "typing");
    EXPECT_EQ(records(), (Strings{"entertext", "setboxrect", "setboxrect"}));
    jpatchercontroller_undo(c);
    EXPECT_EQ(B("m"), b);
    EXPECT_EQ(X("m"), 0.);
    EXPECT_EQ(rect("m").width, 60.);
    // Reads the textfield's text through gettextptr, taking a null pointer as no text.
    auto gettext = [b] {
        char *t = nullptr;
        object_method(jbox_get_textfield(b), S("gettextptr"), &t, nullptr);
        return std::string(t ? t : "");
    };
    EXPECT_EQ(gettext(), "hello");
    jpatchercontroller_redo(c);
    EXPECT_EQ(gettext(), "hello again");
}

TEST_F(Edits, TypingANewClassRemakesTheBoxAndUndoBringsBackTheOldWithCords)
{
    // A newobj box whose text names edit_one, with a cord to t, so the retype has to keep the cord
    // working with the new object.
    load({R"({"box":{"noxclass":"newobj","id":"m","text":"edit_one","patching_rect":[0,0,60,20]}})",
          box("t", 0, 100)},
         {cord("m", 0, "t", 0)});
    std::string before = json();
    t_atom a = A(B("m"));
    t_object *old = jbox_get_object(B("m"));
    jpatchercontroller_beginentertext(c, &a);
    // Typing edit_two makes a new object of that class under the same id m.
    EXPECT_EQ(jpatchercontroller_entertext(c, &a, 0, reinterpret_cast<t_object *>(string_new("edit_two"))),
              NOX_ERR_NONE);
    ASSERT_TRUE(B("m"));
    EXPECT_NE(jbox_get_object(B("m")), old);
    EXPECT_EQ(object_classname(jbox_get_object(B("m"))), S("edit_two"));
    Strings r = records();
    ASSERT_FALSE(r.empty());
    // The step's first record removes the new box; undo then brings back the old class and the
    // cord.
    EXPECT_EQ(r.front(), "removeobjects");
    jpatchercontroller_undo(c);
    ASSERT_TRUE(B("m"));
    EXPECT_EQ(object_classname(jbox_get_object(B("m"))), S("edit_one"));
    EXPECT_EQ(lines(), (Strings{"m:0>t:0"}));
    EXPECT_EQ(json(), before);
}

// ---- cords ------------------------------------------------------------------------------------------

TEST_F(Edits, MakingAndDeletingCordsUndoEachOther)
{
    load({box("a", 0, 0), box("b", 0, 100)});
    t_atom d = A(dict(cord("a", 0, "b", 0)));
    // One cord dictionary gives a step named insertline; undo removes the cord and redo makes it
    // again.
    EXPECT_EQ(jpatchercontroller_newlines(c, 1, &d), NOX_ERR_NONE);
    object_free(atom_getobj(&d));
    EXPECT_EQ(topname(), "insertline");
    EXPECT_EQ(lines(), (Strings{"a:0>b:0"}));
    jpatchercontroller_undo(c);
    EXPECT_TRUE(lines().empty());
    jpatchercontroller_redo(c);
    EXPECT_EQ(lines(), (Strings{"a:0>b:0"}));

    // The cord that redo left in the patcher is passed as an object atom.
    t_atom l = A(line(0));
    EXPECT_EQ(jpatchercontroller_removelines(c, 1, &l), NOX_ERR_NONE);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(topname(), "removeline");
    jpatchercontroller_undo(c);
    EXPECT_EQ(lines(), (Strings{"a:0>b:0"}));
}

TEST_F(Edits, ARefusedConnectionRecordsNothing)
{
    load({box("a", 0, 0), box("b", 0, 100), box("c", 50, 100)}, {cord("a", 0, "b", 0)});
    // The cord is connected already: it refuses to attach its end again.
    EXPECT_NE(jpatchercontroller_completeconnection(c, &line(0)->ob, &B("c")->b_ob, 0), NOX_ERR_NONE);
    // The refusal changes no cords, records no step and leaves no transaction open.
    EXPECT_EQ(lines(), (Strings{"a:0>b:0"}));
    EXPECT_EQ(undos(), 0);
    EXPECT_EQ(jpatchercontroller_toptransaction(c), nullptr);
    // A null cord is refused with the generic error.
    EXPECT_EQ(jpatchercontroller_completeconnection(c, nullptr, &B("c")->b_ob, 0), NOX_ERR_GENERIC);
}

TEST_F(Edits, LiningUpAlongCordsFollowsCordOrder)
{
    // Outlet 1 to inlet 2 only: nothing moves.
    load({box("a", 0, 0, 60, 20, R"("numoutlets":2)"), box("b", 37, 100, 60, 20, R"("numinlets":3)")},
         {cord("a", 1, "b", 2)});
    // The only cord runs outlet 1 to inlet 2, and with it nothing moves and no step is recorded.
    auto ab = boxes({"a", "b"});
    jpatchercontroller_alignconnections(c, nullptr, 2, ab.data());
    EXPECT_EQ(X("a"), 0.);
    EXPECT_EQ(X("b"), 37.);
    EXPECT_EQ(undos(), 0);
    object_free(p);

    // A chain a -> b -> c, cords made in that order: b under a, then c under b.
    load({box("a", 0, 0), box("b", 30, 50), box("c", 70, 100)}, {cord("a", 0, "b", 0), cord("b", 0, "c", 0)});
    auto abc = boxes({"a", "b", "c"});
    // a stays at 0 as the head; b goes to 0 under a, then c to 0 under b, and one undo restores
    // both.
    jpatchercontroller_alignconnections(c, nullptr, 3, abc.data());
    EXPECT_EQ(X("b"), 0.);
    EXPECT_EQ(X("c"), 0.);
    jpatchercontroller_undo(c);
    EXPECT_EQ(X("b"), 30.);
    EXPECT_EQ(X("c"), 70.);
    object_free(p);

    // The second cord made first: c under b, and b, now an anchor, stays.
    load({box("a", 0, 0), box("b", 30, 50), box("c", 70, 100)}, {cord("b", 0, "c", 0), cord("a", 0, "b", 0)});
    abc = boxes({"a", "b", "c"});
    // Cord b-c comes first, so c goes to b's x of 30, and b is then left where it is.
    jpatchercontroller_alignconnections(c, nullptr, 3, abc.data());
    EXPECT_EQ(X("c"), 30.);
    EXPECT_EQ(X("b"), 30.);
}

TEST_F(Edits, RemovingAllBendPointsOfAStraightCordRecordsEmptyMidpoints)
{
    load({box("a", 0, 0), box("b", 0, 100)}, {cord("a", 0, "b", 0)});
    t_atom l = A(line(0));
    // The straight cord has no bend points, yet one step is recorded, and its first record sets
    // midpoints with a count of 0.
    EXPECT_EQ(jpatchercontroller_removesegments(c, 1, &l), NOX_ERR_NONE);
    ASSERT_EQ(undos(), 1);
    t_object *item = jundo_topcommand(c->c_undo, JUNDO_UNDOSTACK);
    auto *g = reinterpret_cast<t_jundo_commandgroup *>(item);
    t_object *rec = nullptr;
    ASSERT_EQ(jundo_commandgroup_getindex(g, 0, &rec), NOX_ERR_NONE);
    auto *cmd = reinterpret_cast<t_jundo_command *>(rec);
    EXPECT_EQ(cmd->c_message, S("setattr"));
    // Guarded before argv[0] and argv[1] are read.
    ASSERT_GE(cmd->c_argc, 3);
    EXPECT_EQ(atom_getsym(cmd->c_argv), S("midpoints"));
    EXPECT_EQ(atom_getlong(cmd->c_argv + 1), 0);
    jpatchercontroller_undo(c);
    EXPECT_EQ(lines().size(), 1u);
}

// The values of an attribute as text.
std::string attr_text(t_object *o, const char *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(o, S(name), &ac, &av);
    std::string s;
    for (long i = 0; i < ac; i++)
        s += (i ? " " : "") + std::to_string(atom_getfloat(av + i));
    if (av)
        sysmem_freeptr(av);
    return s;
}

TEST_F(Edits, BendPointEditsAreUndoneAsMidpoints)
{
    load({box("a", 0, 0), box("b", 100, 200)}, {cord("a", 0, "b", 0)});
    t_object *l = &line(0)->ob;
    t_atom pts[4] = {fl(50.), fl(60.), fl(150.), fl(120.)}; // well off the straight line
    // The bend points are set straight on the cord, not through the controller, so they form the
    // baseline and leave no step.
    object_attr_setvalueof(l, S("midpoints"), 4, pts);
    std::string bent = attr_text(l, "midpoints");
    ASSERT_FALSE(bent.empty());
    t_atom la = A(l);

    // A drag: recorded once at its start, moved without recording afterwards.
    jpatchercontroller_begintransaction(c, "drag");
    // The first call passes 1 after the controller and records the midpoints; the second passes 0
    // and moves without recording, so the drag is one step that undoes to the baseline.
    jpatchercontroller_movelines(c, 1, 1, &la, 30., 0.);
    jpatchercontroller_movelines(c, 0, 1, &la, 30., 0.);
    jpatchercontroller_endtransaction(c);
    EXPECT_NE(attr_text(l, "midpoints"), bent);
    EXPECT_EQ(undos(), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(attr_text(l, "midpoints"), bent);

    // Removing segment 0 is a step of its own, named removesegment.
    EXPECT_EQ(jpatchercontroller_removesegment(c, &la, 0), NOX_ERR_NONE);
    EXPECT_EQ(topname(), "removesegment");
    EXPECT_NE(attr_text(l, "midpoints"), bent);
    jpatchercontroller_undo(c);
    EXPECT_EQ(attr_text(l, "midpoints"), bent);

    // Lining up the cord changes its midpoints, and its undo returns to the baseline as well.
    EXPECT_EQ(jpatchercontroller_alignlines(c, 1, &la), NOX_ERR_NONE);
    jpatchercontroller_undo(c);
    EXPECT_EQ(attr_text(l, "midpoints"), bent);

    // A number in place of a cord is refused.
    t_atom none = num(3);
    EXPECT_EQ(jpatchercontroller_removesegment(c, &none, 0), NOX_ERR_GENERIC);
}

TEST_F(Edits, PatcherAttributesAndDefaults)
{
    load({box("a", 0, 0)});
    // The current gridsize text is kept to compare after the undo.
    std::string grid = attr_text(&p->p_ob, "gridsize");
    t_atom g[2] = {fl(20.), fl(25.)};
    // Two values set through the controller form one step named patcherattrchange.
    EXPECT_EQ(jpatchercontroller_setpatcherattr(c, S("gridsize"), 2, g), NOX_ERR_NONE);
    EXPECT_EQ(topname(), "patcherattrchange");
    EXPECT_NE(attr_text(&p->p_ob, "gridsize"), grid);
    jpatchercontroller_undo(c);
    EXPECT_EQ(attr_text(&p->p_ob, "gridsize"), grid);
    // Fewer values than counted.
    EXPECT_EQ(call(nox_model::controller::m_setpatcherattr, {sym("gridsize"), num(3), fl(1.), fl(2.)}),
              NOX_ERR_GENERIC);

    // Nothing differs from a default: nothing is recorded and the transaction is dropped.
    long before = undos();
    auto a = boxes({"a"});
    jpatchercontroller_setdefaults(c, 1, a.data());
    EXPECT_EQ(undos(), before);
}

// ---- attributes and drawing order -----------------------------------------------------------------

TEST_F(Edits, SetattrRefusesAListWithoutBoxes)
{
    load({box("a", 0, 0)});
    t_atom one = num(1);
    // Count 0 with a null list fails, count -1 through the handler fails too, and neither records
    // a step.
    EXPECT_EQ(jpatchercontroller_setattr(c, 0, nullptr, S("hidden"), 1, &one), NOX_ERR_GENERIC);
    EXPECT_EQ(call(nox_model::controller::m_setattr, {sym("hidden"), num(-1), A(B("a"))}), NOX_ERR_GENERIC);
    EXPECT_EQ(undos(), 0);
}

TEST_F(Edits, HidingTwoBoxesIsOneStep)
{
    load({box("a", 0, 0), box("b", 20, 0)});
    auto ab = boxes({"a", "b"});
    // Hiding both is one step with one setattr record per box, and one undo shows both again.
    EXPECT_EQ(jpatchercontroller_hideobjects(c, 2, ab.data()), NOX_ERR_NONE);
    EXPECT_TRUE(B("a")->b_hidden);
    EXPECT_TRUE(B("b")->b_hidden);
    EXPECT_EQ(records(), (Strings{"setattr", "setattr"}));
    EXPECT_EQ(undos(), 1);
    jpatchercontroller_undo(c);
    EXPECT_FALSE(B("a")->b_hidden);
    EXPECT_FALSE(B("b")->b_hidden);
}

TEST_F(Edits, UndoingDrawingOrderMoves)
{
    load({box("a", 0, 0), box("b", 20, 0), box("c", 40, 0)});
    EXPECT_EQ(order(), (Strings{"c", "b", "a"}));
    auto cc = boxes({"c"});
    // Bringing c from the back to the front gives b, a, c.
    jpatchercontroller_bringtofront(c, 1, cc.data());
    EXPECT_EQ(order(), (Strings{"b", "a", "c"}));
    jpatchercontroller_undo(c);
    EXPECT_EQ(order(), (Strings{"c", "b", "a"})); // behind its former front neighbour
    jpatchercontroller_redo(c);
    EXPECT_EQ(order(), (Strings{"b", "a", "c"}));
    jpatchercontroller_undo(c);
    auto a = boxes({"a"});
    jpatchercontroller_bringtofront(c, 1, a.data()); // already frontmost: recorded with the empty symbol
    // Undoing that step leaves the order as it was.
    jpatchercontroller_undo(c);
    EXPECT_EQ(order(), (Strings{"c", "b", "a"}));
}

TEST_F(Edits, UndoingExcludebgRestoresFlagAndOrder)
{
    // a is given last and with background set, so from the back the order reads a, c, b.
    load({box("b", 20, 0), box("c", 40, 0), box("a", 0, 0, 10, 10, R"("background":1)")});
    Strings start = order();
    EXPECT_EQ(start, (Strings{"a", "c", "b"}));
    auto a = boxes({"a"});
    ASSERT_TRUE(B("a")->b_background);
    // Clearing a's background flag is undone by setting the flag again with a back in its old
    // place.
    jpatchercontroller_excludebg(c, 1, a.data());
    EXPECT_FALSE(B("a")->b_background);
    jpatchercontroller_undo(c);
    EXPECT_TRUE(B("a")->b_background);
    EXPECT_EQ(order(), start);
}

TEST_F(Edits, ContradictorySetzorderPairsEnd)
{
    load({box("a", 0, 0), box("b", 20, 0)});
    using nox_model::controller::m_setzorder;
    // The pairs (a,b) and (b,a) contradict; the call still answers success and keeps both boxes.
    EXPECT_EQ(call(m_setzorder, {sym("a"), sym("b"), sym("b"), sym("a")}), NOX_ERR_NONE);
    EXPECT_EQ(order().size(), 2u);
    // A single symbol is not a pair and fails.
    EXPECT_EQ(call(m_setzorder, {sym("a")}), NOX_ERR_GENERIC);
    // A list that can hold is met, also sent by name.
    std::vector<t_atom> pairs = {sym("b"), sym("a"), sym("a"), sym("")};
    t_atom rv;
    // Sent by name, the handler's result does not come back here, so the order is checked instead:
    // b behind a.
    object_method_typed(c, S("setzorder"), 4, pairs.data(), &rv);
    EXPECT_EQ(order(), (Strings{"b", "a"}));
    (void)rv;
}

// ---- a session ---------------------------------------------------------------------------------------

TEST_F(Edits, AScriptedSessionUndoesToTheStartAndRedoesToTheEnd)
{
    // Five boxes and a chain of cords m-a-b-c; the eight edits below are expected to undo as eight
    // steps.
    load({R"({"box":{"noxclass":"newobj","id":"m","text":"edit_one","patching_rect":[0,0,60,20]}})",
          box("a", 100, 0), box("b", 130, 60), box("c", 170, 120), box("d", 300, 300)},
         {cord("m", 0, "a", 0), cord("a", 0, "b", 0), cord("b", 0, "c", 0)});
    std::string first = json();
    t_symbol *kind = S("patching_rect");
    auto ab = boxes({"a", "b"});
    // Move a and b by 7,3; line a, b, c up along their cords; align their tops; hide d; bring a,
    // b, c forward; delete the second cord in the list; retype m; delete b and d.
    jpatchercontroller_moveboxes(c, 2, ab.data(), kind, 7., 3.);
    auto abc = boxes({"a", "b", "c"});
    jpatchercontroller_alignconnections(c, nullptr, 3, abc.data());
    jpatchercontroller_alignboxes_specific(c, kind, S("align_top"), 3, abc.data());
    auto d = boxes({"d"});
    jpatchercontroller_hideobjects(c, 1, d.data());
    jpatchercontroller_bringtofront(c, 1, abc.data());
    t_atom l = A(line(1));
    jpatchercontroller_removelines(c, 1, &l);
    t_atom m = A(B("m"));
    jpatchercontroller_beginentertext(c, &m);
    jpatchercontroller_entertext(c, &m, 0, reinterpret_cast<t_object *>(string_new("edit_two")));
    auto bd = boxes({"b", "d"});
    jpatchercontroller_removeobjects(c, 2, bd.data());
    std::string last = json();
    ASSERT_NE(last, first);

    long steps = 0;
    // Undo runs while it is possible, capped at 100 so the loop ends; eight steps lead back to the
    // first dump.
    while (jpatchercontroller_canundo(c) && steps < 100) {
        ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
        steps++;
    }
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(json(), first);
    // Redo to the end gives the last dump again.
    while (jpatchercontroller_canredo(c))
        ASSERT_EQ(jpatchercontroller_redo(c), NOX_ERR_NONE);
    EXPECT_EQ(json(), last);
}

} // namespace

}  // namespace jpatchercontroller_edits_test
#undef M
