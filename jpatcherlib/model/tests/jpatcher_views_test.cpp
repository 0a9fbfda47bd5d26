// Views and windows of a patcher, its obtrusive errors, its tabs, editing permissions and the
// smaller services (signal chain, "setrock", inspector answers, tinges), seen through the recording
// window view class "patcherview".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/qelem.h"
#include "core/files/filetypes.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/shell/defaults.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jpatcher_views_test {

namespace {

using Log = std::vector<std::string>;

// Boots the patcher kernel, sets up the recording "patcherview" class so each view logs what it
// receives, and empties the console so console checks see only the current test's output.
class PatcherViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_patcherview_init();
        nox_test_console_clear();
    }
};

// Casts a typed function to the kernel's method type for class_addmethod; it is undefined after
// the namespace.
#define M(f) nox_kernel_internal::as_method(f)

// Records what reaches it: messages through a cord ("window size ..."), "errordismissed" with its
// value, "enable" with its value, "notifypreview".
struct Recorder {
    // The object header comes first, so a Recorder and its t_object share an address.
    t_object ob;
    // Not owned: the caller's vector must outlive the recorder.
    Log *log;
};

// Created on the first recorder() call and kept for the rest of the run.
t_noxclass *s_recorder = nullptr;

// Joins the selector and arguments with spaces. Symbol atoms give their name; every other atom is
// read with atom_getlong, so a float 2.5 would be logged as 2.
void rec_anything(Recorder *x, t_symbol *s, long argc, t_atom *argv)
{
    std::string line = s->name;
    for (long i = 0; i < argc; i++)
        line += " " + (atom_gettype(argv + i) == atomtype_sym ? std::string(atom_getsym(argv + i)->name)
                                                                : std::to_string(atom_getlong(argv + i)));
    x->log->push_back(line);
}
void *rec_errordismissed(Recorder *x, void *param)
{
    // param is a pointer-sized integer, the number passed along with the error, and is logged in
    // decimal.
    x->log->push_back("errordismissed " + std::to_string(reinterpret_cast<t_ptr_int>(param)));
    return nullptr;
}
void *rec_enable(Recorder *x, void *v)
{
    x->log->push_back("enable " + std::to_string(reinterpret_cast<t_ptr_int>(v)));
    return nullptr;
}

// The first call creates the class and registers it under "nobox" with "anything" plus two private
// methods; each call allocates a new recorder, which the caller frees.
Recorder *recorder(Log *log)
{
    if (!s_recorder) {
        s_recorder = class_new("views_test_recorder", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
        class_addmethod(s_recorder, M(rec_anything), "anything", atomtype_gimme, 0);
        class_addmethod(s_recorder, M(rec_errordismissed), "errordismissed", atomtype_private, 0);
        class_addmethod(s_recorder, M(rec_enable), "enable", atomtype_private, 0);
        class_register(gensym("nobox"), s_recorder);
    }
    auto *r = static_cast<Recorder *>(object_alloc(s_recorder));
    r->log = log;
    return r;
}

// The first parsed atom is the selector and the rest are its arguments: for "window size 1 2 3 4"
// the selector is "window" and argc-1 = 5 atoms follow. The array from atom_setparse is freed
// afterwards.
void send(t_jpatcher *p, const char *text)
{
    long argc = 0;
    t_atom *argv = nullptr;
    atom_setparse(&argc, &argv, text);
    typedmess(&p->p_ob, atom_getsym(argv), static_cast<short>(argc - 1), argv + 1);
    sysmem_freeptr(argv);
}

// nox_test_view_take drains the view's log, so each call sees only entries newer than the last.
// Only entries tagged "msg:" are kept, with that 4-character prefix removed.
Log messages(t_object *view)
{
    Log out;
    for (const std::string &e : nox_test_view_take(view))
        if (e.rfind("msg:", 0) == 0)
            out.push_back(e.substr(4));
    return out;
}

// Null when no box has that varname, when the box has no object, or when its object is not a
// patcher.
t_jpatcher *sub_of(t_jpatcher *p, const char *varname)
{
    t_jbox *b = jpatcher_getnamedbox(p, gensym(varname));
    t_object *o = b ? jbox_getobject(b) : nullptr;
    return o && jpatcher_is_patcher(o) ? reinterpret_cast<t_jpatcher *>(o) : nullptr;
}

// A patcher with "p" boxes at the given x positions, named s0, s1, ...
t_jpatcher *with_subpatchers(const std::vector<int> &xs)
{
    std::string json = "{\"patcher\":{\"boxes\":[";
    for (size_t i = 0; i < xs.size(); i++) {
        // Commas go only between entries, so the JSON array has no trailing one.
        if (i)
            json += ",";
        // Box i gets id obj-(i+1), text "p s<i>", varname s<i>, a 60×22 rect at (xs[i], 20) and an
        // empty embedded patcher; {200, 50} gives s0 at x 200 and s1 at x 50.
        json += "{\"box\":{\"id\":\"obj-" + std::to_string(i + 1) +
                "\",\"noxclass\":\"newobj\",\"text\":\"p s" + std::to_string(i) + "\",\"varname\":\"s" +
                std::to_string(i) + "\",\"patching_rect\":[" + std::to_string(xs[i]) +
                ",20,60,22],\"patcher\":{\"boxes\":[]}}}";
    }
    json += "]}}";
    return nox_test_patcher_fromjson(json.c_str());
}

} // namespace

// ---- views and windows ----------------------------------------------------------------------------

TEST_F(PatcherViewsTest, WindowMessagesWaitForTheFirstShow)
{
    // With no view, a window message is queued in p_vismessages. The first "vis" makes one view,
    // replays the queue into it and then drops the queue; "moveifoffdisplay" follows every
    // showing.
    t_jpatcher *p = nox_test_patcher_new();
    send(p, "window size 100 100 400 300");
    EXPECT_EQ(jpatcher_getnumviews(p), 0);
    ASSERT_NE(p->p_vismessages, nullptr);
    t_object *view = static_cast<t_object *>(object_method(&p->p_ob, gensym("vis")));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(jpatcher_getnumviews(p), 1);
    EXPECT_EQ(p->p_vismessages, nullptr) << "replayed once, then dropped";
    EXPECT_EQ(messages(view), (Log{"window size 100 100 400 300", "moveifoffdisplay"}));
    // Shown again: no second view, nothing replayed.
    object_method(&p->p_ob, gensym("vis"));
    EXPECT_EQ(jpatcher_getnumviews(p), 1);
    EXPECT_EQ(messages(view), (Log{"moveifoffdisplay"}));
    object_free(p);
}

TEST_F(PatcherViewsTest, WindowGetsizeAndLegacyNogrowWithoutAView)
{
    // With no view, getsize still answers "window size 0 0 640 480" through whatever outlet
    // "g_thispatcher_out" names, here one feeding the recorder. The old binding is put back at the
    // end.
    Log got;
    Recorder *r = recorder(&got);
    auto *out = static_cast<t_outlet *>(outlet_new(nullptr, nullptr));
    outlet_add(out, r);
    t_object *was = gensym("g_thispatcher_out")->thing;
    gensym("g_thispatcher_out")->thing = reinterpret_cast<t_object *>(out);
    t_jpatcher *p = nox_test_patcher_new();
    send(p, "window getsize");
    EXPECT_EQ(got, (Log{"window size 0 0 640 480"}));

    // On a patcher from legacy arguments, nogrow hides the status bar and toolbar at once, yet the
    // message stays queued for the first view.
    p->p_fromlegacyargs = 1;
    p->p_statusbarvisible = 1;
    p->p_toolbarvisible = 1;
    send(p, "window flags nogrow");
    EXPECT_EQ(p->p_statusbarvisible, 0);
    EXPECT_EQ(p->p_toolbarvisible, 0);
    EXPECT_NE(p->p_vismessages, nullptr) << "still queued";

    // linecount needs no view: the value is stored directly.
    send(p, "window linecount 12");
    EXPECT_EQ(p->p_linecount, 12);
    gensym("g_thispatcher_out")->thing = was;
    outlet_rm(out, r);
    object_free(out);
    object_free(r);
    object_free(p);
}

