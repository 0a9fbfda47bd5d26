// The reference sidebar in real windows (run under xvfb-run; without a display the tests skip
// themselves), with a class-information lookup of the tests' own: beside a patcher window of three
// boxes it follows the selection of that window's view and shows the selected object's page; text
// typed into its search field through its window's peer filters the reference list; a click on a
// link in the details reaches "linkaction"; the page and the operator list match their reference
// pictures. The same pages in views without a window match the pictures laid out that way.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "jpatcherlib/browsers/lists/browserlists.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"
#include "jpatcherlib/browsers/sidebar/refbarwindow_internal.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/markup.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/textfield.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"

namespace refbarwindow_gui_test {

using components_test::mouseAt;
using components_test::pump;
using components_test::pumpUntil;
using pvtest::S;

std::string data_folder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data";
}

std::map<std::string, t_dictionary *> g_info;
std::map<std::string, t_dictionary *> g_sections; // the sections alone, for the reference list
t_dictionary *lookup(t_symbol *, t_symbol *name)
{
    auto it = g_info.find(name->name);
    return it == g_info.end() ? nullptr : it->second;
}

// Class information with a digest, a description and entries under the given sections.
t_dictionary *info(const char *name, const char *digest, const char *description,
                   const std::map<std::string, std::vector<std::string>> &sections)
{
    t_dictionary *d = dictionary_new();
    t_dictionary *only = dictionary_new();
    dictionary_appendsym(d, S("digest"), S(digest));
    dictionary_appendsym(d, S("description"), S(description));
    for (const auto &[key, items] : sections)
        for (t_dictionary *into : {d, only}) {
            t_dictionary *section = dictionary_new();
            for (const std::string &item : items) {
                t_dictionary *e = dictionary_new();
                dictionary_appendsym(e, S("digest"), S((item + " of " + name).c_str()));
                dictionary_appenddictionary(section, S(item.c_str()), &e->ob);
            }
            dictionary_appenddictionary(into, S(key.c_str()), &section->ob);
        }
    g_info[name] = d;
    g_sections[name] = only;
    return d;
}

