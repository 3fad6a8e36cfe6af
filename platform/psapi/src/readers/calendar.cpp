#include "calendar.h"

namespace psapi {

namespace {

constexpr std::uint64_t kIntervalsPerMillisecond = 10'000;
constexpr std::uint64_t kMillisecondsPerDay = 86'400'000;
// Days in one 400-year cycle of the Gregorian calendar; 1601-01-01 starts such a cycle.
constexpr std::uint64_t kDaysPer400Years = 146'097;
constexpr std::uint64_t kDaysPer100Years = 36'524;
constexpr std::uint64_t kDaysPer4Years = 1'461;

bool IsLeap(std::uint64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

std::optional<SYSTEMTIME> SystemTimeFromFileTime(std::uint64_t intervals) {
    if (intervals >= (std::uint64_t{1} << 63)) {
        return std::nullopt;
    }
    const std::uint64_t milliseconds = intervals / kIntervalsPerMillisecond;
    std::uint64_t days = milliseconds / kMillisecondsPerDay;
    std::uint64_t ms_of_day = milliseconds % kMillisecondsPerDay;

    SYSTEMTIME st{};
    st.wMilliseconds = static_cast<WORD>(ms_of_day % 1000);
    ms_of_day /= 1000;
    st.wSecond = static_cast<WORD>(ms_of_day % 60);
    ms_of_day /= 60;
    st.wMinute = static_cast<WORD>(ms_of_day % 60);
    st.wHour = static_cast<WORD>(ms_of_day / 60);
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // day 0 was a Monday

    // Years counted from 1601 in 400-, 100-, 4- and 1-year blocks; the last year of a 100- or
    // 4-year block is the long one, so the division is capped at 3 to keep its 366th day.
    std::uint64_t year = 1601 + 400 * (days / kDaysPer400Years);
    days %= kDaysPer400Years;
    std::uint64_t centuries = days / kDaysPer100Years;
    if (centuries == 4) {
        centuries = 3;
    }
    year += 100 * centuries;
    days -= centuries * kDaysPer100Years;
    year += 4 * (days / kDaysPer4Years);
    days %= kDaysPer4Years;
    std::uint64_t years = days / 365;
    if (years == 4) {
        years = 3;
    }
    year += years;
    days -= years * 365;

    static constexpr std::uint64_t kMonthDays[12] = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
    WORD month = 1;
    for (std::uint64_t length : kMonthDays) {
        if (month == 2 && IsLeap(year)) {
            ++length;
        }
        if (days < length) {
            break;
        }
        days -= length;
        ++month;
    }
    st.wYear = static_cast<WORD>(year);  // at most 30828 below 2^63 intervals
    st.wMonth = month;
    st.wDay = static_cast<WORD>(days + 1);
    return st;
}

}  // namespace psapi
