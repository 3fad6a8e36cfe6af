// What a scrape's request asks for in its header fields: the exposition (Accept) and the
// compression (Accept-Encoding), each weighed by its q values. No sockets here.
#pragma once

#include <string_view>

#include "exposition.h"

namespace corvane::exporter {

// OpenMetrics, unless the Accept field names the Prometheus text format (text/plain) and not
// OpenMetrics: what Prometheus asks for, and what older readers can still get. A media range
// with q=0 is not acceptable: OpenMetrics refused so (by name or by a wildcard) gives the text
// format unless that is refused too; when both are, OpenMetrics is sent all the same.
Exposition ChooseExposition(std::string_view accept);

// Whether the Accept-Encoding field takes gzip: named (or as x-gzip) with a q above 0, or
// matched by "*" with a q above 0 and not named with q=0. No field: no compression.
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace corvane::exporter
