// Any bytes a process-status entry may hand back: the conversion never fails, never writes a
// lone surrogate, and keeps well-formed text's characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = corvane::Utf8ToUtf16(corvane::UpToZero(bytes.data(), bytes.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                std::abort();
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            std::abort();
        }
    }
    // Never more 16-bit units than bytes.
    if (text.size() > bytes.size())
        std::abort();
    return 0;
}
