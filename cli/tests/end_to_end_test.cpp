// The real corvane against the real Corvane.so, registered into a store of its own in a fresh
// temporary folder: exit codes, error lines, both bindings, the output forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "program_runner.h"
#include "temp_folder.h"

namespace corvane::testing {
namespace {

const std::string kText2000 =
    "You must send one of the 5 enumerated DetailType: DetailsProcesses, DetailsProcessEx, "
    "DetailMemory, DetailDriver, or DetailModules";
const std::string kText2080 = "You must send a valid (non-zero) ProcessID to this function.";
const std::string kText2090 = "Could not get the Process handle via the OpenProcess API call.";

// An idle process whose tables do not change while the tests read them.
class IdleChild {
  public:
    explicit IdleChild(const std::string& program = "/bin/sleep") {
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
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
        ProgramResult reg =
            RunProgram(REGSVR_PROGRAM, {CORVANE_MODULE}, {.env = env_, .scratch = folder_->path()});
        ASSERT_EQ(reg.exitCode, 0) << reg.out << reg.err;
        child_ = new IdleChild();
    }
    static void TearDownTestSuite() {
        delete child_;
        delete folder_;
    }

    static ProgramResult Corvane(const std::vector<std::string>& args) {
        return RunProgram(CORVANE_PROGRAM, args, {.env = env_, .scratch = folder_->path()});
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
        {{"call", "2", "2147483647"}, 1},  // call shows the library's answer as it is
        {{"call", "1", "2147483647"}, 0},
        {{"memory", "2147483647"}, 3},
        {{"modules", "-5"}, 3},
        {{"detail", "2147483647"}, 3},
        {{"help"}, 0},
        {{"help", "modules"}, 0},
        // A selection that matches nothing is a search that found nothing.
        {{"processes", "--pid", "2147483647"}, 1},
        {{"processes", "--name", "no-such-process-*", "--json"}, 1},
        {{"processes", "--pid", "1," + pid}, 0},
        {{"typelib", "--json"}, 2},
        {{"help", "list"}, 2},
        {{"processes", "-o", "rss"}, 2},
        {{}, 2},
        {{"list"}, 2},
        {{"memory"}, 2},
        {{"memory", "ten"}, 2},
        {{"memory", "4294967296"}, 2},
        {{"memory", "1", "2"}, 2},
        {{"--csv", "--json", "processes"}, 2},
        {{"--binding", "middle", "processes"}, 2},
        {{"--", "processes"}, 0},
        {{"--csv", "--", "detail", pid}, 0},
        {{"--", "memory", "2147483647"}, 3},
        {{"--", "frob"}, 2},
        {{"--", "--version"}, 2},
        {{"--version", "extra"}, 2},
        {{"processes", "--version"}, 2},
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

// Whether text holds a control (C0 but the line feed, DEL, C1 in UTF-8) that a terminal would
// act on.
bool HoldsRawControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1)
            return true;
    }
    return false;
}

TEST_F(EndToEnd, AnErrorLineShowsTheControlsOfAnArgumentEscaped) {
    TempFolder scratch;
    const struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string line;  // the first line of standard error
    } cases[] = {
        {{"detail", "\x1B[31m"},
         2,
         "corvane: PID must be a whole number from -2147483648 to 2147483647, not '\\x1B[31m'"},
        {{"\a\x1B[2J"}, 2, "corvane: unknown subcommand '\\x07\\x1B[2J'"},
        {{"processes", "--sort", "\x1B]0;title\a"},
         2,
         "corvane: --sort: the processes table has no key '\\x1B]0;title\\x07'; its keys are "
         "pid, name"},
        {{"help", "\xC2\x9B\xE2\x80\xAE"},
         2,
         "corvane: help: no subcommand is named '\\x9B\\u202E'"},
        {{"metrics", "--textfile", scratch.path() + "/\x1B[31m"},
         1,
         "corvane: cannot open the folder '" + scratch.path() +
             "/\\x1B[31m': No such file or directory"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = Corvane(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.line;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.line);
        EXPECT_FALSE(HoldsRawControl(r.err)) << c.line;
        EXPECT_EQ(r.out, "") << c.line;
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
        {{"call", "2", "2147483647"},
         "corvane: error -2147219414 (0x8004082A) in Corvane.OLEPerformance:FillMemory: " +
             kText2090},
        {{"call", "4", "2147483647"},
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

TEST_F(EndToEnd, AProcessThatCannotBeOpenedIsExitThreeSayingWhy) {
    // A thread of this test: /proc shows it, but it is no process.
    std::promise<pid_t> started;
    std::promise<void> finish;
    std::thread worker([&] {
        started.set_value(gettid());
        finish.get_future().wait();
    });
    const std::string tid = std::to_string(started.get_future().get());
    const std::string thread =
        tid + " is a thread of process " + std::to_string(getpid()) + ", not a process";
    const std::string none = "process 2147483647 does not exist";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"detail", "2147483647"}, "corvane: " + none + "\n"},
        {{"detail", tid}, "corvane: " + thread + "\n"},
        {{"memory", "2147483647"},
         "corvane: error -2147219414 (0x8004082A) in Corvane.OLEPerformance:FillMemory: " +
             kText2090 + "\ncorvane: " + none + "\n"},
        {{"modules", tid},
         "corvane: error -2147219414 (0x8004082A) in Corvane.OLEPerformance:FillModules: " +
             kText2090 + "\ncorvane: " + thread + "\n"},
        {{"modules", "-5", "--json"},
         "corvane: error -2147219414 (0x8004082A) in Corvane.OLEPerformance:FillModules: " +
             kText2090 + "\ncorvane: process -5 does not exist\n"},
    };
    for (const Case& c : cases) {
        for (const char* binding : {"late", "early"}) {
            ProgramResult r = Corvane(c.args, binding);
            EXPECT_EQ(r.exitCode, 3) << Joined(c.args) << binding;
            EXPECT_EQ(r.out, "") << Joined(c.args) << binding;
            EXPECT_EQ(r.err, c.err) << Joined(c.args) << binding;
        }
    }
    finish.set_value();
    worker.join();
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
        ProgramResult r = RunProgram(CORVANE_PROGRAM, {"--binding", binding, "processes"},
                                     {.env = env, .scratch = empty.path()});
        EXPECT_EQ(r.exitCode, 1) << binding;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(IsErrorLine(r.err)) << r.err;
        EXPECT_NE(r.err.find("Corvane.OLEPerformance"), std::string::npos) << r.err;
    }
}

