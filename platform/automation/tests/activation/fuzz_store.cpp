// The store reader fed arbitrary files: it must accept or refuse, never crash, and whatever it
// accepts must write back to text that reads as the same store.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store_text.h"

using automation::activation::FormatStore;
using automation::activation::ParseStore;
using automation::activation::Store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Store store;
    if (ParseStore(text, store))
        return 0;
    const std::string written = FormatStore(store);
    Store again;
    if (ParseStore(written, again) || !(again == store) || FormatStore(again) != written)
        std::abort();
    return 0;
}
