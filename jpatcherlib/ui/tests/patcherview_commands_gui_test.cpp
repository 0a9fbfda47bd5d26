// The patcher view's commands and overlays in a real window (Xvfb): the clipboard commands with a
// focused box, in another canvas and with an owner, "cut" while a box's text is edited, the
// disable screen and the palette target against reference pictures, a click through the window's
// peer on a disabled canvas, and the view found under a screen point.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/PaletteTargetComponent.h"
#include "jpatcherlib/ui/PatcherComponentDisableScreen.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/TextfieldComponent.h"
#include "jpatcherlib/ui/TextfieldTextEditor.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/patcherview_commands.h"
#include "jpatcherlib/ui/tests/input_box.h"
#include "jpatcherlib/ui/tests/textfield_edit_box.h"
#include "jpatcherlib/ui/tests/textfield_scene.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;
using components_test::HostWindow;
using components_test::mouseAt;
using components_test::pumpUntil;

namespace patcherview_commands_gui_test {

std::vector<std::string> &heard()
{
    // A function-local static, so the log lives across tests; SetUp clears it.
    static std::vector<std::string> v;
    return v;
}

// "pvclipbox": a painting box that answers "bcopy" and "bclear" (not "bcut" nor "bpaste").
void *clipbox_bcopy(PaintBox *, t_object *view) { return heard().push_back(view ? "bcopy view" : "bcopy"), nullptr; }
void *clipbox_bclear(PaintBox *, t_object *) { return heard().push_back("bclear"), nullptr; }
void clipbox_initclass()
{
    // SetUp runs for every test, but the class must be made and registered only once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *c = paintbox_class_new("pvclipbox");
    class_addmethod(c, M(paintbox_paint), "paint", atomtype_private, 0);
    class_addmethod(c, M(clipbox_bcopy), "bcopy", atomtype_private, 0);
    class_addmethod(c, M(clipbox_bclear), "bclear", atomtype_private, 0);
    class_register(_sym_box, c);
}

// "pvcmdowner": an owner that runs "copy" itself, noting the view it was told is active.
struct Owner {
    t_object ob;
    t_object *activeview;
};
void *owner_copy(Owner *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    heard().push_back(x->activeview ? "owner copy with view" : "owner copy");
    // The value written to rv is the result the command returns to the caller; the owner test
    // expects 1 from run.
    atom_setlong(rv, 1);
    return nullptr;
}
t_noxclass *owner_class()
{
    static t_noxclass *c = nullptr;
    // Built and registered on first use, then reused by later tests.
    if (!c) {
        c = class_new("pvcmdowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(c, M(owner_copy), "copy", atomtype_gimmeback, 0);
        // activeview is an object attribute stored in the struct, so the view can set it before
        // calling "copy" and clear it afterwards.
        class_addattr(c, attr_offset_new("activeview", S("object"), 0, nullptr, nullptr, offsetof(Owner, activeview)));
        class_register(_sym_nobox, c);
    }
    return c;
}

// enabled gives a command's enable state, asked with no extra argument. run sends the command with
// no arguments.
long enabled(t_object *v, const char *cmd) { return patcherview_updatecommand(v, gensym(cmd), nullptr); }
long run(t_object *v, const char *cmd) { return patcherview_command(v, gensym(cmd), 0, nullptr, nullptr); }

class CommandsGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        tfscene::boot();
        tfedit::initclass();
        p = input_test_begin();
        ASSERT_NE(p, nullptr);
        // Registers the clipboard box class before any test creates a box of it.
        clipbox_initclass();
        heard().clear();
    }
    void TearDown() override
    {
        // Resets the global modifier state so that a button held by the mouse helpers does not
        // carry into the next test.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        if (window)
            window->removeAllChildren();
        window.reset();
        for (t_object *o : views)
            object_free(o);
        if (p)
            object_free(p);
    }
    // The canvas of a new view over a focused window at (100, 100), 300 x 200.
    PatcherComponent *show()
    {
        v = make_view(p, "");
        views.push_back(v);
        window = std::make_unique<HostWindow>("commands", juce::Rectangle<int>(100, 100, 300, 200));
        canvas(v)->setBounds(0, 0, 300, 200);
        window->addAndMakeVisible(canvas(v));
        EXPECT_TRUE(window->showActive());
        window->repaint();
        // The predicate is never true, so this just pumps messages for 50 ms to let the window
        // paint.
        pumpUntil([] { return false; }, 50);
        return canvas(v);
    }
    t_object *box(const char *cls, const char *rect)
    {
        return newobject_sprintf(&p->p_ob, "@noxclass %s @patching_rect %s", cls, rect);
    }
    void focus(BoxComponent *bc)
    {
        // The box must want focus before grabbing it. The wait then lasts until the box reports
        // focus, for at most 3 s.
        bc->setWantsKeyboardFocus(true);
        bc->grabKeyboardFocus();
        EXPECT_TRUE(pumpUntil([bc] { return bc->hasKeyboardFocus(false); }, 3000));
    }
    juce::Point<int> screen(double cx, double cy)
    {
        int sx = 0, sy = 0;
        // Converts patcher coordinates to a screen point so mouse events and lookups hit that
        // canvas spot.
        canvas(v)->canvasToScreen(cx, cy, sx, sy);
        return {sx, sy};
    }
    juce::Image picture()
    {
        // An ARGB snapshot at scale 1, including child components, for comparison with the
        // reference pictures.
        return window->createComponentSnapshot(window->getLocalBounds(), true, 1.f).convertedToFormat(juce::Image::ARGB);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    std::vector<t_object *> views;
};

TEST_F(CommandsGuiTest, AFocusedBoxEnablesTheCommandsItAnswers)
{
    t_object *b = box("pvclipbox", "40 40 80 30");
    PatcherComponent *c = show();
    focus(boxview(v, b));
    EXPECT_EQ(c->getFocusedChildBoxComponent(), boxview(v, b));
    struct Case {
        const char *cmd;
        long on;
    } cases[] = {{"copy", 1}, {"copycompressed", 0}, {"cut", 0}, {"paste", 0}, {"clr", 1}, {"dup", 0}};
    for (const Case &k : cases)
        EXPECT_EQ(enabled(v, k.cmd), k.on) << k.cmd;
    run(v, "copy");
    run(v, "copycompressed"); // reaches the canvas as "copy" does
    run(v, "clr");
    run(v, "cut"); // the box has no "bcut": nothing
    // Both copy commands pass the view to "bcopy", and clr reaches "bclear"; cut adds nothing.
    EXPECT_EQ(heard(), (std::vector<std::string>{"bcopy view", "bcopy view", "bclear"}));
}

TEST_F(CommandsGuiTest, FocusInAnotherCanvasBoxDoesNothingHere)
{
    t_object *b = box("pvclipbox", "40 40 80 30");
    PatcherComponent *c = show();
    // A second view of the same patcher, inside the first canvas's window.
    t_object *other = make_view(p, "");
    views.push_back(other);
    canvas(other)->setBounds(150, 100, 140, 90);
    window->addAndMakeVisible(canvas(other));
    focus(boxview(other, b));
    // The focused box belongs to the other canvas, so this view neither enables nor runs copy.
    EXPECT_EQ(c->getFocusedChildBoxComponent(), nullptr);
    EXPECT_EQ(enabled(v, "copy"), 0);
    run(v, "copy");
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(enabled(other, "copy"), 1);
    // Detached here so that TearDown frees this view's canvas only after it has left the window.
    window->removeChildComponent(canvas(other));
}

TEST_F(CommandsGuiTest, AnOwnerThatAnswersACommandRunsItInsteadOfTheClass)
{
    t_object *b = box("pvclipbox", "40 40 80 30");
    show();
    focus(boxview(v, b));
    auto *owner = static_cast<Owner *>(object_alloc(owner_class()));
    // With an owner set, copy goes to the owner. The owner sees the view as activeview during the
    // call, and run returns the 1 that the owner wrote.
    object_attr_setobj(v, S("owner"), &owner->ob);
    EXPECT_EQ(run(v, "copy"), 1);
    EXPECT_EQ(heard(), std::vector<std::string>{"owner copy with view"});
    EXPECT_EQ(owner->activeview, nullptr) << "cleared after the call";
    // The typed message takes the same way.
    heard().clear();
    t_atom rv;
    // object_method_typed with no arguments takes the same path to the owner as run does.
    object_method_typed(v, S("copy"), 0, nullptr, &rv);
    EXPECT_EQ(heard(), std::vector<std::string>{"owner copy with view"});
    // A command the owner does not answer goes to the class.
    heard().clear();
    // The owner has no "clr", so the focused box's class gets "bclear".
    run(v, "clr");
    EXPECT_EQ(heard(), std::vector<std::string>{"bclear"});
    // The owner is unset before it is freed, so the view holds no pointer to a freed object.
    object_attr_setobj(v, S("owner"), nullptr);
    object_free(owner);
}

TEST_F(CommandsGuiTest, CutWhileEditingCutsTheEditorsTextAndTellsNoBox)
{
    t_object *clip = box("pvclipbox", "10 120 80 30");
    tfedit::EditBox *b = tfedit::make(p, "@patching_rect 40 40 160 24 @fontname Arial @fontsize 14", "abc def");
    ASSERT_NE(b, nullptr);
    PatcherComponent *c = show();
    // A box has focus, but editing another box's text then takes precedence for cut,
    // copycompressed and dup.
    focus(boxview(v, clip));
    object_method(v, gensym("begineditbox"), &b->box.b_ob);
    TextfieldTextEditor *ed = boxview(v, &b->box.b_ob)->getTextfieldComponent()->getEditor();
    ASSERT_NE(ed, nullptr);
    ASSERT_EQ(c->getEditedBox(), boxview(v, &b->box.b_ob));
    // Highlights characters 0 to 2, the "ab" of "abc def".
    object_method(v, gensym("seteditboxhighlightedregion"), reinterpret_cast<void *>(0), reinterpret_cast<void *>(2));
    EXPECT_EQ(enabled(v, "cut"), 1);
    EXPECT_EQ(enabled(v, "copycompressed"), 1);
    EXPECT_EQ(enabled(v, "dup"), 1);
    juce::SystemClipboard::copyTextToClipboard("before");
    // Cut replaces the "before" on the clipboard with "ab" and leaves "c def" in the editor. dup
    // then leaves the text as it is, and no box hears anything.
    run(v, "cut");
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "ab");
    EXPECT_EQ(ed->getText(), "c def");
    run(v, "dup");
    EXPECT_EQ(ed->getText(), "c def");
    EXPECT_TRUE(heard().empty());
    object_method(v, gensym("endeditbox"));
}

