#include "basErrorHandling.h"

#include <exception>
#include <new>
#include <utility>

namespace corvane {

namespace {

struct CodeText {
    LONG code;
    const char16_t* text;
};

// In the order the library has always listed them; GetErrorText takes the first equal code.
constexpr CodeText kCodeTexts[] = {
    {1500, u"Error during initializing ObjectData"},
    {2000,
     u"You must send one of the 5 enumerated DetailType: DetailsProcesses, DetailsProcessEx, "
     u"DetailMemory, DetailDriver, or DetailModules"},
    {2010, u"You must pass at least 1 Column to the Initialize method of ObjectData"},
    {2020, u"Error access Column Array data for ObjectData"},
    {2030, u"Error access Data Array data for ObjectData"},
    {2040, u"Error adding a Column Array item for ObjectData"},
    {2050, u"Error adding a Data Array item for ObjectData"},
    {2060, u"Error accessing Item data cell for ObjectData"},
    {2070, u"You must pass at least 1 Row to the Initialize method of ObjectData"},
    {2080, u"You must send a valid (non-zero) ProcessID to this function."},
    {2090, u"Could not get the Process handle via the OpenProcess API call."},
    {3000, u"Default error in FillProcesses method."},
    {3010, u"Default error in FillProcessEx method."},
    {3020, u"Default error in FillDrivers method."},
    {3030, u"Default error in FillMemory method."},
    {3040, u"Default error in FillModules method."},
    {4000, u"Generic PSAPI error."},
    {5000, u"Error during TranslateTimes internal function."},
    {9999, u"Otherwise un-handled error"},
};

constexpr CodeText kPlatformTexts[] = {
    {kErrOutOfMemory, u"Out of memory"},      {kErrSubscript, u"Subscript out of range"},
    {kErrInternal, u"Internal error"},        {kErrFileNotFound, u"File not found"},
    {kErrObjectRequired, u"Object required"}, {kErrDllLoad, u"Error in loading DLL"},
    {kErrTooManyFiles, u"Too many files"},
};

// The source of a platform error before a handler names itself: the project, as the language
// runtime reports it.
constexpr char16_t kProjectSource[] = u"Corvane";

}  // namespace

std::u16string GetErrorText(LONG code) {
    // Must not fail: an allocation failure gives the empty text.
    try {
        for (const CodeText& entry : kCodeTexts) {
            if (entry.code == code)
                return entry.text;
        }
    } catch (...) {
    }
    return {};
}

LONG MapErrorNumber(LONG number) {
    if (number <= 0)
        return number;
    std::uint32_t n = static_cast<std::uint32_t>(number);
    if (n < 1024)
        n += 1024;
    // 32-bit signed arithmetic of the original: the sum wraps into the failure range.
    return static_cast<LONG>(n + 0x80040000u);
}

void RaiseError(LONG number, std::u16string_view source, std::u16string_view description) {
    throw LibraryError{MapErrorNumber(number), std::u16string(source), std::u16string(description)};
}

void RaisePlatformError(LONG number, std::u16string description) {
    throw LibraryError{number, kProjectSource, std::move(description)};
}

std::u16string PlatformErrorText(LONG number) {
    for (const CodeText& entry : kPlatformTexts) {
        if (entry.code == number)
            return entry.text;
    }
    return {};
}

void RaiseTooManyFiles() {
    RaisePlatformError(kErrTooManyFiles,
                       PlatformErrorText(kErrTooManyFiles) + u": no file descriptor left");
}

void RaiseOutOfMemory() {
    RaisePlatformError(kErrOutOfMemory, PlatformErrorText(kErrOutOfMemory));
}

LibraryError CurrentError() {
    try {
        throw;
    } catch (const LibraryError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return {kErrOutOfMemory, kProjectSource, PlatformErrorText(kErrOutOfMemory)};
    } catch (...) {
        return {kErrInternal, kProjectSource, PlatformErrorText(kErrInternal)};
    }
}

void PassOn(std::u16string_view source) {
    LibraryError e = CurrentError();
    if (e.number > 0)
        e.source = source;
    RaiseError(e.number, e.source, e.description);
}

}  // namespace corvane