// Counts the "free" notifications of what it listens to.
struct FreeCounter {
    t_object ob;
    long frees;
};
void *freecounter_notify(FreeCounter *x, t_symbol *, t_symbol *msg, void *, void *)
{
    if (msg == _sym_free)
        x->frees++;
    return nullptr;
}
t_noxclass *freecounter_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("rbtestfreecounter", nullptr, nullptr, sizeof(FreeCounter), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(freecounter_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return c;
}

class RefbarWindowGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        textfield_initclass();
        outside_initclasses();
        markup_initclass();
        refbar_initclass();
        refbarwindow_initclass();
        jbox_painters_init();
        noxlookandfeel_install();
        refbarwindow_setclassinfo_internal(lookup);
        info("metro", "Output a bang at intervals", "Sends bangs at a steady rate.",
             {{"methods", {"bang", "stop", "interval"}}, {"seealsos", {"counter", "timer"}}, {"attributes", {"active"}}});
        info("counter", "Count the bangs", "Counts up or down.", {{"methods", {"bang", "set"}}});
        object_attr_setobj(nox_get(), S("activewindow"), nullptr);
    }
    void TearDown() override
    {
        if (!gui)
            return;
        object_attr_setobj(nox_get(), S("activewindow"), nullptr);
        if (sidebar)
            object_free(sidebar);
        if (patcher)
            object_free(patcher);
        pump(20);
        refbarwindow_setclassinfo_internal(nullptr);
        for (auto *m : {&g_info, &g_sections}) {
            for (auto &kv : *m)
                object_free(kv.second);
            m->clear();
        }
        if (S("myops")->thing) {
            object_free(S("myops")->thing);
            S("myops")->thing = nullptr;
        }
        gui.reset();
    }
    // A patcher window of three object boxes at (60, 120), its view and window.
    void openpatcher(const char *ns)
    {
        std::string json = "{\"patcher\":{\"rect\":[60,120,320,200],";
        if (ns)
            json += std::string("\"classnamespace\":\"") + ns + "\",";
        json += "\"boxes\":[";
        const char *texts[] = {"metro 500", "counter 10", "gate 2"};
        for (int i = 0; i < 3; i++)
            json += std::string(i ? "," : "") + "{\"box\":{\"id\":\"obj-" + std::to_string(i + 1) +
                    "\",\"noxclass\":\"newobj\",\"text\":\"" + texts[i] + "\",\"patching_rect\":[" +
                    std::to_string(20 + 90 * i) + ",40,80,22]}}";
        json += "]}}";
        patcher = reinterpret_cast<t_object *>(nox_test_patcher_fromjson(json.c_str()));
        ASSERT_NE(patcher, nullptr);
        object_method(patcher, S("vis"));
        ownerview = jpatcher_get_firstview(patcher);
        ASSERT_NE(ownerview, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return window(ownerview) && window(ownerview)->isShowing(); }, 5000));
        boxes.clear();
        for (auto *b = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(patcher)); b; b = jbox_get_nextobject(b))
            boxes.push_back(reinterpret_cast<t_object *>(b));
        ASSERT_EQ(boxes.size(), 3u);
    }
    // The sidebar of the patcher window's view in its own window, following that window.
    void opensidebar()
    {
        sidebar = static_cast<t_refbarwindow *>(
            object_new(_sym_nobox, S("refbarwindow"), _sym_nothing, nullptr, ownerview));
        ASSERT_NE(sidebar, nullptr);
        ASSERT_NE(sidebar->view, nullptr);
        object_method(sidebar->patcher, S("vis"));
        ASSERT_TRUE(pumpUntil([&] { return window(sidebar->view) && window(sidebar->view)->isShowing() &&
                                           window(sidebar->view)->getPeer(); },
                              5000));
        pump(100);
        object_attr_setobj(nox_get(), S("activewindow"), sidebar->holder);
        ASSERT_EQ(sidebar->trackedview, ownerview);
    }
    static juce::Component *window(t_object *view)
    {
        t_object *holder = view ? static_cast<t_object *>(object_method(view, S("getholder"))) : nullptr;
        return holder && object_classname(holder) == S("jwind") ? reinterpret_cast<t_jwind *>(holder)->topwindow
                                                                 : nullptr;
    }
    static juce::Component *held(t_object *view, t_object *box)
    {
        juce::Component *c = nullptr;
        object_method(view, S("getcontainedcomponent"), box, &c);
        return c;
    }
    // The box whose object describes itself by the name ("metro" for "metro 500").
    t_object *boxnamed(const char *name)
    {
        for (t_object *b : boxes)
            if (object_attr_getsym(b, S("description")) == S(name))
                return b;
        return nullptr;
    }
    void select(t_object *box)
    {
        t_atom a;
        atom_setobj(&a, box);
        object_attr_setvalueof(ownerview, S("selectedboxes"), box ? 1 : 0, &a);
        pump(50);
    }
    // True while a freed box's component still fades out somewhere below c.
    static bool fading(juce::Component *c)
    {
        for (juce::Component *child : c->getChildren())
            if (std::string(typeid(*child).name()).find("ProxyComponent") != std::string::npos || fading(child))
                return true;
        return false;
    }
    // The sidebar's canvas once painting has settled (freed boxes faded out), the search field's
    // caret hidden (it blinks).
    juce::Image picture(t_object *view)
    {
        if (auto *editor = dynamic_cast<juce::TextEditor *>(held(view, sidebar->searchbox)))
            editor->setCaretVisible(false);
        EXPECT_TRUE(pumpUntil([&] { return !fading(pvtest::canvas(view)); }, 5000));
        pump(50);
        juce::Component *canvas = pvtest::canvas(view);
        return canvas->createComponentSnapshot(canvas->getLocalBounds());
    }
    static std::string text(t_object *markup)
    {
        auto *m = reinterpret_cast<t_markup *>(markup);
        return m && m->text ? m->text : "";
    }
    void key(juce::Component *w, juce::Component *field, const juce::KeyPress &k)
    {
        if (!field->hasKeyboardFocus(true))
            field->grabKeyboardFocus();
        w->getPeer()->handleKeyPress(k);
        pump(5);
    }
    void click(juce::Component *w, juce::Point<int> at)
    {
        mouseAt(w, at, false);
        mouseAt(w, at, true);
        mouseAt(w, at, false);
        pump(50);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *patcher = nullptr, *ownerview = nullptr;
    t_refbarwindow *sidebar = nullptr;
    std::vector<t_object *> boxes;
};

