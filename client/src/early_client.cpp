// Early binding: every call goes through the vtables declared in corvane/corvane.h; a failure's
// source and description come from the thread's error info.
#include <corvane/corvane.h>

#include <automation/holders.h>

#include "activation.h"
#include "client.h"
#include "failure.h"
#include "grid.h"

namespace corvane::client {

namespace {

[[noreturn]] void Fail(HRESULT hr, IUnknown* object, REFIID iid, const char* operation) {
    throw CallFailed(FailureFromErrorInfo(hr, object, iid, operation));
}

class EarlyClient final : public Client {
  public:
    explicit EarlyClient(automation::ComPtr<_OLEPerformance> performance)
        : performance_(std::move(performance)) {}

    Table Processes(LONG processId, LONG detailType, bool formatted) override {
        LONG id = processId;
        auto type = static_cast<DetailType>(detailType);
        VARIANT_BOOL flag = formatted ? VARIANT_TRUE : VARIANT_FALSE;
        automation::Variant answer;
        SetErrorInfo(0, nullptr);
        HRESULT hr = performance_->Processes(&id, &type, &flag, answer.put());
        if (FAILED(hr))
            Fail(hr, performance_.get(), IID__OLEPerformance, "Processes");
        if (answer.vt() != VT_DISPATCH || !answer->pdispVal) {
            throw CallFailed(Failure{E_UNEXPECTED, "Processes", "The answer holds no table"});
        }
        return ReadTableEarly(answer->pdispVal);
    }

    automation::ComPtr<ITypeLib> ContainingTypeLib() override {
        return TypeLibOf(performance_.get(), IID__OLEPerformance);
    }

  private:
    automation::ComPtr<_OLEPerformance> performance_;
};

}  // namespace

Table ReadTableEarly(IUnknown* object) {
    automation::ComPtr<ObjectData> table;
    HRESULT hr = object->QueryInterface(IID_ObjectData, table.put_void());
    if (FAILED(hr) || !table) {
        throw CallFailed(Failure{FAILED(hr) ? hr : E_NOINTERFACE, "Processes",
                                 "The answer is not an ObjectData table"});
    }
    LONG rows = 0;
    LONG cols = 0;
    automation::Variant columnGrid;
    automation::Variant dataGrid;
    SetErrorInfo(0, nullptr);
    if (HRESULT r = table->get_DataRows(&rows); FAILED(r)) {
        Fail(r, table.get(), IID_ObjectData, "DataRows");
    }
    if (HRESULT r = table->get_DataCols(&cols); FAILED(r)) {
        Fail(r, table.get(), IID_ObjectData, "DataCols");
    }
    if (HRESULT r = table->get_ColumnArray(columnGrid.put()); FAILED(r)) {
        Fail(r, table.get(), IID_ObjectData, "ColumnArray");
    }
    if (HRESULT r = table->get_DataArray(dataGrid.put()); FAILED(r)) {
        Fail(r, table.get(), IID_ObjectData, "DataArray");
    }
    return TableFromGrids(rows, cols, *columnGrid, *dataGrid);
}

std::unique_ptr<Client> MakeEarlyClient(automation::ComPtr<IUnknown> performance) {
    automation::ComPtr<_OLEPerformance> typed;
    HRESULT hr = performance->QueryInterface(IID__OLEPerformance, typed.put_void());
    if (FAILED(hr) || !typed) {
        throw CallFailed(Failure{FAILED(hr) ? hr : E_NOINTERFACE, "Corvane.OLEPerformance",
                                 StandardDescription(FAILED(hr) ? hr : E_NOINTERFACE)});
    }
    return std::make_unique<EarlyClient>(std::move(typed));
}

std::unique_ptr<Client> CreateClient(Binding binding) {
    if (binding == Binding::Early) {
        automation::ComPtr<_OLEPerformance> performance = CreatePerformance<_OLEPerformance>();
        return std::make_unique<EarlyClient>(std::move(performance));
    }
    return MakeLateClient(CreatePerformance<IDispatch>());
}

}  // namespace corvane::client
