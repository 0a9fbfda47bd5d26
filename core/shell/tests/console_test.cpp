// The console's model: ring and overflow, refresh throttle, line flags, rows and their viewer, the
// console's commands, revealing objects; and the alerts through the scripted responder.
#include <sys/stat.h>

#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/connection.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "core/shell/alerts.h"
#include "core/shell/console.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "system/sysalert.h"
#include "system/sysfolders.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace console_test {

using nox_test::M;

namespace {

// Shorthand for gensym.
t_symbol *S(const char *s) { return gensym(s); }

// ---- recording classes: data view, clipboard, patcher, view ----------------------------------------

std::vector<long> g_batches;
// These globals record what the helper classes are handed: the size of each batch of rows added to
// the data view, the clipboard's text, and one line per call to the view and patcher methods.
std::string g_clipboard;
std::vector<std::string> g_calls;

void *dv_addrows(t_object *, long count, t_object **) { g_batches.push_back(count); return nullptr; }
void *dv_ignore(t_object *) { return nullptr; }
// Keeps exactly len bytes of text, which the copy test compares in full.
void *clip_setdata(t_object *, long len, long, const char *text) { g_clipboard.assign(text, len); return nullptr; }

// Logs the count, then a and b run together, then " data" when data is non-null. So "tinge 1 11
// data" means one object, a and b both 1, with data.
void *view_tinge(t_object *, long count, t_atom *atoms, void *data, long a, long b)
{
    g_calls.push_back("tinge " + std::to_string(count) + " " + std::to_string(a) + std::to_string(b) +
                      (data ? " data" : ""));
    (void)atoms;
    return nullptr;
}
void *view_vis(t_object *) { g_calls.push_back("vis"); return nullptr; }
void *view_inspector(t_object *, long count, t_atom *) { g_calls.push_back("inspector " + std::to_string(count)); return nullptr; }
t_object *g_view = nullptr;
// Each call is logged. The view returned is whatever g_view holds at the time, which is null
// before a test sets it.
void *patcher_getnthview(t_object *, long) { g_calls.push_back("getnthview"); return g_view; }
// The view count 1 comes back packed in the method's pointer result.
void *patcher_numviews(t_object *) { return reinterpret_cast<void *>(1); }

// Allocates an instance of the class registered under the name the constructor is called with, so
// every class made by make_class shares this constructor.
void *helper_new(t_symbol *s, long, t_atom *)
{
    return object_alloc(class_getifloaded(S("nobox"), s));
}

// A class already registered under the name is returned unchanged, so classes kept across tests
// are built once. New classes get each method as private.
t_noxclass *make_class(const char *name, std::initializer_list<std::pair<const char *, method>> methods)
{
    t_noxclass *c = class_getifloaded(S("nobox"), S(name));
    if (c)
        return c;
    c = class_new(name, M(helper_new), nullptr, sizeof(t_object), nullptr, atomtype_gimme, 0);
    for (const auto &m : methods)
        class_addmethod(c, m.second, m.first, atomtype_private, 0);
    class_register(S("nobox"), c);
    return c;
}

// The stand-ins under the system's names live for one test (other tests of this program register
// their own); the test's own classes stay.
std::vector<nox_test::TestClass> register_helpers()
{
    std::vector<nox_test::TestClass> own;
    // Fails the test if a data view or clipboard class is still registered, which means an earlier
    // test's helpers were not released.
    for (const char *name : {"jdataview", "clipboard"})
        if (class_getifloaded(S("nobox"), S(name)))
            ADD_FAILURE() << "a \"" << name << "\" class was left registered";
    own.push_back(nox_test::test_class(
        make_class("jdataview", {{"addrows", M(dv_addrows)}, {"showrow", M(dv_ignore)}, {"setclient", M(dv_ignore)},
                                 {"deleterows", M(dv_ignore)}, {"redrawrow", M(dv_ignore)}, {"sort", M(dv_ignore)}})));
    own.push_back(nox_test::test_class(make_class("clipboard", {{"setdata", M(clip_setdata)}})));
    // The test view and patcher are registered without a wrapper and stay for the rest of the
    // program.
    make_class("testview", {{"tinge", M(view_tinge)}, {"vis", M(view_vis)}, {"inspector", M(view_inspector)}});
    make_class("testpatcher", {{"getnthview", M(patcher_getnthview)}, {"numviews", M(patcher_numviews)}});
    return own;
}

// Allocates by class name; the class must already be registered.
t_object *make(const char *cls) { return static_cast<t_object *>(object_alloc(class_getifloaded(S("nobox"), S(cls)))); }

// Gives the name that rows posted by this class's objects carry, "custom" in the test.
void *named_postname(t_object *) { return S("custom"); }

class ConsoleTest : public ::testing::Test {
protected:
    t_object *console = nullptr;
    t_object *viewer = nullptr;

