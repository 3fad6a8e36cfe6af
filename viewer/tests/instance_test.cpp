// The start routine with the real program: a second start ends at once with a word and its own
// status while the first runs on; what the program says to bad starts and to a display it cannot
// open; and a start without XDG_RUNTIME_DIR draws no warning from the toolkit.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "ViewerTestSupport.h"
#include "program_runner.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct Started {
    pid_t pid = -1;
    std::string output;  // file holding its stdout and stderr
};

// Starts the program with args; its output goes to a file of the test's folder.
Started Start(const std::vector<std::string>& args, char** env = environ) {
    static int serial = 0;
    Started s;
    s.output = viewer_testing::TempRoot() + "/output-" + std::to_string(++serial);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, s.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> all{TEST_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&s.pid, TEST_PROGRAM, &actions, nullptr, argv.data(), env), 0);
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

// Its exit status, or -1 when it is still running after the time allowed.
int WaitExit(pid_t pid, std::chrono::milliseconds allowed) {
    auto deadline = std::chrono::steady_clock::now() + allowed;
    do {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether the process has the file open: how the test sees, without touching the lock
// itself, that the first instance holds it.
bool HasOpen(pid_t pid, const std::string& file) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[4096];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == file)
            found = true;
    }
    closedir(d);
    return found;
}

class InstanceTest : public viewer_testing::ViewerTest {};

TEST_F(InstanceTest, ASecondStartEndsAtOnceWhileTheFirstRuns) {
    viewer_testing::Fake();  // registered, so the first instance opens its window as usual
    const std::string lock = viewer_testing::TempRoot() + "/runtime/Test.lock";
    Started first = Start({});
    ASSERT_GT(first.pid, 0);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!HasOpen(first.pid, lock) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(HasOpen(first.pid, lock)) << Read(first.output);

    Started second = Start({});
    EXPECT_EQ(WaitExit(second.pid, 10s), 3);
    EXPECT_EQ(Read(second.output), "Test: already running for this user (the instance holding " +
                                       lock + "); this start ends.\n");
    // The first runs on, untouched.
    EXPECT_EQ(WaitExit(first.pid, 300ms), -1);
    EXPECT_TRUE(HasOpen(first.pid, lock));

    kill(first.pid, SIGTERM);
    EXPECT_NE(WaitExit(first.pid, 20s), -1);
}

TEST_F(InstanceTest, BadStartsGetAClearWord) {
    Started help = Start({"--help"});
    EXPECT_EQ(WaitExit(help.pid, 10s), 0);
    EXPECT_NE(Read(help.output).find("Usage: Test"), std::string::npos);

    Started extra = Start({"--bogus"});
    EXPECT_EQ(WaitExit(extra.pid, 20s), 2);
    EXPECT_NE(Read(extra.output).find("unexpected argument '--bogus'"), std::string::npos);

    // An argument that would command the terminal is repeated escaped.
    Started hostile = Start({"\x1B]0;title\a\xE2\x80\xAE"});
    EXPECT_EQ(WaitExit(hostile.pid, 20s), 2);
    EXPECT_EQ(
        Read(hostile.output),
        "Test: unexpected argument '\\x1B]0;title\\x07\\u202E' (it takes none; see --help)\n");
}

// This process's environment without the variables named, and with the entries added.
class Environment {
  public:
    Environment(std::initializer_list<std::string_view> dropped, std::vector<std::string> added)
        : entries_(std::move(added)) {
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            bool drop = false;
            for (std::string_view name : dropped)
                drop = drop || (entry.substr(0, name.size()) == name &&
                                entry.substr(name.size(), 1) == "=");
            if (!drop)
                entries_.emplace_back(entry);
        }
        for (auto& entry : entries_)
            pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

