// The help texts of corvane, and the names and descriptions of its options, which the parser
// registers by these same names; the subcommands are in subcommands.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <automation/types.h>

namespace corvane::cli {

struct OptionDoc {
    const char* flags;  // as the parser takes them: "-o,--columns"
    const char* value;  // the value's name in the help ("KEY,..."), or "" for a flag
    const char* help;
};

// The long name of an option ("--columns" of "-o,--columns"), as the parser knows it.
inline std::string LongName(const OptionDoc& option) {
    const std::string flags = option.flags;
    return flags.substr(flags.find("--"));
}

namespace docs {

inline constexpr OptionDoc kJson{
    "--json", "",
    R"(one JSON document, an object per row: {"schema":1,"table":NAME,"rows":[{KEY:VALUE,...}]})"};
inline constexpr OptionDoc kCsv{
    "--csv", "", "comma-separated values: a header row of the keys, CR LF line ends (RFC 4180)"};
inline constexpr OptionDoc kRaw{"--raw", "",
                                "values as the library keeps them: sizes in bytes, times in ms, "
                                "ids and counts as numbers (the default for --json and --csv)"};
inline constexpr OptionDoc kFormatted{
    "--formatted", "",
    "the library's display text: sizes as \"1,764  KB\", times as \"20  ms\" (the default for "
    "the text table)"};
inline constexpr OptionDoc kCaptions{
    "--captions", "", "the library's captions (\"Process ID\") in place of the keys (\"pid\")"};
inline constexpr OptionDoc kNoHeaders{"--no-headers", "",
                                      "no header line (the text table and --csv)"};
inline constexpr OptionDoc kColumns{"-o,--columns", "KEY,...", "only these fields, in this order"};
inline constexpr OptionDoc kSort{"--sort", "[-]KEY,...",
                                 "sort the rows by these fields, in turn; -KEY sorts descending"};
inline constexpr OptionDoc kBinding{
    "--binding", "late|early",
    "late: through IDispatch (the default); early: through the interfaces' vtables"};
inline constexpr OptionDoc kHelp{"-h,--help", "",
                                 "this help; 'corvane help SUBCOMMAND' for one subcommand"};
inline constexpr OptionDoc kVersion{"--version", "", "the version (given alone)"};
inline constexpr OptionDoc kPid{"--pid", "PID,...", "only these process ids (repeatable)"};
inline constexpr OptionDoc kName{
    "--name", "PATTERN",
    "only processes whose whole name matches this shell pattern, such as 'ssh*' (repeatable; "
    "with --pid, a row must match both)"};

inline constexpr OptionDoc kGroupBy{
    "--group-by", "name|pid",
    "name: the processes summed by name, one series a name (the default, bounded); pid: one "
    "series a process"};
inline constexpr OptionDoc kModules{
    "--modules", "",
    "also read each process's modules: corvane_group_deleted_module_processes, or with "
    "--group-by pid corvane_module_info, one series a module of each process (off by "
    "default)"};
inline constexpr OptionDoc kExposition{
    "--exposition", "FORMAT",
    "openmetrics: OpenMetrics 1.0.0 (the default on standard output); prometheus: the "
    "Prometheus text format 0.0.4, which node_exporter's textfile collector and promtool "
    "check metrics read"};
inline constexpr OptionDoc kTextfile{
    "--textfile", "DIR",
    "write DIR/corvane.prom atomically (a temporary file, then a rename) for node_exporter's "
    "textfile collector, in the Prometheus text format, instead of standard output; DIR and "
    "every folder above it must be yours or root's and writable by no one else"};
inline constexpr const OptionDoc* kCommonOptions[] = {
    &kJson,    &kCsv,  &kRaw,     &kFormatted, &kCaptions, &kNoHeaders,
    &kColumns, &kSort, &kBinding, &kHelp,      &kVersion,
};

inline constexpr const char* kDetailTypes =
    "DETAILTYPE for 'call': 0 DetailsProcesses, 1 DetailsProcessEx, 2 DetailMemory, 3 "
    "DetailDriver, 4 DetailModules; any other 32-bit number is passed on as it is, and the "
    "library refuses it. PID defaults to 0.";

inline constexpr const char* kMetricSeries =
    "Series, by name (each labelled group, the process name): corvane_group_processes, "
    "corvane_group_working_set_bytes, corvane_group_pagefile_bytes, "
    "corvane_group_cpu_seconds_total{mode=user|system} and corvane_group_page_faults_total; "
    "with --modules corvane_group_deleted_module_processes. With --group-by pid, each labelled "
    "pid and name: corvane_process_working_set_bytes, corvane_process_pagefile_bytes, "
    "corvane_process_cpu_seconds_total{mode=user|system} and "
    "corvane_process_page_faults_total; with --modules corvane_module_info{pid,name,path,"
    "deleted} 1 (the path without the suffix that the kernel gives a removed file). Always "
    "corvane_build_info{version}, corvane_scrape_duration_seconds and "
    "corvane_scrape_errors_total{reason=ended|access_denied|other}.";

}  // namespace docs

// corvane --help and corvane help.
std::string MainHelp();

// corvane help SUBCOMMAND and corvane SUBCOMMAND --help; nothing for an unknown name.
std::optional<std::string> SubcommandHelp(std::string_view name);

// The short usage that follows a usage error.
std::string ShortUsage();

}  // namespace corvane::cli
