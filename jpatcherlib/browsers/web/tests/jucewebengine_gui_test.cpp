// The toolkit's web browser in a real window under Xvfb: a local page loads, its URL is reported as
// the title and then the history, the engine's process draws the page's colour (read back from the
// X server: a snapshot of the toolkit component would not show it), and the page's script
// navigating to a message URL reaches the bridge while the page stays.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/web/JuceWebEngine.h"
#include "jpatcherlib/browsers/web/noxweb.h"
#include "tests/support/display_guard.h"
#include "tests/support/test_kernel.h"
#include "appshell/tests/x11_readback.h"

namespace jucewebengine_gui_test {

using Log = std::vector<std::string>;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Appends "kind text" to the Log that arrives as the callback context, which is the &log handed to
// NewNoxWebInstance.
void heard(void *c, const char *kind, const char *text) { static_cast<Log *>(c)->push_back(std::string(kind) + " " + text); }

bool has(const Log &log, const std::string &line)
{
    for (const std::string &l : log)
        if (l == line)
            return true;
    return false;
}

TEST(JuceWebEngineWindow, ALocalPageLoadsShowsItsColourAndSendsAMessage)
{
#if NOX_WEB_BROWSER
    // The flag is true when GCC's __SANITIZE_THREAD__ or clang's __has_feature(thread_sanitizer)
    // reports a thread-sanitized build.
    if (kThreadSanitizer)
        GTEST_SKIP() << "the browser forks its child without exec: threads after a fork";
    if (!jweb_webbrowser_available())
        GTEST_SKIP() << "libwebkit2gtk-4.0.so cannot be opened";
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    OPEN_DISPLAY_OR_SKIP(gui);
    nox_test_boot();

    const juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("jwebwindow", "", false);
    ASSERT_TRUE(folder.createDirectory());
    const juce::File page = folder.getChildFile("page.html");
    // A zero margin lets the background fill the whole 320×240 view, so the sampled centre pixel
    // is page colour; the script navigates to the message URL 700 ms after load.
    ASSERT_TRUE(page.replaceWithText("<html><body style=\"margin:0;background:#2060c0\">"
                                     "<script>setTimeout(function(){location.href='noxmessage:set/3/2.5';},700);</script>"
                                     "</body></html>"));
    const std::string url = "file://" + page.getFullPathName().toStdString();

    // The log lives outside the block so the callbacks still have a valid context until the
    // browser and window are destroyed at the block's end.
    Log log;
    {
        JuceWebBrowser browser;
        juce::Component window;
        window.setBounds(40, 40, 320, 240);
        browser.setBounds(0, 0, 320, 240);
        window.addAndMakeVisible(browser);
        window.addToDesktop(0);
        window.setVisible(true);

        void *web = NewNoxWebInstance(&browser.engine, &log);
        SetTitleCallback(web, [](void *c, const char *t) { heard(c, "title", t); });
        SetHistoryCallback(web, [](void *c, const char *t) { heard(c, "history", t); });
        SetErrorCallback(web, [](void *c, const char *t) { heard(c, "error", t); });
        SetNoxUrlCallback(web, [](void *c, long type, char *t) {
            heard(c, type == 0 ? "nox" : "noxmessage", t);
            // Per the callback contract the text belongs to the callback, so it is freed here
            // after being copied into the log.
            sysmem_freeptr(t);
        });
        LoadURL(web, url.c_str());
        // Pumps the message loop in 100 ms slices, at most 300 times (30 s), stopping as soon as
        // the message report arrives.
        for (int i = 0; i < 300 && !has(log, "noxmessage set/3/2.5"); i++)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        ASSERT_GE(log.size(), 2u) << "nothing reported";
        EXPECT_EQ(log[0], "title " + url);
        EXPECT_EQ(log[1], "history " + url);
        EXPECT_TRUE(has(log, "noxmessage set/3/2.5"));
        // Another half second gives a wrongly followed message URL time to produce a title or
        // history report before the log is checked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(500);
        // Reported messages drop the scheme ("noxmessage set/3/2.5"), so a line still holding
        // "noxmessage:" could only be a title or history report of that URL.
        for (const std::string &l : log)
            EXPECT_EQ(l.find("noxmessage:"), std::string::npos) << "the message URL is never loaded: " << l;

        // The page's colour, as the X server shows it in the component's area.
        X11 x;
        ASSERT_TRUE(x.ok());
        Display *d = x.open(nullptr);
        ASSERT_NE(d, nullptr);
        // The centre of the browser in screen coordinates, because the pixel is read from the root
        // window, where the engine's process draws.
        const juce::Point<int> at = browser.localPointToGlobal(juce::Point<int>(160, 120));
        XImage *img = x.image(d, x.root(d), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        // The shifts take red, green and blue from bits 16–23, 8–15 and 0–7, so the #2060c0
        // background should give 0x20, 0x60 and 0xc0, each within 4.
        const unsigned long p = img->f.get_pixel(img, 0, 0);
        img->f.destroy_image(img);
        x.close(d);
        EXPECT_NEAR(static_cast<int>((p >> 16) & 0xff), 0x20, 4) << std::hex << p;
        EXPECT_NEAR(static_cast<int>((p >> 8) & 0xff), 0x60, 4) << std::hex << p;
        EXPECT_NEAR(static_cast<int>(p & 0xff), 0xc0, 4) << std::hex << p;
        // Freed inside the block, before the browser whose engine the instance uses is destroyed.
        FreeNoxWebInstance(web);
    }
    folder.deleteRecursively();
#else
    GTEST_SKIP() << "built without the toolkit's web browser";
#endif
}

} // namespace jucewebengine_gui_test
