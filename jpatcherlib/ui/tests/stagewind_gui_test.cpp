// Devices in the Stage host on a real display (Xvfb), with the test host's window standing for
// the host's: the device's place in the host window, moving it, coordinates, showing twice,
// hiding, focus, making the host the key window, and tying popups to their parent windows.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/StageDeviceComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "system/childwindow.h"
#include "system/sysxwindow.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/stage_test_host.h"

namespace stagewind_gui_test {

using namespace stagehost;
using stagehost::HostWindow; // another file of its unity unit may bring in a HostWindow of its own

t_symbol *S(const char *s) { return gensym(s); }

class StagewindGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        stagewind_initclass();
        host = std::make_unique<HostWindow>(juce::Rectangle<int>(100, 100, 500, 400));
        ASSERT_TRUE(host->showActive());
        p = nox_test_patcher_new();
        v = device_view(&p->p_ob);
        w = device_of(v);
        ASSERT_NE(w, nullptr);
        set_window(w, host->handle());
    }
    void TearDown() override
    {
        if (v)
            object_free(v);
        if (p)
            object_free(p);
        host.reset();
        if (gui) {
            EXPECT_EQ(StageDeviceCompHolder::liveCount(), 0);
        }
    }
    StageDeviceComponent *device() const { return component_of(w); }
    // Waits until the device component lies at the place in the host window, as this process
    // and as the window system see it.
    bool settles_at(juce::Point<int> at)
    {
        return pumpUntil([&] { return place_in(*host, device()) == at && native_place_in(*host, device()) == at; },
                          3000);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> host;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    t_stagewind *w = nullptr;
};

