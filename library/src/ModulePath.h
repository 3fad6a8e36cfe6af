// Where the library's own module file lies.
#pragma once

#include <string>

namespace corvane {

// The absolute path of the file that holds this code (Corvane.so), resolved through symbolic
// links; empty when it cannot be found.
std::string ModulePath();

}  // namespace corvane
