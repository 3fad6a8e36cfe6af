// One scrape: the processes (listed by the process-status layer, or through the library's list
// when names are selected), then each selected process's raw detail, memory and (when asked for)
// modules tables, read through the library as the table subcommands read them.
#pragma once

#include <functional>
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
    std::string procRoot = "/proc";  // where processes are listed, and a refused one looked at
    // Asked before each process: true ends the scrape (ScrapeStopped), as for a server that
    // is told to stop.
    std::function<bool()> stopped;
};

struct ScrapeStopped {};

// Reads every selected process. Without names to match, the library's list is not asked for:
// the pids given, or else those that the process-status layer lists under `procRoot` as the
// library's list has them, are read, each named by its detail table; a pid that is no process
// (any more) is counted as ended. With names, the library's list names the processes first, and
// only those that match are read. A process that cannot be read is counted under its reason and
// keeps only what was read of it (nothing when its memory table, or without the list its detail, is
// refused). Module paths that the library cut are read whole from the process-status layer. A
// failure of the list itself is a CallFailed, as for 'corvane processes'.
ScrapeResult Scrape(Client& client, const ScrapeOptions& options);

}  // namespace corvane::exporter
