// The shared objects a module needs are found as the dynamic loader finds them (its own folder,
// its RPATH or RUNPATH with $ORIGIN, $LIB and $PLATFORM, LD_LIBRARY_PATH, the system's folders)
// and each is checked like the module: one in a folder another user could change is refused,
// and its constructor never runs. The modules are compiled here, each case in its own folder.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "test_support.h"

namespace activation_test {
namespace {

const std::string kTail = "; only files and folders that no other user can change are loaded";
constexpr uid_t kOther = 65534;

// The library that a server needs: its constructor leaves a mark, so a case tells whether it ran
// in this process.
const std::string kHelper = R"(
#include <fcntl.h>
#include <unistd.h>
__attribute__((constructor)) static void Ran(void) {
    int fd = open(MARKER, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}
int HelperValue(void) { return 40; }
)";
// A library between the server and the helper.
const std::string kMiddle = R"(
int HelperValue(void);
int MiddleValue(void) { return HelperValue() + 1; }
)";
// The server: VALUE names what it calls in what it needs.
const std::string kServer = R"(
int VALUE(void);
int LoaderUserValue(void) { return VALUE() + 2; }
)";
// A server that needs a library of the system that this process has not loaded.
const std::string kZlibServer = R"(
const char* zlibVersion(void);
int LoaderUserValue(void) { return zlibVersion()[0] == '1' ? 42 : -2; }
)";

void Check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

// Compiles `source` into the shared object `out`, with the linker's `flags` (-soname, -rpath,
// what it needs) after the source.
void Compile(const TempFolder& dir, const std::string& out, const std::string& source,
             const std::vector<std::string>& flags) {
    const std::string src = dir / ("src-" + std::to_string(std::hash<std::string>{}(out)) + ".c");
    WriteFile(src, source, 0644);
    std::vector<std::string> args = {"-shared", "-fPIC", "-o", out, src};
    args.insert(args.end(), flags.begin(), flags.end());
    const ProgramResult r = RunProgram(LOADER_CC, args);
    Check(r.exitCode == 0, "compiling " + out + ": " + r.err);
    Check(chmod(out.c_str(), 0755) == 0, "chmod " + out);
}

void Folder(const std::string& path, mode_t mode = 0755) {
    MakeDir(path, 0755);
    Check(chmod(path.c_str(), mode) == 0, "chmod " + path);
}

// What a case built: the module to load, and where the helper is.
struct Built {
    std::string module;
    std::string helper;       // "" when the helper is not in the process afterwards either way
    std::string marker;       // the helper's mark
    std::string message;      // the refusal expected; "" when the module loads
    std::string libraryPath;  // LD_LIBRARY_PATH while it loads, when not empty
};

struct SearchCase {
    const char* name;
    HRESULT hr;  // S_OK: it loads, and LoaderUserValue answers `value`
    int value;
    // Builds the case in `d`, with `marker` as the helper's mark.
    std::function<Built(const TempFolder& d, const std::string& marker)> build;
    bool needsRoot = false;
    bool sameAsTheLoader = false;  // the dynamic loader itself (ldd) finds the same helper
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

// The helper in `folder`, with a soname unless `soname` is false.
std::string Helper(const TempFolder& d, const std::string& folder, const std::string& marker,
                   bool soname = true) {
    const std::string path = folder + "/libhelper.so";
    std::vector<std::string> flags = {"-DMARKER=\"" + marker + "\""};
    if (soname)
        flags.push_back("-Wl,-soname,libhelper.so");
    Compile(d, path, kHelper, flags);
    return path;
}

// The server in D/srv, needing the helper from `helperFolder` with `flags` for its search path.
std::string Server(const TempFolder& d, const std::string& helperFolder,
                   std::vector<std::string> flags, const std::string& calls = "HelperValue") {
    if (access((d / "srv").c_str(), F_OK) != 0)
        Folder(d / "srv");
    const std::string path = d / "srv/server.so";
    flags.insert(flags.begin(), "-DVALUE=" + calls);
    flags.insert(flags.end(), {"-L" + helperFolder,
                               "-l" + std::string(calls == "HelperValue" ? "helper" : "middle")});
    Compile(d, path, kServer, flags);
    return path;
}

std::string Runpath(const std::string& folder) {
    return "-Wl,--enable-new-dtags,-rpath," + folder;
}
std::string Rpath(const std::string& folder) {
    return "-Wl,--disable-new-dtags,-rpath," + folder;
}

std::string Refusal(const std::string& file, const std::string& reason) {
    return "Refusing to load the shared object \"" + file + "\": " + reason + kTail;
}
std::string OthersWrite(const std::string& folder) {
    return "its folder \"" + folder + "\": it can be written by group or others (mode 0777)";
}
std::string OwnedByAnother(const std::string& folder) {
    return "its folder \"" + folder + "\": it is owned by user 65534, not by you (user 0) or root";
}

// A server needing the helper through a search path into D/other/lib, with D/other spoilt by
// `spoil` (a folder of another user, or one that others may write).
Built ThroughSearchPath(const TempFolder& d, const std::string& marker,
                        std::string (*searchPath)(const std::string&), bool foreignOwner) {
    Folder(d / "other");
    Folder(d / "other/lib");
    Built b;
    b.helper = Helper(d, d / "other/lib", marker);
    b.module = Server(d, d / "other/lib", {searchPath(d / "other/lib")});
    if (foreignOwner) {
        Check(chown((d / "other").c_str(), kOther, kOther) == 0, "chown");
        b.message = Refusal(b.helper, OwnedByAnother(d / "other"));
    } else {
        Check(chmod((d / "other").c_str(), 0777) == 0, "chmod");
        b.message = Refusal(b.helper, OthersWrite(d / "other"));
    }
    return b;
}

std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : "(no such file: " + path + ")";
}

