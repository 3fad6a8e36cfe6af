#include "checked_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "checked_folders.h"
#include "elf/elf_file.h"
#include "needed_names.h"
#include "needed_search.h"

namespace automation::loader {

namespace {

// The most a module may hold; real ones are a few megabytes.
constexpr std::uint64_t kMaxModuleBytes = std::uint64_t{1} << 30;
// Shared objects needing shared objects that are not loaded yet: a chain longer than this is
// no real one.
constexpr int kMaxNeededDepth = 16;

std::atomic<LoadHook> gHook{nullptr};
std::atomic<void*> gHookContext{nullptr};

// The folder of an absolute path.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The dynamic loader's words name the file by its descriptor path: name it by its real path.
std::string LoaderError(const std::string& fdPath, const std::string& path) {
    const char* why = ::dlerror();
    std::string text = why ? why : "unknown reason";
    for (std::size_t at = text.find(fdPath); at != std::string::npos;
         at = text.find(fdPath, at + path.size()))
        text.replace(at, fdPath.size(), path);
    return text;
}

// The dynamic loader tells no error number, only its text, which ends with the system's words
// for it: running out of descriptors or memory is told as such, not as a faulty module.
Status LoadFailure(const std::string& what, const std::string& why) {
    const auto endsWith = [&](int error) { return why.ends_with(std::strerror(error)); };
    if (endsWith(EMFILE) || endsWith(ENFILE))
        return Status::Fail(kNoDescriptorLeft,
                            what + " cannot be loaded: no file descriptor is left (" + why + ")");
    // A segment the loader cannot map, in a file whose segments all lie within it, is a
    // segment the address space has no room for.
    if (endsWith(ENOMEM) || why.ends_with("failed to map segment from shared object") ||
        why.find("cannot allocate") != std::string::npos)
        return Status::Fail(E_OUTOFMEMORY, what + " cannot be loaded: out of memory (" + why + ")");
    return Status::Fail(CO_E_ERRORINDLL, what + " cannot be loaded: " + why);
}

// The bytes of a module file from offset 0 that the checks read. Parts not read are zeros that
// no check looks at; zero-filled memory that is not written costs no page (calloc takes large
// blocks straight from the kernel).
class FilePrefix {
  public:
    // `zeroed`: the parts not read are zeros; else every byte up to the size is read first.
    FilePrefix(std::uint64_t n, bool zeroed)
        : data_(static_cast<std::uint8_t*>(
                    zeroed ? std::calloc(n > 0 ? static_cast<std::size_t>(n) : 1, 1)
                           : std::malloc(n > 0 ? static_cast<std::size_t>(n) : 1)),
                &std::free),
          size_(data_ ? static_cast<std::size_t>(n) : 0) {}
    explicit operator bool() const { return static_cast<bool>(data_); }

    // Reads [offset, offset + n) of the file in place. Where the file ends before that (it
    // shrank since it was examined) the prefix ends there too, so the checks see a file cut
    // short.
    void Read(int fd, std::uint64_t offset, std::uint64_t n) {
        if (offset >= size_)
            return;
        const std::size_t end =
            static_cast<std::size_t>(std::min<std::uint64_t>(size_, offset + n));
        std::size_t at = static_cast<std::size_t>(offset);
        while (at < end) {
            const ssize_t got = ::pread(fd, data_.get() + at, end - at, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                size_ = at;
                return;
            }
            at += static_cast<std::size_t>(got);
        }
    }
    // Takes `first` (bytes read from offset 0) in place of reading them again.
    void Take(elf::Bytes first) {
        const std::size_t n = std::min(first.size(), size_);
        std::memcpy(data_.get(), first.data(), n);
    }
    void Read(int fd, const std::optional<elf::Range>& range) {
        if (range)
            Read(fd, range->offset, range->size);
    }
    // Ends the prefix at `n` bytes when it is longer.
    void Keep(std::uint64_t n) {
        size_ = static_cast<std::size_t>(std::min<std::uint64_t>(size_, n));
    }
    elf::Bytes bytes() const { return {data_.get(), size_}; }

