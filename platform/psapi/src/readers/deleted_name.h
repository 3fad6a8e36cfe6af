// Telling a deleted image from a live one whose name ends in " (deleted)". The kernel appends
// that text to the path of a mapped file that was unlinked (in maps, PROCMAP_QUERY names and
// the exe link), so on its own the text cannot tell the two apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "module_list.h"

namespace psapi {

inline constexpr std::string_view kDeletedSuffix = " (deleted)";

// Marks each module whose path ends in " (deleted)" while the file at that literal path, seen
// from the process's root (`dir_fd` is /proc/PID) or else from ours, is the mapped file itself
// (same device and inode): the suffix is then part of a live file's name. Any other such path is
// a deleted file's, as the kernel wrote it.
void MarkLiveDeletedSuffixes(int dir_fd, std::vector<ModuleRecord>& modules);
// The same for one module.
void MarkLiveDeletedSuffix(int dir_fd, ModuleRecord& module);

// The path as the entries show it. A live file's literal " (deleted)" has its space written as
// the kernel's octal escape "\040", so that only a really deleted file's path ends in
// " (deleted)". Returns `module.path` itself, or `scratch` holding the shown text.
std::string_view ShownPath(const ModuleRecord& module, std::string& scratch);

}  // namespace psapi
