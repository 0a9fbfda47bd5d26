// loadbang and the loadbang queue, with stand-in patchers that keep the queue link, pass
// loadbang to the objects they hold and log what they were told.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/loadbang_queue.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "internals/loadbang.h"
#include "jpatcherlib/model/jpatcher.h"
#include "system/event_state.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

using nox_kernel_internal::as_method;
using nox_test::OutletRecorder;
using nox_test::box_new;
using nox_test::send;

namespace {

std::vector<std::string> g_log;

struct t_testpatcher {
    t_object ob;
    const char *name;
    // Written and read only by the queue through "setnextloadbang" and "getnextloadbang".
    t_object *next;                 // the queue link
    t_object *object;               // one object told loadbang, or null
    struct t_testpatcher *child;    // one subpatcher, for the tree walk
    // Cleared before it is freed, so a second loadbang never frees it again.
    struct t_testpatcher *victim;   // freed by this patcher's loadbang, or null
    // This is checked last in tp_loadbang, since the patcher is gone once it frees itself.
    bool freeself;                  // this patcher's loadbang frees the patcher itself
};

// Created on the first call to patcher() and reused across tests.
t_noxclass *s_patcher_class = nullptr;

void tp_free(t_testpatcher *x)
{
    // Taking itself out of the queue when freed is what lets a freed patcher be skipped instead of
    // being told later.
    loadbang_deleteobject(&x->ob);
}

// The link is handed back through the out-pointer when one is given; the return value is always
// null.
void *tp_getnext(t_testpatcher *x, t_object **out)
{
    if (out)
        *out = x->next;
    return nullptr;
}
void tp_setnext(t_testpatcher *x, t_object *next) { x->next = next; }
void tp_loadbang(t_testpatcher *x)
{
    // The patcher is logged before its object is told, so the log shows the patcher's loadbang
    // ahead of anything the object does.
    g_log.push_back(std::string(x->name) + " loadbang");
    if (x->object)
        object_method(x->object, gensym("loadbang"));
    if (x->victim) {
        t_testpatcher *v = x->victim;
        x->victim = nullptr;
        // The victim pointer is taken and cleared first, so if the victim's freeing reaches back
        // here it finds nothing to free.
        object_free(v);
    }
    if (x->freeself)
        object_free(x);
}
void tp_clean(t_testpatcher *x) { g_log.push_back(std::string(x->name) + " clean"); }

t_testpatcher *patcher(const char *name)
{
    if (!s_patcher_class) {
        t_noxclass *c = class_new("loadbang_test_patcher", nullptr, as_method(tp_free), sizeof(t_testpatcher),
                                  nullptr, 0);
        class_addmethod(c, as_method(tp_getnext), "getnextloadbang", atomtype_private, 0);
        class_addmethod(c, as_method(tp_setnext), "setnextloadbang", atomtype_private, 0);
        class_addmethod(c, as_method(tp_loadbang), "loadbang", 0);
        class_addmethod(c, as_method(tp_clean), "clean", 0);
        s_patcher_class = c;
    }
    auto *x = static_cast<t_testpatcher *>(object_alloc(s_patcher_class));
    x->name = name;
    return x;
}

// Children first, as the patcher model's walk does.
void walk(t_object *p, void (*fn)(t_object *))
{
    // Only a single child per level is followed; the recursion bottoms out at a patcher with no
    // child.
    auto *x = reinterpret_cast<t_testpatcher *>(p);
    if (x->child)
        walk(&x->child->ob, fn);
    fn(p);
}

// These stand for the command and shift keys being held; SetUp resets both to 0.
long g_cmd = 0, g_shift = 0;
long keyhook(t_eventstate_key k)
{
    // Any other key asked about reads as not held.
    return k == EVENTSTATE_KEY_COMMAND ? g_cmd : (k == EVENTSTATE_KEY_SHIFT ? g_shift : 0);
}

class LoadbangTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        g_log.clear();
        // Clears anything a previous test left queued, so stale patcher pointers are never served.
        loadbang_clearqueue();
        g_cmd = g_shift = 0;
        eventstate_setkeyhook(keyhook);
    }
    void TearDown() override
    {
        eventstate_setkeyhook(nullptr);
        // Restores the default flag and removes the walker, so later tests see a patcher served on
        // its own.
        noloadbangdisable_set(0);
        loadbang_setwalker(nullptr);
    }
};

TEST_F(LoadbangTest, QueueIsServedOldestFirstLoadbangThenClean)
{
    t_testpatcher *a = patcher("A"), *b = patcher("B"), *c = patcher("C");
    loadbang_queueobject(&a->ob);
    loadbang_queueobject(&b->ob);
    loadbang_queueobject(&c->ob);
    // A, B and C are served in the order they were queued, each getting loadbang and then clean
    // before the next one starts.
    loadbang_dequeue();
    EXPECT_EQ(g_log, (std::vector<std::string>{"A loadbang", "A clean", "B loadbang", "B clean", "C loadbang",
                                               "C clean"}));
    g_log.clear();
    loadbang_dequeue(); // served: the queue is empty
    EXPECT_TRUE(g_log.empty());
    for (auto *p : {a, b, c})
        object_free(p);
}

