// Feeds bytes to every entry of the ELF reader, as a whole file and as the prefix a loaded
// image's headers give; traps when an answer points outside the bytes or out of its range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "elf/elf_file.h"

namespace {

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const elf::Bytes file(data, size);

    if (const auto header = elf::ParseHeader(file)) {
        const auto headers = elf::HeadersSize(*header);
        Check(!headers || *headers <= elf::kMaxHeadersSize);
        const elf::Bytes prefix = headers && *headers <= size ? file.first(*headers) : file;
        const std::uint64_t entry = elf::EntryWithinImage(
            elf::RelocatedEntry(*header, prefix, 0x10000, 4096), 0x10000, 0x20000);
        Check(entry == 0 || (entry >= 0x10000 && entry < 0x20000));
        elf::LinkedAddressOfOffset0(*header, file, 4096);
    }

    const std::string problem = elf::LoadProblem(file);
    Check(problem.empty() || problem == "its program headers are malformed" ||
          problem == "it is truncated (program headers past the end of the file)" ||
          problem == "it is truncated (a segment runs past the end of the file)");

    for (const std::string& name : elf::NeededLibraries(file))
        Check(name.size() < size);
    const elf::DynamicSection dynamic = elf::ReadDynamicSection(file);
    Check(!dynamic.damaged || (dynamic.needed.empty() && !dynamic.soname && !dynamic.runpath));
    for (const auto& name : {dynamic.soname, dynamic.rpath, dynamic.runpath})
        Check(!name || name->size() < size);

    const auto found = elf::FindExportedObject(file, "elf_object", 1u << 20);
    Check(found.result == elf::Lookup::kFound || found.bytes.empty());
    if (found.result == elf::Lookup::kFound)
        Check(!found.bytes.empty() && found.bytes.size() <= (1u << 20) &&
              found.bytes.data() >= data && found.bytes.data() + found.bytes.size() <= data + size);
    return 0;
}
