// Which VARTYPEs a VARIANT or a SAFEARRAY may carry, and the element sizes of arrays.
#pragma once

#include "automation/types.h"

namespace automation::values {

// The base kinds that a SAFEARRAY can hold (VT_RECORD is not supported).
bool IsArrayElementType(VARTYPE base);

// A vt that a VARIANT may carry: a plain kind, T|VT_BYREF, or an array kind with or without
// VT_BYREF. VT_VECTOR, VT_RESERVED, VT_RECORD and kinds meant only for type descriptions
// (VT_VOID, VT_HRESULT, ...) are refused.
bool IsValidVariantType(VARTYPE vt);

// Bytes of one element of an array of `base`; 0 when such arrays are not supported.
ULONG ArrayElementSize(VARTYPE base);

}  // namespace automation::values
