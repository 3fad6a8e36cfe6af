// The checked loader: hostile files and folders are refused with their own message and nothing
// is mapped; what was checked is what gets loaded, even when the file or a folder is replaced
// between the check and the load.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "scoped_env.h"
#include "test_support.h"

namespace activation_test {
namespace {

const std::string kTail = "; only files and folders that no other user can change are loaded";
constexpr uid_t kOther = 65534;

// A folder of the test with a module and the shared object it needs beside it.
struct Fixture {
    std::string folder;
    std::string module;
    std::string needed;
};

Fixture Populate(const TempFolder& dir, const std::string& folder,
                 const char* module = LOADER_ORIGINAL) {
    Fixture f;
    f.folder = dir / folder;
    std::string made;
    for (std::size_t at = 0; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        made = dir / folder.substr(0, at);
        if (access(made.c_str(), F_OK) != 0)
            MakeDir(made, 0755);
    }
    f.module = f.folder + "/original.so";
    f.needed = f.folder + "/libloader_needed.so";
    CopyFile(module, f.module, 0755);
    CopyFile(LOADER_NEEDED, f.needed, 0755);
    return f;
}

void Check(int result, const char* what) {
    if (result != 0)
        throw std::runtime_error(what);
}

std::string CutShort(const std::string& path, std::size_t size) {
    const std::string whole = ReadFile(path);
    WriteFile(path, whole.substr(0, size), 0755);
    return path;
}

// Points the first DT_NEEDED of the module at `path` past its string table.
void SpoilNeededName(const std::string& path) {
    std::string bytes = ReadFile(path);
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type != PT_DYNAMIC)
            continue;
        for (std::size_t at = segment.p_offset; at < segment.p_offset + segment.p_filesz;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            std::memcpy(&d, bytes.data() + at, sizeof d);
            if (d.d_tag != DT_NEEDED)
                continue;
            d.d_un.d_val = 1u << 30;
            std::memcpy(bytes.data() + at, &d, sizeof d);
            WriteFile(path, bytes, 0755);
            return;
        }
    }
    throw std::runtime_error("no DT_NEEDED in " + path);
}

