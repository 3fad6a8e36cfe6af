// The real modules, bound by name from the build folder as the library binds them, against a
// child process started by the test (a known library loaded, known memory touched) and the
// live system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core.h"
#include "deleted_name.h"
#include "elf/elf_file.h"
#include "live_suite.h"
#include "process_reader.h"
#include "temp_folder.h"
#include "test_support.h"

namespace {

constexpr DWORD kAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;  // 1040

class Live : public psapi_test::LiveSuite {
  protected:
    // Every process id, growing the buffer while the enumeration fills it.
    static std::vector<DWORD> AllProcessIds() {
        std::vector<DWORD> ids(16);
        for (;;) {
            DWORD written = 0;
            const DWORD cb = static_cast<DWORD>(ids.size() * sizeof(DWORD));
            if (!e().EnumProcesses(ids.data(), cb, &written)) {
                ADD_FAILURE() << "EnumProcesses failed";
                return {};
            }
            EXPECT_LE(written, cb);
            if (written < cb) {
                ids.resize(written / sizeof(DWORD));
                return ids;
            }
            ids.resize(ids.size() * 2);
        }
    }

    // Every module handle of a process, growing the buffer as the needed bytes say.
    static std::vector<HMODULE> AllModules(HANDLE h) {
        std::vector<HMODULE> modules(2);
        for (;;) {
            DWORD needed = 0;
            const DWORD cb = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
            if (!e().EnumProcessModules(h, modules.data(), cb, &needed)) {
                return {};
            }
            if (needed <= cb) {
                modules.resize(needed / sizeof(HMODULE));
                return modules;
            }
            modules.resize(needed / sizeof(HMODULE));
        }
    }

    static std::string Text(DWORD (*entry)(HANDLE, HMODULE, LPSTR, DWORD), HANDLE h, HMODULE m) {
        char buffer[PATH_MAX];
        const DWORD n = entry(h, m, buffer, sizeof buffer);
        return std::string(buffer, n);
    }
};

std::string RealPath(const char* path) {
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) ? resolved : path;
}

TEST_F(Live, ChildIsListedAndItsExecutableIsModuleZero) {
    psapi_test::Child child;
    ASSERT_EQ(child.Send("burn 1"), "ok");
    const auto ids = AllProcessIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<DWORD>(child.pid())), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<DWORD>(::getpid())), ids.end());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    HANDLE h = e().OpenProcess(kAccess, 0, static_cast<DWORD>(child.pid()));
    ASSERT_NE(h, nullptr);
    const auto modules = AllModules(h);
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(Text(e().GetModuleBaseNameA, h, modules[0]), "psapi_test_child");
    EXPECT_EQ(Text(e().GetModuleFileNameExA, h, modules[0]), RealPath(PSAPI_TEST_CHILD));
    // A null module handle names the executable too.
    EXPECT_EQ(Text(e().GetModuleBaseNameA, h, nullptr), "psapi_test_child");
    MODULEINFO info{};
    ASSERT_TRUE(e().GetModuleInformation(h, modules[0], &info, sizeof info));
    EXPECT_EQ(info.lpBaseOfDll, modules[0]);
    const auto base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
    const auto entry = reinterpret_cast<std::uintptr_t>(info.EntryPoint);
    EXPECT_GT(info.SizeOfImage, 0u);
    EXPECT_GE(entry, base);  // an executable always has an entry point
    EXPECT_LT(entry, base + info.SizeOfImage);
    EXPECT_TRUE(e().CloseHandle(h));
}

TEST_F(Live, LoadedLibraryAppearsWithASaneImage) {
    psapi_test::Child child;
    HANDLE before = e().OpenProcess(kAccess, 0, static_cast<DWORD>(child.pid()));
    const std::size_t count_before = AllModules(before).size();  // reads the list now
    ASSERT_EQ(child.Send(std::string("load ") + PSAPI_TEST_PROBE), "ok");
    HANDLE after = e().OpenProcess(kAccess, 0, static_cast<DWORD>(child.pid()));

    const std::string probe = RealPath(PSAPI_TEST_PROBE);
    auto find_probe = [&](HANDLE h) -> HMODULE {
        for (HMODULE m : AllModules(h)) {
            if (Text(e().GetModuleFileNameExA, h, m) == probe) {
                return m;
            }
        }
        return nullptr;
    };
    // The first handle read the modules before the load; it answers from that reading.
    EXPECT_EQ(find_probe(before), nullptr);
    EXPECT_EQ(AllModules(before).size(), count_before);
    const HMODULE m = find_probe(after);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Text(e().GetModuleBaseNameA, after, m), "libpsapi_test_probe.so");
    MODULEINFO info{};
    ASSERT_TRUE(e().GetModuleInformation(after, m, &info, sizeof info));
    EXPECT_EQ(info.lpBaseOfDll, m);
    const auto base = reinterpret_cast<std::uintptr_t>(m);
    EXPECT_EQ(base % static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), 0u);
    EXPECT_GE(info.SizeOfImage, 2u * ::sysconf(_SC_PAGESIZE));
    EXPECT_LT(info.SizeOfImage, 16u << 20);
    const auto entry = reinterpret_cast<std::uintptr_t>(info.EntryPoint);
    EXPECT_TRUE(entry == 0 || (entry >= base && entry < base + info.SizeOfImage)) << entry;

    // The base is the lowest address the maps text shows the library at file offset 0.
    std::ifstream maps("/proc/" + std::to_string(child.pid()) + "/maps");
    std::string line;
    std::uintptr_t lowest = UINTPTR_MAX;
    while (std::getline(maps, line)) {
        unsigned long long start = 0, offset = 0;
        char perms[5];
        if (line.size() > probe.size() && line.ends_with(probe) &&
            std::sscanf(line.c_str(), "%llx-%*[0-9a-f] %4s %llx", &start, perms, &offset) == 3 &&
            offset == 0) {
            lowest = std::min<std::uintptr_t>(lowest, start);
        }
    }
    EXPECT_EQ(base, lowest);
    EXPECT_TRUE(e().CloseHandle(before));
    EXPECT_TRUE(e().CloseHandle(after));
}

