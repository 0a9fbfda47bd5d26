// The loader's entry points for files named by the user: dropped files, the Open command, loads by
// name and by search; the "LuxX" type and a load that ends while memory is low. Services of higher
// layers are recording hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/loader.h"
#include "core/files/tests/files_fixture.h"
#include "core/files/tests/loader_testclass.h"
#include "core/kernel/sysmem.h"

namespace
{

// Type codes of the files the loader is asked to open. The recent hook prints them back as text.
constexpr uint32_t T_JSON = NOX_FOURCC('J', 'S', 'O', 'N');
constexpr uint32_t T_TEXT = NOX_FOURCC('T', 'E', 'X', 'T');
constexpr uint32_t T_LUXX = NOX_FOURCC('L', 'u', 'x', 'X');
constexpr uint32_t T_KZC = NOX_FOURCC('k', 'z', '@', 'c');
constexpr uint32_t T_MPRJ = NOX_FOURCC('m', 'P', 'r', 'j');
constexpr uint32_t T_MZIP = NOX_FOURCC('m', 'Z', 'i', 'p');

// What the hooks of higher layers were asked, in order.
std::vector<std::string> g_hooklog;
// Shared hook state. SetUp resets it before every test.
t_object *g_window = nullptr;  // the patcher the window hook answers
bool g_coll_opens = true;      // whether the collective hook succeeds
int g_coll_dummy = 0;

// Records a file handed to this hook; in these tests, the broken patcher file.
void h_opened(const char *name, short path, uint32_t) { g_hooklog.push_back("opened " + std::string(name)); }
void *h_coll(const char *name, short, uint32_t, long show, long argc, t_atom *argv)
{
    g_hooklog.push_back("coll " + std::string(name) + " show " + std::to_string(show) + " args " +
                        testpatcher_atomstext(argc, argv));
    // A non-null answer means the collective opened. A null one makes nameload report -1.
    return g_coll_opens ? &g_coll_dummy : nullptr;
}
void h_project(const char *name, short) { g_hooklog.push_back("project " + std::string(name)); }
void h_unpack(const char *name, short) { g_hooklog.push_back("unpack " + std::string(name)); }
void h_recent(const char *name, short, uint32_t type, long)
{
    // Unpacks the type code high byte first, so a JSON file is logged as "recent <name> JSON".
    char t[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
    g_hooklog.push_back("recent " + std::string(name) + " " + t);
}
void h_jed_open(const char *name, short) { g_hooklog.push_back("editor " + std::string(name)); }
// Answers the same patcher for any name. While it is null, no window is open.
t_object *h_window(const char *) { return g_window; }

// The Open dialog's answer.
std::string g_chosen;
short g_chosenpath = 0;
uint32_t g_chosentype = 0;
std::vector<uint32_t> g_offered;
short h_getfile(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes, short, const char *,
                const char *)
{
    // Records the offered types, treating a negative count as none. An empty choice returns 1 as a
    // cancel and leaves the outputs untouched.
    g_offered.assign(typelist, typelist + (ntypes > 0 ? ntypes : 0));
    if (g_chosen.empty()) return 1; // cancelled
    strcpy(name, g_chosen.c_str());
    *path = g_chosenpath;
    *type = g_chosentype;
    return 0;
}

// Receives the "#N" lines of message text and makes a test patcher for "vpatcher"; sets the
// memory-low flag meanwhile when asked.
short g_memislow_during = 0;
void *hashn_vpatcher(t_object *, t_symbol *, long, t_atom *)
{
    // Sets the memory-low flag while the patcher is being made, to simulate memory running low in
    // the middle of a load.
    if (g_memislow_during) g_nox_memislow = g_memislow_during;
    return object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
}

class LoaderEntryTest : public FilesTest
{
  protected:
    short dir = 0;
    t_object *hashn = nullptr;
    t_object *previous_hashn = nullptr;

    // Bare names resolve to "pat" because it is the default folder. The hooks and the dialog are
    // replaced with the recording ones for every test.
    void SetUp() override
    {
        FilesTest::SetUp();
        testpatcher_install();
        mkdirs("pat");
        dir = folder("pat");
        ASSERT_NE(dir, 0);
        path_setdefault(dir, 0);
        g_hooklog.clear();
        g_window = nullptr;
        g_coll_opens = true;
        g_chosen.clear();
        g_memislow_during = 0;
        t_loader_hooks h = {};
        h.findwindow = h_window;
        h.jed_openfile = h_jed_open;
        h.opened_load = h_opened;
        h.xpcoll_open = h_coll;
        h.project_load = h_project;
        h.project_unpack = h_unpack;
        h.recent_add = h_recent;
        loader_sethooks(&h);
        t_filedialog_hooks d = {};
        d.getfile = h_getfile;
        filedialog_sethooks(&d);

        // The class is created and registered once and then reused by later tests. Only the #N
        // object is made fresh each time.
        static t_noxclass *c = nullptr;
        if (!c) {
            c = class_new("loaderentry_hashn", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(hashn_vpatcher)), "vpatcher",
                            atomtype_gimme, 0);
            class_register(gensym("nobox"), c);
        }
        hashn = static_cast<t_object *>(object_alloc(c));
        // The previous binding of #N is kept so TearDown can restore it after freeing the test's
        // object.
        previous_hashn = gensym("#N")->thing;
        gensym("#N")->thing = hashn;
    }
    void TearDown() override
    {
        // Clears the memory-low flag so a failed case cannot leak into the next test.
        g_nox_memislow = 0;
        gensym("#N")->thing = previous_hashn;
        object_free(hashn);
        loader_sethooks(nullptr);
        filedialog_sethooks(nullptr);
        loadbang_setqueuehooks(nullptr);
        FilesTest::TearDown();
    }
    void patcher(const std::string &name) { write("pat/" + name, "{\"patcher\":{\"boxes\":[]}}"); }
    // A file with no suffix and no recognisable content, of the type recorded for it.
    void typed(const std::string &name, uint32_t type)
    {
        // Bytes with no recognised format and no suffix, so only the recorded type decides how the
        // file is opened.
        write("pat/" + name, std::string("\x01\x02\x03\x04", 4));
        t_fileinfo info = {};
        info.type = type;
        ASSERT_EQ(path_setfileinfo(name.c_str(), dir, &info), 0);
    }
    // The test patchers' messages, loadbang queue calls left out, then the hooks' calls.
    std::vector<std::string> calls()
    {
        std::vector<std::string> v;
        // Lines that start with "queue", "loadbang" or "filename" are left out. The memory-low
        // test checks "filename" directly instead.
        for (const std::string &s : testpatcher_log())
            if (s.rfind("queue", 0) != 0 && s.rfind("loadbang", 0) != 0 && s.rfind("filename", 0) != 0)
                v.push_back(s);
        v.insert(v.end(), g_hooklog.begin(), g_hooklog.end());
        // Both logs are cleared so that each call reports only what happened since the previous
        // one.
        testpatcher_log().clear();
        g_hooklog.clear();
        return v;
    }
    void free_made()
    {
        for (const TestPatcherMade &m : testpatcher_made()) object_free(m.object);
        testpatcher_made().clear();
    }
};

// The arguments of a document opened at top level: ten placeholders, #0 to #9.
const std::string kHashes = "#0 #1 #2 #3 #4 #5 #6 #7 #8 #9";

TEST_F(LoaderEntryTest, DroppedFilesGoWhereTheirTypeSays)
{
    patcher("doc.noxpat");
    write("pat/broken.noxpat", "{\"patcher\":");
    write("pat/coll.kzf", "kz@c and then some bytes");
    typed("proj", T_MPRJ);
    typed("zipped", T_MZIP);
    struct Case {
        const char *name;
        long result;
        long made; // test patchers made
        std::vector<std::string> calls;
    } cases[] = {
        {"doc.noxpat", 1, 1, {"vis", "recent doc.noxpat JSON"}},
        {"broken.noxpat", 1, 0, {"opened broken.noxpat"}},
        {"coll.kzf", 1, 0, {"coll coll.kzf show 1 args " + kHashes, "recent coll.kzf kz@c"}},
        {"proj", 1, 0, {"project proj", "recent proj mPrj"}},
        {"zipped", 1, 0, {"unpack zipped"}},
        {"absent.noxpat", 0, 0, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(dropload(k.name, dir), k.result);
        EXPECT_EQ(calls(), k.calls);
        ASSERT_EQ((long)testpatcher_made().size(), k.made);
        if (k.made) {
            EXPECT_EQ(testpatcher_made()[0].arguments, kHashes); // opened as a document
        }
        free_made();
        nox_test_console_clear();
    }
    // After every case the load counters are back at 0, including after failures.
    EXPECT_EQ(g_loader_inlowload, 0);
    EXPECT_EQ(g_jpatcher_loaddepth, 0);
}

TEST_F(LoaderEntryTest, OpenCommandLoadsTheChosenFileAndRemembersIt)
{
    patcher("doc.noxpat");
    write("pat/coll.kzf", "kz@c and then some bytes");
    typed("proj", T_MPRJ);
    typed("zipped", T_MZIP);
    struct Case {
        const char *chosen; // empty: cancelled
        uint32_t reported;  // the type the dialog reports
        long made;
        std::vector<std::string> calls;
    } cases[] = {
        {"doc.noxpat", T_JSON, 1, {"vis", "recent doc.noxpat JSON"}},
        // The document is read by its own type even when the dialog reports another.
        {"doc.noxpat", T_TEXT, 1, {"vis", "recent doc.noxpat JSON"}},
        {"coll.kzf", T_KZC, 0, {"coll coll.kzf show 1 args ", "recent coll.kzf kz@c"}},
        {"proj", T_MPRJ, 0, {"project proj", "recent proj mPrj"}},
        {"zipped", T_MZIP, 0, {"unpack zipped", "recent zipped mZip"}},
        {"", 0, 0, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.chosen) + " " + std::to_string(k.reported));
        g_chosen = k.chosen;
        g_chosenpath = dir;
        g_chosentype = k.reported;
        menuload();
        EXPECT_EQ(calls(), k.calls);
        EXPECT_EQ((long)testpatcher_made().size(), k.made);
        free_made();
        nox_test_console_clear();
    }
    // The dialog offers patchers and collectives.
    uint32_t expected[TYPELIST_MAX];
    short n = 0;
    // The expected list comes from typelist_make, so the dialog's list must match it entry for
    // entry.
    typelist_make(expected, TYPELIST_PATCHERS | TYPELIST_COLLECTIVES, &n);
    EXPECT_EQ(g_offered, std::vector<uint32_t>(expected, expected + n));
}

TEST_F(LoaderEntryTest, NameloadFindsTheFileAndShowsIt)
{
    patcher("doc.noxpat");
    patcher("guide.noxhelp");
    write("pat/coll.kzf", "kz@c and then some bytes");
    t_atom av[2];
    atom_setlong(av, 7);
    atom_setsym(av + 1, gensym("eight"));
    struct Case {
        const char *name;
        long show;
        bool collective_opens;
        bool made;
        t_noxerr err;
        std::vector<std::string> calls;
    } cases[] = {
        {"doc", 1, true, true, 0, {"vis"}},
        {"doc", 0, true, true, 0, {}},
        {"guide.noxhelp", 1, true, true, 0, {"vis"}},
        {"coll", 1, true, false, 0, {"coll coll.kzf show 1 args 7 eight"}},
        {"coll", 1, false, false, -1, {"coll coll.kzf show 1 args 7 eight"}},
        {"nowhere", 1, true, false, -1, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.name) + " show " + std::to_string(k.show));
        g_coll_opens = k.collective_opens;
        // Pre-filled with 99 so every case must write the error.
        t_noxerr err = 99;
        void *x = nameload(k.name, 2, av, k.show, &err);
        EXPECT_EQ(x != nullptr, k.made);
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(calls(), k.calls);
        if (k.made) {
            ASSERT_EQ(testpatcher_made().size(), 1u);
            // Loaded as a nested file: a fresh $0, then the arguments.
            const std::string &args = testpatcher_made()[0].arguments;
            // After the fresh $0 come the two given arguments, padded with seven zeros to nine: 2
            // + 7 = 9.
            EXPECT_EQ(args.substr(args.find(' ')), " 7 eight 0 0 0 0 0 0 0");
        }
        free_made();
        nox_test_console_clear();
    }

