// Projects: the project file (writing, reading, refusals), items and their dependencies, opening
// items, watching their files, the file-usage answers, and files dropped or dragged onto the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/filewatcher.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/registry.h"
#include "core/sched/eventcontext.h"
#include "jpatcherlib/projects/tests/project_fixture.h"
#include "tests/support/model/drag_double.h"

namespace
{

// Symbols from gensym compare by pointer, which is why listener_notify can test msg == S("add").
t_symbol *S(const char *s)
{
    return gensym(s);
}

// A patcher file whose "dependency_cache" lists the given files (name, type, bootpath or "").
std::string patcher_with(const std::vector<std::vector<std::string>> &deps, const std::string &boxes = "")
{
    // Each entry needs three strings, and d[2] is read even when it is empty. For example
    // {"dep.txt","TEXT",""} becomes {"name":"dep.txt","type":"TEXT"}; a non-empty third string
    // adds ,"bootpath":"...".
    std::string cache;
    for (const auto &d : deps) {
        if (!cache.empty()) cache += ",";
        cache += R"({"name":")" + d[0] + R"(","type":")" + d[1] + "\"";
        if (!d[2].empty()) cache += R"(,"bootpath":")" + d[2] + "\"";
        cache += "}";
    }
    // boxes is spliced into the boxes array as raw JSON, and lines is always empty.
    return R"({"patcher":{"boxes":[)" + boxes + R"(],"lines":[],"dependency_cache":[)" + cache + "]}}";
}

// Records the project's notifications and the projects current while "projprobe" boxes are made.
std::vector<std::string> g_heard;
// One entry for each projprobe instance made: the project event_getproject returned at that
// moment. Both vectors are cleared in every SetUp.
std::vector<void *> g_current;

// Only add, delete and modified are recorded, each as "<msg> <name>", and other messages are
// ignored. data is read as a record whose first field is the item's C-string name, and only that
// name is used.
void *listener_notify(t_object *, t_symbol *, t_symbol *msg, t_object *, void *data)
{
    struct NamePath {
        const char *name;
        long zero;
        short path;
    };
    if (msg == S("add") || msg == S("delete") || msg == S("modified"))
        g_heard.push_back(std::string(msg->name) + " " + static_cast<NamePath *>(data)->name);
    return nullptr;
}

