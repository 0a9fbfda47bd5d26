// A patcher loaded from a collective holds one reference on it, and gives it back when freed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "system/sysfolders.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

// Type code given to the container's single entry; that entry's body is the patcher text written
// in SetUp.
constexpr uint32_t k_json = NOX_FOURCC('J', 'S', 'O', 'N');

// Each test starts with no open collectives and a scratch folder holding "c.kzf", a collective
// with one entry marked both to load and as main. The folder's path id is kept in folder.
class CollectivePatcherTest : public ScratchFolderTest {
protected:
    short folder = 0;

    void SetUp() override
    {
        nox_test_boot_patcher();
        // Freeing every collective left over from an earlier test means reference counts and
        // volume lookups start from nothing.
        xpcoll_freeall_internal();
        ASSERT_TRUE(make_root("/tmp/nox-collpatcher-XXXXXX"));
        nox_xpcoll::Fields main;
        main.name = "main.noxpat";
        main.hasname = true;
        main.type = k_json;
        main.flags = XPCENTRY_FLAG_LOAD | XPCENTRY_FLAG_MAIN;
        // Builds the container from one field set and one body, a patcher with no boxes and no
        // lines, so loading it makes exactly one patcher.
        write("c.kzf", nox_xpcoll::build_container({main}, {R"({"patcher":{"boxes":[],"lines":[]}})"}));
        t_sysref r;
        ASSERT_EQ(sysref_frompath(&r, root.c_str()), 0);
        // The path id is taken from the file-system reference of the root; a failed lookup stops
        // the test at the ASSERT above.
        folder = path_fromfsref(&r);
    }
    void TearDown() override
    {
        // Collectives are freed before the base class removes the scratch folder.
        xpcoll_freeall_internal();
        ScratchFolderTest::TearDown();
    }
};

// Every object handed to take_patcher, in order. The test clears it before loading so that its
// size counts the patchers of that load only.
std::vector<t_object *> g_loaded;

// Takes each loaded patcher and hands it the collective as the load does without a client.
long take_patcher(void *, t_xpcoll *x, t_object *o)
{
    // A null object is recorded too, so the size check counts every callback, not only the good
    // ones.
    g_loaded.push_back(o);
    // Sending "frontcoll" is what gives the patcher its reference. The test then expects a count
    // of exactly 1.
    if (o) object_method(o, gensym("frontcoll"), x, (void *)0);
    return 0;
}

TEST_F(CollectivePatcherTest, APatcherHoldsOneReferenceUntilItIsFreed)
{
    // The fourth argument 0 opens without loading. The client callback must be set before
    // xpcoll_load for the patcher to reach take_patcher.
    t_xpcoll *x = xpcoll_open("c.kzf", folder, NOX_FOURCC('k', 'z', '@', 'c'), 0, 0, nullptr);
    ASSERT_NE(x, nullptr);
    // The volume id is read while the collective is open. The test compares it with the patcher's
    // "vol" attribute and looks it up again after the free.
    short vol = xpcoll_getvol(x);
    g_loaded.clear();
    xpcoll_setclientcallback(x, nullptr, take_patcher);
    xpcoll_load(x, 0, nullptr);
    ASSERT_EQ(g_loaded.size(), 1u);
    t_object *p = g_loaded[0];
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(object_classname(p), gensym("jpatcher"));
    EXPECT_EQ(object_attr_getlong(p, gensym("vol")), vol);
    EXPECT_EQ(xpcoll_refcount_internal(x), 1);
    // Handed the same collective again: still one reference.
    object_method(p, gensym("frontcoll"), x, (void *)0);
    EXPECT_EQ(xpcoll_refcount_internal(x), 1);
    object_free(p);
    // Freeing the patcher gives back the only reference, so the collective can no longer be found
    // by its volume id.
    EXPECT_EQ(xpcoll_fromvolid(vol), nullptr);
}

TEST_F(CollectivePatcherTest, OpeningWithLoadHandsThePatcherItsCollective)
{
    // Passing 1 as the fourth argument loads during the open, without any client callback being
    // set.
    t_xpcoll *x = xpcoll_open("c.kzf", folder, NOX_FOURCC('k', 'z', '@', 'c'), 1, 0, nullptr);
    ASSERT_NE(x, nullptr);
    // The load's own reference is gone; the patcher's stays.
    EXPECT_EQ(xpcoll_refcount_internal(x), 1);
}

} // namespace
