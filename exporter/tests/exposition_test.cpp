// The two text expositions, written from metric families: escaping, the # lines, the names
// each format gives counters and info families, and # EOF.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "exposition.h"
#include "hostile_names.h"
#include "metrics.h"

namespace corvane::exporter {

namespace {

TEST(Exposition, LabelValuesAreEscapedAndKeptUtf8) {
    struct Case {
        std::string value;
        std::string written;
    } cases[] = {
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"\\n", "\\\\n"},                  // a backslash and an n stay two characters
        {"tab\tand\rcr", "tab\tand\rcr"},  // only the three the formats name
        {"caf\xC3\xA9 \xE2\x80\xAE", "caf\xC3\xA9 \xE2\x80\xAE"},
        {"bad\xFF"
         "byte",
         "bad\xEF\xBF\xBD"
         "byte"},
        {"cut\xE2\x82", "cut\xEF\xBF\xBD"},
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeLabelValue(c.value), c.written) << c.value;
}

TEST(Exposition, HelpEscapesTheQuoteInOpenMetricsOnly) {
    EXPECT_EQ(EscapeHelp("a \"b\" \\ c\nd", Exposition::OpenMetrics), "a \\\"b\\\" \\\\ c\\nd");
    EXPECT_EQ(EscapeHelp("a \"b\" \\ c\nd", Exposition::PrometheusText), "a \"b\" \\\\ c\\nd");
}

TEST(Exposition, SampleValues) {
    struct Case {
        std::variant<std::int64_t, double> value;
        const char* text;
    } cases[] = {
        {std::int64_t{0}, "0"},
        {std::int64_t{-5}, "-5"},
        {std::int64_t{9007199254740993}, "9007199254740993"},  // exact above 2^53
        {0.25, "0.25"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleValueText(c.value), c.text);
}

std::vector<MetricFamily> Sample() {
    MetricFamily bytes{"x_memory_bytes", MetricType::Gauge, "bytes", "Memory \"now\".", {}};
    bytes.samples.push_back({{{"pid", "1"}, {"name", "a\"b"}}, std::int64_t{4096}});
    MetricFamily cpu{"x_cpu_seconds", MetricType::Counter, "seconds", "CPU.", {}};
    cpu.samples.push_back({{{"mode", "user"}}, 1.5});
    MetricFamily info{"x_module", MetricType::Info, "", "A module.", {}};
    info.samples.push_back({{{"path", "/lib/x\nso"}}, std::int64_t{1}});
    MetricFamily empty{"x_empty", MetricType::Gauge, "", "None.", {}};
    MetricFamily bare{"x_up", MetricType::Gauge, "", "Up.", {}};
    bare.samples.push_back({{}, std::int64_t{1}});
    return {bytes, cpu, info, empty, bare};
}

TEST(Exposition, OpenMetricsText) {
    EXPECT_EQ(Expose(Sample(), Exposition::OpenMetrics),
              "# TYPE x_memory_bytes gauge\n"
              "# UNIT x_memory_bytes bytes\n"
              "# HELP x_memory_bytes Memory \\\"now\\\".\n"
              "x_memory_bytes{pid=\"1\",name=\"a\\\"b\"} 4096\n"
              "# TYPE x_cpu_seconds counter\n"
              "# UNIT x_cpu_seconds seconds\n"
              "# HELP x_cpu_seconds CPU.\n"
              "x_cpu_seconds_total{mode=\"user\"} 1.5\n"
              "# TYPE x_module info\n"
              "# HELP x_module A module.\n"
              "x_module_info{path=\"/lib/x\\nso\"} 1\n"
              "# TYPE x_empty gauge\n"
              "# HELP x_empty None.\n"
              "# TYPE x_up gauge\n"
              "# HELP x_up Up.\n"
              "x_up 1\n"
              "# EOF\n");
    EXPECT_EQ(Expose({}, Exposition::OpenMetrics), "# EOF\n");
}

TEST(Exposition, PrometheusTextNamesTheFamiliesAfterTheirSamples) {
    EXPECT_EQ(Expose(Sample(), Exposition::PrometheusText),
              "# HELP x_memory_bytes Memory \"now\".\n"
              "# TYPE x_memory_bytes gauge\n"
              "x_memory_bytes{pid=\"1\",name=\"a\\\"b\"} 4096\n"
              "# HELP x_cpu_seconds_total CPU.\n"
              "# TYPE x_cpu_seconds_total counter\n"
              "x_cpu_seconds_total{mode=\"user\"} 1.5\n"
              "# HELP x_module_info A module.\n"
              "# TYPE x_module_info gauge\n"
              "x_module_info{path=\"/lib/x\\nso\"} 1\n"
              "# HELP x_empty None.\n"
              "# TYPE x_empty gauge\n"
              "# HELP x_up Up.\n"
              "# TYPE x_up gauge\n"
              "x_up 1\n");
}

TEST(Exposition, FamiliesTheFormatsForbidAreRefused) {
    auto family = [](std::string name, MetricType type, std::string unit, std::vector<Label> labels,
                     std::variant<std::int64_t, double> value) {
        MetricFamily f{std::move(name), type, std::move(unit), "Help.", {}};
        f.samples.push_back({std::move(labels), value});
        return f;
    };
    const MetricFamily bad[] = {
        family("1x", MetricType::Gauge, "", {}, std::int64_t{1}),
        family("x-y", MetricType::Gauge, "", {}, std::int64_t{1}),
        family("", MetricType::Gauge, "", {}, std::int64_t{1}),
        family("x_seconds_total", MetricType::Gauge, "seconds", {}, std::int64_t{1}),
        family("x", MetricType::Gauge, "bytes", {}, std::int64_t{1}),
        family("bytes", MetricType::Gauge, "bytes", {}, std::int64_t{1}),
        family("x_bytes", MetricType::Info, "bytes", {}, std::int64_t{1}),
        family("x", MetricType::Info, "", {}, std::int64_t{2}),
        family("x", MetricType::Gauge, "", {{"a-b", "v"}}, std::int64_t{1}),
        family("x", MetricType::Gauge, "", {{"__name__", "v"}}, std::int64_t{1}),
        family("x", MetricType::Gauge, "", {{"a:b", "v"}}, std::int64_t{1}),
        family("x", MetricType::Gauge, "", {{"a", "v"}, {"a", "w"}}, std::int64_t{1}),
        // Controls that neither format can escape, which a strict parser refuses.
        family("x", MetricType::Gauge, "", {{"a", "c\rr"}}, std::int64_t{1}),
        family("x", MetricType::Gauge, "", {{"a", "t\tb"}}, std::int64_t{1}),
        family("x", MetricType::Gauge, "", {{"a", "e\x1B[m"}}, std::int64_t{1}),
        family("x", MetricType::Gauge, "", {{"a", "d\x7F"}}, std::int64_t{1}),
    };
    for (const MetricFamily& f : bad) {
        SCOPED_TRACE(f.name);
        EXPECT_THROW(Expose({f}, Exposition::OpenMetrics), std::invalid_argument);
        EXPECT_THROW(Expose({f}, Exposition::PrometheusText), std::invalid_argument);
    }
    EXPECT_NO_THROW(
        Expose({family("x:y_bytes", MetricType::Gauge, "bytes", {{"_a1", ""}}, std::int64_t{1})},
               Exposition::OpenMetrics));
}

// The label value a parser reads back from one written sample: the text between the quotes,
// unescaped.
std::string ReadBack(const std::string& line) {
    const std::size_t open = line.find("=\"");
    std::string value;
    for (std::size_t i = open + 2; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\') {
            ++i;
            value += line[i] == 'n' ? '\n' : line[i];
        } else {
            value += line[i];
        }
    }
    return value;
}

class HostileName : public ::testing::TestWithParam<text::testing::HostileName> {};

// Every hostile name of the system's texts, as a label value: no control character reaches the
// answer, and a parser reads back what the CLI's text table shows.
TEST_P(HostileName, IsReadBackAsTheTableShowsIt) {
    MetricFamily family{"corvane_x", MetricType::Gauge, "", "Help.", {}};
    family.samples.push_back({{{"name", LabelText(GetParam().name)}}, std::int64_t{1}});
    for (Exposition exposition : {Exposition::OpenMetrics, Exposition::PrometheusText}) {
        const std::string text = Expose({family}, exposition);
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u >= 0x20 || c == '\n') << static_cast<int>(u);
            EXPECT_NE(u, 0x7F);
        }
        const std::size_t sample = text.find("corvane_x{");
        ASSERT_NE(sample, std::string::npos);
        EXPECT_EQ(ReadBack(text.substr(sample, text.find('\n', sample) - sample)),
                  GetParam().shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileName, ::testing::ValuesIn(text::testing::kHostileNames));

TEST(Exposition, ContentTypes) {
    EXPECT_STREQ(ContentType(Exposition::OpenMetrics),
                 "application/openmetrics-text; version=1.0.0; charset=utf-8");
    EXPECT_STREQ(ContentType(Exposition::PrometheusText),
                 "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace
}  // namespace corvane::exporter
