// Carrying out one parsed command against the library.
#pragma once

#include <string>

#include "options.h"

namespace corvane::cli {

// Runs `command`: the table (or the type library listing) goes to `out`; a failed call becomes
// the error line on `err`. Returns the exit code: 0, or 1 after a failed call.
int Run(const Command& command, std::string& out, std::string& err);

// The table in the form that the command asks for.
std::string Render(const Table& table, Format format);

// The type library of Corvane: registered (LoadRegTypeLib, version 11.0), else the one that
// the object's type information belongs to.
automation::ComPtr<ITypeLib> CorvaneTypeLib(Binding binding);

}  // namespace corvane::cli
