// Hostile command lines given to the real corvane and regsvr of the build: each is refused with
// a message, the usage text and exit code 2, within seconds, and never by a signal.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client_support.h"
#include "program_runner.h"
#include "read_file.h"
#include "temp_folder.h"

namespace corvane_reliability {
namespace {

using corvane::testing::ProgramResult;
using corvane::testing::ReadFile;
using Limit = corvane::testing::ResourceLimit;

// Runs the program with its output in files of `scratch`; a run longer than ten seconds is
// ended and reported as hung. With a limit, the child starts with only its three standard
// descriptors and the limit set, as a shell's `ulimit` would leave it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& scratch, Limit limit = {}) {
    return corvane::testing::RunProgram(
        program, arguments,
        {.scratch = scratch, .limit = limit, .deadline = std::chrono::seconds(10)});
}

struct Case {
    std::vector<std::string> arguments;
    std::string says;  // in the first line of standard error
};

std::string Shown(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& a : arguments)
        line += "[" +
                (a.size() > 40 ? a.substr(0, 40) + "...(" + std::to_string(a.size()) + ")" : a) +
                "] ";
    return line;
}

void ExpectUsageErrors(const std::string& program, const std::string& prefix,
                       const std::string& usage, const std::vector<Case>& cases,
                       const std::string& scratch) {
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.arguments));
        const ProgramResult r = RunProgram(program, c.arguments, scratch);
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(first.rfind(prefix, 0), 0u) << r.err;
        EXPECT_NE(first.find(c.says), std::string::npos) << "wanted '" << c.says << "' in\n"
                                                         << r.err;
        EXPECT_NE(r.err.find(usage), std::string::npos) << r.err;
    }
}

class HostileCommandLine : public testing::Test {
  protected:
    void SetUp() override {
        // A store of the suite's own, with the library registered: a command line that slipped
        // through to a call would reach the real module, never the user's store.
        std::string output;
        ASSERT_EQ(corvane_test::RunRegsvr({CORVANE_MODULE}, &output), 0) << output;
        scratch_ = folder_.path() + "/out";
        ASSERT_EQ(mkdir(scratch_.c_str(), 0700), 0);
    }

    std::string Path(const std::string& name) const { return folder_.path() + "/" + name; }

    corvane_test::TemporaryStore store_;
    corvane::testing::TempFolder folder_;
    std::string scratch_;
};

TEST_F(HostileCommandLine, CorvaneRefusesWithUsageAndExitCode2) {
    const std::string pidText = "PID must be a whole number from -2147483648 to 2147483647";
    const std::vector<Case> cases = {
        {{}, "subcommand"},
        {{""}, "subcommand"},
        {{"-"}, "subcommand"},
        {{"frobnicate"}, "frobnicate"},
        {{"Processes"}, "Processes"},
        {{"detail"}, "PID"},
        {{"modules"}, "PID"},
        {{"detail", "--"}, "PID"},
        {{"detail", ""}, pidText + ", not ''"},
        {{"detail", "-"}, pidText},
        {{"detail", "+"}, pidText},
        {{"memory", "2147483648"}, pidText},
        {{"modules", "-2147483649"}, pidText},
        {{"detail", "99999999999999999999999999999999"}, pidText},
        {{"detail", std::string(100000, '9')}, pidText},
        {{"memory", "0x10"}, pidText},
        {{"memory", "1e3"}, pidText},
        {{"memory", "7 "}, pidText},
        {{"memory", "\xff\xfe"}, pidText},
        {{"call"}, "DETAILTYPE"},
        {{"call", "five"}, "DETAILTYPE must be a whole number"},
        {{"call", ""}, "DETAILTYPE must be a whole number"},
        {{"call", "4294967296"}, "DETAILTYPE must be a whole number"},
        {{"call", "1", "pid"}, pidText},
        {{"typelib", "x"}, "x"},
        {{"drivers", "1"}, "1"},
        {{"--binding"}, "--binding"},
        {{"--binding="}, "--binding"},
        {{"--binding", "", "processes"}, "--binding"},
        {{"--json", "--csv", "drivers"}, "excludes"},
        {{"--raw", "--formatted", "processes"}, "excludes"},
        {{"--bogus", "processes"}, "--bogus"},
    };
    ExpectUsageErrors(CORVANE_PROGRAM, "corvane: ", "Usage: corvane", cases, scratch_);
    std::printf("hostile: corvane refused %zu command lines with exit code 2\n", cases.size());
}

