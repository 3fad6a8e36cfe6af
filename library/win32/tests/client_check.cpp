// Corvane.dll as a C++ client on the original platform meets it: created through the
// registration that regsvr32 wrote, called early bound (the header's vtable) and late bound
// (IDispatch), and checked against what the platform's process-status API gives this program
// directly. One line per failed check, then "N passed, M failed".
//   client_check registered     the checks above, and the registration's keys
//   client_check unregistered   no key of the registration is left
//   client_check other-view     this view's registration is gone, while the other view's (a
//                               32-bit one beside a 64-bit one) keeps the keys both share
#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <automation/olechar.h>
#include <corvane/corvane.h>
#include <psapi/psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int gPassed = 0;
int gFailed = 0;

void Check(bool ok, const std::string& what) {
    if (ok) {
        ++gPassed;
    } else {
        ++gFailed;
        std::printf("FAIL %s\n", what.c_str());
    }
}

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::u16string GuidText(REFGUID guid) {
    OLECHAR text[39] = {};
    StringFromGUID2(guid, text, 39);
    return automation::U16Str(text);
}

// A cell as "vt:text", so that two cells compare by type and value.
std::string CellText(const VARIANT& cell) {
    automation::Variant text;
    if (cell.vt == VT_EMPTY)
        return "empty";
    if (FAILED(VariantChangeType(text.get(), &cell, 0, VT_BSTR)))
        return std::to_string(cell.vt) + ":?";
    return std::to_string(cell.vt) + ":" +
           Narrow(automation::Bstr::Adopt(text.get()->bstrVal).view());
}

// A table read through its interface: every cell of DataArray.
struct Table {
    HRESULT hr = E_FAIL;
    LONG rows = 0;
    LONG cols = 0;
    std::vector<std::string> cells;  // row-major, rows × cols

    const std::string& At(LONG row, LONG col) const {
        return cells[static_cast<std::size_t>((row - 1) * cols + (col - 1))];
    }
};

Table Read(IDispatch* result) {
    Table t;
    automation::ComPtr<ObjectData> data;
    if (!result || FAILED(result->QueryInterface(IID_ObjectData, data.put_void())))
        return t;
    data->get_DataRows(&t.rows);
    data->get_DataCols(&t.cols);
    automation::Variant array;
    if (FAILED(data->get_DataArray(array.get())) || array->vt != (VT_ARRAY | VT_VARIANT))
        return t;
    for (LONG r = 1; r <= t.rows; ++r) {
        for (LONG c = 1; c <= t.cols; ++c) {
            LONG index[2] = {r, c};
            automation::Variant cell;
            SafeArrayGetElement(array->parray, index, cell.get());
            t.cells.push_back(CellText(*cell));
        }
    }
    t.hr = S_OK;
    return t;
}

Table Early(_OLEPerformance* perf, LONG pid, DetailType type, bool formatted) {
    VARIANT_BOOL flag = formatted ? VARIANT_TRUE : VARIANT_FALSE;
    automation::Variant result;
    Table t;
    t.hr = perf->Processes(&pid, &type, &flag, result.get());
    if (FAILED(t.hr) || result->vt != VT_DISPATCH)
        return t;
    return Read(result->pdispVal);
}

Table Late(IDispatch* perf, LONG pid, LONG type, bool formatted) {
    OLECHAR name[] = L"processes";  // names are matched without regard to case
    LPOLESTR names[] = {name};
    DISPID id = 0;
    Table t;
    t.hr = perf->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(t.hr))
        return t;
    VARIANT_BOOL flag = formatted ? VARIANT_TRUE : VARIANT_FALSE;
    VARIANTARG args[3];  // right to left
    args[2].vt = VT_I4 | VT_BYREF;
    args[2].plVal = &pid;
    args[1].vt = VT_I4 | VT_BYREF;
    args[1].plVal = &type;
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &flag;
    DISPPARAMS params{args, nullptr, 3, 0};
    automation::Variant result;
    EXCEPINFO error{};
    t.hr = perf->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.get(),
                        &error, nullptr);
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrHelpFile);
    if (FAILED(t.hr) || result->vt != VT_DISPATCH)
        return t;
    return Read(result->pdispVal);
}

