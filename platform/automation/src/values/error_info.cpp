// The error information of the calling thread, and the error object that CreateErrorInfo makes.
#include <new>
#include <string>
#include <utility>

#include "automation/api.h"
#include "automation/object.h"

namespace {

// One error object per thread; what it holds is released when replaced and at thread exit.
class ErrorSlot {
  public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() { Replace(nullptr); }

    // Takes a reference of its own to `p` and releases the old object after the swap, so a
    // Release that sets error information again finds the slot in a sound state.
    void Replace(IErrorInfo* p) {
        if (p)
            p->AddRef();
        if (IErrorInfo* old = std::exchange(held_, p))
            old->Release();
    }
    // Hands the held reference to the caller and leaves the slot empty.
    IErrorInfo* Take() { return std::exchange(held_, nullptr); }

  private:
    IErrorInfo* held_ = nullptr;
};

thread_local ErrorSlot t_error;

// Both faces of one error record: the setters of ICreateErrorInfo and the getters of IErrorInfo.
class ErrorInfo final : public automation::ObjectImpl<ErrorInfo, ICreateErrorInfo, IErrorInfo> {
    friend ObjectImpl;
    ErrorInfo() = default;
    ~ErrorInfo() override = default;

  public:
    static automation::ComPtr<ErrorInfo> Create() { return Adopt(new ErrorInfo); }

    // ICreateErrorInfo
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
        guid_ = rguid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) override {
        return Assign(source_, szSource);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) override {
        return Assign(description_, szDescription);
    }
    HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) override {
        return Assign(helpFile_, szHelpFile);
    }
    HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) override {
        helpContext_ = dwHelpContext;
        return S_OK;
    }

    // IErrorInfo
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
        if (!pGUID)
            return E_INVALIDARG;
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) override {
        return Copy(source_, pBstrSource);
    }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) override {
        return Copy(description_, pBstrDescription);
    }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) override {
        return Copy(helpFile_, pBstrHelpFile);
    }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) override {
        if (!pdwHelpContext)
            return E_INVALIDARG;
        *pdwHelpContext = helpContext_;
        return S_OK;
    }

  private:
    // A null text is the empty text.
    static HRESULT Assign(std::u16string& field, LPCOLESTR text) {
        try {
            field = text ? std::u16string(text) : std::u16string();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // The caller owns the new BSTR.
    static HRESULT Copy(const std::u16string& field, BSTR* out) {
        if (!out)
            return E_INVALIDARG;
        *out = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    GUID guid_ = GUID_NULL;
    std::u16string source_;
    std::u16string description_;
    std::u16string helpFile_;
    DWORD helpContext_ = 0;
};

}  // namespace

extern "C" {

STDAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
    if (dwReserved != 0)
        return E_INVALIDARG;
    t_error.Replace(perrinfo);
    return S_OK;
}

STDAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = nullptr;
    if (dwReserved != 0)
        return E_INVALIDARG;
    *pperrinfo = t_error.Take();
    return *pperrinfo ? S_OK : S_FALSE;
}

STDAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = nullptr;
    try {
        *pperrinfo = ErrorInfo::Create().forget();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // extern "C"
