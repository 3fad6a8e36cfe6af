#include "metrics_command.h"

#include <cstdio>
#include <exception>
#include <new>

#include <text/shown.h>

#include "failure.h"
#include "metrics.h"
#include "metrics_scrape.h"
#include "serve.h"
#include "textfile.h"

namespace corvane::cli {

namespace {

ScrapeOptions OptionsOf(const Command& command) {
    ScrapeOptions options;
    options.modules = command.modules;
    options.pids = command.selection.pids;
    options.names = command.selection.names;
    return options;
}

void Log(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// A scrape that failed: its error line, logged and answered as a 500.
HttpAnswer Failed(const Failure& failure) {
    const std::string line = ErrorLine(failure);
    Log(line);
    return HttpAnswer{500, "text/plain; charset=utf-8", line + "\n"};
}

}  // namespace

int RunMetrics(const Command& command, std::string& out, std::string& err) {
    try {
        // The folder first: one that is refused costs no scrape, and the one checked is the
        // one written into, whatever takes its name meanwhile.
        posix::UniqueFd folder;
        if (!command.textfile.empty())
            folder = OpenTextfileFolder(command.textfile);
        std::unique_ptr<Client> client = CreateClient(command.binding);
        const ScrapeResult scrape = Scrape(*client, OptionsOf(command));
        std::string text = Expose(MetricFamilies(scrape), command.exposition);
        if (!folder) {
            out = std::move(text);
            return 0;
        }
        WriteTextfile(folder.get(), command.textfile, text);
    } catch (const TextfileFailed& e) {
        err = "corvane: " + text::ShownInMessage(e.what()) + "\n";  // it names the folder given
        return 1;
    }
    return 0;
}

int RunServe(const Command& command) {
    std::unique_ptr<Client> client = CreateClient(command.binding);
    const ScrapeOptions options = OptionsOf(command);
    std::array<std::int64_t, kScrapeErrors.size()> totals{};
    auto metrics = [&](Exposition exposition) -> HttpAnswer {
        try {
            ScrapeResult scrape = Scrape(*client, options);
            for (std::size_t i = 0; i < totals.size(); ++i) {
                totals[i] += scrape.errors[i];
                scrape.errors[i] = totals[i];
            }
            return HttpAnswer{200, ContentType(exposition),
                              Expose(MetricFamilies(scrape), exposition)};
        } catch (const CallFailed& e) {
            return Failed(e.failure());
        } catch (const std::bad_alloc&) {
            return Failed(Failure{E_OUTOFMEMORY, "corvane", StandardDescription(E_OUTOFMEMORY)});
        } catch (const std::exception& e) {
            // Whatever else went wrong ends this scrape only: the server goes on.
            return Failed(Failure{E_UNEXPECTED, "corvane", e.what()});
        }
    };
    ServeOptions serve;
    serve.address = command.listen;
    serve.readTimeoutMs = command.readTimeoutSeconds * 1000;
    return Serve(serve, metrics, Log);
}

}  // namespace corvane::cli
