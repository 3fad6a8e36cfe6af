// The Python module `corvane.automation`: a late-bound client of the automation runtime, as
// scripts use automation objects. Dispatch(ProgID or CLSID) creates an object through the
// registration; attribute access and calls go through GetIDsOfNames and Invoke.
//
// Written with pybind11 rather than the C API: every Python reference is then an owning
// py::object that is released on every way out, exceptions included, just as ComPtr, Variant
// and Bstr release the runtime's references on the other side; classes, keyword arguments and
// the raising of Python exceptions take a few lines instead of hand-written type objects and
// reference counting. pybind11 is header-only (Debian's pybind11-dev), so the module needs
// nothing more at run time than the C API would.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <automation/automation.h>

#include "dispatch_object.h"
#include "failure.h"
#include "records.h"
#include "tables.h"
#include "values.h"

namespace py = pybind11;
using corvane::python::BoundMember;
using corvane::python::DispatchObject;
using corvane::python::Objects;
using corvane::python::Ref;

namespace {

// The Python-level part: the exception, the array list and the left-out-argument marker.
constexpr const char* kPythonPart = R"py(
class Error(Exception):
    """A failed automation call.

    hresult: the status code, 0 to 2**32 - 1 (0x8001010E is RPC_E_WRONG_THREAD);
    number: the same code as a signed 32-bit number, as scripts' Err.Number and corvane show it;
    source, description: from the callee's error information, else the member's name and the
    runtime's standard text; argument: the index of the positional argument (or the keyword)
    at fault in a type mismatch or overflow, else None.
    str() is corvane's error line without the program name:
    "error <number> (0x<hresult>) in <source>: <description>".
    """

    def __init__(self, hresult, source="", description=""):
        hresult = int(hresult) & 0xFFFFFFFF
        super().__init__(hresult, source, description)
        self.hresult = hresult
        self.number = hresult - 0x100000000 if hresult & 0x80000000 else hresult
        self.source = source
        self.description = description
        self.argument = None

    def __str__(self):
        return _error_text(self.hresult, self.source, self.description)


class UnknownNameError(Error, AttributeError):
    """A name the object does not have (DISP_E_UNKNOWNNAME); also an AttributeError, so that
    hasattr() and getattr() with a default work."""


class Array(list):
    """An array read from an automation value, as nested lists: the outer list runs over the
    first (left-most) subscript. bounds: one (lower, upper) pair per dimension, the first
    dimension first. Passed back to a call, it keeps its lower bounds."""

    __slots__ = ("bounds",)

    def __repr__(self):
        return (f"corvane.automation.Array({list.__repr__(self)}, "
                f"bounds={getattr(self, 'bounds', None)})")


class _MissingType:
    """corvane.automation.Missing: an argument left out, so that a later one can be given by
    position (VT_ERROR with DISP_E_PARAMNOTFOUND)."""

    __slots__ = ()

    def __repr__(self):
        return "corvane.automation.Missing"

    def __reduce__(self):
        return "Missing"


Missing = _MissingType()
del _MissingType
)py";

struct Code {
    const char* name;
    HRESULT value;
};
constexpr Code kCodes[] = {
    {"E_UNEXPECTED", E_UNEXPECTED},
    {"E_NOINTERFACE", E_NOINTERFACE},
    {"E_POINTER", E_POINTER},
    {"E_FAIL", E_FAIL},
    {"E_INVALIDARG", E_INVALIDARG},
    {"E_OUTOFMEMORY", E_OUTOFMEMORY},
    {"CO_E_CLASSSTRING", CO_E_CLASSSTRING},
    {"REGDB_E_CLASSNOTREG", REGDB_E_CLASSNOTREG},
    {"RPC_E_WRONG_THREAD", RPC_E_WRONG_THREAD},
    {"DISP_E_UNKNOWNNAME", DISP_E_UNKNOWNNAME},
    {"DISP_E_MEMBERNOTFOUND", DISP_E_MEMBERNOTFOUND},
    {"DISP_E_PARAMNOTFOUND", DISP_E_PARAMNOTFOUND},
    {"DISP_E_TYPEMISMATCH", DISP_E_TYPEMISMATCH},
    {"DISP_E_BADVARTYPE", DISP_E_BADVARTYPE},
    {"DISP_E_EXCEPTION", DISP_E_EXCEPTION},
    {"DISP_E_OVERFLOW", DISP_E_OVERFLOW},
    {"DISP_E_BADPARAMCOUNT", DISP_E_BADPARAMCOUNT},
    {"DISP_E_PARAMNOTOPTIONAL", DISP_E_PARAMNOTOPTIONAL},
};

}  // namespace

