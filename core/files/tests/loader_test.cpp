// The loader: patcher files by type, the parse cache, the recursion guard, argument padding and
// the loadbang of an outermost load, with a stand-in patcher class.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/files/loader.h"
#include "core/files/searchpath.h"
#include "core/files/tests/files_fixture.h"
#include "core/files/tests/loader_testclass.h"
#include "core/formats/jsonreader.h"
#include "core/kernel/sysmem.h"

namespace
{

// Fixture for the loader tests: each test gets a "pat" folder as the default path and the
// recording jpatcher class with its loadbang queue hooks. TearDown removes those hooks before the
// base fixture tears down.
class LoaderTest : public FilesTest
{
  protected:
    // Path id of the "pat" folder. SetUp asserts it is nonzero before any test uses it.
    short dir = 0;

    void SetUp() override
    {
        FilesTest::SetUp();
        // Registers the recording class and empties its made list, log and onmade callback, so
        // each test sees only its own records.
        testpatcher_install();
        mkdirs("pat");
        dir = folder("pat");
        ASSERT_NE(dir, 0);
        // Makes "pat" the default path. Names listed under "testload" are located by name alone in
        // testpatcher_new, so they are found here.
        path_setdefault(dir, 0);
    }
    void TearDown() override
    {
        loadbang_setqueuehooks(nullptr);
        FilesTest::TearDown();
    }
    // Writes a minimal patcher with no boxes. The loads argument is a comma-joined list of already
    // quoted names. For example, "\"a.noxpat\"" gives
    // {"patcher":{"boxes":[],"testload":["a.noxpat"]}}, and an empty string leaves out the
    // "testload" key.
    void patcher(const std::string &name, const std::string &loads = "")
    {
        std::string body = "{\"patcher\":{\"boxes\":[]";
        if (!loads.empty()) body += ",\"testload\":[" + loads + "]";
        write("pat/" + name, body + "}}");
    }
    static long count(const std::vector<std::string> &v, const std::string &s)
    {
        return std::count(v.begin(), v.end(), s);
    }
};

// argpad puts the current $0 counter in slot 0 and advances it: 1000 on the first call, 1001 on
// the second. It copies at most nine arguments into slots 1 to 9 and zero-fills the rest, so
// twelve inputs keep only 100 to 108. crosshatch overwrites all ten slots with the placeholders #0
// to #9.
TEST_F(LoaderTest, ArgpadAndCrosshatch)
{
    g_nox_dollzerocount = 1000;
    t_atom in[12], out[10];
    for (int i = 0; i < 12; i++) atom_setlong(in + i, 100 + i);
    argpad(2, in, out);
    EXPECT_EQ(testpatcher_atomstext(10, out), "1000 100 101 0 0 0 0 0 0 0");
    argpad(12, in, out);
    EXPECT_EQ(testpatcher_atomstext(10, out), "1001 100 101 102 103 104 105 106 107 108");
    crosshatch(out);
    EXPECT_EQ(testpatcher_atomstext(10, out), "#0 #1 #2 #3 #4 #5 #6 #7 #8 #9");
}

// A document opened by name is built at load depth 1 with placeholder arguments, its filename and
// folder, and the "box" name space. The depth and in-lowload flags are back to 0 after the load.
// The queue is cleared before and after, with exactly one loadbang in between.
TEST_F(LoaderTest, DocumentOpenedAsFile)
{
    patcher("doc.noxpat");
    void *p = fileload("doc.noxpat", dir);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(testpatcher_made().size(), 1u);
    const TestPatcherMade &m = testpatcher_made()[0];
    EXPECT_EQ(m.arguments, "#0 #1 #2 #3 #4 #5 #6 #7 #8 #9");
    EXPECT_TRUE(m.hasfilename);
    EXPECT_EQ(m.filename, "doc.noxpat");
    EXPECT_EQ(m.vol, dir);
    EXPECT_EQ(m.name_space, "box");
    EXPECT_EQ(m.loaddepth, 1);
    EXPECT_EQ(g_jpatcher_loaddepth, 0);
    EXPECT_EQ(g_loader_inlowload, 0);
    EXPECT_EQ(testpatcher_log(),
              (std::vector<std::string>{"queue clear", "filename doc.noxpat " + std::to_string(dir) + " 0",
                                        "loadbang patcher 8/1025", "queue clear"}));
    object_free(p);
}

// Twenty references to one abstraction give 21 patchers: the outer one at index 0, then each
// instance at depth 2. The instances draw consecutive $0 values starting at 1000, with the
// remaining argument slots zero-padded. The whole outermost load still gets one loadbang and two
// queue clears.
TEST_F(LoaderTest, AbstractionUsedTwentyTimesIsParsedOnce)
{
    std::string loads;
    for (int i = 0; i < 20; i++) loads += std::string(i ? "," : "") + "\"abs.noxpat\"";
    patcher("outer.noxpat", loads);
    patcher("abs.noxpat");
    g_nox_dollzerocount = 1000;
    // Once the first instance is made the file on disk is broken: a second parse would fail, so
    // twenty instances prove that it was parsed once.
    testpatcher_onmade() = [this] {
        // Fires right after the first abstraction instance is recorded, which is made entry two.
        // From then on, the file on disk no longer parses.
        if (testpatcher_made().size() == 2) write("pat/abs.noxpat", "not json");
    };
    void *p = fileload("outer.noxpat", dir);
    testpatcher_onmade() = nullptr;
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(testpatcher_made().size(), 21u);
    for (int i = 0; i < 20; i++) {
        const TestPatcherMade &m = testpatcher_made()[i + 1];
        EXPECT_EQ(m.arguments, std::to_string(1000 + i) + " 0 0 0 0 0 0 0 0 0");
        EXPECT_EQ(m.loaddepth, 2);
    }
    auto log = testpatcher_log();
    EXPECT_EQ(count(log, "loadbang patcher 8/1025"), 1);
    EXPECT_EQ(count(log, "queue clear"), 2);
    EXPECT_EQ(log.front(), "queue clear");
    object_free(p);
}

// The nested reference of foo.noxpat to itself is refused with two console errors. The outer load
// still completes with its one loadbang.
TEST_F(LoaderTest, SelfIncludingPatcherIsRefusedAndOuterLoadFinishes)
{
    patcher("foo.noxpat", "\"foo.noxpat\"");
    nox_test_console_clear();
    void *p = fileload("foo.noxpat", dir);
    ASSERT_NE(p, nullptr);
    auto lines = nox_test_console_take();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "error: patcher attempting to load itself: foo.noxpat",
                         "error: perhaps you have mistakenly named a patcher file the same name as an object it "
                         "contains. this is not permitted."}));
    EXPECT_EQ(testpatcher_made().size(), 1u);
    EXPECT_EQ(count(testpatcher_log(), "loadbang patcher 8/1025"), 1);
    object_free(p);
    // The list is empty again: the same file loads once more.
    testpatcher_made().clear();
    // Rewrites foo.noxpat without the self reference, so the second load has no nested load.
    patcher("foo.noxpat");
    p = fileload("foo.noxpat", dir);
    EXPECT_NE(p, nullptr);
    object_free(p);
}

