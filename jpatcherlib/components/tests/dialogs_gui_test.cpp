// The modal editor window and the name-and-password dialog on the screen, keys sent through the
// windows' peers while their modal loops run: placement and layout, Return and Escape with and
// without the return-ends flag, following the owner, the password's bullets, and pictures of both
// (data/dialogs/; NOX_WRITE_REFERENCE_PICTURES=1 writes them).
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/ModalEditorWindow.h"
#include "jpatcherlib/components/NameAndPasswordContentComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdialog.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/components/tests/lookandfeel_pictures.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "system/sysalert.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/builtins_test_boot.h"

namespace dialogs_gui_test {

using namespace components_test;

// Runs `step` every 30 ms (also inside modal loops) until it answers true.
class Driver : public juce::Timer {
public:
    // Timer callbacks come from the message loop, so they also run while runModalLoop spins it.
    // The destructor stops the timer so no tick outlives the captured state.
    explicit Driver(std::function<bool()> s) : step(std::move(s)) { startTimer(30); }
    ~Driver() override { stopTimer(); }
    void timerCallback() override
    {
        if (step && step())
            stopTimer();
    }

private:
    std::function<bool()> step;
};

// The first desktop component of type T, in desktop order, or nullptr when there is none. Tests
// use it to find windows that the code under test opens itself.
template <typename T> T *on_desktop()
{
    auto &desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto *c = dynamic_cast<T *>(desktop.getComponent(i)))
            return c;
    return nullptr;
}

void press(juce::Component *window, const juce::KeyPress &k)
{
    // Delivers the key through the peer as the system would, to whichever component has the focus.
    // It does nothing when the window has no peer.
    if (window && window->getPeer())
        window->getPeer()->handleKeyPress(k);
}

void type(juce::Component *window, const char *text)
{
    // One key press for each byte of text, with the byte as both key code and typed character.
    for (const char *p = text; *p; ++p)
        press(window, juce::KeyPress(*p, 0, static_cast<juce::juce_wchar>(*p)));
}

// Gives `c` the keyboard focus; true once it has it.
bool focus(juce::Component *c)
{
    // Grabbing may not take effect at once, so callers retry on later timer ticks until this
    // answers true.
    if (!c->hasKeyboardFocus(false))
        c->grabKeyboardFocus();
    return c->hasKeyboardFocus(false);
}

juce::Image snapshot(juce::Component &c) { return c.createComponentSnapshot(c.getLocalBounds(), false, 1.f); }

class DialogsGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        builtins_test_boot();
        noxlookandfeel_install(); // as the application draws
        sysalert_script_reset();
        // The owner window at (100, 120), 300 by 200. The editors in these tests are placed
        // relative to it.
        owner = std::make_unique<HostWindow>("owner", juce::Rectangle<int>(100, 120, 300, 200));
        ASSERT_TRUE(owner->showActive());
    }
    void TearDown() override
    {
        owner.reset();
        // The responders are cleared so that a later test's dialogs are not answered by this one.
        sysalert_setfieldsresponder(nullptr, nullptr);
        sysalert_seteditresponder(nullptr, nullptr);
        pump(20);
        noxlookandfeel_uninstall();
    }
    // Runs the editor window's modal loop while `drive` sends keys; answers the loop's result.
    int runEditor(ModalEditorWindow &w, const std::function<bool(ModalEditorWindow &)> &drive)
    {
        // drive runs only once the editor component exists and its text editor holds the focus.
        // drive answers true to stop the timer, and the loop's result is returned.
        Driver d([&] {
            ModalEditorComponent *c = w.getEditorComponent();
            return c && focus(&c->getEditor()) && drive(w);
        });
        return w.runModalLoop();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> owner;
};

