#include "negotiation.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

namespace corvane::exporter {

namespace {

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

// The quality that a field of weighed items (Accept, Accept-Encoding) gives one thing: that of
// the most specific item that matches it, as `rank` says (0: no match, 3: the thing itself,
// lower for wildcards), and whether the thing was named itself. Nothing when no item matches.
struct Quality {
    double q = 1;
    bool named = false;
};

template <class Rank>
std::optional<Quality> QualityOf(std::string_view field, Rank rank) {
    std::optional<Quality> found;
    int foundRank = 0;
    const std::string lower = Lower(field);
    std::string_view rest = lower;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view range = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t semicolon = range.find(';');
        const std::string_view media = Trim(range.substr(0, semicolon));
        const int itemRank = rank(media);
        if (itemRank == 0 || itemRank <= foundRank)
            continue;
        Quality quality;
        quality.named = itemRank == 3;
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
        foundRank = itemRank;
    }
    return found;
}

// Ranks a media range against `type` ("application/openmetrics-text"): the type itself, then
// "application/*", then "*/*".
auto MediaRank(std::string_view type) {
    return [type](std::string_view media) {
        const std::string_view group = type.substr(0, type.find('/') + 1);  // "application/"
        if (media == type)
            return 3;
        if (media.size() == group.size() + 1 && media.starts_with(group) && media.back() == '*')
            return 2;
        return media == "*/*" ? 1 : 0;
    };
}

}  // namespace

Exposition ChooseExposition(std::string_view accept) {
    const std::optional<Quality> openMetrics =
        QualityOf(accept, MediaRank("application/openmetrics-text"));
    const std::optional<Quality> text = QualityOf(accept, MediaRank("text/plain"));
    if (openMetrics && openMetrics->named && openMetrics->q > 0)
        return Exposition::OpenMetrics;
    if (text && text->named && text->q > 0)
        return Exposition::PrometheusText;
    // OpenMetrics refused (q=0) and the text format not: the text format.
    if (openMetrics && openMetrics->q == 0 && (!text || text->q > 0))
        return Exposition::PrometheusText;
    return Exposition::OpenMetrics;
}

bool AcceptsGzip(std::string_view acceptEncoding) {
    const auto rank = [](std::string_view coding) {
        return coding == "gzip" || coding == "x-gzip" ? 3 : coding == "*" ? 1 : 0;
    };
    const std::optional<Quality> gzip = QualityOf(acceptEncoding, rank);
    return gzip && gzip->q > 0;
}

}  // namespace corvane::exporter
