// Iteration, traversal and search over patcher trees, and the life-cycle calls (loadbang,
// closebang, freebang) a patcher passes to its objects.
//
// This program registers the built-in box classes at start-up, so the objects named "preset",
// "loadbang", "loadmess" and "patcherargs" here are test classes of the "nobox" name space: the
// pass rules go by class name only. They are held by boxes of a test class ("testholder").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/loadbang_queue.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/nox.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "midisystem/sysmidi.h"
#include "tests/support/model/midi_loopback.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace jpatcher_iterate_test {

// Passes each function through nox_kernel_internal::as_method, so functions with their own
// argument lists can be handed to class_new and class_addmethod.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// The one log shared by the recording objects, the holding boxes and the listener. SetUp and
// TearDown clear it, and take_log empties it while reading it.
std::vector<std::string> g_log;

// ---- recording objects ------------------------------------------------------------------------------

// An object of one of the recording classes: it logs "tag:event" for each call it gets, may hold
// subpatchers (answered by "subpatcher"), and may free a victim object on its first call.
struct Rec {
    t_object ob;
    // Held by pointer and made with new in rec(), because the struct comes raw from object_alloc
    // and no constructor runs; rec_free deletes it.
    std::string *tag;
    // Subpatchers this object owns. rec_subpatcher answers them by index, and rec_free frees each
    // one.
    std::vector<t_jpatcher *> *subs;
    // Set by a test after rec(). The first rec_event that finds it set frees it, so each victim is
    // freed once.
    t_object *victim;
};

// Entries read "tag:event": tag "k" and event "loadbang" give "k:loadbang".
void rec_log(Rec *x, const std::string &event) { g_log.push_back(*x->tag + ":" + event); }

// Logs before freeing, so the log shows the visited object even when the freed box is the next one
// a walk would reach.
void rec_event(Rec *x, const char *event)
{
    rec_log(x, event);
    if (t_object *v = x->victim) {
        // Cleared before object_free, so a later call (for example the freed box's own life-cycle
        // handling) cannot free it a second time.
        x->victim = nullptr;
        object_free(v);
    }
}

// Instances are made by rec() through object_alloc, so this constructor builds nothing.
void *rec_new() { return nullptr; }

// Frees the owned subpatchers first, then the two heap parts rec() allocated.
void rec_free(Rec *x)
{
    for (t_jpatcher *p : *x->subs)
        object_free(p);
    delete x->subs;
    delete x->tag;
}

// Loadbang, closebang and freebang all go through rec_event, so any of them can free the victim.
void *rec_loadbang(Rec *x) { rec_event(x, "loadbang"); return nullptr; }
// Appends the symbol argument: a closebang carrying "bang" logs "c:closebang:bang", and a null
// symbol leaves an empty suffix.
void *rec_closebang(Rec *x, t_symbol *s) { rec_event(x, (std::string("closebang:") + (s ? s->name : "")).c_str()); return nullptr; }
void *rec_freebang(Rec *x) { rec_event(x, "freebang"); return nullptr; }
// Logs only. Unlike the life-cycle calls, it never frees the victim.
void *rec_inportdeleted(Rec *x, void *) { rec_log(x, "inportdeleted"); return nullptr; }
// Registered only on "testext", which makes that class differ from the other recording classes.
// The file-list test expects it listed as an object file.
void *rec_dsp64(Rec *) { return nullptr; }

// Any index that is negative or at or past the end of subs gets null. A valid one gets that
// subpatcher.
void *rec_subpatcher(Rec *x, long index, void *)
{
    if (index < 0 || index >= static_cast<long>(x->subs->size()))
        return nullptr;
    return (*x->subs)[static_cast<size_t>(index)];
}

// Logs the name of the subpatcher being updated, so "h1" holding S1 logs "h1:pupdate:S1".
void *rec_pupdate(Rec *x, t_jbox *, t_jpatcher *sub) { rec_log(x, std::string("pupdate:") + sub->p_name->name); return nullptr; }

// Recording classes: the four the loadbang passes name, a number-like one, one holding
// subpatchers, an external loaded from a file, and one that answers nothing.
const char *const kRecClasses[] = {"preset", "loadbang", "loadmess", "patcherargs", "testnumber", "testsubs", "testext"};

// With answers false the class has none of the messages, as for "testsilent": the life-cycle
// passes then log nothing for it.
void rec_initclass(const char *name, bool answers)
{
    t_noxclass *c = class_new(name, M(rec_new), M(rec_free), sizeof(Rec), nullptr, 0);
    if (answers) {
        class_addmethod(c, M(rec_loadbang), "loadbang", 0);
        class_addmethod(c, M(rec_closebang), "closebang", atomtype_sym, 0);
        class_addmethod(c, M(rec_freebang), "freebang", 0);
        class_addmethod(c, M(rec_subpatcher), "subpatcher", atomtype_private, 0);
        class_addmethod(c, M(rec_pupdate), "pupdate", atomtype_private, 0);
        class_addmethod(c, M(rec_inportdeleted), "inportdeleted", atomtype_private, 0);
    }
    // Added whether or not the class answers the other messages.
    if (std::strcmp(name, "testext") == 0)
        class_addmethod(c, M(rec_dsp64), "dsp64", atomtype_private, 0);
    // Registered in the nobox name space, where rec() and the tests look the classes up.
    class_register(_sym_nobox, c);
}

// The class must already be registered by classes_init. The subs vector is copied onto the heap,
// and the object owns the patchers in it.
t_object *rec(const char *cls, const char *tag, std::vector<t_jpatcher *> subs = {})
{
    auto *x = static_cast<Rec *>(object_alloc(class_findbyname(_sym_nobox, gensym(cls))));
    x->tag = new std::string(tag);
    x->subs = new std::vector<t_jpatcher *>(subs);
    x->victim = nullptr;
    return &x->ob;
}

// ---- the holding box ----------------------------------------------------------------------------------

struct Holder {
    // Placed first, so a Holder pointer is also a t_jbox pointer and an object pointer.
    t_jbox box;
};