TEST_F(DialogsGuiTest, EditorOpensBesideItsOwnerAndStaysOnTheDisplay)
{
    ModalEditorWindow w(owner.get(), "text", "caption", false);
    // 25 pixels right of and below the owner's top-left: 100 + 25 = 125 and 120 + 25 = 145, at 418
    // by 260.
    EXPECT_EQ(w.getBounds(), juce::Rectangle<int>(125, 145, 418, 260));
    t_rect d = {0., 0., 0., 0.};
    jmonitor_getdisplayrect_forpoint(0, &d, 150, 150);
    const int right = static_cast<int>(d.x + d.width), bottom = static_cast<int>(d.y + d.height);
    struct Case {
        int x, y;
        juce::Rectangle<int> want;
    };
    // Points near the display's edges are pulled back so the whole window stays on it. For x =
    // right - 5, the window starts at right - 418 and its right edge meets the display's. A point
    // at 40 still gets the 25-pixel offset, giving 65.
    const Case cases[] = {
        {right - 5, bottom - 5, {right - 418, bottom - 260, 418, 260}},
        {right - 100, 40, {right - 418, 65, 418, 260}},
        {40, bottom - 100, {65, bottom - 260, 418, 260}},
    };
    for (const Case &c : cases) {
        const juce::Rectangle<int> got = ModalEditorWindow::placeFor({c.x, c.y});
        EXPECT_EQ(got, c.want) << c.x << "," << c.y;
        EXPECT_TRUE(juce::Rectangle<int>(static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.width),
                                         static_cast<int>(d.height))
                        .contains(got));
    }
    // The layout inside the content.
    ModalEditorComponent *c = w.getEditorComponent();
    ASSERT_NE(c, nullptr);
    const int cw = c->getWidth(), ch = c->getHeight();
    // The editor keeps a margin of 21 on the left and 22 on the right, and leaves 91 pixels of
    // height for the caption and buttons.
    EXPECT_EQ(c->getEditor().getBounds(), juce::Rectangle<int>(21, 44, cw - 43, ch - 91));
    EXPECT_EQ(c->getOkButton().getBounds(), juce::Rectangle<int>(cw - 74, ch - 36, 51, 18));
    EXPECT_EQ(c->getCancelButton().getBounds(), juce::Rectangle<int>(cw - 133, ch - 36, 51, 18));
    EXPECT_EQ(c->getCaption().getBounds().getTopLeft(), juce::Point<int>(21, 17));
}

TEST_F(DialogsGuiTest, EditorFollowsItsOwner)
{
    ModalEditorWindow w(owner.get(), "text", "caption", false);
    w.setVisible(true);
    owner->setTopLeftPosition(160, 170);
    pump(20);
    // The owner moved by (60, 50), and the editor kept its 25-pixel offset: 160 + 25 = 185 and 170
    // + 25 = 195.
    EXPECT_EQ(w.getPosition(), juce::Point<int>(185, 195));
}

TEST_F(DialogsGuiTest, ReturnStartsALineUnlessItEndsTheEditing)
{
    // Flag off: Return inserts a line break and the window stays; OK then ends it with 1.
    ModalEditorWindow w(owner.get(), "ab", "caption", false);
    // Steps across timer ticks. The first tick adds a line and types "c". The next checks the
    // window is still modal and clicks OK.
    int state = 0;
    const int r = runEditor(w, [&](ModalEditorWindow &win) {
        ModalEditorComponent *c = win.getEditorComponent();
        if (state == 0) {
            c->getEditor().moveCaretToEnd();
            press(&win, juce::KeyPress(juce::KeyPress::returnKey));
            type(&win, "c");
            state = 1;
            return false;
        }
        EXPECT_TRUE(win.isCurrentlyModal());
        c->getOkButton().triggerClick();
        return true;
    });
    EXPECT_EQ(r, 1);
    juce::String text;
    w.getEditorText(text);
    EXPECT_EQ(text, "ab\nc");
}

