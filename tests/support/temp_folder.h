// A temporary folder of a test's own.
#pragma once

#include <string>
#include <string_view>

namespace corvane::testing {

// A fresh private folder (mode 0700) under $TMPDIR, or /tmp. The destructor removes it with
// everything in it, folders that a test left read-only included.
class TempFolder {
  public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::string& path() const { return path_; }
    // The path of `name` below the folder.
    std::string operator/(std::string_view name) const;

    // Writes a file below the folder, making the folders above it.
    void Write(const std::string& relative, const std::string& text) const;
    // Makes a symbolic link below the folder to `target`, making the folders above it.
    void Link(const std::string& relative, const std::string& target) const;

  private:
    std::string path_;
};

}  // namespace corvane::testing
