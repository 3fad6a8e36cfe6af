// The metrics as a file for node_exporter's textfile collector, which reads every *.prom file
// of its folder at each scrape: written whole or not at all.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <posix/unique_fd.h>

namespace corvane::exporter {

// The file's name in the folder.
inline constexpr const char* kTextfileName = "corvane.prom";

class TextfileFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The folder DIR, reached as the runtime reaches a module's folders: DIR and every folder
// above it owned by the caller or root and writable by no one else (a sticky folder such as
// /tmp is safe for the entries they own), none a symbolic link, so that no other user can
// steer the file into a folder of their choosing. What is written goes through the descriptor
// returned, never the name again. TextfileFailed otherwise, saying why: "'DIR' is not a
// directory", "cannot open the folder 'DIR': ...", or the refusal naming the folder at fault.
posix::UniqueFd OpenTextfileFolder(const std::string& dir);

// Writes `text` to `name` in `folder` (DIR, from OpenTextfileFolder) atomically: into a new
// hidden temporary file there (not ending in .prom, so the collector never reads it half
// written), mode 0644 whatever the umask, synced, then renamed over the name, and the folder
// synced. The rename replaces whatever the name was, a symbolic link included, without
// following it. On failure the temporary file is removed and TextfileFailed says which step
// failed and why; an earlier file at the name stays as it was.
void WriteTextfile(int folder, const std::string& dir, std::string_view text,
                   const std::string& name = kTextfileName);

// Both: DIR opened and checked, then the file written into it.
void WriteTextfile(const std::string& dir, std::string_view text,
                   const std::string& name = kTextfileName);

}  // namespace corvane::exporter
