// Activation of in-process servers: initialisation, identifiers, loading modules once and
// unloading them, and the refusal (with a clear code and message, loading nothing) of every
// store or module that cannot be trusted or used.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "automation/com_ptr.h"
#include "test_support.h"

namespace activation_test {
namespace {

using automation::ComPtr;

constexpr CLSID CLSID_MinimalThing = {
    0xC4B1A7E2, 0x35D0, 0x4C55, {0x9D, 0x84, 0x2F, 0x6B, 0x0E, 0x1A, 0x9C, 0x01}};
const std::string kMinimalThing = "{C4B1A7E2-35D0-4C55-9D84-2F6B0E1A9C01}";

HRESULT Create(ComPtr<IUnknown>& out) {
    return CoCreateInstance(CLSID_MinimalThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            out.put_void());
}

TEST(Initialisation, CountsPerThreadAndChecksItsArguments) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), static_cast<HRESULT>(0x80010106u))
        << "another threading model on an initialised thread";
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_APARTMENTTHREADED), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);

    // Another thread starts uninitialised and counts on its own.
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();

    CoUninitialize();
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many: ignored
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST(Initialisation, ActivationNeedsIt) {
    ComPtr<IUnknown> object;
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(Create(object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(object.get(), nullptr);
    const ErrorRecord error = TakeErrorInfo();
    EXPECT_EQ(error.source, "automation");
    EXPECT_EQ(error.description, "CoInitialize has not been called on this thread");
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CoGetClassObject(CLSID_MinimalThing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              CO_E_NOTINITIALIZED);
}

class Activation : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        MakeDir(dir_ / "modules", 0755);
        module_ = dir_ / "modules/minimal_server.so";
        CopyFile(MINIMAL_SERVER, module_);
    }

    std::string module_;
};

TEST_F(Activation, ProgrammaticIdentifiersNameTheirClass) {
    SetStoreValue("Minimal.Thing\\CLSID", "", kMinimalThing);
    SetStoreValue("CLSID\\" + kMinimalThing + "\\ProgID", "", "Minimal.Thing.1");
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"minimal.THING", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_MinimalThing);
    clsid = {};
    EXPECT_EQ(CLSIDFromProgID(u"{c4b1a7e2-35d0-4c55-9d84-2f6b0e1a9c01}", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_MinimalThing);

    LPOLESTR progid = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_MinimalThing, &progid), S_OK);
    EXPECT_EQ(std::u16string(progid), u"Minimal.Thing.1");
    CoTaskMemFree(progid);

    EXPECT_EQ(ProgIDFromCLSID(IID_IDispatch, &progid), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progid, nullptr);
    EXPECT_EQ(TakeErrorInfo().description,
              "The class {00020400-0000-0000-C000-000000000046} has no programmatic identifier");
    EXPECT_EQ(ProgIDFromCLSID(CLSID_MinimalThing, nullptr), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(u"Minimal.Thing", nullptr), E_INVALIDARG);
}

TEST_F(Activation, UnknownOrMalformedIdentifiersAreClassStringErrors) {
    SetStoreValue("Broken.Thing\\CLSID", "", "{not a class id}");
    struct Case {
        std::u16string progid;
        std::string message;
    };
    const Case cases[] = {
        {u"", "The class identifier is empty or not valid text"},
        {u"Nobody.Here",
         "The programmatic identifier \"Nobody.Here\" is registered in neither "
         "the registration store \"" +
             StoreFile() + "\" nor the machine store \"" + MachineStoreFile() + "\""},
        {u"{C4B1A7E2-35D0-4C55-9D84-2F6B0E1A9C0}",
         "\"{C4B1A7E2-35D0-4C55-9D84-2F6B0E1A9C0}\" is not a valid class identifier"},
        {u"{C4B1A7E2-35D0-4C55-9D84-2F6B0E1A9C01",
         "\"{C4B1A7E2-35D0-4C55-9D84-2F6B0E1A9C01\" is not a valid class identifier"},
        {u"Broken.Thing",
         "The registration of \"Broken.Thing\" names no valid class identifier: \"{not a class "
         "id}\""},
        {u"Broken.Thing\\CLSID", "\"Broken.Thing\\CLSID\" is not a valid programmatic identifier"},
    };
    for (const Case& c : cases) {
        CLSID clsid = CLSID_MinimalThing;
        EXPECT_EQ(CLSIDFromProgID(c.progid.c_str(), &clsid), CO_E_CLASSSTRING) << Utf8(c.progid);
        const ErrorRecord error = TakeErrorInfo();
        EXPECT_EQ(error.source, "automation");
        EXPECT_EQ(error.description, c.message);
    }
}

