// Support information and diagnostics of nox: the copy to the clipboard through a recording
// clipboard class, the debug flag (which must not stop a process run without a debugger), the
// probes that post, the text dialog through the scripted responder, and the allocator benchmark's
// log lines now and from the scheduler.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/scheduler.h"
#include "core/shell/nox.h"
#include "core/shell/nox_support.h"
#include "core/shell/post.h"
#include "system/sysalert.h"
#include "system/systime.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"
#include "tests/support/tick_loop.h"

namespace nox_support_test {

using nox_test::L;
using nox_test::M;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

void send(const char *sel, std::vector<t_atom> atoms = {})
{
    typedmess(nox_get(), S(sel), static_cast<long>(atoms.size()), atoms.data());
}

// ---- a recording clipboard: each copy as "key=value" texts in key order -----------------------------

std::vector<std::vector<std::string>> g_copies;
long g_clipboards_alive = 0;

std::string value_text(t_dictionary *d, t_symbol *key)
{
    t_atom a;
    if (dictionary_getatom(d, key, &a) != NOX_ERR_NONE)
        return "?";
    switch (a.type) {
    case atomtype_long: return std::to_string(a.value.w_long);
    case atomtype_float: return std::to_string(a.value.w_float);
    case atomtype_sym: return a.value.w_sym->name;
    default: break;
    }
    const char *text = nullptr;
    if (dictionary_getstring(d, key, &text) == NOX_ERR_NONE && text)
        return text;
    return "?";
}

void *clip_fromdictionary(t_object *, t_dictionary *d)
{
    long n = 0;
    t_symbol **keys = nullptr;
    std::vector<std::string> copy;
    if (dictionary_getkeys_ordered(d, &n, &keys) == NOX_ERR_NONE) {
        for (long i = 0; i < n; i++) copy.push_back(std::string(keys[i]->name) + "=" + value_text(d, keys[i]));
        sysmem_freeptr(keys);
    }
    g_copies.push_back(copy);
    return nullptr;
}

void *clip_new(void)
{
    // Looked up at each making: the class lives for one test.
    auto *x = static_cast<t_object *>(object_alloc(class_getifloaded(S("nobox"), S("clipboard"))));
    if (x)
        g_clipboards_alive++;
    return x;
}

void clip_free(t_object *) { g_clipboards_alive--; }

// The clipboard class of one test (other tests of this program register their own "clipboard").
nox_test::TestClass register_clipboard()
{
    nox_test::TestClass c =
        nox_test::test_class(class_new("clipboard", M(clip_new), M(clip_free), sizeof(t_object), nullptr, 0));
    class_addmethod(c.get(), M(clip_fromdictionary), "fromdictionary", atomtype_private, 0);
    if (class_register(S("nobox"), c.get()) != NOX_ERR_NONE)
        ADD_FAILURE() << "a \"clipboard\" class was left registered";
    return c;
}

// ---- the system log ------------------------------------------------------------------------------------

std::mutex g_loglock;
std::vector<std::string> g_log;
void record_log(const char *text)
{
    std::lock_guard<std::mutex> g(g_loglock);
    g_log.push_back(text);
}

class NoxSupportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
    }
};

TEST_F(NoxSupportTest, CopiesKeepTheTenKeysInOrderWithLiveValues)
{
    nox_test::TestClass clipboard = register_clipboard();
    g_copies.clear();
    send("copysupportinfotoclipboard");
    send("seteventinterval", {L(5)});
    send("copysupportinfotoclipboard");
    send("seteventinterval", {L(2)});
    ASSERT_EQ(g_copies.size(), 2u);
    EXPECT_EQ(g_clipboards_alive, 0);
    auto keys = [](const std::vector<std::string> &copy) {
        std::vector<std::string> k;
        for (const std::string &e : copy) k.push_back(e.substr(0, e.find('=')));
        return k;
    };
    const std::vector<std::string> expected = {"version",       "platform",      "arch",           "osversion",
                                               "eventinterval", "overdrive",     "mixerparallel",  "mixercrossfade",
                                               "mixerlatency",  "mixerramptime"};
    EXPECT_EQ(keys(g_copies[0]), expected);
    EXPECT_EQ(keys(g_copies[1]), expected);
    EXPECT_EQ(g_copies[0][1], "platform=mac");
    EXPECT_EQ(g_copies[0][2], "arch=x64");
    EXPECT_EQ(g_copies[0][4], "eventinterval=2");
    EXPECT_EQ(g_copies[1][4], "eventinterval=5");
    EXPECT_EQ(g_copies[1][5], "overdrive=off");
    EXPECT_EQ(g_copies[1][6], "mixerparallel=off");
    EXPECT_EQ(g_copies[1][8], "mixerlatency=30.000000");
    EXPECT_TRUE(nox_test_console_take().empty());
}

