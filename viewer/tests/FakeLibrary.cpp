/*
 * Loads the fake server module and looks up its control functions by name, so that the header's
 * inline wrappers can call them through plain function pointers. The constructor either fills
 * every pointer or throws, which is why no wrapper checks for null.
 */
#include "FakeLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// F is deduced from the slot, so the cast follows the member's declared signature; nothing
// compares that with the module's function, and both must be changed together.
template <class F>
void Bind(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot)
        throw std::runtime_error(std::string("the fake library has no ") + name);
}

}  // namespace

FakeLibrary::FakeLibrary(const std::string& path) : path_(path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(std::string("cannot open the fake library: ") + dlerror());
    Bind(handle_, "FakeCorvane_Reset", reset_);
    Bind(handle_, "FakeCorvane_Table", table_);
    Bind(handle_, "FakeCorvane_Column", column_);
    Bind(handle_, "FakeCorvane_CellI4", cellI4_);
    Bind(handle_, "FakeCorvane_CellText", cellText_);
    Bind(handle_, "FakeCorvane_Fail", fail_);
    Bind(handle_, "FakeCorvane_NoTable", noTable_);
    Bind(handle_, "FakeCorvane_CallCount", callCount_);
    Bind(handle_, "FakeCorvane_GetCall", getCall_);
    Bind(handle_, "FakeCorvane_LiveObjects", liveObjects_);
}

FakeLibrary::~FakeLibrary() {
    if (handle_)
        dlclose(handle_);
}

std::vector<FakeCall> FakeLibrary::Calls() const {
    std::vector<FakeCall> calls;
    for (LONG i = 0, n = callCount_(); i < n; ++i) {
        FakeCall c{};
        getCall_(i, &c.processId, &c.detailType, &c.formatted);
        calls.push_back(c);
    }
    return calls;
}
