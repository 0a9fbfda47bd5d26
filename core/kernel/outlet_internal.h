// Internal to the message layer: how connection changes cooperate with deliveries in progress.
#ifndef NOX_KERNEL_OUTLET_INTERNAL_H
#define NOX_KERNEL_OUTLET_INTERNAL_H

#include <atomic>
#include <mutex>

#include "core/kernel/connection.h"
#include "core/kernel/outlet.h"

namespace nox_outlet_internal {
// Serialises every change of connection lists. Deliveries do not take it: they walk the lists as
// published (atomic links) and removed records are retired, not freed, while walks may hold them.
std::recursive_mutex &wiring_lock();
// Takes c out of x's list (lock held) and retires it: its memory goes once no delivery that was
// running when it was removed is left.
void unlink_record(t_outlet *x, t_dll *c);
// Makes a fully initialised record the head of x's list (lock held).
void publish_head(t_outlet *x, t_dll *c);
// A delivery section without sending (walks by other code): retired records stay until it ends.
void section_enter();
void section_leave();
// The trace switch (msg_debug_settracing), read by every delivery: while it is off a delivery
// needs no trace bookkeeping at all.
extern std::atomic<char> g_tracing_switch;
// Told when the trace switch turns on (before it reads as on) and off (after it reads as off):
// while it is on, deliveries take the full path.
void tracing_switched(bool on);
// Told when connection records gain (+1) or lose (-1) a monitor: while any has one, deliveries
// walk the lists, which tell the monitors, instead of making the direct hand-over.
void monitors_changed(int delta);
} // namespace nox_outlet_internal

#endif
