// The colour panel, its proxies, the colour popup and the colorselector box, scripted through the
// calls the platform colour window makes ("colorchanged", "panelclosing"), with the left button's
// state injected and the mouse-track timer's ticks driven by hand. No display is needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/nox.h"
#include "jpatcherlib/graphics/colorpanel.h"
#include "jpatcherlib/graphics/jcolourselector.h"
#include "jpatcherlib/graphics/tests/jgraphics_test_fixture.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jundo.h"
#include "system/cocoa_panels.h"
#include "system/event_state.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace colorpanel_test {

#define M(f) nox_kernel_internal::as_method(f)

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// ---- the platform window and the left button ----

long g_button = 0;
std::vector<t_jrgba> g_shown, g_setcolors;

void install_platform()
{
    t_cocoa_panelfns fns{};
    fns.colorpanel_show = [](const t_jrgba *c, long) { g_shown.push_back(*c); };
    fns.colorpanel_setcolor = [](const t_jrgba *c) { g_setcolors.push_back(*c); };
    cocoa_panels_setfns(&fns);
    eventstate_setkeyhook([](t_eventstate_key key) -> long { return key == EVENTSTATE_KEY_LEFTBUTTON ? g_button : 0; });
}

// The user picks a colour in the platform window.
void pick(double r, double g, double b, double a = 1)
{
    t_jrgba c = {r, g, b, a};
    cocoa_colorpanel_changed(&c);
}

// ---- a recording proxy owner ----

struct Event {
    long phase;
    bool hascolour;
    double red;
};
struct Owner {
    std::vector<Event> log;
    t_colorproxy *proxy = nullptr;
    bool wasclient = true; // whether the panel still had this owner's proxy as client at phase 3 and 4
};
void owner_cb(void *o, long phase, t_jrgba *c)
{
    auto *w = static_cast<Owner *>(o);
    w->log.push_back({phase, c != nullptr, c ? c->red : 0});
    if (phase >= 3 && colorpanel_get()->client != &w->proxy->ob)
        w->wasclient = false;
}
std::vector<long> phases(const Owner &w)
{
    std::vector<long> out;
    for (const Event &e : w.log)
        out.push_back(e.phase);
    return out;
}

// ---- an object that hears "free" from what it watches, and "colorchanged" from a box ----

struct Watcher {
    t_object ob;
    long freed;
    long colorchanged;
};
t_noxclass *s_watcher = nullptr;
void *watcher_notify(Watcher *x, t_symbol *, t_symbol *msg, void *, void *)
{
    if (msg == _sym_free)
        x->freed++;
    return nullptr;
}
void *watcher_colorchanged(Watcher *x, t_jrgba *) { x->colorchanged++; return nullptr; }
Watcher *watcher_new()
{
    if (!s_watcher) {
        s_watcher = class_new("colorpaneltestwatcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(s_watcher, M(watcher_notify), "notify", atomtype_private, 0);
        class_addmethod(s_watcher, M(watcher_colorchanged), "colorchanged", atomtype_private, 0);
        class_register(_sym_nobox, s_watcher);
    }
    return static_cast<Watcher *>(object_alloc(s_watcher));
}

// A window whose `assoc` attribute is settable.
struct Window {
    t_object ob;
    t_object *assoc;
};
t_noxclass *s_window = nullptr;
Window *window_new(t_object *assoc)
{
    if (!s_window) {
        s_window = class_new("colorpaneltestwindow", nullptr, nullptr, sizeof(Window), nullptr, 0);
        class_addattr(s_window, attr_offset_new("assoc", _sym_object, 0, nullptr, nullptr, offsetof(Window, assoc)));
        class_register(_sym_nobox, s_window);
    }
    auto *w = static_cast<Window *>(object_alloc(s_window));
    w->assoc = assoc;
    return w;
}

// A view stand-in that records the component it is given.
struct HostView {
    t_object ob;
    t_object *box;
    void *component;
};
t_noxclass *s_hostview = nullptr;
void *hostview_setcontained(HostView *x, t_object *box, void *component)
{
    x->box = box;
    x->component = component;
    return nullptr;
}
HostView *hostview_new()
{
    if (!s_hostview) {
        s_hostview = class_new("colorpaneltesthostview", nullptr, nullptr, sizeof(HostView), nullptr, 0);
        class_addmethod(s_hostview, M(hostview_setcontained), "setcontainedcomponent", atomtype_private, 0);
        class_register(_sym_nobox, s_hostview);
    }
    return static_cast<HostView *>(object_alloc(s_hostview));
}

t_jrgba colour_of(t_object *o)
{
    t_jrgba c = {-1, -1, -1, -1};
    object_attr_getcolor(o, S("color"), &c);
    return c;
}

t_symbol *namespace_of(t_object *o)
{
    t_symbol *ns = nullptr, *name = nullptr;
    return object_findregisteredbyptr(&ns, &name, o) == NOX_ERR_NONE ? ns : nullptr;
}

class ColorPanelTest : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        nox_test_boot_patcher();
        nox_test_patcherview_init();
        nox_test_cord_classes_init();
        colorpanel_initclass();
        install_platform();
        g_button = 0;
        g_shown.clear();
        g_setcolors.clear();
    }
    void TearDown() override
    {
        if (t_colorpanel *p = colorpanel_get()) {
            if (p->client)
                colorpanel_enable(p->client, nullptr);
            colorpanel_stopmousetracktimer(p);
        }
        eventstate_setkeyhook(nullptr);
        cocoa_panels_setfns(nullptr);
    }
    // Releases the button and lets the timer see it.
    static void release()
    {
        g_button = 0;
        colorpanel_mousetrack_tick_internal();
    }
};