// Where the dynamic loader itself finds `name` for `module`, as ldd reports it.
std::string FoundByTheLoader(const std::string& module, const std::string& name) {
    const ProgramResult ldd = RunProgram("/usr/bin/ldd", {module});
    const std::string key = name + " => ";
    const std::size_t at = ldd.out.find(key);
    if (at == std::string::npos)
        return "(not in ldd's answer: " + ldd.out + ldd.err + ")";
    const std::size_t start = at + key.size();
    return ldd.out.substr(start, ldd.out.find(' ', start) - start);
}

enum class Spoil { kNothing, kLinkOwner, kTargetFolder };

// A server with the helper beside it as a link to `target` (relative to D/srv), the helper's
// file in D/srv or D/open.
Built Linked(const TempFolder& d, const std::string& marker, const std::string& target,
             Spoil spoil) {
    Folder(d / "srv");
    Folder(d / "open");
    Built b;
    const std::string file = d / ("srv/" + target);
    const std::string built = Helper(d, file.substr(0, file.rfind('/')), marker);
    Check(rename(built.c_str(), file.c_str()) == 0, "rename");
    const std::string link = d / "srv/libhelper.so";
    Check(symlink(target.c_str(), link.c_str()) == 0, "symlink");
    b.module = Server(d, d / "srv", {});
    b.helper = file;
    b.marker = marker;
    if (spoil == Spoil::kLinkOwner) {
        Check(lchown(link.c_str(), kOther, kOther) == 0, "lchown");
        b.message = Refusal(link, "its link \"" + link +
                                      "\": it is owned by user 65534, not by you (user 0) or root");
    } else if (spoil == Spoil::kTargetFolder) {
        Check(chmod((d / "open").c_str(), 0777) == 0, "chmod");
        b.message = Refusal(link, OthersWrite(d / "open"));
    }
    return b;
}

