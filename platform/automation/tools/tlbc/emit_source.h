// Writes a type library blob as a C++ source that defines the module's resource "TYPELIB" 1:
// the exported data automation_resource_TYPELIB_1[] and automation_resource_TYPELIB_1_size
// (see automation/typelib_resource.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlbc {

std::string EmitResourceSource(const std::vector<std::uint8_t>& blob, std::string_view idlName);

}  // namespace tlbc
