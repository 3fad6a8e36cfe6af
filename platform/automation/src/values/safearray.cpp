// SAFEARRAY: a descriptor (with the element VARTYPE, or the interface identifier of an array of
// interfaces, in a hidden slot before it) and a separate block of element data, dimension 1
// varying fastest. The descriptor keeps its bounds in reverse: rgsabound[cDims - 1] describes
// dimension 1.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "automation/api.h"
#include "variant_internal.h"
#include "vartype.h"

namespace {

using automation::values::ArrayElementSize;
using automation::values::IsArrayElementType;

// The hidden data before the descriptor: 16 bytes, so the descriptor keeps the allocator's
// alignment. They hold the IID (FADF_HAVEIID) or, in the last four, the VARTYPE.
constexpr std::size_t kHidden = 16;
// Element data is capped at 2 GiB: far beyond any table of this system, and it keeps a huge
// bound from committing memory that destroying the array would then have to walk.
constexpr std::uint64_t kMaxDataBytes = 0x7FFFFFFF;
// Nested locks beyond this are refused.
constexpr ULONG kMaxLocks = 0xFFFF;

std::uint32_t& HiddenVartype(SAFEARRAY* psa) {
    return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(psa) - sizeof(std::uint32_t));
}

GUID& HiddenIid(SAFEARRAY* psa) {
    return *reinterpret_cast<GUID*>(reinterpret_cast<char*>(psa) - sizeof(GUID));
}

std::size_t DescriptorBytes(UINT cDims) {
    return offsetof(SAFEARRAY, rgsabound) + std::size_t{cDims} * sizeof(SAFEARRAYBOUND);
}

// How the runtime treats each element, from the feature flags.
enum class Kind { Plain, Bstr, Interface, Variant };

Kind KindOf(const SAFEARRAY* psa) {
    if (psa->fFeatures & FADF_VARIANT)
        return Kind::Variant;
    if (psa->fFeatures & FADF_BSTR)
        return Kind::Bstr;
    if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH))
        return Kind::Interface;
    return Kind::Plain;
}

USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_UNKNOWN:
            return FADF_HAVEIID | FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_HAVEIID | FADF_DISPATCH;
        case VT_VARIANT:
            return FADF_HAVEVARTYPE | FADF_VARIANT;
        default:
            return FADF_HAVEVARTYPE;
    }
}

bool IsValidDescriptor(const SAFEARRAY* psa) {
    return psa && psa->cDims > 0;
}

// The number of elements, or false when the product overflows the data cap.
bool CountElements(const SAFEARRAY* psa, std::uint64_t& count) {
    count = 1;
    for (USHORT i = 0; i < psa->cDims; ++i) {
        const std::uint64_t n = psa->rgsabound[i].cElements;
        if (n != 0 && count > kMaxDataBytes / n)
            return false;
        count *= n;
    }
    return count * psa->cbElements <= kMaxDataBytes;
}

std::uint64_t ElementCount(const SAFEARRAY* psa) {
    std::uint64_t count = 0;
    CountElements(psa, count);
    return count;
}

// Every index of a dimension must be a LONG, and so must the upper bound (lLbound - 1 for an
// empty dimension).
bool IsValidBound(const SAFEARRAYBOUND& b) {
    const std::int64_t upper = std::int64_t{b.lLbound} + b.cElements - 1;
    return upper >= INT32_MIN && upper <= INT32_MAX;
}

// A descriptor with zeroed data, or null when out of memory or too large. `storedBounds` is in
// the descriptor's own (reversed) order.
SAFEARRAY* Allocate(USHORT cDims, const SAFEARRAYBOUND* storedBounds, ULONG cbElements,
                    USHORT features, VARTYPE vt) {
    for (USHORT i = 0; i < cDims; ++i)
        if (!IsValidBound(storedBounds[i]))
            return nullptr;
    auto* block = static_cast<char*>(std::calloc(1, kHidden + DescriptorBytes(cDims)));
    if (!block)
        return nullptr;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHidden);
    psa->cDims = cDims;
    psa->fFeatures = features;
    psa->cbElements = cbElements;
    std::memcpy(psa->rgsabound, storedBounds, cDims * sizeof(SAFEARRAYBOUND));
    if (features & FADF_HAVEIID)
        HiddenIid(psa) = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
    else
        HiddenVartype(psa) = vt;
    std::uint64_t count = 0;
    if (!CountElements(psa, count)) {
        std::free(block);
        return nullptr;
    }
    // An empty array still gets a block, so pvData is never null for an array of ours.
    const std::uint64_t bytes = count * cbElements;
    psa->pvData = std::calloc(1, bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
    if (!psa->pvData) {
        std::free(block);
        return nullptr;
    }
    return psa;
}

