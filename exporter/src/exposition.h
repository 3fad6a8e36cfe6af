// The text expositions that Prometheus reads: OpenMetrics 1.0.0, and the older Prometheus text
// format 0.0.4, which node_exporter's textfile collector and `promtool check metrics` parse.
// Both are written from the same metric families.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::exporter {

enum class Exposition { OpenMetrics, PrometheusText };

enum class MetricType { Gauge, Counter, Info };

struct Label {
    std::string name;
    std::string value;  // UTF-8; escaped when written
};

struct Sample {
    std::vector<Label> labels;
    std::variant<std::int64_t, double> value;
};

// One metric family as OpenMetrics names it: a counter's family lacks the "_total" of its
// samples, an info family the "_info"; with a unit, the name ends in "_" and the unit.
struct MetricFamily {
    std::string name;
    MetricType type = MetricType::Gauge;
    std::string unit;  // "bytes", "seconds", or empty
    std::string help;
    std::vector<Sample> samples;
};

// The name its samples carry: NAME_total for a counter, NAME_info for an info family.
std::string SampleName(const MetricFamily& family);

// A label value inside its double quotes: backslash, double quote and line feed escaped
// (\\, \", \n); bytes that are not UTF-8 become U+FFFD, as both formats admit UTF-8 only.
std::string EscapeLabelValue(std::string_view value);

// A HELP text: backslash and line feed escaped, and in OpenMetrics the double quote too.
std::string EscapeHelp(std::string_view text, Exposition exposition);

// A sample value: whole numbers exactly, others as the shortest text that reads back the same
// double; NaN, +Inf and -Inf as both formats spell them.
std::string SampleValueText(const std::variant<std::int64_t, double>& value);

// Whether `name` is a valid metric or label name ([a-zA-Z_:][a-zA-Z0-9_:]*; no colon in a
// label name).
bool IsMetricName(std::string_view name);
bool IsLabelName(std::string_view name);

// The whole exposition. OpenMetrics: per family "# TYPE", "# UNIT" (when it has a unit) and
// "# HELP", then its samples, and "# EOF" at the end. Prometheus text: "# HELP" and "# TYPE"
// under the sample name (an info family as a gauge named NAME_info, which is how that format
// carries it), then the samples. Throws std::invalid_argument for a family whose name, unit or
// labels the formats do not allow (a label value with a control character other than the line
// feed among them: label values of the system's texts are shown first, see LabelText), so that
// a bad exposition is never written.
std::string Expose(const std::vector<MetricFamily>& families, Exposition exposition);

// The media type of each: "application/openmetrics-text; version=1.0.0; charset=utf-8" and
// "text/plain; version=0.0.4; charset=utf-8".
const char* ContentType(Exposition exposition);

}  // namespace corvane::exporter
