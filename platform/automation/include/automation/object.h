// ObjectImpl: reference counting and QueryInterface for a class that implements a list of
// interfaces. The count starts at 1 and is adopted by the creator; the object deletes itself
// when Release takes it to 0, after setting the count to 1 so that a call made while it is
// being destroyed cannot delete it twice.
//
//   class Thing final : public automation::ObjectImpl<Thing, IFoo, ISupportErrorInfo> {
//       friend ObjectImpl;      // so that Release may delete
//       ~Thing() = default;     // not public: only Release destroys
//   public:
//       static automation::ComPtr<Thing> Create() { return Adopt(new Thing); }
//   };
#pragma once

#include <type_traits>

#include "automation/com_ptr.h"

namespace automation {

// Objects alive in this module (each module has its own copy: hidden visibility), plus the
// locks taken through IClassFactory::LockServer. DllCanUnloadNow answers from it.
inline long& ModuleObjectCount() {
    static long count = 0;
    return count;
}
inline long& ModuleLockCount() {
    static long count = 0;
    return count;
}
inline bool ModuleCanUnload() { return ModuleObjectCount() == 0 && ModuleLockCount() == 0; }

template <class Derived, class First, class... Rest>
class ObjectImpl : public First, public Rest... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!Find<First, Rest...>(riid, ppv)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) {
            static_assert(!std::is_destructible_v<Derived>,
                          "the destructor must not be public: only Release destroys");
            refs_ = 1;  // stabilize
            delete static_cast<Derived*>(this);
        }
        return n;
    }

protected:
    ObjectImpl() { ++ModuleObjectCount(); }
    virtual ~ObjectImpl() { --ModuleObjectCount(); }
    ObjectImpl(const ObjectImpl&) = delete;
    ObjectImpl& operator=(const ObjectImpl&) = delete;

    static ComPtr<Derived> Adopt(Derived* p) { return ComPtr<Derived>::Adopt(p); }

private:
    template <class I, class... More>
    bool Find(REFIID riid, void** ppv) {
        if (riid == InterfaceId<I>::value()) {
            *ppv = static_cast<I*>(this);
            return true;
        }
        if constexpr (std::is_base_of_v<IDispatch, I>) {
            if (riid == IID_IDispatch) {
                *ppv = static_cast<IDispatch*>(static_cast<I*>(this));
                return true;
            }
        }
        if constexpr (sizeof...(More) > 0) {
            return Find<More...>(riid, ppv);
        } else {
            return false;
        }
    }

    ULONG refs_ = 1;
};

}  // namespace automation
