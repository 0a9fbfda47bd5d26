// The data tree and the dictionary view on the screen: a click on a branch's triangle through the
// window's peer opens it, and the sample box on a fixture folder and the dictionary window's sample
// dictionary match reference pictures in data/datatree/ (NOX_WRITE_REFERENCE_PICTURES=1 writes them).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/DataTreeComponent.h"
#include "jpatcherlib/components/DictionaryViewComponent.h"
#include "jpatcherlib/components/jdatatree.h"
#include "jpatcherlib/components/tests/holder_view.h"
#include "jpatcherlib/components/jdictview.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/components/tests/lookandfeel_pictures.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace datatree_gui_test {

using components_test::HostWindow;
using components_test::mouseAt;
using components_test::pump;

// Interns a C string as a kernel symbol so the calls below can be written with plain names.
t_symbol *S(const char *s) { return gensym(s); }

using components_test::held;
using components_test::holder_new;

// Each test gets a GUI session, a booted patcher kernel and the data tree and dictionary view
// classes. The scratch-folder base is used only by the test that builds a fixture folder.
class DataTreeGuiTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        // Runs before any kernel or class setup, so the class setup below happens only after the
        // display step.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        jdatatree_initclass();
        dictionaryview_initclass();
        // Starts the console empty so nothing from booting or class setup is left in it when a
        // test begins.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Drops the host window first, before the scratch folder is removed.
        window.reset();
        // Only the sample-box test calls make_root. The other tests leave root empty, so the
        // folder teardown is skipped for them.
        if (!root.empty())
            ScratchFolderTest::TearDown();
    }

    // Shows the component alone in a host window of its size.
    void host(juce::Component *c, int w, int h)
    {
        // Places the host window at screen point 100,100 and gives it the component's size, so the
        // component fills it from 0,0.
        window = std::make_unique<HostWindow>("datatree", juce::Rectangle<int>(100, 100, w, h));
        c->setBounds(0, 0, w, h);
        window->addAndMakeVisible(c);
        window->showActive();
        // Runs the message loop so the window can lay out and paint before the test clicks or
        // takes a snapshot.
        pump(50);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
};

TEST_F(DataTreeGuiTest, ClickOnTriangleThroughThePeerOpensTheBranch)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("a"), 1);
    t_dictionary *sub = dictionary_new();
    dictionary_appendlong(sub, S("c"), 3);
    dictionary_appenddictionary(d, S("sub"), reinterpret_cast<t_object *>(sub));
    auto view = std::make_unique<DictionaryViewComponent>(nullptr);
    view->regenerateTree(d);
    host(view.get(), 200, 120);
    // Keys keep their order, so row 1 is "sub", the only entry holding a dictionary and so the
    // only branch.
    juce::TreeViewItem *branch = view->root->getSubItem(1);
    ASSERT_NE(branch, nullptr);
    // Closes the branch first, so the click has an open state to change whatever state
    // regenerateTree left it in.
    branch->setOpen(false);
    pump(20);
    ASSERT_FALSE(branch->isOpen());
    // The triangle of the second row: x within the first indent, y in row 2 (20 to 40).
    const juce::Point<int> at = view->localPointToGlobal(juce::Point<int>(13, 30));
    // A move, a press and a release at one point, sent through the window's peer the way real
    // mouse events would arrive.
    mouseAt(window.get(), at, false);
    mouseAt(window.get(), at, true);
    mouseAt(window.get(), at, false);
    pump(20);
    EXPECT_TRUE(branch->isOpen());
    // The window and view go before d is freed, because the view's rows were built from d.
    window.reset();
    view.reset();
    object_free(d);
}

TEST_F(DataTreeGuiTest, SampleBoxOnFixtureFolderMatchesItsPicture)
{
    ASSERT_TRUE(make_root("/tmp/datatreegui-XXXXXX"));
    // The dot-name file and the subfolder give the box both a hidden entry and a branch to show.
    for (const char *f : {"child1", "child2", "child3", "root", ".hidden"})
        write(f, "x");
    mkdir((root + "/sub").c_str(), 0755);
    write("sub/inner", "x");
    char name[MAX_FILENAME_CHARS] = "";
    short folder = 0;
    // Turns the folder into a path id, with 0 meaning success. The default path is then pointed at
    // that folder for the box to list it.
    ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
    const short saved = path_getdefault();
    path_setdefault(folder, 0);
    t_jpatcher *patcher = nox_test_patcher_new();
    t_object *view = holder_new();
    t_object *box = reinterpret_cast<t_object *>(nox_test_box_new(patcher, "jdatatreetest", ""));
    ASSERT_NE(box, nullptr);
    object_method(box, S("newpatcherview"), view);
    // The holder took the component on newpatcherview. The test takes ownership here, so it can
    // host the component and delete it itself.
    std::unique_ptr<juce::Component> tree(held().release());
    ASSERT_NE(tree, nullptr);
    // Hides the root row so the picture holds only the folder's entries.
    object_method_long(box, S("showroot"), 0, nullptr);
    host(tree.get(), 200, 200);
    expect_data_picture(tree->createComponentSnapshot(tree->getLocalBounds()), "datatree", "sample_box");
    // The patcher view is released before the component and window are deleted.
    object_method(box, S("freepatcherview"), view);
    window.reset();
    tree.reset();
    object_free(box);
    object_free(view);
    object_free(patcher);
    if (saved < 0)
        path_setdefault(saved, 0);
}

TEST_F(DataTreeGuiTest, WindowSampleDictionaryMatchesItsPicture)
{
    // The box symbol names the class namespace. The window is built with no arguments, and its own
    // dictionary is what the view shows.
    auto *w = static_cast<t_dvwindow *>(object_new_typed(_sym_box, S("dvwindow"), 0, nullptr));
    ASSERT_NE(w, nullptr);
    auto view = std::make_unique<DictionaryViewComponent>(nullptr);
    view->regenerateTree(w->dictionary);
    host(view.get(), 600, 400);
    expect_data_picture(view->createComponentSnapshot(view->getLocalBounds()), "datatree", "dvwindow_sample");
    window.reset();
    view.reset();
    object_free(w);
}

} // namespace datatree_gui_test
