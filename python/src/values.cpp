#include "values.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <automation/com_ptr.h>
#include <automation/holders.h>

#include "dispatch_object.h"

namespace corvane::python {

ModuleObjects& Objects() {
    static ModuleObjects objects;
    return objects;
}

py::str FromUtf16(const char16_t* text, std::size_t length) {
    if (length == 0)
        return py::str("");
    int order = -1;  // little-endian, as char16_t is here
    PyObject* s = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text),
                                        static_cast<Py_ssize_t>(length * sizeof(char16_t)),
                                        "surrogatepass", &order);
    if (!s)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

BSTR ToBstr(py::handle text) {
    PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass");
    if (!bytes)
        throw py::error_already_set();
    py::bytes owned = py::reinterpret_steal<py::bytes>(bytes);
    const Py_ssize_t size = PyBytes_GET_SIZE(bytes);
    if (size / 2 > static_cast<Py_ssize_t>(std::numeric_limits<UINT>::max() / 4))
        throw py::value_error("text too long for an automation string");
    BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(PyBytes_AS_STRING(bytes)),
                               static_cast<UINT>(size / 2));
    if (!b)
        throw std::bad_alloc();
    return b;
}

[[noreturn]] void RaiseFailure(const client::Failure& failure, py::object argument) {
    py::handle type =
        failure.number == DISP_E_UNKNOWNNAME ? Objects().unknownName : Objects().error;
    py::object error = type(static_cast<std::uint32_t>(failure.number),
                            py::str(failure.source.data(), failure.source.size()),
                            py::str(failure.description.data(), failure.description.size()));
    error.attr("argument") = std::move(argument);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

client::Failure FailureOf(HRESULT hr, const std::string& operation) {
    // The caller cleared the thread's error info before the call: what is there now is its.
    return client::FailureFromErrorInfo(hr, nullptr, IID_NULL, operation);
}

namespace {

// Arrays within arrays, both ways: a list that holds itself, or a callee's answer nested
// without end, must not exhaust the stack.
constexpr int kMaxNesting = 32;
constexpr std::size_t kMaxDimensions = 32;
// The most lists an array without elements may be read as (see FromArray).
constexpr std::size_t kMaxEmptyArrayLists = std::size_t{1} << 24;

class NestingGuard {
  public:
    NestingGuard() {
        if (++Depth() > kMaxNesting) {
            --Depth();
            throw py::value_error("arrays nested more than 32 deep");
        }
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    ~NestingGuard() { --Depth(); }

  private:
    static int& Depth() {
        thread_local int depth = 0;
        return depth;
    }
};

// ---- Python to VARIANT ------------------------------------------------------------------------

bool IsSequence(py::handle value) {
    return PyList_Check(value.ptr()) || PyTuple_Check(value.ptr());
}

// The extents of a nested sequence, one per level, following the first element of each level;
// ToArray checks that every element agrees.
std::vector<ULONG> ExtentsOf(py::handle value) {
    std::vector<ULONG> extents;
    py::handle level = value;
    while (IsSequence(level)) {
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(level.ptr());
        if (n > static_cast<Py_ssize_t>(std::numeric_limits<LONG>::max()))
            throw py::value_error("sequence too long for an automation array");
        extents.push_back(static_cast<ULONG>(n));
        if (n == 0 || extents.size() == kMaxDimensions)
            break;
        level = PySequence_Fast_GET_ITEM(level.ptr(), 0);
    }
    return extents;
}

// Fills the elements of `level` (dimension `dim`, 0 the left-most) at `offset`; the left-most
// subscript varies fastest, so dimension d has the stride of the product of those before it.
// Each level is walked through a tuple of its own: converting an element may run Python code
// (a __class__ property, a __del__) that empties or frees the list being walked. With no
// elements to fill (`data` null) it only checks the shape, so that a ragged list is refused.
void FillArray(py::handle level, std::size_t dim, const std::vector<ULONG>& extents,
               const std::vector<std::size_t>& strides, std::size_t offset, VARIANT* data) {
    if (!IsSequence(level))
        throw py::type_error("a nested sequence passed as an array must be rectangular");
    // A list's own storage, as ExtentsOf read it (a subclass's __iter__ is not asked); a tuple
    // cannot change, holding it is enough.
    const py::tuple snapshot = PyTuple_Check(level.ptr())
                                   ? py::reinterpret_borrow<py::tuple>(level)
                                   : py::reinterpret_steal<py::tuple>(PyList_AsTuple(level.ptr()));
    if (!snapshot)
        throw py::error_already_set();
    PyObject* items = snapshot.ptr();
    const Py_ssize_t n = PyTuple_GET_SIZE(items);
    if (static_cast<std::size_t>(n) != extents[dim])
        throw py::type_error("a nested sequence passed as an array must be rectangular");
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::handle item = PyTuple_GET_ITEM(items, i);
        const std::size_t at = offset + static_cast<std::size_t>(i) * strides[dim];
        if (dim + 1 < extents.size())
            FillArray(item, dim + 1, extents, strides, at, data);
        else
            ToVariant(item, data[at]);
    }
}

// The lower bounds of an automation.Array read earlier (its `bounds`), else 0 for each.
std::vector<LONG> LowerBoundsOf(py::handle value, std::size_t dims) {
    std::vector<LONG> lower(dims, 0);
    if (!py::isinstance(value, Objects().array))
        return lower;
    py::object bounds = py::getattr(value, "bounds", py::none());
    if (bounds.is_none() || py::len(bounds) != dims)
        return lower;
    for (std::size_t d = 0; d < dims; ++d)
        lower[d] = py::cast<LONG>(py::reinterpret_borrow<py::tuple>(bounds[py::int_(d)])[0]);
    return lower;
}

struct ArrayDestroyer {
    void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
};

void ToArray(py::handle value, VARIANT& out) {
    NestingGuard nesting;
    std::vector<ULONG> extents = ExtentsOf(value);
    const std::vector<LONG> lower = LowerBoundsOf(value, extents.size());
    std::vector<SAFEARRAYBOUND> bounds(extents.size());
    std::vector<std::size_t> strides(extents.size());
    std::size_t total = 1;
    for (std::size_t d = 0; d < extents.size(); ++d) {
        bounds[d].cElements = extents[d];
        bounds[d].lLbound = lower[d];
        strides[d] = total;
        total *= extents[d];
    }
    std::unique_ptr<SAFEARRAY, ArrayDestroyer> array(
        SafeArrayCreate(VT_VARIANT, static_cast<UINT>(bounds.size()), bounds.data()));
    if (!array)
        throw std::bad_alloc();
    if (total == 0) {
        // No element to fill, but every level must still be empty where the first one is:
        // [[], [1, 2]] is ragged, not an empty array.
        FillArray(value, 0, extents, strides, 0, nullptr);
    } else {
        void* raw = nullptr;
        if (FAILED(SafeArrayAccessData(array.get(), &raw)) || !raw)
            throw std::bad_alloc();
        struct Unaccess {
            SAFEARRAY* a;
            ~Unaccess() { SafeArrayUnaccessData(a); }
        } unaccess{array.get()};
        FillArray(value, 0, extents, strides, 0, static_cast<VARIANT*>(raw));
    }
    out.vt = VT_ARRAY | VT_VARIANT;
    out.parray = array.release();
}

// ---- VARIANT to Python ------------------------------------------------------------------------

py::object FromElement(VARTYPE vt, const void* p);

py::object FromDispatch(IDispatch* object) {
    if (!object)
        return py::none();
    return py::cast(std::make_unique<DispatchObject>(automation::ComPtr<IDispatch>(object)));
}

py::object FromUnknown(IUnknown* object) {
    if (!object)
        return py::none();
    automation::ComPtr<IDispatch> dispatch;
    HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr) || !dispatch)
        RaiseFailure(client::Failure{FAILED(hr) ? hr : E_NOINTERFACE, "QueryInterface",
                                     "The value is an object without IDispatch"});
    return py::cast(std::make_unique<DispatchObject>(std::move(dispatch)));
}

