// The documentation window in a real window (run under xvfb-run; without a display the tests skip
// themselves), its web view over FakeWebEngine and a file database harvested from fixture pages:
// "showdoc" opens it at the kind's rectangle with the web view below the search strip; "metro"
// and Return typed into the search field through the window's peer write the search page and
// show it; the search strip matches its reference picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

namespace docwindow_gui_test {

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
        fake_web_component_install();
        FakeWebComponent::withEngine() = true;
        docwindow_initclass();
        docwindow_search_reset_internal();
        object_attr_setlong(nox_get(), S("usedynamicdocs"), 0);
        mkdirs("docs/refpages/nox-ref");
        write("docs/refpages/nox-ref/metro.noxref.xml",
              "<?xml version=\"1.0\"?>\n<q51object name=\"metro\">\n<digest>Output a bang at intervals</digest>\n"
              "<description>Use a metro to count beats.</description>\n</q51object>\n");
        write("docs/_q51_common.css", "body { }");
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

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(DocWindowGuiTest, TypingASearchThroughThePeerShowsTheResultsPage)
{
    t_atom a[2];
    atom_setsym(a, S("metro.noxref.xml"));
    atom_setsym(a + 1, S("reference"));
    typedmess(nox_get(), S("showdoc"), 2, a);
    t_docwindow *x = docwindow_shared();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return window(x->view) && window(x->view)->isShowing() && window(x->view)->getPeer(); },
                          5000));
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
    const juce::Rectangle<int> webarea = canvas->getLocalArea(web, web->getLocalBounds());
    EXPECT_EQ(webarea, juce::Rectangle<int>(0, 24, 800, 576));
    juce::Component *field = held(x->view, x->searchbox);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(canvas->getLocalArea(field, field->getLocalBounds()), juce::Rectangle<int>(1, 1, 798, 22));

    // "metro" and Return, typed through the window's peer.
    const juce::Point<int> at = field->getScreenBounds().getCentre();
    mouseAt(w, at, false);
    mouseAt(w, at, true);
    mouseAt(w, at, false);
    pump(20);
    for (const char *c = "metro"; *c; c++)
        key(w, field, juce::KeyPress(*c, 0, static_cast<juce::juce_wchar>(*c)));
    web->engine.take();
    key(w, field, juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_EQ(docwindow_search_count(), 1) << "the search ran";
    ASSERT_NE(x->url, nullptr);
    EXPECT_NE(std::string(x->url->name).find("/nox/docwindow/search/results/searchresults1.html"), std::string::npos)
        << x->url->name;
    EXPECT_TRUE(pumpUntil([&] { return !web->engine.calls.empty(); }, 3000));
    EXPECT_EQ(web->engine.take(), std::vector<std::string>{"load " + std::string(x->url->name)});

    // The search strip with the text typed (without the caret: it blinks, and the picture would
    // depend on the moment it was taken).
    auto *editor = dynamic_cast<juce::TextEditor *>(field);
    ASSERT_NE(editor, nullptr);
    editor->setCaretVisible(false);
    pump(50);
    expect_reference_picture(canvas->createComponentSnapshot({0, 0, 800, 24}),
                             docwindow_test::source_file("jpatcherlib/browsers/docs/tests/data/docwindow_searchstrip.png"));
}

} // namespace docwindow_gui_test
