// Splits interface-definition text into tokens, skipping // and /* */ comments. Errors are
// thrown as SyntaxError with the position of the offending character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "idl_ast.h"

namespace tlbc {

struct SyntaxError {
    Diagnostic diagnostic;
};

struct Token {
    enum class Kind { End, Identifier, Integer, Real, String, Punct } kind = Kind::End;
    std::string text;  // identifier, string contents, or the punctuation character
    std::int64_t integer = 0;
    bool hex = false;
    double real = 0;
    SourcePos pos;

    bool Is(char punct) const {
        return kind == Kind::Punct && text.size() == 1 && text[0] == punct;
    }
    bool IsWord(std::string_view word) const { return kind == Kind::Identifier && text == word; }
};

class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}

    Token Next();
    // The raw text up to (not including) the next ')', for uuid(...) and version(...). The
    // ')' itself is left for Next.
    std::string RawUntilCloseParen(SourcePos& start);

  private:
    void SkipSpaceAndComments();
    char Peek(std::size_t ahead = 0) const {
        return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
    }
    void Advance();
    [[noreturn]] void Fail(SourcePos pos, std::string message) const;
    Token Number(SourcePos pos);
    Token String(SourcePos pos);

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
    int column_ = 1;
};

}  // namespace tlbc