struct Refusal {
    const char* name;
    HRESULT hr;
    // Prepares the case in `dir`: returns the path to load, sets the expected message and the
    // files that must stay unmapped.
    std::function<std::string(const TempFolder& dir, std::string& message,
                              std::vector<std::string>& unmapped)>
        setup;
    bool needsRoot = false;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class LoaderRefusal : public StoreTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(LoaderRefusal, NamesTheReasonAndLoadsNothing) {
    const Refusal& c = GetParam();
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file away";
    // The messages name the folders searched: none come from a search path of the caller's
    // (under valgrind, LD_LIBRARY_PATH names the debug symbols' folder).
    const corvane::testing::ScopedEnv noSearchPath("LD_LIBRARY_PATH", nullptr);
    std::string message;
    std::vector<std::string> unmapped;
    const std::string path = c.setup(dir_, message, unmapped);
    AutomationModule* module = reinterpret_cast<AutomationModule*>(1);
    EXPECT_EQ(AutomationLoadModule(path.c_str(), &module), c.hr);
    EXPECT_EQ(module, nullptr);
    const ErrorRecord error = TakeErrorInfo();
    EXPECT_EQ(error.source, "automation");
    EXPECT_EQ(error.description, message);
    for (const std::string& file : unmapped)
        EXPECT_FALSE(IsMapped(file)) << file;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoaderRefusal,
    ::testing::Values(
        Refusal{"FolderAboveOwnedByAnother", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "above/m");
                    Check(chown((d / "above").c_str(), kOther, kOther), "chown");
                    u = {f.module, f.needed};
                    m = "Refusing to load the module \"" + f.module + "\": its folder \"" +
                        (d / "above") +
                        "\": it is owned by user 65534, not by you (user 0) or root" + kTail;
                    return f.module;
                },
                true},
        Refusal{"FolderAboveWritableByOthers", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "above/m");
                    Check(chmod((d / "above").c_str(), 0777), "chmod");
                    u = {f.module, f.needed};
                    m = "Refusing to load the module \"" + f.module + "\": its folder \"" +
                        (d / "above") + "\": it can be written by group or others (mode 0777)" +
                        kTail;
                    return f.module;
                }},
        Refusal{"SymlinkedFolderInTheChain", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "real/m");
                    Check(symlink((d / "real").c_str(), (d / "link").c_str()), "symlink");
                    u = {f.module, f.needed};
                    m = "Refusing to load the module \"" + (d / "link/m/original.so") +
                        "\": its folder \"" + (d / "link") +
                        "\" is a symbolic link (give the real path of the module)" + kTail;
                    return d / "link/m/original.so";
                }},
        Refusal{"ModuleIsASymlink", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "m");
                    Check(symlink(f.module.c_str(), (d / "m/link.so").c_str()), "symlink");
                    u = {f.module, f.needed};
                    m = "Refusing to load the module \"" + (d / "m/link.so") +
                        "\": it is a symbolic link" + kTail;
                    return d / "m/link.so";
                }},
        Refusal{"DotDotInThePath", CO_E_DLLNOTFOUND,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "m");
                    u = {f.module, f.needed};
                    const std::string path = d / "m/../m/original.so";
                    m = "The module path \"" + path + "\" is not a real path: it has . or .. in it";
                    return path;
                }},
        Refusal{"ModuleCutShort", CO_E_ERRORINDLL,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "m");
                    CutShort(f.module, 4000);
                    u = {f.module, f.needed};
                    m = "The module \"" + f.module +
                        "\" cannot be loaded: it is truncated (a segment runs past the end of "
                        "the file)";
                    return f.module;
                }},
        Refusal{"ModuleMissing", CO_E_DLLNOTFOUND,
                [](const TempFolder& d, std::string& m, std::vector<std::string>&) {
                    MakeDir(d / "m", 0755);
                    m = "The module \"" + (d / "m/gone.so") + "\" was not found";
                    return d / "m/gone.so";
                }},
        Refusal{"FolderOnTheWayIsAFile", CO_E_DLLNOTFOUND,
                [](const TempFolder& d, std::string& m, std::vector<std::string>&) {
                    WriteFile(d / "plain", "x");
                    m = "The module \"" + (d / "plain/original.so") + "\" cannot be reached: \"" +
                        (d / "plain") + "\" is not a folder";
                    return d / "plain/original.so";
                }},
        Refusal{"NeededWritableByOthers", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "m");
                    Check(chmod(f.needed.c_str(), 0666), "chmod");
                    u = {f.module, f.needed};
                    m = "Refusing to load the shared object \"" + f.needed +
                        "\": it can be written by group or others (mode 0666)" + kTail;
                    return f.module;
                }},
        Refusal{"NeededOwnedByAnother", E_ACCESSDENIED,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "m");
                    Check(chown(f.needed.c_str(), kOther, kOther), "chown");
                    u = {f.module, f.needed};
                    m = "Refusing to load the shared object \"" + f.needed +
                        "\": it is owned by user 65534, not by you (user 0) or root" + kTail;
                    return f.module;
                },
                true},
        Refusal{"NeededCutShort", CO_E_ERRORINDLL,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "m");
                    CutShort(f.needed, 4000);
                    u = {f.module, f.needed};
                    m = "The shared object \"" + f.needed +
                        "\" cannot be loaded: it is truncated (a segment runs past the end of "
                        "the file)";
                    return f.module;
                }},
        Refusal{"NeededNameOutsideTheStringTable", CO_E_ERRORINDLL,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "m");
                    SpoilNeededName(f.module);
                    u = {f.module, f.needed};
                    m = "The module \"" + f.module +
                        "\" cannot be loaded: its dynamic section is damaged (a name or its "
                        "string table lies outside the file)";
                    return f.module;
                }},
        Refusal{"NeededMissing", CO_E_ERRORINDLL,
                [](const TempFolder& d, std::string& m, std::vector<std::string>& u) {
                    const Fixture f = Populate(d, "m");
                    Check(unlink(f.needed.c_str()), "unlink");
                    u = {f.module};
                    // Its RUNPATH, from the build, names its folder and the one above.
                    m = "The module \"" + f.module +
                        "\" cannot be loaded: the shared object \"libloader_needed.so\" that it "
                        "needs is in none of the folders searched (its own folder \"" +
                        f.folder + "\"; its RUNPATH \"" + f.folder +
                        "/../\"; the loader's cache and the system's folders)";
                    return f.module;
                }},
        Refusal{"PlatformModuleMissing", CO_E_DLLNOTFOUND,
                [](const TempFolder&, std::string& m, std::vector<std::string>&) {
                    m = "The module \"" + std::string(PLATFORM_FOLDER) +
                        "/no-such-module.so\" was not found";
                    return std::string("no-such-module.so");
                }}),
    [](const auto& info) { return std::string(info.param.name); });

