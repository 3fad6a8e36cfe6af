// Corvane.so as a client meets it: registered with the real regsvr into a store of the test's
// own, created by its programmatic identifier, called early and late bound on the live system.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "client_support.h"

using corvane_test::Outcome;
using corvane_test::Snapshot;
using corvane_test::Strings;

extern char** environ;

namespace {

using corvane_test::RealPath;

const std::string& ModulePath() {
    static const std::string path = RealPath(CORVANE_MODULE);
    return path;
}

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(
    new corvane_test::RegisteredModule(ModulePath(), /*cLocale=*/true));

std::string StoreValue(const std::u16string& key, const char16_t* name = nullptr) {
    automation::Bstr value;
    const HRESULT hr = RegStoreGetValue(key.c_str(), name, value.put());
    return FAILED(hr) ? "<missing>" : corvane_test::Utf8(value.view());
}

std::u16string GuidText(REFGUID guid) {
    OLECHAR text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

TEST(Registration, WritesTheClassAndTypeLibraryAndRemovesExactlyThat) {
    corvane_test::TemporaryStore store;  // a store of this test alone
    std::string output;
    ASSERT_EQ(corvane_test::RunRegsvr({ModulePath()}, &output), 0) << output;

    const std::u16string classKey = u"CLSID\\" + GuidText(CLSID_OLEPerformance);
    const std::string libid = corvane_test::Utf8(GuidText(LIBID_Corvane));
    EXPECT_EQ(StoreValue(classKey + u"\\InprocServer32"), ModulePath());
    EXPECT_EQ(StoreValue(classKey + u"\\InprocServer32", u"ThreadingModel"), "Apartment");
    EXPECT_EQ(StoreValue(classKey + u"\\ProgID"), "Corvane.OLEPerformance");
    EXPECT_EQ(StoreValue(classKey + u"\\TypeLib"), libid);
    EXPECT_EQ(StoreValue(u"Corvane.OLEPerformance\\CLSID"),
              corvane_test::Utf8(GuidText(CLSID_OLEPerformance)));
    EXPECT_EQ(StoreValue(u"TypeLib\\" + GuidText(LIBID_Corvane) + u"\\b.0"),
              "Use PSAPI functions to emulate ToolHelp32");
    for (REFIID iid : {IID_ObjectData, IID__OLEPerformance}) {
        EXPECT_EQ(StoreValue(u"Interface\\" + GuidText(iid) + u"\\TypeLib"), libid);
    }
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"Corvane.OLEPerformance", &found), S_OK);
    EXPECT_EQ(found, CLSID_OLEPerformance);

    ASSERT_EQ(corvane_test::RunRegsvr({"-u", ModulePath()}, &output), 0) << output;
    std::ifstream file(store.registry());
    std::stringstream text;
    text << file.rdbuf();
    for (const char* id : {"F6401E39", "6BD5609C", "9F00BC22", "45A4B455", "Corvane"}) {
        EXPECT_EQ(text.str().find(id), std::string::npos) << id << " left in\n" << text.str();
    }
    // Removing a registration that is gone is no failure.
    EXPECT_EQ(corvane_test::RunRegsvr({"-u", ModulePath()}, &output), 0) << output;
}

// A child process of the test with known contents.
class Child {
  public:
    Child() {
        char program[] = "/bin/sleep";
        char seconds[] = "120";
        char* argv[] = {program, seconds, nullptr};
        if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
        // Wait until the child sleeps: its image is sleep's and every library is mapped.
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            if (RealPath("/proc/" + std::to_string(pid_) + "/exe") == RealPath(program) &&
                State() == 'S') {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Child() { Stop(); }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            stopped_ = pid_;
            pid_ = -1;
        }
    }
    LONG pid() const { return pid_; }
    LONG stopped() const { return stopped_; }
    // Field 3 of /proc/PID/stat, after the command name's closing parenthesis.
    char State() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
    }

  private:
    pid_t pid_ = -1;
    pid_t stopped_ = -1;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A module as /proc/PID/maps shows it: every file with an executable mapping.
struct MappedFile {
    std::uint64_t base = UINT64_MAX;  // lowest start of a mapping from offset 0
    std::uint64_t end = 0;
    bool executable = false;
};