void FreeDescriptor(SAFEARRAY* psa) {
    std::free(reinterpret_cast<char*>(psa) - kHidden);
}

char* ElementAt(SAFEARRAY* psa, std::uint64_t i) {
    return static_cast<char*>(psa->pvData) + i * psa->cbElements;
}

// Frees what the elements [from, to) own and zeroes them. The array is locked meanwhile: an
// element's Release that comes back to this array (to destroy or resize it) is refused
// instead of touching data that is being freed.
void ClearElements(SAFEARRAY* psa, std::uint64_t from, std::uint64_t to) {
    const Kind kind = KindOf(psa);
    if (kind == Kind::Plain || !psa->pvData)
        return;
    ++psa->cLocks;
    for (std::uint64_t i = from; i < to; ++i) {
        char* p = ElementAt(psa, i);
        switch (kind) {
            case Kind::Bstr:
                SysFreeString(*reinterpret_cast<BSTR*>(p));
                *reinterpret_cast<BSTR*>(p) = nullptr;
                break;
            case Kind::Interface:
                if (auto* unk = *reinterpret_cast<IUnknown**>(p))
                    unk->Release();
                *reinterpret_cast<IUnknown**>(p) = nullptr;
                break;
            case Kind::Variant:
                // An element that cannot be cleared (it holds a locked array) is left behind.
                VariantClear(reinterpret_cast<VARIANT*>(p));
                break;
            case Kind::Plain:
                break;
        }
    }
    --psa->cLocks;
}

// Copies one element from `from` to the zeroed storage `to`, owning what it copies.
HRESULT CopyElement(Kind kind, ULONG cb, const char* from, char* to) {
    switch (kind) {
        case Kind::Plain:
            std::memcpy(to, from, cb);
            return S_OK;
        case Kind::Bstr:
            return automation::values::DuplicateString(*reinterpret_cast<const BSTR*>(from),
                                                       *reinterpret_cast<BSTR*>(to));
        case Kind::Interface: {
            IUnknown* unk = *reinterpret_cast<IUnknown* const*>(from);
            if (unk)
                unk->AddRef();
            *reinterpret_cast<IUnknown**>(to) = unk;
            return S_OK;
        }
        case Kind::Variant: {
            const auto& v = *reinterpret_cast<const VARIANT*>(from);
            if (!automation::values::IsValidVariantType(v.vt))
                return DISP_E_BADVARTYPE;
            return automation::values::CopyValue(*reinterpret_cast<VARIANT*>(to), v);
        }
    }
    return E_UNEXPECTED;
}

// The address of the element at rgIndices (rgIndices[0] is dimension 1), or DISP_E_BADINDEX.
HRESULT Locate(SAFEARRAY* psa, const LONG* rgIndices, char** out) {
    std::uint64_t offset = 0;
    std::uint64_t stride = 1;
    for (USHORT k = 0; k < psa->cDims; ++k) {
        const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - k];
        const std::int64_t rel = std::int64_t{rgIndices[k]} - b.lLbound;
        if (rel < 0 || rel >= std::int64_t{b.cElements})
            return DISP_E_BADINDEX;
        offset += static_cast<std::uint64_t>(rel) * stride;
        stride *= b.cElements;
    }
    if (!psa->pvData)
        return E_UNEXPECTED;
    *out = ElementAt(psa, offset);
    return S_OK;
}

// Holds a lock on an array for the length of one element access.
class ScopedLock {
  public:
    explicit ScopedLock(SAFEARRAY* psa) : psa_(psa), hr_(SafeArrayLock(psa)) {}
    ~ScopedLock() {
        if (SUCCEEDED(hr_))
            SafeArrayUnlock(psa_);
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    HRESULT result() const { return hr_; }

  private:
    SAFEARRAY* psa_;
    HRESULT hr_;
};

}  // namespace

