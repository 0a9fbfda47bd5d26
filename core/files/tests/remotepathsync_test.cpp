// The remote path sync object, with a fake peer behind the remote-control hooks.
#include "core/files/tests/files_fixture.h"

#include <string>
#include <vector>

#include "core/files/path_internal.h"
#include "core/files/remotepathsync.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"

namespace
{

// What the fake peer received: "addpath /the/name 1".
std::vector<std::string> s_sent;
// Counts calls to fake_get; the first test expects one lookup after three sends, so the sync
// object keeps the remote it found instead of looking it up for each change.
int s_lookups = 0;
// Only its address is used: it is the remote handle that fake_get hands out and fake_send checks
// for.
int s_peer = 0; // the fake remote object

t_symbol *fake_url() { return gensym("tcp://peer"); }

void *fake_get(t_symbol *url, t_symbol *id)
{
    ++s_lookups;
    return url == gensym("tcp://peer") && id == gensym("peer-paths") ? &s_peer : nullptr;
}

// Records one line per send: the message name, then each argument, with symbols by name and every
// other atom through atom_getlong. For example, addpath with a folder and 1 gives "addpath <name>
// 1". A remote other than s_peer is recorded as "wrong object" so that misrouted sends fail the
// comparisons. It always reports no error and ignores the return atom.
t_noxerr fake_send(void *remote, t_symbol *s, long argc, t_atom *argv, t_atom *)
{
    std::string line = remote == &s_peer ? s->name : "wrong object";
    for (long i = 0; i < argc; i++)
        line += " " + (atom_gettype(argv + i) == atomtype_sym ? std::string(atom_getsym(argv + i)->name)
                                                              : std::to_string(atom_getlong(argv + i)));
    s_sent.push_back(line);
    return NOX_ERR_NONE;
}

class RemotePathSyncTest : public FilesTest
{
  protected:
    // Each test starts with no sends recorded, the lookup count at zero and the fake hooks
    // installed; the hook table is static so the pointer handed over stays valid after SetUp
    // returns.
    void SetUp() override
    {
        FilesTest::SetUp();
        for (const char *d : {"app/Orrery", "mine/one/two", "theirs/sub", "flat"})
            mkdirs(d);
        path_setappfolder_internal((root + "/app").c_str());
        s_sent.clear();
        s_lookups = 0;
        static const t_remotepathsync_hooks hooks = {fake_url, fake_get, fake_send};
        remotenoxpathsync_sethooks(&hooks);
    }

    void TearDown() override
    {
        // The sync object is freed while the hooks are still installed, and only then are the
        // hooks and the application folder cleared.
        if (sync)
            object_free(sync);
        remotenoxpathsync_sethooks(nullptr);
        path_setappfolder_internal(nullptr);
        FilesTest::TearDown();
    }

    // With a remote id the object gets one symbol argument; with null it gets none, so no remote
    // object id is set.
    void make(const char *remoteid)
    {
        t_atom a;
        atom_setsym(&a, gensym(remoteid ? remoteid : ""));
        sync = static_cast<t_object *>(
            object_new_typed(gensym("nobox"), gensym("remotenoxpathsync"), remoteid ? 1 : 0, remoteid ? &a : nullptr));
        ASSERT_NE(sync, nullptr);
    }

    // Builds expected names the same way the sync object does, as path_topathname's absolute name
    // of the folder with an empty file name, so they match what is sent.
    std::string name(const std::string &rel)
    {
        char out[MAX_PATH_CHARS];
        EXPECT_EQ(path_topathname(folder(rel), "", out), 0);
        return out;
    }


    // Sends a typed message straight to the sync object, as the peer would. The vector is taken by
    // value and lives until the call returns, so data() stays valid throughout.
    t_noxerr call(const char *message, std::vector<t_atom> args, t_atom *rv)
    {
        return object_method_typed(sync, gensym(message), static_cast<long>(args.size()), args.data(), rv);
    }

    t_object *sync = nullptr;
};

t_atom sym(const std::string &s)
{
    t_atom a;
    atom_setsym(&a, gensym(s.c_str()));
    return a;
}

t_atom num(long n)
{
    t_atom a;
    atom_setlong(&a, n);
    return a;
}

TEST_F(RemotePathSyncTest, TopFoldersAreSentToThePeer)
{
    make("peer-paths");
    // The local object id is a symbol whose thing points back at the sync object itself, so the
    // peer can reach this object by that name.
    t_symbol *local = object_attr_getsym(sync, gensym("localobjid"));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->thing, static_cast<void *>(sync));
    EXPECT_EQ(object_attr_getsym(sync, gensym("remoteobjid")), gensym("peer-paths"));

