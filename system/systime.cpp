// Dates and system time. Calendar arithmetic is done on day numbers (exact for every Gregorian
// date), zone offsets come from the C library for the moment being converted, and the locale
// formatter is ICU's.
#include "system/systime.h"
#include "system/systime_internal.h"

#include <juce_core/juce_core.h>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr t_atom_long kDay = 86400;

// Divides rounding toward negative infinity, where C's division rounds toward zero: floor_div(-1,
// 86400) gives 0 from the division, and the remainder test then lowers it to -1.
t_atom_long floor_div(t_atom_long a, t_atom_long b)
{
    t_atom_long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days since 1970-01-01 of a Gregorian date (month 1-12).
t_atom_long days_from_civil(t_atom_long y, t_atom_long m, t_atom_long d)
{
    // Counts the year from March, so January and February become months 10 and 11 of the year
    // before and the leap day falls at the end of the counted year.
    y -= m <= 2;
    // A 400-year era always holds 146097 days, and floor_div keeps yoe in 0..399 for negative
    // years as well.
    const t_atom_long era = floor_div(y, 400);
    const t_atom_long yoe = y - era * 400;
    // Day of the March-based year: for m = 1, (153 × 10 + 2) / 5 = 306, so 1 January is day 306.
    const t_atom_long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const t_atom_long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant makes 1970-01-01 give 0: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 ×
    // 146097 + 135080 = 719468.
    return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil: it turns a day number since 1970 back into year, month 1-12 and day.
void civil_from_days(t_atom_long z, t_atom_long *y, t_atom_long *m, t_atom_long *d)
{
    z += 719468;
    const t_atom_long era = floor_div(z, 146097);
    const t_atom_long doe = z - era * 146097;
    // The three subtractions undo each era's leap days before dividing by 365, so the last day of
    // a 400-year era still gets yoe 399.
    const t_atom_long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const t_atom_long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const t_atom_long mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2);
}

// Fills the record from seconds since 1970 read as UTC fields.
void fields_from_utc(t_atom_long secs, t_datetime *dt)
{
    // Flooring keeps rest in 0..86399 before 1970: secs = -1 gives days -1 and rest 86399, that is
    // 1969-12-31 23:59:59.
    const t_atom_long days = floor_div(secs, kDay);
    const t_atom_long rest = secs - days * kDay;
    t_atom_long y, m, d;
    civil_from_days(days, &y, &m, &d);
    dt->year = (int32_t)y;
    dt->month = (int32_t)m;
    dt->day = (int32_t)d;
    dt->hour = (int32_t)(rest / 3600);
    dt->minute = (int32_t)(rest / 60 % 60);
    dt->second = (int32_t)(rest % 60);
    dt->millisecond = 0;
}

// The local broken-down time of a UTC second count, with the zone re-read so a changed TZ
// setting takes effect.
bool local_tm(std::time_t t, std::tm *out)
{
    // localtime_r need not read TZ itself, so the zone is re-read here before each conversion.
    tzset();
    return localtime_r(&t, out) != nullptr;
}

// Seconds by which local time is behind UTC at the UTC second count t.
t_atom_long behind_at(std::time_t t)
{
    std::tm tm{};
    if (!local_tm(t, &tm))
        return 0;
    // tm_gmtoff counts seconds east of UTC, so the sign is turned. When the conversion fails the
    // moment is treated as UTC (0).
    return -(t_atom_long)tm.tm_gmtoff;
}

// The UTC second count of a local wall-clock second count (both since 1970). A wall time that
// a zone change skips or repeats resolves with the offset in effect just after the change.
t_atom_long utc_from_wall(t_atom_long wall)
{
    // First guess: the offset at the wall count read as a UTC count. If the offset at the guessed
    // UTC moment matches it, the guess stands; when a zone change lies between the two, the second
    // offset is used.
    const t_atom_long b1 = behind_at((std::time_t)wall);
    const t_atom_long u = wall + b1;
    const t_atom_long b2 = behind_at((std::time_t)u);
    return b2 == b1 ? u : wall + b2;
}

// Local broken-down fields of a UTC second count, with millisecond 0. When localtime_r fails, the
// UTC fields are used.
void local_fields(std::time_t t, t_datetime *dt)
{
    std::tm tm{};
    if (!local_tm(t, &tm)) {
        fields_from_utc((t_atom_long)t, dt);
        return;
    }
    dt->year = tm.tm_year + 1900;
    dt->month = tm.tm_mon + 1;
    dt->day = tm.tm_mday;
    dt->hour = tm.tm_hour;
    dt->minute = tm.tm_min;
    dt->second = tm.tm_sec;
    dt->millisecond = 0;
}

// Day number of the local date. Two of them differ by the count of calendar days between the
// dates.
t_atom_long local_daynumber(std::time_t t)
{
    t_datetime dt;
    local_fields(t, &dt);
    return days_from_civil(dt.year, dt.month, dt.day);
}

} // namespace