extern "C" {

AUTOMATION_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (cDims == 0 || cDims > 0xFFFF || !rgsabound || !IsArrayElementType(vt))
        return nullptr;
    const ULONG cb = ArrayElementSize(vt);
    if (cb == 0)
        return nullptr;
    // The caller lists dimension 1 first; the descriptor stores it last.
    SAFEARRAYBOUND stackBounds[8];
    SAFEARRAYBOUND* stored = stackBounds;
    if (cDims > 8) {
        stored = static_cast<SAFEARRAYBOUND*>(std::malloc(cDims * sizeof(SAFEARRAYBOUND)));
        if (!stored)
            return nullptr;
    }
    for (UINT i = 0; i < cDims; ++i)
        stored[cDims - 1 - i] = rgsabound[i];
    SAFEARRAY* psa = Allocate(static_cast<USHORT>(cDims), stored, cb, FeaturesOf(vt), vt);
    if (stored != stackBounds)
        std::free(stored);
    return psa;
}

AUTOMATION_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    if (!IsArrayElementType(vt))
        return nullptr;
    const ULONG cb = ArrayElementSize(vt);
    if (cb == 0)
        return nullptr;
    const SAFEARRAYBOUND bound{cElements, lLbound};
    // Documented: a vector is of fixed size, so FADF_FIXEDSIZE is always set (and
    // SafeArrayRedim refuses it); a resizable one-dimensional array comes from SafeArrayCreate.
    return Allocate(1, &bound, cb, FeaturesOf(vt) | FADF_FIXEDSIZE, vt);
}

STDAPI SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
    if (!IsValidDescriptor(psa) || !psaboundNew || !psa->pvData)
        return E_INVALIDARG;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    // A fixed-size array answers as a locked one does, as on the platform. Data the runtime did
    // not allocate (on the stack, inside a structure) cannot be resized.
    if (psa->fFeatures & FADF_FIXEDSIZE)
        return DISP_E_ARRAYISLOCKED;
    if (psa->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED))
        return E_INVALIDARG;
    if (!IsValidBound(*psaboundNew))
        return E_INVALIDARG;
    const std::uint64_t oldCount = ElementCount(psa);
    const SAFEARRAYBOUND oldBound = psa->rgsabound[0];
    psa->rgsabound[0] = *psaboundNew;
    std::uint64_t newCount = 0;
    const bool fits = CountElements(psa, newCount);
    psa->rgsabound[0] = oldBound;
    if (!fits)
        return E_OUTOFMEMORY;
    // The last dimension varies slowest, so its elements are whole runs at the end of the data:
    // resizing it keeps the first min(old, new) elements where they are.
    const std::uint64_t newBytes = newCount * psa->cbElements;
    auto* data = static_cast<char*>(std::calloc(1, newBytes == 0 ? 1 : newBytes));
    if (!data)
        return E_OUTOFMEMORY;
    ClearElements(psa, newCount < oldCount ? newCount : oldCount, oldCount);
    const std::uint64_t kept = (newCount < oldCount ? newCount : oldCount) * psa->cbElements;
    if (kept)
        std::memcpy(data, psa->pvData, kept);
    std::free(psa->pvData);
    psa->pvData = data;
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}

STDAPI SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid) {
    if (!IsValidDescriptor(psa) || !pguid || !(psa->fFeatures & FADF_HAVEIID))
        return E_INVALIDARG;
    *pguid = HiddenIid(psa);
    return S_OK;
}

STDAPI SafeArraySetIID(SAFEARRAY* psa, REFGUID guid) {
    if (!IsValidDescriptor(psa) || !(psa->fFeatures & FADF_HAVEIID))
        return E_INVALIDARG;
    HiddenIid(psa) = guid;
    return S_OK;
}

STDAPI SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    if (!IsValidDescriptor(psa))
        return E_INVALIDARG;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    ClearElements(psa, 0, ElementCount(psa));
    std::free(psa->pvData);
    FreeDescriptor(psa);
    return S_OK;
}

STDAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    if (!IsValidDescriptor(psa) || !psa->pvData)
        return E_INVALIDARG;
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(psa, &vt);
    const USHORT features =
        psa->fFeatures & (FADF_HAVEVARTYPE | FADF_HAVEIID | FADF_BSTR | FADF_UNKNOWN |
                          FADF_DISPATCH | FADF_VARIANT | FADF_FIXEDSIZE);
    SAFEARRAY* copy = Allocate(psa->cDims, psa->rgsabound, psa->cbElements, features, vt);
    if (!copy)
        return E_OUTOFMEMORY;
    if (features & FADF_HAVEIID)
        HiddenIid(copy) = HiddenIid(psa);
    const Kind kind = KindOf(psa);
    const std::uint64_t count = ElementCount(psa);
    for (std::uint64_t i = 0; i < count; ++i) {
        const HRESULT hr =
            CopyElement(kind, psa->cbElements, ElementAt(psa, i), ElementAt(copy, i));
        if (FAILED(hr)) {
            SafeArrayDestroy(copy);  // the elements not reached yet are still zero
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

AUTOMATION_API UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

AUTOMATION_API UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

STDAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!IsValidDescriptor(psa) || !plLbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

STDAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!IsValidDescriptor(psa) || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(std::int64_t{b.lLbound} + b.cElements - 1);
    return S_OK;
}

STDAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!IsValidDescriptor(psa) || !pvt)
        return E_INVALIDARG;
    if (psa->fFeatures & FADF_HAVEVARTYPE) {
        *pvt = static_cast<VARTYPE>(HiddenVartype(psa));
    } else if (psa->fFeatures & FADF_VARIANT) {
        *pvt = VT_VARIANT;
    } else if (psa->fFeatures & FADF_BSTR) {
        *pvt = VT_BSTR;
    } else if (psa->fFeatures & FADF_DISPATCH) {
        *pvt = VT_DISPATCH;
    } else if (psa->fFeatures & FADF_UNKNOWN) {
        *pvt = VT_UNKNOWN;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

// Copies the element out: pv receives a new BSTR, an AddRef'd interface or a copied VARIANT
// that the caller owns. Whatever pv held before is overwritten, not freed.
STDAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!IsValidDescriptor(psa) || !rgIndices || !pv)
        return E_INVALIDARG;
    ScopedLock lock(psa);
    if (FAILED(lock.result()))
        return lock.result();
    char* element = nullptr;
    const HRESULT hr = Locate(psa, rgIndices, &element);
    if (FAILED(hr))
        return hr;
    const Kind kind = KindOf(psa);
    if (kind != Kind::Variant)
        return CopyElement(kind, psa->cbElements, element, static_cast<char*>(pv));
    VARIANT copy;
    const HRESULT copied =
        CopyElement(kind, psa->cbElements, element, reinterpret_cast<char*>(&copy));
    if (SUCCEEDED(copied))
        std::memcpy(pv, &copy, sizeof(VARIANT));
    return copied;
}

// Copies the value in and frees the old element. pv is a VARIANT* for an array of VARIANT, the
// BSTR or interface pointer itself for those arrays, and points at the value otherwise.
STDAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!IsValidDescriptor(psa) || !rgIndices)
        return E_INVALIDARG;
    const Kind kind = KindOf(psa);
    if (!pv && (kind == Kind::Plain || kind == Kind::Variant))
        return E_INVALIDARG;
    ScopedLock lock(psa);
    if (FAILED(lock.result()))
        return lock.result();
    char* element = nullptr;
    const HRESULT hr = Locate(psa, rgIndices, &element);
    if (FAILED(hr))
        return hr;
    switch (kind) {
        case Kind::Plain:
            std::memcpy(element, pv, psa->cbElements);
            return S_OK;
        case Kind::Bstr: {
            BSTR copy = nullptr;
            const HRESULT copied = automation::values::DuplicateString(static_cast<BSTR>(pv), copy);
            if (FAILED(copied))
                return copied;
            SysFreeString(*reinterpret_cast<BSTR*>(element));
            *reinterpret_cast<BSTR*>(element) = copy;
            return S_OK;
        }
        case Kind::Interface: {
            auto* unk = static_cast<IUnknown*>(pv);
            if (unk)
                unk->AddRef();
            IUnknown* old = *reinterpret_cast<IUnknown**>(element);
            *reinterpret_cast<IUnknown**>(element) = unk;
            if (old)
                old->Release();
            return S_OK;
        }
        case Kind::Variant:
            return VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<VARIANT*>(pv));
    }
    return E_UNEXPECTED;
}

STDAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!IsValidDescriptor(psa) || !rgIndices || !ppvData)
        return E_INVALIDARG;
    char* element = nullptr;
    const HRESULT hr = Locate(psa, rgIndices, &element);
    if (FAILED(hr))
        return hr;
    *ppvData = element;
    return S_OK;
}

STDAPI SafeArrayLock(SAFEARRAY* psa) {
    if (!IsValidDescriptor(psa))
        return E_INVALIDARG;
    if (psa->cLocks >= kMaxLocks)
        return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

STDAPI SafeArrayUnlock(SAFEARRAY* psa) {
    if (!IsValidDescriptor(psa))
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

STDAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!IsValidDescriptor(psa) || !ppvData)
        return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr))
        return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

STDAPI SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

}  // extern "C"
