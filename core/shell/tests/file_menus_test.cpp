// The Extras, templates, clippings and preference-editor menus, on a small install tree: the
// application folder "app" and one package "Alpha".
#include <string.h>

#include <algorithm>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/loader.h"
#include "core/files/path_internal.h"
#include "core/files/searchpath.h"
#include "core/files/tests/files_fixture.h"
#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/scheduler.h"
#include "core/shell/extras.h"
#include "core/shell/jcommand.h"
#include "core/shell/jm.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox.h"
#include "core/shell/tests/menu_texts.h"

using nox_shell_test::menu_texts;

namespace {

// The window already showing a file, and the names asked for.
t_object *g_open = nullptr;
// Full paths handed to the findwindow hook, in the order they were asked for.
std::vector<std::string> g_asked;
// Counts "vis" calls, meaning how often an already open window was brought forward.
long g_vis = 0;
// The "vis" method of the window class.
void *stand_vis(t_object *) { ++g_vis; return nullptr; }

// Builds an install tree with the application folder "app" and the package "Alpha", and makes
// every file look as if it were already open.
class FileMenusTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // Folders that the extras, templates, clippings and preference-editor menus list,
        // including a templates subfolder and the package's own folders.
        for (const char *d : {"app/extras", "app/templates/sub", "app/clippings", "app/preference-editors",
                              "app/patches/extras", "pkgs/Alpha/templates", "pkgs/Alpha/extras"})
            mkdirs(d);
        // Each file holds a minimal patcher dictionary.
        for (const char *f : {"app/extras/Tool.noxpat", "app/patches/extras/Guide.noxpat",
                              "pkgs/Alpha/extras/Meter.noxpat", "app/templates/Blank.noxpat",
                              "app/templates/sub/Deep.noxpat", "pkgs/Alpha/templates/Alpha Page.noxpat",
                              "app/clippings/Clip.noxpat", "app/preference-editors/x.noxpat",
                              "app/preference-editors/Audio Status.noxpat"})
            std::ofstream(root + "/" + f) << "{ \"patcher\" : { } }\n";
        // packages.txt names the package root, so "pkgs/Alpha" joins the search.
        std::ofstream(root + "/app/packages.txt") << root + "/pkgs;\n";
        path_setappfolder_internal((root + "/app").c_str());
        path_initprefs();
        // The menus keep what their first listing found: each test lists its own folders.
        extras_reset_internal();
        static t_noxclass *c = nullptr;
        if (!c) {
            c = class_new("filemenustestpatcher", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_addmethod(c, reinterpret_cast<method>(stand_vis), "vis", 0);
            class_register(gensym("nobox"), c);
        }
        g_open = static_cast<t_object *>(object_alloc(c));
        g_asked.clear();
        g_vis = 0;
        // findwindow returns g_open for every path, so opening a file brings up that window
        // through "vis" instead of loading the file.
        t_loader_hooks hooks{};
        hooks.findwindow = [](const char *full) -> t_object * {
            g_asked.push_back(full);
            return g_open;
        };
        loader_sethooks(&hooks);
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // The hooks are cleared before g_open is freed, so nothing can return the freed object.
        loader_sethooks(nullptr);
        object_free(g_open);
        extras_reset_internal();
        path_setappfolder_internal(nullptr);
        FilesTest::TearDown();
    }
    // Commands are looked up by name first, because they outlive a single test.
    static t_jcommand *command(const char *name)
    {
        if (t_jcommand *c = jcommand_lookup(gensym(name)))
            return c;
        return jcommand_new(gensym(name), gensym(name), gensym("nox"), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                            0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    }
    // Menus are looked up by id in the same way.
    static t_jmenu *menu(const char *id)
    {
        if (t_jmenu *m = jmenu_lookup(gensym(id)))
            return m;
        return jmenu_new(gensym(id), gensym(id), gensym(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                         nullptr);
    }
    // Entry ids in menu order, which are the ids that the fromcmd functions take.
    static std::vector<t_atom_long> ids(t_jmenu *m)
    {
        std::vector<t_atom_long> out;
        for (long i = 0; i < linklist_getsize(m->m_items); i++)
            out.push_back(static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i))->i_id);
        return out;
    }
};

