// The entry point of a loaded image from its file's ELF headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace psapi {

struct ElfHeader {
    bool is_64bit = true;
    std::uint16_t type = 0;   // ET_EXEC 2, ET_DYN 3
    std::uint64_t entry = 0;  // e_entry: 0 when the image has none (most libraries)
    std::uint64_t phoff = 0;  // e_phoff: file offset of the program headers
    std::uint16_t phentsize = 0;
    std::uint16_t phnum = 0;
};

// Parses the ELF identification and file header (little-endian images only, the byte order of
// this machine). Nothing when the bytes are not one.
std::optional<ElfHeader> ParseElfHeader(std::string_view bytes);

// The page-aligned virtual address that the image's file offset 0 is linked at: the
// PT_LOAD segment whose page-aligned file offset is 0 (else the lowest PT_LOAD). `phdrs` holds
// header.phnum entries of header.phentsize bytes. Nothing when there is no PT_LOAD.
std::optional<std::uint64_t> LinkedAddressOfOffset0(const ElfHeader& header, std::string_view phdrs,
                                                    std::uint64_t page_size);

// The entry point relocated to where the image is loaded: `base` is the address that file
// offset 0 is mapped at, the image spans [base, end). 0 when the file has no entry point or
// the result falls outside the image.
std::uint64_t RelocatedEntry(const ElfHeader& header, std::uint64_t linked_offset0,
                             std::uint64_t base, std::uint64_t end);

// Where the program headers lie in the file: offset and size. Nothing when the image has no
// entry point to relocate (no e_entry, no program headers, a table too large to be real): its
// entry point is then 0.
struct FileRange {
    std::uint64_t offset = 0;
    std::size_t size = 0;
};
std::optional<FileRange> ProgramHeaderRange(const ElfHeader& header);

// The entry point relocated to `base` from the header and its program headers, not yet checked
// against the image's extent (EntryWithinImage does that); 0 when there is none.
std::uint64_t UncheckedEntry(const ElfHeader& header, std::string_view phdrs, std::uint64_t base);

// The entry point if it falls inside the image [base, end), else 0.
inline std::uint64_t EntryWithinImage(std::uint64_t entry, std::uint64_t base, std::uint64_t end) {
    return entry >= base && entry < end ? entry : 0;
}

// Reads the headers from an open image file and relocates its entry point; 0 when the file
// cannot be read or is no ELF image.
std::uint64_t ReadRelocatedEntry(int fd, std::uint64_t base, std::uint64_t end);

}  // namespace psapi
