// The documentation window in a real window (run under xvfb-run; without a display the tests skip
// themselves), its web view over FakeWebEngine and a file database harvested from fixture pages:
// "showdoc" opens it at the kind's rectangle with the web view below the search strip; "metro"
// and Return typed into the search field through the window's peer write the search page and
// show it; the search strip matches its reference picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/tests/filedb_fixture.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "jpatcherlib/browsers/docs/docwindow.h"
#include "jpatcherlib/browsers/docs/tests/docwindow_test_helpers.h"
#include "jpatcherlib/browsers/web/jweb.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/fake_web_component.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/reference_picture.h"
#include "jpatcherlib/browsers/web/JuceWebEngine.h"
// Last: the X library's macros; its event name KeyPress would hide the toolkit's class.
#include "appshell/tests/x11_readback.h"
#undef KeyPress

namespace docwindow_gui_test {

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

using components_test::mouseAt;
using components_test::pump;
using components_test::pumpUntil;
using pvtest::S;

class DocWindowGuiTest : public FileDbTest {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        FileDbTest::SetUp();
        filedb_definekinds({"patcher", "helpfile", "reffile", "tutorial", "vignette"});
        patcherview_initclass();
        jwind_initclass();
        jweb_initclass();
        outside_initclasses();
        jbox_painters_init();
        if (realengine)
            jweb_set_viewfactory(jweb_webbrowser_view);
        else
            fake_web_component_install();
        FakeWebComponent::withEngine() = true;
        docwindow_initclass();
        docwindow_search_reset_internal();
        object_attr_setlong(nox_get(), S("usedynamicdocs"), 0);
        mkdirs("docs/refpages/nox-ref");
        write("docs/refpages/nox-ref/metro.noxref.xml",
              "<?xml version=\"1.0\"?>\n<q51object name=\"metro\">\n<digest>Output a bang at intervals</digest>\n"
              "<description>Use a metro to count beats.</description>\n</q51object>\n");
        // The results page's style sheet, copied beside the page: a colour to find on the screen.
        write("docs/_q51_common.css", "body { background: #20a050; }");
        searchpath({{"docs", {}}, {"docs/refpages/nox-ref", {}}});
        start();
    }
    void TearDown() override
    {
        if (t_docwindow *x = docwindow_shared())
            object_free(x->patcher);
        pump(20);
        if (!root.empty()) {
            docwindow_cleanup();
            object_attr_setlong(nox_get(), S("usedynamicdocs"), 1);
            FileDbTest::TearDown();
        }
        gui.reset();
    }
    static juce::Component *window(t_object *view)
    {
        t_object *holder = view ? pvtest::pv(view)->holder : nullptr;
        return holder && object_classname(holder) == S("jwind") ? reinterpret_cast<t_jwind *>(holder)->topwindow
                                                                 : nullptr;
    }
    static juce::Component *held(t_object *view, t_object *box)
    {
        juce::Component *c = nullptr;
        object_method(view, S("getcontainedcomponent"), box, &c);
        return c;
    }
    static FakeWebComponent *webcomponent(t_docwindow *x)
    {
        for (FakeWebComponent *c : FakeWebComponent::made())
            if (c->box() == reinterpret_cast<t_jweb *>(x->webbox))
                return c;
        return nullptr;
    }
    void key(juce::Component *w, juce::Component *field, const juce::KeyPress &k)
    {
        if (!field->hasKeyboardFocus(true))
            field->grabKeyboardFocus();
        w->getPeer()->handleKeyPress(k);
        pump(5);
    }
    // Opens the reference page in the documentation window and waits for the window.
    t_docwindow *open()
    {
        t_atom a[2];
        atom_setsym(a, S("metro.noxref.xml"));
        atom_setsym(a + 1, S("reference"));
        typedmess(nox_get(), S("showdoc"), 2, a);
        t_docwindow *x = docwindow_shared();
        if (!x || !x->view)
            return nullptr;
        if (!pumpUntil([&] { return window(x->view) && window(x->view)->isShowing() && window(x->view)->getPeer(); },
                       5000))
            return nullptr;
        return x;
    }
    // Clicks into the search field and types the text and Return, through the window's peer.
    void search(t_docwindow *x, const char *text)
    {
        juce::Component *w = window(x->view);
        juce::Component *field = held(x->view, x->searchbox);
        ASSERT_NE(field, nullptr);
        const juce::Point<int> at = field->getScreenBounds().getCentre();
        mouseAt(w, at, false);
        mouseAt(w, at, true);
        mouseAt(w, at, false);
        pump(20);
        for (const char *c = text; *c; c++)
            key(w, field, juce::KeyPress(*c, 0, static_cast<juce::juce_wchar>(*c)));
        key(w, field, juce::KeyPress(juce::KeyPress::returnKey));
    }
    // The search strip against its reference picture (without the caret: it blinks).
    void expectStrip(t_docwindow *x)
    {
        auto *editor = dynamic_cast<juce::TextEditor *>(held(x->view, x->searchbox));
        ASSERT_NE(editor, nullptr);
        editor->setCaretVisible(false);
        pump(50);
        expect_reference_picture(pvtest::canvas(x->view)->createComponentSnapshot({0, 0, 800, 24}),
                                 docwindow_test::source_file("jpatcherlib/browsers/docs/tests/data/docwindow_searchstrip.png"));
    }

