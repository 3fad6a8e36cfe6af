// The routine over the table of hostile names, in both encodings, and what only 16-bit text
// can hold (a lone surrogate).
#include <gtest/gtest.h>

#include <automation/utf.h>

#include <string>

#include "hostile_names.h"
#include "text/shown.h"

namespace {

using text::Isolation;
using text::Shown;
using text::testing::HostileName;
using text::testing::kHostileNames;

std::u16string U16(const char* utf8) {
    return automation::Utf8ToUtf16(utf8);
}

class HostileNames : public ::testing::TestWithParam<HostileName> {};

TEST_P(HostileNames, ShowTheSameInBothEncodings) {
    const HostileName& c = GetParam();
    EXPECT_EQ(Shown(c.name), c.shown);
    // The viewer's names come as 16-bit text, decoded from the same bytes by the runtime.
    EXPECT_EQ(Shown(U16(c.name)), U16(c.shown));
}

TEST_P(HostileNames, AreIsolatedOnlyWhenTheyHoldARightToLeftLetter) {
    const HostileName& c = GetParam();
    const std::string isolated =
        c.rightToLeft ? "\xE2\x81\xA8" + std::string(c.shown) + "\xE2\x81\xA9" : c.shown;
    EXPECT_EQ(Shown(c.name, Isolation::WhenRightToLeft), isolated);
    EXPECT_EQ(Shown(U16(c.name), Isolation::WhenRightToLeft), U16(isolated.c_str()));
}

TEST_P(HostileNames, KeepTheirBackslashesInsideAMessage) {
    // A message shows the same escapes; only the name's own backslashes are left single.
    const HostileName& c = GetParam();
    std::string message = c.shown;
    for (std::size_t at = message.find("\\\\"); at != std::string::npos;
         at = message.find("\\\\", at + 1))
        message.erase(at, 1);
    EXPECT_EQ(text::ShownInMessage(c.name), message);
    EXPECT_EQ(text::ShownInMessage(U16(c.name)), U16(message.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, ::testing::ValuesIn(kHostileNames),
                         [](const ::testing::TestParamInfo<HostileName>& info) {
                             return "Name" + std::to_string(info.index);
                         });

TEST(Shown, LoneSurrogatesShowAsReplacementsAndPairsAsTheirCharacter) {
    EXPECT_EQ(Shown(std::u16string(u"a\xD800"
                                   u"b\xDC00")),
              u"a\uFFFD"
              u"b\uFFFD");
    EXPECT_EQ(Shown(std::u16string(u"\xDC00\xD800")), u"\uFFFD\uFFFD");
    EXPECT_EQ(Shown(std::u16string(u"\U0001F600\U0001E900")), u"\U0001F600\U0001E900");
    EXPECT_EQ(Shown(std::u16string(u"\U0001E900"), Isolation::WhenRightToLeft),
              u"\u2068\U0001E900\u2069");
}

TEST(Shown, AMessageKeepsTheKeysItNames) {
    EXPECT_EQ(text::ShownInMessage("no key CLSID\\{1}\\InprocServer32 in \x1B[2J\a"),
              "no key CLSID\\{1}\\InprocServer32 in \\x1B[2J\\x07");
}

TEST(Shown, EmptyTextStaysEmpty) {
    EXPECT_EQ(Shown(std::string_view()), "");
    EXPECT_EQ(Shown(std::u16string_view(), Isolation::WhenRightToLeft), u"");
}

}  // namespace
