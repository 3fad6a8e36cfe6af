// The start routine with the real program: a second start ends at once, showing and saying
// nothing, while the first runs on; and what the program says to bad starts.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ViewerTestSupport.h"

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
    EXPECT_EQ(WaitExit(second.pid, 10s), 0);
    EXPECT_EQ(Read(second.output), "");  // no window, no message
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

    // No display at all: a message and a failure, not a crash.
    std::vector<std::string> kept;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("DISPLAY=", 0) && entry.rfind("WAYLAND_DISPLAY=", 0) &&
            entry.rfind("QT_QPA_PLATFORM=", 0))
            kept.push_back(entry);
    }
    std::vector<char*> env;
    for (auto& k : kept)
        env.push_back(k.data());
    env.push_back(nullptr);
    Started headless = Start({}, env.data());
    EXPECT_EQ(WaitExit(headless.pid, 10s), 1);
    EXPECT_NE(Read(headless.output).find("Test: no display"), std::string::npos);
}

// Starts the program with no arguments under an address-space limit (ulimit -v), its output
// (standard output and error) in a file; waits for it and gives its status as WaitExit does.
int RunWithAddressSpace(rlim_t bytes, const std::string& output) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const rlimit limit{bytes, bytes};
    char* argv[] = {const_cast<char*>(TEST_PROGRAM), nullptr};
    const pid_t pid = out < 0 ? -1 : fork();
    if (pid == 0) {
        if (dup2(out, 1) < 0 || dup2(out, 2) < 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(126);
        execve(TEST_PROGRAM, argv, environ);
        _exit(127);
    }
    if (out >= 0)
        close(out);
    if (pid < 0)
        return -2;
    // Most runs end within milliseconds: poll finely, unlike WaitExit.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(1ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Little memory ends the program with one line and a failure, never an abort or a fault: from
// where the dynamic loader can map it, finely through the range where its libraries start, then
// up to the least address space that it asks for.
TEST_F(InstanceTest, LittleMemoryEndsItWithOneLineNeverASignal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than is tried";
#endif
    const std::string output = viewer_testing::TempRoot() + "/output-little-memory";
    constexpr rlim_t kMiB = rlim_t{1} << 20;
    rlim_t loads = 16 * kMiB;
    while (loads < 256 * kMiB && RunWithAddressSpace(loads, output) == 127)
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
        const int status = RunWithAddressSpace(bytes, output);
        const std::string text = Read(output);
        EXPECT_GT(status, 0) << text;
        EXPECT_LT(status, 128) << "ended by a signal:\n" << text;
        // One line (a library's own report may come after a blank line).
        const std::size_t first = text.find_first_not_of('\n');
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(text.find('\n', first), text.size() - 1) << text;
    }
    // Below the least address space the program's own word says why.
    ASSERT_EQ(RunWithAddressSpace(200 * kMiB, output), 1);
    EXPECT_EQ(Read(output).rfind("Test: out of memory: the address space limit (204800 kB)", 0), 0u)
        << Read(output);
}

}  // namespace