  private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

// A display that is not set and one that cannot be reached both end with status 4 and one line,
// never with the toolkit's abort; ./run tells that end apart from a failure.
TEST_F(InstanceTest, NoDisplayIsItsOwnStatusNeverAnAbort) {
    Environment headless({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {});
    Started unset = Start({}, headless.get());
    EXPECT_EQ(WaitExit(unset.pid, 10s), 4);
    EXPECT_EQ(
        Read(unset.output).rfind("Test: no display (DISPLAY and WAYLAND_DISPLAY are unset)", 0), 0u)
        << Read(unset.output);

    // No X server listens on this display: the toolkit's plugin says so and would abort.
    Environment unreachable({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                            {"DISPLAY=:4711", "QT_QPA_PLATFORM=xcb"});
    Started away = Start({}, unreachable.get());
    EXPECT_EQ(WaitExit(away.pid, 20s), 4);
    EXPECT_EQ(Read(away.output),
              "Test: no display could be opened: could not connect to display :4711\n");
}

// Whether the process has the file mapped: how the test sees that the viewer got as far as
// creating the library's object, past the toolkit's start.
bool HasMapped(pid_t pid, const std::string& file) {
    return Read("/proc/" + std::to_string(pid) + "/maps").find(file) != std::string::npos;
}

TEST_F(InstanceTest, WithoutARuntimeDirectoryTheToolkitHasNothingToSay) {
    viewer_testing::Fake();
    Environment noRuntime({"XDG_RUNTIME_DIR"}, {});
    Started viewer = Start({}, noRuntime.get());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = -1;
    while (!HasMapped(viewer.pid, FAKE_CORVANE_PATH) &&
           (status = WaitExit(viewer.pid, 0ms)) == -1 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const bool started = status == -1 && HasMapped(viewer.pid, FAKE_CORVANE_PATH);
    if (status == -1) {
        kill(viewer.pid, SIGTERM);
        status = WaitExit(viewer.pid, 20s);
    }
    // The fallback folder is this user's own in /tmp: another viewer of the user may hold it.
    if (status == 3)
        GTEST_SKIP() << "a viewer of this user runs already: " << Read(viewer.output);
    ASSERT_TRUE(started) << Read(viewer.output);
    EXPECT_EQ(Read(viewer.output).find("XDG_RUNTIME_DIR"), std::string::npos)
        << Read(viewer.output);
}

// Runs the program with no arguments under a resource limit (ulimit -v, ulimit -s), its
// standard output and error together in `output`; its status as WaitExit gives it, or -2 when it
// could not start.
int RunWithLimit(int resource, rlim_t bytes, std::string& output) {
    const corvane::testing::ProgramResult r = corvane::testing::RunProgram(
        TEST_PROGRAM, {}, {.limit = {resource, bytes}, .errorIntoOutput = true, .deadline = 20s});
    output = r.out;
    return !r.started ? -2 : r.hung ? -1 : r.exitCode;
}

// Little memory ends the program with one line and a failure, never an abort or a fault: from
// where the dynamic loader can map it, finely through the range where its libraries start, then
// up to the least address space that it asks for.
TEST_F(InstanceTest, LittleMemoryEndsItWithOneLineNeverASignal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than is tried";
#endif
    std::string output;
    constexpr rlim_t kMiB = rlim_t{1} << 20;
    rlim_t loads = 16 * kMiB;
    while (loads < 256 * kMiB && RunWithLimit(RLIMIT_AS, loads, output) == 127)
        loads += kMiB;
    ASSERT_LT(loads, 256 * kMiB) << "the loader never mapped it below 256 MiB";
    std::vector<rlim_t> limits;
    for (rlim_t b = loads - kMiB; b < loads + 2 * kMiB; b += 32 << 10)
        limits.push_back(b);
    for (rlim_t b = loads + 2 * kMiB; b < 256 * kMiB; b += 8 * kMiB)
        limits.push_back(b);
    limits.push_back(256 * kMiB - 1);
    for (const rlim_t bytes : limits) {
        SCOPED_TRACE(testing::Message() << "ulimit -v " << (bytes >> 10));
        const int status = RunWithLimit(RLIMIT_AS, bytes, output);
        const std::string text = output;
        EXPECT_GT(status, 0) << text;
        EXPECT_LT(status, 128) << "ended by a signal:\n" << text;
        // One line (a library's own report may come after a blank line).
        const std::size_t first = text.find_first_not_of('\n');
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(text.find('\n', first), text.size() - 1) << text;
    }
    // Below the least address space the program's own word says why.
    ASSERT_EQ(RunWithLimit(RLIMIT_AS, 200 * kMiB, output), 1);
    EXPECT_EQ(output.rfind("Test: out of memory: the address space limit (204800 kB)", 0), 0u)
        << output;
}

// A small stack (ulimit -s) ends the program with one line and a failure, never a fault in the
// toolkit's start: from where the dynamic loader can start it up to the least stack that it
// asks for.
TEST_F(InstanceTest, ASmallStackEndsItWithOneLineNeverASignal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime needs more stack than is tried";
#endif
    std::string output;
    for (const rlim_t kb : {rlim_t{64}, rlim_t{96}, rlim_t{128}, rlim_t{255}}) {
        SCOPED_TRACE(testing::Message() << "ulimit -s " << kb);
        EXPECT_EQ(RunWithLimit(RLIMIT_STACK, kb << 10, output), 1) << output;
        EXPECT_EQ(output, "Test: the stack limit (" + std::to_string(kb) +
                              " kB) is below the 256 kB that the viewer needs\n");
    }
}

}  // namespace
