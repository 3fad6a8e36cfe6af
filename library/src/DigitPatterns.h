// Whole numbers written with the library's digit patterns: "#" a digit shown only when
// significant, "0" a digit always shown, "," between digit positions turns grouping by threes
// on (with the user's thousands separator). More digits than positions are all written; a
// negative number gets a leading "-". The patterns have no decimal part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kPatternKB = "###,###,###";
inline constexpr std::string_view kPatternUserTime = "###,###,###,###,###0";
inline constexpr std::string_view kPatternKernelTime = "###,###,###,###,##0";

// Pure: the pattern applied to value with the given thousands separator.
std::u16string FormatWhole(std::int64_t value, std::string_view pattern,
                           std::u16string_view separator);

// The same with the thousands separator of the user's regional settings.
std::u16string FormatWhole(std::int64_t value, std::string_view pattern);

}  // namespace corvane
