// The test's side of the fake library module: its control functions, found in the module
// that the automation runtime loads (the test opens the same file first, so both share one
// copy and the scripts survive the runtime unloading it).
#pragma once

#include <automation/automation.h>

#include <string>
#include <vector>

struct FakeCall {
    LONG processId;
    LONG detailType;
    VARIANT_BOOL formatted;
    bool operator==(const FakeCall&) const = default;
};

class FakeLibrary {
  public:
    // Opens the module at path; the test fails when it or one of its functions is missing.
    explicit FakeLibrary(const std::string& path);
    ~FakeLibrary();
    FakeLibrary(const FakeLibrary&) = delete;
    FakeLibrary& operator=(const FakeLibrary&) = delete;

    const std::string& Path() const { return path_; }

    void Reset() const { reset_(); }
    void Table(LONG detailType, LONG processId, LONG cols, LONG rows) const {
        table_(detailType, processId, cols, rows);
    }
    void Column(LONG col, const std::u16string& caption, double width) const {
        column_(col, caption.c_str(), width);
    }
    void Cell(LONG row, LONG col, LONG value) const { cellI4_(row, col, value); }
    void Cell(LONG row, LONG col, const std::u16string& value) const {
        cellText_(row, col, value.c_str());
    }
    void Fail(LONG detailType, LONG processId, HRESULT hr, const std::u16string& source,
              const std::u16string& description) const {
        fail_(detailType, processId, hr, source.c_str(), description.c_str());
    }
    void NoTable(LONG detailType, LONG processId) const { noTable_(detailType, processId); }

    std::vector<FakeCall> Calls() const;
    LONG LiveObjects() const { return liveObjects_(); }

  private:
    std::string path_;
    void* handle_ = nullptr;
    void (*reset_)() = nullptr;
    void (*table_)(LONG, LONG, LONG, LONG) = nullptr;
    void (*column_)(LONG, LPCOLESTR, DOUBLE) = nullptr;
    void (*cellI4_)(LONG, LONG, LONG) = nullptr;
    void (*cellText_)(LONG, LONG, LPCOLESTR) = nullptr;
    void (*fail_)(LONG, LONG, HRESULT, LPCOLESTR, LPCOLESTR) = nullptr;
    void (*noTable_)(LONG, LONG) = nullptr;
    LONG (*callCount_)() = nullptr;
    void (*getCall_)(LONG, LONG*, LONG*, VARIANT_BOOL*) = nullptr;
    LONG (*liveObjects_)() = nullptr;
};