// Run without a debugger: "debug" and "debugbreak" must return, not trap.
TEST_F(NoxSupportTest, DebugSetsTheKernelFlagAndKeepsRunning)
{
    send("debug", {L(1)});
    EXPECT_EQ(g_nox_debug, 1);
    send("debugbreak");
    send("debug");
    EXPECT_EQ(g_nox_debug, 0);
    send("crash");
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"post: turning on debugging", "post: turning off debugging"}));
}

TEST_F(NoxSupportTest, ProbesPostTheirValues)
{
    t_datetime dt = {};
    dt.year = 2000;
    dt.month = 1;
    dt.day = 1;
    char hex[32];
    snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(systime_datetoseconds(&dt)));
    send("goto", {L(1), L(1), L(2000)});
    send("test2floats", {L(1), L(2)});
    send("test4floats", {L(1), L(2), L(3), L(4)});
    send("test5floats", {nox_test::F(1.5), L(2), L(3), L(4), L(5)});
    send("printproperty", {nox_test::S("no-such-class"), nox_test::S("anything")});
    S("noxsupport_value")->thing = reinterpret_cast<t_object *>(static_cast<t_ptr_int>(255));
    send("printsymvalue", {nox_test::S("noxsupport_value")});
    S("noxsupport_value")->thing = nullptr;
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"post: " + std::string(hex), "post: f1=1.000000, f2=2.000000",
                                        "post: f1=1.000000, f2=2.000000, f3=3.000000, f4=4.000000",
                                        "post: f1=1.500000, f2=2.000000, f3=3.000000, f4=4.000000, f5=5.000000",
                                        "post: noxsupport_value value ff (255)"}));

    send("size");
    const std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(" symbols in memory"), std::string::npos) << lines[1];

    send("mempagealign", {L(1)});
    send("mempagetest");
    send("mempagealign", {L(0)});
    send("mempagetest");
}

TEST_F(NoxSupportTest, TestDialogPostsTheResultAndText)
{
    sysalert_script_reset();
    sysalert_script_pushtext("typed");
    send("testdialog", {nox_test::S("question"), nox_test::S("start")});
    sysalert_script_pushtext(nullptr);
    send("testdialog", {nox_test::S("question"), nox_test::S("start")});
    sysalert_script_reset();
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"post: result is 1", "post: and text is typed", "post: result is 0"}));
}

TEST_F(NoxSupportTest, MembenchWritesFourPassesNowAndFromTheScheduler)
{
    {
        std::lock_guard<std::mutex> g(g_loglock);
        g_log.clear();
    }
    post_setlogtap(record_log);
    const t_atom_long serial = g_nox_serialno;
    // The sanitizers' allocators take minutes over the full passes of blocks up to 21 MB (the
    // thread checker takes about 0.3 s to free one such block, so 256 steps of the last pass took
    // 80 s, twice over): there the passes are short, with the same lines, passes and threads.
    if (nox_test::kUnderSanitizer)
        nox_membench_setsteps(16);
    // The virtual clock starts at the scheduler's own time, which other tests of the program may
    // have moved on: a clock set now is due then, and a tick loop started at 0 would stop at its
    // limit long before.
    double start = 0;
    scheduler_gettime(scheduler_get(), &start);
    nox_tickloop_install(start);
    send("membench");
    std::vector<std::string> now;
    {
        std::lock_guard<std::mutex> g(g_loglock);
        now = g_log;
    }
    EXPECT_EQ(nox_membench_pending(), 1);
    nox_tickloop_run(start + 100, 60);
    nox_tickloop_uninstall();
    nox_membench_setsteps(0);
    g_nox_serialno = serial; // the ticks run here are not the application's
    post_setlogtap(nullptr);
    EXPECT_EQ(nox_membench_pending(), 0);

    ASSERT_EQ(now.size(), 9u);
    EXPECT_EQ(now[0], "membench: overdrive is off");
    EXPECT_EQ(now[1], "entering getbytes iteration in main thread");
    EXPECT_EQ(now[2].rfind("in main thread; SYSMEM_ONLY_MALLOC_POOL disabled; size < SYSMEM_ZAZ_GETBYTES", 0), 0u);
    EXPECT_NE(now[2].find(" bytes)\n"), std::string::npos) << now[2];
    EXPECT_EQ(now[3], "entering 1. > getbytes iteration in main thread");
    EXPECT_EQ(now[7], "entering 3. > getbytes iteration in main thread");
    EXPECT_NE(now[8].find("size > SYSMEM_ZAZ_GETBYTES"), std::string::npos);
    EXPECT_NE(now[8].find(" MB)\n"), std::string::npos) << now[8];

    std::lock_guard<std::mutex> g(g_loglock);
    ASSERT_EQ(g_log.size(), 17u);
    EXPECT_NE(g_log[9].find("entering getbytes iteration in "), std::string::npos) << g_log[9];
}

} // namespace

}  // namespace nox_support_test
