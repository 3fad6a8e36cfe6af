// The machine store: lookups take each entry from the user's store, else from the machine's;
// only root writes it; a machine store that anyone but root could have chosen or changed is
// refused; and a change to either store between two lookups is always seen.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "automation/holders.h"
#include "test_support.h"

namespace activation_test {
namespace {

const std::string kFirst = "{0A4E1C3B-6D2F-4B8A-9E71-5C3D2B1A0F01}";
const std::string kSecond = "{0A4E1C3B-6D2F-4B8A-9E71-5C3D2B1A0F02}";
constexpr CLSID CLSID_First = {
    0x0A4E1C3B, 0x6D2F, 0x4B8A, {0x9E, 0x71, 0x5C, 0x3D, 0x2B, 0x1A, 0x0F, 0x01}};
constexpr CLSID CLSID_Second = {
    0x0A4E1C3B, 0x6D2F, 0x4B8A, {0x9E, 0x71, 0x5C, 0x3D, 0x2B, 0x1A, 0x0F, 0x02}};

// The class a programmatic identifier names, or the failure's code.
HRESULT Lookup(const std::u16string& progid, CLSID& clsid) {
    clsid = {};
    return CLSIDFromProgID(progid.c_str(), &clsid);
}

class MachineStore : public StoreTest {
  protected:
    // Writes into the machine store as regsvr --machine does: through the runtime's switch.
    void SetMachineValue(const std::string& key, const std::string& data) {
        ASSERT_EQ(AutomationSetRegistrationStore(AUTOMATION_STORE_MACHINE), S_OK);
        SetStoreValue(key, "", data);
        ASSERT_EQ(AutomationSetRegistrationStore(AUTOMATION_STORE_USER), S_OK);
    }
    void SetUp() override {
        StoreTest::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "only root writes a machine store";
    }
};

TEST_F(MachineStore, EachEntryComesWholeFromTheUserStoreElseFromTheMachineStore) {
    SetMachineValue("Machine.Thing\\CLSID", kFirst);
    SetMachineValue("Both.Thing\\CLSID", kFirst);
    SetMachineValue("CLSID\\" + kFirst + "\\ProgID", "Machine.Thing");
    SetMachineValue("CLSID\\" + kSecond + "\\ProgID", "Machine.Second");
    SetStoreValue("Both.Thing\\CLSID", "", kSecond);
    SetStoreValue("User.Thing\\CLSID", "", kSecond);
    // The user's entry of the second class names no ProgID: it still hides the machine's.
    SetStoreValue("CLSID\\" + kSecond + "\\InprocServer32", "", "/nowhere/second.so");

    struct Case {
        std::u16string progid;
        HRESULT hr;
        CLSID clsid;
    };
    const Case cases[] = {
        {u"Machine.Thing", S_OK, CLSID_First},
        {u"Both.Thing", S_OK, CLSID_Second},
        {u"User.Thing", S_OK, CLSID_Second},
        {u"Nobody.Thing", CO_E_CLASSSTRING, {}},
    };
    for (const Case& c : cases) {
        CLSID clsid;
        EXPECT_EQ(Lookup(c.progid, clsid), c.hr) << Utf8(c.progid);
        EXPECT_EQ(clsid, c.clsid) << Utf8(c.progid);
    }
    LPOLESTR progid = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_First, &progid), S_OK);
    EXPECT_EQ(std::u16string(progid), u"Machine.Thing");
    CoTaskMemFree(progid);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_Second, &progid), REGDB_E_CLASSNOTREG)
        << "the user's entry of the class is taken whole, never mixed with the machine's";

    // The stores stay apart: the user's holds none of the machine's keys, and the entries that
    // servers call read the store they write.
    EXPECT_EQ(ReadFile(StoreFile()).find("Machine.Thing"), std::string::npos);
    automation::Bstr value;
    EXPECT_EQ(RegStoreGetValue(u"Machine.Thing\\CLSID", nullptr, value.put()), REGDB_E_KEYMISSING);
    ASSERT_EQ(AutomationSetRegistrationStore(AUTOMATION_STORE_MACHINE), S_OK);
    ASSERT_EQ(RegStoreGetValue(u"Machine.Thing\\CLSID", nullptr, value.put()), S_OK);
    EXPECT_EQ(Utf8(value.view()), kFirst);
}

