// Parallel tasks over thread pools and background tasks.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/object.h"
#include "core/kernel/sysparallel.h"
#include "core/kernel/systask.h"
#include "tests/support/test_kernel.h"

namespace {

using nox_kernel_internal::as_method;

// SetUp boots the test kernel, initialises sysparallel and empties the captured console, so each
// test starts from fresh state and BenchprintReportsEachWorker reads only its own output.
class SysparallelTest : public ::testing::Test {
protected:
    void SetUp() override {
        nox_test_boot();
        sysparallel_init();
        nox_test_console_clear();
    }
};

// Per-worker hit counters indexed by worker id, plus a grand total. There are 64 slots to match
// the 64-worker cap checked below, so any id a task hands out stays in bounds. They are atomic
// because workers run on several threads at once.
struct Counts {
    std::atomic<int> byid[64];
    std::atomic<int> total{0};
    Counts() { for (auto &c : byid) c = 0; }
};

// Worker proc whose data is the Counts given to sysparallel_task_new or sysparallel_task_data.
// Bumping both its own id slot and the total lets tests tell how many workers ran and which ones.
void count_worker(t_sysparallel_worker *w)
{
    auto *c = static_cast<Counts *>(w->data);
    c->byid[w->id]++;
    c->total++;
}

TEST_F(SysparallelTest, NewCapsAndNumbersWorkers)
{
    Counts c;
    // A null workerproc makes creation fail with nullptr.
    EXPECT_EQ(nullptr, sysparallel_task_new(&c, nullptr, 4));
    // Asking for 100 workers is expected to clamp both maxworkercount and workercount to 64. Each
    // worker is numbered by its slot and points back to the task.
    t_sysparallel_task *t = sysparallel_task_new(&c, as_method(count_worker), 100);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(64, t->maxworkercount);
    EXPECT_EQ(64, t->workercount);
    for (int i = 0; i < 64; i++) {
        ASSERT_NE(nullptr, t->workers[i]);
        EXPECT_EQ(i, t->workers[i]->id);
        EXPECT_EQ(t, t->workers[i]->task);
    }
    EXPECT_EQ(0, t->priority);
    EXPECT_EQ(0, t->flags);
    object_free(t);
    long procs = sysparallel_processorcount();
    // A count of 0 asks for the processor count, still capped at 64; with 8 processors the task
    // gets 8 workers.
    t = sysparallel_task_new(&c, as_method(count_worker), 0);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(procs > 64 ? 64 : procs, t->maxworkercount);
    object_free(t);
}

TEST_F(SysparallelTest, WorkerCountIsClamped)
{
    Counts c;
    t_sysparallel_task *t = sysparallel_task_new(&c, as_method(count_worker), 8);
    long procs = sysparallel_processorcount();
    // 3 is kept and -5 is taken as 5. 100 is clamped to the maximum of 8 fixed at creation. 0
    // means the processor count, no more than 8. Every call returns 0.
    struct { long in; long want; } cases[] = {{3, 3}, {-5, 5}, {100, 8}, {0, procs < 8 ? procs : 8}};
    for (auto &k : cases) {
        EXPECT_EQ(0, sysparallel_task_workercount(t, k.in));
        EXPECT_EQ(k.want, t->workercount) << k.in;
    }
    object_free(t);
}

TEST_F(SysparallelTest, ExecuteRunsEveryWorkerOnceAtEachPriority)
{
    // Each priority gets a fresh task and counters. 20 runs of 8 workers must leave exactly 20 in
    // each id slot, so no worker is skipped or run twice at any priority.
    for (int prio : {0, 4, 8, 0x20}) {
        Counts c;
        t_sysparallel_task *t = sysparallel_task_new(&c, as_method(count_worker), 8);
        // priority is a char field, hence the cast.
        t->priority = static_cast<char>(prio);
        for (int run = 0; run < 20; run++) ASSERT_EQ(0, sysparallel_task_execute(t));
        for (int i = 0; i < 8; i++) EXPECT_EQ(20, c.byid[i].load()) << "prio " << prio << " id " << i;
        EXPECT_EQ(8, t->workercount);
        object_free(t);
    }
}

TEST_F(SysparallelTest, FlagOneRunsOnlyTheLastWorkerOnTheCaller)
{
    Counts c;
    t_sysparallel_task *t = sysparallel_task_new(&c, as_method(count_worker), 4);
    // With flags set to 1 and 4 workers, execute is expected to run only worker 3, once.
    t->flags = 1;
    EXPECT_EQ(0, sysparallel_task_execute(t));
    EXPECT_EQ(1, c.total.load());
    EXPECT_EQ(1, c.byid[3].load());
    object_free(t);
}

// Holds workers inside execute until open is set. entered counts arrivals, so the test knows when
// every worker is occupied.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<int> entered{0};
};

