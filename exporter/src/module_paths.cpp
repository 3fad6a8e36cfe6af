#include "module_paths.h"

#include <fcntl.h>

#include <utility>

#include <automation/utf.h>

#include "deleted_name.h"
#include "file_io.h"
#include "process_reader.h"

namespace corvane::exporter {

namespace {

// The text as the client reads it back from the library: bytes that are not UTF-8 become
// U+FFFD on the way through UTF-16.
std::string AsClientReadsIt(std::string_view text) {
    return automation::Utf16ToUtf8(automation::Utf8ToUtf16(text));
}

}  // namespace

ModulePaths::ModulePaths(std::string procRoot, LONG pid)
    : procRoot_(std::move(procRoot)), pid_(pid) {}

bool ModulePaths::Read() {
    if (read_)
        return !paths_.empty();
    read_ = true;
    const psapi::UniqueFd root = psapi::OpenAt(AT_FDCWD, procRoot_.c_str(), O_RDONLY | O_DIRECTORY);
    psapi::ProcessFds fds;
    if (!root || psapi::OpenProcessDir(root.get(), static_cast<DWORD>(pid_), true, fds) !=
                     psapi::OpenStatus::kOk)
        return false;
    const auto modules = psapi::ReadModules(fds.dir.get(), fds.maps.get());
    if (!modules)
        return false;
    std::string scratch;
    for (const psapi::ModuleRecord& module : *modules)
        paths_.emplace(module.base, std::string(psapi::ShownPath(module, scratch)));
    return !paths_.empty();
}

std::optional<std::string> ModulePaths::PathAt(std::uint64_t base, std::string_view cut) {
    if (!Read())
        return std::nullopt;
    const auto found = paths_.find(base);
    if (found == paths_.end())
        return std::nullopt;
    std::string whole = AsClientReadsIt(found->second);
    // The cut may end inside a sequence that is not UTF-8, which then reads as a U+FFFD of
    // its own: the text before it is compared.
    std::string_view prefix = cut;
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    if (prefix.ends_with(kReplacement))
        prefix.remove_suffix(kReplacement.size());
    if (!std::string_view(whole).starts_with(prefix))
        return std::nullopt;
    return whole;
}

}  // namespace corvane::exporter
