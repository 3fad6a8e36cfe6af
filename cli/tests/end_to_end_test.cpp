// The real corvane against the real Corvane.so, registered into a store of its own in a fresh
// temporary folder: exit codes, error lines, both bindings, the output forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "program_runner.h"

namespace corvane::cli::testing {
namespace {

const std::string kText2000 =
    "You must send one of the 5 enumerated DetailType: DetailsProcesses, DetailsProcessEx, "
    "DetailMemory, DetailDriver, or DetailModules";
const std::string kText2080 = "You must send a valid (non-zero) ProcessID to this function.";
const std::string kText2090 = "Could not get the Process handle via the OpenProcess API call.";

// An idle process whose tables do not change while the tests read them.
class IdleChild {
  public:
    IdleChild() {
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
        if (posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, environ) != 0)
            pid_ = 0;
        // Wait until it runs the program, not the copy of the test that was forked.
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid_));
            char target[256] = {};
            ssize_t n = readlink(path, target, sizeof target - 1);
            if (n > 0 && std::string(target).find("sleep") != std::string::npos)
                break;
            usleep(2000);
        }
    }
    IdleChild(const IdleChild&) = delete;
    IdleChild& operator=(const IdleChild&) = delete;
    ~IdleChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string pid() const { return std::to_string(pid_); }

  private:
    pid_t pid_ = 0;
};

class EndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        env_ = {{"AUTOMATION_REGISTRY", folder_->path() + "/registry"},
                {"HOME", folder_->path()},
                {"XDG_DATA_HOME", folder_->path() + "/data"},
                {"LC_ALL", "C.UTF-8"}};
        ProgramResult reg = RunProgram(REGSVR_PROGRAM, {CORVANE_MODULE}, env_, folder_->path());
        ASSERT_EQ(reg.exitCode, 0) << reg.out << reg.err;
        child_ = new IdleChild();
    }
    static void TearDownTestSuite() {
        delete child_;
        delete folder_;
    }

    static ProgramResult Corvane(const std::vector<std::string>& args) {
        return RunProgram(CORVANE_PROGRAM, args, env_, folder_->path());
    }
    static ProgramResult Corvane(const std::vector<std::string>& args, const char* binding) {
        std::vector<std::string> all = {"--binding", binding};
        all.insert(all.end(), args.begin(), args.end());
        return Corvane(all);
    }

    static TempFolder* folder_;
    static std::map<std::string, std::string> env_;
    static IdleChild* child_;
};

TempFolder* EndToEnd::folder_ = nullptr;
std::map<std::string, std::string> EndToEnd::env_;
IdleChild* EndToEnd::child_ = nullptr;

std::string Joined(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args)
        line += a + " ";
    return line;
}

TEST_F(EndToEnd, ExitCodes) {
    const std::string pid = child_->pid();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"processes"}, 0},
        {{"drivers"}, 0},
        {{"detail", pid}, 0},
        {{"detail", "0"}, 0},  // the id-0 table is not a refusal
        {{"memory", pid}, 0},
        {{"modules", pid}, 0},
        {{"call", "0"}, 0},
        {{"call", "2", pid}, 0},
        {{"typelib"}, 0},
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"call", "5"}, 1},
        {{"call", "-1"}, 1},
        {{"call", "-2147483648", pid}, 1},
        {{"memory", "0"}, 1},
        {{"modules", "0"}, 1},
        {{"memory", "2147483647"}, 1},
        {{"modules", "-5"}, 1},
        {{}, 2},
        {{"list"}, 2},
        {{"memory"}, 2},
        {{"memory", "ten"}, 2},
        {{"memory", "4294967296"}, 2},
        {{"memory", "1", "2"}, 2},
        {{"--csv", "--json", "processes"}, 2},
        {{"--binding", "middle", "processes"}, 2},
    };
    for (const Case& c : cases) {
        ProgramResult r = Corvane(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << Joined(c.args) << "\n" << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(r.err, "") << Joined(c.args);
            EXPECT_FALSE(r.out.empty()) << Joined(c.args);
        } else {
            EXPECT_EQ(r.out, "") << Joined(c.args);
            EXPECT_FALSE(r.err.empty()) << Joined(c.args);
        }
    }
}

