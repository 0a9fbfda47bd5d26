// The web engine bridge: navigation policy and message URLs, load and resource reports, the
// context menu, search, clipboard checks and the functions the web view box calls.
#include "jpatcherlib/browsers/web/noxweb.h"

#include <algorithm>
#include <cstring>

#include "core/kernel/sysmem.h"

namespace noxweb {

// Value 0-15 of one hexadecimal digit in either case, -1 otherwise; the percent decoders use it to
// recognise escapes.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

bool valid_utf8(const std::string &s)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4;
        // a continuation byte or any other lead gives 0 and fails. Leads 0xC0 and 0xC1 are refused
        // as overlong.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (!len || i + len > n || (len == 2 && c < 0xC2))
            return false;
        // 0x7F >> len keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
        // Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        unsigned long cp = len == 1 ? c : (c & (0x7F >> len));
        for (size_t k = 1; k < len; k++) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong 3- and 4-byte forms, values above U+10FFFF (also from leads F5-F7) and UTF-16
        // surrogates are refused.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// When s is shorter than the prefix, compare returns nonzero, so the answer is false.
bool begins(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

constexpr const char *k_nox = "nox:";
constexpr const char *k_noxmessage = "noxmessage:";

} // namespace

// Strict decoding: any malformed escape or a result that is not UTF-8 fails, and the caller then
// drops the message. Example: "a%20b" gives "a b", while "a%2Fb" stays "a%2Fb", so the later cut
// into pieces does not split there.
bool noxweb_unescape(const std::string &text, std::string &out)
{
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false; // a '%' without two digits after it
        int hi = hex_value(text[i + 1]);
        int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        char c = static_cast<char>(hi * 16 + lo);
        if (c == '/')
            out.append(text, i, 3); // an escaped '/' stays escaped: it is not a separator
        else
            out += c;
        i += 2;
    }
    return valid_utf8(out);
}

NoxWeb::NoxWeb(WebEngine *e, void *context) : engine(e), callbackContext(context)
{
    // Registers this object as the engine's client, so the engine's reports arrive at the methods
    // below.
    if (engine)
        engine->setClient(this);
}

NoxWeb::~NoxWeb()
{
    // free() may already have run from FreeNoxWebInstance; freeing keeps it from running twice.
    if (!freeing)
        free();
}

void NoxWeb::setScriptObject(NoxScript *object, const std::string &name)
{
    script = object;
    scriptName = name;
}

void NoxWeb::free()
{
    freeing = true;
    // After this, every handler that checks freeing returns at once.
    if (engine)
        engine->setClient(nullptr);
}

void NoxWeb::message(long type, const std::string &rest, MessageOrigin from)
{
    if (!noxUrlCallback)
        return;
    // The text goes out in a sysmem buffer that the receiver owns; jweb_noxurlcallback frees it
    // with sysmem_freeptr.
    auto *text = static_cast<char *>(sysmem_newptr(static_cast<long>(rest.size() + 1)));
    if (!text)
        return;
    memcpy(text, rest.c_str(), rest.size() + 1);
    // The origin is stored on the object before the callback runs.
    origin = from;
    noxUrlCallback(callbackContext, type, text);
}

void NoxWeb::connectURL(const std::string &given)
{
    if (freeing || !engine)
        return;
    std::string text = given;
    if (text.empty()) {
        text = "about:blank";
    } else if (begins(text, k_nox)) {
        message(0, text.substr(strlen(k_nox)), MessageOrigin::ownRead);
        return;
    } else if (begins(text, k_noxmessage)) {
        message(1, text.substr(strlen(k_noxmessage)), MessageOrigin::ownRead);
        return;
    } else {
        if (text.find(':') == std::string::npos)
            text = "http://" + text;
        if (text.find('.') == std::string::npos)
            text += ".com";
    }
    // Cleared so that finishLoad supplies a title if none arrives.
    gotTitle = false;
    engine->loadURL(text);
}

