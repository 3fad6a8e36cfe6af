#include "Cells.h"

#include <new>

namespace corvane {

automation::Variant ShortCell(SHORT value) {
    automation::Variant v;
    v.get()->vt = VT_I2;
    v.get()->iVal = value;
    return v;
}

automation::Variant LongCell(LONG value) {
    automation::Variant v;
    v.get()->vt = VT_I4;
    v.get()->lVal = value;
    return v;
}

automation::Variant LongLongCell(LONGLONG value) {
    automation::Variant v;
    v.get()->vt = VT_I8;
    v.get()->llVal = value;
    return v;
}

automation::Variant DoubleCell(double value) {
    automation::Variant v;
    v.get()->vt = VT_R8;
    v.get()->dblVal = value;
    return v;
}

automation::Variant TextCell(std::u16string_view text) {
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b)
        throw std::bad_alloc();
    automation::Variant v;
    v.get()->vt = VT_BSTR;
    v.get()->bstrVal = b;
    return v;
}

automation::Variant PointerCell(const void* address) {
    const auto bits = reinterpret_cast<std::uintptr_t>(address);
    if constexpr (sizeof(void*) == 8) {
        return LongLongCell(static_cast<LONGLONG>(bits));
    } else {
        return LongCell(static_cast<LONG>(bits));
    }
}

automation::Variant SizeCell(std::size_t bytes) {
    if constexpr (sizeof(std::size_t) == 8) {
        return LongLongCell(static_cast<LONGLONG>(bytes));
    } else {
        return LongCell(static_cast<LONG>(bytes));
    }
}

}  // namespace corvane
