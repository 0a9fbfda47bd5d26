// A class's attributes in the order they were first added.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

// The four names are deliberately out of alphabetical order, so a listing sorted by name would not
// match the expectation at the end.
TEST(AttrOrder, NamesComeInRegistrationOrder)
{
    nox_test_boot();
    struct R {
        t_object ob;
        long a, b, c;
    };
    // R is only used for its size and field offsets. No object of this class is ever allocated
    // here.
    t_noxclass *c = class_new("nox_attrorder", nullptr, nullptr, sizeof(R), nullptr, 0);
    const char *names[] = {"zeta", "alpha", "mid", "beta"};
    // All four attributes point at the same field, because only their names and order are checked.
    for (const char *n : names)
        class_addattr(c, attr_offset_new(n, gensym("long"), 0, nullptr, nullptr, offsetof(R, a)));
    // adding a name again replaces the attribute and keeps its place
    class_addattr(c, attr_offset_new("alpha", gensym("long"), 0, nullptr, nullptr, offsetof(R, b)));
    long n = 0;
    t_symbol **got = nullptr;
    // On success, got is a block that this function allocates and the caller must release with
    // sysmem_freeptr. n holds its length.
    ASSERT_EQ(class_attr_getnames_ordered(c, &n, &got), NOX_ERR_NONE);
    std::vector<std::string> v;
    for (long i = 0; i < n; i++)
        v.push_back(got[i]->name);
    sysmem_freeptr(got);
    EXPECT_EQ(v, (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));
    // A null class is refused with NOX_ERR_INVALID_PTR and nothing is written.
    EXPECT_EQ(class_attr_getnames_ordered(nullptr, &n, &got), NOX_ERR_INVALID_PTR);
    class_free(c);
}
