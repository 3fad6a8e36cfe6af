#include "Cells.h"

#include <new>

namespace corvane {

automation::Variant ShortCell(SHORT value) {
    return automation::Variant::I2(value);
}

automation::Variant LongCell(LONG value) {
    return automation::Variant::I4(value);
}

automation::Variant LongLongCell(LONGLONG value) {
    return automation::Variant::I8(value);
}

automation::Variant DoubleCell(double value) {
    return automation::Variant::R8(value);
}

// A table cell must hold the text it was given: a failed copy is "out of memory".
automation::Variant TextCell(std::u16string_view text) {
    automation::Variant v = automation::Variant::Text(text);
    if (!v->bstrVal)
        throw std::bad_alloc();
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

automation::Variant PointerNumberCell(const void* address) {
    if constexpr (sizeof(void*) == 8) {
        const auto value = static_cast<LONGLONG>(reinterpret_cast<std::uintptr_t>(address));
        const auto number = static_cast<double>(value);
        // Compared back only inside the integer's range: 2^63 itself has no LONGLONG.
        if (number >= -0x1p63 && number < 0x1p63 && static_cast<LONGLONG>(number) == value)
            return DoubleCell(number);
        return LongLongCell(value);
    } else {
        return PointerCell(address);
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
