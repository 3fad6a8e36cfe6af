// The previous-instance lock: where it lives, who holds it, and that a holder that has died
// (its lock file left behind) blocks nobody.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "forms/app.h"
#include "forms/instance_lock.h"
#include "forms/runtime_directory.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
  protected:
    std::string Dir(const std::string& name, mode_t mode) {
        std::string path = root_ + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), mode), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);  // whatever the umask
        return path;
    }

    corvane::testing::TempFolder folder_;
    const std::string root_ = folder_.path();
};

TEST_F(InstanceLockTest, TheRuntimeDirectoryWhenPrivateElseAPrivateFolderInTmp) {
    const uid_t me = getuid();
    const std::string runtime = Dir("runtime", 0700);
    const std::string open = Dir("open", 0755);
    const std::string tmp = Dir("tmp", 0777);
    const std::string fallback = tmp + "/forms-" + std::to_string(me);

    EXPECT_EQ(forms::InstanceLockDirectory(runtime.c_str(), me, tmp), runtime);
    // Not usable: unset, relative, readable by others, missing, a link.
    const std::string link = root_ + "/link";
    fs::create_directory_symlink(runtime, link);
    for (const char* bad : {static_cast<const char*>(nullptr), "relative/dir", open.c_str(),
                            "/nonexistent/dir", link.c_str()}) {
        SCOPED_TRACE(bad ? bad : "(unset)");
        EXPECT_EQ(forms::InstanceLockDirectory(bad, me, tmp), fallback);
    }
    struct stat st {};
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A fallback that someone opened up is not trusted.
    ASSERT_EQ(chmod(fallback.c_str(), 0770), 0);
    EXPECT_EQ(forms::InstanceLockDirectory(nullptr, me, tmp), std::nullopt);
    // Nor one that is a link to somewhere else.
    fs::remove(fallback);
    fs::create_directory_symlink(runtime, fallback);
    EXPECT_EQ(forms::InstanceLockDirectory(nullptr, me, tmp), std::nullopt);
}

TEST_F(InstanceLockTest, TheSecondTakerSeesTheFirstUntilItGoes) {
    const std::string dir = Dir("runtime", 0700);
    {
        auto first = forms::InstanceLock::Acquire(dir, "Test");
        ASSERT_EQ(first.State(), forms::InstanceState::First);
        EXPECT_EQ(first.Path(), dir + "/Test.lock");
        EXPECT_EQ(forms::InstanceLock::Acquire(dir, "Test").State(),
                  forms::InstanceState::AnotherRunning);
        // Another program's lock is its own.
        EXPECT_EQ(forms::InstanceLock::Acquire(dir, "Other").State(), forms::InstanceState::First);
    }
    EXPECT_EQ(forms::InstanceLock::Acquire(dir, "Test").State(), forms::InstanceState::First);
}

TEST_F(InstanceLockTest, AHolderThatDiedBlocksNobody) {
    const std::string dir = Dir("runtime", 0700);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = forms::InstanceLock::Acquire(dir, "Test");
        char c = lock.State() == forms::InstanceState::First ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();  // until killed
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(forms::InstanceLock::Acquire(dir, "Test").State(),
              forms::InstanceState::AnotherRunning);

    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(dir + "/Test.lock"));  // left behind
    EXPECT_EQ(forms::InstanceLock::Acquire(dir, "Test").State(), forms::InstanceState::First);
}

TEST_F(InstanceLockTest, OddNamesAndPlantedLinks) {
    const std::string dir = Dir("runtime", 0700);
    EXPECT_EQ(forms::InstanceLock::Acquire(dir, "../escape").Path(), dir + "/program.lock");
    EXPECT_EQ(forms::InstanceLock::Acquire(dir, "").Path(), dir + "/program.lock");
    // A link where the lock file should be is never followed.
    fs::create_symlink(root_ + "/elsewhere", dir + "/Planted.lock");
    EXPECT_EQ(forms::InstanceLock::Acquire(dir, "Planted").State(),
              forms::InstanceState::Unavailable);
    EXPECT_FALSE(fs::exists(root_ + "/elsewhere"));
}

TEST_F(InstanceLockTest, PrevInstanceTakesTheLockForTheWholeProcess) {
    const std::string dir = Dir("runtime", 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    forms::App::SetEXEName("LockedProgram");
    EXPECT_FALSE(forms::App::PrevInstance());
    EXPECT_FALSE(forms::App::PrevInstance());  // asking again does not find itself
    EXPECT_EQ(forms::App::InstanceLockPath(), dir + "/LockedProgram.lock");
    EXPECT_EQ(forms::InstanceLock::Acquire(dir, "LockedProgram").State(),
              forms::InstanceState::AnotherRunning);
}

// Only an unset (or empty) XDG_RUNTIME_DIR is given a value: the lock's private folder, with
// the owner's bits whole whatever the umask; a folder that cannot be trusted gives none.
TEST_F(InstanceLockTest, ARuntimeDirectoryOnlyWhereNoneIsSet) {
    const std::string tmp = Dir("tmp", 0777);
    const std::string fallback = tmp + "/forms-" + std::to_string(getuid());
    const std::string runtime = Dir("runtime", 0700);

    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(forms::ProvideRuntimeDirectory(tmp), runtime);
    EXPECT_FALSE(fs::exists(fallback));

    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(unset ? "empty" : "unset");
        fs::remove_all(fallback);
        if (unset)
            setenv("XDG_RUNTIME_DIR", unset, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        const mode_t old = umask(0277);
        EXPECT_EQ(forms::ProvideRuntimeDirectory(tmp), fallback);
        umask(old);
        ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
        EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), fallback);
        struct stat st {};
        ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, getuid());
    }

    // A link in its place: the variable stays unset rather than point through it.
    fs::remove_all(fallback);
    fs::create_directory_symlink(runtime, fallback);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(forms::ProvideRuntimeDirectory(tmp), "");
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
}

}  // namespace
