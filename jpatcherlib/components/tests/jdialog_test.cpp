// The dialog service answered by the scripted responder: the one-line text, the name and
// password (buffer sizes, null buffers, unchanged fields), nox's "nameandpassword", the box
// editor at a stand-in view (and the menubar's script editor through it), and the file panels'
// arguments as the file responder receives them.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/path.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/nox.h"
#include "core/shell/nox_system.h"
#include "internals/menubar.h"
#include "jpatcherlib/components/jdialog.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "system/sysalert.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jdialog_test {

using components_test::stand_in_class;
using components_test::stand_in_view_class;
using TestView = components_test::StandInView;

std::vector<std::string> asked()
{
    const char *lines[32];
    // Drains the questions the scripted alert layer has recorded since the last take, at most 32
    // at a time; each string encodes one prompt as its kind and arguments joined by '|' and ';'.
    long n = sysalert_script_take(lines, 32);
    // The count is clamped to 32 so that only the slots actually filled in lines are read.
    return std::vector<std::string>(lines, lines + (n < 32 ? n : 32));
}

// Each test starts from booted builtins, an empty script and all four responders unset, so the
// answers come only from what the test pushes.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        sysalert_script_reset();
        sysalert_setresponder(nullptr, nullptr, nullptr);
        sysalert_setfieldsresponder(nullptr, nullptr);
        sysalert_seteditresponder(nullptr, nullptr);
        sysalert_setfileresponder(nullptr, nullptr);
    }
    // Resetting here keeps any answers a test pushed but never consumed from reaching the next
    // test.
    void TearDown() override { sysalert_script_reset(); }
};

// ---- one line of text -------------------------------------------------------------------------------

