// Drag and drop onto a box: what a box offers (attribute and message names, prototypes, colours,
// its drop target's own offers in locked and unlocked views), hover and drop, the connecting and
// applying actions, the `droprole` attribute and the circle-menu bar name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchline.h"
#include "tests/support/model/drag_double.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jbox_drag_test {

// Wraps a plain function as the kernel's method type, so `class_new` and `class_addmethod` below
// can take typed C++ functions.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

using Strings = std::vector<std::string>;
// Every symbol comparison in these tests is by pointer, for example `EXPECT_EQ(d->actions[0].data,
// S("textcolor"))`, so each expected symbol is made through `gensym` here.
t_symbol *S(const char *s) { return gensym(s); }

// A drop target that offers actions of its own: one for locked views, one (for audio files) for
// unlocked ones, and drop roles for both.
struct DropTarget {
    t_object ob;
    // Returned through the `droprole_locked` attribute.
    t_symbol *locked_role;
    // Backs the `droprole_unlocked` array attribute, which holds at most two entries. The test
    // `TheDropRoleFollowsTheLockOfTheDropView` expects both entries to follow `box` when the view
    // is unlocked.
    t_symbol *unlocked_role[2];
    // The count that the array attribute reads and writes, kept beside the array through its own
    // offset.
    long unlocked_count;
};
// Finds the class by name, so `target_initclass` must have run before any instance is made. If
// allocation fails it returns null and leaves the roles unset.
void *target_new()
{
    // The class comes from the nobox namespace, where `target_initclass` registers it.
    auto *x = static_cast<DropTarget *>(object_alloc(class_findbyname(_sym_nobox, S("nox_testdroptarget"))));
    if (x) {
        x->locked_role = S("audiofile");
        x->unlocked_role[0] = S("patcher");
        x->unlocked_role[1] = S("files");
        x->unlocked_count = 2;
    }
    return x;
}
// Adds one action whatever the drag holds; the drag itself is not inspected. A non-null return
// counts as accepting, so `accepts` reads it as 1.
void *target_locked(DropTarget *x, t_object *drag, t_object *)
{
    // The receiver is the target itself, not the box that holds it.
    jpatcher_getdragservices()->add(drag, &x->ob, S("drag_locked_read"), "Read in a locked view", nullptr);
    return reinterpret_cast<void *>(1);
}
// Accepts only when some drag item carries the `audiofile` role. A `moviefile` drag therefore gets
// null back and no action.
void *target_unlocked(DropTarget *x, t_object *drag, t_object *)
{
    // The final 0 is passed through to `matchdragrole` unchanged.
    if (!jpatcher_getdragservices()->matchdragrole(drag, S("audiofile"), 0))
        return nullptr;
    jpatcher_getdragservices()->add(drag, &x->ob, S("drag_read"), "Read", nullptr);
    return reinterpret_cast<void *>(1);
}
// `SetUp` calls this before every test, so it returns early once the class is registered.
void target_initclass()
{
    if (class_findbyname(_sym_nobox, S("nox_testdroptarget")))
        return;
    t_noxclass *c = class_new("nox_testdroptarget", M(target_new), nullptr, sizeof(DropTarget), nullptr, 0);
    class_addmethod(c, M(target_locked), "acceptsdrag_locked", atomtype_private, 0);
    class_addmethod(c, M(target_unlocked), "acceptsdrag_unlocked", atomtype_private, 0);
    // A scalar symbol attribute read straight from the struct at the given offset.
    class_addattr(c, attr_offset_new("droprole_locked", S("symbol"), 0, nullptr, nullptr,
                                     offsetof(DropTarget, locked_role)));
    // Array form: the maximum is 2, the count lives at `unlocked_count` and the symbols live at
    // `unlocked_role`.
    class_addattr(c, attr_offset_array_new("droprole_unlocked", S("symbol"), 2, 0, nullptr, nullptr,
                                           offsetof(DropTarget, unlocked_count), offsetof(DropTarget, unlocked_role)));
    class_register(_sym_nobox, c);
}