// Carries the object to hold into holder_new, since nox_test_box_new passes only attribute text.
// box() sets it just before making the box and clears it just after.
t_object *s_pending_held = nullptr;

// Looks its class up by the selector s in the box name space, so the one function serves both
// testholder and testholderlb.
void *holder_new(t_symbol *s, long argc, t_atom *argv)
{
    auto *x = static_cast<Holder *>(object_alloc(class_findbyname(_sym_box, s)));
    if (!x)
        return nullptr;
    // If jbox_new fails, the allocated object is freed here and null is returned.
    if (jbox_new(&x->box, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    // The held object is stored as the box's first inlet before jbox_ready runs, so it is in place
    // when the box becomes ready.
    x->box.b_firstin = s_pending_held;
    jbox_ready(&x->box);
    return x;
}

// Frees the held object before the box itself.
void holder_free(Holder *x)
{
    t_object *o = x->box.b_firstin;
    // Cleared before the free, so the box no longer points at the object while it is being freed.
    x->box.b_firstin = nullptr;
    // Skips a box that holds nothing and a box whose first inlet is the box itself.
    if (o && o != &x->box.b_ob)
        object_free(o);
    jbox_free(&x->box);
}

// Names the log entry after the box's varname, e.g. "a:dump".
void *holder_dump(Holder *x) { g_log.push_back(std::string(x->box.b_name->name) + ":dump"); return nullptr; }
// Logged as "boxloadbang", not "loadbang", so the log shows whether the box or its held object got
// the call.
void *holder_loadbang(Holder *x) { g_log.push_back(std::string(x->box.b_name->name) + ":boxloadbang"); return nullptr; }

// With loadbang set, the box class answers "loadbang" itself; this is testholderlb.
void holder_initclass(const char *name, bool loadbang)
{
    t_noxclass *c = class_new(name, M(holder_new), M(holder_free), sizeof(Holder), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, M(holder_dump), "dump", 0);
    if (loadbang)
        class_addmethod(c, M(holder_loadbang), "loadbang", 0);
    class_register(_sym_box, c);
}

// ---- a listener of the patcher's notifications -----------------------------------------------------------

void *listener_new() { return nullptr; }
// Records only messages starting with the 9 characters "loadbang_", so the patcher's other
// notifications stay out of the log.
void *listener_notify(t_object *, t_symbol *, t_symbol *msg, void *, void *)
{
    if (msg && std::strncmp(msg->name, "loadbang_", 9) == 0)
        g_log.push_back(std::string("notify:") + msg->name);
    return nullptr;
}

// ---- a text for the box-text search ------------------------------------------------------------------------

struct FindText {
    t_object ob;
    // Box text handed out by findtext_gettextptr, NUL-terminated by the tests that fill it.
    char text[4096];
};
void *findtext_new() { return nullptr; }
// Reports a capacity of 4095, one less than the buffer, leaving room for the terminator. A null
// capacity pointer is allowed.
void *findtext_gettextptr(FindText *x, char **text, long *capacity)
{
    *text = x->text;
    if (capacity)
        *capacity = sizeof x->text - 1;
    return nullptr;
}

// ---- the text editor the file list opens ---------------------------------------------------------------------

struct Jed {
    t_object ob;
    // Exposed as the "title" attribute by offset. The file-list test reads the title listfiles
    // gave the editor.
    t_symbol *title;
    // Exposed as the "dirty" attribute by offset.
    long dirty;
};
// The last editor jed_new made, so a test can read what listfiles set on it.
Jed *g_jed = nullptr;
// Each inserttext chunk, in order, reset whenever a new editor is made.
std::vector<std::string> g_jed_text;
// Starts dirty at 1, so the test can see listfiles set it to 0.
void *jed_new()
{
    auto *x = static_cast<Jed *>(object_alloc(class_findbyname(_sym_nobox, gensym("jed"))));
    if (x) {
        x->dirty = 1;
        g_jed = x;
        g_jed_text.clear();
    }
    return x;
}
void *jed_inserttext(Jed *, const char *text, t_symbol *encoding)
{
    // Every insert must say utf-8. A null text is recorded as an empty string.
    EXPECT_EQ(encoding, gensym("utf-8"));
    g_jed_text.push_back(text ? text : "");
    return nullptr;
}

// Registers the classes once per process, since they stay registered from one test to the next.
void classes_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char *name : kRecClasses)
            rec_initclass(name, true);
        rec_initclass("testsilent", false);
        holder_initclass("testholder", false);
        holder_initclass("testholderlb", true);

        // No free function: a listener owns nothing of its own.
        t_noxclass *l = class_new("testlistener", M(listener_new), nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(l, M(listener_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, l);

        t_noxclass *f = class_new("testfindtext", M(findtext_new), nullptr, sizeof(FindText), nullptr, 0);
        class_addmethod(f, M(findtext_gettextptr), "gettextptr", atomtype_private, 0);
        class_register(_sym_nobox, f);
    });
}

// Other tests of this program stand in for the text editor with classes of the same name: the
// test that registers this one frees it when it ends (TearDown), so no test finds another's.
t_noxclass *s_jedclass = nullptr;
// Title and dirty are real attributes, so code that sets them by attribute name reaches these
// fields.
void jed_initclass()
{
    t_noxclass *c = class_new("jed", M(jed_new), nullptr, sizeof(Jed), nullptr, 0);
    class_addattr(c, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr, offsetof(Jed, title)));
    class_addattr(c, attr_offset_new("dirty", gensym("long"), 0, nullptr, nullptr, offsetof(Jed, dirty)));
    class_addmethod(c, M(jed_inserttext), "inserttext", atomtype_private, 0);
    // Registration fails if a "jed" class is already registered, which is why jed_freeclass runs
    // in every TearDown.
    EXPECT_EQ(class_register(_sym_nobox, c), NOX_ERR_NONE) << "another test left a \"jed\" class behind";
    s_jedclass = c;
}
void jed_freeclass()
{
    // Only frees a class this program registered, then forgets it so the next TearDown does
    // nothing.
    if (s_jedclass)
        class_free(s_jedclass);
    s_jedclass = nullptr;
}

