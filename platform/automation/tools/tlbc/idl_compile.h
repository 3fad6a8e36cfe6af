// Turns parsed declarations into a type library description: resolves type and enumeration
// names (forward references allowed), assigns missing dispatch ids, and checks what would make
// the library ambiguous or unusable (duplicate names, ids and GUIDs, misplaced retval,
// defaults that do not fit their parameter).
#pragma once

#include <variant>
#include <vector>

#include "idl_ast.h"
#include "model.h"

namespace tlbc {

// The description, or every problem found (in the order of the text).
std::variant<automation::typelib::Library, std::vector<Diagnostic>> CompileIdl(
    const LibraryDecl& declarations);

}  // namespace tlbc
