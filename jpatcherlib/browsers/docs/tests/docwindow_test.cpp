// The documentation window without a display: views with a recording holder, web components over
// FakeWebEngine. Showing documents (one shared window, kinds and their rectangles, dynamic
// pages), saving rectangles at close, the preferences, the lookup file, the commands and their
// enablers, and the related-pages menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/browsers/docs/docwindow.h"
#include "jpatcherlib/browsers/docs/tests/docwindow_test_helpers.h"
#include "jpatcherlib/browsers/web/jweb.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/fake_web_component.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/test_kernel.h"
#include "tests/support/tick_loop.h"

namespace docwindow_window_test {

using pvtest::S;

// Every line the post log tap receives, cleared in SetUp, so a test can count how often one
// message was logged.
std::vector<std::string> g_syslog;
// A null text is kept as an empty string, so each call still adds exactly one entry.
void syslogtap(const char *text) { g_syslog.push_back(text ? text : ""); }

// A stand-in for the recipient of messages to `nox` that the commands send.
std::vector<std::string> g_noxsent;

// Boots the patcher classes, installs web components with engines and a tick loop, builds the
// scratch documentation folder, and turns dynamic documentation off; each test starts with no
// shared window.
class DocWindowTest : public docwindow_test::DocFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        patcherview_initclass();
        pvtest::holder_initclass();
        jweb_initclass();
        outside_initclasses();
        fake_web_component_install();
        // From here on, each web component made gets an engine whose commands a test reads with
        // engine.take().
        FakeWebComponent::withEngine() = true;
        // The tick loop starts at time 0; run() advances it from its current time.
        nox_tickloop_install(0);
        setUpFolder();
        docwindow_initclass();
        // setUpFolder already built the related lists; they are freed and built again here, after
        // the class is initialised, from the scratch folder's pages.
        docwindow_related_free_internal();
        docwindow_buildrelated_all();
        // Dynamic documentation is off, so a document loads as its own file unless a test turns it
        // on.
        dynamic(false);
        // The log is cleared before the tap is installed, so only this test's lines are counted.
        g_syslog.clear();
        post_setlogtap(syslogtap);
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // The tap is removed before the window closes, so nothing logged during teardown reaches
        // g_syslog.
        post_setlogtap(nullptr);
        // close() reaches only the shared window; windows made with the new-window flag are kept
        // in extra and freed here.
        close();
        for (t_object *o : extra)
            object_free(o);
        // usedynamicdocs is set back to 1 once the test is over.
        dynamic(true);
        nox_tickloop_uninstall();
        tearDownFolder();
        DocFolderTest::TearDown();
    }
    // The nox attribute "usedynamicdocs" is stored as 1 or 0.
    static void dynamic(bool on) { object_attr_setlong(nox_get(), S("usedynamicdocs"), on ? 1 : 0); }
    // "showdoc" to nox with the document and an optional kind.
    static t_docwindow *showdoc(const char *doc, const char *kind = nullptr)
    {
        // The second atom is filled only when a kind is given, and the count passed is 2 only
        // then, so an unfilled atom is never read.
        t_atom a[2];
        atom_setsym(a, S(doc));
        if (kind)
            atom_setsym(a + 1, S(kind));
        typedmess(nox_get(), S("showdoc"), kind ? 2 : 1, a);
        // Returns whatever window is shared after the message, or null if there is none.
        return docwindow_shared();
    }
    static void close()
    {
        // Freeing the patcher closes the window; afterwards docwindow_shared() returns null, as
        // the first test checks.
        if (t_docwindow *x = docwindow_shared())
            object_free(x->patcher);
    }
    static t_rect boxrect(t_object *box)
    {
        // Starts at -1 on every side, so a box without "patching_rect" gives a rectangle that no
        // expectation here matches.
        t_rect r = {-1, -1, -1, -1};
        object_attr_get_rect(box, S("patching_rect"), &r);
        return r;
    }
    static bool same(const t_rect &a, const t_rect &b)
    {
        // Exact comparison of doubles; it holds here because every expected rectangle uses whole
        // numbers.
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
    // 1 means enabled and 0 disabled, as the tests expect.
    static long enabled(t_docwindow *x, const char *command) { return object_commandenabled(x, S(command)); }
    // Runs the tick loop until ms past its current time.
    static void run(double ms) { nox_tickloop_run(nox_tickloop_now() + ms, 5.); }
    // Searches every fake component made so far for the one whose box is the window's web box;
    // null if none is found, so tests run the loop before looking it up.
    static FakeWebComponent *component(t_docwindow *x)
    {
        for (FakeWebComponent *c : FakeWebComponent::made())
            if (c->box() == reinterpret_cast<t_jweb *>(x->webbox))
                return c;
        return nullptr;
    }

    // Objects the test made itself, freed in TearDown after the shared window is closed.
    std::vector<t_object *> extra;
};

