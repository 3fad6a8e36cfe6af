// Text helpers of the store: the case folding that makes its keys case-insensitive, and text
// quoted for messages. (Conversions between 16-bit text and UTF-8 are in automation/utf.h.)
#pragma once

#include <string>
#include <string_view>

#include "automation/types.h"

namespace automation::activation {

// The length of a zero-terminated string; the caller has checked that it is not null.
std::u16string_view ZeroTerminated(LPCOLESTR text);

// Store keys and value names compare without regard to ASCII letter case. (Identifiers in the
// store are GUIDs, programmatic identifiers and fixed English names, all ASCII.)
std::string FoldCase(std::string_view text);

// Text quoted for a message: printable as is, control characters escaped, cut after `limit`
// bytes, so that a hostile file cannot garble the message that names it.
std::string Printable(std::string_view text, std::size_t limit = 80);

}  // namespace automation::activation
