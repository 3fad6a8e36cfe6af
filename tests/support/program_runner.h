// Runs a program with extra environment variables and collects its exit code and output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

struct ProgramResult {
    int exitCode = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// `scratch` is a folder for the output files. Variables in `env` replace the inherited ones.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& scratch);

// A fresh private folder under $TMPDIR (or /tmp), removed with its files by the destructor.
class TempFolder {
  public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace corvane::testing
