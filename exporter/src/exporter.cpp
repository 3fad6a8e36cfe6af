#include "exporter.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "failure.h"
#include "groups.h"
#include "metrics.h"

namespace corvane::exporter {

using namespace corvane::client;

namespace {

constexpr const char* kProgram = "corvane-exporter: ";

void Log(const std::string& line) {
    std::fputs((kProgram + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// A scrape that failed: its error line, logged and answered as a 500.
HttpAnswer Failed(const Failure& failure) {
    const std::string line = FailureText(failure);
    Log(line);
    return HttpAnswer{500, "text/plain; charset=utf-8", kProgram + line + "\n", {}};
}

}  // namespace

int ServeMetrics(const ExporterOptions& options) {
    // First, so that a stop signal is taken as one from now on.
    StopSignals signals;
    std::unique_ptr<Client> client;
    try {
        client = CreateClient(options.binding);
    } catch (const CallFailed& e) {
        Log(FailureText(e.failure()));
        return 1;
    }
    Listener listener = Listen(options.address);
    if (!listener.fd) {
        Log(listener.error);
        return 1;
    }
    Log("listening on http://" + ListenAddressText(listener.bound) +
        options.endpoint.telemetryPath);

    // A scrape of many processes ends early when the exporter is told to stop.
    ScrapeOptions scrapeOptions = options.scrape;
    scrapeOptions.stopped = [&] { return signals.Pending(); };
    GroupLedger ledger;
    std::array<std::int64_t, kScrapeErrors.size()> totals{};
    auto metrics = [&](Exposition exposition) -> HttpAnswer {
        try {
            ScrapeResult scrape = Scrape(*client, scrapeOptions);
            for (std::size_t i = 0; i < totals.size(); ++i) {
                totals[i] += scrape.errors[i];
                scrape.errors[i] = totals[i];
            }
            return HttpAnswer{200,
                              ContentType(exposition),
                              Expose(AllFamilies(scrape, options.groupBy, ledger), exposition),
                              {}};
        } catch (const ScrapeStopped&) {
            return HttpAnswer{503, "text/plain; charset=utf-8", "the exporter is stopping\n", {}};
        } catch (const CallFailed& e) {
            return Failed(e.failure());
        } catch (const std::bad_alloc&) {
            return Failed(Failure{E_OUTOFMEMORY, "corvane", StandardDescription(E_OUTOFMEMORY)});
        } catch (const std::exception& e) {
            // Whatever else went wrong ends this scrape only: the server goes on.
            return Failed(Failure{E_UNEXPECTED, "corvane", e.what()});
        }
    };
    return Serve(
        std::move(listener), options.server, signals,
        [&](const HttpRequest& request) { return Respond(request, options.endpoint, metrics); },
        Log);
}

}  // namespace corvane::exporter