namespace nox_systime {

t_atom_long fields_as_utc(const t_datetime *dt)
{
    // Months outside 1-12 carry into the year; the other fields are linear.
    t_atom_long y = dt->year, m = (t_atom_long)dt->month - 1;
    // Example: month 13 of 2020 gives m = 12, so the year becomes 2021 and m becomes 1. Month 0
    // gives m = -1, so the year drops by one and m becomes 12.
    y += floor_div(m, 12);
    m = m - floor_div(m, 12) * 12 + 1;
    // Day, hour, minute and second are added linearly, so day 32 of January lands on 1 February.
    return days_from_civil(y, m, 1) * kDay + ((t_atom_long)dt->day - 1) * kDay + (t_atom_long)dt->hour * 3600 +
           (t_atom_long)dt->minute * 60 + dt->second;
}

t_atom_long seconds_from_utc_ms(t_atom_long ms)
{
    // floor_div keeps instants before 1970 on the right second. Subtracting the behind value adds
    // the zone offset: at UTC+1, behind is -3600 and the count gains 3600.
    const t_atom_long secs = floor_div(ms, 1000);
    return secs - behind_at((std::time_t)secs) + SYSTIME_1904_TO_1970;
}

t_atom_long relative_at(const t_datetime *dt, std::time_t now)
{
    if (!dt)
        return 0;
    // diff is 0 when the record falls on today's local date, 1 on yesterday's. A future date or an
    // older one answers 0.
    const t_atom_long diff = local_daynumber(now) - local_daynumber((std::time_t)fields_as_utc(dt));
    if (diff == 0)
        return 1;
    if (diff == 1)
        return -1;
    return 0;
}

} // namespace nox_systime

using namespace nox_systime;

