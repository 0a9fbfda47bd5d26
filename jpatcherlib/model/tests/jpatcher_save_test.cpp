// Saving patchers to their files, the names and paths they answer, the explicit and computed
// dependency lists with the dependency cache, and watching patcher files for changes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <utility>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/xpcoll.h"
#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/scheduler.h"
#include "jpatcherlib/model/filewatcherclient.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/projects/project.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jpatcher_save_test {

namespace {

using Strings = std::vector<std::string>;

// gensym gives back one symbol per string, so EXPECT_EQ can compare symbols by pointer.
t_symbol *S(const char *s) { return gensym(s); }

const char *kAbstraction = R"({"patcher":{"boxes":[{"box":{"id":"obj-1","noxclass":"testuibox","patching_rect":[1,1,20,20]}}]}})";
// Three object boxes named "myabs". Each loads myabs.noxpat through the search path, so the
// document holds three instances of one abstraction.
const char *kThreeInstances = R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"newobj","text":"myabs","patching_rect":[10,10,60,22]}},
 {"box":{"id":"obj-2","noxclass":"newobj","text":"myabs","patching_rect":[10,50,60,22]}},
 {"box":{"id":"obj-3","noxclass":"newobj","text":"myabs","patching_rect":[10,90,60,22]}}]}})";

class SaveTest : public ScratchFolderTest {
protected:
    short folder = 0;
    long slow = 0;

    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_textfield_init();
        ASSERT_TRUE(make_root("/tmp/nox-save-XXXXXX"));
        char name[MAX_FILENAME_CHARS] = "";
        // The scratch folder gets a path id here and then joins the search path, so files in it
        // can be found by name.
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
        path_addpath(folder, 0, 0);
        // The fast file cache was filled before the folder joined: search the path itself.
        slow = g_nox_use_slow_but_complete_searching;
        g_nox_use_slow_but_complete_searching = 1;
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // The search flag is restored before the folder leaves the path.
        g_nox_use_slow_but_complete_searching = slow;
        path_removepath(folder);
        ScratchFolderTest::TearDown();
    }

    t_jpatcher *load(const char *file)
    {
        return reinterpret_cast<t_jpatcher *>(jpatcher_load(file, folder, 0, nullptr));
    }
    t_noxerr save(t_jpatcher *p, const char *file, long flags = 0, t_object *view = nullptr)
    {
        return jpatcher_saveto(p, view, file, folder, flags);
    }
    static t_jpatcher *held_patcher(t_jbox *b)
    {
        // A null box, or a box whose object is not a patcher, gives nullptr.
        t_object *o = b ? jbox_get_object(b) : nullptr;
        return o && jpatcher_is_patcher(o) ? reinterpret_cast<t_jpatcher *>(o) : nullptr;
    }
    // A document holding three instances of the abstraction "myabs"; their patcher ids in ids.
    t_jpatcher *three_instances(std::vector<t_symbol *> *ids = nullptr)
    {
        // Both files are rewritten on every call, so a second document uses the same abstraction
        // text.
        write("myabs.noxpat", kAbstraction);
        write("top.noxpat", kThreeInstances);
        t_jpatcher *top = load("top.noxpat");
        // The ids are appended in box order, so a second call adds its three after the first
        // call's.
        if (top && ids)
            for (t_jpatcher *i : instances(top))
                ids->push_back(jpatcher_getpatcherid(i));
        return top;
    }
    // The patchers held by the object boxes of a patcher, in box order.
    static std::vector<t_jpatcher *> instances(t_jpatcher *p)
    {
        std::vector<t_jpatcher *> v;
        for (long i = 0, n = jpatcher_getcount(p); i < n; i++)
            if (t_jpatcher *sub = held_patcher(jpatcher_getnthobject(p, i)))
                v.push_back(sub);
        return v;
    }
};

// "inner" is embedded in the file, so it has no file or folder of its own.
const char *kSong = R"({"patcher":{"fileversion":1,"rect":[10,20,300,200],"boxes":[
 {"box":{"id":"obj-1","noxclass":"newobj","text":"p inner","varname":"inner","patching_rect":[20,20,60,22],
   "patcher":{"boxes":[{"box":{"id":"obj-1","noxclass":"testuibox","patching_rect":[5,5,20,20]}}]}}},
 {"box":{"id":"obj-2","noxclass":"testuibox","patching_rect":[100,40,20,20]}}]}})";

// ---- saving -----------------------------------------------------------------------------------------------

TEST_F(SaveTest, SavedTextReadsBackToTheSameBytesAndSavingCleans)
{
    write("song.noxpat", kSong);
    t_jpatcher *p = load("song.noxpat");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->p_filename, S("song.noxpat"));
    EXPECT_EQ(p->p_name, S("song"));
    EXPECT_EQ(p->p_vol, folder);
    ASSERT_EQ(save(p, "song.noxpat"), NOX_ERR_NONE);
    const std::string first = read("song.noxpat");
    EXPECT_NE(first.find("\"boxes\""), std::string::npos) << first;
    // A top-level save writes a "dependency_cache", here an empty array because nothing is
    // recorded.
    EXPECT_NE(first.find("\"dependency_cache\" : [  ]"), std::string::npos) << first;
    object_free(p);

    t_jpatcher *again = load("song.noxpat");
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(save(again, "song.noxpat"), NOX_ERR_NONE);
    // Loading the saved text and saving it again gives the same bytes.
    EXPECT_EQ(read("song.noxpat"), first);

    // An edit dirties, the save cleans, undoing past the save dirties again.
    auto *c = reinterpret_cast<t_jpatchercontroller *>(again->p_controller);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(jpatcher_getdirty(again), 0);
    // Adding a dependency through the controller is an undoable edit, so it marks the patcher
    // dirty.
    ASSERT_EQ(jpatchercontroller_adddependency(c, S("notes.txt"), 0), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_getdirty(again), 1);
    ASSERT_EQ(save(again, "song.noxpat"), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_getdirty(again), 0);
    // Undoing the edit made before the save moves the patcher away from its saved state, so it is
    // dirty again.
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_getdirty(again), 1);
    object_free(again);
}

