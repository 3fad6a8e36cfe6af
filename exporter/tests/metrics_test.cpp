// The metrics of a scrape: values read from the raw tables, the families and their labels,
// and a scrape through a stand-in client that refuses some processes the way the library does.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "client.h"
#include "failure.h"
#include "metrics.h"
#include "metrics_scrape.h"
#include "module_paths.h"
#include "schema.h"
#include "temp_folder.h"
#include "test_cells.h"

namespace corvane::exporter {

using namespace corvane::client;

namespace {

using client::cells::Columns;
using client::cells::N;
using client::cells::Pairs;
using client::cells::S;

Table List(std::vector<std::pair<std::int64_t, const char*>> processes) {
    std::vector<Cell> cells;
    for (auto& [pid, name] : processes) {
        cells.push_back(N(pid));
        cells.push_back(S(name));
    }
    return Columns({"Process ID", "Process Name"}, std::move(cells));
}

Table Memory(std::int64_t workingSet, std::int64_t pagefile, std::int64_t faults) {
    return Pairs({{"Page Fault Count", N(faults)},
                  {"Working Set Size", N(workingSet)},
                  {"Peak Working Set Size", N(workingSet)},
                  {"Quota Paged Pool Usage", N(0)},
                  {"Quota Peak Paged Pool Usage", N(0)},
                  {"Quota Non-Paged Pool Usage", N(0)},
                  {"Quota Peak Non-Paged Pool Usage", N(0)},
                  {"Pagefile Usage", N(pagefile)},
                  {"Peak Pagefile Usage", N(pagefile)}});
}

Table Detail(std::int64_t pid, std::int64_t handle, double userMs, double kernelMs,
             const char* name = "x") {
    return Pairs({{"Process ID", N(pid)},
                  {"Process Handle", N(handle)},
                  {"Process Name", S(name)},
                  {"Process FileName", S("/x")},
                  {"UserTimes", Cell{userMs}},
                  {"KernelTimes", Cell{kernelMs}},
                  {"Base Load Address", N(0x1000)},
                  {"Size Of Image", N(4096)},
                  {"Entry Point", N(0x1100)}});
}

// Each module at its own base: 0x1000, 0x2000, ...
Table Modules(std::vector<std::string> paths) {
    std::vector<Cell> cells;
    std::int64_t base = 0;
    for (const std::string& path : paths) {
        base += 0x1000;
        for (Cell c : {N(base), S(path.c_str()), N(base), S(path.c_str()), N(4096), N(0)})
            cells.push_back(c);
    }
    return Columns(
        {"Module ID", "Module Name", "Base Addr", "Module Path", "Size Of Image", "Entry Point"},
        std::move(cells));
}

TEST(Metrics, ValuesFromTheRawTables) {
    std::optional<MemoryReading> memory = ReadMemory(RecordsFromTable(Memory(8192, 4096, 77), 2));
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->workingSetBytes, 8192);
    EXPECT_EQ(memory->pagefileBytes, 4096);
    EXPECT_EQ(memory->pageFaults, 77);
    std::optional<TimesReading> times = ReadTimes(RecordsFromTable(Detail(5, 4, 1250, 20), 1));
    ASSERT_TRUE(times);
    EXPECT_EQ(times->userMs, 1250);
    EXPECT_EQ(times->systemMs, 20);
    // Display text (a formatted table) is no value: nothing rather than a wrong number.
    Table formatted = Memory(1, 1, 1);
    formatted.cells[3] = S("1,764  KB");
    EXPECT_FALSE(ReadMemory(RecordsFromTable(formatted, 2)));
    EXPECT_FALSE(ReadMemory(RecordsFromTable(Table{}, 2)));
}

TEST(Metrics, ADetailWithHandleZeroOpenedNothing) {
    EXPECT_TRUE(OpenedNothing(RecordsFromTable(Detail(5, 0, 0, 0), 1)));
    EXPECT_FALSE(OpenedNothing(RecordsFromTable(Detail(5, 4, 0, 0), 1)));
    Table formatted = Detail(5, 0, 0, 0);
    formatted.cells[3] = S("0");  // the handle as a formatted table writes it
    EXPECT_TRUE(OpenedNothing(RecordsFromTable(formatted, 1)));
    formatted.cells[3] = S("1,024");
    EXPECT_FALSE(OpenedNothing(RecordsFromTable(formatted, 1)));
    EXPECT_FALSE(OpenedNothing(RecordsFromTable(Table{}, 1)));  // no row: nothing to judge
}

TEST(Metrics, PageFaultsAreTheUnsignedCountInTheSignedCell) {
    // The LONG cell holds an unsigned 32-bit count: from 2^31 on it reads negative.
    struct Case {
        std::int64_t cell;
        std::int64_t faults;
    } cases[] = {
        {0, 0},
        {77, 77},
        {0x7FFFFFFF, 0x7FFFFFFF},       // the last that reads right as signed
        {-0x7FFFFFFF - 1, 0x80000000},  // 2^31
        {-2, 0xFFFFFFFE},
        {-1, 0xFFFFFFFF},  // where the count stops
    };
    for (const Case& c : cases) {
        std::optional<MemoryReading> memory = ReadMemory(RecordsFromTable(Memory(1, 1, c.cell), 2));
        ASSERT_TRUE(memory) << c.cell;
        EXPECT_EQ(memory->pageFaults, c.faults) << c.cell;
    }
}

TEST(Metrics, ModulePathsKeepTheirDeletedMarkApart) {
    const std::vector<ModuleReading> modules = *ReadModules(RecordsFromTable(
        Modules({"/usr/bin/app", "/usr/lib/libssl.so.3 (deleted)", "/usr/lib/libssl.so.3",
                 "/usr/lib/libssl.so.3 (deleted)", "/tmp/x\\040(deleted)", " (deleted)", ""}),
        4));
    struct Expected {
        const char* path;
        bool deleted;
    } expected[] = {
        {"/usr/bin/app", false},
        {"/usr/lib/libssl.so.3", true},
        {"/usr/lib/libssl.so.3", false},
        {"/tmp/x\\040(deleted)", false},  // a live file really named so, as the kernel escapes it
        {" (deleted)", false},            // nothing before the suffix: no path to strip it from
    };
    ASSERT_EQ(modules.size(), std::size(expected));
    for (std::size_t i = 0; i < modules.size(); ++i) {
        EXPECT_EQ(modules[i].path, expected[i].path) << i;
        EXPECT_EQ(modules[i].deleted, expected[i].deleted) << i;
    }
}

TEST(Metrics, PathsTheLibraryMayHaveCutAreReadWhole) {
    EXPECT_FALSE(MayBeCut(std::string(255, 'a')));
    EXPECT_TRUE(MayBeCut(std::string(256, 'a')));  // 259 bytes backed off to a whole character
    EXPECT_TRUE(MayBeCut(std::string(259, 'a')));

    // Three modules whose paths share their first 259 bytes, one of them deleted: cut, they
    // would be one series, and the deleted one's mark gone with the cut.
    const std::string dir = "/opt/" + std::string(250, 'd') + "/";
    const std::string a = dir + "liba.so";
    const std::string b = dir + "libb.so";
    const std::string gone = dir + "liba.so (deleted)";
    const auto cut = [](const std::string& path) { return path.substr(0, 259); };
    const Table table = Modules({"/usr/bin/short", cut(a), cut(b), cut(gone)});
    std::map<std::uint64_t, std::string> whole = {{0x2000, a}, {0x3000, b}, {0x4000, gone}};
    std::vector<std::uint64_t> asked;
    const ExactPath exact = [&](std::uint64_t base,
                                std::string_view given) -> std::optional<std::string> {
        asked.push_back(base);
        const auto found = whole.find(base);
        if (found == whole.end() || !found->second.starts_with(given))
            return std::nullopt;
        return found->second;
    };
    const std::optional<std::vector<ModuleReading>> modules =
        ReadModules(RecordsFromTable(table, 4, AddressForm::Number), exact);
    ASSERT_TRUE(modules);
    ASSERT_EQ(modules->size(), 4u);
    EXPECT_EQ((*modules)[0].path, "/usr/bin/short");
    EXPECT_EQ((*modules)[1].path, a);
    EXPECT_FALSE((*modules)[1].deleted);
    EXPECT_EQ((*modules)[2].path, b);
    EXPECT_EQ((*modules)[3].path, a);
    EXPECT_TRUE((*modules)[3].deleted);
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{0x2000, 0x3000, 0x4000}));  // not the short one

    // A cut path that cannot be read whole gives no modules rather than wrong ones.
    whole.erase(0x3000);
    EXPECT_FALSE(ReadModules(RecordsFromTable(table, 4, AddressForm::Number), exact));
}

