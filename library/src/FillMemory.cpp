// The memory counters of one process, each current value beside its peak.
#include "Cells.h"
#include "EntryBinding.h"
#include "OLEPerformance.h"
#include "ProcessHandle.h"
#include "ProducerSupport.h"
#include "basErrorHandling.h"
#include "basMain.h"

namespace corvane {

namespace {

// Rows 2 to 9 in table order (the schema's fields after the page faults): the record stores
// each peak before its current value.
constexpr SIZE_T PROCESS_MEMORY_COUNTERS::*kByteCounters[] = {
    &PROCESS_MEMORY_COUNTERS::WorkingSetSize,
    &PROCESS_MEMORY_COUNTERS::PeakWorkingSetSize,
    &PROCESS_MEMORY_COUNTERS::QuotaPagedPoolUsage,
    &PROCESS_MEMORY_COUNTERS::QuotaPeakPagedPoolUsage,
    &PROCESS_MEMORY_COUNTERS::QuotaNonPagedPoolUsage,
    &PROCESS_MEMORY_COUNTERS::QuotaPeakNonPagedPoolUsage,
    &PROCESS_MEMORY_COUNTERS::PagefileUsage,
    &PROCESS_MEMORY_COUNTERS::PeakPagefileUsage,
};
static_assert(std::size(kByteCounters) + 1 == std::size(schema::kMemoryFields));

}  // namespace

automation::Variant OLEPerformance::FillMemory(LONG* xlngProcessID, VARIANT_BOOL* xblnFormatted) {
    if (*xlngProcessID == 0) {
        RaiseError(kErrZeroProcessId, kSourceFillMemory, GetErrorText(kErrZeroProcessId));
    }
    try {
        ProcessHandle process = ProcessHandle::Open(static_cast<DWORD>(*xlngProcessID));
        if (process) {
            ObjectData& table = NewCurrentTable();
            table.Initialize(2, static_cast<LONG>(std::size(schema::kMemoryFields)));

            // A counter that the query does not fill reads 0, unless descriptors or memory ran
            // out.
            PROCESS_MEMORY_COUNTERS counters{};
            if (!entries::GetProcessMemoryInfo()(process.get(), &counters, sizeof(counters)))
                RaiseIfOutOfResources();

            SetColumn(table, 1, u"Memory Counter", 0.6);
            SetColumn(table, 2, u"Value", 0.32);
            PutLabels(table, schema::kMemoryFields);

            const bool formatted = IsFormatted(xblnFormatted);
            Put(table, 1, 2, LongCell(static_cast<LONG>(counters.PageFaultCount)));
            LONG row = 2;
            for (const auto field : kByteCounters) {
                automation::Variant bytes = SizeCell(counters.*field);
                Put(table, row++, 2, formatted ? TextCell(FormatKB(*bytes.get())) : bytes);
            }
            return CurrentTableResult();
        }
    } catch (...) {
        PassOn(kSourceFillMemory);
    }
    // No handle: the process has ended or may not be read.
    RaiseError(kErrOpenProcess, kSourceFillMemory, GetErrorText(kErrOpenProcess));
}

}  // namespace corvane
