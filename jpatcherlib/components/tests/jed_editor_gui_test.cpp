// The code editor in a window on the desktop (run under xvfb-run; without a display the tests skip
// themselves), with a recording owner: automatic indentation on Return, the double-click token,
// pasting (plain and compressed patcher text, read-only), Ctrl-Return and Escape, annotations
// scrolled out of view and back, the status line's texts, underlined status and its click, and
// pictures of short JavaScript, Lua and expression texts. Keys and clicks go through the window's
// peer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/formats/compression.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/JedFrameComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/components/tests/jed_test_owner.h"
#include "jpatcherlib/components/tests/lookandfeel_pictures.h"
#include "jpatcherlib/model/jclipboard.h"
#include "tests/support/display_guard.h"
#include "tests/support/test_kernel.h"

namespace jed_editor_gui_test {

using namespace components_test;
using namespace jed_test;

// ---- an in-memory system clipboard ----
std::string g_clip;
bool g_hasclip = false;

t_noxerr clip_gettext(t_handle h)
{
    if (!g_hasclip || sysmem_resizehandle(h, g_clip.size()) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    if (!g_clip.empty())
        std::memcpy(*h, g_clip.data(), g_clip.size());
    return NOX_ERR_NONE;
}

void put_clip(const std::string &text)
{
    g_clip = text;
    g_hasclip = true;
    evnum_incr(); // a new event: the clipboard looks at its text again
}

class JedEditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        clipboard_initclass();
        t_systemclip_hooks hooks = {};
        hooks.gettext = clip_gettext;
        clipboard_setsystemclip(&hooks);
        g_hasclip = false;
        noxlookandfeel_install();
        preferences_setlong("setscrollbarmode", 1);
    }
    void TearDown() override
    {
        frame.reset();
        window.reset();
        for (JedTestOwner *o : owners)
            object_free(o);
        clipboard_setsystemclip(nullptr);
        if (gui) {
            preferences_setlong("setscrollbarmode", 2);
            noxlookandfeel_uninstall();
        }
    }

    // A frame for the syntax holding `text`, in an active window, the code editor focused.
    void open(const char *syntax, const juce::String &text, int width = 420, int height = 240)
    {
        frame.reset();
        window.reset();
        owners.push_back(new_jed_test_owner(syntax, &heard, &status));
        window = std::make_unique<HostWindow>("jed", juce::Rectangle<int>(40, 40, width, height));
        frame = std::make_unique<JedFrameComponent>(&owners.back()->ob);
        frame->setBounds(0, 0, width, height);
        window->addAndMakeVisible(*frame);
        editor().setText(text);
        ASSERT_TRUE(window->showActive());
        code().grabKeyboardFocus();
        ASSERT_TRUE(pumpUntil([this] { return code().hasKeyboardFocus(false); }, 5000));
    }
    JedTextEditor &editor() { return *frame->getEditor(); }
    JedCodeEditorComponent &code() { return editor().getCodeEditor(); }
    juce::String text() { return editor().getDocument().getAllContent(); }
    void caretTo(int index) { code().moveCaretTo(juce::CodeDocument::Position(editor().getDocument(), index), false); }