    void SetUp() override
    {
        nox_test_boot();
        own = register_helpers();
        nox_test_console_clear();
        g_batches.clear();
        g_calls.clear();
        g_clipboard.clear();
        // Starts each test at scheduler time 1000, a fixed point for the refresh throttle.
        scheduler_settime(scheduler_get(), 1000);
    }
    void TearDown() override
    {
        // The console is shut down before the helper classes are released and before the posted
        // lines are cleared.
        jnoxwindow_shutdown();
        own.clear();
        nox_test_console_clear();
    }
    std::vector<nox_test::TestClass> own;
    void open()
    {
        // Makes the console if needed; the drain then hands it any lines already waiting.
        console = jnoxwindow_getinstance();
        ASSERT_NE(console, nullptr);
        viewer = jnoxwindow_viewer();
        jnoxwindow_drain();
    }
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (long i = 0; i < noxviewer_rowcount(viewer); i++) {
            t_postrow *r = noxviewer_getrow(viewer, i);
            // A row without text shows as an empty string after the bar.
            out.push_back(std::string(r->name->name) + "|" + (r->text ? r->text : ""));
        }
        return out;
    }
    long command(const char *name)
    {
        // The result atom starts at 0, so a command that does not set it reads as 0.
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed(console, S(name), 0, nullptr, &rv);
        return atom_getlong(&rv);
    }
};

TEST_F(ConsoleTest, WaitingLinesComeFirstAndAFloodBeforeTheConsoleIsCut)
{
    // All 20000 lines are posted before the console exists. The expectations show the first 10000
    // kept in order, followed by one error row naming the limit.
    for (int i = 0; i < 20000; i++)
        post("early %d", i);
    open();
    jnoxwindow_drain();
    std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 10001u);
    EXPECT_EQ(r[0], "|early 0");
    EXPECT_EQ(r[9999], "|early 9999");
    EXPECT_EQ(r[10000], "|Too many lines (more than 10000) were posted to the Nox Window at once; output truncated.");
    EXPECT_EQ(noxviewer_getrow(viewer, 10000)->kind, POST_KIND_ERROR);
}

TEST_F(ConsoleTest, AFloodFromAWorkerWithinOneRefreshKeepsTheRingAndReportsOnce)
{
    open();
    // The worker posts 20000 lines and is joined before any drain, so the whole flood falls within
    // one refresh.
    std::thread worker([] {
        for (int i = 0; i < 20000; i++)
            post("w %d", i);
    });
    worker.join();
    jnoxwindow_drain();
    // The first drain hands over only the 10000 kept lines, the last of them "w 9999". The
    // truncation report waits for the next drain.
    EXPECT_EQ(noxviewer_rowcount(viewer), 10000);
    jnoxwindow_drain(); // the report follows on the next refresh
    std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 10001u);
    EXPECT_EQ(r[9999], "|w 9999");
    EXPECT_EQ(r[10000], "|Too many lines (more than 10000) were posted to the Nox Window at once; output truncated.");
    // After the report, posting works as before.
    post("later");
    jnoxwindow_drain();
    EXPECT_EQ(rows().back(), "|later");
}

TEST_F(ConsoleTest, LineFlagsAssembleRows)
{
    open();
    t_object *a = make("testview");
    t_object *b = make("testpatcher");
    // POST_FLAG_ADD joins a text to the open line with a space, and ENDLINE closes the line. The
    // third text carries ENDLINE without ADD and appears in no row. POST_FLAGS_LINE opens a row
    // that the next ADD extends.
    object_poststring(nullptr, 0, POST_FLAG_ADD, "one");
    object_poststring(nullptr, 0, POST_FLAG_ADD | POST_FLAG_ENDLINE, "two");
    object_poststring(nullptr, 0, POST_FLAG_ENDLINE, "not shown");
    object_poststring(nullptr, 0, POST_FLAGS_LINE, "row");
    object_poststring(nullptr, 0, POST_FLAG_ADD | POST_FLAG_ENDLINE, "appended");
    // NEWOBJECT with the same object a twice gives one row, "by a a again". The next object starts
    // a new row named after its class.
    object_poststring(a, 0, POST_FLAG_NEWOBJECT | POST_FLAG_ADD | POST_FLAG_ENDLINE, "by a");
    object_poststring(a, 0, POST_FLAG_NEWOBJECT | POST_FLAG_ADD | POST_FLAG_ENDLINE, "a again");
    object_poststring(b, 0, POST_FLAG_NEWOBJECT | POST_FLAG_ADD | POST_FLAG_ENDLINE, "by b");
    // One trailing newline is dropped from a post, so "ends\n" gives "ends" and "keeps one\n\n"
    // keeps a single newline.
    post("ends\n");
    post("keeps one\n\n");
    jnoxwindow_drain();
    EXPECT_EQ(rows(), (std::vector<std::string>{"|one two", "|row appended", "testview|by a a again",
                                                "testpatcher|by b", "|ends", "|keeps one\n"}));
    object_free(a);
    object_free(b);
}