class SearchPath : public StoreTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchPath, FindsWhatTheLoaderWouldAndChecksIt) {
    const SearchCase& c = GetParam();
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const std::string marker = dir_ / "helper-ran";
    const Built b = c.build(dir_, marker);
    if (!b.libraryPath.empty())
        setenv("LD_LIBRARY_PATH", b.libraryPath.c_str(), 1);
    AutomationModule* module = nullptr;
    const HRESULT hr = AutomationLoadModule(b.module.c_str(), &module);
    unsetenv("LD_LIBRARY_PATH");
    const ErrorRecord error = TakeErrorInfo();
    ASSERT_EQ(hr, c.hr) << error.description;
    if (FAILED(c.hr)) {
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(error.description, b.message);
        EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the helper's constructor ran";
        EXPECT_FALSE(IsMapped(b.module));
        if (!b.helper.empty()) {
            EXPECT_FALSE(IsMapped(b.helper)) << b.helper;
        }
        return;
    }
    auto value = reinterpret_cast<int (*)()>(AutomationGetEntry(module, "LoaderUserValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), c.value);
    if (!b.helper.empty()) {
        EXPECT_TRUE(IsMapped(b.helper)) << b.helper;
    }
    if (!b.marker.empty()) {
        EXPECT_EQ(access(b.marker.c_str(), F_OK), 0) << "the helper's constructor did not run";
    }
    if (c.sameAsTheLoader) {
        EXPECT_EQ(RealPath(FoundByTheLoader(b.module, "libhelper.so")), RealPath(b.helper));
    }
    AutomationFreeModule(module);
    EXPECT_FALSE(IsMapped(b.module));
    if (!b.helper.empty()) {
        EXPECT_FALSE(IsMapped(b.helper)) << b.helper;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchPath,
    ::testing::
        Values(SearchCase{"RunpathIntoAnotherUsersFolder", E_ACCESSDENIED, 0,
                          [](const TempFolder& d, const std::string& m) {
                              return ThroughSearchPath(d, m, Runpath, true);
                          },
                          true},
               SearchCase{"RpathIntoAnotherUsersFolder", E_ACCESSDENIED, 0,
                          [](const TempFolder& d, const std::string& m) {
                              return ThroughSearchPath(d, m, Rpath, true);
                          },
                          true},
               SearchCase{"RunpathIntoAFolderOthersWrite", E_ACCESSDENIED, 0,
                          [](const TempFolder& d, const std::string& m) {
                              return ThroughSearchPath(d, m, Runpath, false);
                          }},
               SearchCase{"RpathIntoAFolderOthersWrite", E_ACCESSDENIED, 0,
                          [](const TempFolder& d, const std::string& m) {
                              return ThroughSearchPath(d, m, Rpath, false);
                          }},
               SearchCase{"OriginIntoAFolderOthersWrite", E_ACCESSDENIED, 0,
                          [](const TempFolder& d, const std::string& m) {
                              Folder(d / "lib");
                              Built b;
                              b.helper = Helper(d, d / "lib", m);
                              b.module = Server(d, d / "lib", {Runpath("$ORIGIN/../lib")});
                              Check(chmod((d / "lib").c_str(), 0777) == 0, "chmod");
                              b.message =
                                  Refusal(d / "srv/../lib/libhelper.so", OthersWrite(d / "lib"));
                              return b;
                          }},
               SearchCase{"OriginRunpathLoads", S_OK, 42,
                          [](const TempFolder& d, const std::string& m) {
                              Folder(d / "lib");
                              Built b;
                              b.helper = Helper(d, d / "lib", m);
                              b.marker = m;
                              b.module = Server(d, d / "lib", {Runpath("${ORIGIN}/../lib")});
                              return b;
                          },
                          false, true},
               SearchCase{"LibAndPlatformTokensLoad", S_OK, 42,
                          [](const TempFolder& d, const std::string& m) {
                              // Debian's loader on amd64: $LIB is lib/x86_64-linux-gnu, $PLATFORM
                              // x86_64; ldd confirms that the loader takes the same file.
                              const std::string folder = d / "srv/lib/x86_64-linux-gnu/x86_64";
                              Folder(d / "srv");
                              for (const char* f :
                                   {"lib", "lib/x86_64-linux-gnu", "lib/x86_64-linux-gnu/x86_64"})
                                  Folder(d / ("srv/" + std::string(f)));
                              Built b;
                              b.helper = Helper(d, folder, m);
                              b.marker = m;
                              b.module = Server(d, folder, {Runpath("$ORIGIN/$LIB/$PLATFORM")});
                              return b;
                          },
                          false, true},
               SearchCase{"NeededOfNeededInAFolderOthersWrite", E_ACCESSDENIED, 0,
                          [](const TempFolder& d, const std::string& m) {
                              Folder(d / "srv");
                              Folder(d / "open");
                              Built b;
                              b.helper = Helper(d, d / "open", m);
                              Compile(d, d / "srv/libmiddle.so", kMiddle,
                                      {"-Wl,-soname,libmiddle.so", Runpath(d / "open"),
                                       "-L" + d / "open", "-lhelper"});
                              b.module = Server(d, d / "srv", {}, "MiddleValue");
                              Check(chmod((d / "open").c_str(), 0777) == 0, "chmod");
                              b.message = Refusal(b.helper, OthersWrite(d / "open"));
                              return b;
                          }},
               SearchCase{"NeededOfNeededLoads", S_OK, 43,
                          [](const TempFolder& d, const std::string& m) {
                              Folder(d / "srv");
                              Folder(d / "lib");
                              Built b;
                              b.helper = Helper(d, d / "lib", m);
                              b.marker = m;
                              Compile(d, d / "srv/libmiddle.so", kMiddle,
                                      {"-Wl,-soname,libmiddle.so", Runpath("$ORIGIN/../lib"),
                                       "-L" + d / "lib", "-lhelper"});
                              b.module = Server(d, d / "srv", {}, "MiddleValue");
                              return b;
                          }},
               SearchCase{
                   "AbsoluteNameInAFolderOthersWrite", E_ACCESSDENIED, 0,
                   [](const TempFolder& d, const std::string& m) {
                       Folder(d / "open");
                       Folder(d / "srv");
                       Built b;
                       b.helper = Helper(d, d / "open", m, false);
                       // With no soname, the linker records the path it was given.
                       Compile(d, d / "srv/server.so", kServer, {"-DVALUE=HelperValue", b.helper});
                       b.module = d / "srv/server.so";
                       Check(chmod((d / "open").c_str(), 0777) == 0, "chmod");
                       b.message = Refusal(b.helper, OthersWrite(d / "open"));
                       return b;
                   }},
               SearchCase{"AbsoluteNameLoads", S_OK, 42,
                          [](const TempFolder& d, const std::string& m) {
                              Folder(d / "lib");
                              Folder(d / "srv");
                              Built b;
                              b.helper = Helper(d, d / "lib", m, false);
                              b.marker = m;
                              Compile(d, d / "srv/server.so", kServer,
                                      {"-DVALUE=HelperValue", b.helper});
                              b.module = d / "srv/server.so";
                              return b;
                          }},
               SearchCase{"MissingIsNamedWithTheFoldersSearched", CO_E_ERRORINDLL, 0,
                          [](const TempFolder& d, const std::string& m) {
                              Folder(d / "build");
                              Helper(d, d / "build", m);
                              Built b;
                              b.module =
                                  Server(d, d / "build", {Runpath(d / "gone" + ":relative")});
                              Check(unlink((d / "build/libhelper.so").c_str()) == 0, "unlink");
                              b.message =
                                  "The module \"" + b.module +
                                  "\" cannot be loaded: the shared object \"libhelper.so\" that "
                                  "it needs is in none of the folders searched (its own folder "
                                  "\"" +
                                  d / "srv" + "\"; its RUNPATH \"" + d / "gone" +
                                  "\"; the loader's cache and the system's folders)";
                              return b;
                          }},
               SearchCase{"NoSonameBesideLoads", S_OK, 42,
                          [](const TempFolder& d, const std::string& m) {
                              Folder(d / "srv");
                              Built b;
                              b.helper = Helper(d, d / "srv", m, false);
                              b.marker = m;
                              b.module = Server(d, d / "srv", {});
                              return b;
                          }},
               SearchCase{"NoSonameThroughRunpathLoads", S_OK, 42,
                          [](const TempFolder& d, const std::string& m) {
                              Folder(d / "lib");
                              Built b;
                              b.helper = Helper(d, d / "lib", m, false);
                              b.marker = m;
                              b.module = Server(d, d / "lib", {Runpath("$ORIGIN/../lib")});
                              return b;
                          },
                          false, true},
               SearchCase{"LibraryPathIntoAFolderOthersWrite", E_ACCESSDENIED, 0,
                          [](const TempFolder& d, const std::string& m) {
                              Folder(d / "open");
                              Built b;
                              b.helper = Helper(d, d / "open", m);
                              b.module = Server(d, d / "open", {});
                              Check(chmod((d / "open").c_str(), 0777) == 0, "chmod");
                              b.libraryPath = "relative:" + d / "open";
                              b.message = Refusal(b.helper, OthersWrite(d / "open"));
                              return b;
                          }},
               SearchCase{"LinkBesideLoads", S_OK, 42,
                          [](const TempFolder& d, const std::string& m) {
                              return Linked(d, m, "libhelper.so.1", Spoil::kNothing);
                          }},
               SearchCase{"LinkOfAnotherUser", E_ACCESSDENIED, 0,
                          [](const TempFolder& d, const std::string& m) {
                              return Linked(d, m, "libhelper.so.1", Spoil::kLinkOwner);
                          },
                          true},
               SearchCase{"LinkIntoAFolderOthersWrite", E_ACCESSDENIED, 0,
                          [](const TempFolder& d, const std::string& m) {
                              return Linked(d, m, "../open/libhelper.so.1", Spoil::kTargetFolder);
                          }},
               SearchCase{"SystemLibraryThroughItsLinks", S_OK, 42,
                          [](const TempFolder& d, const std::string&) {
                              // /lib is a link to usr/lib, libz.so.1 one to libz.so.1.2.13: root's
                              // links in root's folders.
                              Folder(d / "srv");
                              Built b;
                              b.module = d / "srv/server.so";
                              Compile(d, b.module, kZlibServer, {"-l:libz.so.1"});
                              b.helper = "/lib/x86_64-linux-gnu/libz.so.1";
                              Check(!IsMapped(b.helper), "zlib is loaded already");
                              return b;
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace activation_test
