// A stand-in for Corvane.so in the viewer's tests: the shared fake objects served under the
// library's class identifier, answering the scripts that a test sets through this module's
// control functions, with a record of every request.
#include "FakeCorvane.h"

#include <automation/server.h>
#include <corvane/corvane.h>

#include <memory>
#include <optional>

#include "fake_live_objects.h"
#include "fake_performance.h"
#include "fake_scripts.h"

namespace {

using corvane::testing::FakeAnswer;
using corvane::testing::FakePerformance;
using corvane::testing::FakeScripts;

// The module's one book of scripts, shared by all its performance objects; it outlives them.
const std::shared_ptr<FakeScripts>& Scripts() {
    static const auto scripts = std::make_shared<FakeScripts>();
    return scripts;
}

// The answer scripted last, which Column and the cells fill.
FakeAnswer*& Last() {
    static FakeAnswer* last = nullptr;
    return last;
}

FakeAnswer& NewScript(LONG detailType, LONG processId) {
    const std::optional<LONG> process =
        processId == -1 ? std::nullopt : std::optional<LONG>(processId);
    FakeAnswer& answer = Scripts()->Script(detailType, process);
    Last() = &answer;
    return answer;
}

// What the class factory makes: a performance object over the module's scripts.
struct ScriptedPerformance {
    static automation::ComPtr<FakePerformance> Create() {
        return FakePerformance::Create(Scripts());
    }
};

constexpr automation::ServerClass kFakeClass = {.clsid = CLSID_OLEPerformance};

}  // namespace

// ---- Server exports ------------------------------------------------------------------------

AUTOMATION_SERVER_EXPORTS(ScriptedPerformance, kFakeClass)

// ---- Control -------------------------------------------------------------------------------

void FakeCorvane_Reset() {
    Scripts()->Reset();
    Last() = nullptr;
}

void FakeCorvane_Table(LONG detailType, LONG processId, LONG cols, LONG rows) {
    FakeAnswer& answer = NewScript(detailType, processId);
    answer.table.cols = cols;
    answer.table.rows = rows;
}

void FakeCorvane_Column(LONG col, LPCOLESTR caption, DOUBLE width) {
    FakeAnswer* answer = Last();
    if (!answer || col < 1)
        return;
    auto& columns = answer->table.columns;
    // A column left out between those scripted reads as an empty caption of no width.
    if (columns.size() < static_cast<std::size_t>(col))
        columns.resize(static_cast<std::size_t>(col),
                       {corvane::testing::Text(u""), corvane::testing::R8(0.0)});
    columns[static_cast<std::size_t>(col - 1)] = {corvane::testing::Text(caption ? caption : u""),
                                                  corvane::testing::R8(width)};
}

void FakeCorvane_CellI4(LONG row, LONG col, LONG value) {
    if (FakeAnswer* answer = Last())
        answer->table.cells[{row, col}] = corvane::testing::I4(value);
}

void FakeCorvane_CellText(LONG row, LONG col, LPCOLESTR value) {
    if (FakeAnswer* answer = Last())
        answer->table.cells[{row, col}] = corvane::testing::Text(value ? value : u"");
}

void FakeCorvane_Fail(LONG detailType, LONG processId, HRESULT hr, LPCOLESTR source,
                      LPCOLESTR description) {
    FakeAnswer& answer = NewScript(detailType, processId);
    answer.kind = FakeAnswer::Kind::Failure;
    answer.error = {hr, source ? source : u"", description ? description : u""};
}

void FakeCorvane_NoTable(LONG detailType, LONG processId) {
    NewScript(detailType, processId).kind = FakeAnswer::Kind::NoTable;
}

LONG FakeCorvane_CallCount() {
    return static_cast<LONG>(Scripts()->Requests().size());
}

void FakeCorvane_GetCall(LONG index, LONG* processId, LONG* detailType, VARIANT_BOOL* formatted) {
    const auto& requests = Scripts()->Requests();
    if (index < 0 || index >= static_cast<LONG>(requests.size()))
        return;
    const auto& r = requests[static_cast<std::size_t>(index)];
    if (processId)
        *processId = r.processId;
    if (detailType)
        *detailType = r.detailType;
    if (formatted)
        *formatted = r.formatted;
}

LONG FakeCorvane_LiveObjects() {
    return static_cast<LONG>(corvane::testing::FakeLiveObjects().load());
}
