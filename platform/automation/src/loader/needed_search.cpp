#include "needed_search.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "loader_cache.h"
#include "trusted_open.h"

namespace automation::loader {

namespace {

// $LIB and the system's folders as this machine's loader has them built in (Debian's glibc:
// `ld.so --help` lists the folders, LD_DEBUG=libs shows $LIB as lib/x86_64-linux-gnu).
#ifdef AUTOMATION_MULTIARCH
constexpr const char* kLib = "lib/" AUTOMATION_MULTIARCH;
constexpr const char* kSystemFolders[] = {"/lib/" AUTOMATION_MULTIARCH,
                                          "/usr/lib/" AUTOMATION_MULTIARCH, "/lib", "/usr/lib"};
#elif UINTPTR_MAX > 0xffffffffu
constexpr const char* kLib = "lib64";
constexpr const char* kSystemFolders[] = {"/lib64", "/usr/lib64"};
#else
constexpr const char* kLib = "lib";
constexpr const char* kSystemFolders[] = {"/lib", "/usr/lib"};
#endif

// The length of the token `ref` at `at` (just after a `$`), braced or not; 0 when it is not
// that token: an unbraced one must not run on into a longer name.
std::size_t TokenAt(const std::string& text, std::size_t at, const std::string& ref) {
    const bool braced = at < text.size() && text[at] == '{';
    const std::size_t start = at + (braced ? 1 : 0);
    if (text.compare(start, ref.size(), ref) != 0)
        return 0;
    const std::size_t end = start + ref.size();
    if (braced)
        return end < text.size() && text[end] == '}' ? ref.size() + 2 : 0;
    const bool longer = end < text.size() &&
                        (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_');
    return longer ? 0 : ref.size();
}

// The folder of this program ($ORIGIN in LD_LIBRARY_PATH, as for the loader).
std::string ProgramFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    const std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::vector<std::string> Split(const std::string& list, const char* separators) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = list.find_first_of(separators, at);
        parts.push_back(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return parts;
        at = end + 1;
    }
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folders searched so far, each once, and the groups they came from, for a message.
class Search {
  public:
    explicit Search(const std::string& name) : name_(name) {}

    // The first of `folders` not searched before that holds the file; they are told as
    // `group` (and each by its path, unless the group is well known) when it is not found.
    std::optional<std::string> In(const std::string& group, const std::vector<std::string>& folders,
                                  bool told = true) {
        std::string listed;
        for (const std::string& folder : folders) {
            if (std::find(searched_.begin(), searched_.end(), folder) != searched_.end())
                continue;
            searched_.push_back(folder);
            std::string path = folder + (folder.ends_with('/') ? "" : "/") + name_;
            if (IsFile(path))
                return path;
            if (told)
                listed += (listed.empty() ? " " : ", ") + Quoted(folder);
        }
        if (!told || !listed.empty())
            Tell(group + listed);
        return std::nullopt;
    }
    void Tell(const std::string& group) { told_ += (told_.empty() ? "" : "; ") + group; }
    const std::string& told() const { return told_; }

  private:
    const std::string& name_;
    std::vector<std::string> searched_;
    std::string told_;
};

// The absolute folders of a search path, expanded.
std::vector<std::string> Folders(const std::string& list, const char* separators,
                                 const std::string& origin) {
    std::vector<std::string> folders;
    for (const std::string& entry : Split(list, separators)) {
        std::optional<std::string> folder = ExpandTokens(entry, origin);
        if (folder && !folder->empty() && folder->front() == '/')
            folders.push_back(std::move(*folder));
    }
    return folders;
}

}  // namespace

std::optional<std::string> ExpandTokens(const std::string& text, const std::string& origin) {
    const char* platform = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM));
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '$') {
            out += text[at++];
            continue;
        }
        const std::size_t after = at + 1;
        const struct {
            const char* name;
            const char* value;
        } tokens[] = {{"ORIGIN", origin.empty() ? nullptr : origin.c_str()},
                      {"PLATFORM", platform},
                      {"LIB", kLib}};
        bool replaced = false;
        for (const auto& token : tokens) {
            if (const std::size_t length = TokenAt(text, after, token.name)) {
                if (!token.value)
                    return std::nullopt;  // no value here: the loader drops the entry
                out += token.value;
                at = after + length;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[at++];
    }
    return out;
}

std::optional<std::string> FindNeeded(const std::string& name, const NeedingObject& needing,
                                      std::string& searched) {
    Search search(name);
    const elf::DynamicSection& dynamic = needing.dynamic;
    std::optional<std::string> found = search.In("its own folder", {needing.origin});
    if (!found && dynamic.rpath && !dynamic.runpath)
        found = search.In("its RPATH", Folders(*dynamic.rpath, ":", needing.origin));
    if (const char* libraryPath = ::secure_getenv("LD_LIBRARY_PATH"); !found && libraryPath)
        found = search.In("LD_LIBRARY_PATH", Folders(libraryPath, ":;", ProgramFolder()));
    if (!found && dynamic.runpath)
        found = search.In("its RUNPATH", Folders(*dynamic.runpath, ":", needing.origin));
    if (!found && !dynamic.nodeflib) {
        if (std::optional<std::string> cached = CachedPath(name); cached && IsFile(*cached))
            return cached;
        found = search.In(
            "the loader's cache and the system's folders",
            std::vector<std::string>(std::begin(kSystemFolders), std::end(kSystemFolders)), false);
    }
    if (!found)
        searched = search.told();
    return found;
}

}  // namespace automation::loader
