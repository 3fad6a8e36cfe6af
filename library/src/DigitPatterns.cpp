#include "DigitPatterns.h"

#include "RegionalSettings.h"

namespace corvane {

namespace {

struct PatternShape {
    std::size_t minDigits = 0;  // digit positions from the first "0" to the end
    bool grouped = false;       // a comma stands between two digit positions
};

PatternShape ShapeOf(std::string_view pattern) {
    PatternShape shape;
    bool seenDigit = false, seenZero = false, pendingComma = false;
    for (char c : pattern) {
        if (c == '#' || c == '0') {
            if (pendingComma)
                shape.grouped = true;
            pendingComma = false;
            seenDigit = true;
            if (c == '0')
                seenZero = true;
            if (seenZero)
                ++shape.minDigits;
        } else if (c == ',' && seenDigit) {
            pendingComma = true;
        }
    }
    return shape;
}

}  // namespace

std::u16string FormatWhole(std::int64_t value, std::string_view pattern,
                           std::u16string_view separator) {
    const PatternShape shape = ShapeOf(pattern);
    // The magnitude in unsigned arithmetic, so that the most negative value has one too.
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::u16string digits;
    while (magnitude != 0) {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    }
    if (digits.size() < shape.minDigits)
        digits.insert(0, shape.minDigits - digits.size(), u'0');

    std::u16string out;
    if (value < 0 && !digits.empty())
        out.push_back(u'-');
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t remaining = digits.size() - i;
        if (shape.grouped && i != 0 && remaining % 3 == 0)
            out.append(separator);
        out.push_back(digits[i]);
    }
    return out;
}

std::u16string FormatWhole(std::int64_t value, std::string_view pattern) {
    return FormatWhole(value, pattern, ThousandsSeparator());
}

}  // namespace corvane
