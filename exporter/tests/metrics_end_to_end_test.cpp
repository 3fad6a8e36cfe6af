// The real corvane metrics and corvane-exporter against the real Corvane.so, registered into a
// store of its own: the test finds its own process's series (and its children's, with long
// module paths and hostile names), in the exposition, the textfile and the HTTP answers;
// promtool and the strict OpenMetrics parser check the output where they are installed.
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
#include <cstring>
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

// A program on a PATH search, when installed.
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// What promtool check metrics says of a text in the Prometheus format (exit code 0: accepted),
// or nothing when promtool is not installed.
std::optional<ProgramResult> PromtoolCheck(const std::string& text, const std::string& scratch) {
    const std::string promtool = OnPath("promtool");
    if (promtool.empty())
        return std::nullopt;
    const std::string file = scratch + "/metrics.prom";
    { std::ofstream(file, std::ios::binary) << text; }
    return RunProgram("/bin/sh", {"-c", "\"$0\" check metrics < \"$1\"", promtool, file},
                      {.scratch = scratch});
}

// What the strict OpenMetrics parser of Debian's python3-prometheus-client says of a text (exit
// code 0: every family parsed), or nothing when it is not installed.
std::optional<ProgramResult> OpenMetricsCheck(const std::string& text, const std::string& scratch) {
    if (RunProgram("/usr/bin/python3", {"-c", "import prometheus_client.openmetrics.parser"},
                   {.scratch = scratch})
            .exitCode != 0)
        return std::nullopt;
    const std::string file = scratch + "/metrics.om";
    { std::ofstream(file, std::ios::binary) << text; }
    return RunProgram("/usr/bin/python3",
                      {"-c",
                       "import sys\n"
                       "from prometheus_client.openmetrics.parser import "
                       "text_string_to_metric_families as parse\n"
                       "families = list(parse(open(sys.argv[1], encoding='utf-8').read()))\n"
                       "print(len(families))\n",
                       file},
                      {.scratch = scratch});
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

// A child process, its standard output in a file, killed and waited for at the end.
class Child {
  public:
    // Starts `argv` (argv[0] on a PATH search unless it holds a '/'); waits up to 5 s for
    // `ready` (a line it writes, or "" for the exec itself).
    Child(const std::vector<std::string>& argv, const std::string& scratch,
          const std::string& ready) {
        out_ = scratch + "/child" + std::to_string(++count_) + ".out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            std::error_code error;
            if (ready.empty() ? std::filesystem::read_symlink(exe, error) == argv[0]
                              : ReadFile(out_).find(ready) != std::string::npos)
                break;
            std::this_thread::sleep_for(10ms);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { End(); }
    pid_t pid() const { return pid_; }
    std::string id() const { return std::to_string(pid_); }
    void End() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

  private:
    static inline int count_ = 0;
    pid_t pid_ = 0;
    std::string out_;
};

// Python with each library of `paths` loaded; those in `removed` are then deleted.
std::vector<std::string> LibraryChild(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& removed) {
    std::vector<std::string> argv = {"python3", "-c",
                                     "import ctypes, os, sys, time\n"
                                     "paths = sys.argv[1:sys.argv.index('--')]\n"
                                     "for p in paths: ctypes.CDLL(p)\n"
                                     "for p in sys.argv[sys.argv.index('--') + 1:]: os.unlink(p)\n"
                                     "print('ready', flush=True)\n"
                                     "time.sleep(60)\n"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    argv.push_back("--");
    argv.insert(argv.end(), removed.begin(), removed.end());
    return argv;
}

constexpr const char* kLibz = "/usr/lib/x86_64-linux-gnu/libz.so.1";

// The one line of `text` that starts with `prefix`, or "".
std::string OneLine(const std::string& text, const std::string& prefix) {
    const std::vector<std::string> lines = Lines(text, prefix);
    return lines.size() == 1 ? lines[0] : "";
}

TEST_F(Metrics, FindsItsOwnProcess) {
    ProgramResult all = Corvane({"metrics", "--group-by", "pid"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_TRUE(all.out.ends_with("\n# EOF\n"));
    // The name is the executable's, cut as the library cuts it; find the pid's own line.
    std::vector<std::string> mine =
        Lines(all.out, "corvane_process_working_set_bytes{pid=\"" + Own() + "\",");
    ASSERT_EQ(mine.size(), 1u) << all.out.substr(0, 2000);
    EXPECT_GT(std::stod(mine[0].substr(mine[0].rfind(' ') + 1)), 1e6);  // this test's memory
    EXPECT_EQ(all.out.find("corvane_module_info"), std::string::npos);
    EXPECT_EQ(Lines(all.out, "corvane_scrape_errors_total{reason=").size(), 3u);
    ASSERT_EQ(Lines(all.out, "corvane_scrape_duration_seconds ").size(), 1u);
    EXPECT_EQ(Lines(all.out, "corvane_build_info{version=\"11.0\"} 1").size(), 1u);

    ProgramResult own = Corvane({"metrics", "--group-by", "pid", "--modules", "--pid", Own()});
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
    EXPECT_TRUE(Value(own.out, "corvane_process_cpu_seconds_total" + prefix + ",mode=\"system\"}"));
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

    // By default, by name: this process's group, with this process in it.
    ProgramResult grouped = Corvane({"metrics", "--pid", Own()});
    ASSERT_EQ(grouped.exitCode, 0) << grouped.err;
    const std::string group = "{group=\"" + name.substr(7, name.find('"', 7) - 7) + "\"";
    EXPECT_EQ(Value(grouped.out, "corvane_group_processes" + group + "}"), 1.0) << grouped.out;
    EXPECT_GT(Value(grouped.out, "corvane_group_working_set_bytes" + group + "}").value_or(0), 1e6);
    EXPECT_TRUE(
        Value(grouped.out, "corvane_group_cpu_seconds_total" + group + ",mode=\"system\"}"));
    EXPECT_TRUE(Value(grouped.out, "corvane_group_page_faults_total" + group + "}"));
    EXPECT_EQ(grouped.out.find("pid=\""), std::string::npos);
}

TEST_F(Metrics, ADeletedLibraryIsMarked) {
    // A copy of a shared library with no needs of its own, loaded by a child and then removed.
    if (access(kLibz, R_OK) != 0)
        GTEST_SKIP() << kLibz << " is not there";
    const std::string copy = scratch_.path() + "/libcopy.so";
    std::filesystem::copy_file(kLibz, copy);
    Child child(LibraryChild({copy}, {copy}), scratch_.path(), "ready");
    ASSERT_GT(child.pid(), 0) << "python3 cannot be started";
    ProgramResult result =
        Corvane({"metrics", "--group-by", "pid", "--modules", "--pid", child.id()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines =
        Lines(result.out, "corvane_module_info{pid=\"" + child.id() + "\",");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(",path=\"" + copy + "\",deleted=\"true\"} 1") != std::string::npos;
    })) << result.out;
    ProgramResult grouped = Corvane({"metrics", "--modules", "--pid", child.id()});
    ASSERT_EQ(grouped.exitCode, 0) << grouped.err;
    const std::string deleted = OneLine(grouped.out, "corvane_group_deleted_module_processes{");
    EXPECT_TRUE(deleted.ends_with("} 1")) << grouped.out;
}

// Paths longer than the library's 259-byte text buffers: three libraries whose paths share
// those bytes, one of them deleted, stay three series, the deleted one marked.
TEST_F(Metrics, LongModulePathsAreExact) {
    if (access(kLibz, R_OK) != 0)
        GTEST_SKIP() << kLibz << " is not there";
    const std::string dir =
        scratch_.path() + "/" + std::string(200, 'd') + "/" + std::string(60, 'e');
    std::filesystem::create_directories(dir);
    const std::string a = dir + "/liba.so", b = dir + "/libb.so", gone = dir + "/libgone.so";
    for (const std::string& path : {a, b, gone})
        std::filesystem::copy_file(kLibz, path);
    ASSERT_GT(a.size(), 259u);
    Child child(LibraryChild({a, b, gone}, {gone}), scratch_.path(), "ready");
    ASSERT_GT(child.pid(), 0) << "python3 cannot be started";

    ProgramResult result =
        Corvane({"metrics", "--group-by", "pid", "--modules", "--pid", child.id()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines =
        Lines(result.out, "corvane_module_info{pid=\"" + child.id() + "\",");
    for (auto [path, deleted] :
         {std::pair{a, "false"}, std::pair{b, "false"}, std::pair{gone, "true"}}) {
        const std::string wanted = ",path=\"" + path + "\",deleted=\"" + deleted + "\"} 1";
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.ends_with(wanted); }),
                  1)
            << path << "\n"
            << result.out;
    }
    EXPECT_EQ(OneLine(result.out, "corvane_scrape_errors_total{reason=\"other\"}"),
              "corvane_scrape_errors_total{reason=\"other\"} 0");
    ProgramResult grouped = Corvane({"metrics", "--modules", "--pid", child.id()});
    ASSERT_EQ(grouped.exitCode, 0) << grouped.err;
    EXPECT_TRUE(OneLine(grouped.out, "corvane_group_deleted_module_processes{").ends_with("} 1"))
        << grouped.out;
}

// A process whose name holds a carriage return (and other controls): its label shows them as
// the text table does, and the strict parsers take the whole answer.
TEST_F(Metrics, HostileProcessNamesAreReadByEveryParser) {
    const std::string sleep = OnPath("sleep");
    ASSERT_FALSE(sleep.empty());
    const std::string hostile = scratch_.path() + "/sl\reep\x1B[2J\"x\\";
    std::filesystem::copy_file(sleep, hostile);
    std::filesystem::permissions(hostile, std::filesystem::perms::owner_all);
    Child child({hostile, "60"}, scratch_.path(), "");
    ASSERT_GT(child.pid(), 0);
    for (const char* groupBy : {"name", "pid"}) {
        SCOPED_TRACE(groupBy);
        ProgramResult om = Corvane({"metrics", "--group-by", groupBy, "--pid", child.id()});
        ASSERT_EQ(om.exitCode, 0) << om.err;
        EXPECT_EQ(om.out.find('\r'), std::string::npos);
        EXPECT_EQ(om.out.find('\x1B'), std::string::npos);
        // \r, \x1B and the backslash doubled as the table shows them, then escaped.
        EXPECT_NE(om.out.find(R"("sl\\reep\\x1B[2J\"x\\\\")"), std::string::npos) << om.out;
        if (std::optional<ProgramResult> parsed = OpenMetricsCheck(om.out, scratch_.path())) {
            EXPECT_EQ(parsed->exitCode, 0) << parsed->out << parsed->err << om.out;
        }
        ProgramResult text = Corvane(
            {"metrics", "--group-by", groupBy, "--pid", child.id(), "--exposition", "prometheus"});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        if (std::optional<ProgramResult> checked = PromtoolCheck(text.out, scratch_.path())) {
            EXPECT_EQ(checked->exitCode, 0) << checked->out << checked->err << text.out;
        }
    }
}

TEST_F(Metrics, PromtoolAcceptsThePrometheusText) {
    for (const char* groupBy : {"name", "pid"}) {
        ProgramResult text =
            Corvane({"metrics", "--modules", "--group-by", groupBy, "--exposition", "prometheus"});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        std::optional<ProgramResult> check = PromtoolCheck(text.out, scratch_.path());
        if (!check)
            GTEST_SKIP()
                << "promtool is not installed (Debian's prometheus: scripts/ensure-deps --all)";
        EXPECT_EQ(check->exitCode, 0) << groupBy << check->out << check->err;
    }
}

TEST_F(Metrics, TextfileIsWrittenForTheCollector) {
    const std::string dir = scratch_.path() + "/textfile";
    std::filesystem::create_directory(dir);
    ProgramResult written =
        Corvane({"metrics", "--textfile", dir, "--group-by", "pid", "--pid", Own()});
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

// corvane-exporter on a free port, its standard error in a file.
class Server {
  public:
    Server(const std::map<std::string, std::string>& env, const std::string& scratch,
           std::vector<std::string> extra = {}, const std::string& readTimeout = "1") {
        errPath_ = scratch + "/exporter.err";
        std::vector<std::string> args = {EXPORTER_PROGRAM, "--web.listen-address=127.0.0.1:0",
                                         "--web.read-timeout=" + readTimeout};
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
        if (posix_spawn(&pid_, EXPORTER_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        const std::string marker = "corvane-exporter: listening on http://127.0.0.1:";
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

    // Signals it and waits up to `wait` for its exit status (-1 after).
    int Stop(int signal, std::chrono::milliseconds wait = 5000ms) {
        kill(pid_, signal);
        for (int i = 0; i < wait.count() / 10; ++i) {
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

// A connection to the server; with `receiveBuffer`, a client whose socket holds only that much
// of the answer (one that reads nothing then leaves the rest with the server).
int Connect(int port, int receiveBuffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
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

const char* const kGetMetrics = "GET /metrics HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";

TEST_F(Metrics, ExporterAnswersGetMetricsAndRefusesTheRest) {
    Server server(env_, scratch_.path(), {"--pid", Own(), "--group-by", "pid"});
    ASSERT_GT(server.port(), 0) << server.err();
    const int port = server.port();

    const std::string answer =
        Exchange(port,
                 "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/openmetrics-text;"
                 "version=1.0.0,text/plain;version=0.0.4;q=0.5\r\nConnection: close\r\n\r\n");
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

    // HEAD: the head of a GET, no body.
    const std::string head = Exchange(port, "HEAD /metrics HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusLine(head), "HTTP/1.1 200 OK");
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
    EXPECT_NE(head.find("\r\nContent-Length: "), std::string::npos);
    // gzip for a client that takes it.
    const std::string packed =
        Exchange(port, "GET /metrics HTTP/1.0\r\nAccept-Encoding: gzip\r\n\r\n");
    EXPECT_EQ(StatusLine(packed), "HTTP/1.1 200 OK");
    EXPECT_NE(packed.find("\r\nContent-Encoding: gzip\r\n"), std::string::npos);
    EXPECT_EQ(packed.substr(packed.find("\r\n\r\n") + 4, 2), "\x1F\x8B");  // gzip's magic
    // The landing page links the metrics.
    const std::string landing = Exchange(port, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusLine(landing), "HTTP/1.1 200 OK");
    EXPECT_NE(landing.find("<a href=\"/metrics\">"), std::string::npos);

    const std::string longTarget = "/metrics?" + std::string(5000, 'a');
    const std::string bigField = "X-Big: " + std::string(9000, 'b') + "\r\n";
    struct Case {
        std::string request;
        const char* status;
    } cases[] = {
        {"GET /other HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"POST /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
        {"GET /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},  // HTTP/1.1 without Host
        {"GET /metrics HTTP/7.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        {"GET " + longTarget + " HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 414 URI Too Long"},
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n" + bigField + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        // A request line that is no request at all: the connection is closed unanswered.
        {"GARBAGE\r\n\r\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLine(Exchange(port, c.request)), c.status) << c.request.substr(0, 40);
    const std::string refused = Exchange(port, "POST /metrics HTTP/1.0\r\n\r\n");
    EXPECT_NE(refused.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos);

    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_NE(server.err().find("corvane-exporter: stopped by SIGTERM\n"), std::string::npos);
}

TEST_F(Metrics, ASilentClientIsDroppedAndTheNextOneServed) {
    Server server(env_, scratch_.path(), {"--pid", Own()});
    ASSERT_GT(server.port(), 0) << server.err();
    const int silent = Connect(server.port());
    ASSERT_GE(silent, 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string next = Exchange(server.port(), kGetMetrics);
    EXPECT_EQ(StatusLine(next), "HTTP/1.1 200 OK");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    EXPECT_EQ(StatusLine(ReadAll(silent)), "HTTP/1.1 408 Request Timeout");
    close(silent);
    // SIGINT ends it as cleanly, also while a client holds a connection open.
    const int idle = Connect(server.port());
    EXPECT_EQ(server.Stop(SIGINT), 0);
    if (idle >= 0)
        close(idle);
    EXPECT_NE(server.err().find("corvane-exporter: stopped by SIGINT\n"), std::string::npos);
}

TEST_F(Metrics, IdleConnectionsDoNotHoldBackAScrape) {
    // Each idle connection would cost a whole read timeout if they were read one after another.
    Server server(env_, scratch_.path(), {"--pid", Own()}, "10");
    ASSERT_GT(server.port(), 0) << server.err();
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(Connect(server.port()));
    const auto start = std::chrono::steady_clock::now();
    const std::string next = Exchange(server.port(), kGetMetrics);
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

// Clients that ask for the metrics and never read the answer: a real scrape is answered within
// a second all the same, and SIGTERM ends the exporter within a second while they hold on. The
// answer is large (a child with 300 libraries of long paths, one series each), so that it
// stays with the server rather than in the clients' sockets.
TEST_F(Metrics, ClientsThatNeverReadHoldBackNoScrape) {
    if (access(kLibz, R_OK) != 0)
        GTEST_SKIP() << kLibz << " is not there";
    const std::string dir = scratch_.path() + "/" + std::string(200, 'n');
    std::filesystem::create_directories(dir);
    std::vector<std::string> libraries;
    for (int i = 0; i < 300; ++i) {
        libraries.push_back(dir + "/lib" + std::to_string(i) + ".so");
        std::filesystem::copy_file(kLibz, libraries.back());
    }
    Child child(LibraryChild(libraries, {}), scratch_.path(), "ready");
    ASSERT_GT(child.pid(), 0) << "python3 cannot be started";
    Server server(env_, scratch_.path(),
                  {"--group-by", "pid", "--collector.modules", "--pid", child.id()}, "10");
    ASSERT_GT(server.port(), 0) << server.err();
    const std::string whole = Exchange(server.port(), kGetMetrics);
    ASSERT_GT(whole.size(), 60000u);
    std::vector<int> stuck;
    for (int i = 0; i < 4; ++i) {
        stuck.push_back(Connect(server.port(), 4096));
        ASSERT_GE(stuck.back(), 0);
        send(stuck.back(), kGetMetrics, std::strlen(kGetMetrics), MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(200ms);  // their scrapes are made and their answers stuck
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const std::string next = Exchange(server.port(), kGetMetrics);
        EXPECT_EQ(StatusLine(next), "HTTP/1.1 200 OK") << round;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << round;
    }
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Stop(SIGTERM, 1000ms), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
    for (int fd : stuck)
        close(fd);
}

// A process that ends leaves its last counts in its group: the group's counters do not go down.
TEST_F(Metrics, AGroupKeepsTheCountsOfItsEndedProcesses) {
    const std::string worker = scratch_.path() + "/corvane-e2e-worker";
    std::filesystem::copy_file(OnPath("sleep"), worker);
    std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
    auto child =
        std::make_unique<Child>(std::vector<std::string>{worker, "60"}, scratch_.path(), "");
    ASSERT_GT(child->pid(), 0);
    Server server(env_, scratch_.path(), {"--name", "corvane-e2e-worker"});
    ASSERT_GT(server.port(), 0) << server.err();
    const auto body = [&] {
        const std::string answer = Exchange(server.port(), kGetMetrics);
        return answer.substr(answer.find("\r\n\r\n") + 4);
    };
    const std::string group = "{group=\"corvane-e2e-worker\"";
    const std::string before = body();
    EXPECT_EQ(Value(before, "corvane_group_processes" + group + "}"), 1.0) << before;
    const std::optional<double> faults =
        Value(before, "corvane_group_page_faults_total" + group + "}");
    ASSERT_TRUE(faults) << before;
    EXPECT_GT(*faults, 0);
    child->End();
    const std::string after = body();
    EXPECT_EQ(Value(after, "corvane_group_processes" + group + "}"), 0.0) << after;
    EXPECT_EQ(Value(after, "corvane_group_page_faults_total" + group + "}"), faults) << after;
    EXPECT_EQ(Value(after, "corvane_group_cpu_seconds_total" + group + ",mode=\"user\"}"),
              Value(before, "corvane_group_cpu_seconds_total" + group + ",mode=\"user\"}"));
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

TEST_F(Metrics, TheExporterRefusesAnAddressItCannotBind) {
    // The address of another host cannot be bound here.
    ProgramResult result = RunProgram(EXPORTER_PROGRAM, {"--web.listen-address", "192.0.2.1:0"},
                                      {.env = env_, .scratch = scratch_.path()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("corvane-exporter: cannot listen on 192.0.2.1:0: "),
              std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace corvane::testing
