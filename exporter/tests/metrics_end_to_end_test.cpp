// The real corvane's metrics and serve against the real Corvane.so, registered into a store of
// its own: the test finds its own process's series, in the exposition, the textfile and the
// HTTP answers; promtool checks the output where it is installed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "program_runner.h"
#include "temp_folder.h"

extern char** environ;

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string Own() {
    return std::to_string(getpid());
}

// promtool, when installed, on a PATH search.
std::string Promtool() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/promtool";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

class Metrics : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        env_ = {{"AUTOMATION_REGISTRY", folder_->path() + "/registry"},
                {"HOME", folder_->path()},
                {"XDG_DATA_HOME", folder_->path() + "/data"},
                {"LC_ALL", "C.UTF-8"}};
        ProgramResult reg =
            RunProgram(REGSVR_PROGRAM, {CORVANE_MODULE}, {.env = env_, .scratch = folder_->path()});
        ASSERT_EQ(reg.exitCode, 0) << reg.out << reg.err;
    }
    static void TearDownTestSuite() { delete folder_; }

    ProgramResult Corvane(const std::vector<std::string>& args) {
        return RunProgram(CORVANE_PROGRAM, args, {.env = env_, .scratch = scratch_.path()});
    }

    TempFolder scratch_;
    static TempFolder* folder_;
    static std::map<std::string, std::string> env_;
};

TempFolder* Metrics::folder_ = nullptr;
std::map<std::string, std::string> Metrics::env_;

// The lines of `text` that start with `prefix`.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// The value of the one sample named so, with exactly these labels.
std::optional<double> Value(const std::string& text, const std::string& sample) {
    std::vector<std::string> lines = Lines(text, sample + " ");
    if (lines.size() != 1)
        return std::nullopt;
    return std::stod(lines[0].substr(sample.size() + 1));
}

TEST_F(Metrics, FindsItsOwnProcess) {
    ProgramResult all = Corvane({"metrics"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_TRUE(all.out.ends_with("\n# EOF\n"));
    const std::string labels = "{pid=\"" + Own() + "\",name=\"corvane_metrics_end_to_end_test\"";
    // The name is the executable's, cut as the library cuts it; find the pid's own line.
    std::vector<std::string> mine =
        Lines(all.out, "corvane_process_working_set_bytes{pid=\"" + Own() + "\",");
    ASSERT_EQ(mine.size(), 1u) << all.out.substr(0, 2000);
    EXPECT_GT(std::stod(mine[0].substr(mine[0].rfind(' ') + 1)), 1e6);  // this test's memory
    EXPECT_EQ(all.out.find("corvane_module_info"), std::string::npos);
    EXPECT_EQ(Lines(all.out, "corvane_scrape_errors_total{reason=").size(), 3u);
    ASSERT_EQ(Lines(all.out, "corvane_scrape_duration_seconds ").size(), 1u);

    ProgramResult own = Corvane({"metrics", "--modules", "--pid", Own()});
    ASSERT_EQ(own.exitCode, 0) << own.err;
    const std::string name = mine[0].substr(mine[0].find(",name=\""));
    const std::string prefix = "{pid=\"" + Own() + "\"" + name.substr(0, name.find('}'));
    for (const char* series :
         {"corvane_process_working_set_bytes", "corvane_process_pagefile_bytes",
          "corvane_process_page_faults_total"}) {
        EXPECT_TRUE(Value(own.out, series + prefix + "}")) << series << "\n" << own.out;
    }
    const std::optional<double> user =
        Value(own.out, "corvane_process_cpu_seconds_total" + prefix + ",mode=\"user\"}");
    ASSERT_TRUE(user) << own.out;
    EXPECT_GE(*user, 0.0);
    EXPECT_TRUE(Value(own.out, "corvane_process_cpu_seconds_total" + prefix + ",mode=\"kernel\"}"));
    // Its own executable and the C library among its modules, neither deleted.
    EXPECT_TRUE(Value(own.out, "corvane_module_info" + prefix + ",path=\"" + SelfPath() +
                                   "\",deleted=\"false\"}"))
        << own.out;
    std::vector<std::string> libc = Lines(own.out, "corvane_module_info" + prefix + ",path=\"");
    EXPECT_TRUE(std::any_of(libc.begin(), libc.end(), [](const std::string& l) {
        return l.find("/libc.so.6\",deleted=\"false\"} 1") != std::string::npos;
    }));
    // Only the pid asked for.
    EXPECT_EQ(Lines(own.out, "corvane_process_working_set_bytes{").size(), 1u);
}

TEST_F(Metrics, ADeletedLibraryIsMarked) {
    // A copy of a shared library with no needs of its own, loaded by a child and then removed.
    const std::string library = "/usr/lib/x86_64-linux-gnu/libz.so.1";
    if (access(library.c_str(), R_OK) != 0)
        GTEST_SKIP() << library << " is not there";
    const std::string copy = scratch_.path() + "/libcopy.so";
    std::filesystem::copy_file(library, copy);
    const std::string script =
        "import ctypes, os, sys, time; ctypes.CDLL(sys.argv[1]); "
        "os.unlink(sys.argv[1]); print('ready', flush=True); "
        "time.sleep(60)";
    const std::string out = scratch_.path() + "/child.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {"python3", "-c", script.c_str(), copy.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        GTEST_SKIP() << "python3 cannot be started";
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500 && ReadFile(out).find("ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    ProgramResult result = Corvane({"metrics", "--modules", "--pid", std::to_string(child)});
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines =
        Lines(result.out, "corvane_module_info{pid=\"" + std::to_string(child) + "\",");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(",path=\"" + copy + "\",deleted=\"true\"} 1") != std::string::npos;
    })) << result.out;
}