// ---- proxies and the panel --------------------------------------------------------------------------------

TEST_F(ColorPanelTest, AGestureIsBeginMoreAndEndAtTheRelease)
{
    Owner w;
    w.proxy = colorproxy_new(owner_cb, &w);
    ASSERT_NE(w.proxy, nullptr);
    EXPECT_EQ(colorproxy_new(nullptr, &w), nullptr); // the callback is required
    t_jrgba start = {0.2, 0.2, 0.2, 1};
    colorproxy_enable(w.proxy, &start);
    EXPECT_EQ(colorpanel_get()->client, &w.proxy->ob);
    EXPECT_EQ(colorpanel_get()->open, 1);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].red, 0.2);

    // A click without a drag: phase 1 with the colour, then 3 once the button is up.
    g_button = 1;
    pick(1, 0, 0);
    colorpanel_mousetrack_tick_internal(); // still held
    EXPECT_EQ(phases(w), (std::vector<long>{1}));
    EXPECT_TRUE(w.log[0].hascolour);
    EXPECT_EQ(w.log[0].red, 1);
    release();
    EXPECT_EQ(phases(w), (std::vector<long>{1, 3}));
    EXPECT_FALSE(w.log[1].hascolour);
    EXPECT_EQ(colorpanel_mousetrack_armed_internal(), 0);
    colorpanel_mousetrack_tick_internal(); // a disarmed timer does nothing more
    EXPECT_EQ(w.log.size(), 2u);

    // A drag: 1, then 2 for each further colour, then 3.
    w.log.clear();
    g_button = 1;
    pick(0, 1, 0);
    pick(0, 0.5, 0);
    pick(0, 0.25, 0);
    release();
    EXPECT_EQ(phases(w), (std::vector<long>{1, 2, 2, 3}));

    // A colour set by the client moves the window without coming back.
    t_jrgba blue = {0, 0, 1, 1};
    colorproxy_setcolor(w.proxy, &blue);
    ASSERT_EQ(g_setcolors.size(), 1u);
    EXPECT_EQ(g_setcolors[0].blue, 1);
    EXPECT_EQ(w.log.size(), 4u);

    // Freeing the proxy leaves the panel (phase 4).
    object_free(w.proxy);
    EXPECT_EQ(phases(w).back(), 4);
    EXPECT_EQ(colorpanel_get()->client, nullptr);
}

TEST_F(ColorPanelTest, ASecondClientEndsTheFirstsGestureFirst)
{
    Owner a, b;
    a.proxy = colorproxy_new(owner_cb, &a);
    b.proxy = colorproxy_new(owner_cb, &b);
    t_jrgba c = {0.5, 0.5, 0.5, 1};
    colorproxy_enable(a.proxy, &c);
    g_button = 1;
    pick(1, 0, 0);
    colorproxy_enable(b.proxy, &c);
    EXPECT_EQ(phases(a), (std::vector<long>{1, 3, 4}));
    EXPECT_TRUE(a.wasclient); // both came before the second client was attached
    EXPECT_EQ(b.proxy->state, 1);
    EXPECT_EQ(colorpanel_get()->client, &b.proxy->ob);

    pick(0, 1, 0);
    EXPECT_EQ(phases(a), (std::vector<long>{1, 3, 4}));
    EXPECT_EQ(phases(b), (std::vector<long>{1}));

    // Closing the window leaves the client; a second close does nothing.
    object_method(colorpanel_get(), S("panelclosing"), nullptr);
    EXPECT_EQ(phases(b), (std::vector<long>{1, 3, 4}));
    EXPECT_EQ(colorpanel_get()->open, 0);
    EXPECT_EQ(colorpanel_get()->client, nullptr);
    object_method(colorpanel_get(), S("panelclosing"), nullptr);
    EXPECT_EQ(b.log.size(), 3u);

    // Leaving a client that is not the current one changes nothing; setting its colour neither.
    colorproxy_enable(a.proxy, &c);
    b.log.clear();
    colorpanel_enable(&b.proxy->ob, nullptr);
    colorproxy_setcolor(b.proxy, &c);
    EXPECT_TRUE(b.log.empty());
    EXPECT_EQ(colorpanel_get()->client, &a.proxy->ob);
    object_free(a.proxy);
    object_free(b.proxy);
}

