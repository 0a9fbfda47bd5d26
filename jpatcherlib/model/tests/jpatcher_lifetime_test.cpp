// Boxes deleted while a delivery is inside them: by scripting ("delete", "replace"), by the
// patcher's "remove", of the sender itself or of a box upstream, and during a preset recall. The box
// leaves the patcher at once; its memory goes once the delivery has returned. The tests run with
// the kernel's small-block heap bypassed, so that the address checker sees every free at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/delivery_free.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "internals/picture.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpreset.h"
#include "tests/support/model/patcher_script.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/preset_test_classes.h"
#include "tests/support/test_kernel.h"

namespace jpatcher_lifetime_test {

namespace {

#define M(f) nox_kernel_internal::as_method(f)

std::vector<std::string> g_log;
std::function<void(t_atom_long)> g_hook;
int g_probe_frees = 0;
std::vector<void *> g_freed_probes;

// "lt_relay": passes an int on through its one outlet.
struct Relay {
    t_object ob;
    void *out;
};
t_noxclass *s_relay = nullptr;
void *relay_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<Relay *>(object_alloc(s_relay));
    x->out = outlet_new(x, nullptr);
    return x;
}
void relay_int(Relay *x, t_atom_long n) { outlet_int(x->out, n); }

// "lt_probe": sends an int out of its right outlet, then of its left one, and reads its own
// record between and after (what a trigger does).
struct Probe {
    t_object ob;
    void *left, *right;
    long stage;
};
t_noxclass *s_probe = nullptr;
void *probe_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<Probe *>(object_alloc(s_probe));
    x->right = outlet_new(x, nullptr);
    x->left = outlet_new(x, nullptr);
    x->stage = 0;
    return x;
}
void probe_int(Probe *x, t_atom_long n)
{
    x->stage = 1;
    outlet_int(x->right, n);
    x->stage = 2;
    outlet_int(x->left, n);
    x->stage = 3;
    g_log.push_back("probe done " + std::to_string(x->stage));
}
void probe_free(Probe *x)
{
    ++g_probe_frees;
    g_freed_probes.push_back(x);
}
bool probe_freed(t_object *x)
{
    for (void *f : g_freed_probes)
        if (f == x)
            return true;
    return false;
}

// "lt_hook": runs the test's hook for every int, and logs it.
struct Hook {
    t_object ob;
};
t_noxclass *s_hook = nullptr;
void *hook_new(t_symbol *, long, t_atom *) { return object_alloc(s_hook); }
void hook_int(Hook *, t_atom_long n)
{
    g_log.push_back("hook " + std::to_string(n));
    if (g_hook)
        g_hook(n);
}

// "lt_sink": logs ints.
void *sink_new(t_symbol *, long, t_atom *);
t_noxclass *s_sink = nullptr;
void *sink_new(t_symbol *, long, t_atom *) { return object_alloc(s_sink); }
void sink_int(Hook *, t_atom_long n) { g_log.push_back("sink " + std::to_string(n)); }

void classes()
{
    if (s_relay)
        return;
    s_relay = class_new("lt_relay", M(relay_new), nullptr, sizeof(Relay), nullptr, atomtype_gimme, 0);
    class_addmethod(s_relay, M(relay_int), "int", atomtype_long, 0);
    class_register(gensym("box"), s_relay);
    s_probe = class_new("lt_probe", M(probe_new), M(probe_free), sizeof(Probe), nullptr, atomtype_gimme, 0);
    class_addmethod(s_probe, M(probe_int), "int", atomtype_long, 0);
    class_register(gensym("box"), s_probe);
    s_hook = class_new("lt_hook", M(hook_new), nullptr, sizeof(Hook), nullptr, atomtype_gimme, 0);
    class_addmethod(s_hook, M(hook_int), "int", atomtype_long, 0);
    class_register(gensym("box"), s_hook);
    s_sink = class_new("lt_sink", M(sink_new), nullptr, sizeof(Hook), nullptr, atomtype_gimme, 0);
    class_addmethod(s_sink, M(sink_int), "int", atomtype_long, 0);
    class_register(gensym("box"), s_sink);
}

