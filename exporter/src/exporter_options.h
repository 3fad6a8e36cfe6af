// The command line of corvane-exporter, in the flags that Prometheus's exporters share
// (--web.listen-address, --web.telemetry-path, --collector.NAME, --version).
#pragma once

#include <optional>
#include <string>

#include "exporter.h"

namespace corvane::exporter {

// What the command line asks for: the exporter's options, or an answer already made (help,
// version: exit code 0 and text for standard output; a usage error: exit code 2 and one line
// for standard error).
struct ExporterCommand {
    std::optional<ExporterOptions> options;
    int exitCode = 0;
    std::string out;
    std::string err;
};

ExporterCommand ParseExporterCommand(int argc, const char* const* argv);

}  // namespace corvane::exporter