Policy NoxWeb::decideNavigation(const std::string &url, bool main)
{
    if (freeing)
        return Policy::none;
    size_t colon = url.find(':');
    // The scheme is the text before the first ':'; a URL with no ':' has an empty scheme and is
    // loaded.
    std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
    long type = scheme == "nox" ? 0 : scheme == "noxmessage" ? 1 : -1;
    if (type < 0) {
        // A page that is not a local file starts loading: its scripts may run before it has
        // finished, so until a page finishes the links count as coming from another page.
        if (main && !begins(url, "file:"))
            committed.clear();
        return Policy::use;
    }
    std::string unescaped;
    if (noxweb_unescape(url.substr(colon + 1), unescaped))
        message(type, unescaped, begins(committed, "file:") ? MessageOrigin::localFilePage : MessageOrigin::otherPage);
    return Policy::ignore; // a message URL is never loaded
}

void NoxWeb::provisionalLoadStarted(bool main)
{
    if (freeing || !main)
        return;
    gotTitle = false;
    // A new main-frame load resets the title flag and the three resource counters.
    resourceCount = resourceCompletedCount = resourceFailedCount = 0;
}

void NoxWeb::titleReceived(const std::string &title, const std::string &url, bool main)
{
    if (freeing || !main)
        return;
    if (titleCallback)
        titleCallback(callbackContext, title.c_str());
    if (!url.empty()) {
        // Recording the committed URL here is what later decides the origin of "nox:" links.
        committed = url;
        if (historyCallback)
            historyCallback(callbackContext, url.c_str());
    }
    // With gotTitle set, finishLoad reports neither the title nor the history a second time.
    gotTitle = true;
}

void NoxWeb::finishLoad(const std::string &url)
{
    // When no title arrived, the URL stands in as the title, or "Untitled" when the URL is empty,
    // and the history is reported here instead.
    if (!gotTitle) {
        if (titleCallback)
            titleCallback(callbackContext, url.empty() ? "Untitled" : url.c_str());
        if (!url.empty()) {
            committed = url;
            if (historyCallback)
                historyCallback(callbackContext, url.c_str());
        }
    }
    if (finishLoadCallback)
        finishLoadCallback(callbackContext);
}

void NoxWeb::loadFinished(const std::string &url, bool main)
{
    if (freeing || !main)
        return;
    finishLoad(url);
}

void NoxWeb::locationChangedWithinPage(const std::string &pageTitle, const std::string &url, bool main)
{
    if (freeing || !main)
        return;
    // A move within the page reports the title, the history and the finish together, since no load
    // follows.
    std::string title = !pageTitle.empty() ? pageTitle : !url.empty() ? url : "Untitled";
    if (titleCallback)
        titleCallback(callbackContext, title.c_str());
    if (!url.empty()) {
        committed = url;
        if (historyCallback)
            historyCallback(callbackContext, url.c_str());
    }
    if (finishLoadCallback)
        finishLoadCallback(callbackContext);
}

void NoxWeb::loadFailed(ErrorDomain domain, long code, const std::string &description, const std::string &url,
                        bool main)
{
    if (freeing)
        return;
    if (domain == ErrorDomain::engine && code == 204) {
        // A plug-in takes the load over: the page counts as finished. Only the main frame's
        // finish is reported, as for any other finished load.
        if (main)
            finishLoad(url);
        return;
    }
    // -999 is ignored in any domain and reaches no error callback.
    if (code == -999)
        return; // cancelled
    if (errorCallback)
        errorCallback(callbackContext, description.c_str());
}

void NoxWeb::scriptObjectAvailable()
{
    if (!freeing && engine && script)
        engine->setScriptObject(scriptName, script);
}

// Returns the count before incrementing, so the first resource gets 0; resourceCount thus counts
// the requests started.
long NoxWeb::resourceIdentifier() { return resourceCount++; }

void NoxWeb::updateResourceStatus()
{
    if (!freeing && resourceCallback)
        resourceCallback(callbackContext, resourceCount, resourceCompletedCount, resourceFailedCount);
}

void NoxWeb::resourceWillSend() { updateResourceStatus(); }

void NoxWeb::resourceFinished()
{
    resourceCompletedCount++;
    updateResourceStatus();
}