    // Types that are no patcher or collective make nothing.
    for (uint32_t type : {T_LUXX, T_MPRJ, uint32_t(0)}) {
        t_noxerr err = 99;
        // LuxX, a project type and type 0 all give null with -1 through this call.
        EXPECT_EQ(nameload_unique_internal("doc.noxpat", dir, type, 0, nullptr, 1, 0, &err), nullptr);
        EXPECT_EQ(err, -1);
    }
    EXPECT_TRUE(testpatcher_made().empty());
}

TEST_F(LoaderEntryTest, UniqueLoadsAnswerTheOpenWindow)
{
    patcher("doc.noxpat");
    // The open window is itself a test patcher. The lists are cleared so it does not count as
    // something loaded.
    g_window = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    testpatcher_made().clear();
    testpatcher_log().clear();
    t_noxerr err = 99;
    // Showing brings the open window to the front; with show 0 (907) it is returned with no
    // message.
    EXPECT_EQ(nameload_unique("doc", 0, nullptr, 1, 1, &err), g_window);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(calls(), std::vector<std::string>{"front"});
    EXPECT_EQ(nameload_unique("doc", 0, nullptr, 0, 1, &err), g_window);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(stringload_unique("doc", 1), g_window);
    EXPECT_EQ(calls(), std::vector<std::string>{"vis"});
    EXPECT_EQ(stringload_path_unique("doc.noxpat", dir, 1), g_window);
    EXPECT_EQ(calls(), std::vector<std::string>{"vis"});
    EXPECT_TRUE(testpatcher_made().empty()); // nothing was loaded
    object_free(g_window);
    g_window = nullptr;
}

