// Freeing a patcher with subpatchers: the order in which objects hear freebang and are freed, and
// patchers nested far deeper than a file may nest them (scripting makes them) freed on a small
// stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/tests/small_stack.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/patcher_script.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/sanitizer_build.h"

namespace jpatcher_free_test {

namespace {

#define M(f) nox_kernel_internal::as_method(f)

std::vector<std::string> g_log;

// "fr_log NAME": logs "freebang NAME" and "free NAME".
struct Logger {
    t_object ob;
    t_symbol *name;
};
t_noxclass *s_logger = nullptr;
void *logger_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<Logger *>(object_alloc(s_logger));
    x->name = argc > 0 && atom_gettype(argv) == atomtype_sym ? atom_getsym(argv) : gensym("?");
    return x;
}
void logger_freebang(Logger *x) { g_log.push_back(std::string("freebang ") + x->name->name); }
void logger_free(Logger *x) { g_log.push_back(std::string("free ") + x->name->name); }

class PatcherFree : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        if (!s_logger) {
            s_logger = class_new("fr_log", M(logger_new), M(logger_free), sizeof(Logger), nullptr, atomtype_gimme, 0);
            class_addmethod(s_logger, M(logger_freebang), "freebang", 0);
            class_register(gensym("box"), s_logger);
        }
        g_log.clear();
    }
    void TearDown() override { nox_test_run_low(); }
};

t_jpatcher *subpatcher(t_jpatcher *p, const char *name)
{
    t_jbox *b = jpatcher_getnamedbox(p, gensym(name));
    t_object *o = b ? jbox_getobject(b) : nullptr;
    return o && jpatcher_is_patcher(o) ? reinterpret_cast<t_jpatcher *>(o) : nullptr;
}

// The objects of a patcher, those of its subpatchers and those beside them, in the order a walk
// down the tree reaches them: freebang innermost first, then the frees from the front of each box
// list, a subpatcher's objects at the place of the box that holds it.
TEST_F(PatcherFree, OrderOfFreebangsAndFreesInATree)
{
    t_jpatcher *top = nox_test_patcher_new();
    ASSERT_NE(top, nullptr);
    nox_test_script(top, "newdefault a 10 10 fr_log a");
    nox_test_script(top, "newdefault s1 10 40 p");
    nox_test_script(top, "newdefault e 10 70 fr_log e");
    nox_test_script(top, "newdefault s3 10 100 p");
    t_jpatcher *s1 = subpatcher(top, "s1"), *s3 = subpatcher(top, "s3");
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s3, nullptr);
    nox_test_script(s1, "newdefault b 10 10 fr_log b");
    nox_test_script(s1, "newdefault s2 10 40 p");
    nox_test_script(s1, "newdefault d 10 70 fr_log d");
    nox_test_script(s3, "newdefault f 10 10 fr_log f");
    t_jpatcher *s2 = subpatcher(s1, "s2");
    ASSERT_NE(s2, nullptr);
    nox_test_script(s2, "newdefault c1 10 10 fr_log c1");
    nox_test_script(s2, "newdefault c2 10 40 fr_log c2");
    ASSERT_TRUE(g_log.empty());

    object_free(top);
    EXPECT_EQ(g_log, (std::vector<std::string>{"freebang f", "freebang c2", "freebang c1", "freebang d",
                                               "freebang b", "freebang e", "freebang a", "free f", "free e",
                                               "free d", "free c2", "free c1", "free b", "free a"}));
}

// Subpatchers nested by scripting far past what a file may hold close and free with little stack:
// the walks keep their place in lists of their own. The innermost object still hears freebang
// before it is freed, and the top-level one last.
TEST_F(PatcherFree, DeepNestingFreesOnASmallStack)
{
    // Under the sanitizers (larger frames, slower scripting) fewer levels still take far more stack
    // than the thread has when each level costs frames of its own.
    const int kLevels = nox_test::kUnderSanitizer ? 1000 : 3000;
    t_jpatcher *top = nox_test_patcher_new();
    ASSERT_NE(top, nullptr);
    nox_test_script(top, "newdefault outer 10 10 fr_log outer");
    t_jpatcher *p = top;
    for (int i = 0; i < kLevels; i++) {
        nox_test_script(p, "newdefault sub 10 40 p");
        p = subpatcher(p, "sub");
        ASSERT_NE(p, nullptr) << "level " << i + 1;
    }
    nox_test_script(p, "newdefault inner 10 10 fr_log inner");
    ASSERT_TRUE(g_log.empty());

    ASSERT_TRUE(nox_test::run_with_stack(512 * 1024, [&] { object_free(top); }));
    EXPECT_EQ(g_log, (std::vector<std::string>{"freebang inner", "freebang outer", "free inner", "free outer"}));
}

} // namespace

}  // namespace jpatcher_free_test
#undef M