    // The folder goes, its subfolders do not.
    path_addpath(folder("mine"), 1, 0);
    // The recursive flag goes as the trailing 1. The subfolders mine/one and mine/one/two join the
    // search list but are not sent.
    EXPECT_EQ(s_sent, std::vector<std::string>{"addpath " + name("mine") + " 1"});
    path_addpath(folder("flat"), 0, 0);
    // A removal is sent with a trailing 0.
    path_removepath(folder("mine"));
    EXPECT_EQ(s_sent, (std::vector<std::string>{"addpath " + name("mine") + " 1", "addpath " + name("flat") + " 0",
                                                "removepath " + name("mine") + " 0"}));
    EXPECT_EQ(s_lookups, 1); // the remote object is looked up once

    // Once freed, nothing more is sent.
    object_free(sync);
    sync = nullptr;
    s_sent.clear();
    path_removepath(folder("flat"));
    EXPECT_TRUE(s_sent.empty());
}

TEST_F(RemotePathSyncTest, ThePeersOwnChangesAreNotSentBack)
{
    make("peer-paths");
    t_atom rv;
    // The peer's own messages change the local search list: a recursive addpath brings in the
    // subfolder too, and removepath takes both out again.
    EXPECT_EQ(call("addpath", {sym(root + "/theirs"), num(1)}, &rv), NOX_ERR_NONE);
    EXPECT_TRUE(listed("theirs"));
    EXPECT_TRUE(listed("theirs/sub"));
    EXPECT_EQ(call("removepath", {sym(root + "/theirs")}, &rv), NOX_ERR_NONE);
    EXPECT_FALSE(listed("theirs"));
    EXPECT_FALSE(listed("theirs/sub"));
    // addpaths takes name and flag pairs: here "theirs" is added without recursion and "flat" with
    // it.
    EXPECT_EQ(call("addpaths", {sym(root + "/theirs"), num(0), sym(root + "/flat"), num(1)}, &rv), NOX_ERR_NONE);
    EXPECT_TRUE(listed("theirs"));
    EXPECT_FALSE(listed("theirs/sub"));
    EXPECT_TRUE(listed("flat"));
    // None of the three changes made on the peer's behalf is echoed back to it.
    EXPECT_TRUE(s_sent.empty());
    // Without a name: an error, nothing changes.
    EXPECT_NE(call("addpath", {}, &rv), NOX_ERR_NONE);
    EXPECT_NE(call("removepath", {num(3)}, &rv), NOX_ERR_NONE);
    // A later change of our own is sent again.
    path_addpath(folder("mine"), 0, 0);
    EXPECT_EQ(s_sent.size(), 1u);
}

TEST_F(RemotePathSyncTest, AllPathsAreThePairsOfTheTopFolders)
{
    make("peer-paths");
    std::vector<short> tops;
    // Removes every top entry (parent 0), which also takes their subfolders out, leaving an empty
    // search list.
    for (t_pathlink *e = *path_getsearchlist(); e; e = e->next)
        if (e->parent == 0)
            tops.push_back(e->id);
    for (short id : tops)
        path_removepath(id);
    t_atom rv;
    // rv is preset to a number so the check below shows that nothing was stored in it for the
    // empty list.
    atom_setlong(&rv, -5);
    EXPECT_EQ(call("getallpaths", {}, &rv), NOX_ERR_NONE);
    EXPECT_NE(atom_gettype(&rv), atomtype_obj); // an empty list answers nothing

    path_addpath(folder("mine"), 1, 0);
    EXPECT_EQ(call("getallpaths", {}, &rv), NOX_ERR_NONE);
    ASSERT_EQ(atom_gettype(&rv), atomtype_obj);
    auto *array = static_cast<t_atomarray *>(atom_getobj(&rv));
    long n = 0;
    t_atom *pairs = nullptr;
    // The array is flat, a name followed by its recursive flag for each top folder; "mine" gives
    // two atoms and its subfolders add none.
    atomarray_getatoms(array, &n, &pairs);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::string(atom_getsym(pairs)->name), name("mine"));
    EXPECT_EQ(atom_getlong(pairs + 1), 1);
    // The caller owns the returned array and frees it.
    object_free(array);
}

TEST_F(RemotePathSyncTest, WithoutARemoteIdNothingIsSent)
{
    // Without a remote id, no lookup is made and nothing is sent.
    make(nullptr);
    path_addpath(folder("mine"), 1, 0);
    path_removepath(folder("mine"));
    EXPECT_TRUE(s_sent.empty());
    EXPECT_EQ(s_lookups, 0);

    // Nor without the remote-control hooks.
    object_free(sync);
    sync = nullptr;
    // With the hooks cleared, even an object that has a remote id sends nothing.
    remotenoxpathsync_sethooks(nullptr);
    make("peer-paths");
    path_addpath(folder("mine"), 1, 0);
    EXPECT_TRUE(s_sent.empty());
}

} // namespace
