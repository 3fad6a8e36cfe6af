/*
 * Answers ITypeLib queries by reading the library description, which no method here changes after
 * construction, so plain lookups take no lock. Calls that return a type info go through
 * TypeInfoOf, which reuses a live object or creates one under the mutex. Name searches walk the
 * types in order and write the library's spelling back into the caller's buffer. Attribute records
 * stay in a map until the caller releases them.
 */
#include "type_lib.h"

#include <string_view>

#include "automation/utf.h"
#include "name_match.h"
#include "type_info.h"

namespace automation::typelib {
namespace {

// Returns null only when SysAllocStringLen fails: empty text still gives a non-null, zero-length
// BSTR, so callers can treat null as out of memory.
BSTR AllocString(const std::string& utf8) {
    std::u16string text = Utf8ToUtf16(utf8);
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Rewrites the caller's buffer with the library's own spelling of a name it matched; the two
// differ only in the case of ASCII letters, so they have the same length.
void CopySpelling(LPOLESTR buffer, const std::string& name) {
    std::u16string spelled = Utf8ToUtf16(name);
    // No terminator is written. The caller's own stays in place because both spellings have the
    // same length.
    for (std::size_t i = 0; i < spelled.size(); ++i)
        buffer[i] = spelled[i];
}

}  // namespace

HRESULT FillDocumentation(const std::string& name, const std::string& help, BSTR* pBstrName,
                          BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
    // Requested outputs are cleared before the first allocation, so a failure leaves no stale
    // pointer behind.
    if (pBstrName)
        *pBstrName = nullptr;
    if (pBstrDocString)
        *pBstrDocString = nullptr;
    if (pdwHelpContext)
        *pdwHelpContext = 0;
    if (pBstrHelpFile)
        *pBstrHelpFile = nullptr;  // the libraries carry no help file
    if (pBstrName && !(*pBstrName = AllocString(name)))
        return E_OUTOFMEMORY;
    if (pBstrDocString && !(*pBstrDocString = AllocString(help))) {
        // On failure the caller has nothing to free, so the name allocated above is taken back.
        if (pBstrName) {
            SysFreeString(*pBstrName);
            *pBstrName = nullptr;
        }
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

TypeLib::TypeLib(Library library) : library_(std::move(library)) {
    // One slot for each possible reference: 3 types give 6 slots, 0 to 5. The vtable slot of a
    // type that is not dual stays null because ViewOf rejects that reference.
    live_.resize(library_.types.size() * 2, nullptr);
}

ComPtr<TypeLib> TypeLib::Create(Library library) {
    return Adopt(new TypeLib(std::move(library)));
}

HRESULT TypeLib::TypeInfoOf(HREFTYPE href, ITypeInfo** ppTInfo) {
    if (!ppTInfo)
        return E_INVALIDARG;
    *ppTInfo = nullptr;
    std::optional<View> view = ViewOf(library_, href);
    if (!view)
        return TYPE_E_ELEMENTNOTFOUND;
    try {
        // Held from lookup to store, so two threads cannot create two objects for one view. It
        // also keeps the pointer in the slot usable: a type info on its way out must get through
        // Forget, which needs this mutex.
        std::lock_guard lock(mutex_);
        TypeInfo*& live = live_[HrefOf(*view)];
        // One whose last reference is gone is on its way out: a new one takes its place.
        if (live && live->TryAddRef()) {
            *ppTInfo = live;
            // TryAddRef has already taken the reference that the caller receives.
            return S_OK;
        }
        ComPtr<TypeInfo> created = TypeInfo::Create(ComPtr<TypeLib>(this), *view);
        // The slot keeps an uncounted pointer, while the one counted reference passes to the
        // caller through forget(). The slot is set only after Create succeeds.
        live = created.get();
        *ppTInfo = created.forget();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void TypeLib::Forget(View view, const TypeInfo* going) {
    std::lock_guard lock(mutex_);
    HREFTYPE href = HrefOf(view);
    // The slot may already belong to a successor. If A's count reaches zero and TypeInfoOf stores
    // B before A gets here, B differs from going and must stay.
    if (href < live_.size() && live_[href] == going)
        live_[href] = nullptr;
}

UINT TypeLib::GetTypeInfoCount() {
    return static_cast<UINT>(library_.types.size());
}

HRESULT TypeLib::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
    if (!ppTInfo)
        return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (index >= library_.types.size())
        return TYPE_E_ELEMENTNOTFOUND;
    // The index counts types, not references: index 2 becomes reference 4. For a dual interface
    // that is the dispatch view, so the vtable twin cannot be reached from here.
    return TypeInfoOf(HrefOf({index, false}), ppTInfo);
}

HRESULT TypeLib::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
    if (!pTKind)
        return E_INVALIDARG;
    if (index >= library_.types.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = TypeKindOf(library_.types[index], {index, false});
    return S_OK;
}

HRESULT TypeLib::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
    if (!ppTinfo)
        return E_INVALIDARG;
    *ppTinfo = nullptr;
    if (guid == GUID_NULL)
        return TYPE_E_ELEMENTNOTFOUND;  // types without a uuid are not found by it
    // If two types share a guid, the first one wins.
    for (std::uint32_t i = 0; i < library_.types.size(); ++i)
        if (library_.types[i].guid == guid)
            return TypeInfoOf(HrefOf({i, false}), ppTinfo);
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLib::GetLibAttr(TLIBATTR** ppTLibAttr) {
    if (!ppTLibAttr)
        return E_INVALIDARG;
    *ppTLibAttr = nullptr;
    try {
        auto attr = std::make_unique<TLIBATTR>();
        attr->guid = library_.guid;
        attr->lcid = library_.lcid;
        attr->syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
        attr->wMajorVerNum = library_.majorVersion;
        attr->wMinorVerNum = library_.minorVersion;
        attr->wLibFlags = library_.libFlags;
        // The raw pointer is taken before the move empties attr. The output is set only after the
        // map owns the record, so a failed insertion leaves it null.
        TLIBATTR* handed = attr.get();
        std::lock_guard lock(mutex_);
        attrs_.emplace(handed, std::move(attr));
        *ppTLibAttr = handed;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void TypeLib::ReleaseTLibAttr(TLIBATTR* pTLibAttr) {
    std::lock_guard lock(mutex_);
    // Erasing by key frees the record. A null or unknown pointer matches no entry and does
    // nothing.
    attrs_.erase(pTLibAttr);
}

HRESULT TypeLib::GetTypeComp(ITypeComp** ppTComp) {
    if (ppTComp)
        *ppTComp = nullptr;
    return E_NOTIMPL;
}

HRESULT TypeLib::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                  DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
    // Index -1 asks about the library itself, so it has to be handled before negative indexes are
    // rejected below.
    if (index == -1)
        return FillDocumentation(library_.name, library_.help, pBstrName, pBstrDocString,
                                 pdwHelpContext, pBstrHelpFile);
    if (index < 0 || static_cast<std::size_t>(index) >= library_.types.size()) {
        if (pBstrName)
            *pBstrName = nullptr;
        if (pBstrDocString)
            *pBstrDocString = nullptr;
        if (pdwHelpContext)
            *pdwHelpContext = 0;
        if (pBstrHelpFile)
            *pBstrHelpFile = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    const Type& t = library_.types[static_cast<std::size_t>(index)];
    return FillDocumentation(t.name, t.help, pBstrName, pBstrDocString, pdwHelpContext,
                             pBstrHelpFile);
}

// The hash argument is ignored. An unmatched name is not an error: the result is S_OK with *pfName
// FALSE.
HRESULT TypeLib::IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) {
    if (!szNameBuf || !pfName)
        return E_INVALIDARG;
    *pfName = FALSE;
    std::u16string_view name(szNameBuf);
    auto match = [&](const std::string& candidate) {
        if (!EqualsIgnoreCase(name, candidate))
            return false;
        CopySpelling(szNameBuf, candidate);
        *pfName = TRUE;
        return true;
    };
    try {
        for (const Type& t : library_.types) {
            if (match(t.name))
                return S_OK;
            for (const Function& f : t.functions) {
                if (match(f.name))
                    return S_OK;
                for (const Param& p : f.params)
                    if (match(p.name))
                        return S_OK;
            }
            for (const EnumMember& m : t.members)
                if (match(m.name))
                    return S_OK;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Unlike IsName, this does not look at parameter names. *pcFound is the capacity of both arrays on
// entry and the number of entries filled on return.
HRESULT TypeLib::FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                          USHORT* pcFound) {
    if (!szNameBuf || !ppTInfo || !rgMemId || !pcFound)
        return E_INVALIDARG;
    USHORT wanted = *pcFound;
    USHORT found = 0;
    // This view lies over the buffer that add rewrites. Later comparisons still work because only
    // the case of ASCII letters changes, and the spelling of the last match is the one that
    // remains.
    std::u16string_view name(szNameBuf);
    auto add = [&](std::uint32_t type, MEMBERID memid, const std::string& spelled) -> HRESULT {
        HRESULT hr = TypeInfoOf(HrefOf({type, false}), &ppTInfo[found]);
        if (FAILED(hr))
            return hr;
        // Counted before CopySpelling, whose conversion can throw bad_alloc, so the rollback below
        // also releases this entry.
        rgMemId[found++] = memid;
        CopySpelling(szNameBuf, spelled);
        return S_OK;
    };
    HRESULT hr = S_OK;
    try {
        for (std::uint32_t i = 0; i < library_.types.size() && found < wanted; ++i) {
            const Type& t = library_.types[i];
            if (EqualsIgnoreCase(name, t.name) && FAILED(hr = add(i, MEMBERID_NIL, t.name)))
                break;
            // A property's accessors share one name and one id: report it once.
            MEMBERID last = MEMBERID_NIL;
            // Needed because last starts at MEMBERID_NIL: without it, a first function whose
            // dispid equals that value would be skipped as a repeat.
            bool any = false;
            for (const Function& f : t.functions) {
                if (found >= wanted)
                    break;
                // Only the id reported last is compared. A getter and a setter both named Count
                // with id 5 give one entry, while a later Count with id 6 gives another.
                if (!EqualsIgnoreCase(name, f.name) || (any && f.dispid == last))
                    continue;
                if (FAILED(hr = add(i, f.dispid, f.name)))
                    break;
                last = f.dispid;
                any = true;
            }
            // The function loop's break on failure lands here, so hr is tested too. Ids follow
            // position: the third member gets 0x40000002.
            for (std::size_t m = 0; m < t.members.size() && found < wanted && SUCCEEDED(hr); ++m) {
                if (EqualsIgnoreCase(name, t.members[m].name))
                    hr = add(i, kFirstEnumMemberId + static_cast<MEMBERID>(m), t.members[m].name);
            }
            if (FAILED(hr))
                break;
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        // A failed search hands out nothing, so the references collected so far are released.
        for (USHORT k = 0; k < found; ++k) {
            ppTInfo[k]->Release();
            ppTInfo[k] = nullptr;
        }
        found = 0;
    }
    *pcFound = found;
    return hr;
}

}  // namespace automation::typelib