TEST_F(PatcherViewsTest, ViewMessagesReachOneOrEveryView)
{
    // "view N" reaches only the Nth view, counted from 0 (1 is b); without an index it reaches
    // every view, and an index past the last (5 of 2) reaches none. getnthview uses the same
    // counting and gives null past the end.
    t_jpatcher *p = nox_test_patcher_new();
    t_object *a = jpatcher_makeview(p, nullptr), *b = jpatcher_makeview(p, nullptr);
    ASSERT_TRUE(a && b);
    send(p, "view 1 zoomfactor 2");
    EXPECT_EQ(object_attr_getfloat(a, gensym("zoomfactor")), 1.);
    EXPECT_EQ(object_attr_getfloat(b, gensym("zoomfactor")), 2.);
    send(p, "view zoomfactor 3");
    EXPECT_EQ(object_attr_getfloat(a, gensym("zoomfactor")), 3.);
    EXPECT_EQ(object_attr_getfloat(b, gensym("zoomfactor")), 3.);
    send(p, "view 5 zoomfactor 4");
    EXPECT_EQ(object_attr_getfloat(b, gensym("zoomfactor")), 3.) << "an index past the views reaches none";
    EXPECT_EQ(object_method(&p->p_ob, gensym("getnthview"), reinterpret_cast<void *>(1)), b);
    EXPECT_EQ(object_method(&p->p_ob, gensym("getnthview"), reinterpret_cast<void *>(2)), nullptr);
    // Empty a's log first, so only wclose is left to check.
    nox_test_view_take(a);
    object_method(&p->p_ob, gensym("wclose"));
    EXPECT_EQ(messages(a), (Log{"wclose"}));
    object_free(b);
    object_free(a);
    // Freeing the views detaches them from the patcher, so the count drops back to 0.
    EXPECT_EQ(jpatcher_getnumviews(p), 0);
    object_free(p);
}

TEST_F(PatcherViewsTest, OpenParentByDepth)
{
    // The depth counts ancestors upward from sub: 0 opens a view on its direct parent and none on
    // sub itself, while 1 and -1 find no patcher and open nothing.
    t_jpatcher *top = with_subpatchers({20});
    t_jpatcher *sub = sub_of(top, "s0");
    ASSERT_NE(sub, nullptr);
    jpatcher_openparentindex(sub, 1);
    jpatcher_openparentindex(sub, -1);
    EXPECT_EQ(jpatcher_getnumviews(top), 0) << "no ancestor that deep";
    jpatcher_openparentindex(sub, 0);
    EXPECT_EQ(jpatcher_getnumviews(top), 1);
    EXPECT_EQ(jpatcher_getnumviews(sub), 0);
    object_free(top);
}

TEST_F(PatcherViewsTest, HelpNameAndSaveRules)
{
    // A subpatcher and an unnamed top both give "patcher"; a named top gives its name without the
    // ".noxpat" suffix, so "song.noxpat" becomes "song".
    t_jpatcher *top = with_subpatchers({20});
    t_jpatcher *sub = sub_of(top, "s0");
    char name[512];
    jpatcher_helpname(sub, name);
    EXPECT_STREQ(name, "patcher") << "a subpatcher in an object box without a help file";
    jpatcher_helpname(top, name);
    EXPECT_STREQ(name, "patcher");
    top->p_name = gensym("song.noxpat");
    jpatcher_helpname(top, name);
    EXPECT_STREQ(name, "song");

    // noedit disables saving for the patcher and for its subpatchers; save-as is disabled only
    // once p_fromlegacyargs is set.
    EXPECT_EQ(jpatcher_save_disabled(top), 0);
    object_method(&top->p_ob, gensym("noedit"));
    EXPECT_EQ(jpatcher_save_disabled(top), 1);
    EXPECT_EQ(jpatcher_save_disabled(sub), 1);
    EXPECT_EQ(jpatcher_saveas_disabled(top), 0) << "only for patchers from legacy arguments";
    top->p_fromlegacyargs = 1;
    EXPECT_EQ(jpatcher_saveas_disabled(top), 1);
    object_free(top);
}

TEST_F(PatcherViewsTest, SelectboxWithoutAViewIsReplayedByMoniker)
{
    // selectbox arrives before any view exists. When a view is made it gets begineditbox and then
    // highlight region 0 -1, and the first logged object is the box itself.
    t_jpatcher *p = with_subpatchers({20});
    t_jbox *box = jpatcher_getnamedbox(p, gensym("s0"));
    t_atom a;
    atom_setobj(&a, box);
    typedmess(&p->p_ob, gensym("selectbox"), 1, &a);
    t_object *view = jpatcher_vis_imp(p, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(messages(view), (Log{"begineditbox", "seteditboxhighlightedregion 0 -1"}));
    EXPECT_EQ(nox_test_view_objects(view)[0], &box->b_ob);
    object_free(p);
}

// ---- obtrusive errors -------------------------------------------------------------------------------

TEST_F(PatcherViewsTest, ObtrusiveErrorsNeedAShownPatcher)
{
    // With no shown window anywhere up its chain, an error goes to the console and leaves no entry
    // on sub or p.
    t_jpatcher *p = with_subpatchers({20});
    t_jpatcher *sub = sub_of(p, "s0");
    // Hidden: the console.
    jpatcher_error_obtrusive_owner(sub, nullptr, "hidden trouble", nullptr, 0, nullptr);
    EXPECT_EQ(jpatcher_obtrusiveerror_count(sub) + jpatcher_obtrusiveerror_count(p), 0);
    EXPECT_TRUE(nox_test_console_contains("hidden trouble"));

    // Shown by its parent's window: the entries go there, once per text.
    t_object *view = jpatcher_vis_imp(p, 0);
    // Drain what the showing logged, so the check below sees only what the errors cause.
    nox_test_view_take(view);
    jpatcher_error_obtrusive_owner(sub, nullptr, "twice", nullptr, 0, nullptr);
    jpatcher_error_obtrusive_owner(sub, nullptr, "twice", nullptr, 0, nullptr);
    // Two errors with the same text from sub leave one entry, held by p (the shown ancestor) and
    // not by sub, and the window is brought forward by a single "vis".
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 1);
    EXPECT_EQ(jpatcher_obtrusiveerror_count(sub), 0);
    EXPECT_EQ(messages(view), (Log{"vis"})) << "the window comes forward once";

    // The kernel's call for an object of the patcher.
    t_object *o = jbox_getobject(jpatcher_getnamedbox(p, gensym("s0")));
    // The text is formatted printf-style. The object sits in p, so the entry lands there at index
    // 1, with the object recorded as its source.
    object_error_obtrusive(o, "from %s", "an object");
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 2);
    t_object *who = nullptr;
    const char *text = nullptr;
    jpatcher_get_obtrusiveerror(p, 1, &who, &text, nullptr, nullptr, nullptr);
    EXPECT_EQ(who, o);
    EXPECT_STREQ(text, "from an object");
    // Index 9 is past the two entries, so the outputs are set to null rather than left as they
    // were.
    jpatcher_get_obtrusiveerror(p, 9, &who, &text, nullptr, nullptr, nullptr);
    EXPECT_EQ(who, nullptr);
    EXPECT_EQ(text, nullptr);

    // By message, with a link.
    send(p, "errorwithlink bad thing http://example.org");
    // Of "bad thing" plus the link, the last atom becomes the link and the atoms before it the
    // text, joined by spaces; nulls stand for outputs the caller does not want.
    const char *link = nullptr;
    jpatcher_get_obtrusiveerror(p, 2, nullptr, &text, nullptr, nullptr, &link);
    EXPECT_STREQ(text, "bad thing");
    EXPECT_STREQ(link, "http://example.org");
    object_free(p);
}

