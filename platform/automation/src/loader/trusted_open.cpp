#include "trusted_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../activation/text.h"
#include "../activation/trust.h"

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
                   HRESULT notFound) {
    const TrustedUse use{noun, "load", "loaded", notFound};
    std::vector<std::string> entries;
    if (Status s = CheckedEntries(path, use, entries); !s.ok())
        return s;
    const std::string what = "The " + noun + " " + Quoted(path);
    if (entries.empty())
        return Status::Fail(notFound, what + " is not a regular file");
    UniqueFd folder;
    if (Status s = WalkFolders(path, entries, entries.size() - 1, use, folder); !s.ok())
        return s;

    // The file is opened for reading at once: its folder is trusted by now, so only a trusted
    // user chose what sits at this name. O_NONBLOCK: a FIFO must not hang us.
    UniqueFd file(::openat(folder.get(), entries.back().c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file && errno == ELOOP)
        return Refuse(use, path, "it is a symbolic link");
    const std::string missing = what + " was not found";
    if (!file)
        return ResourceOrNotFound(errno, what, missing, notFound);
    struct stat st;
    if (::fstat(file.get(), &st) != 0)
        return ResourceOrNotFound(errno, what, missing, notFound);
    if (!S_ISREG(st.st_mode))
        return Status::Fail(notFound, what + " is not a regular file");
    if (auto reason = activation::DistrustReason(st))
        return Refuse(use, path, *reason);
    // Clear O_NONBLOCK again: reads of a regular file do not need it.
    ::fcntl(file.get(), F_SETFL, 0);
    out.file = std::move(file);
    out.folder = std::move(folder);
    out.st = st;
    return Status::Ok();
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
