// Posting functions, the error counter, the system log and the console pre-queue.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/systhread.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"
#include "tests/support/test_kernel.h"

namespace post_test {

namespace {

class PostTest : public ::testing::Test {
protected:
    void SetUp() override {
        nox_test_boot();
        nox_test_console_clear();
        // Mirroring starts off so standard-error captures see nothing unless a test turns it on.
        post_setmirrortoconsole(0);
    }
    void TearDown() override {
        // Removes every hook a test may have installed and detaches the console; while detached,
        // posted lines wait in the pre-queue, which nox_test_console_take drains.
        post_seterrordispatch(nullptr);
        post_setobtrusivehandler(nullptr);
        post_setshowhandler(nullptr);
        post_setmirrortoconsole(0);
        console_prequeue_attach(nullptr, nullptr);
        nox_test_console_clear();
    }
};

// Gives distinct pointer values that are only compared, never dereferenced; n = 1 gives 0x1010.
t_object *fake_object(int n) { return reinterpret_cast<t_object *>(static_cast<uintptr_t>(0x1000 + n * 0x10)); }

TEST_F(PostTest, EachFunctionPostsOneLineOfItsKind) {
    t_object *obj = fake_object(1);
    // Every call must produce one line flagged POST_FLAGS_LINE; the rows show poststring copying
    // its text with no formatting, null text becoming "", postlong taking a 64-bit value and
    // xsetpost posting a bare new-line.
    struct Case {
        std::function<void()> call;
        long kind;
        t_object *object;
        std::string text;
    } cases[] = {
        {[] { post("n=%d %s", 3, "x"); }, POST_KIND_NORMAL, nullptr, "n=3 x"},
        {[obj] { object_post(obj, "obj %ld", 12L); }, POST_KIND_NORMAL, obj, "obj 12"},
        {[] { error("bad %s", "thing"); }, POST_KIND_ERROR, nullptr, "bad thing"},
        {[obj] { object_error(obj, "oops"); }, POST_KIND_ERROR, obj, "oops"},
        {[] { warn("%s: bad number", "1x"); }, POST_KIND_WARNING, nullptr, "1x: bad number"},
        {[obj] { object_warn(obj, "careful"); }, POST_KIND_WARNING, obj, "careful"},
        {[] { bug("corrupt %p", (void *)nullptr); }, POST_KIND_BUG, nullptr, "corrupt (nil)"},
        {[obj] { object_bug(obj, "garbage"); }, POST_KIND_BUG, obj, "garbage"},
        {[] { poststring("100% sure %s"); }, POST_KIND_NORMAL, nullptr, "100% sure %s"},
        {[] { poststring(nullptr); }, POST_KIND_NORMAL, nullptr, ""},
        {[] { postlong(-9000000000LL); }, POST_KIND_NORMAL, nullptr, "-9000000000"},
        {[] { postfloat(1.5); }, POST_KIND_NORMAL, nullptr, "1.500000"},
        {[] { xsetpost(); }, POST_KIND_NORMAL, nullptr, "\n"},
        {[] { post_displayrecent(); }, POST_KIND_BUG, nullptr,
         "post_displayrecent: deprecated and no longer supported"},
        {[] { post(nullptr); }, POST_KIND_NORMAL, nullptr, ""},
    };
    for (const Case &c : cases) {
        c.call();
        auto lines = nox_test_console_take_lines();
        // Exactly one line per call, taken and cleared before the next case runs.
        ASSERT_EQ(1u, lines.size()) << c.text;
        EXPECT_EQ(c.kind, lines[0].kind) << c.text;
        EXPECT_EQ(c.object, lines[0].object) << c.text;
        EXPECT_EQ(POST_FLAGS_LINE, lines[0].flags) << c.text;
        EXPECT_EQ(c.text, lines[0].text);
    }
}

TEST_F(PostTest, CaptureReadsKindAndText) {
    // The trailing new-line is dropped from the text, so this reads back as "post: hello".
    post("hello\n");
    error("e");
    warn("w");
    bug("b");
    // A kind with no name is shown by its number, here "9: odd kind".
    object_poststring(nullptr, 9, 7, "odd kind");
    EXPECT_EQ((std::vector<std::string>{"post: hello", "error: e", "warning: w", "bug: b", "9: odd kind"}),
              nox_test_console_take());
    // A take empties the capture, so a second take finds nothing.
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(PostTest, LongTextIsCutTo2047Characters) {
    std::string big(5000, 'a');
    // A repeating alphabet makes an off-by-one cut show up in the compared text.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    // Unary plus turns each capture-less lambda into a plain function pointer, so the initializer
    // list has a single element type.
    for (auto fn : {+[](const char *s) { post("%s", s); }, +[](const char *s) { error("%s", s); },
                    +[](const char *s) { object_warn(nullptr, "%s", s); }}) {
        fn(big.c_str());
        auto lines = nox_test_console_take_lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(big.substr(0, 2047), lines[0].text);
    }
}

TEST_F(PostTest, CutNeverLeavesHalfACharacter) {
    // "é" is two bytes; placed so that the cut falls between them, the whole character goes.
    std::string text(2046, 'x');
    // 2046 bytes then the two-byte character puts its first byte at position 2047, so cutting at
    // 2047 would split it and the whole character is dropped.
    text += "\xC3\xA9tail";
    post("%s", text.c_str());
    auto lines = nox_test_console_take_lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(std::string(2046, 'x'), lines[0].text);

    // A character that fits whole is kept.
    std::string fits(2045, 'x');
    // 2045 bytes leave room for both bytes, so the first 2047 bytes end exactly after the
    // character.
    fits += "\xC3\xA9tail";
    post("%s", fits.c_str());
    lines = nox_test_console_take_lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(fits.substr(0, 2047), lines[0].text);
}

// ---- the error counter and error dispatch ----------------------------------------------------------------

std::vector<std::pair<t_object *, std::string>> g_dispatched;
// Guards the record, so the dispatch recorder can be called from any thread.
std::mutex g_dispatched_lock;
void record_dispatch(t_object *x, const char *text) {
    std::lock_guard<std::mutex> g(g_dispatched_lock);
    g_dispatched.emplace_back(x, text);
}

TEST_F(PostTest, ErrorsCountAndDispatchOthersDoNot) {
    g_dispatched.clear();
    post_seterrordispatch(record_dispatch);
    // Starting at 10 shows errorcount_set sets the count rather than resetting it; only error and
    // object_error add to it and reach the dispatch.
    errorcount_set(10);
    EXPECT_EQ(10, errorcount_get());
    t_object *obj = fake_object(2);
    struct Case {
        std::function<void()> call;
        long count_after;
        size_t dispatched_after;
    } cases[] = {
        {[] { error("one"); }, 11, 1},          {[obj] { object_error(obj, "two"); }, 12, 2},
        {[] { warn("w"); }, 12, 2},             {[obj] { object_warn(obj, "w"); }, 12, 2},
        {[] { bug("b"); }, 12, 2},              {[] { post("p"); }, 12, 2},
        {[obj] { object_bug(obj, "b"); }, 12, 2},
    };
    for (const Case &c : cases) {
        c.call();
        EXPECT_EQ(c.count_after, errorcount_get());
        EXPECT_EQ(c.dispatched_after, g_dispatched.size());
    }
    ASSERT_EQ(2u, g_dispatched.size());
    // Dispatch gets the object, null for a plain error, and the formatted text.
    EXPECT_EQ(nullptr, g_dispatched[0].first);
    EXPECT_EQ("one", g_dispatched[0].second);
    EXPECT_EQ(obj, g_dispatched[1].first);
    EXPECT_EQ("two", g_dispatched[1].second);
    errorcount_set(0);
    EXPECT_EQ(0, errorcount_get());
}

TEST_F(PostTest, ErrorCounterLosesNoCountAcrossThreads) {
    errorcount_set(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) error("e%d", i);
        });
    for (auto &t : threads) t.join();
    // 8 threads times 500 errors gives 4000, with no increment and no line lost under contention.
    EXPECT_EQ(8 * 500, errorcount_get());
    EXPECT_EQ(8u * 500u, nox_test_console_take_lines().size());
    errorcount_set(0);
}

// ---- obtrusive errors -------------------------------------------------------------------------------------

std::vector<std::pair<t_object *, std::string>> g_obtrusive_seen;
long g_obtrusive_answer = 0;
// Records each call and returns the test's answer; nonzero means a patcher showed the error.
long record_obtrusive(t_object *x, const char *text) {
    g_obtrusive_seen.emplace_back(x, text);
    return g_obtrusive_answer;
}

TEST_F(PostTest, ObtrusiveErrorGoesToPatcherOrFallsBackToObjectError) {
    t_object *obj = fake_object(3);
    errorcount_set(0);

    // No handler: an ordinary object error, with every value formatted, floats too.
    object_error_obtrusive(obj, "%d %s %.2f %ld", 1, "two", 3.25, 4L);
    auto lines = nox_test_console_take_lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(POST_KIND_ERROR, lines[0].kind);
    EXPECT_EQ(obj, lines[0].object);
    EXPECT_EQ("1 two 3.25 4", lines[0].text);
    EXPECT_EQ(1, errorcount_get());

    g_obtrusive_seen.clear();
    post_setobtrusivehandler(record_obtrusive);

    // The object's patcher shows it: no row.
    g_obtrusive_answer = 1;
    // The handler answers 1, so no console line is posted.
    object_error_obtrusive(obj, "shown %d", 5);
    EXPECT_TRUE(nox_test_console_take().empty());
    ASSERT_EQ(1u, g_obtrusive_seen.size());
    EXPECT_EQ(obj, g_obtrusive_seen[0].first);
    EXPECT_EQ("shown 5", g_obtrusive_seen[0].second);

    // No patcher for it: one error row naming the object.
    g_obtrusive_answer = 0;
    // The handler answers 0, so the error is posted as an ordinary row that names the object.
    object_error_obtrusive(obj, "alone %d", 6);
    lines = nox_test_console_take_lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("error: alone 6", lines[0].str());
    EXPECT_EQ(obj, lines[0].object);
    errorcount_set(0);
}

// ---- the system log -------------------------------------------------------------------------------------------

TEST_F(PostTest, CpostWritesOneLiteralLineToStandardErrorOnly) {
    // cpost applies its format once, appends a new-line only when one is missing, turns null into
    // a bare new-line, cuts to 2047 characters, and posts nothing to the console.
    struct Case {
        std::function<void()> call;
        std::string logged;
    } cases[] = {
        {[] { cpost("startup call: %s\n", "mess_init"); }, "startup call: mess_init\n"},
        {[] { cpost("%s", "100%s %d%%"); }, "100%s %d%%\n"},
        {[] { cpost("no newline"); }, "no newline\n"},
        {[] { cpost("two\n\n"); }, "two\n\n"},
        {[] { cpost(nullptr); }, "\n"},
        {[] { cpost("%s", std::string(3000, 'z').c_str()); }, std::string(2047, 'z') + "\n"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        c.call();
        EXPECT_EQ(c.logged, testing::internal::GetCapturedStderr());
    }
    EXPECT_TRUE(nox_test_console_take().empty());
}

std::vector<std::string> s_tapped;

TEST_F(PostTest, LogTapSeesEachSystemLogEntryBesideStandardError) {
    // The tap sees cpost entries and mirrored posts but not console-only posts; after it is
    // removed, "after" still reaches standard error.
    post_setlogtap([](const char *text) { s_tapped.push_back(text); });
    testing::internal::CaptureStderr();
    cpost("startup call: %s\n", "mess_init");
    cpost("no newline");
    cpost("two\n\n");
    post("%s", "console only");
    post_setmirrortoconsole(1);
    warn("mirrored");
    post_setmirrortoconsole(0);
    post_setlogtap(nullptr);
    cpost("after");
    EXPECT_EQ("startup call: mess_init\nno newline\ntwo\n\nmirrored\nafter\n", testing::internal::GetCapturedStderr());
    // One trailing new-line is removed, as the log writes the entry.
    EXPECT_EQ((std::vector<std::string>{"startup call: mess_init", "no newline", "two\n", "mirrored"}), s_tapped);
    s_tapped.clear();
}

TEST_F(PostTest, MirroringCopiesEachLineOnceAsPosted) {
    testing::internal::CaptureStderr();
    post("%s", "quiet");
    // With mirroring off a post goes only to the console.
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ((std::vector<std::string>{"post: quiet"}), nox_test_console_take());

    post_setmirrortoconsole(1);
    EXPECT_EQ(1, post_getmirrortoconsole());
    testing::internal::CaptureStderr();
    post("%s", "a %s b %d");
    object_poststring(nullptr, POST_KIND_WARNING, 2, "raw\n");
    error("err");
    // Each mirrored line is written once, literally, with one new-line; "raw\n" is not doubled.
    EXPECT_EQ("a %s b %d\nraw\nerr\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ((std::vector<std::string>{"post: a %s b %d", "warning: raw", "error: err"}), nox_test_console_take());
}

// ---- the console entry and the pre-queue ----------------------------------------------------------------------

TEST_F(PostTest, PostStringKeepsKindFlagsAndObject) {
    t_object *obj = fake_object(4);
    // Flags are passed through unchanged and null text becomes "", and nothing is left waiting in
    // the pre-queue afterwards.
    object_poststring(obj, POST_KIND_WARNING, POST_FLAG_ADD, "part one");
    object_poststring(obj, POST_KIND_WARNING, POST_FLAG_ADD | POST_FLAG_ENDLINE, "part two");
    object_poststring(nullptr, POST_KIND_NORMAL, POST_FLAG_NEWOBJECT, nullptr);
    auto lines = nox_test_console_take_lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(obj, lines[0].object);
    EXPECT_EQ(POST_FLAG_ADD, lines[0].flags);
    EXPECT_EQ(POST_FLAG_ADD | POST_FLAG_ENDLINE, lines[1].flags);
    EXPECT_EQ("part two", lines[1].text);
    EXPECT_EQ(POST_FLAG_NEWOBJECT, lines[2].flags);
    EXPECT_EQ("", lines[2].text);
    EXPECT_EQ(0, console_prequeue_count());
}

// Lines from several threads at once all arrive, each thread's in its own order.
void expect_per_thread_order(const std::vector<NoxPostedLine> &lines, int threads, int per_thread) {
    // Maps each thread number to the index it should post next; a missing entry reads as 0, the
    // first index.
    std::map<int, int> next;
    for (const auto &l : lines) {
        int t = -1, i = -1;
        // Parses lines such as "t3 17" into a thread and its index.
        ASSERT_EQ(2, sscanf(l.text.c_str(), "t%d %d", &t, &i)) << l.text;
        EXPECT_EQ(next[t], i) << "thread " << t;
        next[t] = i + 1;
    }
    // Every thread was seen and each one ended at per_thread.
    ASSERT_EQ(static_cast<size_t>(threads), next.size());
    for (auto &kv : next) EXPECT_EQ(per_thread, kv.second);
}

TEST_F(PostTest, ConcurrentPostsAllArriveInOrderPerThread) {
    // Within the pre-queue's limit of 10,000 lines.
    const int threads = 8, per_thread = 1200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i) post("t%d %d", t, i);
        });
    for (auto &w : workers) w.join();
    EXPECT_EQ(threads * per_thread, console_prequeue_count());
    auto lines = nox_test_console_take_lines();
    EXPECT_EQ(static_cast<size_t>(threads * per_thread), lines.size());
    expect_per_thread_order(lines, threads, per_thread);
}

