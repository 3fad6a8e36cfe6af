#include "write_scope.h"

#include <atomic>

namespace automation::activation {

namespace {

// A process-wide switch, set by a program and never by the environment: a variable that any
// user could plant must not send a root program's writes to the machine store.
std::atomic<StoreScope> gWriteScope{StoreScope::User};

}  // namespace

StoreScope WriteScope() {
    return gWriteScope.load(std::memory_order_relaxed);
}

Status ScopeOf(AUTOMATION_STORE store, StoreScope& scope) {
    if (store != AUTOMATION_STORE_USER && store != AUTOMATION_STORE_MACHINE)
        return Status::Fail(E_INVALIDARG, "Unknown registration store " +
                                              std::to_string(static_cast<int>(store)) +
                                              ": use AUTOMATION_STORE_USER or "
                                              "AUTOMATION_STORE_MACHINE");
    scope = store == AUTOMATION_STORE_MACHINE ? StoreScope::Machine : StoreScope::User;
    return Status::Ok();
}

}  // namespace automation::activation

using namespace automation::activation;

STDAPI AutomationSetRegistrationStore(AUTOMATION_STORE store) {
    return Guarded([&] {
        StoreScope scope;
        if (Status s = ScopeOf(store, scope); !s.ok())
            return Report(s);
        if (Status s = MayChange(scope); !s.ok())
            return Report(s);
        gWriteScope.store(scope);
        return S_OK;
    });
}
