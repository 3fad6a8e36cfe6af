// The details of one process: id, handle, name, path, CPU times, and the load address, image
// size and entry point of its executable.
#include <cstdint>

#include "Cells.h"
#include "EntryBinding.h"
#include "OLEPerformance.h"
#include "ProcessHandle.h"
#include "ProducerSupport.h"
#include "basErrorHandling.h"
#include "basMain.h"

namespace corvane {

namespace {

// What the table shows of one process.
struct Details {
    automation::Variant id;
    automation::Variant handle;
    std::u16string name = kUnknown;
    std::u16string path = kUnknown;
    double userMilliseconds = 0;
    double kernelMilliseconds = 0;
    MODULEINFO executable{};
};

void ReadDetails(DWORD processId, Details& details) {
    ProcessHandle process = ProcessHandle::Open(processId);
    // A handle of 0 is not refused: every query below then fails and leaves its zeros.
    details.id = LongCell(static_cast<LONG>(processId));
    details.handle = LongCell(static_cast<LONG>(reinterpret_cast<std::intptr_t>(process.get())));

    // A query that fails leaves its zeros, unless descriptors or memory ran out.
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!entries::GetProcessTimes()(process.get(), &creation, &exit, &kernel, &user))
        RaiseIfOutOfResources();
    details.userMilliseconds = TranslateTimes(user);
    details.kernelMilliseconds = TranslateTimes(kernel);

    // Only entry 0, the executable, is read; the list is not grown for it.
    std::vector<HMODULE> modules(kInitialEntries);
    DWORD needed = 0;
    if (!entries::EnumProcessModules()(process.get(), modules.data(),
                                       static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                                       &needed))
        RaiseIfOutOfResources();
    if (entries::GetModuleInformation()(process.get(), modules[0], &details.executable,
                                        sizeof(MODULEINFO))) {
        details.path = QueryText('\0', [&](char* buffer, DWORD size) {
            return entries::GetModuleFileNameExA()(process.get(), modules[0], buffer, size);
        });
        details.name = QueryText(' ', [&](char* buffer, DWORD size) {
            return entries::GetModuleBaseNameA()(process.get(), modules[0], buffer, size);
        });
    } else {
        RaiseIfOutOfResources();
        details.executable = MODULEINFO{};
    }
}

}  // namespace

automation::Variant OLEPerformance::FillProcessEx(LONG* xlngProcessID,
                                                  VARIANT_BOOL* xblnFormatted) {
    try {
        ObjectData& table = NewCurrentTable();
        table.Initialize(2, static_cast<LONG>(std::size(schema::kDetailFields)));
        SetColumn(table, 1, u"Item", 0.3);
        SetColumn(table, 2, u"Details", 0.6);
        PutLabels(table, schema::kDetailFields);

        const bool formatted = IsFormatted(xblnFormatted);
        Details details;
        if (*xlngProcessID == 0) {
            // The idle process: nothing is opened or queried.
            details.id = ShortCell(0);
            details.handle = ShortCell(0);
        } else {
            ReadDetails(static_cast<DWORD>(*xlngProcessID), details);
        }

        Put(table, 1, 2, details.id);
        Put(table, 2, 2, details.handle);
        Put(table, 3, 2, TextCell(details.name));
        Put(table, 4, 2, TextCell(details.path));
        if (formatted) {
            Put(table, 5, 2, TextCell(FormatUserTime(details.userMilliseconds)));
            Put(table, 6, 2, TextCell(FormatKernelTime(details.kernelMilliseconds)));
        } else {
            Put(table, 5, 2, DoubleCell(details.userMilliseconds));
            Put(table, 6, 2, DoubleCell(details.kernelMilliseconds));
        }
        Put(table, 7, 2, HexForm(PointerCell(details.executable.lpBaseOfDll), formatted));
        Put(table, 8, 2,
            HexForm(LongCell(static_cast<LONG>(details.executable.SizeOfImage)), formatted));
        Put(table, 9, 2, HexForm(PointerCell(details.executable.EntryPoint), formatted));
        return CurrentTableResult();
    } catch (...) {
        PassOn(kSourceFillProcessEx);
    }
}

}  // namespace corvane