t_object *listener_new()
{
    // The class is made and registered on first use and kept for the whole process. It has only
    // the notify method. The tests also use its instances as a message receiver and as a project
    // window.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("projtest_listener", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(listener_notify), "notify", atomtype_private, 0);
        class_register(S("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

void *probe_new(t_symbol *, long, t_atom *)
{
    // Each instance records the current project before it is allocated. This is how the opening
    // test sees which project was current while the patcher loaded.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("projprobe_obj", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(S("nobox"), c);
    }
    g_current.push_back(event_getproject());
    return object_alloc(c);
}

void probe_init()
{
    // Guards against registering the class twice, since every test runs in the same process.
    static bool done = false;
    if (done) return;
    done = true;
    // Registered in the "box" namespace, so a patcher box whose text is "projprobe" is built
    // through probe_new.
    t_noxclass *c = class_new("projprobe", reinterpret_cast<method>(probe_new), nullptr, sizeof(t_object), nullptr,
                              atomtype_gimme, 0);
    class_register(S("box"), c);
}

class ProjectItemsTest : public ProjectTest
{
  protected:
    // Made lazily by listen() and freed after ProjectTest::TearDown, that is, after the projects
    // it is attached to.
    t_object *listener = nullptr;

    void SetUp() override
    {
        ProjectTest::SetUp();
        // Added once per process. These give .wav and .png files their types and kinds, which the
        // category and copy tests depend on.
        static bool formats = false;
        if (!formats) {
            formats = true;
            fileformat_add(S(".wav"), S("WAVE"), 0, S("WAVE audio"), S("audiofile"));
            fileformat_add(S(".png"), S("PNG "), 0, S("PNG image"), S("imagefile"));
        }
        g_heard.clear();
        g_current.clear();
    }
    void TearDown() override
    {
        // Removes any drag double a test installed, before the projects are freed.
        nox_test_drag_uninstall();
        ProjectTest::TearDown();
        if (listener) object_free(listener);
    }
    void listen(t_project *p)
    {
        if (!listener) listener = listener_new();
        // Attaching routes the project's notifications to listener_notify, which fills g_heard.
        object_attach_byptr_register(listener, p, S("nobox"));
    }
    // Files in the scratch folder, written with their parents made.
    void file(const std::string &rel, const std::string &content = "x")
    {
        // For "a/b/c.txt", makes a/b through folder() and then writes the file. A name with no
        // slash is written straight into the scratch root.
        size_t slash = rel.rfind('/');
        if (slash != std::string::npos) folder(rel.substr(0, slash));
        write(rel, content);
    }
    // Looks the name up across every category; the tests take nullptr to mean no such item.
    t_dataspec *item(t_project *p, const char *name) { return nox_projects::find_item(p, name); }
    long add(t_project *p, const std::string &rel)
    {
        // Splits at the last slash: "Song/patchers/main.noxpat" becomes folder Song/patchers and
        // name main.noxpat. The tests read the result as 0 for a new item, and -1 both for a
        // refused file and for one already listed, which the project then makes explicit.
        size_t slash = rel.rfind('/');
        short f = folder(rel.substr(0, slash));
        return (long)(t_ptr_int)object_method(p, S("add"), S(rel.substr(slash + 1).c_str()),
                                              (void *)(t_ptr_int)f);
    }
    // The names of a category's items, in list order.
    std::vector<std::string> names(t_project *p, long category)
    {
        std::vector<std::string> out;
        // state->items holds one list per category, indexed by the category number.
        for (t_dataspec *d : p->state->items[(size_t)category])
            out.push_back(d->name->name);
        return out;
    }
    t_dictionary *parse(const std::string &json)
    {
        write("parse.json", json);
        t_dictionary *d = nullptr;
        // folder("") gives the path id of the scratch root itself, where parse.json was written.
        dictionary_read("parse.json", folder(""), &d);
        return d;
    }
    // Writes a project file into folder rel (as "<name>.noxproj") and loads it.
    t_project *load_with(const std::string &rel, const std::string &json)
    {
        // load_with("Wrong", json) writes Wrong/Wrong.noxproj. With no slash in rel, rfind gives
        // npos and npos + 1 is 0, so the whole of rel is used as the name.
        short f = folder(rel);
        std::string name = rel.substr(rel.rfind('/') + 1);
        write(rel + "/" + name + ".noxproj", json);
        return load((name + ".noxproj").c_str(), f);
    }
};

// ---- the project file ------------------------------------------------------------------------------

TEST_F(ProjectItemsTest, WritingThenReadingKeepsTheProject)
{
    short song = folder("Song");
    file("Song/patchers/main.noxpat", patcher_with({{"dep.txt", "TEXT", ""}}));
    file("Song/data/dep.txt");
    file("Song/media/a.wav");
    folder("Lib");
    t_project *p = load("Song.noxproj", song);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(add(p, "Song/patchers/main.noxpat"), 0);
    ASSERT_EQ(add(p, "Song/media/a.wav"), 0);
    // dep.txt is listed only in main.noxpat's dependency cache and is found in Song/data.
    ASSERT_NE(item(p, "dep.txt"), nullptr) << "an implicit item from the dependency cache";
    EXPECT_FALSE(item(p, "dep.txt")->isexplicit);
    t_atom av[4], rv;
    // Adds Lib recursively, then labels the last search entry. After the reload the project's own
    // folder comes first and Lib second.
    atom_setsym(av, S((root + "/Lib").c_str()));
    atom_setlong(av + 1, 1);
    atom_setlong(av + 2, -1);
    object_method_typed(p, S("addsearchpath"), 3, av, &rv);
    p->state->searchpath.back()->label = S("lib");
    p->autolocalize = 1;
    p->detailsvisible = 1;
    p->rect[0] = 5;
    p->rect[2] = 333;
    // 3000000000 is above 2^31 - 1, so the created date has to survive the round trip without
    // being cut to 32 bits.
    systime_secondstodate(3000000000, &p->created);

    t_dictionary *d = project_serialize(p);
    ASSERT_NE(d, nullptr);
    long n = 0;
    t_symbol **keys = nullptr;
    // The serialized dictionary keeps its keys in a fixed order, and the test checks that exact
    // order.
    ASSERT_EQ(dictionary_getkeys_ordered(d, &n, &keys), NOX_ERR_NONE);
    std::vector<std::string> order;
    for (long i = 0; i < n; ++i)
        order.push_back(keys[i]->name);
    dictionary_freekeys(d, n, keys);
    EXPECT_EQ(order, (std::vector<std::string>{"name", "version", "creationdate", "modificationdate", "viewrect",
                                               "autoorganize", "hideprojectwindow", "showdependencies",
                                               "autolocalize", "contents", "layout", "searchpath",
                                               "detailsvisible"}));
    t_object *contents = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("contents"), &contents), NOX_ERR_NONE);
    EXPECT_FALSE(dictionary_hasentry((t_dictionary *)contents, S("data"))) << "implicit items are not written";
    ASSERT_EQ(dictionary_write(d, "Song.noxproj", song), NOX_ERR_NONE);
    object_free(d);
    // p is freed by hand, so made is cleared to stop TearDown freeing it again.
    object_free(p);
    made.clear();

    t_project *q = load("Song.noxproj", song);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(names(q, PROJECT_CAT_PATCHERS), std::vector<std::string>{"main.noxpat"});
    EXPECT_EQ(names(q, PROJECT_CAT_MEDIA), std::vector<std::string>{"a.wav"});
    ASSERT_NE(item(q, "main.noxpat"), nullptr);
    EXPECT_TRUE(item(q, "main.noxpat")->toplevel && item(q, "main.noxpat")->isexplicit);
    ASSERT_NE(item(q, "dep.txt"), nullptr) << "implicit items are made again from the dependencies";
    EXPECT_FALSE(item(q, "dep.txt")->isexplicit);
    EXPECT_EQ(q->autolocalize, 1);
    EXPECT_EQ(q->detailsvisible, 1);
    EXPECT_EQ(q->rect[0], 5);
    EXPECT_EQ(q->rect[2], 333);
    EXPECT_EQ(systime_datetoseconds(&q->created), 3000000000);
    ASSERT_EQ(q->state->searchpath.size(), 2u);
    EXPECT_TRUE(q->state->searchpath[0]->self);
    // The stored name comes from folder_fullname of Lib's path id, not from the root + "/Lib"
    // string that was passed in.
    EXPECT_EQ(q->state->searchpath[1]->name, S(nox_projects::folder_fullname(folder("Lib")).c_str()));
    EXPECT_EQ(q->state->searchpath[1]->label, S("lib"));
    EXPECT_EQ(q->state->searchpath[1]->recursive, 1);
}