std::map<std::string, MappedFile> MappedFiles(LONG pid) {
    std::map<std::string, MappedFile> files;
    std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        fields >> range >> perms >> offset >> dev >> inode;
        std::getline(fields >> std::ws, path);
        if (inode == "0" || path.empty() || path[0] != '/')
            continue;
        const auto dash = range.find('-');
        const std::uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        MappedFile& f = files[path];
        if (std::stoull(offset, nullptr, 16) == 0)
            f.base = std::min(f.base, start);
        f.end = std::max(f.end, end);
        f.executable = f.executable || perms.find('x') != std::string::npos;
    }
    for (auto it = files.begin(); it != files.end();) {
        it = it->second.executable ? std::next(it) : files.erase(it);
    }
    return files;
}

// The entry point of an ELF image loaded at base.
std::uint64_t EntryPoint(const std::string& path, std::uint64_t base) {
    Elf64_Ehdr header{};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    if (header.e_entry == 0)
        return 0;
    return header.e_type == ET_DYN ? base + header.e_entry : header.e_entry;
}

std::uint64_t StatusKilobytes(LONG pid, const std::string& field) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

// Digits grouped by threes with commas (the test runs under the C locale).
std::string Grouped(std::uint64_t v) {
    std::string digits = std::to_string(v);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(i, ",");
    return digits;
}

// Whether the test runs under valgrind, whose own image then stands in /proc for the program's.
bool UnderValgrind() {
    const char* preload = getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "vgpreload");
}

// Whether this process's row is in the list with the name of its executable. Under valgrind the
// process's image in /proc is valgrind's own, so only the id is looked for.
bool ListsSelf(const std::vector<Strings>& rows) {
    const std::string exe = RealPath("/proc/self/exe");
    const Strings self = {"I4:" + std::to_string(getpid()),
                          "BSTR:" + exe.substr(exe.rfind('/') + 1)};
    int found = 0;
    for (const Strings& r : rows) {
        found += UnderValgrind() ? r[0] == self[0] : r == self;
    }
    return found == 1;
}

std::string I8(std::uint64_t v) {
    return "I8:" + std::to_string(static_cast<long long>(v));
}

class LiveSystem : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(corvane_test::CreatePerformance(perf_), S_OK);
        ASSERT_EQ(perf_.As(dispatch_), S_OK);
        ASSERT_GT(child_.pid(), 0);
    }
    // The table of one call, asserted to succeed.
    Snapshot Early(LONG pid, LONG type, bool formatted) {
        Outcome o = corvane_test::EarlyProcesses(perf_.get(), pid, type, formatted);
        EXPECT_EQ(o.hr, S_OK) << o.source << ": " << o.description;
        return corvane_test::Read(corvane_test::TableOf(*o.result.get()).get());
    }
    Snapshot Late(LONG pid, LONG type, bool formatted) {
        Outcome o = corvane_test::LateProcesses(dispatch_.get(), pid, type, formatted);
        EXPECT_EQ(o.hr, S_OK) << o.source << ": " << o.description;
        return corvane_test::Read(corvane_test::TableOf(*o.result.get()).get());
    }

    Child child_;
    automation::ComPtr<_OLEPerformance> perf_;
    automation::ComPtr<IDispatch> dispatch_;
};

// Whether /proc/PID/stat marks the task as a kernel thread (PF_KTHREAD in its flags, field 9).
bool IsKernelThread(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 9 && fields >> field; ++i) {
    }
    return (std::strtoull(field.c_str(), nullptr, 10) & 0x00200000u) != 0;
}

TEST_F(LiveSystem, TheChildAppearsInTheProcessListWithItsName) {
    for (bool late : {false, true}) {
        const Snapshot list =
            late ? Late(0, DetailsProcesses, false) : Early(0, DetailsProcesses, false);
        ASSERT_EQ(list.cols, 2);
        EXPECT_EQ(list.columns, (std::vector<Strings>{{"BSTR:Process ID", "R8:0.15"},
                                                      {"BSTR:Process Name", "R8:0.8"}}));
        const Strings row = {"I4:" + std::to_string(child_.pid()), "BSTR:sleep"};
        int found = 0;
        for (const Strings& r : list.data)
            found += r == row;
        EXPECT_EQ(found, 1) << "late " << late;
        EXPECT_TRUE(ListsSelf(list.data)) << "late " << late;
        // As many rows as /proc lists processes, give or take the ones that came and went;
        // kernel threads are the kernel's, listed as kthreadd alone.
        int processes = 0;
        DIR* proc = opendir("/proc");
        while (dirent* e = readdir(proc)) {
            if (e->d_name[0] >= '1' && e->d_name[0] <= '9')
                processes += std::string(e->d_name) == "2" || !IsKernelThread(e->d_name);
        }
        closedir(proc);
        EXPECT_NEAR(list.rows, processes, 50);
    }
}