TEST_F(Activation, CreatesLoadsOnceAndUnloadsWhenUnused) {
    RegisterServer(kMinimalThing, module_);
    EXPECT_FALSE(IsMapped(module_));
    ComPtr<IUnknown> first, second;
    ASSERT_EQ(Create(first), S_OK);
    ASSERT_EQ(Create(second), S_OK);
    EXPECT_TRUE(IsMapped(module_));
    ComPtr<ISupportErrorInfo> support;
    EXPECT_EQ(first.As(support), S_OK);
    support = nullptr;

    // The factory comes from the module already loaded; its lock keeps the module too.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_MinimalThing, CLSCTX_ALL, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    first = nullptr;
    second = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsMapped(module_)) << "a locked server stays loaded";

    ASSERT_EQ(CoGetClassObject(CLSID_MinimalThing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsMapped(module_));

    // Loaded again on demand, and unloaded by the last CoUninitialize.
    ASSERT_EQ(Create(first), S_OK);
    first = nullptr;
    EXPECT_TRUE(IsMapped(module_));
    CoUninitialize();
    EXPECT_FALSE(IsMapped(module_));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
}

TEST_F(Activation, ClassesThatAreNotRegisteredOrNotInProcess) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(Create(object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(TakeErrorInfo().description,
              "The class " + kMinimalThing +
                  " is not registered: neither the registration store \"" + StoreFile() +
                  "\" nor the machine store \"" + MachineStoreFile() + "\" has CLSID\\" +
                  kMinimalThing + "\\InprocServer32");

    RegisterServer(kMinimalThing, module_);
    EXPECT_EQ(CoCreateInstance(CLSID_MinimalThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               object.put_void()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_MinimalThing, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               object.put_void()),
              E_NOINTERFACE);
    EXPECT_EQ(
        CoCreateInstance(CLSID_MinimalThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
        E_POINTER);
    int reserved = 0;
    EXPECT_EQ(CoGetClassObject(CLSID_MinimalThing, CLSCTX_INPROC_SERVER, &reserved,
                               IID_IClassFactory, object.put_void()),
              E_INVALIDARG);
    EXPECT_EQ(object.get(), nullptr);
}

TEST_F(Activation, ServerFailuresKeepTheServersOwnDescription) {
    const std::string failing = dir_ / "modules/failing_server.so";
    CopyFile(FAILING_SERVER, failing);
    RegisterServer(kMinimalThing, failing);
    ComPtr<IUnknown> object;
    EXPECT_EQ(Create(object), CLASS_E_CLASSNOTAVAILABLE);
    const ErrorRecord error = TakeErrorInfo();
    EXPECT_EQ(error.source, "FailingServer");
    EXPECT_EQ(error.description, "the licence has expired");
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsMapped(failing));
}

// A store or module that must not be used: every activation fails with the code and the
// message given, and the module is never mapped.
struct Hostile {
    const char* name;
    HRESULT hr;
    // Prepares the case in `dir` and returns the path to register; `message` gets the expected
    // description, `mapped` the file that must stay unmapped.
    std::function<std::string(const TempFolder& dir, std::string& message, std::string& mapped)>
        setup;
    bool needsRoot = false;
};

// Names the case in test output (the bytes of the struct would include its padding).
void PrintTo(const Hostile& c, std::ostream* os) {
    *os << c.name;
}

std::string Copy(const TempFolder& dir, const std::string& folder, mode_t folderMode,
                 const char* from, mode_t fileMode) {
    MakeDir(dir / folder, 0700);
    const std::string path = dir / folder + "/" + std::string(std::strrchr(from, '/') + 1);
    CopyFile(from, path, fileMode);
    if (chmod((dir / folder).c_str(), folderMode) != 0)
        throw std::runtime_error("chmod");
    return path;
}

const std::string kTrustTail = "; only files and folders that no other user can change are loaded";

class HostileActivation : public StoreTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileActivation, FailsClearlyAndLoadsNothing) {
    const Hostile& c = GetParam();
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file away";
    std::string message, mapped;
    const std::string path = c.setup(dir_, message, mapped);
    if (!path.empty())
        RegisterServer(kMinimalThing, path);  // else the case wrote the store
    // Trust checks on the store itself come after it was written.
    if (std::string(c.name).starts_with("Store")) {
        if (std::string(c.name) == "StoreWritableByOthers")
            chmod(StoreFile().c_str(), 0666);
        if (std::string(c.name) == "StoreOwnedByAnother") {
            ASSERT_EQ(chown(StoreFile().c_str(), 65534, -1), 0) << std::strerror(errno);
        }
        if (std::string(c.name) == "StoreTruncated") {
            std::string text = ReadFile(StoreFile());
            WriteFile(StoreFile(), text.substr(0, text.size() - 6));  // no end line
        }
        message.replace(message.find("STORE"), 5, StoreFile());
    }

