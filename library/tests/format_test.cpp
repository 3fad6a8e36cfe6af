// The display forms: FormatHex, FormatKB, the digit patterns, the thousands separator of the
// user's locale, and TranslateTimes (through the fake kernel32.so's real calendar conversion).
#include <gtest/gtest.h>
#include <psapi_fake/fake.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "DigitPatterns.h"
#include "RegionalSettings.h"
#include "TestSupport.h"
#include "basErrorHandling.h"
#include "basMain.h"
#include "scoped_env.h"
#include "temp_folder.h"

using corvane::testing::ScopedEnv;
using corvane_test::Utf8;

namespace {

VARIANT I2(SHORT v) {
    VARIANT x{};
    x.vt = VT_I2;
    x.iVal = v;
    return x;
}
VARIANT I4(LONG v) {
    VARIANT x{};
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT I8(LONGLONG v) {
    VARIANT x{};
    x.vt = VT_I8;
    x.llVal = v;
    return x;
}
VARIANT R8(double v) {
    VARIANT x{};
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}

// A VARIANT that owns a BSTR for the length of one case.
class Text {
  public:
    explicit Text(const char16_t* s) {
        v_.vt = VT_BSTR;
        v_.bstrVal = SysAllocString(s);
    }
    ~Text() { VariantClear(&v_); }
    const VARIANT& get() const { return v_; }

  private:
    VARIANT v_{};
};

// English-like regional settings: the C locale, whose separator is the comma.
class FormatTest : public testing::Test {
  protected:
    ScopedEnv all_{"LC_ALL", "C"};
};

struct HexCase {
    VARIANT value;
    const char* text;
};

TEST_F(FormatTest, FormatHexWritesEightDigitsAndSixteenForA64BitInteger) {
    const HexCase cases[] = {
        {I4(0), "0x00000000"},
        {I4(4096), "0x00001000"},
        {I4(268435456), "0x10000000"},
        {I4(-1), "0xFFFFFFFF"},
        {I4(-2146435072), "0x80100000"},
        {I4(std::numeric_limits<LONG>::max()), "0x7FFFFFFF"},
        {I2(0), "0x00000000"},
        {I2(-1), "0xFFFFFFFF"},
        {R8(2.5), "0x00000002"},
        {R8(3.5), "0x00000004"},
        {R8(1e12), "0x00000000"},   // outside the 32-bit range: no number
        {VARIANT{}, "0x00000000"},  // Empty
        {I8(0), "0x0000000000000000"},
        {I8(0x400000), "0x0000000000400000"},
        {I8(0x7FFC12345678), "0x00007FFC12345678"},
        {I8(-1), "0xFFFFFFFFFFFFFFFF"},
        {I8(std::numeric_limits<LONGLONG>::min()), "0x8000000000000000"},
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(Utf8(corvane::FormatHex(c.value)), c.text) << corvane_test::Describe(c.value);
    }
    EXPECT_EQ(Utf8(corvane::FormatHex(Text(u"no number").get())), "0x00000000");
    EXPECT_EQ(Utf8(corvane::FormatHex(Text(u"4096").get())), "0x00001000");

    LONGLONG wide = 0x1234;
    VARIANT byReference{};
    byReference.vt = VT_I8 | VT_BYREF;
    byReference.pllVal = &wide;
    EXPECT_EQ(Utf8(corvane::FormatHex(byReference)), "0x0000000000001234");
}

TEST_F(FormatTest, FormatKBRoundsHalfToEvenAndGroupsTheKilobytes) {
    const HexCase cases[] = {
        {I4(0), "  KB"},
        {I4(511), "  KB"},
        {I4(512), "  KB"},
        {I4(1023), "1  KB"},
        {I4(1536), "2  KB"},
        {I4(2560), "2  KB"},
        {I4(3584), "4  KB"},
        {I4(1048576), "1,024  KB"},
        {I4(2147483647), "2,097,152  KB"},
        {I4(-1048576), "-1,024  KB"},
        {I4(-1536), "-2  KB"},
        // 64-bit counters: no overflow past 2 GiB.
        {I8(5368709120LL), "5,242,880  KB"},
        {I8(std::numeric_limits<LONGLONG>::max()), "9,007,199,254,740,992  KB"},
        {VARIANT{}, "  KB"},
        {R8(1e300), "  KB"},  // cannot be converted: 0
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(Utf8(corvane::FormatKB(c.value)), c.text) << corvane_test::Describe(c.value);
    }
    EXPECT_EQ(Utf8(corvane::FormatKB(Text(u"no number").get())), "  KB");
}

struct PatternCase {
    std::int64_t value;
    const char* kb;    // "###,###,###"
    const char* time;  // "###,###,###,###,###0" and "###,###,###,###,##0"
};

TEST_F(FormatTest, DigitPatternsShowSignificantDigitsGroupedByThrees) {
    const PatternCase cases[] = {
        {0, "", "0"},
        {1, "1", "1"},
        {999, "999", "999"},
        {1000, "1,000", "1,000"},
        {1234567, "1,234,567", "1,234,567"},
        {-1024, "-1,024", "-1,024"},
        {1234567890, "1,234,567,890", "1,234,567,890"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808",
         "-9,223,372,036,854,775,808"},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(Utf8(corvane::FormatWhole(c.value, corvane::kPatternKB)), c.kb) << c.value;
        EXPECT_EQ(Utf8(corvane::FormatWhole(c.value, corvane::kPatternUserTime)), c.time);
        EXPECT_EQ(Utf8(corvane::FormatWhole(c.value, corvane::kPatternKernelTime)), c.time);
    }
    EXPECT_EQ(Utf8(corvane::FormatWhole(1234567, corvane::kPatternKB, u".")), "1.234.567");
    EXPECT_EQ(Utf8(corvane::FormatWhole(1234567, corvane::kPatternKB, u"\u202F")),
              "1\u202F234\u202F567");
    EXPECT_EQ(Utf8(corvane::FormatWhole(5, "000", u",")), "005");
    EXPECT_EQ(Utf8(corvane::FormatWhole(1234567, "#0", u",")), "1234567");

    EXPECT_EQ(Utf8(corvane::FormatUserTime(1234567)), "1,234,567  ms");
    EXPECT_EQ(Utf8(corvane::FormatUserTime(999)), "999  ms");
    EXPECT_EQ(Utf8(corvane::FormatKernelTime(0)), "0  ms");
}

TEST(RegionalSettings, TheCommaStandsInWhereTheLocaleHasNoSeparator) {
    EXPECT_EQ(Utf8(corvane::ThousandsSeparatorOf("C")), ",");
    EXPECT_EQ(Utf8(corvane::ThousandsSeparatorOf("POSIX")), ",");
    EXPECT_EQ(Utf8(corvane::ThousandsSeparatorOf("xx_NOWHERE.UTF-8")), ",");
    ScopedEnv all("LC_ALL", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(Utf8(corvane::ThousandsSeparator()), ",");
}

// Runs check in a child process and returns what it wrote. The child leaves with _exit: with
// LOCPATH set the C library's newlocale keeps a little memory, which is no fault of ours and
// must not count as a leak of the test.
std::string InChild(std::string (*check)(const std::string&), const std::string& argument) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::string answer = check(argument);
        const ssize_t written = write(fds[1], answer.data(), answer.size());
        _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string answer;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return answer;
}

// A locale compiled for the test into a folder of its own (LOCPATH), when localedef and the
// locale sources are installed.
TEST(RegionalSettings, TheSeparatorComesFromTheUsersNumericLocale) {
    corvane::testing::TempFolder dir;
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + dir.path() + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP()
            << "localedef cannot build de_DE.UTF-8 (its sources come with Debian's locales)";
    const std::string answer = InChild(
        [](const std::string& path) {
            setenv("LOCPATH", path.c_str(), 1);
            unsetenv("LC_ALL");
            setenv("LANG", "C", 1);
            setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
            // Only the numeric category counts; a change of it is seen at the next call.
            std::string out = Utf8(corvane::ThousandsSeparatorOf("de_DE.UTF-8")) + "|" +
                              Utf8(corvane::FormatKB(I4(1048576))) + "|" +
                              Utf8(corvane::FormatUserTime(1234567));
            setenv("LC_NUMERIC", "C", 1);
            return out + "|" + Utf8(corvane::FormatKB(I4(1048576)));
        },
        dir.path());
    EXPECT_EQ(answer, ".|1.024  KB|1.234.567  ms|1,024  KB");
}

FILETIME Intervals(std::uint64_t t) {
    return {static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

struct TimeCase {
    std::uint64_t intervals;
    double milliseconds;
};

TEST(TranslateTimes, GivesTheWholeDurationInMilliseconds) {
    psapi_fake::Reset();
    const TimeCase cases[] = {
        {0, 0},
        {9999, 0},
        {10000, 1},
        {19999, 1},
        {36000000000ULL, 3600000},    // one hour
        {863999999999ULL, 86399999},  // a day less 100 ns
        {864000000000ULL, 86400000},  // one day: not wrapped to 0
        {900000000000ULL, 90000000},  // 25 hours
        {(1ULL << 63) - 1, 922337203685477.0},
        {1ULL << 63, 0},  // refused by the conversion
        {~0ULL, 0},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(corvane::TranslateTimes(Intervals(c.intervals)), c.milliseconds) << c.intervals;
    }
}

TEST(TranslateTimes, AConversionThatRefusesEveryTimeGivesZero) {
    psapi_fake::Script script;
    script.file_time_fails = true;
    psapi_fake::SetScript(script);
    EXPECT_EQ(corvane::TranslateTimes(Intervals(36000000000ULL)), 0.0);
    psapi_fake::Reset();
}

}  // namespace
