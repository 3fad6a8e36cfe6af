// OLEPerformance: the library's one creatable class. Processes releases the table of the
// previous call, lets the producer that the detail type names build a new one, and returns it.
#pragma once

#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <automation/object.h>
#include <corvane/corvane.h>

#include "Dispatch.h"
#include "ObjectData.h"

namespace corvane {

class OLEPerformance final
    : public automation::ObjectImpl<OLEPerformance, _OLEPerformance, ISupportErrorInfo> {
    friend ObjectImpl;

public:
    static automation::ComPtr<OLEPerformance> Create();

    // The library's own call behind the interface method; raises a LibraryError. The result
    // holds the new table (VT_DISPATCH).
    automation::Variant Processes(LONG* xlngProcessID, DetailType* xlngDetailType,
                                  VARIANT_BOOL* xblnFormatted);

    // ---- IDispatch ----
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                            LCID lcid, DISPID* rgDispId) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // ---- _OLEPerformance ----
    HRESULT STDMETHODCALLTYPE Processes(LONG* xlngProcessID, DetailType* xlngDetailType,
                                        VARIANT_BOOL* xblnFormatted, VARIANT* result) override;

    // ---- ISupportErrorInfo ----
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

    // The table of the last call, or nothing; for tests of the release rules.
    ObjectData* CurrentTable() const { return current_.get(); }

private:
    OLEPerformance() = default;
    ~OLEPerformance() override = default;

    // The producers, one file each. Each returns the new table (VT_DISPATCH), or Empty when
    // its enumeration of the system fails, or raises.
    automation::Variant FillProcesses(VARIANT_BOOL* xblnFormatted);
    automation::Variant FillProcessEx(LONG* xlngProcessID, VARIANT_BOOL* xblnFormatted);
    automation::Variant FillMemory(LONG* xlngProcessID, VARIANT_BOOL* xblnFormatted);
    automation::Variant FillDrivers(VARIANT_BOOL* xblnFormatted);
    automation::Variant FillModules(LONG* xlngProcessID, VARIANT_BOOL* xblnFormatted);

    // A new table, made the current one.
    ObjectData& NewCurrentTable();
    // The current table as a producer's result.
    automation::Variant CurrentTableResult() const;

    automation::ComPtr<ObjectData> current_;
    DispatchSupport dispatch_{IID__OLEPerformance};
};

}  // namespace corvane