TEST_F(StagewindGuiTest, TheDeviceShowsAtItsPlaceInTheHostWindow)
{
    set_rects(w, std::array<long, 8>{10, 20, 300, 200, 0, 0, 300, 200});
    object_method(v, S("vis"));
    StageDeviceCompHolder *holder = device()->getHolder();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(StageDeviceCompHolder::liveCount(), 1);
    ASSERT_TRUE(holder->isOnDesktop());
    EXPECT_EQ(stagedevice_parentwindow(holder), host->handle()) << "a child window of the host's";
    EXPECT_TRUE(settles_at({10, 20})) << place_in(*host, device()).toString() << " "
                                      << native_place_in(*host, device()).toString();
    EXPECT_EQ(device()->getWidth(), 300);
    EXPECT_EQ(device()->getHeight(), 200);
    EXPECT_EQ(device()->getViewComponent()->getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
    EXPECT_NE(object_method(w, S("getsyswind")), nullptr);
    juce::ComponentPeer *peer = nullptr;
    object_method(w, S("getcomponentpeer"), &peer);
    EXPECT_EQ(peer, holder->getPeer());

    // Only the visible part shows, at its place; the view inside starts left of it.
    set_rects(w, std::array<long, 8>{10, 20, 300, 200, 50, 0, 250, 200});
    EXPECT_TRUE(settles_at({60, 20})) << "moved at once, through the object's own notice";
    EXPECT_EQ(device()->getWidth(), 250);
    EXPECT_EQ(device()->getViewComponent()->getX(), -50);
    EXPECT_EQ(device()->getHolder(), holder) << "moving keeps the holder";

    // A coordinate of the device rounds to the nearest pixel.
    using ToScreen = void *(*)(t_stagewind *, double, double, long *, long *);
    auto toscreen = reinterpret_cast<ToScreen>(object_method_direct_getmethod(&w->ob, S("canvastoscreen")));
    long sx = 0, sy = 0;
    toscreen(w, 0.4, 0.6, &sx, &sy);
    EXPECT_EQ(juce::Point<int>(static_cast<int>(sx), static_cast<int>(sy)), host->getScreenPosition() + juce::Point<int>(60, 21));
    using ToCanvas = void *(*)(t_stagewind *, long, long, double *, double *);
    auto tocanvas = reinterpret_cast<ToCanvas>(object_method_direct_getmethod(&w->ob, S("screentocanvas")));
    double cx = 0., cy = 0.;
    tocanvas(w, sx + 7, sy + 3, &cx, &cy);
    EXPECT_EQ(cx, 7.);
    EXPECT_EQ(cy, 4.);

    // The wrong count leaves the device where it was.
    set_rects(w, std::array<long, 7>{0, 0, 10, 10, 0, 0, 10});
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(place_in(*host, device()), juce::Point<int>(60, 20));
    EXPECT_EQ(device()->getWidth(), 250);
}

TEST_F(StagewindGuiTest, ShowingTwiceReattachesOnceAndHidingDetaches)
{
    set_rects(w, std::array<long, 8>{10, 20, 300, 200, 0, 0, 300, 200});
    object_method(v, S("vis"));
    juce::Component::SafePointer<juce::Component> first(device()->getHolder());
    ASSERT_NE(first.getComponent(), nullptr);
    object_method(v, S("vis"));
    EXPECT_EQ(first.getComponent(), nullptr) << "the first holder went";
    ASSERT_NE(device()->getHolder(), nullptr) << "a fresh one";
    EXPECT_EQ(StageDeviceCompHolder::liveCount(), 1);
    EXPECT_TRUE(device()->getHolder()->isOnDesktop());
    EXPECT_TRUE(settles_at({10, 20}));
    EXPECT_EQ(device()->getViewComponent(), reinterpret_cast<t_patcherview *>(v)->canvas);

    object_method(v, S("invis"));
    EXPECT_EQ(device()->getHolder(), nullptr);
    EXPECT_EQ(StageDeviceCompHolder::liveCount(), 0);
    EXPECT_EQ(device()->getPeer(), nullptr) << "no child window left";
    EXPECT_EQ(device()->getParentComponent(), nullptr);
    EXPECT_EQ(device()->getViewComponent(), nullptr);
    EXPECT_EQ(object_method(w, S("getsyswind")), nullptr);
}

TEST_F(StagewindGuiTest, FocusInTheDeviceActivatesTheView)
{
    set_rects(w, std::array<long, 8>{10, 20, 300, 200, 0, 0, 300, 200});
    object_method(v, S("vis"));
    ASSERT_TRUE(settles_at({10, 20}));
    PatcherComponent *canvas = reinterpret_cast<t_patcherview *>(v)->canvas;
    canvas->grabKeyboardFocus();
    EXPECT_TRUE(pumpUntil([&] { return object_attr_getlong(v, S("active")) == 1; }, 3000))
        << "focus inside: \"activate\" -1";
    // The host takes the focus back ("unselectdevice" asks that of the window system).
    object_method(w, S("unselectdevice"));
    host->grabKeyboardFocus();
    EXPECT_TRUE(pumpUntil([&] { return object_attr_getlong(v, S("active")) == 0; }, 3000))
        << "focus outside: \"activate\" 0";
    EXPECT_FALSE(device()->hasKeyboardFocus(true));
}

TEST_F(StagewindGuiTest, AssociatingTiesAWindowToItsParent)
{
    juce::Component popup;
    popup.setBounds(150, 150, 80, 60);
    AssociateWithParent(&popup, host.get()); // no peer yet: nothing
    popup.addToDesktop(0);
    popup.setVisible(true);
    ASSERT_NE(popup.getPeer(), nullptr);
    const auto id = [](juce::Component &c) {
        return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c.getPeer()->getNativeHandle()));
    };
    EXPECT_EQ(sysxwindow_transientfor(id(popup)), 0ul);
    AssociateWithParent(&popup, host.get());
    EXPECT_EQ(sysxwindow_transientfor(id(popup)), id(*host));
    DisassociateFromParent(&popup);
    EXPECT_EQ(sysxwindow_transientfor(id(popup)), 0ul);
    DisassociateFromParent(&popup); // no parent window: nothing
    EXPECT_EQ(sysxwindow_transientfor(id(popup)), 0ul);
    popup.removeFromDesktop();
}

} // namespace stagewind_gui_test