// A value of a kind with no Python form of its own: its text, as the runtime converts it.
py::object FromOther(const VARIANT& value) {
    automation::Variant text;
    HRESULT hr = VariantChangeType(text.get(), &value, VARIANT_ALPHABOOL, VT_BSTR);
    if (FAILED(hr) || text.vt() != VT_BSTR)
        RaiseFailure(
            client::Failure{DISP_E_BADVARTYPE, "automation",
                            "A value of type " + std::to_string(value.vt) + " has no Python form"});
    BSTR b = text->bstrVal;
    return FromUtf16(b, b ? SysStringLen(b) : 0);
}

// Builds the lists of dimension `dim` (0 the left-most) from `offset`.
py::object ArrayLevel(const char* data, std::size_t size, VARTYPE vt, std::size_t dim,
                      const std::vector<std::size_t>& counts,
                      const std::vector<std::size_t>& strides, std::size_t offset) {
    py::list level(counts[dim]);
    for (std::size_t i = 0; i < counts[dim]; ++i) {
        const std::size_t at = offset + i * strides[dim];
        py::object item = dim + 1 < counts.size()
                              ? ArrayLevel(data, size, vt, dim + 1, counts, strides, at)
                              : FromElement(vt, data + at * size);
        PyList_SET_ITEM(level.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
    }
    return level;
}

py::object FromArray(SAFEARRAY* array) {
    if (!array)
        return py::none();
    NestingGuard nesting;
    const UINT dims = SafeArrayGetDim(array);
    VARTYPE vt = VT_EMPTY;
    if (dims == 0 || FAILED(SafeArrayGetVartype(array, &vt)))
        RaiseFailure(client::Failure{DISP_E_BADVARTYPE, "automation", "The array cannot be read"});
    // A list per dimension deep, built recursively: the runtime allows far more dimensions than
    // the stack holds levels.
    if (dims > kMaxDimensions)
        RaiseFailure(client::Failure{
            DISP_E_BADVARTYPE, "automation",
            "The array has " + std::to_string(dims) + " dimensions; at most 32 can be read"});
    std::vector<std::size_t> counts(dims);
    std::vector<std::size_t> strides(dims);
    py::tuple bounds(dims);
    std::size_t stride = 1;
    for (UINT d = 0; d < dims; ++d) {
        LONG lower = 0;
        LONG upper = 0;
        SafeArrayGetLBound(array, d + 1, &lower);
        SafeArrayGetUBound(array, d + 1, &upper);
        const std::int64_t count = std::int64_t{upper} - lower + 1;
        counts[d] = count > 0 ? static_cast<std::size_t>(count) : 0;
        strides[d] = stride;
        stride *= counts[d];
        bounds[d] = py::make_tuple(lower, upper);
    }
    py::object nested;
    if (stride == 0) {
        // No elements, yet a list for each subscript before the first empty dimension: bounds
        // of (0, 2**31 - 1), (0, -1) cost the callee nothing and would cost 2**31 lists here.
        // An array with elements makes at most a list per element and dimension.
        std::size_t lists = 1;
        std::size_t level = 1;
        for (UINT d = 0; d + 1 < dims && counts[d] > 0; ++d) {
            level = counts[d] > kMaxEmptyArrayLists ? kMaxEmptyArrayLists + 1 : level * counts[d];
            lists += level;
            if (level > kMaxEmptyArrayLists || lists > kMaxEmptyArrayLists)
                RaiseFailure(client::Failure{
                    E_OUTOFMEMORY, "automation",
                    "The array has no elements but would take more than 16777216 empty lists"});
        }
        nested = ArrayLevel(nullptr, 0, vt, 0, counts, strides, 0);  // no element to read
    } else {
        void* raw = nullptr;
        if (FAILED(SafeArrayAccessData(array, &raw)) || !raw)
            RaiseFailure(
                client::Failure{DISP_E_ARRAYISLOCKED, "automation", "The array cannot be read"});
        struct Unaccess {
            SAFEARRAY* a;
            ~Unaccess() { SafeArrayUnaccessData(a); }
        } unaccess{array};
        nested = ArrayLevel(static_cast<const char*>(raw), SafeArrayGetElemsize(array), vt, 0,
                            counts, strides, 0);
    }
    py::object result = Objects().array(nested);
    result.attr("bounds") = bounds;
    return result;
}

py::object FromElement(VARTYPE vt, const void* p) {
    switch (vt) {
        case VT_VARIANT:
            return FromVariant(*static_cast<const VARIANT*>(p));
        case VT_BOOL:
            return py::bool_(*static_cast<const VARIANT_BOOL*>(p) != VARIANT_FALSE);
        case VT_I1:
            return py::int_(*static_cast<const signed char*>(p));
        case VT_UI1:
            return py::int_(*static_cast<const unsigned char*>(p));
        case VT_I2:
            return py::int_(*static_cast<const SHORT*>(p));
        case VT_UI2:
            return py::int_(*static_cast<const USHORT*>(p));
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            return py::int_(*static_cast<const LONG*>(p));
        case VT_UI4:
        case VT_UINT:
            return py::int_(*static_cast<const ULONG*>(p));
        case VT_I8:
            return py::int_(*static_cast<const LONGLONG*>(p));
        case VT_UI8:
            return py::int_(*static_cast<const ULONGLONG*>(p));
        case VT_R4:
            return py::float_(*static_cast<const float*>(p));
        case VT_R8:
            return py::float_(*static_cast<const double*>(p));
        case VT_BSTR: {
            BSTR b = *static_cast<const BSTR*>(p);
            return FromUtf16(b, b ? SysStringLen(b) : 0);
        }
        case VT_DISPATCH:
            return FromDispatch(*static_cast<IDispatch* const*>(p));
        case VT_UNKNOWN:
            return FromUnknown(*static_cast<IUnknown* const*>(p));
        default: {
            // CY, DATE and the like: through a VARIANT of that type.
            VARIANT v;
            VariantInit(&v);
            v.vt = vt;
            std::memcpy(&v.llVal, p, sizeof v.llVal);
            return FromOther(v);
        }
    }
}

}  // namespace