TEST_F(SaveTest, TheOwningFileIsSavedAndASubpatcherSavedElsewhereKeepsItsName)
{
    write("song.noxpat", kSong);
    t_jpatcher *p = load("song.noxpat");
    ASSERT_NE(p, nullptr);
    t_jpatcher *inner = held_patcher(jpatcher_getnamedbox(p, S("inner")));
    ASSERT_NE(inner, nullptr);
    // An embedded subpatcher has folder 0.
    ASSERT_EQ(inner->p_vol, 0);
    // The views' rectangles show which one the writer took ("rect" is written from it).
    t_object *view = nox_test_view_new(inner);
    t_object *marker = nox_test_view_new(nullptr);
    double r1[4] = {1, 2, 3, 4}, r2[4] = {5, 6, 7, 8};
    object_attr_setdouble_array(view, S("rect"), 4, r1);
    object_attr_setdouble_array(marker, S("rect"), 4, r2);
    p->p_savingview = marker;
    // The file is removed, so the text read next can only come from this save.
    std::remove((root + "/song.noxpat").c_str());

    // Bit 1 on a subpatcher without a file: the outermost patcher with one is written, with the
    // saving view it had.
    ASSERT_EQ(save(inner, "song.noxpat", JPATCHER_SAVE_OWNINGFILE, view), NOX_ERR_NONE);
    const std::string text = read("song.noxpat");
    // The written rect is 5,6,7,8, which belongs to the top patcher's saving view (marker), not to
    // the view passed with the save.
    EXPECT_NE(text.find("\"rect\" : [ 5.0, 6.0, 7.0, 8.0 ]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"inner\""), std::string::npos);
    EXPECT_NE(text.find("dependency_cache"), std::string::npos) << "the top patcher was written";

    // Saved to a file of its own, a subpatcher keeps its name and folder, and writes no cache.
    const t_symbol *name = inner->p_name;
    // Without the owning-file flag, the subpatcher itself is written to copy.noxpat.
    ASSERT_EQ(save(inner, "copy.noxpat"), NOX_ERR_NONE);
    EXPECT_TRUE(exists("copy.noxpat"));
    EXPECT_EQ(inner->p_name, name);
    EXPECT_EQ(inner->p_vol, 0);
    EXPECT_EQ(read("copy.noxpat").find("dependency_cache"), std::string::npos);
    nox_test_view_free(inner, view);
    nox_test_view_free(nullptr, marker);
    object_free(p);
}

TEST_F(SaveTest, LegacyNumbersKeepTheNameAsSourceUntilSaved)
{
    t_atom av[4];
    // Four numbers (10, 20, 30, 40) as construction arguments set p_fromlegacyargs.
    for (int i = 0; i < 4; i++)
        atom_setlong(av + i, 10 * (i + 1));
    auto *p = static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, S("jpatcher"), 4, av));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->p_fromlegacyargs, 1);
    // For such a patcher, jpatcher_filename records only the source file name and the derived
    // name; p_filename stays empty.
    jpatcher_filename(p, S("old.noxpat"), folder);
    EXPECT_EQ(p->p_filename, S(""));
    EXPECT_EQ(p->p_sourcefilename, S("old.noxpat"));
    EXPECT_EQ(p->p_name, S("old"));
    // Before any save, the real file path is just the bare source name.
    EXPECT_EQ(jpatcher_getrealfilepath(p), S("old.noxpat"));

    // Saving clears the legacy flag, takes the new file name and empties the source name.
    ASSERT_EQ(save(p, "new.noxpat"), NOX_ERR_NONE);
    EXPECT_EQ(p->p_fromlegacyargs, 0);
    EXPECT_EQ(p->p_filename, S("new.noxpat"));
    EXPECT_EQ(p->p_sourcefilename, S(""));
    char folderpath[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(folder, "", folderpath), 0);
    std::string f = folderpath;
    // The folder path may end in a slash, which is stripped before the file name is joined.
    if (f.back() == '/')
        f.pop_back();
    EXPECT_EQ(jpatcher_getrealfilepath(p), S((f + "/new.noxpat").c_str()));
    object_free(p);
}

TEST_F(SaveTest, AWriteErrorIsPostedAndTheOldFileStaysWhole)
{
    const std::string old = R"({"patcher":{"boxes":[]}})";
    write("big.noxpat", old);
    t_jpatcher *p = load("big.noxpat");
    ASSERT_NE(p, nullptr);
    // Forty boxes make the new text larger than the 2048-byte file size limit set below.
    for (int i = 0; i < 40; i++)
        nox_test_box_new(p, "testuibox", "@patching_rect 10 10 20 20");
    // A file size limit the new text passes: the write fails part way.
    struct rlimit was {};
    getrlimit(RLIMIT_FSIZE, &was);
    // SIGXFSZ is ignored, so going past the limit makes the write fail with an error instead of
    // ending the process.
    auto sig = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    nox_test_console_clear();
    t_noxerr err = save(p, "big.noxpat");
    // The old limit and handler are restored right after the save, before any assertion can leave
    // the test.
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, sig);
    EXPECT_NE(err, NOX_ERR_NONE);
    EXPECT_TRUE(nox_test_console_contains("jpatcher_saveto: error " + std::to_string(err) + " writing big.noxpat"));
    // The failed save leaves the previous file contents unchanged.
    EXPECT_EQ(read("big.noxpat"), old);
    // A folder that is gone: the creation error is the answer.
    EXPECT_NE(jpatcher_saveto(p, nullptr, "x.noxpat", 32000, 0), NOX_ERR_NONE);
    object_free(p);
}