// A ".noxpat" name opened with the TEXT type is still built as a patcher.
TEST_F(LoaderTest, TextTypeDispatch)
{
    patcher("t.noxpat");
    void *p = lowload_type("t.noxpat", dir, NOX_FOURCC('T', 'E', 'X', 'T'), 0, nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(testpatcher_made().size(), 1u);
    object_free(p);

    // An ".xml" text file: the global receiver is asked to show it, nothing else is made.
    static std::string shown;
    // Static so the class is created and registered once across repeated runs of this test.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("loader_noxstandin", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(+[](t_object *, t_symbol *s) {
                            // Records the symbol passed with "showdoc". The test expects it to be
                            // the full path under the fixture root.
                            shown = s->name;
                        })),
                        "showdoc", atomtype_sym, 0);
        class_register(gensym("nobox"), c);
    }
    auto *nox = static_cast<t_object *>(object_alloc(c));
    // The "nox" binding is swapped in only around the load and then restored, so other tests see
    // the previous receiver.
    t_object *previous = gensym("nox")->thing;
    gensym("nox")->thing = nox;
    write("pat/ref.xml", "<doc>hello</doc>\n");
    testpatcher_made().clear();
    p = lowload_type("ref.xml", dir, NOX_FOURCC('T', 'E', 'X', 'T'), 0, nullptr, 1);
    gensym("nox")->thing = previous;
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(shown, root + "/pat/ref.xml");
    EXPECT_TRUE(testpatcher_made().empty());
    object_free(nox);

    // Unknown types give null and touch nothing.
    testpatcher_log().clear();
    // An unknown type code returns null before any queue hook or patcher method is reached, so the
    // log stays empty.
    EXPECT_EQ(lowload_type("t.noxpat", dir, NOX_FOURCC('A', 'B', 'C', 'D'), 0, nullptr, 0), nullptr);
    EXPECT_TRUE(testpatcher_log().empty());
}

