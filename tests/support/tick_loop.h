// The main-thread tick on a virtual clock, for programs that run patchers without a display (the
// command-line test driver and its tests).
//
// One tick runs, in the application's order: the queue of low-priority calls (sched_dequeue), the
// system queue (sysqelem_dequeue), housekeeping (utils_poll), the main-thread scheduler
// (scheduler_tickmainthread) and a poll of the global scheduler at the virtual time
// (sched_takepoll), then counts the tick in g_nox_serialno.
//
// The run keeps the time still while ticks find work (queued calls, clocks due), then moves it to
// the earliest wake time of a pending clock or, while the system queue holds elements, just past
// its flush period, whichever comes first. It ends when nothing is pending or queued, when the
// next step would pass the logical time limit, or when the wall-clock guard runs out.
#ifndef NOX_TESTS_SUPPORT_TICK_LOOP_H
#define NOX_TESTS_SUPPORT_TICK_LOOP_H

enum class NoxTickEnd {
    idle,    // nothing set or queued
    limit,   // the logical time limit was reached
    guard,   // the wall-clock guard stopped the run
};

struct NoxTickResult {
    NoxTickEnd end = NoxTickEnd::idle;
    double time = 0;  // the virtual time when the run ended, ms
    long ticks = 0;   // ticks run
};

// Installs the virtual clock as the scheduler's time source (sched_settimesource), at time ms.
void nox_tickloop_install(double ms = 0);
// Gives the scheduler its own time source back.
void nox_tickloop_uninstall();
// The virtual time, ms.
double nox_tickloop_now();

// Runs one tick at the virtual time.
void nox_tickloop_tick();

// Runs ticks as above. limit_ms < 0: no logical limit; clocks due at the limit itself still run.
// guard_seconds: wall-clock time after which the run stops.
NoxTickResult nox_tickloop_run(double limit_ms, double guard_seconds);

#endif
