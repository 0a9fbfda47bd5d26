// The web view box over fake engines, without a display: creation, reading before and after the
// first view, back and forward across views and threads, the outlet reports, the find bar, the
// clipboard checks, the patcher title, autosize, drops and the placeholder picture.
#include <fstream>
#include <thread>

#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/web/tests/jweb_fixture.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatcher_startup.h"
#include "jpatcherlib/ui/ui_startup.h"
#include "tests/support/model/drag_double.h"

namespace jweb_test {

using namespace jweb_fixture;
using Calls = std::vector<std::string>;

TEST_F(JwebTest, AnUnknownKeyInTheDictionaryChangesNothing)
{
    // Registers the UI start-up, so the binding lookup below finds jweb_initclass.
    nox_startup_register_ui();
    EXPECT_EQ(jpatcher_api_binding("jweb_initclass"), jweb_initclass) << "the library's start-up makes the class";
    // mirroractive is not an attribute of this class, so creation must skip the key and still
    // succeed with default url, title and history flag.
    t_jweb *x = box("@mirroractive 1");
    ASSERT_NE(x, nullptr) << "the class has no mirroractive: the key is skipped";
    EXPECT_EQ(x->url, _sym_nothing);
    EXPECT_EQ(x->title, _sym_nothing);
    EXPECT_EQ(x->hist.history_push, 1);
    // A box made through noxclass gets the default patching_rect, whose width and height (elements
    // 2 and 3) are 320 by 240.
    t_object *o = newobject_sprintf(&p->p_ob, "@noxclass jweb");
    ASSERT_NE(o, nullptr);
    double r[4] = {};
    object_attr_getdouble_array(o, S("patching_rect"), 4, r);
    EXPECT_EQ(r[2], 320.);
    EXPECT_EQ(r[3], 240.);
}

TEST_F(JwebTest, AReadBeforeAnyViewLoadsHalfASecondAfterTheFirstView)
{
    t_jweb *x = box();
    // The read sets url at once, but no view exists to load the page yet.
    object_method(x, S("read"), S("http://a.org/"));
    EXPECT_EQ(x->url, S("http://a.org/")) << "url shows the address at once";
    t_object *v = view();
    FakeWebComponent *c = component(x, v);
    ASSERT_NE(c, nullptr);
    // Loading is deferred until 500 ms after the first view: 499 ms passes nothing, and 2 more ms
    // crosses the threshold.
    run(499);
    EXPECT_EQ(c->engine.take(), Calls{}) << "nothing loads before 500 ms";
    run(2);
    EXPECT_EQ(c->engine.take(), Calls{"load http://a.org/"});
    // After that, a read navigates every view at once.
    object_method(x, S("read"), S("http://b.org/"));
    EXPECT_EQ(c->engine.take(), Calls{"load http://b.org/"});
}

TEST_F(JwebTest, TheUrlAttributeAndReadWithoutArgument)
{
    t_jweb *x = box("@url http://a.org/");
    t_object *v = view();
    // 600 ms passes the 500 ms delay, so the @url page has loaded before the component is
    // inspected.
    run(600);
    FakeWebComponent *c = component(x, v);
    ASSERT_NE(c, nullptr);
    finish(c, "http://a.org/");
    take();
    c->engine.take();
    // Setting url to the empty symbol is ignored, whereas read with no argument below clears url
    // and title and loads about:blank.
    object_attr_setsym(x, S("url"), _sym_nothing);
    EXPECT_EQ(x->url, S("http://a.org/")) << "the empty symbol changes nothing";
    EXPECT_EQ(c->engine.take(), Calls{});
    object_method_typed(x, S("read"), 0, nullptr, nullptr);
    EXPECT_EQ(x->url, _sym_nothing);
    EXPECT_EQ(x->title, _sym_nothing);
    EXPECT_EQ(c->engine.take(), Calls{"load about:blank"}) << "the empty URL shows an empty page";
}

TEST_F(JwebTest, BackAndForwardStepOncePerCommandInEveryView)
{
    t_jweb *x = box();
    // back on an empty history does nothing, and both can-queries stay 0.
    object_method(x, S("back"));
    EXPECT_EQ(ask(x, "canback"), 0);
    EXPECT_EQ(ask(x, "canforward"), 0);
    EXPECT_EQ(x->url, _sym_nothing) << "a fresh box has nowhere to go";

    t_object *v1 = view();
    t_object *v2 = view();
    FakeWebComponent *c1 = component(x, v1), *c2 = component(x, v2);
    ASSERT_TRUE(c1 && c2);
    // Each page is finished in c1 only, so history grows once per read although the box sits in
    // two views.
    for (const char *page : {"http://p1.org/", "http://p2.org/", "http://p3.org/"}) {
        object_method(x, S("read"), S(page));
        finish(c1, page);
    }
    c1->engine.take();
    c2->engine.take();
    // A single back moves one entry and sends the same load to both views.
    object_method(x, S("back"));
    EXPECT_EQ(x->url, S("http://p2.org/")) << "one step, though the box is in two views";
    EXPECT_EQ(c1->engine.take(), Calls{"load http://p2.org/"});
    EXPECT_EQ(c2->engine.take(), Calls{"load http://p2.org/"});
    finish(c1, "http://p2.org/");
    EXPECT_EQ(ask(x, "canback"), 1);
    EXPECT_EQ(ask(x, "canforward"), 1);
    object_method(x, S("forward"));
    EXPECT_EQ(x->url, S("http://p3.org/"));
    finish(c1, "http://p3.org/");
    EXPECT_EQ(ask(x, "canforward"), 0);
}

TEST_F(JwebTest, ABackFromAnotherThreadKeepsTheForwardStack)
{
    t_jweb *x = box();
    t_object *v = view();
    FakeWebComponent *c = component(x, v);
    ASSERT_NE(c, nullptr);
    for (const char *page : {"http://p1.org/", "http://p2.org/"}) {
        object_method(x, S("read"), S(page));
        finish(c, page);
    }
    // back from another thread is deferred to the main thread; run(10) lets it execute after the
    // thread has joined.
    std::thread([x] { object_method(x, S("back")); }).join();
    run(10); // the deferred read runs on the main thread, the command long over
    EXPECT_EQ(x->url, S("http://p1.org/"));
    finish(c, "http://p1.org/");
    // Going back reads from the history stack without dropping the forward entry, unlike a new
    // read.
    EXPECT_EQ(ask(x, "canforward"), 1) << "the page read from the stack did not cut it";
    object_method(x, S("forward"));
    EXPECT_EQ(x->url, S("http://p2.org/"));
}

TEST_F(JwebTest, OutletReportsTitleUrlResourcesAndAFailedLoad)
{
    t_jweb *x = box();
    t_object *v = view();
    FakeWebComponent *c = component(x, v);
    ASSERT_NE(c, nullptr);
    object_method(x, S("read"), S("http://a.org/"));
    finish(c, "http://a.org/");
    // Finishing a load reports title, then url.
    EXPECT_EQ(take(), (Calls{"title http://a.org/", "url http://a.org/"}));
    c->engine.client->resourceIdentifier();
    c->engine.client->resourceWillSend();
    // Resource callbacks stay silent while res_report is 0; once it is set, each finished resource
    // gives one line starting "resource ".
    EXPECT_EQ(take(), Calls{}) << "no resource report while res_report is off";
    object_attr_setlong(x, S("res_report"), 1);
    c->engine.client->resourceFinished();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("resource ", 0), 0u) << out[0];
    take();

