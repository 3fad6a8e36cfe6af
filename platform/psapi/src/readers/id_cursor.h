// The kernel's id cursor: the process or thread id it handed out last in this process's pid
// namespace (sys/kernel/ns_last_pid under the /proc root). Ids are handed out upward from it,
// so an id that it has not passed since a listing was taken has not been handed out again: the
// listing still tells that id's thread group, for as long as the cursor is watched.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "psapi/kernel32.h"

namespace psapi {

// The file's text, a decimal id and its newline; nothing for anything else.
std::optional<DWORD> ParseIdCursor(std::string_view text);

// Nothing when the kernel keeps no such file (built without checkpoint and restore) or it
// cannot be read.
std::optional<DWORD> ReadIdCursor(int root_fd);

// Whether an id of the latest listing still names the thread group listed. The cursor is read
// again once half a second has gone by since its last reading, and a listed id does while the
// cursor, as last read, has not passed it since the listing: within a second of a reading no id
// comes round again unseen (a whole round of the id space takes far longer). A cursor that
// moved back (a round completed, or a write to it), one that cannot be read, or a second gone
// by without a reading ends the trust until the next listing.
class ListingTrust {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFresh = std::chrono::seconds(1);
    static constexpr Clock::duration kReread = std::chrono::milliseconds(500);

    // A listing taken at `at`, with the cursor as read just before it.
    void Listed(Clock::time_point at, std::optional<DWORD> cursor);

    // Whether listed `pid` still names its group at `now`; `read_cursor()` gives the cursor
    // when it is due to be read.
    template <class ReadCursor>
    bool Vouches(DWORD pid, Clock::time_point now, ReadCursor&& read_cursor) {
        if (trusted_ && now - looked_at_ >= kReread && now - looked_at_ < kFresh && first_) {
            Looked(now, read_cursor());
        }
        return Vouched(pid, now);
    }

  private:
    void Looked(Clock::time_point now, std::optional<DWORD> cursor);
    bool Vouched(DWORD pid, Clock::time_point now) const;

    bool trusted_ = false;
    Clock::time_point looked_at_;
    std::optional<DWORD> first_;  // the cursor before the listing
    DWORD last_ = 0;              // the cursor at the latest look
};

}  // namespace psapi
