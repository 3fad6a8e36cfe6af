// A stand-in for Corvane.so in the viewer's tests: the same class identifier and interfaces,
// scripted answers, and a record of every request.
#include "FakeCorvane.h"

#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <automation/object.h>
#include <corvane/corvane.h>
#include <dlfcn.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using automation::ComPtr;

// ---- Scripts -------------------------------------------------------------------------------

struct Script {
    // The kind decides which other fields count: Table uses the sizes, columns and cells, Fail
    // uses hr, source and description, and NoTable uses none of them.
    enum class Kind { Table, Fail, NoTable } kind = Kind::Table;
    LONG cols = 0;
    LONG rows = 0;
    std::vector<std::pair<std::u16string, double>> columns;  // caption, width fraction
    // Keyed by (row, column), both from 1 like the grids that they are copied into. Cells without
    // an entry stay empty in the table.
    std::map<std::pair<LONG, LONG>, automation::Variant> cells;
    HRESULT hr = S_OK;
    std::u16string source;
    std::u16string description;
};

struct Call {
    LONG processId;
    LONG detailType;
    VARIANT_BOOL formatted;
};

// Shared by both sides of the module: the control functions fill the scripts, while Processes
// looks them up and appends to the calls.
struct State {
    std::map<std::pair<LONG, LONG>, Script> scripts;  // (detail type, process id or -1)
    // The script that Column and the cell functions edit. It points into the map, whose elements
    // do not move when others are inserted, so it holds until Reset clears the map and nulls it.
    Script* last = nullptr;
    std::vector<Call> calls;
};

// Tables and performance objects alive (the class factory is not counted: the runtime may
// keep it).
long& LiveCount() {
    static long count = 0;
    return count;
}

State& TheState() {
    static State state;
    return state;
}

// Scripting the same pair again starts over in the same map element: the earlier columns, cells
// and error are dropped rather than merged. The new script becomes the one that later Column and
// cell calls edit.
Script& NewScript(LONG detailType, LONG processId) {
    Script& s = TheState().scripts[{detailType, processId}];
    s = Script();
    TheState().last = &s;
    return s;
}

void SetText(automation::Variant& v, std::u16string_view text) {
    VARIANT* slot = v.put();
    slot->vt = VT_BSTR;
    slot->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void SetI4(automation::Variant& v, LONG value) {
    VARIANT* slot = v.put();
    slot->vt = VT_I4;
    slot->lVal = value;
}

// Takes the column count from the list itself, so the two cannot disagree; the caller still has to
// fill the cells for the given number of rows.
Script Columns(std::vector<std::pair<std::u16string, double>> columns, LONG rows) {
    Script s;
    s.cols = static_cast<LONG>(columns.size());
    s.rows = rows;
    s.columns = std::move(columns);
    return s;
}

// What is answered when nothing is scripted: small tables of the real shapes.
Script BuiltIn(LONG detailType) {
    switch (detailType) {
        case DetailsProcesses: {
            Script s = Columns({{u"Process ID", 0.3}, {u"Process Name", 0.7}}, 3);
            const std::pair<LONG, const char16_t*> rows[] = {
                {0, u"[System Process]"}, {1, u"init"}, {135, u"notepad.exe"}};
            // Grid rows count from 1 and the array from 0: r = 3 reads rows[2], which puts 135 in
            // cell (3, 1) and "notepad.exe" in cell (3, 2).
            for (LONG r = 1; r <= 3; ++r) {
                SetI4(s.cells[{r, 1}], rows[r - 1].first);
                SetText(s.cells[{r, 2}], rows[r - 1].second);
            }
            return s;
        }
        case DetailDriver: {
            Script s = Columns(
                {{u"Load Address", 0.14}, {u"Driver Name", 0.16}, {u"Driver Path", 0.53}}, 2);
            SetText(s.cells[{1, 1}], u"0xFFFFFFFF81000000");
            SetText(s.cells[{1, 2}], u"vmlinux");
            SetText(s.cells[{1, 3}], u"/boot/vmlinuz");
            SetText(s.cells[{2, 1}], u"0xFFFFFFFFC0000000");
            SetText(s.cells[{2, 2}], u"ext4");
            SetText(s.cells[{2, 3}], u"/lib/modules/ext4.ko");
            return s;
        }
        case DetailModules: {
            Script s = Columns({{u"Module", 0.3}, {u"Path", 0.7}}, 2);
            SetText(s.cells[{1, 1}], u"Test");
            SetText(s.cells[{1, 2}], u"/usr/bin/Test");
            SetText(s.cells[{2, 1}], u"libc.so.6");
            SetText(s.cells[{2, 2}], u"/lib/libc.so.6");
            return s;
        }
        // Any other detail type gets this table. Its second column mixes a text with a VT_I4
        // number, so a reader of the grid meets both kinds of value in one column.
        default: {
            Script s = Columns({{u"Item", 0.3}, {u"Details", 0.7}}, 2);
            SetText(s.cells[{1, 1}], u"Name");
            SetText(s.cells[{1, 2}], u"fake");
            SetText(s.cells[{2, 1}], u"Count");
            SetI4(s.cells[{2, 2}], 7);
            return s;
        }
    }
}

// ---- Objects -------------------------------------------------------------------------------

// IDispatch of the fakes: the viewer binds early, so there is nothing to dispatch.
#define FAKE_NO_DISPATCH                                                                       \
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {                         \
        if (!count)                                                                            \
            return E_POINTER;                                                                  \
        *count = 0;                                                                            \
        return S_OK;                                                                           \
    }                                                                                          \
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {                  \
        return E_NOTIMPL;                                                                      \
    }                                                                                          \
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { \
        return DISP_E_UNKNOWNNAME;                                                             \
    }                                                                                          \
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,        \
                                     EXCEPINFO*, UINT*) override {                             \
        return DISP_E_MEMBERNOTFOUND;                                                          \
    }

