// A failed call as the client reports it: the status code, where the failure arose and what it
// was. Both bindings build the same record for the same failure: the early one from the
// returned HRESULT and the thread's error info, the late one from EXCEPINFO.
#pragma once

#include <stdexcept>
#include <string>

#include <automation/automation.h>

namespace corvane::client {

// The library's error for a process that OpenProcess refused (vbObjectError + 2090).
inline constexpr HRESULT kOpenProcessFailed = static_cast<HRESULT>(0x8004082A);

struct Failure {
    HRESULT number = S_OK;
    std::string source;       // UTF-8
    std::string description;  // UTF-8
};

// Thrown inside the client when a call fails; main turns it into the error line and exit 1.
class CallFailed : public std::runtime_error {
  public:
    explicit CallFailed(Failure failure);
    const Failure& failure() const { return failure_; }

  private:
    Failure failure_;
};

// "error <decimal> (0x<8 upper-case hex digits>) in <source>: <description>", one line whatever
// the texts hold, their controls escaped; each program puts its own name in front.
std::string FailureText(const Failure& failure);

// The runtime's standard text for a status code it defines ("Class not registered", ...), or
// "Unknown error 0x...." for any other code.
std::string StandardDescription(HRESULT number);

// The record of a failed call on the early path: `number` as returned, source and description
// from the thread's error info when the object says that `iid` reports it (ISupportErrorInfo).
// `object` may be null (activation), in which case any error info that the runtime left is
// taken. Without error info, `operation` is the source and the description is the standard one.
Failure FailureFromErrorInfo(HRESULT number, IUnknown* object, REFIID iid,
                             const std::string& operation);

// The record of a failed Invoke on the late path: from EXCEPINFO when Invoke answered
// DISP_E_EXCEPTION, else the Invoke result itself with `operation` as the source.
// Takes ownership of the strings in `info` and clears them.
Failure FailureFromInvoke(HRESULT number, EXCEPINFO& info, const std::string& operation);

}  // namespace corvane::client