TEST_F(ProjectItemsTest, ReadingRefusesAndWarnsAsItShould)
{
    file("Moved/media/a.wav");
    file("R/x.txt");
    // A name of another project applies nothing.
    t_project *wrong = load_with("Wrong", R"({"name":"Other","autolocalize":1})");
    ASSERT_NE(wrong, nullptr);
    EXPECT_TRUE(nox_test_console_contains("wrong name"));
    // autolocalize stays 0 because, with the wrong name, nothing from the file is applied.
    EXPECT_EQ(wrong->autolocalize, 0);

    const struct {
        const char *json;
        const char *posted; // "" for a silent load
    } versions[] = {{R"({"name":"V2","version":2})", "project V2 created with a newer version of Nox"},
                    {R"({"name":"V2"})", ""}};
    for (const auto &v : versions) {
        nox_test_console_clear();
        t_project *p = load_with("V2", v.json);
        ASSERT_NE(p, nullptr);
        if (v.posted[0])
            EXPECT_TRUE(nox_test_console_contains(v.posted));
        else
            EXPECT_TRUE(nox_test_console_take().empty());
        // Both rounds load the same V2 folder, so each project is freed, and made cleared, before
        // the next load.
        object_free(p);
        made.clear();
    }

    // A gone "bootpath" is found through the relative name; a search entry without a folder is
    // skipped; an item in two categories is one; an unknown category warns and is still read;
    // names that are not one plain file name are refused.
    nox_test_console_clear();
    // The bootpath for a.wav does not exist, but "../Moved/media/a.wav" from the Proj folder
    // reaches root/Moved/media/a.wav. a.wav is listed under both media and noises. Search entry
    // "0" names no folder, and entry "1" names root/R.
    t_project *p = load_with("Proj", R"({"name":"Proj","contents":{
        "media":{"a.wav":{"kind":"audiofile","singleton":{"bootpath":"/no/such/place/a.wav",
                                                         "projectrelativepath":"../Moved/media/a.wav"}}},
        "noises":{"x.txt":{"kind":"textfile"}, "a.wav":{"kind":"audiofile"}},
        "other":{"":{"kind":"file"},"..":{"kind":"file"},"sub/evil.txt":{"kind":"file"}}},
      "searchpath":{"0":{"label":"nothing"},"1":{"bootpath":")" + root + R"(/R","label":"r","enabled":1}}})");
    ASSERT_NE(p, nullptr);
    // The posted lines are taken once and then searched by substring for each expected message.
    const std::vector<std::string> posted = nox_test_console_take();
    auto was_posted = [&posted](const std::string &text) {
        return std::any_of(posted.begin(), posted.end(),
                           [&text](const std::string &l) { return l.find(text) != std::string::npos; });
    };
    t_dataspec *a = item(p, "a.wav");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->missing);
    EXPECT_EQ(a->path, folder("Moved/media"));
    // a.wav is listed under two categories but appears once, in media.
    EXPECT_EQ(names(p, PROJECT_CAT_MEDIA), std::vector<std::string>{"a.wav"});
    EXPECT_TRUE(was_posted("warning: invalid category noises in project Proj"));
    // x.txt is read even though its category is unknown.
    EXPECT_NE(item(p, "x.txt"), nullptr);
    for (const char *bad : {"", "..", "sub/evil.txt"})
        EXPECT_TRUE(was_posted(std::string("error: project: error adding dataspec for ") + bad + " (invalid data type)"))
            << bad;
    // None of the three refused names reaches the other category.
    EXPECT_TRUE(names(p, PROJECT_CAT_OTHER).empty());
    // Two entries: the project's own folder and R. Entry "0", which has no folder, is skipped.
    ASSERT_EQ(p->state->searchpath.size(), 2u);
    EXPECT_EQ(p->state->searchpath[1]->label, S("r"));
}

