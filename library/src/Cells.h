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

// A pointer-sized value that a formatted table keeps as a number (a module's handle), in a type
// that scripts read: on a 64-bit build a double, which holds every user-space address exactly
// (they are below 2^47, and page-aligned ones far beyond); a value that a double would round
// keeps its 64-bit integer. Where pointers are 32 bits, the same 32-bit integer as PointerCell.
automation::Variant PointerNumberCell(const void* address);

}  // namespace corvane
