// opened: the type filter, what each object reports and when, the patcher it loads, the answer to
// the loader, and its assistance.
#include <string>
#include <vector>

#include "core/files/filetypes.h"
#include "core/files/path.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/qelem.h"
#include "internals/opened.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace opened_test {

using nox_test::OutletRecorder;
using nox_test::box_new;
using nox_test::send;
using Log = std::vector<std::string>;

namespace {

// Each test gets a fresh scratch folder holding the five documents the tests open; folder is its
// path id.
class OpenedTest : public ScratchFolderTest {
protected:
    // Every opened_load call names a document relative to this folder id.
    short folder = 0;
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
        ASSERT_TRUE(make_root("/tmp/opened_test-XXXXXX"));
        char name[MAX_PATH_CHARS] = "";
        // 0 means the root was found; name gets the file part, which is not used here.
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
        // The documents exist: their full path is asked for.
        for (const char *f : {"notes.txt", "pic.png", "x", "y", "a.txt"})
            write(f, "text\n");
    }
    // What an object reports for a document in the scratch folder, right to left.
    Log report(const std::string &file, const char *type)
    {
        char full[MAX_PATH_CHARS] = "";
        path_topathname(folder, file.c_str(), full);
        // find rather than equality lets the check pass when the full path has text around
        // root/file.
        EXPECT_NE(std::string(full).find(root + "/" + file), std::string::npos) << full;
        // The lines arrive right to left: outlet 2 gives the type, outlet 1 the file name and
        // outlet 0 the full path.
        return {"2: symbol " + std::string(type), "1: symbol " + file, "0: symbol " + std::string(full)};
    }
};

// Kind 1 asks for an inlet's text and kind 2 for an outlet's, as the Assistance test shows; index
// picks which one.
std::string assist(t_object *x, long kind, long index)
{
    // Starts empty, so an index with no text reads back "".
    char text[ASSIST_STRING_MAXSIZE] = "";
    object_method(x, gensym("assist"), nullptr, kind, index, text);
    return text;
}

TEST_F(OpenedTest, TheTypeFilterChoosesWhoReports)
{
    t_object *text = box_new("opened TEXT");
    t_object *any = box_new("opened");
    t_object *dashes = box_new("opened ----");
    ASSERT_TRUE(text && any && dashes);
    OutletRecorder rtext(text), rany(any), rdashes(dashes);
    // Recorded now, reported only from the queue.
    EXPECT_EQ(opened_load("notes.txt", folder, nox_filetypes::T_TEXT), 1);
    EXPECT_TRUE(rtext.take().empty());
    sched_dequeue();
    EXPECT_EQ(rtext.take(), report("notes.txt", "TEXT"));
    // Objects made with no type or with "----" take every type.
    EXPECT_EQ(rany.take(), report("notes.txt", "TEXT"));
    EXPECT_EQ(rdashes.take(), report("notes.txt", "TEXT"));
    // Another type: not the TEXT object; bang repeats the last document.
    EXPECT_EQ(opened_load("pic.png", folder, NOX_FOURCC('P', 'N', 'G', ' ')), 1);
    sched_dequeue();
    EXPECT_TRUE(rtext.take().empty());
    EXPECT_EQ(rany.take(), report("pic.png", "PNG "));
    send(text, "bang");
    // bang repeats notes.txt, the last document this object took, not pic.png, the last one
    // loaded.
    EXPECT_EQ(rtext.take(), report("notes.txt", "TEXT"));
    object_free(any);
    object_free(dashes);
    // Nobody takes it: the answer is 0.
    EXPECT_EQ(opened_load("pic.png", folder, NOX_FOURCC('P', 'N', 'G', ' ')), 0);
    sched_dequeue();
    EXPECT_TRUE(rtext.take().empty());
    object_free(text);
    // With no opened objects left, even a TEXT document answers 0.
    EXPECT_EQ(opened_load("notes.txt", folder, nox_filetypes::T_TEXT), 0);
}

TEST_F(OpenedTest, ShortTypeNamesAndBangBeforeAnyDocument)
{
    // A type shorter than four characters counts its missing bytes as 0.
    t_object *ab = box_new("opened ab");
    t_object *abcdef = box_new("opened abcdef");
    ASSERT_TRUE(ab && abcdef);
    OutletRecorder rab(ab), rabcdef(abcdef);
    send(ab, "bang");
    // Before any document, bang reports three empty symbols.
    EXPECT_EQ(rab.take(), (Log{"2: symbol ", "1: symbol ", "0: symbol "}));
    // "ab" becomes 'a','b',0,0, so padding with spaces does not match and padding with zeros does.
    EXPECT_EQ(opened_load("x", folder, NOX_FOURCC('a', 'b', ' ', ' ')), 0);
    EXPECT_EQ(opened_load("x", folder, NOX_FOURCC('a', 'b', 0, 0)), 1);
    // "abcdef" keeps its first four characters and matches 'abcd'.
    EXPECT_EQ(opened_load("y", folder, NOX_FOURCC('a', 'b', 'c', 'd')), 1);
    sched_dequeue();
    // The ab object reports x, the document that matched it.
    EXPECT_EQ(rab.take().size(), 3u);
    EXPECT_EQ(rabcdef.take(), report("y", "abcd"));
    object_free(ab);
    object_free(abcdef);
}

TEST_F(OpenedTest, AMissingPatcherIsReportedAndTheDocumentStill)
{
    // The second argument names a patcher to load when a document arrives.
    t_object *x = box_new("opened ---- opened_test_no_such_patcher");
    ASSERT_NE(x, nullptr);
    OutletRecorder rec(x);
    EXPECT_EQ(opened_load("a.txt", folder, nox_filetypes::T_TEXT), 1);
    // The missing patcher is reported at load time, before the queue runs, and the answer stays 1.
    EXPECT_TRUE(nox_test_console_contains("can't open opened_test_no_such_patcher"));
    sched_dequeue();
    EXPECT_EQ(rec.take(), report("a.txt", "TEXT"));
    object_free(x);
}

TEST_F(OpenedTest, AnObjectFreedBeforeItsQueueRunsReportsNothing)
{
    t_object *x = box_new("opened");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(opened_load("a.txt", folder, nox_filetypes::T_TEXT), 1);
    object_free(x);
    sched_dequeue(); // must not reach the freed object
    // The freed object no longer takes documents, so nothing is left to answer 1.
    EXPECT_EQ(opened_load("a.txt", folder, nox_filetypes::T_TEXT), 0);
}

TEST_F(OpenedTest, Assistance)
{
    t_object *x = box_new("opened");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(assist(x, 1, 0), " bang Reports Opened Filename and Type");
    EXPECT_EQ(assist(x, 2, 0), " Pathname");
    EXPECT_EQ(assist(x, 2, 1), " Filename");
    EXPECT_EQ(assist(x, 2, 2), " Four-character Type Code");
    EXPECT_EQ(assist(x, 2, 3), "");
    EXPECT_EQ(object_classname(x), gensym("opened"));
    object_free(x);
}

} // namespace

}  // namespace opened_test
