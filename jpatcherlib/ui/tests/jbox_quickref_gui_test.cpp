// The quick-reference menu of a box view shown on a real X server (run under xvfb-run; without a
// display the test skips itself): its picture, the hint written while an attribute item is
// hovered, and a click on "bang" making a connected button box. Mouse events reach the menu
// window through its peer, from a timer running inside the menu's modal loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/shell/jclue.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jbox_quickref.h"
#include "jpatcherlib/ui/tests/jbox_quickref_fixture.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"

namespace jbox_quickref_gui_test {

namespace {

using popupmenu_driver::centreOf;
using popupmenu_driver::itemIn;
using popupmenu_driver::menuWindow;
using popupmenu_driver::moveTo;
using popupmenu_driver::Script;
using popupmenu_driver::step;

// The id of the shown item whose text starts with the prefix, 0 when none.
int itemStarting(const std::string &prefix)
{
    auto *w = menuWindow();
    if (!w)
        return 0;
    for (auto *wrapper : w->getChildren())
        if (auto *item = dynamic_cast<JPopupMenuItemComponent *>(wrapper->getChildComponent(0)))
            if (item->getItem() && item->getItem()->text.toStdString().rfind(prefix, 0) == 0)
                return item->getItem()->itemID;
    return 0;
}

TEST(QuickRefGui, InletMenuShowsHintsAndMakesTheClickedControl)
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    OPEN_DISPLAY_OR_SKIP(gui);
    pvtest::cordview_boot();
    qrtest::qrtest_boot();
    auto anchor = popupmenu_driver::focusedAnchor();
    ASSERT_TRUE(juce::Process::isForegroundProcess()) << "the program never came to the front: menus would close at once";
    t_jpatcher *p = qrtest::qrtest_patcher();
    ASSERT_TRUE(p);
    t_object *box = jpatcher_get_firstobject(&p->p_ob);
    t_object *view = pvtest::make_view(p);
    ASSERT_TRUE(view);
    object_attr_setlong(view, gensym("locked"), 0);
    auto window = pvtest::window_showing(view, 100, 100, 400, 300);
    BoxComponent *bv = pvtest::boxview(view, box);
    ASSERT_TRUE(bv);

    juce::Image picture;
    std::string headline, hint;
    const long before = jpatcher_get_count(&p->p_ob);
    // The pointer is shared with window tests running beside this one: it is put beside the menu
    // just before the picture, so no item shows the highlight of a pointer that strayed onto it.
    const auto beside = [] {
        if (auto *w = menuWindow())
            moveTo(w, w->getScreenBounds().getTopLeft() - juce::Point<int>(20, 20));
    };
    // The hint is written when the hovered item is painted, which a busy machine does late: that
    // step waits for it.
    Script s(popupmenu_driver::Waiting{},
             {step([] {}), step(beside),
              step([&] {
                  if (auto *w = menuWindow())
                      picture = w->createComponentSnapshot(w->getLocalBounds(), true, 1.f);
              }),
              step([] { moveTo(menuWindow(), centreOf(itemStarting("    level"))); }),
              [&] {
                  headline = jclue_getheadline() ? jclue_getheadline() : "";
                  hint = jclue_gettext() ? jclue_gettext() : "";
                  return headline == "level";
              },
              step([] { moveTo(menuWindow(), centreOf(itemStarting("    bang"))); }),
              step([] { moveTo(menuWindow(), centreOf(itemStarting("    bang")), true); }),
              step([] { moveTo(menuWindow(), centreOf(itemStarting("    bang"))); }), step([] { jpopupmenu_closeall(); })});
    bv->showInletMenu(0, false);

    ASSERT_TRUE(picture.isValid());
    pvtest::expect_picture(picture, "quickref_menu.png");
    EXPECT_EQ(headline, "level");
    EXPECT_EQ(hint, "Output Level");
    ASSERT_EQ(jpatcher_get_count(&p->p_ob), before + 1);
    t_object *made = nullptr;
    for (t_jbox *b = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(&p->p_ob)); b; b = jbox_get_nextobject(b))
        if (&b->b_ob != box)
            made = &b->b_ob;
    EXPECT_EQ(jbox_get_noxclass(made), gensym("button"));
    t_object *line = jpatcher_get_firstline(&p->p_ob);
    ASSERT_TRUE(line);
    EXPECT_EQ(jpatchline_get_box1(line), made);
    EXPECT_EQ(jpatchline_get_box2(line), box);

    window.reset();
    object_free(view);
    object_free(p);
    anchor.reset();
}

} // namespace

} // namespace jbox_quickref_gui_test
