// GUIDs as the store spells them in key names and values: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX},
// upper-case hexadecimal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "automation/types.h"

namespace automation::activation {

std::string GuidText(const GUID& guid);
// Either case of hexadecimal digits; nullopt unless the text is exactly one braced GUID.
std::optional<GUID> ParseGuidText(std::string_view text);

}  // namespace automation::activation