TEST_F(LoaderEntryTest, StringloadSearchesAndOpensADocument)
{
    patcher("doc.noxpat");
    void *x = stringload("doc");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"vis"});
    ASSERT_EQ(testpatcher_made().size(), 1u);
    EXPECT_EQ(testpatcher_made()[0].arguments, kHashes);
    free_made();

    x = stringload_path_unique("doc.noxpat", dir, 0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"vis"});
    free_made();

    EXPECT_EQ(stringload("nothing_by_this_name"), nullptr);
    // A failed search prints exactly one console line naming the file.
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: nothing_by_this_name: can't find file"});
    EXPECT_TRUE(testpatcher_made().empty());
}

TEST_F(LoaderEntryTest, MessageTextTypesAndTheTextEditor)
{
    const std::string patcher_text = "#N vpatcher 10 10 200 200;\n";
    const std::string words = "just some words;\n";
    struct Case {
        uint32_t type;
        const char *name;
        std::string content;
        long openother;
        bool made;
        std::vector<std::string> calls;
    } cases[] = {
        {T_LUXX, "gen.lux", patcher_text, 1, true, {}},
        {T_LUXX, "words.lux", words, 1, false, {"editor words.lux"}},
        {T_LUXX, "words.lux", words, 0, false, {}},
        {T_TEXT, "words.txt", words, 1, false, {"editor words.txt"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.openother));
        write(std::string("pat/") + k.name, k.content);
        void *x = lowload_type(k.name, dir, k.type, 0, nullptr, k.openother);
        EXPECT_EQ(x != nullptr, k.made);
        EXPECT_EQ(calls(), k.calls);
        EXPECT_EQ(g_loader_inlowload, 0);
        free_made();
    }
}