TEST_F(LiveSystem, TheChildsDetailsHoldItsRealValues) {
    const LONG pid = child_.pid();
    const std::string exe = RealPath("/proc/" + std::to_string(pid) + "/exe");
    const auto files = MappedFiles(pid);
    ASSERT_TRUE(files.count(exe));
    const MappedFile& image = files.at(exe);

    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "late bound" : "early bound");
        const Snapshot raw =
            late ? Late(pid, DetailsProcessEx, false) : Early(pid, DetailsProcessEx, false);
        const Strings values = raw.Column(2);
        ASSERT_EQ(values.size(), 9u);
        EXPECT_EQ(values[0], "I4:" + std::to_string(pid));
        EXPECT_NE(values[1], "I4:0");  // the handle the open gave
        EXPECT_EQ(values[2], "BSTR:sleep");
        EXPECT_EQ(values[3], "BSTR:" + exe);
        EXPECT_EQ(values[4].rfind("R8:", 0), 0u);
        EXPECT_EQ(values[5].rfind("R8:", 0), 0u);
        EXPECT_EQ(values[6], I8(image.base));
        EXPECT_EQ(values[7], "I4:" + std::to_string(image.end - image.base));
        EXPECT_EQ(values[8], I8(EntryPoint(exe, image.base)));

        const Strings text =
            (late ? Late(pid, DetailsProcessEx, true) : Early(pid, DetailsProcessEx, true))
                .Column(2);
        EXPECT_EQ(text[4], "BSTR:" + values[4].substr(3) + "  ms");
        char hex[32];
        std::snprintf(hex, sizeof hex, "BSTR:0x%016llX",
                      static_cast<unsigned long long>(image.base));
        EXPECT_EQ(text[6], hex);
        std::snprintf(hex, sizeof hex, "BSTR:0x%08llX",
                      static_cast<unsigned long long>(image.end - image.base));
        EXPECT_EQ(text[7], hex);
    }
}

TEST_F(LiveSystem, TheChildsMemoryCountersAreItsOwn) {
    const LONG pid = child_.pid();
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::uint64_t rssBefore = StatusKilobytes(pid, "VmRSS");
        const std::uint64_t hwm = StatusKilobytes(pid, "VmHWM");
        const Snapshot raw = Early(pid, DetailMemory, false);
        const Snapshot text = Early(pid, DetailMemory, true);
        if (StatusKilobytes(pid, "VmRSS") != rssBefore)
            continue;  // the child moved meanwhile
        const Strings values = raw.Column(2);
        ASSERT_EQ(values.size(), 9u);
        EXPECT_EQ(values[0].rfind("I4:", 0), 0u);
        EXPECT_NE(values[0], "I4:0");
        EXPECT_EQ(values[1], I8(rssBefore * 1024));
        EXPECT_EQ(values[2], I8(hwm * 1024));
        EXPECT_EQ(text.Column(2)[1], "BSTR:" + Grouped(rssBefore) + "  KB");
        EXPECT_EQ(text.Column(2)[0], values[0]);
        return;
    }
    FAIL() << "the child's resident size never held still";
}

