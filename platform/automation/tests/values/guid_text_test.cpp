#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <automation/automation.h>

#include "scoped_env.h"
#include "temp_folder.h"

namespace {

constexpr GUID kSample = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr GUID kMarker = {0xDEADBEEF, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(GuidText, WritesUpperCaseInTheBracedForm) {
    OLECHAR buf[64];
    EXPECT_EQ(StringFromGUID2(kSample, buf, 64), 39);
    EXPECT_EQ(std::u16string_view(buf), u"{1CF2B120-547D-101B-8E65-08002B2BD119}");
    EXPECT_EQ(StringFromGUID2(GUID_NULL, buf, 39), 39);
    EXPECT_EQ(std::u16string_view(buf), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidText, BufferTooSmallWritesNothing) {
    const int sizes[] = {0, 1, 38};
    for (int size : sizes) {
        OLECHAR buf[40] = {u'x', 0};
        EXPECT_EQ(StringFromGUID2(kSample, buf, size), 0) << size;
        EXPECT_EQ(buf[0], u'x');
    }
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(GuidText, AllocatingFormsRoundTrip) {
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
    EXPECT_EQ(std::u16string_view(text), u"{1CF2B120-547D-101B-8E65-08002B2BD119}");
    GUID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, kSample);
    CoTaskMemFree(text);

    ASSERT_EQ(StringFromIID(IID_IDispatch, &text), S_OK);
    EXPECT_EQ(std::u16string_view(text), u"{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(IIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, IID_IDispatch);
    CoTaskMemFree(text);
    EXPECT_EQ(StringFromCLSID(kSample, nullptr), E_INVALIDARG);
}

TEST(GuidText, ReadsEitherCaseIntoTheFields) {
    const char16_t* texts[] = {
        u"{1CF2B120-547D-101B-8E65-08002B2BD119}",
        u"{1cf2b120-547d-101b-8e65-08002b2bd119}",
        u"{1Cf2B120-547d-101B-8e65-08002B2bD119}",
    };
    for (const char16_t* t : texts) {
        GUID g = kMarker;
        EXPECT_EQ(CLSIDFromString(t, &g), S_OK);
        EXPECT_EQ(g.Data1, 0x1CF2B120u);
        EXPECT_EQ(g.Data2, 0x547D);
        EXPECT_EQ(g.Data3, 0x101B);
        EXPECT_EQ(g.Data4[0], 0x8E);
        EXPECT_EQ(g.Data4[7], 0x19);
    }
}

TEST(GuidText, MalformedTextIsRefusedAndLeavesTheGuid) {
    const std::u16string_view bad[] = {
        u"",
        u"1CF2B120-547D-101B-8E65-08002B2BD119",
        u"{1CF2B120-547D-101B-8E65-08002B2BD119",
        u"1CF2B120-547D-101B-8E65-08002B2BD119}",
        u"{1CF2B120-547D-101B-8E65-08002B2BD119} ",
        u" {1CF2B120-547D-101B-8E65-08002B2BD119}",
        u"{1CF2B120-547D-101B-8E65-08002B2BD1190}",
        u"{1CF2B120-547D-101B-8E65-08002B2BD11}",
        u"{1CF2B120-547D-101B-8E6508-002B2BD119}",
        u"{1CF2B120547D-101B-8E65-08002B2BD119-}",
        u"{1CF2B12G-547D-101B-8E65-08002B2BD119}",
        u"{1CF2B120-547D-101B-8E65-08002B2BD11Z}",
        u"{+CF2B120-547D-101B-8E65-08002B2BD119}",
        u"(1CF2B120-547D-101B-8E65-08002B2BD119)",
        u"Corvane.OLEPerformance",
    };
    for (std::u16string_view t : bad) {
        const std::u16string text(t);
        GUID g = kMarker;
        EXPECT_EQ(CLSIDFromString(text.c_str(), &g), CO_E_CLASSSTRING)
            << std::string(t.begin(), t.end());
        EXPECT_EQ(g, kMarker);
        // The platform documents E_INVALIDARG for an IID.
        EXPECT_EQ(IIDFromString(text.c_str(), &g), E_INVALIDARG);
        EXPECT_EQ(g, kMarker);
    }
    // A zero inside the text ends it early.
    const char16_t cut[] = u"{1CF2B120-547D-101B-8E65-08002B2B\0119}";
    GUID g = kMarker;
    EXPECT_EQ(CLSIDFromString(cut, &g), CO_E_CLASSSTRING);
}

TEST(GuidText, NullTextIsGuidNullAndNoPlaceIsInvalid) {
    GUID g = kMarker;
    EXPECT_EQ(CLSIDFromString(nullptr, &g), S_OK);
    EXPECT_EQ(g, GUID_NULL);
    g = kMarker;
    EXPECT_EQ(IIDFromString(nullptr, &g), S_OK);
    EXPECT_EQ(g, GUID_NULL);
    EXPECT_EQ(CLSIDFromString(u"{1CF2B120-547D-101B-8E65-08002B2BD119}", nullptr), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromString(u"Some.Class", nullptr), E_INVALIDARG);
    EXPECT_EQ(IIDFromString(u"{1CF2B120-547D-101B-8E65-08002B2BD119}", nullptr), E_INVALIDARG);
}

// CLSIDFromString takes a programmatic identifier as CLSIDFromProgID does; IIDFromString does not.
TEST(GuidText, ClassTextMayBeAProgrammaticIdentifier) {
    const corvane::testing::TempFolder folder;
    const corvane::testing::ScopedEnv store("AUTOMATION_REGISTRY", folder / "registry");
    ASSERT_EQ(
        RegStoreSetValue(u"Guid.Text.1\\CLSID", nullptr, u"{1CF2B120-547D-101B-8E65-08002B2BD119}"),
        S_OK);
    GUID g = kMarker;
    EXPECT_EQ(CLSIDFromString(u"Guid.Text.1", &g), S_OK);
    EXPECT_EQ(g, kSample);
    g = kMarker;
    EXPECT_EQ(CLSIDFromString(u"Guid.Text.2", &g), CO_E_CLASSSTRING);
    EXPECT_EQ(g, kMarker);
    EXPECT_EQ(IIDFromString(u"Guid.Text.1", &g), E_INVALIDARG);
    EXPECT_EQ(g, kMarker);
}

}  // namespace
