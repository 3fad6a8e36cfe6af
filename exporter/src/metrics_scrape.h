// One scrape: the process list (unless only pids are asked for), then each selected process's
// raw memory, detail and (when asked for) modules tables, read through the library as the table
// subcommands read them.
#pragma once

#include <string>
#include <vector>

#include <automation/types.h>

#include "client.h"
#include "metrics.h"

namespace corvane::exporter {

using namespace corvane::client;

struct ScrapeOptions {
    bool modules = false;            // also each process's modules table
    std::vector<LONG> pids;          // only these ids (none given: every one)
    std::vector<std::string> names;  // only names matching one of these shell patterns
    std::string procRoot = "/proc";  // where a refused process is looked at, to say why
};

// Reads every selected process. With pids and no names, those pids alone are read, each named
// by its detail table, and the list is never asked for; a pid that is no process is counted as
// ended. A process that cannot be read is counted under its reason and keeps only what was read
// of it (nothing when its memory table, or without the list its detail, is refused). Module
// paths that the library cut are read whole from the process-status layer. A failure of the
// list itself is a CallFailed, as for 'corvane processes'.
ScrapeResult Scrape(Client& client, const ScrapeOptions& options);

}  // namespace corvane::exporter