TEST_F(LiveSystem, TheChildsModulesAreTheFilesItMapsAsCode) {
    const LONG pid = child_.pid();
    const auto files = MappedFiles(pid);
    const Snapshot raw = Early(pid, DetailModules, false);
    const Snapshot text = Late(pid, DetailModules, true);
    ASSERT_EQ(raw.cols, 6);
    ASSERT_EQ(static_cast<std::size_t>(raw.rows), files.size());
    const std::string exe = RealPath("/proc/" + std::to_string(pid) + "/exe");
    EXPECT_EQ(raw.data[0][3], "BSTR:" + exe);
    EXPECT_EQ(raw.data[0][1], "BSTR:sleep");
    for (std::size_t r = 0; r < raw.data.size(); ++r) {
        const Strings& row = raw.data[r];
        SCOPED_TRACE(row[3]);
        const std::string path = row[3].substr(5);
        ASSERT_TRUE(files.count(path));
        const MappedFile& f = files.at(path);
        EXPECT_EQ(row[0], I8(f.base));
        EXPECT_EQ(row[1], "BSTR:" + path.substr(path.rfind('/') + 1));
        EXPECT_EQ(row[2], I8(f.base));
        EXPECT_EQ(row[4], "I4:" + std::to_string(f.end - f.base));
        EXPECT_EQ(row[5], I8(EntryPoint(path, f.base)));
    }
    // The formatted form of the same modules.
    ASSERT_EQ(text.rows, raw.rows);
    for (const Strings& row : text.data) {
        SCOPED_TRACE(row[3]);
        const std::string path = row[3].substr(5);
        ASSERT_TRUE(files.count(path));
        const MappedFile& f = files.at(path);
        char hex[32];
        std::snprintf(hex, sizeof hex, "BSTR:0x%016llX", static_cast<unsigned long long>(f.base));
        EXPECT_EQ(row[2], hex);
        // The handle as a double that scripts read, exact: a user-space address has at most 15
        // digits, which the description writes in full.
        EXPECT_EQ(row[0], "R8:" + std::to_string(f.base));
        std::snprintf(hex, sizeof hex, "BSTR:0x%08llX",
                      static_cast<unsigned long long>(f.end - f.base));
        EXPECT_EQ(row[4], hex);
    }
}

TEST_F(LiveSystem, TheDriverListStartsWithTheKernelAndHoldsEveryLoadedModule) {
    const Snapshot raw = Early(0, DetailDriver, false);
    const Snapshot text = Late(12345, DetailDriver, true);
    ASSERT_EQ(raw.cols, 3);
    EXPECT_EQ(raw.columns, (std::vector<Strings>{{"BSTR:Load Address", "R8:0.14"},
                                                 {"BSTR:Driver Name", "R8:0.16"},
                                                 {"BSTR:Driver Path", "R8:0.53"}}));
    ASSERT_GE(raw.rows, 1);
    EXPECT_EQ(text.rows, raw.rows);
    std::istringstream modules(ReadFile("/proc/modules"));
    std::string line;
    int loaded = 0;
    while (std::getline(modules, line)) {
        ++loaded;
        const std::string name = line.substr(0, line.find(' '));
        bool listed = false;
        for (const Strings& row : raw.data) {
            listed = listed || row[1].rfind("BSTR:" + name, 0) == 0 || row[1] == "BSTR:Unknown";
        }
        EXPECT_TRUE(listed) << name;
    }
    EXPECT_EQ(raw.rows, loaded + 1);
    for (const std::string& cell : text.Column(1)) {
        EXPECT_TRUE(cell.size() == 5 + 18 || cell == "BSTR:0x00000000") << cell;
    }
}

TEST_F(LiveSystem, AProcessThatEndedIsRefusedOrShownAsUnknown) {
    child_.Stop();
    const LONG gone = child_.stopped();
    for (bool late : {false, true}) {
        for (LONG type : {DetailMemory, DetailModules}) {
            const Outcome o = late ? corvane_test::LateProcesses(dispatch_.get(), gone, type, false)
                                   : corvane_test::EarlyProcesses(perf_.get(), gone, type, false);
            EXPECT_EQ(o.hr, -2147219414);
            EXPECT_EQ(o.description,
                      "Could not get the Process handle via the OpenProcess API call.");
        }
        const Snapshot details =
            late ? Late(gone, DetailsProcessEx, false) : Early(gone, DetailsProcessEx, false);
        EXPECT_EQ(details.Column(2),
                  (Strings{"I4:" + std::to_string(gone), "I4:0", "BSTR:Unknown", "BSTR:Unknown",
                           "R8:0", "R8:0", "I8:0", "I4:0", "I8:0"}));
    }
}

