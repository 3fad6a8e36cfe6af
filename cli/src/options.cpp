#include "options.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

#include <text/shown.h>
#include <CLI/CLI.hpp>

#include "help.h"
#include "schema.h"
#include "subcommands.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.0"
#endif

namespace corvane::cli {

using namespace corvane::client;
using namespace corvane::exporter;

namespace {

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
    const Subcommand* sub = FindSubcommand(args[at]);
    if (!sub) {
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

    // Each subcommand declares its own arguments and options: the one named alone, when a known
    // one is named (the others would be built at every start for nothing), else every one, so
    // that the parser tells what was given.
    const std::vector<std::string> args = JoinSortValues(argc, argv);
    Given given;
    if (const Subcommand* named = FindSubcommand(FirstWord(args))) {
        named->declare(*app.add_subcommand(named->name), given);
    } else {
        for (const Subcommand& s : Subcommands())
            s.declare(*app.add_subcommand(s.name), given);
    }

    Parsed parsed;
    std::ostringstream out;
    std::ostringstream err;
    try {
        const std::vector<std::string> ordered = SubcommandFirst(args);
        std::vector<std::string> reversed(ordered.rbegin(), ordered.rend() - 1);
        app.parse(reversed);
        const CLI::App& chosen = *app.get_subcommands().front();
        const Subcommand& sub = *FindSubcommand(chosen.get_name());
        Command command;
        command.binding = binding == "early" ? Binding::Early : Binding::Late;
        command.format = csv ? Format::Csv : json ? Format::Json : Format::Text;
        if (raw)
            command.formatted = false;
        if (formatted)
            command.formatted = true;
        command.captions = captions;
        command.headers = !noHeaders;
        sub.finish(Parsing{sub, app, chosen, given}, command);
        if (command.action == Command::Action::Help) {
            std::optional<std::string> text =
                command.helpTopic.empty() ? MainHelp() : SubcommandHelp(command.helpTopic);
            if (!text)
                throw UsageError("help: no subcommand is named '" + command.helpTopic + "'");
            parsed.out = *text;
            return parsed;
        }
        if (noHeaders && json)
            throw UsageError("--no-headers does not apply to --json, which has no header row");
        for (const std::string& list : given.pidLists) {
            for (const std::string& item : Split(list, "--pid"))
                command.selection.pids.push_back(Number(item, "--pid"));
        }
        command.selection.names = given.names;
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