TEST_F(FileMenusTest, ExtrasListOncePerListingAndOpenOneCopy)
{
    // The translation decides the default folder.
    t_object *nox = nox_get();
    ASSERT_NE(nox, nullptr);
    short patches = 0, inpatches = 0, plain = 0;
    // Two candidate folders: "extras" under the system "patches" folder, and "extras" found on the
    // search path.
    ASSERT_EQ(path_sysnameinpath("patches", &patches), 0);
    ASSERT_EQ(path_getpath(patches, "extras", &inpatches), 0);
    ASSERT_EQ(nameinpath("extras", &plain), 0);
    // The "translation" preference exists once preferences have started; without it the search
    // path's "extras" is the default.
    if (object_attr_get(nox, gensym("translation"))) {
        t_symbol *saved = object_attr_getsym(nox, gensym("translation"));
        object_attr_setsym(nox, gensym("translation"), gensym("English (en)"));
        // An English translation selects patches/extras, and any other translation selects the
        // search-path folder.
        EXPECT_EQ(extras_initdefault(), inpatches);
        object_attr_setsym(nox, gensym("translation"), gensym("Francais (fr)"));
        EXPECT_EQ(extras_initdefault(), plain);
        // Restores the translation so later tests see the original value, with "" when none was
        // set.
        object_attr_setsym(nox, gensym("translation"), saved ? saved : gensym(""));
    } else {
        EXPECT_EQ(extras_initdefault(), plain);
    }

    t_jmenu *m = menu("extrasmenu");
    t_jcommand *c = command("extra");
    extras_enumerate(m, c);
    std::vector<std::string> first = menu_texts(m);
    std::vector<t_atom_long> first_ids = ids(m);
    // Listing again gives the same texts. The ids of both listings are kept to check that each id
    // still opens a file.
    extras_enumerate(m, c);
    EXPECT_EQ(menu_texts(m), first);
    std::vector<t_atom_long> second_ids = ids(m);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(std::find(first.begin(), first.end(), "Meter"), first.end());
    ASSERT_EQ(first_ids.size(), second_ids.size());
    // The ids at the same position in both listings must ask for the same path, since they name
    // the same file.
    for (size_t i = 0; i < first_ids.size(); i++) {
        g_asked.clear();
        EXPECT_EQ(extras_fromcmd(first_ids[i]), g_open);
        std::vector<std::string> a = g_asked;
        g_asked.clear();
        EXPECT_EQ(extras_fromcmd(second_ids[i]), g_open);
        EXPECT_EQ(g_asked, a) << first[i]; // both ids name the same file
    }
    // Two opens per entry, all through "vis".
    EXPECT_EQ(g_vis, static_cast<long>(2 * first_ids.size())); // brought up, never loaded again
    // An id from neither listing opens nothing.
    EXPECT_EQ(extras_fromcmd(-12345), nullptr);
}

