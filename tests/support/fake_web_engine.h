// A web engine for the bridge's tests: it records the operations the bridge calls, answers them
// as scripted, and makes the engine's reports on the test's command.
#ifndef NOX_TESTS_SUPPORT_FAKE_WEB_ENGINE_H
#define NOX_TESTS_SUPPORT_FAKE_WEB_ENGINE_H

#include <string>
#include <vector>

#include "jpatcherlib/browsers/web/web_engine.h"

// Each operation that changes the page logs a text line in calls and answers with supported, and
// take empties that log; the two read operations, selection and documentHTML, log nothing, and
// findNext and hasHostWindow answer by their own rules.
class FakeWebEngine : public noxweb::WebEngine {
public:
    // Kept only as given by setClient, so a test can make the engine's reports through it.
    noxweb::WebEngineClient *client = nullptr;
    std::vector<std::string> calls; // "load URL", "find TEXT wrap|nowrap", "copy", ...
    int findsLeft = 0;               // find-next without wrapping finds this many, then nothing
    noxweb::SelectionState selectionState;
    bool host = false;
    void *window = nullptr;
    bool supported = true; // false: every operation answers "not supported"

    void setClient(noxweb::WebEngineClient *c) override { client = c; }
    bool loadURL(const std::string &url) override { return note("load " + url); }
    bool back() override { return note("back"); }
    bool forward() override { return note("forward"); }
    bool reload() override { return note("reload"); }
    // A wrapping find always succeeds, whatever supported says; without wrapping, findsLeft counts
    // down, so with findsLeft 2 the answers are true, true, false, false, and the count keeps
    // falling below zero.
    bool findNext(const std::string &text, bool fwd, bool caseSensitive, bool wrap) override
    {
        note("find " + text + (fwd ? " forward" : " backward") + (caseSensitive ? " case" : "") +
             (wrap ? " wrap" : " nowrap"));
        if (wrap)
            return true;
        return findsLeft-- > 0;
    }
    // The scripted state is copied out even when supported is false.
    bool selection(noxweb::SelectionState &out) override
    {
        out = selectionState;
        return supported;
    }
    bool copy() override { return note("copy"); }
    bool cut() override { return note("cut"); }
    bool paste() override { return note("paste"); }
    bool selectAll() override { return note("selectAll"); }
    bool setScriptObject(const std::string &name, void *) override { return note("script " + name); }
    bool hasHostWindow() override { return host; }
    // host and window follow the last address given, and a null address clears both.
    bool setHostWindow(void *w) override
    {
        host = w != nullptr;
        window = w;
        return note(w ? "host set" : "host cleared");
    }
    void *windowOf(void *view) override { return view; }
    bool print(bool backgrounds) override { return note(backgrounds ? "print backgrounds" : "print"); }
    bool scrollTo(float x, float y) override
    {
        return note("scroll " + std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y)));
    }
    bool setAllowsScrolling(bool allow) override { return note(allow ? "scrolling on" : "scrolling off"); }
    bool loadHTML(const std::string &source) override { return note("html " + source); }
    bool documentHTML(std::string &out) override
    {
        out = "<html></html>";
        return supported;
    }

    // Swapping leaves calls empty, so each take returns only the operations since the previous
    // one.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

private:
    // The call is logged even when unsupported, so a test sees that the bridge tried it.
    bool note(const std::string &what)
    {
        calls.push_back(what);
        return supported;
    }
};

#endif
