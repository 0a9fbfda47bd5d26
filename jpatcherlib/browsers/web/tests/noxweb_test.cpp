// The web engine bridge over a scripted engine: message URLs, the URL a read loads, load and
// failure reports, resources, the context menu, the script object, search and clipboard checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/web/noxweb.h"
#include "tests/support/fake_web_engine.h"
#include "tests/support/test_kernel.h"

namespace noxweb_test {

using Log = std::vector<std::string>;
using noxweb::ErrorDomain;
using noxweb::Policy;

// What the box would hear, in order.
struct Box {
    // Every callback appends one line here in order. The fixture's heard() swaps the log out, so
    // each check sees only the lines since the previous check.
    Log heard;
    // on_url sets this during each message callback, so a test can read the origin after the call
    // that caused the message has returned.
    noxweb::MessageOrigin origin = noxweb::MessageOrigin::ownRead;
    // on_url needs this to ask the instance for lastMessageOrigin. SetUp fills it in after the
    // instance is created.
    void *instance = nullptr;
};

void on_title(void *c, const char *t) { static_cast<Box *>(c)->heard.push_back(std::string("title ") + t); }
void on_history(void *c, const char *t) { static_cast<Box *>(c)->heard.push_back(std::string("history ") + t); }
void on_error(void *c, const char *t) { static_cast<Box *>(c)->heard.push_back(std::string("error ") + t); }
void on_finish(void *c) { static_cast<Box *>(c)->heard.push_back("finish"); }
// Logs the sent, finished and failed counts. For example, two sends and one finish give "resources
// 2 1 0".
void on_resource(void *c, long n, long done, long failed)
{
    static_cast<Box *>(c)->heard.push_back("resources " + std::to_string(n) + " " + std::to_string(done) + " " +
                                           std::to_string(failed));
}
// The type is 0 for a "nox:" URL and 1 for "noxmessage:", as the cases in
// MessageUrlsReachTheCallbackAndAreNeverLoaded show.
void on_url(void *c, long type, char *text)
{
    auto *box = static_cast<Box *>(c);
    box->heard.push_back("url " + std::to_string(type) + " " + text);
    // The origin is read while still inside the callback, so it belongs to the message being
    // reported.
    box->origin = static_cast<noxweb::NoxWeb *>(box->instance)->lastMessageOrigin();
    sysmem_freeptr(text); // the callback owns the text
}

// Each test gets a booted kernel and an instance over a fake engine with every callback
// registered. The engine log is then emptied, so tests see only their own calls.
class NoxWebTest : public ::testing::Test {
protected:
    FakeWebEngine engine;
    Box box;
    void *web = nullptr;

    void SetUp() override
    {
        nox_test_boot();
        web = NewNoxWebInstance(&engine, &box);
        box.instance = web;
        SetTitleCallback(web, on_title);
        SetHistoryCallback(web, on_history);
        SetErrorCallback(web, on_error);
        SetFinishLoadCallback(web, on_finish);
        SetResourceCallback(web, on_resource);
        SetNoxUrlCallback(web, on_url);
        // Creating the instance logs "host cleared" on the engine; taking the log here keeps that
        // out of every test's expectations.
        engine.take();
    }
    void TearDown() override { FreeNoxWebInstance(web); }
    // This is the instance itself while it is alive, and null once it has been freed (see
    // InstanceTakesTheEngineAndOffersTheScriptObject).
    noxweb::WebEngineClient *client() { return engine.client; }
    // The swap empties the box's log, so two calls in a row return the new lines and then nothing.
    Log heard()
    {
        Log out;
        out.swap(box.heard);
        return out;
    }
};

// Creating an instance makes it the engine's client and clears the host window. The engine's
// script report registers the object under "NoxScript", and freeing detaches the client again.
TEST_F(NoxWebTest, InstanceTakesTheEngineAndOffersTheScriptObject)
{
    FakeWebEngine e;
    Box b;
    void *w = NewNoxWebInstance(&e, &b);
    EXPECT_EQ(e.client, static_cast<noxweb::NoxWeb *>(w));
    EXPECT_EQ(e.take(), (Log{"host cleared"}));
    e.client->scriptObjectAvailable();
    EXPECT_EQ(e.take(), (Log{"script NoxScript"}));
    noxweb::NoxScript *script = static_cast<noxweb::NoxWeb *>(w)->scriptObject();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->exec(), "A String\n");
    // Only the "exec:" selector is exposed, as "exec". Any other selector, such as "free", maps to
    // an empty name and stays hidden from page scripts.
    EXPECT_EQ(noxweb::NoxScript::webScriptNameForSelector("exec:"), "exec");
    EXPECT_EQ(noxweb::NoxScript::webScriptNameForSelector("free"), "");
    FreeNoxWebInstance(w);
    EXPECT_EQ(e.client, nullptr) << "the engine's reports no longer reach the freed instance";
    EXPECT_EQ(e.take(), (Log{"host cleared"}));
}