void ToVariant(py::handle value, VARIANT& out) {
    PyObject* o = value.ptr();
    if (o == Py_None)
        return;  // Empty
    if (value.is(Objects().missing)) {
        out.vt = VT_ERROR;
        out.scode = DISP_E_PARAMNOTFOUND;
        return;
    }
    if (PyBool_Check(o)) {
        out.vt = VT_BOOL;
        out.boolVal = o == Py_True ? VARIANT_TRUE : VARIANT_FALSE;
        return;
    }
    if (PyLong_Check(o)) {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow == 0) {
            if (n == -1 && PyErr_Occurred())
                throw py::error_already_set();
            if (n >= std::numeric_limits<LONG>::min() && n <= std::numeric_limits<LONG>::max()) {
                out.vt = VT_I4;
                out.lVal = static_cast<LONG>(n);
            } else {
                out.vt = VT_I8;
                out.llVal = n;
            }
            return;
        }
        if (overflow > 0) {
            const unsigned long long u = PyLong_AsUnsignedLongLong(o);
            if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
                out.vt = VT_UI8;
                out.ullVal = u;
                return;
            }
            PyErr_Clear();
        }
        PyErr_SetString(PyExc_OverflowError,
                        "int out of the range of automation values (64-bit signed, or unsigned "
                        "up to 2**64 - 1)");
        throw py::error_already_set();
    }
    if (PyFloat_Check(o)) {
        out.vt = VT_R8;
        out.dblVal = PyFloat_AS_DOUBLE(o);
        return;
    }
    if (PyUnicode_Check(o)) {
        out.bstrVal = ToBstr(value);
        out.vt = VT_BSTR;
        return;
    }
    if (py::isinstance<DispatchObject>(value)) {
        IDispatch* object = value.cast<DispatchObject&>().get();
        object->AddRef();
        out.vt = VT_DISPATCH;
        out.pdispVal = object;
        return;
    }
    if (IsSequence(value)) {
        ToArray(value, out);
        return;
    }
    throw py::type_error(std::string("a ") + Py_TYPE(o)->tp_name +
                         " cannot be passed as an automation value");
}

py::object FromVariant(const VARIANT& value) {
    if (value.vt & VT_BYREF) {
        automation::Variant direct;
        HRESULT hr = VariantCopyInd(direct.get(), &value);
        if (FAILED(hr) || (direct.vt() & VT_BYREF))
            RaiseFailure(client::Failure{FAILED(hr) ? hr : DISP_E_BADVARTYPE, "automation",
                                         "A by-reference value cannot be read"});
        return FromVariant(*direct);
    }
    if (value.vt & VT_ARRAY)
        return FromArray(value.parray);
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return py::none();
        case VT_ERROR:
            if (value.scode == DISP_E_PARAMNOTFOUND)
                return py::reinterpret_borrow<py::object>(Objects().missing);
            return py::int_(static_cast<std::uint32_t>(value.scode));
        case VT_VARIANT:
            break;  // never stored directly in a VARIANT
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_INT:
        case VT_UI4:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
        case VT_R4:
        case VT_R8:
        case VT_BOOL:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return FromElement(value.vt, &value.llVal);
        default:
            break;
    }
    return FromOther(value);
}

}  // namespace corvane::python