TEST_F(LoadbangTest, ClearedAndDeletedPatchersAreNotTold)
{
    t_testpatcher *a = patcher("A"), *b = patcher("B"), *c = patcher("C");
    loadbang_queueobject(&a->ob);
    // Clearing drops the queued patchers without telling them, so the later dequeue has nothing to
    // serve.
    loadbang_clearqueue(); // as a suspension or a new outermost load does
    loadbang_dequeue();    // as the last resume does
    EXPECT_TRUE(g_log.empty());

    loadbang_queueobject(&a->ob);
    loadbang_queueobject(&b->ob);
    loadbang_queueobject(&c->ob);
    object_free(b); // unlinks itself
    loadbang_dequeue();
    EXPECT_EQ(g_log, (std::vector<std::string>{"A loadbang", "A clean", "C loadbang", "C clean"}));
    object_free(a);
    object_free(c);
}

TEST_F(LoadbangTest, APatcherFreedWhileTheQueueIsServedIsSkipped)
{
    t_testpatcher *a = patcher("A"), *b = patcher("B"), *c = patcher("C"), *d = patcher("D");
    // C is freed while A is being served, before its own turn; the queue must skip it rather than
    // reach freed memory.
    a->victim = c;     // A's loadbang frees C, queued after it
    b->freeself = true; // B's loadbang frees B: it gets no "clean"
    for (auto *p : {a, b, c, d})
        loadbang_queueobject(&p->ob);
    loadbang_dequeue();
    // B freed itself inside its loadbang, so it gets no "clean"; C, freed by A, gets nothing at
    // all.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A loadbang", "A clean", "B loadbang", "D loadbang", "D clean"}));
    object_free(a);
    object_free(d);
}

struct t_clearer {
    t_object ob;
};
void clearer_loadbang(t_clearer *)
{
    g_log.push_back("clear");
    // This clear happens while the queue is being served; the test expects it to change nothing,
    // so B is still told.
    loadbang_clearqueue();
}

TEST_F(LoadbangTest, ClearingWhileServingDoesNothing)
{
    static t_noxclass *cc = nullptr;
    if (!cc) {
        cc = class_new("loadbang_test_clearer", nullptr, nullptr, sizeof(t_clearer), nullptr, 0);
        class_addmethod(cc, as_method(clearer_loadbang), "loadbang", 0);
    }
    t_testpatcher *a = patcher("A"), *b = patcher("B");
    auto *clearer = static_cast<t_object *>(object_alloc(cc));
    a->object = clearer;
    loadbang_queueobject(&a->ob);
    loadbang_queueobject(&b->ob);
    loadbang_dequeue();
    EXPECT_EQ(g_log, (std::vector<std::string>{"A loadbang", "clear", "A clean", "B loadbang", "B clean"}));
    object_free(a);
    object_free(b);
    object_free(clearer);
}

TEST_F(LoadbangTest, ObjectFiresUnlessCommandAndShiftAreHeld)
{
    t_object *lb = box_new("loadbang");
    ASSERT_NE(lb, nullptr);
    OutletRecorder rec(lb);
    t_testpatcher *p = patcher("P");
    p->object = lb;

    // A single patcher gets loadbang and then clean, and its loadbang object bangs.
    loadbang_patcher(&p->ob);
    EXPECT_EQ(rec.take(), std::vector<std::string>{"0: bang"});
    EXPECT_EQ(g_log, (std::vector<std::string>{"P loadbang", "P clean"}));

    // The bang is held back only when command and shift are both held.
    g_cmd = g_shift = 1;
    loadbang_patcher(&p->ob);
    EXPECT_TRUE(rec.take().empty());
    // A direct bang and a double-click both fire even while the keys are held.
    send(lb, "bang"); // never suppressed
    object_method(lb, gensym("dblclick"));
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"0: bang", "0: bang"}));
    g_shift = 0; // one key alone suppresses nothing
    loadbang_patcher(&p->ob);
    EXPECT_EQ(rec.take(), std::vector<std::string>{"0: bang"});

    g_shift = 1;
    // With the flag set, the held keys no longer hold back the bang.
    noloadbangdisable_set(1);
    EXPECT_EQ(noloadbangdisable_get(), 1);
    loadbang_patcher(&p->ob);
    EXPECT_EQ(rec.take(), std::vector<std::string>{"0: bang"});

    char text[ASSIST_STRING_MAXSIZE] = "";
    object_method(lb, gensym("assist"), nullptr, 2L, 0L, text);
    EXPECT_STREQ(text, " Outputs bang When Patcher Window is Loaded");
    t_object *mo = class_getmethod_object(object_class(lb), gensym("dblclick"));
    ASSERT_NE(mo, nullptr);
    // The double-click method is labelled "Retrigger" through its method object.
    EXPECT_EQ(object_attr_getsym(mo, gensym("label")), gensym("Retrigger"));
    object_free(p);
    object_free(lb);
}

