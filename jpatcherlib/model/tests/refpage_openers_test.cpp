// The help and reference-page openers: they work out the names through the class-information
// services, which answer no help-file name, and open nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "core/kernel/classlookup.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/test_kernel.h"

namespace {

TEST(RefpageOpeners, ReferencePageNamesOfClasses)
{
    nox_test_boot_patcher();
    nametab_add(gensym("rpopener"), gensym("rpopenerfile"), gensym("rpopenerhelp"));
    const struct {
        const char *classname, *page;
    } cases[] = {
        {"jpatcher", "patcher"},
        {"rpopener", "rpopenerhelp"},
        {"rpunlisted", "rpunlisted"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(classname_openrefpage(c.classname), c.page) << c.classname;
    EXPECT_STREQ(classname_openrefpage(nullptr), "");
}

TEST(RefpageOpeners, HelpFileNamesAreNeverFilledIn)
{
    nox_test_boot_patcher();
    nox_test_console_clear();
    t_linklist *x = linklist_new();
    // The caller's buffer is handed on as it is.
    char buf[32] = "as the caller left it";
    EXPECT_EQ(object_getrefpagefilename(x, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "as the caller left it");
    EXPECT_EQ(object_getrefpagefilename(x, nullptr, 0), 0);
    object_openhelp(x);
    object_openrefpage(x);
    EXPECT_TRUE(nox_test_console_take().empty());
    object_free(x);
}

} // namespace
