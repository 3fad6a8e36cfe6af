/*
 * Decides from fixed lists of kinds which type codes a VARIANT or an array may carry.
 * IsValidVariantType splits a vt into its base kind and flag bits, then judges the base by the
 * flags present. It and IsArrayElementType both rest on IsValueKind, so a kind added there is
 * accepted in variants and arrays alike. ArrayElementSize has a switch of its own, which must list
 * the same kinds plus VT_VARIANT.
 */
#include "vartype.h"

namespace automation::values {

namespace {

// The plain kinds with a value of their own (not VT_EMPTY, VT_NULL or VT_VARIANT).
bool IsValueKind(VARTYPE base) {
    switch (base) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_DECIMAL:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool IsArrayElementType(VARTYPE base) {
    return base == VT_VARIANT || IsValueKind(base);
}

bool IsValidVariantType(VARTYPE vt) {
    const VARTYPE base = vt & VT_TYPEMASK;
    const VARTYPE flags = vt & ~VT_TYPEMASK;
    if (flags & ~(VT_ARRAY | VT_BYREF))
        return false;
    // Tested before VT_BYREF, so VT_ARRAY|VT_BYREF|VT_BSTR is judged by its element kind, VT_BSTR.
    if (flags & VT_ARRAY)
        return IsArrayElementType(base);
    if (flags & VT_BYREF)
        return base == VT_VARIANT || IsValueKind(base);
    // Without a flag VT_VARIANT is refused: a variant holds another one only by reference or
    // inside an array.
    return base == VT_EMPTY || base == VT_NULL || IsValueKind(base);
}

ULONG ArrayElementSize(VARTYPE base) {
    switch (base) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return sizeof(void*);
        case VT_DECIMAL:
            return 16;
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

}  // namespace automation::values
