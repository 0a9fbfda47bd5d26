// The scheduler, timing, editing and display settings of nox, and the overdrive switch and lock.
#include <stdio.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/typedmess.h"
#include "core/sched/qelem.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/post.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace shell_settings_test {

using nox_test::F;
using nox_test::L;
using nox_test::M;

namespace {

// Interns a C string with gensym.
t_symbol *Sym(const char *s) { return gensym(s); }

// The last reply heard by the object bound to "shellreply", as "selector value".
std::string g_reply;

// Only the first atom is kept: a long is printed with %ld and a float with seven decimals; any
// other type leaves only the selector. For example, "int 20" or "float 25.0000000".
void *reply_anything(t_object *, t_symbol *s, long ac, t_atom *av)
{
    char buf[64] = "";
    if (ac > 0 && av[0].type == atomtype_long)
        snprintf(buf, sizeof buf, " %ld", static_cast<long>(av[0].value.w_long));
    else if (ac > 0 && av[0].type == atomtype_float)
        snprintf(buf, sizeof buf, " %.7f", av[0].value.w_float);
    g_reply = std::string(s->name) + buf;
    return nullptr;
}

// Sends the message to whatever object is bound to the symbol "nox". With no atoms, the count is 0
// and the data pointer may be null.
void send(const char *sel, std::vector<t_atom> atoms = {})
{
    typedmess(Sym("nox")->thing, Sym(sel), static_cast<long>(atoms.size()), atoms.data());
}

// Getters take the name of the object to reply to, here "shellreply", bound to the test receiver.
// The reply is cleared first, so a getter that does not answer returns an empty string.
std::string ask(const char *getter)
{
    g_reply.clear();
    t_atom r;
    atom_setsym(&r, Sym("shellreply"));
    send(getter, {r});
    return g_reply;
}

// A stand-in timer behind the scheduler's interval calls.
double g_timer_interval = 1.0;
// Values below 1 are stored as 1, so a rejected interval would show as 1 rather than as the value
// sent.
void fake_setinterval(double ms) { g_timer_interval = ms < 1 ? 1 : ms; }
double fake_getinterval() { return g_timer_interval; }

// (old, new) pairs received by the preempt hook, in order.
std::vector<std::pair<long, long>> g_switches;
void record_switch(t_atom_long o, t_atom_long n) { g_switches.emplace_back(static_cast<long>(o), static_cast<long>(n)); }

class ShellSettingsTest : public ::testing::Test {
protected:
    t_object *rec = nullptr;
    // The receiver class is registered once per process, and a fresh instance is bound to
    // "shellreply" for each test. TearDown unbinds it before freeing it.
    void SetUp() override
    {
        nox_test_boot();
        static t_noxclass *c = nullptr;
        if (!c) {
            c = class_new("shellreplyrec", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_addmethod(c, M(reply_anything), "anything", atomtype_gimme, 0);
            class_register(Sym("nobox"), c);
        }
        rec = static_cast<t_object *>(object_alloc(c));
        Sym("shellreply")->thing = rec;
    }
    void TearDown() override
    {
        Sym("shellreply")->thing = nullptr;
        object_free(rec);
    }
};

TEST_F(ShellSettingsTest, SchedulerValuesAsLoaded)
{
    // 30.0000003 is 1000 / 33.333333 printed with seven decimals.
    EXPECT_EQ(ask("getrefreshrate"), "float 30.0000003");
    EXPECT_EQ(ask("getpollthrottle"), "int 20");
    EXPECT_EQ(ask("getqueuethrottle"), "int 10");
    EXPECT_EQ(ask("getslop"), "float 25.0000000");
    EXPECT_EQ(ask("getsysqelemthrottle"), "int 1000");
    EXPECT_EQ(ask("getenablerefresh"), "int 1");
    EXPECT_EQ(ask("checkpreempt"), "int 0");
}

// Each row: a setter with its value, then what the getter answers; the rows run in order, and
// values the setter must ignore leave the previous answer.
TEST_F(ShellSettingsTest, SettersKeepTheirLimits)
{
    // The rows probe each limit: slop 0.5 is ignored but 1 is taken; width 100 and height 50 are
    // ignored, 101 and 401 are taken; presentation autoboxedit 3 and mirror 5 answer 1;
    // importfontscale 2 answers 1; fixwidthratio -0.5 is kept. Each group ends by restoring the
    // loaded value.
    struct Row {
        const char *setter;
        t_atom value;
        const char *getter;
        const char *answer;
    } rows[] = {
        {"setslop", F(0.5), "getslop", "float 25.0000000"},
        {"setslop", F(1), "getslop", "float 1.0000000"},
        {"setslop", F(25), "getslop", "float 25.0000000"},
        {"setpollthrottle", L(0), "getpollthrottle", "int 20"},
        {"setpollthrottle", L(7), "getpollthrottle", "int 7"},
        {"setpollthrottle", L(20), "getpollthrottle", "int 20"},
        {"setqueuethrottle", L(-3), "getqueuethrottle", "int 10"},
        {"setqueuethrottle", L(4), "getqueuethrottle", "int 4"},
        {"setqueuethrottle", L(10), "getqueuethrottle", "int 10"},
        {"setsysqelemthrottle", L(0), "getsysqelemthrottle", "int 1000"},
        {"setsysqelemthrottle", L(500), "getsysqelemthrottle", "int 500"},
        {"setsysqelemthrottle", L(1000), "getsysqelemthrottle", "int 1000"},
        {"refreshrate", F(0), "getrefreshrate", "float 30.0000003"},
        {"refreshrate", F(-10), "getrefreshrate", "float 30.0000003"},
        {"refreshrate", F(60), "getrefreshrate", "float 60.0000000"},
        {"refreshrate", F(1000.0 / 33.333333), "getrefreshrate", "float 30.0000003"},
        {"seteventinterval", L(0), "geteventinterval", "int 2"},
        {"seteventinterval", L(-5), "geteventinterval", "int 2"},
        {"seteventinterval", L(7), "geteventinterval", "int 7"},
        {"seteventinterval", L(2), "geteventinterval", "int 2"},
        {"setdefaultpatcherwidth", L(100), "getdefaultpatcherwidth", "int 600"},
        {"setdefaultpatcherwidth", L(101), "getdefaultpatcherwidth", "int 101"},
        {"setdefaultpatcherwidth", L(600), "getdefaultpatcherwidth", "int 600"},
        {"setdefaultpatcherheight", L(50), "getdefaultpatcherheight", "int 400"},
        {"setdefaultpatcherheight", L(401), "getdefaultpatcherheight", "int 401"},
        {"setdefaultpatcherheight", L(400), "getdefaultpatcherheight", "int 400"},
        {"autoboxedit", L(1), "getautoboxedit_patching", "int 1"},
        {"autoboxedit_patching", L(0), "getautoboxedit", "int 0"},
        {"autoboxedit_presentation", L(3), "getautoboxedit_presentation", "int 1"},
        {"autoboxedit_presentation", L(0), "getautoboxedit_presentation", "int 0"},
        {"selecttextonclick_patching", L(1), "getselecttextonclick_patching", "int 1"},
        {"selecttextonclick_patching", L(0), "getselecttextonclick_patching", "int 0"},
        {"selecttextonclick_presentation", L(1), "getselecttextonclick_presentation", "int 1"},
        {"selecttextonclick_presentation", L(0), "getselecttextonclick_presentation", "int 0"},
        {"importfontscale", F(2.0), "getimportfontscale", "float 1.0000000"},
        {"fixwidthratio", F(-0.5), "getfixwidthratio", "float -0.5000000"},
        {"fixwidthratio", F(1.0), "getfixwidthratio", "float 1.0000000"},
        {"setmirrortoconsole", L(5), "getmirrortoconsole", "int 1"},
        {"setmirrortoconsole", L(0), "getmirrortoconsole", "int 0"},
        {"enablerefresh", L(0), "getenablerefresh", "int 0"},
        {"enablerefresh", L(1), "getenablerefresh", "int 1"},
    };
    // Rows depend on the ones before them, so they must run in array order.
    for (const Row &r : rows) {
        send(r.setter, {r.value});
        EXPECT_EQ(ask(r.getter), r.answer) << r.setter << " then " << r.getter;
    }
}

TEST_F(ShellSettingsTest, IntervalSetsTheTimerAndTheDirtyFlagOnlyInRange)
{
    t_sched_timerhooks hooks = {};
    hooks.setinterval = fake_setinterval;
    hooks.getinterval = fake_getinterval;
    // Fake timer hooks make the interval observable through g_timer_interval; they are removed at
    // the end so later tests use the scheduler's own timer.
    sched_settimerhooks(&hooks);
    g_timer_interval = 1.0;
    nox_setoptionsdirty(0);
    // 0.5, 21 and -1 are all rejected: the timer stays at 1 and the options are not marked dirty.
    // 20 is accepted and marks them dirty.
    for (double bad : {0.5, 21.0, -1.0}) {
        send("interval", {F(bad)});
        EXPECT_EQ(ask("sendinterval"), "float 1.0000000") << bad;
        EXPECT_EQ(nox_optionsdirty(), 0) << bad;
    }
    send("interval", {F(20)});
    EXPECT_EQ(ask("sendinterval"), "float 20.0000000");
    EXPECT_EQ(nox_optionsdirty(), 1);
    sched_settimerhooks(nullptr);
    nox_setoptionsdirty(0);
}

TEST_F(ShellSettingsTest, LoadbangSuspendAndResumeAnswerZeroInTheResult)
{
    for (const char *sel : {"loadbangsuspend", "loadbangresume"}) {
        t_atom rv;
        atom_setlong(&rv, 99);
        // Both selectors return NOX_ERR_NONE and overwrite the preset 99 in rv with a long 0.
        EXPECT_EQ(object_method_typed(nox_get(), Sym(sel), 0, nullptr, &rv), NOX_ERR_NONE) << sel;
        EXPECT_EQ(rv.type, atomtype_long) << sel;
        EXPECT_EQ(rv.value.w_long, 0) << sel;
    }
}

TEST_F(ShellSettingsTest, AMirroredLineReachesStandardErrorOnceAndAsItIs)
{
    // Mirroring with 5 switches it on, since the getter rows answer 1 for 5.
    send("setmirrortoconsole", {L(5)});
    testing::internal::CaptureStderr();
    // "%s" in the argument text must come out literally, not be expanded a second time, and the
    // line must appear on stderr exactly once.
    post("%s", "100%s done");
    std::string err = testing::internal::GetCapturedStderr();
    send("setmirrortoconsole", {L(0)});
    nox_test_console_clear();
    size_t first = err.find("100%s done");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("100%s done", first + 1), std::string::npos) << err;
}

// Records every scheduler switch. SetUp forces overdrive off and then clears the record, so each
// test's list starts from off.
class OverdriveTest : public ShellSettingsTest {
protected:
    void SetUp() override
    {
        ShellSettingsTest::SetUp();
        nox_setpreempthook(record_switch);
        send("preempt", {L(0)});
        g_switches.clear();
    }
    void TearDown() override
    {
        // Leftover locks are released first, so any state an unlock restores is applied before
        // preempt 0 sets the final off state.
        while (nox_overdrivelockcount() > 0)
            nox_unlockoverdrive(nullptr, 0);
        send("preempt", {L(0)});
        nox_setpreempthook(nullptr);
        ShellSettingsTest::TearDown();
    }
    long on() { return g_nox_overdrive; }
};

TEST_F(OverdriveTest, PreemptSwitchesTheSchedulerAndTheWantedState)
{
    // Any non-zero value turns overdrive on; the check, the attribute and the flag all show 1.
    send("preempt", {L(3)});
    EXPECT_EQ(on(), 1);
    EXPECT_EQ(ask("checkpreempt"), "int 1");
    EXPECT_EQ(object_attr_getlong(nox_get(), Sym("overdrive")), 1);
    send("preempt", {L(0)});
    EXPECT_EQ(on(), 0);
    // The preference itself goes through the same setter.
    object_attr_setchar(nox_get(), Sym("overdrive"), 1);
    EXPECT_EQ(on(), 1);
    // Each change reaches the hook once as (old, new): on, off, then on again through the
    // attribute.
    EXPECT_EQ(g_switches, (std::vector<std::pair<long, long>>{{0, 1}, {1, 0}, {0, 1}}));
}

TEST_F(OverdriveTest, NestedLocksRestoreTheStateSavedByTheFirst)
{
    // Overdrive is on before the first lock, so that lock saves on; a nested lock only raises the
    // count.
    send("preempt", {L(1)});
    nox_lockoverdrive(nullptr, 0);
    EXPECT_EQ(on(), 0) << "the first lock turns overdrive off";
    nox_lockoverdrive(nullptr, 0);
    EXPECT_EQ(nox_overdrivelockcount(), 2);
    nox_unlockoverdrive(nullptr, 0);
    EXPECT_EQ(nox_overdrivelockcount(), 1);
    EXPECT_EQ(on(), 1);
    nox_unlockoverdrive(nullptr, 0);
    EXPECT_EQ(nox_overdrivelockcount(), 0);
    EXPECT_EQ(on(), 1) << "the state saved by the first lock";

    send("preempt", {L(0)});
    // A lock with 1 turns overdrive on while held, and the last unlock restores the off state
    // saved by that lock.
    nox_lockoverdrive(nullptr, 1);
    EXPECT_EQ(on(), 1);
    nox_unlockoverdrive(nullptr, 1);
    EXPECT_EQ(on(), 0);
    // An unlock without a lock leaves the count at 0 instead of wrapping it round.
    nox_unlockoverdrive(nullptr, 0);
    EXPECT_EQ(nox_overdrivelockcount(), 0);
}

TEST_F(OverdriveTest, LocksFromSeveralThreadsKeepTheCountAndTheSavedState)
{
    // Four threads each lock and unlock 2000 times, starting from on. The count must end at 0 and
    // the state must end as the saved on.
    send("preempt", {L(1)});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; i++) {
                nox_lockoverdrive(nullptr, 0);
                nox_unlockoverdrive(nullptr, 0);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(nox_overdrivelockcount(), 0);
    EXPECT_EQ(on(), 1);
}

} // namespace

}  // namespace shell_settings_test
