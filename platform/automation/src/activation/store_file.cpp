#include "store_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store_lock.h"
#include "store_text.h"
#include "text.h"
#include "trust.h"
#include "unique_fd.h"

namespace automation::activation {

namespace {

std::string Quoted(const std::string& path) {
    return "\"" + Printable(path, 4096) + "\"";
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

Status ReadFailure(const std::string& path, const std::string& reason) {
    return Status::Fail(REGDB_E_READREGDB, "The registration store " + Quoted(path) + " " + reason);
}

Status WriteFailure(const std::string& path, const std::string& reason) {
    return Status::Fail(REGDB_E_WRITEREGDB,
                        "The registration store " + Quoted(path) + " " + reason);
}

Status ReadStoreAt(const std::string& path, Store& store) {
    store = Store();
    // O_NONBLOCK: a FIFO planted at the path must not hang the caller; it is refused below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT)
            return Status::Ok();  // nothing registered yet
        return ReadFailure(path, "cannot be opened: " + ErrnoText(errno));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return ReadFailure(path, "cannot be examined: " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode))
        return ReadFailure(path, "is not a regular file");
    if (auto reason = DistrustReason(st))
        return Status::Fail(E_ACCESSDENIED, "The registration store " + Quoted(path) +
                                                " is not trusted: " + *reason);
    if (static_cast<unsigned long long>(st.st_size) > kMaxStoreBytes)
        return ReadFailure(path, "is larger than " + std::to_string(kMaxStoreBytes >> 20) +
                                     " MiB; it cannot be a registration store");

    std::string text;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReadFailure(path, "cannot be read: " + ErrnoText(errno));
        }
        if (n == 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
        if (text.size() > kMaxStoreBytes)
            return ReadFailure(path, "is larger than " + std::to_string(kMaxStoreBytes >> 20) +
                                         " MiB; it cannot be a registration store");
    }
    if (auto error = ParseStore(text, store))
        return ReadFailure(
            path, "is corrupt: line " + std::to_string(error->line) + ": " + error->reason);
    return Status::Ok();
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool MakeFolders(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0)
        return true;
    if (errno == EEXIST) {
        struct stat st;
        return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (errno != ENOENT)
        return false;
    const std::string parent = Parent(dir);
    if (parent == dir || !MakeFolders(parent))
        return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void Keep() { path_.clear(); }

  private:
    std::string path_;
};

Status WriteStoreAt(const std::string& path, const std::string& dir, const std::string& text) {
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = dir + "/." + base + ".XXXXXX";
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));  // created with mode 0600
    if (!fd)
        return WriteFailure(
            path, "cannot be written: no temporary file in its folder: " + ErrnoText(errno));
    TemporaryFile temporary(name);
    if (::fchmod(fd.get(), 0600) != 0 || !WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0 ||
        !fd.close())
        return WriteFailure(path, "cannot be written: " + ErrnoText(errno));
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        return WriteFailure(path, "cannot be replaced: " + ErrnoText(errno));
    temporary.Keep();
    // Make the rename itself durable; the store is already complete either way.
    UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
    return Status::Ok();
}

}  // namespace

Status StorePath(std::string& path) {
    if (const char* registry = ::secure_getenv("AUTOMATION_REGISTRY"); registry && *registry) {
        path = registry;
        return Status::Ok();
    }
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    if (const char* data = ::secure_getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        path = std::string(data) + "/automation/registry";
        return Status::Ok();
    }
    std::string home;
    if (const char* h = ::secure_getenv("HOME"); h && *h) {
        home = h;
    } else {
        std::vector<char> buffer(16 * 1024);
        struct passwd entry;
        struct passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty())
        return Status::Fail(
            REGDB_E_READREGDB,
            "There is no registration store: AUTOMATION_REGISTRY, XDG_DATA_HOME and "
            "HOME are unset and the user has no home folder");
    path = home + "/.local/share/automation/registry";
    return Status::Ok();
}

Status ReadStore(Store& store) {
    std::string path;
    if (Status s = StorePath(path); !s.ok())
        return s;
    return ReadStoreAt(path, store);
}

Status UpdateStore(const std::function<bool(Store&)>& change) {
    std::string path;
    if (Status s = StorePath(path); !s.ok())
        return s;
    // A store that is a symbolic link is replaced where it really lives, keeping the link.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    const std::string dir = Parent(path);
    if (!MakeFolders(dir))
        return WriteFailure(path,
                            "cannot be created: its folder cannot be made: " + ErrnoText(errno));

    UniqueFd lock;
    if (Status s = LockStore(path, path + ".lock", lock); !s.ok())
        return s;

    Store store;
    if (Status s = ReadStoreAt(path, store); !s.ok())
        return s;
    if (!change(store))
        return Status::Ok();
    return WriteStoreAt(path, dir, FormatStore(store));
}

}  // namespace automation::activation