TEST_F(HostileCommandLine, RegsvrRefusesWithUsageAndExitCode2AndRegistersNothing) {
    // Files that are no module, or no file at all.
    const std::string empty = Path("empty.so");
    std::ofstream(empty).close();
    const std::string script = Path("script.so");
    std::ofstream(script) << "#!/bin/sh\necho registered\n";
    chmod(script.c_str(), 0755);
    const std::string fifo = Path("pipe.so");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = Path("folder.so");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string toFolder = Path("link-to-folder.so");
    ASSERT_EQ(symlink(folder.c_str(), toFolder.c_str()), 0);
    const std::string dangling = Path("dangling.so");
    ASSERT_EQ(symlink(Path("nowhere.so").c_str(), dangling.c_str()), 0);
    const std::string longPath = "/" + std::string(5000, 'a') + ".so";

    // Start from a store without the library, so that nothing registered shows.
    ASSERT_EQ(corvane_test::RunRegsvr({"-u", CORVANE_MODULE}), 0);
    const std::string storeBefore = ReadFile(store_.registry());

    const std::vector<Case> cases = {
        {{""}, "cannot find ''"},
        {{"-u", ""}, "cannot find ''"},
        {{"-"}, "cannot find '-'"},
        {{"--", "-u"}, "cannot find '-u'"},
        {{"-uu", CORVANE_MODULE}, "unknown option '-uu'"},
        {{"-u", "-u"}, "no PATH given"},
        {{empty}, "is not a module"},
        {{script}, "is not a module"},
        {{"/proc/self/status"}, "is not a module"},
        {{fifo}, "is not a regular file"},
        {{"/dev/null"}, "is not a regular file"},
        {{folder}, "is not a regular file"},
        {{toFolder}, "is not a regular file"},
        {{"/"}, "is not a regular file"},
        {{dangling}, "cannot find"},
        {{longPath}, "cannot find"},
        {{Path("missing\nline.so")}, "cannot find"},
        {{"\xff\xfe.so"}, "cannot find"},
    };
    ExpectUsageErrors(CORVANE_REGSVR, "regsvr: ", "Usage: regsvr [-u] [--machine] PATH", cases,
                      scratch_);
    EXPECT_EQ(ReadFile(store_.registry()), storeBefore) << "a refused module was registered";
    std::printf("hostile: regsvr refused %zu command lines with exit code 2\n", cases.size());
}

// The store's lock file sits beside the store, where another user may plant it: regsvr refuses
// a lock file of another user and gives up on a lock that another process holds, with exit code
// 1 and a message naming the lock file, rather than wait for ever.
TEST_F(HostileCommandLine, RegsvrRefusesAForeignLockAndGivesUpOnAHeldOne) {
    const std::string lock = store_.registry() + ".lock";
    struct LockCase {
        const char* name;
        bool foreign;  // owned by nobody, mode 0666, as another user would leave it
        std::string says;
    };
    const LockCase cases[] = {
        {"another user's lock, held", true,
         "its lock file \"" + lock + "\" is owned by user 65534, not by you (user 0)"},
        {"our lock, held by another process", false,
         "its lock file \"" + lock + "\" is held by another process; gave up after 300 ms"},
    };
    setenv("AUTOMATION_LOCK_WAIT_MS", "300", 1);
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreign && geteuid() != 0)
            continue;  // only root can give a file to another user
        unlink(lock.c_str());
        const int made = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(made, 0);
        if (c.foreign) {
            ASSERT_EQ(fchown(made, 65534, 65534), 0);
            ASSERT_EQ(fchmod(made, 0666), 0);
        }
        // Held through a description of its own, as another process holds it.
        ASSERT_EQ(flock(made, LOCK_EX | LOCK_NB), 0);
        const std::string storeBefore = ReadFile(store_.registry());
        const ProgramResult r = RunProgram(CORVANE_REGSVR, {"-u", CORVANE_MODULE}, scratch_);
        close(made);
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err.rfind("regsvr: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << "wanted '" << c.says << "' in\n"
                                                         << r.err;
        EXPECT_EQ(ReadFile(store_.registry()), storeBefore) << "written without the lock";
    }
    unsetenv("AUTOMATION_LOCK_WAIT_MS");
    unlink(lock.c_str());
}

