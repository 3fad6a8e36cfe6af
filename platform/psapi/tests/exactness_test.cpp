// The entries answer a module table from few queries: no names but those asked for, files known
// by device and inode, levels read when first asked. Here every such answer is held against the
// full walk of the maps text, cell for cell, for every process this test may read and for
// layouts chosen to mislead: a long executable path, a deleted or replaced executable, an image
// mapped below the executable, and a process that execs while it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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

// One row of a module table, as the entries give its cells.
struct Row {
    std::uint64_t handle = 0;
    std::string name;
    std::string path;
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    std::uint64_t entry = 0;
    bool operator==(const Row&) const = default;
};

std::string Describe(const std::vector<Row>& rows) {
    std::string out;
    char line[96];
    for (const Row& r : rows) {
        std::snprintf(
            line, sizeof line, "%llx %llx %llx %llx ", static_cast<unsigned long long>(r.handle),
            static_cast<unsigned long long>(r.base), static_cast<unsigned long long>(r.size),
            static_cast<unsigned long long>(r.entry));
        out += line + r.name + " " + r.path + "\n";
    }
    return out;
}

class Exactness : public psapi_test::LiveSuite {
  protected:
    // The table through the entries, as the library asks for it: the list, then for each
    // module its information, path and name. Nothing when any call fails (the process ended,
    // or may not be read).
    static std::optional<std::vector<Row>> FromEntries(DWORD pid) {
        HANDLE h = e().OpenProcess(kAccess, 0, pid);
        if (h == nullptr) {
            return std::nullopt;
        }
        std::optional<std::vector<Row>> rows;
        std::vector<HMODULE> modules(1024);
        DWORD needed = 0;
        const auto cb = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (e().EnumProcessModules(h, modules.data(), cb, &needed) && needed <= cb) {
            rows.emplace();
            for (std::size_t i = 0; rows && i < needed / sizeof(HMODULE); ++i) {
                MODULEINFO info{};
                char path[4096];
                char name[4096];
                if (!e().GetModuleInformation(h, modules[i], &info, sizeof info) ||
                    e().GetModuleFileNameExA(h, modules[i], path, sizeof path) == 0 ||
                    e().GetModuleBaseNameA(h, modules[i], name, sizeof name) == 0) {
                    rows.reset();
                    break;
                }
                rows->push_back(Row{reinterpret_cast<std::uintptr_t>(modules[i]), name, path,
                                    reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll),
                                    info.SizeOfImage,
                                    reinterpret_cast<std::uintptr_t>(info.EntryPoint)});
            }
        }
        EXPECT_TRUE(e().CloseHandle(h));
        return rows;
    }

    // The same table from the full walk of the maps text, with each entry point read from the
    // image's file.
    static std::optional<std::vector<Row>> FromWalk(int root, DWORD pid) {
        psapi::ProcessFds fds;
        if (psapi::OpenProcessDir(root, pid, true, fds) != psapi::OpenStatus::kOk) {
            return std::nullopt;
        }
        const auto modules =
            psapi::ReadModules(fds.dir.get(), fds.maps.get(), psapi::MapsSource::kTextOnly);
        if (!modules || modules->empty()) {
            return std::nullopt;
        }
        std::vector<Row> rows;
        for (const auto& m : *modules) {
            std::string scratch;
            const std::string path(psapi::ShownPath(m, scratch));
            const std::size_t slash = path.rfind('/');
            rows.push_back(Row{m.base, slash == std::string::npos ? path : path.substr(slash + 1),
                               path, m.base, std::min<std::uint64_t>(m.end - m.base, UINT32_MAX),
                               psapi::ReadModuleEntry(fds.dir.get(), m)});
        }
        return rows;
    }

    // Compares the two for one process: walk, entries, walk again. A process that changed its
    // mappings in between, or ended, is left out (false); a difference between two equal walks
    // is a failure.
    static bool Compare(int root, DWORD pid) {
        const auto before = FromWalk(root, pid);
        const auto fast = FromEntries(pid);
        const auto after = FromWalk(root, pid);
        if (!before || !after || *before != *after || !fast) {
            return false;
        }
        EXPECT_EQ(*fast, *before) << "pid " << pid << "\nentries:\n"
                                  << Describe(*fast) << "walk:\n"
                                  << Describe(*before);
        return true;
    }

    static psapi::UniqueFd Root() {
        return psapi::OpenAt(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY);
    }
};

