#include "trust.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text.h"

namespace automation::activation {

namespace {

std::string Quoted(const std::string& path) {
    return "\"" + Printable(path, 4096) + "\"";
}

Status Refuse(const std::string& noun, const std::string& path, const std::string& reason) {
    return Status::Fail(E_ACCESSDENIED, "Refusing to load the " + noun + " " + Quoted(path) + ": " +
                                            reason +
                                            "; only files and folders that no other user can "
                                            "change are loaded");
}

}  // namespace

std::optional<std::string> DistrustReason(const struct stat& st) {
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return "it is owned by user " + std::to_string(st.st_uid) + ", not by you (user " +
               std::to_string(geteuid()) + ") or root";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("it can be written by group or others (mode ") + mode + ")";
    }
    return std::nullopt;
}

Status CheckLoadableFile(const std::string& path, const std::string& noun, HRESULT notFound,
                         std::string& real) {
    if (path.empty() || path.front() != '/')
        return Status::Fail(notFound,
                            "The " + noun + " path " + Quoted(path) + " is not an absolute path");
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        const int error = errno;
        return Status::Fail(
            notFound,
            "The " + noun + " " + Quoted(path) +
                (error == ENOENT ? std::string(" was not found")
                                 : " cannot be reached: " + std::string(std::strerror(error))));
    }
    real = resolved;
    std::free(resolved);

    struct stat st;
    if (::stat(real.c_str(), &st) != 0)
        return Status::Fail(notFound, "The " + noun + " " + Quoted(real) +
                                          " cannot be examined: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return Status::Fail(notFound,
                            "The " + noun + " " + Quoted(real) + " is not a regular file");
    if (auto reason = DistrustReason(st))
        return Refuse(noun, real, *reason);

    const std::string folder = real.substr(0, std::max<std::size_t>(real.find_last_of('/'), 1));
    if (::stat(folder.c_str(), &st) != 0)
        return Status::Fail(notFound, "The folder " + Quoted(folder) + " of the " + noun + " " +
                                          Quoted(real) +
                                          " cannot be examined: " + std::strerror(errno));
    if (auto reason = DistrustReason(st))
        return Refuse(noun, real, "its folder " + Quoted(folder) + ": " + *reason);
    return Status::Ok();
}

}  // namespace automation::activation