TEST_F(PatcherViewsTest, DismissalTellsTheOwnerBeforeTheEntryGoes)
{
    // Each entry can carry an owner and a number. Clearing index 1 sends "errordismissed 22" to
    // the owner of the second entry and removes that entry, leaving two.
    Log got;
    Recorder *owner = recorder(&got);
    t_jpatcher *p = nox_test_patcher_new();
    // Shown, so the errors become entries rather than going to the console.
    jpatcher_vis_imp(p, 0);
    jpatcher_error_obtrusive_owner(p, nullptr, "one", &owner->ob, 11, nullptr);
    jpatcher_error_obtrusive_owner(p, nullptr, "two", &owner->ob, 22, nullptr);
    jpatcher_error_obtrusive_owner(p, nullptr, "three", &owner->ob, 33, nullptr);
    jpatcher_clear_obtrusiveerror(p, 1);
    EXPECT_EQ(got, (Log{"errordismissed 22"}));
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 2);
    jpatcher_clear_obtrusiveerror(p, 7); // nothing there
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 2);
    got.clear();
    jpatcher_error_obtrusive_owner(p, nullptr, "four", &owner->ob, 44, nullptr);
    object_free(p); // each pending entry is dismissed, in order
    EXPECT_EQ(got, (Log{"errordismissed 11", "errordismissed 33", "errordismissed 44"}));
    object_free(owner);
}

TEST_F(PatcherViewsTest, ForbidCloseWhileTheDebuggerHoldsAnObject)
{
    // Returns null while no object of the patcher is on the message stack. Once a message to o is
    // pushed it returns o and adds an entry with a fixed text; the stack is popped before the
    // patcher is freed.
    t_jpatcher *p = with_subpatchers({20});
    jpatcher_vis_imp(p, 0);
    EXPECT_EQ(jpatcher_forbidclose(p), nullptr);
    t_object *o = jbox_getobject(jpatcher_getnamedbox(p, gensym("s0")));
    t_msg_stack *stack = msg_stack_current();
    msg_stack_push(stack, o, gensym("bang"), 0, nullptr);
    ASSERT_GT(msg_stack_objectcount(), 0);
    EXPECT_EQ(jpatcher_forbidclose(p), o);
    const char *text = nullptr;
    jpatcher_get_obtrusiveerror(p, 0, nullptr, &text, nullptr, nullptr, nullptr);
    EXPECT_STREQ(text, "patcher cannot be closed because objects are in use by debugger");
    msg_stack_pop(stack);
    object_free(p);
}

// ---- tabs ---------------------------------------------------------------------------------------

TEST_F(PatcherViewsTest, TabsFollowTheirBoxesPositions)
{
    // s0 sits at x 200 and s1 at x 50, and both are shown on tabs. That makes 3 tabs: the root,
    // named "<title> (root)", then the subpatchers sorted by their box's x, so s1 comes before s0.
    t_jpatcher *p = with_subpatchers({200, 50});
    t_jpatcher *a = sub_of(p, "s0"), *b = sub_of(p, "s1");
    p->p_title = gensym("top");
    t_object *view = jpatcher_vis_imp(p, 0);
    nox_test_view_take(view);
    object_attr_setlong(&a->p_ob, gensym("showontab"), 1);
    object_attr_setlong(&b->p_ob, gensym("showontab"), 1);
    ASSERT_EQ(jpatcher_gettabcount(p), 3);
    // tab(i) is the name of tab i; title(x) is a patcher's window title, with its flag output
    // ignored.
    auto tab = [&](long i) { return patchertabimpl_getname(jpatcher_gettab(p, i)); };
    auto title = [](t_jpatcher *x) { long f = 0; return std::string(jpatcher_get_windowtitle(x, &f)->name); };
    EXPECT_EQ(std::string(tab(0)->name), "top (root)");
    EXPECT_EQ(std::string(tab(1)->name), title(b)) << "the box at 50";
    EXPECT_EQ(std::string(tab(2)->name), title(a)) << "the box at 200";
    // A patcher that owns tabs reports showontab 0, and setting it to 1 leaves its own list
    // unchanged.
    EXPECT_EQ(object_attr_getlong(&p->p_ob, gensym("showontab")), 0) << "a patcher with tabs is not on its parent's";
    object_attr_setlong(&p->p_ob, gensym("showontab"), 1);
    EXPECT_EQ(jpatcher_gettabcount(p), 3) << "its own record stays its root tab";

    // The box at 200 moves to 10: re-sorted.
    nox_test_view_take(view);
    // s0's box moves to x 10, left of s1 at 50. The list is re-sorted at once, putting a at index
    // 1, but the view hears "patcher:tabschanged" only after the scheduler queue runs.
    t_atom r[4];
    atom_setfloat(r, 10);
    atom_setfloat(r + 1, 20);
    atom_setfloat(r + 2, 60);
    atom_setfloat(r + 3, 22);
    object_attr_setvalueof(jpatcher_getnamedbox(p, gensym("s0")), gensym("patching_rect"), 4, r);
    EXPECT_EQ(std::string(tab(1)->name), title(a));
    sched_dequeue();
    Log events = nox_test_view_take(view);
    EXPECT_NE(std::find(events.begin(), events.end(), "patcher:tabschanged"), events.end());

    // A retitled subpatcher tells its tab owner.
    object_attr_setsym(&a->p_ob, gensym("title"), gensym("renamed"));
    sched_dequeue();
    events = nox_test_view_take(view);
    EXPECT_NE(std::find(events.begin(), events.end(), "patcher:tabschanged"), events.end());

    // Hiding both: the list and the root tab go.
    object_attr_setlong(&a->p_ob, gensym("showontab"), 0);
    // Taking a off leaves the root and b; taking b off too removes the whole list: the count is -1
    // and p_tab is null.
    EXPECT_EQ(jpatcher_gettabcount(p), 2);
    object_attr_setlong(&b->p_ob, gensym("showontab"), 0);
    EXPECT_EQ(jpatcher_gettabcount(p), -1);
    EXPECT_EQ(p->p_tab, nullptr);
    object_free(p);
}

TEST_F(PatcherViewsTest, WithoutARootTabAnEmptiedListStays)
{
    // With showrootpatcherontab 0 there is no root tab. One subpatcher gives a count of 1, and
    // removing it leaves an empty list (count 0) instead of none (-1).
    t_jpatcher *p = with_subpatchers({20});
    object_attr_setlong(&p->p_ob, gensym("showrootpatcherontab"), 0);
    t_jpatcher *a = sub_of(p, "s0");
    object_attr_setlong(&a->p_ob, gensym("showontab"), 1);
    EXPECT_EQ(jpatcher_gettabcount(p), 1);
    object_attr_setlong(&a->p_ob, gensym("showontab"), 0);
    EXPECT_EQ(jpatcher_gettabcount(p), 0);
    // A patcher with no title or name.
    t_patchertabimpl *t = patchertabimpl_new(nullptr);
    EXPECT_STREQ(patchertabimpl_getname(t)->name, "unnamed");
    object_free(t);
    object_free(p);
}

// ---- permissions and services -------------------------------------------------------------------

