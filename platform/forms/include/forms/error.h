// The toolkit's run-time error record: a number, the source that raised it and a description.
// Toolkit calls that refuse what they are asked raise it; the viewer raises it for failed
// automation calls too, so one handler can report any failure the same way.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace forms {

// Numbers of the run-time errors that the toolkit raises.
inline constexpr std::int32_t kErrInvalidCall = 5;
inline constexpr std::int32_t kErrOverflow = 6;
inline constexpr std::int32_t kErrOutOfMemory = 7;
inline constexpr std::int32_t kErrSubscript = 9;
inline constexpr std::int32_t kErrDivisionByZero = 11;
inline constexpr std::int32_t kErrTypeMismatch = 13;
inline constexpr std::int32_t kErrInternal = 51;
inline constexpr std::int32_t kErrObjectNotSet = 91;
inline constexpr std::int32_t kErrInvalidUseOfNull = 94;
inline constexpr std::int32_t kErrNoSuchArrayElement = 340;
inline constexpr std::int32_t kErrInvalidPropertyValue = 380;
inline constexpr std::int32_t kErrFormMinMax = 384;
inline constexpr std::int32_t kErrObjectRequired = 424;
inline constexpr std::int32_t kErrIndexOutOfBounds = 35600;
inline constexpr std::int32_t kErrElementNotFound = 35601;
inline constexpr std::int32_t kErrKeyNotUnique = 35602;

// The standard description of a run-time error number; "Application-defined or
// object-defined error" for a number the toolkit does not know.
QString ErrorText(std::int32_t number);

class RuntimeError : public std::exception {
  public:
    RuntimeError(std::int32_t number, QString source, QString description);

    std::int32_t Number() const { return number_; }
    const QString& Source() const { return source_; }
    const QString& Description() const { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    std::int32_t number_;
    QString source_;
    QString description_;
    std::string what_;  // UTF-8 copy of the description, for what()
};

// Raises a run-time error with its standard description; the source is the program's name.
[[noreturn]] void Raise(std::int32_t number);
// Raises a run-time error with its standard description and an explicit description suffix,
// such as the index of an array element that does not exist.
[[noreturn]] void Raise(std::int32_t number, const QString& description);

}  // namespace forms