TEST_F(DialogTest, ShowTextConfirmedGivesACopyAndCancelledLeavesTheOutput)
{
    char *out = nullptr;
    // A pushed text is taken as a confirmed answer; pushing null below stands for a cancel.
    sysalert_script_pushtext("typed");
    EXPECT_EQ(jdialog_showtext("Settings Filename", "untitled", 123, &out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "typed");
    // The confirmed answer is a fresh heap copy that the caller owns and must release with
    // sysmem_freeptr.
    sysmem_freeptr(out);
    // The recorded question shows the title, the default text and the two buttons in order; the
    // third argument to jdialog_showtext does not appear in it.
    EXPECT_EQ(asked(), std::vector<std::string>{"Settings Filename|untitled|OK|Cancel|"});

    char kept[] = "kept";
    out = kept;
    sysalert_script_pushtext(nullptr);
    EXPECT_EQ(jdialog_showtext("Settings Filename", "untitled", 0, &out), 0);
    // On cancel the result is 0 and out keeps the very same pointer, compared by address, not
    // merely equal text.
    EXPECT_EQ(out, kept);
}

// ---- name and password ---------------------------------------------------------------------------

TEST_F(DialogTest, NameAndPasswordAnswersOnlyIntoTheBuffersGiven)
{
    struct Case {
        const char *name;
        bool nameBuffer, passwordBuffer;
        // Only button 1 counts as confirmed: 0 (cancel) and -1 (closed some other way) both give
        // result 0.
        long button;
        std::vector<const char *> typed; // per field; null: never changed
        long result;
        const char *wantName, *wantPassword; // null: buffer untouched
    };
    const std::vector<Case> cases = {
        {"both typed", true, true, 1, {"alice", "secret"}, 1, "alice", "secret"},
        {"name unchanged answers empty", true, true, 1, {nullptr, "pw"}, 1, "", "pw"},
        {"cancelled leaves both", true, true, 0, {"x", "y"}, 0, nullptr, nullptr},
        {"closed otherwise", true, true, -1, {"x", "y"}, 0, nullptr, nullptr},
        {"no password buffer", true, false, 1, {"bob", "never written"}, 1, "bob", nullptr},
        {"no name buffer", false, true, 1, {"never written", "pw2"}, 1, nullptr, "pw2"},
        {"two null buffers confirm", false, false, 1, {"a", "b"}, 1, nullptr, nullptr},
        {"two null buffers cancel", false, false, 0, {}, 0, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // Both buffers start with known text, so an untouched buffer can be told apart from one
        // that was written.
        char name[JDIALOG_NAMEANDPASSWORD_SIZE] = "start";
        char password[JDIALOG_NAMEANDPASSWORD_SIZE] = "startpw";
        sysalert_script_pushfields(c.button, c.typed.data(), static_cast<long>(c.typed.size()));
        EXPECT_EQ(jdialog_getnameandpassword(c.nameBuffer ? name : nullptr, c.passwordBuffer ? password : nullptr),
                  c.result)
            << c.name;
        // When a buffer is withheld (passed as null), the local array still has to read "start"
        // afterwards, which proves nothing was written through another route.
        EXPECT_STREQ(name, c.wantName ? c.wantName : "start") << c.name;
        EXPECT_STREQ(password, c.wantPassword ? c.wantPassword : "startpw") << c.name;
        // The question shows each buffer's current contents as the field default, or empty for a
        // null buffer; for example, "no password buffer" expects "Name:=start;Password:=".
        const std::string fields = c.nameBuffer ? "Name:=start;" : "Name:=;";
        const std::string secret = c.passwordBuffer ? "Password:=startpw" : "Password:=";
        EXPECT_EQ(asked(),
                  std::vector<std::string>{"fields:enter name and password|" + fields + secret + "|Cancel;Connect"})
            << c.name;
    }
}

TEST_F(DialogTest, NameAndPasswordCutsAtAWholeCharacterInsideTheBuffer)
{
    // 200 two-byte characters: 400 bytes, cut to 127 characters (254 bytes) in 256.
    std::string long_name;
    // Each iteration appends two bytes, giving 400 bytes in all.
    for (int i = 0; i < 200; i++)
        long_name += "\xc3\xa9";
    const std::string long_password(300, 'p');
    const char *typed[] = {long_name.c_str(), long_password.c_str()};
    sysalert_script_pushfields(1, typed, 2);
    // The guard bytes sit directly after each buffer, so any write past the buffer's end would
    // change them.
    struct Guarded {
        char buffer[JDIALOG_NAMEANDPASSWORD_SIZE];
        char guard[16];
    } name{}, password{};
    memset(name.guard, 'G', sizeof name.guard);
    memset(password.guard, 'G', sizeof password.guard);
    ASSERT_EQ(jdialog_getnameandpassword(name.buffer, password.buffer), 1);
    // 128 characters would need 256 bytes and leave no room for the terminator, so the cut stops
    // at 127 whole characters rather than splitting one.
    EXPECT_EQ(strlen(name.buffer), 254u);
    EXPECT_EQ(std::string(name.buffer), long_name.substr(0, 254));
    // The one-byte password simply fills every byte but the last, which holds the terminator.
    EXPECT_EQ(strlen(password.buffer), 255u);
    EXPECT_EQ(std::string(name.guard, sizeof name.guard), std::string(sizeof name.guard, 'G'));
    EXPECT_EQ(std::string(password.guard, sizeof password.guard), std::string(sizeof password.guard, 'G'));
}

TEST_F(DialogTest, NoxNameAndPasswordAsksOnceAndTheSymbolFindsTheDialog)
{
    // Installing the hook also binds the function to the "name+password" symbol's thing, which the
    // next check reads.
    nox_setnameandpasswordhook(jdialog_getnameandpassword);
    EXPECT_EQ(gensym("name+password")->thing,
              reinterpret_cast<t_object *>(reinterpret_cast<void *>(jdialog_getnameandpassword)));
    // No typed fields with button 1 means a confirm in which nothing was changed.
    sysalert_script_pushfields(1, nullptr, 0);
    // Sending "nameandpassword" to the nox object must raise the dialog exactly once, with both
    // fields empty.
    object_method(nox_get(), gensym("nameandpassword"));
    const std::vector<std::string> questions = asked();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "fields:enter name and password|Name:=;Password:=|Cancel;Connect");
    nox_setnameandpasswordhook(nullptr);
    // Clearing the hook also clears the symbol's binding.
    EXPECT_EQ(gensym("name+password")->thing, nullptr);
}

// ---- the box editor ----------------------------------------------------------------------------------

struct TestPatcher {
    // Exposed through stand_in_class as the "firstview" object at this offset; the box editor
    // reaches the view through it when no view is passed.
    t_object ob;
    t_object *view;
};
struct TestBox {
    t_object ob;
    // Exposed as the box's "patcher" object, which links the box to its patcher and from there to
    // the view.
    t_object *patcher;
};

// Builds a box whose patcher can point to a view that holds a canvas and a map from boxes to their
// components; each test decides whether the patcher's view is set.
class BoxEditorTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // The static locals register each class only once, however many tests run.
        static t_noxclass *const pc = stand_in_class("jdialog_test_patcher", sizeof(TestPatcher), "firstview",
                                                     "object", offsetof(TestPatcher, view));
        static t_noxclass *const bc =
            stand_in_class("jdialog_test_box", sizeof(TestBox), "patcher", "object", offsetof(TestBox, patcher));
        view = static_cast<TestView *>(object_alloc(stand_in_view_class()));
        view->canvas = &canvas;
        view->boxes = &boxes;
        patcher = static_cast<TestPatcher *>(object_alloc(pc));
        box = static_cast<TestBox *>(object_alloc(bc));
        box->patcher = &patcher->ob;
        // Without this entry the editor cannot find the box's component on the canvas.
        boxes[&box->ob] = &boxview;
    }
    // The objects are freed before the base fixture resets the script; the components are fixture
    // members and outlive all three objects.
    void TearDown() override
    {
        object_free(&box->ob);
        object_free(&patcher->ob);
        object_free(&view->ob);
        DialogTest::TearDown();
    }
    juce::Component canvas, boxview;
    std::map<t_object *, juce::Component *> boxes;
    TestView *view = nullptr;
    TestPatcher *patcher = nullptr;
    TestBox *box = nullptr;
};

