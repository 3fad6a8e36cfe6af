#include "textfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <automation/automation.h>

#include "failure.h"

namespace corvane::exporter {

namespace {

[[noreturn]] void Fail(const std::string& what, int error) {
    throw TextfileFailed(what + ": " + std::strerror(error));
}

// ".corvane.prom.XXXXXXXXXXXXXXXX": hidden, and not matched by the collector's *.prom.
std::string TemporaryName(const std::string& name) {
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Unlikely; O_EXCL still keeps two writers apart.
        static unsigned counter = 0;
        const unsigned seed[2] = {static_cast<unsigned>(getpid()), ++counter};
        std::memcpy(bytes, seed, sizeof seed);
    }
    std::string out = "." + name + ".";
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

// Removes the temporary file unless it has been renamed.
class TemporaryFile {
  public:
    TemporaryFile(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!renamed_)
            unlinkat(dir_, name_.c_str(), 0);
    }
    const std::string& name() const { return name_; }
    void Renamed() { renamed_ = true; }

  private:
    int dir_;
    std::string name_;
    bool renamed_ = false;
};

}  // namespace

posix::UniqueFd OpenTextfileFolder(const std::string& dir) {
    // A folder that cannot be opened at all is told in the system's words; this descriptor is
    // never written through.
    if (!posix::UniqueFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        const int error = errno;
        if (error == ENOTDIR)
            throw TextfileFailed("'" + dir + "' is not a directory");
        Fail("cannot open the folder '" + dir + "'", error);
    }
    int checked = -1;
    SetErrorInfo(0, nullptr);
    const HRESULT hr = AutomationOpenTrustedFolder(dir.c_str(), &checked);
    posix::UniqueFd folder(checked);
    if (FAILED(hr))
        throw TextfileFailed(
            client::FailureFromErrorInfo(hr, nullptr, IID_NULL, "AutomationOpenTrustedFolder")
                .description);
    return folder;
}

void WriteTextfile(const std::string& dir, std::string_view text, const std::string& name) {
    const posix::UniqueFd folder = OpenTextfileFolder(dir);
    WriteTextfile(folder.get(), dir, text, name);
}

void WriteTextfile(int folder, const std::string& dir, std::string_view text,
                   const std::string& name) {
    posix::UniqueFd file;
    std::string temporary;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = TemporaryName(name);
        file.reset(openat(folder, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        const int error = errno;
        if (!file && error != EEXIST)
            Fail("cannot create a file in '" + dir + "'", error);
    }
    if (!file)
        Fail("cannot create a file in '" + dir + "'", EEXIST);
    TemporaryFile guard(folder, temporary);
    const std::string where = dir + "/" + temporary;
    // 0644 whatever the umask: the collector usually runs as another user.
    if (fchmod(file.get(), 0644) != 0) {
        const int error = errno;
        Fail("cannot set the mode of '" + where + "'", error);
    }
    while (!text.empty()) {
        const ssize_t n = write(file.get(), text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            Fail("cannot write '" + where + "'", error);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (fsync(file.get()) != 0) {
        const int error = errno;
        Fail("cannot write '" + where + "' to disk", error);
    }
    if (!file.close()) {
        const int error = errno;
        Fail("cannot write '" + where + "'", error);
    }
    if (renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        Fail("cannot rename '" + where + "' to '" + name + "'", error);
    }
    guard.Renamed();
    // The rename itself reaches the disk with the folder.
    if (fsync(folder) != 0 && errno != EINVAL) {
        const int error = errno;
        Fail("cannot write the folder '" + dir + "' to disk", error);
    }
}

}  // namespace corvane::exporter