TEST_F(PatcherViewsTest, AllowmodOpensAnAbstractionButNotTheOnesInside)
{
    // setclass on a patcher with a nonzero p_vol sets noedit on it and on every patcher inside.
    // allowmod sent to sub clears noedit on sub and on abs, which contains it, but not on nested,
    // which has a p_vol of its own.
    t_jpatcher *abs = with_subpatchers({20, 100});
    abs->p_vol = 5; // read from a file
    object_method(&abs->p_ob, gensym("setclass"));
    t_jpatcher *sub = sub_of(abs, "s0"), *nested = sub_of(abs, "s1");
    nested->p_vol = 7; // an abstraction of its own
    for (t_jpatcher *x : {abs, sub, nested})
        EXPECT_EQ(object_attr_getlong(&x->p_ob, gensym("noedit")), 1);
    object_method(&sub->p_ob, gensym("allowmod"));
    EXPECT_EQ(object_attr_getlong(&abs->p_ob, gensym("noedit")), 0);
    EXPECT_EQ(object_attr_getlong(&sub->p_ob, gensym("noedit")), 0);
    EXPECT_EQ(object_attr_getlong(&nested->p_ob, gensym("noedit")), 1);

    object_method(&abs->p_ob, gensym("noedit"));
    // allowedit lifts noedit only when given "please"; any other symbol, such as "thanks", leaves
    // it set.
    object_method(&abs->p_ob, gensym("allowedit"), gensym("thanks"));
    EXPECT_EQ(abs->p_noedit, 1);
    object_method(&abs->p_ob, gensym("allowedit"), gensym("please"));
    EXPECT_EQ(abs->p_noedit, 0);
    object_free(abs);
}

TEST_F(PatcherViewsTest, SubpatcherInAnAbstractionInheritsAndASecondBoxIsRefused)
{
    // Put into a box of an abstraction, a loose patcher takes on p_abstraction and noedit. A
    // second imbed while it already has a box is refused with a console message. p_box is cleared
    // before loose is freed, and the box stays with abs.
    t_jpatcher *abs = with_subpatchers({20});
    abs->p_abstraction = 1;
    t_jpatcher *loose = nox_test_patcher_new();
    t_jbox *box = jpatcher_getnamedbox(abs, gensym("s0"));
    object_method(&loose->p_ob, gensym("imbed"), box);
    EXPECT_EQ(loose->p_abstraction, 1);
    EXPECT_EQ(object_attr_getlong(&loose->p_ob, gensym("noedit")), 1);
    object_method(&loose->p_ob, gensym("imbed"), box);
    EXPECT_TRUE(nox_test_console_contains("patcher: already in a box"));
    loose->p_box = nullptr;
    object_free(loose);
    object_free(abs);
}

namespace {

// Everything the enablers receive, one "<id>:<value or selector>" entry each.
Log g_enabled;

struct Enabler {
    t_object ob;
    // Taken from s_enablers as each instance is made; nested_patchers resets the counter, so top's
    // enabler is 0 and mid's is 1.
    long id;
};
t_noxclass *s_enabler = nullptr;
long s_enablers = 0;
void *enabler_new()
{
    auto *x = static_cast<Enabler *>(object_alloc(s_enabler));
    x->id = s_enablers++;
    return x;
}
void *enabler_enable(Enabler *x, void *v)
{
    g_enabled.push_back(std::to_string(x->id) + ":" + std::to_string(reinterpret_cast<t_ptr_int>(v)));
    return nullptr;
}
void *enabler_ref(Enabler *x, t_symbol *s) { g_enabled.push_back(std::to_string(x->id) + ":" + s->name); return nullptr; }
void *enabler_refpatcher(Enabler *x) { return enabler_ref(x, gensym("refpatcher")); }
void *enabler_derefpatcher(Enabler *x) { return enabler_ref(x, gensym("derefpatcher")); }

// Registered under "box", so "views_test_enabler" can be typed into an object box in the JSON
// below.
void enabler_init()
{
    if (s_enabler)
        return;
    s_enabler = class_new("views_test_enabler", M(enabler_new), nullptr, sizeof(Enabler), nullptr, 0);
    class_addmethod(s_enabler, M(enabler_enable), "enable", atomtype_private, 0);
    class_addmethod(s_enabler, M(enabler_refpatcher), "refpatcher", atomtype_private, 0);
    class_addmethod(s_enabler, M(enabler_derefpatcher), "derefpatcher", atomtype_private, 0);
    class_register(gensym("box"), s_enabler);
}

// top: [views_test_enabler] and [p mid]; mid: [views_test_enabler] and [p deep]; deep: empty.
t_jpatcher *nested_patchers()
{
    enabler_init();
    // Reset the counter so ids depend only on creation order inside this patcher.
    s_enablers = 0;
    const char *json = R"({"patcher":{"boxes":[
        {"box":{"id":"obj-1","noxclass":"newobj","text":"views_test_enabler","patching_rect":[10,10,100,22]}},
        {"box":{"id":"obj-2","noxclass":"newobj","text":"p mid","varname":"mid","patching_rect":[10,50,60,22],
          "patcher":{"boxes":[
            {"box":{"id":"obj-1","noxclass":"newobj","text":"views_test_enabler","patching_rect":[10,10,100,22]}},
            {"box":{"id":"obj-2","noxclass":"newobj","text":"p deep","varname":"deep","patching_rect":[10,50,60,22],
              "patcher":{"boxes":[]}}}]}}}]}})";
    return nox_test_patcher_fromjson(json);
}

} // namespace

TEST_F(PatcherViewsTest, SetrockReachesTheObjectsBelowOnlyWhenAsked)
{
    // send() reaches no enabler. Called directly with a last argument of 0, setrock gives "enable
    // 0" only to top's own enabler (id 0); with 1, mid's enabler (id 1) gets it too. The log is
    // sorted before comparing, so the order is not checked.
    t_jpatcher *top = nested_patchers();
    ASSERT_NE(sub_of(top, "mid"), nullptr);
    g_enabled.clear();
    send(top, "setrock 0 0"); // not reachable by a typed message
    EXPECT_TRUE(g_enabled.empty());
    jpatcher_setrock(top, 0, 0);
    EXPECT_EQ(g_enabled, (Log{"0:0"}));
    g_enabled.clear();
    jpatcher_setrock(top, 0, 1);
    std::sort(g_enabled.begin(), g_enabled.end());
    EXPECT_EQ(g_enabled, (Log{"0:0", "1:0"}));
    object_free(top);
}

