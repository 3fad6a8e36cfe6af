// The process list: one row per process id, with the file name of its executable.
#include "Cells.h"
#include "EntryBinding.h"
#include "OLEPerformance.h"
#include "ProcessHandle.h"
#include "ProducerSupport.h"
#include "basErrorHandling.h"

namespace corvane {

namespace {

// The executable's name (module entry 0), or "Unknown" when the process cannot be opened or
// its modules cannot be listed; running out of descriptors or memory raises instead. Only entry 0
// is read, so the module buffer never needs to grow; it is cleared for each process so that no
// entry of an earlier one is taken for this one's.
std::u16string ExecutableName(DWORD processId, std::vector<HMODULE>& modules) {
    ProcessHandle process = ProcessHandle::Open(processId);
    if (!process)
        return kUnknown;
    modules[0] = nullptr;
    DWORD needed = 0;
    const auto cb = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    if (!entries::EnumProcessModules()(process.get(), modules.data(), cb, &needed)) {
        RaiseIfOutOfResources();
        return kUnknown;
    }
    return QueryText(' ', [&](char* buffer, DWORD size) {
        return entries::GetModuleBaseNameA()(process.get(), modules[0], buffer, size);
    });
}

}  // namespace

automation::Variant OLEPerformance::FillProcesses(VARIANT_BOOL* /*xblnFormatted*/) {
    // The flag plays no part: the table is the same in both forms.
    try {
        const auto ids = EnumerateWritten<DWORD>([](DWORD* buffer, DWORD cb, DWORD* written) {
            return entries::EnumProcesses()(buffer, cb, written);
        });
        if (!ids)
            return {};

        ObjectData& table = NewCurrentTable();
        table.Initialize(static_cast<LONG>(std::size(schema::kProcessesFields)),
                         static_cast<LONG>(ids->size()));
        constexpr double kWidths[] = {0.15, 0.8};
        SetColumns(table, schema::kProcessesFields, kWidths);

        std::vector<HMODULE> modules(kInitialEntries);
        LONG row = 1;
        for (const DWORD id : *ids) {
            if (id == 0) {
                // The idle process: nothing to open.
                Put(table, row, 1, ShortCell(0));
                Put(table, row, 2, TextCell(kUnknown));
            } else {
                const std::u16string name = ExecutableName(id, modules);
                Put(table, row, 1, LongCell(static_cast<LONG>(id)));
                Put(table, row, 2, TextCell(name));
            }
            ++row;
        }
        return CurrentTableResult();
    } catch (...) {
        PassOn(kSourceFillProcesses);
    }
}

}  // namespace corvane