  private:
    std::unique_ptr<std::uint8_t, decltype(&std::free)> data_;
    std::size_t size_ = 0;
};

// The part of the module that the dynamic loader takes (headers and segments), which bounds
// what the checks read: of it, only the headers, the dynamic segment and its string table are
// read. A module's code, data, debug information and symbol tables are not. A file whose
// headers cannot be read that way is read whole, and the checks and the loader judge it.
Status ReadMapped(const TrustedFile& file, const std::string& what,
                  std::optional<FilePrefix>& out) {
    const auto size = static_cast<std::uint64_t>(file.st.st_size);
    if (size > kMaxModuleBytes)
        return Status::Fail(CO_E_ERRORINDLL, what + " cannot be loaded: it is larger than " +
                                                 std::to_string(kMaxModuleBytes >> 20) + " MiB");
    constexpr std::uint64_t kFirstRead = 4096;  // the headers of any real module
    const int fd = file.file.get();
    const auto fail = [&] {
        return Status::Fail(E_OUTOFMEMORY, what + " cannot be checked: out of memory");
    };
    out.emplace(std::min(size, kFirstRead), false);
    if (!*out)
        return fail();
    out->Read(fd, 0, size);
    if (const auto header = elf::ParseHeader(out->bytes())) {
        if (const auto wanted = elf::HeadersSize(*header);
            wanted && *wanted > out->bytes().size()) {
            out.emplace(std::min(size, *wanted), false);
            if (!*out)
                return fail();
            out->Read(fd, 0, size);
        }
    }
    const std::optional<std::uint64_t> mapped = elf::MappedPrefixSize(out->bytes());
    const std::uint64_t want = mapped ? std::min(size, *mapped) : size;
    if (want <= out->bytes().size())
        return Status::Ok();
    FilePrefix whole(want, mapped.has_value());
    if (!whole)
        return fail();
    if (!mapped) {
        whole.Read(fd, 0, want);
        out = std::move(whole);
        return Status::Ok();
    }
    whole.Take(out->bytes());
    out = std::move(whole);
    out->Read(fd, elf::DynamicSegmentRange(out->bytes()));
    out->Read(fd, elf::DynamicStringsRange(out->bytes()));
    // The segments were not read: a file that shrank since it was examined is seen cut short
    // by its size now, as a read of them would have seen it.
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_size >= 0)
        out->Keep(static_cast<std::uint64_t>(now.st_size));
    return Status::Ok();
}

// The loader names the module by what it was given, /proc/self/fd/N; a module asking where it
// lives (dladdr, to register itself) must hear its real path instead. The loader frees the
// name it holds when it unloads the module, so the name given to it is allocated; the names
// replaced stay allocated, as another thread may be reading one.
void NameByRealPath(void* handle, const std::string& fdPath, const std::string& path) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<char, decltype(&std::free)>> replaced;
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name ||
        fdPath != map->l_name)
        return;  // already loaded under another name: that one stays
    char* real = ::strdup(path.c_str());
    if (!real)
        return;
    std::lock_guard lock(mutex);
    try {
        replaced.emplace_back(map->l_name, &std::free);
    } catch (...) {
        std::free(real);
        return;
    }
    map->l_name = real;
}

// Whether the loaded object is the checked file: loaded from its descriptor now, or the same
// file loaded before under its own name (the loader then runs nothing and hands that one back).
bool IsFile(void* handle, const std::string& fdPath, const struct stat& checked) {
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return false;
    if (fdPath == map->l_name)
        return true;
    struct stat st;
    return ::stat(map->l_name, &st) == 0 && st.st_dev == checked.st_dev &&
           st.st_ino == checked.st_ino;
}

