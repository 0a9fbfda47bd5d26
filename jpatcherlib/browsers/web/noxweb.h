// The bridge between a web view box and its web engine: one NoxWeb instance per web component,
// answering the engine's reports and calling the box back through plain function callbacks that
// carry the box as their context. NoxScript is the object that page scripts see as "NoxScript".
// All of it runs on the main thread.
#ifndef NOX_JPATCHERLIB_BROWSERS_WEB_NOXWEB_H
#define NOX_JPATCHERLIB_BROWSERS_WEB_NOXWEB_H

#include <string>

#include "jpatcherlib/browsers/web/web_engine.h"

typedef void (*t_noxweb_textfn)(void *context, const char *text);
typedef void (*t_noxweb_resourcefn)(void *context, long count, long completed, long failed);
// type 0 for "nox:", 1 for "noxmessage:"; the callback owns text (free it with sysmem_freeptr).
typedef void (*t_noxweb_urlfn)(void *context, long type, char *text);
typedef void (*t_noxweb_finishfn)(void *context);

namespace noxweb {

// Where a message URL came from, for the box to weigh it.
enum class MessageOrigin { ownRead, localFilePage, otherPage };

class NoxScript {
public:
    static NoxScript *noxScript() { return new NoxScript(); }
    // Whatever a page script gives it: "A String" and a line feed.
    std::string exec() const { return "A String\n"; }
    static std::string webScriptNameForSelector(const std::string &selector)
    {
        return selector == "exec:" ? "exec" : "";
    }
};

class NoxWeb : public WebEngineClient {
public:
    NoxWeb(WebEngine *engine, void *context);
    ~NoxWeb() override;

    WebEngine *webView() const { return engine; }
    NoxScript *scriptObject() const { return script; }
    void setScriptObject(NoxScript *object, const std::string &name);
    void setTitleCallback(t_noxweb_textfn f) { titleCallback = f; }
    void setResourceCallback(t_noxweb_resourcefn f) { resourceCallback = f; }
    void setHistoryCallback(t_noxweb_textfn f) { historyCallback = f; }
    void setErrorCallback(t_noxweb_textfn f) { errorCallback = f; }
    void setNoxUrlCallback(t_noxweb_urlfn f) { noxUrlCallback = f; }
    void setFinishLoadCallback(t_noxweb_finishfn f) { finishLoadCallback = f; }
    const std::string &source() const { return _source; }
    void setSource(const std::string &s) { _source = s; }
    void connectURL(const std::string &text);
    void setScroll(float x, float y);
    void free();
    bool isFreeing() const { return freeing; }
    // The URL of the last page the main frame committed ("" before the first).
    const std::string &committedURL() const { return committed; }
    // The origin of the message URL being reported (valid inside the URL callback).
    MessageOrigin lastMessageOrigin() const { return origin; }
    bool loadDataRepresentation(const std::string &data, const std::string &type);
    bool dataRepresentation(const std::string &type, std::string &out);

    // Search: each instance keeps its own counter.
    long searchCount() const { return count; }
    void searchForward(const std::string &text, bool newSearch);
    void searchBackward(const std::string &text, bool newSearch);

    // Engine reports.
    Policy decideNavigation(const std::string &url, bool main) override;
    void provisionalLoadStarted(bool main) override;
    void titleReceived(const std::string &title, const std::string &url, bool main) override;
    void loadFinished(const std::string &url, bool main) override;
    void locationChangedWithinPage(const std::string &pageTitle, const std::string &url, bool main) override;
    void loadFailed(ErrorDomain domain, long code, const std::string &description, const std::string &url,
                    bool main) override;
    void scriptObjectAvailable() override;
    long resourceIdentifier() override;
    void resourceWillSend() override;
    void resourceFinished() override;
    void resourceFailed() override;
    std::vector<int> contextMenuItems(const std::vector<int> &defaultTags) override;
    void newWindowRequested(const std::string &url) override;

private:
    void finishLoad(const std::string &url);
    void updateResourceStatus();
    void message(long type, const std::string &rest, MessageOrigin from);

    WebEngine *engine = nullptr;
    long resourceCount = 0;
    long resourceFailedCount = 0;
    long resourceCompletedCount = 0;
    bool gotTitle = false;
    t_noxweb_textfn titleCallback = nullptr;
    t_noxweb_resourcefn resourceCallback = nullptr;
    t_noxweb_textfn historyCallback = nullptr;
    t_noxweb_textfn errorCallback = nullptr;
    t_noxweb_urlfn noxUrlCallback = nullptr;
    t_noxweb_finishfn finishLoadCallback = nullptr;
    NoxScript *script = nullptr;
    std::string scriptName;
    std::string _source;
    void *callbackContext = nullptr;
    bool freeing = false;
    long long count = 0;
    std::string committed;
    MessageOrigin origin = MessageOrigin::ownRead;
};

// The value of a hexadecimal digit, or -1.
int hex_value(char c);

// Percent-unescapes text, leaving an escaped '/' (%2F, %2f) escaped; false when an escape is
// malformed or the result is not UTF-8.
bool noxweb_unescape(const std::string &text, std::string &out);

} // namespace noxweb

// The functions the box calls; the instance is opaque to it.
void *NewNoxWebInstance(noxweb::WebEngine *engine, void *context);
void FreeNoxWebInstance(void *instance);
long IsInHostWindow(void *instance);
void PutInHostWindow(void *instance, void *nativeView);
void RemoveFromHostWindow(void *instance);
void SetTitleCallback(void *instance, t_noxweb_textfn f);
void SetResourceCallback(void *instance, t_noxweb_resourcefn f);
void SetHistoryCallback(void *instance, t_noxweb_textfn f);
void SetErrorCallback(void *instance, t_noxweb_textfn f);
void SetNoxUrlCallback(void *instance, t_noxweb_urlfn f);
void SetFinishLoadCallback(void *instance, t_noxweb_finishfn f);
void SearchForward(void *instance, const char *text, long newSearch);
void SearchBackward(void *instance, const char *text, long newSearch);
void CopySelected(void *instance);
void CutSelected(void *instance);
void PasteSelected(void *instance);
void SelectAll(void *instance);
long CanCopy(void *instance);
long CanCut(void *instance);
long CanPaste(void *instance);
long CanSelectAll(void *instance);
void LoadURL(void *instance, const char *url);
void Back(void *instance);
void Forward(void *instance);
void Reload(void *instance);
void SetScroll(void *instance, float x, float y);
void SetScrollbars(void *instance, long flag);
void Print(void *instance);

#endif
