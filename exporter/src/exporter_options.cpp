#include "exporter_options.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include <CLI/CLI.hpp>

#include <text/shown.h>

namespace corvane::exporter {

namespace {

constexpr const char* kProgram = "corvane-exporter";

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A flag's value that breaks its rule: "RULE, not 'VALUE'".
[[noreturn]] void Refuse(const std::string& rule, const std::string& given) {
    throw UsageError(rule + ", not '" + given + "'");
}

// A command line that makes no command: exit code 2 and the line that says why.
void Refused(ExporterCommand& command, const std::string& why) {
    command.exitCode = 2;
    command.err = std::string(kProgram) + ": " + text::ShownInMessage(why) +
                  "\nRun 'corvane-exporter --help' for its flags.\n";
}

// A whole decimal number from `low` to `high`.
std::optional<long> Whole(const std::string& text, long low, long high) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return std::nullopt;
    return value;
}

// "--pid 1,2 --pid 3": every id, each a process id from 1 to 2147483647.
std::vector<LONG> Pids(const std::vector<std::string>& lists) {
    std::vector<LONG> pids;
    for (const std::string& list : lists) {
        std::size_t at = 0;
        while (true) {
            const std::size_t comma = list.find(',', at);
            const std::string item = list.substr(at, comma - at);
            const std::optional<long> pid = Whole(item, 1, 0x7FFFFFFF);
            if (!pid)
                Refuse("--pid takes process ids from 1 to 2147483647, comma-separated", item);
            pids.push_back(static_cast<LONG>(*pid));
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
    }
    return pids;
}

}  // namespace

ExporterCommand ParseExporterCommand(int argc, const char* const* argv) {
    ExporterCommand command;
    CLI::App app(
        "Serves the processes of this machine as Prometheus metrics: their working "
        "set, page-file usage, CPU time and page faults, grouped by name (and with "
        "--collector.modules which of them map a deleted file), until SIGTERM.",
        kProgram);
    std::string listen = kDefaultListenAddress;
    std::string telemetryPath = "/metrics";
    std::string readTimeout = "5";
    std::string groupBy = "name";
    bool modules = false;
    std::vector<std::string> pidLists;
    std::vector<std::string> names;
    app.add_option("--web.listen-address", listen,
                   "HOST:PORT to listen on: an IPv4 address, [IPv6], localhost, or :PORT for "
                   "every interface; port 0 takes a free one (default " +
                       std::string(kDefaultListenAddress) + ")");
    app.add_option("--web.telemetry-path", telemetryPath,
                   "the path of the metrics (default /metrics); / is a page that links it");
    app.add_option("--web.read-timeout", readTimeout,
                   "seconds that a client has for its whole request, from its connection "
                   "(default 5; 408 after)");
    app.add_flag("--collector.modules", modules,
                 "also read each process's modules: corvane_group_deleted_module_processes, or "
                 "with --group-by pid corvane_module_info (off by default: it costs a module "
                 "list a process)");
    app.add_option("--group-by", groupBy,
                   "name: one series a process name (the default, bounded); pid: one a process");
    app.add_option("--pid", pidLists, "only these process ids (PID,..., repeatable)")
        ->allow_extra_args(false);
    app.add_option("--name", names,
                   "only processes whose whole name matches this shell pattern (repeatable)")
        ->allow_extra_args(false);
    app.set_version_flag("--version", std::string(kProgram) + ", version " + Version());
    try {
        app.parse(argc, argv);
        ExporterOptions options;
        const std::optional<ListenAddress> address = ParseListenAddress(listen);
        if (!address)
            Refuse(
                "--web.listen-address takes HOST:PORT (an IPv4 address, [IPv6], localhost or "
                "nothing for every interface; a port from 0 to 65535)",
                listen);
        options.address = *address;
        if (!IsTelemetryPath(telemetryPath))
            Refuse(
                "--web.telemetry-path takes a path such as /metrics (a '/' and more, no '?', '#', "
                "space or control character)",
                telemetryPath);
        options.endpoint.telemetryPath = telemetryPath;
        options.endpoint.version = Version();
        const std::optional<long> seconds = Whole(readTimeout, 1, 3600);
        if (!seconds)
            Refuse("--web.read-timeout takes a whole number of seconds from 1 to 3600",
                   readTimeout);
        options.server.readTimeoutMs = static_cast<int>(*seconds * 1000);
        const std::optional<GroupBy> by = ParseGroupBy(groupBy);
        if (!by)
            Refuse("--group-by takes name or pid", groupBy);
        options.groupBy = *by;
        options.scrape.modules = modules;
        options.scrape.pids = Pids(pidLists);
        options.scrape.names = names;
        command.options = std::move(options);
    } catch (const CLI::CallForHelp&) {
        command.out = app.help();
    } catch (const CLI::CallForVersion&) {
        command.out = app.version() + "\n";
    } catch (const CLI::ParseError& e) {
        Refused(command, e.what());
    } catch (const UsageError& e) {
        Refused(command, e.what());
    }
    return command;
}

}  // namespace corvane::exporter
