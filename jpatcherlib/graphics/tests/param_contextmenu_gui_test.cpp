// The locked context menu of a parameter box in a patcher that runs as a host device, shown as a
// real popup menu on an X server (run under xvfb-run; without a display the test skips itself):
// the host's items come first, the menu looks as its reference picture, and a click delivered
// through the menu window's peer picks the host's first item.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/graphics/jpopupmenu_item.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "parameter/param_colors.h"
#include "parameter/param_hub.h"
#include "parameter/parameter.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/param_fakehost.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"
#include "tests/support/test_kernel.h"

namespace param_menu_gui {

using popupmenu_driver::centreOf;
using popupmenu_driver::itemIn;
using popupmenu_driver::menuWindow;
using popupmenu_driver::moveTo;

// Steps run one after another inside the menu's modal loop, once the menu shows.
class Steps : private juce::Timer {
public:
    Steps(juce::Component *anchorWindow, std::vector<std::function<void()>> s) : anchor(anchorWindow), steps(std::move(s))
    {
        startTimer(150);
    }
    ~Steps() override { stopTimer(); }

private:
    void timerCallback() override
    {
        juce::Component *menu = menuWindow();
        if (next == 0 && (!menu || menu == anchor || !itemIn(menu, 1)) && ++waited < 40)
            return;
        if (next < steps.size())
            steps[next++]();
        else
            stopTimer();
    }
    juce::Component *anchor;
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    int waited = 0;
};

// A view whose canvas point (0, 0) is the screen's (100, 150).
struct MenuView {
    t_object ob;
};
void menuview_canvastoscreen(MenuView *, double x, double y, long *sx, long *sy)
{
    *sx = 100 + static_cast<long>(x);
    *sy = 150 + static_cast<long>(y);
}

t_noxclass *menuview_class()
{
    static t_noxclass *c = [] {
        t_noxclass *made = class_new("param_menu_testview", nullptr, nullptr, sizeof(MenuView), nullptr, 0);
        class_addmethod(made, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(menuview_canvastoscreen)),
                        "canvastoscreen", atomtype_private, 0);
        class_register(_sym_nobox, made);
        return made;
    }();
    return c;
}

std::string pictureFolder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data";
}

class ParamContextMenuGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        parameter_init();
        param_fakehost_init();
        anchor = popupmenu_driver::focusedAnchor();
    }
    void TearDown() override
    {
        jbox_setpopuphook(nullptr);
        anchor.reset();
        gui.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> anchor;
};

