// Copying text into a caller's buffer the way the platform's A entries do.
#pragma once

#include <cstring>
#include <string_view>

#include "psapi/kernel32.h"

namespace psapi {

// The longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8
// character: when the byte at `limit` continues a well-formed sequence that started before it,
// the cut backs off to that sequence's lead byte. Bytes that are not UTF-8 are cut anywhere, as
// no character is split there.
inline std::size_t Utf8CutLength(std::string_view text, std::size_t limit) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const auto continuation = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (limit >= text.size())
        return text.size();
    if (!continuation(limit))
        return limit;
    // A sequence is at most 4 bytes: its lead is at most 3 bytes before the cut.
    std::size_t lead = limit;
    while (lead > 0 && limit - lead < 3) {
        --lead;
        if (!continuation(lead))
            break;
    }
    const unsigned char first = byte(lead);
    const std::size_t length = first >= 0xF0 && first <= 0xF4   ? 4
                               : first >= 0xE0 && first <= 0xEF ? 3
                               : first >= 0xC2 && first <= 0xDF ? 2
                                                                : 0;
    if (length == 0 || lead + length <= limit)
        return limit;  // no lead byte, or its sequence ends before the cut
    for (std::size_t k = lead + 1; k < limit; ++k) {
        if (!continuation(k))
            return limit;
    }
    return lead;
}

// Writes at most nSize bytes including a terminating zero, truncating longer text at a whole
// UTF-8 character, and returns the bytes copied without the zero. A null buffer or nSize 0
// writes nothing and returns 0.
inline DWORD CopyText(std::string_view text, char* buffer, DWORD nSize) {
    if (buffer == nullptr || nSize == 0) {
        return 0;
    }
    const std::size_t n = Utf8CutLength(text, nSize - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// The last component of a path ("/usr/lib/libc.so.6" gives "libc.so.6"); a path without a
// slash is its own name.
inline std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace psapi
