// The command line of corvane: subcommands, options and their checks.
#pragma once

#include <optional>
#include <string>

#include <automation/types.h>

#include "client.h"

namespace corvane::cli {

enum class Format { Text, Csv, Json };

struct Command {
    enum class Action { Table, TypeLib } action = Action::Table;
    LONG processId = 0;
    LONG detailType = 0;
    Binding binding = Binding::Late;
    Format format = Format::Text;
    std::optional<bool> formatted;  // --formatted / --raw, when given

    // The form asked for: as given, else display text for the text table and CSV and raw
    // numbers for JSON.
    bool Formatted() const { return formatted.value_or(format != Format::Json); }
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
