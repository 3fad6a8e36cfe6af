// What the client reads from the system besides the library: the width of the terminal it
// writes to, and how a process that could not be opened looks in /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <posix/unique_fd.h>

#include "process_look.h"
#include "scoped_env.h"
#include "temp_folder.h"
#include "terminal.h"

namespace corvane::cli {

using namespace corvane::client;

namespace {

using corvane::testing::ScopedEnv;

TEST(TerminalWidth, OnlyATerminalIsCutAndColumnsComesFirst) {
    posix::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_TRUE(master);
    ASSERT_EQ(grantpt(master.get()), 0);
    ASSERT_EQ(unlockpt(master.get()), 0);
    posix::UniqueFd terminal(open(ptsname(master.get()), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(terminal);
    winsize size{};
    size.ws_col = 123;
    size.ws_row = 40;
    ASSERT_EQ(ioctl(terminal.get(), TIOCSWINSZ, &size), 0);

    struct Case {
        const char* columns;  // null: unset
        std::optional<std::size_t> width;
    } cases[] = {
        {nullptr, 123}, {"50", 50}, {"abc", 123}, {"0", 123}, {"-4", 123}, {"", 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns ? c.columns : "(unset)");
        ScopedEnv env("COLUMNS", c.columns);
        EXPECT_EQ(TerminalWidth(terminal.get()), c.width);
    }

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    posix::UniqueFd reader(pipe[0]);
    posix::UniqueFd writer(pipe[1]);
    ScopedEnv env("COLUMNS", "50");
    EXPECT_EQ(TerminalWidth(writer.get()), std::nullopt);  // a pipe gets every character
    posix::UniqueFd file(open("/dev/null", O_WRONLY));
    EXPECT_EQ(TerminalWidth(file.get()), std::nullopt);
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(WhyNotOpened, SaysWhatTheProcessLooksLike) {
    testing::TempFolder proc;
    const std::string root = proc.path();
    ASSERT_EQ(mkdir((root + "/43").c_str(), 0755), 0);
    Write(root + "/43/status", "Name:\tworker\nUmask:\t0022\nState:\tS\nTgid:\t40\nPid:\t43\n");
    ASSERT_EQ(mkdir((root + "/44").c_str(), 0755), 0);
    Write(root + "/44/status", "Name:\tgone\nTgid:\t44\n");  // no maps: it has ended
    ASSERT_EQ(mkdir((root + "/45").c_str(), 0755), 0);
    Write(root + "/45/status", "Name:\tsh\nTgid:\t45\n");
    Write(root + "/45/maps", "");
    Write(root + "/46", "a file, not a folder");

    using Kind = NotOpened::Kind;
    struct Case {
        LONG pid;
        std::string says;
        Kind kind;  // what ExplainNotOpened makes of it
    } cases[] = {
        {42, "process 42 does not exist", Kind::Missing},
        {0, "process 0 does not exist", Kind::Missing},
        {-5, "process -5 does not exist", Kind::Missing},
        {43, "43 is a thread of process 40, not a process", Kind::Missing},
        {44, "process 44 does not exist (it has ended)", Kind::Missing},
        {45, "process 45 could not be opened (it may have ended meanwhile)", Kind::Unexplained},
        {46, "process 46 cannot be opened: " + root + "/46 cannot be read", Kind::Unexplained},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WhyNotOpened(c.pid, root), c.says) << c.pid;
        const NotOpened explained = ExplainNotOpened(c.pid, root);
        EXPECT_EQ(explained.why, c.says) << c.pid;
        EXPECT_EQ(explained.kind, c.kind) << c.pid;
    }
}

TEST(WhyNotOpened, AnotherUsersProcessIsRefusedAccess) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to look at its own process as user nobody";
    const pid_t owner = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        const std::string says = WhyNotOpened(owner);
        const NotOpened explained = ExplainNotOpened(owner);
        _exit(dropped &&
                      says == "process " + std::to_string(owner) +
                                  " exists but this user may not read it (its memory map "
                                  "is refused; another user's process needs privilege)" &&
                      explained.kind == NotOpened::Kind::Refused && explained.why == says
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace corvane::cli
