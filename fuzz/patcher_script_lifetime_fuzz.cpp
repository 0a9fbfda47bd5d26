// Fuzz target: boxes deleted, replaced, made and rewired while deliveries are inside them. The input
// is a program run on a small patcher of two-outlet nodes, a preset box, a value box and a pvar:
// each byte picks an operation (script delete, replace, newdefault, connect and disconnect; an int
// sent into a node; a preset slot written from the live nodes or recalled; the value stored or
// banged; an int through the pvar). A node that gets an int runs the next operations of the
// program between sending from its right outlet and its left one, so operations run at top level
// and from inside receivers being served, down to a few levels. While an input runs a second
// thread keeps storing into a value object of the same name. The small-block heap is off, so the
// address checker sees every free. Nothing may crash, leak or read freed memory.
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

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
#include "core/sched/defer.h"
#include "fuzz/fuzz_reader.h"
#include "internals/internals.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpreset.h"
#include "tests/support/model/patcher_script.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr int kNodes = 6;
constexpr int kMaxDepth = 3;
constexpr long kMaxSteps = 400;

nox_fuzz::Reader s_in{nullptr, 0};
t_jpatcher *s_patcher = nullptr;
int s_depth = 0;
long s_steps = 0;
t_noxclass *s_node_class = nullptr;

struct Node {
    t_object ob;
    void *left, *right;
    t_atom_long count;
};

void step();

void *node_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<Node *>(object_alloc(s_node_class));
    if (!x)
        return nullptr;
    x->right = outlet_new(x, nullptr);
    x->left = outlet_new(x, nullptr);
    x->count = 0;
    return x;
}

// Sends on from the right outlet, runs one operation of the program, sends from the left outlet,
// runs another and then reads its own record: what a trigger does between its outlets.
void node_int(Node *x, t_atom_long n)
{
    if (s_depth >= kMaxDepth)
        return;
    ++s_depth;
    outlet_int(x->right, n + 1);
    step();
    outlet_int(x->left, n + 1);
    step();
    x->count += n;
    --s_depth;
}

t_symbol *node_name(int k)
{
    char name[16];
    std::snprintf(name, sizeof name, "n%d", k);
    return gensym(name);
}

void script(const std::string &text)
{
    nox_test_script(s_patcher, text.c_str());
}

t_object *named_object(const char *name)
{
    t_jbox *b = jpatcher_getnamedbox(s_patcher, gensym(name));
    return b ? jbox_getobject(b) : nullptr;
}

void send_int(t_object *o, t_atom_long n)
{
    if (!o)
        return;
    t_atom a;
    atom_setlong(&a, n);
    typedmess(o, gensym("int"), 1, &a);
}

// A slot of the preset box written from the nodes alive now: one "int" record per node.
void preset_write(t_jpreset *preset, t_atom_long slotnum)
{
    t_atom n;
    atom_setlong(&n, slotnum);
    object_method_typed(preset, gensym("store"), 1, &n, nullptr);
    t_preobj *slot = jpreset_getslot(preset, slotnum);
    if (!slot || !slot->p_data)
        return;
    t_atom rec[kNodes * 5];
    long count = 0;
    for (int k = 0; k < kNodes; k++) {
        t_object *o = named_object(node_name(k)->name);
        if (!o)
            continue;
        atom_setlong(rec + count, 5);
        atom_setobj(rec + count + 1, o);
        atom_setsym(rec + count + 2, gensym("slf_node"));
        atom_setsym(rec + count + 3, gensym("int"));
        atom_setlong(rec + count + 4, k);
        count += 5;
    }
    atomarray_setatoms(slot->p_data, count, rec);
    slot->p_stored = 1;
}

void step()
{
    if (!s_in.more() || ++s_steps > kMaxSteps)
        return;
    const uint8_t op = s_in.byte();
    const int a = s_in.byte() % kNodes, b = s_in.byte() % kNodes;
    const std::string na = node_name(a)->name, nb = node_name(b)->name;
    auto *preset = reinterpret_cast<t_jpreset *>(jpatcher_getnamedbox(s_patcher, gensym("pre")));
    switch (op % 11) {
    case 0: script("delete " + na); break;
    case 1: script("replace " + na + " slf_node"); break;
    case 2:
        if (!jpatcher_getnamedbox(s_patcher, node_name(a)))
            script("newdefault " + na + " " + std::to_string(20 * a) + " 100 slf_node");
        break;
    case 3: script("connect " + na + " " + std::to_string(op & 1) + " " + nb + " 0"); break;
    case 4: script("disconnect " + na + " " + std::to_string(op & 1) + " " + nb + " 0"); break;
    case 5: send_int(named_object(na.c_str()), op >> 4); break;
    case 6:
        if (preset)
            preset_write(preset, 1 + (b & 3));
        break;
    case 7:
        if (preset)
            send_int(&preset->j_box.b_ob, 1 + (b & 3));
        break;
    case 8: send_int(named_object("val"), op); break;
    case 9:
        if (t_object *v = named_object("val"))
            typedmess(v, gensym("bang"), 0, nullptr);
        break;
    default: send_int(named_object("pv"), op >> 4); break;
    }
}

