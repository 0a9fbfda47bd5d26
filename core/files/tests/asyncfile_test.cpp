// Asynchronous files: queue order and done counts, end of file, closed files, a full ring, waiting
// length requests, requests made from a callback, quit, and many threads queueing at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/files/asyncfile.h"
#include "core/files/tests/files_fixture.h"
#include "core/kernel/quittask.h"

using AsyncFile = FilesTest;

namespace
{

// Passed as the file type to every asyncfile_create call in these tests; no test checks it
// afterwards.
constexpr uint32_t kText = 0x54455854u; // "TEXT"

// What the callbacks saw, in the order the worker called them (only the worker writes it; tests
// read it after a waiting request, which orders the two through the ring's lock).
struct Seen {
    // Start position of each served request, which tells the tests which request a callback
    // belonged to; the positions used with record stay small enough for int.
    std::vector<int> order;
    // The byte count each request reported at the moment its callback ran.
    std::vector<int64_t> done;
    // Each request's result as the callback saw it: 0, SYSFILE_ERR_EOF or -1.
    std::vector<long> result;
};

// The worker calls this with the request's params, so a params block given to record must stay
// alive until its callback has run.
void record(t_asyncfile_params *p, void *, void *)
{
    auto *seen = static_cast<Seen *>(p->callbackdata);
    seen->order.push_back((int)(intptr_t)p->position);
    seen->done.push_back(p->done);
    seen->result.push_back(p->result);
}

// Leaves type and flags as asyncfile_params_default sets them; callers queue through
// asyncfile_read and add the wait flag themselves. Without seen no callback is set, so only done
// and result in the params show the outcome.
void init_read(t_asyncfile_params &p, t_asyncfile *f, void *buf, int64_t pos, int64_t n, Seen *seen)
{
    asyncfile_params_default(&p);
    p.file = f;
    p.buffer = buf;
    p.position = pos;
    p.requested = n;
    if (seen) {
        p.callback = asyncfile_callback_new(record);
        p.callbackdata = seen;
    }
}

// Every request queued before it is done once this returns (a full ring is waited out).
void flush(t_asyncfile *f)
{
    // Stack params are enough here because a waiting request returns only after the worker has
    // served it.
    t_asyncfile_params p;
    asyncfile_params_default(&p);
    p.file = f;
    p.type = ASYNCFILE_GETEOF;
    // A waiting request queues behind every earlier one, so its return means those are done. A
    // return of -1 means the ring is full, so the loop yields and tries again.
    p.flags = ASYNCFILE_FLAG_WAIT;
    while (asyncfile_makerequest(&p) == -1) std::this_thread::yield();
}

} // namespace

// Writes data.bin and opens it asynchronously; TearDown closes whatever af still holds, so a test
// that closes the file itself sets af to null.
class AsyncFileOpen : public AsyncFile
{
  protected:
    t_asyncfile *af = nullptr;

    // The ASSERTs here end only open, not the calling test, since open returns void; the value 77
    // must come back on the handle.
    void open(const std::string &content, long permission = 1)
    {
        write("data.bin", content);
        ASSERT_EQ(asyncfile_create("data.bin", folder(""), permission, kText, &af, 77), 0);
        ASSERT_NE(af, nullptr);
        EXPECT_EQ(af->value, 77);
        EXPECT_EQ(af->permission, permission);
    }

    // A close waits behind requests already queued, as the full-ring test shows, so no request
    // still uses af once it returns.
    void TearDown() override
    {
        if (af) asyncfile_close(af);
        AsyncFile::TearDown();
    }
};

// p2 asks for 100 bytes at position 4 of a ten-byte file: it gets bytes 4 to 9, done is 6 and the
// result is end of file. The zeroed buffers let the copied bytes read as strings.
TEST_F(AsyncFileOpen, ReadsAreServedInQueueOrderWithTheirOwnCounts)
{
    open("0123456789");
    Seen seen;
    char a[16] = {}, b[16] = {};
    t_asyncfile_params p1, p2;
    init_read(p1, af, a, 2, 3, &seen);
    init_read(p2, af, b, 4, 100, &seen);
    ASSERT_EQ(asyncfile_read(&p1), 0);
    ASSERT_EQ(asyncfile_read(&p2), 0);
    // Neither read waits, so without flush the worker could still be filling seen and the buffers
    // while they are checked.
    flush(af);
    EXPECT_EQ(seen.order, (std::vector<int>{2, 4}));
    EXPECT_EQ(seen.done, (std::vector<int64_t>{3, 6}));
    EXPECT_EQ(std::string(a), "234");
    EXPECT_EQ(std::string(b), "456789");
    EXPECT_EQ(p1.result, 0);
    EXPECT_EQ(p2.result, SYSFILE_ERR_EOF); // asked for more than the file holds
}