// Path 0 leaves "filename" out of the dictionary the patcher is made from.
TEST_F(LoaderTest, PathZeroGivesNoFilename)
{
    patcher("z.noxpat");
    std::string text = read("pat/z.noxpat");
    t_object *p = jpatcher_load_frombuffer("z.noxpat", 0, text.c_str(), (long)text.size(), 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(testpatcher_made()[0].hasfilename);
    object_free(p);
    p = jpatcher_load_frombuffer(nullptr, 0, nullptr, 0, 0, nullptr);
    ASSERT_NE(p, nullptr); // an empty patcher
    object_free(p);
}

// Bytes of the small-block heap handed out and not given back.
long long small_heap_bytes_held()
{
    t_memoryheap *h = s_util_heap_nox_mem;
    // Relaxed atomic reads of the two running totals. Their difference is what is still
    // outstanding. With no heap the result is 0.
    return h ? (long long)__atomic_load_n(&h->mh_bytesgot, __ATOMIC_RELAXED) -
                   (long long)__atomic_load_n(&h->mh_bytesfreed, __ATOMIC_RELAXED)
             : 0;
}

TEST_F(LoaderTest, LoadingFromTextKeepsNoMemory)
{
    // Each load reads its text with a JSON reader of its own; a load that made no patcher (the
    // text does not parse) must give its reader back as well as one that did.
    ASSERT_NE(s_util_heap_nox_mem, nullptr);
    patcher("m.noxpat");
    const std::string good = read("pat/m.noxpat");
    const std::string broken = "{\"patcher\": [1, 2";
    // Each round does one successful load, which is freed, and one failing load. The failing
    // load's console errors are discarded.
    auto load_both = [&] {
        t_object *p = jpatcher_load_frombuffer("m.noxpat", dir, good.c_str(), (long)good.size(), 0, nullptr);
        ASSERT_NE(p, nullptr);
        object_free(p);
        EXPECT_EQ(jpatcher_load_frombuffer("m.noxpat", dir, broken.c_str(), (long)broken.size(), 0, nullptr),
                  nullptr);
        nox_test_console_clear();
    };
    load_both(); // first loads make what every later one shares (symbols, the class)
    const long long before = small_heap_bytes_held();
    constexpr int loads = 64;
    for (int i = 0; i < loads; i++)
        load_both();
    // Growth is measured over 64 rounds, which is 128 loads. This is compared against the size of
    // a single reader.
    const long long grown = small_heap_bytes_held() - before;
    // A reader kept by each load would hold 2 x 64 x its size; a few bytes of one-time growth are
    // allowed.
    EXPECT_LT(grown, (long long)sizeof(t_jsonreader)) << grown / loads << " bytes a load";
}

// Each row runs a JSON load that fails. A file that is absent gives one "can't load patcher" line
// naming the open error. A file without a "patcher" key gives its own single line.
TEST_F(LoaderTest, FailureTable)
{
    write("pat/broken.noxpat", "{\"patcher\": [1, 2");
    write("pat/nopatcher.noxpat", "{\"other\":{}}");
    struct Row {
        const char *file;
        std::vector<std::string> lines;
    } rows[] = {
        {"absent.noxpat", {}},
        {"nopatcher.noxpat", {"error: patcher file nopatcher.noxpat missing patcher!"}},
    };
    for (const Row &r : rows) {
        nox_test_console_clear();
        testpatcher_log().clear();
        EXPECT_EQ(fileload_type(r.file, dir, NOX_FOURCC('J', 'S', 'O', 'N')), nullptr) << r.file;
        auto lines = nox_test_console_take();
        if (r.lines.empty()) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("error: can't load patcher: error ", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("opening absent.noxpat"), std::string::npos);
        } else {
            EXPECT_EQ(lines, r.lines);
        }
        // A failed load must still unwind the depth counter and the in-lowload flag to 0.
        EXPECT_EQ(g_jpatcher_loaddepth, 0);
        EXPECT_EQ(g_loader_inlowload, 0);
        // The failed load was outermost: its post-load still ran.
        EXPECT_EQ(testpatcher_log(), (std::vector<std::string>{"queue clear", "queue clear"}));
    }
    nox_test_console_clear();
    // Text that does not parse gives two console lines, and the first names the parse failure.
    EXPECT_EQ(fileload_type("broken.noxpat", dir, NOX_FOURCC('J', 'S', 'O', 'N')), nullptr);
    auto lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "error: error parsing patcher file broken.noxpat");

    // After a failed open the next load is outermost again and reads the file afresh.
    patcher("absent.noxpat");
    testpatcher_log().clear();
    void *p = fileload("absent.noxpat", dir);
    ASSERT_NE(p, nullptr);
    // Depth 1 again shows the earlier failures left no nesting behind.
    EXPECT_EQ(testpatcher_made().back().loaddepth, 1);
    EXPECT_EQ(count(testpatcher_log(), "loadbang patcher 8/1025"), 1);
    object_free(p);
}