// Early and late binding give the same table, but for the rows in `changing` (times, counters).
void SameTables(const char* what, const Table& early, const Table& late,
                std::vector<LONG> changing = {}) {
    Check(early.hr == S_OK && late.hr == S_OK, std::string(what) + ": both calls succeed");
    Check(early.rows == late.rows && early.cols == late.cols, std::string(what) + ": same size");
    if (early.rows != late.rows || early.cols != late.cols || early.cells.empty())
        return;
    int differing = 0;
    for (LONG r = 1; r <= early.rows; ++r) {
        bool skip = false;
        for (LONG c : changing)
            skip = skip || c == r;
        for (LONG c = 1; c <= early.cols && !skip; ++c) {
            if (early.At(r, c) != late.At(r, c) && differing++ < 3)
                std::printf("  %s (%ld,%ld): early %s, late %s\n", what, r, c,
                            early.At(r, c).c_str(), late.At(r, c).c_str());
        }
    }
    Check(differing == 0, std::string(what) + ": early and late cells agree");
}

std::string Text(const char* bytes) {
    return "8:" + std::string(bytes);
}

std::string Pointer(const void* p) {
    // Pointer-sized cells are 64-bit integers on a 64-bit build, 32-bit ones on a 32-bit build.
    const auto value = reinterpret_cast<std::intptr_t>(p);
    return (sizeof(void*) == 8 ? "20:" : "3:") + std::to_string(value);
}

// The process list against EnumProcesses, and the names against GetModuleBaseNameA.
void ProcessListAgreesWithThePlatform(const Table& list) {
    std::vector<DWORD> ids(4096);
    DWORD written = 0;
    EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &written);
    ids.resize(written / sizeof(DWORD));
    Check(list.rows == static_cast<LONG>(ids.size()),
          "process list: as many rows as EnumProcesses ids (" + std::to_string(list.rows) + " vs " +
              std::to_string(ids.size()) + ")");
    for (LONG r = 1; r <= list.rows && r <= static_cast<LONG>(ids.size()); ++r) {
        const DWORD id = ids[static_cast<std::size_t>(r - 1)];
        Check(list.At(r, 1) == "3:" + std::to_string(id),
              "process list row " + std::to_string(r) + ": id " + std::to_string(id));
        char name[MAX_PATH] = "Unknown";
        if (HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id)) {
            HMODULE first = nullptr;
            DWORD needed = 0;
            if (!EnumProcessModules(h, &first, sizeof first, &needed) ||
                !GetModuleBaseNameA(h, first, name, sizeof name))
                std::strcpy(name, "Unknown");
            CloseHandle(h);
        }
        Check(list.At(r, 2) == Text(name),
              "process list: name of " + std::to_string(id) + ": " + list.At(r, 2) + " vs " + name);
    }
}

// This program's own modules against EnumProcessModules and GetModuleInformation.
void ModulesAgreeWithThePlatform(const Table& modules) {
    HANDLE self = GetCurrentProcess();
    std::vector<HMODULE> handles(1024);
    DWORD needed = 0;
    EnumProcessModules(self, handles.data(), static_cast<DWORD>(handles.size() * sizeof(HMODULE)),
                       &needed);
    handles.resize(needed / sizeof(HMODULE));
    Check(modules.rows == static_cast<LONG>(handles.size()),
          "modules: as many rows as EnumProcessModules gives");
    for (LONG r = 1; r <= modules.rows && r <= static_cast<LONG>(handles.size()); ++r) {
        HMODULE h = handles[static_cast<std::size_t>(r - 1)];
        MODULEINFO info{};
        GetModuleInformation(self, h, &info, sizeof info);
        char name[MAX_PATH] = {}, path[MAX_PATH] = {};
        GetModuleBaseNameA(self, h, name, sizeof name);
        GetModuleFileNameExA(self, h, path, sizeof path);
        const std::string row = "module " + std::string(name) + ": ";
        Check(modules.At(r, 1) == Pointer(h), row + "handle");
        Check(modules.At(r, 2) == Text(name), row + "name");
        Check(modules.At(r, 3) == Pointer(info.lpBaseOfDll), row + "base");
        Check(modules.At(r, 4) == Text(path), row + "path");
        Check(modules.At(r, 5) == "3:" + std::to_string(static_cast<LONG>(info.SizeOfImage)),
              row + "size");
        Check(modules.At(r, 6) == Pointer(info.EntryPoint), row + "entry point");
    }
}

