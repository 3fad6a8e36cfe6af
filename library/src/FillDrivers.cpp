// The loaded kernel drivers: load address, file name and path.
#include "Cells.h"
#include "EntryBinding.h"
#include "OLEPerformance.h"
#include "ProducerSupport.h"
#include "basErrorHandling.h"

namespace corvane {

automation::Variant OLEPerformance::FillDrivers(VARIANT_BOOL* xblnFormatted) {
    try {
        const auto drivers = EnumerateNeeded<LPVOID>([](LPVOID* buffer, DWORD cb, DWORD* needed) {
            return entries::EnumDeviceDrivers()(buffer, cb, needed);
        });
        if (!drivers)
            return {};

        ObjectData& table = NewCurrentTable();
        table.Initialize(static_cast<LONG>(std::size(schema::kDriversFields)),
                         static_cast<LONG>(drivers->size()));
        constexpr double kWidths[] = {0.14, 0.16, 0.53};
        SetColumns(table, schema::kDriversFields, kWidths);

        const bool formatted = IsFormatted(xblnFormatted);
        LONG row = 1;
        for (const LPVOID address : *drivers) {
            if (address) {
                const std::u16string path = QueryText('\0', [&](char* buffer, DWORD size) {
                    return entries::GetDeviceDriverFileNameA()(address, buffer, size);
                });
                const std::u16string name = QueryText(' ', [&](char* buffer, DWORD size) {
                    return entries::GetDeviceDriverBaseNameA()(address, buffer, size);
                });
                Put(table, row, 2, TextCell(name));
                Put(table, row, 3, TextCell(path));
                Put(table, row, 1, HexForm(PointerCell(address), formatted));
            } else {
                // An address hidden from the caller: nothing to ask about.
                Put(table, row, 2, TextCell(kUnknown));
                Put(table, row, 3, TextCell(kUnknown));
                Put(table, row, 1, HexForm(ShortCell(0), formatted));
            }
            ++row;
        }
        return CurrentTableResult();
    } catch (...) {
        PassOn(kSourceFillDrivers);
    }
}

}  // namespace corvane