// Message URLs are always answered with ignore. Their payload is percent-decoded except for an
// escaped slash: "c%2Fd" stays as is, while "%e2%82%ac" becomes the euro sign. A malformed escape
// or a payload that is not UTF-8 drops the message without a callback. Any other URL gets use.
TEST_F(NoxWebTest, MessageUrlsReachTheCallbackAndAreNeverLoaded)
{
    struct Case {
        const char *url;
        Policy policy;
        Log heard;
    } cases[] = {
        {"nox:a%20b/c%2Fd", Policy::ignore, {"url 0 a b/c%2Fd"}},
        {"noxmessage:set/3/2.5", Policy::ignore, {"url 1 set/3/2.5"}},
        {"noxmessage:%e2%82%ac%2f", Policy::ignore, {"url 1 \xe2\x82\xac%2f"}},
        {"nox:bad%zz", Policy::ignore, {}},          // malformed escape: dropped
        {"nox:cut%2", Policy::ignore, {}},
        {"noxmessage:%ff", Policy::ignore, {}},      // not UTF-8
        {"NOX:upper", Policy::use, {}},              // the scheme is matched exactly
        {"http://x.com/nox:a", Policy::use, {}},
        {"about:blank", Policy::use, {}},
    };
    // Each case checks the policy and then drains the box's log. This also keeps one case's lines
    // from leaking into the next.
    for (const Case &c : cases) {
        EXPECT_EQ(client()->decideNavigation(c.url, false), c.policy) << c.url;
        EXPECT_EQ(heard(), c.heard) << c.url;
    }
    // Neither answer makes the bridge call the engine's loadURL.
    EXPECT_EQ(engine.take(), Log{}) << "nothing loaded";
}

TEST_F(NoxWebTest, MessageOriginTellsLocalPagesFromOthersAndFromTheBoxsRead)
{
    LoadURL(web, "nox:x");
    EXPECT_EQ(box.origin, noxweb::MessageOrigin::ownRead);
    client()->loadFinished("file:///tmp/page.html", true);
    client()->decideNavigation("nox:x", true);
    EXPECT_EQ(box.origin, noxweb::MessageOrigin::localFilePage);
    client()->loadFinished("http://host.com/", true);
    client()->decideNavigation("nox:x", true);
    EXPECT_EQ(box.origin, noxweb::MessageOrigin::otherPage);
    EXPECT_EQ(static_cast<noxweb::NoxWeb *>(web)->committedURL(), "http://host.com/");
}

TEST_F(NoxWebTest, LoadUrlCompletesTheAddress)
{
    struct Case {
        const char *given;
        Log calls;
        Log heard;
    } cases[] = {
        {"", {"load about:blank"}, {}},
        {"word", {"load http://word.com"}, {}},
        {"host:8000", {"load host:8000.com"}, {}},
        {"www.host.org/x", {"load http://www.host.org/x"}, {}},
        {"https://host.org/", {"load https://host.org/"}, {}},
        {"nox:a%20b", {}, {"url 0 a%20b"}}, // the box's own read: unchanged
        {"noxmessage:go", {}, {"url 1 go"}},
    };
    for (const Case &c : cases) {
        LoadURL(web, c.given);
        EXPECT_EQ(engine.take(), c.calls) << c.given;
        EXPECT_EQ(heard(), c.heard) << c.given;
    }
}

