// Fuzz target: message URLs. Arbitrary bytes are cut into atoms and sent, as a "noxmessage:" link
// out of a box's outlet and as a "nox:" link to the global receiver, and each piece of them is
// made into one atom. Every message must keep within 1,024 atoms and its symbols within 1,023 bytes.
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/connection.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/web/jweb.h"
#include "tests/support/test_kernel.h"

namespace {

struct Sink {
    t_object ob;
};

void check(t_symbol *s, long ac, t_atom *av)
{
    if (ac < 0 || ac > JWEB_MESSAGE_MAXATOMS || (s && strlen(s->name) > JWEB_MESSAGE_MAXBYTES))
        __builtin_trap();
    for (long i = 0; i < ac; i++)
        if (atom_gettype(av + i) == atomtype_sym && strlen(atom_getsym(av + i)->name) > JWEB_MESSAGE_MAXBYTES)
            __builtin_trap();
}

void *sink_anything(Sink *, t_symbol *s, long ac, t_atom *av)
{
    check(s, ac, av);
    return nullptr;
}

t_jweb box;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    t_noxclass *c = class_new("jwebfuzzsink", nullptr, nullptr, sizeof(Sink), nullptr, 0);
    class_addmethod(c, nox_kernel_internal::as_method(sink_anything), "anything", atomtype_gimme, 0);
    class_register(_sym_nobox, c);
    auto *sink = static_cast<Sink *>(object_alloc(c));
    _sym_nox->thing = &sink->ob;
    memset(&box, 0, sizeof box);
    box.outlet = outlet_new(nullptr, nullptr);
    outlet_add(static_cast<t_outlet *>(box.outlet), sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string zeroless = text.substr(0, text.find('\0'));
    jweb_noxmessage(&box, 1, zeroless.c_str());
    jweb_noxmessage(&box, 0, zeroless.c_str());
    t_atom a;
    const long made = make_atom(&a, zeroless.c_str());
    if ((made == 0) != zeroless.empty())
        __builtin_trap();
    if (atom_gettype(&a) == atomtype_sym && strcmp(atom_getsym(&a)->name, zeroless.c_str()) != 0)
        __builtin_trap();
    return 0;
}