// The process-status layer's reading of a live process: this test's own, with a library loaded
// from a path longer than the library's buffers, then removed.
TEST(Metrics, TheProcessStatusLayerHasTheWholePath) {
    const std::string library = "/usr/lib/x86_64-linux-gnu/libz.so.1";
    if (access(library.c_str(), R_OK) != 0)
        GTEST_SKIP() << library << " is not there";
    testing::TempFolder folder;
    const std::string dir =
        folder.path() + "/" + std::string(200, 'l') + "/" + std::string(80, 'm');
    std::filesystem::create_directories(dir);
    const std::string copy = dir + "/libcopy.so";
    std::filesystem::copy_file(library, copy);
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
    const std::uint64_t base = map->l_addr;

    EXPECT_EQ(ModulePaths("/proc", getpid()).PathAt(base, copy.substr(0, 259)), copy);
    EXPECT_FALSE(ModulePaths("/proc", getpid()).PathAt(base, "/elsewhere"));  // not that module
    EXPECT_FALSE(ModulePaths("/proc", getpid()).PathAt(base + 1, copy.substr(0, 259)));
    std::filesystem::remove(copy);
    EXPECT_EQ(ModulePaths("/proc", getpid()).PathAt(base, copy.substr(0, 259)),
              copy + " (deleted)");
    dlclose(handle);
}

