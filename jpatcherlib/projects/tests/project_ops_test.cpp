// Projects: the item and header menus and their results, the details text and the window layout,
// new projects (at a path, from the menu, from a patcher), device projects and their embedding,
// unpacking archives and the "#CX" relay.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/loader.h"
#include "core/formats/binbuf.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/shell/nox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "jpatcherlib/projects/dependencylist.h"
#include "jpatcherlib/projects/fileusage.h"
#include "jpatcherlib/projects/tests/project_ops_fixture.h"
#include "tests/support/model/param_fakehost.h"
#include "tests/support/model/search_folder.h"

using namespace projtest;

namespace
{

// The project's notifications, as "what name".
std::vector<std::string> g_opsheard;

// Records only the "add", "delete" and "modified" notifications into g_opsheard, each as "message
// name", in the order they arrive, so tests can compare the whole vector, as in {"modified
// g.wav"}. Every other message is ignored, and it always returns nullptr.
void *opsheard_notify(t_object *, t_symbol *, t_symbol *msg, t_object *, void *data)
{
    // The layout the notification data is read through. Only name is used; the long and the short
    // are there so the pointer is read with that layout.
    struct NamePath {
        const char *name;
        long zero;
        short path;
    };
    if (msg == S("add") || msg == S("delete") || msg == S("modified"))
        g_opsheard.push_back(std::string(msg->name) + " " + static_cast<NamePath *>(data)->name);
    return nullptr;
}

t_object *opslistener_new()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("projops_listener", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, nox_kernel_internal::as_method(opsheard_notify), "notify", atomtype_private, 0);
        class_register(S("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// A box class whose object declares one file through the file-usage protocol.
short g_usagefolder = 0;
// Constructor of the "projops_user" box class. Its objects are of the separate class
// "projops_user_obj", made once on the first call.
void *user_new(t_symbol *, long, t_atom *)
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("projops_user_obj", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        // The unary plus turns the captureless lambda into a plain function pointer for as_method.
        // g_usagefolder is read when fileusage runs, not when the object is made, so it must be
        // set before the project collects file usage.
        class_addmethod(c, nox_kernel_internal::as_method(+[](t_object *, void *buffer) {
                            fileusage_addfile(buffer, 0, S("pic.wav"), g_usagefolder);
                        }),
                        "fileusage", atomtype_private, 0);
        class_register(S("nobox"), c);
    }
    return object_alloc(c);
}

// The host's device class, as project_is_device knows it.
t_object *stageowner_new()
{
    // A class with no methods, made once. Tests store an instance under "##plugdevice##" on a
    // device patcher.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("stageowner", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(S("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// What the recent_add loader hook received, one "name TYPE" string per call.
std::vector<std::string> g_opsrecent;

// Adds to ProjectOpsTest a notification listener, capture of recent-file entries through the
// loader hooks, a default projects folder, and helpers that read and pick contextual-menu entries
// by dataspec.
class ProjectMenusTest : public ProjectOpsTest
{
  protected:
    // Made lazily by listen and shared by every project the test listens to; freed only after the
    // base teardown.
    t_object *listener = nullptr;
    // The loader hooks as they were before the test, restored in TearDown so later tests get them
    // back.
    t_loader_hooks saved{};
    void SetUp() override
    {
        ProjectOpsTest::SetUp();
        g_opsheard.clear();
        g_opsrecent.clear();
        // The current hooks are copied and only recent_add is replaced, so the other loader hooks
        // keep working.
        loader_gethooks(&saved);
        t_loader_hooks h = saved;
        h.recent_add = [](const char *name, short, uint32_t type, long) {
            // Unpacks the four-character type code high byte first. A type packed from
            // 'm','P','r','j' becomes "mPrj", which is what the new-project cases expect after the
            // name.
            char t[5] = {(char)(type >> 24), (char)(type >> 16), (char)(type >> 8), (char)type, 0};
            g_opsrecent.push_back(std::string(name) + " " + t);
        };
        loader_sethooks(&h);
    }
    void TearDown() override
    {
        loader_sethooks(&saved);
        ProjectOpsTest::TearDown();
        if (listener) object_free(listener);
    }
    void listen(t_project *p)
    {
        if (!listener) listener = opslistener_new();
        // Attaching under "nobox" routes the project's notifications to opsheard_notify.
        object_attach_byptr_register(listener, p, S("nobox"));
    }
    // The default projects folder, inside the scratch folder.
    short defaults()
    {
        // Makes "Def" in the scratch folder and sets it as the default projects folder. New
        // projects then land in Def/Projects, and the returned path id is what the tests pass as
        // the project folder.
        folder("Def");
        char text[MAX_PATH_CHARS];
        snprintf(text, sizeof text, "%s/Def", root.c_str());
        project_setdefaultpotentialpath(text, 0);
        return project_get_defaultpath(nullptr);
    }
    std::vector<std::string> menu(t_project *p, t_dataspec *spec)
    {
        // Both stay -1 when the spec is in no category.
        long c = -1, index = -1;
        // items holds one vector per category. The loop does not break, so it finds the category k
        // and the index i of the spec inside it.
        for (size_t k = 0; k < p->state->items.size(); ++k)
            for (size_t i = 0; i < p->state->items[k].size(); ++i)
                if (p->state->items[k][i] == spec) {
                    c = (long)k;
                    index = (long)i;
                }
        long count = 0;
        t_symbol **entries = nullptr;
        // The project fills count and an allocated array of symbols. The caller owns the array but
        // not the interned symbols.
        object_method(p, S("getcontextualmenu"), nox_projects::category_name(c), (void *)(t_ptr_int)index, &count,
                      &entries);
        std::vector<std::string> out;
        for (long i = 0; i < count; ++i)
            out.push_back(entries[i]->name);
        // Only the array is freed, and only when one was given.
        if (entries) sysmem_freeptr(entries);
        return out;
    }
    // Sends the entry number for the spec's category and index, and does nothing if the spec is in
    // no category. The numbers count positions in the menu list, with 0 for "Open".
    void choose(t_project *p, t_dataspec *spec, long entry)
    {
        for (size_t k = 0; k < p->state->items.size(); ++k)
            for (size_t i = 0; i < p->state->items[k].size(); ++i)
                if (p->state->items[k][i] == spec) {
                    object_method(p, S("contextualmenuresult"), nox_projects::category_name((long)k),
                                  (void *)(t_ptr_int)i, (void *)(t_ptr_int)entry);
                    return;
                }
    }
};

// ---- the item and header menus ------------------------------------------------------------------------

TEST_F(ProjectMenusTest, TheItemMenuFollowsTheItem)
{
    // global and slow keep the search-path state that nox_test_searchpath_leave needs at the end
    // of the test.
    short global = 0;
    long slow = 0;
    file("global/g.wav");
    file("global/both.wav");
    file("global/l.wav");
    ASSERT_TRUE(nox_test_searchpath_join(root + "/global", &global, &slow));
    // The project folder M holds its own copies of both.wav and l.wav, while g.wav exists only in
    // the global folder. Together with main and the missing gone.wav, this gives one item for each
    // menu case.
    short f = folder("M");
    file("M/patchers/main.noxpat", R"({"patcher":{"boxes":[],"lines":[]}})");
    file("M/media/both.wav");
    file("M/media/l.wav");
    t_project *p = load("M.noxproj", f);
    ASSERT_NE(p, nullptr);
    p->autoorganize = 0;
    t_dataspec *main = additem(p, "M/patchers/main.noxpat");
    t_dataspec *g = additem(p, "global/g.wav");
    t_dataspec *both = additem(p, "global/both.wav");
    t_dataspec *l = additem(p, "M/media/l.wav");
    // An item whose file does not exist. It is added directly, and project_add_dataspec answers 0
    // on success.
    t_dataspec *gone = project_create_dataspec(p, S("gone.wav"), nullptr, 1, 1, 0, 0);
    ASSERT_TRUE(main && g && both && l && gone);
    ASSERT_EQ(project_add_dataspec(p, gone), 0);
    // Rebuilt after every item is in and before any menu is read.
    project_searchpath_rebuild(p);
    using V = std::vector<std::string>;
    // Each case lists the full expected menu for one item, so a missing or extra entry fails too.
    struct {
        const char *what;
        t_dataspec *spec;
        V entries;
    } cases[] = {
        {"top-level local patcher", main,
         {"Open", "Reveal in Finder", "-", "Remove From Project", "Don't Open on Project Load", "(Use Global Version",
          "(Overwrite Project-Local Version", "Update Dependencies"}},
        {"global file, not in the project", g,
         {"Open", "Reveal in Finder", "-", "Remove From Project", "(Open on Project Load",
          "Create Project-Local Version", "(Overwrite Project-Local Version", "(Update Dependencies"}},
        {"global file with a local copy", both,
         {"Open", "Reveal in Finder", "-", "Remove From Project", "(Open on Project Load", "Use Project-Local Version",
          "Overwrite Project-Local Version", "(Update Dependencies"}},
        {"local file with a global copy", l,
         {"Open", "Reveal in Finder", "-", "Remove From Project", "(Open on Project Load", "Use Global Version",
          "(Overwrite Project-Local Version", "(Update Dependencies"}},
        {"missing file", gone, {"(Open", "(Reveal in Finder", "-", "Remove From Project"}},
    };
    // both.wav was added from the global folder, so it stays non-local even though a copy sits in
    // M/media. l.wav was added from the project folder and is local.
    EXPECT_EQ(g->local, 0);
    EXPECT_EQ(both->local, 0);
    EXPECT_EQ(l->local, 1);
    for (const auto &c : cases)
        EXPECT_EQ(menu(p, c.spec), c.entries) << c.what;
    // Clearing toplevel changes entry 4 from "Don't Open on Project Load" to "Open on Project
    // Load".
    main->toplevel = 0;
    EXPECT_EQ(menu(p, main)[4], "Open on Project Load");

    long count = 0;
    t_symbol **entries = nullptr;
    // The header menu for "media" has exactly two entries. Its array is freed here as well.
    object_method(p, S("getheadercontextualmenu"), S("media"), &count, &entries);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[0], S("Add Existing File..."));
    EXPECT_EQ(entries[1], S("Add New File..."));
    sysmem_freeptr(entries);
    nox_test_searchpath_leave(global, slow);
}

TEST_F(ProjectMenusTest, ItemMenuResults)
{
    short global = 0;
    long slow = 0;
    file("global/g.wav", "global g");
    file("global/h.wav", "global h");
    ASSERT_TRUE(nox_test_searchpath_join(root + "/global", &global, &slow));
    short f = folder("R");
    // Kept so the ".bak" copy made by entry 7 can be compared with it.
    const std::string original = R"({"patcher":{"boxes":[],"lines":[]}})";
    file("R/patchers/main.noxpat", original);
    t_project *p = load("R.noxproj", f);
    ASSERT_NE(p, nullptr);
    p->autoorganize = 0;
    listen(p);
    t_dataspec *main = additem(p, "R/patchers/main.noxpat");
    t_dataspec *g = additem(p, "global/g.wav");
    t_dataspec *h = additem(p, "global/h.wav");
    ASSERT_TRUE(main && g && h);
    ASSERT_EQ(g->local, 0);

    // 4: top-level on and off.
    ASSERT_EQ(main->toplevel, 1);
    // Entry 4 toggles toplevel, so two calls bring it back to 1.
    choose(p, main, 4);
    EXPECT_EQ(main->toplevel, 0);
    choose(p, main, 4);
    EXPECT_EQ(main->toplevel, 1);

    // 5: a global item becomes local, its file copied in; 6 copies the file in.
    g_opsheard.clear();
    // Entry 5 makes g local and copies its file into R/media. Exactly one "modified" notification
    // follows, because g_opsheard was cleared just before.
    choose(p, g, 5);
    EXPECT_EQ(g->local, 1);
    EXPECT_EQ(read("R/media/g.wav"), "global g");
    EXPECT_EQ(g_opsheard, std::vector<std::string>{"modified g.wav"});
    // Entry 6 also copies the file in. The item becomes local with path 0, and the global file is
    // left as it was.
    choose(p, h, 6);
    EXPECT_EQ(h->local, 1);
    EXPECT_EQ(h->path, 0);
    EXPECT_EQ(read("R/media/h.wav"), "global h");
    EXPECT_EQ(read("global/h.wav"), "global h") << "the global file stays";

    // 7: a ".bak" copy stays and the patcher is written again.
    choose(p, main, 7);
    EXPECT_EQ(read("R/patchers/main.bak.noxpat"), original);
    EXPECT_NE(read("R/patchers/main.noxpat"), original);
    EXPECT_NE(read("R/patchers/main.noxpat").find("\"patcher\""), std::string::npos);
    EXPECT_EQ(item(p, "main.noxpat"), main);

    // 1: the file's folder goes to the file manager as one argument.
    std::string bin = root + "/bin";
    mkdir(bin.c_str(), 0755);
    // A fake xdg-open, found first on PATH, writes its argument count and its first argument, each
    // on its own line, to opened.txt. PATH is restored right after the choice.
    write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + root + "/opened.txt'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    std::string oldpath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldpath).c_str(), 1);
    choose(p, h, 1);
    setenv("PATH", oldpath.c_str(), 1);
    // Waits up to 300 × 10 ms = 3 s, since the launched script writes on its own. The search for
    // '\n' starts at position 2, past the "1\n" of the count, so the loop stops once the folder
    // line is complete.
    for (int i = 0; i < 300 && read("opened.txt").find('\n', 2) == std::string::npos; i++)
        usleep(10000);
    // One argument: the folder of h, which is R/media since entry 6 copied the file there.
    EXPECT_EQ(read("opened.txt"), "1\n" + root + "/R/media\n");

    // 3: an explicit item goes.
    choose(p, h, 3);
    EXPECT_EQ(item(p, "h.wav"), nullptr);
    nox_test_searchpath_leave(global, slow);
}

TEST_F(ProjectMenusTest, HeaderActionsAddExistingAndNewFiles)
{
    short f = folder("H");
    file("outside/tune.wav");
    short outside = folder("outside");
    t_project *p = load("H.noxproj", f);
    ASSERT_NE(p, nullptr);
    p->autoorganize = 0;
    // The queued answer is consumed by the getfile hook and picks tune.wav in the folder
    // "outside". Header result 0 is "Add Existing File...".
    answers().push_back({false, "tune.wav", outside, 0});
    object_method(p, S("headercontextualmenuresult"), S("media"), (void *)0);
    EXPECT_NE(item(p, "tune.wav"), nullptr);

    // A new patcher: an empty patcher file, added and opened.
    short patchers = project_getpathforcategory(p, S("patchers"));
    // Header result 1 is "Add New File...". The save hook records the proposed name "New
    // File.noxpat", and the answer's JSON type makes an empty patcher file that is added and
    // opened.
    answers().push_back({false, "fresh.noxpat", patchers, NOX_FOURCC('J', 'S', 'O', 'N')});
    object_method(p, S("headercontextualmenuresult"), S("patchers"), (void *)1);
    EXPECT_EQ(proposed(), "New File.noxpat");
    EXPECT_NE(read("H/patchers/fresh.noxpat").find("\"patcher\""), std::string::npos);
    t_dataspec *fresh = item(p, "fresh.noxpat");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->openpatcher, nullptr) << "the new patcher is opened";
    // A new text file is made empty; a cancelled dialog adds nothing.
    short data = project_getpathforcategory(p, S("data"));
    // addnewfile goes through the same save dialog. A TEXT answer gives an empty file in H/data.
    answers().push_back({false, "notes.txt", data, NOX_FOURCC('T', 'E', 'X', 'T')});
    object_method(p, S("addnewfile"));
    EXPECT_TRUE(exists("H/data/notes.txt"));
    EXPECT_EQ(read("H/data/notes.txt"), "");
    EXPECT_NE(item(p, "notes.txt"), nullptr);
    // A cancelled answer makes getfile report failure, so addexistingfile adds nothing and media
    // still holds only tune.wav.
    answers().push_back({true});
    object_method(p, S("addexistingfile"));
    EXPECT_EQ(p->state->items[PROJECT_CAT_MEDIA].size(), 1u);
    p->window = opslistener_new(); // keeps the project alive while its patcher closes
    if (fresh->openpatcher) object_free(fresh->openpatcher);
    object_free(p->window);
    p->window = nullptr;
}

// ---- details and layout ------------------------------------------------------------------------------

TEST_F(ProjectMenusTest, DetailsTextAndParents)
{
    short f = folder("Dt");
    // The patcher's dependency_cache names dep.wav of type WAVE, so adding main brings dep.wav in
    // as an implicit item.
    file("Dt/patchers/main.noxpat",
         R"({"patcher":{"boxes":[],"lines":[],"dependency_cache":[{"name":"dep.wav","type":"WAVE"}]}})");
    file("Dt/media/dep.wav");
    t_project *p = load("Dt.noxproj", f);
    ASSERT_NE(p, nullptr);
    p->autoorganize = 0;
    // The details text reaches the Box through prepend2 and is captured in details_text.
    Box *details = box_new();
    p->state->details = &details->ob;
    // The '<' in the name is escaped by box_escapedtext and the '>' is not: "gone<1>.noxpat"
    // becomes "gone&lt;1>.noxpat".
    t_dataspec *gone = project_create_dataspec(p, S("gone<1>.noxpat"), S("patcher"), 1, 1, 1, 0);
    ASSERT_EQ(project_add_dataspec(p, gone), 0);
    // Index 0 of "patchers" is gone, the only patcher item at that moment.
    object_method(p, S("categoryitemselected"), S("patchers"), (void *)0);
    EXPECT_EQ(details_text(), "<b>gone&lt;1>.noxpat</b><br />Kind: <i>patcher</i><br />Path: <i><b>missing</b></i><br />"
                              "Is opened on project load<br />");
    t_dataspec *main = additem(p, "Dt/patchers/main.noxpat");
    // Found without additem, because it came in as an implicit dependency.
    t_dataspec *dep = item(p, "dep.wav");
    ASSERT_NE(dep, nullptr);
    object_method(p, S("categoryitemselected"), S("media"), (void *)0);
    EXPECT_NE(details_text().find("<i>Implicit</i> dependency [<showparents>show parent(s)</showparents>]<br />"),
              std::string::npos)
        << details_text();
    // "showparents" marks the items that depend on the selected dep.wav: main gets 1 and gone
    // stays 0.
    object_method(p, S("linkaction"), S("showparents"));
    EXPECT_EQ(main->mark, 1);
    EXPECT_EQ(gone->mark, 0);
    // Detached before the box is freed.
    p->state->details = nullptr;
    object_free(details);
}

TEST_F(ProjectMenusTest, TheWindowLaysOutTheDetailsPanel)
{
    t_project *p = load("L.noxproj", folder("L"));
    ASSERT_NE(p, nullptr);
    Box *window = box_new(), *view = box_new(), *bg = box_new(), *text = box_new();
    // A window 300 wide and 500 high.
    window->rect[2] = 300;
    window->rect[3] = 500;
    p->window = &window->ob;
    p->viewbox = &view->ob;
    p->state->detailsbg = &bg->ob;
    p->state->details = &text->ob;
    using R = std::vector<double>;
    auto rect = [](Box *b) { return R(b->patching_rect, b->patching_rect + 4); };
    // The first call shows the panel. The view shrinks to 300 × 380, the background starts at 382
    // and the text at 383, and both end at 502, since 382 + 120 = 383 + 119.
    object_method(p, S("showitemdetails"));
    EXPECT_EQ(p->detailsvisible, 1);
    EXPECT_EQ(rect(view), (R{0, 0, 300, 380}));
    EXPECT_EQ(rect(bg), (R{0, 382, 301, 120}));
    EXPECT_EQ(rect(text), (R{0, 383, 301, 119}));
    EXPECT_EQ(bg->hidden, 0);
    EXPECT_EQ(text->hidden, 0);
    // The second call hides the panel again. The view gets back the full 300 × 500, and both panel
    // boxes are marked hidden.
    object_method(p, S("showitemdetails"));
    EXPECT_EQ(rect(view), (R{0, 0, 300, 500}));
    EXPECT_EQ(bg->hidden, 1);
    EXPECT_EQ(text->hidden, 1);
    // All references are cleared before the boxes are freed.
    p->window = p->viewbox = p->state->detailsbg = p->state->details = nullptr;
    for (Box *b : {window, view, bg, text})
        object_free(b);
}

// ---- new projects ----------------------------------------------------------------------------------------

TEST_F(ProjectMenusTest, NewProjectsNeverTouchAFolderThatHoldsAnything)
{
    short def = defaults();
    ASSERT_NE(def, 0);
    // Busy holds a file, while Empty and Empty2 are empty folders.
    file("Def/Projects/Busy/keep.txt", "mine");
    folder("Def/Projects/Empty");
    folder("Def/Projects/Empty2");
    // Traced in order: Busy with replace 1 becomes Busy-1 because the folder holds keep.txt. Busy
    // again becomes Busy-2 because Busy-1 now exists. Empty with replace 1 reuses the empty
    // folder. Empty2 with replace 0 becomes Empty2-1 even though it is empty.
    struct {
        const char *given;
        long replace;
        const char *made;
        const char *warning; // "" for none
    } cases[] = {
        {"Fresh", 1, "Fresh", ""},
        {"Busy", 1, "Busy-1", "The project Busy already exists. Using the name Busy-1 instead"},
        {"Busy", 0, "Busy-2", "The project Busy already exists. Using the name Busy-2 instead"},
        {"Empty", 1, "Empty", ""},
        {"Empty2", 0, "Empty2-1", "The project Empty2 already exists. Using the name Empty2-1 instead"},
    };
    for (const auto &c : cases) {
        nox_test_console_clear();
        g_opsrecent.clear();
        t_project *p = project_newatpath(c.given, def, 1, c.replace);
        ASSERT_NE(p, nullptr) << c.given;
        // Kept in made with the other projects the test creates.
        made.push_back(p);
        EXPECT_EQ(std::string(project_getname(p)->name), c.made);
        EXPECT_TRUE(exists(std::string("Def/Projects/") + c.made));
        if (c.warning[0])
            EXPECT_TRUE(nox_test_console_contains(c.warning)) << c.given;
        else
            EXPECT_TRUE(nox_test_console_take().empty()) << c.given;
        // Each creation adds exactly one recent entry, the project file with type "mPrj".
        EXPECT_EQ(g_opsrecent, std::vector<std::string>{std::string(c.made) + ".noxproj mPrj"});
    }
    // The folder that held a file keeps exactly that file and its content.
    EXPECT_EQ(read("Def/Projects/Busy/keep.txt"), "mine");
    EXPECT_EQ(files("Def/Projects/Busy"), std::vector<std::string>{"keep.txt"});

    // From the menu: the dialog's name, or the chosen folder's own name when none is given.
    answers().push_back({false, "Menu", def, 0});
    t_project *m = project_newfrommenu();
    ASSERT_NE(m, nullptr);
    made.push_back(m);
    EXPECT_EQ(proposed(), "New Project");
    EXPECT_EQ(project_getname(m), S("Menu"));
    // An empty name takes the chosen folder's own name, "Chosen".
    answers().push_back({false, "", folder("Def/Projects/Chosen"), 0});
    t_project *n = project_newfrommenu();
    ASSERT_NE(n, nullptr);
    made.push_back(n);
    EXPECT_EQ(project_getname(n), S("Chosen"));
    // A cancelled dialog makes no project.
    answers().push_back({true});
    EXPECT_EQ(project_newfrommenu(), nullptr);
}

TEST_F(ProjectMenusTest, AProjectFromAPatcher)
{
    // Registered only once in the process, since the class stays registered across tests.
    static bool registered = false;
    if (!registered) {
        registered = true;
        class_register(S("box"), class_new("projops_user", nox_kernel_internal::as_method(user_new), nullptr,
                                           sizeof(t_object), nullptr, atomtype_gimme, 0));
    }
    short def = defaults();
    file("outside/pic.wav", "picture");
    // Set before the project is made, so the object declares outside/pic.wav.
    g_usagefolder = folder("outside");
    file("src/song.noxpat",
         R"({"patcher":{"boxes":[{"box":{"id":"obj-1","noxclass":"newobj","text":"projops_user","patching_rect":[0,0,60,20]}}],"lines":[]}})");
    // The loaded patcher holds one projops_user box, whose object declares pic.wav.
    auto *patcher = static_cast<t_object *>(fileload("song.noxpat", folder("src")));
    ASSERT_NE(patcher, nullptr);
    // Answers the dialog of project_newfrompatcher with the name FromP in the default folder.
    answers().push_back({false, "FromP", def, 0});
    t_project *p = project_newfrompatcher(patcher);
    ASSERT_NE(p, nullptr);
    made.push_back(p);
    // The patcher is saved under the project's name, and the file declared by the object is copied
    // into media.
    EXPECT_TRUE(exists("Def/Projects/FromP/patchers/FromP.noxpat"));
    EXPECT_EQ(read("Def/Projects/FromP/media/pic.wav"), "picture") << "the object's file was copied in";
    EXPECT_EQ(gensym("#CX")->thing, nullptr) << "\"#CX\" is unbound afterwards";
    t_dataspec *spec = item(p, "FromP.noxpat");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->toplevel, 1);
    ASSERT_NE(spec->openpatcher, nullptr);
    p->window = opslistener_new();
    object_free(spec->openpatcher);
    object_free(p->window);
    p->window = nullptr;
}