    object_method(x, S("read"), S("http://b.org/"));
    EXPECT_EQ(x->url, S("http://b.org/"));
    // A failed load of the current page restores url and title of the last finished page and
    // reports the error text.
    c->engine.client->loadFailed(noxweb::ErrorDomain::other, 7, "no such host", "http://b.org/", true);
    EXPECT_EQ(x->url, S("http://a.org/")) << "url and title return";
    EXPECT_EQ(x->title, S("http://a.org/"));
    EXPECT_EQ(take(), Calls{"error no such host"});
}

TEST_F(JwebTest, LongTitlesAndErrorsAreCutAtACharacterBoundary)
{
    t_jweb *x = box();
    t_object *v = view();
    FakeWebComponent *c = component(x, v);
    ASSERT_NE(c, nullptr);
    // 1,022 a's plus two é of two bytes each make 1,026 bytes. The result is exactly the a's, so
    // the cut falls inside the first é and the whole character is dropped rather than its lead
    // byte being kept.
    std::string title(1022, 'a');
    title += "\xc3\xa9\xc3\xa9"; // 1,026 bytes, a two-byte character across the limit
    c->engine.client->titleReceived(title, "", true);
    EXPECT_EQ(std::string(x->title->name), std::string(1022, 'a')) << "cut before the split character";
}