// ---- The same failure through both bindings ---------------------------------------------------

TEST(Bindings, AFailureReachesEarlyAndLateBoundClientsAlike) {
    automation::ComPtr<_OLEPerformance> perf;
    ASSERT_EQ(corvane_test::CreatePerformance(perf), S_OK);
    automation::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(perf.As(dispatch), S_OK);
    const char* const badType =
        "You must send one of the 5 enumerated DetailType: DetailsProcesses, DetailsProcessEx, "
        "DetailMemory, DetailDriver, or DetailModules";
    const char* const zeroId = "You must send a valid (non-zero) ProcessID to this function.";
    const struct {
        LONG pid, type;
        HRESULT hr;
        const char* source;
        const char* description;
    } cases[] = {
        {0, 5, -2147219504, "Corvane.OLEPerformance:Processes", badType},
        {0, -1, -2147219504, "Corvane.OLEPerformance:Processes", badType},
        {0, DetailMemory, -2147219424, "Corvane.OLEPerformance:FillMemory", zeroId},
        {0, DetailModules, -2147219424, "Corvane.OLEPerformance:FillModules", zeroId},
        {-5, DetailMemory, -2147219414, "Corvane.OLEPerformance:FillMemory",
         "Could not get the Process handle via the OpenProcess API call."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pid << " " << c.type);
        const Outcome early = corvane_test::EarlyProcesses(perf.get(), c.pid, c.type, false);
        const Outcome late = corvane_test::LateProcesses(dispatch.get(), c.pid, c.type, false);
        for (const Outcome* o : {&early, &late}) {
            EXPECT_EQ(o->hr, c.hr);
            EXPECT_EQ(o->source, c.source);
            EXPECT_EQ(o->description, c.description);
            EXPECT_EQ(o->result.vt(), VT_EMPTY);
        }
    }

    // The table's own failure, through its vtable and through its dispatch.
    Outcome list = corvane_test::EarlyProcesses(perf.get(), 0, DetailsProcesses, false);
    automation::ComPtr<::ObjectData> table = corvane_test::TableOf(*list.result.get());
    ASSERT_TRUE(table);
    LONG row = 0, col = 1;
    automation::Variant cell;
    const corvane_test::CallError early =
        corvane_test::TakeError(table->Item(&row, &col, cell.get()));
    std::vector<VARIANT> args(2);
    args[1].vt = VT_I4;
    args[1].lVal = 0;
    args[0].vt = VT_I4;
    args[0].lVal = 1;
    const Outcome late = corvane_test::LateCall(table.get(), u"item", DISPATCH_METHOD, args);
    EXPECT_EQ(early.hr, static_cast<HRESULT>(0x80040409u));
    EXPECT_EQ(early.guid, IID_ObjectData);
    EXPECT_EQ(late.hr, early.hr);
    EXPECT_EQ(early.source, "Corvane.ObjectData:Item");
    EXPECT_EQ(late.source, early.source);
    EXPECT_EQ(early.description, "Subscript out of range");
    EXPECT_EQ(late.description, early.description);
}

TEST(Bindings, ALateBoundCallWithoutArgumentsReturnsTheProcessList) {
    automation::ComPtr<_OLEPerformance> perf;
    ASSERT_EQ(corvane_test::CreatePerformance(perf), S_OK);
    automation::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(perf.As(dispatch), S_OK);
    const Outcome o = corvane_test::LateCall(dispatch.get(), u"PROCESSES", DISPATCH_METHOD, {});
    ASSERT_EQ(o.hr, S_OK) << o.description;
    const Snapshot list = corvane_test::Read(corvane_test::TableOf(*o.result.get()).get());
    ASSERT_EQ(list.cols, 2);
    EXPECT_EQ(list.columns[0][0], "BSTR:Process ID");
    EXPECT_TRUE(ListsSelf(list.data));

    // By-reference arguments are read, never written back.
    LONG pid = getpid(), type = DetailsProcessEx;
    VARIANT_BOOL flag = VARIANT_TRUE;
    std::vector<VARIANT> args(3);
    args[2].vt = VT_I4 | VT_BYREF;
    args[2].plVal = &pid;
    args[1].vt = VT_I4 | VT_BYREF;
    args[1].plVal = &type;
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &flag;
    ASSERT_EQ(corvane_test::LateCall(dispatch.get(), u"Processes", DISPATCH_METHOD, args).hr, S_OK);
    EXPECT_EQ(pid, getpid());
    EXPECT_EQ(type, DetailsProcessEx);
    EXPECT_EQ(flag, VARIANT_TRUE);
}

