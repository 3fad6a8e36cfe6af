// FileTimeToSystemTime's calendar: the Gregorian calendar counted from 1601-01-01.
#include <gtest/gtest.h>

#include "calendar.h"
#include "process_reader.h"

namespace {

// File times count 100 ns intervals, so a millisecond is 10,000 of them and a day 864,000,000,000.
constexpr std::uint64_t kMs = 10'000;
constexpr std::uint64_t kDay = 86'400'000 * kMs;

struct Case {
    const char* what;
    std::uint64_t value;
    SYSTEMTIME expected;  // year, month, day of week, day, hour, minute, second, ms
};

// The day counts follow from the calendar. 1604-02-29 is three common years plus 31 + 28 days.
// 1700-03-01 is 99 years of 365 days, 24 leap days and 59 days, 36,218 in all, which only holds if
// 1700 has no leap day. 400 years are 146,097 days, so day 146,096 is the last one of 2000.
// Weekdays count from Sunday as 0.
TEST(Calendar, MatchesThePlatformsConversion) {
    const Case cases[] = {
        {"zero", 0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {"below a millisecond", 9'999, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {"one millisecond", 10'000, {1601, 1, 1, 1, 0, 0, 0, 1}},
        {"one hour", 36'000'000'000, {1601, 1, 1, 1, 1, 0, 0, 0}},
        {"last instant of day one", kDay - 1, {1601, 1, 1, 1, 23, 59, 59, 999}},
        {"one day", kDay, {1601, 1, 2, 2, 0, 0, 0, 0}},
        {"25 hours", 900'000'000'000, {1601, 1, 2, 2, 1, 0, 0, 0}},
        {"1601-12-31", 364 * kDay, {1601, 12, 1, 31, 0, 0, 0, 0}},
        {"1604-02-29, first leap day", (3 * 365 + 59) * kDay, {1604, 2, 0, 29, 0, 0, 0, 0}},
        {"1700-03-01, not leap", 36'218 * kDay, {1700, 3, 1, 1, 0, 0, 0, 0}},
        {"unix epoch", 116'444'736'000'000'000, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {"2000-02-29", 145'790 * kDay, {2000, 2, 2, 29, 0, 0, 0, 0}},
        {"2000-12-31, the long year's last day", 146'096 * kDay, {2000, 12, 0, 31, 0, 0, 0, 0}},
        {"2024-07-15 12:34:56.789",
         (1'721'046'896'789 * kMs) + 116'444'736'000'000'000,
         {2024, 7, 1, 15, 12, 34, 56, 789}},
        {"2^63 - 1", 0x7FFFFFFFFFFFFFFFull, {30828, 9, 4, 14, 2, 48, 5, 477}},
    };
    for (const Case& c : cases) {
        const auto st = psapi::SystemTimeFromFileTime(c.value);
        // Stops the test on an empty result, as the lines below dereference st.
        ASSERT_TRUE(st) << c.what;
        const SYSTEMTIME& e = c.expected;
        EXPECT_EQ(st->wYear, e.wYear) << c.what;
        EXPECT_EQ(st->wMonth, e.wMonth) << c.what;
        EXPECT_EQ(st->wDayOfWeek, e.wDayOfWeek) << c.what;
        EXPECT_EQ(st->wDay, e.wDay) << c.what;
        EXPECT_EQ(st->wHour, e.wHour) << c.what;
        EXPECT_EQ(st->wMinute, e.wMinute) << c.what;
        EXPECT_EQ(st->wSecond, e.wSecond) << c.what;
        EXPECT_EQ(st->wMilliseconds, e.wMilliseconds) << c.what;
    }
}

// 2^63 is the first value refused; the table above ends with 2^63 - 1, the last one converted.
TEST(Calendar, RefusesTopBitValues) {
    EXPECT_FALSE(psapi::SystemTimeFromFileTime(0x8000000000000000ull));
    EXPECT_FALSE(psapi::SystemTimeFromFileTime(UINT64_MAX));
}

TEST(Calendar, EveryDayFollowsTheLastOne) {
    // Walks 1,000 years day by day: the date moves by exactly one day and the weekday by one.
    auto previous = psapi::SystemTimeFromFileTime(0);
    // The 1,000 years from 1601 hold 242 leap days, 365,242 days in all, so the last step lands on
    // 2601-01-01 and the final change of year is checked too.
    for (std::uint64_t day = 1; day < 365'243; ++day) {
        const auto st = psapi::SystemTimeFromFileTime(day * kDay);
        ASSERT_TRUE(st);
        ASSERT_EQ(st->wDayOfWeek, (previous->wDayOfWeek + 1) % 7);
        // Three cases: a day within a month, the first of a month other than January, and New
        // Year's Day.
        if (st->wDay != 1) {
            ASSERT_EQ(st->wDay, previous->wDay + 1) << st->wYear << "-" << st->wMonth;
            ASSERT_EQ(st->wMonth, previous->wMonth);
        } else if (st->wMonth != 1) {
            ASSERT_EQ(st->wMonth, previous->wMonth + 1);
            // Month lengths differ, so only the shortest, 28 days, is demanded here.
            ASSERT_GE(previous->wDay, 28);
        } else {
            ASSERT_EQ(st->wYear, previous->wYear + 1);
            ASSERT_EQ(previous->wMonth, 12);
            ASSERT_EQ(previous->wDay, 31);
        }
        previous = st;
    }
}

TEST(TicksToIntervals, ConvertsWithoutOverflow) {
    EXPECT_EQ(psapi::TicksToIntervals(0, 100), 0u);
    // The second argument is ticks per second: one tick of 1/100 s is 10 ms, or 100,000 intervals.
    EXPECT_EQ(psapi::TicksToIntervals(1, 100), 100'000u);
    EXPECT_EQ(psapi::TicksToIntervals(300, 300), 10'000'000u);
    EXPECT_EQ(psapi::TicksToIntervals(1, 3), 3'333'333u);  // cut, not rounded
    // More than 2^64 / 10^7 ticks still converts when the result fits.
    EXPECT_EQ(psapi::TicksToIntervals(1ull << 60, 1ull << 40), (1ull << 20) * 10'000'000u);
    // The result would be about 10^5 times UINT64_MAX, so nothing is returned; a rate of 0 gives
    // nothing as well.
    EXPECT_FALSE(psapi::TicksToIntervals(UINT64_MAX, 100));
    EXPECT_FALSE(psapi::TicksToIntervals(5, 0));
}

}  // namespace
