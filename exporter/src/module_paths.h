// The whole path of a module whose path the library cut at its text buffer, read from the
// process-status layer's own reading of the process's mappings (psapi_readers), which holds
// every path whole and tells a deleted file from a live one named " (deleted)" as the library
// does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <automation/types.h>

namespace corvane::exporter {

class ModulePaths {
  public:
    // Of process `pid` under the /proc tree `procRoot`; nothing is read until asked.
    ModulePaths(std::string procRoot, LONG pid);

    // The path of the module loaded at `base`, as the library shows paths but whole, when it
    // starts with `cut` (the text the library gave, so that a process that ended and whose pid
    // was reused meanwhile never lends its paths); nothing when the process cannot be read or
    // no such module is there.
    std::optional<std::string> PathAt(std::uint64_t base, std::string_view cut);

  private:
    bool Read();

    std::string procRoot_;
    LONG pid_;
    bool read_ = false;
    std::map<std::uint64_t, std::string> paths_;  // by base address
};

}  // namespace corvane::exporter
