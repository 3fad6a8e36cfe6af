// Helpers of the library's tests: cell values written as short texts ("I4:42", "BSTR:Unknown")
// so that whole rows compare at once, tables read back as a client reads them, and the error
// info of a failed call.
#pragma once

#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <automation/utf.h>
#include <corvane/corvane.h>

#include <string>
#include <vector>

#include "scoped_env.h"
#include "temp_folder.h"

namespace corvane_test {

using Strings = std::vector<std::string>;

// Text in and out of the runtime's strings, by the rules of automation/utf.h.
std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);

// "EMPTY", "I2:0", "I4:-1", "I8:4194304", "R8:0.15", "BSTR:text", "BOOL:-1", "DISPATCH",
// "ARRAY(no array)", "ARRAY", or "VT:<n>" for anything else.
std::string Describe(const VARIANT& value);

// What a client reads of a table: counts, both grids through DataArray and ColumnArray, each
// cell described as above.
struct Snapshot {
    LONG rows = 0;
    LONG cols = 0;
    std::vector<Strings> data;     // data[r - 1][c - 1]
    std::vector<Strings> columns;  // columns[c - 1] = {caption, width}
    Strings Column(LONG c) const;  // every row's cell of column c
};
Snapshot Read(::ObjectData* table);

// The table in a Processes result (VT_DISPATCH), or null.
automation::ComPtr<::ObjectData> TableOf(const VARIANT& result);

// The result of a failed call and the error info that the call left for its thread.
struct CallError {
    HRESULT hr = S_OK;
    bool hasInfo = false;
    GUID guid{};
    std::string source;
    std::string description;
};
// Takes the thread's error info (GetErrorInfo) for the result hr.
CallError TakeError(HRESULT hr);

// Points the registration store (and HOME and XDG_DATA_HOME) at a fresh temporary folder for
// the life of the object, and back afterwards.
class TemporaryStore {
  public:
    TemporaryStore();
    const std::string& registry() const { return registry_; }

  private:
    corvane::testing::TempFolder dir_;
    std::string registry_;
    corvane::testing::ScopedEnv registryVariable_;
    corvane::testing::ScopedEnv home_;
    corvane::testing::ScopedEnv dataHome_;
};

}  // namespace corvane_test