TEST(Bindings, TheTablesMembersAnswerTheSameThroughDispatch) {
    automation::ComPtr<_OLEPerformance> perf;
    ASSERT_EQ(corvane_test::CreatePerformance(perf), S_OK);
    Outcome o = corvane_test::EarlyProcesses(perf.get(), getpid(), DetailMemory, true);
    ASSERT_EQ(o.hr, S_OK);
    automation::ComPtr<::ObjectData> table = corvane_test::TableOf(*o.result.get());
    const Snapshot early = corvane_test::Read(table.get());

    EXPECT_EQ(corvane_test::Describe(
                  *corvane_test::LateCall(table.get(), u"DataRows", DISPATCH_PROPERTYGET, {})
                       .result.get()),
              "I4:9");
    EXPECT_EQ(corvane_test::Describe(
                  *corvane_test::LateCall(table.get(), u"DataCols", DISPATCH_PROPERTYGET, {})
                       .result.get()),
              "I4:2");
    Outcome data = corvane_test::LateCall(table.get(), u"DataArray",
                                          DISPATCH_PROPERTYGET | DISPATCH_METHOD, {});
    Outcome columns = corvane_test::LateCall(table.get(), u"ColumnArray", DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(data.hr, S_OK);
    ASSERT_EQ(columns.hr, S_OK);
    EXPECT_EQ(corvane_test::Describe(*data.result.get()), "ARRAY");
    std::vector<VARIANT> at(2);
    at[1].vt = VT_I4;
    at[1].lVal = 3;
    at[0].vt = VT_I4;
    at[0].lVal = 1;
    EXPECT_EQ(corvane_test::Describe(
                  *corvane_test::LateCall(table.get(), u"Item", DISPATCH_METHOD, at).result.get()),
              early.data[2][0]);

    // Initialize through dispatch empties the table for every client.
    std::vector<VARIANT> sizes(2);
    sizes[1].vt = VT_I4;
    sizes[1].lVal = 1;
    sizes[0].vt = VT_I4;
    sizes[0].lVal = 1;
    EXPECT_EQ(corvane_test::LateCall(table.get(), u"Initialize", DISPATCH_METHOD, sizes).hr, S_OK);
    EXPECT_EQ(corvane_test::Read(table.get()).data, (std::vector<Strings>{{"EMPTY"}}));
}

// ---- The type library --------------------------------------------------------------------------

struct MemberCase {
    const char* name;
    MEMBERID memid;
    int slot;  // vtable position, the seven inherited ones first
    INVOKEKIND invkind;
    SHORT params;
};

// The vtable byte offset of a virtual member, from its pointer to member (Itanium C++ ABI:
// the pointer field holds 1 + the offset for a virtual function).
template <class M>
std::ptrdiff_t VtableOffset(M member) {
    struct Representation {
        std::ptrdiff_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(M) == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &member, sizeof r);
    return r.pointer - 1;
}

void ExpectMembers(ITypeLib* lib, REFIID iid, const std::vector<MemberCase>& expected) {
    automation::ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(iid, info.put()), S_OK);
    // The vtable view of the dual interface.
    HREFTYPE vtableRef = 0;
    automation::ComPtr<ITypeInfo> vtable;
    if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableRef))) {
        ASSERT_EQ(info->GetRefTypeInfo(vtableRef, vtable.put()), S_OK);
    } else {
        vtable = info;
    }
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->cFuncs, expected.size());
    EXPECT_EQ(attr->cbSizeVft, (7 + expected.size()) * sizeof(void*));
    const WORD funcs = attr->cFuncs;
    vtable->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < funcs && i < expected.size(); ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(vtable->GetFuncDesc(i, &f), S_OK);
        automation::Bstr name;
        UINT count = 0;
        vtable->GetNames(f->memid, name.put(), 1, &count);
        EXPECT_EQ(corvane_test::Utf8(name.view()), expected[i].name);
        EXPECT_EQ(f->memid, expected[i].memid) << expected[i].name;
        EXPECT_EQ(f->oVft, expected[i].slot * static_cast<int>(sizeof(void*))) << expected[i].name;
        EXPECT_EQ(f->invkind, expected[i].invkind) << expected[i].name;
        EXPECT_EQ(f->cParams, expected[i].params) << expected[i].name;
        vtable->ReleaseFuncDesc(f);
    }
}

