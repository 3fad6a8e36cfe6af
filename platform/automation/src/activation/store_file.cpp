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
#include "store_view.h"
#include "text.h"
#include "trust.h"
#include "trusted_open.h"
#include "unique_fd.h"

#ifndef AUTOMATION_MACHINE_STORE
#define AUTOMATION_MACHINE_STORE "/etc/automation/registry"
#endif

namespace automation::activation {

namespace {

std::string Quoted(const std::string& path) {
    return "\"" + Printable(path, 4096) + "\"";
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

Status ReadFailure(StoreScope scope, const std::string& path, const std::string& reason) {
    return Status::Fail(REGDB_E_READREGDB, StoreName(scope, path) + " " + reason);
}

Status WriteFailure(StoreScope scope, const std::string& path, const std::string& reason) {
    return Status::Fail(REGDB_E_WRITEREGDB, StoreName(scope, path) + " " + reason);
}

Status Distrusted(StoreScope scope, const std::string& path, const std::string& reason) {
    return Status::Fail(E_ACCESSDENIED, StoreName(scope, path) + " is not trusted: " + reason);
}

std::string TooLarge() {
    return "is larger than " + std::to_string(kMaxStoreBytes >> 20) +
           " MiB; it cannot be a registration store";
}

// Root's own store is reached as the machine store is, through folders that no other user can
// change and without a symbolic link, so that no other user's folder chooses what a root
// client activates. `fd` stays empty when it cannot be opened, `error` saying why (ENOENT: it
// does not exist).
Status OpenRootsUserStore(const std::string& given, UniqueFd& fd, int& error) {
    const std::string path = loader::FromWorkingFolder(given);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        error = ENOENT;  // nothing is registered
        return Status::Ok();
    }
    UniqueFd folder;
    std::string name;
    const loader::TrustedUse use{"registration store", "load", "loaded", REGDB_E_READREGDB};
    if (Status s = loader::OpenTrustedParent(path, use, folder, name); !s.ok())
        return s;
    fd = UniqueFd(::openat(folder.get(), name.c_str(),
                           O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    error = errno;
    if (!fd && error == ELOOP)
        return Distrusted(StoreScope::User, given,
                          "it is a symbolic link (root's store is read by its real path)");
    return Status::Ok();
}

// The user's store: a regular file of the caller or root that no one else can write.
Status OpenUserStore(const std::string& path, UniqueFd& fd, struct stat& st, bool& exists) {
    int error = 0;
    if (::geteuid() == 0) {
        if (Status s = OpenRootsUserStore(path, fd, error); !s.ok())
            return s;
    } else {
        // O_NONBLOCK: a FIFO planted at the path must not hang the caller; it is refused below.
        fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        error = errno;
    }
    if (!fd) {
        exists = error != ENOENT;
        return exists ? ReadFailure(StoreScope::User, path, "cannot be opened: " + ErrnoText(error))
                      : Status::Ok();
    }
    if (::fstat(fd.get(), &st) != 0)
        return ReadFailure(StoreScope::User, path, "cannot be examined: " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode))
        return ReadFailure(StoreScope::User, path, "is not a regular file");
    if (auto reason = DistrustReason(st))
        return Distrusted(StoreScope::User, path, *reason);
    return Status::Ok();
}

// The machine store: root's file, reached through folders that no other user can change, so
// that a root client reads only what root wrote.
Status OpenMachineStore(const std::string& path, UniqueFd& fd, struct stat& st, bool& exists) {
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        exists = false;  // nothing is registered for the machine
        return Status::Ok();
    }
    loader::TrustedFile file;
    Status s = loader::OpenTrusted(path, "machine registration store", file, REGDB_E_READREGDB);
    if (!s.ok())
        return s;
    if (file.st.st_uid != 0)
        return Distrusted(
            StoreScope::Machine, path,
            "it is owned by user " + std::to_string(file.st.st_uid) + ", not by root");
    fd = std::move(file.file);
    st = file.st;
    return Status::Ok();
}

Status ReadAll(StoreScope scope, const std::string& path, int fd, const struct stat& st,
               std::string& text) {
    if (static_cast<unsigned long long>(st.st_size) > kMaxStoreBytes)
        return ReadFailure(scope, path, TooLarge());
    text.reserve(static_cast<std::size_t>(st.st_size));
    // On the heap: a client may start with a stack of a few pages (ulimit -s).
    std::vector<char> buffer(16 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReadFailure(scope, path, "cannot be read: " + ErrnoText(errno));
        }
        if (n == 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
        if (text.size() > kMaxStoreBytes)
            return ReadFailure(scope, path, TooLarge());
    }
    return Status::Ok();
}

Status ReadStoreAt(StoreScope scope, const std::string& path, Store& store) {
    store = Store();
    std::optional<std::string> text;
    if (Status s = ReadStoreText(scope, path, text); !s.ok() || !text)
        return s;
    return ParseStoreText(scope, path, *text, store);
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Folders that it creates get exactly `mode`, whatever the umask.
bool MakeFolders(const std::string& dir, mode_t mode) {
    if (::mkdir(dir.c_str(), mode) == 0)
        return ::chmod(dir.c_str(), mode) == 0;
    if (errno == EEXIST) {
        struct stat st;
        return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (errno != ENOENT)
        return false;
    const std::string parent = Parent(dir);
    if (parent == dir || !MakeFolders(parent, mode))
        return false;
    if (::mkdir(dir.c_str(), mode) == 0)
        return ::chmod(dir.c_str(), mode) == 0;
    return errno == EEXIST;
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

Status WriteStoreAt(StoreScope scope, const std::string& path, const std::string& dir,
                    const std::string& text) {
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = dir + "/." + base + ".XXXXXX";
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));  // created with mode 0600
    if (!fd)
        return WriteFailure(
            scope, path, "cannot be written: no temporary file in its folder: " + ErrnoText(errno));
    TemporaryFile temporary(name);
    // Every user reads the machine store; a user's store is private.
    const mode_t mode = scope == StoreScope::Machine ? 0644 : 0600;
    if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0 ||
        !fd.close())
        return WriteFailure(scope, path, "cannot be written: " + ErrnoText(errno));
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        return WriteFailure(scope, path, "cannot be replaced: " + ErrnoText(errno));
    temporary.Keep();
    // Make the rename itself durable; the store is already complete either way.
    UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
    return Status::Ok();
}

}  // namespace

std::string StoreName(StoreScope scope, const std::string& path) {
    return (scope == StoreScope::Machine ? "The machine registration store "
                                         : "The registration store ") +
           Quoted(path);
}

Status MayChange(StoreScope scope) {
    if (scope == StoreScope::User || ::geteuid() == 0)
        return Status::Ok();
    std::string path;
    StorePath(scope, path);
    return Status::Fail(E_ACCESSDENIED, StoreName(scope, path) +
                                            " can be changed by root only, not by user " +
                                            std::to_string(::geteuid()));
}

Status StorePath(StoreScope scope, std::string& path) {
    if (scope == StoreScope::Machine) {
        const char* machine = ::secure_getenv("AUTOMATION_MACHINE_REGISTRY");
        path = machine && *machine ? machine : AUTOMATION_MACHINE_STORE;
        if (path.front() != '/')
            return Status::Fail(REGDB_E_READREGDB, "The machine registration store path " +
                                                       Quoted(path) + " is not an absolute path");
        return Status::Ok();
    }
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

Status ReadStoreText(StoreScope scope, const std::string& path, std::optional<std::string>& text) {
    text.reset();
    UniqueFd fd;
    struct stat st {};
    bool exists = true;
    Status s = scope == StoreScope::Machine ? OpenMachineStore(path, fd, st, exists)
                                            : OpenUserStore(path, fd, st, exists);
    if (!s.ok() || !exists)
        return s;
    text.emplace();
    return ReadAll(scope, path, fd.get(), st, *text);
}

Status ParseStoreText(StoreScope scope, const std::string& path, const std::string& text,
                      Store& store) {
    if (auto error = ParseStore(text, store))
        return ReadFailure(
            scope, path, "is corrupt: line " + std::to_string(error->line) + ": " + error->reason);
    return Status::Ok();
}

Status ReadStore(StoreScope scope, Store& store) {
    std::string path;
    if (Status s = StorePath(scope, path); !s.ok())
        return s;
    return ReadStoreAt(scope, path, store);
}

Status UpdateStore(StoreScope scope, const std::function<bool(Store&)>& change) {
    ForgetViewForActivation();  // a lookup after a change reads the stores again
    std::string path;
    if (Status s = StorePath(scope, path); !s.ok())
        return s;
    if (Status s = MayChange(scope); !s.ok())
        return s;
    // A user's store that is a symbolic link is replaced where it really lives, keeping the
    // link. (The machine store, and root's own, are never reached through one: their readers
    // refuse them.)
    if (scope == StoreScope::User && ::geteuid() != 0) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    const std::string dir = Parent(path);
    if (!MakeFolders(dir, scope == StoreScope::Machine ? 0755 : 0700))
        return WriteFailure(scope, path,
                            "cannot be created: its folder cannot be made: " + ErrnoText(errno));

    UniqueFd lock;
    if (Status s = LockStore(path, path + ".lock", lock); !s.ok())
        return s;

    // Reading first also checks the machine store's folders: a store that its readers would
    // refuse is not written.
    Store store;
    if (Status s = ReadStoreAt(scope, path, store); !s.ok())
        return s;
    if (!change(store))
        return Status::Ok();
    return WriteStoreAt(scope, path, dir, FormatStore(store));
}

}  // namespace automation::activation
