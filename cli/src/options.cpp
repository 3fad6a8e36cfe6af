#include "options.h"

#include <charconv>
#include <sstream>
#include <vector>

#include <CLI/CLI.hpp>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.0"
#endif

namespace corvane::cli {

namespace {

constexpr const char* kUsage =
    "Usage: corvane [OPTIONS] SUBCOMMAND\n"
    "       corvane processes | drivers | typelib\n"
    "       corvane detail PID | memory PID | modules PID\n"
    "       corvane call DETAILTYPE [PID]\n"
    "Run 'corvane --help' for more information.\n";

constexpr const char* kFooter =
    "\nDetail types for 'call': 0 DetailsProcesses, 1 DetailsProcessEx, 2 DetailMemory,\n"
    "3 DetailDriver, 4 DetailModules; any other 32-bit number is passed on as it is.\n"
    "\nA failed call prints one line on standard error,\n"
    "  corvane: error <decimal> (0x<hex>) in <source>: <description>\n"
    "and exits with 1. A usage error exits with 2; success exits with 0.\n"
    "The library is found through the registration (\"Corvane.OLEPerformance\"); the store is\n"
    "$AUTOMATION_REGISTRY, else $XDG_DATA_HOME/automation/registry.";

// The usage error: one line naming the fault, then the short usage.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

LONG Number(const std::string& text, const char* what) {
    std::optional<LONG> value = ParseLong(text);
    if (!value) {
        throw UsageError(std::string(what) + " must be a whole number from -2147483648 to " +
                         "2147483647, not '" + text + "'");
    }
    return *value;
}

// The first argument that is neither an option nor the value of --binding: what the user meant
// as the subcommand.
std::string FirstWord(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--binding") {
            ++i;
        } else if (arg == "--") {
            return i + 1 < argc ? argv[i + 1] : "";
        } else if (arg.empty() || arg[0] != '-') {
            return arg;
        }
    }
    return {};
}

}  // namespace

std::optional<LONG> ParseLong(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;  // from_chars takes no plus sign
        if (first != last && *first == '-')
            return std::nullopt;
    }
    if (first == last || *first == '+')
        return std::nullopt;
    LONG value = 0;
    auto [end, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

Parsed ParseCommandLine(int argc, const char* const* argv) {
    CLI::App app{
        "corvane: tables of the running processes, their details, memory counters and\n"
        "modules, and the loaded kernel drivers, from the Corvane automation library.",
        "corvane"};
    app.footer(kFooter);
    app.set_version_flag("--version", "corvane " CORVANE_VERSION);
    app.require_subcommand(1);
    app.fallthrough();  // options may follow the subcommand

    std::string binding = "late";
    app.add_option("--binding", binding,
                   "late: through IDispatch (the default); early: through the interfaces' vtables")
        ->check(CLI::IsMember({"late", "early"}).description(""))
        ->type_name("late|early");
    bool csv = false;
    bool json = false;
    bool raw = false;
    bool formatted = false;
    CLI::Option* csvFlag = app.add_flag("--csv", csv, "comma-separated values (RFC 4180)");
    CLI::Option* jsonFlag = app.add_flag(
        "--json", json, R"(JSON: {"columns":[{"caption":..,"width":..}],"rows":[[..],..]})");
    csvFlag->excludes(jsonFlag);
    CLI::Option* rawFlag =
        app.add_flag("--raw", raw, "numbers as numbers (the default for --json)");
    CLI::Option* formattedFlag = app.add_flag(
        "--formatted", formatted,
        "addresses, sizes, counters and times as display text (the default otherwise)");
    rawFlag->excludes(formattedFlag);

    std::string pid;
    std::string detailType;
    struct TableCommand {
        const char* name;
        const char* help;
        LONG detailType;
        bool needsPid;
    };
    static constexpr TableCommand kTables[] = {
        {"processes", "every running process: id and name", 0, false},
        {"detail", "one process: handle, name, path, CPU times, executable image", 1, true},
        {"memory", "one process: page faults, working set, pool and page-file counters", 2, true},
        {"drivers", "the kernel and its loaded modules", 3, false},
        {"modules", "one process: every loaded image", 4, true},
    };
    for (const TableCommand& t : kTables) {
        CLI::App* sub = app.add_subcommand(t.name, t.help);
        if (t.needsPid)
            sub->add_option("PID", pid, "process id")->required()->type_name("NUMBER");
    }
    CLI::App* call = app.add_subcommand("call", "Processes with any detail type, and a process id");
    call->add_option("DETAILTYPE", detailType, "any 32-bit number")
        ->required()
        ->type_name("NUMBER");
    call->add_option("PID", pid, "process id (default 0)")->type_name("NUMBER");
    CLI::App* typelib =
        app.add_subcommand("typelib", "the library's type library, through ITypeLib/ITypeInfo");

    Parsed parsed;
    std::ostringstream out;
    std::ostringstream err;
    try {
        app.parse(argc, argv);
        Command command;
        command.binding = binding == "early" ? Binding::Early : Binding::Late;
        command.format = csv ? Format::Csv : json ? Format::Json : Format::Text;
        if (raw)
            command.formatted = false;
        if (formatted)
            command.formatted = true;
        const CLI::App* chosen = app.get_subcommands().front();
        for (const TableCommand& t : kTables) {
            if (chosen->get_name() == t.name)
                command.detailType = t.detailType;
        }
        if (chosen == typelib)
            command.action = Command::Action::TypeLib;
        if (chosen == call)
            command.detailType = Number(detailType, "DETAILTYPE");
        if (chosen->get_option_no_throw("PID") && chosen->count("PID") > 0) {
            command.processId = Number(pid, "PID");
        }
        parsed.command = command;
        return parsed;
    } catch (const CLI::CallForHelp& e) {
        parsed.exitCode = app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        parsed.exitCode = app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        parsed.exitCode = app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        parsed.exitCode = 2;
        std::string stray = app.get_subcommands().empty() ? FirstWord(argc, argv) : "";
        if (!stray.empty()) {
            err << "corvane: unknown subcommand '" << stray << "'\n" << kUsage;
        } else {
            err << "corvane: " << e.what() << "\n" << kUsage;
        }
    } catch (const UsageError& e) {
        parsed.exitCode = 2;
        err << "corvane: " << e.what() << "\n" << kUsage;
    }
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

}  // namespace corvane::cli
