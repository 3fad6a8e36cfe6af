// Copying text into a caller's buffer the way the platform's A entries do.
#pragma once

#include <cstring>
#include <string_view>

#include "psapi/kernel32.h"

namespace psapi {

// Writes at most nSize bytes including a terminating zero, truncating longer text, and returns
// the bytes copied without the zero. A null buffer or nSize 0 writes nothing and returns 0.
inline DWORD CopyText(std::string_view text, char* buffer, DWORD nSize) {
    if (buffer == nullptr || nSize == 0) {
        return 0;
    }
    const std::size_t n = text.size() < nSize ? text.size() : nSize - 1;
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
