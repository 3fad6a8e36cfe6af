// A whole file as bytes.
#pragma once

#include <string>

namespace corvane::testing {

// The file's content; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace corvane::testing