    for (int attempt = 0; attempt < 2; ++attempt) {  // refused again, not cached
        ComPtr<IUnknown> object;
        EXPECT_EQ(Create(object), c.hr);
        EXPECT_EQ(object.get(), nullptr);
        const ErrorRecord error = TakeErrorInfo();
        EXPECT_EQ(error.source, "automation");
        EXPECT_EQ(error.description, message);
        EXPECT_FALSE(IsMapped(mapped)) << mapped;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileActivation,
    ::testing::Values(
        Hostile{"ModuleWritableByOthers", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = Copy(d, "m", 0755, MINIMAL_SERVER, 0666);
                    m = "Refusing to load the module \"" + mapped +
                        "\": it can be written by group or others (mode 0666)" + kTrustTail;
                    return mapped;
                }},
        Hostile{"ModuleWritableByGroup", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = Copy(d, "m", 0755, MINIMAL_SERVER, 0775);
                    m = "Refusing to load the module \"" + mapped +
                        "\": it can be written by group or others (mode 0775)" + kTrustTail;
                    return mapped;
                }},
        Hostile{"ModuleInWorldWritableFolder", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = Copy(d, "m", 0777, MINIMAL_SERVER, 0755);
                    m = "Refusing to load the module \"" + mapped + "\": its folder \"" +
                        (d / "m") + "\": it can be written by group or others (mode 0777)" +
                        kTrustTail;
                    return mapped;
                }},
        Hostile{"SymlinkToModule", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = Copy(d, "m", 0755, MINIMAL_SERVER, 0755);
                    const std::string link = d / "link.so";
                    if (symlink(mapped.c_str(), link.c_str()) != 0)
                        throw std::runtime_error("symlink");
                    m = "Refusing to load the module \"" + link + "\": it is a symbolic link" +
                        kTrustTail;
                    return link;
                }},
        Hostile{"ModuleOwnedByAnother", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = Copy(d, "m", 0755, MINIMAL_SERVER, 0755);
                    if (chown(mapped.c_str(), 65534, 65534) != 0)
                        throw std::runtime_error("chown");
                    m = "Refusing to load the module \"" + mapped +
                        "\": it is owned by user 65534, not by you (user 0) or root" + kTrustTail;
                    return mapped;
                },
                true},
        Hostile{"ModuleFolderOwnedByAnother", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = Copy(d, "m", 0755, MINIMAL_SERVER, 0755);
                    if (chown((d / "m").c_str(), 65534, 65534) != 0)
                        throw std::runtime_error("chown");
                    m = "Refusing to load the module \"" + mapped + "\": its folder \"" +
                        (d / "m") + "\": it is owned by user 65534, not by you (user 0) or root" +
                        kTrustTail;
                    return mapped;
                },
                true},
        Hostile{"MissingModule", CO_E_DLLNOTFOUND,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = d / "gone.so";
                    m = "The module \"" + mapped + "\" was not found";
                    return mapped;
                }},
        Hostile{"RelativeModulePath", CO_E_DLLNOTFOUND,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    // The store's entries refuse such a path, so the file is written by hand.
                    mapped = "minimal_server.so";
                    WriteFile(d / "store/registry",
                              "automation-registry 1\n"
                              "key \"CLSID\\\\" +
                                  kMinimalThing +
                                  "\\\\InprocServer32\"\n"
                                  "value \"\" \"minimal_server.so\"\n"
                                  "end 1\n");
                    m = "The module path \"minimal_server.so\" is not an absolute path";
                    return std::string();
                }},
        Hostile{"ModuleIsADirectory", CO_E_DLLNOTFOUND,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    MakeDir(d / "dir.so", 0755);
                    mapped = d / "dir.so";
                    m = "The module \"" + mapped + "\" is not a regular file";
                    return mapped;
                }},
        Hostile{"ModuleWithoutDllGetClassObject", CO_E_ERRORINDLL,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = Copy(d, "m", 0755, NO_ENTRY_MODULE, 0755);
                    m = "The module \"" + mapped +
                        "\" has no entry DllGetClassObject: it is not an in-process server";
                    return mapped;
                }},
        Hostile{"FileThatIsNoModule", CO_E_ERRORINDLL,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    MakeDir(d / "m", 0755);
                    mapped = d / "m/text.so";
                    WriteFile(mapped, std::string(200, 'x') + "\n", 0755);
                    m = "The module \"" + mapped + "\" cannot be loaded: " + mapped +
                        ": invalid ELF header";
                    return mapped;
                }},
        Hostile{"StoreWritableByOthers", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = Copy(d, "m", 0755, MINIMAL_SERVER, 0755);
                    m = "The registration store \"STORE\" is not trusted: it can be written by "
                        "group or others (mode 0666)";
                    return mapped;
                }},
        Hostile{"StoreOwnedByAnother", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = Copy(d, "m", 0755, MINIMAL_SERVER, 0755);
                    m = "The registration store \"STORE\" is not trusted: it is owned by user "
                        "65534, not by you (user 0) or root";
                    return mapped;
                },
                true},
        Hostile{"StoreTruncated", REGDB_E_READREGDB,
                [](const TempFolder& d, std::string& m, std::string& mapped) {
                    mapped = Copy(d, "m", 0755, MINIMAL_SERVER, 0755);
                    m = "The registration store \"STORE\" is corrupt: line 5: no end line "
                        "(truncated)";
                    return mapped;
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Activation, StoreNamingADirectoryLoadsNothing) {
    RegisterServer(kMinimalThing, module_);
    setenv("AUTOMATION_REGISTRY", dir_.path().c_str(), 1);
    ComPtr<IUnknown> object;
    EXPECT_EQ(Create(object), REGDB_E_READREGDB);
    EXPECT_EQ(TakeErrorInfo().description,
              "The registration store \"" + dir_.path() + "\" is not a regular file");
    EXPECT_FALSE(IsMapped(module_));
}

}  // namespace
}  // namespace activation_test
