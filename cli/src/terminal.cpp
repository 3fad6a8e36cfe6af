#include "terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "options.h"

namespace corvane::cli {

using namespace corvane::client;

std::optional<std::size_t> TerminalWidth(int fd) {
    if (!isatty(fd))
        return std::nullopt;
    if (const char* columns = std::getenv("COLUMNS")) {
        std::optional<LONG> n = ParseLong(columns);
        if (n && *n > 0)
            return static_cast<std::size_t>(*n);
    }
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return std::nullopt;
}

}  // namespace corvane::cli
