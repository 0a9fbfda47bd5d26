// A stand-in for a patcher view in the component tests: it answers "setcontainedcomponent" and
// keeps the component a box hands it, as a view would own it.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_HOLDER_VIEW_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_HOLDER_VIEW_H

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"

namespace components_test {

struct HolderView {
    t_object ob;
};

// The component handed to the holder last (one at a time: a new one replaces the old).
inline std::unique_ptr<juce::Component> &held()
{
    static std::unique_ptr<juce::Component> c;
    return c;
}

inline void *holder_setcontained(HolderView *, t_object *, juce::Component *c)
{
    held().reset(c);
    return nullptr;
}

// A new holder; free it with object_free.
inline t_object *holder_new()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("testholderview", nullptr, nullptr, sizeof(HolderView), nullptr, 0);
        class_addmethod(k, nox_kernel_internal::as_method(holder_setcontained), "setcontainedcomponent",
                        atomtype_private, 0);
        class_register(_sym_nobox, k);
        return k;
    }();
    return static_cast<t_object *>(object_alloc(c));
}

} // namespace components_test

#endif
