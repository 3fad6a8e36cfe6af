#include "fake_performance.h"

#include "fake_live_objects.h"

namespace corvane::testing {

FakePerformance::FakePerformance(std::shared_ptr<FakeScripts> scripts)
    : scripts_(std::move(scripts)) {
    ++FakeLiveObjects();
}

FakePerformance::~FakePerformance() {
    --FakeLiveObjects();
}

automation::ComPtr<FakePerformance> FakePerformance::Create(std::shared_ptr<FakeScripts> scripts) {
    return Adopt(new FakePerformance(std::move(scripts)));
}

automation::ComPtr<FakePerformance> FakePerformance::Create(automation::ComPtr<FakeTable> table) {
    auto scripts = std::make_shared<FakeScripts>();
    scripts->Script(std::nullopt, std::nullopt).shared = std::move(table);
    return Create(std::move(scripts));
}

void FakePerformance::Fail(FakeError error) {
    FakeAnswer& answer = scripts_->Script(std::nullopt, std::nullopt);
    answer.kind = FakeAnswer::Kind::Failure;
    answer.error = std::move(error);
}

HRESULT FakePerformance::Processes(LONG* processId, DetailType* detailType, VARIANT_BOOL* formatted,
                                   VARIANT* result) {
    if (!processId || !detailType || !formatted || !result)
        return E_POINTER;
    VariantInit(result);
    lastProcessId = *processId;
    lastDetailType = *detailType;
    lastFormatted = *formatted;
    scripts_->Record({*processId, *detailType, *formatted});
    current_ = nullptr;
    const FakeAnswer* answer = scripts_->Find(*detailType, *processId);
    FakeAnswer builtIn;
    if (!answer) {
        builtIn = BuiltInAnswer(*detailType);
        answer = &builtIn;
    }
    switch (answer->kind) {
        case FakeAnswer::Kind::Failure:
            return RaiseFake(answer->error, IID__OLEPerformance);
        case FakeAnswer::Kind::NoTable:
            return S_OK;
        case FakeAnswer::Kind::Table:
            break;
    }
    current_ = answer->shared ? answer->shared : FakeTable::Create(answer->table);
    result->vt = VT_DISPATCH;
    result->pdispVal = automation::ComPtr<ObjectData>(current_.get()).forget();
    return S_OK;
}

HRESULT FakePerformance::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* info, UINT*) {
    if (id != corvane::DISPID_Processes || !(flags & DISPATCH_METHOD) || !params)
        return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 3)
        return DISP_E_BADPARAMCOUNT;
    // Reverse order; the client passes each argument by reference with its declared type.
    VARIANTARG* a = params->rgvarg;
    if (a[2].vt != (VT_I4 | VT_BYREF) || a[1].vt != (VT_I4 | VT_BYREF) ||
        a[0].vt != (VT_BOOL | VT_BYREF)) {
        return DISP_E_TYPEMISMATCH;
    }
    auto type = static_cast<DetailType>(*a[1].plVal);
    automation::Variant answer;
    HRESULT hr = Processes(a[2].plVal, &type, a[0].pboolVal, answer.put());
    if (FAILED(hr))
        return AsException(hr, info);
    return result ? VariantCopy(result, answer.get()) : S_OK;
}

HRESULT FakePerformance::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == IID__OLEPerformance ? S_OK : S_FALSE;
}

}  // namespace corvane::testing