TEST_F(RefbarWindowGuiTest, FollowsTheSelectionFiltersAndFollowsDetailLinks)
{
    openpatcher(nullptr);
    opensidebar();
    juce::Component *w = window(sidebar->view);
    EXPECT_EQ(w->getName(), "Documentation");
    select(boxnamed("metro"));
    ASSERT_EQ(sidebar->objectname, S("metro")) << (sidebar->objectname ? sidebar->objectname->name : "(none)");
    ASSERT_TRUE(pumpUntil([&] { return held(sidebar->view, sidebar->refbar) != nullptr; }, 3000));
    // The reference list reads its sections from the kernel's class information, which this
    // system does not hold: the test hands it the sections the lookup would give.
    object_method(sidebar->refbar, S("dictionary_categories"), g_sections["metro"]);
    object_method(sidebar->refbar, S("perform_filter_contains"), _sym_nothing);
    t_rect r;
    ASSERT_EQ(object_attr_get_rect(sidebar->view, S("rect"), &r), NOX_ERR_NONE);
    EXPECT_EQ(r.width, 250);
    EXPECT_EQ(r.height, 600);
    expect_reference_picture(picture(sidebar->view),
                             data_folder() + "/refbarwindow_page.png");

    // "met" typed into the filter field through the window's peer.
    juce::Component *field = held(sidebar->view, sidebar->searchbox);
    ASSERT_NE(field, nullptr);
    click(w, field->getScreenBounds().getCentre());
    for (const char *c = "met"; *c; c++)
        key(w, field, juce::KeyPress(*c, 0, static_cast<juce::juce_wchar>(*c)));
    EXPECT_STREQ(reinterpret_cast<t_refbar *>(sidebar->refbar)->base.contains, "met");

    // A see-also row chosen shows its details with an object link; a click on it shows its page.
    t_atom a[2];
    atom_setsym(a, S("seealsos"));
    atom_setsym(a + 1, S("counter"));
    object_attr_setvalueof(sidebar->refbar, S("selecteditem"), 2, a);
    EXPECT_EQ(text(sidebar->details), "<o>counter</o><br /> Counts up or down.");
    juce::Component *details = held(sidebar->view, sidebar->details);
    ASSERT_NE(details, nullptr);
    pump(50);
    click(w, details->getScreenBounds().getTopLeft() + juce::Point<int>(24, 16));
    EXPECT_EQ(sidebar->objectname, S("counter")) << "the link reached linkaction";
    EXPECT_EQ(object_commandenabled(sidebar, S("refbar_back")), 1);

    // Closing its window frees the sidebar, once.
    auto *counter = static_cast<FreeCounter *>(object_alloc(freecounter_class()));
    counter->frees = 0;
    object_attach_byptr_register(counter, sidebar, _sym_nobox);
    static_cast<NoxTopLevelWindow *>(w)->closeButtonPressed();
    EXPECT_TRUE(pumpUntil([&] { return counter->frees > 0; }, 5000));
    pump(100);
    EXPECT_EQ(counter->frees, 1);
    sidebar = nullptr;
    object_free(&counter->ob);
}

TEST_F(RefbarWindowGuiTest, OperatorListOfThePatchersNameSpace)
{
    t_dictionary *ops = dictionary_new();
    for (const char *section : {"arithmetic", "logic"}) {
        t_dictionary *s = dictionary_new();
        for (const char *op : {"add", "and", "mul"}) {
            t_dictionary *e = dictionary_new();
            dictionary_appendsym(e, S("digest"), S((std::string(op) + " two values").c_str()));
            dictionary_appenddictionary(s, S(op), &e->ob);
        }
        dictionary_appenddictionary(ops, S(section), &s->ob);
    }
    S("myops")->thing = &ops->ob;
    openpatcher("myops");
    opensidebar();
    // Object boxes of another name space hold stand-ins: the first one's page, then none selected.
    info("juibogus", "A box of another name space", "Stands in for an object.", {});
    select(boxes[0]);
    ASSERT_EQ(sidebar->objectname, S("juibogus")) << (sidebar->objectname ? sidebar->objectname->name : "(none)");
    select(nullptr);
    ASSERT_EQ(text(sidebar->namebox), "operators");
    ASSERT_TRUE(pumpUntil([&] { return held(sidebar->view, sidebar->refbar) != nullptr; }, 3000));
    expect_reference_picture(picture(sidebar->view),
                             data_folder() + "/refbarwindow_operators.png");
}