TEST_F(BoxEditorTest, WithoutAViewOrBoxViewNothingIsShown)
{
    char kept[] = "kept";
    char *out = kept;
    // The box's patcher has no view.
    EXPECT_EQ(jdialog_boxeditorwindow(&box->ob, nullptr, "label", "text", 0, &out), -1);
    // A view without a canvas, and a canvas without the box's view.
    juce::Component *canvasof = view->canvas;
    view->canvas = nullptr;
    EXPECT_EQ(jdialog_boxeditorwindow(&box->ob, &view->ob, "label", "text", 0, &out), -1);
    // The canvas is put back so that the third call fails only because the box's entry is missing.
    view->canvas = canvasof;
    boxes.clear();
    EXPECT_EQ(jdialog_boxeditorwindow(&box->ob, &view->ob, "label", "text", 0, &out), -1);
    EXPECT_EQ(out, kept);
    EXPECT_TRUE(asked().empty());
}

TEST_F(BoxEditorTest, ConfirmedCopiesTheTextAndCancelledLeavesTheOutput)
{
    patcher->view = &view->ob;
    char *out = nullptr;
    sysalert_script_pushtext("edited\ntext");
    // With a null view the patcher's view is used. The box editor returns 0 on confirm and -1 on
    // cancel, unlike jdialog_showtext's 1 and 0.
    EXPECT_EQ(jdialog_boxeditorwindow(&box->ob, nullptr, "caption", "old", 1, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "edited\ntext");
    sysmem_freeptr(out);
    char kept[] = "kept";
    out = kept;
    sysalert_script_pushtext(nullptr);
    EXPECT_EQ(jdialog_boxeditorwindow(&box->ob, &view->ob, "caption", "old", 0, &out), -1);
    EXPECT_EQ(out, kept);
    // The fifth argument is recorded at the end of each question.
    EXPECT_EQ(asked(), (std::vector<std::string>{"edit:caption|old|1", "edit:caption|old|0"}));
}

TEST_F(BoxEditorTest, AcceptedMenubarEditEvaluatesTheNewScript)
{
    // The menubar's editor hook goes through the box editor with a null view, so the patcher's
    // view set below is the one used.
    menubar_seteditor([](t_object *b, const char *title, const char *text, char **result) {
        return jdialog_boxeditorwindow(b, nullptr, title, text, 0, result);
    });
    patcher->view = &view->ob;
    t_object *bar = nox_test::box_new("menubar 5");
    ASSERT_NE(bar, nullptr);
    // Storing the box under "#B" ties the menubar object to the box the editor opens over.
    object_obex_store(bar, gensym("#B"), &box->ob);
    sysalert_script_pushtext("#X about Edited Tester; #X end;");
    // Double-clicking opens the editor; the confirmed text is then evaluated as the menubar's new
    // script.
    object_method(bar, gensym("dblclick"));
    std::vector<std::string> questions = asked();
    ASSERT_EQ(questions.size(), 1u);
    // rfind with start position 0 matches only at the beginning, so this is a prefix check.
    EXPECT_EQ(questions[0].rfind("edit:menubar script|", 0), 0u) << questions[0];
    // The next edit starts from the evaluated script.
    sysalert_script_pushtext(nullptr);
    object_method(bar, gensym("dblclick"));
    questions = asked();
    ASSERT_EQ(questions.size(), 1u);
    // The second editor opens with the evaluated script written out again, with the two-word name
    // now quoted, which shows the edit was evaluated rather than stored verbatim.
    EXPECT_NE(questions[0].find("#X about \"Edited Tester\";"), std::string::npos) << questions[0];
    object_free(bar);
    menubar_seteditor(nullptr);
}

// ---- the file panels ---------------------------------------------------------------------------------

class FilePanelTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot();
        // Each test gets its own scratch folder, made from the template name.
        ASSERT_TRUE(make_root("/tmp/noxjdialog-XXXXXX"));
        sysalert_script_reset();
        sysalert_setfileresponder(nullptr, nullptr);
    }
    void TearDown() override
    {
        sysalert_script_reset();
        ScratchFolderTest::TearDown();
    }
    // Resolves a full path to its path id; the name buffer receives the file part and is
    // discarded, and a nonzero result fails the test.
    short folder_id(const std::string &full)
    {
        short id = 0;
        char name[MAX_FILENAME_CHARS] = "";
        EXPECT_EQ(path_frompathname(full.c_str(), &id, name), 0) << full;
        return id;
    }
};

