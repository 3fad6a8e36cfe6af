// One environment variable set for a scope.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace corvane::testing {

// Sets the variable (or clears it, for a null value) for the life of the object, then puts
// back what it was.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const char* value);
    ScopedEnv(std::string name, const std::string& value)
        : ScopedEnv(std::move(name), value.c_str()) {}
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace corvane::testing