// A failed open through jpatcher_load must restore the depth. It must also leave no cached
// dictionary for the next load of another file.
TEST_F(LoaderTest, FailedOpenInsideJpatcherLoadRestoresDepthAndCache)
{
    EXPECT_EQ(jpatcher_load("absent.noxpat", dir, 0, nullptr), nullptr);
    EXPECT_EQ(g_jpatcher_loaddepth, 0);
    patcher("later.noxpat");
    t_object *p = jpatcher_load("later.noxpat", dir, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(testpatcher_made().back().loaddepth, 1);
    object_free(p);
    // A cache left over from the failed load would hand out the old dictionary.
    write("pat/later.noxpat", "{\"nothing\":{}}");
    nox_test_console_clear();
    // The rewritten file has no "patcher" key. The load fails only if the text is read afresh.
    EXPECT_EQ(jpatcher_load("later.noxpat", dir, 0, nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("missing patcher!"));
}

// Each loadbang_suspend returns the new nesting count. While suspended, the load produces neither
// a direct loadbang nor a dequeue.
TEST_F(LoaderTest, SuspendedLoadbangs)
{
    patcher("s.noxpat");
    EXPECT_EQ(loadbang_suspend(), 1);
    EXPECT_EQ(loadbang_suspend(), 2);
    void *p = fileload("s.noxpat", dir);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(count(testpatcher_log(), "loadbang patcher 8/1025"), 0);
    EXPECT_EQ(count(testpatcher_log(), "queue dequeue"), 0);
    loadbang_resume();
    EXPECT_EQ(count(testpatcher_log(), "queue dequeue"), 0);
    loadbang_resume();
    // The queue is dequeued only when the second resume brings the count back to zero.
    EXPECT_EQ(count(testpatcher_log(), "queue dequeue"), 1);
    EXPECT_EQ(testpatcher_log().front(), "queue clear"); // the first suspension cleared it
    loadbang_resume(); // unbalanced: ignored
    EXPECT_EQ(count(testpatcher_log(), "queue dequeue"), 1);
    object_free(p);
}

TEST_F(LoaderTest, StartupFileBindsSlashesToNox)
{
    patcher("start.noxpat");
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("loader_noxstandin2", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), c);
    }
    auto *nox = static_cast<t_object *>(object_alloc(c));
    t_object *previous = gensym("nox")->thing;
    t_object *slashes = gensym("//")->thing;
    gensym("nox")->thing = nox;
    // startupfile returns 1 when the file loads and 0 when it cannot be found. The "//" binding is
    // the same before and after the call. The loaded patcher receives "front" as its last message.
    EXPECT_EQ(startupfile("start.noxpat", dir, NOX_FOURCC('J', 'S', 'O', 'N')), 1);
    EXPECT_EQ(gensym("//")->thing, slashes);
    EXPECT_EQ(testpatcher_log().back(), "front");
    EXPECT_EQ(startupfile("none.noxpat", dir, NOX_FOURCC('J', 'S', 'O', 'N')), 0);
    gensym("nox")->thing = previous;
    object_free(nox);
    // startupfile returns only a flag, so the patcher is freed through the object kept in its made
    // record.
    object_free(testpatcher_made()[0].object);
}

} // namespace

namespace
{

// Receives the messages of "#N" lines in message text and makes a test patcher for "vpatcher".
void *hashn_vpatcher(t_object *, t_symbol *, long, t_atom *)
{
    return object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
}

// Binds "#N" to an object that answers "vpatcher" by making a recording patcher. This lets
// message-text files build something. The previous binding is restored in TearDown before the
// object is freed.
class MessageTextLoaderTest : public LoaderTest
{
  protected:
    t_object *hashn = nullptr;
    t_object *previous = nullptr;