    bool realengine = false;

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(DocWindowGuiTest, TypingASearchThroughThePeerShowsTheResultsPage)
{
    t_docwindow *x = open();
    ASSERT_NE(x, nullptr);
    juce::Component *w = window(x->view);
    t_rect r;
    ASSERT_EQ(object_attr_get_rect(x->patcher, S("defrect"), &r), NOX_ERR_NONE);
    EXPECT_EQ(r.x, 500);
    EXPECT_EQ(r.y, 100);
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.height, 600);
    // On screen: the size asked for; a window that would reach past the screen's right edge
    // (the test screen is 1,280 wide) is moved back onto it.
    ASSERT_EQ(object_attr_get_rect(x->view, S("rect"), &r), NOX_ERR_NONE);
    EXPECT_LE(r.x, 500);
    EXPECT_EQ(r.y, 100);
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.height, 600);
    EXPECT_EQ(w->getName(), "Documentation");

    // The web view below the strip, the search field inside it.
    FakeWebComponent *web = webcomponent(x);
    ASSERT_NE(web, nullptr);
    juce::Component *canvas = pvtest::canvas(x->view);
    ASSERT_TRUE(pumpUntil([&] { return web->isShowing(); }, 5000));
    EXPECT_EQ(canvas->getLocalArea(web, web->getLocalBounds()), juce::Rectangle<int>(0, 24, 800, 576));
    juce::Component *field = held(x->view, x->searchbox);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(canvas->getLocalArea(field, field->getLocalBounds()), juce::Rectangle<int>(1, 1, 798, 22));

    // "metro" and Return, typed through the window's peer.
    pump(600);
    web->engine.take();
    search(x, "metro");
    ASSERT_EQ(docwindow_search_count(), 1) << "the search ran";
    ASSERT_NE(x->url, nullptr);
    EXPECT_NE(std::string(x->url->name).find("/nox/docwindow/search/results/searchresults1.html"), std::string::npos)
        << x->url->name;
    EXPECT_TRUE(pumpUntil([&] { return !web->engine.calls.empty(); }, 3000));
    EXPECT_EQ(web->engine.take(), std::vector<std::string>{"load " + std::string(x->url->name)});
    expectStrip(x);
}

class DocWindowRealEngineTest : public DocWindowGuiTest {
protected:
    void SetUp() override
    {
        if (kThreadSanitizer)
            GTEST_SKIP() << "the browser forks its child without exec: threads after a fork";
        if (!jweb_webbrowser_available())
            GTEST_SKIP() << "built without the toolkit's web browser, or libwebkit2gtk-4.0.so cannot be opened";
        realengine = true;
        DocWindowGuiTest::SetUp();
    }
};

TEST_F(DocWindowRealEngineTest, TheResultsPageShowsInTheWebView)
{
    t_docwindow *x = open();
    ASSERT_NE(x, nullptr);
    juce::Component *canvas = pvtest::canvas(x->view);
    search(x, "metro");
    ASSERT_EQ(docwindow_search_count(), 1) << "the search ran";
    expectStrip(x);

    // The page's colour (its style sheet was copied beside it), as the X server shows it in the
    // web view's area: the engine's process draws there, so a snapshot would not show it.
    X11 xlib;
    ASSERT_TRUE(xlib.ok());
    Display *d = xlib.open(nullptr);
    ASSERT_NE(d, nullptr);
    const juce::Point<int> at = canvas->localPointToGlobal(juce::Point<int>(400, 500));
    unsigned long pixel = 0;
    const bool shown = pumpUntil(
        [&] {
            XImage *img = xlib.image(d, xlib.root(d), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
            if (!img)
                return false;
            pixel = img->f.get_pixel(img, 0, 0);
            img->f.destroy_image(img);
            return std::abs(static_cast<int>((pixel >> 16) & 0xff) - 0x20) <= 4 &&
                   std::abs(static_cast<int>((pixel >> 8) & 0xff) - 0xa0) <= 4 &&
                   std::abs(static_cast<int>(pixel & 0xff) - 0x50) <= 4;
        },
        30000);
    xlib.close(d);
    EXPECT_TRUE(shown) << "the results page's colour, read back: " << std::hex << pixel;

    // The engine's process paints before it reports the page; let its reports (the title, then
    // the finished load) arrive before the window closes, since the toolkit's web browser cannot
    // be destroyed while one of them is on its way (docs/testing.md).
    const auto *box = reinterpret_cast<const t_jweb *>(x->webbox);
    pumpUntil([&] { return box->title && box->title->name[0] != '\0'; }, 10000);
    pump(1000);
}

} // namespace docwindow_gui_test
