#include "endpoint.h"

#include <algorithm>
#include <utility>

#include "gzip.h"
#include "negotiation.h"

namespace corvane::exporter {

namespace {

HttpAnswer Plain(int status, std::string body) {
    return HttpAnswer{status, "text/plain; charset=utf-8", std::move(body), {}};
}

std::string HtmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string LandingPage(const EndpointOptions& options) {
    const std::string path = HtmlEscaped(options.telemetryPath);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
           "<title>Corvane exporter</title></head>\n<body>\n<h1>Corvane exporter</h1>\n"
           "<p>The processes of this machine for Prometheus: <a href=\"" +
           path + "\">" + path + "</a></p>\n<p>Version " + HtmlEscaped(options.version) +
           "</p>\n</body>\n</html>\n";
}

}  // namespace

bool IsTelemetryPath(const std::string& path) {
    return path.size() > 1 && path[0] == '/' && std::none_of(path.begin(), path.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               return u <= 0x20 || u == 0x7F || c == '?' || c == '#';
           });
}

HttpAnswer Respond(const HttpRequest& request, const EndpointOptions& options,
                   const std::function<HttpAnswer(Exposition)>& metrics) {
    const bool landing = request.path == "/";
    if (!landing && request.path != options.telemetryPath)
        return Plain(404, "only / and " + options.telemetryPath + " are served\n");
    if (request.method != "GET" && request.method != "HEAD")
        return Plain(405, "only GET and HEAD are answered\n");
    if (landing)
        return HttpAnswer{200, "text/html; charset=utf-8", LandingPage(options), {}};
    HttpAnswer answer = metrics(ChooseExposition(request.accept));
    if (answer.status == 200 && AcceptsGzip(request.acceptEncoding)) {
        if (std::optional<std::string> compressed = Gzip(answer.body)) {
            answer.body = std::move(*compressed);
            answer.contentEncoding = "gzip";
        }
    }
    return answer;
}

}  // namespace corvane::exporter
