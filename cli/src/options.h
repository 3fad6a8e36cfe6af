// The command line of corvane: subcommands, options and their checks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <automation/types.h>

#include "client.h"
#include "exposition.h"
#include "families.h"
#include "selection.h"

namespace corvane::cli {

using namespace corvane::client;
using namespace corvane::exporter;

enum class Format { Text, Csv, Json };

struct Command {
    // Help is answered by the parser itself (Parsed::out); the others are run.
    enum class Action { Table, TypeLib, Metrics, Help } action = Action::Table;
    LONG processId = 0;
    LONG detailType = 0;
    // detail, memory and modules: a process that does not exist or cannot be opened is exit
    // code 3 with a message saying which it looks like ('call' shows the library's answer as
    // it is).
    bool checksProcess = false;
    Binding binding = Binding::Late;
    Format format = Format::Text;
    std::optional<bool> formatted;  // --formatted / --raw, when given
    bool headers = true;            // --no-headers clears it
    bool captions = false;          // --captions
    Selection selection;            // --pid, --name, --sort, -o
    // metrics
    bool modules = false;                             // --modules
    GroupBy groupBy = GroupBy::Name;                  // --group-by
    Exposition exposition = Exposition::OpenMetrics;  // --exposition
    std::string textfile;                             // --textfile DIR
    std::string helpTopic;                            // help SUBCOMMAND
    // Set by main, not by the command line: the terminal's width when standard output is a
    // terminal, to which the text table is cut.
    std::optional<std::size_t> terminalWidth;

    // The form asked for: as given, else display text for the text table and raw values for
    // JSON and CSV.
    bool Formatted() const { return formatted.value_or(format == Format::Text); }
};

// What the command line asks for: a command to run, or an answer already made (help, version:
// exit code 0 and text for standard output; a usage error: exit code 2 and text for standard
// error).
struct Parsed {
    std::optional<Command> command;
    int exitCode = 0;
    std::string out;
    std::string err;
};

Parsed ParseCommandLine(int argc, const char* const* argv);

// Reads a whole decimal number in the 32-bit signed range ("-5", "4096"); nothing else.
std::optional<LONG> ParseLong(const std::string& text);

}  // namespace corvane::cli