TEST_F(LoadbangTest, TreeWalkTellsSubpatchersBeforeTheirParent)
{
    t_object *inner = box_new("loadbang"), *outer = box_new("loadbang");
    OutletRecorder rec;
    rec.attach(inner);
    rec.attach(outer); // outlet 1 in the log is the outer loadbang's
    t_testpatcher *parent = patcher("parent"), *sub = patcher("sub");
    parent->child = sub;
    parent->object = outer;
    sub->object = inner;

    // Without a walker only the given patcher is told, so only the outer loadbang (outlet 1)
    // fires.
    loadbang_patcher(&parent->ob); // without a walker: the patcher alone
    EXPECT_EQ(rec.take(), std::vector<std::string>{"1: bang"});
    loadbang_setwalker(walk);
    g_log.clear();
    loadbang_patcher(&parent->ob);
    // The walker tells the child first, so the inner loadbang (outlet 0) bangs before the outer
    // one.
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"0: bang", "1: bang"}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"sub loadbang", "sub clean", "parent loadbang", "parent clean"}));
    object_free(parent);
    object_free(sub);
    object_free(inner);
    object_free(outer);
}

// The stand-in for an old-format patcher completing its load: queues the patcher named by its
// argument.
t_testpatcher *g_loading[2];
void popper_pop(t_object *, t_atom_long which)
{
    // Indexes outside 0 and 1 are ignored, so a stray "pop" argument cannot read past g_loading.
    if (which >= 0 && which < 2)
        loadbang_queueobject(&g_loading[which]->ob);
}

TEST_F(LoadbangTest, MessageBufferLoadServesTheQueueAtItsEnd)
{
    static t_noxclass *pc = nullptr;
    if (!pc) {
        pc = class_new("loadbang_test_popper", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(pc, as_method(popper_pop), "pop", atomtype_long, 0);
    }
    auto *popper = static_cast<t_object *>(object_alloc(pc));
    // Binding the name lets the buffer's lines "loadbang_test_popper pop N" reach the popper.
    gensym("loadbang_test_popper")->thing = popper;
    g_loading[0] = patcher("inner");
    g_loading[1] = patcher("outer");

    t_binbuf *b = binbuf_new();
    const char *text = "loadbang_test_popper pop 0; loadbang_test_popper pop 1;";
    // binbuf_text takes a char pointer by address, so the text is first copied into a buffer from
    // sysmem and freed once parsed.
    char *t = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(std::strlen(text) + 1)));
    std::strcpy(t, text);
    binbuf_text(b, &t, static_cast<long>(std::strlen(text)));
    sysmem_freeptr(t);
    // The queue is served only after both lines have run, oldest first, so inner comes before
    // outer.
    binbuf_binload("test", b, 0, nullptr); // frees the buffer
    EXPECT_EQ(g_log, (std::vector<std::string>{"inner loadbang", "inner clean", "outer loadbang", "outer clean"}));

    gensym("loadbang_test_popper")->thing = nullptr;
    object_free(popper);
    object_free(g_loading[0]);
    object_free(g_loading[1]);
}

// The queue with the patcher model's own patchers: their links are read through the out-pointer
// form of "getnextloadbang", a freed patcher leaves the queue, and serving cleans the others.
TEST_F(LoadbangTest, RealPatchersAreServedInOrderAndCleaned)
{
    nox_test_boot_patcher();
    t_jpatcher *a = nox_test_patcher_new(), *b = nox_test_patcher_new(), *c = nox_test_patcher_new();
    ASSERT_TRUE(a && b && c);
    for (t_jpatcher *p : {a, b, c}) {
        // Each patcher is marked dirty, so the clean step can be seen when the flag reads 0 again.
        object_attr_setlong(p, gensym("dirty"), 1);
        loadbang_queueobject(&p->p_ob);
    }
    t_object *next = nullptr;
    // The last patcher queued links to the one queued before it, so c's link is b.
    object_method(c, gensym("getnextloadbang"), &next);
    EXPECT_EQ(next, &b->p_ob);
    object_free(b); // unlinks itself
    loadbang_dequeue();
    EXPECT_EQ(jpatcher_getdirty(a), 0);
    EXPECT_EQ(jpatcher_getdirty(c), 0);
    // next is set to a non-null value first, so reading null back shows that the link was cleared
    // rather than left untouched.
    next = &c->p_ob;
    object_method(a, gensym("getnextloadbang"), &next);
    EXPECT_EQ(next, nullptr); // served patchers keep no link
    object_free(a);
    object_free(c);
}

} // namespace
