// The metrics subcommand: a scrape through the library, written out once (standard output or
// node_exporter's textfile folder), with the families that corvane-exporter serves.
#pragma once

#include <string>

#include "options.h"

namespace corvane::cli {

using namespace corvane::client;
using namespace corvane::exporter;

// corvane metrics: the exposition on `out`, or written to the textfile folder. 0, or 1 with
// the error line (or the textfile's failure) on `err`.
int RunMetrics(const Command& command, std::string& out, std::string& err);

}  // namespace corvane::cli
