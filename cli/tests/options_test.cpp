// The command line: what each form asks for, and which forms are usage errors (exit 2).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "options.h"

namespace corvane::cli {

using namespace corvane::client;
using namespace corvane::exporter;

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
        // "--" ends the options: the subcommand follows it, then its arguments, none an option.
        {{"--", "processes"}, 0, 0, Command::Action::Table},
        {{"--", "detail", "-5"}, 1, -5, Command::Action::Table},
        {{"--", "call", "-1", "-9"}, -1, -9, Command::Action::Table},
        {{"--", "typelib"}, 0, 0, Command::Action::TypeLib},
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
        {{"--csv", "processes"}, Binding::Late, Format::Csv, false},
        {{"--csv", "--formatted", "processes"}, Binding::Late, Format::Csv, true},
        {{"processes", "--json"}, Binding::Late, Format::Json, false},
        {{"--json", "--formatted", "processes"}, Binding::Late, Format::Json, true},
        {{"--raw", "drivers"}, Binding::Late, Format::Text, false},
        {{"drivers", "--csv", "--raw"}, Binding::Late, Format::Csv, false},
        {{"--binding", "early", "processes"}, Binding::Early, Format::Text, true},
        {{"modules", "1", "--binding=late"}, Binding::Late, Format::Text, true},
        {{"memory", "1", "--binding", "early", "--json"}, Binding::Early, Format::Json, false},
        {{"--binding", "early", "--", "processes"}, Binding::Early, Format::Text, true},
        {{"--json", "--raw", "--", "drivers"}, Binding::Late, Format::Json, false},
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
        // The selection and key options, and where they do not apply.
        {{"processes", "-o", "nope"},
         "--columns: the processes table has no key 'nope'; its keys are pid, name"},
        {{"modules", "1", "--sort", "pid"},
         "--sort: the modules table has no key 'pid'; its keys are handle, name, base_address, "
         "path, image_size, entry_point"},
        {{"detail", "1", "-o", "name,,path"}, "--columns takes a comma-separated list"},
        {{"processes", "-o", ""}, "--columns takes a comma-separated list, not ''"},
        {{"processes", "--sort", "-"}, "--sort takes KEY, -KEY or +KEY, not '-'"},
        {{"processes", "--sort", "pid,"}, "--sort takes a comma-separated list"},
        {{"processes", "--pid", "1,x"}, "--pid must be a whole number"},
        {{"processes", "--pid", ""}, "--pid takes a comma-separated list"},
        {{"processes", "--pid", "1", "2"}, "2"},
        {{"memory", "1", "--pid", "1"}, "--pid"},  // a processes option only
        {{"drivers", "--name", "x"}, "--name"},
        {{"processes", "--name"}, "--name"},
        {{"typelib", "--json"}, "typelib writes text only: --json does not apply to it"},
        {{"--csv", "typelib"}, "typelib writes text only: --csv does not apply to it"},
        {{"typelib", "-o", "name"}, "typelib writes text only: --columns does not apply to it"},
        {{"typelib", "--raw"}, "typelib writes text only: --raw does not apply to it"},
        {{"typelib", "--no-headers"}, "--no-headers does not apply to it"},
        {{"--json", "--no-headers", "processes"},
         "--no-headers does not apply to --json, which has no header row"},
        {{"help", "nope"}, "help: no subcommand is named 'nope'"},
        {{"help", "detail", "memory"}, "memory"},
        // --version stands alone.
        {{"--version", "extra"}, "--version takes no other argument, not 'extra'"},
        {{"--version", "processes"}, "--version takes no other argument, not 'processes'"},
        {{"memory", "1", "--version"}, "--version takes no other argument, not 'memory'"},
        // After "--" nothing is an option, the subcommand included.
        {{"--", "frob"}, "unknown subcommand 'frob'"},
        {{"--", "--version"}, "unknown subcommand '--version'"},
        {{"--", "--", "processes"}, "unknown subcommand '--'"},
        {{"--"}, "subcommand"},
        {{"--", "processes", "--json"}, "processes takes no arguments, not '--json'"},
        {{"processes", "--", "--json"}, "processes takes no arguments, not '--json'"},
        {{"--json", "--", "metrics", "--modules"}, "metrics takes no arguments, not '--modules'"},
        {{"--", "detail"}, "PID"},
        {{"--", "detail", "--json"}, "PID must be a whole number"},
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

TEST(Options, SelectionAndKeyOptions) {
    Parsed p =
        ParseArgs({"processes", "--pid", "1,22", "--pid=333", "--name", "ssh*", "--name", "bash",
                   "-o", "name,pid", "--sort", "-name,+pid", "--no-headers", "--captions"});
    ASSERT_TRUE(p.command) << p.err;
    const Command& c = *p.command;
    EXPECT_EQ(c.selection.pids, (std::vector<LONG>{1, 22, 333}));
    EXPECT_EQ(c.selection.names, (std::vector<std::string>{"ssh*", "bash"}));
    EXPECT_EQ(c.selection.keys, (std::vector<std::string>{"name", "pid"}));
    ASSERT_EQ(c.selection.order.size(), 2u);
    EXPECT_EQ(c.selection.order[0].key, "name");
    EXPECT_TRUE(c.selection.order[0].descending);
    EXPECT_EQ(c.selection.order[1].key, "pid");
    EXPECT_FALSE(c.selection.order[1].descending);
    EXPECT_FALSE(c.headers);
    EXPECT_TRUE(c.captions);
    EXPECT_FALSE(c.checksProcess);

    // "--sort -KEY" is not taken for short options; -o and --sort repeat.
    Parsed modules = ParseArgs({"--sort", "-image_size", "modules", "7", "--columns=name", "-o",
                                "path", "--sort=base_address"});
    ASSERT_TRUE(modules.command) << modules.err;
    EXPECT_TRUE(modules.command->checksProcess);
    EXPECT_EQ(modules.command->selection.keys, (std::vector<std::string>{"name", "path"}));
    ASSERT_EQ(modules.command->selection.order.size(), 2u);
    EXPECT_TRUE(modules.command->selection.order[0].descending);
    EXPECT_EQ(modules.command->selection.order[1].key, "base_address");

    for (auto args : {std::initializer_list<const char*>{"detail", "5"}, {"memory", "5"}}) {
        Parsed one = ParseArgs(args);
        ASSERT_TRUE(one.command);
        EXPECT_TRUE(one.command->checksProcess);
    }
    Parsed call = ParseArgs({"call", "1", "5", "-o", "path"});
    ASSERT_TRUE(call.command) << call.err;
    EXPECT_FALSE(call.command->checksProcess);  // call shows the library's answer as it is
    EXPECT_EQ(call.command->selection.keys, (std::vector<std::string>{"path"}));
    // A detail type without a layout has no keys to check: the library refuses it anyway.
    EXPECT_TRUE(ParseArgs({"call", "9", "-o", "anything"}).command);
    EXPECT_TRUE(ParseArgs({"typelib", "--binding", "early"}).command);
}

TEST(Options, HelpSubcommandAndHelpFlagsGiveTheSameTexts) {
    const std::string main = ParseArgs({"--help"}).out;
    EXPECT_EQ(ParseArgs({"help"}).out, main);
    EXPECT_EQ(ParseArgs({"-h"}).out, main);
    // One footer: the exit codes and the environment in the main help only.
    EXPECT_NE(main.find("Exit status:"), std::string::npos);
    EXPECT_NE(main.find("AUTOMATION_REGISTRY"), std::string::npos);
    for (const char* sub :
         {"processes", "detail", "memory", "modules", "drivers", "call", "typelib", "help"}) {
        SCOPED_TRACE(sub);
        Parsed byHelp = ParseArgs({"help", sub});
        Parsed byFlag = ParseArgs({sub, "--help"});
        EXPECT_EQ(byHelp.exitCode, 0);
        EXPECT_EQ(byHelp.err, "");
        EXPECT_EQ(byHelp.out, byFlag.out);
        EXPECT_EQ(byHelp.out.rfind(std::string("Usage: corvane ") + sub, 0), 0u) << byHelp.out;
        EXPECT_EQ(byHelp.out.find("Exit status:"), std::string::npos) << byHelp.out;
        EXPECT_NE(main.find(std::string("\n  ") + sub + " "), std::string::npos) << main;
    }
    EXPECT_NE(ParseArgs({"help", "modules"}).out.find("Keys: handle, name, base_address, path"),
              std::string::npos);
    EXPECT_NE(ParseArgs({"help", "processes"}).out.find("--pid PID,..."), std::string::npos);
    // Every option name and its description on one line, the descriptions in one column.
    std::size_t column = 0;
    for (const char* option : {"    --json ", "    --csv ", "    --raw ", "    --formatted ",
                               "    --captions ", "    --no-headers ", "-o, --columns KEY,... ",
                               "    --sort [-]KEY,... ", "    --binding late|early ", "-h, --help ",
                               "    --version ", "    --pid PID,... ", "    --name PATTERN "}) {
        SCOPED_TRACE(option);
        const std::size_t at = main.find(option);
        ASSERT_NE(at, std::string::npos);
        const std::size_t lineStart = main.rfind('\n', at) + 1;
        const std::size_t text = main.find_first_not_of(' ', at + std::string(option).size());
        ASSERT_NE(main[text], '\n');
        if (column == 0)
            column = text - lineStart;
        EXPECT_EQ(text - lineStart, column);
    }
    // No line is wider than 79 columns.
    std::size_t start = 0;
    while (start < main.size()) {
        const std::size_t end = main.find('\n', start);
        EXPECT_LE(end - start, 79u) << main.substr(start, end - start);
        start = end + 1;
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

TEST(Options, Metrics) {
    Parsed plain = ParseArgs({"metrics"});
    ASSERT_TRUE(plain.command) << plain.err;
    EXPECT_EQ(plain.command->action, Command::Action::Metrics);
    EXPECT_FALSE(plain.command->modules);
    EXPECT_EQ(plain.command->exposition, Exposition::OpenMetrics);
    EXPECT_EQ(plain.command->textfile, "");

    Parsed full = ParseArgs({"--binding", "early", "metrics", "--modules", "--pid", "1,2", "--name",
                             "ssh*", "--exposition", "prometheus"});
    ASSERT_TRUE(full.command) << full.err;
    EXPECT_TRUE(full.command->modules);
    EXPECT_EQ(full.command->binding, Binding::Early);
    EXPECT_EQ(full.command->selection.pids, (std::vector<LONG>{1, 2}));
    EXPECT_EQ(full.command->selection.names, (std::vector<std::string>{"ssh*"}));
    EXPECT_EQ(full.command->exposition, Exposition::PrometheusText);

    // The textfile collector reads the Prometheus text format only.
    Parsed textfile = ParseArgs({"metrics", "--textfile", "/var/lib/node"});
    ASSERT_TRUE(textfile.command) << textfile.err;
    EXPECT_EQ(textfile.command->textfile, "/var/lib/node");
    EXPECT_EQ(textfile.command->exposition, Exposition::PrometheusText);

    EXPECT_EQ(plain.command->groupBy, GroupBy::Name);
    Parsed byPid = ParseArgs({"metrics", "--group-by", "pid"});
    ASSERT_TRUE(byPid.command) << byPid.err;
    EXPECT_EQ(byPid.command->groupBy, GroupBy::Pid);

    struct Case {
        std::initializer_list<const char*> args;
        const char* says;
    } refused[] = {
        {{"metrics", "--json"}, "metrics writes metrics, not a table: --json does not apply"},
        {{"--csv", "metrics"}, "metrics writes metrics, not a table: --csv"},
        {{"metrics", "--group-by", "user"}, "--group-by"},
        {{"metrics", "-o", "pid"}, "--columns does not apply"},
        {{"metrics", "--sort", "pid"}, "--sort does not apply"},
        {{"metrics", "--exposition", "json"}, "--exposition"},
        {{"metrics", "--textfile", ""}, "--textfile takes a folder, not ''"},
        {{"metrics", "--textfile", "/x", "--exposition", "openmetrics"},
         "--exposition openmetrics does not apply to it"},
        {{"metrics", "--listen", ":1"}, "--listen"},
        {{"metrics", "7"}, "7"},
        // The server is corvane-exporter now.
        {{"serve", "--listen", ":1"}, "unknown subcommand 'serve'"},
        {{"metrics", "--pid", "x"}, "--pid must be a whole number"},
    };
    for (const Case& c : refused) {
        Parsed p = ParseArgs(c.args);
        std::string line;
        for (const char* a : c.args)
            line += std::string("[") + a + "] ";
        EXPECT_FALSE(p.command) << line;
        EXPECT_EQ(p.exitCode, 2) << line;
        EXPECT_NE(p.err.find(c.says), std::string::npos) << line << p.err;
    }

    const std::string help = ParseArgs({"help", "metrics"}).out;
    for (const char* named :
         {"corvane_group_working_set_bytes", "corvane_process_working_set_bytes", "--modules",
          "--group-by name|pid", "corvane-exporter"}) {
        EXPECT_NE(help.find(named), std::string::npos) << named << "\n" << help;
    }
}

}  // namespace
}  // namespace corvane::cli
