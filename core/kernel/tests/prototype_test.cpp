#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include <cstring>
#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

namespace fs = std::filesystem;

namespace {

class PrototypeTest : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override {
        nox_test_boot();
        root = fs::temp_directory_path() / ("protos_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "app");
        fs::create_directories(root / "pkg");
    }
    void TearDown() override {
        prototype_setfolders(nullptr, 0);
        prototype_setdictionaryreader(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void touch(const fs::path &p, const char *text = "{}") {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    void start() {
        std::string a = (root / "app").string(), b = (root / "pkg").string();
        const char *f[] = {a.c_str(), b.c_str()};
        prototype_setfolders(f, 2);
        prototype_init5();
    }
};

std::string g_readname;
long fake_reader(const char *name, short, t_object **dict) {
    g_readname = name;
    *dict = reinterpret_cast<t_object *>(0x1);
    return 7;
}

}  // namespace

TEST_F(PrototypeTest, PreferredFileWinsWhicheverIsFound) {
    // Both orders of the same pair of files must yield one record naming the preferred file.
    touch(root / "app/synth/warm.json");
    touch(root / "app/synth/warm.noxproto");
    touch(root / "app/synth/cold.noxproto");
    touch(root / "pkg/synth/cold.json");
    start();
    t_symbol *cls = gensym("synth");
    EXPECT_EQ(prototype_count(cls), 2);
    char file[512] = {0};
    short path = 0;
    ASSERT_EQ(prototype_pathlookup(cls, gensym("warm"), file, &path), 0);
    EXPECT_STREQ(file, "warm.noxproto");
    ASSERT_EQ(prototype_pathlookup(cls, gensym("cold"), file, &path), 0);
    EXPECT_STREQ(file, "cold.noxproto");
}

TEST_F(PrototypeTest, ListsNamesAndAnswersLookups) {
    touch(root / "app/filt/a.json");
    touch(root / "app/filt/b.noxproto");
    touch(root / "app/filt/readme.md");  // not a prototype file
    touch(root / "app/empty/readme.md");  // a class folder without prototypes is dropped
    start();
    t_symbol *cls = gensym("filt");
    EXPECT_EQ(prototype_count(cls), 2);
    EXPECT_EQ(prototype_contains(cls, gensym("a")), 1);
    EXPECT_EQ(prototype_contains(cls, gensym("readme")), 0);
    EXPECT_EQ(prototype_count(gensym("empty")), 0);
    EXPECT_EQ(prototype_count(gensym("nothing")), 0);

    long n = 0;
    t_atom *av = nullptr;
    short path = 0;
    ASSERT_EQ(prototype_getlist(cls, &path, &n, &av), 0);
    ASSERT_EQ(n, 2);
    std::string names = std::string(atom_getsym(av)->name) + "," + atom_getsym(av + 1)->name;
    EXPECT_TRUE(names == "a,b" || names == "b,a") << names;
    sysmem_freeptr(av);
    EXPECT_EQ(prototype_getlist(gensym("empty"), &path, &n, &av), -1);

    char buf[512];
    void *out = &buf;
    EXPECT_EQ(prototype_build(0, cls, buf, &out), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(prototype_build(2, cls, buf, &out), 0);
    EXPECT_EQ(prototype_build(-1, cls, buf, &out), 0);
    EXPECT_EQ(prototype_enumerate(cls, nullptr, nullptr), 0);
    EXPECT_EQ(prototype_enumerate(gensym("empty"), nullptr, nullptr), -1);
}

TEST_F(PrototypeTest, NestedFolderIsItsOwnClass) {
    touch(root / "app/outer/o.json");
    touch(root / "app/outer/inner/i.json");
    start();
    EXPECT_EQ(prototype_count(gensym("outer")), 1);
    EXPECT_EQ(prototype_count(gensym("inner")), 1);
    EXPECT_EQ(prototype_contains(gensym("outer"), gensym("i")), 0);
    EXPECT_NE(gensym("#XXX")->thing, nullptr);  // the message sink exists once set up
}

TEST_F(PrototypeTest, DictionaryOnlyFromPreferredFiles) {
    touch(root / "app/mix/plain.json");
    touch(root / "app/mix/rich.noxproto");
    start();
    prototype_setdictionaryreader(fake_reader);
    t_object *d = reinterpret_cast<t_object *>(0x2);
    EXPECT_EQ(prototype_getdictionary(gensym("mix"), gensym("plain"), &d), -1);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(prototype_getdictionary(gensym("mix"), gensym("missing"), &d), -1);
    EXPECT_EQ(prototype_getdictionary(gensym("mix"), gensym("rich"), &d), 7);
    EXPECT_EQ(g_readname, "rich.noxproto");
    // Without a class name the first class holding the name is used.
    g_readname.clear();
    EXPECT_EQ(prototype_getdictionary(nullptr, gensym("rich"), &d), 7);
    EXPECT_EQ(g_readname, "rich.noxproto");
    // A file gone from disk answers 0 and no dictionary.
    fs::remove(root / "app/mix/rich.noxproto");
    d = nullptr;
    EXPECT_EQ(prototype_getdictionary(gensym("mix"), gensym("rich"), &d), 0);
    EXPECT_EQ(d, nullptr);
}

TEST_F(PrototypeTest, CreatesClassFolderAndRescans) {
    start();
    t_symbol *cls = gensym("newclass");
    EXPECT_EQ(prototype_getpath(cls, 0), 0);
    EXPECT_NE(prototype_getpath(cls, 1), 0);
    EXPECT_TRUE(fs::is_directory(root / "app/newclass"));
    EXPECT_EQ(prototype_getpath(gensym("../escape"), 1), 0);
    touch(root / "app/newclass/p.noxproto");
    prototype_updatelist(cls);
    EXPECT_EQ(prototype_count(cls), 1);
}

TEST_F(PrototypeTest, NoFoldersMeansNothingIndexed) {
    prototype_setfolders(nullptr, 0);
    prototype_init5();
    EXPECT_EQ(prototype_count(gensym("synth")), 0);
    EXPECT_EQ(prototype_getpath(gensym("synth"), 1), 0);
    void *bb = nullptr;
    EXPECT_EQ(prototype_getbinbuf(gensym("synth"), gensym("x"), &bb), -1);
}

TEST_F(PrototypeTest, PreferredFileInLaterFolderTakesOverWithItsFolder) {
    // The plain file is indexed first (application folder); the preferred one arrives from a package.
    touch(root / "app/vox/lead.json");
    touch(root / "pkg/vox/lead.noxproto");
    start();
    EXPECT_EQ(prototype_count(gensym("vox")), 1);
    char file[512] = {0};
    short path = 0, pkgpath = 0;
    ASSERT_EQ(prototype_pathlookup(gensym("vox"), gensym("lead"), file, &path), 0);
    EXPECT_STREQ(file, "lead.noxproto");
    char name[512];
    std::string pkg = (root / "pkg/vox").string() + "/";
    ASSERT_EQ(path_frompathname(pkg.c_str(), &pkgpath, name), 0);
    EXPECT_EQ(path, pkgpath);
    // With a null name the class folder (the first one found) is answered.
    short classpath = 0;
    ASSERT_EQ(prototype_pathlookup(gensym("vox"), nullptr, nullptr, &classpath), 0);
    EXPECT_EQ(classpath, prototype_getpath(gensym("vox"), 0));
    EXPECT_NE(classpath, path);
}

TEST_F(PrototypeTest, ReadsMessageBuffer) {
    // Prototypes are read as binary message files: write one, then read it back through the index.
    fs::create_directories(root / "app/msg");
    t_binbuf *src = binbuf_new();
    ASSERT_NE(src, nullptr);
    char text[] = "hello 1 2;";
    char *tp = text;
    ASSERT_EQ(binbuf_text(src, &tp, (long)std::strlen(text)), 0);
    char name[512];
    short folder = 0;
    std::string dir = (root / "app/msg").string() + "/";
    ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
    ASSERT_EQ(binbuf_write(src, "hello.noxb", folder, 1), 0);
    object_free(reinterpret_cast<t_object *>(src));
    start();

    void *bb = nullptr;
    EXPECT_EQ(prototype_getbinbuf(gensym("msg"), gensym("hello"), &bb), 0);
    ASSERT_NE(bb, nullptr);
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    ASSERT_EQ(binbuf_totext(static_cast<t_binbuf *>(bb), h, &size), 0);
    EXPECT_EQ(std::string(*h, (size_t)size).substr(0, 9), "hello 1 2");
    sysmem_freehandle(h);
    object_free(static_cast<t_object *>(bb));
    bb = nullptr;
    EXPECT_EQ(prototype_getbinbuf(gensym("msg"), gensym("nope"), &bb), -1);
    EXPECT_EQ(bb, nullptr);
}