// A module file cut short: its headers promise code and data that the file does not hold.
// Mapping it would fault on the first page past the end of the file, so it must be refused
// before it is loaded, by regsvr and by the runtime when a store names it.
TEST_F(HostileCommandLine, ATruncatedModuleIsRefusedNotRun) {
    const std::string whole = ReadFile(CORVANE_MODULE);
    ASSERT_GT(whole.size(), 65536u);
    std::vector<std::string> truncated;
    for (std::size_t size :
         {std::size_t{1000}, std::size_t{4000}, std::size_t{16000}, std::size_t{64000}}) {
        const std::string path = Path("cut-" + std::to_string(size) + ".so");
        std::ofstream(path, std::ios::binary) << whole.substr(0, size);
        truncated.push_back(path);
    }
    for (const std::string& path : truncated) {
        SCOPED_TRACE(path);
        for (const bool unregister : {false, true}) {
            std::vector<std::string> arguments;
            if (unregister)
                arguments.push_back("-u");
            arguments.push_back(path);
            const ProgramResult r = RunProgram(CORVANE_REGSVR, arguments, scratch_);
            EXPECT_EQ(r.signal, 0)
                << "regsvr " << (unregister ? "-u " : "") << "ended by signal " << r.signal;
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_EQ(r.err.rfind("regsvr: '" + path + "' is not a module", 0), 0u) << r.err;
        }
    }

    // A store whose registration names the module, after the file was cut short.
    const std::string module = Path("Corvane.so");
    std::ofstream(module, std::ios::binary) << whole;
    ASSERT_EQ(corvane_test::RunRegsvr({module}), 0);
    std::ofstream(module, std::ios::binary | std::ios::trunc) << whole.substr(0, 4000);
    for (const char* binding : {"late", "early"}) {
        const ProgramResult r =
            RunProgram(CORVANE_PROGRAM, {"--binding", binding, "processes"}, scratch_);
        EXPECT_EQ(r.signal, 0) << binding << " client ended by signal " << r.signal;
        EXPECT_EQ(r.exitCode, 1) << binding << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("corvane: error ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// ---- Few descriptors, little memory -------------------------------------------------------------

// A sanitizer's runtime needs address space for its shadow memory and descriptors of its own
// (it reads /proc/self/maps to make sense of types and addresses): under the small limits tried
// here it fails first, in its own words, so these runs are left to the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The path of this test's own executable and its file name, as the library lists them.
std::string OwnExecutable() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// What one run under a limit may give: a table, or one clear line and a non-zero exit. Never a
// signal, never a hang, never a table that reads as refusals: at exit 0 the table must show
// this test's own process as it is (it may always read itself).
void ExpectClearOutcome(const ProgramResult& r, const std::vector<std::string>& arguments,
                        bool descriptors) {
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.signal, 0) << r.err;
    if (r.exitCode == 0) {
        const std::string self = OwnExecutable();
        const std::string name = self.substr(self.rfind('/') + 1);
        const std::string& command = arguments[1];
        // CSV records: a header row of keys, then raw values, each record ending in CR LF.
        if (command == "processes") {
            EXPECT_NE(r.out.find("\n" + std::to_string(getpid()) + "," + name + "\r\n"),
                      std::string::npos)
                << "this process is not listed by its name:\n"
                << r.out;
        } else if (command == "modules") {
            EXPECT_NE(r.out.find("," + name + ","), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("," + self + ","), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Unknown"), std::string::npos) << r.out;
        } else if (command == "detail") {
            EXPECT_NE(r.out.find("," + self + ","), std::string::npos) << r.out;
        } else {
            // A working set that could not be read would show as 0.
            EXPECT_EQ(r.out.rfind("page_faults,working_set,", 0), 0u) << r.out;
            const std::string values = r.out.substr(r.out.find('\n') + 1);
            const std::string workingSet = values.substr(values.find(',') + 1);
            EXPECT_NE(workingSet.substr(0, 2), "0,") << r.out;
        }
        return;
    }
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line:\n" << r.err;
    if (descriptors) {
        // Every message names what ran out, whichever step met it.
        const bool named = r.err.find("descriptor") != std::string::npos ||
                           r.err.find("Too many open files") != std::string::npos;
        EXPECT_TRUE(named) << r.err;
        EXPECT_EQ(r.err.rfind("corvane: error ", 0), 0u) << r.err;
    }
}

// This system's dynamic loader (glibc 2.36) can itself die by a signal under a tight
// address-space limit, before any code of the program runs: its set-up of thread-local storage
// does not check one allocation. A run that died so is the loader's, not the program's, when
// the loader alone, only listing the program's shared objects (LD_TRACE_LOADED_OBJECTS, which
// runs none of the program's code), dies by the same signal under the same limit.
bool DiedInTheLoader(const ProgramResult& r, const std::string& program,
                     const std::vector<std::string>& arguments, const std::string& scratch,
                     Limit limit) {
    if (r.signal == 0)
        return false;
    setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
    const ProgramResult alone = RunProgram(program, arguments, scratch, limit);
    unsetenv("LD_TRACE_LOADED_OBJECTS");
    if (alone.signal != r.signal)
        return false;
    std::printf("limits: %s died by signal %d in the dynamic loader, before any of its code ran\n",
                program.c_str(), r.signal);
    return true;
}

// The first line of standard error, or "(works)" for a run that succeeded.
std::string Outcome(const ProgramResult& r) {
    return r.exitCode == 0 ? "(works)" : r.err.substr(0, r.err.find('\n'));
}

// One `ulimit` of a sweep: the resource, the values tried (from `first` in `step`s up to
// `last`, in the shell's units) and how a value becomes the limit.
struct Sweep {
    const char* option;  // "-n" or "-v"
    int resource;
    rlim_t first, last, step;
    rlim_t unit;  // bytes per unit of the shell's value: 1, or 1024 for ulimit -v
};

// Runs corvane under ever larger limits until it works, checking each outcome and printing each
// distinct one, with the limit where it was first seen, for the record.
void SweepUntilItWorks(const Sweep& sweep, const std::vector<std::string>& arguments,
                       const std::string& scratch) {
    std::map<std::string, rlim_t> firstSeen;
    bool worked = false;
    for (rlim_t value = sweep.first; value <= sweep.last && !worked; value += sweep.step) {
        SCOPED_TRACE(Shown(arguments) + "ulimit " + sweep.option + " " + std::to_string(value));
        const Limit limit{sweep.resource, value * sweep.unit};
        const ProgramResult r = RunProgram(CORVANE_PROGRAM, arguments, scratch, limit);
        if (DiedInTheLoader(r, CORVANE_PROGRAM, arguments, scratch, limit))
            continue;
        ExpectClearOutcome(r, arguments, sweep.resource == RLIMIT_NOFILE);
        worked = r.exitCode == 0;
        if (firstSeen.emplace(Outcome(r), value).second)
            std::printf("limits: ulimit %s %5llu corvane %-8s exit %d: %s\n", sweep.option,
                        static_cast<unsigned long long>(value), arguments[1].c_str(), r.exitCode,
                        Outcome(r).c_str());
    }
    EXPECT_TRUE(worked) << Shown(arguments) << "never worked up to ulimit " << sweep.option << " "
                        << sweep.last;
}

TEST_F(HostileCommandLine, FewDescriptorsGiveAClearErrorNeverUnknownRows) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's runtime cannot start under these limits";
    const std::string pid = std::to_string(getpid());
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"--csv", "processes"},
                                                                       {"--csv", "modules", pid},
                                                                       {"--csv", "detail", pid},
                                                                       {"--csv", "memory", pid}})
        SweepUntilItWorks({"-n", RLIMIT_NOFILE, 4, 32, 1, 1}, arguments, scratch_);
}