TEST_F(SaveTest, ExtensionDescriptionAndFileType)
{
    char buf[16] = "junk";
    // ".noxpat" plus its terminator needs 8 bytes. With 7 the call returns 7 and leaves an empty
    // string; with 8 it returns 0 and fills the buffer.
    EXPECT_EQ(jpatcher_extension(nullptr, buf, 7), 7);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "junk");
    EXPECT_EQ(jpatcher_extension(nullptr, buf, 8), 0);
    EXPECT_STREQ(buf, ".noxpat");

    write("song.noxpat", kSong);
    t_jpatcher *p = load("song.noxpat");
    ASSERT_NE(p, nullptr);
    char d[64] = "x";
    jpatcher_getdescription(p, d, sizeof d);
    // The top patcher sits in no box and gets an empty description.
    EXPECT_STREQ(d, "") << "a patcher without a box";
    t_jpatcher *inner = held_patcher(jpatcher_getnamedbox(p, S("inner")));
    jpatcher_getdescription(inner, d, sizeof d);
    EXPECT_STREQ(d, "subpatcher inner");
    inner->p_filename = S("inner.noxpat");
    jpatcher_getdescription(inner, d, sizeof d);
    EXPECT_STREQ(d, "abstraction inner.noxpat");
    // A size of 5 keeps 4 characters plus the terminator.
    jpatcher_getdescription(inner, d, 5);
    EXPECT_STREQ(d, "abst") << "cut to the size";
    inner->p_filename = S("");

    struct Case {
        const char *ns;
        const char *type;
    } cases[] = {{"box", "JSON"}, {"xyz.w", "wXYZ"}, {"qvrgl", "lQVR"}, {"ab", " AB "}};
    for (const Case &c : cases) {
        p->p_classnamespace = S(c.ns);
        EXPECT_EQ(jpatcher_getfiletype(p), S(c.type)) << c.ns;
        EXPECT_EQ(object_attr_getsym(p, S("filetype")), S(c.type)) << c.ns;
    }
    p->p_classnamespace = _sym_box;
    char full[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(folder, "song.noxpat", full), 0);
    // The top patcher's "filepath" is the full path of its file. The inner patcher's
    // "savefilepath" is that same path, while its own "filepath" and file name are empty.
    EXPECT_EQ(object_attr_getsym(p, S("filepath")), S(full));
    EXPECT_EQ(object_attr_getsym(inner, S("savefilepath")), S(full));
    EXPECT_EQ(object_attr_getsym(inner, S("filepath")), S(""));
    EXPECT_EQ(jpatcher_getfilename(inner), S(""));
    object_free(p);
}

TEST_F(SaveTest, PrototypeFilesHoldTheOneBox)
{
    t_jpatcher *p = nox_test_patcher_new();
    t_jbox *b = nox_test_box_new(p, "testuibox", "@patching_rect 1 2 30 40");
    nox_test_box_new(p, "testuibox", "@patching_rect 50 2 30 40");
    // jpatcher_writeprototype writes "<name>.noxproto" in the folder, holding only box b.
    ASSERT_EQ(jpatcher_writeprototype(p, b, nullptr, "shape", folder), NOX_ERR_NONE);
    const std::string text = read("shape.noxproto");
    EXPECT_NE(text.find("\"boxes\""), std::string::npos);
    EXPECT_NE(text.find("1.0, 2.0, 30.0, 40.0"), std::string::npos) << text;
    EXPECT_EQ(text.find("50.0"), std::string::npos) << "only the one box";
    EXPECT_EQ(text.find("preview_image"), std::string::npos) << "no image writer: no preview";

    // With the image writer, the image's PNG bytes go under "preview_image".
    jpatcher_setimagewriter([](t_object *, char **data, t_atom_long *size) -> t_noxerr {
        *data = static_cast<char *>(sysmem_newptr(4));
        std::memcpy(*data, "\x89PNG", 4);
        *size = 4;
        return NOX_ERR_NONE;
    });
    t_object *image = nox_test_view_new(nullptr); // any object stands for the image
    ASSERT_EQ(jpatcher_writeprototype(p, b, image, "shape", folder), NOX_ERR_NONE);
    jpatcher_setimagewriter(nullptr);
    EXPECT_NE(read("shape.noxproto").find("\"preview_image\""), std::string::npos);
    nox_test_view_free(nullptr, image);
    object_free(p);
}

// ---- dependencies ---------------------------------------------------------------------------------------

struct TestProject {
    t_object ob;
};
// g_project records every message the test project receives, in order.
Strings g_project;

void *project_add(TestProject *, t_symbol *name, void *path)
{
    // The path argument is a folder id carried in the pointer, printed as a number.
    g_project.push_back(std::string("add ") + name->name + " " +
                        std::to_string(static_cast<long>(reinterpret_cast<t_atom_long>(path))));
    return nullptr;
}
void *project_addfolder(TestProject *, void *path)
{
    g_project.push_back("addfolder " + std::to_string(static_cast<long>(reinterpret_cast<t_atom_long>(path))));
    return nullptr;
}
void *project_update(TestProject *)
{
    g_project.push_back("update");
    return nullptr;
}

// A test class of "nobox" answering the messages by name (called with pointer-sized arguments).
t_noxclass *test_class(const char *name, long size, std::initializer_list<std::pair<const char *, method>> methods)
{
    // The class has no constructor and is made with object_alloc. Each method is added as
    // atomtype_private, so it receives raw pointer arguments.
    t_noxclass *c = class_new(name, nullptr, nullptr, size, nullptr, 0);
    for (const auto &[selector, fn] : methods)
        class_addmethod(c, fn, selector, atomtype_private, 0);
    class_register(_sym_nobox, c);
    return c;
}

t_object *test_project()
{
    // The class is static, so it is registered once per process however many tests use it.
    static t_noxclass *c = test_class("nox_saveproject", sizeof(TestProject),
                                      {{"add", reinterpret_cast<method>(project_add)},
                                       {"addfolder", reinterpret_cast<method>(project_addfolder)},
                                       {"update", reinterpret_cast<method>(project_update)}});
    return static_cast<t_object *>(object_alloc(c));
}

