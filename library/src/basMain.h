// The display forms of the producers' numbers: CPU times in milliseconds, fixed-width
// hexadecimal addresses and sizes, grouped kilobytes.
#pragma once

#include <automation/automation.h>
#include <psapi/kernel32.h>

#include <string>

namespace corvane {

// A CPU-time duration in whole milliseconds (the duration in 100-ns intervals div 10,000).
// A duration of 2^63 intervals or more, which the platform's calendar conversion refuses,
// gives 0. Raises library code 5000 when the conversion entry cannot be bound.
double TranslateTimes(const FILETIME& time);

// "0x" and the value in upper-case hexadecimal: 16 digits for a 64-bit integer, 8 for anything
// else, which is first converted to a 32-bit integer (negative values as two's complement).
// A value that cannot be converted gives 0. Never fails.
std::u16string FormatHex(const VARIANT& value);

// The value (converted to a 64-bit integer, 0 when it cannot be) in kilobytes, rounded half to
// even and grouped by the pattern "###,###,###", then "  KB". Never fails.
std::u16string FormatKB(const VARIANT& value);

// The millisecond texts of the process details: the whole number, grouped, then "  ms".
std::u16string FormatUserTime(double milliseconds);
std::u16string FormatKernelTime(double milliseconds);

}  // namespace corvane
