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
            table.Initialize(static_cast<LONG>(std::size(schema::kModulesFields)),
                             static_cast<LONG>(modules->size()));
            constexpr double kWidths[] = {0.18, 0.2, 0.18, 0.61, 0.18, 0.18};
            SetColumns(table, schema::kModulesFields, kWidths);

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
