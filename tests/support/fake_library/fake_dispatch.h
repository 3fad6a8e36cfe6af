// IDispatch of the fake objects as far as they answer it alike: no type information, and the
// members' names and dispatch ids as the library's type library gives them.
#pragma once

#include <automation/automation.h>

#include <span>

namespace corvane::testing {

struct FakeMember {
    const char16_t* name;
    DISPID id;
};

// One name, found without regard to case (ASCII), else DISP_E_UNKNOWNNAME and DISPID_UNKNOWN.
HRESULT LookUpMember(std::span<const FakeMember> members, LPOLESTR* names, UINT count, DISPID* ids);

// GetTypeInfoCount, GetTypeInfo and GetIDsOfNames of Interface for Derived, whose kMembers lists
// its names; Derived implements Invoke. Use it in place of Interface in the list of ObjectImpl.
template <class Derived, class Interface>
class FakeDispatch : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        return LookUpMember(Derived::kMembers, names, count, ids);
    }

  protected:
    FakeDispatch() = default;
    ~FakeDispatch() = default;
};

}  // namespace corvane::testing

template <class Derived, class Interface>
struct automation::InterfaceId<corvane::testing::FakeDispatch<Derived, Interface>>
    : automation::InterfaceId<Interface> {};
