// The textfile for node_exporter: written whole under its name, mode 0644 whatever the umask,
// never through a link at the name, only into a folder that no other user controls, and
// nothing left behind when it fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "temp_folder.h"
#include "textfile.h"

namespace corvane::exporter {

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class UmaskScope {
  public:
    explicit UmaskScope(mode_t mask) : previous_(umask(mask)) {}
    ~UmaskScope() { umask(previous_); }

  private:
    mode_t previous_;
};

TEST(Textfile, ReplacesTheFileWholeWithMode0644) {
    testing::TempFolder folder;
    UmaskScope mask(077);
    WriteTextfile(folder.path(), "a 1\n");
    WriteTextfile(folder.path(), "b 2\n");
    const std::string path = folder.path() + "/corvane.prom";
    EXPECT_EQ(Read(path), "b 2\n");
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"corvane.prom"}));
    // An empty exposition is a file too (the collector then shows no corvane series).
    WriteTextfile(folder.path(), "");
    EXPECT_EQ(Read(path), "");
}

TEST(Textfile, ALinkAtTheNameIsReplacedNotFollowed) {
    testing::TempFolder folder;
    const std::string victim = folder.path() + "/victim";
    { std::ofstream(victim) << "keep\n"; }
    const std::string dir = folder.path() + "/out";
    fs::create_directory(dir);
    fs::create_symlink(victim, dir + "/corvane.prom");
    WriteTextfile(dir, "x 1\n");
    EXPECT_EQ(Read(victim), "keep\n");
    EXPECT_FALSE(fs::is_symlink(dir + "/corvane.prom"));
    EXPECT_EQ(Read(dir + "/corvane.prom"), "x 1\n");
    // A dangling link likewise creates nothing at its target.
    fs::remove(dir + "/corvane.prom");
    fs::create_symlink(folder.path() + "/nowhere", dir + "/corvane.prom");
    WriteTextfile(dir, "y 1\n");
    EXPECT_FALSE(fs::exists(folder.path() + "/nowhere"));
    EXPECT_EQ(Read(dir + "/corvane.prom"), "y 1\n");
}