// Builds on the scratch folder fixture so that the prototype test can write files under `root`.
class BoxDrag : public ScratchFolderTest {
protected:
    t_jpatcher *p = nullptr;
    t_object *view = nullptr;   // unlocked
    t_object *locked = nullptr; // locked
    std::vector<TestDrag *> drags;

    // Order matters: the kernel and the box classes come first, then the drop target class, then
    // the drag services. The patcher and views are made only after that. View 0 is unlocked and
    // view 1 is locked.
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_patcherview_init();
        nox_test_inout_classes_init();
        // The textfield class is initialised only if an earlier test has not already loaded it.
        if (!class_getifloaded(_sym_nobox, S("textfield")))
            nox_test_textfield_init();
        target_initclass();
        nox_test_drag_install();
        // A failed ASSERT here ends `SetUp` early, and every later step is skipped.
        ASSERT_TRUE(make_root("/tmp/nox-boxdrag-XXXXXX"));
        p = nox_test_patcher_new();
        ASSERT_TRUE(p && p->p_controller);
        view = nox_test_patcherview_new(p, 0);
        locked = nox_test_patcherview_new(p, 1);
        nox_test_console_clear();
    }
    // Drags are freed first, then both views, then the patcher. The drag services are uninstalled
    // last, which matches the install in `SetUp`.
    void TearDown() override
    {
        for (TestDrag *d : drags)
            nox_test_drag_free(d);
        object_free(view);
        object_free(locked);
        object_free(p);
        nox_test_drag_uninstall();
        ScratchFolderTest::TearDown();
    }
    // The fixture owns every drag made here and frees them all in `TearDown`.
    TestDrag *drag(std::vector<t_object *> items)
    {
        TestDrag *d = nox_test_drag_new(std::move(items));
        drags.push_back(d);
        return d;
    }
    // Makes one item for each name, all with the same role. An empty list gives a drag with no
    // items.
    TestDrag *names(const char *role, std::initializer_list<const char *> list)
    {
        std::vector<t_object *> items;
        for (const char *n : list)
            items.push_back(nox_test_dragitem_new(n, role));
        return drag(items);
    }
    // Sends `acceptsdrag` with the drag's object and the view, which may be null. The pointer
    // result is read as an integer, and the tests expect 0 or 1.
    static long accepts(t_jbox *b, TestDrag *d, t_object *v)
    {
        return reinterpret_cast<t_ptr_int>(object_method(b, S("acceptsdrag"), nox_test_drag_object(d), v));
    }
    // Renders each offered action as "message: text", for example "drag_read: Read", so that whole
    // offer lists compare in one assertion.
    static Strings texts(TestDrag *d)
    {
        Strings s;
        for (const DragAction &a : d->actions)
            s.push_back(a.message + ": " + a.text);
        return s;
    }
    // A holder box at 100,100 wrapping a fresh drop target. The box consults this target for drag
    // offers and drop roles.
    t_jbox *holding_target()
    {
        t_jbox *h = nox_test_holder_new(p, 100, 100);
        nox_test_holder_hold(h, static_cast<t_object *>(object_new(_sym_nobox, S("nox_testdroptarget"))));
        return h;
    }
    // The controller is stored untyped on the patcher and cast here for the undo calls.
    t_jpatchercontroller *ctl() { return reinterpret_cast<t_jpatchercontroller *>(p->p_controller); }
    // The drop as the view sends it: (drag, view, source, x, y).
    static void drop(t_jbox *b, TestDrag *d, t_object *v)
    {
        // Calls the box's `dragdrop` function directly with no source and at position 0,0.
        auto fn = reinterpret_cast<void *(*)(t_object *, t_object *, t_object *, void *, double, double)>(
            zgetfn(&b->b_ob, gensym("dragdrop")));
        // A failed ASSERT in this void helper returns only from the helper, not from the test.
        ASSERT_TRUE(fn);
        fn(&b->b_ob, nox_test_drag_object(d), v, nullptr, 0., 0.);
    }
};

// ---- offering -----------------------------------------------------------------------------------------

