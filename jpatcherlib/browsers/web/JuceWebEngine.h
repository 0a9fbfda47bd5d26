// The web engine of the web view box on Linux: the toolkit's web browser component (WebKitGTK in a
// child process embedded over XEmbed). The toolkit reports four things (a navigation about to
// start, a finished load, a network error, a new window); JuceWebEngine turns them into the
// bridge's reports and answers "not supported" for everything else. The toolkit's class is seen
// only by JuceWebEngine.cpp (docs/web-view.md), so this header names none of it.
#ifndef NOX_JPATCHERLIB_BROWSERS_WEB_JUCEWEBENGINE_H
#define NOX_JPATCHERLIB_BROWSERS_WEB_JUCEWEBENGINE_H

#include <string>

#include "jpatcherlib/browsers/web/web_engine.h"

namespace juce {
class Component;
}
struct t_jweb;
struct _object;
class JwebView;

// What the engine asks of the toolkit component it drives.
class JuceWebNavigator {
public:
    virtual ~JuceWebNavigator() = default;
    virtual void goTo(const std::string &url) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reloadPage() = 0;
};

class JuceWebEngine : public noxweb::WebEngine {
public:
    // navigator: the toolkit component; null gives an engine that only maps reports.
    explicit JuceWebEngine(JuceWebNavigator *navigator) : nav(navigator) {}

    void setClient(noxweb::WebEngineClient *c) override { client = c; }
    bool loadURL(const std::string &url) override;
    bool back() override;
    bool forward() override;
    bool reload() override;
    bool findNext(const std::string &, bool, bool, bool) override { return false; }
    bool selection(noxweb::SelectionState &) override { return false; }
    bool copy() override { return false; }
    bool cut() override { return false; }
    bool paste() override { return false; }
    bool selectAll() override { return false; }
    bool setScriptObject(const std::string &, void *) override { return false; }
    bool hasHostWindow() override { return false; }
    bool setHostWindow(void *) override { return false; }
    void *windowOf(void *) override { return nullptr; }
    bool print(bool) override { return false; }
    bool scrollTo(float, float) override { return false; }
    bool setAllowsScrolling(bool) override { return false; }
    bool loadHTML(const std::string &) override { return false; }
    bool documentHTML(std::string &) override { return false; }

    // The toolkit's reports. pageAboutToLoad answers whether the navigation goes on.
    bool pageAboutToLoad(const std::string &url);
    void pageFinishedLoading(const std::string &url);
    void pageLoadHadNetworkError(const std::string &text);
    void newWindowAttemptingToLoad(const std::string &url);

private:
    JuceWebNavigator *nav = nullptr;
    noxweb::WebEngineClient *client = nullptr;
    bool started = false;   // a load was asked for: the child's start-up about:blank is behind us
    bool sawFinish = false; // a finish after the first load was reported
    std::string requested;  // the first URL asked for
};

#if defined(NOX_WEB_BROWSER) && NOX_WEB_BROWSER
#include <juce_gui_extra/juce_gui_extra.h>

// The toolkit component, forwarding its four reports to its engine (files compiled with the
// toolkit's browser only: nox_web_browser_sources).
class JuceWebBrowser : public juce::WebBrowserComponent, public JuceWebNavigator {
public:
    JuceWebBrowser();

    JuceWebEngine engine{this};

    void goTo(const std::string &url) override;
    void goBack() override;
    void goForward() override;
    void reloadPage() override;

    bool pageAboutToLoad(const juce::String &url) override;
    void pageFinishedLoading(const juce::String &url) override;
    bool pageLoadHadNetworkError(const juce::String &text) override;
    void newWindowAttemptingToLoad(const juce::String &url) override;
};
#endif

// True when this program has the toolkit's web browser and its libraries can be opened.
bool jweb_webbrowser_available(void);
// The web view box's component on the toolkit's web browser (null without it or without a
// watched component); the view factory the box uses by default.
JwebView *jweb_webbrowser_view(t_jweb *box, struct _object *view, juce::Component *watched);

#endif