TEST_F(CommandsGuiTest, ADisabledCanvasTakesNoClickAndMatchesItsPicture)
{
    InputBox *b = reinterpret_cast<InputBox *>(box("pvinputbox", "40 40 80 30"));
    ASSERT_NE(b, nullptr);
    PatcherComponent *c = show();
    // Disabling the UI puts a disable screen over the canvas, and that screen is what the picture
    // shows.
    object_method(v, S("disableui"), reinterpret_cast<void *>(1));
    ASSERT_NE(c->getDisableScreen(), nullptr);
    window->repaint();
    pumpUntil([] { return false; }, 50);
    expect_picture(picture(), "patcherview_disabled.png");
    const auto at = screen(60., 55.);
    // The topmost component at the box's point is the disable screen, so the click lands there,
    // not on the box.
    EXPECT_EQ(juce::Desktop::getInstance().findComponentAt(at), c->getDisableScreen());
    input_log().clear();
    mouseAt(window.get(), at, false);
    mouseAt(window.get(), at, true);
    mouseAt(window.get(), at, false);
    for (const std::string &s : input_log())
        EXPECT_NE(s.rfind("mouse", 0), 0u) << s;
    EXPECT_FALSE(c->isMouseDown());
    // Enabled again, the box takes the click.
    object_method(v, S("disableui"), nullptr);
    mouseAt(window.get(), at, true);
    mouseAt(window.get(), at, false);
    bool pressed = false;
    for (const std::string &s : input_log())
        pressed = pressed || s.rfind("mousedown", 0) == 0;
    EXPECT_TRUE(pressed);
}