TEST_F(JwebTest, FindBarSearchesOnlyATextTypedSinceShowfind)
{
    // With enablefind, the first view becomes find_view, and the box is set as that view's
    // findmaster.
    t_jweb *x = box("@enablefind 1");
    t_object *v = view();
    FakeWebComponent *c = component(x, v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(x->find_view, v);
    EXPECT_EQ(object_attr_getobj(v, S("findmaster")), x);
    // Plants a typed text, "metro" plus NUL in 6 bytes, before showfind so the test can see
    // showfind clear it.
    x->find_text = static_cast<char *>(sysmem_newptr(6));
    std::memcpy(x->find_text, "metro", 6);
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(x, S("showfind"))), 1);
    EXPECT_EQ(x->find_text, nullptr) << "showfind forgets the text";
    c->engine.take();
    // Neither the next button nor the return key searches while find_text is null.
    object_method(x, S("findnextclicked"));
    object_method(x, S("findreturnkeypressed"));
    EXPECT_EQ(c->engine.take(), Calls{}) << "no search without a text typed";
    x->find_text = static_cast<char *>(sysmem_newptr(6));
    std::memcpy(x->find_text, "metro", 6);
    object_method(x, S("findnextclicked"));
    // The first click on a new text gives one find call, and the second click gives two.
    object_method(x, S("findnextclicked"));
    EXPECT_EQ(c->engine.take(), (Calls{"find metro forward wrap", "find metro forward wrap", "find metro forward wrap"}))
        << "a new search runs one step, the next two";
    EXPECT_EQ(object_method(x, S("find_enableselectall")), nullptr);
}

TEST_F(JwebTest, ClipboardGoesToTheFirstViewsEngine)
{
    t_jweb *x = box();
    EXPECT_EQ(ask(x, "canselectall"), 0) << "no view, nothing";
    // The next view's component gets no engine; canselectall still answers 1 while cancopy answers
    // 0.
    FakeWebComponent::withEngine() = false;
    t_object *v1 = view();
    EXPECT_EQ(ask(x, "canselectall"), 1) << "always, also without an engine";
    EXPECT_EQ(ask(x, "cancopy"), 0);
    FakeWebComponent::withEngine() = true;
    view();
    FakeWebComponent *c1 = component(x, v1);
    ASSERT_NE(c1, nullptr);
    // Clipboard commands go to the first view's engine only. Because that view has none, nothing
    // is recorded, not even by the second view's engine.
    object_method(x, S("bcopy"));
    object_method(x, S("selectall"));
    for (FakeWebComponent *c : FakeWebComponent::made())
        EXPECT_EQ(c->engine.take(), Calls{}) << "the first view has no engine: nothing anywhere";
}

TEST_F(JwebTest, PatcherTitleTakesThePrefix)
{
    struct Case {
        const char *prefix;
        const char *expected;
    };
    for (const Case &k : {Case{"Reference", "Reference: metro"}, Case{"", "metro"}}) {
        // The prefix attribute is added only when non-empty, so the second case shows the plain
        // title.
        t_jweb *x = box(std::string("@patcher_title 1") + (k.prefix[0] ? std::string(" @patcher_title_prefix ") + k.prefix : ""));
        // The second iteration reuses the first view instead of opening another.
        t_object *v = views.empty() ? view() : views[0];
        FakeWebComponent *c = component(x, v);
        ASSERT_NE(c, nullptr);
        c->engine.client->titleReceived("metro", "http://m.org/", true);
        EXPECT_EQ(jpatcher_get_title(p), S(k.expected)) << k.prefix;
    }
}

