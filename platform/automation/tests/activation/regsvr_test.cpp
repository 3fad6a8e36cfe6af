// regsvr's command line: help, and every kind of bad input refused with a usage message and
// exit status 2, never a crash.
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace activation_test {
namespace {

class Regsvr : public StoreTest {};

TEST_F(Regsvr, HelpGoesToStdoutAndSucceeds) {
    for (const char* flag : {"--help", "-h"}) {
        const ProgramResult r = RunProgram(REGSVR, {flag});
        EXPECT_EQ(r.exitCode, 0) << flag;
        EXPECT_TRUE(r.out.starts_with("Usage: regsvr [-u] [--machine] PATH\n")) << r.out;
        EXPECT_NE(r.out.find("The machine store is " + MachineStoreFile() + ".\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Regsvr, BadCommandLinesAndFilesExitWithStatus2) {
    const std::string text = dir_ / "notes.txt";
    WriteFile(text, std::string(200, 'x') + "\n");
    // Names that repeat in the message with controls a terminal would act on: shown escaped.
    const std::string hostile = dir_ / "notes\x1B[31m\a.txt";
    WriteFile(hostile, std::string(200, 'x') + "\n");
    const std::string hostileShown = dir_ / "notes\\x1B[31m\\x07.txt";
    MakeDir(dir_ / "folder");
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the first line of stderr
    };
    const Case cases[] = {
        {{}, "regsvr: no PATH given"},
        {{"-u"}, "regsvr: no PATH given"},
        {{"-x", MINIMAL_SERVER}, "regsvr: unknown option '-x'"},
        {{"--unregister", MINIMAL_SERVER}, "regsvr: unknown option '--unregister'"},
        {{MINIMAL_SERVER, MINIMAL_SERVER}, "regsvr: too many arguments: only one PATH is taken"},
        {{dir_ / "missing.so"},
         "regsvr: cannot find '" + (dir_ / "missing.so") + "': No such file or directory"},
        {{dir_ / "folder"}, "regsvr: '" + (dir_ / "folder") + "' is not a regular file"},
        {{text}, "regsvr: '" + text + "' is not a module: " + text + ": invalid ELF header"},
        {{NO_ENTRY_MODULE},
         std::string("regsvr: '") + NO_ENTRY_MODULE +
             "' is not a server module: it has no entry DllRegisterServer"},
        {{"-u", MINIMAL_SERVER},
         std::string("regsvr: '") + MINIMAL_SERVER +
             "' is not a server module: it has no entry DllUnregisterServer"},
        {{"--machine"}, "regsvr: no PATH given"},
        {{"--machines", MINIMAL_SERVER}, "regsvr: unknown option '--machines'"},
        {{"-\a\x1B[2J", MINIMAL_SERVER}, "regsvr: unknown option '-\\x07\\x1B[2J'"},
        {{dir_ / "\x1B]0;title\a.so"},
         "regsvr: cannot find '" + (dir_ / "\\x1B]0;title\\x07.so") +
             "': No such file or directory"},
        {{hostile},
         "regsvr: '" + hostileShown + "' is not a module: " + hostileShown +
             ": invalid ELF header"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = RunProgram(REGSVR, c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
        EXPECT_NE(r.err.find("Usage: regsvr [-u] [--machine] PATH"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(access(StoreFile().c_str(), F_OK), -1) << "nothing may be registered";
    EXPECT_EQ(access(MachineStoreFile().c_str(), F_OK), -1) << "nothing may be registered";
}

TEST_F(Regsvr, UnreadableFileExitsWithStatus2) {
    const std::string module = dir_ / "private.so";
    CopyFile(MINIMAL_SERVER, module, 0600);
    // Root reads every file, so the check runs as another user when the tests run as root.
    std::vector<std::string> args;
    std::string program = REGSVR;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "needs setpriv to drop root";
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        program = "/usr/bin/setpriv";
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", REGSVR};
        // The build folder may sit below a folder that the other user cannot enter (a private
        // temporary checkout): then regsvr cannot even start as that user.
        const ProgramResult probe =
            RunProgram(program, {args[0], args[1], args[2], REGSVR, "--help"});
        if (probe.exitCode != 0)
            GTEST_SKIP() << "regsvr cannot run as another user from this build folder";
    }
    args.push_back(module);
    ASSERT_EQ(chmod(module.c_str(), 0200), 0);
    const ProgramResult r = RunProgram(program, args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "regsvr: cannot read '" + module + "': Permission denied");
}

}  // namespace
}  // namespace activation_test
