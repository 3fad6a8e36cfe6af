// Delivery of events to the program's handlers. An error that escapes a handler must not
// unwind into the widget toolkit: it is reported (by default in a message box with its number
// in hexadecimal and decimal, its source and its description, captioned with the program's
// title) and the program carries on with its next event.
#pragma once

#include <QString>

#include <functional>

#include "forms/error.h"

namespace forms {

using UnhandledErrorHandler = std::function<void(const RuntimeError&)>;

// Replaces the reporter of unhandled errors and returns the one before it; an empty handler
// restores the message box.
UnhandledErrorHandler SetUnhandledErrorHandler(UnhandledErrorHandler handler);

// The text of the default report, such as
//   "Error 0x8004082A (-2147219414)\nSource: Corvane.OLEPerformance:FillMemory\n<description>"
QString UnhandledErrorText(const RuntimeError& error);

// Runs one event handler; whatever it throws is reported, never passed on.
void RaiseEvent(const std::function<void()>& handler) noexcept;

// The run-time error that stands for the exception being handled (call inside a catch):
// RuntimeError as it is, std::bad_alloc as error 7, anything else as error 51.
RuntimeError CurrentExceptionAsRuntimeError() noexcept;

}  // namespace forms
