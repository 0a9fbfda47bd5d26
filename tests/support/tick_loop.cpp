// The main-thread tick on a virtual clock.
#include "tests/support/tick_loop.h"

#include <atomic>
#include <chrono>
#include <limits>

#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "core/shell/nox.h"

namespace {

std::atomic<double> s_now{0};

double virtual_now() { return s_now.load(); }

} // namespace

void nox_tickloop_install(double ms)
{
    s_now.store(ms);
    sched_settimesource(virtual_now);
}

void nox_tickloop_uninstall() { sched_settimesource(nullptr); }

double nox_tickloop_now() { return s_now.load(); }

void nox_tickloop_tick()
{
    sched_dequeue();
    sysqelem_dequeue();
    utils_poll();
    scheduler_tickmainthread();
    double now = s_now.load();
    sched_takepoll(1, &now);
    g_nox_serialno++;
}

NoxTickResult nox_tickloop_run(double limit_ms, double guard_seconds)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(guard_seconds);
    NoxTickResult r;
    for (;;) {
        if (clock::now() >= deadline) {
            r.end = NoxTickEnd::guard;
            break;
        }
        nox_tickloop_tick();
        r.ticks++;
        double now = s_now.load();
        double wake = 0;
        bool haswake = scheduler_nextwaketime(&wake) != 0;
        // Work left at this time: run another tick before the time moves.
        if (sched_queuelength() > 0 || (haswake && wake <= now))
            continue;
        double next = std::numeric_limits<double>::infinity();
        if (haswake)
            next = wake;
        if (sysqelem_queuelength() > 0) {
            // The system queue runs once more than its flush period has passed since it last ran
            // (which was at the latest now).
            double flush = sysqelem_setflushrate(-1, nullptr);
            double due = now + (flush > 0 ? flush : 0) + 1;
            if (due < next)
                next = due;
        }
        if (next == std::numeric_limits<double>::infinity()) {
            r.end = NoxTickEnd::idle;
            break;
        }
        if (limit_ms >= 0 && next > limit_ms) {
            if (now < limit_ms)
                s_now.store(limit_ms);
            r.end = NoxTickEnd::limit;
            break;
        }
        s_now.store(next);
    }
    r.time = s_now.load();
    return r;
}