TEST_F(ProjectItemsTest, OpenActionsRunTheirMessagesAfterTheLoad)
{
    // The line sends 3 to the object bound to projtest_recv. The listener class has no int method,
    // so "doesn't understand" on the console proves the message arrived.
    file("Acts/openactions.txt", "projtest_recv 3;\n");
    t_object *receiver = listener_new();
    S("projtest_recv")->thing = receiver;
    t_project *p = load("Acts.noxproj", folder("Acts"));
    ASSERT_NE(p, nullptr);
    // Run by hand (no project file, so the load deferred nothing): "3" reaches the receiver.
    nox_test_console_clear();
    EXPECT_EQ(project_openactions_read(p), NOX_ERR_NONE);
    EXPECT_TRUE(nox_test_console_contains("doesn't understand \"int\"")) << "the message reached its receiver";
    // Unbound before the free, so nothing can reach the freed receiver through the symbol.
    S("projtest_recv")->thing = nullptr;
    object_free(receiver);
    // "showopenactions" makes the file when it is missing.
    t_project *q = load("Q.noxproj", folder("Q"));
    object_method(q, S("showopenactions"));
    EXPECT_TRUE(exists("Q/openactions.txt"));
}

// ---- items --------------------------------------------------------------------------------------------

TEST_F(ProjectItemsTest, ItemsAndTheirDependencies)
{
    short f = folder("Deps");
    folder("elsewhere");
    std::string elsewhere = root + "/elsewhere";
    // top depends on sub.noxpat, which is found in patchers, and on gone.wav, whose bootpath
    // folder elsewhere holds no such file.
    file("Deps/patchers/top.noxpat", patcher_with({{"sub.noxpat", "JSON", ""}, {"gone.wav", "WAVE", elsewhere}}));
    file("Deps/patchers/sub.noxpat", patcher_with({{"tab.txt", "TEXT", ""}}));
    file("Deps/patchers/second.noxpat", patcher_with({}));
    file("Deps/data/tab.txt");
    t_project *p = load("Deps.noxproj", f);
    ASSERT_NE(p, nullptr);
    // Listening starts before the adds, so their notifications end up in g_heard.
    listen(p);
    ASSERT_EQ(add(p, "Deps/patchers/top.noxpat"), 0);
    ASSERT_EQ(add(p, "Deps/patchers/second.noxpat"), 0);
    EXPECT_TRUE(item(p, "top.noxpat")->toplevel) << "the first patcher is top-level";
    EXPECT_FALSE(item(p, "second.noxpat")->toplevel);
    // Dependencies, recursively: sub, its tab.txt, and the missing file in its "bootpath" folder.
    ASSERT_NE(item(p, "sub.noxpat"), nullptr);
    ASSERT_NE(item(p, "tab.txt"), nullptr);
    t_dataspec *gone = item(p, "gone.wav");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->missing);
    EXPECT_EQ(gone->path, folder("elsewhere"));
    // sub has exactly one parent, top.
    EXPECT_EQ(item(p, "sub.noxpat")->parents, std::vector<t_dataspec *>{item(p, "top.noxpat")});
    EXPECT_NE(item(p, "tab.txt")->watcher, nullptr) << "dependencies are watched";

    // Adding a file an implicit item names makes it explicit, with no second entry.
    ASSERT_EQ(add(p, "Deps/patchers/sub.noxpat"), -1);
    EXPECT_TRUE(item(p, "sub.noxpat")->isexplicit);
    // The list holds top, second and sub, with no second entry for sub.
    EXPECT_EQ(names(p, PROJECT_CAT_PATCHERS).size(), 3u);
    // Removing the explicit sub keeps it as top's dependency; removing top then removes it.
    long c = -1;
    // The third argument receives the category index of the item found.
    nox_projects::find_item(p, "sub.noxpat", &c);
    // deleteitem takes a category name and an index, so sub's index is looked up in its list
    // first.
    for (size_t i = 0; i < p->state->items[(size_t)c].size(); ++i)
        if (p->state->items[(size_t)c][i] == item(p, "sub.noxpat"))
            object_method(p, S("deleteitem"), S("patchers"), (void *)(t_ptr_int)i);
    // sub stays as an implicit item because top still depends on it.
    ASSERT_NE(item(p, "sub.noxpat"), nullptr);
    EXPECT_FALSE(item(p, "sub.noxpat")->isexplicit);
    // Index 0 is top, the first patcher added. Removing it also removes sub, tab.txt and gone.wav,
    // which have no other parent; second.noxpat stays.
    object_method(p, S("deleteitem"), S("patchers"), (void *)0);
    EXPECT_EQ(item(p, "top.noxpat"), nullptr);
    EXPECT_EQ(item(p, "sub.noxpat"), nullptr);
    EXPECT_EQ(item(p, "tab.txt"), nullptr);
    EXPECT_EQ(item(p, "gone.wav"), nullptr);

    // `showdependencies` 0 removes every implicit item, 1 makes them again.
    ASSERT_EQ(add(p, "Deps/patchers/top.noxpat"), 0);
    ASSERT_NE(item(p, "tab.txt"), nullptr);
    object_attr_setlong(p, S("showdependencies"), 0);
    EXPECT_EQ(item(p, "sub.noxpat"), nullptr);
    EXPECT_EQ(item(p, "tab.txt"), nullptr);
    object_attr_setlong(p, S("showdependencies"), 1);
    EXPECT_NE(item(p, "tab.txt"), nullptr);
    // "delete tab.txt" is recorded while showdependencies goes to 0, and "add top.noxpat" is
    // recorded from an add.
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), "delete tab.txt"), g_heard.end());
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), "add top.noxpat"), g_heard.end());
}

