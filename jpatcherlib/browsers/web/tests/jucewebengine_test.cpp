// The toolkit web browser's engine without the toolkit component: how the four reports the
// component forwards reach the bridge, the start-up page it drops, and what it does not support.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/web/JuceWebEngine.h"
#include "jpatcherlib/browsers/web/noxweb.h"
#include "tests/support/test_kernel.h"

namespace jucewebengine_test {

using Log = std::vector<std::string>;

// The toolkit component as the engine drives it.
struct Navigator : JuceWebNavigator {
    // Each navigation request the engine makes, in order, as "goto <url>", "back", "forward" or
    // "reload".
    Log calls;
    void goTo(const std::string &url) override { calls.push_back("goto " + url); }
    void goBack() override { calls.push_back("back"); }
    void goForward() override { calls.push_back("forward"); }
    void reloadPage() override { calls.push_back("reload"); }
};

void on_text(Log *log, const char *kind, const char *text) { log->push_back(std::string(kind) + " " + text); }

class JuceWebEngineTest : public ::testing::Test {
protected:
    Navigator nav;
    // Declared after nav, so nav is built first and the engine's pointer to it is live from
    // construction.
    JuceWebEngine engine{&nav};
    Log heard;
    void *web = nullptr;

    void SetUp() override
    {
        nox_test_boot();
        web = NewNoxWebInstance(&engine, &heard);
        SetTitleCallback(web, [](void *c, const char *t) { on_text(static_cast<Log *>(c), "title", t); });
        SetHistoryCallback(web, [](void *c, const char *t) { on_text(static_cast<Log *>(c), "history", t); });
        SetErrorCallback(web, [](void *c, const char *t) { on_text(static_cast<Log *>(c), "error", t); });
        // The URL callback owns its text, so it frees it once copied; type 0 is "nox:", 1 is
        // "noxmessage:".
        SetNoxUrlCallback(web, [](void *c, long type, char *t) {
            on_text(static_cast<Log *>(c), type == 0 ? "nox" : "noxmessage", t);
            sysmem_freeptr(t);
        });
    }
    // Runs before the members are destroyed, so the instance goes while its engine still exists.
    void TearDown() override { FreeNoxWebInstance(web); }
    // Returns the reports heard so far and empties the log, so each check sees only what happened
    // since the last take.
    Log take()
    {
        Log out;
        out.swap(heard);
        return out;
    }
};

TEST_F(JuceWebEngineTest, ReportsMapToTheBridgeAfterTheStartUpPage)
{
    // The child's own about:blank, before any load and just after the first.
    EXPECT_TRUE(engine.pageAboutToLoad("about:blank"));
    engine.pageFinishedLoading("about:blank");
    engine.pageLoadHadNetworkError("early");
    EXPECT_EQ(take(), Log{});
    LoadURL(web, "file:///tmp/page.html");
    EXPECT_EQ(nav.calls, Log{"goto file:///tmp/page.html"});
    engine.pageFinishedLoading("about:blank");
    EXPECT_EQ(take(), Log{}) << "the start-up page finishing late is still dropped";

    EXPECT_TRUE(engine.pageAboutToLoad("file:///tmp/page.html"));
    engine.pageFinishedLoading("file:///tmp/page.html");
    // Title and history both carry the URL, in that order.
    EXPECT_EQ(take(), (Log{"title file:///tmp/page.html", "history file:///tmp/page.html"}))
        << "no title from this engine: the URL is the title, then the history";

    struct Case {
        const char *url;
        bool goesOn;
        const char *heard;
    };
    // Message URLs return false, so the page stays, and are reported without their scheme,
    // unescaped except for %2F: "nox:a%20b/c%2Fd" gives "nox a b/c%2Fd". An ordinary URL returns
    // true and reports nothing.
    for (const Case &k : {Case{"noxmessage:set/3/2.5", false, "noxmessage set/3/2.5"},
                          Case{"nox:a%20b/c%2Fd", false, "nox a b/c%2Fd"}, Case{"http://x.org/", true, nullptr}}) {
        EXPECT_EQ(engine.pageAboutToLoad(k.url), k.goesOn) << k.url;
        EXPECT_EQ(take(), k.heard ? Log{k.heard} : Log{}) << k.url;
    }
    engine.pageLoadHadNetworkError("no such host");
    EXPECT_EQ(take(), Log{"error no such host"});
    nav.calls.clear();
    // A new-window request turns into a goTo on the same navigator.
    engine.newWindowAttemptingToLoad("http://new.org/");
    EXPECT_EQ(nav.calls, Log{"goto http://new.org/"}) << "a new window loads in the same view";
}

TEST_F(JuceWebEngineTest, AnAboutBlankAskedForIsReported)
{
    // An empty URL becomes about:blank, and because it was asked for, its finish is reported,
    // unlike the start-up page.
    LoadURL(web, "");
    EXPECT_EQ(nav.calls, Log{"goto about:blank"});
    engine.pageFinishedLoading("about:blank");
    EXPECT_EQ(take(), (Log{"title about:blank", "history about:blank"}));
}

TEST_F(JuceWebEngineTest, EverythingButNavigationIsNotSupported)
{
    LoadURL(web, "file:///tmp/page.html");
    // Only select-all answers 1; copy, cut and paste answer 0, and the view is never in a host
    // window.
    EXPECT_EQ(CanSelectAll(web), 1);
    EXPECT_EQ(CanCopy(web), 0);
    EXPECT_EQ(CanCut(web), 0);
    EXPECT_EQ(CanPaste(web), 0);
    EXPECT_EQ(IsInHostWindow(web), 0);
    SearchForward(web, "x", 1);
    noxweb::SelectionState s;
    // The engine reports no selection and refuses a host window.
    EXPECT_FALSE(engine.selection(s));
    EXPECT_FALSE(engine.setHostWindow(&s));
    nav.calls.clear();
    Back(web);
    Forward(web);
    Reload(web);
    // Back, forward and reload reach the navigator, in that order.
    EXPECT_EQ(nav.calls, (Log{"back", "forward", "reload"}));
}

} // namespace jucewebengine_test