TEST_F(ConsoleTest, RefreshesAtMostEvery200MsWithOneDelayedRefreshForTheRest)
{
    open();
    t_scheduler *s = scheduler_get();
    // At time 5000 the first post is refreshed at once on dequeue.
    scheduler_settime(s, 5000);
    post("a");
    sched_dequeue();
    EXPECT_EQ(noxviewer_rowcount(viewer), 1);
    // The posts at 5050 and 5100 fall within 200 ms of the refresh at 5000. Both wait for a single
    // delayed refresh at 5200; at 5199 nothing is shown yet.
    scheduler_settime(s, 5050);
    post("b");
    scheduler_settime(s, 5100);
    post("c");
    sched_dequeue();
    EXPECT_EQ(noxviewer_rowcount(viewer), 1); // within 200 ms: waits for the delayed refresh
    scheduler_run(s, 5199);
    sched_dequeue();
    EXPECT_EQ(noxviewer_rowcount(viewer), 1);
    scheduler_run(s, 5200);
    sched_dequeue();
    EXPECT_EQ(noxviewer_rowcount(viewer), 3);

    // While tracing, the system queue runs the drain at once.
    msg_debug_settracing(1);
    // The traced post is not handed over by sched_dequeue; it waits in the system queue.
    post("traced");
    msg_debug_settracing(0);
    sched_dequeue();
    EXPECT_EQ(noxviewer_rowcount(viewer), 3);
    double oldrate = 0;
    sysqelem_setflushrate(0, &oldrate); // the system queue's own throttle would wait otherwise
    sysqelem_dequeue();
    // Restores the old flush rate, so later tests keep the system queue's usual throttle.
    sysqelem_setflushrate(oldrate, &oldrate);
    EXPECT_EQ(noxviewer_rowcount(viewer), 4);
}

