// What each request gets, without sockets: the routes, the landing page, HEAD, and the gzip
// of the metrics, read back through zlib.
#include <gtest/gtest.h>

#include <zlib.h>

#include "endpoint.h"
#include "gzip.h"

namespace corvane::exporter {
namespace {

std::string Gunzip(const std::string& data) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "(not a whole gzip member)";
}

HttpRequest Request(const char* method, const char* path, const char* accept = "",
                    const char* encoding = "") {
    return HttpRequest{method, path, accept, encoding};
}

class Endpoint : public ::testing::Test {
  protected:
    HttpAnswer Get(const HttpRequest& request) {
        return Respond(request, options_, [&](Exposition exposition) {
            ++scrapes_;
            asked_ = exposition;
            return HttpAnswer{200, ContentType(exposition), std::string(5000, 'm') + "\n", {}};
        });
    }
    EndpointOptions options_{"/custom/metrics", "11.0"};
    int scrapes_ = 0;
    Exposition asked_ = Exposition::OpenMetrics;
};

TEST_F(Endpoint, Routes) {
    struct Case {
        const char* method;
        const char* path;
        int status;
        int scrapes;
    } cases[] = {
        {"GET", "/custom/metrics", 200, 1},
        {"HEAD", "/custom/metrics", 200, 1},  // the same head as a GET
        {"GET", "/", 200, 0},
        {"HEAD", "/", 200, 0},
        {"GET", "/metrics", 404, 0},
        {"GET", "/custom/metrics/", 404, 0},
        {"POST", "/custom/metrics", 405, 0},
        {"DELETE", "/", 405, 0},
        {"POST", "/elsewhere", 404, 0},
    };
    for (const Case& c : cases) {
        scrapes_ = 0;
        const HttpAnswer answer = Get(Request(c.method, c.path));
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(scrapes_, c.scrapes) << c.method << " " << c.path;
    }
}

TEST_F(Endpoint, TheLandingPageLinksTheMetrics) {
    options_.telemetryPath = "/m&\"<x>";
    const HttpAnswer page = Get(Request("GET", "/"));
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<a href=\"/m&amp;&quot;&lt;x&gt;\">"), std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("11.0"), std::string::npos);
}

TEST_F(Endpoint, MetricsAreCompressedForClientsThatAcceptGzip) {
    const HttpAnswer plain = Get(Request("GET", "/custom/metrics", "text/plain"));
    EXPECT_EQ(asked_, Exposition::PrometheusText);
    EXPECT_EQ(plain.contentEncoding, "");
    const HttpAnswer packed = Get(Request("GET", "/custom/metrics", "", "gzip, deflate"));
    EXPECT_EQ(asked_, Exposition::OpenMetrics);
    EXPECT_EQ(packed.contentEncoding, "gzip");
    EXPECT_LT(packed.body.size(), plain.body.size() / 10);
    EXPECT_EQ(Gunzip(packed.body), plain.body);
    // The landing page and refusals go as they are.
    EXPECT_EQ(Get(Request("GET", "/", "", "gzip")).contentEncoding, "");
    EXPECT_EQ(Gunzip(*Gzip("")), "");
}

TEST(TelemetryPath, Forms) {
    for (const char* good : {"/metrics", "/a/b", "/x-y_z.prom"})
        EXPECT_TRUE(IsTelemetryPath(good)) << good;
    for (const char* bad : {"", "/", "metrics", "/a?b", "/a#b", "/a b", "/a\nb", "/a\x7F"})
        EXPECT_FALSE(IsTelemetryPath(bad)) << bad;
}

}  // namespace
}  // namespace corvane::exporter
