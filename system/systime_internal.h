// Helpers of the date functions that take "now" as an argument, so their day arithmetic can be
// checked against fixed dates. C++ only; not part of the kernel interface.
#ifndef NOX_SYSTIME_INTERNAL_H
#define NOX_SYSTIME_INTERNAL_H

#include "system/systime.h"

#include <ctime>

namespace nox_systime {

// sysdateformat_relative with "today" taken as the local date of the UTC second count now.
t_atom_long relative_at(const t_datetime *dt, std::time_t now);
// The seconds count of a moment given as UTC milliseconds since 1970.
t_atom_long seconds_from_utc_ms(t_atom_long ms);
// The record's fields read as UTC: seconds since 1970 (fields may be out of range; they carry).
t_atom_long fields_as_utc(const t_datetime *dt);

} // namespace nox_systime

#endif
