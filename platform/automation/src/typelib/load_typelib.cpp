// LoadTypeLib: a bare type-library file, or a server module whose resource "TYPELIB" 1 is read
// from the file. A module is never loaded for this: reading a type library runs no code.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "automation/api.h"
#include "automation/typelib_resource.h"
#include "automation/utf.h"
#include "byte_source.h"
#include "elf/elf_file.h"
#include "format.h"
#include "reader.h"
#include "type_lib.h"

namespace automation::typelib {
namespace {

// A module file is read whole to find its resource; real ones are a few megabytes.
constexpr std::uint64_t kMaxModuleBytes = std::uint64_t{1} << 30;

HRESULT ReadModuleResource(const ByteSource& file, std::vector<std::uint8_t>& bytes) {
    // Checked before the size is narrowed to `size_t` and a buffer is allocated, so an oversized
    // file costs no memory.
    if (file.Size() > kMaxModuleBytes)
        return TYPE_E_INVDATAREAD;
    // Not zero-filled first: every byte is read over at once.
    const auto size = static_cast<std::size_t>(file.Size());
    const auto module = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (!file.Read(0, module.get(), size))
        return TYPE_E_IOERROR;
    const elf::ExportedObject found =
        elf::FindExportedObject(std::span<const std::uint8_t>(module.get(), size),
                                AUTOMATION_TYPELIB_RESOURCE_SYMBOL, format::kMaxTotalSize);
    switch (found.result) {
        case elf::Lookup::kFound:
            // The caller's vector gets its own copy, because `module` is freed on return.
            bytes.assign(found.bytes.begin(), found.bytes.end());
            return S_OK;
        case elf::Lookup::kUnsupported:
            return TYPE_E_UNSUPFORMAT;
        case elf::Lookup::kDamaged:
            return TYPE_E_INVDATAREAD;
        case elf::Lookup::kNotExported:
            break;
    }
    // Reached when the module does not export the symbol: a readable module that simply has no
    // type library is told apart from a damaged one.
    return TYPE_E_CANTLOADLIBRARY;
}

// Chooses the route by the first four bytes: an ELF file is searched for its resource, while a
// bare library is read whole. A file shorter than four bytes can be neither, so it is reported as
// an unsupported format.
HRESULT ReadLibraryBytes(const ByteSource& file, std::vector<std::uint8_t>& bytes) {
    std::uint8_t head[4] = {};
    if (file.Size() < sizeof head)
        return TYPE_E_UNSUPFORMAT;
    if (!file.Read(0, head, sizeof head))
        return TYPE_E_IOERROR;
    if (elf::HasMagic(head))
        return ReadModuleResource(file, bytes);
    if (!HasTypeLibMagic(head))
        return TYPE_E_UNSUPFORMAT;
    // The limit comes after the magic test, so a large file of some other kind reports an
    // unsupported format rather than damaged data.
    if (file.Size() > format::kMaxTotalSize)
        return TYPE_E_INVDATAREAD;
    bytes.resize(static_cast<std::size_t>(file.Size()));
    if (!file.Read(0, bytes.data(), bytes.size()))
        return TYPE_E_IOERROR;
    return S_OK;
}

}  // namespace
}  // namespace automation::typelib

STDAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
    using namespace automation::typelib;
    if (!pptlib)
        return E_INVALIDARG;
    *pptlib = nullptr;
    if (!szFile || !*szFile)
        return E_INVALIDARG;
    try {
        std::optional<std::string> path = automation::Utf16ToUtf8Strict(szFile);
        if (!path)
            return TYPE_E_CANTLOADLIBRARY;
        FileSource file;
        HRESULT hr = file.Open(*path);
        if (FAILED(hr))
            return hr;
        std::vector<std::uint8_t> bytes;
        hr = ReadLibraryBytes(file, bytes);
        if (FAILED(hr))
            return hr;
        // `*pptlib` stays null until the whole library has been read, so a failure at any step
        // hands nothing out.
        Library library;
        hr = ReadTypeLib(bytes, library);
        if (FAILED(hr))
            return hr;
        *pptlib = TypeLib::Create(std::move(library)).forget();
        return S_OK;
    } catch (const std::bad_alloc&) {
        // Allocation failures while converting the path, reading the file or creating the object
        // end here; ReadTypeLib already turns its own into a result code.
        return E_OUTOFMEMORY;
    }
}

// Skips the file handling but uses the same reader. The strings and records are copied into
// `library`, so the caller's buffer has to last only for this call.
STDAPI AutomationLoadTypeLibFromMemory(const void* bytes, std::size_t size, ITypeLib** pptlib) {
    using namespace automation::typelib;
    if (!pptlib)
        return E_INVALIDARG;
    *pptlib = nullptr;
    if (!bytes)
        return E_INVALIDARG;
    // The limit applies to the buffer. The size declared in the header may be smaller, and the
    // reader then ignores the bytes after it.
    if (size > format::kMaxTotalSize)
        return TYPE_E_INVDATAREAD;
    try {
        Library library;
        HRESULT hr = ReadTypeLib({static_cast<const std::uint8_t*>(bytes), size}, library);
        if (FAILED(hr))
            return hr;
        *pptlib = TypeLib::Create(std::move(library)).forget();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
