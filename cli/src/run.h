// Carrying out one parsed command against the library.
#pragma once

#include <string>

#include "options.h"
#include "records.h"

namespace corvane::cli {

using namespace corvane::client;
using namespace corvane::exporter;

// Runs `command`: the table (or the type library listing) goes to `out`; a failed call becomes
// the error line on `err`. Returns the exit code: 0; 1 after a failed call, or when --pid or
// --name of `processes` matched no process (then only a line on `err`); 3 when the process
// of detail, memory or modules does not exist or cannot be opened (the library's error line,
// if it raised one, then a line saying which it looks like).
int Run(const Command& command, std::string& out, std::string& err);

// The records selected by the command, in the form that it asks for.
std::string Render(Records records, const Command& command);

// The type library of Corvane: registered (LoadRegTypeLib, version 11.0), else the one that
// the object's type information belongs to.
automation::ComPtr<ITypeLib> CorvaneTypeLib(Binding binding);

}  // namespace corvane::cli
