// Feeds bytes to the ELF header parsers that find a module's entry point.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto header = psapi::ParseElfHeader(bytes);
    if (!header) {
        return 0;
    }
    const std::string_view phdrs =
        header->phoff < bytes.size() ? bytes.substr(header->phoff) : std::string_view();
    if (const auto linked = psapi::LinkedAddressOfOffset0(*header, phdrs, 4096)) {
        const std::uint64_t entry = psapi::RelocatedEntry(*header, *linked, 0x10000, 0x20000);
        if (entry != 0 && (entry < 0x10000 || entry >= 0x20000)) {
            __builtin_trap();
        }
    }
    return 0;
}
