// The groups' ledger over a run of scrapes: sums by name, counters that never go down when
// processes end, exec or reuse a pid, and a bound on the groups kept.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "exposition.h"
#include "groups.h"

namespace corvane::exporter {
namespace {

ProcessReading Process(std::int64_t pid, const char* name, std::int64_t workingSet,
                       std::int64_t userMs, std::int64_t systemMs, std::int64_t faults) {
    ProcessReading p;
    p.pid = pid;
    p.name = name;
    p.memory = MemoryReading{workingSet, workingSet / 2, faults};
    p.times = TimesReading{userMs, systemMs};
    return p;
}

std::map<std::string, GroupRow> ByName(const std::vector<GroupRow>& rows) {
    std::map<std::string, GroupRow> out;
    for (const GroupRow& row : rows)
        out[row.group] = row;
    return out;
}

TEST(Groups, SumsEachNameAndOrdersThem) {
    GroupLedger ledger;
    ScrapeResult scrape;
    scrape.processes = {Process(1, "sshd", 100, 10, 1, 5), Process(2, "bash", 50, 3, 2, 7),
                        Process(3, "sshd", 200, 20, 4, 6)};
    scrape.processes[2].modules = {{"/usr/lib/libssl.so.3", true}};
    const std::vector<GroupRow> rows = ledger.Add(scrape);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].group, "bash");
    EXPECT_EQ(rows[1].group, "sshd");
    EXPECT_EQ(rows[1].processes, 2);
    EXPECT_EQ(rows[1].workingSetBytes, 300);
    EXPECT_EQ(rows[1].pagefileBytes, 150);
    EXPECT_EQ(rows[1].counters.userMs, 30);
    EXPECT_EQ(rows[1].counters.systemMs, 5);
    EXPECT_EQ(rows[1].counters.pageFaults, 11);
    EXPECT_EQ(rows[1].deletedModuleProcesses, 1);
    EXPECT_EQ(rows[0].deletedModuleProcesses, 0);
}

// One step of a run: what a scrape reads, and what group "w" must then show.
struct Step {
    const char* what;
    std::vector<ProcessReading> processes;
    std::vector<std::int64_t> unread;
    std::int64_t processesShown;
    std::int64_t userMs;
    std::int64_t faults;
};

TEST(Groups, CountersNeverGoDownAsProcessesComeAndGo) {
    const Step steps[] = {
        {"two workers",
         {Process(10, "w", 1, 100, 0, 10), Process(11, "w", 1, 50, 0, 5)},
         {},
         2,
         150,
         15},
        {"they run on",
         {Process(10, "w", 1, 120, 0, 12), Process(11, "w", 1, 60, 0, 6)},
         {},
         2,
         180,
         18},
        {"one ends: its counts stay", {Process(10, "w", 1, 130, 0, 13)}, {}, 1, 190, 19},
        {"a pid reused by a new worker, lower counts",
         {Process(10, "w", 1, 5, 0, 1)},
         {},
         1,
         195,
         20},
        {"unread for a scrape: its last counts hold", {}, {10}, 0, 195, 20},
        {"read again", {Process(10, "w", 1, 7, 0, 2)}, {}, 1, 197, 21},
        {"it execs into another name: w keeps its counts",
         {Process(10, "other", 1, 8, 0, 3)},
         {},
         0,
         197,
         21},
        {"all gone", {}, {}, 0, 197, 21},
    };
    GroupLedger ledger;
    for (const Step& step : steps) {
        ScrapeResult scrape;
        scrape.processes = step.processes;
        scrape.unread = step.unread;
        std::map<std::string, GroupRow> rows = ByName(ledger.Add(scrape));
        ASSERT_EQ(rows.count("w"), 1u) << step.what;
        EXPECT_EQ(rows["w"].processes, step.processesShown) << step.what;
        EXPECT_EQ(rows["w"].counters.userMs, step.userMs) << step.what;
        EXPECT_EQ(rows["w"].counters.pageFaults, step.faults) << step.what;
    }
}