TEST_F(FileMenusTest, TemplatesAndClippingsListEveryFolder)
{
    t_jmenu *m = menu("templatesmenu");
    t_jcommand *c = command("template");
    templates_enumerate(m, c);
    std::vector<std::string> t = menu_texts(m);
    EXPECT_NE(std::find(t.begin(), t.end(), "Blank"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "Alpha Page"), t.end()); // the second folder is appended
    EXPECT_NE(std::find(t.begin(), t.end(), "sub"), t.end());        // subfolders as submenus
    templates_enumerate(m, c);
    // A second listing replaces the entries instead of appending to them.
    EXPECT_EQ(menu_texts(m), t); // listed again, not doubled

    uint32_t type = 0;
    char name[512] = "";
    short folder = 0;
    // Finds the file by name without opening it: g_asked stays empty.
    EXPECT_EQ(templates_fromname("Blank.noxpat", &type, name, &folder), 0);
    EXPECT_STREQ(name, "Blank.noxpat");
    EXPECT_TRUE(g_asked.empty()); // nothing opened
    EXPECT_EQ(templates_load(), 0);

    t_jmenu *cm = menu("clippingsmenu");
    clippings_enumerate(cm, command("clipping"));
    EXPECT_EQ(menu_texts(cm), std::vector<std::string>{"Clip"});
    // The clippings listing keeps its file table in the thing of this symbol, and a lookup by file
    // name finds the entry there.
    auto *table = reinterpret_cast<t_hashtab *>(gensym("__clippings_hashtab__")->thing);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(jmenu_enumerate_getfilebyname(table, "Clip.noxpat", &type, name, &folder, nullptr), 0);
}

