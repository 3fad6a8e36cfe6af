#include "ProducerSupport.h"

#include "Cells.h"
#include "EntryBinding.h"
#include "basErrorHandling.h"
#include "basMain.h"

namespace corvane {

void RaiseIfOutOfResources() {
    switch (entries::GetLastError()()) {
        case ERROR_TOO_MANY_OPEN_FILES:
            RaiseTooManyFiles();
        case ERROR_NOT_ENOUGH_MEMORY:
            RaiseOutOfMemory();
        default:
            return;
    }
}

void SetColumn(ObjectData& table, LONG column, std::u16string_view caption, double width) {
    table.AddColumnItem(column, 1, *TextCell(caption).get());
    table.AddColumnItem(column, 2, *DoubleCell(width).get());
}

void PutLabels(ObjectData& table, std::span<const schema::Field> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        Put(table, static_cast<LONG>(i + 1), 1, TextCell(fields[i].caption));
}

automation::Variant HexForm(automation::Variant number, bool formatted) {
    if (!formatted)
        return number;
    return TextCell(FormatHex(*number.get()));
}

}  // namespace corvane