// ---- device projects -----------------------------------------------------------------------------------

TEST_F(ProjectMenusTest, DeviceProjectsLiveInTheirPatcher)
{
    // Before stage9 is bound nothing is made and no message is checked. With it bound, a patcher
    // without "##devicename##" gives the console message.
    param_fakehost_init();
    auto *dev = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(dev, nullptr);
    t_dictionary *d = dictionary_new();
    // Outside the host nothing is made.
    EXPECT_EQ(project_newfrompatcherdictionary(dev, d), nullptr);
    param_fakehost_bind_stage9(true);
    nox_test_console_clear();
    EXPECT_EQ(project_newfrompatcherdictionary(dev, d), nullptr);
    EXPECT_TRUE(nox_test_console_contains("device project: device patcher has no name!"));

    t_object *owner = stageowner_new();
    // The device name is stored as a symbol cast to an object pointer. The owner object is stored
    // with flags 1.
    object_obex_store(dev, S("##devicename##"), reinterpret_cast<t_object *>(S("Dev")));
    object_obex_storeflags(dev, S("##plugdevice##"), owner, 1);
    t_project *p = project_newfrompatcherdictionary(dev, d);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(project_getname(p), S("Dev"));
    EXPECT_EQ(project_is_device(p), 1);
    EXPECT_EQ(reinterpret_cast<t_jpatcher *>(dev)->p_project, reinterpret_cast<t_object *>(p));
    EXPECT_EQ(reinterpret_cast<t_jpatcher *>(dev)->p_ownsproject, 1);
    t_dataspec *spec = item(p, "Dev");
    ASSERT_NE(spec, nullptr);
    // The item has no path of its own; its patcher is the device patcher itself.
    EXPECT_EQ(spec->path, PROJECT_NOPATH);
    // Of the low three flag bits, exactly toplevel, explicit and local are set.
    EXPECT_EQ(dataspec_getflags(spec) & 7, DATASPEC_FLAG_TOPLEVEL | DATASPEC_FLAG_EXPLICIT | DATASPEC_FLAG_LOCAL);
    EXPECT_EQ(spec->openpatcher, dev);
    // The device patcher counts as the project's one open patcher. Its menu has only "Open".
    EXPECT_EQ(p->opencount, 1);
    EXPECT_EQ(menu(p, spec), std::vector<std::string>{"Open"});

    // Saved with the device and read again under the host, the patcher gets its project back.
    short f = folder("Devs");
    // The saved device patcher carries a "project" entry.
    ASSERT_EQ(jpatcher_saveto(reinterpret_cast<t_jpatcher *>(dev), nullptr, "dev.noxpat", f, 0), NOX_ERR_NONE);
    EXPECT_NE(read("Devs/dev.noxpat").find("\"project\""), std::string::npos);
    // A prototype with the same two keys is handed over through the thing of
    // "##nextobexprototype##". Loading consumes it and clears the symbol, as checked next.
    t_hashtab *proto = hashtab_new(0);
    hashtab_flags(proto, HASHTAB_FLAG_KEEP);
    hashtab_store(proto, S("##devicename##"), reinterpret_cast<t_object *>(S("Dev")));
    hashtab_store(proto, S("##plugdevice##"), owner);
    gensym("##nextobexprototype##")->thing = reinterpret_cast<t_object *>(proto);
    auto *again = static_cast<t_object *>(fileload("dev.noxpat", f));
    EXPECT_EQ(gensym("##nextobexprototype##")->thing, nullptr);
    ASSERT_NE(again, nullptr);
    auto *q = reinterpret_cast<t_project *>(reinterpret_cast<t_jpatcher *>(again)->p_project);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(project_getname(q), S("Dev"));
    EXPECT_EQ(project_is_device(q), 1);
    object_free(again);
    object_free(dev); // frees the project it owns
    object_free(proto);
    param_fakehost_bind_stage9(false);
    object_free(owner);
    object_free(d);
}

