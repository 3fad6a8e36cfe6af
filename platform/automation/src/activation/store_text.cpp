#include "store_text.h"

#include <cstdio>

#include "automation/utf.h"
#include "text.h"

namespace automation::activation {

namespace {

constexpr std::string_view kHeader = "automation-registry 1";

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (IsControl(c)) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one quoted string at the start of `rest` and moves `rest` past it. Only the escapes
// that the writer produces are taken, so each text has exactly one spelling in the file.
std::optional<std::string> ReadQuoted(std::string_view& rest, std::string& reason) {
    if (rest.empty() || rest.front() != '"') {
        reason = "expected a quoted string";
        return std::nullopt;
    }
    std::string out;
    std::size_t i = 1;
    for (;;) {
        if (i >= rest.size()) {
            reason = "unterminated quoted string";
            return std::nullopt;
        }
        // The plain run up to the next quote or escape, taken whole.
        const std::size_t stop = rest.find_first_of("\"\\", i);
        if (stop == std::string_view::npos) {
            reason = "unterminated quoted string";
            return std::nullopt;
        }
        out.append(rest.substr(i, stop - i));
        i = stop;
        if (rest[i] == '"')
            break;
        if (i + 1 >= rest.size()) {
            reason = "unterminated quoted string";
            return std::nullopt;
        }
        const char e = rest[i + 1];
        i += 2;
        switch (e) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'x': {
                const int hi = i + 1 < rest.size() ? HexDigit(rest[i]) : -1;
                const int lo = i + 1 < rest.size() ? HexDigit(rest[i + 1]) : -1;
                const int value = hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
                // \xHH stands only for the control characters without a short escape.
                if (value <= 0 || !IsControl(static_cast<unsigned char>(value)) || value == '\t' ||
                    value == '\n' || value == '\r') {
                    reason = "bad \\x escape in a quoted string";
                    return std::nullopt;
                }
                out += static_cast<char>(value);
                i += 2;
                break;
            }
            default:
                reason = "unknown escape \\" + Printable(std::string_view(&e, 1)) +
                         " in a quoted string";
                return std::nullopt;
        }
    }
    if (!IsValidUtf8(out)) {
        reason = "a quoted string is not valid UTF-8";
        return std::nullopt;
    }
    rest.remove_prefix(i + 1);
    return out;
}

bool ReadCount(std::string_view text, std::size_t& count) {
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text.front() == '0'))
        return false;
    count = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

class Reader {
  public:
    Reader(std::string_view text, Store& out) : text_(text), out_(out) {}

    std::optional<StoreTextError> Run() {
        if (text_.empty()) {
            line_ = 1;
            return Error("the file is empty (truncated)");
        }
        bool ended = false;
        while (!text_.empty()) {
            ++line_;
            const std::size_t nl = text_.find('\n');
            if (nl == std::string_view::npos)
                return Error("the last line has no newline (truncated)");
            std::string_view line = text_.substr(0, nl);
            text_.remove_prefix(nl + 1);
            if (ended)
                return Error("text after the end line");
            for (unsigned char c : line)
                if (IsControl(c))
                    return Error("control character in the line");
            if (line_ == 1) {
                if (line != kHeader)
                    return Error("not a registration store: the first line must be \"" +
                                 std::string(kHeader) + "\"");
                continue;
            }
            std::optional<StoreTextError> error;
            if (line.starts_with("key ")) {
                error = Key(line.substr(4));
            } else if (line.starts_with("value ")) {
                error = Value(line.substr(6));
            } else if (line.starts_with("end ")) {
                error = End(line.substr(4));
                ended = true;
            } else {
                error = Error("unknown entry \"" + Printable(line.substr(0, line.find(' ')), 40) +
                              "\"");
            }
            if (error)
                return error;
        }
        if (!ended) {
            ++line_;
            return Error("no end line (truncated)");
        }
        return std::nullopt;
    }

  private:
    std::optional<StoreTextError> Key(std::string_view rest) {
        std::string reason;
        auto path = ReadQuoted(rest, reason);
        if (!path)
            return Error(reason);
        if (!rest.empty())
            return Error("unexpected text after the key");
        if (!IsValidKeyPath(*path))
            return Error("malformed key \"" + Printable(*path) + "\"");
        if (!out_.AddKey(StoreKey{*path, {}}))
            return Error("duplicate key \"" + Printable(*path) + "\"");
        current_ = *path;
        ++keys_;
        return std::nullopt;
    }

    std::optional<StoreTextError> Value(std::string_view rest) {
        if (keys_ == 0)
            return Error("a value before the first key");
        std::string reason;
        auto name = ReadQuoted(rest, reason);
        if (!name)
            return Error(reason);
        if (rest.empty() || rest.front() != ' ')
            return Error("expected a space after the value name");
        rest.remove_prefix(1);
        auto data = ReadQuoted(rest, reason);
        if (!data)
            return Error(reason);
        if (!rest.empty())
            return Error("unexpected text after the value");
        if (out_.GetValue(current_, *name))
            return Error("duplicate value \"" + Printable(*name) + "\" in key \"" +
                         Printable(current_) + "\"");
        out_.SetValue(current_, *name, *data);
        return std::nullopt;
    }

    std::optional<StoreTextError> End(std::string_view rest) {
        std::size_t count;
        if (!ReadCount(rest, count))
            return Error("malformed end line");
        if (count != keys_)
            return Error("the end line counts " + std::to_string(count) + " keys, the file has " +
                         std::to_string(keys_) + " (truncated or edited)");
        return std::nullopt;
    }

    StoreTextError Error(std::string reason) const { return {line_, std::move(reason)}; }

    std::string_view text_;
    Store& out_;
    std::size_t line_ = 0;
    std::size_t keys_ = 0;
    std::string current_;
};

}  // namespace

std::optional<StoreTextError> ParseStore(std::string_view text, Store& out) {
    std::optional<StoreTextError> error = Reader(text, out).Run();
    if (error)
        out = Store();
    return error;
}

std::string FormatStore(const Store& store) {
    std::string out(kHeader);
    out += '\n';
    for (const auto& [folded, key] : store.keys()) {
        out += "key ";
        AppendQuoted(out, key.path);
        out += '\n';
        for (const auto& [foldedName, value] : key.values) {
            out += "value ";
            AppendQuoted(out, value.name);
            out += ' ';
            AppendQuoted(out, value.data);
            out += '\n';
        }
    }
    out += "end " + std::to_string(store.keys().size()) + '\n';
    return out;
}

}  // namespace automation::activation
