// Cell values as the producers write them. Each returns an owned VARIANT; a string that cannot
// be allocated raises std::bad_alloc, which the handlers report as error 7.
#pragma once

#include <automation/automation.h>
#include <automation/holders.h>

#include <cstdint>
#include <string_view>

namespace corvane {

automation::Variant ShortCell(SHORT value);
automation::Variant LongCell(LONG value);
automation::Variant LongLongCell(LONGLONG value);
automation::Variant DoubleCell(double value);
automation::Variant TextCell(std::u16string_view text);

// Pointer-sized values (module handles, load addresses, entry points) and SIZE_T counters:
// 64-bit integers on a 64-bit build, 32-bit ones where pointers are 32 bits.
automation::Variant PointerCell(const void* address);
automation::Variant SizeCell(std::size_t bytes);

}  // namespace corvane
