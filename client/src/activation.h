// Starting the runtime and creating "Corvane.OLEPerformance" through the registration.
#pragma once

#include <automation/automation.h>
#include <automation/com_ptr.h>

namespace corvane::client {

// CoInitialize for the life of the object, CoUninitialize after; a failed start is a
// CallFailed. Declare it before any interface holder, so that every reference is released
// before the runtime stops.
class RuntimeScope {
  public:
    RuntimeScope();
    RuntimeScope(const RuntimeScope&) = delete;
    RuntimeScope& operator=(const RuntimeScope&) = delete;
    ~RuntimeScope();
};

// Finds the class by its programmatic identifier and creates it, asking for `iid`
// (IID_IDispatch for late binding, IID__OLEPerformance for early binding). A failure of either
// step is a CallFailed with the runtime's error info where it left one; without it the
// programmatic identifier is the source.
void CreatePerformance(REFIID iid, void** object);

template <class Interface>
automation::ComPtr<Interface> CreatePerformance() {
    automation::ComPtr<Interface> object;
    CreatePerformance(automation::InterfaceId<Interface>::value(), object.put_void());
    return object;
}

}  // namespace corvane::client
