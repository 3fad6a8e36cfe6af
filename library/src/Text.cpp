#include "Text.h"

#include <cstring>

namespace corvane {

std::string_view UpToZero(const char* buffer, std::size_t size) {
    const void* zero = std::memchr(buffer, 0, size);
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer) : size;
    return {buffer, length};
}

}  // namespace corvane