TEST_F(HostileCommandLine, LittleMemoryGivesAClearErrorNeverAnAbort) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's runtime cannot start under these limits";
    const std::string pid = std::to_string(getpid());
    // From where the dynamic loader itself cannot map the program up to where it works, in
    // steps of 32 KiB.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--csv", "processes"}, {"--csv", "modules", pid}})
        SweepUntilItWorks({"-v", RLIMIT_AS, 4096, 65536, 32, 1024}, arguments, scratch_);
}

TEST_F(HostileCommandLine, RegsvrWithLittleMemoryNeverAborts) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's runtime cannot start under these limits";
    std::map<std::string, rlim_t> firstSeen;
    bool worked = false;
    for (rlim_t kb = 4096; kb <= 65536 && !worked; kb += 32) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kb));
        const ProgramResult r =
            RunProgram(CORVANE_REGSVR, {CORVANE_MODULE}, scratch_, {RLIMIT_AS, kb << 10});
        if (DiedInTheLoader(r, CORVANE_REGSVR, {CORVANE_MODULE}, scratch_, {RLIMIT_AS, kb << 10}))
            continue;
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.signal, 0) << r.err;
        worked = r.exitCode == 0;
        if (!worked) {
            EXPECT_FALSE(r.err.empty());
            // 127: the dynamic loader could not start the program, and says so in its words.
            if (r.exitCode != 127) {
                EXPECT_NE(r.err.find("regsvr"), std::string::npos) << r.err;
            }
        }
        if (firstSeen.emplace(Outcome(r), kb).second)
            std::printf("limits: ulimit -v %5llu regsvr exit %d: %s\n",
                        static_cast<unsigned long long>(kb), r.exitCode, Outcome(r).c_str());
    }
    EXPECT_TRUE(worked) << "regsvr never worked within 64 MiB";
}

