#include "id_cursor.h"

#include <string>

#include "file_io.h"
#include "number_parse.h"

namespace psapi {

std::optional<DWORD> ParseIdCursor(std::string_view text) {
    if (!text.ends_with('\n')) {
        return std::nullopt;
    }
    text.remove_suffix(1);
    const auto id = ParseUnsigned(text);
    if (!id || *id > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<DWORD>(*id);
}

std::optional<DWORD> ReadIdCursor(int root_fd) {
    std::string text;
    if (!ReadFileAt(root_fd, "sys/kernel/ns_last_pid", text, 32)) {
        return std::nullopt;
    }
    return ParseIdCursor(text);
}

void ListingTrust::Listed(Clock::time_point at, std::optional<DWORD> cursor) {
    trusted_ = true;
    looked_at_ = at;
    first_ = cursor;
    last_ = cursor.value_or(0);
}

void ListingTrust::Looked(Clock::time_point now, std::optional<DWORD> cursor) {
    if (!cursor || *cursor < last_) {
        trusted_ = false;
        return;
    }
    last_ = *cursor;
    looked_at_ = now;
}

bool ListingTrust::Vouched(DWORD pid, Clock::time_point now) const {
    if (!trusted_ || now - looked_at_ >= kFresh) {
        return false;
    }
    // Without a cursor the listing vouches for its first second only, as no look follows.
    return !first_ || pid <= *first_ || pid > last_;
}

}  // namespace psapi
