// The registration as lookups see it: the user's store over the machine store. An entry (a
// class, an interface, a version of a type library, a programmatic identifier) comes whole
// from the user's store when that store has any key of it, else from the machine store, so a
// user's registration replaces the machine's and the two are never mixed in one entry.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "automation/types.h"
#include "status.h"
#include "store.h"

namespace automation::activation {

struct StoreView {
    std::shared_ptr<const Store> store;  // the merged entries
    std::string userPath;
    std::string machinePath;

    // "the registration store "USER" nor the machine store "MACHINE"", for messages that say
    // neither has what was looked for.
    std::string Neither() const;
};

// Reads both stores. Each is read as text every time (so a change is always seen) but parsed
// only when its text differs from the last one read: the two lookups of one activation
// (CLSIDFromProgID, then CoCreateInstance) parse the stores once. Fails as ReadStoreText and
// ParseStoreText do, for either store.
Status ReadStoreView(StoreView& view);

// One activation looks a class up twice: CLSIDFromProgID, then CoCreateInstance (or
// CoGetClassObject) for the class it gave. The first keeps the view it read for this thread
// (KeepViewForActivation), and the second takes it (TakeViewForActivation) instead of reading
// the stores again, so that both lookups see the same stores, read once. Only the very next
// lookup of this thread may take it, for that class, within a second; any other read of the
// stores on this thread, and any change of a store, lets it go.
void KeepViewForActivation(const GUID& clsid, const StoreView& view);
bool TakeViewForActivation(const GUID& clsid, StoreView& view);
// Lets this thread's kept view go.
void ForgetViewForActivation();

// The key below which an entry's keys lie ("CLSID\{...}" for "CLSID\{...}\InprocServer32");
// empty for a key above every entry (such as "CLSID").
std::string_view EntryOf(std::string_view path);

// `user` over `machine`, entry by entry.
Store MergeStores(const Store& user, const Store& machine);

}  // namespace automation::activation
