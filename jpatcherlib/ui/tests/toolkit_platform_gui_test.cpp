// The platform layer's window services over real toolkit windows under an X server: window
// order, the modified mark, zoom, minimising, the cursor and image loading.
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/ui/toolkit_platform.h"
#include "system/cocoa_platform.h"
#include "system/event_state.h"
#include "tests/support/display_guard.h"

namespace {

// A 200 x 120 window with a toolkit-drawn title bar, placed at (40, 40) and shown as soon as it is
// made. Its close button does nothing, so only the fixture's reset destroys it.
class TestWindow : public juce::DocumentWindow {
public:
    explicit TestWindow(const juce::String &name) : DocumentWindow(name, juce::Colours::grey, allButtons)
    {
        setContentOwned(new juce::Component(), false);
        getContentComponent()->setSize(200, 120);
        setUsingNativeTitleBar(false);
        setTopLeftPosition(40, 40);
        setVisible(true);
    }
    void closeButtonPressed() override {}
};

// TearDown destroys the windows first. Then it clears the platform window functions and the key
// and foreground hooks the tests may have set, and shuts the toolkit down last.
class ToolkitPlatform : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        toolkit_platform_install();
    }
    void TearDown() override
    {
        windows[0].reset();
        windows[1].reset();
        windows[2].reset();
        cocoa_platform_setwindowfns(nullptr);
        eventstate_setkeyhook(nullptr);
        eventstate_setforegroundhook(nullptr);
        gui.reset();
    }

    // Windows are named "window 1" to "window 3". Each one is shown as it is made, so the last one
    // made starts in front.
    void open_three()
    {
        for (int i = 0; i < 3; i++)
            windows[i] = std::make_unique<TestWindow>("window " + juce::String(i + 1));
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<TestWindow> windows[3];
};

TEST_F(ToolkitPlatform, WindowOrderFrontToBack)
{
    EXPECT_EQ(cocoa_utils_topwindow(), nullptr) << "no windows yet";
    EXPECT_EQ(cocoa_utils_bottomwindow(), nullptr);
    open_three();
    // The last one opened is in front.
    TestWindow *w1 = windows[0].get(), *w2 = windows[1].get(), *w3 = windows[2].get();
    EXPECT_EQ(cocoa_utils_topwindow(), w3);
    EXPECT_EQ(cocoa_utils_bottomwindow(), w1);
    // toFront(false) raises w1 without taking keyboard focus.
    w1->toFront(false); // order now w1, w3, w2
    EXPECT_EQ(cocoa_utils_topwindow(), w1);
    EXPECT_EQ(cocoa_utils_bottomwindow(), w2);
    // A view inside a window stands for its window.
    EXPECT_EQ(cocoa_utils_nextwindow(w1->getContentComponent()), w3);
    EXPECT_EQ(cocoa_utils_nextwindow(w3), w2);
    EXPECT_EQ(cocoa_utils_nextwindow(w2), nullptr) << "nothing behind the backmost";
    EXPECT_EQ(cocoa_utils_prevwindow(w2), w3);
    // Going backwards wraps from the frontmost window to the backmost, while going forwards stops
    // at null.
    EXPECT_EQ(cocoa_utils_prevwindow(w1), w2) << "before the frontmost comes the backmost";
    juce::Component loose;
    EXPECT_EQ(cocoa_utils_nextwindow(&loose), nullptr) << "a view in no window";
    EXPECT_EQ(cocoa_utils_prevwindow(&loose), nullptr);
    // Once w3 is hidden it drops out of the order, so the window after w1 becomes w2.
    w3->setVisible(false);
    EXPECT_EQ(cocoa_utils_nextwindow(w1), w2) << "a hidden window is not in the list";
}

TEST_F(ToolkitPlatform, BringAllToFrontKeepsTheWindowsOrder)
{
    // Called with no windows open, to check that an empty list does nothing.
    cocoa_utils_bringalltofront(); // no windows: nothing
    open_three();
    TestWindow *w1 = windows[0].get(), *w2 = windows[1].get(), *w3 = windows[2].get();
    w1->toFront(false); // order now w1, w3, w2
    // Raising every window keeps the order they had between them: w1, w3, w2 stays w1, w3, w2.
    cocoa_utils_bringalltofront();
    EXPECT_EQ(cocoa_utils_topwindow(), w1);
    EXPECT_EQ(cocoa_utils_nextwindow(w1), w3);
    EXPECT_EQ(cocoa_utils_bottomwindow(), w2);
}

