// What each request gets: the metrics at the telemetry path, a landing page at / that links
// them, 404 elsewhere, 405 for a method other than GET and HEAD; the metrics gzip-compressed
// for a client that accepts it. No sockets here.
#pragma once

#include <functional>
#include <string>

#include "exposition.h"
#include "http_server.h"

namespace corvane::exporter {

struct EndpointOptions {
    std::string telemetryPath = "/metrics";
    std::string version;  // shown on the landing page
};

// Whether `path` can be the telemetry path: it starts with '/', is not "/" itself, and holds
// no '?', '#', space or control character.
bool IsTelemetryPath(const std::string& path);

// The answer to `request`; `metrics` makes the metrics in the exposition asked for (a HEAD
// makes them too, so that its head is the one a GET gets).
HttpAnswer Respond(const HttpRequest& request, const EndpointOptions& options,
                   const std::function<HttpAnswer(Exposition)>& metrics);

}  // namespace corvane::exporter
