// The library's tables as records (keys, pairs made one row, addresses as text), and the
// selection of rows and fields that --pid, --name, --sort and -o ask for.
#include <gtest/gtest.h>

#include "cell.h"
#include "failure.h"
#include "schema.h"
#include "selection.h"
#include "test_cells.h"

namespace corvane::client {
namespace {

using client::cells::Columns;
using client::cells::N;
using client::cells::Pairs;
using client::cells::S;

std::vector<std::string> Keys(const Records& r) {
    std::vector<std::string> keys;
    for (const Field& f : r.fields)
        keys.push_back(f.key);
    return keys;
}

std::string Column(const Records& r, const char* key) {
    std::string out;
    const std::size_t f = *r.IndexOf(key);
    for (std::size_t row = 0; row < r.rows; ++row)
        out += (row ? "," : "") + CellText(r.At(row, f));
    return out;
}

TEST(Records, ModulesGetKeysAndAddressesBecomeHexText) {
    Table t = Columns(
        {"Module ID", "Module Name", "Base Addr", "Module Path", "Size Of Image", "Entry Point"},
        {N(0x7F1234567000), S("libc.so.6"), N(0x7F1234567000), S("/lib/libc.so.6"), N(45056),
         N(0x7F1234568000),  //
         N(0), S("x"), S("0x00005632EC8EA000"), S("/x"), N(0), Cell{}});
    Records r = RecordsFromTable(t, 4);
    EXPECT_EQ(r.table, "modules");
    EXPECT_EQ(Keys(r), (std::vector<std::string>{"handle", "name", "base_address", "path",
                                                 "image_size", "entry_point"}));
    EXPECT_EQ(r.fields[2].caption, "Base Addr");
    EXPECT_FALSE(r.pairCaptions);
    ASSERT_EQ(r.rows, 2u);
    EXPECT_EQ(CellText(r.At(0, 0)), "0x00007F1234567000");
    EXPECT_EQ(CellText(r.At(0, 2)), "0x00007F1234567000");
    EXPECT_EQ(std::get<std::int64_t>(r.At(0, 4).value), 45056);  // a size stays a number
    EXPECT_EQ(CellText(r.At(0, 5)), "0x00007F1234568000");
    EXPECT_EQ(CellText(r.At(1, 0)), "0x0000000000000000");
    EXPECT_EQ(CellText(r.At(1, 2)), "0x00005632EC8EA000");  // already display text
    EXPECT_TRUE(r.At(1, 5).IsEmpty());
}

TEST(Records, AFormattedModuleHandleIsHexTextLikeTheRawOne) {
    // The formatted table holds a module's handle as a double; a fraction is no address.
    Table t = Columns(
        {"Module ID", "Module Name", "Base Addr", "Module Path", "Size Of Image", "Entry Point"},
        {Cell{double(0x7F1234567000)}, S("a"), S("0x00007F1234567000"), S("/a"), S("0x00002000"),
         S("0x00007F1234568000"),                                           //
         Cell{-10485760.0}, S("b"), S("0x0"), S("/b"), S("0x0"), S("0x0"),  //
         Cell{0.5}, S("c"), S("0x0"), S("/c"), S("0x0"), S("0x0")});
    Records r = RecordsFromTable(t, 4);
    ASSERT_EQ(r.rows, 3u);
    EXPECT_EQ(CellText(r.At(0, 0)), "0x00007F1234567000");
    EXPECT_EQ(CellText(r.At(1, 0)), "0xFFFFFFFFFF600000");
    EXPECT_EQ(std::get<double>(r.At(2, 0).value), 0.5);
}

TEST(Records, AKernelAddressIsWrittenAsItsUnsignedBits) {
    // The kernel's addresses are negative as signed 64-bit numbers.
    Table t = Columns({"Load Address", "Driver Name", "Driver Path"},
                      {N(-2130706432), S("vmlinux"), S("Unknown"),  //
                       S("0xFFFFFFFF81000000"), S("shown"), S("Unknown")});
    Records r = RecordsFromTable(t, 3);
    EXPECT_EQ(Keys(r), (std::vector<std::string>{"base_address", "name", "path"}));
    EXPECT_EQ(CellText(r.At(0, 0)), "0xFFFFFFFF81000000");
    // As numbers, the same bits unsigned; display text stays text.
    Records numbers = RecordsFromTable(t, 3, AddressForm::Number);
    EXPECT_EQ(std::get<std::uint64_t>(numbers.At(0, 0).value), 0xFFFFFFFF81000000u);
    EXPECT_EQ(std::get<std::string>(numbers.At(1, 0).value), "0xFFFFFFFF81000000");
}

TEST(Records, DetailAndMemoryPairsBecomeOneRow) {
    Table detail = Pairs({{"Process ID", N(42)},
                          {"Process Handle", N(4)},
                          {"Process Name", S("sleep")},
                          {"Process FileName", S("/usr/bin/sleep")},
                          {"UserTimes", Cell{20.0}},
                          {"KernelTimes", Cell{10.0}},
                          {"Base Load Address", N(0x5632EC8EA000)},
                          {"Size Of Image", N(45056)},
                          {"Entry Point", N(0x5632EC8EC600)}});
    Records r = RecordsFromTable(detail, 1);
    EXPECT_EQ(r.table, "detail");
    EXPECT_EQ(Keys(r), (std::vector<std::string>{"pid", "handle", "name", "path", "user_time_ms",
                                                 "kernel_time_ms", "base_address", "image_size",
                                                 "entry_point"}));
    ASSERT_TRUE(r.pairCaptions);
    EXPECT_EQ((*r.pairCaptions)[1], "Details");
    ASSERT_EQ(r.rows, 1u);
    EXPECT_EQ(std::get<std::int64_t>(r.At(0, 0).value), 42);
    EXPECT_EQ(CellText(r.At(0, 3)), "/usr/bin/sleep");
    EXPECT_EQ(std::get<double>(r.At(0, 4).value), 20.0);
    EXPECT_EQ(CellText(r.At(0, 6)), "0x00005632EC8EA000");
    EXPECT_EQ(CellText(r.At(0, 8)), "0x00005632EC8EC600");

    std::vector<std::pair<const char*, Cell>> counters;
    for (const char* c :
         {"Page Fault Count", "Working Set Size", "Peak Working Set Size", "Quota Paged Pool Usage",
          "Quota Peak Paged Pool Usage", "Quota Non-Paged Pool Usage",
          "Quota Peak Non-Paged Pool Usage", "Pagefile Usage", "Peak Pagefile Usage"}) {
        counters.emplace_back(c, N(static_cast<std::int64_t>(counters.size()) * 4096));
    }
    Records memory = RecordsFromTable(Pairs(counters), 2);
    EXPECT_EQ(Keys(memory),
              (std::vector<std::string>{"page_faults", "working_set", "peak_working_set",
                                        "paged_pool", "peak_paged_pool", "nonpaged_pool",
                                        "peak_nonpaged_pool", "pagefile", "peak_pagefile"}));
    EXPECT_EQ(Column(memory, "peak_pagefile"), "32768");
}

std::vector<corvane::client::Column> ProcessListColumns() {
    return Columns({"Process ID", "Process Name"}, {N(1), S("init")}).columns;
}

TEST(Records, ATableOfAnotherLayoutIsRefused) {
    struct Case {
        const char* name;
        Table table;
        LONG detailType;
        std::string description;
    } cases[] = {
        {"a column too few", Columns({"Process ID"}, {N(1)}), 0,
         "The processes table does not have the columns and items this client knows"},
        {"another caption", Columns({"Process ID", "Name"}, {N(1), S("x")}), 0,
         "The processes table does not have the columns and items this client knows"},
        {"an item missing", Pairs({{"Process ID", N(1)}}), 1,
         "The detail table does not have the columns and items this client knows"},
        {"an item renamed",
         Pairs({{"Page Fault Count", N(1)},
                {"Working Set Size", N(1)},
                {"Peak", N(1)},
                {"Quota Paged Pool Usage", N(1)},
                {"Quota Peak Paged Pool Usage", N(1)},
                {"Quota Non-Paged Pool Usage", N(1)},
                {"Quota Peak Non-Paged Pool Usage", N(1)},
                {"Pagefile Usage", N(1)},
                {"Peak Pagefile Usage", N(1)}}),
         2, "The memory table does not have the columns and items this client knows"},
        {"an unknown detail type", Columns({"A"}, {N(1)}), 5,
         "No table layout is known for detail type 5"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            RecordsFromTable(c.table, c.detailType);
            ADD_FAILURE() << "accepted";
        } catch (const CallFailed& e) {
            EXPECT_EQ(e.failure().number, E_UNEXPECTED);
            EXPECT_EQ(e.failure().source, "corvane");
            EXPECT_EQ(e.failure().description, c.description);
        }
        // The check of the columns alone (a reader of the grid's values) refuses the same.
        try {
            ColumnsLayout(c.table.columns, c.detailType);
            ADD_FAILURE() << "columns accepted";
        } catch (const CallFailed& e) {
            EXPECT_EQ(e.failure().description, c.description);
        }
    }
    // A table never sized (no grids at all) is no rows, with the layout's fields.
    Records empty = RecordsFromTable(Table{}, 4);
    EXPECT_EQ(empty.rows, 0u);
    EXPECT_EQ(empty.fields.size(), 6u);
    EXPECT_EQ(ColumnsLayout({}, 4).name, "modules");
    EXPECT_EQ(ColumnsLayout(ProcessListColumns(), 0).name, "processes");
}

Records ProcessList() {
    return RecordsFromTable(Columns({"Process ID", "Process Name"},
                                    {N(1), S("init"), N(30), S("sshd"), N(7), S("bash"), N(12),
                                     S("ssh-agent"), N(2), S("bash"), N(5), S("Unknown")}),
                            0);
}

TEST(Selection, FiltersByPidListAndNamePattern) {
    struct Case {
        std::vector<LONG> pids;
        std::vector<std::string> names;
        const char* kept;
    } cases[] = {
        {{}, {}, "1,30,7,12,2,5"},
        {{7, 1, 999}, {}, "1,7"},
        {{}, {"bash"}, "7,2"},
        {{}, {"ssh*"}, "30,12"},
        {{}, {"ssh"}, ""},  // a pattern matches the whole name
        {{}, {"?ash", "init"}, "1,7,2"},
        {{}, {"[a-c]*"}, "7,2"},
        {{7, 12}, {"bash"}, "7"},  // both must match
        {{}, {"*"}, "1,30,7,12,2,5"},
    };
    for (const Case& c : cases) {
        Records r = ProcessList();
        ApplySelection(r, Selection{c.pids, c.names, {}, {}});
        EXPECT_EQ(Column(r, "pid"), c.kept) << (c.names.empty() ? "" : c.names[0]);
        EXPECT_EQ(r.cells.size(), r.rows * 2);
    }
}

TEST(Selection, SortsStablyByKeysInTurn) {
    struct Case {
        std::vector<SortKey> order;
        const char* pids;
    } cases[] = {
        {{{"pid", false}}, "1,2,5,7,12,30"},
        {{{"pid", true}}, "30,12,7,5,2,1"},
        {{{"name", false}}, "5,7,2,1,12,30"},  // bytes: upper case first; ties keep their order
        {{{"name", false}, {"pid", true}}, "5,7,2,1,12,30"},
        {{{"name", true}, {"pid", false}}, "30,12,1,2,7,5"},
    };
    for (const Case& c : cases) {
        Records r = ProcessList();
        ApplySelection(r, Selection{{}, {}, c.order, {}});
        EXPECT_EQ(Column(r, "pid"), c.pids) << c.order[0].key;
    }
    Records r = ProcessList();
    ApplySelection(r, Selection{{}, {}, {{"name", false}, {"pid", false}}, {}});
    EXPECT_EQ(Column(r, "name"), "Unknown,bash,bash,init,ssh-agent,sshd");
    EXPECT_EQ(Column(r, "pid"), "5,2,7,1,12,30");
}

TEST(Selection, PicksFieldsInTheOrderNamed) {
    Records r = ProcessList();
    ApplySelection(r, Selection{{2}, {}, {}, {"name", "pid", "name"}});
    EXPECT_EQ(Keys(r), (std::vector<std::string>{"name", "pid", "name"}));
    ASSERT_EQ(r.rows, 1u);
    EXPECT_EQ(CellText(r.At(0, 0)), "bash");
    EXPECT_EQ(CellText(r.At(0, 1)), "2");
    EXPECT_EQ(CellText(r.At(0, 2)), "bash");
}

TEST(Selection, CellsCompareByKindThenValue) {
    struct Case {
        Cell a;
        Cell b;
        int order;
    } cases[] = {
        {N(-1), Cell{std::uint64_t{18446744073709551615u}}, -1},  // exact across signedness
        {Cell{std::uint64_t{9223372036854775808u}}, N(9223372036854775807), 1},
        {N(9007199254740993), N(9007199254740992), 1},  // above 2^53: no rounding
        {Cell{1.5}, N(2), -1},
        {N(2), Cell{1.5}, 1},
        {Cell{}, N(0), -1},
        {N(5), S("5"), -1},
        {S("B"), S("a"), -1},
        {S("abc"), S("abc"), 0},
        {Cell{false}, Cell{true}, -1},
        {Cell{}, Cell{}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareCells(c.a, c.b), c.order) << CellText(c.a) << " vs " << CellText(c.b);
        EXPECT_EQ(CompareCells(c.b, c.a), -c.order) << CellText(c.b) << " vs " << CellText(c.a);
    }
}

}  // namespace
}  // namespace corvane::client