TEST_F(EndToEnd, AFailedCallIsOneLineThatBothBindingsWriteAlike) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"call", "5"},
         "corvane: error -2147219504 (0x800407D0) in Corvane.OLEPerformance:Processes: " +
             kText2000},
        {{"call", "-1", "1"},
         "corvane: error -2147219504 (0x800407D0) in Corvane.OLEPerformance:Processes: " +
             kText2000},
        {{"memory", "0"},
         "corvane: error -2147219424 (0x80040820) in Corvane.OLEPerformance:FillMemory: " +
             kText2080},
        {{"modules", "0"},
         "corvane: error -2147219424 (0x80040820) in Corvane.OLEPerformance:FillModules: " +
             kText2080},
        {{"memory", "2147483647"},
         "corvane: error -2147219414 (0x8004082A) in Corvane.OLEPerformance:FillMemory: " +
             kText2090},
        {{"modules", "2147483647"},
         "corvane: error -2147219414 (0x8004082A) in Corvane.OLEPerformance:FillModules: " +
             kText2090},
    };
    for (const Case& c : cases) {
        for (const char* binding : {"late", "early"}) {
            ProgramResult r = Corvane(c.args, binding);
            EXPECT_EQ(r.exitCode, 1) << Joined(c.args) << binding;
            EXPECT_EQ(r.err, c.line + "\n") << Joined(c.args) << binding;
        }
    }
}

// "corvane: error <negative decimal> (0x<8 upper-case hex digits>) in <source>: <text>\n",
// one line, the decimal and the hexadecimal naming the same number.
bool IsErrorLine(const std::string& text) {
    const std::string head = "corvane: error ";
    if (text.rfind(head, 0) != 0 || text.back() != '\n' || text.find('\n') != text.size() - 1) {
        return false;
    }
    std::istringstream in(text.substr(head.size()));
    long long number = 0;
    std::string hex;
    std::string word;
    in >> number >> hex >> word;
    if (number >= 0 || word != "in" || hex.size() != 12 || hex.rfind("(0x", 0) != 0 ||
        hex.back() != ')') {
        return false;
    }
    const std::string digits = hex.substr(3, 8);
    if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return false;
    if (std::stoull(digits, nullptr, 16) != static_cast<std::uint32_t>(number))
        return false;
    std::string rest;
    std::getline(in, rest);
    std::size_t colon = rest.find(": ");
    return colon != std::string::npos && colon > 1 && colon + 2 < rest.size();
}

TEST_F(EndToEnd, ActivationFailureGoesThroughTheErrorLine) {
    TempFolder empty;
    std::map<std::string, std::string> env = env_;
    env["AUTOMATION_REGISTRY"] = empty.path() + "/registry";
    for (const char* binding : {"late", "early"}) {
        ProgramResult r =
            RunProgram(CORVANE_PROGRAM, {"--binding", binding, "processes"}, env, empty.path());
        EXPECT_EQ(r.exitCode, 1) << binding;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(IsErrorLine(r.err)) << r.err;
        EXPECT_NE(r.err.find("Corvane.OLEPerformance"), std::string::npos) << r.err;
    }
}

TEST_F(EndToEnd, EarlyAndLateWriteTheSameTables) {
    const std::string pid = child_->pid();
    const std::vector<std::vector<std::string>> commands = {
        {"drivers"},      {"detail", pid}, {"detail", "0"},    {"memory", pid},
        {"modules", pid}, {"typelib"},     {"call", "1", pid},
    };
    const std::vector<std::vector<std::string>> forms = {
        {}, {"--raw"}, {"--csv"}, {"--csv", "--raw"}, {"--json"}, {"--json", "--formatted"},
    };
    for (const auto& command : commands) {
        for (const auto& form : forms) {
            std::vector<std::string> args = form;
            args.insert(args.end(), command.begin(), command.end());
            ProgramResult late = Corvane(args, "late");
            ProgramResult early = Corvane(args, "early");
            ASSERT_EQ(late.exitCode, 0) << Joined(args) << late.err;
            ASSERT_EQ(early.exitCode, 0) << Joined(args) << early.err;
            EXPECT_EQ(late.out, early.out) << Joined(args);
        }
    }
}

// Rows of a JSON process list, as text, for comparing two lists taken at different moments.
std::set<std::string> ProcessRows(const std::string& json) {
    std::set<std::string> rows;
    const nlohmann::json doc = nlohmann::json::parse(json);
    for (const auto& row : doc["rows"])
        rows.insert(row.dump());
    return rows;
}

TEST_F(EndToEnd, EarlyAndLateListTheSameProcesses) {
    // The list changes while it is taken (every run lists itself), so a process seen by both
    // late runs must be in the early run taken between them.
    ProgramResult before = Corvane({"--json", "processes"}, "late");
    ProgramResult early = Corvane({"--json", "processes"}, "early");
    ProgramResult after = Corvane({"--json", "processes"}, "late");
    ASSERT_EQ(early.exitCode, 0) << early.err;
    std::set<std::string> a = ProcessRows(before.out);
    std::set<std::string> b = ProcessRows(after.out);
    std::set<std::string> e = ProcessRows(early.out);
    std::size_t stable = 0;
    for (const std::string& row : a) {
        if (!b.count(row))
            continue;
        ++stable;
        EXPECT_TRUE(e.count(row)) << row;
    }
    EXPECT_GT(stable, 2u);
    EXPECT_EQ(nlohmann::json::parse(early.out)["columns"],
              nlohmann::json::parse(before.out)["columns"]);
}

