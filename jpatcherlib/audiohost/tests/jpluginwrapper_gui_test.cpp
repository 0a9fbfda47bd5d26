// The plug-in editor window under an X server: where it opens, raising and moving it, the window
// rectangle, and the ways it closes.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <stdlib.h>

#include "core/files/path.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "jpatcherlib/audiohost/jpluginwrapper.h"
#include "jpatcherlib/audiohost/tests/testplugin.h"
#include "tests/support/display_guard.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

// Each test writes a test-plugin file into a fresh scratch folder and opens it as a VST through
// the wrapper; tests are skipped when no display can be opened.
class PluginEditorWindow : public ScratchFolderTest
{
  protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        // The template's trailing Xs make each run use a new folder.
        ASSERT_TRUE(make_root("/tmp/noxplugwin-XXXXXX"));
        short path = 0;
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(root.c_str(), &path, name), 0);
        jpluginwrapper_initclass();
        testplugin_register();
        ASSERT_TRUE(testplugin_writefile(root + "/one.txt", {"Tester 1234"}));
        // The plug-in file is found through the path id of the scratch folder obtained above.
        x = jpluginwrapper_new(gensym("VST"), "one.txt", path, nullptr, "", 0);
        ASSERT_NE(x, nullptr);
    }
    // The wrapper is freed while the GUI initialiser is still alive, so any window it owns is
    // destroyed before the toolkit shuts down.
    void TearDown() override
    {
        if (x)
            object_free(x);
        gui.reset();
        ScratchFolderTest::TearDown();
    }
    void rect(double *r) { jpluginwrapper_getwindowrect(x, r); }
    // Runs the message loop for 100 ms so that asynchronous window moves, focus changes and
    // deletions can take effect before the test checks them.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(100); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpluginwrapper *x = nullptr;
};

TEST_F(PluginEditorWindow, OpensAt100And100AndMovesWhenRaisedWithAPlace)
{
    EXPECT_EQ(jpluginwrapper_openeditor(x, 0, 0, 0), 0);
    ASSERT_NE(x->window, nullptr);
    ASSERT_NE(x->component, nullptr);
    settle();
    double r[4];
    rect(r);
    EXPECT_EQ(r[0], 100);
    EXPECT_EQ(r[1], 100);
    // Width and height only need to be positive, since the editor's size is up to the plug-in.
    EXPECT_GT(r[2], 1);
    EXPECT_GT(r[3], 1);
    void *first = x->window;
    jpluginwrapper_openeditor(x, 0, 300, 200); // a second call raises and moves the same window
    settle();
    // The window pointer must stay the same, which shows that the second call moved the existing
    // window rather than making a new one.
    EXPECT_EQ(x->window, first);
    rect(r);
    EXPECT_EQ(r[0], 300);
    EXPECT_EQ(r[1], 200);
}

TEST_F(PluginEditorWindow, ClosesByCommandByCloseMessageAndByItsButton)
{
    jpluginwrapper_openeditor(x, 1, 0, 0);
    ASSERT_NE(x->window, nullptr);
    jpluginwrapper_closeeditor(x);
    EXPECT_EQ(x->window, nullptr);
    double r[4];
    // The rectangle can still be read after the window has closed; its third value is 500 here.
    rect(r);
    EXPECT_EQ(r[2], 500);

    jpluginwrapper_openeditor(x, 1, 0, 0);
    object_method_typed(x, gensym("close"), 0, nullptr, nullptr);
    EXPECT_EQ(x->window, nullptr);

    jpluginwrapper_openeditor(x, 1, 0, 0);
    auto *w = dynamic_cast<juce::DocumentWindow *>((juce::Component *)x->window);
    ASSERT_NE(w, nullptr);
    w->closeButtonPressed();
    EXPECT_EQ(x->window, nullptr); // the wrapper forgot it at once; the window goes after the click
    settle();
}

// Bringing the editor window to the front makes the wrapper the application's active window.
TEST_F(PluginEditorWindow, ActivationMakesTheWrapperTheActiveWindow)
{
    t_object *nox = nox_get();
    ASSERT_NE(nox, nullptr);
    object_attr_setobj(nox, gensym("activewindow"), nullptr);
    jpluginwrapper_openeditor(x, 0, 0, 0);
    auto *w = dynamic_cast<juce::DocumentWindow *>((juce::Component *)x->window);
    ASSERT_NE(w, nullptr);
    w->toFront(true);
    // Waits up to 20 × 100 ms for the X server to give the window focus before the test gives up.
    for (int i = 0; i < 20 && !w->isActiveWindow(); i++)
        settle();
    ASSERT_TRUE(w->isActiveWindow()) << "the server gave the window no focus";
    EXPECT_EQ(object_attr_getobj(nox, gensym("activewindow")), &x->ob);
    EXPECT_EQ(object_attr_getobj(nox, gensym("activenonfloatingwindow")), &x->ob);
    jpluginwrapper_closeeditor(x);
    // The application's active-window attributes are cleared so that no later test sees a pointer
    // to this wrapper after it has been freed.
    object_attr_setobj(nox, gensym("activewindow"), nullptr);
    object_attr_setobj(nox, gensym("activenonfloatingwindow"), nullptr);
}

TEST_F(PluginEditorWindow, FreeingWithAnOpenWindowClosesIt)
{
    jpluginwrapper_openeditor(x, 0, 0, 0);
    ASSERT_NE(x->window, nullptr);
    object_free(x);
    x = nullptr;
    // Runs the message loop after the free so that any window messages still pending are handled
    // once the wrapper is gone.
    settle();
}

} // namespace
