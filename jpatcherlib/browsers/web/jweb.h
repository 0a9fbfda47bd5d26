// The web view box "jweb": a web page shown inside a patcher. Every patcher view showing the box
// holds one web component (a JwebView), each with its own engine instance (noxweb.h); the box
// keeps the browsing history (jweb_history.h), reports what the pages do through its outlet and
// turns "nox:" and "noxmessage:" links into messages. Main thread only.
#ifndef NOX_JPATCHERLIB_BROWSERS_WEB_JWEB_H
#define NOX_JPATCHERLIB_BROWSERS_WEB_JWEB_H

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"
#include "core/kernel/linklist.h"
#include "jpatcherlib/browsers/web/jweb_history.h"
#include "jpatcherlib/browsers/web/noxweb.h"
#include "jpatcherlib/model/jbox.h"

class JwebView;

// Per-view commands (jweb_do).
enum : unsigned char {
    JWEB_CMD_NONE = 0,
    JWEB_CMD_READ = 1,
    JWEB_CMD_BACK = 2,
    JWEB_CMD_FORWARD = 3,
    JWEB_CMD_RELOAD = 4,
    JWEB_CMD_SHOW = 5,
    JWEB_CMD_HIDE = 6,
    JWEB_CMD_FINDNEXT = 7,
    JWEB_CMD_FINDPREV = 8,
    JWEB_CMD_COPY = 9,
    JWEB_CMD_ENUM = 10
};

struct t_jweb {
    t_jbox box;
    void *outlet;
    t_symbol *url;
    t_symbol *navigated_url;
    t_symbol *title;
    t_linklist *components; // JwebView *, in the order the views were made; not owned
    unsigned char command;
    char scrollbars;
    char res_report;
    char autosize;
    double margin_right;
    double margin_bottom;
    t_jweb_historystate hist;
    t_symbol *prev_url;
    t_symbol *prev_title;
    t_symbol *pending_url;
    char patcher_title;
    t_symbol *patcher_title_prefix;
    char enablefind;
    t_object *find_view;
    char *find_text;
    t_symbol *warned_page; // the page whose refused "nox:" link was last warned about
};

// The web component of one view. The toolkit component it is (juce::Component) belongs to the
// view's box component, which deletes it; the box only lists it.
class JwebView {
public:
    JwebView(t_jweb *box, t_object *view);
    virtual ~JwebView();
    JwebView(const JwebView &) = delete;
    JwebView &operator=(const JwebView &) = delete;

    virtual juce::Component &component() = 0;

    // Makes the engine instance on the given engine (null: the error is posted) and installs the
    // box's callbacks.
    void createInstance(noxweb::WebEngine *engine);
    void setView(t_object *view);
    void navigate(t_symbol *url);
    void refresh();
    void searchNext(const char *text);
    void searchPrev(const char *text);
    void attachViews();
    void boxScreenRectChanged();
    void killItAll();

    t_jweb *box() const { return owner; }
    t_object *view() const { return patcherview; }
    void *instance() const { return web; }

protected:
    // The toolkit's own navigation and reload, used without an engine instance.
    virtual void toolkitGoTo(const juce::String &) {}
    virtual void toolkitRefresh() {}

private:
    void search(const char *text, bool forward);

    t_jweb *owner = nullptr;
    t_object *patcherview = nullptr;
    char *lastsearch = nullptr;
    void *web = nullptr;
};

// The maker of each view's component. The default makes the toolkit's web browser where the
// program was built with it and a display is open; tests install one over a fake engine. The
// watched component is the view's own component ("getcomponent").
typedef JwebView *(*t_jweb_viewfactory)(t_jweb *box, t_object *view, juce::Component *watched);
void jweb_set_viewfactory(t_jweb_viewfactory f);
t_jweb_viewfactory jweb_get_viewfactory(void);

void jweb_initclass(void);

// Reading (deferred to the main thread by "read", "readfile" and the url attribute).
void jweb_doread(t_jweb *x, t_symbol *url);
void jweb_doreadfile(t_jweb *x, t_symbol *name);
void jweb_do(JwebView *c, t_jweb *x);
// Visits every component with a command that does nothing (inside the global critical region),
// reads a file like "readfile", answers -1 when the box is hidden, else 0. Nothing calls them.
void jweb_enum(t_jweb *x);
void jweb_drag(t_jweb *x, t_symbol *name);
long jweb_ishidden(t_jweb *x);

// Engine callbacks; the context is the component.
void jweb_titlecallback(void *context, const char *text);
void jweb_historycallback(void *context, const char *text);
void jweb_errorcallback(void *context, const char *text);
void jweb_resourcecallback(void *context, long count, long completed, long failed);
void jweb_finishloadcallback(void *context);

// Message URLs. `origin` is where the link came from; only the box's own reads and pages loaded
// from a local file may send to "nox".
// The callback owns text and frees it; page is the URL of the page the link came from.
void jweb_noxurlcallback(t_jweb *x, long type, char *text, noxweb::MessageOrigin origin, const char *page);
void jweb_noxmessage(t_jweb *x, long type, const char *text);
long make_atom(t_atom *a, const char *piece);
void jweb_refwindowsearch(t_jweb *x, const char *text);

// A text cut to at most max bytes without splitting a UTF-8 sequence.
std::string jweb_utf8_cut(const char *text, size_t max);

// The limits of a message text and of its atoms.
constexpr size_t JWEB_MESSAGE_MAXBYTES = 1023;
constexpr long JWEB_MESSAGE_MAXATOMS = 1024;

#endif