TEST_F(EndToEnd, EarlyAndLateWriteTheSameTables) {
    const std::string pid = child_->pid();
    const std::vector<std::vector<std::string>> commands = {
        {"drivers"},     {"detail", pid},  {"detail", "0"},
        {"memory", pid}, {"modules", pid}, {"call", "1", pid},
    };
    const std::vector<std::vector<std::string>> forms = {
        {},
        {"--raw"},
        {"--csv"},
        {"--csv", "--formatted"},
        {"--json"},
        {"--json", "--formatted"},
        {"--json", "--captions"},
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
    // The type library has one form, text.
    ProgramResult late = Corvane({"typelib"}, "late");
    EXPECT_EQ(late.exitCode, 0) << late.err;
    EXPECT_EQ(late.out, Corvane({"typelib"}, "early").out);
}

// Rows of a JSON process list, as text, for comparing two lists taken at different moments.
std::set<std::string> ProcessRows(const std::string& json) {
    std::set<std::string> rows;
    const nlohmann::json doc = nlohmann::json::parse(json);
    for (const auto& row : doc["rows"])
        rows.insert(row.dump());
    EXPECT_EQ(doc["table"], "processes");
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
}

TEST_F(EndToEnd, JsonHasOneObjectPerRowWithStableKeys) {
    const std::string pid = child_->pid();
    nlohmann::json list = nlohmann::json::parse(Corvane({"processes", "--json"}).out);
    EXPECT_EQ(list["schema"], 1);
    EXPECT_EQ(list["table"], "processes");
    bool found = false;
    for (const auto& row : list["rows"]) {
        ASSERT_EQ(row.size(), 2u) << row;
        ASSERT_TRUE(row["pid"].is_number_integer()) << row;
        ASSERT_TRUE(row["name"].is_string()) << row;
        if (std::to_string(row["pid"].get<long long>()) == pid) {
            found = true;
            EXPECT_EQ(row["name"], "sleep");
        }
    }
    EXPECT_TRUE(found) << "the idle child " << pid << " is not listed";

    // Detail and memory are one object each; raw values are bytes and milliseconds.
    nlohmann::json detail = nlohmann::json::parse(Corvane({"detail", pid, "--json"}).out);
    ASSERT_EQ(detail["rows"].size(), 1u);
    const nlohmann::json& d = detail["rows"][0];
    EXPECT_EQ(d["pid"].get<long long>(), std::stoll(pid));
    EXPECT_GT(d["handle"].get<long long>(), 0);
    EXPECT_EQ(d["name"], "sleep");
    EXPECT_TRUE(d["path"].get<std::string>().find("sleep") != std::string::npos) << d;
    EXPECT_TRUE(d["user_time_ms"].is_number()) << d;
    EXPECT_TRUE(d["kernel_time_ms"].is_number()) << d;
    EXPECT_TRUE(d["image_size"].is_number_integer()) << d;
    for (const char* address : {"base_address", "entry_point"}) {
        const std::string text = d[address];
        EXPECT_EQ(text.size(), 18u) << text;
        EXPECT_EQ(text.rfind("0x", 0), 0u) << text;
        EXPECT_GT(std::stoull(text, nullptr, 16), 0xFFFFFFFFull) << text;
    }

    nlohmann::json raw = nlohmann::json::parse(Corvane({"memory", pid, "--json"}).out);
    nlohmann::json text =
        nlohmann::json::parse(Corvane({"memory", pid, "--json", "--formatted"}).out);
    ASSERT_EQ(raw["rows"].size(), 1u);
    const nlohmann::json& m = raw["rows"][0];
    ASSERT_EQ(m.size(), 9u);
    EXPECT_TRUE(m["page_faults"].is_number_integer());
    EXPECT_TRUE(text["rows"][0]["page_faults"].is_number_integer());
    for (const char* counter :
         {"working_set", "peak_working_set", "paged_pool", "peak_paged_pool", "nonpaged_pool",
          "peak_nonpaged_pool", "pagefile", "peak_pagefile"}) {
        EXPECT_TRUE(m[counter].is_number_integer()) << counter;
        ASSERT_TRUE(text["rows"][0][counter].is_string()) << counter;
        const std::string kb = text["rows"][0][counter];
        EXPECT_EQ(kb.substr(kb.size() - 4), "  KB") << kb;
    }
    EXPECT_GT(m["working_set"].get<long long>(), 0);
    EXPECT_EQ(m["working_set"].get<long long>() % 1024, 0);  // bytes, whole pages

    // Load addresses of a 64-bit process do not fit 32 bits: hexadecimal text, never rounded.
    nlohmann::json modules = nlohmann::json::parse(Corvane({"modules", pid, "--json"}).out);
    ASSERT_GE(modules["rows"].size(), 2u);
    EXPECT_EQ(modules["rows"][0]["name"], "sleep");
    for (const auto& row : modules["rows"]) {
        ASSERT_EQ(row.size(), 6u) << row;
        ASSERT_TRUE(row["base_address"].is_string()) << row;
        EXPECT_EQ(row["handle"], row["base_address"]) << row;
        EXPECT_GT(std::stoull(row["base_address"].get<std::string>(), nullptr, 16), 0xFFFFFFFFull);
        EXPECT_TRUE(row["image_size"].is_number_integer()) << row;
    }
    // Formatted, the library's handle is a double; written as the same text all the same.
    nlohmann::json shown =
        nlohmann::json::parse(Corvane({"modules", pid, "--json", "--formatted"}).out);
    ASSERT_EQ(shown["rows"].size(), modules["rows"].size());
    for (std::size_t i = 0; i < shown["rows"].size(); ++i)
        EXPECT_EQ(shown["rows"][i]["handle"], modules["rows"][i]["handle"]) << shown["rows"][i];
    nlohmann::json drivers = nlohmann::json::parse(Corvane({"drivers", "--json"}).out);
    ASSERT_GE(drivers["rows"].size(), 1u);
    EXPECT_EQ(drivers["rows"][0].size(), 3u);

    // The library's captions, for those who want them.
    nlohmann::json captions =
        nlohmann::json::parse(Corvane({"detail", pid, "--json", "--captions"}).out);
    EXPECT_EQ(captions["rows"][0]["Process Name"], "sleep");
    EXPECT_EQ(captions["rows"][0]["Base Load Address"], d["base_address"]);
}

TEST_F(EndToEnd, AScriptReadsTheFirstNameOfTheList) {
    // The pipeline that a script writes, through a shell and python3.
    const std::string script = "'" + std::string(CORVANE_PROGRAM) +
                               "' processes --json | python3 -c 'import json,sys; "
                               "print(json.load(sys.stdin)[\"rows\"][0][\"name\"])'";
    ProgramResult r =
        RunProgram("/bin/sh", {"-c", script}, {.env = env_, .scratch = folder_->path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
}

TEST_F(EndToEnd, SelectionSortAndColumns) {
    const std::string pid = child_->pid();
    IdleChild second;
    const std::string both = pid + "," + second.pid();

    ProgramResult csv = Corvane({"processes", "--pid", both, "--csv", "--sort=-pid"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::string high =
        std::max(pid, second.pid(), [](auto& a, auto& b) { return std::stol(a) < std::stol(b); });
    const std::string low = high == pid ? second.pid() : pid;
    EXPECT_EQ(csv.out, "pid,name\r\n" + high + ",sleep\r\n" + low + ",sleep\r\n");

    ProgramResult names = Corvane({"processes", "--name", "sle?p", "--pid", both, "-o", "pid",
                                   "--sort", "pid", "--csv", "--no-headers"});
    EXPECT_EQ(names.out, low + "\r\n" + high + "\r\n") << names.err;
    ProgramResult none = Corvane({"processes", "--name", "sleep?", "--pid", both, "--json"});
    // A selection that matches nothing writes nothing, not an empty document.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "") << none.err;

    ProgramResult path = Corvane({"detail", pid, "-o", "path", "--csv", "--no-headers"});
    EXPECT_EQ(path.exitCode, 0) << path.err;
    EXPECT_NE(path.out.find("sleep\r\n"), std::string::npos) << path.out;
    EXPECT_EQ(path.out.find(','), std::string::npos) << path.out;

    ProgramResult sorted = Corvane(
        {"modules", pid, "--sort=-image_size", "-o", "image_size", "--csv", "--no-headers"});
    std::istringstream lines(sorted.out);
    long long previous = -1;
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_EQ(line.back(), '\r');
        const long long size = std::stoll(line);
        if (previous >= 0) {
            EXPECT_LE(size, previous) << sorted.out;
        }
        previous = size;
    }
    EXPECT_GE(count, 2);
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
    ProgramResult bare = Corvane({"memory", pid, "--no-headers"});
    EXPECT_EQ(bare.out.rfind("Page Fault Count", 0), 0u) << bare.out;

    ProgramResult csv = Corvane({"detail", pid, "--csv"});
    EXPECT_EQ(csv.out.rfind("pid,handle,name,path,user_time_ms,kernel_time_ms,base_address,"
                            "image_size,entry_point\r\n" +
                                pid + ",",
                            0),
              0u)
        << csv.out;
    EXPECT_NE(csv.out.find(",sleep,"), std::string::npos) << csv.out;
    ProgramResult captions = Corvane({"detail", pid, "--csv", "--captions", "--formatted"});
    EXPECT_EQ(captions.out.rfind("Process ID,Process Handle,Process Name,Process FileName,", 0), 0u)
        << captions.out;
    EXPECT_NE(captions.out.find("  ms,"), std::string::npos) << captions.out;
}

TEST_F(EndToEnd, TextAlignsWideNamesAndIsNeverCutIntoAFile) {
    // A copy of sleep whose name holds two wide characters (two columns each).
    const std::string wide = "\xE6\xBC\xA2\xE5\xAD\x97-sleep";
    const std::string copy = folder_->path() + "/" + wide;
    {
        std::ifstream in("/bin/sleep", std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    IdleChild named(copy);
    std::map<std::string, std::string> env = env_;
    env["COLUMNS"] = "20";  // not a terminal: no cut all the same
    ProgramResult r = RunProgram(CORVANE_PROGRAM, {"modules", named.pid()},
                                 {.env = env, .scratch = folder_->path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_NE(r.out.find(wide), std::string::npos) << r.out;
    // The base address column starts at the same display column on every row.
    std::istringstream lines(r.out);
    std::size_t column = 0;
    std::size_t longest = 0;
    std::getline(lines, r.err);  // the captions
    std::getline(lines, r.err);  // the rule
    for (std::string line; std::getline(lines, line);) {
        longest = std::max(longest, line.size());
        std::size_t at = line.find(wide);
        if (at != std::string::npos)
            line.replace(at, 6, "WWWW");  // 6 bytes, 4 columns
        const std::size_t address = line.find("  0x", line.find("  ") + 2);
        ASSERT_NE(address, std::string::npos) << line;
        if (column == 0)
            column = address;
        EXPECT_EQ(address, column) << line;
    }
    EXPECT_GT(longest, 60u);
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
}  // namespace corvane::testing