TEST_F(JwebTest, AutosizeKeepsTheMarginsButNeverGoesBelowEightyBySixty)
{
    t_jweb *x = box();
    t_object *v = view();
    FakeWebComponent *c = component(x, v);
    ASSERT_NE(c, nullptr);
    // Turning autosize on records the margins from the current visible rect, as its width and
    // height minus 110.
    object_attr_setlong(x, S("autosize"), 1);
    t_rect vis = {};
    object_method(v, S("getvisiblecanvasrect"), &vis);
    EXPECT_EQ(x->margin_right, vis.width - 110.);
    EXPECT_EQ(x->margin_bottom, vis.height - 110.);
    struct Case {
        int w, h;
        double bw, bh;
    };
    for (const Case &k : {Case{500, 400, 100. + 200., 100. + 200.}, Case{60, 50, 80., 60.}}) {
        pvtest::canvas(v)->setBounds(0, 0, k.w, k.h);
        object_method(v, S("getvisiblecanvasrect"), &vis);
        // Tells the component its box moved, which applies autosize for the new canvas size.
        c->boxScreenRectChanged();
        t_rect r = {};
        jbox_get_rect_for_view(x, v, &r);
        EXPECT_EQ(r.x, 10.);
        // The expected size is the visible size minus the 10 offset and the kept margin, with
        // std::max holding the 80 by 60 floor.
        EXPECT_EQ(r.width, std::max(80., vis.width - 10. - x->margin_right)) << k.w;
        EXPECT_EQ(r.height, std::max(60., vis.height - 10. - x->margin_bottom)) << k.h;
        EXPECT_GE(r.width, 80.);
        EXPECT_GE(r.height, 60.);
    }
}

TEST_F(JwebTest, HiddenHidesEveryViewAndPaintingShowsAndReloadsIt)
{
    t_jweb *x = box("@url http://a.org/");
    t_object *v1 = view();
    t_object *v2 = view();
    run(600);
    FakeWebComponent *c1 = component(x, v1), *c2 = component(x, v2);
    ASSERT_TRUE(c1 && c2);
    EXPECT_TRUE(c1->isVisible() && c2->isVisible());
    EXPECT_EQ(jweb_ishidden(x), 0);
    object_attr_setlong(x, S("hidden"), 1);
    // jweb_ishidden answers -1 when hidden and 0 when shown, and hiding reaches every view.
    EXPECT_EQ(jweb_ishidden(x), -1);
    EXPECT_FALSE(c1->isVisible() || c2->isVisible());
    object_method(x, S("paint"), v1);
    EXPECT_FALSE(c1->isVisible()) << "a hidden box stays hidden";
    object_attr_setlong(x, S("hidden"), 0);
    c1->engine.take();
    // Painting a shown box makes its component visible again and reloads the page it already
    // navigated to, rather than loading it anew; a later paint sends nothing.
    object_method(x, S("paint"), v1);
    EXPECT_TRUE(c1->isVisible());
    EXPECT_EQ(c1->engine.take(), Calls{"reload"}) << "the page was navigated already: only reloaded";
    object_method(x, S("paint"), v1);
    EXPECT_EQ(c1->engine.take(), Calls{}) << "a visible component is left alone";
}

TEST_F(JwebTest, ABoxDeletedBeforeItsViewsLeavesTheirComponentsHarmless)
{
    t_jweb *x = box("@url http://a.org/");
    t_object *v1 = view();
    t_object *v2 = view();
    run(600);
    ASSERT_TRUE(component(x, v1) && component(x, v2));
    // Deleting the box while two views still hold components leaves each component with no box and
    // no engine instance.
    jpatcher_deleteobj(p, &x->box);
    for (FakeWebComponent *c : FakeWebComponent::made()) {
        EXPECT_EQ(c->box(), nullptr) << "no way back to the freed box";
        EXPECT_EQ(c->instance(), nullptr) << "no engine reports either";
    }
}

class JwebDropTest : public JwebTest {
protected:
    void SetUp() override
    {
        JwebTest::SetUp();
        // Installs fake drag support for the drop tests; TearDown uninstalls it before the base
        // teardown.
        nox_test_drag_install();
    }
    void TearDown() override
    {
        nox_test_drag_uninstall();
        JwebTest::TearDown();
    }
};