TEST_F(DocWindowTest, ShowdocOpensOneWindowAtItsKindsRectangle)
{
    t_docwindow *x = showdoc("metro.noxref.xml", "reference");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->patcher, nullptr);
    ASSERT_NE(x->view, nullptr);
    ASSERT_NE(x->webbox, nullptr);
    ASSERT_NE(x->searchbox, nullptr);
    EXPECT_EQ(object_classname(x->webbox), S("jweb"));
    EXPECT_EQ(object_classname(x->searchbox), S("searchentry"));
    t_rect r;
    ASSERT_EQ(object_attr_get_rect(x->patcher, S("defrect"), &r), NOX_ERR_NONE);
    // The reference kind's stored rectangle is {500, 100, 800, 600}.
    EXPECT_TRUE(same(r, {500, 100, 800, 600})) << r.x << " " << r.y << " " << r.width << " " << r.height;
    EXPECT_EQ(object_attr_getsym(x->patcher, S("title")), S("Documentation"));
    EXPECT_EQ(object_attr_getlong(x->patcher, S("locked")), 1);
    // The web box fills the window below the search row: y 24 plus height 576 gives the window's
    // height of 600.
    EXPECT_TRUE(same(boxrect(x->webbox), {0, 24, 800, 576}));
    // The search field is inset one unit on each side of the 24-high row: 1 + 798 + 1 = 800 and 1
    // + 22 + 1 = 24.
    EXPECT_TRUE(same(boxrect(x->searchbox), {1, 1, 798, 22}));
    EXPECT_EQ(object_attr_getsym(x->searchbox, S("emptytext")), S("Search Documentation"));
    EXPECT_EQ(object_attr_getlong(x->searchbox, S("output_on_keypress")), 0);
    // The view's owner is the window object itself, so commands sent to the view reach the
    // docwindow.
    EXPECT_EQ(object_attr_getobj(x->view, S("owner")), &x->ob) << "the view routes commands to the window";
    EXPECT_EQ(object_attr_getobj(x, S("view")), x->view);
    EXPECT_EQ(x->url->name, file_url("app/docs/refpages/nox-ref/metro.noxref.xml"));
    EXPECT_EQ(x->kind, S("reference"));
    // The load reaches the engine only while the loop runs.
    run(600);
    FakeWebComponent *c = component(x);
    ASSERT_NE(c, nullptr);
    // take() returns the recorded commands and clears them, so the later take sees only the second
    // load.
    EXPECT_EQ(c->engine.take(), std::vector<std::string>{"load " + std::string(x->url->name)});

    // A second request loads into the same window, unmoved; closing saves under the second kind.
    t_object *patcher = x->patcher;
    // The same window pointer comes back, with its patcher unchanged.
    EXPECT_EQ(showdoc("t9.noxtut.xml", "tutorial"), x);
    EXPECT_EQ(x->patcher, patcher);
    EXPECT_EQ(x->kind, S("tutorial"));
    ASSERT_EQ(object_attr_get_rect(x->patcher, S("defrect"), &r), NOX_ERR_NONE);
    EXPECT_TRUE(same(r, {500, 100, 800, 600})) << "the window did not move";
    EXPECT_EQ(c->engine.take(), std::vector<std::string>{"load " + file_url("app/docs/tutorials/nox-tut/t9.noxtut.xml")});
    t_rect viewrect;
    // The view's rectangle is read before closing, because closing saves it under the window's
    // current kind.
    ASSERT_EQ(object_attr_get_rect(x->view, S("rect"), &viewrect), NOX_ERR_NONE);
    close();
    EXPECT_EQ(docwindow_shared(), nullptr);
    EXPECT_TRUE(same(*docwindow_storedrect(S("tutorial")), viewrect));
    EXPECT_TRUE(same(docwindow_style(S("tutorial"))->rect, viewrect));
    // The reference rectangle was saved when the request for a tutorial changed the window's kind.
    EXPECT_TRUE(same(*docwindow_storedrect(S("reference")), viewrect)) << "saved when the second request came";
}