// Each bound is an element count followed by a lower bound of 1, so NewGrid(3, 2) accepts indexes
// (1, 1) to (3, 2) and refuses 0. The elements start as empty variants.
SAFEARRAY* NewGrid(LONG first, LONG second) {
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(first), 1}, {static_cast<ULONG>(second), 1}};
    return SafeArrayCreate(VT_VARIANT, 2, bounds);
}

class FakeTable final : public automation::ObjectImpl<FakeTable, ObjectData> {
    friend ObjectImpl;

  public:
    FAKE_NO_DISPATCH

    static ComPtr<FakeTable> Create(const Script& script) {
        auto table = Adopt(new FakeTable);
        // With either size below 1 the table keeps both counts at 0 and has no arrays, even if the
        // other size was given: 4 columns and 0 rows report 0 and 0.
        if (script.cols >= 1 && script.rows >= 1) {
            table->rows_ = script.rows;
            table->cols_ = script.cols;
            table->data_ = NewGrid(script.rows, script.cols);
            table->columns_ = NewGrid(script.cols, 2);
            // Both limits are needed. Column can name more columns than the table has, and the
            // extra ones are left out; it can also name fewer, and the remaining captions and
            // widths stay empty.
            for (LONG c = 1; c <= static_cast<LONG>(script.columns.size()) && c <= script.cols;
                 ++c) {
                automation::Variant caption, width;
                SetText(caption, script.columns[c - 1].first);
                VARIANT* w = width.put();
                w->vt = VT_R8;
                w->dblVal = script.columns[c - 1].second;
                LONG at1[2] = {c, 1};
                LONG at2[2] = {c, 2};
                // SafeArrayPutElement stores a copy, so the two local variants can go at the end
                // of each turn. In the column grid, index 1 of the second dimension is the caption
                // and index 2 the width.
                SafeArrayPutElement(table->columns_, at1, caption.get());
                SafeArrayPutElement(table->columns_, at2, width.get());
            }
            // The const_cast only satisfies the parameter type, since the value is read and not
            // changed. A cell outside the grid is refused by the call and does not appear in the
            // table.
            for (const auto& [where, value] : script.cells) {
                LONG at[2] = {where.first, where.second};
                SafeArrayPutElement(table->data_, at, const_cast<VARIANT*>(value.get()));
            }
        }
        return table;
    }