// ---- building patcher trees -------------------------------------------------------------------------------------

// A box of `cls` named `name` at the end of the patcher's box list, holding `held` (null: no
// object). A held patcher is attached to the box as its subpatcher.
t_jbox *box(t_jpatcher *p, const char *name, t_object *held, const char *cls = "testholder")
{
    // Read by holder_new during nox_test_box_new, then cleared so no later box picks it up.
    s_pending_held = held;
    std::string attrs = std::string("@varname ") + name + " @patching_rect 0 0 20 20";
    t_jbox *b = nox_test_box_new(p, cls, attrs.c_str());
    s_pending_held = nullptr;
    EXPECT_TRUE(b);
    if (!b)
        return nullptr;
    // Chucking the box and appending it again puts it last, so the box list follows the order of
    // the calls wherever nox_test_box_new placed it.
    linklist_chuckobject(p->p_boxes, b);
    linklist_append(p->p_boxes, b);
    // A held patcher gets its holding box, so code starting from the subpatcher can find the box
    // above it.
    if (held && jpatcher_is_patcher(held))
        reinterpret_cast<t_jpatcher *>(held)->p_box = &b->b_ob;
    return b;
}

// A user-interface box (its own object) at the end of the list.
t_jbox *uibox(t_jpatcher *p, const char *name)
{
    std::string attrs = std::string("@varname ") + name + " @patching_rect 0 0 20 20";
    // A testuibox holds no separate object: the walks report the box itself for it.
    t_jbox *b = nox_test_box_new(p, "testuibox", attrs.c_str());
    EXPECT_TRUE(b);
    linklist_chuckobject(p->p_boxes, b);
    linklist_append(p->p_boxes, b);
    return b;
}

// The name set here is what note_patcher, traverse_free_at and pupdate log.
t_jpatcher *patcher(const char *name)
{
    t_jpatcher *p = nox_test_patcher_new();
    p->p_name = gensym(name);
    return p;
}

// Attaches the held subpatchers of a recording object to the box that holds it.
t_jbox *subsbox(t_jpatcher *p, const char *name, std::vector<t_jpatcher *> subs, const char *cls = "testsubs")
{
    t_jbox *b = box(p, name, rec(cls, name, subs));
    // Each subpatcher points back at the one box that holds them all.
    for (t_jpatcher *s : subs)
        s->p_box = &b->b_ob;
    return b;
}

// Swapping leaves g_log empty, so each call returns only what was logged since the last one.
std::vector<std::string> take_log()
{
    std::vector<std::string> out;
    out.swap(g_log);
    return out;
}

using Strings = std::vector<std::string>;

class PatcherWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Boots the patcher system before registering the test classes that use it.
        nox_test_boot_patcher();
        classes_init();
        g_log.clear();
        // Every block from the system allocator, so a memory checker sees each free.
        sysmem_smallheap_bypass(1);
    }
    void TearDown() override
    {
        // Frees any editor class a test registered, so the next test can register its own.
        jed_freeclass();
        sysmem_smallheap_bypass(0);
        g_log.clear();
    }
};

// ---- iteration -----------------------------------------------------------------------------------------------------

// Names of what a walk passed to its function.
struct Seen {
    // Items not in the map are logged as "?".
    std::map<const void *, std::string> names;
    Strings order;
    // Empty matches no name, so the walk runs to the end.
    std::string stop_at; // answer 1 at this name
};

// Answering 1 at stop_at asks the walk to stop there. Any other item gets 0.
long note_item(void *data, t_object *item)
{
    auto *s = static_cast<Seen *>(data);
    auto it = s->names.find(item);
    std::string n = it == s->names.end() ? "?" : it->second;
    s->order.push_back(n);
    return n == s->stop_at ? 1 : 0;
}

