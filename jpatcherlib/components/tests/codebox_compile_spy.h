// The tests' compile target of a code box: a nobox object that counts the "compile" it hears.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_CODEBOX_COMPILE_SPY_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_CODEBOX_COMPILE_SPY_H

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"

namespace codebox_spy {

struct CompileSpy {
    t_object ob;
    int compiled;
};

// A new spy (count 0); free it with object_free.
inline CompileSpy *new_compile_spy()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("codeboxcompilespy", nullptr, nullptr, sizeof(CompileSpy), nullptr, 0);
        void *(*heard)(CompileSpy *) = [](CompileSpy *x) -> void * {
            x->compiled++;
            return nullptr;
        };
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(heard)), "compile",
                        atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    auto *x = static_cast<CompileSpy *>(object_alloc(c));
    if (x)
        x->compiled = 0;
    return x;
}

} // namespace codebox_spy

#endif
