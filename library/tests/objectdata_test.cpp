// ObjectData: its members through the interface as a client calls them, and the library's own
// setters, with their errors.
#include <gtest/gtest.h>

#include <limits>

#include "ObjectData.h"
#include "TestSupport.h"
#include "basErrorHandling.h"

using corvane_test::CallError;
using corvane_test::Describe;
using corvane_test::Read;
using corvane_test::Strings;
using corvane_test::TakeError;

namespace {

constexpr HRESULT kSubscript = static_cast<HRESULT>(0x80040409u);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x80040407u);
constexpr HRESULT kNoColumns = static_cast<HRESULT>(0x800407DAu);
constexpr HRESULT kNoRows = static_cast<HRESULT>(0x80040816u);
constexpr char kNoColumnsText[] =
    "You must pass at least 1 Column to the Initialize method of ObjectData";
constexpr char kNoRowsText[] =
    "You must pass at least 1 Row to the Initialize method of ObjectData";

automation::Variant Long(LONG v) {
    automation::Variant x;
    x.get()->vt = VT_I4;
    x.get()->lVal = v;
    return x;
}

automation::Variant Text(const char16_t* s) {
    automation::Variant x;
    x.get()->vt = VT_BSTR;
    x.get()->bstrVal = SysAllocString(s);
    return x;
}

class ObjectDataTest : public testing::Test {
  protected:
    automation::ComPtr<corvane::ObjectData> impl_ = corvane::ObjectData::Create();
    ::ObjectData* table_ = impl_.get();

    CallError Initialize(LONG cols, LONG rows) {
        const LONG c = cols, r = rows;
        const HRESULT hr = table_->Initialize(&cols, &rows);
        EXPECT_EQ(cols, c);
        EXPECT_EQ(rows, r);
        return TakeError(hr);
    }
    CallError Item(LONG row, LONG col, std::string* cell = nullptr) {
        automation::Variant result;
        const HRESULT hr = table_->Item(&row, &col, result.get());
        if (cell)
            *cell = Describe(*result.get());
        return TakeError(hr);
    }
    LONG Rows() {
        LONG n = -7;
        EXPECT_EQ(table_->get_DataRows(&n), S_OK);
        return n;
    }
    LONG Cols() {
        LONG n = -7;
        EXPECT_EQ(table_->get_DataCols(&n), S_OK);
        return n;
    }
    static corvane::LibraryError Caught(void (*call)(corvane::ObjectData&),
                                        corvane::ObjectData& t) {
        try {
            call(t);
        } catch (const corvane::LibraryError& e) {
            return e;
        }
        return {};
    }
};

void ExpectError(const CallError& e, HRESULT hr, const char* source, const char* description) {
    EXPECT_EQ(e.hr, hr);
    ASSERT_TRUE(e.hasInfo);
    EXPECT_EQ(e.guid, IID_ObjectData);
    EXPECT_EQ(e.source, source);
    EXPECT_EQ(e.description, description);
}

TEST_F(ObjectDataTest, AnUnsizedTableHasNoGrids) {
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Cols(), 0);
    ExpectError(Item(1, 1), kSubscript, "Corvane.ObjectData:Item", "Subscript out of range");
    automation::Variant data, columns;
    EXPECT_EQ(table_->get_DataArray(data.put()), S_OK);
    EXPECT_EQ(table_->get_ColumnArray(columns.put()), S_OK);
    EXPECT_EQ(Describe(*data.get()), "ARRAY(no array)");
    EXPECT_EQ(Describe(*columns.get()), "ARRAY(no array)");
}

TEST_F(ObjectDataTest, InitializeSizesBothGridsWithEmptyCellsFromOne) {
    ASSERT_EQ(Initialize(2, 3).hr, S_OK);
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Cols(), 2);

    automation::Variant data, columns;
    ASSERT_EQ(table_->get_DataArray(data.put()), S_OK);
    ASSERT_EQ(table_->get_ColumnArray(columns.put()), S_OK);
    const struct {
        SAFEARRAY* array;
        LONG upper1, upper2;
    } grids[] = {{data.get()->parray, 3, 2}, {columns.get()->parray, 2, 2}};
    for (const auto& g : grids) {
        ASSERT_NE(g.array, nullptr);
        ASSERT_EQ(SafeArrayGetDim(g.array), 2u);
        LONG lo = 0, hi = 0;
        SafeArrayGetLBound(g.array, 1, &lo);
        SafeArrayGetUBound(g.array, 1, &hi);
        EXPECT_EQ(lo, 1);
        EXPECT_EQ(hi, g.upper1);
        SafeArrayGetLBound(g.array, 2, &lo);
        SafeArrayGetUBound(g.array, 2, &hi);
        EXPECT_EQ(lo, 1);
        EXPECT_EQ(hi, g.upper2);
    }
    const corvane_test::Snapshot s = Read(table_);
    EXPECT_EQ(s.data, (std::vector<Strings>(3, Strings(2, "EMPTY"))));
    EXPECT_EQ(s.columns, (std::vector<Strings>(2, Strings(2, "EMPTY"))));
}