TEST_F(Live, BinaryQueryAndMapsTextGiveTheSameModules) {
    psapi_test::Child child;
    ASSERT_EQ(child.Send(std::string("load ") + PSAPI_TEST_PROBE), "ok");
    for (pid_t pid : {child.pid(), ::getpid()}) {
        psapi::UniqueFd root = psapi::OpenAt(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY);
        psapi::ProcessFds fds;
        ASSERT_EQ(psapi::OpenProcessDir(root.get(), static_cast<DWORD>(pid), true, fds),
                  psapi::OpenStatus::kOk);
        const auto any = psapi::ReadModules(fds.dir.get(), fds.maps.get());
        const auto text =
            psapi::ReadModules(fds.dir.get(), fds.maps.get(), psapi::MapsSource::kTextOnly);
        ASSERT_TRUE(any && text);
        ASSERT_EQ(any->size(), text->size());
        for (std::size_t i = 0; i < any->size(); ++i) {
            EXPECT_EQ((*any)[i].path, (*text)[i].path);
            EXPECT_EQ((*any)[i].base, (*text)[i].base) << (*any)[i].path;
            EXPECT_EQ((*any)[i].end, (*text)[i].end) << (*any)[i].path;
        }
    }
}

// The kernel appends " (deleted)" to an unlinked file's path, so a live file named "x (deleted)"
// reads like a deleted "x". Children run a copy of the test child and load a copy of the probe
// library under such names; the entries must show a deleted file, and only a deleted one, with
// the suffix, by both ways of reading the maps.
TEST_F(Live, ALiveFileNamedDeletedIsToldFromADeletedOne) {
    const struct {
        const char* what;
        const char* image;
        const char* library;
        bool unlink;    // both files, once running and loaded
        bool impostor;  // then another file at each literal "NAME (deleted)"
        const char* image_shown;
        const char* library_shown;
    } cases[] = {
        {"live, named (deleted)", "x (deleted)", "libx.so (deleted)", false, false,
         "x\\040(deleted)", "libx.so\\040(deleted)"},
        {"unlinked", "y", "liby.so", true, false, "y (deleted)", "liby.so (deleted)"},
        {"unlinked, another file at the suffixed name", "z", "libz.so", true, true, "z (deleted)",
         "libz.so (deleted)"},
        {"named (deleted), then unlinked", "w (deleted)", "libw.so (deleted)", true, false,
         "w (deleted) (deleted)", "libw.so (deleted) (deleted)"},
    };
    corvane::testing::TempFolder dir;
    const std::string folder = RealPath(dir.path().c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = folder + "/" + c.image;
        const std::string library = folder + "/" + c.library;
        std::filesystem::copy_file(PSAPI_TEST_CHILD, image);
        std::filesystem::copy_file(PSAPI_TEST_PROBE, library);
        std::filesystem::permissions(image, std::filesystem::perms::owner_all);
        psapi_test::Child child(image);
        ASSERT_EQ(child.Send("load " + library), "ok");
        if (c.unlink) {
            std::filesystem::remove(image);
            std::filesystem::remove(library);
        }
        if (c.impostor) {
            std::filesystem::copy_file(PSAPI_TEST_CHILD, image + " (deleted)");
            std::filesystem::copy_file(PSAPI_TEST_PROBE, library + " (deleted)");
        }
        const std::string image_shown = folder + "/" + c.image_shown;
        const std::string library_shown = folder + "/" + c.library_shown;

        HANDLE h = e().OpenProcess(kAccess, 0, static_cast<DWORD>(child.pid()));
        ASSERT_NE(h, nullptr);
        const auto modules = AllModules(h);
        ASSERT_FALSE(modules.empty());
        EXPECT_EQ(Text(e().GetModuleFileNameExA, h, modules[0]), image_shown);
        EXPECT_EQ(Text(e().GetModuleBaseNameA, h, nullptr), c.image_shown);
        bool library_seen = false;
        for (HMODULE m : modules) {
            library_seen = library_seen || Text(e().GetModuleFileNameExA, h, m) == library_shown;
        }
        EXPECT_TRUE(library_seen) << library_shown;
        EXPECT_TRUE(e().CloseHandle(h));

        // The maps text (names escaped by the kernel) and the binary query agree.
        psapi::UniqueFd root = psapi::OpenAt(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY);
        psapi::ProcessFds fds;
        ASSERT_EQ(psapi::OpenProcessDir(root.get(), static_cast<DWORD>(child.pid()), true, fds),
                  psapi::OpenStatus::kOk);
        for (const auto source : {psapi::MapsSource::kAny, psapi::MapsSource::kTextOnly}) {
            const auto records = psapi::ReadModules(fds.dir.get(), fds.maps.get(), source);
            ASSERT_TRUE(records && !records->empty());
            std::string scratch;
            EXPECT_EQ(psapi::ShownPath(records->front(), scratch), image_shown);
        }
        for (const char* name : {c.image, c.library}) {
            std::filesystem::remove(folder + "/" + name);
            std::filesystem::remove(folder + "/" + name + " (deleted)");
        }
    }
}

