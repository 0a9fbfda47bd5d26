// Internal to the message layer: how connection changes cooperate with deliveries in progress.
#ifndef NOX_KERNEL_OUTLET_INTERNAL_H
#define NOX_KERNEL_OUTLET_INTERNAL_H

#include "core/kernel/connection.h"
#include "core/kernel/outlet.h"

namespace nox_outlet_internal {
// True while a delivery walks the outlet's connections.
bool walking(t_outlet *x);
// Keeps a record that was just unlinked from x's list alive until x's last walk ends.
void bury(t_outlet *x, t_dll *record);
} // namespace nox_outlet_internal

#endif