// relay "r" -> probe "p"; the probe's right outlet -> hook "h", its left outlet -> sink "s".
const char *kChain = R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"newobj","text":"lt_relay","varname":"r","patching_rect":[10,10,60,20]}},
 {"box":{"id":"obj-2","noxclass":"newobj","text":"lt_probe","varname":"p","patching_rect":[10,50,60,20]}},
 {"box":{"id":"obj-3","noxclass":"newobj","text":"lt_hook","varname":"h","patching_rect":[100,90,60,20]}},
 {"box":{"id":"obj-4","noxclass":"newobj","text":"lt_sink","varname":"s","patching_rect":[10,90,60,20]}}],
 "lines":[
 {"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
 {"patchline":{"source":["obj-2",1],"destination":["obj-3",0]}},
 {"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}}]}})";

class LifetimeTest : public ::testing::Test {
protected:
    t_jpatcher *p = nullptr;
    void SetUp() override
    {
        nox_test_boot_patcher();
        classes();
        sysmem_smallheap_bypass(1);
        g_log.clear();
        g_hook = nullptr;
        g_probe_frees = 0;
        nox_test_console_clear();
    }
    void TearDown() override
    {
        g_hook = nullptr;
        if (p)
            object_free(p);
        nox_test_run_low();
        sysmem_smallheap_bypass(0);
    }
    void script(const char *text) { nox_test_script(p, text); }
    t_jbox *box(const char *name) { return jpatcher_getnamedbox(p, gensym(name)); }
    long cords() { return p->p_lines ? static_cast<long>(linklist_getsize(p->p_lines)) : 0; }
    void send(const char *name, t_atom_long n)
    {
        t_atom a;
        atom_setlong(&a, n);
        typedmess(jbox_getobject(box(name)), gensym("int"), 1, &a);
    }
};

} // namespace

// The probe is deleted by what its right outlet reaches, while its method still has its left
// outlet to serve: it leaves the patcher (name, cords) at once, finishes its method on live memory
// (its left cord is gone, so the sink hears nothing), and is freed when the relay's send returns.
TEST_F(LifetimeTest, DeletedFromInsideItsOwnDelivery)
{
    struct Case {
        const char *what;
        const char *script; // run by the hook
        const char *gone;   // the box that must have left
        bool probe_freed;
        long cords; // left while the delivery runs
        std::vector<std::string> log;
    } cases[] = {
        {"script delete of the sending box", "delete p", "p", true, 0, {"hook 5", "probe done 3"}},
        {"script delete of a box upstream", "delete r", "r", false, 2, {"hook 5", "sink 5", "probe done 3"}},
        {"script replace of the sending box", "replace p newex 10 50 60 196617 lt_probe", nullptr, true, 3, {"hook 5", "probe done 3"}},
    };
    for (const Case &k : cases) {
        p = nox_test_patcher_fromjson(kChain);
        ASSERT_NE(p, nullptr);
        g_log.clear();
        g_probe_frees = 0;
        g_freed_probes.clear();
        t_object *probe = jbox_getobject(box("p"));
        bool freed_inside = true;
        bool gone_inside = false;
        long cords_inside = -1;
        g_hook = [&](t_atom_long) {
            script(k.script);
            freed_inside = probe_freed(probe);
            gone_inside = k.gone ? box(k.gone) == nullptr : box("p") && jbox_getobject(box("p")) != probe;
            cords_inside = cords();
        };
        send("r", 5);
        g_hook = nullptr;
        EXPECT_EQ(g_log, k.log) << k.what;
        EXPECT_FALSE(freed_inside) << k.what << ": the probe is not freed while the delivery runs";
        EXPECT_TRUE(gone_inside) << k.what << ": the box left the patcher at once";
        EXPECT_EQ(probe_freed(probe), k.probe_freed) << k.what << ": freed once the send returned";
        EXPECT_EQ(cords_inside, k.cords) << k.what << ": the cords went with the box, or came to its replacement";
        EXPECT_EQ(outlet_free_pending_count(), 0);
        object_free(p);
        p = nullptr;
    }
}

// The patcher's "remove" and its free while a deleted box still waits.
TEST_F(LifetimeTest, RemoveAndAPatcherFreedWhileABoxWaits)
{
    p = nox_test_patcher_fromjson(kChain);
    ASSERT_NE(p, nullptr);
    t_jbox *probebox = box("p");
    g_hook = [&](t_atom_long) {
        t_atom a;
        atom_setobj(&a, probebox);
        typedmess(&p->p_ob, gensym("remove"), 1, &a);
    };
    send("r", 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"hook 1", "probe done 3"}));
    EXPECT_EQ(g_probe_frees, 1);

    // A patcher freed inside a delivery frees the boxes deleted from it first; a box deleted from
    // another patcher keeps waiting for the delivery's end.
    t_jpatcher *q = nox_test_patcher_fromjson(kChain);
    ASSERT_NE(q, nullptr);
    t_jbox *other = jpatcher_getnamedbox(q, gensym("p"));
    g_probe_frees = 0;
    g_hook = [&](t_atom_long) {
        jpatcher_deleteobj(p, box("r"));
        jpatcher_deleteobj(q, other);
        EXPECT_EQ(outlet_free_pending_count(), 2);
        object_free(q);
        EXPECT_EQ(outlet_free_pending_count(), 1);
        EXPECT_EQ(g_probe_frees, 1);
    };
    t_jbox *hookbox = box("h");
    t_atom a;
    atom_setlong(&a, 2);
    outlet_hold_begin(); // as if inside a delivery
    g_probe_frees = 0;
    typedmess(jbox_getobject(hookbox), gensym("int"), 1, &a);
    EXPECT_EQ(box("r"), nullptr);
    outlet_hold_end();
    EXPECT_EQ(outlet_free_pending_count(), 0);
}