// Every process of the system, read both ways: the few queries of the process list (with the
// image ends completed afterwards) and the walk over every file-backed mapping.
TEST_F(Live, FewQueriesAndTheFullWalkGiveTheSameModules) {
    psapi_test::Child child;
    ASSERT_EQ(child.Send(std::string("load ") + PSAPI_TEST_PROBE), "ok");
    psapi::UniqueFd root = psapi::OpenAt(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY);
    auto ids = AllProcessIds();
    ids.insert(ids.begin(), static_cast<DWORD>(child.pid()));
    int fast = 0;
    for (const DWORD pid : ids) {
        psapi::ProcessFds fds;
        if (psapi::OpenProcessDir(root.get(), pid, true, fds) != psapi::OpenStatus::kOk) {
            continue;  // ended meanwhile, or refused
        }
        // Another process may load or unload an image between two readings: read again.
        bool same = false;
        std::string diff;
        for (int attempt = 0; attempt < 3 && !same; ++attempt) {
            bool complete = true;
            auto few =
                psapi::ReadModuleBases(fds.dir.get(), fds.maps.get(), std::nullopt, complete);
            for (std::size_t i = 0; few && !complete && i < few->size(); ++i) {
                if (!psapi::CompleteModuleEnd(fds.maps.get(), (*few)[i]) ||
                    (i > 0 &&
                     !psapi::NameModule(fds.dir.get(), fds.maps.get(), false, (*few)[i]))) {
                    few.reset();
                }
            }
            const auto all = psapi::ReadModules(fds.dir.get(), fds.maps.get());
            fast += !complete && pid == static_cast<DWORD>(child.pid()) ? 1 : 0;
            same = few.has_value() == all.has_value();
            diff = "presence";
            if (few && all) {
                same = few->size() == all->size();
                diff = "count";
                for (std::size_t i = 0; same && i < few->size(); ++i) {
                    const auto& a = (*few)[i];
                    const auto& b = (*all)[i];
                    same = a.base == b.base && a.end == b.end &&
                           a.base_mapping_end == b.base_mapping_end &&
                           a.base_is_offset0 == b.base_is_offset0 && a.inode == b.inode &&
                           a.dev_major == b.dev_major && a.dev_minor == b.dev_minor &&
                           a.path == b.path && a.live_deleted_suffix == b.live_deleted_suffix;
                    diff = b.path;
                }
            }
        }
        // The suite judges the process it started; another one may keep changing (one that
        // execs over and over, as a suite running beside this one starts), and the exactness
        // suite compares the others only between two equal readings.
        if (pid == static_cast<DWORD>(child.pid())) {
            EXPECT_TRUE(same) << "pid " << pid << ": " << diff;
        }
    }
    EXPECT_GT(fast, 0) << "the child's ordinary layout takes the few queries";
}

// The entry points read from the images' headers in memory equal those read from the files.
TEST_F(Live, EntryPointsFromMemoryMatchTheFiles) {
    psapi_test::Child child;
    ASSERT_EQ(child.Send(std::string("load ") + PSAPI_TEST_PROBE), "ok");
    psapi::UniqueFd root = psapi::OpenAt(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY);
    if (!psapi::ProcRootIsOurs(root.get())) {
        GTEST_SKIP() << "/proc is not this process's";
    }
    int from_memory = 0;
    for (const pid_t pid : {child.pid(), ::getpid()}) {
        psapi::ProcessFds fds;
        ASSERT_EQ(psapi::OpenProcessDir(root.get(), static_cast<DWORD>(pid), true, fds),
                  psapi::OpenStatus::kOk);
        const auto modules = psapi::ReadModules(fds.dir.get(), fds.maps.get());
        ASSERT_TRUE(modules && !modules->empty());
        std::vector<const psapi::ModuleRecord*> records;
        for (const auto& m : *modules) {
            records.push_back(&m);
        }
        const auto entries =
            psapi::ReadEntriesFromMemory(fds.dir.get(), static_cast<DWORD>(pid), records);
        ASSERT_EQ(entries.size(), modules->size());
        for (std::size_t i = 0; i < modules->size(); ++i) {
            const auto& m = (*modules)[i];
            if (entries[i]) {
                ++from_memory;
                EXPECT_EQ(elf::EntryWithinImage(*entries[i], m.base, m.end),
                          psapi::ReadModuleEntry(fds.dir.get(), m))
                    << m.path;
            }
        }
        // The executable has an entry point, read from memory too.
        EXPECT_TRUE(entries[0] && *entries[0] != 0) << (*modules)[0].path;
    }
    EXPECT_GT(from_memory, 0);
}