// Every sample of a family, as "name{labels} value" lines of the OpenMetrics text.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The per-process families and the scrape's own, as --group-by pid writes them.
std::vector<MetricFamily> PerProcess(const ScrapeResult& scrape) {
    std::vector<MetricFamily> families = ProcessFamilies(scrape);
    for (MetricFamily& family : ScrapeFamilies(scrape))
        families.push_back(std::move(family));
    return families;
}

TEST(Metrics, FamiliesCarryEveryProcessWithPidAndName) {
    ScrapeResult scrape;
    ProcessReading a;
    a.pid = 10;
    a.name = "we\"ird\\name\n";
    a.memory = MemoryReading{4096, 1024, 3};
    a.times = TimesReading{1500, 250};
    a.modules = {{"/usr/lib/libc.so.6", false}, {"/usr/lib/libssl.so.3", true}};
    ProcessReading b;
    b.pid = 11;
    b.name = "b";
    b.memory = MemoryReading{1, 2, 0};  // its detail was refused: no CPU series
    scrape.processes = {a, b};
    scrape.errors = {1, 2, 0};
    scrape.durationSeconds = 0.5;

    const std::string off = Expose(PerProcess(scrape), Exposition::OpenMetrics);
    EXPECT_EQ(Lines(off, "corvane_process_working_set_bytes{"),
              (std::vector<std::string>{
                  R"(corvane_process_working_set_bytes{pid="10",name="we\"ird\\\\name\\n"} 4096)",
                  R"(corvane_process_working_set_bytes{pid="11",name="b"} 1)"}));
    EXPECT_EQ(Lines(off, "corvane_process_pagefile_bytes{").size(), 2u);
    EXPECT_EQ(Lines(off, "corvane_process_page_faults_total{"),
              (std::vector<std::string>{
                  R"(corvane_process_page_faults_total{pid="10",name="we\"ird\\\\name\\n"} 3)",
                  R"(corvane_process_page_faults_total{pid="11",name="b"} 0)"}));
    EXPECT_EQ(
        Lines(off, "corvane_process_cpu_seconds_total{"),
        (std::vector<std::string>{
            R"(corvane_process_cpu_seconds_total{pid="10",name="we\"ird\\\\name\\n",mode="user"} 1.5)",
            R"(corvane_process_cpu_seconds_total{pid="10",name="we\"ird\\\\name\\n",mode="system"} 0.25)"}));
    EXPECT_EQ(off.find("corvane_module"), std::string::npos);  // --modules is off
    EXPECT_EQ(Lines(off, "corvane_scrape_"),
              (std::vector<std::string>{"corvane_scrape_duration_seconds 0.5",
                                        R"(corvane_scrape_errors_total{reason="ended"} 1)",
                                        R"(corvane_scrape_errors_total{reason="access_denied"} 2)",
                                        R"(corvane_scrape_errors_total{reason="other"} 0)"}));
    for (const char* line : {"# TYPE corvane_process_cpu_seconds counter\n# UNIT "
                             "corvane_process_cpu_seconds seconds\n",
                             "# TYPE corvane_process_page_faults counter\n# HELP",
                             "# TYPE corvane_process_working_set_bytes gauge\n"
                             "# UNIT corvane_process_working_set_bytes bytes\n",
                             "# TYPE corvane_scrape_duration_seconds gauge\n"
                             "# UNIT corvane_scrape_duration_seconds seconds\n",
                             "# TYPE corvane_scrape_errors counter\n"}) {
        EXPECT_NE(off.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(off.ends_with("\n# EOF\n"));

    scrape.modules = true;
    const std::string on = Expose(PerProcess(scrape), Exposition::OpenMetrics);
    EXPECT_NE(on.find("# TYPE corvane_module info\n"), std::string::npos);
    EXPECT_EQ(
        Lines(on, "corvane_module_info{"),
        (std::vector<std::string>{
            R"(corvane_module_info{pid="10",name="we\"ird\\\\name\\n",path="/usr/lib/libc.so.6",deleted="false"} 1)",
            R"(corvane_module_info{pid="10",name="we\"ird\\\\name\\n",path="/usr/lib/libssl.so.3",deleted="true"} 1)"}));
    const std::string text = Expose(PerProcess(scrape), Exposition::PrometheusText);
    EXPECT_NE(text.find("# TYPE corvane_module_info gauge\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE corvane_process_cpu_seconds_total counter\n"), std::string::npos);
    EXPECT_EQ(text.find("# EOF"), std::string::npos);
}