void NoxWeb::resourceFailed()
{
    resourceFailedCount++;
    updateResourceStatus();
}

std::vector<int> NoxWeb::contextMenuItems(const std::vector<int> &defaultTags)
{
    // Default items whose tag is in removed are dropped; the others keep their order.
    static const int removed[] = {1, 2, 4, 5, 7, 9, 10, 19};
    std::vector<int> kept;
    for (int tag : defaultTags)
        if (std::find(std::begin(removed), std::end(removed), tag) == std::end(removed))
            kept.push_back(tag);
    return kept;
}

void NoxWeb::newWindowRequested(const std::string &url)
{
    // A request for a new window loads the URL in this same view.
    if (!freeing && engine)
        engine->loadURL(url);
}

void NoxWeb::setScroll(float x, float y)
{
    if (engine)
        engine->scrollTo(x, y);
}

bool NoxWeb::loadDataRepresentation(const std::string &data, const std::string &type)
{
    if (type != "HTML Document" || !engine)
        return false;
    // The HTML is kept in _source before loading; dataRepresentation refills _source from the
    // engine before returning it.
    _source = data;
    engine->loadHTML(_source);
    return true;
}

bool NoxWeb::dataRepresentation(const std::string &type, std::string &out)
{
    if (type != "HTML Document" || !engine || !engine->documentHTML(_source))
        return false;
    out = _source;
    return true;
}

void NoxWeb::searchForward(const std::string &text, bool newSearch)
{
    // count grows by one per call and each call runs findNext count times from a new search.
    // Example: a new search makes 1 call and leaves count 2; the next call makes 2 calls and
    // leaves count 3.
    if (newSearch)
        count = 1;
    for (long long i = 0; engine && i < count; i++)
        engine->findNext(text, true, false, true);
    count++;
}

void NoxWeb::searchBackward(const std::string &text, bool newSearch)
{
    if (newSearch)
        count = 1;
    count--;
    // When count drops to 0, findNext is called with its last flag false until it fails, and count
    // becomes the number of successes. Otherwise count-1 calls are made; e.g. count 3 becomes 2,
    // giving 1 call.
    if (count <= 0) {
        count = 0;
        while (engine && engine->findNext(text, true, false, false))
            count++;
    } else {
        for (long long i = 0; engine && i < count - 1; i++)
            engine->findNext(text, true, false, true);
    }
}

} // namespace noxweb

using noxweb::NoxWeb;

namespace {

// instance must be a pointer returned by NewNoxWebInstance.
NoxWeb *as_web(void *instance) { return static_cast<NoxWeb *>(instance); }
noxweb::WebEngine *engine_of(void *instance) { return instance ? as_web(instance)->webView() : nullptr; }

bool selection_of(void *instance, noxweb::SelectionState &s)
{
    noxweb::WebEngine *e = engine_of(instance);
    // True only with an engine, a selection it could report, and a range in that selection.
    return e && e->selection(s) && s.hasRange;
}

} // namespace

void *NewNoxWebInstance(noxweb::WebEngine *engine, void *context)
{
    auto *x = new NoxWeb(engine, context);
    x->setScriptObject(noxweb::NoxScript::noxScript(), "NoxScript");
    // A new instance starts detached from any host window.
    RemoveFromHostWindow(x);
    return x;
}

void FreeNoxWebInstance(void *instance)
{
    if (!instance)
        return;
    NoxWeb *x = as_web(instance);
    // The script object is deleted and cleared before free() detaches the client; after that, the
    // destructor skips free() because freeing is set.
    delete x->scriptObject();
    x->setScriptObject(nullptr, "");
    x->free();
    RemoveFromHostWindow(x);
    delete x;
}

long IsInHostWindow(void *instance)
{
    noxweb::WebEngine *e = engine_of(instance);
    return e && e->hasHostWindow();
}

void PutInHostWindow(void *instance, void *nativeView)
{
    noxweb::WebEngine *e = engine_of(instance);
    if (!e || !nativeView)
        return;
    if (void *window = e->windowOf(nativeView))
        e->setHostWindow(window);
}