TEST_F(DialogsGuiTest, ThroughTheDialogServiceReturnConfirmsAndEscapeCancels)
{
    jdialog_install();
    // A stand-in view whose box view is a component in the owner window.
    juce::Component boxview;
    boxview.setBounds(10, 10, 50, 20);
    owner->addAndMakeVisible(boxview);
    t_object dummybox{};
    std::map<t_object *, juce::Component *> boxes{{&dummybox, &boxview}};
    auto *view = static_cast<StandInView *>(object_alloc(stand_in_view_class()));
    view->canvas = owner.get();
    view->boxes = &boxes;

    struct Case {
        const char *name;
        long flags;
        int key;
        long result;
        const char *out;
    };
    // With flag 1, Return answers 0 and hands out the edited text. Escape answers -1 and leaves
    // out alone, with or without the flag.
    const Case cases[] = {
        {"return ends", 1, juce::KeyPress::returnKey, 0, "oldx"},
        {"escape cancels", 0, juce::KeyPress::escapeKey, -1, nullptr},
        {"escape cancels with the flag", 1, juce::KeyPress::escapeKey, -1, nullptr},
    };
    for (const Case &c : cases) {
        Driver d([&] {
            auto *w = on_desktop<ModalEditorWindow>();
            if (!w || !w->isCurrentlyModal() || !focus(&w->getEditorComponent()->getEditor()))
                return false;
            EXPECT_EQ(w->getPosition(), boxview.getScreenPosition() + juce::Point<int>(25, 25)) << c.name;
            w->getEditorComponent()->getEditor().moveCaretToEnd();
            type(w, "x");
            press(w, juce::KeyPress(c.key));
            return true;
        });
        // out starts at a local buffer, so the test can tell whether the call replaced it. A
        // replaced string is freed with sysmem_freeptr.
        char kept[] = "kept";
        char *out = kept;
        EXPECT_EQ(jdialog_boxeditorwindow(&dummybox, &view->ob, "label", "old", c.flags, &out), c.result) << c.name;
        if (c.out) {
            ASSERT_NE(out, kept) << c.name;
            EXPECT_STREQ(out, c.out) << c.name;
            sysmem_freeptr(out);
        } else {
            EXPECT_EQ(out, kept) << c.name;
        }
        // After each case, no editor window is left on the desktop.
        EXPECT_EQ(on_desktop<ModalEditorWindow>(), nullptr) << c.name;
    }
    object_free(&view->ob);
}

TEST_F(DialogsGuiTest, EditorPicture)
{
    ModalEditorWindow w(owner.get(), "first line\nsecond line", "menubar script", false);
    w.setVisible(true);
    ModalEditorComponent *c = w.getEditorComponent();
    ASSERT_TRUE(pumpUntil([c] { return focus(&c->getEditor()); }, 5000)); // drawn with the focus
    c->getEditor().setCaretVisible(false);                                 // the caret blinks
    pump(20);
    expect_data_picture(snapshot(*c), "dialogs", "modal_editor");
}

TEST_F(DialogsGuiTest, NameAndPasswordTypedThroughThePeerShowsBulletsAndReturnConfirms)
{
    jdialog_install();
    int state = 0;
    // Three states. Each retries on a later tick until the focus holds, since the focus can arrive
    // late.
    Driver d([&] {
        auto *dw = on_desktop<juce::DialogWindow>();
        auto *content = dw ? dynamic_cast<NameAndPasswordContentComponent *>(dw->getContentComponent()) : nullptr;
        if (!content || !dw->isCurrentlyModal())
            return false;
        if (state == 0) {
            EXPECT_EQ(content->getWidth(), 430);
            EXPECT_EQ(content->getHeight(), 220);
            if (!focus(content->field(0)))
                return false;
            type(dw, "alice");
            state = 1;
            return false;
        }
        if (state == 1) {
            if (!focus(content->field(1)))
                return false;
            type(dw, "pw1");
            state = 2;
            return false;
        }
        if (!focus(content->field(1))) // drawn with the focus, where Return goes
            return false;
        // The password field draws each character as the bullet U+2022.
        EXPECT_EQ(content->field(1)->getPasswordCharacter(), static_cast<juce::juce_wchar>(0x2022));
        EXPECT_EQ(content->field(1)->getText(), "pw1");
        content->field(1)->setCaretVisible(false); // the caret blinks
        expect_data_picture(snapshot(*content), "dialogs", "name_and_password");
        press(dw, juce::KeyPress(juce::KeyPress::returnKey));
        return true;
    });
    char name[JDIALOG_NAMEANDPASSWORD_SIZE] = "";
    char password[JDIALOG_NAMEANDPASSWORD_SIZE] = "";
    // 1 means the dialog was confirmed. state 2 shows that every step of the driver ran.
    EXPECT_EQ(jdialog_getnameandpassword(name, password), 1);
    EXPECT_STREQ(name, "alice");
    EXPECT_STREQ(password, "pw1");
    EXPECT_EQ(state, 2);
}

} // namespace dialogs_gui_test