TEST_F(ConsoleTest, RowsAreNamedColouredAndHandedOverInBatches)
{
    open();
    // The poster class is reused when an earlier run registered it. It has no constructor and only
    // the postname method.
    t_noxclass *named = class_getifloaded(S("nobox"), S("noxnamedposter"));
    if (!named) {
        named = class_new("noxnamedposter", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(named, M(named_postname), "postname", atomtype_private, 0);
        class_register(S("nobox"), named);
    }
    t_object *p = static_cast<t_object *>(object_alloc(named));
    // A patcher's rows are named after its class; the stand-in "jpatcher" lives for this test only,
    // as other tests of this program register a "jpatcher" of their own.
    nox_test::TestClass patcher = nox_test::test_class(
        class_new("jpatcher", M(helper_new), nullptr, sizeof(t_object), nullptr, atomtype_gimme, 0));
    // Registration must succeed, so no other "jpatcher" may be registered at this point.
    ASSERT_EQ(class_register(S("nobox"), patcher.get()), NOX_ERR_NONE);
    t_object *j = make("jpatcher");
    object_post(p, "from named");
    object_post(j, "from a patcher");
    // Two object posts and 298 plain ones make 300 rows, handed to the data view as 128, 128 and
    // 44.
    for (int i = 0; i < 298; i++)
        post("n %d", i);
    jnoxwindow_drain();
    EXPECT_EQ(rows()[0], "custom|from named");
    EXPECT_EQ(rows()[1], "patcher|from a patcher");
    EXPECT_EQ(g_batches, (std::vector<long>{128, 128, 44}));

    error("bad");
    post("fine");
    jnoxwindow_drain();
    long n = noxviewer_rowcount(viewer);
    double c[4];
    // The error row is n-2 and the plain row is n-1. For the error row, argument 1 gives argument
    // 0's red and green divided by 1.07, with alpha staying 1. For the plain row it gives green
    // 0.96 instead of 1.0.
    noxviewer_rowcolor(viewer, noxviewer_getrow(viewer, n - 2), 1, c);
    EXPECT_DOUBLE_EQ(c[0], 1.0 / 1.07);
    EXPECT_DOUBLE_EQ(c[1], 0.75 / 1.07);
    EXPECT_DOUBLE_EQ(c[3], 1.0);
    noxviewer_rowcolor(viewer, noxviewer_getrow(viewer, n - 2), 0, c);
    EXPECT_DOUBLE_EQ(c[1], 0.75);
    noxviewer_rowcolor(viewer, noxviewer_getrow(viewer, n - 1), 0, c);
    EXPECT_DOUBLE_EQ(c[1], 1.0);
    noxviewer_rowcolor(viewer, noxviewer_getrow(viewer, n - 1), 1, c);
    EXPECT_DOUBLE_EQ(c[1], 0.96);
    object_free(p);
    object_free(j);
}

TEST_F(ConsoleTest, CommandsCopyClearSortAndSave)
{
    open();
    for (const char *t : {"first", "second", "third", "fourth"})
        post("%s", t);
    jnoxwindow_drain();
    // Copy is disabled with no selection. select takes a first row and a count, so (0, 3) selects
    // the first three rows.
    EXPECT_EQ(object_commandenabled(console, S("copy")), 0);
    noxviewer_select(viewer, 0, 3);
    EXPECT_EQ(object_commandenabled(console, S("copy")), 1);
    EXPECT_EQ(command("copy"), 1);
    // Each copied row is its name (here empty), then ": " and the text, one row per line.
    EXPECT_EQ(g_clipboard, ": first\n: second\n: third\n");
    noxviewer_select(viewer, 1, 1);
    // "clr" deletes the selected row, here "second".
    command("clr");
    EXPECT_EQ(rows(), (std::vector<std::string>{"|first", "|third", "|fourth"}));
    command("sortbytime");
    EXPECT_EQ(rows().front(), "|first");

    char tmpl[] = "/tmp/nox-console-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    t_sysref ref;
    ASSERT_EQ(sysref_frompath(&ref, tmpl), 0);
    // The scratch folder becomes a path id, which saveto takes with a file name; a null result
    // means the file was written.
    short path = path_fromfsref(&ref);
    EXPECT_EQ(object_method(console, S("saveto"), const_cast<char *>("out.txt"), reinterpret_cast<void *>(path)), nullptr);
    std::string file = std::string(tmpl) + "/out.txt";
    FILE *f = fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[256] = {};
    size_t got = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, got), ": first\n: third\n: fourth\n");
    // A file that cannot be made: reported, -1.
    EXPECT_EQ(object_method(console, S("saveto"), const_cast<char *>("missing/out.txt"), reinterpret_cast<void *>(path)),
              reinterpret_cast<void *>(-1));

    // After all rows are cleared, saveto still returns null but writes no file, as the stat check
    // shows.
    command("noxclearall");
    EXPECT_EQ(noxviewer_rowcount(viewer), 0);
    EXPECT_EQ(object_method(console, S("saveto"), const_cast<char *>("empty.txt"), reinterpret_cast<void *>(path)), nullptr);
    struct stat st;
    EXPECT_NE(stat((std::string(tmpl) + "/empty.txt").c_str(), &st), 0);
    sysfolders_deletetree(tmpl);
    jnoxwindow_drain(); // the saveto error row
    // The failed save's row names the file it could not make.
    EXPECT_NE(rows().back().find("missing/out.txt"), std::string::npos);
}

TEST_F(ConsoleTest, FreedPostingObjectsAreForgottenAndNotRevealed)
{
    open();
    t_object *x = make("testview");
    // Two lines are posted and drained; a third still waits in the ring when the object is freed.
    object_post(x, "soon gone");
    object_post(x, "still queued");
    jnoxwindow_drain();
    object_post(x, "in the ring");
    object_free(x); // the rows and the ring entry forget it
    jnoxwindow_drain();
    // All three rows remain, each with its object cleared. So reveal is disabled, and running it
    // calls nothing.
    ASSERT_EQ(noxviewer_rowcount(viewer), 3);
    for (long i = 0; i < 3; i++)
        EXPECT_EQ(noxviewer_getrow(viewer, i)->object, nullptr);
    noxviewer_select(viewer, 0, 1);
    EXPECT_EQ(object_commandenabled(console, S("reveal")), 0);
    command("reveal");
    // "dialog" still returns 1 here but reaches none of the recording methods.
    EXPECT_EQ(command("dialog"), 1);
    EXPECT_TRUE(g_calls.empty());
}

