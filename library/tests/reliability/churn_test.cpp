// The producers on a machine whose processes come and go under them: a helper thread keeps
// starting short-lived children (/bin/true, /bin/sleep for milliseconds) and reaping them,
// while the client lists the processes and asks for the details, memory counters and modules of
// the churned pids, of pids that have just been reaped and of a few long-lived children of its
// own. Only the documented failures may arise, and no row may show a pid with the name or the
// modules of another process. Only processes the suite started are judged: any other process of
// the machine may exec another program or end at any moment, unseen.
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "client_support.h"
#include "documented_failures.h"
#include "process_probe.h"

namespace corvane_reliability {
namespace {

using corvane_test::Outcome;
using corvane_test::Snapshot;

// Bounds of the run: whichever comes first.
constexpr auto kRunTime = std::chrono::seconds(20);
constexpr long kMaxRounds = 4000;
// Children alive at once.
constexpr std::size_t kInFlight = 8;
// Children that live through the whole run.
constexpr int kStableChildren = 3;

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The files that a process maps with execute permission: its modules.
std::set<std::string> ExecutableMappings(pid_t pid) {
    std::set<std::string> files;
    std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        fields >> range >> perms >> offset >> dev >> inode;
        std::getline(fields >> std::ws, path);
        if (!path.empty() && path[0] == '/' && perms.find('x') != std::string::npos)
            files.insert(path);
    }
    return files;
}

// What the churner starts: programs that end within milliseconds, and one start in ten that
// outlives a process list, so that the lists show churned pids too.
const std::vector<std::vector<std::string>> kBriefPrograms = {
    {"/bin/true"}, {"/bin/sleep", "0.002"}, {"/bin/sleep", "0.01"}, {"/bin/sleep", "0.03"}};
const std::vector<std::string> kLongerProgram = {"/bin/sleep", "0.2"};

// Keeps kInFlight children running, each a program that ends within milliseconds, and reaps
// them as soon as they end. It never touches the library.
class Churner {
  public:
    Churner() : thread_([this] { Run(); }) {}
    ~Churner() {
        stop_ = true;
        thread_.join();
    }
    Churner(const Churner&) = delete;
    Churner& operator=(const Churner&) = delete;

    // The children started and not yet reaped: pid -> serial number of its start. While a pid
    // is in here it names that child and no other process, reaped or not.
    std::map<pid_t, long> Unreaped() const {
        std::lock_guard lock(mutex_);
        std::map<pid_t, long> pids;
        for (const auto& [pid, child] : children_)
            pids.emplace(pid, child.serial);
        return pids;
    }
    // A pid reaped a moment ago, or 0.
    pid_t RecentlyReaped() const {
        std::lock_guard lock(mutex_);
        return reaped_.empty() ? 0 : reaped_.back();
    }
    long started() const { return started_; }

  private:
    struct Child {
        ChildProcess process;
        long serial;
    };