// Position 100 lies past the three-byte file, so no byte is copied and buf is never read.
TEST_F(AsyncFileOpen, ReadBeyondTheEndGivesNothingAndEndOfFile)
{
    open("abc");
    Seen seen;
    char buf[8];
    t_asyncfile_params p;
    init_read(p, af, buf, 100, 4, &seen);
    p.flags = ASYNCFILE_FLAG_WAIT;
    ASSERT_EQ(asyncfile_read(&p), 0);
    EXPECT_EQ(p.done, 0);
    EXPECT_EQ(p.result, SYSFILE_ERR_EOF);
    EXPECT_EQ(seen.order.size(), 1u); // the callback ran before the wait ended
}

// The close goes through the ring as a request, which clears af->file but leaves af allocated;
// later requests still queue, fail with -1 and call back.
TEST_F(AsyncFileOpen, RequestsOnAClosedFileGiveMinusOneAndStillCallBack)
{
    open("abc");
    Seen seen;
    t_asyncfile_params close;
    asyncfile_params_default(&close);
    close.file = af;
    close.type = ASYNCFILE_CLOSE;
    close.flags = ASYNCFILE_FLAG_WAIT;
    ASSERT_EQ(asyncfile_makerequest(&close), 0);
    EXPECT_EQ(close.result, 0);
    EXPECT_EQ(af->file, nullptr);

    char buf[4];
    t_asyncfile_params p;
    init_read(p, af, buf, 0, 3, &seen);
    p.flags = ASYNCFILE_FLAG_WAIT;
    ASSERT_EQ(asyncfile_read(&p), 0);
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.done, 0);
    EXPECT_EQ(seen.result, (std::vector<long>{-1}));
    int64_t len = 5;
    EXPECT_EQ(asyncfile_geteof(af, &len), -1);
    EXPECT_EQ(len, 5); // untouched on failure
    EXPECT_EQ(asyncfile_seteof(af, 1), -1);
}

// Null params are refused at the call. An unknown type (42) and a missing file are queued anyway
// and answered with -1 in result.
TEST_F(AsyncFileOpen, UnknownRequestsAndNoParametersAreRefusedOrFailed)
{
    open("abc");
    EXPECT_EQ(asyncfile_makerequest(nullptr), -1);
    EXPECT_EQ(asyncfile_read(nullptr), -1);
    t_asyncfile_params p;
    asyncfile_params_default(&p);
    p.file = af;
    p.type = 42;
    p.flags = ASYNCFILE_FLAG_WAIT;
    ASSERT_EQ(asyncfile_makerequest(&p), 0);
    EXPECT_EQ(p.result, -1);
    asyncfile_params_default(&p);
    p.file = nullptr; // no file at all
    p.type = ASYNCFILE_READ;
    p.flags = ASYNCFILE_FLAG_WAIT;
    ASSERT_EQ(asyncfile_makerequest(&p), 0);
    EXPECT_EQ(p.result, -1);
}

// Permission 3 on an empty file lets the test write, shorten and read back the same handle.
TEST_F(AsyncFileOpen, WritesAndLengthsWaitForTheirAnswer)
{
    open("", 3);
    const char text[] = "hello world";
    t_asyncfile_params w;
    asyncfile_params_default(&w);
    w.file = af;
    w.buffer = (void *)text;
    w.requested = 11;
    w.position = 0;
    w.flags = ASYNCFILE_FLAG_WAIT;
    ASSERT_EQ(asyncfile_write(&w), 0);
    EXPECT_EQ(w.done, 11);
    EXPECT_EQ(w.result, 0);

    int64_t len = 0;
    EXPECT_EQ(asyncfile_geteof(af, &len), 0);
    EXPECT_EQ(len, 11);
    // Cuts "hello world" (11 bytes) to "hello", so the 16-byte read below ends with done 5.
    EXPECT_EQ(asyncfile_seteof(af, 5), 0);
    EXPECT_EQ(asyncfile_geteof(af, &len), 0);
    EXPECT_EQ(len, 5);

    char buf[16] = {};
    t_asyncfile_params r;
    init_read(r, af, buf, 0, 16, nullptr);
    r.flags = ASYNCFILE_FLAG_WAIT;
    ASSERT_EQ(asyncfile_read(&r), 0);
    EXPECT_EQ(std::string(buf, (size_t)r.done), "hello");
    // Closed here and nulled so that TearDown does not close it a second time.
    asyncfile_close(af);
    af = nullptr;
    EXPECT_EQ(read("data.bin"), "hello"); // the close kept the writes
}

