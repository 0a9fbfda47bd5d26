// A patcher opened from the Extras menu keeps its window out of the window list: its first view
// gets "listwindow" 0. The window already showing the file stands in for a load.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/files/loader.h"
#include "core/files/path_internal.h"
#include "core/files/tests/files_fixture.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/extras.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// The object the window hook hands back. It is a file-level global because the hook is a lambda
// with no capture, turned into a plain function pointer, so it cannot reach p itself.
t_object *g_shown = nullptr;

class ExtrasWindowTest : public FilesTest {
protected:
    // Makes a temporary app folder holding one Extras file, an empty patcher, before the app
    // folder and path preferences are set. The enumeration below then finds exactly that one file.
    void SetUp() override
    {
        FilesTest::SetUp();
        nox_test_boot_patcher();
        nox_test_patcherview_init();
        mkdirs("app/extras");
        std::ofstream(root + "/app/extras/Tool.noxpat") << "{ \"patcher\" : { } }\n";
        path_setappfolder_internal((root + "/app").c_str());
        path_initprefs();
    }
    void TearDown() override
    {
        loader_sethooks(nullptr);
        path_setappfolder_internal(nullptr);
        FilesTest::TearDown();
    }
};

TEST_F(ExtrasWindowTest, ExtrasPatcherLeavesTheWindowList)
{
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    t_atom arg;
    atom_setobj(&arg, p);
    auto *view = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 1, &arg));
    ASSERT_NE(view, nullptr);
    // A new view starts in the window list. The later check for 0 then shows that the Extras
    // command changed it, not the view's default.
    ASSERT_EQ(object_attr_getlong(view, gensym("listwindow")), 1);
    g_shown = &p->p_ob;
    t_loader_hooks hooks{};
    // The hook returns p whatever name it is asked for. The loader therefore treats the file as
    // already showing, and extras_fromcmd hands back p instead of loading.
    hooks.findwindow = [](const char *) -> t_object * { return g_shown; };
    loader_sethooks(&hooks);

    t_jcommand *c = jcommand_new(gensym("extrawindowtest"), gensym("extrawindowtest"), gensym("nox"), nullptr,
                                 nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0, nullptr);
    t_jmenu *m = jmenu_new(gensym("extraswindowmenu"), gensym("extraswindowmenu"), gensym(""), nullptr, nullptr,
                           nullptr, nullptr, nullptr, 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(m, nullptr);
    // One file in app/extras gives one menu item. Its id is the command value extras_fromcmd
    // takes.
    extras_enumerate(m, c);
    ASSERT_EQ(linklist_getsize(m->m_items), 1);
    t_atom_long id = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, 0))->i_id;

    EXPECT_EQ(extras_fromcmd(id), static_cast<void *>(p));
    EXPECT_EQ(object_attr_getlong(view, gensym("listwindow")), 0);

    loader_sethooks(nullptr);
    object_free(view);
    object_free(p);
}

} // namespace
