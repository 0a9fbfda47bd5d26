// The toolkit's web browser as the web view box's engine. This file is compiled with the toolkit's
// JUCE_WEB_BROWSER on (cmake/JuceModules.cmake, nox_web_browser_sources); without the browser only
// the report mapping is built and no component is made.
#include "jpatcherlib/browsers/web/JuceWebEngine.h"

#include <dlfcn.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include "jpatcherlib/browsers/web/jweb.h"

bool JuceWebEngine::loadURL(const std::string &url)
{
    if (!started)
        requested = url;
    started = true;
    if (nav)
        nav->goTo(url);
    return true;
}

bool JuceWebEngine::back()
{
    if (nav)
        nav->goBack();
    return nav != nullptr;
}

bool JuceWebEngine::forward()
{
    if (nav)
        nav->goForward();
    return nav != nullptr;
}

bool JuceWebEngine::reload()
{
    if (nav)
        nav->reloadPage();
    return nav != nullptr;
}

// The child loads about:blank when it starts, and reports it like any page; until the first load
// asked for has been reported, those reports are the child's own and are dropped.
static bool startup_blank(bool started, bool sawFinish, const std::string &requested, const std::string &url)
{
    return !started || (!sawFinish && url == "about:blank" && requested != "about:blank");
}

bool JuceWebEngine::pageAboutToLoad(const std::string &url)
{
    if (startup_blank(started, sawFinish, requested, url) || !client)
        return true;
    if (client->decideNavigation(url, true) == noxweb::Policy::ignore)
        return false;
    client->provisionalLoadStarted(true);
    return true;
}

void JuceWebEngine::pageFinishedLoading(const std::string &url)
{
    if (startup_blank(started, sawFinish, requested, url))
        return;
    sawFinish = true;
    if (client)
        client->loadFinished(url, true);
}

void JuceWebEngine::pageLoadHadNetworkError(const std::string &text)
{
    if (started && client)
        client->loadFailed(noxweb::ErrorDomain::other, 0, text, std::string(), true);
}

void JuceWebEngine::newWindowAttemptingToLoad(const std::string &url)
{
    if (started && client)
        client->newWindowRequested(url);
}

#if NOX_WEB_BROWSER

JuceWebBrowser::JuceWebBrowser() : juce::WebBrowserComponent(Options{}.withKeepPageLoadedWhenBrowserIsHidden()) {}

void JuceWebBrowser::goTo(const std::string &url) { goToURL(juce::String::fromUTF8(url.c_str())); }
void JuceWebBrowser::goBack() { juce::WebBrowserComponent::goBack(); }
void JuceWebBrowser::goForward() { juce::WebBrowserComponent::goForward(); }
void JuceWebBrowser::reloadPage() { juce::WebBrowserComponent::refresh(); }

bool JuceWebBrowser::pageAboutToLoad(const juce::String &url) { return engine.pageAboutToLoad(url.toStdString()); }
void JuceWebBrowser::pageFinishedLoading(const juce::String &url) { engine.pageFinishedLoading(url.toStdString()); }

bool JuceWebBrowser::pageLoadHadNetworkError(const juce::String &text)
{
    engine.pageLoadHadNetworkError(text.toStdString());
    return false; // no toolkit error page
}

void JuceWebBrowser::newWindowAttemptingToLoad(const juce::String &url) { engine.newWindowAttemptingToLoad(url.toStdString()); }

namespace {

// One view's web component: the toolkit's browser watching the view's own component.
class MyWebComponent : public JuceWebBrowser, public juce::ComponentMovementWatcher, public JwebView {
public:
    MyWebComponent(t_jweb *box, t_object *view, juce::Component *watched)
        : juce::ComponentMovementWatcher(watched), JwebView(box, view)
    {
        createInstance(&engine);
    }
    ~MyWebComponent() override { killItAll(); } // the instance goes before the engine

    juce::Component &component() override { return *this; }

    void componentVisibilityChanged(juce::Component &) override {}
    void componentVisibilityChanged() override {}
    void componentMovedOrResized(juce::Component &, bool, bool) override {}
    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override {}

protected:
    void toolkitGoTo(const juce::String &url) override { juce::WebBrowserComponent::goToURL(url); }
    void toolkitRefresh() override { juce::WebBrowserComponent::refresh(); }
};

} // namespace

// Asked once; the libraries stay loaded (the toolkit loads them again). WebKit starts threads
// when it is loaded, so closing it again would pull the code from under them.
bool jweb_webbrowser_available(void)
{
    static const bool available = dlopen("libgtk-3.so", RTLD_LAZY | RTLD_LOCAL) != nullptr &&
                                  dlopen("libwebkit2gtk-4.0.so", RTLD_LAZY | RTLD_LOCAL) != nullptr;
    return available;
}

JwebView *jweb_webbrowser_view(t_jweb *box, t_object *view, juce::Component *watched)
{
    if (!watched || !jweb_webbrowser_available())
        return nullptr;
    return new MyWebComponent(box, view, watched);
}

#else

bool jweb_webbrowser_available(void) { return false; }

JwebView *jweb_webbrowser_view(t_jweb *, t_object *, juce::Component *) { return nullptr; }

#endif