class Loader : public StoreTest {};

using UserValue = int (*)();

int ValueOf(AutomationModule* module) {
    auto value = reinterpret_cast<UserValue>(AutomationGetEntry(module, "LoaderUserValue"));
    return value ? value() : -1;
}

TEST_F(Loader, LoadsWhatItNeedsFirstAndUnloadsBoth) {
    // A sticky folder that everyone may write is safe for the entries its users own.
    MakeDir(dir_ / "shared", 0755);
    ASSERT_EQ(chmod((dir_ / "shared").c_str(), 01777), 0);
    const Fixture f = Populate(dir_, "shared/m");
    AutomationModule* module = nullptr;
    ASSERT_EQ(AutomationLoadModule(f.module.c_str(), &module), S_OK) << TakeErrorInfo().description;
    EXPECT_EQ(ValueOf(module), 42);
    EXPECT_TRUE(IsMapped(f.module));
    EXPECT_TRUE(IsMapped(f.needed));
    EXPECT_EQ(AutomationGetEntry(module, "NoSuchEntry"), nullptr);
    AutomationFreeModule(module);
    EXPECT_FALSE(IsMapped(f.module));
    EXPECT_FALSE(IsMapped(f.needed));
}

TEST_F(Loader, PlatformModulesComeFromThePlatformFolder) {
    AutomationModule* module = nullptr;
    ASSERT_EQ(AutomationLoadModule("psapi.so", &module), S_OK) << TakeErrorInfo().description;
    EXPECT_NE(AutomationGetEntry(module, "EnumProcesses"), nullptr);
    EXPECT_TRUE(IsMapped(std::string(PLATFORM_FOLDER) + "/psapi.so"));
    EXPECT_TRUE(IsMapped(std::string(PLATFORM_FOLDER) + "/libpsapi_core.so"));
    AutomationFreeModule(module);
}

// What the hook does between the check and the load.
struct Swap {
    std::string when;  // the module's path: the shared object it needs is loaded before it
    std::function<void()> action;
    int calls = 0;
};

void RunSwap(const char* path, void* context) {
    auto* swap = static_cast<Swap*>(context);
    if (swap->when != path)
        return;
    ++swap->calls;
    swap->action();
}

