// The metrics and serve subcommands: a scrape through the library, written out once (standard
// output or node_exporter's textfile folder) or answered over HTTP.
#pragma once

#include <string>

#include "options.h"

namespace corvane::cli {

using namespace corvane::client;
using namespace corvane::exporter;

// corvane metrics: the exposition on `out`, or written to the textfile folder. 0, or 1 with
// the error line (or the textfile's failure) on `err`.
int RunMetrics(const Command& command, std::string& out, std::string& err);

// corvane serve: serves until SIGTERM or SIGINT, writing its lines straight to standard error
// (the address bound first). The library stays loaded for every scrape. The error counts add
// up over the server's life, as counters do.
int RunServe(const Command& command);

}  // namespace corvane::cli