void RemoveFromHostWindow(void *instance)
{
    if (noxweb::WebEngine *e = engine_of(instance))
        e->setHostWindow(nullptr);
}

void SetTitleCallback(void *instance, t_noxweb_textfn f)
{
    if (instance)
        as_web(instance)->setTitleCallback(f);
}
void SetResourceCallback(void *instance, t_noxweb_resourcefn f)
{
    if (instance)
        as_web(instance)->setResourceCallback(f);
}
void SetHistoryCallback(void *instance, t_noxweb_textfn f)
{
    if (instance)
        as_web(instance)->setHistoryCallback(f);
}
void SetErrorCallback(void *instance, t_noxweb_textfn f)
{
    if (instance)
        as_web(instance)->setErrorCallback(f);
}
void SetNoxUrlCallback(void *instance, t_noxweb_urlfn f)
{
    if (instance)
        as_web(instance)->setNoxUrlCallback(f);
}
void SetFinishLoadCallback(void *instance, t_noxweb_finishfn f)
{
    if (instance)
        as_web(instance)->setFinishLoadCallback(f);
}

void SearchForward(void *instance, const char *text, long newSearch)
{
    if (instance && text)
        as_web(instance)->searchForward(text, newSearch != 0);
}

void SearchBackward(void *instance, const char *text, long newSearch)
{
    if (instance && text)
        as_web(instance)->searchBackward(text, newSearch != 0);
}

void CopySelected(void *instance)
{
    if (noxweb::WebEngine *e = engine_of(instance))
        e->copy();
}
void CutSelected(void *instance)
{
    if (noxweb::WebEngine *e = engine_of(instance))
        e->cut();
}
void PasteSelected(void *instance)
{
    if (noxweb::WebEngine *e = engine_of(instance))
        e->paste();
}
void SelectAll(void *instance)
{
    if (noxweb::WebEngine *e = engine_of(instance))
        e->selectAll();
}

long CanCopy(void *instance)
{
    noxweb::SelectionState s;
    if (!selection_of(instance, s))
        return 0;
    // Copying needs non-empty selected content (an element with text, or a text range) and also
    // pasteboardHasString.
    bool content = (s.startIsElement && !s.elementTextEmpty) || (s.startIsText && !s.rangeTextEmpty);
    return content && s.pasteboardHasString;
}

long CanCut(void *instance)
{
    noxweb::SelectionState s;
    if (!selection_of(instance, s))
        return 0;
    // Cutting needs a non-empty text range whose parent is an editable element.
    return s.startIsText && !s.rangeTextEmpty && s.parentIsElement && s.parentEditable;
}

long CanPaste(void *instance)
{
    noxweb::SelectionState s;
    if (!selection_of(instance, s))
        return 0;
    // Pasting needs an editable start element, or text inside an editable parent element.
    return (s.startIsElement && s.startEditable) || (s.startIsText && s.parentIsElement && s.parentEditable);
}

long CanSelectAll(void *) { return 1; }

void LoadURL(void *instance, const char *url)
{
    // A null URL becomes "", which connectURL loads as about:blank.
    if (instance)
        as_web(instance)->connectURL(url ? url : "");
}

void Back(void *instance)
{
    // Back and Forward use the engine's own navigation, not the jweb_history stack.
    if (noxweb::WebEngine *e = engine_of(instance))
        e->back();
}
void Forward(void *instance)
{
    if (noxweb::WebEngine *e = engine_of(instance))
        e->forward();
}
void Reload(void *instance)
{
    if (noxweb::WebEngine *e = engine_of(instance))
        e->reload();
}

void SetScroll(void *instance, float x, float y)
{
    if (instance)
        as_web(instance)->setScroll(x, y);
}

void SetScrollbars(void *instance, long flag)
{
    // Any nonzero flag allows scrolling.
    if (noxweb::WebEngine *e = engine_of(instance))
        e->setAllowsScrolling(flag != 0);
}

void Print(void *instance)
{
    if (noxweb::WebEngine *e = engine_of(instance))
        e->print(true);
}
