// The text editor window and the code box on screen (run under xvfb-run; without a display the
// tests skip themselves), with keys and clicks through the windows' peers: the find keys of the
// editor window, the code box's compile button and Ctrl-Return, and the reference pictures of a
// ".js" editor window and of a framed code box in a patcher window (tests/data/jed/).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/FindComponent.h"
#include "jpatcherlib/components/JedFrameComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/codebox.h"
#include "jpatcherlib/components/tests/codebox_compile_spy.h"
#include "jpatcherlib/components/jed.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/reference_picture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jed_gui_test {

using components_test::mouseAt;
using components_test::pump;
using components_test::pumpUntil;
using pvtest::boxview;
using pvtest::make_view;
using pvtest::pv;

using codebox_spy::CompileSpy;
using codebox_spy::new_compile_spy;

t_symbol *S(const char *s) { return gensym(s); }
template <typename F> method fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Cuts `__FILE__` at its last '/' and appends "/data/jed/", so the reference pictures are found
// next to this source file whatever the working directory is.
std::string data_path(const char *name)
{
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data/jed/" + name;
}

// The fixture opens a display (or skips), boots the patcher classes and the editor window class,
// and installs the look and feel. It also makes a scratch folder whose path id `folder` the tests
// save into.
class JedGuiTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        // When no display can be opened the test is skipped here, before any class is booted.
        // TearDown then sees no `gui` and leaves the look and feel alone.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        jed_initclass();
        noxlookandfeel_install();
        ASSERT_TRUE(make_root("/tmp/jedgui-XXXXXX"));
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, nullptr), 0);
    }
    // The editor and patcher are freed before pumping, so the messages their closing windows post
    // still run while the look and feel is installed. `gui` is reset only after the scratch folder
    // is gone.
    void TearDown() override
    {
        if (editor)
            object_free(editor);
        if (patcher)
            object_free(patcher);
        pump(20);
        if (gui)
            noxlookandfeel_uninstall();
        ScratchFolderTest::TearDown();
        gui.reset();
    }
    // A window object keeps its top-level JUCE window in `topwindow`; this reads it through the
    // `t_jwind` layout.
    static NoxTopLevelWindow *window_of(t_object *wind) { return reinterpret_cast<t_jwind *>(wind)->topwindow; }
    // A shown editor window of 420 x 260 holding the text, active.
    t_jed *open_editor(const char *text)
    {
        editor = jed_new(nullptr, 1);
        if (!editor)
            return nullptr;
        t_atom r[4];
        const double v[4] = {60., 60., 420., 260.};
        for (int i = 0; i < 4; i++)
            atom_setfloat(r + i, v[i]);
        object_attr_setvalueof(editor, S("windowrect"), 4, r);
        jed_settext(editor, text, nullptr);
        object_method(editor, S("vis"));
        NoxTopLevelWindow *w = window_of(editor->wind);
        EXPECT_NE(w, nullptr);
        pumpUntil([w] { return w && w->isShowing() && w->isActiveWindow(); }, 5000);
        return editor;
    }
    // The key goes to the window's peer as if the system sent it, so JUCE routes it to whichever
    // component has focus. The 20 pumps let any posted work finish.
    void key(juce::Component *window, const juce::KeyPress &k)
    {
        window->getPeer()->handleKeyPress(k);
        pump(20);
    }
    // Character offsets of the code editor's selection, start first; an empty selection gives two
    // equal numbers.
    static std::pair<int, int> selection(t_jed *x)
    {
        auto &ed = x->editor->getCodeEditor();
        return {ed.getSelectionStart().getPosition(), ed.getSelectionEnd().getPosition()};
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jed *editor = nullptr;
    t_jpatcher *patcher = nullptr;
    short folder = 0;
};