t_object *s_shared_value = nullptr;

// The second thread stores only while an input runs. Between inputs the fuzzer clears and reads
// the coverage counters of all code without any lock, the storer's included, so a storer running
// then would race with the fuzzer itself (ThreadSanitizer reports it). Opening the gate when an
// input starts waits until the storer has left its wait; closing it when the input ends waits until
// the storer has finished its store and parked again. So everything the storer runs lies between
// the two, ordered by the lock. The gate is never destroyed: the storer still waits on it when
// the program exits, and destroying a condition variable that has a waiter blocks for ever.
struct Gate {
    std::mutex lock;
    std::condition_variable opened; // the storer waits on it
    std::condition_variable moved; // the gate's callers wait on it
    bool open = false; // guarded by lock
    bool parked = false; // guarded by lock: the storer is waiting, not storing
};
Gate &s_gate = *new Gate;

void gate(bool open)
{
    std::unique_lock<std::mutex> lock(s_gate.lock);
    s_gate.open = open;
    if (open)
        s_gate.opened.notify_one();
    s_gate.moved.wait(lock, [open] { return s_gate.parked != open; });
}

// Stores into the value of the patcher's name from a second thread, as a clock's output would.
void storer()
{
    t_atom atoms[8];
    for (unsigned i = 0;; i++) {
        {
            std::unique_lock<std::mutex> lock(s_gate.lock);
            if (!s_gate.open) {
                s_gate.parked = true;
                s_gate.moved.notify_one();
                s_gate.opened.wait(lock, [] { return s_gate.open; });
                s_gate.parked = false;
                s_gate.moved.notify_one();
            }
        }
        const int k = static_cast<int>(i % 8) + 1;
        for (int j = 0; j < k; j++)
            atom_setlong(atoms + j, k);
        typedmess(s_shared_value, gensym("list"), static_cast<short>(k), atoms);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

const char *kPatcher = R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"newobj","text":"slf_node","varname":"n0","patching_rect":[0,0,60,20]}},
 {"box":{"id":"obj-2","noxclass":"newobj","text":"slf_node","varname":"n1","patching_rect":[80,0,60,20]}},
 {"box":{"id":"obj-3","noxclass":"newobj","text":"slf_node","varname":"n2","patching_rect":[160,0,60,20]}},
 {"box":{"id":"obj-4","noxclass":"newobj","text":"slf_node","varname":"n3","patching_rect":[0,60,60,20]}},
 {"box":{"id":"obj-5","noxclass":"newobj","text":"slf_node","varname":"n4","patching_rect":[80,60,60,20]}},
 {"box":{"id":"obj-6","noxclass":"newobj","text":"slf_node","varname":"n5","patching_rect":[160,60,60,20]}},
 {"box":{"id":"obj-7","noxclass":"preset","varname":"pre","patching_rect":[240,0,100,40]}},
 {"box":{"id":"obj-8","noxclass":"newobj","text":"value slf_v","varname":"val","patching_rect":[240,60,60,20]}},
 {"box":{"id":"obj-9","noxclass":"newobj","text":"pvar n1","varname":"pv","patching_rect":[240,100,60,20]}}],
 "lines":[
 {"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
 {"patchline":{"source":["obj-1",1],"destination":["obj-3",0]}},
 {"patchline":{"source":["obj-2",1],"destination":["obj-4",0]}},
 {"patchline":{"source":["obj-8",0],"destination":["obj-5",0]}},
 {"patchline":{"source":["obj-9",0],"destination":["obj-6",0]}}]}})";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    internals_initclass();
    nox_test_textfield_init();
    jpreset_initclass();
    sysmem_smallheap_bypass(1);
    s_node_class = class_new("slf_node", nox_kernel_internal::as_method(node_new), nullptr, sizeof(Node), nullptr,
                             atomtype_gimme, 0);
    class_addmethod(s_node_class, nox_kernel_internal::as_method(node_int), "int", atomtype_long, 0);
    class_register(gensym("box"), s_node_class);
    t_atom name;
    atom_setsym(&name, gensym("slf_v"));
    s_shared_value = static_cast<t_object *>(typedmess(g_nox_qnewobj, gensym("value"), 1, &name));
    if (s_shared_value) {
        std::thread(storer).detach();
        gate(false); // parked before the fuzzer starts
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1024)
        return 0;
    if (s_shared_value)
        gate(true);
    s_patcher = nox_test_patcher_fromjson(kPatcher);
    if (!s_patcher) {
        if (s_shared_value)
            gate(false);
        return 0;
    }
    s_in = nox_fuzz::Reader{data, size};
    s_depth = 0;
    s_steps = 0;
    while (s_in.more() && s_steps < kMaxSteps)
        step();
    if (outlet_free_pending_count() != 0)
        __builtin_trap(); // every delivery has returned: nothing may still wait
    object_free(s_patcher);
    s_patcher = nullptr;
    nox_test_run_low();
    nox_test_console_clear();
    if (s_shared_value)
        gate(false);
    return 0;
}
