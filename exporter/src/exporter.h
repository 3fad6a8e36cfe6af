// The exporter as a whole: the library created once, a scrape at each request for the
// metrics, the groups' counters and the scrape's error counts kept over the server's life, as
// counters are.
#pragma once

#include <string>

#include "client.h"
#include "endpoint.h"
#include "families.h"
#include "http_server.h"
#include "listen_address.h"
#include "metrics_scrape.h"

namespace corvane::exporter {

struct ExporterOptions {
    client::Binding binding = client::Binding::Late;
    ScrapeOptions scrape;
    GroupBy groupBy = GroupBy::Name;
    ListenAddress address;
    EndpointOptions endpoint;
    ServerOptions server;
};

// Serves until SIGTERM or SIGINT, writing its lines straight to standard error, each starting
// "corvane-exporter: " (where it listens first). A scrape that fails is answered 500 with its
// error line, which is logged too; the server goes on. 0 when a signal ended it, 1 when the
// library or the socket could not be set up.
int ServeMetrics(const ExporterOptions& options);

}  // namespace corvane::exporter
