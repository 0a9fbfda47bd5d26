/* Dates and system time.
 *
 * Wall-clock times are counted in whole seconds since 1 January 1904 00:00 in local time: the
 * count of a moment is its UTC second count minus the zone offset in effect at that moment, so
 * the count reads like the local clock (summer time included) and converts to a date-time
 * record without any zone. The toolkit's time value is milliseconds since 1970, UTC.
 * All functions are reentrant. C-compatible. */
#ifndef NOX_SYSTIME_H
#define NOX_SYSTIME_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Seconds from 1 January 1904 to 1 January 1970. */
#define SYSTIME_1904_TO_1970 2082844800LL

/* Date flags of sysdateformat_formatdatetime. */
#define SYSDATEFORMAT_RELATIVE 0x10 /* "Today " / "Yesterday " with the time only */

/* A broken-down local date and time. */
typedef struct _datetime {
    int32_t year;        /* four digits */
    int32_t month;       /* 1-12 */
    int32_t day;         /* 1-31 */
    int32_t hour;        /* 0-23 */
    int32_t minute;
    int32_t second;
    int32_t millisecond;
} t_datetime;

/* The date service's Gregorian record. */
typedef struct _sysdate_gregorian {
    int32_t year;
    int8_t month;
    int8_t day;
    int8_t hour;
    int8_t minute;
    double seconds;
} t_sysdate_gregorian;

/* The current time as a seconds count. */
t_atom_long systime_seconds(void);
/* The current local date and time, millisecond included. */
void systime_datetime(t_datetime *dt);
/* The seconds count of a local record (the millisecond is dropped). */
t_atom_long systime_datetoseconds(const t_datetime *dt);
/* The local record of a seconds count (millisecond 0). */
void systime_secondstodate(t_atom_long seconds, t_datetime *dt);
/* The toolkit's millisecond counter: milliseconds since the system started, 32 bits, wrapping. */
uint32_t systime_ms(void);
/* Sixtieths of a second: the millisecond counter divided by 16.666..., truncated. */
t_atom_ulong systime_ticks(void);
/* Seconds by which local time is now behind UTC (positive west of Greenwich). */
t_atom_long systime_seconds_behind_utc(void);

/* Conversions with the toolkit's time value (milliseconds since 1970, UTC). */
void systime_datetime_to_jucetime(t_atom_long *time, const t_datetime *dt);
void systime_jucetime_to_datetime(const t_atom_long *time, t_datetime *dt);
void systime_seconds_to_jucetime(t_atom_long *time, t_atom_long seconds);
t_atom_long systime_jucetime_to_seconds(t_atom_long time);

/* Formats the record (read as UTC) in the user's locale and the local zone as UTF-8 into buffer
 * (size bytes, always terminated, cut at a character boundary): medium date and short time, or,
 * with SYSDATEFORMAT_RELATIVE for today or yesterday, "Today " or "Yesterday " and the time.
 * timeflags is not looked at. Returns 0, or -1 for bad arguments or a formatter failure. */
t_noxerr sysdateformat_formatdatetime(const t_datetime *dt, t_atom_long dateflags, t_atom_long timeflags,
                                      char *buffer, t_atom_long size);
/* Reads "%d-%d-%d %d:%d:%d" (year, month, day, hour, minute, second); millisecond 0. Fields the
 * text does not supply are set to 0; returns 0 when all six were read, else -1. */
t_noxerr sysdateformat_strftimetodatetime(const char *text, t_datetime *dt);
void sysdateformat_datetimetogregorian(const t_datetime *dt, t_sysdate_gregorian *gregorian);
void sysdateformat_gregoriantodatetime(const t_sysdate_gregorian *gregorian, t_datetime *dt);
/* Reads the record as UTC and replaces it with the same moment in the local zone (millisecond 0). */
void sysdateformat_adjustfortimezone(t_datetime *dt);
/* 1 when the record, read as UTC, falls on today's local date, -1 on yesterday's, else 0. */
t_atom_long sysdateformat_relative(const t_datetime *dt);

NOX_EXTERN_C_END

#endif
