// The three output forms, from plain tables: alignment, CSV quoting, JSON types.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

#include "formats.h"

namespace corvane::cli {
namespace {

Cell S(const char* text) {
    return Cell{std::string(text)};
}
Cell N(std::int64_t n) {
    return Cell{n};
}

Table Make(std::vector<std::string> captions, std::vector<Cell> cells) {
    Table t;
    for (const std::string& c : captions)
        t.columns.push_back(Column{Cell{c}, Cell{0.5}});
    t.rows = captions.empty() ? 0 : cells.size() / captions.size();
    t.cells = std::move(cells);
    return t;
}

TEST(TextFormat, AlignsColumnsUnderTheirCaptions) {
    Table t = Make({"Process ID", "Process Name"},
                   {N(0), S("Unknown"), N(1), S("init"), N(123456789012), S("bash")});
    EXPECT_EQ(FormatText(t),
              "  Process ID  Process Name\n"
              "------------  ------------\n"
              "           0  Unknown\n"
              "           1  init\n"
              "123456789012  bash\n");
}

TEST(TextFormat, WidthCountsCharactersNotBytesAndEscapesControls) {
    // A name with a newline or an escape sequence must neither break the row nor reach the
    // terminal as a command.
    Table t = Make({"Name", "Value"}, {S("caf\xC3\xA9"), S("1"), S("a\nb"), S("2"), S("\x1B[2J"),
                                       S("3"), S("tab\there"), S("4"), S("c1\xC2\x9B"), S("5")});
    EXPECT_EQ(FormatText(t),
              "Name       Value\n"
              "---------  -----\n"
              "caf\xC3\xA9       1\n"
              "a\\nb       2\n"
              "\\x1B[2J    3\n"
              "tab\\there  4\n"
              "c1\\x9B     5\n");
}

TEST(TextFormat, EscapesBackslashBidirectionalControlsAndSeparators) {
    // Each of these could make a name read as another: a literal "\n", text reordered by a
    // bidirectional control, a row broken by a separator.
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"a\\nb", "a\\\\nb"},
        {"\\", "\\\\"},
        {"C:\\x1B", "C:\\\\x1B"},
        {"evil\xE2\x80\xAEgpj.exe", "evil\\u202Egpj.exe"},  // U+202E right-to-left override
        {"\xE2\x80\x8E\xE2\x80\x8F", "\\u200E\\u200F"},
        {"\xD8\x9C", "\\u061C"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},
        {"c1\xC2\x85 del\x7F", "c1\\x85 del\\x7F"},
        // Neighbours of the escaped ranges stay as they are.
        {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0",
         "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        // A byte that is not UTF-8 never reaches the terminal raw.
        {"x\xFFy\xE2\x80", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = FormatText(Make({"N"}, {S(c.name)}));
        const std::size_t row = out.find('\n', out.find('\n') + 1) + 1;  // after the rule
        EXPECT_EQ(out.substr(row), std::string(c.shown) + "\n");
    }
}

TEST(TextFormat, MixedColumnIsLeftAlignedAndEmptyTableKeepsItsCaptions) {
    Table mixed = Make({"Item", "Details"}, {S("Process ID"), N(42), S("Process Name"), S("sh"),
                                             S("UserTimes"), Cell{1.5}, S("Empty"), Cell{}});
    EXPECT_EQ(FormatText(mixed),
              "Item          Details\n"
              "------------  -------\n"
              "Process ID    42\n"
              "Process Name  sh\n"
              "UserTimes     1.5\n"
              "Empty\n");
    EXPECT_EQ(FormatText(Make({"A", "Bee"}, {})), "A  Bee\n-  ---\n");
    EXPECT_EQ(FormatText(Table{}), "");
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
        Table t = Make({"Caption, with comma", "n"}, {S(c.field), N(7)});
        EXPECT_EQ(FormatCsv(t), "\"Caption, with comma\",n\n" + std::string(c.written) + ",7\n")
            << c.field;
    }
}

TEST(CsvFormat, WritesNumbersPlainAndEmptyAsNothing) {
    Table t = Make({"a", "b", "c", "d"}, {N(-2147219504), Cell{0.15}, Cell{},
                                          Cell{std::uint64_t{18446744073709551615u}}});
    EXPECT_EQ(FormatCsv(t), "a,b,c,d\n-2147219504,0.15,,18446744073709551615\n");
}

TEST(JsonFormat, KeepsTypesAndSixtyFourBitIntegers) {
    Table t;
    t.columns = {Column{S("Load Address"), Cell{0.14}}, Column{S("Driver \"Name\""), Cell{}}};
    t.rows = 3;
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::int64_t address = std::int64_t{0x7F1234567000};
    t.cells = {N(address), S("vmlinux"), N(big), Cell{}, Cell{3600000.0}, Cell{true}};

    const std::string text = FormatJson(t);
    ASSERT_EQ(text.back(), '\n');
    nlohmann::json doc = nlohmann::json::parse(text);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc["columns"][0]["caption"], "Load Address");
    EXPECT_DOUBLE_EQ(doc["columns"][0]["width"].get<double>(), 0.14);
    EXPECT_EQ(doc["columns"][1]["caption"], "Driver \"Name\"");
    EXPECT_TRUE(doc["columns"][1]["width"].is_null());
    ASSERT_EQ(doc["rows"].size(), 3u);
    EXPECT_TRUE(doc["rows"][0][0].is_number_integer());
    EXPECT_EQ(doc["rows"][0][0].get<std::int64_t>(), address);
    EXPECT_EQ(doc["rows"][1][0].get<std::int64_t>(), big);  // no loss through a double
    EXPECT_TRUE(doc["rows"][1][1].is_null());
    EXPECT_TRUE(doc["rows"][2][0].is_number_float());
    EXPECT_EQ(doc["rows"][2][1], true);
    // The keys in the documented order.
    EXPECT_EQ(text.rfind("{\"columns\":[{\"caption\":\"Load Address\",\"width\":0.14}", 0), 0u);
    EXPECT_NE(text.find("\"rows\":[[139716164218880,\"vmlinux\"],[9223372036854775807,null]"),
              std::string::npos);
}

TEST(JsonFormat, EmptyTableAndUtf8Text) {
    EXPECT_EQ(FormatJson(Table{}), "{\"columns\":[],\"rows\":[]}\n");
    Table t = Make({"Name"}, {S("caf\xC3\xA9 \xE2\x82\xAC\n")});
    EXPECT_EQ(FormatJson(t),
              "{\"columns\":[{\"caption\":\"Name\",\"width\":0.5}],\"rows\":[[\"caf\xC3\xA9 "
              "\xE2\x82\xAC\\n\"]]}\n");
}

}  // namespace
}  // namespace corvane::cli