TEST_F(MachineStore, IsWrittenForEveryUserToRead) {
    SetMachineValue("Machine.Thing\\CLSID", kFirst);
    struct stat st;
    ASSERT_EQ(stat(MachineStoreFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(stat((dir_ / "machine").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "created whatever the umask";
}

TEST_F(MachineStore, ChangesBetweenLookupsAreAlwaysSeen) {
    SetStoreValue("Changing.Thing\\CLSID", "", kFirst);
    CLSID clsid;
    ASSERT_EQ(Lookup(u"Changing.Thing", clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_First);
    // Rewritten in place with text of the same length: same file, same size, perhaps the same
    // time stamp; only its text tells the change.
    std::string text = ReadFile(StoreFile());
    text.replace(text.find(kFirst), kFirst.size(), kSecond);
    WriteFile(StoreFile(), text);
    ASSERT_EQ(Lookup(u"Changing.Thing", clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Second);

    // A machine store that appears, and goes again.
    ASSERT_EQ(Lookup(u"Machine.Thing", clsid), CO_E_CLASSSTRING);
    SetMachineValue("Machine.Thing\\CLSID", kFirst);
    ASSERT_EQ(Lookup(u"Machine.Thing", clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_First);
    ASSERT_EQ(unlink(MachineStoreFile().c_str()), 0);
    EXPECT_EQ(Lookup(u"Machine.Thing", clsid), CO_E_CLASSSTRING);
}

constexpr const char* kTrustTail =
    "; only files and folders that no other user can change are "
    "loaded";

// Each case spoils a machine store that holds one entry; every lookup must then fail with the
// code and the message, whether or not the user's store has the entry.
struct SpoiltCase {
    const char* name;
    HRESULT hr;
    // Spoils the store below `dir` (its folder `dir`/machine), returns the path that the
    // variable names, and sets the message.
    std::function<std::string(const TempFolder& dir, const std::string& store, std::string& m)>
        spoil;
};

void PrintTo(const SpoiltCase& c, std::ostream* os) {
    *os << c.name;
}

class SpoiltMachineStore : public MachineStore, public ::testing::WithParamInterface<SpoiltCase> {};

TEST_P(SpoiltMachineStore, IsRefusedForLookupsAndWrites) {
    const SpoiltCase& c = GetParam();
    SetMachineValue("Machine.Thing\\CLSID", kFirst);
    SetStoreValue("User.Thing\\CLSID", "", kSecond);
    std::string message;
    const std::string path = c.spoil(dir_, MachineStoreFile(), message);
    setenv("AUTOMATION_MACHINE_REGISTRY", path.c_str(), 1);
    for (const char16_t* progid : {u"Machine.Thing", u"User.Thing"}) {
        CLSID clsid;
        EXPECT_EQ(Lookup(progid, clsid), c.hr) << Utf8(progid);
        const ErrorRecord error = TakeErrorInfo();
        EXPECT_EQ(error.source, "automation");
        EXPECT_EQ(error.description, message);
    }
    ASSERT_EQ(AutomationSetRegistrationStore(AUTOMATION_STORE_MACHINE), S_OK);
    EXPECT_EQ(RegStoreSetValue(u"Other.Thing\\CLSID", nullptr, u"x"), c.hr);
    EXPECT_EQ(TakeErrorInfo().description, message) << "a store its readers refuse is not written";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpoiltMachineStore,
    ::testing::Values(
        SpoiltCase{"OwnedByAnotherUser", E_ACCESSDENIED,
                   [](const TempFolder&, const std::string& store, std::string& m) {
                       EXPECT_EQ(chown(store.c_str(), 65534, 65534), 0);
                       m = "Refusing to load the machine registration store \"" + store +
                           "\": it is owned by user 65534, not by you (user 0) or root" +
                           kTrustTail;
                       return store;
                   }},
        SpoiltCase{"WritableByOthers", E_ACCESSDENIED,
                   [](const TempFolder&, const std::string& store, std::string& m) {
                       EXPECT_EQ(chmod(store.c_str(), 0646), 0);
                       m = "Refusing to load the machine registration store \"" + store +
                           "\": it can be written by group or others (mode 0646)" + kTrustTail;
                       return store;
                   }},
        SpoiltCase{"FolderOwnedByAnotherUser", E_ACCESSDENIED,
                   [](const TempFolder& d, const std::string& store, std::string& m) {
                       EXPECT_EQ(chown((d / "machine").c_str(), 65534, 65534), 0);
                       m = "Refusing to load the machine registration store \"" + store +
                           "\": its folder \"" + (d / "machine") +
                           "\": it is owned by user 65534, not by you (user 0) or root" +
                           kTrustTail;
                       return store;
                   }},
        SpoiltCase{"FolderWritableByOthers", E_ACCESSDENIED,
                   [](const TempFolder& d, const std::string& store, std::string& m) {
                       EXPECT_EQ(chmod((d / "machine").c_str(), 0777), 0);
                       m = "Refusing to load the machine registration store \"" + store +
                           "\": its folder \"" + (d / "machine") +
                           "\": it can be written by group or others (mode 0777)" + kTrustTail;
                       return store;
                   }},
        SpoiltCase{"SymbolicLink", E_ACCESSDENIED,
                   [](const TempFolder& d, const std::string& store, std::string& m) {
                       const std::string link = d / "machine/link";
                       EXPECT_EQ(symlink(store.c_str(), link.c_str()), 0);
                       m = "Refusing to load the machine registration store \"" + link +
                           "\": it is a symbolic link" + kTrustTail;
                       return link;
                   }},
        SpoiltCase{"Directory", REGDB_E_READREGDB,
                   [](const TempFolder& d, const std::string&, std::string& m) {
                       m = "The machine registration store \"" + (d / "machine") +
                           "\" is not a regular file";
                       return d / "machine";
                   }},
        SpoiltCase{"RelativePath", REGDB_E_READREGDB,
                   [](const TempFolder&, const std::string&, std::string& m) {
                       m = "The machine registration store path \"machine/registry\" is not an "
                           "absolute path";
                       return std::string("machine/registry");
                   }},
        SpoiltCase{"Corrupt", REGDB_E_READREGDB,
                   [](const TempFolder&, const std::string& store, std::string& m) {
                       WriteFile(store, "automation-registry 1\nkey \"A\"\n", 0644);
                       m = "The machine registration store \"" + store +
                           "\" is corrupt: line 3: no end line (truncated)";
                       return store;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, TheStoreSwitchTakesKnownStoresAndTheMachineStoreIsRootsOnly) {
    EXPECT_EQ(AutomationSetRegistrationStore(static_cast<AUTOMATION_STORE>(7)), E_INVALIDARG);
    EXPECT_EQ(TakeErrorInfo().description,
              "Unknown registration store 7: use AUTOMATION_STORE_USER or "
              "AUTOMATION_STORE_MACHINE");

    automation::Bstr path;
    ASSERT_EQ(RegStoreGetPath(AUTOMATION_STORE_USER, path.put()), S_OK);
    EXPECT_EQ(Utf8(path.view()), StoreFile());
    ASSERT_EQ(RegStoreGetPath(AUTOMATION_STORE_MACHINE, path.put()), S_OK);
    EXPECT_EQ(Utf8(path.view()), MachineStoreFile());
    unsetenv("AUTOMATION_MACHINE_REGISTRY");
    ASSERT_EQ(RegStoreGetPath(AUTOMATION_STORE_MACHINE, path.put()), S_OK);
    EXPECT_TRUE(Utf8(path.view()).ends_with("/automation/registry")) << Utf8(path.view());
    EXPECT_EQ(Utf8(path.view()).front(), '/');
    EXPECT_EQ(RegStoreGetPath(AUTOMATION_STORE_USER, nullptr), E_POINTER);
    setenv("AUTOMATION_MACHINE_REGISTRY", MachineStoreFile().c_str(), 1);

    if (geteuid() != 0)
        GTEST_SKIP() << "the refusal of another user is shown by root dropping to one";
    // Another user may neither choose the machine store nor write it, and does not take a
    // machine store of its own: only root's.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    MakeDir(dir_ / "machine", 0755);
    WriteFile(MachineStoreFile(), "automation-registry 1\nend 0\n", 0644);
    ASSERT_EQ(chown(MachineStoreFile().c_str(), 65534, 65534), 0);
    const std::string refused = "The machine registration store \"" + MachineStoreFile() +
                                "\" can be changed by root only, not by user 65534";
    const std::string distrusted = "The machine registration store \"" + MachineStoreFile() +
                                   "\" is not trusted: it is owned by user 65534, not by root";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        if (AutomationSetRegistrationStore(AUTOMATION_STORE_MACHINE) != E_ACCESSDENIED)
            _exit(11);
        if (TakeErrorInfo().description != refused)
            _exit(12);
        setenv("AUTOMATION_REGISTRY", (dir_ / "none/registry").c_str(), 1);  // it has none
        CLSID clsid;
        if (Lookup(u"Any.Thing", clsid) != E_ACCESSDENIED)
            _exit(13);
        if (TakeErrorInfo().description != distrusted)
            _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: cannot drop root, 11: not refused, 12: its message, 13: the user's own machine "
           "store taken, 14: its message";
}

}  // namespace
}  // namespace activation_test