TEST_F(BoxDrag, NamesOfBoxAttributesOfferAConnectedMessageBox)
{
    // The counter's box is at 100,100, and the counter is what the box holds.
    t_jbox *counter = nox_test_counterbox_new(p, 100, 100);
    // An empty `want` means the drag must be refused (0) and must collect no actions.
    struct Case {
        const char *role;
        std::initializer_list<const char *> names;
        Strings want;
    } cases[] = {
        // attributes of the box, not of the counter it holds
        {"attribute", {"patching_rect", "hidden"}, {"drag_attr_connectmessage: Connect a message box to this object"}},
        // messages the counter understands, and one it does not
        {"message", {"bang"}, {"drag_connectmessage: Connect a message box to this object"}},
        {"message", {"hidden", "set"}, {"drag_connectmessage: Connect a message box to this object"}},
        {"message", {"nox_nosuchmessage"}, {}},
        {"attribute", {}, {}},
    };
    for (const Case &c : cases) {
        // Labels failures with the role and the first name.
        SCOPED_TRACE(std::string(c.role) + " " + (c.names.size() ? *c.names.begin() : "(none)"));
        TestDrag *d = names(c.role, c.names);
        // Without this item the drag would have no items at all. The `nothing` role here matches
        // no attribute name.
        if (c.names.size() == 0)
            d->items.push_back(nox_test_dragitem_new("x", "nothing")); // carries no attribute role
        EXPECT_EQ(accepts(counter, d, view), c.want.empty() ? 0 : 1);
        EXPECT_EQ(texts(d), c.want);
        // Every offered action is sent to the box, and its data is the object the box holds.
        for (const DragAction &a : d->actions) {
            EXPECT_EQ(a.receiver, &counter->b_ob);
            EXPECT_EQ(a.data, jbox_get_object(counter)); // the drop target
        }
    }
}

// The text box has a `textcolor` attribute to offer for a colour drag. The plain UI box has none
// to offer, and `color` is never offered.
TEST_F(BoxDrag, ColoursOfferEveryRgbaAttributeButColor)
{
    t_jbox *text = nox_test_box_new(p, "testtextbox", "@patching_rect 0 0 60 20");
    t_jbox *plain = nox_test_box_new(p, "testuibox", "@patching_rect 0 40 20 20");
    ASSERT_TRUE(text && plain);
    TestDrag *d = names("color", {"red"});
    EXPECT_EQ(accepts(text, d, view), 1);
    EXPECT_EQ(texts(d), (Strings{"drag_applycolor: Set Text Color"}));
    // The action's data names the attribute that the drop will set.
    EXPECT_EQ(d->actions[0].data, S("textcolor"));
    TestDrag *none = names("color", {"red"});
    EXPECT_EQ(accepts(plain, none, view), 0);
    EXPECT_TRUE(none->actions.empty());
}

// In a locked view the box's own attribute offers are not made. Only the target's locked action
// appears, and a counter with no such target refuses.
TEST_F(BoxDrag, ALockedViewOffersOnlyWhatTheTargetOffersWhenLocked)
{
    t_jbox *h = holding_target();
    t_jbox *counter = nox_test_counterbox_new(p, 10, 10);
    TestDrag *d = names("attribute", {"patching_rect"});
    EXPECT_EQ(accepts(h, d, locked), 1);
    EXPECT_EQ(texts(d), (Strings{"drag_locked_read: Read in a locked view"}));
    TestDrag *c = names("attribute", {"patching_rect"});
    EXPECT_EQ(accepts(counter, c, locked), 0);
    EXPECT_TRUE(c->actions.empty());
    // Without a view the patcher's lock decides (always locked).
    TestDrag *n = names("audiofile", {"a.wav"});
    // With a null view, the locked action is offered again.
    EXPECT_EQ(accepts(h, n, nullptr), 1);
    EXPECT_EQ(texts(n), (Strings{"drag_locked_read: Read in a locked view"}));
}