TEST_F(Metrics, PromtoolAcceptsThePrometheusText) {
    const std::string promtool = Promtool();
    if (promtool.empty())
        GTEST_SKIP()
            << "promtool is not installed (Debian's prometheus: scripts/ensure-deps --all)";
    ProgramResult text = Corvane({"metrics", "--modules", "--exposition", "prometheus"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::string file = scratch_.path() + "/metrics.prom";
    { std::ofstream(file) << text.out; }
    ProgramResult check =
        RunProgram("/bin/sh", {"-c", "\"$0\" check metrics < \"$1\"", promtool, file},
                   {.scratch = scratch_.path()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST_F(Metrics, TextfileIsWrittenForTheCollector) {
    const std::string dir = scratch_.path() + "/textfile";
    std::filesystem::create_directory(dir);
    ProgramResult written = Corvane({"metrics", "--textfile", dir, "--pid", Own()});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, "");
    const std::string text = ReadFile(dir + "/corvane.prom");
    EXPECT_NE(text.find("# TYPE corvane_process_cpu_seconds_total counter\n"), std::string::npos);
    EXPECT_EQ(Lines(text, "corvane_process_working_set_bytes{pid=\"" + Own() + "\",").size(), 1u);
    EXPECT_EQ(text.find("# EOF"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat((dir + "/corvane.prom").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    ProgramResult refused = Corvane({"metrics", "--textfile", dir + "/corvane.prom"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "corvane: '" + dir + "/corvane.prom' is not a directory\n");
}

// Root, who reads every process, writes no textfile through a folder that another user
// controls: a root-only folder below a folder of theirs is refused before anything is read.
TEST_F(Metrics, RootWritesNoTextfileBelowAnotherUsersFolder) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const std::string theirs = scratch_.path() + "/theirs";
    const std::string dir = theirs + "/root-only";
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ProgramResult refused = Corvane({"metrics", "--textfile", dir});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "corvane: Refusing to write into the folder \"" + dir +
                               "\": its folder \"" + theirs +
                               "\": it is owned by user 65534, not by you (user 0) or root; only "
                               "files and folders that no other user can change are written to\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// corvane serve on a free port, its standard error in a file.
class Server {
  public:
    Server(const std::map<std::string, std::string>& env, const std::string& scratch,
           std::vector<std::string> extra = {}, const std::string& readTimeout = "1") {
        errPath_ = scratch + "/serve.err";
        std::vector<std::string> args = {CORVANE_PROGRAM, "serve",          "--listen",
                                         "127.0.0.1:0",   "--read-timeout", readTimeout};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (!env.count(entry.substr(0, entry.find('='))))
                environment.push_back(entry);
        }
        for (const auto& [name, value] : env)
            environment.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, CORVANE_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        const std::string marker = "serving http://127.0.0.1:";
        for (int i = 0; i < 1000 && pid_ > 0; ++i) {
            const std::string err = ReadFile(errPath_);
            const std::size_t at = err.find(marker);
            if (at != std::string::npos && err.find("/metrics\n", at) != std::string::npos) {
                port_ = std::stoi(err.substr(at + marker.size()));
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string err() const { return ReadFile(errPath_); }

    // Signals it and waits up to 5 s for its exit status.
    int Stop(int signal) {
        kill(pid_, signal);
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

  private:
    pid_t pid_ = 0;
    int port_ = 0;
    std::string errPath_;
};

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes (10 s at most).
std::string ReadAll(int fd) {
    std::string out;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string Exchange(int port, const std::string& request) {
    const int fd = Connect(port);
    if (fd < 0)
        return "(no connection)";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer = ReadAll(fd);
    close(fd);
    return answer;
}

std::string StatusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

TEST_F(Metrics, ServeAnswersGetMetricsAndRefusesTheRest) {
    Server server(env_, scratch_.path(), {"--pid", Own()});
    ASSERT_GT(server.port(), 0) << server.err();
    const int port = server.port();

    const std::string answer =
        Exchange(port,
                 "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/openmetrics-text;"
                 "version=1.0.0,text/plain;version=0.0.4;q=0.5\r\n\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("\r\nContent-Type: application/openmetrics-text; version=1.0.0; "
                          "charset=utf-8\r\n"),
              std::string::npos);
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_TRUE(body.ends_with("\n# EOF\n"));
    EXPECT_EQ(Lines(body, "corvane_process_working_set_bytes{pid=\"" + Own() + "\",").size(), 1u)
        << body;

    const std::string text =
        Exchange(port, "GET /metrics HTTP/1.0\r\nAccept: text/plain;version=0.0.4\r\n\r\n");
    EXPECT_EQ(StatusLine(text), "HTTP/1.1 200 OK");
    EXPECT_NE(text.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("# EOF"), std::string::npos);

    const std::string longTarget = "/metrics?" + std::string(5000, 'a');
    const std::string bigField = "X-Big: " + std::string(9000, 'b') + "\r\n";
    struct Case {
        std::string request;
        const char* status;
    } cases[] = {
        {"GET /other HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"POST /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET " + longTarget + " HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 414 URI Too Long"},
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n" + bigField + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLine(Exchange(port, c.request)), c.status) << c.request.substr(0, 40);
    const std::string refused = Exchange(port, "POST /metrics HTTP/1.0\r\n\r\n");
    EXPECT_NE(refused.find("\r\nAllow: GET\r\n"), std::string::npos);

    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_NE(server.err().find("corvane: stopped by SIGTERM\n"), std::string::npos);
}

TEST_F(Metrics, ASilentClientIsDroppedAndTheNextOneServed) {
    Server server(env_, scratch_.path(), {"--pid", Own()});
    ASSERT_GT(server.port(), 0) << server.err();
    const int silent = Connect(server.port());
    ASSERT_GE(silent, 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string next = Exchange(server.port(), "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(StatusLine(next), "HTTP/1.1 200 OK");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    EXPECT_EQ(StatusLine(ReadAll(silent)), "HTTP/1.1 408 Request Timeout");
    close(silent);
    // SIGINT ends it as cleanly, also while a client holds a connection open.
    const int idle = Connect(server.port());
    EXPECT_EQ(server.Stop(SIGINT), 0);
    if (idle >= 0)
        close(idle);
    EXPECT_NE(server.err().find("corvane: stopped by SIGINT\n"), std::string::npos);
}

TEST_F(Metrics, IdleConnectionsDoNotHoldBackAScrape) {
    // Each idle connection would cost a whole read timeout if they were read one after another.
    Server server(env_, scratch_.path(), {"--pid", Own()}, "10");
    ASSERT_GT(server.port(), 0) << server.err();
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(Connect(server.port()));
    const auto start = std::chrono::steady_clock::now();
    const std::string next = Exchange(server.port(), "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(StatusLine(next), "HTTP/1.1 200 OK");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Beyond the cap the oldest idle connection made room; the newest is still waiting.
    ASSERT_GE(idle.front(), 0);
    EXPECT_EQ(StatusLine(ReadAll(idle.front())), "HTTP/1.1 503 Service Unavailable");
    pollfd newest{idle.back(), POLLIN, 0};
    EXPECT_EQ(poll(&newest, 1, 100), 0);
    for (int fd : idle)
        if (fd >= 0)
            close(fd);
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST_F(Metrics, ServeRefusesAnAddressItCannotBind) {
    // The address of another host cannot be bound here.
    ProgramResult result = Corvane({"serve", "--listen", "192.0.2.1:0"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("corvane: serve: cannot listen on 192.0.2.1:0: "), std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace corvane::testing