TEST_F(ObjectDataTest, InitializeRefusesTooFewColumnsBeforeTooFewRowsAndChangesNothing) {
    ASSERT_EQ(Initialize(2, 3).hr, S_OK);
    impl_->AddDataItem(1, 1, *Long(5).get());
    const struct {
        LONG cols, rows;
        HRESULT hr;
        const char* text;
    } cases[] = {
        {0, 5, kNoColumns, kNoColumnsText}, {3, 0, kNoRows, kNoRowsText},
        {0, 0, kNoColumns, kNoColumnsText}, {-1, -1, kNoColumns, kNoColumnsText},
        {1, -5, kNoRows, kNoRowsText},
    };
    for (const auto& c : cases) {
        ExpectError(Initialize(c.cols, c.rows), c.hr, "Corvane.ObjectData:Initialize", c.text);
        EXPECT_EQ(Rows(), 3);
        EXPECT_EQ(Cols(), 2);
        std::string cell;
        EXPECT_EQ(Item(1, 1, &cell).hr, S_OK);
        EXPECT_EQ(cell, "I4:5");
    }
}

TEST_F(ObjectDataTest, ASecondInitializeEmptiesTheTable) {
    ASSERT_EQ(Initialize(2, 3).hr, S_OK);
    impl_->AddDataItem(3, 2, *Text(u"x").get());
    impl_->AddColumnItem(1, 1, *Text(u"caption").get());
    ASSERT_EQ(Initialize(2, 3).hr, S_OK);
    const corvane_test::Snapshot s = Read(table_);
    EXPECT_EQ(s.data, (std::vector<Strings>(3, Strings(2, "EMPTY"))));
    EXPECT_EQ(s.columns, (std::vector<Strings>(2, Strings(2, "EMPTY"))));
}

TEST_F(ObjectDataTest, AGridThatCannotBeAllocatedIsOutOfMemory) {
    const LONG huge = std::numeric_limits<LONG>::max();
    ExpectError(Initialize(huge, huge), kOutOfMemory, "Corvane.ObjectData:Initialize",
                "Out of memory");
    // The counts hold the new values; the grids do not exist.
    EXPECT_EQ(Rows(), huge);
    EXPECT_EQ(Cols(), huge);
    ExpectError(Item(1, 1), kSubscript, "Corvane.ObjectData:Item", "Subscript out of range");
}

TEST_F(ObjectDataTest, ItemRefusesEveryIndexOutsideTheGrid) {
    ASSERT_EQ(Initialize(2, 3).hr, S_OK);
    const LONG cases[][2] = {{0, 1}, {4, 1},   {1, 3},
                             {1, 0}, {-1, -1}, {std::numeric_limits<LONG>::min(), 1}};
    for (const auto& c : cases) {
        ExpectError(Item(c[0], c[1]), kSubscript, "Corvane.ObjectData:Item",
                    "Subscript out of range");
    }
    std::string cell;
    EXPECT_EQ(Item(3, 2, &cell).hr, S_OK);
    EXPECT_EQ(cell, "EMPTY");
}

