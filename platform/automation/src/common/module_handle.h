// The owner of one dlopen handle: dlclose'd when the holder goes, movable, never copied.
#pragma once

#include <dlfcn.h>

#include <utility>

namespace automation::activation {

class ModuleHandle {
  public:
    ModuleHandle() = default;
    explicit ModuleHandle(void* handle) : handle_(handle) {}
    ModuleHandle(ModuleHandle&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
    ModuleHandle& operator=(ModuleHandle&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, nullptr);
        }
        return *this;
    }
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;
    ~ModuleHandle() { reset(); }

    void* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset() {
        if (void* h = std::exchange(handle_, nullptr))
            ::dlclose(h);
    }
    // Gives the handle up without closing it: the module stays loaded for good.
    void release() { handle_ = nullptr; }

    // A pointer to the named entry, or null.
    template <class Fn>
    Fn Entry(const char* name) const {
        return reinterpret_cast<Fn>(::dlsym(handle_, name));
    }

  private:
    void* handle_ = nullptr;
};

}  // namespace automation::activation
