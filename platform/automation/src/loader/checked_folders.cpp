#include "checked_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "trust.h"

namespace automation::loader {

namespace {

struct Held {
    std::mutex mutex;
    bool active = false;
    std::map<std::string, UniqueFd> folders;  // by the folder's path, as the walk reached it
};

// Never destroyed: a module given back by a static destructor at exit may still load another.
Held& TheHeld() {
    static Held* held = new Held;
    return *held;
}

// The folder and the last entry of an absolute path; false when the entry is no plain name.
bool Split(const std::string& path, std::string& folder, std::string& entry) {
    const std::size_t slash = path.find_last_of('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos)
        return false;
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    entry = path.substr(slash + 1);
    return !entry.empty() && entry != "." && entry != "..";
}

}  // namespace

bool OpenInCheckedFolder(const std::string& path, TrustedFile& out) {
    std::string folderPath, entry;
    if (!Split(path, folderPath, entry))
        return false;
    Held& held = TheHeld();
    std::lock_guard lock(held.mutex);
    if (!held.active)
        return false;
    const auto found = held.folders.find(folderPath);
    if (found == held.folders.end())
        return false;
    const int folder = found->second.get();
    struct stat st;
    if (::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || activation::FolderDistrustReason(st))
        return false;
    UniqueFd file(
        ::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        activation::DistrustReason(st))
        return false;
    ::fcntl(file.get(), F_SETFL, 0);
    out.file = std::move(file);
    out.folder = UniqueFd();
    out.st = st;
    out.path = path;
    return true;
}

void KeepCheckedFolder(const std::string& path, TrustedFile& file) {
    std::string folderPath, entry;
    if (file.path != path || !file.folder || !Split(path, folderPath, entry))
        return;
    Held& held = TheHeld();
    std::lock_guard lock(held.mutex);
    if (held.active)
        held.folders.try_emplace(folderPath, std::move(file.folder));
}

void BeginActivation() {
    Held& held = TheHeld();
    std::lock_guard lock(held.mutex);
    held.active = true;
}

void EndActivation() {
    Held& held = TheHeld();
    std::lock_guard lock(held.mutex);
    held.active = false;
    held.folders.clear();
}

void ForgetCheckedFolders() {
    Held& held = TheHeld();
    std::lock_guard lock(held.mutex);
    held.folders.clear();
}

}  // namespace automation::loader