TEST_F(ObjectDataTest, TheSettersRefuseIndexesOutsideTheirGrid) {
    const auto expectSubscript = [](const corvane::LibraryError& e, const char* source) {
        EXPECT_EQ(e.number, kSubscript);
        EXPECT_EQ(corvane_test::Utf8(e.source), source);
        EXPECT_EQ(corvane_test::Utf8(e.description), "Subscript out of range");
    };
    // Before Initialize neither grid exists.
    expectSubscript(
        Caught([](corvane::ObjectData& t) { t.AddColumnItem(1, 1, VARIANT{}); }, *impl_.get()),
        "Corvane.ObjectData:AddColumnItem");
    expectSubscript(
        Caught([](corvane::ObjectData& t) { t.AddDataItem(1, 1, VARIANT{}); }, *impl_.get()),
        "Corvane.ObjectData:AddDataItem");
    ASSERT_EQ(Initialize(2, 3).hr, S_OK);
    void (*const columnCases[])(corvane::ObjectData&) = {
        [](corvane::ObjectData& t) { t.AddColumnItem(1, 3, VARIANT{}); },
        [](corvane::ObjectData& t) { t.AddColumnItem(1, 0, VARIANT{}); },
        [](corvane::ObjectData& t) { t.AddColumnItem(3, 1, VARIANT{}); },
        [](corvane::ObjectData& t) { t.AddColumnItem(0, 2, VARIANT{}); },
    };
    for (auto call : columnCases)
        expectSubscript(Caught(call, *impl_.get()), "Corvane.ObjectData:AddColumnItem");
    void (*const dataCases[])(corvane::ObjectData&) = {
        [](corvane::ObjectData& t) { t.AddDataItem(4, 1, VARIANT{}); },
        [](corvane::ObjectData& t) { t.AddDataItem(1, 3, VARIANT{}); },
        [](corvane::ObjectData& t) { t.AddDataItem(0, 0, VARIANT{}); },
    };
    for (auto call : dataCases)
        expectSubscript(Caught(call, *impl_.get()), "Corvane.ObjectData:AddDataItem");
    EXPECT_EQ(Read(table_).data, (std::vector<Strings>(3, Strings(2, "EMPTY"))));
}

TEST_F(ObjectDataTest, EveryValueHandedOutIsACopy) {
    ASSERT_EQ(Initialize(2, 3).hr, S_OK);
    impl_->AddColumnItem(1, 1, *Text(u"Process ID").get());
    impl_->AddDataItem(1, 1, *Text(u"before").get());

    automation::Variant data;
    ASSERT_EQ(table_->get_DataArray(data.put()), S_OK);
    impl_->AddDataItem(1, 1, *Text(u"after").get());
    LONG index[2] = {1, 1};
    automation::Variant copied;
    SafeArrayGetElement(data.get()->parray, index, copied.get());
    EXPECT_EQ(Describe(*copied.get()), "BSTR:before");

    // A change to the copy does not reach the table.
    automation::Variant changed = Text(u"changed");
    SafeArrayPutElement(data.get()->parray, index, changed.get());
    std::string cell;
    EXPECT_EQ(Item(1, 1, &cell).hr, S_OK);
    EXPECT_EQ(cell, "BSTR:after");

    automation::Variant columns;
    ASSERT_EQ(table_->get_ColumnArray(columns.put()), S_OK);
    impl_->AddColumnItem(1, 1, *Text(u"other").get());
    EXPECT_EQ(Read(table_).columns[0][0], "BSTR:other");
    automation::Variant caption;
    SafeArrayGetElement(columns.get()->parray, index, caption.get());
    EXPECT_EQ(Describe(*caption.get()), "BSTR:Process ID");
}

TEST_F(ObjectDataTest, AValuePassedByReferenceIsStoredAsItWasAtTheCall) {
    ASSERT_EQ(Initialize(2, 3).hr, S_OK);
    LONG number = 42;
    VARIANT byReference{};
    byReference.vt = VT_I4 | VT_BYREF;
    byReference.plVal = &number;
    impl_->AddDataItem(2, 1, byReference);
    number = 43;

    automation::Variant text = Text(u"first");
    VARIANT textReference{};
    textReference.vt = VT_BSTR | VT_BYREF;
    textReference.pbstrVal = &text.get()->bstrVal;
    impl_->AddDataItem(2, 2, textReference);
    text = Text(u"second");

    EXPECT_EQ(Read(table_).data[1], (Strings{"I4:42", "BSTR:first"}));
}

TEST_F(ObjectDataTest, NullPointersAreRefusedAndOnlyItsOwnInterfaceReportsErrorInfo) {
    LONG one = 1;
    EXPECT_EQ(table_->Item(&one, &one, nullptr), E_POINTER);
    automation::Variant v;
    EXPECT_EQ(table_->Item(nullptr, &one, v.get()), E_POINTER);
    EXPECT_EQ(table_->Initialize(&one, nullptr), E_POINTER);
    EXPECT_EQ(table_->get_DataArray(nullptr), E_POINTER);
    EXPECT_EQ(table_->get_ColumnArray(nullptr), E_POINTER);
    EXPECT_EQ(table_->get_DataRows(nullptr), E_POINTER);
    EXPECT_EQ(table_->get_DataCols(nullptr), E_POINTER);

    automation::ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(impl_.As(support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ObjectData), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__OLEPerformance), S_FALSE);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
}

}  // namespace
