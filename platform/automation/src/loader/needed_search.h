// Where a shared object that a module needs is found, searched as the dynamic loader searches
// (ld.so(8)), so that the runtime checks and loads that file itself and the loader, finding it
// loaded, opens nothing on its own:
//   1. the needing object's own folder (the runtime's rule, as the platform's loader looks
//      beside a module first: libpsapi_core.so beside psapi.so);
//   2. its DT_RPATH, when it has no DT_RUNPATH (only its own, not those of the objects that
//      loaded it: fewer folders, never more);
//   3. LD_LIBRARY_PATH (read with secure_getenv, so a set-user-ID program ignores it, as the
//      loader does; read at each load, where the loader keeps what it had at the start);
//   4. its DT_RUNPATH;
//   5. unless it is linked with -z nodefaultlib: the loader's cache, then the system's folders.
// Search paths have $ORIGIN, $LIB and $PLATFORM replaced with the loader's values. An entry
// that is not an absolute path (an empty one means the current folder to the loader) is not
// searched: the current folder is no place to take code from. The loader's extra subfolders
// for optional instruction sets (glibc-hwcaps/x86-64-v3, ...) are not searched: a library is
// taken from the folder itself. Whatever is found passes the same walk as every module, so
// no entry of any of these can bring in a file that another user could have chosen.
#pragma once

#include <optional>
#include <string>

#include "elf/elf_file.h"

namespace automation::loader {

// The object that needs a shared object: the folder it was found in ($ORIGIN) and its
// dynamic section.
struct NeedingObject {
    const std::string& origin;
    const elf::DynamicSection& dynamic;
};

// `text` with the loader's substitutions ($ORIGIN and ${ORIGIN} as `origin`, $LIB, $PLATFORM);
// any other `$` stays as it is, as the loader leaves it. Nothing when a token has no value here
// (the loader then drops that entry).
std::optional<std::string> ExpandTokens(const std::string& text, const std::string& origin);

// The path of the first file named `name` (no `/` in it) in the folders above, in their order;
// nothing when none holds it, with `searched` then telling, for a message, where it looked.
std::optional<std::string> FindNeeded(const std::string& name, const NeedingObject& needing,
                                      std::string& searched);

}  // namespace automation::loader
