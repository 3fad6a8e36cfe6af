#include "byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace automation::typelib {

bool MemorySource::Read(std::uint64_t offset, void* out, std::size_t n) const {
    if (offset > bytes_.size() || n > bytes_.size() - offset)
        return false;
    if (n)
        std::memcpy(out, bytes_.data() + offset, n);
    return true;
}

FileSource::~FileSource() {
    if (fd_ >= 0)
        ::close(fd_);
}

HRESULT FileSource::Open(const std::string& path) {
    // O_NONBLOCK: a FIFO at that path must not stall the caller; only regular files pass below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return TYPE_E_CANTLOADLIBRARY;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return TYPE_E_CANTLOADLIBRARY;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    return S_OK;
}

bool FileSource::Read(std::uint64_t offset, void* out, std::size_t n) const {
    if (fd_ < 0 || offset > size_ || n > size_ - offset)
        return false;
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // an error, or the file shrank under us
        p += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace automation::typelib