TEST_F(PatcherViewsTest, SignalChainIsFoundOutward)
{
    // deep has no chain. Once one is set on top, "getdspchain" sent to deep finds it by going
    // outward through mid. The chain logs refpatcher when set and derefpatcher when top is freed,
    // so it is freed after top.
    t_jpatcher *top = nested_patchers();
    t_jpatcher *deep = sub_of(sub_of(top, "mid"), "deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(jpatcher_getdspchain(deep), nullptr);
    t_object *chain = static_cast<t_object *>(enabler_new());
    g_enabled.clear();
    jpatcher_setdspchain(top, chain);
    t_object *found = nullptr;
    object_method(&deep->p_ob, gensym("getdspchain"), &found);
    EXPECT_EQ(found, chain);
    object_free(top);
    EXPECT_EQ(g_enabled.size(), 2u) << "told of the patcher when set and when the patcher goes";
    object_free(chain);
}

TEST_F(PatcherViewsTest, InspectorAnswers)
{
    // For a patcher named "song", the inspector rect is at (100, 100) with size 560×500, the
    // colour's red and blue are 243/255 and 235/255, and the title is the name followed by "
    // inspector".
    t_jpatcher *p = nox_test_patcher_new();
    p->p_name = gensym("song");
    // Four separate doubles: x, y, width, height.
    double r[4] = {};
    object_method(&p->p_ob, gensym("inspector_rect"), r, r + 1, r + 2, r + 3);
    EXPECT_EQ(r[0], 100.);
    EXPECT_EQ(r[1], 100.);
    EXPECT_EQ(r[2], 560.);
    EXPECT_EQ(r[3], 500.);
    t_jrgba c{};
    object_method(&p->p_ob, gensym("inspector_color"), &c);
    EXPECT_NEAR(c.red * 255., 243., 1e-9);
    EXPECT_NEAR(c.blue * 255., 235., 1e-9);
    t_symbol *title = nullptr;
    object_method(&p->p_ob, gensym("inspector_title"), &title);
    EXPECT_EQ(title, gensym("song inspector"));
    t_object *view = jpatcher_makeview(p, nullptr); // any object with attributes
    object_free(view);
    object_free(p);
}

TEST_F(PatcherViewsTest, NoTingeWhileViewsAreLocked)
{
    // b is a presentation view. Between the startmoveboxes and endmoveboxes notifications from
    // view a, b receives no messages at all.
    t_jpatcher *p = nox_test_patcher_new();
    t_object *a = jpatcher_makeview(p, nullptr), *b = jpatcher_makeview(p, nullptr);
    object_attr_setlong(b, gensym("presentation"), 1);
    object_method(&p->p_ob, gensym("notify"), gensym("x"), gensym("startmoveboxes"), a, nullptr);
    object_method(&p->p_ob, gensym("notify"), gensym("x"), gensym("endmoveboxes"), a, nullptr);
    EXPECT_TRUE(messages(b).empty());
    object_free(a);
    object_free(b);
    object_free(p);
}

namespace {

struct Looper {
    t_object ob;
    // The single outlet; the only inlet is the object's own.
    void *out;
};
t_noxclass *s_looper = nullptr;
void *looper_new()
{
    auto *x = static_cast<Looper *>(object_alloc(s_looper));
    x->out = outlet_new(x, nullptr);
    return x;
}
// Each int goes out one higher. With a cord from the outlet back to the inlet, 1 becomes 2, 3,
// ..., each call nested in the last until the stack overflows.
void looper_int(Looper *x, t_atom_long n) { outlet_int(x->out, n + 1); }

// "views_test_looper": one inlet, one outlet; an int goes out plus one.
void looper_init()
{
    if (s_looper)
        return;
    s_looper = class_new("views_test_looper", M(looper_new), nullptr, sizeof(Looper), nullptr, 0);
    class_addmethod(s_looper, M(looper_int), "int", atomtype_long, 0);
    class_register(gensym("box"), s_looper);
}

} // namespace

// A box feeding itself overflows the stack: the error becomes an entry of the patcher shown, and
// clearing it lets the patcher's outlets send again.
TEST_F(PatcherViewsTest, ClearingTheOverflowEntryTurnsTheOutletsBackOn)
{
    // The single cord runs from obj-1 outlet 0 to its own inlet 0.
    looper_init();
    t_jpatcher *p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
        {"box":{"id":"obj-1","noxclass":"newobj","text":"views_test_looper","varname":"loop","patching_rect":[10,10,100,22]}}],
        "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-1",0]}}]}})");
    ASSERT_NE(p, nullptr);
    // Shown, so the overflow error becomes an entry rather than going to the console.
    jpatcher_vis_imp(p, 0);
    t_object *loop = jbox_getobject(jpatcher_getnamedbox(p, gensym("loop")));
    ASSERT_NE(loop, nullptr);
    typedmess(loop, gensym("int"), 0, nullptr);
    t_atom one;
    atom_setlong(&one, 1);
    typedmess(loop, gensym("int"), 1, &one);
    // The entry and the disabled outlets only appear after the scheduler queue runs.
    sched_dequeue();
    ASSERT_EQ(jpatcher_obtrusiveerror_count(p), 1);
    EXPECT_NE(p->p_outletsdisabled, 0);
    t_object *who = nullptr, *owner = nullptr;
    jpatcher_get_obtrusiveerror(p, 0, &who, nullptr, &owner, nullptr, nullptr);
    EXPECT_NE(owner, nullptr) << "the overflow's listener waits for the dismissal";
    // Clearing the entry informs its owner, and after another dequeue the patcher's outlets send
    // again.
    jpatcher_clear_obtrusiveerror(p, 0);
    sched_dequeue();
    EXPECT_EQ(p->p_outletsdisabled, 0);
    object_free(p);
    sched_dequeue();
}

// A default changed in the defaults object reaches the patcher's attribute still at the old value.
TEST_F(PatcherViewsTest, ChangedDefaultReachesThePatcher)
{
    // The change record carries the old value (the patcher's current one), the attribute, the
    // class "jpatcher" and the new value. Because the patcher's attribute still equals the old
    // value, it takes the new one: red 0.25.
    t_jpatcher *p = nox_test_patcher_new();
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(&p->p_ob, gensym("editing_bgcolor"), &ac, &av), NOX_ERR_NONE);
    std::vector<t_atom> old(av, av + ac);
    sysmem_freeptr(av);
    // The new colour: 0.25 for red, green and blue, and 1 for alpha.
    t_atom now[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(now + i, i == 3 ? 1. : 0.25);
    t_defaultvaluechanged change{defaults_getinstance(), static_cast<long>(old.size()), old.data(),
                                 gensym("editing_bgcolor"), gensym("jpatcher"), 4, now,
                                 gensym("jpatcher_editing_bgcolor")};
    object_method(&p->p_ob, gensym("notify"), gensym("defs"), gensym("defaultvaluechanged"), change.defaults, &change);
    EXPECT_DOUBLE_EQ(p->p_editing_bgcolor.red, 0.25);
    // Another class's change leaves it alone.
    change.classname = gensym("otherclass");
    change.oldav = now;
    atom_setfloat(now, 0.75);
    object_method(&p->p_ob, gensym("notify"), gensym("defs"), gensym("defaultvaluechanged"), change.defaults, &change);
    EXPECT_DOUBLE_EQ(p->p_editing_bgcolor.red, 0.25);
    object_free(p);
}

class HelpNameTest : public ScratchFolderTest {
protected:
    // The patcher kernel plus a fresh scratch folder from the template; ScratchFolderTest supplies
    // root and write().
    void SetUp() override
    {
        nox_test_boot_patcher();
        ASSERT_TRUE(make_root("/tmp/nox-helpname-XXXXXX"));
    }
};

// An embedded patcher whose name has a help file on the search path is named by it.
TEST_F(HelpNameTest, HelpFileOnTheSearchPathKeepsTheName)
{
    write("myabs.noxhelp", "{}");
    short id = 0;
    char name[MAX_FILENAME_CHARS] = "";
    // Turns the folder into a path id and adds it to the search path.
    ASSERT_EQ(path_frompathname(root.c_str(), &id, name), 0);
    path_addpath(id, 0, 0);
    // The fast file cache was filled before the folder joined: search the path itself.
    const long slow = g_nox_use_slow_but_complete_searching;
    // The old setting is saved and restored, so later tests keep theirs.
    g_nox_use_slow_but_complete_searching = 1;
    t_jpatcher *top = with_subpatchers({20});
    t_jpatcher *sub = sub_of(top, "s0");
    sub->p_name = gensym("myabs");  // a name without a patcher suffix
    char help[512];
    // "myabs.noxhelp" exists in the folder, so the name is kept; there is no help file for
    // "other", which gives "patcher".
    jpatcher_helpname(sub, help);
    EXPECT_STREQ(help, "myabs");
    sub->p_name = gensym("other");
    jpatcher_helpname(sub, help);
    EXPECT_STREQ(help, "patcher");
    g_nox_use_slow_but_complete_searching = slow;
    object_free(top);
}

