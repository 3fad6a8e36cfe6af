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
        table.Initialize(3, static_cast<LONG>(drivers->size()));
        SetColumn(table, 1, u"Load Address", 0.14);
        SetColumn(table, 2, u"Driver Name", 0.16);
        SetColumn(table, 3, u"Driver Path", 0.53);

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
