#include "options.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

#include <text/shown.h>
#include <CLI/CLI.hpp>

#include "help.h"
#include "schema.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.0"
#endif

namespace corvane::cli {

using namespace corvane::client;
using namespace corvane::exporter;

namespace {

// The usage error: one line naming the fault, then the short usage.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The long name of an option ("--columns" of "-o,--columns"), as the parser knows it.
std::string LongName(const OptionDoc& option) {
    std::string flags = option.flags;
    return flags.substr(flags.find("--"));
}

LONG Number(const std::string& text, const char* what) {
    std::optional<LONG> value = ParseLong(text);
    if (!value) {
        throw UsageError(std::string(what) + " must be a whole number from -2147483648 to " +
                         "2147483647, not '" + text + "'");
    }
    return *value;
}

std::vector<std::string> Split(const std::string& list, const std::string& option) {
    std::vector<std::string> items;
    std::size_t at = 0;
    while (true) {
        std::size_t comma = list.find(',', at);
        std::string item = list.substr(at, comma == std::string::npos ? comma : comma - at);
        if (item.empty())
            throw UsageError(option + " takes a comma-separated list, not '" + list + "'");
        items.push_back(item);
        if (comma == std::string::npos)
            return items;
        at = comma + 1;
    }
}

// Refuses a key that the table does not have, naming those it has. Without a known layout
// (call with a detail type the library refuses) there is nothing to check against.
void CheckKey(const std::string& key, LONG detailType, const std::string& option) {
    std::optional<std::vector<std::string>> keys = KeysOf(detailType);
    if (!keys || std::find(keys->begin(), keys->end(), key) != keys->end())
        return;
    std::string known;
    for (const std::string& k : *keys)
        known += (known.empty() ? "" : ", ") + k;
    throw UsageError(option + ": the " + TableName(detailType) + " table has no key '" + key +
                     "'; its keys are " + known);
}

std::vector<SortKey> SortOrder(const std::vector<std::string>& lists, LONG detailType) {
    std::vector<SortKey> order;
    for (const std::string& list : lists) {
        for (std::string item : Split(list, "--sort")) {
            SortKey key;
            if (item[0] == '-' || item[0] == '+') {
                key.descending = item[0] == '-';
                item.erase(0, 1);
            }
            if (item.empty())
                throw UsageError("--sort takes KEY, -KEY or +KEY, not '" + list + "'");
            CheckKey(item, detailType, "--sort");
            key.key = item;
            order.push_back(key);
        }
    }
    return order;
}

// "--sort -pid" as "--sort=-pid": the parser would take "-pid" for short options.
std::vector<std::string> JoinSortValues(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            args.insert(args.end(), argv + i, argv + argc);
            break;
        }
        if (arg == LongName(docs::kSort) && i + 1 < argc && argv[i + 1][0] == '-') {
            args.push_back(arg + "=" + argv[++i]);
        } else {
            args.push_back(arg);
        }
    }
    return args;
}

// Where the subcommand stands: the first argument that is neither an option nor the value of
// one, or the one right after a "--" that ends the options before it (`separator` is then the
// place of that "--"); args.size() when there is none.
std::size_t SubcommandAt(const std::vector<std::string>& args, std::size_t* separator = nullptr) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == LongName(docs::kBinding) || arg == LongName(docs::kSort) ||
            arg == LongName(docs::kColumns) || arg == "-o") {
            ++i;
        } else if (arg == "--") {
            if (separator)
                *separator = i;
            return i + 1;
        } else if (arg.empty() || arg[0] != '-') {
            return i;
        }
    }
    return args.size();
}

// What the user meant as the subcommand.
std::string FirstWord(const std::vector<std::string>& args) {
    const std::size_t at = SubcommandAt(args);
    return at < args.size() ? args[at] : "";
}

// The arguments as the parser takes them. A "--" ends the options: "corvane [OPTIONS] --
// SUBCOMMAND ARGS..." is "corvane [OPTIONS] SUBCOMMAND -- ARGS...", the word after it being the
// subcommand (never an option). After a "--" nothing is an option: a subcommand that takes no
// arguments refuses what follows it, which the parser would take for the options before the
// subcommand.
std::vector<std::string> SubcommandFirst(std::vector<std::string> args) {
    std::size_t separator = args.size();
    const std::size_t at = SubcommandAt(args, &separator);
    if (at == args.size())
        return args;
    const SubcommandDoc* sub =
        std::find_if(std::begin(docs::kSubcommands), std::end(docs::kSubcommands),
                     [&](const SubcommandDoc& s) { return args[at] == s.name; });
    if (sub == std::end(docs::kSubcommands)) {
        if (separator < args.size())
            throw UsageError("unknown subcommand '" + args[at] + "'");
        return args;  // the parser names it
    }
    // Where the "--" stands once it follows the subcommand.
    std::size_t dashes = 0;
    if (separator < args.size()) {
        std::swap(args[separator], args[at]);
        dashes = at;
    } else {
        dashes =
            static_cast<std::size_t>(std::find(args.begin() + at, args.end(), "--") - args.begin());
    }
    if (!*sub->arguments && dashes + 1 < args.size())
        throw UsageError(std::string(sub->name) + " takes no arguments, not '" + args[dashes + 1] +
                         "'");
    return args;
}

