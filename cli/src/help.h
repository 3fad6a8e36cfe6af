// The help texts of corvane, and the names and descriptions of its subcommands and options,
// which options.cpp registers by these same names.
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

struct SubcommandDoc {
    const char* name;
    const char* arguments;  // "PID", "DETAILTYPE [PID]", ""
    const char* summary;
    LONG detailType;  // the table it asks for; -1: none or any
};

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

inline constexpr OptionDoc kModules{
    "--modules", "",
    "also corvane_module_info: one series for each module of each process (off by default, "
    "as it is many series)"};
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
inline constexpr OptionDoc kListen{
    "--listen", "ADDR:PORT",
    "(required) the IPv4 address and port to listen on; :PORT or PORT binds 127.0.0.1; port 0 "
    "takes a free port; the address bound is written to standard error"};
inline constexpr OptionDoc kReadTimeout{
    "--read-timeout", "N",
    "drop a client that has not sent its whole request within N seconds (default 5)"};

inline constexpr const OptionDoc* kCommonOptions[] = {
    &kJson,    &kCsv,  &kRaw,     &kFormatted, &kCaptions, &kNoHeaders,
    &kColumns, &kSort, &kBinding, &kHelp,      &kVersion,
};
inline constexpr const OptionDoc* kProcessOptions[] = {&kPid, &kName};
inline constexpr const OptionDoc* kMetricsOptions[] = {&kModules, &kPid, &kName, &kExposition,
                                                       &kTextfile};
inline constexpr const OptionDoc* kServeOptions[] = {&kListen, &kReadTimeout};

inline constexpr SubcommandDoc kSubcommands[] = {
    {"processes", "", "every running process: id and name", 0},
    {"detail", "PID", "one process: handle, name, path, CPU times, executable image", 1},
    {"memory", "PID", "one process: page faults, working set, pool and page-file counters", 2},
    {"modules", "PID", "one process: every loaded image", 4},
    {"drivers", "", "the kernel and its loaded modules", 3},
    {"call", "DETAILTYPE [PID]", "the library's answer to any detail type and process id, as it is",
     -1},
    {"typelib", "", "the library's type library, read through ITypeLib and ITypeInfo", -1},
    {"metrics", "",
     "the working set, page-file usage, CPU times and page faults of every process (and with "
     "--modules their modules) as OpenMetrics text, for Prometheus",
     -1},
    {"serve", "", "the same over HTTP: GET /metrics, one request at a time, until SIGTERM", -1},
    {"help", "[SUBCOMMAND]", "this help, or the help of one subcommand", -1},
};

}  // namespace docs

// corvane --help and corvane help.
std::string MainHelp();

// corvane help SUBCOMMAND and corvane SUBCOMMAND --help; nothing for an unknown name.
std::optional<std::string> SubcommandHelp(std::string_view name);

// The short usage that follows a usage error.
std::string ShortUsage();

}  // namespace corvane::cli