// A finished main-frame load reports title, history and finish. The title is the one received, or
// the URL when none came.
TEST_F(NoxWebTest, FinishWithoutTitleReportsTheUrlAsTitle)
{
    LoadURL(web, "http://a.com/");
    client()->provisionalLoadStarted(true);
    client()->loadFinished("http://a.com/", true);
    EXPECT_EQ(heard(), (Log{"title http://a.com/", "history http://a.com/", "finish"}));

    LoadURL(web, "http://b.com/");
    client()->provisionalLoadStarted(true);
    client()->titleReceived("B", "http://b.com/", true);
    client()->loadFinished("http://b.com/", true);
    EXPECT_EQ(heard(), (Log{"title B", "history http://b.com/", "finish"}));

    // A second finish with an empty URL on the same load repeats only "finish"; the title B is not
    // reported again.
    client()->loadFinished("", true);
    EXPECT_EQ(heard(), (Log{"finish"})) << "the title is kept until the next load";
    LoadURL(web, "http://c.com/");
    // This load got no title and finished with an empty URL, so the title falls back to "Untitled"
    // and no history line is reported.
    client()->loadFinished("", true);
    EXPECT_EQ(heard(), (Log{"title Untitled", "finish"}));

    // Each in-page change reports a full title, history and finish sequence; an empty page title
    // is replaced by the new URL.
    client()->locationChangedWithinPage("", "http://c.com/#x", true);
    client()->locationChangedWithinPage("Page", "http://c.com/#y", true);
    EXPECT_EQ(heard(), (Log{"title http://c.com/#x", "history http://c.com/#x", "finish", "title Page",
                            "history http://c.com/#y", "finish"}));
}

// Reports from frames other than the main frame change no title or history. Failures are still
// reported as errors, as the cases show.
TEST_F(NoxWebTest, OtherFramesChangeNothingButTheirFailuresAreReported)
{
    client()->provisionalLoadStarted(false);
    client()->titleReceived("Frame", "http://frame.com/", false);
    client()->loadFinished("http://frame.com/", false);
    client()->locationChangedWithinPage("F", "http://frame.com/#a", false);
    EXPECT_EQ(heard(), Log{});

    // Traced: code -1004 in the other domain is an error in either frame. Engine-domain 204 in the
    // main frame counts as a finished load, and in a subframe it is silent. Other-domain 204 is an
    // error, and -999 is silent in both listed combinations.
    struct Case {
        ErrorDomain domain;
        long code;
        bool main;
        Log heard;
    } cases[] = {
        {ErrorDomain::other, -1004, false, {"error could not connect"}},
        {ErrorDomain::other, -1004, true, {"error could not connect"}},
        {ErrorDomain::engine, 204, true, {"title http://m.com/", "history http://m.com/", "finish"}},
        {ErrorDomain::engine, 204, false, {}},
        {ErrorDomain::other, 204, true, {"error could not connect"}},
        {ErrorDomain::other, -999, true, {}},
        {ErrorDomain::engine, -999, false, {}},
    };
    for (const Case &c : cases) {
        LoadURL(web, "http://m.com/");
        client()->loadFailed(c.domain, c.code, "could not connect", "http://m.com/", c.main);
        EXPECT_EQ(heard(), c.heard) << c.code << (c.main ? " main" : " frame");
    }
}

