#include "elf/elf_file.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace elf {

namespace {

// [offset, offset + size) lies within [0, limit), without overflow.
bool Within(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
    return offset <= limit && size <= limit - offset;
}

std::optional<Bytes> Slice(Bytes file, std::uint64_t offset, std::uint64_t size) {
    if (!Within(offset, size, file.size()))
        return std::nullopt;
    return file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

// A record of the file at `offset`, copied out: the bytes need not be aligned for it.
template <typename T>
std::optional<T> Read(Bytes file, std::uint64_t offset) {
    if (!Within(offset, sizeof(T), file.size()))
        return std::nullopt;
    T value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

enum class Table { kOk, kMalformed, kPastEnd };

// The program header table of a 64-bit file as the dynamic loader takes it: entries of the
// 64-bit size, at least one, a count that is no escape to the section headers (PN_XNUM), and
// all of it inside the file.
Table ProgramHeaders64(const Header& header, Bytes file) {
    if (!header.is_64bit || header.phentsize != sizeof(Elf64_Phdr) || header.phnum == 0 ||
        header.phnum >= PN_XNUM)
        return Table::kMalformed;
    if (!Within(header.phoff, std::uint64_t{header.phnum} * sizeof(Elf64_Phdr), file.size()))
        return Table::kPastEnd;
    return Table::kOk;
}

// The file offset of [address, address + size) of the loaded image, through the PT_LOAD
// segments of a 64-bit file; the bytes must be in the file, not in zero-filled memory. Nothing
// when the program headers are damaged or no segment holds the bytes.
std::optional<std::uint64_t> FileOffsetOf(const Header& header, Bytes file, std::uint64_t address,
                                          std::uint64_t size) {
    if (ProgramHeaders64(header, file) != Table::kOk)
        return std::nullopt;
    for (std::size_t i = 0; i < header.phnum; ++i) {
        const auto segment = SegmentAt(header, file, i);
        if (!segment)
            return std::nullopt;
        if (segment->type != PT_LOAD || address < segment->vaddr ||
            !Within(address - segment->vaddr, size, segment->filesz))
            continue;
        const std::uint64_t delta = address - segment->vaddr;
        if (!Within(segment->offset, delta, file.size()) ||
            !Within(segment->offset + delta, size, file.size()))
            return std::nullopt;
        return segment->offset + delta;
    }
    return std::nullopt;
}

// The string at `offset` of a string table, up to its terminator; nothing when it starts
// outside the table or has no terminator inside it.
std::optional<std::string_view> StringAt(Bytes table, std::uint64_t offset) {
    if (offset >= table.size())
        return std::nullopt;
    const auto* start = reinterpret_cast<const char*>(table.data()) + offset;
    const void* end = std::memchr(start, 0, table.size() - static_cast<std::size_t>(offset));
    if (!end)
        return std::nullopt;
    return std::string_view(start, static_cast<std::size_t>(static_cast<const char*>(end) - start));
}

// The section headers of a 64-bit file: where they lie and how many there are.
struct Sections {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
};

std::optional<Sections> SectionTable(const Header& header, Bytes file) {
    if (header.shoff == 0)
        return Sections{};
    if (header.shentsize != sizeof(Elf64_Shdr))
        return std::nullopt;
    std::uint64_t count = header.shnum;
    if (count == 0) {
        // More sections than e_shnum can count: the number is in section 0's sh_size.
        const auto first = Read<Elf64_Shdr>(file, header.shoff);
        if (!first)
            return std::nullopt;
        count = first->sh_size;
    }
    // The first test keeps the product below from wrapping.
    if (count > file.size() / sizeof(Elf64_Shdr) ||
        !Within(header.shoff, count * sizeof(Elf64_Shdr), file.size()))
        return std::nullopt;
    return Sections{header.shoff, count};
}

Elf64_Shdr SectionAt(Bytes file, const Sections& sections, std::uint64_t index) {
    return *Read<Elf64_Shdr>(file, sections.offset + index * sizeof(Elf64_Shdr));
}

}  // namespace

bool HasMagic(Bytes file) {
    return file.size() >= SELFMAG && std::memcmp(file.data(), ELFMAG, SELFMAG) == 0;
}

std::optional<Header> ParseHeader(Bytes file) {
    if (file.size() < EI_NIDENT || !HasMagic(file) || file[EI_DATA] != ELFDATA2LSB)
        return std::nullopt;
    Header h;
    if (file[EI_CLASS] == ELFCLASS64) {
        const auto e = Read<Elf64_Ehdr>(file, 0);
        if (!e)
            return std::nullopt;
        h = {true,           e->e_ident[EI_VERSION],
             e->e_type,      e->e_entry,
             e->e_phoff,     e->e_phentsize,
             e->e_phnum,     e->e_shoff,
             e->e_shentsize, e->e_shnum};
    } else if (file[EI_CLASS] == ELFCLASS32) {
        const auto e = Read<Elf32_Ehdr>(file, 0);
        if (!e)
            return std::nullopt;
        h = {false,          e->e_ident[EI_VERSION],
             e->e_type,      e->e_entry,
             e->e_phoff,     e->e_phentsize,
             e->e_phnum,     e->e_shoff,
             e->e_shentsize, e->e_shnum};
    } else {
        return std::nullopt;
    }
    return h;
}

std::optional<Segment> SegmentAt(const Header& header, Bytes file, std::size_t index) {
    const std::size_t size = header.is_64bit ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    if (index >= header.phnum || header.phentsize < size)
        return std::nullopt;
    const std::uint64_t at = header.phoff + std::uint64_t{index} * header.phentsize;
    if (!Within(header.phoff, std::uint64_t{index} * header.phentsize + size, file.size()))
        return std::nullopt;
    if (header.is_64bit) {
        const auto p = *Read<Elf64_Phdr>(file, at);
        return Segment{p.p_type, p.p_offset, p.p_vaddr, p.p_filesz, p.p_memsz};
    }
    const auto p = *Read<Elf32_Phdr>(file, at);
    return Segment{p.p_type, p.p_offset, p.p_vaddr, p.p_filesz, p.p_memsz};
}

std::optional<std::uint64_t> HeadersSize(const Header& header) {
    const std::size_t size = header.is_64bit ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    const std::size_t file_header = header.is_64bit ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    if (header.phnum == 0 || header.phentsize < size)
        return std::nullopt;
    // At most 65535 entries of at most 65535 bytes: no overflow.
    const std::uint64_t table = std::uint64_t{header.phnum} * header.phentsize;
    if (!Within(header.phoff, table, kMaxHeadersSize))
        return std::nullopt;
    const std::uint64_t end = header.phoff + table;
    return end > file_header ? end : file_header;
}

std::optional<std::uint64_t> LinkedAddressOfOffset0(const Header& header, Bytes file,
                                                    std::uint64_t page_size) {
    if (page_size == 0 || (page_size & (page_size - 1)) != 0)
        return std::nullopt;
    const std::uint64_t mask = ~(page_size - 1);
    std::optional<std::uint64_t> lowest;
    for (std::size_t i = 0; i < header.phnum; ++i) {
        const auto segment = SegmentAt(header, file, i);
        if (!segment)
            break;  // cut short: the rest is not in `file`
        if (segment->type != PT_LOAD)
            continue;
        if ((segment->offset & mask) == 0)
            return segment->vaddr & mask;
        if (!lowest || (segment->vaddr & mask) < *lowest)
            lowest = segment->vaddr & mask;
    }
    return lowest;
}

std::uint64_t RelocatedEntry(const Header& header, Bytes file, std::uint64_t base,
                             std::uint64_t page_size) {
    if (header.entry == 0)
        return 0;
    const auto linked = LinkedAddressOfOffset0(header, file, page_size);
    if (!linked)
        return 0;
    // Modular arithmetic: the load bias of a fixed-address executable is 0, that of a
    // position-independent image is its base.
    return header.entry + (base - *linked);
}

std::string LoadProblem(Bytes file) {
    const auto header = ParseHeader(file);
    if (!header || !header->is_64bit || header->type != ET_DYN)
        return {};
    switch (ProgramHeaders64(*header, file)) {
        case Table::kMalformed:
            return "its program headers are malformed";
        case Table::kPastEnd:
            return "it is truncated (program headers past the end of the file)";
        case Table::kOk:
            break;
    }
    for (std::size_t i = 0; i < header->phnum; ++i) {
        const Segment segment = *SegmentAt(*header, file, i);
        if ((segment.type == PT_LOAD || segment.type == PT_DYNAMIC) &&
            !Within(segment.offset, segment.filesz, file.size()))
            return "it is truncated (a segment runs past the end of the file)";
    }
    return {};
}

std::optional<std::uint64_t> MappedPrefixSize(Bytes file) {
    const auto header = ParseHeader(file);
    if (!header || ProgramHeaders64(*header, file) != Table::kOk)
        return std::nullopt;
    // The table lies inside `file` (checked above), so its end cannot wrap.
    std::uint64_t end = std::max<std::uint64_t>(
        sizeof(Elf64_Ehdr), header->phoff + std::uint64_t{header->phnum} * sizeof(Elf64_Phdr));
    for (std::size_t i = 0; i < header->phnum; ++i) {
        const Segment s = *SegmentAt(*header, file, i);
        if (s.type != PT_LOAD && s.type != PT_DYNAMIC)
            continue;
        // A segment whose end wraps lies past any file: the largest end says so.
        const std::uint64_t last =
            s.filesz > ~std::uint64_t{0} - s.offset ? ~std::uint64_t{0} : s.offset + s.filesz;
        end = std::max(end, last);
    }
    return end;
}

std::optional<Range> DynamicSegmentRange(Bytes file) {
    const auto header = ParseHeader(file);
    if (!header || ProgramHeaders64(*header, file) != Table::kOk)
        return std::nullopt;
    for (std::size_t i = 0; i < header->phnum; ++i) {
        if (const Segment s = *SegmentAt(*header, file, i); s.type == PT_DYNAMIC)
            return Range{s.offset, s.filesz};
    }
    return std::nullopt;
}

std::optional<Range> DynamicStringsRange(Bytes file) {
    const auto header = ParseHeader(file);
    const auto segment = DynamicSegmentRange(file);
    const auto dynamic = segment ? Slice(file, segment->offset, segment->size) : std::nullopt;
    if (!header || !dynamic)
        return std::nullopt;
    std::optional<std::uint64_t> strtab, strsz;
    for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->size(); at += sizeof(Elf64_Dyn)) {
        const auto d = *Read<Elf64_Dyn>(*dynamic, at);
        if (d.d_tag == DT_NULL)
            break;
        if (d.d_tag == DT_STRTAB)
            strtab = d.d_un.d_ptr;
        else if (d.d_tag == DT_STRSZ)
            strsz = d.d_un.d_val;
    }
    if (!strtab || !strsz)
        return std::nullopt;
    // The offset is found through the segments alone; the bytes need not be in `file` yet.
    for (std::size_t i = 0; i < header->phnum; ++i) {
        const Segment s = *SegmentAt(*header, file, i);
        if (s.type == PT_LOAD && *strtab >= s.vaddr &&
            Within(*strtab - s.vaddr, *strsz, s.filesz) &&
            Within(s.offset, *strtab - s.vaddr, ~std::uint64_t{0}))
            return Range{s.offset + (*strtab - s.vaddr), *strsz};
    }
    return std::nullopt;
}

DynamicSection ReadDynamicSection(Bytes file) {
    const auto Damaged = [] {
        DynamicSection damaged;
        damaged.damaged = true;
        return damaged;
    };
    DynamicSection result;
    const auto header = ParseHeader(file);
    if (!header || ProgramHeaders64(*header, file) != Table::kOk)
        return result;
    std::optional<Bytes> dynamic;
    for (std::size_t i = 0; i < header->phnum && !dynamic; ++i) {
        if (const Segment s = *SegmentAt(*header, file, i); s.type == PT_DYNAMIC) {
            dynamic = Slice(file, s.offset, s.filesz);
            if (!dynamic)
                return Damaged();
        }
    }
    if (!dynamic)
        return result;  // linked statically: it needs nothing
    // Offsets into the string table, resolved once its place is known.
    std::vector<std::uint64_t> needed;
    std::optional<std::uint64_t> soname, rpath, runpath, strtab, strsz;
    for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->size(); at += sizeof(Elf64_Dyn)) {
        const auto d = *Read<Elf64_Dyn>(*dynamic, at);
        if (d.d_tag == DT_NULL)
            break;
        switch (d.d_tag) {
            case DT_NEEDED:
                needed.push_back(d.d_un.d_val);
                break;
            case DT_SONAME:
                soname = d.d_un.d_val;
                break;
            case DT_RPATH:
                rpath = d.d_un.d_val;
                break;
            case DT_RUNPATH:
                runpath = d.d_un.d_val;
                break;
            case DT_STRTAB:
                strtab = d.d_un.d_ptr;
                break;
            case DT_STRSZ:
                strsz = d.d_un.d_val;
                break;
            case DT_FLAGS_1:
                result.nodeflib = (d.d_un.d_val & DF_1_NODEFLIB) != 0;
                break;
            default:
                break;
        }
    }
    if (needed.empty() && !soname && !rpath && !runpath)
        return result;
    std::optional<Bytes> strings;
    if (strtab && strsz) {
        if (const auto offset = FileOffsetOf(*header, file, *strtab, *strsz))
            strings = Slice(file, *offset, *strsz);
    }
    const auto name = [&](std::uint64_t at) -> std::optional<std::string> {
        if (!strings)
            return std::nullopt;
        const auto text = StringAt(*strings, at);
        return text ? std::optional<std::string>(*text) : std::nullopt;
    };
    result.needed.reserve(needed.size());
    for (const std::uint64_t at : needed) {
        auto text = name(at);
        if (!text)
            return Damaged();
        result.needed.push_back(std::move(*text));
    }
    for (auto [from, to] : {std::pair{&soname, &result.soname}, std::pair{&rpath, &result.rpath},
                            std::pair{&runpath, &result.runpath}}) {
        if (!*from)
            continue;
        *to = name(**from);
        if (!*to)
            return Damaged();
    }
    return result;
}

