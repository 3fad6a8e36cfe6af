// ObjectImpl: reference counting and QueryInterface for a class that implements a list of
// interfaces. The count starts at 1 and is adopted by the creator; the object deletes itself
// when Release takes it to 0, after setting the count to a large value so that a call made
// while it is being destroyed can neither delete it twice nor revive it (TryAddRef). Counts are
// atomic: IUnknown may be called from any thread, whatever apartment the object belongs to.
//
//   class Thing final : public automation::ObjectImpl<Thing, IFoo, ISupportErrorInfo> {
//       friend ObjectImpl;      // so that Release may delete
//       ~Thing() = default;     // not public: only Release destroys
//   public:
//       static automation::ComPtr<Thing> Create() { return Adopt(new Thing); }
//   };
#pragma once

#include <atomic>
#include <type_traits>

#include "automation/com_ptr.h"

namespace automation {

// Objects alive in this module (each module has its own copy: hidden visibility), plus the
// locks taken through IClassFactory::LockServer. DllCanUnloadNow answers from it. Objects of
// many threads come and go at once, so both are atomic.
inline std::atomic<long>& ModuleObjectCount() {
    static std::atomic<long> count{0};
    return count;
}
inline std::atomic<long>& ModuleLockCount() {
    static std::atomic<long> count{0};
    return count;
}
// Acquire: everything that the last object's destructor did happens before the module goes.
inline bool ModuleCanUnload() {
    return ModuleObjectCount().load(std::memory_order_acquire) == 0 &&
           ModuleLockCount().load(std::memory_order_acquire) == 0;
}
// IClassFactory::LockServer: a lock, or the release of one; never below 0, even when releases
// race.
inline void ModuleLockServer(bool lock) {
    auto& count = ModuleLockCount();
    if (lock) {
        count.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    long n = count.load(std::memory_order_relaxed);
    while (n > 0 && !count.compare_exchange_weak(n, n - 1, std::memory_order_release,
                                                 std::memory_order_relaxed)) {
    }
}

template <class Derived, class First, class... Rest>
class ObjectImpl : public First, public Rest... {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!Find<First, Rest...>(riid, ppv)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // A new reference needs no ordering: the caller already holds one.
    ULONG STDMETHODCALLTYPE AddRef() override {
        return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    // Release orders this thread's use of the object before the delete that another thread's
    // last Release may do; acquire makes every other thread's use visible to the destructor.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) {
            static_assert(!std::is_destructible_v<Derived>,
                          "the destructor must not be public: only Release destroys");
            refs_.store(kDestroying, std::memory_order_relaxed);  // stabilize
            delete static_cast<Derived*>(this);
        }
        return n;
    }
    // For a cache that remembers objects without holding them: a new reference, unless the
    // last one is already gone (the object is being destroyed and must not be handed out).
    bool TryAddRef() {
        ULONG n = refs_.load(std::memory_order_relaxed);
        while (n != 0 && n < kDestroying) {
            if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

  protected:
    ObjectImpl() { ModuleObjectCount().fetch_add(1, std::memory_order_relaxed); }
    virtual ~ObjectImpl() { ModuleObjectCount().fetch_sub(1, std::memory_order_release); }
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

    // The count while the destructor runs: far above any real count, so that an AddRef and
    // Release pair made from the destructor never reaches 0 again.
    static constexpr ULONG kDestroying = 0x40000000;
    std::atomic<ULONG> refs_{1};
};

}  // namespace automation
