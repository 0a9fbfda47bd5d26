// Dates and system time.
#include "system/systime.h"
#include "system/systime_internal.h"

#include "tests/support/test_kernel.h"

#include <gtest/gtest.h>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

// Sets the process's zone for one test and puts the old one back.
class SystimeTest : public testing::Test {
protected:
    // TZ is saved before any test changes it, so TearDown can restore it or remove it.
    void SetUp() override
    {
        nox_test_boot();
        const char *tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (tz)
            old_tz_ = tz;
    }
    void TearDown() override
    {
        if (had_tz_)
            setenv("TZ", old_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        // tzset makes the C library read TZ again. Without it, the test's zone would stay in
        // effect for later tests.
        tzset();
    }
    static void zone(const char *tz)
    {
        // POSIX TZ text such as "EST5EDT,M3.2.0,M11.1.0" gives the offset and the summer-time
        // rule, and tzset applies it at once.
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    bool had_tz_ = false;
    std::string old_tz_;
};

// The arguments follow t_datetime's field order: year, month, day, hour, minute, second,
// millisecond. The later fields default to 0.
t_datetime dt_of(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return t_datetime{y, mo, d, h, mi, s, ms};
}

bool same(const t_datetime &a, const t_datetime &b)
{
    // Compares the whole record byte by byte, so every field must match, millisecond included.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string show(const t_datetime &d)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second, d.millisecond);
    return buf;
}

// UTC milliseconds since 1970 of a date given in UTC.
t_atom_long utc_ms(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    const t_datetime dt = dt_of(y, mo, d, h, mi, s);
    // fields_as_utc reads the fields as a UTC date and gives seconds since 1970. Multiplying by
    // 1000 gives the milliseconds that the jucetime calls take.
    return nox_systime::fields_as_utc(&dt) * 1000;
}

TEST_F(SystimeTest, CurrentDateRoundTripsThroughTheCount)
{
    // Four zones: one with no offset, one east with summer time, one west with summer time, and a
    // southern one whose summer spans the new year.
    for (const char *tz : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        zone(tz);
        SCOPED_TRACE(tz);
        t_datetime now;
        systime_datetime(&now);
        // The count holds whole seconds, so the date coming back has millisecond 0, which want is
        // set to match.
        const t_atom_long count = systime_datetoseconds(&now);
        t_datetime back;
        systime_secondstodate(count, &back);
        t_datetime want = now;
        want.millisecond = 0;
        EXPECT_TRUE(same(back, want)) << show(back) << " vs " << show(want);
        // The count of the clock's record is the count of "now".
        const t_atom_long direct = systime_seconds();
        EXPECT_LE(direct - count, 1);
        EXPECT_GE(direct - count, 0);
    }
}

TEST_F(SystimeTest, EpochsAndFixedCounts)
{
    zone("UTC0");
    // UTC millisecond 0, which is 1 January 1970, is 2082844800 in the 1904 count.
    EXPECT_EQ(nox_systime::seconds_from_utc_ms(0), 2082844800);
    EXPECT_EQ(systime_jucetime_to_seconds(0), 2082844800);
    t_datetime d;
    systime_secondstodate(0, &d);
    // Count 0 is midnight on 1 January 1904 in UTC.
    EXPECT_TRUE(same(d, dt_of(1904, 1, 1))) << show(d);
    const t_datetime leap = dt_of(2000, 2, 29, 23, 59, 59, 999);
    t_datetime back;
    systime_secondstodate(systime_datetoseconds(&leap), &back);
    // The 999 milliseconds are dropped on the way through the count.
    EXPECT_TRUE(same(back, dt_of(2000, 2, 29, 23, 59, 59))) << show(back);
    // Before 1970 and far ahead.
    const t_datetime early = dt_of(1912, 4, 15, 2, 20);
    // 1912 has a negative Unix time but a positive count since 1904.
    systime_secondstodate(systime_datetoseconds(&early), &back);
    EXPECT_TRUE(same(back, early)) << show(back);
    const t_datetime late = dt_of(2100, 3, 1);
    // 2100 lies past 2038, the end of 32-bit signed Unix seconds.
    systime_secondstodate(systime_datetoseconds(&late), &back);
    EXPECT_TRUE(same(back, late)) << show(back);
}

TEST_F(SystimeTest, CountsUseTheOffsetOfTheirOwnDate)
{
    zone("CET-1CEST,M3.5.0,M10.5.0/3"); // one hour east, two in summer
    // Each case pairs a UTC instant with its local date in this zone. 12:00 UTC is 14:00 in July
    // under summer time and 13:00 in January, and 23:00 UTC on 31 December 2011 is already the new
    // year locally.
    struct Case {
        t_atom_long utc;
        t_datetime local;
    } cases[] = {
        {utc_ms(2012, 7, 1, 12), dt_of(2012, 7, 1, 14)},  // summer: two hours
        {utc_ms(2012, 1, 15, 12), dt_of(2012, 1, 15, 13)}, // winter: one hour
        {utc_ms(2011, 12, 31, 23), dt_of(2012, 1, 1, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(show(c.local));
        // The UTC milliseconds become a local count since 1904, so the offset in force on that
        // date, not today's, has to be used.
        const t_atom_long count = systime_jucetime_to_seconds(c.utc);
        t_datetime d;
        systime_secondstodate(count, &d);
        EXPECT_TRUE(same(d, c.local)) << show(d);
        EXPECT_EQ(systime_datetoseconds(&c.local), count);
        t_atom_long back = 0;
        // Both ways back to UTC, from the count and from the record, must give the starting value.
        systime_seconds_to_jucetime(&back, count);
        EXPECT_EQ(back, c.utc);
        systime_datetime_to_jucetime(&back, &c.local);
        EXPECT_EQ(back, c.utc);
        // The 250 milliseconds added to the UTC value must appear in the record's millisecond
        // field.
        const t_atom_long withms = c.utc + 250;
        systime_jucetime_to_datetime(&withms, &d);
        t_datetime want = c.local;
        want.millisecond = 250;
        EXPECT_TRUE(same(d, want)) << show(d);
    }
    // Before 1970 the milliseconds still count forward within their second.
    const t_atom_long before = -1;
    t_datetime d;
    zone("UTC0");
    systime_jucetime_to_datetime(&before, &d);
    // -1 ms gives 23:59:59.999 on the last day of 1969, not a negative millisecond, so the split
    // into seconds rounds down.
    EXPECT_TRUE(same(d, dt_of(1969, 12, 31, 23, 59, 59, 999))) << show(d);
}

TEST_F(SystimeTest, OffsetBehindUtc)
{
    zone("EST5EDT,M3.2.0,M11.1.0");
    const t_atom_long behind = systime_seconds_behind_utc();
    // New York is five hours behind in winter and four in summer, and which applies depends on the
    // day the test runs.
    EXPECT_TRUE(behind == 5 * 3600 || behind == 4 * 3600) << behind;
    zone("UTC0");
    EXPECT_EQ(systime_seconds_behind_utc(), 0);
    zone("JST-9");
    // A zone east of UTC gives a negative value: nine hours ahead is -32400.
    EXPECT_EQ(systime_seconds_behind_utc(), -9 * 3600);
}

TEST_F(SystimeTest, RelativeDays)
{
    zone("UTC0");
    // Each case gives a record, the present moment as UTC milliseconds, and the expected answer.
    // The answer is 1 when the record falls on the present day, -1 on the day before, and 0 for
    // any other day, earlier or later.
    struct Case {
        t_datetime record;
        t_atom_long now;
        t_atom_long want;
    } cases[] = {
        {dt_of(2011, 12, 31, 12), utc_ms(2012, 1, 1, 10), -1},
        {dt_of(2013, 2, 28, 8), utc_ms(2013, 3, 1, 9), -1},
        {dt_of(2012, 2, 28, 8), utc_ms(2012, 3, 1, 9), 0}, // 2012 is a leap year
        {dt_of(2012, 2, 29, 8), utc_ms(2012, 3, 1, 9), -1},
        {dt_of(2012, 4, 30, 8), utc_ms(2012, 5, 1, 9), -1},
        {dt_of(2012, 4, 29, 8), utc_ms(2012, 5, 1, 9), 0},
        {dt_of(2100, 2, 28, 8), utc_ms(2100, 3, 1, 9), -1}, // 2100 is not a leap year
        {dt_of(2012, 5, 1, 0), utc_ms(2012, 5, 1, 23), 1},
        {dt_of(2012, 5, 2, 0), utc_ms(2012, 5, 1, 23), 0}, // tomorrow
        {dt_of(2011, 5, 1, 0), utc_ms(2012, 5, 1, 23), 0},
    };
    // relative_at takes seconds, so the milliseconds from utc_ms are divided by 1000.
    for (const Case &c : cases)
        EXPECT_EQ(nox_systime::relative_at(&c.record, static_cast<std::time_t>(c.now / 1000)), c.want)
            << show(c.record);

    // The record is read as UTC and moved into the local zone before the dates are compared.
    zone("EST5EDT,M3.2.0,M11.1.0");
    const t_datetime late = dt_of(2012, 1, 1, 3); // 22:00 on 31 December in New York
    // At 15:00 UTC it is 10:00 on 1 January in New York, so the record's 31 December is the day
    // before, giving -1.
    EXPECT_EQ(nox_systime::relative_at(&late, static_cast<std::time_t>(utc_ms(2012, 1, 1, 15) / 1000)), -1);
    // At 04:00 UTC it is 23:00 on 31 December there, the record's own day, giving 1.
    EXPECT_EQ(nox_systime::relative_at(&late, static_cast<std::time_t>(utc_ms(2012, 1, 1, 4) / 1000)), 1);
}

TEST_F(SystimeTest, AdjustForTimeZone)
{
    zone("CET-1CEST,M3.5.0,M10.5.0/3");
    t_datetime d = dt_of(2012, 7, 1, 23, 30, 5, 700);
    sysdateformat_adjustfortimezone(&d);
    // The record is read as UTC and moved into the zone: 23:30 plus the two-hour summer offset is
    // 01:30 the next day, and the 700 milliseconds are dropped.
    EXPECT_TRUE(same(d, dt_of(2012, 7, 2, 1, 30, 5))) << show(d);
}

TEST_F(SystimeTest, ReadsDateText)
{
    t_datetime d = dt_of(1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(sysdateformat_strftimetodatetime("2013-05-04 10:11:12", &d), 0);
    EXPECT_TRUE(same(d, dt_of(2013, 5, 4, 10, 11, 12))) << show(d);
    // Text that stops after the month fails, yet the year and month read so far are stored and
    // every other field becomes 0. That is why day 0 replaces the earlier 1s in the expected
    // record.
    EXPECT_EQ(sysdateformat_strftimetodatetime("2013-05", &d), -1);
    EXPECT_TRUE(same(d, dt_of(2013, 5, 0))) << show(d);
    EXPECT_EQ(sysdateformat_strftimetodatetime("garbage", &d), -1);
    EXPECT_EQ(sysdateformat_strftimetodatetime(nullptr, &d), -1);
    EXPECT_EQ(sysdateformat_strftimetodatetime("2013-05-04 10:11:12", nullptr), -1);
}

TEST_F(SystimeTest, GregorianRecords)
{
    const t_datetime d = dt_of(2013, 5, 4, 10, 11, 12, 500);
    t_sysdate_gregorian g;
    sysdateformat_datetimetogregorian(&d, &g);
    EXPECT_EQ(g.year, 2013);
    EXPECT_EQ(g.month, 5);
    EXPECT_EQ(g.day, 4);
    EXPECT_EQ(g.hour, 10);
    EXPECT_EQ(g.minute, 11);
    // Seconds and milliseconds share one floating-point field, so 12 s and 500 ms give 12.5.
    EXPECT_DOUBLE_EQ(g.seconds, 12.5);
    t_datetime back;
    sysdateformat_gregoriantodatetime(&g, &back);
    // Converting back drops the half second, so millisecond is 0.
    EXPECT_TRUE(same(back, dt_of(2013, 5, 4, 10, 11, 12))) << show(back);
}

// Builds the expected text with ICU, using the default locale and the UTC zone, the given date
// style and the short time style.
std::string icu_text(icu::DateFormat::EStyle date, t_atom_long ms)
{
    std::unique_ptr<icu::DateFormat> f(
        icu::DateFormat::createDateTimeInstance(date, icu::DateFormat::kShort, icu::Locale::getDefault()));
    f->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    icu::UnicodeString us;
    f->format(static_cast<UDate>(ms), us);
    std::string s;
    us.toUTF8String(s);
    return s;
}

TEST_F(SystimeTest, FormatsInTheLocale)
{
    zone("UTC0");
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    // today is taken from the clock in UTC, which matches the zone set above.
    const t_datetime today = dt_of(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    const t_atom_long ms = static_cast<t_atom_long>(now) * 1000;

    char buf[256];
    // With the relative flag, a date on the present day prints as "Today " followed by the time
    // alone, with no date.
    ASSERT_EQ(sysdateformat_formatdatetime(&today, SYSDATEFORMAT_RELATIVE, 0, buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), "Today " + icu_text(icu::DateFormat::kNone, ms));
    // Without flags, the date prints in the medium style followed by the short time.
    ASSERT_EQ(sysdateformat_formatdatetime(&today, 0, 0, buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), icu_text(icu::DateFormat::kMedium, ms));

    const std::time_t before = now - 86400;
    gmtime_r(&before, &tm);
    const t_datetime yesterday =
        dt_of(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    ASSERT_EQ(sysdateformat_formatdatetime(&yesterday, SYSDATEFORMAT_RELATIVE, 0, buf, sizeof buf), 0);
    // A date one day back gets "Yesterday " and the time of that moment.
    EXPECT_EQ(std::string(buf), "Yesterday " + icu_text(icu::DateFormat::kNone, ms - 86400000));

    const t_datetime old = dt_of(2001, 9, 8, 7, 6, 5);
    ASSERT_EQ(sysdateformat_formatdatetime(&old, SYSDATEFORMAT_RELATIVE, 0, buf, sizeof buf), 0);
    // A date that is neither today nor yesterday prints in full, even with the relative flag.
    EXPECT_EQ(std::string(buf), icu_text(icu::DateFormat::kMedium, utc_ms(2001, 9, 8, 7, 6, 5)));

    // A small buffer gets a cut, terminated text that ends on a whole character.
    for (int size = 1; size < 12; ++size) {
        // Sizes 1 to 11 cut the text inside or just past "Today ". The byte at small[size] must
        // stay '#', so nothing is written past the given size.
        char small[16];
        std::memset(small, '#', sizeof small);
        ASSERT_EQ(sysdateformat_formatdatetime(&today, SYSDATEFORMAT_RELATIVE, 0, small, size), 0);
        EXPECT_LT(std::strlen(small), static_cast<size_t>(size));
        EXPECT_EQ(small[size], '#');
        // The kept text must agree with "Today " for as many characters as it holds, up to six.
        EXPECT_EQ(std::string("Today ").compare(0, std::strlen(small) < 6 ? std::strlen(small) : 6,
                                                std::string(small).substr(0, 6)),
                  0);
    }
    // A buffer of size 0 is refused.
    EXPECT_EQ(sysdateformat_formatdatetime(&today, 0, 0, buf, 0), -1);
    EXPECT_EQ(sysdateformat_formatdatetime(nullptr, 0, 0, buf, sizeof buf), -1);
    // A null date still empties the buffer, which held text from the earlier calls.
    EXPECT_STREQ(buf, "");
}

TEST_F(SystimeTest, TicksAreSixtiethsOfTheMillisecondCounter)
{
    const uint32_t before = systime_ms();
    const t_atom_ulong ticks = systime_ticks();
    const uint32_t after = systime_ms();
    // Ticks run at 60 per second, which is 0.06 per millisecond. Reading them between two
    // millisecond readings bounds them, with 1 of slack each way for rounding.
    EXPECT_GE(ticks + 1, static_cast<t_atom_ulong>(before * 0.06));
    EXPECT_LE(ticks, static_cast<t_atom_ulong>(after * 0.06) + 1);
    // Once the counter passes 1000 ms, the ticks, at 6 percent of it, must be strictly fewer.
    // Below that, the slack of 1 could make the two equal.
    if (after > 1000) {
        EXPECT_LT(ticks, after);
    }
}

} // namespace
