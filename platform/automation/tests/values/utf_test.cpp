// The UTF-8 / UTF-16 conversions that every module shares.
#include "automation/utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Utf8Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf8ToUtf16, DecodesWellFormedTextAndReplacesEachIllFormedSubsequenceOnce) {
    const Utf8Case cases[] = {
        {"empty", "", u""},
        {"one byte", "sleep", u"sleep"},
        {"zero byte kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"last one-byte", "\x7F", u"\x7F"},
        {"first two-byte", "\xC2\x80", u"\u0080"},
        {"two bytes", "caf\xC3\xA9", u"caf\u00E9"},
        {"last two-byte", "\xDF\xBF", u"\u07FF"},
        {"first three-byte", "\xE0\xA0\x80", u"\u0800"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
        {"last three-byte", "\xEF\xBF\xBF", u"\uFFFF"},
        {"first four-byte", "\xF0\x90\x80\x80", u"\U00010000"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"last four-byte", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // Overlong forms: the lead byte cannot start one, or its second byte is out of range.
        {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong two-byte C1", "\xC1\xBF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong three-byte top", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong four-byte", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong four-byte top", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // Surrogates encoded in UTF-8, alone or as a pair.
        {"high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"low surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        // Beyond U+10FFFF, and bytes that never occur.
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead F5", "\xF5\x80", u"\uFFFD\uFFFD"},
        {"FF and FE", "\xFF\xFE", u"\uFFFD\uFFFD"},
        // Stray continuation bytes.
        {"stray continuation", "\x80", u"\uFFFD"},
        {"two stray continuations",
         "a\xBF\xBF"
         "b",
         u"a\uFFFD\uFFFDb"},
        // Truncated by the end of the text: one replacement for the cut-off character.
        {"truncated two-byte", "\xC3", u"\uFFFD"},
        {"truncated three-byte after one", "ab\xE2", u"ab\uFFFD"},
        {"truncated three-byte after two", "ab\xE2\x82", u"ab\uFFFD"},
        {"truncated four-byte after three", "ab\xF0\x9F\x98", u"ab\uFFFD"},
        {"truncated four-byte after two", "\xF4\x8F", u"\uFFFD"},
        // Cut short by a byte that cannot continue it, which is then read on its own.
        {"cut by ASCII",
         "\xE2\x82"
         "A",
         u"\uFFFDA"},
        {"cut by space", "\xC3 x", u"\uFFFD x"},
        {"cut by a new lead", "\xF0\x9F\xC3\xA9", u"\uFFFD\u00E9"},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(automation::Utf8ToUtf16(c.utf8), c.utf16) << c.what;
        const bool wellFormed = c.utf16.find(u'\uFFFD') == std::u16string::npos;
        EXPECT_EQ(automation::IsValidUtf8(c.utf8), wellFormed) << c.what;
    }
}

// Long ASCII runs are read a word at a time: a bad or multi-byte character at any place of
// such a run, in the last partial word too, is still read as it stands, both ways.
TEST(Utf8ToUtf16, CharactersAtEveryPlaceOfALongAsciiRun) {
    const std::string ascii(19, 'a');
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        std::string bad = ascii, good = ascii;
        bad.insert(at, "\xC3");
        good.insert(at, "\xC3\xA9");
        std::u16string wide(ascii.begin(), ascii.end()), lone = wide, replaced = wide;
        wide.insert(at, u"\u00E9");
        lone.insert(at, 1, u'\xD800');
        replaced.insert(at, u"\uFFFD");
        EXPECT_FALSE(automation::IsValidUtf8(bad)) << "at " << at;
        EXPECT_TRUE(automation::IsValidUtf8(good)) << "at " << at;
        EXPECT_EQ(automation::Utf8ToUtf16(bad), replaced) << "at " << at;
        EXPECT_EQ(automation::Utf8ToUtf16(good), wide) << "at " << at;
        EXPECT_EQ(automation::Utf16ToUtf8(wide), good) << "at " << at;
        EXPECT_EQ(automation::Utf16ToUtf8(lone), automation::Utf16ToUtf8(replaced)) << "at " << at;
    }
    EXPECT_TRUE(automation::IsValidUtf8(ascii));
    EXPECT_TRUE(automation::IsValidUtf8(std::string_view(ascii).substr(0, 16)));
}

TEST(Utf8ToUtf16, ReplacementCharacterItselfIsValid) {
    EXPECT_TRUE(automation::IsValidUtf8("\xEF\xBF\xBD"));
    EXPECT_EQ(automation::Utf8ToUtf16("\xEF\xBF\xBD"), u"\uFFFD");
}

TEST(DecodeUtf8, ReportsTheLengthOfEachCharacterOrIllFormedPart) {
    struct Case {
        std::string text;
        char32_t codePoint;
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9x", 0xE9, 2, true},
        {"\xE2\x82\xAC", 0x20AC, 3, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"\x80", 0xFFFD, 1, false},
        {"\xE2\x82", 0xFFFD, 2, false},
        {"\xF0\x9F\x98", 0xFFFD, 3, false},
        {"\xE0\x80\x80", 0xFFFD, 1, false},
        {"\xED\xA0\x80", 0xFFFD, 1, false},
        {"\xE2\x82"
         "A",
         0xFFFD, 2, false},
    };
    for (const Case& c : cases) {
        const automation::DecodedChar d = automation::DecodeUtf8(c.text);
        EXPECT_EQ(d.codePoint, c.codePoint) << testing::PrintToString(c.text);
        EXPECT_EQ(d.length, c.length) << testing::PrintToString(c.text);
        EXPECT_EQ(d.valid, c.valid) << testing::PrintToString(c.text);
    }
}

struct Utf16Case {
    const char* what;
    std::u16string utf16;
    std::string lenient;                // lone surrogates as U+FFFD
    std::optional<std::string> strict;  // nullopt where a lone surrogate is refused
};

TEST(Utf16ToUtf8, EncodesEveryLengthAndReplacesOrRefusesLoneSurrogates) {
    const std::string fffd = "\xEF\xBF\xBD";
    const Utf16Case cases[] = {
        {"empty", u"", "", ""},
        {"one byte", u"sleep", "sleep", "sleep"},
        {"zero unit kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3),
         std::string("a\0b", 3)},
        {"two bytes", u"caf\u00E9", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"edges of two bytes", u"\u0080\u07FF", "\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},
        {"three bytes", u"\u20AC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"edges of three bytes", u"\u0800\uD7FF\uE000\uFFFF",
         "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
         "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
        {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"edges of four bytes", u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"lone high", std::u16string{u'a', 0xD800, u'b'}, "a" + fffd + "b", std::nullopt},
        {"lone low", std::u16string{u'a', 0xDC00, u'b'}, "a" + fffd + "b", std::nullopt},
        {"high at the end", std::u16string{u'a', 0xDBFF}, "a" + fffd, std::nullopt},
        {"low at the start", std::u16string{0xDFFF, u'a'}, fffd + "a", std::nullopt},
        {"pair reversed", std::u16string{0xDC00, 0xD800}, fffd + fffd, std::nullopt},
        {"two highs then a low", std::u16string{0xD83D, 0xD83D, 0xDE00}, fffd + "\xF0\x9F\x98\x80",
         std::nullopt},
    };
    for (const Utf16Case& c : cases) {
        EXPECT_EQ(automation::Utf16ToUtf8(c.utf16), c.lenient) << c.what;
        EXPECT_EQ(automation::Utf16ToUtf8Strict(c.utf16), c.strict) << c.what;
        // What the encoder writes is valid UTF-8 and decodes back to the replaced text.
        EXPECT_TRUE(automation::IsValidUtf8(c.lenient)) << c.what;
        if (c.strict) {
            EXPECT_EQ(automation::Utf8ToUtf16(*c.strict), c.utf16) << c.what;
        }
    }
}

}  // namespace