// A dependency's "bootpath" folder counts only while its file is not found: it finds an item left
// missing by an earlier patcher, and it does not move an item the project's own search found.
TEST_F(ProjectItemsTest, ADependencysFolderCountsOnlyForAFileNotFound)
{
    short f = folder("Boot");
    folder("elsewhere");
    std::string elsewhere = root + "/elsewhere";
    file("elsewhere/late.wav");
    file("elsewhere/both.txt");
    file("Boot/data/both.txt");
    // a names late.wav with no folder. b names late.wav and both.txt with the folder elsewhere.
    file("Boot/patchers/a.noxpat", patcher_with({{"late.wav", "WAVE", ""}}));
    file("Boot/patchers/b.noxpat", patcher_with({{"late.wav", "WAVE", elsewhere}, {"both.txt", "TEXT", elsewhere}}));
    t_project *p = load("Boot.noxproj", f);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(add(p, "Boot/patchers/a.noxpat"), 0);
    ASSERT_NE(item(p, "late.wav"), nullptr);
    // late.wav exists only in elsewhere, and a gives no folder, so the item stays missing.
    EXPECT_TRUE(item(p, "late.wav")->missing) << "no folder named: nowhere to find it";
    ASSERT_EQ(add(p, "Boot/patchers/b.noxpat"), 0);
    t_dataspec *late = item(p, "late.wav");
    ASSERT_NE(late, nullptr);
    // b's bootpath finds the missing late.wav, and its path becomes elsewhere.
    EXPECT_FALSE(late->missing);
    EXPECT_EQ(late->path, folder("elsewhere"));
    t_dataspec *both = item(p, "both.txt");
    ASSERT_NE(both, nullptr);
    EXPECT_FALSE(both->missing);
    // both.txt is found in Boot/data, so the copy in elsewhere is ignored, path stays 0, and
    // located holds the folder that was found.
    EXPECT_EQ(both->path, 0) << "found by the project's own search, it keeps no stored folder";
    EXPECT_EQ(both->located, folder("Boot/data"));
}

