// Values between Python and the runtime, and the failure of a call as an automation.Error.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

#include <automation/automation.h>

#include "failure.h"

namespace corvane::python {

namespace py = pybind11;

// The module's Python-level types, set once when the module is imported and kept for the life
// of the process (the module dictionary holds them too).
struct ModuleObjects {
    py::handle error;        // automation.Error
    py::handle unknownName;  // automation.UnknownNameError (also an AttributeError)
    py::handle array;        // automation.Array (a list with `bounds`)
    py::handle missing;      // automation.Missing
};
ModuleObjects& Objects();

// Python to VARIANT, into `out` (which must be empty): None is Empty, bool VT_BOOL, int VT_I4
// when it fits in 32 bits, else VT_I8, else VT_UI8 (anything larger is an OverflowError), float
// VT_R8, str a BSTR, automation.Dispatch VT_DISPATCH, automation.Missing a left-out argument,
// a list or tuple (nested for more dimensions) an array of VARIANTs. Anything else is a
// TypeError.
void ToVariant(py::handle value, VARIANT& out);

// VARIANT to Python: the reverse of ToVariant; arrays of any element type and any number of
// dimensions become automation.Array, by-reference values are read through their reference.
py::object FromVariant(const VARIANT& value);

// UTF-16 both ways; lone surrogates pass through unchanged.
py::str FromUtf16(const char16_t* text, std::size_t length);
BSTR ToBstr(py::handle text);  // a new BSTR; MemoryError when it cannot be allocated

// Raises automation.Error for `failure`; `argument` (an index or a keyword name) names the
// argument at fault, or None.
[[noreturn]] void RaiseFailure(const client::Failure& failure, py::object argument = py::none());

// The failure of a call that returned `hr` with no EXCEPINFO: the error info of the thread
// when the callee left one (so that RPC_E_WRONG_THREAD carries its description), else the
// standard text with `operation` as the source.
client::Failure FailureOf(HRESULT hr, const std::string& operation);

}  // namespace corvane::python