PYBIND11_MODULE(automation, m) {
    m.doc() =
        R"doc(A late-bound client of the automation runtime, as scripts use automation objects.

    from corvane import automation

    performance = automation.Dispatch("Corvane.OLEPerformance")
    table = performance.Processes(0, 0, False)        # Processes(pid, detail type, formatted)
    print(table.DataRows, table.DataArray[0])

Dispatch(name) creates a class by its programmatic identifier or its CLSID in braces, through
the registration: $AUTOMATION_REGISTRY when set, else the user's store
(~/.local/share/automation/registry), then the machine's. obj.Name reads a property or gives a
method to call (names in any case): positional arguments, keywords for named arguments,
optional ones left out or passed as Missing, Ref(value) for a by-reference argument whose
.value holds what the callee wrote; obj.Name = value sets a property. The reference is released
when the Python object goes away.

Values: None is Empty, bool, int (32-bit, else 64-bit signed, else unsigned; beyond that an
OverflowError), float, str (any text, lone surrogates included), Dispatch; a list or tuple is
an array of values, nested lists more dimensions (rectangular, else a TypeError). Arrays come
back as Array, nested lists with .bounds.

A failure raises Error (hresult, number, source, description, argument); a name the object does
not have raises UnknownNameError, also an AttributeError. An object belongs to the thread that
created it: used from another, it raises Error with RPC_E_WRONG_THREAD; it may be released from
any thread. Calls release the interpreter's lock while the object works.

The status codes that the runtime defines are attributes (E_UNEXPECTED, DISP_E_TYPEMISMATCH,
RPC_E_WRONG_THREAD, ...), each 0 to 2**32 - 1 as Error.hresult gives it.
)doc";
    m.attr("__version__") = CORVANE_VERSION;

    m.def(
        "_error_text",
        [](std::uint32_t hresult, const std::string& source, const std::string& description) {
            return corvane::client::FailureText(
                corvane::client::Failure{static_cast<HRESULT>(hresult), source, description});
        },
        "corvane's error line for a failure, without the program name.");
    corvane::python::AddTables(m);
    corvane::python::AddRecords(m);

    py::dict names = m.attr("__dict__");
    py::exec(kPythonPart, names);
    // Held for the life of the process: the conversions use them after the module dictionary
    // may have been cleared at shutdown.
    Objects().error = py::object(names["Error"]).release();
    Objects().unknownName = py::object(names["UnknownNameError"]).release();
    Objects().array = py::object(names["Array"]).release();
    Objects().missing = py::object(names["Missing"]).release();

    for (const Code& c : kCodes)
        m.attr(c.name) = static_cast<std::uint32_t>(c.value);

    py::class_<DispatchObject>(m, "Dispatch",
                               "An automation object. Dispatch(name) creates the class that a "
                               "programmatic identifier (\"Corvane.OLEPerformance\") or a CLSID "
                               "in braces names. obj.Name reads a property or gives a method to "
                               "call: positional arguments, keywords for named arguments, "
                               "optional ones left out, automation.Ref(value) for a by-reference "
                               "argument whose new value the callee sets.")
        .def(py::init(&DispatchObject::Create), py::arg("name"))
        .def("__getattr__",
             [](py::object self, const std::string& name) {
                 return self.cast<DispatchObject&>().GetAttr(self, name);
             })
        .def("__setattr__", [](DispatchObject& self, const std::string& name,
                               py::object value) { self.SetAttr(name, value); })
        .def(
            "_call",
            [](DispatchObject& self, const std::string& name, py::args args, py::kwargs kwargs) {
                return self.Call(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, kwargs);
            },
            py::arg("name"),
            "Calls member `name` (for a name that Python does not allow after a dot).")
        .def("__repr__", &DispatchObject::Repr)
        .def("__eq__",
             [](const DispatchObject& self, py::object other) -> py::object {
                 if (!py::isinstance<DispatchObject>(other))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(self.SameObject(other.cast<const DispatchObject&>()));
             })
        .def("__hash__", &DispatchObject::Hash);

    py::class_<BoundMember>(m, "Member", "A member of an automation object, to call.")
        .def("__call__",
             [](BoundMember& member, py::args args, py::kwargs kwargs) {
                 return member.owner.cast<DispatchObject&>().Call(member.name, member.flags, args,
                                                                  kwargs);
             })
        .def("__repr__",
             [](BoundMember& member) { return "<corvane.automation.Member " + member.name + ">"; });

    py::class_<Ref>(m, "Ref",
                    "A by-reference argument: pass Ref(value); after the call, .value holds "
                    "what the callee wrote.")
        .def(py::init([](py::object value) { return Ref{std::move(value)}; }),
             py::arg("value") = py::none())
        .def_readwrite("value", &Ref::value)
        .def("__repr__", [](Ref& ref) {
            return "corvane.automation.Ref(" + py::repr(ref.value).cast<std::string>() + ")";
        });
}
