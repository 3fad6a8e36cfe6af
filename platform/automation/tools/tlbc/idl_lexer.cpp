#include "idl_lexer.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "automation/utf.h"

namespace tlbc {
namespace {

bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

void Lexer::Advance() {
    if (at_ >= text_.size())
        return;
    if (text_[at_] == '\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
    ++at_;
}

void Lexer::Fail(SourcePos pos, std::string message) const {
    throw SyntaxError{{pos, std::move(message)}};
}

void Lexer::SkipSpaceAndComments() {
    for (;;) {
        char c = Peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            Advance();
        } else if (c == '/' && Peek(1) == '/') {
            while (at_ < text_.size() && Peek() != '\n')
                Advance();
        } else if (c == '/' && Peek(1) == '*') {
            SourcePos start{line_, column_};
            Advance();
            Advance();
            while (!(Peek() == '*' && Peek(1) == '/')) {
                if (at_ >= text_.size())
                    Fail(start, "unterminated comment");
                Advance();
            }
            Advance();
            Advance();
        } else {
            return;
        }
    }
}

Token Lexer::Next() {
    SkipSpaceAndComments();
    SourcePos pos{line_, column_};
    Token t;
    t.pos = pos;
    if (at_ >= text_.size())
        return t;
    char c = Peek();
    if (IsIdentStart(c)) {
        std::size_t start = at_;
        while (IsIdentStart(Peek()) || IsDigit(Peek()))
            Advance();
        t.kind = Token::Kind::Identifier;
        t.text = std::string(text_.substr(start, at_ - start));
        return t;
    }
    if (IsDigit(c))
        return Number(pos);
    if (c == '"')
        return String(pos);
    static constexpr std::string_view kPunct = "[](){},;:*=-.";
    if (kPunct.find(c) != std::string_view::npos) {
        Advance();
        t.kind = Token::Kind::Punct;
        t.text = std::string(1, c);
        return t;
    }
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
        Fail(
            pos, "unexpected byte 0x" + [&] {
                static constexpr char kHex[] = "0123456789ABCDEF";
                auto u = static_cast<unsigned char>(c);
                return std::string{kHex[u >> 4], kHex[u & 15]};
            }());
    Fail(pos, std::string("unexpected character '") + c + "'");
}

Token Lexer::Number(SourcePos pos) {
    Token t;
    t.pos = pos;
    std::size_t start = at_;
    if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
        Advance();
        Advance();
        std::size_t digits = at_;
        while (IsHexDigit(Peek()))
            Advance();
        if (at_ == digits)
            Fail(pos, "'0x' must be followed by hexadecimal digits");
        std::uint64_t value = 0;
        auto [p, ec] = std::from_chars(text_.data() + digits, text_.data() + at_, value, 16);
        if (ec != std::errc() ||
            value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            Fail(pos, "number too large");
        t.kind = Token::Kind::Integer;
        t.integer = static_cast<std::int64_t>(value);
        t.hex = true;
    } else {
        while (IsDigit(Peek()))
            Advance();
        if (Peek() == '.' && IsDigit(Peek(1))) {
            Advance();
            while (IsDigit(Peek()))
                Advance();
            t.kind = Token::Kind::Real;
            t.text = std::string(text_.substr(start, at_ - start));
            t.real = std::strtod(t.text.c_str(), nullptr);
        } else {
            auto [p, ec] = std::from_chars(text_.data() + start, text_.data() + at_, t.integer);
            if (ec != std::errc())
                Fail(pos, "number too large");
            t.kind = Token::Kind::Integer;
        }
    }
    if (IsIdentStart(Peek()))
        Fail({line_, column_}, "a number must not run into a name");
    if (t.text.empty())
        t.text = std::string(text_.substr(start, at_ - start));
    return t;
}

Token Lexer::String(SourcePos pos) {
    Token t;
    t.pos = pos;
    t.kind = Token::Kind::String;
    Advance();  // the opening quote
    for (;;) {
        char c = Peek();
        if (at_ >= text_.size() || c == '\n')
            Fail(pos, "unterminated string");
        if (c == '"') {
            Advance();
            return t;
        }
        if (c == '\\') {
            SourcePos escape{line_, column_};
            Advance();
            char e = Peek();
            switch (e) {
                case '"':
                    t.text += '"';
                    break;
                case '\\':
                    t.text += '\\';
                    break;
                case 'n':
                    t.text += '\n';
                    break;
                case 't':
                    t.text += '\t';
                    break;
                default:
                    Fail(escape, "unknown escape in string (use \\\", \\\\, \\n or \\t)");
            }
            Advance();
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            Fail({line_, column_}, "control character in string");
        const automation::DecodedChar decoded = automation::DecodeUtf8(text_.substr(at_));
        if (!decoded.valid)
            Fail({line_, column_}, "string is not valid UTF-8");
        const std::size_t n = decoded.length;
        t.text += text_.substr(at_, n);
        for (std::size_t i = 0; i < n; ++i)
            Advance();
    }
}

std::string Lexer::RawUntilCloseParen(SourcePos& start) {
    SkipSpaceAndComments();
    start = {line_, column_};
    std::size_t from = at_;
    while (at_ < text_.size() && Peek() != ')' && Peek() != '\n')
        Advance();
    if (Peek() != ')')
        Fail(start, "missing ')'");
    std::string raw(text_.substr(from, at_ - from));
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
        raw.pop_back();
    return raw;
}

}  // namespace tlbc
