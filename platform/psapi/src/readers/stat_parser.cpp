/*
 * Turns the text of two proc files into numbers; it does not read the files itself. ParseStat
 * takes apart a single record and ParseBootTime searches line by line for one key; both consume a
 * string_view from the front with NextField and convert with ParseUnsigned. The caller gets a
 * complete result or nothing.
 */
#include "stat_parser.h"

#include "number_parse.h"

namespace psapi {

std::optional<StatFields> ParseStat(std::string_view text) {
    const std::size_t open = text.find('(');
    // Searching from the end lets the name hold its own parentheses: "7 (a) b) S" has open 2 and
    // close 7, so comm is "a) b".
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    StatFields fields;
    std::string_view head = text.substr(0, open);
    const auto pid = ParseUnsigned(NextField(head));
    // Exactly one field may stand before the parenthesis, so the second NextField has to come back
    // empty.
    if (!pid || !NextField(head).empty()) {
        return std::nullopt;
    }
    fields.pid = *pid;
    fields.comm = text.substr(open + 1, close - open - 1);

    std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.back() == '\n') {
        rest.remove_suffix(1);
    }
    // Fields (3) to (22) follow the name; walk them by number.
    for (int number = 3; number <= 22; ++number) {
        const std::string_view field = NextField(rest);
        if (field.empty()) {
            return std::nullopt;
        }
        std::uint64_t* target = nullptr;
        switch (number) {
            case 3:
                if (field.size() != 1) {
                    return std::nullopt;
                }
                fields.state = field[0];
                // Goes on with the for loop, not just out of the switch, so the letter never
                // reaches ParseUnsigned.
                continue;
            case 4:
                target = &fields.ppid;
                break;
            case 9:
                target = &fields.flags;
                break;
            case 10:
                target = &fields.minflt;
                break;
            case 12:
                target = &fields.majflt;
                break;
            case 14:
                target = &fields.utime;
                break;
            case 15:
                target = &fields.stime;
                break;
            case 22:
                target = &fields.starttime;
                break;
            default:
                // An unused field must be present but is not parsed, so a -1 in field (8) does no
                // harm.
                continue;
        }
        const auto value = ParseUnsigned(field);
        if (!value) {
            return std::nullopt;
        }
        *target = *value;
    }
    return fields;
}

std::optional<std::uint64_t> ParseBootTime(std::string_view text) {
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // Without a newline eol is npos, and eol + 1 would wrap to 0, remove nothing and loop
        // forever.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (line.substr(0, 6) != "btime ") {
            continue;
        }
        line.remove_prefix(6);
        const auto value = ParseUnsigned(NextField(line));
        // A malformed btime line ends the search; later lines are not tried.
        if (!value || !NextField(line).empty()) {
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace psapi