// ---- the colour popup -----------------------------------------------------------------------------------

class ColorPopupTest : public ColorPanelTest {
protected:
    t_jpatcher *p = nullptr;
    t_object *view = nullptr;
    std::vector<t_object *> objects;
    Watcher *watcher = nullptr;

    void SetUp() override
    {
        ColorPanelTest::SetUp();
        p = nox_test_patcher_fromjson(
            R"({"patcher":{"rect":[0,0,400,300],"boxes":[)"
            R"({"box":{"noxclass":"testcordbox","id":"a","patching_rect":[10,10,20,20],"color":[0.1,0.1,0.1,1]}},)"
            R"({"box":{"noxclass":"testcordbox","id":"b","patching_rect":[60,10,20,20],"color":[0.2,0.2,0.2,1]}},)"
            R"({"box":{"noxclass":"testcordbox","id":"c","patching_rect":[110,10,20,20],"color":[0.3,0.3,0.3,1]}}],)"
            R"("lines":[{"patchline":{"source":["a",0],"destination":["b",0]}}]}})");
        ASSERT_NE(p, nullptr);
        for (auto *b = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(&p->p_ob)); b; b = jbox_get_nextobject(b))
            objects.push_back(&b->b_ob);
        t_object *line = jpatcher_get_firstline(&p->p_ob);
        ASSERT_NE(line, nullptr);
        objects.push_back(line);
        ASSERT_EQ(objects.size(), 4u);
        t_atom a;
        atom_setobj(&a, p);
        view = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 1, &a));
        watcher = watcher_new();
    }
    void TearDown() override
    {
        object_attr_setobj(nox_get(), S("activewindow"), nullptr);
        object_free(watcher);
        object_free(view);
        object_free(p);
        ColorPanelTest::TearDown();
    }
    t_colorpopup *popup()
    {
        std::vector<t_atom> av(objects.size());
        for (size_t i = 0; i < objects.size(); i++)
            atom_setobj(&av[i], objects[i]);
        auto *x = static_cast<t_colorpopup *>(object_new(_sym_nobox, S("colorpopup"), view,
                                                         reinterpret_cast<void *>(static_cast<t_ptr_int>(av.size())),
                                                         av.data()));
        if (x)
            object_attach_byptr(watcher, x);
        return x;
    }
    t_jpatchercontroller *controller() { return reinterpret_cast<t_jpatchercontroller *>(p->p_controller); }
};

TEST_F(ColorPopupTest, AGestureColoursEveryObjectAsOneUndoableEdit)
{
    t_colorpopup *x = popup();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->attrname, S("color")); // the first object has no colorattrname
    EXPECT_EQ(namespace_of(objects[3]), _sym_nobox); // the cord
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(namespace_of(objects[i]), _sym_box) << i;
    ASSERT_FALSE(g_shown.empty());
    std::vector<t_jrgba> before;
    for (t_object *o : objects)
        before.push_back(colour_of(o));
    EXPECT_EQ(g_shown.back().red, before[0].red); // the first object's colour starts the window

    g_button = 1;
    pick(1, 0, 0);
    for (t_object *o : objects)
        EXPECT_EQ(object_attr_getlong(o, S("editactive")), 1);
    pick(0, 1, 0, 0.5);
    release();
    for (t_object *o : objects) {
        EXPECT_EQ(object_attr_getlong(o, S("editactive")), 0);
        t_jrgba c = colour_of(o);
        EXPECT_EQ(c.red, 0);
        EXPECT_EQ(c.green, 1);
        EXPECT_EQ(c.alpha, 0.5);
    }
    EXPECT_TRUE(g_setcolors.empty()); // the popup's own changes do not move the window

    // A change from elsewhere does.
    t_atom av[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(av + i, i == 2 ? 1. : 0.25);
    object_attr_setvalueof(objects[1], S("color"), 4, av);
    ASSERT_EQ(g_setcolors.size(), 1u);
    EXPECT_EQ(g_setcolors[0].blue, 1);

    // One undo puts every colour back.
    EXPECT_EQ(jpatchercontroller_undo(controller()), NOX_ERR_NONE);
    for (size_t i = 0; i < objects.size(); i++) {
        t_jrgba c = colour_of(objects[i]);
        EXPECT_NEAR(c.red, before[i].red, 1e-9) << i;
        EXPECT_NEAR(c.alpha, before[i].alpha, 1e-9) << i;
    }
    EXPECT_EQ(watcher->freed, 0);
    object_free(x);
    EXPECT_EQ(watcher->freed, 1);
    EXPECT_EQ(colorpanel_get()->client, nullptr);
}

