// The three output forms, from plain records: alignment in display columns, the cut to the
// terminal, CSV quoting and line ends, the JSON shape and its types.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

#include "formats.h"
#include "hostile_names.h"
#include "test_cells.h"

namespace corvane::cli {

using namespace corvane::client;

namespace {

using client::cells::N;
using client::cells::S;

// Records whose keys are the captions in lower case with blanks as underscores.
Records Make(std::vector<std::string> captions, std::vector<Cell> cells) {
    Records r;
    r.table = "test";
    for (const std::string& c : captions) {
        std::string key;
        for (char ch : c)
            key +=
                ch == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        r.fields.push_back(Field{key, c});
    }
    r.rows = captions.empty() ? 0 : cells.size() / captions.size();
    r.cells = std::move(cells);
    return r;
}

std::string Text(const Records& r) {
    return FormatText(r, TextOptions{});
}

TEST(TextFormat, AlignsColumnsUnderTheirCaptions) {
    Records t = Make({"Process ID", "Process Name"},
                     {N(0), S("Unknown"), N(1), S("init"), N(123456789012), S("bash")});
    EXPECT_EQ(Text(t),
              "  Process ID  Process Name\n"
              "------------  ------------\n"
              "           0  Unknown\n"
              "           1  init\n"
              "123456789012  bash\n");
    EXPECT_EQ(FormatText(t, TextOptions{false, std::nullopt}),
              "           0  Unknown\n"
              "           1  init\n"
              "123456789012  bash\n");
}

TEST(TextFormat, WidthCountsCharactersNotBytesAndEscapesControls) {
    // A name with a newline or an escape sequence must neither break the row nor reach the
    // terminal as a command.
    Records t = Make({"Name", "Value"}, {S("caf\xC3\xA9"), S("1"), S("a\nb"), S("2"), S("\x1B[2J"),
                                         S("3"), S("tab\there"), S("4"), S("c1\xC2\x9B"), S("5")});
    EXPECT_EQ(Text(t),
              "Name       Value\n"
              "---------  -----\n"
              "caf\xC3\xA9       1\n"
              "a\\nb       2\n"
              "\\x1B[2J    3\n"
              "tab\\there  4\n"
              "c1\\x9B     5\n");
}

TEST(TextFormat, WidthCountsDisplayColumns) {
    // Wide characters take two columns, combining marks none: the next column stays in line.
    Records t = Make({"Name", "Value"},
                     {S("\xE6\xBC\xA2\xE5\xAD\x97"), S("1"),  // two wide ideographs: 4 columns
                      S("e\xCC\x81t\xC3\xA9"), S("2"),        // e + combining acute: 3 columns
                      S("\xF0\x9F\x98\x80!"), S("3"),         // a wide emoji: 3 columns
                      S("plain"), S("4")});
    EXPECT_EQ(Text(t),
              "Name   Value\n"
              "-----  -----\n"
              "\xE6\xBC\xA2\xE5\xAD\x97   1\n"
              "e\xCC\x81t\xC3\xA9    2\n"
              "\xF0\x9F\x98\x80!    3\n"
              "plain  4\n");
}

TEST(TextFormat, EscapesBackslashBidirectionalControlsAndSeparators) {
    // Each of the hostile names could make a name read as another: a literal "\n", text
    // reordered by a bidirectional control, a row broken by a separator. The table shows them
    // as the viewer does (the isolates of right-to-left names are the viewer's only: a column
    // of the table stands apart on its own).
    for (const text::testing::HostileName& c : text::testing::kHostileNames) {
        SCOPED_TRACE(c.name);
        const std::string out = Text(Make({"N"}, {S(c.name)}));
        const std::size_t row = out.find('\n', out.find('\n') + 1) + 1;  // after the rule
        EXPECT_EQ(out.substr(row), std::string(c.shown) + "\n");
    }
}

TEST(TextFormat, MixedColumnIsLeftAlignedAndEmptyTableKeepsItsCaptions) {
    Records mixed = Make({"Item", "Details"}, {S("Process ID"), N(42), S("Process Name"), S("sh"),
                                               S("UserTimes"), Cell{1.5}, S("Empty"), Cell{}});
    EXPECT_EQ(Text(mixed),
              "Item          Details\n"
              "------------  -------\n"
              "Process ID    42\n"
              "Process Name  sh\n"
              "UserTimes     1.5\n"
              "Empty\n");
    EXPECT_EQ(Text(Make({"A", "Bee"}, {})), "A  Bee\n-  ---\n");
    EXPECT_EQ(FormatText(Make({"A", "Bee"}, {}), TextOptions{false, std::nullopt}), "");
    EXPECT_EQ(Text(Records{}), "");
}

TEST(TextFormat, PairTablesShowOneItemPerLine) {
    Records detail =
        Make({"Process ID", "Process Name", "UserTimes"}, {N(42), S("sh"), S("20  ms")});
    detail.pairCaptions = {std::string("Item"), std::string("Details")};
    EXPECT_EQ(Text(detail),
              "Item          Details\n"
              "------------  -------\n"
              "Process ID    42\n"
              "Process Name  sh\n"
              "UserTimes     20  ms\n");
    EXPECT_EQ(FormatText(detail, TextOptions{false, std::nullopt}),
              "Process ID    42\n"
              "Process Name  sh\n"
              "UserTimes     20  ms\n");
}

TEST(TextFormat, CutsEveryLineToTheWidthOnWholeCharacters) {
    Records t = Make({"PID", "Name"}, {N(1), S("a-very-long-process-name"), N(22),
                                       S("\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2"), N(3), S("sh")});
    // Width 10: "PID" column 3, two blanks, then 5 columns of the name.
    EXPECT_EQ(FormatText(t, TextOptions{true, 10}),
              "PID  Name\n"
              "---  -----\n"
              "  1  a-ver\n"
              " 22  \xE6\xBC\xA2\xE5\xAD\x97\n"  // the third wide character would straddle
              "  3  sh\n");
    // Wide enough: nothing is cut, and the rule is as wide as the widest cell.
    const std::string whole = FormatText(t, TextOptions{true, 80});
    EXPECT_EQ(whole, Text(t));
    EXPECT_NE(whole.find("\n---  ------------------------\n"), std::string::npos) << whole;
    // Narrower than the first column: the line is cut inside it. Without headers, only the
    // cells set the widths.
    EXPECT_EQ(FormatText(t, TextOptions{false, 2}), " 1\n22\n 3\n");
}

TEST(CsvFormat, QuotesOnlyFieldsThatNeedIt) {
    struct Case {
        const char* field;
        const char* written;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {" spaced ", " spaced "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"\"", "\"\"\"\""},
    };
    for (const Case& c : cases) {
        Records t = Make({"Caption, with comma", "n"}, {S(c.field), N(7)});
        EXPECT_EQ(FormatCsv(t, KeyOptions{true, true}),
                  "\"Caption, with comma\",n\r\n" + std::string(c.written) + ",7\r\n")
            << c.field;
    }
}

TEST(CsvFormat, HeaderOfKeysRecordsEndInCrLfAndNumbersArePlain) {
    Records t = Make({"a", "Big Value", "c", "d"}, {N(-2147219504), Cell{0.15}, Cell{},
                                                    Cell{std::uint64_t{18446744073709551615u}}});
    EXPECT_EQ(FormatCsv(t, KeyOptions{}),
              "a,big_value,c,d\r\n-2147219504,0.15,,18446744073709551615\r\n");
    EXPECT_EQ(FormatCsv(t, KeyOptions{true, true}),
              "a,Big Value,c,d\r\n-2147219504,0.15,,18446744073709551615\r\n");
    EXPECT_EQ(FormatCsv(t, KeyOptions{false, false}), "-2147219504,0.15,,18446744073709551615\r\n");
    EXPECT_EQ(FormatCsv(Make({"a"}, {}), KeyOptions{}), "a\r\n");
}

TEST(JsonFormat, OneObjectPerRowUnderTheSchemaAndTableName) {
    Records t = Make({"Load Address", "Driver \"Name\""}, {});
    t.table = "drivers";
    t.rows = 3;
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    t.cells = {S("0xFFFFFFFF81000000"), S("vmlinux"), N(big), Cell{}, Cell{3600000.0}, Cell{true}};

    const std::string text = FormatJson(t, KeyOptions{});
    ASSERT_EQ(text.back(), '\n');
    nlohmann::json doc = nlohmann::json::parse(text);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.size(), 3u);
    EXPECT_EQ(doc["schema"], 1);
    EXPECT_EQ(doc["table"], "drivers");
    ASSERT_EQ(doc["rows"].size(), 3u);
    EXPECT_EQ(doc["rows"][0]["load_address"], "0xFFFFFFFF81000000");
    EXPECT_EQ(doc["rows"][1]["load_address"].get<std::int64_t>(), big);  // no loss through a double
    EXPECT_TRUE(doc["rows"][1]["driver_\"name\""].is_null());
    EXPECT_TRUE(doc["rows"][2]["load_address"].is_number_float());
    EXPECT_EQ(doc["rows"][2]["driver_\"name\""], true);
    // The keys in the documented order, the fields in the table's order.
    EXPECT_EQ(text.rfind("{\"schema\":1,\"table\":\"drivers\",\"rows\":[{\"load_address\":"
                         "\"0xFFFFFFFF81000000\",\"driver_\\\"name\\\"\":\"vmlinux\"},",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("{\"load_address\":9223372036854775807,"), std::string::npos);

    nlohmann::json captions = nlohmann::json::parse(FormatJson(t, KeyOptions{true, true}));
    EXPECT_EQ(captions["rows"][0]["Load Address"], "0xFFFFFFFF81000000");
    EXPECT_EQ(captions["rows"][0]["Driver \"Name\""], "vmlinux");
}

TEST(JsonFormat, EmptyTableAndUtf8Text) {
    EXPECT_EQ(FormatJson(Records{}, KeyOptions{}), "{\"schema\":1,\"table\":\"\",\"rows\":[]}\n");
    Records t = Make({"Name"}, {S("caf\xC3\xA9 \xE2\x82\xAC\n")});
    EXPECT_EQ(FormatJson(t, KeyOptions{}),
              "{\"schema\":1,\"table\":\"test\",\"rows\":[{\"name\":\"caf\xC3\xA9 "
              "\xE2\x82\xAC\\n\"}]}\n");
}

}  // namespace
}  // namespace corvane::cli
