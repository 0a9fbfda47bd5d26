// The dict box's text editor, with the real editor window (run under xvfb-run; without a display
// the tests skip themselves): "edit" opens one editor with the dictionary's JSON coloured as
// ".js", a second "edit" shows the same one; closing with valid JSON copies it into the
// dictionary; invalid JSON asks through the scripted dialog whether to keep the window; closing
// tells "editor_closed" and "modified"; text typed through the window's peer is stored when the
// window closes; the window against a reference picture (tests/data/dict/).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "internals/dict.h"
#include "jpatcherlib/components/JedFrameComponent.h"
#include "jpatcherlib/components/JedTextEditor.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jed.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "system/sysalert.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/reference_picture.h"
#include "tests/support/test_kernel.h"

namespace dict_editor_gui_test {

using components_test::pump;
using components_test::pumpUntil;

// Shorthand for gensym.
t_symbol *S(const char *s) { return gensym(s); }

// The reference pictures live in data/dict beside this source file.
std::string data_path(const char *name)
{
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data/dict/" + name;
}

// A client of the dict that records the notifications it hears as "message" or "message data".
struct Listener {
    t_object ob;
    std::vector<std::string> *heard;
};

t_noxerr listener_notify(Listener *x, t_symbol *, t_symbol *msg, void *, void *data)
{
    // Only "modified" and "editor_closed" are recorded. An editor_closed that carries a symbol
    // gets its name appended, for example "editor_closed dict_editor_one". Other messages are
    // ignored.
    if (msg == S("modified") || msg == S("editor_closed"))
        x->heard->push_back(msg == S("editor_closed") && data ? std::string("editor_closed ") + static_cast<t_symbol *>(data)->name
                                                              : std::string(msg->name));
    return NOX_ERR_NONE;
}

t_noxclass *listener_class()
{
    // The class is made and registered in the nobox namespace on the first call. Later calls
    // answer the same class.
    static t_noxclass *c = nullptr;
    if (c)
        return c;
    c = class_new("dicteditorlistener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
    class_addmethod(c, nox_kernel_internal::as_method(listener_notify), "notify", atomtype_private, 0);
    class_register(S("nobox"), c);
    return c;
}

class DictEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        jwind_initclass();
        jed_initclass();
        dictobj_initclass();
        noxlookandfeel_install();
        t_atom name;
        atom_setsym(&name, S("dict_editor_one"));
        // A dict box named dict_editor_one, so its editor_closed notification carries that name.
        box = static_cast<t_object *>(object_new_typed(S("box"), S("dict"), 1, &name));
        ASSERT_TRUE(box);
        listener = static_cast<Listener *>(object_alloc(listener_class()));
        listener->heard = &heard;
        // Attached so the box's notifications reach listener_notify and fill heard.
        object_attach_byptr_register(listener, box, S("nobox"));
        // Cleared so the console checks see only this test's messages.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        if (listener) {
            // Detached before either object is freed, and the listener is freed before the box.
            object_detach_byptr(listener, box);
            object_free(listener);
        }
        if (box)
            object_free(box);
        pump(20);
        if (gui)
            noxlookandfeel_uninstall();
        gui.reset();
    }
    void send(const char *text)
    {
        t_atom av[8];
        long ac = 0;
        std::string s = text, word;
        t_symbol *sel = nullptr;
        // Splits text on spaces. The first word is the selector, words made only of digits become
        // longs, and every other word becomes a symbol. For example, "set list 1 2 3" sends set
        // with the symbol list and the longs 1, 2 and 3.
        for (size_t i = 0; i <= s.size(); i++) {
            if (i < s.size() && s[i] != ' ') {
                word += s[i];
                continue;
            }
            if (word.empty())
                continue;
            if (!sel)
                sel = S(word.c_str());
            else if (word.find_first_not_of("0123456789") == std::string::npos)
                atom_setlong(av + ac++, std::stoll(word));
            else
                atom_setsym(av + ac++, S(word.c_str()));
            word.clear();
        }
        typedmess(box, sel, static_cast<short>(ac), av);
    }
    // The editor the dict box holds, null when none is open.
    t_jed *editor() const { return reinterpret_cast<t_jed *>(reinterpret_cast<t_dictobj *>(box)->editor); }
    t_dictionary *dict() const { return reinterpret_cast<t_dictobj *>(box)->dictionary; }
    static std::string text(t_jed *x) { return x->editor->getDocument().getAllContent().toStdString(); }
    t_atom_long value(const char *key) const
    {
        t_atom_long v = -1;
        dictionary_getlong(dict(), S(key), &v);
        return v;
    }
    short okclose()
    {
        short answer = 0;
        // Asks the editor whether it may close, with "Save?" as the prompt. These tests see 3 when
        // closing goes on and 4 when the window is kept.
        object_method(editor(), S("okclose"), "Save?", &answer);
        return answer;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *box = nullptr;
    Listener *listener = nullptr;
    std::vector<std::string> heard;
};