// Telling a process from a thread by pidfd gives what status gives.
TEST_F(Live, PidfdAndStatusTellThreadsAlike) {
    psapi::UniqueFd root = psapi::OpenAt(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY);
    if (!psapi::ProcRootIsOurs(root.get())) {
        GTEST_SKIP() << "/proc is not this process's";
    }
    DWORD gone;
    {
        psapi_test::Child ended;
        gone = static_cast<DWORD>(ended.pid());
        ended.EndAndReap();
    }
    psapi_test::Child zombie;
    zombie.EndWithoutReaping();
    DWORD thread_id = 0;
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(m);
        thread_id = static_cast<DWORD>(::gettid());
        cv.notify_all();
        cv.wait(lock, [&] { return stop; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return thread_id != 0; });
    }
    for (const DWORD pid : {static_cast<DWORD>(::getpid()), thread_id, gone,
                            static_cast<DWORD>(zombie.pid()), DWORD{1}, DWORD{2}}) {
        psapi::ProcessFds a, b;
        const auto by_status =
            psapi::OpenProcessDir(root.get(), pid, true, a, psapi::ThreadCheck::kStatus);
        const auto by_pidfd =
            psapi::OpenProcessDir(root.get(), pid, true, b, psapi::ThreadCheck::kPidfd);
        EXPECT_EQ(by_status, by_pidfd) << pid;
    }
    psapi::ProcessFds thread_fds;
    EXPECT_EQ(
        psapi::OpenProcessDir(root.get(), thread_id, true, thread_fds, psapi::ThreadCheck::kPidfd),
        psapi::OpenStatus::kNoProcess);
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    cv.notify_all();
    worker.join();
}

TEST_F(Live, UserTimeGrowsAfterBurningCpu) {
    psapi_test::Child child;
    HANDLE h = e().OpenProcess(kAccess, 0, static_cast<DWORD>(child.pid()));
    ASSERT_NE(h, nullptr);
    FILETIME creation, exit, kernel, user_before, user_after;
    ASSERT_TRUE(e().GetProcessTimes(h, &creation, &exit, &kernel, &user_before));
    ASSERT_EQ(child.Send("burn 300"), "ok");
    ASSERT_TRUE(e().GetProcessTimes(h, &creation, &exit, &kernel, &user_after));
    const auto before =
        (std::uint64_t{user_before.dwHighDateTime} << 32) | user_before.dwLowDateTime;
    const auto after = (std::uint64_t{user_after.dwHighDateTime} << 32) | user_after.dwLowDateTime;
    // 300 ms of CPU is 3,000,000 units; allow for tick granularity and time spent in the kernel.
    EXPECT_GE(after - before, 1'500'000u);
    EXPECT_EQ(exit.dwLowDateTime | exit.dwHighDateTime, 0u);

    // Created within the last minute: a point in time since 1601, close to now.
    const std::uint64_t now =
        static_cast<std::uint64_t>(::time(nullptr)) * 10'000'000ull + 116'444'736'000'000'000ull;
    const auto created = (std::uint64_t{creation.dwHighDateTime} << 32) | creation.dwLowDateTime;
    EXPECT_LT(created, now + 20'000'000);  // btime is whole seconds
    EXPECT_GT(created, now - 600'000'000);
    SYSTEMTIME st{};
    ASSERT_TRUE(e().FileTimeToSystemTime(&creation, &st));
    EXPECT_GE(st.wYear, 2024);
    EXPECT_TRUE(e().CloseHandle(h));
}