TEST_F(DocWindowTest, AnEmptyOrMissingKindIsADocumentAndANewWindowStaysUnshared)
{
    // A null kind and the empty symbol both give the kind "document", with rectangle {100, 100,
    // 800, 600}.
    for (t_symbol *kind : {static_cast<t_symbol *>(nullptr), _sym_nothing}) {
        t_docwindow *x = docwindow_new(S("metro.noxref.xml"), kind, 0);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->kind, S("document"));
        t_rect r;
        object_attr_get_rect(x->patcher, S("defrect"), &r);
        EXPECT_TRUE(same(r, {100, 100, 800, 600}));
        // With the flag 0 the window is the shared one, so close() frees it before the next kind
        // is tried.
        close();
    }
    t_docwindow *own = docwindow_new(S("metro.noxref.xml"), S("toc"), 1);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(docwindow_shared(), nullptr) << "a window made with the new-window flag is not shared";
    t_docwindow *shared = showdoc("metro.noxref.xml");
    EXPECT_NE(shared, own);
    // close() does not reach this window, so its patcher is freed in TearDown.
    extra.push_back(own->patcher);
    // An unknown kind is saved as "search".
    shared->kind = S("elsewhere");
    // docwindow_updatestyle() replaces a kind it does not know with "search".
    docwindow_updatestyle(shared);
    EXPECT_EQ(shared->kind, S("search"));
}

TEST_F(DocWindowTest, ADocumentNotLocatedShowsABlankPageAndSaysSo)
{
    t_docwindow *x = showdoc("nosuchpage.noxref.xml");
    ASSERT_NE(x, nullptr);
    // url is a symbol, so it is compared with the symbol S() returns rather than by its text.
    EXPECT_EQ(x->url, S("about:blank"));
    EXPECT_TRUE(nox_test_console_contains("nosuchpage.noxref.xml")) << "an error names the document";
    // A URL is used as it is.
    showdoc("http://example.org/page.html");
    EXPECT_EQ(x->url, S("http://example.org/page.html"));
}

TEST_F(DocWindowTest, DynamicDocumentationRedirectsListedPagesAndHasNoSearchField)
{
    dynamic(true);
    // The dynamic page must exist for any redirection to take place.
    write("app/docs/q51_docs.html", "<html></html>");
    const std::string base = file_url("app/docs/q51_docs.html");
    struct Case {
        const char *doc;
        std::string url;
    };
    // metro and docintro are listed in the lookup file, and unlisted is not; flat's entry is the
    // number 1 rather than an object, so it keeps its file. Tutorials are redirected without being
    // listed, and a file URL outside the folder takes its fragment from its file name, for example
    // t10.
    const Case cases[] = {
        {"metro.noxref.xml", base + "#metro"},
        {"unlisted.noxref.xml", file_url("app/docs/refpages/nox-ref/unlisted.noxref.xml")},
        {"flat.noxref.xml", file_url("app/docs/refpages/nox-ref/flat.noxref.xml")}, // not a dictionary
        {"t1.noxtut.xml", base + "#t1"},                                              // tutorials always
        {"docintro.noxvig.xml", base + "#docintro"},
        {"file:///somewhere/docs/x/t10.noxtut.xml", base + "#t10"},
    };
    for (const Case &c : cases) {
        t_docwindow *x = showdoc(c.doc);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->url->name, c.url) << c.doc;
        // In dynamic mode the window has no search field, and the web box takes the whole 800 by
        // 600.
        EXPECT_EQ(x->searchbox, nullptr);
        EXPECT_TRUE(same(boxrect(x->webbox), {0, 0, 800, 600})) << "the web view starts at the top";
    }
    close();
    // Without the dynamic page the document stays as it is.
    unlink((root + "/app/docs/q51_docs.html").c_str());
    t_docwindow *x = showdoc("metro.noxref.xml");
    EXPECT_EQ(x->url->name, file_url("app/docs/refpages/nox-ref/metro.noxref.xml"));
}

