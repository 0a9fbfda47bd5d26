// A small receiving and sending object shared by the message-layer tests: it logs every message it
// gets, and a test can give it an action to run inside its int method.
#ifndef NOX_KERNEL_TESTS_OUTLET_TEST_PROBE_H
#define NOX_KERNEL_TESTS_OUTLET_TEST_PROBE_H

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/inlet.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace ioprobe {

struct Probe {
    t_object ob;
    long id;
    long location;
    t_outlet *out;
};

inline std::vector<std::string> &log()
{
    static std::vector<std::string> l;
    return l;
}

// Run inside a probe's int method when set (argument: the probe, the value).
inline std::function<void(Probe *, t_atom_long)> &on_int()
{
    static std::function<void(Probe *, t_atom_long)> f;
    return f;
}

inline void note(Probe *x, const std::string &what)
{
    log().push_back(std::to_string(x->id) + ":" + what);
}

inline void p_bang(Probe *x) { note(x, "bang"); }
inline void p_int(Probe *x, t_atom_long n)
{
    note(x, "int " + std::to_string(n));
    if (on_int())
        on_int()(x, n);
}
inline std::string fmt(double f)
{
    char b[64];
    std::snprintf(b, sizeof b, "%g", f);
    return b;
}
inline void p_float(Probe *x, double f) { note(x, "float " + fmt(f)); }
inline void p_in(Probe *x, t_atom_long n, int k) { note(x, "in" + std::to_string(k) + " " + std::to_string(n)); }
inline void p_in1(Probe *x, t_atom_long n) { p_in(x, n, 1); }
inline void p_in2(Probe *x, t_atom_long n) { p_in(x, n, 2); }
inline void p_in3(Probe *x, t_atom_long n) { p_in(x, n, 3); }
inline void p_ft1(Probe *x, double f) { note(x, "ft1 " + fmt(f)); }
inline void p_list(Probe *x, t_symbol *, short argc, t_atom *) { note(x, "list " + std::to_string(argc)); }
inline void p_anything(Probe *x, t_symbol *s, short argc, t_atom *)
{
    note(x, std::string("anything ") + s->name + " " + std::to_string(argc));
}

using nox_test::M;

// kind 0: bang int float in1-3 ft1 (no list); 1: also list and anything; 2: only float.
inline t_noxclass *probe_class(int kind)
{
    static t_noxclass *classes[3] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        nox_test_boot();
        const char *names[3] = {"ioprobe", "ioprobe_list", "ioprobe_float"};
        for (int k = 0; k < 3; ++k) {
            t_noxclass *c = class_new(names[k], nullptr, nullptr, sizeof(Probe), nullptr, 0);
            if (k != 2) {
                class_addmethod(c, M(p_bang), "bang", 0);
                class_addmethod(c, M(p_int), "int", atomtype_long, 0);
                class_addmethod(c, M(p_in1), "in1", atomtype_long, 0);
                class_addmethod(c, M(p_in2), "in2", atomtype_long, 0);
                class_addmethod(c, M(p_in3), "in3", atomtype_long, 0);
                class_addmethod(c, M(p_ft1), "ft1", atomtype_float, 0);
            }
            class_addmethod(c, M(p_float), "float", atomtype_float, 0);
            if (k == 1) {
                class_addmethod(c, M(p_list), "list", atomtype_gimme, 0);
                class_addmethod(c, M(p_anything), "anything", atomtype_gimme, 0);
            }
            classes[k] = c;
        }
    });
    return classes[kind];
}

inline Probe *make(long id, int kind = 0, const char *outtype = "int")
{
    auto *x = static_cast<Probe *>(object_alloc(probe_class(kind)));
    x->id = id;
    x->out = static_cast<t_outlet *>(outlet_new(x, outtype));
    return x;
}

// While alive, objects come from the system allocator, so that a memory checker sees each free
// at once (the small-block heap would hide a use after free).
struct SystemAllocator {
    SystemAllocator() { sysmem_smallheap_bypass(1); }
    ~SystemAllocator() { sysmem_smallheap_bypass(0); }
    SystemAllocator(const SystemAllocator &) = delete;
    SystemAllocator &operator=(const SystemAllocator &) = delete;
};

// Fresh state for a test: empty log, no action, console cleared.
inline void reset()
{
    nox_test_boot();
    log().clear();
    on_int() = nullptr;
    nox_test_console_clear();
}

} // namespace ioprobe

#endif
