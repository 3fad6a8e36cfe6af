#include "trusted_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "../activation/text.h"
#include "../activation/trust.h"

namespace automation::loader {

namespace {

Status Refuse(const std::string& noun, const std::string& path, const std::string& reason) {
    return Status::Fail(E_ACCESSDENIED, "Refusing to load the " + noun + " " + Quoted(path) + ": " +
                                            reason +
                                            "; only files and folders that no other user can "
                                            "change are loaded");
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

}  // namespace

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
    if (path.empty() || path.front() != '/')
        return Status::Fail(notFound,
                            "The " + noun + " path " + Quoted(path) + " is not an absolute path");
    bool bad = false;
    const std::vector<std::string> entries = Entries(path, bad);
    if (bad)
        return Status::Fail(notFound, "The " + noun + " path " + Quoted(path) +
                                          " is not a real path: it has . or .. in it");
    const std::string what = "The " + noun + " " + Quoted(path);
    const std::string missing = what + " was not found";
    if (entries.empty())
        return Status::Fail(notFound, what + " is not a regular file");

    UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return ResourceOrNotFound(errno, what, missing, notFound);
    std::string reached = "/";
    struct stat st;
    if (::fstat(folder.get(), &st) != 0)
        return ResourceOrNotFound(errno, what, missing, notFound);
    if (auto reason = activation::FolderDistrustReason(st))
        return Refuse(noun, path, "its folder \"/\": " + *reason);

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool last = i + 1 == entries.size();
        const std::string here = (i == 0 ? "" : reached) + "/" + entries[i];
        // The file is opened for reading at once: its folder is trusted by now, so only a
        // trusted user chose what sits at this name. O_NONBLOCK: a FIFO must not hang us.
        const int flags = last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                               : O_PATH | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(folder.get(), entries[i].c_str(), flags));
        if (!next && last && errno == ELOOP)
            return Refuse(noun, path, "it is a symbolic link");
        if (!next)
            return ResourceOrNotFound(errno, what, missing, notFound);
        if (::fstat(next.get(), &st) != 0)
            return ResourceOrNotFound(errno, what, missing, notFound);
        if (S_ISLNK(st.st_mode))
            return Refuse(noun, path,
                          "its folder " + Quoted(here) +
                              " is a symbolic link (give the real path of the " + noun + ")");
        if (!last) {
            if (!S_ISDIR(st.st_mode))
                return Status::Fail(
                    notFound, what + " cannot be reached: " + Quoted(here) + " is not a folder");
            if (auto reason = activation::FolderDistrustReason(st))
                return Refuse(noun, path, "its folder " + Quoted(here) + ": " + *reason);
            folder = std::move(next);
            reached = here;
            continue;
        }
        if (!S_ISREG(st.st_mode))
            return Status::Fail(notFound, what + " is not a regular file");
        if (auto reason = activation::DistrustReason(st))
            return Refuse(noun, path, *reason);
        // Clear O_NONBLOCK again: reads of a regular file do not need it.
        ::fcntl(next.get(), F_SETFL, 0);
        out.file = std::move(next);
        out.folder = std::move(folder);
        out.st = st;
    }
    return Status::Ok();
}

}  // namespace automation::loader