TEST_F(PostTest, DrainWhilePostingLosesNothing) {
    // Within the pre-queue's limit of 10,000 lines, however seldom the drain runs.
    const int threads = 4, per_thread = 2400;
    std::atomic<int> running{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &running] {
            for (int i = 0; i < per_thread; ++i) post("t%d %d", t, i);
            running--;
        });
    std::vector<NoxPostedLine> all;
    // Drains repeatedly while workers post; the final take after join collects whatever arrived
    // last.
    while (running.load() > 0) {
        auto some = nox_test_console_take_lines();
        all.insert(all.end(), some.begin(), some.end());
    }
    for (auto &w : workers) w.join();
    auto rest = nox_test_console_take_lines();
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(static_cast<size_t>(threads * per_thread), all.size());
    expect_per_thread_order(all, threads, per_thread);
}

struct Sink {
    std::mutex lock;
    std::vector<NoxPostedLine> lines;
    // Called from whichever thread posts, so the lock keeps the vector consistent.
    static void take(void *ctx, t_object *x, long kind, long flags, const char *text) {
        auto *s = static_cast<Sink *>(ctx);
        std::lock_guard<std::mutex> g(s->lock);
        s->lines.push_back(NoxPostedLine{x, kind, flags, text});
    }
};

TEST_F(PostTest, AttachedConsoleGetsWaitingLinesFirstThenLiveOnes) {
    post("early 1");
    warn("early 2");
    Sink sink;
    EXPECT_EQ(0, console_prequeue_attached());
    // Attaching hands over the two waiting lines in order first; later lines go straight to the
    // sink and none are left queued.
    console_prequeue_attach(Sink::take, &sink);
    EXPECT_EQ(1, console_prequeue_attached());
    post("live");
    EXPECT_EQ(0, console_prequeue_count());
    EXPECT_TRUE(nox_test_console_take().empty());
    ASSERT_EQ(3u, sink.lines.size());
    EXPECT_EQ("post: early 1", sink.lines[0].str());
    EXPECT_EQ("warning: early 2", sink.lines[1].str());
    EXPECT_EQ("post: live", sink.lines[2].str());

    // Detaching makes lines wait in the pre-queue again.
    console_prequeue_attach(nullptr, nullptr); // detached: lines wait again
    post("after");
    EXPECT_EQ(3u, sink.lines.size());
    EXPECT_EQ((std::vector<std::string>{"post: after"}), nox_test_console_take());
}

