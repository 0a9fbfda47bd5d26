// Projects: documents (loading, refused folders, default folders, categories, the current project),
// the search path and its messages, the lookup chain, the kernel's hooks and relative names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "jpatcherlib/projects/project.h"
#include "jpatcherlib/projects/project_internal.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"
#include "jpatcherlib/projects/tests/project_fixture.h"

namespace
{

// ---- documents -------------------------------------------------------------------------------------

TEST_F(ProjectTest, LoadingTheSameFileTwiceAnswersTheFirstProject)
{
    short f = folder("Song");
    t_project *a = load("Song.noxproj", f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(project_getname(a), gensym("Song"));
    // Loading the same file from the same folder again answers the same pointer and adds nothing
    // to the loaded list.
    size_t count = nox_projects::loaded().size();
    EXPECT_EQ(load("Song.noxproj", f), a);
    EXPECT_EQ(nox_projects::loaded().size(), count);
    // A name without the suffix is taken whole.
    t_project *b = load("plain", folder("Other"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(project_getname(b), gensym("plain"));
}

TEST_F(ProjectTest, InappropriateFoldersAndEmptyNamesAreRefused)
{
    short home = folder("home");
    // HOME points at the scratch "home" folder, so loading straight from it counts as loading from
    // the home folder.
    setenv("HOME", (root + "/home").c_str(), 1);
    struct {
        const char *what;
        short path;
    } cases[] = {{"home", home}, {"desktop", folder("x/Desktop")}, {"volume root", 0}};
    t_sysref r;
    // The volume root's path id comes from a reference to "/" and is written into the third case.
    ASSERT_EQ(sysref_frompath(&r, "/"), 0);
    cases[2].path = path_fromfsref(&r);
    for (const auto &c : cases) {
        nox_test_console_clear();
        EXPECT_EQ(load("Bad.noxproj", c.path), nullptr) << c.what;
        std::vector<std::string> lines = nox_test_console_take();
        // Each refusal posts exactly two lines: where the project appears to be, and the request
        // to move it back.
        ASSERT_EQ(lines.size(), 2u) << c.what;
        EXPECT_NE(lines[0].find("The project 'Bad' appears to have been moved to an inappropriate location (" +
                                nox_projects::folder_fullname(c.path) + ")."),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("Please put the Bad.noxproj file back in its original enclosing folder and try again."),
                  std::string::npos)
            << lines[1];
    }
    nox_test_console_clear();
    // ".noxproj" alone gives an empty project name, which is refused with its own message.
    EXPECT_EQ(load(".noxproj", folder("Empty")), nullptr);
    EXPECT_TRUE(nox_test_console_contains("a project without a name is like a day without sunshine. fatal."));
}

TEST_F(ProjectTest, DefaultFolders)
{
    char text[MAX_PATH_CHARS];
    const struct {
        const char *given; // under the scratch root; made when it ends in "*"
        const char *kept;  // what the setter leaves
    } cases[] = {
        {"Projects*", "Projects"},                // an existing "Projects" is used itself
        {"Nox 6 Projects*", "Nox 6 Projects"},    // keeps its own name
        {"Mine*", "Mine/Projects"},               // an existing folder gets the subfolder
        {"nowhere/Thing", "nowhere/Projects"},    // a missing one: its parent gets it
    };
    for (const auto &c : cases) {
        std::string g = c.given;
        // A trailing '*' is cut off and the folder is created, so the first three cases name
        // existing folders and the last one does not.
        if (g.back() == '*') {
            g.pop_back();
            folder(g);
        }
        std::string full = root + "/" + g;
        // The setter rewrites text in place: an existing "Mine" becomes Mine/Projects, and the
        // missing nowhere/Thing becomes nowhere/Projects; the getter must then answer that same
        // text.
        strncpy(text, full.c_str(), sizeof text);
        project_setdefaultpotentialpath(text, 0);
        EXPECT_EQ(std::string(text), root + "/" + c.kept) << c.given;
        char got[MAX_PATH_CHARS];
        project_getdefaultpotentialpath(got, 0);
        EXPECT_STREQ(got, text) << c.given;
    }
    // The default folder is made on first use; a project whose folder is it counts as none.
    folder("Pr");
    std::string pr = root + "/Pr/Projects";
    strncpy(text, pr.c_str(), sizeof text);
    project_setdefaultpotentialpath(text, 0);
    // Asking for the default path creates Pr/Projects, so a nonzero id comes back and the folder
    // exists.
    short def = project_get_defaultpath(nullptr);
    ASSERT_NE(def, 0);
    EXPECT_TRUE(exists("Pr/Projects"));
    // A project whose folder is the default folder itself has no project folder (0), while one in
    // a subfolder of it, Q, has one.
    t_project *p = load("Projects.noxproj", def);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(project_getprojectfolder(p), 0);
    t_project *q = load("Q.noxproj", folder("Pr/Projects/Q"));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(project_getprojectfolder(q), 0);
}

TEST_F(ProjectTest, ThePreferencesGoThroughTheAccessors)
{
    folder("Pref");
    t_object *nox = (t_object *)gensym("nox")->thing;
    ASSERT_NE(nox, nullptr);
    std::string given = root + "/Pref";
    // Setting the "nox" object's attribute goes through the same setter, so the existing "Pref",
    // not named Projects, comes back as Pref/Projects both from the attribute and from the getter.
    object_attr_setsym(nox, gensym("defaultprojectsfolder"), gensym(given.c_str()));
    EXPECT_EQ(object_attr_getsym(nox, gensym("defaultprojectsfolder")), gensym((given + "/Projects").c_str()));
    char got[MAX_PATH_CHARS];
    project_getdefaultpotentialpath(got, 0);
    EXPECT_EQ(std::string(got), given + "/Projects");
}

TEST_F(ProjectTest, KindsFindTheirCategories)
{
    const struct {
        const char *kind;
        long category;
    } cases[] = {{"patcher", PROJECT_CAT_PATCHERS}, {"clipping", PROJECT_CAT_PATCHERS},
                 {"imagefile", PROJECT_CAT_MEDIA},  {"lua", PROJECT_CAT_CODE},
                 {"json", PROJECT_CAT_DATA},        {"object", PROJECT_CAT_EXTERNALS},
                 {"something", PROJECT_CAT_OTHER},  {"collective", -1}};
    // Kinds map many to one: patcher and clipping both go to patchers, an unknown kind goes to
    // other, and collective answers -1, no category.
    for (const auto &c : cases)
        EXPECT_EQ(project_category_for_filekind(gensym(c.kind)), c.category) << c.kind;
}

TEST_F(ProjectTest, TheCurrentProjectComesFromTheEventContexts)
{
    t_project *p = load("Cur.noxproj", folder("Cur"));
    ASSERT_NE(p, nullptr);
    // With no event context running, there is no current project.
    EXPECT_EQ(event_getproject(), nullptr);
    eventcontext_begin(EVENTCONTEXT_CLASS_OTHER, 0, 0, p);
    EXPECT_EQ(event_getproject(), p);
    // A patcher made in its event takes it, and then answers for its own contexts.
    t_object *patcher = (t_object *)object_new(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
    eventcontext_end();
    ASSERT_NE(patcher, nullptr);
    EXPECT_EQ(object_attr_getobj(patcher, gensym("project")), (void *)p);
    eventcontext_begin(EVENTCONTEXT_CLASS_QUEUE, 0, 0, patcher);
    EXPECT_EQ(event_getproject(), p);
    eventcontext_end();
    object_free(patcher);
}

// ---- the search path -----------------------------------------------------------------------------

TEST_F(ProjectTest, TheProjectFolderIsTheFirstEntry)
{
    short f = folder("Sp");
    folder("Sp/patchers");
    short other = folder("other");
    t_project *p = load("Sp.noxproj", f);
    ASSERT_NE(p, nullptr);
    // At first the search path holds only the project folder, marked as self, recursive and
    // enabled, even though a patchers subfolder exists.
    ASSERT_EQ(p->state->searchpath.size(), 1u);
    ProjectSearchEntry *self = p->state->searchpath[0];
    EXPECT_TRUE(self->self && self->recursive && self->enabled);
    EXPECT_EQ(self->path, f);
    // Slot numbers start at 1, so slot 1 is entry 0, the read-only own folder, and slot 2 is the
    // first added entry.
    EXPECT_EQ((long)object_method(p, gensym("pathslot_isreadonly"), (void *)1), 1);
    EXPECT_EQ((long)object_method(p, gensym("pathslot_isreadonly"), (void *)2), 0);
    t_atom a;
    atom_setlong(&a, 0);
    // Removing entry 0, the project's own folder, is refused, so the size stays 1.
    object_method_typed(p, gensym("removesearchpath"), 1, &a, nullptr);
    EXPECT_EQ(p->state->searchpath.size(), 1u);
    // Added twice: one entry, moved, with the new flags.
    EXPECT_EQ(add(p, root + "/other"), 0);
    short third = folder("third");
    EXPECT_EQ(add(p, root + "/third"), 0);
    // Adding "other" again does not make a second entry: the entry is moved to the end with the
    // new recursive flag, giving the order self, third, other.
    EXPECT_EQ(add(p, root + "/other", 1, -1), 0);
    ASSERT_EQ(p->state->searchpath.size(), 3u);
    EXPECT_EQ(p->state->searchpath[1]->path, third);
    EXPECT_EQ(p->state->searchpath[2]->path, other);
    EXPECT_EQ(p->state->searchpath[2]->recursive, 1);
    // A file is no folder.
    write("file.txt", "x");
    // A path that names a file is rejected with -1.
    EXPECT_EQ(add(p, root + "/file.txt"), -1);
    // Slot names and the listing.
    const struct {
        long slot;
        const char *name;
    } names[] = {{1, "project default"}, {2, "project_searchpath_1"}};
    for (const auto &n : names) {
        t_symbol *s = nullptr;
        object_method(p, gensym("pathslot_getname"), (void *)n.slot, &s);
        EXPECT_EQ(s, gensym(n.name));
    }
    // Renaming slot 3 changes the name that pathslot_getname then reports for it.
    object_method(p, gensym("pathslot_setname"), (void *)3, gensym("mine"));
    t_symbol *s = nullptr;
    object_method(p, gensym("pathslot_getname"), (void *)3, &s);
    EXPECT_EQ(s, gensym("mine"));
    nox_test_console_clear();
    object_method(p, gensym("listsearchpath"));
    std::vector<std::string> lines = nox_test_console_take();
    // The listing posts one line per entry as "<index>: <full name> (e: <enabled>, r:
    // <recursive>)", so third shows r: 0 and the moved other shows r: 1.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("0: " + nox_projects::folder_fullname(f) + " (e: 1, r: 1)"), std::string::npos);
    EXPECT_NE(lines[1].find("1: " + nox_projects::folder_fullname(third) + " (e: 1, r: 0)"), std::string::npos);
    EXPECT_NE(lines[2].find("2: " + nox_projects::folder_fullname(other) + " (e: 1, r: 1)"), std::string::npos);
}

TEST_F(ProjectTest, RecursiveWalksSkipTheExcludedFolders)
{
    short f = folder("Ex");
    // Of these folders, .git, .svn, _DeletedItems, "discarded 1" and "duplicates-old" are left out
    // of the walk, while "dup", a plain name, is listed.
    for (const char *sub : {"Ex/a", "Ex/a/deep", "Ex/.git", "Ex/.svn", "Ex/_DeletedItems", "Ex/discarded 1",
                            "Ex/duplicates-old", "Ex/dup"})
        folder(sub);
    t_project *p = load("Ex.noxproj", f);
    ASSERT_NE(p, nullptr);
    std::string ex = nox_projects::folder_fullname(f);
    std::vector<std::string> want = {ex, ex + "/a", ex + "/a/deep", ex + "/dup"};
    EXPECT_EQ(listed(p), want);
}

TEST_F(ProjectTest, TheCollectorPassesItsFirstRoom)
{
    short f = folder("Many");
    // 150 subfolders plus the project folder make 151 ids; the test checks that all of them come
    // back, the project folder first and no id twice.
    for (int i = 0; i < 150; ++i)
        folder("Many/f" + std::to_string(1000 + i));
    t_project *p = load("Many.noxproj", f);
    ASSERT_NE(p, nullptr);
    long count = 0;
    short *ids = nullptr;
    EXPECT_EQ((long)object_method(p, gensym("getsearchpath"), &count, &ids), 151);
    ASSERT_EQ(count, 151);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], f);
    std::vector<short> sorted(ids, ids + count);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // The caller owns the returned id array and frees it with sysmem_freeptr.
    sysmem_freeptr(ids);
}

// ---- lookup and the kernel's hooks ----------------------------------------------------------------

TEST_F(ProjectTest, LookupsWeighTheProjectAgainstTheGlobalSearch)
{
    short global = folder("global");
    short f = folder("Look");
    folder("Look/patchers");
    write("global/both.txt", "global");
    write("Look/patchers/both.txt", "local");
    write("Look/patchers/foo.noxpat", "{}");
    // The global folder joins the search path here and is removed at the end of the test.
    path_addpath(global, 0, 0);
    // The fast file cache was filled before the folder joined: search the path itself.
    long slow = g_nox_use_slow_but_complete_searching;
    g_nox_use_slow_but_complete_searching = 1;
    t_project *p = load("Look.noxproj", f);
    ASSERT_NE(p, nullptr);
    short projpatchers = 0;
    ASSERT_EQ(path_getpath(f, "patchers", &projpatchers), 0);
    char name[MAX_PATH_CHARS];
    short path = 0;
    uint32_t type = 0;
    const struct {
        long local;
        short want;
    } cases[] = {{0, global}, {1, projpatchers}};
    for (const auto &c : cases) {
        long local = c.local;
        strncpy(name, "both.txt", sizeof name);
        ASSERT_EQ(project_locatefile_flags(p, name, &path, &type, nullptr, 0, &local, 0), 0) << c.local;
        EXPECT_EQ(path, c.want) << c.local;
        EXPECT_EQ(local, c.local);
    }
    // Suffix retries: "foo" as "foo.noxpat".
    const uint32_t json = NOX_FOURCC('J', 'S', 'O', 'N');
    strncpy(name, "foo", sizeof name);
    ASSERT_EQ(project_object_locatefile(p, name, &path, &type, &json, 1, 0), 0);
    EXPECT_STREQ(name, "foo.noxpat");
    EXPECT_EQ(path, projpatchers);
    // With the project current, the kernel's search answers its copy and its folders.
    eventcontext_begin(EVENTCONTEXT_CLASS_OTHER, 0, 0, p);
    strncpy(name, "both.txt", sizeof name);
    EXPECT_EQ(locatefile_extended(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(path, projpatchers);
    long count = 0;
    short *ids = nullptr;
    EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 2);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], f);
    EXPECT_EQ(ids[1], projpatchers);
    sysmem_freeptr(ids);
    eventcontext_end();
    strncpy(name, "both.txt", sizeof name);
    EXPECT_EQ(locatefile_extended(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(path, global);
    path_removepath(global);
    g_nox_use_slow_but_complete_searching = slow;
}

TEST_F(ProjectTest, ItemsAnswerBeforeTheOwnSearch)
{
    short f = folder("It");
    short elsewhere = folder("elsewhere");
    write("It/item.txt", "own");
    write("elsewhere/item.txt", "stored");
    write("It/mine.txt", "own");
    t_project *p = load("It.noxproj", f);
    ASSERT_NE(p, nullptr);
    // A local item with a stored path answers that path; without one, the own search.
    t_dataspec *d = project_create_dataspec_forfile(p, gensym("item.txt"), nullptr, 1, 1, 0, elsewhere, elsewhere);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(project_add_dataspec(p, d), 0);
    t_dataspec *m = project_create_dataspec_forfile(p, gensym("mine.txt"), nullptr, 1, 1, 0, f, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(project_add_dataspec(p, m), 0);
    char name[MAX_PATH_CHARS];
    short path = 0;
    uint32_t type = 0;
    // The differently cased "ITEM.txt" still matches the item, and the name is rewritten to the
    // item's own spelling.
    strncpy(name, "ITEM.txt", sizeof name);
    ASSERT_EQ(project_object_locatefile(p, name, &path, &type, nullptr, 0, 0), 0);
    EXPECT_EQ(path, elsewhere);
    EXPECT_STREQ(name, "item.txt");
    strncpy(name, "mine.txt", sizeof name);
    ASSERT_EQ(project_object_locatefile(p, name, &path, &type, nullptr, 0, 0), 0);
    EXPECT_EQ(path, f);
    // Items are filed by kind and found again; removing one frees it. A category's reference, as a
    // view asks it by index, is the name the other answers take; none past the six.
    EXPECT_EQ((long)object_method(p, gensym("getnumcategories")), 6);
    void *data = nullptr;
    for (long i = 0; i < 6; i++)
        if (object_method(p, gensym("getcategoryreference"), (void *)(t_ptr_int)i) == gensym("data"))
            data = gensym("data");
    EXPECT_EQ(data, gensym("data"));
    EXPECT_EQ(object_method(p, gensym("getcategoryreference"), (void *)(t_ptr_int)6), nullptr);
    EXPECT_EQ(object_method(p, gensym("getcategoryreference"), (void *)(t_ptr_int)-1), nullptr);
    // Both text items are filed under data; deleting one leaves one.
    EXPECT_EQ((long)object_method(p, gensym("getnumitemsforcategory"), gensym("data")), 2);
    project_delete_dataspec(p, d, 1);
    EXPECT_EQ((long)object_method(p, gensym("getnumitemsforcategory"), gensym("data")), 1);
    // A folder's files are added with it, subfolders included; a name already listed stays one item.
    folder("It/sub");
    write("It/sub/deep.noxpat", "{}");
    write("It/sub/notes.txt", "x");
    // Adding the project folder walks subfolders too: deep.noxpat goes to patchers, while
    // item.txt, mine.txt (already listed and kept as one item) and sub/notes.txt make three data
    // items.
    EXPECT_EQ((long)object_method(p, gensym("addfolder"), (void *)(t_ptr_int)f), 0);
    EXPECT_EQ((long)object_method(p, gensym("getnumitemsforcategory"), gensym("patchers")), 1);
    EXPECT_EQ((long)object_method(p, gensym("getnumitemsforcategory"), gensym("data")), 3);
    // Category folders are made on demand.
    short media = project_getpathforcategory(p, gensym("Media"));
    EXPECT_NE(media, 0);
    EXPECT_TRUE(exists("It/media"));
}

TEST_F(ProjectTest, DroppingAProjectFileLoadsIt)
{
    short f = folder("Drop");
    write("Drop/Drop.noxproj", "{}");
    size_t before = nox_projects::loaded().size();
    // A dropped project file is loaded like any other, so the newest entry in the loaded list is
    // the Drop project.
    dropload("Drop.noxproj", f);
    ASSERT_EQ(nox_projects::loaded().size(), before + 1);
    t_project *p = nox_projects::loaded().back();
    made.push_back(p);
    EXPECT_EQ(project_getname(p), gensym("Drop"));
}

// ---- relative names --------------------------------------------------------------------------------

TEST_F(ProjectTest, RelativeNamesRoundTrip)
{
    short f = folder("Rel/Proj");
    folder("Rel/Proj/patchers");
    folder("Rel/sibling");
    write("Rel/Proj/patchers/x.noxpat", "{}");
    write("Rel/sibling/x.noxpat", "{}");
    write("Rel/Proj/b", "b");
    std::string proj = nox_projects::folder_fullname(f);
    // rel is the parent of the project folder, so a sibling folder's file comes back as
    // "../sibling/x.noxpat".
    std::string rel = proj.substr(0, proj.rfind('/'));
    const struct {
        std::string file;
        const char *relative;
    } cases[] = {
        {proj + "/patchers/x.noxpat", "./patchers/x.noxpat"},
        {rel + "/sibling/x.noxpat", "../sibling/x.noxpat"},
        {proj, "./"},
    };
    for (const auto &c : cases) {
        char out[MAX_PATH_CHARS];
        // Each case must survive a round trip: to a relative name, back to a folder and a file
        // name, and then to a full path.
        ASSERT_EQ(path_torelativepath(proj.c_str(), c.file.c_str(), out), 0) << c.file;
        EXPECT_STREQ(out, c.relative);
        char name[MAX_PATH_CHARS];
        short path = 0;
        ASSERT_EQ(path_fromrelativepath(f, out, name, &path), 0) << out;
        char back[MAX_PATH_CHARS];
        ASSERT_EQ(path_topathname(path, name, back), 0);
        std::string b = back;
        // A folder's path name may end in '/', so that slash is dropped before comparing with the
        // full name.
        if (b.size() > 1 && b.back() == '/') b.pop_back();
        EXPECT_EQ(b, c.file) << out;
    }
    // Segments are taken in order: "a/../b" is b in the folder, not what follows the last "../".
    char name[MAX_PATH_CHARS];
    short path = 0;
    ASSERT_EQ(path_fromrelativepath(f, "a/../b", name, &path), 0);
    EXPECT_EQ(path, f);
    EXPECT_STREQ(name, "b");
    ASSERT_EQ(path_fromrelativepath(f, "./patchers/../b", name, &path), 0);
    EXPECT_EQ(path, f);
    EXPECT_STREQ(name, "b");
    // Bad names answer -1 with empty outputs.
    for (const char *bad : {"", "Root:/x", "../../../../../../../../../../../../../../../../../../../x"}) {
        strcpy(name, "junk");
        path = 5;
        EXPECT_EQ(path_fromrelativepath(f, bad, name, &path), -1) << bad;
        EXPECT_STREQ(name, "") << bad;
        EXPECT_EQ(path, 0) << bad;
    }
}

} // namespace