TEST_F(LoaderEntryTest, LoadEndingWhileMemoryIsLowIsThrownAway)
{
    patcher("doc.noxpat");
    write("pat/old.txt", "#N vpatcher 10 10 200 200;\n");
    struct Case {
        const char *name;
        uint32_t type;
        short before;  // the flag when the load starts
        short during;  // set by the patcher's maker meanwhile
        bool kept;
        std::vector<std::string> lines;
    } cases[] = {
        {"doc.noxpat", T_JSON, 1, 0, false, {"error: doc.noxpat: can't load, out of memory"}},
        {"doc.noxpat", T_JSON, 2, 0, false, {}},
        // Message text clears the flag before it is evaluated: only what happens meanwhile counts.
        {"old.txt", T_TEXT, 1, 0, true, {}},
        {"old.txt", T_TEXT, 0, 1, false, {"error: old.txt: can't load, out of memory"}},
        {"old.txt", T_TEXT, 0, 3, false, {}},
    };
    // Flag 1 throws the load away with a console line. The other nonzero values tried (2 and 3)
    // throw it away silently.
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.before) + "/" + std::to_string(k.during));
        nox_test_console_clear();
        // The freed count is taken before the load so that only this case's frees are compared.
        long freed = testpatcher_freed();
        g_nox_memislow = k.before;
        g_memislow_during = k.during;
        void *x = lowload_type(k.name, dir, k.type, 0, nullptr, 0);
        // Both flags are cleared before checking, so a failed expectation cannot leave them set.
        g_memislow_during = 0;
        g_nox_memislow = 0;
        EXPECT_EQ(x != nullptr, k.kept);
        EXPECT_EQ(testpatcher_made().size(), 1u); // made, then freed when thrown away
        EXPECT_EQ(testpatcher_freed() - freed, k.kept ? 0 : 1);
        EXPECT_EQ(nox_test_console_take(), k.lines);
        // No "filename" for a patcher thrown away; the loader is at rest.
        bool told = false;
        for (const std::string &s : testpatcher_log()) told |= s.rfind("filename", 0) == 0;
        EXPECT_EQ(told, k.kept);
        EXPECT_EQ(g_loader_inlowload, 0);
        EXPECT_EQ(g_jpatcher_loaddepth, 0);
        testpatcher_log().clear();
        // Only a kept patcher is freed here. A discarded one was already freed by the loader, as
        // the freed count shows.
        if (x) object_free(x);
        testpatcher_made().clear();
    }
    // A nested load while memory is low does not start.
    g_nox_memislow = 1;
    EXPECT_EQ(intload_type("doc.noxpat", dir, T_JSON, nullptr, 0, nullptr, 0), nullptr);
    g_nox_memislow = 0;
    EXPECT_TRUE(testpatcher_made().empty());
}

} // namespace