// In "a b c b" the two matches of "b" sit at offsets 2 and 6. With the caret at 0, the first
// Return selects 2..3 and the second selects 6..7.
TEST_F(JedGuiTest, CtrlFTypingAndReturnSelectTheNextMatch)
{
    t_jed *x = open_editor("a b c b");
    ASSERT_NE(x, nullptr);
    NoxTopLevelWindow *w = window_of(x->wind);
    JedCodeEditorComponent &code = x->editor->getCodeEditor();
    code.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&code] { return code.hasKeyboardFocus(false); }, 5000));
    x->editor->setCaretPosition(0);

    // Ctrl-F is sent with a text character of 0, so no "f" can be typed into the document.
    key(w, juce::KeyPress('f', juce::ModifierKeys::ctrlModifier, 0));
    FindComponent *bar = x->frame->getFindBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(x->editor->getDocument().getAllContent(), juce::String("a b c b")); // not typed into the text
    ASSERT_TRUE(pumpUntil([bar] { return bar->getTextField().hasKeyboardFocus(false); }, 5000));
    key(w, juce::KeyPress('b', 0, 'b'));
    EXPECT_EQ(bar->getFindText(), juce::String("b"));
    key(w, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(selection(x), std::make_pair(2, 3));
    // Focus is put back on the find field before the second Return, so that key reaches the find
    // bar again.
    bar->getTextField().grabKeyboardFocus();
    pumpUntil([bar] { return bar->getTextField().hasKeyboardFocus(false); }, 2000);
    key(w, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(selection(x), std::make_pair(6, 7));
    EXPECT_EQ(x->editor->getDocument().getAllContent(), juce::String("a b c b"));
}

TEST_F(JedGuiTest, ScriptEditorWindowPicture)
{
    t_jed *x = open_editor("// a script\nfunction add(a, b) {\n\treturn a + b; // the sum\n}\nvar n = 42;\n");
    ASSERT_NE(x, nullptr);
    // Saving under a ".js" name is what picks the script syntax, so the picture shows the text
    // coloured as script.
    ASSERT_EQ(jed_saveto(x, "script.js", folder), 0);
    EXPECT_EQ(x->syntax, S(".js"));
    x->editor->setCaretPosition(0);
    pump(50);
    // The blinking caret is left out of the picture.
    for (juce::Component *child : x->editor->getCodeEditor().getChildren())
        if (dynamic_cast<juce::CaretComponent *>(child))
            child->setVisible(false);
    // The snapshot is of the whole frame; its width of 420 matches the rectangle `open_editor`
    // gave the window.
    const juce::Image got = x->frame->createComponentSnapshot(x->frame->getLocalBounds(), false);
    EXPECT_EQ(got.getWidth(), 420);
    expect_reference_picture(got, data_path("script_window.png"));
}

// Adds a locked patcher window holding one code box with three lines of code. The application's
// interface folder is joined to the search path, so the box can find its compile button's icon.
class CodeBoxWindowTest : public JedGuiTest {
protected:
    void SetUp() override
    {
        JedGuiTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The application's interface folder on the search path: the compile button's icon.
        const std::string here = __FILE__;
        // The repository root is the source path up to "/jpatcherlib/"; the interface folder is
        // "app/interfaces" under it.
        const std::string interfaces = here.substr(0, here.find("/jpatcherlib/")) + "/app/interfaces";
        ASSERT_TRUE(nox_test_searchpath_join(interfaces, &interfacesFolder, &slow));
        // TearDown leaves the search path only when this join succeeded.
        joined = true;
        patcher = nox_test_patcher_new();
        ASSERT_NE(patcher, nullptr);
        t_dictionary *d = dictionary_new();
        dictionary_appendstring(d, S("code"), "function bang() {\n\tpost(\"hello\");\n}\n");
        t_atom rect[4];
        const double r[4] = {20., 20., 260., 150.};
        for (int i = 0; i < 4; i++)
            atom_setfloat(rect + i, r[i]);
        dictionary_appendatoms(d, S("patching_rect"), 4, rect);
        box = reinterpret_cast<t_codebox *>(nox_test_box_fromdictionary(patcher, "codebox", d));
        // The box is built from the dictionary by this point, so the dictionary is freed here.
        object_free(d);
        ASSERT_NE(box, nullptr);
        view = make_view(patcher);
        ASSERT_NE(view, nullptr);
        object_attr_setlong(patcher, S("locked"), 1);
        object_method(view, S("vis"));
        window = window_of(pv(view)->holder);
        ASSERT_NE(window, nullptr);
        // The box's on-screen component is made after the window shows, so both are waited for, up
        // to 5000 ms.
        ASSERT_TRUE(pumpUntil([this] { return window->isShowing() && component() != nullptr; }, 5000));
        pump(50);
    }
    void TearDown() override
    {
        if (joined)
            nox_test_searchpath_leave(interfacesFolder, slow);
        JedGuiTest::TearDown();
    }
    // Null until the patcher view has a component for the box, or when the contained component is
    // not a code box.
    CodeBoxComponent *component()
    {
        BoxComponent *bc = boxview(view, &box->box.b_ob);
        return bc ? dynamic_cast<CodeBoxComponent *>(bc->getContainedComponent()) : nullptr;
    }
    // Move, press and release all at one screen point; this is a complete click for the box's
    // button logic.
    void click(juce::Point<int> screen)
    {
        mouseAt(window, screen, false);
        mouseAt(window, screen, true);
        mouseAt(window, screen, false);
        pump(20);
    }

    t_codebox *box = nullptr;
    t_object *view = nullptr;
    short interfacesFolder = 0;
    long slow = 0;
    bool joined = false;
    NoxTopLevelWindow *window = nullptr;
};

// The spy's `compiled` counts the compile messages the box sends to `compiletarget`.
TEST_F(CodeBoxWindowTest, CompileButtonAndCtrlReturnSendCompile)
{
    CodeBoxComponent *c = component();
    ASSERT_NE(c, nullptr);
    CompileSpy *spy = new_compile_spy();
    ASSERT_NE(spy, nullptr);
    box->compiletarget = &spy->ob;
    EXPECT_EQ(box->dirty, 0); // the code loaded into the view is not a change

    // The button's middle, at the left of the bottom band.
    const float b = 17.f;
    // With b = 17 the point is (10 + round(6.8), height − round(6.8)), that is (17, height − 7) in
    // the box, turned into screen coordinates.
    const juce::Point<int> button = c->localPointToGlobal(juce::Point<int>(juce::roundToInt(10.f + 0.4f * b),
                                                                           c->getHeight() - juce::roundToInt(0.4f * b)));
    // The mouse first moves over the button without a press, so the hover state can be checked
    // before clicking.
    mouseAt(window, button, false);
    pump(20);
    EXPECT_TRUE(c->isOverButton());
    click(button);
    EXPECT_EQ(spy->compiled, 1);
    // Pressed on the button and released outside: nothing.
    mouseAt(window, button, true);
    mouseAt(window, button + juce::Point<int>(0, -60), true);
    mouseAt(window, button + juce::Point<int>(0, -60), false);
    pump(20);
    EXPECT_EQ(spy->compiled, 1);

    JedCodeEditorComponent &code = c->getEditor().getCodeEditor();
    code.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&code] { return code.hasKeyboardFocus(false); }, 5000));
    window->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0));
    pump(20);
    EXPECT_EQ(spy->compiled, 2);
    // The box's target is cleared before the spy is freed, so the box keeps no pointer to a freed
    // object.
    box->compiletarget = nullptr;
    object_free(spy);
}

TEST_F(CodeBoxWindowTest, FramedCodeBoxPicture)
{
    CodeBoxComponent *c = component();
    ASSERT_NE(c, nullptr);
    // The compile icon is shared by every code box; it was found through the interface folder
    // joined in SetUp.
    EXPECT_NE(CodeBoxComponent::m_compile, nullptr);
    const juce::Image got = c->createComponentSnapshot(c->getLocalBounds(), false);
    expect_reference_picture(got, data_path("codebox_framed.png"));
}

} // namespace jed_gui_test