// Loading a file "unique" finds the top-level patcher already shown in a window for that file;
// loading it hidden ("shroud") gives no window, so a later unique load loads it again.
TEST_F(HelpNameTest, UniqueLoadFindsTheOpenWindow)
{
    // The first two loads pass 1, 1 and the third 0, 0 in the same places. The first makes one
    // window view, the second returns that same patcher, and the third gives a new patcher with no
    // window view.
    nox_test_patcherview_init();
    write("uniq.noxpat", R"({"patcher":{"boxes":[]}})");
    short id = 0;
    char name[MAX_FILENAME_CHARS] = "";
    ASSERT_EQ(path_frompathname(root.c_str(), &id, name), 0);
    t_noxerr err = 0;
    auto *a = static_cast<t_object *>(nameload_unique_internal("uniq.noxpat", id, nox_filetypes::T_JSON, 0, nullptr, 1, 1, &err));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(jpatcher_numwindowviews(reinterpret_cast<t_jpatcher *>(a)), 1);
    auto *b = static_cast<t_object *>(nameload_unique_internal("uniq.noxpat", id, nox_filetypes::T_JSON, 0, nullptr, 1, 1, &err));
    EXPECT_EQ(b, a) << "the open window's patcher, brought to the front";
    auto *hidden = static_cast<t_object *>(nameload_unique_internal("uniq.noxpat", id, nox_filetypes::T_JSON, 0, nullptr, 0, 0, &err));
    ASSERT_NE(hidden, nullptr);
    EXPECT_NE(hidden, a);
    EXPECT_EQ(jpatcher_numwindowviews(reinterpret_cast<t_jpatcher *>(hidden)), 0);
    // Run queued work before freeing, and again after.
    sched_dequeue();
    object_free(hidden);
    object_free(a);
    sched_dequeue();
}

// ---- z-order of sets of boxes ------------------------------------------------------------------------

namespace {

// A patcher with "testuibox" boxes named by the letters, in that order (back to front); the test
// maker puts each new box at the front of the list, so they are made last first.
t_jpatcher *boxes_named(const std::string &names)
{
    t_jpatcher *p = nox_test_patcher_new();
    // Made from last to first: for "AXB", B is made first and A last, which puts A at the front of
    // the list, so the list reads AXB.
    for (auto c = names.rbegin(); c != names.rend(); ++c)
        nox_test_box_new(p, "testuibox", (std::string("@varname ") + *c).c_str());
    return p;
}

// Box names in list order, with '*' after each background box; "B*AX" means B is a background box.
std::string order(t_jpatcher *p)
{
    std::string s;
    const long n = static_cast<long>(linklist_getsize(p->p_boxes));
    for (long i = 0; i < n; i++) {
        auto *b = static_cast<t_jbox *>(linklist_getindex(p->p_boxes, i));
        s += b->b_name->name;
        if (b->b_background)
            s += '*';
    }
    return s;
}

// Sends msg with the named boxes as object atoms, in the order given.
void zorder(t_jpatcher *p, const char *msg, const std::string &names)
{
    std::vector<t_atom> av;
    for (char c : names) {
        t_atom a;
        atom_setobj(&a, jpatcher_getnamedbox(p, gensym(std::string(1, c).c_str())));
        av.push_back(a);
    }
    typedmess(&p->p_ob, gensym(msg), static_cast<short>(av.size()), av.data());
}

} // namespace

TEST_F(PatcherViewsTest, ZOrderOfSetsOfBoxes)
{
    // bringtofront moves the set to the end of the list and keeps its order (AXB to XAB);
    // sendtoback moves it to the start (XBA); sendbackward swaps B with A; includebg makes B a
    // background box and moves it to the start.
    struct Case {
        const char *start;
        const char *msg;
        const char *named;
        const char *after;
    };
    const std::vector<Case> cases = {
        {"AXB", "bringtofront", "AB", "XAB"},
        {"AXB", "sendtoback", "XB", "XBA"},
        {"AXB", "bringforward", "A", "XAB"},
        {"ABX", "bringforward", "AB", "ABX"},
        {"XAB", "sendbackward", "B", "XBA"},
        {"AXB", "includebg", "B", "B*AX"},
    };
    for (const Case &c : cases) {
        t_jpatcher *p = boxes_named(c.start);
        ASSERT_EQ(order(p), c.start);
        zorder(p, c.msg, c.named);
        EXPECT_EQ(order(p), c.after) << c.start << " " << c.msg << " " << c.named;
        object_free(p);
    }
    // A foreground box sent to back lands after the background boxes; excludebg takes it to the
    // start of the foreground.
    t_jpatcher *p = boxes_named("ABC");
    ASSERT_EQ(order(p), "ABC");
    zorder(p, "includebg", "C");
    zorder(p, "sendtoback", "B");
    EXPECT_EQ(order(p), "C*BA");
    // With no other background box, the start of the foreground is position 0: CBA.
    zorder(p, "excludebg", "C");
    EXPECT_EQ(order(p), "CBA");
    object_free(p);

    t_jpatcher *empty = nox_test_patcher_new();
    // background with no boxes on an empty patcher changes nothing.
    object_method(&empty->p_ob, gensym("background"));
    EXPECT_EQ(order(empty), "");
    object_free(empty);
}

// ---- grid, moving, sizing and scaling ------------------------------------------------------------------

TEST_F(PatcherViewsTest, GridSnapsHalvesAwayFromZero)
{
    // The grid is 15 by 10, and points round to the nearest multiple with halves going away from
    // zero: 22/15 = 1.47 gives 15, 23/15 = 1.53 gives 30, 15/10 = 1.5 gives 20, 7.5/15 = 0.5 gives
    // 15, -7.5/10 = -0.75 gives -10, and 7.4 and 4.9 both give 0.
    t_jpatcher *p = nox_test_patcher_new();
    jpatcher_setgridsize(p, 15, 10);
    struct Case {
        double x, y, sx, sy;
    };
    for (const Case &c : std::vector<Case>{{22, 14, 15, 10}, {23, 15, 30, 20}, {7.5, -7.5, 15, -10}, {7.4, 4.9, 0, 0}}) {
        double x = c.x, y = c.y;
        jpatcher_snappointtogrid(p, &x, &y);
        EXPECT_EQ(x, c.sx) << c.x;
        EXPECT_EQ(y, c.sy) << c.y;
    }
    double only = -7.5;
    jpatcher_setgridsize(p, 15, 15);
    // y may be null, in which case only x snaps: -7.5/15 = -0.5 goes away from zero to -15.
    jpatcher_snappointtogrid(p, &only, nullptr);
    EXPECT_EQ(only, -15.);

    t_object *view = jpatcher_makeview(p, nullptr);
    sched_dequeue();
    nox_test_view_take(view);
    t_atom half[2];
    atom_setfloat(half, 0.5);
    atom_setfloat(half + 1, 0.5);
    // gridsize 0.5 0.5 leaves p_gridsize at 15, yet after the queue runs the view still receives
    // "patcher:snaptogrid".
    object_attr_setvalueof(&p->p_ob, gensym("gridsize"), 2, half);
    EXPECT_EQ(p->p_gridsize[0], 15.);
    sched_dequeue();
    Log events = nox_test_view_take(view);
    EXPECT_NE(std::find(events.begin(), events.end(), "patcher:snaptogrid"), events.end());
    object_free(view);
    object_free(p);
}

