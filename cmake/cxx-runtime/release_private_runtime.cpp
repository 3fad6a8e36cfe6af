// Linked only into an object that carries its own, hidden copy of the C++ runtime (see
// CorvaneCxxRuntime.cmake). That copy allocates its emergency exception buffer when the object
// is loaded and nothing frees it when the object is unloaded again: a module given back and
// loaded anew would lose some 70 KiB each time. The runtime's own release hook frees it as the
// object goes; the copy is this object's alone, so no other object's exceptions depend on it.

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

[[gnu::destructor]] void ReleasePrivateCxxRuntime() {
    __gnu_cxx::__freeres();
}

}  // namespace