// Each send, finish or failure reports the three counts. resourceIdentifier is 0 before any send
// and 1 after the first one.
TEST_F(NoxWebTest, ResourcesAreCountedAndNothingIsReportedAfterFree)
{
    client()->provisionalLoadStarted(true);
    EXPECT_EQ(client()->resourceIdentifier(), 0);
    client()->resourceWillSend();
    EXPECT_EQ(client()->resourceIdentifier(), 1);
    client()->resourceWillSend();
    client()->resourceFinished();
    client()->resourceFailed();
    EXPECT_EQ(heard(), (Log{"resources 1 0 0", "resources 2 0 0", "resources 2 1 0", "resources 2 1 1"}));
    // A subframe starting leaves the counts alone. A new main-frame start sets them back to zero,
    // which is why the next send reports "0 0 0".
    client()->provisionalLoadStarted(false);
    client()->resourceWillSend();
    EXPECT_EQ(heard(), (Log{"resources 2 1 1"})) << "another frame's start keeps the counts";
    client()->provisionalLoadStarted(true);
    client()->resourceWillSend();
    EXPECT_EQ(heard(), (Log{"resources 0 0 0"}));

    // While freeing, the reports reach nobody (the identifier excepted).
    auto *x = static_cast<noxweb::NoxWeb *>(web);
    noxweb::WebEngineClient *was = client();
    // Once free() has run, every report and LoadURL reaches neither the callbacks nor the engine.
    // decideNavigation answers none and the identifier reads 0.
    x->free();
    EXPECT_EQ(was->decideNavigation("nox:x", true), Policy::none);
    was->titleReceived("T", "http://t.com/", true);
    was->loadFinished("http://t.com/", true);
    was->locationChangedWithinPage("T", "http://t.com/#a", true);
    was->loadFailed(ErrorDomain::other, 1, "e", "", true);
    was->resourceWillSend();
    was->resourceFinished();
    was->newWindowRequested("http://t.com/");
    LoadURL(web, "http://t.com/");
    EXPECT_EQ(was->resourceIdentifier(), 0);
    EXPECT_EQ(heard(), Log{});
    EXPECT_EQ(engine.take(), Log{});
}

TEST_F(NoxWebTest, ContextMenuLosesNavigationItemsAndNewWindowsLoadHere)
{
    // Of tags 1 to 11, 19 and 20 only 3, 6, 8, 11 and 20 survive. When every given tag is removed
    // the result is empty, meaning no menu is shown.
    EXPECT_EQ(client()->contextMenuItems({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 19, 20}), (std::vector<int>{3, 6, 8, 11, 20}));
    EXPECT_EQ(client()->contextMenuItems({1, 2, 4, 5, 7, 9, 10, 19}), std::vector<int>{}) << "no menu at all";
    client()->newWindowRequested("http://popup.com/");
    EXPECT_EQ(engine.take(), (Log{"load http://popup.com/"}));
}

TEST_F(NoxWebTest, SearchCountsPerInstance)
{
    // Counts only the forward, wrapping finds for "cat" logged since the previous take.
    auto finds = [this]() {
        long n = 0;
        for (const std::string &c : engine.take())
            n += c == "find cat forward wrap";
        return n;
    };
    // Passing 1 restarts the count with one find. Each later search for the same text with 0
    // issues one more find than the last: 1, then 2, then 3.
    SearchForward(web, "cat", 1);
    EXPECT_EQ(finds(), 1);
    SearchForward(web, "cat", 0);
    EXPECT_EQ(finds(), 2);
    SearchForward(web, "cat", 0);
    EXPECT_EQ(finds(), 3);

    // A second instance counts apart and does not disturb the first.
    FakeWebEngine other;
    Box b;
    void *w2 = NewNoxWebInstance(&other, &b);
    other.take();
    // A fresh instance's count is 0, so a repeat search issues no find. Passing 1 starts it at one
    // find, independently of the first instance.
    SearchForward(w2, "cat", 0);
    EXPECT_EQ(other.take(), (Log{})) << "a new instance starts at 0";
    SearchForward(w2, "cat", 1);
    EXPECT_EQ(other.take(), (Log{"find cat forward wrap"}));
    FreeNoxWebInstance(w2);

    SearchForward(web, "cat", 0);
    EXPECT_EQ(finds(), 4);
    SearchForward(web, "dog", 1);
    EXPECT_EQ(engine.take(), (Log{"find dog forward wrap"})) << "a new text starts again at 1";

    // Backward on a new text: find without wrapping until nothing is found.
    engine.findsLeft = 3;
    SearchBackward(web, "fish", 1);
    EXPECT_EQ(engine.take(), (Log(4, "find fish forward nowrap")));
    EXPECT_EQ(static_cast<noxweb::NoxWeb *>(web)->searchCount(), 3);
    SearchBackward(web, "fish", 0);
    EXPECT_EQ(engine.take(), (Log{"find fish forward wrap"}));
    EXPECT_EQ(static_cast<noxweb::NoxWeb *>(web)->searchCount(), 2);
}

