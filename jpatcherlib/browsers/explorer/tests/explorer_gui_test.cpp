// The object explorer in real windows under Xvfb (without a display the tests skip themselves):
// "show" 0 opens its floating window; "met" typed into the filter field through the window's peer
// updates the item count; a shift-click on a tag adds it; a click on an icon fills the details;
// the icon and the name view match their reference pictures. A patcher window's drawer makes this
// explorer for its Explorer tab and shows the explorer's view.
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/browsers/explorer/tests/explorer_boot.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/browsers/explorer/tests/explorer_fixture.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/DrawerComponent.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/PatcherFrameComponent.h"
#include "jpatcherlib/ui/drawercontroller.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/jwind.h"
#include "system/sysfolders.h"
#include "tests/support/display_guard.h"
#include "tests/support/reference_picture.h"

namespace explorer_gui_test {

using components_test::mouseAt;
using components_test::pump;
using components_test::pumpUntil;
using explorer_test::S;
using explorer_test::details;
using explorer_test::countlabel;
using explorer_test::tags;

std::string data_folder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data";
}

// Real windows: no recording holder is registered, so views get the real "jwind".
class ExplorerGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        explorer_boot::initclasses();
        jbox_painters_init();
        noxlookandfeel_install();
        char tmpl[] = "/tmp/noxexplorer-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_EQ(explorer_boot::readcatalogue(root, explorer_test::explorer_catalogue()), 0);
        explorer_test::reset_explorer_state();
        jkeyboard_setreader(explorer_test::shift_reader);
    }
    void TearDown() override
    {
        if (!gui)
            return;
        sched_dequeue();
        for (t_explorer *x : made)
            object_free(x);
        sched_dequeue();
        pump(20);
        explorer_forgetquerylist_internal();
        jkeyboard_setreader(nullptr);
        objdata_release_internal();
        path_setappfolder_internal(nullptr);
        if (!root.empty())
            sysfolders_deletetree(root.c_str());
        gui.reset();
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
    static juce::Component *boxview(t_object *view, t_object *box)
    {
        return pvtest::canvas(view)->boxComponentFromBox(box);
    }
    // The floating window of a new explorer, shown and settled.
    t_explorer *opened()
    {
        explorer_settings().rect[0] = 80.;
        explorer_settings().rect[1] = 60.;
        explorer_settings().rect[2] = 460.;
        explorer_settings().rect[3] = 420.;
        t_explorer *x = explorer_new();
        EXPECT_NE(x, nullptr);
        made.push_back(x);
        EXPECT_NE(object_method(x, S("show"), reinterpret_cast<void *>(0)), nullptr);
        EXPECT_TRUE(pumpUntil([&] { return window(x->view) && window(x->view)->isShowing() &&
                                           window(x->view)->getPeer(); },
                              5000));
        pump(100);
        return x;
    }
    static void click(juce::Component *w, juce::Point<int> at)
    {
        mouseAt(w, at, false);
        mouseAt(w, at, true);
        mouseAt(w, at, false);
        pump(50);
    }
    static void key(juce::Component *w, juce::Component *field, const juce::KeyPress &k)
    {
        if (!field->hasKeyboardFocus(true))
            field->grabKeyboardFocus();
        w->getPeer()->handleKeyPress(k);
        pump(5);
    }
    // The view's canvas once the low-priority queue (the tag buttons' states) has run.
    juce::Image picture(t_explorer *x)
    {
        sched_dequeue();
        if (auto *editor = dynamic_cast<juce::TextEditor *>(held(x->view, x->filterfield)))
            editor->setCaretVisible(false);
        pump(100);
        juce::Component *canvas = pvtest::canvas(x->view);
        return canvas->createComponentSnapshot(canvas->getLocalBounds());
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::string root;
    std::vector<t_explorer *> made;
};

TEST_F(ExplorerGuiTest, FilterTagsDetailsAndPicturesThroughTheWindow)
{
    t_explorer *x = opened();
    juce::Component *w = window(x->view);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getName(), "Object Explorer");
    EXPECT_EQ(countlabel(x), "12 Items");
    expect_reference_picture(picture(x), data_folder() + "/explorer_icons.png");

    // "met" typed into the filter field: metro by its name, gate by its digest.
    juce::Component *field = held(x->view, x->filterfield);
    ASSERT_NE(field, nullptr);
    click(w, field->getScreenBounds().getCentre());
    for (const char *c = "met"; *c; c++)
        key(w, field, juce::KeyPress(*c, 0, static_cast<juce::juce_wchar>(*c)));
    EXPECT_EQ(countlabel(x), "12 Items") << "the field tells its text on Return";
    key(w, field, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(pumpUntil([&] { return countlabel(x) == "2 Items"; }, 2000)) << countlabel(x);

    // A plain click on "UI Objects", then a shift-click on "VOG", through the peer.
    for (long tag : {1L, 3L}) {
        juce::Component *button = boxview(x->view, x->tagbuttons[tag]);
        ASSERT_NE(button, nullptr);
        explorer_test::shift_held() = tag == 3;
        click(w, button->getScreenBounds().getCentre());
        explorer_test::shift_held() = 0;
    }
    EXPECT_EQ(tags(x), (std::vector<int>{0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(countlabel(x), "0 Items") << "no UI or audio object matches \"met\"";

    // Back to every class matching "metro"; a click on its icon fills the details.
    click(w, boxview(x->view, x->tagbuttons[0])->getScreenBounds().getCentre());
    for (int i = 0; i < 3; i++)
        key(w, field, juce::KeyPress(juce::KeyPress::backspaceKey));
    for (const char *c = "metro"; *c; c++)
        key(w, field, juce::KeyPress(*c, 0, static_cast<juce::juce_wchar>(*c)));
    key(w, field, juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return countlabel(x) == "1 Item"; }, 2000)) << countlabel(x);
    auto *palette = reinterpret_cast<t_iconpalette *>(x->content);
    ASSERT_NE(palette->view, nullptr);
    pump(50);
    juce::TreeViewItem *grid = palette->view->rootItem()->getSubItem(0)->getSubItem(0);
    ASSERT_NE(grid, nullptr);
    const auto pos = grid->getItemPosition(true);
    const juce::Point<int> icon = palette->view->treeView().localPointToGlobal(
        juce::Point<int>(pos.getX() + static_cast<int>(x->cellwidth / 2), pos.getY() + 20));
    click(w, icon);
    EXPECT_EQ(explorer_selectedname(x), S("metro"));
    EXPECT_EQ(details(x), "<b>metro</b><br /><br />") << "the file text: no file of that name";

    // The name view of every class.
    click(w, boxview(x->view, x->tagbuttons[0])->getScreenBounds().getCentre());
    for (int i = 0; i < 5; i++)
        key(w, field, juce::KeyPress(juce::KeyPress::backspaceKey));
    key(w, field, juce::KeyPress(juce::KeyPress::returnKey));
    object_method(x, S("viewbyname"));
    ASSERT_TRUE(pumpUntil([&] { return countlabel(x) == "12 Items"; }, 2000)) << countlabel(x);
    expect_reference_picture(picture(x), data_folder() + "/explorer_names.png");
}

TEST_F(ExplorerGuiTest, ADrawersExplorerTabShowsThisExplorersView)
{
    drawercontroller_initclass();
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    p->p_defrect = {100., 100., 300., 200.};
    t_object *v = pvtest::make_view(p);
    ASSERT_NE(v, nullptr);
    object_method(v, S("vis"));
    ASSERT_TRUE(pumpUntil([&] { return window(v) && window(v)->isShowing(); }, 5000));
    auto *ctl = static_cast<t_object *>(object_attr_getobj(v, S("drawercontroller")));
    ASSERT_NE(ctl, nullptr);
    drawercontroller_clicked(ctl, S("Explorer"));
    auto *dc = reinterpret_cast<t_drawercontroller *>(ctl);
    ASSERT_NE(dc->explorerview, nullptr);
    auto *explorer = static_cast<t_object *>(object_attr_getobj(dc->explorerview, S("owner")));
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(object_classname(explorer), S("explorer"));
    auto *x = reinterpret_cast<t_explorer *>(explorer);
    EXPECT_EQ(x->view, dc->explorerview);
    EXPECT_EQ(x->ownerpatcherview, v);
    EXPECT_EQ(x->target, v) << "the drawer gave its view as the target";
    EXPECT_EQ(window(x->view), window(v)) << "shown in the patcher window's drawer, no window of its own";
    EXPECT_FALSE(object_commandenabled(x, S("explorer_option_hideaftercreate")));
    EXPECT_EQ(countlabel(x), "12 Items");
    pump(50);
    // Closing the patcher window closes the drawer's view, and with it the explorer's window
    // patcher; the explorer itself stays until freed.
    object_free(p);
    pump(50);
    EXPECT_EQ(x->patcher, nullptr);
    made.push_back(x);
}

} // namespace explorer_gui_test