TEST_F(Exactness, EveryReadableProcessMatchesTheFullWalk) {
    psapi_test::Child child;
    ASSERT_EQ(child.Send(std::string("load ") + PSAPI_TEST_PROBE), "ok");
    const psapi::UniqueFd root = Root();
    std::vector<DWORD> ids(8192);
    DWORD written = 0;
    ASSERT_TRUE(
        e().EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &written));
    ids.resize(written / sizeof(DWORD));
    int compared = 0;
    for (const DWORD pid : ids) {
        // A busy process may map or unmap between the readings: it has three tries.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (Compare(root.get(), pid)) {
                ++compared;
                break;
            }
        }
    }
    EXPECT_GT(compared, 0);
    EXPECT_TRUE(Compare(root.get(), static_cast<DWORD>(child.pid())));
}

// Copies of the test child where its executable is hard to name or to find.
TEST_F(Exactness, HostileExecutablesMatchTheFullWalk) {
    corvane::testing::TempFolder dir;
    const psapi::UniqueFd root = Root();
    const auto copy = [&](const std::string& relative) {
        const std::string path = dir.path() + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(PSAPI_TEST_CHILD, path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    // Longer than the 260-byte buffers of the platform, in folders of a legal length.
    const std::string long_path = copy(std::string(120, 'd') + "/" + std::string(120, 'e') + "/" +
                                       std::string(40, 'f') + "-child");
    ASSERT_GT(long_path.size(), 300u);

    struct Case {
        const char* what;
        std::string image;
        std::function<void(const std::string&)> after_start;
        std::string command;
    } cases[] = {
        {"long path", long_path, nullptr, ""},
        {"deleted", copy("deleted-child"), [](const std::string& p) { std::filesystem::remove(p); },
         ""},
        {"replaced", copy("replaced-child"),
         [](const std::string& p) {
             std::filesystem::copy_file(PSAPI_TEST_PROBE, p + ".new");
             std::filesystem::rename(p + ".new", p);
         },
         ""},
        {"image below the executable", copy("below-child"), nullptr,
         std::string("map-low ") + PSAPI_TEST_PROBE},
    };
    for (const Case& c : cases) {
        psapi_test::Child child(c.image);
        if (c.after_start) {
            c.after_start(c.image);
        }
        if (!c.command.empty()) {
            ASSERT_EQ(child.Send(c.command), "ok") << c.what;
        }
        const auto pid = static_cast<DWORD>(child.pid());
        bool compared = false;
        for (int attempt = 0; attempt < 3 && !compared; ++attempt) {
            compared = Compare(root.get(), pid);
        }
        EXPECT_TRUE(compared) << c.what;
        const auto rows = FromEntries(pid);
        ASSERT_TRUE(rows && !rows->empty()) << c.what;
        EXPECT_EQ(rows->front().path.starts_with(c.image), true)
            << c.what << ": " << rows->front().path;
        if (c.command.starts_with("map-low")) {
            // Module 0 is the executable, though another image lies below it.
            EXPECT_LT((*rows)[1].base, rows->front().base) << Describe(*rows);
        }
    }
}

// A child that runs its own image again and again: each call either fails cleanly or answers
// for one image whole, whose module 0 is that image.
TEST_F(Exactness, ProcessThatExecsWhileReadAnswersForOneImage) {
    char arg0[] = PSAPI_TEST_CHILD;
    char arg1[] = "--reexec";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, PSAPI_TEST_CHILD, nullptr, nullptr, argv, environ), 0);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{pid};
    // At least 300 reads, and on until one has answered: an image may be replaced faster than
    // a read completes many times running on a loaded machine.
    int answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 300 || (answered == 0 && std::chrono::steady_clock::now() < deadline);
         ++i) {
        const auto rows = FromEntries(static_cast<DWORD>(pid));
        if (!rows) {
            continue;
        }
        ++answered;
        ASSERT_FALSE(rows->empty());
        EXPECT_EQ(rows->front().name, "psapi_test_child") << Describe(*rows);
        for (const Row& r : *rows) {
            EXPECT_EQ(r.handle, r.base);
            EXPECT_GT(r.size, 0u);
            EXPECT_TRUE(r.entry == 0 || (r.entry >= r.base && r.entry < r.base + r.size))
                << Describe(*rows);
        }
    }
    EXPECT_GT(answered, 0);
}

}  // namespace
