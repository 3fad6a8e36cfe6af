#include "trust.h"

#include <unistd.h>

#include <cstdio>

namespace automation::activation {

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

namespace {

std::optional<std::string> OwnerDistrustReason(const struct stat& st) {
    struct stat owner = st;
    owner.st_mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    return DistrustReason(owner);
}

}  // namespace

std::optional<std::string> FolderDistrustReason(const struct stat& st) {
    if (!(st.st_mode & S_ISVTX))
        return DistrustReason(st);
    return OwnerDistrustReason(st);  // its owner is still checked
}

std::optional<std::string> LinkDistrustReason(const struct stat& st) {
    return OwnerDistrustReason(st);
}

}  // namespace automation::activation