TEST(TypeLibrary, DescribesTheHeadersInterfacesSlotForSlot) {
    // The header's own vtable positions.
    const std::ptrdiff_t p = sizeof(void*);
    EXPECT_EQ(VtableOffset(&::ObjectData::Item), 7 * p);
    EXPECT_EQ(VtableOffset(&::ObjectData::Initialize), 8 * p);
    EXPECT_EQ(VtableOffset(&::ObjectData::get_DataArray), 9 * p);
    EXPECT_EQ(VtableOffset(&::ObjectData::get_ColumnArray), 10 * p);
    EXPECT_EQ(VtableOffset(&::ObjectData::get_DataRows), 11 * p);
    EXPECT_EQ(VtableOffset(&::ObjectData::get_DataCols), 12 * p);
    EXPECT_EQ(VtableOffset(&_OLEPerformance::Processes), 7 * p);

    automation::ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(corvane_test::Utf16(ModulePath()).c_str(), lib.put()), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_Corvane);
    EXPECT_EQ(attr->lcid, 0x409u);
    EXPECT_EQ(attr->wMajorVerNum, 11);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    lib->ReleaseTLibAttr(attr);
    automation::Bstr name, doc;
    ASSERT_EQ(lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(corvane_test::Utf8(name.view()), "Corvane");
    EXPECT_EQ(corvane_test::Utf8(doc.view()), "Use PSAPI functions to emulate ToolHelp32");

    // The four types in order, with their flags.
    const struct {
        const char* name;
        GUID guid;
        WORD flags;
    } types[] = {
        {"ObjectData", IID_ObjectData,
         TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION},
        {"_OLEPerformance", IID__OLEPerformance,
         TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FHIDDEN},
        {"OLEPerformance", CLSID_OLEPerformance, TYPEFLAG_FCANCREATE},
        {"DetailType", GUID_DetailType, 0},
    };
    ASSERT_EQ(lib->GetTypeInfoCount(), 4u);
    for (UINT i = 0; i < 4; ++i) {
        automation::Bstr typeName;
        lib->GetDocumentation(static_cast<INT>(i), typeName.put(), nullptr, nullptr, nullptr);
        EXPECT_EQ(corvane_test::Utf8(typeName.view()), types[i].name);
        automation::ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.put()), S_OK);
        TYPEATTR* t = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&t), S_OK);
        EXPECT_EQ(t->guid, types[i].guid) << types[i].name;
        const WORD relevant = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION |
                              TYPEFLAG_FHIDDEN | TYPEFLAG_FCANCREATE;
        EXPECT_EQ(t->wTypeFlags & relevant, types[i].flags) << types[i].name;
        if (i == 3) {
            ASSERT_EQ(t->typekind, TKIND_ENUM);
            EXPECT_EQ(t->cVars, 5);
            for (UINT v = 0; v < t->cVars; ++v) {
                VARDESC* var = nullptr;
                ASSERT_EQ(info->GetVarDesc(v, &var), S_OK);
                EXPECT_EQ(corvane_test::Describe(*var->lpvarValue), "I4:" + std::to_string(v));
                info->ReleaseVarDesc(var);
            }
        }
        info->ReleaseTypeAttr(t);
    }

    ExpectMembers(lib.get(), IID_ObjectData,
                  {{"Item", corvane::DISPID_Item, 7, INVOKE_FUNC, 3},
                   {"Initialize", corvane::DISPID_Initialize, 8, INVOKE_FUNC, 2},
                   {"DataArray", corvane::DISPID_DataArray, 9, INVOKE_PROPERTYGET, 1},
                   {"ColumnArray", corvane::DISPID_ColumnArray, 10, INVOKE_PROPERTYGET, 1},
                   {"DataRows", corvane::DISPID_DataRows, 11, INVOKE_PROPERTYGET, 1},
                   {"DataCols", corvane::DISPID_DataCols, 12, INVOKE_PROPERTYGET, 1}});
    ExpectMembers(lib.get(), IID__OLEPerformance,
                  {{"Processes", corvane::DISPID_Processes, 7, INVOKE_FUNC, 4}});

    // Processes: every parameter optional with its default, the result last.
    automation::ComPtr<ITypeInfo> perf;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID__OLEPerformance, perf.put()), S_OK);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(perf->GetFuncDesc(0, &f), S_OK);
    ASSERT_GE(f->cParams, 3);
    for (int i = 0; i < 3; ++i) {
        const PARAMDESC& d = f->lprgelemdescParam[i].paramdesc;
        EXPECT_TRUE(d.wParamFlags & PARAMFLAG_FOPT) << i;
        ASSERT_TRUE(d.wParamFlags & PARAMFLAG_FHASDEFAULT) << i;
        ASSERT_NE(d.pparamdescex, nullptr);
        automation::Variant asLong;
        ASSERT_EQ(VariantChangeType(asLong.get(), &d.pparamdescex->varDefaultValue, 0, VT_I4),
                  S_OK);
        EXPECT_EQ(asLong.get()->lVal, 0) << i;
    }
    perf->ReleaseFuncDesc(f);
}

