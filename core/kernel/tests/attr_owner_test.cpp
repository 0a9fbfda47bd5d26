// Read-only attributes (flag ATTR_SET_OPAQUE): refused by object_attr_setvalueof and everything
// built on it, written by their owner through object_attr_setvalueof_internal.
#include <gtest/gtest.h>

#include <cstddef>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace {

// ro carries the read-only flags and rw carries none, so one object can show a refused write and
// an accepted write side by side.
struct Owned {
    t_object ob;
    t_atom_long ro;
    t_atom_long rw;
};

// The class is built and registered only on the first call and is cached in the function-local
// static. Later calls return the same class, so the boot runs once.
t_noxclass *owned_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        nox_test_boot();
        c = class_new("attr_owner_probe", nullptr, nullptr, sizeof(Owned), nullptr, 0);
        class_addattr(c, attr_offset_new("ro", gensym("long"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr,
                                         nullptr, offsetof(Owned, ro)));
        class_addattr(c, attr_offset_new("rw", gensym("long"), 0, nullptr, nullptr, offsetof(Owned, rw)));
        class_register(gensym("nobox"), c);
    }
    return c;
}

} // namespace

TEST(AttrOwner, ReadOnlyAttributesAreWrittenOnlyByTheirOwner)
{
    auto *x = static_cast<Owned *>(object_alloc(owned_class()));
    // Both fields start at 1 so that a refused write can be seen as an unchanged 1.
    x->ro = 1;
    x->rw = 1;
    t_atom seven = nox_test::L(7);
    EXPECT_EQ(object_attr_setvalueof(x, gensym("ro"), 1, &seven), NOX_ERR_GENERIC);
    // The typed setter is built on object_attr_setvalueof and is refused the same way.
    EXPECT_EQ(object_attr_setlong(x, gensym("ro"), 7), NOX_ERR_GENERIC);
    EXPECT_EQ(x->ro, 1) << "the refused writes changed nothing";
    EXPECT_EQ(object_attr_getlong(x, gensym("ro")), 1) << "reading is not refused";

    // The internal setter succeeds on the same attribute and writes the field directly.
    EXPECT_EQ(object_attr_setvalueof_internal(x, gensym("ro"), 1, &seven), NOX_ERR_NONE);
    EXPECT_EQ(x->ro, 7);
    // An unknown name still fails through the internal path, with the same error as a refused
    // write.
    EXPECT_EQ(object_attr_setvalueof_internal(x, gensym("nosuch"), 1, &seven), NOX_ERR_GENERIC);

    EXPECT_EQ(object_attr_setvalueof(x, gensym("rw"), 1, &seven), NOX_ERR_NONE);
    EXPECT_EQ(x->rw, 7) << "writable attributes are unchanged";
    object_free(x);
}