// The first argument given with --version, which stands alone; none when it does.
std::optional<std::string> BesideVersion(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != LongName(docs::kVersion))
            return args[i];
    }
    return std::nullopt;
}

std::string HelpFor(CLI::App& app) {
    std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty())
        return MainHelp();
    return SubcommandHelp(chosen.back()->get_name()).value_or(MainHelp());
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
    CLI::App app{"", "corvane"};
    app.set_version_flag(LongName(docs::kVersion), "corvane " CORVANE_VERSION);
    app.require_subcommand(1);
    app.fallthrough();  // options may follow the subcommand

    std::string binding = "late";
    app.add_option(docs::kBinding.flags, binding)
        ->check(CLI::IsMember({"late", "early"}).description(""));
    bool csv = false;
    bool json = false;
    bool raw = false;
    bool formatted = false;
    bool captions = false;
    bool noHeaders = false;
    std::vector<std::string> columns;
    std::vector<std::string> sort;
    CLI::Option* csvFlag = app.add_flag(docs::kCsv.flags, csv);
    CLI::Option* jsonFlag = app.add_flag(docs::kJson.flags, json);
    csvFlag->excludes(jsonFlag);
    CLI::Option* rawFlag = app.add_flag(docs::kRaw.flags, raw);
    CLI::Option* formattedFlag = app.add_flag(docs::kFormatted.flags, formatted);
    rawFlag->excludes(formattedFlag);
    app.add_flag(docs::kCaptions.flags, captions);
    app.add_flag(docs::kNoHeaders.flags, noHeaders);
    app.add_option(docs::kColumns.flags, columns)->allow_extra_args(false);
    app.add_option(docs::kSort.flags, sort)->allow_extra_args(false);

    std::string pid;
    std::string detailType;
    std::vector<std::string> pidLists;
    std::vector<std::string> names;
    std::string helpTopic;
    CLI::App* call = nullptr;
    CLI::App* typelib = nullptr;
    CLI::App* help = nullptr;
    CLI::App* metrics = nullptr;
    CLI::App* serve = nullptr;
    bool modules = false;
    std::string exposition;
    std::string textfile;
    std::string listen;
    std::string readTimeout;
    for (const SubcommandDoc& s : docs::kSubcommands) {
        CLI::App* sub = app.add_subcommand(s.name);
        const std::string name = s.name;
        if (std::string(s.arguments) == "PID") {
            sub->add_option("PID", pid)->required();
        } else if (name == "call") {
            call = sub;
            sub->add_option("DETAILTYPE", detailType)->required();
            sub->add_option("PID", pid);
        } else if (name == "typelib") {
            typelib = sub;
        } else if (name == "help") {
            help = sub;
            sub->add_option("SUBCOMMAND", helpTopic);
        } else if (name == "processes") {
            sub->add_option(docs::kPid.flags, pidLists)->allow_extra_args(false);
            sub->add_option(docs::kName.flags, names)->allow_extra_args(false);
        } else if (name == "metrics" || name == "serve") {
            (name == "metrics" ? metrics : serve) = sub;
            sub->add_flag(docs::kModules.flags, modules);
            sub->add_option(docs::kPid.flags, pidLists)->allow_extra_args(false);
            sub->add_option(docs::kName.flags, names)->allow_extra_args(false);
            if (name == "metrics") {
                sub->add_option(docs::kExposition.flags, exposition)
                    ->check(CLI::IsMember({"openmetrics", "prometheus"}).description(""));
                sub->add_option(docs::kTextfile.flags, textfile);
            } else {
                sub->add_option(docs::kListen.flags, listen)->required();
                sub->add_option(docs::kReadTimeout.flags, readTimeout);
            }
        }
    }

    Parsed parsed;
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args = JoinSortValues(argc, argv);
    try {
        const std::vector<std::string> ordered = SubcommandFirst(args);
        std::vector<std::string> reversed(ordered.rbegin(), ordered.rend() - 1);
        app.parse(reversed);
        const CLI::App* chosen = app.get_subcommands().front();
        if (chosen == help) {
            std::optional<std::string> text =
                helpTopic.empty() ? MainHelp() : SubcommandHelp(helpTopic);
            if (!text)
                throw UsageError("help: no subcommand is named '" + helpTopic + "'");
            parsed.out = *text;
            return parsed;
        }
        Command command;
        command.binding = binding == "early" ? Binding::Early : Binding::Late;
        command.format = csv ? Format::Csv : json ? Format::Json : Format::Text;
        if (raw)
            command.formatted = false;
        if (formatted)
            command.formatted = true;
        command.captions = captions;
        command.headers = !noHeaders;
        for (const SubcommandDoc& s : docs::kSubcommands) {
            if (chosen->get_name() == s.name && s.detailType >= 0) {
                command.detailType = s.detailType;
                command.checksProcess = std::string(s.arguments) == "PID";
            }
        }
        if (chosen == call)
            command.detailType = Number(detailType, "DETAILTYPE");
        if (chosen->get_option_no_throw("PID") && chosen->count("PID") > 0)
            command.processId = Number(pid, "PID");
        if (chosen == typelib) {
            command.action = Command::Action::TypeLib;
            for (const OptionDoc* o : docs::kCommonOptions) {
                if (o != &docs::kBinding && app.count(LongName(*o)) > 0)
                    throw UsageError("typelib writes text only: " + LongName(*o) +
                                     " does not apply to it");
            }
        }
        if (chosen == metrics || chosen == serve) {
            command.action = chosen == metrics ? Command::Action::Metrics : Command::Action::Serve;
            for (const OptionDoc* o : docs::kCommonOptions) {
                if (o != &docs::kBinding && app.count(LongName(*o)) > 0)
                    throw UsageError(chosen->get_name() + " writes metrics, not a table: " +
                                     LongName(*o) + " does not apply to it");
            }
            command.modules = modules;
            if (chosen == metrics && metrics->count(LongName(docs::kTextfile)) > 0) {
                if (textfile.empty())
                    throw UsageError("--textfile takes a folder, not ''");
                if (exposition == "openmetrics")
                    throw UsageError(
                        "--textfile writes the Prometheus text format, the one that "
                        "node_exporter's textfile collector reads: --exposition openmetrics "
                        "does not apply to it");
                command.textfile = textfile;
                command.exposition = Exposition::PrometheusText;
            } else if (exposition == "prometheus") {
                command.exposition = Exposition::PrometheusText;
            }
            if (chosen == serve) {
                std::optional<ListenAddress> address = ParseListenAddress(listen);
                if (!address)
                    throw UsageError(
                        "--listen takes ADDR:PORT (an IPv4 address and a port "
                        "from 0 to 65535; :PORT for 127.0.0.1), not '" +
                        listen + "'");
                command.listen = *address;
                if (chosen->count(LongName(docs::kReadTimeout)) > 0) {
                    std::optional<LONG> seconds = ParseLong(readTimeout);
                    if (!seconds || *seconds < 1 || *seconds > 3600)
                        throw UsageError(
                            "--read-timeout takes a whole number of seconds from 1 "
                            "to 3600, not '" +
                            readTimeout + "'");
                    command.readTimeoutSeconds = static_cast<int>(*seconds);
                }
            }
        }
        if (noHeaders && json)
            throw UsageError("--no-headers does not apply to --json, which has no header row");
        for (const std::string& list : pidLists) {
            for (const std::string& item : Split(list, "--pid"))
                command.selection.pids.push_back(Number(item, "--pid"));
        }
        command.selection.names = names;
        command.selection.order = SortOrder(sort, command.detailType);
        for (const std::string& list : columns) {
            for (const std::string& key : Split(list, "--columns")) {
                CheckKey(key, command.detailType, "--columns");
                command.selection.keys.push_back(key);
            }
        }
        parsed.command = command;
        return parsed;
    } catch (const CLI::CallForHelp&) {
        parsed.out = HelpFor(app);
        return parsed;
    } catch (const CLI::CallForVersion& e) {
        if (std::optional<std::string> other = BesideVersion(args)) {
            parsed.exitCode = 2;
            err << "corvane: --version takes no other argument, not '" << *other << "'\n"
                << ShortUsage();
        } else {
            parsed.exitCode = app.exit(e, out, err);
        }
    } catch (const CLI::ParseError& e) {
        parsed.exitCode = 2;
        std::string stray = app.get_subcommands().empty() ? FirstWord(args) : "";
        if (!stray.empty()) {
            err << "corvane: unknown subcommand '" << text::ShownInMessage(stray) << "'\n"
                << ShortUsage();
        } else {
            err << "corvane: " << text::ShownInMessage(e.what()) << "\n" << ShortUsage();
        }
    } catch (const UsageError& e) {
        parsed.exitCode = 2;
        err << "corvane: " << text::ShownInMessage(e.what()) << "\n" << ShortUsage();
    }
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

}  // namespace corvane::cli