TEST_F(ProjectItemsTest, RefusedFilesAddNothing)
{
    short f = folder("Ref");
    file("Ref/thing.kzf", "kz@c"); // a collective fits no category
    t_project *p = load("Ref.noxproj", f);
    ASSERT_NE(p, nullptr);
    // The method's pointer-sized result is -1 when the file is refused.
    EXPECT_EQ(object_method(p, S("add"), S("thing.kzf"), (void *)(t_ptr_int)f), (void *)-1);
    EXPECT_EQ(object_method(p, S("add"), S("x.txt"), (void *)(t_ptr_int)5), (void *)-1) << "a collective path";
    nox_test_console_clear();
    // project_add_file returns 0 for "..", posts an error, and leaves every category empty.
    EXPECT_EQ(project_add_file(p, S(".."), f, -1, nullptr), 0);
    EXPECT_TRUE(nox_test_console_contains("project: error adding dataspec for .. (invalid data type)"));
    for (auto &list : p->state->items)
        EXPECT_TRUE(list.empty());
}

TEST_F(ProjectItemsTest, RewritingAWatchedFileUpdatesItsDependencies)
{
    short f = folder("W");
    file("W/patchers/top.noxpat", patcher_with({{"one.txt", "TEXT", ""}}));
    file("W/data/one.txt");
    file("W/data/two.txt");
    t_project *p = load("W.noxproj", f);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(add(p, "W/patchers/top.noxpat"), 0);
    t_dataspec *one = item(p, "one.txt");
    ASSERT_NE(one, nullptr);
    // Items added by hand get a watcher when they are filed again; the test starts one.
    project_watch_dataspec(p, item(p, "top.noxpat"));
    // The watcher is kept untyped on the item, so it is cast to reach moddate.
    auto *w = reinterpret_cast<t_filewatcher *>(item(p, "top.noxpat")->watcher);
    ASSERT_NE(w, nullptr);
    listen(p);
    write("W/patchers/top.noxpat", patcher_with({{"two.txt", "TEXT", ""}}));
    w->moddate = 0; // the date seen is older than the file's
    // The update sees a newer file and re-reads top's dependency cache. one.txt loses its only
    // parent and goes, and two.txt is added.
    filewatcher_update(w);
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), "modified top.noxpat"), g_heard.end());
    EXPECT_EQ(item(p, "one.txt"), nullptr);
    EXPECT_NE(item(p, "two.txt"), nullptr);
}