TEST_F(Loader, TheCheckedFileIsTheOneLoaded) {
    struct Case {
        const char* name;
        // Replaces what was checked at `f`, with `impostor` holding a look-alike.
        std::function<std::string(const Fixture& f, const Fixture& impostor)> replace;
    };
    const Case cases[] = {
        {"folder swapped",
         [this](const Fixture& f, const Fixture& impostor) {
             const std::string aside = dir_ / "checked";
             Check(rename(f.folder.c_str(), aside.c_str()), "rename");
             Check(rename(impostor.folder.c_str(), f.folder.c_str()), "rename");
             return aside + "/original.so";
         }},
        {"file swapped",
         [this](const Fixture& f, const Fixture& impostor) {
             const std::string aside = dir_ / "checked.so";
             Check(rename(f.module.c_str(), aside.c_str()), "rename");
             Check(rename(impostor.module.c_str(), f.module.c_str()), "rename");
             return aside;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture f = Populate(dir_, "m");
        const Fixture impostor = Populate(dir_, "look-alike", LOADER_IMPOSTOR);
        std::string checked;
        Swap swap{f.module, [&] { checked = c.replace(f, impostor); }};
        AutomationSetLoadHook(RunSwap, &swap);
        AutomationModule* module = nullptr;
        const HRESULT hr = AutomationLoadModule(f.module.c_str(), &module);
        AutomationSetLoadHook(nullptr, nullptr);
        ASSERT_EQ(hr, S_OK) << TakeErrorInfo().description;
        EXPECT_EQ(swap.calls, 1);
        EXPECT_EQ(ValueOf(module), 42) << "the look-alike was loaded";
        EXPECT_TRUE(IsMapped(checked));
        EXPECT_FALSE(IsMapped(f.module)) << "the file now at the checked path was mapped";
        AutomationFreeModule(module);
        std::filesystem::remove_all(dir_ / "m");
        std::filesystem::remove_all(dir_ / "look-alike");
        std::filesystem::remove_all(dir_ / "checked");
        std::filesystem::remove(dir_ / "checked.so");
    }
}

// Within an activation a folder is walked to once: a later load from it goes through the
// descriptor held, which is checked again, and never through the path; when the activation
// ends, nothing of it is kept.
TEST_F(Loader, AnActivationChecksAFolderOnceAndKeepsItNoLonger) {
    const Fixture f = Populate(dir_, "m");
    const auto load = [&](HRESULT expected) {
        AutomationModule* module = nullptr;
        EXPECT_EQ(AutomationLoadModule(f.module.c_str(), &module), expected)
            << TakeErrorInfo().description;
        const int value = module ? ValueOf(module) : -1;
        AutomationFreeModule(module);
        return value;
    };
    EXPECT_EQ(load(S_OK), 42);
    // A folder that others may write by now is refused, though it was checked before.
    ASSERT_EQ(chmod(f.folder.c_str(), 0775), 0);
    EXPECT_EQ(load(E_ACCESSDENIED), -1);
    ASSERT_EQ(chmod(f.folder.c_str(), 0755), 0);
    // The path now names another folder: this activation still loads from the one it checked.
    const std::string aside = dir_ / "checked";
    Check(rename(f.folder.c_str(), aside.c_str()), "rename");
    Populate(dir_, "m", LOADER_IMPOSTOR);
    EXPECT_EQ(load(S_OK), 42);
    EXPECT_EQ(load(S_OK), 42);
    // The next activation walks the path again and finds what is there now.
    CoUninitialize();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(load(S_OK), 47);
    // Without an activation nothing is held: each load walks.
    CoUninitialize();
    std::filesystem::remove_all(f.folder);
    Check(rename(aside.c_str(), f.folder.c_str()), "rename");
    EXPECT_EQ(load(S_OK), 42);
    Check(rename(f.folder.c_str(), aside.c_str()), "rename");
    Populate(dir_, "m", LOADER_IMPOSTOR);
    EXPECT_EQ(load(S_OK), 47);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
}

TEST_F(Loader, RefusesWhatItIsNotGiven) {
    AutomationModule* module = nullptr;
    EXPECT_EQ(AutomationLoadModule(nullptr, &module), E_INVALIDARG);
    EXPECT_EQ(AutomationLoadModule("", &module), E_INVALIDARG);
    EXPECT_EQ(AutomationLoadModule("psapi.so", nullptr), E_POINTER);
    EXPECT_EQ(AutomationLoadModule("relative/psapi.so", &module), CO_E_DLLNOTFOUND);
    EXPECT_EQ(TakeErrorInfo().description,
              "The module path \"relative/psapi.so\" is not an absolute path");
    EXPECT_EQ(AutomationGetEntry(nullptr, "EnumProcesses"), nullptr);
    AutomationFreeModule(nullptr);
}

}  // namespace
}  // namespace activation_test
