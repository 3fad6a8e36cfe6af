#include "http_request.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace corvane::exporter {

namespace {

bool TokenChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), TokenChar);
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

RequestCheck Refuse(int status, std::string reason) {
    RequestCheck check;
    check.state = RequestCheck::State::Refused;
    check.status = status;
    check.reason = std::move(reason);
    return check;
}

// The next line of `text` from `at`, without its CR LF or LF; nothing when no line end is
// there yet.
std::optional<std::string_view> NextLine(std::string_view text, std::size_t& at) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    at = end + 1;
    return line;
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

}  // namespace

RequestCheck CheckRequest(std::string_view received) {
    std::size_t at = 0;
    const std::optional<std::string_view> requestLine = NextLine(received, at);
    if (!requestLine) {
        if (received.size() > kMaxRequestLine)
            return Refuse(414, "the request line is longer than 4096 bytes");
        return {};
    }
    if (requestLine->size() > kMaxRequestLine)
        return Refuse(414, "the request line is longer than 4096 bytes");

    // The head ends at the first empty line; until then, only the limit.
    std::size_t headEnd = at;
    bool ended = false;
    while (true) {
        std::size_t next = headEnd;
        const std::optional<std::string_view> line = NextLine(received, next);
        if (!line)
            break;
        headEnd = next;
        if (line->empty()) {
            ended = true;
            break;
        }
    }
    if ((ended ? headEnd : received.size()) > kMaxRequestHead)
        return Refuse(431, "the request's header fields are longer than 8192 bytes");
    if (!ended)
        return {};

    const std::string_view line = *requestLine;
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return Refuse(400, "the request line is not METHOD TARGET HTTP-VERSION");
    HttpRequest request;
    request.method = std::string(line.substr(0, first));
    request.target = std::string(line.substr(first + 1, second - first - 1));
    const std::string_view version = line.substr(second + 1);
    if (!IsToken(request.method))
        return Refuse(400, "the method is not a token");
    if (request.target.empty() || request.target[0] != '/' || HasControl(request.target))
        return Refuse(400, "the target is not a path");
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return Refuse(400, "the version is not HTTP/1.0 or HTTP/1.1");
    request.path = request.target.substr(0, request.target.find('?'));

    bool host = false;
    std::size_t fieldAt = at;
    while (true) {
        const std::optional<std::string_view> field = NextLine(received, fieldAt);
        if (!field || field->empty())
            break;
        if (field->front() == ' ' || field->front() == '\t')
            return Refuse(400, "a header field is folded over two lines");
        const std::size_t colon = field->find(':');
        if (colon == std::string_view::npos || !IsToken(field->substr(0, colon)))
            return Refuse(400, "a header field is not NAME: VALUE");
        const std::string_view value = Trim(field->substr(colon + 1));
        if (HasControl(value))
            return Refuse(400, "a header field holds a control character");
        const std::string name = Lower(field->substr(0, colon));
        if (name == "host") {
            if (host)
                return Refuse(400, "the Host field is given twice");
            host = true;
        } else if (name == "accept") {
            if (!request.accept.empty())
                request.accept += ", ";
            request.accept += value;
        }
    }
    if (version == "HTTP/1.1" && !host)
        return Refuse(400, "an HTTP/1.1 request has no Host field");
    RequestCheck check;
    check.state = RequestCheck::State::Complete;
    check.request = std::move(request);
    return check;
}

int StatusFor(const HttpRequest& request) {
    if (request.path != "/metrics")
        return 404;
    if (request.method != "GET")
        return 405;
    return 200;
}

namespace {

// The quality that an Accept field gives `type` ("application/openmetrics-text"): that of the
// most specific media range that matches it (the type itself, then "application/*", then
// "*/*"), and whether the type was named itself. Nothing when no range matches.
struct Quality {
    double q = 1;
    bool named = false;
};

std::optional<Quality> QualityOf(std::string_view accept, std::string_view type) {
    const std::string_view group = type.substr(0, type.find('/') + 1);  // "application/"
    std::optional<Quality> found;
    int foundRank = 0;
    const std::string lower = Lower(accept);
    std::string_view rest = lower;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view range = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t semicolon = range.find(';');
        const std::string_view media = Trim(range.substr(0, semicolon));
        int rank = 0;
        if (media == type)
            rank = 3;
        else if (media.size() == group.size() + 1 && media.starts_with(group) &&
                 media.back() == '*')
            rank = 2;
        else if (media == "*/*")
            rank = 1;
        if (rank == 0 || rank <= foundRank)
            continue;
        Quality quality;
        quality.named = rank == 3;
        std::string_view parameters =
            semicolon == std::string_view::npos ? std::string_view() : range.substr(semicolon);
        while (!parameters.empty()) {
            parameters.remove_prefix(1);  // the ';'
            const std::size_t next = parameters.find(';');
            const std::string_view parameter = Trim(parameters.substr(0, next));
            parameters =
                next == std::string_view::npos ? std::string_view() : parameters.substr(next);
            const std::size_t equals = parameter.find('=');
            if (equals == std::string_view::npos || Trim(parameter.substr(0, equals)) != "q")
                continue;
            const std::string value(Trim(parameter.substr(equals + 1)));
            char* end = nullptr;
            const double q = std::strtod(value.c_str(), &end);
            // A malformed weight is taken as none given.
            if (!value.empty() && end == value.c_str() + value.size() && q >= 0 && q <= 1)
                quality.q = q;
        }
        found = quality;
        foundRank = rank;
    }
    return found;
}

}  // namespace

Exposition ChooseExposition(std::string_view accept) {
    const std::optional<Quality> openMetrics = QualityOf(accept, "application/openmetrics-text");
    const std::optional<Quality> text = QualityOf(accept, "text/plain");
    if (openMetrics && openMetrics->named && openMetrics->q > 0)
        return Exposition::OpenMetrics;
    if (text && text->named && text->q > 0)
        return Exposition::PrometheusText;
    // OpenMetrics refused (q=0) and the text format not: the text format.
    if (openMetrics && openMetrics->q == 0 && (!text || text->q > 0))
        return Exposition::PrometheusText;
    return Exposition::OpenMetrics;
}

const char* StatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

std::string HttpResponse(int status, std::string_view contentType, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\n";
    out += "Content-Type: ";
    out += contentType;
    out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (status == 405)
        out += "Allow: GET\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

}  // namespace corvane::exporter
