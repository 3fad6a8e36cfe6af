// The suites' kit itself: temporary folders, the scoped variable, and a program run with each of
// its options.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "program_runner.h"
#include "read_file.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempFolder, IsPrivateAndGoesWithEverythingInIt) {
    std::string path;
    {
        const TempFolder folder;
        path = folder.path();
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(folder / "a", path + "/a");

        folder.Write("deep/er/file", "text");
        EXPECT_EQ(ReadFile(folder / "deep/er/file"), "text");
        folder.Link("links/to-file", folder / "deep/er/file");
        EXPECT_EQ(ReadFile(folder / "links/to-file"), "text");
        // A link out of the folder is removed, never followed.
        folder.Link("links/root", "/");
        ASSERT_EQ(chmod((folder / "deep/er").c_str(), 0500), 0);
        ASSERT_EQ(chmod((folder / "deep").c_str(), 0), 0);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(fs::exists("/"));
}

TEST(ScopedEnv, PutsBackWhatWasThere) {
    unsetenv("CORVANE_KIT_VARIABLE");
    {
        const ScopedEnv set("CORVANE_KIT_VARIABLE", "one");
        EXPECT_STREQ(std::getenv("CORVANE_KIT_VARIABLE"), "one");
        {
            const ScopedEnv cleared("CORVANE_KIT_VARIABLE", nullptr);
            EXPECT_EQ(std::getenv("CORVANE_KIT_VARIABLE"), nullptr);
            const ScopedEnv again("CORVANE_KIT_VARIABLE", std::string("two"));
            EXPECT_STREQ(std::getenv("CORVANE_KIT_VARIABLE"), "two");
        }
        EXPECT_STREQ(std::getenv("CORVANE_KIT_VARIABLE"), "one");
    }
    EXPECT_EQ(std::getenv("CORVANE_KIT_VARIABLE"), nullptr);
}

TEST(RunProgram, ItsExitStatusAndBothStreams) {
    const ProgramResult r = RunProgram("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
}

TEST(RunProgram, StandardErrorIntoOutputInTheOrderWritten) {
    const ProgramResult r =
        RunProgram("/bin/sh", {"-c", "echo 1; echo 2 >&2; echo 3"}, {.errorIntoOutput = true});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "1\n2\n3\n");
    EXPECT_EQ(r.err, "");
}

TEST(RunProgram, TheEnvironmentLaidOverThisProcesssOwn) {
    const ScopedEnv inherited("CORVANE_KIT_INHERITED", "inherited");
    const ScopedEnv replaced("CORVANE_KIT_REPLACED", "old");
    const ProgramResult r = RunProgram(
        "/bin/sh",
        {"-c", "echo \"$CORVANE_KIT_INHERITED $CORVANE_KIT_REPLACED $CORVANE_KIT_ADDED\""},
        {.env = {{"CORVANE_KIT_REPLACED", "new"}, {"CORVANE_KIT_ADDED", "added"}}});
    EXPECT_EQ(r.out, "inherited new added\n");
}

TEST(RunProgram, OutputFilesInTheScratchFolderAndNothingOnStandardInput) {
    const TempFolder scratch;
    const ProgramResult r =
        RunProgram("/bin/sh", {"-c", "cat; echo done; echo why >&2"}, {.scratch = scratch.path()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "done\n");
    EXPECT_EQ(ReadFile(scratch / "stdout"), "done\n");
    EXPECT_EQ(ReadFile(scratch / "stderr"), "why\n");
}

TEST(RunProgram, StartsInTheWorkingFolderWithOrWithoutALimit) {
    const TempFolder folder;
    const std::string expected = fs::canonical(folder.path()).string() + "\n";
    EXPECT_EQ(RunProgram("/bin/pwd", {}, {.workingFolder = folder.path()}).out, expected);
    EXPECT_EQ(
        RunProgram("/bin/pwd", {}, {.workingFolder = folder.path(), .limit = {RLIMIT_NOFILE, 64}})
            .out,
        expected);
}

TEST(RunProgram, ALimitAsUlimitSetsItWithOnlyTheStandardDescriptors) {
    // Not close-on-exec: a program started without a limit would inherit it.
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 3);
    const std::string script = "ulimit -n; [ -e /proc/$$/fd/" + std::to_string(open) +
                               " ] && echo inherited || echo closed";
    const ProgramResult r = RunProgram("/bin/sh", {"-c", script}, {.limit = {RLIMIT_NOFILE, 16}});
    close(open);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "16\nclosed\n");
}

TEST(RunProgram, ASignalThatEndsIt) {
    const ProgramResult r = RunProgram("/bin/sh", {"-c", "kill -TERM $$"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM);
}

TEST(RunProgram, AProgramThatIsNotThereNeverStarts) {
    const TempFolder folder;
    const ProgramResult r = RunProgram(folder / "missing", {});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.exitCode, -1);
}

}  // namespace
}  // namespace corvane::testing