TEST_F(PatcherViewsTest, MovingSizingAndScalingBoxes)
{
    looper_init();
    // Two loopers joined by a cord with midpoints (15,50) and (40,60).
    t_jpatcher *p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
        {"box":{"id":"obj-1","noxclass":"newobj","text":"views_test_looper","varname":"a","patching_rect":[10,10,50,20]}},
        {"box":{"id":"obj-2","noxclass":"newobj","text":"views_test_looper","varname":"b","patching_rect":[10,100,50,20]}}],
        "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0],"midpoints":[15,50,40,60]}}]}})");
    ASSERT_NE(p, nullptr);
    t_jbox *a = jpatcher_getnamedbox(p, gensym("a")), *b = jpatcher_getnamedbox(p, gensym("b"));
    ASSERT_TRUE(a && b);
    auto *line = static_cast<t_object *>(linklist_getindex(p->p_lines, 0));
    ASSERT_NE(line, nullptr);
    auto midpoints = [&] {
        long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(line, gensym("midpoints"), &ac, &av);
        std::vector<double> v;
        for (long i = 0; i < ac; i++)
            v.push_back(atom_getfloat(av + i));
        sysmem_freeptr(av);
        return v;
    };
    const std::vector<double> bends = midpoints();
    ASSERT_EQ(bends.size(), 4u);
    // moveboxes takes the attribute name, dx and dy, then the boxes: +10 in x and 0 in y for both
    // a and b. Both ends of the cord move, yet each midpoint's x shifts only once, by 10.
    t_atom msg[5];
    atom_setsym(msg, gensym("patching_rect"));
    atom_setlong(msg + 1, 10);
    atom_setlong(msg + 2, 0);
    atom_setobj(msg + 3, a);
    atom_setobj(msg + 4, b);
    typedmess(&p->p_ob, gensym("moveboxes"), 5, msg);
    EXPECT_EQ(a->b_patching_rect.x, 20.);
    EXPECT_EQ(b->b_patching_rect.x, 20.);
    EXPECT_EQ(midpoints(), (std::vector<double>{bends[0] + 10, bends[1], bends[2] + 10, bends[3]}))
        << "moved once, by 10";
    // Three atoms (name, dx, dy, no box) still return NOX_ERR_NONE and move nothing.
    EXPECT_EQ(object_method_typed(&p->p_ob, gensym("moveboxes"), 3, msg, nullptr), NOX_ERR_NONE);
    EXPECT_EQ(a->b_patching_rect.x, 20.) << "three atoms or fewer change nothing";

    // sizeboxes with 5 and 7 on a alone: width 50+5 = 55 and height 20+7 = 27.
    atom_setlong(msg + 1, 5);
    atom_setlong(msg + 2, 7);
    typedmess(&p->p_ob, gensym("sizeboxes"), 4, msg);
    EXPECT_EQ(a->b_patching_rect.width, 55.);
    EXPECT_EQ(a->b_patching_rect.height, 27.);

    const t_rect before = b->b_patching_rect;
    // Each scale is absolute, measured from the unscaled layout: 2 followed by 3 gives 3×, not 6×.
    // Factors below 1 act as 1, above 10 as 10, and scaling to 1 brings b back to its first y.
    jpatcher_scale(p, 0.5); // as 1
    EXPECT_EQ(b->b_patching_rect.y, before.y);
    jpatcher_scale(p, 2);
    jpatcher_scale(p, 3);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.y, before.y * 3);
    jpatcher_scale(p, 20); // as 10
    EXPECT_DOUBLE_EQ(b->b_patching_rect.y, before.y * 10);
    jpatcher_scale(p, 1);
    EXPECT_NEAR(b->b_patching_rect.y, before.y, 1e-9);
    object_free(p);
}

// ---- box queries ---------------------------------------------------------------------------------------

namespace {

// Boxes made by testuibox with their rectangles, named a, b, c ... in list order.
t_jpatcher *boxes_at(const std::vector<t_rect> &rects)
{
    t_jpatcher *p = nox_test_patcher_new();
    // Counts down, so the last rect is made first; with each new box going to the start of the
    // list, list order matches the vector and 'a' comes first.
    for (size_t i = rects.size(); i-- > 0;) {
        char attrs[160];
        // The name is 'a'+i, so only the first 26 boxes get letters.
        std::snprintf(attrs, sizeof attrs, "@varname %c @patching_rect %g %g %g %g", static_cast<char>('a' + i),
                      rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        nox_test_box_new(p, "testuibox", attrs);
    }
    return p;
}

t_jbox *named(t_jpatcher *p, char c) { return jpatcher_getnamedbox(p, gensym(std::string(1, c).c_str())); }

// "none" for a null box, so the expectations can compare strings.
std::string name_of(t_jbox *b) { return b ? b->b_name->name : "none"; }

} // namespace

TEST_F(PatcherViewsTest, NearestBoxAndHitTest)
{
    // Two overlapping boxes holding the point: the later (front) one.
    t_jpatcher *p = boxes_at({{0, 0, 50, 50}, {20, 20, 50, 50}});
    // The point (30,30) lies inside both rects. Both queries pick b, which is later in the list; a
    // nonzero code means something was hit, and once b is hidden the hit test falls through to a.
    t_jbox *got = nullptr;
    jpatcher_nearestbox(p, nullptr, 0, nullptr, &got, 30, 30);
    EXPECT_EQ(name_of(got), "b");
    long code = 0, part = 0;
    jpatcher_hittest(p, nullptr, &code, &got, &part, 30, 30);
    EXPECT_EQ(name_of(got), "b");
    EXPECT_NE(code, 0);
    // Hidden on top: the visible one below answers.
    jbox_sethidden(named(p, 'b'), 1);
    jpatcher_hittest(p, nullptr, &code, &got, &part, 30, 30);
    EXPECT_EQ(name_of(got), "a");
    object_free(p);

    // 5 right of a and 5 below b, a earlier: a.
    p = boxes_at({{0, 0, 10, 100}, {20, 0, 100, 10}});
    // (15,15) is 5 right of a's right edge (10) and 5 below b's bottom (10). The tie goes to a,
    // which comes earlier in the list.
    jpatcher_nearestbox(p, nullptr, 0, nullptr, &got, 15, 15);
    EXPECT_EQ(name_of(got), "a");
    object_free(p);
}

TEST_F(PatcherViewsTest, NextBoxSpanSortAndQueries)
{
    // Arrow down: the box straight below at 100 beats the one diagonally below at 50.
    t_jpatcher *p = boxes_at({{0, 0, 40, 20}, {0, 120, 40, 20}, {200, 70, 40, 20}});
    // From a, direction 2 finds b straight below at y 120 rather than c at (200, 70); direction 1
    // finds no box.
    EXPECT_EQ(name_of(jpatcher_findnextbox(p, nullptr, named(p, 'a'), 2, 0, nullptr)), "b");
    EXPECT_EQ(name_of(jpatcher_findnextbox(p, nullptr, named(p, 'a'), 1, 0, nullptr)), "none");

    t_rect span{};
    // The span covers all three boxes: x from 0 to 240 (c at 200, width 40) and height 140 (b at
    // 120, height 20).
    jpatcher_boxspan(p, nullptr, 0, nullptr, &span);
    EXPECT_EQ(span.x, 0.);
    EXPECT_EQ(span.width, 240.);
    EXPECT_EQ(span.height, 140.);

    // Sorting by x keeps equal left edges in list order.
    t_atom av[3];
    atom_setobj(av, named(p, 'c'));
    atom_setobj(av + 1, named(p, 'b'));
    atom_setobj(av + 2, named(p, 'a'));
    // a and b share left edge 0 and keep their order in av, b before a; c at 200 comes last.
    jpatcher_sortboxes_byxpos_sym(p, gensym("patching_rect"), 1, 3, av);
    EXPECT_EQ(name_of(static_cast<t_jbox *>(atom_getobj(av))), "b");
    EXPECT_EQ(name_of(static_cast<t_jbox *>(atom_getobj(av + 1))), "a");
    EXPECT_EQ(name_of(static_cast<t_jbox *>(atom_getobj(av + 2))), "c");

    // Query attribute: an unknown operator reports and fails.
    long n = 3;
    t_atom zero;
    atom_setlong(&zero, 0);
    // Operator 2 is rejected: n is set to 0 and a console message names the function.
    jpatcher_queryattr(p, gensym("hidden"), 2, 0, 1, &zero, &n, av);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(nox_test_console_contains("jpatcher_queryattr: unknown attr_op"));
    atom_setobj(av, named(p, 'a'));
    atom_setobj(av + 1, named(p, 'b'));
    n = 2;
    jpatcher_box_settemp(p, named(p, 'a'), 0);
    jbox_sethidden(named(p, 'b'), 1);
    // Operator 0 with value 0 over a and b: b is hidden, so only a comes back and n drops from 2
    // to 1.
    jpatcher_queryattr(p, gensym("hidden"), 0, 0, 1, &zero, &n, av);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(name_of(static_cast<t_jbox *>(atom_getobj(av))), "a");
    object_free(p);
}

TEST_F(PatcherViewsTest, ConnectedBoxesAndCords)
{
    looper_init();
    t_jpatcher *p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
        {"box":{"id":"obj-1","noxclass":"newobj","text":"views_test_looper","varname":"a","patching_rect":[10,10,60,20]}},
        {"box":{"id":"obj-2","noxclass":"newobj","text":"views_test_looper","varname":"b","patching_rect":[10,60,60,20]}},
        {"box":{"id":"obj-3","noxclass":"newobj","text":"views_test_looper","varname":"c","patching_rect":[10,110,60,20]}},
        {"box":{"id":"obj-4","noxclass":"newobj","text":"views_test_looper","varname":"d","patching_rect":[200,10,60,20]}}],
        "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
                 {"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}}]}})");
    ASSERT_NE(p, nullptr);
    t_atom a;
    atom_setobj(&a, jpatcher_getnamedbox(p, gensym("a")));
    long n = 0;
    t_atom *out = nullptr;
    // Starting from a, the search follows the cords to b and c but never reaches d, so it returns
    // 3 boxes. Afterwards every b_temp and p_tempmark are back to 0.
    jpatcher_findconnected(p, 1, &a, &n, &out);
    EXPECT_EQ(n, 3);
    sysmem_freeptr(out);
    for (char c : std::string("abcd"))
        EXPECT_EQ(jpatcher_getnamedbox(p, gensym(std::string(1, c).c_str()))->b_temp, 0);
    EXPECT_EQ(p->p_tempmark, 0);