    void SetUp() override
    {
        LoaderTest::SetUp();
        static t_noxclass *c = nullptr;
        if (!c) {
            c = class_new("loader_hashn", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(hashn_vpatcher)), "vpatcher",
                            atomtype_gimme, 0);
            class_register(gensym("nobox"), c);
        }
        hashn = static_cast<t_object *>(object_alloc(c));
        previous = gensym("#N")->thing;
        gensym("#N")->thing = hashn;
    }
    void TearDown() override
    {
        gensym("#N")->thing = previous;
        object_free(hashn);
        LoaderTest::TearDown();
    }
};

// A TEXT file of "#N" messages goes through the same steps as a JSON document. The log shows a
// queue clear, the filename message with format 0, one loadbang and a closing clear.
TEST_F(MessageTextLoaderTest, TextFileLoadsThroughTheMessageBuffer)
{
    write("pat/old.txt", "#N vpatcher 10 10 200 200;\n");
    void *p = fileload_type("old.txt", dir, NOX_FOURCC('T', 'E', 'X', 'T'));
    ASSERT_NE(p, nullptr);
    auto log = testpatcher_log();
    EXPECT_EQ(log, (std::vector<std::string>{"queue clear", "filename old.txt " + std::to_string(dir) + " 0",
                                             "loadbang patcher 8/1025", "queue clear"}));
    object_free(p);

    // Text that holds no patcher gives null and nothing is made.
    write("pat/notes.txt", "just some words;\n");
    testpatcher_made().clear();
    // Text whose messages make no patcher returns null and records nothing.
    EXPECT_EQ(fileload_type("notes.txt", dir, NOX_FOURCC('T', 'E', 'X', 'T')), nullptr);
    EXPECT_TRUE(testpatcher_made().empty());
}

// memload_type loads from a handle. The length excludes the string's terminating NUL. A load with
// no folder sends "filename" with path 0 and format 1.
TEST_F(MessageTextLoaderTest, MemoryLoads)
{
    const char text[] = "#N vpatcher 10 10 200 200;";
    t_handle h = sysmem_newhandle(sizeof(text) - 1);
    memcpy(*h, text, sizeof(text) - 1);
    void *p = memload_type(h, sizeof(text) - 1, "mem.txt", NOX_FOURCC('T', 'E', 'X', 'T'), 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(testpatcher_log().back(), "filename mem.txt 0 1");
    object_free(p);
    EXPECT_EQ(memload_type(h, sizeof(text) - 1, "mem.txt", NOX_FOURCC('A', 'B', 'C', 'D'), 0, nullptr), nullptr);
    sysmem_freehandle(h);

    // Old binary in memory: a bad header is refused by the fast loader.
    t_handle b = sysmem_newhandle(4);
    memset(*b, 0x7f, 4);
    nox_test_console_clear();
    // Four bytes of 0x7f are not a valid header for the fast loader.
    EXPECT_EQ(memload_type(b, 4, "bad.noxb", NOX_FOURCC('n', 'o', 'x', 'b'), 0, nullptr), nullptr);
    testpatcher_log().clear();
    // memload still runs the queue around the refused load: a clear and then a dequeue, with no
    // loadbang. The in-lowload flag is reset afterwards.
    EXPECT_EQ(memload(b, 4, 0, nullptr), nullptr);
    EXPECT_EQ(testpatcher_log(), (std::vector<std::string>{"queue clear", "queue dequeue"}));
    EXPECT_EQ(g_loader_inlowload, 0);
    sysmem_freehandle(b);
}

} // namespace

namespace
{

// Each text parses as JSON but has no "patcher" dictionary. Each must give null, at least one
// "error: " line, and no made patcher.
TEST_F(LoaderTest, JsonWithoutAPatcherDictionary)
{
    // Top-level arrays and a "patcher" that is not a dictionary are refused, not misread.
    const char *texts[] = {"[\"a\", 1]", "{\"patcher\": [1, 2]}", "{\"patcher\": \"x\"}", "17"};
    for (const char *t : texts) {
        nox_test_console_clear();
        EXPECT_EQ(jpatcher_load_frombuffer("odd.noxpat", 0, t, (long)strlen(t), 0, nullptr), nullptr) << t;
        auto lines = nox_test_console_take();
        ASSERT_FALSE(lines.empty()) << t;
        EXPECT_EQ(lines[0].rfind("error: ", 0), 0u) << lines[0];
    }
    EXPECT_TRUE(testpatcher_made().empty());
}

} // namespace