TEST(Textfile, FailuresSayWhyAndLeaveNothingBehind) {
    testing::TempFolder folder;
    const std::string file = folder.path() + "/plain";
    { std::ofstream(file) << "x"; }
    const std::string busy = folder.path() + "/busy";
    fs::create_directories(busy + "/corvane.prom");  // a folder where the file should go
    { std::ofstream(busy + "/corvane.prom/inside") << "x"; }
    struct Case {
        std::string dir;
        std::string says;
    } cases[] = {
        {file, "'" + file + "' is not a directory"},
        {folder.path() + "/missing", "cannot open the folder"},
        {"", "cannot open the folder"},
        {busy, "cannot rename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        try {
            WriteTextfile(c.dir, "x 1\n");
            ADD_FAILURE() << "no failure";
        } catch (const TextfileFailed& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(Names(busy), (std::vector<std::string>{"corvane.prom"}));
    EXPECT_EQ(Read(busy + "/corvane.prom/inside"), "x");
}

const std::string kWriteTail =
    "; only files and folders that no other user can change are written to";

// A folder that another user controls, or one on the way to it, could let that user steer the
// file into a folder of their choosing (a root-only folder below a folder of theirs can be
// renamed away and replaced): each is refused, naming the folder and why, and nothing is
// written.
struct RefusedFolder {
    const char* name;
    // Makes the case below `top`: returns DIR and the folder that must stay empty, and sets
    // the message.
    std::function<std::string(const std::string& top, std::string& empty, std::string& says)> make;
    bool needsRoot = false;
};

void PrintTo(const RefusedFolder& c, std::ostream* os) {
    *os << c.name;
}

class TextfileRefusal : public ::testing::TestWithParam<RefusedFolder> {};

TEST_P(TextfileRefusal, NamesTheFolderAndWritesNothing) {
    if (GetParam().needsRoot && geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    testing::TempFolder folder;
    std::string empty;
    std::string says;
    const std::string dir = GetParam().make(folder.path(), empty, says);
    try {
        WriteTextfile(dir, "x 1\n");
        ADD_FAILURE() << "written into " << dir;
    } catch (const TextfileFailed& e) {
        EXPECT_EQ(e.what(),
                  "Refusing to write into the folder \"" + dir + "\": " + says + kWriteTail);
    }
    EXPECT_EQ(Names(empty), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextfileRefusal,
    ::testing::Values(
        RefusedFolder{"RootOnlyFolderBelowAnotherUsersFolder",
                      [](const std::string& top, std::string& empty, std::string& says) {
                          fs::create_directories(top + "/theirs/mine");
                          fs::permissions(top + "/theirs/mine", fs::perms::owner_all);
                          EXPECT_EQ(chown((top + "/theirs").c_str(), 65534, 65534), 0);
                          says = "its folder \"" + top +
                                 "/theirs\": it is owned by user 65534, not by you (user 0) or "
                                 "root";
                          return empty = top + "/theirs/mine";
                      },
                      true},
        RefusedFolder{"AnotherUsersFolder",
                      [](const std::string& top, std::string& empty, std::string& says) {
                          fs::create_directory(top + "/theirs");
                          EXPECT_EQ(chown((top + "/theirs").c_str(), 65534, 65534), 0);
                          says = "it is owned by user 65534, not by you (user 0) or root";
                          return empty = top + "/theirs";
                      },
                      true},
        RefusedFolder{"WritableByOthers",
                      [](const std::string& top, std::string& empty, std::string& says) {
                          fs::create_directory(top + "/open");
                          fs::permissions(top + "/open", fs::perms::all);
                          says = "it can be written by group or others (mode 0777)";
                          return empty = top + "/open";
                      }},
        RefusedFolder{"FolderAboveWritableByItsGroup",
                      [](const std::string& top, std::string& empty, std::string& says) {
                          fs::create_directories(top + "/shared/out");
                          fs::permissions(top + "/shared", fs::perms(0775));
                          says = "its folder \"" + top +
                                 "/shared\": it can be written by group or others (mode 0775)";
                          return empty = top + "/shared/out";
                      }},
        RefusedFolder{"SymbolicLinkOnTheWay",
                      [](const std::string& top, std::string& empty, std::string& says) {
                          fs::create_directories(top + "/real/out");
                          fs::create_directory_symlink(top + "/real", top + "/link");
                          says = "its folder \"" + top +
                                 "/link\" is a symbolic link (give the real path of the folder)";
                          empty = top + "/real/out";
                          return top + "/link/out";
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Textfile, IsWrittenIntoTheFolderThatWasCheckedWhateverTakesItsName) {
    testing::TempFolder folder;
    const std::string dir = folder.path() + "/out";
    fs::create_directory(dir);
    const posix::UniqueFd checked = OpenTextfileFolder(dir);
    // Another folder at the name between the check and the write: the file still goes into
    // the one that was checked.
    fs::rename(dir, folder.path() + "/checked");
    fs::create_directory(dir);
    WriteTextfile(checked.get(), dir, "x 1\n");
    EXPECT_EQ(Read(folder.path() + "/checked/corvane.prom"), "x 1\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{});
}

TEST(Textfile, AStickyFolderAndAFolderNamedFromTheWorkingFolderAreWritten) {
    testing::TempFolder folder;
    // Sticky and open to all, as /tmp is: its entries are safe from other users.
    const std::string sticky = folder.path() + "/sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    WriteTextfile(sticky, "a 1\n");
    EXPECT_EQ(Read(sticky + "/corvane.prom"), "a 1\n");
    const fs::path before = fs::current_path();
    fs::current_path(sticky);
    WriteTextfile(".", "b 2\n");
    fs::current_path(before);
    EXPECT_EQ(Read(sticky + "/corvane.prom"), "b 2\n");
}

}  // namespace
}  // namespace corvane::exporter
