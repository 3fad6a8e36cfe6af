// 8-bit text of the process-status entries as 16-bit strings.
#include <gtest/gtest.h>

#include <string>

#include "Text.h"

namespace {

struct Case {
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf8ToUtf16, ConvertsWellFormedTextAndReplacesEachIllFormedSubsequenceOnce) {
    const Case cases[] = {
        {"", u""},
        {"sleep", u"sleep"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // A multi-byte character cut off by the end of the text, as a 260-byte buffer cuts it.
        {"ab\xE2\x82", u"ab\uFFFD"},
        {"ab\xF0\x9F\x98", u"ab\uFFFD"},
        {"\xC3", u"\uFFFD"},
        // Cut off by a character that cannot continue it.
        {"\xE2\x82"
         "A",
         u"\uFFFDA"},
        {"\xC3 x", u"\uFFFD x"},
        // Stray continuation bytes and bytes that never occur.
        {"\x80", u"\uFFFD"},
        {"a\xBF\xBF"
         "b",
         u"a\uFFFD\uFFFDb"},
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
        // Overlong forms, surrogates and values above U+10FFFF.
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF5\x80", u"\uFFFD\uFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvane::Utf8ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
    }
}

TEST(UpToZero, CutsBeforeTheFirstZeroOrTakesTheWholeBuffer) {
    const char terminated[6] = {'a', 'b', 0, 'c', ' ', ' '};
    EXPECT_EQ(corvane::UpToZero(terminated, 6), "ab");
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(corvane::UpToZero(full, 4), "abcd");
    const char empty[3] = {0, 'x', 0};
    EXPECT_EQ(corvane::UpToZero(empty, 3), "");
}

}  // namespace