// In an unlocked view, roles other than attribute and message reach the target's unlocked handler.
// That handler accepts `audiofile` only, and a counter refuses it.
TEST_F(BoxDrag, OtherRolesAskTheTargetInAnUnlockedView)
{
    t_jbox *h = holding_target();
    TestDrag *audio = names("audiofile", {"a.wav"});
    EXPECT_EQ(accepts(h, audio, view), 1);
    EXPECT_EQ(texts(audio), (Strings{"drag_read: Read"}));
    TestDrag *movie = names("moviefile", {"a.mov"});
    EXPECT_EQ(accepts(h, movie, view), 0);
    t_jbox *counter = nox_test_counterbox_new(p, 10, 10);
    EXPECT_EQ(accepts(counter, names("audiofile", {"a.wav"}), view), 0);
}

// With the services uninstalled the offer fails and no actions are collected.
TEST_F(BoxDrag, NothingIsOfferedWithoutTheDragServices)
{
    t_jbox *counter = nox_test_counterbox_new(p, 10, 10);
    TestDrag *d = names("message", {"bang"});
    nox_test_drag_uninstall();
    EXPECT_EQ(accepts(counter, d, view), 0);
    // Reinstalled before the expectation, so that `TearDown`'s uninstall stays paired.
    nox_test_drag_install();
    EXPECT_TRUE(d->actions.empty());
}

// ---- hover, drop and the actions ------------------------------------------------------------------------

TEST_F(BoxDrag, HoverSetsAndClearsDraghoverAndADropEndsIt)
{
    // `dragenter` and `dragmove` set the hover flag, and `dragexit` clears it.
    t_jbox *counter = nox_test_counterbox_new(p, 10, 10);
    object_method(counter, S("dragenter"), nullptr, view);
    EXPECT_EQ(counter->b_draghover, 1);
    object_method(counter, S("dragmove"), nullptr, view);
    EXPECT_EQ(counter->b_draghover, 1);
    object_method(counter, S("dragexit"), nullptr, view);
    EXPECT_EQ(counter->b_draghover, 0);
    // This drop performs nothing, since the message is not understood. Hover is still cleared, and
    // the recorded drop view goes back to null.
    TestDrag *d = names("message", {"nox_nosuchmessage"});
    object_method(counter, S("dragenter"), nullptr, view);
    drop(counter, d, view);
    EXPECT_EQ(counter->b_draghover, 0);
    EXPECT_EQ(counter->b_dropview, nullptr);
}

TEST_F(BoxDrag, DroppingAMessageNameConnectsANewMessageBoxAboveTheBox)
{
    // The box sits at 100,100.
    t_jbox *counter = nox_test_counterbox_new(p, 100, 100);
    TestDrag *d = names("message", {"bang"});
    ASSERT_EQ(accepts(counter, d, view), 1);
    drop(counter, d, view);
    // The drag double records each box made, together with its text in `made`.
    ASSERT_EQ(d->boxes.size(), 1u);
    t_object *made = d->boxes[0];
    ASSERT_TRUE(made);
    EXPECT_NE(d->made[0].find("button"), std::string::npos);
    t_rect r;
    ASSERT_EQ(jbox_get_rect_for_view(made, view, &r), NOX_ERR_NONE);
    EXPECT_EQ(r.x, 100.);
    // A new box directly 40 above the counter would be at y = 100 - 40 = 60. Placing it higher is
    // also accepted.
    EXPECT_LE(r.y, 60.); // 40 above the box, or further to avoid a collision
    // Exactly one patch line, from the new box into the counter.
    ASSERT_EQ(linklist_getsize(p->p_lines), 1);
    auto *line = static_cast<t_object *>(linklist_getindex(p->p_lines, 0));
    EXPECT_EQ(jpatchline_get_box1(line), made);
    EXPECT_EQ(jpatchline_get_box2(line), &counter->b_ob);
}

// An attribute name produces an `attrui` box in place of a message box, again with one connecting
// line.
TEST_F(BoxDrag, DroppingAttributeNamesConnectsAnAttrui)
{
    t_jbox *counter = nox_test_counterbox_new(p, 100, 100);
    TestDrag *d = names("attribute", {"hidden"});
    ASSERT_EQ(accepts(counter, d, view), 1);
    drop(counter, d, view);
    ASSERT_EQ(d->made.size(), 1u);
    EXPECT_NE(d->made[0].find("attrui"), std::string::npos);
    EXPECT_EQ(linklist_getsize(p->p_lines), 1);
}