// A client that answers the library's raw tables for a few made-up processes.
class StandInClient final : public Client {
  public:
    std::map<LONG, std::pair<const char*, std::int64_t>> processes;  // pid: name, working set
    std::map<LONG, HRESULT> refuseMemory;
    std::set<LONG> closedDetail;  // answers handle 0, as for a process it could not open
    std::set<LONG> noModules;     // the modules call fails with 424, as for kthreadd
    std::vector<std::pair<LONG, LONG>> calls;

    Table Processes(LONG pid, LONG type, bool formatted) override {
        EXPECT_FALSE(formatted);
        calls.emplace_back(pid, type);
        if (type == 0) {
            std::vector<std::pair<std::int64_t, const char*>> list = {{0, "Idle"}};
            for (auto& [id, p] : processes)
                list.emplace_back(id, p.first);
            return List(list);
        }
        if (type == 2) {
            if (auto refused = refuseMemory.find(pid); refused != refuseMemory.end())
                throw CallFailed(Failure{refused->second, "Corvane", "refused"});
            return Memory(processes.at(pid).second, 100, 5);
        }
        if (type == 1)
            return Detail(pid, closedDetail.count(pid) ? 0 : 4, 10, 20, processes.at(pid).first);
        if (noModules.count(pid))
            throw CallFailed(Failure{static_cast<HRESULT>(0x800405A8), "Corvane", "none"});
        return Modules({"/bin/x", "/lib/y.so (deleted)"});
    }
    automation::ComPtr<ITypeLib> ContainingTypeLib() override { return {}; }
};

// The same processes read through the list (a name pattern is given) and, with pids alone,
// without it: each pid then named by its detail, which is read first.
class AScrape : public ::testing::TestWithParam<bool> {};

TEST_P(AScrape, ReadsEachProcessAndCountsTheRefusals) {
    const bool byList = GetParam();
    testing::TempFolder proc;
    // 21 ended (no folder); 22 is there but its refusal is no access problem; 23's refusal is
    // not the open failure at all.
    std::filesystem::create_directories(proc.path() + "/22");
    std::FILE* maps = std::fopen((proc.path() + "/22/maps").c_str(), "w");
    ASSERT_TRUE(maps);
    std::fclose(maps);

    StandInClient client;
    client.processes = {{20, {"ok", 4096}},  {21, {"gone", 1}},      {22, {"odd", 1}},
                        {23, {"broken", 1}}, {24, {"closed", 8192}}, {25, {"other", 1}}};
    client.refuseMemory = {{21, static_cast<HRESULT>(0x8004082A)},
                           {22, static_cast<HRESULT>(0x8004082A)},
                           {23, E_FAIL}};
    client.closedDetail = {24};
    client.processes[2] = {"kthreadd", 0};
    client.noModules = {2};  // no modules is no error
    ScrapeOptions options;
    options.procRoot = proc.path();
    options.modules = true;
    options.pids = {24, 2, 20, 21, 22, 23, 20};
    if (byList)
        options.names = {"*"};

    ScrapeResult scrape = Scrape(client, options);
    EXPECT_EQ(scrape.errors[static_cast<std::size_t>(ScrapeError::Ended)], 2);  // 21, and 24
    EXPECT_EQ(scrape.errors[static_cast<std::size_t>(ScrapeError::AccessDenied)], 0);
    EXPECT_EQ(scrape.errors[static_cast<std::size_t>(ScrapeError::Other)], 2);  // 22, 23
    // Still there, though unread: what was known of them holds.
    EXPECT_EQ(scrape.unread, (std::vector<std::int64_t>{22, 23}));
    ASSERT_EQ(scrape.processes.size(), byList ? 3u : 2u);
    EXPECT_EQ(scrape.processes[0].pid, 2);
    EXPECT_TRUE(scrape.processes[0].times);
    EXPECT_TRUE(scrape.processes[0].modules.empty());
    scrape.processes.erase(scrape.processes.begin());
    EXPECT_EQ(scrape.processes[0].pid, 20);
    EXPECT_EQ(scrape.processes[0].name, "ok");
    ASSERT_TRUE(scrape.processes[0].memory);
    EXPECT_EQ(scrape.processes[0].memory->workingSetBytes, 4096);
    ASSERT_TRUE(scrape.processes[0].times);
    EXPECT_EQ(scrape.processes[0].times->systemMs, 20);
    ASSERT_EQ(scrape.processes[0].modules.size(), 2u);
    EXPECT_TRUE(scrape.processes[0].modules[1].deleted);
    if (byList) {
        // What was read of 24 before its detail was refused stays; nothing after it is asked.
        EXPECT_EQ(scrape.processes[1].pid, 24);
        EXPECT_TRUE(scrape.processes[1].memory);
        EXPECT_FALSE(scrape.processes[1].times);
        EXPECT_TRUE(scrape.processes[1].modules.empty());
    }
    // Unselected processes (25) and the list's id 0 are never asked about; modules only of
    // processes whose detail was read; without a name pattern, no list at all, and each pid
    // once.
    std::map<std::pair<LONG, LONG>, int> asked;
    for (auto [pid, type] : client.calls) {
        EXPECT_NE(pid, 25);
        EXPECT_TRUE(type == 0 || pid != 0);
        if (!byList) {
            EXPECT_NE(type, 0);
        }
        if (type == 4) {
            EXPECT_TRUE(pid == 20 || pid == 2) << pid;
        }
        EXPECT_EQ(++asked[std::pair(pid, type)], 1) << pid << " " << type;
    }
    EXPECT_GE(scrape.durationSeconds, 0.0);
}