// A preset slot holds a record for A and then one for B; what A is given deletes B and makes a new
// box of B's class. B's record is not sent (B has gone), and the new box, wherever it is, does not
// receive B's value.
TEST_F(LifetimeTest, PresetRecallSkipsBoxesDeletedDuringTheWalk)
{
    jpreset_initclass();
    nox_test_textfield_init();
    p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
     {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40]}},
     {"box":{"id":"obj-2","noxclass":"newobj","text":"lt_hook","varname":"a","patching_rect":[0,60,60,20]}},
     {"box":{"id":"obj-3","noxclass":"newobj","text":"lt_sink","varname":"b","patching_rect":[0,100,60,20]}}]}})");
    ASSERT_NE(p, nullptr);
    auto *preset = reinterpret_cast<t_jpreset *>(jpatcher_getboxfromid(p, gensym("obj-1")));
    ASSERT_NE(preset, nullptr);
    t_atom n;
    atom_setlong(&n, 1);
    object_method_typed(preset, gensym("store"), 1, &n, nullptr);
    t_preobj *slot = jpreset_getslot(preset, 1);
    ASSERT_NE(slot, nullptr);
    t_object *a = jbox_getobject(box("a")), *b = jbox_getobject(box("b"));
    t_atom rec[10];
    atom_setlong(rec, 5);
    atom_setobj(rec + 1, a);
    atom_setsym(rec + 2, gensym("lt_hook"));
    atom_setsym(rec + 3, gensym("int"));
    atom_setlong(rec + 4, 1);
    atom_setlong(rec + 5, 5);
    atom_setobj(rec + 6, b);
    atom_setsym(rec + 7, gensym("lt_sink"));
    atom_setsym(rec + 8, gensym("int"));
    atom_setlong(rec + 9, 99);
    atomarray_setatoms(slot->p_data, 10, rec);
    slot->p_stored = 1;

    t_object *made = nullptr;
    g_hook = [&](t_atom_long) {
        script("delete b");
        script("newdefault c lt_sink");
        made = box("c") ? jbox_getobject(box("c")) : nullptr;
    };
    object_method_typed(preset, gensym("int"), 1, &n, nullptr);
    g_hook = nullptr;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"hook 1"})) << "neither B nor the new box gets B's value";
}

// Cords just made (by a paste or a file) have no path yet, and so no bounds: the span of a set of
// boxes leaves them out instead of stretching to the origin (which made the new-box step's
// keep-visible move never happen: a span reaching (0, 0) meets every visible rectangle).
TEST_F(LifetimeTest, SpanOfNewBoxesIsNotStretchedByCordsWithoutAPath)
{
    t_jpatcher *q = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
     {"box":{"id":"obj-1","noxclass":"newobj","text":"lt_relay","patching_rect":[300,300,50,20]}},
     {"box":{"id":"obj-2","noxclass":"newobj","text":"lt_relay","patching_rect":[320,400,50,20]}}],
     "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})");
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(linklist_getsize(q->p_lines), 1);
    t_atom boxes[2];
    atom_setobj(boxes, jpatcher_getboxfromid(q, gensym("obj-1")));
    atom_setobj(boxes + 1, jpatcher_getboxfromid(q, gensym("obj-2")));
    t_rect span = {};
    EXPECT_EQ(jpatcher_boxspan(q, nullptr, 2, boxes, &span), NOX_ERR_NONE);
    EXPECT_EQ(span.x, 300.);
    EXPECT_EQ(span.y, 300.);
    EXPECT_EQ(span.width, 70.);
    EXPECT_EQ(span.height, 120.);
    object_free(q);
}

// A picture read while a patcher is being filled belongs to it and goes with it.
TEST_F(LifetimeTest, PicturesGoWithThePatcherThatReadThem)
{
    p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    t_symbol *hash_p = gensym("#P");
    t_object *saved = hash_p->thing;
    hash_p->thing = &p->p_ob;
    t_object *picture = static_cast<t_object *>(qpicture_new(gensym("picture"), 0, nullptr));
    hash_p->thing = saved;
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(gensym("#K")->thing, picture);
    object_free(p);
    p = nullptr;
    EXPECT_EQ(gensym("#K")->thing, nullptr) << "the picture was freed with its patcher";
}

}  // namespace jpatcher_lifetime_test
#undef M
