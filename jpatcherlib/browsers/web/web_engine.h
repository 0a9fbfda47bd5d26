// The web engine as the bridge sees it: the operations it calls and the reports the engine makes.
// Every operation answers false when this engine does not support it ("not supported"); the
// bridge then takes the path the engine's silence implies (no title report, no selection...).
#ifndef NOX_JPATCHERLIB_BROWSERS_WEB_WEB_ENGINE_H
#define NOX_JPATCHERLIB_BROWSERS_WEB_WEB_ENGINE_H

#include <string>
#include <vector>

namespace noxweb {

// What the engine reports about the start of the current selection (clipboard checks).
struct SelectionState {
    bool hasRange = false;           // a selected range exists
    bool startIsElement = false;     // its start container is an element
    bool startIsText = false;        // its start container is a text node
    bool elementTextEmpty = true;    // the element's text content is empty
    bool rangeTextEmpty = true;      // the range's text is empty
    bool startEditable = false;      // the start container is a content-editable element
    bool parentIsElement = false;    // the start container's parent is an element
    bool parentEditable = false;     // ... and that parent is content-editable
    bool pasteboardHasString = false; // the selection can go to the clipboard as plain text
};

// Error domains the bridge tells apart.
enum class ErrorDomain { engine, other };

class WebEngineClient;

class WebEngine {
public:
    virtual ~WebEngine() = default;

    // The bridge that receives the reports; null detaches it.
    virtual void setClient(WebEngineClient *client) = 0;

    virtual bool loadURL(const std::string &url) = 0;
    virtual bool back() = 0;
    virtual bool forward() = 0;
    // Reloads when the main frame has a committed load and none in progress.
    virtual bool reload() = 0;
    // One find-next step: true when something was found.
    virtual bool findNext(const std::string &text, bool forward, bool caseSensitive, bool wrap) = 0;
    virtual bool selection(SelectionState &out) = 0;
    virtual bool copy() = 0;
    virtual bool cut() = 0;
    virtual bool paste() = 0;
    virtual bool selectAll() = 0;
    // Page scripts see the object under the name; supported engines call exec() on it.
    virtual bool setScriptObject(const std::string &name, void *object) = 0;
    virtual bool hasHostWindow() = 0;
    virtual bool setHostWindow(void *window) = 0; // null clears it
    virtual void *windowOf(void *nativeView) = 0;  // null when the view lies in no window
    virtual bool print(bool backgrounds) = 0;
    virtual bool scrollTo(float x, float y) = 0;
    virtual bool setAllowsScrolling(bool allow) = 0;
    virtual bool loadHTML(const std::string &source) = 0;
    virtual bool documentHTML(std::string &out) = 0;
};

// How the bridge answers a navigation.
enum class Policy { use, ignore, none };

// The reports an engine makes; `main` tells whether the frame is the main frame.
class WebEngineClient {
public:
    virtual ~WebEngineClient() = default;
    virtual Policy decideNavigation(const std::string &url, bool main) = 0;
    virtual void provisionalLoadStarted(bool main) = 0;
    virtual void titleReceived(const std::string &title, const std::string &url, bool main) = 0;
    virtual void loadFinished(const std::string &url, bool main) = 0;
    virtual void locationChangedWithinPage(const std::string &pageTitle, const std::string &url, bool main) = 0;
    virtual void loadFailed(ErrorDomain domain, long code, const std::string &description, const std::string &url,
                            bool main) = 0;
    virtual void scriptObjectAvailable() = 0;
    virtual long resourceIdentifier() = 0;
    virtual void resourceWillSend() = 0;
    virtual void resourceFinished() = 0;
    virtual void resourceFailed() = 0;
    // The menu the engine should show from its default items' tags; empty: no menu at all.
    virtual std::vector<int> contextMenuItems(const std::vector<int> &defaultTags) = 0;
    // A page asks for a new window: the bridge loads the URL here instead.
    virtual void newWindowRequested(const std::string &url) = 0;
};

} // namespace noxweb

#endif
