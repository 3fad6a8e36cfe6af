#include "loader_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "unique_fd.h"

namespace automation::loader {

namespace {

constexpr std::string_view kMagic = "glibc-ld.so.cache1.1";
// The header: magic and version, the number of entries, the size of the string table, byte
// order flags, the offset of extensions and room for more.
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kEntryCountAt = 20;
// An entry: flags (int32), key and value (uint32 offsets from the start of the file),
// osversion (uint32), hwcap (uint64).
constexpr std::size_t kEntrySize = 24;
// The kind of library the loader takes: a libc6 ELF library of this machine's own kind
// (FLAG_ELF_LIBC6, with FLAG_X8664_LIB64 on x86-64). Another machine reads no cache here.
#if defined(__x86_64__)
constexpr std::int32_t kOwnKind = 0x0303;
#elif defined(__i386__)
constexpr std::int32_t kOwnKind = 0x0003;
#else
constexpr std::int32_t kOwnKind = -1;
#endif
// Far larger than any real cache (tens of kilobytes).
constexpr off_t kMaxCacheBytes = off_t{64} << 20;

template <typename T>
T At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The zero-terminated string at `offset`, when it lies wholly within the bytes.
std::optional<std::string_view> StringAt(std::span<const std::uint8_t> bytes,
                                         std::uint32_t offset) {
    if (offset >= bytes.size())
        return std::nullopt;
    const auto* start = reinterpret_cast<const char*>(bytes.data()) + offset;
    const void* end = std::memchr(start, 0, bytes.size() - offset);
    if (!end)
        return std::nullopt;
    return std::string_view(start, static_cast<std::size_t>(static_cast<const char*>(end) - start));
}

}  // namespace

std::optional<std::string> CachedPath(std::span<const std::uint8_t> cache, std::string_view name) {
    if (cache.size() < kHeaderSize || std::memcmp(cache.data(), kMagic.data(), kMagic.size()) != 0)
        return std::nullopt;
    const std::uint64_t count = At<std::uint32_t>(cache, kEntryCountAt);
    if (count > (cache.size() - kHeaderSize) / kEntrySize)
        return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = kHeaderSize + static_cast<std::size_t>(i) * kEntrySize;
        if (At<std::int32_t>(cache, at) != kOwnKind || At<std::uint64_t>(cache, at + 16) != 0)
            continue;
        const auto key = StringAt(cache, At<std::uint32_t>(cache, at + 4));
        if (!key || *key != name)
            continue;
        const auto value = StringAt(cache, At<std::uint32_t>(cache, at + 8));
        if (value && !value->empty())
            return std::string(*value);
    }
    return std::nullopt;
}

std::optional<std::string> CachedPath(std::string_view name) {
    activation::UniqueFd file(::open("/etc/ld.so.cache", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > kMaxCacheBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(file.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return CachedPath(bytes, name);
}

}  // namespace automation::loader