TEST_F(ColorPopupTest, ThePopupGoesWhenItsContextGoes)
{
    // Closing the platform window.
    ASSERT_NE(popup(), nullptr);
    object_method(colorpanel_get(), S("panelclosing"), nullptr);
    EXPECT_EQ(watcher->freed, 1);
    EXPECT_EQ(colorpanel_get()->client, nullptr);

    // A selection change of the view.
    ASSERT_NE(popup(), nullptr);
    t_atom one;
    atom_setobj(&one, objects[0]);
    object_attr_setvalueof(view, S("selectedboxes"), 1, &one);
    EXPECT_EQ(watcher->freed, 2);

    // Another window becomes active; the popup's own view's window does not close it.
    ASSERT_NE(popup(), nullptr);
    Window *mine = window_new(view), *other = window_new(nullptr);
    object_attr_setobj(nox_get(), S("activewindow"), &mine->ob);
    EXPECT_EQ(watcher->freed, 2);
    object_attr_setobj(nox_get(), S("activewindow"), &other->ob);
    EXPECT_EQ(watcher->freed, 3);

    // A second client takes the panel: the popup is left in the middle of a gesture, ends it and
    // goes.
    t_colorpopup *x = popup();
    ASSERT_NE(x, nullptr);
    g_button = 1;
    pick(1, 1, 0);
    EXPECT_EQ(object_attr_getlong(objects[0], S("editactive")), 1);
    Owner w;
    w.proxy = colorproxy_new(owner_cb, &w);
    t_jrgba c = {0, 0, 0, 1};
    colorproxy_enable(w.proxy, &c);
    EXPECT_EQ(watcher->freed, 4);
    EXPECT_EQ(object_attr_getlong(objects[0], S("editactive")), 0);
    EXPECT_EQ(colorpanel_get()->client, &w.proxy->ob);
    object_free(w.proxy);

    // An edited object going away.
    ASSERT_NE(popup(), nullptr);
    t_object *cord = objects[3];
    objects.pop_back();
    object_free(cord);
    EXPECT_EQ(watcher->freed, 5);
    object_free(other);
    object_free(mine);
}

// ---- the colorselector box ------------------------------------------------------------------------------

