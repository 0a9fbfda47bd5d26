// Key event dispatch: the listener hooks, the answer, and what goes out on the shared outlets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/shell/keyevent.h"
#include "tests/support/test_kernel.h"

namespace keyevent_test {

using nox_kernel_internal::as_method;

namespace {

// Every int a Sink receives is appended here as "<tag>:<n>". The order of entries is the order of
// the sends. SetUp clears it, so each test sees only its own output.
std::vector<std::string> g_log;

// A receiver that logs the ints it gets as "<tag>:<n>".
struct Sink {
    t_object ob;
    const char *tag;
};

// Created by the first sink_new call and reused by every later call and test, so the class is
// registered only once.
t_noxclass *s_sink = nullptr;

void sink_int(Sink *x, t_atom_long n) { g_log.push_back(std::string(x->tag) + ":" + std::to_string(n)); }

// The class is made and registered on first use only. The tag is stored as a pointer, not copied,
// so it must outlive the sink; the string literals in kDownTags and kUpTags do.
Sink *sink_new(const char *tag)
{
    if (!s_sink) {
        s_sink = class_new("keyevent_test_sink", nullptr, nullptr, sizeof(Sink), nullptr, 0);
        class_addmethod(s_sink, as_method(sink_int), "int", atomtype_long, 0);
        class_register(gensym("nobox"), s_sink);
    }
    auto *x = static_cast<Sink *>(object_alloc(s_sink));
    x->tag = tag;
    return x;
}

// Hook calls are logged apart from outlet output, so a test can check one without the other.
std::vector<std::string> g_hooklog;
void hook_down(t_atom_long c, t_atom_long k, t_atom_long f, t_atom_long p)
{
    g_hooklog.push_back("down " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(f) + " " +
                        std::to_string(p));
}
// Only the character is logged, which is enough to tell a release from a press.
void hook_up(t_atom_long c, t_atom_long, t_atom_long, t_atom_long)
{
    g_hooklog.push_back("up " + std::to_string(c));
}

// A listener is bound by storing the function pointer, cast through void*, in the symbol's thing
// field. TearDown writes nullptr back so later tests start without hooks.
void bind_hook(const char *name, t_keylistener fn)
{
    gensym(name)->thing = reinterpret_cast<t_object *>(reinterpret_cast<void *>(fn));
}

// Four shared outlets of one class, each with a logging receiver, installed into the kernel's
// pointers for the test and taken out again after it.
struct SharedOutlets {
    // Addresses of the kernel's global outlet pointers. The destructor writes nullptr back through
    // them, so no outlet outlives the object that installed it.
    t_outlet **slots[4];
    t_outlet *out[4] = {};
    Sink *sink[4] = {};
    // Each outlet gets its receiver before it is published into the global. Index i pairs slot i
    // with tags[i].
    SharedOutlets(t_outlet **key, t_outlet **code, t_outlet **mod, t_outlet **pi, const char *const tags[4])
        : slots{key, code, mod, pi}
    {
        for (int i = 0; i < 4; i++) {
            out[i] = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
            sink[i] = sink_new(tags[i]);
            outlet_add(out[i], sink[i]);
            *slots[i] = out[i];
        }
    }
    // Teardown unpublishes the outlet first, then disconnects and frees it and its sink.
    ~SharedOutlets()
    {
        for (int i = 0; i < 4; i++) {
            *slots[i] = nullptr;
            outlet_rm(out[i], sink[i]);
            object_free(out[i]);
            object_free(sink[i]);
        }
    }
};

// Index-aligned with the constructor's slots: 0 character, 1 code, 2 modifiers, 3 the fourth
// value.
const char *const kDownTags[4] = {"key", "code", "mod", "pi"};
const char *const kUpTags[4] = {"upkey", "upcode", "upmod", "uppi"};

class KeyEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        g_log.clear();
        g_hooklog.clear();
    }
    void TearDown() override
    {
        // Hooks bound by bind_hook live in global symbols and would otherwise reach later tests.
        gensym("##keylistener##")->thing = nullptr;
        gensym("##keyuplistener##")->thing = nullptr;
    }
};

TEST_F(KeyEventTest, WithoutOutletsTheHookRunsAndTheAnswerIsZero)
{
    // Precondition: no SharedOutlets is alive, so the key-down outlet pointer is still null.
    ASSERT_EQ(g_key_keyout, nullptr);
    EXPECT_EQ(nox_unicodekeydown('a', 38, 0, 65), 0);
    bind_hook("##keylistener##", hook_down);
    bind_hook("##keyuplistener##", hook_up);
    // The answer stays 0 although the hook runs, so the answer follows the outlets, not the hooks.
    EXPECT_EQ(nox_unicodekeydown('a', 38, 2, 65), 0);
    EXPECT_EQ(nox_unicodekeyup('b', 39, 0, 66), 0);
    // The down hook gets all four values unchanged: 'a' is 97 and flags 2 arrive as 2. The up hook
    // logs 'b' as 98.
    EXPECT_EQ(g_hooklog, (std::vector<std::string>{"down 97 38 2 65", "up 98"}));
    EXPECT_TRUE(g_log.empty());
}

