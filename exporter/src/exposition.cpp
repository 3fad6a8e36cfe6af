#include "exposition.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include <automation/utf.h>

namespace corvane::exporter {

namespace {

bool NameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool NameChar(char c) {
    return NameStart(c) || (c >= '0' && c <= '9');
}

const char* TypeWord(MetricType type, Exposition exposition) {
    switch (type) {
        case MetricType::Counter:
            return "counter";
        case MetricType::Info:
            return exposition == Exposition::OpenMetrics ? "info" : "gauge";
        case MetricType::Gauge:
            break;
    }
    return "gauge";
}

// A line feed has its escape in both formats; no other control character has one, and a strict
// parser refuses the whole answer for one of them (a carriage return above all).
bool HoldsControl(std::string_view value) {
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7F)
            return true;
    }
    return false;
}

void CheckFamily(const MetricFamily& family) {
    auto fail = [&](const std::string& why) {
        throw std::invalid_argument("metric family '" + family.name + "': " + why);
    };
    if (!IsMetricName(family.name))
        fail("not a valid metric name");
    if (!family.unit.empty()) {
        const std::string suffix = "_" + family.unit;
        if (!IsMetricName(family.unit) || family.name.size() <= suffix.size() ||
            family.name.compare(family.name.size() - suffix.size(), suffix.size(), suffix) != 0)
            fail("its name must end in _" + family.unit);
        if (family.type == MetricType::Info)
            fail("an info family has no unit");
    }
    for (const Sample& sample : family.samples) {
        for (std::size_t i = 0; i < sample.labels.size(); ++i) {
            const std::string& name = sample.labels[i].name;
            if (!IsLabelName(name) || name.rfind("__", 0) == 0)
                fail("label name '" + name + "' is not allowed");
            for (std::size_t j = 0; j < i; ++j) {
                if (sample.labels[j].name == name)
                    fail("label '" + name + "' is given twice");
            }
            if (HoldsControl(sample.labels[i].value))
                fail("the value of label '" + name + "' holds a control character");
        }
        if (family.type == MetricType::Info && sample.value != decltype(sample.value){1})
            fail("an info sample's value is 1");
    }
}

void AppendSample(std::string& out, const std::string& name, const Sample& sample) {
    out += name;
    if (!sample.labels.empty()) {
        out += '{';
        for (std::size_t i = 0; i < sample.labels.size(); ++i) {
            if (i > 0)
                out += ',';
            out += sample.labels[i].name;
            out += "=\"";
            out += EscapeLabelValue(sample.labels[i].value);
            out += '"';
        }
        out += '}';
    }
    out += ' ';
    out += SampleValueText(sample.value);
    out += '\n';
}

}  // namespace

std::string SampleName(const MetricFamily& family) {
    switch (family.type) {
        case MetricType::Counter:
            return family.name + "_total";
        case MetricType::Info:
            return family.name + "_info";
        case MetricType::Gauge:
            break;
    }
    return family.name;
}

std::string EscapeLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    while (!value.empty()) {
        const automation::DecodedChar c = automation::DecodeUtf8(value);
        if (!c.valid) {
            automation::AppendUtf8(out, automation::kReplacementCharacter);
        } else if (c.codePoint == '\\') {
            out += "\\\\";
        } else if (c.codePoint == '"') {
            out += "\\\"";
        } else if (c.codePoint == '\n') {
            out += "\\n";
        } else {
            out.append(value.data(), c.length);
        }
        value.remove_prefix(c.length);
    }
    return out;
}

std::string EscapeHelp(std::string_view text, Exposition exposition) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' && exposition == Exposition::OpenMetrics) {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}

std::string SampleValueText(const std::variant<std::int64_t, double>& value) {
    if (const auto* whole = std::get_if<std::int64_t>(&value))
        return std::to_string(*whole);
    const double d = std::get<double>(value);
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

bool IsMetricName(std::string_view name) {
    if (name.empty() || !(NameStart(name[0]) || name[0] == ':'))
        return false;
    for (char c : name) {
        if (!NameChar(c) && c != ':')
            return false;
    }
    return true;
}

bool IsLabelName(std::string_view name) {
    if (name.empty() || !NameStart(name[0]))
        return false;
    for (char c : name) {
        if (!NameChar(c))
            return false;
    }
    return true;
}

std::string Expose(const std::vector<MetricFamily>& families, Exposition exposition) {
    std::string out;
    for (const MetricFamily& family : families) {
        CheckFamily(family);
        const std::string sampleName = SampleName(family);
        const std::string help = EscapeHelp(family.help, exposition);
        if (exposition == Exposition::OpenMetrics) {
            out += "# TYPE " + family.name + " " + TypeWord(family.type, exposition) + "\n";
            if (!family.unit.empty())
                out += "# UNIT " + family.name + " " + family.unit + "\n";
            out += "# HELP " + family.name + " " + help + "\n";
        } else {
            out += "# HELP " + sampleName + " " + help + "\n";
            out += "# TYPE " + sampleName + " " + TypeWord(family.type, exposition) + "\n";
        }
        for (const Sample& sample : family.samples)
            AppendSample(out, sampleName, sample);
    }
    if (exposition == Exposition::OpenMetrics)
        out += "# EOF\n";
    return out;
}

const char* ContentType(Exposition exposition) {
    return exposition == Exposition::OpenMetrics
               ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
               : "text/plain; version=0.0.4; charset=utf-8";
}

}  // namespace corvane::exporter