TEST_F(ColorPanelTest, TheSelectorBoxShowsItsColourAndTellsItsPanel)
{
    EXPECT_EQ(object_new_typed(_sym_box, S("colorselector"), 0, nullptr), nullptr); // no box dictionary

    t_jpatcher *p = nox_test_patcher_new();
    t_object *box = newobject_sprintf(&p->p_ob, "@noxclass colorselector @patching_rect 0 0 200 100 @color 0 0 1 1");
    ASSERT_NE(box, nullptr);
    auto *x = reinterpret_cast<t_colorselector *>(box);
    EXPECT_EQ(x->color.blue, 1);
    Watcher *link = watcher_new();
    object_method(box, S("setpanel"), link);

    // The view's component.
    HostView *host = hostview_new();
    object_method(box, S("newpatcherview"), host);
    ASSERT_NE(host->component, nullptr);
    EXPECT_EQ(host->box, box);
    auto *comp = static_cast<ColourSelectorWithSwatches *>(host->component);
    EXPECT_EQ(comp->getFlags(), 31);
    EXPECT_EQ(comp->getEdgeGap(), 4);
    EXPECT_EQ(comp->getBoxMode(), 1);
    EXPECT_EQ(comp->getCurrentColour(), juce::Colours::blue);

    // "list" shows a colour without telling the panel; the attribute tells it.
    typedmess(box, S("list"), 4, [] {
        static t_atom av[4];
        for (int i = 0; i < 4; i++)
            atom_setfloat(av + i, i == 0 || i == 3 ? 1. : 0.);
        return av;
    }());
    EXPECT_EQ(comp->getCurrentColour(), juce::Colours::red);
    EXPECT_EQ(link->colorchanged, 0);
    typedmess(box, S("list"), 2, nullptr); // fewer than four: ignored
    EXPECT_EQ(x->color.red, 1);
    t_atom av[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(av + i, i == 1 || i == 3 ? 1. : 0.);
    object_attr_setvalueof(box, S("color"), 4, av);
    EXPECT_EQ(link->colorchanged, 1);
    EXPECT_EQ(comp->getCurrentColour(), juce::Colour::fromFloatRGBA(0, 1, 0, 1));

    // A user change in the component becomes the box's colour, through the attribute.
    comp->setCurrentColour(juce::Colour::fromFloatRGBA(1, 1, 0, 1));
    comp->dispatchPendingMessages();
    EXPECT_EQ(x->color.red, 1);
    EXPECT_EQ(x->color.green, 1);
    EXPECT_EQ(link->colorchanged, 2);

    // freepatcherview forgets the component (the view disposes of it).
    object_method(box, S("freepatcherview"), host);
    EXPECT_EQ(x->component, nullptr);
    delete comp;

    // A box freed while a view shows it deletes its component.
    object_method(box, S("newpatcherview"), host);
    EXPECT_NE(x->component, nullptr);
    object_free(p);
    object_free(host);
    object_free(link);
}

// ---- the hidden colour patcher ------------------------------------------------------------------------

TEST_F(ColorPanelTest, TheColourPatcherHoldsOneLinkedSelector)
{
    t_colorpanel *panel = colorpanel_get();
    t_object *p = colorpanel_makepatcher(panel);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(panel->patcher, p);
    EXPECT_EQ(object_attr_getlong(p, S("locked")), 1);
    EXPECT_EQ(object_attr_getlong(p, S("enablehscroll")), 0);
    EXPECT_EQ(object_attr_getlong(p, S("enablevscroll")), 0);
    EXPECT_EQ(object_attr_getlong(p, S("noedit")), 1);
    EXPECT_EQ(object_attr_getsym(p, S("title")), S("Colors"));
    double r[4] = {0, 0, 0, 0};
    object_attr_getdouble_array(p, S("defrect"), 4, r);
    EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{100, 100, 300, 400}));

    // The window messages wait for a window, in order.
    auto *vis = reinterpret_cast<t_jundo_commandgroup *>(reinterpret_cast<t_jpatcher *>(p)->p_vismessages);
    ASSERT_NE(vis, nullptr);
    std::vector<std::string> texts;
    for (long i = 0; i < jundo_commandgroup_numcommands(vis); i++) {
        t_object *item = nullptr;
        jundo_commandgroup_getcommand(vis, i, &item);
        long n = 0;
        t_atom *av = nullptr;
        jundo_command_getargs(reinterpret_cast<t_jundo_command *>(item), &n, &av);
        std::string t = jundo_command_getmessage(reinterpret_cast<t_jundo_command *>(item))->name;
        for (long k = 0; k < n; k++)
            t += std::string(" ") + atom_getsym(av + k)->name;
        texts.push_back(t);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"window flags float", "window flags nozoom", "window exec"}));

    // One selector box filling it, linked to the panel.
    ASSERT_NE(panel->selector, nullptr);
    EXPECT_EQ(object_classname(panel->selector), S("colorselector"));
    auto *sel = reinterpret_cast<t_colorselector *>(panel->selector);
    EXPECT_EQ(sel->panel, &panel->ob);
    EXPECT_EQ(sel->box.b_patching_rect.width, 300);
    EXPECT_EQ(sel->box.b_patching_rect.height, 400);
    t_object *stored = nullptr;
    EXPECT_EQ(object_obex_lookup(p, S("colorpanel"), &stored), NOX_ERR_NONE);
    EXPECT_EQ(stored, &panel->ob);

    // A selector colour change reaches the panel's client as a colour from the window.
    Owner w;
    w.proxy = colorproxy_new(owner_cb, &w);
    t_jrgba c = {0, 0, 0, 1};
    colorproxy_enable(w.proxy, &c);
    t_atom av[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(av + i, 1.);
    g_button = 1;
    object_attr_setvalueof(panel->selector, S("color"), 4, av);
    EXPECT_EQ(phases(w), (std::vector<long>{1}));
    object_free(w.proxy);

    // The patcher going away leaves the panel without it.
    object_free(p);
    EXPECT_EQ(panel->patcher, nullptr);
    EXPECT_EQ(panel->selector, nullptr);
}

} // namespace

}  // namespace colorpanel_test
#undef M
