// thispatcher: when messages reach the patcher, which outlets replies leave, "#Q", and the
// old-format save. A recording object stands in for the patcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

using nox_test::box_new;
using nox_test::OutletRecorder;
using nox_test::send;

namespace {

// The stand-in patcher: logs each message; `getpath` answers through the right reply slot,
// `getinfo` through the left one after first asking `other` (another thispatcher) for its path.
struct t_stub {
    // s_ob comes first, so a t_stub pointer and &p->s_ob name the same object; made_in hands that
    // address to "#P" as the patcher.
    t_object s_ob;
    // Borrowed from the test, which owns and clears it; every message that reaches the stub is
    // appended as text, so the log's size counts deliveries.
    std::vector<std::string> *s_log;
    // The thispatcher that the stub messages while it answers getinfo; it is null unless a test
    // sets it.
    t_object *s_other;
};

// Created on the first stub_new and reused by every later stub and test.
t_noxclass *s_stub_class = nullptr;

// The log entry is written before any reply. A reply goes out only while a thispatcher is passing
// a message, because the slot's thing is null at any other time.
void stub_anything(t_stub *x, t_symbol *s, long argc, t_atom *argv)
{
    x->s_log->push_back(nox_test::message_text(s, argc, argv));
    if (s == gensym("getpath")) {
        if (auto *out = gensym("g_thispatcher_out2")->thing)
            outlet_anything(out, gensym("path"), 0, nullptr);
    } else if (s == gensym("getinfo")) {
        // This getpath passes through the other thispatcher, which points the slots at its own
        // outlets and restores them afterwards. So the "info" below still leaves the outer
        // thispatcher's left outlet.
        if (x->s_other)
            typedmess(x->s_other, gensym("getpath"), 0, nullptr);
        if (auto *out = gensym("g_thispatcher_out")->thing)
            outlet_anything(out, gensym("info"), 0, nullptr);
    }
}

// The line starts with `to`, which is the "#Q" symbol that thispatcher_save passes, so the saved
// text reads "#Q window 10 20 300 400".
void stub_savewindow(t_stub *, t_binbuf *b, t_symbol *to)
{
    binbuf_vinsert(b, "ssllll", to, gensym("window"), 10, 20, 300, 400);
}

t_stub *stub_new(std::vector<std::string> *log)
{
    if (!s_stub_class) {
        // The constructor returns null because stubs are only made through object_alloc below,
        // never by name.
        s_stub_class = class_new("test.patcherstub", nox_kernel_internal::as_method(+[]() -> void * { return nullptr; }),
                                 nullptr, sizeof(t_stub), nullptr, 0);
        class_addmethod(s_stub_class, nox_kernel_internal::as_method(stub_anything), "anything", atomtype_gimme, 0);
        class_addmethod(s_stub_class, nox_kernel_internal::as_method(stub_savewindow), "savewindow", atomtype_private, 0);
        // Registered in "nobox", so the stub is not a box class.
        class_register(gensym("nobox"), s_stub_class);
    }
    auto *x = static_cast<t_stub *>(object_alloc(s_stub_class));
    // Both fields are set here, before any message can reach the stub.
    x->s_log = log;
    x->s_other = nullptr;
    return x;
}

class ThispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The builtins are booted, then the queue is drained and the console cleared, so output
        // deferred by an earlier test is not counted in this one.
        builtins_test_boot();
        sched_dequeue();
        nox_test_console_clear();
    }
    // A thispatcher made while `p` is the patcher being built.
    static t_object *made_in(t_stub *p)
    {
        // thispatcher_new reads "#P" to choose its patcher. It is pointed at the stub only for the
        // construction, and the previous thing is put back afterwards.
        t_symbol *hash_p = gensym("#P");
        t_object *saved = hash_p->thing;
        hash_p->thing = &p->s_ob;
        t_object *x = box_new("thispatcher");
        hash_p->thing = saved;
        return x;
    }
};

// For each case, the log size before sched_dequeue shows whether the message went through at once
// or waited in the low queue. After draining there must be exactly one delivery, never two.
TEST_F(ThispatcherTest, PassesAtOnceOrFromTheQueue)
{
    std::vector<std::string> log;
    t_stub *p = stub_new(&log);
    t_object *older = made_in(p);
    // Each thispatcher binds itself to "#Q" when made, so the second one replaces the first.
    t_object *latest = made_in(p); // bound to "#Q"
    ASSERT_NE(older, nullptr);
    // "older" is no longer bound, which is why its "window" case below is queued.
    ASSERT_EQ(gensym("#Q")->thing, latest);
    const struct {
        t_object *to;
        const char *message;
        bool at_once;
    } cases[] = {
        {latest, "write", true},
        {latest, "foo 1 2", true},
        {latest, "window size 1 2 3 4", true}, // bound to "#Q": during loading, at once
        {older, "window size 1 2 3 4", false},
        {latest, "wclose", false},
        {latest, "replace x", false},
        {latest, "patcher", false},
    };
    for (const auto &c : cases) {
        log.clear();
        send(c.to, c.message);
        // Zero here means the message was queued, and the ASSERT after draining proves it still
        // arrives once.
        EXPECT_EQ(log.size(), c.at_once ? 1u : 0u) << c.message;
        sched_dequeue();
        ASSERT_EQ(log.size(), 1u) << c.message;
        EXPECT_EQ(log[0], c.message);
    }
    // After `end`, the latest is no longer bound and queues `window` too.
    send(latest, "end");
    // `end` unbinds only because `latest` is the object bound to "#Q".
    EXPECT_EQ(gensym("#Q")->thing, nullptr);
    log.clear();
    send(latest, "window flags grow");
    EXPECT_TRUE(log.empty());
    sched_dequeue();
    EXPECT_EQ(log.size(), 1u);
    object_free(older);
    object_free(latest);
    object_free(p);
}

