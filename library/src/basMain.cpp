#include "basMain.h"

#include <automation/holders.h>

#include <cstdint>

#include "DigitPatterns.h"
#include "EntryBinding.h"
#include "basErrorHandling.h"

namespace corvane {

namespace {

constexpr char16_t kSourceTranslateTimes[] = u"Corvane.basMain:TranslateTimes";
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

std::u16string Hex(std::uint64_t value, int digits) {
    std::u16string out(static_cast<std::size_t>(digits) + 2, u'0');
    out[1] = u'x';
    for (int i = digits + 1; i >= 2; --i) {
        out[static_cast<std::size_t>(i)] = kHexDigits[value & 0xF];
        value >>= 4;
    }
    return out;
}

// The value through the platform's standard conversion; false when it cannot be converted.
template <class T>
bool Convert(const VARIANT& value, VARTYPE vt, T VARIANT::*field, T& out) {
    automation::Variant converted;
    if (FAILED(VariantChangeType(converted.get(), &value, 0, vt)))
        return false;
    out = converted.get()->*field;
    return true;
}

bool IsLongLong(const VARIANT& value) {
    if (value.vt == VT_I8)
        return true;
    return value.vt == (VT_I8 | VT_BYREF) && value.pllVal != nullptr;
}

// n / 1024 rounded to the nearest whole number, ties to the even one, in integer arithmetic
// so that every 64-bit count is exact.
std::int64_t KilobytesOf(std::int64_t bytes) {
    const bool negative = bytes < 0;
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    std::uint64_t quotient = magnitude / 1024;
    const std::uint64_t remainder = magnitude % 1024;
    if (remainder > 512 || (remainder == 512 && (quotient & 1) != 0))
        ++quotient;
    return negative ? -static_cast<std::int64_t>(quotient) : static_cast<std::int64_t>(quotient);
}

}  // namespace

double TranslateTimes(const FILETIME& time) {
    try {
        // The platform's conversion still decides which durations are valid: it refuses 2^63
        // intervals and more, and then the result is 0.
        SYSTEMTIME calendar{};
        if (!entries::FileTimeToSystemTime()(&time, &calendar))
            return 0.0;
        const std::uint64_t intervals =
            (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        // The whole duration: a process that has run a day of CPU shows a day, not the time
        // of day that the calendar record holds.
        return static_cast<double>(intervals / 10000);
    } catch (...) {
        // Whatever went wrong, the caller learns only that the translation failed.
        RaiseError(kErrTranslateTimes, kSourceTranslateTimes, GetErrorText(kErrTranslateTimes));
    }
}

std::u16string FormatHex(const VARIANT& value) {
    try {
        if (IsLongLong(value)) {
            const LONGLONG n = value.vt & VT_BYREF ? *value.pllVal : value.llVal;
            return Hex(static_cast<std::uint64_t>(n), 16);
        }
        LONG n = 0;
        Convert(value, VT_I4, &VARIANT::lVal, n);
        return Hex(static_cast<std::uint32_t>(n), 8);
    } catch (...) {
        return {};
    }
}

std::u16string FormatKB(const VARIANT& value) {
    try {
        LONGLONG bytes = 0;
        Convert(value, VT_I8, &VARIANT::llVal, bytes);
        return FormatWhole(KilobytesOf(bytes), kPatternKB) + u"  KB";
    } catch (...) {
        return {};
    }
}

std::u16string FormatUserTime(double milliseconds) {
    return FormatWhole(static_cast<std::int64_t>(milliseconds), kPatternUserTime) + u"  ms";
}

std::u16string FormatKernelTime(double milliseconds) {
    return FormatWhole(static_cast<std::int64_t>(milliseconds), kPatternKernelTime) + u"  ms";
}

}  // namespace corvane
