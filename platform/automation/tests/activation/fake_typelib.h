// A type library made of a list of types, for registering without a compiled library: the
// registration reads a library only through ITypeLib and ITypeInfo.
#pragma once

#include <string>
#include <vector>

#include "automation/object.h"

namespace activation_test {

struct FakeType {
    GUID guid;
    TYPEKIND kind;
    WORD flags;
    std::u16string name;
};

class FakeTypeInfo final : public automation::ObjectImpl<FakeTypeInfo, ITypeInfo> {
    friend ObjectImpl;
    explicit FakeTypeInfo(const FakeType& type) {
        attr_.guid = type.guid;
        attr_.typekind = type.kind;
        attr_.wTypeFlags = type.flags;
    }
    ~FakeTypeInfo() override = default;

  public:
    static automation::ComPtr<FakeTypeInfo> Create(const FakeType& type) {
        return Adopt(new FakeTypeInfo(type));
    }
    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) override {
        *out = &attr_;
        return S_OK;
    }
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR*) override {}
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT, FUNCDESC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) override {}
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}

  private:
    TYPEATTR attr_{};
};

class FakeTypeLib final : public automation::ObjectImpl<FakeTypeLib, ITypeLib> {
    friend ObjectImpl;
    FakeTypeLib(const TLIBATTR& attr, std::u16string name, std::u16string doc,
                std::vector<FakeType> types)
        : attr_(attr), name_(std::move(name)), doc_(std::move(doc)), types_(std::move(types)) {}
    ~FakeTypeLib() override = default;

  public:
    static automation::ComPtr<FakeTypeLib> Create(const TLIBATTR& attr, std::u16string name,
                                                  std::u16string doc, std::vector<FakeType> types) {
        return Adopt(new FakeTypeLib(attr, std::move(name), std::move(doc), std::move(types)));
    }
    UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return static_cast<UINT>(types_.size()); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** out) override {
        if (index >= types_.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *out = FakeTypeInfo::Create(types_[index]).forget();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (index >= types_.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *kind = types_[index].kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** out) override {
        *out = &attr_;
        return S_OK;
    }
    void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR*) override {}
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD*,
                                               BSTR*) override {
        if (index >= static_cast<INT>(types_.size()) || index < -1)
            return TYPE_E_ELEMENTNOTFOUND;
        const std::u16string& n = index < 0 ? name_ : types_[static_cast<UINT>(index)].name;
        if (name)
            *name = SysAllocStringLen(n.data(), static_cast<UINT>(n.size()));
        if (doc)
            *doc = index < 0 ? SysAllocStringLen(doc_.data(), static_cast<UINT>(doc_.size()))
                             : nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override {
        return E_NOTIMPL;
    }

  private:
    TLIBATTR attr_;
    std::u16string name_, doc_;
    std::vector<FakeType> types_;
};

}  // namespace activation_test