// Objects posted by a worker and freed there while the main thread drains: the pending line's
// object is read, watched and cleared under the ring lock, so no row keeps a freed object.
TEST_F(ConsoleTest, PendingLineObjectFreedOnAWorkerWhileDraining)
{
    open();
    std::vector<t_object *> objects;
    // With 300 objects, the worker's posts and frees overlap the main thread's drains many times.
    for (int i = 0; i < 300; i++)
        objects.push_back(make("testview"));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (t_object *x : objects) {
            // ADD without ENDLINE leaves each line pending, and its object is freed right after.
            object_poststring(x, 0, POST_FLAG_NEWOBJECT | POST_FLAG_ADD, "pending");
            object_free(x);
        }
        done = true;
    });
    // Keeps draining while the worker runs, so pending lines are handed over while their objects
    // are being freed.
    while (!done.load())
        jnoxwindow_drain();
    worker.join();
    jnoxwindow_drain();
    // Closes the last pending line so that it becomes a row and is checked too.
    post("last\n");
    jnoxwindow_drain();
    for (long i = 0; i < noxviewer_rowcount(viewer); i++)
        EXPECT_EQ(noxviewer_getrow(viewer, i)->object, nullptr) << "row " << i;
}

TEST_F(ConsoleTest, RevealFollowsThePatcherAndTingesTheObjects)
{
    open();
    t_object *patcher = make("testpatcher");
    g_view = make("testview");
    t_object *x = make("testview");
    // Stores the patcher under "#P" on x; reveal reaches the view through the patcher's
    // getnthview.
    object_obex_store(x, S("#P"), patcher);
    EXPECT_EQ(object_reveal(x, 0), g_view);
    EXPECT_EQ(object_reveal(x, 1), g_view);
    object_post(x, "look here");
    jnoxwindow_drain();
    noxviewer_select(viewer, 0, 1);
    EXPECT_EQ(object_commandenabled(console, S("reveal")), 1);
    g_calls.clear();
    command("reveal");
    // Reveal asks the patcher for its view, shows it, then tinges the one object with data.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"getnthview", "vis", "tinge 1 11 data"}));
    t_object *many[300];
    for (auto &m : many)
        m = x;
    g_calls.clear();
    // 300 objects are given, but the view is handed 256, without data.
    object_tinge(g_view, 300, many, nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"tinge 256 11"}));
    // A null object reveals nothing.
    EXPECT_EQ(object_reveal(nullptr, 1), nullptr);
    object_free(x);
    object_free(g_view);
    object_free(patcher);
    g_view = nullptr;
    short px = 5, py = 5;
    // Both values start at 5; the sum 0 shows that post_getpos wrote 0 to each.
    post_getpos(&px, &py);
    EXPECT_EQ(px + py, 0);
}

