// The folder to write into: reached as a module's folders are, through folders that no other
// user can change, and handed back as the descriptor that was checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "automation/automation.h"
#include "test_support.h"

namespace activation_test {
namespace {

const std::string kTail = "; only files and folders that no other user can change are written to";
constexpr HRESULT kFolderNotFound = HRESULT_FROM_WIN32(3);  // ERROR_PATH_NOT_FOUND
constexpr uid_t kOther = 65534;

void Check(int result, const char* what) {
    if (result != 0)
        throw std::runtime_error(what);
}

std::string Refused(const std::string& folder, const std::string& reason) {
    return "Refusing to write into the folder \"" + folder + "\": " + reason + kTail;
}

struct FolderCase {
    const char* name;
    HRESULT hr;
    // Prepares the case in `dir`: returns the path to open and sets the expected message.
    std::function<std::string(const TempFolder& dir, std::string& message)> setup;
    bool needsRoot = false;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderRefusal : public StoreTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderRefusal, NamesTheFolderAndTheReason) {
    const FolderCase& c = GetParam();
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    std::string message;
    const std::string path = c.setup(dir_, message);
    int folder = 7;
    EXPECT_EQ(AutomationOpenTrustedFolder(path.c_str(), &folder), c.hr);
    EXPECT_EQ(folder, -1);
    const ErrorRecord error = TakeErrorInfo();
    EXPECT_EQ(error.source, "automation");
    EXPECT_EQ(error.description, message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderRefusal,
    ::testing::Values(
        FolderCase{"OwnedByAnotherUser", E_ACCESSDENIED,
                   [](const TempFolder& d, std::string& m) {
                       MakeDir(d / "out", 0755);
                       Check(chown((d / "out").c_str(), kOther, kOther), "chown");
                       m = Refused(d / "out",
                                   "it is owned by user 65534, not by you (user 0) or root");
                       return d / "out";
                   },
                   true},
        // A private folder of the caller's own is no better when another user's folder holds
        // it: that user can rename it away and put a folder of their own in its place.
        FolderCase{"PrivateFolderBelowAnotherUsersFolder", E_ACCESSDENIED,
                   [](const TempFolder& d, std::string& m) {
                       MakeDir(d / "theirs", 0755);
                       MakeDir(d / "theirs/mine", 0700);
                       Check(chown((d / "theirs").c_str(), kOther, kOther), "chown");
                       m = Refused(d / "theirs/mine",
                                   "its folder \"" + (d / "theirs") +
                                       "\": it is owned by user 65534, not by you (user 0) or "
                                       "root");
                       return d / "theirs/mine";
                   },
                   true},
        FolderCase{"StickyFolderOfAnotherUser", E_ACCESSDENIED,
                   [](const TempFolder& d, std::string& m) {
                       MakeDir(d / "shared", 01777);
                       Check(chmod((d / "shared").c_str(), 01777), "chmod");
                       Check(chown((d / "shared").c_str(), kOther, kOther), "chown");
                       m = Refused(d / "shared",
                                   "it is owned by user 65534, not by you (user 0) or root");
                       return d / "shared";
                   },
                   true},
        FolderCase{"WritableByOthers", E_ACCESSDENIED,
                   [](const TempFolder& d, std::string& m) {
                       MakeDir(d / "out", 0755);
                       Check(chmod((d / "out").c_str(), 0777), "chmod");
                       m = Refused(d / "out", "it can be written by group or others (mode 0777)");
                       return d / "out";
                   }},
        FolderCase{"FolderAboveWritableByItsGroup", E_ACCESSDENIED,
                   [](const TempFolder& d, std::string& m) {
                       MakeDir(d / "above", 0755);
                       MakeDir(d / "above/out", 0755);
                       Check(chmod((d / "above").c_str(), 0775), "chmod");
                       m = Refused(d / "above/out",
                                   "its folder \"" + (d / "above") +
                                       "\": it can be written by group or others (mode 0775)");
                       return d / "above/out";
                   }},
        FolderCase{"IsASymbolicLink", E_ACCESSDENIED,
                   [](const TempFolder& d, std::string& m) {
                       MakeDir(d / "out", 0755);
                       Check(symlink((d / "out").c_str(), (d / "link").c_str()), "symlink");
                       m = Refused(d / "link", "it is a symbolic link");
                       return d / "link";
                   }},
        FolderCase{"SymbolicLinkOnTheWay", E_ACCESSDENIED,
                   [](const TempFolder& d, std::string& m) {
                       MakeDir(d / "real", 0755);
                       MakeDir(d / "real/out", 0755);
                       Check(symlink((d / "real").c_str(), (d / "link").c_str()), "symlink");
                       m = Refused(d / "link/out",
                                   "its folder \"" + (d / "link") +
                                       "\" is a symbolic link (give the real path of the folder)");
                       return d / "link/out";
                   }},
        FolderCase{"Missing", kFolderNotFound,
                   [](const TempFolder& d, std::string& m) {
                       m = "The folder \"" + (d / "missing") + "\" was not found";
                       return d / "missing";
                   }},
        FolderCase{"AFile", kFolderNotFound,
                   [](const TempFolder& d, std::string& m) {
                       WriteFile(d / "plain", "x");
                       m = "The folder \"" + (d / "plain") + "\" is not a folder";
                       return d / "plain";
                   }},
        FolderCase{"DotDotInThePath", kFolderNotFound,
                   [](const TempFolder& d, std::string& m) {
                       MakeDir(d / "out", 0755);
                       m = "The folder path \"" + (d / "out/../out") +
                           "\" is not a real path: it has . or .. in it";
                       return d / "out/../out";
                   }},
        FolderCase{"NoPath", E_INVALIDARG,
                   [](const TempFolder&, std::string& m) {
                       m = "No folder was named";
                       return std::string();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

class TrustedFolder : public StoreTest {
  protected:
    // The folder that `path` opens as, by its device and inode; fails the test otherwise.
    static std::pair<dev_t, ino_t> Opened(const char* path) {
        int folder = -1;
        EXPECT_EQ(AutomationOpenTrustedFolder(path, &folder), S_OK) << TakeErrorInfo().description;
        struct stat st {};
        EXPECT_EQ(fstat(folder, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(fcntl(folder, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        EXPECT_EQ(fsync(folder), 0) << "a folder opened for reading can be synced";
        close(folder);
        return {st.st_dev, st.st_ino};
    }
    static std::pair<dev_t, ino_t> Named(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return {st.st_dev, st.st_ino};
    }
};

TEST_F(TrustedFolder, OpensTheFolderByItsPathOrFromTheWorkingFolder) {
    MakeDir(dir_ / "out", 0755);
    // The test's folder sits in /tmp: sticky, and its entry root's or the caller's.
    EXPECT_EQ(Opened((dir_ / "out").c_str()), Named(dir_ / "out"));
    EXPECT_EQ(Opened((dir_ / "out/").c_str()), Named(dir_ / "out"));
    EXPECT_EQ(Opened("/"), Named("/"));
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    EXPECT_EQ(Opened("out"), Named(dir_ / "out"));
    EXPECT_EQ(Opened("./out/."), Named(dir_ / "out"));
    EXPECT_EQ(Opened("."), Named(dir_.path()));
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_EQ(AutomationOpenTrustedFolder("/", nullptr), E_POINTER);
}

TEST_F(TrustedFolder, WhatIsWrittenGoesIntoTheCheckedFolderWhateverTakesItsName) {
    MakeDir(dir_ / "out", 0755);
    int folder = -1;
    ASSERT_EQ(AutomationOpenTrustedFolder((dir_ / "out").c_str(), &folder), S_OK);
    // The name now leads elsewhere: the descriptor still holds the folder that was checked.
    ASSERT_EQ(rename((dir_ / "out").c_str(), (dir_ / "checked").c_str()), 0);
    MakeDir(dir_ / "out", 0777);
    const int file = openat(folder, "written", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    close(file);
    close(folder);
    EXPECT_EQ(access((dir_ / "checked/written").c_str(), F_OK), 0);
    EXPECT_NE(access((dir_ / "out/written").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace activation_test