TEST_F(EndToEnd, JsonCarriesNumbersAsNumbers) {
    const std::string pid = child_->pid();
    nlohmann::json list = nlohmann::json::parse(Corvane({"processes", "--json"}).out);
    ASSERT_EQ(list["columns"].size(), 2u);
    EXPECT_EQ(list["columns"][0]["caption"], "Process ID");
    EXPECT_DOUBLE_EQ(list["columns"][0]["width"].get<double>(), 0.15);
    EXPECT_EQ(list["columns"][1]["caption"], "Process Name");
    bool found = false;
    for (const auto& row : list["rows"]) {
        ASSERT_TRUE(row[0].is_number_integer()) << row;
        ASSERT_TRUE(row[1].is_string()) << row;
        if (std::to_string(row[0].get<long long>()) == pid) {
            found = true;
            EXPECT_EQ(row[1], "sleep");
        }
    }
    EXPECT_TRUE(found) << "the idle child " << pid << " is not listed";

    nlohmann::json raw = nlohmann::json::parse(Corvane({"memory", pid, "--json"}).out);
    nlohmann::json text =
        nlohmann::json::parse(Corvane({"memory", pid, "--json", "--formatted"}).out);
    ASSERT_EQ(raw["rows"].size(), 9u);
    EXPECT_EQ(raw["rows"][0][0], "Page Fault Count");
    EXPECT_TRUE(raw["rows"][0][1].is_number_integer());
    EXPECT_TRUE(text["rows"][0][1].is_number_integer());
    for (int r = 1; r < 9; ++r) {
        EXPECT_TRUE(raw["rows"][r][1].is_number_integer()) << raw["rows"][r];
        ASSERT_TRUE(text["rows"][r][1].is_string()) << text["rows"][r];
        const std::string kb = text["rows"][r][1];
        EXPECT_EQ(kb.substr(kb.size() - 4), "  KB") << kb;
    }
    EXPECT_GT(raw["rows"][1][1].get<long long>(), 0);  // a working set

    // Load addresses of a 64-bit process do not fit 32 bits: they arrive whole.
    nlohmann::json modules = nlohmann::json::parse(Corvane({"modules", pid, "--json"}).out);
    ASSERT_EQ(modules["columns"].size(), 6u);
    ASSERT_GE(modules["rows"].size(), 2u);
    bool sleepFirst = modules["rows"][0][1] == "sleep";
    EXPECT_TRUE(sleepFirst) << modules["rows"][0];
    for (const auto& row : modules["rows"]) {
        ASSERT_TRUE(row[2].is_number_integer()) << row;
        EXPECT_GT(row[2].get<long long>(), 0xFFFFFFFFLL) << row;
    }
}

TEST_F(EndToEnd, TextAndCsvShowTheCaptions) {
    const std::string pid = child_->pid();
    ProgramResult text = Corvane({"memory", pid});
    std::istringstream lines(text.out);
    std::string header;
    std::string rule;
    std::getline(lines, header);
    std::getline(lines, rule);
    EXPECT_EQ(header.rfind("Memory Counter", 0), 0u) << header;
    EXPECT_NE(header.find("Value"), std::string::npos);
    EXPECT_EQ(rule.find_first_not_of("- "), std::string::npos) << rule;
    EXPECT_NE(text.out.find("Peak Pagefile Usage"), std::string::npos);
    EXPECT_NE(text.out.find("  KB"), std::string::npos);

    ProgramResult csv = Corvane({"detail", pid, "--csv"});
    EXPECT_EQ(csv.out.rfind("Item,Details\nProcess ID," + pid + "\n", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find("\nProcess Name,sleep\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("  ms\n"), std::string::npos) << csv.out;
}

TEST_F(EndToEnd, TypeLibListsTheSurface) {
    ProgramResult r = Corvane({"typelib"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* expected : {"library Corvane",
                                 "version: 11.0",
                                 "lcid: 0x0409",
                                 "helpstring: \"Use PSAPI functions to emulate ToolHelp32\"",
                                 "{6BD5609C-6DA2-43ED-BA2D-BFE18037799C}",
                                 "ObjectData",
                                 "_OLEPerformance",
                                 "OLEPerformance",
                                 "DetailType",
                                 "0x60030000",
                                 "Processes",
                                 "xlngProcessID",
                                 "xlngDetailType",
                                 "xblnFormatted",
                                 "0x60030004",
                                 "Item",
                                 "0x68030003",
                                 "DataArray",
                                 "propget",
                                 "DetailsProcesses = 0",
                                 "DetailsProcessEx = 1",
                                 "DetailMemory = 2",
                                 "DetailDriver = 3",
                                 "DetailModules = 4",
                                 "dual",
                                 "hidden",
                                 "cancreate"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    }
}

}  // namespace
}  // namespace corvane::cli::testing
