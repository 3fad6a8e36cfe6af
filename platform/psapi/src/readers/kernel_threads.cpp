#include "kernel_threads.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "file_io.h"
#include "number_parse.h"

namespace psapi {

namespace {

// What one listed id is.
enum class Kind { kProcess, kKernelThread, kKthreadd, kGone };

// By the stat flags, which tell exactly.
Kind KindByStat(int root_fd, DWORD pid, std::string& text) {
    char path[32];
    std::snprintf(path, sizeof path, "%u/stat", static_cast<unsigned>(pid));
    errno = 0;
    if (!ReadFileAt(root_fd, path, text)) {
        // Ended meanwhile; any other failure cannot tell, and a process is the safe reading.
        return errno == ENOENT || errno == ESRCH ? Kind::kGone : Kind::kProcess;
    }
    const auto stat = ParseStat(text);
    if (!stat || !IsKernelThread(*stat)) {
        return Kind::kProcess;
    }
    return IsKthreadd(*stat) ? Kind::kKthreadd : Kind::kKernelThread;
}

// Tells the children of kthreadd apart. The exe link, a quarter of the cost of stat, answers
// first: a task that has an executable has a user address space, and a child of kthreadd that
// has none (ENOENT) is a kernel thread, or a helper program that the kernel has not yet started
// or that is ending, which is no process either. A caller refused the link (not privileged) is
// refused it for every child, all of them root's: from then on stat decides.
class ChildClassifier {
  public:
    explicit ChildClassifier(int root_fd) : root_fd_(root_fd) {}

    Kind KindOf(DWORD pid) {
        if (links_readable_) {
            char path[32];
            std::snprintf(path, sizeof path, "%u/exe", static_cast<unsigned>(pid));
            char target[1];  // only whether the link resolves matters
            if (::readlinkat(root_fd_, path, target, sizeof target) >= 0) {
                return Kind::kProcess;
            }
            if (errno == ENOENT) {
                return Kind::kKernelThread;
            }
            links_readable_ = errno != EACCES && errno != EPERM;
        }
        return KindByStat(root_fd_, pid, text_);
    }

  private:
    int root_fd_;
    bool links_readable_ = true;
    std::string text_;
};

}  // namespace

std::optional<std::vector<DWORD>> ParseChildren(std::string_view text) {
    std::vector<DWORD> ids;
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    for (std::string_view field = NextField(text); !field.empty(); field = NextField(text)) {
        const auto id = ParseUnsigned(field);
        if (!id || *id == 0 || *id > UINT32_MAX) {
            return std::nullopt;
        }
        ids.push_back(static_cast<DWORD>(*id));
    }
    return ids;
}

void LeaveOutIds(std::vector<DWORD>& ids, std::vector<DWORD> kernel_threads) {
    std::sort(kernel_threads.begin(), kernel_threads.end());
    std::erase_if(ids, [&](DWORD id) {
        return std::binary_search(kernel_threads.begin(), kernel_threads.end(), id);
    });
}

void LeaveOutKernelThreads(int root_fd, std::vector<DWORD>& ids) {
    std::string text;
    if (std::find(ids.begin(), ids.end(), kKthreaddPid) == ids.end() ||
        KindByStat(root_fd, kKthreaddPid, text) != Kind::kKthreadd) {
        return;
    }
    std::vector<DWORD> left_out;
    // One read names the candidates, so that a host with thousands of processes looks at its
    // kernel threads only.
    std::optional<std::vector<DWORD>> children;
    if (ReadFileAt(root_fd, "2/task/2/children", text)) {
        children = ParseChildren(text);
    }
    if (children) {
        ChildClassifier classifier(root_fd);
        for (const DWORD pid : *children) {
            if (classifier.KindOf(pid) != Kind::kProcess) {
                left_out.push_back(pid);
            }
        }
    } else {
        for (const DWORD pid : ids) {
            if (pid != kKthreaddPid && KindByStat(root_fd, pid, text) != Kind::kProcess) {
                left_out.push_back(pid);
            }
        }
    }
    LeaveOutIds(ids, std::move(left_out));
}

}  // namespace psapi