    // A key through the peer to the code editor. A late focus report of the X server can move the
    // focus away from it after the window became active: it is given back first.
    void key(const juce::KeyPress &k)
    {
        if (!code().hasKeyboardFocus(false)) {
            code().grabKeyboardFocus();
            pumpUntil([this] { return code().hasKeyboardFocus(false); }, 2000);
        }
        window->getPeer()->handleKeyPress(k);
        pump(20);
    }
    // The screen point at the middle of character `index`.
    juce::Point<int> charPoint(int index)
    {
        const auto r = code().getCharacterBounds(juce::CodeDocument::Position(editor().getDocument(), index));
        return code().localPointToGlobal(juce::Point<int>(r.getX() + juce::jmax(1, r.getWidth() / 2), r.getCentreY()));
    }
    void click(juce::Point<int> screen)
    {
        mouseAt(window.get(), screen, false);
        mouseAt(window.get(), screen, true);
        mouseAt(window.get(), screen, false);
    }
    void doubleClick(juce::Point<int> screen)
    {
        click(screen);
        mouseAt(window.get(), screen, true);
        mouseAt(window.get(), screen, false);
        pump(20);
    }
    juce::String selected() { return code().getTextInRange(code().getHighlightedRegion()); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<JedFrameComponent> frame;
    std::vector<JedTestOwner *> owners;
    std::vector<std::string> heard;
    std::string status;
};

TEST_F(JedEditorWindowTest, ReturnIndentsOnlyAtTheEndOfACodeLine)
{
    open(".js", "\t\t{");
    caretTo(3);
    key(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(text(), "\t\t{\n\t\t\t");
    EXPECT_EQ(code().getCaretPos().getPosition(), 7);

    open(".js", "\t\tif (x) {");
    caretTo(4);
    key(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(text(), "\t\tif\n (x) {");

    open(nullptr, "\t\t{");
    caretTo(3);
    key(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(text(), "\t\t{\n");
}

TEST_F(JedEditorWindowTest, DoubleClickSelectsANumberOrAName)
{
    open(".js", "x = 3.14 + a.b;");
    doubleClick(charPoint(6));
    EXPECT_EQ(selected(), "3.14");
    pump(600); // past the double-click time
    doubleClick(charPoint(13));
    EXPECT_EQ(selected(), "b");
}

TEST_F(JedEditorWindowTest, PasteKeysAskTheOwnerWhichPastesTheClipboard)
{
    open(".js", "ab");
    caretTo(1);
    put_clip("XY");
    key(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(heard, std::vector<std::string>{"paste"});
    EXPECT_EQ(text(), "aXYb");

    // compressed patcher text is pasted decompressed
    const std::string json = "{ \"patcher\" : { \"boxes\" : [ ] } }";
    t_handle h = sysmem_newhandle(0);
    ASSERT_EQ(compression_compressjson(json.data(), (t_atom_long)json.size(), h), NOX_ERR_NONE);
    put_clip(std::string(*h));
    sysmem_freehandle(h);
    heard.clear();
    key(juce::KeyPress(juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ(heard, std::vector<std::string>{"paste"});
    EXPECT_EQ(text(), juce::String("aXY") + json + "b");

    // damaged compressed text goes in as it stands; bytes that are not UTF-8 do no harm
    open(".js", "");
    put_clip("\xFF\xFEok\xC3");
    key(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE(text().contains("ok"));

    // a read-only editor inserts nothing
    open(".js", "ro");
    code().setReadOnly(true);
    put_clip("XY");
    heard.clear();
    key(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(heard, std::vector<std::string>{"paste"});
    EXPECT_EQ(text(), "ro");

    // an empty clipboard inserts nothing
    open(".js", "e");
    g_hasclip = false;
    evnum_incr();
    code().handlePaste();
    EXPECT_EQ(text(), "e");
}

struct Evaluator : JedCodeEditorComponent::JedListener {
    JedCodeEditorComponent *editor = nullptr;
    int evaluations = 0;
    bool leaves = false;
    void evaluate() override
    {
        evaluations++;
        if (leaves)
            editor->removeJedListener(this);
    }
};

TEST_F(JedEditorWindowTest, CtrlReturnEvaluatesAndEscapeEndsTheSearch)
{
    open(".js", "a");
    Evaluator first, second;
    first.editor = second.editor = &code();
    first.leaves = true; // removes itself while the listeners are called
    code().addJedListener(&first);
    code().addJedListener(&second);
    key(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(first.evaluations, 1);
    EXPECT_EQ(second.evaluations, 1);
    EXPECT_EQ(text(), "a"); // no new line
    key(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(first.evaluations, 1);
    EXPECT_EQ(second.evaluations, 2);
    code().removeJedListener(&second);

    key(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(heard, std::vector<std::string>{"finddoneclicked"});
    code().setReadOnly(true);
    key(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(heard, (std::vector<std::string>{"finddoneclicked", "finddoneclicked"}));
}

TEST_F(JedEditorWindowTest, AnnotationHiddenWhileScrolledAway)
{
    juce::String lines;
    for (int i = 1; i <= 80; i++)
        lines << "var v" << i << " = " << i << ";\n";
    open(".js", lines);
    JedCodeAnnotationComponent &ac = editor().getAnnotationComponent();
    JedCodeAnnotation *a = ac.addAnnotation(JedCodeAnnotation::error, "unexpected token", 4, 2);
    EXPECT_TRUE(a->getMarker().isShowing());
    EXPECT_TRUE(a->getBand().isShowing());

    // the marker's click hides and shows the message band's text
    EXPECT_TRUE(a->getMarker().isExpanded());
    click(a->getMarker().localPointToGlobal(a->getMarker().getLocalBounds().getCentre()));
    EXPECT_FALSE(a->getMarker().isExpanded());

    for (int i = 0; i < 10; i++)
        key(juce::KeyPress(juce::KeyPress::pageDownKey));
    EXPECT_GT(code().getFirstLineOnScreen(), 4);
    EXPECT_FALSE(a->getMarker().isVisible());
    EXPECT_FALSE(a->getBand().isVisible());
    for (int i = 0; i < 10; i++)
        key(juce::KeyPress(juce::KeyPress::pageUpKey));
    EXPECT_EQ(code().getFirstLineOnScreen(), 0);
    EXPECT_TRUE(a->getMarker().isShowing());
    EXPECT_EQ(a->getMarker().getY(), 3 * code().getLineHeight());
}

TEST_F(JedEditorWindowTest, StatusLineFollowsPointerAndCaret)
{
    open(".js", "a\nb\nc\nd");
    JedLineComponent &line = *frame->getStatusLine();
    EXPECT_EQ(line.lineText(), "Insertion Point Line: 1");

    mouseAt(window.get(), charPoint(4), false); // over "c"
    pump(20);
    EXPECT_EQ(line.getHoverLine(), 2);
    key(juce::KeyPress(juce::KeyPress::downKey));
    pumpUntil([&] { return line.getCaretLine() == 1; }, 2000);
    EXPECT_EQ(line.lineText(), "Cursor Line: 3   Insertion Point Line: 2");

    // a click in the code moves the caret: the status line hears it
    click(charPoint(6));
    pump(20);
    EXPECT_EQ(line.getCaretLine(), 3);

    // the pointer leaves the code: no hover line
    mouseAt(window.get(), line.localPointToGlobal(juce::Point<int>(5, 10)), false);
    pump(20);
    EXPECT_EQ(line.getHoverLine(), -1);
}

TEST_F(JedEditorWindowTest, ErrorStatusUnderlinedAndClicked)
{
    open(".js", "x");
    JedLineComponent &line = *frame->getStatusLine();
    const juce::Point<int> right = line.localPointToGlobal(juce::Point<int>(line.getWidth() - 30, 10));
    const juce::Point<int> left = line.localPointToGlobal(juce::Point<int>(20, 10));

    status = "error at line 12";
    mouseAt(window.get(), left, false);
    EXPECT_FALSE(line.isOverStatus());
    mouseAt(window.get(), right, false);
    EXPECT_TRUE(line.isOverStatus());
    click(right);
    EXPECT_EQ(heard, std::vector<std::string>{"selectline 12"});

    status = "Line 12";
    heard.clear();
    mouseAt(window.get(), left, false);
    mouseAt(window.get(), right, false);
    EXPECT_TRUE(line.isOverStatus());
    click(right);
    EXPECT_TRUE(heard.empty());

    // a click on the left part sends nothing
    status = "error at line 12";
    click(left);
    EXPECT_TRUE(heard.empty());
}

TEST_F(JedEditorWindowTest, FindBarTakesItsRowWhenShown)
{
    open(".js", "x");
    FindComponent *bar = frame->getFindBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(editor().getAnnotationComponent().getBounds(), juce::Rectangle<int>(0, 0, 420, 220));
    bar->activateFind(true);
    EXPECT_EQ(bar->getBounds(), juce::Rectangle<int>(0, 0, 420, 26));
    EXPECT_EQ(editor().getAnnotationComponent().getBounds(), juce::Rectangle<int>(0, 26, 420, 194));
    EXPECT_EQ(frame->getStatusLine()->getBounds(), juce::Rectangle<int>(0, 220, 420, 20));
    EXPECT_EQ(bar->getFindMaster(), &owners.back()->ob);
    bar->activateFind(false);
    EXPECT_EQ(editor().getAnnotationComponent().getBounds(), juce::Rectangle<int>(0, 0, 420, 220));

    // the components made again (as for a new syntax) work as before
    frame->deleteEditorComponents();
    frame->makeEditorComponents();
    editor().setText("y");
    EXPECT_EQ(frame->getStatusLine()->getBounds(), juce::Rectangle<int>(0, 220, 420, 20));
}

TEST_F(JedEditorWindowTest, PicturesOfThreeLanguages)
{
    const struct {
        const char *syntax, *name, *text;
    } cases[] = {
        {".js", "javascript",
         "// sum of a list\nfunction sum(list) {\n\tvar total = 0;\n\tfor (var i = 0; i < list.length; i++)\n"
         "\t\ttotal += list[i] * 1.5e2;\n\treturn \"total: \" + total; // a comment long enough to scroll sideways\n}\nsum([1, 2, 3]);\n/* unterminated\ncomment"},
        {".lua", "lua",
         "-- counts down\nlocal function count(n)\n\twhile n > 0 do\n\t\tprint('n = ' .. n)\n\t\tn = n - 1\n"
         "\tend\n\treturn nil -- a comment long enough to scroll sideways\nend\n--[[ long\ncomment ]]"},
        {".luxexpr", "expression",
         "out1 = in1 * twopi + 0x1F;\nif (in2 >= PI) {\n\tout2 = sqrt2 / 2.5; // a comment long enough to scroll\n}\n#error\n"
         "out3 = e * 1e;\nout4 = 12abc;\nout5 = \"text\";\nout6 = 'c';"},
    };
    for (const auto &c : cases) {
        open(c.syntax, juce::String(c.text), 360, 140);
        editor().getAnnotationComponent().addAnnotation(JedCodeAnnotation::error, "a message", 2, 0);
        window->grabKeyboardFocus(); // no caret in the picture
        pump(300);
        expect_data_picture(frame->createComponentSnapshot(frame->getLocalBounds()), "codeeditor", c.name);
    }
}

} // namespace jed_editor_gui_test
