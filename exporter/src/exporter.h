// The metrics endpoint as a whole: the library created once, a scrape at each GET /metrics, the
// scrape's error counts added up over the server's life, as counters do.
#pragma once

#include "client.h"
#include "metrics_scrape.h"
#include "serve.h"

namespace corvane::exporter {

struct ExporterOptions {
    client::Binding binding = client::Binding::Late;
    ScrapeOptions scrape;
    ServeOptions serve;
};

// Serves until SIGTERM or SIGINT, writing its lines straight to standard error (the address
// bound first). A scrape that fails is answered 500 with its error line, which is logged too;
// the server goes on. 0 when a signal ended it, 1 when the socket could not be set up.
int ServeMetrics(const ExporterOptions& options);

}  // namespace corvane::exporter