// A missing file opened for reading fails and leaves the handle null; opened with permission 2 it
// is created. A null out pointer gives -1, and closing null gives 0.
TEST_F(AsyncFile, CreateReportsErrorsAndMakesMissingFilesForWriting)
{
    t_asyncfile *af = nullptr;
    EXPECT_NE(asyncfile_create("missing.bin", folder(""), 1, kText, &af, 0), 0);
    EXPECT_EQ(af, nullptr);
    EXPECT_EQ(asyncfile_create("x", folder(""), 1, kText, nullptr, 0), -1);
    ASSERT_EQ(asyncfile_create("made.bin", folder(""), 2, kText, &af, 0), 0);
    EXPECT_EQ(asyncfile_close(af), 0);
    EXPECT_TRUE(exists("made.bin"));
    EXPECT_EQ(asyncfile_close(nullptr), 0);
}

// ctx.result starts at 1 so that a callback which never ran fails the test. The geteof runs on the
// worker inside a callback and must still be answered rather than block.
TEST_F(AsyncFileOpen, AWaitingRequestFromACallbackIsServedInOrder)
{
    open("0123456789");
    struct Ctx {
        t_asyncfile *af;
        long result = 1;
        int64_t len = 0;
    } ctx{af};
    char buf[4];
    t_asyncfile_params p;
    init_read(p, af, buf, 0, 2, nullptr);
    p.callbackdata = &ctx;
    p.callback = [](t_asyncfile_params *q, void *, void *) {
        auto *c = static_cast<Ctx *>(q->callbackdata);
        c->result = asyncfile_geteof(c->af, &c->len); // would wait for itself
    };
    p.flags = ASYNCFILE_FLAG_WAIT; // ends once the callback has returned
    ASSERT_EQ(asyncfile_read(&p), 0);
    EXPECT_EQ(ctx.result, 0);
    EXPECT_EQ(ctx.len, 10);
}

namespace
{

// Holds the worker inside a callback until released.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // entered is set by the worker once it is inside hold; open is set by the test to let it go.
    bool entered = false, open = false;

    // Runs on the worker; while it blocks, the request being served keeps its slot in the ring.
    static void hold(t_asyncfile_params *p, void *, void *)
    {
        auto *g = static_cast<Gate *>(p->callbackdata);
        std::unique_lock<std::mutex> l(g->m);
        g->entered = true;
        g->cv.notify_all();
        g->cv.wait(l, [g] { return g->open; });
    }
    void wait_entered()
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

} // namespace