TEST_F(KeyEventTest, AnEventGoesOutRightToLeft)
{
    SharedOutlets down(&g_key_keyout, &g_key_codeout, &g_key_modout, &g_key_picodeout, kDownTags);
    SharedOutlets up(&g_keyup_keyout, &g_keyup_codeout, &g_keyup_modout, &g_keyup_picodeout, kUpTags);
    // Shift+A.
    EXPECT_EQ(nox_unicodekeydown('A', 38, KEYEVENT_SHIFT, 65), 1);
    // Values go out right to left: the fourth value first, the character last. Shift alone comes
    // out as 512 on the modifier outlet.
    EXPECT_EQ(g_log, (std::vector<std::string>{"pi:65", "mod:512", "code:38", "key:65"}));
    g_log.clear();
    // A release goes only to the keyup outlets.
    EXPECT_EQ(nox_unicodekeyup('A', 38, 0, 65), 1);
    // A release with flags 0 sends modifier 0, and nothing reaches the key-down sinks.
    EXPECT_EQ(g_log, (std::vector<std::string>{"uppi:65", "upmod:0", "upcode:38", "upkey:65"}));
}

TEST_F(KeyEventTest, MissingCharacterOrCodeAndTheModifierTable)
{
    SharedOutlets down(&g_key_keyout, &g_key_codeout, &g_key_modout, &g_key_picodeout, kDownTags);
    struct Case {
        t_atom_long character, code, flags;
        std::vector<std::string> sent;
    };
    // A character of 0 leaves out the key outlet, and a code of -1 leaves out the code outlet,
    // while code 0 is still sent. The expected values give Command+Shift 768, so Command alone
    // adds 256. The last row ends with only Shift's 512.
    const Case cases[] = {
        // A function key: no character.
        {0, 122, 0, {"pi:7", "mod:0", "code:122"}},
        // No platform code.
        {'x', -1, 0, {"pi:7", "mod:0", "key:120"}},
        // Command+Shift without a character.
        {0, 55, KEYEVENT_COMMAND | KEYEVENT_SHIFT, {"pi:7", "mod:768", "code:55"}},
        {'a', 0, KEYEVENT_COMMAND | KEYEVENT_OPTION, {"pi:7", "mod:2304", "code:0", "key:97"}},
        {'a', 0, KEYEVENT_CAPSLOCK, {"pi:7", "mod:1024", "code:0", "key:97"}},
        {'a', 0, KEYEVENT_CONTROL, {"pi:7", "mod:4096", "code:0", "key:97"}},
        // Mouse-button and other bits are dropped.
        {'a', 0, 16 | 32 | 64 | 128 | 1024 | KEYEVENT_SHIFT, {"pi:7", "mod:512", "code:0", "key:97"}},
    };
    for (const Case &c : cases) {
        g_log.clear();
        // The fourth value, 7, is sent first in every case, and the answer is 1 whenever outlets
        // exist.
        EXPECT_EQ(nox_unicodekeydown(c.character, c.code, c.flags, 7), 1);
        EXPECT_EQ(g_log, c.sent) << c.character << " " << c.code << " " << c.flags;
    }
}

TEST_F(KeyEventTest, TheSuppressFlagSendsNothingButTheHookRuns)
{
    SharedOutlets down(&g_key_keyout, &g_key_codeout, &g_key_modout, &g_key_picodeout, kDownTags);
    bind_hook("##keylistener##", hook_down);
    // With the suppress flag the answer is still 1 and no outlet sends anything.
    EXPECT_EQ(nox_unicodekeydown('a', 38, KEYEVENT_SUPPRESS | KEYEVENT_SHIFT, 65), 1);
    EXPECT_TRUE(g_log.empty());
    // The hook gets the flags as passed (514), not the mapped modifier value.
    EXPECT_EQ(g_hooklog, (std::vector<std::string>{"down 97 38 514 65"}));
}

TEST_F(KeyEventTest, OnlyTheOutletsThatExistAreUsed)
{
    // nox_dounicodekey is called directly with explicit outlets. The null ones are skipped, so
    // only the code outlet sends.
    t_outlet *code = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    Sink *s = sink_new("code");
    outlet_add(code, s);
    nox_dounicodekey(nullptr, code, nullptr, nullptr, 'a', 38, 0, 65);
    EXPECT_EQ(g_log, (std::vector<std::string>{"code:38"}));
    outlet_rm(code, s);
    object_free(code);
    object_free(s);
}

} // namespace

}  // namespace keyevent_test