// The viewer's cell clues, the double click that reveals, the console's selected box and its
// dropped files.
TEST_F(ConsoleTest, CellCluesDoubleClickSelectedBoxAndDroppedFiles)
{
    open();
    t_object *patcher = make("testpatcher");
    g_view = make("testview");
    t_object *x = make("testview");
    t_object *box = make("testview");
    object_obex_store(x, S("#P"), patcher);
    object_post(x, "look here");
    post("no object");
    jnoxwindow_drain();
    ASSERT_EQ(noxviewer_rowcount(viewer), 2);
    t_postrow *first = noxviewer_getrow(viewer, 0), *second = noxviewer_getrow(viewer, 1);

    // Each case gives the column, the row, the expected headline and text, and whether the pair is
    // a message name for the clue table. usertext is expected to be the opposite of that flag.
    struct Clue {
        const char *column;
        t_postrow *row;
        std::string headline, text;
        char ismessage;
    } clues[] = {
        {"object", first, "Name of Object Posting Message", first->name->name, 0},
        {"object", second, "Name of Object Posting Message", "", 0},
        {"message", first, "Message", "look here", 0},
        {"order", first, "noxwindow", "ordercell", 1},
    };
    // The order column gives the clue class and id, "noxwindow" and "ordercell", flagged as a
    // message. The object column of a row without an object gives an empty text.
    for (const Clue &c : clues) {
        const char *headline = nullptr, *text = nullptr;
        // ismessage and usertext start at -1, so a clue that leaves them unset fails the
        // comparison.
        char ismessage = -1, usertext = -1;
        object_method(viewer, S("cellclue"), S(c.column), c.row, &headline, &text, &ismessage, &usertext);
        ASSERT_NE(headline, nullptr) << c.column;
        ASSERT_NE(text, nullptr) << c.column;
        EXPECT_EQ(headline, c.headline) << c.column;
        EXPECT_EQ(text, c.text) << c.column;
        EXPECT_EQ(ismessage, c.ismessage) << c.column;
        EXPECT_EQ(usertext, c.ismessage ? 0 : 1) << c.column;
    }

    // A double click reveals the clicked row's object; a row without one reveals nothing.
    g_calls.clear();
    object_method(viewer, S("doubleclick"), S("message"), first);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"getnthview", "vis", "tinge 1 11 data"}));
    g_calls.clear();
    // For a row without an object, the double click calls nothing.
    object_method(viewer, S("doubleclick"), S("message"), second);
    EXPECT_TRUE(g_calls.empty());

    // The selected box: the box of the first selected row's object, while it has one.
    long ac = 0;
    t_atom *av = nullptr;
    noxviewer_select(viewer, 0, 1);
    // Before "#B" is stored on x the attribute read fails; afterwards it gives the one box.
    EXPECT_NE(object_attr_getvalueof(console, S("selectedboxes"), &ac, &av), NOX_ERR_NONE);
    object_obex_store(x, S("#B"), box);
    ASSERT_EQ(object_attr_getvalueof(console, S("selectedboxes"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getobj(av), box);
    sysmem_freeptr(av);
    av = nullptr;
    ac = 0;
    // The second row has no object, so the read fails again.
    noxviewer_select(viewer, 1, 1);
    EXPECT_NE(object_attr_getvalueof(console, S("selectedboxes"), &ac, &av), NOX_ERR_NONE);

    // Dropped names that are not files are reported; empty names and other atoms are skipped.
    t_atom drop[3];
    // Only the third atom is a non-empty name. As no such file exists, the drop adds at least one
    // row.
    atom_setsym(drop, S(""));
    atom_setlong(drop + 1, 3);
    atom_setsym(drop + 2, S("/no/such/folder/file.noxpat"));
    const long before = noxviewer_rowcount(viewer);
    object_method(console, S("dropfiles"), reinterpret_cast<void *>(3), drop);
    jnoxwindow_drain();
    EXPECT_GT(noxviewer_rowcount(viewer), before);

    object_free(x);
    object_free(box);
    object_free(g_view);
    object_free(patcher);
    g_view = nullptr;
}

// "dialog" in a console shown inside another window: that window's root view inspects the
// selected row's box, or itself when nothing is selected; in the console's own window nothing
// selected fails.
t_object *g_root = nullptr;
// Writes the root view into out when out is given, and returns nothing itself.
void *view_rootpatcherview(t_object *, t_object **out)
{
    if (out)
        *out = g_root;
    return nullptr;
}
// Logs the atom count, adding " box" when a single atom holds an object.
void *root_inspector(t_object *, t_symbol *, long ac, t_atom *av)
{
    g_calls.push_back("inspector " + std::to_string(ac) + (ac == 1 && atom_getobj(av) ? " box" : ""));
    return nullptr;
}
// ob comes first, so the struct is an object; commandtarget is read through the attribute added at
// its offset.
struct TestWin {
    t_object ob;
    t_object *commandtarget;
};

TEST_F(ConsoleTest, DialogInspectsThroughTheRootViewOfTheWindowShowingTheConsole)
{
    ASSERT_NE(nox_get(), nullptr);
    open();
    t_noxclass *win = class_getifloaded(S("nobox"), S("testwin"));
    // The window, inner view and root classes are registered together once and reused in later
    // runs.
    if (!win) {
        win = class_new("testwin", M(helper_new), nullptr, sizeof(TestWin), nullptr, atomtype_gimme, 0);
        class_addattr(win, attr_offset_new("commandtarget", S("object"), 0, nullptr, nullptr,
                                           offsetof(TestWin, commandtarget)));
        class_register(S("nobox"), win);
        make_class("testinner", {{"rootpatcherview", M(view_rootpatcherview)}});
        t_noxclass *root = class_new("testroot", M(helper_new), nullptr, sizeof(t_object), nullptr, atomtype_gimme, 0);
        class_addmethod(root, M(root_inspector), "inspector", atomtype_gimme, 0);
        class_register(S("nobox"), root);
    }
    auto *w = reinterpret_cast<TestWin *>(make("testwin"));
    t_object *inner = make("testinner");
    g_root = make("testroot");
    t_object *x = make("testview");
    t_object *box = make("testview");
    object_obex_store(x, S("#B"), box);
    object_post(x, "inspect me");
    jnoxwindow_drain();

    // No active window: no dialog.
    EXPECT_EQ(object_commandenabled(console, S("dialog")), 0);
    // The window's command target is the inner view, whose root view is g_root.
    w->commandtarget = inner;
    object_attr_setobj(nox_get(), S("activewindow"), &w->ob);
    EXPECT_EQ(object_commandenabled(console, S("dialog")), 1);
    g_calls.clear();
    // select(0, 0) selects nothing, so the root inspects itself with no atoms. With the first row
    // selected, it is handed that row's box.
    noxviewer_select(viewer, 0, 0);
    EXPECT_EQ(command("dialog"), 1);
    noxviewer_select(viewer, 0, 1);
    EXPECT_EQ(command("dialog"), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"inspector 0", "inspector 1 box"}));

    // The console's own window: the target is its root view.
    t_object *root = g_root;
    // With the inner view as its own root, the console counts as shown in its own window. Then
    // nothing selected disables dialog, and running it gives -1.
    g_root = inner;
    noxviewer_select(viewer, 0, 0);
    EXPECT_EQ(object_commandenabled(console, S("dialog")), 0);
    EXPECT_EQ(command("dialog"), -1);

    // Clears the active window before the window is freed.
    object_attr_setobj(nox_get(), S("activewindow"), nullptr);
    object_free(x);
    object_free(box);
    object_free(inner);
    object_free(root);
    object_free(&w->ob);
    g_root = nullptr;
}

