// Random access to the bytes of a file or of memory, so that the module reader can take just
// the headers and tables it needs from a large file, and tests can hand it bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "automation/types.h"

namespace automation::typelib {

class ByteSource {
  public:
    virtual std::uint64_t Size() const = 0;
    // Reads exactly n bytes at offset; false when they are not all there or cannot be read.
    virtual bool Read(std::uint64_t offset, void* out, std::size_t n) const = 0;

  protected:
    ~ByteSource() = default;
};

class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, void* out, std::size_t n) const override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// A regular file opened read-only; the descriptor is closed with the object.
class FileSource final : public ByteSource {
  public:
    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource();

    // TYPE_E_CANTLOADLIBRARY when the path names no readable regular file.
    HRESULT Open(const std::string& path);
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, void* out, std::size_t n) const override;

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace automation::typelib