TEST_F(ProjectItemsTest, OpeningAPatcherItem)
{
    // The probe class has to be registered before the patcher loads, so that its box can be made.
    probe_init();
    short f = folder("Op");
    file("Op/patchers/main.noxpat",
         R"({"patcher":{"boxes":[{"box":{"id":"obj-1","noxclass":"newobj","text":"projprobe","patching_rect":[0,0,60,20]}}],"lines":[]}})");
    file("Op/media/tune.wav");
    t_project *p = load("Op.noxproj", f);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(add(p, "Op/patchers/main.noxpat"), 0);
    ASSERT_EQ(add(p, "Op/media/tune.wav"), 0);
    t_dataspec *main = item(p, "main.noxpat");
    // Returns 1 when a patcher is opened. The probe was made once, while p was current.
    ASSERT_EQ(project_open_dataspec(p, main), 1);
    ASSERT_EQ(g_current.size(), 1u);
    EXPECT_EQ(g_current[0], (void *)p) << "the project is current while the patcher loads";
    ASSERT_NE(main->openpatcher, nullptr);
    // The opened patcher's project attribute points back at p, and opencount counts p's open
    // patchers.
    EXPECT_EQ(object_attr_getobj(main->openpatcher, S("project")), (void *)p);
    EXPECT_EQ(p->opencount, 1);
    // Opening it again brings it to front: no second load.
    EXPECT_EQ(project_open_dataspec(p, main), 1);
    EXPECT_EQ(g_current.size(), 1u);
    EXPECT_EQ(p->opencount, 1);
    EXPECT_EQ(project_open_dataspec(p, item(p, "tune.wav")), 0) << "a file of no patcher type stays shut";
    // Keep the project alive past its last patcher: the test frees it.
    p->window = listener_new();
    // Freeing the patcher clears openpatcher and takes opencount back to 0.
    object_free(main->openpatcher);
    EXPECT_EQ(main->openpatcher, nullptr);
    EXPECT_EQ(p->opencount, 0);
    object_free(p->window);
    // Set back to null so that freeing the project later does not touch the freed window object.
    p->window = nullptr;
}

TEST_F(ProjectItemsTest, FileUsageCopiesIntoTheCategoryFolder)
{
    short f = folder("U");
    file("outside/pic.png");
    file("outside/tune.wav");
    short outside = folder("outside");
    t_project *p = load("U.noxproj", f);
    ASSERT_NE(p, nullptr);
    object_method(p, S("addfile"), (void *)1, S("pic.png"), (void *)(t_ptr_int)outside); // flag 1: kept out
    EXPECT_FALSE(exists("U/media/pic.png"));
    // Four atoms, because addfiletype also takes a file type after the flag, name and path that
    // addfile takes.
    t_atom av[4];
    atom_setlong(av, 0);
    atom_setsym(av + 1, S("pic.png"));
    atom_setlong(av + 2, outside);
    // With flag 0 the file is copied into its category folder, U/media.
    object_method_typed(p, S("addfile"), 3, av, nullptr);
    EXPECT_TRUE(exists("U/media/pic.png"));
    atom_setsym(av + 1, S("tune.wav"));
    atom_setsym(av + 3, S("WAVE"));
    // av[0] is still 0 from before, so tune.wav is copied as well.
    object_method_typed(p, S("addfiletype"), 4, av, nullptr);
    EXPECT_TRUE(exists("U/media/tune.wav"));
    atom_setlong(av, 1);
    atom_setsym(av + 1, S("x.kzf"));
    // No category fits x.kzf, so no category folder is made.
    object_method_typed(p, S("addfile"), 3, av, nullptr); // no category: nothing
    EXPECT_FALSE(exists("U/other"));
}