    t_atom two[2];
    atom_setobj(two, jpatcher_getnamedbox(p, gensym("a")));
    atom_setobj(two + 1, jpatcher_getnamedbox(p, gensym("b")));
    // Lines touching a or b: a-b and b-c, 2 in all. Lines with both ends in the set: only a-b.
    jpatcher_getsemiconnectedlines(p, 2, two, &n, &out);
    EXPECT_EQ(n, 2);
    sysmem_freeptr(out);
    jpatcher_getfullyconnectedlines(p, 2, two, &n, &out);
    EXPECT_EQ(n, 1);
    sysmem_freeptr(out);
    object_free(p);
}

TEST_F(PatcherViewsTest, SnappingToBoxesAndCords)
{
    // Right edges at 100 and at 95; x 103 with tolerance 4 snaps to 100.
    t_jpatcher *p = boxes_at({{50, 0, 50, 20}, {45, 200, 50, 20}});
    // The right edges are at 100 (a: 50+50) and 95 (b: 45+50). x 103 lies 3 from a and 8 from b,
    // so with tolerance 4 it snaps to a in mode 3.
    double x = 103, y = 10;
    EXPECT_EQ(name_of(jpatcher_snappointtoobject(p, nullptr, &x, &y, 0, nullptr, 4, 0, nullptr, 3)), "a");
    EXPECT_EQ(x, 100.);
    x = 103;
    // In mode 7 nothing is snapped and x stays at 103.
    EXPECT_EQ(jpatcher_snappointtoobject(p, nullptr, &x, &y, 0, nullptr, 4, 0, nullptr, 7), nullptr);
    EXPECT_EQ(x, 103.) << "no mode 7";
    t_atom leave;
    atom_setobj(&leave, named(p, 'a'));
    // With a passed in the exclusion list only b remains, 8 away and beyond 4, so nothing snaps.
    EXPECT_EQ(jpatcher_snappointtoobject(p, nullptr, &x, &y, 0, nullptr, 4, 1, &leave, 3), nullptr);
    object_free(p);

    looper_init();
    p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
        {"box":{"id":"obj-1","noxclass":"newobj","text":"views_test_looper","varname":"a","patching_rect":[10,10,60,20]}},
        {"box":{"id":"obj-2","noxclass":"newobj","text":"views_test_looper","varname":"b","patching_rect":[12,80,60,20]}}],
        "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})");
    long num = 0, isinlet = 0;
    t_pt at{}, other{};
    // b at (12,80) with tolerance 5 matches its inlet 0 to the cord from a, so isinlet is 1 and
    // the other end, a's outlet, lies above. With 1 in the fifth argument inlet 0 is skipped,
    // leaving no match (-1).
    jpatcher_snapobjecttoconnection(p, jpatcher_getnamedbox(p, gensym("b")), 0, nullptr, 0, 5, &num, &isinlet, &at, &other);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(isinlet, 1);
    EXPECT_LT(other.y, at.y);
    jpatcher_snapobjecttoconnection(p, jpatcher_getnamedbox(p, gensym("b")), 0, nullptr, 1, 5, &num, &isinlet, &at, &other);
    EXPECT_EQ(num, -1) << "the first inlet skipped";
    object_free(p);
}

TEST_F(PatcherViewsTest, FontScaleNoclickBackgroundLockAndNearestInlet)
{
    // scalefonts keeps its own absolute factor: 2 then 3 gives 3×. A later change to the layout
    // scale leaves font sizes alone.
    t_jpatcher *p = boxes_at({{0, 0, 50, 50}, {20, 20, 50, 50}});
    t_jbox *a = named(p, 'a'), *b = named(p, 'b');
    const double size = a->b_fontsize;
    jpatcher_scale(p, 2);
    jpatcher_scalefonts(p, 2);
    jpatcher_scalefonts(p, 3);
    EXPECT_DOUBLE_EQ(a->b_fontsize, size * 3) << "fonts keep their own factor";
    jpatcher_scale(p, 1);
    EXPECT_DOUBLE_EQ(a->b_fontsize, size * 3);

    // With the background locked, a background box in front is passed over.
    jbox_setbackground(a, 1);
    jbox_bringtofront(b);
    p->p_bglocked = 1;
    long code = 0, part = 0;
    t_jbox *got = nullptr;
    jbox_setbackground(b, 1);
    jbox_setbackground(a, 0);
    jpatcher_hittest(p, nullptr, &code, &got, &part, 30, 30);
    EXPECT_EQ(name_of(got), "a");
    p->p_bglocked = 0;

    // noclick marks the box made last.
    p->p_newestobject = &b->b_ob;
    object_method(&p->p_ob, gensym("noclick"));
    EXPECT_EQ(b->b_ignoreclick, 1);
    object_free(p);

    // Two inlets at the same distance: the first given wins.
    looper_init();
    p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
        {"box":{"id":"obj-1","noxclass":"newobj","text":"views_test_looper","varname":"a","patching_rect":[0,0,60,20]}},
        {"box":{"id":"obj-2","noxclass":"newobj","text":"views_test_looper","varname":"b","patching_rect":[100,0,60,20]}}]}})");
    t_atom two[2];
    atom_setobj(two, jpatcher_getnamedbox(p, gensym("b")));
    atom_setobj(two + 1, jpatcher_getnamedbox(p, gensym("a")));
    t_rect ra{}, rb{};
    // The inlet rects are taken relative to each box, so b's centre gets +100 for its x. mid lies
    // halfway between the two inlet centres, giving equal distances, and b wins because it comes
    // first in the list.
    jbox_ioplacement(jpatcher_getnamedbox(p, gensym("a")), nullptr, 0, &ra, nullptr, 0);
    jbox_ioplacement(jpatcher_getnamedbox(p, gensym("b")), nullptr, 0, &rb, nullptr, 0);
    const double mid = (ra.x + ra.width / 2 + 100 + rb.x + rb.width / 2) / 2;
    long num = -1;
    jpatcher_nearestinlet(p, nullptr, 2, two, &got, &num, mid, ra.y + ra.height / 2);
    EXPECT_EQ(name_of(got), "b");
    EXPECT_EQ(num, 0);
    object_free(p);
}

}  // namespace jpatcher_views_test
#undef M
