// Fuzz target: IDispatch::Invoke of _OLEPerformance and of the ObjectData tables that its
// Processes calls return, with argument lists built from the input: any VARTYPE, by value or by
// reference, any count, named or not, any dispatch id and any flags. The module is the test
// build of Corvane.so bound to the scripted process-status modules, so every input meets the
// same small machine.
//
// Whatever the input, a call must not crash, leak or write to the caller's arguments, and it
// must answer S_OK, one of the dispatch failures, or DISP_E_EXCEPTION carrying one of the
// library's documented errors (number, source and description).
//
// Input: [pid: 1][detail type: 1][formatted: 1], then up to 8 calls, each
//   [options: 1][dispid: 1, +4 when random][flags: 1, +2 when random][count: 1][named: 1]
//   [named dispid: 1, +4 when random]... [argument]...
// options: bit 0 calls the table (else the class), bit 1 passes no result, bit 2 no EXCEPINFO,
// bit 3 no argument-error index, bit 4 an interface id other than IID_NULL.
// argument: [kind: 1, +2 when raw][modifiers: 1][payload...]; modifiers bit 0 VT_BYREF,
// bit 1 VT_ARRAY.
#include <dlfcn.h>

#include <psapi_fake/fake.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <corvane/corvane.h>

namespace {

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool more() const { return p_ < end_; }
    std::uint8_t U8() { return p_ < end_ ? *p_++ : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
    std::uint32_t U32() { return U16() | (std::uint32_t{U16()} << 16); }
    std::uint64_t U64() { return U32() | (std::uint64_t{U32()} << 32); }

  private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

[[noreturn]] void Fail(const char* what, long long value) {
    std::fprintf(stderr, "fuzz_invoke: %s (%lld, 0x%llX)\n", what, value,
                 static_cast<unsigned long long>(value));
    std::abort();
}

void Check(bool condition, const char* what, long long value = 0) {
    if (!condition)
        Fail(what, value);
}

// ---- What the library may answer -------------------------------------------------------------

struct Documented {
    HRESULT hr;
    std::u16string_view source;
    std::u16string_view description;
};

constexpr std::u16string_view kZeroId =
    u"You must send a valid (non-zero) ProcessID to this function.";
constexpr std::u16string_view kNoHandle =
    u"Could not get the Process handle via the OpenProcess API call.";

const Documented kDocumented[] = {
    {-2147219504, u"Corvane.OLEPerformance:Processes",
     u"You must send one of the 5 enumerated DetailType: DetailsProcesses, DetailsProcessEx, "
     u"DetailMemory, DetailDriver, or DetailModules"},
    {-2147219424, u"Corvane.OLEPerformance:FillMemory", kZeroId},
    {-2147219424, u"Corvane.OLEPerformance:FillModules", kZeroId},
    {-2147219414, u"Corvane.OLEPerformance:FillMemory", kNoHandle},
    {-2147219414, u"Corvane.OLEPerformance:FillModules", kNoHandle},
    {-2147220056, u"Corvane.OLEPerformance:Processes", u"Object required"},
    {-2147220471, u"Corvane.ObjectData:Item", u"Subscript out of range"},
    {-2147219494, u"Corvane.ObjectData:Initialize",
     u"You must pass at least 1 Column to the Initialize method of ObjectData"},
    {-2147219434, u"Corvane.ObjectData:Initialize",
     u"You must pass at least 1 Row to the Initialize method of ObjectData"},
    {-2147220473, u"Corvane.ObjectData:Initialize", u"Out of memory"},
    {-2147220473, u"Corvane.ObjectData:GetDataArray", u"Out of memory"},
    {-2147220473, u"Corvane.ObjectData:GetColumnArray", u"Out of memory"},
};

bool IsLibraryNumber(HRESULT hr) {
    for (const Documented& d : kDocumented) {
        if (d.hr == hr)
            return true;
    }
    return false;
}

void CheckDocumented(HRESULT hr, std::u16string_view source, std::u16string_view description) {
    for (const Documented& d : kDocumented) {
        if (d.hr == hr && d.source == source && d.description == description)
            return;
    }
    std::fprintf(stderr,
                 "fuzz_invoke: undocumented error, source of %zu and description of %zu "
                 "characters\n",
                 source.size(), description.size());
    Fail("undocumented error", hr);
}

// The failures of the dispatch machinery itself: the call never reached the member.
bool IsDispatchFailure(HRESULT hr) {
    switch (hr) {
        case DISP_E_MEMBERNOTFOUND:
        case DISP_E_BADPARAMCOUNT:
        case DISP_E_PARAMNOTFOUND:
        case DISP_E_PARAMNOTOPTIONAL:
        case DISP_E_TYPEMISMATCH:
        case DISP_E_OVERFLOW:
        case DISP_E_BADVARTYPE:
        case DISP_E_UNKNOWNINTERFACE:
        case DISP_E_NONAMEDARGS:
        case E_INVALIDARG:
        case E_OUTOFMEMORY:
            return true;
    }
    return false;
}

// ---- The machine the library sees -------------------------------------------------------------

psapi_fake::Script MachineScript() {
    psapi_fake::Script script;
    script.processes.push_back({.pid = 0});
    psapi_fake::Process full{.pid = 4};
    full.modules = {
        {.handle = 0x400000,
         .name = "alpha",
         .path = "/usr/bin/alpha",
         .base = 0x400000,
         .size = 0x3000,
         .entry = 0x401000},
        {.handle = 0x7F0000000000,
         .name = "libbeta.so",
         .path = "/usr/lib/libbeta.so",
         .base = 0x7F0000000000,
         .size = 0x10000,
         .entry = 0},
        {.handle = 0},
        {.handle = 0x7F0000100000, .info_fails = true},
        {.handle = 0x7F0000200000,
         .name = std::string(300, 'n'),
         .path = std::string(300, 'p'),
         .base = 0x7F0000200000,
         .size = 0x1000,
         .name_unterminated = true,
         .path_unterminated = true},
    };
    full.user_time = 12345678;
    full.kernel_time = 900000000000ull;
    full.memory.PageFaultCount = 77;
    full.memory.WorkingSetSize = 1048576;
    full.memory.PeakWorkingSetSize = 2097152;
    full.memory.PagefileUsage = 4096;
    script.processes.push_back(full);
    script.processes.push_back({.pid = 8, .open_fails = true});
    script.processes.push_back({.pid = 12, .enum_modules_fails = true});
    script.processes.push_back({.pid = 16});  // lists no module at all
    script.drivers = {
        {.address = 0},
        {.address = 0xFFFFFFFF81000000ull, .name = "vmlinux", .path = "/boot/vmlinux"},
        {.address = 0xFFFFFFFFC0000000ull, .name_fails = true, .path_fails = true},
    };
    return script;
}

IClassFactory* gFactory = nullptr;

// ---- Arguments built from the input ----------------------------------------------------------

struct Objects {
    IDispatch* performance;
    IDispatch* table;  // may be null
};

constexpr VARTYPE kKinds[] = {
    VT_EMPTY, VT_NULL,  VT_I2,   VT_I4,      VT_R4,       VT_R8,      VT_CY,      VT_DATE,
    VT_BSTR,  VT_ERROR, VT_BOOL, VT_I1,      VT_UI1,      VT_UI2,     VT_UI4,     VT_I8,
    VT_UI8,   VT_INT,   VT_UINT, VT_DECIMAL, VT_DISPATCH, VT_UNKNOWN, VT_VARIANT, VT_RECORD,
};

// A kind that a value can have (VT_VARIANT is only ever referred to).
VARTYPE ValueKind(Reader& in) {
    const VARTYPE vt = kKinds[in.U8() % std::size(kKinds)];
    return vt == VT_VARIANT ? VT_EMPTY : vt;
}

// Text that reaches the number parser's corners, or any 16-bit units.
BSTR MakeText(Reader& in) {
    const std::uint8_t len = in.U8();
    if (len == 0xFF)
        return nullptr;
    static constexpr char16_t kAlphabet[] = u"0123456789,.-+()$eE&Hh TrueFals";
    char16_t buffer[40];
    const std::size_t n = len % 40;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in.U8();
        buffer[i] = b < 0xC0 ? kAlphabet[b % (std::size(kAlphabet) - 1)]
                             : static_cast<char16_t>((b << 8) | in.U8());
    }
    return SysAllocStringLen(buffer, static_cast<UINT>(n));
}

IDispatch* MakeObject(Reader& in, const Objects& objects) {
    IDispatch* chosen = nullptr;
    switch (in.U8() % 3) {
        case 1:
            chosen = objects.performance;
            break;
        case 2:
            chosen = objects.table;
            break;
    }
    if (chosen)
        chosen->AddRef();
    return chosen;
}

void Build(VARTYPE vt, Reader& in, const Objects& objects, int depth, VARIANT& out);

SAFEARRAY* MakeArray(VARTYPE element, Reader& in, const Objects& objects, int depth) {
    SAFEARRAY* psa = SafeArrayCreateVector(element, static_cast<std::int8_t>(in.U8()), in.U8() % 4);
    if (!psa)
        return nullptr;
    LONG lb = 0, ub = -1;
    SafeArrayGetLBound(psa, 1, &lb);
    SafeArrayGetUBound(psa, 1, &ub);
    for (LONG i = lb; i <= ub; ++i) {
        VARIANT value;
        Build(element == VT_VARIANT ? ValueKind(in) : element, in, objects, depth + 1, value);
        if (element == VT_VARIANT) {
            SafeArrayPutElement(psa, &i, &value);
        } else if (element == VT_BSTR) {
            SafeArrayPutElement(psa, &i, value.bstrVal);
        } else if (element == VT_DISPATCH || element == VT_UNKNOWN) {
            SafeArrayPutElement(psa, &i, value.punkVal);
        } else {
            SafeArrayPutElement(psa, &i, &value.llVal);
        }
        VariantClear(&value);
    }
    return psa;
}

// An owned value of kind vt (no VT_BYREF; perhaps no valid kind at all, which the runtime must
// refuse by its vt alone).
void Build(VARTYPE vt, Reader& in, const Objects& objects, int depth, VARIANT& out) {
    std::memset(&out, 0, sizeof out);
    if (depth > 2)
        return;
    const VARTYPE base = vt & VT_TYPEMASK;
    if ((vt & ~VT_TYPEMASK) == VT_ARRAY) {
        out.vt = vt;
        out.parray = MakeArray(base, in, objects, depth);
        return;
    }
    switch (vt) {
        case VT_BSTR:
            out.vt = VT_BSTR;
            out.bstrVal = MakeText(in);
            return;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            out.vt = vt;
            out.pdispVal = MakeObject(in, objects);
            return;
        case VT_DECIMAL: {
            const std::uint64_t raw[2] = {in.U64(), in.U64()};
            std::memcpy(&out, raw, 16);  // a DECIMAL fills the first 16 bytes, vt's included
            out.vt = VT_DECIMAL;
            return;
        }
        default:
            out.vt = vt;
            out.ullVal = in.U64();
            return;
    }
}

// The argument list of one call, in DISPPARAMS order (the last argument first), with the
// values that by-reference arguments point at. It owns everything and frees it afterwards.
class Arguments {
  public:
    Arguments(Reader& in, UINT count, const Objects& objects) : args_(count) {
        for (VARIANT& arg : args_) {
            const std::uint8_t kind = in.U8();
            const VARTYPE vt = kind < 232 ? kKinds[kind % std::size(kKinds)] : in.U16();
            const std::uint8_t modifiers = in.U8();
            const bool byRef = (modifiers & 1) || (vt & VT_BYREF);
            VARTYPE base = vt & ~VT_BYREF;
            if (modifiers & 2)
                base |= VT_ARRAY;
            if (!byRef) {
                Build(base == VT_VARIANT ? ValueKind(in) : base, in, objects, 0, arg);
                continue;
            }
            // By reference: the argument points at a value that this list owns.
            VARIANT& target = referenced_.emplace_back();
            std::memset(&arg, 0, sizeof arg);
            arg.vt = base | VT_BYREF;
            if (base == VT_VARIANT) {
                Build(ValueKind(in), in, objects, 1, target);
                arg.pvarVal = &target;
            } else {
                Build(base, in, objects, 0, target);
                // Every member of the value union starts at llVal; a DECIMAL at the start.
                arg.byref = base == VT_DECIMAL ? static_cast<void*>(&target) : &target.llVal;
            }
        }
        argsBefore_ = args_;
        referencedBefore_.assign(referenced_.begin(), referenced_.end());
    }
    ~Arguments() {
        for (VARIANT& arg : args_) {
            if (!(arg.vt & VT_BYREF))
                VariantClear(&arg);
        }
        for (VARIANT& target : referenced_)
            VariantClear(&target);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    VARIANT* data() { return args_.data(); }

    // The call read its arguments and wrote none of them, nor what they point at.
    bool Unchanged() const {
        for (std::size_t i = 0; i < args_.size(); ++i) {
            if (std::memcmp(&args_[i], &argsBefore_[i], sizeof(VARIANT)) != 0)
                return false;
        }
        std::size_t i = 0;
        for (const VARIANT& target : referenced_) {
            if (std::memcmp(&target, &referencedBefore_[i++], sizeof(VARIANT)) != 0)
                return false;
        }
        return true;
    }

  private:
    std::vector<VARIANT> args_;
    std::deque<VARIANT> referenced_;  // stable addresses for the by-reference arguments
    std::vector<VARIANT> argsBefore_;
    std::vector<VARIANT> referencedBefore_;
};

constexpr DISPID kDispids[] = {
    corvane::DISPID_Processes,
    corvane::DISPID_Item,
    corvane::DISPID_Initialize,
    corvane::DISPID_DataArray,
    corvane::DISPID_ColumnArray,
    corvane::DISPID_DataRows,
    corvane::DISPID_DataCols,
    DISPID_VALUE,
    DISPID_UNKNOWN,
    DISPID_PROPERTYPUT,
    DISPID_NEWENUM,
    0x60020000,
};
constexpr WORD kFlags[] = {
    DISPATCH_METHOD,      DISPATCH_PROPERTYGET,    DISPATCH_METHOD | DISPATCH_PROPERTYGET,
    DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF, 0,
};
constexpr DISPID kNamed[] = {0, 1, 2, 3, DISPID_PROPERTYPUT, DISPID_UNKNOWN, 4};

// Initialize asks for as many cells as its arguments say; a table of millions of cells is a
// legitimate request, but only slows the fuzzing down. Such calls are left out.
bool AsksForAHugeTable(DISPID dispid, const DISPPARAMS& params) {
    if (dispid != corvane::DISPID_Initialize)
        return false;
    for (UINT i = 0; i < params.cArgs; ++i) {
        automation::Variant plain, number;
        if (SUCCEEDED(VariantCopyInd(plain.get(), &params.rgvarg[i])) &&
            SUCCEEDED(VariantChangeType(number.put(), plain.get(), 0, VT_I4)) &&
            number->lVal > 256) {
            return true;
        }
    }
    return false;
}

std::u16string_view View(BSTR text) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// One Invoke as the input describes it; returns the table that a Processes call answered.
automation::ComPtr<IDispatch> InvokeOnce(Reader& in, const Objects& objects) {
    const std::uint8_t options = in.U8();
    IDispatch* target = (options & 1) && objects.table ? objects.table : objects.performance;
    const std::uint8_t d = in.U8();
    const DISPID dispid =
        d < 240 ? kDispids[d % std::size(kDispids)] : static_cast<DISPID>(in.U32());
    const std::uint8_t f = in.U8();
    const WORD flags = f < 248 ? kFlags[f % std::size(kFlags)] : in.U16();
    const UINT count = in.U8() % 9;
    const UINT named = in.U8() % (count + 1);
    std::vector<DISPID> names(named);
    for (DISPID& name : names) {
        const std::uint8_t n = in.U8();
        name = n < 248 ? kNamed[n % std::size(kNamed)] : static_cast<DISPID>(in.U32());
    }
    Arguments arguments(in, count, objects);
    DISPPARAMS params{arguments.data(), names.data(), count, named};
    if (AsksForAHugeTable(dispid, params))
        return nullptr;

    automation::Variant result;
    EXCEPINFO exception{};
    UINT argErr = 0xFFFFFFFF;
    const IID& riid = (options & 16) ? IID_IDispatch : IID_NULL;
    SetErrorInfo(0, nullptr);
    const HRESULT hr = target->Invoke(
        dispid, riid, LOCALE_USER_DEFAULT, flags, &params, (options & 2) ? nullptr : result.get(),
        (options & 4) ? nullptr : &exception, (options & 8) ? nullptr : &argErr);
    Check(arguments.Unchanged(), "the call changed its arguments", hr);

    automation::ComPtr<IDispatch> answered;
    if (hr == S_OK) {
        if (!(options & 2)) {
            const VARTYPE vt = result.vt();
            if (dispid == corvane::DISPID_Processes) {
                Check(vt == VT_DISPATCH && result->pdispVal, "Processes answered no table", vt);
                answered = automation::ComPtr<IDispatch>(result->pdispVal);
            } else if (dispid == corvane::DISPID_DataRows || dispid == corvane::DISPID_DataCols) {
                Check(vt == VT_I4 && result->lVal >= 0, "a count that is no count", vt);
            } else if (dispid == corvane::DISPID_DataArray ||
                       dispid == corvane::DISPID_ColumnArray) {
                Check(vt == (VT_ARRAY | VT_VARIANT), "a grid that is no array", vt);
            }
        }
    } else if (hr == DISP_E_EXCEPTION) {
        Check(!(options & 4), "DISP_E_EXCEPTION without EXCEPINFO");
        Check(exception.pfnDeferredFillIn == nullptr && exception.wCode == 0,
              "an EXCEPINFO to fill in later");
        CheckDocumented(exception.scode, View(exception.bstrSource),
                        View(exception.bstrDescription));
        Check(View(exception.bstrHelpFile).empty() && exception.dwHelpContext == 0,
              "a help file for a library error");
    } else if (IsLibraryNumber(hr)) {
        // Without EXCEPINFO the member's own result comes back, its record as error info.
        Check((options & 4) != 0, "a library error outside DISP_E_EXCEPTION", hr);
        automation::ComPtr<IErrorInfo> info;
        Check(GetErrorInfo(0, info.put()) == S_OK && info, "a library error without error info",
              hr);
        automation::Bstr source, description;
        info->GetSource(source.put());
        info->GetDescription(description.put());
        CheckDocumented(hr, source.view(), description.view());
    } else {
        Check(IsDispatchFailure(hr), "an undocumented result", hr);
        if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) && !(options & 8))
            Check(argErr < count, "the failing argument's index is out of range", argErr);
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return answered;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    psapi_fake::SetScript(MachineScript());
    if (FAILED(CoInitialize(nullptr)))
        Fail("CoInitialize failed", 0);
    // Loaded once, for the life of the fuzzer, as a client keeps it while it holds objects.
    void* module = dlopen(CORVANE_FAKE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        Fail(dlerror(), 0);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(module, "DllGetClassObject"));
    if (!getClassObject || FAILED(getClassObject(CLSID_OLEPerformance, IID_IClassFactory,
                                                 reinterpret_cast<void**>(&gFactory))))
        Fail("no class factory", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    {
        automation::ComPtr<_OLEPerformance> performance;
        Check(
            gFactory->CreateInstance(nullptr, IID__OLEPerformance, performance.put_void()) == S_OK,
            "no OLEPerformance");
        static constexpr LONG kPids[] = {0, 4, 8, 12, 16, 20, -1, 4};
        LONG pid = kPids[in.U8() % std::size(kPids)];
        DetailType type = static_cast<DetailType>(in.U8() % 5);
        VARIANT_BOOL formatted = (in.U8() & 1) ? VARIANT_TRUE : VARIANT_FALSE;
        automation::Variant first;
        automation::ComPtr<IDispatch> table;
        if (performance->Processes(&pid, &type, &formatted, first.get()) == S_OK)
            table = automation::ComPtr<IDispatch>(first->pdispVal);

        automation::ComPtr<IDispatch> dispatch;
        performance.As(dispatch);
        for (int call = 0; call < 8 && in.more(); ++call) {
            automation::ComPtr<IDispatch> answered =
                InvokeOnce(in, Objects{dispatch.get(), table.get()});
            if (answered)
                table = answered;  // later calls may use the newest table
        }
    }
    SetErrorInfo(0, nullptr);
    return 0;
}
