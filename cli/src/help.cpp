#include "help.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <vector>

#include "schema.h"
#include "subcommands.h"

namespace corvane::cli {

using namespace corvane::client;

namespace {

constexpr std::size_t kLineWidth = 79;

// "-o,--columns" as "-o, --columns"; a long option alone is indented to the long names.
std::string FlagsText(const OptionDoc& option) {
    std::string flags = option.flags;
    std::string shown;
    if (flags.rfind("--", 0) == 0) {
        shown = "    " + flags;
    } else {
        std::size_t comma = flags.find(',');
        shown = flags.substr(0, comma) + ", " + flags.substr(comma + 1);
    }
    if (*option.value)
        shown += std::string(" ") + option.value;
    return shown;
}

// `text` as words filling lines of kLineWidth, every line after the first indented by
// `indent` (the first continues a line already `indent` long).
std::string Wrapped(const std::string& text, std::size_t indent) {
    std::string out;
    std::size_t column = indent;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        if (column > indent && column + 1 + word.size() > kLineWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        at = end + 1;
    }
    return out;
}

struct Entry {
    std::string left;
    std::string help;
};

// Two columns: names from the third, descriptions from one column, wrapped.
std::string Entries(const std::vector<Entry>& entries, std::size_t column) {
    std::string out;
    for (const Entry& e : entries) {
        std::string line = "  " + e.left;
        if (line.size() + 2 > column) {
            out += line + "\n" + std::string(column, ' ');
        } else {
            out += line + std::string(column - line.size(), ' ');
        }
        out += Wrapped(e.help, column) + "\n";
    }
    return out;
}

std::vector<Entry> OptionEntries(std::span<const OptionDoc* const> options) {
    std::vector<Entry> entries;
    for (const OptionDoc* o : options)
        entries.push_back(Entry{FlagsText(*o), o->help});
    return entries;
}

std::vector<Entry> SubcommandEntries() {
    std::vector<Entry> entries;
    for (const Subcommand& s : Subcommands()) {
        std::string left = s.name;
        if (*s.arguments)
            left += std::string(" ") + s.arguments;
        entries.push_back(Entry{left, s.summary});
    }
    return entries;
}

std::string KeyList(LONG detailType) {
    std::string out;
    for (const std::string& key : KeysOf(detailType).value_or(std::vector<std::string>{})) {
        if (!out.empty())
            out += ", ";
        out += key;
    }
    return out;
}

// One column for the descriptions of every list in the main help, so that they line up.
std::size_t HelpColumn() {
    std::size_t widest = 0;
    std::vector<std::vector<Entry>> lists = {OptionEntries(docs::kCommonOptions),
                                             SubcommandEntries()};
    for (const Subcommand& s : Subcommands())
        lists.push_back(OptionEntries(s.options));
    for (const auto& list : lists) {
        for (const Entry& e : list)
            widest = std::max(widest, e.left.size());
    }
    return widest + 4;
}

constexpr const char* kValues =
    "Addresses (handle of a module, base_address, entry_point) are text, \"0x\" and 16 "
    "hexadecimal digits, in every form: JSON numbers above 2^53 lose precision in many "
    "readers. image_size is a number of bytes.";

// "Options of NAME:" and the subcommand's own options, then what it shares; nothing when it has
// none of its own.
std::string OwnOptions(const Subcommand& s, std::size_t column) {
    if (s.options.empty())
        return "";
    return "\nOptions of " + std::string(s.name) + ":\n" +
           Entries(OptionEntries(s.options), column) + s.optionsAlso;
}

}  // namespace

std::string MainHelp() {
    const std::size_t column = HelpColumn();
    std::string out =
        "Usage: corvane [OPTIONS] SUBCOMMAND [ARGUMENTS]\n"
        "Tables of the running processes, their details, memory counters and modules,\n"
        "and the loaded kernel drivers, from the Corvane automation library.\n"
        "\nSubcommands:\n";
    out += Entries(SubcommandEntries(), column);
    out += "\nOptions:\n";
    out += Entries(OptionEntries(docs::kCommonOptions), column);
    out += Entries({{"    --",
                     "ends the options: the subcommand follows, then its arguments, none of "
                     "them an option"}},
                   column);
    for (const Subcommand& s : Subcommands())
        out += OwnOptions(s, column);
    out += "\nKeys, for -o, --sort, and the JSON and CSV fields:\n";
    std::vector<Entry> keys;
    for (const Subcommand& s : Subcommands()) {
        if (s.detailType >= 0)
            keys.push_back(Entry{s.name, KeyList(s.detailType)});
    }
    out += Entries(keys, column);
    out += "\n" + Wrapped(kValues, 0) + "\n";
    out += "\n" + Wrapped(docs::kDetailTypes, 0) + "\n";
    out +=
        "\nExit status:\n"
        "  0  success\n"
        "  1  the library raised an error; standard error holds one line,\n"
        "     corvane: error <decimal> (0x<hex>) in <source>: <description>\n"
        "     or processes --pid/--name matched no process (nothing on standard output)\n"
        "  2  a usage error\n"
        "  3  detail, memory, modules: the process does not exist or cannot be opened (a\n"
        "     second line says which it looks like)\n"
        "\nEnvironment:\n";
    out += Entries({{"AUTOMATION_REGISTRY",
                     "the registration store that finds \"Corvane.OLEPerformance\"; else "
                     "$XDG_DATA_HOME/automation/registry"},
                    {"COLUMNS",
                     "the width that the text table is cut to when standard output is a "
                     "terminal (else the terminal's own); never cut otherwise"}},
                   column);
    return out;
}

std::optional<std::string> SubcommandHelp(std::string_view name) {
    const Subcommand* s = FindSubcommand(name);
    if (!s)
        return std::nullopt;
    const std::size_t column = HelpColumn();
    std::string out = std::string("Usage: corvane ") + s->name;
    if (name != "help")
        out += " [OPTIONS]";
    if (*s->arguments)
        out += std::string(" ") + s->arguments;
    std::string summary = s->summary;
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    out += "\n" + Wrapped(summary + ".", 0) + "\n";
    if (s->detailType >= 0)
        out += "\n" + Wrapped("Keys: " + KeyList(s->detailType), 6) + "\n";
    out += OwnOptions(*s, column);
    if (*s->notes)
        out += "\n" + Wrapped(s->notes, 0) + "\n";
    if (*s->closing)
        out += "\n" + std::string(s->closing) + "\n";
    return out;
}

std::string ShortUsage() {
    return "Usage: corvane [OPTIONS] SUBCOMMAND\n"
           "       corvane processes | drivers | typelib\n"
           "       corvane detail PID | memory PID | modules PID\n"
           "       corvane call DETAILTYPE [PID]\n"
           "       corvane metrics [--group-by name|pid] [--modules] [--textfile DIR]\n"
           "Run 'corvane help [SUBCOMMAND]' for more information.\n";
}

}  // namespace corvane::cli
