#include "trusted_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "text.h"
#include "trust.h"

namespace automation::loader {

namespace {

Status Refuse(const TrustedUse& use, const std::string& path, const std::string& reason) {
    return Status::Fail(E_ACCESSDENIED, "Refusing to " + use.verb + " the " + use.noun + " " +
                                            Quoted(path) + ": " + reason +
                                            "; only files and folders that no other user can "
                                            "change are " +
                                            use.done);
}

// The path's entries, or an empty list with `bad` set when it is not a plain absolute path.
std::vector<std::string> Entries(const std::string& path, bool& bad) {
    std::vector<std::string> entries;
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string entry = path.substr(at, end - at);
        if (entry == "." || entry == "..")
            bad = true;
        if (!entry.empty())
            entries.push_back(std::move(entry));
        at = end + 1;
    }
    return entries;
}

// The entries of `path`, refused unless it is absolute and without . or ..
Status CheckedEntries(const std::string& path, const TrustedUse& use,
                      std::vector<std::string>& entries) {
    if (path.empty() || path.front() != '/')
        return Status::Fail(
            use.notFound, "The " + use.noun + " path " + Quoted(path) + " is not an absolute path");
    bool bad = false;
    entries = Entries(path, bad);
    if (bad)
        return Status::Fail(use.notFound, "The " + use.noun + " path " + Quoted(path) +
                                              " is not a real path: it has . or .. in it");
    return Status::Ok();
}

// Walks the first `count` entries of `path` from "/" through descriptors, each a folder that
// no other user can change; `folder` ends on the last one walked (the folder that the path
// names itself when `count` takes in every entry).
Status WalkFolders(const std::string& path, const std::vector<std::string>& entries,
                   std::size_t count, const TrustedUse& use, UniqueFd& folder) {
    const std::string what = "The " + use.noun + " " + Quoted(path);
    const std::string missing = what + " was not found";
    folder = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return ResourceOrNotFound(errno, what, missing, use.notFound);
    std::string reached = "/";
    struct stat st;
    if (::fstat(folder.get(), &st) != 0)
        return ResourceOrNotFound(errno, what, missing, use.notFound);
    if (auto reason = activation::FolderDistrustReason(st))
        return Refuse(use, path, "its folder \"/\": " + *reason);

    for (std::size_t i = 0; i < count; ++i) {
        const bool itself = i + 1 == entries.size();  // the folder that the path names
        const std::string here = (i == 0 ? "" : reached) + "/" + entries[i];
        UniqueFd next(::openat(folder.get(), entries[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return ResourceOrNotFound(errno, what, missing, use.notFound);
        if (::fstat(next.get(), &st) != 0)
            return ResourceOrNotFound(errno, what, missing, use.notFound);
        if (S_ISLNK(st.st_mode))
            return Refuse(use, path,
                          itself ? std::string("it is a symbolic link")
                                 : "its folder " + Quoted(here) +
                                       " is a symbolic link (give the real path of the " +
                                       use.noun + ")");
        if (!S_ISDIR(st.st_mode))
            return Status::Fail(
                use.notFound,
                what + (itself ? " is not a folder"
                               : " cannot be reached: " + Quoted(here) + " is not a folder"));
        if (auto reason = activation::FolderDistrustReason(st))
            return Refuse(use, path, (itself ? "" : "its folder " + Quoted(here) + ": ") + *reason);
        folder = std::move(next);
        reached = here;
    }
    return Status::Ok();
}

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// A folder the walk has reached: its path and which folder it is.
struct Reached {
    std::string path;
    dev_t dev;
    ino_t ino;
};

std::string Join(const std::string& folder, const std::string& entry) {
    return (folder == "/" ? "" : folder) + "/" + entry;
}

// Opens `reached` again (going back to it through `..` or a link's absolute target) and checks
// that it is the folder that was checked there.
Status Reopen(const Reached& reached, UniqueFd& folder, const std::string& what,
              const std::string& missing, HRESULT notFound) {
    UniqueFd again(::open(reached.path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!again)
        return ResourceOrNotFound(errno, what, missing, notFound);
    struct stat st;
    if (::fstat(again.get(), &st) != 0)
        return ResourceOrNotFound(errno, what, missing, notFound);
    if (st.st_dev != reached.dev || st.st_ino != reached.ino)
        return Status::Fail(notFound, what + " cannot be reached: its folder " +
                                          Quoted(reached.path) + " was moved while it was checked");
    folder = std::move(again);
    return Status::Ok();
}

// The target of the link open (O_PATH) as `link`, which is at `here`.
Status ReadLink(int link, const std::string& here, const std::string& what,
                const std::string& missing, HRESULT notFound, std::string& target) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlinkat(link, "", buffer, sizeof buffer);
    if (n < 0)
        return ResourceOrNotFound(errno, what, missing, notFound);
    if (n == 0 || static_cast<std::size_t>(n) == sizeof buffer)
        return Status::Fail(notFound, what + " cannot be reached: the link " + Quoted(here) +
                                          " is empty or too long");
    target.assign(buffer, static_cast<std::size_t>(n));
    return Status::Ok();
}

}  // namespace

std::string FromWorkingFolder(const std::string& path) {
    std::string whole = path;
    if (path.empty() || path.front() != '/') {
        std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
        if (!here || here.get()[0] != '/')
            return path;
        whole = std::string(here.get()) + "/" + path;
    }
    std::string out;
    bool bad = false;
    for (const std::string& entry : Entries(whole, bad)) {
        if (entry != ".")
            out += "/" + entry;
    }
    return out.empty() ? "/" : out;
}

std::string Quoted(const std::string& path) {
    return "\"" + activation::Printable(path, 4096) + "\"";
}

Status ResourceOrNotFound(int error, const std::string& what, const std::string& missing,
                          HRESULT notFound) {
    if (error == EMFILE || error == ENFILE)
        return Status::Fail(
            kNoDescriptorLeft,
            what + " cannot be opened: no file descriptor is left (" + std::strerror(error) + ")");
    if (error == ENOMEM)
        return Status::Fail(E_OUTOFMEMORY, what + " cannot be opened: out of memory");
    if (error == ENOENT)
        return Status::Fail(notFound, missing);
    return Status::Fail(notFound,
                        what + " cannot be reached: " + std::string(std::strerror(error)));
}

Status OpenTrusted(const std::string& path, const std::string& noun, TrustedFile& out,
                   HRESULT notFound, Links links) {
    const TrustedUse use{noun, "load", "loaded", notFound};
    if (path.empty() || path.front() != '/')
        return Status::Fail(notFound,
                            "The " + noun + " path " + Quoted(path) + " is not an absolute path");
    const bool follow = links == Links::kFollowedWhenTrusted;
    bool bad = false;
    const std::vector<std::string> entries = Entries(path, bad);
    if (bad && !follow)
        return Status::Fail(notFound, "The " + noun + " path " + Quoted(path) +
                                          " is not a real path: it has . or .. in it");
    const std::string what = "The " + noun + " " + Quoted(path);
    const std::string missing = what + " was not found";
    if (entries.empty())
        return Status::Fail(notFound, what + " is not a regular file");

    UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return ResourceOrNotFound(errno, what, missing, notFound);
    struct stat st;
    if (::fstat(folder.get(), &st) != 0)
        return ResourceOrNotFound(errno, what, missing, notFound);
    if (auto reason = activation::FolderDistrustReason(st))
        return Refuse(use, path, "its folder \"/\": " + *reason);

    // The folders reached, "/" first: `..` goes back to the one before, which must still be
    // there (only you or root can move a folder that was checked). One descriptor is held,
    // that of the last, so the walk needs no more of them than the path is deep.
    std::vector<Reached> chain{{"/", st.st_dev, st.st_ino}};
    std::vector<std::string> pending(entries.rbegin(), entries.rend());  // the next one last
    int linksFollowed = 0;
    while (!pending.empty()) {
        const std::string entry = std::move(pending.back());
        pending.pop_back();
        if (entry == ".")
            continue;
        if (entry == "..") {
            if (chain.size() == 1)
                continue;  // the parent of / is /
            chain.pop_back();
            if (Status s = Reopen(chain.back(), folder, what, missing, notFound); !s.ok())
                return s;
            continue;
        }
        const bool last = pending.empty();
        const std::string here = Join(chain.back().path, entry);
        // The file is opened for reading at once: its folder is trusted by now, so only a
        // trusted user chose what sits at this name. O_NONBLOCK: a FIFO must not hang us.
        const int flags = last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                               : O_PATH | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(folder.get(), entry.c_str(), flags));
        if (!next && last && errno == ELOOP) {
            if (!follow)
                return Refuse(use, path, "it is a symbolic link");
            next = UniqueFd(::openat(folder.get(), entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next)
            return ResourceOrNotFound(errno, what, missing, notFound);
        if (::fstat(next.get(), &st) != 0)
            return ResourceOrNotFound(errno, what, missing, notFound);
        if (S_ISLNK(st.st_mode)) {
            if (!follow)
                return Refuse(use, path,
                              "its folder " + Quoted(here) +
                                  " is a symbolic link (give the real path of the " + noun + ")");
            if (auto reason = activation::LinkDistrustReason(st))
                return Refuse(use, path, "its link " + Quoted(here) + ": " + *reason);
            if (++linksFollowed > kMaxLinks)
                return Status::Fail(notFound, what + " cannot be reached: more than " +
                                                  std::to_string(kMaxLinks) +
                                                  " symbolic links on the way");
            std::string target;
            if (Status s = ReadLink(next.get(), here, what, missing, notFound, target); !s.ok())
                return s;
            if (target.front() == '/') {
                chain.resize(1);
                if (Status s = Reopen(chain.back(), folder, what, missing, notFound); !s.ok())
                    return s;
            }
            bool dots = false;
            const std::vector<std::string> parts = Entries("/" + target, dots);
            pending.insert(pending.end(), parts.rbegin(), parts.rend());
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode))
                return Status::Fail(
                    notFound, what + " cannot be reached: " + Quoted(here) + " is not a folder");
            if (auto reason = activation::FolderDistrustReason(st))
                return Refuse(use, path, "its folder " + Quoted(here) + ": " + *reason);
            folder = std::move(next);
            chain.push_back({here, st.st_dev, st.st_ino});
            continue;
        }
        if (!S_ISREG(st.st_mode))
            return Status::Fail(notFound, what + " is not a regular file");
        if (auto reason = activation::DistrustReason(st))
            return Refuse(use, path, *reason);
        // Clear O_NONBLOCK again: reads of a regular file do not need it.
        ::fcntl(next.get(), F_SETFL, 0);
        out.file = std::move(next);
        out.folder = std::move(folder);
        out.st = st;
        out.path = here;
        return Status::Ok();
    }
    // The walk ended on a folder (`.` or `..` last).
    return Status::Fail(notFound, what + " is not a regular file");
}

Status OpenTrustedFolder(const std::string& path, const TrustedUse& use, UniqueFd& folder) {
    std::vector<std::string> entries;
    if (Status s = CheckedEntries(path, use, entries); !s.ok())
        return s;
    return WalkFolders(path, entries, entries.size(), use, folder);
}

Status OpenTrustedParent(const std::string& path, const TrustedUse& use, UniqueFd& folder,
                         std::string& name) {
    std::vector<std::string> entries;
    if (Status s = CheckedEntries(path, use, entries); !s.ok())
        return s;
    if (entries.empty())
        return Status::Fail(use.notFound,
                            "The " + use.noun + " " + Quoted(path) + " is not a regular file");
    name = entries.back();
    return WalkFolders(path, entries, entries.size() - 1, use, folder);
}

}  // namespace automation::loader