void dependency(t_jpatcher *p, std::initializer_list<t_atom> atoms)
{
    std::vector<t_atom> v(atoms);
    // This sends the "dependency" message with the given atoms, as a user command would.
    object_method_typed(p, S("dependency"), static_cast<long>(v.size()), v.data(), nullptr);
}
t_atom sym(const char *s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

t_dictionary *from_json(const std::string &text)
{
    t_jsonreader *r = jsonreader_new();
    t_atom a;
    atom_setobj(&a, nullptr);
    t_dictionary *d = nullptr;
    // A parse failure, or a top level that is not an object, gives nullptr. The caller frees the
    // result.
    if (r && jsonreader_parse(r, text.c_str(), &a) == NOX_ERR_NONE && atom_gettype(&a) == atomtype_obj)
        d = static_cast<t_dictionary *>(atom_getobj(&a));
    if (r)
        object_free(r);
    return d;
}

Strings posts()
{
    Strings out;
    for (const std::string &l : nox_test_console_take())
        out.push_back(l);
    return out;
}

TEST_F(SaveTest, DependencyCommandsAreUndoableAndDumped)
{
    t_jpatcher *p = nox_test_patcher_new();
    auto *c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    ASSERT_NE(c, nullptr);
    nox_test_console_clear();
    // With no entries, "dump" posts only the header line.
    dependency(p, {sym("dump")});
    EXPECT_EQ(posts(), (Strings{"post: patcher dependencies:"}));

    dependency(p, {sym("add"), sym("a.txt")});
    dependency(p, {sym("addfolder"), sym("media")});
    // Adding "a.txt" again as a folder makes a second entry of the same name. The nameless "add"
    // that follows is ignored, which leaves three entries.
    dependency(p, {sym("addfolder"), sym("a.txt")});
    dependency(p, {sym("add")}); // no name: nothing
    ASSERT_EQ(jpatcher_getnumdependencies(p), 3);
    nox_test_console_clear();
    dependency(p, {sym("dump")});
    Strings dumped = posts();
    ASSERT_EQ(dumped.size(), 4u);
    EXPECT_EQ(dumped[0], "post: patcher dependencies:");
    // The line for the first entry, a.txt as TEXT, is not compared.
    EXPECT_EQ(dumped[2], "post:   media (fold)");
    EXPECT_EQ(dumped[3], "post:   a.txt (fold)");

    // "remove" takes the first entry of that name, whatever its type; undo puts it back.
    dependency(p, {sym("remove"), sym("a.txt")});
    ASSERT_EQ(jpatcher_getnumdependencies(p), 2);
    t_symbol *n = nullptr;
    uint32_t t = 0;
    jpatcher_getdependencyat(p, 1, &n, &t);
    EXPECT_EQ(n, S("a.txt"));
    EXPECT_EQ(t, NOX_FOURCC('f', 'o', 'l', 'd'));
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 3);

    t_atom index;
    atom_setlong(&index, 0);
    dependency(p, {sym("removeat"), sym("a.txt")}); // not an index: nothing
    EXPECT_EQ(jpatcher_getnumdependencies(p), 3);
    // "removeat" acts only with a number; index 0 removes the first entry.
    dependency(p, {sym("removeat"), index});
    EXPECT_EQ(jpatcher_getnumdependencies(p), 2);
    dependency(p, {sym("clear")});
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    // Undoing "clear" brings back the two entries that were there.
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 2);

    // The computed list is the class registered at start-up; "cleardependencylist" frees it.
    t_object *list = jpatcher_getdependencylist(p);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(object_classname(list), S("dependencylist"));
    EXPECT_EQ(jpatcher_getdependencylist(p), list) << "made once, kept while the patcher is clean";
    dependency(p, {sym("cleardependencylist")});
    EXPECT_EQ(p->p_dependencylist, nullptr);
    object_free(p);
}

TEST_F(SaveTest, APatcherInAProjectHandsItsDependenciesToTheProject)
{
    write("a.txt", "x");
    mkdir((root + "/media").c_str(), 0755);
    t_jpatcher *p = nox_test_patcher_new();
    t_object *project = test_project();
    p->p_project = project;
    const std::string json = std::string(R"({"dependencies":[{"name":")") + root +
                             R"(/a.txt","type":"TEXT"},{"name":"nosuchfolder","type":"fold"},7]})";
    t_dictionary *d = from_json(json);
    ASSERT_NE(d, nullptr);
    g_project.clear();
    jpatcher_restoredependencies(p, d);
    // Entries handed to the project are not kept by the patcher.
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    EXPECT_EQ(g_project, (Strings{"add a.txt " + std::to_string(folder), "update"}));

    // It writes no "dependencies", even with entries of its own.
    jpatcher_adddependency(p, S("b.txt"), 0);
    t_dictionary *out = dictionary_new();
    jpatcher_savedependencies(p, out);
    EXPECT_FALSE(dictionary_hasentry(out, S("dependencies")));
    p->p_project = nullptr;
    // Without a project, the same patcher writes its "dependencies".
    jpatcher_savedependencies(p, out);
    EXPECT_TRUE(dictionary_hasentry(out, S("dependencies")));
    object_free(out);
    object_free(d);
    object_free(project);
    object_free(p);
}

