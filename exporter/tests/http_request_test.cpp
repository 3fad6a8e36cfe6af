// The endpoint's HTTP without sockets: reading a request's head within the limits, the
// answer each request gets, the exposition it asks for, and the listen address.
#include <gtest/gtest.h>

#include "http_request.h"
#include "serve.h"

namespace corvane::exporter {

namespace {

using State = RequestCheck::State;

TEST(HttpRequest, HeadsAreReadOrRefused) {
    const std::string longTarget = "/metrics?" + std::string(4100, 'a');
    const std::string bigField = "X-Big: " + std::string(8200, 'b') + "\r\n";
    struct Case {
        std::string received;
        State state;
        int status;  // Refused
    } cases[] = {
        {"", State::NeedMore, 0},
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n", State::NeedMore, 0},
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n", State::Complete, 0},
        {"GET /metrics HTTP/1.1\nHost: a\n\n", State::Complete, 0},  // LF alone
        {"GET /metrics HTTP/1.0\r\n\r\n", State::Complete, 0},       // no Host needed
        {"GET /metrics?x=1 HTTP/1.1\r\nhost:a\r\nAccept: */*\r\n\r\n", State::Complete, 0},
        {"GET /metrics HTTP/1.1\r\n\r\n", State::Refused, 400},  // 1.1 without Host
        {"GET /metrics HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", State::Refused, 400},
        {"GARBAGE\r\n\r\n", State::Refused, 400},
        {"GET  /metrics HTTP/1.1\r\nHost: a\r\n\r\n", State::Refused, 400},
        {"GET /metrics HTTP/1.1 \r\nHost: a\r\n\r\n", State::Refused, 400},
        {"GET /metrics HTTP/2.0\r\nHost: a\r\n\r\n", State::Refused, 400},
        {"GET metrics HTTP/1.1\r\nHost: a\r\n\r\n", State::Refused, 400},
        {"GET http://a/metrics HTTP/1.1\r\nHost: a\r\n\r\n", State::Refused, 400},
        {"G(T /metrics HTTP/1.1\r\nHost: a\r\n\r\n", State::Refused, 400},
        {std::string("GET /met\0rics HTTP/1.1\r\nHost: a\r\n\r\n", 36), State::Refused, 400},
        {"GET /metrics HTTP/1.1\r\nHost : a\r\n\r\n", State::Refused, 400},
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", State::Refused, 400},
        {"GET /metrics HTTP/1.1\r\nno colon\r\n\r\n", State::Refused, 400},
        {"GET /metrics HTTP/1.1\r\nHost: a\x01\r\n\r\n", State::Refused, 400},
        {"\r\n\r\n", State::Refused, 400},
        // Over the limits: refused as soon as they are passed, whole or not.
        {"GET " + longTarget + " HTTP/1.1\r\nHost: a\r\n\r\n", State::Refused, 414},
        {"GET " + longTarget, State::Refused, 414},
        {std::string(5000, 'G'), State::Refused, 414},
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n" + bigField + "\r\n", State::Refused, 431},
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n" + bigField, State::Refused, 431},
        {"GET /metrics HTTP/1.1\r\n" + std::string(8300, 'X'), State::Refused, 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received.substr(0, 60));
        const RequestCheck check = CheckRequest(c.received);
        EXPECT_EQ(check.state, c.state);
        if (c.state == State::Refused) {
            EXPECT_EQ(check.status, c.status);
            EXPECT_FALSE(check.reason.empty());
        }
    }
}

TEST(HttpRequest, WhatACompleteRequestHolds) {
    const RequestCheck check = CheckRequest(
        "GET /metrics?a=b HTTP/1.1\r\nHost: x\r\nACCEPT:  text/plain;version=0.0.4 \r\n"
        "Accept: */*\r\n\r\nignored body");
    ASSERT_EQ(check.state, State::Complete);
    EXPECT_EQ(check.request.method, "GET");
    EXPECT_EQ(check.request.target, "/metrics?a=b");
    EXPECT_EQ(check.request.path, "/metrics");
    EXPECT_EQ(check.request.accept, "text/plain;version=0.0.4, */*");
}

TEST(HttpRequest, OnlyGetMetricsIsAnswered) {
    struct Case {
        const char* method;
        const char* path;
        int status;
    } cases[] = {
        {"GET", "/metrics", 200}, {"POST", "/metrics", 405}, {"HEAD", "/metrics", 405},
        {"get", "/metrics", 405}, {"GET", "/", 404},         {"GET", "/metrics/", 404},
        {"POST", "/x", 404},      {"GET", "/Metrics", 404},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.path = c.path;
        EXPECT_EQ(StatusFor(request), c.status) << c.method << " " << c.path;
    }
}

TEST(HttpRequest, TheExpositionFollowsAccept) {
    struct Case {
        const char* accept;
        Exposition exposition;
    } cases[] = {
        {"", Exposition::OpenMetrics},
        {"*/*", Exposition::OpenMetrics},
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
         "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         Exposition::OpenMetrics},
        {"text/plain;version=0.0.4;q=0.5,*/*;q=0.1", Exposition::PrometheusText},
        {"Text/Plain", Exposition::PrometheusText},
        // q=0: not acceptable, however the range names the type.
        {"application/openmetrics-text;q=0,text/plain;q=0.5", Exposition::PrometheusText},
        {"application/openmetrics-text; Q = 0.000", Exposition::PrometheusText},
        {"application/*;q=0", Exposition::PrometheusText},
        {"*/*;q=0,text/plain", Exposition::PrometheusText},
        {"text/plain;q=0", Exposition::OpenMetrics},
        {"text/plain;q=0,application/openmetrics-text;q=0.1", Exposition::OpenMetrics},
        {"application/openmetrics-text;q=0.001", Exposition::OpenMetrics},
        {"application/openmetrics-text;q=0,application/*;q=1", Exposition::PrometheusText},
        {"*/*;q=0", Exposition::OpenMetrics},  // nothing acceptable: the default all the same
        {"application/openmetrics-text;q=zero", Exposition::OpenMetrics},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseExposition(c.accept), c.exposition) << c.accept;
}

TEST(HttpRequest, Responses) {
    EXPECT_EQ(HttpResponse(200, "text/plain", "abc"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
              "Connection: close\r\n\r\nabc");
    const std::string refused = HttpResponse(405, "text/plain", "");
    EXPECT_EQ(refused.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u);
    EXPECT_NE(refused.find("\r\nAllow: GET\r\n"), std::string::npos);
    for (int status : {400, 404, 408, 414, 431, 500, 503})
        EXPECT_STRNE(StatusText(status), "Error") << status;
}

TEST(ListenAddress, Forms) {
    struct Case {
        const char* text;
        bool valid;
        const char* bound;
    } cases[] = {
        {"127.0.0.1:9100", true, "127.0.0.1:9100"},
        {"0.0.0.0:80", true, "0.0.0.0:80"},
        {"192.168.1.20:0", true, "192.168.1.20:0"},
        {":9100", true, "127.0.0.1:9100"},
        {"9100", true, "127.0.0.1:9100"},
        {"localhost:65535", true, "127.0.0.1:65535"},
        {"127.0.0.1:65536", false, ""},
        {"127.0.0.1:", false, ""},
        {"127.0.0.1", false, ""},
        {"127.0.0.1:-1", false, ""},
        {"127.0.0.1:+80", false, ""},
        {"127.0.0.1:80x", false, ""},
        {"256.0.0.1:80", false, ""},
        {"127.1:80", false, ""},
        {"example.org:80", false, ""},
        {"[::1]:80", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::optional<ListenAddress> address = ParseListenAddress(c.text);
        EXPECT_EQ(address.has_value(), c.valid) << c.text;
        if (address && c.valid) {
            EXPECT_EQ(ListenAddressText(*address), c.bound) << c.text;
        }
    }
}

}  // namespace
}  // namespace corvane::exporter