    // The element comes back as a copy that the caller must clear. A table without arrays answers
    // E_INVALIDARG, and an index outside the grid gives the error of SafeArrayGetElement.
    HRESULT STDMETHODCALLTYPE Item(LONG* row, LONG* col, VARIANT* result) override {
        if (!row || !col || !result || !data_)
            return E_INVALIDARG;
        LONG at[2] = {*row, *col};
        VariantInit(result);
        return SafeArrayGetElement(data_, at, result);
    }
    HRESULT STDMETHODCALLTYPE Initialize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DataArray(VARIANT* result) override {
        return Copy(data_, result);
    }
    HRESULT STDMETHODCALLTYPE get_ColumnArray(VARIANT* result) override {
        return Copy(columns_, result);
    }
    HRESULT STDMETHODCALLTYPE get_DataRows(LONG* result) override {
        if (!result)
            return E_POINTER;
        *result = rows_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DataCols(LONG* result) override {
        if (!result)
            return E_POINTER;
        *result = cols_;
        return S_OK;
    }

  private:
    // Counting in the constructor and destructor makes LiveCount follow the real lifetime, so a
    // reference that somebody still holds shows up in the count.
    FakeTable() { ++LiveCount(); }
    ~FakeTable() override {
        --LiveCount();
        if (data_)
            SafeArrayDestroy(data_);
        if (columns_)
            SafeArrayDestroy(columns_);
    }

    // An array-kind value with a copy of the grid, or with no array at all when never sized.
    static HRESULT Copy(SAFEARRAY* grid, VARIANT* result) {
        if (!result)
            return E_POINTER;
        VariantInit(result);
        SAFEARRAY* copy = nullptr;
        if (grid) {
            // The caller owns the copy, which stays valid after this table is gone. If copying
            // fails, the result is left as the empty variant set above.
            HRESULT hr = SafeArrayCopy(grid, &copy);
            if (FAILED(hr))
                return hr;
        }
        result->vt = VT_ARRAY | VT_VARIANT;
        result->parray = copy;
        return S_OK;
    }

    LONG rows_ = 0;
    LONG cols_ = 0;
    SAFEARRAY* data_ = nullptr;
    SAFEARRAY* columns_ = nullptr;
};

// Reports a scripted error as an automation server does: the texts go into the thread's error
// object and the code is the return value. If the error object cannot be made, the code is still
// returned, without texts.
HRESULT Fail(const Script& s) {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        // SetSource and SetDescription take pointers to non-const text, so they are given local
        // copies instead of the script's own strings.
        std::u16string source = s.source, description = s.description;
        create->SetGUID(IID__OLEPerformance);
        create->SetSource(source.data());
        create->SetDescription(description.data());
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(info)))
            SetErrorInfo(0, info.get());
    }
    return s.hr;
}

class FakePerformance final
    : public automation::ObjectImpl<FakePerformance, _OLEPerformance, ISupportErrorInfo> {
    friend ObjectImpl;

  public:
    FAKE_NO_DISPATCH

    static ComPtr<FakePerformance> Create() { return Adopt(new FakePerformance); }

    HRESULT STDMETHODCALLTYPE Processes(LONG* processId, DetailType* detailType,
                                        VARIANT_BOOL* formatted, VARIANT* result) override {
        if (!processId || !detailType || !formatted || !result)
            return E_POINTER;
        VariantInit(result);
        State& state = TheState();
        // Recorded before a script is chosen, so requests that end in an error or without a table
        // are counted too. Only a call with a null pointer leaves no record.
        state.calls.push_back({*processId, *detailType, *formatted});
        current_ = nullptr;  // as the library does: the previous table goes first
        const Script* script = nullptr;
        // A script for the exact process wins over one for -1, which stands for any process. With
        // scripts for (DetailModules, 135) and (DetailModules, -1), process 135 gets the first and
        // process 1 the second.
        for (LONG id : {*processId, LONG(-1)}) {
            auto it = state.scripts.find({*detailType, id});
            if (it != state.scripts.end()) {
                script = &it->second;
                break;
            }
        }
        // Declared outside the if because script may point at it until the table has been created
        // from it.
        Script builtIn;
        if (!script) {
            builtIn = BuiltIn(*detailType);
            script = &builtIn;
        }
        if (script->kind == Script::Kind::Fail)
            return Fail(*script);
        // Success with an empty result: the caller gets S_OK and a VT_EMPTY variant, not an
        // object.
        if (script->kind == Script::Kind::NoTable)
            return S_OK;
        current_ = FakeTable::Create(*script);
        result->vt = VT_DISPATCH;
        result->pdispVal = static_cast<ObjectData*>(current_.get());
        // The caller gets a reference of its own beside the one in current_. A later request drops
        // only current_, so a table that the caller still holds stays alive.
        result->pdispVal->AddRef();
        return S_OK;
    }

    // Saying S_OK for this interface tells a client that the error object set by Fail belongs to
    // the failed call and may be read.
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == IID__OLEPerformance ? S_OK : S_FALSE;
    }

  private:
    FakePerformance() { ++LiveCount(); }
    ~FakePerformance() override { --LiveCount(); }
    // The last table handed out. It counts as a live object until the next request or the end of
    // this object, even when the caller has already released it.
    ComPtr<FakeTable> current_;
};

class Factory final : public automation::ObjectImpl<Factory, IClassFactory> {
    friend ObjectImpl;

  public:
    static ComPtr<Factory> Create() { return Adopt(new Factory); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The temporary holder gives up its reference at the end of this statement. On success the
        // caller's reference keeps the object; when riid is not supported nothing else holds it,
        // and it is destroyed.
        return FakePerformance::Create()->QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        automation::ModuleLockCount() += lock ? 1 : -1;
        return S_OK;
    }

  private:
    Factory() = default;
    ~Factory() override = default;
};

// A GUID in its braced text form has 38 characters, and the terminating null makes 39.
std::u16string ClassKey(const char16_t* tail) {
    OLECHAR clsid[39] = {};
    StringFromGUID2(CLSID_OLEPerformance, clsid, 39);
    return std::u16string(u"CLSID\\") + clsid + tail;
}

}  // namespace