// The same hand-over into a real project: the file becomes an item, a search-path folder adds
// every file it holds.
TEST_F(SaveTest, ARealProjectFilesTheDependenciesItIsHanded)
{
    project_init();
    mkdir((root + "/Proj").c_str(), 0755);
    mkdir((root + "/media").c_str(), 0755);
    write("a.txt", "x");
    write("media/b.txt", "y");
    short pf = 0;
    char none[MAX_FILENAME_CHARS] = "";
    ASSERT_EQ(path_frompathname((root + "/Proj").c_str(), &pf, none), 0);
    t_project *project = project_load("Proj.noxproj", pf);
    ASSERT_NE(project, nullptr);
    t_jpatcher *p = nox_test_patcher_new();
    p->p_project = reinterpret_cast<t_object *>(project);
    // The scratch folder is on the search path: as a folder entry, everything below it is added.
    const std::string base = root.substr(root.rfind('/') + 1);
    const std::string json = std::string(R"({"dependencies":[{"name":")") + root + R"(/a.txt","type":"TEXT"},{"name":")" +
                             base + R"(","type":"fold"},{"name":"nosuchfolder","type":"fold"},7]})";
    t_dictionary *d = from_json(json);
    ASSERT_NE(d, nullptr);
    jpatcher_restoredependencies(p, d);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    for (const char *name : {"a.txt", "b.txt"}) {
        t_symbol *kind = nullptr;
        long flags = 0;
        t_symbol *got = nullptr;
        // This asks the project for item 0 or 1 of the "data" category; a.txt is expected first
        // and b.txt second.
        object_method(project, S("getitemincategory"), S("data"),
                      reinterpret_cast<void *>(static_cast<t_ptr_int>(std::string(name) == "a.txt" ? 0 : 1)), &got,
                      &kind, &flags);
        EXPECT_EQ(got, S(name));
        EXPECT_TRUE(flags & DATASPEC_FLAG_EXPLICIT) << name;
    }
    p->p_project = nullptr;
    object_free(d);
    object_free(p);
    object_free(project);
}

Strings g_build; // what a "dependency build" asked of the dialog and the collective

// A patcher file using an abstraction, with explicit entries: a file, a folder (whose file is then
// folder-only) and, inside the abstraction, a file found nowhere.
void write_song_tree(const std::string &root)
{
    auto write = [&root](const std::string &rel, const std::string &text) {
        std::ofstream(root + "/" + rel, std::ios::binary) << text;
    };
    write("readme.txt", "r");
    mkdir((root + "/media").c_str(), 0755);
    write("media/folder.txt", "f");
    write("sub.noxpat", R"({"patcher":{"boxes":[],"dependencies":[{"name":"lost.txt","type":"TEXT"}]}})");
    // song.noxpat uses the abstraction "sub" and lists readme.txt and the absolute media folder as
    // explicit dependencies.
    write("song.noxpat", std::string(R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"newobj","text":"sub","patching_rect":[20,20,60,22]}}],
 "dependencies":[{"name":"readme.txt","type":"TEXT"},{"name":")") + root + R"(/media","type":"fold"}]}})");
}

TEST_F(SaveTest, TheComputedListFeedsDumpallAndTheTopPatchersCache)
{
    write_song_tree(root);
    t_jpatcher *p = load("song.noxpat");
    ASSERT_NE(p, nullptr);
    nox_test_console_clear();
    dependency(p, {sym("dumpall")});
    Strings lines = posts();
    // The dump has 31 lines: one header, then 6 lines for each of the 5 records.
    ASSERT_EQ(lines.size(), 31u);
    const std::string media = root + "/media";
    EXPECT_EQ(lines[0], "post: dependencies: 5 total");
    // Each record: name, type, flags, date, size, sources (an empty text is not compared).
    const Strings expected[] = {
        {"name=readme.txt", "type=" + std::to_string(NOX_FOURCC('T', 'E', 'X', 'T')), "flags=DEPENDENCY_FLAG_EXPLICIT",
         "", "diskfilesize=1", "sources=[song.noxpat]"},
        {"name=" + media, "type=" + std::to_string(NOX_FOURCC('f', 'o', 'l', 'd')), "flags=DEPENDENCY_FLAG_EXPLICIT",
         "", "diskfilesize=0", "sources=[song.noxpat]"},
        {"name=folder.txt", "type=" + std::to_string(NOX_FOURCC('T', 'E', 'X', 'T')),
         "flags=, DEPENDENCY_FLAG_FROMONLYFOLDER", "", "diskfilesize=1", "sources=[" + media + "]"},
        {"name=sub.noxpat", "type=" + std::to_string(NOX_FOURCC('J', 'S', 'O', 'N')), "flags=", "", "",
         "sources=[song.noxpat]"},
        {"name=lost.txt", "type=0", "flags=", "", "diskfilesize=0", "sources=[sub.noxpat]"},
    };
    for (size_t r = 0; r < std::size(expected); r++) {
        for (size_t f = 0; f < expected[r].size(); f++) {
            const std::string &line = lines[1 + r * 6 + f];
            if (!expected[r][f].empty()) {
                EXPECT_EQ(line.substr(line.find_first_not_of(' ', 5)), expected[r][f]) << "record " << r;
            }
        }
    }

    ASSERT_EQ(save(p, "song.noxpat"), NOX_ERR_NONE);
    t_dictionary *d = from_json(read("song.noxpat"));
    ASSERT_NE(d, nullptr);
    t_object *pd = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("patcher"), &pd), NOX_ERR_NONE);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(reinterpret_cast<t_dictionary *>(pd), S("dependency_cache"), &ac, &av), NOX_ERR_NONE);
    // Kept: the explicit file, the folder's file (not implicit), the abstraction (implicit);
    // dropped: the folder and the file found nowhere.
    Strings cache;
    for (long i = 0; i < ac; i++) {
        auto *e = reinterpret_cast<t_dictionary *>(atom_getobj(av + i));
        t_symbol *name = nullptr, *type = nullptr;
        t_atom_long implicit = 0;
        dictionary_getsym(e, S("name"), &name);
        dictionary_getsym(e, S("type"), &type);
        dictionary_getlong(e, S("implicit"), &implicit);
        cache.push_back(std::string(name->name) + " " + (type ? type->name : "") + " " + std::to_string(implicit) +
                        (dictionary_hasentry(e, S("bootpath")) ? " boot" : ""));
    }
    // Each kept entry carries a "bootpath"; the abstraction is the only implicit one.
    EXPECT_EQ(cache, (Strings{"readme.txt TEXT 0 boot", "folder.txt TEXT 0 boot", "sub.noxpat JSON 1 boot"}));
    object_free(d);
    object_free(p);
}