// Pages laid out in views without a window (as the drawer shows them), painted off screen: an
// object's page, and the operator list of an owner's name space in the view the drawer asks for.
TEST_F(RefbarWindowGuiTest, PagesInAViewWithoutWindow)
{
    sidebar = static_cast<t_refbarwindow *>(object_new(_sym_nobox, S("refbarwindow"), S("metro"), nullptr, nullptr));
    ASSERT_NE(sidebar, nullptr);
    ASSERT_NE(sidebar->view, nullptr);
    EXPECT_EQ(window(sidebar->view), nullptr);
    object_method(sidebar->refbar, S("dictionary_categories"), g_sections["metro"]);
    object_method(sidebar->refbar, S("perform_filter_contains"), _sym_nothing);
    // A new view for the drawer, as it asks for one.
    ASSERT_NE(object_method(sidebar, S("makepatcherview"), reinterpret_cast<void *>(1)), nullptr);
    pvtest::canvas(sidebar->view)->setBounds(0, 0, 300, 600);
    pump(50);
    EXPECT_EQ(sidebar->rect.width, 300) << "laid out when the view's rectangle changed";
    EXPECT_EQ(sidebar->rect.height, 600);
    expect_reference_picture(picture(sidebar->view), data_folder() + "/refbarwindow_page_windowless.png");
    object_free(sidebar);
    sidebar = nullptr;

    t_dictionary *ops = dictionary_new();
    t_dictionary *s = dictionary_new();
    for (const char *op : {"add", "mul"}) {
        t_dictionary *e = dictionary_new();
        dictionary_appendsym(e, S("digest"), S((std::string(op) + " two values").c_str()));
        dictionary_appenddictionary(s, S(op), &e->ob);
    }
    dictionary_appenddictionary(ops, S("arithmetic"), &s->ob);
    S("myops")->thing = &ops->ob;
    patcher = reinterpret_cast<t_object *>(nox_test_patcher_fromjson("{\"patcher\":{\"classnamespace\":\"myops\"}}"));
    ASSERT_NE(patcher, nullptr);
    ownerview = pvtest::make_view(reinterpret_cast<t_jpatcher *>(patcher), "");
    ASSERT_NE(ownerview, nullptr);
    sidebar = static_cast<t_refbarwindow *>(
        object_new(_sym_nobox, S("refbarwindow"), _sym_nothing, nullptr, ownerview));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_NE(window(sidebar->view), nullptr) << "with an owner: a view with its own window";
    auto *embedded = static_cast<t_object *>(object_method(sidebar, S("makepatcherview"), reinterpret_cast<void *>(1)));
    ASSERT_EQ(embedded, sidebar->view);
    EXPECT_EQ(window(embedded), nullptr);
    pvtest::canvas(embedded)->setBounds(0, 0, 300, 600);
    pump(50);
    ASSERT_EQ(text(sidebar->namebox), "operators");
    expect_reference_picture(picture(embedded), data_folder() + "/refbarwindow_operators_windowless.png");

    // The drawer closes the view it was given: the sidebar's patcher goes, and the sidebar once.
    auto *counter = static_cast<FreeCounter *>(object_alloc(freecounter_class()));
    counter->frees = 0;
    object_attach_byptr_register(counter, sidebar, _sym_nobox);
    object_method(embedded, S("close"));
    EXPECT_EQ(counter->frees, 1);
    sidebar = nullptr;
    object_free(&counter->ob);
    object_free(ownerview);
}

} // namespace refbarwindow_gui_test
