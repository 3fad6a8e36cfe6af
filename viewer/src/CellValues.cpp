#include "CellValues.h"

#include "AutomationError.h"
#include "forms/error.h"

namespace viewer {
namespace {

// The value that a by-reference cell points at, copied into holder; a plain cell as it is.
const VARIANT& Dereferenced(const VARIANT& cell, automation::Variant& holder) {
    if (!(cell.vt & VT_BYREF))
        return cell;
    if (FAILED(VariantCopyInd(holder.put(), &cell)))
        forms::Raise(forms::kErrTypeMismatch);
    return *holder.get();
}

}  // namespace

QString CellText(const VARIANT& original) {
    automation::Variant holder;
    const VARIANT& cell = Dereferenced(original, holder);
    switch (cell.vt) {
        case VT_EMPTY:
            return QString();
        case VT_NULL:
            forms::Raise(forms::kErrInvalidUseOfNull);
        case VT_BSTR:
            return ToQString(cell.bstrVal);
        case VT_I1:
            return QString::number(cell.cVal);
        case VT_UI1:
            return QString::number(cell.bVal);
        case VT_I2:
            return QString::number(cell.iVal);
        case VT_UI2:
            return QString::number(cell.uiVal);
        case VT_I4:
            return QString::number(cell.lVal);
        case VT_UI4:
            return QString::number(cell.ulVal);
        case VT_INT:
            return QString::number(cell.intVal);
        case VT_UINT:
            return QString::number(cell.uintVal);
        case VT_I8:
            return QString::number(cell.llVal);
        case VT_UI8:
            return QString::number(cell.ullVal);
        default:
            break;
    }
    if (cell.vt & VT_ARRAY)
        forms::Raise(forms::kErrTypeMismatch);
    // Doubles, dates, currency and truth values: the runtime's text forms, in the user's
    // regional settings ("True"/"False" for truth values).
    automation::Variant text;
    if (FAILED(VariantChangeType(text.put(), &cell, VARIANT_ALPHABOOL, VT_BSTR)) ||
        text.vt() != VT_BSTR)
        forms::Raise(forms::kErrTypeMismatch);
    return ToQString(text->bstrVal);
}

double CellNumber(const VARIANT& original) {
    automation::Variant holder;
    const VARIANT& cell = Dereferenced(original, holder);
    switch (cell.vt) {
        case VT_EMPTY:
            return 0;
        case VT_NULL:
            forms::Raise(forms::kErrInvalidUseOfNull);
        case VT_R8:
            return cell.dblVal;
        case VT_R4:
            return cell.fltVal;
        case VT_I2:
            return cell.iVal;
        case VT_I4:
            return cell.lVal;
        case VT_I8:
            return static_cast<double>(cell.llVal);
        default:
            break;
    }
    if (cell.vt & VT_ARRAY)
        forms::Raise(forms::kErrTypeMismatch);
    automation::Variant number;
    if (FAILED(VariantChangeType(number.put(), &cell, 0, VT_R8)) || number.vt() != VT_R8)
        forms::Raise(forms::kErrTypeMismatch);
    return number->dblVal;
}

Grid& Grid::operator=(Grid&& o) noexcept {
    if (this != &o) {
        VariantClear(&value_);
        value_ = o.value_;
        VariantInit(&o.value_);
    }
    return *this;
}

SAFEARRAY* Grid::Array() const {
    const VARIANT& v = value_;
    if (!(v.vt & VT_ARRAY))
        forms::Raise(forms::kErrTypeMismatch);  // nothing was read
    SAFEARRAY* array = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    if (!array || SafeArrayGetDim(array) != 2)
        forms::Raise(forms::kErrSubscript);
    return array;
}

LONG Grid::UpperBound(UINT dimension) const {
    LONG bound = 0;
    if (FAILED(SafeArrayGetUBound(Array(), dimension, &bound)))
        forms::Raise(forms::kErrSubscript);
    return bound;
}

const VARIANT& Grid::Cell(LONG first, LONG second) const {
    SAFEARRAY* array = Array();
    VARTYPE type = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(array, &type)) || type != VT_VARIANT)
        forms::Raise(forms::kErrTypeMismatch);
    LONG indices[2] = {first, second};  // dimension 1 first
    void* element = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(array, indices, &element)) || !element)
        forms::Raise(forms::kErrSubscript);
    return *static_cast<const VARIANT*>(element);
}

}  // namespace viewer