TEST_F(Live, WorkingSetGrowsAfterTouchingMemory) {
    psapi_test::Child child;
    HANDLE h = e().OpenProcess(kAccess, 0, static_cast<DWORD>(child.pid()));
    ASSERT_NE(h, nullptr);
    PROCESS_MEMORY_COUNTERS before{}, after{};
    ASSERT_TRUE(e().GetProcessMemoryInfo(h, &before, sizeof before));
    ASSERT_EQ(child.Send("touch 64"), "ok");
    ASSERT_TRUE(e().GetProcessMemoryInfo(h, &after, sizeof after));
    EXPECT_EQ(after.cb, sizeof after);
    EXPECT_GE(after.WorkingSetSize, before.WorkingSetSize + (60u << 20));
    EXPECT_GE(after.PeakWorkingSetSize, after.WorkingSetSize);
    EXPECT_GE(after.PagefileUsage, before.PagefileUsage + (60u << 20));
    EXPECT_GE(after.PeakPagefileUsage, after.PagefileUsage);
    EXPECT_GT(after.PageFaultCount, before.PageFaultCount + 10'000);  // 64 MiB of 4 KiB pages
    EXPECT_EQ(after.QuotaPagedPoolUsage, 0u);
    EXPECT_EQ(after.QuotaPeakNonPagedPoolUsage, 0u);
    EXPECT_TRUE(e().CloseHandle(h));
}

TEST_F(Live, HandlesAreSmallValuesAndCloseOnce) {
    psapi_test::Child child;
    const DWORD pid = static_cast<DWORD>(child.pid());
    HANDLE a = e().OpenProcess(kAccess, 0, pid);
    HANDLE b = e().OpenProcess(kAccess, 0, pid);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    for (HANDLE h : {a, b}) {
        const auto value = reinterpret_cast<std::uintptr_t>(h);
        EXPECT_EQ(value % 4, 0u);
        EXPECT_LE(value, UINT32_MAX);
    }
    EXPECT_TRUE(e().CloseHandle(a));
    EXPECT_FALSE(e().CloseHandle(a));
    EXPECT_FALSE(e().CloseHandle(nullptr));
    EXPECT_FALSE(e().CloseHandle(reinterpret_cast<HANDLE>(0x7777)));
    EXPECT_FALSE(e().CloseHandle(reinterpret_cast<HANDLE>(0x40000)));
    // A closed handle answers nothing.
    FILETIME t[4];
    EXPECT_FALSE(e().GetProcessTimes(a, &t[0], &t[1], &t[2], &t[3]));
    EXPECT_TRUE(e().CloseHandle(b));
}

TEST_F(Live, AccessRightsDecideWhatAHandleMayRead) {
    psapi_test::Child child;
    const DWORD pid = static_cast<DWORD>(child.pid());
    EXPECT_EQ(e().OpenProcess(0x0001 /* terminate */, 0, pid), nullptr);
    EXPECT_EQ(e().OpenProcess(0, 0, pid), nullptr);
    HANDLE limited = e().OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, pid);
    ASSERT_NE(limited, nullptr);
    FILETIME t[4];
    EXPECT_TRUE(e().GetProcessTimes(limited, &t[0], &t[1], &t[2], &t[3]));
    HMODULE m[4];
    DWORD needed;
    EXPECT_FALSE(e().EnumProcessModules(limited, m, sizeof m, &needed));
    PROCESS_MEMORY_COUNTERS pmc;
    EXPECT_FALSE(e().GetProcessMemoryInfo(limited, &pmc, sizeof pmc));
    EXPECT_TRUE(e().CloseHandle(limited));
}

TEST_F(Live, MissingProcessesKernelThreadsAndZombies) {
    EXPECT_EQ(e().OpenProcess(kAccess, 0, 0), nullptr);
    EXPECT_EQ(e().OpenProcess(kAccess, 0, UINT32_MAX), nullptr);

    // A pid that named a process until it was reaped.
    DWORD gone;
    {
        psapi_test::Child child;
        gone = static_cast<DWORD>(child.pid());
        child.EndAndReap();
    }
    EXPECT_EQ(e().OpenProcess(kAccess, 0, gone), nullptr);

    // A zombie: opens, has times, but no modules.
    psapi_test::Child zombie;
    zombie.EndWithoutReaping();
    HANDLE z = e().OpenProcess(kAccess, 0, static_cast<DWORD>(zombie.pid()));
    ASSERT_NE(z, nullptr);
    FILETIME t[4];
    EXPECT_TRUE(e().GetProcessTimes(z, &t[0], &t[1], &t[2], &t[3]));
    HMODULE m[4];
    DWORD needed = 0;
    EXPECT_FALSE(e().EnumProcessModules(z, m, sizeof m, &needed));
    char name[260] = "untouched";
    EXPECT_EQ(e().GetModuleBaseNameA(z, nullptr, name, sizeof name), 0u);
    EXPECT_STREQ(name, "untouched");
    EXPECT_TRUE(e().CloseHandle(z));

    // A kernel thread, when this system shows one: no memory map, no executable.
    std::ifstream comm("/proc/2/comm");
    std::string kthread;
    if (std::getline(comm, kthread) && kthread == "kthreadd") {
        HANDLE k = e().OpenProcess(kAccess, 0, 2);
        if (k != nullptr) {
            EXPECT_FALSE(e().EnumProcessModules(k, m, sizeof m, &needed));
            EXPECT_TRUE(e().GetProcessTimes(k, &t[0], &t[1], &t[2], &t[3]));
            EXPECT_TRUE(e().CloseHandle(k));
        }
    }
}