TEST_F(PostTest, AttachWhileThreadsPostKeepsOrderAndLosesNothing) {
    // Within the pre-queue's limit of 10,000 lines, however late the attach comes.
    const int threads = 4, per_thread = 2400;
    Sink sink;
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &go] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < per_thread; ++i) post("t%d %d", t, i);
        });
    go = true;
    systhread_sleep(-200);
    // Attaching mid-stream must deliver every queued line before any live one, which is what keeps
    // each thread's order intact.
    console_prequeue_attach(Sink::take, &sink);
    for (auto &w : workers) w.join();
    console_prequeue_attach(nullptr, nullptr);
    EXPECT_EQ(0, console_prequeue_count());
    EXPECT_EQ(static_cast<size_t>(threads * per_thread), sink.lines.size());
    expect_per_thread_order(sink.lines, threads, per_thread);
}

// A console entry that posts while it takes a line (as a console asking an object for its name may)
// neither deadlocks nor loses the line: it arrives after the line being handed over.
TEST_F(PostTest, LineFunctionMayPost) {
    struct Reposter {
        std::vector<std::string> seen;
        static void take(void *ctx, t_object *, long kind, long, const char *text) {
            auto *r = static_cast<Reposter *>(ctx);
            r->seen.push_back(text);
            // Posting from inside the entry function; the expected order puts this line after both
            // lines that were waiting.
            if (std::string(text) == "first") post("from inside");
        }
    } r;
    post("first");
    post("second");
    // Attaching hands over the waiting lines and the one posted from inside before detaching.
    console_prequeue_attach(Reposter::take, &r);
    console_prequeue_attach(nullptr, nullptr);
    EXPECT_EQ((std::vector<std::string>{"first", "second", "from inside"}), r.seen);
}

// ---- showing the console ------------------------------------------------------------------------------------------

int g_shown = 0;

TEST_F(PostTest, ShowingGoesThroughTheShowHook) {
    g_shown = 0;
    // With no show handler installed, this call does nothing.
    post_shownew(); // nothing installed: nothing happens
    post_setshowhandler([] { g_shown++; });
    post_show();
    post_shownew();
    EXPECT_EQ(2, g_shown);
    long saved = g_nox_startupwind;
    // Expects the start-up flag at 1, which holds only if earlier tests put it back.
    EXPECT_EQ(1, saved); // set at load
    g_nox_startupwind = 0;
    // post_mayshow calls the handler only while the start-up flag is nonzero.
    post_mayshow();
    EXPECT_EQ(2, g_shown);
    g_nox_startupwind = 1;
    post_mayshow();
    EXPECT_EQ(3, g_shown);
    g_nox_startupwind = saved;
    // These start-up calls post no console lines.
    post_init();
    cpost_init();
    EXPECT_TRUE(nox_test_console_take().empty());
}

} // namespace

}  // namespace post_test