// The formatted module table keeps each handle a number that scripts read, exact: a double
// on a 64-bit build, the 32-bit integer of the raw table on a 32-bit one.
void FormattedHandlesAreExact(_OLEPerformance* perf) {
    LONG pid = static_cast<LONG>(GetCurrentProcessId());
    DetailType type = DetailModules;
    VARIANT_BOOL flag = VARIANT_TRUE;
    automation::Variant result;
    automation::ComPtr<ObjectData> data;
    if (FAILED(perf->Processes(&pid, &type, &flag, result.get())) || result->vt != VT_DISPATCH ||
        FAILED(result->pdispVal->QueryInterface(IID_ObjectData, data.put_void()))) {
        Check(false, "formatted modules: a table");
        return;
    }
    std::vector<HMODULE> handles(1024);
    DWORD needed = 0;
    EnumProcessModules(GetCurrentProcess(), handles.data(),
                       static_cast<DWORD>(handles.size() * sizeof(HMODULE)), &needed);
    handles.resize(needed / sizeof(HMODULE));
    LONG rows = 0;
    data->get_DataRows(&rows);
    int wrong = 0;
    for (LONG r = 1; r <= rows && r <= static_cast<LONG>(handles.size()); ++r) {
        LONG col = 1;
        automation::Variant cell;
        data->Item(&r, &col, cell.get());
        const auto wanted =
            reinterpret_cast<std::intptr_t>(handles[static_cast<std::size_t>(r - 1)]);
        const bool exact = sizeof(void*) == 8
                               ? cell->vt == VT_R8 && cell->dblVal == static_cast<double>(wanted) &&
                                     static_cast<std::intptr_t>(cell->dblVal) == wanted
                               : cell->vt == VT_I4 && cell->lVal == wanted;
        if (!exact && wrong++ < 3)
            std::printf("  formatted handle of row %ld: type %u, wanted %lld\n", r,
                        static_cast<unsigned>(cell->vt), static_cast<long long>(wanted));
    }
    Check(rows == static_cast<LONG>(handles.size()) && wrong == 0,
          "formatted modules: every handle a number of its exact value");
}

std::u16string RegistryValue(const std::u16string& key, const wchar_t* name) {
    wchar_t data[1024] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, automation::OleStr(key.c_str()), name, RRF_RT_REG_SZ,
                     nullptr, data, &bytes) != ERROR_SUCCESS)
        return u"(none)";
    return automation::U16Str(data);
}

bool KeyExists(const std::u16string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, automation::OleStr(key.c_str()), 0, KEY_READ, &h) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

const std::u16string kClass = u"CLSID\\" + GuidText(CLSID_OLEPerformance);
const std::u16string kTypeLib = u"TypeLib\\" + GuidText(LIBID_Corvane);
const std::u16string kObjectData = u"Interface\\" + GuidText(IID_ObjectData);
const std::u16string kPerformance = u"Interface\\" + GuidText(IID__OLEPerformance);

// The kind of system of this program's type library file, under the locale key.
std::u16string OwnKind() {
    return sizeof(void*) == 8 ? u"win64" : u"win32";
}

void RegistrationIsThere(const std::u16string& modulePath) {
    const std::u16string server = RegistryValue(kClass + u"\\InprocServer32", nullptr);
    Check(
        lstrcmpiW(automation::OleStr(server.c_str()), automation::OleStr(modulePath.c_str())) == 0,
        "the class's server is the module: " + Narrow(server));
    Check(RegistryValue(kClass + u"\\InprocServer32", L"ThreadingModel") == u"Apartment",
          "apartment threading model");
    Check(RegistryValue(kClass + u"\\ProgID", nullptr) == u"Corvane.OLEPerformance",
          "the class names its ProgID");
    Check(RegistryValue(kClass + u"\\TypeLib", nullptr) == GuidText(LIBID_Corvane),
          "the class names its type library");
    Check(
        RegistryValue(u"Corvane.OLEPerformance\\CLSID", nullptr) == GuidText(CLSID_OLEPerformance),
        "the ProgID links back to the class");
    // The version key is written in hexadecimal: 11.0 is "b.0".
    Check(RegistryValue(kTypeLib + u"\\b.0\\409\\" + OwnKind(), nullptr) == modulePath,
          "the type library is registered as 11.0 for locale 0x409");
    Check(KeyExists(kObjectData) && KeyExists(kPerformance), "both interfaces are registered");
}

void NothingLeft() {
    for (const std::u16string& key :
         {kClass, std::u16string(u"Corvane.OLEPerformance"), kTypeLib, kObjectData, kPerformance})
        Check(!KeyExists(key), "no key left: " + Narrow(key));
}

