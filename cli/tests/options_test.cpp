// The command line: what each form asks for, and which forms are usage errors (exit 2).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "options.h"

namespace corvane::cli {
namespace {

Parsed ParseArgs(std::initializer_list<const char*> args) {
    std::vector<const char*> argv = {"corvane"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(Options, EachSubcommandAsksForItsDetailTypeAndProcess) {
    struct Case {
        std::initializer_list<const char*> args;
        LONG detailType;
        LONG processId;
        Command::Action action;
    } cases[] = {
        {{"processes"}, 0, 0, Command::Action::Table},
        {{"detail", "42"}, 1, 42, Command::Action::Table},
        {{"memory", "1"}, 2, 1, Command::Action::Table},
        {{"drivers"}, 3, 0, Command::Action::Table},
        {{"modules", "+77"}, 4, 77, Command::Action::Table},
        {{"memory", "0"}, 2, 0, Command::Action::Table},
        {{"detail", "2147483647"}, 1, 2147483647, Command::Action::Table},
        {{"detail", "-2147483648"}, 1, -2147483647 - 1, Command::Action::Table},
        {{"call", "5"}, 5, 0, Command::Action::Table},
        {{"call", "-1", "9"}, -1, 9, Command::Action::Table},
        {{"call", "2147483647", "-7"}, 2147483647, -7, Command::Action::Table},
        {{"typelib"}, 0, 0, Command::Action::TypeLib},
    };
    for (const Case& c : cases) {
        Parsed p = ParseArgs(c.args);
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        ASSERT_TRUE(p.command) << line << p.err;
        EXPECT_EQ(p.command->detailType, c.detailType) << line;
        EXPECT_EQ(p.command->processId, c.processId) << line;
        EXPECT_EQ(p.command->action, c.action) << line;
        EXPECT_EQ(p.exitCode, 0);
        EXPECT_EQ(p.err, "");
    }
}

TEST(Options, BindingFormatAndFormattedFlag) {
    struct Case {
        std::initializer_list<const char*> args;
        Binding binding;
        Format format;
        bool formatted;
    } cases[] = {
        {{"processes"}, Binding::Late, Format::Text, true},
        {{"--csv", "processes"}, Binding::Late, Format::Csv, true},
        {{"processes", "--json"}, Binding::Late, Format::Json, false},
        {{"--json", "--formatted", "processes"}, Binding::Late, Format::Json, true},
        {{"--raw", "drivers"}, Binding::Late, Format::Text, false},
        {{"drivers", "--csv", "--raw"}, Binding::Late, Format::Csv, false},
        {{"--binding", "early", "processes"}, Binding::Early, Format::Text, true},
        {{"modules", "1", "--binding=late"}, Binding::Late, Format::Text, true},
        {{"memory", "1", "--binding", "early", "--json"}, Binding::Early, Format::Json, false},
    };
    for (const Case& c : cases) {
        Parsed p = ParseArgs(c.args);
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        ASSERT_TRUE(p.command) << line << p.err;
        EXPECT_EQ(p.command->binding, c.binding) << line;
        EXPECT_EQ(p.command->format, c.format) << line;
        EXPECT_EQ(p.command->Formatted(), c.formatted) << line;
    }
}

TEST(Options, UsageErrorsExitWithTwoAndSayWhy) {
    struct Case {
        std::initializer_list<const char*> args;
        const char* says;
    } cases[] = {
        {{}, "subcommand"},
        {{"frobnicate"}, "frobnicate"},
        {{"processes", "extra"}, "extra"},
        {{"--bogus", "processes"}, "--bogus"},
        {{"detail"}, "PID"},
        {{"memory"}, "PID"},
        {{"modules"}, "PID"},
        {{"memory", "1", "2"}, "2"},
        {{"detail", "abc"}, "PID must be a whole number from -2147483648 to 2147483647, not 'abc'"},
        {{"detail", "12abc"}, "not '12abc'"},
        {{"detail", ""}, "not ''"},
        {{"detail", "1.5"}, "not '1.5'"},
        {{"detail", "0x10"}, "not '0x10'"},
        {{"detail", " 7"}, "not ' 7'"},
        {{"detail", "++7"}, "not '++7'"},
        {{"detail", "+-7"}, "not '+-7'"},
        {{"detail", "-"}, "not '-'"},
        {{"memory", "2147483648"}, "not '2147483648'"},
        {{"memory", "4294967296"}, "not '4294967296'"},
        {{"memory", "-2147483649"}, "not '-2147483649'"},
        {{"call"}, "DETAILTYPE"},
        {{"call", "x"}, "DETAILTYPE must be a whole number"},
        {{"call", "99999999999"}, "DETAILTYPE must be a whole number"},
        {{"call", "1", "pid"}, "PID must be a whole number"},
        {{"call", "1", "2", "3"}, "3"},
        {{"--csv", "--json", "processes"}, "excludes"},
        {{"--raw", "--formatted", "processes"}, "excludes"},
        {{"--binding", "sideways", "processes"}, "sideways"},
        {{"--binding"}, "--binding"},
        {{"processes", "drivers"}, "drivers"},
    };
    for (const Case& c : cases) {
        Parsed p = ParseArgs(c.args);
        std::string line;
        for (const char* a : c.args)
            line += std::string("[") + a + "] ";
        EXPECT_FALSE(p.command) << line;
        EXPECT_EQ(p.exitCode, 2) << line;
        EXPECT_EQ(p.out, "") << line;
        EXPECT_EQ(p.err.rfind("corvane: ", 0), 0u) << line << p.err;
        EXPECT_NE(p.err.find(c.says), std::string::npos) << line << p.err;
        EXPECT_NE(p.err.find("Usage: corvane"), std::string::npos) << line << p.err;
    }
}

TEST(Options, HelpAndVersionGoToStandardOutputWithExitZero) {
    Parsed help = ParseArgs({"--help"});
    EXPECT_FALSE(help.command);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const char* word :
         {"processes", "detail", "memory", "modules", "drivers", "call", "typelib", "--binding",
          "--csv", "--json", "--raw", "--formatted", "--version", "corvane: error <decimal>"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    Parsed sub = ParseArgs({"memory", "--help"});
    EXPECT_EQ(sub.exitCode, 0);
    EXPECT_NE(sub.out.find("PID"), std::string::npos) << sub.out;

    Parsed version = ParseArgs({"--version"});
    EXPECT_FALSE(version.command);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "corvane 11.0\n");
}

}  // namespace
}  // namespace corvane::cli
