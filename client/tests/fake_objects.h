// Small stand-ins for the library's two classes, so that both bindings of the client can be
// driven without Corvane.so: a table with fixed grids and a performance object that answers
// it, or fails with a given error record the way the library reports one (HRESULT plus the
// thread's error info on the vtable, DISP_E_EXCEPTION plus EXCEPINFO through Invoke).
#pragma once

#include <corvane/corvane.h>

#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <automation/object.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::client::testing {

struct FakeError {
    HRESULT number;
    std::u16string source;
    std::u16string description;
};

// Grids given column by column as VARIANTs the fake owns.
class FakeTable final : public automation::ObjectImpl<FakeTable, ObjectData, ISupportErrorInfo> {
    friend ObjectImpl;
    FakeTable() = default;
    ~FakeTable() override;

  public:
    // captions/widths: one per column; cells: row-major, rows x captions.size().
    static automation::ComPtr<FakeTable> Create(const std::vector<automation::Variant>& captions,
                                                const std::vector<automation::Variant>& widths,
                                                const std::vector<automation::Variant>& cells,
                                                LONG rows);
    // The member named fails with `error` (names as the dispatch interface spells them).
    void FailMember(const std::u16string& name, FakeError error);
    // Lie about the row count, to check that the client refuses a grid of another shape.
    void ReportRows(LONG rows) { reportedRows_ = rows; }

    // ObjectData
    HRESULT STDMETHODCALLTYPE Item(LONG* row, LONG* col, VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE Initialize(LONG* cols, LONG* rows) override;
    HRESULT STDMETHODCALLTYPE get_DataArray(VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE get_ColumnArray(VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE get_DataRows(LONG* result) override;
    HRESULT STDMETHODCALLTYPE get_DataCols(LONG* result) override;
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* argError) override;
    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

  private:
    HRESULT Fails(const std::u16string& name);

    SAFEARRAY* columns_ = nullptr;
    SAFEARRAY* data_ = nullptr;
    LONG rows_ = 0;
    LONG cols_ = 0;
    std::optional<LONG> reportedRows_;
    std::u16string failing_;
    FakeError error_{};
};

class FakePerformance final
    : public automation::ObjectImpl<FakePerformance, _OLEPerformance, ISupportErrorInfo> {
    friend ObjectImpl;
    FakePerformance() = default;
    ~FakePerformance() override = default;

  public:
    static automation::ComPtr<FakePerformance> Create(automation::ComPtr<FakeTable> table);
    // Processes fails with `error` instead of answering.
    void Fail(FakeError error) { error_ = std::move(error); }
    // What the last Processes call received.
    LONG lastProcessId = -1;
    LONG lastDetailType = -1;
    VARIANT_BOOL lastFormatted = 1;

    HRESULT STDMETHODCALLTYPE Processes(LONG* processId, DetailType* detailType,
                                        VARIANT_BOOL* formatted, VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* argError) override;
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

  private:
    automation::ComPtr<FakeTable> table_;
    std::optional<FakeError> error_;
};

// Helpers to build cell values.
automation::Variant I2(SHORT v);
automation::Variant I4(LONG v);
automation::Variant I8(LONGLONG v);
automation::Variant R8(double v);
automation::Variant Text(std::u16string_view v);
automation::Variant Empty();

}  // namespace corvane::client::testing
