// The dynamic loader's cache (/etc/ld.so.cache, written by ldconfig): the shared objects of the
// folders that /etc/ld.so.conf names, by soname, which the loader looks in after a module's own
// search path and before the system's folders. Only the format that ldconfig writes by default
// ("glibc-ld.so.cache1.1") is read; a cache of another format is taken as empty, and the
// system's folders are still searched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace automation::loader {

// The path that `cache` (the file's bytes) gives for `name`, for this process's kind of object
// (a 64-bit libc6 library on x86-64): the entry for no particular hardware, as entries for
// optional instruction sets (glibc-hwcaps) are tried by the loader only before it. Nothing when
// the cache has no such entry or is no cache of that format. Pure: every offset is checked
// against the bytes.
std::optional<std::string> CachedPath(std::span<const std::uint8_t> cache, std::string_view name);

// As above, reading /etc/ld.so.cache; nothing when it cannot be read.
std::optional<std::string> CachedPath(std::string_view name);

}  // namespace automation::loader