// Spins with 1 ms sleeps until the gate opens, keeping its thread busy.
void gated_worker(t_sysparallel_worker *w)
{
    auto *g = static_cast<Gate *>(w->data);
    g->entered++;
    while (!g->open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(SysparallelTest, SecondLowTaskOnTheBusySharedPoolRunsNothing)
{
    Gate g;
    Counts c;
    t_sysparallel_task *a = sysparallel_task_new(&g, as_method(gated_worker), 2);
    t_sysparallel_task *b = sysparallel_task_new(&c, as_method(count_worker), 2);
    // 99 is a sentinel, so ra still holding it would not pass as a successful return of 0.
    std::atomic<long> ra{99};
    std::thread th([&] { ra = sysparallel_task_execute(a); });
    while (g.entered.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // While a's two workers are held, executing b returns -1, runs none of its workers and leaves
    // its workercount at 2.
    EXPECT_EQ(-1, sysparallel_task_execute(b));
    EXPECT_EQ(0, c.total.load());
    EXPECT_EQ(2, b->workercount);
    g.open = true;
    th.join();
    EXPECT_EQ(0, ra.load());
    // Once a has finished, the same task b runs both workers normally.
    EXPECT_EQ(0, sysparallel_task_execute(b));
    EXPECT_EQ(2, c.total.load());
    object_free(a);
    object_free(b);
}

// Many threads executing low tasks at once: every successful run ran all its workers, a refused
// one ran none (a lost worker or two tasks sharing the pool shows up in the totals).
TEST_F(SysparallelTest, ConcurrentLowTasksNeverShareOrDropWorkers)
{
    // Each thread drives its own task and Counts, so any worker that runs is credited to exactly
    // one task.
    constexpr int kThreads = 4, kRuns = 200, kWorkers = 4;
    std::vector<Counts> counts(kThreads);
    std::vector<t_sysparallel_task *> tasks;
    for (auto &c : counts) tasks.push_back(sysparallel_task_new(&c, as_method(count_worker), kWorkers));
    std::atomic<int> ok{0};
    std::vector<std::thread> th;
    for (int i = 0; i < kThreads; i++)
        th.emplace_back([&, i] {
            for (int r = 0; r < kRuns; r++)
                if (sysparallel_task_execute(tasks[i]) == 0) ok++;
        });
    for (auto &t : th) t.join();
    int total = 0;
    for (auto &c : counts) total += c.total.load();
    // At least one success is required so the next check cannot pass as 0 == 0.
    EXPECT_GT(ok.load(), 0);
    // Each successful execute adds exactly kWorkers and a refused one adds nothing. For example,
    // 600 successes must give a total of 2400.
    EXPECT_EQ(ok.load() * kWorkers, total);
    for (auto *t : tasks) object_free(t);
}

TEST_F(SysparallelTest, CancelDataAndWorkerprocReachTheWorkers)
{
    Counts c1, c2;
    t_sysparallel_task *t = sysparallel_task_new(&c1, as_method(count_worker), 3);
    // cancel returns 0 and sets the cancel field to 1. The execute below still runs all three
    // workers, since c2 ends at 3.
    EXPECT_EQ(0, sysparallel_task_cancel(t));
    EXPECT_EQ(1, t->cancel);
    // The new data is copied into every worker, so the run below counts into c2 and c1 stays at 0.
    sysparallel_task_data(t, &c2);
    for (int i = 0; i < 3; i++) EXPECT_EQ(&c2, t->workers[i]->data);
    EXPECT_EQ(0, sysparallel_task_execute(t));
    EXPECT_EQ(0, c1.total.load());
    EXPECT_EQ(3, c2.total.load());
    // workerproc is likewise copied into each worker. The task is freed without running again,
    // because gated_worker would read c2 as a Gate.
    sysparallel_task_workerproc(t, as_method(gated_worker));
    for (int i = 0; i < 3; i++) EXPECT_EQ(as_method(gated_worker), t->workers[i]->workerproc);
    object_free(t);
}

TEST_F(SysparallelTest, TaskAndWorkerValuesAreAttributes)
{
    Counts c;
    t_sysparallel_task *t = sysparallel_task_new(&c, as_method(count_worker), 3);
    ASSERT_NE(t, nullptr);
    // Setting the attribute writes straight into the struct field, as the next check shows.
    EXPECT_EQ(0, object_attr_setlong(t, gensym("priority"), 8));
    EXPECT_EQ(t->priority, 8);
    EXPECT_EQ(0, object_attr_setlong(t, gensym("iteration"), 42));
    EXPECT_EQ(t->iteration, 42);
    // benchmark = 1 turns on timing, so the run below fills begintime and endtime.
    EXPECT_EQ(0, object_attr_setlong(t, gensym("benchmark"), 1));
    EXPECT_EQ(0, sysparallel_task_execute(t));
    EXPECT_GE(object_attr_getfloat(t, gensym("endtime")), object_attr_getfloat(t, gensym("begintime")));
    EXPECT_EQ(object_attr_getfloat(t, gensym("endtime")), t->endtime);
    for (long i = 0; i < 3; i++) {
        // Each worker exposes its slot index as a readable id attribute, and its begintime is
        // visible the same way.
        EXPECT_EQ(object_attr_getlong(t->workers[i], gensym("id")), i);
        EXPECT_EQ(object_attr_getfloat(t->workers[i], gensym("begintime")), t->workers[i]->begintime);
    }
    object_free(t);
}

TEST_F(SysparallelTest, BenchprintReportsEachWorker)
{
    Counts c;
    t_sysparallel_task *t = sysparallel_task_new(&c, as_method(count_worker), 2);
    t->benchmark = 1;
    EXPECT_EQ(0, sysparallel_task_execute(t));
    EXPECT_GE(t->endtime, t->begintime);
    // benchprint writes to the console. The captured lines are joined so each expected heading can
    // be found as a substring.
    sysparallel_task_benchprint(t);
    std::string all;
    for (auto &l : nox_test_console_take()) all += l + "\n";
    for (const char *want : {"SYSPARALLEL BENCH", "PROCESSOR COUNT: ", "WORKER COUNT: 2", "TOTAL TASK TIME:  ",
                             "WORKER[0] TIME:  ", "WORKER[1] TIME:  ", "AVERAGE WORKER TIME: "})
        EXPECT_NE(std::string::npos, all.find(want)) << want << " in\n" << all;
    object_free(t);
}

// ---- background tasks ----

struct BgProbe {
    // Counts finished task bodies. completions counts completion calls. order_ok is cleared on a
    // wrong owner or on a completion before any task. release holds tasks when false. started
    // counts task entries.
    std::atomic<int> tasks{0};
    std::atomic<int> completions{0};
    std::atomic<bool> order_ok{true};
    std::atomic<bool> release{true};
    std::atomic<int> started{0};
};

// Tests pass the same probe as both owner and args, so owner != p means the arguments arrived out
// of order.
void bg_task(void *owner, void *args, void *)
{
    auto *p = static_cast<BgProbe *>(args);
    if (owner != p) p->order_ok = false;
    p->started++;
    while (!p->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p->tasks++;
}

void bg_done(void *, void *args, void *)
{
    auto *p = static_cast<BgProbe *>(args);
    // A completion seeing tasks == 0 ran before its task finished.
    if (p->tasks.load() == 0) p->order_ok = false;
    p->completions++;
}

TEST_F(SysparallelTest, BackgroundRequestRunsTaskThenCompletion)
{
    BgProbe p;
    void *req = nullptr;
    // The probe is both owner and args, the last argument is 0, and req receives the request
    // handle.
    ASSERT_EQ(0, backgroundtask_execute(&p, &p, as_method(bg_task), as_method(bg_done), &req, 0));
    EXPECT_NE(nullptr, req);
    backgroundtask_join(req);
    EXPECT_EQ(1, p.tasks.load());
    EXPECT_EQ(1, p.completions.load());
    EXPECT_TRUE(p.order_ok.load());
    EXPECT_EQ(-1, backgroundtask_join(req)); // gone: not there at the first look
}

TEST_F(SysparallelTest, CancellingAQueuedRequestRunsNothing)
{
    BgProbe busy;
    // With release off, each busy task blocks after bumping started.
    busy.release = false;
    void *r[4];
    // Four busy requests are started and the test waits until all four run; the next request is
    // expected to stay queued behind them.
    for (auto &q : r) ASSERT_EQ(0, backgroundtask_execute(&busy, &busy, as_method(bg_task), nullptr, &q, 0));
    while (busy.started.load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    BgProbe queued;
    void *q = nullptr;
    ASSERT_EQ(0, backgroundtask_execute(&queued, &queued, as_method(bg_task), as_method(bg_done), &q, 0));
    // Cancelling the still-queued request returns 0, and neither its task nor its completion ever
    // runs.
    EXPECT_EQ(0, backgroundtask_cancel(q));
    // A second queued request for the same owner is purged by owner.
    void *q2 = nullptr;
    ASSERT_EQ(0, backgroundtask_execute(&queued, &queued, as_method(bg_task), as_method(bg_done), &q2, 0));
    backgroundtask_purge_object(&queued);
    busy.release = true;
    // Waiting for every busy request shows that the cancelled and purged requests did not run
    // later either, since queued stays at 0.
    backgroundtask_join_object(&busy);
    EXPECT_EQ(4, busy.tasks.load());
    EXPECT_EQ(0, queued.tasks.load());
    EXPECT_EQ(0, queued.completions.load());
}

TEST_F(SysparallelTest, CancellingARunningRequestWaitsForIt)
{
    BgProbe p;
    p.release = false;
    void *req = nullptr;
    ASSERT_EQ(0, backgroundtask_execute(&p, &p, as_method(bg_task), nullptr, &req, 0));
    while (p.started.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Release comes 20 ms later, so cancel meets a request that is already running.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.release = true;
    });
    // Cancelling a running request returns 1 and blocks until it ends, so tasks is already 1.
    EXPECT_EQ(1, backgroundtask_cancel(req));
    EXPECT_EQ(1, p.tasks.load());
    opener.join();
}

// The t_object header comes first so the class machinery can allocate it. The counters are atomic
// because messages arrive from a background thread.
struct t_pinger {
    t_object ob;
    std::atomic<long> sum;
    std::atomic<long> calls;
};

// A gimme-style handler: it adds every atom's long value into sum and counts each call.
void pinger_ping(t_pinger *x, t_symbol *, long argc, t_atom *argv)
{
    for (long i = 0; i < argc; i++) x->sum += static_cast<long>(argv[i].value.w_long);
    x->calls++;
}

TEST_F(SysparallelTest, MethodRequestSendsBothMessagesWithCopiedAtoms)
{
    // A static lambda creates and registers the class once, even if the test runs again.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("sysparallel_test_pinger", nullptr, nullptr, sizeof(t_pinger), nullptr, 0);
        class_addmethod(k, as_method(pinger_ping), "ping", atomtype_gimme, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto *a = static_cast<t_pinger *>(object_alloc(c));
    auto *b = static_cast<t_pinger *>(object_alloc(c));
    a->sum = 0; a->calls = 0; b->sum = 0; b->calls = 0;
    void *req = nullptr;
    {
        t_atom av[2], cv[1];
        av[0].type = atomtype_long; av[0].value.w_long = 3;
        av[1].type = atomtype_long; av[1].value.w_long = 4;
        cv[0].type = atomtype_long; cv[0].value.w_long = 10;
        // The request sends "ping 3 4" to a, then "ping 10" to b.
        ASSERT_EQ(0, backgroundtask_execute_method(a, gensym("ping"), 2, av, b, gensym("ping"), 1, cv, &req, 0));
        // Had the atoms not been copied, a would see 1000 + 4 = 1004 instead of 7.
        av[0].value.w_long = 1000; // the request keeps its own copy
    }
    // The test waits for b's message by owner, then for the request itself.
    backgroundtask_join_object(b);
    backgroundtask_join(req);
    EXPECT_EQ(7, a->sum.load());
    EXPECT_EQ(1, a->calls.load());
    EXPECT_EQ(10, b->sum.load());
    object_free(a);
    object_free(b);
}

} // namespace
