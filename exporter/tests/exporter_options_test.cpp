// corvane-exporter's command line: the ecosystem's flags, their defaults, and the refusals.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "exporter_options.h"

namespace corvane::exporter {
namespace {

ExporterCommand Parse(std::initializer_list<const char*> args) {
    std::vector<const char*> argv = {"corvane-exporter"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ParseExporterCommand(static_cast<int>(argv.size()), argv.data());
}

TEST(ExporterOptions, Defaults) {
    const ExporterCommand plain = Parse({});
    ASSERT_TRUE(plain.options) << plain.err;
    EXPECT_EQ(ListenAddressText(plain.options->address), "127.0.0.1:19779");
    EXPECT_EQ(plain.options->endpoint.telemetryPath, "/metrics");
    EXPECT_EQ(plain.options->server.readTimeoutMs, 5000);
    EXPECT_EQ(plain.options->groupBy, GroupBy::Name);
    EXPECT_FALSE(plain.options->scrape.modules);
    EXPECT_TRUE(plain.options->scrape.pids.empty());
}

TEST(ExporterOptions, EveryFlag) {
    const ExporterCommand full =
        Parse({"--web.listen-address=0.0.0.0:9100", "--web.read-timeout", "2",
               "--collector.modules", "--name", "sleep", "--web.telemetry-path", "/probe",
               "--group-by=pid", "--pid", "1,2", "--pid=3"});
    ASSERT_TRUE(full.options) << full.err;
    EXPECT_EQ(ListenAddressText(full.options->address), "0.0.0.0:9100");
    EXPECT_EQ(full.options->server.readTimeoutMs, 2000);
    EXPECT_TRUE(full.options->scrape.modules);
    EXPECT_EQ(full.options->scrape.names, (std::vector<std::string>{"sleep"}));
    EXPECT_EQ(full.options->scrape.pids, (std::vector<LONG>{1, 2, 3}));
    EXPECT_EQ(full.options->endpoint.telemetryPath, "/probe");
    EXPECT_EQ(full.options->groupBy, GroupBy::Pid);
    const ExporterCommand every = Parse({"--web.listen-address", ":0"});
    ASSERT_TRUE(every.options) << every.err;
    EXPECT_EQ(ListenAddressText(every.options->address), "[::]:0");
}

TEST(ExporterOptions, VersionAndHelp) {
    const ExporterCommand version = Parse({"--version"});
    EXPECT_FALSE(version.options);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "corvane-exporter, version 11.0\n");
    const ExporterCommand help = Parse({"--help"});
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* flag : {"--web.listen-address", "--web.telemetry-path", "--collector.modules",
                             "--group-by", "--version", "127.0.0.1:19779"}) {
        EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
    }
}

TEST(ExporterOptions, Refusals) {
    struct Case {
        std::initializer_list<const char*> args;
        const char* says;
    } refused[] = {
        {{"--web.listen-address", "example.org:80"}, "--web.listen-address takes HOST:PORT"},
        {{"--web.listen-address", "127.0.0.1:99999"}, "not '127.0.0.1:99999'"},
        {{"--web.read-timeout", "0"}, "--web.read-timeout takes a whole"},
        {{"--web.read-timeout", "1.5"}, "--web.read-timeout takes a whole"},
        {{"--web.telemetry-path", "metrics"}, "--web.telemetry-path takes a path"},
        {{"--web.telemetry-path", "/"}, "--web.telemetry-path takes a path"},
        {{"--group-by", "user"}, "--group-by takes name or pid, not 'user'"},
        {{"--pid", "x"}, "--pid takes process ids"},
        {{"--pid", "1,,2"}, "not ''"},
        {{"--pid", "0"}, "not '0'"},
        {{"--listen", ":1"}, "--listen"},
        {{"--textfile", "/x"}, "--textfile"},
        {{"7"}, "7"},
        {{"--web.telemetry-path", "/a\x1B[2J"}, "\\x1B[2J"},  // the line shows it escaped
    };
    for (const Case& c : refused) {
        const ExporterCommand p = Parse(c.args);
        std::string line;
        for (const char* a : c.args)
            line += std::string("[") + a + "] ";
        EXPECT_FALSE(p.options) << line;
        EXPECT_EQ(p.exitCode, 2) << line;
        EXPECT_EQ(p.err.rfind("corvane-exporter: ", 0), 0u) << line << p.err;
        EXPECT_NE(p.err.find(c.says), std::string::npos) << line << p.err;
    }
}

}  // namespace
}  // namespace corvane::exporter