t_atom_long systime_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return seconds_from_utc_ms((t_atom_long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

void systime_datetime(t_datetime *dt)
{
    if (!dt)
        return;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The seconds count is left out, and the millisecond comes from the same clock reading.
    local_fields(ts.tv_sec, dt);
    dt->millisecond = (int32_t)(ts.tv_nsec / 1000000);
}

t_atom_long systime_datetoseconds(const t_datetime *dt)
{
    if (!dt)
        return 0;
    // No zone is applied: a seconds count already reads like the local clock.
    return fields_as_utc(dt) + SYSTIME_1904_TO_1970;
}

void systime_secondstodate(t_atom_long seconds, t_datetime *dt)
{
    if (dt)
        fields_from_utc(seconds - SYSTIME_1904_TO_1970, dt);
}

uint32_t systime_ms(void) { return juce::Time::getMillisecondCounter(); }

// 1000 / 60 ms per tick: 1000 ms gives 60 ticks. The result follows the 32-bit counter when it
// wraps.
t_atom_ulong systime_ticks(void) { return (t_atom_ulong)(systime_ms() / 16.666666666666668); }

t_atom_long systime_seconds_behind_utc(void) { return behind_at(std::time(nullptr)); }

void systime_datetime_to_jucetime(t_atom_long *time, const t_datetime *dt)
{
    if (!time || !dt)
        return;
    *time = utc_from_wall(fields_as_utc(dt)) * 1000 + dt->millisecond;
}

void systime_jucetime_to_datetime(const t_atom_long *time, t_datetime *dt)
{
    if (!time || !dt)
        return;
    // Flooring keeps the millisecond in 0..999: *time = -1 gives secs = -1 and millisecond 999.
    const t_atom_long secs = floor_div(*time, 1000);
    local_fields((std::time_t)secs, dt);
    dt->millisecond = (int32_t)(*time - secs * 1000);
}

void systime_seconds_to_jucetime(t_atom_long *time, t_atom_long seconds)
{
    // Removing the 1904 epoch leaves a local wall count since 1970, which utc_from_wall turns into
    // UTC.
    if (time)
        *time = utc_from_wall(seconds - SYSTIME_1904_TO_1970) * 1000;
}

t_atom_long systime_jucetime_to_seconds(t_atom_long time) { return seconds_from_utc_ms(time); }

t_noxerr sysdateformat_strftimetodatetime(const char *text, t_datetime *dt)
{
    if (!dt)
        return -1;
    int v[6] = {0, 0, 0, 0, 0, 0};
    // sscanf answers the count of fields it matched. The fields it did not read keep their 0, and
    // null text counts as none read.
    const int n = text ? std::sscanf(text, "%d-%d-%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) : 0;
    dt->year = v[0];
    dt->month = v[1];
    dt->day = v[2];
    dt->hour = v[3];
    dt->minute = v[4];
    dt->second = v[5];
    dt->millisecond = 0;
    return n == 6 ? 0 : -1;
}

void sysdateformat_datetimetogregorian(const t_datetime *dt, t_sysdate_gregorian *g)
{
    if (!dt || !g)
        return;
    g->year = dt->year;
    // Month, day, hour and minute are narrowed to int8_t, so they must stay within -128..127.
    g->month = (int8_t)dt->month;
    g->day = (int8_t)dt->day;
    g->hour = (int8_t)dt->hour;
    g->minute = (int8_t)dt->minute;
    g->seconds = dt->second + dt->millisecond * 0.001;
}

void sysdateformat_gregoriantodatetime(const t_sysdate_gregorian *g, t_datetime *dt)
{
    if (!dt || !g)
        return;
    dt->year = g->year;
    dt->month = g->month;
    dt->day = g->day;
    dt->hour = g->hour;
    dt->minute = g->minute;
    // The fraction of the seconds is cut off, not rounded, and the millisecond is not recovered.
    dt->second = (int32_t)g->seconds;
    dt->millisecond = 0;
}

void sysdateformat_adjustfortimezone(t_datetime *dt)
{
    // fields_as_utc reads the record before local_fields overwrites it, so the call can work in
    // place.
    if (dt)
        local_fields((std::time_t)fields_as_utc(dt), dt);
}

t_atom_long sysdateformat_relative(const t_datetime *dt) { return relative_at(dt, std::time(nullptr)); }

namespace {

// Copies text into buffer (size bytes), cutting before an incomplete UTF-8 character.
void copy_utf8(char *buffer, size_t size, const std::string &text)
{
    // size must be at least 1. Only a cut text is backed up: n steps past continuation bytes
    // (10xxxxxx) onto a lead byte. "é" (two bytes) with size 2 gives n = 1, then 0, so the buffer
    // is empty.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

} // namespace

t_noxerr sysdateformat_formatdatetime(const t_datetime *dt, t_atom_long dateflags, t_atom_long timeflags,
                                      char *buffer, t_atom_long size)
{
    if (!buffer || size <= 0)
        return -1;
    // The buffer is emptied first, so callers see an empty string on every failure after this
    // point.
    buffer[0] = 0;
    if (!dt)
        return -1;
    const t_atom_long r = (dateflags & SYSDATEFORMAT_RELATIVE) ? sysdateformat_relative(dt) : 0;
    // ICU's UDate counts milliseconds since 1970 UTC, the same way the record is read here.
    const UDate when = (double)fields_as_utc(dt) * 1000.0 + dt->millisecond;

    std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createDateTimeInstance(
        r ? icu::DateFormat::kNone : icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!fmt)
        return -1;
    tzset();
    fmt->adoptTimeZone(icu::TimeZone::detectHostTimeZone()); // the zone as it is now
    icu::UnicodeString us;
    fmt->format(when, us);
    std::string text;
    if (r == -1)
        text = "Yesterday ";
    else if (r == 1)
        text = "Today ";
    // toUTF8String appends, so the formatted time follows the "Today " or "Yesterday " prefix.
    us.toUTF8String(text);
    copy_utf8(buffer, (size_t)size, text);
    return 0;
}