TEST_F(CommandsGuiTest, ThePaletteTargetMatchesItsPicture)
{
    box("pvpaintbox", "100 100 80 30");
    PatcherComponent *c = show();
    // Shows the palette target at (40, 40).
    object_method(v, S("showtarget"), reinterpret_cast<void *>(1), reinterpret_cast<void *>(40),
                  reinterpret_cast<void *>(40));
    PaletteTargetComponent *t = c->getPaletteTarget();
    ASSERT_NE(t, nullptr);
    // Stopping the timer and stepping by hand fixes the alpha, so the picture compares the same
    // every run.
    t->stopTimer(); // the picture at the first alpha
    for (int i = 0; i < 4; ++i)
        t->step(); // 0.6
    window->repaint();
    pumpUntil([] { return false; }, 50);
    expect_picture(picture(), "patcherview_palettetarget.png");
}

TEST_F(CommandsGuiTest, FindpatcherviewFindsTheViewUnderAScreenPoint)
{
    box("pvpaintbox", "40 40 80 30");
    show();
    const auto inside = screen(60., 55.), empty = screen(250., 150.);
    // The point on the box and the empty canvas point both find the view. Screen (50, 50) lies
    // outside the window at (100, 100), so it finds none.
    EXPECT_EQ(patcherview_findpatcherview(inside.x, inside.y), v);
    EXPECT_EQ(patcherview_findpatcherview(empty.x, empty.y), v);
    EXPECT_EQ(patcherview_findpatcherview(50, 50), nullptr); // outside the window
}

} // namespace patcherview_commands_gui_test
