#include "procmap_query.h"

#include <linux/limits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace psapi {

namespace {

// The kernel's documented ABI (include/uapi/linux/fs.h); Debian 12's headers predate it.
struct procmap_query {
    std::uint64_t size;           // in: sizeof(struct procmap_query)
    std::uint64_t query_flags;    // in
    std::uint64_t query_addr;     // in
    std::uint64_t vma_start;      // out
    std::uint64_t vma_end;        // out
    std::uint64_t vma_flags;      // out: PROCMAP_QUERY_VMA_* bits
    std::uint64_t vma_page_size;  // out
    std::uint64_t vma_offset;     // out: file offset of vma_start
    std::uint64_t inode;          // out
    std::uint32_t dev_major;      // out
    std::uint32_t dev_minor;      // out
    std::uint32_t vma_name_size;  // in: buffer size; out: name length with its terminator
    std::uint32_t build_id_size;  // in/out; 0: not asked for
    std::uint64_t vma_name_addr;  // in: user buffer for the name
    std::uint64_t build_id_addr;  // in
};
static_assert(sizeof(procmap_query) == 104);
static_assert(offsetof(procmap_query, inode) == 64);
static_assert(offsetof(procmap_query, vma_name_size) == 80);
static_assert(offsetof(procmap_query, vma_name_addr) == 88);

constexpr std::uint64_t kVmaExecutable = 0x04;
constexpr std::uint64_t kCoveringOrNext = 0x10;
constexpr std::uint64_t kFileBacked = 0x20;
// _IOWR('f', 17, struct procmap_query)
constexpr unsigned long kProcmapQuery = 0xC0686611ul;
static_assert(kProcmapQuery == _IOWR('f', 17, procmap_query));

// The kernel writes names here: PATH_MAX and a terminator. One for all, so that no query
// allocates; the entries run one at a time (the core serialises them).
char t_name[PATH_MAX + 1];

}  // namespace

QueryStatus QueryFileMapping(int maps_fd, std::uint64_t address, unsigned flags, Mapping& out) {
    procmap_query q;
    std::memset(&q, 0, sizeof q);
    q.size = sizeof q;
    q.query_flags = kFileBacked | ((flags & kQueryCoveringOrNext) != 0 ? kCoveringOrNext : 0) |
                    ((flags & kQueryExecutable) != 0 ? kVmaExecutable : 0);
    q.query_addr = address;
    if ((flags & kQueryName) != 0) {
        q.vma_name_size = static_cast<std::uint32_t>(sizeof t_name);
        q.vma_name_addr = reinterpret_cast<std::uintptr_t>(t_name);
    }
    int rc;
    do {
        rc = ::ioctl(maps_fd, kProcmapQuery, &q);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        switch (errno) {
            case ENOENT:
                return QueryStatus::kEnd;
            case ENOTTY:
            case EINVAL:
            case EOPNOTSUPP:
                return QueryStatus::kUnsupported;
            default:
                return QueryStatus::kFailed;
        }
    }
    if (q.vma_end <= q.vma_start) {
        return QueryStatus::kFailed;
    }
    out.start = q.vma_start;
    out.end = q.vma_end;
    out.offset = q.vma_offset;
    out.dev_major = q.dev_major;
    out.dev_minor = q.dev_minor;
    out.inode = q.inode;
    out.executable = (q.vma_flags & kVmaExecutable) != 0;
    const std::size_t length = q.vma_name_size > 0 ? q.vma_name_size - 1 : 0;
    out.name = (flags & kQueryName) != 0 && length < sizeof t_name
                   ? std::string_view(t_name, length)
                   : std::string_view();
    return QueryStatus::kFound;
}

QueryStatus FileMappingWalker::Next(Mapping& out) {
    if (done_) {
        return QueryStatus::kEnd;
    }
    const QueryStatus status =
        QueryFileMapping(fd_, next_address_, kQueryCoveringOrNext | kQueryName, out);
    if (status != QueryStatus::kFound) {
        done_ = true;
        return status;
    }
    if (out.end <= next_address_) {
        done_ = true;  // a mapping that does not move the walk on would loop forever
        return QueryStatus::kFailed;
    }
    next_address_ = out.end;
    return QueryStatus::kFound;
}

}  // namespace psapi