TEST_F(DocWindowTest, TheLookupFileIsReportedWhenUnreadableAndTriedAgain)
{
    // The lookup file is replaced with text that is not JSON.
    write("app/interfaces/doc-qlookup.json", "{ not json");
    dynamic(true);
    write("app/docs/q51_docs.html", "<html></html>");
    t_docwindow *x = showdoc("metro.noxref.xml");
    std::string logged;
    // The log lines are joined in brackets only to show them if the count fails.
    for (const std::string &l : g_syslog)
        logged += "[" + l + "]";
    // The message is logged once for this single request.
    EXPECT_EQ(std::count(g_syslog.begin(), g_syslog.end(), "no doc-qlookup.json in your interfaces folder"), 1)
        << logged;
    EXPECT_EQ(x->url->name, file_url("app/docs/refpages/nox-ref/metro.noxref.xml")) << "nothing is listed";
    // The new lookup lists metro under another group name, "g"; the next request reads the file
    // again and finds it.
    write("app/interfaces/doc-qlookup.json", "{\"refpages\":{\"g\":{\"metro.noxref.xml\":{}}}}");
    showdoc("metro.noxref.xml");
    EXPECT_EQ(x->url->name, file_url("app/docs/q51_docs.html") + "#metro") << "read on the next request";
}

