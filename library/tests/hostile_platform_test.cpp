// The platform modules and the shared object they need, as another user could leave them: each
// refusal fails the producer with the platform's error and the runtime's reason, and nothing of
// the folder is mapped. The library here binds a folder of this suite's own, filled per case
// with copies of the real modules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "binding_support.h"

namespace {

namespace fs = std::filesystem;

constexpr HRESULT kDllLoad = static_cast<HRESULT>(0x80040430u);       // 48 + 1024 + 0x80040000
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80040435u);  // 53 + 1024 + 0x80040000
const std::string kTail = "; only files and folders that no other user can change are loaded";

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const std::string& path, const std::string& bytes, mode_t mode) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

bool IsMapped(const std::string& path) {
    return Read("/proc/self/maps").find(path) != std::string::npos;
}

struct Case {
    const char* name;
    // Spoils the freshly filled folder; returns the file named in the message.
    std::function<void(const std::string& folder)> spoil;
    HRESULT hr;
    std::string description;  // "DIR" stands for the folder
    bool needsRoot = false;
};

TEST(HostilePlatformModules, AreRefusedWithTheReasonAndNothingIsMapped) {
    const std::string folder = HOSTILE_PLATFORM_DIR;
    const std::string psapi = "Error in loading DLL: psapi.so: ";
    const Case cases[] = {
        {"module writable by others",
         [](const std::string& d) { chmod((d + "/psapi.so").c_str(), 0666); }, kDllLoad,
         psapi +
             "Refusing to load the module \"DIR/psapi.so\": it can be written by group or "
             "others (mode 0666)" +
             kTail},
        {"module owned by another user",
         [](const std::string& d) { (void)!chown((d + "/psapi.so").c_str(), 65534, 65534); },
         kDllLoad,
         psapi +
             "Refusing to load the module \"DIR/psapi.so\": it is owned by user 65534, not "
             "by you (user 0) or root" +
             kTail,
         true},
        {"module cut short",
         [](const std::string& d) {
             Write(d + "/psapi.so", Read(PSAPI_MODULE).substr(0, 4096), 0755);
         },
         kDllLoad,
         psapi + "The module \"DIR/psapi.so\" cannot be loaded: it is truncated (a segment runs "
                 "past the end of the file)"},
        {"module missing", [](const std::string& d) { fs::remove(d + "/psapi.so"); }, kFileNotFound,
         "File not found: psapi.so"},
        {"folder writable by others", [](const std::string& d) { chmod(d.c_str(), 0777); },
         kDllLoad,
         psapi +
             "Refusing to load the module \"DIR/psapi.so\": its folder \"DIR\": it can be "
             "written by group or others (mode 0777)" +
             kTail},
        {"needed object writable by others",
         [](const std::string& d) { chmod((d + "/libpsapi_core.so").c_str(), 0646); }, kDllLoad,
         psapi +
             "Refusing to load the shared object \"DIR/libpsapi_core.so\": it can be "
             "written by group or others (mode 0646)" +
             kTail},
        {"needed object owned by another user",
         [](const std::string& d) {
             (void)!chown((d + "/libpsapi_core.so").c_str(), 65534, 65534);
         },
         kDllLoad,
         psapi +
             "Refusing to load the shared object \"DIR/libpsapi_core.so\": it is owned by "
             "user 65534, not by you (user 0) or root" +
             kTail,
         true},
        {"needed object cut short",
         [](const std::string& d) {
             Write(d + "/libpsapi_core.so", Read(PSAPI_CORE).substr(0, 8192), 0755);
         },
         kDllLoad,
         psapi + "The shared object \"DIR/libpsapi_core.so\" cannot be loaded: it is truncated "
                 "(a segment runs past the end of the file)"},
        {"needed object missing", [](const std::string& d) { fs::remove(d + "/libpsapi_core.so"); },
         kDllLoad,
         psapi + "The module \"DIR/psapi.so\" cannot be loaded: the shared object "
                 "\"libpsapi_core.so\" that it needs is in none of the folders searched (its own "
                 "folder \"DIR\"; the loader's cache and the system's folders)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        for (const char* file : {PSAPI_MODULE, KERNEL32_MODULE, PSAPI_CORE})
            Write(folder + "/" + fs::path(file).filename().string(), Read(file), 0755);
        c.spoil(folder);

        const corvane_test::CallError e = corvane_test::CallProcesses(0, DetailsProcesses);
        std::string description = c.description;
        for (std::size_t at; (at = description.find("DIR")) != std::string::npos;)
            description.replace(at, 3, folder);
        EXPECT_EQ(e.hr, c.hr);
        EXPECT_EQ(e.source, "Corvane.OLEPerformance:FillProcesses");
        EXPECT_EQ(e.description, description);
        EXPECT_FALSE(IsMapped(folder + "/")) << Read("/proc/self/maps");
    }

    // Once the folder is sound again, the same library binds it.
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    for (const char* file : {PSAPI_MODULE, KERNEL32_MODULE, PSAPI_CORE})
        Write(folder + "/" + fs::path(file).filename().string(), Read(file), 0755);
    EXPECT_EQ(corvane_test::CallProcesses(0, DetailsProcesses).hr, S_OK);
    EXPECT_TRUE(IsMapped(folder + "/psapi.so"));
    EXPECT_TRUE(IsMapped(folder + "/libpsapi_core.so"));
}

}  // namespace