// Both connecting actions are looked up by name and called with the same drag.
TEST_F(BoxDrag, GenericConnectMakesTheMessageItIsGiven)
{
    t_jbox *counter = nox_test_counterbox_new(p, 100, 100);
    TestDrag *d = names("file", {"my file.txt"});
    t_atom a;
    atom_setlong(&a, 3);
    auto generic = reinterpret_cast<void *(*)(t_object *, t_object *, void *, t_object *, t_symbol *, t_ptr_int, t_atom *)>(
        zgetfn(&counter->b_ob, S("drag_generic_connectmessage")));
    ASSERT_TRUE(generic);
    // The `set` message with the single long 3 yields a message box whose text is "set 3".
    generic(&counter->b_ob, nox_test_drag_object(d), nullptr, view, S("set"), 1, &a);
    auto connect = reinterpret_cast<void *(*)(t_object *, t_object *, t_ptr_int, t_object *, t_symbol *)>(
        zgetfn(&counter->b_ob, S("drag_jbox_connect")));
    ASSERT_TRUE(connect);
    // Index 0 selects the drag's first item. Its name "my file.txt" appears quoted after `read` in
    // the made text.
    connect(&counter->b_ob, nox_test_drag_object(d), 0, view, S("read"));
    ASSERT_EQ(d->made.size(), 2u);
    EXPECT_NE(d->made[0].find("\"text\" : \"set 3\""), std::string::npos) << d->made[0];
    EXPECT_NE(d->made[1].find(R"(read \"my file.txt\")"), std::string::npos) << d->made[1];
    // Each made box is connected, which gives two lines.
    EXPECT_EQ(linklist_getsize(p->p_lines), 2);
}

// The item's colour is set to opaque red before the drop.
TEST_F(BoxDrag, AColourIsAppliedAsOneUndoableEdit)
{
    t_jbox *text = nox_test_box_new(p, "testtextbox", "@patching_rect 0 0 60 20");
    t_object *red = nox_test_dragitem_new("red", "color");
    nox_test_dragitem_setcolor(red, 1., 0., 0., 1.);
    TestDrag *d = drag({red});
    ASSERT_EQ(accepts(text, d, view), 1);
    t_jrgba before;
    // The colour before the drop is recorded so that undo can be checked against it.
    ASSERT_EQ(object_attr_getcolor(text, S("textcolor"), &before), NOX_ERR_NONE);
    drop(text, d, view);
    t_jrgba c;
    ASSERT_EQ(object_attr_getcolor(text, S("textcolor"), &c), NOX_ERR_NONE);
    EXPECT_EQ(c.red, 1.);
    EXPECT_EQ(c.green, 0.);
    // A single undo restores the earlier colour, which shows the whole change was recorded as one
    // edit.
    jpatchercontroller_undo(ctl());
    ASSERT_EQ(object_attr_getcolor(text, S("textcolor"), &c), NOX_ERR_NONE);
    EXPECT_EQ(c.red, before.red);
    EXPECT_EQ(c.green, before.green);

    // This item has no colour set. The drag is still accepted, but dropping it records no undoable
    // edit, so `canundo` stays false after the earlier undo.
    TestDrag *none = names("color", {"nocolour"});
    ASSERT_EQ(accepts(text, none, view), 1);
    drop(text, none, view);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl()));
}

