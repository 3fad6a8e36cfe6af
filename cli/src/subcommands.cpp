#include "subcommands.h"

#include <iterator>

#include <CLI/CLI.hpp>

namespace corvane::cli {

using namespace corvane::client;
using namespace corvane::exporter;

namespace {

// The common options given with a subcommand that writes no table, each refused by name.
void RefuseTableOptions(const CLI::App& app, const std::string& why) {
    for (const OptionDoc* o : docs::kCommonOptions) {
        if (o != &docs::kBinding && app.count(LongName(*o)) > 0)
            throw UsageError(why + ": " + LongName(*o) + " does not apply to it");
    }
}

void DeclareNothing(CLI::App&, Given&) {}

// processes and drivers: the table, no argument.
void FinishTable(const Parsing& p, Command& command) {
    command.detailType = p.self.detailType;
}

void DeclareProcesses(CLI::App& sub, Given& given) {
    sub.add_option(docs::kPid.flags, given.pidLists)->allow_extra_args(false);
    sub.add_option(docs::kName.flags, given.names)->allow_extra_args(false);
}

// detail, memory and modules: the table of one process, which must exist and be open to us.
void DeclarePid(CLI::App& sub, Given& given) {
    sub.add_option("PID", given.pid)->required();
}

void FinishOneProcess(const Parsing& p, Command& command) {
    FinishTable(p, command);
    command.checksProcess = true;
    command.processId = Number(p.given.pid, "PID");
}

void DeclareCall(CLI::App& sub, Given& given) {
    sub.add_option("DETAILTYPE", given.detailType)->required();
    sub.add_option("PID", given.pid);
}

void FinishCall(const Parsing& p, Command& command) {
    command.detailType = Number(p.given.detailType, "DETAILTYPE");
    if (p.sub.count("PID") > 0)
        command.processId = Number(p.given.pid, "PID");
}

void FinishTypeLib(const Parsing& p, Command& command) {
    command.action = Command::Action::TypeLib;
    RefuseTableOptions(p.app, "typelib writes text only");
}

void DeclareHelp(CLI::App& sub, Given& given) {
    sub.add_option("SUBCOMMAND", given.helpTopic);
}

void FinishHelp(const Parsing& p, Command& command) {
    command.action = Command::Action::Help;
    command.helpTopic = p.given.helpTopic;
}

void DeclareMetrics(CLI::App& sub, Given& given) {
    sub.add_flag(docs::kModules.flags, given.modules);
    sub.add_option(docs::kPid.flags, given.pidLists)->allow_extra_args(false);
    sub.add_option(docs::kName.flags, given.names)->allow_extra_args(false);
    sub.add_option(docs::kGroupBy.flags, given.groupBy)
        ->check(CLI::IsMember({"name", "pid"}).description(""));
    sub.add_option(docs::kExposition.flags, given.exposition)
        ->check(CLI::IsMember({"openmetrics", "prometheus"}).description(""));
    sub.add_option(docs::kTextfile.flags, given.textfile);
}

void FinishMetrics(const Parsing& p, Command& command) {
    const Given& given = p.given;
    command.action = Command::Action::Metrics;
    RefuseTableOptions(p.app, "metrics writes metrics, not a table");
    command.modules = given.modules;
    if (!given.groupBy.empty())
        command.groupBy = *ParseGroupBy(given.groupBy);
    if (p.sub.count(LongName(docs::kTextfile)) > 0) {
        if (given.textfile.empty())
            throw UsageError("--textfile takes a folder, not ''");
        if (given.exposition == "openmetrics")
            throw UsageError(
                "--textfile writes the Prometheus text format, the one that node_exporter's "
                "textfile collector reads: --exposition openmetrics does not apply to it");
        command.textfile = given.textfile;
        command.exposition = Exposition::PrometheusText;
    } else if (given.exposition == "prometheus") {
        command.exposition = Exposition::PrometheusText;
    }
}

constexpr const OptionDoc* kProcessOptions[] = {&docs::kPid, &docs::kName};
constexpr const OptionDoc* kMetricsOptions[] = {&docs::kGroupBy,    &docs::kModules,
                                                &docs::kPid,        &docs::kName,
                                                &docs::kExposition, &docs::kTextfile};

constexpr const char* kEveryTable = "The options of every table: 'corvane --help'.";
constexpr const char* kOnlyBinding = "Of the common options only --binding applies.";

const Subcommand kSubcommands[] = {
    {"processes", "", "every running process: id and name", 0, kProcessOptions, "", "", kEveryTable,
     DeclareProcesses, FinishTable},
    {"detail",
     "PID",
     "one process: handle, name, path, CPU times, executable image",
     1,
     {},
     "",
     "",
     kEveryTable,
     DeclarePid,
     FinishOneProcess},
    {"memory",
     "PID",
     "one process: page faults, working set, pool and page-file counters",
     2,
     {},
     "",
     "",
     kEveryTable,
     DeclarePid,
     FinishOneProcess},
    {"modules",
     "PID",
     "one process: every loaded image",
     4,
     {},
     "",
     "",
     kEveryTable,
     DeclarePid,
     FinishOneProcess},
    {"drivers",
     "",
     "the kernel and its loaded modules",
     3,
     {},
     "",
     "",
     kEveryTable,
     DeclareNothing,
     FinishTable},
    {"call",
     "DETAILTYPE [PID]",
     "the library's answer to any detail type and process id, as it is",
     -1,
     {},
     "",
     docs::kDetailTypes,
     kEveryTable,
     DeclareCall,
     FinishCall},
    {"typelib",
     "",
     "the library's type library, read through ITypeLib and ITypeInfo",
     -1,
     {},
     "",
     "",
     "It writes text only; its one option is --binding.",
     DeclareNothing,
     FinishTypeLib},
    {"metrics", "",
     "the working set, page-file usage, CPU times and page faults of the processes, summed by "
     "name (and with --modules which of them map a deleted file), once, as OpenMetrics text "
     "for Prometheus; corvane-exporter serves the same over HTTP",
     -1, kMetricsOptions, "", docs::kMetricSeries, kOnlyBinding, DeclareMetrics, FinishMetrics},
    {"help",
     "[SUBCOMMAND]",
     "this help, or the help of one subcommand",
     -1,
     {},
     "",
     "",
     "",
     DeclareHelp,
     FinishHelp},
};

}  // namespace

std::span<const Subcommand> Subcommands() {
    return kSubcommands;
}

const Subcommand* FindSubcommand(std::string_view name) {
    for (const Subcommand& s : kSubcommands) {
        if (name == s.name)
            return &s;
    }
    return nullptr;
}

LONG Number(const std::string& text, const char* what) {
    std::optional<LONG> value = ParseLong(text);
    if (!value) {
        throw UsageError(std::string(what) + " must be a whole number from -2147483648 to " +
                         "2147483647, not '" + text + "'");
    }
    return *value;
}

}  // namespace corvane::cli
