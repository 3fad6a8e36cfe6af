// The runtime's entry for writing into a folder that no other user can change: the walk that
// the loader makes for a module, for programs such as corvane that root runs to write a file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "automation/api.h"
#include "status.h"
#include "trusted_open.h"

using automation::activation::Guarded;
using automation::activation::Report;
using automation::activation::Status;
using automation::activation::UniqueFd;

namespace {

// HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND): the platform's code for a folder that is not there.
constexpr HRESULT kFolderNotFound = HRESULT_FROM_WIN32(3);

Status Open(const char* path, int* folder) {
    if (!folder)
        return Status::Fail(E_POINTER, "No place for the folder was given");
    *folder = -1;
    if (!path || !*path)
        return Status::Fail(E_INVALIDARG, "No folder was named");
    const std::string whole = automation::loader::FromWorkingFolder(path);
    const automation::loader::TrustedUse use{"folder", "write into", "written to", kFolderNotFound};
    UniqueFd walked;
    if (Status s = automation::loader::OpenTrustedFolder(whole, use, walked); !s.ok())
        return s;
    // The checked folder itself, opened for reading so that it can be synced too.
    UniqueFd opened(::openat(walked.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) {
        const std::string what = "The folder " + automation::loader::Quoted(whole);
        return automation::loader::ResourceOrNotFound(errno, what, what + " was not found",
                                                      kFolderNotFound);
    }
    *folder = opened.release();
    return Status::Ok();
}

}  // namespace

STDAPI AutomationOpenTrustedFolder(const char* path, int* folder) {
    return Guarded([&] { return Report(Open(path, folder)); });
}