// Whether the dynamic loader knows a module by this name (its descriptor path) still.
bool AlreadyLoaded(const std::string& name) {
    void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

// Whether any object is loaded at the load bias `base`. A module given back is mapped no more
// once the loader has unloaded it: none there, and the loader knows it by no name. (Another
// module may have been loaded there since: the loader is then asked.)
bool AnyLoadedAt(ElfW(Addr) base) {
    return ::dl_iterate_phdr(
               [](struct dl_phdr_info* info, std::size_t, void* data) {
                   return info->dlpi_addr == *static_cast<ElfW(Addr)*>(data) ? 1 : 0;
               },
               &base) != 0;
}

// The load bias of a loaded module; 0 when the loader does not say.
ElfW(Addr) BaseOf(void* handle) {
    struct link_map* map = nullptr;
    return handle && ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map ? map->l_addr : 0;
}

// A descriptor given back with the module loaded from it, and where that module was loaded.
struct Given {
    UniqueFd fd;
    ElfW(Addr) base = 0;
};

// The descriptors of modules given back to the dynamic loader. One is closed only once the
// loader no longer knows a module by its /proc/self/fd/N name: it may keep a module loaded
// after dlclose, or unload it later (a dlclose made while another one runs is finished by the
// outer one), and a later module given the same number would otherwise be taken for it.
class Lingering {
  public:
    ~Lingering() {
        // At exit, modules may still be given back by later destructors: those keep their
        // descriptors, and so do these.
        for (Given& g : given_)
            g.fd.release();
        closed() = true;
    }
    static bool& closed() {
        static bool flag = false;  // trivial: still readable after the list is gone
        return flag;
    }
    // Adds `file` (if any) and closes those no module is known by any more. The check runs
    // without the lock: giving a module back may unload another one, which comes here again.
    void Add(Given file) {
        std::vector<Given> check;
        {
            std::lock_guard lock(mutex_);
            if (!Keep(std::move(file)))
                return;
            check.swap(given_);
        }
        for (Given& g : check) {
            // Where nothing is loaded at its base any more, the loader need not be asked.
            if ((g.base == 0 || AnyLoadedAt(g.base)) && AlreadyLoaded(FdPath(g.fd.get()))) {
                std::lock_guard lock(mutex_);
                Keep(std::move(g));
            }
        }
    }

  private:
    // False when the list cannot grow: the descriptor then stays open for good, the safe way.
    bool Keep(Given file) {
        if (!file.fd)
            return true;
        try {
            given_.push_back(std::move(file));
            return true;
        } catch (...) {
            file.fd.release();
            return false;
        }
    }

    std::mutex mutex_;
    std::vector<Given> given_;
};

void Linger(Given file) {
    if (Lingering::closed()) {
        file.fd.release();
        return;
    }
    static Lingering lingering;
    lingering.Add(std::move(file));
}

}  // namespace

Status LoadCheckedAt(const std::string& path, const std::string& noun, int depth, Links links,
                     CheckedModule& out);

CheckedModule& CheckedModule::operator=(CheckedModule&& o) noexcept {
    if (this != &o) {
        unload();
        needed_ = std::move(o.needed_);
        file_ = std::move(o.file_);
        handle_ = std::move(o.handle_);
        path_ = std::move(o.path_);
    }
    return *this;
}

CheckedModule::~CheckedModule() {
    unload();
}

void CheckedModule::unload() {
    if (handle_) {
        const ElfW(Addr) base = BaseOf(handle_.get());
        handle_.reset();
        Linger({std::move(file_), base});
    }
    file_.reset();
    needed_.clear();
    Linger({});
}

void CheckedModule::release() {
    handle_.release();
    file_.release();
    for (CheckedModule& m : needed_)
        m.release();
}

Status LoadChecked(const std::string& path, const std::string& noun, CheckedModule& out) {
    // One load at a time: two threads binding the same module get one link map from the
    // dynamic loader, whose name one of them rewrites (NameByRealPath) while the other reads it
    // (IsFile). Recursive: a module's constructors may load modules of their own.
    static std::recursive_mutex loading;
    std::lock_guard lock(loading);
    return LoadCheckedAt(path, noun, 0, Links::kRefused, out);
}