// The SelectionState fields are, in order: range, start element, start text, element text empty,
// range text empty, start editable, parent element, parent editable, plain-string pasteboard.
TEST_F(NoxWebTest, ClipboardChecksFollowTheSelection)
{
    struct Case {
        const char *what;
        noxweb::SelectionState s;
        long copy, cut, paste;
    } cases[] = {
        {"no range", {}, 0, 0, 0},
        {"text in a page", {true, false, true, true, false, false, true, false, true}, 1, 0, 0},
        {"text without plain-string type", {true, false, true, true, false, false, true, false, false}, 0, 0, 0},
        {"text in an editable element", {true, false, true, true, false, false, true, true, true}, 1, 1, 1},
        {"empty text in an editable element", {true, false, true, true, true, false, true, true, true}, 0, 0, 1},
        {"editable element", {true, true, false, false, true, true, false, false, true}, 1, 0, 1},
        {"empty element", {true, true, false, true, true, false, false, false, true}, 0, 0, 0},
    };
    // For example, text inside an editable parent allows copy, cut and paste. An empty range there
    // keeps only paste, and text with no plain-string type allows nothing.
    for (const Case &c : cases) {
        engine.selectionState = c.s;
        EXPECT_EQ(CanCopy(web), c.copy) << c.what;
        EXPECT_EQ(CanCut(web), c.cut) << c.what;
        EXPECT_EQ(CanPaste(web), c.paste) << c.what;
        EXPECT_EQ(CanSelectAll(web), 1) << c.what;
    }
    // An engine that can't tell: every check but select-all is 0.
    engine.supported = false;
    engine.selectionState = cases[3].s;
    EXPECT_EQ(CanCopy(web) + CanCut(web) + CanPaste(web), 0);
    EXPECT_EQ(CanSelectAll(web), 1);
}

// Each wrapper logs exactly one engine call, in order. SetScrollbars 0 turns scrolling off and 2
// turns it on, and Print asks for backgrounds.
TEST_F(NoxWebTest, PlainOperationsReachTheEngine)
{
    CopySelected(web);
    CutSelected(web);
    PasteSelected(web);
    SelectAll(web);
    Back(web);
    Forward(web);
    Reload(web);
    SetScroll(web, 10.f, 20.f);
    SetScrollbars(web, 0);
    SetScrollbars(web, 2);
    Print(web);
    EXPECT_EQ(IsInHostWindow(web), 0);
    int window = 0;
    PutInHostWindow(web, &window);
    EXPECT_EQ(IsInHostWindow(web), 1);
    RemoveFromHostWindow(web);
    EXPECT_EQ(engine.take(), (Log{"copy", "cut", "paste", "selectAll", "back", "forward", "reload", "scroll 10 20",
                                  "scrolling off", "scrolling on", "print backgrounds", "host set", "host cleared"}));
    auto *x = static_cast<noxweb::NoxWeb *>(web);
    // Only the "HTML Document" type is loaded; the "Text" request returns false without reaching
    // the engine, so only one "html" call is logged.
    EXPECT_TRUE(x->loadDataRepresentation("<p>hi</p>", "HTML Document"));
    EXPECT_FALSE(x->loadDataRepresentation("<p>hi</p>", "Text"));
    std::string html;
    EXPECT_TRUE(x->dataRepresentation("HTML Document", html));
    EXPECT_EQ(html, "<html></html>");
    EXPECT_EQ(x->source(), "<html></html>");
    EXPECT_EQ(engine.take(), (Log{"html <p>hi</p>"}));

    // Calls on no instance do nothing.
    LoadURL(nullptr, "x");
    SearchForward(nullptr, "x", 1);
    EXPECT_EQ(CanCopy(nullptr) + CanPaste(nullptr), 0);
    FreeNoxWebInstance(nullptr);
}

} // namespace noxweb_test