// ---- alerts --------------------------------------------------------------------------------------------

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        sysalert_script_reset();
        nox_test_console_clear();
        testing::internal::CaptureStderr(); // unanswered alerts are logged
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStderr();
        sysalert_script_reset();
        nox_test_console_clear();
    }
    std::vector<std::string> asked()
    {
        // Takes up to 16 lines of the alerts asked. Each line is the message, explanation and
        // three button labels joined by bars.
        const char *lines[16] = {};
        long n = sysalert_script_take(lines, 16);
        return std::vector<std::string>(lines, lines + std::min<long>(n, 16));
    }
};

TEST_F(AlertTest, WarningsFromAWorkerShowOnTheNextTickOnlyTheFirst)
{
    // Three warnings come from a worker thread; none shows until the main thread dequeues.
    std::thread worker([] {
        ouchstring("first %d", 1);
        ouchstring("second");
        ouchstring("third");
    });
    worker.join();
    EXPECT_TRUE(asked().empty());
    for (int i = 0; i < 3; i++)
        sched_dequeue();
    // Only the worker's first warning is shown, formatted.
    EXPECT_EQ(asked(), (std::vector<std::string>{"first 1||OK||"}));
    // On the main thread the warning shows at once, with "%%" formatted to "%".
    ouchstring("100%% sure");
    EXPECT_EQ(asked(), (std::vector<std::string>{"100% sure||OK||"}));
}

TEST_F(AlertTest, QuestionsAndTheirCodes)
{
    // Each push sets the index the next alert answers with. Here index 0 of Yes/No/Cancel makes
    // advise return 1.
    sysalert_script_push(0);
    EXPECT_EQ(advise("save %s?", "it"), 1);
    EXPECT_EQ(asked(), (std::vector<std::string>{"save it?||Yes|No|Cancel"}));
    sysalert_script_push(2);
    // For wind_advise, index 2 returns 2 and index 1 returns 3.
    EXPECT_EQ(wind_advise(nullptr, "Save changes to %s?", "x"), 2);
    EXPECT_EQ(asked(), (std::vector<std::string>{"Save changes to x?||Save|Cancel|Don't Save"}));
    sysalert_script_push(1);
    EXPECT_EQ(wind_advise(nullptr, "again"), 3);
    // Nothing is pushed for the two explain calls, which return 0. The drain after them leaves the
    // list empty.
    EXPECT_EQ(advise_explain(nullptr, "x", "a", "b", "c"), 0);
    EXPECT_EQ(wind_advise_explain(nullptr, nullptr, "x", "a", "b", "c"), 0);
    asked();
    EXPECT_TRUE(asked().empty());

    // The platform alert's codes.
    EXPECT_EQ(cocoa_utils_advise(nullptr, "lone", nullptr, "OK", nullptr, nullptr), 1);
    sysalert_script_push(2);
    EXPECT_EQ(cocoa_utils_advise(nullptr, "three", "why", "a", "b", "c"), 2);
    t_object view = {};
    sysalert_script_push(2);
    EXPECT_EQ(cocoa_utils_advise(&view, "three", "why", "a", "b", "c"), 2);
    sysalert_script_push(2);
    // An empty third label with index 2 gives 3, and a dismissal pushed as -1 gives 2.
    EXPECT_EQ(cocoa_utils_advise(nullptr, "empty third", nullptr, "a", "b", ""), 3);
    sysalert_script_push(-1);
    EXPECT_EQ(cocoa_utils_advise(nullptr, "dismissed", nullptr, "a", "b", "c"), 2);
    sysalert_script_push(0);
    // The explanation is passed on as given, not used as a format.
    cocoa_utils_advise(nullptr, "m", "50% off %s %d", "OK", nullptr, nullptr);
    std::vector<std::string> a = asked();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back(), "m|50% off %s %d|OK||");
}