TEST_F(ProjectMenusTest, FreezingADeviceRewritesItsHeader)
{
    param_fakehost_init();
    param_fakehost_bind_stage9(true);
    auto *dev = static_cast<t_jpatcher *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(dev, nullptr);
    t_object *owner = stageowner_new();
    object_obex_store(&dev->p_ob, S("##devicename##"), reinterpret_cast<t_object *>(S("Dev")));
    object_obex_storeflags(&dev->p_ob, S("##plugdevice##"), owner, 1);
    // The file starts with 12 bytes: "ampf", a little-endian 4 and "aaaa". Then comes the 8-byte
    // "ptch" tag with a 3, matching the three bytes "old" that follow.
    const std::string header = std::string("ampf\x04\0\0\0aaaa", 12) + std::string("ptch\x03\0\0\0", 8);
    file("Dv/dev.akzd", header + "old");
    dev->p_vol = folder("Dv");
    dev->p_filename = S("dev.akzd");
    t_project *p = project_newfromdevice("Dev", &dev->p_ob);
    ASSERT_NE(p, nullptr);
    short out = folder("out");
    ASSERT_EQ(project_freezedevice_and_ziptofile(p, "frozen.akzd", out, "snap.zip"), 0);
    ASSERT_EQ(ziplog().calls.size(), 1u);
    const std::string call = ziplog().calls[0];
    // Skips the 7 characters of "noxzip " and takes the source path up to the next space.
    const std::string source = call.substr(7, call.find(' ', 7) - 7);
    EXPECT_EQ(call.substr(call.find(' ', 7) + 1), root + "/out/snap.zip");
    std::ifstream in(source, std::ios::binary);
    std::string frozen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(frozen.size(), 20u);
    // The first 16 bytes are the 12-byte ampf chunk plus the "ptch" tag.
    EXPECT_EQ(frozen.substr(0, 16), header.substr(0, 16)) << "the chunks before the patcher are kept";
    const auto *len = reinterpret_cast<const unsigned char *>(frozen.data() + 16);
    // Bytes 16 to 19, read low byte first, give the length of the rest. For example, a 1020-byte
    // frozen file must state 1000.
    EXPECT_EQ((size_t)(len[0] | len[1] << 8 | len[2] << 16 | len[3] << 24), frozen.size() - 20);
    EXPECT_NE(frozen.find("\"patcher\"", 20), std::string::npos) << "the patcher follows as its text";
    // The frozen file is removed so the failing cases below start without it.
    remove(source.c_str());
    // A device file without a patcher chunk in its first 128 bytes, or none at all, fails.
    file("Dv/dev.akzd", std::string("ampf\xff\0\0\0", 8) + std::string(300, 'a'));
    EXPECT_NE(project_freezedevice_and_ziptofile(p, "frozen.akzd", out, "snap.zip"), 0);
    // With no device file at all the call fails as well.
    remove((root + "/Dv/dev.akzd").c_str());
    EXPECT_NE(project_freezedevice_and_ziptofile(p, "frozen.akzd", out, "snap.zip"), 0);
    object_free(dev);
    param_fakehost_bind_stage9(false);
    object_free(owner);
}