std::vector<std::string> NeededLibraries(Bytes file) {
    DynamicSection dynamic = ReadDynamicSection(file);
    if (dynamic.damaged)
        return {};
    return std::move(dynamic.needed);
}

ExportedObject FindExportedObject(Bytes file, std::string_view name, std::uint64_t max_size) {
    constexpr ExportedObject kDamaged{Lookup::kDamaged, {}};
    constexpr ExportedObject kNotExported{Lookup::kNotExported, {}};
    if (!HasMagic(file))
        return {Lookup::kUnsupported, {}};
    if (file.size() < sizeof(Elf64_Ehdr))
        return kDamaged;  // cut inside the header, whatever its class
    const auto header = ParseHeader(file);
    if (!header || !header->is_64bit || header->version != EV_CURRENT)
        return {Lookup::kUnsupported, {}};

    const auto sections = SectionTable(*header, file);
    if (!sections)
        return kDamaged;
    std::optional<Elf64_Shdr> dynsym;
    for (std::uint64_t i = 0; i < sections->count && !dynsym; ++i) {
        if (const Elf64_Shdr s = SectionAt(file, *sections, i); s.sh_type == SHT_DYNSYM)
            dynsym = s;
    }
    if (!dynsym)
        return kNotExported;  // nothing exported
    if ((dynsym->sh_entsize != 0 && dynsym->sh_entsize != sizeof(Elf64_Sym)) ||
        dynsym->sh_link >= sections->count)
        return kDamaged;
    const Elf64_Shdr strtab = SectionAt(file, *sections, dynsym->sh_link);
    if (strtab.sh_type != SHT_STRTAB)
        return kDamaged;
    const auto symbols = Slice(file, dynsym->sh_offset, dynsym->sh_size);
    const auto strings = Slice(file, strtab.sh_offset, strtab.sh_size);
    if (!symbols || !strings)
        return kDamaged;

    const std::size_t count = symbols->size() / sizeof(Elf64_Sym);
    for (std::size_t i = 1; i < count; ++i) {  // entry 0 is the undefined symbol
        const auto sym = *Read<Elf64_Sym>(*symbols, i * sizeof(Elf64_Sym));
        if (sym.st_name >= strings->size())
            return kDamaged;
        const auto* at = strings->data() + sym.st_name;
        const std::size_t left = strings->size() - sym.st_name;
        if (left < name.size() + 1 || std::memcmp(at, name.data(), name.size()) != 0 ||
            at[name.size()] != 0)
            continue;
        const unsigned type = ELF64_ST_TYPE(sym.st_info);
        const unsigned bind = ELF64_ST_BIND(sym.st_info);
        if (sym.st_shndx == SHN_UNDEF || (type != STT_OBJECT && type != STT_NOTYPE) ||
            (bind != STB_GLOBAL && bind != STB_WEAK))
            continue;  // a reference to another module's object, not this module's own
        if (sym.st_size == 0 || sym.st_size > max_size)
            return kDamaged;
        const auto offset = FileOffsetOf(*header, file, sym.st_value, sym.st_size);
        if (!offset)
            return kDamaged;
        return {Lookup::kFound, *Slice(file, *offset, sym.st_size)};
    }
    return kNotExported;
}

}  // namespace elf
