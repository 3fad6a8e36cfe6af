// The readers and the entries over a fake /proc tree made in a temporary folder: what the
// live system cannot be made to show (loaded kernel modules, hidden addresses, a thread id,
// hostile names, a file of modules that vanishes).
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core.h"
#include "driver_reader.h"
#include "file_io.h"
#include "process_reader.h"
#include "temp_folder.h"
#include "test_support.h"

namespace {

constexpr std::uint64_t kBootSeconds = 1'700'000'000;
constexpr std::uint64_t kEpoch = 116'444'736'000'000'000ull;
const char* const kRelease = "6.1.0-test";

std::string StatLine(DWORD pid, const std::string& name, std::uint64_t utime = 15,
                     std::uint64_t stime = 16) {
    return std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 0 11 0 13 0 " +
           std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 0 1 0 23 100 5\n";
}

// A stat line with the parent (4) and the task flags (9) given.
std::string StatOf(DWORD pid, const std::string& name, DWORD ppid, std::uint64_t flags) {
    return std::to_string(pid) + " (" + name + ") S " + std::to_string(ppid) + " 0 0 0 -1 " +
           std::to_string(flags) + " 0 0 0 0 0 0 0 0 20 0 1 0 23 0 0\n";
}

std::string Status(DWORD tgid, const std::string& memory_lines) {
    return "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" + std::to_string(tgid) +
           "\nPid:\t" + std::to_string(tgid) + "\n" + memory_lines;
}

struct ElfFacts {
    std::uint64_t inode = 0;
    std::uint64_t entry = 0;  // e_entry of the file
};

// A fake /proc (root/), a module index (lib/modules/<release>/), /boot, and a copy of a real
// PIE executable (bin/app) that the fake process maps.
class FakeTree : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string app = dir.path() + "/bin/app";
        std::filesystem::create_directories(dir.path() + "/bin");
        std::filesystem::copy_file(PSAPI_TEST_CHILD, app);
        struct stat st;
        ASSERT_EQ(::stat(app.c_str(), &st), 0);
        app_.inode = st.st_ino;
        Elf64_Ehdr header;
        std::ifstream(app, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
        app_.entry = header.e_entry;
        app_path_ = app;

        dir.Write("root/stat", "cpu  1 2 3 4\ncpu0 1 2 3 4\nintr 5\nbtime " +
                                   std::to_string(kBootSeconds) + "\nprocesses 9\n");
        // 100: an ordinary process mapping bin/app (over the file's whole length, so its entry
        // point lies inside) and a library whose path has a newline.
        const std::uint64_t code_end = 0x555500001000 + ((st.st_size + 0xfff) & ~0xfffull);
        image_end_ = code_end + 0x1000;
        char maps[2048];
        std::snprintf(maps, sizeof maps,
                      "555500000000-555500001000 r--p 00000000 fe:00 %llu  %s\n"
                      "555500001000-%llx r-xp 00001000 fe:00 %llu  %s\n"
                      "%llx-%llx rw-p 00005000 fe:00 %llu  %s\n"
                      "%llx-%llx rw-p 00000000 00:00 0    [heap]\n"
                      "7f0000000000-7f0000001000 r--p 00000000 fe:00 77  /lib/new\\012line.so\n"
                      "7f0000001000-7f0000002000 r-xp 00001000 fe:00 77  /lib/new\\012line.so\n",
                      static_cast<unsigned long long>(app_.inode), app.c_str(),
                      static_cast<unsigned long long>(code_end),
                      static_cast<unsigned long long>(app_.inode), app.c_str(),
                      static_cast<unsigned long long>(code_end),
                      static_cast<unsigned long long>(image_end_),
                      static_cast<unsigned long long>(app_.inode), app.c_str(),
                      static_cast<unsigned long long>(image_end_),
                      static_cast<unsigned long long>(image_end_ + 0x1000));
        // The library comes first in address order; the executable must still be module 0.
        dir.Write("root/100/maps", maps);
        dir.Write("root/100/stat", StatLine(100, "worker ) (job)"));
        dir.Write("root/100/status", Status(100,
                                            "VmHWM:\t 5000 kB\nVmRSS:\t 4000 kB\n"
                                            "RssAnon:\t 1500 kB\nVmSwap:\t 100 kB\n"));
        dir.Link("root/100/exe", app);
        dir.Link("root/100/root", "/");
        // 101: a thread of 100, reachable by its id but not listed as a process.
        dir.Write("root/101/stat", StatLine(101, "thread"));
        dir.Write("root/101/status", Status(100, ""));
        dir.Write("root/101/maps", "");
        // 102: a kernel thread: no memory map, no executable, no Vm lines.
        dir.Write("root/102/stat", StatLine(102, ":-) 1 2 3 4 5 6", 0, 7));
        dir.Write("root/102/status", Status(102, ""));
        dir.Write("root/102/maps", "");
        // 103: a process whose stat is cut short.
        dir.Write("root/103/stat", "103 (cut) S 1 1");
        dir.Write("root/103/status", Status(103, ""));
        dir.Write("root/103/maps", "");
        // Entries of /proc that are no processes.
        dir.Write("root/self/stat", "");
        dir.Write("root/0123/stat", "");
        dir.Write("root/0/stat", "");
        dir.Write("root/99999999999/stat", "");
        dir.Write("root/sys/x", "");

        dir.Write("root/kallsyms", "ffffffff81000000 T _stext\nffffffff81000000 T _text\n");
        dir.Write("root/modules",
                  "ext4 999424 1 - Live 0xffffffffc0a00000\n"
                  "snd_hda_intel 57344 3 snd, Live 0xffffffffc0b00000 (OE)\n"
                  "out_of_tree 16384 0 - Live 0xffffffffc0c00000 (O)\n");
        dir.Write(std::string("lib/modules/") + kRelease + "/modules.dep",
                  "kernel/fs/ext4/ext4.ko.zst: kernel/lib/crc16.ko.zst\n"
                  "kernel/sound/snd-hda-intel.ko.xz:\n");
        dir.Write(std::string("boot/vmlinuz-") + kRelease, "kernel image");

        sources.proc_root = dir.path() + "/root";
        sources.modules_root = dir.path() + "/lib/modules";
        sources.boot_dir = dir.path() + "/boot";
        sources.release = kRelease;
        root = psapi::OpenAt(AT_FDCWD, sources.proc_root.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(root);
    }
    void TearDown() override { psapi::core::UseSourcesForTesting("/proc", psapi::DriverSources{}); }

    corvane::testing::TempFolder dir;
    psapi::DriverSources sources;
    psapi::UniqueFd root;
    ElfFacts app_;
    std::uint64_t image_end_ = 0;
    std::string app_path_;
};

TEST_F(FakeTree, ListsOnlyProcessDirectories) {
    std::vector<DWORD> ids;
    ASSERT_TRUE(psapi::ListProcessIds(root.get(), ids));
    std::sort(ids.begin(), ids.end());
    // 101 is listed here because the fake tree, unlike the kernel, cannot hide a thread.
    EXPECT_EQ(ids, (std::vector<DWORD>{100, 101, 102, 103}));
}

TEST_F(FakeTree, OpenRefusesMissingProcessesAndThreads) {
    const struct {
        DWORD pid;
        psapi::OpenStatus status;
    } cases[] = {
        {100, psapi::OpenStatus::kOk},         {101, psapi::OpenStatus::kNoProcess},
        {102, psapi::OpenStatus::kOk},         {0, psapi::OpenStatus::kNoProcess},
        {4242, psapi::OpenStatus::kNoProcess}, {UINT32_MAX, psapi::OpenStatus::kNoProcess},
    };
    const int before = psapi_test::OpenFdCount();
    for (const auto& c : cases) {
        psapi::ProcessFds fds;
        EXPECT_EQ(psapi::OpenProcessDir(root.get(), c.pid, true, fds), c.status) << c.pid;
        EXPECT_EQ(static_cast<bool>(fds.dir), c.status == psapi::OpenStatus::kOk) << c.pid;
    }
    EXPECT_EQ(psapi_test::OpenFdCount(), before);
}

TEST_F(FakeTree, ModulesFromTheMapsTextExecutableFirst) {
    psapi::ProcessFds fds;
    ASSERT_EQ(psapi::OpenProcessDir(root.get(), 100, true, fds), psapi::OpenStatus::kOk);
    // A regular file has no PROCMAP_QUERY, so this also takes the fallback to the text.
    const auto modules = psapi::ReadModules(fds.dir.get(), fds.maps.get());
    ASSERT_TRUE(modules);
    ASSERT_EQ(modules->size(), 2u);
    EXPECT_EQ((*modules)[0].path, app_path_);
    EXPECT_EQ((*modules)[0].base, 0x555500000000u);
    EXPECT_EQ((*modules)[0].end, image_end_);
    EXPECT_EQ((*modules)[1].path, "/lib/new\nline.so");
    // The entry point is read from the file through the process's root.
    EXPECT_EQ(psapi::ReadModuleEntry(fds.dir.get(), (*modules)[0]), 0x555500000000u + app_.entry);
    // A file that is not there, or not the mapped one (other inode), gives 0.
    EXPECT_EQ(psapi::ReadModuleEntry(fds.dir.get(), (*modules)[1]), 0u);
    psapi::ModuleRecord other = (*modules)[0];
    other.inode += 1;
    EXPECT_EQ(psapi::ReadModuleEntry(fds.dir.get(), other), 0u);

    psapi::ProcessFds kthread;
    ASSERT_EQ(psapi::OpenProcessDir(root.get(), 102, true, kthread), psapi::OpenStatus::kOk);
    const auto none = psapi::ReadModules(kthread.dir.get(), kthread.maps.get());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(FakeTree, TimesAndMemoryCounters) {
    psapi::ProcessFds fds;
    ASSERT_EQ(psapi::OpenProcessDir(root.get(), 100, true, fds), psapi::OpenStatus::kOk);
    const auto boot = psapi::ReadBootTime(root.get());
    ASSERT_EQ(boot, kBootSeconds * 10'000'000 + kEpoch);
    const auto times = psapi::ReadProcessTimes(fds.dir.get(), *boot, 100);
    ASSERT_TRUE(times);
    EXPECT_EQ(times->user, 15u * 100'000);
    EXPECT_EQ(times->kernel, 16u * 100'000);
    EXPECT_EQ(times->creation, *boot + 23u * 100'000);

    const auto memory = psapi::ReadMemoryCounters(fds.dir.get());
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->page_faults, 24u);
    EXPECT_EQ(memory->working_set, 4000u * 1024);
    EXPECT_EQ(memory->peak_working_set, 5000u * 1024);
    EXPECT_EQ(memory->pagefile, 1600u * 1024);

    psapi::ProcessFds cut;
    ASSERT_EQ(psapi::OpenProcessDir(root.get(), 103, true, cut), psapi::OpenStatus::kOk);
    EXPECT_FALSE(psapi::ReadProcessTimes(cut.dir.get(), *boot, 100));
    EXPECT_FALSE(psapi::ReadMemoryCounters(cut.dir.get()));
}

// stat and status are read in one read where they fit: one that fills the buffer, or runs past
// it, must still be read to its end, whatever capacity an earlier read left.
TEST_F(FakeTree, RecordsReadWholeAroundTheFirstReadsSize) {
    std::string text;
    for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 40000u, 16384u, 100u}) {
        std::string expected(size, 'x');
        for (std::size_t i = 0; i < size; i += 97) {
            expected[i] = static_cast<char>('a' + i % 26);
        }
        dir.Write("record", expected);
        ASSERT_TRUE(psapi::ReadRecordAt(AT_FDCWD, (dir.path() + "/record").c_str(), text));
        EXPECT_EQ(text, expected) << size;
    }
    EXPECT_FALSE(psapi::ReadRecordAt(AT_FDCWD, (dir.path() + "/missing").c_str(), text));
    EXPECT_TRUE(text.empty());

    // A status whose counters lie past the first read's size (16 KiB at most).
    dir.Write("root/100/status", Status(100, std::string(20000, '\n') + "VmRSS:\t 4321 kB\n"));
    psapi::ProcessFds fds;
    ASSERT_EQ(psapi::OpenProcessDir(root.get(), 100, true, fds), psapi::OpenStatus::kOk);
    const auto memory = psapi::ReadMemoryCounters(fds.dir.get());
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->working_set, 4321u * 1024);
}

TEST_F(FakeTree, DriversKernelFirstThenModulesWithTheirFiles) {
    psapi::DriverReader reader(sources);
    const auto drivers = reader.Read();
    ASSERT_TRUE(drivers);
    ASSERT_EQ(drivers->size(), 4u);
    const std::string folder = sources.modules_root + "/" + kRelease + "/";
    EXPECT_EQ((*drivers)[0].name, "vmlinux");
    EXPECT_EQ((*drivers)[0].address, 0xffffffff81000000u);
    EXPECT_EQ((*drivers)[0].path, sources.boot_dir + "/vmlinuz-" + kRelease);
    EXPECT_EQ((*drivers)[1].name, "ext4");
    EXPECT_EQ((*drivers)[1].address, 0xffffffffc0a00000u);
    EXPECT_EQ((*drivers)[1].path, folder + "kernel/fs/ext4/ext4.ko.zst");
    EXPECT_EQ((*drivers)[2].path, folder + "kernel/sound/snd-hda-intel.ko.xz");
    EXPECT_EQ((*drivers)[3].name, "out_of_tree");
    EXPECT_EQ((*drivers)[3].path, "");
}

TEST_F(FakeTree, DriversWithoutLoadableModulesOrWithHiddenAddresses) {
    std::filesystem::remove(sources.proc_root + "/modules");
    std::filesystem::remove(sources.boot_dir + "/vmlinuz-" + kRelease);
    dir.Write("root/kallsyms", "0000000000000000 T _text\n");
    psapi::DriverReader reader(sources);
    auto drivers = reader.Read();
    ASSERT_TRUE(drivers);
    ASSERT_EQ(drivers->size(), 1u);
    EXPECT_EQ((*drivers)[0].address, 0u);
    EXPECT_EQ((*drivers)[0].path, "");

    // No kallsyms at all: the kernel is still listed, at 0.
    std::filesystem::remove(sources.proc_root + "/kallsyms");
    drivers = reader.Read();
    ASSERT_TRUE(drivers);
    EXPECT_EQ((*drivers)[0].address, 0u);

    // A modules file that exists but cannot be read fails the snapshot (unless we are root).
    if (::geteuid() != 0) {
        dir.Write("root/modules", "ext4 1 0 - Live 0x0\n");
        ::chmod((sources.proc_root + "/modules").c_str(), 0);
        EXPECT_FALSE(reader.Read());
    }
}

TEST_F(FakeTree, ModuleIndexIsReadAgainWhenItChanges) {
    psapi::DriverReader reader(sources);
    ASSERT_EQ((*reader.Read())[3].path, "");
    dir.Write(std::string("lib/modules/") + kRelease + "/modules.dep",
              "extra/out-of-tree.ko:\nkernel/fs/ext4/ext4.ko.zst:\n");
    const auto drivers = reader.Read();
    EXPECT_EQ((*drivers)[3].path, sources.modules_root + "/" + kRelease + "/extra/out-of-tree.ko");
}

// The entries themselves, pointed at the fake tree.
// Kernel threads (PF_KTHREAD, with kthreadd as their parent) leave the listing, kthreadd
// stays for them; a tree without kthreadd, as in a container, is listed as it is.
TEST_F(FakeTree, KernelThreadsLeaveTheListingAndKthreaddStandsForThem) {
    constexpr std::uint64_t kKthread = 0x00208040;  // PF_KTHREAD with other flags
    constexpr std::uint64_t kUser = 0x00400100;
    const std::vector<DWORD> container{100, 101, 102, 103};
    const std::vector<DWORD> host{1, 2, 5, 100, 101, 102, 103};
    const struct {
        const char* what;
        bool kthreadd;  // pid 2 is kthreadd (else, when `pid2_user`, a process)
        bool pid2_user;
        bool children_file;  // kthreadd's children file exists
        const char* children;
        std::vector<DWORD> listed;
    } cases[] = {
        {"container: no pid 2", false, false, false, "", container},
        {"container: pid 2 is a process", false, true, false, "", {2, 100, 101, 102, 103}},
        // 5 is a helper program that the kernel started: a child of kthreadd, yet a process.
        // 6 is a kernel thread that ended after the listing.
        {"host", true, false, true, "3 4 5 6 \n", host},
        {"host, kernel without children files", true, false, false, "", host},
        {"host, unreadable children file", true, false, true, "3 x\n", host},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.path() + "/root/1");
        for (const char* pid : {"2", "3", "4", "5", "6"}) {
            std::filesystem::remove_all(dir.path() + "/root/" + pid);
        }
        if (c.kthreadd) {
            dir.Write("root/1/stat", StatOf(1, "init", 0, kUser));
            dir.Write("root/2/stat", StatOf(2, "kthreadd", 0, kKthread));
            dir.Write("root/3/stat", StatOf(3, "rcu_gp", 2, kKthread));
            dir.Write("root/4/stat", StatOf(4, "kworker/0:0-events", 2, kKthread));
            dir.Write("root/5/stat", StatOf(5, "modprobe", 2, kUser));
            dir.Link("root/5/exe", app_path_);
            dir.Write("root/6/status", "");  // its stat is gone
        } else if (c.pid2_user) {
            dir.Write("root/2/stat", StatOf(2, "sh", 1, kUser));
        }
        if (c.children_file) {
            dir.Write("root/2/task/2/children", c.children);
        }
        ASSERT_TRUE(psapi::core::UseSourcesForTesting(sources.proc_root, sources)) << c.what;
        DWORD ids[32];
        DWORD needed = 0;
        ASSERT_TRUE(psapi::core::EnumProcesses(ids, sizeof ids, &needed)) << c.what;
        std::vector<DWORD> listed(ids, ids + needed / sizeof(DWORD));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

TEST_F(FakeTree, EntriesOverTheTree) {
    namespace core = psapi::core;
    ASSERT_TRUE(core::UseSourcesForTesting(sources.proc_root, sources));

    DWORD ids[2];
    DWORD needed = 0;
    ASSERT_TRUE(core::EnumProcesses(ids, sizeof ids, &needed));
    EXPECT_EQ(needed, sizeof ids);  // full: the caller would grow and retry

    EXPECT_EQ(core::OpenProcess(1040, 0, 101), nullptr);  // a thread id
    HANDLE h = core::OpenProcess(1040, 0, 100);
    ASSERT_NE(h, nullptr);
    HMODULE modules[1];
    ASSERT_TRUE(core::EnumProcessModules(h, modules, sizeof modules, &needed));
    EXPECT_EQ(needed, 2 * sizeof(HMODULE));
    char name[260];
    EXPECT_EQ(core::GetModuleBaseNameA(h, modules[0], name, sizeof name), 3u);
    EXPECT_STREQ(name, "app");
    HMODULE library = reinterpret_cast<HMODULE>(0x7f0000000000);
    ASSERT_GT(core::GetModuleFileNameExA(h, library, name, sizeof name), 0u);
    EXPECT_STREQ(name, "/lib/new\nline.so");
    MODULEINFO info{};
    ASSERT_TRUE(core::GetModuleInformation(h, nullptr, &info, sizeof info));
    EXPECT_EQ(info.lpBaseOfDll, reinterpret_cast<LPVOID>(0x555500000000));
    EXPECT_EQ(info.SizeOfImage, image_end_ - 0x555500000000u);
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(info.EntryPoint), 0x555500000000u + app_.entry);

    // The counters, then a peak of private memory kept by the handle after usage falls.
    PROCESS_MEMORY_COUNTERS pmc{};
    ASSERT_TRUE(core::GetProcessMemoryInfo(h, &pmc, sizeof pmc));
    EXPECT_EQ(pmc.PagefileUsage, 1600u * 1024);
    EXPECT_EQ(pmc.PeakPagefileUsage, 1600u * 1024);
    dir.Write("root/100/status", Status(100, "VmRSS:\t 10 kB\nRssAnon:\t 8 kB\n"));
    ASSERT_TRUE(core::GetProcessMemoryInfo(h, &pmc, sizeof pmc));
    EXPECT_EQ(pmc.WorkingSetSize, 10u * 1024);
    EXPECT_EQ(pmc.PeakWorkingSetSize, 0u);  // a missing line reads 0
    EXPECT_EQ(pmc.PagefileUsage, 8u * 1024);
    EXPECT_EQ(pmc.PeakPagefileUsage, 1600u * 1024);

    FILETIME creation, exit, kernel, user;
    ASSERT_TRUE(core::GetProcessTimes(h, &creation, &exit, &kernel, &user));
    EXPECT_EQ(user.dwLowDateTime, 15u * 100'000);
    EXPECT_EQ(exit.dwLowDateTime | exit.dwHighDateTime, 0u);
    EXPECT_TRUE(core::CloseHandle(h));

    // A kernel thread opens, has times and (zero) counters, but no modules.
    HANDLE k = core::OpenProcess(1040, 0, 102);
    ASSERT_NE(k, nullptr);
    EXPECT_FALSE(core::EnumProcessModules(k, modules, sizeof modules, &needed));
    std::strcpy(name, "untouched");
    EXPECT_EQ(core::GetModuleBaseNameA(k, nullptr, name, sizeof name), 0u);
    EXPECT_STREQ(name, "untouched");
    ASSERT_TRUE(core::GetProcessMemoryInfo(k, &pmc, sizeof pmc));
    EXPECT_EQ(pmc.WorkingSetSize, 0u);
    EXPECT_TRUE(core::CloseHandle(k));
}

TEST_F(FakeTree, DriverEntriesOverTheTree) {
    namespace core = psapi::core;
    dir.Write("root/modules",
              "ext4 999424 1 - Live 0xffffffffc0a00000\n"
              "hidden_a 1 0 - Live 0x0000000000000000\n"
              "hidden_b 1 0 - Live 0x0000000000000000\n");
    ASSERT_TRUE(core::UseSourcesForTesting(sources.proc_root, sources));
    LPVOID addresses[1];
    DWORD needed = 0;
    ASSERT_TRUE(core::EnumDeviceDrivers(addresses, sizeof addresses, &needed));
    EXPECT_EQ(needed, 4 * sizeof(LPVOID));  // all four, though one fits
    EXPECT_EQ(addresses[0], reinterpret_cast<LPVOID>(0xffffffff81000000));
    LPVOID all[4];
    ASSERT_TRUE(core::EnumDeviceDrivers(all, sizeof all, &needed));
    EXPECT_EQ(all[2], nullptr);
    EXPECT_EQ(all[3], nullptr);

    char text[260];
    EXPECT_EQ(core::GetDeviceDriverBaseNameA(all[1], text, sizeof text), 4u);
    EXPECT_STREQ(text, "ext4");
    ASSERT_GT(core::GetDeviceDriverFileNameA(all[1], text, sizeof text), 0u);
    EXPECT_EQ(std::string(text),
              sources.modules_root + "/" + kRelease + "/kernel/fs/ext4/ext4.ko.zst");
    EXPECT_EQ(core::GetDeviceDriverBaseNameA(all[0], text, 4), 3u);  // truncated
    EXPECT_STREQ(text, "vml");
    // Address 0 names no driver (several read 0); an address not loaded names none either.
    std::strcpy(text, "untouched");
    EXPECT_EQ(core::GetDeviceDriverBaseNameA(nullptr, text, sizeof text), 0u);
    EXPECT_EQ(core::GetDeviceDriverFileNameA(reinterpret_cast<LPVOID>(0x1234), text, 260), 0u);
    EXPECT_STREQ(text, "untouched");
    // A module loaded after the last enumeration is found by a fresh snapshot.
    dir.Write("root/modules", "late 1 0 - Live 0xffffffffc0e00000\n");
    EXPECT_EQ(core::GetDeviceDriverBaseNameA(reinterpret_cast<LPVOID>(0xffffffffc0e00000), text,
                                             sizeof text),
              4u);
}

}  // namespace