INSTANTIATE_TEST_SUITE_P(ByListAndByPid, AScrape, ::testing::Bool());

TEST(Metrics, AFailedListFailsTheScrape) {
    // The scrape as a whole: the library's list (names to match), or the listing of the tree.
    class FailingList final : public Client {
        Table Processes(LONG, LONG, bool) override {
            throw CallFailed(Failure{E_OUTOFMEMORY, "Corvane", "no memory"});
        }
        automation::ComPtr<ITypeLib> ContainingTypeLib() override { return {}; }
    } failing;
    ScrapeOptions byName;
    byName.names = {"*"};
    EXPECT_THROW(Scrape(failing, byName), CallFailed);
    ScrapeOptions noTree;
    noTree.procRoot = "/nonexistent/proc";
    EXPECT_THROW(Scrape(failing, noTree), CallFailed);
}

// Without names to match, the processes are those of the tree's listing, each named by its
// detail; the library's list is never asked for.
TEST(Metrics, EveryProcessIsListedWithoutTheLibrarysList) {
    testing::TempFolder proc;
    for (const char* entry : {"20", "24", "self", "net"})
        std::filesystem::create_directories(proc.path() + "/" + entry);
    StandInClient client;
    client.processes = {{20, {"ok", 4096}}, {24, {"closed", 1}}, {25, {"unlisted", 1}}};
    client.closedDetail = {24};  // 24 ended before its detail was read
    ScrapeOptions options;
    options.procRoot = proc.path();
    const ScrapeResult scrape = Scrape(client, options);
    ASSERT_EQ(scrape.processes.size(), 1u);
    EXPECT_EQ(scrape.processes[0].pid, 20);
    EXPECT_EQ(scrape.processes[0].name, "ok");
    EXPECT_EQ(scrape.errors[static_cast<std::size_t>(ScrapeError::Ended)], 1);  // 24
    for (auto [pid, type] : client.calls) {
        EXPECT_NE(type, 0);
        EXPECT_NE(pid, 25);
    }
}

TEST(Metrics, NameFilterSelectsWithoutReadingTheOthers) {
    StandInClient client;
    client.processes = {{30, {"sshd", 1}}, {31, {"bash", 1}}, {32, {"ssh-agent", 1}}};
    ScrapeOptions options;
    options.names = {"ssh*"};
    const ScrapeResult scrape = Scrape(client, options);
    ASSERT_EQ(scrape.processes.size(), 2u);
    EXPECT_EQ(scrape.processes[0].name, "sshd");
    EXPECT_EQ(scrape.processes[1].name, "ssh-agent");
    for (auto [pid, type] : client.calls)
        EXPECT_NE(pid, 31);
    EXPECT_FALSE(scrape.modules);
    for (auto [pid, type] : client.calls)
        EXPECT_NE(type, 4);  // no modules table without --modules
}

}  // namespace
}  // namespace corvane::exporter
