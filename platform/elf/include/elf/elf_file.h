// One reader of ELF files over their bytes, for the process-status entries and the runtime: the
// file header, the program headers, the entry point relocated to where an image is loaded,
// whether the dynamic loader may be given a file, the shared objects it needs and where it asks
// for them to be searched, and the bytes of a data object it exports.
//
// `file` always holds the file's bytes from offset 0: the whole file, or only a prefix of it
// (the headers of a loaded image, read out of its process's memory). Every offset and size is
// checked in 64-bit arithmetic against the span, and nothing outside it is read. Only
// little-endian files are read, the byte order of this machine. Pure functions: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace elf {

using Bytes = std::span<const std::uint8_t>;

// The file starts with the ELF magic.
bool HasMagic(Bytes file);

// The fields of the file header that the readers use, widened to 64 bits.
struct Header {
    bool is_64bit = true;
    std::uint8_t version = 0;  // EI_VERSION: EV_CURRENT 1
    std::uint16_t type = 0;    // ET_EXEC 2, ET_DYN 3
    std::uint64_t entry = 0;   // e_entry: 0 when the file has none (most libraries)
    std::uint64_t phoff = 0;   // file offset of the program headers
    std::uint16_t phentsize = 0;
    std::uint16_t phnum = 0;
    std::uint64_t shoff = 0;  // file offset of the section headers, 0 when none
    std::uint16_t shentsize = 0;
    std::uint16_t shnum = 0;
};

// The identification and file header of a 32- or 64-bit little-endian ELF file; nothing when
// `file` does not start with a whole one.
std::optional<Header> ParseHeader(Bytes file);

// One program header, widened to 64 bits.
struct Segment {
    std::uint32_t type = 0;  // PT_LOAD 1, PT_DYNAMIC 2, ...
    std::uint64_t offset = 0;
    std::uint64_t vaddr = 0;
    std::uint64_t filesz = 0;
    std::uint64_t memsz = 0;
};

// Program header `index` (below header.phnum); nothing when it lies outside `file` or the
// entries are smaller than the file's class defines them.
std::optional<Segment> SegmentAt(const Header& header, Bytes file, std::size_t index);

// The most bytes HeadersSize asks for; a real file's headers take a few hundred.
inline constexpr std::uint64_t kMaxHeadersSize = 1u << 20;

// How many bytes from offset 0 hold the file header and the whole program header table: what a
// reader of a loaded image needs to relocate its entry point. Nothing when the file has no
// program headers, their entries are too small for the class, or they end past kMaxHeadersSize.
std::optional<std::uint64_t> HeadersSize(const Header& header);

// The page-aligned virtual address that file offset 0 is linked at: that of the PT_LOAD segment
// whose page-aligned file offset is 0, else of the lowest PT_LOAD. Program headers that `file`
// cuts short are not looked at. Nothing when there is no PT_LOAD, or `page_size` is no power of 2.
std::optional<std::uint64_t> LinkedAddressOfOffset0(const Header& header, Bytes file,
                                                    std::uint64_t page_size);

// The entry point relocated by the load bias, where file offset 0 is loaded at `base`; not
// checked against the image's extent (EntryWithinImage does that). 0 when the file has no entry
// point or no linked address of offset 0.
std::uint64_t RelocatedEntry(const Header& header, Bytes file, std::uint64_t base,
                             std::uint64_t page_size);

// The entry point if it falls inside the image [base, end), else 0.
inline std::uint64_t EntryWithinImage(std::uint64_t entry, std::uint64_t base, std::uint64_t end) {
    return entry >= base && entry < end ? entry : 0;
}

// Empty when the whole file `file` can be given to the dynamic loader (which may still refuse
// it); otherwise the reason, a clause for a message. The loader maps each loadable segment from
// the file, and one that runs past the end of a truncated file faults (SIGBUS) at its first touch
// instead of failing the load. What is no 64-bit little-endian ELF ET_DYN at all is left to the
// loader, which refuses it cleanly in its own words.
std::string LoadProblem(Bytes file);

// How many bytes from offset 0 the dynamic loader takes from a 64-bit file: the file header,
// the program headers and the file part of every PT_LOAD and PT_DYNAMIC segment. That prefix
// is all that LoadProblem and NeededLibraries read, so a module's debug information and
// section headers need not be read to check it. Nothing when `file` is no 64-bit ELF file or
// does not hold its whole program header table (read HeadersSize bytes first), or the table is
// malformed; an end past the real file is returned as it is (LoadProblem then refuses it).
std::optional<std::uint64_t> MappedPrefixSize(Bytes file);

// A part of a file: `size` bytes from `offset`.
struct Range {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool operator==(const Range&) const = default;
};

// Where ReadDynamicSection reads in a 64-bit file: its dynamic segment (from the program
// headers, which `file` must hold), and the string table that segment names (the segment's
// bytes must be in `file` too). So a reader of a module file can read these parts alone, at
// their offsets in a buffer as long as the mapped prefix, instead of every segment. Nothing
// when there is no such part, or the headers or the segment do not say where it lies (what
// ReadDynamicSection then finds is judged there, from the bytes that are in `file`).
std::optional<Range> DynamicSegmentRange(Bytes file);
std::optional<Range> DynamicStringsRange(Bytes file);

// What the dynamic loader reads from a file's dynamic section to find the shared objects it
// needs, and to know the file by its soname.
struct DynamicSection {
    bool damaged = false;                // present but unreadable: nothing below can be relied on
    std::vector<std::string> needed;     // DT_NEEDED, in order
    std::optional<std::string> soname;   // DT_SONAME
    std::optional<std::string> rpath;    // DT_RPATH: searched only when there is no DT_RUNPATH
    std::optional<std::string> runpath;  // DT_RUNPATH
    bool nodeflib = false;  // DF_1_NODEFLIB: the system's folders are not searched for it
};

// The dynamic section of a 64-bit little-endian ELF file (strings from DT_STRTAB/DT_STRSZ, whose
// address is mapped to a file offset through the PT_LOAD segments). Empty, and not damaged, for
// a file with no dynamic segment or no such ELF file (the dynamic loader judges those); damaged
// when a segment, the string table or a name lies outside the file or the table, or a name is
// asked for without a string table.
DynamicSection ReadDynamicSection(Bytes file);

// The DT_NEEDED names of a 64-bit little-endian ELF file, in order. Empty when there are none
// or the file is no such ELF or its dynamic section is damaged.
std::vector<std::string> NeededLibraries(Bytes file);

// What looking up an exported data object found.
enum class Lookup {
    kFound,
    kUnsupported,  // no ELF file, or one this reader does not read (not 64-bit little-endian)
    kDamaged,      // headers or tables outside the file or inconsistent, or the object too large
    kNotExported,  // no defined global object or untyped symbol of that name in .dynsym
};
struct ExportedObject {
    Lookup result = Lookup::kUnsupported;
    Bytes bytes;  // inside `file`, when found: the object's initial bytes
};

// The bytes of the data object `name` that a 64-bit little-endian ELF file defines and exports
// (its dynamic symbol table, found through the section headers), as they lie in the file: the
// symbol's address is mapped to a file offset through the PT_LOAD segments, and the bytes must
// be in the file, not in zero-filled memory. An object of no size or larger than `max_size` is
// damaged.
ExportedObject FindExportedObject(Bytes file, std::string_view name, std::uint64_t max_size);

}  // namespace elf
