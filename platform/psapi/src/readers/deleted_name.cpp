#include "deleted_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace psapi {

namespace {

bool IsMappedFile(const struct stat& st, const ModuleRecord& m) {
    return st.st_ino == m.inode && major(st.st_dev) == m.dev_major &&
           minor(st.st_dev) == m.dev_minor;
}

// Whether the file at `path` is the module's file: through the process's root first, as the
// kernel wrote the path for it; through ours when that root may not be followed (or in a fake
// tree, which has none).
bool FileAtPathIsMapped(int dir_fd, const ModuleRecord& m) {
    struct stat st;
    const std::string under_root = "root" + m.path;
    if (::fstatat(dir_fd, under_root.c_str(), &st, 0) == 0 && IsMappedFile(st, m)) {
        return true;
    }
    return ::fstatat(AT_FDCWD, m.path.c_str(), &st, 0) == 0 && IsMappedFile(st, m);
}

}  // namespace

void MarkLiveDeletedSuffix(int dir_fd, ModuleRecord& m) {
    m.live_deleted_suffix = m.path.starts_with('/') && m.path.ends_with(kDeletedSuffix) &&
                            FileAtPathIsMapped(dir_fd, m);
}

void MarkLiveDeletedSuffixes(int dir_fd, std::vector<ModuleRecord>& modules) {
    for (ModuleRecord& m : modules) {
        MarkLiveDeletedSuffix(dir_fd, m);
    }
}

std::string_view ShownPath(const ModuleRecord& module, std::string& scratch) {
    if (!module.live_deleted_suffix) {
        return module.path;
    }
    const std::string_view stem =
        std::string_view(module.path).substr(0, module.path.size() - kDeletedSuffix.size());
    scratch.assign(stem);
    scratch += "\\040";
    scratch += kDeletedSuffix.substr(1);
    return scratch;
}

}  // namespace psapi
