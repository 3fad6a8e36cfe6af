// Both bindings against small fake objects: the same table, the same failure record, and the
// error line built from it.
#include <gtest/gtest.h>

#include "cell.h"
#include "client.h"
#include "failure.h"
#include "fake_performance.h"

namespace corvane::client {
namespace {

using namespace corvane::testing;

const char16_t kText2000[] =
    u"You must send one of the 5 enumerated DetailType: DetailsProcesses, DetailsProcessEx, "
    u"DetailMemory, DetailDriver, or DetailModules";

automation::ComPtr<FakeTable> SampleTable() {
    return FakeTable::Create({Text(u"Process ID"), Text(u"Process Name"), Text(u"Base Addr")},
                             {R8(0.15), R8(0.8), Empty()},
                             {I2(0), Text(u"Unknown"), Empty(),                             //
                              I4(4242), Text(u"caf\u00E9 \U0001F600"), I8(0x7F1234567000),  //
                              I4(-1), Text(u"a,\"b\""), R8(3600000.0)},
                             3);
}

std::unique_ptr<Client> Bind(Binding binding, const automation::ComPtr<FakePerformance>& fake) {
    if (binding == Binding::Late) {
        return MakeLateClient(
            automation::ComPtr<IDispatch>(static_cast<_OLEPerformance*>(fake.get())));
    }
    return MakeEarlyClient(automation::ComPtr<IUnknown>(static_cast<_OLEPerformance*>(fake.get())));
}

Failure FailureOf(Client& client, LONG pid, LONG type) {
    try {
        client.Processes(pid, type, false);
    } catch (const CallFailed& e) {
        return e.failure();
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

class Bindings : public ::testing::TestWithParam<Binding> {
  protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_P(Bindings, ReadTheWholeTableAndPassTheArguments) {
    automation::ComPtr<FakePerformance> fake = FakePerformance::Create(SampleTable());
    std::unique_ptr<Client> client = Bind(GetParam(), fake);
    Table t = client->Processes(77, 4, true);
    EXPECT_EQ(fake->lastProcessId, 77);
    EXPECT_EQ(fake->lastDetailType, 4);
    EXPECT_EQ(fake->lastFormatted, VARIANT_TRUE);

    ASSERT_EQ(t.columns.size(), 3u);
    ASSERT_EQ(t.rows, 3u);
    EXPECT_EQ(CellText(t.columns[0].caption), "Process ID");
    EXPECT_EQ(std::get<double>(t.columns[1].width.value), 0.8);
    EXPECT_TRUE(t.columns[2].width.IsEmpty());
    EXPECT_EQ(std::get<std::int64_t>(t.At(0, 0).value), 0);
    EXPECT_EQ(CellText(t.At(0, 1)), "Unknown");
    EXPECT_TRUE(t.At(0, 2).IsEmpty());
    EXPECT_EQ(std::get<std::int64_t>(t.At(1, 0).value), 4242);
    EXPECT_EQ(CellText(t.At(1, 1)), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(std::get<std::int64_t>(t.At(1, 2).value), 0x7F1234567000);
    EXPECT_EQ(std::get<std::int64_t>(t.At(2, 0).value), -1);
    EXPECT_EQ(CellText(t.At(2, 1)), "a,\"b\"");
    EXPECT_EQ(std::get<double>(t.At(2, 2).value), 3600000.0);

    client->Processes(0, 0, false);
    EXPECT_EQ(fake->lastFormatted, VARIANT_FALSE);
}

TEST_P(Bindings, ARefusedRequestGivesTheLibrarysRecord) {
    automation::ComPtr<FakePerformance> fake = FakePerformance::Create(SampleTable());
    fake->Fail({static_cast<HRESULT>(0x800407D0), u"Corvane.OLEPerformance:Processes", kText2000});
    std::unique_ptr<Client> client = Bind(GetParam(), fake);
    Failure f = FailureOf(*client, 0, 5);
    EXPECT_EQ(f.number, -2147219504);
    EXPECT_EQ(f.source, "Corvane.OLEPerformance:Processes");
    EXPECT_EQ(FailureText(f),
              "error -2147219504 (0x800407D0) in Corvane.OLEPerformance:Processes: You "
              "must send one of the 5 enumerated DetailType: DetailsProcesses, DetailsProcessEx, "
              "DetailMemory, DetailDriver, or DetailModules");
}

TEST_P(Bindings, AFailingTableMemberKeepsItsSource) {
    automation::ComPtr<FakeTable> table = SampleTable();
    table->FailMember(u"DataArray", {static_cast<HRESULT>(0x80040407),
                                     u"Corvane.ObjectData:GetDataArray", u"Out of memory"});
    automation::ComPtr<FakePerformance> fake = FakePerformance::Create(table);
    Failure f = FailureOf(*Bind(GetParam(), fake), 0, 0);
    EXPECT_EQ(FailureText(f),
              "error -2147220473 (0x80040407) in Corvane.ObjectData:GetDataArray: Out of "
              "memory");
}

TEST_P(Bindings, AGridOfAnotherShapeIsRefused) {
    automation::ComPtr<FakeTable> table = SampleTable();
    table->ReportRows(4);
    Failure f = FailureOf(*Bind(GetParam(), FakePerformance::Create(table)), 0, 0);
    EXPECT_EQ(f.number, E_UNEXPECTED);
    EXPECT_EQ(f.source, "DataArray");
    EXPECT_EQ(f.description, "The data grid does not match the table's row and column counts");
}

INSTANTIATE_TEST_SUITE_P(LateAndEarly, Bindings, ::testing::Values(Binding::Late, Binding::Early),
                         [](const auto& info) {
                             return std::string(info.param == Binding::Late ? "Late" : "Early");
                         });

TEST(Failures, ErrorInfoIsTakenOnlyWhenTheInterfaceReportsIt) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    {
        automation::ComPtr<FakePerformance> fake = FakePerformance::Create(SampleTable());
        automation::ComPtr<ICreateErrorInfo> create;
        ASSERT_TRUE(SUCCEEDED(CreateErrorInfo(create.put())));
        std::u16string source = u"stale source";
        create->SetSource(source.data());
        automation::ComPtr<IErrorInfo> info;
        ASSERT_TRUE(SUCCEEDED(create.As(info)));
        SetErrorInfo(0, info.get());
        // The fake reports error info for _OLEPerformance only.
        Failure f = FailureFromErrorInfo(E_INVALIDARG, static_cast<_OLEPerformance*>(fake.get()),
                                         IID_ObjectData, "Processes");
        EXPECT_EQ(f.source, "Processes");
        EXPECT_EQ(f.description, "One or more arguments are invalid");
        // The stale record was taken away, so it cannot answer for a later failure.
        automation::ComPtr<IErrorInfo> left;
        EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE);
    }
    CoUninitialize();
}

TEST(Failures, InvokeResultsWithoutException) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    EXCEPINFO info{};
    Failure f = FailureFromInvoke(DISP_E_BADPARAMCOUNT, info, "Processes");
    EXPECT_EQ(FailureText(f),
              "error -2147352562 (0x8002000E) in Processes: Invalid number of parameters");

    EXCEPINFO coded{};
    coded.wCode = 2000;
    coded.bstrDescription = SysAllocString(u"two\nlines");
    f = FailureFromInvoke(DISP_E_EXCEPTION, coded, "Processes");
    EXPECT_EQ(coded.bstrDescription, nullptr);  // taken over and freed
    EXPECT_EQ(FailureText(f), "error -2147219504 (0x800407D0) in Processes: two lines");

    EXPECT_EQ(StandardDescription(REGDB_E_CLASSNOTREG), "Class not registered");
    EXPECT_EQ(StandardDescription(static_cast<HRESULT>(0x80041234)), "Unknown error 0x80041234");
    CoUninitialize();
}

TEST(Failures, TheErrorLineShowsTheControlsOfItsTextsEscaped) {
    // The texts are the library's, or those of whatever module answered in its place: none of
    // their controls may reach the terminal, and the line stays one line.
    const Failure f{static_cast<HRESULT>(0x800407D0), "Src\x1B]0;title\a",
                    "no key CLSID\\{1}\\InprocServer32\x1B[2J \xE2\x80\xAEtxt.exe\r\nnext"};
    EXPECT_EQ(FailureText(f),
              "error -2147219504 (0x800407D0) in Src\\x1B]0;title\\x07: no key "
              "CLSID\\{1}\\InprocServer32\\x1B[2J \\u202Etxt.exe  next");
}

TEST(Cells, EveryKindOfValue) {
    LONG referenced = 99;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_I4 | VT_BYREF;
    byRef.plVal = &referenced;
    EXPECT_EQ(std::get<std::int64_t>(CellFromVariant(byRef).value), 99);

    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = 4294967295u;
    EXPECT_EQ(std::get<std::int64_t>(CellFromVariant(v).value), 4294967295);
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    EXPECT_EQ(CellText(CellFromVariant(v)), "True");
    v.vt = VT_NULL;
    EXPECT_TRUE(CellFromVariant(v).IsEmpty());
    v.vt = VT_I8;
    v.llVal = -9223372036854775807LL - 1;
    EXPECT_EQ(CellText(CellFromVariant(v)), "-9223372036854775808");

    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    automation::Variant text = Text(lone);
    EXPECT_EQ(CellText(CellFromVariant(*text)),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");

    EXPECT_EQ(CellText(Cell{0.15}), "0.15");
    EXPECT_EQ(CellText(Cell{3600000.0}), "3600000");
    EXPECT_EQ(CellText(Cell{1.0 / 3.0}), "0.333333333333333");
}

}  // namespace
}  // namespace corvane::client