TEST_F(ParamContextMenuGuiTest, HostItemsComeFirstAndAClickPicksTheFirst)
{
    t_noxclass *viewclass = menuview_class();
    t_jpatcher *p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[{"box":{"id":"obj-1","noxclass":"paramtestowner",)"
                                              R"("patching_rect":[30,40,50,20],"parameter":{"parameter_longname":"gain","parameter_type":0}}}]}})");
    ASSERT_NE(p, nullptr);
    FakeHostInterface *iface = param_fakehost_interface_new(4, false, 0.);
    FakeHostDevice *device = param_fakehost_device_new();
    device->menucount = 2;
    param_fakehost_install(p, iface, device);
    nox_test_run_low();
    std::vector<t_object *> owners = param_fakehost_owners();
    ASSERT_FALSE(owners.empty());
    auto *box = reinterpret_cast<t_jbox *>(owners.back());
    auto *hub = static_cast<t_param_hub *>(parameter_get_hub_for_patcher(&p->p_ob, 0));
    ASSERT_NE(hub, nullptr);
    param_hub_gather(hub, 0);
    param_hub_swap(hub);
    nox_test_run_low();
    ASSERT_EQ(object_parameter_is_automated(&box->b_ob), 1);

    jbox_setpopuphook(jpopupmenu_boxcontextmenu);
    t_object *view = static_cast<t_object *>(object_alloc(viewclass));
    juce::Image picture;
    std::vector<std::string> labels;
    Steps steps(anchor.get(), {[] {}, [] {},
                               [&] {
                                   juce::Component *menu = menuWindow();
                                   picture = menu->createComponentSnapshot(menu->getLocalBounds(), true, 1.f);
                                   for (int id = 1; id <= 4; id++)
                                       if (auto *item = itemIn(menu, id))
                                           labels.push_back(item->getItem()->text.toStdString());
                                   moveTo(menu, centreOf(1), false);
                               },
                               [] { moveTo(menuWindow(), centreOf(1), true); },
                               [] { moveTo(menuWindow(), centreOf(1), false); }, [] { jpopupmenu_closeall(); }});
    EXPECT_EQ(jbox_boxcontextmenu(box, view), 4);
    EXPECT_EQ(labels, (std::vector<std::string>{"host1", "host2", "own1", "own2"}));
    ASSERT_FALSE(device->log->empty());
    EXPECT_EQ(device->log->back(), "contextmenu_action 0 0");
    ASSERT_TRUE(picture.isValid());
    expect_reference_picture(picture.convertedToFormat(juce::Image::ARGB), pictureFolder() + "/param_contextmenu.png");

    object_free(view);
    param_fakehost_uninstall(p);
    object_free(p);
    nox_test_run_low();
    object_free(iface);
    object_free(device);
}

// The host's colours: the menu's background is the host's "control_text_bg".
void host_background(double r, double g, double b)
{
    t_dictionary *d = dictionary_new();
    t_atom av[4];
    atom_setfloat(av, r);
    atom_setfloat(av + 1, g);
    atom_setfloat(av + 2, b);
    atom_setfloat(av + 3, 1.);
    dictionary_appendatoms(d, gensym("control_text_bg"), 4, av);
    object_method(param_global_get(), gensym("colors_changed"), d);
    object_free(d);
}

TEST_F(ParamContextMenuGuiTest, TheMenuTakesTheHostsColours)
{
    t_jpatcher *p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[{"box":{"id":"obj-1","noxclass":"paramtestowner",)"
                                              R"("patching_rect":[30,40,50,20],"parameter":{"parameter_longname":"tone","parameter_type":0}}}]}})");
    ASSERT_NE(p, nullptr);
    nox_test_run_low();
    std::vector<t_object *> owners = param_fakehost_owners();
    ASSERT_FALSE(owners.empty());
    auto *box = reinterpret_cast<t_jbox *>(owners.back());
    host_background(1., 0., 0.);
    jbox_setpopuphook(jpopupmenu_boxcontextmenu);
    t_object *view = static_cast<t_object *>(object_alloc(menuview_class()));
    juce::Image picture;
    // The first item is highlighted by a move over it (else the highlight would follow wherever an
    // earlier test left the pointer), then the menu is taken. An X server without a window manager
    // may close a menu at once when a focus change of another program's window passes through (a
    // loaded machine running other display tests): then the menu is shown again, up to 4 times.
    for (int attempt = 0; attempt < 4 && !picture.isValid(); attempt++) {
        Steps steps(anchor.get(), {[] {}, [] {}, [] { moveTo(menuWindow(), centreOf(1), false); }, [] {},
                                   [&] {
                                       juce::Component *menu = menuWindow();
                                       if (menu && menu != anchor.get())
                                           picture = menu->createComponentSnapshot(menu->getLocalBounds(), true, 1.f);
                                   },
                                   [] { jpopupmenu_closeall(); }});
        jbox_boxcontextmenu(box, view);
    }
    object_free(view);
    // The built-in value again, for the tests that follow in this program.
    host_background(232 / 255., 232 / 255., 232 / 255.);
    ASSERT_TRUE(picture.isValid());
    // The background away from the items' text is the host's red.
    juce::Colour corner = picture.getPixelAt(picture.getWidth() - 4, picture.getHeight() / 2);
    EXPECT_GT(corner.getRed(), 200) << corner.toString();
    EXPECT_LT(corner.getGreen(), 60) << corner.toString();
    expect_reference_picture(picture.convertedToFormat(juce::Image::ARGB), pictureFolder() + "/param_contextmenu_host_colours.png");
    object_free(p);
    nox_test_run_low();
}

} // namespace param_menu_gui
