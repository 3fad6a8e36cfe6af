// Micro-benchmarks on the client's side: the output forms of a large table, and one call to a
// real table of Corvane.so (found through the registration, as corvane finds it) by Invoke
// against the same call through the vtable.
#include <benchmark/benchmark.h>

#include <corvane/corvane.h>
#include <corvane/schema.h>

#include <automation/holders.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "activation.h"
#include "client.h"
#include "failure.h"
#include "formats.h"
#include "schema.h"

namespace {

using namespace corvane::client;
using namespace corvane::cli;

// A table shaped like a process list of `rows` processes.
Table ProcessList(std::size_t rows) {
    Table t;
    using corvane::schema::CaptionText;
    using corvane::schema::kProcessesFields;
    t.columns = {Column{Cell{CaptionText(kProcessesFields[0].caption)}, Cell{0.15}},
                 Column{Cell{CaptionText(kProcessesFields[1].caption)}, Cell{0.8}}};
    t.rows = rows;
    for (std::size_t r = 0; r < rows; ++r) {
        t.cells.emplace_back().value = static_cast<std::int64_t>(1000 + r * 7);
        t.cells.emplace_back().value = "process-" + std::to_string(r);
    }
    return t;
}

// The table as corvane writes it: taken into records by its layout, then formatted.
enum class Format { Text, Csv, Json };
std::string Rendered(const Table& table, Format format) {
    const Records records = RecordsFromTable(table, 0);
    switch (format) {
        case Format::Csv:
            return FormatCsv(records, KeyOptions{});
        case Format::Json:
            return FormatJson(records, KeyOptions{});
        case Format::Text:
            break;
    }
    return FormatText(records, TextOptions{});
}

void BM_FormatText(benchmark::State& state) {
    Table t = ProcessList(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Rendered(t, Format::Text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FormatText)->Arg(1000)->Arg(3000);

void BM_FormatCsv(benchmark::State& state) {
    Table t = ProcessList(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Rendered(t, Format::Csv));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FormatCsv)->Arg(1000)->Arg(3000);

void BM_FormatJson(benchmark::State& state) {
    Table t = ProcessList(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Rendered(t, Format::Json));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FormatJson)->Arg(1000)->Arg(3000);

// The registered library, created once for the benchmarks below; a failure ends the run.
struct Library {
    std::optional<RuntimeScope> runtime;
    automation::ComPtr<_OLEPerformance> performance;
    automation::ComPtr<ObjectData> table;
    automation::ComPtr<IDispatch> tableDispatch;

    Library() {
        try {
            runtime.emplace();
            performance = CreatePerformance<_OLEPerformance>();
        } catch (const CallFailed& e) {
            std::fprintf(stderr, "corvane-bench: %s\n", FailureText(e.failure()).c_str());
            std::exit(1);
        }
        LONG pid = 0;
        DetailType type = DetailsProcesses;
        VARIANT_BOOL formatted = VARIANT_FALSE;
        automation::Variant answer;
        if (FAILED(performance->Processes(&pid, &type, &formatted, answer.put())) ||
            answer.vt() != VT_DISPATCH) {
            std::fputs("Processes failed\n", stderr);
            std::exit(1);
        }
        answer->pdispVal->QueryInterface(IID_ObjectData, table.put_void());
        answer->pdispVal->QueryInterface(IID_IDispatch, tableDispatch.put_void());
    }
};

Library& TheLibrary() {
    static Library library;
    return library;
}

void BM_DataRowsByVtable(benchmark::State& state) {
    ObjectData* table = TheLibrary().table.get();
    for (auto _ : state) {
        LONG rows = 0;
        table->get_DataRows(&rows);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_DataRowsByVtable);

void BM_DataRowsByInvoke(benchmark::State& state) {
    IDispatch* table = TheLibrary().tableDispatch.get();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT result;
        VariantInit(&result);
        table->Invoke(corvane::DISPID_DataRows, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                      &none, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
        VariantClear(&result);
    }
}
BENCHMARK(BM_DataRowsByInvoke);

void BM_DataArrayByInvoke(benchmark::State& state) {
    IDispatch* table = TheLibrary().tableDispatch.get();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT result;
        VariantInit(&result);
        table->Invoke(corvane::DISPID_DataArray, IID_NULL, LOCALE_USER_DEFAULT,
                      DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        VariantClear(&result);
    }
}
BENCHMARK(BM_DataArrayByInvoke);

void BM_ProcessesLate(benchmark::State& state) {
    TheLibrary();
    std::unique_ptr<Client> client = CreateClient(Binding::Late);
    for (auto _ : state)
        benchmark::DoNotOptimize(client->Processes(0, 0, false));
}
BENCHMARK(BM_ProcessesLate)->Unit(benchmark::kMillisecond);

void BM_ProcessesEarly(benchmark::State& state) {
    TheLibrary();
    std::unique_ptr<Client> client = CreateClient(Binding::Early);
    for (auto _ : state)
        benchmark::DoNotOptimize(client->Processes(0, 0, false));
}
BENCHMARK(BM_ProcessesEarly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
