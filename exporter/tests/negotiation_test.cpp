// What a request's fields ask for: the exposition (Accept), gzip (Accept-Encoding), and the
// forms of --web.listen-address.
#include <gtest/gtest.h>

#include "listen_address.h"
#include "negotiation.h"

namespace corvane::exporter {
namespace {

TEST(Negotiation, TheExpositionFollowsAccept) {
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

TEST(Negotiation, GzipWhenAcceptEncodingTakesIt) {
    struct Case {
        const char* field;
        bool gzip;
    } cases[] = {
        {"", false},
        {"gzip", true},
        {"deflate, gzip;q=0.5", true},
        {"GZIP", true},
        {"x-gzip", true},
        {"*", true},
        {"identity", false},
        {"br, deflate", false},
        {"gzip;q=0", false},
        {"gzip;q=0, *", false},  // named and refused: the wildcard does not bring it back
        {"*;q=0", false},
        {"*;q=0, gzip", true},
        {"gzip;q=bad", true},  // a malformed weight is none given
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptsGzip(c.field), c.gzip) << c.field;
}

TEST(ListenAddress, Forms) {
    struct Case {
        const char* text;
        const char* bound;  // "" where it is refused
    } cases[] = {
        {"127.0.0.1:9100", "127.0.0.1:9100"},
        {"0.0.0.0:80", "0.0.0.0:80"},
        {"192.168.1.20:0", "192.168.1.20:0"},
        {":9100", "[::]:9100"},  // every interface, as Prometheus's exporters read it
        {"localhost:65535", "127.0.0.1:65535"},
        {"[::1]:80", "[::1]:80"},
        {"[::]:19779", "[::]:19779"},
        {"127.0.0.1:19779", "127.0.0.1:19779"},
        {"9100", ""},
        {"127.0.0.1:65536", ""},
        {"127.0.0.1:", ""},
        {"127.0.0.1", ""},
        {"127.0.0.1:-1", ""},
        {"127.0.0.1:+80", ""},
        {"127.0.0.1:80x", ""},
        {"256.0.0.1:80", ""},
        {"127.1:80", ""},
        {"example.org:80", ""},
        {"[::1:80", ""},
        {"[]:80", ""},
        {"[127.0.0.1]:80", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::optional<ListenAddress> address = ParseListenAddress(c.text);
        EXPECT_EQ(address.has_value(), *c.bound != 0) << c.text;
        if (address) {
            EXPECT_EQ(ListenAddressText(*address), c.bound) << c.text;
        }
    }
    EXPECT_TRUE(ParseListenAddress(kDefaultListenAddress));
}

TEST(ListenAddress, ListensAndSaysWhere) {
    Listener listener = Listen(*ParseListenAddress("127.0.0.1:0"));
    ASSERT_TRUE(listener.fd) << listener.error;
    const std::string bound = ListenAddressText(listener.bound);
    EXPECT_EQ(bound.rfind("127.0.0.1:", 0), 0u);
    EXPECT_NE(bound, "127.0.0.1:0");
    // The same port again is taken.
    Listener again = Listen(listener.bound);
    EXPECT_FALSE(again.fd);
    EXPECT_EQ(again.error.rfind("cannot listen on " + bound + ": ", 0), 0u) << again.error;
}

}  // namespace
}  // namespace corvane::exporter