// The templates folders are watched from their first listing: a file added on disk relists every
// menu showing the command, with new entry ids. The watcher reports about a second after the change,
// on the main-thread scheduler, which the test runs on while it waits in real time.
TEST_F(FileMenusTest, TemplatesRelistWhenAWatchedFolderChanges)
{
    // The lister's "fill" method lists the templates into the menu it is given, which is how the
    // command gets relisted.
    static t_noxclass *lister = nullptr;
    if (!lister) {
        lister = class_new("filemenustestlister", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(lister,
                        nox_kernel_internal::as_method(+[](t_object *, t_jmenu *m, t_jcommand *c) { templates_enumerate(m, c); }),
                        "fill", atomtype_private, 0);
        class_register(gensym("nobox"), lister);
    }
    auto *target = static_cast<t_object *>(object_alloc(lister));
    // Binds the command's target name to the lister object.
    gensym("filemenustemplates")->thing = target;
    t_jcommand *c = jcommand_new(gensym("templatewatch"), gensym("templatewatch"), gensym("filemenustemplates"),
                                 gensym("filemenustemplates"), gensym("fill"), nullptr, nullptr, nullptr, 0, 0, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(c, nullptr);
    t_jmenu *m = menu("watchedtemplates");
    // Adding the command lists the templates, so "before" already contains "Blank".
    jmenu_add(m, c);
    std::vector<std::string> before = menu_texts(m);
    ASSERT_NE(std::find(before.begin(), before.end(), "Blank"), before.end());
    std::vector<t_atom_long> old_ids = ids(m);

    std::ofstream(root + "/app/templates/Fresh.noxpat") << "{ \"patcher\" : { } }\n";
    // The main-thread scheduler, on which the watcher reports.
    t_scheduler *ms = scheduler_getglobal(1);
    double now = 0;
    scheduler_gettime(ms, &now);
    bool relisted = false;
    // At most 250 rounds of 20 ms, about five seconds of real time. Each round advances scheduler
    // time by 100 ms and runs it.
    for (int i = 0; i < 250 && !relisted; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now += 100;
        scheduler_run(ms, now);
        std::vector<std::string> t = menu_texts(m);
        relisted = std::find(t.begin(), t.end(), "Fresh") != t.end();
    }
    ASSERT_TRUE(relisted) << "the menu was not relisted after a file was added";
    std::vector<std::string> after = menu_texts(m);
    // Exactly one entry more: the new file, with nothing doubled.
    EXPECT_EQ(after.size(), before.size() + 1);
    // Entries with id 0 are skipped. Every other id must be new compared with the first listing.
    for (t_atom_long id : ids(m))
        if (id) {
            EXPECT_EQ(std::find(old_ids.begin(), old_ids.end(), id), old_ids.end()) << id;
        }
    gensym("filemenustemplates")->thing = nullptr;
    object_free(target);
}

TEST_F(FileMenusTest, PreferenceEditorsShowNamesWithEllipsis)
{
    t_jmenu *m = menu("editorsmenu");
    t_jcommand *c = command("editor");
    // The command is passed as an object, and only "x" is expected to be listed.
    prefeditors_enumerate(m, reinterpret_cast<t_object *>(c));
    EXPECT_EQ(menu_texts(m), std::vector<std::string>{"x..."});
    std::vector<t_atom_long> i = ids(m);
    ASSERT_EQ(i.size(), 1u);
    nox_test_console_clear();
    // Opening the editor brings up the window, and the console logs the id in hex.
    EXPECT_EQ(prefeditors_fromcmd(i[0]), g_open);
    EXPECT_EQ(g_vis, 1);
    char want[64];
    snprintf(want, sizeof want, "prefeditors_fromcmd cmd %lx", static_cast<unsigned long>(i[0]));
    EXPECT_TRUE(nox_test_console_contains(want));
}

// A menu choice reaches "extra" and "editor" of nox as the entry's text, its id and its extra
// value: the id is the second atom.
TEST_F(FileMenusTest, ChoosingAnExtrasOrEditorEntryThroughNoxOpensIt)
{
    t_object *nox = gensym("nox")->thing;
    ASSERT_NE(nox, nullptr);
    t_jmenu *m = menu("extrasmenu");
    extras_enumerate(m, command("extra"));
    std::vector<t_atom_long> extras = ids(m);
    ASSERT_FALSE(extras.empty());
    // The choice is passed as three atoms: the entry text, the entry id and an extra value.
    t_atom choice[3];
    atom_setsym(choice, gensym(menu_texts(m)[0].c_str()));
    atom_setlong(choice + 1, extras[0]);
    atom_setlong(choice + 2, 0);
    t_atom rv;
    // The opened window comes back as the return atom.
    EXPECT_EQ(object_method_typed(nox, gensym("extra"), 3, choice, &rv), NOX_ERR_NONE);
    EXPECT_EQ(atom_getobj(&rv), g_open);
    EXPECT_EQ(g_vis, 1);
    // Without a numeric second atom nothing opens.
    atom_setsym(choice + 1, gensym("nonumber"));
    EXPECT_EQ(object_method_typed(nox, gensym("extra"), 3, choice, &rv), NOX_ERR_NONE);
    EXPECT_EQ(atom_getobj(&rv), nullptr);
    EXPECT_EQ(g_vis, 1);

    t_jmenu *em = menu("editorsmenu");
    prefeditors_enumerate(em, reinterpret_cast<t_object *>(command("editor")));
    ASSERT_EQ(ids(em).size(), 1u);
    atom_setsym(choice, gensym("x..."));
    atom_setlong(choice + 1, ids(em)[0]);
    // The editor entry is chosen the same way and brings up the window a second time.
    object_method_typed(nox, gensym("editor"), 3, choice, nullptr);
    EXPECT_EQ(g_vis, 2);
}

TEST_F(FileMenusTest, UseSearchPathAddsTheApplicationFolderOnlyWhenOn)
{
    // Counts the entries in the search list.
    auto count = [] {
        long n = 0;
        for (t_pathlink *e = *path_getsearchlist(); e; e = e->next)
            ++n;
        return n;
    };
    // The app folder is removed first, so only the option can add it back.
    path_removepath(path_getapppath());
    long before = count();
    ASSERT_FALSE(listed("app"));
    t_atom av[2];
    atom_setsym(av, gensym("usesearchpath"));
    atom_setlong(av + 1, 0);
    // With usesearchpath off, the list does not grow.
    typedmess(gensym("nox")->thing, gensym("setoption"), 2, av);
    EXPECT_EQ(count(), before);
    atom_setlong(av + 1, 1);
    // Turning the option on adds the application folder together with its subfolders.
    typedmess(gensym("nox")->thing, gensym("setoption"), 2, av);
    EXPECT_TRUE(listed("app"));
    EXPECT_TRUE(listed("app/templates/sub")); // with its subfolders
}

} // namespace
