// Failed automation calls as the viewer's run-time errors: the call's status code as the
// number, and the source and description of the error information that the failing object
// left for the calling thread.
#pragma once

#include <automation/automation.h>

#include <QString>

namespace viewer {

// Empties the calling thread's error information, so that a later failure cannot be read
// with a record that an earlier one left.
void ClearErrorInfo();

// Does nothing for a success. For a failure, throws forms::RuntimeError with number hr and,
// when callee (the object called, through interface iid) answers that it sets error
// information, that information's source and description, shown escaped (ShownMessage);
// otherwise no source and the standard text of hr.
void CheckCall(HRESULT hr, IUnknown* callee, REFIID iid);

// The standard text of a status code, such as "Class not registered".
QString StatusText(HRESULT hr);

// A BSTR (null: the empty text) as a QString.
QString ToQString(BSTR text);

}  // namespace viewer
