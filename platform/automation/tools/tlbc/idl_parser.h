// Reads the text of an interface definition into declarations. Checks only the syntax; the
// meaning is checked by idl_compile.
#pragma once

#include <string_view>
#include <variant>

#include "idl_ast.h"

namespace tlbc {

// The declarations, or the first syntax error.
std::variant<LibraryDecl, Diagnostic> ParseIdl(std::string_view text);

}  // namespace tlbc
