// How the dynamic loader matches the name of a shared object that a module needs against what
// is loaded already: by the name an object was loaded under (l_name, and the loader's private
// list of names) or by its soname (DT_SONAME). A match opens nothing; no match starts a search
// of the module's own search path, which the runtime must never let happen.
#pragma once

#include <link.h>

#include <string>
#include <vector>

#include "status.h"

namespace automation::loader {

using activation::Status;

// Whether the loader, asked for `name` (no `/` in it) now, takes an object already loaded: one
// that has that name or that soname (libc.so.6, libstdc++.so.6, libautomation.so.1, ...).
// Names the loader keeps privately are not seen, so an object known only by one of those is
// not counted: the runtime then searches for the file and checks it, which is merely slower.
bool LoadedByName(const std::string& name);

// Shared objects that the runtime loaded itself (from /proc/self/fd/N), known for as long as
// this lives, and only then, also by the names the next module loaded needs them under. The
// loader knows each such object by its descriptor path and its soname: one with no soname
// (an ordinary `gcc -shared` library) or a soname other than the needed name would not be
// matched, and the loader would search for that name. So the object's public name (l_name)
// is set to the needed name for that one load, and given back after it; the names given stay
// allocated, as another thread may be reading one.
class NeededNames {
  public:
    NeededNames() = default;
    NeededNames(const NeededNames&) = delete;
    NeededNames& operator=(const NeededNames&) = delete;
    ~NeededNames();

    // Records that the object loaded as `handle` is needed under `name`.
    void Add(void* handle, const std::string& name);

    // Names each object recorded by its needed name (where that is not its soname). Fails with
    // CO_E_ERRORINDLL when one object is needed under two names that are not its soname (the
    // loader would look for one of them), in a message beginning with `what`.
    Status Apply(const std::string& what);

  private:
    struct Needed {
        struct link_map* map;
        std::string name;
    };
    struct Renamed {
        struct link_map* map;
        char* previous;
    };
    std::vector<Needed> needed_;
    std::vector<Renamed> renamed_;
};

}  // namespace automation::loader