    void Run() {
        while (!stop_) {
            StartAndReap();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        std::lock_guard lock(mutex_);
        children_.clear();
    }

    void StartAndReap() {
        std::lock_guard lock(mutex_);
        while (children_.size() < kInFlight) {
            const auto& words = started_ % 10 == 9
                                    ? kLongerProgram
                                    : kBriefPrograms[started_ % kBriefPrograms.size()];
            ChildProcess process(words[0], {words.begin() + 1, words.end()});
            if (process.pid() <= 0)
                break;
            const pid_t pid = process.pid();
            children_.emplace(pid, Child{std::move(process), started_++});
        }
        // Reaped under the lock, so that Unreaped() never lists a pid already given back.
        for (auto it = children_.begin(); it != children_.end();) {
            if (it->second.process.HasEnded()) {
                reaped_.push_back(it->first);
                if (reaped_.size() > 16)
                    reaped_.pop_front();
                it = children_.erase(it);  // the destructor reaps it
            } else {
                ++it;
            }
        }
    }

    mutable std::mutex mutex_;
    std::map<pid_t, Child> children_;
    std::deque<pid_t> reaped_;
    std::atomic<long> started_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Strips the "BSTR:" of a described cell.
std::string Name(const std::string& cell) {
    return cell.rfind("BSTR:", 0) == 0 ? cell.substr(5) : cell;
}

struct Tally {
    long lists = 0;
    long rowsOfChurned = 0;   // checked against the churned programs' names
    long rowsOfStable = 0;    // the suite's long-lived children: always listed, as "sleep"
    long rowsUnknown = 0;     // "Unknown": the documented fallback
    long rowsUnverified = 0;  // a churned child that started or ended meanwhile
    long rowsNotOurs = 0;     // processes the suite did not start: not judged
    long detailCalls = 0;
    long tables = 0;
    std::map<std::string, long> failures;  // by source and number
    long faults = 0;
};

class ChurnTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("LC_ALL", "C", 1);
        std::string output;
        ASSERT_EQ(corvane_test::RunRegsvr({RealPath(CORVANE_MODULE)}, &output), 0) << output;
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(corvane_test::CreatePerformance(perf_), S_OK);
        ASSERT_EQ(perf_.As(dispatch_), S_OK);

        // The modules that the churned programs may show: theirs, and those of a sleep.
        ChildProcess reference("/bin/sleep", {"30"});
        ASSERT_TRUE(WaitUntilSleeping(reference.pid()));
        allowedModules_ = ExecutableMappings(reference.pid());
        allowedModules_.insert(RealPath("/bin/true"));
        allowedModules_.insert(RealPath("/bin/sleep"));

        // Children that live through the whole run: every list must show each by its name.
        for (int i = 0; i < kStableChildren; ++i) {
            stable_.emplace_back("/bin/sleep", std::vector<std::string>{"600"});
            ASSERT_TRUE(WaitUntilSleeping(stable_.back().pid()));
        }
    }
    void TearDown() override {
        dispatch_ = nullptr;
        perf_ = nullptr;
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    Outcome Call(LONG pid, LONG type, bool formatted, bool late) {
        return late ? corvane_test::LateProcesses(dispatch_.get(), pid, type, formatted)
                    : corvane_test::EarlyProcesses(perf_.get(), pid, type, formatted);
    }

    void Fault(const std::string& what) {
        if (++tally_.faults <= 20)
            ADD_FAILURE() << what;
    }

    // The outcome of a call on a single process must be a table or one of the failures that
    // the producer names for a process that cannot be opened or lists no modules.
    void CheckDetail(pid_t pid, LONG type, const Outcome& o, bool unreapedThroughout,
                     bool mayBeAnother) {
        ++tally_.detailCalls;
        const std::string where = "pid " + std::to_string(pid) + ", type " + std::to_string(type);
        if (o.hr != S_OK) {
            const bool documented =
                (type == DetailMemory && Matches(kNoHandleMemory, o.hr, o.source, o.description)) ||
                (type == DetailModules &&
                 (Matches(kNoHandleModules, o.hr, o.source, o.description) ||
                  Matches(kObjectRequired, o.hr, o.source, o.description)));
            if (!documented) {
                Fault(where + ": undocumented failure " + std::to_string(o.hr) + " from " +
                      o.source + " (" + o.description + ")");
            } else if (unreapedThroughout &&
                       (type == DetailMemory ||
                        Matches(kNoHandleModules, o.hr, o.source, o.description))) {
                // An unreaped child, ended or not, still has its pid: it can be opened.
                Fault(where + ": an unreaped child could not be opened: " + o.description);
            }
            ++tally_.failures[o.source + " " + std::to_string(o.hr)];
            return;
        }
        ++tally_.tables;
        const Snapshot table = corvane_test::Read(corvane_test::TableOf(*o.result.get()).get());
        if (type == DetailMemory) {
            if (table.rows != 9 || table.cols != 2)
                Fault(where + ": a memory table of " + std::to_string(table.rows) + " rows");
            return;
        }
        // The names that the table gives the process.
        std::vector<std::string> names;
        std::vector<std::string> paths;
        if (type == DetailsProcessEx) {
            if (table.rows != 9 || table.cols != 2) {
                Fault(where + ": a detail table of " + std::to_string(table.rows) + " rows");
                return;
            }
            names.push_back(Name(table.data[2][1]));
            paths.push_back(Name(table.data[3][1]));
        } else {
            if (table.cols != 6 || table.rows < 1) {
                Fault(where + ": a module table of " + std::to_string(table.rows) + " rows");
                return;
            }
            names.push_back(Name(table.data[0][1]));
            for (const auto& row : table.data)
                paths.push_back(Name(row[3]));
        }
        if (mayBeAnother)
            return;  // reaped meanwhile: the pid may name anything by now
        for (const std::string& name : names) {
            if (name != "Unknown" && name != "true" && name != "sleep")
                Fault(where + ": a churned pid shown with the name '" + name + "'");
        }
        for (const std::string& path : paths) {
            if (path != "Unknown" && !allowedModules_.count(path))
                Fault(where + ": a churned pid shown with the module '" + path + "'");
        }
    }

    // Every row of one of the suite's children names that child's program, and each long-lived
    // child is listed.
    void CheckList(const Snapshot& list, const std::map<pid_t, long>& ownBefore,
                   const std::map<pid_t, long>& ownAfter) {
        ++tally_.lists;
        if (list.cols != 2 || list.rows < 1) {
            Fault("a process list of " + std::to_string(list.rows) + " x " +
                  std::to_string(list.cols));
            return;
        }
        std::set<pid_t> stableMissing;
        for (const ChildProcess& child : stable_)
            stableMissing.insert(child.pid());
        for (const auto& row : list.data) {
            if (row[0].rfind("I4:", 0) != 0 && row[0] != "I2:0") {
                Fault("a process list row with the id " + row[0]);
                continue;
            }
            const pid_t pid = static_cast<pid_t>(std::strtol(row[0].c_str() + 3, nullptr, 10));
            const std::string name = Name(row[1]);
            if (stableMissing.erase(pid) == 1) {
                ++tally_.rowsOfStable;
                if (name != "sleep")
                    Fault("the suite's sleep " + std::to_string(pid) + " listed as '" + name + "'");
                continue;
            }
            if (name == "Unknown") {
                ++tally_.rowsUnknown;
                continue;
            }
            const auto before = ownBefore.find(pid);
            const auto after = ownAfter.find(pid);
            if (before != ownBefore.end() && after != ownAfter.end() &&
                before->second == after->second) {
                ++tally_.rowsOfChurned;
                if (name != "true" && name != "sleep")
                    Fault("churned pid " + std::to_string(pid) + " listed as '" + name + "'");
                continue;
            }
            if (before != ownBefore.end() || after != ownAfter.end()) {
                ++tally_.rowsUnverified;  // started or reaped meanwhile: the pid may be another's
                continue;
            }
            ++tally_.rowsNotOurs;
        }
        for (const pid_t pid : stableMissing)
            Fault("the suite's sleep " + std::to_string(pid) + " is missing from a process list");
    }

    automation::ComPtr<_OLEPerformance> perf_;
    automation::ComPtr<IDispatch> dispatch_;
    std::set<std::string> allowedModules_;
    std::vector<ChildProcess> stable_;
    Tally tally_;

  private:
    corvane_test::TemporaryStore store_;
};

TEST_F(ChurnTest, RowsNeverShowAnotherProcessAndOnlyDocumentedFailuresArise) {
    const LONG types[] = {DetailsProcessEx, DetailMemory, DetailModules};
    long rounds = 0;
    long started = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        Churner churner;
        for (; rounds < kMaxRounds && tally_.faults < 100 &&
               std::chrono::steady_clock::now() - start < kRunTime;
             ++rounds) {
            const bool late = rounds % 2 == 1;
            const bool formatted = (rounds / 2) % 2 == 1;

            // The process list, with what /proc and the churner said just before and after.
            if (rounds % 4 == 0) {
                const auto ownBefore = churner.Unreaped();
                const Outcome o = Call(0, DetailsProcesses, formatted, late);
                const auto ownAfter = churner.Unreaped();
                if (o.hr != S_OK) {
                    Fault("the process list failed: " + std::to_string(o.hr) + " from " + o.source +
                          " (" + o.description + ")");
                } else {
                    CheckList(corvane_test::Read(corvane_test::TableOf(*o.result.get()).get()),
                              ownBefore, ownAfter);
                }
            }

            // Each table of single process, for a churned pid and for one just reaped.
            const auto ownBefore = churner.Unreaped();
            int asked = 0;
            for (const auto& [pid, serial] : ownBefore) {
                if (asked++ == 2)
                    break;
                const LONG type = types[(rounds + asked) % 3];
                const Outcome o = Call(pid, type, formatted, late);
                const auto ownAfter = churner.Unreaped();
                const auto still = ownAfter.find(pid);
                const bool throughout = still != ownAfter.end() && still->second == serial;
                CheckDetail(pid, type, o, throughout, !throughout);
            }
            if (const pid_t reaped = churner.RecentlyReaped()) {
                const LONG type = types[rounds % 3];
                const Outcome o = Call(reaped, type, formatted, late);
                // Reaped before the call: it can only be gone, unless the pid was given again.
                const bool given = access(("/proc/" + std::to_string(reaped)).c_str(), F_OK) == 0;
                CheckDetail(reaped, type, o, false, true);
                if (!given && o.hr == S_OK && type != DetailsProcessEx)
                    Fault("a reaped pid " + std::to_string(reaped) + " gave a table of type " +
                          std::to_string(type));
            }
        }
        started = churner.started();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("churn: %ld rounds in %.1f s while %ld processes were started and reaped\n", rounds,
                seconds, started);
    std::printf(
        "churn: %ld process lists: rows of churned pids %ld, of the suite's long-lived "
        "children %ld, \"Unknown\" %ld, churned but not verifiable %ld, not the suite's (not "
        "judged) %ld\n",
        tally_.lists, tally_.rowsOfChurned, tally_.rowsOfStable, tally_.rowsUnknown,
        tally_.rowsUnverified, tally_.rowsNotOurs);
    std::printf("churn: %ld detail, memory and module calls on churned pids: %ld tables\n",
                tally_.detailCalls, tally_.tables);
    for (const auto& [failure, count] : tally_.failures)
        std::printf("churn:   failure %s: %ld\n", failure.c_str(), count);
    std::printf("churn: %ld faults\n", tally_.faults);

    EXPECT_EQ(tally_.faults, 0);
    EXPECT_GT(started, 100);
    EXPECT_GT(tally_.rowsOfChurned, 0);
    EXPECT_GT(tally_.rowsOfStable, 0);
    EXPECT_GT(tally_.tables, 0);
}

}  // namespace
}  // namespace corvane_reliability