TEST_F(DictEditorTest, EditOpensOneEditorWithTheJsonAsScript)
{
    send("set a 1");
    // jed_getcount counts editors, so exactly one more must exist after the first edit.
    const long before = jed_getcount();
    send("edit");
    t_jed *ed = editor();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(jed_getcount(), before + 1);
    EXPECT_NE(text(ed).find("\"a\" : 1"), std::string::npos) << text(ed);
    EXPECT_EQ(jed_getsyntax(ed), S(".js"));
    EXPECT_EQ(ed->title, S("Dictionary Editor"));
    EXPECT_EQ(ed->scratch, 1);
    send("edit");
    EXPECT_EQ(editor(), ed) << "a second edit shows the same editor";
    EXPECT_EQ(jed_getcount(), before + 1);
}

TEST_F(DictEditorTest, ClosingCopiesValidJsonInAndTellsTheClose)
{
    send("set a 1");
    send("edit");
    ASSERT_NE(editor(), nullptr);
    jed_settext(editor(), "{ \"b\" : 2 }", nullptr);
    EXPECT_EQ(okclose(), 3);
    EXPECT_EQ(value("b"), 2);
    EXPECT_FALSE(dictionary_hasentry(dict(), S("a"))) << "the editor's text replaces the contents";
    heard.clear();
    object_method(editor(), S("close"));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"editor_closed dict_editor_one", "modified"}));

    // Empty text changes nothing.
    send("edit");
    jed_settext(editor(), "", nullptr);
    okclose();
    EXPECT_EQ(value("b"), 2);
}

TEST_F(DictEditorTest, InvalidJsonAsksWhetherToKeepTheWindow)
{
    send("set a 1");
    send("edit");
    ASSERT_NE(editor(), nullptr);
    jed_settext(editor(), "{ \"a\" : ", nullptr);
    // The scripted alert answers with the first button instead of showing a dialog.
    sysalert_script_push(0); // "Stop and Fix Problem"
    EXPECT_EQ(okclose(), 4);
    EXPECT_NE(editor(), nullptr);
    EXPECT_EQ(value("a"), 1);
    // Keeping the window to fix the text reports no parse error yet.
    EXPECT_FALSE(nox_test_console_contains("unable to parse"));
    sysalert_script_push(1); // "Discard Changes and Continue"
    EXPECT_EQ(okclose(), 3);
    EXPECT_TRUE(nox_test_console_contains("unable to parse dictionary from the editor window"));
    EXPECT_EQ(value("a"), 1);
}

TEST_F(DictEditorTest, TextTypedInTheWindowIsStoredWhenItCloses)
{
    send("set a 1");
    send("set list 1 2 3");
    send("replace sub::name hello");
    send("edit");
    t_jed *ed = editor();
    ASSERT_NE(ed, nullptr);
    t_atom r[4];
    // A fixed window rectangle, so the picture has the same size on every run.
    const double v[4] = {60., 60., 420., 260.};
    for (int i = 0; i < 4; i++)
        atom_setfloat(r + i, v[i]);
    object_attr_setvalueof(ed, S("windowrect"), 4, r);
    auto *w = reinterpret_cast<t_jwind *>(ed->wind)->topwindow;
    ASSERT_NE(w, nullptr);
    pumpUntil([w] { return w->isShowing(); }, 5000);
    EXPECT_TRUE(w->isShowing()) << "edit shows the editor window";

    // The picture, without the blinking caret.
    ed->editor->setCaretPosition(0);
    pump(50);
    // The caret is a child component of the code editor. Hiding it keeps its blinking out of the
    // picture.
    for (juce::Component *child : ed->editor->getCodeEditor().getChildren())
        if (dynamic_cast<juce::CaretComponent *>(child))
            child->setVisible(false);
    const juce::Image got = ed->frame->createComponentSnapshot(ed->frame->getLocalBounds(), false);
    expect_reference_picture(got, data_path("dict_editor.png"));

    // A digit typed after the value of "a" through the window's peer, then the window closed.
    const std::string t = text(ed);
    const size_t at = t.find("\"a\" : 1");
    ASSERT_NE(at, std::string::npos);
    // at + 7 is just past the 1 in "a" : 1, so the typed 2 makes it 12.
    ed->editor->setCaretPosition(static_cast<int>(at + 7));
    w->toFront(true);
    // The window must be active for the key sent through its peer to reach the editor.
    pumpUntil([w] { return w->isActiveWindow(); }, 2000);
    w->getPeer()->handleKeyPress(juce::KeyPress('2', 0, '2'));
    pump(20);
    EXPECT_NE(text(ed).find("\"a\" : 12"), std::string::npos) << text(ed);
    heard.clear();
    object_method(ed->wind, S("close"));
    pump(20);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(value("a"), 12);
    // The editor_closed notice comes first among the messages heard after the close.
    EXPECT_EQ(heard.front(), "editor_closed dict_editor_one");
}

} // namespace dict_editor_gui_test