// The pids whose stat flags (9) hold PF_KTHREAD, read here without the library's readers.
std::vector<DWORD> KernelThreadsNow() {
    std::vector<DWORD> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line, '\0') || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string field;
        for (int number = 3; number <= 9 && fields >> field; ++number) {
        }
        if ((std::stoull(field) & 0x00200000) != 0) {
            found.push_back(static_cast<DWORD>(std::stoul(name)));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// What is wrong with the listing against the kernel threads seen before and after it (a
// kernel thread keeps its flag for life); empty when nothing is.
std::string KernelThreadsListed(const std::vector<DWORD>& listed) {
    const std::vector<DWORD> before = KernelThreadsNow();
    std::vector<DWORD> ids = listed;
    std::sort(ids.begin(), ids.end());
    const std::vector<DWORD> after = KernelThreadsNow();
    std::ostringstream problems;
    for (const DWORD pid : before) {
        const bool listed_now = std::binary_search(ids.begin(), ids.end(), pid);
        if (pid != 2 && listed_now && std::binary_search(after.begin(), after.end(), pid)) {
            problems << "kernel thread " << pid << " listed; ";
        }
        if (pid == 2 && !listed_now) {
            problems << "kthreadd not listed; ";
        }
    }
    if (!std::binary_search(ids.begin(), ids.end(), static_cast<DWORD>(::getpid()))) {
        problems << "this process not listed; ";
    }
    return problems.str();
}

TEST_F(Live, KernelThreadsAreLeftOutAndKthreaddStandsForThem) {
    if (!psapi::ProcRootIsOurs(psapi::OpenAt(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY).get())) {
        GTEST_SKIP() << "/proc is not this process's";
    }
    EXPECT_EQ(KernelThreadsListed(AllProcessIds()), "");
    if (::geteuid() != 0) {
        return;
    }
    // Unprivileged, the exe links of kernel threads are refused rather than missing.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        ::_exit(KernelThreadsListed(AllProcessIds()).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a wrong listing; 2: could not drop privileges";
}

TEST_F(Live, ProcessThatEndsBetweenTwoCalls) {
    HANDLE h;
    HMODULE modules[64];
    DWORD needed = 0;
    {
        psapi_test::Child child;
        h = e().OpenProcess(kAccess, 0, static_cast<DWORD>(child.pid()));
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(e().EnumProcessModules(h, modules, sizeof modules, &needed));
        child.EndAndReap();
    }
    // The pinned directory now answers for no process, whatever reuses the pid.
    FILETIME t[4];
    EXPECT_FALSE(e().GetProcessTimes(h, &t[0], &t[1], &t[2], &t[3]));
    PROCESS_MEMORY_COUNTERS pmc;
    EXPECT_FALSE(e().GetProcessMemoryInfo(h, &pmc, sizeof pmc));
    // The module list read before the end is still the handle's answer.
    EXPECT_EQ(Text(e().GetModuleBaseNameA, h, modules[0]), "psapi_test_child");
    EXPECT_TRUE(e().CloseHandle(h));

    // A handle opened on a process that ends before its modules are read.
    psapi_test::Child child;
    HANDLE late = e().OpenProcess(kAccess, 0, static_cast<DWORD>(child.pid()));
    ASSERT_NE(late, nullptr);
    child.EndAndReap();
    EXPECT_FALSE(e().EnumProcessModules(late, modules, sizeof modules, &needed));
    EXPECT_TRUE(e().CloseHandle(late));
}

TEST_F(Live, ProcessOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        // Unprivileged: init belongs to root, so its memory map is closed to us.
        if (::access("/proc/1/maps", R_OK) == 0 && std::ifstream("/proc/1/maps").peek() != EOF) {
            GTEST_SKIP() << "pid 1 is readable here";
        }
        EXPECT_EQ(e().OpenProcess(kAccess, 0, 1), nullptr);
        return;
    }
    // As root: a forked child drops to an unprivileged user and asks for this process.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        HANDLE h = e().OpenProcess(kAccess, 0, static_cast<DWORD>(parent));
        ::_exit(h == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the open was granted; 2: could not drop privileges";
}

TEST_F(Live, NullPointersAndSmallBuffersFailCleanly) {
    psapi_test::Child child;
    HANDLE h = e().OpenProcess(kAccess, 0, static_cast<DWORD>(child.pid()));
    ASSERT_NE(h, nullptr);
    DWORD needed = 12345;
    DWORD ids[4];
    HMODULE modules[4];
    LPVOID drivers[4];
    FILETIME t[4];
    MODULEINFO info{};
    PROCESS_MEMORY_COUNTERS pmc{};
    SYSTEMTIME st{};

    EXPECT_FALSE(e().EnumProcesses(ids, sizeof ids, nullptr));
    EXPECT_FALSE(e().EnumProcesses(nullptr, sizeof ids, &needed));
    ASSERT_TRUE(e().EnumProcesses(ids, 3, &needed));  // room for no id
    EXPECT_EQ(needed, 0u);
    EXPECT_FALSE(e().EnumProcessModules(h, modules, sizeof modules, nullptr));
    EXPECT_FALSE(e().EnumProcessModules(h, nullptr, sizeof modules, &needed));
    EXPECT_FALSE(e().EnumProcessModules(nullptr, modules, sizeof modules, &needed));
    ASSERT_TRUE(e().EnumProcessModules(h, nullptr, 0, &needed));  // a size query
    EXPECT_GT(needed, 0u);
    EXPECT_EQ(needed % sizeof(HMODULE), 0u);
    EXPECT_FALSE(e().EnumDeviceDrivers(drivers, sizeof drivers, nullptr));
    EXPECT_FALSE(e().EnumDeviceDrivers(nullptr, sizeof drivers, &needed));
    ASSERT_TRUE(e().EnumDeviceDrivers(drivers, 7, &needed));
    EXPECT_GE(needed, sizeof(LPVOID));

    char text[16] = "untouched";
    EXPECT_EQ(e().GetModuleBaseNameA(h, nullptr, nullptr, 260), 0u);
    EXPECT_EQ(e().GetModuleBaseNameA(h, nullptr, text, 0), 0u);
    EXPECT_EQ(e().GetModuleFileNameExA(h, reinterpret_cast<HMODULE>(0x1000), text, 16), 0u);
    EXPECT_EQ(e().GetDeviceDriverBaseNameA(nullptr, text, 16), 0u);
    EXPECT_EQ(e().GetDeviceDriverFileNameA(drivers[0], nullptr, 16), 0u);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(e().GetModuleFileNameExA(h, nullptr, text, 5), 4u);  // truncated, terminated
    EXPECT_EQ(std::strlen(text), 4u);

    EXPECT_FALSE(e().GetModuleInformation(h, nullptr, nullptr, sizeof info));
    EXPECT_FALSE(e().GetModuleInformation(h, nullptr, &info, 12));  // the 32-bit record's size
    EXPECT_FALSE(e().GetProcessMemoryInfo(h, nullptr, sizeof pmc));
    EXPECT_FALSE(e().GetProcessMemoryInfo(h, &pmc, 40));  // the 32-bit record's size
    EXPECT_EQ(pmc.cb, 0u);
    EXPECT_FALSE(e().GetProcessTimes(h, nullptr, &t[1], &t[2], &t[3]));
    EXPECT_FALSE(e().GetProcessTimes(h, &t[0], &t[1], &t[2], nullptr));
    EXPECT_FALSE(e().FileTimeToSystemTime(nullptr, &st));
    EXPECT_FALSE(e().FileTimeToSystemTime(&t[0], nullptr));
    const FILETIME top{0, 0x80000000u};
    EXPECT_FALSE(e().FileTimeToSystemTime(&top, &st));
    EXPECT_TRUE(e().CloseHandle(h));
}

TEST_F(Live, DriversStartWithTheKernelImage) {
    std::vector<LPVOID> drivers(1);
    DWORD needed = 0;
    ASSERT_TRUE(e().EnumDeviceDrivers(drivers.data(), sizeof(LPVOID), &needed));
    drivers.resize(needed / sizeof(LPVOID));
    ASSERT_TRUE(e().EnumDeviceDrivers(drivers.data(), needed, &needed));
    ASSERT_FALSE(drivers.empty());
    std::ifstream kallsyms("/proc/kallsyms");
    std::string address, type, symbol;
    std::uintptr_t text = 0;
    while (kallsyms >> address >> type >> symbol) {
        if (symbol == "_text") {
            text = std::stoull(address, nullptr, 16);
            break;
        }
        std::getline(kallsyms, symbol);
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(drivers[0]), text);
    if (text != 0) {
        char name[260];
        EXPECT_EQ(e().GetDeviceDriverBaseNameA(drivers[0], name, sizeof name), 7u);
        EXPECT_STREQ(name, "vmlinux");
    }
}

TEST_F(Live, NoDescriptorLeaksOverTenThousandCycles) {
    const auto ids = AllProcessIds();
    ASSERT_FALSE(ids.empty());
    const int before = psapi_test::OpenFdCount();
    int opened = 0;
    for (int i = 0; i < 10'000; ++i) {
        const DWORD pid = ids[static_cast<std::size_t>(i) % ids.size()];
        HANDLE h = e().OpenProcess(kAccess, 0, pid);
        if (h == nullptr) {
            continue;  // ended meanwhile, or refused
        }
        ++opened;
        HMODULE modules[8];
        DWORD needed = 0;
        if (e().EnumProcessModules(h, modules, sizeof modules, &needed) && needed > 0) {
            char name[260];
            MODULEINFO info;
            e().GetModuleBaseNameA(h, modules[0], name, sizeof name);
            e().GetModuleInformation(h, modules[0], &info, sizeof info);
        }
        FILETIME t[4];
        PROCESS_MEMORY_COUNTERS pmc;
        e().GetProcessTimes(h, &t[0], &t[1], &t[2], &t[3]);
        e().GetProcessMemoryInfo(h, &pmc, sizeof pmc);
        ASSERT_TRUE(e().CloseHandle(h));
    }
    EXPECT_GT(opened, 0);
    EXPECT_EQ(psapi_test::OpenFdCount(), before);
}

// Uses up every descriptor but `left` for its life: the soft limit is lowered to a little
// above the highest descriptor open now, and what is free below it is filled with copies of
// standard input. The limit and the descriptors are given back at the end.
class FewDescriptors {
  public:
    explicit FewDescriptors(int left) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 2;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        rlimit low = saved_;
        low.rlim_cur = static_cast<rlim_t>(highest) + 8;
        ::setrlimit(RLIMIT_NOFILE, &low);
        fds_.reserve(static_cast<std::size_t>(highest) + 8);
        for (int fd; (fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;) {
            fds_.push_back(fd);
        }
        for (int i = 0; i < left && !fds_.empty(); ++i) {
            ::close(fds_.back());
            fds_.pop_back();
        }
    }
    ~FewDescriptors() {
        for (const int fd : fds_) {
            ::close(fd);
        }
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    FewDescriptors(const FewDescriptors&) = delete;
    FewDescriptors& operator=(const FewDescriptors&) = delete;

  private:
    rlimit saved_{};
    std::vector<int> fds_;
};

TEST_F(Live, FailuresSetTheLastErrorThatTellsThemApart) {
    psapi_test::Child child;
    const DWORD pid = static_cast<DWORD>(child.pid());
    HANDLE h = e().OpenProcess(kAccess, 0, pid);
    ASSERT_NE(h, nullptr);
    HANDLE limited = e().OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, pid);
    ASSERT_NE(limited, nullptr);
    const auto unknown = reinterpret_cast<HANDLE>(0x7777);
    FILETIME t[4];
    HMODULE m[4];
    DWORD needed = 0;
    PROCESS_MEMORY_COUNTERS pmc;
    char text[16];
    const struct {
        const char* what;
        std::function<bool()> fails;
        DWORD error;
    } cases[] = {
        {"no such process", [&] { return !e().OpenProcess(kAccess, 0, UINT32_MAX); },
         ERROR_INVALID_PARAMETER},
        {"a right never granted", [&] { return !e().OpenProcess(0x0001, 0, pid); },
         ERROR_INVALID_PARAMETER},
        {"times of an unknown handle",
         [&] { return !e().GetProcessTimes(unknown, &t[0], &t[1], &t[2], &t[3]); },
         ERROR_INVALID_HANDLE},
        {"closing an unknown handle", [&] { return !e().CloseHandle(unknown); },
         ERROR_INVALID_HANDLE},
        {"modules without the right to read memory",
         [&] { return !e().EnumProcessModules(limited, m, sizeof m, &needed); },
         ERROR_ACCESS_DENIED},
        {"counters without the right to read memory",
         [&] { return !e().GetProcessMemoryInfo(limited, &pmc, sizeof pmc); }, ERROR_ACCESS_DENIED},
        {"a null pointer", [&] { return !e().EnumProcessModules(h, m, sizeof m, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"a module the process does not have",
         [&] {
             return e().GetModuleBaseNameA(h, reinterpret_cast<HMODULE>(0x1000), text,
                                           sizeof text) == 0;
         },
         ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e().SetLastError(0);
        ASSERT_TRUE(c.fails());
        EXPECT_EQ(e().GetLastError(), c.error);
    }
    // A call that succeeds leaves the last error as it was.
    e().SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(e().GetProcessTimes(h, &t[0], &t[1], &t[2], &t[3]));
    EXPECT_EQ(e().GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(e().CloseHandle(limited));
    EXPECT_TRUE(e().CloseHandle(h));
}

TEST_F(Live, EntriesWithoutDescriptorsLeftSayTooManyOpenFiles) {
    psapi_test::Child child;
    const DWORD pid = static_cast<DWORD>(child.pid());
    HANDLE h = e().OpenProcess(kAccess, 0, pid);
    ASSERT_NE(h, nullptr);
    FILETIME t[4];
    ASSERT_TRUE(e().GetProcessTimes(h, &t[0], &t[1], &t[2], &t[3]));
    PROCESS_MEMORY_COUNTERS pmc;
    DWORD ids[16];
    LPVOID drivers[4];
    DWORD needed = 0;
    const auto lastErrorAfter = [&](bool succeeded) {
        return succeeded ? DWORD{0} : e().GetLastError();
    };
    for (const int left : {0, 1}) {
        SCOPED_TRACE(left);
        FewDescriptors few(left);
        // Pinning a process takes two descriptors: its folder and its memory map.
        e().SetLastError(0);
        EXPECT_EQ(lastErrorAfter(e().OpenProcess(kAccess, 0, pid) != nullptr),
                  ERROR_TOO_MANY_OPEN_FILES);
        if (left == 0) {
            // Each of these opens one file.
            EXPECT_EQ(lastErrorAfter(e().GetProcessTimes(h, &t[0], &t[1], &t[2], &t[3])),
                      ERROR_TOO_MANY_OPEN_FILES);
            EXPECT_EQ(lastErrorAfter(e().GetProcessMemoryInfo(h, &pmc, sizeof pmc)),
                      ERROR_TOO_MANY_OPEN_FILES);
            EXPECT_EQ(lastErrorAfter(e().EnumProcesses(ids, sizeof ids, &needed)),
                      ERROR_TOO_MANY_OPEN_FILES);
            EXPECT_EQ(lastErrorAfter(e().EnumDeviceDrivers(drivers, sizeof drivers, &needed)),
                      ERROR_TOO_MANY_OPEN_FILES);
        }
    }
    // With descriptors back, the same handle answers in full: no failure was kept as its answer.
    EXPECT_TRUE(e().GetProcessTimes(h, &t[0], &t[1], &t[2], &t[3]));
    EXPECT_TRUE(e().GetProcessMemoryInfo(h, &pmc, sizeof pmc));
    EXPECT_GT(pmc.WorkingSetSize, 0u);
    HMODULE modules[64];
    ASSERT_TRUE(e().EnumProcessModules(h, modules, sizeof modules, &needed));
    char name[260];
    EXPECT_EQ(Text(e().GetModuleFileNameExA, h, modules[0]), RealPath(PSAPI_TEST_CHILD));
    EXPECT_GT(e().GetModuleBaseNameA(h, modules[0], name, sizeof name), 0u);
    HANDLE again = e().OpenProcess(kAccess, 0, pid);
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(e().CloseHandle(again));
    EXPECT_TRUE(e().CloseHandle(h));
}

TEST_F(Live, EachThreadHasItsOwnLastError) {
    e().SetLastError(ERROR_ACCESS_DENIED);
    DWORD seen = 1;
    std::thread([&] {
        seen = e().GetLastError();
        e().SetLastError(ERROR_INVALID_HANDLE);
    }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(e().GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