TEST_F(AsyncFileOpen, AFullRingRefusesWithoutCallingBack)
{
    open("abcdef");
    Gate gate;
    char buf[8];
    t_asyncfile_params busy;
    init_read(busy, af, buf, 0, 1, nullptr);
    busy.callback = Gate::hold;
    busy.callbackdata = &gate;
    ASSERT_EQ(asyncfile_read(&busy), 0);
    // Waiting until the worker is inside hold makes the slot count exact before the ring is
    // filled.
    gate.wait_entered();

    std::atomic<int> calls{0};
    auto count = [](t_asyncfile_params *p, void *, void *) {
        static_cast<std::atomic<int> *>(p->callbackdata)->fetch_add(1);
    };
    // One more than the ring holds so that two refusals can be tried; bytes start at zero, so an
    // unserved request leaves its byte at 0.
    std::vector<t_asyncfile_params> queued(ASYNCFILE_SLOTS + 1);
    std::vector<char> bytes(ASYNCFILE_SLOTS + 1);
    for (size_t i = 0; i < queued.size(); ++i) {
        // Positions cycle through 0 to 5 of the six-byte file, so each read copies one known
        // letter.
        init_read(queued[i], af, &bytes[i], (int64_t)(i % 6), 1, nullptr);
        queued[i].callback = count;
        queued[i].callbackdata = &calls;
    }
    // The request being served still holds its slot: with it, 4096 requests fill the ring.
    for (int i = 0; i < ASYNCFILE_SLOTS - 1; ++i) ASSERT_EQ(asyncfile_read(&queued[i]), 0) << i;
    EXPECT_EQ(asyncfile_read(&queued[ASYNCFILE_SLOTS - 1]), -1); // the 4,097th
    EXPECT_EQ(asyncfile_read(&queued[ASYNCFILE_SLOTS]), -1);
    int64_t len = 0;
    EXPECT_EQ(asyncfile_geteof(af, &len), -1) << "a waiting request is refused too";

    // A close is not refused: it waits for room, after everything queued before it.
    std::atomic<bool> closed{false};
    // Runs on its own thread because the close blocks until the gate is released; the 20 ms sleep
    // gives a close that wrongly skipped the wait time to finish.
    std::thread closer([&] {
        asyncfile_close(af);
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(closed.load());
    gate.release();
    closer.join();
    af = nullptr;
    // Only the accepted requests call back; the refused ones never do.
    EXPECT_EQ(calls.load(), ASYNCFILE_SLOTS - 1);
    for (int i = 0; i < ASYNCFILE_SLOTS - 1; ++i) ASSERT_EQ(bytes[i], "abcdef"[i % 6]) << i;
    EXPECT_EQ(bytes[ASYNCFILE_SLOTS - 1], 0);
}

TEST_F(AsyncFileOpen, ManyThreadsAreEachServedOnceInTheirOwnOrder)
{
    // 8 threads each queue 300 one-byte requests on a 2400-byte file; thread t owns positions
    // t*300 to t*300+299. All 2400 fit in the ring at once, which the zero refusals below rely on.
    constexpr int kThreads = 8, kEach = 300;
    open(std::string(kThreads * kEach, '.'), 3);
    struct Served {
        std::vector<int> seq[kThreads];
    } served;
    auto note = [](t_asyncfile_params *p, void *, void *) {
        auto *s = static_cast<Served *>(p->callbackdata);
        // Only the worker calls note, so the per-thread vectors need no lock; position/300 gives
        // the thread and position%300 its request number.
        int id = (int)(p->position / kEach);
        s->seq[id].push_back((int)(p->position % kEach));
    };
    // Allocated up front so requests that do not wait keep valid params and buffers until the
    // flush below.
    std::vector<std::vector<t_asyncfile_params>> params(kThreads, std::vector<t_asyncfile_params>(kEach));
    std::vector<std::vector<char>> bufs(kThreads, std::vector<char>(kEach));
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                t_asyncfile_params &p = params[t][i];
                asyncfile_params_default(&p);
                p.file = af;
                p.position = t * kEach + i;
                p.requested = 1;
                p.buffer = &bufs[t][i];
                bufs[t][i] = (char)('A' + t);
                p.callback = note;
                p.callbackdata = &served;
                // Every third request waits; the others go without waiting.
                if (i % 3 == 0) p.flags = ASYNCFILE_FLAG_WAIT;
                // Odd requests read, even ones write the thread's letter, set in its buffer just
                // above.
                long r = (i % 2) ? asyncfile_read(&p) : asyncfile_write(&p);
                if (r) refused++;
            }
        });
    }
    for (auto &th : threads) th.join();
    // Joining the threads does not finish their queued requests that did not wait; the flush does.
    flush(af);
    EXPECT_EQ(refused.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(served.seq[t].size(), (size_t)kEach) << t;
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(served.seq[t][i], i) << t;
        // Odd positions are only ever read: they still hold the file's dots.
        for (int i = 1; i < kEach; i += 2) EXPECT_EQ(bufs[t][i], '.') << t << " " << i;
    }
}

// Quit ends the service for good, so it runs in a process of its own.
TEST_F(AsyncFileOpen, AfterQuitEveryRequestIsRefused)
{
    // The threadsafe style runs the death test in a freshly started process, which opens the file
    // again through the fixture.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    open("abcdef", 3);
    // ok gathers every check because expectations in the child are not reported; _exit ends the
    // child with code 0 only when all held, skipping destructors and exit handlers.
    EXPECT_EXIT(
        {
            Seen seen;
            char buf[4] = {};
            t_asyncfile_params before;
            init_read(before, af, buf, 1, 2, &seen);
            bool ok = asyncfile_read(&before) == 0;
            quittask_exec(); // asyncfile_terminate is a quit task
            ok = ok && seen.order.size() == 1 && std::string(buf) == "bc"; // served before the stop
            t_asyncfile_params after;
            init_read(after, af, buf, 0, 1, &seen);
            ok = ok && asyncfile_read(&after) == -1 && asyncfile_write(&after) == -1;
            int64_t len = 0;
            ok = ok && asyncfile_geteof(af, &len) == -1 && asyncfile_seteof(af, 0) == -1;
            ok = ok && seen.order.size() == 1; // a refused request never calls back
            t_asyncfile *other = nullptr;
            ok = ok && asyncfile_create("data.bin", folder(""), 1, kText, &other, 0) == -1;
            asyncfile_terminate(); // again: nothing more
            ok = ok && asyncfile_close(af) == 0; // closed here, since the worker has ended
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