TEST_F(ToolkitPlatform, ModifiedMarkZoomAndMinimise)
{
    open_three();
    TestWindow *w = windows[1].get();
    // Any nonzero value adds TOOLKIT_PLATFORM_MODIFIEDMARK in front of the title, and only once.
    // Zero removes it, and a repeated zero is a no-op. A content component stands for its window.
    cocoa_utils_setmodified(w->getContentComponent(), 1);
    EXPECT_EQ(w->getName(), TOOLKIT_PLATFORM_MODIFIEDMARK "window 2");
    cocoa_utils_setmodified(w, 5); // already set: one mark only
    EXPECT_EQ(w->getName(), TOOLKIT_PLATFORM_MODIFIEDMARK "window 2");
    cocoa_utils_setmodified(w, 0);
    EXPECT_EQ(w->getName(), "window 2");
    cocoa_utils_setmodified(w, 0);
    EXPECT_EQ(w->getName(), "window 2");

    EXPECT_FALSE(w->isFullScreen());
    // Zoom toggles full screen, whether it is given the content component or the window.
    cocoa_utils_zoom(w->getContentComponent());
    EXPECT_TRUE(w->isFullScreen());
    cocoa_utils_zoom(w);
    EXPECT_FALSE(w->isFullScreen());

    // Every open window's peer must report itself minimised afterwards.
    cocoa_utils_miniaturizeall();
    for (auto &win : windows) {
        ASSERT_NE(win->getPeer(), nullptr);
        EXPECT_TRUE(win->getPeer()->isMinimised()) << win->getName();
    }
}

TEST_F(ToolkitPlatform, CursorHidesAndShowsBalanced)
{
    open_three();
    // Hides nest while shows do not go below zero. So hide, hide, show is still hidden; a second
    // show reaches 0. An extra show at 0 is dropped, so the next hide hides again.
    EXPECT_EQ(toolkit_platform_cursorhidden(), 0);
    cocoa_utils_hidecursor();
    EXPECT_EQ(toolkit_platform_cursorhidden(), 1);
    cocoa_utils_hidecursor();
    cocoa_utils_showcursor();
    EXPECT_EQ(toolkit_platform_cursorhidden(), 1) << "two hides need two shows";
    cocoa_utils_showcursor();
    EXPECT_EQ(toolkit_platform_cursorhidden(), 0);
    cocoa_utils_showcursor(); // one show too many does not hide the next hide
    cocoa_utils_hidecursor();
    EXPECT_EQ(toolkit_platform_cursorhidden(), 1);
    cocoa_utils_showcursor();

    // The menu bar state is a flag read back through toolkit_platform_menubarshown.
    cocoa_utils_showmenubar(0);
    EXPECT_EQ(toolkit_platform_menubarshown(), 0);
    cocoa_utils_showmenubar(1);
    EXPECT_EQ(toolkit_platform_menubarshown(), 1);
}

TEST_F(ToolkitPlatform, ImagesLoadThroughTheToolkit)
{
    // A scratch folder holds a transparent 7 x 5 PNG and a text file. The loader returns a
    // juce::Image of the file's size, and null for a file that is not an image or a path that does
    // not exist.
    char dir[] = "/tmp/noximage-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    juce::File folder(dir);
    juce::File png = folder.getChildFile("pic.png");
    {
        juce::Image img(juce::Image::ARGB, 7, 5, true);
        juce::FileOutputStream out(png);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(img, out));
    }
    juce::File text = folder.getChildFile("notes.txt");
    ASSERT_TRUE(text.replaceWithText("not an image"));

    auto *image = static_cast<juce::Image *>(cocoa_utils_cgimage_from_file(png.getFullPathName().toRawUTF8()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 7);
    EXPECT_EQ(image->getHeight(), 5);
    EXPECT_EQ(cocoa_utils_cgimage_from_file(text.getFullPathName().toRawUTF8()), nullptr);
    EXPECT_EQ(cocoa_utils_cgimage_from_file(folder.getChildFile("missing.png").getFullPathName().toRawUTF8()),
              nullptr);
    folder.deleteRecursively();
}

TEST_F(ToolkitPlatform, KeyHookReadsTheToolkit)
{
    // The application's key hook is the input layer's.
    jinput_init();
    // Nothing is pressed on a fresh X server.
    EXPECT_EQ(cocoa_utils_cmddown(), 0);
    // After jinput_init, these queries go through the input layer's key hook. On a fresh X server
    // each one reads 0.
    EXPECT_EQ(cocoa_utils_optiondown(), 0);
    EXPECT_EQ(cocoa_utils_alphalockdown(), 0);
    EXPECT_EQ(cocoa_utils_keydown('a'), 0);
    EXPECT_EQ(cocoa_utils_leftmousebuttondown(), 0);
    EXPECT_EQ(cocoa_utils_keydown(0xff51), 0) << "the left arrow, a key of the 0xff00 page";
    EXPECT_EQ(IsKeyDown(123), 0);
    EXPECT_EQ(CurrentOptionKeysDown(), 0);
}

} // namespace