TEST_F(FilePanelTest, ArgumentsReachThePanels)
{
    // Registering the extension with a type lets the panels offer the "*.jdt" filter and report
    // the type back.
    fileformat_add(gensym(".jdt"), gensym("jdT "), 0, nullptr, nullptr);
    write("song.jdt", "");
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    const uint32_t types[] = {0x6a645420}; // 'jdT '
    const short start = folder_id(root);
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    uint32_t type = 0;

    sysalert_script_pushfile((root + "/song.jdt").c_str(), nullptr, -1);
    // The "ignored" argument never shows up in the recorded question, while the prompt fills its
    // title slot.
    EXPECT_EQ(jdialog_getfile(name, &path, &type, types, 1, start, "ignored", "Pick one"), 0);
    EXPECT_STREQ(name, "song.jdt");
    EXPECT_EQ(path, start);
    EXPECT_EQ(type, types[0]);
    // No file is pushed this time, so the panel counts as cancelled and the result is nonzero.
    EXPECT_NE(jdialog_getfile(name, &path, &type, types, 1, start, "ignored", nullptr), 0); // cancelled

    sysalert_script_pushfile((root + "/out.jdt").c_str(), nullptr, -1);
    EXPECT_EQ(jdialog_savefile(name, &path, &type, types, 1, start, "default.jdt", "prompt", "message", 0), 0);
    EXPECT_STREQ(name, "out.jdt");
    EXPECT_EQ(path, start);

    // A folder: its own id, and no file name to report.
    sysalert_script_pushfile((root + "/sub").c_str(), nullptr, -1);
    // Zeroing path first proves that jdialog_choosefolder writes the id itself.
    path = 0;
    EXPECT_EQ(jdialog_choosefolder(&path, start), 0);
    EXPECT_EQ(path, folder_id(root + "/sub"));
    // With nothing pushed, the folder panel is cancelled as well.
    EXPECT_NE(jdialog_choosefolder(&path, start), 0);

    // The save panel has no title and offers the type's format; the folder panel no prompt.
    const std::string folder = "file:folder||" + root + "|||";
    // The question order matches the calls, cancelled ones included: two opens, one save, then two
    // folder panels.
    EXPECT_EQ(asked(), (std::vector<std::string>{"file:open|Pick one|" + root + "||*.jdt|",
                                                 "file:open||" + root + "||*.jdt|",
                                                 "file:save||" + root + "|default.jdt||jdT ", folder, folder}));
}

// The file layer's dialogs (open_dialog, getfolder, saveas_dialog) reach the panels through these
// functions once they are its hooks, as the application sets them.
TEST_F(FilePanelTest, TheFileLayersDialogsGoThroughThem)
{
    // Kept static so the table's address stays valid for as long as it is installed.
    static const t_filedialog_hooks hooks = {jdialog_getfile, jdialog_savefile, jdialog_choosefolder};
    filedialog_sethooks(&hooks);
    ASSERT_EQ(mkdir((root + "/chosen").c_str(), 0755), 0);
    write("a.txt", "");
    // Sets the folder the open dialog starts in, which is also the folder of the file the script
    // returns.
    opendialog_pathset(folder_id(root));
    sysalert_script_pushfile((root + "/a.txt").c_str(), nullptr, -1);
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    const uint32_t text[] = {0x54455854}; // 'TEXT'
    EXPECT_EQ(open_dialog(name, &path, &type, text, 1), 0);
    EXPECT_STREQ(name, "a.txt");
    EXPECT_EQ(path, folder_id(root));
    EXPECT_EQ(type, text[0]);

    sysalert_script_pushfile((root + "/chosen").c_str(), nullptr, -1);
    path = 0;
    EXPECT_EQ(getfolder(&path), 0);
    EXPECT_EQ(path, folder_id(root + "/chosen"));

    sysalert_script_pushfile((root + "/out.txt").c_str(), nullptr, -1);
    // The name buffer passes the default name in and receives the chosen one back.
    strcpy(name, "out.txt");
    EXPECT_EQ(saveas_dialog(name, &path, nullptr), 0);
    EXPECT_STREQ(name, "out.txt");
    // Removing the hooks keeps later tests from routing the file layer's dialogs through these
    // functions.
    filedialog_sethooks(nullptr);
}

} // namespace jdialog_test