// ---- Activation and unloading ------------------------------------------------------------------

int OpenDescriptors() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* e = readdir(dir))
        n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

HRESULT CanUnloadNow() {
    return corvane_test::ModuleCanUnloadNow(ModulePath());
}

// Every detail type in both forms through both bindings, each table read as a client reads it.
void EveryDetailType(_OLEPerformance* perf, LONG pid) {
    automation::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(perf->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    for (LONG type = 0; type <= 4; ++type) {
        for (bool formatted : {false, true}) {
            for (bool late : {false, true}) {
                Outcome o = late ? corvane_test::LateProcesses(dispatch.get(), pid, type, formatted)
                                 : corvane_test::EarlyProcesses(perf, pid, type, formatted);
                EXPECT_EQ(o.hr, S_OK) << type << ": " << o.description;
                const Snapshot s = corvane_test::Read(corvane_test::TableOf(*o.result.get()).get());
                EXPECT_GE(s.rows, 1) << type;
            }
        }
    }
}

TEST(Unloading, NothingIsLeftOnceTheClientReleasesEverything) {
    {
        automation::ComPtr<_OLEPerformance> warmUp;
        ASSERT_EQ(corvane_test::CreatePerformance(warmUp), S_OK);
        EveryDetailType(warmUp.get(), getpid());
    }
    ASSERT_EQ(CanUnloadNow(), S_OK);
    const int descriptors = OpenDescriptors();

    automation::ComPtr<_OLEPerformance> perf;
    ASSERT_EQ(corvane_test::CreatePerformance(perf), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    EveryDetailType(perf.get(), getpid());
    Outcome held = corvane_test::EarlyProcesses(perf.get(), getpid(), DetailModules, false);
    perf = nullptr;
    // A table outlives the object that made it, and keeps the module loaded.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    held.result.put();
    EXPECT_EQ(CanUnloadNow(), S_OK);
    EXPECT_EQ(OpenDescriptors(), descriptors);

    // A locked class factory keeps it too; other classes are not served.
    void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(module, "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(IID_IDispatch, IID_IClassFactory, &other), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(other, nullptr);
    {
        automation::ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(CLSID_OLEPerformance, IID_IClassFactory, factory.put_void()),
                  S_OK);
        automation::ComPtr<IUnknown> outer;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, outer.put_void()), S_OK);
        automation::ComPtr<IUnknown> aggregate;
        EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, aggregate.put_void()),
                  CLASS_E_NOAGGREGATION);
        automation::ComPtr<IUnknown> wrong;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_ObjectData, wrong.put_void()),
                  E_NOINTERFACE);
        EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    }
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    {
        automation::ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(CLSID_OLEPerformance, IID_IClassFactory, factory.put_void()),
                  S_OK);
        EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    }
    EXPECT_EQ(CanUnloadNow(), S_OK);
    dlclose(module);
}

}  // namespace
