// Which store the registration entries (RegStore*, RegisterTypeLib, UnRegisterTypeLib) change:
// the user's, unless regsvr --machine has chosen the machine store for the process.
#pragma once

#include "automation/api.h"
#include "status.h"
#include "store_file.h"

namespace automation::activation {

StoreScope WriteScope();

// The scope that an AUTOMATION_STORE value names; E_INVALIDARG for any other value.
Status ScopeOf(AUTOMATION_STORE store, StoreScope& scope);

}  // namespace automation::activation