// A small stack (ulimit -s 64): the programs and every table of this process read as with the
// default 8 MB, never a fault. (Each run is repeated: the kernel places the stack's top at a
// random offset, which moves the limit by up to a page or so.)
TEST_F(HostileCommandLine, ASmallStackIsEnough) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's runtime needs more stack than is tried";
    const Limit stack{RLIMIT_STACK, rlim_t{64} << 10};
    const std::string pid = std::to_string(getpid());
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--csv", "processes"},
                                               {"--csv", "processes", "--binding", "early"},
                                               {"--csv", "modules", pid},
                                               {"--csv", "detail", pid},
                                               {"--csv", "memory", pid}}) {
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(Shown(arguments) + "ulimit -s 64, run " + std::to_string(run));
            const ProgramResult r = RunProgram(CORVANE_PROGRAM, arguments, scratch_, stack);
            EXPECT_EQ(r.signal, 0) << r.err;
            EXPECT_EQ(r.exitCode, 0) << r.err;
            ExpectClearOutcome(r, arguments, false);
        }
    }
    const ProgramResult help = RunProgram(CORVANE_PROGRAM, {"--help"}, scratch_, stack);
    EXPECT_EQ(help.signal, 0);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: corvane", 0), 0u) << help.out;
    const ProgramResult registered = RunProgram(CORVANE_REGSVR, {CORVANE_MODULE}, scratch_, stack);
    EXPECT_EQ(registered.signal, 0);
    EXPECT_EQ(registered.exitCode, 0) << registered.err;
}

}  // namespace
}  // namespace corvane_reliability
