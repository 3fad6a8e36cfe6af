// Micro-benchmarks of the library's own pieces, linked in directly: a table sized and filled
// the way a producer fills a process list, the copy that DataArray hands out, and the display
// forms of numbers.
#include <benchmark/benchmark.h>

#include <automation/holders.h>
#include <corvane/schema.h>

#include <string>

#include "ObjectData.h"
#include "basMain.h"

namespace {

automation::ComPtr<corvane::ObjectData> FilledList(LONG rows) {
    automation::ComPtr<corvane::ObjectData> table = corvane::ObjectData::Create();
    table->Initialize(2, rows);
    using corvane::schema::kProcessesFields;
    table->AddColumnItem(1, 1, *automation::Variant::Text(kProcessesFields[0].caption));
    table->AddColumnItem(2, 1, *automation::Variant::Text(kProcessesFields[1].caption));
    const automation::Variant name = automation::Variant::Text(u"process-name");
    for (LONG r = 1; r <= rows; ++r) {
        table->AddDataItem(r, 1, *automation::Variant::I4(1000 + r));
        table->AddDataItem(r, 2, *name);
    }
    return table;
}

void BM_TableInitializeAndFill(benchmark::State& state) {
    const auto rows = static_cast<LONG>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(FilledList(rows));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableInitializeAndFill)->Arg(1000)->Arg(3000);

void BM_DataArrayCopy(benchmark::State& state) {
    automation::ComPtr<corvane::ObjectData> table = FilledList(static_cast<LONG>(state.range(0)));
    for (auto _ : state) {
        automation::Variant copy;
        table->GetDataArray(copy.put());
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DataArrayCopy)->Arg(1000)->Arg(3000);

void BM_FormatHex(benchmark::State& state) {
    const automation::Variant value = automation::Variant::I8(0x7F1234567000);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::FormatHex(*value));
}
BENCHMARK(BM_FormatHex);

void BM_FormatKB(benchmark::State& state) {
    const automation::Variant value = automation::Variant::I8(1234567890);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::FormatKB(*value));
}
BENCHMARK(BM_FormatKB);

void BM_FormatUserTime(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::FormatUserTime(1234567.0));
}
BENCHMARK(BM_FormatUserTime);

}  // namespace

BENCHMARK_MAIN();
