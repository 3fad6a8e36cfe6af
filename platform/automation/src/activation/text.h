// Conversions between the runtime's 16-bit text and the store's UTF-8, and the case folding
// that makes store keys case-insensitive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "automation/types.h"

namespace automation::activation {

// UTF-16 to UTF-8; nullopt when the text holds an unpaired surrogate.
std::optional<std::string> Utf8FromUtf16(std::u16string_view text);
// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

// The length of a zero-terminated string; the caller has checked that it is not null.
std::u16string_view ZeroTerminated(LPCOLESTR text);

// Store keys and value names compare without regard to ASCII letter case. (Identifiers in the
// store are GUIDs, programmatic identifiers and fixed English names, all ASCII.)
std::string FoldCase(std::string_view text);

// Text quoted for a message: printable as is, control characters escaped, cut after `limit`
// bytes, so that a hostile file cannot garble the message that names it.
std::string Printable(std::string_view text, std::size_t limit = 80);

}  // namespace automation::activation
