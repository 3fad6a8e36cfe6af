#include "OLEPerformance.h"

#include "Boundary.h"
#include "basErrorHandling.h"

namespace corvane {

namespace {

constexpr char16_t kSourceClass[] = u"Corvane.OLEPerformance";
constexpr char16_t kSourceProcesses[] = u"Corvane.OLEPerformance:Processes";

}  // namespace

automation::ComPtr<OLEPerformance> OLEPerformance::Create() {
    return Adopt(new OLEPerformance);
}

ObjectData& OLEPerformance::NewCurrentTable() {
    current_ = ObjectData::Create();
    return *current_.get();
}

automation::Variant OLEPerformance::CurrentTableResult() const {
    automation::Variant result;
    if (current_) {
        ::ObjectData* table = current_.get();
        table->AddRef();
        result.get()->vt = VT_DISPATCH;
        result.get()->pdispVal = table;
    }
    return result;
}

automation::Variant OLEPerformance::Processes(LONG* xlngProcessID, DetailType* xlngDetailType,
                                              VARIANT_BOOL* xblnFormatted) {
    automation::Variant result;
    bool refused = false;
    try {
        // Released on every call, before the detail type is looked at.
        current_ = nullptr;
        automation::Variant table;
        switch (static_cast<LONG>(*xlngDetailType)) {
            case DetailsProcesses:
                table = FillProcesses(xblnFormatted);
                break;
            case DetailsProcessEx:
                table = FillProcessEx(xlngProcessID, xblnFormatted);
                break;
            case DetailMemory:
                table = FillMemory(xlngProcessID, xblnFormatted);
                break;
            case DetailDriver:
                table = FillDrivers(xblnFormatted);
                break;
            case DetailModules:
                table = FillModules(xlngProcessID, xblnFormatted);
                break;
            default:
                refused = true;
                break;
        }
        if (!refused) {
            // The result takes an object only: a producer that found nothing to enumerate
            // answered Empty, which is "object required".
            if (table.vt() != VT_DISPATCH || !table->pdispVal) {
                RaisePlatformError(kErrObjectRequired, PlatformErrorText(kErrObjectRequired));
            }
            result = table;
        }
    } catch (...) {
        PassOn(kSourceProcesses);
    }
    if (refused) {
        RaiseError(kErrBadDetailType, kSourceProcesses, GetErrorText(kErrBadDetailType));
    }
    return result;
}

// ---- _OLEPerformance ----------------------------------------------------------------------------

HRESULT OLEPerformance::Processes(LONG* xlngProcessID, DetailType* xlngDetailType,
                                  VARIANT_BOOL* xblnFormatted, VARIANT* result) {
    // A caller of another thread is refused first (see AtBoundary).
    return AtBoundary(apartment_, IID__OLEPerformance, kSourceClass, [&] {
        if (!result)
            return E_POINTER;
        VariantInit(result);
        if (!xlngProcessID || !xlngDetailType || !xblnFormatted)
            return E_POINTER;
        automation::Variant table = Processes(xlngProcessID, xlngDetailType, xblnFormatted);
        *result = *table.get();
        VariantInit(table.get());  // the caller owns the reference now
        return S_OK;
    });
}

// ---- IDispatch ----------------------------------------------------------------------------------

HRESULT OLEPerformance::DispatchAdmit() {
    return CheckApartment(apartment_, IID__OLEPerformance, kSourceClass);
}

HRESULT OLEPerformance::CallMember(const FUNCDESC& member, void** args) {
    using automation::DispatchArg;
    if (member.memid != DISPID_Processes)
        return DISP_E_MEMBERNOTFOUND;
    // The enumeration arrives as its 32-bit value; it is read, never written back.
    DetailType detailType = static_cast<DetailType>(*DispatchArg<LONG>(args, 1));
    return Processes(DispatchArg<LONG>(args, 0), &detailType, DispatchArg<VARIANT_BOOL>(args, 2),
                     DispatchArg<VARIANT>(args, 3));
}

// ---- ISupportErrorInfo ------------------------------------------------------------------------

// Answers any thread, like IUnknown: it changes nothing, and a caller refused for its thread
// asks it before it reads the error info of the refusal.
HRESULT OLEPerformance::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID__OLEPerformance ? S_OK : S_FALSE;
}

}  // namespace corvane