// ---- archives and the relay ----------------------------------------------------------------------------

TEST_F(ProjectMenusTest, UnpackingOpensTheProjectOnlyWhenAsked)
{
    short def = defaults();
    ASSERT_NE(def, 0);
    file("in/Unz.noxzip", "zip");
    short in = folder("in");
    t_object *nox = nox_get();
    ASSERT_NE(nox, nullptr);
    ziplog().unpacks = "Unz";
    t_project *p = project_unpack("Unz.noxzip", in);
    ASSERT_NE(p, nullptr);
    made.push_back(p);
    EXPECT_EQ(project_getname(p), S("Unz"));
    // The archive is unpacked into Def/Projects under the default folder.
    EXPECT_EQ(ziplog().calls,
              std::vector<std::string>{"unnoxzip " + root + "/in/Unz.noxzip " + root + "/Def/Projects"});
    // With opennoxzip at 0 the archive is still unpacked but no project is returned. The attribute
    // is set back to 1 afterwards.
    object_attr_setlong(nox, S("opennoxzip"), 0);
    ziplog().unpacks = "Unz2";
    EXPECT_EQ(project_unpack("Unz.noxzip", in), nullptr);
    EXPECT_TRUE(exists("Def/Projects/Unz2/Unz2.noxproj")) << "unpacked, not opened";
    object_attr_setlong(nox, S("opennoxzip"), 1);
    // A failed unpack, and no archive object at all.
    ziplog().unpacks = "";
    nox_test_console_clear();
    EXPECT_EQ(project_unpack("Unz.noxzip", in), nullptr);
    EXPECT_TRUE(nox_test_console_contains("project: could not unpack Unz.noxzip"));
    // With missing set, zip_new makes no object, which gives "no archive support".
    ziplog().missing = true;
    EXPECT_EQ(project_unpack("Unz.noxzip", in), nullptr);
    EXPECT_TRUE(nox_test_console_contains("no archive support"));
    // The loaders know ".noxzip" as a project archive.
    ziplog() = ZipLog{};
    ziplog().unpacks = "Dropped";
    // Dropping the ".noxzip" file makes one unpack call. The resulting project is then found by
    // name among the loaded projects.
    dropload("Unz.noxzip", in);
    ASSERT_EQ(ziplog().calls.size(), 1u);
    t_project *dropped = nullptr;
    for (t_project *l : nox_projects::loaded())
        if (project_getname(l) == S("Dropped")) dropped = l;
    ASSERT_NE(dropped, nullptr);
    made.push_back(dropped);
}

TEST_F(ProjectMenusTest, TheRelayFillsADependencyList)
{
    auto *patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    t_dependencylist *list = dependencylist_new(patcher);
    ASSERT_NE(list, nullptr);
    file("stuff/pic.wav");
    short stuff = folder("stuff");
    // The binbuf is filled through the file-usage protocol with pic.wav in "stuff" and a folder
    // entry.
    t_binbuf *text = binbuf_new();
    fileusage_addfile(text, 0, S("pic.wav"), stuff);
    fileusage_makefolder(text, S("ignored"));
    t_project *p = load("Rl.noxproj", folder("Rl"));
    // The binding of "#CX" is compared before and after the copy, which must leave it as it found
    // it.
    t_object *before = gensym("#CX")->thing;
    project_copyobjectfiles(p, list, text);
    EXPECT_EQ(gensym("#CX")->thing, before);
    // The file declared in the binbuf ends up in the dependency list.
    EXPECT_NE(dependencylist_getnamed(list, S("pic.wav"), nullptr, 0), nullptr);
    object_free(text);
    object_free(list);
    object_free(patcher);
}

} // namespace
