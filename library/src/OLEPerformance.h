// OLEPerformance: the library's one creatable class. Processes releases the table of the
// previous call, lets the producer that the detail type names build a new one, and returns it.
// An object belongs to the apartment of the thread that created it: its interface methods
// refuse every other thread (a multi-threaded client creates one object per thread).
#pragma once

#include <automation/apartment.h>
#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/dispatch.h>
#include <automation/holders.h>
#include <automation/object.h>
#include <corvane/corvane.h>

#include "ObjectData.h"

namespace corvane {

class OLEPerformance final
    : public automation::ObjectImpl<OLEPerformance,
                                    automation::DispatchImpl<OLEPerformance, _OLEPerformance>,
                                    ISupportErrorInfo> {
    friend ObjectImpl;
    friend DispatchImpl;

  public:
    static automation::ComPtr<OLEPerformance> Create();

    // The library's own call behind the interface method; raises a LibraryError. The result
    // holds the new table (VT_DISPATCH).
    automation::Variant Processes(LONG* xlngProcessID, DetailType* xlngDetailType,
                                  VARIANT_BOOL* xblnFormatted);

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

    // Late binding: the member that the dispatch helper found, called through the vtable method.
    HRESULT CallMember(const FUNCDESC& member, void** args);
    // The apartment check of the IDispatch methods.
    HRESULT DispatchAdmit();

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

    automation::Apartment apartment_;
    automation::ComPtr<ObjectData> current_;
};

}  // namespace corvane
