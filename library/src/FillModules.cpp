// The modules of one process: handle, name, path, load address, image size and entry point.
#include "Cells.h"
#include "EntryBinding.h"
#include "OLEPerformance.h"
#include "ProcessHandle.h"
#include "ProducerSupport.h"
#include "basErrorHandling.h"

namespace corvane {

automation::Variant OLEPerformance::FillModules(LONG* xlngProcessID, VARIANT_BOOL* xblnFormatted) {
    if (*xlngProcessID == 0) {
        RaiseError(kErrZeroProcessId, kSourceFillModules, GetErrorText(kErrZeroProcessId));
    }
    try {
        ProcessHandle process = ProcessHandle::Open(static_cast<DWORD>(*xlngProcessID));
        if (process) {
            const auto modules =
                EnumerateNeeded<HMODULE>([&](HMODULE* buffer, DWORD cb, DWORD* needed) {
                    return entries::EnumProcessModules()(process.get(), buffer, cb, needed);
                });
            // The modules cannot be listed: no table and no error (the handle closes here).
            if (!modules)
                return {};

            ObjectData& table = NewCurrentTable();
            table.Initialize(6, static_cast<LONG>(modules->size()));
            SetColumn(table, 1, u"Module ID", 0.18);
            SetColumn(table, 2, u"Module Name", 0.2);
            SetColumn(table, 3, u"Base Addr", 0.18);
            SetColumn(table, 4, u"Module Path", 0.61);
            SetColumn(table, 5, u"Size Of Image", 0.18);
            SetColumn(table, 6, u"Entry Point", 0.18);

            const bool formatted = IsFormatted(xblnFormatted);
            LONG row = 1;
            for (const HMODULE module : *modules) {
                // Cleared for every row: a module whose information cannot be read shows 0,
                // never what an earlier row left in the record.
                MODULEINFO info{};
                std::u16string name = kUnknown;
                std::u16string path = kUnknown;
                if (module) {
                    if (entries::GetModuleInformation()(process.get(), module, &info,
                                                        sizeof(MODULEINFO))) {
                        path = QueryText('\0', [&](char* buffer, DWORD size) {
                            return entries::GetModuleFileNameExA()(process.get(), module, buffer,
                                                                   size);
                        });
                        name = QueryText(' ', [&](char* buffer, DWORD size) {
                            return entries::GetModuleBaseNameA()(process.get(), module, buffer,
                                                                 size);
                        });
                    } else {
                        RaiseIfOutOfResources();
                        info = MODULEINFO{};
                    }
                    // A number in both forms; the formatted one a type that scripts read.
                    Put(table, row, 1, formatted ? PointerNumberCell(module) : PointerCell(module));
                } else {
                    Put(table, row, 1, ShortCell(0));
                }
                Put(table, row, 2, TextCell(name));
                Put(table, row, 4, TextCell(path));
                Put(table, row, 3, HexForm(PointerCell(info.lpBaseOfDll), formatted));
                Put(table, row, 5,
                    HexForm(LongCell(static_cast<LONG>(info.SizeOfImage)), formatted));
                Put(table, row, 6, HexForm(PointerCell(info.EntryPoint), formatted));
                ++row;
            }
            return CurrentTableResult();
        }
    } catch (...) {
        PassOn(kSourceFillModules);
    }
    RaiseError(kErrOpenProcess, kSourceFillModules, GetErrorText(kErrOpenProcess));
}

}  // namespace corvane
