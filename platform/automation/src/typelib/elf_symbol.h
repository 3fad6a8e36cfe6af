// Reads the bytes of an exported data symbol from an ELF64 module file without loading it:
// the ELF header, the section headers, the dynamic symbol table with its string table, and the
// program headers that map the symbol's address to its place in the file. Every offset and size
// is checked against the file in 64-bit arithmetic before it is used.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "automation/types.h"
#include "byte_source.h"

namespace automation::typelib {

bool HasElfMagic(std::span<const std::uint8_t> bytes);

// S_OK with the symbol's bytes in `data`. TYPE_E_UNSUPFORMAT for an ELF file this runtime does
// not read (not 64-bit little-endian); TYPE_E_INVDATAREAD for damaged headers or tables;
// TYPE_E_CANTLOADLIBRARY when the module exports no such symbol; TYPE_E_IOERROR when reading
// fails.
HRESULT ReadElfSymbol(const ByteSource& file, std::string_view name, std::uint64_t maxSize,
                      std::vector<std::uint8_t>& data);

}  // namespace automation::typelib