TEST_F(JwebDropTest, RolesDecideTheDropAndTheFileRead)
{
    const juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("jwebdrop", "", false);
    ASSERT_TRUE(folder.createDirectory());
    t_jweb *x = box();
    struct Case {
        const char *role;
        bool accepted;
        const char *suffix;
    };
    // patcher and clipping drags are refused. tutorial, vignette and file are accepted, and each
    // accepted role reads the file named with the role's suffix.
    for (const Case &k : {Case{"patcher", false, ""}, Case{"clipping", false, ""}, Case{"tutorial", true, ".noxtut.xml"},
                          Case{"vignette", true, ".noxvig.xml"}, Case{"file", true, ""}}) {
        const std::string name = folder.getFullPathName().toStdString() + "/page_" + k.role;
        // The file is written with the suffix while the drag item names it without, so the url
        // check shows the read adds the suffix.
        std::ofstream(name + k.suffix) << "<html></html>";
        TestDrag *d = nox_test_drag_new({nox_test_dragitem_new(name.c_str(), k.role)});
        t_object *drag = nox_test_drag_object(d);
        const t_atom_long ok = reinterpret_cast<t_atom_long>(object_method(x, S("acceptsdrag_locked"), drag, nullptr));
        EXPECT_EQ(ok != 0, k.accepted) << k.role;
        if (k.accepted) {
            ASSERT_EQ(d->actions.size(), 1u) << k.role;
            EXPECT_EQ(d->actions[0].message, "drag_drag");
            EXPECT_EQ(d->actions[0].text, "Load " + name + " in web browser");
            object_method(x, S("drag_drag"), drag, 0L, nullptr);
            EXPECT_NE(std::string(x->url->name).find("page_" + std::string(k.role) + k.suffix), std::string::npos)
                << k.role << ": " << x->url->name;
            EXPECT_EQ(std::string(x->url->name).rfind("file://", 0), 0u) << x->url->name;
        }
        nox_test_drag_free(d);
    }
    t_symbol *before = x->url;
    // readfile with a missing path leaves url unchanged.
    object_method(x, S("readfile"), S("/no/such/file.html"));
    EXPECT_EQ(x->url, before) << "a missing file reads nothing";

    // Files dropped from the desktop: exactly one is read.
    const std::string dropped = folder.getFullPathName().toStdString() + "/page_file";
    t_atom names[2];
    atom_setsym(names, S(dropped.c_str()));
    atom_setsym(names + 1, S(dropped.c_str()));
    using DropFn = void *(*)(void *, t_object *, long, t_atom *, long, long);
    // dropfiles is called directly through its method pointer, with the signature given by DropFn.
    auto drop = reinterpret_cast<DropFn>(object_method_direct_getmethod(reinterpret_cast<t_object *>(x), S("dropfiles")));
    ASSERT_NE(drop, nullptr);
    EXPECT_NE(object_method(x, S("candropfiles"), nullptr, reinterpret_cast<void *>(1L), names), nullptr);
    // url is cleared first, so the single-file drop below is seen to set it.
    object_method_typed(x, S("read"), 0, nullptr, nullptr);
    // Two dropped names: the call returns null and reads neither.
    EXPECT_EQ(drop(x, nullptr, 2, names, 0, 0), nullptr) << "two files: none read";
    EXPECT_EQ(x->url, _sym_nothing);
    EXPECT_NE(drop(x, nullptr, 1, names, 0, 0), nullptr);
    EXPECT_EQ(std::string(x->url->name), "file://" + dropped);
    folder.deleteRecursively();
}

TEST_F(JwebTest, AViewWithoutComponentPaintsThePlaceholder)
{
    // The factory returns no view object, so the box must paint its own placeholder.
    jweb_set_viewfactory([](t_jweb *, t_object *, juce::Component *) -> JwebView * { return nullptr; });
    t_jweb *x = box();
    x->title = S("metro");
    t_object *v = view();
    pvtest::canvas(v)->setBounds(0, 0, 120, 120);
    const juce::Image image = pvtest::canvas(v)->createComponentSnapshot({0, 0, 120, 120}, true, 1.f);
    // A pixel inside the placeholder must be grey 221, 221, 221, and the whole snapshot must match
    // the reference picture in the data folder next to this source file.
    const juce::Colour inside = image.getPixelAt(15, 100);
    EXPECT_EQ(inside.getRed(), 221);
    EXPECT_EQ(inside.getGreen(), 221);
    EXPECT_EQ(inside.getBlue(), 221);
    expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/data/jweb_placeholder.png");
}

} // namespace jweb_test