TEST_F(PatcherWalk, IterationFlagsChooseItemsAndDescent)
{
    // top: a (its own object), n (no object), s (an object holding s1 in "box" and s2 elsewhere)
    t_jpatcher *s1 = patcher("s1"), *s2 = patcher("s2");
    // Puts s2 in another class name space, the case that flag 8 leaves out of the descent.
    object_method(s2, gensym("setclassnamespace"), gensym("other"));
    t_jbox *s1a = uibox(s1, "s1a");
    t_jbox *s2a = uibox(s2, "s2a");
    t_jpatcher *top = patcher("top");
    t_jbox *a = uibox(top, "a");
    t_jbox *n = box(top, "n", nullptr);
    t_jbox *s = subsbox(top, "s", {s1, s2});

    Seen seen;
    // s->b_firstin is the recording object that s holds; flag 4 reports the box s in its place.
    seen.names = {{a, "a"}, {n, "n"}, {s, "s"}, {s->b_firstin, "s.obj"}, {s1a, "s1a"}, {s2a, "s2a"}};
    // Read from the table: 0 reports each box's object, or the box itself when it has none (n). 2
    // drops boxes with no object. 4 reports boxes, not their objects. 1 descends into subpatchers
    // after their holder. 8 descends only into subpatchers of the "box" name space.
    const struct {
        long flags;
        Strings order;
    } cases[] = {
        {0, {"a", "n", "s.obj"}},
        {2, {"a", "s.obj"}},
        {4, {"a", "n", "s"}},
        {6, {"a", "s"}},
        {1, {"a", "n", "s.obj", "s1a", "s2a"}},
        {1 | 8, {"a", "n", "s.obj", "s1a"}},
        {1 | 2 | 4, {"a", "s", "s1a", "s2a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        seen.order.clear();
        // Seeded non-null, so the check shows the walk writes null when nothing stops it.
        t_object *result = &top->p_ob;
        EXPECT_EQ(jpatcher_iterate(top, note_item, &seen, c.flags, &result), 0);
        EXPECT_EQ(seen.order, c.order);
        EXPECT_EQ(result, nullptr);
    }

    // The out-result is the box of this patcher at which, or inside which, the walk stopped.
    const struct {
        const char *stop_at;
        t_jbox *result;
        Strings order;
    } stops[] = {
        {"a", a, {"a"}},
        {"s1a", s, {"a", "n", "s", "s1a"}},
        {"s2a", s, {"a", "n", "s", "s1a", "s2a"}},
    };
    for (const auto &c : stops) {
        SCOPED_TRACE(c.stop_at);
        seen.order.clear();
        seen.stop_at = c.stop_at;
        t_object *result = nullptr;
        // Through the message, as other code reaches it.
        object_method(top, gensym("iterate"), reinterpret_cast<void *>(note_item), &seen,
                      reinterpret_cast<void *>(static_cast<intptr_t>(1 | 4)), &result);
        EXPECT_EQ(seen.order, c.order);
        // Stopping inside s1 or s2 still reports s, the box of top that holds them.
        EXPECT_EQ(result, &c.result->b_ob);
    }
    // Freeing top frees s's object, which frees s1 and s2.
    object_free(top);
}

// ---- traversal ---------------------------------------------------------------------------------------------------------

struct Visits {
    Strings order;
    std::string stop_at;
    // What note_patcher returns at stop_at. Traversals pass a non-zero answer out as their result.
    long answer = 1;
};

long note_patcher(t_jpatcher *p, void *data)
{
    auto *v = static_cast<Visits *>(data);
    v->order.push_back(p->p_name->name);
    // Zero for every other patcher, so the walk goes on.
    return v->order.back() == v->stop_at ? v->answer : 0;
}

class Traversal : public PatcherWalk {
protected:
    // top holds A and B (an abstraction: a file of its own) through one object; A holds A1.
    void SetUp() override
    {
        PatcherWalk::SetUp();
        A = patcher("A");
        A1 = patcher("A1");
        B = patcher("B");
        // A non-zero volume makes B a file of its own, which flag 1 leaves out: its cases visit
        // only top, A and A1.
        B->p_vol = 5;
        subsbox(A, "ha", {A1});
        top = patcher("top");
        // A and B share the one holding object h, so walks reach them in its subpatcher order.
        subsbox(top, "h", {A, B});
    }
    void TearDown() override
    {
        // Freeing top frees h's object and with it A, A1 and B.
        object_free(top);
        PatcherWalk::TearDown();
    }
    t_jpatcher *top = nullptr, *A = nullptr, *A1 = nullptr, *B = nullptr;
};

TEST_F(Traversal, OrderFlagsAndStopping)
{
    // Flag 2 visits children before their parent, and flag 4 turns a non-zero answer into "skip
    // this subtree" instead of "stop".
    const struct {
        long flags;
        const char *stop_at;
        long answer;
        Strings order;
        t_atom_long result;
    } cases[] = {
        {0, "", 1, {"top", "A", "A1", "B"}, 0},
        {2, "", 1, {"A1", "A", "B", "top"}, 0},
        {1, "", 1, {"top", "A", "A1"}, 0},
        {1 | 2, "", 1, {"A1", "A", "top"}, 0},
        // A pre-order answer for the first subpatcher stops at once ...
        {0, "A", 1, {"top", "A"}, 1},
        // ... and with flag 4 only skips its contents.
        {4, "A", 1, {"top", "A", "B"}, 0},
        // The answer on the patcher itself is the result.
        {0, "top", 7, {"top"}, 7},
        {2, "A1", 1, {"A1"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + c.stop_at);
        Visits v;
        v.stop_at = c.stop_at;
        v.answer = c.answer;
        // Seeded with -1, so each case shows the result the traversal wrote.
        t_atom_long result = -1;
        EXPECT_EQ(jpatcher_traverse_flags(top, note_patcher, &v, &result, c.flags), 0);
        EXPECT_EQ(v.order, c.order);
        EXPECT_EQ(result, c.result);
    }

    // "traverse" is the flags-0 form.
    Visits v;
    t_atom_long result = -1;
    object_method(top, gensym("traverse"), reinterpret_cast<void *>(note_patcher), &v, &result);
    EXPECT_EQ(v.order, (Strings{"top", "A", "A1", "B"}));
    EXPECT_EQ(result, 0);
    // The subpatchers alone.
    v.order.clear();
    // Starts below top, so top itself is not visited.
    EXPECT_EQ(jpatcher_subtraverse(top, note_patcher, &v, 0, nullptr), 0);
    EXPECT_EQ(v.order, (Strings{"A", "A1", "B"}));
}

TEST_F(Traversal, UniqueVisitsEachPatcherOnceAndClearResetsMarks)
{
    // Collects the patchers the unique walk has reached, shared across calls.
    t_hashtab *visited = hashtab_new(0);
    hashtab_flags(visited, HASHTAB_FLAG_KEEP);
    Visits v;
    t_atom_long result = -1;
    EXPECT_EQ(jpatcher_traverseunique(top, note_patcher, &v, visited, &result), 0);
    EXPECT_EQ(v.order, (Strings{"top", "A", "A1", "B"}));
    EXPECT_EQ(result, 0);
    v.order.clear();
    result = -1;
    object_method(top, gensym("traverseunique"), reinterpret_cast<void *>(note_patcher), &v, visited, &result);
    // Every patcher is already in the table, so nothing is visited.
    EXPECT_TRUE(v.order.empty());
    // The result keeps its seed when the walk visits nothing.
    EXPECT_EQ(result, -1); // skipped: untouched
    // A subpatcher reached first keeps its tree from a later walk.
    hashtab_clear(visited);
    jpatcher_traverseunique(A, note_patcher, &v, visited, nullptr);
    jpatcher_traverseunique(top, note_patcher, &v, visited, nullptr);
    // A and A1 were reached by the first walk, so the walk from top visits only top and B.
    EXPECT_EQ(v.order, (Strings{"A", "A1", "top", "B"}));
    object_free(visited);

    // Marks are set by hand so the clear can be checked on them.
    for (t_jpatcher *p : {top, A, A1, B})
        p->p_visited = 1;
    // Clears A and its subtree only. top keeps its mark.
    object_method(A, gensym("traverseclear"));
    EXPECT_EQ(top->p_visited, 1);
    EXPECT_EQ(A->p_visited, 0);
    EXPECT_EQ(A1->p_visited, 0);
    object_method(top, gensym("traverseclear"));
    for (t_jpatcher *p : {top, A, A1, B})
        EXPECT_EQ(p->p_visited, 0) << p->p_name->name;
}

// ---- walks that free boxes ----------------------------------------------------------------------------------------

struct Freeing {
    std::map<const void *, std::string> names;
    Strings order;
    std::string at;
    // Freed once, the first time the walk reaches the name in `at`.
    t_object *victim = nullptr;
};

long free_at(void *data, t_object *item)
{
    auto *f = static_cast<Freeing *>(data);
    auto it = f->names.find(item);
    f->order.push_back(it == f->names.end() ? "?" : it->second);
    if (f->order.back() == f->at && f->victim) {
        t_object *v = f->victim;
        f->victim = nullptr;
        object_free(v);
    }
    // Always 0, so the walk goes on after the free.
    return 0;
}

// First run: visiting x frees y, the next box, and the walk moves on to h. Second run: visiting h
// frees h, so sub is not entered and z comes next. The count left is 2 (x and z).
TEST_F(PatcherWalk, VisitsThatFreeBoxesLeaveTheWalkSound)
{
    // The next box, and the box being visited (which holds a subpatcher the walk would enter).
    t_jpatcher *sub = patcher("sub");
    t_jbox *inner = uibox(sub, "inner");
    t_jpatcher *top = patcher("top");
    t_jbox *x = uibox(top, "x");
    t_jbox *y = uibox(top, "y");
    t_jbox *h = subsbox(top, "h", {sub});
    t_jbox *z = uibox(top, "z");

    Freeing f;
    f.names = {{x, "x"}, {y, "y"}, {h, "h"}, {z, "z"}, {inner, "inner"}};
    f.at = "x";
    f.victim = &y->b_ob;
    jpatcher_iterate(top, free_at, &f, 1 | 4, nullptr);
    EXPECT_EQ(f.order, (Strings{"x", "h", "inner", "z"}));

    f.order.clear();
    f.at = "h";
    f.victim = &h->b_ob;
    jpatcher_iterate(top, free_at, &f, 1 | 4, nullptr);
    EXPECT_EQ(f.order, (Strings{"x", "h", "z"}));
    EXPECT_EQ(jpatcher_getcount(top), 2);
    object_free(top);
}

struct TraverseFreeing {
    Strings order;
    std::string at;
    t_object *victim = nullptr;
};

long traverse_free_at(t_jpatcher *p, void *data)
{
    auto *f = static_cast<TraverseFreeing *>(data);
    f->order.push_back(p->p_name->name);
    if (f->order.back() == f->at && f->victim) {
        t_object *v = f->victim;
        f->victim = nullptr;
        object_free(v);
    }
    return 0;
}

TEST_F(Traversal, VisitThatFreesTheHolderOfThePatcherVisited)
{
    // Freeing the box that holds A and B while A is visited: neither is touched again, and the
    // walk goes on with the next box.
    t_jpatcher *C = patcher("C");
    subsbox(top, "h2", {C});
    // The box of top that holds both A and B.
    t_object *holder = reinterpret_cast<t_object *>(A->p_box);
    for (long flags : {0L, 2L}) {
        SCOPED_TRACE(flags);
        // For the children-first order the holder is rebuilt, since the first run freed the old
        // one with A and B, and it is moved to the front so A is visited before C.
        if (flags == 2) {
            A = patcher("A");
            B = patcher("B");
            holder = &subsbox(top, "h", {A, B})->b_ob;
            // Chucking and inserting at index 0 puts the new holder at the front of top's box
            // list.
            linklist_chuckobject(top->p_boxes, holder);
            linklist_insertindex(top->p_boxes, holder, 0);
        }
        TraverseFreeing f;
        f.at = "A";
        f.victim = holder;
        jpatcher_traverse_flags(top, traverse_free_at, &f, nullptr, flags);
        // Either way B is not visited and C still is. top comes first or last depending on the
        // order.
        EXPECT_EQ(f.order, flags ? (Strings{"A", "C", "top"}) : (Strings{"top", "A", "C"}));
    }
}

TEST_F(PatcherWalk, LifeCycleCallsThatFreeTheNextBox)
{
    const char *events[] = {"loadbang", "closebang"};
    for (const char *event : events) {
        SCOPED_TRACE(event);
        t_jpatcher *top = patcher("top");
        // On its first call, k frees m, the next box; o is still reached.
        t_jbox *k = box(top, "k", rec("testnumber", "k"));
        t_jbox *m = box(top, "m", rec("testnumber", "m"));
        box(top, "o", rec("testnumber", "o"));
        reinterpret_cast<Rec *>(k->b_firstin)->victim = &m->b_ob;
        // A new serial number, so loadbang is not taken as already done in this tick.
        g_nox_serialno++;
        object_method(top, gensym(event));
        Strings log = take_log();
        // Closebang reaches objects with the symbol "bang", giving "k:closebang:bang".
        std::string suffix = std::strcmp(event, "closebang") == 0 ? ":bang" : "";
        EXPECT_EQ(log, (Strings{std::string("k:") + event + suffix, std::string("o:") + event + suffix}));
        object_free(top);
        // Discards the freebang entries the free just logged.
        take_log();
    }
}

// ---- search -----------------------------------------------------------------------------------------------------------------

TEST_F(PatcherWalk, FindMatchesNamesTextsAndCountsSubpatchers)
{
    t_jpatcher *S1 = patcher("S1"), *S2 = patcher("S2");
    uibox(S1, "u1");
    uibox(S1, "u2");
    uibox(S2, "u3");
    t_jpatcher *top = patcher("top");
    t_jbox *k = uibox(top, "knob");
    t_jbox *u = uibox(top, "u");
    t_jbox *h = subsbox(top, "h", {S1, S2});
    box(top, "empty", nullptr);
    auto *text = static_cast<FindText *>(object_alloc(class_findbyname(_sym_nobox, gensym("testfindtext"))));
    std::strcpy(text->text, "Hello World");
    // The box text searched by flag 2 is "Hello World".
    u->b_textfield = &text->ob; // freed with the box

    // Pairs give, for each subpatcher holding matches, its patcher id and the number of matching
    // boxes inside it.
    const std::string s1 = jpatcher_getpatcherid(S1)->name, s2 = jpatcher_getpatcherid(S2)->name;
    const struct {
        const char *text;
        long flags;
        std::vector<t_jbox *> ids;
        Strings pairs;
    } cases[] = {
        {"TESTUI", 1, {k, u}, {s1, "2", s2, "1"}},
        {"testuibox", 1 | 0x20000, {k, u}, {s1, "2", s2, "1"}},
        {"testui", 1 | 0x20000, {}, {}},
        {"TESTUI", 1 | 0x10000, {}, {}},
        {"testuibox", 1 | 0x10000, {k, u}, {s1, "2", s2, "1"}},
        {"TESTSUBS", 1, {h}, {}},
        {"NOB", 4, {k}, {}},
        {"nob", 1, {}, {}},
        {"u", 4, {u}, {s1, "2", s2, "1"}},
        {"world", 2, {u}, {}},
        {"hello world", 2 | 0x20000, {u}, {}},
        {"World", 2 | 0x10000, {u}, {}},
        {"world", 1 | 4, {}, {}},
        {"", 1 | 2 | 4, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.flags));
        long count = -1, pcount = -1;
        // Seeded with a non-null dummy, so the checks show find writes null when there is nothing
        // to return.
        t_atom *ids = reinterpret_cast<t_atom *>(1), *pairs = reinterpret_cast<t_atom *>(1);
        EXPECT_EQ(jpatcher_find(top, c.text, c.flags, &count, &ids, &pcount, &pairs), 0);
        ASSERT_EQ(count, static_cast<long>(c.ids.size()));
        EXPECT_EQ(ids == nullptr, c.ids.empty());
        for (size_t i = 0; i < c.ids.size(); i++)
            EXPECT_EQ(atom_getsym(ids + i), c.ids[i]->b_id);
        Strings got;
        for (long i = 0; i < pcount; i++)
            got.push_back(atom_gettype(pairs + i) == atomtype_sym ? atom_getsym(pairs + i)->name
                                                                 : std::to_string(atom_getlong(pairs + i)));
        EXPECT_EQ(got, c.pairs);
        EXPECT_EQ(pairs == nullptr, c.pairs.empty());
        // The caller frees both arrays that find hands back.
        sysmem_freeptr(ids);
        sysmem_freeptr(pairs);
    }

    // Search texts and candidates are compared on their first 2,047 characters.
    std::memset(text->text, 'x', 3000);
    text->text[3000] = 0;
    std::string longtext = std::string(2047, 'x') + "yyy";
    long count = 0, pcount = 0;
    t_atom *ids = nullptr, *pairs = nullptr;
    EXPECT_EQ(jpatcher_find(top, longtext.c_str(), 2 | 0x20000, &count, &ids, &pcount, &pairs), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(atom_getsym(ids), u->b_id);
    sysmem_freeptr(ids);

    // Missing arguments, also through the message.
    EXPECT_EQ(jpatcher_find(top, nullptr, 1, &count, &ids, &pcount, &pairs), -1);
    EXPECT_EQ(jpatcher_find(top, "a", 1, nullptr, &ids, &pcount, &pairs), -1);
    EXPECT_EQ(jpatcher_find(top, "a", 1, &count, &ids, &pcount, nullptr), -1);
    // Through the message, success is a null return.
    void *r = object_method(top, gensym("find"), const_cast<char *>("knob"), reinterpret_cast<void *>(4), &count,
                            &ids, &pcount, &pairs);
    EXPECT_EQ(r, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(atom_getsym(ids), k->b_id);
    sysmem_freeptr(ids);
    object_free(top);
}

// ---- file list, abstractions, dump ---------------------------------------------------------------------------------------

TEST_F(PatcherWalk, ListFilesListsEachFileOnceSorted)
{
    short folder = 0;
    char name[MAX_FILENAME_CHARS] = {};
    ASSERT_EQ(path_frompathname("/tmp", &folder, name), 0);
    t_noxclass *ext = class_findbyname(_sym_nobox, gensym("testext"));
    // Gives the external class a folder, so its row shows that folder's path.
    class_setpath(ext, folder);

    auto file_patcher = [&](const char *pname, const char *file) {
        t_jpatcher *p = patcher(pname);
        p->p_vol = folder;
        p->p_filename = gensym(file);
        return p;
    };
    t_jpatcher *top = patcher("top");
    t_jpatcher *zeta = file_patcher("zeta", "zeta.noxpat"), *alpha = file_patcher("alpha", "alpha.noxpat"),
               *beta = file_patcher("beta", "beta.noxpat");
    // Patchers held directly, twice under one name; an external twice, holding a patcher file.
    box(top, "p1", &zeta->p_ob);
    box(top, "p2", &alpha->p_ob);
    // A second "alpha" from the same file appears once in the list.
    box(top, "p3", &file_patcher("alpha", "alpha.noxpat")->p_ob);
    box(top, "nofile", &patcher("plain")->p_ob);
    subsbox(top, "e1", {beta}, "testext");
    // A second testext object, also listed once. The plain patcher and the testnumber object give
    // no rows.
    box(top, "e2", rec("testext", "e2"));
    box(top, "n", rec("testnumber", "n"));

    ASSERT_EQ(class_findbyname(_sym_nobox, gensym("jed")), nullptr) << "another test left a \"jed\" class behind";
    // The "jed" class is not registered yet.
    jpatcher_listfiles(top); // without an editor class nothing happens
    jed_initclass();
    // Reset, so the check below proves listfiles made a new editor.
    g_jed = nullptr;
    object_method(top, gensym("listfiles"));
    ASSERT_TRUE(g_jed);
    EXPECT_EQ(g_jed->title, gensym("File List (top)"));
    EXPECT_EQ(g_jed->dirty, 0);

    char folderpath[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(folder, "", folderpath), 0);
    auto filepath = [](t_jpatcher *p) { return std::string(object_attr_getsym(p, gensym("filepath"))->name); };
    const std::pair<std::string, std::string> rows[] = {
        {"Abstraction    alpha.noxpat", filepath(alpha)},
        {"Abstraction    beta.noxpat", filepath(beta)},
        {"Abstraction    zeta.noxpat", filepath(zeta)},
        {"Vog64 Object   testext.kzo", folderpath},
    };
    // Columns are padded to the longest label plus 19: "Abstraction    alpha.noxpat" has 27
    // characters and gets 19 spaces, and the 26-character rows get 20.
    size_t longest = 0;
    for (const auto &r : rows)
        longest = std::max(longest, r.first.size());
    Strings expected = {"Externals and subpatcher files for top:\n"};
    for (const auto &r : rows)
        expected.push_back(r.first + std::string(longest + 19 - r.first.size(), ' ') + r.second + "\n");
    EXPECT_EQ(g_jed_text, expected);
    // The editor listfiles opened is not freed with top, so the test frees it.
    object_free(g_jed);
    g_jed = nullptr;
    object_free(top);
}

TEST_F(PatcherWalk, ClassUpdateReloadsUnmodifiedAbstractionsOfThatFile)
{
    auto sub = [](const char *pname, const char *file, const char *source, char allowmod) {
        t_jpatcher *p = patcher(pname);
        p->p_filename = gensym(file);
        p->p_sourcefilename = gensym(source);
        p->p_allowmod = allowmod;
        return p;
    };
    // Reached only through mid's box "inner", and it gets no pupdate.
    t_jpatcher *deeper = sub("deeper", "abs.noxpat", "", 0);
    t_jpatcher *top = patcher("top");
    subsbox(top, "h1",
            {sub("S1", "abs.noxpat", "", 0), sub("S2", "abs.noxpat", "", 1), sub("S3", "other.noxpat", "", 0),
             sub("S4", "", "abs.noxpat", 0)});
    t_jpatcher *mid = patcher("mid");
    subsbox(mid, "inner", {deeper});
    subsbox(top, "h2", {mid});

    // Only S1 (same file, allowmod 0) and S4 (matched by its source file name) are updated. S2
    // allows changes and S3 is another file.
    object_method(top, gensym("classupdate"), gensym("abs.noxpat"));
    EXPECT_EQ(take_log(), (Strings{"h1:pupdate:S1", "h1:pupdate:S4"}));

    t_object *coll = &patcher("collective")->p_ob;
    // While a collective is set, classupdate updates nothing.
    top->p_collective = coll;
    jpatcher_classupdate(top, gensym("abs.noxpat"));
    EXPECT_TRUE(take_log().empty());
    top->p_collective = nullptr;
    object_free(coll);
    object_free(top);
}

TEST_F(PatcherWalk, DumpBoxesSendsDumpToEveryBox)
{
    t_jpatcher *top = patcher("top");
    box(top, "a", nullptr);
    box(top, "b", rec("testnumber", "b"));
    box(top, "c", nullptr);
    object_method(top, gensym("dumpboxes"));
    // Boxes with no object also get dump, in box-list order.
    EXPECT_EQ(take_log(), (Strings{"a:dump", "b:dump", "c:dump"}));
    object_free(top);
}

TEST_F(PatcherWalk, TouchedFlagsFollowTheClassOfTheBoxObject)
{
    t_jpatcher *sub = patcher("sub");
    t_jbox *deep = box(sub, "deep", rec("preset", "deep"));
    t_jpatcher *top = patcher("top");
    t_jbox *n = box(top, "n", rec("testnumber", "n"));
    subsbox(top, "h", {sub});
    t_noxclass *number = class_findbyname(_sym_nobox, gensym("testnumber"));
    t_noxclass *preset = class_findbyname(_sym_nobox, gensym("preset"));

    EXPECT_EQ(jbox_get_touchedflag(n), 0);
    jbox_set_touchedflag(n, 1);
    // The flag is kept on the class of the box's object, so a box deep inside sub marks the preset
    // class.
    jbox_set_touchedflag(deep, 1);
    EXPECT_EQ(class_touchedflag_get(number), 1);
    EXPECT_EQ(jbox_get_touchedflag(deep), 1);
    // The record's user-interface bit stays as it was.
    EXPECT_EQ(number->flags & CLASS_FLAG_UIOBJECT, 0);
    // Clears the flags of the classes of objects down through the subpatchers.
    jpatcher_touchedflag_clear(top);
    EXPECT_EQ(class_touchedflag_get(number), 0);
    EXPECT_EQ(class_touchedflag_get(preset), 0);
    // A null class reads as 0.
    EXPECT_EQ(class_touchedflag_get(nullptr), 0);
    object_free(top);
}

TEST_F(PatcherWalk, TypedCallPassesSelectorAndAtoms)
{
    t_jpatcher *p = patcher("p");
    t_atom a;
    atom_setsym(&a, gensym("elsewhere"));
    t_jpatcher_typedmess m = {gensym("setclassnamespace"), 1, &a};
    // A message the patcher understands returns null.
    EXPECT_EQ(jpatcher_call_object_method_typed(&p->p_ob, &m), nullptr);
    EXPECT_EQ(p->p_classnamespace, gensym("elsewhere"));
    m.s = gensym("nosuchmessage");
    // An unknown selector gives a non-null return.
    EXPECT_NE(jpatcher_call_object_method_typed(&p->p_ob, &m), nullptr);
    object_free(p);
}

// ---- loadbang, closebang, freebang ----------------------------------------------------------------------------------------

TEST_F(PatcherWalk, LoadbangPassesOncePerTickInPassOrder)
{
    t_jpatcher *top = patcher("top");
    box(top, "lb", rec("loadbang", "lb"));
    box(top, "num", rec("testnumber", "num"));
    box(top, "pa", rec("patcherargs", "pa"));
    box(top, "pre", rec("preset", "pre"));
    box(top, "lm", rec("loadmess", "lm"));
    // Its class answers nothing, and "none" holds no object: neither appears in the log.
    box(top, "quiet", rec("testsilent", "quiet"));
    box(top, "none", nullptr);
    // A box whose own class answers "loadbang" gets it instead of its object.
    box(top, "boxlb", rec("preset", "boxlb.obj"), "testholderlb");
    auto *listener = static_cast<t_object *>(object_alloc(class_findbyname(_sym_nobox, gensym("testlistener"))));
    // Attached so the listener receives the patcher's notifications, including the loadbang_ pass
    // names.
    ASSERT_EQ(object_attach_byptr(listener, top), NOX_ERR_NONE);

    g_nox_serialno++;
    object_method(top, gensym("loadbang"));
    // Passes in order: preset in the pattr pass, then the box answering loadbang itself, then
    // ordinary objects in the internal pass, then loadbang, patcherargs and loadmess in the
    // loadbang pass.
    EXPECT_EQ(take_log(), (Strings{"notify:loadbang_start", "notify:loadbang_parameter", "notify:loadbang_pattr",
                                   "pre:loadbang", "boxlb:boxloadbang", "notify:loadbang_internal", "num:loadbang",
                                   "notify:loadbang_loadbang", "lb:loadbang", "pa:loadbang", "lm:loadbang",
                                   "notify:loadbang_end"}));
    // Again within the same tick: nothing, and the answer is the tick's serial number.
    EXPECT_EQ(jpatcher_loadbang(top), serialno());
    EXPECT_TRUE(take_log().empty());
    g_nox_serialno++;
    jpatcher_loadbang(top);
    // A new tick runs all 12 entries again.
    EXPECT_EQ(take_log().size(), 12u);

    object_detach_byptr(listener, top);
    object_free(listener);
    object_free(top);
}

TEST_F(PatcherWalk, LoadbangOfATreeReachesSubpatchersFirst)
{
    t_jpatcher *sub = patcher("sub");
    box(sub, "inner", rec("loadbang", "inner"));
    t_jpatcher *top = patcher("top");
    box(top, "outer", rec("loadbang", "outer"));
    subsbox(top, "h", {sub});
    g_nox_serialno++;
    // Objects in sub are told first, then the holder h, then outer, even though outer's box comes
    // first in top.
    loadbang_patcher(&top->p_ob); // the queue's tree walk, installed by the patcher class
    EXPECT_EQ(take_log(), (Strings{"inner:loadbang", "h:loadbang", "outer:loadbang"}));
    object_free(top);
    // Discards the freebang entries logged by the free.
    take_log(); // freebang

    // Anything else queued for loadbang is told alone.
    t_object *other = rec("testnumber", "other");
    // An object that is not a patcher gets just its own loadbang.
    loadbang_patcher(other);
    EXPECT_EQ(take_log(), (Strings{"other:loadbang"}));
    object_free(other);
}

TEST_F(PatcherWalk, ClosebangGoesToThisPatchersObjectsWithBang)
{
    t_jpatcher *sub = patcher("sub");
    box(sub, "inner", rec("testnumber", "inner"));
    t_jpatcher *top = patcher("top");
    box(top, "c", rec("testnumber", "c"));
    box(top, "quiet", rec("testsilent", "quiet"));
    box(top, "none", nullptr);
    subsbox(top, "h", {sub});
    object_method(top, gensym("closebang"));
    // Only top's objects are told. sub's "inner" gets nothing, and neither do the silent object or
    // the empty box.
    EXPECT_EQ(take_log(), (Strings{"c:closebang:bang", "h:closebang:bang"}));
    object_free(top);
}

TEST_F(PatcherWalk, FreebangReachesInnermostFirstAndOnce)
{
    t_jpatcher *deep = patcher("deep");
    box(deep, "z", rec("testnumber", "z"));
    t_jpatcher *sub = patcher("sub");
    box(sub, "y", rec("testnumber", "y"));
    subsbox(sub, "hs", {deep});
    t_jpatcher *other = patcher("other");
    box(other, "w", rec("testnumber", "w"));
    t_jpatcher *top = patcher("top");
    box(top, "x", rec("testnumber", "x"));
    box(top, "none", nullptr);
    subsbox(top, "h", {sub, other});

    // Freeing calls freebang first.
    object_free(top);
    // Deepest first: z in deep, then sub's own y, then hs, then the other branch's w, and only
    // then top's x and the holder h.
    EXPECT_EQ(take_log(), (Strings{"z:freebang", "y:freebang", "hs:freebang", "w:freebang", "x:freebang", "h:freebang"}));

    // Twice: the second does nothing, nor does freeing after it.
    t_jpatcher *p = patcher("p");
    box(p, "x", rec("testnumber", "x"));
    jpatcher_freebang(p);
    // The second call logs nothing.
    jpatcher_freebang(p);
    EXPECT_EQ(take_log(), (Strings{"x:freebang"}));
    object_free(p);
    // The free sends no freebang after one has already run.
    EXPECT_TRUE(take_log().empty());
}

// ---- the MIDI system's walk -----------------------------------------------------------------------------------------------

TEST_F(PatcherWalk, MidiWalkerVisitsEveryObjectOfEveryPatcherOnce)
{
    // Without a loopback driver there is no port to delete.
    if (!nox_midi_loopback_start())
        GTEST_SKIP() << "no loopback MIDI driver";
    t_jpatcher *sub = patcher("sub");
    box(sub, "b", rec("testnumber", "b"));
    t_jpatcher *one = patcher("one");
    box(one, "a", rec("testnumber", "a"));
    box(one, "none", nullptr);
    subsbox(one, "h", {sub});
    t_jpatcher *two = patcher("two");
    box(two, "c", rec("testnumber", "c"));

    // Deleting a port tells every object in every patcher, including the holder h and the objects
    // inside sub. The empty box holds no object and logs nothing.
    sysmidi_deleteport(gensym("loop in 1"), 1);
    Strings log = take_log();
    // Sorted, since only which objects were told is checked, not the order.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (Strings{"a:inportdeleted", "b:inportdeleted", "c:inportdeleted", "h:inportdeleted"}));
    nox_midi_loopback_finish();
    object_free(one);
    object_free(two);
}

} // namespace

}  // namespace jpatcher_iterate_test
#undef M