TEST_F(ThispatcherTest, RepliesLeaveTheAskingThispatcherAlsoWhenNested)
{
    std::vector<std::string> log_a, log_b;
    t_stub *pa = stub_new(&log_a);
    t_stub *pb = stub_new(&log_b);
    t_object *a = made_in(pa);
    t_object *b = made_in(pb);
    // This sets up a nested pass: while a's patcher answers getinfo, it sends getpath through b.
    pa->s_other = b; // a's patcher asks b for its path while answering a
    OutletRecorder rec;
    rec.attach(a); // 0: a's left, 1: a's right
    rec.attach(b); // 2: b's left, 3: b's right
    send(a, "getpath");
    // getpath is answered through the right slot, which holds a's right outlet, so the recorder
    // reports index 1.
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"1: path"}));
    send(a, "getinfo");
    // The nested path comes first, from b's right outlet (3). It is sent before the stub emits
    // info, which leaves a's left outlet (0).
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"3: path", "0: info"}));
    // After both passes the slots are back to their empty values.
    EXPECT_EQ(gensym("g_thispatcher_out")->thing, nullptr);
    EXPECT_EQ(gensym("g_thispatcher_out2")->thing, nullptr);
    object_free(a);
    object_free(b);
    object_free(pa);
    object_free(pb);
}

TEST_F(ThispatcherTest, FreedBeforeEndIsUnbound)
{
    std::vector<std::string> log;
    t_stub *p = stub_new(&log);
    t_object *keep = made_in(p);
    t_object *gone = made_in(p);
    // "gone" is the one bound to "#Q"; freeing it unbinds "#Q" even though it never received
    // `end`.
    object_free(gone);
    EXPECT_EQ(gensym("#Q")->thing, nullptr);
    // Freeing one that is no longer bound leaves the binding alone.
    t_object *bound = made_in(p);
    // "keep" was replaced in "#Q" by "bound", so freeing it must not touch the binding.
    object_free(keep);
    EXPECT_EQ(gensym("#Q")->thing, bound);
    object_free(bound);
    object_free(p);
}

TEST_F(ThispatcherTest, OldFormatSave)
{
    std::vector<std::string> log;
    t_stub *p = stub_new(&log);
    const struct {
        const char *setting;
        bool with_patcher;
        const char *text;
    } cases[] = {
        {"savewindow 0", true, "#N thispatcher;\n#Q end;\n"},
        {"savewindow 1", true, "#N thispatcher;\n#Q window 10 20 300 400;\n#Q savewindow 1;\n#Q end;\n"},
        {"savewindow 1", false, "#N thispatcher;\n#Q savewindow 1;\n#Q end;\n"},
    };
    for (const auto &c : cases) {
        // A thispatcher made outside made_in does not get the stub as its patcher, and the
        // expected text for that case has no window line.
        t_object *x = c.with_patcher ? made_in(p) : box_new("thispatcher");
        send(x, c.setting);
        t_binbuf *b = binbuf_new();
        object_method(x, gensym("save"), b);
        t_handle h = sysmem_newhandle(0);
        long size = 0;
        binbuf_totext(b, h, &size);
        // The text conversion may end lines with carriage returns; turning them into newlines lets
        // the expected strings use \n.
        std::string text(*h, static_cast<size_t>(size));
        for (char &ch : text)
            if (ch == '\r')
                ch = '\n';
        EXPECT_EQ(text, c.text) << c.setting;
        sysmem_freehandle(h);
        object_free(b);
        object_free(x);
    }
    object_free(p);
}

TEST_F(ThispatcherTest, Assistance)
{
    t_object *x = box_new("thispatcher");
    char text[512];
    const struct {
        long kind, index;
        const char *text;
    } cases[] = {{1, 0, " Messages (write,dispose,etc.) to Send to Patcher"},
                 {2, 0, " Output From window info Messages"},
                 {2, 1, " Pathname If patcher Is a File"}};
    for (const auto &c : cases) {
        // Kind 1 asks about the inlet; kind 2 with index 0 or 1 asks about the left or right
        // outlet.
        object_method(x, gensym("assist"), nullptr, c.kind, c.index, text);
        EXPECT_STREQ(text, c.text);
    }
    object_free(x);
}

} // namespace

// A real patcher answers queries through the thispatcher that passed them: "window getsize"
// without a window leaves the left outlet, and a window command reaches the patcher's window
// messages until it is shown.
TEST_F(ThispatcherTest, ThePatcherAnswersThroughIt)
{
    // Loading the JSON builds a real patcher, and the thispatcher named "tp" takes it from "#P"
    // while that patcher is filled.
    t_jpatcher *p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
        {"box":{"id":"obj-1","noxclass":"newobj","text":"thispatcher","varname":"tp","patching_rect":[10,10,100,22]}}]}})");
    ASSERT_NE(p, nullptr);
    t_object *tp = jbox_getobject(jpatcher_getnamedbox(p, gensym("tp")));
    ASSERT_NE(tp, nullptr);
    OutletRecorder rec(tp);
    send(tp, "window getsize");
    // Draining covers the case where `window` is queued low because tp is no longer bound to "#Q".
    sched_dequeue();
    // The patcher has no window, so the size comes back as 0 0 640 480 through tp's left outlet.
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"0: window size 0 0 640 480"}));
    send(tp, "window size 10 10 300 200");
    sched_dequeue();
    // Without a shown window, the window command is kept in the patcher's window messages rather
    // than applied.
    EXPECT_NE(p->p_vismessages, nullptr) << "kept for the first window";
    object_free(p);
}