TEST(Groups, TimesNotReadKeepTheLastOnes) {
    GroupLedger ledger;
    ScrapeResult first;
    first.processes = {Process(5, "p", 1, 40, 30, 1)};
    ledger.Add(first);
    ScrapeResult second;
    second.processes = {Process(5, "p", 1, 0, 0, 2)};
    second.processes[0].times.reset();  // its detail was refused this time
    const std::vector<GroupRow> rows = ledger.Add(second);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].counters.userMs, 40);
    EXPECT_EQ(rows[0].counters.systemMs, 30);
    EXPECT_EQ(rows[0].counters.pageFaults, 2);
}

TEST(Groups, HostileNamesAreOneLabelValueEach) {
    GroupLedger ledger;
    ScrapeResult scrape;
    scrape.processes = {Process(1, "a\rb", 1, 0, 0, 0), Process(2, "a\\rb", 1, 0, 0, 0)};
    const std::vector<GroupRow> rows = ledger.Add(scrape);
    ASSERT_EQ(rows.size(), 2u);  // a carriage return and a backslash with r stay apart
    EXPECT_EQ(rows[0].group, "a\\\\rb");
    EXPECT_EQ(rows[1].group, "a\\rb");
    const std::string text = Expose(GroupFamilies(rows, false), Exposition::OpenMetrics);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find(R"(corvane_group_processes{group="a\\rb"} 1)"), std::string::npos) << text;
}

TEST(Groups, IdleGroupsAreBounded) {
    GroupLedger ledger;
    for (std::size_t i = 0; i < kMaxIdleGroups + 10; ++i) {
        ScrapeResult scrape;
        scrape.processes = {Process(static_cast<std::int64_t>(i + 1),
                                    ("name" + std::to_string(i)).c_str(), 1, 1, 1, 1)};
        ledger.Add(scrape);
    }
    ScrapeResult last;
    last.processes = {Process(1, "live", 1, 1, 1, 1)};
    const std::map<std::string, GroupRow> rows = ByName(ledger.Add(last));
    EXPECT_EQ(rows.size(), kMaxIdleGroups + 1);
    EXPECT_EQ(rows.count("live"), 1u);
    EXPECT_EQ(rows.count("name0"), 0u);  // idle longest: forgotten
    EXPECT_EQ(rows.count("name" + std::to_string(kMaxIdleGroups + 9)), 1u);
}

TEST(Groups, FamiliesAndTheirLabels) {
    GroupRow row;
    row.group = "sshd";
    row.processes = 2;
    row.workingSetBytes = 300;
    row.pagefileBytes = 150;
    row.counters = {1500, 250, 11};
    row.deletedModuleProcesses = 1;
    const std::string off = Expose(GroupFamilies({row}, false), Exposition::OpenMetrics);
    for (const char* line : {
             "corvane_group_processes{group=\"sshd\"} 2\n",
             "corvane_group_working_set_bytes{group=\"sshd\"} 300\n",
             "corvane_group_pagefile_bytes{group=\"sshd\"} 150\n",
             "corvane_group_cpu_seconds_total{group=\"sshd\",mode=\"user\"} 1.5\n",
             "corvane_group_cpu_seconds_total{group=\"sshd\",mode=\"system\"} 0.25\n",
             "corvane_group_page_faults_total{group=\"sshd\"} 11\n",
             "# TYPE corvane_group_cpu_seconds counter\n# UNIT corvane_group_cpu_seconds seconds\n",
         }) {
        EXPECT_NE(off.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(off.find("deleted"), std::string::npos);
    const std::string on = Expose(GroupFamilies({row}, true), Exposition::PrometheusText);
    EXPECT_NE(on.find("# TYPE corvane_group_deleted_module_processes gauge\n"
                      "corvane_group_deleted_module_processes{group=\"sshd\"} 1\n"),
              std::string::npos)
        << on;
}

}  // namespace
}  // namespace corvane::exporter