void OnlyTheOtherViewLeft() {
    const std::u16string other = sizeof(void*) == 8 ? u"win32" : u"win64";
    Check(!KeyExists(kClass), "this view's class key is gone");
    Check(!KeyExists(kTypeLib + u"\\b.0\\409\\" + OwnKind()),
          "this view's type library file is gone");
    Check(KeyExists(kTypeLib + u"\\b.0\\409\\" + other),
          "the other view's type library file stays");
    Check(
        RegistryValue(u"Corvane.OLEPerformance\\CLSID", nullptr) == GuidText(CLSID_OLEPerformance),
        "the shared ProgID stays");
    CLSID clsid{};
    Check(CLSIDFromProgID(automation::OleStr(PROGID_OLEPerformance), &clsid) == S_OK &&
              clsid == CLSID_OLEPerformance,
          "the ProgID still names the class");
    automation::ComPtr<IUnknown> object;
    Check(CoCreateInstance(CLSID_OLEPerformance, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                           object.put_void()) == REGDB_E_CLASSNOTREG,
          "this view cannot create the class");
}

int Finish() {
    std::printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "registered";
    if (mode == "unregistered") {
        NothingLeft();
        return Finish();
    }
    if (FAILED(CoInitialize(nullptr))) {
        std::printf("FAIL CoInitialize\n");
        return 1;
    }
    if (mode == "other-view") {
        OnlyTheOtherViewLeft();
        CoUninitialize();
        return Finish();
    }
    {
        CLSID clsid{};
        Check(CLSIDFromProgID(automation::OleStr(PROGID_OLEPerformance), &clsid) == S_OK &&
                  clsid == CLSID_OLEPerformance,
              "the ProgID names the class");
        automation::ComPtr<_OLEPerformance> early;
        const HRESULT created =
            CoCreateInstance(CLSID_OLEPerformance, nullptr, CLSCTX_INPROC_SERVER,
                             IID__OLEPerformance, early.put_void());
        Check(created == S_OK && early, "CoCreateInstance of the class");
        if (!early) {
            CoUninitialize();
            return Finish();
        }
        automation::ComPtr<IDispatch> late;
        Check(SUCCEEDED(early->QueryInterface(IID_IDispatch, late.put_void())), "IDispatch");

        const LONG self = static_cast<LONG>(GetCurrentProcessId());
        const Table list = Early(early.get(), 0, DetailsProcesses, false);
        SameTables("process list", list, Late(late.get(), 0, DetailsProcesses, false));
        ProcessListAgreesWithThePlatform(list);
        // Times (rows 5 and 6) move between the two calls.
        SameTables("process details", Early(early.get(), self, DetailsProcessEx, true),
                   Late(late.get(), self, DetailsProcessEx, true), {5, 6});
        SameTables("memory labels", Early(early.get(), self, DetailMemory, false),
                   Late(late.get(), self, DetailMemory, false), {1, 2, 3, 4, 5, 6, 7, 8, 9});
        const Table modules = Early(early.get(), self, DetailModules, false);
        SameTables("modules", modules, Late(late.get(), self, DetailModules, false));
        ModulesAgreeWithThePlatform(modules);
        SameTables("formatted modules", Early(early.get(), self, DetailModules, true),
                   Late(late.get(), self, DetailModules, true));
        FormattedHandlesAreExact(early.get());
        const Table refused = Early(early.get(), 0, static_cast<DetailType>(5), false);
        Check(refused.hr == static_cast<HRESULT>(0x800407D0), "detail type 5 is refused early");
        Check(Late(late.get(), 0, 5, false).hr == DISP_E_EXCEPTION,
              "detail type 5 is refused late");

        // The registration, and the module's own path as the class's server.
        HMODULE module = GetModuleHandleW(L"Corvane.dll");
        Check(module != nullptr, "Corvane.dll is loaded in process");
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(module, path, MAX_PATH);
        RegistrationIsThere(automation::U16Str(path));
        using CanUnload = HRESULT(WINAPI*)();
        auto canUnload = reinterpret_cast<CanUnload>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
        Check(canUnload && canUnload() == S_FALSE, "DllCanUnloadNow: not while an object lives");
        early.reset();
        late.reset();
        Check(canUnload && canUnload() == S_OK, "DllCanUnloadNow: once every object is released");
    }
    CoUninitialize();
    return Finish();
}