TEST_F(SaveTest, SavingToAHandleGivesTheTextOfTheFile)
{
    write("song.noxpat", kSong);
    t_jpatcher *p = load("song.noxpat");
    ASSERT_NE(p, nullptr);
    t_handle h = nullptr;
    ASSERT_EQ(jpatcher_savetohandle(p, &h), NOX_ERR_NONE);
    ASSERT_NE(h, nullptr);
    // The handle holds exactly sysmem_handlesize bytes of text, with no terminator assumed.
    const std::string text(*h, static_cast<size_t>(sysmem_handlesize(h)));
    sysmem_freehandle(h);
    EXPECT_EQ(p->p_filename, S("song.noxpat")) << "a save to memory leaves the patcher's file alone";
    ASSERT_EQ(save(p, "again.noxpat"), NOX_ERR_NONE);
    // The text in memory is the same as the text of a save to a file.
    EXPECT_EQ(text, read("again.noxpat"));
    object_free(p);
}

// "dependency build": the save dialog names the collective, which then holds the patcher as its
// main entry and every file found; the collective opens and its patcher loads from it.
TEST_F(SaveTest, DependencyBuildWritesACollectiveWhosePatcherLoads)
{
    write_song_tree(root);
    t_jpatcher *p = load("song.noxpat");
    ASSERT_NE(p, nullptr);
    // The dialog lambda captures nothing, so it can be used as a function pointer. It reads the
    // folder through this static.
    static short s_folder = 0;
    s_folder = folder;
    t_filedialog_hooks dialogs = {};
    dialogs.savefile = [](char *name, short *path, uint32_t *type, const uint32_t *types, short ntypes, short,
                          const char *, const char *, const char *, char autoextension) -> short {
        g_build.push_back("dialog " + std::string(name) + " " + std::to_string(ntypes) + " " +
                          std::to_string(types[0] == NOX_FOURCC('k', 'z', '@', 'c')) + " " +
                          std::to_string(autoextension));
        std::strcpy(name, "bundle.kzf");
        *path = s_folder;
        *type = types[0];
        return 0;
    };
    filedialog_sethooks(&dialogs);
    // With no collective hooks, the build posts an error and writes no file.
    jpatcher_setcollectivehooks(nullptr);
    nox_test_console_clear();
    dependency(p, {sym("build")});
    EXPECT_TRUE(nox_test_console_contains("dependency build: cannot write the collective bundle.kzf"));
    EXPECT_FALSE(exists("bundle.kzf"));

    t_jpatcher_collectivehooks hooks = {};
    hooks.beginwrite = [](const char *name, short path, t_object **collective) -> t_noxerr {
        g_build.push_back(std::string("begin ") + name);
        t_xpcoll *x = nullptr;
        short err = xpcoll_beginwrite(name, path, &x);
        *collective = reinterpret_cast<t_object *>(x);
        // A nonzero xpcoll error becomes NOX_ERR_GENERIC.
        return err ? t_noxerr(NOX_ERR_GENERIC) : t_noxerr(NOX_ERR_NONE);
    };
    hooks.endwrite = [](t_object *collective) {
        g_build.push_back("end");
        xpcoll_endwrite(reinterpret_cast<t_xpcoll *>(collective));
        // endwrite finishes the collective and also frees the object that beginwrite made.
        object_free(collective);
    };
    jpatcher_setcollectivehooks(&hooks);
    g_build.clear();
    nox_test_console_clear();
    dependency(p, {sym("build")});
    jpatcher_setcollectivehooks(nullptr);
    filedialog_sethooks(nullptr);
    // The dialog was offered "song", 2 types with the collective type first, and autoextension 1.
    // It was followed by exactly one begin and one end.
    EXPECT_EQ(g_build, (Strings{"dialog song 2 1 1", "begin bundle.kzf", "end"}));
    EXPECT_EQ(p->p_dependencylist, nullptr) << "the list is freed after the build";
    const Strings lines = posts();
    // lost.txt exists nowhere, so it cannot be added.
    const Strings wanted = {"post: Adding file readme.txt", "post: Adding file folder.txt",
                            "post: Adding file sub.noxpat", "post: Unable to add lost.txt!"};
    for (const std::string &w : wanted)
        EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w;
    object_free(p);

    // The collective: the patcher first (load at open, main), then the files found, in list order.
    t_xpcoll *c = xpcoll_open("bundle.kzf", folder, NOX_FOURCC('k', 'z', '@', 'c'), 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    // The reference keeps the collective open until the dereference at the end.
    xpcoll_reference(c);
    Strings entries;
    for (long i = 0, n = xpcoll_getnumentries(c); i < n; i++) {
        t_xpcentry *e = xpcoll_getentry(c, i);
        entries.push_back(std::string(xpcentry_getname(e)) + " " + std::to_string(xpcentry_getflags(e)));
    }
    EXPECT_EQ(entries, (Strings{"song.noxpat 17", "readme.txt 0", "folder.txt 0", "sub.noxpat 0"}));
    // A null name asks for the collective's main entry.
    t_xpcentry *main = xpcoll_getnamedentry(c, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(xpcentry_gettype(main), NOX_FOURCC('J', 'S', 'O', 'N'));
    // Loaded from the collective's volume, with its abstraction found there too.
    const short vol = xpcoll_getvol(c);
    // sub.noxpat is deleted from disk, so the abstraction can only be found inside the collective.
    std::remove((root + "/sub.noxpat").c_str());
    auto *loaded = reinterpret_cast<t_jpatcher *>(jpatcher_load(xpcentry_getname(main), vol, 0, nullptr));
    ASSERT_NE(loaded, nullptr);
    std::vector<t_jpatcher *> inst = instances(loaded);
    ASSERT_EQ(inst.size(), 1u);
    EXPECT_EQ(inst[0]->p_filename, S("sub.noxpat"));
    EXPECT_EQ(inst[0]->p_vol, vol);
    object_free(loaded);
    xpcoll_dereference(c);
}

// ---- watching ---------------------------------------------------------------------------------------------

TEST_F(SaveTest, InstancesOfOneAbstractionShareOneManager)
{
    t_jpatcher *top = three_instances();
    ASSERT_NE(top, nullptr);
    std::vector<t_jpatcher *> inst = instances(top);
    ASSERT_EQ(inst.size(), 3u);
    // Managers are keyed by folder and file name, which is why the three instances share one.
    t_symbol *key = filewatchermanager_key(folder, "myabs.noxpat");
    t_filewatchermanager *m = filewatchermanager_find(key);
    ASSERT_NE(m, nullptr);
    for (t_jpatcher *i : inst) {
        ASSERT_NE(i->p_filewatcher, nullptr);
        EXPECT_EQ(reinterpret_cast<t_filewatcherclient *>(i->p_filewatcher)->c_manager, m);
    }
    EXPECT_EQ(m->m_running, 1);
    EXPECT_EQ(linklist_getsize(m->m_clients), 3);

    // Freeing two keeps the manager; the third frees it and its watch.
    object_free(jpatcher_getnthobject(top, 0));
    object_free(jpatcher_getnthobject(top, 0));
    EXPECT_EQ(filewatchermanager_find(key), m);
    EXPECT_EQ(linklist_getsize(m->m_clients), 1);
    object_free(jpatcher_getnthobject(top, 0));
    EXPECT_EQ(filewatchermanager_find(key), nullptr);
    object_free(top);
}

TEST_F(SaveTest, SavingOneInstanceReloadsTheOthers)
{
    std::vector<t_symbol *> ids; // a reloaded instance is a new patcher, with an id of its own
    t_jpatcher *top = three_instances(&ids);
    ASSERT_NE(top, nullptr);
    std::vector<t_jpatcher *> inst = instances(top);
    ASSERT_EQ(inst.size(), 3u);
    // An edit to instance 0 is then saved over the abstraction's file, which is what triggers the
    // other instances.
    nox_test_box_new(inst[0], "testuibox", "@patching_rect 40 40 20 20");
    ASSERT_EQ(save(inst[0], "myabs.noxpat"), NOX_ERR_NONE);
    std::vector<t_jpatcher *> now = instances(top);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(jpatcher_getpatcherid(now[0]), ids[0]) << "the saver is not reloaded";
    for (size_t i = 1; i < 3; i++) {
        EXPECT_NE(jpatcher_getpatcherid(now[i]), ids[i]) << i;
        // Each reloaded instance has the abstraction's one box plus the box that was added, 2 in
        // all.
        EXPECT_EQ(jpatcher_getcount(now[i]), 2) << "the saved contents";
    }
    // The reloaded instances joined the manager after the notification.
    t_filewatchermanager *m = filewatchermanager_find(filewatchermanager_key(folder, "myabs.noxpat"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(linklist_getsize(m->m_clients), 3);
    // No notification is left pending once the reload is done.
    EXPECT_EQ(m->m_pending, nullptr);
    object_free(top);
}

TEST_F(SaveTest, ACollectiveUpdateReloadsTheChangedFileInEveryDocument)
{
    std::vector<t_symbol *> before;
    // Two documents of three instances each give six ids, the first document's before the
    // second's.
    t_jpatcher *one = three_instances(&before), *two = three_instances(&before);
    ASSERT_TRUE(one && two);
    ASSERT_EQ(before.size(), 6u);
    jpatcher_collectiveupdate(S("other.noxpat"));
    size_t k = 0;
    for (t_jpatcher *top : {one, two})
        for (t_jpatcher *i : instances(top))
            EXPECT_EQ(jpatcher_getpatcherid(i), before[k++]) << "another file: nothing reloads";
    jpatcher_collectiveupdate(S("myabs.noxpat"));
    k = 0;
    for (t_jpatcher *top : {one, two})
        for (t_jpatcher *i : instances(top))
            EXPECT_NE(jpatcher_getpatcherid(i), before[k++]);
    object_free(one);
    object_free(two);
}

// A watch owner that counts "filechanged" and, on its first, makes one client and frees another
// made the same way (a client made and freed during one notification).
struct Owner {
    t_object ob;
    long changes;
};
t_filewatcherclient *g_spawned = nullptr;
void *owner_filechanged(Owner *x)
{
    x->changes++;
    if (!g_spawned) {
        // The clients have no owner and use the same folder id and file name as the test's
        // clients, so they join the same manager.
        g_spawned = filewatcherclient_new(nullptr, -7, "spawn.noxpat");
        t_filewatcherclient *gone = filewatcherclient_new(nullptr, -7, "spawn.noxpat");
        filewatcherclient_free(gone);
    }
    return nullptr;
}
Owner *owner()
{
    static t_noxclass *c =
        test_class("nox_savewatchowner", sizeof(Owner), {{"filechanged", reinterpret_cast<method>(owner_filechanged)}});
    return static_cast<Owner *>(object_alloc(c));
}

TEST_F(SaveTest, ClientsMadeDuringANotificationJoinAfterwards)
{
    Owner *a = owner(), *b = owner();
    // -7 is not a registered folder; only the key matters, and both clients get the same manager.
    t_filewatcherclient *ca = filewatcherclient_new(&a->ob, -7, "spawn.noxpat");
    t_filewatcherclient *cb = filewatcherclient_new(&b->ob, -7, "spawn.noxpat");
    t_filewatchermanager *m = ca->c_manager;
    ASSERT_EQ(cb->c_manager, m);
    filewatchermanager_notify(m);
    EXPECT_EQ(a->changes, 1);
    EXPECT_EQ(b->changes, 1);
    ASSERT_NE(g_spawned, nullptr);
    // The count is 3: ca, cb and the spawned client, which was appended after the notification.
    EXPECT_EQ(linklist_getsize(m->m_clients), 3) << "the spawned client joined, the freed one did not";
    EXPECT_EQ(linklist_objptr2index(m->m_clients, g_spawned), 2);

    // The saver's own client is not told.
    filewatcherclient_notifyotherclients(ca);
    EXPECT_EQ(a->changes, 1);
    EXPECT_EQ(b->changes, 2);
    EXPECT_EQ(ca->c_suppressed, 0);

    // A top-level patcher ignores "filechanged".
    t_jpatcher *p = nox_test_patcher_new();
    // A top-level patcher has no file to reload, so the message must leave it unchanged.
    object_method(p, S("filechanged"));
    object_free(p);

    filewatcherclient_free(g_spawned);
    filewatcherclient_free(ca);
    filewatcherclient_free(cb);
    // Once every client on the key is freed, the manager goes too.
    EXPECT_EQ(filewatchermanager_find(filewatchermanager_key(-7, "spawn.noxpat")), nullptr);
    object_free(a);
    object_free(b);
}

TEST_F(SaveTest, RewritingTheFileOnDiskReloadsEveryInstanceOnce)
{
    std::vector<t_symbol *> ids;
    t_jpatcher *top = three_instances(&ids);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(ids.size(), 3u);
    t_object *listener = nox_test_view_new(nullptr);
    // The listener is attached to the top patcher to collect its notifications.
    ASSERT_EQ(object_attach_byptr_register(listener, top, _sym_nobox), NOX_ERR_NONE);

    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // a modification date of its own
    write("myabs.noxpat", R"({"patcher":{"boxes":[]}})");
    t_scheduler *ms = scheduler_getglobal(1);
    double now = 0;
    scheduler_gettime(ms, &now);
    const double started = now;
    bool reloaded = false;
    // About a second after the change; generously bounded.
    for (int i = 0; i < 400 && !reloaded; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        now += 25;
        scheduler_run(ms, now);
        std::vector<t_jpatcher *> now = instances(top);
        reloaded = now.size() == 3;
        for (size_t k = 0; k < now.size(); k++)
            reloaded = reloaded && jpatcher_getpatcherid(now[k]) != ids[k];
    }
    ASSERT_TRUE(reloaded) << "no reload within " << (now - started) << " ms";
    // The reload must not come earlier than 900 ms of scheduler time after the rewrite.
    EXPECT_GE(now - started, 900.);
    for (t_jpatcher *x : instances(top))
        EXPECT_EQ(jpatcher_getcount(x), 0);
    // Once each: three "pupdate" notifications of the top patcher, and no more later.
    for (int i = 0; i < 60; i++) {
        now += 25;
        scheduler_run(ms, now);
    }
    long pupdates = 0;
    for (const std::string &e : nox_test_view_take(listener))
        pupdates += e == "notify:pupdate";
    EXPECT_EQ(pupdates, 3);
    object_detach_byptr(listener, top);
    nox_test_view_free(nullptr, listener);
    object_free(top);
}

} // namespace

namespace {

// ---- finding files again ----------------------------------------------------------------------------------

long g_updatepaths = 0;

TEST_F(SaveTest, UpdatePathIdsFindsFilesAgainAndAsksTheObjects)
{
    write("song.noxpat", kSong);
    // A patcher whose folder is gone (a positive id from before) finds its file on the search path.
    t_jpatcher *p = nox_test_patcher_new();
    p->p_filename = S("song.noxpat");
    p->p_vol = 5;
    // Folder 5 is not a real folder. updatepathids answers 1, finds the file again on the search
    // path and sets the folder and name.
    EXPECT_EQ(object_method(p, S("updatepathids")), reinterpret_cast<void *>(1));
    EXPECT_EQ(p->p_vol, folder);
    EXPECT_EQ(p->p_name, S("song"));
    object_free(p);

    // Otherwise each box whose class has "updatepath" is asked, in every patcher below.
    t_noxclass *c = class_findbyname(_sym_box, S("testuibox"));
    ASSERT_NE(c, nullptr);
    // The unary + turns the captureless lambda into a function pointer. It counts each
    // "updatepath" call.
    class_addmethod(c, reinterpret_cast<method>(+[](t_jbox *) -> void * {
                        g_updatepaths++;
                        return nullptr;
                    }),
                    "updatepath", atomtype_private, 0);
    t_jpatcher *top = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
     {"box":{"id":"obj-1","noxclass":"newobj","text":"p a","varname":"a","patching_rect":[0,0,50,20],
       "patcher":{"boxes":[{"box":{"id":"obj-1","noxclass":"newobj","text":"p b","varname":"b",
         "patching_rect":[0,0,50,20],"patcher":{"boxes":[]}}}]}}}]}})");
    ASSERT_NE(top, nullptr);
    t_jpatcher *a = held_patcher(jpatcher_getnamedbox(top, S("a")));
    ASSERT_NE(a, nullptr);
    t_jpatcher *b = held_patcher(jpatcher_getnamedbox(a, S("b")));
    ASSERT_NE(b, nullptr);
    // One testuibox is added at each of the three levels. The "p" boxes are newobj, not testuibox,
    // so they are not counted.
    for (t_jpatcher *x : {top, a, b})
        ASSERT_NE(nox_test_box_new(x, "testuibox", "@patching_rect 0 0 10 10"), nullptr);
    g_updatepaths = 0;
    // With no file of its own, the top patcher returns 0, and each of the three testuibox boxes
    // was asked once.
    EXPECT_EQ(jpatcher_updatepathids(top), 0);
    EXPECT_EQ(g_updatepaths, 3);
    object_free(top);
}

} // namespace

}  // namespace jpatcher_save_test