TEST_F(DocWindowTest, PreferencesSetTheStoredRectanglesOnlyWithFourNumbers)
{
    // The accessors find the rectangle by the attribute's name.
    t_object *prefs = nullptr;
    t_atom four[4], three[3];
    for (int i = 0; i < 4; i++)
        atom_setfloat(four + i, 10. * (i + 1));
    for (int i = 0; i < 3; i++)
        atom_setlong(three + i, 7);
    // The attribute object only carries the name "docwindow_refrect", which the accessors map to
    // the reference kind.
    t_object *refattr = attr_offset_new("docwindow_refrect", S("atom"), 0, nullptr, nullptr, 0);
    ASSERT_NE(refattr, nullptr);
    // Three numbers return no error but leave the stored rectangle unchanged.
    EXPECT_EQ(docwindow_attr_setrect(prefs, refattr, 3, three), NOX_ERR_NONE);
    EXPECT_TRUE(same(*docwindow_storedrect(S("reference")), {500, 100, 800, 600})) << "three numbers change nothing";
    EXPECT_EQ(docwindow_attr_setrect(prefs, refattr, 4, four), NOX_ERR_NONE);
    EXPECT_TRUE(same(*docwindow_storedrect(S("reference")), {10, 20, 30, 40}));
    EXPECT_TRUE(same(docwindow_style(S("reference"))->rect, {10, 20, 30, 40})) << "and the style with it";
    long ac = 0;
    t_atom *av = nullptr;
    // The getter returns four floats in a block the caller must free with sysmem_freeptr.
    ASSERT_EQ(docwindow_attr_getrect(prefs, refattr, &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_gettype(av), atomtype_float);
    EXPECT_EQ(atom_getfloat(av + 3), 40.);
    sysmem_freeptr(av);
    object_free(refattr);
    t_docwindow *x = showdoc("metro.noxref.xml", "reference");
    t_rect r;
    object_attr_get_rect(x->patcher, S("defrect"), &r);
    // A window made for the kind afterwards opens at the stored rectangle.
    EXPECT_TRUE(same(r, {10, 20, 30, 40})) << "a new window of the kind takes it";
}

TEST_F(DocWindowTest, EnablersFollowTheWebBox)
{
    t_docwindow *x = showdoc("metro.noxref.xml", "reference");
    ASSERT_NE(x, nullptr);
    // The component exists only after the loop has run.
    run(600);
    FakeWebComponent *c = component(x);
    ASSERT_NE(c, nullptr);
    // Straight after the first load, forward, back and the editing commands other than select-all
    // are disabled.
    for (const char *cmd : {"browser_fwd", "browser_back", "cut", "copy", "paste"})
        EXPECT_EQ(enabled(x, cmd), 0) << cmd;
    for (const char *cmd : {"find", "browser_home", "browser_related", "browser_patch", "browser_web", "selectall"})
        EXPECT_EQ(enabled(x, cmd), 1) << cmd;
    // Through the view, as menus ask.
    t_ptr_int handled = 0;
    // Asked through "updatecommand", the result 1 is returned and handled is set to 1.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("updatecommand"), S("browser_home"), &handled)), 1);
    EXPECT_EQ(handled, 1);
    // Without a web box only "find" stays enabled, and it does nothing.
    t_object *web = x->webbox;
    // The web box is detached for the check and put back afterwards, so closing still frees it
    // with the patcher.
    x->webbox = nullptr;
    for (const char *cmd : {"browser_home", "browser_related", "browser_patch", "browser_web", "selectall"})
        EXPECT_EQ(enabled(x, cmd), 0) << cmd;
    EXPECT_EQ(enabled(x, "find"), 1);
    EXPECT_EQ(object_handlecommand(x, S("find"), 0, nullptr, nullptr), NOX_ERR_NONE);
    x->webbox = web;
    // A page that is no file: "browser_web" disabled and doing nothing.
    showdoc("http://example.org/x.html");
    EXPECT_EQ(enabled(x, "browser_web"), 0);
    EXPECT_EQ(enabled(x, "browser_patch"), 0);
}

// The loader asks for an open window of the file before a unique open: the paths asked.
std::vector<std::string> g_asked;
// Records each path the loader asks about and returns null, as if no window of that file were
// open.
t_object *record_findwindow(const char *fullpath)
{
    g_asked.push_back(fullpath ? fullpath : "");
    return nullptr;
}

TEST_F(DocWindowTest, BrowserPatchOpensTheHelpPatcherOfAReferencePage)
{
    t_docwindow *x = showdoc("metro.noxref.xml", "reference");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(enabled(x, "browser_patch"), 1);
    t_loader_hooks saved, mine;
    // The loader hooks are saved, and the copy changes only findwindow.
    loader_gethooks(&saved);
    mine = saved;
    mine.findwindow = record_findwindow;
    loader_sethooks(&mine);
    g_asked.clear();
    object_handlecommand(x, S("browser_patch"), 0, nullptr, nullptr);
    // The hooks are restored before any expectation, so a failing check cannot leave the recorder
    // installed.
    loader_sethooks(&saved);
    // The help patcher is named after the reference page, with the path given as "Root:" followed
    // by the scratch root.
    EXPECT_EQ(g_asked, std::vector<std::string>{"Root:" + root + "/app/patchers/metro.noxhelp"})
        << "a single-instance open of metro.noxhelp";
    // A tutorial opens the patcher its chapter names; one naming none is disabled.
    showdoc("t9.noxtut.xml", "tutorial");
    // t9 names seq.noxpat in its openfile, so the command is enabled; t10 names no patcher, so it
    // is disabled.
    EXPECT_EQ(enabled(x, "browser_patch"), 1);
    showdoc("t10.noxtut.xml", "tutorial");
    EXPECT_EQ(enabled(x, "browser_patch"), 0);
}

// The menu's chooser: records the items shown and picks the second.
std::vector<std::string> g_items;
// Records the text of each menu item, then returns 2, which picks the second item, "Basics".
int choose_second(t_jpopupmenu *menu, juce::Rectangle<int>, int)
{
    g_items.clear();
    for (juce::PopupMenu::MenuItemIterator it(*jpopupmenu_getjucemenu(menu)); it.next();)
        g_items.push_back(it.getItem().text.toStdString());
    return 2;
}

TEST_F(DocWindowTest, TheRelatedMenuListsTheFolderAndShowsTheChosenPage)
{
    t_docwindow *x = showdoc("t9.noxtut.xml", "tutorial");
    ASSERT_NE(x, nullptr);
    // The previous chooser is saved and restored once the command has run.
    t_jpopupmenu_chooser before = jpopupmenu_setchooser(choose_second);
    object_handlecommand(x, S("browser_related"), 0, nullptr, nullptr);
    jpopupmenu_setchooser(before);
    // The menu lists the tutorial pages of t9's folder by their chapter names; the chapter without
    // a name shows as "untitled", its file's name.
    EXPECT_EQ(g_items, (std::vector<std::string>{"untitled", "Basics", "Tutorial 1: Intro", "Tutorial 9: Sequencing",
                                                 "Tutorial 10: Timing"}));
    EXPECT_EQ(x->url->name, file_url("app/docs/tutorials/nox-tut/basics.noxtut.xml"))
        << "item 2 was shown through showdoc";
}

// A stand-in for `nox` recording what the commands send it.
void *noxrecorder_anything(t_object *, t_symbol *s, long ac, t_atom *av)
{
    // The message name is followed by each argument, with "?" for any argument that is not a
    // symbol.
    std::string line = s->name;
    for (long i = 0; i < ac; i++)
        line += std::string(" ") + (atom_gettype(av + i) == atomtype_sym ? atom_getsym(av + i)->name : "?");
    g_noxsent.push_back(line);
    return nullptr;
}

TEST_F(DocWindowTest, HomeAndWebSendToNox)
{
    t_docwindow *x = showdoc("metro.noxref.xml");
    ASSERT_NE(x, nullptr);
    // The class is made and registered only once, on the first run, and is reused after that.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("docwindowtestnox", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(noxrecorder_anything), "anything", atomtype_gimme, 0);
        class_register(_sym_nobox, c);
    }
    t_object *fake = static_cast<t_object *>(object_alloc(c));
    // Messages sent to nox reach the recorder while it is the symbol's thing; the real object is
    // put back at the end.
    t_object *real = _sym_nox->thing;
    _sym_nox->thing = fake;
    g_noxsent.clear();
    struct Case {
        const char *url;
        std::vector<std::string> sent;
    };
    // Only a file URL under "docs/dynamic" is sent, as "launchbrowser" with the documentation
    // host, "/docs/nox6/dynamic/" and the rest of the path, for example refpages/metro.html.
    const std::string host = docwindow_dochost();
    const Case cases[] = {
        {"http://example.org/docs/dynamic/x.html", {}},               // not a file
        {"file:///opt/nox/docs/refpages/nox-ref/metro.noxref.xml", {}}, // a file outside docs/dynamic
        {"file:///opt/nox/docs/dynamic/refpages/metro.html",
         {"launchbrowser " + host + "/docs/nox6/dynamic/refpages/metro.html"}},
    };
    for (const Case &k : cases) {
        g_noxsent.clear();
        // The web box's url attribute is set directly, without loading a document.
        object_attr_setsym(x->webbox, S("url"), S(k.url));
        object_handlecommand(x, S("browser_web"), 0, nullptr, nullptr);
        EXPECT_EQ(g_noxsent, k.sent) << k.url;
    }
    g_noxsent.clear();
    object_handlecommand(x, S("browser_home"), 0, nullptr, nullptr);
    // "browser_home" sends the bare message "docintro".
    EXPECT_EQ(g_noxsent, std::vector<std::string>{"docintro"});
    _sym_nox->thing = real;
    object_free(fake);
}

} // namespace docwindow_window_test
