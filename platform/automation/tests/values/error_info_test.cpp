#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "test_objects.h"

namespace {

using namespace values_test;
using automation::Bstr;
using automation::ComPtr;

constexpr GUID kInterface = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

ComPtr<IErrorInfo> MakeError(const char16_t* description) {
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(create.As(info), S_OK);
    return info;
}

std::u16string DescriptionOf(IErrorInfo* info) {
    Bstr b;
    EXPECT_EQ(info->GetDescription(b.put()), S_OK);
    return std::u16string(b.view());
}

class ErrorInfoSlot : public ::testing::Test {
  protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorInfoSlot, EmptySlotGivesSFalseAndNull) {
    IErrorInfo* p = reinterpret_cast<IErrorInfo*>(0x1);
    EXPECT_EQ(GetErrorInfo(0, &p), S_FALSE);
    EXPECT_EQ(p, nullptr);
}

TEST_F(ErrorInfoSlot, GetHandsTheReferenceOverAndClears) {
    ComPtr<IErrorInfo> info = MakeError(u"first");
    ASSERT_EQ(SetErrorInfo(0, info.get()), S_OK);
    EXPECT_EQ(RefCount(info.get()), 2u);
    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got.put()), S_OK);
    EXPECT_EQ(got.get(), info.get());
    EXPECT_EQ(RefCount(info.get()), 2u);  // the slot's reference moved to `got`
    ComPtr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
    EXPECT_EQ(again.get(), nullptr);
}

TEST_F(ErrorInfoSlot, SetReplacesAndNullClears) {
    ComPtr<IErrorInfo> first = MakeError(u"first");
    ComPtr<IErrorInfo> second = MakeError(u"second");
    ASSERT_EQ(SetErrorInfo(0, first.get()), S_OK);
    ASSERT_EQ(SetErrorInfo(0, second.get()), S_OK);
    EXPECT_EQ(RefCount(first.get()), 1u);
    EXPECT_EQ(RefCount(second.get()), 2u);
    ASSERT_EQ(SetErrorInfo(0, second.get()), S_OK);  // setting the same one again
    EXPECT_EQ(RefCount(second.get()), 2u);
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(RefCount(second.get()), 1u);
    IErrorInfo* p = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &p), S_FALSE);
}

TEST_F(ErrorInfoSlot, EachThreadHasItsOwnSlotReleasedAtExit) {
    ComPtr<IErrorInfo> mine = MakeError(u"main");
    ComPtr<IErrorInfo> theirs = MakeError(u"worker");
    ASSERT_EQ(SetErrorInfo(0, mine.get()), S_OK);
    HRESULT seen = E_FAIL;
    std::thread worker([&] {
        IErrorInfo* p = nullptr;
        seen = GetErrorInfo(0, &p);
        SetErrorInfo(0, theirs.get());  // left set: thread exit must release it
    });
    worker.join();
    EXPECT_EQ(seen, S_FALSE);
    EXPECT_EQ(RefCount(theirs.get()), 1u);
    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got.put()), S_OK);
    EXPECT_EQ(DescriptionOf(got.get()), u"main");
}

TEST_F(ErrorInfoSlot, BadArguments) {
    ComPtr<IErrorInfo> info = MakeError(u"x");
    EXPECT_EQ(SetErrorInfo(1, info.get()), E_INVALIDARG);
    EXPECT_EQ(RefCount(info.get()), 1u);
    IErrorInfo* p = nullptr;
    EXPECT_EQ(GetErrorInfo(1, &p), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

TEST(CreateErrorInfo, OneObjectWithBothInterfaces) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(info), S_OK);
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(create.As(a), S_OK);
    ASSERT_EQ(info.As(b), S_OK);
    EXPECT_EQ(a.get(), b.get());
    ComPtr<ICreateErrorInfo> back;
    EXPECT_EQ(info.As(back), S_OK);
    EXPECT_EQ(back.get(), create.get());
    ComPtr<IDispatch> none;
    EXPECT_EQ(info.As(none), E_NOINTERFACE);
}

TEST(CreateErrorInfo, SettersCopyAndGettersReturnNewStrings) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(info), S_OK);

    // Defaults of a fresh record.
    GUID guid = kInterface;
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, GUID_NULL);
    DWORD context = 99;
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 0u);
    Bstr empty;
    EXPECT_EQ(info->GetSource(empty.put()), S_OK);
    EXPECT_EQ(empty.view(), u"");

    std::u16string source = u"Corvane.OLEPerformance:FillMemory";
    std::u16string description = u"The process has ended";
    std::u16string helpFile = u"corvane.hlp";
    EXPECT_EQ(create->SetGUID(kInterface), S_OK);
    EXPECT_EQ(create->SetSource(source.data()), S_OK);
    EXPECT_EQ(create->SetDescription(description.data()), S_OK);
    EXPECT_EQ(create->SetHelpFile(helpFile.data()), S_OK);
    EXPECT_EQ(create->SetHelpContext(2090), S_OK);
    source[0] = u'X';  // the record holds its own copy
    description.clear();

    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, kInterface);
    Bstr s1, s2, d, h;
    EXPECT_EQ(info->GetSource(s1.put()), S_OK);
    EXPECT_EQ(info->GetSource(s2.put()), S_OK);
    EXPECT_NE(s1.get(), s2.get());
    EXPECT_EQ(s1.view(), u"Corvane.OLEPerformance:FillMemory");
    EXPECT_EQ(info->GetDescription(d.put()), S_OK);
    EXPECT_EQ(d.view(), u"The process has ended");
    EXPECT_EQ(info->GetHelpFile(h.put()), S_OK);
    EXPECT_EQ(h.view(), u"corvane.hlp");
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 2090u);

    EXPECT_EQ(create->SetSource(nullptr), S_OK);
    EXPECT_EQ(info->GetSource(s1.put()), S_OK);
    EXPECT_EQ(s1.view(), u"");

    EXPECT_EQ(info->GetGUID(nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetSource(nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetDescription(nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetHelpFile(nullptr), E_INVALIDARG);
    EXPECT_EQ(info->GetHelpContext(nullptr), E_INVALIDARG);
}

}  // namespace