TEST_F(BoxDrag, APrototypeIsOfferedAndAppliedAsOneUndoableEdit)
{
    // Prototypes are laid out as <folder>/<class>/<name>.noxproto. The file name without the
    // extension is the prototype's name, "wide" here.
    std::string folder = root + "/protos";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/testuibox").c_str(), 0755);
    write("protos/testuibox/wide.noxproto", R"({"box":{"noxclass":"testuibox","patching_rect":[0,0,80,30]}})");
    const char *folders[] = {folder.c_str()};
    prototype_setfolders(folders, 1);
    prototype_init5();
    t_jbox *b = nox_test_box_new(p, "testuibox", "@patching_rect 10 10 20 20");
    ASSERT_TRUE(b);
    // Only the file name of the dragged path matters: "/somewhere/wide.noxproto" matches the file
    // written above, while "narrow" has no file and is refused.
    TestDrag *d = names("prototype", {"/somewhere/wide.noxproto"});
    EXPECT_EQ(accepts(b, d, view), 1);
    EXPECT_EQ(texts(d), (Strings{"drag_applyprototype: Apply the wide prototype to this object"}));
    TestDrag *other = names("prototype", {"/somewhere/narrow.noxproto"});
    EXPECT_EQ(accepts(b, other, view), 0);

    // The box is looked up again by id after the drop and after undo, since `b` itself is not
    // reused.
    t_symbol *id = jbox_get_id(b);
    drop(b, d, view);
    t_jbox *now = jpatcher_getboxfromid(p, id);
    ASSERT_TRUE(now);
    t_rect r;
    ASSERT_EQ(jbox_get_rect_for_sym(now, S("patching_rect"), &r), NOX_ERR_NONE);
    // The width 80 comes from the prototype, while x stays at the box's own 10.
    EXPECT_EQ(r.width, 80.);
    EXPECT_EQ(r.x, 10.);
    // The undo entry is named after the prototype.
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl()), "applyprototype (wide)");
    jpatchercontroller_undo(ctl());
    now = jpatcher_getboxfromid(p, id);
    ASSERT_TRUE(now);
    ASSERT_EQ(jbox_get_rect_for_sym(now, S("patching_rect"), &r), NOX_ERR_NONE);
    EXPECT_EQ(r.width, 20.);
    // One undo restores width 20 and leaves nothing more to undo.
    EXPECT_FALSE(jpatchercontroller_canundo(ctl()));
    EXPECT_EQ(jbox_wonderwheel_barname(now), S("_menus_wonderwheel_box_prototypes"));
    // Resets the folder list so that later tests do not see this scratch folder.
    prototype_setfolders(nullptr, -1);
}

// ---- drop role and circle-menu bar ---------------------------------------------------------------------

std::string atoms_of(t_object *o, const char *attr)
{
    long n = 0;
    t_atom *av = nullptr;
    std::string s;
    if (object_attr_getvalueof(o, gensym(attr), &n, &av) == NOX_ERR_NONE)
        for (long i = 0; i < n; i++)
            s += std::string(i ? " " : "") + (atom_gettype(av + i) == atomtype_sym ? atom_getsym(av + i)->name : "#");
    if (av)
        sysmem_freeptr(av);
    return s;
}

TEST_F(BoxDrag, TheDropRoleFollowsTheLockOfTheDropView)
{
    t_jbox *h = holding_target();
    // With no drop view the role is "audiofile", which is the target's locked role.
    EXPECT_EQ(atoms_of(&h->b_ob, "droprole"), "audiofile"); // no drop view: the patcher is locked
    // Setting `b_dropview` directly chooses which view's lock decides.
    h->b_dropview = view;
    // An unlocked view gives "box" followed by the target's two unlocked roles.
    EXPECT_EQ(atoms_of(&h->b_ob, "droprole"), "box patcher files");
    h->b_dropview = locked;
    EXPECT_EQ(atoms_of(&h->b_ob, "droprole"), "audiofile");
    h->b_dropview = nullptr;
    t_jbox *counter = nox_test_counterbox_new(p, 10, 10);
    counter->b_dropview = view;
    // A box whose held object has no roles offers only "box".
    EXPECT_EQ(atoms_of(&counter->b_ob, "droprole"), "box");
    counter->b_dropview = nullptr;
}

TEST_F(BoxDrag, TheCircleMenuBarNamesWhatTheTargetTakes)
{
    t_jbox *h = holding_target();
    // The holder's bar name is `_menus_wonderwheel_box_files`, and a counter box gives
    // `_menus_wonderwheel_box_blank`.
    EXPECT_EQ(jbox_wonderwheel_barname(h), S("_menus_wonderwheel_box_files"));
    t_jbox *counter = nox_test_counterbox_new(p, 10, 10);
    EXPECT_EQ(jbox_wonderwheel_barname(counter), S("_menus_wonderwheel_box_blank"));
}

} // namespace

}  // namespace jbox_drag_test
#undef M
