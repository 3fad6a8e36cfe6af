// A small in-process server for the activation tests: one class whose objects support only
// ISupportErrorInfo, with the runtime's class factory, and DllCanUnloadNow answering from the
// live objects.
#include "automation/object.h"
#include "automation/server.h"

namespace {

// {C4B1A7E2-35D0-4C55-9D84-2F6B0E1A9C01}
constexpr CLSID CLSID_MinimalThing = {
    0xC4B1A7E2, 0x35D0, 0x4C55, {0x9D, 0x84, 0x2F, 0x6B, 0x0E, 0x1A, 0x9C, 0x01}};

class Thing final : public automation::ObjectImpl<Thing, ISupportErrorInfo> {
    friend ObjectImpl;
    ~Thing() override = default;

  public:
    static automation::ComPtr<Thing> Create() { return Adopt(new Thing); }
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return S_FALSE; }
};

}  // namespace

AUTOMATION_CLASS_OBJECT_EXPORTS(Thing, CLSID_MinimalThing)
