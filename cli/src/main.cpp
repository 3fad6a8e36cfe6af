// corvane: a command-line automation client of the Corvane library.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "options.h"
#include "run.h"
#include "terminal.h"
#include "tools/out_of_memory.h"

namespace {

// Writes all of `text` to `stream`; false when the stream refuses it (a full disk, a closed
// pipe).
bool WriteAll(std::FILE* stream, const std::string& text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
        return false;
    }
    return std::fflush(stream) == 0;
}

}  // namespace

int main(int argc, char** argv) try {
    using namespace corvane::cli;
    Parsed parsed = ParseCommandLine(argc, argv);
    std::string out = std::move(parsed.out);
    std::string err = std::move(parsed.err);
    int code = parsed.exitCode;
    if (parsed.command) {
        parsed.command->terminalWidth = TerminalWidth(STDOUT_FILENO);
        code = Run(*parsed.command, out, err);
    }

    if (!WriteAll(stdout, out)) {
        int error = errno;
        std::fprintf(stderr, "corvane: cannot write the output: %s\n", std::strerror(error));
        return 1;
    }
    WriteAll(stderr, err);
    return code;
} catch (const std::bad_alloc&) {
    automation::tools::ExitOutOfMemory();
}
