// The registration store through its entries: values, keys, case, text, the file it keeps,
// its atomic and locked writes, and the refusal of stores that are corrupt or untrusted.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/holders.h"
#include "test_support.h"

namespace activation_test {
namespace {

using automation::Bstr;

HRESULT Get(const std::string& key, const std::string& name, std::string& out) {
    Bstr value;
    const std::u16string k = Utf16(key), n = Utf16(name);
    HRESULT hr = RegStoreGetValue(k.c_str(), n.c_str(), value.put());
    out = Utf8(value.view());
    return hr;
}

HRESULT DeleteTree(const std::string& key) {
    const std::u16string k = Utf16(key);
    return RegStoreDeleteTree(k.c_str());
}

std::vector<std::string> KeysInFile(const std::string& path) {
    std::vector<std::string> keys;
    std::istringstream text(ReadFile(path));
    for (std::string line; std::getline(text, line);)
        if (line.starts_with("key "))
            keys.push_back(line.substr(4));
    return keys;
}

class Store : public StoreTest {};

TEST_F(Store, ValuesReadBackAndKeysIgnoreCase) {
    SetStoreValue("CLSID\\{AB}\\InprocServer32", "", "/opt/x.so");
    SetStoreValue("CLSID\\{AB}\\InprocServer32", "ThreadingModel", "Apartment");
    std::string value;
    EXPECT_EQ(Get("clsid\\{ab}\\inprocserver32", "", value), S_OK);
    EXPECT_EQ(value, "/opt/x.so");
    EXPECT_EQ(Get("CLSID\\{AB}\\InprocServer32", "threadingmodel", value), S_OK);
    EXPECT_EQ(value, "Apartment");

    // A second write in another case replaces the value and keeps the first spelling.
    SetStoreValue("clsid\\{ab}\\INPROCSERVER32", "THREADINGMODEL", "Both");
    EXPECT_EQ(Get("CLSID\\{AB}\\InprocServer32", "ThreadingModel", value), S_OK);
    EXPECT_EQ(value, "Both");
    EXPECT_EQ(KeysInFile(StoreFile()),
              std::vector<std::string>{"\"CLSID\\\\{AB}\\\\InprocServer32\""});
    EXPECT_NE(ReadFile(StoreFile()).find("value \"ThreadingModel\" \"Both\""), std::string::npos);
}

TEST_F(Store, MissingKeysAndValues) {
    std::string value;
    EXPECT_EQ(Get("CLSID\\{AB}", "", value), REGDB_E_KEYMISSING);  // no store file yet
    SetStoreValue("CLSID\\{AB}\\InprocServer32", "ThreadingModel", "Apartment");
    EXPECT_EQ(Get("CLSID\\{AB}\\InprocServer32", "", value), REGDB_E_KEYMISSING);
    EXPECT_EQ(Get("CLSID\\{AB}", "", value), REGDB_E_KEYMISSING);
    EXPECT_EQ(Get("CLSID\\{AB}\\InprocServer32", "Other", value), REGDB_E_KEYMISSING);
}

TEST_F(Store, TextRoundTripsExactly) {
    // Quotes, backslashes, every control character, and text beyond ASCII (a surrogate pair).
    std::string awkward = "say \"hi\" \\ back\\slash ";
    for (char c = 1; c < 0x20; ++c)
        awkward += c;
    awkward += "\x7F caf\xC3\xA9 \xF0\x9F\x98\x80";
    SetStoreValue("Odd\\Key \"quoted\"\t\n", "name\\with\"quote", awkward);
    std::string value;
    EXPECT_EQ(Get("odd\\KEY \"QUOTED\"\t\n", "NAME\\with\"quote", value), S_OK);
    EXPECT_EQ(value, awkward);
    // The file itself holds no raw control character: each line is one entry.
    const std::string file = ReadFile(StoreFile());
    for (char c : file)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST_F(Store, FileFormatIsPinned) {
    SetStoreValue("CLSID\\{AB}\\InprocServer32", "", "/a \"b\"\\c");
    const std::u16string programmable = u"CLSID\\{AB}\\Programmable";
    ASSERT_EQ(RegStoreCreateKey(programmable.c_str()), S_OK);
    EXPECT_EQ(ReadFile(StoreFile()),
              "automation-registry 1\n"
              "key \"CLSID\\\\{AB}\\\\InprocServer32\"\n"
              "value \"\" \"/a \\\"b\\\"\\\\c\"\n"
              "key \"CLSID\\\\{AB}\\\\Programmable\"\n"
              "end 2\n");
}

TEST_F(Store, DeleteTreeRemovesTheKeyAndEverythingBelowIt) {
    SetStoreValue("CLSID\\{AB}", "", "Thing");
    SetStoreValue("CLSID\\{AB}\\InprocServer32", "", "/x.so");
    const std::u16string programmable = u"CLSID\\{AB}\\Programmable";
    ASSERT_EQ(RegStoreCreateKey(programmable.c_str()), S_OK);
    SetStoreValue("CLSID\\{AB}.x", "", "neighbour with a longer name");
    SetStoreValue("CLSID\\{ABC}", "", "neighbour with a common prefix");

    EXPECT_EQ(DeleteTree("clsid\\{ab}"), S_OK);
    EXPECT_EQ(DeleteTree("CLSID\\{AB}"), S_FALSE);  // nothing left to remove
    EXPECT_EQ(KeysInFile(StoreFile()),
              (std::vector<std::string>{"\"CLSID\\\\{ABC}\"", "\"CLSID\\\\{AB}.x\""}));
    // A key that exists only because something lies below it goes with its children.
    EXPECT_EQ(DeleteTree("CLSID"), S_OK);
    EXPECT_EQ(KeysInFile(StoreFile()), std::vector<std::string>{});
}

TEST_F(Store, BadArgumentsAreRefused) {
    Bstr value;
    const std::u16string key = u"CLSID\\{AB}";
    EXPECT_EQ(RegStoreGetValue(key.c_str(), nullptr, nullptr), E_POINTER);
    EXPECT_EQ(RegStoreGetValue(nullptr, nullptr, value.put()), E_POINTER);
    EXPECT_EQ(value.get(), nullptr);
    EXPECT_EQ(RegStoreSetValue(nullptr, nullptr, u"x"), E_POINTER);
    EXPECT_EQ(RegStoreSetValue(key.c_str(), nullptr, nullptr), E_POINTER);
    EXPECT_EQ(RegStoreCreateKey(nullptr), E_POINTER);
    EXPECT_EQ(RegStoreDeleteTree(nullptr), E_POINTER);

    const char16_t unpaired[] = {u'a', 0xD800, u'b', 0};
    for (const std::u16string& bad :
         {std::u16string(u""), std::u16string(u"\\CLSID"), std::u16string(u"CLSID\\"),
          std::u16string(u"CLSID\\\\{AB}"), std::u16string(unpaired)}) {
        EXPECT_EQ(RegStoreSetValue(bad.c_str(), nullptr, u"x"), E_INVALIDARG) << Utf8(bad);
        const ErrorRecord error = TakeErrorInfo();
        EXPECT_EQ(error.source, "automation");
        EXPECT_NE(error.description.find("is malformed"), std::string::npos) << error.description;
        EXPECT_EQ(RegStoreCreateKey(bad.c_str()), E_INVALIDARG);
        EXPECT_EQ(RegStoreDeleteTree(bad.c_str()), E_INVALIDARG);
    }
    // Activation loads only absolute paths, so the store takes no other.
    EXPECT_EQ(RegStoreSetValue(u"CLSID\\{AB}\\inprocserver32", nullptr, u"lib/x.so"), E_INVALIDARG);
    EXPECT_EQ(TakeErrorInfo().description,
              "An in-process server is registered by its absolute path, not by \"lib/x.so\"");
    EXPECT_EQ(RegStoreSetValue(key.c_str(), unpaired, u"x"), E_INVALIDARG);
    EXPECT_EQ(RegStoreSetValue(key.c_str(), nullptr, unpaired), E_INVALIDARG);
    EXPECT_EQ(access(StoreFile().c_str(), F_OK), -1) << "nothing may be written";
}

TEST_F(Store, WritesCreatePrivateFoldersAndFilesAndLeaveNoTemporaries) {
    const std::string deep = dir_ / "a/b/registry";
    setenv("AUTOMATION_REGISTRY", deep.c_str(), 1);
    SetStoreValue("K", "", "v");
    struct stat st;
    ASSERT_EQ(stat((dir_ / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((dir_ / "a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    SetStoreValue("K", "", "w");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "a/b"))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
}

TEST_F(Store, LocationFollowsTheEnvironment) {
    unsetenv("AUTOMATION_REGISTRY");
    SetStoreValue("K", "", "xdg");
    EXPECT_NE(ReadFile(dir_ / "home/xdg/automation/registry").find("\"xdg\""), std::string::npos);

    // A relative XDG_DATA_HOME is invalid and ignored.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    SetStoreValue("K", "", "home");
    EXPECT_NE(ReadFile(dir_ / "home/.local/share/automation/registry").find("\"home\""),
              std::string::npos);
    unsetenv("XDG_DATA_HOME");
    std::string value;
    EXPECT_EQ(Get("K", "", value), S_OK);
    EXPECT_EQ(value, "home");
}

TEST_F(Store, ConcurrentWritersLoseNoUpdate) {
    constexpr int kWriters = 4, kKeysEach = 15;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int k = 0; k < kKeysEach; ++k) {
                const std::u16string key =
                    Utf16("Writer" + std::to_string(w) + "\\Key" + std::to_string(k));
                if (RegStoreSetValue(key.c_str(), nullptr, u"v") != S_OK)
                    _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(KeysInFile(StoreFile()).size(), static_cast<std::size_t>(kWriters * kKeysEach));
}

// Each text is a whole store file that the reader must refuse, naming the line and the fault.
struct CorruptCase {
    const char* name;
    std::string text;
    std::string message;  // expected after "is corrupt: "
};

void PrintTo(const CorruptCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string H = "automation-registry 1\n";

class CorruptStore : public StoreTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptStore, IsRefusedWithLineAndReasonAndLeftAlone) {
    const CorruptCase& c = GetParam();
    WriteFile(StoreFile(), c.text);
    std::string value;
    EXPECT_EQ(Get("K", "", value), REGDB_E_READREGDB);
    ErrorRecord error = TakeErrorInfo();
    EXPECT_EQ(error.source, "automation");
    EXPECT_EQ(error.description,
              "The registration store \"" + StoreFile() + "\" is corrupt: " + c.message);

    // A writer refuses too, rather than replace what it cannot read.
    const std::u16string key = u"K";
    EXPECT_EQ(RegStoreSetValue(key.c_str(), nullptr, u"v"), REGDB_E_READREGDB);
    EXPECT_EQ(ReadFile(StoreFile()), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorruptStore,
    ::testing::Values(
        CorruptCase{"Empty", "", "line 1: the file is empty (truncated)"},
        CorruptCase{"HeaderOnly", H, "line 2: no end line (truncated)"},
        CorruptCase{"CutMidLine", H + "key \"A\"\nvalue \"\" \"x",
                    "line 3: the last line has no newline (truncated)"},
        CorruptCase{"CutBeforeEnd", H + "key \"A\"\nkey \"B\"\n",
                    "line 4: no end line (truncated)"},
        CorruptCase{"WrongHeader", "automation-registry 2\nend 0\n",
                    "line 1: not a registration store: the first line must be "
                    "\"automation-registry 1\""},
        CorruptCase{"UnknownEntry", H + "keys \"A\"\nend 1\n", "line 2: unknown entry \"keys\""},
        CorruptCase{"BlankLine", H + "\nend 0\n", "line 2: unknown entry \"\""},
        CorruptCase{"DuplicateKey", H + "key \"CLSID\\\\{AB}\"\nkey \"clsid\\\\{ab}\"\nend 2\n",
                    "line 3: duplicate key \"clsid\\{ab}\""},
        CorruptCase{"DuplicateValue",
                    H + "key \"A\"\nvalue \"N\" \"1\"\nvalue \"n\" \"2\"\nend 1\n",
                    "line 4: duplicate value \"n\" in key \"A\""},
        CorruptCase{"ValueFirst", H + "value \"\" \"x\"\nend 0\n",
                    "line 2: a value before the first key"},
        CorruptCase{"EmptyKeyPart", H + "key \"A\\\\\\\\B\"\nend 1\n",
                    "line 2: malformed key \"A\\\\B\""},
        CorruptCase{"TrailingBackslash", H + "key \"A\\\\\"\nend 1\n",
                    "line 2: malformed key \"A\\\""},
        CorruptCase{"UnknownEscape", H + "key \"A\\q\"\nend 1\n",
                    "line 2: unknown escape \\q in a quoted string"},
        CorruptCase{"NeedlessHexEscape", H + "key \"A\\x41\"\nend 1\n",
                    "line 2: bad \\x escape in a quoted string"},
        CorruptCase{"Unterminated", H + "key \"A\nend 1\n", "line 2: unterminated quoted string"},
        CorruptCase{"Unquoted", H + "key A\nend 1\n", "line 2: expected a quoted string"},
        CorruptCase{"TextAfterKey", H + "key \"A\" x\nend 1\n",
                    "line 2: unexpected text after the key"},
        CorruptCase{"TextAfterValue", H + "key \"A\"\nvalue \"\" \"x\" \"y\"\nend 1\n",
                    "line 3: unexpected text after the value"},
        CorruptCase{"RawTab", H + "key \"A\tB\"\nend 1\n", "line 2: control character in the line"},
        CorruptCase{"CarriageReturns", "automation-registry 1\r\nend 0\r\n",
                    "line 1: control character in the line"},
        CorruptCase{"NotUtf8", H + "key \"A\xC3\"\nend 1\n",
                    "line 2: a quoted string is not valid UTF-8"},
        CorruptCase{"CountMismatch", H + "key \"A\"\nkey \"B\"\nend 3\n",
                    "line 4: the end line counts 3 keys, the file has 2 (truncated or edited)"},
        CorruptCase{"LeadingZeroCount", H + "key \"A\"\nend 01\n", "line 3: malformed end line"},
        CorruptCase{"TextAfterEnd", H + "end 0\nkey \"A\"\n", "line 3: text after the end line"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, UntrustedStoreIsRefused) {
    SetStoreValue("K", "", "v");
    struct Case {
        mode_t mode;
        uid_t owner;
        std::string reason;
    };
    std::vector<Case> cases = {
        {0666, geteuid(), "it can be written by group or others (mode 0666)"},
        {0620, geteuid(), "it can be written by group or others (mode 0620)"},
        {0602, geteuid(), "it can be written by group or others (mode 0602)"}};
    if (geteuid() == 0)
        cases.push_back({0600, 65534, "it is owned by user 65534, not by you (user 0) or root"});
    for (const Case& c : cases) {
        ASSERT_EQ(chown(StoreFile().c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(StoreFile().c_str(), c.mode), 0);
        std::string value;
        EXPECT_EQ(Get("K", "", value), E_ACCESSDENIED);
        const ErrorRecord error = TakeErrorInfo();
        EXPECT_EQ(error.source, "automation");
        EXPECT_EQ(error.description,
                  "The registration store \"" + StoreFile() + "\" is not trusted: " + c.reason);
        const std::u16string key = u"K";
        EXPECT_EQ(RegStoreSetValue(key.c_str(), nullptr, u"w"), E_ACCESSDENIED);
        ASSERT_EQ(chown(StoreFile().c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
    }
}

constexpr const char* kTrustTail =
    "; only files and folders that no other user can change are loaded";
constexpr const char* kOwnedByNobody = ": it is owned by user 65534, not by you (user 0) or root";

// Root's own store is reached as the machine store is: a folder on the way that another user
// owns or may write, or a symbolic link, would let that user choose what a root client
// activates, so lookups and writes refuse it alike.
struct RootsStoreCase {
    const char* name;
    // Spoils the way to the store `store` (in `dir`/store), returns the path that
    // AUTOMATION_REGISTRY then names, and sets the message.
    std::function<std::string(const TempFolder& dir, const std::string& store, std::string& m)>
        spoil;
};

// The refusal of root's store `store` for its folder `folder`.
std::string FolderRefusal(const std::string& store, const std::string& folder,
                          const std::string& reason) {
    return "Refusing to load the registration store \"" + store + "\": its folder \"" + folder +
           "\"" + reason + kTrustTail;
}

void PrintTo(const RootsStoreCase& c, std::ostream* os) {
    *os << c.name;
}

class SpoiltRootsStore : public Store, public ::testing::WithParamInterface<RootsStoreCase> {};

TEST_P(SpoiltRootsStore, IsRefusedForLookupsAndWrites) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the folders of root's own store";
    SetStoreValue("K", "", "v");
    std::string message;
    const std::string path = GetParam().spoil(dir_, StoreFile(), message);
    setenv("AUTOMATION_REGISTRY", path.c_str(), 1);
    std::string value;
    EXPECT_EQ(Get("K", "", value), E_ACCESSDENIED);
    const ErrorRecord error = TakeErrorInfo();
    EXPECT_EQ(error.source, "automation");
    EXPECT_EQ(error.description, message);
    EXPECT_EQ(RegStoreSetValue(u"K", nullptr, u"w"), E_ACCESSDENIED);
    EXPECT_EQ(TakeErrorInfo().description, message) << "a store its readers refuse is not written";
    EXPECT_EQ(KeysInFile(StoreFile()), (std::vector<std::string>{"\"K\""}));
    EXPECT_NE(ReadFile(StoreFile()).find("\"v\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpoiltRootsStore,
    ::testing::Values(
        RootsStoreCase{"FolderOfAnotherUser",
                       [](const TempFolder& d, const std::string& store, std::string& m) {
                           EXPECT_EQ(chown((d / "store").c_str(), 65534, 65534), 0);
                           m = FolderRefusal(store, d / "store", kOwnedByNobody);
                           return store;
                       }},
        // Root's own private folder does not help when another user's folder holds it: that
        // user can put a folder of their own in its place.
        RootsStoreCase{"PrivateFolderInAFolderOfAnotherUser",
                       [](const TempFolder& d, const std::string&, std::string& m) {
                           MakeDir(d / "other", 0755);
                           EXPECT_EQ(rename((d / "store").c_str(), (d / "other/mine").c_str()), 0);
                           EXPECT_EQ(chown((d / "other").c_str(), 65534, 65534), 0);
                           // Where the test reads the file back.
                           EXPECT_EQ(symlink((d / "other/mine").c_str(), (d / "store").c_str()), 0);
                           m = FolderRefusal(d / "other/mine/registry", d / "other",
                                             kOwnedByNobody);
                           return d / "other/mine/registry";
                       }},
        RootsStoreCase{"FolderWritableByOthers",
                       [](const TempFolder& d, const std::string& store, std::string& m) {
                           EXPECT_EQ(chmod((d / "store").c_str(), 0777), 0);
                           m = FolderRefusal(store, d / "store",
                                             ": it can be written by group or others (mode 0777)");
                           return store;
                       }},
        RootsStoreCase{"FolderAboveWritableByItsGroup",
                       [](const TempFolder& d, const std::string& store, std::string& m) {
                           EXPECT_EQ(chmod(d.path().c_str(), 0770), 0);
                           m = FolderRefusal(store, d.path(),
                                             ": it can be written by group or others (mode 0770)");
                           return store;
                       }},
        RootsStoreCase{"SymbolicLinkToItsFolder",
                       [](const TempFolder& d, const std::string&, std::string& m) {
                           EXPECT_EQ(symlink((d / "store").c_str(), (d / "link").c_str()), 0);
                           m = FolderRefusal(d / "link/registry", d / "link",
                                             " is a symbolic link (give the real path of the "
                                             "registration store)");
                           return d / "link/registry";
                       }},
        RootsStoreCase{"SymbolicLinkToTheStore",
                       [](const TempFolder& d, const std::string& store, std::string& m) {
                           EXPECT_EQ(symlink(store.c_str(), (d / "store/link").c_str()), 0);
                           m = "The registration store \"" + (d / "store/link") +
                               "\" is not trusted: it is a symbolic link (root's store is read "
                               "by its real path)";
                           return d / "store/link";
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

// Only root's own store is held to its folders: another user's store in a folder of a third
// user is read as before, and root's own store may be named from the working folder.
TEST_F(Store, OnlyRootsOwnStoreIsHeldToItsFolders) {
    SetStoreValue("K", "", "v");
    if (geteuid() != 0)
        GTEST_SKIP() << "shown by root dropping to another user";
    const std::string relative = "store/registry";
    const pid_t rootChild = fork();
    ASSERT_GE(rootChild, 0);
    if (rootChild == 0) {
        setenv("AUTOMATION_REGISTRY", relative.c_str(), 1);
        std::string value;
        _exit(chdir(dir_.path().c_str()) != 0 ? 10
              : Get("K", "", value) != S_OK   ? 11
              : value != "v"                  ? 12
                                              : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(rootChild, &status, 0), rootChild);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "root's store named from the working folder: 10 no such folder, 11 not read, 12 "
           "another value; "
        << status;

    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    MakeDir(dir_ / "third", 0755);
    const std::string theirs = dir_ / "third/registry";
    ASSERT_EQ(rename(StoreFile().c_str(), theirs.c_str()), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((dir_ / "third").c_str(), 65533, 65533), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        setenv("AUTOMATION_REGISTRY", theirs.c_str(), 1);
        std::string value;
        _exit(Get("K", "", value) != S_OK ? 11 : value != "v" ? 12 : 0);
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "another user's store: 10 cannot drop root, 11 not read, 12 another value; " << status;
}

TEST_F(Store, StoreThatIsNoRegularFileIsRefused) {
    for (const char* kind : {"directory", "fifo"}) {
        const std::string path = dir_ / kind;
        if (std::string(kind) == "directory") {
            MakeDir(path);
        } else {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        setenv("AUTOMATION_REGISTRY", path.c_str(), 1);
        std::string value;
        EXPECT_EQ(Get("K", "", value), REGDB_E_READREGDB) << kind;
        EXPECT_EQ(TakeErrorInfo().description,
                  "The registration store \"" + path + "\" is not a regular file");
    }
}

// Holds an exclusive flock through an open file description of its own, as another process
// would: flock locks belong to open file descriptions, so the store's own open must wait.
class HeldLock {
  public:
    explicit HeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0) << path;
        EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void Release() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// The lock file beside the store may be planted by anyone who can write its folder: it is used
// only when it is a regular file of the caller's own, and a lock that stays held is given up on.
TEST_F(Store, LockFileIsTakenOnlyWhenOursAndNotHeldForEver) {
    SetStoreValue("K", "", "before");
    const std::string lock = StoreFile() + ".lock";
    const std::string elsewhere = dir_ / "elsewhere";
    const std::string prefix = "The registration store \"" + StoreFile() +
                               "\" cannot be locked: its lock file \"" + lock + "\" ";
    enum class Holder { kNone, kHeld, kReleasedSoon };
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void()> plant;  // makes the lock file
        Holder holder;
        const char* wait;  // AUTOMATION_LOCK_WAIT_MS, or null
        HRESULT hr;
        std::string reason;  // after the prefix; empty: the write succeeds
    };
    const auto ours = [&] { WriteFile(lock, "", 0600); };
    const Case cases[] = {
        {"a symbolic link", false, [&] { ASSERT_EQ(symlink(elsewhere.c_str(), lock.c_str()), 0); },
         Holder::kNone, nullptr, REGDB_E_WRITEREGDB, "is a symbolic link"},
        {"a directory", false, [&] { MakeDir(lock); }, Holder::kNone, nullptr, REGDB_E_WRITEREGDB,
         "is not a regular file"},
        {"a FIFO", false, [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, Holder::kNone, nullptr,
         REGDB_E_WRITEREGDB, "is not a regular file"},
        {"another user's, mode 0666, held by it", true,
         [&] {
             WriteFile(lock, "", 0666);
             ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
             ASSERT_EQ(chmod(lock.c_str(), 0666), 0);
         },
         Holder::kHeld, nullptr, E_ACCESSDENIED, "is owned by user 65534, not by you (user 0)"},
        {"ours, held by another", false, ours, Holder::kHeld, "200", REGDB_E_WRITEREGDB,
         "is held by another process; gave up after 200 ms"},
        {"ours, mode 0666, held by another", false,
         [&] {
             WriteFile(lock, "", 0666);
             ASSERT_EQ(chmod(lock.c_str(), 0666), 0);
         },
         Holder::kHeld, "1000", REGDB_E_WRITEREGDB,
         "is held by another process; gave up after 1 second"},
        // The environment can only shorten the wait: a longer or malformed one is not taken.
        {"ours, held, a longer wait asked", false, ours, Holder::kHeld, "60000", REGDB_E_WRITEREGDB,
         "is held by another process; gave up after 5 seconds"},
        {"ours, released while waiting", false, ours, Holder::kReleasedSoon, "x", S_OK, ""},
        {"ours, free", false, ours, Holder::kNone, nullptr, S_OK, ""},
        {"missing", false, [] {}, Holder::kNone, nullptr, S_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        std::filesystem::remove_all(lock);
        c.plant();
        if (c.wait)
            setenv("AUTOMATION_LOCK_WAIT_MS", c.wait, 1);
        else
            unsetenv("AUTOMATION_LOCK_WAIT_MS");
        std::optional<HeldLock> held;
        std::thread releaser;
        if (c.holder != Holder::kNone)
            held.emplace(lock);
        if (c.holder == Holder::kReleasedSoon)
            releaser = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                held->Release();
            });
        const HRESULT hr = RegStoreSetValue(u"K", nullptr, u"after");
        if (releaser.joinable())
            releaser.join();
        EXPECT_EQ(hr, c.hr);
        const ErrorRecord error = TakeErrorInfo();
        if (c.reason.empty()) {
            EXPECT_FALSE(error.present) << error.description;
            EXPECT_NE(ReadFile(StoreFile()).find("\"after\""), std::string::npos);
            SetStoreValue("K", "", "before");
        } else {
            EXPECT_EQ(error.source, "automation");
            EXPECT_EQ(error.description, prefix + c.reason);
            EXPECT_NE(ReadFile(StoreFile()).find("\"before\""), std::string::npos)
                << "a store was written without its lock";
        }
        EXPECT_EQ(access(elsewhere.c_str(), F_OK), -1) << "a link made the lock elsewhere";
    }
    unsetenv("AUTOMATION_LOCK_WAIT_MS");
}

}  // namespace
}  // namespace activation_test
