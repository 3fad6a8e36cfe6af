// corvane's subcommands, one entry each: its name, arguments and help, the options that are its
// own, and how it declares them to the parser and makes its command of what was given. The help
// and the parser both read this one table.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <automation/types.h>

#include "help.h"
#include "options.h"

namespace CLI {
class App;
}

namespace corvane::cli {

// A command line that the parser took but that makes no command: one line naming the fault,
// which the short usage follows.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the parser collected, as given, for a subcommand to make its command of.
struct Given {
    std::string pid;
    std::string detailType;
    std::string helpTopic;
    std::vector<std::string> pidLists;  // --pid, each a comma-separated list
    std::vector<std::string> names;     // --name
    bool modules = false;
    std::string exposition;
    std::string textfile;
    std::string groupBy;
};

struct Subcommand;

// What a subcommand makes its command of: itself, the whole command line, its part of it (where
// its own options were counted) and what was given.
struct Parsing {
    const Subcommand& self;
    const CLI::App& app;
    const CLI::App& sub;
    const Given& given;
};

struct Subcommand {
    const char* name;
    const char* arguments;  // "PID", "DETAILTYPE [PID]", ""
    const char* summary;
    LONG detailType;  // the table it asks for; -1: none or any
    // Its own options, which its help lists under "Options of NAME:", then `optionsAlso`.
    std::span<const OptionDoc* const> options;
    const char* optionsAlso;
    const char* notes;    // a paragraph of its help after the keys and options, or ""
    const char* closing;  // the last line of its help: which common options apply, or ""
    // Adds its arguments and options to its part of the parser, kept in `given`.
    void (*declare)(CLI::App& sub, Given& given);
    // Makes the command of what was given (the common options are set already); a usage error
    // is a UsageError.
    void (*finish)(const Parsing& parsing, Command& command);
};

// Every subcommand, in the order that the help lists them.
std::span<const Subcommand> Subcommands();

// The subcommand of that name, or null.
const Subcommand* FindSubcommand(std::string_view name);

// Reads a whole decimal number in the 32-bit signed range, or refuses it as `what`.
LONG Number(const std::string& text, const char* what);

}  // namespace corvane::cli
