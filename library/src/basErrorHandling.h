// The library's error protocol. A failure travels as a LibraryError from the routine that met
// it up to the interface method, which turns it into the call's HRESULT and error info.
//
// Handler convention of a routine that arms a handler (a try block):
//     try { ...work... } catch (...) { PassOn(kSource); }
// PassOn names the routine in the record when the number is still positive and raises it again
// through RaiseError. A routine that refuses its input raises outside its try block, so that the
// refusal reaches the caller with the routine's own source.
#pragma once

#include <automation/automation.h>

#include <string>
#include <string_view>

namespace corvane {

// Number, source and description of one failure; thrown by RaiseError, never stored.
struct LibraryError {
    LONG number = 0;
    std::u16string source;
    std::u16string description;
};

// Library codes raised by the library's own routines.
inline constexpr LONG kErrBadDetailType = 2000;
inline constexpr LONG kErrNoColumns = 2010;
inline constexpr LONG kErrNoRows = 2070;
inline constexpr LONG kErrZeroProcessId = 2080;
inline constexpr LONG kErrOpenProcess = 2090;
inline constexpr LONG kErrTranslateTimes = 5000;

// Numbers of the platform errors that the library's steps can meet.
inline constexpr LONG kErrOutOfMemory = 7;
inline constexpr LONG kErrSubscript = 9;
inline constexpr LONG kErrDllLoad = 48;
inline constexpr LONG kErrInternal = 51;
inline constexpr LONG kErrFileNotFound = 53;
inline constexpr LONG kErrTooManyFiles = 67;
inline constexpr LONG kErrObjectRequired = 424;
inline constexpr LONG kErrEntryPoint = 453;

// The fixed message of a library code; the empty string for a code that has none.
std::u16string GetErrorText(LONG code);

// The number a client receives for a raised number: a positive n becomes n + 0x80040000 (after
// adding 1024 when n is below 1024); 0 and negative numbers pass unchanged.
LONG MapErrorNumber(LONG number);

// Raises the record with its number mapped by MapErrorNumber. Does not return.
[[noreturn]] void RaiseError(LONG number, std::u16string_view source,
                             std::u16string_view description);

// Raises a platform error: its positive number, the platform's description and the project
// name as source, as the language runtime raises it. The handler that catches it names itself.
[[noreturn]] void RaisePlatformError(LONG number, std::u16string description);

// The platform's standard descriptions.
std::u16string PlatformErrorText(LONG number);

// Raise what running out of descriptors or memory means to the library: error 67 "Too many
// files" with a description that names descriptors (so that it is not read as a file of that
// name), and error 7 "Out of memory". Platform errors, as RaisePlatformError raises them.
[[noreturn]] void RaiseTooManyFiles();
[[noreturn]] void RaiseOutOfMemory();

// The record that the exception in flight stands for: a LibraryError as it is, bad_alloc as
// error 7, anything else as error 51. Call only inside a catch block.
LibraryError CurrentError();

// The handler of the convention above. Call only inside a catch block.
[[noreturn]] void PassOn(std::u16string_view source);

}  // namespace corvane
