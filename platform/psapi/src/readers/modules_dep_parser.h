// modules.dep, the index of module files that depmod writes for each kernel release.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace psapi {

// The kernel's name of a module file: its base name without ".ko" and a compression suffix,
// with '-' written as '_' ("kernel/fs/fat/vfat.ko.zst" gives "vfat", "snd-hda.ko" gives
// "snd_hda"). Empty when the file is no module file.
std::string ModuleNameOfFile(std::string_view file);

// The same spelling for a name of /proc/modules, so the two can be compared.
std::string NormalizedModuleName(std::string_view name);

// Module name -> file as the index writes it (relative to the release's folder, or absolute).
// Each line is "file: dependency ..."; lines without a ':' are passed over, and the first line
// of a name wins.
std::unordered_map<std::string, std::string> ParseModulesDep(std::string_view text);

}  // namespace psapi