// ---- Server exports ------------------------------------------------------------------------

AUTOMATION_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, PVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The fake answers to the class identifier of the real library, so the viewer's code creates
    // it without knowing the difference.
    if (clsid != CLSID_OLEPerformance)
        return CLASS_E_CLASSNOTAVAILABLE;
    return Factory::Create()->QueryInterface(riid, ppv);
}

// S_FALSE makes CoFreeUnusedLibraries keep the module loaded.
AUTOMATION_EXPORT HRESULT DllCanUnloadNow() {
    return automation::ModuleCanUnload() ? S_OK : S_FALSE;
}

AUTOMATION_EXPORT HRESULT DllRegisterServer() {
    Dl_info info{};
    // Looking up the address of a function in this module yields the file that the module was
    // loaded from, so the path need not be passed in.
    if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname)
        return SELFREG_E_CLASS;
    std::string path8(info.dli_fname);
    std::u16string path(path8.begin(), path8.end());  // the test's paths are ASCII
    std::u16string server = ClassKey(u"\\InprocServer32");
    HRESULT hr = RegStoreSetValue(server.c_str(), nullptr, path.c_str());
    if (SUCCEEDED(hr))
        hr = RegStoreSetValue(server.c_str(), u"ThreadingModel", u"Apartment");
    return SUCCEEDED(hr) ? S_OK : SELFREG_E_CLASS;
}

AUTOMATION_EXPORT HRESULT DllUnregisterServer() {
    std::u16string key = ClassKey(u"");
    return SUCCEEDED(RegStoreDeleteTree(key.c_str())) ? S_OK : SELFREG_E_CLASS;
}

// ---- Control -------------------------------------------------------------------------------

void FakeCorvane_Reset() {
    // Live objects are left out of the reset on purpose of the count: it follows objects that
    // exist, and clearing it would make their destructors take it below zero.
    TheState().scripts.clear();
    TheState().last = nullptr;
    TheState().calls.clear();
}

void FakeCorvane_Table(LONG detailType, LONG processId, LONG cols, LONG rows) {
    Script& s = NewScript(detailType, processId);
    s.cols = cols;
    s.rows = rows;
}

void FakeCorvane_Column(LONG col, LPCOLESTR caption, DOUBLE width) {
    Script* s = TheState().last;
    // Without a script to edit, or with a column below 1, the call does nothing. This also
    // protects the index col - 1 below.
    if (!s || col < 1)
        return;
    // Columns may be given in any order: naming column 3 first makes the list three long, with
    // empty captions and widths of 0 for 1 and 2. The table's own column count does not change.
    if (s->columns.size() < static_cast<std::size_t>(col))
        s->columns.resize(static_cast<std::size_t>(col));
    s->columns[static_cast<std::size_t>(col - 1)] = {caption ? caption : u"", width};
}

// Applies to the script begun last, so a Table call has to come first; after Reset there is none
// and the value is dropped. A second value for the same cell replaces the first.
void FakeCorvane_CellI4(LONG row, LONG col, LONG value) {
    if (Script* s = TheState().last)
        SetI4(s->cells[{row, col}], value);
}

void FakeCorvane_CellText(LONG row, LONG col, LPCOLESTR value) {
    if (Script* s = TheState().last)
        SetText(s->cells[{row, col}], value ? value : u"");
}

void FakeCorvane_Fail(LONG detailType, LONG processId, HRESULT hr, LPCOLESTR source,
                      LPCOLESTR description) {
    Script& s = NewScript(detailType, processId);
    s.kind = Script::Kind::Fail;
    s.hr = hr;
    s.source = source ? source : u"";
    s.description = description ? description : u"";
}

void FakeCorvane_NoTable(LONG detailType, LONG processId) {
    NewScript(detailType, processId).kind = Script::Kind::NoTable;
}

LONG FakeCorvane_CallCount() {
    return static_cast<LONG>(TheState().calls.size());
}

void FakeCorvane_GetCall(LONG index, LONG* processId, LONG* detailType, VARIANT_BOOL* formatted) {
    const auto& calls = TheState().calls;
    // An index outside the record leaves the outputs as they were, so a caller should set them
    // beforehand, as FakeLibrary::Calls does with its zeroed FakeCall.
    if (index < 0 || index >= static_cast<LONG>(calls.size()))
        return;
    const Call& c = calls[static_cast<std::size_t>(index)];
    if (processId)
        *processId = c.processId;
    if (detailType)
        *detailType = c.detailType;
    if (formatted)
        *formatted = c.formatted;
}

LONG FakeCorvane_LiveObjects() {
    return static_cast<LONG>(LiveCount());
}
