#include "NodeText.h"

#include <cmath>
#include <limits>

#include "Rounding.h"
#include "ShownText.h"
#include "forms/error.h"

namespace viewer {
namespace {

const QString kIdMarker = QStringLiteral(" (ID:");

// The text after the id marker, or after the first colon; null when there is neither.
QString AfterIdMarker(const QString& text) {
    qsizetype at = text.lastIndexOf(kIdMarker);
    if (at >= 0)
        return text.mid(at + kIdMarker.size());
    qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        return text.mid(colon + 1);
    return QString();
}

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString TrimBlanks(const QString& s) {
    qsizetype first = 0, last = s.size();
    while (first < last && IsBlank(s[first]))
        ++first;
    while (last > first && IsBlank(s[last - 1]))
        --last;
    return s.mid(first, last - first);
}

}  // namespace

QString ProcessNodeText(const QString& name, const QString& id) {
    return ShownName(name) + kIdMarker + ShownText(id) + QLatin1Char(')');
}

std::int32_t ProcessIdFromNodeText(const QString& text) {
    QString s = TrimBlanks(AfterIdMarker(text));
    return TextToLong(s.left(s.size() - 1));
}

std::int32_t ProcessIdFromFullPath(const QString& fullPath) {
    QString after = AfterIdMarker(fullPath);
    if (after.isNull())
        return 0;
    QString s = TrimBlanks(after);
    qsizetype close = s.indexOf(QLatin1Char(')'));
    if (close < 0)
        forms::Raise(forms::kErrInvalidCall);
    return TextToLong(s.left(close));
}

std::int32_t TextToLong(const QString& text) {
    QString s = text.trimmed();
    // Sign, digits, and an optional fraction after a ".": nothing else is a number here.
    qsizetype i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128)
        ++i, ++digits;
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        ++i;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128)
            ++i, ++digits;
    }
    if (digits == 0 || i != s.size())
        forms::Raise(forms::kErrTypeMismatch);
    bool ok = false;
    double value = s.toDouble(&ok);
    if (!ok)
        forms::Raise(forms::kErrTypeMismatch);
    double rounded = RoundHalfEven(value);
    if (rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max())
        forms::Raise(forms::kErrOverflow);
    return static_cast<std::int32_t>(rounded);
}

}  // namespace viewer