TEST_F(ProjectItemsTest, DropsAndDrags)
{
    short f = folder("D");
    file("in/a.noxpat", patcher_with({}));
    file("in/b.wav");
    file("in/sub/c.txt");
    t_project *p = load("D.noxproj", f);
    ASSERT_NE(p, nullptr);
    // Builds a symbol atom holding the full path of a file under the scratch root.
    auto full = [this](const char *rel) {
        t_atom a;
        atom_setsym(&a, S((root + "/" + rel).c_str()));
        return a;
    };
    t_atom one[1] = {full("in/b.wav")};
    const struct {
        const char *category;
        long index;
        long answer;
    } candrop[] = {{"", -1, 1}, {"", 0, 0}, {"", 2, 1}, {"media", 0, 1}, {"patchers", 0, 0}};
    for (const auto &c : candrop)
        EXPECT_EQ((long)(t_ptr_int)object_method(p, S("candropfiles"), S(c.category), (void *)(t_ptr_int)c.index,
                                                 (void *)1, one),
                  c.answer)
            << c.category << " " << c.index;

    t_atom files[2] = {full("in/a.noxpat"), full("in/sub")};
    // Drops a patcher file and a folder at once. The answer is 1, and the folder's contents are
    // added.
    EXPECT_EQ(object_method(p, S("dropfiles"), S(""), (void *)-1, (void *)2, files), (void *)1);
    EXPECT_NE(item(p, "a.noxpat"), nullptr);
    EXPECT_NE(item(p, "c.txt"), nullptr) << "a dropped folder adds what it holds";

    // Drags, through the drag stand-in.
    nox_test_drag_install();
    t_symbol *name = nullptr, *role = nullptr;
    // Index 0 of patchers is a.noxpat, the only patcher. name and role are filled through the
    // pointers.
    EXPECT_EQ(object_method(p, S("getdragdescription"), S("patchers"), (void *)0, &name, &role), (void *)1);
    EXPECT_EQ(name, S("a.noxpat"));
    EXPECT_EQ(role, S("patcher"));
    // There is no patcher at index 7, so the answer is 0.
    EXPECT_EQ(object_method(p, S("getdragdescription"), S("patchers"), (void *)7, &name, &role), (void *)0);
    // A drag carrying b.wav with kind audiofile.
    TestDrag *drag = nox_test_drag_new({nox_test_dragitem_new((root + "/in/b.wav").c_str(), "audiofile")});
    t_object *d = nox_test_drag_object(drag);
    // media and the empty category accept the audio drag, and patchers refuses it.
    EXPECT_EQ(object_method(p, S("acceptsdrag"), S("media"), (void *)0, d), (void *)1);
    EXPECT_EQ(object_method(p, S("acceptsdrag"), S("patchers"), (void *)0, d), (void *)0);
    EXPECT_EQ(object_method(p, S("acceptsdrag"), S(""), (void *)0, d), (void *)1);
    // Dropping at index -1 in media adds b.wav.
    EXPECT_EQ(object_method(p, S("dragdrop"), S("media"), (void *)-1, d), (void *)1);
    EXPECT_NE(item(p, "b.wav"), nullptr);
    // Only the drag is freed here; TearDown uninstalls the drag double.
    nox_test_drag_free(drag);
}

} // namespace