TEST_F(AlertTest, TheTextDialog)
{
    // out starts at a marker value, so an unchanged out shows that the cancelled dialog wrote
    // nothing.
    char *out = reinterpret_cast<char *>(0x1);
    sysalert_script_pushtext(nullptr);
    EXPECT_EQ(cocoa_utils_textdialog("Name?", "old", 0, &out), 0);
    EXPECT_EQ(out, reinterpret_cast<char *>(0x1));
    sysalert_script_pushtext("new name");
    // The entered text comes back as a new allocation, freed with sysmem_freeptr.
    EXPECT_EQ(cocoa_utils_textdialog("Name?", "old", 0, &out), 1);
    ASSERT_NE(out, reinterpret_cast<char *>(0x1));
    EXPECT_STREQ(out, "new name");
    sysmem_freeptr(out);
}

// An object whose only outlet leads back to itself: every int it gets it sends on, plus one.
struct Loopback {
    t_object ob;
    t_outlet *out;
    // Keeps the latest int received, so delivery to a second object can be checked.
    t_atom_long last;
};

void loopback_int(Loopback *x, t_atom_long n)
{
    // Records n, then sends n+1 out its outlet. Wired to itself, this recurses until delivery
    // stops on overflow.
    x->last = n;
    outlet_int(x->out, n + 1);
}

TEST_F(AlertTest, StackOverflowWithAnOwnerNamesItAsksAndResumes)
{
    // The class is built once on first use and kept for the whole program.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("noxloopback", nullptr, nullptr, sizeof(Loopback), nullptr, 0);
        class_addmethod(k, M(loopback_int), "int", atomtype_long, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    auto *x = static_cast<Loopback *>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    x->out = static_cast<t_outlet *>(outlet_new(x, "int"));
    // Connects the outlet to its own object, making the loop.
    ASSERT_EQ(outlet_add(x->out, x), 0);
    // Sending 0 recurses until the overflow, which records x as its owner.
    outlet_int(x->out, 0);
    ASSERT_EQ(outlet_lastoverflowowner(), &x->ob);
    // Clears the lines posted during the overflow, so only stackouch's lines are taken.
    nox_test_console_clear();

    // stackouch posts one error naming the object, asks the alert with the loop explanation, and
    // clears the recorded owner.
    stackouch();
    auto lines = nox_test_console_take_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].str(), "error: this object was involved in a stack overflow");
    EXPECT_EQ(lines[0].object, &x->ob);
    EXPECT_EQ(asked(), (std::vector<std::string>{"Stack overflow.|Objects are probably connected in a loop. Choose "
                                                 "Resume to restart the scheduler.|OK||"}));
    EXPECT_EQ(outlet_lastoverflowowner(), nullptr);

    // Delivery runs again: with the loop cut, a message reaches the next object.
    auto *y = static_cast<Loopback *>(object_alloc(c));
    y->out = static_cast<t_outlet *>(outlet_new(y, "int"));
    // Cuts the loop and connects x to y; 7 reaching y shows delivery has resumed.
    outlet_rm(x->out, x);
    ASSERT_EQ(outlet_add(x->out, y), 0);
    outlet_int(x->out, 7);
    EXPECT_EQ(y->last, 7);
    object_free(y);
    object_free(x);
}

TEST_F(AlertTest, StackOverflowWithoutAnOwnerWarnsAndResumes)
{
    // With no owner recorded, the alert has a shorter text.
    stackouch();
    EXPECT_EQ(asked(), (std::vector<std::string>{"Stack overflow. Choose Resume to restart the scheduler||OK||"}));
    // memouch asks an alert. readerror asks none and posts an error naming the file.
    memouch();
    readerror("f.txt");
    EXPECT_EQ(asked(), (std::vector<std::string>{"Out of memory||OK||"}));
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"error: f.txt: read failed"}));
    wind_allclean(); // no window class: nothing
    wind_clean(nullptr);
}

} // namespace

}  // namespace console_test