Status LoadCheckedAt(const std::string& path, const std::string& noun, int depth, Links links,
                     CheckedModule& out) {
    TrustedFile file;
    if (!OpenInCheckedFolder(path, file)) {
        if (Status s = OpenTrusted(path, noun, file, CO_E_DLLNOTFOUND, links); !s.ok())
            return s;
        KeepCheckedFolder(path, file);
    }
    const std::string what = "The " + noun + " " + Quoted(path);
    std::optional<FilePrefix> prefix;
    if (Status s = ReadMapped(file, what, prefix); !s.ok())
        return s;
    const elf::Bytes bytes = prefix->bytes();
    if (std::string problem = elf::LoadProblem(bytes); !problem.empty())
        return Status::Fail(CO_E_ERRORINDLL, what + " cannot be loaded: " + problem);
    // What it needs is all loaded or checked before it: one it names that could not be read
    // would be found by the dynamic loader alone.
    const elf::DynamicSection dynamic = elf::ReadDynamicSection(bytes);
    if (dynamic.damaged)
        return Status::Fail(CO_E_ERRORINDLL,
                            what +
                                " cannot be loaded: its dynamic section is damaged (a name "
                                "or its string table lies outside the file)");
    prefix.reset();  // what the checks read, held no longer while what it needs is loaded

    CheckedModule module;
    // Declared after `module`, so the names are given back before what it needed is unloaded.
    NeededNames names;
    const std::string origin = FolderOf(path);  // $ORIGIN: the folder it was found in
    for (const std::string& listed : dynamic.needed) {
        const std::optional<std::string> name = ExpandTokens(listed, origin);
        if (!name)
            return Status::Fail(CO_E_ERRORINDLL, what + " cannot be loaded: the name " +
                                                     Quoted(listed) +
                                                     " of a shared object it needs has a token "
                                                     "with no value here");
        const bool isPath = name->find('/') != std::string::npos;
        if (!isPath && LoadedByName(*name))
            continue;
        if (depth >= kMaxNeededDepth)
            return Status::Fail(CO_E_ERRORINDLL,
                                what +
                                    " cannot be loaded: its shared objects need each other "
                                    "more than " +
                                    std::to_string(kMaxNeededDepth) + " levels deep");
        std::string found = *name;  // a name with a `/` is a path to the loader
        if (isPath && name->front() != '/')
            return Status::Fail(CO_E_ERRORINDLL,
                                what + " cannot be loaded: it names the shared object " +
                                    Quoted(*name) +
                                    " that it needs by a relative path, which the dynamic "
                                    "loader would take from the current folder");
        if (!isPath) {
            std::string searched;
            std::optional<std::string> located = FindNeeded(*name, {origin, dynamic}, searched);
            if (!located)
                return Status::Fail(CO_E_ERRORINDLL,
                                    what + " cannot be loaded: the shared object " + Quoted(*name) +
                                        " that it needs is in none of the "
                                        "folders searched (" +
                                        searched + ")");
            found = std::move(*located);
        }
        CheckedModule dependency;
        if (Status s = LoadCheckedAt(found, "shared object", depth + 1, Links::kFollowedWhenTrusted,
                                     dependency);
            !s.ok())
            return s;
        names.Add(dependency.handle(), *name);
        module.needed_.push_back(std::move(dependency));
    }
    if (Status s = names.Apply(what); !s.ok())
        return s;

    if (LoadHook hook = gHook.load())
        hook(path.c_str(), gHookContext.load());

    const std::string fdPath = FdPath(file.file.get());
    ::dlerror();
    module.handle_ = activation::ModuleHandle(::dlopen(fdPath.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!module.handle_)
        return LoadFailure(what, LoaderError(fdPath, path));
    if (!IsFile(module.handle_.get(), fdPath, file.st))
        return Status::Fail(CO_E_ERRORINDLL, what +
                                                 " cannot be loaded: the dynamic loader "
                                                 "answered with another module loaded before");
    // Found through links, it is known by where it is.
    NameByRealPath(module.handle_.get(), fdPath,
                   links == Links::kFollowedWhenTrusted ? file.path : path);
    module.file_ = std::move(file.file);
    module.path_ = path;
    out = std::move(module);
    return Status::Ok();
}

void SetLoadHook(LoadHook hook, void* context) {
    gHookContext.store(context);
    gHook.store(hook);
}

}  // namespace automation::loader
